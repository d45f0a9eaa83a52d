// Edits of the project's row layout (folders and tracks in one display order) as undo steps:
// inserting and deleting a folder and replacing the row order, each one record applied and
// pushed onto the document's undo history. The insert and order
// records are the document's (ui/shell/track_folder_commands.h); the delete record is here.
// Every step fails when the project keeps no folder collection. User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"

class CFolderTrackColl;
class IProjectDocument;

// Deleting a folder; its members stay in the project. States as the other layout records
// (ui/shell/track_folder_commands.h): 0 new, 1 done, 2 undone.
class CCmdDeleteFolder final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameString = 18495;
    CCmdDeleteFolder(IProjectDocument* document, std::int32_t folderId) : m_document(document), m_folderId(folderId) {}
    CString GetName() override;
    BOOL IsDone() override { return m_state == 1 ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == 2 ? TRUE : FALSE; }
    // Keeps the folder's row, members, name and description; a failing step changes nothing.
    BOOL Apply();
    // The folder comes back under its id with its members that are still tracks of the project,
    // directly before the first of them (at the end when none is left).
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CFolderTrackColl* Folders() const;

    IProjectDocument* m_document;
    std::int32_t m_state = 0;
    std::int32_t m_folderId;
    std::int32_t m_row = -1;
    std::set<std::int32_t> m_members;
    CString m_name;
    CString m_description;
};

// A folder's name and description as the folder properties set them: the name only when it
// differs, the description always; undone, both come back. Each step tells the document (hint 5
// with the folder id). States as the other records: 0 new, 1 done, 2 undone.
class CCmdFolderTexts final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameString = 17990;
    CCmdFolderTexts(IProjectDocument* document, std::int32_t folderId, const CString& name,
                    const CString& description)
        : m_document(document), m_folderId(folderId), m_newName(name), m_newDescription(description) {}
    CString GetName() override;
    BOOL IsDone() override { return m_state == 1 ? TRUE : FALSE; }
    BOOL IsUndone() override { return m_state == 2 ? TRUE : FALSE; }
    // FALSE when the folder is gone or nothing would change.
    BOOL Apply();
    BOOL Undo() override;
    BOOL Redo() override;

private:
    BOOL Set(const CString* name, const CString& description, std::int32_t state);

    IProjectDocument* m_document;
    std::int32_t m_state = 0;
    std::int32_t m_folderId;
    CString m_newName, m_newDescription;
    CString m_oldName, m_oldDescription;
    bool m_renames = false;
};

// Each makes its record, applies it and pushes it; FALSE (nothing pushed) when a step fails.
BOOL DoFolderTexts(IProjectDocument* document, std::int32_t folderId, const CString& name,
                   const CString& description);
BOOL DoInsertFolder(IProjectDocument* document, std::int32_t row);
BOOL DoDeleteFolder(IProjectDocument* document, std::int32_t folderId);
BOOL DoTrackOrder(IProjectDocument* document, const std::vector<std::int32_t>& oldOrder,
                  const std::vector<std::int32_t>& newOrder, bool throughFolders);

inline constexpr UINT kCmdSortTracks = 32932;

// The sort command's options: the key (0 name, 1 mute, 2 archive, 3 selection, 4 event count,
// 5 port, 6 channel) and the order (1 ascending, 0 descending). One set for the program's run:
// the dialog offers the last choice again.
struct SortTrackOptions {
    std::int32_t key = 0;
    std::int32_t order = 1;
};
SortTrackOptions& GetSortTrackOptions();
// Track > Sort: the sort dialog over the options, then the sort.
void SortTracks(IProjectDocument* document);
// Sorts the rows by a key, a folder's members keeping behind their folder (a track in a folder
// takes the folder's key) and equal keys keeping their order, as one undo step. FALSE, with
// message 17146 shown, when the reorder fails.
BOOL SortTrackRows(IProjectDocument* document, std::int32_t key, std::int32_t order);

// A dragged strip's move as one undo step (string 16547): the track or folder (with its
// members) goes to a row (`isRow`) or before the track at a position of the track order, out
// of its folder and into `targetFolder` (-1: the folder of the row or track it lands at). A
// failing step rolls back the ones before it; FALSE then, and nothing is pushed.
BOOL MoveTrackOrFolder(IProjectDocument* document, std::int32_t itemId, std::int32_t position, BOOL isRow,
                       std::int32_t targetFolder);

