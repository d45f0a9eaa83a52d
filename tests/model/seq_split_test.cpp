// Splitting mixed streams after a project was read: audio leaves streams
// that also hold MIDI, and on audio tracks each controller gets a stream.
#include <gtest/gtest.h>

#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_project.h"

namespace {

using vexil_test::SeqFixture;

// Each splitting test fills one stream of a track, runs SplitMixedStreams and reads back the
// track's stream list, while the key test calls CSeq::EventClassKey directly. CreateSeq has to
// come first in a test, since At and the track lookups go through seq.
class SeqSplitTest : public SeqFixture {
protected:
    CXTime At(std::int32_t tick) { return CXTime(seq->GetTimeServer(), tick); }
    // A null stream is reported with EXPECT because the ASSERT macros need a function that returns
    // void, so the calling test carries on after a failure here.
    CStream* NewStream(CTrack* track) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        return stream;
    }
    // Kind bytes of a stream's events, in order.
    static std::vector<int> Kinds(CStream* stream) {
        std::vector<int> kinds;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
            kinds.push_back(stream->GetEvent(i)->GetKindByte());
        return kinds;
    }
};

TEST_F(SeqSplitTest, EventClassKeys) {
    CreateSeq();
    struct Case {
        CEvent event;
        BOOL audioKey;
        std::uint32_t key;
    };
    // Without the audio key, a controller's number, channel and kind are packed together: control
    // 7 on channel 2 gives 7 | 0x200 = 0x207, and with the shift and the kind 0x020700B0. With the
    // audio key the same event falls to 0, like a note, while SHAPE keeps a key of its own.
    const Case cases[] = {
        {CEvent(CEvent::NOTE | 3, 60, 100), TRUE, 0},
        {CEvent(CEvent::CONTROL | 2, 7, 100), TRUE, 0},
        {CEvent(CEvent::CONTROL | 2, 7, 100), FALSE, ((7u | 2u << 8) << 16) | 0xB0},
        {CEvent(CEvent::NRPN | 1, 300, 5), FALSE, ((300u | 1u << 8) << 16) | 0x70},
        {CEvent(CEvent::SYSX, 1), FALSE, CEvent::SYSXDATA},
        {CEvent(CEvent::kValue16, 1), FALSE, CEvent::SYSXDATA},
        {CEvent(CEvent::NOTE, 60, 100), FALSE, 0},
        {CEvent(CEvent::SHAPE), TRUE, CEvent::SHAPE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSeq::EventClassKey(c.event, c.audioKey), c.key)
            << int(c.event.GetKindByte()) << " audioKey " << c.audioKey;
    // A WAVE event's nonzero key is what tells it from notes and controllers, which share 0 under
    // the audio key.
    EXPECT_EQ(CSeq::EventClassKey(CEvent(vexil_test::FakeAudioEvent(10)), TRUE), CEvent::WAVE);
}

TEST_F(SeqSplitTest, AudioLeavesAStreamThatAlsoHoldsNotes) {
    CreateSeq();
    AddTracks({1});
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    CStream* mixed = NewStream(track);
    ASSERT_EQ(mixed->InsertEvent(0, CEvent(vexil_test::FakeAudioEvent(100))), 1);
    ASSERT_EQ(mixed->InsertEvent(1, CEvent(CEvent::NOTE, At(10))), 1);
    ASSERT_EQ(mixed->InsertEvent(2, CEvent(CEvent::NOTE, At(20))), 1);
    // Confirms that the stream counts as mixed before the split, so that the zeros checked at the
    // end show a change.
    ASSERT_EQ(mixed->GetMixState(), 1);
    std::int64_t before[2] = {0, 0};
    mixed->GetEvent(1, &before[0]);
    mixed->GetEvent(2, &before[1]);

    ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 2);
    // The audio event stays in the original stream object and the notes move to a second stream,
    // so the notes at indices 1 and 2 are found at 0 and 1 there.
    EXPECT_EQ(track->GetStreamAt(0), mixed);
    EXPECT_EQ(Kinds(mixed), (std::vector<int>{CEvent::WAVE}));
    CStream* notes = track->GetStreamAt(1);
    EXPECT_EQ(Kinds(notes), (std::vector<int>{CEvent::NOTE, CEvent::NOTE}));
    // The notes keep their project times.
    std::int64_t after[2] = {0, 0};
    notes->GetEvent(0, &after[0]);
    notes->GetEvent(1, &after[1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(mixed->GetMixState(), 0);
    EXPECT_EQ(notes->GetMixState(), 0);
}

TEST_F(SeqSplitTest, AnAudioTracksControllersGetAStreamEach) {
    CreateSeq();
    // Port -1 makes this an audio track. It is created directly, not through AddTracks, so its id
    // is also entered in the fake document's topology by hand.
    CTrack* track = CTrack::CreateTrack(seq, 4, -1, 1);
    ASSERT_NE(track, nullptr);
    doc->topology.tracks.push_back(4);
    ASSERT_TRUE(track->IsAudioTrack());
    CStream* controls = NewStream(track);
    ASSERT_EQ(controls->InsertEvent(0, CEvent(CEvent::CONTROL | 2, 7, 90)), 1);
    CEvent pan(CEvent::CONTROL | 5, 10, 64);
    pan.SetTime(At(10));
    ASSERT_EQ(controls->InsertEvent(1, pan), 1);
    // Same controller as the first event but another channel. Keyed with their channels, the two
    // would differ (0x020700B0 and 0x030700B0) and three streams would result; on channel 0 both
    // give 0x000700B0 and pan gives 0x000A00B0, hence two.
    CEvent volume(CEvent::CONTROL | 3, 7, 80);
    volume.SetTime(At(20));
    ASSERT_EQ(controls->InsertEvent(2, volume), 1);

    ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 2);
    // The old stream keeps the key of its last event: volume, now on channel 0.
    EXPECT_EQ(track->GetStreamAt(0), controls);
    EXPECT_EQ(Kinds(controls), (std::vector<int>{CEvent::CONTROL, CEvent::CONTROL}));
    for (std::int32_t i = 0; i < controls->GetEventCount(); ++i)
        EXPECT_EQ(controls->GetEvent(i)->GetControlNumber(), 7);
    CStream* pans = track->GetStreamAt(1);
    ASSERT_EQ(pans->GetEventCount(), 1);
    EXPECT_EQ(pans->GetEvent(0)->GetControlNumber(), 10);
    EXPECT_EQ(pans->GetEvent(0)->GetChannel(), 0);
}

TEST_F(SeqSplitTest, StreamsOfOneClassAreLeftAlone) {
    CreateSeq();
    AddTracks({1});
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    CStream* notes = NewStream(track);
    ASSERT_EQ(notes->InsertEvent(0, CEvent(CEvent::NOTE, At(0))), 1);
    // A note and a controller both have key 0 under the audio key, so on this track they form one
    // class. Keyed as on an audio track they would differ, 0 against 0x010700B0.
    ASSERT_EQ(notes->InsertEvent(1, CEvent(CEvent::CONTROL | 1, 7, 10)), 1);
    ASSERT_EQ(seq->SplitMixedStreams(), S_OK);
    EXPECT_EQ(track->GetStreamCount(), 1);
    EXPECT_EQ(notes->GetEventCount(), 2);
}

}  // namespace
