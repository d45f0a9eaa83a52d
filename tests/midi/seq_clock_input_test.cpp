// The MIDI core's engine clock and input path on the manual clock: timer options and their
// limits, a first start that cannot read the timer, external time follow, ticks over tempo
// changes, delayed sends, and live input from a loopback port through the input queue, key
// bindings, thru, record filter and stamps into the transport's input ring.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "midi/core/seq_options.h"
#include "tests/midi/seq_core_fixture.h"

namespace seq_core_test {
namespace {

struct ClockOptionCase {
    std::int32_t period;
    std::int32_t resolution;
    std::uint32_t expectedPeriod;
    std::uint32_t expectedResolution;
};

class ClockOptionTest : public SeqCoreTest, public ::testing::WithParamInterface<ClockOptionCase> {};

TEST_P(ClockOptionTest, TimerOptionsAreLimited) {
    SetSeqOptionInt(u"TimerPeriod", GetParam().period);
    SetSeqOptionInt(u"TimerResolution", GetParam().resolution);
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
    EXPECT_EQ(core_->Clock().PeriodMs(), GetParam().expectedPeriod);
    EXPECT_EQ(core_->Clock().ResolutionMs(), GetParam().expectedResolution);
    EXPECT_EQ(core_->GetClockIncrement(), GetParam().expectedPeriod * 1000 * 960);
}

INSTANTIATE_TEST_SUITE_P(Limits, ClockOptionTest,
                         ::testing::Values(ClockOptionCase{100, 0, 65, 1},
                                           ClockOptionCase{4, 70, 4, 55},
                                           ClockOptionCase{0, 54, 1, 54}));

TEST(SeqOptions, MissingKeyGivesTheDefaultAndValuesAreWrittenAsDecimal) {
    vexil_test::ScopedConfigFolder home;
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 500), 500);
    SetSeqOptionInt(u"PumpDataMsec", -20);
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 500), -20);
    std::ifstream file(home.path() / "ZRBSEQ.INI");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Options]"), std::string::npos);
    EXPECT_NE(text.find("PumpDataMsec=-20"), std::string::npos);
}

MMRESULT coreFailingCaps(TIMECAPS*, std::uint32_t) {
    return TIMERR_NOCANDO;
}

TEST_F(SeqCoreTest, StartAfterUnreadableTimerStillReadsTheOptions) {
    SetSeqOptionInt(u"TimerPeriod", 5);
    core_->Clock().SetCapsReader(&coreFailingCaps);
    EXPECT_EQ(core_->SetSyncMode(0, nullptr), 0);
    core_->Clock().SetCapsReader(&timeGetDevCaps);
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
    EXPECT_EQ(core_->Clock().PeriodMs(), 5u);
}

TEST_F(SeqCoreTest, UnknownSyncModeLeavesNoneSelected) {
    EXPECT_EQ(core_->SetSyncMode(7, nullptr), 0);
    EXPECT_EQ(core_->Play(0), 0);
}

TEST_F(SeqCoreTest, AdvanceRetunesOnlyAfterDriftBeyondThreshold) {
    ASSERT_EQ(core_->SetSyncMode(3, nullptr), 1);
    const std::uint32_t inc = core_->GetClockIncrement();
    ASSERT_EQ(inc, 960000u);
    // Far ahead, but no internal time has passed: only the position moves.
    core_->ClockAdvance(100 * inc);
    EXPECT_EQ(core_->GetClockPosition(), 100 * inc);
    EXPECT_EQ(core_->GetClockIncrement(), inc);
    // An external clock 10% faster than the timer: retuned once 128 periods have passed.
    core_->ClockSetPosition(0);
    const std::uint32_t faster = inc + inc / 10;
    for (std::uint32_t k = 1; k <= 127; ++k) {
        clock_.advance(1);
        core_->ClockAdvance(k * faster);
    }
    EXPECT_EQ(core_->GetClockIncrement(), inc);
    clock_.advance(1);
    core_->ClockAdvance(128 * faster);
    EXPECT_EQ(core_->GetClockIncrement(), faster);
    EXPECT_EQ(core_->GetClockPosition(), 128 * faster);
}

TEST_F(SeqCoreTest, TicksSinceWalksTheTempoHistory) {
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);  // 100 beats per minute at 1000
    clock_.advance(10);
    core_->SetTempo(12000);  // 1010
    clock_.advance(10);
    core_->SetTempo(6000);  // 1020
    clock_.advance(10);
    const CCoreClock& clock = core_->Clock();
    EXPECT_EQ(clock.TicksSince(kStartMs + 30), 0);
    EXPECT_EQ(clock.TicksSince(kStartMs + 25), 5);       // 4.8
    EXPECT_EQ(clock.TicksSince(kStartMs + 15), 10 + 10);  // 9.6 + 9.6
    EXPECT_EQ(clock.TicksSince(kStartMs + 5), 10 + 19 + 8);
}

TEST_F(SeqCoreTest, DelayedSendsBeyondTheSlotsAreDropped) {
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
    std::vector<DelayedSendRecord> records(600, DelayedSendRecord{5, 0x10403C90, handle(), 0, 0, 0});
    records[0].word = 0x40001770;  // not a channel message: dropped when due
    EXPECT_EQ(core_->ScheduleDelayedSends(static_cast<std::int32_t>(records.size()), records.data()),
              CSeqCore::kDelayedSlots);
    clock_.advance(4);
    EXPECT_TRUE(loopbackSent().empty());
    clock_.advance(1);
    const std::vector<Sent> sent = loopbackSent();
    ASSERT_EQ(sent.size(), 511u);
    EXPECT_EQ(sent[0], (Sent{kStartMs + 5, 0x403C90}));
    // Every slot is free again.
    EXPECT_EQ(core_->ScheduleDelayedSends(1, records.data() + 1), 1);
}

// --- Input -------------------------------------------------------------------------------------

std::mutex g_corePostMutex;
std::vector<std::vector<std::uintptr_t>> g_corePosts;

void corePostHook(SeqWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard<std::mutex> hold(g_corePostMutex);
    g_corePosts.push_back({window, message, wParam, static_cast<std::uintptr_t>(lParam)});
}

class SeqCoreInputTest : public SeqCoreTest {
protected:
    void SetUp() override {
        SeqCoreTest::SetUp();
        platform::midi::LoopbackOptions options;
        options.name = u"Core Input";
        pair_ = platform::midi::AddLoopbackPair(std::move(options));
        device_ = static_cast<std::uint32_t>(pair_);
        ASSERT_EQ(core_->InOpen(&in_, device_), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->InStart(in_), MMSYSERR_NOERROR);
        SetSeqPostHook(&corePostHook);
        std::lock_guard<std::mutex> hold(g_corePostMutex);
        g_corePosts.clear();
    }
    void TearDown() override {
        SetSeqPostHook(nullptr);
        SeqCoreTest::TearDown();
        platform::midi::RemoveAddedLoopbackPairs();
    }

    void send(std::vector<std::uint8_t> bytes) {
        platform::midi::InjectLoopbackInput(pair_, bytes.data(), bytes.size());
    }
    // Injects, then lets one clock period pass so the tick drains the queue.
    void feed(std::vector<std::uint8_t> bytes) {
        send(std::move(bytes));
        clock_.advance(1);
    }
    std::vector<std::uint32_t> recorded() {
        std::vector<std::uint32_t> words;
        seqpkt::InputEntry e{};
        while (core_->GetInputRing()->pop(e)) {
            EXPECT_EQ(e.device, device_);
            words.push_back(e.word);
        }
        return words;
    }
    std::vector<std::uint32_t> echoed() {
        std::vector<std::uint32_t> words;
        for (const auto& [message, device] : host_.Echoed()) {
            EXPECT_EQ(device, device_);
            words.push_back(message);
        }
        return words;
    }

    std::size_t pair_ = 0;
    std::uint32_t device_ = 0;
    HMIDIIN in_{};
};

TEST_F(SeqCoreInputTest, OpenRefusesUnknownIdsAndBusySlots) {
    HMIDIIN other{};
    EXPECT_EQ(core_->InOpen(&other, 48), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(core_->InOpen(&other, device_), MMSYSERR_ALLOCATED);
    EXPECT_EQ(core_->InClose(in_), MMSYSERR_NOERROR);
    EXPECT_EQ(core_->InOpen(&in_, device_), MMSYSERR_NOERROR);
}

TEST_F(SeqCoreInputTest, QueueDropsActiveSensingKeepsRealTimeAndStamps) {
    clock_.advance(7);
    send({0xFE});
    send({0xF8});
    send({0x90, 60, 100});
    CSeqCore::MidiInRing& queue = core_->InputQueue();
    ASSERT_EQ(queue.Pending(), 2u);
    EXPECT_EQ(queue.entries[0].message, 0xF8u);
    EXPECT_EQ(queue.entries[1].message, 0x643C90u);
    EXPECT_EQ(queue.entries[1].timeMs, kStartMs + 7);
    EXPECT_EQ(core_->GetMidiActivity(0) & 1, 1u);
}

TEST_F(SeqCoreInputTest, FullQueueKeepsTheOldestMessages) {
    for (int i = 0; i < CSeqCore::kMidiInEntries + 50; ++i) {
        send({0xB0, static_cast<std::uint8_t>(i & 0x7F), 0});
    }
    CSeqCore::MidiInRing& queue = core_->InputQueue();
    EXPECT_EQ(queue.Pending(), static_cast<std::uint32_t>(CSeqCore::kMidiInEntries - 1));
    EXPECT_EQ(queue.entries[0].message, 0xB0u);
    EXPECT_EQ(queue.entries[1].message, 0x01B0u);
}

TEST_F(SeqCoreInputTest, RecordKindsThruAndChannelClaims) {
    startPlaying();
    feed({0x90, 60, 100});
    feed({0xA0, 60, 10});   // key aftertouch: not admitted by mask 91
    feed({0xB0, 7, 100});
    feed({0xD0, 10});       // channel aftertouch: not admitted
    feed({0xE0, 0, 64});
    feed({0xC0, 5});
    EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{0x643C90, 0x6407B0, 0x4000E0, 0x05C0}));
    EXPECT_EQ(echoed().size(), 6u);
    core_->SetRecordKinds(0xFF);
    feed({0xA0, 60, 10});
    EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{0x0A3CA0}));

    // Stopped: only claimed channels are recorded, and those skip the thru path.
    ASSERT_EQ(core_->Stop(), 1);
    EXPECT_EQ(core_->SetInPortFlags(in_, 1u << 2), 1u << 2);
    EXPECT_EQ(core_->GetInPortFlags(in_), 1u << 2);
    const std::size_t echoedBefore = echoed().size();
    feed({0x92, 61, 90});
    feed({0x93, 62, 90});
    EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{0x5A3D92}));
    const std::vector<std::uint32_t> thru = echoed();
    ASSERT_EQ(thru.size(), echoedBefore + 1);
    EXPECT_EQ(thru.back(), 0x5A3E93u);
}

TEST_F(SeqCoreInputTest, KeyBindingsPostWhileShiftIsHeld) {
    startPlaying();
    core_->ArmKeyBindings(7, 0x401, 60);
    feed({0x90, 60, 100});  // shift down
    feed({0x90, 64, 90});   // bound key: posted, goes no further
    feed({0xD0, 5});        // aftertouch while held: dropped
    feed({0x80, 60, 0});    // shift up
    feed({0x90, 65, 80});   // plain note: thru, record and capture
    {
        std::lock_guard<std::mutex> hold(g_corePostMutex);
        ASSERT_EQ(g_corePosts.size(), 1u);
        EXPECT_EQ(g_corePosts[0], (std::vector<std::uintptr_t>{7, 0x401, 64, 0}));
    }
    EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{0x504190}));
    EXPECT_EQ(echoed(), (std::vector<std::uint32_t>{0x504190}));
    std::int32_t note = 0;
    std::int32_t velocity = 0;
    EXPECT_EQ(core_->GetLastNote(&note, &velocity), 1);
    EXPECT_EQ(note, 65);
    EXPECT_EQ(velocity, 80);
    EXPECT_EQ(core_->GetLastNote(&note, &velocity), 0);

    // A controller as shift key (number + 128); disarmed, nothing is bound.
    core_->ArmKeyBindings(7, 0x402, 128 + 64);
    feed({0xB0, 64, 127});
    feed({0x90, 67, 90});
    core_->DisarmKeyBindings();
    feed({0x90, 68, 90});
    std::lock_guard<std::mutex> hold(g_corePostMutex);
    ASSERT_EQ(g_corePosts.size(), 2u);
    EXPECT_EQ(g_corePosts[1], (std::vector<std::uintptr_t>{7, 0x402, 67, 0}));
}

// A message injected at T and drained by a callback 40 ms late: with stamps honoured it keeps
// T, 2 ticks (1 ms at 1.92 ticks per ms) before the clock; ignored, it takes now - lateness / 2,
// which lies after the clock, so it is stamped at the cursor itself.
TEST_F(SeqCoreInputTest, StampsKeptOrTakenFromTheLateCallback) {
    std::vector<std::int32_t> stamps;
    for (int ignore = 0; ignore < 2; ++ignore) {
        auto core = std::make_unique<CSeqCore>();
        ASSERT_EQ(core->Init(&host_, &playWake_, &inputWake_), 1);
        core_->InClose(in_);
        HMIDIIN in{};
        ASSERT_EQ(core->InOpen(&in, device_), MMSYSERR_NOERROR);
        ASSERT_EQ(core->InStart(in), MMSYSERR_NOERROR);
        core->SetIgnoreInTimeStamps(ignore);
        ASSERT_EQ(core->SetSyncMode(0, nullptr), 1);
        core->SetTempo(12000);
        core->Locate(0);
        core->Play(0);
        clock_.advance(100);
        send({0x90, 60, 100});
        clock_.set(clock_.nowMs() + 41);
        seqpkt::InputEntry e{};
        ASSERT_TRUE(core->GetInputRing()->pop(e));
        EXPECT_EQ(e.word, 0x643C90u);
        stamps.push_back(e.tick);
        core->CloseAll();
    }
    EXPECT_GT(stamps[0], 0);
    EXPECT_EQ(stamps[1] - stamps[0], 2);
}

// The global output switch: while it is off a short message reaches no output (and is not sent
// later); switched on again, the next one goes out.
TEST_F(SeqCoreTest, NoShortMessageGoesOutWhileTheOutputSwitchIsOff) {
    ASSERT_TRUE(IsMidiOutputSwitchOn());
    ASSERT_EQ(core_->OutShortMsg(out_, 0x643C90), MMSYSERR_NOERROR);
    SetMidiOutputSwitch(false);
    EXPECT_FALSE(IsMidiOutputSwitchOn());
    EXPECT_EQ(core_->OutShortMsg(out_, 0x643D90), MMSYSERR_NOERROR);
    EXPECT_EQ(core_->OutShortMsg2(out_, 0x643D90, 62), MMSYSERR_NOERROR);
    SetMidiOutputSwitch(true);
    ASSERT_EQ(core_->OutShortMsg(out_, 0x003C80), MMSYSERR_NOERROR);
    EXPECT_EQ(messagesOf(loopbackSent()), (std::vector<std::uint32_t>{0x643C90, 0x003C80}));
}

}  // namespace
}  // namespace seq_core_test
