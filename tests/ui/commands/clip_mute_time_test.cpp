// Muting stretches of time inside clips through their mute envelopes: the
// nodes each step writes, what undo takes out, the clip window's clamp, and
// the layered-takes edit over a selection.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "interfaces/envelope_manager.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/shape_event.h"
#include "model/undo/undo_composite.h"
#include "tests/support/stream_making_envelope_manager.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

namespace vexil_test {
namespace {

using commands::CCmdClipMuteByTime;

// A node as (start tick, length in ticks, start value, curve kind).
using Node = std::tuple<std::int32_t, std::int32_t, double, std::uint32_t>;

class ClipMuteTimeTest : public EnvelopeClipFixture {
protected:
    void SetUp() override {
        EnvelopeClipFixture::SetUp();
        document.envelopeManager = &manager;
    }
    CXTime T(std::int32_t ticks) { return CXTime(seq->GetTimeServer(), ticks); }
    // A MIDI clip on the track whose window is [from, from + length) ticks.
    CStream* MidiClip(std::int32_t trackId, std::int32_t from, std::int32_t length) {
        CStream* clip = StreamWithNotes(Track(trackId), {0, 10});
        EXPECT_EQ(clip->SetOffset(T(from)), S_OK);
        clip->SetLength(T(length), 0);
        return clip;
    }
    CStream* MuteEnvelope(CStream* clip) {
        GUID guid = GUID_NULL;
        clip->GetClipGuid(&guid);
        return commands::FindEnvelopeStream(Track(commands::TrackIdOfStream(clip)),
                                            commands::kClipMuteParameter, 0xFFFFFFFFu, guid);
    }
    std::vector<Node> Nodes(CStream* envelope) {
        std::vector<Node> nodes;
        for (std::int32_t i = 0; envelope && i < envelope->GetEventCount(); ++i) {
            CEvent node;
            envelope->GetEventCopy(&node, i);
            const CShapeEvent* shape = node.GetShape();
            nodes.emplace_back(node.GetTime(seq->GetTimeServer()).GetTick(),
                               shape->GetDuration().GetTick(), shape->GetStartValue(),
                               shape->GetCurveKind());
        }
        return nodes;
    }

    StreamMakingEnvelopeManager manager;
};

TEST_F(ClipMuteTimeTest, MutingARangeMakesTheEnvelopeAndUndoTakesOutItsTwoNodes) {
    CStream* clip = MidiClip(1, 960, 1920);
    ASSERT_TRUE(commands::RunClipMuteByTimeOnStream(clip, T(1200), T(1440), commands::kMute, nullptr));
    CStream* envelope = MuteEnvelope(clip);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(manager.made, 1);
    const std::vector<Node> muted{Node{960, 0, 0.0, MP_CURVE_JUMP}, Node{1200, 240, 1.0, MP_CURVE_LINEAR},
                                  Node{1440, 0, 0.0, MP_CURVE_JUMP}};
    EXPECT_EQ(Nodes(envelope), muted);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Nodes(envelope), (std::vector<Node>{Node{960, 0, 0.0, MP_CURVE_JUMP}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Nodes(envelope), muted);

    // Ranges over either edge of a clip are cut to the clip's window.
    CStream* early = MidiClip(2, 960, 1920);
    CStream* late = MidiClip(3, 960, 1920);
    ASSERT_TRUE(commands::RunClipMuteByTimeOnStream(early, T(480), T(1440), commands::kMute, nullptr));
    ASSERT_TRUE(commands::RunClipMuteByTimeOnStream(late, T(2400), T(4000), commands::kMute, nullptr));
    EXPECT_EQ(Nodes(MuteEnvelope(early)),
              (std::vector<Node>{Node{960, 0, 0.0, MP_CURVE_JUMP}, Node{960, 480, 1.0, MP_CURVE_LINEAR},
                                 Node{1440, 0, 0.0, MP_CURVE_JUMP}}));
    EXPECT_EQ(Nodes(MuteEnvelope(late)),
              (std::vector<Node>{Node{960, 0, 0.0, MP_CURVE_JUMP}, Node{2400, 480, 1.0, MP_CURVE_LINEAR},
                                 Node{2880, 0, 0.0, MP_CURVE_JUMP}}));
    EXPECT_EQ(manager.made, 3);
}

TEST_F(ClipMuteTimeTest, ClosingNodesOnlyWhereTheRangeEndsMutedIntoHeard) {
    CStream* clip = MidiClip(1, 0, 3840);
    std::unique_ptr<CCmdClipMuteByTime> mute(
        commands::NewClipMuteByTime(clip, T(960), T(1920), commands::kMute, nullptr));
    ASSERT_TRUE(mute);
    ASSERT_NE(mute->GetClosingRecord(), nullptr);
    // Making a range heard adds no closing node.
    std::unique_ptr<CCmdClipMuteByTime> heard(
        commands::NewClipMuteByTime(clip, T(2400), T(2880), commands::kMakeHeard, nullptr));
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->GetClosingRecord(), nullptr);
    // Toggling just inside the muted stretch writes heard, without closing.
    std::unique_ptr<CCmdClipMuteByTime> toggle(
        commands::NewClipMuteByTime(clip, T(1200), T(1400), commands::kToggleMute, nullptr));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->GetClosingRecord(), nullptr);
    // Muting up to a heard node that is already there adds none either.
    std::unique_ptr<CCmdClipMuteByTime> upToHeard(
        commands::NewClipMuteByTime(clip, T(2000), T(2400), commands::kMute, nullptr));
    ASSERT_TRUE(upToHeard);
    EXPECT_EQ(upToHeard->GetClosingRecord(), nullptr);

    std::vector<double> values;
    for (const Node& node : Nodes(MuteEnvelope(clip)))
        values.push_back(std::get<2>(node));
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 1.0, 0.0}));
}

TEST_F(ClipMuteTimeTest, WithoutAnEnvelopeManagerNothingIsWritten) {
    document.envelopeManager = nullptr;
    CStream* clip = MidiClip(1, 0, 3840);
    EXPECT_FALSE(commands::RunClipMuteByTimeOnStream(clip, T(0), T(960), commands::kMute, nullptr));
    EXPECT_EQ(MuteEnvelope(clip), nullptr);
    EXPECT_EQ(document.history.GetCount(), 0);
}

TEST_F(ClipMuteTimeTest, LayeredTakesHearTheSelectedHalfAndMuteTheSameSamplesBelow) {
    CStream* upper = MidiClip(1, 0, 3840);
    CStream* lower = MidiClip(1, 0, 3840);
    CUndoComposite* composite = nullptr;
    // Layers off: nothing to do.
    // The upper clip is selected, with the time range over its second half.
    ASSERT_EQ(selection->SelectStream(upper), 1);
    selection->SetFromThru(T(1920), T(3840));
    ASSERT_TRUE(commands::RunClipMuteByTime(selection.get(), &composite));
    EXPECT_EQ(composite, nullptr);

    Track(1)->SetLayersOn(1);
    ASSERT_TRUE(commands::RunClipMuteByTime(selection.get(), &composite));
    ASSERT_NE(composite, nullptr);
    std::unique_ptr<CUndoComposite> step(composite);
    EXPECT_EQ(step->GetChildCount(), 2);
    const std::vector<Node> upperNodes = Nodes(MuteEnvelope(upper));
    const std::vector<Node> lowerNodes = Nodes(MuteEnvelope(lower));
    ASSERT_EQ(upperNodes.size(), 2u);
    ASSERT_EQ(lowerNodes.size(), 3u);
    EXPECT_EQ(std::get<2>(upperNodes[1]), 0.0);
    EXPECT_EQ(std::get<2>(lowerNodes[1]), 1.0);
    // The same stretch: where the upper take is heard the lower one is muted.
    EXPECT_EQ(std::get<0>(upperNodes[1]), std::get<0>(lowerNodes[1]));
    EXPECT_EQ(std::get<1>(upperNodes[1]), std::get<1>(lowerNodes[1]));

    ASSERT_TRUE(step->Undo());
    EXPECT_EQ(Nodes(MuteEnvelope(upper)).size(), 1u);
    EXPECT_EQ(Nodes(MuteEnvelope(lower)).size(), 1u);
}

}  // namespace
}  // namespace vexil_test
