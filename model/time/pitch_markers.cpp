/*
 * Answers which pitch applies at a sample position, by converting it to ticks and searching the
 * marker map, with the project pitch as fallback; a factory wraps this in a COM object.
 */
#include "model/time/pitch_markers.h"

#include "interfaces/time_server.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"

HRESULT CPitchMarkers::GetPitchAt(std::int32_t samples, std::int32_t* pitch) {
    if (!pitch)
        return E_POINTER;
    if (!m_markerMap)
        return E_UNEXPECTED;
    CXTime position(m_markerMap->GetTimeServer(), std::int64_t{0});
    position.SetSamples(samples, 0);
    const std::int64_t at = position.GetTicks64(nullptr);

    *pitch = m_markerMap->GetProjectPitch();
    const int n = m_markerMap->GetCount();
    // Before the first marker, the project pitch already stored is the answer.
    if (n == 0 || m_markerMap->GetMarkerTicks(*m_markerMap->GetMarker(0)) > at)
        return S_OK;
    // Markers with pitch -1 set none, so the walk goes back to the nearest one that does.
    for (int i = m_markerMap->FindMarkerAtOrBefore(at); i >= 0; --i) {
        const CMarker* m = m_markerMap->GetMarker(i);
        if (m->pitch != -1) {
            *pitch = m->pitch;
            break;
        }
    }
    return S_OK;
}

HRESULT CreatePitchMarkers(IUnknown* /*owner*/, IPitchMarkers** out, CMarkerMap* markerMap) {
    if (!out)
        return E_POINTER;
    platform::com::ComPtr<CPitchMarkers> object =
        platform::com::MakeComObject<CPitchMarkers>(markerMap);
    if (!object)
        return E_OUTOFMEMORY;
    *out = object.Detach();
    return S_OK;
}
