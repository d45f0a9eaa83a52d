// A time server whose SetTimer runs on the multimedia timers, so that with a
// ManualClock installed a test decides when a group's time-out expires and
// TimeExpired arrives on the timer thread as it would in the program. The
// reference time is the clock's milliseconds in 100 ns units. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "interfaces/time_convert.h"
#include "platform/system/clock.h"
#include "platform/system/mmtimer.h"

namespace automation_test {

class TimerTimeServer final : public ITimeConvert {
public:
    explicit TimerTimeServer(platform::ManualClock& clock) : m_clock(clock) {}
    ~TimerTimeServer() {
        std::vector<std::uint32_t> ids;
        {
            std::lock_guard lock(m_mutex);
            for (auto& arm : m_arms)
                ids.push_back(arm->timerId);
            m_timers.clear();
        }
        for (std::uint32_t id : ids)
            timeKillEvent(id);
    }

    int armed() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_timers.size());
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<ITimeConvert>())
            *ppv = static_cast<ITimeConvert*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    std::int64_t ToUTicks(double, double) override { return 0; }
    double ToSeconds(std::int64_t, std::int64_t) override { return 0.0; }
    HRESULT GetMidiRefTime(std::int64_t* prt) override {
        *prt = static_cast<std::int64_t>(m_clock.nowMs()) * 10000;
        return S_OK;
    }
    HRESULT GetMidiUTicks(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::int32_t) override { return E_NOTIMPL; }
    std::int32_t GetSampleRate() override { return 0; }
    std::int32_t RefTime2Sample(std::int64_t) override { return 0; }

    // One timer per (callback, cookie): a second call moves it, a negative
    // time-out removes it. Superseded timers are not killed (the caller may
    // hold a lock their callback waits for); they find themselves stale.
    HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie, std::int32_t ms) override {
        std::lock_guard lock(m_mutex);
        const Key key{pCallback, vpCookie};
        if (ms < 0) {
            m_timers.erase(key);
            return S_OK;
        }
        auto arm = std::make_unique<Arm>(Arm{this, key, ++m_generation, 0});
        Arm* raw = arm.get();
        m_arms.push_back(std::move(arm));
        m_timers[key] = raw->generation;
        raw->timerId = timeSetEvent(static_cast<std::uint32_t>(ms), 1, &Fire,
                                    reinterpret_cast<std::uintptr_t>(raw), TIME_ONESHOT);
        return raw->timerId ? S_OK : E_FAIL;
    }

private:
    using Key = std::pair<ITimerCallback*, void*>;
    struct Arm {
        TimerTimeServer* server;
        Key key;
        std::uint64_t generation;
        std::uint32_t timerId;
    };

    static void Fire(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t,
                     std::uintptr_t) {
        Arm* arm = reinterpret_cast<Arm*>(user);
        TimerTimeServer* self = arm->server;
        {
            std::lock_guard lock(self->m_mutex);
            auto it = self->m_timers.find(arm->key);
            if (it == self->m_timers.end() || it->second != arm->generation)
                return;
            self->m_timers.erase(it);
        }
        arm->key.first->TimeExpired(arm->key.second);
    }

    platform::ManualClock& m_clock;
    mutable std::mutex m_mutex;
    std::uint64_t m_generation = 0;
    std::map<Key, std::uint64_t> m_timers;
    std::vector<std::unique_ptr<Arm>> m_arms;
};

}  // namespace automation_test
