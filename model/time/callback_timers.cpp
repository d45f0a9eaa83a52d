#include "model/time/callback_timers.h"

#include <new>
#include <utility>

#include "model/seq/recursive_lock_hold.h"
#include "platform/system/clock.h"

namespace {

// Due times compare by their signed 32-bit difference, so that the order
// survives the wrap of the tick count.
std::int32_t DueDifference(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}

}  // namespace

CCallbackTimers::~CCallbackTimers() {
    std::vector<TimerInfo> left;
    {
        CRecursiveLockHold hold(m_lock);
        left.swap(m_timers);
    }
    // Outside the lock: a callback's last release may cancel its own timer.
    for (TimerInfo& t : left)
        t.callback->Release();
}

CCallbackTimers& CCallbackTimers::Instance() {
    static CCallbackTimers timers;
    return timers;
}

HRESULT CCallbackTimers::SetTimer(ITimerCallback* callback, void* cookie,
                                  std::int32_t milliseconds) {
    if (!callback)
        return E_POINTER;
    CRecursiveLockHold hold(m_lock);
    const std::uint32_t due = GetTickCount() + static_cast<std::uint32_t>(milliseconds);

    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m_timers.size());
    std::ptrdiff_t insertAt = -1;
    std::ptrdiff_t match = -1;
    for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
        const TimerInfo& t = m_timers[i];
        if (insertAt < 0 && DueDifference(t.due, due) >= 1)
            insertAt = i + 1;
        if (t.callback == callback && t.cookie == cookie)
            match = i;  // the lowest such index wins
    }
    if (insertAt < 0)
        insertAt = 0;

    if (milliseconds >= 0) {
        try {
            m_timers.insert(m_timers.begin() + insertAt,
                            TimerInfo{due, callback, cookie, m_nextSerial});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        ++m_nextSerial;
        callback->AddRef();
        if (match >= insertAt)
            ++match;
    }
    if (match >= 0) {
        ITimerCallback* old = m_timers[match].callback;
        m_timers.erase(m_timers.begin() + match);
        old->Release();
    }
    return S_OK;
}

void CCallbackTimers::ProcessDue() {
    CRecursiveLockHold hold(m_lock);
    if (m_timers.empty())
        return;
    const std::uint32_t now = GetTickCount();
    const std::uint64_t passStart = m_nextSerial;
    while (!m_timers.empty()) {
        const TimerInfo t = m_timers.back();
        if (DueDifference(t.due, now) > 0 || t.serial >= passStart)
            break;
        t.callback->AddRef();
        m_timers.pop_back();
        t.callback->Release();  // the list's reference
        t.callback->TimeExpired(t.cookie);
        t.callback->Release();
    }
}

std::size_t CCallbackTimers::GetCount() {
    CRecursiveLockHold hold(m_lock);
    return m_timers.size();
}
