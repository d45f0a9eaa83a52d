#include "audio/graph/vector/float_ops.h"

#include <cstdint>

#include "audio/graph/vector/float_loops.h"

// The loops are float_loops.h's, compiled here in each processor variant.
// Flush-to-zero goes on before anything is loaded, so that nothing has to be
// kept around the rare first read of the control register.

VEXIL_VECTOR_CLONES_WIDE void ScaleCopySse(float* dst, const float* src, float g, std::int32_t count) {
    vexilEnableFlushToZero();
    vexilGainLoop<false, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES_WIDE void AddIntoSse(float* dst, const float* src, std::int32_t count) {
    vexilEnableFlushToZero();
    vexilGainLoop<true, false>(dst, src, 1.0f, 1.0f, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleAddIntoSse(float* dst, const float* src, float g, std::int32_t count) {
    vexilEnableFlushToZero();
    vexilGainLoop<true, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleCopyStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    vexilEnableFlushToZero();
    vexilGainLoop<false, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleAddStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    vexilEnableFlushToZero();
    vexilGainLoop<true, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES_WIDE void MonoToStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    vexilEnableFlushToZero();
    vexilMonoToStereo<false>(dst, src, gL, gR, frames);
}

VEXIL_VECTOR_CLONES_WIDE void MonoToStereoAddSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    vexilEnableFlushToZero();
    vexilMonoToStereo<true>(dst, src, gL, gR, frames);
}
