#include "model/streams/stream_imp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#include "foundation/persist/istream_peek.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_io.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/seq_aud_bridge.h"
#include "platform/com/task_mem.h"

#include <sys/mman.h>
#include <cstdint>

namespace {

// Records are relocated and cleared as raw bytes: an all-zero record is an
// empty event, and a record owns its payload through one pointer that moves
// with it.
void* Bytes(CEvent* p) {
    return static_cast<void*>(p);
}

void ZeroRecords(CEvent* first, std::int64_t n) {
    if (n > 0)
        std::memset(Bytes(first), 0, static_cast<std::size_t>(n) * sizeof(CEvent));
}

std::size_t BlockSize(std::int64_t records) {
    return static_cast<std::size_t>(records) * sizeof(CEvent);
}

std::atomic<std::uint64_t> g_carriedRecords{0};

bool IsCountedController(std::uint8_t kind) {
    return kind == CEvent::RPN || kind == CEvent::NRPN || kind == CEvent::CONTROL ||
           kind == CEvent::PATCH || kind == CEvent::WHEEL;
}

// The counted kinds as FlatRun::kindBits.
constexpr std::uint16_t kCountedControllerBits =
    (1u << (CEvent::RPN >> 4)) | (1u << (CEvent::NRPN >> 4)) | (1u << (CEvent::CONTROL >> 4)) |
    (1u << (CEvent::PATCH >> 4)) | (1u << (CEvent::WHEEL >> 4));

// A tick-form time holds 0xFFFF in its top 16 bits and a signed 48-bit
// count below them; with the count's sign bit flipped, raw values order as
// their counts.
constexpr std::uint64_t kTickCountSignBit = std::uint64_t{1} << 47;

bool IsTickFormRaw(std::uint64_t raw) {
    return (raw >> 48) == 0xFFFF;
}

// Tracks the order marks of records read one after another.
class OrderMarksCheck {
public:
    void Add(std::uint64_t raw, std::uint8_t maskedKind) {
        const std::uint64_t key = raw ^ kTickCountSignBit;
        m_tickOrder &= IsTickFormRaw(raw) & (maskedKind != CEvent::SHAPE) & (key >= m_previous);
        m_noSpread &= (maskedKind != CEvent::PATCH) & (maskedKind != CEvent::LYRIC);
        m_previous = key;
        m_dataOnly = false;  // only runs read at once vouch for their kinds
    }
    // A run of records read at once, with what the reader found in it.
    void AddRun(const CEvent::FlatRun& run) {
        if (run.records == 0)
            return;
        constexpr std::uint16_t kPatchBit = 1u << (CEvent::PATCH >> 4);
        const std::uint64_t first = run.firstTime ^ kTickCountSignBit;
        m_tickOrder &= run.tickOrder & IsTickFormRaw(run.firstTime) & (first >= m_previous);
        m_noSpread &= (run.kindBits & kPatchBit) == 0;
        m_previous = run.lastTime ^ kTickCountSignBit;
    }
    // A record read on its own: it may own a body, and breaks the order.
    void Spoil() {
        m_tickOrder = false;
        m_dataOnly = false;
    }
    std::uint8_t Marks(std::uint8_t dataOnlyMark = 0) const {
        const std::uint8_t dataOnly = m_dataOnly ? dataOnlyMark : 0;
        if (!m_tickOrder)
            return dataOnly;
        return dataOnly | (m_noSpread ? CStreamImp::kMarkTickOrder | CStreamImp::kMarkNoSpreadKinds
                                      : CStreamImp::kMarkTickOrder);
    }

private:
    std::uint64_t m_previous = 0;
    bool m_tickOrder = true;
    bool m_noSpread = true;
    bool m_dataOnly = true;
};

// The smallest multiple of the capacity step above n.
std::int64_t StepAbove(std::int64_t n) {
    return (n / CStreamImp::kCapacityStep + 1) * CStreamImp::kCapacityStep;
}

// First position in [first, last) for which before(i) is false, given that
// before holds for a prefix of the range. Both records the next round may
// probe are fetched ahead, so that a search of a large list overlaps its
// waits on memory. (A branch-free halving measured slower: it serialises the
// loads that speculation on the branch lets run ahead.)
template <class Before>
std::int32_t Bisect(const CEvent* events, std::int32_t first, std::int32_t last, Before before) {
    std::int32_t len = last - first;
    if (len <= 0)
        return first;
    std::int32_t base = first;
    while (len > 1) {
        const std::int32_t half = len / 2;
        __builtin_prefetch(events + base + half / 2);
        __builtin_prefetch(events + base + half + half / 2);
        if (before(base + half - 1))
            base += half;
        len -= half;
    }
    return base + (before(base) ? 1 : 0);
}

// Blocks of long lists given up (a project closed, a take dropped) are kept,
// up to a bound, for the next long lists to come (the project opened next):
// their pages are already mapped, while fresh memory costs a first-touch
// fault per page, which on virtual machines with shadow page tables is most
// of the cost of opening a large project. Lists may be freed on any thread.
class SpareEventBlocks {
public:
    // Smaller blocks come and go through the allocator's own free lists.
    static constexpr std::int64_t kMinRecords = (std::int64_t{64} << 10) / sizeof(CEvent);
    static constexpr std::size_t kLimitBytes = std::size_t{64} << 20;

    static SpareEventBlocks& Instance() {
        // Never destroyed: lists freed while the process ends still give
        // their blocks back.
        static auto* spares = new SpareEventBlocks;
        return *spares;
    }

    // A kept block of at least `records` records, and not so much more that
    // a long list's block would serve a short one; its slots hold stale bytes
    // (no owned payloads) unless *zeroed comes back true. Null when none fits.
    CEvent* Take(std::int64_t records, std::int32_t* capacity, bool* zeroed) {
        if (records < kMinRecords)
            return nullptr;
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_blocks.lower_bound(records);
        if (it == m_blocks.end() || it->first > records + records / 4 + CStreamImp::kCapacityStep)
            return nullptr;
        CEvent* block = it->second.block;
        *zeroed = it->second.zeroed;
        *capacity = static_cast<std::int32_t>(it->first);
        m_bytes -= BlockSize(it->first);
        m_blocks.erase(it);
        return block;
    }

    // Keeps a block whose records own nothing, or frees it when it is small
    // or the bound is reached. `zeroed`: every slot is zero already (the
    // block of a list that was emptied), so that taking it writes no zeros
    // over it again.
    void Give(CEvent* block, std::int64_t capacity, bool zeroed) {
        if (!block)
            return;
        if (capacity >= kMinRecords) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_bytes + BlockSize(capacity) <= kLimitBytes) {
                // Ahead of any kept block of the same size: the block given
                // up last, whose pages are likeliest still warm, goes first.
                m_blocks.emplace_hint(m_blocks.lower_bound(capacity), capacity, Kept{block, zeroed});
                m_bytes += BlockSize(capacity);
                return;
            }
        }
        CoTaskMemFree(block);
    }

private:
    SpareEventBlocks() = default;

    struct Kept {
        CEvent* block;
        bool zeroed;
    };
    std::mutex m_lock;
    std::multimap<std::int64_t, Kept> m_blocks;
    std::size_t m_bytes = 0;
};

}  // namespace

// --- life and owners ---

CStreamImp::CStreamImp() = default;

CStreamImp::~CStreamImp() {
    // The block outlives the list as a spare: emptying it must not shrink it.
    m_holdCapacity = 1;
    RemoveAll(false);
    // Emptied, the list left every slot of its block zero.
    SpareEventBlocks::Instance().Give(m_events, m_allocated, true);
}

std::uint64_t CStreamImp::CarriedRecordCount() {
    return g_carriedRecords.load(std::memory_order_relaxed);
}

namespace {

// Gives the kernel advice over the whole `unit`-sized pieces that lie inside
// a block. Advice only: the block stays the allocator's, and a refusal
// changes nothing.
void AdviseWithinBlock(void* block, std::size_t bytes, std::uintptr_t unit, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + unit - 1) & ~(unit - 1);
    const std::uintptr_t last = (start + bytes) & ~(unit - 1);
    if (block && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

// A long event list is filled page by page; huge pages over its block turn
// hundreds of first-touch faults into one per 2 MiB, which is most of the
// cost of opening a project with very long lists.
void AdviseLargeEventBlock(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes >= (std::size_t{4} << 20))
        AdviseWithinBlock(block, bytes, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// A block the caller is about to fill whole (a list being read) has its
// pages made present in one call rather than one fault at a time.
void PrefaultEventBlock(void* block, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (bytes >= (std::size_t{256} << 10))
        AdviseWithinBlock(block, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

bool CStreamImp::AllocateExact(std::int32_t capacity, std::int32_t raw) {
    raw = std::clamp(raw, 0, capacity);
    std::int32_t kept = 0;
    bool zero = false;
    if (CEvent* spare = SpareEventBlocks::Instance().Take(capacity, &kept, &zero)) {
        if (!zero)
            ZeroRecords(spare + raw, std::int64_t{kept} - raw);
        m_events = spare;
        m_capacity = capacity;
        m_allocated = kept;
        return true;
    }
    auto* block = static_cast<CEvent*>(CoTaskMemRealloc(nullptr, BlockSize(capacity)));
    if (!block)
        return false;
    AdviseLargeEventBlock(block, BlockSize(capacity));
    ZeroRecords(block + raw, std::int64_t{capacity} - raw);
    m_events = block;
    m_capacity = capacity;
    m_allocated = capacity;
    return true;
}

bool CStreamImp::ResizeBlock(std::int64_t records) {
    auto* block = static_cast<CEvent*>(CoTaskMemRealloc(m_events, BlockSize(records)));
    if (!block)
        return false;
    if (m_events) {
        g_carriedRecords.fetch_add(
            static_cast<std::uint64_t>(std::min<std::int64_t>(m_allocated, records)),
            std::memory_order_relaxed);
    }
    if (records > m_allocated)
        AdviseLargeEventBlock(block, BlockSize(records));
    m_events = block;
    m_allocated = static_cast<std::int32_t>(records);
    return true;
}

bool CStreamImp::ShrinkBlock(std::int64_t records) {
    if (m_allocated < SpareEventBlocks::kMinRecords)
        return ResizeBlock(records);
    // A long list's block is kept warm as a spare rather than handed back to
    // the system: the next long list (often this one's copy in the next
    // edit) then takes present pages instead of faulting in fresh ones.
    auto* block = static_cast<CEvent*>(CoTaskMemAlloc(BlockSize(records)));
    if (!block)
        return false;
    std::memcpy(Bytes(block), Bytes(m_events), BlockSize(records));
    g_carriedRecords.fetch_add(static_cast<std::uint64_t>(records), std::memory_order_relaxed);
    // The records moved: the kept block's slots hold only stale bytes.
    SpareEventBlocks::Instance().Give(m_events, m_allocated, false);
    m_events = block;
    m_allocated = static_cast<std::int32_t>(records);
    return true;
}

std::int64_t CStreamImp::GrownBlockSize(std::int64_t capacity) const {
    const std::int64_t half = std::int64_t{m_allocated} + m_allocated / 2;
    const std::int64_t grown = std::min(StepAbove(half - 1), kCountLimit);
    return std::max(capacity, grown);
}

bool CStreamImp::ReserveRecords(std::int64_t capacity, bool zeroed) {
    if (capacity <= m_capacity)
        return true;
    const std::int64_t newCap = StepAbove(capacity);
    if (newCap >= kCountLimit)
        return false;
    if (newCap <= m_allocated) {
        // The block has the room already, zeroed.
        m_capacity = static_cast<std::int32_t>(newCap);
        return true;
    }
    if (m_count == 0) {
        // Nothing to keep (the slots of an empty list are all zero): a fresh
        // block, zeroed by the system when asked, spares writing zeros over a
        // large reservation, which opening a big project does once per
        // stream; the load's reader asks for none and fills the slots itself.
        std::int32_t kept = 0;
        bool zero = false;
        CEvent* fresh = SpareEventBlocks::Instance().Take(newCap, &kept, &zero);
        if (fresh) {
            if (zeroed && !zero)
                ZeroRecords(fresh, kept);
        } else {
            fresh = static_cast<CEvent*>(zeroed ? CoTaskMemAllocZeroed(BlockSize(newCap))
                                                : CoTaskMemAlloc(BlockSize(newCap)));
            if (!fresh)
                return false;
            kept = static_cast<std::int32_t>(newCap);
            AdviseLargeEventBlock(fresh, BlockSize(newCap));
            // Zeroed or not, the room is about to be filled: its pages are
            // made present in one call (the system's zero pages when the
            // allocator mapped the block fresh).
            PrefaultEventBlock(fresh, BlockSize(newCap));
        }
        // The list is empty: its slots are all zero.
        SpareEventBlocks::Instance().Give(m_events, m_allocated, true);
        m_events = fresh;
        m_capacity = static_cast<std::int32_t>(newCap);
        m_allocated = kept;
        return true;
    }
    const std::int32_t old = m_allocated;
    if (!ResizeBlock(GrownBlockSize(newCap)))
        return false;
    if (zeroed)
        ZeroRecords(m_events + old, std::int64_t{m_allocated} - old);
    m_capacity = static_cast<std::int32_t>(newCap);
    return true;
}

bool CStreamImp::ReserveAppend(std::int64_t n) {
    return n >= 0 && std::int64_t{m_count} + n < kCountLimit && ReserveRecords(std::int64_t{m_count} + n, true);
}

CStreamImp* CStreamImp::Create(IStreamDataOwner* owner, std::int32_t capacityHint) {
    if (!owner)
        return nullptr;
    const std::int64_t capacity = StepAbove(capacityHint < 0 ? 0 : capacityHint);
    if (capacity > kCountLimit)
        return nullptr;
    auto* data = new (std::nothrow) CStreamImp;
    if (!data)
        return nullptr;
    if (!data->AllocateExact(static_cast<std::int32_t>(capacity)) || !data->m_owners.Add(owner)) {
        delete data;
        return nullptr;
    }
    return data;
}

CStreamImp* CStreamImp::CreateUnreserved(IStreamDataOwner* owner) {
    if (!owner)
        return nullptr;
    auto* data = new (std::nothrow) CStreamImp;
    if (!data)
        return nullptr;
    if (!data->m_owners.Add(owner)) {
        delete data;
        return nullptr;
    }
    return data;
}

int CStreamImp::CopyForOwner(IStreamDataOwner* newOwner, CStreamImp** out) {
    if (m_holdCapacity != 0 || !out)
        return 0;
    *out = nullptr;
    if (!newOwner)
        return 0;
    auto* copy = new (std::nothrow) CStreamImp;
    if (!copy)
        return 0;
    copy->m_name = m_name;
    copy->m_attribute1 = m_attribute1;
    copy->m_attribute2 = m_attribute2;
    copy->m_renderedLoopCount = m_renderedLoopCount;
    // The records are built straight into the new block's slots, which are
    // therefore left unzeroed (a slot still holding stale bytes is beyond the
    // count until its record is built).
    if (!copy->AllocateExact(m_capacity, m_count) || !copy->m_owners.Add(newOwner)) {
        delete copy;
        return 0;
    }
    const bool silent = newOwner->GetStreamKind() == 2;
    for (std::int32_t i = 0; i < m_count; ++i) {
        CEvent* slot = new (copy->m_events + i) CEvent(m_events[i]);
        slot->SetFlag(1);
        copy->m_count = i + 1;
        if (silent)
            continue;
        // As StoreEvent into an empty slot: counted and told.
        copy->CountIn(*slot, i);
        for (std::int32_t k = 0; k < copy->m_owners.GetCount(); ++k)
            copy->m_owners.GetAt(k)->NotifyEventStored(i);
    }
    copy->m_orderMarks = m_orderMarks;
    *out = copy;
    return 1;
}

int CStreamImp::AddOwner(IStreamDataOwner* owner) {
    if (!owner || !m_owners.Add(owner, true))
        return 0;
    if (ISeqAudBridge* bridge = owner->GetSeqAudBridge()) {
        CStream* stream = owner->GetOwnerStream();
        for (std::int32_t i = 0; i < m_count; ++i) {
            if (m_events[i].GetKind() == CEvent::WAVE)
                bridge->OnStreamEventAdded(stream, m_events[i]);
        }
    }
    return 1;
}

int CStreamImp::RemoveOwner(IStreamDataOwner* owner) {
    if (m_owners.GetCount() != 1) {
        if (!m_owners.Remove(owner) || m_audioCount < 1)
            return 1;
        if (ISeqAudBridge* bridge = owner->GetSeqAudBridge()) {
            CStream* stream = owner->GetOwnerStream();
            for (std::int32_t i = 0; i < m_count; ++i) {
                if (m_events[i].GetKind() == CEvent::WAVE)
                    bridge->OnStreamEventRemoved(stream, m_events[i]);
            }
        }
        return 1;
    }
    // A stream that does not own the data must not empty it for the one that
    // does.
    if (!m_owners.Contains(owner))
        return 1;
    m_holdCapacity = 1;
    RemoveAll(false);
    m_owners.Remove(owner);
    delete this;
    return 0;
}

void CStreamImp::ExchangeOwners(CStreamImp* a, IStreamDataOwner* s1, CStreamImp* b,
                                IStreamDataOwner* s2) {
    if (a == b)
        return;
    if (a) {
        a->m_owners.Remove(s1);
        if (s2)
            a->m_owners.Add(s2);
    }
    if (b) {
        b->m_owners.Remove(s2);
        if (s1)
            b->m_owners.Add(s1);
    }
}

// --- the array ---

int CStreamImp::SetCount(std::int64_t n) {
    if (n < 0 || n >= kCountLimit)
        return 0;
    const std::int64_t newCap = StepAbove(n);
    const bool grow = newCap > m_capacity;
    const bool resize = newCap != m_capacity && (grow || m_holdCapacity != 1);
    // New slots hold zeroed records, whose time is not in tick form.
    if (n > m_count)
        m_orderMarks = 0;
    if (grow) {
        // The block grows geometrically, so that appending one record at a
        // time copies the list a bounded number of times in all.
        if (newCap > m_allocated) {
            const std::int32_t old = m_allocated;
            if (!ResizeBlock(GrownBlockSize(newCap)))
                return 0;
            // The new part's pages made present in one call, not one fault
            // at a time as the zeroing reaches them.
            PrefaultEventBlock(m_events + old, BlockSize(std::int64_t{m_allocated} - old));
            ZeroRecords(m_events + old, std::int64_t{m_allocated} - old);
        }
        m_capacity = static_cast<std::int32_t>(newCap);
    }
    // Records given up keep no stale bytes: the slots at and beyond the count
    // are always zero, so a later assignment into one frees nothing.
    if (n < m_count)
        ZeroRecords(m_events + n, m_count - n);
    if (resize && !grow) {
        m_capacity = static_cast<std::int32_t>(newCap);
        // The block follows once half of it is unused, or the list is empty,
        // so that a list going up and down around one size does not move
        // each time. A failed shrink keeps the larger block; the list is
        // intact either way.
        if (newCap < m_allocated && (n == 0 || newCap <= m_allocated / 2))
            ShrinkBlock(newCap);
    }
    m_count = static_cast<std::int32_t>(n);
    return 1;
}

std::uint32_t CStreamImp::SetHoldCapacity(std::uint32_t flag) {
    m_holdCapacity = flag;
    if (flag == 0)
        return static_cast<std::uint32_t>(SetCount(m_count));
    return flag;
}

// --- counting and telling the owners ---

void CStreamImp::CountIn(const CEvent& event, std::int32_t index) {
    const std::uint8_t kind = event.GetKind();
    if (kind == CEvent::WAVE) {
        ++m_audioCount;
        for (std::int32_t k = 0; k < m_owners.GetCount(); ++k) {
            IStreamDataOwner* owner = m_owners.GetAt(k);
            if (ISeqAudBridge* bridge = owner->GetSeqAudBridge())
                bridge->OnStreamEventAdded(owner->GetOwnerStream(), m_events[index]);
        }
    } else if (IsCountedController(kind)) {
        ++m_controllerCount;
    }
}

// Events appended uncounted (recording) and the events of a silent copy were
// never counted, so the counters stop at zero instead of wrapping.
void CStreamImp::CountOut(const CEvent& event, bool tellBridge) {
    const std::uint8_t kind = event.GetKind();
    if (kind == CEvent::WAVE) {
        if (m_audioCount > 0)
            --m_audioCount;
        if (!tellBridge)
            return;
        for (std::int32_t k = 0; k < m_owners.GetCount(); ++k) {
            IStreamDataOwner* owner = m_owners.GetAt(k);
            if (ISeqAudBridge* bridge = owner->GetSeqAudBridge())
                bridge->OnStreamEventRemoved(owner->GetOwnerStream(), event);
        }
    } else if (IsCountedController(kind)) {
        if (m_controllerCount > 0)
            --m_controllerCount;
    }
}

void CStreamImp::TellInsertedOrRemoved(bool inserted, std::int32_t index, std::int32_t n) {
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k) {
        IStreamDataOwner* owner = m_owners.GetAt(k);
        owner->InvalidateTrackEventTotal();
        if (inserted)
            owner->NotifyEventsInserted(index, n);
        else
            owner->NotifyEventsRemoved(index, n);
    }
}

void CStreamImp::TellSwapped(std::int32_t i, std::int32_t j) {
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k)
        m_owners.GetAt(k)->NotifyEventsSwapped(i, j);
}

void CStreamImp::TellChanged() {
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k)
        m_owners.GetAt(k)->MarkEventsChanged();
}

void CStreamImp::NotifyReset(std::int32_t flag) {
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k)
        m_owners.GetAt(k)->NotifyEventsReset(flag);
}

void CStreamImp::RebuildAudioOfOwners() {
    std::vector<ISeqAudBridge*> done;
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k) {
        ISeqAudBridge* bridge = m_owners.GetAt(k)->GetSeqAudBridge();
        if (!bridge || std::find(done.begin(), done.end(), bridge) != done.end())
            continue;
        done.push_back(bridge);
        bridge->RebuildAllAudioTracks();
    }
}

// --- edits ---

int CStreamImp::InsertEvents(std::int32_t index, const CEvent& event, std::int32_t n, bool quiet) {
    if (n < 0)
        return 0;
    // The event may be one of this list's own records, which growing moves.
    const CEvent* src = &event;
    CEvent local;
    if (src >= m_events && src < m_events + m_allocated) {
        local = event;
        src = &local;
    }
    const std::int32_t oldCount = m_count;
    if (!SetCount(std::int64_t{oldCount} + n))
        return 0;
    if (n == 0)
        return 1;
    if (index != oldCount) {
        std::memmove(Bytes(m_events + index + n), Bytes(m_events + index),
                     BlockSize(oldCount - index));
    }
    ZeroRecords(m_events + index, n);
    m_orderMarks = 0;
    for (std::int32_t k = index; k < index + n; ++k) {
        m_events[k] = *src;
        m_events[k].SetFlag(1);
        CountIn(m_events[k], k);
    }
    if (!quiet)
        TellInsertedOrRemoved(true, index, n);
    else
        TellChanged();
    return 1;
}

int CStreamImp::AppendTaken(CEvent* records, std::int32_t n, bool quiet) {
    if (n < 0)
        return 0;
    const std::int32_t oldCount = m_count;
    if (!SetCount(std::int64_t{oldCount} + n))
        return 0;
    if (n == 0)
        return 1;
    // A record's bytes are the whole record: the payload pointer changes
    // hands, and the source slots are left as empty records.
    std::memcpy(Bytes(m_events + oldCount), Bytes(records), BlockSize(n));
    ZeroRecords(records, n);
    AdoptRecords(oldCount, n, quiet);
    return 1;
}

CEvent* CStreamImp::RoomAtEnd(std::int32_t most, std::int32_t* room) {
    *room = std::clamp(most, 0, m_capacity - m_count);
    return *room > 0 ? m_events + m_count : nullptr;
}

int CStreamImp::AdoptAppended(std::int32_t n, bool quiet) {
    if (n < 0 || n > m_capacity - m_count)
        return 0;
    const std::int32_t from = m_count;
    // Inside the capacity: nothing moves and the slots past the new count
    // are still zero.
    m_count += n;
    if (n > 0)
        AdoptRecords(from, n, quiet);
    return 1;
}

int CStreamImp::AdoptBuilt(std::int32_t n, std::uint32_t controllers, bool quiet) {
    if (n < 0 || n > m_capacity - m_count)
        return 0;
    const std::int32_t from = m_count;
    m_count += n;
    if (n == 0)
        return 1;
    m_orderMarks = 0;
    m_controllerCount += controllers;
    if (!quiet)
        TellInsertedOrRemoved(true, from, n);
    else
        TellChanged();
    return 1;
}

void CStreamImp::AdoptRecords(std::int32_t from, std::int32_t n, bool quiet) {
    m_orderMarks = 0;
    // A reader hands over thousands of records a batch, nearly all channel
    // messages: their counting is done here, by a table of the kind bytes
    // (1 a counted controller, 2 an audio event), audio events go the long
    // way.
    static const std::array<std::uint8_t, 256> kCounting = [] {
        std::array<std::uint8_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t kind = CEvent::MaskKind(static_cast<std::uint8_t>(b));
            table[static_cast<std::size_t>(b)] = kind == CEvent::WAVE ? 2 : IsCountedController(kind) ? 1 : 0;
        }
        return table;
    }();
    std::uint32_t controllers = 0;
    CEvent* const events = m_events;
    for (std::int32_t k = from; k < from + n; ++k) {
        CEvent& event = events[k];
        event.SetFlag(1);
        const std::uint8_t counting = kCounting[event.GetKindByte()];
        controllers += counting & 1u;
        if (counting & 2u)
            CountIn(event, k);
    }
    m_controllerCount += controllers;
    if (!quiet)
        TellInsertedOrRemoved(true, from, n);
    else
        TellChanged();
}

void CStreamImp::RemoveEvents(std::int32_t index, std::int32_t n, bool quiet) {
    if (n <= 0)
        return;
    const bool whole = index == 0 && n == m_count;
    if (whole) {
        for (std::int32_t k = 0; k < m_owners.GetCount(); ++k) {
            IStreamDataOwner* owner = m_owners.GetAt(k);
            if (ISeqAudBridge* bridge = owner->GetSeqAudBridge())
                bridge->OnStreamRemoved(owner->GetOwnerStream());
        }
    }
    if (whole) {
        // Emptying the list takes its counters to zero with it, and only a
        // list that may hold owned bodies needs a look at each record: the
        // records of a long list closed with its project are mostly out of
        // the caches by then.
        m_audioCount = 0;
        m_controllerCount = 0;
        if (!(m_orderMarks & kMarkDataRecordsOnly)) {
            for (std::int32_t k = 0; k < n; ++k)
                if (m_events[k].HasPayload())
                    m_events[k].FreePayload();
        }
    } else {
        for (std::int32_t k = index; k < index + n; ++k) {
            CountOut(m_events[k], true);
            if (m_events[k].HasPayload())
                m_events[k].FreePayload();
        }
    }
    const std::int32_t tail = m_count - index - n;
    if (tail > 0)
        std::memmove(Bytes(m_events + index), Bytes(m_events + index + n), BlockSize(tail));
    // Shrinking cannot fail; it also zeroes the slots given up.
    SetCount(std::int64_t{m_count} - n);
    if (!quiet)
        TellInsertedOrRemoved(false, index, n);
    else
        TellChanged();
}

void CStreamImp::RemoveEventsAt(const std::int32_t* ascending, std::int32_t n, bool quiet) {
    if (n <= 0)
        return;
    if (n == m_count) {
        RemoveEvents(0, n, quiet);
        return;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        CEvent& event = m_events[ascending[k]];
        CountOut(event, true);
        if (event.HasPayload())
            event.FreePayload();
    }
    // The kept records move down run by run over the removed ones.
    std::int32_t write = ascending[0];
    std::int32_t read = ascending[0];
    std::int32_t k = 0;
    while (read < m_count) {
        if (k < n && ascending[k] == read) {
            ++k;
            ++read;
            continue;
        }
        const std::int32_t next = k < n ? ascending[k] : m_count;
        std::memmove(Bytes(m_events + write), Bytes(m_events + read), BlockSize(next - read));
        write += next - read;
        read = next;
    }
    // Shrinking cannot fail; it also zeroes the slots given up.
    SetCount(write);
    if (quiet) {
        TellChanged();
        return;
    }
    for (std::int32_t end = n; end > 0;) {
        std::int32_t start = end - 1;
        while (start > 0 && ascending[start - 1] + 1 == ascending[start])
            --start;
        TellInsertedOrRemoved(false, ascending[start], end - start);
        end = start;
    }
}

void CStreamImp::RemoveAll(bool quiet) {
    if (m_count > 0)
        RemoveEvents(0, m_count, quiet);
}

void CStreamImp::StoreEvent(std::int32_t index, const CEvent& event, bool uncounted) {
    CEvent& slot = m_events[index];
    m_orderMarks = 0;
    if (!uncounted)
        CountOut(slot, true);
    slot = event;
    slot.SetFlag(1);
    if (uncounted) {
        TellChanged();
        return;
    }
    CountIn(slot, index);
    for (std::int32_t k = 0; k < m_owners.GetCount(); ++k)
        m_owners.GetAt(k)->NotifyEventStored(index);
}

int CStreamImp::AppendEvent(const CEvent& event) {
    const CEvent* src = &event;
    CEvent local;
    if (src >= m_events && src < m_events + m_allocated) {
        local = event;
        src = &local;
    }
    if (!SetCount(std::int64_t{m_count} + 1))
        return 0;
    m_events[m_count - 1] = *src;
    TellInsertedOrRemoved(true, m_count - 1, 1);
    return 1;
}

void CStreamImp::SwapRecords(std::int32_t i, std::int32_t j) {
    m_orderMarks = 0;
    alignas(CEvent) std::byte scratch[sizeof(CEvent)];
    std::memcpy(scratch, Bytes(m_events + i), sizeof(CEvent));
    std::memcpy(Bytes(m_events + i), Bytes(m_events + j), sizeof(CEvent));
    std::memcpy(Bytes(m_events + j), scratch, sizeof(CEvent));
}

void CStreamImp::SwapEvents(std::int32_t i, std::int32_t j) {
    SwapRecords(i, j);
    TellSwapped(i, j);
}

// --- searching ---

std::int64_t CStreamImp::KeyOfSlow(const CEvent& event, const CXTime& origin) {
    // A tick-form time is its own key whatever the origin; only seconds need
    // the converter.
    return event.IsTickTime() ? event.GetTicks64() : event.GetTicksIn(origin);
}

std::int32_t CStreamImp::LowerBoundIn(const CXTime& origin, std::int32_t first, std::int32_t last,
                                      std::int64_t key) const {
    return Bisect(m_events, first, last, [&](std::int32_t i) { return KeyOf(m_events[i], origin) < key; });
}

std::int32_t CStreamImp::UpperBoundIn(const CXTime& origin, std::int32_t first, std::int32_t last,
                                      std::int64_t key) const {
    return Bisect(m_events, first, last, [&](std::int32_t i) { return KeyOf(m_events[i], origin) <= key; });
}

std::int32_t CStreamImp::FindFirstAtOrAfter(const CXTime& origin, std::int64_t key) const {
    if (m_count == 0)
        return 0;
    if (KeyOf(m_events[m_count - 1], origin) < key)
        return m_count;
    if (key <= KeyOf(m_events[0], origin))
        return 0;
    return LowerBoundIn(origin, 0, m_count, key);
}

std::int32_t CStreamImp::FindFirstAfter(const CXTime& origin, std::int64_t key) const {
    if (m_count == 0)
        return 0;
    if (KeyOf(m_events[m_count - 1], origin) <= key)
        return m_count;
    if (key < KeyOf(m_events[0], origin))
        return 0;
    return UpperBoundIn(origin, 0, m_count, key);
}

std::int32_t CStreamImp::FindFirstAtOrAfterTick(const CXTime& origin, std::int32_t tick) const {
    auto before = [&](std::int32_t i) { return WholeTick(KeyOf(m_events[i], origin)) < tick; };
    if (m_count == 0)
        return 0;
    if (before(m_count - 1))
        return m_count;
    if (!before(0))
        return 0;
    return Bisect(m_events, 0, m_count, before);
}

// --- sorting ---

int CStreamImp::ShellSort(const CXTime& origin) {
    if (m_count < 2)
        return 0;
    // Tick-form keys do not depend on the origin: a list marked in tick
    // order (a project just read, for one) is known to be in order.
    if (m_orderMarks & kMarkTickOrder) {
        TellChanged();
        return 0;
    }
    // A list already in order is left after one pass instead of the sort's
    // pass per gap; the same pass finds its marks.
    bool ordered = true;
    OrderMarksCheck marks;
    std::int64_t previous = KeyOf(m_events[0], origin);
    for (std::int32_t i = 0; ordered && i < m_count; ++i) {
        const CEvent& event = m_events[i];
        const std::int64_t key = KeyOf(event, origin);
        ordered = !(key < previous);
        previous = key;
        marks.Add(event.GetOwnTimeValue(), event.GetKind());
    }
    if (ordered) {
        m_orderMarks = marks.Marks();
        TellChanged();
        return 0;
    }
    bool moved = false;
    for (std::int32_t gap = m_count / 2; gap > 0; gap /= 2) {
        for (std::int32_t i = 0; i + gap < m_count; ++i) {
            for (std::int32_t j = i;
                 j >= 0 && KeyOf(m_events[j + gap], origin) < KeyOf(m_events[j], origin);
                 j -= gap) {
                SwapEvents(j, j + gap);
                moved = true;
            }
        }
    }
    TellChanged();
    return moved ? 1 : 0;
}

int CStreamImp::StableSort(const CXTime& origin) {
    m_timeBase.SetConverter(origin.GetConverter());
    m_timeBase.SetRawValue(origin.GetRawValue());
    bool moved = false;
    bool rotated = false;
    MergeSort(m_timeBase, 0, m_count, moved, rotated);
    m_orderMarks = 0;
    // Rotations move records without an exchange notification, so observers
    // that follow indexes through the exchanges can no longer trust theirs.
    if (rotated)
        NotifyReset(0);
    TellChanged();
    return moved ? 1 : 0;
}

void CStreamImp::InsertionSort(const CXTime& origin, std::int32_t first, std::int32_t last,
                               bool& moved) {
    for (std::int32_t i = first + 1; i < last; ++i) {
        for (std::int32_t j = i;
             j > first && KeyOf(m_events[j], origin) < KeyOf(m_events[j - 1], origin); --j) {
            SwapEvents(j - 1, j);
            moved = true;
        }
    }
}

void CStreamImp::MergeSort(const CXTime& origin, std::int32_t first, std::int32_t last, bool& moved,
                           bool& rotated) {
    if (last - first < 12) {
        InsertionSort(origin, first, last, moved);
        return;
    }
    const std::int32_t middle = first + (last - first) / 2;
    MergeSort(origin, first, middle, moved, rotated);
    MergeSort(origin, middle, last, moved, rotated);
    // Halves that already follow each other need no merge.
    if (KeyOf(m_events[middle], origin) < KeyOf(m_events[middle - 1], origin))
        MergeInPlace(origin, first, middle, last, moved, rotated);
}

void CStreamImp::MergeInPlace(const CXTime& origin, std::int32_t first, std::int32_t middle,
                              std::int32_t last, bool& moved, bool& rotated) {
    std::int32_t len1 = middle - first;
    std::int32_t len2 = last - middle;
    for (;;) {
        if (len1 == 0 || len2 == 0)
            return;
        if (len1 + len2 == 2) {
            if (KeyOf(m_events[middle], origin) < KeyOf(m_events[first], origin)) {
                SwapEvents(first, middle);
                moved = true;
            }
            return;
        }
        std::int32_t cut1;
        std::int32_t cut2;
        std::int32_t len11;
        std::int32_t len22;
        if (len1 > len2) {
            len11 = len1 / 2;
            cut1 = first + len11;
            cut2 = LowerBoundIn(origin, middle, middle + len2, KeyOf(m_events[cut1], origin));
            len22 = cut2 - middle;
        } else {
            len22 = len2 / 2;
            cut2 = middle + len22;
            cut1 = UpperBoundIn(origin, first, middle, KeyOf(m_events[cut2], origin));
            len11 = cut1 - first;
        }
        if (cut1 != middle && middle != cut2) {
            Rotate(cut1, middle, cut2);
            moved = true;
            rotated = true;
        }
        const std::int32_t newMiddle = cut1 + len22;
        MergeInPlace(origin, first, cut1, newMiddle, moved, rotated);
        first = newMiddle;
        middle = cut2;
        len1 -= len11;
        len2 -= len22;
    }
}

// Rotates [first, last) left so that middle comes first, moving each record
// once along gcd(length, shift) cycles through one scratch record.
void CStreamImp::Rotate(std::int32_t first, std::int32_t middle, std::int32_t last) {
    const std::int32_t n = last - first;
    const std::int32_t shift = middle - first;
    const std::int32_t cycles = std::gcd(n, shift);
    m_orderMarks = 0;
    alignas(CEvent) std::byte scratch[sizeof(CEvent)];
    for (std::int32_t c = 0; c < cycles; ++c) {
        std::memcpy(scratch, Bytes(m_events + first + c), sizeof(CEvent));
        std::int32_t hole = c;
        for (;;) {
            std::int32_t from = hole + shift;
            if (from >= n)
                from -= n;
            if (from == c)
                break;
            std::memcpy(Bytes(m_events + first + hole), Bytes(m_events + first + from),
                        sizeof(CEvent));
            hole = from;
        }
        std::memcpy(Bytes(m_events + first + hole), scratch, sizeof(CEvent));
    }
}

std::uint8_t CStreamImp::RecordOrderMarks(const CEvent& event) {
    OrderMarksCheck check;
    check.Add(event.GetOwnTimeValue(), event.GetKind());
    return check.Marks();
}

// --- shifting ---

void CStreamImp::ShiftRange(const CXTime& origin, std::int32_t from, std::int64_t delta) {
    ITimeConvert* converter = origin.GetConverter();
    bool haveSeconds = false;
    double deltaSeconds = 0.0;
    m_orderMarks = 0;
    for (std::int32_t i = from; i < m_count; ++i) {
        CEvent& event = m_events[i];
        const CXTime time = event.GetTime(converter);
        if (time.IsTickForm()) {
            event.SetTime(CXTime(converter, time.GetTicks64() + delta));
            continue;
        }
        if (!haveSeconds) {
            // The delta's length in seconds, measured from the origin.
            deltaSeconds = CXTime(converter, delta).GetSeconds(&origin);
            haveSeconds = true;
        }
        const double seconds = time.GetSeconds() + deltaSeconds;
        CXTime moved(converter, std::int64_t{0});
        std::uint64_t raw;
        std::memcpy(&raw, &seconds, sizeof raw);
        moved.SetRawValue(raw);
        event.SetTime(moved);
    }
}

void CStreamImp::ShiftEventsFrom(const CXTime& origin, std::int64_t key, std::int64_t delta) {
    if (delta == 0)
        return;
    const std::int32_t from = FindFirstAtOrAfter(origin, key);
    ShiftRange(origin, from, delta);
    // Moved back, the shifted events may now precede earlier ones.
    if (delta < 0 && from > 0)
        ShellSort(origin);
    else
        TellChanged();
    if (m_audioCount > 0)
        RebuildAudioOfOwners();
}

void CStreamImp::ShiftAllEvents(const CXTime& origin, std::int64_t delta) {
    if (delta == 0)
        return;
    ShiftRange(origin, 0, delta);
    TellChanged();
    if (m_audioCount > 0)
        RebuildAudioOfOwners();
}

// --- persistence ---

HRESULT CStreamImp::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    switch (tag & 0xFFFFu) {
        case 0: {
            const HRESULT hr = ddx->ExchangeBytes(4, &m_attribute1);
            return FAILED(hr) ? hr : PersistEvents(ddx);
        }
        case 3: {
            const HRESULT hr = ddx->ExchangeBytes(4, &m_attribute1);
            return FAILED(hr) ? hr : ddx->ExchangeBytes(4, &m_attribute2);
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// Reads `n` saved records and appends them. Records that hold only data
// bytes are decoded a run at a time straight into the list's free slots: from
// the stream's own buffer where it lends it (IStreamPeek), from blocks read at
// once otherwise; the others (texts, clips, shapes, ...) go through
// CEvent::Persist. The owners hear of each run of appended events once.
HRESULT CStreamImp::LoadEventRecords(CPersistDDX* ddx, std::uint32_t n) {
    constexpr std::uint32_t kBlockBytes = 32 * 1024;
    // The longest record read from a block: a 9-byte head and 8 data bytes.
    constexpr std::uint32_t kLongestFlatRecord = 17;
    constexpr std::uint64_t kMinRecordBytes = 9;
    IStream* stream = ddx->GetStream();
    IStreamPeek* peek = nullptr;
    if (stream && FAILED(stream->QueryInterface(platform::com::uuidof<IStreamPeek>(),
                                                reinterpret_cast<void**>(&peek))))
        peek = nullptr;
    std::unique_ptr<std::uint8_t[]> block;
    std::uint32_t blockWant = kBlockBytes;
    std::int32_t runStart = m_count;
    const auto tellRun = [&] {
        if (m_count > runStart)
            TellInsertedOrRemoved(true, runStart, m_count - runStart);
        runStart = m_count;
    };
    // Marks are given only to a list read whole from empty, and only when
    // nothing took a writable record while the owners heard of the reading.
    constexpr std::uint8_t kMarksBeingRead = 0x80;
    const bool fromEmpty = m_count == 0;
    OrderMarksCheck marks;
    m_orderMarks = kMarksBeingRead;
    HRESULT hr = S_OK;
    std::uint32_t k = 0;
    while (k < n) {
        if (stream) {
            const std::uint8_t* bytes = nullptr;
            ULONG got = 0;
            if (peek) {
                // A whole record at least, so that only the stream's end cuts one.
                if (FAILED(hr = peek->PeekRead(kLongestFlatRecord, &bytes, &got)))
                    break;
            } else {
                const std::uint64_t most = std::uint64_t{n - k} * kLongestFlatRecord;
                const auto want = static_cast<ULONG>(std::min<std::uint64_t>(most, blockWant));
                if (!block && !(block = std::unique_ptr<std::uint8_t[]>(
                                    new (std::nothrow) std::uint8_t[kBlockBytes]))) {
                    hr = E_OUTOFMEMORY;
                    break;
                }
                if (FAILED(hr = stream->Read(block.get(), want, &got)))
                    break;
                bytes = block.get();
            }
            // Room for as many records as the bytes can hold, at most.
            const std::uint64_t fit = std::min<std::uint64_t>(n - k, got / kMinRecordBytes + 1);
            if (!ReserveRecords(std::int64_t{m_count} + static_cast<std::int64_t>(fit))) {
                hr = E_OUTOFMEMORY;
                break;
            }
            const auto room = static_cast<std::int32_t>(
                std::min<std::int64_t>(n - k, std::int64_t{m_capacity} - m_count));
            const CEvent::FlatRun run = CEvent::LoadFlatRecords(bytes, got, m_events + m_count, room, 1);
            marks.AddRun(run);
            // Controllers are counted in a pass of their own, taken only by
            // runs that hold some.
            if (run.kindBits & kCountedControllerBits) {
                const CEvent* const first = m_events + m_count;
                for (std::int32_t i = 0; i < run.records; ++i)
                    m_controllerCount += IsCountedController(first[i].GetKind()) ? 1u : 0u;
            }
            m_count += run.records;
            k += static_cast<std::uint32_t>(run.records);
            const std::size_t used = run.bytes;
            if (run.damaged) {
                hr = STG_E_DOCFILECORRUPT;
                break;
            }
            // Lent bytes are passed over as far as they were used; bytes read
            // into the block past the last whole record are read again with
            // the next block, which starts at the record it did not finish.
            const std::int64_t move = peek ? static_cast<std::int64_t>(used)
                                           : -static_cast<std::int64_t>(got - used);
            if (move != 0 && FAILED(hr = persist_io::SeekBy(stream, move)))
                break;
            if (used > 0) {
                blockWant = std::min(blockWant * 4, kBlockBytes);
                continue;
            }
            // The first record holds more than data bytes, or the stream ends
            // inside it: read it on its own, and read small blocks again,
            // since records of that kind tend to come in runs.
            blockWant = kLongestFlatRecord * 4;
        }
        if (k >= n)
            break;
        tellRun();
        marks.Spoil();
        CEvent event;
        hr = event.Persist(0, *ddx);
        if (FAILED(hr))
            break;
        ++k;
        if (hr != S_OK)
            continue;  // read, but nothing to keep (an audio record without clip)
        if (!InsertEvents(m_count, event, 1, false)) {
            hr = E_OUTOFMEMORY;
            break;
        }
        runStart = m_count;
    }
    if (peek)
        peek->Release();
    tellRun();
    const bool untouched = m_orderMarks == kMarksBeingRead;
    m_orderMarks = SUCCEEDED(hr) && fromEmpty && untouched ? marks.Marks(kMarkDataRecordsOnly) : 0;
    return hr;
}

// Writes the records of every event: runs of records that hold only data
// bytes are gathered into a block and written at once, the others go
// through CEvent::Persist. The bytes are those of saving event by event.
HRESULT CStreamImp::SaveEventRecords(CPersistDDX* ddx) {
    constexpr std::size_t kBlockBytes = 32 * 1024;
    IStream* stream = ddx->GetStream();
    std::unique_ptr<std::uint8_t[]> block;
    std::int32_t i = 0;
    while (i < m_count) {
        if (stream && (block || (block = std::unique_ptr<std::uint8_t[]>(
                                     new (std::nothrow) std::uint8_t[kBlockBytes])))) {
            const CEvent::FlatRun run =
                CEvent::StoreFlatRecords(m_events + i, m_count - i, block.get(), kBlockBytes);
            if (run.records > 0) {
                const HRESULT hr =
                    persist_io::WriteExact(stream, block.get(), static_cast<ULONG>(run.bytes));
                if (FAILED(hr))
                    return hr;
                i += run.records;
                continue;
            }
        }
        const HRESULT hr = m_events[i].Persist(0, *ddx);
        if (FAILED(hr))
            return hr;
        ++i;
    }
    return S_OK;
}

HRESULT CStreamImp::PersistEvents(CPersistDDX* ddx) {
    std::uint32_t n = static_cast<std::uint32_t>(m_count);
    HRESULT hr = ddx->ExchangeBytes(4, &n);
    if (FAILED(hr))
        return hr;
    if (ddx->IsWriting())
        return SaveEventRecords(ddx);
    // The count is trusted only as far as the bytes left can hold records
    // (a time and a kind at least): room for that many is made at once, so
    // that a long list does not grow step by step, and every event is still
    // read before it counts.
    constexpr std::uint64_t kMinRecordBytes = 9;
    std::uint64_t left = 0;
    // The room is left unwritten: the reader fills each slot it takes and
    // zeroes what is left over when it ends.
    if (SUCCEEDED(persist_io::BytesLeft(ddx->GetStream(), &left)))
        ReserveRecords(m_count + static_cast<std::int64_t>(
                                     std::min<std::uint64_t>(n, left / kMinRecordBytes)),
                       false);
    const std::uint32_t held = m_holdCapacity;
    m_holdCapacity = 1;
    hr = LoadEventRecords(ddx, n);
    ZeroRecords(m_events + m_count, std::int64_t{m_allocated} - m_count);
    // Unused room goes back unless the owner holds it.
    SetHoldCapacity(held);
    return FAILED(hr) ? hr : S_OK;
}
