// Counts heap allocations through operator new, so that a benchmark can
// report allocations per iteration beside its time. Each benchmark is its own
// program: include this header from its one source file only, since it
// replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_heap {
inline std::atomic<long> g_allocations{0};
}  // namespace bench_heap

// GCC cannot see that these replacements pair malloc with free and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++bench_heap::g_allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
