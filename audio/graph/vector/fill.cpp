#include "audio/graph/vector/fill.h"

namespace {

template <class T>
void fillAlternating(T* dst, T first, T second, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    const std::int32_t pairs = count / 2;
    for (std::int32_t j = 0; j < pairs; ++j) {
        dst[2 * j] = first;
        dst[2 * j + 1] = second;
    }
    if (count & 1) {
        dst[count - 1] = first;
    }
}

}  // namespace

void FillPair(float* dst, float a, float b, std::int32_t count) {
    fillAlternating(dst, a, b, count);
}

void FillWords(std::uint32_t* dst, std::uint32_t low, std::uint32_t high, std::int32_t count) {
    fillAlternating(dst, low, high, count);
}
