// CEditNodeDlg: the time and value of one automation envelope node. Envelope values are
// normalized to 0..1; the dialog shows the value in the unit of the automated parameter (its
// kind: decibels, pan, percent, MIDI data ranges, angles, front/rear balance) and converts it
// back on OK. The time lies between the neighbouring nodes; a time typed past the next node is
// pulled back to it. The caller may lock the time. UI thread only.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

class CEditNodeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 680;
    static constexpr int kTime = 1675;
    static constexpr int kValue = 1020;
    // The time-format radios, for formats 0 to 3.
    static constexpr int kFormatRadios[] = {1973, 1974, 1981, 1984};

    // Value kinds.
    enum : std::int32_t {
        kGain = 0,
        kPan = 1,
        kPercent = 2,
        kMidi7 = 3,
        kMidi14 = 4,
        kWheel = 5,
        kSigned7 = 6,
        kAngle = 7,
        kFullAngle = 8,
        kFrontRear = 9,
        kTrimGain = 10,
    };

    CEditNodeDlg(ITimePropertyHostProvider* times, const CXTime& nodeTime, double value, const CXTime& lower,
                 const CXTime& upper, std::int32_t kind, CWnd* pParent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    // The value the shown one gives back for the kind.
    double ValueFromShown() const;

    double m_value;
    std::int32_t m_timeFormat = 0;
    CPropXTime m_nodeTime;
    CXTime m_upper;
    CPropDouble m_percent{0.0, 0.0, 100.0};
    CPropInt m_midi7{0, 0, 127};
    CPropInt m_midi14{0, 0, 16383};
    CPropInt m_wheel{0, -8192, 8191};
    CPropInt m_signed7{0, -127, 127};
    CPropDBFine m_gain{0.0, -144.0, 6.0};
    CPropDBFine m_trimGain{0.0, -75.1, 6.0};
    CPropPan m_pan{0.0, -100.0, 100.0};
    CPropFRBal m_frontRear{0.0, -100.0, 100.0};
    CPropDouble m_angle{0.0, -180.0, 180.0};
    CPropDouble m_fullAngle{0.0, 0.0, 360.0};
    std::int32_t m_kind;
    BOOL m_timeEditable = TRUE;

private:
    CProperty* ShownProperty();
    // The time text is read into the node time, then written back in `format`.
    void RewriteTime(std::int32_t format);
    void ReadTime();
};
