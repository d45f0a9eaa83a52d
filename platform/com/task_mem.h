// The component task allocator: memory that one side of an interface
// allocates and the other side frees (strings and arrays handed out). Any
// thread. The allocator is the C heap, so blocks may cross shared-library
// boundaries; a test hook makes chosen allocations fail.
#pragma once

#include <cstddef>

void* CoTaskMemAlloc(std::size_t cb);
// Grows or shrinks a block (null pv allocates); on failure the old block is
// left as it was and null comes back.
void* CoTaskMemRealloc(void* pv, std::size_t cb);
void CoTaskMemFree(void* pv);
// A block whose bytes are all zero, freed with CoTaskMemFree. Large blocks
// come zeroed from the system, so nothing is written to them here.
void* CoTaskMemAllocZeroed(std::size_t cb);

namespace platform::com {

// Test hook: the allocation attempts after the next `successes` ones fail,
// `failures` of them in a row (CoTaskMemAlloc and the growing of
// CoTaskMemRealloc count; frees do not). Process-wide for the copy of the
// allocator in the calling module. The guard restores normal allocation when
// it goes out of scope.
class TaskMemFailureGuard {
public:
    explicit TaskMemFailureGuard(unsigned successes, unsigned failures = 1);
    ~TaskMemFailureGuard();
    TaskMemFailureGuard(const TaskMemFailureGuard&) = delete;
    TaskMemFailureGuard& operator=(const TaskMemFailureGuard&) = delete;
};

}  // namespace platform::com
