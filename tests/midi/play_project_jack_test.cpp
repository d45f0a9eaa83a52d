// A project built in code played by the running engine, with its play thread
// and the real clock, to a JACK peer: every message arrives, in order, on the
// right channel. Skips when no JACK server answers (the test command starts
// one); timing is the benchmark's business.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "tests/support/jack_engine_rig.h"
#include "tests/support/jack_peer.h"
#include "tests/support/fake_seq_host_objects.h"

namespace {

CEvent JackPlayNote(std::int32_t tick, std::uint8_t key) {
    CEvent e(CEvent::NOTE);
    e.SetKey(key);
    e.SetVelocity(100);
    e.SetDuration(60);
    e.SetTick(tick);
    return e;
}

TEST(PlayProjectJack, EveryMessageReachesThePeerInOrderOnItsChannel) {
    vexil_test::JackMidiPeer peer;
    if (!peer.Running())
        GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
    vexil_test::JackEngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(peer, VEXIL_PELMOXA_LIBRARY));
    CTransportControl* transport = GetTransportControl();
    CEngineState& state = rig.state;
    vexil_test::FakeAudioDocumentFactory& factory = rig.factory;

    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    seq->GetOutputProps().ZeroControllersOnStop = 0;  // no resets at stop
    CTempoEntry tempo;
    tempo.tempo = 12000;
    ASSERT_TRUE(seq->GetTempoMap()->Reset(seq, tempo));
    const std::uint8_t keys[2][2] = {{60, 62}, {48, 50}};
    for (std::int32_t t = 0; t < 2; ++t) {
        CTrack* track = CTrack::CreateTrack(seq, t + 1, 0, 1);
        ASSERT_NE(track, nullptr);
        factory.last->topology.tracks.push_back(t + 1);
        track->GetStrip().channel = t;
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        // Track 1 on the beat, track 2 on the off-beats.
        stream->InsertEvent(0, JackPlayNote(240 * t, keys[t][0]));
        stream->InsertEvent(1, JackPlayNote(480 + 240 * t, keys[t][1]));
    }
    ASSERT_EQ(state.SetCurrentSeq(seq, 0), S_OK);
    ASSERT_TRUE(transport->StartPlayback(nullptr));

    std::vector<std::uint8_t> got = peer.WaitForSink(24);
    transport->StopPlaybackNow(false);
    got.resize(std::min<std::size_t>(got.size(), 24));
    for (std::size_t i = 0; i + 2 < got.size(); i += 3)
        if ((got[i] & 0xF0) == 0x90 && got[i + 2] == 0)
            got[i] = static_cast<std::uint8_t>(0x80 | (got[i] & 0x0F));
    const std::vector<std::uint8_t> expected = {
        0x90, 60, 100, 0x80, 60, 0, 0x91, 48, 100, 0x81, 48, 0,
        0x90, 62, 100, 0x80, 62, 0, 0x91, 50, 100, 0x81, 50, 0,
    };
    EXPECT_EQ(got, expected);

    ASSERT_EQ(state.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

}  // namespace
