/*
 * Creates a modeless window in its constructor and leaves it open until the object is destroyed.
 * The buttons only record a result; the working operation learns of it when SetTextAndPump handles
 * the waiting messages and returns.
 */
#include "ui/dialogs/report/ongoing_process_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

COngoingProcessDlg::COngoingProcessDlg(LPCWSTR title, LPCWSTR text, int options, CWnd* parent)
    : CDialog(kTemplate, parent), m_options(options), m_title(title ? title : u""), m_text(text ? text : u""),
      m_hasTitle(title != nullptr) {
    // Create runs OnInitDialog before it returns, so the options and texts must already be set in
    // the initialiser list.
    Create(kTemplate, parent);
}

COngoingProcessDlg::~COngoingProcessDlg() {
    if (m_hWnd) DestroyWindow();
}

BOOL COngoingProcessDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_hasTitle) SetWindowText(m_title);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (!(m_options & kOfferOk)) {
        if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) {
            ::EnableWindow(ok, FALSE);
            ::ShowWindow(ok, SW_HIDE);
            SendMessageW(ok, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        }
        // With OK hidden, Enter has to reach Cancel, so both the default id and the button style
        // move there.
        SetDefID(IDCANCEL);
        if (HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL)) SendMessageW(cancel, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
    if (HWND label = ::GetDlgItem(m_hWnd, kTextId)) {
        if (HFONT font = GetDisplayFonts().normal) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SetWindowTextW(label, m_text.GetString());
    }
    return TRUE;
}

int COngoingProcessDlg::SetTextAndPump(LPCWSTR text, BOOL doNotPump) {
    if (text && m_text.str() != text) {
        m_text = CString(text);
        if (HWND label = m_hWnd ? ::GetDlgItem(m_hWnd, kTextId) : nullptr) SetWindowTextW(label, text);
    }
    if (doNotPump) return 0;
    MSG msg;
    // The null window takes messages for the whole thread, so other windows' handlers can run in
    // the middle of the operation.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (m_hWnd && IsDialogMessageW(m_hWnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return m_result == 0 ? 1 : 0;
}

void COngoingProcessDlg::OnOK() { m_result = 1; }

void COngoingProcessDlg::OnCancel() { m_result = 2; }

std::unique_ptr<IOngoingProcessDialog> MakeOngoingProcessDlg(LPCWSTR title, LPCWSTR text, int option, HWND parent) {
    auto dialog = std::make_unique<COngoingProcessDlg>(title, text, option, parent ? CWnd::FromHandle(parent) : nullptr);
    // A window that could not be created yields null instead of a dialog without a handle.
    if (!dialog->m_hWnd) return nullptr;
    return dialog;
}
