// Internal to the vector helpers: flush-to-zero for the calling thread.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXIL_VECTOR_SSE 1

inline void vexilEnableFlushToZero() {
    _mm_setcsr(_mm_getcsr() | 0x8000u);
}
#else
inline void vexilEnableFlushToZero() {}
#endif
