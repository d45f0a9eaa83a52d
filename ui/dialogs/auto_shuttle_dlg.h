// CAutoShuttleDlg: the project's loop and play range. The range switch (which also decides
// whether stopping returns the now time to From) enables the loop switch under it; From and
// Thru are whole ticks shown in the program's time format. OK is refused, with a beep and the
// focus in From, while Thru lies before From. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

class CAutoShuttleDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 285;
    static constexpr int kRangeOn = 1376;
    static constexpr int kLoop = 1377;
    static constexpr int kFrom = 1200;
    static constexpr int kThru = 1201;

    CAutoShuttleDlg(ITimePropertyHostProvider* host, CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Follows the range switch: not bound to a control.
    CPropBool m_rewindToFrom;
    CPropBool m_rangeOn;
    CPropBool m_loop;
    CPropTime m_from;
    CPropTime m_thru;

private:
    void FollowRangeSwitch();
};
