// The MIDI core's transport on the manual clock: records leave at their tick for the tempo and
// rate, a packet is held to its end, per-track offsets, mutes and filters shape what is sent,
// note-offs leave in due order, locate-flag packets jump and loops replay or starve.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/midi/seq_core_fixture.h"

namespace seq_core_test {
namespace {

constexpr std::uint32_t kChannel = 0x10000000;

std::uint32_t noteOn(std::uint32_t channel, std::uint32_t note, std::uint32_t velocity) {
    return 0x90 | channel | note << 8 | velocity << 16;
}

struct TransportRateCase {
    std::int32_t rate;
    std::uint32_t secondRecordMs;
};

class TransportRateTest : public SeqCoreTest, public ::testing::WithParamInterface<TransportRateCase> {};

// At 120 beats per minute 1920 ticks pass per second; rates 32 and 128 halve and double that.
TEST_P(TransportRateTest, RecordsLeaveAtTheirTick) {
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 100000,
                {{0, kChannel | noteOn(0, 60, 100), handle(), 0, 0},
                 {1920, kChannel | noteOn(0, 62, 100), handle(), 0, 0}});
    startPlaying(12000, GetParam().rate);
    clock_.advance(GetParam().secondRecordMs - kStartMs - 1);
    EXPECT_EQ(loopbackSent().size(), 2u);  // the first note-on and its note-off
    clock_.advance(1);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (Sent{kStartMs + 1, noteOn(0, 60, 100)}));
    EXPECT_EQ(sent[2], (Sent{GetParam().secondRecordMs, noteOn(0, 62, 100)}));
}

INSTANTIATE_TEST_SUITE_P(Rates, TransportRateTest,
                         ::testing::Values(TransportRateCase{64, kStartMs + 1000},
                                           TransportRateCase{32, kStartMs + 2000},
                                           TransportRateCase{128, kStartMs + 500}));

TEST_F(SeqCoreTest, PacketIsHeldToItsEndBeforeTheNextOnePlays) {
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 2880, {{0, kChannel | noteOn(0, 60, 100), handle(), 0, 0}});
    // Due long before the first packet ends, yet it waits for the switch at tick 2880.
    writePacket(packetB(), 2880, 9000, {{2000, kChannel | noteOn(0, 64, 100), handle(), 0, 0}});
    startPlaying();
    clock_.advance(1500);
    EXPECT_EQ(loopbackSent().size(), 2u);
    clock_.advance(1);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2], (Sent{kStartMs + 1501, noteOn(0, 64, 100)}));
    EXPECT_EQ(core_->GetPlayPackets()->selector, 2);
    EXPECT_EQ(packetA().load16(seqpkt::kReady), 0);  // released for the filler
}

struct ShapingCase {
    std::string name;
    std::function<void(ISeqCore&)> setup;
    std::vector<std::uint32_t> words;  // records at tick 0 on track 0
    std::vector<std::uint32_t> extras;
    std::vector<std::uint32_t> expected;
};

class TransportShapingTest : public SeqCoreTest, public ::testing::WithParamInterface<ShapingCase> {};

TEST_P(TransportShapingTest, SendsWhatTheTrackStateLetsThrough) {
    const ShapingCase& c = GetParam();
    std::vector<PacketRecord> records;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
        records.push_back({0, c.words[i], handle(), i < c.extras.size() ? c.extras[i] : 0, 0});
    }
    writePacket(packetA(), 0, 100, records);
    startPlaying(12000, 64, c.setup);
    clock_.advance(1);
    EXPECT_EQ(messagesOf(loopbackSent()), c.expected);
}

const auto kLive = [](ISeqCore& core) { core.SetTrackMute(0, 0, 0); };

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportShapingTest,
    ::testing::Values(
        ShapingCase{"FoldsHighNoteIntoTopOctave",
                    [](ISeqCore& core) { core.SetTrackKeyOffset(0, 12); },
                    {kChannel | noteOn(0, 120, 64), kChannel | noteOn(0, 110, 64)}, {},
                    {noteOn(0, 120, 64), noteOn(0, 120, 0), noteOn(0, 122, 64), noteOn(0, 122, 0)}},
        ShapingCase{"FoldsLowNoteIntoBottomOctave",
                    [](ISeqCore& core) {
                        core.SetTrackKeyOffset(0, -5);
                        core.SetTrackKeyOffset2(0, -7);
                    },
                    {kChannel | noteOn(0, 5, 64), kChannel | noteOn(0, 20, 64)}, {},
                    {noteOn(0, 5, 64), noteOn(0, 5, 0), noteOn(0, 8, 64), noteOn(0, 8, 0)}},
        ShapingCase{"TransposesWithinRange",
                    [](ISeqCore& core) { core.SetTrackKeyOffset(0, 3); },
                    {kChannel | noteOn(1, 60, 64), kChannel | 0x81 | 60 << 8},
                    {},
                    // The note-off record is not transposed; the scheduled one is.
                    {noteOn(1, 63, 64), noteOn(1, 63, 0), 0x81 | 60 << 8}},
        ShapingCase{"VelocityOffsetsAddAndLimit",
                    [](ISeqCore& core) {
                        core.SetTrackVelocityOffset(0, 20);
                        core.SetTrackVelocityOffset2(0, 20);
                    },
                    {kChannel | noteOn(0, 60, 100), kChannel | noteOn(0, 61, 0)}, {},
                    {noteOn(0, 60, 127), noteOn(0, 60, 0), noteOn(0, 61, 0), noteOn(0, 61, 0)}},
        ShapingCase{"VelocityNeverDropsBelowOne",
                    [](ISeqCore& core) { core.SetTrackVelocityOffset(0, -100); },
                    {kChannel | noteOn(0, 60, 50)}, {}, {noteOn(0, 60, 1), noteOn(0, 60, 0)}},
        ShapingCase{"MuteRecordsSetAndClearBits",
                    kLive,
                    {0x70000200, kChannel | noteOn(0, 60, 90), 0x70000002,
                     kChannel | noteOn(0, 61, 90)},
                    {}, {noteOn(0, 61, 90), noteOn(0, 61, 0)}},
        ShapingCase{"TrackWithoutLiveStateIsSkipped",
                    [](ISeqCore&) {}, {kChannel | noteOn(0, 60, 90), 0x20000000}, {1, 1}, {}},
        ShapingCase{"NoteFilterOfOneChannel",
                    [](ISeqCore& core) { core.SetTrackNoteFilter(0, 1, 3, 60); },
                    {kChannel | noteOn(3, 60, 90), kChannel | noteOn(4, 60, 90)}, {},
                    {noteOn(4, 60, 90), noteOn(4, 60, 0)}},
        ShapingCase{"ControllerFilterOfAllChannels",
                    [](ISeqCore& core) { core.SetTrackControllerFilter(0, 1, -1, 7); },
                    {kChannel | 0xB0 | 7 << 8 | 100 << 16, kChannel | 0xB5 | 7 << 8 | 100 << 16,
                     kChannel | 0xB5 | 10 << 8 | 64 << 16},
                    {}, {0xB5 | 10 << 8 | 64 << 16}},
        ShapingCase{"FilterRemovedAgainPasses",
                    [](ISeqCore& core) {
                        core.SetTrackKeyAftertouchFilter(0, 1, -1, 60);
                        core.SetTrackKeyAftertouchFilter(0, 0, -1, 60);
                    },
                    {kChannel | 0xA0 | 60 << 8 | 5 << 16}, {}, {0xA0 | 60 << 8 | 5 << 16}},
        ShapingCase{"ChannelAftertouchAndWheelFilters",
                    [](ISeqCore& core) {
                        core.SetTrackChannelAftertouchFilter(0, 1, 2);
                        core.SetTrackWheelFilter(0, 1, -1);
                    },
                    {kChannel | 0xD2 | 40 << 8, kChannel | 0xD5 | 40 << 8,
                     kChannel | 0xE5 | 0 << 8 | 64 << 16, kChannel | 0xC2 | 5 << 8},
                    {}, {0xD5 | 40 << 8, 0xC2 | 5 << 8}},
        ShapingCase{"RpnAndNrpnAsFourControllers",
                    kLive,
                    {0x20000000 | 1 << 16 | 0x2001, 0x30000000 | 1 << 16 | 0x0081},
                    {0x0001, 0x0102},
                    {0xB1 | 101 << 8 | 0 << 16, 0xB1 | 100 << 8 | 1 << 16, 0xB1 | 6 << 8 | 64 << 16,
                     0xB1 | 38 << 8 | 1 << 16, 0xB1 | 99 << 8 | 2 << 16, 0xB1 | 98 << 8 | 2 << 16,
                     0xB1 | 6 << 8 | 1 << 16, 0xB1 | 38 << 8 | 1 << 16}},
        ShapingCase{"RpnFilterOfItsChannel",
                    [](ISeqCore& core) {
                        core.SetTrackRpnFilter(0, 1, 1, 1);
                        core.SetTrackNrpnFilter(0, 1, -1, 0x0102);
                    },
                    {0x20000000 | 1 << 16 | 5, 0x30000000 | 2 << 16 | 5, 0x20000000 | 2 << 16 | 5},
                    {1, 0x0102, 1},
                    {0xB2 | 101 << 8, 0xB2 | 100 << 8 | 1 << 16, 0xB2 | 6 << 8,
                     0xB2 | 38 << 8 | 5 << 16}}),
    [](const ::testing::TestParamInfo<ShapingCase>& info) { return info.param.name; });

TEST_F(SeqCoreTest, NoteOffsLeaveInDueOrder) {
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 100000,
                {{0, kChannel | noteOn(0, 60, 90), handle(), 300, 0},
                 {0, kChannel | noteOn(0, 61, 90), handle(), 100, 0},
                 {0, kChannel | noteOn(0, 62, 90), handle(), 200, 0},
                 {10, kChannel | noteOn(0, 63, 90), handle(), 150, 0}});
    startPlaying();
    clock_.advance(60);
    EXPECT_EQ(core_->IsDrained(), 0);  // note-offs still pending
    clock_.advance(140);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[4].message, noteOn(0, 61, 0));
    EXPECT_EQ(sent[5].message, noteOn(0, 63, 0));
    EXPECT_EQ(sent[6].message, noteOn(0, 62, 0));
    EXPECT_EQ(sent[7].message, noteOn(0, 60, 0));
    // Tick 100 is reached in the 53rd millisecond (1.92 ticks each).
    EXPECT_EQ(sent[4].timeMs, kStartMs + 53);
    EXPECT_EQ(core_->IsDrained(), 1);
}

TEST_F(SeqCoreTest, FullNoteOffHeapDropsFurtherNoteOffs) {
    core_->SetTrackMute(0, 0, 0);
    std::vector<PacketRecord> records;
    for (int i = 0; i < 256; ++i) {
        records.push_back({0, kChannel | noteOn(0, static_cast<std::uint32_t>(i % 128), 90), handle(),
                           100, 0});
    }
    writePacket(packetA(), 0, 100, records);
    startPlaying();
    clock_.advance(1);
    EXPECT_EQ(loopbackSent().size(), 256u);
    clock_.advance(100);
    EXPECT_EQ(loopbackSent().size(), 256u + 255u);
}

TEST_F(SeqCoreTest, LocateFlagPacketJumpsAndMarksTheInputRing) {
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 480, {{0, kChannel | noteOn(0, 60, 90), handle(), 0, 0}});
    writePacket(packetB(), 5000, 6000, {{5000, kChannel | noteOn(0, 70, 90), handle(), 0, 0}},
                /*locate=*/true);
    startPlaying();
    // Tick 480 falls in the 250th millisecond; the forward jump is taken one step later.
    clock_.advance(300);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].message, noteOn(0, 70, 90));
    EXPECT_EQ(core_->GetPlayPackets()->loopCount, 2);
    EXPECT_EQ(packetB().load16(seqpkt::kLocateFlag), 0);
    EXPECT_EQ(packetB().load16(seqpkt::kSecondLocate), 0);
    seqpkt::InputEntry entry{};
    ASSERT_TRUE(core_->GetInputRing()->pop(entry));
    EXPECT_EQ(entry.tick, 480);
    EXPECT_EQ(entry.word, seqpkt::kLoopMarker);
    EXPECT_EQ(playWake_.Wait(0), WAIT_OBJECT_0);
}

struct LoopCase {
    std::int32_t loopEnd;
    bool replays;
};

class TransportLoopTest : public SeqCoreTest, public ::testing::WithParamInterface<LoopCase> {};

// A range under 1920 ticks replays a packet that runs out while the other one is not ready;
// a longer range leaves the output silent.
TEST_P(TransportLoopTest, ShortLoopReplaysLongLoopStarves) {
    EXPECT_EQ(core_->SetLoopRange(1, 0, GetParam().loopEnd), GetParam().loopEnd);
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 960, {{0, kChannel | noteOn(0, 60, 90), handle(), 0, 0}});
    startPlaying();
    clock_.advance(1100);
    const std::size_t notes = loopbackSent().size() / 2;
    const seqpkt::PlayPacketBlock& block = *core_->GetPlayPackets();
    if (GetParam().replays) {
        EXPECT_GE(notes, 3u);
        EXPECT_EQ(block.starved, 0);
        EXPECT_EQ(block.selector, 1);
    } else {
        EXPECT_EQ(notes, 1u);
        EXPECT_EQ(block.starved, 1);
        EXPECT_EQ(block.selector, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, TransportLoopTest,
                         ::testing::Values(LoopCase{1919, true}, LoopCase{1920, false}));

TEST_F(SeqCoreTest, LoopRangeEndNeverPrecedesStart) {
    EXPECT_EQ(core_->SetLoopRange(1, 960, 0), 960);
}

TEST_F(SeqCoreTest, CountBeyondThePacketsRoomStopsAtItsLastRecord) {
    std::vector<PacketRecord> records(seqpkt::kMaxRecords, PacketRecord{0, 0x60000000, 0, 0, 0});
    writePacket(packetA(), 0, 10, records, false, 0xFFFF);
    startPlaying();
    clock_.advance(2);
    EXPECT_EQ(packetA().load16(seqpkt::kReadIndex), seqpkt::kMaxRecords);
}

TEST_F(SeqCoreTest, TempoRecordChangesTheClock) {
    writePacket(packetA(), 0, 100000, {{0, 0x40000000 | 6000, 0, 0, 0}});
    startPlaying(12000);
    clock_.advance(1);
    EXPECT_EQ(core_->Clock().UsPerQuarter(), 1'000'000u);  // 60 beats per minute
}

TEST_F(SeqCoreTest, StopSendsPendingNoteOffsAndWithoutModeFails) {
    EXPECT_EQ(core_->Locate(0), 0);
    EXPECT_EQ(core_->Play(0), 0);
    EXPECT_EQ(core_->Stop(), 0);
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 100000, {{0, kChannel | noteOn(0, 60, 90), handle(), 5000, 0}});
    startPlaying();
    clock_.advance(1);
    ASSERT_EQ(loopbackSent().size(), 1u);
    EXPECT_EQ(core_->Stop(), 1);
    EXPECT_EQ(messagesOf(loopbackSent()).back(), noteOn(0, 60, 0));
}

TEST_F(SeqCoreTest, InputRingKeepsUnreadEntriesWhenFull) {
    seqpkt::InputRing& ring = *core_->GetInputRing();
    for (std::uint32_t i = 0; i < seqpkt::kInputRingEntries + 10; ++i) {
        core_->Transport().AddInput(1, 0x90 | i << 8, 0);
    }
    seqpkt::InputEntry e{};
    std::size_t count = 0;
    std::uint32_t first = 0;
    while (ring.pop(e)) {
        if (count++ == 0) {
            first = e.word;
        }
    }
    EXPECT_EQ(count, seqpkt::kInputRingEntries - 1);
    EXPECT_EQ(first, 0x90u);
}

}  // namespace
}  // namespace seq_core_test

namespace seq_core_test {
namespace {

class TransportAudioLinkRecorder final : public ISeqAudioLink {
public:
    void Start() override { ++starts; }
    void Reposition(std::int32_t count) override { counts.push_back(count); }
    int starts = 0;
    std::vector<std::int32_t> counts;
};

TEST_F(SeqCoreTest, AudioLinkHearsLocatePlayAndLoopJumps) {
    TransportAudioLinkRecorder link;
    core_->SetAudioLink(&link);
    writePacket(packetA(), 0, 480, {});
    writePacket(packetB(), 0, 960, {}, /*locate=*/true);
    startPlaying();
    clock_.advance(300);
    EXPECT_EQ(link.counts, (std::vector<std::int32_t>{1, 1, 2}));
    EXPECT_EQ(link.starts, 0);
    core_->SetAudioLink(nullptr);
}

// The audio engine's time reports move the clock: a new position plays everything up to it at
// the next period, a jump carries the tick threshold along and plays nothing extra.
TEST_F(SeqCoreTest, AudioModeFollowsPositionButNotJumps) {
    core_->SetTrackMute(0, 0, 0);
    writePacket(packetA(), 0, 100000,
                {{0, kChannel | noteOn(0, 60, 90), handle(), 0, 0},
                 {1920, kChannel | noteOn(0, 61, 90), handle(), 0, 0},
                 {3840, kChannel | noteOn(0, 62, 90), handle(), 0, 0}});
    ASSERT_EQ(core_->SetSyncMode(3, nullptr), 1);
    core_->SetTempo(12000);
    core_->Locate(0);
    seqpkt::store16(core_->GetPlayPackets()->selector, 1);
    core_->Play(0);
    clock_.advance(1);
    ASSERT_EQ(loopbackSent().size(), 2u);
    const std::uint32_t second = 1920u * 500000u;  // 1920 ticks of 500,000 units
    core_->ClockJump(core_->GetClockPosition() + second);
    clock_.advance(1);
    EXPECT_EQ(loopbackSent().size(), 2u);
    core_->ClockSetPosition(core_->GetClockPosition() + second);
    clock_.advance(1);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2], (Sent{kStartMs + 3, noteOn(0, 61, 90)}));
}

struct ClockOutCase {
    std::int32_t playTick;
    std::int32_t alwaysStart;
    std::uint32_t expected;
};

class TransportClockOutTest : public SeqCoreTest, public ::testing::WithParamInterface<ClockOutCase> {};

// Start at tick 0, Continue elsewhere unless Start is always sent; Timing Clock every 40 ticks
// while playing, Stop at the end.
TEST_P(TransportClockOutTest, PlaySendsStartOrContinueThenClocks) {
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
    core_->SetTempo(12000);
    EXPECT_EQ(core_->SetSyncOutputs(1, GetParam().alwaysStart, 1, &out_, 0, 0, nullptr), 0);
    core_->Locate(GetParam().playTick);
    core_->Play(GetParam().playTick);
    clock_.advance(21);  // 41 ticks: the clocks of ticks 1 and 41
    core_->Stop();
    EXPECT_EQ(messagesOf(loopbackSent()),
              (std::vector<std::uint32_t>{GetParam().expected, 0xF8, 0xF8, 0xFC}));
}

INSTANTIATE_TEST_SUITE_P(Starts, TransportClockOutTest,
                         ::testing::Values(ClockOutCase{0, 0, 0xFA}, ClockOutCase{960, 0, 0xFB},
                                           ClockOutCase{960, 1, 0xFA}));

}  // namespace
}  // namespace seq_core_test
