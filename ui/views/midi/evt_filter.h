// The program's three event filters: per-kind switches and value ranges that decide whether
// one event passes. Filter 0 narrows the selection, filter 1 is the source of the interpolate
// command (which events change, and the ranges their values come from), filter 2 its target
// (only its value ranges are read). The table is made on first use and lives until the
// program frees it at exit; it is not saved with projects. User-interface thread only: the
// table is unsynchronised.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CEvent;
class CMeterMap;
class IScriptBuiltIns;

struct FILTER_RANGE {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::int32_t exclude = 0;
};

struct EVENT_FILTER {
    std::int32_t kinds[18] = {};
    FILTER_RANGE ranges[18];
};

// Kind switches, in the record's order.
enum EventFilterSwitch : int {
    kFiltNote, kFiltKeyAft, kFiltControl, kFiltPatch, kFiltChanAft, kFiltWheel, kFiltSysx,
    kFiltSysxData, kFiltText, kFiltLyric, kFiltWave, kFiltMci, kFiltExpression, kFiltChord,
    kFiltHairpin, kFiltShape, kFiltRpn, kFiltNrpn, kFiltSwitchCount
};

// Value ranges. Ranges 0 and 3 (keys) pack more into their bound words: bits 0-6 the key, bit 7
// of the low bound the any-octave flag (then only the pitch class in its low seven bits is
// compared), bits 8-15 of both bounds the key's spelling choice.
enum EventFilterRange : int {
    kRangeNoteKey, kRangeNoteVel, kRangeNoteDur, kRangeKeyAftKey, kRangeKeyAftPressure,
    kRangeCtrlNumber, kRangeCtrlValue, kRangePatch, kRangeChanAft, kRangeWheel, kRangeChannel,
    kRangeBeat, kRangeTick, kRangeBank, kRangeRpnNumber, kRangeRpnValue, kRangeNrpnNumber,
    kRangeNrpnValue, kFiltRangeCount
};

inline constexpr int kEventFilterCount = 3;
// The reset high bound of the duration range: the program-wide largest duration.
inline constexpr std::uint32_t kFilterMaxDuration = 2147483647u;
// The any-octave flag of a key range's low bound.
inline constexpr std::uint32_t kAnyOctaveFlag = 0x80;
// Shown when the table cannot be made.
inline constexpr unsigned kFilterNoMemoryText = 17146;

// Makes the table when it does not exist, every filter reset with all switches on. False when
// it cannot be made (the message has been shown).
bool EnsureEventFilters();
// Filter `index` (0..2), the table made when missing; null for any other index.
EVENT_FILTER* GetEventFilter(int index);
// The table's first record (the three follow each other), the table made when missing.
EVENT_FILTER* GetEventFilterRecords();
// Index -1 resets all three (making the table when missing); 0..2 resets that one; any other
// index is refused. A missing table is made and all three reset first.
bool InitEventFilters(int index, int enable);
// Every range to its default; unless `enable` is -1, every switch to `enable`. With an active
// project the beat range becomes 1..its largest beat count and the tick range 0..3839.
void ResetEventFilter(EVENT_FILTER* record, int enable);
void FreeEventFilters();
// Non-zero when the event passes filter `index`; any index outside 0..2 passes every event.
// Without an active project channel events skip the beat and tick tests.
int EventMatchesFilter(int index, const CEvent* event);
// Whether `value` is inside the closed interval of the two bounds (either order), or outside
// it for an excluded range.
bool FilterRangeContains(std::uint32_t value, const EVENT_FILTER& record, int range);
// The largest beat count of the map's entries, at least 1.
std::int32_t GetMaxBeatsPerMeasure(const CMeterMap* map);

// The filters' script built-ins. Each answers false when it changed nothing.
bool ResetFilter(int filter, bool enable);
bool SetFilterKind(int filter, int scriptKind, bool enable);
bool SetFilterRange(int filter, int range, bool include, std::uint16_t low, std::uint16_t high);
// Adds "ResetFilter", "SetFilterKind" and "SetFilterRange" to the script's table. After the
// last two the active project's document re-selects, so a changed selection filter shows.
void RegisterEventFilterScriptFunctions(IScriptBuiltIns& table);
// What re-selects after a script set a switch or range; the program sets it at start-up.
void SetEventFilterReselect(std::function<void()> reselect);

// The script lines that rebuild filter `index` as it is now (the target's key spellings must
// have been finished before). Passed to the macro recorder one line at a time.
std::vector<std::u16string> EventFilterScriptLines(int index, const EVENT_FILTER& record);
// The script name of a switch's kind ("NOTE", "SYSX", ...).
const char16_t* EventFilterKindName(int filterSwitch);
