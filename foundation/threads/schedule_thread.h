// CScheduleThread: the process-wide background thread that calls registered
// clients at their due times (meters, view refreshes, history writers).
// Timers may be added, changed and removed from any thread, also from inside
// a client's OnTimer; callbacks run on the worker under the schedule lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "foundation/containers/dict.h"
#include "platform/system/sync.h"

// Called on the schedule thread, with the schedule lock held: a client must
// not wait for anything that a thread waiting for the schedule lock holds.
class IScheduleClient {
public:
    virtual void OnTimer(std::uint32_t timerId) = 0;

protected:
    ~IScheduleClient() = default;
};

class CScheduleThread {
public:
    struct Timer {
        IScheduleClient* client;  // not owned
        std::uint32_t dueTick;    // GetTickCount value at which it fires next
        std::uint32_t periodMs;
        bool oneShot;
    };

    // Timers fire no more often than this, and a wait is never shorter.
    static constexpr std::uint32_t kMinWaitMs = 20;
    // How long Stop waits for the worker to end before abandoning it.
    static constexpr std::uint32_t kStopTimeoutMs = 3000;

    CScheduleThread();
    ~CScheduleThread();
    CScheduleThread(const CScheduleThread&) = delete;
    CScheduleThread& operator=(const CScheduleThread&) = delete;

    // The program's one instance.
    static CScheduleThread& GetScheduleThread();

    // Starts the worker at a THREAD_PRIORITY_ level. False when it is already
    // running or cannot be created.
    bool Start(int priority);
    // Registers client to be called every periodMs (once after periodMs for a
    // one-shot, which then goes away). *outId gets the timer's id (ids count
    // from 1 and restart at 1 once no timer is left), or 0 on failure.
    bool AddTimer(IScheduleClient* client, std::uint32_t periodMs, std::uint32_t* outId,
                  bool oneShot);
    // Changes the period and re-arms the timer from now; the same period
    // changes nothing. False for an unknown id.
    bool SetTimerPeriod(std::uint32_t id, std::uint32_t periodMs);
    bool RemoveTimer(std::uint32_t id);
    // Lets an idle worker look at the table again / tells it nothing is left.
    void Wake();
    void GoIdle();
    // Ends the worker and drops every timer. A worker that does not end within
    // kStopTimeoutMs (a client stuck in OnTimer) is left to finish on its own:
    // it calls no further client and frees its state when it ends.
    void Stop();

    bool IsRunning() const { return thread_.joinable(); }
    // Passes the worker has completed over the table, and whether the last
    // of them started after the latest change to the table: together they
    // let tests wait until the worker has seen everything and gone to sleep.
    std::uint64_t GetPassCount() const;
    bool HasSeenAllChanges() const;

private:
    struct State;
    static void Run(std::shared_ptr<State> state, int priority);

    // Shared with the worker, so that an abandoned worker never touches
    // memory this object has freed.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// The program's one schedule thread (CScheduleThread::GetScheduleThread).
inline CScheduleThread& GetScheduleThread() {
    return CScheduleThread::GetScheduleThread();
}
