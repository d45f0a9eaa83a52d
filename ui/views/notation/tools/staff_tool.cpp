#include "ui/views/notation/tools/staff_tool.h"

#include "model/undo/event_records.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_view.h"

namespace {

// The eraser's cursor in the program's resources.
constexpr UINT kEraseCursor = 1356;
// "Not enough memory" after an edit that failed.
constexpr UINT kIdsEditFailed = 17146;

CStaffView* StaffViewOf(CWnd* wnd) { return dynamic_cast<CStaffView*>(wnd); }

}  // namespace

void CStaffTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffLButtonDown(staff, flags, point.x, point.y);
}

void CStaffTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffMouseMove(staff, flags, point.x, point.y);
}

void CStaffTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffLButtonUp(staff, flags, point.x, point.y);
}

void CStaffTool::OnCancel(CWnd* view) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffCancel(staff);
}

void CStaffTool::OnControlKey(CWnd* view, int down) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffControlKey(staff, down);
}

void CStaffTool::OnTimer(CWnd* view, UINT_PTR timerId) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffTimer(staff, timerId);
}

void CStaffTool::OnActivate(CStaffView* view) {
    SetCursor();
    if (view) view->ReplayMouseMove();
}

CStaffToolErase::CStaffToolErase(CStaffView*)
    : CStaffTool(LoadCursorW(nullptr, MAKEINTRESOURCEW(kEraseCursor))) {}

void CStaffToolErase::OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) {
    OnStaffMouseMove(view, flags | MK_LBUTTON, x, y);
}

void CStaffToolErase::OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) {
    SetCursor();
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, true, false);
    if (code != notation::kHitNote || !(flags & MK_LBUTTON) || !hit.Head.stream) return;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(view->GetDocument());
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (CRemoveEvent::Execute(hit.Head.stream, hit.Head.eventIndex, selection)) return;
    if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsEditFailed, 0);
    view->RequestCloseNow();
}
