/*
 * Counts timer periods into a 32-bit position and calls the mode's OnTick whenever that position
 * reaches threshold_, which then moves on by the microseconds per quarter. Rate and ticks per
 * quarter set how far one period moves the position, while tempo sets the spacing of the ticks.
 * Start has to succeed before periods are processed, and Run has to follow before ticks come out;
 * queued input and delayed sends are served by the same loop even while the clock is halted.
 * Changes of speed go into a history ring that TicksSince walks backwards, and Advance corrects
 * the increment from an outside time.
 */
#include "midi/core/core_clock.h"

#include <algorithm>
#include <cstdlib>

#include "midi/core/seq_core.h"
#include "midi/core/seq_options.h"
#include "midi/core/sync_mode.h"
#include "platform/system/clock.h"

namespace {

constexpr std::uint32_t kMaxPeriodMs = 65;
constexpr std::uint32_t kMaxResolutionMs = 55;
// A callback that had to send output on more than this many steps gives up its backlog.
constexpr int kMaxOutputSteps = 10;
constexpr std::uint32_t kBacklogPauseMs = 50;

// Compares through the signed difference, so the order holds across the 32-bit wrap: a = 5 and b =
// 0xFFFFFFFB differ by 10, and a counts as later. The two times must lie less than 2^31 ms apart.
bool laterThan(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

CCoreClock::CCoreClock(CSeqCore& core) : core_(core) {}

CCoreClock::~CCoreClock() {
    Stop();
}

std::int32_t CCoreClock::Start(CSyncMode* mode) {
    if (active_ || mode == nullptr) {
        return 0;
    }
    client_ = mode;
    if (firstStart_) {
        TIMECAPS caps{};
        if (capsReader_(&caps, sizeof caps) != TIMERR_NOERROR) {
            // Stays a first start, so that the next start reads the options after all.
            return 0;
        }
        // The option is raised to the device minimum first and then cut to the device maximum and
        // kMaxPeriodMs, so the upper limits win. An option of 100 on a device that allows 1 to
        // 1000 ends as 65.
        std::int32_t period = GetSeqOptionInt(u"TimerPeriod", 1);
        period = std::max<std::int32_t>(period, static_cast<std::int32_t>(caps.wPeriodMin));
        period = std::min<std::int64_t>(period, caps.wPeriodMax);
        period = std::min<std::int32_t>(period, kMaxPeriodMs);
        std::int32_t resolution = GetSeqOptionInt(u"TimerResolution", 1);
        if (resolution < 1) {
            resolution = 1;
        }
        resolution = std::min<std::int32_t>(resolution, kMaxResolutionMs);
        optPeriod_ = static_cast<std::uint32_t>(std::max(period, 1));
        optResolution_ = static_cast<std::uint32_t>(resolution);
        optRateTweak_ = GetSeqOptionInt(u"SyncAllowRateTweak", 1) != 0;
        firstStart_ = false;
    }
    periodMs_ = optPeriod_;
    resolutionMs_ = optResolution_;
    rateTweak_ = optRateTweak_;
    ticksPerQuarter_.store(960, std::memory_order_relaxed);
    periodUs_ = periodMs_ * 1000;
    // Rounded up, so a 1 ms period gives 1 and not 0, and a 5 ms period gives 3.
    halfPeriodMs_ = (periodMs_ + 1) / 2;
    usPerQuarter_.store(600000, std::memory_order_relaxed);
    rate_.store(64, std::memory_order_relaxed);
    SetIncrement(periodUs_ * 960);
    error_ = 0;
    // Advance accepts a new increment only between half and double the nominal one; with a 1 ms
    // period that is 480000 to 1920000.
    lowerBound_ = periodUs_ * 960 / 2;
    upperBound_ = periodUs_ * 960 * 2;
    AddHistory();
    client_->SetTimeCodeStep(periodMs_ * 10'240'000u);
    counting_.store(false, std::memory_order_relaxed);

    timeBeginPeriod(resolutionMs_);
    // The due time is set before the timer exists, because the first Tick already compares against
    // it.
    dueMs_ = timeGetTime() + halfPeriodMs_;
    timerId_ = timeSetEvent(periodMs_, resolutionMs_, &CCoreClock::TimerProc,
                            reinterpret_cast<std::uintptr_t>(this), TIME_PERIODIC);
    if (timerId_ == 0) {
        timeEndPeriod(resolutionMs_);
        return 0;
    }
    active_ = true;
    return 1;
}

void CCoreClock::Stop() {
    counting_.store(false, std::memory_order_relaxed);
    if (active_) {
        timeKillEvent(timerId_);
        timeEndPeriod(resolutionMs_);
        active_ = false;
        timerId_ = 0;
    }
}

// Both limits follow the increment, so they stand for 8 and 128 periods of clock movement at
// whatever speed is set. Change increment_ through this method, or Advance would judge by stale
// limits.
void CCoreClock::SetIncrement(std::uint32_t increment) {
    increment_.store(increment, std::memory_order_relaxed);
    smallError_ = 8 * static_cast<std::int64_t>(increment);
    largeDrift_ = 128 * static_cast<std::int64_t>(increment);
}

// An entry holds from its time until the next entry's time. The ring overwrites its oldest entry
// once kHistory changes have been recorded.
void CCoreClock::AddHistory() {
    history_[historyNext_] = {timeGetTime(), Increment(),
                              static_cast<std::uint64_t>(UsPerQuarter()) * periodMs_};
    historyNext_ = (historyNext_ + 1) % kHistory;
}

void CCoreClock::SetTempo(std::uint32_t usPerQuarter) {
    // The tempo is the step by which Tick moves threshold_; with a step of zero the threshold
    // would stand still and its inner loop would keep firing.
    if (usPerQuarter == 0) {
        return;
    }
    CSeqCore::BusyScope busy(core_);
    usPerQuarter_.store(usPerQuarter, std::memory_order_relaxed);
    AddHistory();
}

void CCoreClock::SetRate(std::int32_t rate) {
    CSeqCore::BusyScope busy(core_);
    rate_.store(rate, std::memory_order_relaxed);
    // Rate 64 is normal speed, hence the shift by 6, and adding 32 rounds to nearest. With 960
    // ticks per quarter and a 1 ms period, rate 32 gives 480000 and rate 128 gives 1920000.
    const std::int64_t inc = (static_cast<std::int64_t>(TicksPerQuarter()) * periodUs_ * rate + 32) >> 6;
    SetIncrement(static_cast<std::uint32_t>(inc));
    AddHistory();
}

void CCoreClock::SetTicksPerQuarter(std::uint32_t ticks) {
    if (ticks == TicksPerQuarter()) {
        return;
    }
    CSeqCore::BusyScope busy(core_);
    ticksPerQuarter_.store(ticks, std::memory_order_relaxed);
    const std::int64_t inc = (static_cast<std::int64_t>(Rate()) * ticks * periodUs_ + 32) >> 6;
    SetIncrement(static_cast<std::uint32_t>(inc));
    lowerBound_ = periodUs_ * ticks / 2;
    upperBound_ = periodUs_ * ticks * 2;
    AddHistory();
}

void CCoreClock::SetBase(std::uint32_t t) {
    CSeqCore::BusyScope busy(core_);
    position_.store(t, std::memory_order_relaxed);
    reference_ = t;
    // With the threshold on the new position, the next counted period fires a tick at once.
    // SetPosition leaves the threshold alone, so a move past it makes the skipped ticks come due.
    threshold_ = t;
    error_ = 0;
}

void CCoreClock::SetPosition(std::uint32_t t) {
    CSeqCore::BusyScope busy(core_);
    position_.store(t, std::memory_order_relaxed);
    reference_ = t;
    error_ = 0;
}

void CCoreClock::Jump(std::uint32_t t) {
    CSeqCore::BusyScope busy(core_);
    // Keeps the distance to the next tick, and therefore has to run before position_ changes: from
    // position 1000 with threshold 1600, a jump to 5000 moves the threshold to 5600.
    threshold_ += t - Position();
    position_.store(t, std::memory_order_relaxed);
    reference_ = t;
    error_ = 0;
}

void CCoreClock::Advance(std::uint32_t t) {
    if (!rateTweak_) {
        SetPosition(t);
        return;
    }
    CSeqCore::BusyScope busy(core_);
    error_ += static_cast<std::int32_t>(t - Position());
    const std::int64_t sinceReference = static_cast<std::int32_t>(t - reference_);
    // error_ sums how far the outside time ran ahead of the clock, so taking it from the outside
    // distance leaves the distance the clock covered by its own increments.
    const std::int64_t drift = sinceReference - error_;
    if (drift >= largeDrift_) {
        if (std::llabs(error_) < smallError_ && (t - reference_) < 0xE0000000u) {
            position_.store(t, std::memory_order_relaxed);
            return;
        }
        // Turns the clock's own distance into periods and spreads the outside distance over them,
        // rounded. At increment 960000, 128 periods cover 122880000; if the outside time moved
        // 147456000, the new increment is 1152000.
        const std::int64_t periods = drift / Increment();
        const std::int64_t candidate = (periods / 2 + static_cast<std::int64_t>(t - reference_)) / periods;
        if (candidate >= lowerBound_ && candidate <= upperBound_) {
            SetIncrement(static_cast<std::uint32_t>(candidate));
            AddHistory();
        }
        reference_ = t;
        error_ = 0;
    }
    position_.store(t, std::memory_order_relaxed);
}

// Splits the span at the tempo changes, from the newest backwards, and rounds each piece by
// itself. At increment 960000 and scale 600000, 10 ms make 16 ticks; 5 earlier ms at scale 1200000
// add 4. Time before the oldest usable entry adds nothing.
std::int32_t CCoreClock::TicksSince(std::uint32_t msTime) const {
    const std::uint32_t clockTime = dueMs_ - halfPeriodMs_;
    if (static_cast<std::int32_t>(clockTime - msTime) < 1) {
        return 0;
    }
    std::int64_t ticks = 0;
    std::uint32_t segmentEnd = clockTime;
    int index = (historyNext_ + kHistory - 1) % kHistory;
    for (int walked = 0; walked < kHistory; ++walked) {
        const HistoryEntry& e = history_[index];
        if (e.timeMs == 0 || e.increment == 0 || e.scale == 0) {
            break;
        }
        const std::uint32_t segmentStart = laterThan(e.timeMs, msTime) ? e.timeMs : msTime;
        const std::int64_t span = static_cast<std::int32_t>(segmentEnd - segmentStart);
        if (span > 0) {
            ticks += (span * e.increment + static_cast<std::int64_t>(e.scale / 2)) /
                     static_cast<std::int64_t>(e.scale);
        }
        segmentEnd = e.timeMs;
        if (!laterThan(e.timeMs, msTime)) {
            break;
        }
        index = (index + kHistory - 1) % kHistory;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(ticks, INT32_MAX));
}

void CCoreClock::TimerProc(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t,
                           std::uintptr_t) {
    reinterpret_cast<CCoreClock*>(user)->Tick();
}

void CCoreClock::Tick() {
    if (depth_++ > 0) {
        --depth_;
        return;
    }
    CSeqCore::CallbackScope callback(core_);
    // A busy core skips the whole callback, but dueMs_ stays where it is, so the next callback
    // makes up the missed periods one round at a time.
    if (!callback.Busy()) {
        core_.ResetOutputSteps();
        std::uint32_t now = timeGetTime();
        std::uint32_t lateness = 0;
        bool firstRound = true;
        CSeqCore::MidiInRing& ring = core_.InputQueue();
        while (static_cast<std::int32_t>(now - dueMs_) >= 0) {
            if (firstRound) {
                lateness = now - dueMs_;
            }
            dueMs_ += periodMs_;
            if (IsCounting()) {
                position_.store(Position() + Increment(), std::memory_order_relaxed);
                bool gaveUp = false;
                while (static_cast<std::int32_t>(Position() - threshold_) >= 0) {
                    client_->OnTick();
                    threshold_ += UsPerQuarter();
                    if (core_.OutputSteps() > kMaxOutputSteps) {
                        // Periods up to the new due time are dropped, yet position_ and threshold_
                        // keep their distance, so ticks already counted are still owed afterwards.
                        dueMs_ = timeGetTime() + kBacklogPauseMs;
                        gaveUp = true;
                        break;
                    }
                }
                if (gaveUp) {
                    break;
                }
                client_->TimeCodeOutput(periodMs_);
            }
            std::uint32_t r = ring.read.load(std::memory_order_relaxed);
            while (r != ring.write.load(std::memory_order_acquire)) {
                const CSeqCore::MidiInRing::Entry& e = ring.entries[r];
                std::uint32_t time;
                if (!ignoreStamps_) {
                    if (laterThan(e.timeMs, dueMs_)) {
                        break;
                    }
                    time = e.timeMs;
                } else {
                    // Without driver stamps the first round assumes arrival halfway through the
                    // delay: now 1010 and lateness 4 give 1008.
                    time = firstRound ? now - lateness / 2 : now;
                }
                client_->OnInput(e.message, time, e.slot->device);
                r = (r + 1) % CSeqCore::kMidiInEntries;
                // The slot is freed only after OnInput returns, because e refers into the ring and
                // Push could overwrite it.
                ring.read.store(r, std::memory_order_release);
            }
            core_.CountDownDelayedSends(periodMs_);
            now = timeGetTime();
            lateness = 0;
            firstRound = false;
        }
    }
    --depth_;
}
