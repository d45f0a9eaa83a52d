/*
 * Measures how long pieces of real-time work take and reports the peak as a share of the time the
 * audio lasts. A scope starts its timer, links itself into the thread's chain and, on ending,
 * stores the elapsed count and moves the enclosing timer's start forward by it. The meters divide
 * a timer's peak by the play time of a disk slot or device buffer. Reading a peak also ends its
 * period, so each reader of a timer affects what the next one sees.
 */
#include "audio/engine/load_meters.h"

#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/clock.h"

namespace {

std::int64_t Counter() {
    std::int64_t now = 0;
    QueryPerformanceCounter(&now);
    return now;
}

// Per thread: scopes of different threads never see each other's timers.
thread_local CLoadTimerScope* tCurrent = nullptr;

}  // namespace

void CLoadTimer::Reset() {
    peak_.store(0.0, std::memory_order_relaxed);
    elapsed_.store(0, std::memory_order_relaxed);
    invalid_.store(0, std::memory_order_relaxed);
    // Makes the next valid measurement start a new peak. The start count is left alone.
    read_.store(1, std::memory_order_relaxed);
}

void CLoadTimer::Begin() {
    invalid_.store(0, std::memory_order_relaxed);
    start_.store(Counter(), std::memory_order_relaxed);
}

void CLoadTimer::End() {
    if (invalid_.load(std::memory_order_relaxed) != 0) {
        // A zero count keeps a discarded measurement from shifting the enclosing timer; the peak
        // stays as it was.
        elapsed_.store(0, std::memory_order_relaxed);
        return;
    }
    const std::int64_t elapsed = Counter() - start_.load(std::memory_order_relaxed);
    elapsed_.store(elapsed, std::memory_order_relaxed);
    const double t = static_cast<double>(elapsed) / static_cast<double>(platform::kPerformanceFrequency);
    // The old peak is dropped only when a new measurement arrives. After a read of 0.004 s, a pass
    // of 0.002 s makes the peak 0.002; without the read it would stay 0.004.
    if (read_.exchange(0, std::memory_order_relaxed) != 0) {
        peak_.store(0.0, std::memory_order_relaxed);
    }
    const double peak = peak_.load(std::memory_order_relaxed);
    if (!(t < peak)) {
        peak_.store(t, std::memory_order_relaxed);
    }
}

double CLoadTimer::ReadPeak() {
    const double peak = peak_.load(std::memory_order_relaxed);
    // Only a flag is set here, so a second read with no measurement in between returns the same
    // peak.
    read_.store(1, std::memory_order_relaxed);
    return peak;
}

CLoadTimerScope::CLoadTimerScope(CLoadTimer& timer) : timer_(timer), enclosing_(tCurrent) {
    timer_.Begin();
    tCurrent = this;
}

CLoadTimerScope::~CLoadTimerScope() {
    // Must come first: the shift below uses the elapsed count that this call stores.
    timer_.End();
    if (tCurrent == this) {
        if (enclosing_ != nullptr) {
            // An outer scope begun at count 1000 with an inner one from 1200 to 1500 has its start
            // moved to 1300; ending at 2000, it measures 700 instead of 1000.
            enclosing_->timer_.ShiftStart(timer_.ElapsedCount());
        }
        tCurrent = enclosing_;
        return;
    }
    // Ended out of order: neither this measurement nor the enclosing one
    // can be trusted. The scope begun inside this one now nests in the
    // enclosing one.
    timer_.Invalidate();
    if (enclosing_ != nullptr) {
        enclosing_->timer_.Invalidate();
    }
    // With A, B and C begun in that order and B ended first, C is found pointing at B and is
    // linked to A.
    for (CLoadTimerScope* s = tCurrent; s != nullptr; s = s->enclosing_) {
        if (s->enclosing_ == this) {
            s->enclosing_ = enclosing_;
            break;
        }
    }
}

CLoadTimer& AudioThreadLoadTimer() {
    static CLoadTimer timer;
    return timer;
}

CLoadTimer& InputReturnLoadTimer() {
    static CLoadTimer timer;
    return timer;
}

CLoadTimer& DiskLoadTimer() {
    static CLoadTimer timer;
    return timer;
}

void ResetLoadTimers() {
    AudioThreadLoadTimer().Reset();
    InputReturnLoadTimer().Reset();
    DiskLoadTimer().Reset();
}

CLoadTimer* CurrentLoadTimer() {
    return tCurrent != nullptr ? &tCurrent->Timer() : nullptr;
}

CCpuDiskMeters::CCpuDiskMeters(CWaveDeviceTable& table) : table_(table) {
    SetDiskMeter(this);
    SetProcessorMeter(this);
}

CCpuDiskMeters::~CCpuDiskMeters() {
    IAudDiskMeter* disk = nullptr;
    GetDiskMeter(&disk);
    // Unregisters only while this object is still the registered meter, so one installed later
    // stays in place. The cast gives the address of the matching base, as the object has two.
    if (disk == static_cast<IAudDiskMeter*>(this)) {
        SetDiskMeter(nullptr);
    }
    IAudProcessorMeter* processor = nullptr;
    GetProcessorMeter(&processor);
    if (processor == static_cast<IAudProcessorMeter*>(this)) {
        SetProcessorMeter(nullptr);
    }
}

namespace {

// Both figures: E_POINTER for a null out, 0 while the table is not running,
// else the peak of the work against the time its audio plays.
template <class Figure>
HRESULT ReadLoad(const CWaveDeviceTable& table, float* value, Figure figure) {
    if (value == nullptr) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    double load = 0.0;
    const std::int32_t rate = table.SampleRate();
    // While stopped, the figure is not called, so the timers keep their peaks unread; the rate
    // check also guards the divisions.
    if (table.GetState() == CWaveDeviceTable::kRunning && rate > 0) {
        load = figure(rate);
    }
    *value = static_cast<float>(load);
    return S_OK;
}

}  // namespace

HRESULT CCpuDiskMeters::GetDiskLoad(float* value) {
    return ReadLoad(table_, value, [this](std::int32_t rate) {
        // Rounds up to whole bytes: 20 bits give 3, 16 bits give 2.
        const std::int32_t sampleBytes = (table_.BitsPerSample() + 7) / 8;
        const double frames =
            sampleBytes > 0 ? static_cast<double>(GetDiskSlotDataSize()) / sampleBytes : 0.0;
        // A slot of 96000 bytes at 16 bits is 48000 frames, or 1 s at 48000 Hz; a peak of 0.25 s
        // then gives a load of 0.25.
        const double slotTime = frames / rate;
        const double peak = DiskLoadTimer().ReadPeak();
        return slotTime > 0.0 ? peak / slotTime : 0.0;
    });
}

HRESULT CCpuDiskMeters::GetProcessorLoad(float* value) {
    return ReadLoad(table_, value, [this](std::int32_t rate) {
        const double bufferTime = static_cast<double>(table_.BufferFrames()) / rate;
        const double pass = AudioThreadLoadTimer().ReadPeak();
        const double input = InputReturnLoadTimer().ReadPeak();
        // The larger peak counts, not the sum, though both timers are read and begin new periods.
        // A buffer of 480 frames at 48000 Hz lasts 10 ms, so peaks of 4 ms and 1 ms give 0.4.
        const double peak = pass > input ? pass : input;
        return bufferTime > 0.0 ? peak / bufferTime : 0.0;
    });
}
