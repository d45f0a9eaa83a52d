/*
 * Binds the clone choices to their controls and keeps the link switch enabled only while the
 * events switch is checked. The state is set once at start and again after each click on the
 * events switch.
 */
#include "ui/dialogs/clone_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

CCloneDlg::CCloneDlg(std::int32_t trackCount, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_firstPosition(1, 1, trackCount + 1) {
    BindProperty(kEvents, &m_events);
    BindProperty(kSettings, &m_settings);
    BindProperty(kEffects, &m_effects);
    BindProperty(kLinked, &m_linked);
    BindProperty(kRepetitions, &m_repetitions);
    BindProperty(kFirstPosition, &m_firstPosition);
}

// The base call comes first, because the switch is read from the control and not from m_events.
BOOL CCloneDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    FollowEventsSwitch();
    return result;
}

void CCloneDlg::FollowEventsSwitch() {
    const BOOL on = ::IsDlgButtonChecked(m_hWnd, kEvents) == BST_CHECKED ? TRUE : FALSE;
    if (const HWND linked = ::GetDlgItem(m_hWnd, kLinked))
        ::EnableWindow(linked, on);
}

BOOL CCloneDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    if (LOWORD(wParam) == kEvents && HIWORD(wParam) == BN_CLICKED)
        FollowEventsSwitch();
    return handled;
}
