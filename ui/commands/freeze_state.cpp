/*
 * Switches tracks and clips between the live and the frozen sound. A track is reached through its
 * strip's audio source, the topology's bus for that node and the bus's effects chain; a clip is
 * reached through its stream and recognised by its GUID. The record sets must be filled before
 * ApplyClipState has anything to do, while ApplyTrackState works only from the ids it is given.
 */
#include "ui/commands/freeze_state.h"

#include "interfaces/aud_effects_bin.h"
#include "interfaces/audio_bus.h"
#include "interfaces/fx_chain.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"

namespace {

IAudioBus* FreezeBusOf(CTrack* track) {
    if (!track)
        return nullptr;
    // Stays negative unless the strip names a source, so a track without one ends here with null.
    std::int32_t node = -1;
    if (FAILED(track->GetStrip().GetAudioSource(&node)) || node < 0)
        return nullptr;
    CSeq* seq = track->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetBus(node, &bus)))
        return nullptr;
    return bus;
}

}  // namespace

void SetTrackFrozen(CTrack* track, BOOL frozen) {
    IAudioBus* bus = FreezeBusOf(track);
    IFxChain* chain = bus ? bus->GetFxChain() : nullptr;
    if (!chain)
        return;
    // Bypass and EQ move in opposite directions: frozen gives bypass on and EQ off, since the
    // rendered audio would otherwise be processed a second time.
    chain->SetBypassed(frozen ? TRUE : FALSE);
    // The chain's EQ side; switching it on makes the EQ when the chain has none.
    if (auto* eq = dynamic_cast<IAudEffectsBin*>(chain))
        eq->EnableBuiltInEq(frozen ? FALSE : TRUE);
}

std::int32_t GetTrackFreezeState(CTrack* track) { return track ? track->GetStrip().freezeState : 0; }

// The stream set holds plain pointers, so emptying it deletes no stream.
void CFreezeRecordSets::ClearRecords() {
    SourceStreams.clear();
    LiveClips.clear();
    FrozenClips.clear();
}

void CFreezeRecordSets::ApplyClipState(std::int32_t state) {
    for (CStream* stream : SourceStreams) {
        CClip* clip = stream ? stream->GetClipPtr() : nullptr;
        GUID id{};
        if (!clip || FAILED(clip->GetGuid(&id)))
            continue;
        // States 0 and 2 are treated alike here: in both, live clips sound and frozen clips are
        // muted.
        const bool frozenState = state == freeze::kFrozen;
        // The first argument holds the flags to clear, the second those to set. In state 1 a live
        // clip gets (0, 4) and is muted; in state 2 it gets (4, 0) and sounds again. An id in both
        // sets counts as live.
        if (LiveClips.count(id))
            clip->SetFlags(frozenState ? 0 : freeze::kFreezeMuteFlag, frozenState ? freeze::kFreezeMuteFlag : 0);
        else if (FrozenClips.count(id))
            clip->SetFlags(frozenState ? freeze::kFreezeMuteFlag : 0, frozenState ? 0 : freeze::kFreezeMuteFlag);
    }
}

void CFreezeRecordSets::ApplyTrackState(CSeq* seq, IProjectDocument* document,
                                        const std::set<std::int32_t>& tracks, std::int32_t state) {
    if (!seq)
        return;
    for (const std::int32_t id : tracks) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track || !track->IsAudioTrack())
            continue;
        if (state == freeze::kFrozen)
            SetTrackFrozen(track, TRUE);
        else if (state == freeze::kNotFrozen || state == freeze::kUnfrozen)
            SetTrackFrozen(track, FALSE);
        // Stored before the notices go out, so that a view reading the state in response sees the
        // new one. Without a document the state still changes, silently.
        track->GetStrip().SetFreezeState(state);
        if (document) {
            document->Notify(nullptr, freeze::kHintTrackStreams, id);
            document->Notify(nullptr, freeze::kHintTrackProps, id);
        }
    }
}
