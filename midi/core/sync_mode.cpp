/*
 * Drives playback, recording and clock output from the engine's own clock, from incoming MIDI
 * clock or from incoming MIDI time code. Start prepares a mode and Play resets the step counters;
 * ticks then reach the shared OnTick, which sends clocks, steps the click and runs the core's
 * steps. Input enters through OnInput, which hands system messages to the mode's handlers and
 * channel messages to the recorder. A locate waits in a pending flag until TakePendingLocate
 * collects it, and the modes that follow a master begin ticking only once armed. StopPlay closes
 * the unfinished step through Finish.
 */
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
// Sits above the sixteen channel bits of the port flags, so one word holds both.
constexpr std::uint32_t kPortClaimsSysex = 0x10000;
constexpr std::uint32_t kQuarterFrame = 0xF1;
// Quarter-frame units of the time-code generator per quarter frame.
constexpr std::int32_t kUnitsPerPiece = 10;

// Ten minutes of drop-frame counting: 18000 numbers, less two skipped in nine of the minutes,
// leave 17982 real frames.
constexpr std::int32_t kDropBlockReal = 17982;
constexpr std::int32_t kDropBlockDisplayed = 18000;
// Where minutes 1 to 9 begin within a block. The first minute has 1800 frames and the later ones
// 1798, hence 1800, 3598 and so on; the displayed list adds the numbers skipped so far, hence
// 1802, 3602.
constexpr std::int32_t kDropRealThresholds[] = {1800, 3598, 5396, 7194, 8992, 10790, 12588, 14386, 16184};
constexpr std::int32_t kDropDisplayedThresholds[] = {1802, 3602, 5402, 7202, 9002, 10802, 12602, 14402, 16202};

// Floor division and remainder, so that frames before zero still split into whole blocks.
std::int32_t floorDiv(std::int32_t a, std::int32_t b) {
    // C++ division truncates towards zero, so an inexact negative quotient is one too high: -1 /
    // 17982 gives 0 and has to become -1.
    std::int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

template <std::size_t N>
std::int32_t thresholdsReached(std::int32_t r, const std::int32_t (&thresholds)[N]) {
    std::int32_t k = 0;
    for (std::int32_t t : thresholds) {
        if (r >= t) {
            ++k;
        }
    }
    return k;
}

}  // namespace

// The file is read on the first call and the values then stay for the life of the process, so a
// later SetSeqOptionInt does not change them. Settings out of range are clamped: a ChaseDelay of
// 80 becomes 50.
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

// Adds two numbers for each minute start reached within the block. Frame 1800 becomes 1802; frame
// -1 falls in block -1 with r = 17981 and comes out as -18000 + 17981 + 18 = -1.
std::int32_t DropFrameRealToDisplayed(std::int32_t real) {
    const std::int32_t blocks = floorDiv(real, kDropBlockReal);
    const std::int32_t r = real - blocks * kDropBlockReal;
    return blocks * kDropBlockDisplayed + r + 2 * thresholdsReached(r, kDropRealThresholds);
}

// Undoes DropFrameRealToDisplayed: 1802 gives 1800, and 18000 gives 17982.
std::int32_t DropFrameDisplayedToReal(std::int32_t displayed) {
    const std::int32_t blocks = floorDiv(displayed, kDropBlockDisplayed);
    const std::int32_t r = displayed - blocks * kDropBlockDisplayed;
    return blocks * kDropBlockReal + r - 2 * thresholdsReached(r, kDropDisplayedThresholds);
}

// Hands out each locate once and returns 0 until another is set. A null `tick` still uses up the
// request.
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

// 64 is the rate StartCountingClock sets. The time-code generator adds a fixed amount per call, so
// it works only at this rate.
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
    tcRemainder_ = 0;
    tcStartDelayMs_ = 0;
    tcPiece_ = 0;
    ticksPerQuarter_ = 960;
    // Null parameters become defaults, and a frame rate of zero or less counts as 3000, that is 30
    // frames a second in hundredths.
    params_ = params != nullptr ? *params : SyncStartParams{};
    const std::int32_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    // One frame in microseconds with eight fraction bits: 33333 << 8 at rate 3000. The period step
    // is 40000 << 8, so each call of TimeCodeOutput yields about 1.2 units, and ten units make a
    // quarter frame.
    tcStepPerQuarterFrame_ = static_cast<std::uint32_t>(100'000'000 / rate) << 8;
    tcStepPerPeriod_ = 10'240'000;
}

void CSyncMode::ResetStepCounters() {
    // Countdowns of 1 make the very next tick send a clock and run a step, and the zero length
    // tells that step that no ticks came before it.
    clockCountdown_ = 1;
    stepCountdown_ = 1;
    lastStepLength_ = 0;
    recordDistance_ = 0;
    // The extra GetTicksPerStep() ticks stay out of the recording distance, because RecordDelta
    // credits a part block only once the countdown is below kBlockTicks.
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
        // Start makes a follower begin at the top and Continue makes it go on from its position,
        // so the choice depends on the tick.
        core_.SendToClockPorts((tick == 0 || core_.AlwaysSendStart()) ? kMidiStart : kMidiContinue);
    }
}

void CSyncMode::SendClockStop() {
    if (core_.ClockOutputOn()) {
        core_.SendToClockPorts(kMidiStop);
    }
}

void CSyncMode::Finish() {
    // Closes the open step with the ticks already spent in it: a step of 10 with 4 still to count
    // passes 6.
    core_.RunStep(lastStepLength_ - stepCountdown_, false, false);
    core_.StopClickRunning();
    started_ = false;
    pendingLocate_ = false;
}

// One engine tick. The MIDI clock goes out before the step that falls on the same tick, and a
// clock falls on every fortieth tick after the first.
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
        // RunStep receives the length of the step just finished and returns the number of ticks
        // until the next one.
        const std::int32_t next = core_.RunStep(lastStepLength_, started_, false);
        lastStepLength_ = next;
        stepCountdown_ = next;
    }
}

void CSyncMode::OnQuarterFrame(std::uint32_t data, std::uint32_t timeMs) {
    core_.NotifyTimeCodeRate(data, timeMs);
}

// The high nibble holds the piece number and the low one four bits of the time: minute 37, which
// is 0x25, goes out as 0x45 and 0x52.
std::uint32_t CSyncMode::TimeCodePiece() const {
    switch (tcPiece_) {
    case 0: return static_cast<std::uint32_t>(tcFrames_ & 0x0F);
    case 1: return 0x10u | static_cast<std::uint32_t>(tcFrames_ >> 4);
    case 2: return 0x20u | static_cast<std::uint32_t>(tcSeconds_ & 0x0F);
    case 3: return 0x30u | static_cast<std::uint32_t>(tcSeconds_ >> 4);
    case 4: return 0x40u | static_cast<std::uint32_t>(tcMinutes_ & 0x0F);
    case 5: return 0x50u | static_cast<std::uint32_t>(tcMinutes_ >> 4);
    case 6: return 0x60u | static_cast<std::uint32_t>(tcHours_ & 0x0F);
    default:
        // Rate-code bits 5 and 6 move down to bits 1 and 2, above the top bit of the hours: code
        // 0x60 at hour 17 gives 0x77.
        return 0x70u | ((params_.rateCode >> 4) & 0x0Eu) | (static_cast<std::uint32_t>(tcHours_ >> 4) & 1u);
    }
}

// The early returns let the drop-frame test run only when a minute has just turned, so 0:59:29 is
// followed by 1:00:02, while 9:59:29 is followed by 10:00:00.
void CSyncMode::AdvanceTimeCodeFrame() {
    const std::int32_t fps = params_.framesPerSecond > 0 ? params_.framesPerSecond : 30;
    if (++tcFrames_ < fps) {
        return;
    }
    tcFrames_ = 0;
    if (++tcSeconds_ < 60) {
        return;
    }
    tcSeconds_ = 0;
    if (++tcMinutes_ >= 60) {
        tcMinutes_ = 0;
        if (++tcHours_ >= 24) {
            tcHours_ = 0;
        }
    }
    // Drop-frame numbering skips frames 0 and 1 of every minute but each tenth.
    if (params_.dropFrame != 0 && tcMinutes_ % 10 != 0) {
        tcFrames_ = 2;
    }
}

void CSyncMode::TimeCodeOutput(std::uint32_t periodMs) {
    if (!started_ || !tcRunning_ || !core_.TimeCodeOutputOn() || !IsNominalRate()) {
        return;
    }
    if (tcStartDelayMs_ > 0) {
        // The wait ends on a whole period: a delay of 5 with periods of 2 takes three calls.
        tcStartDelayMs_ -= static_cast<std::int32_t>(periodMs);
        return;
    }
    if (tcStepPerQuarterFrame_ == 0) {
        return;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(tcStepPerPeriod_) + tcRemainder_;
    tcQuarterFrame_ += static_cast<std::int32_t>(total / tcStepPerQuarterFrame_);
    // Carrying the remainder to the next call keeps the lost fractions of a unit from adding up to
    // drift.
    tcRemainder_ = static_cast<std::uint32_t>(total % tcStepPerQuarterFrame_);
    while (tcQuarterFrame_ > kUnitsPerPiece) {
        core_.SendToTimeCodePorts(kQuarterFrame | TimeCodePiece() << 8);
        // Eight pieces describe one time but take two frames to send, so the time moves on by two
        // frames after the last.
        if (tcPiece_ == 7) {
            AdvanceTimeCodeFrame();
            AdvanceTimeCodeFrame();
        }
        tcPiece_ = (tcPiece_ + 1) & 7;
        tcQuarterFrame_ -= kUnitsPerPiece;
    }
}

void CSyncMode::StartTimeCode(std::int32_t tick, bool fullFrame) {
    if (!core_.TimeCodeOutputOn() || !IsNominalRate() || core_.Host() == nullptr) {
        return;
    }
    std::int32_t frames = 0;
    const std::int32_t delayMs = core_.Host()->GetDelayToNextFrame(tick, &frames);
    if (delayMs < 0) {
        // No project to convert the position with: nothing to send.
        tcRunning_ = false;
        return;
    }
    tcStartDelayMs_ = delayMs;
    tcPiece_ = 0;
    const std::int32_t fps = params_.framesPerSecond > 0 ? params_.framesPerSecond : 30;
    std::int32_t shown = params_.dropFrame != 0 ? DropFrameRealToDisplayed(frames) : frames;
    const std::int32_t perDay = 24 * 3600 * fps;
    // Wraps the position into one day, also from below zero: at 30 frames a second -1 becomes
    // 2591999, which is 23:59:59:29.
    shown %= perDay;
    if (shown < 0) {
        shown += perDay;
    }
    tcFrames_ = shown % fps;
    tcSeconds_ = shown / fps % 60;
    tcMinutes_ = shown / fps / 60 % 60;
    tcHours_ = shown / fps / 3600 % 24;
    if (fullFrame) {
        // A MIDI full-frame message gives receivers the whole position at once, without waiting
        // for eight pieces. The hour byte carries the rate code in its upper bits.
        const std::uint8_t message[10] = {
            0xF0, 0x7F, 0x7F, 0x01, 0x01,
            static_cast<std::uint8_t>((tcHours_ & 31) | params_.rateCode),
            static_cast<std::uint8_t>(tcMinutes_ & 63),
            static_cast<std::uint8_t>(tcSeconds_ & 63),
            static_cast<std::uint8_t>(tcFrames_ & 31),
            0xF7};
        core_.SendLongToTimeCodePorts(message, sizeof message);
    }
    tcRunning_ = true;
}

// Returns the ticks from the previous recorded event to this one, dated back to the message's
// arrival. With 500 ticks run and a message 20 ticks old the delta is 480, and the other 20 count
// towards the next event.
std::int32_t CSyncMode::RecordDelta(std::uint32_t timeMs) {
    if (!started_) {
        return 0;
    }
    // OnTick credits whole blocks only, so the part already run is added here and a new block
    // begins: a countdown of 100 credits 140.
    if (blockCountdown_ < kBlockTicks) {
        recordDistance_ += kBlockTicks - blockCountdown_;
        blockCountdown_ = kBlockTicks;
    }
    // The upper bound keeps an event from being dated before the previous one; std::max keeps that
    // bound from falling below the lower one, which std::clamp requires.
    const std::int32_t ticks = std::clamp(core_.Clock().TicksSince(timeMs), 0, std::max(recordDistance_, 0));
    const std::int32_t delta = recordDistance_ - ticks;
    recordDistance_ = ticks;
    return delta;
}

void CSyncMode::OnInput(std::uint32_t message, std::uint32_t timeMs, std::uint32_t device) {
    // Kept for ClockFloods, because OnClock is given no time.
    inputTimeMs_ = timeMs;
    const std::uint32_t flags = core_.PortFlags(device);
    if (message == CSeqCore::kSysexQueueMarker) {
        // Between Play and the actual start, sysex is taken only from ports that claim it. Before
        // Play it passes with a delta of 0.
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
    // Drops anything without a status byte; the shift by (status >> 4) - 8 below would otherwise
    // be negative.
    if (status < 0x80) {
        return;
    }
    if (core_.KeyBindingLayer(status & 0xF0, d1, d2)) {
        return;
    }
    // Status 0x92 uses bit 2 of the port flags for its channel and bit 1 of RecordKinds for its
    // kind. A set channel bit suppresses the echo and admits the message even when the transport
    // is not running.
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

// On failure returns 0 and leaves the clock unconfigured. On success the clock runs at once,
// before any Play.
std::int32_t CSyncMode::StartCountingClock() {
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

std::int32_t CSelfClockedSyncMode::Start(const SyncStartParams* params) {
    BeginStart(params);
    return StartCountingClock();
}

void CSelfClockedSyncMode::Shutdown() {
    core_.Clock().Halt();
    core_.Clock().Stop();
}

// The clock is halted around the closing step and then runs again from 0, so counting goes on
// while nothing plays.
void CSelfClockedSyncMode::StopCounting() {
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    SendClockStop();
    Finish();
    clock.SetBase(0);
    clock.Run();
}

// The clock is released last, after the counters, rate and base are set, so that the first tick
// finds them ready.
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

// --- MIDI clock ----------------------------------------------------------------------------------

std::int32_t CMidiSyncMode::Start(const SyncStartParams* params) {
    BeginStart(params);
    state_ = kStopped;
    startReceived_ = false;
    stopReceived_ = false;
    floodClocks_ = 0;
    // Run is not called here as it is in StartCountingClock, because playback ticks come from
    // OnClock.
    return core_.Clock().Start(this);
}

void CMidiSyncMode::Shutdown() {
    core_.Clock().Stop();
}

void CMidiSyncMode::Play(std::int32_t tick) {
    CSeqCore::BusyScope busy(core_);
    ResetStepCounters();
    started_ = true;
    state_ = kWaiting;
    // No locate is due yet, since the master chooses the position. `tick` is used only if a
    // Continue comes with no song position before it.
    pendingLocate_ = false;
    pendingTick_ = tick;
    pendingClocks_ = 0;
    startReceived_ = false;
    stopReceived_ = false;
    floodClocks_ = 0;
}

std::int32_t CMidiSyncMode::IsRunning() {
    return RunningOnceArmed(state_ >= kArmed);
}

void CMidiSyncMode::StopPlay() {
    state_ = kStopped;
    Finish();
}

void CMidiSyncMode::OnSongPosition(std::uint32_t sixteenths) {
    if (state_ == kWaiting) {
        // A song position counts sixteenths of 240 ticks, so 16 gives tick 3840. It is ignored
        // once a Start or Continue has been taken.
        pendingTick_ = static_cast<std::int32_t>(240 * sixteenths);
        pendingLocate_ = true;
    }
}

// Accepted from waiting up to armed. A repeat before running throws away the clocks counted so far
// but asks for no second locate.
void CMidiSyncMode::StartOrContinue(bool fromTop) {
    if (state_ < kWaiting || state_ > kArmed) {
        return;
    }
    pendingClocks_ = 0;
    if (state_ == kWaiting) {
        state_ = kStartedUnarmed;
        pendingLocate_ = true;
        if (fromTop) {
            pendingTick_ = 0;
        }
    }
    startReceived_ = true;
}

void CMidiSyncMode::OnStart() {
    StartOrContinue(true);
}

void CMidiSyncMode::OnContinue() {
    StartOrContinue(false);
}

// The window opens with the first clock and is replaced once it is kFloodWindowMs old. The first
// clock beyond kMaxClocksPerWindow inside one window reports the flood.
bool CMidiSyncMode::ClockFloods() {
    if (floodClocks_ == 0 || inputTimeMs_ - floodStartMs_ >= kFloodWindowMs) {
        floodStartMs_ = inputTimeMs_;
        floodClocks_ = 0;
    }
    return ++floodClocks_ > kMaxClocksPerWindow;
}

void CMidiSyncMode::OnClock() {
    if (state_ >= kStartedUnarmed && startReceived_ && ClockFloods()) {
        // A clock loop: every clock followed sends one that comes straight back. Following
        // stops as a master's Stop would stop it (HasStopped reports it); the clocks still in
        // flight find the mode stopped and die out.
        state_ = kStopped;
        stopReceived_ = true;
        pendingClocks_ = 0;
        return;
    }
    if (state_ == kStartedUnarmed && startReceived_) {
        ++pendingClocks_;
    } else if (state_ == kArmed && startReceived_) {
        // The clocks that came while the transport was getting ready are caught up at once.
        const std::int64_t ticks = static_cast<std::int64_t>(kTicksPerClock) * pendingClocks_ + 1;
        // The first clock marks the starting point itself, hence one tick more than the intervals
        // need: 3 pending clocks and this one span 121 ticks. Clocks sent on therefore stay in
        // step with those received.
        for (std::int64_t i = 0; i < ticks; ++i) {
            CSyncMode::OnTick();
        }
        core_.NotifyAudioStart();
        pendingClocks_ = 0;
        state_ = kRunning;
    } else if (state_ == kRunning) {
        for (std::int32_t i = 0; i < kTicksPerClock; ++i) {
            CSyncMode::OnTick();
        }
    }
}

// The open step is left for StopPlay, which closes it through Finish.
void CMidiSyncMode::OnStop() {
    state_ = kStopped;
    stopReceived_ = true;
}

// --- MIDI time code ------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kSmpteUnitsNumerator = 960;
constexpr std::int64_t kSmpteUnitsScale = 25'000'000;
// Corrections this far apart set the clock hard instead of steering its rate.
constexpr std::int32_t kHardSetQuarterFrames = 50;
constexpr std::uint32_t kMinCorrectionGapMs = 3;
constexpr std::int32_t kMaxPhaseDisagreement = 16;

}  // namespace

std::int32_t CSmpteSyncMode::Start(const SyncStartParams* params) {
    BeginStart(params);
    state_ = kIdle;
    waiting_ = chasing_ = locked_ = lostLock_ = false;
    fullFrames_ = 0;
    nextPiece_ = 0;
    errorCount_ = 0;
    haveArrival_ = false;
    if (!StartCountingClock()) {
        return 0;
    }
    dropoutLimit_ = 60;
    chaseDelay_ = 30;
    return 1;
}

void CSmpteSyncMode::Shutdown() {
    core_.Clock().Halt();
    core_.Clock().Stop();
}

// The requested tick is ignored: the position comes from the time code, through BeginChase and
// TakePendingLocate.
void CSmpteSyncMode::Play(std::int32_t) {
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    ResetStepCounters();
    started_ = true;
    waiting_ = true;
    pendingLocate_ = false;
    chasing_ = locked_ = lostLock_ = false;
    state_ = kIdle;
    fullFrames_ = 0;
    errorCount_ = 0;
    haveArrival_ = false;
    const SyncModeOptions& options = SyncModeOptionsOnce();
    const std::int32_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    // Both options are tenths of a second. At rate 3000 a flywheel of 5 gives (300 + 2) / 5 = 60
    // quarter frames, and a chase delay of 20 gives (600 + 5) / 10 = 60 frames.
    dropoutLimit_ = (rate * options.flywheelAmount * 2 / 100 + 2) / 5;
    chaseDelay_ = (rate * options.chaseDelay / 100 + 5) / 10;
    // Positions count 1/960 of a microsecond, so one tick is as many units long as a quarter note
    // has microseconds. Rate 3000 gives 8000000 units per quarter frame; 2997 gives 8008008 and a
    // remainder of 24, which is carried separately.
    const std::int64_t units = static_cast<std::int64_t>(kSmpteUnitsNumerator) * kSmpteUnitsScale;
    unitsPerQuarterFrame_ = units / rate;
    unitsRemainder_ = units % rate;
    clock.Run();
}

void CSmpteSyncMode::Arm() {
    if (state_ == kIdle || state_ == kArmed) {
        state_ = kArmed;
    }
}

std::int32_t CSmpteSyncMode::IsRunning() {
    return RunningOnceArmed(state_ >= kArmed);
}

void CSmpteSyncMode::StopPlay() {
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    SendClockStop();
    Finish();
    waiting_ = chasing_ = locked_ = lostLock_ = false;
    state_ = kIdle;
    clock.SetBase(0);
    clock.Run();
}

std::int32_t CSmpteSyncMode::AssembledFrame() const {
    const std::int32_t fps = params_.framesPerSecond > 0 ? params_.framesPerSecond : 30;
    // The masks also strip the rate bits that share the hours byte.
    const std::int32_t f = frames_ & 0x1F;
    const std::int32_t s = seconds_ & 0x3F;
    const std::int32_t m = minutes_ & 0x3F;
    const std::int32_t h = hours_ & 0x1F;
    // At 30 frames a second 23:59:59:29 gives -1, so a lead-in runs straight into frame 0. No
    // number is skipped between here and midnight, so drop-frame needs no conversion.
    if (h == 23 && m == 59) {
        // The last minute before midnight counts up towards frame 0.
        return (s - 60) * fps + f;
    }
    const std::int32_t frame = ((h * 60 + m) * 60 + s) * fps + f;
    return params_.dropFrame != 0 ? DropFrameDisplayedToReal(frame) : frame;
}

void CSmpteSyncMode::OnQuarterFrame(std::uint32_t data, std::uint32_t timeMs) {
    if (!waiting_ && !chasing_ && !locked_) {
        CSyncMode::OnQuarterFrame(data, timeMs);
        return;
    }
    if (chasing_ || locked_) {
        // The expected count must catch up with the clock before Track compares the arrival with
        // it.
        AdvanceSchedule();
    }
    const std::uint32_t piece = data & 0x70;
    const auto nibble = static_cast<std::uint8_t>(data & 0x0F);
    // A piece out of order spoils the set, and two unbroken sets are needed again before a time is
    // used.
    if (piece != nextPiece_) {
        fullFrames_ = 0;
    }
    nextPiece_ = (piece + 16) & 0x70;
    if (piece == 0) {
        // The assembled frame is the one the previous eight pieces described; this piece
        // already belongs to the next.
        if (fullFrames_ == 2) {
            const std::int32_t frame = AssembledFrame();
            // phase_ equals 4 * frame modulo 8, which Track uses to match single pieces. The frame
            // moves on by 2 because its eight pieces took two frames to arrive.
            phase_ = (frame & 1) != 0 ? 4 : 0;
            timeCodeFrame_ = frame + 2;
            if (waiting_) {
                BeginChase(timeCodeFrame_);
            } else {
                Track(piece, timeMs);
            }
        } else {
            ++fullFrames_;
        }
    }
    switch (piece >> 4) {
    case 0: frames_ = static_cast<std::uint8_t>((frames_ & 0xF0) | nibble); break;
    case 1: frames_ = static_cast<std::uint8_t>((frames_ & 0x0F) | nibble << 4); break;
    case 2: seconds_ = static_cast<std::uint8_t>((seconds_ & 0xF0) | nibble); break;
    case 3: seconds_ = static_cast<std::uint8_t>((seconds_ & 0x0F) | nibble << 4); break;
    case 4: minutes_ = static_cast<std::uint8_t>((minutes_ & 0xF0) | nibble); break;
    case 5: minutes_ = static_cast<std::uint8_t>((minutes_ & 0x0F) | nibble << 4); break;
    case 6: hours_ = static_cast<std::uint8_t>((hours_ & 0xF0) | nibble); break;
    default: hours_ = static_cast<std::uint8_t>((hours_ & 0x0F) | nibble << 4); break;
    }
}

// Gives the quarter frame at which to lock, one tick's length rounded up before the target. With
// 500000 microseconds per quarter note at rate 3000 that is one quarter frame, so target 1060
// gives 4239.
std::int32_t CSmpteSyncMode::LockPointFor(std::int32_t target) const {
    const std::int64_t perTick = core_.Clock().UsPerQuarter();
    const std::int64_t ticksInQuarterFrames =
        unitsPerQuarterFrame_ > 0 ? (perTick + unitsPerQuarterFrame_ - 1) / unitsPerQuarterFrame_ : 0;
    return static_cast<std::int32_t>(4 * static_cast<std::int64_t>(target) - ticksInQuarterFrames);
}

void CSmpteSyncMode::BeginChase(std::int32_t frame) {
    if ((hours_ & 0x60) != (params_.rateCode & 0x60)) {
        // Time code of another rate: keep waiting for the right one.
        fullFrames_ = 0;
        return;
    }
    // The chase delay leaves the transport time to locate before the time code reaches the target,
    // which is never before the project's offset.
    targetFrame_ = std::max(params_.smpteOffsetFrames, frame + chaseDelay_);
    expectedCount_ = 4 * frame;
    lockPoint_ = LockPointFor(targetFrame_);
    const std::int64_t position =
        static_cast<std::int64_t>(frame - params_.smpteOffsetFrames) * 4 * unitsPerQuarterFrame_;
    // The position wraps at 32 bits, so AdvanceSchedule compares it by signed difference.
    expectedPosition_ = static_cast<std::uint32_t>(position);
    expectedFraction_ = 0;
    CCoreClock& clock = core_.Clock();
    clock.Halt();
    clock.SetBase(expectedPosition_);
    clock.Run();
    sinceCorrection_ = 0;
    state_ = kIdle;
    lostLock_ = false;
    waiting_ = false;
    pendingLocate_ = true;
    chasing_ = true;
}

std::int32_t CSmpteSyncMode::TakePendingLocate(std::int32_t* tick) {
    CSeqCore::BusyScope busy(core_);
    if (!pendingLocate_) {
        return 0;
    }
    pendingLocate_ = false;
    std::int32_t frames = targetFrame_;
    std::int32_t ticks = 0;
    if (ISeqHost* host = core_.Host()) {
        host->SnapFramesToSixteenth(&frames, &ticks);
    }
    targetFrame_ = frames;
    // The host may have moved the target to a sixteenth, so the lock point has to follow it.
    lockPoint_ = LockPointFor(targetFrame_);
    pendingTick_ = ticks;
    if (tick != nullptr) {
        *tick = ticks;
    }
    return 1;
}

// Shifts the expected position and count together by `error` quarter frames. The fraction counts
// parts of 1/rate unit and is kept within half a unit: at 2997 an error of 100 adds 2400, which
// becomes -597 and one more unit.
void CSmpteSyncMode::ApplyError(std::int32_t error) {
    const std::int32_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    expectedPosition_ += static_cast<std::uint32_t>(static_cast<std::int64_t>(error) * unitsPerQuarterFrame_);
    expectedFraction_ += static_cast<std::int64_t>(error) * unitsRemainder_;
    while (2 * expectedFraction_ >= rate) {
        expectedFraction_ -= rate;
        ++expectedPosition_;
    }
    while (2 * expectedFraction_ <= -rate) {
        expectedFraction_ += rate;
        --expectedPosition_;
    }
    expectedCount_ += error;
}

void CSmpteSyncMode::Track(std::uint32_t piece, std::uint32_t timeMs) {
    const bool tooSoon = haveArrival_ && timeMs - lastArrivalMs_ < kMinCorrectionGapMs;
    // Stored even for an arrival that is then skipped, so a burst is measured from message to
    // message.
    lastArrivalMs_ = timeMs;
    haveArrival_ = true;
    if (tooSoon) {
        return;
    }
    const CCoreClock& clock = core_.Clock();
    const std::int64_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    const std::int64_t d = static_cast<std::int32_t>(clock.DueMs() - clock.HalfPeriodMs() - timeMs);
    // Turns the milliseconds the message waited into quarter frames, rounded: 10 ms at rate 3000
    // gives (300 + 125) / 250 = 1.
    const std::int64_t late = d > 0 ? ((d * rate) / 100 + 125) / 250 : 0;
    const std::int64_t expected = expectedCount_ - late;
    // The nearest shift that fits the piece number, from -3 to 4. It differs from the full error
    // by a multiple of 8, so the test below first fails at 24.
    const std::int64_t phaseError = ((static_cast<std::int64_t>(piece >> 4) + phase_ - expected + 3) & 7) - 3;
    const std::int64_t fullError = static_cast<std::int64_t>(timeCodeFrame_) * 4 - expected;
    std::int64_t error = fullError;
    if (std::llabs(fullError - phaseError) > kMaxPhaseDisagreement) {
        // A single jump is treated as a misread time and only the phase is corrected; a second in
        // a row is taken as real and gives up the lock.
        if (++errorCount_ >= 2) {
            errorCount_ = 0;
            LoseLock();
            return;
        }
        error = phaseError;
    } else {
        errorCount_ = 0;
    }
    ApplyError(static_cast<std::int32_t>(std::clamp<std::int64_t>(error, INT32_MIN / 4, INT32_MAX / 4)));
    if (sinceCorrection_ >= kHardSetQuarterFrames) {
        core_.Clock().SetPosition(expectedPosition_);
    } else {
        core_.Clock().Advance(expectedPosition_);
    }
    sinceCorrection_ = 0;
}

// Steps the expected position until it is less than one quarter frame behind the clock. With steps
// of 8000000, an expected 0 and the clock at 17000000, it takes two steps.
void CSmpteSyncMode::AdvanceSchedule() {
    const std::int32_t rate = params_.frameRate100 > 0 ? params_.frameRate100 : 3000;
    const auto step = static_cast<std::uint32_t>(unitsPerQuarterFrame_);
    // A zero step would never end the loop.
    if (step == 0) {
        return;
    }
    while (static_cast<std::int32_t>(expectedPosition_ - (core_.Clock().Position() - step)) <= 0) {
        expectedPosition_ += step;
        expectedFraction_ += unitsRemainder_;
        if (2 * expectedFraction_ >= rate) {
            expectedFraction_ -= rate;
            ++expectedPosition_;
        }
        ++expectedCount_;
        ++sinceCorrection_;
    }
}

// A chase goes back to waiting and cancels its locate. Once locked, playback keeps ticking and
// only lostLock_ records the loss.
void CSmpteSyncMode::LoseLock() {
    if (chasing_) {
        waiting_ = true;
        chasing_ = false;
        locked_ = false;
        pendingLocate_ = false;
        fullFrames_ = 0;
    } else if (locked_) {
        lostLock_ = true;
    }
}

void CSmpteSyncMode::OnTick() {
    if (!chasing_ && !locked_) {
        return;
    }
    AdvanceSchedule();
    // Counts quarter frames since the last accepted correction, so short gaps in the time code are
    // bridged by the clock.
    if (sinceCorrection_ > dropoutLimit_) {
        LoseLock();
    }
    if (locked_ && !chasing_) {
        CSyncMode::OnTick();
        return;
    }
    // Locking needs both the time and an armed transport; if arming comes late, the first tick
    // after it locks.
    if (chasing_ && expectedCount_ >= lockPoint_ && state_ == kArmed) {
        CCoreClock& clock = core_.Clock();
        clock.Halt();
        ResetStepCounters();
        locked_ = true;
        chasing_ = false;
        state_ = kLocked;
        SendClockStart(pendingTick_);
        // Sets the threshold one tick's length before clockBase_, the same lead that LockPointFor
        // allows.
        clock.SetThreshold(clockBase_ - clock.UsPerQuarter());
        core_.NotifyAudioStart();
        clock.Run();
    }
}
