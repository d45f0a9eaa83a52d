/*
 * Binds the option controls to property members, which outlive a single run, and handles the
 * method combo by hand. OnInitDialog fills the combo and selects from m_mode, and DoDataExchange
 * reads the choice back when saving. EnableAudioControls makes the method and amount controls
 * follow the audio switch, at start and after each click on it.
 */
#include "ui/dialogs/transpose_dlg.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CTransposeDlg::CTransposeDlg(BOOL holdsAudio, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_holdsAudio(holdsAudio) {
    BindProperty(kOffset, &m_offset);
    BindProperty(kDiatonic, &m_diatonic);
    BindProperty(kAudio, &m_audio);
    BindProperty(kAmount, &m_amount);
}

BOOL CTransposeDlg::OnInitDialog() {
    m_amount.SetSteps(0.1, 0.5);
    const BOOL result = CGenDialog::OnInitDialog();
    if (const HWND box = ::GetDlgItem(m_hWnd, kAudio))
        ::ShowWindow(box, SW_HIDE);
    if (const HWND diatonic = ::GetDlgItem(m_hWnd, kDiatonic))
        ::EnableWindow(diatonic, m_holdsAudio ? FALSE : TRUE);
    if (const HWND audio = ::GetDlgItem(m_hWnd, kAudio))
        ::EnableWindow(audio, m_holdsAudio ? TRUE : FALSE);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kMode)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // The order of kModeTexts matters: entry 0 stands for mode 2 and entry 1 for mode 5, here
        // and in DoDataExchange.
        for (UINT id : kModeTexts)
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
        ::SendMessageW(combo, CB_SETCURSEL, m_mode == 2 ? 0 : 1, 0);
    }
    EnableAudioControls();
    return result;
}

void CTransposeDlg::EnableAudioControls() {
    // The box is hidden, but its check state still decides whether these controls are enabled.
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kAudio) == BST_CHECKED ? TRUE : FALSE;
    for (int id : kAudioControls)
        if (const HWND control = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(control, on);
}

void CTransposeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate) {
        const HWND combo = ::GetDlgItem(m_hWnd, kMode);
        // A missing combo or one with no selection gives mode 2.
        m_mode = combo && ::SendMessageW(combo, CB_GETCURSEL, 0, 0) == 1 ? 5 : 2;
    }
}

BOOL CTransposeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kAudio)
        EnableAudioControls();
    return handled;
}
