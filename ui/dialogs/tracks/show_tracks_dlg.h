// CShowTracksDlg: which strips a view shows. The track view and the console hand it their strip
// list (tracks, buses and folders in display order, each with a shown flag); the dialog shows
// them as a tree with check boxes, folders holding their tracks, and on OK writes every item's
// check back into the list's shown flags (Cancel leaves the list alone). Besides single checks
// the user selects many items (Shift and Control clicks, dragging, Shift with the arrow keys,
// one button per strip kind) and checks or unchecks the whole selection with one click on a
// selected item's box or the space bar. UI thread only.
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/check_list_box.h"
#include "platform/ui/tree_ctrl.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/views/track/strip_info.h"

class CSeq;
class CTrack;

class CShowTracksTree : public CCJTreeCtrl {
public:
    static constexpr int kFolderExpandedImage = 14, kFolderCollapsedImage = 15;
    static constexpr int kMidiImage = 9, kAudioImage = 0, kBusImage = 12;
    // An audio track whose clips play more than one channel; a bus whose mute is on.
    static constexpr int kWideAudioImage = 3, kMutedBusImage = 13;
    // An audio track that cannot play through its port.
    static constexpr int kUnplayableAudioImage = 6;
    static constexpr std::size_t kMaxLabel = 260;
    // The label's mark of a muted track.
    static constexpr UINT kMutedSuffix = 17899;

    void SetStripList(CStripInfoList* list) { m_list = list; }
    // The project whose tracks the records name (their mute, freeze and port states); null
    // leaves the labels and images at what the records alone tell.
    void SetProject(CSeq* project) { m_project = project; }
    virtual void Populate();
    virtual void BuildFromStripList(HCJTREEITEM parent);

    // Checks or unchecks the selection (or, from the mouse, an item outside it alone).
    void ToggleCheck(HCJTREEITEM item, BOOL fromKeyboard);
    CStripInfo* RecordOf(HCJTREEITEM item) const;
    // Selects every item of the kind, or unselects them all when any of them is selected.
    void SelectKind(std::uint32_t kind);

protected:
    int ImageOf(HCJTREEITEM item) const override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnKeyDown(UINT key) override;

private:
    void ApplySubtree(HCJTREEITEM item);
    // The project's track of a MIDI or audio track record; null otherwise.
    CTrack* TrackOf(const CStripInfo* record) const;
    int AudioImageOf(CTrack* track) const;
    int BusImageOf(const CStripInfo& record) const;

    CStripInfoList* m_list = nullptr;
    CSeq* m_project = nullptr;
    HCJTREEITEM m_dragAnchor = nullptr;
    HCJTREEITEM m_shiftAnchor = nullptr;
};

// The dialog's check list: Space sets the check of every selected entry at once, on unless
// every one of them is already on (then off); other keys act as in any check list.
class CXCheckListBox : public CCheckListBox {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CShowTracksDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 391;
    static constexpr int kCheckList = 1612;
    static constexpr int kTree = 1956;
    static constexpr int kSelectMidi = 1737, kSelectAudio = 1738, kSelectBuses = 1739;

    // context: the caller's value, kept for it; hideKindButtons: the three kind buttons go.
    CShowTracksDlg(CStripInfoList* list, std::uintptr_t context, CWnd* parent, BOOL hideKindButtons);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    CShowTracksTree& Tree() { return m_tree; }
    CXCheckListBox& CheckList() { return m_checkList; }
    std::uintptr_t GetContext() const { return m_context; }

private:
    CStripInfoList* m_list;
    std::uintptr_t m_context;
    BOOL m_hideKindButtons;
    CXCheckListBox m_checkList;
    CShowTracksTree m_tree;
};
