/*
 * Turns a strip list into a tree with check boxes and, on OK, copies the checks back into that
 * list. OnInitDialog puts the tree where the template's list box sits, hands it the strip list and
 * the active project, and only then calls Populate. Items carry their record's index in the list
 * as item data; RecordOf turns it back into a record for pictures, for selecting by kind and for
 * the final write in OnOK. The list must therefore keep its order while the dialog is open. Mouse
 * and key handlers change the tree alone, never the records.
 */
#include "ui/dialogs/tracks/show_tracks_dlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "interfaces/audio_bus.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "resources/string_table.h"

namespace {

// The high bit of GetKeyState's result means the key is down; the low bit holds the toggle state
// and is masked out.
bool KeyHeld(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Number 3 and name Bass give "3 - Bass". The digits are plain ASCII, so a cast widens them
// correctly.
std::u16string Numbered(int number, const std::u16string& name) {
    std::u16string label;
    for (const char c : std::to_string(number))
        label.push_back(static_cast<char16_t>(c));
    label += u" - ";
    label += name;
    return label;
}

}  // namespace

// --- the tree ---

CStripInfo* CShowTracksTree::RecordOf(HCJTREEITEM item) const {
    if (!item || !m_list)
        return nullptr;
    // The item data is the index BuildFromStripList stored; a value past the end of the list
    // yields null instead of a stray record.
    const std::uintptr_t index = GetItemData(item);
    return index < m_list->size() ? &(*m_list)[index] : nullptr;
}

int CShowTracksTree::ImageOf(HCJTREEITEM item) const {
    const CStripInfo* record = RecordOf(item);
    if (record && record->kind == CStripInfo::kFolder) {
        // Only a top-level folder shows its open or closed picture.
        if (GetParentItem(item))
            return -1;
        return IsExpanded(item) ? kFolderExpandedImage : kFolderCollapsedImage;
    }
    return CCJTreeCtrl::ImageOf(item);
}

// Folder and bus ids are not looked up as tracks. A failed lookup gives null, and callers then
// fall back to what the record alone tells.
CTrack* CShowTracksTree::TrackOf(const CStripInfo* record) const {
    if (!m_project || !record || (record->kind != CStripInfo::kMidiTrack && record->kind != CStripInfo::kAudioTrack))
        return nullptr;
    CTrack* track = nullptr;
    return SUCCEEDED(m_project->GetTrackById(static_cast<std::int32_t>(record->id), &track)) ? track : nullptr;
}

int CShowTracksTree::AudioImageOf(CTrack* track) const {
    if (!track)
        return kAudioImage;
    // An unavailable port outranks the channel width, so such a track does not get the wide
    // picture.
    if (track->IsMidiPortUnavailable())
        return kUnplayableAudioImage;
    // Mono clips only (or none) show the single-channel picture; anything wider the other.
    IAudTrack* audio = track->GetAudioTrack();
    return audio && audio->GetWidestClipChannels() != 1 ? kWideAudioImage : kAudioImage;
}

int CShowTracksTree::BusImageOf(const CStripInfo& record) const {
    ITopologyManager* topology = m_project ? m_project->GetTopology() : nullptr;
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetBus(static_cast<std::int32_t>(record.id), &bus)) || !bus)
        return kBusImage;
    // The answer is an HRESULT, so it is compared with S_OK itself: S_FALSE would pass SUCCEEDED
    // as well.
    return bus->IsMuted() == S_OK ? kMutedBusImage : kBusImage;
}

// BuildFromStripList only adds items, so the old ones must go first or a second call would list
// the strips twice.
void CShowTracksTree::Populate() {
    DeleteAllItems();
    BuildFromStripList(nullptr);
}

// Makes one pass over the list and inserts each record under its folder's item, or under parent
// when it names no folder. A folder has to precede its strips: the map holds only folders already
// inserted, so a strip whose folder comes later also lands under parent.
void CShowTracksTree::BuildFromStripList(HCJTREEITEM parent) {
    if (!m_list)
        return;
    SetRedraw(FALSE);
    std::map<std::uint32_t, HCJTREEITEM> folders;
    // MIDI and audio tracks share one running number, which buses and folders neither show nor
    // advance: MIDI, bus, audio are labelled 1, none, 2.
    int number = 0;
    bool anySelected = false;
    const std::u16string mutedSuffix = resources::loadString(kMutedSuffix);
    for (std::size_t i = 0; i < m_list->size(); ++i) {
        const CStripInfo& record = (*m_list)[i];
        std::u16string label = record.name;
        int image = 0;
        CTrack* track = TrackOf(&record);
        switch (record.kind) {
        case CStripInfo::kMidiTrack:
            label = Numbered(++number, record.name);
            image = kMidiImage;
            break;
        case CStripInfo::kAudioTrack:
            label = Numbered(++number, record.name);
            image = AudioImageOf(track);
            break;
        case CStripInfo::kBus:
            image = BusImageOf(record);
            break;
        // Folders keep image 0 here; ImageOf overrides it with a picture that follows the expanded
        // state.
        default:
            break;
        }
        if (track) {
            // Muted by its own switch or by the mute automation at the now time.
            if (track->GetStripStatusFlags() & 0x03)
                label += mutedSuffix;
            // A frozen track (1) and one frozen with its effects (2) show the next pictures.
            const std::int32_t freeze = track->GetStrip().freezeState;
            // The frozen pictures directly follow the plain one: MIDI 9 becomes 10 or 11, audio 0
            // becomes 1 or 2, wide audio 3 becomes 4 or 5. Any other freeze value leaves the image
            // as it is.
            if (freeze == 1 || freeze == 2)
                image += freeze;
        }
        // The limit applies to the finished label, with number and mute mark included.
        if (label.size() > kMaxLabel)
            label.resize(kMaxLabel);
        HCJTREEITEM under = parent;
        if (record.parent != CStripInfo::kNoFolder)
            if (auto found = folders.find(record.parent); found != folders.end())
                under = found->second;
        HCJTREEITEM item = InsertItem(label, image, under);
        SetItemData(item, i);
        if (record.kind == CStripInfo::kFolder)
            folders[record.id] = item;
        if (record.selected) {
            SetSelected(item, TRUE);
            // The caret goes to the first selected record; later ones only join the selection.
            if (!anySelected)
                SetCaretItem(item);
            anySelected = true;
        }
        // Sets this item's check alone, without ApplySubtree, so the tree opens with the stored
        // flags even where a folder and its tracks differ.
        SetCheck(item, record.shown ? TRUE : FALSE);
    }
    if (!anySelected)
        if (HCJTREEITEM caret = GetCaretItem())
            SetSelected(caret, FALSE);
    SetRedraw(TRUE);
}

// Copies the item's own check to everything below it, so callers set that check first. The pending
// vector serves as a stack in place of recursion, and folders at any depth are reached.
void CShowTracksTree::ApplySubtree(HCJTREEITEM item) {
    const BOOL on = GetCheck(item);
    std::vector<HCJTREEITEM> pending = GetChildren(item);
    while (!pending.empty()) {
        HCJTREEITEM child = pending.back();
        pending.pop_back();
        SetCheck(child, on);
        const std::vector<HCJTREEITEM> below = GetChildren(child);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    // A shown track needs its folders shown; hiding a folder leaves its own folders alone.
    if (on)
        for (HCJTREEITEM up = GetParentItem(item); up; up = GetParentItem(up))
            SetCheck(up, TRUE);
}

void CShowTracksTree::ToggleCheck(HCJTREEITEM item, BOOL fromKeyboard) {
    const std::vector<HCJTREEITEM> selected = GetSelectedItems();
    // The new value is fixed before any check changes: one unchecked item turns the whole
    // selection on, and only a fully checked selection goes off. Checks of on, off, on become
    // three on, and the next toggle makes them three off.
    const bool newCheck = std::any_of(selected.begin(), selected.end(),
                                      [this](HCJTREEITEM s) { return !GetCheck(s); });
    const bool inSelection = std::find(selected.begin(), selected.end(), item) != selected.end();
    // A click on a box outside the selection acts on that item alone and drops the selection. The
    // keyboard path ignores item and works on the selection, which may be empty.
    if (!inSelection && !fromKeyboard) {
        if (!item)
            return;
        SetCheck(item, !GetCheck(item));
        SetCaretItem(item);
        ClearSelection();
        ApplySubtree(item);
    } else {
        // All selected items get the same value, so selecting both a folder and a track inside it
        // gives the same result in either order.
        for (HCJTREEITEM s : selected) {
            SetCheck(s, newCheck ? TRUE : FALSE);
            ApplySubtree(s);
        }
    }
    NotifyCheckChanged();
}

void CShowTracksTree::SelectKind(std::uint32_t kind) {
    std::vector<HCJTREEITEM> ofKind;
    for (HCJTREEITEM at = GetRootItem(); at; at = GetNextItem(at))
        if (const CStripInfo* record = RecordOf(at); record && record->kind == kind) {
            // Audio tracks that cannot play through their port are left out.
            if (kind == CStripInfo::kAudioTrack)
                if (CTrack* track = TrackOf(record); track && track->IsMidiPortUnavailable())
                    continue;
            // Tracks left out above are neither counted as selected nor changed below. Items of
            // other kinds keep their selection, so the kind buttons can be combined.
            ofKind.push_back(at);
        }
    const bool anySelected =
        std::any_of(ofKind.begin(), ofKind.end(), [this](HCJTREEITEM i) { return IsSelected(i); });
    for (HCJTREEITEM i : ofKind)
        SetSelected(i, anySelected ? FALSE : TRUE);
}

void CShowTracksTree::OnLButtonDown(UINT flags, POINT point) {
    ::SetFocus(m_hWnd);
    std::uint32_t part = kNowhere;
    HCJTREEITEM item = HitTest(point, &part);
    if (!item)
        return;
    // The box is handled before the selection logic, so checking a selected item leaves the
    // multiple selection intact.
    if (part == kOnCheck) {
        ToggleCheck(item, FALSE);
        return;
    }
    if (part != kOnLabel) {
        CCJTreeCtrl::OnLButtonDown(flags, point);  // the expand box
        return;
    }
    // Shift is tested first and wins when Control is held too. The range runs from the caret, or
    // covers just the clicked item when there is no caret.
    if (flags & MK_SHIFT) {
        SelectItems(GetCaretItem() ? GetCaretItem() : item, item);
    } else if (flags & MK_CONTROL) {
        SetSelected(item, !IsSelected(item));
    } else {
        // Only a plain click on a label starts a drag. It also sets the anchor for later Shift
        // ranges, and the capture keeps mouse messages coming when the pointer leaves the tree, so
        // the button release is seen.
        if (!m_dragAnchor)
            m_dragAnchor = item;
        ClearSelection();
        SetSelected(item, TRUE);
        SetCaretItem(item);
        m_shiftAnchor = item;
        ::SetCapture(m_hWnd);
    }
}

// Each move selects again from the fixed anchor to the label under the pointer; moves over boxes
// or empty space leave the last range standing.
void CShowTracksTree::OnMouseMove(UINT flags, POINT point) {
    if (!m_dragAnchor || !(flags & MK_LBUTTON))
        return;
    std::uint32_t part = kNowhere;
    if (HCJTREEITEM item = HitTest(point, &part); item && part == kOnLabel)
        SelectItems(m_dragAnchor, item);
}

void CShowTracksTree::OnLButtonUp(UINT, POINT) {
    // Capture is taken only together with a drag anchor, so it is released only when one is set.
    if (m_dragAnchor)
        ::ReleaseCapture();
    m_dragAnchor = nullptr;
}

void CShowTracksTree::OnKeyDown(UINT key) {
    const bool shift = KeyHeld(VK_SHIFT), control = KeyHeld(VK_CONTROL);
    if (key == VK_SPACE) {
        ToggleCheck(GetCaretItem(), TRUE);
        return;
    }
    if (shift) {
        HCJTREEITEM old = GetCaretItem();
        // The anchor must be taken before the caret moves, since it is the fixed end of the range.
        if (!m_shiftAnchor)
            m_shiftAnchor = old;
        if (key == VK_UP || key == VK_DOWN) {
            HCJTREEITEM to = key == VK_UP ? GetPrevVisibleItem(old) : GetNextVisibleItem(old);
            if (!to)
                return;
            // When old and new item are both selected and neither is the anchor, only the caret
            // moves. With the anchor on row 1, rows 1 to 3 selected and the caret on row 3, Up
            // puts the caret on row 2 without a SelectItems call.
            const bool keep = IsSelected(to) && IsSelected(old) && to != m_shiftAnchor &&
                              old != m_shiftAnchor;
            SetCaretItem(to);
            if (!keep)
                SelectItems(m_shiftAnchor, to);
        } else if (key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END) {
            // The default handling moves the caret first; the range then runs from the anchor to
            // where it landed.
            DefaultKeyDown(key);
            SelectItems(m_shiftAnchor, GetCaretItem());
        }
        return;
    }
    if (control)
        return;
    ClearSelection();
    if (DefaultKeyDown(key) && GetCaretItem())
        SetSelected(GetCaretItem(), TRUE);
    // A move without Shift restarts the range here, so the next Shift and arrow extends from this
    // item.
    m_shiftAnchor = GetCaretItem();
}

// --- the check list ---

LRESULT CXCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_KEYDOWN || wParam != VK_SPACE)
        return CCheckListBox::WindowProc(message, wParam, lParam);
    const int count = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0));
    std::vector<int> selected;
    // LB_GETSEL returns a positive value for a selected entry, 0 for an unselected one and LB_ERR,
    // which is negative, on failure.
    for (int i = 0; i < count; ++i)
        if (::SendMessageW(m_hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            selected.push_back(i);
    if (selected.empty())
        return 0;
    const bool allOn = std::all_of(selected.begin(), selected.end(), [&](int i) { return GetCheck(i) == 1; });
    for (int i : selected)
        SetCheck(i, allOn ? 0 : 1);
    // Returning here keeps Space from the base class, whose own handling would otherwise follow
    // this one.
    return 0;
}

// --- the dialog ---

CShowTracksDlg::CShowTracksDlg(CStripInfoList* list, std::uintptr_t context, CWnd* parent, BOOL hideKindButtons)
    : CGenDialog(kTemplate, parent), m_list(list), m_context(context), m_hideKindButtons(hideKindButtons) {}

BOOL CShowTracksDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (m_hideKindButtons)
        for (int id : {kSelectMidi, kSelectAudio, kSelectBuses})
            if (const HWND button = ::GetDlgItem(m_hWnd, id))
                ::ShowWindow(button, SW_HIDE);
    RECT area{7, 7, 200, 200};
    if (const HWND list = ::GetDlgItem(m_hWnd, kCheckList)) {
        ::GetWindowRect(list, &area);
        // GetWindowRect gives screen coordinates, while a child window is placed in its parent's
        // client coordinates, hence the mapping. The list box is then hidden and the tree takes
        // its place; without a list box the default rectangle above is used.
        POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
        ::MapWindowPoints(nullptr, m_hWnd, corners, 2);
        area = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ::ShowWindow(list, SW_HIDE);
        m_checkList.SubclassWindow(list);
    }
    m_tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | CCJTreeCtrl::kHasLines |
                      CCJTreeCtrl::kShowSelAlways,
                  area, this, kTree);
    m_tree.EnableMultiSelect(TRUE);
    m_tree.SetCheckBoxes(TRUE);
    // List and project have to be set before Populate reads them. If the active sequence is not a
    // CSeq the cast gives null, and the tree is built from the records alone.
    m_tree.SetStripList(m_list);
    m_tree.SetProject(dynamic_cast<CSeq*>(GetActiveSeq()));
    m_tree.Populate();
    return result;
}

BOOL CShowTracksDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kSelectMidi: m_tree.SelectKind(CStripInfo::kMidiTrack); return TRUE;
        case kSelectAudio: m_tree.SelectKind(CStripInfo::kAudioTrack); return TRUE;
        case kSelectBuses: m_tree.SelectKind(CStripInfo::kBus); return TRUE;
        default: break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CShowTracksDlg::OnOK() {
    // Items without a record are skipped. The flags are written before the base class's OnOK runs,
    // while the tree can still be read.
    for (HCJTREEITEM item = m_tree.GetRootItem(); item; item = m_tree.GetNextItem(item))
        if (CStripInfo* record = m_tree.RecordOf(item))
            record->shown = m_tree.GetCheck(item) ? 1 : 0;
    CGenDialog::OnOK();
}
