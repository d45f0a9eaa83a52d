/*
 * Tracks one mouse gesture from press to release. The first button down stores the modifier keys,
 * a second button leaves them as they are, and a release or a cancel clears them and hands back
 * the capture. The base move handler shows the tool's cursor again.
 */
#include "ui/views/clips/base/tool.h"

#include "platform/ui/input.h"
#include "platform/ui/wnd.h"

CTool::~CTool() {
    if (m_hCursor && ::GetCursor() == m_hCursor)
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

void CTool::SetCursor() {
    if (m_hCursor)
        ::SetCursor(m_hCursor);
}

void CTool::RepostCursorPos() {
    POINT at{0, 0};
    if (::GetCursorPos(&at))
        ::SetCursorPos(at.x, at.y);
}

void CTool::OnLButtonDown(CWnd*, UINT flags, POINT) {
    if (!m_bLeftDown && !m_bRightDown)
        LatchModifiers(flags);
    m_bLeftDown = 1;
}

void CTool::OnRButtonDown(CWnd*, UINT flags, POINT) {
    if (!m_bLeftDown && !m_bRightDown)
        LatchModifiers(flags);
    m_bRightDown = 1;
}

// Windows sends this message in place of the second press, and the qualified call skips a
// subclass's own OnLButtonDown.
void CTool::OnLButtonDblClk(CWnd* view, UINT flags, POINT point) {
    CTool::OnLButtonDown(view, flags, point);
}

void CTool::OnMouseMove(CWnd*, UINT, POINT) {
    SetCursor();
}

void CTool::OnLButtonUp(CWnd* view, UINT, POINT) {
    ClearModifiers();
    m_bLeftDown = 0;
    ReleaseCaptureOf(view);
}

void CTool::OnRButtonUp(CWnd* view, UINT, POINT) {
    ClearModifiers();
    m_bRightDown = 0;
    ReleaseCaptureOf(view);
}

void CTool::OnCancel(CWnd* view) {
    ClearModifiers();
    m_bLeftDown = 0;
    m_bRightDown = 0;
    ReleaseCaptureOf(view);
}

void CTool::OnControlKey(CWnd*, int) {}

void CTool::RefreshFromCursor(CWnd*, int) {}

void CTool::OnTimer(CWnd*, UINT_PTR) {}

void CTool::LatchModifiers(UINT flags) {
    m_bCtrl = static_cast<BOOL>(flags & MK_CONTROL);
    m_bShift = static_cast<BOOL>(flags & MK_SHIFT);
    // Mouse flags carry no Alt bit, so the key state supplies it.
    m_bAlt = ::GetKeyState(VK_MENU) & 0x8000;
}

void CTool::ClearModifiers() {
    m_bCtrl = 0;
    m_bShift = 0;
    m_bAlt = 0;
}

void CTool::ReleaseCaptureOf(CWnd* view) {
    // Without the handle test, a view without a window would match a null capture.
    if (view && view->GetSafeHwnd() && ::GetCapture() == view->GetSafeHwnd())
        ::ReleaseCapture();
}
