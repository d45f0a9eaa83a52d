// A strip's values that live in the track's automation groups, through the
// real automation library: the automated Key+ and Vel+, the mute threshold
// and the mute bit written to the group, and volume kept pending in either
// default offset mode.
#include <gtest/gtest.h>

#include "model/seq/strip.h"
#include "tests/model/track_automation_fixture.h"

namespace {

using platform::com::ComPtr;

class StripAutomationTest : public vexil_test::TrackAutomationFixture {
protected:
    static constexpr GUID kStripVelocityOffset =
        platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
    static constexpr std::uint32_t kStripAnyNumber = 0xFFFFFFFFu;
};

TEST_F(StripAutomationTest, AutomatedOffsetsMapTheGroupOntoMinus127To127) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(midi, nullptr);
    CStrip& strip = midi->GetStrip();
    // Without groups the offsets are 0.
    EXPECT_EQ(strip.GetKeyOffsetAt(0), 0);
    EXPECT_EQ(strip.GetEffectiveVelocityOffset(), 0);
    auto key = Console(DocOf(seq).Get(), 1, kKeyOffset, kStripAnyNumber);
    auto velocity = Console(DocOf(seq).Get(), 1, kStripVelocityOffset, kStripAnyNumber);
    ASSERT_TRUE(key && velocity);
    const struct {
        double value;
        std::int32_t offset;
    } cases[] = {{0.0, -127}, {0.5, 0}, {1.0, 127}, {0.75, 64}};
    for (const auto& c : cases) {
        ASSERT_EQ(key->Group()->Notify(nullptr, c.value, FALSE), S_OK);
        ASSERT_EQ(velocity->Group()->Notify(nullptr, c.value, FALSE), S_OK);
        EXPECT_EQ(strip.GetKeyOffsetAt(0), c.offset) << c.value;
        EXPECT_EQ(strip.GetEffectiveKeyOffset(), c.offset) << c.value;
        EXPECT_EQ(strip.GetEffectiveVelocityOffset(), c.offset) << c.value;
    }
}

TEST_F(StripAutomationTest, MuteGroupAboveOneHalfMutesAndTheMuteBitReachesIt) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_NE(audio, nullptr);
    CStrip& strip = audio->GetStrip();
    ComPtr<IParamConnectionGroup> group;
    audio->GetMuteGroup(group.GetAddressOf());
    ASSERT_TRUE(group);
    for (auto [value, muted] : {std::pair{0.5, 0}, {0.51, 1}, {0.0, 0}}) {
        ASSERT_EQ(group->Notify(nullptr, value, FALSE), S_OK);
        EXPECT_EQ(strip.IsMutedAt(0), muted) << value;
        EXPECT_EQ((strip.GetStatusFlags() & CStrip::kMutedByAutomation) != 0, muted != 0) << value;
    }
    // Setting the bit writes 1.0 to the group, clearing it 0.0.
    EXPECT_EQ(strip.ChangeStatusFlags(CStrip::kMutedByAutomation, 0), S_OK);
    double value = 0;
    ASSERT_EQ(group->GetCurrentValue(&value), S_OK);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(strip.ChangeStatusFlags(0, CStrip::kMutedByAutomation), S_OK);
    ASSERT_EQ(group->GetCurrentValue(&value), S_OK);
    EXPECT_EQ(value, 0.0);
}

TEST_F(StripAutomationTest, PendingVolumeFollowsTheDefaultOffsetMode) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(false);
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(midi, nullptr);
    CStrip& strip = midi->GetStrip();
    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(seq->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
    const GUID controller = kController;
    for (std::int32_t mode : {0, 1}) {
        ASSERT_EQ(groups->SetDefaultOffsetMode(mode), S_OK);
        strip.SetVolume(0.3);
        strip.SetPan(0.2);
        double plain = 0, offset = 0;
        std::uint32_t flag = 0;
        ASSERT_FALSE(midi->FindPendingParam(controller, 7, &plain, &offset, &flag));
        EXPECT_DOUBLE_EQ(mode ? offset : plain, 0.3) << mode;
        EXPECT_DOUBLE_EQ(mode ? plain : offset, CStrip::kDefaultVolume) << mode;
        ASSERT_FALSE(midi->FindPendingParam(controller, 10, &plain, &offset, &flag));
        EXPECT_DOUBLE_EQ(mode ? plain : offset, CStrip::kDefaultPan) << mode;
        EXPECT_DOUBLE_EQ(strip.GetVolume(), 0.3) << mode;
        EXPECT_DOUBLE_EQ(strip.GetPan(), 0.2) << mode;
    }
    ASSERT_EQ(groups->SetDefaultOffsetMode(0), S_OK);
}

}  // namespace
