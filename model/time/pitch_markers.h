// CPitchMarkers: answers the audio side which pitch is in force at a sample
// position, from the pitch-carrying markers of a project's marker map (the
// project pitch before the first of them). A small component object created
// with the project; any thread that may read the marker map may call it.
#pragma once

#include <cstdint>

#include "interfaces/pitch_markers.h"

class CMarkerMap;

class CPitchMarkers : public platform::com::ComObject<CPitchMarkers, IPitchMarkers> {
public:
    // The map is not counted: the project owns it and outlives its audio side.
    explicit CPitchMarkers(CMarkerMap* markerMap) : m_markerMap(markerMap) {}

    HRESULT GetPitchAt(std::int32_t samples, std::int32_t* pitch) override;

private:
    CMarkerMap* m_markerMap;
};

// Creates the object for a marker map and hands it out with one reference.
// The owner is not used. E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT CreatePitchMarkers(IUnknown* owner, IPitchMarkers** out, CMarkerMap* markerMap);
