// CTrackFolderEdits: the edit commands' operations on a project's track folders and row order,
// over the project's folder collection, for the project document's folder records, and the
// insertion of a new track through a change journal. One object serves every document.
// User-interface thread only.
#pragma once

#include "interfaces/track_folder_edits.h"

class CTrackFolderEdits final : public ITrackFolderEdits {
public:
    HRESULT ApplyOrder(IProjectDocument* doc, const std::vector<std::int32_t>& order, BOOL reorder,
                       BOOL notify) override;
    HRESULT MoveTracks(IProjectDocument* doc, const std::vector<std::int32_t>& tracks, std::int32_t from,
                       std::int32_t to) override;
    HRESULT InsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name, const CString& description,
                         std::int32_t* folderId) override;
    HRESULT RemoveFolder(IProjectDocument* doc, std::int32_t folderId) override;
    BOOL IsTrackSelected(IProjectDocument* doc, std::int32_t trackId) override;
    BOOL IsAnyTrackSelected(IProjectDocument* doc) override;
    HRESULT InsertTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                        std::int32_t position, BOOL audio, std::int32_t folderId) override;
    HRESULT InsertNewTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                           std::int32_t position, BOOL audio, std::int32_t folderId) override;
};
