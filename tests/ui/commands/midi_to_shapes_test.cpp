// MIDI to shapes: controller, wheel and aftertouch values normalised onto jump points, one
// point per tick, nothing changed without a match, a second conversion merged into the first
// envelope, and each conversion undone and redone through the document's history.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "platform/com/unknown.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/commands/midi_to_shapes.h"

namespace vexil_test {
namespace {

// Runs CCmdMidiToShapes over small clips built by hand on track 1 and reads the resulting
// envelopes back as pairs of tick and value. Clip puts the events into a stream, Run selects the
// track over 0..3840, does the command and hands it to the document's history, and Envelopes and
// Points look the result up again. That lookup is repeated after every undo and redo, so no test
// holds on to an envelope across a step that may remove it. The history is shared within a test,
// so Undo takes back the latest successful Run.
constexpr std::int64_t kShapesTick = 65536;

class MidiToShapesTest : public EnvelopeClipFixture {
protected:
    // Times go in as 65536ths of a tick, so tick 480 becomes 31457280.
    CXTime At(std::int64_t ticks) { return CXTime(seq->GetTimeServer(), ticks * kShapesTick); }
    static CEvent Controller(std::int32_t tick, std::int32_t number, std::int32_t value, std::uint8_t channel = 0) {
        // The channel is or-ed into the low bits of the status byte, so it counts from 0 and must
        // stay within 0..15.
        CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel));
        e.SetTick(tick);
        e.SetControlNumber(number);
        e.SetControlValue(value, 0);
        return e;
    }
    // A clip on track 1 holding the events, window 0..3840.
    CStream* Clip(std::vector<CEvent> events) {
        CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
        std::int32_t i = 0;
        for (const CEvent& e : events)
            EXPECT_EQ(s->InsertEventAt(i++, e), 1);
        // The window is set explicitly, so a clip given no events still spans the whole selection.
        s->SetStart(At(0));
        s->SetLength(At(3840), 0);
        return s;
    }
    // Returns what Do returned. A command that succeeds is left to the history, while a failed one
    // is deleted here and leaves no undo step.
    bool Run(std::int32_t source, std::int32_t number, std::int32_t channel) {
        selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
        selection->SetFromThru(At(0), At(3840));
        auto* command = new CCmdMidiToShapes(source, number, channel);
        if (!command->Do(selection.get())) {
            delete command;
            return false;
        }
        document.history.Push(command);
        return true;
    }
    // The track's automation streams.
    std::vector<CStream*> Envelopes() {
        std::vector<CStream*> out;
        for (std::int32_t i = 0; i < Track(1)->GetStreamCount(); ++i)
            if (Track(1)->GetStreamAt(i)->GetStreamClass() == CStream::kClassAutomation)
                out.push_back(Track(1)->GetStreamAt(i));
        return out;
    }
    // Ticks and values of an envelope's points; every one must be a jump.
    static std::vector<std::pair<std::int64_t, double>> Points(CStream* envelope) {
        std::vector<std::pair<std::int64_t, double>> out;
        for (std::int32_t i = 0; i < envelope->GetEventCount(); ++i) {
            std::int64_t at = 0;
            // The position arrives through the second argument in 65536ths of a tick, and the
            // division below brings it back to whole ticks.
            const CEvent* e = envelope->ReadEvent(i, &at);
            EXPECT_EQ(e->GetShape()->GetCurveKind(), static_cast<std::uint32_t>(MP_CURVE_JUMP));
            out.emplace_back(at / kShapesTick, e->GetShape()->GetStartValue());
        }
        return out;
    }
    using PointList = std::vector<std::pair<std::int64_t, double>>;
};

// Seven-bit values up to the centre are divided by 128 and those above by 127, so 64 gives exactly
// 0.5 and 127 still reaches 1.0. The fourteen-bit form does the same with 16384 and 16383: 8192
// gives 0.5 and 16383 gives 1.0.
TEST_F(MidiToShapesTest, ValuesAreNormalisedWithTheirCentresAtOneHalf) {
    const struct {
        std::int32_t value;
        double seven, fourteen;
    } cases[] = {{0, 0.0, 0.0}, {64, 0.5, 64 / 16384.0}, {96, 96 / 127.0, 96 / 16384.0},
                 {127, 1.0, 127 / 16384.0}, {8192, 8192 / 127.0, 0.5}, {16383, 16383 / 127.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The seven-bit form is checked only within its range; the larger rows test the
        // fourteen-bit form alone.
        if (c.value <= 127)
            EXPECT_DOUBLE_EQ(CCmdMidiToShapes::Normalize7(c.value), c.seven);
        EXPECT_DOUBLE_EQ(CCmdMidiToShapes::Normalize14(c.value), c.fourteen);
    }
}

TEST_F(MidiToShapesTest, AControllerBecomesJumpPointsOnePerTickAndUndoes) {
    CEvent note(CEvent::NOTE);
    note.SetTick(100);
    // Two matching controllers share tick 480. The point made there is 0.5, from the value 64, so
    // the first of them wins, yet both leave the clip: seven events go down to two.
    CStream* clip = Clip({Controller(0, 7, 0), note, Controller(480, 7, 64), Controller(480, 7, 100),
                          Controller(600, 10, 5), Controller(960, 7, 127), Controller(1440, 7, 96)});
    ASSERT_TRUE(Run(3, 7, -1));
    ASSERT_EQ(clip->GetEventCount(), 2) << "the note and the other controller stay";
    ASSERT_EQ(Envelopes().size(), 1u);
    EXPECT_EQ(Points(Envelopes()[0]), (PointList{{0, 0.0}, {480, 0.5}, {960, 1.0}, {1440, 96 / 127.0}}));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(clip->GetEventCount(), 7);
    EXPECT_TRUE(Envelopes().empty()) << "undo removes the envelope";
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(clip->GetEventCount(), 2);
    ASSERT_EQ(Envelopes().size(), 1u);
    EXPECT_EQ(Points(Envelopes()[0]).size(), 4u);
}

TEST_F(MidiToShapesTest, WheelAndAftertouchValues) {
    CEvent w0(CEvent::WHEEL), w1(CEvent::WHEEL), w2(CEvent::WHEEL);
    w0.SetTick(0);
    w0.SetWheelValue(0);
    w1.SetTick(10);
    w1.SetWheelValue(8192);
    w2.SetTick(20);
    w2.SetWheelValue(16383);
    Clip({w0, w1, w2});
    // The number 99 plays no part for the wheel, whose events carry no controller number; all
    // three are converted.
    ASSERT_TRUE(Run(1, 99, -1));
    ASSERT_EQ(Envelopes().size(), 1u);
    EXPECT_EQ(Points(Envelopes()[0]), (PointList{{0, 0.0}, {10, 0.5}, {20, 1.0}}));
}

TEST_F(MidiToShapesTest, WithoutAMatchNothingChangesNotEvenEmptyClips) {
    CStream* empty = Clip({});
    Clip({Controller(0, 10, 5)});
    const std::int32_t streams = Track(1)->GetStreamCount();
    // Finding no match still counts as success, unlike the bad source kind below.
    ASSERT_TRUE(Run(3, 7, -1));
    EXPECT_EQ(Track(1)->GetStreamCount(), streams);
    EXPECT_EQ(empty->GetEventCount(), 0);
    EXPECT_TRUE(Envelopes().empty());
    // A source kind outside 1..5 fails the command.
    EXPECT_FALSE(Run(6, 7, -1));
}

TEST_F(MidiToShapesTest, AChannelFilterAndASecondConversionMergingIntoTheFirst) {
    CStream* clip = Clip({Controller(0, 7, 10, 0), Controller(100, 7, 20, 1)});
    // Channel 1 here is the zero-based number, so it takes the event at tick 100 and leaves the
    // one on channel 0.
    ASSERT_TRUE(Run(3, 7, 1));
    EXPECT_EQ(clip->GetEventCount(), 1) << "only channel 2's controller left";
    ASSERT_EQ(Envelopes().size(), 1u);
    EXPECT_EQ(Points(Envelopes()[0]), (PointList{{100, 20 / 128.0}}));

    Clip({Controller(500, 7, 127, 1)});
    ASSERT_TRUE(Run(3, 7, 1));
    ASSERT_EQ(Envelopes().size(), 1u) << "merged into the envelope of the first conversion";
    EXPECT_EQ(Points(Envelopes()[0]), (PointList{{100, 20 / 128.0}, {500, 1.0}}));
    // Only the second conversion is undone: the point at 500 goes, while the envelope stays with
    // its point at 100.
    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(Envelopes().size(), 1u);
    EXPECT_EQ(Points(Envelopes()[0]), (PointList{{100, 20 / 128.0}}));
}

TEST_F(MidiToShapesTest, ANewEnvelopeRestsAtTheParametersDefault) {
    const struct {
        std::int32_t controller;
        double neutral;
    } cases[] = {{7, 101.0 / 127.0}, {10, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        Clip({Controller(0, c.controller, 3)});
        ASSERT_TRUE(Run(3, c.controller, -1));
        CStream* made = nullptr;
        // The last match is kept. In the second pass both envelopes hold a single point of 3/128,
        // and the one wanted is the later in the track's stream order.
        for (CStream* envelope : Envelopes())
            if (envelope->GetEventCount() == 1 && Points(envelope)[0].second == 3 / 128.0)
                made = envelope;
        ASSERT_NE(made, nullptr);
        platform::com::ComPtr<IParamConnectionEnvelope> connection;
        // Attach adopts the returned reference without adding another, so the pointer releases it
        // once.
        connection.Attach(made->GetEnvelopeConnection());
        ASSERT_TRUE(connection);
        double neutral = -1.0;
        ASSERT_EQ(connection->GetNeutralValue(&neutral), S_OK);
        EXPECT_DOUBLE_EQ(neutral, c.neutral);
    }
}

}  // namespace
}  // namespace vexil_test

namespace vexil_test {
namespace {

// A track without MIDI parameter connections keeps the converted parameter's value in its own
// table: the envelope's value at the current time with the parameter's neutral value; an entry
// already there is left as it was.
TEST_F(MidiToShapesTest, TheTrackTableGetsTheEnvelopesValueAtNow) {
    ASSERT_FALSE(Track(1)->HasMidiConnections());
    const GUID controllerParam = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    // Tick 1000 lies between the points at 960 and 1920. Jump points hold their value until the
    // next one, so 96/127 is expected.
    seq->SetNowTicks(1000 * kShapesTick);
    Clip({Controller(0, 7, 20), Controller(960, 7, 96), Controller(1920, 7, 127), Controller(0, 10, 64),
          Controller(0, 11, 1)});
    // Seeds controller 11 with values its conversion would not give, so an overwrite would show.
    ASSERT_EQ(Track(1)->SetPendingParam(controllerParam, 11, 0.25, 0.5, 0), S_OK);
    ASSERT_TRUE(Run(3, 7, -1));
    ASSERT_TRUE(Run(3, 10, -1));
    ASSERT_TRUE(Run(3, 11, -1));
    struct Kept {
        // The starting values lie outside what the table should return, so a field left unwritten
        // fails the checks.
        double value = -1.0, neutral = -1.0;
        std::uint32_t flag = 99;
    };
    const auto kept = [&](std::uint32_t number) {
        Kept k;
        // A zero result means the entry was found, hence EXPECT_FALSE.
        EXPECT_FALSE(Track(1)->FindPendingParam(controllerParam, number, &k.value, &k.neutral, &k.flag)) << number;
        return k;
    };
    const Kept volume = kept(7);
    EXPECT_DOUBLE_EQ(volume.value, 96 / 127.0) << "the point in force at tick 1000";
    EXPECT_DOUBLE_EQ(volume.neutral, 101.0 / 127.0);
    // The conversion's own entries carry flag 1, which tells them from the seeded entry with 0.
    EXPECT_EQ(volume.flag, 1u);
    const Kept pan = kept(10);
    EXPECT_DOUBLE_EQ(pan.value, 0.5);
    EXPECT_DOUBLE_EQ(pan.neutral, 0.5);
    const Kept earlier = kept(11);
    EXPECT_DOUBLE_EQ(earlier.value, 0.25) << "an entry already there stays";
    EXPECT_EQ(earlier.flag, 0u);
}

}  // namespace
}  // namespace vexil_test
