// ITrackFolderEdits: the edit commands' operations on a project's track folders and row order,
// which the project document's folder records call when they apply, undo and redo, and the
// insertion of a new track that the document's insert operations build their undo step from.
// The edit commands' library implements it over the project's folder collection and change
// journal; the application registers that implementation with the document's side.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CUndoComposite;
class IProjectDocument;

class ITrackFolderEdits {
public:
    // Gives the project an order. With reorder it is a row order (track and folder ids, as the
    // folder collection lists them) that the tracks then follow; without, a track order (every
    // track id once) that the rows then follow. With notify the document hears hint 20.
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
    // Whether the document's selection holds the track; whether it holds any track.
    virtual BOOL IsTrackSelected(IProjectDocument* doc, std::int32_t trackId) = 0;
    virtual BOOL IsAnyTrackSelected(IProjectDocument* doc) = 0;
    // Makes a new track (an audio track, else a MIDI track) under the id at a position of the
    // track order (the end when past it), with a folder id other than -1 as a member of that
    // folder. What it applied joins `composite` as done records; a refused insertion leaves
    // the project and the composite as they were.
    virtual HRESULT InsertTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                                std::int32_t position, BOOL audio, std::int32_t folderId) = 0;
    // The document's new track: InsertTrack (with folder id -1 into the folder of the track at
    // the position, if any; outside folders an order step gives it the row of the track after
    // it), then the track's colour slot from its place in the track order, hint 20 and a record
    // that makes it the current track (undone with the rest).
    virtual HRESULT InsertNewTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                                   std::int32_t position, BOOL audio, std::int32_t folderId) = 0;

protected:
    ~ITrackFolderEdits() = default;
};
