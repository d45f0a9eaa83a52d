#include "midi/core/sync_mode.h"

#include <algorithm>
#include <mutex>

#include "midi/core/seq_core.h"
#include "midi/core/seq_options.h"

namespace {

constexpr std::int32_t kTicksPerClock = 40;  // 960 ticks per quarter / 24 clocks
constexpr std::int32_t kBlockTicks = 240;
constexpr std::uint32_t kMidiStart = 0xFA;
constexpr std::uint32_t kMidiContinue = 0xFB;
constexpr std::uint32_t kMidiStop = 0xFC;
constexpr std::uint32_t kMidiClock = 0xF8;
constexpr std::uint32_t kPortClaimsSysex = 0x10000;

}  // namespace

SyncModeOptions& SyncModeOptionsOnce() {
    static SyncModeOptions options;
    static std::once_flag once;
    std::call_once(once, [] {
        options.chaseDelay = std::clamp(GetSeqOptionInt(u"ChaseDelay", 20), 5, 50);
        options.flywheelAmount = std::clamp(GetSeqOptionInt(u"FlywheelAmount", 5), 1, 50);
        options.nonStickyShift = GetSeqOptionInt(u"NonStickyMIDIShift", 0) != 0;
    });
    return options;
}

std::int32_t CSyncMode::TakePendingLocate(std::int32_t* tick) {
    CSeqCore::BusyScope busy(core_);
    if (!pendingLocate_) {
        return 0;
    }
    pendingLocate_ = false;
    if (tick != nullptr) {
        *tick = pendingTick_;
    }
    return 1;
}

std::int32_t CSyncMode::IsNominalRate() {
    return (IsSelfClocked() && core_.Clock().Rate() == 64) ? 1 : 0;
}

void CSyncMode::BeginStart(const SyncStartParams* params) {
    SyncModeOptionsOnce();
    started_ = false;
    pendingLocate_ = false;
    inputActive_ = false;
    tcRunning_ = false;
    tcQuarterFrame_ = 0;
    ticksPerQuarter_ = 960;
    params_ = params != nullptr ? *params : SyncStartParams{};
    const std::int32_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    tcStepPerQuarterFrame_ = static_cast<std::uint32_t>(100'000'000 / rate) << 8;
    tcStepPerPeriod_ = 10'240'000;
}

void CSyncMode::ResetStepCounters() {
    clockCountdown_ = 1;
    stepCountdown_ = 1;
    lastStepLength_ = 0;
    recordDistance_ = 0;
    blockCountdown_ = GetTicksPerStep() + kBlockTicks;
}

void CSyncMode::BeginPlay(std::int32_t tick) {
    ResetStepCounters();
    started_ = true;
    pendingLocate_ = true;
    pendingTick_ = tick;
}

void CSyncMode::SendClockStart(std::int32_t tick) {
    if (core_.ClockOutputOn()) {
        core_.SendToClockPorts((tick == 0 || core_.AlwaysSendStart()) ? kMidiStart : kMidiContinue);
    }
}

void CSyncMode::SendClockStop() {
    if (core_.ClockOutputOn()) {
        core_.SendToClockPorts(kMidiStop);
    }
}

void CSyncMode::Finish() {
    core_.RunStep(lastStepLength_ - stepCountdown_, false, false);
    core_.StopClickRunning();
    started_ = false;
    pendingLocate_ = false;
}

void CSyncMode::OnTick() {
    if (--clockCountdown_ < 1) {
        if (core_.ClockOutputOn()) {
            core_.SendToClockPorts(kMidiClock);
        }
        core_.StepClick();
        clockCountdown_ += kTicksPerClock;
    }
    if (--blockCountdown_ < 1) {
        recordDistance_ += kBlockTicks;
        blockCountdown_ += kBlockTicks;
    }
    if (--stepCountdown_ < 1) {
        const std::int32_t next = core_.RunStep(lastStepLength_, started_, false);
        lastStepLength_ = next;
        stepCountdown_ = next;
    }
}

void CSyncMode::OnQuarterFrame(std::uint32_t data, std::uint32_t timeMs) {
    core_.NotifyTimeCodeRate(data, timeMs);
}

std::int32_t CSyncMode::RecordDelta(std::uint32_t timeMs) {
    if (!started_) {
        return 0;
    }
    if (blockCountdown_ < kBlockTicks) {
        recordDistance_ += kBlockTicks - blockCountdown_;
        blockCountdown_ = kBlockTicks;
    }
    const std::int32_t ticks = std::clamp(core_.Clock().TicksSince(timeMs), 0, std::max(recordDistance_, 0));
    const std::int32_t delta = recordDistance_ - ticks;
    recordDistance_ = ticks;
    return delta;
}

void CSyncMode::OnInput(std::uint32_t message, std::uint32_t timeMs, std::uint32_t device) {
    const std::uint32_t flags = core_.PortFlags(device);
    if (message == CSeqCore::kSysexQueueMarker) {
        if (started_ && !IsRunning() && (flags & kPortClaimsSysex) == 0) {
            return;
        }
        core_.Transport().AddInput(RecordDelta(timeMs), seqpkt::kSysexMarker, device);
        core_.SignalInputWake();
        return;
    }
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t d1 = (message >> 8) & 0x7F;
    const std::uint32_t d2 = (message >> 16) & 0x7F;
    if (status >= 0xF0) {
        switch (status) {
        case 0xF1: OnQuarterFrame(d1, timeMs); break;
        case 0xF8: OnClock(); break;
        case 0xFA: OnStart(); break;
        case 0xFB: OnContinue(); break;
        case 0xFC: OnStop(); break;
        case 0xF2: OnSongPosition(d1 | (d2 << 7)); break;
        default: break;
        }
        return;
    }
    if (status < 0x80) {
        return;
    }
    if (core_.KeyBindingLayer(status & 0xF0, d1, d2)) {
        return;
    }
    const std::uint32_t channelBit = 1u << (status & 0x0F);
    if ((flags & channelBit) == 0 && core_.Host() != nullptr) {
        core_.Host()->EchoMidiInput(message, device);
    }
    const bool admitted = ((core_.RecordKinds() >> ((status >> 4) - 8)) & 1) != 0;
    if ((IsRunning() || (flags & channelBit) != 0) && admitted) {
        core_.Transport().AddInput(RecordDelta(timeMs), message, device);
        core_.SignalInputWake();
    }
}

std::int32_t CSelfClockedSyncMode::Start(const SyncStartParams* params) {
    BeginStart(params);
    CCoreClock& clock = core_.Clock();
    if (!clock.Start(this)) {
        return 0;
    }
    clock.SetRate(64);
    clock.SetBase(0);
    clock.SetTicksPerQuarter(960);
    clock.SetTempo(600000);
    clock.Run();
    return 1;
}

void CSelfClockedSyncMode::Shutdown() {
    core_.Clock().Halt();
    core_.Clock().Stop();
}

void CSelfClockedSyncMode::StopCounting() {
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    SendClockStop();
    Finish();
    clock.SetBase(0);
    clock.Run();
}

void CInternalSyncMode::Play(std::int32_t tick) {
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    BeginPlay(tick);
    SendClockStart(tick);
    clock.SetRate(rate_);
    clock.SetBase(clockBase_);
    clock.Run();
}

void CInternalSyncMode::StopPlay() {
    StopCounting();
}

void CAudioSyncMode::Play(std::int32_t tick) {
    BeginPlay(tick);
    state_ = 1;
    SendClockStart(tick);
}

void CAudioSyncMode::StopPlay() {
    state_ = 0;
    StopCounting();
}
