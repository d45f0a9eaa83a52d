// The running engine with its own play thread while the user-interface
// thread edits the playing project: each edit is made with the transport
// stopped by the edit guards' pauser and playback restarted afterwards,
// recording toggles and the idle check keeps spare takes, while virtual time
// passes on a third thread. Nothing races (ThreadSanitizer), every edit stays
// and the project still plays at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "interfaces/engine_transport.h"
#include "midi/engine_state.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/midi/devices.h"
#include "tests/support/loopback_engine_rig.h"

namespace {

CEvent TesNote(std::uint8_t key) {
    CEvent e(CEvent::NOTE);
    e.SetKey(key);
    e.SetVelocity(90);
    e.SetDuration(120);
    return e;
}

TEST(TransportEditStress, EditsBetweenPausesWhileThePlayThreadPumps) {
    vexil_test::LoopbackEngineRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Start(VEXIL_PELMOXA_LIBRARY, false));
    CTransportControl* transport = GetTransportControl();

    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTempoEntry tempo;
    tempo.tempo = 12000;
    ASSERT_TRUE(seq->GetTempoMap()->Reset(seq, tempo));
    seq->GetOutputProps().ZeroControllersOnStop = 0;
    CTrack* track = CTrack::CreateTrack(seq, 1, rig.port, 1);
    ASSERT_NE(track, nullptr);
    rig.factory.last->topology.tracks.push_back(1);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    for (std::int32_t t = 0; t < 960 * 64; t += 240)
        stream->InsertEvent(stream->FindEventIndexAfterTick(t), [&] {
            CEvent e = TesNote(60);
            e.SetTick(t);
            return e;
        }());
    const std::int32_t before = stream->GetEventCount();
    ASSERT_EQ(rig.state.SetCurrentSeq(seq, 0), S_OK);
    platform::midi::ClearLoopbackLog(0);

    rig.StartVirtualTime();

    IEngineTransport& pauser = rig.state;
    pauser.StartPlayback(0, 0);
    std::int32_t added = 0;
    for (int round = 0; round < 60; ++round) {
        pauser.StopPlayback(0);
        CEvent e = TesNote(static_cast<std::uint8_t>(70 + round % 20));
        const std::int32_t tick = (round * 137) % (960 * 64);
        e.SetTick(tick);
        if (stream->InsertEvent(stream->FindEventIndexAfterTick(tick), e))
            ++added;
        if (round % 5 == 4 && stream->GetEventCount() > 0) {
            stream->DeleteEvents(stream->GetEventCount() - 1, 1);
            --added;
        }
        if (round % 7 == 0)
            transport->StartRecording();
        if (round % 7 == 3)
            transport->StopRecording();
        pauser.StartPlayback(0, 0);
        transport->CheckTransportEnd();
        std::this_thread::yield();
    }
    transport->StopRecording();
    // The last start plays its first window as virtual time goes on.
    for (int i = 0; i < 30000 && platform::midi::LoopbackLog(0).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.StopVirtualTime();

    EXPECT_EQ(stream->GetEventCount(), before + added);
    EXPECT_FALSE(platform::midi::LoopbackLog(0).empty());
    transport->StopPlaybackNow(false);
    EXPECT_FALSE(rig.state.IsPlaying());
    ASSERT_EQ(rig.state.SetCurrentSeq(nullptr, 0), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    rig.Stop();
}

}  // namespace
