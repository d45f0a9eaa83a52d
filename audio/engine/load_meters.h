// Load timers of the engine's real-time work and the meters that turn them
// into the processor and disk load. Each timer is measured on the thread that
// does its work and read (or reset) from the user-interface thread; the
// fields are relaxed atomics, so a read may only see a value one pass old.
// Scopes nest per thread: an inner scope's time is left out of the outer one.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/aud_meters.h"

class CWaveDeviceTable;

class CLoadTimer {
public:
    CLoadTimer() { Reset(); }
    CLoadTimer(const CLoadTimer&) = delete;
    CLoadTimer& operator=(const CLoadTimer&) = delete;

    void Reset();
    void Begin();
    void End();
    // The largest time (seconds) measured since the last read; the next
    // measurement starts a new peak period.
    double ReadPeak();

    std::int64_t ElapsedCount() const { return elapsed_.load(std::memory_order_relaxed); }
    void ShiftStart(std::int64_t counts) { start_.fetch_add(counts, std::memory_order_relaxed); }
    void Invalidate() { invalid_.store(1, std::memory_order_relaxed); }

private:
    std::atomic<double> peak_{0.0};
    std::atomic<std::int64_t> start_{0};
    std::atomic<std::int64_t> elapsed_{0};
    std::atomic<std::int32_t> invalid_{0};
    std::atomic<std::int32_t> read_{1};
};

// Measures its timer for its lifetime on the calling thread. A scope ended
// before one begun after it discards its own and its enclosing measurement
// and leaves the thread's chain of scopes, so the chain never points at a
// scope that has ended.
class CLoadTimerScope {
public:
    explicit CLoadTimerScope(CLoadTimer& timer);
    ~CLoadTimerScope();
    CLoadTimerScope(const CLoadTimerScope&) = delete;
    CLoadTimerScope& operator=(const CLoadTimerScope&) = delete;

    CLoadTimer& Timer() const { return timer_; }

private:
    CLoadTimer& timer_;
    CLoadTimerScope* enclosing_;
};

// The process's three timers: the audio thread's processing pass, the return
// of processed input buffers to the driver, and the disk streaming.
CLoadTimer& AudioThreadLoadTimer();
CLoadTimer& InputReturnLoadTimer();
CLoadTimer& DiskLoadTimer();
void ResetLoadTimers();
// The innermost timer measured on the calling thread (null when none).
CLoadTimer* CurrentLoadTimer();

// The two interfaces share one operation name; each face forwards it to its
// own figure.
class CDiskMeterFace : public IAudDiskMeter {
public:
    HRESULT GetLoad(float* value) final { return GetDiskLoad(value); }
    virtual HRESULT GetDiskLoad(float* value) = 0;

protected:
    ~CDiskMeterFace() = default;
};

class CProcessorMeterFace : public IAudProcessorMeter {
public:
    HRESULT GetLoad(float* value) final { return GetProcessorLoad(value); }
    virtual HRESULT GetProcessorLoad(float* value) = 0;

protected:
    ~CProcessorMeterFace() = default;
};

// The meters over the timers and a device table; registered with the audio
// layer for their lifetime. Both read 0 while the table is not running.
class CCpuDiskMeters final : public CDiskMeterFace, public CProcessorMeterFace {
public:
    explicit CCpuDiskMeters(CWaveDeviceTable& table);
    ~CCpuDiskMeters();
    CCpuDiskMeters(const CCpuDiskMeters&) = delete;
    CCpuDiskMeters& operator=(const CCpuDiskMeters&) = delete;

    HRESULT GetDiskLoad(float* value) override;
    HRESULT GetProcessorLoad(float* value) override;

private:
    CWaveDeviceTable& table_;
};
