// CCallbackTimers: the process-wide list of one-shot timers that time servers
// arm for the automation engine (ITimeConvert::SetTimer). Any thread may arm
// or cancel a timer; due timers fire on the user-interface thread from its
// periodic processing (ProcessDue), under the list's recursive lock, so that a
// callback may arm or cancel timers itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "interfaces/time_convert.h"

class CCallbackTimers {
public:
    struct TimerInfo {
        std::uint32_t due;         // GetTickCount() value at which the timer fires
        ITimerCallback* callback;  // counted
        void* cookie;              // handed back to the callback
        // Arming order, so that a pass never fires a timer armed during it.
        std::uint64_t serial;
    };

    CCallbackTimers() = default;
    // Timers still armed are released without firing: at exit the objects
    // they would call into may already be gone.
    ~CCallbackTimers();
    CCallbackTimers(const CCallbackTimers&) = delete;
    CCallbackTimers& operator=(const CCallbackTimers&) = delete;

    // The list that every time server uses.
    static CCallbackTimers& Instance();

    // Arms the callback with the cookie to fire after `milliseconds`,
    // replacing a timer of the same callback and cookie; a negative time-out
    // only cancels that timer. E_POINTER for a null callback, E_OUTOFMEMORY
    // when the list cannot grow (an older timer then stays armed).
    HRESULT SetTimer(ITimerCallback* callback, void* cookie, std::int32_t milliseconds);
    // Fires every timer due by now, earliest first; timers with equal due
    // times fire in the order they were armed. Timers armed by the callbacks
    // of this pass wait for the next pass, even with a time-out of 0.
    void ProcessDue();

    std::size_t GetCount();

private:
    CRecursiveLock m_lock;
    // Descending due times: the earliest timer is the last element.
    std::vector<TimerInfo> m_timers;
    std::uint64_t m_nextSerial = 0;
};
