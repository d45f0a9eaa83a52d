// CLengthDlg: the options of the length command: the percentage, whether start times and
// durations change, and the audio stretch mode's method and amount. The program keeps one
// instance from the first length command to its exit, so it reopens with the last values. In
// the stretch mode the percentage is held within 25..400. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CLengthDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2412;
    static constexpr int kPercent = 1642;
    static constexpr int kStartTimes = 1275;
    static constexpr int kDurations = 1147;
    static constexpr int kStretch = 1229;
    static constexpr int kMode = 1926;
    static constexpr int kAmount = 1061;
    // Controls that the stretch mode enables (those of the template it has).
    static constexpr int kStretchControls[] = {kMode, kAmount, 2310, 2309, 2308};
    static constexpr UINT kModeTexts[] = {16250, 16251};

    explicit CLengthDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropInt m_percent{100, 1, 5000};
    CPropBool m_startTimes{TRUE};
    CPropBool m_durations{TRUE};
    CPropBool m_stretch{FALSE};
    // The method code: 2 for the combo's first entry, 5 for its second.
    std::int32_t m_mode = 2;
    CPropDouble m_amount{0.0, -2.0, 2.0};

private:
    void UpdateStretchMode();
};
