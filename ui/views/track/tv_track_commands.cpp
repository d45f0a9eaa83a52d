// The track pane's commands: deleting the selected tracks (or a folder with its tracks) as one
// undo step, and hiding the selected tracks with the current one.
#include <algorithm>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/folder_commands.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

constexpr std::uint32_t kDeleteTracksName = 16550;
constexpr std::uint32_t kDeleteFolderName = 18495;
constexpr std::uint32_t kDeleteFolderQuestion = 17878;

// Adds a record that applied and reports itself done; otherwise deletes it and answers false.
bool AddDoneRecord(CUndoComposite* compound, CUndoAction* record, BOOL applied) {
    if (!applied || !record->IsDone()) {
        delete record;
        return false;
    }
    compound->Add(record);
    return true;
}

}  // namespace

void CTrackView::DeleteTracks(std::int32_t folderId) {
    if (shell::IsTransportRecording())
        return;
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    CUndoHistory* history = doc ? doc->GetUndoHistory() : nullptr;
    if (!seq || !selection || !history)
        return;
    CSeqEditGuard guard(seq, 0);
    auto compound = std::make_unique<CUndoComposite>(folderId == -1 ? kDeleteTracksName : kDeleteFolderName);
    const std::int32_t current = doc->GetCurrentTrack();
    if (!doc->GetTrackById(current))
        return;
    if (folderId == -1) {
        SetItemSelected(current, TRUE);
    } else {
        CFolderTrackColl* folders = Folders();
        CFolderTrack* folder = nullptr;
        if (!folders || FAILED(folders->GetFolder(folderId, &folder)) || !folder)
            return;
        selection->SelectNone();
        for (std::int32_t id : FolderMembers(folderId))
            selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    }
    // Tracks the user hid are spared; tracks hidden only inside a closed folder go.
    std::vector<std::int32_t> survivors;
    std::int32_t currentPosition = -1;
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        if (id == current)
            currentPosition = static_cast<std::int32_t>(survivors.size());
        CStripSizeInfo info;
        if (!m_manager || m_manager->FindStripState(0, id, &info) != S_OK)
            continue;
        const bool selected = IsTrackStripSelected(id) != FALSE;
        if (selected && info.hideFlags == CStripSizeInfo::kHiddenByUser) {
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
    auto* setCurrent = new CCmdSetCurTrk(doc, next);
    bool ok = AddDoneRecord(compound.get(), setCurrent, setCurrent->Apply(next));
    if (ok && folderId != -1) {
        auto* deleteFolder = new CCmdDeleteFolder(doc, folderId);
        ok = AddDoneRecord(compound.get(), deleteFolder, deleteFolder->Apply());
    }
    if (ok) {
        auto* kill = new CCmdTrackKill;
        ok = AddDoneRecord(compound.get(), kill, kill->RunInteractive(selection));
    }
    if (!ok) {
        compound->Rollback();
        return;
    }
    selection->SelectNone();
    doc->NotifySelectionChanged(this);
    history->Push(compound.release());
}

HRESULT CTrackView::DeleteFolderPrompt(std::int32_t folderId) {
    CFolderTrackColl* folders = Folders();
    CFolderTrack* folder = nullptr;
    if (!folders)
        return E_FAIL;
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
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    *flags = info.hideFlags;
    return S_OK;
}

void CTrackView::HideSelectedTracks() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!m_manager || !doc)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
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
    if (!currentHidden || currentRow < 0)
        return;
    auto visibleTrack = [&](int row, std::int32_t* id) {
        CStripSizeInfo info;
        BOOL isFolder = FALSE;
        return SUCCEEDED(m_manager->GetRowState(0, row, &info)) && !info.IsHidden() && RowItem(row, id, &isFolder) &&
               !isFolder;
    };
    std::int32_t id = -1;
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

HRESULT CTrackView::InsertTrackOfCurrentKind() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || shell::IsTransportRecording())
        return S_FALSE;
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
        audio = kind == 0 ? TRUE : FALSE;
    }
    const HRESULT hr = audio ? InsertAudioTrackAt(doc, count, FALSE, -1) : InsertMidiTrackAt(doc, count, FALSE, -1);
    if (FAILED(hr))
        return hr;
    ScrollStripIntoView(doc->GetTrackIdAt(count, FALSE));
    return hr;
}

BOOL CTrackView::OnPaneKeyDown(UINT key) {
    CQuorvaneDoc* doc = GetProjectDocument();
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT: {
            const int before = m_topRow;
            ScrollByRows(key == VK_NEXT ? GetLastVisibleRow(m_topRow) - m_topRow : GetTopRowForBottom(m_topRow) - m_topRow);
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
            std::ptrdiff_t index = -1;
            if (focus) {
                const auto& controls = old->GetControls();
                const auto it = std::find(controls.begin(), controls.end(), focus);
                index = it == controls.end() ? -1 : it - controls.begin();
            }
            MakeCurrentTrack(id);
            CTVStripBase* strip = GetCurrentTrackStrip();
            if (strip && index >= 0 && static_cast<std::size_t>(index) < strip->GetControls().size() &&
                strip->GetStripKind() == old->GetStripKind())
                strip->SetFocusControl(strip->GetControls()[static_cast<std::size_t>(index)], FALSE);
            return TRUE;
        }
        case VK_HOME:
            ScrollByRows(-m_topRow);
            return TRUE;
        case VK_END:
            ScrollByRows(GetRowCount(FALSE));
            return TRUE;
        case VK_INSERT:
            InsertTrackOfCurrentKind();
            return TRUE;
        default:
            return FALSE;
    }
}
