// The meter map's persisted body: a count, then per entry the measure and one
// byte each for beats, denominator code and key. Derived positions are
// recomputed on load.
#include <algorithm>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/time/bulk_load.h"
#include "model/time/meter_map.h"

HRESULT CMeterMap::PersistEntry(std::uint32_t version, CPersistDDX* ddx, CMeterEntry* entry) {
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    if (!ddx || !entry)
        return E_POINTER;
    const bool writing = ddx->IsWriting();
    std::uint32_t measure = static_cast<std::uint32_t>(std::max(entry->measure, 1));
    // Entries changed in place are held to what their bytes can carry.
    std::int8_t beats = static_cast<std::int8_t>(std::clamp(entry->beats, 1, kMaxBeats));
    std::uint8_t code =
        static_cast<std::uint8_t>(std::clamp(entry->denominatorCode, 0, kMaxDenominatorCode));
    std::int8_t key = static_cast<std::int8_t>(std::clamp(entry->key, -128, 127));
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(4, &measure)) ||
        FAILED(hr = ddx->ExchangeBytes(1, &beats)) || FAILED(hr = ddx->ExchangeBytes(1, &code)) ||
        FAILED(hr = ddx->ExchangeBytes(1, &key)))
        return hr;
    if (!writing) {
        // A measure beyond the signed range reads as negative and is refused.
        entry->measure = static_cast<std::int32_t>(measure);
        entry->beats = beats;
        entry->denominatorCode = code;
        entry->key = key;
    }
    return S_OK;
}

HRESULT CMeterMap::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    std::uint32_t count = static_cast<std::uint32_t>(m_entries.size());
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (CMeterEntry& e : m_entries)
            if (FAILED(hr = PersistEntry(version, ddx, &e)))
                return hr;
        return S_OK;
    }
    // Read first, then added in one sort and one recalculation (see the tempo
    // map's loader); what was read before a damaged entry stays. Beats below 1
    // or a code above 11 would make a beat zero ticks long.
    std::vector<CMeterEntry> read;
    hr = vexil_time::ReadEntries(
        count, read, [&](CMeterEntry& e) { return PersistEntry(version, ddx, &e); },
        &CMeterMap::IsValidEntry);
    if (!InsertLoadedEntries(std::move(read)))
        return E_OUTOFMEMORY;
    return hr;
}
