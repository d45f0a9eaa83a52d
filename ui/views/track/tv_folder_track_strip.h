// CTVFolderTrackStrip: the track pane's strip of a track folder. It shows the folder's display
// name and an open or closed folder icon in its header; a click on the icon (press and release
// over it) opens or closes the folder through the pane, which hides or shows the member rows.
// Its mute, solo, record-arm and input-echo buttons hold one part per member track, each bound
// to that member's parameter, so that a click acts on every member; the archive button archives
// them all; four labels count the members by kind and the description box shows (and edits) the
// folder's description. The folder's members, name and description belong to the project's
// folder collection: the strip keeps no copy and asks the collection each time. Its saved
// record (the folder record before the base strip record) keeps the open flag.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "ui/views/track/tv_strip_base.h"

class CNWBitmapButton;
class CNWEditControlLong;
class CNWLabelButton;
class CNWOwnedControl;
class CNWPolyBitmapButton;
class CTrack;
class CWidgetAutomationImpl;

class CTVFolderTrackStrip : public CTVStripBase {
public:
    // The folder record's tag.
    static constexpr GUID kFolderStateId = platform::com::guidOf("22F4A1B0-55DB-4458-B17B-4B70E32EC1C1");
    // The folder icon in the header.
    static constexpr int kIconLeft = 30;
    static constexpr int kIconSize = 14;
    // The header's pictures besides the base's tiles: the selection area's tiles left of the
    // icon (some or all members selected), the icon.
    static constexpr UINT kSomeSelectedTilePicture = 2389, kAllSelectedTilePicture = 2388;
    static constexpr UINT kOpenIconPicture = 2386, kClosedIconPicture = 2385;
    // The selection area's tiles end here, a separator just left of it.
    static constexpr int kSelectionAreaRight = 29;

    CTVFolderTrackStrip(CTVBaseView* view, std::int32_t folderId, CQuorvaneDoc* document);
    ~CTVFolderTrackStrip() override;

    // The buttons that act on every member, in their order in the header.
    enum GroupButton : int { kGroupMute = 0, kGroupSolo = 1, kGroupArm = 2, kGroupEcho = 3, kGroupCount = 4 };
    // The count labels: audio tracks with a usable device, MIDI tracks, audio tracks whose device
    // cannot be used, members whose strips are hidden.
    enum CountLabel : int { kCountAudio = 0, kCountMidi = 1, kCountUnavailable = 2, kCountHidden = 3 };
    // Selection state: no member selected, some, all.
    enum SelectionState : int { kNoneSelected = 0, kSomeSelected = 1, kAllSelected = 2 };
    // Pictures of the archive button: off, on, and on while only some members are archived.
    static constexpr UINT kArchiveOff = 2408;
    static constexpr UINT kArchiveOn = 743;
    static constexpr UINT kArchivePartly = 2409;
    // Menu commands the strip carries out on its members when no track is selected.
    static constexpr UINT kCmdMute = 32993;
    static constexpr UINT kCmdSolo = 32927;
    static constexpr UINT kCmdArm = 32994;
    static constexpr UINT kCmdArchive = 32917;
    static constexpr UINT kCmdAutomationArm = 33572;
    static constexpr UINT kCmdLayerFlag = 33920;
    static constexpr UINT kCmdShowMembers = 34078;
    static constexpr UINT kCmdMoveIntoFolder = 34051;
    static constexpr UINT kCmdInsertAudioTrack = 33445;
    static constexpr UINT kCmdInsertMidiTrack = 33446;
    static constexpr UINT kCmdEffectsBypass = 34042;
    static constexpr UINT kCmdDeleteFolder = 34043;
    static constexpr UINT kCmdHideFolder = 34044;
    static constexpr UINT kCmdInsertFolder = 34011;
    static constexpr UINT kCmdPlaybackMeters = 33458;
    static constexpr UINT kCmdInputMeters = 33457;
    // The add-send popup stands at this position of the strip menu.
    static constexpr int kAddSendPosition = 3;

    // The tool tip of one of the strip's buttons or its description box: the button's state
    // (on at a value of 0.5 and above) in its own words. FALSE for any other control, which
    // keeps its own tip.
    BOOL GetControlTipText(CNWControl* control, CString* text);
    // The hint of the program's hint mode, for the five buttons, the two size buttons, the name
    // and the description box only: the control's tool tip followed by "@" and the folder's
    // name (a tip that begins with "@" as it is), as the parent window's text (mode 1) or in
    // the program's hint window (above 1).
    void ShowControlStatus(CNWControl* control) override;

    // ---- CTVStripBase
    void GetContainerGuid(GUID* out) override;
    void OnViewHint(int hint) override;
    void UpdateContextMenu(CMenu* menu) override;
    CString GetName() override;
    CString GetDescription() override;
    void LoadWidgetOrder() override {}
    CTVNameControl* GetNameControl() override { return m_name.get(); }
    void LayoutHeader() override;
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
    void SetTrackFlag(BOOL on) override { m_flagBits = on ? 1 : 0; }
    // Set when any member track has it.
    BOOL GetTrackFlag() override;

    // ---- CNWControlSite
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void OnControlValueChanged(CNWControl* control) override;

    // The members' parts follow the member list: a part per member in the mute, solo and echo
    // buttons, in the arm button only for members that can record, each bound to the member.
    void SyncMemberParts();
    HRESULT BindPart(const GUID& parameter, CNWOwnedControl* part, std::int32_t trackId);
    // E_INVALIDARG for a part without a binding.
    HRESULT UnbindPart(CNWControl* part);
    void UnbindAllParts();
    // Sets the value on every member's part (archived members keep theirs, and the button then
    // shows off).
    void ApplyToMembers(CNWPolyBitmapButton* button, double value);
    // Archives every member, or brings them all back when all are archived.
    void ToggleArchive();
    void UpdateArchiveButton();
    // The five buttons can be used exactly when the folder has members.
    void EnableGroupButtons();
    // The parts read their members' states again.
    void RefreshMemberParts();
    // The four counts and the description; FALSE when the strip's folder is gone.
    BOOL UpdateCountLabels();
    void UpdateSelectionState();
    // Edits the description in place; TRUE when the user confirmed a new text.
    BOOL EditDescription();
    // Arms automation recording on every member, or disarms all when every member is armed.
    void ToggleMembersAutomationArm();
    void SetMembersTrackFlag(BOOL on);
    // A member whose strip is hidden or lies inside a closed folder.
    BOOL HasHiddenMember();

    CNWPolyBitmapButton* GetGroupButton(int which) const { return m_group[static_cast<std::size_t>(which)].get(); }
    CNWBitmapButton* GetArchiveButton() const { return m_archive.get(); }
    CNWLabelButton* GetCountLabel(int which) const { return m_labels[static_cast<std::size_t>(which)].get(); }
    CNWEditControlLong* GetDescriptionBox() const { return m_descriptionBox.get(); }
    int GetSelectionState() const { return m_selection; }
    BOOL IsCurrentTrackMember() const { return m_currentMember; }
    int GetAudioCount() const { return m_audioCount; }
    int GetHiddenCount() const { return m_hiddenCount; }
    // The parts' bindings, for the part of a button (null when unbound).
    CWidgetAutomationImpl* FindBinding(CNWControl* part) const;

    BOOL IsOpen() const { return m_open; }
    void SetOpen(BOOL open) { m_open = open; }
    // Flips the open flag and has the pane show or hide the member rows.
    void ToggleOpen();
    const RECT& GetIconRect() const { return m_icon; }

    // The strip's menu: 34045 opens the folder's properties.
    static constexpr UINT kCmdFolderProperties = 34045;
    BOOL OnContextCommand(UINT id) override;
    // The folder properties through the track pane; FALSE when nothing changed.
    BOOL EditProperties();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The members that still exist, in ascending id order.
    std::set<std::int32_t> Members();
    // Where a track inserted from the menu goes in the track order: the first member's place.
    std::int32_t InsertPosition();
    CTrack* Member(std::int32_t id);
    // Writes a member's state for a part of one of the group buttons.
    void WriteMemberState(int which, std::int32_t trackId, BOOL on);
    BOOL MemberState(int which, CTrack* track);
    void LayoutControls();
    // The header: tiles, selection tiles, separators, the folder icon and the name's colours.
    void PaintHeader(CDC* dc);

    std::unique_ptr<CTVNameControl> m_name;
    std::array<std::unique_ptr<CNWPolyBitmapButton>, kGroupCount> m_group;
    std::unique_ptr<CNWBitmapButton> m_archive;
    std::array<std::unique_ptr<CNWLabelButton>, 4> m_labels;
    std::unique_ptr<CNWEditControlLong> m_descriptionBox;
    std::map<CNWControl*, std::unique_ptr<CWidgetAutomationImpl>> m_bindings;
    int m_selection = kNoneSelected;
    BOOL m_currentMember = FALSE;
    int m_audioCount = 0;
    int m_hiddenCount = 0;
    BOOL m_open = TRUE;
    std::int32_t m_reserved = 0;
    int m_flagBits = 0;
    BOOL m_iconPressed = FALSE;
    RECT m_icon{kIconLeft, 2, kIconLeft + kIconSize, 2 + kIconSize};
};
