// How much memory the system can still hand out: free physical memory plus
// free swap, the figure a long recording into memory is measured against.
// Any thread; nothing is cached.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of free RAM and free swap together; 0 when the system does not say.
std::uint64_t AvailablePageFileBytes();

}  // namespace platform
