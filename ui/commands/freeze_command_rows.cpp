#include "ui/commands/freeze_command_rows.h"

#include <cstdint>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace commands {

namespace {

constexpr std::int32_t kHintSelection = 13;

CTrack* FreezeCurrentTrack(CQuorvaneMFCDoc& doc) {
    CSeq* seq = doc.GetSeq();
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(doc.GetCurrentTrack(), &track)))
        return nullptr;
    return track;
}

// The selection holds the track with its events over the whole project.
void SelectWholeTrack(CTrkEvtSelection& selection, CSeq* seq, std::int32_t id) {
    const CXTime start(seq->GetTimeServer(), std::int32_t{0});
    const CXTime end(seq->GetTimeServer(), seq->GetEndTicks(0));
    selection.SetTimeRange(&start, &end, 0);
    selection.SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
}

// Runs `act` on the document's selection made into the current track over
// the whole project, then clears it and tells the views.
template <typename Act>
void RunOnCurrentTrack(CQuorvaneMFCDoc& doc, Act act) {
    CTrack* track = FreezeCurrentTrack(doc);
    CSelection* own = doc.GetSelection();
    if (!track || !own || !own->IsTrackEventSelection())
        return;
    auto& selection = static_cast<CTrkEvtSelection&>(*own);
    selection.SelectNone();
    SelectWholeTrack(selection, doc.GetSeq(), track->GetTrackId());
    act(track, &selection);
    selection.SelectNone();
    doc.Notify(nullptr, kHintSelection, 0);
}

// Whether the freeze could run on a selection of the track alone.
BOOL CanFreezeTrackAlone(CQuorvaneMFCDoc& doc, CTrack* track) {
    auto probe = std::make_unique<CTrkEvtSelection>(doc.GetSeq(), nullptr);
    SelectWholeTrack(*probe, doc.GetSeq(), track->GetTrackId());
    return CanFreezeTracks(probe.get());
}

}  // namespace

BOOL CanFreezeTracks(CSelection* selection) {
    if (!selection || shell::IsTransportPlaying() || selection->IsEmpty() || !selection->HasSelectedAudioEvents())
        return FALSE;
    CSeq* seq = selection->GetSeq();
    if (!seq || seq->GetEndTicks(0) <= 0)
        return FALSE;
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        std::int32_t id = -1;
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackIndexAt(position, &id)) || FAILED(seq->GetTrackById(id, &track)) || !track)
            return FALSE;
        if (track->IsAudioTrack() && selection->IsTrackSelected(id) &&
            GetTrackFreezeState(track) == freeze::kFrozen)
            return FALSE;
    }
    return TRUE;
}

void InstallFreezeCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdFreezeTrack, [d] {
        RunOnCurrentTrack(*d, [](CTrack* track, CTrkEvtSelection* selection) {
            if (GetTrackFreezeState(track) == freeze::kUnfrozen)
                delete CCmdFreezeTracks::Create(selection, FALSE);
            else
                RunFreezeTracks(selection);
        });
    });
    doc.AddUpdateRow(kCmdFreezeTrack, [d](CCmdUI* ui) {
        CTrack* track = FreezeCurrentTrack(*d);
        const std::int32_t state = GetTrackFreezeState(track);
        if (track && track->IsAudioTrack() && !IsFreezeSynthTrack(track))
            ui->SetText(LoadResString(state == freeze::kUnfrozen ? kIdsRefreezeTrack : kIdsFreezeTrack));
        // Freezing from state 0 renders, which needs the offline bounce.
        const bool canRun = state == freeze::kUnfrozen || (state == freeze::kNotFrozen && HasFreezeRangeRenderer());
        ui->Enable(track && canRun && !shell::IsTransportRecording() && CanFreezeTrackAlone(*d, track)
                       ? TRUE
                       : FALSE);
    });
    doc.AddCommandRow(kCmdThawTrack, [d] {
        RunOnCurrentTrack(*d, [](CTrack*, CTrkEvtSelection* selection) { RunThawTracks(selection); });
    });
    doc.AddCommandRow(kCmdThawTrackKeeping, [d] {
        RunOnCurrentTrack(*d, [](CTrack*, CTrkEvtSelection* selection) {
            delete CCmdThawTracks::Create(selection, FALSE);
        });
    });
    for (const UINT id : {kCmdThawTrack, kCmdThawTrackKeeping}) {
        doc.AddUpdateRow(id, [d](CCmdUI* ui) {
            CTrack* track = FreezeCurrentTrack(*d);
            // A synth track thaws with its synth.
            const bool plain = track && track->IsAudioTrack() && !IsFreezeSynthTrack(track);
            ui->Enable(plain && GetTrackFreezeState(track) == freeze::kFrozen ? TRUE : FALSE);
        });
    }
}

}  // namespace commands
