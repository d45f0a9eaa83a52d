// What the time maps' loaders share: reading a counted list of entries, and
// adding many entries at once to a list kept in ascending key order in one
// sort and one merge, instead of an insertion (and a shift of everything
// behind it) per entry. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"

namespace vexil_time {

// Reads up to `count` entries with `readOne(entry)` into `out`, stopping at
// the first read that fails (its result) or the first entry `isValid` refuses
// (STG_E_DOCFILECORRUPT); what was read before stays in `out`. Entries are
// read one at a time, so a count larger than the stream only runs into the
// stream's end. E_OUTOFMEMORY when `out` cannot grow.
template <class Entry, class ReadOne, class IsValid>
HRESULT ReadEntries(std::uint32_t count, std::vector<Entry>& out, ReadOne readOne,
                    IsValid isValid) {
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            Entry e;
            const HRESULT hr = readOne(e);
            if (FAILED(hr))
                return hr;
            if (!isValid(e))
                return STG_E_DOCFILECORRUPT;
            out.push_back(std::move(e));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

enum class SameKey {
    Replace,  // an added entry takes the place of the entry with its key
    After,    // an added entry goes behind every entry with its key
};

// Adds `added` to `entries` (ascending by `keyOf`) so that the result equals
// inserting them one at a time in their order: with Replace, of several added
// entries with one key the last one stays; with After, they keep their order.
// `keyOf` is called once per entry. Returns the index of the first entry of
// the result that was added, or -1 when `added` is empty. On std::bad_alloc
// `entries` is left as it was.
template <class Entry, class KeyOf>
int MergeSorted(std::vector<Entry>& entries, std::vector<Entry> added, KeyOf keyOf,
                SameKey same) {
    if (added.empty())
        return -1;
    using Key = decltype(keyOf(added.front()));
    std::vector<std::pair<Key, std::size_t>> order;
    order.reserve(added.size());
    for (std::size_t i = 0; i < added.size(); ++i)
        order.emplace_back(keyOf(added[i]), i);
    // Stable: entries with one key stay in the order they were added.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Key> oldKeys;
    oldKeys.reserve(entries.size());
    for (const Entry& e : entries)
        oldKeys.push_back(keyOf(e));

    std::vector<Entry> merged;
    merged.reserve(entries.size() + added.size());
    std::size_t old = 0;
    int first = -1;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const Key& key = order[j].first;
        if (same == SameKey::Replace) {
            if (j + 1 < order.size() && !(key < order[j + 1].first))
                continue;  // a later entry with this key replaces this one
            while (old < entries.size() && oldKeys[old] < key)
                merged.push_back(entries[old++]);
            if (old < entries.size() && !(key < oldKeys[old]))
                ++old;  // replaced
        } else {
            while (old < entries.size() && !(key < oldKeys[old]))
                merged.push_back(entries[old++]);
        }
        if (first < 0)
            first = static_cast<int>(merged.size());
        merged.push_back(std::move(added[order[j].second]));
    }
    merged.insert(merged.end(), entries.begin() + static_cast<std::ptrdiff_t>(old), entries.end());
    entries.swap(merged);
    return first;
}

}  // namespace vexil_time
