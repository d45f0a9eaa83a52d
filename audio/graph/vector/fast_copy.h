// Block copies: a plain float copy, a byte copy that streams large blocks past
// the cache, and the word copy that picks between them by the processor.
#pragma once

#include <cstddef>
#include <cstdint>

// dst[i] = src[i] for `count` floats (nothing for 0 or less).
void CopyFloats(float* dst, const float* src, std::int32_t count);

// Copies `bytes` bytes (nothing for 0 or less) and returns dst. From 64 KB on
// the stores bypass the cache; from 201,728 bytes the source is first touched
// a chunk of 8 KB at a time. The blocks must not overlap.
void* FastCopy(void* dst, const void* src, std::int32_t bytes);

// Copies `count` 32-bit words: through FastCopy when the processor has SSE,
// else word by word.
void CopyWords(void* dst, const void* src, std::int32_t count);
