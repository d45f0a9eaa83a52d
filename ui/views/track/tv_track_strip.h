// CTVTrackStrip: what every track strip of the track pane has on top of the strip base: the
// binding to one track by its id (looked up in the document each time, so a strip whose track
// was deleted touches nothing), the header buttons (mute, the mixer-channel mute shown in its
// place when the track's mute display says so, solo, record arm, input echo) bound to the
// track's parameters, the name, the strip's copy of the arm state, the number field and the
// indent of tracks in a folder. The audio and MIDI strips derive from it. User-interface
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "ui/views/track/tv_strip_base.h"

class CFolderTrackColl;
class CTVControl;
class CTVFXChainControl;
class CTVInputEchoButton;
class CTVMSRButton;
class CTVMuteButton;

class CWnd;
class ITopologyManager;

// The add-send popup of the track and folder strips' menus and its commands. The table of the
// last popup (item id to bus id, -1 a new stereo bus, -2 a new surround bus) is process-wide:
// only one menu is open at a time.
namespace track_sends {
// Item ids of the popup run from 1; every other id of the strip menus lies above this.
inline constexpr UINT kLastItem = 999;
// Makes the item at `position` of the menu a popup (under that item's text, enabled): one item
// per bus of `buses` (id, name), a separator, a new stereo bus (17585) and a new surround bus
// (17664). `greyAll` greys every item; the two new-bus items are greyed while recording.
void FillAddSendMenu(HMENU menu, int position, const std::vector<std::pair<std::int32_t, CString>>& buses,
                     bool greyAll);
// The buses a node's new send may feed (ids and names), in the order the topology lists them.
std::vector<std::pair<std::int32_t, CString>> SendTargetsOf(ITopologyManager* topology, std::int32_t nodeId);
// The bus an id of the last popup stands for; FALSE for an id it did not hold.
BOOL FindAddSendItem(UINT id, std::int32_t* bus);
// Adds the sends as one undo step (the folder's audio tracks, or with folder -1 the current and
// selected audio tracks), asking in a message box over `owner` when some tracks cannot send there.
HRESULT AddSendsFromMenu(CWnd* owner, CQuorvaneDoc* document, std::int32_t bus, std::int32_t folderId);
}  // namespace track_sends

class CTVTrackStrip : public CTVStripBase {
public:
    static constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    // The two connection types of the header buttons' bindings.
    static constexpr GUID kConnectionMixer = platform::com::guidOf("B7BDD956-001C-11D4-8544-009027DC745A");
    static constexpr GUID kConnectionTrack = platform::com::guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7");
    static constexpr GUID kMixerMuteParam = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
    static constexpr GUID kMidiMixerMuteParam = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
    static constexpr GUID kMuteParam = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
    static constexpr GUID kSoloParam = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
    static constexpr GUID kArmParam = platform::com::guidOf("0220D78D-8256-4502-8366-91734E75FC3F");
    static constexpr GUID kEchoParam = platform::com::guidOf("2C55C121-7653-42F6-8609-890F2F9EF8BF");
    // The number field's tiles while the track is selected.
    static constexpr UINT kSelectedNumberTilePicture = 2356;
    // The control commands that swap the two mute buttons.
    static constexpr UINT kCmdShowMixerMute = 17725;
    static constexpr UINT kCmdShowTrackMute = 17723;
    // What a double-click on the strip's body asks of the windows above: with Shift, of the
    // frame; without, of the pane.
    static constexpr UINT kCmdFrameDoubleClick = 33866;
    static constexpr UINT kCmdPaneDoubleClick = 32778;
    static constexpr UINT kCmdNewFolder = 34011;
    static constexpr UINT kCmdInsertAudioTrack = 33445;
    static constexpr UINT kCmdInsertMidiTrack = 33446;
    static constexpr UINT kCmdLeaveFolder = 34049;
    static constexpr UINT kCmdMoveToFolder = 34051;
    static constexpr UINT kFirstFolderItem = 1000;
    static constexpr int kFolderMenuPosition = 6;
    static constexpr int kFolderIndent = 14;
    static constexpr int kNumberWidth = 30;

    CTVTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document);
    ~CTVTrackStrip() override;

    // ---- CTVStripBase
    BOOL IsTrackStrip() override { return TRUE; }
    // Stores the flag; the effects chain takes its row layout while the input controls are off.
    void SetInputControlsShown(BOOL shown) override;
    void GetContainerGuid(GUID* out) override { *out = kTrackContainer; }
    void OnViewHint(int hint) override;
    void OnStripActivate(BOOL activate, BOOL notify) override;
    void LayoutHeader() override;
    // Binds the mixer mute, mute, solo, record and echo buttons in that order; the first
    // failure ends the binding and is answered; E_FAIL when the track is gone.
    int BindHeaderControls() override;
    BOOL OnControlCommand(UINT id, int x, int y) override;
    // The track's items of the strip menu: new-folder and out-of-folder states, and for a track
    // in no folder the popup of the project's folders at position 6 (ids from 1000, the last
    // one a new folder); then the base's items.
    void UpdateContextMenu(CMenu* menu) override;
    // A folder item moves the current and selected tracks into that folder (or a new one).
    BOOL OnContextCommand(UINT id) override;
    // The header band: the number of the track in the number field, the folder indent.
    void PaintBackground(CDC* dc) override;
    // The body, then the folder indent over the strip's height.
    void FillBody(CDC* dc) override;
    CTVNameControl* GetNameControl() override { return m_name.get(); }

    // ---- CNWControlSite
    // Places the header row: the name, the mute slot, solo and arm kept together, the echo
    // button and the size buttons.
    void RecalcLayout() override;

    // ---- the track strip's own operations
    // A strip of a row out of view is made without its widgets: its header buttons exist, but
    // the body controls, the parameter bindings and the layout wait until the row first comes
    // into view (MakeWidgets, when the window is first shown). Called before the window is
    // created.
    void DeferWidgets() { m_widgetsDeferred = TRUE; }
    BOOL AreWidgetsMade() const { return !m_widgetsDeferred; }
    // Makes the deferred widgets, binds them and lays the strip out; nothing when they exist
    // or the strip has no window.
    void MakeWidgets();
    // Stores the strip's arm state; with moveButton the record button shows it too. A change
    // notifies the site with hint 6.
    virtual void SetRecordArmed(BOOL armed, BOOL moveButton);
    BOOL IsRecordArmed() const { return m_recordArmed; }
    // Recomputes the folder words; TRUE when the in-folder flag changed.
    BOOL UpdateFolderState();
    // Whether the folder's tree line goes on past this strip: a shown row of the folder's
    // members lies below it.
    BOOL DoesFolderContinue() const { return m_folderContinues; }

    CTVMuteButton* GetMuteButton() const { return m_mute.get(); }
    CTVMuteButton* GetMixerMuteButton() const { return m_mixerMute.get(); }
    CTVMSRButton* GetSoloButton() const { return m_solo.get(); }
    CTVMSRButton* GetRecordButton() const { return m_record.get(); }
    CTVInputEchoButton* GetEchoButton() const { return m_echo.get(); }
    // The mute button in the mute slot now.
    CTVMuteButton* GetShownMuteButton() const;
    const RECT& GetNumberField() const { return m_numberField; }
    const RECT& GetIconRect() const { return m_iconRect; }
    BOOL IsInFolder() const { return m_indent; }
    CTVFXChainControl* GetFxChain() const { return m_fx.get(); }
    // The current effect's property window.
    BOOL ShowEffectProperties() override;

protected:
    // Whether the strip has no meters (the MIDI strip): its mixer mute binds the MIDI mute.
    virtual BOOL HasNoMeters() { return FALSE; }
    // The kinds make their widget controls once the window exists (WM_CREATE after the base).
    virtual int CreateWidgetControls() { return 0; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Binds a control to a parameter of the strip's track under the strip's connection name;
    // a failure leaves the control unbound.
    HRESULT AttachTrackParam(CTVControl* control, const GUID& parameter, const GUID* type, double neutral,
                             double current, std::uint32_t index);
    // Shows the track's effects in the chain control.
    void BindEffectsChain(int kind);
    // Sizes the effects chain of the row layout: n cells, n the cells that fit the strip or
    // the chain's wish when smaller, and at least five.
    void SizeChainRow();
    // The width the chain's list layout asks for beside the widgets.
    int ChainListWidth();
    // Draws the picture stretched over the icon rectangle, its light grey transparent; nothing
    // when the picture cannot be loaded.
    void DrawIconPicture(CDC* dc, UINT picture);
    // Whether a row of the folder's members below the strip's row is shown in the pane.
    BOOL FolderContinuesBelow(CFolderTrackColl* folders, std::int32_t folderId);

    std::unique_ptr<CTVMuteButton> m_mute;
    std::unique_ptr<CTVMuteButton> m_mixerMute;
    std::unique_ptr<CTVMSRButton> m_solo;
    std::unique_ptr<CTVMSRButton> m_record;
    std::unique_ptr<CTVInputEchoButton> m_echo;
    std::unique_ptr<CTVNameControl> m_name;
    std::unique_ptr<CTVFXChainControl> m_fx;
    BOOL m_recordArmed = FALSE;
    BOOL m_widgetsDeferred = FALSE;
    BOOL m_muteDisplayCopy = FALSE;
    BOOL m_folderContinues = FALSE;
    // The folder items of the last menu: item id to folder id, -1 for a new folder.
    std::vector<std::pair<UINT, std::int32_t>> m_folderItems;
    RECT m_numberField{};
    RECT m_iconRect{};
};
