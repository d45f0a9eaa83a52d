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
// frame that finishes a record); more than `count` when it will not. Asked
// once per record, so the quotient is found without a division: right after
// a record the phase lies in (S - d, S], where the answer is ceil(S / d) or
// one less; elsewhere a reciprocal gives it to within one.
class PeakEmitClock {
public:
    PeakEmitClock(std::int32_t step, std::int32_t decrement)
        : step_(step),
          decrement_(decrement),
          inverse_(decrement > 0 ? 1.0 / decrement : 0.0),
          nominal_(decrement > 0 && step > 0 ? (std::int64_t{step} + decrement - 1) / decrement
                                             : 1) {}

    std::int64_t FramesToEmit(std::int64_t phase, std::int64_t count) const {
        if (decrement_ <= 0)
            return count + 1;
        if (phase <= 0)
            return 1;
        // The smallest q with q * d >= phase.
        std::int64_t q = phase > step_ - decrement_ && phase <= step_
                             ? nominal_
                             : static_cast<std::int64_t>(static_cast<double>(phase) * inverse_);
        while (q * decrement_ < phase)
            ++q;
        while (q > 1 && (q - 1) * decrement_ >= phase)
            --q;
        return q;
    }

private:
    std::int64_t step_;
    std::int64_t decrement_;
    double inverse_;
    std::int64_t nominal_;
};

// One channel's pass over `count` frames `stride` bytes apart, run by run
// between finished records. Returns the unfinished record's address.
template <int Bytes, PeakShape Shape>
unsigned char* PeakScanChannel(const unsigned char* src, std::int32_t count, std::ptrdiff_t stride,
                               unsigned char* rec, std::int32_t step, std::int32_t decrement,
                               std::int32_t& phase, std::int32_t& runMin, std::int32_t& runMax) {
    std::int32_t lo;
    std::int32_t hi;
    PeakLoadRecord<Shape>(rec, lo, hi);
    const PeakEmitClock clock(step, decrement);
    std::int64_t ph = phase;
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t toEmit = clock.FramesToEmit(ph, left);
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

// Eight 16-bit lanes: four interleaved stereo frames.
using PeakLanes = std::int16_t __attribute__((vector_size(16)));

inline PeakLanes PeakLanesMin(PeakLanes a, PeakLanes b) {
    return a < b ? a : b;
}
inline PeakLanes PeakLanesMax(PeakLanes a, PeakLanes b) {
    return a > b ? a : b;
}

#if defined(__clang__)
#define PEAK_LANES_SWAP(v, ...) __builtin_shufflevector(v, v, __VA_ARGS__)
#else
#define PEAK_LANES_SWAP(v, ...) __builtin_shuffle(v, PeakLanes{__VA_ARGS__})
#endif

// Folds the lanes of each channel: lane 0 ends with the left channel's
// extreme, lane 1 with the right's.
template <bool Max>
inline PeakLanes PeakLanesFold(PeakLanes v) {
    const auto pick = [](PeakLanes a, PeakLanes b) {
        return Max ? PeakLanesMax(a, b) : PeakLanesMin(a, b);
    };
    v = pick(v, PEAK_LANES_SWAP(v, 4, 5, 6, 7, 0, 1, 2, 3));
    return pick(v, PEAK_LANES_SWAP(v, 2, 3, 0, 1, 6, 7, 4, 5));
}

#undef PEAK_LANES_SWAP

// Extremes of `run` interleaved 16-bit stereo frames. Groups of frames are
// compared lane by lane in their interleaved order (even lanes left, odd
// lanes right), so packed minima and maxima need no separation of the
// channels; the lanes are folded per channel once per run. 16-bit samples
// compare in their own width (the order is that of the left-justified
// values).
inline void PeakStereo16Run(const unsigned char* src, std::int64_t run, std::int16_t& lo0,
                            std::int16_t& lo1, std::int16_t& hi0, std::int16_t& hi1) {
    constexpr std::int64_t kGroup = 8;  // frames per step: two lane vectors
    std::int64_t i = 0;
    if (run >= kGroup) {
        // The lanes start from the first group; the running extremes join
        // them at the fold.
        PeakLanes loA;
        PeakLanes loB;
        std::memcpy(&loA, src, sizeof loA);
        std::memcpy(&loB, src + sizeof loA, sizeof loB);
        PeakLanes hiA = loA;
        PeakLanes hiB = loB;
        const std::int64_t whole = run / kGroup * kGroup;
        for (i = kGroup; i < whole; i += kGroup) {
            PeakLanes a;
            PeakLanes b;
            std::memcpy(&a, src + 4 * i, sizeof a);
            std::memcpy(&b, src + 4 * i + sizeof a, sizeof b);
            loA = PeakLanesMin(loA, a);
            hiA = PeakLanesMax(hiA, a);
            loB = PeakLanesMin(loB, b);
            hiB = PeakLanesMax(hiB, b);
        }
        const PeakLanes lo = PeakLanesFold<false>(PeakLanesMin(loA, loB));
        const PeakLanes hi = PeakLanesFold<true>(PeakLanesMax(hiA, hiB));
        lo0 = lo[0] < lo0 ? lo[0] : lo0;
        lo1 = lo[1] < lo1 ? lo[1] : lo1;
        hi0 = hi[0] > hi0 ? hi[0] : hi0;
        hi1 = hi[1] > hi1 ? hi[1] : hi1;
    }
    for (; i < run; ++i) {
        std::int16_t v[2];
        std::memcpy(v, src + 4 * i, sizeof v);
        lo0 = v[0] < lo0 ? v[0] : lo0;
        hi0 = v[0] > hi0 ? v[0] : hi0;
        lo1 = v[1] < lo1 ? v[1] : lo1;
        hi1 = v[1] > hi1 ? v[1] : hi1;
    }
}

// Packed 24- and 32-bit samples, compared as left-justified 32-bit values;
// a record keeps their upper halves.
template <int Bytes>
struct PeakWideValues {
    using Type = std::int32_t;
    static constexpr std::ptrdiff_t kFrameBytes = 2 * Bytes;
    static constexpr Type kEmptyMin = kPeakEmptyMin;
    static constexpr Type kEmptyMax = kPeakEmptyMax;

    static void Load(const unsigned char* rec, Type& lo0, Type& lo1, Type& hi0, Type& hi1) {
        lo0 = PeakLoad16(rec);
        lo1 = PeakLoad16(rec + 2);
        hi0 = PeakLoad16(rec + 4);
        hi1 = PeakLoad16(rec + 6);
    }
    static void Store(unsigned char* rec, Type lo0, Type lo1, Type hi0, Type hi1) {
        PeakStore16(rec, lo0);
        PeakStore16(rec + 2, lo1);
        PeakStore16(rec + 4, hi0);
        PeakStore16(rec + 6, hi1);
    }
    static void Run(const unsigned char* src, std::int64_t run, Type& lo0, Type& lo1, Type& hi0,
                    Type& hi1) {
        Type l0 = lo0, l1 = lo1, h0 = hi0, h1 = hi1;
        for (std::int64_t i = 0; i < run; ++i, src += 2 * Bytes) {
            const Type v0 = PeakLoadSample<Bytes>(src);
            const Type v1 = PeakLoadSample<Bytes>(src + Bytes);
            l0 = v0 < l0 ? v0 : l0;
            h0 = v0 > h0 ? v0 : h0;
            l1 = v1 < l1 ? v1 : l1;
            h1 = v1 > h1 ? v1 : h1;
        }
        lo0 = l0, lo1 = l1, hi0 = h0, hi1 = h1;
    }
    static std::int32_t Justified(Type v) { return v; }
};

// 16-bit samples keep their own width throughout: a record's values are the
// samples themselves.
struct PeakNarrowValues {
    using Type = std::int16_t;
    static constexpr std::ptrdiff_t kFrameBytes = 4;
    static constexpr Type kEmptyMin = 0x7FFF;
    static constexpr Type kEmptyMax = -0x8000;

    static void Load(const unsigned char* rec, Type& lo0, Type& lo1, Type& hi0, Type& hi1) {
        Type r[4];
        std::memcpy(r, rec, sizeof r);
        lo0 = r[0], lo1 = r[1], hi0 = r[2], hi1 = r[3];
    }
    static void Store(unsigned char* rec, Type lo0, Type lo1, Type hi0, Type hi1) {
        const Type r[4] = {lo0, lo1, hi0, hi1};
        std::memcpy(rec, r, sizeof r);
    }
    static void Run(const unsigned char* src, std::int64_t run, Type& lo0, Type& lo1, Type& hi0,
                    Type& hi1) {
        PeakStereo16Run(src, run, lo0, lo1, hi0, hi1);
    }
    static std::int32_t Justified(Type v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(v))
                                         << 16);
    }
};

// Both channels in one pass, for the usual case of equal phases: the same
// records as two passes, reading each frame once.
template <class Values>
unsigned char* PeakScanStereoJoint(PeakScanBlock& b, const unsigned char* src, unsigned char* rec) {
    using Type = typename Values::Type;
    Type lo0, lo1, hi0, hi1;
    Values::Load(rec, lo0, lo1, hi0, hi1);
    const PeakEmitClock clock(b.step, b.decrement);
    std::int64_t ph = b.phase0;
    std::int64_t left = b.count;
    while (left > 0) {
        const std::int64_t toEmit = clock.FramesToEmit(ph, left);
        const std::int64_t run = toEmit < left ? toEmit : left;
        Values::Run(src, run, lo0, lo1, hi0, hi1);
        src += run * Values::kFrameBytes;
        left -= run;
        ph -= run * b.decrement;
        if (run == toEmit) {
            Values::Store(rec, lo0, lo1, hi0, hi1);
            rec += 8;
            lo0 = lo1 = Values::kEmptyMin;
            hi0 = hi1 = Values::kEmptyMax;
            ph += b.step;
        }
    }
    Values::Store(rec, lo0, lo1, hi0, hi1);
    b.phase0 = static_cast<std::int32_t>(ph);
    b.phase1 = b.phase0;
    b.runningMin = Values::Justified(lo1);
    b.runningMax = Values::Justified(hi1);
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
                b.dest = PeakScanStereoJoint<PeakNarrowValues>(b, src, rec);
                return;
            case 3:
                b.dest = PeakScanStereoJoint<PeakWideValues<3>>(b, src, rec);
                return;
            default:
                b.dest = PeakScanStereoJoint<PeakWideValues<4>>(b, src, rec);
                return;
        }
    }
    PeakScanByWidth<PeakShape::Stereo>(b, src, 2 * width, rec, b.phase0);
    unsigned char* end =
        PeakScanByWidth<PeakShape::Stereo>(b, src + width, 2 * width, rec + 2, b.phase1);
    b.dest = end - 2;
}
