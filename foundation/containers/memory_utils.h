// Small arithmetic and memory helpers used beside the path functions:
// truncating multiply-divide, 32-bit pattern fill and overlapping copy.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// a * b / c with a 64-bit product, truncated toward zero (unlike the rounding
// multiply-divide of the system). The caller guarantees c != 0 and a quotient
// that fits in 32 bits.
std::int32_t MulDivInt(std::int32_t a, std::int32_t b, std::int32_t c);

// Repeats `pattern` over `bytes` bytes of `destination`, low byte first; a
// tail of 1 to 3 bytes takes the pattern's low bytes in order.
void FillPattern32(void* destination, std::uint32_t pattern, std::size_t bytes);

// Copies `bytes` bytes like memmove: source and destination may overlap.
void CopyOverlapping(void* destination, const void* source, std::size_t bytes);
