// The global operator new and delete of a benchmark that counts heap
// allocations (bench/heap_count.h). Defined once per executable: the
// replacement is for the whole program.
#include <cstdlib>
#include <new>

#include "bench/heap_count.h"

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
