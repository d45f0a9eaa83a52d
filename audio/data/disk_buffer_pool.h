// The disk-read buffer pool: page-locked slot buffers in three tables, two
// generations that the disk streaming fills and swaps and one of held slots,
// looked up by file identity and byte position. One process-wide pool.
//
// Threads: the streaming thread invalidates, fills and stores slots and swaps
// generations; any thread (the audio thread included) looks slots up without a
// lock. A slot's description is published last, so a lookup never matches a
// half-written one. Configuring and freeing take the file-I/O lock and must
// not run while lookups do (streaming is stopped then); growing keeps every
// slot in place, so lookups may run during a grow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/sync.h"

// The process-wide lock of positioned file reads, also held while the pool
// resizes.
platform::RecursiveLock& FileIoLock();

// A new file identity for slot keys; never 0 and never issued twice.
std::uint64_t NewDiskCacheFileKey();

// The most slots a table can have.
inline constexpr std::int32_t kMaxDiskCacheSlots = 1024;

// Sets the pool up for `streams` streams (at least 2, plus the reserved slot
// 0) with slots of "DiskBufSize" kilobytes; false when memory is short or the
// count exceeds the table capacity.
bool ConfigureDiskBufferPool(std::int32_t streams);
void FreeDiskBufferPool();
void ResetDiskBufferPool();
void SwapDiskCacheGeneration();

// The alignment unit of unbuffered file offsets, and the unit of slot sizes;
// both start at 4096 and follow the system page size once a file system is
// constructed.
std::uint32_t GetDiskSectorSize();
std::uint32_t GetDiskPageUnit();
void SetDiskAlignmentUnits(std::uint32_t sectorSize, std::uint32_t pageUnit);

std::int32_t GetDiskSlotCount();
std::uint32_t GetDiskSlotDataSize();
// Bytes a slot's buffer holds: its data size, one page unit and a few bytes
// for a frame split at the end.
std::uint32_t GetDiskSlotCapacity();
std::int32_t GetActiveDiskGeneration();

void* GetDiskBounceBuffer();
void* GetDiskScratchBuffer();

// Marks a slot of the inactive generation (or, with `held`, of the held
// table) empty and returns its memory to be filled; an index outside
// 1..count-1 returns the bounce buffer and marks nothing.
void* InvalidateDiskCacheSlot(std::int32_t index, bool held);
// Describes freshly read data of that slot. False, with nothing changed, for
// an index outside 0..count-1, an offset not a multiple of the sector size, a
// length not a multiple of the page unit or longer than page unit + slot size.
bool StoreDiskCacheSlot(std::int32_t index, std::uint64_t fileKey, std::int64_t offset,
                        std::int32_t length, bool wholeFrames, bool held);
// The slot holding byte `position` of the file: searched in the active
// generation, then the next tables in turn; slot 0 never answers. A slot
// whose data does not end on a whole frame reports one frame (`blockAlign`)
// more than its length. Out pointers may be null.
bool FindDiskCacheSlot(std::uint64_t fileKey, std::int32_t blockAlign, std::int64_t position,
                       void** data, std::int64_t* slotOffset, std::int32_t* slotLength);
// Makes sure the held table's slot `index` holds the file's data around
// `position`, copying it from a generation when needed.
bool HoldDiskCacheSlot(std::int32_t index, std::uint64_t fileKey, std::int64_t position);
