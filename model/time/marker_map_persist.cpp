// The marker map's persisted body: the project pitch, the automatic-name
// state and the markers, each with its stored time, kind, name (ANSI) and
// pitch. Loading adds the markers in time order, so the map ends sorted.
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "model/time/bulk_load.h"
#include "model/time/marker_map.h"

namespace {

bool IsPitchClass(std::int32_t pitch) {
    return pitch >= 0 && pitch <= 11;
}

}  // namespace

HRESULT CMarkerMap::PersistMarker(std::uint32_t version, CPersistDDX* ddx, CMarker* marker) {
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    if (!ddx || !marker)
        return E_POINTER;
    HRESULT hr;
    std::int32_t pitch = marker->pitch;
    if (FAILED(hr = ddx->ExchangeBytes(8, &marker->time)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &marker->kind)) ||
        FAILED(hr = ddx->ExchangeString(&marker->name)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &pitch)))
        return hr;
    // A damaged pitch reads as none rather than reaching the audio side as
    // an index it cannot use. Kinds are kept as read, so that a marker of a
    // kind this program does not know is saved back unchanged.
    if (!ddx->IsWriting())
        marker->pitch = IsPitchClass(pitch) ? pitch : -1;
    return S_OK;
}

HRESULT CMarkerMap::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    std::int32_t projectPitch = m_projectPitch;
    std::int32_t letter = m_nameLetter;
    std::int32_t number = m_nameNumber;
    std::uint32_t count = static_cast<std::uint32_t>(m_markers.size());
    if (FAILED(hr = ddx->ExchangeBytes(4, &projectPitch)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &letter)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &number)) || FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (CMarker& m : m_markers)
            if (FAILED(hr = PersistMarker(version, ddx, &m)))
                return hr;
        return S_OK;
    }
    // Damaged values keep what the map had: the key's tonic, letter A.
    if (IsPitchClass(projectPitch))
        m_projectPitch = projectPitch;
    m_nameLetter = letter >= 0 && letter <= 25 ? letter : 0;
    m_nameNumber = number;
    // Read first, then added in one sort: one insertion each would shift
    // every marker behind it. What was read before a failure stays.
    std::vector<CMarker> read;
    hr = vexil_time::ReadEntries(
        count, read, [&](CMarker& m) { return PersistMarker(version, ddx, &m); },
        [](const CMarker&) { return true; });
    if (!AddLoadedMarkers(std::move(read)))
        return E_OUTOFMEMORY;
    return hr;
}
