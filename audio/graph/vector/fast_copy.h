// Block copies: a plain float copy, a byte copy that streams very large blocks
// past the cache, and the word copy that picks between them by the processor.
#pragma once

#include <cstddef>
#include <cstdint>

// dst[i] = src[i] for `count` floats (nothing for 0 or less).
void CopyFloats(float* dst, const float* src, std::int32_t count);

// Copies `bytes` bytes (nothing for 0 or less) and returns dst. Below 64 bytes
// through memcpy, then with vector loads and stores through the cache; from
// 16 MB on the stores bypass the cache and the source is first touched a
// chunk of 8 KB at a time. The blocks must not overlap.
void* FastCopy(void* dst, const void* src, std::int32_t bytes);

// Copies `count` 32-bit words: through FastCopy when the processor has SSE,
// else word by word.
void CopyWords(void* dst, const void* src, std::int32_t count);
