// CSyncMode: the time base the engine plays against, a strategy the core keeps one of current.
// The engine clock calls its OnTick once per tick while it counts and hands it every MIDI input
// message; the mode then steps the core transport, sends MIDI clock and passes input on to the
// key bindings, the host's thru entry and the record ring. CInternalSyncMode runs on the
// engine's own timer, CAudioSyncMode follows the audio engine's time reports, CMidiSyncMode
// steps on incoming MIDI clock and CSmpteSyncMode chases and locks to incoming MIDI time code.
// The modes also generate MIDI time code while the engine plays from its own clock.
// Threads: OnTick and OnInput run on the clock's timer thread; Start, Shutdown, Play, StopPlay,
// Arm and the setters run on other threads under the core's busy count.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/seq_core.h"

class CSeqCore;

// Options the modes read once per process.
struct SyncModeOptions {
    std::int32_t chaseDelay = 20;     // tenths of a second
    std::int32_t flywheelAmount = 5;  // tenths of a second
    bool nonStickyShift = false;
};
SyncModeOptions& SyncModeOptionsOnce();

// 30 fps drop-frame numbering: 17,982 real frames make 18,000 displayed ones per ten minutes.
std::int32_t DropFrameRealToDisplayed(std::int32_t real);
std::int32_t DropFrameDisplayedToReal(std::int32_t displayed);

class CSyncMode {
public:
    explicit CSyncMode(CSeqCore& core) : core_(core) {}
    virtual ~CSyncMode() = default;
    CSyncMode(const CSyncMode&) = delete;
    CSyncMode& operator=(const CSyncMode&) = delete;

    virtual std::int32_t IsSelfClocked() = 0;
    virtual std::int32_t TakePendingLocate(std::int32_t* tick);
    virtual std::int32_t HasStarted() = 0;
    virtual std::int32_t HasStopped() = 0;
    virtual std::int32_t IsNominalRate();
    virtual std::int32_t GetSyncPosition() { return 0; }
    virtual std::int32_t Start(const SyncStartParams* params) = 0;
    virtual void Shutdown() = 0;
    virtual void Play(std::int32_t tick) = 0;
    virtual void Arm() = 0;
    virtual std::int32_t IsRunning() = 0;
    virtual void StopPlay() = 0;
    virtual void OnTick();
    virtual void SetRate(std::int32_t) {}
    virtual void OnSongPosition(std::uint32_t) {}
    virtual void OnStart() {}
    virtual void OnContinue() {}
    virtual void OnClock() {}
    virtual void OnStop() {}
    virtual void OnQuarterFrame(std::uint32_t data, std::uint32_t timeMs);
    virtual std::int32_t GetTicksPerStep() { return 1; }

    // One message from the core's input queue with its time in milliseconds and the device
    // identifier of its port.
    void OnInput(std::uint32_t message, std::uint32_t timeMs, std::uint32_t device);
    // Called at every play start and loop jump.
    void ResetStepCounters();
    void SetInputActive(std::int32_t flag) { inputActive_ = flag != 0; }
    std::uint32_t SetClockBase(std::uint32_t base) { return clockBase_ = base; }
    void SetTimeCodeStep(std::uint32_t stepPerPeriod) { tcStepPerPeriod_ = stepPerPeriod; }
    bool Started() const { return started_; }

    // Time-code output, once per clock period while the clock counts: quarter frames to the
    // time-code ports while the mode has started at nominal rate.
    void TimeCodeOutput(std::uint32_t periodMs);
    // Time-code output from `tick` on: at a locate with the full-frame message first, at a
    // loop jump without it.
    void StartTimeCode(std::int32_t tick, bool fullFrame);

protected:
    // The shared first part of Start: options once per process, the state cleared.
    void BeginStart(const SyncStartParams* params);
    // Start (or Continue) to the MIDI clock outputs when clock output is on.
    void SendClockStart(std::int32_t tick);
    void SendClockStop();
    // The last transport step of a playback, the click stopped, started and locate cleared.
    void Finish();
    void BeginPlay(std::int32_t tick);
    // Starts the engine clock with this mode as its client, at normal rate from position 0 and
    // 100 beats per minute, counting: 1, or 0 when the clock did not start.
    std::int32_t StartCountingClock();
    // The slave modes run once armed while playing, and while input is active otherwise.
    std::int32_t RunningOnceArmed(bool armed) const { return (started_ ? armed : inputActive_) ? 1 : 0; }

    CSeqCore& core_;
    bool started_ = false;
    std::uint32_t clockBase_ = 0;
    bool pendingLocate_ = false;
    std::int32_t pendingTick_ = 0;
    std::int32_t ticksPerQuarter_ = 960;
    SyncStartParams params_{};
    bool inputActive_ = false;
    // The time of the input message being handled (OnInput), for handlers that take none.
    std::uint32_t inputTimeMs_ = 0;
    std::int32_t recordDistance_ = 0;
    bool tcRunning_ = false;
    std::uint32_t tcStepPerPeriod_ = 10'240'000;
    std::uint32_t tcStepPerQuarterFrame_ = 0;
    std::int32_t tcQuarterFrame_ = 0;
    std::uint32_t tcRemainder_ = 0;
    std::int32_t tcStartDelayMs_ = 0;
    std::int32_t tcPiece_ = 0;
    std::int32_t tcHours_ = 0;
    std::int32_t tcMinutes_ = 0;
    std::int32_t tcSeconds_ = 0;
    std::int32_t tcFrames_ = 0;
    std::int32_t clockCountdown_ = 1;
    std::int32_t blockCountdown_ = 241;
    std::int32_t stepCountdown_ = 1;
    std::int32_t lastStepLength_ = 0;

private:
    std::int32_t RecordDelta(std::uint32_t timeMs);
    std::uint32_t TimeCodePiece() const;
    void AdvanceTimeCodeFrame();
};

// What the internal and audio modes share: they count on the engine's own timer.
class CSelfClockedSyncMode : public CSyncMode {
public:
    using CSyncMode::CSyncMode;
    std::int32_t IsSelfClocked() override { return 1; }
    std::int32_t HasStarted() override { return started_ ? 1 : 0; }
    std::int32_t HasStopped() override { return 0; }
    std::int32_t Start(const SyncStartParams* params) override;
    void Shutdown() override;
    void Arm() override {}
    std::int32_t IsRunning() override { return (started_ || inputActive_) ? 1 : 0; }

protected:
    // Stop to the clock outputs, the last step, the clock back at base 0 and counting.
    void StopCounting();
};

class CInternalSyncMode final : public CSelfClockedSyncMode {
public:
    using CSelfClockedSyncMode::CSelfClockedSyncMode;
    void Play(std::int32_t tick) override;
    void StopPlay() override;
    void SetRate(std::int32_t rate) override { rate_ = rate; }

private:
    std::int32_t rate_ = 64;
};

class CAudioSyncMode final : public CSelfClockedSyncMode {
public:
    using CSelfClockedSyncMode::CSelfClockedSyncMode;
    void Play(std::int32_t tick) override;
    void StopPlay() override;

private:
    std::int32_t state_ = 0;
};

// Slave to incoming MIDI clock: the clock does not count; each Timing Clock steps 40 ticks once
// the transport has armed the mode after a Start, Continue or song position.
class CMidiSyncMode final : public CSyncMode {
public:
    enum State { kStopped = 0, kWaiting = 1, kStartedUnarmed = 2, kArmed = 3, kRunning = 4 };

    using CSyncMode::CSyncMode;
    std::int32_t IsSelfClocked() override { return 0; }
    std::int32_t HasStarted() override { return startReceived_ ? 1 : 0; }
    std::int32_t HasStopped() override { return stopReceived_ ? 1 : 0; }
    std::int32_t Start(const SyncStartParams* params) override;
    void Shutdown() override;
    void Play(std::int32_t tick) override;
    void Arm() override { state_ = kArmed; }
    std::int32_t IsRunning() override;
    void StopPlay() override;
    void OnTick() override {}
    void OnSongPosition(std::uint32_t sixteenths) override;
    void OnStart() override;
    void OnContinue() override;
    void OnClock() override;
    void OnStop() override;
    std::int32_t GetTicksPerStep() override { return 40; }

    // Any thread: the state moves on the timer thread as clock messages arrive.
    std::int32_t State() const { return state_.load(std::memory_order_relaxed); }
    std::int32_t PendingTick() const { return pendingTick_; }

    // Timing Clocks that arrive this much faster than any master sends them are the mode's
    // own clock output fed back to its input: following them would run time away.
    static constexpr std::uint32_t kFloodWindowMs = 10;
    static constexpr std::int32_t kMaxClocksPerWindow = 96;  // four quarters in 10 ms

private:
    void StartOrContinue(bool fromTop);
    // Counts a clock into the current window; true once the window holds too many.
    bool ClockFloods();

    std::atomic<std::int32_t> state_{kStopped};
    std::int32_t pendingClocks_ = 0;
    std::uint32_t floodStartMs_ = 0;
    std::int32_t floodClocks_ = 0;
    bool startReceived_ = false;
    bool stopReceived_ = false;
};

// Slave to incoming MIDI time code: assembles quarter frames into frames, chases the first
// steady position, keeps an expected schedule that steers the clock, and passes ticks on once
// locked at the lock point.
class CSmpteSyncMode final : public CSyncMode {
public:
    enum State { kIdle = 0, kArmed = 1, kLocked = 2 };

    using CSyncMode::CSyncMode;
    std::int32_t IsSelfClocked() override { return 0; }
    std::int32_t TakePendingLocate(std::int32_t* tick) override;
    std::int32_t HasStarted() override { return locked_ ? 1 : 0; }
    std::int32_t HasStopped() override { return lostLock_ ? 1 : 0; }
    std::int32_t GetSyncPosition() override { return expectedCount_; }
    std::int32_t Start(const SyncStartParams* params) override;
    void Shutdown() override;
    void Play(std::int32_t tick) override;
    void Arm() override;
    std::int32_t IsRunning() override;
    void StopPlay() override;
    void OnTick() override;
    void OnQuarterFrame(std::uint32_t data, std::uint32_t timeMs) override;

    std::int32_t State() const { return state_; }
    bool Waiting() const { return waiting_; }
    bool Chasing() const { return chasing_; }
    bool Locked() const { return locked_; }
    std::int32_t DropoutLimit() const { return dropoutLimit_; }
    std::int32_t ChaseDelay() const { return chaseDelay_; }
    std::int32_t TimeCodeFrame() const { return timeCodeFrame_; }
    std::int32_t TargetFrame() const { return targetFrame_; }
    std::int32_t LockPoint() const { return lockPoint_; }

private:
    std::int32_t AssembledFrame() const;
    void BeginChase(std::int32_t frame);
    void Track(std::uint32_t piece, std::uint32_t timeMs);
    void ApplyError(std::int32_t error);
    void AdvanceSchedule();
    void LoseLock();
    std::int32_t LockPointFor(std::int32_t target) const;

    std::int32_t state_ = kIdle;
    bool waiting_ = false;
    bool chasing_ = false;
    bool locked_ = false;
    bool lostLock_ = false;
    std::uint8_t hours_ = 0;  // with the rate bits
    std::uint8_t minutes_ = 0;
    std::uint8_t seconds_ = 0;
    std::uint8_t frames_ = 0;
    std::uint32_t nextPiece_ = 0;
    std::int32_t errorCount_ = 0;
    std::int32_t dropoutLimit_ = 60;
    std::int32_t chaseDelay_ = 30;
    std::int64_t unitsPerQuarterFrame_ = 8'000'000;
    std::int64_t unitsRemainder_ = 0;
    std::uint32_t expectedPosition_ = 0;
    std::int64_t expectedFraction_ = 0;
    std::int32_t expectedCount_ = 0;
    std::int32_t sinceCorrection_ = 0;
    std::uint32_t lastArrivalMs_ = 0;
    bool haveArrival_ = false;
    std::int32_t fullFrames_ = 0;
    std::int32_t lockPoint_ = 0;
    std::int32_t phase_ = 0;
    std::int32_t targetFrame_ = 0;
    std::int32_t timeCodeFrame_ = 0;
};
