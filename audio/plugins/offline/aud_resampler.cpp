/*
 * Resamples a stream of interleaved audio block by block: each output frame is a weighted sum of
 * the input frames around it, with the weights read from a precomputed table. SetFormat builds
 * that table, and Process refuses to run until it has succeeded. Process converts a block to float
 * behind the kept history, slides the filter over it and leaves what still lacks later input to
 * the next call, so blocks must arrive in stream order with Flush last. Two running positions, in
 * input and output frames, tie the calls together; equal rates bypass the filter.
 */
#include "audio/plugins/offline/aud_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/graph/audio_error_report.h"
#include "platform/com/task_allocator.h"
#include "platform/media/wave_format.h"

namespace {

// Must match the cases in Convert: SetFormat turns other widths away here, so Process cannot reach
// Convert's default.
bool KnownWidth(std::uint16_t bits) {
    return bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Field by field through the file form: the record's tail padding holds whatever the caller's
// copy left there, so its bytes in memory say nothing.
bool SameWave(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    unsigned char left[platform::media::kWaveFormatExBytes];
    unsigned char right[platform::media::kWaveFormatExBytes];
    platform::media::StoreWaveFormat(a, left);
    platform::media::StoreWaveFormat(b, right);
    return std::memcmp(left, right, sizeof left) == 0;
}

}  // namespace

CAudResampler::~CAudResampler() {
    Reset();
}

void CAudResampler::Reset() {
    IMalloc* malloc = nullptr;
    // Ensure takes the buffers from this same task allocator, so they must go back to it. Free
    // ignores null, so a stream that never ran needs no test.
    if (SUCCEEDED(CoGetMalloc(MEMCTX_TASK, &malloc)) && malloc) {
        malloc->Free(m_in);
        malloc->Free(m_out);
        malloc->Release();
    }
    m_in = nullptr;
    m_out = nullptr;
    m_inCapacity = 0;
    m_outCapacity = 0;
    m_table = {};
    m_byPhase = {};
    m_inFormat = {};
    m_outFormat = {};
    m_outRate = 0;
    m_lastBlock = 0;
    m_inPosition = 0;
    m_outPosition = 0;
}

HRESULT CAudResampler::SetFormat(const WAVEFORMATEX& input, std::uint32_t outputRate) {
    // The arguments are checked before anything is touched, so a refused call leaves a running
    // stream as it was. After the Reset below, the old history and positions are gone.
    if (outputRate == 0 || !KnownWidth(input.wBitsPerSample) || input.nSamplesPerSec == 0 ||
        input.nChannels == 0)
        return ReportAudioError(E_INVALIDARG);
    if (!m_table.empty() && outputRate == m_outRate &&
        SameWave(input, m_inFormat))
        return S_FALSE;
    Reset();
    m_inFormat = input;
    m_outRate = outputRate;
    m_outFormat.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    m_outFormat.nChannels = input.nChannels;
    m_outFormat.nSamplesPerSec = outputRate;
    m_outFormat.wBitsPerSample = 32;
    m_outFormat.nBlockAlign = static_cast<std::uint16_t>(input.nChannels * 4);
    m_outFormat.nAvgBytesPerSec = m_outFormat.nBlockAlign * outputRate;
    m_outFormat.cbSize = 0;

    m_ratio = static_cast<double>(outputRate) / static_cast<double>(input.nSamplesPerSec);
    m_taps = 16;
    m_stretch = 1.0f;
    if (outputRate < input.nSamplesPerSec) {
        // The sinc widens so that it cuts below the output's Nyquist frequency.
        const double r = m_ratio * static_cast<double>(0.93f);
        // For 48000 to 44100, r is 0.91875 * 0.93 = 0.854 and the stretch 1.170, which gives 75
        // taps, made 76 below. Upsampling keeps 16 taps and a stretch of 1.
        m_stretch = static_cast<float>(std::max(1.0, 1.0 / r));
        m_taps = std::min(static_cast<std::int32_t>(m_stretch * 64.0f + 0.5f), 1024);
    }
    // An even count gives a whole m_half and lets the inner loops take taps in pairs. The cap of
    // 1024 is even, so this cannot exceed it.
    if (m_taps % 2)
        ++m_taps;
    // The one extra entry makes the table symmetric about m_centre: 16 taps give 16385 entries
    // with the centre at 8192.
    const std::int32_t length = m_taps * kPhases + 1;
    m_centre = m_taps * (kPhases / 2);
    m_half = m_taps / 2;
    try {
        m_table.assign(static_cast<std::size_t>(length), 0.0f);
        m_byPhase.assign(static_cast<std::size_t>(m_taps) * kPhases, 0.0f);
    } catch (const std::bad_alloc&) {
        Reset();
        return ReportAudioError(E_OUTOFMEMORY);
    }
    const double pi = 3.14159265358979323846;
    m_table[std::size_t(m_centre)] = 1.0f;
    double sum = 0.0;
    // Walks outward from the centre and fills both sides at once. theta runs from pi to 2 pi, so
    // the window falls from 1 near the centre to 0 at the ends. Starting at 1 keeps x from being 0
    // in the division; the centre value is set above.
    for (std::int32_t k = 1; k <= m_centre; ++k) {
        const float theta = static_cast<float>(pi * (static_cast<double>(k) / m_centre + 1.0));
        const float x = static_cast<float>((static_cast<double>(k) / kPhases) * (pi / m_stretch));
        const double w = static_cast<double>(0.42f) - 0.5 * std::cos(theta) +
                         static_cast<double>(0.08f) * std::cos(2.0 * theta);
        const auto v = static_cast<float>(w * std::sin(x) / x);
        m_table[std::size_t(m_centre - k)] = v;
        m_table[std::size_t(m_centre + k)] = v;
        sum += v;
    }
    // Each phase's taps then add up to about 1: unity gain at DC.
    const double s = (1.0 + 2.0 * sum) / kPhases;
    const auto scale = static_cast<float>(1.0 / s);
    for (float& v : m_table)
        v *= scale;
    // Tap k of phase p is m_table[p + 1024 * k], so each row takes every 1024th entry. The last
    // table entry belongs to no row.
    for (std::int32_t phase = 0; phase < kPhases; ++phase)
        for (std::int32_t k = 0; k < m_taps; ++k)
            m_byPhase[std::size_t(phase) * m_taps + k] =
                m_table[std::size_t(phase) + std::size_t(k) * kPhases];
    return S_OK;
}

bool CAudResampler::Ensure(float** buffer, std::int32_t* capacity, std::int32_t need) {
    if (need <= *capacity)
        return true;
    IMalloc* malloc = nullptr;
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc)) || !malloc)
        return false;
    // Rounded up to a multiple of 4, plus 4 spare: a need of 10 allocates 16 floats, while the
    // capacity is recorded as 10.
    const std::size_t floats = (static_cast<std::size_t>(need) + 3) / 4 * 4 + 4;
    const bool fresh = *buffer == nullptr;
    // Realloc allocates when given null and otherwise keeps the contents, which m_in needs for its
    // history. On failure the old block and its capacity still stand.
    void* grown = malloc->Realloc(*buffer, floats * sizeof(float));
    malloc->Release();
    if (!grown)
        return false;
    *buffer = static_cast<float*>(grown);
    // The first block is filtered against the history in front of it, so a new buffer must start
    // as silence.
    if (fresh)
        std::memset(*buffer, 0, floats * sizeof(float));
    *capacity = need;
    return true;
}

HRESULT CAudResampler::Convert(const void* input, std::int32_t frames, float* to) const {
    const std::size_t count = static_cast<std::size_t>(frames) * m_inFormat.nChannels;
    const auto* bytes = static_cast<const std::uint8_t*>(input);
    switch (m_inFormat.wBitsPerSample) {
    case 32:
        std::memcpy(to, input, count * sizeof(float));
        return S_OK;
    case 24:
        for (std::size_t i = 0; i < count; ++i) {
            // Shifting up by 8 and arithmetically back carries the sign: bytes FF FF FF become
            // 0xFFFFFF00 and then -1.
            const auto raw = static_cast<std::uint32_t>(bytes[3 * i] | (bytes[3 * i + 1] << 8) |
                                                        (bytes[3 * i + 2] << 16));
            to[i] = static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8) *
                    (1.0f / 8388608.0f);
        }
        return S_OK;
    case 16:
        for (std::size_t i = 0; i < count; ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, bytes + 2 * i, 2);
            to[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
        return S_OK;
    case 8:
        for (std::size_t i = 0; i < count; ++i)
            to[i] = static_cast<float>(static_cast<int>(bytes[i]) - 128) * (1.0f / 128.0f);
        return S_OK;
    // One sample per byte, centred on 8: 0 gives -1 and 15 gives 0.875.
    case 4:
        for (std::size_t i = 0; i < count; ++i)
            to[i] = static_cast<float>(static_cast<int>(bytes[i]) - 8) * (1.0f / 8.0f);
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT CAudResampler::Process(std::int32_t frames, const void* input, std::int32_t* produced,
                               const float** output) {
    if (m_table.empty())
        return ReportAudioError(E_ACCESSDENIED);
    if (!produced || !output || frames < 0 || (frames > 0 && !input))
        return ReportAudioError(E_INVALIDARG);
    *produced = 0;
    *output = nullptr;
    const std::int32_t ch = m_inFormat.nChannels;
    const bool interpolate = m_ratio != 1.0;
    if (interpolate && ch != 1 && ch != 2)
        return ReportAudioError(E_FAIL);
    const std::int32_t h = m_half;
    // A flush may emit the whole tail: up to 2h input frames' worth.
    const auto wanted = static_cast<std::int32_t>(
        std::ceil((frames > 0 ? frames : 2 * h) * m_ratio) + (frames > 0 ? 0 : 1));
    const std::int32_t outNeed = std::max((wanted + 1) * ch, h);
    // In frames, m_in holds 2h of history, the new block, then 2h of zeros. Both buffers grow
    // before any sample moves, which is why a failure here keeps the stream.
    if (!Ensure(&m_in, &m_inCapacity, (frames + 4 * h) * ch) ||
        !Ensure(&m_out, &m_outCapacity, outNeed))
        return ReportAudioError(E_OUTOFMEMORY);

    // The newest 2h frames become the history in front of the new block.
    if (m_lastBlock > 0)
        std::memmove(m_in, m_in + static_cast<std::size_t>(m_lastBlock) * ch,
                     static_cast<std::size_t>(2 * h) * ch * sizeof(float));
    float* fresh = m_in + static_cast<std::size_t>(2 * h) * ch;
    if (frames > 0) {
        const HRESULT hr = Convert(input, frames, fresh);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    // Only a flush filters into these zeros; a normal block stops before its newest tap reaches
    // them.
    std::fill(fresh + static_cast<std::size_t>(frames) * ch,
              fresh + static_cast<std::size_t>(frames + 2 * h) * ch, 0.0f);
    std::fill(m_out, m_out + m_outCapacity, 0.0f);

    // Equal rates pass straight through without delay, for any channel count, so Flush then
    // produces 0 frames.
    if (!interpolate) {
        std::memcpy(m_out, fresh, static_cast<std::size_t>(frames) * ch * sizeof(float));
        m_inPosition += frames;
        m_outPosition += frames;
        *produced = frames;
        *output = m_out;
        return S_OK;
    }

    const std::int32_t room = m_outCapacity / ch;
    std::int32_t j = 0;
    // Stops at the first frame whose newest tap lies beyond the available input. At ratio 2 with
    // 16 taps, a first block of 100 frames yields 184 and Flush the other 16.
    for (; j < room; ++j) {
        // Computed from the running total, so no rounding error builds up from block to block.
        // Adding h makes i the newest input frame under the filter, idx its place in m_in, and the
        // fraction picks the table row. For 44100 to 48000, output frame 1 has t = 8.91875, so i
        // is 8 and the phase 940.
        const double t = static_cast<double>(m_outPosition + j) / m_ratio + h;
        const auto i = static_cast<std::int64_t>(t);
        const auto phase = static_cast<std::int32_t>((t - static_cast<double>(i)) * kPhases);
        const std::int64_t idx = i - m_inPosition + m_taps;
        if ((idx >= frames + 2 * h && frames != 0) || idx >= frames + 3 * h)
            break;
        // Taps newest first, in two interleaved partial sums (taps is even).
        const float* coef = m_byPhase.data() + std::size_t(phase) * m_taps;
        if (ch == 1) {
            const float* x = m_in + idx;
            float s0 = 0.0f;
            float s1 = 0.0f;
            for (std::int32_t k = 0; k < m_taps; k += 2) {
                s0 += coef[k] * x[-k];
                s1 += coef[k + 1] * x[-k - 1];
            }
            m_out[j] += s0 + s1;
        } else {
            const float* x = m_in + 2 * idx;
            float l0 = 0.0f;
            float l1 = 0.0f;
            float r0 = 0.0f;
            float r1 = 0.0f;
            for (std::int32_t k = 0; k < m_taps; k += 2) {
                l0 += coef[k] * x[-2 * k];
                r0 += coef[k] * x[-2 * k + 1];
                l1 += coef[k + 1] * x[-2 * k - 2];
                r1 += coef[k + 1] * x[-2 * k - 1];
            }
            m_out[2 * j] += l0 + l1;
            m_out[2 * j + 1] += r0 + r1;
        }
    }
    m_outPosition += j;
    // Tells the next call how far to slide the buffer; after a flush it is 0 and the history stays
    // in place.
    m_lastBlock = frames;
    m_inPosition += frames;
    *produced = j;
    *output = m_out;
    return S_OK;
}

HRESULT CAudResampler::Flush(std::int32_t* produced, const float** output) {
    return Process(0, nullptr, produced, output);
}
