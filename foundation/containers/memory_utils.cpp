#include "foundation/containers/memory_utils.h"

#include <cstring>

std::int32_t MulDivInt(std::int32_t a, std::int32_t b, std::int32_t c) {
    // C++ integer division truncates toward zero, which is the rule here.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) * b / c);
}

void FillPattern32(void* destination, std::uint32_t pattern, std::size_t bytes) {
    auto* out = static_cast<unsigned char*>(destination);
    const unsigned char word[4] = {
        static_cast<unsigned char>(pattern), static_cast<unsigned char>(pattern >> 8),
        static_cast<unsigned char>(pattern >> 16), static_cast<unsigned char>(pattern >> 24)};
    std::size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        std::memcpy(out + i, word, 4);
    }
    for (std::size_t k = 0; i < bytes; ++i, ++k) {
        out[i] = word[k];
    }
}

void CopyOverlapping(void* destination, const void* source, std::size_t bytes) {
    // memmove already picks the safe direction for overlapping ranges.
    if (bytes != 0) {
        std::memmove(destination, source, bytes);
    }
}
