#include "foundation/threads/schedule_thread.h"

#include <climits>
#include <new>

#include "platform/system/clock.h"
#include "platform/system/thread.h"

struct CScheduleThread::State {
    platform::RecursiveLock lock;        // guards the table, the records and lastId
    platform::Event wake{false, false};  // auto-reset
    platform::Event exited{true, false};
    std::atomic<bool> stop{false};
    std::atomic<bool> idle{true};
    std::atomic<std::uint64_t> passes{0};
    std::atomic<std::uint64_t> changes{0};      // bumped by every change to the table
    std::atomic<std::uint64_t> seenChanges{0};  // changes as the last pass began
    int lastId = 0;
    CDict<int, Timer*> timers{8, 8, false};

    ~State() { DeleteAll(); }

    void DeleteAll() {
        platform::RecursiveLockGuard guard(lock);
        for (int i = 0; i < timers.GetCount(); ++i)
            delete timers.GetAt(i);
        timers.RemoveAll();
    }

    void Wake() {
        changes.fetch_add(1);
        idle.store(false);
        wake.Set();
    }

    void GoIdle() {
        idle.store(true);
        wake.Set();
    }

    bool Remove(std::uint32_t id) {
        if (id == 0 || id > INT_MAX)
            return false;
        platform::RecursiveLockGuard guard(lock);
        Timer* timer = nullptr;
        if (!timers.Lookup(static_cast<int>(id), &timer))
            return false;
        timers.RemoveKey(static_cast<int>(id));
        delete timer;
        changes.fetch_add(1);
        if (timers.GetCount() == 0) {
            GoIdle();
            lastId = 0;
        }
        wake.Set();
        return true;
    }

    // One pass over the table in ascending id order; returns the number of
    // milliseconds until the earliest due time, or a negative value when no
    // timer is pending.
    std::int64_t Pass() {
        const std::uint32_t now = GetTickCount();
        std::int64_t next = -1;
        platform::RecursiveLockGuard guard(lock);
        const std::uint64_t changesAtStart = changes.load();
        int nextKey = INT_MIN;
        for (;;) {
            // Callbacks may add or remove any timer, their own included, so
            // the walk goes by id rather than by a position or a record
            // pointer that a callback may have invalidated.
            if (stop.load())
                break;
            const int pos = timers.FindIndex(nextKey);
            if (pos >= timers.GetCount())
                break;
            const int id = timers.GetKeyAt(pos);
            Timer* timer = timers.GetAt(pos);
            nextKey = id == INT_MAX ? id : id + 1;
            // A signed difference keeps the order right across the wrap of
            // the 32-bit tick count.
            const auto untilDue = static_cast<std::int32_t>(timer->dueTick - now);
            if (untilDue <= 0) {
                timer->client->OnTimer(static_cast<std::uint32_t>(id));
                if (!timers.Lookup(id, &timer))
                    continue;  // the callback removed it
                if (timer->oneShot) {
                    Remove(static_cast<std::uint32_t>(id));
                    continue;
                }
                timer->dueTick = now + timer->periodMs;
            }
            const std::int64_t wait = static_cast<std::int32_t>(timer->dueTick - now);
            if (next < 0 || wait < next)
                next = wait;
            if (id == INT_MAX)
                break;
        }
        seenChanges.store(changesAtStart);
        passes.fetch_add(1);
        if (next < 0)
            return -1;
        // Relative to the moment of the wait, not of the pass.
        return next - static_cast<std::int32_t>(GetTickCount() - now);
    }
};

CScheduleThread::CScheduleThread() : state_(std::make_shared<State>()) {}

CScheduleThread::~CScheduleThread() {
    if (thread_.joinable())
        Stop();
}

CScheduleThread& CScheduleThread::GetScheduleThread() {
    static CScheduleThread instance;
    return instance;
}

void CScheduleThread::Run(std::shared_ptr<State> s, int priority) {
    platform::SetCurrentThreadPriority(priority);
    while (!s->stop.load()) {
        std::uint32_t waitMs = INFINITE;
        if (!s->idle.load()) {
            const std::int64_t next = s->Pass();
            waitMs = next < static_cast<std::int64_t>(kMinWaitMs)
                         ? kMinWaitMs
                         : static_cast<std::uint32_t>(next);
            // Re-checked after the pass: a timer removed on the way may have
            // left the table empty.
            if (s->idle.load())
                waitMs = INFINITE;
        }
        if (s->stop.load())
            break;
        s->wake.Wait(waitMs);
    }
    s->exited.Set();
}

bool CScheduleThread::Start(int priority) {
    if (thread_.joinable())
        return false;
    state_->stop.store(false);
    state_->exited.Reset();
    {
        platform::RecursiveLockGuard guard(state_->lock);
        state_->idle.store(state_->timers.GetCount() == 0);
    }
    try {
        thread_ = std::thread(&CScheduleThread::Run, state_, priority);
    } catch (...) {
        return false;
    }
    return true;
}

bool CScheduleThread::AddTimer(IScheduleClient* client, std::uint32_t periodMs,
                               std::uint32_t* outId, bool oneShot) {
    if (outId != nullptr)
        *outId = 0;
    if (client == nullptr || outId == nullptr)
        return false;
    auto* timer = new (std::nothrow) Timer{client, 0, periodMs, oneShot};
    if (timer == nullptr)
        return false;
    State& s = *state_;
    {
        platform::RecursiveLockGuard guard(s.lock);
        // Ids are taken under the lock, so timers may be added from several
        // threads at once.
        if (s.lastId == INT_MAX) {
            delete timer;
            return false;
        }
        const int id = s.lastId + 1;
        timer->dueTick = GetTickCount() + periodMs;
        if (!s.timers.Add(id, timer)) {
            delete timer;
            return false;
        }
        s.lastId = id;
        *outId = static_cast<std::uint32_t>(id);
        s.Wake();
    }
    return true;
}

bool CScheduleThread::SetTimerPeriod(std::uint32_t id, std::uint32_t periodMs) {
    if (id == 0 || id > INT_MAX)
        return false;
    State& s = *state_;
    platform::RecursiveLockGuard guard(s.lock);
    Timer* timer = nullptr;
    if (!s.timers.Lookup(static_cast<int>(id), &timer))
        return false;
    if (timer->periodMs == periodMs)
        return true;
    timer->periodMs = periodMs;
    timer->dueTick = GetTickCount() + periodMs;
    s.Wake();
    return true;
}

bool CScheduleThread::RemoveTimer(std::uint32_t id) {
    return state_->Remove(id);
}

void CScheduleThread::Wake() {
    if (state_->idle.load())
        state_->Wake();
}

void CScheduleThread::GoIdle() {
    if (!state_->idle.load())
        state_->GoIdle();
}

void CScheduleThread::Stop() {
    state_->stop.store(true);
    state_->wake.Set();
    if (!thread_.joinable()) {
        state_->DeleteAll();
        return;
    }
    if (state_->exited.Wait(kStopTimeoutMs) == WAIT_OBJECT_0) {
        thread_.join();
        state_->DeleteAll();
        platform::RecursiveLockGuard guard(state_->lock);
        state_->idle.store(true);
        state_->lastId = 0;
        return;
    }
    // The worker is stuck in a client, holding the schedule lock. It keeps
    // its state (records included) until it ends; this object starts over
    // with a fresh one.
    thread_.detach();
    state_ = std::make_shared<State>();
}

std::uint64_t CScheduleThread::GetPassCount() const {
    return state_->passes.load();
}

bool CScheduleThread::HasSeenAllChanges() const {
    return state_->seenChanges.load() == state_->changes.load();
}
