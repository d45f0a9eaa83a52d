// Counts heap allocations through operator new, so that a benchmark can
// report allocations per iteration beside its time. The replacement of the
// global operator new and delete that counts them is
// bench/helpers/heap_count.cpp, linked into every benchmark executable whose
// source includes this header.
#pragma once

#include <atomic>

namespace bench_heap {
inline std::atomic<long> g_allocations{0};
}  // namespace bench_heap
