// Test and benchmark helper: the sine of a known frequency that best fits one
// channel of interleaved frames (least squares over a range of frames), and
// how far the frames stand from it. Header only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace vexil_test {

struct SineFit {
    double amplitude = 0.0;
    double snrDb = 0.0;  // the fitted sine's power over the residual's
};

// Fits a·sin(ωf) + b·cos(ωf), ω = 2π·hz/rate, to channel `channel` of
// `frames` over frames [from, to).
inline SineFit FitSine(const std::vector<float>& frames, int channels, int channel, double rate,
                       double hz, std::size_t from, std::size_t to) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t f = from; f < to; ++f) {
        const double s = std::sin(w * double(f));
        const double c = std::cos(w * double(f));
        const double y = frames[f * std::size_t(channels) + std::size_t(channel)];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t f = from; f < to; ++f) {
        const double fit = a * std::sin(w * double(f)) + b * std::cos(w * double(f));
        const double err = frames[f * std::size_t(channels) + std::size_t(channel)] - fit;
        signal += fit * fit;
        noise += err * err;
    }
    return {std::sqrt(a * a + b * b), 10.0 * std::log10(signal / std::max(noise, 1e-300))};
}

}  // namespace vexil_test
