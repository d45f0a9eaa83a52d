// The built-ins that run the program's commands: the edit commands' rows, and the file, track
// and settings rows whose handlers belong to the script language.
#include "script/qem_commands.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/midi_in_ports.h"
#include "interfaces/project_document.h"
#include "interfaces/script_context.h"
#include "interfaces/time_property_host_provider.h"
#include "interfaces/topology_manager.h"
#include "midi/ports/port_enum.h"
#include "midi/sysx/sysx_input.h"
#include "model/project/metronome.h"
#include "model/seq/midi_input_filter.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "resources/string_table.h"
#include "script/qem.h"
#include "script/qem_host.h"
#include "ui/commands/cmd_deglitch.h"
#include "ui/commands/cmd_fit_improv.h"
#include "ui/commands/cmd_fit_to_time.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/cmd_insert_controllers.h"
#include "ui/commands/cmd_interpolate.h"
#include "ui/commands/goto_search.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/track_clone.h"
#include "ui/commands/track_commands.h"
#include "ui/commands/track_prop_records.h"
#include "ui/commands/command.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/quantize.h"
#include "ui/commands/script_args.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_doc.h"

namespace qem {

namespace {

// "The track or its data could not be created."
constexpr std::uint32_t kStrCannotCreateTrack = 16408;

// Gives null when there is no scope or no document, so a handler can test this one result before
// it touches the project.
CSelection* SelectionOf(ScriptScope* scope) {
    return scope && scope->document ? scope->document->GetSelection() : nullptr;
}

// Null-tolerant in the same way. A non-null result also proves that scope and scope->document are
// set, which the factories and handlers below rely on after their guard.
CSeq* SeqOf(ScriptScope* scope) { return scope && scope->document ? scope->document->GetSeq() : nullptr; }

// The factories build a fresh command for one call and hand it over to the caller. Allocation does
// not throw: a failed one gives null, which RunScriptCommand turns into the kErrNoMemory script
// error.
template <class Command>
CUndoAction* MakeCommand(ScriptScope*) {
    return new (std::nothrow) Command();
}
// For commands that need the sequence at construction. BiCommand and BiLegacyCommand have already
// checked SeqOf, so the pointer passed here is not null.
template <class Command>
CUndoAction* MakeSeqCommand(ScriptScope* scope) {
    return new (std::nothrow) Command(SeqOf(scope));
}
CUndoAction* MakeTranspose(ScriptScope*) { return new (std::nothrow) CCmdTranspose(0, FALSE); }
CUndoAction* MakeLength(ScriptScope* scope) {
    return new (std::nothrow) CCmdLength(SeqOf(scope), 100, TRUE, TRUE);
}
CUndoAction* MakeVelocityScale(ScriptScope*) { return new (std::nothrow) CCmdVelocityScale(100, 100, FALSE); }
CUndoAction* MakeFitToTime(ScriptScope* scope) {
    // The scope is dereferenced without a test because both templates that call this factory
    // return early when there is no project. The cast gives null if the document does not offer
    // the time property interface.
    return new (std::nothrow) CCmdFitToTime(dynamic_cast<ITimePropertyHostProvider*>(scope->document));
}
CUndoAction* MakePaste(ScriptScope* scope) { return new (std::nothrow) CCmdPaste(SeqOf(scope), CPasteArgs{}); }

using Factory = CUndoAction* (*)(ScriptScope*);

// Without a project and its selection there is nothing for a command to work on: the call does
// nothing (the commands are never made over no project).
template <Factory make>
void BiCommand(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // The guard stands before make(scope), so no command is built that would then have to be
    // freed. On this early return the result is left as the caller set it.
    if (!SeqOf(scope) || !SelectionOf(scope)) return;
    *result = RunScriptCommand(SelectionOf(scope), make(scope), count, words, scope);
}

template <Factory make>
void BiLegacyCommand(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // The count includes the row's own name in words[0], so three arguments (from, thru, mode)
    // mean a count of at least 4. Testing this before the project guard reports a malformed call
    // even when no project is open.
    if (count - 1 < 3) ThrowScriptError(kErrArgCount, words[0]);
    if (!SeqOf(scope) || !SelectionOf(scope)) return;
    *result = RunLegacyEditBuiltin(make(scope), count, words, scope);
}

// The short paste forms: with project data on the clipboard, rewritten into the full form at the
// current track (or the one named last) and run as EditPaste40.
template <BOOL toOneTrack>
void BiPasteShort(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // The name counts as a word here too: EditPaste takes seven arguments, and EditPasteToTrack
    // takes eight because it also names the target track.
    if (count != (toOneTrack ? 9 : 8)) ThrowScriptError(kErrArgCount, words[0]);
    // With no project data on the clipboard the paste ends silently, without a script error and
    // without setting the result.
    if (!HasClipboardSeq() || !SeqOf(scope) || !SelectionOf(scope)) return;
    IQemHost* host = GetQemHost();
    CSeq* seq = SeqOf(scope);
    // The script language addresses tracks by position, not by id. A negative position, or having
    // no host to ask, falls back to 0, the first track.
    const std::int32_t current =
        host && seq ? std::max(TrackPositionOf(seq, host->GetCurrentTrack(scope->document)), 0) : 0;
    // The pointers below point into these strings, so this vector has to stay alive and unchanged
    // until RunScriptCommand returns. That is also why they are collected only after the whole
    // form is built.
    const std::vector<std::u16string> full = PasteShortFormToFull(count, words, toOneTrack, current);
    std::vector<char16_t*> pointers;
    for (const std::u16string& word : full) pointers.push_back(const_cast<char16_t*>(word.c_str()));
    *result = RunScriptCommand(SelectionOf(scope), MakePaste(scope), static_cast<std::int32_t>(pointers.size()),
                               pointers.data(), scope);
}

// The older improvisation row takes its one value and does nothing.
void BiFitImprov(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope*) {
    // Two words are the row's name and its one value; the value itself is not evaluated.
    if (count != 2) ThrowScriptError(kErrArgCount, words[0]);
}

// ---- search rows ----

CQuorvaneMFCDoc* ProjectOf(ScriptScope* scope) {
    // Gives null when the scope has no document or its document is of another kind; the search
    // functions receive that null as it is.
    return scope ? dynamic_cast<CQuorvaneMFCDoc*>(scope->document) : nullptr;
}

// (GotoSearch 1): the search with filter 1 as it stands (the argument is not read); 1 when found,
// else 0. Without an argument the filter sheet comes first.
void BiGotoSearch(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    CQuorvaneMFCDoc* document = ProjectOf(scope);
    // The sheet runs only for a call without arguments. When it reports failure no search is made
    // and the result is an empty value rather than the 0 that means "not found".
    if (count <= 1 && !commands::RunSearchSheet(document, FALSE)) {
        *result = CScriptValue{};
        return;
    }
    if (count > 2) ThrowScriptError(kErrArgCount, words[0]);
    *result = CScriptValue{CScriptValue::kLong, std::uintptr_t{commands::GotoSearch(document, FALSE) ? 1u : 0u}};
}

// (GotoSearchNext): takes no argument.
void BiGotoSearchNext(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // The call's text is recorded before the search starts, so it is recorded whether or not
    // anything is found. A call with arguments throws here and neither records nor searches.
    if (count <= 1)
        RecordScriptText(u"(GotoSearchNext)");
    else
        ThrowScriptError(kErrArgCount, words[0]);
    *result = CScriptValue{CScriptValue::kLong, std::uintptr_t{commands::GotoSearch(ProjectOf(scope), TRUE) ? 1u : 0u}};
}

// ---- track rows ----

// The project's tracks in order (the bus pane's pseudo track left out).
std::vector<std::int32_t> TrackOrder(ScriptScope* scope) {
    // The index in this list is the track position that scripts use. It is a snapshot: tracks
    // created afterwards do not shift the positions a handler is still working through. Without a
    // project it is empty.
    std::vector<std::int32_t> ids;
    if (CSeq* seq = SeqOf(scope)) seq->GetTrackIds(&ids, FALSE);
    return ids;
}

// Null covers both a missing project and a failed lookup, so callers must test it before use.
CTrack* TrackById(ScriptScope* scope, std::int32_t id) {
    CTrack* track = nullptr;
    CSeq* seq = SeqOf(scope);
    return seq && SUCCEEDED(seq->GetTrackById(id, &track)) ? track : nullptr;
}

// Sets the selection of one track, or of the whole list when the position is -1. State 1 selects,
// 0 deselects and -1 toggles.
void BiTrackSelect(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count != 3) ThrowScriptError(kErrArgCount, words[0]);
    // Both arguments are evaluated before the selection is tested, so a bad argument is reported
    // even when there is no project.
    const std::int32_t state = EvalIntArg(words[1], scope, -1, 1);
    const std::int32_t position = EvalIntArg(words[2], scope, -1, 32767);
    CSelection* selection = SelectionOf(scope);
    const std::vector<std::int32_t> order = TrackOrder(scope);
    if (!selection) return;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A position past the last track matches no index, so the call then changes nothing. With
        // three tracks, position 7 skips 0, 1 and 2.
        if (position != -1 && static_cast<std::size_t>(position) != i) continue;
        const bool selected = selection->IsTrackSelected(order[i]);
        // The toggle is worked out for each track from its own state: with -1 over a selected and
        // an unselected track, the two swap rather than ending up alike.
        const bool select = state == 1 || (state == -1 && !selected);
        selection->SelectTrack(order[i], select ? TRUE : FALSE, 0, 0xFFFFFFFFu);
    }
}

// (row track [state]): the state of the track at that position, or of every selected track when
// there is none; -1 toggles, 0 sets and any other value clears. The flag is read and written by
// `get` and `set`.
template <class Get, class Set>
std::int32_t ApplyTrackState(std::int32_t count, char16_t** words, ScriptScope* scope, Get get, Set set) {
    // Two words are the name and the track, three add the state. A missing state counts as -1, the
    // toggle.
    if (count != 2 && count != 3) ThrowScriptError(kErrArgCount, words[0]);
    const std::int32_t position = EvalIntArg(words[1], scope, -32768, 32767);
    const std::int32_t state = count == 3 ? EvalIntArg(words[2], scope, -32768, 32767) : -1;
    const std::vector<std::int32_t> order = TrackOrder(scope);
    // The ids are gathered first and changed afterwards, so what `set` does cannot affect which
    // tracks are chosen.
    std::vector<std::int32_t> targets;
    // Returned to the caller as the track to name in its notification. It stays -1 when the
    // selection was used, since then no single track stands for the change.
    std::int32_t hinted = -1;
    // A position outside the list, negative or too large, falls through to the selected tracks.
    // With four tracks, 3 addresses the last one, while 4 and -1 both mean the selection.
    if (position >= 0 && static_cast<std::size_t>(position) < order.size()) {
        targets.push_back(order[static_cast<std::size_t>(position)]);
        hinted = targets.front();
    } else if (CSelection* selection = SelectionOf(scope)) {
        for (std::int32_t id : order)
            if (selection->IsTrackSelected(id)) targets.push_back(id);
    }
    // An id that no longer gives a track is skipped and the rest still get their change. In a
    // toggle each track is flipped from its own current value.
    for (std::int32_t id : targets) {
        CTrack* track = TrackById(scope, id);
        if (!track) continue;
        set(track, state == -1 ? !get(track) : state == 0);
    }
    return hinted;
}

void BiTrackSolo(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    const std::int32_t id = ApplyTrackState(
        count, words, scope, [](CTrack* t) { return t->GetStrip().archived != 0; },
        [](CTrack* t, bool on) { t->GetStrip().SetArchived(on ? TRUE : FALSE); });
    if (scope->document) scope->document->Notify(nullptr, 6, id);
}

// TrackRecordEnable goes through ApplyTrackState, so state 0 arms, 1 disarms and a missing state
// or -1 toggles. Arming uses the track's SetRecordArm rather than writing the strip's recordArmed
// flag that the getter reads.
void BiTrackRecordEnable(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    const std::int32_t id = ApplyTrackState(
        count, words, scope, [](CTrack* t) { return t->GetStrip().recordArmed != 0; },
        [](CTrack* t, bool on) { t->SetRecordArm(on ? TRUE : FALSE); });
    // Both notifications go out after the flags are written, so listeners that read the tracks see
    // the new state. The id is -1 when the selected tracks were changed.
    if (scope->document) {
        scope->document->Notify(nullptr, 6, id);
        scope->document->Notify(nullptr, 8, id);
    }
}

// TrackClone: one copy of the current track at the end, taking over what the clone dialog says
// (without arguments) or what the three arguments say (the events, settings and effects switches).
void BiTrackClone(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // A count of 1 is the bare name: the dialog decides what is copied. Otherwise exactly three
    // switches are required, so a call with one or two is an error rather than a partial default.
    if (count == 1) {
        commands::ScriptCloneCurrentTrackByDialog(scope ? dynamic_cast<CQuorvaneDoc*>(scope->document) : nullptr);
        return;
    }
    if (count != 4) ThrowScriptError(kErrArgCount, words[0]);
    commands::CloneParts parts;
    parts.events = EvalIntArg(words[1], scope, 0, 1) ? TRUE : FALSE;
    parts.settings = EvalIntArg(words[2], scope, 0, 1) ? TRUE : FALSE;
    parts.effects = EvalIntArg(words[3], scope, 0, 1) ? TRUE : FALSE;
    commands::ScriptCloneCurrentTrack(scope ? dynamic_cast<CQuorvaneDoc*>(scope->document) : nullptr, parts);
}

// A fresh track id: the topology's next one, else (a topology that keeps no ids) one past the
// highest.
std::int32_t FreshTrackId(CSeq* seq) {
    std::int32_t id = -1;
    ITopologyManager* topology = seq->GetTopology();
    // The topology's answer is taken only when the call succeeds and the id is not negative;
    // otherwise the id is derived from the existing tracks.
    if (topology && SUCCEEDED(topology->GetNextTrackId(&id, TRUE)) && id >= 0) return id;
    std::vector<std::int32_t> ids;
    seq->GetTrackIds(&ids, FALSE);
    // Ids 1, 2 and 5 give 6, and a project without tracks gives 1. The list leaves out the pseudo
    // track, so the loop that follows still steps past an id that is in use but not listed.
    id = ids.empty() ? 1 : *std::max_element(ids.begin(), ids.end()) + 1;
    while (seq->HasTrackId(id)) ++id;
    return id;
}

void BiTrackArmAudio(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    IQemHost* host = GetQemHost();
    // A running transport refuses the call with a beep before any argument is evaluated, so
    // neither the routing nor the track list changes during playback or recording.
    if (host && host->IsTransportRunning()) {
        host->Beep();
        return;
    }
    const std::int32_t position = EvalIntArg(words[1], scope, -32768, 32767);
    std::int32_t input = EvalIntArg(words[2], scope, -32768, 32767);
    CSeq* seq = SeqOf(scope);
    if (!seq) return;
    const std::vector<std::int32_t> order = TrackOrder(scope);
    CTrack* track = nullptr;
    // A position inside the list reuses that track. Any other, including a negative one, makes a
    // new track under a fresh id, unmutes it and announces it before its input is set.
    if (position >= 0 && static_cast<std::size_t>(position) < order.size()) {
        track = TrackById(scope, order[static_cast<std::size_t>(position)]);
    } else {
        const std::int32_t id = FreshTrackId(seq);
        track = id >= 0 ? CTrack::CreateTrack(seq, id, 0, 1) : nullptr;
        if (!track) return;
        track->SetMute(FALSE);
        if (scope->document) scope->document->Notify(nullptr, 15, id);
    }
    if (!track) return;
    const std::int32_t ports = CInPortEnum(seq).GetCount();
    // The test also protects the remainder below from a division by zero. Without ports the track
    // keeps its input and arm state, though the notifications still go out.
    if (ports > 0) {
        // A negative input counts back from the last port rather than naming no port.
        input %= ports;
        // The remainder keeps the sign of the input, so one addition brings it into range. With 4
        // ports, 6 becomes 2, while -1 and -5 both give -1 and then 3.
        if (input < 0) input += ports;
        // A track that already has this input is left as it is, its arm state included.
        if (input != track->GetStrip().input) {
            track->SetInputSource(input);
            track->SetRecordArm(TRUE);
        }
    }
    if (scope->document) {
        scope->document->Notify(nullptr, 6, track->GetTrackId());
        scope->document->Notify(nullptr, 8, track->GetTrackId());
    }
}

// The record filter: six switches make the recorded kinds' mask, then the system-exclusive
// recording switch and its buffer count.
void BiSettingsRecordFilter(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    CPropBool kinds[6] = {CPropBool(FALSE), CPropBool(FALSE), CPropBool(FALSE),
                          CPropBool(FALSE), CPropBool(FALSE), CPropBool(FALSE)};
    CPropBool sysx(FALSE);
    CPropInt buffers(2, 0, 32767);
    // The list's order is the order of the script's arguments: six kinds, then the
    // system-exclusive switch, then the buffer count. Reordering it would change the meaning of
    // existing scripts.
    SetPropsFromScriptArgs(count, words, scope,
                           {&kinds[0], &kinds[1], &kinds[2], &kinds[3], &kinds[4], &kinds[5], &sysx, &buffers});
    // The first switch sets two bits and the others one each. The first and third switches on give
    // 0x03 | 0x08 = 0x0B; all six on give 0x7F.
    static constexpr std::uint32_t kBits[6] = {0x03, 0x04, 0x08, 0x10, 0x20, 0x40};
    std::uint32_t mask = 0;
    for (int i = 0; i < 6; ++i)
        if (kinds[i].Get()) mask |= kBits[i];
    // The mask goes to three places: the registry value, the default of the input properties, and
    // the open project below. Without a project the first two are still updated.
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"RxEventMask", mask);
    CSeqInputProps::SetDefaultFilterMask(mask);
    if (CSeq* seq = SeqOf(scope)) {
        // The properties are copied, changed in one field and set back, so the project's other
        // input properties keep their values.
        CSeqInputProps props(seq->GetInputProps());
        props.filterMask = mask;
        seq->SetInputProps(props);
    }
    SetSysxRecordEnabled(sysx.Get() != FALSE);
    SetSysxRecordBuffers(buffers.Get());
    *result = CScriptValue{CScriptValue::kLong, 1};
}

// ---- file rows ----

std::u16string TextArg(const char16_t* word, ScriptScope* scope) {
    // The text is copied into its own string before the evaluated value's heap block is released;
    // freeing first would leave StringOf reading released memory.
    const CScriptValue value = EvalScriptArg(word, CScriptValue::kString, scope);
    std::u16string text = StringOf(value);
    FreeRunHeap(reinterpret_cast<void*>(value.payload));
    return text;
}

CScriptValue LongResult(bool ok) { return CScriptValue{CScriptValue::kLong, ok ? 1u : 0u}; }

// An opened or new project becomes the document the rest of the script works on.
void BiFileOpen(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count != 2) ThrowScriptError(kErrArgCount, words[0]);
    const std::u16string path = TextArg(words[1], scope);
    IQemHost* host = GetQemHost();
    IProjectDocument* opened = host ? host->OpenProject(path) : nullptr;
    // Only a successful open replaces the document. After a failure the script goes on with the
    // project it had and can tell from the 0 result.
    if (opened) scope->document = opened;
    *result = LongResult(opened != nullptr);
}

void BiFileNew(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count > 2) ThrowScriptError(kErrArgCount, words[0]);
    // The name is optional: without an argument the host is passed an empty one.
    const std::u16string name = count == 2 ? TextArg(words[1], scope) : std::u16string();
    IQemHost* host = GetQemHost();
    IProjectDocument* made = host ? host->NewProjectFromTemplate(name) : nullptr;
    if (made) scope->document = made;
    *result = LongResult(made != nullptr);
}

void BiFileSaveAs(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count != 2) ThrowScriptError(kErrArgCount, words[0]);
    const std::u16string path = TextArg(words[1], scope);
    IQemHost* host = GetQemHost();
    *result = LongResult(host && scope->document && host->SaveProjectAs(scope->document, path));
}

// The metronome page's thirteen values in its order, into the project's metronome.
void BiSettingsMetronome(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    CPropBool playing(FALSE), recording(FALSE), accent(FALSE);
    CPropInt countIn(0, 0, 99), countInUnit(0, 0, 1), midiNote(1, 0, 1);
    CPropInt port(1, 1, INT32_MAX), channel(10, 1, 16), duration(6, 0, 100);
    CPropInt firstKey(42, 0, 127), firstVelocity(127, 1, 127), otherKey(42, 0, 127), otherVelocity(100, 1, 127);
    // The arguments are read into local properties first, and the metronome is written only once
    // this call has returned. An error thrown while reading therefore leaves the metronome
    // unchanged.
    SetPropsFromScriptArgs(count, words, scope,
                           {&playing, &recording, &accent, &countIn, &countInUnit, &midiNote, &port, &channel,
                            &duration, &firstKey, &firstVelocity, &otherKey, &otherVelocity});
    CSeq* seq = SeqOf(scope);
    if (CMetronome* m = seq ? seq->GetMetronome() : nullptr) {
        m->m_clickWhilePlaying = playing.Get() ? 1 : 0;
        m->m_clickWhileRecording = recording.Get() ? 1 : 0;
        m->m_clickFlag3 = accent.Get() ? 1 : 0;
        m->m_countInLength = countIn.Get();
        m->m_countInUnit = countInUnit.Get();
        // No argument of the row sets this flag, so each call clears it whatever it held before.
        m->m_clickFlag4 = 0;
        m->m_clickFlag5 = midiNote.Get() ? 1 : 0;
        // Scripts count ports and channels from 1, the metronome from 0. The initial values port 1
        // and channel 10 are stored as 0 and 9.
        m->m_midiPort = port.Get() - 1;
        m->m_midiChannel = channel.Get() - 1;
        m->m_noteDuration = duration.Get();
        m->m_firstBeatKey = firstKey.Get();
        m->m_firstBeatVelocity = firstVelocity.Get();
        m->m_otherBeatKey = otherKey.Get();
        m->m_otherBeatVelocity = otherVelocity.Get();
    }
    *result = CScriptValue{CScriptValue::kLong, 1};
}

// (SettingsChannelTable on t1 ... t16): MIDI channel n goes to the track at position tn (a new
// track past the last when there is none; a negative position routes that channel nowhere):
// that track records channel n from every MIDI input port. With the switch on, every track's
// input filter is emptied first.
void BiSettingsChannelTable(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    // The switch and the sixteen positions are evaluated before anything is changed, so an
    // argument error cannot leave the filters emptied or the table half applied.
    const bool reset = EvalIntArg(words[1], scope, -32768, 32767) != 0;
    std::int32_t positions[16];
    for (int i = 0; i < 16; ++i) positions[i] = EvalIntArg(words[2 + i], scope, -32768, 32767);
    *result = CScriptValue{CScriptValue::kLong, 1};
    CSeq* seq = SeqOf(scope);
    if (!seq) return;
    const std::vector<std::int32_t> order = TrackOrder(scope);
    if (reset)
        for (std::int32_t id : order)
            if (CTrack* track = TrackById(scope, id)) track->GetStrip().inputFilter.RemoveAll();
    // Channels that name the same missing position share one new track. With three tracks, t1 = 5
    // and t2 = 5 make a single track, which receives both channels.
    std::map<std::int32_t, CTrack*> made;  // position -> the track made for it
    // Masks are collected per track here and applied only after the loop, so the ports are walked
    // once for a track however many channels it gets.
    std::vector<std::pair<CTrack*, std::uint32_t>> masks;
    for (int channel = 0; channel < 16; ++channel) {
        const std::int32_t position = positions[channel];
        if (position < 0) continue;
        // Positions are looked up in the list taken before any track was made, so a new track does
        // not change what later positions mean. For a position not met before, the map yields null
        // and a track is created below.
        CTrack* track = static_cast<std::size_t>(position) < order.size()
                            ? TrackById(scope, order[static_cast<std::size_t>(position)])
                            : made[position];
        if (!track) {
            const std::int32_t id = FreshTrackId(seq);
            track = id >= 0 ? CTrack::CreateTrack(seq, id, 0, 1) : nullptr;
            // Giving up here returns 0 before any channel mask is applied. Tracks already made in
            // this call stay, and so do filters already emptied by the switch.
            if (!track) {
                if (IQemHost* host = GetQemHost()) host->ShowMessage(resources::loadString(kStrCannotCreateTrack));
                *result = CScriptValue{CScriptValue::kLong, 0};
                return;
            }
            track->SetMute(FALSE);
            made[position] = track;
            if (scope->document) scope->document->Notify(nullptr, 15, id);
        }
        auto found = std::find_if(masks.begin(), masks.end(), [&](const auto& m) { return m.first == track; });
        // insert returns the position of the new entry, so `found` is valid in both cases even if
        // the vector had to move its storage.
        if (found == masks.end()) found = masks.insert(masks.end(), {track, 0u});
        // Channel 1 is bit 0 and channel 16 is bit 15. A track named for channels 1 and 3 ends up
        // with 0x0005.
        found->second |= 1u << channel;
    }
    IMidiInPorts* ports = GetMidiInPorts();
    const std::int32_t portCount = ports ? ports->GetMidiInPortCount() : 0;
    for (const auto& [track, mask] : masks) {
        CMidiInputFilter& filter = track->GetStrip().inputFilter;
        for (std::int32_t i = 0; i < portCount; ++i) {
            MidiInPortEntry entry;
            if (FAILED(ports->GetMidiInPort(i, &entry))) continue;
            // The new channels are added to what the filter already passes for the port. Without
            // the reset switch a track therefore keeps its earlier channels: 0x0001 with a new
            // 0x0004 gives 0x0005.
            filter.SetChannelMask(entry.deviceId, filter.GetChannelMask(entry.deviceId) | mask);
        }
    }
    // An id of -1 names no single track, since several may have changed.
    if (scope->document) scope->document->Notify(nullptr, 6, -1);
}

// (SettingsChannelTable70 track input mask): the track at that position takes the input and, for
// every MIDI input port, the channel mask; an input other than -1 also sends the track to no
// output port, panned right for an odd input and left for an even one.
void BiSettingsChannelTable70(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::int32_t position = EvalIntArg(words[1], scope, -32768, 32767);
    const std::int32_t input = EvalIntArg(words[2], scope, -32768, 32767);
    const std::int32_t mask = EvalIntArg(words[3], scope, -32768, 32767);
    const std::vector<std::int32_t> order = TrackOrder(scope);
    CTrack* track = position >= 0 && static_cast<std::size_t>(position) < order.size()
                        ? TrackById(scope, order[static_cast<std::size_t>(position)])
                        : nullptr;
    if (track) {
        // An input of -1 leaves output and pan alone, but it is still passed to SetInputSource
        // below.
        if (input != -1) {
            track->SetOutputPort(-1);
            // Testing for a remainder other than 0 also catches negative odd inputs, whose
            // remainder is -1. Input 3 is panned to 1.0 and input 2 to 0.0.
            track->GetStrip().SetPan(input % 2 != 0 ? 1.0 : 0.0);
        }
        track->SetInputSource(input);
        // The argument is a signed 16-bit number, so a mask with its top bit set arrives negative.
        // Cutting it to 16 bits restores the pattern: -1 becomes 0xFFFF, all sixteen channels, and
        // -32768 becomes 0x8000, channel 16 alone.
        track->GetStrip().inputFilter.SetChannelMaskOfAllInputs(static_cast<std::uint32_t>(mask) & 0xFFFF);
    }
    if (scope->document) scope->document->Notify(nullptr, 6, track ? track->GetTrackId() : -1);
    *result = CScriptValue{CScriptValue::kLong, 1};
}

// Settings of older versions that this one keeps elsewhere: taken and ignored.
void BiIgnoredSettings(CScriptValue* result, std::int32_t, char16_t**, ScriptScope*) {
    *result = CScriptValue{CScriptValue::kLong, 1};
}

// One row ties a script name to its handler. The name is a bare pointer, so it has to outlive the
// table, as the string literals below do.
struct EditRow {
    const char16_t* name;
    ScriptHandler handler;
};

// Where a name exists both with and without "40", the "40" row passes its arguments straight to
// the command, while the plain one usually expects from, thru and mode first. EditFitImprov and
// EditPaste have handlers of their own instead. Names are compared exactly, so each must be
// spelled as scripts write it.
const EditRow kEditRows[] = {
    {u"EditQuantize40", BiCommand<MakeCommand<CCmdQuantize>>},
    {u"EditQuantize", BiLegacyCommand<MakeCommand<CCmdQuantize>>},
    {u"EditGrooveQuantize40", BiCommand<MakeCommand<CCmdGrooveQuantize>>},
    {u"EditGrooveQuantize", BiLegacyCommand<MakeCommand<CCmdGrooveQuantize>>},
    {u"EditDeglitch", BiCommand<MakeCommand<CCmdDeglitch>>},
    {u"EditSlide40", BiCommand<MakeSeqCommand<CCmdSlide>>},
    {u"EditSlide", BiLegacyCommand<MakeSeqCommand<CCmdSlide>>},
    {u"EditTranspose40", BiCommand<MakeTranspose>},
    {u"EditTranspose", BiLegacyCommand<MakeTranspose>},
    {u"EditLength40", BiCommand<MakeLength>},
    {u"EditLength", BiLegacyCommand<MakeLength>},
    {u"EditControlFill", BiCommand<MakeCommand<CCmdInsertControllers>>},
    {u"EditRetrograde40", BiCommand<MakeSeqCommand<CCmdRetrograde>>},
    {u"EditRetrograde", BiLegacyCommand<MakeSeqCommand<CCmdRetrograde>>},
    {u"EditVelocityScale40", BiCommand<MakeVelocityScale>},
    {u"EditVelocityScale", BiLegacyCommand<MakeVelocityScale>},
    {u"EditFitImprov40", BiCommand<MakeCommand<CCmdFitImprovisation>>},
    {u"EditFitImprov", BiFitImprov},
    {u"EditCopy40", BiCommand<MakeSeqCommand<CCmdCopy>>},
    {u"EditCopy", BiLegacyCommand<MakeSeqCommand<CCmdCopy>>},
    {u"EditCut40", BiCommand<MakeSeqCommand<CCmdCut>>},
    {u"EditCut", BiLegacyCommand<MakeSeqCommand<CCmdCut>>},
    {u"EditDelete40", BiCommand<MakeSeqCommand<CCmdDelete>>},
    {u"EditFitToTime40", BiCommand<MakeFitToTime>},
    {u"EditFitToTime", BiLegacyCommand<MakeFitToTime>},
    {u"EditPaste40", BiCommand<MakePaste>},
    {u"EditPaste", BiPasteShort<FALSE>},
    {u"EditPasteToTrack", BiPasteShort<TRUE>},
    {u"EditInterpolate", BiCommand<MakeCommand<CCmdInterpolate>>},
    {u"GotoSearch", BiGotoSearch},
    {u"GotoSearchNext", BiGotoSearchNext},
    {u"TrackName", BiCommand<MakeCommand<CCmdTrackName>>},
    {u"TrackActive", BiCommand<MakeCommand<CCmdTrackMute>>},
    {u"TrackArchive", BiCommand<MakeCommand<CCmdTrackArchive>>},
    {u"TrackKey+", BiCommand<MakeCommand<CCmdTrackKeyPlus>>},
    {u"TrackVel+", BiCommand<MakeCommand<CCmdTrackVelPlus>>},
    {u"TrackTime+", BiCommand<MakeCommand<CCmdTrackTimePlus>>},
    {u"TrackPort", BiCommand<MakeCommand<CCmdSetTrackPort>>},
    {u"TrackChannel", BiCommand<MakeCommand<CCmdTrackChan>>},
    {u"TrackBank", BiCommand<MakeCommand<CCmdTrackBank>>},
    {u"TrackPatch", BiCommand<MakeCommand<CCmdTrackPatch>>},
    {u"TrackVolume", BiCommand<MakeCommand<CCmdTrackVolume>>},
    {u"TrackPan", BiCommand<MakeCommand<CCmdTrackPan>>},
    {u"TrackSelect", BiTrackSelect},
    {u"TrackClone", BiTrackClone},
    {u"TrackSolo", BiTrackSolo},
    {u"TrackRecordEnable", BiTrackRecordEnable},
    {u"FileOpen", BiFileOpen},
    {u"FileNew", BiFileNew},
    {u"FileSaveAs", BiFileSaveAs},
    {u"TrackArmAudio", BiTrackArmAudio},
    {u"SettingsRecordFilter", BiSettingsRecordFilter},
    {u"SettingsMetronome", BiSettingsMetronome},
    {u"SettingsChannelTable70", BiSettingsChannelTable70},
    {u"SettingsChannelTable", BiSettingsChannelTable},
    {u"SettingsMidiThru", BiIgnoredSettings},
    {u"SettingsMidiOut", BiIgnoredSettings},
    {u"SettingsMidiIn", BiIgnoredSettings},
};

}  // namespace

// Takes ownership of the command in every case: it ends up in the undo history or is deleted here,
// so callers must not use the pointer afterwards.
CScriptValue RunScriptCommand(CSelection* selection, CUndoAction* command, std::int32_t count, char16_t** words,
                              ScriptScope* scope) {
    if (!command) ThrowScriptError(kErrNoMemory, words[0]);
    CScriptValue result;
    try {
        result = command->RunFromScript(selection, count, words, scope);
    } catch (...) {
        // A script error thrown from within the command passes on to the interpreter, but the
        // command has to be freed first because nothing else holds it.
        delete command;
        throw;
    }
    CUndoHistory* history = scope && scope->document ? scope->document->GetUndoHistory() : nullptr;
    // The history keeps the command only if it was carried out and Push accepts it. A command that
    // did nothing, a missing history or a refused push ends in deletion, so no empty undo step is
    // left.
    if (!command->IsDone() || !history || !history->Push(command)) delete command;
    return result;
}

CScriptValue RunLegacyEditBuiltin(CUndoAction* command, std::int32_t count, char16_t** words, ScriptScope* scope) {
    // Like RunScriptCommand, this function owns the command from the moment it is called, so it
    // must free it before raising the error.
    if (count - 1 < 3) {
        delete command;
        ThrowScriptError(kErrArgCount, words[0]);
    }
    std::uint32_t from = 0;
    std::uint32_t thru = 0;
    std::int32_t mode = 0;
    // Evaluating an argument can throw, and the command is still owned here at that point. From
    // the RunScriptCommand call at the end, that function takes over the duty to free it.
    try {
        from = EvalDwordArg(words[1], scope, 0, 0xFFFFFFFFu);
        thru = EvalDwordArg(words[2], scope, 0, 0xFFFFFFFFu);
        mode = EvalIntArg(words[3], scope, -32768, 32767);
    } catch (...) {
        delete command;
        throw;
    }
    // The range is set only after all three arguments have been evaluated, so a bad mode does not
    // move the selection's times. It is not put back afterwards, unlike the mode.
    if (IQemHost* host = GetQemHost())
        host->SetTimeRange(scope->document, static_cast<std::int32_t>(from), static_cast<std::int32_t>(thru));
    // The mode is a static setting of CSelection rather than part of one selection, so leaving it
    // set would affect later commands too.
    CSelection::SetRangeMode(mode);
    // The mode goes back to 0 however the command ends.
    struct ModeReset {
        ~ModeReset() { CSelection::SetRangeMode(0); }
    } reset;
    // The command sees the same form as in a "40" row: the name, then its own arguments without
    // from, thru and mode. Six words become three: words[0], words[4] and words[5].
    std::vector<char16_t*> rest{words[0]};
    for (std::int32_t i = 4; i < count; ++i) rest.push_back(words[i]);
    return RunScriptCommand(SelectionOf(scope), command, static_cast<std::int32_t>(rest.size()), rest.data(), scope);
}

// Looks the name up row by row and returns null when the table has no such row, which the caller
// has to test. The name must be a non-null, zero-terminated string.
ScriptHandler FindEditCommandHandler(const char16_t* name) {
    for (const EditRow& row : kEditRows)
        if (std::u16string_view(name) == row.name) return row.handler;
    return nullptr;
}

}  // namespace qem
