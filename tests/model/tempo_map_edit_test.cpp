// CTempoMap editing: inserting, replacing and removing entries, copies and
// swaps, the range edits used by cut, copy, paste and insert-time, and what
// an edit tells the project and the engine.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/time/tempo_map.h"
#include "tests/support/fake_time_server.h"

namespace {

using vexil_test::FakeTempoMapEngine;
using vexil_test::FakeTimeMapProject;
using vexil_test::FakeTimeServer;

using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (tick, tempo)

// Checks edits of a tempo map by comparing its entries, as (tick, tempo) pairs, with lists written
// out by hand, and by recomputing the derived times. The fixture starts with 100.00 BPM at tick 0,
// 120.00 at 1000, 60.00 at 2000 and 90.00 at 3000, and the expected lists build on these. Range
// edits pass entries between a map and a clip map on another fake server. The last tests watch
// what reaches a fake project and a fake engine.
CTempoEntry EditEntry(std::int32_t tempo, std::int32_t tick) {
    CTempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    return e;
}

Entries EntriesOf(const CTempoMap& map) {
    Entries out;
    for (int i = 0; i < map.GetEntryCount(); ++i)
        out.emplace_back(map.GetEntry(i)->tick, map.GetEntry(i)->tempo);
    return out;
}

// Derived times agree with a walk over the entries from the start.
void ExpectConsistentTimes(const CTempoMap& map) {
    // Adds up microseconds per quarter times ticks for each stretch; 1000 ticks at 100.00 BPM give
    // 600,000,000 units, or 0.625 s. The order is checked before the subtraction because a tick
    // running backwards would wrap around in the unsigned cast. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    std::uint64_t time = 0;
    for (int i = 0; i < map.GetEntryCount(); ++i) {
        const CTempoEntry& e = *map.GetEntry(i);
        if (i > 0) {
            const CTempoEntry& prev = *map.GetEntry(i - 1);
            ASSERT_LT(prev.tick, e.tick) << i;
            time += TempoToMicrosPerQuarter(prev.tempo) * std::uint64_t(e.tick - prev.tick);
        } else {
            ASSERT_EQ(e.tick, 0);
        }
        ASSERT_EQ(e.time, time) << i;
        ASSERT_DOUBLE_EQ(e.seconds, double(time) / 960e6) << i;
    }
}

// SetUp adds three entries to the one already at tick 0, so tests start from four. map is bound by
// a call on server and must stay declared after it.
class TempoMapEdit : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [tick, tempo] : Entries{{1000, 12000}, {2000, 6000}, {3000, 9000}})
            ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(tempo, tick), nullptr));
    }
    FakeTimeServer server;
    CTempoMap& map = server.tempo();
};

TEST_F(TempoMapEdit, InsertReplacesAtTheSameTickAndRefusesWhatCannotBeConverted) {
    int index = -1;
    // Tick 2000 is taken, so the insert replaces that entry and returns its old index. At the free
    // tick 1500 the entry is sorted in as index 2 and the later ones move up.
    ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(11000, 2000), &index));
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(8000, 0), &index));  // replaces the initial tempo
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(7000, 1500), &index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(EntriesOf(map),
              (Entries{{0, 8000}, {1000, 12000}, {1500, 7000}, {2000, 11000}, {3000, 9000}}));
    ExpectConsistentTimes(map);

    // A tempo of 0 or below would divide by zero; a tick before 0 would stand
    // before the opening entry. Both are refused and change nothing.
    const Entries before = EntriesOf(map);
    for (CTempoEntry bad : {EditEntry(0, 500), EditEntry(-100, 500), EditEntry(10000, -1)}) {
        EXPECT_EQ(map.InsertEntry(nullptr, bad, nullptr), 0);
        EXPECT_EQ(map.SetEntry(1, bad, nullptr), 0);
        // Only the bad tempos are tried on Reset, which places its entry at tick 0 instead of the
        // tick given, as 777 shows in the next test.
        if (bad.tempo < 1) {
            EXPECT_EQ(map.Reset(nullptr, bad), 0);
        }
    }
    EXPECT_EQ(map.SetEntry(5, EditEntry(10000, 4000), nullptr), 0);
    EXPECT_EQ(map.SetEntry(-1, EditEntry(10000, 4000), nullptr), 0);
    EXPECT_EQ(EntriesOf(map), before);
}

TEST_F(TempoMapEdit, RemoveResetAndSetEntryRecalculate) {
    ASSERT_TRUE(map.RemoveEntry(nullptr, 1));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 10000}, {2000, 6000}, {3000, 9000}}));
    ExpectConsistentTimes(map);

    // Setting many entries without a project defers the recalculation.
    ASSERT_TRUE(map.SetEntry(1, EditEntry(20000, 2000), nullptr));
    // Entry 1 already holds 200.00 BPM, but this time still comes from its former 1,000,000 us a
    // quarter. Recalculate, run from the changed index, brings it to 1,200,000,000 + 1000 *
    // 300,000 = 1,500,000,000. The u suffixes matter, as the sum of 2,200,000,000 does not fit a
    // signed int.
    EXPECT_EQ(map.GetEntry(2)->time, 600000u * 2000 + 1000000u * 1000);  // still 50 BPM
    map.Recalculate(nullptr, 1);
    ExpectConsistentTimes(map);

    ASSERT_TRUE(map.Reset(nullptr, EditEntry(12000, 777)));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 12000}}));
    EXPECT_EQ(map.RemoveEntry(nullptr, 0), 0);  // the only entry stays
    EXPECT_EQ(map.GetEntryCount(), 1);
}

TEST_F(TempoMapEdit, CloneSwapAndCopySettings) {
    map.SetSmpteFormat(CTempoMap::kSmpte25);
    map.SetSmpteOffset(-40);
    map.SetTempoRatio(2, 96);
    map.SelectTempoRatio(2);

    FakeTimeServer other;
    // The clone belongs to the caller, is tied to the server passed in and is released with
    // CTempoMap::Delete, which accepts null.
    CTempoMap* copy = map.Clone(&other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTimeServer(), &other);
    EXPECT_EQ(EntriesOf(*copy), EntriesOf(map));
    EXPECT_EQ(copy->GetSmpteOffset(), -40);
    EXPECT_EQ(copy->GetSelectedTempoRatio(), 2u);
    EXPECT_EQ(copy->GetTempoRatio(2), 96u);
    ExpectConsistentTimes(*copy);
    ASSERT_TRUE(copy->InsertEntry(nullptr, EditEntry(5000, 500), nullptr));
    EXPECT_EQ(map.GetEntryCount(), 4);  // independent

    // Swap exchanges entries and settings together: the copy's five entries move into the server's
    // map, and the single opening entry comes back.
    other.tempo().Swap(*copy);
    EXPECT_EQ(other.tempo().GetEntryCount(), 5);
    EXPECT_EQ(other.tempo().GetSmpteFormat(), CTempoMap::kSmpte25);
    EXPECT_EQ(copy->GetEntryCount(), 1);
    EXPECT_EQ(other.tempo().GetTimeServer(), &other);
    EXPECT_EQ(copy->GetTimeServer(), &other);
    CTempoMap::Delete(copy);
    CTempoMap::Delete(nullptr);

    FakeTimeServer third;
    map.CopySettings(&third.tempo());
    EXPECT_EQ(third.tempo().GetSmpteFormat(), CTempoMap::kSmpte25);
    EXPECT_EQ(third.tempo().GetTempoRatio(2), 96u);
    EXPECT_EQ(third.tempo().GetEntryCount(), 1);

    // Out-of-range choices are ignored rather than written past the three.
    map.SetTempoRatio(3, 1);
    map.SelectTempoRatio(7);
    EXPECT_EQ(map.GetSelectedTempoRatio(), 2u);
    EXPECT_EQ(map.GetTempoRatio(3), 0u);
}

// The copy is rebased so that the start of the range becomes tick 0, and it opens with the tempo
// in force there even if that entry stands earlier. For 500 to 2500 the 100.00 BPM goes to tick 0,
// and the entries at 1000 and 2000 land at 500 and 1500. With no entry inside the range held is 0,
// though the copy still has its opening tempo.
TEST_F(TempoMapEdit, CopyRangeCarriesTheTempoInForceAtTheStart) {
    struct Case {
        std::int32_t from, to;
        Entries copied;
        int held;
    } cases[] = {
        {500, 2500, {{0, 10000}, {500, 12000}, {1500, 6000}}, 1},
        {1000, 2000, {{0, 12000}, {1000, 6000}}, 1},  // both ends inclusive
        {1200, 1800, {{0, 12000}}, 0},                // no entry inside the range
    };
    for (const Case& c : cases) {
        FakeTimeServer other;
        int held = -1;
        ASSERT_TRUE(map.CopyRange(nullptr, &other.tempo(), c.from, c.to, &held));
        EXPECT_EQ(EntriesOf(other.tempo()), c.copied) << c.from;
        EXPECT_EQ(held, c.held) << c.from;
        ExpectConsistentTimes(other.tempo());
    }
}

TEST_F(TempoMapEdit, CutRangeRemovesAndOptionallySlides) {
    const Entries original = EntriesOf(map);
    FakeTimeServer clip;
    int held = -1;

    ASSERT_TRUE(map.CutRange(nullptr, &clip.tempo(), 1000, 1000, true, &held));
    EXPECT_EQ(EntriesOf(map), original);  // from == to: nothing
    EXPECT_EQ(held, 0);

    // Unlike CopyRange, a cut leaves out its end: the entry at 2000 stays in the map and does not
    // reach the clip. Without slide the remaining entries keep their ticks.
    ASSERT_TRUE(map.CutRange(nullptr, &clip.tempo(), 500, 2000, false, &held));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 10000}, {2000, 6000}, {3000, 9000}}));
    EXPECT_EQ(EntriesOf(clip.tempo()), (Entries{{0, 10000}, {500, 12000}}));
    EXPECT_EQ(held, 1);
    ExpectConsistentTimes(map);

    FakeTimeServer s2;
    ASSERT_TRUE(s2.tempo().InsertEntry(nullptr, EditEntry(12000, 1000), nullptr));
    ASSERT_TRUE(s2.tempo().InsertEntry(nullptr, EditEntry(6000, 2000), nullptr));
    ASSERT_TRUE(s2.tempo().InsertEntry(nullptr, EditEntry(9000, 3000), nullptr));
    // The clip may be null when the cut entries are not wanted. With slide the entries from 2000
    // on move back by the 1000 ticks removed.
    ASSERT_TRUE(s2.tempo().CutRange(nullptr, nullptr, 1000, 2000, true, &held));
    EXPECT_EQ(EntriesOf(s2.tempo()), (Entries{{0, 10000}, {1000, 6000}, {2000, 9000}}));
    ExpectConsistentTimes(s2.tempo());
}

// Cutting from tick 0 keeps entry 0; with slide the entry that followed the
// range arrives at tick 0 and takes its place instead of standing beside it.
TEST_F(TempoMapEdit, CutRangeFromTickZeroKeepsOneOpeningEntry) {
    FakeTimeServer clip;
    int held = -1;
    // Two entries at tick 0 would break the strictly rising order, so the 120.00 BPM sliding in
    // from 1000 overwrites the opening 100.00, which survives in the clip.
    ASSERT_TRUE(map.CutRange(nullptr, &clip.tempo(), 0, 1000, true, &held));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 12000}, {1000, 6000}, {2000, 9000}}));
    EXPECT_EQ(EntriesOf(clip.tempo()), (Entries{{0, 10000}}));
    EXPECT_EQ(held, 1);
    ExpectConsistentTimes(map);

    FakeTimeServer s2;
    ASSERT_TRUE(s2.tempo().InsertEntry(nullptr, EditEntry(12000, 1000), nullptr));
    ASSERT_TRUE(s2.tempo().CutRange(nullptr, nullptr, 0, 500, false, &held));
    EXPECT_EQ(EntriesOf(s2.tempo()), (Entries{{0, 10000}, {1000, 12000}}));
}

TEST_F(TempoMapEdit, PasteRangeReplacesOrShiftsThenRepeats) {
    FakeTimeServer clip;
    ASSERT_TRUE(clip.tempo().Reset(nullptr, EditEntry(8000, 0)));
    ASSERT_TRUE(clip.tempo().InsertEntry(nullptr, EditEntry(9000, 100), nullptr));

    FakeTimeServer shifted;
    for (auto [tick, tempo] : Entries{{1000, 12000}, {2000, 6000}, {3000, 9000}})
        ASSERT_TRUE(shifted.tempo().InsertEntry(nullptr, EditEntry(tempo, tick), nullptr));

    // The repeats start at 1500 and 1900, so the clip's entry at 100 lands at 1600 and 2000.
    // Nothing is moved out of the way here, and the second landing replaces the 60.00 BPM that
    // stood at 2000.
    ASSERT_TRUE(map.PasteRange(nullptr, &clip.tempo(), 1500, 2, 400, false));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 10000},
                                       {1000, 12000},
                                       {1500, 8000},
                                       {1600, 9000},
                                       {1900, 8000},
                                       {2000, 9000},
                                       {3000, 9000}}));
    ExpectConsistentTimes(map);

    // With shifting, the entries after 1500 make room for 2 * 400 = 800 ticks: 2000 moves to 2800
    // and 3000 to 3800, so the 60.00 BPM is kept.
    ASSERT_TRUE(shifted.tempo().PasteRange(nullptr, &clip.tempo(), 1500, 2, 400, true));
    EXPECT_EQ(EntriesOf(shifted.tempo()), (Entries{{0, 10000},
                                                   {1000, 12000},
                                                   {1500, 8000},
                                                   {1600, 9000},
                                                   {1900, 8000},
                                                   {2000, 9000},
                                                   {2800, 6000},
                                                   {3800, 9000}}));
    ExpectConsistentTimes(shifted.tempo());
}

TEST_F(TempoMapEdit, InsertTimeMovesEntriesFromTheTickOn) {
    // The shift is count times length, 2 * 480 = 960 ticks, and an entry standing exactly at the
    // given tick moves too.
    ASSERT_TRUE(map.InsertTime(nullptr, 2000, 2, 480));
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 10000}, {1000, 12000}, {2960, 6000}, {3960, 9000}}));
    ASSERT_TRUE(map.InsertTime(nullptr, 0, 1, 100));  // entry 0 stays at tick 0
    EXPECT_EQ(EntriesOf(map), (Entries{{0, 10000}, {1100, 12000}, {3060, 6000}, {4060, 9000}}));
    ExpectConsistentTimes(map);
}

TEST_F(TempoMapEdit, EditsWithAProjectInvalidateItsTimesAndTellItsAudio) {
    FakeTimeMapProject project(&server);
    ASSERT_TRUE(map.InsertEntry(&project, EditEntry(9500, 2500), nullptr));
    EXPECT_EQ(project.invalidations, 1);
    EXPECT_EQ(project.audioTempoChanges, (std::vector<std::int32_t>{2500}));
    ASSERT_TRUE(map.RemoveEntry(&project, 1));
    ASSERT_TRUE(map.SetEntry(1, EditEntry(7000, 2000), nullptr));  // no project: nothing told
    EXPECT_EQ(project.invalidations, 2);
    ASSERT_TRUE(map.InsertTime(&project, 0, 1, 10));
    EXPECT_EQ(project.invalidations, 3);

    // CreateForSeq takes its time server from the project. Both maps made here belong to the
    // caller and have to be deleted.
    CTempoMap* own = CTempoMap::CreateForSeq(&project);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTimeServer(), &server);
    CTempoMap* copy = map.CloneForSeq(&project);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(EntriesOf(*copy), EntriesOf(map));
    CTempoMap::Delete(copy);
    CTempoMap::Delete(own);
}

TEST_F(TempoMapEdit, ATempoEditAtThePlayPositionReachesTheEngine) {
    FakeTempoMapEngine engine;
    engine.activeServer = &server;
    engine.playing = true;
    engine.nowTick = 2500;  // in the entry at 2000

    // Entry 2 governs ticks 2000 to 2999, with the play position inside, so its new tempo is sent
    // on at once. No project is passed: the engine is told independently of the project. The
    // insert at 3000 does not touch the tempo at 2500 and sends nothing.
    ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(6600, 2000), nullptr));
    EXPECT_EQ(engine.coreTempos, (std::vector<std::int32_t>{6600}));
    ASSERT_TRUE(map.InsertEntry(nullptr, EditEntry(5000, 3000), nullptr));  // not playing now
    ASSERT_TRUE(map.SetEntry(2, EditEntry(6700, 2000), nullptr));
    EXPECT_EQ(engine.coreTempos, (std::vector<std::int32_t>{6600, 6700}));

    // Each case takes away one condition for telling the engine: that it is playing, that the
    // map's server is the active one, or that no external clock leads.
    struct {
        const char* why;
        void (*change)(FakeTempoMapEngine&, FakeTimeServer&);
    } silent[] = {
        {"stopped", [](FakeTempoMapEngine& e, FakeTimeServer&) { e.playing = false; }},
        {"another project",
         [](FakeTempoMapEngine& e, FakeTimeServer&) { e.activeServer = nullptr; }},
        {"external clock", [](FakeTempoMapEngine& e, FakeTimeServer&) { e.syncMode = 1; }},
    };
    for (const auto& s : silent) {
        FakeTimeServer fresh;
        FakeTempoMapEngine quiet;  // replaces the registration above for this case
        quiet.activeServer = &fresh;
        quiet.playing = true;
        s.change(quiet, fresh);
        ASSERT_TRUE(fresh.tempo().InsertEntry(nullptr, EditEntry(6600, 0), nullptr));
        EXPECT_TRUE(quiet.coreTempos.empty()) << s.why;
    }
}

TEST_F(TempoMapEdit, SpeedChoicesReachTheClockOfTheActiveProjectOnly) {
    FakeTempoMapEngine engine;
    map.SelectTempoRatio(0);
    EXPECT_TRUE(engine.clockRatios.empty());
    engine.activeServer = &server;
    // The value in force is sent on selecting and again after each SetTempoRatio. Choice 2 starts
    // out as 128, is then sent as 100, and the change to choice 0 sends that same 100 once more.
    map.SelectTempoRatio(2);
    map.SetTempoRatio(2, 100);
    map.SetTempoRatio(0, 20);  // not the selected one: the selection is handed on again
    EXPECT_EQ(engine.clockRatios, (std::vector<std::uint32_t>{128, 100, 100}));
}

}  // namespace
