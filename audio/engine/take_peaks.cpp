/*
 * Reduces interleaved integer samples to one peak per channel for each run of m_framesPerPeak
 * frames. AddFrames, on a single writer thread, stores finished peaks in an array of fixed size
 * and then publishes their number through m_count; ReadPeaks copies only below that number, so the
 * two need no lock.
 */
#include "audio/engine/take_peaks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The largest magnitude of one sample as the file holds it, 0 to 1.
float SampleMagnitude(const unsigned char* at, std::int32_t bytes) {
    if (bytes == 2) {
        std::int16_t v = 0;
        std::memcpy(&v, at, 2);
        // Widened before abs so that -32768 gives 32768, and so exactly 1.0, instead of
        // overflowing 16 bits.
        return static_cast<float>(std::abs(static_cast<std::int32_t>(v))) / 32768.0f;
    }
    if (bytes == 3) {
        // The three bytes, lowest first, go into the top of the word so that shifting back by 8
        // extends the sign: 00 00 80 becomes -8388608, magnitude 1.0.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 8 |
                                                         static_cast<std::uint32_t>(at[1]) << 16 |
                                                         static_cast<std::uint32_t>(at[2]) << 24) >>
                               8;
        return static_cast<float>(std::abs(v)) / 8388608.0f;
    }
    std::int32_t v = 0;
    std::memcpy(&v, at, 4);
    // Taken in double because the magnitude of the lowest 32-bit value does not fit in an int32.
    return static_cast<float>(std::abs(static_cast<double>(v)) / 2147483648.0);
}

}  // namespace

platform::com::ComPtr<CTakePeakSource> CTakePeakSource::Create(std::int32_t channels, std::int32_t rate) {
    // m_running has room for two channels, and the constructor divides by rate.
    if (channels < 1 || channels > 2 || rate <= 0)
        return nullptr;
    return platform::com::MakeComObject<CTakePeakSource>(channels, rate);
}

// The period, in 100 ns units, follows from the rounded frame count: 44100 gives 441 frames and
// 100000, while 22050 gives 220 frames and 99773. The minimum of 1 covers rates below 100.
CTakePeakSource::CTakePeakSource(std::int32_t channels, std::int32_t rate)
    : m_channels(channels),
      m_framesPerPeak(std::max(rate / kPeaksPerSecond, 1)),
      m_period(static_cast<std::int64_t>(std::max(rate / kPeaksPerSecond, 1)) * 10'000'000 / rate) {}

HRESULT CTakePeakSource::FinalConstruct() {
    try {
        // Sized once for the whole capacity, so the storage never moves while a reader copies from
        // it.
        m_peaks.assign(static_cast<std::size_t>(kCapacity) * static_cast<std::size_t>(m_channels), 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTakePeakSource::GetChannelCount(std::int32_t* channels) {
    if (!channels)
        return E_POINTER;
    *channels = m_channels;
    return S_OK;
}

HRESULT CTakePeakSource::GetFirstSample(std::int64_t* sample) {
    if (!sample)
        return E_POINTER;
    *sample = m_firstSample.load(std::memory_order_acquire);
    return S_OK;
}

HRESULT CTakePeakSource::ReadPeaks(std::int64_t from, std::int32_t count, float* dest, std::int32_t* delivered) {
    if (!dest || !delivered)
        return E_POINTER;
    *delivered = 0;
    const std::int64_t index = from - m_firstSample.load(std::memory_order_acquire);
    if (index < 0 || count < 0)
        return E_INVALIDARG;
    const std::int64_t ready = m_count.load(std::memory_order_acquire);
    // With 7 peaks ready, index 5 and count 10 deliver 2; index 9 delivers 0 and still returns
    // S_OK. The clamp needs the check above that count is not negative.
    const std::int64_t n = std::clamp<std::int64_t>(ready - index, 0, count);
    if (n > 0)
        std::memcpy(dest, m_peaks.data() + index * m_channels,
                    static_cast<std::size_t>(n * m_channels) * sizeof(float));
    *delivered = static_cast<std::int32_t>(n);
    return S_OK;
}

HRESULT CTakePeakSource::Stop(std::int64_t, std::int64_t) {
    m_stopped.store(true, std::memory_order_release);
    return S_OK;
}

void CTakePeakSource::AddFrames(const void* data, std::int32_t frames, std::int32_t bytes, std::int64_t position) {
    if (!data || frames <= 0 || (bytes != 2 && bytes != 3 && bytes != 4))
        return;
    // Rejected calls return before this, so an empty first block does not fix the take's start.
    if (!m_started.exchange(true))
        m_firstSample.store(position, std::memory_order_release);
    const auto* at = static_cast<const unsigned char*>(data);
    std::int32_t count = m_count.load(std::memory_order_relaxed);
    for (std::int32_t f = 0; f < frames && count < kCapacity; ++f) {
        for (std::int32_t c = 0; c < m_channels; ++c) {
            m_running[c] = std::max(m_running[c], SampleMagnitude(at, bytes));
            at += bytes;
        }
        // m_gathered and m_running carry over between calls: at 441 frames a peak and blocks of
        // 256, the second block completes the peak after 185 frames and starts the next with 71.
        if (++m_gathered == m_framesPerPeak) {
            for (std::int32_t c = 0; c < m_channels; ++c) {
                m_peaks[static_cast<std::size_t>(count) * m_channels + c] = std::min(m_running[c], 1.0f);
                m_running[c] = 0.0f;
            }
            m_gathered = 0;
            // The release store comes after the peak values are written; a reader that sees the
            // new count therefore sees them too.
            m_count.store(++count, std::memory_order_release);
        }
    }
}
