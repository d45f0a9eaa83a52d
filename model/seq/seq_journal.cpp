// The members the change journal calls on a project and its tracks.
#include <algorithm>
#include <vector>

#include "interfaces/audio_bus.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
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
    // The track's bus holds its place in the track order: it goes with the track, or leaves
    // the old project when the target has one under its id already. A bus left behind would
    // keep the old order one longer than its tracks, and every reorder after it would fail.
    ITopologyManager* from = old ? old->GetTopology() : nullptr;
    ITopologyManager* to = target->GetTopology();
    std::int32_t position = -1;
    bool busLeft = false;
    if (from && to && from != to && SUCCEEDED(from->GetBusIndex(ITopologyManager::kListTracks, m_index, &position))) {
        busLeft = true;
        IAudioBus* there = nullptr;
        if (SUCCEEDED(to->GetBus(m_index, &there)) && there) {
            from->DeleteBus(m_index);
        } else if (FAILED(from->TransferBus(m_index, to))) {
            // A graph that cannot move buses gets a fresh one for the track (without the old
            // bus's connections).
            to->CreateBus(ITopologyManager::kListTracks, m_index, 0, nullptr);
            from->DeleteBus(m_index);
        }
    }
    // The display order lives beside the track map: without these steps the
    // old project would keep a position for a track it no longer has.
    std::vector<std::int32_t> ids;
    if (old && SUCCEEDED(old->GetTrackIds(&ids, FALSE))) {
        const auto gone = std::remove(ids.begin(), ids.end(), m_index);
        if (gone != ids.end()) {
            ids.erase(gone, ids.end());
            old->ReorderTracks(ids);
            busLeft = true;
        }
        // The folder rows were rebuilt while the order still held the track.
        if (busLeft)
            old->NotifyFolderTracksChanged();
    }
    ids.clear();
    if (SUCCEEDED(target->GetTrackIds(&ids, FALSE)) &&
        std::find(ids.begin(), ids.end(), m_index) == ids.end()) {
        ids.push_back(m_index);
        target->ReorderTracks(ids);
    }
    // The folder rows follow even when the track's bus brought its place in the order along.
    target->NotifyFolderTracksChanged();
}
