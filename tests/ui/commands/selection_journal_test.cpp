// The selection's side of a command's change journal: the journal and the working selection a
// command gets, the exchange of event sets with the journal's copy of the selection when
// streams change sides, and the exchange of time ranges between tick and seconds forms.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/move_selected_later_command.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/command.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

using vexil_test::kTick;
using vexil_test::MoveSelectedLaterCommand;

using vexil_test::Ranges;
using vexil_test::RangesOf;

std::set<std::int32_t> JournalTestIds(const CTrkEvtSelection& s) {
    std::set<std::int32_t> ids;
    for (int i = 0; i < s.GetTrackIds().GetCount(); ++i)
        ids.insert(s.GetTrackIds().GetAt(i));
    return ids;
}

// The ticks of a stream's events, in index order.
std::vector<std::int32_t> JournalTestTicks(CStream* stream) {
    std::vector<std::int32_t> ticks;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
        ticks.push_back(stream->GetEvent(i)->GetTick());
    return ticks;
}

class SelectionJournalTest : public vexil_test::SelectionFixture {
protected:
    // Selects indices of a stream one by one.
    void SelectIndices(CTrkEvtSelection& s, CStream* stream, std::initializer_list<int> indices) {
        for (const int i : indices)
            ASSERT_TRUE(s.SelectEvent(stream, i)) << i;
    }
    CTrkEvtSelection* Working(CSelection* working) { return static_cast<CTrkEvtSelection*>(working); }
};

TEST_F(SelectionJournalTest, AJournalDuplicatesTheLiveTracksAndTheStreamsWithSelectedEvents) {
    AddTracks({9});
    CStream* twoRuns = CountedStream(Track(9), 6);
    CStream* unselected = CountedStream(Track(9), 3);
    SelectIndices(*selection, twoRuns, {0, 1, 3, 4});
    ASSERT_NE(selection->GetOrCreateEventSet(unselected), nullptr);
    selection->SelectTrackId(3, TRUE);
    selection->SelectTrackId(9, TRUE);
    const auto range = Range(*selection);
    CTrack::DestroyTrack(Track(3));

    CDuperSwapper* made = nullptr;
    CSelection* working = nullptr;
    ASSERT_TRUE(selection->CreateJournal(&made, &working));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(JournalTestIds(*selection), (std::set<std::int32_t>{9})) << "the deleted track left";
    EXPECT_EQ(JournalTestIds(*Working(working)), (std::set<std::int32_t>{3, 9}));
    EXPECT_EQ(working->GetSeq(), made->GetPrivateSeq());
    EXPECT_EQ(working->GetDocument(), &document);
    EXPECT_EQ(made->GetTrackEntryCount(), 1);

    CStream* duplicate = made->GetStreamDuplicate(twoRuns);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(made->GetStreamDuplicate(unselected), nullptr) << "no selected events";
    ASSERT_EQ(Working(working)->GetStreamCount(), 1);
    EXPECT_EQ(Working(working)->GetStreamAt(0), duplicate);
    EXPECT_EQ(RangesOf(Working(working)->GetEventSet(duplicate)), (Ranges{{0, 2}, {3, 5}}));
    EXPECT_EQ(Range(*Working(working)), range);
    // The document's selection keeps its own sets on the project's streams.
    EXPECT_EQ(RangesOf(selection->GetEventSet(twoRuns)), (Ranges{{0, 2}, {3, 5}}));
    EXPECT_TRUE(selection->FindEventSet(unselected) != nullptr);
    EXPECT_EQ(Range(*selection), range);

    delete working;
    CDuperSwapper::Destroy(made);

    // Without a project no journal can be made, and the outputs stay as they were.
    CTrkEvtSelection detached(nullptr, &document);
    static int mark;
    auto* const journalMark = reinterpret_cast<CDuperSwapper*>(&mark);
    auto* const workingMark = static_cast<CSelection*>(&detached);
    made = journalMark;
    working = workingMark;
    EXPECT_FALSE(detached.CreateJournal(&made, &working));
    EXPECT_EQ(made, journalMark);
    EXPECT_EQ(working, workingMark);
}

TEST_F(SelectionJournalTest, UndoAndRedoKeepTheDocumentsSelectionInStepWithTheStreams) {
    CStream* stream = NoteStream(Track(2), {{0, 100}, {480, 100}, {960, 100}, {1440, 100}});
    SelectIndices(*selection, stream, {2, 3});
    const auto before = Range(*selection);
    ASSERT_EQ(before, std::make_pair(960 * kTick, 1540 * kTick));

    MoveSelectedLaterCommand command;
    ASSERT_TRUE(command.Do(selection.get()));
    ASSERT_EQ(command.edited, 1);
    EXPECT_EQ(JournalTestTicks(stream), (std::vector<std::int32_t>{0, 0, 480, 1920, 2400}));
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{3, 5}})) << "the moved notes";
    const auto after = Range(*selection);
    EXPECT_EQ(after, std::make_pair(1920 * kTick, 2500 * kTick));

    // Undo and redo swap the streams back and forth; the selected events follow and the range
    // comes back with the pending recomputation.
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(JournalTestTicks(stream), (std::vector<std::int32_t>{0, 480, 960, 1440}));
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{2, 4}}));
    EXPECT_TRUE(selection->IsRecomputePending());
    selection->FlushDeferredRecompute();
    EXPECT_EQ(Range(*selection), before);

    ASSERT_TRUE(command.Redo());
    EXPECT_EQ(JournalTestTicks(stream), (std::vector<std::int32_t>{0, 0, 480, 1920, 2400}));
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{3, 5}}));
    selection->FlushDeferredRecompute();
    EXPECT_EQ(Range(*selection), after);
}

// Two selections over the five-track project and a second stream standing for a duplicate.
TEST_F(SelectionJournalTest, ExchangedStreamsTakeTheirEventSetsAcrossInEitherPairing) {
    CStream* a = CountedStream(Track(1), 6);
    CStream* b = CountedStream(Track(2), 6);
    CTrkEvtSelection other(seq, &document);
    struct Case {
        const char* name;
        Ranges thisA, thisB, otherA, otherB;          // before: empty means no set
        Ranges thisAAfter, thisBAfter, otherAAfter, otherBAfter;
    };
    // (A set that is absent afterwards reads as no ranges.)
    const Case cases[] = {
        {"both sets: the indices change sides", {{0, 2}}, {}, {}, {{3, 5}}, {{3, 5}}, {}, {}, {{0, 2}}},
        {"only this side's set: it moves to b", {{1, 3}}, {}, {}, {}, {}, {}, {}, {{1, 3}}},
        {"only the other's set: it moves to a", {}, {}, {}, {{2, 4}}, {{2, 4}}, {}, {}, {}},
        {"reversed pairing: b here, a there", {}, {{4, 6}}, {}, {}, {}, {}, {{4, 6}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selection->SelectNone();
        other.SelectNone();
        auto give = [](CTrkEvtSelection& s, CStream* stream, const Ranges& ranges) {
            if (ranges.empty())
                return;
            CEvtSel* set = s.GetOrCreateEventSet(stream);
            ASSERT_NE(set, nullptr);
            ASSERT_TRUE(vexil_test::SetRanges(set->Ranges(), ranges));
        };
        give(*selection, a, c.thisA);
        give(*selection, b, c.thisB);
        give(other, a, c.otherA);
        give(other, b, c.otherB);

        selection->ExchangeStreamEntries(&other, a, b, FALSE);
        EXPECT_EQ(RangesOf(selection->GetEventSet(a)), c.thisAAfter);
        EXPECT_EQ(RangesOf(selection->GetEventSet(b)), c.thisBAfter);
        EXPECT_EQ(RangesOf(other.GetEventSet(a)), c.otherAAfter);
        EXPECT_EQ(RangesOf(other.GetEventSet(b)), c.otherBAfter);
        EXPECT_FALSE(selection->IsRecomputePending());
        EXPECT_FALSE(other.IsRecomputePending());
        // A moved set follows its new stream: an insertion at the front shifts it.
        if (CEvtSel* moved = other.FindEventSet(b); moved && !c.otherB.size()) {
            EXPECT_EQ(moved->GetStream(), b);
            ASSERT_TRUE(b->InsertEventAt(0, vexil_test::NoteAt(0)));
            Ranges shifted = c.otherBAfter;
            for (auto& [start, end] : shifted)
                ++start, ++end;
            EXPECT_EQ(RangesOf(other.GetEventSet(b)), shifted);
            b->DeleteEvents(0, 1);
        }
    }
    // Streams neither selection knows change nothing.
    selection->SelectNone();
    other.SelectNone();
    selection->ExchangeStreamEntries(&other, a, b, TRUE);
    EXPECT_EQ(selection->GetStreamCount() + other.GetStreamCount(), 0);
    EXPECT_FALSE(selection->IsRecomputePending() || other.IsRecomputePending());
}

TEST_F(SelectionJournalTest, AStreamMovingBetweenProjectsTakesItsSetAndMarksRecomputation) {
    // Notes at 0, 10, ... 50 in a stream of the window 0..3840.
    CStream* stream = CountedStream(Track(1), 6);
    CStream* elsewhere = NoteStream(Track(2), {{2000, 10}, {3000, 10}});
    CTrkEvtSelection other(seq, &document);

    // Without recompute the set moves with its indices and no flag changes.
    SelectIndices(*selection, stream, {1, 2, 4});
    selection->ExchangeStreamEntries(&other, stream, nullptr, FALSE);
    EXPECT_EQ(selection->FindEventSet(stream), nullptr);
    EXPECT_EQ(RangesOf(other.GetEventSet(stream)), (Ranges{{1, 3}, {4, 5}}));
    EXPECT_FALSE(selection->IsRecomputePending() || other.IsRecomputePending());
    // Called on the selection without the set, the set comes back.
    selection->ExchangeStreamEntries(&other, stream, nullptr, FALSE);
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{1, 3}, {4, 5}}));
    EXPECT_EQ(other.FindEventSet(stream), nullptr);

    // With recompute: the stream overlaps this selection's range, so this one recomputes; the
    // other selection's range (a note at 3000) widens to the moved events and it recomputes too.
    SelectIndices(other, elsewhere, {1});
    const auto otherBefore = Range(other);
    selection->ExchangeStreamEntries(&other, stream, nullptr, TRUE);
    EXPECT_TRUE(selection->IsRecomputePending());
    EXPECT_TRUE(other.IsRecomputePending());
    EXPECT_NE(Range(other), otherBefore);
    EXPECT_EQ(Range(other).first, 10 * kTick);

    // A selection whose range the moving stream does not overlap is not marked; the one it
    // moves into (a note at 3000) widens to the moved event at 0 and is.
    CTrkEvtSelection far(seq, &document);
    SelectIndices(far, stream, {0});
    far.SetFromThru(Ticks(5000), Ticks(6000));
    CTrkEvtSelection quiet(seq, &document);
    SelectIndices(quiet, elsewhere, {1});
    far.ExchangeStreamEntries(&quiet, stream, nullptr, TRUE);
    EXPECT_FALSE(far.IsRecomputePending());
    EXPECT_TRUE(quiet.IsRecomputePending());
    EXPECT_EQ(RangesOf(quiet.GetEventSet(stream)), (Ranges{{0, 1}}));
}

TEST_F(SelectionJournalTest, WithAPairRecomputationIsMarkedWhereTheExchangedEventsWidenTheRange) {
    CStream* a = NoteStream(Track(1), {{0, 10}, {960, 10}, {1920, 10}});
    CStream* b = NoteStream(Track(2), {{0, 10}, {960, 10}, {1920, 10}});
    CTrkEvtSelection other(seq, &document);
    SelectIndices(*selection, a, {1});  // 960..970
    SelectIndices(other, b, {2});       // 1920..1930
    selection->ExchangeStreamEntries(&other, a, b, TRUE);
    // This selection now has index 2 of a, beyond its range; the other one index 1 of b.
    EXPECT_EQ(RangesOf(selection->GetEventSet(a)), (Ranges{{2, 3}}));
    EXPECT_TRUE(selection->IsRecomputePending());
    EXPECT_TRUE(other.IsRecomputePending());
    selection->FlushDeferredRecompute();
    other.FlushDeferredRecompute();
    EXPECT_EQ(Range(*selection), std::make_pair(1920 * kTick, 1930 * kTick));
    EXPECT_EQ(Range(other), std::make_pair(960 * kTick, 970 * kTick));

    // Events inside both ranges widen nothing and mark nothing.
    SelectIndices(*selection, a, {0});
    SelectIndices(other, b, {0});
    selection->SetFromThru(Ticks(0), Ticks(3000));
    other.SetFromThru(Ticks(0), Ticks(3000));
    selection->ExchangeStreamEntries(&other, a, b, TRUE);
    EXPECT_FALSE(selection->IsRecomputePending());
    EXPECT_FALSE(other.IsRecomputePending());
}

TEST_F(SelectionJournalTest, SwappedTimeRangesEndInTheFormOfTheOtherSelectionsFields) {
    ITimeConvert* time = seq->GetTimeServer();
    auto seconds = [&](double value) {
        CXTime t(time, std::int32_t{0});
        t.SetRawValue(std::bit_cast<std::uint64_t>(value));
        return t;
    };
    CTrkEvtSelection inSeconds(seq, &document);
    inSeconds.SetTimeRangeParts(seconds(1.0), seconds(0.25), seconds(2.0), seconds(0.5));
    selection->SetTimeRangeParts(Ticks(960), Ticks(10), Ticks(1920), Ticks(20));
    std::vector<double> tickSeconds;
    for (const CXTime& t : {Ticks(960), Ticks(10), Ticks(1920), Ticks(20)})
        tickSeconds.push_back(t.GetSeconds());

    // Other in seconds: both end in seconds, each with the other's former values.
    selection->SwapTimeRange(&inSeconds);
    CXTime mine[4];
    CXTime theirs[4];
    selection->GetTimeRangeParts(&mine[0], &mine[1], &mine[2], &mine[3]);
    inSeconds.GetTimeRangeParts(&theirs[0], &theirs[1], &theirs[2], &theirs[3]);
    const double secondsBefore[] = {1.0, 0.25, 2.0, 0.5};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(mine[i].IsTickForm());
        EXPECT_FALSE(theirs[i].IsTickForm());
        EXPECT_DOUBLE_EQ(mine[i].GetSeconds(), secondsBefore[i]);
        EXPECT_DOUBLE_EQ(theirs[i].GetSeconds(), tickSeconds[i]);
    }

    // Other in ticks: both end in ticks; the seconds become ticks of the same time.
    CTrkEvtSelection inTicks(seq, &document);
    inTicks.SetTimeRangeParts(Ticks(100), Ticks(1), Ticks(200), Ticks(2));
    std::vector<std::int64_t> secondsAsTicks;
    for (const CXTime& t : mine)
        secondsAsTicks.push_back(t.GetTicks64());
    selection->SwapTimeRange(&inTicks);
    selection->GetTimeRangeParts(&mine[0], &mine[1], &mine[2], &mine[3]);
    inTicks.GetTimeRangeParts(&theirs[0], &theirs[1], &theirs[2], &theirs[3]);
    const std::int64_t ticksBefore[] = {100, 1, 200, 2};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(mine[i].IsTickForm());
        EXPECT_TRUE(theirs[i].IsTickForm());
        EXPECT_EQ(mine[i].GetTicks64(), ticksBefore[i] * kTick);
        EXPECT_EQ(theirs[i].GetTicks64(), secondsAsTicks[i]);
    }
    EXPECT_EQ(mine[0].GetConverter(), time) << "converters stay";
}

}  // namespace
