/*
 * Runs track edits on a working project and leaves their undo bookkeeping to the change journal. A
 * command's Prepare notes whether the selection holds any track and registers what the edit will
 * touch; DoIt then finds the targets in the working project and hands them to Visit, which changes
 * one track. m_anySelected carries the answer between the two, so Prepare has to run before DoIt.
 * CCmdMoveTrack and CCmdSetCurTrk work without the journal: they change the document directly and
 * keep done or undone in m_state.
 */
#include "ui/commands/track_commands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/edit_command_prompts.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/effects_bin.h"
#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"
#include "platform/ui/dialog.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/script_args.h"
#include "ui/commands/track_prop_records.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

// Returns a reference to the static pointer, so the setter assigns through the same function that
// the getter reads.
IEffectPropsViews*& TrkPropsViews() {
    static IEffectPropsViews* views = nullptr;
    return views;
}


// The working selection may be null or have no document; the journal's document is then used, and
// the result is null when neither has one.
IProjectDocument* TrkDocumentOf(CSelection* working, CDuperSwapper* journal) {
    if (working && working->GetDocument())
        return working->GetDocument();
    return journal ? journal->GetDocument() : nullptr;
}

// The selected tracks of the working selection, else its document's current track looked up in
// the working project. Whether anything is selected is asked of the document's selection before
// the work starts: the working project lists no duplicate in its track order, so the working
// selection cannot answer it.
BOOL TrkVisitChosenTracks(CSelection* working, bool anySelected, IForEachTrack* visitor, IProjectDocument* document,
                          int oneTrackSuccess) {
    if (anySelected)
        return working->ForEachSelectedTrack(visitor);
    CTrack* track = track_edit::TrackWithId(working->GetSeq(), track_edit::CurrentTrackId(document));
    if (!track)
        return FALSE;
    // Visitors disagree on the code for a handled track: the wipe passes 0 and the deletion passes
    // 1. A deletion that skips the mains track returns 0, so this yields FALSE.
    return visitor->Visit(working, track) == oneTrackSuccess ? TRUE : FALSE;
}

// Whether the track at a position is one the wipe and delete act on: selected, or current.
bool TrkIsChosen(CSelection* selection, std::int32_t id, std::int32_t current) {
    return selection->CheckTrackSelected(id, FALSE) || id == current;
}

// Registers every stream of the selected tracks and the current track with the journal (over all
// tracks, the mains track included); with emptyTracks a track without streams is registered
// whole. FALSE when a track is missing or the journal refuses.
BOOL TrkRegisterChosenTracks(CSelection* selection, CDuperSwapper* journal, bool emptyTracks) {
    CSeq* seq = selection->GetSeq();
    if (!seq)
        return FALSE;
    const std::int32_t current = track_edit::CurrentTrackId(selection->GetDocument());
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track)
            return FALSE;
        if (!TrkIsChosen(selection, track->GetTrackId(), current))
            continue;
        // A track without streams gives the loop below nothing to register, so a deletion needs
        // the track itself duplicated. A wipe passes false because an empty track has nothing to
        // remove. With two chosen tracks of 3 and 0 streams, a deletion registers three streams
        // and one track, a wipe only the three streams.
        if (emptyTracks && track->GetStreamCount() == 0) {
            CTrack* duplicate = nullptr;
            if (!journal->DupeTrack(track->GetTrackId(), &duplicate))
                return FALSE;
            continue;
        }
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* duplicate = nullptr;
            if (!journal->DupeStream(track->GetStreamAt(i), &duplicate))
                return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

void SetEffectPropsViews(IEffectPropsViews* views) { TrkPropsViews() = views; }
IEffectPropsViews* GetEffectPropsViews() { return TrkPropsViews(); }

void CloseEffectPropsViewsOf(IEffectsBin* bin) {
    IEffectPropsViews* views = GetEffectPropsViews();
    for (std::int32_t i = 0; bin && i < bin->GetEffectCount(); ++i) {
        IUnknown* plugin = nullptr;
        if (FAILED(bin->GetEffectObject(i, &plugin)) || !plugin)
            continue;
        // Only the close call depends on the views; the reference from GetEffectObject is released
        // below whether or not any are installed.
        if (views)
            views->CloseEffectPropsViewFor(plugin);
        plugin->Release();
    }
}

// --- CCmdSetTrackProperty ---

BOOL CCmdSetTrackProperty::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_anySelected = selection->IsAnyTrackSelected();
    // With no explicit track and a selection present, nothing is registered here; DoIt goes
    // through ForEachSelectedTrack instead.
    if (m_trackId == -1 && m_anySelected)
        return TRUE;
    const std::int32_t id = m_trackId != -1 ? m_trackId : track_edit::CurrentTrackId(selection->GetDocument());
    CSeq* seq = selection->GetSeq();
    // A missing id is not a failure at this point: there is nothing to duplicate, and DoIt creates
    // the track.
    if (seq && seq->HasTrackId(id)) {
        CTrack* duplicate = nullptr;
        return journal->DupeTrack(id, &duplicate);
    }
    return TRUE;
}

BOOL CCmdSetTrackProperty::DoIt(CSelection* working) {
    m_document = TrkDocumentOf(working, m_journal);
    BOOL success = FALSE;
    // The same condition as in Prepare, using the stored answer, so both steps choose the same
    // targets.
    if (m_trackId == -1 && m_anySelected) {
        success = working->ForEachSelectedTrack(this);
    } else {
        const std::int32_t id = m_trackId != -1 ? m_trackId : track_edit::CurrentTrackId(m_document);
        CSeq* seq = working->GetSeq();
        CTrack* track = track_edit::TrackWithId(seq, id);
        // An id unknown to the working project makes a new track, which is reported to the journal
        // as an addition before Visit sets its property.
        if (!track) {
            track = CTrack::CreateTrack(seq, id, 0, 1);
            if (!track)
                return FALSE;
            JournalAddNewTrack(track, -1);
        }
        // Visit returns 0 for success, which is turned into a BOOL here.
        success = Visit(working, track) == 0 ? TRUE : FALSE;
    }
    if (!success)
        return FALSE;
    if (m_document)
        m_document->Notify(nullptr, 6, -1);
    return TRUE;
}

BOOL CCmdSetTrackProperty::DoItThenNotify(CSelection* working, std::int32_t hint) {
    // The qualified name bypasses virtual dispatch. The derived DoIt overrides call this method,
    // so a plain DoIt call would come back here without end.
    if (!CCmdSetTrackProperty::DoIt(working))
        return FALSE;
    if (m_document)
        m_document->Notify(nullptr, hint, -1);
    return TRUE;
}

BOOL CCmdSetTrackProperty::Undo() {
    if (!CCommand::Undo())
        return FALSE;
    if (m_document) {
        m_document->Notify(nullptr, 6, -1);
        auto* doc = dynamic_cast<CQuorvaneDoc*>(m_document);
        CSeq* seq = m_document->GetSeq();
        // After the general hint, the strip of each track that is not an audio track is refreshed
        // one by one. The loop does nothing when the document is not a CQuorvaneDoc.
        const std::int32_t count = seq ? seq->GetTrackCount(FALSE) : 0;
        for (std::int32_t position = 0; doc && position < count; ++position) {
            CTrack* track = nullptr;
            if (SUCCEEDED(seq->GetTrack(position, &track)) && track && !track->IsAudioTrack())
                doc->RefreshCurrentTrackStrip(track->GetTrackId());
        }
    }
    return TRUE;
}

BOOL CCmdSetTrackProperty::Redo() {
    if (!CCommand::Redo())
        return FALSE;
    if (m_document)
        m_document->Notify(nullptr, 6, -1);
    return TRUE;
}

// --- CCmdTrackName ---

int CCmdTrackName::Visit(CSelection*, CTrack* track) {
    // The mains track keeps its name but still counts as handled, so a selection that includes it
    // does not fail for that reason.
    if (!track->IsSpecial() && track->GetTrackId() != CTrack::kSpecialId)
        track->SetName(m_name);
    return 0;
}

BOOL CCmdTrackName::DoIt(CSelection* working) { return DoItThenNotify(working, 5); }

BOOL CCmdTrackName::RunInteractive(CSelection* selection) {
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!prompts)
        return FALSE;
    CPropText name(CString(), 0x7FFFFFFF);
    if (prompts->RunSingleValue(&name, 17163, 17164, 528) != IDOK)
        return FALSE;
    m_name = name.Get();
    // The position is written as -1, which RunFromScript reads as no given track, so a replay acts
    // on the selection or current track of that moment.
    RecordScriptText(u"(TrackName \"%s\" -1)", m_name.GetString());
    return Do(selection);
}

CScriptValue CCmdTrackName::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                          CScriptContext* context) {
    CPropText name(CString(), 0x7FFFFFFF);
    CPropInt position(-1, INT32_MIN, INT32_MAX);
    // argc counts the command name as well, so 2 means the name alone and 3 means name and
    // position.
    if (argc == 2)
        SetPropsFromScriptArgs(argc, argv, context, {&name});
    else if (argc == 3)
        SetPropsFromScriptArgs(argc, argv, context, {&name, &position});
    else {
        ScriptArgCountError(context, GetName());
        return CScriptValue{};
    }
    m_name = name.Get();
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    const std::int32_t count = seq ? seq->GetTrackCount(FALSE) : 0;
    // A position past the end is clamped to the last track: with 4 tracks, 9 becomes 3. A negative
    // position or an empty project gives -1, meaning the selected tracks, else the current one.
    m_trackId = position.Get() < 0 || count == 0 ? -1 : seq->GetTrackIdAt(std::min(position.Get(), count - 1));
    Do(selection);
    return CScriptValue{};
}

// --- CCmdTrackPort ---

int CCmdTrackPort::Visit(CSelection*, CTrack* track) {
    // One command can serve a mixed selection, each track taking the port for its kind. With an
    // audio port of 2 and a MIDI port of kUnchanged, audio tracks move to 2 and the others stay as
    // they are.
    const std::int32_t port = track->IsAudioTrack() ? m_audioPort : m_midiPort;
    if (port != kUnchanged)
        track->SetOutputPort(port);
    return 0;
}

BOOL CCmdTrackPort::DoIt(CSelection* working) { return DoItThenNotify(working, 9); }

// --- CCmdTrackWipe ---

BOOL CCmdTrackWipe::CanRun(CSelection* selection) {
    if (shell::IsTransportRecording() || !selection)
        return FALSE;
    // A selection is enough even if its tracks are empty; only the fallback to the current track
    // asks for at least one stream.
    if (selection->IsAnyTrackSelected())
        return TRUE;
    CTrack* track = track_edit::TrackWithId(selection->GetSeq(), track_edit::CurrentTrackId(selection->GetDocument()));
    return track && track->GetStreamCount() > 0 ? TRUE : FALSE;
}

BOOL CCmdTrackWipe::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_anySelected = selection->IsAnyTrackSelected();
    return TrkRegisterChosenTracks(selection, journal, false);
}

int CCmdTrackWipe::Visit(CSelection*, CTrack* track) {
    // Takes the first stream again and again, because destroying it shortens the list. The journal
    // is told first, while the pointer is still valid.
    while (track->GetStreamCount() > 0) {
        CStream* stream = track->GetStreamAt(0);
        JournalDropStream(stream);
        CStream::DestroyStream(stream);
    }
    return 0;
}

BOOL CCmdTrackWipe::DoIt(CSelection* working) {
    IProjectDocument* document = TrkDocumentOf(working, m_journal);
    if (!TrkVisitChosenTracks(working, m_anySelected, this, document, 0))
        return FALSE;
    // The ids are read from the document's own project, since the working project does not list
    // duplicates in its track order. Each wiped track gets its own notification with its id.
    CSeq* seq = document ? document->GetSeq() : nullptr;
    const std::int32_t current = track_edit::CurrentTrackId(document);
    const std::int32_t count = seq ? seq->GetTrackCount(FALSE) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = seq->GetTrackIdAt(position);
        if (working->CheckTrackSelected(id, FALSE) || id == current)
            document->Notify(nullptr, 15, id);
    }
    return TRUE;
}

// --- CCmdTrackKill ---

BOOL CCmdTrackKill::Prepare(CSelection* selection, CDuperSwapper* journal) {
    // Visit receives the working project's track, so the live project is remembered here for
    // finding the track whose plug-in windows are open.
    m_liveSeq = journal->GetProjectSeq();
    m_anySelected = selection->IsAnyTrackSelected();
    return TrkRegisterChosenTracks(selection, journal, true);
}

int CCmdTrackKill::Visit(CSelection*, CTrack* track) {
    if (track->IsSpecial() || track->GetTrackId() == CTrack::kSpecialId)
        return 0;
    // The plug-ins of the live track close their property windows before it goes.
    if (CTrack* live = track_edit::TrackWithId(m_liveSeq, track->GetTrackId()))
        CloseEffectPropsViewsOf(live->GetStrip().GetOutputDevice(FALSE));
    // Unlike the wipe, this loop advances by index: the streams are only reported to the journal
    // here and stay in the track until it is destroyed.
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        JournalDropStream(track->GetStreamAt(i));
    JournalDropTrack(track);
    // The track pointer is dead after this call, so every journal report and id lookup has to come
    // before it.
    CTrack::DestroyTrack(track);
    ++m_removed;
    return 1;
}

BOOL CCmdTrackKill::DoIt(CSelection* working) {
    // Counted afresh on each run, so an earlier run cannot make an empty deletion look like an
    // edit.
    m_removed = 0;
    // A deletion that removed no track (the mains track alone) is not an edit: no undo entry.
    return TrkVisitChosenTracks(working, m_anySelected, this, TrkDocumentOf(working, m_journal), 1) && m_removed > 0
               ? TRUE
               : FALSE;
}

// --- CCmdMoveTrack ---

CString CCmdMoveTrack::GetName() { return CString(LoadResString(kNameString)); }

// Serves both directions. Moving from 2 to 5 and from no folder into folder 7 runs as Move(2, 5,
// -1, 7), and its undo as Move(5, 2, 7, -1). The document must have a folder collection even when
// the folder stays the same.
BOOL CCmdMoveTrack::Move(std::int32_t from, std::int32_t to, std::int32_t fromFolder, std::int32_t toFolder) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    CFolderTrackColl* folders = seq->GetFolderColl();
    if (from < 0 || from >= count || to < 0 || to >= count || !folders)
        return FALSE;
    // Compares the members rather than the arguments; undo only swaps the two, so the answer is
    // the same either way.
    if (m_fromFolder != m_toFolder) {
        // The id is read before the order changes, while the track is still at the from position.
        const std::int32_t id = seq->GetTrackIdAt(from);
        CFolderTrack* folder = nullptr;
        if (fromFolder != -1 && (FAILED(folders->GetFolder(fromFolder, &folder)) || !folder ||
                                 FAILED(folder->RemoveTrack(id))))
            return FALSE;
        folder = nullptr;
        if (toFolder != -1 &&
            (FAILED(folders->GetFolder(toFolder, &folder)) || !folder || FAILED(folder->AddTrack(id))))
            return FALSE;
        folders->RebuildLayout();
    }
    if (from != to && FAILED(seq->MoveTrack(from, to)))
        return FALSE;
    m_document->Notify(nullptr, 20, -1);
    m_state = 1;
    return TRUE;
}

BOOL CCmdMoveTrack::Undo() {
    if (!Move(m_to, m_from, m_toFolder, m_fromFolder))
        return FALSE;
    // Move has just set the state to 1 (done), so it is overwritten here, after success only.
    m_state = 2;
    return TRUE;
}

// --- CCmdSetCurTrk ---

CCmdSetCurTrk::CCmdSetCurTrk(IProjectDocument* document, std::int32_t newId)
    : m_document(document), m_oldId(track_edit::CurrentTrackId(document)), m_newId(newId) {}

BOOL CCmdSetCurTrk::Apply(std::int32_t id) {
    auto* base = dynamic_cast<CBaseDocument*>(m_document);
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    // An id of -1, or one the project does not have, leaves the current track as it is, yet the
    // state below still becomes done.
    if (id != -1 && base && seq && seq->HasTrackId(id))
        base->SetCurrentTrack(id, TRUE);
    m_state = 1;
    return TRUE;
}

BOOL CCmdSetCurTrk::Undo() {
    Apply(m_oldId);
    // Set after Apply, which marks the record as done whichever id it is given.
    m_state = 2;
    return TRUE;
}
