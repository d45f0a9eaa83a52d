// The scrub and split tools of the clips pane: the objects the pane keeps in its tool map under
// identifiers 4 and 16, with their cursors. Their gestures (scrubbing the audio under the
// pointer, cutting clips where the pointer clicks) are the base tool's until they are built.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/clips/base/mouse_tool.h"

class CScrubTool : public CMouseTool {
public:
    static constexpr UINT kCursor = 1353;

    CScrubTool(CQuorvaneDoc* doc, CToolView* view);
    ~CScrubTool() override;
    // The video thumbnail pane sets it before it hands a press to the tool.
    virtual void SetFromThumbnails(BOOL on) { m_bFromThumbnails = on ? TRUE : FALSE; }
    BOOL IsFromThumbnails() const { return m_bFromThumbnails; }

private:
    std::int32_t m_nScrubX = 0;
    std::int32_t m_nScrubRow = 0;
    std::int32_t m_nScrubLane = -1;
    BOOL m_bFromThumbnails = FALSE;
};

class CSplitTool : public CMouseTool {
public:
    static constexpr UINT kCursor = 1363;

    CSplitTool(CQuorvaneDoc* doc, CToolView* view);
    ~CSplitTool() override;
};
