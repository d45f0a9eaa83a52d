/*
 * Keeps a list of advises under one mutex and signals their handles from a single worker thread.
 * AdviseTime and AdvisePeriodic check their arguments and meet in AddAdvise, where a period of 0
 * marks the one-shot kind. AddAdvise, Unadvise and StopAdviseThread raise generation_ and notify
 * changed_, which ends the thread's wait early so that it works out a new deadline. Once
 * StopAdviseThread has run, further advises are refused with E_FAIL.
 */
#include "platform/media/base_reference_clock.h"

#include <algorithm>
#include <limits>

#include "platform/system/clock.h"
#include "platform/system/sync_handles.h"

namespace {

constexpr std::int64_t kNanosPerUnit = 100;
// 50 ms times 10,000 gives 500,000 units of 100 ns.
constexpr REFERENCE_TIME kMaxPollUnits =
    static_cast<REFERENCE_TIME>(CBaseReferenceClock::kMaxPollMs) * 10'000;

}  // namespace

CBaseReferenceClock::~CBaseReferenceClock() { StopAdviseThread(); }

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
    if (time == nullptr) {
        return E_POINTER;
    }
    *time = GetPrivateTime();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                        std::uintptr_t event, std::uintptr_t* cookie) {
    if (cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    REFERENCE_TIME due = 0;
    // With both parts non-negative the due time is too, which FireDueLocked needs because it
    // returns -1 for an empty list.
    if (baseTime < 0 || streamTime < 0 || __builtin_add_overflow(baseTime, streamTime, &due)) {
        return E_INVALIDARG;
    }
    if (platform::KindOfSyncHandle(event) != platform::SyncHandleKind::Event) {
        return E_INVALIDARG;
    }
    return AddAdvise(due, 0, event, cookie);
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            std::uintptr_t semaphore, std::uintptr_t* cookie) {
    if (cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    // A period of 0 must not get through: the thread would take the entry for a one-shot and call
    // SetEvent on a semaphore.
    if (startTime < 0 || periodTime <= 0) {
        return E_INVALIDARG;
    }
    if (platform::KindOfSyncHandle(semaphore) != platform::SyncHandleKind::Semaphore) {
        return E_INVALIDARG;
    }
    return AddAdvise(startTime, periodTime, semaphore, cookie);
}

HRESULT CBaseReferenceClock::AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period,
                                       std::uintptr_t handle, std::uintptr_t* cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return E_FAIL;
    }
    // Cookies count up from 1, so the 0 stored by the callers before their checks stands for no
    // advise.
    const std::uintptr_t made = nextCookie_++;
    advises_.push_back(Advise{made, due, period, handle});
    ++generation_;
    // Started under the lock, so two first calls cannot both start a thread.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { AdviseThread(); });
    }
    changed_.notify_all();
    *cookie = made;
    return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(std::uintptr_t cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(advises_.begin(), advises_.end(),
                                 [cookie](const Advise& a) { return a.cookie == cookie; });
    if (it == advises_.end()) {
        return S_FALSE;
    }
    advises_.erase(it);
    ++generation_;
    changed_.notify_all();
    return S_OK;
}

std::size_t CBaseReferenceClock::PendingAdvises() {
    std::lock_guard<std::mutex> lock(mutex_);
    return advises_.size();
}

void CBaseReferenceClock::StopAdviseThread() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        advises_.clear();
        ++generation_;
        changed_.notify_all();
        // Moved out under the lock but joined after it: the thread needs mutex_ to see stopping_,
        // so joining while holding it would deadlock. A second call finds thread_ empty.
        ending = std::move(thread_);
    }
    if (ending.joinable()) {
        ending.join();
    }
}

REFERENCE_TIME CBaseReferenceClock::FireDueLocked(REFERENCE_TIME now) {
    REFERENCE_TIME next = -1;
    for (auto it = advises_.begin(); it != advises_.end();) {
        if (it->due <= now) {
            if (it->period == 0) {
                platform::SetEvent(it->handle);
                it = advises_.erase(it);
                continue;
            }
            platform::ReleaseSemaphore(it->handle, 1, nullptr);
            // The next period after now: missed periods are not made up one by one.
            const REFERENCE_TIME behind = now - it->due;
            // With due 100, period 30 and now 175, behind is 75 and steps is 3, so the next due
            // time is 190, after a single release.
            const REFERENCE_TIME steps = behind / it->period + 1;
            // Dividing the remaining room by the period tests for overflow without computing the
            // product that could overflow.
            if (steps > (std::numeric_limits<REFERENCE_TIME>::max() - it->due) / it->period) {
                it = advises_.erase(it);  // no period left before the end of time
                continue;
            }
            it->due += steps * it->period;
        }
        if (next < 0 || it->due < next) {
            next = it->due;
        }
        ++it;
    }
    return next;
}

void CBaseReferenceClock::AdviseThread() {
    for (;;) {
        // The platform time is read before the clock's, so that the deadline below can only be
        // early (another pass) and never later than the due time.
        const std::int64_t platformNs = platform::monotonicNanos();
        const REFERENCE_TIME now = GetPrivateTime();
        std::int64_t deadline = platform::detail::kNoDeadline;
        std::uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            const REFERENCE_TIME next = FireDueLocked(now);
            if (next >= 0) {
                // Everything due has fired, so next is later than now. A gap of 20,000 units
                // becomes 2,000,000 ns; the cap is applied before the multiplication, which keeps
                // the product small.
                deadline = platformNs + std::min(next - now, kMaxPollUnits) * kNanosPerUnit;
            }
            // Copied under the same lock as the pass, so a change made before the wait begins
            // already differs from seen and the wait is skipped.
            seen = generation_;
        }
        platform::detail::ClockWait wait(mutex_, changed_, deadline);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_ && generation_ == seen) {
            if (!wait.waitOnce(lock)) {
                break;
            }
        }
    }
}
