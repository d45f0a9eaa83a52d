// Counts the heap allocations made on the calling thread, for tests that show
// a real-time path allocates nothing. Exactly one source file of a test
// executable says VEXIL_COUNT_ALLOCATIONS() at namespace scope; it replaces the
// global operator new/delete of that executable with counting forms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vexil_test {

inline thread_local std::uint64_t tAllocations = 0;
inline thread_local std::uint64_t tFrees = 0;
// Every thread's allocations: worker threads a test cannot reach count here.
inline std::atomic<std::uint64_t> gProcessAllocations{0};

// Allocations made on the calling thread since it began.
inline std::uint64_t AllocationsOnThisThread() {
    return tAllocations;
}
// Allocations made by every thread of the process since it began.
inline std::uint64_t AllocationsInProcess() {
    return gProcessAllocations.load(std::memory_order_relaxed);
}

// Blocks freed on the calling thread since it began.
inline std::uint64_t FreesOnThisThread() {
    return tFrees;
}

inline void CountedFree(void* p) noexcept {
    if (p) {
        ++tFrees;
        std::free(p);
    }
}

inline void CountAllocation() {
    ++tAllocations;
    gProcessAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline void* CountedAllocate(std::size_t size) {
    CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace vexil_test

#define VEXIL_COUNT_ALLOCATIONS()                                                                  \
    void* operator new(std::size_t size) { return vexil_test::CountedAllocate(size); }             \
    void* operator new[](std::size_t size) { return vexil_test::CountedAllocate(size); }           \
    void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                         \
        vexil_test::CountAllocation();                                                             \
        return std::malloc(size == 0 ? 1 : size);                                                  \
    }                                                                                              \
    void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {                       \
        vexil_test::CountAllocation();                                                             \
        return std::malloc(size == 0 ? 1 : size);                                                  \
    }                                                                                              \
    void operator delete(void* p) noexcept { vexil_test::CountedFree(p); }                         \
    void operator delete[](void* p) noexcept { vexil_test::CountedFree(p); }                       \
    void operator delete(void* p, std::size_t) noexcept { vexil_test::CountedFree(p); }            \
    void operator delete[](void* p, std::size_t) noexcept { vexil_test::CountedFree(p); }
