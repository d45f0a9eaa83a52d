// CAudioMeterOptsDlg: the meter options dialog: attack and release of the meters' RMS and peak
// readings, the peak-hold time and decay rate, and the meters' refresh period. The values are
// the application's settings; RunMeterOptionsDialog fills the dialog from them and stores them
// after OK. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CAudioMeterOptsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2396;
    static constexpr int kRmsAttack = 2289;
    static constexpr int kRmsRelease = 2290;
    static constexpr int kPeakAttack = 2291;
    static constexpr int kPeakRelease = 2292;
    static constexpr int kPeakHoldTime = 2294;
    static constexpr int kPeakHoldDecayRate = 2293;
    static constexpr int kMeterPeriod = 2295;

    explicit CAudioMeterOptsDlg(CWnd* parent);

    CPropInt m_rmsAttack{0, 0, 1000};
    CPropInt m_rmsRelease{0, 0, 2500};
    CPropInt m_peakAttack{0, 0, 1000};
    CPropInt m_peakRelease{0, 0, 2500};
    CPropInt m_peakHoldTime{750, 0, 5000};
    CPropInt m_peakHoldDecayRate{40, 1, 150};
    CPropInt m_meterPeriod{50, 25, 250};
};

// The meter options command: the dialog over the application's values; OK stores them, the
// period only when it changed. Answers the dialog's result.
LONG_PTR RunMeterOptionsDialog(CWnd* parent);
