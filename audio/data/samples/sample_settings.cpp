#include "audio/data/samples/sample_settings.h"

#include <atomic>
#include <cmath>

namespace {

float amplitudeOf(double db) {
    return static_cast<float>(std::pow(10.0, -db * 0.05));
}

// Constant-initialised, so that kernels running during static initialisation
// already see the defaults. The amplitude is kept beside the level so that
// the fill needs no pow per buffer; the two are stored together by the setter.
std::atomic<double> g_zeroFillDb{kDefaultZeroFillDb};
std::atomic<float> g_zeroFillAmplitude{1e-15f};
std::atomic<std::int32_t> g_zeroFillMethod{kDefaultZeroFillMethod};
std::atomic<std::int32_t> g_ditherAlgorithm{kDefaultDitherAlgorithm};

}  // namespace

void SetZeroFillDb(double db) {
    g_zeroFillDb.store(db, std::memory_order_relaxed);
    g_zeroFillAmplitude.store(amplitudeOf(db), std::memory_order_relaxed);
}

double GetZeroFillDb() {
    return g_zeroFillDb.load(std::memory_order_relaxed);
}

float GetZeroFillAmplitude() {
    return g_zeroFillAmplitude.load(std::memory_order_relaxed);
}

void SetZeroFillMethod(std::int32_t method) {
    g_zeroFillMethod.store(method, std::memory_order_relaxed);
}

std::int32_t GetZeroFillMethod() {
    return g_zeroFillMethod.load(std::memory_order_relaxed);
}

void SetDitherAlgorithm(std::int32_t algorithm) {
    g_ditherAlgorithm.store(algorithm, std::memory_order_relaxed);
}

std::int32_t GetDitherAlgorithm() {
    return g_ditherAlgorithm.load(std::memory_order_relaxed);
}
