// Internal to the vector helpers: flush-to-zero for the calling thread, and
// the attributes that build a loop for the baseline processor and AVX2, or
// for those and AVX-512 (the loader picks the variant the processor runs).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXIL_VECTOR_SSE 1

// The thread's note that the mode is on. Reading the control register costs
// about as much as a 64-frame block of mixing (the read goes through memory
// and is microcoded on some processors), so each thread reads it until it has
// seen the bit set and trusts its note afterwards. Nothing in the program
// clears the bit for good; code that sets it for a scope and restores it
// afterwards (the EQ filter) must not call these helpers inside the scope,
// or the thread's note would outlive the bit.
inline thread_local bool t_vexilFlushToZeroSeen = false;

// Out of line, so that a loop's gains and pointers need not stay on the stack
// around the register's read in every call.
__attribute__((cold, noinline)) inline void vexilSetFlushToZero() {
    const unsigned csr = _mm_getcsr();
    if ((csr & 0x8000u) == 0) {
        _mm_setcsr(csr | 0x8000u);
    }
    t_vexilFlushToZeroSeen = true;
}

inline void vexilEnableFlushToZero() {
    if (!t_vexilFlushToZeroSeen) [[unlikely]] {
        vexilSetFlushToZero();
    }
}
#else
inline void vexilEnableFlushToZero() {}
#endif

// Sanitizer builds keep the baseline alone: the loader's variant choice runs
// before their runtime is up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXIL_VECTOR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXIL_VECTOR_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VEXIL_VECTOR_SANITIZED)
#define VEXIL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// Loops written in 64-byte values, which one AVX-512 register holds whole.
#define VEXIL_VECTOR_CLONES_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VEXIL_VECTOR_CLONES
#define VEXIL_VECTOR_CLONES_WIDE
#endif
