#include "audio/graph/dsp/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "audio/data/samples/sample_blocks.h"

namespace {

std::atomic<bool> g_scrub{false};

constexpr std::int32_t kHistorySlots = 128;

template <class T>
struct CubicHistory {
    // [slot][channel][h0 oldest .. h3 newest]
    T h[kHistorySlots][2][4] = {};
};

template <class T>
CubicHistory<T>& history() {
    static CubicHistory<T> table;
    return table;
}

template <class T>
T toSample(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Cubic overshoot beyond the type's range is limited, not wrapped.
        constexpr double lo = std::numeric_limits<T>::min();
        constexpr double hi = std::numeric_limits<T>::max();
        return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
    }
}

bool shapeOk(std::int32_t n, std::int32_t delta) {
    return n > 0 && static_cast<std::int64_t>(n) + delta > 0;
}

// Output frame i takes position i x n / m of the input. Growing blocks are
// written from the last frame back and shrinking ones from the first on, so
// that no input frame is overwritten before its last read.
template <class T>
void linear(T* buf, std::int32_t channels, std::int32_t n, std::int32_t m) {
    const double ratio = static_cast<double>(n) / m;
    const auto one = [&](std::int32_t i) {
        const double pos = i * ratio;
        const auto k = static_cast<std::int32_t>(pos);
        const double t = pos - k;
        for (std::int32_t c = 0; c < channels; ++c) {
            if (k + 1 < n) {
                const double a = buf[k * channels + c];
                const double b = buf[(k + 1) * channels + c];
                buf[i * channels + c] = toSample<T>(a + t * (b - a));
            } else {
                buf[i * channels + c] = buf[(n - 1) * channels + c];
            }
        }
    };
    if (n < m) {
        for (std::int32_t i = m - 1; i >= 0; --i) {
            one(i);
        }
    } else {
        for (std::int32_t i = 0; i < m; ++i) {
            one(i);
        }
    }
}

template <class T>
void cubic(std::int32_t index, T* buf, std::int32_t n, std::int32_t delta) {
    if (!shapeOk(n, delta)) {
        return;
    }
    const std::int32_t m = n + delta;
    if (index < 0 || index >= kHistorySlots) {
        index = 0;
    }
    auto& h = history<T>().h[index];
    thread_local std::vector<T> work;
    if (work.size() < static_cast<std::size_t>(m) * 2) {
        work.resize(static_cast<std::size_t>(m) * 2);
    }
    const double ratio = static_cast<double>(n) / m;
    std::int32_t lastK = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        const double pos = i * ratio;
        const auto k = static_cast<std::int32_t>(pos);
        const double t = pos - k;
        for (std::int32_t c = 0; c < 2; ++c) {
            T* s = h[c];
            if (k != lastK) {
                s[0] = s[1];
                s[1] = s[2];
                s[2] = s[3];
                s[3] = buf[2 * k + c];
            }
            const double h0 = s[0], h1 = s[1], h2 = s[2], h3 = s[3];
            const double v = ((h2 - h1) + ((h1 - h0) + h2 - h3) * (1.0 - t) * 0.5) * t + h1;
            work[2 * i + c] = toSample<T>(v);
        }
        lastK = k;
    }
    std::copy(work.begin(), work.begin() + 2 * static_cast<std::ptrdiff_t>(m), buf);
}

template <class T>
void resample(std::int32_t index, std::int32_t channels, T* buf, std::int32_t n,
              std::int32_t delta) {
    if (!shapeOk(n, delta) || channels <= 0) {
        return;
    }
    if (channels == 2 && delta > 0 && g_scrub.load(std::memory_order_relaxed)) {
        cubic(index, buf, n, delta);
        return;
    }
    linear(buf, channels, n, n + delta);
}

}  // namespace

void Resample16(std::int32_t index, std::int32_t channels, std::int16_t* buffer, std::int32_t n,
                std::int32_t delta) {
    resample(index, channels, buffer, n, delta);
}

void Resample32(std::int32_t index, std::int32_t channels, void* buffer, std::int32_t n,
                std::int32_t delta, bool alreadyWidened) {
    if (!shapeOk(n, delta) || channels <= 0) {
        return;
    }
    auto* words = static_cast<std::int32_t*>(buffer);
    if (!alreadyWidened) {
        const std::int32_t count = n * channels;
        Widen24To32InPlace(buffer, count);
        for (std::int32_t i = 0; i < count; ++i) {
            words[i] >>= 8;  // back to the 24-bit value, sign kept
        }
    }
    resample(index, channels, words, n, delta);
}

void ResampleFloat(std::int32_t index, std::int32_t channels, float* buffer, std::int32_t n,
                   std::int32_t delta) {
    resample(index, channels, buffer, n, delta);
}

void ResampleCubic16(std::int32_t index, std::int16_t* buffer, std::int32_t n, std::int32_t delta) {
    cubic(index, buffer, n, delta);
}

void ResampleCubic32(std::int32_t index, std::int32_t* buffer, std::int32_t n, std::int32_t delta) {
    cubic(index, buffer, n, delta);
}

void ResampleCubicFloat(std::int32_t index, float* buffer, std::int32_t n, std::int32_t delta) {
    cubic(index, buffer, n, delta);
}

void SetScrubResampling(bool on) {
    g_scrub.store(on, std::memory_order_relaxed);
}

bool GetScrubResampling() {
    return g_scrub.load(std::memory_order_relaxed);
}
