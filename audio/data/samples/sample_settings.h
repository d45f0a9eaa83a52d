// The audio settings that the sample kernels read on every block: the zero-fill
// level and method and the dither algorithm. Process-wide atomics, so the
// settings loader may change them while audio threads read them.
#pragma once

#include <cstdint>

// Defaults, the values of a fresh configuration.
inline constexpr double kDefaultZeroFillDb = 300.0;
inline constexpr std::int32_t kDefaultZeroFillMethod = 2;
inline constexpr std::int32_t kDefaultDitherAlgorithm = 4;

// Zero-fill level in dB below full scale; the fill amplitude is 10^(-dB / 20).
void SetZeroFillDb(double db);
double GetZeroFillDb();
// The amplitude of the current level, as the fill writes it.
float GetZeroFillAmplitude();

// 2 alternating-sign constant per buffer, 3 alternating values, 4 noise, any
// other value zeros.
void SetZeroFillMethod(std::int32_t method);
std::int32_t GetZeroFillMethod();

// 0 none, 1 rectangular, 2 filtered, 3 and 4 noise-shaped.
void SetDitherAlgorithm(std::int32_t algorithm);
std::int32_t GetDitherAlgorithm();
