// The program's event filters and the interpolate mapping over real events, with an active
// project whose meter map decides the beat and tick tests.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "interfaces/script_builtins.h"
#include "model/events/event.h"
#include "model/time/meter_map.h"
#include "tests/support/active_time_project.h"
#include "ui/views/midi/evt_filter.h"
#include "ui/views/midi/interpolate_map.h"

namespace {

// Exercises the table of three event filters without any window: events are built by small
// helpers, ranges and switches are written straight into the records, and the outcome of matching,
// mapping or script calls is checked. The fixture's active project supplies the meter map, which
// must be set before the filters are made because a reset reads the beats from it. Records are
// shared state within a test, so cases reset them in between. Interpolation reads filter 1 as its
// source and filter 2 as its target.
CEvent Note(std::uint8_t key, std::uint8_t velocity = 100, std::int32_t duration = 480,
            std::int32_t tick = 0, std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(velocity);
    e.SetDuration(duration);
    e.SetTick(tick);
    return e;
}

// A bank of -1 makes a patch event that carries no bank.
CEvent Patch(std::uint8_t patch, std::int16_t bank) {
    CEvent e(CEvent::PATCH);
    e.SetPatch(patch, 0, bank);
    return e;
}

std::uint32_t Ticks(const CEvent& e) {
    // The 64-bit length has 16 fraction bits below the whole tick, so the shift leaves whole
    // ticks: 600 << 16 comes back as 600.
    CXTime length;
    e.GetDurationTime(length, false);
    return static_cast<std::uint32_t>(length.GetTicks64() >> 16);
}

class EventFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three beats to the measure give the upper beat bound of 3 that the reset and script-line
        // tests expect.
        CMeterEntry meter;
        meter.beats = 3;
        project.GetTimeServer()->GetMeterMap()->Reset(meter);
        ASSERT_TRUE(InitEventFilters(-1, 1));
    }
    void TearDown() override {
        FreeEventFilters();
        // The script test's callback refers to a counter local to that test, so it must not stay
        // installed after the test ends.
        SetEventFilterReselect(nullptr);
    }
    EVENT_FILTER& F(int i) { return *GetEventFilter(i); }

    vexil_test::ActiveTimeProject project;
};

TEST_F(EventFilterTest, AResetRecordHoldsTheDefaultRangesAndTheProjectsBeats) {
    ResetEventFilter(&F(0), 0);
    const EVENT_FILTER& f = F(0);
    for (int s = 0; s < kFiltSwitchCount; ++s)
        EXPECT_EQ(f.kinds[s], 0) << s;
    // The bank range has one value more than the 14-bit ranges: 0 stands for no bank, and bank n
    // is tested as n + 1, so bank 16383 becomes 16384.
    const std::map<int, std::pair<std::uint32_t, std::uint32_t>> expected = {
        {kRangeNoteKey, {0, 127}},      {kRangeNoteDur, {0, 2147483647u}}, {kRangeBank, {0, 16384}},
        {kRangeWheel, {0, 16383}},      {kRangeRpnNumber, {0, 16383}},     {kRangeNrpnValue, {0, 16383}},
        {kRangeChannel, {0, 15}},       {kRangeBeat, {1, 3}},              {kRangeTick, {0, 3839}},
        {kRangeCtrlValue, {0, 127}},
    };
    for (const auto& [range, bounds] : expected) {
        EXPECT_EQ(f.ranges[range].low, bounds.first) << range;
        EXPECT_EQ(f.ranges[range].high, bounds.second) << range;
        EXPECT_EQ(f.ranges[range].exclude, 0) << range;
    }
    // -1 keeps the switches.
    F(1).kinds[kFiltWave] = 7;
    F(1).ranges[kRangeNoteVel].low = 50;
    // The velocity bound goes back to 0 while the switch keeps its odd value of 7, so the switches
    // are left exactly as they were and not set to 1.
    ResetEventFilter(&F(1), -1);
    EXPECT_EQ(F(1).kinds[kFiltWave], 7);
    EXPECT_EQ(F(1).ranges[kRangeNoteVel].low, 0u);
}

// An index outside 0..2 is treated differently by each function: lookup gives null, initialising
// fails, and matching lets the event pass. The note switch of filter 0 is turned off to show that
// a valid index does refuse.
TEST_F(EventFilterTest, IndicesOutsideTheTableAreRefusedOrPassEverything) {
    EXPECT_EQ(GetEventFilter(-1), nullptr);
    EXPECT_EQ(GetEventFilter(3), nullptr);
    EXPECT_EQ(GetEventFilterRecords() + 2, GetEventFilter(2));
    EXPECT_FALSE(InitEventFilters(3, 1));
    EXPECT_FALSE(InitEventFilters(-2, 1));
    F(0).kinds[kFiltNote] = 0;
    const CEvent note = Note(60);
    EXPECT_EQ(EventMatchesFilter(0, &note), 0);
    EXPECT_NE(EventMatchesFilter(3, &note), 0);
    EXPECT_NE(EventMatchesFilter(-1, &note), 0);
    // Without a table, one index resets all three after making it.
    FreeEventFilters();
    // The 0 passed here is not what the switches get: making the table sets them to 1, in filter 1
    // as well as in filter 0.
    ASSERT_TRUE(InitEventFilters(1, 0));
    EXPECT_EQ(F(0).kinds[kFiltNote], 1);
    EXPECT_EQ(F(1).kinds[kFiltNote], 1);
}

TEST_F(EventFilterTest, RangesTakeEitherOrderAndExcludeTheClosedInterval) {
    struct Case {
        std::uint32_t low, high;
        std::int32_t exclude;
        std::uint32_t value;
        bool inside;
    };
    const Case cases[] = {
        {10, 20, 0, 10, true},  {10, 20, 0, 20, true},  {10, 20, 0, 21, false},
        {20, 10, 0, 15, true},  {20, 10, 0, 9, false},  {10, 20, 1, 10, false},
        {10, 20, 1, 9, true},   {20, 10, 1, 21, true},  {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        F(0).ranges[kRangeNoteVel] = FILTER_RANGE{c.low, c.high, c.exclude};
        EXPECT_EQ(FilterRangeContains(c.value, F(0), kRangeNoteVel), c.inside)
            << c.low << ".." << c.high << " x" << c.exclude << " " << c.value;
    }
}

TEST_F(EventFilterTest, MatchingByKindAndValue) {
    EVENT_FILTER& f = F(0);
    // Any-octave class 0 passes every C whatever the bounds and exclude flag say.
    f.ranges[kRangeNoteKey] = FILTER_RANGE{0x80 | 0x300, 5, 1};
    // Bit 7 of the low word asks for a pitch class in any octave, and the bits from 8 up hold the
    // spelling. For 0x380 the class left is 0, and each of these keys is a multiple of 12.
    for (std::uint8_t key : {0, 12, 60, 120}) {
        const CEvent c = Note(key);
        EXPECT_NE(EventMatchesFilter(0, &c), 0) << int(key);
    }
    const CEvent d = Note(62);
    // 62 % 12 is 2, so D is refused; the exclude flag does not turn a pitch-class test round.
    EXPECT_EQ(EventMatchesFilter(0, &d), 0);
    // The shared record keeps its spelling bits.
    EXPECT_EQ(f.ranges[kRangeNoteKey].low, 0x380u);

    // Swapped and excluded key bounds, with spelling bits in the bound words.
    f.ranges[kRangeNoteKey] = FILTER_RANGE{0x100 | 72, 0x100 | 60, 0};
    // With the spelling bits left in, the bounds would be 328 and 316 and key 66 could not lie
    // between them. They have to be masked off first, giving 72 and 60, which are then put in
    // order.
    const CEvent in = Note(66), out = Note(73);
    EXPECT_NE(EventMatchesFilter(0, &in), 0);
    EXPECT_EQ(EventMatchesFilter(0, &out), 0);
    f.ranges[kRangeNoteKey].exclude = 1;
    EXPECT_EQ(EventMatchesFilter(0, &in), 0);
    EXPECT_NE(EventMatchesFilter(0, &out), 0);
    // Back to full ranges, so that the key bounds of this case cannot decide the next one.
    ResetEventFilter(&f, 1);

    // Velocity, duration and channel.
    f.ranges[kRangeNoteDur] = FILTER_RANGE{0, 479, 0};
    // The two notes differ by one tick on either side of the upper bound: 479 still passes and 480
    // does not.
    const CEvent longNote = Note(60, 100, 480), shortNote = Note(60, 100, 479);
    EXPECT_EQ(EventMatchesFilter(0, &longNote), 0);
    EXPECT_NE(EventMatchesFilter(0, &shortNote), 0);
    f.ranges[kRangeChannel] = FILTER_RANGE{2, 3, 0};
    const CEvent ch3 = Note(60, 100, 100, 0, 3), ch4 = Note(60, 100, 100, 0, 4);
    EXPECT_NE(EventMatchesFilter(0, &ch3), 0);
    EXPECT_EQ(EventMatchesFilter(0, &ch4), 0);
    ResetEventFilter(&f, 1);

    // A patch without bank (-1) is tested as bank value 0.
    f.ranges[kRangeBank] = FILTER_RANGE{0, 0, 0};
    // Bank 0 is tested as 1, which lies outside 0..0, so this range picks out just the patches
    // without a bank.
    const CEvent noBank = Patch(5, -1), bank0 = Patch(5, 0);
    EXPECT_NE(EventMatchesFilter(0, &noBank), 0);
    EXPECT_EQ(EventMatchesFilter(0, &bank0), 0);
    ResetEventFilter(&f, 1);

    // The switch of a channel kind must be on.
    f.kinds[kFiltControl] = 0;
    const CEvent control(CEvent::CONTROL, 7, 100);
    EXPECT_EQ(EventMatchesFilter(0, &control), 0);
    // With the switch on again the value decides: 100 is above 99, so the event is still refused.
    f.kinds[kFiltControl] = 1;
    f.ranges[kRangeCtrlValue] = FILTER_RANGE{0, 99, 0};
    EXPECT_EQ(EventMatchesFilter(0, &control), 0);
}

TEST_F(EventFilterTest, BeatAndTickComeFromTheMeterMap) {
    EVENT_FILTER& f = F(0);
    // 3/4: tick 2000 is beat 3, tick 80 in it.
    const CEvent onBeat3 = Note(60, 100, 10, 2000);
    // Two beats of 960 ticks make 1920, so tick 2000 is 80 ticks into the third beat. The reset
    // ranges 1..3 and 0..3839 take both numbers.
    EXPECT_NE(EventMatchesFilter(0, &onBeat3), 0);
    f.ranges[kRangeBeat] = FILTER_RANGE{1, 2, 0};
    EXPECT_EQ(EventMatchesFilter(0, &onBeat3), 0);
    ResetEventFilter(&f, 1);
    // The tick is counted from the start of the beat, not of the measure: 80 misses 0..79 by one
    // and matches 80..80.
    f.ranges[kRangeTick] = FILTER_RANGE{0, 79, 0};
    EXPECT_EQ(EventMatchesFilter(0, &onBeat3), 0);
    f.ranges[kRangeTick] = FILTER_RANGE{80, 80, 0};
    EXPECT_NE(EventMatchesFilter(0, &onBeat3), 0);
}

TEST_F(EventFilterTest, KindsWithoutAChannelConsultOnlyTheirSwitch) {
    EVENT_FILTER& f = F(0);
    // Every range refuses everything, yet a WAVE or text event passes by its switch alone.
    for (FILTER_RANGE& r : f.ranges)
        r = FILTER_RANGE{0, 0xFFFFFFFFu, 1};
    CEvent wave(CEvent::WAVE);
    wave.SetTick(2000);
    CEvent text(CEvent::TEXT, u"x");
    EXPECT_NE(EventMatchesFilter(0, &wave), 0);
    EXPECT_NE(EventMatchesFilter(0, &text), 0);
    const CEvent note = Note(60);
    // The control case: a note has a channel, so the same ranges do refuse it although its switch
    // is on.
    EXPECT_EQ(EventMatchesFilter(0, &note), 0);
    f.kinds[kFiltWave] = 0;
    EXPECT_EQ(EventMatchesFilter(0, &wave), 0);
    EXPECT_NE(EventMatchesFilter(0, &text), 0);
    // A kind without a switch always passes.
    for (int& s : f.kinds)
        s = 0;
    // Every switch is off at this point, so the pass can only come from this kind having no
    // switch.
    const CEvent value16(CEvent::kValue16);
    EXPECT_NE(EventMatchesFilter(0, &value16), 0);
}

TEST_F(EventFilterTest, ScriptLinesOfAResetAndOfAnEditedFilter) {
    ResetEventFilter(&F(1), 1);
    // The reset stores the beat range 1..3 here, which differs from the line's 1..99.
    const std::vector<std::u16string> reset = {
        u"(ResetFilter 1 1)",
        u"(SetFilterRange 1 2 1 0 2147483647)",
        u"(SetFilterRange 1 11 1 1 3)",
    };
    // A range line is written only where the record differs from the defaults the lines assume.
    // Those are not the values a reset stores: the duration's upper bound and the beat bound 3
    // differ from them, so even an untouched filter gets two range lines.
    EXPECT_EQ(EventFilterScriptLines(1, F(1)), reset);

    EVENT_FILTER& f = F(0);
    f.kinds[kFiltKeyAft] = 0;
    f.kinds[kFiltWave] = 0;
    f.kinds[kFiltSysx] = 0;
    f.ranges[kRangeNoteVel] = FILTER_RANGE{20, 100, 1};
    // This is the upper bound the lines take as the default, so the duration gets no line here,
    // unlike after a reset. The same goes for the beat range 1..99 below.
    f.ranges[kRangeNoteDur].high = 4294967295u;
    f.ranges[kRangeKeyAftKey] = FILTER_RANGE{1, 2, 0};  // kind off: no range line
    // The bounds are the default ones, but the exclude flag alone is enough to call for a line.
    // The third number in a range line is the flag inverted, so exclude 1 is written as 0.
    f.ranges[kRangeChannel] = FILTER_RANGE{0, 15, 1};
    f.ranges[kRangeBeat] = FILTER_RANGE{1, 99, 0};
    f.ranges[kRangeWheel] = FILTER_RANGE{100, 16383, 0};
    const std::vector<std::u16string> edited = {
        u"(ResetFilter 0 1)",
        u"(SetFilterRange 0 1 0 20 100)",
        u"(SetFilterKind 0 KEYAFT 0)",
        u"(SetFilterRange 0 9 1 100 16383)",
        u"(SetFilterRange 0 10 0 0 15)",
        u"(SetFilterKind 0 SYSX 0)",
        u"(SetFilterKind 0 WAVE 0)",
    };
    EXPECT_EQ(EventFilterScriptLines(0, f), edited);
}

// Keeps the registered functions by name so that a test can call them as a script would, with
// plain numbers as arguments. A name that was not registered makes the lookup throw.
class FakeScriptTable final : public IScriptBuiltIns {
public:
    void RegisterBuiltIn(const std::u16string& name, ScriptBuiltIn function) override {
        functions[name] = std::move(function);
    }
    ScriptCallStatus Call(const std::u16string& name, std::vector<long> args) {
        std::vector<ScriptValue> values;
        for (long a : args)
            values.push_back(ScriptValue::Number(a));
        // Starts as a number so that the Empty check below proves that the function set the result
        // itself.
        ScriptValue result = ScriptValue::Number(99);
        const ScriptCallStatus status = functions.at(name)(values, &result);
        if (status == ScriptCallStatus::Ok)
            EXPECT_EQ(result.kind, ScriptValue::Kind::Empty);
        return status;
    }
    std::map<std::u16string, ScriptBuiltIn> functions;
};

TEST_F(EventFilterTest, ScriptBuiltInsSetTheFiltersAndReselect) {
    int reselects = 0;
    SetEventFilterReselect([&] { ++reselects; });
    FakeScriptTable table;
    RegisterEventFilterScriptFunctions(table);

    // The kind is given as a number: 160 (0xA0) is the status byte of key aftertouch, while small
    // numbers such as 11 stand for kinds outside the channel messages.
    EXPECT_EQ(table.Call(u"SetFilterKind", {2, 160, 0}), ScriptCallStatus::Ok);
    EXPECT_EQ(F(2).kinds[kFiltKeyAft], 0);
    EXPECT_EQ(table.Call(u"SetFilterKind", {0, 11, 0}), ScriptCallStatus::Ok);
    EXPECT_EQ(F(0).kinds[kFiltShape], 0);
    // The third argument says whether the range includes, so 0 is stored as exclude 1.
    EXPECT_EQ(table.Call(u"SetFilterRange", {1, 5, 0, 10, 20}), ScriptCallStatus::Ok);
    EXPECT_EQ(F(1).ranges[kRangeCtrlNumber].low, 10u);
    EXPECT_EQ(F(1).ranges[kRangeCtrlNumber].high, 20u);
    EXPECT_EQ(F(1).ranges[kRangeCtrlNumber].exclude, 1);
    EXPECT_EQ(reselects, 3);

    // Filter 3, range 18 or an unknown kind change nothing, yet still reselect.
    EVENT_FILTER before[3];
    // Whole records are copied, so the comparison below also catches a write to a neighbouring
    // switch or range.
    for (int i = 0; i < 3; ++i)
        before[i] = F(i);
    EXPECT_EQ(table.Call(u"SetFilterKind", {3, 144, 0}), ScriptCallStatus::Ok);
    EXPECT_EQ(table.Call(u"SetFilterKind", {0, 12, 0}), ScriptCallStatus::Ok);
    EXPECT_EQ(table.Call(u"SetFilterRange", {3, 0, 1, 1, 2}), ScriptCallStatus::Ok);
    EXPECT_EQ(table.Call(u"SetFilterRange", {0, 18, 1, 1, 2}), ScriptCallStatus::Ok);
    // Three calls before and four here: the callback runs even when the call changed nothing.
    EXPECT_EQ(reselects, 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&before[i], &F(i), sizeof(EVENT_FILTER)), 0) << i;

    EXPECT_EQ(table.Call(u"ResetFilter", {1, 0}), ScriptCallStatus::Ok);
    EXPECT_EQ(F(1).kinds[kFiltNote], 0);
    EXPECT_EQ(F(1).ranges[kRangeCtrlNumber].low, 0u);
    // ResetFilter changes the record but does not call the reselect callback, so the count stays
    // at 7.
    EXPECT_EQ(reselects, 7);
    EXPECT_EQ(table.Call(u"ResetFilter", {1}), ScriptCallStatus::WrongArgumentCount);
    EXPECT_EQ(table.Call(u"SetFilterRange", {1, 2, 3, 4}), ScriptCallStatus::WrongArgumentCount);
}

// The result is toLow + (value - fromLow) * (toHigh - toLow) / (fromHigh - fromLow), with signed
// differences. Inverted: 127 + 10 * -127 / 127 = 117. Truncated: 3 * 50 / 100 = 1.5 gives 1.
// Source given high first: (64 - 127) * 127 / -127 = 63. Equal source bounds would divide by zero,
// so they give the target low.
TEST(MapRangeTest, LinearMappingWithoutClampOrOverflow) {
    struct Case {
        std::uint32_t value, fromLow, fromHigh, toLow, toHigh, expected;
    };
    const Case cases[] = {
        {55, 7, 7, 30, 40, 30},            // equal source bounds: the target low
        {55, 0, 127, 30, 30, 30},          // equal target bounds
        {10, 0, 127, 127, 0, 117},         // inverted
        {3, 0, 100, 0, 50, 1},             // truncated
        {200, 0, 100, 0, 50, 100},         // extrapolated
        {64, 127, 0, 0, 127, 63},          // source given high first
        // Extreme bounds: the product of the differences is beyond 64 bits.
        {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x80000000u, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x7FFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapRange(c.value, c.fromLow, c.fromHigh, c.toLow, c.toHigh), c.expected)
            << c.value << " " << c.fromLow << ".." << c.fromHigh << " -> " << c.toLow << ".." << c.toHigh;
}

// Src and Dst name the ranges of the source and target filters. A range that a test leaves alone
// is the same on both sides and so maps each value to itself.
class InterpolateTest : public EventFilterTest {
protected:
    FILTER_RANGE& Src(int r) { return F(1).ranges[r]; }
    FILTER_RANGE& Dst(int r) { return F(2).ranges[r]; }
};

TEST_F(InterpolateTest, NotesMapKeyVelocityDurationAndChannel) {
    Src(kRangeNoteKey) = {0, 127, 0};
    Dst(kRangeNoteKey) = {127, 0, 0};
    Src(kRangeNoteVel) = {0, 100, 0};
    Dst(kRangeNoteVel) = {0, 50, 0};
    Src(kRangeNoteDur) = {0, 1000, 0};
    Dst(kRangeNoteDur) = {0, 2000, 0};
    Src(kRangeChannel) = {0, 15, 0};
    Dst(kRangeChannel) = {15, 0, 0};
    CEvent note = Note(10, 3, 300, 0, 1);
    // Expected by hand: key 127 - 10 = 117, velocity 3 * 50 / 100 = 1.5 cut to 1, duration 300 *
    // 2000 / 1000 = 600, channel 15 - 1 = 14.
    InterpolateEvent(&note);
    EXPECT_EQ(note.GetKey(), 117);
    EXPECT_EQ(note.GetVelocity(), 1);
    EXPECT_EQ(Ticks(note), 600u);
    EXPECT_EQ(note.GetChannel(), 14);
}

TEST_F(InterpolateTest, KeySpellingFollowsTheTargetKeyRange) {
    // Any-octave target of class 4: C sharp 61 becomes E 64 in its octave, spelling cleared.
    Dst(kRangeNoteKey) = {0x80 | 4, 127, 0};
    CEvent csharp = Note(61);
    csharp.SetNoteFlags(2);
    // Key 61 lies in the octave that starts at 60, and 60 + 4 = 64. The pitch class changes from 1
    // to 4, so the old spelling choice no longer fits and is dropped.
    InterpolateEvent(&csharp);
    EXPECT_EQ(csharp.GetKey(), 64);
    EXPECT_EQ(csharp.GetNoteFlags(), 0);
    EXPECT_EQ(Dst(kRangeNoteKey).low, 0x84u);

    // A one-key target gives that key and its spelling byte; the record keeps the bits.
    Dst(kRangeNoteKey) = {0x200 | 66, 0x200 | 66, 0};
    CEvent any = Note(30);
    // 0x242 is key 66 with 2 in the spelling byte. Both bounds are equal, so any source key ends
    // there, and the byte becomes the note's flags.
    InterpolateEvent(&any);
    EXPECT_EQ(any.GetKey(), 66);
    EXPECT_EQ(any.GetNoteFlags(), 2);
    EXPECT_EQ(Dst(kRangeNoteKey).low, 0x242u);
    EXPECT_EQ(Dst(kRangeNoteKey).high, 0x242u);

    // A shift by whole octaves keeps the pitch class and so the old spelling.
    Src(kRangeNoteKey) = {0, 100, 0};
    Dst(kRangeNoteKey) = {12, 112, 0};
    CEvent shifted = Note(49);
    shifted.SetNoteFlags(1);
    // 49 maps to 49 + 12 = 61, and both are pitch class 1, so the flags stay at 1.
    InterpolateEvent(&shifted);
    EXPECT_EQ(shifted.GetKey(), 61);
    EXPECT_EQ(shifted.GetNoteFlags(), 1);
}

TEST_F(InterpolateTest, OtherKindsMapTheirOwnRanges) {
    Src(kRangeNoteVel) = {0, 127, 0};
    Dst(kRangeNoteVel) = {127, 0, 0};
    Src(kRangeChannel) = {0, 15, 0};
    Dst(kRangeChannel) = {15, 0, 0};
    // WAVE changes velocity only, never the channel.
    CEvent wave(CEvent::WAVE);
    wave.SetVelocity(27);
    // The inverted velocity range gives 127 - 27 = 100.
    InterpolateEvent(&wave);
    EXPECT_EQ(wave.GetVelocity(), 100);

    // A patch without bank keeps none; the patch number maps.
    Dst(kRangePatch) = {127, 0, 0};
    CEvent patch = Patch(7, -1);
    // The patch number becomes 127 - 7 = 120 and channel 0 becomes 15. The bank must stay -1,
    // since mapping it would give the event a bank it never had.
    InterpolateEvent(&patch);
    EXPECT_EQ(patch.GetBank(), -1);
    EXPECT_EQ(patch.GetPatchNumber(), 120);
    EXPECT_EQ(patch.GetChannel(), 15);

    Dst(kRangeWheel) = {0, 8191, 0};
    CEvent wheel(CEvent::WHEEL);
    wheel.SetWheelValue(16383);
    InterpolateEvent(&wheel);
    // The 14-bit value is split into two 7-bit data bytes, low part first: 8191 is 63 * 128 + 127.
    EXPECT_EQ(wheel.GetData()[1] * 128 + wheel.GetData()[0], 8191);

    Dst(kRangeCtrlNumber) = {10, 10, 0};
    Dst(kRangeCtrlValue) = {0, 254, 0};
    CEvent control(CEvent::CONTROL, 7, 50);
    // The one-value target turns any controller number into 10. The value is 50 * 254 / 127 = 100;
    // the upper bound of 254 only doubles the scale.
    InterpolateEvent(&control);
    EXPECT_EQ(control.GetControlNumber(), 10);
    EXPECT_EQ(control.GetControlValue(), 100);

    CEvent text(CEvent::TEXT, u"x");
    const CEvent before = text;
    InterpolateEvent(&text);
    // A text event has nothing to map, so its first eight data bytes must come out unchanged.
    EXPECT_EQ(std::memcmp(text.GetData(), before.GetData(), 8), 0);
}

}  // namespace
