// Merging the tracks' output queues with the tempo and meter maps into the
// core's play packet: the records byte by byte, the initial tempo and meter by
// the packet's flags, late and unplayable events, and a window that holds more
// records than a packet.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_seq_core.h"

namespace {

using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;
using vexil_test::FakePlayTrack;

// Keeps the settings the packet filler gives the core directly.
class FpRecordingCore final : public vexil_test::NullSeqCore {
public:
    std::vector<std::pair<std::string, std::uint32_t>> calls;
    std::int32_t SetTicksPerQuarter(std::int32_t t) override {
        calls.emplace_back("tpq", t);
        return t;
    }
    std::int32_t SetTempo(std::int32_t t) override {
        calls.emplace_back("tempo", t);
        return t;
    }
    std::uint32_t SetClockBase(std::uint32_t b) override {
        calls.emplace_back("base", b);
        return b;
    }
    std::int32_t SetBeatsPerMeasure(std::int32_t n) override {
        calls.emplace_back("beats", n);
        return n;
    }
    std::int32_t SetClocksPerBeat(std::int32_t n) override {
        calls.emplace_back("clocks", n);
        return n;
    }
};

// One record as its 18 bytes: tick, word, handle, extra (u32 each), track (u16).
std::vector<std::uint8_t> FpBytes(std::uint32_t tick, std::uint32_t word, std::uint32_t handle,
                                  std::uint32_t extra, std::uint16_t track) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t v : {tick, word, handle, extra})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.push_back(static_cast<std::uint8_t>(track));
    b.push_back(static_cast<std::uint8_t>(track >> 8));
    return b;
}

std::vector<std::uint8_t> FpRecordBytes(const seqpkt::PlayPacket& p, std::size_t i) {
    const std::uint8_t* r = p.bytes() + seqpkt::kRecords + i * seqpkt::kRecordBytes;
    return std::vector<std::uint8_t>(r, r + seqpkt::kRecordBytes);
}

class FillPacketTest : public ::testing::Test {
protected:
    FillPacketTest() {
        track.index = 3;
        project.tracks = {&track};
        set.SetProject(&project);
        set.SetCore(&core);
    }
    // A cleared packet for [from, end) with the flags.
    seqpkt::PlayPacket& Packet(std::uint32_t from, std::uint32_t end, bool start = false,
                               bool locate = false) {
        std::memset(packet->bytes(), 0, seqpkt::kRecords);
        packet->store32(seqpkt::kStartTick, from);
        packet->store32(seqpkt::kEndTick, end);
        packet->store16(seqpkt::kStartFlag, start ? 1 : 0);
        packet->store16(seqpkt::kLocateFlag, locate ? 1 : 0);
        return *packet;
    }
    std::uint16_t Count() const { return packet->load16(seqpkt::kCount); }
    void Queue(std::int32_t tick, const CEvent& e) {
        ASSERT_EQ(set.QueueEvent(&track, tick, e), 1);
    }

    FakePlayProject project;
    FakePlayTrack track{1, 3, 0};
    FpRecordingCore core;
    CTrackQueueSet set;
    std::unique_ptr<seqpkt::PlayPacket> packet = std::make_unique<seqpkt::PlayPacket>();
};

TEST_F(FillPacketTest, RecordsOfEveryKindByteByByte) {
    project.tempos = {{0, 12000, 0}, {960, 9000, 111}, {960, 6000, 222}};
    project.meters = {{0, 4, 960}, {960, 3, 480}};
    track.twoStateMute = 1;

    CEvent note(CEvent::NOTE | 2);
    note.SetKey(60);
    note.SetVelocity(100);
    note.SetDuration(480);
    Queue(0, note);
    Queue(480, CEvent(CEvent::CONTROL | 2, 7, 100));
    CEvent patch(CEvent::PATCH | 2);
    patch.SetPatch(5, 0, 130);  // bank 130 by controllers 0 and 32
    Queue(480, patch);
    CEvent wheel(CEvent::WHEEL | 2, 0x2001);
    Queue(960, wheel);
    Queue(1000, CEvent(CEvent::CHANAFT | 2, 77));
    Queue(1100, CEvent(CEvent::KEYAFT | 2, 64, 33));
    Queue(1200, CEvent(CEvent::RPN | 2, 0x0101, 0x1234));
    Queue(1300, CEvent(CEvent::NRPN | 2, 0x3FFF, 0x0005));

    set.PrepareForPlay(0, 3);
    set.PumpTrackConnections(0, 1920);
    set.FlushTrackConnections(0, 1920);
    set.ProcessTrackQueues(0, 1920);
    set.FillPacket(Packet(0, 1920, true), false);
    EXPECT_EQ(track.renderedWindows,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1920}}));

    const std::uint32_t h = 0x100;  // port 0's device
    const std::vector<std::vector<std::uint8_t>> expected = {
        FpBytes(0, 0x10643C92, h, 480, 3),         // note C4 on channel 3, velocity 100
        FpBytes(0, 0x70000200, 0, 0, 3),           // then the two-state mute: port 2, channel 0
        FpBytes(480, 0x106407B2, h, 0, 3),         // controller 7 = 100
        FpBytes(480, 0x100100B2, h, 0, 3),         // bank MSB 1
        FpBytes(480, 0x100220B2, h, 0, 3),         // bank LSB 2
        FpBytes(480, 0x100005C2, h, 0, 3),         // program 5
        FpBytes(960, 0x40000000 | 9000, 0, 0, 0),  // first tempo at 960
        FpBytes(960, 0x50000000 | 3 << 8 | 12, 0, 0, 0),   // 3 beats of 480 ticks: 12 clocks
        FpBytes(960, 0x104001E2, h, 0, 3),                 // wheel 1 + 0x2000
        FpBytes(960, 0x40000000 | 6000, 0, 0, 0),          // second tempo at the same tick
        FpBytes(1000, 0x10004DD2, h, 0, 3),                // channel aftertouch 77
        FpBytes(1100, 0x102140A2, h, 0, 3),                // key aftertouch 64 = 33
        FpBytes(1200, 0x20020000 | 0x1234, h, 0x0101, 3),  // RPN: channel 2, value, number
        FpBytes(1300, 0x30020005, h, 0x3FFF, 3),           // NRPN
    };
    ASSERT_EQ(Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(FpRecordBytes(*packet, i), expected[i]) << "record " << i;

    // The start flag set the core directly from the entries in force at 0.
    const std::vector<std::pair<std::string, std::uint32_t>> calls = {
        {"tpq", 960}, {"tempo", 12000}, {"base", 0}, {"beats", 4}, {"clocks", 24}};
    EXPECT_EQ(core.calls, calls);
    EXPECT_TRUE(set.IsIdle());
}

TEST_F(FillPacketTest, TheFlagsDecideHowTheTempoAndMeterInForceArrive) {
    project.tempos = {{0, 12000, 1000}, {4000, 9000, 7}};
    project.meters = {{0, 4, 960}};
    const std::uint32_t base = 1000 + 500000u * 1500;  // 120 BPM: 500,000 us a quarter

    struct Case {
        const char* name;
        bool start, locate, resync;
        std::vector<std::pair<std::string, std::uint32_t>> calls;
        std::vector<std::vector<std::uint8_t>> records;
    };
    const std::vector<Case> cases = {
        {"start",
         true,
         false,
         false,
         {{"tpq", 960}, {"tempo", 12000}, {"base", base}, {"beats", 4}, {"clocks", 24}},
         {}},
        {"resync without locate",
         false,
         false,
         true,
         {{"tpq", 960}, {"tempo", 12000}, {"base", base}, {"beats", 4}, {"clocks", 24}},
         {}},
        {"locate",
         false,
         true,
         false,
         {},
         {FpBytes(1500, 0x40000000 | 12000, 0, 0, 0), FpBytes(1500, 0x50000418, 0, 0, 0)}},
        {"locate wins over resync",
         false,
         true,
         true,
         {},
         {FpBytes(1500, 0x40000000 | 12000, 0, 0, 0), FpBytes(1500, 0x50000418, 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.calls.clear();
        set.PrepareForPlay(1500, 3);
        set.FillPacket(Packet(1500, 2500, c.start, c.locate), c.resync);
        EXPECT_EQ(core.calls, c.calls);
        ASSERT_EQ(Count(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(FpRecordBytes(*packet, i), c.records[i]);
        // Either way the next packet goes on from the entries in force: the
        // tempo change at 4000 comes when its window does.
        set.FillPacket(Packet(2500, 4500), false);
        ASSERT_EQ(Count(), 1);
        EXPECT_EQ(FpRecordBytes(*packet, 0), FpBytes(4000, 0x40000000 | 9000, 0, 0, 0));
    }
}

TEST_F(FillPacketTest, APacketWithoutFlagsFromAFreshSetStillPlaysTheMapsAndEvents) {
    project.tempos = {{0, 12000, 0}, {1200, 9000, 0}};
    Queue(1100, CEvent(CEvent::CONTROL, 7, 5));
    set.ProcessTrackQueues(1000, 2000);
    set.FillPacket(Packet(1000, 2000), false);
    // The entries before the window go out at its start, then the window's.
    ASSERT_EQ(Count(), 4);
    EXPECT_EQ(FpRecordBytes(*packet, 0), FpBytes(1000, 0x40000000 | 12000, 0, 0, 0));
    EXPECT_EQ(FpRecordBytes(*packet, 1), FpBytes(1000, 0x50000418, 0, 0, 0));
    EXPECT_EQ(FpRecordBytes(*packet, 2), FpBytes(1100, 0x100507B0, 0x100, 0, 3));
    EXPECT_EQ(FpRecordBytes(*packet, 3), FpBytes(1200, 0x40000000 | 9000, 0, 0, 0));
}

TEST_F(FillPacketTest, LateAndUnplayableEventsAreConsumedWithoutOutput) {
    FakePlayTrack synthTrack(2, 4, 9);
    FakePlayTrack deviceless(5, 6, 4);
    project.tracks = {&track, &synthTrack, &deviceless};
    project.portClasses[9] = FakePlayProject::kSynthPort;
    project.portsWithoutDevice = {4};
    Queue(50, CEvent(CEvent::CONTROL, 7, 1));  // late in a packet starting at 100
    Queue(100, CEvent(CEvent::CONTROL, 7, 2));
    ASSERT_EQ(set.QueueEvent(&synthTrack, 100, CEvent(CEvent::CONTROL, 7, 3)), 1);
    ASSERT_EQ(set.QueueEvent(&deviceless, 100, CEvent(CEvent::CONTROL, 7, 4)), 1);
    set.ProcessTrackQueues(0, 200);
    EXPECT_FALSE(set.IsIdle());

    set.FillPacket(Packet(100, 200, true), false);
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(FpRecordBytes(*packet, 0), FpBytes(100, 0x100207B0, 0x100, 0, 3));
    EXPECT_TRUE(set.IsIdle());  // every output queue is empty now
}

TEST_F(FillPacketTest, AWindowOfMoreRecordsThanAPacketSoundsWholeOverTwoPackets) {
    // 3,600 notes, two a tick on ticks 0..1799.
    FakePlayStream stream(&track);
    for (std::int32_t i = 0; i < 3600; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(40 + i % 2));
        note.SetVelocity(90);
        note.SetDuration(1);
        stream.Add(i / 2, note);
    }
    set.PrepareForPlay(0, 3);
    ASSERT_TRUE(set.QueueStreamEvents(&stream, 0, 4000));
    set.ProcessTrackQueues(0, 4000);
    seqpkt::PlayPacket& first = Packet(0, 4000, true);
    first.store16(seqpkt::kLoopFlag, 1);
    set.FillPacket(first, false);

    // 1,792 ticks fill the packet; its window ends where the rest begins and
    // no longer ends at a loop.
    ASSERT_EQ(Count(), seqpkt::kMaxRecords);
    EXPECT_EQ(packet->load32(seqpkt::kEndTick), 1792u);
    EXPECT_EQ(packet->load16(seqpkt::kLoopFlag), 0);
    EXPECT_EQ(seqpkt::readRecord(*packet, seqpkt::kMaxRecords - 1).tick, 1791u);

    // The next window starts there; the stream is not queued twice.
    EXPECT_TRUE(set.QueueStreamEvents(&stream, 1792, 5792));
    set.ProcessTrackQueues(1792, 5792);
    set.FillPacket(Packet(1792, 5792), false);
    ASSERT_EQ(Count(), 16);
    for (std::size_t i = 0; i < 16; ++i) {
        const seqpkt::OutputRecord r = seqpkt::readRecord(*packet, i);
        EXPECT_EQ(r.tick, 1792u + i / 2);
        EXPECT_EQ(r.word, 0x10000090u | 90u << 16 | (40u + i % 2) << 8);
    }
    EXPECT_TRUE(set.IsIdle());
}

}  // namespace
