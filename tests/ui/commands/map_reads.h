// The tempo, meter and marker maps of a project read back as plain lists, for the commands'
// tests.
#pragma once

#include <cstdint>
#include <vector>

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"

namespace vexil_test {

inline std::vector<std::int32_t> MapTempoTicks(CSeq* seq) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < seq->GetTempoMap()->GetEntryCount(); ++i)
        out.push_back(seq->GetTempoMap()->GetEntry(i)->tick);
    return out;
}

inline std::vector<std::int32_t> MapMeterMeasures(CSeq* seq) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < seq->GetMeterMap()->GetEntryCount(); ++i)
        out.push_back(seq->GetMeterMap()->GetEntry(i)->measure);
    return out;
}

// Marker times in whole ticks.
inline std::vector<std::int64_t> MapMarkerTicks(CSeq* seq) {
    std::vector<std::int64_t> out;
    CMarkerMap* markers = seq->GetMarkerMap();
    for (int i = 0; i < markers->GetCount(); ++i)
        out.push_back(markers->GetMarkerTicks(*markers->GetMarker(i)) / 65536);
    return out;
}

}  // namespace vexil_test
