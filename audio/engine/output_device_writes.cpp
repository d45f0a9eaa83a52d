#include "audio/engine/output_device_writes.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/wave_device_table.h"
#include "audio/graph/dsp/resample.h"
#include "audio/plugins/alloc/aud_media_sample.h"

namespace {

// Frames the scratch buffer holds: the largest device block of two channels.
constexpr std::size_t kScratchFrames = 65536;
constexpr std::uint32_t kHeaderInQueue = 0x10;

}  // namespace

CEngineOutputDevices::CEngineOutputDevices(CWaveDeviceTable& table)
    : m_table(table), m_partial(CWaveDeviceTable::kMaxPairs, 0), m_scratch(kScratchFrames * 2) {}

std::int32_t CEngineOutputDevices::GetOutputDeviceCount() {
    return m_table.OutputCount();
}

bool CEngineOutputDevices::AlwaysOpenAllDevices() {
    std::int32_t flag = 0;
    if (CConfig* config = m_table.Config())
        config->GetAlwaysOpenAllDevices(&flag);
    return flag != 0;
}

HRESULT CEngineOutputDevices::EnableOutputDevice(std::int32_t position, std::uint32_t enabled) {
    const HRESULT hr = SetOutputDeviceActive(m_table, position, enabled != 0 ? 1 : 0);
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE)
        return S_OK;  // already in that state: nothing to do
    std::lock_guard<std::recursive_mutex> guard(m_table.Lock());
    const CWaveOutDev* record = m_table.GetOutputDevice(position);
    // An ASIO driver keeps playing the halves it holds until the next write: a switched-off
    // output is cleared at once.
    if (enabled == 0 && record->block != nullptr) {
        if (CCoreAsio* asio = CurrentAsioCore())
            asio->SilenceDevice(record->block);
    }
    // A record without its device block lost it to a failed allocation; the flag stays as set.
    return record->block != nullptr ? S_OK : E_OUTOFMEMORY;
}

std::int32_t CEngineOutputDevices::PartialFill(std::int32_t position) const {
    return position >= 0 && static_cast<std::size_t>(position) < m_partial.size() ? m_partial[position] : 0;
}

HRESULT CEngineOutputDevices::WriteOutputDevice(std::int32_t position, IMediaSample* sample, std::uint32_t channels) {
    return Write(position, sample, channels, false);
}

HRESULT CEngineOutputDevices::WriteSilentBlock(std::int32_t position) {
    return Write(position, nullptr, 2, true);
}

HRESULT CEngineOutputDevices::Write(std::int32_t position, IMediaSample* sample, std::uint32_t channels,
                                    bool silent) {
    // Under ASIO the writes come from the driver's thread, which must not wait for the thread
    // that opens or closes the devices (closing waits for the driver's switch): a write that
    // finds the table busy is dropped.
    std::unique_lock<std::recursive_mutex> guard(m_table.Lock(), std::defer_lock);
    if (CurrentAsioCore() != nullptr) {
        if (m_table.BusyCount() != 0 || !guard.try_lock())
            return S_OK;
    } else {
        guard.lock();
    }
    if (position < 0 || position >= m_table.OutputCount() || static_cast<std::size_t>(position) >= m_partial.size())
        return S_OK;
    CWaveOutDev* record = m_table.GetOutputDevice(position);
    DeviceBlock* block = record ? record->block : nullptr;
    if (!block || !record->IsOpen())
        return S_OK;
    if (!sample && !silent)
        return S_FALSE;
    // A prepared device takes blocks before the devices start, so that the
    // priming rounds fill its first buffers; a stopped one takes none.
    if (!block->prepared || block->headerCount <= 0)
        return S_OK;
    const WAVEFORMATEX format = block->Format().Format;
    const std::int32_t deviceChannels = std::max<std::int32_t>(1, format.nChannels);
    const std::int32_t blockAlign = std::max<std::int32_t>(1, format.nBlockAlign);
    const std::int32_t bytesPerSample = blockAlign / deviceChannels;
    const std::int32_t blockFrames = std::min<std::int32_t>(m_table.BufferFrames(), kScratchFrames);
    std::int32_t& partial = m_partial[position];
    const std::int32_t header = (block->ringIndex + block->outstanding.load(std::memory_order_acquire)) %
                                block->headerCount;
    char* destination = block->bufferPointers[header] + static_cast<std::ptrdiff_t>(partial) * blockAlign;
    channels = std::clamp<std::uint32_t>(channels, 1, 2);

    std::int32_t frames = blockFrames;
    CAudMediaSample* own = sample ? CAudMediaSample::FromSample(sample) : nullptr;
    if (!silent) {
        const LONG length = sample->GetActualDataLength();
        frames = length > 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(length) / (channels * 4)) : 0;
    }
    // Under vari-speed or an external clock every write fills a whole block: what arrived is
    // stretched to it, and the device's position counters follow the frames that arrived.
    const bool variSpeed = m_table.IsScrubbing();
    const double speed = m_table.ScrubSpeed();
    const bool stretched = variSpeed || m_table.ExternalSync();
    if (stretched)
        partial = 0;
    frames = std::min(frames, blockFrames - partial);
    if (!stretched) {
        if (record == m_table.TimingOutput())
            m_table.TickDrain();
    } else if (!silent) {
        block->basePosition += frames - blockFrames;
        block->processedTotal += frames - blockFrames;
    }
    const bool zero = silent || (own && own->GetZeroFill()) || frames == 0;
    if (zero) {
        const std::int32_t n = silent || stretched ? blockFrames - partial : frames;
        std::memset(destination, 0, static_cast<std::size_t>(n) * blockAlign);
        if (silent)
            frames = n;
    } else {
        BYTE* data = nullptr;
        if (const HRESULT hr = sample->GetPointer(&data); FAILED(hr))
            return hr;
        const float* in = reinterpret_cast<const float*>(data);
        float* scratch = m_scratch.data();
        // A wider device takes the pair in its first two channels of each frame.
        const std::int32_t pairChannels = std::min(deviceChannels, 2);
        const std::size_t count = static_cast<std::size_t>(frames) * pairChannels;
        if (channels == 1 && pairChannels == 2) {
            for (std::int32_t f = 0; f < frames; ++f)
                scratch[2 * f] = scratch[2 * f + 1] = in[f];
        } else if (channels == 2 && pairChannels == 1) {
            for (std::int32_t f = 0; f < frames; ++f)
                scratch[f] = (in[2 * f] + in[2 * f + 1]) * 0.5f;
        } else {
            std::copy_n(in, count, scratch);
        }
        if (variSpeed && speed < 0.0) {
            // Playing backwards: the block's frames in reverse order.
            for (std::int32_t a = 0, b = frames - 1; a < b; ++a, --b)
                std::swap_ranges(scratch + static_cast<std::ptrdiff_t>(a) * pairChannels,
                                 scratch + static_cast<std::ptrdiff_t>(a + 1) * pairChannels,
                                 scratch + static_cast<std::ptrdiff_t>(b) * pairChannels);
        }
        std::int32_t written = frames;
        if (stretched && frames < blockFrames) {
            ResampleFloat(position, pairChannels, scratch, frames, blockFrames - frames);
            written = blockFrames;
        }
        const std::size_t writtenCount = static_cast<std::size_t>(written) * pairChannels;
        const std::int32_t bits = std::min<std::int32_t>(format.wBitsPerSample, 24);
        ApplyDither(&record->dither, scratch, static_cast<std::int32_t>(writtenCount), 24 - bits, pairChannels,
                    static_cast<std::int32_t>(format.nSamplesPerSec));
        const double scale = static_cast<double>(1 << (bits - 1));
        const std::int32_t stride = blockAlign;
        switch (bytesPerSample) {
        case 2:
            FloatToInt16Block(destination, scratch, static_cast<std::int32_t>(writtenCount), scale, pairChannels, stride);
            break;
        case 3:
            FloatToInt24Block(destination, scratch, static_cast<std::int32_t>(writtenCount), scale, pairChannels, stride);
            break;
        case 4: {
            FloatTo24In32Block(destination, scratch, static_cast<std::int32_t>(writtenCount), scale, pairChannels, stride);
            // Drivers whose wide packing is 2 or 4 take the samples left-justified in their
            // containers; the others in the low bits.
            std::int32_t packing = 0;
            if (CurrentAsioCore() != nullptr)
                packing = CCoreAsio::BlockPacking(block);
            else if (CConfig* config = m_table.Config(); config && record->profile >= 0)
                config->GetDriverWidePacking(record->profile, &packing);
            const int shift = (packing == 2 || packing == 4) ? 32 - bits : 0;
            auto* words = reinterpret_cast<std::int32_t*>(destination);
            for (std::int32_t f = 0; f < written && shift > 0; ++f)
                for (std::int32_t c = 0; c < pairChannels; ++c) {
                    std::int32_t& w = words[static_cast<std::size_t>(f) * deviceChannels + c];
                    w = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << shift);
                }
            break;
        }
        default:
            std::memset(destination, 0, static_cast<std::size_t>(written) * blockAlign);
            break;
        }
    }
    // A short block waits for its second part before the buffer goes to the driver.
    if (!stretched && frames < blockFrames) {
        if (partial == 0) {
            partial = frames;
            return S_FALSE;
        }
        frames = blockFrames;
    }
    partial = 0;
    // The position follows what arrived: backwards while playing backwards.
    record->position += variSpeed && speed < 0.0 ? -frames : frames;
    block->frameCounts[header] = frames;
    WAVEHDR* wave = block->Header(header);
    if (wave && (wave->dwFlags & kHeaderInQueue) == 0) {
        // A stretched block fills the whole buffer.
        wave->dwBufferLength = static_cast<std::uint32_t>((stretched ? blockFrames : frames) * blockAlign);
        if (const MMRESULT r = GetCurrentWaveCore()->OutWrite(block, header); r != MMSYSERR_NOERROR)
            return DeviceStatus(r);
    }
    return S_OK;
}
