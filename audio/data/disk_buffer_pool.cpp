#include "audio/data/disk_buffer_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "audio/data/aud_config.h"
#include "audio/data/samples/locked_mem_buf.h"

namespace {

constexpr std::uint64_t kNoFile = 0;
constexpr std::int32_t kTables = 3;
constexpr std::int32_t kHeldTable = 2;
constexpr std::uint32_t kSlotExtraBytes = 32;

// A slot's description is guarded by a sequence number that is odd while the
// description changes (a sequence lock): a reader takes the description only
// when the number is even and the same before and after. The key is also
// cleared first and set last.
struct DiskSlot {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uint64_t> key{kNoFile};
    std::atomic<std::int64_t> offset{-1};
    std::atomic<std::int32_t> length{-1};
    std::atomic<bool> wholeFrames{true};
    std::unique_ptr<CLockedMemBuf> buffer;
    std::atomic<void*> data{nullptr};

    void BeginChange() {
        sequence.fetch_add(1, std::memory_order_relaxed);
        key.store(kNoFile, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void EndChange(std::uint64_t newKey) {
        key.store(newKey, std::memory_order_relaxed);
        sequence.fetch_add(1, std::memory_order_release);
    }
    void Empty() {
        BeginChange();
        offset.store(-1, std::memory_order_relaxed);
        length.store(-1, std::memory_order_relaxed);
        wholeFrames.store(true, std::memory_order_relaxed);
        EndChange(kNoFile);
    }
};

struct DiskSlotView {
    std::uint64_t key;
    std::int64_t offset;
    std::int32_t length;
    bool wholeFrames;
    void* data;
};

bool ReadSlot(const DiskSlot& slot, DiskSlotView& view) {
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) {
        return false;
    }
    view.key = slot.key.load(std::memory_order_relaxed);
    view.offset = slot.offset.load(std::memory_order_relaxed);
    view.length = slot.length.load(std::memory_order_relaxed);
    view.wholeFrames = slot.wholeFrames.load(std::memory_order_relaxed);
    view.data = slot.data.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return slot.sequence.load(std::memory_order_relaxed) == before;
}

// Slots live in fixed arrays of pointers so that growing a table never moves
// a slot under a lookup. Created once and never destroyed: file-system
// objects destroyed at exit may still free the pool.
struct DiskPool {
    std::array<std::array<std::atomic<DiskSlot*>, kMaxDiskCacheSlots>, kTables> tables{};
    std::atomic<std::int32_t> slotCount{0};
    std::atomic<std::uint32_t> slotDataSize{0xC000};
    std::atomic<std::int32_t> active{0};
    std::atomic<std::uint32_t> sectorSize{4096};
    std::atomic<std::uint32_t> pageUnit{4096};
    platform::RecursiveLock fileIoLock;
    std::atomic<std::uint64_t> nextFileKey{1};
};

DiskPool& Pool() {
    static DiskPool* pool = new DiskPool();
    return *pool;
}

DiskSlot* SlotAt(std::int32_t table, std::int32_t index) {
    return Pool().tables[table][index].load(std::memory_order_acquire);
}

void* SlotData(std::int32_t table, std::int32_t index) {
    DiskSlot* slot = SlotAt(table, index);
    return slot != nullptr ? slot->data.load(std::memory_order_relaxed) : nullptr;
}

std::int32_t WorkTable(bool held) {
    return held ? kHeldTable : 1 - Pool().active.load(std::memory_order_acquire);
}

// Gives memory to slots first..count-1 of every table.
bool GiveSlotMemory(std::int32_t first) {
    DiskPool& pool = Pool();
    const std::int32_t count = pool.slotCount.load();
    const std::size_t bytes =
        std::size_t{pool.slotDataSize.load()} + pool.pageUnit.load() + kSlotExtraBytes;
    for (std::int32_t t = 0; t < kTables; ++t) {
        for (std::int32_t i = first; i < count; ++i) {
            DiskSlot* slot = pool.tables[t][i].load();
            if (slot == nullptr) {
                slot = new DiskSlot();
                pool.tables[t][i].store(slot, std::memory_order_release);
            }
            auto buffer = std::make_unique<CLockedMemBuf>();
            if (!buffer->Alloc(bytes)) {
                return false;
            }
            slot->Empty();
            slot->data.store(buffer->Data(), std::memory_order_relaxed);
            slot->buffer = std::move(buffer);
        }
    }
    return true;
}

bool SlotContains(const DiskSlotView& v, std::uint64_t key, std::int64_t position) {
    return v.key == key && key != kNoFile && v.offset <= position && position < v.offset + v.length;
}

}  // namespace

platform::RecursiveLock& FileIoLock() {
    return Pool().fileIoLock;
}

std::uint64_t NewDiskCacheFileKey() {
    return Pool().nextFileKey.fetch_add(1);
}

bool ConfigureDiskBufferPool(std::int32_t streams) {
    DiskPool& pool = Pool();
    const std::int32_t count = (streams >= 3 ? streams : 2) + 1;
    if (count > kMaxDiskCacheSlots) {
        return false;
    }
    const std::uint32_t unit = pool.pageUnit.load();
    const std::uint64_t kilobytes =
        static_cast<std::uint64_t>(std::max<std::int32_t>(GetAudConfig().diskBufSize, 0));
    const std::uint64_t raw = kilobytes * 1024;
    const std::uint64_t size = (raw + unit - 1) / unit * unit;
    if (size > 0x7FFFFFFFull) {
        return false;
    }
    const auto newSize = static_cast<std::uint32_t>(size);
    const std::int32_t oldCount = pool.slotCount.load();
    if (oldCount < count && newSize == pool.slotDataSize.load()) {
        platform::RecursiveLockGuard lock(pool.fileIoLock);
        pool.slotCount.store(count, std::memory_order_release);
        return GiveSlotMemory(oldCount);
    }
    if (count != oldCount || newSize != pool.slotDataSize.load()) {
        platform::RecursiveLockGuard lock(pool.fileIoLock);
        FreeDiskBufferPool();
        pool.slotDataSize.store(newSize);
        pool.slotCount.store(count, std::memory_order_release);
        if (newSize != 0 && !GiveSlotMemory(0)) {
            return false;
        }
    }
    return true;
}

void FreeDiskBufferPool() {
    DiskPool& pool = Pool();
    platform::RecursiveLockGuard lock(pool.fileIoLock);
    pool.slotCount.store(0, std::memory_order_release);
    pool.slotDataSize.store(0);
    for (auto& table : pool.tables) {
        for (auto& entry : table) {
            if (DiskSlot* slot = entry.exchange(nullptr)) {
                delete slot;
            }
        }
    }
}

void ResetDiskBufferPool() {
    DiskPool& pool = Pool();
    pool.active.store(0, std::memory_order_release);
    const std::int32_t count = pool.slotCount.load(std::memory_order_acquire);
    for (std::int32_t t = 0; t < kTables; ++t) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (DiskSlot* slot = SlotAt(t, i)) {
                slot->Empty();
            }
        }
    }
}

void SwapDiskCacheGeneration() {
    DiskPool& pool = Pool();
    pool.active.store(1 - pool.active.load(std::memory_order_relaxed), std::memory_order_release);
}

std::uint32_t GetDiskSectorSize() {
    return Pool().sectorSize.load();
}
std::uint32_t GetDiskPageUnit() {
    return Pool().pageUnit.load();
}
void SetDiskAlignmentUnits(std::uint32_t sectorSize, std::uint32_t pageUnit) {
    Pool().sectorSize.store(sectorSize);
    Pool().pageUnit.store(pageUnit);
}
std::int32_t GetDiskSlotCount() {
    return Pool().slotCount.load(std::memory_order_acquire);
}
std::uint32_t GetDiskSlotDataSize() {
    return Pool().slotDataSize.load();
}
std::uint32_t GetDiskSlotCapacity() {
    const std::uint32_t size = Pool().slotDataSize.load();
    return size == 0 ? 0 : size + Pool().pageUnit.load() + kSlotExtraBytes;
}
std::int32_t GetActiveDiskGeneration() {
    return Pool().active.load(std::memory_order_acquire);
}

void* GetDiskBounceBuffer() {
    return SlotData(0, 0);
}
void* GetDiskScratchBuffer() {
    return SlotData(1, 0);
}

void* InvalidateDiskCacheSlot(std::int32_t index, bool held) {
    if (index < 1 || index >= GetDiskSlotCount()) {
        return GetDiskBounceBuffer();
    }
    DiskSlot* slot = SlotAt(WorkTable(held), index);
    if (slot == nullptr) {
        return GetDiskBounceBuffer();
    }
    slot->BeginChange();
    slot->EndChange(kNoFile);
    return slot->data.load(std::memory_order_relaxed);
}

bool StoreDiskCacheSlot(std::int32_t index, std::uint64_t fileKey, std::int64_t offset,
                        std::int32_t length, bool wholeFrames, bool held) {
    const std::uint32_t sector = GetDiskSectorSize();
    const std::uint32_t unit = GetDiskPageUnit();
    if (index < 0 || index >= GetDiskSlotCount() || offset < 0 || offset % sector != 0 ||
        length < 0 || length % unit != 0 ||
        static_cast<std::uint64_t>(length) > std::uint64_t{unit} + GetDiskSlotDataSize()) {
        return false;
    }
    DiskSlot* slot = SlotAt(WorkTable(held), index);
    if (slot == nullptr) {
        return false;
    }
    slot->BeginChange();
    slot->wholeFrames.store(wholeFrames, std::memory_order_relaxed);
    slot->length.store(length, std::memory_order_relaxed);
    slot->offset.store(offset, std::memory_order_relaxed);
    slot->EndChange(fileKey);
    return true;
}

namespace {

// The slot where each file was last found, by a hash of its key: every
// stream asks once per round, and a scan of every slot of every table per
// stream made the lookups grow with the square of the track count. A hint
// is only a guess, checked like any slot, and taken only in the active
// generation, the table a scan searches first.
constexpr std::uint32_t kSlotHints = 1024;
std::array<std::atomic<std::int32_t>, kSlotHints> g_slotHints{};

std::atomic<std::int32_t>& SlotHint(std::uint64_t fileKey) {
    return g_slotHints[(fileKey * 0x9E3779B97F4A7C15ull >> 40) % kSlotHints];
}

bool AnswerSlot(const DiskSlotView& v, std::int32_t blockAlign, void** data,
                std::int64_t* slotOffset, std::int32_t* slotLength) {
    if (data != nullptr) {
        *data = v.data;
    }
    if (slotOffset != nullptr) {
        *slotOffset = v.offset;
    }
    if (slotLength != nullptr) {
        *slotLength = v.length + (v.wholeFrames ? 0 : blockAlign);
    }
    return true;
}

}  // namespace

bool FindDiskCacheSlot(std::uint64_t fileKey, std::int32_t blockAlign, std::int64_t position,
                       void** data, std::int64_t* slotOffset, std::int32_t* slotLength) {
    const std::int32_t count = GetDiskSlotCount();
    const std::int32_t active = GetActiveDiskGeneration();
    std::atomic<std::int32_t>& hint = SlotHint(fileKey);
    const std::int32_t guess = hint.load(std::memory_order_relaxed);
    if (guess > 0 && (guess - 1) / kMaxDiskCacheSlots == active) {
        const std::int32_t i = (guess - 1) % kMaxDiskCacheSlots;
        const DiskSlot* slot = i < count ? SlotAt(active, i) : nullptr;
        DiskSlotView v{};
        if (slot != nullptr && ReadSlot(*slot, v) && SlotContains(v, fileKey, position)) {
            return AnswerSlot(v, blockAlign, data, slotOffset, slotLength);
        }
    }
    for (std::int32_t step = 0; step < kTables; ++step) {
        const std::int32_t t = (active + step) % kTables;
        for (std::int32_t i = 1; i < count; ++i) {
            const DiskSlot* slot = SlotAt(t, i);
            DiskSlotView v{};
            if (slot == nullptr || !ReadSlot(*slot, v) || !SlotContains(v, fileKey, position)) {
                continue;
            }
            hint.store(t * kMaxDiskCacheSlots + i + 1, std::memory_order_relaxed);
            return AnswerSlot(v, blockAlign, data, slotOffset, slotLength);
        }
    }
    return false;
}

bool HoldDiskCacheSlot(std::int32_t index, std::uint64_t fileKey, std::int64_t position) {
    const std::int32_t count = GetDiskSlotCount();
    for (std::int32_t t = kHeldTable; t >= 0; --t) {
        for (std::int32_t i = 1; i < count; ++i) {
            const DiskSlot* slot = SlotAt(t, i);
            DiskSlotView v{};
            if (slot == nullptr || !ReadSlot(*slot, v) || !SlotContains(v, fileKey, position)) {
                continue;
            }
            if (t == kHeldTable) {
                return true;
            }
            if (index < 1 || index >= count) {
                return false;
            }
            DiskSlot* held = SlotAt(kHeldTable, index);
            if (held == nullptr) {
                return false;
            }
            held->BeginChange();
            std::memcpy(held->data.load(std::memory_order_relaxed), v.data,
                        static_cast<std::size_t>(v.length));
            held->wholeFrames.store(v.wholeFrames, std::memory_order_relaxed);
            held->length.store(v.length, std::memory_order_relaxed);
            held->offset.store(v.offset, std::memory_order_relaxed);
            held->EndChange(v.key);
            return true;
        }
    }
    return false;
}
