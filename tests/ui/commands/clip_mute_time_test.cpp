// Muting stretches of time inside clips through their mute envelopes: the
// nodes each step writes, what undo takes out, the clip window's clamp, and
// the layered-takes edit over a selection.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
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
    // From the clip start on, the range takes the place of the heard node.
    EXPECT_EQ(Nodes(MuteEnvelope(early)),
              (std::vector<Node>{Node{960, 480, 1.0, MP_CURVE_LINEAR}, Node{1440, 0, 0.0, MP_CURVE_JUMP}}));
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

    // The toggle cut the muted stretch in two around its heard node.
    std::vector<double> values;
    for (const Node& node : Nodes(MuteEnvelope(clip)))
        values.push_back(std::get<2>(node));
    EXPECT_EQ(values, (std::vector<double>{0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0}));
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

// Ranges written over stretches that are muted or heard already. The clip
// spans ten units; a pattern tells for the middle of each unit whether the
// envelope, as the engine reads it, mutes there ('M') or not ('-').
constexpr std::int32_t kUnit = 192;
constexpr std::int32_t kClipStart = 960;

// m mute, h make heard, t toggle over [from, to) units; J and j draw a jump
// to muted or heard at `from` straight into the envelope, as its editor does.
struct Step {
    char kind;
    std::int32_t from;
    std::int32_t to;
};

struct OverlapCase {
    const char* name;
    std::vector<Step> earlier;
    const char* was;
    Step edit;
    const char* now;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

// Each node starts after the one before it has ended: no stale node of an
// earlier range is left lying under or at the start of a newer one.
bool FollowOneAnother(const std::vector<Node>& nodes) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const auto [start, length, value, curve] = nodes[i - 1];
        if (std::get<0>(nodes[i]) <= start || std::get<0>(nodes[i]) < start + length)
            return false;
    }
    return true;
}

class ClipMuteOverlapTest : public ClipMuteTimeTest,
                            public ::testing::WithParamInterface<OverlapCase> {
protected:
    CXTime U(std::int32_t units) { return T(kClipStart + units * kUnit); }
    BOOL Run(CStream* clip, const Step& step) {
        if (step.kind == 'J' || step.kind == 'j') {
            CStream* envelope = MuteEnvelope(clip);
            if (!envelope)
                return FALSE;
            CShapeEvent jump(envelope->GetConverter());
            jump.SetCurveKind(MP_CURVE_JUMP);
            jump.SetStart(U(step.from));
            jump.SetStartValue(step.kind == 'J' ? 1.0 : 0.0);
            jump.SetEndValue(jump.GetStartValue());
            return envelope->InsertEvent(envelope->FindEventIndexAfter(U(step.from), false),
                                         CEvent(jump)) ? TRUE : FALSE;
        }
        const std::int32_t mode = step.kind == 'm'   ? commands::kMute
                                  : step.kind == 'h' ? commands::kMakeHeard
                                                     : commands::kToggleMute;
        return commands::RunClipMuteByTimeOnStream(clip, U(step.from), U(step.to), mode, nullptr);
    }
    std::string Pattern(CStream* clip) {
        CStream* envelope = MuteEnvelope(clip);
        std::string out;
        for (std::int32_t unit = 0; unit < 10; ++unit) {
            std::int64_t at = T(kClipStart + unit * kUnit + kUnit / 2).GetRefTime();
            double value = 0.0;
            if (envelope)
                envelope->GetValueAt(&at, &value);
            out += value >= 0.5 ? 'M' : '-';
        }
        return out;
    }
};

TEST_P(ClipMuteOverlapTest, TheRangeGetsTheNewStateAndEverythingElseKeepsItsOwn) {
    const OverlapCase& c = GetParam();
    CStream* clip = MidiClip(1, kClipStart, 10 * kUnit);
    for (const Step& step : c.earlier)
        ASSERT_TRUE(Run(clip, step));
    ASSERT_EQ(Pattern(clip), c.was);
    const std::vector<Node> before = Nodes(MuteEnvelope(clip));
    const std::int32_t steps = document.history.GetCount();

    ASSERT_TRUE(Run(clip, c.edit));
    EXPECT_EQ(Pattern(clip), c.now);
    EXPECT_EQ(document.history.GetCount(), steps + 1);
    const std::vector<Node> after = Nodes(MuteEnvelope(clip));
    EXPECT_TRUE(FollowOneAnother(after)) << ::testing::PrintToString(after);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Nodes(MuteEnvelope(clip)), before);
    EXPECT_EQ(Pattern(clip), c.was);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Nodes(MuteEnvelope(clip)), after);
    EXPECT_EQ(Pattern(clip), c.now);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ClipMuteOverlapTest,
    ::testing::Values(
        OverlapCase{"MuteInside", {{'m', 2, 8}}, "--MMMMMM--", {'m', 4, 6}, "--MMMMMM--"},
        OverlapCase{"MuteCovering", {{'m', 4, 6}}, "----MM----", {'m', 2, 8}, "--MMMMMM--"},
        OverlapCase{"MuteOverTheStart", {{'m', 4, 7}}, "----MMM---", {'m', 2, 5}, "--MMMMM---"},
        OverlapCase{"MuteOverTheEndFromTheSameStart", {{'m', 3, 5}}, "---MM-----", {'m', 3, 6},
                    "---MMM----"},
        OverlapCase{"MuteOverTheEnd", {{'m', 3, 5}}, "---MM-----", {'m', 4, 7}, "---MMMM---"},
        OverlapCase{"MuteRightAfter", {{'m', 3, 5}}, "---MM-----", {'m', 5, 7}, "---MMMM---"},
        OverlapCase{"MuteRightBefore", {{'m', 5, 7}}, "-----MM---", {'m', 3, 5}, "---MMMM---"},
        OverlapCase{"MuteOverTwoStretches", {{'m', 2, 4}, {'m', 6, 8}}, "--MM--MM--", {'m', 3, 7},
                    "--MMMMMM--"},
        OverlapCase{"MuteFromBeforeTheClip", {{'m', 2, 5}}, "--MMM-----", {'m', -2, 3},
                    "MMMMM-----"},
        OverlapCase{"MuteBeforeAHeardStretch", {{'h', 6, 8}}, "----------", {'m', 2, 4},
                    "--MM------"},
        OverlapCase{"MuteNothing", {{'m', 7, 9}}, "-------MM-", {'m', 5, 5}, "-------MM-"},
        OverlapCase{"HearInside", {{'m', 2, 8}}, "--MMMMMM--", {'h', 4, 6}, "--MM--MM--"},
        OverlapCase{"HearCovering", {{'m', 4, 6}}, "----MM----", {'h', 2, 8}, "----------"},
        OverlapCase{"HearOverTheStart", {{'m', 4, 8}}, "----MMMM--", {'h', 2, 6}, "------MM--"},
        OverlapCase{"HearOverTheEnd", {{'m', 2, 6}}, "--MMMM----", {'h', 4, 8}, "--MM------"},
        OverlapCase{"HearRightAfter", {{'m', 3, 5}}, "---MM-----", {'h', 5, 7}, "---MM-----"},
        OverlapCase{"HearOverTwoStretches", {{'m', 2, 4}, {'m', 6, 8}}, "--MM--MM--", {'h', 3, 7},
                    "--M----M--"},
        OverlapCase{"HearInsideADrawnStretch", {{'h', 0, 1}, {'J', 2, 0}, {'j', 8, 0}},
                    "--MMMMMM--", {'h', 4, 6}, "--MM--MM--"},
        OverlapCase{"ToggleInsideMuted", {{'m', 2, 8}}, "--MMMMMM--", {'t', 4, 6}, "--MM--MM--"},
        OverlapCase{"ToggleHeardIntoMuted", {{'m', 7, 9}}, "-------MM-", {'t', 4, 8},
                    "----MMMMM-"}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexil_test
