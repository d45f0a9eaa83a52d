// Stream event access: absolute times, the searches and their window bounds,
// classes, inserting with automation merging and window growth, overwrites,
// copying between streams, shape overlaps, sliding and trimming.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "interfaces/mp_curve_type.h"
#include "model/events/shape_event.h"
#include "model/seq/seq_load_state.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

class StreamEventsTest : public ::testing::Test {
protected:
    ~StreamEventsTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    CStream* Make() {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        return s;
    }
    CXTime T(std::int64_t ticks) { return CXTime(&project.server, ticks * kTick); }
    CXTime U(std::int64_t uticks) { return CXTime(&project.server, uticks); }
    // Window [offset + start, offset + start + length), all in ticks.
    void Place(CStream* s, std::int64_t offset, std::int64_t start, std::int64_t length) {
        s->CBaseSeqCont::SetOffset(T(offset));
        s->CBaseSeqCont::SetStart(T(start));
        s->CBaseSeqCont::SetLength(T(length), 0);
    }
    // Stores events as they are (relative times), in order.
    static void Fill(CStream* s, const std::vector<CEvent>& events) {
        for (const CEvent& e : events)
            ASSERT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), e, 1, false), 1);
    }
    static CEvent Note(std::int64_t tick, std::int32_t duration, std::uint16_t label) {
        CEvent e = NoteAt(static_cast<std::int32_t>(tick), label);
        e.SetDuration(duration);
        return e;
    }
    CEvent Shape(std::int64_t tick, std::int64_t duration, double from, double to) {
        CShapeEvent shape(&project.server);
        shape.SetStart(T(tick));
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetDuration(T(duration));
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }
    CEvent Wave(std::int64_t tick, std::int32_t frames) {
        CEvent e{FakeAudioEvent(frames)};
        e.SetTickValue(tick * kTick);
        return e;
    }
    static std::vector<std::int32_t> Labels(CStream* s) {
        std::vector<std::int32_t> labels;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            labels.push_back(s->GetEvent(i)->GetOwnerWord());
        return labels;
    }
    // Absolute times in ticks.
    static std::vector<std::int64_t> Ticks(CStream* s) {
        std::vector<std::int64_t> ticks;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int64_t abs = 0;
            s->GetEvent(i, &abs);
            ticks.push_back(abs / kTick);
        }
        return ticks;
    }
    const CShapeEvent& ShapeOf(CStream* s, std::int32_t i) { return *s->GetEvent(i)->GetShape(); }

    FakeProject project;
    FakeSeqAudBridge bridge;
    FakeStreamTrack track{&project, &bridge};
    std::vector<CStream*> owned;
};

// Window [1100, 1500) at offset 1000; a long note at 1050 reaches to 1250,
// two events share 1100, one sits exactly on the window end.
class StreamSearchTest : public StreamEventsTest {
protected:
    void SetUp() override {
        s = Make();
        Place(s, 1000, 100, 400);
        Fill(s, {Note(50, 200, 0), Note(100, 0, 1), Note(100, 0, 2), Note(200, 0, 3),
                 Note(450, 0, 4), Note(500, 0, 5)});
    }
    CStream* s = nullptr;
};

TEST_F(StreamSearchTest, ReadingGivesAbsoluteTimesInEveryForm) {
    std::int64_t abs = 0;
    s->GetEvent(3, &abs);
    EXPECT_EQ(abs, 1200 * kTick);
    std::int32_t tick = 0;
    s->GetEventAndTick(3, &tick);
    EXPECT_EQ(tick, 1200);
    CEvent copy;
    s->GetEventCopy(&copy, 4);
    EXPECT_EQ(copy.GetTick(), 1450);
    EXPECT_EQ(copy.GetOwnerWord(), 4);
    CXTime first(&project.server, std::int32_t{0});
    s->GetFirstEventTime(&first);
    EXPECT_EQ(first.GetTick(), 1050);
    CXTime end(&project.server, std::int32_t{0});
    s->GetContentEnd(&end, 1, false);
    EXPECT_EQ(end.GetTick(), 1500);
    s->GetEndTime(&end);
    EXPECT_EQ(end.GetTick(), 1500);
    EXPECT_EQ(s->FindLastEventIndex(true), 4);
    EXPECT_EQ(s->FindLastEventIndex(false), 5);
    s->GetLastEventTick(&tick, true);
    EXPECT_EQ(tick, 1450);
}

TEST_F(StreamSearchTest, FindEventIndexHonoursTheWindowWhenBounded) {
    struct Case {
        std::int64_t at;
        bool bounded;
        std::int32_t expected;
    } const cases[] = {
        {1100, false, 1},  // the first of the two at 1100
        {1000, false, 0},  // before everything
        {1000, true, 1},   // before the window: the first event in it
        {1300, true, 4},
        {1460, true, 6},   // the next event lies on the window end
        {1460, false, 5},
        {1600, true, 6},   // after the window
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->FindEventIndex(T(c.at), c.bounded), c.expected) << c.at << " " << c.bounded;
    EXPECT_EQ(s->FindEventIndexAtTick(1100, false), 1);
    EXPECT_EQ(Make()->FindEventIndex(T(5), true), 0);  // empty stream
}

TEST_F(StreamSearchTest, FindAfterSkipsTheRunOfEqualTimesWithAnOffset) {
    EXPECT_EQ(s->FindEventIndexAfter(T(1100), false), 3);
    EXPECT_EQ(s->FindEventIndexAfter(T(1100), true), 3);
    EXPECT_EQ(s->FindEventIndexAfter(T(1099), false), 1);
    EXPECT_EQ(s->FindEventIndexAfterTick(1100), 3);
    EXPECT_EQ(s->FindEventIndexAfterTick(1049), 0);
}

TEST_F(StreamSearchTest, FindEventCoveringLooksBackIntoTheWindow) {
    struct Case {
        std::int64_t at;
        bool bounded;
        std::int32_t expected;
    } const cases[] = {
        {1100, false, 0},  // the long note starts before
        {1050, false, 6},  // nothing starts before
        {1100, true, 6},   // at the window start
        {1250, true, 3},
        {1800, true, 5},   // past the window: the event ending on its end
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->FindEventCovering(T(c.at), c.bounded), c.expected) << c.at << " " << c.bounded;

    // A short event before the window does not reach into it.
    CStream* early = Make();
    Place(early, 0, 100, 400);
    Fill(early, {Note(50, 10, 0), Note(600, 0, 1)});
    EXPECT_EQ(early->FindEventCovering(T(300), true), 2);
}

TEST_F(StreamSearchTest, CountEventsInRangeStartsWithTheEventReachingFrom) {
    struct Case {
        std::int64_t from, to;
        bool clamp;
        std::int32_t count, first;
    } const cases[] = {
        {1150, 1300, false, 4, 0},  // the long note reaches past from
        {1260, 1300, false, 0, 4},  // nothing reaches into it
        {0, 1000, true, 0, -1},     // entirely before the window
        {0, 1120, true, 3, 0},      // clamped to the window start
        {1460, 1600, true, 1, 5},   // clamped to the end, which still counts
    };
    for (const Case& c : cases) {
        std::int32_t first = -1;
        EXPECT_EQ(s->CountEventsInRange(T(c.from), T(c.to), c.clamp, &first), c.count)
            << c.from << ".." << c.to;
        EXPECT_EQ(first, c.first) << c.from << ".." << c.to;
    }
}

TEST_F(StreamEventsTest, ClassesAndMixState) {
    CStream* s = Make();
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassEmpty);
    EXPECT_EQ(s->GetMixState(), 0);
    EXPECT_EQ(s->GetEventClass(0), -1);
    ASSERT_EQ(s->InsertEventAt(0, Wave(0, 100)), 1);
    ASSERT_EQ(s->InsertEventAt(1, Note(10, 0, 0)), 1);
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassAudio);
    EXPECT_TRUE(s->IsStreamClass(-1));
    EXPECT_FALSE(s->IsStreamClass(CStream::kClassMidi));
    EXPECT_EQ(s->GetEventClass(1), 0);
    EXPECT_EQ(s->GetMixState(), 1);
    s->DeleteEvents(0, 1);
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassMidi);
}

TEST_F(StreamEventsTest, TheContentEndIsTheLatestEndOfAnyEvent) {
    // Notes and hairpins last their signed duration words; other kinds end
    // where they start. The stream sits at offset 1000.
    auto hairpin = [](std::int64_t tick, std::int32_t duration) {
        CEvent e = EventAt(CEvent::HAIRPIN, tick * kTick);
        e.SetDuration(duration);
        return e;
    };
    auto control = [](std::int64_t tick) { return EventAt(CEvent::CONTROL, tick * kTick); };
    struct Case {
        std::vector<CEvent> events;
        std::int32_t end;
    };
    const Case cases[] = {
        {{Note(0, 500, 0), control(200)}, 1500},
        {{Note(0, 100, 0), hairpin(50, 900)}, 1950},
        {{Note(0, 100, 0), control(700)}, 1700},
        // A negative length ends before the note's start.
        {{Note(0, 50, 0), Note(400, -100, 0)}, 1300},
        {{Note(0, 0x7FFF0000, 0)}, 1000 + 0x7FFF0000},
    };
    for (const Case& c : cases) {
        CStream* s = Make();
        Place(s, 1000, 0, 5000);
        Fill(s, c.events);
        CXTime end(&project.server, std::int32_t{0});
        s->GetContentEnd(&end, 1, false);
        EXPECT_EQ(end.GetTicks64(), std::int64_t{c.end} * kTick) << c.end;
    }
}

// The content end a stream keeps while a reader hands it batches (built in
// place or moved in) and gives its notes their lengths is the one a walk
// over every event finds: each
// step is checked against the walk (the cache marked stale) and the figure.
TEST_F(StreamEventsTest, AContentEndKeptThroughBatchesAndLengthChangesIsTheWalksOwn) {
    CImportNestingScope load;
    CStream* s = Make();
    Place(s, 1000, 0, 5000);
    ASSERT_TRUE(s->GetData()->ReserveAppend(16));
    auto adopt = [s](const std::vector<CEvent>& events) {
        std::int32_t room = 0;
        CEvent* slots = s->EventRoomAtEnd(static_cast<std::int32_t>(events.size()), &room);
        ASSERT_NE(slots, nullptr);
        ASSERT_EQ(room, static_cast<std::int32_t>(events.size()));
        for (std::size_t i = 0; i < events.size(); ++i)
            new (slots + i) CEvent(events[i]);
        ASSERT_EQ(s->AdoptEventsAtEnd(room), 1);
    };
    auto take = [s](std::vector<CEvent> events) {
        ASSERT_EQ(s->TakeEventsAtEnd(events.data(), static_cast<std::int32_t>(events.size())), 1);
    };
    auto end = [s] {
        CXTime out;
        s->GetContentEnd(&out, 1, false);
        return out.GetTicks64();
    };
    auto walked = [s, &end] {
        s->MarkEventsChanged();
        return end();
    };
    auto lengthen = [s](std::int32_t index, std::int32_t duration) {
        CEvent note(*s->GetEvent(index));
        note.SetDuration(duration);
        s->SetEventAt(index, note);
    };
    auto control = [](std::int64_t tick) { return EventAt(CEvent::CONTROL, tick * kTick); };
    const struct Step {
        const char* what;
        std::function<void()> change;
        std::int64_t end;
        // The end is known without a walk after the change.
        bool kept;
    } steps[] = {
        {"first batch", [&] { adopt({Note(0, 0, 1), control(40), Note(50, 0, 2)}); }, 1050, true},
        {"a note given its length", [&] { lengthen(0, 300); }, 1300, true},
        {"a later batch", [&] { adopt({control(60), Note(70, 0, 3)}); }, 1300, true},
        {"a length that ends last", [&] { lengthen(4, 900); }, 1970, true},
        {"the last note made shorter", [&] { lengthen(4, 10); }, 1300, false},
        {"a batch ending past the rest", [&] { adopt({control(2000)}); }, 3000, true},
        {"a batch moved in whose note ends last", [&] { take({control(2010), Note(2100, 50, 5)}); }, 3150, true},
        {"a batch moved in that ends before", [&] { take({control(2060)}); }, 3150, true},
    };
    for (const Step& step : steps) {
        step.change();
        if (step.kept)
            EXPECT_EQ(s->GetContentEndStale(), 0u) << step.what;
        EXPECT_EQ(end(), step.end * kTick) << step.what;
        EXPECT_EQ(walked(), step.end * kTick) << step.what;
    }
}

// A content end past what the cache's tick form holds is never taken for a
// known one: the batch after it is measured with the whole list, as a walk
// measures it.
TEST_F(StreamEventsTest, AContentEndPastTheTickRangeIsWalkedAgainAfterABatch) {
    CImportNestingScope load;
    CStream* s = Make();
    Place(s, 0, 0, 5000);
    ASSERT_TRUE(s->GetData()->ReserveAppend(16));
    for (const CEvent& e : {Note(0x7FFF0000, 0x7FFF0000, 1), EventAt(CEvent::CONTROL, 10 * kTick)}) {
        std::int32_t room = 0;
        CEvent* slot = s->EventRoomAtEnd(1, &room);
        ASSERT_NE(slot, nullptr);
        new (slot) CEvent(e);
        ASSERT_EQ(s->AdoptEventsAtEnd(1), 1);
        CXTime kept;
        s->GetContentEnd(&kept, 1, false);
        s->MarkEventsChanged();
        CXTime walked;
        s->GetContentEnd(&walked, 1, false);
        EXPECT_EQ(kept.GetRawValue(), walked.GetRawValue());
    }
}

// A detached copy tells nobody of its edits, but its own content end follows
// them: an event inserted and a batch handed over after the end was read.
TEST_F(StreamEventsTest, ADetachedCopysContentEndFollowsItsInsertsAndBatches) {
    CImportNestingScope load;
    CStream* source = Make();
    Place(source, 1000, 0, 5000);
    Fill(source, {Note(0, 100, 1)});
    CStream* copy = source->CloneDetached();
    ASSERT_NE(copy, nullptr);
    owned.push_back(copy);
    ASSERT_EQ(copy->GetKind(), CStream::kDetached);
    auto end = [copy] {
        CXTime out;
        copy->GetContentEnd(&out, 1, false);
        return out.GetTicks64();
    };
    EXPECT_EQ(end(), 1100 * kTick);
    ASSERT_EQ(copy->InsertEventAt(1, Note(200, 300, 2)), 1);
    EXPECT_EQ(end(), 1500 * kTick) << "an inserted note";
    ASSERT_TRUE(copy->GetData()->ReserveAppend(4));
    std::int32_t room = 0;
    CEvent* slot = copy->EventRoomAtEnd(1, &room);
    ASSERT_NE(slot, nullptr);
    new (slot) CEvent(Note(600, 400, 3));
    ASSERT_EQ(copy->AdoptEventsAtEnd(1), 1);
    EXPECT_EQ(end(), 2000 * kTick) << "a batch";
    copy->DeleteEvents(1, 2);
    EXPECT_EQ(end(), 1100 * kTick) << "the later notes deleted";
    CXTime kept;
    copy->GetContentEnd(&kept, 1, false);
    copy->MarkEventsChanged();
    CXTime walked;
    copy->GetContentEnd(&walked, 1, false);
    EXPECT_EQ(kept.GetRawValue(), walked.GetRawValue());
}

TEST_F(StreamEventsTest, FirstEventAnchorsAnEmptyMidiStream) {
    CStream* s = Make();
    ASSERT_EQ(s->InsertEvent(0, Note(700, 60, 1)), 1);
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 700);
    EXPECT_EQ(s->GetData()->GetEventPtr(0)->GetTick(), 0);
    EXPECT_EQ(Ticks(s), std::vector<std::int64_t>{700});
    // The window grew to show it.
    EXPECT_TRUE(s->ContainsTime(T(759)));
    EXPECT_FALSE(s->ContainsTime(T(760)));
}

TEST_F(StreamEventsTest, InsertGrowsTheWindowOfEverySharer) {
    CStream* a = Make();
    ASSERT_EQ(a->InsertEvent(0, Note(0, 10, 0)), 1);
    CStream* b = Make();
    ASSERT_EQ(b->ShareDataWith(a), 1);
    Place(b, 2000, 0, 10);
    ASSERT_EQ(a->InsertEvent(1, Note(1500, 100, 1)), 1);
    // Both see the event 1500 ticks after their offsets.
    EXPECT_EQ(a->GetAbsEnd().GetTick(), 1600);
    EXPECT_EQ(b->GetAbsEnd().GetTick(), 3600);
    EXPECT_EQ(Ticks(b), (std::vector<std::int64_t>{2000, 3500}));
}

TEST_F(StreamEventsTest, ImportNestingStoresEventsRaw) {
    CStream* s = Make();
    Place(s, 100, 0, 50);
    {
        CImportNestingScope nesting;
        ASSERT_EQ(s->InsertEvent(0, Note(500, 10, 0)), 1);
    }
    // Neither anchored nor grown: stored as given, outside the window.
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 100);
    EXPECT_EQ(s->GetData()->GetEventPtr(0)->GetTick(), 500);
    EXPECT_EQ(s->GetAbsEnd().GetTick(), 150);
}

// Events taken at the end in one call land exactly as one InsertEvent at
// the end each would put them, in a load (stored raw, the stream's window
// as it was) and outside one (the first event anchors the stream); the
// caller's records are left empty either way.
TEST_F(StreamEventsTest, TakenEventsLandAsInsertedOnes) {
    auto events = [] {
        std::vector<CEvent> list;
        list.push_back(Note(500, 10, 1));
        CEvent text(CEvent::TEXT, u"cue");
        text.SetTick(520);
        list.push_back(text);
        const std::uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0xF7};
        CEvent sysx(CEvent::SYSXDATA, bytes, 4);
        sysx.SetTick(530);
        list.push_back(sysx);
        list.push_back(EventAt(0xB1, 540 * kTick, 2));
        for (int i = 0; i < 600; ++i)
            list.push_back(Note(600 + i, 3, static_cast<std::uint16_t>(10 + i)));
        return list;
    };
    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "load" : "edit");
        CStream* one = Make();
        CStream* taken = Make();
        Place(one, 100, 0, 50);
        Place(taken, 100, 0, 50);
        std::vector<CEvent> run = events();
        {
            std::optional<CImportNestingScope> nesting;
            if (load)
                nesting.emplace();
            for (const CEvent& e : events())
                ASSERT_EQ(one->InsertEvent(one->GetEventCount(), e), 1);
            ASSERT_EQ(taken->TakeEventsAtEnd(run.data(), static_cast<std::int32_t>(run.size())), 1);
        }
        for (const CEvent& e : run)
            ASSERT_EQ(e.GetKindByte(), 0);
        ASSERT_EQ(taken->GetEventCount(), one->GetEventCount());
        EXPECT_EQ(taken->GetAbsOffset().GetRawValue(), one->GetAbsOffset().GetRawValue());
        EXPECT_EQ(taken->GetAbsEnd().GetRawValue(), one->GetAbsEnd().GetRawValue());
        EXPECT_EQ(taken->GetData()->GetControllerCount(), one->GetData()->GetControllerCount());
        for (std::int32_t i = 0; i < one->GetEventCount(); ++i) {
            const CEvent& a = *one->GetData()->GetEventPtr(i);
            const CEvent& b = *taken->GetData()->GetEventPtr(i);
            ASSERT_EQ(b.GetKindByte(), a.GetKindByte()) << i;
            ASSERT_EQ(b.GetFlag(), a.GetFlag()) << i;
            ASSERT_EQ(b.GetOwnerWord(), a.GetOwnerWord()) << i;
            ASSERT_EQ(b.GetOwnTimeValue(), a.GetOwnTimeValue()) << i;
            ASSERT_EQ(0, std::memcmp(b.GetData(), a.GetData(), 8)) << i;
        }
        EXPECT_EQ(taken->GetEvent(1)->GetText(), CString(u"cue"));
        EXPECT_EQ(taken->GetEvent(2)->GetSysxLength(), 4u);
    }
}

class StreamMergeTest : public StreamEventsTest {
protected:
    void SetUp() override {
        s = Make();
        ASSERT_EQ(s->InsertEvent(0, Shape(0, 960, 0.2, 1.0)), 1);
        ASSERT_EQ(s->GetStreamClass(), CStream::kClassAutomation);
    }
    CStream* s = nullptr;
};

TEST_F(StreamMergeTest, ANearlyEqualStartSnapsThePreviousEnd) {
    struct Case {
        double start;
        double expectedPrevEnd;
    } const cases[] = {{0.995, 0.995}, {0.98, 1.0}};
    for (const Case& c : cases) {
        while (s->GetEventCount() > 1)
            s->DeleteEvents(1, 1);
        s->GetEvent(0)->GetShape()->SetEndValue(1.0);
        ASSERT_EQ(s->InsertEvent(1, Shape(960, 960, c.start, 0.5)), 1);
        ASSERT_EQ(s->GetEventCount(), 2);
        EXPECT_DOUBLE_EQ(ShapeOf(s, 0).GetEndValue(), c.expectedPrevEnd) << c.start;
        EXPECT_DOUBLE_EQ(ShapeOf(s, 1).GetStartValue(), c.start);
    }
}

TEST_F(StreamMergeTest, AZeroLengthShapeMeetingTheNextOnlyEditsIt) {
    ASSERT_EQ(s->InsertEvent(1, Shape(1920, 960, 0.5, 0.7)), 1);
    ASSERT_EQ(s->GetEventCount(), 2);
    ASSERT_EQ(s->InsertEvent(1, Shape(1920, 0, 0.505, 0.505)), 1);
    EXPECT_EQ(s->GetEventCount(), 2);
    EXPECT_DOUBLE_EQ(ShapeOf(s, 1).GetStartValue(), 0.505);
}

TEST_F(StreamMergeTest, AnInsertCutsTheShapesItCovers) {
    // A long shape over [960, 3840), then one over [1920, 2880) inside it:
    // the long one is cut in two around the new one.
    ASSERT_EQ(s->InsertEvent(1, Shape(960, 2880, 0.0, 0.3)), 1);
    ASSERT_EQ(s->InsertEvent(2, Shape(1920, 960, 0.9, 0.9)), 1);
    ASSERT_EQ(s->GetEventCount(), 4);
    EXPECT_EQ(Ticks(s), (std::vector<std::int64_t>{0, 960, 1920, 2880}));
    EXPECT_EQ(ShapeOf(s, 1).GetDuration().GetTick(), 960);
    EXPECT_NEAR(ShapeOf(s, 1).GetEndValue(), 0.1, 1e-9);
    EXPECT_NEAR(ShapeOf(s, 3).GetStartValue(), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(ShapeOf(s, 3).GetEndValue(), 0.3);
}

TEST_F(StreamMergeTest, APinnedStreamMergesAndSortsNothing) {
    CContainerPin pin(s);
    ASSERT_EQ(s->InsertEvent(0, Shape(960, 960, 0.995, 0.5)), 1);
    ASSERT_EQ(s->GetEventCount(), 2);
    // Left where it was put, and the previous end kept.
    EXPECT_EQ(Ticks(s), (std::vector<std::int64_t>{960, 0}));
    EXPECT_DOUBLE_EQ(ShapeOf(s, 1).GetEndValue(), 1.0);
}

TEST_F(StreamEventsTest, OverwriteDeletesWhatTheGrownWindowWouldExpose) {
    struct Case {
        const char* name;
        std::int64_t start, length;
        std::vector<CEvent> events;
        std::int32_t index;
        std::int64_t at, duration;
        std::vector<std::int32_t> labels;
    };
    const Case cases[] = {
        {"two beats past the end", 0, 1920,
         {Note(0, 0, 0), Note(960, 0, 1), Note(2000, 0, 2), Note(2800, 0, 3), Note(4000, 0, 4)},
         1, 960, 2880, {0, 9, 4}},
        {"before the start", 1920, 1920, {Note(0, 0, 0), Note(960, 0, 1), Note(2400, 0, 2)},
         2, 480, 100, {0, 9}},
    };
    for (const Case& c : cases) {
        CStream* s = Make();
        Place(s, 0, c.start, c.length);
        Fill(s, c.events);
        ASSERT_EQ(s->ReplaceEventEx(c.index, Note(c.at, static_cast<std::int32_t>(c.duration), 9), 1),
                  S_OK);
        EXPECT_EQ(Labels(s), c.labels) << c.name;
        // The window shows the new event whole.
        EXPECT_TRUE(s->ContainsTime(T(c.at))) << c.name;
        EXPECT_GE(s->GetAbsEnd().GetTick(), c.at + c.duration) << c.name;
    }
    CStream* s = Make();
    EXPECT_EQ(s->ReplaceEventEx(0, Note(0, 0, 0), 3), E_INVALIDARG);
    EXPECT_EQ(s->InsertEventEx(0, Note(0, 0, 0), -1), E_INVALIDARG);
    EXPECT_EQ(s->GetEventCount(), 0);
}

TEST_F(StreamEventsTest, InsertEventsFromSkipsMidiOutsideTheWindowButTakesWave) {
    CStream* source = Make();
    Fill(source, {Note(100, 0, 1), Note(5000, 0, 2), Wave(6000, 441)});
    for (const bool keepOutside : {false, true}) {
        CStream* target = Make();
        ASSERT_EQ(target->InsertEvent(0, Note(0, 0, 0)), 1);
        target->SetLength(T(1000), 0);
        ASSERT_EQ(target->InsertEventsFrom(source, source->GetEventCount(), 0, keepOutside), 1);
        const std::vector<std::int64_t> expected =
            keepOutside ? std::vector<std::int64_t>{0, 100, 5000, 6000}
                        : std::vector<std::int64_t>{0, 100, 6000};
        EXPECT_EQ(Ticks(target), expected) << keepOutside;
        EXPECT_EQ(target->GetAudioEventCount(), 1);
    }
    // A shift moves what is copied.
    CStream* target = Make();
    ASSERT_EQ(target->InsertEvent(0, Note(0, 0, 0)), 1);
    target->SetLength(T(10000), 0);
    const CXTime shift = T(10);
    ASSERT_EQ(target->InsertEventsFrom(source, 1, 0, false, &shift), 1);
    EXPECT_EQ(Ticks(target), (std::vector<std::int64_t>{0, 110}));
}

TEST_F(StreamEventsTest, ResolveShapeOverlaps) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> shapes;  // start, duration
        // start, end in UTicks after resolving
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
    };
    const Case cases[] = {
        {"identical", {{0, 960}, {0, 960}}, {{0, 960 * kTick}}},
        {"same start", {{0, 1920}, {0, 960}},
         {{0, 960 * kTick}, {960 * kTick + 1, 1920 * kTick}}},
        {"overlap", {{0, 960}, {480, 960}}, {{0, 480 * kTick - 1}, {480 * kTick, 1440 * kTick}}},
    };
    for (const Case& c : cases) {
        CStream* s = Make();
        for (const auto& [start, duration] : c.shapes)
            ASSERT_EQ(s->GetData()->InsertEvents(s->GetEventCount(),
                                                 Shape(start, duration, 0.0, 1.0), 1, false),
                      1);
        EXPECT_EQ(s->ResolveShapeOverlaps(), 1) << c.name;
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            const CShapeEvent& shape = ShapeOf(s, i);
            got.emplace_back(shape.GetStart().GetTicks64(), shape.GetEndTime().GetTicks64());
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(s->ResolveShapeOverlaps(), 0) << c.name;
    }
    CStream* midi = Make();
    Fill(midi, {Note(0, 10, 0), Note(0, 10, 1)});
    EXPECT_EQ(midi->ResolveShapeOverlaps(), E_UNEXPECTED);
    EXPECT_EQ(midi->GetEventCount(), 2);
}

TEST_F(StreamEventsTest, SlideEventsMovesTheStreamOrItsLaterEvents) {
    struct Case {
        const char* name;
        std::int64_t at;  // ticks
        std::int64_t offset;
        std::vector<std::int64_t> stored;
    } const cases[] = {
        {"at the offset", 1920, 2400, {0, 960}},
        {"two beats before", 0, 480, {0, 960}},
        {"inside", 2880, 1920, {0, 1440}},
    };
    for (const Case& c : cases) {
        CStream* s = Make();
        Place(s, 1920, 0, 1920);
        Fill(s, {Note(0, 0, 0), Note(960, 0, 1)});
        EXPECT_EQ(s->SlideEvents(c.at * kTick, 480 * kTick), 1);
        EXPECT_EQ(s->GetAbsOffset().GetTick(), c.offset) << c.name;
        std::vector<std::int64_t> stored;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            stored.push_back(s->GetData()->GetEventPtr(i)->GetTick());
        EXPECT_EQ(stored, c.stored) << c.name;
    }
}

TEST_F(StreamEventsTest, TrimToWindowDropsAndShortensMidi) {
    CStream* s = Make();
    Place(s, 0, 960, 960);
    Fill(s, {Note(0, 10, 0), Note(1000, 100, 1), Note(1800, 500, 2), Note(2000, 10, 4)});
    CEvent late = Note(0, 10, 3);
    late.SetTickValue(1919 * kTick + 40000);
    ASSERT_EQ(s->GetData()->InsertEvents(3, late, 1, false), 1);
    EXPECT_EQ(s->TrimToWindow(), 1);
    EXPECT_EQ(Labels(s), (std::vector<std::int32_t>{1, 2, 3}));
    std::vector<std::int32_t> durations;
    for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
        durations.push_back(s->GetEvent(i)->GetDuration(&project.server, false).GetTick());
    EXPECT_EQ(durations, (std::vector<std::int32_t>{100, 120, 1}));
}

TEST_F(StreamEventsTest, TrimToWindowKeepsTheWindowOfAStreamItEmpties) {
    // Only the first event stays: put back into an emptied stream, it must
    // not anchor the stream on itself.
    CStream* s = Make();
    Place(s, 0, 0, 1000);
    Fill(s, {Note(100, 10, 1), Note(2000, 10, 2)});
    EXPECT_EQ(s->TrimToWindow(), 1);
    EXPECT_EQ(Labels(s), std::vector<std::int32_t>{1});
    EXPECT_EQ(Ticks(s), std::vector<std::int64_t>{100});
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 0);
    EXPECT_EQ(s->GetAbsEnd().GetTick(), 1000);
}

TEST_F(StreamEventsTest, TrimToWindowCutsAudioOnlyWhenBothCutsSucceed) {
    for (const bool failCut : {false, true}) {
        CStream* s = Make();
        ASSERT_EQ(s->InsertEvent(0, Wave(0, 44100)), 1);  // one second
        ASSERT_FALSE(s->GetStart().IsTickForm());
        auto* audio = static_cast<FakeAudioEvent*>(s->GetEvent(0)->GetAudioEvent());
        audio->failDelete = failCut;
        CXTime start(&project.server, std::int32_t{0});
        start.SetSamples(11025, 0);
        s->SetAbsStart(start);
        CXTime length(&project.server, std::int32_t{0});
        length.SetSamples(22050, 0);
        s->SetLength(length, 0);
        const std::int64_t offset = s->GetAbsOffset().GetTicks64();

        EXPECT_EQ(s->TrimToWindow(), failCut ? 0 : 1);
        audio = static_cast<FakeAudioEvent*>(s->GetEvent(0)->GetAudioEvent());
        EXPECT_EQ(audio->length, failCut ? 44100 : 22050);
        EXPECT_EQ(s->GetAbsStart().GetSamples(nullptr, 0), 11025);
        EXPECT_EQ(s->GetAbsEnd().GetSamples(nullptr, 0), 33075);
        if (failCut) {
            EXPECT_EQ(s->GetAbsOffset().GetTicks64(), offset);
        } else {
            std::int32_t from = 0, to = 0;
            s->GetEventSamples(0, &from, &to);
            EXPECT_EQ(from, 11025);
            EXPECT_EQ(to, 33075);
            EXPECT_EQ(s->GetAbsOffset().GetSamples(nullptr, 0), 11025);
        }
    }
}

TEST_F(StreamEventsTest, RecordingAppendsUnsortedAndSortsOnce) {
    CStream* s = Make();
    for (const std::int64_t t : {500, 300, 900, 300})
        ASSERT_EQ(s->AppendEvent(Note(t, 0, static_cast<std::uint16_t>(t))), 1);
    EXPECT_EQ(s->GetAbsOffset().GetTick(), 500);
    EXPECT_EQ(Ticks(s), (std::vector<std::int64_t>{500, 300, 900, 300}));
    EXPECT_EQ(s->Resort(), 1);
    EXPECT_EQ(Ticks(s), (std::vector<std::int64_t>{300, 300, 500, 900}));
}

// SetEventAt stores an event in place: a shape counting time with another converter is bound to
// the stream's; a shape already bound, or an event without one, is stored as it comes; the
// record being replaced may be handed in itself.
TEST_F(StreamEventsTest, SetEventAtBindsForeignShapesAndTakesARecordOfItsOwn) {
    CStream* s = Make();
    Fill(s, {Note(0, 10, 1), Note(100, 10, 2), Note(200, 10, 3)});
    FakeTimeServer other;
    CShapeEvent foreign(&other);
    foreign.SetStart(CXTime(&other, 50 * kTick));
    foreign.SetCurveKind(MP_CURVE_JUMP);
    foreign.SetStartValue(0.25);
    foreign.SetEndValue(0.25);
    s->SetEventAt(0, CEvent(foreign));
    EXPECT_EQ(ShapeOf(s, 0).GetStart().GetConverter(), s->GetConverter()) << "bound to the stream";
    EXPECT_EQ(ShapeOf(s, 0).GetStart().GetTicks64(), 50 * kTick);
    EXPECT_DOUBLE_EQ(ShapeOf(s, 0).GetStartValue(), 0.25);

    const CEvent bound = Shape(100, 20, 0.5, 1.0);
    s->SetEventAt(1, bound);
    EXPECT_EQ(ShapeOf(s, 1).GetStart().GetConverter(), s->GetConverter());
    EXPECT_NE(s->GetEvent(1)->GetShape(), bound.GetShape()) << "the stream keeps its own copy";
    EXPECT_DOUBLE_EQ(ShapeOf(s, 1).GetEndValue(), 1.0);

    s->SetEventAt(1, *s->GetEvent(1));
    s->SetEventAt(2, *s->GetEvent(2));
    EXPECT_DOUBLE_EQ(ShapeOf(s, 1).GetEndValue(), 1.0) << "a record stored onto itself stays whole";
    EXPECT_EQ(s->GetEvent(2)->GetOwnerWord(), 3);
    EXPECT_EQ(s->GetEvent(2)->GetKind(), CEvent::NOTE);
}

}  // namespace
}  // namespace vexil_test
