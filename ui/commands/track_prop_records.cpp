/*
 * Carries out undoable track edits, each as a record that sets a property on a group of tracks. A
 * record collects its targets into a map from track id to old value; Redo saves each old value and
 * writes the new one, and Undo writes the old ones back. Values travel in 64-bit slots holding an
 * integer or the bits of a double. RunRecord starts a record from its prompt and hands it to the
 * undo history, while a script call selects tracks for the length of the edit and then restores
 * the selection. The port record replaces several of these steps, since it changes routing.
 */
#include "ui/commands/track_prop_records.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/project_document.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "midi/ports/port_enum.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace track_edit {

// Answers -1 both for a null document and for one that is not a CBaseDocument.
std::int32_t CurrentTrackId(IProjectDocument* document) {
    auto* base = dynamic_cast<CBaseDocument*>(document);
    return base ? base->GetCurrentTrack() : -1;
}

// Records keep track ids, not pointers, and look the track up at each use. Null means the track is
// gone or there is no sequence, and callers skip it.
CTrack* TrackWithId(CSeq* seq, std::int32_t id) {
    CTrack* track = nullptr;
    return seq && SUCCEEDED(seq->GetTrackById(id, &track)) ? track : nullptr;
}

}  // namespace track_edit

namespace {

// Name strings of the records.
constexpr std::uint32_t kStrVolume = 17177;
// Several of these numbers appear again as literal captions in the Prompt methods, such as 17179
// in CCmdTrackPan::Prompt, so a renumbering has to change both places.
constexpr std::uint32_t kStrPan = 17179;
constexpr std::uint32_t kStrMute = 17296;
constexpr std::uint32_t kStrArchive = 16708;
constexpr std::uint32_t kStrKey = 17165;
constexpr std::uint32_t kStrVelocity = 17167;
constexpr std::uint32_t kStrTime = 17169;
constexpr std::uint32_t kStrPort = 18452;
constexpr std::uint32_t kStrChannel = 17171;
constexpr std::uint32_t kStrBank = 17173;
constexpr std::uint32_t kStrPatch = 17175;

CString RecStringOf(std::uint32_t id) { return CString(LoadResString(id)); }

// A null track counts as not audio.
bool RecIsAudio(CTrack* track) { return track && track->IsAudioTrack(); }

// Walks the target rule: the selected tracks in track order, else the current track. FALSE
// without a document or with neither.
BOOL RecWalkTargets(CSelection* selection, BOOL* hasMidi, BOOL* hasAudio, std::map<std::int32_t, std::uint64_t>* out) {
    *hasMidi = FALSE;
    *hasAudio = FALSE;
    IProjectDocument* document = selection ? selection->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!document || !seq)
        return FALSE;
    // Only fills the slot until Redo reads the track's real value over it.
    const std::uint64_t placeholder = CTrackPropUndoAction::FromDouble(-1.0);
    const auto take = [&](CTrack* track, std::int32_t id) {
        if (RecIsAudio(track))
            *hasAudio = TRUE;
        else
            *hasMidi = TRUE;
        if (out)
            (*out)[id] = placeholder;
    };
    // A selection settles the matter: the current track is not looked at, and the result is TRUE
    // even if no selected id leads to a track. That is why CCmdTrackMute and CCmdTrackArchive also
    // test the two kind flags in CanRun.
    if (selection->IsAnyTrackSelected()) {
        const std::int32_t count = seq->GetTrackCount(FALSE);
        for (std::int32_t position = 0; position < count; ++position) {
            const std::int32_t id = seq->GetTrackIdAt(position);
            if (!selection->CheckTrackSelected(id, FALSE))
                continue;
            // The walk follows track order, but the map sorts by id, so Redo and Undo visit the
            // tracks in id order.
            if (CTrack* track = track_edit::TrackWithId(seq, id))
                take(track, id);
        }
        return TRUE;
    }
    const std::int32_t current = track_edit::CurrentTrackId(document);
    CTrack* track = track_edit::TrackWithId(seq, current);
    if (!track)
        return FALSE;
    take(track, current);
    return TRUE;
}

BOOL RecRecording() { return shell::IsTransportRecording(); }

// Something selected, or a current track id other than -1.
BOOL RecHasSelectionOrCurrent(CSelection* selection) {
    if (!selection)
        return FALSE;
    if (selection->IsAnyTrackSelected())
        return TRUE;
    // Cheaper than RecWalkTargets: it does not check that the current id still leads to a track.
    return track_edit::CurrentTrackId(selection->GetDocument()) != -1 ? TRUE : FALSE;
}

// TRUE as soon as one target is not an audio track; audio tracks among the targets do not matter.
BOOL RecHasMidiTargetFor(CSelection* selection) {
    BOOL midi = FALSE, audio = FALSE;
    return CTrackPropUndoAction::FindTargets(selection, &midi, &audio) && midi ? TRUE : FALSE;
}

// The mute state of the strip status: 1 muted by the user.
std::int32_t RecMuteStateOf(CTrack* track) {
    // Tests only the user's own mute bit, so a strip silent for another reason still reads as 0.
    return (track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) ? 1 : 0;
}

// The bus that output 0 of an audio track feeds, with the node and output ids on the way.
HRESULT RecAudioOutputOf(CTrack* track, std::int32_t* node, std::int32_t* output, std::int32_t* bus) {
    CSeq* seq = track ? track->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return E_FAIL;
    HRESULT hr = track->GetStrip().GetAudioSource(node);
    if (FAILED(hr))
        return hr;
    IAudioProcessor* processor = nullptr;
    if (FAILED(hr = topology->GetNode(*node, &processor, nullptr)) || !processor)
        return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr = processor->GetOutputId(0, output)))
        return hr;
    std::int32_t input = 0;
    // An output without a connection is a valid answer, not a failure: bus becomes -1 and the
    // result is S_OK. Comparing with S_OK instead of using FAILED also catches success codes such
    // as S_FALSE. When an earlier step fails, bus is left untouched, so callers set it to -1
    // first.
    hr = topology->GetConnection(*node, *output, bus, &input);
    if (hr != S_OK)
        *bus = -1;
    return S_OK;
}

}  // namespace


// --- CTrackPropUndoAction ---

std::uint64_t CTrackPropUndoAction::FromDouble(double value) { return std::bit_cast<std::uint64_t>(value); }
double CTrackPropUndoAction::ToDouble(std::uint64_t value) { return std::bit_cast<double>(value); }

// Runs the same walk as CollectTargets but without a map, so it can be asked before a record
// exists. Either flag pointer may be null.
BOOL CTrackPropUndoAction::FindTargets(CSelection* selection, BOOL* hasMidiTarget, BOOL* hasAudioTarget) {
    BOOL midi = FALSE, audio = FALSE;
    const BOOL found = RecWalkTargets(selection, &midi, &audio, nullptr);
    if (hasMidiTarget)
        *hasMidiTarget = midi;
    if (hasAudioTarget)
        *hasAudioTarget = audio;
    return found;
}

BOOL CTrackPropUndoAction::HasSelectionOrCurrent(CSelection* selection) { return RecHasSelectionOrCurrent(selection); }

BOOL CTrackPropUndoAction::FindsMidiTarget(CSelection* selection) { return RecHasMidiTargetFor(selection); }

// Takes ownership of the record: it is deleted here on each failing path, and after a successful
// Push it belongs to the history. The caller must not touch it after a FALSE.
BOOL CTrackPropUndoAction::RunRecord(CTrackPropUndoAction* record, CSelection* selection) {
    if (!record)
        return FALSE;
    // Prompt both asks and applies, so on success the tracks have already changed before the
    // history sees the record.
    if (!record->Prompt(selection)) {
        delete record;
        return FALSE;
    }
    IProjectDocument* document = record->m_document ? record->m_document : selection->GetDocument();
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    // An edit the history does not hold could not be undone later, so it is taken back before the
    // record goes.
    if (!history || !history->Push(record)) {
        record->Undo();
        delete record;
        return FALSE;
    }
    return TRUE;
}

// Starts afresh on each call, dropping old values from an earlier one, so it belongs before Redo
// and never between Redo and Undo.
BOOL CTrackPropUndoAction::CollectTargets(CSelection* selection) {
    m_document = selection ? selection->GetDocument() : nullptr;
    if (!m_document)
        return FALSE;
    m_targets.clear();
    return RecWalkTargets(selection, &m_hasMidiTarget, &m_hasAudioTarget, &m_targets);
}

// The first run is simply a Redo on fresh targets; there is no separate code for doing and
// redoing.
BOOL CTrackPropUndoAction::Apply(CSelection* selection) {
    if (!CollectTargets(selection))
        return FALSE;
    return Redo();
}

void CTrackPropUndoAction::AfterChange() {
    if (m_document)
        m_document->Notify(nullptr, GetHint(), -1);
    if (RefreshesStripsAfterChange())
        RefreshStrips();
}

// Reads the old value just before writing, on each run, so an undo after a redo returns to what
// was there at that moment. Tracks that no longer exist are skipped, and the result is TRUE even
// if none is left.
BOOL CTrackPropUndoAction::Redo() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    for (auto& [id, old] : m_targets) {
        CTrack* track = track_edit::TrackWithId(seq, id);
        if (!track)
            continue;
        GetValue(track, &old);
        SetValue(track, m_newValue);
    }
    AfterChange();
    m_state = kDone;
    return TRUE;
}

BOOL CTrackPropUndoAction::Undo() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    for (const auto& [id, old] : m_targets)
        if (CTrack* track = track_edit::TrackWithId(seq, id))
            SetValue(track, old);
    // Sent once after the loop, so views update a single time for the whole group.
    AfterChange();
    m_state = kUndone;
    return TRUE;
}

BOOL CTrackPropUndoAction::RefreshStrips() {
    // The strip refresh exists only on CQuorvaneDoc; for another kind of document the loop does
    // nothing.
    auto* doc = dynamic_cast<CQuorvaneDoc*>(m_document);
    for (const auto& entry : m_targets)
        if (doc)
            doc->RefreshCurrentTrackStrip(entry.first);
    return TRUE;
}

// Turns a script's track position into a selection, so that the usual target rule picks the
// tracks. Pair it with RestoreSelection, which uses the ids saved here.
BOOL CTrackPropUndoAction::SelectForScript(CSelection* selection, std::int32_t position) {
    m_savedSelection.clear();
    CSeq* seq = selection->GetSeq();
    const std::int32_t count = seq ? seq->GetTrackCount(FALSE) : 0;
    for (std::int32_t p = 0; p < count; ++p) {
        // Ids are saved rather than positions, so the restore does not depend on the track order.
        const std::int32_t id = seq->GetTrackIdAt(p);
        if (selection->CheckTrackSelected(id, FALSE))
            m_savedSelection.insert(id);
    }
    selection->SelectNone();
    if (position == -1)
        selection->SelectAllTracks();
    else if (position >= 0 && count > 0)
        selection->SelectTrack(seq->GetTrackIdAt(std::min(position, count - 1)), TRUE, 0, 0xFFFFFFFF);
    return TRUE;
}

BOOL CTrackPropUndoAction::RestoreSelection(CSelection* selection) {
    selection->SelectNone();
    for (const std::int32_t id : m_savedSelection)
        selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    m_savedSelection.clear();
    return TRUE;
}

// The three steps must keep this order: Apply takes its targets from the temporary selection, and
// the user's own comes back afterwards. Apply's result is dropped, so the script gets an empty
// value whether or not anything changed.
CScriptValue CTrackPropUndoAction::ApplyForScript(CSelection* selection, std::int32_t position) {
    if (!selection)
        return CScriptValue{};
    SelectForScript(selection, position);
    Apply(selection);
    RestoreSelection(selection);
    return CScriptValue{};
}

CScriptValue CTrackPropUndoAction::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                                 CScriptContext* context) {
    CPropInt value(0, INT32_MIN, INT32_MAX);
    CPropInt position(0, INT32_MIN, INT32_MAX);
    SetPropsFromScriptArgs(argc, argv, context, {&value, &position});
    // Goes through the virtual ScriptValue, so volume and pan can turn 0..127 into a level.
    m_newValue = ScriptValue(value.Get());
    return ApplyForScript(selection, position.Get());
}

// The count includes one entry besides the values: 2 means a value alone, 3 a value and a
// position. The position starts at -1, which SelectForScript takes as all tracks. With another
// count the error is reported and the outputs stay as they were.
BOOL CTrackPropUndoAction::ReadValueAndPosition(std::int32_t argc, const WCHAR* const* argv, CScriptContext* context,
                                                std::int32_t* value, std::int32_t* position) {
    CPropInt valueProp(0, INT32_MIN, INT32_MAX);
    CPropInt positionProp(-1, INT32_MIN, INT32_MAX);
    if (argc == 2) {
        SetPropsFromScriptArgs(argc, argv, context, {&valueProp});
    } else if (argc == 3) {
        SetPropsFromScriptArgs(argc, argv, context, {&valueProp, &positionProp});
    } else {
        ScriptArgCountError(context, GetName());
        return FALSE;
    }
    *value = valueProp.Get();
    *position = positionProp.Get();
    return TRUE;
}

CScriptValue CTrackPropUndoAction::RunActiveFromScript(CSelection* selection, std::int32_t argc,
                                                       const WCHAR* const* argv, CScriptContext* context) {
    // Stores the script's number as it is, bypassing ScriptValue; the Redo of the mute and archive
    // records gives 0, 1 and -1 their meaning.
    std::int32_t value = 0, position = -1;
    if (!ReadValueAndPosition(argc, argv, context, &value, &position))
        return CScriptValue{};
    m_newValue = FromInt(value);
    return ApplyForScript(selection, position);
}

BOOL CTrackPropUndoAction::AskProperty(CProperty* value, UINT caption, UINT label, DWORD help) {
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    // Without a prompt service this answers as if the user had cancelled.
    return prompts && prompts->RunSingleValue(value, caption, label, help) == IDOK ? TRUE : FALSE;
}

// For prompts that need their own property type and so cannot use PromptAndApply, which always
// asks for a plain integer.
BOOL CTrackPropUndoAction::ApplyEntered(CSelection* selection, std::int32_t stored, const WCHAR* script) {
    m_newValue = FromInt(stored);
    RecordScriptText(script, stored);
    return Apply(selection);
}

BOOL CTrackPropUndoAction::PromptInt(std::int32_t initial, std::int32_t min, std::int32_t max, UINT caption,
                                     UINT label, DWORD help, std::int32_t* out) {
    CPropInt value(initial, min, max);
    if (!AskProperty(&value, caption, label, help))
        return FALSE;
    *out = value.Get();
    return TRUE;
}

namespace {

// A script's or the prompt's 0..127 as a level, held to the strip's 0..1.
std::uint64_t RecLevelOf(std::int32_t value) {
    // Scripts may pass any 32-bit number, hence the clamp: 64 gives about 0.504, 200 gives 1.0 and
    // -5 gives 0.0.
    return CTrackPropUndoAction::FromDouble(std::clamp(value * (1.0 / 127.0), 0.0, 1.0));
}

}  // namespace

BOOL CTrackPropUndoAction::PromptAndApply(CSelection* selection, const IntPrompt& prompt) {
    std::int32_t entered = 0;
    if (!PromptInt(prompt.initial, prompt.min, prompt.max, prompt.caption, prompt.label, prompt.help, &entered))
        return FALSE;
    // The offset turns the number shown into the number kept: channel 10 with an offset of -1 is
    // stored as 9, and the script text says 9 too. A level ignores the offset, and its text keeps
    // the entered 0..127, because a script's number is converted to a level again when it runs.
    const std::int32_t stored = entered + prompt.storedOffset;
    m_newValue = prompt.level ? RecLevelOf(entered) : FromInt(stored);
    RecordScriptText(prompt.script, prompt.level ? entered : stored);
    return Apply(selection);
}

// --- volume and pan ---

BOOL CCmdTrackVolume::CanRun(CSelection* selection) { return RecHasSelectionOrCurrent(selection); }
CString CCmdTrackVolume::GetName() { return RecStringOf(kStrVolume); }
std::uint64_t CCmdTrackVolume::ScriptValue(std::int32_t value) { return RecLevelOf(value); }
void CCmdTrackVolume::GetValue(CTrack* track, std::uint64_t* value) { *value = FromDouble(track->GetStrip().GetVolume()); }
void CCmdTrackVolume::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetVolume(ToDouble(value)); }
BOOL CCmdTrackVolume::Prompt(CSelection* selection) {
    // The zero before the last field is the stored offset; the final true makes the entry a level.
    return PromptAndApply(selection, {0, 0, 127, 17177, 17178, 535, u"(TrackVolume %d -1)", 0, true});
}

BOOL CCmdTrackPan::CanRun(CSelection* selection) { return RecHasSelectionOrCurrent(selection); }
CString CCmdTrackPan::GetName() { return RecStringOf(kStrPan); }
std::uint64_t CCmdTrackPan::ScriptValue(std::int32_t value) { return RecLevelOf(value); }
void CCmdTrackPan::GetValue(CTrack* track, std::uint64_t* value) { *value = FromDouble(track->GetStrip().GetPan()); }
// The slot holds a double's bits here, as GetValue above wrote them, so Undo gives back the exact
// pan.
void CCmdTrackPan::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetPan(ToDouble(value)); }
BOOL CCmdTrackPan::Prompt(CSelection* selection) {
    return PromptAndApply(selection, {0, 0, 127, 17179, 17180, 536, u"(TrackPan %d -1)", 0, true});
}

// --- mute ---

BOOL CCmdTrackMute::CanRun(CSelection* selection) {
    BOOL midi = FALSE, audio = FALSE;
    // FindTargets can succeed without having found a track, so one of the kinds must be present as
    // well.
    return FindTargets(selection, &midi, &audio) && (midi || audio) ? TRUE : FALSE;
}
CString CCmdTrackMute::GetName() { return RecStringOf(kStrMute); }
void CCmdTrackMute::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(RecMuteStateOf(track)); }
// Takes a mute state, 1 for muted, which is what Undo passes in from the saved old values. The new
// value of this record has the opposite sense and is handled in Redo.
void CCmdTrackMute::SetValue(CTrack* track, std::uint64_t value) {
    const std::int32_t v = ToInt(value);
    if (v == -1)
        track->SetMute(RecMuteStateOf(track) ? FALSE : TRUE);
    else
        track->SetMute(v != 0 ? TRUE : FALSE);
}
// Replaces the base version because the new value says whether the track is active, while the old
// value is a mute state: active 0 mutes, 1 unmutes, -1 flips each track on its own. With -1, a
// muted and an unmuted track swap states rather than ending up alike. Another number changes no
// mute state.
BOOL CCmdTrackMute::Redo() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const std::int32_t active = ToInt(m_newValue);
    for (auto& [id, old] : m_targets) {
        CTrack* track = track_edit::TrackWithId(seq, id);
        if (!track)
            continue;
        old = FromInt(RecMuteStateOf(track));
        if (active == 0)
            track->SetMute(TRUE);
        else if (active == 1)
            track->SetMute(FALSE);
        else if (active == -1)
            track->SetMute(RecMuteStateOf(track) ? FALSE : TRUE);
    }
    AfterChange();
    m_state = kDone;
    return TRUE;
}
BOOL CCmdTrackMute::Prompt(CSelection* selection) {
    // A prompt without a dialog: running the command flips each target at once.
    m_newValue = FromInt(-1);
    RecordScriptCommand(u"(TrackActive -1 %d)", selection ? track_edit::CurrentTrackId(selection->GetDocument()) : -1);
    return Apply(selection);
}
CScriptValue CCmdTrackMute::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                          CScriptContext* context) {
    return RunActiveFromScript(selection, argc, argv, context);
}

// --- archive ---

BOOL CCmdTrackArchive::CanRun(CSelection* selection) {
    // Archiving is refused while the transport runs, not only while it records.
    if (shell::IsTransportRunning())
        return FALSE;
    BOOL midi = FALSE, audio = FALSE;
    return FindTargets(selection, &midi, &audio) && (midi || audio) ? TRUE : FALSE;
}
CString CCmdTrackArchive::GetName() { return RecStringOf(kStrArchive); }
void CCmdTrackArchive::GetValue(CTrack* track, std::uint64_t* value) {
    *value = FromInt(track->GetStrip().archived ? 1 : 0);
}
// Works on the archived state, 1 for archived, the reverse of the active value that Redo takes.
// Undo comes through here with the saved state.
void CCmdTrackArchive::SetValue(CTrack* track, std::uint64_t value) {
    const std::int32_t v = ToInt(value);
    CStrip& strip = track->GetStrip();
    strip.SetArchived(v == -1 ? (strip.archived ? FALSE : TRUE) : (v != 0 ? TRUE : FALSE));
}
// Like the mute record, this reads the new value as active or not: 0 archives, 1 brings the track
// back, -1 flips it.
BOOL CCmdTrackArchive::Redo() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const std::int32_t active = ToInt(m_newValue);
    for (auto& [id, old] : m_targets) {
        CTrack* track = track_edit::TrackWithId(seq, id);
        if (!track)
            continue;
        CStrip& strip = track->GetStrip();
        old = FromInt(strip.archived ? 1 : 0);
        if (active == 0)
            strip.SetArchived(TRUE);
        else if (active == 1)
            strip.SetArchived(FALSE);
        else if (active == -1)
            strip.SetArchived(strip.archived ? FALSE : TRUE);
        // Tested after the change, so it covers the flip as well: a track that ends up archived
        // does not stay soloed.
        if (strip.archived)
            track->SetSolo(FALSE);
    }
    AfterChange();
    m_state = kDone;
    return TRUE;
}
CScriptValue CCmdTrackArchive::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                             CScriptContext* context) {
    return RunActiveFromScript(selection, argc, argv, context);
}

// --- the MIDI settings ---

CString CCmdTrackKeyPlus::GetName() { return RecStringOf(kStrKey); }
void CCmdTrackKeyPlus::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(track->GetStrip().keyOffset); }
// Integer settings use FromInt and ToInt in both directions, unlike the levels of volume and pan.
void CCmdTrackKeyPlus::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetKeyOffset(ToInt(value)); }
BOOL CCmdTrackKeyPlus::Prompt(CSelection* selection) {
    CPropPitchOfs value(0, -127, 127);
    // If the dialog is cancelled, the && stops before anything is recorded or applied.
    return AskProperty(&value, 17165, 17166, 529) && ApplyEntered(selection, value.Get(), u"(TrackKey+ %d -1)");
}

CString CCmdTrackVelPlus::GetName() { return RecStringOf(kStrVelocity); }
void CCmdTrackVelPlus::GetValue(CTrack* track, std::uint64_t* value) {
    *value = FromInt(track->GetStrip().velocityOffset);
}
void CCmdTrackVelPlus::SetValue(CTrack* track, std::uint64_t value) {
    track->GetStrip().SetVelocityOffset(ToInt(value));
}
BOOL CCmdTrackVelPlus::Prompt(CSelection* selection) {
    // The offset of 0 and the false keep the entry as typed, so strip and script text carry the
    // same number.
    return PromptAndApply(selection, {0, -127, 127, 17167, 17168, 530, u"(TrackVel+ %d -1)", 0, false});
}

CString CCmdTrackTimePlus::GetName() { return RecStringOf(kStrTime); }
void CCmdTrackTimePlus::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(track->GetStrip().timeOffset); }
void CCmdTrackTimePlus::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetTimeOffset(ToInt(value)); }
BOOL CCmdTrackTimePlus::Prompt(CSelection* selection) {
    // The document is needed to build the property below, so a null selection has to be caught
    // before CollectTargets would do it.
    if (!selection)
        return FALSE;
    // Shown in the document's time format.
    CPropTimeOfs value(dynamic_cast<ITimePropertyHostProvider*>(selection->GetDocument()), 0, INT32_MIN, INT32_MAX,
                       FALSE);
    return AskProperty(&value, 17169, 17170, 531) && ApplyEntered(selection, value.Get(), u"(TrackTime+ %ld -1)");
}

CString CCmdTrackChan::GetName() { return RecStringOf(kStrChannel); }
void CCmdTrackChan::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(track->GetStrip().channel); }
void CCmdTrackChan::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetChannel(ToInt(value)); }
BOOL CCmdTrackChan::Prompt(CSelection* selection) {
    // 1..16 store 0..15 and 0 stores -1; the script text takes the stored number.
    return PromptAndApply(selection, {0, 0, 16, 17171, 17172, 532, u"(TrackChannel %d -1)", -1, false});
}

CString CCmdTrackBank::GetName() { return RecStringOf(kStrBank); }
void CCmdTrackBank::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(track->GetStrip().bank); }
void CCmdTrackBank::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetBank(ToInt(value)); }
BOOL CCmdTrackBank::Prompt(CSelection* selection) {
    // Opens at -1, the lowest value allowed, and stores what was entered without a shift.
    return PromptAndApply(selection, {-1, -1, 16383, 17173, 17174, 533, u"(TrackBank %d -1)", 0, false});
}

CString CCmdTrackPatch::GetName() { return RecStringOf(kStrPatch); }
void CCmdTrackPatch::GetValue(CTrack* track, std::uint64_t* value) { *value = FromInt(track->GetStrip().patch); }
void CCmdTrackPatch::SetValue(CTrack* track, std::uint64_t value) { track->GetStrip().SetPatch(ToInt(value)); }
BOOL CCmdTrackPatch::Prompt(CSelection* selection) {
    return PromptAndApply(selection, {-1, -1, 127, 17175, 17176, 534, u"(TrackPatch %d -1)", 0, false});
}

// --- output ---

BOOL CCmdSetTrackPort::CanRun(CSelection* selection) {
    // Routing may change during playback, where Redo pauses the transport, but not during
    // recording. Redo and Undo test this again, since a recording can start after the command was
    // offered.
    return !RecRecording() && RecHasSelectionOrCurrent(selection) ? TRUE : FALSE;
}
CString CCmdSetTrackPort::GetName() { return RecStringOf(kStrPort); }

// The slot means different things by kind: an output port for a MIDI track, a bus id for an audio
// track, with -1 for an audio output that feeds nothing. SetValue asks for the kind again to read
// it.
void CCmdSetTrackPort::GetValue(CTrack* track, std::uint64_t* value) {
    if (!RecIsAudio(track)) {
        *value = FromInt(track->GetStrip().GetOutputPort());
        return;
    }
    std::int32_t node = 0, output = 0, bus = -1;
    // The result can be ignored because bus already holds -1 and is untouched on failure.
    RecAudioOutputOf(track, &node, &output, &bus);
    *value = FromInt(bus);
}

void CCmdSetTrackPort::SetValue(CTrack* track, std::uint64_t value) {
    if (!RecIsAudio(track)) {
        track->SetOutputPort(ToInt(value));
        return;
    }
    std::int32_t node = 0, output = 0, bus = -1;
    if (FAILED(RecAudioOutputOf(track, &node, &output, &bus)))
        return;
    ITopologyManager* topology = track->GetSeq()->GetTopology();
    // For an audio track a negative value means no bus at all. A caller must therefore filter out
    // kUnchanged first, as Redo does.
    if (ToInt(value) >= 0) {
        AssignTrackOutputBus(topology, node, output, ToInt(value), nullptr);
        return;
    }
    // An output that fed nothing before goes back to feeding nothing: the input it took on the
    // bus goes with the connection.
    std::int32_t peer = -1, peerInput = 0;
    // The peer has to be read before Disconnect, because the connection is the only record of
    // which input was taken. If the output feeds nothing already, there is nothing to undo.
    if (bus >= 0 && topology->GetConnection(node, output, &peer, &peerInput) == S_OK &&
        SUCCEEDED(topology->Disconnect(node, output)))
        topology->RemoveNodeInput(peer, peerInput);
}

BOOL CCmdSetTrackPort::Prompt(CSelection* selection) {
    // The dialog is told which kinds are present, so the targets are collected before it opens;
    // Apply collects them again.
    if (!CollectTargets(selection))
        return FALSE;
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!prompts)
        return FALSE;
    std::int32_t bus = ToInt(m_newValue), port = ToInt(m_secondValue);
    if (prompts->RunTrackPort(m_document, &bus, &port, m_hasAudioTarget, m_hasMidiTarget) != IDOK)
        return FALSE;
    SetOutputs(bus, port);
    if (m_hasAudioTarget)
        RecordScriptText(u"(TrackPort %d -1)", bus);
    if (m_hasMidiTarget)
        RecordScriptText(u"(TrackPort %d -1)", port);
    return Apply(selection);
}

// Checks all audio targets before anything is changed, so each FALSE from here leaves the routing
// as it was. Only a Redo after the checks touches the tracks.
BOOL CCmdSetTrackPort::Apply(CSelection* selection) {
    if (!CollectTargets(selection))
        return FALSE;
    CSeq* seq = m_document->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    const std::int32_t wanted = ToInt(m_newValue);
    std::vector<std::int32_t> unfed;
    std::u16string busName;
    for (const auto& entry : m_targets) {
        CTrack* track = track_edit::TrackWithId(seq, entry.first);
        if (!track)
            return FALSE;
        // The check concerns buses only; MIDI tracks, and audio tracks whose bus is to stay, pass
        // through.
        if (!RecIsAudio(track) || wanted == kUnchanged)
            continue;
        std::int32_t node = 0, output = 0, bus = -1;
        if (!topology || FAILED(RecAudioOutputOf(track, &node, &output, &bus)))
            return FALSE;
        CBusEnum buses(topology);
        if (FAILED(buses.Enumerate(entry.first, 15, bus)))
            return FALSE;
        // The wanted bus is not among those enumerated for this track, so the track is put aside
        // instead of failing the whole edit.
        if (buses.IsNotListed(wanted)) {
            unfed.push_back(entry.first);
            busName.clear();
            topology->GetBusName(wanted, &busName);
        }
    }
    if (!unfed.empty()) {
        CString names;
        for (const std::int32_t id : unfed) {
            CTrack* track = track_edit::TrackWithId(seq, id);
            names += track ? track->GetName() : CString();
            names += u"\n";
            // Leaves the targets for good, so neither Redo nor Undo touches this track. Erasing
            // here, outside the loop over m_targets, keeps that loop's iterators valid.
            m_targets.erase(id);
        }
        CString question;
        question.Format(LoadResString(kQuestionUnfed), busName.c_str(), names.GetString());
        // Any answer but Yes cancels the edit for the remaining tracks too.
        if (MessageBoxW(nullptr, question.GetString(), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return FALSE;
    }
    return Redo();
}

BOOL CCmdSetTrackPort::Redo() {
    if (RecRecording() || !m_document)
        return FALSE;
    CSeq* seq = m_document->GetSeq();
    {
        // The inner block ends the pauser's life before the document is notified.
        CTransportPauser pause(seq);
        const std::int32_t bus = ToInt(m_newValue), port = ToInt(m_secondValue);
        for (auto& [id, old] : m_targets) {
            CTrack* track = track_edit::TrackWithId(seq, id);
            if (!track)
                continue;
            // Saved even when this kind is unchanged, so Undo then just writes the same output
            // back.
            GetValue(track, &old);
            if (RecIsAudio(track)) {
                if (bus != kUnchanged)
                    SetValue(track, FromInt(bus));
            } else if (port != kUnchanged) {
                track->SetOutputPort(port);
            }
        }
    }
    // Notifies directly instead of through AfterChange, so the strip refresh that can follow there
    // is not part of this record.
    m_document->Notify(nullptr, 9, -1);
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetTrackPort::Undo() {
    // A refused undo changes neither the tracks nor m_state, so the record still counts as done.
    if (RecRecording() || !m_document)
        return FALSE;
    CSeq* seq = m_document->GetSeq();
    {
        CTransportPauser pause(seq);
        for (const auto& [id, old] : m_targets)
            if (CTrack* track = track_edit::TrackWithId(seq, id))
                SetValue(track, old);
    }
    m_document->Notify(nullptr, 9, -1);
    m_state = kUndone;
    return TRUE;
}

CScriptValue CCmdSetTrackPort::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                             CScriptContext* context) {
    std::int32_t port = 0, position = -1;
    if (!ReadValueAndPosition(argc, argv, context, &port, &position))
        return CScriptValue{};
    // The kind the value does not name keeps its outputs. A negative value counts the audio
    // outputs as the port dialog lists them (aux buses, then output buses): -1 is the first.
    if (port < 0) {
        CSeq* seq = selection ? selection->GetSeq() : nullptr;
        ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
        std::int32_t bus = kUnchanged;
        // Turns the negative number into an index from 0: -1 gives 0 and -3 gives 2. If there is
        // no such bus, both outputs stay unchanged and the edit alters no routing.
        if (!topology ||
            FAILED(GetBusAtIndex(topology, static_cast<std::uint32_t>(-(static_cast<std::int64_t>(port) + 1)), &bus,
                                 nullptr, TRUE)))
            bus = kUnchanged;
        SetOutputs(bus, kUnchanged);
    } else {
        const std::int32_t count = selection && selection->GetSeq() ? COutPortEnum(selection->GetSeq()).GetCount() : 0;
        // Port numbers wrap around the ports present: with 4 ports, 6 becomes 2. Without ports it
        // is 0, which also avoids dividing by zero.
        SetOutputs(kUnchanged, count > 0 ? port % count : 0);
    }
    return ApplyForScript(selection, position);
}
