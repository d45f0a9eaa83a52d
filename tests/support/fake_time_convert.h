// A time server for the automation engine's tests: the current reference
// time is whatever the test sets, and armed timers are only recorded. Owned
// by the test (Release never deletes); any thread may ask for the time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "interfaces/time_convert.h"

namespace vexil_test {

class FakeTimeConvert final : public ITimeConvert {
public:
    struct TimerCall {
        ITimerCallback* callback;
        void* cookie;
        std::int32_t timeoutMs;
    };

    std::atomic<std::int64_t> now{0};
    std::atomic<HRESULT> refTimeResult{S_OK};  // a failure GetMidiRefTime reports

    std::vector<TimerCall> timerCalls() const {
        std::lock_guard lock(m_mutex);
        return m_timerCalls;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<ITimeConvert>()) {
            *ppv = static_cast<ITimeConvert*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // UTicks per second of an absolute position (0: every time is 0).
    std::atomic<double> uticksPerSecond{0.0};

    std::int64_t ToUTicks(double seconds, double) override {
        return static_cast<std::int64_t>(seconds * uticksPerSecond.load());
    }
    double ToSeconds(std::int64_t, std::int64_t) override { return 0.0; }
    HRESULT GetMidiRefTime(std::int64_t* prt) override {
        if (FAILED(refTimeResult.load()))
            return refTimeResult.load();
        *prt = now.load();
        return S_OK;
    }
    HRESULT GetMidiUTicks(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::int32_t) override { return E_NOTIMPL; }
    std::int32_t GetSampleRate() override { return 0; }
    std::int32_t RefTime2Sample(std::int64_t) override { return 0; }
    HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie, std::int32_t ms) override {
        std::lock_guard lock(m_mutex);
        m_timerCalls.push_back({pCallback, vpCookie, ms});
        return S_OK;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<TimerCall> m_timerCalls;
};

}  // namespace vexil_test
