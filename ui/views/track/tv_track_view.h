// CTrackView: the track pane of the track view, the strip-hosting view of the track and folder
// rows. It shows one strip per row of the project's folder collection (a folder strip, an audio
// track strip or a MIDI track strip), stacked from the top row down with hidden rows taking no
// space; it scrolls by whole rows, follows the document's current track, answers the document's
// hints, keeps the count of armed audio strips and whether any strip shows input meters, and
// reads and writes its view state (the display options, every row's hide flags and the strips'
// own records; tv_track_view_state.cpp). Selection gestures are in tv_track_selection.cpp.
// User-interface thread only; the strip list and the armed count change under the pane's
// strip-list lock, which the meter tick on the timer thread only tries.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/folder_props_dialog.h"
#include "interfaces/track_view_transport.h"
#include "ui/views/track/tv_base_view.h"

class CFile;
class CFolderTrackColl;
class CTrack;
class CTrackViewFrame;

class CTrackView : public CTVBaseView, public ITrackViewStripStates {
public:
    // The bus track, which has no row.
    static constexpr std::int32_t kBusTrackId = 2047;
    // The view-state record's identifier and the version written.
    static constexpr GUID kViewStateId = platform::com::guidOf("8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1");
    static constexpr std::uint32_t kViewStateVersion = 10;
    // The pane's commands: delete the selected tracks, hide them, open the current track's
    // settings.
    static constexpr UINT kCmdDeleteTracks = 32785;
    static constexpr UINT kCmdHideStrip = 33520;
    static constexpr UINT kCmdTrackProperties = 32778;
    // Strip kinds CreateTrackStrip knows.
    static constexpr int kCreateAudio = 0;
    static constexpr int kCreateMidi = 1;
    // The timer that repeats a sweep's auto-scroll while the pointer stays outside the pane.
    static constexpr UINT_PTR kSweepTimerId = 0x5157;

    CTrackView();
    ~CTrackView() override;

    int GetStripKind() override { return 0; }
    // The pane's command ids for the layer flag, folder insertion and the current folder's
    // properties; the frame forwards them while another pane is active.
    static constexpr UINT kCmdLayerFlag = 33920;
    static constexpr UINT kCmdInsertFolder = 34011;
    static constexpr UINT kCmdCurrentFolderProps = 34045;
    static constexpr UINT kCmdInsertAudioTrack = 33445;
    static constexpr UINT kCmdInsertMidiTrack = 33446;
    // The zoom key's command.
    static constexpr UINT kCmdZoomKey = 33324;
    static constexpr UINT kContextMenu = 340;

    // An audio strip armed for recording registers itself, and leaves when disarmed.
    void AddArmedStrip();
    void RemoveArmedStrip();
    int GetArmedStripCount() const { return m_armedStrips; }

    // Recomputes whether any strip offers and shows input meters.
    void UpdateInputMeterFlag();
    BOOL IsAnyInputMeterShown() const { return m_anyInputMeters; }
    // While set, a zoom with the clips pane's zoom tool keeps the tool chosen instead of
    // returning to the tools chosen before it.
    void SetKeepsZoomTool(BOOL on) { m_keepsZoomTool = on ? TRUE : FALSE; }
    BOOL KeepsZoomTool() const { return m_keepsZoomTool; }

    // ---- building the strips
    // Rebuilds the strip list from the rows: a strip whose item keeps a row moves to that row,
    // new items get new strips, strips of items gone are destroyed. A row that cannot be mapped
    // ends with its status, a row naming a track the project lacks with E_UNEXPECTED, a strip
    // that cannot be made with E_FAIL; the installed list is then left as it was and strips
    // made on the way are destroyed.
    HRESULT SyncStripsWithTracks();
    // A strip for a track (kind 0 audio, 1 or 2 MIDI; none for another kind), its window and
    // widgets made when its row first comes into view, or a folder's, with its window made;
    // null when it cannot be made.
    CTVStripBase* CreateTrackStrip(int kind, CTrack* track);
    CTVStripBase* CreateFolderStrip(std::int32_t folderId);
    // Rebuilds the strips, applies the kept view state and lays the pane out again; in a track
    // view frame, the frame's inspector setting is applied afterwards.
    void RecalcLayout();
    // How many times RecalcLayout has run since the pane was made.
    int GetLayoutPasses() const { return m_layoutPasses; }
    // The track view frame the pane sits in; null in any other frame.
    CTrackViewFrame* GetTrackFrame() const;

    // ---- layout and scrolling
    // Places the strips from the top row down; only strips that can be seen are moved. With
    // `bringIntoView`, a strip remembered when another was made as tall as the pane becomes the
    // top row again (the user's scrolling forgets it).
    void LayoutStrips(BOOL notify, int fromY, BOOL bringIntoView, BOOL updateNow) override;
    // Gives every selected strip but `except` the height (strips resized together).
    void ApplyHeightToAllStrips(int width, int height, CTVStripBase* except) override;
    // Shows exactly the rows whose item ids are listed (the show-tracks list).
    void ApplyStripVisibility(const std::vector<std::int32_t>& shownIds) override;
    // Scrolls by a number of rows, within the visible rows.
    void ScrollByRows(int rows) override;
    void SetTopRow(int row) override;
    void UpdateScrollRange() override;
    // Scroll request in the high byte of the code (0 line up, 1 line down, 2 page up, 3 page
    // down, 4 and 5 thumb, 6 top, 7 bottom); 1 when the top row changed.
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    // The scroll bar the pane keeps: maximum, page and position.
    struct ScrollBarState {
        int max = 0;
        int page = 0;
        int pos = 0;
    };
    const ScrollBarState& GetScrollBarState() const { return m_scrollBar; }
    int CountVisibleRowsBefore(int row);
    CTVStripBase* GetCurrentTrackStrip();
    void ScrollStripIntoView(std::int32_t id);
    void EnsureActiveStripVisible();
    void InvalidateItemStrip(std::int32_t id);

    // Start-up: the pane is built from the project and, when any meters show, the meter
    // refresh starts 2 s later (window timer 4).
    void OnInitialUpdate() override;
    // The meter refresh on the schedule thread: a tick unless the strip list is held.
    void OnTimer(std::uint32_t) override { TryMeterTick(); }
    static constexpr UINT_PTR kMeterStartTimerId = 4;

    // ---- the current track and hints
    // Activating a strip makes its track (a folder: the current track when it is a member,
    // else the first member) the current track.
    void SetCurrentStrip(CTVStripBase* strip, BOOL activate) override;
    void NotifyStrips(int hint, std::int32_t id) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* data) override;
    void OnDraw(CDC* dc) override;
    void SetFolderState(std::int32_t folderId, BOOL open) override;

    // ---- transport
    // Playback or recording started, or the transport stopped: the frame's clips pane and bus
    // lanes are told the same.
    void OnTransportStarted();
    void OnTransportStopped();

    // ---- selection (tv_track_selection.cpp)
    void SetItemSelected(std::int32_t id, BOOL select);
    BOOL IsTrackStripSelected(std::int32_t trackId);
    BOOL IsFolderStripSelected(std::int32_t folderId);
    BOOL AnyOtherTrackSelected(std::int32_t trackId);
    // A press in a strip's name area (flags: Shift 4, Ctrl 8).
    void ClickSelect(CTVStripBase* strip, UINT flags);
    void ToggleItemSelection(std::int32_t id, BOOL start);
    void ToggleSelectAll();
    void BeginNameSweep(CTVStripBase* strip, UINT flags, int screenX, int screenY);
    // The strips' name-area press and double click.
    void OnStripBottomClick(CTVStripBase* strip, UINT flags, int screenX, int screenY) override;
    void OnStripBottomDblClk(CTVStripBase* strip) override;
    // The row under a pane y (and its zone: 2 in the top 9 pixels, else 1); FALSE for none.
    BOOL HitRow(int y, int* row, int* zone);
    // The texts handed to macro recording, in order (the hook itself records nothing).
    const std::vector<CString>& GetRecordedScript() const { return m_script; }

    // ---- dragging strips (tv_track_drag.cpp)
    // The gesture mode while a strip is dragged (1, kDragStrip, is a press on a handle).
    static constexpr int kDragMoving = 3;
    void BeginStripDrag(CTVStripBase* strip, int screenX, int screenY) override;
    void ShowDragCursor() override;
    // Marks the row (-1: none) with the zone on its strip; every other strip loses its mark.
    void SetDropMark(int row, int zone);
    int GetDropRow() const { return m_dropRow; }
    int GetDropZone() const { return m_dropZone; }
    int GetDragSourceRow() const { return m_dragSourceRow; }
    // Moves the source row's item to the target row (into the folder, -1 none) as one undo step.
    void MoveRow(int source, int target, std::int32_t folderId);

    // ---- commands
    // Deletes the selected tracks and the current track (folder -1), or a folder with its
    // tracks, as one undo step.
    void DeleteTracks(std::int32_t folderId);
    // The track settings dialog for the document's current track: 1 when it ran, else 0.
    int OpenCurrentTrackProperties();
    void HideSelectedTracks();
    // A folder strip's delete: asks (string 17878) when the folder has tracks: Cancel answers
    // 1 and changes nothing, Yes deletes the folder with its tracks (one undo step), No only
    // the folder; an empty folder goes without asking. 0 when done, E_FAIL when refused.
    HRESULT DeleteFolderPrompt(std::int32_t folderId);
    // The same from a folder strip's own menu: queued, because the delete destroys the strip
    // whose menu asks for it.
    void PostDeleteFolder(std::int32_t folderId);
    static constexpr UINT kMsgDeleteFolder = WM_APP + 0x1D3;
    // Runs the registered folder properties dialog for a folder; on OK the name (when changed)
    // and the description are the folder's as one undo step. FALSE without a dialog, when it
    // was cancelled, the folder went meanwhile or nothing changed.
    BOOL EditFolderProperties(std::int32_t folderId);
    // A folder at the end of the rows, its strip scrolled into view; the insertion's status
    // (S_FALSE while recording).
    HRESULT InsertFolder();
    // A new folder at a folder's row (the folder moves down), one undo step; S_FALSE while
    // recording, E_FAIL when the folder is not found or the insertion fails.
    HRESULT InsertFolderAt(std::int32_t folderId);
    // Hides a folder's row with its members' rows (the members leave the selection) as one step
    // of the strip layouts (undone by the state manager's layout undo), then lays the strips
    // out; E_FAIL without a state manager, and a failure inside the change cancels it.
    HRESULT HideFolder(std::int32_t folderId);
    // The same for several folders in one step; E_FAIL also while another change is pending.
    HRESULT HideFolders(const std::vector<std::int32_t>& folderIds);
    // Whether some member of the folder is selected.
    BOOL FolderHoldsSelectedTrack(std::int32_t folderId);
    // The members' audio strips: whether none shows its playback meters (which 0) or its input
    // meters (which 1); and switching them all on or off.
    BOOL AreFolderAudioMetersOff(std::int32_t folderId, int which);
    void SetFolderAudioMeters(std::int32_t folderId, int which, BOOL on);
    // Whether the folder has a member with an audio strip.
    BOOL FolderHasAudioStrip(std::int32_t folderId);
    // The folder properties of the current track's folder, when the project has tracks and the
    // current track lies in a folder.
    void EditCurrentFolder();
    BOOL CanEditCurrentFolder();
    // The layer flag: with no selection the current track's (FALSE without one), else whether
    // any selected track has it. Setting it sets the current track's, or every selected
    // track's, announcing each changed track with hint 15.
    BOOL GetLayerFlag(CQuorvaneDoc* doc);
    void SetLayerFlag(CQuorvaneDoc* doc, BOOL on);
    // ---- ITrackViewStripStates: a strip's hide flags as the size-state manager keeps them.
    HRESULT FindStripFlags(std::int32_t kind, std::int32_t id, std::uint32_t* flags) override;
    // A track of the current track's kind at the end (nothing while recording, without a
    // current track, or with 2047 tracks); the status of the insertion.
    HRESULT InsertTrackOfCurrentKind();
    // A track of the kind at the end (nothing with 2047 tracks or while recording), its strip
    // scrolled into view; the insertion's status.
    HRESULT InsertTrackAtEnd(BOOL audio);
    // The zoom key: pressed, the clips pane's alternative tool goes on (command 33119 posted to
    // the frame) unless the pane is blocked or the key is already held; released (key-up of
    // 0x5A or 0x7A), it goes off again.
    void OnZoomKey();
    BOOL OnPaneKeyUp(UINT key);
    BOOL IsZoomKeyHeld() const { return m_zoomKeyHeld; }
    // The pane's menu (menu 340, first submenu) at a screen point; (-1, -1) from the keyboard
    // puts it at the pane's top-left corner.
    void ShowContextMenu(POINT screen);
    // The pane's keys: Page Up and Down (the new top row's track becomes current), Home, End
    // and Insert; FALSE for a key it leaves to the default handling.
    BOOL OnPaneKeyDown(UINT key);

    // ---- view state (tv_track_view_state.cpp)
    // 1 when the whole record was written (mode 0 with track, row and folder records; another
    // mode without them), 0 when it stopped early (no size-state manager: the length word then
    // counts what was written, so readers can pass over it).
    BOOL SaveViewState(CFile* file, int mode);
    // Keeps the record's body for the next rebuild (modes 0..2) or passes over it; another
    // identifier leaves the file where it was. Always 1.
    BOOL LoadViewState(CFile* file, int mode);
    // Rebuilds the strips and applies a kept body read from its start.
    void ApplyViewState(const std::vector<std::uint8_t>& block);
    void LoadStripSettings(CFile* file) override;
    const std::vector<std::uint8_t>& GetViewStateBlock() const { return m_viewState; }
    int GetViewStateLoadMode() const { return m_loadMode; }
    void SetStripHeightRatio(double ratio) {
        m_heightRatio = ratio;
        m_layoutCurrent = FALSE;
    }

    // ---- display options
    struct DisplayOptions {
        int meterSwitch1 = 1;
        int meterSwitch2 = 1;
        std::uint32_t meterBits = 2;
        std::uint32_t meterBitsSaved = 1;
        int settingA = 1;
        int settingB = 0;
        int settingC = 1;
        int meterRange = 2;
        int legacySize = 3;
        int sizeMode = 2;
        int audioMeterSwitch = 1;
        std::uint32_t audioMeterBits = 2;
        std::uint32_t audioMeterBitsSaved = 1;
        int audioSettingC = 5;
        int audioMeterRange = 2;
        int audioLegacySize = 3;
        int audioSizeMode = 3;
        std::int32_t documentValue = 1;
    };
    const DisplayOptions& GetOptions() const { return m_options; }
    // The pane's meter options and strip setting B, kept with the view state and given to
    // new strips, as the header's meter menu sets them.
    void SetMeterDisplayFlags(int flags) override;
    void SetMeterMode(int mode) override;
    void SetMeterRange(int index) override;
    void SetSizeMode(int mode) override;
    int GetSizeMode() override { return m_options.sizeMode; }
    void SetStripSettingB(int value) override;
    BOOL AnyMeterSwitchOn() override { return CTVBaseView::AnyMeterSwitchOn() || m_options.audioMeterSwitch; }
    // The audio track strips' own meter set (their input meters): the switch flipped and given
    // to every audio track strip, the refresh restarted while any meter switch is on (S_OK, or
    // the failure of starting it); the options stored and given to every audio track strip.
    HRESULT ToggleAudioMeterSwitch();
    // Stores the input-meter switch alone (the strips keep what they show until a toggle).
    void SetAudioMeterSwitch(BOOL on) { m_options.audioMeterSwitch = on ? 1 : 0; }
    void SetAudioMeterOptionBits(std::uint32_t bits);
    void SetAudioStripSettingC(int value);
    void SetAudioMeterRange(int index);
    DisplayOptions& Options() { return m_options; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    CFolderTrackColl* Folders();
    // The id of a row's item and whether it is a folder; FALSE when it cannot be mapped.
    BOOL RowItem(int row, std::int32_t* id, BOOL* folder);
    int RowOfItem(std::int32_t id);
    // The record of a row's strip, found by the strip's id (between rebuilds the strip list
    // follows the rows); FALSE without a manager, a strip or a record.
    BOOL StripRecord(std::size_t row, CStripSizeInfo* info);
    // The member tracks of a folder that the project still has.
    std::vector<std::int32_t> FolderMembers(std::int32_t folderId);
    void MakeCurrentTrack(std::int32_t trackId);
    // After a rebuild: the current track's strip is active, else the first visible row's track
    // (a folder: its first member) becomes current.
    void PickActiveStrip();
    void SelectionChanged();
    void RecordScript(const CString& text) { m_script.push_back(text); }
    // Sweep and cancel handling of the mouse.
    void OnSweepMove(POINT client);
    void OnSweepTimer();
    void OnDragMove(POINT client);
    void OnDrop(POINT client);
    // Asks for a row up (-1) or down (1) when the pointer lies above or below the pane; the
    // y to use afterwards. `scrolled` tells whether the pane moved.
    int AutoScroll(int y, bool* scrolled);
    void CancelGesture();
    BOOL IsAudioTrack(CTrack* track);

private:
    void initPaneCommands();
    void PostToFrame(UINT id);
    BOOL m_zoomKeyHeld = FALSE;
    // Applies the fields of a kept body that follow the strips' rebuild.
    void ApplyViewStateFields(CFile* file);

    int m_armedStrips = 0;
    BOOL m_anyInputMeters = FALSE;
    BOOL m_keepsZoomTool = FALSE;
    ScrollBarState m_scrollBar;
    DisplayOptions m_options;
    double m_heightRatio = -1.0;
    std::vector<std::uint8_t> m_viewState;
    // The last RecalcLayout's result stands: no notice, size or kept record came since.
    BOOL m_layoutCurrent = FALSE;
    // RecalcLayout's rebuild of the strips is under way: the strips are placed at its end.
    BOOL m_rebuilding = FALSE;
    // LayoutStrips gives the strips their rows' sizes only: no window is made, moved or shown.
    BOOL m_sizesOnly = FALSE;
    int m_layoutPasses = 0;
    int m_loadMode = 1;
    BOOL m_sweeping = FALSE;
    POINT m_pressPoint{-1, -1};
    int m_dragSourceRow = -1;
    std::int32_t m_draggedFolder = -1;
    int m_dropRow = -1;
    int m_dropZone = 0;
    int m_lastSweepRow = 0;
    POINT m_lastSweepPoint{0, 0};
    int m_sweepAnchor = 0;
    BOOL m_allSelected = FALSE;
    std::vector<CString> m_script;

};

// What the transport calls to tell every track pane of a project that it started or stopped.
ITrackViewTransport* GetTrackPaneTransport();
