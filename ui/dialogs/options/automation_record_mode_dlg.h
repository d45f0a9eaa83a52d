// CAutomationRecordModeDlg: how automation is recorded: touch, overwrite or auto-punch, with
// the punch-in and punch-out times (whole ticks in the program's time format), which can be
// edited only for auto-punch. A punch-out before the punch-in is taken as the punch-in. The
// overwrite and auto-punch buttons are shown but not offered. UI thread only.
#pragma once

#include "interfaces/automation.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

class CAutomationRecordModeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 773;
    static constexpr int kTouch = 2051, kOverwrite = 2052, kAutoPunch = 2053;
    static constexpr int kPunchIn = 1200, kPunchOut = 1201, kPunchInLabel = 1337, kPunchOutLabel = 1338;

    CAutomationRecordModeDlg(ITimePropertyHostProvider* host, CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropEnum<AUTOMATION_RECORDMODE> m_mode{AUTOMATION_RECORDMODE_TOUCH, AUTOMATION_RECORDMODE_TOUCH,
                                           AUTOMATION_RECORDMODE_AUTOPUNCH};
    CPropTime m_punchIn;
    CPropTime m_punchOut;

private:
    // The punch controls follow the auto-punch button.
    void ApplyPunchRule();
};
