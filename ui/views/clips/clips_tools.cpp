#include "ui/views/clips/clips_tools.h"

#include "platform/ui/input.h"

namespace {
HCURSOR ClipsToolCursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }
}  // namespace

CScrubTool::CScrubTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kScrubTool, ClipsToolCursor(kCursor), doc, view) {}

CScrubTool::~CScrubTool() = default;

CSplitTool::CSplitTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kSplitTool, ClipsToolCursor(kCursor), doc, view) {}

CSplitTool::~CSplitTool() = default;
