// CSyncMode: the time base the engine plays against, a strategy the core keeps one of current.
// The engine clock calls its OnTick once per tick while it counts and hands it every MIDI input
// message; the mode then steps the core transport, sends MIDI clock and passes input on to the
// key bindings, the host's thru entry and the record ring. CInternalSyncMode runs on the
// engine's own timer, CAudioSyncMode follows the audio engine's time reports.
// Threads: OnTick and OnInput run on the clock's timer thread; Start, Shutdown, Play, StopPlay,
// Arm and the setters run on other threads under the core's busy count.
#pragma once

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

protected:
    // The shared first part of Start: options once per process, the state cleared.
    void BeginStart(const SyncStartParams* params);
    // Start (or Continue) to the MIDI clock outputs when clock output is on.
    void SendClockStart(std::int32_t tick);
    void SendClockStop();
    // The last transport step of a playback, the click stopped, started and locate cleared.
    void Finish();
    void BeginPlay(std::int32_t tick);

    CSeqCore& core_;
    bool started_ = false;
    std::uint32_t clockBase_ = 0;
    bool pendingLocate_ = false;
    std::int32_t pendingTick_ = 0;
    std::int32_t ticksPerQuarter_ = 960;
    SyncStartParams params_{};
    bool inputActive_ = false;
    std::int32_t recordDistance_ = 0;
    bool tcRunning_ = false;
    std::uint32_t tcStepPerPeriod_ = 10'240'000;
    std::uint32_t tcStepPerQuarterFrame_ = 0;
    std::int32_t tcQuarterFrame_ = 0;
    std::int32_t clockCountdown_ = 1;
    std::int32_t blockCountdown_ = 241;
    std::int32_t stepCountdown_ = 1;
    std::int32_t lastStepLength_ = 0;

private:
    std::int32_t RecordDelta(std::uint32_t timeMs);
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
