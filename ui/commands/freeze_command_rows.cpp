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
#include "platform/ui/input.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/freeze_settings.h"
#include "interfaces/synth_rack.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/guid_set.h"
#include "ui/commands/cmd_freeze_synths.h"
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

// The freeze state of the synth track FindSynthTracks answers for the
// current track, the selection made into the synths' players; -1 when there
// is no such track.
std::int32_t SelectSynthPlayers(CQuorvaneMFCDoc& doc, CTrkEvtSelection& selection, bool onlyOn) {
    CTrack* synthTrack = FindSynthTracks(doc, FreezeCurrentTrack(doc), &selection, onlyOn ? TRUE : FALSE);
    return synthTrack ? GetTrackFreezeState(synthTrack) : -1;
}

// Runs `act` with the synth tracks' state on the document's selection made
// into the players of the current track's synths, then clears it and tells
// the views.
template <typename Act>
void RunOnSynthPlayers(CQuorvaneMFCDoc& doc, bool onlyOn, Act act) {
    CSelection* own = doc.GetSelection();
    if (!own || !own->IsTrackEventSelection() || !doc.GetSeq())
        return;
    // Without a current track the rows do nothing at all.
    if (!FreezeCurrentTrack(doc))
        return;
    auto& selection = static_cast<CTrkEvtSelection&>(*own);
    const std::int32_t state = SelectSynthPlayers(doc, selection, onlyOn);
    if (state >= 0) {
        CTransportPauser pause(doc.GetSeq());
        act(state, &selection);
    }
    selection.SelectNone();
    doc.Notify(nullptr, kHintSelection, 0);
}

}  // namespace

namespace {

// Whether the project may be frozen at all: not while the transport plays
// and not when it ends at its start. Then `test` visits the selected tracks
// in track order (special track included): kFound at the first it holds
// for, kNone when none, kFailed when a position cannot be looked up.
enum class TrackScan { kFound, kNone, kFailed };
template <typename Test>
TrackScan ScanSelectedTracks(CSelection* selection, Test test) {
    CSeq* seq = selection->GetSeq();
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        std::int32_t id = -1;
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackIndexAt(position, &id)) || FAILED(seq->GetTrackById(id, &track)) || !track)
            return TrackScan::kFailed;
        if (selection->IsTrackSelected(id) && test(track))
            return TrackScan::kFound;
    }
    return TrackScan::kNone;
}

bool ProjectMayFreeze(CSelection* selection) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    return seq && !shell::IsTransportPlaying() && seq->GetEndTicks(0) > 0;
}

}  // namespace

CTrack* FindSynthTracks(CQuorvaneMFCDoc& doc, CTrack* track, CTrkEvtSelection* selection, BOOL onlyMarked) {
    CSeq* seq = doc.GetSeq();
    GuidSet synths;
    if (!seq || !track || track->GetSoftSynths(&synths, TRUE) != S_OK)
        return nullptr;
    ISynthRack* rack = FreezeSynthRackOf(seq);
    // The synths freeze together only when the rack holds them in one state.
    std::int32_t rackState = -1;
    for (auto it = synths.begin(); it != synths.end();) {
        const std::int32_t index = rack ? rack->FindByClsid(*it) : -1;
        if (onlyMarked && (index < 0 || rack->IsConnected(index) != S_OK)) {
            it = synths.erase(it);
            continue;
        }
        std::int32_t state = 0;
        if (index >= 0 && SUCCEEDED(rack->GetSynthFreezeState(index, &state))) {
            if (rackState >= 0 && rackState != state)
                return nullptr;
            rackState = state;
        }
        ++it;
    }
    if (synths.empty())
        return nullptr;
    if (selection)
        selection->SelectNone();
    CTrack* found = nullptr;
    for (const std::int32_t id : FreezeTracksPlaying(seq, nullptr, synths)) {
        CTrack* player = nullptr;
        if (FAILED(seq->GetTrackById(id, &player)) || !player)
            return nullptr;
        if (IsFreezeSynthTrack(player))
            found = player;
        if (selection)
            selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
        else if (found)
            break;
    }
    return found;
}

BOOL CanFreezeSynths(CSelection* selection) {
    if (!ProjectMayFreeze(selection))
        return FALSE;
    const TrackScan scan = ScanSelectedTracks(selection, [](CTrack* track) {
        GuidSet synths;
        return IsFreezeSynthTrack(track) || (!track->IsAudioTrack() && track->GetSoftSynths(&synths, FALSE) == S_OK);
    });
    return scan == TrackScan::kFound ? TRUE : FALSE;
}

BOOL CanFreezeTracks(CSelection* selection) {
    if (!ProjectMayFreeze(selection) || selection->IsEmpty() || !selection->HasSelectedAudioEvents())
        return FALSE;
    // Not when a selected audio track is frozen.
    const TrackScan scan = ScanSelectedTracks(selection, [](CTrack* track) {
        return track->IsAudioTrack() && GetTrackFreezeState(track) == freeze::kFrozen;
    });
    return scan == TrackScan::kNone ? TRUE : FALSE;
}

void RunFreezeOptionsFromDocument() {
    // The sheet opens over the main window and the focus goes back where it was.
    const HWND focus = ::GetFocus();
    if (CWnd* main = AfxGetMainWnd())
        ::SetFocus(main->GetSafeHwnd());
    RunFreezeOptionsCommand();
    if (focus && ::IsWindow(focus))
        ::SetFocus(focus);
}

void InstallFreezeCommandRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdFreezeOptions, [] { RunFreezeOptionsFromDocument(); });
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
    doc.AddCommandRow(kCmdFreezeSynth, [d] {
        RunOnSynthPlayers(*d, true, [](std::int32_t state, CTrkEvtSelection* selection) {
            if (state == freeze::kUnfrozen)
                delete CCmdFreezeSynths::Create(selection, FALSE);
            else
                RunFreezeSynths(selection);
        });
    });
    doc.AddUpdateRow(kCmdFreezeSynth, [d](CCmdUI* ui) {
        auto probe = std::make_unique<CTrkEvtSelection>(d->GetSeq(), nullptr);
        const std::int32_t state = d->GetSeq() ? SelectSynthPlayers(*d, *probe, true) : -1;
        if (state == freeze::kUnfrozen || state == freeze::kNotFrozen)
            ui->SetText(LoadResString(state == freeze::kUnfrozen ? kIdsRefreezeSynth : kIdsFreezeSynth));
        // Freezing from state 0 renders, which needs the offline bounce.
        const bool canRun = state == freeze::kUnfrozen || (state == freeze::kNotFrozen && HasFreezeRangeRenderer());
        ui->Enable(canRun && !shell::IsTransportRecording() && CanFreezeSynths(probe.get()) ? TRUE : FALSE);
    });
    doc.AddCommandRow(kCmdThawSynth, [d] {
        RunOnSynthPlayers(*d, false, [](std::int32_t, CTrkEvtSelection* selection) { RunThawSynths(selection); });
    });
    doc.AddCommandRow(kCmdThawSynthKeeping, [d] {
        RunOnSynthPlayers(*d, false, [](std::int32_t, CTrkEvtSelection* selection) {
            delete CCmdThawSynths::Create(selection, FALSE);
        });
    });
    for (const UINT id : {kCmdThawSynth, kCmdThawSynthKeeping}) {
        doc.AddUpdateRow(id, [d](CCmdUI* ui) {
            auto probe = std::make_unique<CTrkEvtSelection>(d->GetSeq(), nullptr);
            const std::int32_t state = d->GetSeq() ? SelectSynthPlayers(*d, *probe, false) : -1;
            ui->Enable(state == freeze::kFrozen ? TRUE : FALSE);
        });
    }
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
