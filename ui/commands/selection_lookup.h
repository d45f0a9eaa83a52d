// Lookups the selection's sources share: a stream's track id, a track by id
// and whether a stream's event data has other owners.
#pragma once

#include <cstdint>

#include "interfaces/stream_track.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

namespace selection_lookup {

// -1 for a stream without a track.
inline std::int32_t TrackIdOf(CStream* stream) {
    IStreamTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? track->GetTrackId() : -1;
}

// Null when the project has no such track.
inline CTrack* FindTrack(CSeq* seq, std::int32_t id) {
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(id, &track)))
        return nullptr;
    return track;
}

inline bool SharesData(CStream* stream) {
    const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
    return owners && owners->GetCount() > 1;
}

}  // namespace selection_lookup
