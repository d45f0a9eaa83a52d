#include "platform/ui/cdialog.h"

#include "platform/ui/data_exchange.h"
#include "platform/ui/detail/modal_dialog_box.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpDialogTemplate(resources::findDialog(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(const resources::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd)
    : m_lpDialogTemplate(lpDialogTemplate), m_pParentWnd(pParentWnd) {}

const resources::DialogTemplate* CDialog::templateOf(UINT nIDTemplate) const {
    return resources::findDialog(nIDTemplate);
}

// The dialog procedure of every CDialog: at WM_INITDIALOG the object takes over the window
// (lParam carries it) and runs OnInitDialog; afterwards its WindowProc sees every message first.
LONG_PTR CDialog::DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* self = reinterpret_cast<CDialog*>(lParam);
    if (!self || !self->SubclassWindow(hWnd)) return TRUE;
    return self->OnInitDialog();
}

LONG_PTR CDialog::DoModal() {
    if (!m_lpDialogTemplate || m_hWnd) return -1;
    const HWND parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    // As in the application's own loop, the windows from the message's up to the dialog see each
    // of the dialog's messages first (PreTranslateMessage), before its keyboard handling.
    return platform::ui::detail::dialogBoxWithPreTranslate(
        m_lpDialogTemplate, parent, &CDialog::DialogProc, reinterpret_cast<LPARAM>(this),
        [](HWND dialog, MSG& msg) { return CWnd::WalkPreTranslateTree(dialog, &msg) != FALSE; });
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return CreateIndirect(templateOf(nIDTemplate), pParentWnd); }

BOOL CDialog::CreateIndirect(const resources::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd) {
    if (!lpDialogTemplate || m_hWnd) return FALSE;
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    const HWND parent = pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr;
    return CreateDialogIndirectParamW(nullptr, lpDialogTemplate, parent, &CDialog::DialogProc,
                                      reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(int nResult) {
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!m_hWnd) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    if (pWndCtrl) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->GetSafeHwnd()), 1);
}
void CDialog::SetDefID(UINT nID) { ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    // OK and Cancel come from their buttons, from Enter and Escape, and from closing the window.
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}
