// CDeglitchDlg: the glitch limits of the deglitch command: a duration (typed in milliseconds or
// ticks), a pitch and a velocity, each switched on by its own check box, beside the selection's
// shortest note, highest pitch and softest velocity. The limits and switches persist in the
// application key; the unit also for the program's run. After OK the duration is in
// milliseconds, whatever unit was shown. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CSeq;

class CDeglitchDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 616;
    static constexpr int kDuration = 1893;
    static constexpr int kPitch = 1892;
    static constexpr int kVelocity = 1895;
    static constexpr int kUseDuration = 1887;
    static constexpr int kUsePitch = 1891;
    static constexpr int kUseVelocity = 1894;
    static constexpr int kTicks = 1889;
    static constexpr int kMilliseconds = 1890;
    static constexpr int kDurationLabel = 1888;
    static constexpr int kPitchLabel = 1896;
    static constexpr int kVelocityLabel = 1897;
    static constexpr int kRangeLabel = 1898;
    // Names of the stored values and the texts of the labels, by string number.
    static constexpr UINT kNameDuration = 16391, kNamePitch = 16392, kNameVelocity = 16393;
    static constexpr UINT kNameUseDuration = 16489, kNameUsePitch = 16644, kNameUseVelocity = 16645;
    static constexpr UINT kNameUnit = 17069;
    static constexpr UINT kRangeFormat = 16646, kUnitMs = 16647, kUnitTicks = 16648, kUnknown = 17317;
    static constexpr std::int32_t kMaxMilliseconds = 500;

    CDeglitchDlg(CSeq* project, std::int32_t shortest, std::int32_t highest, std::int32_t softest, CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Milliseconds and ticks at the tempo of the project's first tempo entry.
    std::int32_t MsToTicks(std::int32_t ms) const;
    std::int32_t TicksToMs(std::int32_t ticks) const;
    // The unit the next dialog opens with: 0 ticks, 1 milliseconds.
    static std::int32_t GetRememberedUnit();
    static void SetRememberedUnit(std::int32_t unit);

    CPropInt m_duration{10, 0, kMaxMilliseconds};
    CPropPitch m_pitch{100, 0, 0, 127};
    CPropInt m_velocity{10, 0, 127};
    BOOL m_useDuration = FALSE;
    BOOL m_usePitch = FALSE;
    BOOL m_useVelocity = FALSE;
    // 0 ticks, 1 milliseconds.
    std::int32_t m_unit = -1;

private:
    void OnDurationUnitChanged();
    void LabelDuration();

    CSeq* m_project;
    std::int32_t m_refTicks;
    std::int32_t m_refMs = -1;
    std::int32_t m_refPitch;
    std::int32_t m_refVelocity;
    std::int32_t m_maxTicks = 0;
};
