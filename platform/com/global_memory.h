// Movable global memory blocks: the handles that memory streams grow and that
// callers pass between objects to carry saved state. A block is reached only
// through its handle (lock it for a pointer, which stays valid until the block
// is resized or freed). Any thread; one block must not be used by two threads
// at once without the caller's own lock.
#pragma once

#include <cstddef>

#include "platform/com/types.h"

struct GlobalMemoryBlock;
using HGLOBAL = GlobalMemoryBlock*;

// Flags accepted for compatibility; every block is movable and zero-filled.
constexpr unsigned GMEM_FIXED = 0x0000;
constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr unsigned GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null when memory is exhausted.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
// Resizes in place of the handle (the handle stays the same); new bytes are
// zero. Null on failure, the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL h, std::size_t bytes, unsigned flags);
std::size_t GlobalSize(HGLOBAL h);
// The block's bytes, or null for a null handle or an empty block.
void* GlobalLock(HGLOBAL h);
// TRUE while other locks remain.
BOOL GlobalUnlock(HGLOBAL h);
// Null on success (a null handle is accepted).
HGLOBAL GlobalFree(HGLOBAL h);
