// The conversion at the edge of the JACK driver: JACK's float samples to Int32LSB24 words
// (24-bit values in 32-bit words, rounded and clipped) and back. Pure functions; any thread,
// the process callback included.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace platform::audio {

inline constexpr float kInt24FullScale = 8388608.0f;

inline void FloatToInt24(const float* in, std::int32_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        float v = std::nearbyint(in[i] * kInt24FullScale);
        v = v > kInt24FullScale - 1 ? kInt24FullScale - 1 : (v < -kInt24FullScale ? -kInt24FullScale : v);
        out[i] = static_cast<std::int32_t>(v);
    }
}

inline void Int24ToFloat(const std::int32_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(in[i]) / kInt24FullScale;
    }
}

}  // namespace platform::audio
