/*
 * Binds the page's four values to their controls and keeps the device number editable only while
 * the set-up box is ticked, checking again on each click that can change it.
 */
#include "ui/dialogs/options/midi_out_prop_page.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CMidiOutPropPage::CMidiOutPropPage() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kChase, &m_chase);
    BindProperty(kZeroControllers, &m_zeroControllers);
    BindProperty(kSendSetup, &m_sendSetup);
    BindProperty(kDeviceId, &m_deviceId);
}

BOOL CMidiOutPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    UpdateControls();
    return result;
}

void CMidiOutPropPage::UpdateControls() {
    // TRUE copies the controls into the bound values, so m_sendSetup below holds the box as it
    // stands now.
    UpdateData(TRUE);
    if (const HWND id = ::GetDlgItem(m_hWnd, kDeviceId))
        ::EnableWindow(id, m_sendSetup.Get() ? TRUE : FALSE);
}

BOOL CMidiOutPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
    if ((LOWORD(wParam) == kSendSetup || LOWORD(wParam) == kRefresh) && HIWORD(wParam) == BN_CLICKED) {
        UpdateControls();
        return TRUE;
    }
    return handled;
}
