// The host's clock for benchmarks of automation documents: stopped at the project start, with
// no timers. The benchmark's thread only.
#pragma once

#include <cstdint>

#include "interfaces/time_convert.h"
#include "platform/com/unknown.h"

class BenchStoppedClock final : public platform::com::ComObject<BenchStoppedClock, ITimeConvert> {
public:
    std::int64_t ToUTicks(double, double) override { return 0; }
    double ToSeconds(std::int64_t, std::int64_t) override { return 0.0; }
    HRESULT GetMidiRefTime(std::int64_t* prt) override {
        *prt = 0;
        return S_OK;
    }
    HRESULT GetMidiUTicks(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::int32_t) override { return E_NOTIMPL; }
    std::int32_t GetSampleRate() override { return 0; }
    std::int32_t RefTime2Sample(std::int64_t) override { return 0; }
    HRESULT SetTimer(ITimerCallback*, void*, std::int32_t) override { return S_OK; }
};
