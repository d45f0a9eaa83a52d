/*
 * Keeps the program's event filters and decides whether an event passes one. The table is created
 * on first access with everything let through, and both the tests and the edits work on those
 * shared records. A channel event is tested for channel, then beat and tick, then its kind's
 * switch and value ranges; other known kinds depend on their switch alone. The script functions
 * change the same records, and those that set a kind or a range then call a replaceable hook that
 * refreshes the selection. In the other direction, a record can be written out as script lines
 * that start from a reset and add what differs.
 */
#include "ui/views/midi/evt_filter.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "interfaces/script_builtins.h"
#include "interfaces/time_map_project.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/active_seq.h"
#include "model/seq/base_seq_cont.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// Null until first needed and again after FreeEventFilters, so reach it through EnsureEventFilters
// or a function that calls it.
std::unique_ptr<EVENT_FILTER[]> g_filters;

// Null when there is no active sequence or it offers no time map, because dynamic_cast passes a
// null pointer through. Callers then leave out whatever depends on the meter.
ITimeServer* ActiveTimeServer() {
    auto* project = dynamic_cast<ITimeMapProject*>(GetActiveSeq());
    return project ? project->GetTimeServer() : nullptr;
}

void ReselectActiveDocument() {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    if (!doc)
        return;
    if (CSelection* selection = doc->GetSelection()) {
        selection->ApplyFilterInTimeRange();
        doc->NotifySelectionChanged(nullptr);
    }
}

// Returns a reference so that SetEventFilterReselect can replace the hook. Being local to the
// function, it is set up on first use, whatever the order in which files are initialised.
std::function<void()>& Reselect() {
    static std::function<void()> reselect = ReselectActiveDocument;
    return reselect;
}

bool MakeTable() {
    // The nothrow form returns null when memory runs out, which is what makes the message and the
    // false result below reachable.
    g_filters.reset(new (std::nothrow) EVENT_FILTER[kEventFilterCount]);
    if (!g_filters) {
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(kFilterNoMemoryText, 0);
        return false;
    }
    for (int i = 0; i < kEventFilterCount; ++i)
        ResetEventFilter(&g_filters[i], 1);
    return true;
}

// A key range tested with its bound words cut to their low byte: bit 7 of the low bound
// makes only the pitch class count. Works on a copy, so the shared record keeps its spellings.
bool KeyPasses(std::uint8_t key, const EVENT_FILTER& record, int range) {
    // Without the cut, a bound with a spelling byte would miss its own key: 0x13C is 316, while
    // the key is 60.
    EVENT_FILTER masked = record;
    masked.ranges[range].low &= 0xFF;
    masked.ranges[range].high &= 0xFF;
    // With the flag set, the rest of the low bound is a pitch class from 0 to 11 and the high
    // bound is ignored: 0x84 passes keys 4, 16 and 64, as each leaves 4 when divided by 12.
    const std::uint32_t low = masked.ranges[range].low;
    if (low & kAnyOctaveFlag)
        return key % 12 == (low & 0x7F);
    return FilterRangeContains(key, masked, range);
}

std::uint32_t DurationTicks(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    // Drops the low 16 bits, the fraction of a tick, so the range compares whole ticks.
    return static_cast<std::uint32_t>(length.GetTicks64() >> 16);
}

// Joins two 7-bit halves, low half first: bytes 0 and 64 give 64 * 128 + 0 = 8192, the centre.
std::uint32_t WheelValue(const CEvent& event) {
    const std::uint8_t* d = event.GetData();
    return std::uint32_t{d[1]} * 128 + d[0];
}

struct ScriptKind {
    int scriptNumber;
    int filterSwitch;
    const char16_t* name;
};

// Links a script's kind number to its switch and written name. From 144 up the numbers equal the
// MIDI status bytes for channel 0. SetFilterKind searches by number and EventFilterKindName by
// switch, so a new kind needs a row here to work in both directions.
constexpr ScriptKind kScriptKinds[] = {
    {0, kFiltSysx, u"SYSX"},          {1, kFiltText, u"TEXT"},
    {2, kFiltLyric, u"LYRIC"},        {3, kFiltWave, u"WAVE"},
    {4, kFiltMci, u"MCI"},            {5, kFiltExpression, u"EXPRESSION"},
    {6, kFiltHairpin, u"HAIRPIN"},    {7, kFiltChord, u"CHORD"},
    {8, kFiltSysxData, u"SYSXDATA"},  {9, kFiltRpn, u"RPN"},
    {10, kFiltNrpn, u"NRPN"},         {11, kFiltShape, u"SHAPE"},
    {144, kFiltNote, u"NOTE"},        {160, kFiltKeyAft, u"KEYAFT"},
    {176, kFiltControl, u"CONTROL"},  {192, kFiltPatch, u"PATCH"},
    {208, kFiltChanAft, u"CHANAFT"},  {224, kFiltWheel, u"WHEEL"},
};

// Copies byte by byte, which is right for the ASCII text built here but would not decode UTF-8.
// Going through unsigned char keeps bytes above 127 from being sign-extended.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

}  // namespace

bool EnsureEventFilters() {
    return g_filters || MakeTable();
}

EVENT_FILTER* GetEventFilter(int index) {
    // The index is checked first, so a bad one does not cause the table to be created. The
    // returned pointer is borrowed and ends with FreeEventFilters.
    if (index < 0 || index >= kEventFilterCount || !EnsureEventFilters())
        return nullptr;
    return &g_filters[index];
}

EVENT_FILTER* GetEventFilterRecords() {
    return EnsureEventFilters() ? g_filters.get() : nullptr;
}

// An index of -1 means every filter; anything else outside the table is refused before memory is
// touched.
bool InitEventFilters(int index, int enable) {
    if (index < -1 || index >= kEventFilterCount)
        return false;
    if (!g_filters) {
        if (!MakeTable())
            return false;
        if (index != -1)
            return true;
    }
    if (index == -1) {
        for (int i = 0; i < kEventFilterCount; ++i)
            ResetEventFilter(&g_filters[i], enable);
    } else {
        ResetEventFilter(&g_filters[index], enable);
    }
    return true;
}

// An enable of -1 leaves the switches as they are and resets the ranges alone; other values are
// written to each switch.
void ResetEventFilter(EVENT_FILTER* record, int enable) {
    if (!record)
        return;
    // Gives every range the plain 7-bit default first; the lines below then widen or narrow the
    // exceptions. A new range with other limits needs its own line after this loop.
    for (FILTER_RANGE& r : record->ranges)
        r = FILTER_RANGE{0, 127, 0};
    if (enable != -1)
        std::fill(std::begin(record->kinds), std::end(record->kinds), enable);
    record->ranges[kRangeNoteDur].high = kFilterMaxDuration;
    // One more than the highest bank, because banks are stored plus one and 0 stands for no bank.
    record->ranges[kRangeBank].high = 16384;
    for (int r : {kRangeWheel, kRangeRpnNumber, kRangeRpnValue, kRangeNrpnNumber, kRangeNrpnValue})
        record->ranges[r].high = 16383;
    record->ranges[kRangeChannel].high = 15;
    // The beat limit comes from the active project's meters, so a reset can give different results
    // in different projects.
    if (ITimeServer* server = ActiveTimeServer()) {
        record->ranges[kRangeBeat] = FILTER_RANGE{
            1, static_cast<std::uint32_t>(GetMaxBeatsPerMeasure(server->GetMeterMap())), 0};
        record->ranges[kRangeTick] = FILTER_RANGE{0, 3839, 0};
    }
}

// Pointers handed out earlier become invalid. The next access builds a new table with default
// settings.
void FreeEventFilters() {
    g_filters.reset();
}

bool FilterRangeContains(std::uint32_t value, const EVENT_FILTER& record, int range) {
    const FILTER_RANGE& r = record.ranges[range];
    // The bounds may come in either order: 100 to 20 means the same as 20 to 100. Both ends belong
    // to the range, so with exclude set that range passes 19 and 101 but neither 20 nor 100. The
    // range index is not checked here.
    const std::uint32_t lo = std::min(r.low, r.high);
    const std::uint32_t hi = std::max(r.low, r.high);
    const bool inside = value >= lo && value <= hi;
    return r.exclude == 0 ? inside : !inside;
}

std::int32_t GetMaxBeatsPerMeasure(const CMeterMap* map) {
    // Starts at 1 so that a null or empty map still gives a usable limit; a map with 3 and 4 beats
    // gives 4.
    std::int32_t most = 1;
    if (map) {
        for (int i = 0; i < map->GetEntryCount(); ++i)
            if (const CMeterEntry* e = map->GetEntry(i))
                most = std::max(most, e->beats);
    }
    return most;
}

// An unknown filter, a null event or a table that cannot be created lets the event through. The
// result is zero or nonzero, not strictly 0 or 1.
int EventMatchesFilter(int index, const CEvent* event) {
    if (index < 0 || index >= kEventFilterCount || !event)
        return 1;
    const EVENT_FILTER* record = GetEventFilter(index);
    if (!record)
        return 1;
    const EVENT_FILTER& f = *record;
    const std::uint8_t kind = event->GetKind();
    // Channel, beat and tick apply to channel kinds alone, so a lyric or chord is not held back by
    // its position.
    if (event->IsChannelKind()) {
        if (!FilterRangeContains(event->GetChannel(), f, kRangeChannel))
            return 0;
        // The position is worked out with the active project's meter map. Without one the beat and
        // tick ranges are not tested.
        if (ITimeServer* server = ActiveTimeServer()) {
            if (const CMeterMap* meter = server->GetMeterMap()) {
                std::int32_t measure = 0, beat = 0, tick = 0;
                meter->TicksToMbt(event->GetTick(), &measure, &beat, &tick);
                if (!FilterRangeContains(static_cast<std::uint32_t>(beat), f, kRangeBeat) ||
                    !FilterRangeContains(static_cast<std::uint32_t>(tick), f, kRangeTick))
                    return 0;
            }
        }
        const std::uint8_t* d = event->GetData();
        auto pass = [&](std::uint32_t value, int range) { return FilterRangeContains(value, f, range); };
        switch (kind) {
            case CEvent::NOTE:
                return f.kinds[kFiltNote] && KeyPasses(event->GetKey(), f, kRangeNoteKey) &&
                       pass(event->GetVelocity(), kRangeNoteVel) &&
                       pass(DurationTicks(*event), kRangeNoteDur);
            case CEvent::KEYAFT:
                return f.kinds[kFiltKeyAft] && KeyPasses(event->GetKey(), f, kRangeKeyAftKey) &&
                       pass(event->GetPressure(), kRangeKeyAftPressure);
            case CEvent::CONTROL:
                return f.kinds[kFiltControl] &&
                       pass(static_cast<std::uint32_t>(event->GetControlNumber()), kRangeCtrlNumber) &&
                       pass(static_cast<std::uint32_t>(event->GetControlValue()), kRangeCtrlValue);
            // A negative patch becomes a huge unsigned number and so falls outside 0 to 127. The
            // bank is raised by one to match the stored form: -1 becomes 0, which the default
            // range of 0 to 16384 accepts.
            case CEvent::PATCH: {
                const auto patch = static_cast<std::int8_t>(event->GetPatchNumber());
                const std::int32_t bank = event->GetBank() + 1;
                return f.kinds[kFiltPatch] && pass(static_cast<std::uint32_t>(std::int32_t{patch}), kRangePatch) &&
                       pass(static_cast<std::uint32_t>(bank), kRangeBank);
            }
            case CEvent::CHANAFT:
                return f.kinds[kFiltChanAft] && pass(d[0], kRangeChanAft);
            case CEvent::WHEEL:
                return f.kinds[kFiltWheel] && pass(WheelValue(*event), kRangeWheel);
            case CEvent::RPN:
                return f.kinds[kFiltRpn] &&
                       pass(static_cast<std::uint32_t>(event->GetControlNumber()), kRangeRpnNumber) &&
                       pass(static_cast<std::uint32_t>(event->GetControlValue()), kRangeRpnValue);
            case CEvent::NRPN:
                return f.kinds[kFiltNrpn] &&
                       pass(static_cast<std::uint32_t>(event->GetControlNumber()), kRangeNrpnNumber) &&
                       pass(static_cast<std::uint32_t>(event->GetControlValue()), kRangeNrpnValue);
            // A channel kind with no case here has only the channel and position tests to pass.
            default:
                return 1;
        }
    }
    // The -1 is never used as an index, since the default case returns first.
    int sw = -1;
    switch (kind) {
        case CEvent::SYSX: sw = kFiltSysx; break;
        case CEvent::SYSXDATA: sw = kFiltSysxData; break;
        case CEvent::TEXT: sw = kFiltText; break;
        case CEvent::LYRIC: sw = kFiltLyric; break;
        case CEvent::WAVE: sw = kFiltWave; break;
        case CEvent::MCI: sw = kFiltMci; break;
        case CEvent::EXPRESSION: sw = kFiltExpression; break;
        case CEvent::CHORD: sw = kFiltChord; break;
        case CEvent::HAIRPIN: sw = kFiltHairpin; break;
        case CEvent::SHAPE: sw = kFiltShape; break;
        default: return 1;
    }
    return f.kinds[sw];
}

// Does not run the reselect hook, unlike the two setters below.
bool ResetFilter(int filter, bool enable) {
    return InitEventFilters(filter, enable ? 1 : 0);
}

// The result tells whether a switch was written. The hook runs either way, even for an unknown
// filter or kind number.
bool SetFilterKind(int filter, int scriptKind, bool enable) {
    bool changed = false;
    if (EVENT_FILTER* f = GetEventFilter(filter)) {
        for (const ScriptKind& k : kScriptKinds) {
            if (k.scriptNumber == scriptKind) {
                f->kinds[k.filterSwitch] = enable ? 1 : 0;
                changed = true;
            }
        }
    }
    // The first call fetches the hook and the second pair of parentheses runs it; calling an empty
    // std::function would throw.
    if (Reselect())
        Reselect()();
    return changed;
}

bool SetFilterRange(int filter, int range, bool include, std::uint16_t low, std::uint16_t high) {
    bool changed = false;
    EVENT_FILTER* f = GetEventFilter(filter);
    if (f && range >= 0 && range < kFiltRangeCount) {
        // Scripts say whether to include and the record stores whether to exclude, so the flag is
        // turned round.
        f->ranges[range] = FILTER_RANGE{low, high, include ? 0 : 1};
        changed = true;
    }
    if (Reselect())
        Reselect()();
    return changed;
}

void SetEventFilterReselect(std::function<void()> reselect) {
    // An empty function restores the default, so this setter cannot leave the hook empty.
    Reselect() = reselect ? std::move(reselect) : std::function<void()>(ReselectActiveDocument);
}

// The one error these functions report is a wrong argument count. A bad filter, kind or range
// number still gives Ok, because the setters' results are not looked at.
void RegisterEventFilterScriptFunctions(IScriptBuiltIns& table) {
    // Anything that is not a number counts as 0. The registered functions capture this helper by
    // value, because they are called after this function has returned.
    auto number = [](const ScriptValue& v) { return v.kind == ScriptValue::Kind::Number ? v.number : 0L; };
    table.RegisterBuiltIn(u"ResetFilter", [number](std::span<const ScriptValue> args, ScriptValue* result) {
        if (args.size() != 2)
            return ScriptCallStatus::WrongArgumentCount;
        ResetFilter(static_cast<int>(number(args[0])), number(args[1]) != 0);
        if (result)
            *result = ScriptValue::Empty();
        return ScriptCallStatus::Ok;
    });
    table.RegisterBuiltIn(u"SetFilterKind", [number](std::span<const ScriptValue> args, ScriptValue* result) {
        if (args.size() != 3)
            return ScriptCallStatus::WrongArgumentCount;
        SetFilterKind(static_cast<int>(number(args[0])), static_cast<int>(number(args[1])),
                      number(args[2]) != 0);
        if (result)
            *result = ScriptValue::Empty();
        return ScriptCallStatus::Ok;
    });
    table.RegisterBuiltIn(u"SetFilterRange", [number](std::span<const ScriptValue> args, ScriptValue* result) {
        if (args.size() != 5)
            return ScriptCallStatus::WrongArgumentCount;
        SetFilterRange(static_cast<int>(number(args[0])), static_cast<int>(number(args[1])),
                       number(args[2]) != 0, static_cast<std::uint16_t>(number(args[3])),
                       static_cast<std::uint16_t>(number(args[4])));
        if (result)
            *result = ScriptValue::Empty();
        return ScriptCallStatus::Ok;
    });
}

const char16_t* EventFilterKindName(int filterSwitch) {
    for (const ScriptKind& k : kScriptKinds)
        if (k.filterSwitch == filterSwitch)
            return k.name;
    // An empty name, not null, for an unlisted switch, so the result can be appended to a string
    // directly.
    return u"";
}

// Opens with a reset that switches everything on, so that only departures need a line. Filter 0
// with just the notes switched off gives "(ResetFilter 0 1)" and "(SetFilterKind 0 NOTE 0)". The
// reset must stay first, or it would undo the lines before it.
std::vector<std::u16string> EventFilterScriptLines(int index, const EVENT_FILTER& record) {
    std::vector<std::u16string> lines;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "(ResetFilter %d %d)", index, 1);
    lines.push_back(Widen(buffer));
    auto kindOff = [&](int sw) {
        std::snprintf(buffer, sizeof buffer, "(SetFilterKind %d ", index);
        std::u16string line = Widen(buffer) + EventFilterKindName(sw) + u" 0)";
        lines.push_back(std::move(line));
    };
    // Writes nothing when the range includes exactly the given bounds. An excluding range is
    // written even with default bounds, since its meaning is the opposite.
    auto rangeLine = [&](int range, std::uint32_t low, std::uint32_t high) {
        const FILTER_RANGE& r = record.ranges[range];
        if (r.exclude == 0 && r.low == low && r.high == high)
            return;
        std::snprintf(buffer, sizeof buffer, "(SetFilterRange %d %d %d %u %u)", index, range,
                      r.exclude == 0 ? 1 : 0, r.low, r.high);
        lines.push_back(Widen(buffer));
    };
    struct Compare {
        int range;
        std::uint32_t low, high;
    };
    struct KindLines {
        int sw;
        std::initializer_list<Compare> ranges;
    };
    const KindLines kinds[] = {
        {kFiltNote, {{kRangeNoteKey, 0, 127}, {kRangeNoteVel, 0, 127}, {kRangeNoteDur, 0, 4294967295u}}},
        {kFiltKeyAft, {{kRangeKeyAftKey, 0, 127}, {kRangeKeyAftPressure, 0, 127}}},
        {kFiltControl, {{kRangeCtrlNumber, 0, 127}, {kRangeCtrlValue, 0, 127}}},
        {kFiltPatch, {{kRangePatch, 0, 127}, {kRangeBank, 0, 16384}}},
        {kFiltChanAft, {{kRangeChanAft, 0, 127}}},
        {kFiltWheel, {{kRangeWheel, 0, 16383}}},
        {kFiltRpn, {{kRangeRpnNumber, 0, 16383}, {kRangeRpnValue, 0, 16383}}},
        {kFiltNrpn, {{kRangeNrpnNumber, 0, 16383}, {kRangeNrpnValue, 0, 16383}}},
    };
    for (const KindLines& k : kinds) {
        // A kind that is off rejects its events whatever its ranges say, so the ranges are not
        // written.
        if (!record.kinds[k.sw]) {
            kindOff(k.sw);
            continue;
        }
        for (const Compare& c : k.ranges)
            rangeLine(c.range, c.low, c.high);
    }
    rangeLine(kRangeChannel, 0, 15);
    // Compared with 1 to 99 and not with the project's own limit, so a beat range of 1 to 4 gets a
    // line.
    rangeLine(kRangeBeat, 1, 99);
    rangeLine(kRangeTick, 0, 3839);
    // These kinds have no value ranges, so one line for the switch is enough.
    for (int sw : {kFiltSysx, kFiltSysxData, kFiltText, kFiltLyric, kFiltWave, kFiltMci,
                   kFiltExpression, kFiltChord, kFiltHairpin, kFiltShape})
        if (!record.kinds[sw])
            kindOff(sw);
    return lines;
}
