// CNudgeProps: one of the three nudge settings (each serves a pair of nudge commands, one per
// direction): how the amount is measured (a note value, an absolute unit, or the snap grid) and
// the amount in each absolute unit. CNudgePropPage: the options page that edits copies of the
// three settings; the options sheet hands them in before it runs and takes them back on OK.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CNudgeProps {
public:
    enum ETimeType : std::int32_t { kMusical = 0, kAbsolute = 1, kSnapGrid = 2 };
    // An index into the nudge note-value table.
    enum EMusUnits : std::int32_t { kFirstNoteValue = 0, kLastNoteValue = 11 };
    enum EAbsUnits : std::int32_t { kSeconds = 0, kMilliseconds = 1, kFrames = 2, kSamples = 3, kTicks = 4 };

    // The starting values of a setting before the stored ones are read: absolute, in the unit
    // with the amount given.
    static CNudgeProps Absolute(EAbsUnits unit, std::int32_t amount);

    CPropEnum<ETimeType> timeType{kAbsolute, kMusical, kSnapGrid};
    CPropEnum<EMusUnits> musicalResolution{kFirstNoteValue, kFirstNoteValue, kLastNoteValue};
    CPropEnum<EAbsUnits> absoluteUnit{kMilliseconds, kSeconds, kTicks};
    CPropInt samples{1, 0, 2147483647};
    CPropInt frames{1, 0, 2592000};
    CPropInt ticks{1, 0, 2147483647};
    CPropInt milliseconds{1, 0, 86400000};
    CPropDouble seconds{1.0, 0.0, 86400.0};
};

class CNudgePropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 2397;
    static constexpr int kGroups = 3;
    struct GroupControls {
        int musical, absolute, snapGrid;
        int noteCombo, unitCombo;
        int seconds, milliseconds, frames, samples, ticks;
    };
    static constexpr GroupControls kControls[kGroups] = {
        {2296, 2297, 2298, 1926, 1927, 2308, 2299, 2311, 2314, 2317},
        {2300, 2301, 2302, 1928, 1929, 2309, 2303, 2312, 2315, 2318},
        {2304, 2305, 2306, 1930, 1931, 2310, 2307, 2313, 2316, 2319},
    };
    // The unit combo's texts by index: seconds, milliseconds, frames, samples, ticks.
    static constexpr UINT kUnitTexts[5] = {18300, 18503, 18299, 18298, 18507};
    struct NoteValue {
        std::int32_t value;
        UINT text;
    };
    // A value other than 1 is a whole note's divisor times 1000; 1 stands for one measure.
    static constexpr NoteValue kNoteValues[12] = {
        {1, 16532},     {1000, 16521},  {2000, 16522},  {3000, 16530},  {4000, 16523},  {6000, 16531},
        {8000, 16524},  {12000, 16525}, {16000, 16526}, {24000, 16527}, {32000, 16528}, {48000, 16529},
    };
    // The table's value at an index; 1 (a measure) outside it.
    static std::int32_t GetNoteValue(std::int32_t index);

    CNudgePropPage();

    // The options sheet's hand-over of the three settings.
    void SetSettings(const std::array<CNudgeProps, kGroups>& settings);
    const std::array<CNudgeProps, kGroups>& GetSettings() const { return m_settings; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateTimeType(int group);
    void UpdateUnit(int group);

    std::array<CNudgeProps, kGroups> m_settings;
};
