/*
 * Carries out a drop of selected events as one undoable step. DoDragDropEdit first works out which
 * destination track each selected track maps to, before any event moves; then it cuts or copies
 * the selection to the clipboard, pastes it at the drop time through that map and hands the record
 * to the undo history. The cut and the paste sit in the record's group, so a failed paste can be
 * rolled back and CCmdDragDrop's Undo and Redo only have to run the group. The sets of new and
 * changed tracks gathered during the mapping serve Notify, which tells the document after the drop
 * and after an undo or redo.
 */
#include "ui/commands/drag_drop_edit.h"

#include <algorithm>
#include <memory>
#include <new>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/selection.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr UINT kIdsDragMove = 16547;
constexpr UINT kIdsDragCopy = 16548;
constexpr std::int32_t kHintTracksAdded = 20;
constexpr std::int32_t kHintTrackChanged = 15;

// Set by the first drop before it reads the stored options; later drops use what is in memory
// until ResetDragDropRun clears the flag.
bool& DropOptionsLoaded() {
    static bool loaded = false;
    return loaded;
}

// Every track of the project whose stream shares the data of one of the
// track's streams.
void AddSharingTracks(CSeq* project, std::int32_t trackId, CSet<std::int32_t>* into,
                      CSet<std::int32_t>* alsoMissing) {
    CTrack* track = nullptr;
    if (FAILED(project->GetTrackById(trackId, &track)) || !track)
        return;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* s = track->GetStreamAt(i);
        into->Add(trackId);
        const CSet<IStreamDataOwner*>* owners = s->GetDataOwners();
        for (int k = 0; owners && k < owners->GetCount(); ++k) {
            CStream* other = owners->GetAt(k)->GetOwnerStream();
            IStreamTrack* home = other ? other->GetTrack() : nullptr;
            auto* t = home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
            // Sharers in another sequence are left out, since their ids mean nothing to this
            // project's views.
            if (!t || t->GetSeq() != project)
                continue;
            into->Add(t->GetIndex());
            // A sharer that belongs to the project but is not listed under its id goes into both
            // sets, so Notify passes over it when undoing.
            if (alsoMissing && !project->HasTrackId(t->GetIndex()))
                alsoMissing->Add(t->GetIndex());
        }
    }
}

}  // namespace

void ResetDragDropRun() { DropOptionsLoaded() = false; }

CCmdDragDrop::CCmdDragDrop(CSeq* project, IProjectDocument* document, BOOL copy)
    : m_project(project), m_document(document) {
    m_group = new (std::nothrow) CUndoComposite(copy ? kIdsDragCopy : kIdsDragMove);
}

CCmdDragDrop::~CCmdDragDrop() { delete m_group; }

CString CCmdDragDrop::GetName() { return m_group ? m_group->GetName() : CString(); }
BOOL CCmdDragDrop::IsDone() { return m_group ? m_group->IsDone() : FALSE; }
BOOL CCmdDragDrop::IsUndone() { return m_group ? m_group->IsUndone() : FALSE; }

BOOL CCmdDragDrop::Undo() {
    if (!m_group)
        return FALSE;
    // The inner block ends the edit guard before Notify runs, so the document is told once the
    // edit is closed. The notices go out whatever the result.
    BOOL result = FALSE;
    {
        // The drop's own project, not whichever is active now.
        CSeqEditGuard guard(m_project, CSeqEditGuard::kNotifyDocument);
        result = m_group->Undo();
    }
    Notify(TRUE);
    if (m_document)
        m_document->NotifySelectionChanged(nullptr);
    return result;
}

BOOL CCmdDragDrop::Redo() {
    if (!m_group)
        return FALSE;
    BOOL result = FALSE;
    {
        CSeqEditGuard guard(m_project, CSeqEditGuard::kNotifyDocument);
        result = m_group->Redo();
    }
    Notify(FALSE);
    if (m_document)
        m_document->NotifySelectionChanged(nullptr);
    return result;
}

void CCmdDragDrop::Notify(BOOL undoing) {
    if (!m_document)
        return;
    if (m_newTracks.GetCount() > 0)
        m_document->Notify(nullptr, kHintTracksAdded, -1);
    for (int i = 0; i < m_changedTracks.GetCount(); ++i) {
        const std::int32_t id = m_changedTracks.GetAt(i);
        if (undoing && m_newTracks.Contains(id))
            continue;
        m_document->Notify(nullptr, kHintTrackChanged, id);
    }
}

// Returns before the cut need no clean-up, because only the record exists by then. After it, a
// failure has to undo the cut by hand or roll the group back, depending on whether the group has
// already taken the command.
BOOL DoDragDropEdit(CSelection* selection, const std::vector<std::int32_t>* trackOrder,
                    const CXTime& timeOffset, std::int32_t trackOffset, std::int32_t transpose,
                    std::uint32_t flags, std::int32_t stringOffset, BOOL allowNewTracks,
                    std::int32_t baseLayer, std::int32_t targetLayer) {
    CSeq* project = selection ? selection->GetSeq() : nullptr;
    IProjectDocument* document = selection ? selection->GetDocument() : nullptr;
    if (!project || !selection->IsTrackEventSelection())
        return FALSE;
    auto* trkEvt = static_cast<CTrkEvtSelection*>(selection);
    const bool copy = (flags & DragCopy) != 0;
    const bool wholeClips = (flags & DragWholeClips) != 0;
    if (!DropOptionsLoaded()) {
        DropOptionsLoaded() = true;
        LoadOrSaveDragDropOptions(FALSE);
    }
    CDragDropOptions& options = DragDropOptions();
    // Cancel ends the drop before anything has changed. The dialog reloads the stored options
    // first; with DragNoAsk or with asking switched off, the options in memory are used as they
    // are.
    if (!(flags & DragNoAsk) && options.AskEveryTime.Get() &&
        !AskDragDropOptions(copy ? kDragContextCopy : kDragContextMove, transpose != 0))
        return FALSE;
    // Clip layers are not kept by the model yet: a layer change cannot be
    // carried out, so the drop is refused before anything changes.
    if (flags & DragSetLayer) {
        (void)baseLayer;
        (void)targetLayer;
        return FALSE;
    }

    CWaitCursorScope wait;
    std::unique_ptr<CCmdDragDrop> record(new (std::nothrow)
                                             CCmdDragDrop(project, document, copy ? TRUE : FALSE));
    if (!record || !record->GetGroup())
        return FALSE;
    CSeqEditGuard guard(project, CSeqEditGuard::kNotifyDocument);

    std::vector<std::int32_t> ids;
    if (trackOrder)
        ids = *trackOrder;
    else
        project->GetTrackIds(&ids, FALSE);
    // n grows by one for each destination past the last track, while documentTracks keeps the
    // count from before the drop and so separates existing tracks from new ones.
    std::int32_t n = project->GetTrackCount(FALSE);
    const std::int32_t documentTracks = n;
    std::int32_t d = trackOffset;
    std::int32_t firstPosition = -1;
    std::int32_t firstDestination = -1;
    // d advances even for tracks that are skipped, so unselected tracks between selected ones keep
    // their gap at the destination. With four tracks, the last two selected and an offset of 1, d
    // is 3 for the third track and 4 for the fourth: one lands on position 3, the other on the new
    // position 4.
    for (std::size_t i = 0; i < ids.size(); ++i, ++d) {
        const std::int32_t source = ids[i];
        if (!project->HasTrackId(source) || !trkEvt->CheckTrackSelected(source, FALSE))
            continue;
        std::int32_t p = 0;
        // Without a view's order, positions are pulled into range: those above the first track
        // land on position 0 and those past the end are packed. With four tracks and an offset of
        // 5, the first two get d 5 and 6 but positions 4 and 5.
        if (!trackOrder) {
            if (d >= n)
                p = n++;
            else
                p = d > 0 ? d : 0;
        } else {
            if (d < 0)
                return FALSE;
            if (d > static_cast<std::int32_t>(ids.size()) - 1) {
                if (!allowNewTracks)
                    return FALSE;
                p = n++;
            } else {
                p = d;
            }
        }
        if (firstPosition == -1)
            firstPosition = p;
        if (!copy)
            record->ChangedTracks().Add(source);
        std::int32_t destination = -1;
        if (p < documentTracks && p < static_cast<std::int32_t>(ids.size())) {
            destination = ids[static_cast<std::size_t>(p)];
            record->ChangedTracks().Add(destination);
        } else {
            // The id is reserved here, but no track is made in this function; the track map
            // carries the id to the paste.
            ITopologyManager* topology = project->GetTopology();
            if (!topology || FAILED(topology->GetNextTrackId(&destination, TRUE)))
                return FALSE;
            record->NewTracks().Add(destination);
        }
        if (firstDestination == -1)
            firstDestination = destination;
        // Cutting from a stream also changes the linked clips that share its events, so their
        // tracks need the hint too.
        if (!copy)
            AddSharingTracks(project, source, &record->ChangedTracks(), nullptr);
        if (!(flags & DragNewClips) && p < documentTracks)
            AddSharingTracks(project, project->GetTrackIdAt(p), &record->ChangedTracks(),
                             &record->NewTracks());
        record->TrackMap().SetAt(source, destination);
    }
    // -1 means that no track of the order was both present and selected.
    if (firstPosition < 0 || firstPosition >= CTrack::kSpecialId)
        return FALSE;

    ITimeConvert* converter = project->GetTimeServer();
    CXTime pasteTime(selection->GetFrom());
    pasteTime += timeOffset;
    // Rebuilt from its ticks so that the time is held against the project's time server. A From of
    // 1920 ticks and an offset of -480 give 1440.
    pasteTime = CXTime(converter, pasteTime.GetTicks64());
    CXTime length(converter, selection->GetThru().GetTicks64() - selection->GetFrom().GetTicks64());
    // Blending leaves the material at the destination alone, so there is no replaced or slid
    // length to round.
    const BOOL align =
        options.DropBehavior.Get() != CPasteArgs::kBlend && options.MeasureAlign.Get() ? TRUE : FALSE;
    if (align)
        length = AlignLengthToMeasures(project, pasteTime, length);
    if (!wholeClips && pasteTime.GetTicks64() < 0)
        return FALSE;

    CSet<std::int32_t> filter;
    if (trackOrder)
        for (const std::int32_t id : *trackOrder)
            filter.Add(id);
    const CSet<std::int32_t>* trackFilter = trackOrder ? &filter : nullptr;
    if (!copy) {
        auto* cut = new (std::nothrow) CCmdCut(project);
        if (!cut)
            return FALSE;
        SetPropBool(cut->Tempos, FALSE);
        SetPropBool(cut->MeterKey, FALSE);
        SetPropBool(cut->Markers, FALSE);
        SetPropBool(cut->HoleWholeMeasures, FALSE);
        if (!cut->CutForDrag(selection, trackFilter, wholeClips ? TRUE : FALSE) ||
            !cut->IsDone()) {
            delete cut;
            return FALSE;
        }
        // A cut the group did not take is out of Rollback's reach, so it is undone and deleted by
        // hand.
        if (!record->GetGroup()->Add(cut)) {
            cut->Undo();
            delete cut;
            return FALSE;
        }
    } else {
        CCmdCopy copyCommand(project);
        SetPropBool(copyCommand.Tempos, FALSE);
        SetPropBool(copyCommand.MeterKey, FALSE);
        SetPropBool(copyCommand.Markers, FALSE);
        // Linked clips share their events, so transposing a linked copy would change the original
        // as well.
        SetPropBool(copyCommand.ShareClipData,
                    transpose == 0 && options.LinkedClipsWhenPossible.Get() ? TRUE : FALSE);
        if (!copyCommand.CopyForDrag(selection, trackFilter, wholeClips ? TRUE : FALSE)) {
            record->GetGroup()->Rollback();
            return FALSE;
        }
    }

    if (HasClipboardSeq()) {
        CQuorvaneApp* app = GetQuorvaneApp();
        CPasteArgs a;
        a.pasteTime = &pasteTime;
        a.trackId = firstDestination;
        a.existing = options.DropBehavior.Get();
        a.toOneTrack = FALSE;
        a.repetitions = 1;
        a.alignToMeasures = align;
        a.interval = &length;
        a.method = (flags & DragNewClips) ? CPasteArgs::kNewClips : CPasteArgs::kExistingClips;
        a.tempos = FALSE;
        a.meterKey = FALSE;
        a.markers = FALSE;
        a.chromatic = (flags & DragChromatic) ? TRUE : FALSE;
        a.transpose = transpose;
        a.givenTrackMap = &record->TrackMap();
        a.linkRepetitions = TRUE;
        a.stringOffset = stringOffset;
        a.autoCrossfade = app && app->m_bAutoCrossfade ? TRUE : FALSE;
        a.keepClipsWhole = wholeClips ? TRUE : FALSE;
        a.noLinks = FALSE;
        auto* paste = new (std::nothrow) CCmdPaste(project, a);
        // If the paste fails, the rollback puts back what a move has already cut.
        if (!paste || !paste->RunDirect(selection, TRUE) || !paste->IsDone()) {
            delete paste;
            record->GetGroup()->Rollback();
            return FALSE;
        }
        if (!record->GetGroup()->Add(paste)) {
            paste->Undo();
            delete paste;
            record->GetGroup()->Rollback();
            return FALSE;
        }
    }

    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    CCmdDragDrop* done = record.get();
    if (!history) {
        record->GetGroup()->Rollback();
        return FALSE;
    }
    // Push takes over the record whether it can keep it or not, so the unique_ptr must let go
    // first; otherwise a refused record would be deleted twice. done may be used again only after
    // a successful Push.
    record.release();
    if (!history->Push(done))
        return FALSE;  // the history deleted the record it could not keep
    done->Notify(FALSE);
    if (document)
        document->NotifySelectionChanged(nullptr);
    return TRUE;
}
