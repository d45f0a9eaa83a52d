// TimeOrderedRecords: the growable block of packed records behind the engine's
// MIDI-effect queues, kept in time order by its users. It grows in whole
// steps and never shrinks, so a queue reused window after window stops
// allocating once it has seen its largest window. One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/com/hresult.h"
#include "platform/com/task_mem.h"

template <class Record>
class TimeOrderedRecords {
    static_assert(std::is_trivially_copyable_v<Record>);

public:
    // step: the records by which the block grows (at least 1).
    explicit TimeOrderedRecords(std::int32_t step) : m_step(step > 0 ? step : 1) {}
    ~TimeOrderedRecords() { CoTaskMemFree(m_records); }
    TimeOrderedRecords(const TimeOrderedRecords&) = delete;
    TimeOrderedRecords& operator=(const TimeOrderedRecords&) = delete;

    // The first block, of a whole number of steps; false when it cannot be
    // allocated.
    bool Allocate(std::int32_t steps) { return steps > 0 && Resize(steps * m_step); }

    std::int32_t Count() const { return m_count; }
    std::int32_t Capacity() const { return m_capacity; }
    std::int32_t Step() const { return m_step; }
    Record* At(std::int32_t index) { return m_records + index; }
    const Record* At(std::int32_t index) const { return m_records + index; }
    void Clear() { m_count = 0; }

    // The interfaces' read: the first `bytes` of the record at index into
    // out. E_POINTER for a null out, E_INVALIDARG for an index outside.
    HRESULT CopyOut(std::int32_t index, void* out, std::size_t bytes = sizeof(Record)) const {
        if (!out)
            return E_POINTER;
        if (index < 0 || index >= m_count)
            return E_INVALIDARG;
        std::memcpy(out, m_records + index, bytes);
        return S_OK;
    }

    // Makes room for `count` records: the capacity becomes the smallest
    // multiple of the step above count when it is smaller. False, with
    // nothing changed, for a negative count, one too large to step past,
    // or a failed reallocation.
    bool Reserve(std::int32_t count) {
        // The capacity is always a whole number of steps, so any count below
        // it needs nothing more.
        if (count >= 0 && count < m_capacity)
            return true;
        if (count < 0 || count > std::numeric_limits<std::int32_t>::max() - m_step)
            return false;
        const std::int32_t needed = (count + m_step) / m_step * m_step;
        return needed <= m_capacity || Resize(needed);
    }

    // The first index whose time is not below `time` (Count() when none).
    std::int32_t LowerBound(std::int32_t time) const {
        return Partition(time, [](std::int32_t t, std::int32_t key) { return t < key; });
    }
    // The first index whose time is above `time` (Count() when none): where
    // an event goes so that events of equal time keep their order.
    std::int32_t UpperBound(std::int32_t time) const {
        // Events mostly arrive in time order: they go to the end directly.
        if (m_count == 0 || TimeAt(m_count - 1) <= time)
            return m_count;
        return Partition(time, [](std::int32_t t, std::int32_t key) { return t <= key; });
    }

    // k copies of record at index (0..Count()); false when the index or k
    // is out of range or the block cannot grow.
    bool InsertAt(std::int32_t index, const Record& record, std::int32_t k = 1) {
        if (index < 0 || index > m_count || k < 0 ||
            k > std::numeric_limits<std::int32_t>::max() - m_count)
            return false;
        if (k == 0)
            return true;
        if (!Reserve(m_count + k))
            return false;
        std::memmove(m_records + index + k, m_records + index,
                     sizeof(Record) * static_cast<std::size_t>(m_count - index));
        for (std::int32_t i = 0; i < k; ++i)
            std::memcpy(m_records + index + i, &record, sizeof(Record));
        m_count += k;
        return true;
    }
    bool InsertSorted(const Record& record) {
        const std::int32_t index = UpperBound(record.time);
        if (index == m_count && m_count + 1 < m_capacity) {
            // The common case, a record not earlier than any other, with room
            // to spare (the block grows when it becomes full): append.
            std::memcpy(m_records + m_count, &record, sizeof(Record));
            ++m_count;
            return true;
        }
        return InsertAt(index, record);
    }
    // Removes k records from index; false when they are not all there.
    bool RemoveAt(std::int32_t index, std::int32_t k = 1) {
        if (index < 0 || k < 0 || index > m_count - k)
            return false;
        std::memmove(m_records + index, m_records + index + k,
                     sizeof(Record) * static_cast<std::size_t>(m_count - index - k));
        m_count -= k;
        return true;
    }

private:
    std::int32_t TimeAt(std::int32_t index) const { return m_records[index].time; }

    // The first index for which before(time at index, key) is false.
    template <class Before>
    std::int32_t Partition(std::int32_t key, Before before) const {
        std::int32_t lo = 0;
        std::int32_t hi = m_count;
        while (lo < hi) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            if (before(TimeAt(mid), key))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    bool Resize(std::int32_t capacity) {
        void* grown =
            CoTaskMemRealloc(m_records, sizeof(Record) * static_cast<std::size_t>(capacity));
        if (!grown)
            return false;
        m_records = static_cast<Record*>(grown);
        m_capacity = capacity;
        return true;
    }

    Record* m_records = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
    std::int32_t m_step;
};
