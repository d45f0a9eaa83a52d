// The project document's undoable operations on track folders and track order, as the track
// view's strips ask for them, and their three undo records: a change of the row order, tracks
// moving into or out of a folder, a new folder. Each operation applies one composite record and
// pushes it onto the document's undo history only when every step succeeded; a step that fails
// undoes what was applied before. The records' bodies are the edit commands' (ITrackFolderEdits,
// registered by the application). User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/track_folder_edits.h"
#include "interfaces/undo_action.h"

class IProjectDocument;

// The edit commands' folder operations; null until the application registers them.
void SetTrackFolderEdits(ITrackFolderEdits* edits);
ITrackFolderEdits* GetTrackFolderEdits();

// Undo-record states.
inline constexpr std::int32_t kRecordNew = 0;
inline constexpr std::int32_t kRecordDone = 1;
inline constexpr std::int32_t kRecordUndone = 2;

class CCmdTrackOrder final : public CUndoAction {
public:
    CCmdTrackOrder(IProjectDocument* doc, std::vector<std::int32_t> oldOrder, std::vector<std::int32_t> newOrder,
                   std::int32_t reorder, std::int32_t notify);
    // The text of menu command 32932 in the main window's menu.
    CString GetName() override;
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    BOOL Undo() override;
    BOOL Redo() override;
    // Gives the project an order; the state becomes done when it took it.
    BOOL ApplyOrder(const std::vector<std::int32_t>& order);
    std::int32_t GetState() const { return m_state; }

private:
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::vector<std::int32_t> m_oldOrder;
    std::vector<std::int32_t> m_newOrder;
    std::int32_t m_reorder;
    std::int32_t m_notify;
};

class CCmdMoveToFromFolder final : public CUndoAction {
public:
    // Folder ids -1: none.
    CCmdMoveToFromFolder(std::set<std::int32_t> tracks, IProjectDocument* doc, std::int32_t from, std::int32_t to);
    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    // Only from a new record.
    BOOL Apply();
    // Only from done, and from undone.
    BOOL Undo() override;
    BOOL Redo() override;
    std::int32_t GetState() const { return m_state; }

private:
    BOOL Move(std::int32_t from, std::int32_t to);

    std::set<std::int32_t> m_tracks;
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::int32_t m_from;
    std::int32_t m_to;
};

class CCmdInsertFolder final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameText = 18493;
    CCmdInsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name = CString(),
                     const CString& description = CString());
    CString GetName() override;
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    // Makes the folder afresh (a new id).
    BOOL DoInsert();
    BOOL Undo() override;
    // Makes the folder (again, with its id once it has one).
    BOOL Redo() override;
    std::int32_t GetFolderId() const { return m_folderId; }
    std::int32_t GetState() const { return m_state; }

private:
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::int32_t m_folderId = -1;
    std::int32_t m_row;
    CString m_name;
    CString m_description;
};

// Undo names of the operations.
inline constexpr std::uint32_t kMoveIntoFolderName = 17887;
inline constexpr std::uint32_t kMoveOutOfFolderName = 17886;

// The selected tracks (selected, or the current one) that are in no folder move into the folder
// (-1: a new folder at the current track's row, or at the first moved track's row when several
// move), right after its last member. S_OK; E_FAIL when nothing moves or a step is refused; the
// folder look-up's status for an unknown folder.
HRESULT MoveTracksIntoFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId);
// The folder's selected members move out of it, just above the folder row.
HRESULT MoveTracksOutOfFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId);
