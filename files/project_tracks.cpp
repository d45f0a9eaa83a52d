#include "files/project_tracks.h"

std::vector<CTrack*> ProjectTracks(CSeq* seq, bool withSpecial) {
    const std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    std::vector<CTrack*> tracks;
    // Room for every track at once: the list is taken on each pass over the
    // project after a load.
    tracks.reserve(ids.size() + 1);
    auto add = [&](std::int32_t id) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track)
            tracks.push_back(track);
    };
    for (const std::int32_t id : ids)
        add(id);
    if (withSpecial)
        add(CTrack::kSpecialId);
    return tracks;
}
