// The drag-and-drop edit: a drop of the selected events or clips at another
// time and track carried out as a cut (a move) or a copy into the clipboard
// followed by a paste at the drop position, recorded as one undo step
// (CCmdDragDrop). The drag-and-drop options decide what happens to the
// material already there. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "interfaces/undo_action.h"
#include "model/time/xtime.h"

class CSelection;
class CSeq;
class CUndoComposite;
class IProjectDocument;

// The flags of a drop.
inline constexpr std::uint32_t DragCopy = 0x01;
inline constexpr std::uint32_t DragNewClips = 0x04;
inline constexpr std::uint32_t DragChromatic = 0x08;
inline constexpr std::uint32_t DragNoAsk = 0x10;
inline constexpr std::uint32_t DragWholeClips = 0x20;
inline constexpr std::uint32_t DragSetLayer = 0x40;

class CCmdDragDrop final : public CUndoAction {
public:
    CCmdDragDrop(CSeq* project, IProjectDocument* document, BOOL copy);
    ~CCmdDragDrop() override;

    CString GetName() override;
    BOOL IsDone() override;
    BOOL IsUndone() override;
    // Under the project's edit guard: the group's undo or redo, then the
    // changed tracks are told.
    BOOL Undo() override;
    BOOL Redo() override;

    CUndoComposite* GetGroup() const { return m_group; }
    CDict<std::int32_t, std::int32_t>& TrackMap() { return m_trackMap; }
    CSet<std::int32_t>& NewTracks() { return m_newTracks; }
    CSet<std::int32_t>& ChangedTracks() { return m_changedTracks; }
    // Hint 20 when the drop made tracks, then hint 15 for every changed
    // track (when undoing, not those the drop made).
    void Notify(BOOL undoing);

private:
    CSeq* m_project;
    IProjectDocument* m_document;
    CUndoComposite* m_group = nullptr;
    CDict<std::int32_t, std::int32_t> m_trackMap;
    CSet<std::int32_t> m_newTracks;
    CSet<std::int32_t> m_changedTracks;
};

// Carries a drop out and records it on the selection's document's undo
// history. trackOrder: the dragging view's track order, or null for the
// project's. TRUE when the drop was done and recorded; on FALSE nothing
// changed and nothing was recorded.
BOOL DoDragDropEdit(CSelection* selection, const std::vector<std::int32_t>* trackOrder,
                    const CXTime& timeOffset, std::int32_t trackOffset, std::int32_t transpose,
                    std::uint32_t flags, std::int32_t stringOffset, BOOL allowNewTracks,
                    std::int32_t baseLayer, std::int32_t targetLayer);

// The first drop of the run loads the options; tests start a new run.
void ResetDragDropRun();
