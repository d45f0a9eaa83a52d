/*
 * Freezes or thaws soft synths as one command: the audio work goes to a freeze-tracks or
 * thaw-tracks command for each synth track, and the synths in the rack are then switched to match.
 * Create passes through Make and Do to DoIt, which walks the selected tracks and collects their
 * ids and the class ids of their synths. Those ids stay in the command, so Undo, Redo and Revert
 * need no selection. Whether m_undoGroup exists decides the mode: with it the track commands are
 * kept for undo, without it they are deleted once they have run.
 */
#include "ui/commands/cmd_freeze_synths.h"

#include <new>

#include "audio/data/aud_layer.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/aud_config.h"
#include "interfaces/audio_document.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/project_document.h"
#include "interfaces/synth_rack.h"
#include "interfaces/time_server.h"
#include "interfaces/track_strip_states.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/com/unknown.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/track_commands.h"

namespace {

// Returning a reference lets the setter and the getter share one static pointer. The pointer is
// borrowed and not released here, so whoever registers it should pass null before the object goes
// away.
ITrackStripStates*& StripStatesSlot() {
    static ITrackStripStates* states = nullptr;
    return states;
}

constexpr std::int32_t kHintStrips = 20;
constexpr std::int32_t kStripKindTrack = 0;

IAudConfig*& ConfigSlot() {
    static IAudConfig* config = nullptr;
    return config;
}

// A registered config is borrowed, while GetEngineConfig hands over a reference that is released
// on the way out. A failed read or a missing engine counts as off, so the synths then stay loaded.
BOOL FreeMemOnUnload() {
    std::int32_t flag = 0;
    if (IAudConfig* config = ConfigSlot())
        return SUCCEEDED(config->GetFreeMemOnUnload(&flag)) && flag ? TRUE : FALSE;
    IAudConfig* config = GetEngineConfig();
    if (!config)
        return FALSE;
    const BOOL on = SUCCEEDED(config->GetFreeMemOnUnload(&flag)) && flag ? TRUE : FALSE;
    config->Release();
    return on;
}

// Closes the synth's properties window, then lets its instance go.
void UnloadFrozenSynth(ISynthRack* rack, std::int32_t index) {
    // The order matters: the window shows this instance and so closes first, and the reference
    // from GetSynth is released before UnloadSynth, or it would keep the instance alive after the
    // rack lets go.
    if (IUnknown* synth = rack->GetSynth(index)) {
        if (IEffectPropsViews* views = GetEffectPropsViews())
            views->CloseEffectPropsViewFor(synth);
        synth->Release();
    }
    rack->UnloadSynth(index);
}

}  // namespace

void SetTrackStripStates(ITrackStripStates* states) { StripStatesSlot() = states; }
ITrackStripStates* GetTrackStripStates() { return StripStatesSlot(); }
void SetFreezeSynthsConfig(IAudConfig* config) { ConfigSlot() = config; }

ISynthRack* FreezeSynthRackOf(CSeq* seq) {
    if (!seq)
        return nullptr;
    // The audio document plays the project's rack (the same one); a project
    // without an audio document still has its own.
    IAudioDocument* audio = seq->GetAudioDocument();
    if (ISynthRack* rack = audio ? audio->GetSynthRack() : nullptr)
        return rack;
    return seq->GetSynthRack();
}

CSynthFreezeCommand::~CSynthFreezeCommand() = default;

CSeq* CSynthFreezeCommand::Seq() const { return m_doc ? m_doc->GetSeq() : nullptr; }

CString CSynthFreezeCommand::GetName() {
    if (m_freeze)
        return CString(LoadResString(CCmdFreezeSynths::kName));
    return CString(LoadResString(m_undoGroup ? CCmdThawSynths::kNameFull : CCmdThawSynths::kNameKeeping));
}

std::uint32_t CSynthFreezeCommand::GetCommandId() {
    return m_freeze ? CCmdFreezeSynths::kCommandId : CCmdThawSynths::kCommandId;
}

// Takes ownership of the command, which is returned on success and deleted on failure. The pointer
// returned is the one passed in, so the casts in both Creates are valid. The group has to exist
// before Do runs, because DoIt reads it to choose the mode.
CSynthFreezeCommand* CSynthFreezeCommand::Make(CSynthFreezeCommand* command, CSelection* selection,
                                               BOOL undoable) {
    if (!command)
        return nullptr;
    if (undoable)
        command->m_undoGroup = std::make_unique<CUndoComposite>(command->GetCommandId());
    // Without undo (quick refreeze, keeping thaw) the track commands are made
    // without undo too and nothing is kept for undo.
    if (!command->Do(selection)) {
        delete command;
        return nullptr;
    }
    return command;
}

CCmdFreezeSynths* CCmdFreezeSynths::Create(CSelection* selection, BOOL undoable) {
    auto* command = static_cast<CCmdFreezeSynths*>(Make(new (std::nothrow) CCmdFreezeSynths(), selection, undoable));
    // Happens after a failed freeze too. The command keeps track ids and no pointer to the
    // selection, so nothing later depends on it.
    if (selection)
        selection->SelectNone();
    if (command && GetFreezeSettings().HideMidiTracks.Get())
        command->ShowMidiTracks(FALSE);
    return command;
}

CCmdThawSynths* CCmdThawSynths::Create(CSelection* selection, BOOL undoable) {
    auto* command = static_cast<CCmdThawSynths*>(Make(new (std::nothrow) CCmdThawSynths(), selection, undoable));
    if (command)
        command->ShowMidiTracks(TRUE);
    return command;
}

BOOL CSynthFreezeCommand::Do(CSelection* selection) {
    CWaitCursorScope wait;
    m_doc = selection ? GetDocFromSeq(selection->GetSeq()) : nullptr;
    if (!m_doc)
        return FALSE;
    // Lives to the end of the function, so the transport stays paused through Revert as well.
    CTransportPauser pause(selection->GetSeq());
    m_synthClassIds.clear();
    m_trackIds.clear();
    const BOOL ok = DoIt(selection);
    if (ok)
        m_state = kDone;
    else
        Revert();
    return ok;
}

int CSynthFreezeCommand::Visit(CSelection*, CTrack* track) {
    if (IsFreezeSynthTrack(track)) {
        GuidSet synths;
        if (track->GetSoftSynths(&synths, TRUE) == S_OK)
            m_synthClassIds.insert(synths.begin(), synths.end());
    }
    // MIDI tracks are noted too, since ShowMidiTracks needs them, while class ids come from synth
    // tracks alone. Both are sets, so a synth shared by two selected tracks is switched once.
    m_trackIds.insert(track->GetTrackId());
    return 0;
}

BOOL CSynthFreezeCommand::DoIt(CSelection* selection) {
    if (!selection->ForEachSelectedTrack(this))
        return FALSE;
    CSeq* seq = selection->GetSeq();
    // Tracks without a synth are skipped here. MIDI tracks are handled together with the synth
    // track they play, and are found through the players whether they were selected or not.
    for (const std::int32_t id : m_trackIds) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track || !IsFreezeSynthTrack(track))
            continue;
        GuidSet synths;
        track->GetSoftSynths(&synths, TRUE);
        const std::set<std::int32_t> players = FreezeTracksPlaying(seq, track, synths);
        if (synths.empty() || players.empty())
            continue;  // no track plays its synths
        auto range = std::unique_ptr<CTrkEvtSelection>(new (std::nothrow) CTrkEvtSelection(seq, m_doc));
        if (!range)
            return FALSE;
        const CXTime start(seq->GetTimeServer(), std::int32_t{0});
        const CXTime end(seq->GetTimeServer(), seq->GetEndTicks(0));
        range->SetTimeRange(&start, &end, 0);
        range->SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
        for (const std::int32_t player : players) {
            CTrack* other = nullptr;
            if (SUCCEEDED(seq->GetTrackById(player, &other)) && other && !other->IsAudioTrack())
                range->SelectTrack(player, TRUE, 0, 0xFFFFFFFFu);
        }
        const BOOL undoable = m_undoGroup ? TRUE : FALSE;
        CCommand* made = m_freeze ? static_cast<CCommand*>(CCmdFreezeTracks::Create(range.get(), undoable))
                                  : static_cast<CCommand*>(CCmdThawTracks::Create(range.get(), undoable));
        // Do then calls Revert, which rolls back the track commands already in the group.
        if (!made)
            return FALSE;
        // The group takes the command over. Without a group, deleting the command drops only its
        // records; its changes to the project stay.
        if (m_undoGroup)
            m_undoGroup->Add(made);
        else
            delete made;
    }
    // The synths change state only after the track commands, because a render still needs its
    // synth loaded and running.
    if (m_freeze)
        ApplySynthState(1);
    else
        ApplySynthState(m_undoGroup ? 0 : 2);
    return TRUE;
}

// States 0 and 2 leave the synth playing, 1 leaves it switched off. Switching on reloads the
// instance before enabling it; switching off unloads it only when the engine is to free memory. A
// synth that is not in the rack gives a negative index and is passed over.
void CSynthFreezeCommand::ApplySynthState(std::int32_t state) {
    ISynthRack* rack = FreezeSynthRackOf(Seq());
    if (!rack)
        return;
    const BOOL on = state == 0 || state == 2 ? TRUE : FALSE;
    const BOOL freeMem = on ? FALSE : FreeMemOnUnload();
    for (const GUID& clsid : m_synthClassIds) {
        const std::int32_t index = rack->FindByClsid(clsid);
        if (index < 0)
            continue;
        rack->SetSynthFreezeState(index, state);
        if (on)
            rack->ReloadSynth(index);
        else if (freeMem)
            UnloadFrozenSynth(rack, index);
        rack->EnableSynth(index, on);
    }
}

BOOL CSynthFreezeCommand::Revert() {
    if (!m_doc)
        return FALSE;
    if (m_undoGroup)
        m_undoGroup->Rollback();
    ApplySynthState(m_freeze ? 0 : 1);
    // Back in kNew, the command is refused by both Undo and Redo.
    m_state = kNew;
    return TRUE;
}

BOOL CSynthFreezeCommand::Undo() {
    // Only an undoable command is kept in the history.
    if (m_state != kDone || !m_doc || !m_undoGroup)
        return FALSE;
    CTransportPauser pause(Seq());
    ApplySynthState(m_freeze ? 0 : 1);
    m_undoGroup->Undo();
    m_state = kUndone;
    // Undoing a freeze shows the strips whatever the setting says. Undoing a thaw follows
    // HideMidiTracks as it is now, not as it was when the command ran.
    if (m_freeze)
        ShowMidiTracks(TRUE);
    else if (GetFreezeSettings().HideMidiTracks.Get())
        ShowMidiTracks(FALSE);
    return TRUE;
}

BOOL CSynthFreezeCommand::Redo() {
    if (m_state != kUndone || !m_doc || !m_undoGroup)
        return FALSE;
    CTransportPauser pause(Seq());
    // A thaw gives 0 here and not 2, because state 2 belongs to the thaw without an undo group,
    // which was turned away above.
    ApplySynthState(m_freeze ? 1 : 0);
    m_undoGroup->Redo();
    m_state = kDone;
    if (!m_freeze)
        ShowMidiTracks(TRUE);
    else if (GetFreezeSettings().HideMidiTracks.Get())
        ShowMidiTracks(FALSE);
    return TRUE;
}

// Covers the tracks the selection walk visited, so a MIDI track that was frozen only because it
// plays a selected synth keeps its strip as it is. Ids are looked up afresh, and a track that
// can't be found is skipped.
void CSynthFreezeCommand::ShowMidiTracks(BOOL visible) {
    ITrackStripStates* strips = GetTrackStripStates();
    CSeq* seq = Seq();
    if (!strips || !seq)
        return;
    for (const std::int32_t id : m_trackIds) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track && !track->IsAudioTrack())
            strips->SetStripState(m_doc, kStripKindTrack, id, visible);
    }
    m_doc->Notify(nullptr, kHintStrips, -1);
}

BOOL RunFreezeSynths(CSelection* selection) {
    return PushFreezeCommand(selection, CCmdFreezeSynths::Create(selection, TRUE));
}
BOOL RunThawSynths(CSelection* selection) {
    return PushFreezeCommand(selection, CCmdThawSynths::Create(selection, TRUE));
}
