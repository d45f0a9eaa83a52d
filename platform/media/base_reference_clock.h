// CBaseReferenceClock: the shared half of a media-kit reference clock. A derived clock says what
// time it is (GetPrivateTime); this base answers GetTime and runs the advises: one-shot ones that
// set an event when the clock reaches a time, periodic ones that release a semaphore once per
// period. One advise thread per clock, started by the first advise, sleeps on the platform clock
// until the next due time and then reads the clock again, so a clock that runs slower than the
// platform clock (or jumps) is simply checked again; it never sleeps longer than kMaxPollMs.
// Advise, Unadvise and GetTime may be called from any thread. A derived clock must call
// StopAdviseThread() first in its destructor: the thread calls GetPrivateTime.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/reference_clock.h"

class CBaseReferenceClock : public IReferenceClock {
public:
    // Longest sleep of the advise thread between two readings of the clock.
    static constexpr std::uint32_t kMaxPollMs = 50;

    // The clock's time in 100-ns units.
    virtual REFERENCE_TIME GetPrivateTime() = 0;

    // ---- IReferenceClock
    // E_POINTER for a null out; otherwise the private time.
    HRESULT GetTime(REFERENCE_TIME* time) override;
    // Sets `event` once the clock reaches baseTime + streamTime (at once when it already has).
    // E_POINTER for a null cookie, E_INVALIDARG for a handle that is no open event or a
    // negative or overflowing time; the cookie is nonzero and ends with Unadvise.
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, std::uintptr_t event,
                       std::uintptr_t* cookie) override;
    // Releases `semaphore` by one when the clock reaches startTime and every periodTime after.
    // Periods the clock skipped over (a late wake-up, a jump) give one release, not one each.
    // E_POINTER for a null cookie, E_INVALIDARG for a period ≤ 0, a negative start or a handle
    // that is no open semaphore.
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                           std::uintptr_t semaphore, std::uintptr_t* cookie) override;
    // S_OK when the advise was pending (a fired one-shot advise is gone already: S_FALSE).
    HRESULT Unadvise(std::uintptr_t cookie) override;

    // Advises still pending (fired one-shot advises are gone).
    std::size_t PendingAdvises();

protected:
    CBaseReferenceClock() = default;
    ~CBaseReferenceClock();
    CBaseReferenceClock(const CBaseReferenceClock&) = delete;
    CBaseReferenceClock& operator=(const CBaseReferenceClock&) = delete;

    // Ends the advise thread (if it runs) and drops every advise. Idempotent; never from the
    // advise thread.
    void StopAdviseThread();

private:
    struct Advise {
        std::uintptr_t cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot advise
        std::uintptr_t handle;
    };

    HRESULT AddAdvise(REFERENCE_TIME due, REFERENCE_TIME period, std::uintptr_t handle,
                      std::uintptr_t* cookie);
    void AdviseThread();
    // Signals what is due at `now`; the earliest due time still pending, or -1.
    REFERENCE_TIME FireDueLocked(REFERENCE_TIME now);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Advise> advises_;
    std::uintptr_t nextCookie_ = 1;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
