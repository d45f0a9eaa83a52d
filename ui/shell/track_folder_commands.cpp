/*
 * Carries out the track view's commands on folders, new tracks, bus outputs, sends and output
 * bypass for one project document. The free functions check their objects, collect the tracks
 * concerned, and either change the project directly or build undo records. A record is applied
 * first and reaches the undo history only once it has succeeded, so the history receives work
 * already done. Steps that belong together share one composite, which is rolled back when a later
 * step fails. Folder, order and track-insertion edits go through the single installed
 * ITrackFolderEdits, which must be set beforehand; bus and send edits go to the sequence's
 * topology.
 */
#include "ui/shell/track_folder_commands.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_processor.h"
#include "interfaces/effects_bin.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "interfaces/user_prompt.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_records_support.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"

namespace {

// Returns a reference to the one static pointer, so the setter and the getter below share it. It
// starts as null, and nothing here deletes the object, so its owner must keep it alive while it is
// installed.
ITrackFolderEdits*& EditsSlot() {
    static ITrackFolderEdits* edits = nullptr;
    return edits;
}

// The menu item whose text CCmdTrackOrder::GetName borrows as the name of the undo step.
constexpr UINT kTrackOrderMenuCommand = 32932;
// The views' notice that the rows of tracks and folders changed.
constexpr std::int32_t kHintFolderRows = 20;

// Null when the document, its sequence or the folder collection is missing. A non-null answer
// therefore also proves that doc and doc->GetSeq() can be used, which the callers rely on.
CFolderTrackColl* FoldersOf(IProjectDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

// The current track counts as selected even when the selection does not hold it. The installed
// edits object is used without a null test, so callers must have checked it before.
bool IsSelected(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t id) {
    return id == currentTrack || GetTrackFolderEdits()->IsTrackSelected(doc, id);
}

// Document hints of the output operations.
constexpr std::int32_t kHintBusAdded = 21;
// Sent once per changed track with its node index; the other hints here go out once with -1.
constexpr std::int32_t kHintSendsChanged = 22;
constexpr std::int32_t kHintEffectsBypass = 24;
// InsertTrackAt replaces the first of these clock sources with the second when an audio track is
// added.
constexpr std::int32_t kInternalClockSource = 0;
constexpr std::int32_t kAudioClockSource = 3;

// Undoes and deletes what a failed operation made, and the composite.
HRESULT Abandon(CUndoComposite* composite, HRESULT status) {
    // The rollback must run while the composite still holds its records. A record that was not yet
    // added is unknown to it, so the caller deletes that one itself before coming here.
    composite->Rollback();
    delete composite;
    return status;
}

}  // namespace

void SetTrackFolderEdits(ITrackFolderEdits* edits) { EditsSlot() = edits; }
ITrackFolderEdits* GetTrackFolderEdits() { return EditsSlot(); }

// ---------------------------------------------------------------------------------------------

CCmdTrackOrder::CCmdTrackOrder(IProjectDocument* doc, std::vector<std::int32_t> oldOrder,
                               std::vector<std::int32_t> newOrder, std::int32_t reorder, std::int32_t notify)
    : m_doc(doc), m_oldOrder(std::move(oldOrder)), m_newOrder(std::move(newOrder)), m_reorder(reorder), m_notify(notify) {}

// The text is read from the main window's menu at each call, so it follows whatever the menu shows
// now. Without a window, a menu or the item the name is empty; text beyond 255 characters is cut
// by the buffer.
CString CCmdTrackOrder::GetName() {
    CWnd* main = AfxGetMainWnd();
    HMENU menu = (main && main->GetSafeHwnd()) ? ::GetMenu(main->m_hWnd) : nullptr;
    WCHAR text[256] = {};
    if (menu && GetMenuStringW(menu, kTrackOrderMenuCommand, text, 256, MF_BYCOMMAND) > 0) return CString(text);
    return CString();
}

// Shared by undo and redo. The state moves to done only after the edit succeeded, and Undo then
// overwrites it with undone; a failure leaves the state as it was.
BOOL CCmdTrackOrder::ApplyOrder(const std::vector<std::int32_t>& order) {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    if (!edits || FAILED(edits->ApplyOrder(m_doc, order, m_reorder, m_notify))) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdTrackOrder::Undo() {
    if (!ApplyOrder(m_oldOrder)) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

// There is no check of the state here, so the functions below also use Redo to apply a new order
// for the first time.
BOOL CCmdTrackOrder::Redo() { return ApplyOrder(m_newOrder); }

// ---------------------------------------------------------------------------------------------

CCmdMoveToFromFolder::CCmdMoveToFromFolder(std::set<std::int32_t> tracks, IProjectDocument* doc, std::int32_t from,
                                           std::int32_t to)
    : m_tracks(std::move(tracks)), m_doc(doc), m_from(from), m_to(to) {}

// A folder id of -1 stands for no folder, on either side. The ids come out of a set, so they are
// passed in ascending order without duplicates, and not in row order; the rows are arranged by
// CCmdTrackOrder.
BOOL CCmdMoveToFromFolder::Move(std::int32_t from, std::int32_t to) {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    const std::vector<std::int32_t> tracks(m_tracks.begin(), m_tracks.end());
    return (edits && SUCCEEDED(edits->MoveTracks(m_doc, tracks, from, to))) ? TRUE : FALSE;
}

BOOL CCmdMoveToFromFolder::Apply() {
    // The state is tested before the move, so a second Apply, or one after an undo, changes
    // nothing and returns FALSE. Undo and Redo use the same order of tests.
    if (m_state != kRecordNew || !Move(m_from, m_to)) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Undo() {
    // The same move with its two ends exchanged: tracks that went from -1 to folder 50 go from 50
    // back to -1.
    if (m_state != kRecordDone || !Move(m_to, m_from)) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Redo() {
    if (m_state != kRecordUndone || !Move(m_from, m_to)) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

CCmdInsertFolder::CCmdInsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name,
                                   const CString& description)
    : m_doc(doc), m_row(row), m_name(name), m_description(description) {}

CString CCmdInsertFolder::GetName() { return CString(LoadResString(kNameText)); }

// The first insertion differs from a redo just in passing -1 as the id, because no folder exists
// yet. Undo leaves m_folderId alone, so a later Redo hands in the earlier id, the one other
// records of the same composite refer to.
BOOL CCmdInsertFolder::DoInsert() {
    m_folderId = -1;
    return Redo();
}

BOOL CCmdInsertFolder::Redo() {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    // The call works on a copy, so a failed insertion cannot overwrite the id that is kept.
    std::int32_t id = m_folderId;
    if (!edits || FAILED(edits->InsertFolder(m_doc, m_row, m_name, m_description, &id))) return FALSE;
    m_folderId = id;
    // The views rebuild their rows, and the project is marked changed.
    if (m_doc) m_doc->Notify(nullptr, kHintFolderRows, -1);
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdInsertFolder::Undo() {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    // An id of -1 means that no insertion has succeeded, so there is nothing to remove.
    if (m_folderId == -1 || !edits) return FALSE;
    // A redo makes the folder again with the name and description it has now.
    CFolderTrack* folder = nullptr;
    // The name and description must be read before RemoveFolder, while the folder can still be
    // looked up. A failed lookup keeps the texts from before.
    if (CFolderTrackColl* folders = FoldersOf(m_doc); folders && SUCCEEDED(folders->GetFolder(m_folderId, &folder))) {
        folder->GetName(&m_name);
        folder->GetDescription(&m_description);
    }
    if (FAILED(edits->RemoveFolder(m_doc, m_folderId))) return FALSE;
    if (m_doc) m_doc->Notify(nullptr, kHintFolderRows, -1);
    m_state = kRecordUndone;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

HRESULT MoveTracksIntoFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId) {
    // Puts the selected tracks that are in no folder into folderId, or into a new folder when it
    // is -1. Up to three records go into one composite, in this order: insert the folder,
    // rearrange the rows, change the membership. All of it is then undone as a single step.
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders || !GetTrackFolderEdits() || !doc->GetUndoHistory()) return E_UNEXPECTED;
    auto* composite = new (std::nothrow) CUndoComposite(kMoveIntoFolderName);
    if (!composite) return E_OUTOFMEMORY;

    std::vector<std::int32_t> tracks;
    std::vector<std::int32_t> trackOrder;
    doc->GetSeq()->GetTrackIds(&trackOrder, FALSE);
    for (const std::int32_t id : trackOrder) {
        // Tracks that already have a folder are passed over, which is why the membership record
        // can name -1 as the source for all of them.
        if (IsSelected(doc, currentTrack, id) && folders->FindFolderOfTrack(id, nullptr) != S_OK) tracks.push_back(id);
    }

    if (folderId == -1) {
        // The new folder takes the row of the first collected track when there are several or no
        // current track, and otherwise the row of the current track. With tracks 4 and 7 collected
        // the anchor is 4; with just 7 collected and 9 current it is 9. If there is no anchor or
        // its row is not found, the folder goes to row 0.
        std::int32_t anchorTrack = (tracks.size() > 1 || currentTrack == -1) ? (tracks.empty() ? -1 : tracks.front())
                                                                            : currentTrack;
        std::int32_t row = -1;
        if (anchorTrack == -1 || FAILED(folders->RowToItem(&anchorTrack, &row, nullptr))) row = 0;
        auto* insert = new CCmdInsertFolder(doc, row);
        // Nothing has been added to the composite yet, so deleting both objects is enough and no
        // rollback is needed.
        if (!insert->DoInsert()) {
            delete insert;
            delete composite;
            return E_FAIL;
        }
        composite->Add(insert);
        // From here on a new folder and an existing one are treated alike.
        folderId = insert->GetFolderId();
    }

    CFolderTrack* folder = nullptr;
    if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return Abandon(composite, hr);
    // This test comes after the insertion, so a folder just made for no tracks is taken away again
    // by the rollback.
    if (tracks.empty()) return Abandon(composite, E_FAIL);
    // The tracks go below the folder's last member, or directly below the folder's own row when it
    // has none.
    std::int32_t anchor = folderId;
    std::int32_t last = -1;
    if (folder->GetLastMember(&last, nullptr) == S_OK && last != -1) anchor = last;

    // The rows are read after the insertion, so the old order already contains a new folder.
    // Undoing the order record thus restores the rows as they were with that folder present.
    std::vector<std::int32_t> oldOrder;
    folders->GetRowItems(&oldOrder);
    std::vector<std::int32_t> newOrder;
    for (const std::int32_t item : oldOrder) {
        if (std::find(tracks.begin(), tracks.end(), item) == tracks.end()) newOrder.push_back(item);
    }
    // With rows 1, 2, 50, 3, 4, folder 50 ending in member 3, and tracks 1 and 4 moving, the rest
    // is 2, 50, 3 and the result is 2, 50, 3, 1, 4. An anchor that is not among the rows sends the
    // tracks to the end.
    auto at = std::find(newOrder.begin(), newOrder.end(), anchor);
    newOrder.insert(at == newOrder.end() ? at : at + 1, tracks.begin(), tracks.end());

    auto* order = new CCmdTrackOrder(doc, oldOrder, newOrder, 1, 1);
    if (!order->Redo()) {
        delete order;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(order);
    auto* move = new CCmdMoveToFromFolder(std::set<std::int32_t>(tracks.begin(), tracks.end()), doc, -1, folderId);
    if (!move->Apply()) {
        delete move;
        return Abandon(composite, E_FAIL);
    }
    // A closed folder's rows in the track view's strip-state manager follow once the track view
    // exists; without one there is nothing to update.
    composite->Add(move);
    // The composite now belongs to the history and must not be deleted here any more.
    doc->GetUndoHistory()->Push(composite);
    return S_OK;
}

// Takes the selected members out of the folder and places them just above its row. The order
// record and the membership record share one composite, as in MoveTracksIntoFolder, with -1 as the
// destination.
HRESULT MoveTracksOutOfFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders || !GetTrackFolderEdits() || !doc->GetUndoHistory()) return E_UNEXPECTED;
    CFolderTrack* folder = nullptr;
    if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return hr;
    std::set<std::int32_t> members;
    folder->GetExistingMembers(&members);
    std::vector<std::int32_t> oldOrder;
    folders->GetRowItems(&oldOrder);
    std::vector<std::int32_t> tracks;
    // Going through the rows instead of the member set keeps the moved tracks in the order in
    // which they are shown.
    for (const std::int32_t item : oldOrder) {
        if (members.count(item) && IsSelected(doc, currentTrack, item)) tracks.push_back(item);
    }
    // Checked before the composite is made, so there is nothing to clean up.
    if (tracks.empty()) return E_FAIL;
    std::vector<std::int32_t> newOrder;
    for (const std::int32_t item : oldOrder) {
        // The moved tracks are written when the folder's row is reached and skipped at their own
        // rows. With rows 1, 50, 2, 3 and track 3 leaving folder 50, the new order is 1, 3, 50, 2.
        if (item == folderId) newOrder.insert(newOrder.end(), tracks.begin(), tracks.end());
        if (std::find(tracks.begin(), tracks.end(), item) == tracks.end()) newOrder.push_back(item);
    }
    auto* composite = new (std::nothrow) CUndoComposite(kMoveOutOfFolderName);
    if (!composite) return E_OUTOFMEMORY;
    auto* order = new CCmdTrackOrder(doc, oldOrder, newOrder, 1, 1);
    if (!order->Redo()) {
        delete order;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(order);
    auto* move = new CCmdMoveToFromFolder(std::set<std::int32_t>(tracks.begin(), tracks.end()), doc, folderId, -1);
    if (!move->Apply()) {
        delete move;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(move);
    doc->GetUndoHistory()->Push(composite);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Common body of the audio and MIDI insertions. The id is obtained from the topology first, handed
// to InsertNewTrack together with the composite that collects the undo records, and then used to
// find the finished track.
HRESULT InsertTrackAt(IProjectDocument* doc, std::int32_t position, std::int32_t folderId, bool audio) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    if (!seq || !edits || !doc->GetUndoHistory()) return E_UNEXPECTED;
    auto* composite = new (std::nothrow) CUndoComposite(audio ? kInsertAudioTrackName : kInsertMidiTrackName);
    if (!composite) return E_OUTOFMEMORY;
    ITopologyManager* topology = seq->GetTopology();
    std::int32_t id = -1;
    if (!topology || FAILED(topology->GetNextTrackId(&id, TRUE))) {
        delete composite;
        return E_FAIL;
    }
    if (FAILED(edits->InsertNewTrack(doc, composite, id, position, audio ? TRUE : FALSE, folderId))) {
        delete composite;
        return E_FAIL;
    }
    CTrack* track = nullptr;
    // The track has been inserted by now, so a failure from here on needs the rollback and not
    // just a delete.
    if (FAILED(seq->GetTrackById(id, &track)) || !track) return Abandon(composite, E_FAIL);
    track->SetMute(FALSE);
    // Applies to audio tracks alone, and not while the transport plays. A clock source other than
    // the internal one is left as it is.
    if (audio && !IsTransportPlayingFlag() && seq->GetClockSource() == kInternalClockSource) {
        seq->SetClockSource(kAudioClockSource);
        doc->MarkModified();
    }
    doc->GetUndoHistory()->Push(composite);
    return S_OK;
}

// The tracks an output operation works on: the selected (or current) audio tracks, or the
// folder's tracks (only its audio tracks with `audioOnly`), in track order.
HRESULT ConcernedTracks(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId, bool audioOnly,
                        std::vector<CTrack*>* tracks, bool* fromSelection, bool selectionWins = true) {
    CSeq* seq = doc->GetSeq();
    // The selection is used without a folder, or, with selectionWins, as soon as any track is
    // selected, even one outside the folder. For folder 50 and a selected track 4 elsewhere, the
    // work is done on track 4; with selectionWins false it is done on the members of 50.
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    *fromSelection = folderId == -1 || (selectionWins && edits->IsAnyTrackSelected(doc));
    std::vector<std::int32_t> ids;
    if (*fromSelection) {
        seq->GetTrackIds(&ids, FALSE);
        // Filtering the full id list, here and in the folder branch, is what keeps the result in
        // track order.
        std::erase_if(ids, [&](std::int32_t id) { return !IsSelected(doc, currentTrack, id); });
    } else {
        CFolderTrackColl* folders = seq->GetFolderColl();
        CFolderTrack* folder = nullptr;
        if (!folders) return E_UNEXPECTED;
        if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return hr;
        std::set<std::int32_t> members;
        folder->GetExistingMembers(&members);
        seq->GetTrackIds(&ids, FALSE);
        std::erase_if(ids, [&](std::int32_t id) { return !members.count(id); });
    }
    // Ids that no longer lead to a track are skipped without an error. Results are appended, so
    // the caller passes an empty vector.
    for (const std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || !track) continue;
        // Other than audio tracks get through in one case alone: the tracks come from a folder and
        // audioOnly is false. A selection yields audio tracks whatever audioOnly says.
        if (track->IsAudioTrack() || (!*fromSelection && !audioOnly)) tracks->push_back(track);
    }
    return S_OK;
}

// Keeps the tracks that may reach the bus (listed by the bus enumeration with `flags`); the
// others are named in one question, and left out when the user goes on. S_FALSE when the user
// does not.
HRESULT KeepTracksThatReachBus(ITopologyManager* topology, std::int32_t busId, std::uint32_t flags,
                               IUserPrompt* prompt, std::vector<CTrack*>* tracks) {
    CString names;
    std::vector<CTrack*> reachable;
    // Each track gets its own enumeration, since the reachable buses depend on the node it starts
    // from. A failed enumeration counts as not reaching the bus.
    for (CTrack* track : *tracks) {
        CBusEnum buses(topology);
        if (SUCCEEDED(buses.Enumerate(track->GetIndex(), flags, -1)) && !buses.IsNotListed(busId)) {
            reachable.push_back(track);
            continue;
        }
        names += track->GetName(TRUE);
        names += CString(u"\n");
    }
    // No question is asked when every track can reach the bus.
    if (reachable.size() != tracks->size()) {
        std::u16string busName;
        topology->GetBusName(busId, &busName);
        CString question;
        question.Format(LoadResString(kUnreachableOutputQuestion), busName.c_str(), names.GetString());
        // A missing prompt counts as a refusal. The caller's list is still unchanged at this
        // point, and because S_FALSE is a success code, callers must compare with it; FAILED would
        // not notice it.
        if (!prompt || !prompt->AskYesNo(LoadResString(1), question.GetString(), 0x20)) return S_FALSE;
    }
    *tracks = std::move(reachable);
    return S_OK;
}

}  // namespace

HRESULT InsertAudioTrackAt(IProjectDocument* doc, std::int32_t position, BOOL, std::int32_t folderId) {
    return InsertTrackAt(doc, position, folderId, true);
}

HRESULT InsertMidiTrackAt(IProjectDocument* doc, std::int32_t position, BOOL, std::int32_t folderId) {
    return InsertTrackAt(doc, position, folderId, false);
}

// Sends the main output of the tracks to an existing bus, where output is an index of zero or
// more, or to a new bus, where it is one of the negative constants. The user is asked about
// unreachable tracks before anything is changed.
HRESULT AssignTrackOutputs(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t output,
                           std::int32_t folderId, IUserPrompt* prompt) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology || !GetTrackFolderEdits()) return E_UNEXPECTED;
    if (output < kOutputNewMainBus) return E_INVALIDARG;
    std::vector<CTrack*> tracks;
    bool fromSelection = false;
    if (const HRESULT hr = ConcernedTracks(doc, currentTrack, folderId, true, &tracks, &fromSelection);
        FAILED(hr))
        return hr;

    std::int32_t busId = -1;
    if (output >= 0) {
        std::uint32_t kind = 0;
        if (const HRESULT hr = GetBusAtIndex(topology, static_cast<std::uint32_t>(output), &busId, &kind, TRUE);
            FAILED(hr))
            return hr;
        // A track the bus feeds (or the bus itself) cannot send to it.
        if (KeepTracksThatReachBus(topology, busId, CBusEnum::kUnflagged | CBusEnum::kFlagged, prompt, &tracks) ==
            S_FALSE)
            return S_FALSE;
    }
    // Tested before the bus is made, so that no new bus appears when there is no track to feed it.
    if (tracks.empty()) return S_OK;

    // Taken after the question, so the prompt does not wait inside the edit; it covers the making
    // of the bus and all the assignments.
    CSeqEditGuard guard(seq, 1);
    if (output < 0) {
        const std::uint32_t flags = output == kOutputNewBus ? 1 : 3;
        if (const HRESULT hr = CreateBusNode(topology, 0, flags, &busId, nullptr); FAILED(hr)) return hr;
        doc->Notify(nullptr, kHintBusAdded, -1);
    }
    // The assignment wants the id of the output, not its position, so output 0 of the track's
    // processor is looked up first. Each step runs only if the one before succeeded, and a missing
    // processor counts as E_UNEXPECTED.
    for (CTrack* track : tracks) {
        const std::int32_t node = track->GetIndex();
        IAudioProcessor* processor = nullptr;
        std::int32_t mainOutput = 0;
        HRESULT hr = topology->GetNode(node, &processor, nullptr);
        if (SUCCEEDED(hr)) hr = processor ? processor->GetOutputId(0, &mainOutput) : E_UNEXPECTED;
        if (SUCCEEDED(hr)) hr = AssignTrackOutputBus(topology, node, mainOutput, busId, nullptr);
        if (FAILED(hr)) return hr;
        doc->Notify(nullptr, kHintSendsChanged, node);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

CCmdAddSends::CCmdAddSends(IProjectDocument* doc, std::vector<std::int32_t> nodes, std::int32_t busId,
                           std::uint32_t newBusFlags)
    : m_doc(doc), m_nodes(std::move(nodes)), m_busId(busId), m_newBusFlags(newBusFlags), m_makesBus(busId < 0) {}

CString CCmdAddSends::GetName() { return CString(LoadResString(kNameText)); }

// Does the work of both Apply and Redo. The sends are listed anew on each run, because the output
// ids come from AddSend and those of an earlier run are gone.
BOOL CCmdAddSends::Add() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology) return FALSE;
    CSeqEditGuard guard(seq, 1);
    // Whether the record makes its own bus is fixed in m_makesBus at construction, since m_busId
    // later holds a real id. The first run finds -1 and makes a bus; so does a redo after an undo
    // that deleted it.
    IAudioBus* kept = nullptr;
    // A bus that an undo could not delete is still there and is sent to again.
    const bool makeBus = m_makesBus && (m_busId < 0 || FAILED(topology->GetBus(m_busId, &kept)) || !kept);
    if (makeBus) {
        std::int32_t id = -1;
        // The bus exists once it has an id, even when it found no output to feed.
        if (FAILED(CreateBusNode(topology, 0, m_newBusFlags, &id, nullptr)) && id < 0) return FALSE;
        m_busId = id;
    }
    IAudioBus* bus = nullptr;
    bool ok = SUCCEEDED(topology->GetBus(m_busId, &bus)) && bus;
    m_sends.clear();
    // Without a bus ok is already false and no send is tried. Each success is noted as node and
    // output id, the pair RemoveSend needs.
    for (std::size_t i = 0; ok && i < m_nodes.size(); ++i) {
        std::int32_t output = -1;
        if (FAILED(AddSend(topology, m_nodes[i], bus, 0, 0, &output, nullptr))) {
            ok = false;
            break;
        }
        m_sends.emplace_back(m_nodes[i], output);
    }
    if (!ok) {
        // What was made goes again, so that a refused step leaves the graph as it was.
        for (auto it = m_sends.rbegin(); it != m_sends.rend(); ++it) RemoveSend(topology, it->first, it->second);
        m_sends.clear();
        // Only a bus made in this run is deleted; one left from an earlier run stays. If the
        // deletion fails, m_busId is kept, so a later run finds that bus again.
        if (makeBus && m_busId >= 0 && SUCCEEDED(DeleteBusNode(topology, m_busId))) m_busId = -1;
        return FALSE;
    }
    // The views are told only after every send is in place, so they never hear of sends that were
    // taken back.
    if (makeBus) m_doc->Notify(nullptr, kHintBusAdded, -1);
    for (const auto& send : m_sends) m_doc->Notify(nullptr, kHintSendsChanged, send.first);
    return TRUE;
}

// Reverses Add: the sends go first, last one first, and then the bus if this record made it.
BOOL CCmdAddSends::Remove() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology) return FALSE;
    CSeqEditGuard guard(seq, 1);
    for (auto it = m_sends.rbegin(); it != m_sends.rend(); ++it)
        if (FAILED(RemoveSend(topology, it->first, it->second))) return FALSE;
    for (const auto& send : m_sends) m_doc->Notify(nullptr, kHintSendsChanged, send.first);
    m_sends.clear();
    // The bus the step made goes too; one that cannot go (a graph without the output it would
    // hand its inputs to) stays, feeding nothing from these tracks, and a redo uses it again.
    if (m_makesBus && SUCCEEDED(DeleteBusNode(topology, m_busId))) {
        // The -1 makes the next Add create a fresh bus. The bus hint is sent for the removal as
        // well, so it means that the set of buses changed.
        m_busId = -1;
        m_doc->Notify(nullptr, kHintBusAdded, -1);
    }
    return TRUE;
}

// The record runs from new to done, then between done and undone. A call in the wrong state does
// nothing, and a failed one leaves the state unchanged.
BOOL CCmdAddSends::Apply() {
    if (m_state != kRecordNew || !Add()) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdAddSends::Undo() {
    if (m_state != kRecordDone || !Remove()) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

BOOL CCmdAddSends::Redo() {
    if (m_state != kRecordUndone || !Add()) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

// Adds one send from each concerned audio track to a bus, or to a new one when busId is negative,
// as a single undo step. Passing false for selectionWins makes a given folder take precedence over
// the selection, unlike in AssignTrackOutputs.
HRESULT AddSendsToBus(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t busId, std::int32_t folderId,
                      IUserPrompt* prompt) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology || !GetTrackFolderEdits() || !doc->GetUndoHistory()) return E_UNEXPECTED;
    if (busId < kSendToNewSurroundBus) return E_INVALIDARG;
    std::vector<CTrack*> tracks;
    bool fromSelection = false;
    if (const HRESULT hr = ConcernedTracks(doc, currentTrack, folderId, true, &tracks, &fromSelection, false);
        FAILED(hr))
        return hr;
    if (busId >= 0) {
        IAudioBus* bus = nullptr;
        // The bus must exist before the user is asked about tracks that cannot reach it.
        if (FAILED(topology->GetBus(busId, &bus)) || !bus) return E_INVALIDARG;
        // A track that sends to the bus already, or that the bus feeds, gets no send.
        if (KeepTracksThatReachBus(topology, busId, 15, prompt, &tracks) == S_FALSE) return S_FALSE;
    }
    // No tracks is a success without a record, so no empty step enters the history and no bus is
    // made.
    if (tracks.empty()) return S_OK;
    // The record outlives this call in the history, so it is given node indexes and not track
    // pointers.
    std::vector<std::int32_t> nodes;
    for (CTrack* track : tracks) nodes.push_back(track->GetIndex());
    auto* record = new (std::nothrow)
        CCmdAddSends(doc, std::move(nodes), busId >= 0 ? busId : -1, busId == kSendToNewSurroundBus ? 3u : 1u);
    if (!record) return E_OUTOFMEMORY;
    // A failed Apply has already taken back its own sends, so the record is simply deleted.
    if (!record->Apply()) {
        delete record;
        return E_FAIL;
    }
    doc->GetUndoHistory()->Push(record);
    return S_OK;
}

// Has three uses, chosen by the pointers: with hasAudio it reports whether an audio track is
// concerned, with bypassed whether any output bin is non-zero, and with neither it switches the
// bins. Both queries return before anything is changed, and asking for both at once is refused.
HRESULT ToggleTrackOutputState(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId,
                               BOOL* hasAudio, BOOL* bypassed) {
    if (hasAudio && bypassed) return E_INVALIDARG;
    if (!doc || !doc->GetSeq() || !GetTrackFolderEdits()) return E_UNEXPECTED;
    std::vector<CTrack*> tracks;
    bool fromSelection = false;
    if (const HRESULT hr = ConcernedTracks(doc, currentTrack, folderId, false, &tracks, &fromSelection);
        FAILED(hr))
        return hr;
    if (hasAudio) {
        *hasAudio = std::any_of(tracks.begin(), tracks.end(), [](CTrack* t) { return t->IsAudioTrack(); }) ? TRUE
                                                                                                         : FALSE;
        return S_OK;
    }
    // One non-zero bin is enough. A track without an output device counts as zero.
    bool any = false;
    for (CTrack* track : tracks) {
        IEffectsBin* bin = track->GetStrip().GetOutputDevice(FALSE);
        if (bin && bin->GetBinValue() != 0) any = true;
    }
    if (bypassed) {
        *bypassed = any ? TRUE : FALSE;
        return S_OK;
    }
    // All tracks end with the same value, whatever mixture they had: bins 0, 1, 0 all become 0,
    // and the next call sets them all to 1.
    for (CTrack* track : tracks) {
        if (IEffectsBin* bin = track->GetStrip().GetOutputDevice(TRUE)) bin->SetBinValue(any ? 0 : 1);
    }
    doc->Notify(nullptr, kHintEffectsBypass, -1);
    return S_OK;
}
