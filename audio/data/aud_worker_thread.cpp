#include "audio/data/aud_worker_thread.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/system/sync.h"
#include "platform/system/thread.h"

// What the thread shares with its controller. The thread holds a reference of
// its own, so the state outlives an owner that stopped waiting for it.
struct CAudWorkerThread::State {
    platform::Event wake{false, false};
    std::atomic<int> stop{0};
    std::atomic<int> pause{1};
    std::atomic<std::uint32_t> waitTimeMs{20};
    IAudThreadClient* client = nullptr;
    std::uint32_t lastResult = 0;
    // Held by the thread for each cycle; Hold takes it to wait one out.
    std::mutex cycle;
    std::atomic<std::thread::id> runner{};
};

namespace {

void runWorkerLoop(CAudWorkerThread::State& state) {
    IAudThreadClient* const client = state.client;
    state.runner.store(std::this_thread::get_id());
    while (state.stop.load(std::memory_order_acquire) == 0) {
        bool signalled = false;
        if (state.pause.load(std::memory_order_acquire) != 0) {
            signalled = state.wake.Wait(INFINITE) == WAIT_OBJECT_0;
        } else if (const std::uint32_t wait = state.waitTimeMs.load(std::memory_order_relaxed);
                   wait != 0) {
            signalled = state.wake.Wait(wait) == WAIT_OBJECT_0;
        }
        // A signal reports a change of state, not that work is due.
        if (signalled) {
            continue;
        }
        if (client == nullptr) {
            continue;
        }
        // The flags are read again under the cycle's lock: a Hold that set
        // the pause before taking the lock sees no cycle begin after it.
        std::lock_guard<std::mutex> cycle(state.cycle);
        if (state.stop.load(std::memory_order_acquire) == 0 &&
            state.pause.load(std::memory_order_acquire) == 0) {
            state.lastResult = client->Work();
        }
    }
}

}  // namespace

CAudWorkerThread::CAudWorkerThread() = default;

CAudWorkerThread::~CAudWorkerThread() {
    Stop();
    if (lingering_) {
        lingering_->Join();
    }
}

void CAudWorkerThread::SetWaitTime(std::uint32_t ms) {
    waitTimeMs_ = ms;
    if (state_) {
        state_->waitTimeMs.store(ms, std::memory_order_relaxed);
    }
}

bool CAudWorkerThread::Start() {
    if (thread_) {
        return false;
    }
    reapLingering();
    auto state = std::make_shared<State>();
    state->client = client_;
    state->waitTimeMs.store(waitTimeMs_, std::memory_order_relaxed);
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->Start("AudWorker", [state] { runWorkerLoop(*state); })) {
        return false;
    }
    thread->SetPriority(THREAD_PRIORITY_IDLE);  // best effort; owners raise it as they need
    state_ = std::move(state);
    thread_ = std::move(thread);
    return true;
}

void CAudWorkerThread::Resume() {
    if (state_ && state_->pause.exchange(0, std::memory_order_acq_rel) != 0) {
        state_->wake.Set();
    }
}

void CAudWorkerThread::Pause() {
    if (state_ && state_->pause.exchange(1, std::memory_order_acq_rel) == 0) {
        state_->wake.Set();
    }
}

void CAudWorkerThread::Hold() {
    if (!state_) {
        return;
    }
    Pause();
    // From inside Work the cycle in progress is the caller's own.
    if (state_->runner.load() == std::this_thread::get_id()) {
        return;
    }
    std::lock_guard<std::mutex> cycle(state_->cycle);
}

void CAudWorkerThread::Stop() {
    if (!thread_) {
        return;
    }
    state_->stop.store(1, std::memory_order_release);
    state_->wake.Set();
    if (thread_->WaitForExit(kStopTimeoutMs)) {
        thread_->Join();
        thread_.reset();
    } else {
        // Still inside Work: give up waiting, but keep the thread object until
        // it ends. An earlier straggler is waited for first.
        if (lingering_) {
            lingering_->Join();
        }
        lingering_ = std::move(thread_);
    }
    state_.reset();
}

bool CAudWorkerThread::SetPriority(int priority) {
    return thread_ && thread_->SetPriority(priority);
}

bool CAudWorkerThread::IsPaused() const {
    return !state_ || state_->pause.load(std::memory_order_acquire) != 0;
}

void CAudWorkerThread::reapLingering() {
    if (lingering_ && lingering_->WaitForExit(0)) {
        lingering_->Join();
        lingering_.reset();
    }
}
