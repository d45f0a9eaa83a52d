// The core's host on a real project made current: sixteenth snapping of
// frame positions, the delay to the next SMPTE frame, tick times from the
// tempo map, and input echoed through the MIDI tracks' strips.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"

namespace {

class SeqHostTest : public vexil_test::SeqFixture {
protected:
    SeqHostTest() {
        CreateSeq();
        CTempoEntry tempo;
        tempo.tempo = 12000;  // 120 BPM: 960 ticks are half a second
        EXPECT_TRUE(seq->GetTempoMap()->Reset(seq, tempo));
        seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte25);
        seq->GetTempoMap()->SetSmpteOffset(0);
        engine.current = seq;
    }
    ~SeqHostTest() override { engine.current = nullptr; }

    CSeqHost& host = SeqHost();
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
};

TEST_F(SeqHostTest, FramesSnapUpToAWholeSixteenth) {
    struct Case {
        std::int32_t frames;
        std::int32_t ticks, framesAfter;
    };
    // 25 frames a second, 1920 ticks a second: frame 3 is tick 230.4 (up:
    // 231, a sixteenth: 240 = 3.125 frames, nearest 3); frame 25 is tick
    // 1920, already a whole sixteenth.
    const Case cases[] = {{3, 240, 3}, {25, 1920, 25}, {0, 0, 0}, {26, 2160, 28}};
    for (const Case& c : cases) {
        std::int32_t frames = c.frames;
        std::int32_t ticks = -1;
        host.SnapFramesToSixteenth(&frames, &ticks);
        EXPECT_EQ(ticks, c.ticks) << c.frames;
        EXPECT_EQ(frames, c.framesAfter) << c.frames;
    }
    engine.current = nullptr;
    std::int32_t frames = 7, ticks = 7;
    host.SnapFramesToSixteenth(&frames, &ticks);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ticks, 0);
}

TEST_F(SeqHostTest, TheDelayRunsToTheNextFrame) {
    ASSERT_GT(seq->GetSampleRate(), 0);
    std::int32_t frames = -1;
    // Tick 240 is 125 ms; the next frame (4) begins at 160 ms.
    EXPECT_EQ(host.GetDelayToNextFrame(240, &frames), 35);
    EXPECT_EQ(frames, 4);
    // On a frame boundary there is nothing to wait for.
    EXPECT_EQ(host.GetDelayToNextFrame(1920, &frames), 0);
    EXPECT_EQ(frames, 25);
    engine.current = nullptr;
    EXPECT_EQ(host.GetDelayToNextFrame(240, &frames), -1);
    EXPECT_EQ(frames, 0);
}

TEST_F(SeqHostTest, TickTimesFollowTheTempoInForce) {
    CTempoEntry slower;
    slower.tempo = 6000;  // 60 BPM from tick 960
    slower.tick = 960;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, slower, nullptr));
    // In 1/960 microseconds: 500,000 per tick at 120 BPM, 1,000,000 at 60.
    EXPECT_EQ(host.GetTickTime(960), 480'000'000u);
    EXPECT_EQ(host.GetTickTime(1920), 480'000'000u + 960'000'000u);
    EXPECT_EQ(host.GetTickTime(480), 240'000'000u);
    // Beyond 32 bits only the low word is given.
    const std::uint64_t far = 480'000'000ull + 1'000'000ull * (10'000 - 960);
    EXPECT_EQ(host.GetTickTime(10'000), static_cast<std::uint32_t>(far));
    engine.current = nullptr;
    EXPECT_EQ(host.GetTickTime(960), 0u);
}

TEST_F(SeqHostTest, InputIsEchoedThroughTheStripsThatWantIt) {
    constexpr std::uint32_t kDevice = 7;
    inPorts.ports = {{kDevice, 0x0008}};  // the port leaves channel 4 out
    outPorts.hardwareCount = 2;
    CTrack* echoing = CTrack::CreateTrack(seq, 1, 1, 1);
    CTrack* silent = CTrack::CreateTrack(seq, 2, 0, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 3, -1, 1);
    CTrack* synth = CTrack::CreateTrack(seq, 4, 5, 1);  // not a hardware port
    ASSERT_TRUE(echoing && silent && audio && synth);
    doc->topology.tracks = {1, 2, 3, 4};
    for (CTrack* t : {echoing, silent, audio, synth}) {
        t->GetStrip().inputFilter.SetChannelMask(kDevice, 0xFFFF);
        t->GetStrip().inputEcho = 1;
    }
    silent->GetStrip().inputEcho = 0;
    CStrip& strip = echoing->GetStrip();
    strip.channel = 2;
    strip.keyOffset = 12;
    strip.velocityOffset = 100;
    SetAlwaysEchoCurrentTrack(false);

    host.EchoMidiInput(0x403C90, kDevice);  // note on, channel 1, key 60, velocity 64
    host.EchoMidiInput(0x007890, kDevice);  // key 120 + 12 folds into the top octave
    host.EchoMidiInput(0x403C93, kDevice);  // channel 4: left out by the port
    host.EchoMidiInput(0x403C90, 99);       // an unknown device
    const std::vector<std::pair<std::int32_t, std::uint32_t>> expected = {
        {1, 0x7F4892},  // key 72, velocity clamped to 127, channel 3
        {1, 0x007892},  // key 132 -> 116 + (124 mod 12) = 120, the same pitch class; velocity 0 stays 0
    };
    EXPECT_EQ(outPorts.shorts, expected);

    // The current track echoes without its switch while that option is on.
    outPorts.shorts.clear();
    SetInputEchoCurrentTrack(2);
    SetAlwaysEchoCurrentTrack(true);
    host.EchoMidiInput(0x403C90, kDevice);
    SetInputEchoCurrentTrack(-1);
    ASSERT_EQ(outPorts.shorts.size(), 2u);
    EXPECT_EQ(outPorts.shorts[1], std::make_pair(0, 0x403C90u));
}

}  // namespace
