// What the clips pane's scrub, split, zoom and mute tools share: their cursors, the transport's
// state, and the band from the press to the pointer. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ui/win_types.h"
#include "ui/views/clips/base/tool_view.h"

class CUndoAction;
class CWnd;
class IProjectDocument;

namespace clips_tools {

HCURSOR ToolCursor(UINT id);
BOOL TransportRecording();
BOOL TransportPlaying();
// The pixel height of the rows the view is scrolled by.
int ScrolledPixels(CToolView* toolView, CWnd* view);
// The band from the press (its y moved by the rows scrolled since, pressScroll being
// ScrolledPixels at the press) to the point: not normalised, not fitted.
void FromHitToPoint(CToolView* toolView, const CToolHit& hit, CWnd* view, int pressScroll, SelectionRange* band,
                    POINT point);
// The band's times snapped by the tool view (SnapRange flags).
void Snap(CToolView* toolView, SelectionRange* band, UINT flags);
// The view's window takes the mouse and repaints what is pending, so that inverting draws on a
// finished picture; and gives the mouse back when it holds it.
void Capture(CWnd* view);
void Uncapture(CWnd* view);
// Makes each applied action in turn and records them as one undo step named by the string:
// when one cannot be made (null) or kept, those made so far are undone and nothing is recorded.
BOOL RunAsOneStep(IProjectDocument* document, std::uint32_t nameId,
                  const std::vector<std::function<CUndoAction*()>>& makers);

}  // namespace clips_tools
