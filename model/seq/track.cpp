#include "model/seq/track.h"

#include <new>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"

CTrack* CTrack::CreateTrack(CSeq* seq, std::int32_t id, std::int32_t, std::int32_t) {
    if (id < 0 || !seq)
        return nullptr;
    CTrack* track = new (std::nothrow) CTrack(seq->GetTimeServer());
    if (!track)
        return nullptr;
    track->SetParent(seq);
    track->m_index = id;
    track->m_special = id == kSpecialId ? 1 : 0;
    CTrack* entered = nullptr;
    // An id that already has a track keeps it; the new one would belong to
    // nobody.
    if (FAILED(seq->AddTrack(track)) || FAILED(seq->GetTrackById(id, &entered)) ||
        entered != track) {
        delete track;
        return nullptr;
    }
    return track;
}

void CTrack::DestroyTrack(CTrack* track) {
    if (!track)
        return;
    if (auto* seq = dynamic_cast<CSeq*>(track->GetParent()))
        seq->RemoveTrack(track);
    delete track;
}
