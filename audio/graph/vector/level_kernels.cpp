#include "audio/graph/vector/level_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "audio/graph/vector/simd_state.h"

namespace {

constexpr std::uint32_t kWantSum = 2;

// Per-channel partial results of one block, folded into the records last.
struct Partial {
    float peak[2] = {0.0f, 0.0f};
    double sum[2] = {0.0, 0.0};
};

void foldInto(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
              const Partial& p) {
    for (std::int32_t c = 0; c < channels; ++c) {
        records[c].peak = std::max(records[c].peak, p.peak[c]);
        if (flags & kWantSum) {
            records[c].sum = static_cast<float>(static_cast<double>(records[c].sum) + p.sum[c]);
        }
    }
}

// Samples [from, to) of the block singly; sample i belongs to channel i mod
// channels (one or two).
void singleSamples(Partial& p, std::int32_t channels, const std::int16_t* data, std::int32_t from,
                   std::int32_t to) {
    std::int32_t c = from % channels;
    for (std::int32_t i = from; i < to; ++i) {
        const std::int32_t x = data[i];
        p.peak[c] = std::max(p.peak[c], static_cast<float>(x < 0 ? -x : x));
        p.sum[c] += static_cast<double>(x) * x;
        c = (c + 1 == channels) ? 0 : c + 1;
    }
}

void singleSamples(Partial& p, std::int32_t channels, const float* data, std::int32_t from,
                   std::int32_t to) {
    std::int32_t c = from % channels;
    for (std::int32_t i = from; i < to; ++i) {
        const float sq = data[i] * data[i];
        p.peak[c] = std::max(p.peak[c], sq);
        p.sum[c] += static_cast<double>(data[i]) * data[i];
        c = (c + 1 == channels) ? 0 : c + 1;
    }
}

bool usable(std::int32_t& channels, std::int32_t frames) {
    channels = std::min(channels, 2);
    return channels > 0 && frames > 0;
}

template <class T>
std::int32_t samplesToAlignment(const T* data, std::int32_t total) {
    const auto misalign = reinterpret_cast<std::uintptr_t>(data) & 15u;
    if (misalign % sizeof(T) != 0) {
        return total;  // never reaches an aligned address
    }
    const auto lead = static_cast<std::int32_t>(((16 - misalign) & 15u) / sizeof(T));
    return std::min(lead, total);
}

}  // namespace

void LevelKernelPcm16(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                      const std::int16_t* data, std::int32_t frames) {
    if (!usable(channels, frames)) {
        return;
    }
    Partial p;
    singleSamples(p, channels, data, 0, frames * channels);
    foldInto(records, channels, flags, p);
}

void LevelKernelFloat(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                      const float* data, std::int32_t frames) {
    if (!usable(channels, frames)) {
        return;
    }
    Partial p;
    singleSamples(p, channels, data, 0, frames * channels);
    foldInto(records, channels, flags, p);
}

#if defined(VEXIL_VECTOR_SSE)

namespace {

// Lane i of a vector of 4 floats (or 8 words) holds channel (start + i) mod
// channels; with one or two channels, even lanes hold the start channel.
void foldLanes(Partial& p, std::int32_t channels, std::int32_t start, const float* peaks,
               std::int32_t peakLanes, const float* sums) {
    for (std::int32_t lane = 0; lane < peakLanes; ++lane) {
        const std::int32_t c = (start + lane) % channels;
        p.peak[c] = std::max(p.peak[c], peaks[lane]);
    }
    for (std::int32_t lane = 0; lane < 4; ++lane) {
        const std::int32_t c = (start + lane) % channels;
        p.sum[c] += sums[lane];
    }
}

}  // namespace

void LevelKernelPcm16Sse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const std::int16_t* data, std::int32_t frames) {
    if (!usable(channels, frames)) {
        return;
    }
    vexilEnableFlushToZero();
    const std::int32_t total = frames * channels;
    const std::int32_t lead = samplesToAlignment(data, total);
    Partial p;
    singleSamples(p, channels, data, 0, lead);
    std::int32_t i = lead;
    __m128i hi = _mm_set1_epi16(0);
    __m128i lo = _mm_set1_epi16(0);
    __m128 sums = _mm_setzero_ps();
    const bool wantSum = (flags & kWantSum) != 0;
    for (; i + 16 <= total; i += 16) {
        const auto* v = reinterpret_cast<const __m128i*>(data + i);
        const __m128i a = _mm_load_si128(v);
        const __m128i b = _mm_load_si128(v + 1);
        hi = _mm_max_epi16(hi, _mm_max_epi16(a, b));
        lo = _mm_min_epi16(lo, _mm_min_epi16(a, b));
        if (wantSum) {
            // Sign-extend four words at a time to 32 bits, then to floats.
            const __m128 a0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16));
            const __m128 a1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16));
            const __m128 b0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16));
            const __m128 b1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16));
            sums = _mm_add_ps(sums, _mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, a0), _mm_mul_ps(a1, a1)),
                                               _mm_add_ps(_mm_mul_ps(b0, b0), _mm_mul_ps(b1, b1))));
        }
    }
    if (i > lead) {
        alignas(16) std::int16_t his[8];
        alignas(16) std::int16_t los[8];
        alignas(16) float sumLanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
        _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
        _mm_store_ps(sumLanes, sums);
        float peaks[8];
        for (int lane = 0; lane < 8; ++lane) {
            peaks[lane] = static_cast<float>(
                std::max(static_cast<std::int32_t>(his[lane]), -static_cast<std::int32_t>(los[lane])));
        }
        foldLanes(p, channels, lead % channels, peaks, 8, sumLanes);
    }
    singleSamples(p, channels, data, i, total);
    foldInto(records, channels, flags, p);
}

void LevelKernelFloatSse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const float* data, std::int32_t frames) {
    if (!usable(channels, frames)) {
        return;
    }
    vexilEnableFlushToZero();
    const std::int32_t total = frames * channels;
    const std::int32_t lead = samplesToAlignment(data, total);
    Partial p;
    singleSamples(p, channels, data, 0, lead);
    std::int32_t i = lead;
    __m128 peaks = _mm_setzero_ps();
    __m128 sums = _mm_setzero_ps();
    for (; i + 8 <= total; i += 8) {
        const __m128 a = _mm_load_ps(data + i);
        const __m128 b = _mm_load_ps(data + i + 4);
        const __m128 a2 = _mm_mul_ps(a, a);
        const __m128 b2 = _mm_mul_ps(b, b);
        peaks = _mm_max_ps(peaks, _mm_max_ps(a2, b2));
        sums = _mm_add_ps(sums, _mm_add_ps(a2, b2));
    }
    if (i > lead) {
        alignas(16) float peakLanes[4];
        alignas(16) float sumLanes[4];
        _mm_store_ps(peakLanes, peaks);
        _mm_store_ps(sumLanes, sums);
        foldLanes(p, channels, lead % channels, peakLanes, 4, sumLanes);
    }
    singleSamples(p, channels, data, i, total);
    foldInto(records, channels, flags, p);
}

#else

void LevelKernelPcm16Sse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const std::int16_t* data, std::int32_t frames) {
    LevelKernelPcm16(records, channels, flags, data, frames);
}

void LevelKernelFloatSse(VUMeterLevel* records, std::int32_t channels, std::uint32_t flags,
                         const float* data, std::int32_t frames) {
    LevelKernelFloat(records, channels, flags, data, frames);
}

#endif
