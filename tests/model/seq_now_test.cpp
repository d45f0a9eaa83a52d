// A project's now time, rewind, shuttle range and edit bracket against the
// fake engine, topology and automation groups; and the edit guards over a
// real project.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_automation_document.h"
#include "model/streams/loop_services.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"

namespace {

// One tick in the now, shuttle and auxiliary values, which carry 16 fraction bits. Whole-tick
// calls such as SetNowWholeTicks take the number without this factor.
constexpr std::int64_t kNowTick = 0x10000;
// 960 ticks at the default 100 beats a minute, timebase 960: 0.6 seconds,
// 26460 samples at 44.1 kHz.
constexpr std::int64_t kBeatRef = 6000000;
constexpr std::int64_t kBeatSamples = 26460;
// One tick in UTicks.
constexpr std::int64_t kTbTick = 65536;

// Each test starts with a fresh project that is not yet connected. Tests that move the now call
// ConnectHost first, because an unconnected project refuses the move.
class SeqNowTest : public vexil_test::SeqFixture {
protected:
    SeqNowTest() {
        // This has to come before CreateSeq, since the factory hands out the automation document
        // while the project is being created.
        factory.defaultAutomationDoc = &groups;
        CreateSeq();
    }
    // A playing project cannot be destroyed; the bridge goes with it, before
    // its factory.
    ~SeqNowTest() override {
        engine.playing = 0;
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
        seq = nullptr;
    }
    std::int64_t ServerNow() {
        // Starting at -1 keeps a call that writes nothing from passing as a now of zero.
        std::int64_t u = -1;
        seq->GetTimeServer()->GetMidiUTicks(&u);
        return u;
    }
    // Two fields of the fake are enough, as no real transport runs. Both are needed: the engine
    // must be playing, and this project must be its current one.
    void Play() {
        engine.current = seq;
        engine.playing = 1;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeAutomationDocument groups;
};

TEST(NormalizeTimebase, SnapsToTheSupportedTimebases) {
    // The result is not simply the nearest timebase: 400 becomes 480 although 384 is closer, and
    // 500 becomes 600 although 480 is closer, while 250 steps down to 240. Values below the range
    // give 48 and values above it give 960.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {100, 96}, {250, 240}, {300, 360}, {400, 480}, {650, 720}, {1000, 960}, {10, 48},
        {384, 384}, {470, 480}, {500, 600}, {590, 600}, {800, 960}, {48, 48}, {-5, 48},
        {0x7FFFFFFF, 960},  // no overflow near the top
    };
    for (const auto& [ppq, expected] : cases)
        EXPECT_EQ(NormalizeTimebase(ppq), expected) << ppq;
}

TEST_F(SeqNowTest, UnconnectedProjectKeepsItsNow) {
    // This stores the value in the project alone, so the server still reads 0 below. Five ticks
    // also tell a kept now from one reset to zero.
    seq->SetNowTicks(5 * kNowTick);
    EXPECT_EQ(seq->SetNowWholeTicks(960), S_FALSE);
    EXPECT_EQ(seq->GetNowTicks(), 5 * kNowTick);
    EXPECT_EQ(ServerNow(), 0);
    EXPECT_TRUE(groups.nowMoves.empty());
}

TEST_F(SeqNowTest, StoppedMoveReachesTheServerAndTheGroupsOnlyWhenItMoves) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    // A move to the present place succeeds, but the groups hear nothing because no time passed
    // between the two positions.
    EXPECT_EQ(seq->SetNowWholeTicks(0), S_OK);  // where it is already
    EXPECT_TRUE(groups.nowMoves.empty());
    EXPECT_EQ(seq->SetNowWholeTicks(960), S_OK);
    EXPECT_EQ(seq->GetNowTicks(), 960 * kNowTick);
    EXPECT_EQ(seq->GetNowWholeTicks(), 960);
    EXPECT_TRUE(seq->IsNowChanged());
    ASSERT_EQ(groups.nowMoves.size(), 1u);
    // The groups get the old and the new time in units of 100 nanoseconds: 960 ticks are 0.6
    // seconds, or 6000000. The next move has to start where this one ended.
    EXPECT_EQ(groups.nowMoves[0], std::make_pair(std::int64_t{0}, kBeatRef));
    EXPECT_EQ(seq->SetNowWholeTicks(1920), S_OK);
    ASSERT_EQ(groups.nowMoves.size(), 2u);
    EXPECT_EQ(groups.nowMoves[1], std::make_pair(kBeatRef, 2 * kBeatRef));
    // A stopped engine has no locate to clear. The playing case below expects exactly that call.
    EXPECT_TRUE(std::find(journal.begin(), journal.end(), "clear pending locate") == journal.end());
}

TEST_F(SeqNowTest, PlayingMoveToTheSamePlaceIsAppliedWithoutTheGroups) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    Play();
    journal.clear();
    // While playing, the engine may have run on from this place, so the move is applied even
    // though the stored now is equal. The groups are still left out because the two times are the
    // same.
    EXPECT_EQ(seq->SetNowWholeTicks(0), S_OK);
    EXPECT_EQ(journal, vexil_test::Journal{"clear pending locate"});
    EXPECT_TRUE(groups.nowMoves.empty());
}

TEST_F(SeqNowTest, RewindWalksTheReturnToTimeFromAndZero) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    struct RewindCase {
        const char* name;
        std::uint32_t flag1, flag2, flag3;
        std::int32_t second;  // where the second rewind goes
    };
    // The second rewind goes to the from point when the second flag is set, or when the first and
    // third are set together. In the other cases it goes to zero.
    const RewindCase cases[] = {
        {"second flag: on to from", 0, 1, 0, 480},
        {"first and third: on to from", 1, 0, 1, 480},
        {"first alone: on to zero", 1, 0, 0, 0},
        {"no flags: on to zero", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CSeqShuttleProps shuttle;
        shuttle.flag1 = c.flag1;
        shuttle.flag2 = c.flag2;
        shuttle.flag3 = c.flag3;
        shuttle.from = 480 * kNowTick;
        shuttle.thru = 3000 * kNowTick;
        seq->SetShuttleProps(shuttle);
        seq->SetAuxTime(960 * kNowTick);
        // Starting at 2000, beyond both stops, makes the first rewind land on 960. From there the
        // second goes to 480 or 0, and the third returns to 960.
        seq->SetNowWholeTicks(2000);
        seq->Rewind();
        EXPECT_EQ(seq->GetNowWholeTicks(), 960) << c.name;
        seq->Rewind();
        EXPECT_EQ(seq->GetNowWholeTicks(), c.second) << c.name;
        seq->Rewind();
        EXPECT_EQ(seq->GetNowWholeTicks(), 960) << c.name;
    }
}

TEST_F(SeqNowTest, RewindWhilePlayingBracketsTheMove) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    seq->SetAuxTime(960 * kNowTick);
    Play();
    doc->topology.closes.clear();
    seq->Rewind();
    EXPECT_EQ(seq->GetNowWholeTicks(), 960);
    // Rewind opens and closes an edit of its own. The now moved while playing, so that single
    // close carries a resync, and the depth is back at 0.
    ASSERT_EQ(doc->topology.closes.size(), 1u);
    EXPECT_EQ(doc->topology.closes[0].resync, 1);
    EXPECT_EQ(seq->GetEditDepth(), 0);
}

TEST_F(SeqNowTest, ShuttleKeepsThruAfterFromWhenLooping) {
    engine.current = seq;
    for (std::uint32_t flag1 : {1u, 0u}) {
        journal.clear();
        CSeqShuttleProps shuttle;
        shuttle.flag1 = flag1;
        shuttle.flag3 = 1;
        // Both ends are equal, so the range is empty. With the first flag set, thru is pushed one
        // tick on, from 960 to 961; without it, the empty range is stored as given.
        shuttle.from = shuttle.thru = 960 * kNowTick;
        seq->SetShuttleProps(shuttle);
        const std::int64_t thru = flag1 ? 961 : 960;
        EXPECT_EQ(seq->GetShuttleProps().thru, thru * kNowTick);
        // The engine must get the adjusted end in whole ticks, not the one passed in. Otherwise
        // project and engine would disagree about the loop.
        EXPECT_EQ(journal, vexil_test::Journal{"core loop " + std::to_string(flag1) + " 960 " +
                                               std::to_string(thru)});
        EXPECT_FALSE(seq->ReadLoopPoints().on) << "a one-tick range does not loop";
    }
}

// The play thread loops a range with repeat only when it spans more than one tick.
TEST_F(SeqNowTest, ThePlayThreadLoopsOnlyARepeatedRangeOfMoreThanOneTick) {
    struct LoopCase {
        BOOL flag1, flag3;
        std::int64_t from, thru;
        bool on;
    };
    // Looping needs the first and third flags and a span above one tick: 960 to 962 loops, 960 to
    // 961 does not.
    const LoopCase cases[] = {
        {1, 1, 960, 962, true},  {1, 1, 960, 961, false}, {1, 0, 960, 2000, false},
        {0, 1, 960, 2000, false}, {1, 1, 0, 1, false},    {1, 1, 0, 3840, true},
    };
    for (const LoopCase& c : cases) {
        CSeqShuttleProps shuttle;
        shuttle.flag1 = c.flag1;
        shuttle.flag3 = c.flag3;
        shuttle.from = c.from * kNowTick;
        shuttle.thru = c.thru * kNowTick;
        seq->SetShuttleProps(shuttle);
        const CSeq::LoopPoints points = seq->ReadLoopPoints();
        EXPECT_EQ(points.on, c.on) << c.from << ".." << c.thru << " " << c.flag1 << c.flag3;
        // The range flag follows the first flag alone, so it can be set while looping is off.
        EXPECT_EQ(points.range, c.flag1 != 0);
        EXPECT_EQ(points.thru, c.thru * kNowTick);
    }
}

TEST_F(SeqNowTest, OnlyTheOutermostEndClosesTheTopologyEditWithAResync) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    // The first five flags set up the engine and the arguments, and the fields after them are what
    // the outermost end should produce.
    struct BracketCase {
        const char* name;
        bool playing, nowMoved, coreHeld, audioClock, full;
        vexil_test::Journal engineCalls;
        std::uint32_t mode;
        BOOL resync;
        std::int64_t sample;
    };
    // The full flag picks mode 31 over 23. Resync and sample position appear just when the engine
    // plays, the now has moved and the core is not held already. On the audio clock the core is
    // then held and pumped, on another clock it is resynced. The sample is 26460 because the now
    // stands at 960 ticks.
    const BracketCase cases[] = {
        {"stopped", false, true, false, false, false, {}, 23, 0, 0},
        {"playing, now not moved", true, false, false, false, true, {}, 31, 0, 0},
        {"playing on the audio clock", true, true, false, true, true,
         {"audio clock", "core hold", "pump"}, 31, 1, kBeatSamples},
        {"playing on another clock", true, true, false, false, false,
         {"audio clock", "core resync"}, 23, 1, kBeatSamples},
        {"core already held", true, true, true, true, false, {}, 23, 0, 0},
    };
    for (const auto& c : cases) {
        engine.current = seq;
        engine.playing = 0;
        // The cases share one project, so each starts by placing the now and then clearing the
        // flags that this move or the case before it left behind.
        seq->SetNowWholeTicks(c.nowMoved ? 960 : 0);
        // Settle the moved flag: an outermost end while playing clears it.
        engine.playing = 1;
        seq->BeginEdit();
        seq->EndEdit(0);
        // The settling end ran while playing and left a resync pending, which would hide what the
        // case itself does.
        seq->ClearResyncPending();
        if (c.nowMoved)
            seq->SetNowWholeTicks(960);  // applied again while playing
        engine.playing = c.playing;
        engine.coreHold = c.coreHeld;
        engine.onAudioClock = c.audioClock;
        // Cleared after the settling edit, so that its closes and engine calls are not counted for
        // the case.
        doc->topology.closes.clear();
        journal.clear();

        // BeginEdit returns the new depth and EndEdit the depth that is left, so two nested edits
        // give 1, 2, 1, 0.
        EXPECT_EQ(seq->BeginEdit(), 1) << c.name;
        EXPECT_EQ(seq->BeginEdit(), 2) << c.name;
        EXPECT_EQ(seq->EndEdit(c.full), 1) << c.name;
        ASSERT_EQ(doc->topology.closes.size(), 1u) << c.name;
        // The inner end closes its own level of the topology but leaves the resync to the outer
        // one, because more changes may follow.
        EXPECT_EQ(doc->topology.closes[0].resync, 0) << c.name;
        EXPECT_EQ(doc->topology.editDepth, 1) << c.name;
        doc->topology.closes.clear();
        // The table does not list locate entries, so they are taken out before the exact
        // comparison.
        journal.erase(std::remove(journal.begin(), journal.end(), "clear pending locate"),
                      journal.end());
        EXPECT_EQ(seq->EndEdit(c.full), 0) << c.name;
        EXPECT_EQ(journal, c.engineCalls) << c.name;
        ASSERT_EQ(doc->topology.closes.size(), 1u) << c.name;
        EXPECT_EQ(doc->topology.closes[0].mode, c.mode) << c.name;
        EXPECT_EQ(doc->topology.closes[0].resync, c.resync) << c.name;
        EXPECT_EQ(doc->topology.closes[0].sample, c.sample) << c.name;
        EXPECT_EQ(doc->topology.editDepth, 0) << c.name;
        // A playing end leaves a resync pending even when the now did not move or the core was
        // already held.
        EXPECT_EQ(seq->IsResyncPending(), c.playing ? 1 : 0) << c.name;
        // The moved flag is cleared only by a playing outermost end that saw it.
        EXPECT_EQ(seq->IsNowChanged(), c.nowMoved && !c.playing ? 1 : 0) << c.name;
        seq->ClearResyncPending();
    }
}

// Registers itself as the global receiver of document hints for as long as it lives, and clears
// that pointer before its own list goes away.
class SeqNowDocuments final : public ISeqDocuments {
public:
    SeqNowDocuments() { SetSeqDocuments(this); }
    ~SeqNowDocuments() { SetSeqDocuments(nullptr); }
    void NotifyDocOfSeq(CSeq* target, std::int32_t hint) override {
        hints.push_back({target, hint});
    }
    std::vector<std::pair<CSeq*, std::int32_t>> hints;
};

TEST_F(SeqNowTest, EditGuardOverAProjectBracketsItNotifiesAndAcknowledgesDropouts) {
    SeqNowDocuments documents;
    vexil_test::GuardJournal guardJournal;
    // The transport keeps to the journal declared before it, so the journal is destroyed after it.
    vexil_test::FakeEngineTransport transport(&guardJournal);
    transport.current = seq;
    AddTracks({1, 2});
    {
        // The guard's constructor opens the edit and its destructor closes it, so the block's end
        // is the step under test.
        CSeqEditGuard edit(seq, CSeqEditGuard::kNotifyDocument | CSeqEditGuard::kFullRebuild);
        EXPECT_EQ(seq->GetEditDepth(), 1);
        EXPECT_EQ(doc->topology.editDepth, 1);
        // The count is raised while the guard is open. The 4 acknowledged below shows that the
        // guard takes the count when it closes, not when it opens.
        doc->dropoutCount = 4;
    }
    EXPECT_EQ(doc->acknowledgedDropouts, 4u);
    ASSERT_EQ(doc->topology.closes.size(), 1u);
    EXPECT_EQ(doc->topology.closes[0].mode, 31u);
    // Hint 30 has to come before 31. The list is read after the block, so this checks the order of
    // the two, not the moment of each.
    const std::vector<std::pair<CSeq*, std::int32_t>> expected = {{seq, 30}, {seq, 31}};
    EXPECT_EQ(documents.hints, expected);
    std::int32_t index = 0;
    // Positions count from 0: with tracks 1 and 2, position 1 answers 2, and position 2 is past
    // the end.
    EXPECT_EQ(seq->GetTrackIndexAt(1, &index), S_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(seq->GetTrackIndexAt(2, &index), E_INVALIDARG);
}

// The play thread reads the project's now and the time server's under the
// engine lock while the user-interface thread moves the now and brackets
// edits: both always agree.
class SeqNowStress : public SeqNowTest {};

TEST_F(SeqNowStress, PlayThreadReadsTheNowUnderTheEngineLock) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    Play();
    ITimeServer* server = seq->GetTimeServer();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> mismatches{0};
    std::thread player([&] {
        // The reader goes on until it has 100 reads, even if the mover is done first, so a thread
        // that starts late still checks something.
        while (!done.load() || reads.load() < 100) {
            // Both values are read under one hold of the lock. With two separate holds the now
            // could move in between and give a false mismatch.
            engine.LockEngine();
            std::int64_t serverNow = 0;
            server->GetMidiUTicks(&serverNow);
            const std::int64_t now = seq->GetNowTicks();
            engine.UnlockEngine();
            // The server keeps seconds: allow it a rounding of a tick's fraction.
            if ((serverNow + kNowTick / 2) / kNowTick != now / kNowTick)
                mismatches.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        seq->BeginEdit();
        // The now steps from 0 to 4704 in steps of 96 and starts over after 50 moves, and the end
        // below alternates between a plain and a full close.
        seq->SetNowWholeTicks((i % 50) * 96);
        seq->EndEdit(i & 1);
    }
    done = true;
    player.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(reads.load(), 100);
    EXPECT_EQ(seq->GetEditDepth(), 0);
}

}  // namespace

// It takes over the connected fakes and teardown of the now tests and adds a small project whose
// ticks can be read back after a timebase change.
class SeqTimebaseTest : public SeqNowTest {
protected:
    CXTime TbTicks(std::int64_t ticks) {
        // The time is bound to the project's server, so these values need a living project.
        return CXTime(seq->GetTimeServer(), ticks * kTbTick);
    }
    // A 384-per-quarter project: track 1 with strip offset 7 and one stream
    // holding notes at 384 and 385 (durations 5 and 3), a tempo change at
    // 768, a musical marker at 384, a frame-locked marker, loop and shuttle
    // points.
    void BuildProject() {
        // Set while the project is still empty, so that the ticks below are already in 384 units.
        // ChangeTimebase is the call that scales existing content.
        ASSERT_EQ(seq->SetTimebase(384), S_OK);
        AddTracks({1});
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
        track->GetStrip().timeOffset = 7;
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        // With the stream starting at 384, the events at 384 and 385 lie 0 and 1 ticks into it,
        // and those distances are what the change scales.
        stream->SetOffset(TbTicks(384));
        stream->SetLength(TbTicks(768), 0);
        CEvent note(CEvent::NOTE, TbTicks(384));
        note.SetDuration(5);
        ASSERT_TRUE(stream->InsertEvent(0, note));
        CEvent late(CEvent::NOTE, TbTicks(384 + 1));
        late.SetDuration(3);
        ASSERT_TRUE(stream->InsertEvent(1, late));
        CTempoEntry change;
        change.tempo = 6000;
        change.tick = 768;
        ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, change, nullptr));
        CMarker musical;
        // A musical marker stores the raw word of a tick time, a frame-locked one a plain number.
        // MarkerValue has to undo this by kind.
        musical.time = static_cast<std::int64_t>(TbTicks(384).GetRawValue());
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(musical));
        CMarker locked;
        locked.kind = CMarker::kSmpteLocked;
        locked.time = 50;
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(locked));
        seq->SetLoopStart(384 * kTbTick);
        CSeqShuttleProps shuttle;
        shuttle.from = 384 * kTbTick;
        shuttle.thru = 768 * kTbTick;
        seq->SetShuttleProps(shuttle);
    }
    std::int64_t EventTick(std::int32_t i) {
        // The event's absolute time comes back in fractions of a tick, and the division keeps the
        // whole ticks.
        std::int64_t abs = 0;
        stream->GetEvent(i, &abs);
        return abs / kTbTick;
    }
    std::int64_t Duration(std::int32_t i) {
        CXTime d;
        stream->GetEvent(i)->GetDurationTime(d, false);
        return d.GetTicks64() / kTbTick;
    }
    // Whole ticks of the musical marker; the raw word of the locked one.
    std::int64_t MarkerValue(std::int32_t kind) {
        CMarkerMap* markers = seq->GetMarkerMap();
        for (int i = 0; i < markers->GetCount(); ++i) {
            // The first marker of the wanted kind decides, which suffices because the project
            // holds one of each. A result of -1 means there is none.
            const CMarker* m = markers->GetMarker(i);
            if (m->kind != kind)
                continue;
            if (kind != CMarker::kMusical)
                return m->time;
            CXTime t;
            t.SetRawValue(static_cast<std::uint64_t>(m->time));
            return t.GetTicks64() / kTbTick;
        }
        return -1;
    }

    // Null until BuildProject runs, so the event helpers may not be used in a test that skips it.
    CStream* stream = nullptr;
};

TEST_F(SeqTimebaseTest, ScalesTickTimesAndKeepsLockedPoints) {
    BuildProject();
    // The factor is 960 / 384 = 2.5. It takes 384 to 960 and 768 to 1920, while the odd values 7,
    // 5, 3 and 1 leave halves that show how each kind is rounded.
    ASSERT_EQ(seq->ChangeTimebase(960, TRUE), S_OK);
    EXPECT_EQ(seq->GetTimebase(), 960);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    EXPECT_EQ(track->GetStrip().timeOffset, 17);  // 17.5 truncated
    EXPECT_EQ(stream->GetAbsOffset().GetTicks64() / kTbTick, 960);
    EXPECT_EQ(stream->GetLength().GetTicks64() / kTbTick, 1920);
    // Event times from the stream's offset truncate (1 -> 2.5 -> 2); note
    // durations round half away from zero (5 -> 12.5 -> 13, 3 -> 7.5 -> 8).
    EXPECT_EQ(EventTick(0), 960);
    EXPECT_EQ(EventTick(1), 960 + 2);
    EXPECT_EQ(Duration(0), 13);
    EXPECT_EQ(Duration(1), 8);
    const CTempoMap* tempo = seq->GetTempoMap();
    // The map has one entry from the start, so the change inserted at 768 is entry 1.
    ASSERT_EQ(tempo->GetEntryCount(), 2);
    EXPECT_EQ(tempo->GetEntry(1)->tick, 1920);
    EXPECT_EQ(MarkerValue(CMarker::kMusical), 960);
    EXPECT_EQ(MarkerValue(CMarker::kSmpteLocked), 50);
    // Loop start and shuttle points keep their tick numbers: 384 was one quarter before and is 0.4
    // of a quarter at 960.
    EXPECT_EQ(seq->GetLoopStart(), 384 * kTbTick);
    EXPECT_EQ(seq->GetShuttleProps().from, 384 * kTbTick);
    EXPECT_EQ(seq->GetShuttleProps().thru, 768 * kTbTick);
}

TEST_F(SeqTimebaseTest, NothingWhileThisProjectPlaysOrForTheSameTimebase) {
    BuildProject();
    // S_FALSE reports that nothing was done: here because the timebase is the same, below because
    // this project plays.
    EXPECT_EQ(seq->ChangeTimebase(384, TRUE), S_FALSE);
    Play();
    EXPECT_EQ(seq->ChangeTimebase(960, TRUE), S_FALSE);
    EXPECT_EQ(seq->GetTimebase(), 384);
    // A refusal has to leave the events, durations and tempo entries as they were, not just the
    // timebase number.
    EXPECT_EQ(EventTick(1), 384 + 1);
    EXPECT_EQ(Duration(0), 5);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tick, 768);
}

// Records the reports of a timebase change.
class TbProgress final : public IProgressReporter, public IProgressReport {
public:
    // The object is both the global reporter and the report it hands out. Its lifetime is the span
    // in which progress is recorded, so it has to be a local of the test.
    TbProgress() { SetProgressReporter(this); }
    ~TbProgress() { SetProgressReporter(nullptr); }
    IProgressReport* Begin(std::uint32_t) override { return nullptr; }
    IProgressReport* BeginTitled(const WCHAR* title) override {
        titles.emplace_back(title);
        return this;
    }
    bool Update(std::int64_t done, std::int64_t total) override {
        updates.push_back({done, total});
        return false;  // a cancel request is not honoured
    }
    void End() override { ++ends; }

    std::vector<std::u16string> titles;
    std::vector<std::pair<std::int64_t, std::int64_t>> updates;
    int ends = 0;
};

TEST_F(SeqTimebaseTest, ReportsProgressOverTheStreamsUnlessSilentAndTellsTheBridge) {
    BuildProject();
    ASSERT_EQ(bridges.made.size(), 1u);
    TbProgress progress;
    ASSERT_EQ(seq->ChangeTimebase(960, TRUE), S_OK);
    // TRUE keeps the change silent, so no title is recorded. The bridge is told all the same.
    EXPECT_TRUE(progress.titles.empty());
    EXPECT_EQ(bridges.made[0]->timebaseChanges, 1);

    // The second change starts from the project already scaled to 960, so it halves the values and
    // does not go back to the 384 ones.
    ASSERT_EQ(seq->ChangeTimebase(480, FALSE), S_OK);
    ASSERT_EQ(progress.titles.size(), 1u);
    EXPECT_NE(progress.titles[0].find(u"480"), std::u16string::npos);
    // One stream gives one update, 1 of 1. The report has to be ended exactly once even though
    // Update returned false.
    EXPECT_EQ(progress.updates, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}}));
    EXPECT_EQ(progress.ends, 1);
    EXPECT_EQ(bridges.made[0]->timebaseChanges, 2);
    EXPECT_EQ(EventTick(1), 480 + 1);  // 2 * 480 / 960
}

TEST_F(SeqTimebaseTest, EndIsTheLatestStreamEndOrTheVideo) {
    CXTime end;
    ASSERT_EQ(seq->GetEndTime(0, &end), S_OK);
    EXPECT_TRUE(end.IsTickForm());
    EXPECT_EQ(end.GetTicks64(), 0);  // no tracks, no video

    AddTracks({1, 2});
    // The latest end belongs to the first track, so taking the end of the last track visited would
    // give 960 and fail.
    const std::pair<std::int32_t, std::int64_t> placements[] = {{1, 1920}, {2, 960}};
    for (const auto& [id, endTicks] : placements) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(id, &track), S_OK);
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(s, nullptr);
        s->SetOffset(TbTicks(480));
        // Both streams start at 480, so their lengths are 1440 and 480. The project's end needs
        // offset and length together.
        s->SetLength(TbTicks(endTicks - 480), 0);
    }
    EXPECT_EQ(seq->GetEndTicks(0), 1920);

    // Three seconds of video at 100 quarters a minute: 5 quarters.
    doc->videoLength = 30000000;
    ASSERT_EQ(seq->GetEndTime(0, &end), S_OK);
    EXPECT_TRUE(end.IsTickForm());
    // A quarter lasts 0.6 seconds, so 3 seconds are 5 quarters of 960 ticks, or 4800. That is
    // later than the streams' 1920 and wins.
    EXPECT_EQ(seq->GetEndTicks(0), 4800);
}
