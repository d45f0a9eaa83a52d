// ITrackFolderEdits: the edit commands' operations on a project's track folders and row order,
// which the project document's folder records call when they apply, undo and redo. The edit
// commands' library implements it over the project's folder collection; the application
// registers that implementation with the document's side. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class IProjectDocument;

class ITrackFolderEdits {
public:
    // Gives the project the row order (track and folder ids, as the folder collection lists
    // them): with reorder the tracks take that order, with notify the document hears hint 20.
    virtual HRESULT ApplyOrder(IProjectDocument* doc, const std::vector<std::int32_t>& order, BOOL reorder,
                               BOOL notify) = 0;
    // Moves tracks out of folder `from` and into folder `to` (-1: none for either).
    virtual HRESULT MoveTracks(IProjectDocument* doc, const std::vector<std::int32_t>& tracks, std::int32_t from,
                               std::int32_t to) = 0;
    // Makes a folder at a row with a name and description; *folderId -1 draws a fresh id,
    // another value makes the folder with that id again (redo).
    virtual HRESULT InsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name,
                                 const CString& description, std::int32_t* folderId) = 0;
    virtual HRESULT RemoveFolder(IProjectDocument* doc, std::int32_t folderId) = 0;
    // Whether the document's selection holds the track.
    virtual BOOL IsTrackSelected(IProjectDocument* doc, std::int32_t trackId) = 0;

protected:
    ~ITrackFolderEdits() = default;
};
