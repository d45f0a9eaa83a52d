// The event list's time order: searches on runs of equal keys, the two sorts
// with their exchange notifications, and time shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_time_server.h"

namespace vexil_test {
namespace {

using Sink = FakeEventsAdviseSink;

// The label goes into the owner word, so a test can still tell which record is which after a sort
// or a shift has changed its index or time.
CEvent SecondsAt(double seconds, std::uint16_t label = 0) {
    CEvent e(CEvent::NOTE);
    CXTime t;
    std::uint64_t raw;
    // A time in seconds is held as the bit pattern of the double. Copying the bytes keeps that
    // pattern, whereas converting 0.6 to an integer would store 0.
    std::memcpy(&raw, &seconds, sizeof raw);
    t.SetRawValue(raw);
    e.SetTime(t);
    e.SetOwnerWord(label);
    return e;
}

// Each note is labelled with its index in the input. StableOrder numbers its keys the same way, so
// the labels of a sorted list can be compared with its result directly.
std::vector<CEvent> NotesAtTicks(const std::vector<std::int32_t>& ticks) {
    std::vector<CEvent> events;
    for (std::size_t i = 0; i < ticks.size(); ++i)
        events.push_back(NoteAt(ticks[i], static_cast<std::uint16_t>(i)));
    return events;
}

// The labels of (key, label) pairs after a stable sort by key.
std::vector<std::int32_t> StableOrder(const std::vector<std::int64_t>& keys) {
    std::vector<std::pair<std::int64_t, std::int32_t>> pairs;
    for (std::size_t i = 0; i < keys.size(); ++i)
        pairs.emplace_back(keys[i], static_cast<std::int32_t>(i));
    // The comparison looks at the key alone, so the order within a run of equal keys comes from
    // the stability of the library sort. Keys {100, 50, 100, 50} give the labels {1, 3, 0, 2}.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::int32_t> labels;
    for (const auto& p : pairs)
        labels.push_back(p.second);
    return labels;
}

TEST(StreamImpSearch, RunsOfEqualKeys) {
    struct Case {
        std::int64_t key;
        std::int32_t atOrAfter;
        std::int32_t after;
    };
    // On an empty list each search answers 0, which is both the count and the index at which a
    // first event would go.
    OwnedList list;
    EXPECT_EQ(list.data->FindFirstAtOrAfter(CXTime(), 0), 0);
    EXPECT_EQ(list.data->FindFirstAfter(CXTime(), 0), 0);
    EXPECT_EQ(list.data->FindFirstAtOrAfterTick(CXTime(), 0), 0);

    list.Fill(NotesAtTicks({10, 20, 20, 20, 30, 40, 40}));
    // The two answers bracket the run of events at the key: for tick 20 they are 1 and 4, and the
    // notes at indexes 1 to 3 lie between them. Equal answers mean that no event has the key. One
    // unit past tick 20 already gives 4 and 4, so keys are compared more finely than whole ticks.
    // Past the last event both answers are the count, 7.
    const Case cases[] = {
        {5 * kTick, 0, 0},      {10 * kTick, 0, 1}, {15 * kTick, 1, 1}, {20 * kTick, 1, 4},
        {20 * kTick + 1, 4, 4}, {25 * kTick, 4, 4}, {30 * kTick, 4, 5}, {40 * kTick, 5, 7},
        {45 * kTick, 7, 7},     {-kTick, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.data->FindFirstAtOrAfter(CXTime(), c.key), c.atOrAfter) << c.key;
        EXPECT_EQ(list.data->FindFirstAfter(CXTime(), c.key), c.after) << c.key;
    }

    // Here the run touches both ends of the list, so the searches have to reach index 0 and the
    // count, 3, without meeting a different key on the way.
    OwnedList same;
    same.Fill(NotesAtTicks({20, 20, 20}));
    EXPECT_EQ(same.data->FindFirstAtOrAfter(CXTime(), 20 * kTick), 0);
    EXPECT_EQ(same.data->FindFirstAfter(CXTime(), 20 * kTick), 3);
    EXPECT_EQ(same.data->FindFirstAfter(CXTime(), 20 * kTick - 1), 0);
}

TEST(StreamImpSearch, WholeTicksRoundHalvesUp) {
    OwnedList list;
    // In whole ticks these events are at 10, 11, 11 and 12, because the second lies exactly half a
    // tick above 10. A search for tick 11 must therefore stop at index 1, before the event that
    // lies exactly on tick 11.
    list.Fill({EventAt(CEvent::NOTE, 10 * kTick + 0x7FFF),
               EventAt(CEvent::NOTE, 10 * kTick + 0x8000), EventAt(CEvent::NOTE, 11 * kTick),
               EventAt(CEvent::NOTE, 12 * kTick)});
    EXPECT_EQ(CStreamImp::WholeTick(10 * kTick + 0x8000), 11);
    // Halves go towards the later time below zero too: minus one and a half ticks becomes -1, not
    // -2.
    EXPECT_EQ(CStreamImp::WholeTick(-kTick - 0x8000), -1);
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {9, 0}, {10, 0}, {11, 1}, {12, 3}, {13, 4}};
    for (auto [tick, index] : cases)
        EXPECT_EQ(list.data->FindFirstAtOrAfterTick(CXTime(), tick), index) << tick;
}

TEST(StreamImpSearch, SecondsConvertThroughTheOrigin) {
    FakeTimeServer server;  // 100 BPM: a quarter note is 0.6 s
    const CXTime origin(&server, std::int32_t{0});
    OwnedList list;
    // The list is in order only when read through the origin: 0.6 s is one quarter note, or 960
    // ticks, which falls between 480 and 1440. The searches rely on that order, so they must be
    // given the same origin.
    list.Fill({NoteAt(480), SecondsAt(0.6), NoteAt(1440)});
    EXPECT_EQ(CStreamImp::KeyOf(*list.data->GetEventPtr(1), origin), 960 * kTick);
    EXPECT_EQ(list.data->FindFirstAtOrAfter(origin, 960 * kTick), 1);
    EXPECT_EQ(list.data->FindFirstAfter(origin, 960 * kTick), 2);
    // Without a converter a seconds time cannot be placed: it counts as 0.
    EXPECT_EQ(CStreamImp::KeyOf(*list.data->GetEventPtr(1), CXTime()), 0);
}

TEST(StreamImpShellSort, SortsAndReportsEveryExchange) {
    std::mt19937 rng(3);
    // 300 notes share 51 possible ticks, so equal keys are certain. This sort is not held to keep
    // their order, which is why the test compares the labels with the replayed exchanges and not
    // with StableOrder.
    std::uniform_int_distribution<std::int32_t> tick(0, 50);
    std::vector<std::int32_t> ticks(300);
    for (auto& t : ticks)
        t = tick(rng);
    OwnedList list;
    list.Fill(NotesAtTicks(ticks));

    EXPECT_EQ(list.data->ShellSort(CXTime()), 1);
    const auto keys = list.Keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // An observer that applies the exchanges it was told of knows where
    // every record went.
    EXPECT_EQ(list.sink.ReplaySwaps(300), list.Labels());
    EXPECT_EQ(list.owner.changedMarks, 1);
    EXPECT_EQ(list.sink.CountOf(Sink::kInserted) + list.sink.CountOf(Sink::kRemoved) +
                  list.sink.CountOf(Sink::kReset),
              0u);
}

TEST(StreamImpShellSort, NothingToMove) {
    OwnedList single;
    single.Fill(NotesAtTicks({5}));
    // A single event returns before the owner is marked as changed. The ordered list below also
    // returns 0, yet its owner is marked once, so the return value tells whether records moved and
    // the mark does not.
    EXPECT_EQ(single.data->ShellSort(CXTime()), 0);
    EXPECT_EQ(single.owner.changedMarks, 0);

    OwnedList ordered;
    ordered.Fill(NotesAtTicks({1, 2, 2, 3}));
    EXPECT_EQ(ordered.data->ShellSort(CXTime()), 0);
    EXPECT_EQ(ordered.owner.changedMarks, 1);
    EXPECT_TRUE(ordered.sink.calls.empty());
}

TEST(StreamImpStableSort, EqualTimesKeepTheirOrder) {
    FakeTimeServer server;
    const CXTime origin(&server, std::int32_t{7});
    // Shapes at few distinct times, so that long runs of equal keys must
    // keep their insertion order through merges and rotations.
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int32_t> tick(0, 6);
    std::vector<CEvent> shapes;
    std::vector<std::int64_t> keys;
    for (int i = 0; i < 200; ++i) {
        // The keys are taken before the sort and through the same origin, so StableOrder works
        // from the values the sort itself compares.
        shapes.push_back(ShapeAt(tick(rng) * 10, static_cast<std::uint16_t>(i)));
        keys.push_back(CStreamImp::KeyOf(shapes.back(), origin));
    }
    OwnedList list;
    list.Fill(shapes);

    EXPECT_EQ(list.data->StableSort(origin), 1);
    EXPECT_EQ(list.Labels(), StableOrder(keys));
    // The label belongs to the event and the tag to its shape. Comparing them at each index shows
    // that no shape was parted from its event by a move.
    for (std::int32_t i = 0; i < 200; ++i)
        EXPECT_EQ(list.data->GetEventPtr(i)->GetShape()->GetTag(), list.Labels()[i]);
    // The sort leaves its origin behind as the list's time base, both the converter and the raw
    // value.
    EXPECT_EQ(list.data->GetTimeBase().GetConverter(), &server);
    EXPECT_EQ(list.data->GetTimeBase().GetRawValue(), origin.GetRawValue());
    // Rotations move records silently, so observers are told to drop the
    // indexes they hold.
    ASSERT_FALSE(list.sink.calls.empty());
    EXPECT_EQ(list.sink.calls.back(), (Sink::Call{Sink::kReset, list.owner.Self(), 0, 0}));
    EXPECT_EQ(list.owner.changedMarks, 1);
}

TEST(StreamImpStableSort, TwoShapesAtOneTime) {
    OwnedList list;
    list.Fill({ShapeAt(100, 1), ShapeAt(50, 2), ShapeAt(100, 3), ShapeAt(50, 4)});
    EXPECT_EQ(list.data->StableSort(CXTime()), 1);
    EXPECT_EQ(list.Labels(), (std::vector<std::int32_t>{2, 4, 1, 3}));
    // A second sort finds the list in order and returns 0, but it still marks the owner, which
    // brings the marks to 2.
    EXPECT_EQ(list.data->StableSort(CXTime()), 0);
    EXPECT_EQ(list.owner.changedMarks, 2);
}

// Below twelve events the stable sort is an insertion sort: only neighbours
// are exchanged, each is reported, and no reset is needed.
TEST(StreamImpStableSort, ElevenEventsByInsertion) {
    OwnedList list;
    list.Fill(NotesAtTicks({9, 3, 7, 3, 1, 9, 0, 5, 3, 8, 2}));
    EXPECT_EQ(list.data->StableSort(CXTime()), 1);
    EXPECT_EQ(list.Labels(), StableOrder({9, 3, 7, 3, 1, 9, 0, 5, 3, 8, 2}));
    ASSERT_FALSE(list.sink.calls.empty());
    for (const Sink::Call& c : list.sink.calls) {
        ASSERT_EQ(c.op, Sink::kSwapped);
        // An exchange over a gap could carry a record past another with an equal key and break
        // stability; an exchange of neighbours cannot.
        EXPECT_EQ(c.b, c.a + 1);
    }
    EXPECT_EQ(list.sink.ReplaySwaps(11), list.Labels());
}

TEST(StreamImpStableSort, LargeListMatchesTheLibrarySort) {
    std::mt19937 rng(9);
    // Twelve is the smallest size that leaves the insertion sort. Ticks run from 0 to a quarter of
    // the size, so each size has many equal keys whose order must hold.
    for (std::int32_t n : {12, 13, 100, 5000}) {
        std::uniform_int_distribution<std::int32_t> tick(0, n / 4);
        std::vector<std::int32_t> ticks(static_cast<std::size_t>(n));
        for (auto& t : ticks)
            t = tick(rng);
        OwnedList list;
        list.Fill(NotesAtTicks(ticks));
        list.data->StableSort(CXTime());
        // These keys are plain ticks, not multiplied by kTick. Scaling by a positive constant does
        // not change the order, so the labels still match.
        std::vector<std::int64_t> keys(ticks.begin(), ticks.end());
        EXPECT_EQ(list.Labels(), StableOrder(keys)) << n;
    }
}

// Filling the list leaves the owner's mark count at 0 and the sink without calls, so what a test
// finds there comes from its shifts alone.
class StreamImpShift : public ::testing::Test {
protected:
    void SetUp() override { list.Fill(NotesAtTicks({0, 10, 20, 30})); }
    std::vector<std::int64_t> Ticks() {
        std::vector<std::int64_t> ticks;
        for (std::int64_t k : list.Keys())
            ticks.push_back(k / kTick);
        return ticks;
    }
    OwnedList list;
};

TEST_F(StreamImpShift, ZeroDeltaDoesNothing) {
    list.data->ShiftEventsFrom(CXTime(), 10 * kTick, 0);
    list.data->ShiftAllEvents(CXTime(), 0);
    EXPECT_EQ(Ticks(), (std::vector<std::int64_t>{0, 10, 20, 30}));
    EXPECT_EQ(list.owner.changedMarks, 0);
}

TEST_F(StreamImpShift, ForwardFromAKeyNeverSorts) {
    // No event lies at tick 15, so the shift starts with the next one, at 20. Moving the tail
    // later cannot take it past an earlier event, so no exchange is reported.
    list.data->ShiftEventsFrom(CXTime(), 15 * kTick, 100 * kTick);
    EXPECT_EQ(Ticks(), (std::vector<std::int64_t>{0, 10, 120, 130}));
    EXPECT_TRUE(list.sink.calls.empty());
    EXPECT_EQ(list.owner.changedMarks, 1);
}

TEST_F(StreamImpShift, BackPastEarlierEventsSorts) {
    // The shift alone gives 0, 10, 5, 15, so the events labelled 1 and 2 must change places. Shift
    // and sort together mark the owner only once.
    list.data->ShiftEventsFrom(CXTime(), 20 * kTick, -15 * kTick);
    EXPECT_EQ(Ticks(), (std::vector<std::int64_t>{0, 5, 10, 15}));
    EXPECT_EQ(list.Labels(), (std::vector<std::int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(list.sink.ReplaySwaps(4), list.Labels());
    EXPECT_EQ(list.owner.changedMarks, 1);
}

TEST_F(StreamImpShift, BackFromTheFirstEventKeepsTheOrder) {
    // Key 0 takes in the whole list, so even a negative delta keeps the relative order and nothing
    // is exchanged. Times may go below zero.
    list.data->ShiftEventsFrom(CXTime(), 0, -5 * kTick);
    EXPECT_EQ(Ticks(), (std::vector<std::int64_t>{-5, 5, 15, 25}));
    EXPECT_TRUE(list.sink.calls.empty());
    list.data->ShiftAllEvents(CXTime(), -100 * kTick);
    EXPECT_EQ(Ticks(), (std::vector<std::int64_t>{-105, -95, -85, -75}));
    EXPECT_EQ(list.owner.changedMarks, 2);
}

TEST(StreamImpShiftTimes, SecondsMoveByTheDeltaFromTheOrigin) {
    // 100 BPM for the first quarter note, 200 BPM from then on: a quarter
    // note measured from the origin lasts 0.6 s, one measured at 2 s 0.3 s.
    FakeTimeServer server;
    CTempoEntry faster;
    faster.tempo = 20000;
    faster.tick = 960;
    ASSERT_TRUE(server.tempo().InsertEntry(nullptr, faster, nullptr));
    OwnedList list;
    list.Fill({SecondsAt(2.0), ShapeAt(960, 1)});
    const CXTime origin(&server, std::int32_t{0});
    // The delta of 960 ticks counts as 0.6 s because it is measured from the origin, which gives
    // 2.6 s. Measured at the event's own time it would give 2.3 s. The event stays in the seconds
    // form.
    list.data->ShiftAllEvents(origin, 960 * kTick);
    const CXTime moved = list.data->GetEventPtr(0)->GetTime(&server);
    EXPECT_FALSE(moved.IsTickForm());
    EXPECT_DOUBLE_EQ(moved.GetSeconds(), 2.6);
    // A shape moves with its event.
    EXPECT_EQ(list.data->GetEventPtr(1)->GetShape()->GetStart().GetTicks64(), 1920 * kTick);
}

TEST(StreamImpShiftTimes, AudioIsRebuiltOncePerBridge) {
    FakeSeqAudBridge shared;
    FakeSeqAudBridge other;
    OwnedList list(0, &shared);
    FakeStreamOwner sameProject(0, &shared);
    FakeStreamOwner otherProject(0, &other);
    FakeStreamOwner noAudio;
    // The audio event is what makes the shift call for a rebuild. Of the four owners two share a
    // bridge and one has none, so one rebuild is expected on each of the two bridges.
    list.Fill({NoteAt(0), CEvent{FakeAudioEvent(10)}});
    ASSERT_EQ(list.data->AddOwner(&sameProject), 1);
    ASSERT_EQ(list.data->AddOwner(&otherProject), 1);
    ASSERT_EQ(list.data->AddOwner(&noAudio), 1);
    list.data->ShiftEventsFrom(CXTime(), 0, kTick);
    EXPECT_EQ(shared.CountOf(FakeSeqAudBridge::kRebuild), 1u);
    EXPECT_EQ(other.CountOf(FakeSeqAudBridge::kRebuild), 1u);
    // These owners are destroyed before the list, which was declared first, so they are taken off
    // it while they still exist.
    for (FakeStreamOwner* o : {&sameProject, &otherProject, &noAudio})
        EXPECT_EQ(list.data->RemoveOwner(o), 1);

    OwnedList midiOnly(0, &shared);
    midiOnly.Fill({NoteAt(0)});
    midiOnly.data->ShiftAllEvents(CXTime(), kTick);
    // The count is still the 1 from the first list: shifting a list without audio asks for no
    // rebuild, even when its owner has a bridge.
    EXPECT_EQ(shared.CountOf(FakeSeqAudBridge::kRebuild), 1u);
}

}  // namespace
}  // namespace vexil_test
