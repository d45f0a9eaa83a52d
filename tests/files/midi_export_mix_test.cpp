// What a track exports that its automation decides, with the track's
// parameter groups and envelopes from the real automation library: the
// switched-on mix controls as controllers, and the clip's mute envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "files/midi_export_copy.h"
#include "files/midi_file_writer.h"
#include "foundation/persist/mem_stream_file.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/shape_events.h"

namespace {

using platform::com::ComPtr;

class SmfExportMix : public vexil_test::TrackAutomationFixture {};

TEST_F(SmfExportMix, SwitchedOnMixControlsFollowThePatch) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(track->HasMidiConnections());
    CStrip& strip = track->GetStrip();
    strip.SetChannel(3);
    strip.SetBankSelectMethod(0);
    strip.SetBank(2);
    strip.SetPatch(5);
    strip.SetVolume(1.0);
    strip.SetPan(0.25);
    ASSERT_EQ(track->SetMixParam(21, 1, 0.5f), S_OK);  // reverb send
    ASSERT_EQ(track->EnableMidiControllerGroup(7), S_OK);
    ASSERT_EQ(track->EnableMidiControllerGroup(10), S_OK);
    ComPtr<IParamConnectionGroup> chorus;
    track->GetMidiControllerGroup(chorus.GetAddressOf(), 93);
    ASSERT_TRUE(chorus);
    ASSERT_EQ(chorus->EnableGroup(FALSE), S_OK);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    stream->SetLength(CXTime(stream->GetConverter(), 100000), 0);
    CEvent note(CEvent::NOTE);
    note.SetKey(60);
    note.SetVelocity(100);
    note.SetTick(960);
    ASSERT_EQ(stream->InsertEvent(0, note), 1);

    struct Case {
        bool leadIn;
        std::int32_t controllersAt;
    };
    // Beat 2 of measure 1 at tick 5 × channel + 3 with a lead-in, else 0.
    for (const Case& c : {Case{true, 960 + 18}, Case{false, 0}}) {
        auto copy = CMidiExportCopy::Create(seq);
        ASSERT_EQ(copy->MergeTrack(track, true, c.leadIn, c.leadIn ? 3840 : 0), 1);
        copy->SortStream();
        std::vector<std::array<std::int32_t, 3>> controllers;
        for (std::size_t i = 0; i < copy->GetEventCount(); ++i) {
            const MidiExportEvent& e = copy->GetEvent(i);
            const std::int32_t number = e.event->GetControlNumber();
            if (e.kindByte == 0xB3 && number != 0 && number != 32)
                controllers.push_back({e.tick, number, e.event->GetControlValue()});
        }
        const std::int32_t at = c.controllersAt;
        EXPECT_EQ(controllers, (std::vector<std::array<std::int32_t, 3>>{
                                   {at, 10, 32}, {at, 91, 64}, {at, 7, 127}}))
            << c.leadIn;
    }
}

TEST_F(SmfExportMix, AClipsMuteEnvelopeSilencesItsEvents) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTempoEntry tempo;
    tempo.tempo = 12000;  // 960 ticks a half second
    seq->GetTempoMap()->Reset(seq, tempo);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* notes = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(notes, nullptr);
    notes->SetLength(CXTime(notes->GetConverter(), 100000), 0);
    for (std::int32_t i = 0; i < 4; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(60 + i));
        note.SetVelocity(100);
        note.SetTick(i * 960);
        ASSERT_EQ(notes->InsertEvent(i, note), 1);
    }
    constexpr GUID kClipMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
    CStream* mute = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(mute, nullptr);
    ASSERT_EQ(mute->SetEnvelopeTarget(CONTAINER_CLIP, 1, GUID_NULL, kClipMute, 0, CATEGORY_MIXER,
                                      GUID_NULL, false),
              S_OK);
    ASSERT_EQ(mute->SetClip(notes->GetClipPtr()), S_OK);
    // Heard for the first second, muted from then on.
    ASSERT_EQ(mute->InsertEventAt(
                  0, vexil_test::ShapeEventOf(mute->GetConverter(), 0, 0, 0.0, 0.0, MP_CURVE_JUMP)),
              1);
    ASSERT_EQ(mute->InsertEventAt(
                  1, vexil_test::ShapeEventOf(mute->GetConverter(), 1, 0, 1.0, 1.0, MP_CURVE_JUMP)),
              1);
    ASSERT_EQ(notes->FindLinkedEnvelopeStream(kClipMute), mute);
    auto copy = CMidiExportCopy::Create(seq);
    ASSERT_EQ(copy->MergeTrack(track, false, false, 0), 1);
    std::vector<std::int32_t> keys;
    for (std::size_t i = 0; i < copy->GetEventCount(); ++i)
        keys.push_back(copy->GetEvent(i).key);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{60, 61}));
}

// A project whose tracks get the MIDI engine's own output connections, so
// that a group's envelope is rendered into controller events.
class SmfExportAutomation : public vexil_test::TrackAutomationFixture {
protected:
    SmfExportAutomation() { SetTrackMidiConnectionFactory(&realConnections); }
    ~SmfExportAutomation() override { SetTrackMidiConnectionFactory(&connectionFactory); }

    // Controller 7 on channel 2 in the copy: (tick, value) in order.
    static std::vector<std::array<std::int32_t, 2>> VolumeEvents(const CMidiExportCopy& copy) {
        std::vector<std::array<std::int32_t, 2>> out;
        for (std::size_t i = 0; i < copy.GetEventCount(); ++i) {
            const MidiExportEvent& e = copy.GetEvent(i);
            if (e.kindByte == 0xB2 && e.event->GetControlNumber() == 7)
                out.push_back({e.tick, e.event->GetControlValue()});
        }
        return out;
    }

    // Whether the project's format-1 file holds controller 7 at 127 (with
    // or without its status byte).
    static bool SmfAutoHoldsFullVolume(CSeq* seq) {
        CMemStreamFile file;
        CSeq::FileResult result = -1;
        WriteMidiFileFormat1(&file, seq, 0, &result);
        EXPECT_EQ(result, CSeq::kFileResultSuccess);
        const std::vector<std::uint8_t>& bytes = file.GetBytes();
        const std::array<std::uint8_t, 2> full{0x07, 0x7F};
        return std::search(bytes.begin(), bytes.end(), full.begin(), full.end()) != bytes.end();
    }

    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory realConnections{inputs};
};

TEST_F(SmfExportAutomation, AVolumeEnvelopeBecomesControllerSevenEvents) {
    ASSERT_TRUE(library.Registered());
    CSeq* seq = NewSeq(true);
    CTempoEntry tempo;
    tempo.tempo = 12000;
    seq->GetTempoMap()->Reset(seq, tempo);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(track->HasMidiConnections());
    track->GetStrip().SetChannel(2);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    stream->SetLength(CXTime(stream->GetConverter(), 100000), 0);
    for (std::int32_t i = 0; i < 4; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetKey(60);
        note.SetVelocity(100);
        note.SetTick(i * 960);
        note.SetDuration(480);
        ASSERT_EQ(stream->InsertEvent(i, note), 1);
    }

    ASSERT_FALSE(SmfAutoHoldsFullVolume(seq));

    // The volume group switched on: only its set-up message, no envelope yet.
    ASSERT_EQ(track->EnableMidiControllerGroup(7), S_OK);
    {
        auto copy = CMidiExportCopy::Create(seq);
        ASSERT_EQ(copy->MergeTrack(track, true, false, 0), 1);
        EXPECT_EQ(VolumeEvents(*copy).size(), 1u);
    }

    // The track's volume envelope: a rise from silence to full over the
    // first second (two beats), held from then on.
    CStream* envelope = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->SetEnvelopeTarget(
                  CONTAINER_TRACK, CTrackMidiConnections::ContainerNumber(track), GUID_NULL,
                  CTrackMidiConnections::kControllerParameter, 7, CATEGORY_MIXER, GUID_NULL, true),
              S_OK);
    ASSERT_EQ(envelope->InsertEventAt(0, vexil_test::ShapeEventOf(envelope->GetConverter(), 0, 1,
                                                                  0.0, 1.0, MP_CURVE_LINEAR)),
              1);

    // With a lead-in the rendered events move with the music.
    for (const std::int32_t lead : {0, 3840}) {
        auto copy = CMidiExportCopy::Create(seq);
        ASSERT_EQ(copy->MergeTrack(track, true, lead != 0, lead), 1);
        copy->SortStream();
        // The set-up message comes first, then the rendered ride.
        auto events = VolumeEvents(*copy);
        ASSERT_GE(events.size(), 4u) << lead;
        events.erase(events.begin());
        EXPECT_EQ(events.front()[0], lead);
        EXPECT_EQ(events.front()[1], 0);
        EXPECT_EQ(events.back()[1], 127);
        EXPECT_LE(events.back()[0], lead + 1920);
        for (std::size_t i = 1; i < events.size(); ++i) {
            EXPECT_LT(events[i - 1][0], events[i][0]) << lead << " " << i;
            EXPECT_LT(events[i - 1][1], events[i][1]) << lead << " " << i;
        }
    }

    // The written file carries the ride up to full volume (controller 7 at
    // 127; the set-up message holds the group's current value).
    EXPECT_TRUE(SmfAutoHoldsFullVolume(seq));
}

}  // namespace
