#include "files/project_tracks.h"

std::vector<CTrack*> ProjectTracks(CSeq* seq, bool withSpecial) {
    std::vector<CTrack*> tracks;
    std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    if (withSpecial)
        ids.push_back(CTrack::kSpecialId);
    for (const std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track)
            tracks.push_back(track);
    }
    return tracks;
}
