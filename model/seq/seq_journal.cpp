// The members the change journal calls on a project and its tracks.
#include <algorithm>
#include <vector>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"

void CSeq::CopySettingsTo(CSeq* other) {
    if (other)
        other->CopySettingsFrom(this);
}

HRESULT CSeq::SetTimeServer(ITimeServer* server) {
    return server ? SetConverter(server) : E_INVALIDARG;
}

void CTrack::RestoreForJournal(CSeq* target) {
    CSeq* old = m_seq;
    if (!target || old == target)
        return;
    MoveToSequence(target);
    if (m_index == kSpecialId)
        return;
    // The display order lives beside the track map: without these steps the
    // old project would keep a position for a track it no longer has.
    std::vector<std::int32_t> ids;
    if (old && SUCCEEDED(old->GetTrackIds(&ids, FALSE))) {
        const auto gone = std::remove(ids.begin(), ids.end(), m_index);
        if (gone != ids.end()) {
            ids.erase(gone, ids.end());
            old->ReorderTracks(ids);
            // The folder rows were rebuilt while the order still held the track.
            old->NotifyFolderTracksChanged();
        }
    }
    ids.clear();
    if (SUCCEEDED(target->GetTrackIds(&ids, FALSE)) &&
        std::find(ids.begin(), ids.end(), m_index) == ids.end()) {
        ids.push_back(m_index);
        target->ReorderTracks(ids);
        target->NotifyFolderTracksChanged();
    }
}
