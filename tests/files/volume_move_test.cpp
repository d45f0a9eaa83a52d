// Track volumes of imported projects moved into the levels of their audio
// events.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "files/project_file.h"
#include "files/volume_move.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"

namespace {

TEST(VolumeMove, AnEventLevelFollowsTheTrackVolumeAndVelocityOffset) {
    const struct {
        std::int32_t velocity, volume, offset, expected;
    } cases[] = {
        {0, 127, 0, 0},      // silent stays silent
        {3, 127, 0, 0},      // below the floor of the new scale
        {4, 127, 0, 79},     // the floor itself
        {103, 127, 0, 105},  // (99 * 32 / 123 = 25.8) + 79
        {127, 127, 0, 111},  // the top of the new scale
        {127, 64, 0, 95},    // half volume: 64, then (60 * 32 / 123 = 15.6) + 79
        {100, 127, 10, 97},  // the offset is added before and taken off after
        {120, 127, 20, 91},  // 140 is clamped to 127 before rescaling
        {0, 127, -10, 10},   // a negative sum is clamped to 0, then the offset comes back off
        {127, 0, 0, 0},      // a closed fader
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovedAudioVelocity(c.velocity, c.volume, c.offset), c.expected)
            << c.velocity << " at " << c.volume << " offset " << c.offset;
}

struct VolumeMoveProject {
    // Without a bridge factory the project has no audio side.
    explicit VolumeMoveProject(bool withBridge) {
        if (withBridge)
            bridges.emplace();
        project = std::make_unique<track_fuzz::Project>();
    }
    // A track holding one stream with a note and, when asked, an audio
    // event of the given velocity.
    CTrack* AddTrack(std::int32_t id, bool audio, std::uint8_t velocity) {
        CTrack* track = CTrack::CreateTrack(project->seq, id, audio ? -1 : 0, 1);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        note.SetVelocity(90);
        stream->InsertEvent(0, note);
        if (audio) {
            CEvent wave(vexil_test::FakeAudioEvent(100));
            wave.SetVelocity(velocity);
            stream->InsertEvent(stream->GetEventCount(), wave);
        }
        return track;
    }
    static std::vector<int> Velocities(CTrack* track) {
        std::vector<int> out;
        CStream* stream = track->GetStreamAt(0);
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
            out.push_back(stream->GetEvent(i)->GetVelocity());
        return out;
    }
    std::optional<vexil_test::FakeSeqAudBridgeFactory> bridges;
    vexil_test::FakeAudioEventLayer layer;
    std::unique_ptr<track_fuzz::Project> project;
};

TEST(VolumeMove, AudioEventsTakeTheVolumeAndTheirTrackGoesToFull) {
    VolumeMoveProject fixture(true);
    ASSERT_NE(fixture.project->seq, nullptr);
    ASSERT_NE(fixture.project->seq->GetAudioBridge(), nullptr);
    CTrack* audio = fixture.AddTrack(1, true, 127);
    CTrack* midi = fixture.AddTrack(2, false, 0);
    audio->GetStrip().SetVolume(64.0 / 127.0);
    midi->GetStrip().SetVolume(64.0 / 127.0);
    const double midiVolume = midi->GetStrip().GetVolume();

    CSeq::FileResult result = CSeq::kFileResultSuccess;
    MoveVolumesIntoAudioEvents(fixture.project->seq, &result);
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    EXPECT_EQ(VolumeMoveProject::Velocities(audio), (std::vector<int>{90, 95}));
    EXPECT_DOUBLE_EQ(audio->GetStrip().GetVolume(), 1.0);
    // A track without audio events keeps its volume and its notes.
    EXPECT_EQ(VolumeMoveProject::Velocities(midi), (std::vector<int>{90}));
    EXPECT_DOUBLE_EQ(midi->GetStrip().GetVolume(), midiVolume);
}

// Audio events lying among notes each take the level, side by side or apart; the notes before,
// between and after them keep theirs.
TEST(VolumeMove, EveryAudioEventAmongNotesTakesTheVolume) {
    VolumeMoveProject fixture(true);
    ASSERT_NE(fixture.project->seq->GetAudioBridge(), nullptr);
    CTrack* track = fixture.AddTrack(1, true, 127);
    CStream* stream = track->GetStreamAt(0);
    CEvent note(CEvent::NOTE);
    note.SetVelocity(70);
    CEvent wave(vexil_test::FakeAudioEvent(100));
    wave.SetVelocity(103);
    for (const CEvent* event : {&wave, &note, &note, &wave, &note})
        stream->InsertEvent(stream->GetEventCount(), *event);
    track->GetStrip().SetVolume(64.0 / 127.0);
    track->GetStrip().velocityOffset = 10;

    CSeq::FileResult result = CSeq::kFileResultSuccess;
    MoveVolumesIntoAudioEvents(fixture.project->seq, &result);
    EXPECT_EQ(result, CSeq::kFileResultSuccess);
    EXPECT_EQ(VolumeMoveProject::Velocities(track),
              (std::vector<int>{90, MovedAudioVelocity(127, 64, 10), MovedAudioVelocity(103, 64, 10), 70, 70,
                                MovedAudioVelocity(103, 64, 10), 70}));
    EXPECT_DOUBLE_EQ(track->GetStrip().GetVolume(), 1.0);
}

// Without an audio side only a project that holds audio events fails: a
// plain MIDI import opens.
TEST(VolumeMove, WithoutAnAudioSideOnlyAudioEventsFail) {
    {
        VolumeMoveProject fixture(false);
        ASSERT_NE(fixture.project->seq, nullptr);
        ASSERT_EQ(fixture.project->seq->GetAudioBridge(), nullptr);
        CTrack* midi = fixture.AddTrack(2, false, 0);
        CSeq::FileResult result = CSeq::kFileResultSuccess;
        MoveVolumesIntoAudioEvents(fixture.project->seq, &result);
        EXPECT_EQ(result, CSeq::kFileResultSuccess);
        EXPECT_EQ(VolumeMoveProject::Velocities(midi), (std::vector<int>{90}));
    }
    {
        VolumeMoveProject fixture(false);
        CTrack* audio = fixture.AddTrack(1, true, 127);
        CSeq::FileResult result = CSeq::kFileResultSuccess;
        MoveVolumesIntoAudioEvents(fixture.project->seq, &result);
        EXPECT_EQ(result, kFileResultNoAudioSide);
        EXPECT_EQ(VolumeMoveProject::Velocities(audio), (std::vector<int>{90, 127}));
    }
}

}  // namespace
