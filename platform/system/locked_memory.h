// Whole pages of memory that can be kept resident: page size, page-aligned
// commit with a protection, and locking into physical memory (mlock). Any
// thread; the functions keep no state of their own.
#pragma once

#include <cstddef>
#include <cstdint>

// The allocation kinds and protections callers name (the values they store).
inline constexpr std::uint32_t MEM_COMMIT = 0x1000;
inline constexpr std::uint32_t MEM_RESERVE = 0x2000;
inline constexpr std::uint32_t PAGE_NOACCESS = 0x01;
inline constexpr std::uint32_t PAGE_READONLY = 0x02;
inline constexpr std::uint32_t PAGE_READWRITE = 0x04;

namespace platform {

// The system's page size in bytes.
std::size_t PageSize();

// Maps `bytes` (rounded up to whole pages) of fresh, zeroed memory with the
// given protection (PAGE_NOACCESS, PAGE_READONLY or PAGE_READWRITE), aligned
// to a page. Null for a size of 0, another protection, or no memory.
void* CommitPages(std::size_t bytes, std::uint32_t protection);
// Gives back a block of CommitPages; `bytes` is the size it was asked for.
void ReleasePages(void* data, std::size_t bytes);

// Keeps the pages of a block resident. False when the system refuses
// (RLIMIT_MEMLOCK, no privilege): the memory stays usable, only pageable.
bool LockPages(void* data, std::size_t bytes);
void UnlockPages(void* data, std::size_t bytes);

}  // namespace platform
