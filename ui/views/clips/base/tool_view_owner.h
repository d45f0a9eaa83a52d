// What a tool view and its tools need of the track view around them: the row layout of the strip
// pane whose rows the tool view shows, and the frame's time read-out. The track view implements
// both; the tool view holds them as plain pointers set by its host. User-interface thread only.
#pragma once

#include <cstdint>

#include <vector>

#include "platform/system/win_scalars.h"

class CStream;

// The strip pane whose row layout a tool view shows.
class IToolOwnerView {
public:
    // The rows of the layout: all of them (all TRUE) or only the visible ones; 0 without a
    // layout.
    virtual int GetRowCount(BOOL all) = 0;

protected:
    ~IToolOwnerView() = default;
};

// The track view frame that holds a tool view.
class IToolViewFrame {
public:
    // Shows a time (48.16 ticks) in the frame's time read-out.
    virtual void ShowCursorTimeTip(std::int64_t time) = 0;

protected:
    ~IToolViewFrame() = default;
};

// What a clips pane adds to its tool view for the tools: the streams it draws on a folder row. A
// tool view that is no clips pane (the bus pane's data view) does not implement it.
class IFolderStreamSource {
public:
    // Fills the list with the streams the pane draws at pane x on the folder row; 0 and an empty
    // list when there are none.
    virtual int CollectFolderStreamsAt(int x, std::int32_t folderId, std::vector<CStream*>* out) = 0;

protected:
    ~IFolderStreamSource() = default;
};
