/*
 * Keeps a table from (class, index) to a stream position and stores it as a count followed by
 * 14-byte entries. Classes are sorted by identifier and a class's entries by index, so lookups can
 * use binary search and a repeated key is found on insertion. A class also has a counter: AddEntry
 * draws indices from it while saving and NextIndex draws from the same one while loading, so a
 * second pass over the same numbers needs ResetIndex first. The counters are not stored with the
 * entries.
 */
#include "foundation/persist/persist_toc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"

using platform::com::uuidof;

namespace {

bool IndexBelow(const std::pair<std::uint32_t, std::uint64_t>& entry, std::uint32_t index) {
    return entry.first < index;
}

// One entry as the file holds it: class, index, position.
HRESULT ExchangeEntry(CPersistDDX* ddx, std::uint16_t* classId, std::uint32_t* index,
                      std::uint64_t* position) {
    // 2 + 4 + 8 = 14 bytes, in this order; the block reader in Persist picks the same fields at
    // offsets 0, 2 and 6, so the two must change together.
    HRESULT hr = ddx->ExchangeBytes(2, classId);
    if (SUCCEEDED(hr))
        hr = ddx->ExchangeBytes(4, index);
    if (SUCCEEDED(hr))
        hr = ddx->ExchangeBytes(8, position);
    return hr;
}

}  // namespace

CZrbPersistTOC::CZrbPersistTOC() : CZrbPersistObject(persist_ids::kPersistTOC.tag()) {}

HRESULT CZrbPersistTOC::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IPersistTOC>()) {
        *ppv = static_cast<IPersistTOC*>(this);
        AddRef();
        return S_OK;
    }
    return CZrbPersistObject::QueryInterface(riid, ppv);
}

HRESULT CZrbPersistTOC::SetMode(std::uint32_t mode) {
    // Only stored here; CZrbPersistStream::Load reads it and follows the table when it is 1.
    m_mode = mode;
    return S_OK;
}

HRESULT CZrbPersistTOC::GetMode(std::uint32_t* mode) {
    if (!mode)
        return E_INVALIDARG;
    *mode = m_mode;
    return S_OK;
}

CZrbPersistTOC::ClassEntries* CZrbPersistTOC::FindClass(std::uint16_t classId) {
    const auto it = std::lower_bound(
        m_classes.begin(), m_classes.end(), classId,
        [](const ClassEntries& record, std::uint16_t id) { return record.classId < id; });
    // The result points into m_classes, so do not keep it across a call that adds a class or
    // clears the table.
    return it != m_classes.end() && it->classId == classId ? &*it : nullptr;
}

CZrbPersistTOC::ClassEntries& CZrbPersistTOC::ClassRecord(std::uint16_t classId) {
    const auto it = std::lower_bound(
        m_classes.begin(), m_classes.end(), classId,
        [](const ClassEntries& record, std::uint16_t id) { return record.classId < id; });
    if (it != m_classes.end() && it->classId == classId)
        return *it;
    ClassEntries record;
    record.classId = classId;
    // lower_bound gave the place that keeps the order: with classes 3 and 9 present, 5 goes
    // between them.
    return *m_classes.insert(it, std::move(record));
}

bool CZrbPersistTOC::Insert(ClassEntries& record, std::uint32_t index, std::uint64_t position) {
    auto& entries = record.entries;
    // An index above the last one is appended without a search. With 0, 1 and 3 stored, 4 is
    // appended, 2 goes before 3, and a second 3 is refused with the count unchanged.
    if (entries.empty() || entries.back().first < index) {
        entries.emplace_back(index, position);
    } else {
        const auto it = std::lower_bound(
            entries.begin(), entries.end(), index,
            IndexBelow);
        if (it != entries.end() && it->first == index)
            return false;
        entries.emplace(it, index, position);
    }
    // The total over the classes; Persist writes it as the number of entries, so it must match
    // what the lists hold.
    ++m_entryCount;
    return true;
}

HRESULT CZrbPersistTOC::FindEntry(std::uint16_t classId, std::uint32_t index,
                                  std::uint64_t* position) {
    if (!position)
        return E_INVALIDARG;
    const ClassEntries* record = FindClass(classId);
    if (!record)
        return E_FAIL;
    const auto& entries = record->entries;
    // Indices normally run 0, 1, 2...: the entry is then at its own place.
    if (index < entries.size() && entries[index].first == index) {
        *position = entries[index].second;
        return S_OK;
    }
    // Needed once there are gaps: with indices 0, 2 and 5, place 2 holds 5, and the search finds 2
    // at place 1.
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), index,
        IndexBelow);
    if (it == entries.end() || it->first != index)
        return E_FAIL;
    *position = it->second;
    return S_OK;
}

HRESULT CZrbPersistTOC::AddEntry(std::uint16_t classId, std::uint64_t position,
                                 std::uint32_t* index) {
    try {
        ClassEntries& record = ClassRecord(classId);
        record.counted = true;
        // Fails when the counter meets an index already stored, as after ResetIndex with entry 0
        // present. The counter then stays put, since it advances only after a successful
        // insertion.
        if (!Insert(record, record.counter, position))
            return E_FAIL;
        if (index)
            *index = record.counter;
        ++record.counter;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CZrbPersistTOC::RemoveEntry(std::uint16_t classId, std::uint32_t index) {
    ClassEntries* record = FindClass(classId);
    if (!record)
        return S_FALSE;
    auto& entries = record->entries;
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), index,
        IndexBelow);
    if (it == entries.end() || it->first != index)
        return S_FALSE;
    // Later entries keep their indices, which leaves a gap rather than renumbering them; the
    // counter is not turned back.
    entries.erase(it);
    --m_entryCount;
    return S_OK;
}

HRESULT CZrbPersistTOC::Clear() {
    // Drops the counters too, as they live in the class records; the mode stays.
    m_classes.clear();
    m_entryCount = 0;
    return S_OK;
}

HRESULT CZrbPersistTOC::NextIndex(std::uint16_t classId, std::uint32_t* index) {
    if (!index)
        return E_INVALIDARG;
    try {
        ClassEntries& record = ClassRecord(classId);
        record.counted = true;
        *index = record.counter++;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CZrbPersistTOC::ResetIndex(std::uint16_t classId) {
    ClassEntries* record = FindClass(classId);
    // AddEntry and NextIndex set counted; reading entries in Persist creates records without
    // setting it.
    if (!record || !record->counted)
        return S_FALSE;
    record->counter = 0;
    return S_OK;
}

HRESULT CZrbPersistTOC::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return S_OK;
    if (ddx->IsWriting()) {
        std::uint32_t count = static_cast<std::uint32_t>(m_entryCount);
        HRESULT hr = ddx->ExchangeBytes(4, &count);
        if (FAILED(hr))
            return hr;
        for (const ClassEntries& record : m_classes) {
            for (const auto& [entryIndex, position] : record.entries) {
                // Copies, because ExchangeBytes takes a writable pointer in both directions.
                std::uint16_t classId = record.classId;
                std::uint32_t index = entryIndex;
                std::uint64_t pos = position;
                if (FAILED(hr = ExchangeEntry(ddx, &classId, &index, &pos)))
                    return hr;
            }
        }
        return S_OK;
    }

    Clear();
    std::uint32_t count = 0;
    HRESULT hr = ddx->ExchangeBytes(4, &count);
    if (FAILED(hr))
        return hr;
    // Replaced whenever ClassRecord runs, so it never outlasts an insertion that might move the
    // records.
    ClassEntries* current = nullptr;
    const auto add = [&](std::uint16_t classId, std::uint32_t index, std::uint64_t position) {
        try {
            // Files list their entries in key order, so the class is
            // normally the one before and the entry goes at its end; any
            // other order still finds a repeated key.
            if (!current || current->classId != classId)
                current = &ClassRecord(classId);
            return Insert(*current, index, position) ? S_OK : E_FAIL;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    };
    // The entries the stream holds whole are read in blocks; the rest one
    // field at a time, so that a count larger than the data ends in a short
    // read, with the whole entries before it kept, rather than in a large
    // allocation.
    constexpr std::uint32_t kEntryBytes = 14;
    // A block is 128 * 14 = 1792 bytes; 300 whole entries are read as 128, 128 and 44.
    constexpr std::uint32_t kBlockEntries = 128;
    std::uint64_t left = 0;
    std::uint64_t whole = 0;
    // A count of 10 with 100 bytes left gives 7 whole entries; the eighth then fails in the last
    // loop, after its class field. If the size is unknown, whole stays 0 and the entries are read
    // field by field.
    if (SUCCEEDED(persist_io::BytesLeft(ddx->GetStream(), &left)))
        whole = std::min<std::uint64_t>(count, left / kEntryBytes);
    std::uint8_t block[kBlockEntries * kEntryBytes];
    for (std::uint64_t done = 0; done < whole;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole - done, kBlockEntries));
        if (FAILED(hr = ddx->ExchangeBytes(n * kEntryBytes, block)))
            return hr;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* at = block + i * kEntryBytes;
            std::uint16_t classId = 0;
            std::uint32_t index = 0;
            std::uint64_t position = 0;
            std::memcpy(&classId, at, sizeof classId);
            std::memcpy(&index, at + 2, sizeof index);
            std::memcpy(&position, at + 6, sizeof position);
            if (FAILED(hr = add(classId, index, position)))
                return hr;
        }
        done += n;
    }
    for (std::uint64_t i = whole; i < count; ++i) {
        std::uint16_t classId = 0;
        std::uint32_t index = 0;
        std::uint64_t position = 0;
        if (FAILED(hr = ExchangeEntry(ddx, &classId, &index, &position)))
            return hr;
        if (FAILED(hr = add(classId, index, position)))
            return hr;
    }
    return S_OK;
}
