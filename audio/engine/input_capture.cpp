/*
 * Records from the input devices: buffers are queued at the driver, collected when finished, cut
 * at the loop end and handed to a capture sink. The order is open, arm, service once per cycle,
 * close; arming builds the per-input state that servicing relies on and closing clears it. A
 * serviced buffer goes through DeliverInputBuffer to the sink, advances the input's position and
 * returns to the driver. CTakeCaptureSink is a sink that clips each piece to the recorder's window
 * and writes it to the takes. Opening, arming, servicing and closing note their failures as the
 * last audio error.
 */
#include "audio/engine/input_capture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/take_recorder.h"
#include "audio/engine/wave_device_table.h"

namespace {

// Passes the status through unchanged, so a return statement can note a failure on its way out.
HRESULT Noted(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

std::int32_t FrameBytes(const DeviceBlock* block) {
    return block->Format().Format.nBlockAlign;
}

}  // namespace

CEngineInputDevices::CEngineInputDevices(CWaveDeviceTable& table, CConfig& config)
    : table_(table), config_(config) {}

HRESULT CEngineInputDevices::EnableDevice(std::int32_t index, bool on) {
    if (index < 0 || index >= table_.InputCount()) {
        return E_INVALIDARG;
    }
    CWaveInDev* in = table_.GetInputDevice(index);
    // Comparing truth values makes a repeated call a no-op; otherwise enabled_ would be moved
    // twice for one device.
    if ((in->active != 0) == on) {
        return S_OK;
    }
    in->SetActive(on ? 1 : 0);
    enabled_.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CEngineInputDevices::OpenInputDevices(std::int32_t* lastIndex) {
    std::lock_guard<std::recursive_mutex> guard(table_.Lock());
    std::int32_t first = -1;
    const HRESULT hr = ::OpenInputDevices(table_, &first);
    std::int32_t last = -1;
    // The scan runs even after a failed open, so the index covers devices that were opened before
    // the failure. With inputs 0 and 2 open it gives 2, with none -1.
    for (std::int32_t i = 0; i < table_.InputCount(); ++i) {
        if (table_.GetInputDevice(i)->IsOpen()) {
            last = i;
        }
    }
    if (lastIndex != nullptr) {
        *lastIndex = last;
    }
    return Noted(hr);
}

HRESULT CEngineInputDevices::ArmInputBuffers() {
    std::lock_guard<std::recursive_mutex> guard(table_.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    const std::int32_t frames = table_.BufferFrames();
    loopPasses_.store(0, std::memory_order_relaxed);
    inputs_.assign(static_cast<std::size_t>(table_.InputCount()), InputState{});
    // Atomics can be neither copied nor moved, so the flags are built at full size as a new vector
    // and that vector is moved in.
    driverStarted_ = std::vector<std::atomic<bool>>(inputs_.size());
    const bool outputKeepsTime = OutputKeepsTime();
    HRESULT status = S_OK;
    for (std::int32_t i = 0; i < table_.InputCount(); ++i) {
        CWaveInDev* in = table_.GetInputDevice(i);
        if (!in->IsOpen() || core == nullptr) {
            continue;
        }
        in->ClearCounters();
        // Each open input starts counting from the table's stored position, the same base the
        // outputs are prepared with.
        in->position = table_.StoredPosition();
        DeviceBlock* b = in->block;
        InputState& state = inputs_[static_cast<std::size_t>(i)];
        state.started = true;
        // The timing input keeps the time only while no timing output does.
        const bool master = in == table_.TimingInput() && !outputKeepsTime;
        b->syncSlave = master && table_.HasSyncMaster();
        b->hasPositionSink = master && table_.HasPositionSinkTarget();
        // At least one buffer is asked for and no more than the block has: a setting of 0 gives 1,
        // and 8 with 4 headers gives 4. A block without headers gives 0, and servicing skips that
        // input.
        state.buffers = std::min(std::max(config_.WaveInBuffers(), 1), b->headerCount);
        for (std::int32_t h = 0; h < state.buffers; ++h) {
            WAVEHDR* header = b->Header(h);
            header->dwBufferLength = static_cast<std::uint32_t>(FrameBytes(b) * frames);
            // Leftovers of an earlier run are cleared before queueing; a stale done flag would
            // make the first service pass deliver old data.
            header->dwBytesRecorded = 0;
            header->dwFlags &= ~WHDR_DONE;
            if (b->frameCounts != nullptr) {
                // Until the first correction is computed, each buffer stands for its full length
                // in frames.
                b->frameCounts[h] = frames;
            }
            MMRESULT r = core->InPrepareHeader(b, h);
            if (r == MMSYSERR_NOERROR) {
                r = core->InAddBuffer(b, h);
            }
            if (r != MMSYSERR_NOERROR) {
                // A refusal is remembered but arming goes on with the other buffers and devices;
                // the last failure is the one returned.
                status = DeviceStatus(r);
            }
        }
    }
    return Noted(status);
}

HRESULT CEngineInputDevices::ServiceInputBuffers(bool checkStarted) {
    (void)checkStarted;
    // The cycle never waits for the table: while another thread changes
    // the devices the buffers stay finished and are collected next cycle.
    std::unique_lock<std::recursive_mutex> guard(table_.Lock(), std::try_to_lock);
    // The lock is recursive, so the call from CloseInputDevices, which already holds it, gets
    // through here.
    if (!guard.owns_lock()) {
        return S_OK;
    }
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return S_OK;
    }
    // A pass takes at most one buffer from each input, so several passes let the inputs catch up
    // evenly after a late cycle.
    const std::int32_t passes = ServicePasses(config_.WaveInBuffers());
    // The state was sized at arming and the table may differ by now; the smaller count keeps both
    // lookups in range. After closing it is 0.
    const std::int32_t count =
        std::min(static_cast<std::int32_t>(inputs_.size()), table_.InputCount());
    // One device keeps the time per call: a timing output rules the inputs out, and otherwise the
    // first input with a clock role reports and sets this flag.
    bool timeKept = OutputKeepsTime();
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        bool progress = false;
        for (std::int32_t i = 0; i < count; ++i) {
            CWaveInDev* in = table_.GetInputDevice(i);
            InputState& state = inputs_[static_cast<std::size_t>(i)];
            if (!in->IsOpen() || state.buffers <= 0) {
                continue;
            }
            // The devices run but the driver never started this armed input:
            // its buffers would hand on nothing that was recorded.
            if (checkStarted && state.started &&
                !driverStarted_[static_cast<std::size_t>(i)].load(std::memory_order_acquire) &&
                table_.GetState() == CWaveDeviceTable::kRunning) {
                return Noted(E_FAIL);
            }
            WAVEHDR* header = in->block->Header(state.next);
            // The driver has not finished the buffer yet.
            if (header == nullptr || (header->dwFlags & WHDR_DONE) == 0) {
                continue;
            }
            // A disabled input still has its buffers cycled; they are just not delivered to the
            // sink.
            if (in->active != 0) {
                if (const HRESULT hr = DeliverInputBuffer(i, state.next); FAILED(hr)) {
                    return Noted(hr);
                }
            }
            if (!timeKept && (in->block->syncSlave || in->block->hasPositionSink)) {
                table_.ReportDevicePosition(*in);
                timeKept = true;
            }
            if (state.started) {
                // These fields are reset before InAddBuffer because the driver owns the header
                // afterwards and may finish it at once; clearing later could wipe out that
                // completion.
                header->dwFlags &= ~WHDR_DONE;
                header->dwBytesRecorded = 0;
                if (const MMRESULT r = core->InAddBuffer(in->block, state.next);
                    r != MMSYSERR_NOERROR) {
                    return Noted(DeviceStatus(r));
                }
            }
            // Buffers are taken in the order they were queued, 0, 1, 2, 0 with three of them,
            // which keeps the recording in sequence.
            state.next = (state.next + 1) % state.buffers;
            progress = true;
        }
        // A pass in which no input had a finished buffer ends the call early.
        if (!progress) {
            break;
        }
    }
    return S_OK;
}

HRESULT CEngineInputDevices::DeliverInputBuffer(std::int32_t device, std::int32_t buffer) {
    ICaptureSink* sink = CaptureSink();
    // Without a running capture the buffer is dropped with S_OK and the input's position stays
    // where it is.
    if (!running_.load(std::memory_order_acquire) || sink == nullptr) {
        return S_OK;
    }
    if (sink->CaptureState() != 2) {
        return S_OK;
    }
    if (device < 0 || device >= table_.InputCount()) {
        return E_INVALIDARG;
    }
    CWaveInDev* in = table_.GetInputDevice(device);
    DeviceBlock* b = in->block;
    WAVEHDR* header = b != nullptr ? b->Header(buffer) : nullptr;
    const std::int32_t align = b != nullptr ? FrameBytes(b) : 0;
    if (header == nullptr || header->lpData == nullptr || align <= 0) {
        return E_INVALIDARG;
    }
    // What the buffer holds: never more than its own size, whatever the
    // driver claims; a short buffer is silent behind what was recorded.
    const std::uint32_t expected = static_cast<std::uint32_t>(align * table_.BufferFrames());
    // With 4-byte frames and 512 of them, 2048 bytes are expected; if 1500 were recorded, the last
    // 548 are silenced and 375 frames counted below.
    const std::uint32_t size = std::min(expected, header->dwBufferLength);
    const std::uint32_t recorded = std::min(header->dwBytesRecorded, size);
    if (recorded < size) {
        std::memset(header->lpData + recorded, 0, size - recorded);
    }
    std::int32_t frames = static_cast<std::int32_t>(recorded) / align;
    const std::int32_t bufferFrames = table_.BufferFrames();
    const bool syncRole = b->syncSlave || b->hasPositionSink;
    const bool smpte = table_.Config() != nullptr && table_.Config()->SmpteMode() != 0 && syncRole;
    const bool master = in == table_.TimingInput();
    if (smpte && b->frameCounts != nullptr) {
        // The clock decides how many frames this buffer stands for; never
        // more than the buffer holds (it is silent behind what was recorded).
        const std::int32_t expectedFrames =
            std::clamp(b->frameCounts[buffer], 0, static_cast<std::int32_t>(size) / align);
        // The timing input's totals move by the difference between the clock's count and the
        // recorded one: 500 frames recorded for 512 expected add 12.
        if (master) {
            b->basePosition += expectedFrames - frames;
            b->processedTotal += expectedFrames - frames;
        }
        frames = expectedFrames;
    }

    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    // A failed query or an empty range turns looping off for this buffer; the tests below rely on
    // loopStart being -1 then.
    if (FAILED(table_.GetEngineLoopRange(&loopStart, &loopEnd)) || loopEnd <= loopStart) {
        loopStart = -1;
    }
    const std::int32_t loopLength = loopStart >= 0 ? loopEnd - loopStart : 0;

    std::int32_t current = in->position;
    std::int32_t end = current + frames;
    const char* data = header->lpData;
    // Once a loop has been passed, a position before its start is lifted by one loop length: with
    // a loop from 1000 to 2000, 900 becomes 1900.
    if (loopStart >= 0 && loopPasses_.load(std::memory_order_relaxed) > 0 && current < loopStart) {
        current += loopLength;
        end += loopLength;
    }
    while (current < end) {
        // The sink is compared again before each piece, so a change during the delivery stops the
        // use of the old one.
        if (CaptureSink() != sink) {
            return kSinkGone;
        }
        // Take a loop from 1000 to 2000 and a buffer of 400 frames at 1800. The first piece is
        // 1800 to 2000. If the sink's next take begins at 1000, the rest becomes 1000 to 1200;
        // otherwise it runs on as 2000 to 2200.
        if (loopStart >= 0 && current >= loopEnd && sink->NextTakeAtLoopStart(loopStart)) {
            current -= loopLength;
            end -= loopLength;
        }
        std::int32_t pieceEnd = end;
        if (loopStart >= 0 && current < loopEnd) {
            pieceEnd = std::min(end, loopEnd);
        }
        std::int32_t stop = pieceEnd;
        if (const HRESULT hr = sink->Capture(device, data, current, pieceEnd, &stop); FAILED(hr)) {
            return hr;
        }
        // A sink that took nothing moves the piece on all the same.
        if (stop <= current || stop > pieceEnd) {
            stop = pieceEnd;
        }
        data += static_cast<std::ptrdiff_t>(stop - current) * align;
        current = stop;
    }

    // The new position is built from in->position, because current may have been shifted by a loop
    // length. In the example above, 2200 wraps to 1200 whichever way the sink went.
    std::int32_t position = in->position + frames;
    if (loopStart >= 0 && position >= loopEnd) {
        position -= loopLength;
        loopPasses_.fetch_add(1, std::memory_order_relaxed);
    }
    in->position = position;

    // What the next use of this buffer should carry to follow the clock.
    std::int32_t correction = 0;
    std::int32_t drift = 0;
    table_.InputDriftCorrection(bufferFrames, &correction, &drift);
    // The floor of 1 rules out a division by zero. The division drops fractions, so a correction
    // of 3 with divisor 4 has no effect.
    const std::int32_t divisor = std::max(config_.SyncDivisor(), 1);
    correction /= divisor;
    drift /= divisor;
    const std::int32_t largest = table_.QuarterBufferFrames();
    correction = std::clamp(correction, -largest, largest);
    if (smpte && master) {
        table_.AddSyncDriftSample(drift);
    }
    if (b->frameCounts != nullptr) {
        // The count is read when this same buffer is delivered again. For a 512-frame buffer, a
        // limit of 128 turns a correction of -600 into -128 and the next count into 384.
        b->frameCounts[buffer] = bufferFrames + correction;
    }
    return S_OK;
}

HRESULT CEngineInputDevices::CloseInputDevices() {
    std::lock_guard<std::recursive_mutex> guard(table_.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table_.InputCount() && core != nullptr; ++i) {
        CWaveInDev* in = table_.GetInputDevice(i);
        if (in->IsOpen()) {
            // The devices are stopped first, so that the collection below works on buffers the
            // driver is done with.
            core->InStop(in->block);
        }
    }
    // What the driver finished before it stopped still reaches the sink;
    // nothing goes back to it any more.
    for (InputState& state : inputs_) {
        state.started = false;
    }
    // The result is dropped on purpose of closing: a sink that fails here must not keep the
    // devices open.
    ServiceInputBuffers(false);
    // The free function resets, unprepares and closes. The state is cleared after it, so a later
    // service call finds no inputs.
    const HRESULT hr = ::CloseInputDevices(table_);
    inputs_.clear();
    return Noted(hr);
}

void CEngineInputDevices::OnInputStarted(const CWaveInDev* device) {
    // May run on the audio thread (a transport start from the cycle): no lock, the flag is
    // atomic and the flags are only replaced by arming, on the controlling thread.
    const std::int32_t count =
        std::min(static_cast<std::int32_t>(driverStarted_.size()), table_.InputCount());
    for (std::int32_t i = 0; i < count; ++i) {
        if (table_.GetInputDevice(i) == device) {
            // The release store pairs with the acquire load in ServiceInputBuffers, which fails a
            // checked cycle while this flag is unset on a running table.
            driverStarted_[static_cast<std::size_t>(i)].store(true, std::memory_order_release);
        }
    }
}

bool CEngineInputDevices::OutputKeepsTime() const {
    const CWaveOutDev* out = table_.TimingOutput();
    // A timing output that is chosen but not open does not count, and the timing input may then
    // keep the time.
    return out != nullptr && out->IsOpen();
}

std::int32_t CEngineInputDevices::Position(std::int32_t device) const {
    return device >= 0 && device < table_.InputCount() ? table_.GetInputDevice(device)->position
                                                       : 0;
}

void CEngineInputDevices::SetPosition(std::int32_t device, std::int32_t position) {
    if (device >= 0 && device < table_.InputCount()) {
        table_.GetInputDevice(device)->position = position;
    }
}

std::int32_t CEngineInputDevices::NextToService(std::int32_t device) const {
    // Before arming and after closing there is no state, so the answer is 0.
    return device >= 0 && device < static_cast<std::int32_t>(inputs_.size())
               ? inputs_[static_cast<std::size_t>(device)].next
               : 0;
}

// ---- The take recorder as the sink

void CTakeCaptureSink::SetInput(std::int32_t input, std::int32_t firstChoice, std::int32_t bits,
                                std::int32_t frameBytes, CDitherState* dither) {
    if (input < 0) {
        return;
    }
    // Inputs may be set in any order: setting input 3 first grows the list to 4 and leaves default
    // entries before it.
    if (static_cast<std::size_t>(input) >= inputs_.size()) {
        inputs_.resize(static_cast<std::size_t>(input) + 1);
    }
    inputs_[static_cast<std::size_t>(input)] = Input{firstChoice, bits, frameBytes, dither};
}

std::int32_t CTakeCaptureSink::CaptureState() {
    // DeliverInputBuffer tests for 2, so the recorder's running state is translated to that
    // number; other states pass as they are.
    return recorder_.State() == CTakeRecorder::kRunning ? 2 : recorder_.State();
}

HRESULT CTakeCaptureSink::Capture(std::int32_t input, const void* data, std::int32_t start,
                                  std::int32_t end, std::int32_t* stop) {
    *stop = end;
    // EnterCycle and LeaveCycle bracket the recorder's use. The work sits in CaptureRunning so
    // that its early returns still reach LeaveCycle; a refused entry must not be followed by a
    // leave.
    if (!recorder_.EnterCycle()) {
        return S_OK;  // stopped since the delivery began
    }
    const HRESULT hr = CaptureRunning(input, data, start, end, stop);
    recorder_.LeaveCycle();
    return hr;
}

HRESULT CTakeCaptureSink::CaptureRunning(std::int32_t input, const void* data,
                                         std::int32_t start, std::int32_t end,
                                         std::int32_t* stop) {
    // A failed recording takes the whole piece without writing, as stop already holds its end, and
    // the input's position keeps moving.
    if (recorder_.RecordingFailed()) {
        return S_OK;
    }
    std::int32_t s = start;
    std::int32_t t = end;
    // Clipping may shorten the piece at both ends. If 100 to 600 comes back with t at 400, stop
    // becomes 400 and the delivery loop offers 400 to 600 next. A t before start gives stop equal
    // to start, which that loop treats as nothing taken.
    if (const HRESULT hr = recorder_.ClipToWindow(start, end, &s, &t); FAILED(hr)) {
        return hr;
    }
    *stop = std::max(t, start);
    // This comes after stop is set, so the pieces still follow the window while nothing is being
    // written.
    if (!recorder_.WriteSegment() || !recorder_.AnyArmedFlag() || recorder_.RecordingFailed()) {
        return S_OK;
    }
    if (input < 0 || static_cast<std::size_t>(input) >= inputs_.size()) {
        return S_OK;
    }
    const Input& in = inputs_[static_cast<std::size_t>(input)];
    // An input without a first choice or a frame size has nothing to write.
    if (in.firstChoice < 0 || in.frameBytes <= 0) {
        return S_OK;
    }
    // Skips the frames clipped off the front: start 100, s 150 and 6-byte frames move the pointer
    // by 300 bytes.
    const auto* bytes = static_cast<const unsigned char*>(data) +
                        static_cast<std::ptrdiff_t>(s - start) * in.frameBytes;
    // A take that cannot be written marks the recording failed and stops
    // the writing; the stream itself goes on.
    recorder_.WriteTakes(input, in.firstChoice, bytes, t - s, 0, in.bits,
                         in.dither != nullptr ? in.dither : dither_);
    return S_OK;
}

bool CTakeCaptureSink::NextTakeAtLoopStart(std::int32_t loopStart) {
    const std::int32_t index = recorder_.WindowIndex();
    // The index is checked first, since it may stand past the last punch point.
    return index < recorder_.PunchPointCount() && recorder_.PunchPoint(index) == loopStart;
}
