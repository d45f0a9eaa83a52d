// An independent reckoning of the EQ's band sections and magnitudes for the tests: the
// section formulas worked in double precision, unnormalised, and the magnitude taken as the
// modulus of the complex transfer function. Header only.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>

namespace eq_reference {

struct RefSection {
    double b0, b1, b2, a0, a1, a2;
};

inline RefSection RefBand(int type, double freq, double gainDb, double q, double fs) {
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * freq / fs;
    const double c = std::cos(w0);
    const double sn = std::sin(w0);
    const double x = freq / fs;
    const double alpha = sn / q * (0.81 + 0.187 * (1.0 + 2.0 * x) / (1.0 - 2.0 * x));
    const double s = sn * std::sqrt(std::max(0.0, (A * A + 1.0) / q - (A - 1.0) * (A - 1.0)));
    switch (type) {
        case 0:
            return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        case 1:
            return {A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c),
                    A * ((A + 1) - (A - 1) * c - s), (A + 1) + (A - 1) * c + s,
                    -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - s};
        case 2:
            return {A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - s), (A + 1) - (A - 1) * c + s,
                    2 * ((A - 1) - (A + 1) * c),     (A + 1) - (A - 1) * c - s};
        case 3:
            return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        default:
            return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    }
}

// |H(e^jw)| in dB at frequency f.
inline double RefDb(const RefSection& s, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (s.b0 + s.b1 * z1 + s.b2 * z2) / (s.a0 + s.a1 * z1 + s.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

}  // namespace eq_reference
