// The drag of clips in the clips pane: what a press on selected material prepares (the dragged
// block, its items and where the pointer grabbed it), where the drag would land, and the ghost
// pictures shown over the pane while it moves. Also the process-wide table of living panes whose
// tokens the pane's drag format carries instead of an address. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "platform/ui/ole_drop.h"
#include "ui/views/clips/base/tool_view.h"

class CClipsView;
class CStream;

// One piece of dragged material: a clip, the selected part of one, or a bar of a folder row.
struct ClipDragItem {
    std::int32_t rowOffset = 0;   // row of the material minus the block's first row
    std::int64_t timeOffset = 0;  // start minus the block's start (48.16 ticks)
    std::int64_t start = 0;       // where the material begins and ends at the press (48.16 ticks)
    std::int64_t end = 0;
    std::vector<CStream*> streams;  // borrowed; the first is the main stream
    HBITMAP ghost = nullptr;        // owned; rebuilt by the drag feedback
    SIZE ghostSize{0, 0};
    std::int64_t drawnStart = 0;  // where the ghost's drawn contents begin, from the range start
    std::int64_t ghostEnd = 0;    // where the ghost ends at the range it was built for (48.16 ticks)
    BOOL folder = FALSE;
};

struct ClipDragState {
    ClipDragState() = default;
    ClipDragState(const ClipDragState&) = delete;
    ClipDragState& operator=(const ClipDragState&) = delete;
    ~ClipDragState();
    // Frees every ghost and the cached pictures.
    void ClearGhosts();
    void ClearItems();

    // The press that may become a drag.
    BOOL pending = FALSE;
    POINT press{0, 0};
    BOOL running = FALSE;
    BOOL cancelled = FALSE;

    // The block at the press.
    std::int64_t downTicks = 0;   // the selection's From at the press
    std::int64_t startTicks = 0;  // the block's start
    int startRow = 0;
    int startRowTop = 0;
    int blockWidth = 0;
    int rowCount = 0;
    int grabX = 0;
    int grabY = 0;
    int snapRemainder = 0;        // pixels added to the grab point for snapping
    std::int64_t snapOffset = 0;  // a pressed audio clip's snap point from its start (48.16 ticks)
    std::int32_t layerAtPress = 0;
    std::int64_t anchorTime = 0;
    std::vector<ClipDragItem> items;

    // Where the drag would land and what the pane shows of it.
    std::int64_t dropTicks = -1;
    int dropRow = -1;
    int dropY = -1;
    DROPEFFECT dropEffect = DROPEFFECT_NONE;
    BOOL accepted = FALSE;
    BOOL xorFeedback = FALSE;
    CClipsView* source = nullptr;  // the pane the entering drag came from, this one included
    // The track or folder the last paste from another pane or program went to (-1: new tracks
    // below the last row).
    std::int32_t pasteTarget = -1;

    // Drag feedback.
    int transparent = 2;  // 0 opaque, 1 colour-keyed, 2 blended
    int opacity = 170;
    BOOL blackContents = FALSE;
    HBITMAP background = nullptr;
    SIZE backgroundSize{0, 0};
    std::int64_t cacheOrigin = -1;
    int cacheTop = -1;
    HBITMAP compose = nullptr;
    SIZE composeSize{0, 0};
    SelectionRange lastGhostRange;
    int ghostRebuilds = 0;  // how many times the ghost pictures were built
    BOOL ghostsStale = FALSE;
    COLORREF lastGhostBack = 0xFFFFFF;  // the colour keyed out in colour-keyed mode
    // Rectangles of strip positions and heights of row lanes, kept for one feedback drawing:
    // every item on a row needs the same ones.
    std::map<int, RECT> stripRects;
    std::map<std::pair<int, int>, int> laneHeights;
};

// Living panes by token: the pane's drag format carries a token, never an address, so data that
// names a pane which has gone (or never was) finds nothing.
std::uint32_t RegisterClipsPaneToken(CClipsView* pane);
void RevokeClipsPaneToken(std::uint32_t token);
CClipsView* FindClipsPaneByToken(std::uint32_t token);
// The pane that the bytes of a drag's pane format name: exactly one token of a living pane that
// is running a drag of its own. Bytes cut short or running long, a token never given out, and a
// stale one (its pane has gone, or its drag is over) name none.
CClipsView* ReadClipsPaneDragData(const std::uint8_t* bytes, std::size_t size);
// The pane format of this process ("Quorvane 7.0 ClipsView ProcessID=<pid in hex>").
CLIPFORMAT GetClipsPaneFormat();
