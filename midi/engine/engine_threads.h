// The sequencer engine's two worker threads. The play thread pumps the
// current clock source while the engine plays (it fills the core's play
// packets); the input thread drains the core's input ring and the due
// immediate events when the core wakes it, and gives MIDI effects their
// periodic pulse. Both start paused.
// A thread cannot be suspended from outside here: pausing takes the thread's
// lock (a pump or drain in progress finishes first), marks it paused and
// wakes it; the thread then parks until it is resumed. Priorities are best
// effort.
// Threads: start, pause, resume and stop belong to the user-interface thread
// (the transport); the work runs on the worker thread under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/system/sync.h"
#include "platform/system/thread.h"

// The running priority of each thread from its option ("PlayThreadPriority",
// "InputThreadPriority"; -1 by default).
int PlayThreadRunPriority(std::int32_t option);
int InputThreadRunPriority(std::int32_t option);
// The pump interval from "PumpDataMsec": 20 ms at least.
std::uint32_t PumpIntervalFromOption(std::int32_t option);
// "MfxPulseInterval": below 1 it is 500.
std::uint32_t MfxPulseIntervalFromOption(std::int32_t option);

// The worker record both threads share.
class CEngineWorker {
public:
    // A thread that does not end within this time after its stop request is
    // logged and still waited for: its work may be using the engine's data.
    static constexpr std::uint32_t kStopWaitMs = 3000;

    CEngineWorker(std::string name, platform::Event& wake);
    virtual ~CEngineWorker();
    CEngineWorker(const CEngineWorker&) = delete;
    CEngineWorker& operator=(const CEngineWorker&) = delete;

    bool Exists() const { return m_thread != nullptr; }
    bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
    // The priority the thread runs at while not paused.
    int GetRunPriority() const { return m_runPriority; }
    // Number of stops that had to wait past kStopWaitMs.
    std::int32_t GetLateStops() const { return m_lateStops.load(); }

    void Pause();
    void Resume();
    void Stop();

protected:
    // Creates the thread, paused; false when it exists or cannot be made.
    bool StartWorker(int runPriority);
    virtual void Run() = 0;

    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Parks while paused; false once a stop was requested.
    bool ParkWhilePaused();
    void DropToIdle();
    platform::RecursiveLock& Lock() { return m_lock; }
    platform::Event& Wake() { return m_wake; }

private:
    std::string m_name;
    platform::Event& m_wake;
    platform::Thread* m_thread = nullptr;  // owned
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{true};
    platform::RecursiveLock m_lock;
    platform::Parker m_parker;
    int m_runPriority = THREAD_PRIORITY_NORMAL;
    std::atomic<std::int32_t> m_lateStops{0};
};

// What the play thread pumps.
class IPlayThreadWork {
public:
    enum class PlayState { kStopped, kPlaying, kStarved };
    // Whether the engine plays the current project with a clock source; a
    // starved packet block counts as not playing and marks the run-out.
    virtual PlayState GetPlayState() = 0;
    // The clock source's pump (1, 0); 0 when there is nothing more to fill.
    virtual std::int32_t Pump() = 0;

protected:
    ~IPlayThreadWork() = default;
};

class CPlayThread final : public CEngineWorker {
public:
    CPlayThread(platform::Event& wake, IPlayThreadWork& work);
    ~CPlayThread() override;

    // With the no-threads flag nothing is created and Start reports success;
    // pause, resume and stop then do nothing.
    bool Start(std::uint32_t pumpIntervalMs, int runPriority, bool noThreads);
    // The longest the thread waits between two pumps.
    std::uint32_t GetWaitMs() const { return m_waitMs.load(); }
    // A new pump interval takes effect at the next wait.
    void SetPumpInterval(std::uint32_t pumpIntervalMs) { m_waitMs.store(pumpIntervalMs * 3 / 2); }
    // The run-out flag: read and cleared by the transport.
    bool TakeRunOut() { return m_runOut.exchange(false); }

private:
    void Run() override;

    IPlayThreadWork& m_work;
    std::atomic<std::uint32_t> m_waitMs{750};
    std::atomic<bool> m_runOut{false};
};

// What the input thread does when woken and at each pulse.
class IInputThreadWork {
public:
    // The due immediate events, then the core's input ring.
    virtual void Drain() = 0;
    // MIDI effects run once without new input.
    virtual void Pulse() = 0;

protected:
    ~IInputThreadWork() = default;
};

class CInputThread final : public CEngineWorker {
public:
    CInputThread(platform::Event& wake, IInputThreadWork& work);
    ~CInputThread() override;

    bool Start(int runPriority, std::uint32_t pulseIntervalMs);
    // MIDI effects that want pulses; adding one wakes the thread.
    void AddPulseClient();
    void RemovePulseClient();
    std::int32_t GetPulseClientCount() const { return m_pulseClients.load(); }

private:
    void Run() override;

    IInputThreadWork& m_work;
    std::uint32_t m_pulseIntervalMs = 500;
    std::atomic<std::int32_t> m_pulseClients{0};
    std::uint64_t m_nextPulseMs = 0;  // worker thread only
};
