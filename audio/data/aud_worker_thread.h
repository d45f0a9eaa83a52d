// The thread object of the audio side: it runs a client's Work once per round,
// rounds paced by a wait time, and is started, paused, resumed and stopped by
// its owner from any other thread. Work runs on the worker thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {
class Thread;
}

// One cycle of work per wake-up of a worker thread.
class IAudThreadClient {
public:
    virtual std::uint32_t Work() = 0;

protected:
    ~IAudThreadClient() = default;
};

class CAudWorkerThread {
public:
    // How long Stop waits for the thread before it stops waiting.
    static constexpr std::uint32_t kStopTimeoutMs = 3000;

    CAudWorkerThread();
    // Stops the thread; a thread that outlasted Stop's wait is joined here.
    ~CAudWorkerThread();
    CAudWorkerThread(const CAudWorkerThread&) = delete;
    CAudWorkerThread& operator=(const CAudWorkerThread&) = delete;

    // The client (borrowed) and the wait between rounds in ms, 0 for none; set
    // before Start. The thread reads the client once when it begins.
    void SetClient(IAudThreadClient* client) { client_ = client; }
    void SetWaitTime(std::uint32_t ms);

    // Starts a paused thread at idle priority. False when a thread runs or the
    // system cannot create one.
    bool Start();
    // Lets a paused thread run its rounds / holds a running one after its
    // current round. Neither waits for the thread.
    void Resume();
    void Pause();
    // Pauses the thread and waits for the cycle in progress to end: when it
    // returns, Work does not run again until Resume, so what Work reads may be
    // changed or destroyed. Called from inside Work it only pauses.
    void Hold();
    // Tells the thread to end and waits at most kStopTimeoutMs for it. A
    // thread still inside Work after that keeps its own state, which lives
    // until it ends; it runs no further cycle.
    void Stop();

    // One of the THREAD_PRIORITY_ levels for the running thread (best effort).
    bool SetPriority(int priority);
    bool IsStarted() const { return thread_ != nullptr; }
    bool IsPaused() const;

    struct State;

private:
    void reapLingering();

    std::unique_ptr<platform::Thread> thread_;
    std::shared_ptr<State> state_;
    // A thread that outlasted Stop, kept until it ends (its object must live
    // while it runs).
    std::unique_ptr<platform::Thread> lingering_;
    IAudThreadClient* client_ = nullptr;
    std::uint32_t waitTimeMs_ = 20;
};
