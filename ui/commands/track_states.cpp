/*
 * Switches mute, solo, arm, archive, automation record, input echo and flag over a group of
 * tracks, all or nothing: a switch first asks the matching test whether every target already has
 * the state, then walks the targets to give them the opposite of that answer. Changes go straight
 * to the tracks and strips, with no undo step made here; mute, solo and arm first pass through the
 * parameter's connection groups. The document is notified, and some switches also hand on script
 * text. The script entry points at the end work apart from this: they take selected tracks alone,
 * decide per track and repaint the main window.
 */
#include "ui/commands/track_states.h"

#include <functional>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/unknown.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_prop_records.h"
#include "ui/shell/shell_state.h"

namespace {

using platform::com::ComPtr;

constexpr std::int32_t kHintSettings = 6;
constexpr std::int32_t kHintArm = 8;
constexpr UINT kCmdAudioEngineOnOff = 33614;

IProjectDocument* TsDocument(CSelection* selection) { return selection ? selection->GetDocument() : nullptr; }

// Calls `visit` for every target track in position order (the mains track left out); the walk
// stops when `visit` answers false. Answers how many targets were visited.
int TsForEachTarget(CSelection* selection, const std::function<bool(CTrack*, std::int32_t)>& visit) {
    IProjectDocument* document = TsDocument(selection);
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq)
        return 0;
    const std::int32_t current = track_edit::CurrentTrackId(document);
    const std::int32_t count = seq->GetTrackCount(FALSE);
    int visited = 0;
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track)
            continue;
        const std::int32_t id = track->GetTrackId();
        // The current track is a target even when other tracks are selected: with tracks 2 and 3
        // selected and 5 current, all three are visited.
        if (!selection->CheckTrackSelected(id, FALSE) && id != current)
            continue;
        ++visited;
        if (!visit(track, position))
            break;
    }
    return visited;
}

// At least one target, and every target has the state.
BOOL TsAllTargetsHave(CSelection* selection, const std::function<bool(CTrack*)>& has) {
    bool all = true;
    const int visited = TsForEachTarget(selection, [&](CTrack* track, std::int32_t) {
        all = has(track);
        return all;
    });
    // Without a target the answer is FALSE although `all` is still true, so an empty group does
    // not read as switched on.
    return visited > 0 && all ? TRUE : FALSE;
}

// The id names the one track that changed; the default -1 goes out after a switch has walked the
// whole group.
void TsNotify(CSelection* selection, std::int32_t hint, std::int32_t id = -1) {
    if (IProjectDocument* document = TsDocument(selection))
        document->Notify(nullptr, hint, id);
}

bool TsMuted(CTrack* track) { return (track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0; }
bool TsSoloed(CTrack* track) { return track->GetStrip().solo != 0; }
bool TsArmed(CTrack* track) { return track->GetStrip().recordArmed != 0; }
bool TsArchived(CTrack* track) { return track->GetStrip().archived != 0; }

// A MIDI track whose output device the engine reports as not usable.
bool TsMidiPortUnavailable(CTrack* track) {
    if (track->IsAudioTrack() || track->IsSpecial())
        return false;
    std::int32_t availability = 0;
    // Any result but S_OK counts as usable, so a track is reported only when the query succeeds
    // and gives 0.
    return track->GetStrip().GetOutputMidiDevice(&availability) == S_OK && availability == 0;
}

// The project's connection groups of one of the track's parameters; `firstOnly` stops after
// the first group, otherwise the walk stops at the first group whose notification fails.
void TsNotifyGroups(CTrack* track, const GUID& parameter, double value, bool firstOnly) {
    CSeq* seq = track->GetSeq();
    ComPtr<IParamConnectionGroups> groups;
    if (!seq || FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
        return;
    GUID any = GUID_NULL, container = CONTAINER_TRACK, type = parameter;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    if (FAILED(groups->FindByAttribute(&any, &container, track->GetTrackId(), &any, &any, &any, &type,
                                       kAnyParameter, nullptr, found.GetAddressOf(), &count)) ||
        !found)
        return;
    ComPtr<IParamConnectionGroup> group;
    // ReleaseAndGetAddressOf drops the previous group before Next writes the new one, so one
    // pointer serves the whole loop without leaking references.
    while (found->Next(1, group.ReleaseAndGetAddressOf(), nullptr) == S_OK && group) {
        if (FAILED(group->Notify(nullptr, value, FALSE)) || firstOnly)
            return;
    }
}

// Mute through the track's mute group, then the track's own mute: a track whose strip is not
// shown has no control bound to the group to pass the value on.
void TsSetMute(CTrack* track, bool on) {
    TsNotifyGroups(track, kTrackMuteParam, on ? 1.0 : 0.0, true);
    // The state is read again after the group notification: if a bound control has already set the
    // mute, the track is not set twice.
    if (TsMuted(track) != on) {
        track->SetMute(on ? TRUE : FALSE);
        track->SetLinkedMute(on ? TRUE : FALSE);
    }
}

void TsSetSolo(CTrack* track, bool on) {
    TsNotifyGroups(track, kTrackSoloParam, on ? 1.0 : 0.0, true);
    // Unlike mute and arm, solo is written without comparing first, so the linked solo is set even
    // when the track already has the value.
    track->SetSolo(on ? TRUE : FALSE);
    track->SetLinkedSolo(on ? TRUE : FALSE);
}

void TsSetArm(CTrack* track, bool on) {
    TsNotifyGroups(track, kTrackArmParam, on ? 1.0 : 0.0, true);
    if (TsArmed(track) != on)
        track->SetRecordArm(on ? TRUE : FALSE);
}

void TsRepaintMainWindow() {
    if (CWnd* main = AfxGetMainWnd())
        main->Invalidate(TRUE);
}

}  // namespace

BOOL AreSelectedTracksMuted(CSelection* selection) { return TsAllTargetsHave(selection, TsMuted); }
BOOL AreSelectedTracksArchived(CSelection* selection) { return TsAllTargetsHave(selection, TsArchived); }
BOOL AreSelectedTracksSoloed(CSelection* selection) { return TsAllTargetsHave(selection, TsSoloed); }
BOOL AreSelectedTracksArmed(CSelection* selection) { return TsAllTargetsHave(selection, TsArmed); }
BOOL AreSelectedTracksAutomationArmed(CSelection* selection) {
    return TsAllTargetsHave(selection, [](CTrack* track) {
        return !track->IsSpecial() && track->GetStrip().IsAutomationRecordEnabled() != 0;
    });
}
BOOL AreSelectedTracksEchoing(CSelection* selection) {
    return TsAllTargetsHave(selection, [](CTrack* track) { return track->GetStrip().GetInputEcho() != 0; });
}
BOOL AreSelectedTracksFlagged(CSelection* selection) {
    return TsAllTargetsHave(selection, [](CTrack* track) { return track->GetStrip().GetTrackFlag() != 0; });
}

void MuteSelectedTracks(CSelection* selection) {
    // Decided once before the walk, because the walk changes what the test reads. With one of two
    // targets muted the test is FALSE, so both are muted; the next run finds both muted and
    // unmutes them.
    const bool on = !AreSelectedTracksMuted(selection);
    TsForEachTarget(selection, [on](CTrack* track, std::int32_t position) {
        TsSetMute(track, on);
        // The recorded -1 is the toggle value; the track is named by its position, not by its id.
        RecordScriptText(u"(TrackActive -1 %d)", position);
        return true;
    });
    TsNotify(selection, kHintSettings);
}

void SoloSelectedTracks(CSelection* selection) {
    const bool on = !AreSelectedTracksSoloed(selection);
    TsForEachTarget(selection, [on](CTrack* track, std::int32_t position) {
        RecordScriptText(u"(TrackSolo -1 %d)", position);
        TsSetSolo(track, on);
        return true;
    });
    TsNotify(selection, kHintSettings);
}

void ArmSelectedTracks(CSelection* selection) {
    // Checked before anything is touched, so a call during recording leaves the arm states, the
    // script text and the views as they were.
    if (shell::IsTransportRecording())
        return;
    const bool on = !AreSelectedTracksArmed(selection);
    IProjectDocument* document = TsDocument(selection);
    {
        // The inner block ends the pauser's life before the notifications below are sent.
        CTransportPauser pause(document ? document->GetSeq() : nullptr);
        TsForEachTarget(selection, [on](CTrack* track, std::int32_t position) {
            // A MIDI track without a usable device keeps its arm state and records no text; true
            // lets the walk go on to the next target.
            if (TsMidiPortUnavailable(track))
                return true;
            TsSetArm(track, on);
            RecordScriptText(u"(TrackRecordEnable -1 %d)", position);
            return true;
        });
    }
    TsNotify(selection, kHintSettings);
    TsNotify(selection, kHintArm);
}

void ArchiveSelectedTracks(CSelection* selection) {
    const bool on = !AreSelectedTracksArchived(selection);
    TsForEachTarget(selection, [on, selection](CTrack* track, std::int32_t position) {
        // Arm is dropped whichever way the archive switch goes, and solo likewise below. The track
        // is changed first and its groups are told afterwards until one fails, whereas TsSetArm
        // tells the first group and then sets the track.
        if (TsArmed(track)) {
            track->SetRecordArm(FALSE);
            TsNotifyGroups(track, kTrackArmParam, 0.0, false);
        }
        track->GetStrip().SetArchived(on ? TRUE : FALSE);
        if (TsSoloed(track)) {
            track->SetSolo(FALSE);
            TsNotifyGroups(track, kTrackSoloParam, 0.0, false);
        }
        TsNotify(selection, kHintSettings, track->GetTrackId());
        RecordScriptText(u"(TrackArchive -1 %d)", position);
        return true;
    });
}

void ArmAutomationOfSelectedTracks(CSelection* selection) {
    const bool on = !AreSelectedTracksAutomationArmed(selection);
    TsForEachTarget(selection, [on](CTrack* track, std::int32_t) {
        if (!track->IsSpecial())
            track->GetStrip().EnableAutomationRecord(on ? TRUE : FALSE);
        return true;
    });
    TsNotify(selection, kHintSettings);
}

void EchoSelectedTracks(CSelection* selection) {
    const bool on = !AreSelectedTracksEchoing(selection);
    TsForEachTarget(selection, [on](CTrack* track, std::int32_t) {
        {
            CTransportPauser pause(track->GetSeq());
            track->GetStrip().SetInputEcho(on ? 1 : 0);
        }
        if (on) {
            IRenderEngine* render = GetGuardRenderEngine();
            // SendMessageW returns only after the window has handled the command, so the next
            // target's check reads the run state it left; an engine that is no longer stopped gets
            // no second command.
            if (render && render->GetRunState() == IRenderEngine::kRunStopped)
                if (CWnd* main = AfxGetMainWnd())
                    ::SendMessageW(main->GetSafeHwnd(), WM_COMMAND, kCmdAudioEngineOnOff, 0);
        }
        return true;
    });
    TsNotify(selection, kHintSettings);
}

void FlagSelectedTracks(CSelection* selection) {
    const bool on = !AreSelectedTracksFlagged(selection);
    TsForEachTarget(selection, [on](CTrack* track, std::int32_t) {
        track->GetStrip().SetTrackFlag(on ? TRUE : FALSE);
        return true;
    });
    TsNotify(selection, kHintSettings);
}

namespace {

// Walks the selected tracks (no current track) and sets one flag from the script's state.
void TsApplyScriptState(CSelection* selection, std::int32_t state, bool (*get)(CTrack*),
                        void (*set)(CTrack*, BOOL)) {
    IProjectDocument* document = TsDocument(selection);
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq || (selection->IsEmpty() && !selection->IsAnyTrackSelected()))
        return;
    bool changed = false;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track ||
            !selection->CheckTrackSelected(track->GetTrackId(), FALSE))
            continue;
        const bool was = get(track);
        // -1 inverts each track by itself, 0 sets the flag and any other value clears it. With -1,
        // one soloed and one unsoloed track swap states, where the menu switch would solo both.
        const bool want = state == -1 ? !was : state == 0;
        set(track, want ? TRUE : FALSE);
        // The flag is read back after the setter, so a change the setter did not carry out causes
        // no repaint.
        changed = changed || get(track) != was;
    }
    if (changed)
        TsRepaintMainWindow();
}

}  // namespace

void ApplyScriptTrackSolo(CSelection* selection, std::int32_t state) {
    // Calls SetSolo alone: unlike TsSetSolo, it touches neither the connection groups nor the
    // linked solo itself.
    TsApplyScriptState(selection, state, TsSoloed, [](CTrack* track, BOOL on) { track->SetSolo(on); });
}

void ApplyScriptTrackRecordEnable(CSelection* selection, std::int32_t state) {
    // The test and the setter must address the same flag, since both the toggle and the repaint
    // decision rely on reading it.
    TsApplyScriptState(selection, state, TsArmed, [](CTrack* track, BOOL on) { track->SetRecordArm(on); });
}
