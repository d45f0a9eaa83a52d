// The tempo map's persisted body. Version 0 is what older readers know: the
// settings and the entries, with the SMPTE formats and tempos they could not
// hold folded into their range. Version 1 adds the exact SMPTE format and
// version 2 the exact entries; a reader loads every version it knows in
// ascending order, so the later ones correct the earlier.
#include <algorithm>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/time/bulk_load.h"
#include "model/time/tempo_map.h"

namespace {

// Tempos above 250.00 BPM do not exist for version-0 readers.
constexpr std::int32_t kVersion0MaxTempo = 25000;

// a * b / c rounded to nearest, halves away from zero (all positive here).
std::int32_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int32_t>((a * b + c / 2) / c);
}


}  // namespace

HRESULT CTempoMap::PersistEntry(std::uint32_t version, CPersistDDX* ddx, CTempoEntry* entry) {
    if (version != 0 && version != 2)
        return E_PERSIST_UNKNOWNVERSION;
    if (!ddx || !entry)
        return E_POINTER;
    HRESULT hr = ExchangeI32(ddx, &entry->tempo);
    if (FAILED(hr))
        return hr;
    return ExchangeI32(ddx, &entry->tick);
}

HRESULT CTempoMap::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version > 2)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr = S_OK;

    if (version == 1)
        return ExchangeU32(ddx, &m_smpteFormat);

    if (ddx->IsWriting()) {
        std::int32_t largest = 0;
        if (version == 0) {
            std::uint32_t format = m_smpteFormat;
            if (format == kSmpte2997Drop)
                format = kSmpte30Drop;
            if (format == kSmpte2997)
                format = kSmpte30;
            std::uint32_t offset = static_cast<std::uint32_t>(m_smpteOffset);
            std::uint32_t selected = m_selectedRatio;
            std::uint32_t ratios[3] = {m_ratios[0], m_ratios[1], m_ratios[2]};
            if (FAILED(hr = ExchangeU32(ddx, &format)) || FAILED(hr = ExchangeU32(ddx, &offset)) ||
                FAILED(hr = ExchangeU32(ddx, &selected)))
                return hr;
            for (std::uint32_t& r : ratios)
                if (FAILED(hr = ExchangeU32(ddx, &r)))
                    return hr;
            for (const CTempoEntry& e : m_entries)
                largest = std::max(largest, e.tempo);
        }
        std::uint32_t count = static_cast<std::uint32_t>(m_entries.size());
        if (FAILED(hr = ExchangeU32(ddx, &count)))
            return hr;
        for (const CTempoEntry& e : m_entries) {
            CTempoEntry out = e;
            // An entry changed in place to a tempo below 1 would make the file
            // unreadable; it is saved as the slowest tempo.
            out.tempo = std::max(out.tempo, 1);
            if (version == 0 && largest > kVersion0MaxTempo)
                out.tempo = std::max(MulDivRound(out.tempo, kVersion0MaxTempo, largest), 1);
            if (FAILED(hr = PersistEntry(version, ddx, &out)))
                return hr;
        }
        return S_OK;
    }

    if (version == 0) {
        std::uint32_t format = 0, offset = 0, selected = 0;
        std::uint32_t ratios[3] = {0, 0, 0};
        if (FAILED(hr = ExchangeU32(ddx, &format)) || FAILED(hr = ExchangeU32(ddx, &offset)) ||
            FAILED(hr = ExchangeU32(ddx, &selected)))
            return hr;
        for (std::uint32_t& r : ratios)
            if (FAILED(hr = ExchangeU32(ddx, &r)))
                return hr;
        m_smpteFormat = format;
        m_smpteOffset = static_cast<std::int32_t>(offset);
        // The selection indexes the three choices.
        if (selected > 2)
            return STG_E_DOCFILECORRUPT;
        m_selectedRatio = selected;
        std::copy(std::begin(ratios), std::end(ratios), std::begin(m_ratios));
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    // The entries go into the map together, in one sort and one
    // recalculation: inserting them one by one would recompute every later
    // entry each time. What was read before a damaged entry stays.
    std::vector<CTempoEntry> read;
    hr = vexil_time::ReadEntries(
        count, read, [&](CTempoEntry& e) { return PersistEntry(version, ddx, &e); },
        [](const CTempoEntry& e) { return e.tempo >= 1 && e.tick >= 0; });
    if (!InsertLoadedEntries(std::move(read)))
        return E_OUTOFMEMORY;
    return hr;
}
