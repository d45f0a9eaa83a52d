// The mix states a mixdown neutralises in its copy and writes back: track
// mute and archive (also on the project's track), sends of buses, and the
// restore that reaches every entry after a failed lookup.
#include "ui/commands/mixdown_mix_enables.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/commands/aud_command_fixture.h"

namespace {

// A project with audio track 10, muted and archived, and track 11, left plain, together with a
// mixdown copy of it. Tests apply the enables to the copy and compare it with the project's own
// tracks.
class MixdownMixEnablesTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    void SetUp() override {
        AudCommandUiFixture::SetUp();
        muted = AudioTrack(10, u"Muted");
        plain = AudioTrack(11, u"Plain");
        ASSERT_NE(muted, nullptr);
        ASSERT_NE(plain, nullptr);
        muted->SetMute(TRUE);
        muted->GetStrip().SetArchived(1);
        // The copy has to come after the mute and archive calls, because the tests expect track 10
        // of the copy to start out with both.
        copy = seq->CreateMixdownCopy(TRUE, 1);
        ASSERT_NE(copy, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so the copy may still be null. It
        // is destroyed before the base fixture takes down the project.
        if (copy)
            CSeq::Destroy(copy);
        AudCommandUiFixture::TearDown();
    }
    // Tracks keep their ids in the copy, so 10 and 11 find the counterparts of the project's
    // tracks. Gives null after a failed lookup.
    CTrack* CopyTrack(std::int32_t id) {
        CTrack* t = nullptr;
        EXPECT_EQ(copy->GetTrackById(id, &t), S_OK);
        return t;
    }
    static bool IsMuted(CTrack* t) {
        return (t->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0;
    }

    CTrack* muted = nullptr;
    CTrack* plain = nullptr;
    // Set only by the MIDI test; null in the others.
    CTrack* midi = nullptr;
    CSeq* copy = nullptr;
};

}  // namespace

TEST_F(MixdownMixEnablesTest, MutedArchivedTrackSoundsAndIsArchivedAgainAfter) {
    BOUNCE_SETTINGS s;
    // Zero means the render should ignore mutes. That also lifts the archive state, as the checks
    // below show.
    s.ApplyTrackMute = 0;
    CMixdownMixEnables enables(&s);
    enables.ApplyTrackMixEnables(copy, seq);
    CTrack* c = CopyTrack(10);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(IsMuted(c));
    EXPECT_EQ(c->GetStrip().archived, 0);
    EXPECT_EQ(muted->GetStrip().archived, 0);  // shared with the project
    EXPECT_EQ(enables.MuteStates.at(10), 1);
    EXPECT_EQ(enables.ArchiveStates.at(10), 1);
    // A track that was not archived is recorded too, with 0, so the map does not list archived
    // tracks alone.
    EXPECT_EQ(enables.ArchiveStates.at(11), 0);

    // The topology may be null here, since only track states were recorded.
    EXPECT_EQ(enables.RestoreMixEnables(copy, seq, nullptr), S_OK);
    EXPECT_TRUE(IsMuted(c));
    EXPECT_EQ(c->GetStrip().archived, 1);
    EXPECT_EQ(muted->GetStrip().archived, 1);
    EXPECT_EQ(plain->GetStrip().archived, 0);
}

TEST_F(MixdownMixEnablesTest, AllFlagsOnRecordNothing) {
    BOUNCE_SETTINGS s;
    CMixdownMixEnables enables(&s);
    enables.ApplyTrackMixEnables(copy, seq);
    vexil_test::FakeTopologyGraph graph;
    // S_FALSE reports that there was nothing to do. With default settings the maps stay empty and
    // the copied track stays muted.
    EXPECT_EQ(enables.ApplyBusMixEnables(&graph), S_FALSE);
    EXPECT_TRUE(enables.MuteStates.empty());
    EXPECT_TRUE(enables.ArchiveStates.empty());
    EXPECT_TRUE(enables.StripArchiveStates.empty());
    EXPECT_TRUE(enables.PhaseStates.empty());
    EXPECT_TRUE(enables.GainStates.empty());
    EXPECT_TRUE(enables.SendStates.empty());
    EXPECT_TRUE(IsMuted(CopyTrack(10)));
}

TEST_F(MixdownMixEnablesTest, GainAndStripArchiveAreNeutralisedAndPutBack) {
    BOUNCE_SETTINGS s;
    s.ApplyTrackGain = 0;
    s.ApplyStripArchive = 0;
    CTrack* c = CopyTrack(11);
    // Set on the copy after it was made, so 0.8 exists only there. Applying replaces it with the
    // neutral 0.5, and the restore has to bring back 0.8 from the record.
    c->GetStrip().SetGain(0.8);
    CMixdownMixEnables enables(&s);
    enables.ApplyTrackMixEnables(copy, seq);
    EXPECT_DOUBLE_EQ(c->GetStrip().GetGain(), 0.5);
    // The strip archive setting lifts the archive state by itself, with the track mute setting
    // left on.
    EXPECT_EQ(CopyTrack(10)->GetStrip().archived, 0);
    EXPECT_EQ(enables.RestoreMixEnables(copy, seq, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(c->GetStrip().GetGain(), 0.8);
    EXPECT_EQ(CopyTrack(10)->GetStrip().archived, 1);
}

TEST_F(MixdownMixEnablesTest, RestrictUnmuteLeavesMidiTracksMuted) {
    // On the project itself: the copy of a MIDI track needs ports this
    // fixture does not have.
    midi = CTrack::CreateTrack(seq, 12, 0, 1);
    ASSERT_NE(midi, nullptr);
    ASSERT_FALSE(midi->IsAudioTrack());
    midi->SetMute(TRUE);
    BOUNCE_SETTINGS s;
    s.ApplyTrackMute = 0;
    s.RestrictUnmute = 1;
    CMixdownMixEnables enables(&s);
    // The project stands in for both the copy and the original, so the states are changed directly
    // on its tracks.
    enables.ApplyTrackMixEnables(seq, seq);
    EXPECT_TRUE(IsMuted(midi));
    EXPECT_FALSE(IsMuted(muted));
    // A track that was left alone gets no entry, so there is no recorded mute for a restore to
    // write back.
    EXPECT_EQ(enables.MuteStates.count(12), 0u);
    EXPECT_EQ(enables.MuteStates.count(10), 1u);
}

TEST(MixdownMixEnables, SendsOfAThreeOutputBusAreOffDuringTheRender) {
    vexil_test::FakeTopologyGraph graph;
    auto* bus = graph.AddBus(0, 0, u"Bus");
    // The bus already has output 0, so these two calls add outputs 1 and 2, the sends.
    bus->NewOutput();
    bus->NewOutput();
    bus->outputs[1].enabled = true;
    bus->outputs[2].enabled = false;  // a send already off stays off
    BOUNCE_SETTINGS s;
    s.ApplySends = 0;
    CMixdownMixEnables enables(&s);
    ASSERT_EQ(enables.ApplyBusMixEnables(&graph), S_OK);
    EXPECT_TRUE(bus->outputs[0].enabled);
    EXPECT_FALSE(bus->outputs[1].enabled);
    EXPECT_FALSE(bus->outputs[2].enabled);
    // Only sends are recorded, so entry 0 belongs to output 1 and entry 1 to output 2. Output 0 is
    // neither switched off nor listed.
    EXPECT_EQ(enables.SendStates.at(bus->id), (std::vector<std::int32_t>{1, 0}));
    // Bus states need only the topology, so both sequences may be null.
    ASSERT_EQ(enables.RestoreMixEnables(nullptr, nullptr, &graph), S_OK);
    EXPECT_TRUE(bus->outputs[0].enabled);
    EXPECT_TRUE(bus->outputs[1].enabled);
    EXPECT_FALSE(bus->outputs[2].enabled);
}

TEST_F(MixdownMixEnablesTest, RestoreReachesEveryEntryAfterAFailedLookup) {
    vexil_test::FakeTopologyGraph graph;
    auto* a = graph.AddBus(0, 0, u"A");
    auto* b = graph.AddBus(0, 0, u"B");
    BOUNCE_SETTINGS s;
    s.ApplyTrackMute = 0;
    CMixdownMixEnables enables(&s);
    enables.ApplyTrackMixEnables(copy, seq);
    enables.RecordChannelState(a->id, 2, 2);
    enables.RecordChannelState(a->id, 6, 6);  // the first record stays
    enables.RecordChannelState(5, 2, 2);  // gone from the topology; met first
    enables.RecordChannelState(b->id, 1, 1);
    // Stands for a change of width during the render. The restore must bring back 2 and 1, and a
    // result of 6 on the first bus would mean that its second record had replaced the first.
    a->outputs[0].channels = 6;
    b->outputs[0].channels = 6;
    // The missing bus decides the return value but does not end the work: both remaining buses and
    // the track states are still written back.
    EXPECT_EQ(enables.RestoreMixEnables(copy, seq, &graph), E_INVALIDARG);
    EXPECT_EQ(a->outputs[0].channels, 2u);
    EXPECT_EQ(b->outputs[0].channels, 1u);
    EXPECT_EQ(muted->GetStrip().archived, 1);
    EXPECT_EQ(CopyTrack(10)->GetStrip().archived, 1);
}
