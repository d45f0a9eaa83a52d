// The playback pump over a project built by hand: every event of two tracks
// reaches the packets once at its tick across window boundaries, the sorted
// list and its cursor, the look-ahead by effects and loop ends, track offsets
// beyond the window, skipped clips and a relocation that re-seeks streams.
#include "midi/engine/playback_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "midi/playback/track_queue_set.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_plugins.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_seq_core.h"

namespace {

using vexil_test::FakePlayProject;
using vexil_test::FakePlayStream;
using vexil_test::FakePlayTrack;

CEvent PumpNote(std::uint8_t key, std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::NOTE | channel));
    e.SetKey(key);
    e.SetVelocity(100);
    e.SetDuration(100);
    return e;
}

CEvent PumpControl(std::uint8_t number, std::uint8_t value, std::uint8_t channel = 0) {
    CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, value);
    return e;
}

class PumpHostFake final : public IPumpHost {
public:
    explicit PumpHostFake(FakePlayProject* p) : project(p) {}
    IPlayProject* GetPlayProject() override { return project; }
    bool TakeReprepare() override { return std::exchange(reprepare, false); }
    bool IsFresh() override { return fresh; }
    void ClearFresh() override { fresh = false; }
    bool IsPlaying() override { return playing; }
    bool ChaseOn() override { return false; }
    bool ResetsAtStop() override { return false; }
    std::int32_t GetNowTick() override { return now; }
    std::int32_t GetEndTick() override { return 1 << 20; }
    void UpdatePortRouting() override { ++routingRefreshes; }
    std::int32_t GetTrackStreamCount(IPlayTrack* t) override {
        return static_cast<std::int32_t>(streams[t].size());
    }
    IPlayStream* GetTrackStream(IPlayTrack* t, std::int32_t i) override {
        return streams[t][static_cast<std::size_t>(i)];
    }
    void RouteTrack(IPlayTrack* t, bool bankPatch) override { routed.emplace_back(t, bankPatch); }
    void LocateAutomation(std::int32_t tick) override { located.push_back(tick); }
    bool HasMfxOnMidiTracks() override { return effects; }
    // Ten samples a tick.
    std::int32_t TicksToSamples(std::int32_t tick) override { return tick * 10; }
    std::int32_t SamplesToTicks(std::int64_t samples) override {
        return static_cast<std::int32_t>((samples + 5) / 10);
    }

    FakePlayProject* project;
    std::map<IPlayTrack*, std::vector<IPlayStream*>> streams;
    bool reprepare = false;
    bool fresh = true;
    bool playing = false;
    bool effects = false;
    std::int32_t now = 0;
    int routingRefreshes = 0;
    std::vector<std::pair<IPlayTrack*, bool>> routed;
    std::vector<std::int32_t> located;
};

// (tick, status, data 1, track) of the channel records of a packet.
using PumpRecord = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint16_t>;

class PlaybackPumpTest : public ::testing::Test {
protected:
    PlaybackPumpTest() {
        queues_.SetCore(&core_);
        project_.tracks = {&trackA_, &trackB_};
        host_.streams[&trackA_] = {&streamA_};
        host_.streams[&trackB_] = {&streamB_};
    }

    // Pumps [from, to) with the flags and returns the channel records.
    std::vector<PumpRecord> Pump(std::int32_t from, std::int32_t to, bool first, bool locate = false,
                                 bool loopEnd = false) {
        std::memset(packet_->bytes(), 0, seqpkt::kRecords);
        packet_->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(from));
        packet_->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(to));
        packet_->store16(seqpkt::kStartFlag, first ? 1 : 0);
        packet_->store16(seqpkt::kLocateFlag, locate ? 1 : 0);
        packet_->store16(seqpkt::kLoopFlag, loopEnd ? 1 : 0);
        EXPECT_EQ(pump_.PumpPlayback(packet_.get(), &host_, false), 1);
        std::vector<PumpRecord> out;
        const std::uint16_t count = packet_->load16(seqpkt::kCount);
        for (std::uint16_t i = 0; i < count; ++i) {
            const seqpkt::OutputRecord r = seqpkt::readRecord(*packet_, i);
            const auto status = static_cast<std::uint8_t>(r.word);
            if (status >= 0x80 && status < 0xF0)
                out.emplace_back(r.tick, status, static_cast<std::uint8_t>(r.word >> 8), r.track);
        }
        return out;
    }

    vexil_test::ScopedConfigFolder home_;
    vexil_test::NullSeqCore core_;
    CTrackQueueSet queues_;
    CPlaybackPump pump_{queues_};
    FakePlayProject project_;
    FakePlayTrack trackA_{1, 0, 0};
    FakePlayTrack trackB_{2, 1, 1};
    FakePlayStream streamA_{&trackA_};
    FakePlayStream streamB_{&trackB_};
    PumpHostFake host_{&project_};
    std::unique_ptr<seqpkt::PlayPacket> packet_ = std::make_unique<seqpkt::PlayPacket>();
};

TEST_F(PlaybackPumpTest, EveryEventPlaysOnceAtItsTickAcrossWindows) {
    for (std::int32_t t = 0; t < 4000; t += 300)
        streamA_.Add(t, PumpNote(static_cast<std::uint8_t>(40 + t / 300)));
    streamB_.Add(480, PumpControl(7, 90, 1));  // exactly at a window boundary
    streamB_.Add(959, PumpNote(70, 1));
    streamB_.Add(2000, PumpControl(10, 20, 1));

    std::vector<PumpRecord> played;
    for (std::int32_t from = 0; from < 4000; from += 480) {
        const auto window = Pump(from, from + 480, from == 0);
        for (const PumpRecord& r : window) {
            EXPECT_GE(std::get<0>(r), static_cast<std::uint32_t>(from));
            EXPECT_LT(std::get<0>(r), static_cast<std::uint32_t>(from + 480));
        }
        played.insert(played.end(), window.begin(), window.end());
    }
    std::vector<PumpRecord> expected;
    for (std::int32_t t = 0; t < 4000; t += 300)
        expected.emplace_back(t, 0x90, 40 + t / 300, 0);
    expected.emplace_back(480, 0xB1, 7, 1);
    expected.emplace_back(959, 0x91, 70, 1);
    expected.emplace_back(2000, 0xB1, 10, 1);
    std::sort(expected.begin(), expected.end());
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, expected);
    // Both streams started: the cursor passed them all.
    EXPECT_TRUE(pump_.IsDrained());
    EXPECT_EQ(host_.routingRefreshes, 1);  // the first window starts at 0
    EXPECT_FALSE(host_.fresh);
}

// At a rebuild each stream's clip envelopes reach the scheduler and shape
// that stream's notes only; a later rebuild takes them afresh.
TEST_F(PlaybackPumpTest, AStreamsClipEnvelopesReachTheSchedulerAtARebuild) {
    streamA_.Add(0, PumpNote(60));
    streamB_.Add(0, PumpNote(62, 1));
    vexil_test::FakePlayEnvelope softer(0.25);
    vexil_test::FakePlayEnvelope muted(1.0);
    streamA_.velocityEnvelope = &softer;
    streamB_.muteEnvelope = &muted;
    EXPECT_EQ(Pump(0, 480, true), (std::vector<PumpRecord>{{0, 0x90, 60, 0}}));
    EXPECT_EQ(softer.asked, std::vector<std::int32_t>{0});
    EXPECT_EQ(muted.asked, std::vector<std::int32_t>{1});

    streamA_.velocityEnvelope = nullptr;
    streamB_.muteEnvelope = nullptr;
    auto played = Pump(0, 480, true);
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (std::vector<PumpRecord>{{0, 0x90, 60, 0}, {0, 0x91, 62, 1}}));
    EXPECT_EQ(softer.asked.size(), 1u);
}

TEST_F(PlaybackPumpTest, TheListIsSortedByStartWithEqualStartsInsertedFirst) {
    FakePlayTrack offsetTrack{3, 2, 0};
    offsetTrack.offset = 100;
    FakePlayStream early{&trackA_}, late{&trackA_}, tie{&offsetTrack}, shifted{&offsetTrack};
    early.start = 0;
    late.start = 500;
    tie.start = 400;      // 400 + 100 = 500, ties with `late`
    shifted.start = 250;  // 350
    pump_.AddPumpedStream(&early, 0);
    pump_.AddPumpedStream(&late, 0);
    pump_.AddPumpedStream(&tie, 0);
    pump_.AddPumpedStream(&shifted, 0);
    EXPECT_EQ(pump_.GetPumpedStreams(),
              (std::vector<IPlayStream*>{&early, &shifted, &tie, &late}));
    EXPECT_EQ(CPlaybackPump::GetStreamPumpStart(&tie), 500);

    // The cursor goes to the first stream whose span holds the tick.
    early.end = 300;
    shifted.end = 600;
    pump_.SeekPumpCursor(320);
    EXPECT_EQ(pump_.GetCursor(), 0);  // early ends at 300, shifted spans 350..700
    pump_.SeekPumpCursor(360);
    EXPECT_EQ(pump_.GetCursor(), 1);
    pump_.SeekPumpCursor(-5);
    EXPECT_EQ(pump_.GetCursor(), 0);  // none: 0

    pump_.RemovePumpedStream(&shifted);
    pump_.RemovePumpedStream(&shifted);  // not listed: ignored
    EXPECT_EQ(pump_.GetPumpedStreams(), (std::vector<IPlayStream*>{&early, &tie, &late}));
    pump_.ClearPumpedStreams();
    EXPECT_TRUE(pump_.GetPumpedStreams().empty());
}

// A stream whose start answers differently on every reading, as a take's does while the user
// interface thread records into it and the pump thread sorts.
class MovingStartStream final : public FakePlayStream {
public:
    MovingStartStream(FakePlayTrack* owner, std::uint32_t seed) : FakePlayStream(owner), state_(seed) {}
    std::int32_t GetStartTick() override {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<std::int32_t>(state_ >> 20);
    }

private:
    std::uint32_t state_;
};

// Sorting by starts that move during the sort keeps every stream listed once and reads nothing
// outside the list (a comparison that changes its answer lets a sort's unguarded inner loop run
// past the list's start); streams whose starts hold still are still in order afterwards.
TEST_F(PlaybackPumpTest, SortingWhileStartsMoveKeepsEachStreamOnceAndInsideTheList) {
    std::vector<std::unique_ptr<MovingStartStream>> moving;
    for (std::uint32_t i = 0; i < 40; ++i) {
        moving.push_back(std::make_unique<MovingStartStream>(&trackA_, 7 + i * 7919));
        pump_.AddPumpedStream(moving.back().get(), 0);
    }
    std::vector<IPlayStream*> all;
    for (const auto& m : moving) all.push_back(m.get());
    std::sort(all.begin(), all.end());
    for (int round = 0; round < 300; ++round) {
        pump_.SortPumpedStreams();
        std::vector<IPlayStream*> listed = pump_.GetPumpedStreams();
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, all) << "round " << round;
    }

    pump_.ClearPumpedStreams();
    FakePlayStream a{&trackA_}, b{&trackA_}, c{&trackA_};
    a.start = 900;
    b.start = 100;
    c.start = 500;
    for (FakePlayStream* s : {&a, &b, &c}) pump_.AddPumpedStream(s, 0);
    a.start = 0;  // moved after listing: the next sort puts it first
    pump_.SortPumpedStreams();
    EXPECT_EQ(pump_.GetPumpedStreams(), (std::vector<IPlayStream*>{&a, &b, &c}));
}

TEST_F(PlaybackPumpTest, EffectsWidenTheWindowExceptAtStartsAndLoopEnds) {
    streamA_.Add(0, PumpNote(60));
    struct Case {
        bool effects;
        bool first;
        bool loopEnd;
        std::pair<std::int32_t, std::int32_t> window;
    };
    const std::int32_t la = CPlaybackPump::LookAhead(true);
    EXPECT_EQ(la, 3840);
    EXPECT_EQ(CPlaybackPump::LookAhead(false), 0);
    const Case cases[] = {
        {false, true, false, {0, 480}},
        {false, false, false, {480, 960}},
        {true, true, false, {0, 480 + la}},
        {true, false, false, {480 + la, 960 + la}},
        {true, false, true, {480 + la, 960}},
    };
    for (const Case& c : cases) {
        host_.effects = c.effects;
        trackA_.renderedWindows.clear();
        const std::int32_t from = c.first ? 0 : 480;
        Pump(from, from + 480, c.first, false, c.loopEnd);
        ASSERT_FALSE(trackA_.renderedWindows.empty());
        EXPECT_EQ(trackA_.renderedWindows.back(), c.window)
            << c.effects << c.first << c.loopEnd;
    }
}

TEST_F(PlaybackPumpTest, OffsetsSkippedClipsAndRelocationsChooseWhatPlays) {
    // A track offset larger than the window start: played from its first event.
    trackA_.offset = 2000;
    streamA_.Add(0, PumpNote(60));
    streamA_.Add(100, PumpNote(61));
    streamB_.Add(1000, PumpNote(70, 1));
    streamB_.skipped = true;
    std::vector<PumpRecord> played;
    for (std::int32_t from = 0; from < 2400; from += 480) {
        auto w = Pump(from, from + 480, from == 0);
        played.insert(played.end(), w.begin(), w.end());
    }
    EXPECT_EQ(played, (std::vector<PumpRecord>{{2000, 0x90, 60, 0}, {2100, 0x90, 61, 0}}));

    // A relocation to 2050 starts the offset stream at its second event.
    streamB_.skipped = false;
    host_.now = 2050;
    played = Pump(2050, 2530, false, true);
    std::erase_if(played, [](const PumpRecord& r) { return (std::get<1>(r) & 0xF0) != 0x90; });
    EXPECT_EQ(played, (std::vector<PumpRecord>{{2100, 0x90, 61, 0}}));
    EXPECT_EQ(host_.located, (std::vector<std::int32_t>{2050}));
    EXPECT_EQ(packet_->load16(seqpkt::kSecondLocate), 1);

    // Archived tracks are not listed at a rebuild (after a stop cleared the
    // list); a track without a port only has its core state cleared.
    pump_.ClearPumpedStreams();
    trackB_.exclusion = 1;
    FakePlayTrack audio{4, 2, -1};
    project_.tracks.push_back(&audio);
    host_.routed.clear();
    Pump(0, 480, true);
    EXPECT_EQ(pump_.GetPumpedStreams(), (std::vector<IPlayStream*>{&streamA_}));
    ASSERT_EQ(host_.routed.size(), 2u);
    EXPECT_EQ(host_.routed[1].first, &audio);
}

// Offline rendering through the soft-synth pump.
TEST_F(PlaybackPumpTest, TheSoftSynthPumpWalksAdjacentWindowsOfSynthTracks) {
    project_.portClasses[1] = IPlayProject::kSynthPort;  // track B plays a synth
    streamA_.Add(100, PumpNote(60));
    streamB_.Add(500, PumpNote(70, 1));
    streamB_.Add(1500, PumpNote(71, 1));
    CSoftSynthPump synth(pump_);
    EXPECT_TRUE(synth.IsRangeSilent(0, 100000));  // nothing pumped yet
    synth.SetProject(&host_);
    synth.Reset();
    synth.PumpSamples(4800);
    EXPECT_EQ(std::make_pair(synth.GetLastStart(), synth.GetLastEnd()), std::make_pair(0, 480));
    synth.PumpSamples(4800);
    EXPECT_EQ(std::make_pair(synth.GetLastStart(), synth.GetLastEnd()), std::make_pair(480, 960));
    // Only the synth track's stream is pumped; the packet is left alone.
    EXPECT_EQ(pump_.GetPumpedStreams(), (std::vector<IPlayStream*>{&streamB_}));
    EXPECT_EQ(packet_->load16(seqpkt::kCount), 0);
    // Streams still playing answer for what lies ahead of the windows.
    EXPECT_FALSE(synth.IsRangeSilent(14900, 200));
    EXPECT_TRUE(synth.IsRangeSilent(9700, 5000));

    // End lets the streams go; the next window is a first one from now.
    synth.End();
    EXPECT_TRUE(pump_.GetPumpedStreams().empty());
    EXPECT_TRUE(synth.IsRangeSilent(14900, 200));
    host_.now = 300;
    synth.PumpSamples(1000);
    EXPECT_EQ(std::make_pair(synth.GetLastStart(), synth.GetLastEnd()), std::make_pair(300, 400));
    EXPECT_EQ(pump_.GetPumpedStreams(), (std::vector<IPlayStream*>{&streamB_}));
}

}  // namespace
