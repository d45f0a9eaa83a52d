#include "audio/media/peaks/peak_scan.h"

#include <cstring>

namespace {

// Samples become left-justified 32-bit values so that every width compares
// on one scale.
template <int Bytes>
inline std::int32_t PeakLoadSample(const unsigned char* p) {
    if constexpr (Bytes == 2) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v))
                                         << 16);
    } else if constexpr (Bytes == 3) {
        const std::uint32_t u =
            (std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24);
        return static_cast<std::int32_t>(u);
    } else {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

inline void PeakStore16(unsigned char* p, std::int32_t v) {
    const std::int16_t h = static_cast<std::int16_t>(v >> 16);
    std::memcpy(p, &h, 2);
}
inline std::int32_t PeakLoad16(const unsigned char* p) {
    std::int16_t h;
    std::memcpy(&h, p, 2);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(h))
                                     << 16);
}

// Record shapes: where the minimum and maximum of one channel sit and how
// wide they are, and how far a finished record advances the destination.
enum class PeakShape { Narrow, Wide, Stereo };

template <PeakShape Shape>
inline void PeakLoadRecord(const unsigned char* rec, std::int32_t& lo, std::int32_t& hi) {
    if constexpr (Shape == PeakShape::Wide) {
        std::memcpy(&lo, rec, 4);
        std::memcpy(&hi, rec + 4, 4);
    } else if constexpr (Shape == PeakShape::Narrow) {
        lo = PeakLoad16(rec);
        hi = PeakLoad16(rec + 2);
    } else {
        lo = PeakLoad16(rec);
        hi = PeakLoad16(rec + 4);
    }
}

template <PeakShape Shape>
inline void PeakStoreRecord(unsigned char* rec, std::int32_t lo, std::int32_t hi) {
    if constexpr (Shape == PeakShape::Wide) {
        std::memcpy(rec, &lo, 4);
        std::memcpy(rec + 4, &hi, 4);
    } else if constexpr (Shape == PeakShape::Narrow) {
        PeakStore16(rec, lo);
        PeakStore16(rec + 2, hi);
    } else {
        PeakStore16(rec, lo);
        PeakStore16(rec + 4, hi);
    }
}

template <PeakShape Shape>
constexpr std::ptrdiff_t PeakRecordBytes() {
    return Shape == PeakShape::Narrow ? 4 : 8;
}

// Extremes of `run` samples `stride` bytes apart: a plain loop the compiler
// can keep in registers (and vectorise for contiguous 16-bit samples).
template <int Bytes>
inline void PeakRunExtremes(const unsigned char* src, std::int64_t run, std::ptrdiff_t stride,
                            std::int32_t& lo, std::int32_t& hi) {
    std::int32_t l = lo;
    std::int32_t h = hi;
    for (std::int64_t i = 0; i < run; ++i, src += stride) {
        const std::int32_t v = PeakLoadSample<Bytes>(src);
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = l;
    hi = h;
}

// Frames until the phase, lowered by d each frame, reaches 0 or below (the
// frame that finishes a record); more than `count` when it will not.
inline std::int64_t PeakFramesToEmit(std::int64_t phase, std::int32_t decrement,
                                     std::int64_t count) {
    if (decrement <= 0)
        return count + 1;
    if (phase <= 0)
        return 1;
    return (phase + decrement - 1) / decrement;
}

// One channel's pass over `count` frames `stride` bytes apart, run by run
// between finished records. Returns the unfinished record's address.
template <int Bytes, PeakShape Shape>
unsigned char* PeakScanChannel(const unsigned char* src, std::int32_t count, std::ptrdiff_t stride,
                               unsigned char* rec, std::int32_t step, std::int32_t decrement,
                               std::int32_t& phase, std::int32_t& runMin, std::int32_t& runMax) {
    std::int32_t lo;
    std::int32_t hi;
    PeakLoadRecord<Shape>(rec, lo, hi);
    std::int64_t ph = phase;
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t toEmit = PeakFramesToEmit(ph, decrement, left);
        const std::int64_t run = toEmit < left ? toEmit : left;
        PeakRunExtremes<Bytes>(src, run, stride, lo, hi);
        src += run * stride;
        left -= run;
        ph -= run * decrement;
        if (run == toEmit) {
            PeakStoreRecord<Shape>(rec, lo, hi);
            rec += PeakRecordBytes<Shape>();
            lo = kPeakEmptyMin;
            hi = kPeakEmptyMax;
            ph += step;
        }
    }
    PeakStoreRecord<Shape>(rec, lo, hi);
    phase = static_cast<std::int32_t>(ph);
    runMin = lo;
    runMax = hi;
    return rec;
}

template <PeakShape Shape>
unsigned char* PeakScanByWidth(PeakScanBlock& b, const unsigned char* src, std::ptrdiff_t stride,
                               unsigned char* rec, std::int32_t& phase) {
    switch (b.bytesPerSample) {
        case 4:
            return PeakScanChannel<4, Shape>(src, b.count, stride, rec, b.step, b.decrement, phase,
                                             b.runningMin, b.runningMax);
        case 3:
            return PeakScanChannel<3, Shape>(src, b.count, stride, rec, b.step, b.decrement, phase,
                                             b.runningMin, b.runningMax);
        default:
            return PeakScanChannel<2, Shape>(src, b.count, stride, rec, b.step, b.decrement, phase,
                                             b.runningMin, b.runningMax);
    }
}

}  // namespace

void ScanPeaksMono(PeakScanBlock& b) {
    if (b.count <= 0 || b.source == nullptr || b.dest == nullptr)
        return;
    const auto* src = static_cast<const unsigned char*>(b.source);
    auto* rec = static_cast<unsigned char*>(b.dest);
    const std::ptrdiff_t stride = b.bytesPerSample == 3 ? 3 : (b.bytesPerSample == 4 ? 4 : 2);
    const bool wide = b.wideRecords != 0 || b.bytesPerSample == 3 || b.bytesPerSample == 4;
    b.dest = wide ? PeakScanByWidth<PeakShape::Wide>(b, src, stride, rec, b.phase0)
                  : PeakScanByWidth<PeakShape::Narrow>(b, src, stride, rec, b.phase0);
}

namespace {

// Both channels in one pass, for the usual case of equal phases: the same
// records as two passes, reading each frame once.
template <int Bytes>
unsigned char* PeakScanStereoJoint(PeakScanBlock& b, const unsigned char* src, unsigned char* rec) {
    std::int32_t lo0 = PeakLoad16(rec);
    std::int32_t lo1 = PeakLoad16(rec + 2);
    std::int32_t hi0 = PeakLoad16(rec + 4);
    std::int32_t hi1 = PeakLoad16(rec + 6);
    std::int64_t ph = b.phase0;
    std::int64_t left = b.count;
    while (left > 0) {
        const std::int64_t toEmit = PeakFramesToEmit(ph, b.decrement, left);
        const std::int64_t run = toEmit < left ? toEmit : left;
        if constexpr (Bytes == 2) {
            // 16-bit samples compare in their own width (the order is the
            // same), which the compiler turns into packed min/max.
            using PeakI16 = std::int16_t __attribute__((may_alias, aligned(1)));
            const auto* p = reinterpret_cast<const PeakI16*>(src);
            std::int16_t a0 = static_cast<std::int16_t>(lo0 >> 16);
            std::int16_t a1 = static_cast<std::int16_t>(lo1 >> 16);
            std::int16_t b0 = static_cast<std::int16_t>(hi0 >> 16);
            std::int16_t b1 = static_cast<std::int16_t>(hi1 >> 16);
            for (std::int64_t i = 0; i < run; ++i) {
                const std::int16_t v0 = p[2 * i];
                const std::int16_t v1 = p[2 * i + 1];
                a0 = v0 < a0 ? v0 : a0;
                b0 = v0 > b0 ? v0 : b0;
                a1 = v1 < a1 ? v1 : a1;
                b1 = v1 > b1 ? v1 : b1;
            }
            src += run * 2 * Bytes;
            // Back to left-justified values; a run always holds a sample.
            lo0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(a0) << 16);
            lo1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(a1) << 16);
            hi0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(b0) << 16);
            hi1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(b1) << 16);
        } else {
            std::int32_t l0 = lo0, l1 = lo1, h0 = hi0, h1 = hi1;
            for (std::int64_t i = 0; i < run; ++i, src += 2 * Bytes) {
                const std::int32_t v0 = PeakLoadSample<Bytes>(src);
                const std::int32_t v1 = PeakLoadSample<Bytes>(src + Bytes);
                l0 = v0 < l0 ? v0 : l0;
                h0 = v0 > h0 ? v0 : h0;
                l1 = v1 < l1 ? v1 : l1;
                h1 = v1 > h1 ? v1 : h1;
            }
            lo0 = l0, lo1 = l1, hi0 = h0, hi1 = h1;
        }
        left -= run;
        ph -= run * b.decrement;
        if (run == toEmit) {
            PeakStore16(rec, lo0);
            PeakStore16(rec + 2, lo1);
            PeakStore16(rec + 4, hi0);
            PeakStore16(rec + 6, hi1);
            rec += 8;
            lo0 = lo1 = kPeakEmptyMin;
            hi0 = hi1 = kPeakEmptyMax;
            ph += b.step;
        }
    }
    PeakStore16(rec, lo0);
    PeakStore16(rec + 2, lo1);
    PeakStore16(rec + 4, hi0);
    PeakStore16(rec + 6, hi1);
    b.phase0 = static_cast<std::int32_t>(ph);
    b.phase1 = b.phase0;
    b.runningMin = lo1;
    b.runningMax = hi1;
    return rec;
}

}  // namespace

void ScanPeaksStereo(PeakScanBlock& b) {
    if (b.count <= 0 || b.source == nullptr || b.dest == nullptr) {
        b.phase1 = b.phase0;
        return;
    }
    const std::ptrdiff_t width = b.bytesPerSample == 3 ? 3 : (b.bytesPerSample == 4 ? 4 : 2);
    const auto* src = static_cast<const unsigned char*>(b.source);
    auto* rec = static_cast<unsigned char*>(b.dest);
    if (b.phase0 == b.phase1) {
        switch (width) {
            case 2:
                b.dest = PeakScanStereoJoint<2>(b, src, rec);
                return;
            case 3:
                b.dest = PeakScanStereoJoint<3>(b, src, rec);
                return;
            default:
                b.dest = PeakScanStereoJoint<4>(b, src, rec);
                return;
        }
    }
    PeakScanByWidth<PeakShape::Stereo>(b, src, 2 * width, rec, b.phase0);
    unsigned char* end =
        PeakScanByWidth<PeakShape::Stereo>(b, src + width, 2 * width, rec + 2, b.phase1);
    b.dest = end - 2;
}
