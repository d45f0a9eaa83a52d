/*
 * Walks the device table's records and drives the wave core for those that qualify: opening takes
 * active, closed records that have a block, while the other device loops take records that are
 * open. The usual order is open, prepare, run, then stop or close, and the table's open counters
 * rise and fall with it. Opening and preparing return at the first core error and leave the
 * earlier devices as they are; stopping and closing go on through the remaining devices and return
 * the first error. ServiceInputBuffers runs alongside on the audio thread without the table's
 * lock.
 */
#include "audio/engine/hw_device_ops.h"

#include <algorithm>
#include <mutex>

#include "audio/engine/config.h"
#include "audio/engine/wave_device_table.h"

namespace {

constexpr std::uint32_t kOpenFlags = 0x50000;

// The ASIO driver model opens with no flags; the other models share kOpenFlags.
std::uint32_t OpenFlags(const CWaveDeviceTable& table) {
    return table.Config()->DriverModel() == ProfileModel::Asio ? 0 : kOpenFlags;
}

}  // namespace

HRESULT OpenOutputDevices(CWaveDeviceTable& table, std::int32_t* timingOutput) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    *timingOutput = -1;
    std::int32_t driverId = 0;
    table.Config()->GetPlaybackTimingDevice(&driverId);
    // A timing device of -1 turns output off as a whole: nothing is opened, the result is S_OK and
    // the suggestion stays -1.
    if (driverId == -1) {
        return S_OK;
    }
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
        CWaveOutDev* out = table.GetOutputDevice(i);
        // Records already open are passed over, so a repeated call neither opens nor counts them
        // twice.
        if (!out->IsActive() || out->block == nullptr || out->IsOpen()) {
            continue;
        }
        MMRESULT r = core->OutOpen(out->block, static_cast<std::uint32_t>(out->device),
                                   OpenFlags(table));
        if (r == MMSYSERR_NOERROR) {
            // The device is paused straight after opening so that it holds its buffers until it is
            // restarted.
            r = core->OutPause(out->block);
        }
        if (r != MMSYSERR_NOERROR) {
            return DeviceStatus(r);
        }
        ++table.openOutputCount;
        // The first device opened is the fallback and the configured one replaces it. With 0, 2
        // and 3 opening and driverId 2, the value goes -1, 0, 2 and stays 2; with driverId 5 it
        // stays 0.
        if (*timingOutput == -1 || i == driverId) {
            *timingOutput = i;
        }
    }
    return S_OK;
}

HRESULT OpenInputDevices(CWaveDeviceTable& table, std::int32_t* timingInput) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    *timingInput = -1;
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table.InputCount(); ++i) {
        CWaveInDev* in = table.GetInputDevice(i);
        if (!in->IsActive() || in->block == nullptr || in->IsOpen()) {
            continue;
        }
        MMRESULT r = core->InOpen(in->block, static_cast<std::uint32_t>(in->device),
                                  OpenFlags(table));
        if (r == MMSYSERR_NOERROR) {
            r = core->InPause(in->block);
        }
        if (r != MMSYSERR_NOERROR) {
            return DeviceStatus(r);
        }
        ++table.openInputCount;
        // Inputs have no preferred device here, so the first one opened is suggested.
        if (*timingInput == -1) {
            *timingInput = i;
        }
    }
    return S_OK;
}

HRESULT SetOutputDeviceActive(CWaveDeviceTable& table, std::int32_t output, std::int32_t flag) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    if (output < 0 || output >= table.OutputCount()) {
        return E_INVALIDARG;
    }
    CWaveOutDev* record = table.GetOutputDevice(output);
    // Reducing the flag to 0 or 1 makes the comparison reliable: a flag of 5 on a record holding 1
    // is no change and gives S_FALSE.
    const std::int32_t stored = flag != 0 ? 1 : 0;
    if (record->active == stored) {
        return S_FALSE;
    }
    record->SetActive(stored);
    return S_OK;
}

HRESULT PrepareInputDevices(CWaveDeviceTable& table) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table.InputCount(); ++i) {
        CWaveInDev* in = table.GetInputDevice(i);
        if (!in->IsOpen()) {
            continue;
        }
        for (std::int32_t h = 0; h < in->block->activeCount; ++h) {
            // A wave header must be prepared before it can be queued, so InAddBuffer runs only
            // after a successful prepare.
            MMRESULT r = core->InPrepareHeader(in->block, h);
            if (r == MMSYSERR_NOERROR) {
                r = core->InAddBuffer(in->block, h);
            }
            if (r != MMSYSERR_NOERROR) {
                return DeviceStatus(r);
            }
        }
    }
    return S_OK;
}

HRESULT PrepareOutputDevices(CWaveDeviceTable& table) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
        CWaveOutDev* out = table.GetOutputDevice(i);
        if (!out->IsOpen()) {
            continue;
        }
        DeviceBlock* b = out->block;
        // The block's counters are reset before its headers are prepared, so the new run starts
        // from the table's stored position with nothing outstanding.
        b->outstanding.store(0);
        b->prepared = true;
        b->lateCheck = true;
        b->basePosition = table.StoredPosition();
        b->trace = table.Config()->TraceIsr() != 0;
        const std::int32_t frameBytes = b->Format().Format.nBlockAlign;
        for (std::int32_t h = 0; h < b->headerCount; ++h) {
            // The length is in bytes: a frame of 4 bytes and 512 buffer frames give 2048. It has
            // to be set before the header is prepared.
            b->Headers()[h].dwBufferLength =
                static_cast<std::uint32_t>(frameBytes * table.BufferFrames());
            const MMRESULT r = core->OutPrepareHeader(b, h);
            if (r != MMSYSERR_NOERROR) {
                return DeviceStatus(r);
            }
        }
    }
    return S_OK;
}

HRESULT StopOutputDevices(CWaveDeviceTable& table) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    HRESULT status = S_OK;
    for (std::int32_t i = 0; i < table.OutputCount(); ++i) {
        CWaveOutDev* out = table.GetOutputDevice(i);
        if (!out->IsOpen()) {
            continue;
        }
        // Reset makes the driver give back its queued buffers; headers still in its queue could
        // not be unprepared, and the close would be refused.
        core->OutReset(out->block);
        for (std::int32_t h = 0; h < out->block->headerCount; ++h) {
            core->OutUnprepareHeader(out->block, h);
        }
        const MMRESULT r = core->OutClose(out->block);
        // The first failure is kept for the caller while the loop goes on, so one bad device does
        // not leave the later ones open.
        if (r != MMSYSERR_NOERROR && status == S_OK) {
            status = DeviceStatus(r);
        }
        --table.openOutputCount;
    }
    return status;
}

HRESULT CloseInputDevices(CWaveDeviceTable& table) {
    std::lock_guard<std::recursive_mutex> guard(table.Lock());
    CWaveCore* core = GetCurrentWaveCore();
    HRESULT status = S_OK;
    for (std::int32_t i = 0; i < table.InputCount(); ++i) {
        CWaveInDev* in = table.GetInputDevice(i);
        if (!in->IsOpen()) {
            continue;
        }
        core->InStop(in->block);
        // As with outputs, the reset returns pending buffers before they are unprepared and the
        // device is closed.
        core->InReset(in->block);
        for (std::int32_t h = 0; h < in->block->headerCount; ++h) {
            core->InUnprepareHeader(in->block, h);
        }
        const MMRESULT r = core->InClose(in->block);
        if (r != MMSYSERR_NOERROR && status == S_OK) {
            status = DeviceStatus(r);
        }
        --table.openInputCount;
    }
    return status;
}

HRESULT ServiceInputBuffers(CWaveDeviceTable& table, bool failOnError) {
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return S_OK;
    }
    for (std::int32_t i = 0; i < table.InputCount(); ++i) {
        CWaveInDev* in = table.GetInputDevice(i);
        if (!in->IsOpen()) {
            continue;
        }
        DeviceBlock* b = in->block;
        const std::int32_t count = b->headerCount;
        if (count <= 0) {
            continue;
        }
        // The headers from the ring index on are still the driver's; a done
        // header outside that window has been accounted and goes back.
        const std::int32_t queued = std::clamp(b->outstanding.load(std::memory_order_acquire), 0, count);
        // The clamp keeps the start inside the ring whatever the counter holds. With 4 headers,
        // ring index 3 and 2 outstanding, headers 3 and 0 are left alone, and k of 2 and 3 visits
        // headers 1 and 2.
        for (std::int32_t k = queued; k < count; ++k) {
            const std::int32_t h = (b->ringIndex + k) % count;
            WAVEHDR* header = b->Header(h);
            if ((header->dwFlags & WHDR_DONE) == 0) {
                continue;
            }
            // The done flag is cleared before queueing, so the next completion can be told from
            // this one.
            header->dwFlags &= ~WHDR_DONE;
            const MMRESULT r = core->InAddBuffer(b, h);
            if (r != MMSYSERR_NOERROR && failOnError) {
                return DeviceStatus(r);
            }
        }
    }
    return S_OK;
}
