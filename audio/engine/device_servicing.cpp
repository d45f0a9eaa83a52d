// The device table's per-cycle work: accounting completed buffers, the
// engine position and its reports, the drain countdown, and the adjustment
// that keeps the renderers on an external clock or moves them while
// scrubbing.
#include <algorithm>
#include <cmath>

#include "audio/engine/config.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "platform/system/clock.h"
#include "platform/system/muldiv.h"

namespace {

constexpr std::uint32_t kOutputDoneMessage = 957;
constexpr std::uint32_t kInputDoneMessage = 960;
// Both ring indexes of the sync record wrap at this size, so its driftRing needs at least this
// many entries.
constexpr std::int32_t kDriftRingSize = 8;

// Whether the driver finished a header: the current core knows where its driver says so.
bool HeaderDone(DeviceBlock* block, std::int32_t index) {
    if (CWaveCore* core = GetCurrentWaveCore()) {
        return core->IsHeaderDone(block, index);
    }
    const WAVEHDR* header = block->Header(index);
    return header != nullptr && (header->dwFlags & WHDR_DONE) != 0;
}

// The header at ringIndex is the next one to account for; later ones are not looked at until the
// ring has moved on.
bool HeaderDone(DeviceBlock* block) { return HeaderDone(block, block->ringIndex); }

// Moves a ring past its next header; true when it wrapped.
bool AdvanceRing(DeviceBlock* block, std::int32_t frames) {
    block->processedTotal += frames;
    // With four headers, index 3 goes to 0 and reports a wrap. A ring of one header wraps each
    // time.
    const std::int32_t next = block->ringIndex + 1;
    block->ringIndex = next < block->headerCount ? next : 0;
    return block->ringIndex == 0;
}

const WAVEHDR* OpenHeader(const CWaveDev* device, std::int32_t index) {
    return device != nullptr && device->IsOpen() ? device->block->Header(index) : nullptr;
}

// Despite the name, the result is used as the number of buffers between two clock checks: buffers
// per second rounded up, a quarter of that rounded up, kept within 1 to 8. At 44100 Hz, 4410
// frames give 10 buffers and so 3; 1024 frames give 44, then 11, cut to 8.
std::int32_t ChecksPerSecond(std::int32_t rate, std::int32_t frames) {
    frames = std::max(frames, 1);
    return std::clamp(((rate + frames - 1) / frames + 3) / 4, 1, 8);
}

}  // namespace

// Answers 1 while the driver still has the buffer to finish and 0 once it is done. Both values
// pass SUCCEEDED, so callers must compare the number itself.
HRESULT WaveDevIsBufferBusy(const CWaveDev* device, std::int32_t index) {
    const WAVEHDR* header = OpenHeader(device, index);
    if (header == nullptr) {
        return E_FAIL;
    }
    return HeaderDone(device->block, index) ? 0 : 1;
}

HRESULT WaveDevIsBufferFree(const CWaveDev* device, std::int32_t index) {
    const WAVEHDR* header = OpenHeader(device, index);
    if (header == nullptr) {
        return E_FAIL;
    }
    // Reads the queue flag straight from the header, whereas the busy test above asks the current
    // core first. Here 1 means the buffer is not queued.
    return (header->dwFlags & WHDR_INQUEUE) != 0 ? 0 : 1;
}

HRESULT WaveDevGetBytesRecorded(const CWaveDev* device, std::int32_t index,
                                std::uint32_t* bytes) {
    if (bytes == nullptr) {
        return E_POINTER;
    }
    const WAVEHDR* header = OpenHeader(device, index);
    if (header == nullptr) {
        return E_FAIL;
    }
    *bytes = header->dwBytesRecorded;
    return S_OK;
}

HRESULT WaveDevAdvance(CWaveDev* device) {
    // Header 0 serves only to show that the device is open and has headers; the ring itself moves
    // from its own index.
    if (OpenHeader(device, 0) == nullptr) {
        return E_FAIL;
    }
    DeviceBlock* block = device->block;
    // 1 tells the caller that the ring wrapped, 0 that it did not. The outstanding count is not
    // changed here.
    return AdvanceRing(block, block->frameCounts[block->ringIndex]) ? 1 : 0;
}

HRESULT WaveDevAllocBlock(CWaveDev* device, std::int32_t active, std::int32_t extra,
                          std::int32_t bytes) {
    if (device == nullptr || bytes < 1 || active < 1 || extra < 0) {
        return E_INVALIDARG;
    }
    // An existing block is kept as it is, even when other counts or sizes are asked for, so a new
    // layout needs the old block gone first.
    if (device->block != nullptr) {
        return S_OK;
    }
    CWaveCore* core = GetCurrentWaveCore();
    // The core gets the total number of headers first and the active ones second. Having no
    // current core is reported as out of memory as well.
    device->block = core != nullptr ? core->AllocDeviceBlock(active + extra, active, bytes) : nullptr;
    return device->block != nullptr ? S_OK : E_OUTOFMEMORY;
}

bool CWaveDeviceTable::SyncActive() const {
    // config_ is tested before Cfg() is used; keep that order, since this is also called when no
    // configuration may be set.
    return syncMaster_ != nullptr && syncEnable_ != 0 && config_ != nullptr && Cfg().SmpteMode() != 0;
}

std::int32_t CWaveDeviceTable::GetPosition() {
    // While the table is busy, stopped or without its timing devices, the last stored position is
    // answered and the device is left alone.
    if (busy_.load(std::memory_order_acquire) != 0 || timingOutput_ == nullptr ||
        timingInput_ == nullptr || GetState() != kRunning || !timingOutput_->IsOpen()) {
        return position_.load(std::memory_order_relaxed);
    }
    if (IsScrubbing()) {
        // While scrubbing, the device's own position field counts; position_ keeps its earlier
        // value.
        return timingOutput_->position;
    }
    const auto p = static_cast<std::int32_t>(timingOutput_->GetPosition());
    lastDevicePosition_.store(p, std::memory_order_relaxed);
    // The driver's count runs on from an arbitrary start, so only its progress is added to the
    // base: base 48000, start 1000 and a count of 5800 give 52800.
    const std::int32_t position = timingOutput_->block->basePosition + p - timingOutput_->startPosition;
    position_.store(position, std::memory_order_relaxed);
    return position;
}

std::int64_t CWaveDeviceTable::GetPositionTime() {
    const std::int32_t rate = SampleRate();
    // In units of 100 ns: 48000 frames at 48000 Hz are 10,000,000. The product is formed in 64
    // bits, as it would overflow 32 bits within a few hundred frames.
    return rate > 0 ? std::int64_t{GetPosition()} * 10'000'000 / rate : 0;
}

void CWaveDeviceTable::ServiceDevices() {
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return;
    }
    // Outputs are accounted before inputs; whether any finished buffer was late is acted on at the
    // end.
    const bool late = ServiceOutputRings(core);
    std::int32_t largest = 1;
    for (auto& in : inputs_) {
        if (!in->IsOpen()) {
            continue;
        }
        DeviceBlock* block = in->block;
        // The limit is per device. It also ends the loop if the header at ringIndex still reads as
        // done after the core was told, since the ring index is not moved here.
        std::int32_t limit = Cfg().WaveInBuffers();
        std::int32_t handled = 0;
        while (block->outstanding.load(std::memory_order_acquire) > 0 && limit > 0 &&
               HeaderDone(block)) {
            core->InOnDone(kInputDoneMessage, block, block->Header(block->ringIndex));
            ++handled;
            --limit;
        }
        largest = std::max(largest, handled);
    }
    // The count stored is the largest number of buffers any one input finished, and at least 1
    // because largest starts there.
    if (Cfg().KsUseInputEvent() != 0 && Cfg().DriverModel() == ProfileModel::KernelStreaming) {
        core->m_completionCount.store(largest, std::memory_order_release);
    }
    if (late) {
        // Makes the next synchronised ComputeAdjustment repeat its previous result once instead of
        // computing a new one.
        adjustPending_ = true;
    }
}

HRESULT CWaveDeviceTable::ServiceInputs() {
    if (CEngineInputDevices* service = InputService()) {
        return service->ServiceInputBuffers(true);
    }
    return ServiceInputBuffers(*this, true);
}

void CWaveDeviceTable::ServiceOutputs() {
    // Without a core the rings move past their finished headers but no completion is accounted,
    // and lateness is not gathered.
    ServiceOutputRings(nullptr);
}

bool CWaveDeviceTable::ServiceOutputRings(CWaveCore* accountingCore) {
    const std::int32_t outputLimit = ModelOutputBufferCount();
    bool late = false;
    for (auto& out : outputs_) {
        if (!out->IsOpen()) {
            continue;
        }
        DeviceBlock* block = out->block;
        std::int32_t limit = outputLimit;
        while (block->outstanding.load(std::memory_order_acquire) > 0 && limit > 0 &&
               HeaderDone(block)) {
            // The frames first: a time-stamping core overwrites the count.
            const std::int32_t frames = block->frameCounts[block->ringIndex];
            if (accountingCore != nullptr) {
                accountingCore->OutOnDone(kOutputDoneMessage, block, block->Header(block->ringIndex));
                late = late || block->late;
            }
            // Must come after the core call: until here ringIndex names the header being accounted
            // for, and the next HeaderDone test looks at the one after it.
            AdvanceRing(block, frames);
            --limit;
        }
    }
    return late;
}

void CWaveDeviceTable::ReportPosition() {
    if (timingOutput_ == nullptr || !timingOutput_->IsOpen()) {
        return;
    }
    ReportDevicePosition(*timingOutput_);
}

void CWaveDeviceTable::ReportDevicePosition(CWaveDev& device) {
    if (!device.IsOpen()) {
        return;
    }
    DeviceBlock* block = device.block;
    const auto p = static_cast<std::int32_t>(device.GetPosition());
    const std::int32_t rate = SampleRate();
    // Milliseconds to frames, fraction dropped: 10 ms at 48000 Hz is 480.
    const auto offset = static_cast<std::int32_t>(rate * Cfg().TimingOffsetMsec() * 0.001);
    // A synchronised slave feeds the clock comparison instead and sends no report to the position
    // sink.
    if (SyncActive() && block->syncSlave) {
        CheckExternalClock(block, p - device.startPosition);
        return;
    }
    if (!block->hasPositionSink) {
        return;
    }
    // About four reports a second: at 44100 Hz with 1024 frames the limit is 43 / 4 = 10, so each
    // 11th call reports. The counter belongs to the table, so all devices passed in share it, and
    // it restarts even when the transport is stopped.
    if (++reportCounter_ > rate / std::max(BufferFrames(), 1) / 4) {
        if (block->transportRunning && positionSink_ != nullptr) {
            positionSink_->OnAudioPosition(p - device.startPosition + block->basePosition,
                                           offset, static_cast<std::int32_t>(timeGetTime()), 0);
        }
        reportCounter_ = 0;
    }
}

void CWaveDeviceTable::BeginDrain(std::int32_t flag) {
    if (flag != 0) {
        // The drain lasts as many ticks as the timing output has buffers outstanding now. A flag
        // of 0 cancels it and leaves the countdown untouched.
        drainCountdown_ = timingOutput_ != nullptr && timingOutput_->IsOpen()
                              ? timingOutput_->block->outstanding.load(std::memory_order_acquire)
                              : 0;
    }
    drain_.store(flag, std::memory_order_relaxed);
}

void CWaveDeviceTable::TickDrain() {
    if (drain_.load(std::memory_order_relaxed) == 0) {
        return;
    }
    // With three buffers outstanding the third tick ends the drain; with none, the first tick
    // does. Clearing the flag first means the release is sent once per drain.
    if (--drainCountdown_ <= 0) {
        drain_.store(0, std::memory_order_relaxed);
        if (positionSink_ != nullptr) {
            positionSink_->OnStartLatchRelease();  // drained
        }
    }
}

void CWaveDeviceTable::ResetSync() {
    const std::int32_t frames = std::max(BufferFrames(), 1);
    // A format change clears the numerator; a ratio of 0 would drop every
    // frame, so it is set afresh even when the buffer frames stayed.
    if (!syncResetRequested_ && frames == syncFrames_ &&
        ratioNumerator_.load(std::memory_order_relaxed) != 0) {
        return;
    }
    syncResetRequested_ = false;
    syncFrames_ = frames;
    const std::int32_t perCheck = ChecksPerSecond(SampleRate(), frames);
    if (syncRecord_ != nullptr) {
        syncRecord_->buffersPerCheck = perCheck;
    }
    // Equal numerator and denominator mean a ratio of exactly 1. The large scale leaves room for
    // fine steps: 8 buffers of 1024 frames give 65536, so one unit is about 15 parts per million.
    const std::int32_t ratio = perCheck * frames * 8;
    ratioDenominator_.store(ratio, std::memory_order_relaxed);
    ratioNumerator_.store(ratio, std::memory_order_relaxed);
    adjustPending_ = false;
    lastAdjustment_ = 0;
    lastDrift_ = 0;
}

void CWaveDeviceTable::StartSync(std::int32_t position) {
    if (syncRecord_ == nullptr) {
        return;
    }
    CoreSyncRecord& s = *syncRecord_;
    s.externalPosition = position;
    s.positionDifference = 0;
    s.smoothedDrift = 0;
    // ringSum, the ring and both indexes have to be cleared together; a leftover entry would later
    // be subtracted from a sum that never contained it.
    s.ringSum = 0;
    std::fill(std::begin(s.driftRing), std::end(s.driftRing), 0);
    s.ringReadIndex = 0;
    s.ringWriteIndex = 0;
    s.checkCounter = 0;
}

void CWaveDeviceTable::AddSyncDriftSample(std::int32_t frames) {
    if (!SyncActive() || syncRecord_ == nullptr) {
        return;
    }
    CoreSyncRecord& s = *syncRecord_;
    // The sum holds the samples written but not yet taken out by CheckExternalClock. The slot is
    // overwritten without subtracting its old value, so this relies on one sample per check call
    // and on no more than eight waiting.
    s.ringSum += frames;
    s.driftRing[s.ringWriteIndex] = frames;
    s.ringWriteIndex = (s.ringWriteIndex + 1) % kDriftRingSize;
}

void CWaveDeviceTable::CheckExternalClock(DeviceBlock* block, std::int32_t devicePosition) {
    if (block == nullptr || !block->syncSlave || syncRecord_ == nullptr) {
        return;
    }
    CoreSyncRecord& s = *syncRecord_;
    s.ringSum -= s.driftRing[s.ringReadIndex];
    s.ringReadIndex = (s.ringReadIndex + 1) % kDriftRingSize;
    // Refreshed on each call from the difference last measured, less the samples still in the
    // ring. A new measurement made further down therefore shows up only on the next call.
    s.smoothedDrift = s.positionDifference - s.ringSum;
    if (++s.checkCounter < s.buffersPerCheck) {
        return;
    }
    // Restarted before the early returns, so a missing or unusable master clock is tried again
    // only after another full interval.
    s.checkCounter = 0;
    if (syncMaster_ == nullptr) {
        return;
    }
    const std::uint32_t now = syncMaster_->GetTimePosition();
    const auto units = static_cast<std::int32_t>(syncMaster_->GetTimeUnitsPerSecond());
    if (units <= 0) {
        return;
    }
    const auto rate = static_cast<std::int32_t>(block->Format().Format.nSamplesPerSec);
    // Unsigned subtraction keeps the interval right when the clock wraps. With 1000 units a
    // second, 20 units at 48000 Hz become 960 frames.
    const std::int32_t delta = MulDiv(static_cast<std::int32_t>(now - s.lastExternalClock), rate, units);
    s.lastExternalClock = now;
    s.externalPosition += delta;
    // Positive when the external clock is ahead: 10000 outside against 9900 played gives 100.
    s.positionDifference = s.externalPosition - (devicePosition + block->basePosition);
}

HRESULT CWaveDeviceTable::ComputeAdjustment(std::int32_t frames, std::int32_t* adjustment,
                                            std::int32_t* drift, bool perCheck) {
    std::int32_t adjust = 0;
    std::int32_t d = 0;
    const std::int32_t rate = SampleRate();
    if (IsScrubbing()) {
        const std::int32_t at = timingOutput_ != nullptr ? timingOutput_->position : 0;
        // The speed is the distance to the target in seconds, limited to full speed either way:
        // 24000 frames ahead at 48000 Hz gives 0.5.
        const double x = rate > 0 ? std::clamp(static_cast<double>(scrubTarget_.load(std::memory_order_relaxed) - at) / rate, -1.0, 1.0) : 0.0;
        scrubSpeed_.store(x, std::memory_order_relaxed);
        // At speed 0.5 a 1000-frame buffer is shortened by 500, at 0 by all 1000. The sign is lost
        // here; direction survives only in scrubSpeed_.
        adjust = static_cast<std::int32_t>(std::ceil(std::fabs(x) * frames)) - frames;
    } else if (SyncActive()) {
        if (adjustPending_) {
            adjustPending_ = false;
            if (adjustment != nullptr) {
                *adjustment = lastAdjustment_;
            }
            if (drift != nullptr) {
                *drift = lastDrift_;
            }
            return S_OK;
        }
        const std::int32_t denominator = ratioDenominator_.load(std::memory_order_relaxed);
        std::int32_t numerator = ratioNumerator_.load(std::memory_order_relaxed);
        if (GetState() == kRunning && syncRecord_ != nullptr) {
            d = syncRecord_->smoothedDrift / std::max(Cfg().SyncDivisor(), 1);
            if (std::abs(d) >= MulDiv(rate, Cfg().SyncMaxDriftMsec(), 1000) && rate > 0) {
                // Drift beyond the threshold also changes the lasting ratio, by an eighth of the
                // drift in seconds. A drift of 480 at 48000 Hz with denominator 65536 adds 82, and
                // further calls add more while the drift stays large.
                numerator += MulDiv(d, denominator, rate * 8);
                ratioNumerator_.store(numerator, std::memory_order_relaxed);
            }
        }
        // The ratio's share plus the drift itself: 1024 frames at 65618/65536 make 1025, and with
        // a drift of 480 the result is 481.
        adjust = (denominator != 0 ? MulDiv(frames, numerator, denominator) : frames) + d - frames;
        if (perCheck) {
            const std::int32_t checks = syncRecord_ != nullptr ? std::max(syncRecord_->buffersPerCheck, 1) : 1;
            // Spreads the correction over the buffers up to the next clock check: 481 over 8
            // buffers is 60 each. Only the adjustment is then limited to a quarter buffer, which
            // must not be negative; the drift is not.
            adjust /= checks;
            d /= checks;
            adjust = std::clamp(adjust, -quarterBufferFrames_, quarterBufferFrames_);
        }
    }
    // A buffer cannot lose more frames than it has. With neither scrubbing nor sync active, both
    // results are 0 and replace the remembered ones.
    adjust = std::max(adjust, -frames);
    lastAdjustment_ = adjust;
    lastDrift_ = d;
    if (adjustment != nullptr) {
        *adjustment = adjust;
    }
    if (drift != nullptr) {
        *drift = d;
    }
    return S_OK;
}

void CWaveDeviceTable::InputDriftCorrection(std::int32_t frames, std::int32_t* correction,
                                            std::int32_t* drift) const {
    std::int32_t c = 0;
    std::int32_t d = 0;
    if (SyncActive() && syncRecord_ != nullptr && GetState() == kRunning && frames > 0) {
        // Uses the whole drift, without the divisor, threshold or limit that ComputeAdjustment
        // applies, and leaves the ratio unchanged.
        d = syncRecord_->smoothedDrift;
        // The clock ratio the outputs follow, plus what is still behind.
        const std::int32_t denominator = ratioDenominator_.load(std::memory_order_relaxed);
        const std::int32_t numerator = ratioNumerator_.load(std::memory_order_relaxed);
        c = (denominator != 0 ? MulDiv(frames, numerator, denominator) : frames) - frames + d;
    }
    if (correction != nullptr) {
        *correction = c;
    }
    if (drift != nullptr) {
        *drift = d;
    }
}

void CWaveDeviceTable::SetScrub(bool on) {
    // Switching either way clears target and speed, so one scrub does not start with the values of
    // the last.
    scrub_.store(on ? 1 : 0, std::memory_order_relaxed);
    scrubTarget_.store(0, std::memory_order_relaxed);
    scrubSpeed_.store(0.0, std::memory_order_relaxed);
}

void CWaveDeviceTable::ApplyTraceFlag() {
    const bool trace = config_ != nullptr && Cfg().TraceIsr() != 0;
    for (auto& out : outputs_) {
        if (out->block != nullptr) {
            out->block->trace = trace;
        }
    }
    for (auto& in : inputs_) {
        if (in->block != nullptr) {
            in->block->trace = trace;
        }
    }
    // With a sync master set, this also restarts the sync record from the last stored position, so
    // a call while running discards the drift gathered so far.
    if (syncMaster_ != nullptr) {
        StartSync(position_.load(std::memory_order_relaxed));
    }
}
