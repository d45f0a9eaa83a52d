/*
 * Builds a control bar as a child dialog and runs the state pass over a window's child controls.
 * Creation alters a copy of the template and hands the bar object through the dialog's creation
 * parameter; the dialog procedure ties object and window together while WM_INITDIALOG runs, so the
 * rest of the setup can rely on m_hWnd. Afterwards the docking frame is the partner: control
 * notifications are sent to it, and the state of the controls is asked of the frame passed to the
 * update call.
 */
#include "platform/ui/dialog_bar.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

namespace {

// A check box or radio button follows SetCheck.
class CDialogControlCmdUI : public CCmdUI {
public:
    void SetCheck(int nCheck = 1) override {
        if (m_pOther && m_pOther->m_hWnd) ::SendMessageW(m_pOther->m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0);
    }
};

}  // namespace

void platform::ui::updateDialogControls(CWnd* parent, CCmdTarget* target, BOOL disableIfNoHandler) {
    if (!parent || !parent->m_hWnd || !target) return;
    // One state object serves the whole loop, so m_pOther and m_nID must both be set anew for each
    // child before DoUpdate.
    CDialogControlCmdUI state;
    for (HWND h = ::GetWindow(parent->m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(h);
        if (id <= 0 || id == 0xFFFF) continue;  // static texts without an id
        state.m_pOther = CWnd::FromHandle(h);
        state.m_nID = static_cast<UINT>(id);
        state.DoUpdate(target, disableIfNoHandler);
    }
}

CDialogBar::CDialogBar() = default;

LONG_PTR CDialogBar::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* self = reinterpret_cast<CDialogBar*>(lParam);
    // Attaches the C++ object to the new window. FALSE is returned below, so the dialog does not
    // move the focus to its first control.
    if (self && !self->m_hWnd) self->SubclassWindow(hWnd);
    return FALSE;
}

BOOL CDialogBar::Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) {
    return CreateIndirect(pParentWnd, resources::findDialog(nIDTemplate), nStyle, nID);
}

BOOL CDialogBar::CreateIndirect(CWnd* pParentWnd, const resources::DialogTemplate* lpTemplate, UINT nStyle, UINT nID) {
    if (!pParentWnd || !lpTemplate || m_hWnd) return FALSE;
    resources::DialogTemplate child = *lpTemplate;
    // Without WS_VISIBLE the bar stays hidden until its id, size and frame registration are in
    // place.
    child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME)) |
                  WS_CHILD | DS_CONTROL;
    m_dwStyle = nStyle & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY | CBRS_FLOATING | CBRS_SIZE_DYNAMIC);
    if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_TOP;
    HWND h = CreateDialogIndirectParamW(nullptr, &child, pParentWnd->m_hWnd, &CDialogBar::DialogProc,
                                        reinterpret_cast<LPARAM>(this));
    // A window that exists but was not attached to this object by DialogProc also counts as a
    // failure and is destroyed.
    if (!h || m_hWnd != h) {
        if (h) ::DestroyWindow(h);
        return FALSE;
    }
    ::SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(nID));
    RECT w{};
    GetWindowRect(&w);
    m_sizeDefault = SIZE{w.right - w.left, w.bottom - w.top};
    registerWithFrame();
    if (nStyle & WS_VISIBLE) ShowWindow(SW_SHOWNA);
    return TRUE;
}

SIZE CDialogBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    SIZE size{m_sizeDefault.cx + (bHorz ? GripperSize() : 0), m_sizeDefault.cy + (bHorz ? 0 : GripperSize())};
    // The stretched direction gets 32767 in place of its own length: a 200 by 40 bar stretched
    // horizontally asks for 32767 by 40.
    if (bStretch) (bHorz ? size.cx : size.cy) = 32767;
    return size;
}

BOOL CDialogBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The frame offers the notification back to the control and then routes the command.
    CFrameWnd* frame = GetDockingFrame();
    if (!frame || !frame->m_hWnd) return CControlBar::OnCommand(wParam, lParam);
    frame->SendMessage(WM_COMMAND, wParam, lParam);
    // The frame's result is dropped: the notification counts as handled even when the frame did
    // nothing with it.
    return TRUE;
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    platform::ui::updateDialogControls(this, target, disableIfNoHandler);
}
