// CCoreClock: the engine's heartbeat. A periodic multimedia timer turns elapsed milliseconds into
// musical ticks for the current synchronisation mode, drains the core's MIDI input queue and
// counts down the delayed sends. The position is kept in fine units (at normal rate and 960
// ticks per quarter one unit is a 960th of a microsecond) so that tempo, rate and an external
// time source steer it without rounding drift.
// Threads: the tick runs on the timer thread; the setters run on other threads and take the
// core's busy count, so a tick never runs beside them. The position, increment and ticks per
// quarter may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/system/mmtimer.h"

class CSeqCore;
class CSyncMode;

class CCoreClock {
public:
    using CapsReader = MMRESULT (*)(TIMECAPS* caps, std::uint32_t size);

    explicit CCoreClock(CSeqCore& core);
    ~CCoreClock();
    CCoreClock(const CCoreClock&) = delete;
    CCoreClock& operator=(const CCoreClock&) = delete;

    // 1, or 0 when the mode is null, the timer is active, the timer capabilities cannot be read
    // on the first start or the timer cannot be set. The clock starts halted.
    std::int32_t Start(CSyncMode* mode);
    void Stop();
    void Run() { counting_.store(true, std::memory_order_relaxed); }
    void Halt() { counting_.store(false, std::memory_order_relaxed); }

    void SetTempo(std::uint32_t usPerQuarter);
    void SetRate(std::int32_t rate);
    void SetTicksPerQuarter(std::uint32_t ticks);
    void SetBase(std::uint32_t t);
    void SetPosition(std::uint32_t t);
    void Jump(std::uint32_t t);
    // Follows an external time in clock units, re-estimating the increment when the two drift.
    void Advance(std::uint32_t t);
    // Ticks between a multimedia time and the clock's current time, over the tempo history.
    std::int32_t TicksSince(std::uint32_t msTime) const;
    void SetIgnoreInTimeStamps(bool ignore) { ignoreStamps_ = ignore; }
    // Where the next tick falls, in position units (timer thread: a mode that locks moves it).
    void SetThreshold(std::uint32_t t) { threshold_ = t; }
    // The multimedia time the next period is due, and half a period: the clock's "now" for
    // stamping input is the due time less half a period.
    std::uint32_t DueMs() const { return dueMs_; }
    std::uint32_t HalfPeriodMs() const { return halfPeriodMs_; }

    std::uint32_t Position() const { return position_.load(std::memory_order_relaxed); }
    std::uint32_t Increment() const { return increment_.load(std::memory_order_relaxed); }
    std::uint32_t TicksPerQuarter() const { return ticksPerQuarter_.load(std::memory_order_relaxed); }
    std::uint32_t UsPerQuarter() const { return usPerQuarter_.load(std::memory_order_relaxed); }
    std::int32_t Rate() const { return rate_.load(std::memory_order_relaxed); }
    std::uint32_t PeriodMs() const { return periodMs_; }
    std::uint32_t ResolutionMs() const { return resolutionMs_; }
    bool IsActive() const { return active_; }
    bool IsCounting() const { return counting_.load(std::memory_order_relaxed); }

    // Where the timer capabilities come from (tests make the first read fail).
    void SetCapsReader(CapsReader reader) { capsReader_ = reader; }

private:
    struct HistoryEntry {
        std::uint32_t timeMs;
        std::uint32_t increment;
        std::uint64_t scale;  // microseconds per quarter x period in milliseconds
    };
    static constexpr int kHistory = 85;

    static void TimerProc(std::uint32_t id, std::uint32_t msg, std::uintptr_t user,
                          std::uintptr_t, std::uintptr_t);
    void Tick();
    void SetIncrement(std::uint32_t increment);
    void AddHistory();

    CSeqCore& core_;
    CSyncMode* client_ = nullptr;
    int depth_ = 0;
    bool firstStart_ = true;
    bool rateTweak_ = true;
    std::atomic<bool> counting_{false};
    bool active_ = false;
    std::uint32_t timerId_ = 0;
    std::uint32_t periodMs_ = 1;
    std::uint32_t halfPeriodMs_ = 1;
    std::uint32_t periodUs_ = 1000;
    std::uint32_t resolutionMs_ = 1;
    std::atomic<std::uint32_t> position_{0};
    std::uint32_t threshold_ = 0;
    std::atomic<std::uint32_t> increment_{960000};
    std::atomic<std::uint32_t> usPerQuarter_{600000};
    std::atomic<std::uint32_t> ticksPerQuarter_{960};
    std::atomic<std::int32_t> rate_{64};
    std::uint32_t reference_ = 0;
    std::int64_t error_ = 0;
    std::uint32_t lowerBound_ = 480000;
    std::uint32_t upperBound_ = 1920000;
    std::int64_t smallError_ = 0;  // 8 increments
    std::int64_t largeDrift_ = 0;  // 128 increments
    std::uint32_t dueMs_ = 0;
    bool ignoreStamps_ = false;
    HistoryEntry history_[kHistory] = {};
    int historyNext_ = 0;
    // Values read from the options on the first successful start.
    std::uint32_t optPeriod_ = 1;
    std::uint32_t optResolution_ = 1;
    bool optRateTweak_ = true;
    CapsReader capsReader_ = &timeGetDevCaps;
};
