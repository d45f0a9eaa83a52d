// The track pane's commands: deleting the selected tracks (or a folder with its tracks) as one
// undo step, and hiding the selected tracks with the current one.
#include <algorithm>
#include <memory>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/folder_commands.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/track_props_dlg.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "interfaces/clips_pane.h"
#include "interfaces/time_ruler.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "model/seq/track.h"
#include "platform/ui/cmd_target.h"

namespace {

// Turns command ids, keys and menu requests into changes to the project's tracks and folders and
// to the strips that show them. initPaneCommands binds the ids to handlers, while keys come in
// through OnPaneKeyDown and OnPaneKeyUp. Deleting tracks gathers its undo records in one
// composite, which reaches the undo history only when all of its records were applied. Hiding
// writes strip states through m_manager and then makes the scroll range and the layout anew. Work
// that belongs to the frame window is posted to it, so it runs after the current handler has
// returned.
constexpr std::uint32_t kDeleteTracksName = 16550;
constexpr std::uint32_t kDeleteFolderName = 18495;
constexpr std::uint32_t kDeleteFolderQuestion = 17878;
// Size commands: all rows grow or shrink by a fifth, the active strip by a tenth, content
// scales by 0.9 and 1.1.
constexpr UINT kCmdGrowAll = 33738, kCmdShrinkAll = 33739, kCmdActiveTaller = 33743, kCmdActiveShorter = 33742;
constexpr UINT kCmdScaleAllDown = 33737, kCmdScaleAllUp = 33736, kCmdScaleCurrentDown = 33735,
               kCmdScaleCurrentUp = 33734;
// The factors are not exact inverses: 1.1 * 0.9 is 0.99, so one step up and one step down do not
// lead back to the starting size.
constexpr double kSizeStep = 0.2, kActiveTaller = 1.1, kActiveShorter = 0.9, kContentDown = 0.9, kContentUp = 1.1;
// Commands handed on to the frame.
constexpr UINT kCmdSnapToFrame = 33329, kCmdSnap = 32937, kCmdCenterOnNow = 33328, kCmdZoomInBoth = 33326,
               kCmdZoomOutBoth = 33327, kCmdTracksTaller = 32942, kCmdTracksShorter = 32943, kCmdTimeZoomIn = 32940,
               kCmdTimeZoomOut = 32941, kCmdFrameCommand = 32956, kCmdToggleFolder = 34100, kCmdAltTool = 33119;
// The keys whose release ends the zoom key.
constexpr UINT kZoomKeyUpA = 0x5A, kZoomKeyUpB = 0x7A;
// Every view re-reads one track.
constexpr std::int32_t kHintTrackChanged = 15;

// Adds a record that applied and reports itself done; otherwise deletes it and answers false.
bool AddDoneRecord(CUndoComposite* compound, CUndoAction* record, BOOL applied) {
    if (!applied || !record->IsDone()) {
        // The record never reached the composite, so it must be freed here, and a later Rollback
        // will not touch it. The caller must not use its pointer after a false answer.
        delete record;
        return false;
    }
    compound->Add(record);
    return true;
}

}  // namespace

// With -1 deletes the selected tracks and the current one; with a folder id deletes that folder
// and its member tracks. Either way the selection is first made to hold the tracks that should go,
// because CCmdTrackKill works from the selection. Does nothing while the transport records or when
// there is no valid current track.
void CTrackView::DeleteTracks(std::int32_t folderId) {
    if (shell::IsTransportRecording())
        return;
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = doc ? doc->GetUndoHistory() : nullptr;
    if (!seq || !selection || !history)
        return;
    // Lives until the method returns, so it spans the applying of the records, a rollback and the
    // push.
    CSeqEditGuard guard(seq, 0);
    auto compound = std::make_unique<CUndoComposite>(folderId == -1 ? kDeleteTracksName : kDeleteFolderName);
    const std::int32_t current = doc->GetCurrentTrack();
    if (!doc->GetTrackById(current))
        return;
    if (folderId == -1) {
        // The current track goes too, even when the user selected only other tracks.
        SetItemSelected(current, TRUE);
    } else {
        CFolderTrackColl* folders = Folders();
        CFolderTrack* folder = nullptr;
        if (!folders || FAILED(folders->GetFolder(folderId, &folder)) || !folder)
            return;
        // The user's own selection must be cleared first, or tracks outside the folder would be
        // deleted with it.
        selection->SelectNone();
        for (std::int32_t id : FolderMembers(folderId))
            selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    }
    // Tracks the user hid are spared; tracks hidden only inside a closed folder go.
    std::vector<std::int32_t> survivors;
    // Index in survivors at which the first surviving track after the current one will stand; -1
    // until the current track is met.
    std::int32_t currentPosition = -1;
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        // Taken before the current track itself is judged. With tracks A B C D and B current,
        // survivors holds only A here, so the position is 1; the finished list A C D then gives C.
        // With D current the position is 3, past the end of A B C, and the last entry, C, is
        // taken.
        if (id == current)
            currentPosition = static_cast<std::int32_t>(survivors.size());
        CStripSizeInfo info;
        if (!m_manager || m_manager->FindStripState(0, id, &info) != S_OK)
            continue;
        const bool selected = IsTrackStripSelected(id) != FALSE;
        if (selected && info.hideFlags == CStripSizeInfo::kHiddenByUser) {
            // Sparing a track means taking it out of the selection, since the deletion below reads
            // the selection and not the survivors list.
            selection->SelectTrack(id, FALSE, 0, static_cast<std::uint32_t>(-1));
            survivors.push_back(id);
            continue;
        }
        if (id != current && !selected)
            survivors.push_back(id);
    }
    // The next track that stays becomes current, else the last one above.
    std::int32_t next = -1;
    if (currentPosition >= 0 && static_cast<std::size_t>(currentPosition) < survivors.size())
        next = survivors[static_cast<std::size_t>(currentPosition)];
    else if (!survivors.empty())
        next = survivors.back();
    // The current track moves first, while the old one still exists, so it does not point at a
    // deleted track. When nothing survives, next is still -1.
    auto* setCurrent = new CCmdSetCurTrk(doc, next);
    bool ok = AddDoneRecord(compound.get(), setCurrent, setCurrent->Apply(next));
    // Each later record is made only if the ones before it succeeded, so the composite holds
    // nothing but applied records.
    if (ok && folderId != -1) {
        auto* deleteFolder = new CCmdDeleteFolder(doc, folderId);
        ok = AddDoneRecord(compound.get(), deleteFolder, deleteFolder->Apply());
    }
    if (ok) {
        auto* kill = new CCmdTrackKill;
        ok = AddDoneRecord(compound.get(), kill, kill->RunInteractive(selection));
    }
    if (!ok) {
        // Takes back the records that were already added. The composite is then freed by its
        // unique_ptr and the history gets no step.
        compound->Rollback();
        return;
    }
    selection->SelectNone();
    doc->NotifySelectionChanged(this);
    // The history takes over ownership here; release keeps the unique_ptr from freeing the
    // composite as well.
    history->Push(compound.release());
}

// Posts the request instead of deleting at once, so the deletion starts from the message loop
// after the caller has returned. Without a window the request is dropped.
void CTrackView::PostDeleteFolder(std::int32_t folderId) {
    if (m_hWnd)
        ::PostMessageW(m_hWnd, kMsgDeleteFolder, static_cast<WPARAM>(folderId), 0);
}

// Asks about the member tracks only if the folder has some. Yes deletes folder and tracks through
// DeleteTracks and returns 0, Cancel returns 1 and changes nothing, and No goes on to the same
// folder deletion that an empty folder gets. The 1 is a success code, so a caller has to compare
// for it; FAILED does not catch a cancel.
HRESULT CTrackView::DeleteFolderPrompt(std::int32_t folderId) {
    CFolderTrackColl* folders = Folders();
    CFolderTrack* folder = nullptr;
    if (!folders)
        return E_FAIL;
    // A call that succeeds but gives no folder is turned into E_FAIL, so that hr never reports
    // success for a missing folder.
    if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr) || !folder)
        return FAILED(hr) ? hr : E_FAIL;
    if (!FolderMembers(folderId).empty()) {
        const int answer = MessageBoxW(GetSafeHwnd(), LoadResString(kDeleteFolderQuestion), nullptr,
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return 1;
        if (answer == IDYES) {
            DeleteTracks(folderId);
            return 0;
        }
    }
    return DoDeleteFolder(GetProjectDocument(), folderId) ? 0 : E_FAIL;
}

// Runs the dialog first and applies the two texts only if it was accepted; FALSE stands for a
// missing dialog or project, a cancel and a failed change alike.
BOOL CTrackView::EditFolderProperties(std::int32_t folderId) {
    IFolderPropsDialog* dialog = GetFolderPropsDialog();
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!dialog || !seq)
        return FALSE;
    CString name, description;
    if (!dialog->RunFolderProps(doc, seq, folderId, this, GetSafeHwnd(), &name, &description))
        return FALSE;
    return DoFolderTexts(doc, folderId, name, description);
}

HRESULT CTrackView::FindStripFlags(std::int32_t kind, std::int32_t id, std::uint32_t* flags) {
    if (!flags)
        return E_POINTER;
    CStripSizeInfo info;
    if (!m_manager)
        return E_FAIL;
    const HRESULT hr = m_manager->FindStripState(kind, id, &info);
    // Success codes other than S_OK also become E_FAIL, so a caller that gets S_OK knows that
    // *flags was written; on failure it is left as it was.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    *flags = info.hideFlags;
    return S_OK;
}

// Works in two passes over the rows. Folders are picked first, because the second pass deselects
// the tracks it hides and would spoil the test for folders reached later. Afterwards, if the
// current track was hidden, the nearest visible track below it becomes current, else the nearest
// one above.
void CTrackView::HideSelectedTracks() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!m_manager || !doc)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
    // Read before anything is hidden, as the starting point of the search for a new current track.
    const int currentRow = RowOfItem(current);
    const int rows = GetRowCount(TRUE);
    // Folders whose members other than the current track are all selected go with them.
    std::vector<std::int32_t> folders;
    for (int row = 0; row < rows; ++row) {
        std::int32_t id = -1;
        BOOL isFolder = FALSE;
        if (!RowItem(row, &id, &isFolder) || !isFolder)
            continue;
        const std::vector<std::int32_t> members = FolderMembers(id);
        const bool all = std::all_of(members.begin(), members.end(), [&](std::int32_t m) {
            return m == current || IsTrackStripSelected(m);
        });
        // all_of is true for an empty list, so without the first test every empty folder would be
        // hidden.
        if (!members.empty() && all)
            folders.push_back(id);
    }
    bool currentHidden = false;
    for (int row = 0; row < rows; ++row) {
        std::int32_t id = -1;
        BOOL isFolder = FALSE;
        if (!RowItem(row, &id, &isFolder))
            continue;
        if (isFolder) {
            if (std::find(folders.begin(), folders.end(), id) != folders.end())
                m_manager->SetStripState(0, id, FALSE);
        } else if (id == current || IsTrackStripSelected(id)) {
            m_manager->SetStripState(0, id, FALSE);
            SetItemSelected(id, FALSE);
            currentHidden = currentHidden || id == current;
        }
    }
    UpdateScrollRange();
    LayoutStrips(TRUE, 0, FALSE, FALSE);
    // A current track that was not hidden, or had no row to begin with, stays current.
    if (!currentHidden || currentRow < 0)
        return;
    // Accepts only a row that is not hidden and holds a track; the id is written through the
    // pointer for the caller.
    auto visibleTrack = [&](int row, std::int32_t* id) {
        CStripSizeInfo info;
        BOOL isFolder = FALSE;
        return SUCCEEDED(m_manager->GetRowState(0, row, &info)) && !info.IsHidden() && RowItem(row, id, &isFolder) &&
               !isFolder;
    };
    std::int32_t id = -1;
    // With the current track in row 4 of 7 this tries rows 5 and 6, and the loop after it tries 3
    // down to 0. If both find nothing, the current track stays as it is.
    for (int row = currentRow + 1; row < rows; ++row)
        if (visibleTrack(row, &id)) {
            MakeCurrentTrack(id);
            return;
        }
    for (int row = currentRow - 1; row >= 0; --row)
        if (visibleTrack(row, &id)) {
            MakeCurrentTrack(id);
            return;
        }
}

// Adds a track after the last one. S_FALSE means that nothing was inserted, because of recording,
// a full project or a dismissed prompt; it passes SUCCEEDED, so a caller that must know has to
// compare for it.
HRESULT CTrackView::InsertTrackOfCurrentKind() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || shell::IsTransportRecording())
        return S_FALSE;
    // The count before the insertion is also the position of the new track: with 5 tracks at
    // positions 0 to 4 the new one lands at 5. That is why the same number serves to find its id
    // afterwards.
    const std::int32_t count = doc->GetTrackCount(FALSE);
    if (count >= kBusTrackId)
        return S_FALSE;
    // A new track takes the current track's kind; without one the user chooses it.
    BOOL audio = FALSE;
    if (CTrack* current = doc->GetTrackById(doc->GetCurrentTrack())) {
        audio = IsAudioTrack(current);
    } else {
        IEditCommandPrompts* prompts = GetEditCommandPrompts();
        std::int32_t kind = 0;
        if (!prompts || prompts->RunInsertTrackType(&kind) != IDOK)
            return S_FALSE;
        // The prompt reports 0 for an audio track; other values give a MIDI track.
        audio = kind == 0 ? TRUE : FALSE;
    }
    const HRESULT hr = audio ? InsertAudioTrackAt(doc, count, FALSE, -1) : InsertMidiTrackAt(doc, count, FALSE, -1);
    if (FAILED(hr))
        return hr;
    ScrollStripIntoView(doc->GetTrackIdAt(count, FALSE));
    return hr;
}

// Returns TRUE for the keys it takes, even if nothing moved, and FALSE for others so that the
// caller can pass them on.
BOOL CTrackView::OnPaneKeyDown(UINT key) {
    CQuorvaneDoc* doc = GetProjectDocument();
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT: {
            // The user's own scrolling forgets a strip waiting to come back to the top.
            m_notedTop = nullptr;
            const int before = m_topRow;
            // Pages overlap by one row. With top row 10 and last visible row 17, page down scrolls
            // by 7 and row 17 becomes the top; page up scrolls back by as many rows as put row 10
            // at the bottom.
            ScrollByRows(key == VK_NEXT ? GetLastVisibleRow(m_topRow) - m_topRow : GetTopRowForBottom(m_topRow) - m_topRow);
            // At either end of the list nothing scrolls, and then the current track is left alone
            // too.
            if (m_topRow == before || !m_manager || !doc)
                return TRUE;
            std::int32_t row = -1, id = -1;
            BOOL isFolder = FALSE;
            if (m_manager->RowToStrip(0, m_topRow, nullptr, &row) != S_OK || !RowItem(row, &id, &isFolder))
                return TRUE;
            // A folder row hands the role to its first member.
            if (isFolder) {
                const std::vector<std::int32_t> members = FolderMembers(id);
                if (members.empty())
                    return TRUE;
                id = members.front();
            }
            // The same kind of control keeps the focus in the new current strip.
            CTVStripBase* old = GetCurrentTrackStrip();
            CNWControl* focus = old ? old->GetFocusControl() : nullptr;
            // The control is remembered by its place in the strip's list, because the new strip
            // has control objects of its own. It stays -1 when no control had the focus or it is
            // not in the list.
            std::ptrdiff_t index = -1;
            if (focus) {
                const auto& controls = old->GetControls();
                const auto it = std::find(controls.begin(), controls.end(), focus);
                index = it == controls.end() ? -1 : it - controls.begin();
            }
            MakeCurrentTrack(id);
            CTVStripBase* strip = GetCurrentTrackStrip();
            // An index only means the same control in strips of the same kind. It can be 0 or more
            // only if there was an old strip, so old is not null here.
            if (strip && index >= 0 && static_cast<std::size_t>(index) < strip->GetControls().size() &&
                strip->GetStripKind() == old->GetStripKind())
                strip->SetFocusControl(strip->GetControls()[static_cast<std::size_t>(index)], FALSE);
            return TRUE;
        }
        case VK_HOME:
            m_notedTop = nullptr;
            ScrollByRows(-m_topRow);
            return TRUE;
        case VK_END:
            m_notedTop = nullptr;
            ScrollByRows(GetRowCount(FALSE));
            return TRUE;
        case VK_INSERT:
            InsertTrackOfCurrentKind();
            return TRUE;
        default:
            return FALSE;
    }
}

// Appends a folder below the last row and scrolls to it. S_FALSE means that nothing was tried,
// E_FAIL that the insertion failed.
HRESULT CTrackView::InsertFolder() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = Folders();
    if (!doc || !folders || shell::IsTransportRecording())
        return S_FALSE;
    std::int32_t rows = 0;
    if (const HRESULT hr = folders->GetRowCount(&rows); FAILED(hr))
        return hr;
    if (!DoInsertFolder(doc, rows))
        return E_FAIL;
    // The row count before the insertion is the new folder's row, so with 8 rows it is looked up
    // in row 8. If that row turns out not to be a folder, the insertion still counts as done and
    // only the scrolling is left out.
    std::int32_t id = -1, row = rows;
    BOOL isFolder = FALSE;
    if (SUCCEEDED(folders->RowToItem(&id, &row, &isFolder)) && isFolder)
        ScrollStripIntoView(id);
    return S_OK;
}

// Inserts a new folder at the row that the given item holds now. Unlike InsertFolder it does not
// scroll.
HRESULT CTrackView::InsertFolderAt(std::int32_t folderId) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || shell::IsTransportRecording())
        return S_FALSE;
    const int row = RowOfItem(folderId);
    if (row < 0)
        return E_FAIL;
    return DoInsertFolder(doc, row) ? S_OK : E_FAIL;
}

HRESULT CTrackView::HideFolder(std::int32_t folderId) { return HideFolders({folderId}); }

// Hides the folders and their members as one change of the strip states: either all of them are
// committed or the change is cancelled. The members of a folder are deselected and hidden before
// the folder itself.
HRESULT CTrackView::HideFolders(const std::vector<std::int32_t>& folderIds) {
    if (!m_manager)
        return E_FAIL;
    // A success code other than S_OK also ends the call, since no change may be open then; it is
    // reported as E_FAIL.
    if (const HRESULT hr = m_manager->BeginChange(); hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    HRESULT hr = S_OK;
    for (const std::int32_t folderId : folderIds) {
        for (const std::int32_t member : FolderMembers(folderId)) {
            if (IsTrackStripSelected(member))
                SetItemSelected(member, FALSE);
            if (FAILED(hr = m_manager->SetStripState(0, member, FALSE)))
                break;
        }
        // A failed member leaves hr failed, which skips the folder here and then ends the outer
        // loop, so the first error is the one returned.
        if (SUCCEEDED(hr))
            hr = m_manager->SetStripState(0, folderId, FALSE);
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        m_manager->CancelChange();
        return hr;
    }
    if (CQuorvaneDoc* doc = GetProjectDocument())
        doc->Notify(nullptr, 39, -1);
    if (FAILED(hr = m_manager->CommitChange()))
        return hr;
    // Runs only after the commit, so that scroll range, layout and panes are worked out from the
    // final states.
    UpdateScrollRange();
    LayoutStrips(TRUE, 0, FALSE, FALSE);
    if (CTrackViewFrame* frame = GetTrackFrame())
        frame->RefreshPanes();
    return S_OK;
}

// An empty folder gives FALSE.
BOOL CTrackView::FolderHoldsSelectedTrack(std::int32_t folderId) {
    const std::vector<std::int32_t> members = FolderMembers(folderId);
    return std::any_of(members.begin(), members.end(), [this](std::int32_t m) { return IsTrackStripSelected(m); })
               ? TRUE
               : FALSE;
}

namespace {

// Picks the audio strips whose track is among the members, in the order of the strips. A member
// without a strip, or with a strip of another kind, is left out.
std::vector<CTVAudioTrackStrip*> AudioStripsOf(const std::vector<CTVStripBase*>& strips,
                                               const std::vector<std::int32_t>& members) {
    std::vector<CTVAudioTrackStrip*> out;
    for (CTVStripBase* strip : strips)
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(strip);
            audio && std::find(members.begin(), members.end(), audio->GetObjectId()) != members.end())
            out.push_back(audio);
    return out;
}

}  // namespace

BOOL CTrackView::FolderHasAudioStrip(std::int32_t folderId) {
    return AudioStripsOf(GetStrips(), FolderMembers(folderId)).empty() ? FALSE : TRUE;
}

// Picks the playback meters for which 0 and the input meters for any other value. One strip with
// its meters on is enough for FALSE; a folder without audio strips gives TRUE, so
// FolderHasAudioStrip is needed to tell the two cases apart.
BOOL CTrackView::AreFolderAudioMetersOff(std::int32_t folderId, int which) {
    for (CTVAudioTrackStrip* strip : AudioStripsOf(GetStrips(), FolderMembers(folderId)))
        if (which == 0 ? strip->ArePlaybackMetersOn() : strip->AreInputMetersOn())
            return FALSE;
    return TRUE;
}

void CTrackView::SetFolderAudioMeters(std::int32_t folderId, int which, BOOL on) {
    for (CTVAudioTrackStrip* strip : AudioStripsOf(GetStrips(), FolderMembers(folderId))) {
        if (which == 0)
            strip->SetPlaybackMeters(on, TRUE);
        else
            strip->SetInputMetersShown(on, TRUE);
    }
    // The pane's own flag is brought up to date once, after all strips have changed.
    if (which == 0)
        UpdatePlaybackMeterFlag();
    else
        UpdateInputMeterFlag();
}

// TRUE only if the current track exists and lies in a folder. EditCurrentFolder relies on this
// test for a non-null document and folder collection.
BOOL CTrackView::CanEditCurrentFolder() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = Folders();
    std::int32_t folder = -1;
    return doc && folders && doc->GetTrackCount(FALSE) > 0 && doc->GetTrackById(doc->GetCurrentTrack()) &&
           folders->FindFolderOfTrack(doc->GetCurrentTrack(), &folder) == S_OK && folder >= 0;
}

void CTrackView::EditCurrentFolder() {
    if (!CanEditCurrentFolder())
        return;
    std::int32_t folder = -1;
    if (Folders()->FindFolderOfTrack(GetProjectDocument()->GetCurrentTrack(), &folder) == S_OK)
        EditFolderProperties(folder);
}

// With an empty selection this is the current track's state; otherwise it is TRUE as soon as one
// selected track has layers on. A selection that is not empty but holds no track gives FALSE.
BOOL CTrackView::GetLayerFlag(CQuorvaneDoc* doc) {
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!doc)
        return FALSE;
    if (!selection || selection->IsEmpty()) {
        CTrack* current = doc->GetTrackById(doc->GetCurrentTrack());
        return current && current->LayersOn() ? TRUE : FALSE;
    }
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        CTrack* track = doc->GetTrackById(id);
        if (track && selection->IsTrackSelected(id) && track->LayersOn())
            return TRUE;
    }
    return FALSE;
}

// Writes to the same tracks that GetLayerFlag reads: the selected ones, or the current one when
// the selection is empty.
void CTrackView::SetLayerFlag(CQuorvaneDoc* doc, BOOL on) {
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!doc)
        return;
    const std::int32_t value = on ? 1 : 0;
    auto set = [doc, value](std::int32_t id) {
        CTrack* track = doc->GetTrackById(id);
        // A track that already has the wanted state is skipped, so views are notified only about
        // real changes.
        if (!track || track->LayersOn() == value)
            return;
        track->SetLayersOn(value);
        doc->Notify(nullptr, kHintTrackChanged, id);
    };
    if (!selection || selection->IsEmpty()) {
        set(doc->GetCurrentTrack());
        return;
    }
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        if (selection->IsTrackSelected(id))
            set(id);
    }
}

// Returns 1 once the dialog was run, whatever the user did in it, and 0 without a current track.
int CTrackView::OpenCurrentTrackProperties() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CTrack* track = doc ? doc->GetTrackById(doc->GetCurrentTrack()) : nullptr;
    if (!track)
        return 0;
    ApplyTrackSettingsDialog(doc, track, this);
    return 1;
}

// Binds the pane's command ids to their handlers. The handlers capture this, so they must not
// outlive the view, and they look up the document, frame and selection on each call instead of
// keeping pointers.
void CTrackView::initPaneCommands() {
    // Deleting the selected tracks (or the current one) and the current track's settings: the
    // strips' menus ask the pane for their state, so they have update handlers of their own.
    onCommand(kCmdDeleteTracks, [this] {
        CWaitCursorScope wait;
        DeleteTracks(-1);
    });
    onUpdateCommandUI(kCmdDeleteTracks, [this](CCmdUI* ui) {
        CQuorvaneDoc* doc = GetProjectDocument();
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        ui->Enable(doc && !shell::IsTransportRecording() &&
                   ((selection && selection->IsAnyTrackSelected()) || doc->GetTrackById(doc->GetCurrentTrack())));
    });
    onCommand(kCmdTrackProperties, [this] {
        CQuorvaneDoc* doc = GetProjectDocument();
        if (doc && doc->GetTrackCount(FALSE) > 0)
            OpenCurrentTrackProperties();
    });
    onUpdateCommandUI(kCmdTrackProperties, [this](CCmdUI* ui) {
        CQuorvaneDoc* doc = GetProjectDocument();
        ui->Enable(doc && doc->GetTrackCount(FALSE) > 0);
    });
    onCommand(kCmdLayerFlag, [this] {
        CQuorvaneDoc* doc = GetProjectDocument();
        // A mixed selection is switched off first: with one of three tracks on, GetLayerFlag gives
        // TRUE and all three go off; the next call turns all three on.
        SetLayerFlag(doc, !GetLayerFlag(doc));
        if (CTrackViewFrame* frame = GetTrackFrame())
            frame->RefreshPanes();
    });
    onUpdateCommandUI(kCmdLayerFlag, [this](CCmdUI* ui) {
        CQuorvaneDoc* doc = GetProjectDocument();
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        const bool noCurrent = !doc || !doc->GetTrackById(doc->GetCurrentTrack());
        ui->Enable(noCurrent ||
                   (selection && (selection->HasSelectedMidiTracks() || selection->HasSelectedAudioTracks())));
        ui->SetCheck(GetLayerFlag(doc) ? 1 : 0);
    });
    onCommand(kCmdInsertFolder, [this] { InsertFolder(); });
    onUpdateCommandUI(kCmdInsertFolder, [](CCmdUI* ui) { ui->Enable(!shell::IsTransportRecording()); });
    onCommand(kCmdInsertAudioTrack, [this] { InsertTrackAtEnd(TRUE); });
    onCommand(kCmdInsertMidiTrack, [this] { InsertTrackAtEnd(FALSE); });
    for (UINT id : {kCmdInsertAudioTrack, kCmdInsertMidiTrack})
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(!shell::IsTransportRecording()); });

    // Sizes and content scales, each one step of the size history.
    onCommand(kCmdGrowAll, [this] { InSizeChange([this] { GrowAllStrips(kSizeStep); }); });
    onCommand(kCmdShrinkAll, [this] { InSizeChange([this] { ShrinkAllStrips(kSizeStep); }); });
    // Handlers below copy this lambda, as it goes out of scope when the method returns; the same
    // holds for scaleContent.
    auto scaleActive = [this](double factor) {
        // The active strip is looked up by pointer and its index serves as the row; a strip no
        // longer in the list is ignored.
        const auto it = std::find(m_strips.begin(), m_strips.end(), m_current);
        if (!m_current || it == m_strips.end())
            return;
        const int row = static_cast<int>(it - m_strips.begin());
        InSizeChange([this, row, factor] { ScaleStripHeight(row, factor); });
    };
    onCommand(kCmdActiveTaller, [scaleActive] { scaleActive(kActiveTaller); });
    onCommand(kCmdActiveShorter, [scaleActive] { scaleActive(kActiveShorter); });
    auto scaleContent = [this](bool all, double factor) {
        CTrackViewFrame* frame = GetTrackFrame();
        CQuorvaneDoc* doc = GetProjectDocument();
        if (!frame || !doc)
            return;
        // Row -1 stands for all rows. The current track's row is checked before InSizeChange, so a
        // command without a target leaves no step in the size history.
        const int row = all ? -1 : RowOfItem(doc->GetCurrentTrack());
        if (!all && (!doc->GetTrackById(doc->GetCurrentTrack()) || row < 0))
            return;
        InSizeChange([frame, row, all, factor] { all ? frame->ScaleAllRows(factor) : frame->ScaleRow(row, factor); });
        frame->RefreshPanes();
    };
    onCommand(kCmdScaleAllDown, [scaleContent] { scaleContent(true, kContentDown); });
    onCommand(kCmdScaleAllUp, [scaleContent] { scaleContent(true, kContentUp); });
    onCommand(kCmdScaleCurrentDown, [scaleContent] { scaleContent(false, kContentDown); });
    onCommand(kCmdScaleCurrentUp, [scaleContent] { scaleContent(false, kContentUp); });

    // Commands handed to the frame and the ruler.
    onCommand(kCmdSnapToFrame, [this] { PostToFrame(kCmdSnap); });
    onCommand(kCmdCenterOnNow, [this] {
        CTrackViewFrame* frame = GetTrackFrame();
        if (ITimeRuler* ruler = frame ? frame->GetTimeRuler() : nullptr)
            ruler->CenterOnTime(ruler->GetNowTime());
    });
    // Posted messages keep their order, so the track heights change before the time zoom.
    onCommand(kCmdZoomInBoth, [this] {
        PostToFrame(kCmdTracksTaller);
        PostToFrame(kCmdTimeZoomIn);
    });
    onCommand(kCmdZoomOutBoth, [this] {
        PostToFrame(kCmdTracksShorter);
        PostToFrame(kCmdTimeZoomOut);
    });
    onCommand(kCmdZoomKey, [this] { OnZoomKey(); });
    onCommand(kCmdFrameCommand, [this] { PostToFrame(kCmdFrameCommand); });
    onUpdateCommandUI(kCmdFrameCommand, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(kCmdToggleFolder, [this] {
        if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(m_current);
            folder && std::find(m_strips.begin(), m_strips.end(), m_current) != m_strips.end())
            folder->ToggleOpen();
    });
    onUpdateCommandUI(kCmdToggleFolder, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(kCmdCurrentFolderProps, [this] { EditCurrentFolder(); });
    onUpdateCommandUI(kCmdCurrentFolderProps, [this](CCmdUI* ui) { ui->Enable(CanEditCurrentFolder()); });
}

// Posts a WM_COMMAND with the pane's window as its source, so the command runs later and its
// result cannot be seen here. Without a frame window it is dropped.
void CTrackView::PostToFrame(UINT id) {
    CFrameWnd* frame = GetParentFrame();
    if (frame && frame->m_hWnd)
        ::PostMessageW(frame->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(m_hWnd));
}

// Like InsertTrackOfCurrentKind, but with the kind given by the caller and so without a prompt.
// S_FALSE again means that nothing was inserted.
HRESULT CTrackView::InsertTrackAtEnd(BOOL audio) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || shell::IsTransportRecording())
        return S_FALSE;
    const std::int32_t count = doc->GetTrackCount(FALSE);
    if (count >= kBusTrackId)
        return S_FALSE;
    const HRESULT hr = audio ? InsertAudioTrackAt(doc, count, FALSE, -1) : InsertMidiTrackAt(doc, count, FALSE, -1);
    if (FAILED(hr))
        return hr;
    ScrollStripIntoView(doc->GetTrackIdAt(count, FALSE));
    return hr;
}

// The press half of a held key: it posts kCmdAltTool once, and OnPaneKeyUp posts it again on
// release.
void CTrackView::OnZoomKey() {
    CTrackViewFrame* frame = GetTrackFrame();
    IClipsPane* clips = frame ? frame->GetClipsView() : nullptr;
    // A held key repeats its command; the flag lets only the first one through, so that presses
    // and releases stay paired.
    if ((clips && clips->IsBlocked()) || m_zoomKeyHeld)
        return;
    m_zoomKeyHeld = TRUE;
    PostToFrame(kCmdAltTool);
}

BOOL CTrackView::OnPaneKeyUp(UINT key) {
    if ((key != kZoomKeyUpA && key != kZoomKeyUpB) || !m_zoomKeyHeld)
        return FALSE;
    // Cleared even when the clips pane is blocked and nothing is posted, or the next press would
    // be taken for a repeat.
    m_zoomKeyHeld = FALSE;
    CTrackViewFrame* frame = GetTrackFrame();
    IClipsPane* clips = frame ? frame->GetClipsView() : nullptr;
    if (!clips || !clips->IsBlocked())
        PostToFrame(kCmdAltTool);
    return TRUE;
}

// Shows the first submenu of the context menu at a screen position. The chosen command is not
// returned here but arrives at the owner window as WM_COMMAND.
void CTrackView::ShowContextMenu(POINT screen) {
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kContextMenu)))))
        return;
    if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
        // Windows passes -1, -1 when the menu was opened from the keyboard; the menu then opens at
        // the top left corner of the pane's client area.
        if (screen.x == -1 && screen.y == -1) {
            screen = POINT{0, 0};
            ::ClientToScreen(m_hWnd, &screen);
        }
        // Owned by the main window, so that its commands take the main window's routing.
        CWnd* main = AfxGetMainWnd();
        HWND owner = main && main->m_hWnd ? main->m_hWnd : m_hWnd;
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
    }
    // Destroying the loaded menu also destroys its submenus, so the popup needs no call of its
    // own.
    menu.DestroyMenu();
}
