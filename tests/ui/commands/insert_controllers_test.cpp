// Insert series of controllers on a real project through the change journal: ramps written by
// the script forms, old events of the same kind removed, the current track used (or made) when
// nothing is selected, audio tracks and the special track left alone, each undone and redone.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/script_numbers.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/cmd_insert_controllers.h"

namespace vexil_test {
namespace {

// (tick, value) of one event; the value of a wheel event is its 14-bit data.
using TickValue = std::pair<std::int32_t, std::int32_t>;

// Runs CCmdInsertControllers through its script form and compares the events it leaves on a track
// with expected tick and value pairs. RunScript passes the numbers on with the current selection,
// ClipOn gives a track a clip for the series to land in, and Events reads one kind of event back.
// The selection decides which tracks are written, so it has to be set before the script runs. The
// command object carries what Undo and Redo need and must therefore outlive those calls.
class InsertControllersTest : public SelectionFixture {
protected:
    // Runs the script form with the values after the name; the command stays for undo.
    void RunScript(CCmdInsertControllers& command, std::initializer_list<std::int32_t> values) {
        // Held in a local because RunFromScript gets a bare pointer to the words.
        const vexil_test::ScriptWords call = ScriptCall(values);
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &context);
    }
    // The events of a kind on a track (all its streams), in time order.
    std::vector<TickValue> Events(std::int32_t trackId, std::uint8_t kind) {
        std::vector<TickValue> out;
        CTrack* track = Track(trackId);
        // The pointer is tested first in the condition, so a null track gives an empty list.
        for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* event = stream->GetEventAndTick(i, &tick);
                if (event->GetKind() != kind)
                    continue;
                // A wheel event keeps its low seven bits in the first data byte and the high seven
                // in the second: 127 and 127 give 127 + 127 x 128 = 16383.
                const std::int32_t value = kind == CEvent::WHEEL ? event->GetData()[0] | (event->GetData()[1] << 7)
                                                                 : event->GetControlValue();
                out.emplace_back(tick, value);
            }
        }
        // Streams are read one after another, so their ticks can interleave. The stable sort keeps
        // events of equal tick in reading order.
        std::stable_sort(out.begin(), out.end(), [](const TickValue& a, const TickValue& b) { return a.first < b.first; });
        return out;
    }
    CStream* ClipOn(std::int32_t trackId) { return NoteStream(Track(trackId), {{0, 10}}, 0, 20000); }

    ScriptNumbersContext context;
};

TEST_F(InsertControllersTest, RampsTable) {
    struct Case {
        const char* what;
        std::int32_t from, thru, begin, end;
        std::int32_t count;
        TickValue first, last;
    };
    // The count is the smaller of the value steps and the tick steps, plus one. 0 to 127 over 960
    // ticks gives 127 + 1 = 128 events; over 10 ticks it gives 10 + 1 = 11. When either span is
    // zero one event remains, with the starting value at the starting time.
    const Case cases[] = {
        {"0 to 127 over 960 ticks", 0, 960, 0, 127, 128, {0, 0}, {960, 127}},
        {"0 to 127 over 10 ticks: one per tick, both ends kept", 100, 110, 0, 127, 11, {100, 0}, {110, 127}},
        {"descending", 0, 100, 100, 90, 11, {0, 100}, {100, 90}},
        {"equal values: one event", 0, 500, 64, 64, 1, {0, 64}, {0, 64}},
        {"equal times: one event", 300, 300, 0, 127, 1, {300, 0}, {300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStream* clip = ClipOn(1);
        selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
        CCmdInsertControllers insert;
        // The script order is from, thru, controller number, channel, then the first and last
        // value.
        RunScript(insert, {c.from, c.thru, 7, 1, c.begin, c.end});
        const std::vector<TickValue> events = Events(1, CEvent::CONTROL);
        // Fatal, since front and back below must not be called on an empty list.
        ASSERT_EQ(static_cast<std::int32_t>(events.size()), c.count);
        EXPECT_EQ(events.front(), c.first);
        EXPECT_EQ(events.back(), c.last);
        // At most one event per tick, the values moving one way.
        for (std::size_t i = 1; i < events.size(); ++i) {
            EXPECT_LT(events[i - 1].first, events[i].first);
            // On a falling ramp both sides are false, so one comparison covers both directions.
            EXPECT_EQ(events[i].second > events[i - 1].second, c.end > c.begin);
        }
        // The whole division rounds down: value 1 falls on tick 960 / 127 = 7, value 2 on tick
        // 1920 / 127 = 15, and value 127 exactly on 960.
        if (c.count == 128)
            for (std::int32_t k = 0; k < 128; ++k)
                EXPECT_EQ(events[k], TickValue(960 * k / 127, k));
        ASSERT_TRUE(insert.Undo());
        EXPECT_TRUE(Events(1, CEvent::CONTROL).empty());
        ASSERT_TRUE(insert.Redo());
        EXPECT_EQ(Events(1, CEvent::CONTROL), events);
        // The series is undone and the selection dropped while the clip still exists; only then is
        // the clip destroyed, so the next case starts on a track without leftovers.
        ASSERT_TRUE(insert.Undo());
        selection->SelectNone();
        CStream::DestroyStream(clip);
    }
}

TEST_F(InsertControllersTest, AFullPitchWheelSweep) {
    ClipOn(1);
    selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
    CCmdInsertControllers insert;
    // The seventh value, 0, picks the pitch wheel. The script counts from -8192 while the events
    // store 0 to 16383, so 16384 values over as many ticks put value k on tick k.
    RunScript(insert, {0, 16383, 0, 3, -8192, 8191, 0});
    const std::vector<TickValue> events = Events(1, CEvent::WHEEL);
    ASSERT_EQ(events.size(), 16384u);
    for (std::int32_t k = 0; k < 16384; ++k)
        ASSERT_EQ(events[k], TickValue(k, k)) << k;
    CTrack* track = Track(1);
    // Script channels count from 1 and events from 0, so channel 3 reads back as 2.
    EXPECT_EQ(track->GetStreamAt(0)->GetEvent(1)->GetChannel(), 2);
}

TEST_F(InsertControllersTest, OldEventsOfTheSameKindAndChannelGo) {
    CStream* clip = ClipOn(1);
    const auto add = [&](std::uint8_t kind, std::int32_t number, std::int32_t tick) {
        CEvent event(kind, CXTime(seq->GetTimeServer(), tick));
        event.SetControlNumber(number);
        // 99 marks the old events and differs from the inserted value 5, which lets the survivors
        // be told apart from the new series.
        event.SetControlValue(99, 0);
        // Each event is appended at the end of the clip, so the calls below go in rising tick
        // order.
        ASSERT_TRUE(clip->AddEvent(clip->GetEventCount(), event));
    };
    add(CEvent::CONTROL, 7, 50);          // same: goes
    add(CEvent::CONTROL | 1, 7, 60);      // channel 2: stays
    add(CEvent::CONTROL, 10, 70);         // controller 10: stays
    add(CEvent::CONTROL, 7, 300);         // after Thru: stays
    selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
    CCmdInsertControllers insert;
    // Start and end value are both 5, so the series itself is a single event at tick 0.
    RunScript(insert, {0, 200, 7, 1, 5, 5});
    std::vector<std::pair<std::int32_t, std::int32_t>> left;  // (tick, number) of the 99s
    for (std::int32_t i = 0; i < clip->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        const CEvent* event = clip->GetEventAndTick(i, &tick);
        if (event->GetKind() == CEvent::CONTROL && event->GetControlValue() == 99)
            left.emplace_back(tick, event->GetControlNumber());
    }
    EXPECT_EQ(left, (std::vector<std::pair<std::int32_t, std::int32_t>>{{60, 7}, {70, 10}, {300, 7}}));
    ASSERT_TRUE(insert.Undo());
    // Four again: the removed event is back and the inserted one is gone.
    EXPECT_EQ(Events(1, CEvent::CONTROL).size(), 4u);
}

TEST_F(InsertControllersTest, WithoutASelectedTrackANewTrackWithAClipIsMade) {
    // Fixes the id that the new track will get, so the checks can look for it.
    doc->topology.nextTrackId = 9;
    CCmdInsertControllers insert;
    RunScript(insert, {0, 10, 7, 1, 0, 10});
    ASSERT_TRUE(seq->HasTrackId(9));
    EXPECT_EQ(Track(9)->GetStreamCount(), 1);
    EXPECT_EQ(Events(9, CEvent::CONTROL).size(), 11u);
    ASSERT_TRUE(insert.Undo());
    // Undo takes away the track as well as the events, and Redo brings it back under the same id.
    EXPECT_FALSE(seq->HasTrackId(9));
    ASSERT_TRUE(insert.Redo());
    EXPECT_EQ(Events(9, CEvent::CONTROL).size(), 11u);
}

TEST_F(InsertControllersTest, AudioTracksAndTheSpecialTrackAreLeftAlone) {
    ASSERT_NE(CTrack::CreateTrack(seq, 6, -1, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, CTrack::kSpecialId, 0, 1), nullptr);
    // All three tracks get a clip and are selected, so an empty result can come only from the kind
    // of track. The series from 0 to 3 makes four events where it is allowed.
    for (const std::int32_t id : {1, 6, CTrack::kSpecialId}) {
        ClipOn(id);
        selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    }
    CCmdInsertControllers insert;
    RunScript(insert, {0, 100, 7, 1, 0, 3});
    EXPECT_EQ(Events(1, CEvent::CONTROL).size(), 4u);
    EXPECT_TRUE(Events(6, CEvent::CONTROL).empty());
    EXPECT_TRUE(Events(CTrack::kSpecialId, CEvent::CONTROL).empty());
}

TEST_F(InsertControllersTest, ScriptFormsAndARefusedNumber) {
    ClipOn(1);
    selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
    // The settings are static and outlive a command. Starting from RPN shows that the six-value
    // form sets the type to controller itself instead of using what was left there.
    CCmdInsertControllers::Settings().type =
        CPropEnum<EInsertControllerType>(EInsertControllerType::kRpn, EInsertControllerType::kWheel,
                                         EInsertControllerType::kNrpn);
    {
        CCmdInsertControllers insert;
        RunScript(insert, {0, 0, 10, 1, 64, 64});  // six values: a controller series
        EXPECT_EQ(CCmdInsertControllers::Settings().type.Get(), EInsertControllerType::kController);
        EXPECT_EQ(Events(1, CEvent::CONTROL), (std::vector<TickValue>{{0, 64}}));
    }
    {
        CCmdInsertControllers insert;
        // 300 is too large for a seven-bit controller number but valid here, as RPN numbers have
        // 14 bits.
        RunScript(insert, {10, 10, 300, 1, 5, 5, 2});  // seven: an RPN with a 14-bit number
        EXPECT_EQ(Events(1, CEvent::RPN), (std::vector<TickValue>{{10, 5}}));
    }
    struct Refused {
        std::initializer_list<std::int32_t> values;
        std::int32_t code;
    };
    // 128 and 16384 are each one past the largest seven-bit and 14-bit number, and the last list
    // is one value short of the six-value form.
    for (const Refused& r : {Refused{{0, 10, 128, 1, 0, 5, 1}, CScriptContext::kErrBadValue},
                             Refused{{0, 10, 16384, 1, 0, 5, 3}, CScriptContext::kErrBadValue},
                             Refused{{0, 10, 7, 1, 0}, CScriptContext::kErrArgCount}}) {
        CCmdInsertControllers insert;
        try {
            RunScript(insert, r.values);
            ADD_FAILURE() << "no error";
        } catch (const CScriptError& error) {
            EXPECT_EQ(error.code, r.code);
        }
        // The refused call must leave the command not done, so there is nothing for an undo to
        // take back.
        EXPECT_FALSE(insert.IsDone());
    }
}

}  // namespace
}  // namespace vexil_test
