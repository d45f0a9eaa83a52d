// MIDI that a soft synth hands back to the host is recorded into the take at
// the project's now time while the transport plays and records, and not
// otherwise.
#include <gtest/gtest.h>

#include "interfaces/mfx_queues.h"
#include "interfaces/record_event_translator.h"
#include "midi/engine/midi_input_drain.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/record_streams.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "tests/support/fake_record_neighbours.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"

namespace {

class SynthInputRecordTest : public vexil_test::SeqFixture {
protected:
    SynthInputRecordTest() {
        ResetRecordState();
        InstallRecordedEventPath();
        CreateSeq();
        AddTracks({1});
        SetRecordTrack(seq, 1);
        engine.current = seq;
    }
    ~SynthInputRecordTest() override {
        engine.current = nullptr;
        ResetRecordState();
        SetRecordPathHook(nullptr);
        SetRecordEventTranslator(nullptr);
        SetLiveMidiInput(true);
        // The project goes before the recording fakes it still reaches.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
    }
    static MfxEvent Note(std::uint8_t key) {
        MfxEvent e{};
        e.type = kMfxNote;
        e.channel = 1;
        e.note = {key, 90, 0, -1};
        return e;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakePumpedStreams pump;
    vexil_test::FakeRecordTransport transport;
};

TEST_F(SynthInputRecordTest, OnlyAPlayingRecordingTransportWithLiveInputRecords) {
    ASSERT_TRUE(BeginRecordStreams(seq));
    CStream* take = nullptr;
    ASSERT_TRUE(GetCurrentRecordStream(&take));
    struct Case {
        const char* name;
        BOOL playing;
        BOOL recording;
        bool live;
        std::uint8_t key;
        bool recorded;
    };
    const Case cases[] = {
        {"stopped", 0, 1, true, 60, false},
        {"playing only", 1, 0, true, 61, false},
        {"live input off", 1, 1, false, 62, false},
        {"recording", 1, 1, true, 63, true},
    };
    ASSERT_EQ(seq->GetTimeServer()->SetNow(0.5), S_OK);
    const std::int32_t now = seq->GetNowWholeTicks();
    ASSERT_GT(now, 0);
    for (const Case& c : cases) {
        engine.playing = c.playing;
        engine.recording = c.recording;
        SetLiveMidiInput(c.live);
        const std::int32_t before = take->GetEventCount();
        ReceiveSynthMidiInput(nullptr, nullptr, Note(c.key));
        EXPECT_EQ(take->GetEventCount(), before + (c.recorded ? 1 : 0)) << c.name;
    }
    SetLiveMidiInput(true);
    ASSERT_EQ(take->GetEventCount(), 1);
    CEvent e;
    take->GetEventAbs(&e, 0);
    EXPECT_EQ(e.GetKind(), CEvent::NOTE);
    EXPECT_EQ(e.GetKey(), 63);
    EXPECT_EQ(e.GetTick(), now);
    engine.playing = 0;
    engine.recording = 0;
    EndRecordStreams(seq, 100, true);
}

}  // namespace
