// The extract-timing options and their page. The set lives for the program
// run; the page shows an old percent threshold in decibels (held to
// -96..0), the note value from the note-value table, and enables the note
// controls by the note-output box and the fixed velocity by its radio
// button. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

struct ExtractTimingOptions {
    CPropInt threshold{1, -96, 100};
    CPropInt minimumGap{1, 1, 32767};
    CPropBool tempoMap{FALSE};
    CPropInt noteValue{2, 0, 10};  // a row of the note-value table
    CPropBool noteOutput{TRUE};
    CPropPitch key{42, 0, 0, 127};
    CPropBool noteValueOn{FALSE};
    CPropInt velocitySource{0, 0, 1};  // 0 from the audio level, 1 fixed
    CPropInt fixedVelocity{127, 1, 127};
    std::int32_t defaultsLoaded = 0;

    // The first use by any path loads the threshold and the spacing from
    // the audio layer's pulse-finding defaults (-48 dB, 120 ms), once.
    void EnsureDefaults();
};

ExtractTimingOptions& GetExtractTimingOptions();

class CExtractTimingPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 241;
    static constexpr int kThreshold = 1211;
    static constexpr int kMinimumGap = 1212;
    static constexpr int kTempoMap = 1213;
    static constexpr int kNoteValueOn = 1214;
    static constexpr int kNoteValueLabel = 1215;
    static constexpr int kNoteValue = 1216;
    static constexpr int kNoteOutput = 1217;
    static constexpr int kKey = 1218;
    static constexpr int kVelocityFromLevel = 1219;
    static constexpr int kVelocityFixed = 1220;
    static constexpr int kFixedVelocity = 1221;
    static constexpr int kVelocityLabel = 1222;

    explicit CExtractTimingPropPage(ExtractTimingOptions* options);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void EnableNoteValue(bool on);
    void EnableNoteOutput(bool on);

    ExtractTimingOptions* m_options;
};
