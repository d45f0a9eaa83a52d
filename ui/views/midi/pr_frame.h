// CPianoRollViewFrame: the shared logic of the piano roll window, carried by one of two host
// windows (an MDI child or a floating frame, pr_hosts.h). It owns the panes (an outer splitter
// with the track list on the right, an inner 4 x 2 splitter with the time ruler, drum grid and
// labels, piano roll and keyboard, controller pane and labels), the zoom buttons and faders cut
// into the inner splitter's scroll bars, the toolbar, the tracks being edited (pr_track_set.h),
// the tool choice, the vertical zoom of both grids with its history, and the keys of table 198.
// Panes of later parts come from the pane-class table (pr_panes.h); until they exist their
// places hold empty panes and their accessors answer null. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "interfaces/time_ruler.h"
#include "ui/framework/controls/chk_bit.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/app_view.h"
#include "ui/views/midi/pattern_library.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/midi/pr_state.h"
#include "ui/views/midi/pr_track_set.h"
#include "ui/views/midi/pr_zoom.h"

class CBaseAppFrame;
class CEmptyPaneView;
class CPianoRollTrackListView;
class CQuorvaneDoc;

// Commands and controls of the piano roll window.
inline constexpr UINT ID_PR_TOOL_SELECT = 32810;
inline constexpr UINT ID_PR_TOOL_DRAW = 32814;
inline constexpr UINT ID_PR_TOOL_ERASE = 32813;
inline constexpr UINT ID_PR_TOOL_SCRUB = 32812;
inline constexpr UINT ID_PR_TOOL_LINE = 32815;
inline constexpr UINT ID_PR_TOOL_PATTERN = 33751;
inline constexpr UINT ID_PR_ZOOM_TOOL = 33119;
inline constexpr UINT ID_PR_TIME_ZOOM_IN = 32940;
inline constexpr UINT ID_PR_TIME_ZOOM_OUT = 32941;
inline constexpr UINT ID_PR_ZOOM_IN = 32942;
inline constexpr UINT ID_PR_ZOOM_OUT = 32943;
inline constexpr UINT ID_PR_DRUM_ZOOM_IN = 33127;
inline constexpr UINT ID_PR_DRUM_ZOOM_OUT = 33128;
inline constexpr UINT ID_PR_FADER = 33124;
inline constexpr UINT ID_PR_TIME_FADER = 33125;
inline constexpr UINT ID_PR_DRUM_FADER = 33126;
inline constexpr UINT ID_PR_CONTROLLER_PANE = 33448;
inline constexpr UINT ID_PR_PREVIOUS_TRACKS = 33314;
inline constexpr UINT ID_PR_NEXT_TRACKS = 33315;
inline constexpr UINT ID_PR_SHOW_ALL = 33350;
inline constexpr UINT ID_PR_HIDE_ALL = 33351;
inline constexpr UINT ID_PR_INVERT_SHOWN = 33354;
inline constexpr UINT ID_PR_RULER_SNAP = 32816;
inline constexpr UINT ID_PR_SNAP_DIALOG = 32956;
inline constexpr UINT ID_PR_TRACK_LIST = 33349;
inline constexpr UINT ID_PR_DRAW_ERASE_MODE = 33757;
inline constexpr UINT ID_PR_CUSTOM_GRID = 33772;
inline constexpr UINT ID_PR_GRID_960 = 33773;  // 33773 to 33781: 960, 640, ... 60 ticks
inline constexpr UINT ID_PR_GRID_320 = 33776;
inline constexpr UINT ID_PR_GRID_60 = 33781;
inline constexpr UINT ID_PR_BASE_WHOLE = 32995;  // 32995 to 33000: 3840 down to 120 ticks
inline constexpr UINT ID_PR_BASE_SIXTEENTH = 32999;
inline constexpr UINT ID_PR_DOTTED = 33001;
inline constexpr UINT ID_PR_TRIPLET = 33002;
inline constexpr UINT ID_PR_GRID_FOLLOWS_SNAP = 33782;
inline constexpr UINT ID_PR_BRUSH_VALUE_SOURCE = 33766;
inline constexpr UINT ID_PR_BRUSH_BUILT_IN = 33767;
inline constexpr UINT ID_PR_BRUSH_SECOND_OPTION = 33768;
inline constexpr UINT ID_PR_BRUSH_VALUE = 33765;
inline constexpr UINT ID_PR_PICK_TRACKS = 32818;
inline constexpr UINT ID_PR_SNAP_SETTINGS = 33155;
inline constexpr UINT ID_PR_CURRENT_ZOOM_IN = 33796;
inline constexpr UINT ID_PR_CURRENT_ZOOM_OUT = 33797;
inline constexpr UINT ID_PR_PATTERN_HOLDER = 33769;
inline constexpr UINT ID_PR_RECENT_PATTERNS = 33791;
inline constexpr UINT ID_PR_FIRST_PATTERN_ITEM = 54785;
// The drop-down menus of the toolbar buttons.
inline constexpr UINT kPrTracksMenu = 615;
inline constexpr UINT kPrDrawMenu = 860;
inline constexpr UINT kPrPatternMenu = 862;
inline constexpr UINT kPrGridMenu = 887;
inline constexpr UINT kPrNoPatternsString = 17534;
inline constexpr UINT kPrBuiltInPatternString = 18386;
inline constexpr UINT kPianoRollAccelerators = 198;
inline constexpr UINT kPianoRollToolbar = 198;
inline constexpr UINT kPianoRollTitleString = 17240;
inline constexpr UINT kPianoRollManyTracksString = 17275;

class CPianoRollViewFrame : public CAppView,
                            public CSplitterWndEx::IRecalcLayoutHook,
                            private IPianoRollProject {
public:
    static constexpr int kNoteKind = 0, kDrumKind = 1, kEitherKind = 2;
    // Tool numbers and their commands, in the order GetCheckedTool walks them.
    static constexpr int kToolSelect = 5, kToolDraw = 6, kToolErase = 7, kToolScrub = 8,
                         kToolLine = 9, kToolPattern = 10;
    static constexpr UINT kToolCommands[6] = {ID_PR_TOOL_SELECT, ID_PR_TOOL_DRAW,
                                              ID_PR_TOOL_ERASE,  ID_PR_TOOL_SCRUB,
                                              ID_PR_TOOL_LINE,   ID_PR_TOOL_PATTERN};
    // The controller row is never laid out taller than this.
    static constexpr int kMaxControllerRow = 128;
    // The time ruler's upper zoom limit, the end of the time fader.
    static constexpr float kMaxTimeZoom = 800.0f;

    explicit CPianoRollViewFrame(CWnd* host);
    ~CPianoRollViewFrame() override;

    // ---- panes (null when absent or of another class)
    CWnd* GetInnerPane(int row, int col) const;
    CEmptyPaneView* GetEmptyPane() const;
    ITimeRuler* GetTimeRuler() const;
    IPianoRollRowLabels* GetDrumLabelView() const;
    IPianoRollGrid* GetDrumGridView() const;
    // The drum row properties dialog for a row of the current drum track's map, placed at the
    // drum grid's top-left corner when it first opens.
    void ShowDrumRowProps(int row);
    IPianoRollRowLabels* GetKeyboardView() const;
    IPianoRollGrid* GetPianoRollView() const;
    IPianoRollValuePane* GetControllerView() const;
    CPianoRollTrackListView* GetTrackListView() const;
    CSplitterWndEx& GetInnerSplitter() { return m_inner; }
    CFlatSplitterWnd& GetOuterSplitter() { return m_outer; }
    CFlatBar* GetToolBar() const { return m_toolbar.get(); }
    COurToolTipCtrl* GetToolTips() const { return m_tooltip.get(); }
    CWnd* GetControl(UINT id) const;
    CQuorvaneDoc* GetProjectDocument() const;
    CWnd* GetHostWindow() const { return m_host; }

    // ---- tracks
    CPianoRollTrackSet& Tracks() { return m_tracks; }
    const std::vector<std::int32_t>& GetTrackList() const { return m_tracks.List(); }
    std::int32_t GetCurrentTrack(int kind) const { return m_tracks.GetCurrentTrack(kind); }
    void SetCurrentTrack(std::int32_t id);
    BOOL IsTrackEditable(int kind) const { return m_tracks.IsTrackEditable(kind) ? TRUE : FALSE; }
    // Grey for a locked track, else the track's second colour.
    COLORREF GetTrackColor(std::int32_t id);
    // The track's own colour, without the locked grey.
    COLORREF GetOwnTrackColor(std::int32_t id);
    BOOL ShowTrack(std::int32_t id, BOOL on);
    BOOL LockTrack(std::int32_t id, BOOL on);
    void MoveTrack(int from, int to);
    // FALSE when the list had nothing, or is empty now (the host is asked to close).
    BOOL RemoveTrack(std::int32_t id);
    BOOL SyncWithDocument();
    void StepTrackSet(int delta);
    // Reads the tracks of the document's active app view (Shift and Ctrl held: widened by drum
    // maps); with layout, lays out the rows and refreshes the panes.
    void InitTracksFromDocument(CQuorvaneDoc* doc, BOOL withLayout);
    void RefreshAfterTrackSetChange();
    // Pick Tracks: the track picker on the listed tracks; on OK the picked tracks become the
    // list, all shown. The new-track row makes a MIDI track at the end of the project, one undo
    // step. Cancel changes nothing.
    void PickTracks();
    BOOL IsDrumTrack(std::int32_t id) { return m_tracks.IsDrumTrack(id) ? TRUE : FALSE; }

    // ---- tools
    void SelectTool(int tool);
    int GetCheckedTool() const;
    BOOL IsToolChecked(int tool) const;
    BOOL IsZoomToolOn() const { return m_zoomToolOn; }
    // The draw tool's erase mode (a press on a note erases it; Alt inverts it for one press).
    BOOL IsEraseMode() const { return m_eraseMode; }
    void SetEraseMode(BOOL on) { m_eraseMode = on; }
    void ToggleZoomTool();

    // ---- vertical zoom
    int GetVerticalZoom(int kind) const;
    void SetVerticalZoomValue(int kind, int z);
    int RowsToPixels(int kind, int n) const;
    int PixelsToRows(int kind, int px) const;
    void SetVerticalZoom(int kind, int z, BOOL remember);
    void ZoomIn(int kind, BOOL shift);
    void ZoomOut(int kind, BOOL shift);
    void OnFaderNotify(UINT id, UINT code);
    void PushZoomHistory();
    void PopZoomHistory();
    const std::vector<CZoomHistoryStep>& GetZoomHistory() const { return m_history; }
    void ZoomToRect(int kind, int a, int b, int c, int d);
    // The piano roll's top row, as the pane shows it (the frame's own value without one).
    int GetPianoRollTopRow() const;
    int GetDrumGridTopRow() const;
    void SetTopRow(int kind, int row);
    void ScrollToPitch(int kind, int row);

    // ---- rows
    // Lays out the drum, piano roll and controller rows for the kinds of the listed tracks.
    void ApplyRowHeights(int drumHeight, int pianoRollHeight, int controllerHeight);
    int GetLineHeight() const { return m_lineHeight; }
    int GetCharWidth() const { return m_charWidth; }

    // ---- default note duration
    std::int32_t GetDefaultDuration() const { return m_drawLength; }
    void SetDefaultDuration(std::int32_t ticks) { m_drawLength = ticks; }
    void SetStatusText(LPCWSTR text, BOOL updateNow);

    // ---- track list column and controller row
    // Hides the track list column (remembering its width) or shows it at the remembered width.
    void ToggleTrackList();
    // Hides the controller row (remembering its height) or shows it at the remembered height;
    // the rows above take up the difference.
    void ToggleControllerPane();
    int GetControllerRowHeight() const;
    int GetTrackListWidth() const;

    // ---- pattern brush
    // The chosen library pattern, the brush options and the recent patterns.
    const CPattern& GetCurrentPattern() const { return m_pattern; }
    void SetCurrentPattern(const CPattern& pattern) { m_pattern = pattern; }
    CRecentPatternList& GetRecentPatterns() { return m_recent; }
    BOOL IsBuiltInPattern() const { return m_builtInPattern; }
    void SetBuiltInPattern(BOOL on) { m_builtInPattern = on; }
    int GetBrushValue() const { return m_brushValue; }
    void SetBrushValue(int value) { m_brushValue = value; }
    BOOL GetBrushValueSource() const { return m_valueSource; }
    void SetBrushValueSource(BOOL on) { m_valueSource = on; }
    BOOL GetBrushSecondOption() const { return m_secondOption; }
    void SetBrushSecondOption(BOOL on) { m_secondOption = on; }
    // Hands the chosen pattern and the brush options to the brushes of both grids.
    void ApplyPatternBrushOptions();
    // Asks for the brush value (0..127); OK makes the brush paint with it.
    void EditBrushValue();

    // ---- toolbar drop-downs and the pattern menu
    // The host's WM_NOTIFY: a toolbar button's drop-down shows its menu under the button.
    // 0 when handled, 1 when the host should pass the notification on.
    LRESULT OnToolbarNotify(NMHDR* header);
    // The host's WM_CONTEXTMENU: a right click on the toolbar's snap button runs the snap
    // dialog at the click. TRUE when handled.
    BOOL OnToolbarContextMenu(HWND from, POINT screen);
    // Fills the pattern list: one submenu a pattern file, then the recent patterns.
    void BuildPatternMenu(HMENU list);
    // The host's WM_INITMENUPOPUP while the pattern menu is open: fills a file's submenu.
    void OnPatternMenuPopup(HMENU popup);
    // A pattern menu item: its pattern becomes the brush's. FALSE for an id that names none.
    BOOL OnPatternMenuCommand(UINT id);
    // The pattern button's tooltip text: its name and the pattern in use.
    BOOL GetPatternToolTip(CString& text) const;
    HMENU GetPatternMenu() const { return m_patternMenu; }

    // ---- draw length and grid commands
    // The first duration button whose base the draw length is (plain, dotted or triplet); 0.
    std::int32_t GetCheckedBaseDuration() const;
    void SetBaseDuration(std::int32_t base);
    void ToggleDotted();
    void ToggleTriplet();
    void ToggleEraseMode();
    void SetGridResolution(std::int32_t ticks);
    // The grid following the ruler's snap (the MDI host's command only).
    void ToggleGridFollowsSnap();
    void SetGridFollowsSnapCommand(BOOL on) { m_followSnapCommand = on; }
    // Nudges the document's selection (mode 0..2: the three amounts; 3 and 4: up and down) as
    // one undo step.
    void RunNudge(UINT id, std::int32_t mode);
    // The ruler's snap dialog; snapping is on afterwards, confirmed or not.
    void RunSnapSettings();
    // The snap button's drop-down: the ruler's snap dialog at a screen point (snapping goes on
    // only when it is confirmed); a grid that follows the snap takes the new amount.
    void RunSnapDialogAt(int x, int y);
    // The pattern library holds at least one pattern file.
    static BOOL HasPatternFiles();

    // ---- grid resolution
    BOOL IsCustomGrid() const { return m_customGrid; }
    BOOL IsGridFollowingSnap() const { return m_gridFollowsSnap; }
    std::int32_t GetGridTicks() const { return m_gridTicks; }

    // ---- saved state
    // Writes the current layout: record, listed tracks as project positions, pattern block.
    BOOL SaveState(CFile* file, int mode) override;
    // Reads a state stored under one of the five layouts' GUIDs. Mode 0 takes the stored track
    // list as well; any other mode keeps the frame's. A refused or cut stream changes nothing.
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t size, int mode) override;

    // ---- host steps
    // Builds splitters, panes and controls: FALSE (or -1 when the tooltips fail) on failure.
    int CreatePanes(CCreateContext* context);
    // The host's WM_CREATE after its base: keys, toolbar, tracks. -1 on failure.
    int OnHostCreate();
    void OnHostSetFocus();
    // Translates table 198 while the focus is in the host, a pane or the track list's box.
    BOOL PreTranslateFrameMessage(MSG* msg);
    // Hands command ids to panes and runs the frame's own commands; TRUE when handled.
    BOOL RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_PIANO_ROLL); }
    void FormatTitle(CString& title) override;
    CView* GetMainView() override;
    BOOL CollectTracks(CSet<std::int32_t>* set, BOOL all) override;
    std::int32_t QuerySecond(std::int32_t value) override { return value == 1 ? 1 : 0; }

    // ---- layout hook
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    int GetHScrollHeight() override { return 18; }
    int GetVScrollWidth() override { return 18; }

private:
    // IPianoRollProject over the piano roll pane's document.
    std::int32_t TrackCount() override;
    std::int32_t TrackIdAt(std::int32_t position) override;
    std::int32_t PositionOf(std::int32_t id) override;
    std::int32_t DrumMapOf(std::int32_t id) override;
    std::int32_t DocumentCurrentTrack() override;

    BOOL createPane(int row, int col, PianoRollPane pane, CCreateContext* context);
    BOOL createControls();
    void placeControls();
    void repaintPanes();
    // The piano roll grid hears that the current note track changed.
    void noteTrackChanged();
    void repaintTrackList(BOOL refill);
    void postClose();
    void setFader(int kind, int z);
    CZoomFader* fader(UINT id) const;
    CChkBit* button(UINT id) const;
    void applyState(CPianoRollState& state, int mode);
    // The frame's own commands of the toolbar and menus; TRUE when the id is one of them.
    BOOL routeFrameCommand(UINT id, bool command, CCmdUI* ui);
    void restorePattern(const CPianoRollPatternBlock& block);
    void showDropDownMenu(HMENU popup, const RECT& buttonOnScreen);
    void destroyPatternMenus();
    void fillPatternFileMenu(HMENU popup, CStyle* style);
    UINT mapPatternItem(const CPattern& pattern);
    // The panes that keep words of their own in the state record, in their order.
    std::vector<IPianoRollStatePart*> stateParts() const;

    CWnd* m_host;
    CQuorvaneDoc* m_doc = nullptr;
    CPianoRollTrackSet m_tracks;
    std::unique_ptr<CFlatBar> m_toolbar;
    CFlatSplitterWnd m_outer;
    CSplitterWndEx m_inner;
    std::unique_ptr<COurToolTipCtrl> m_tooltip;
    std::array<std::unique_ptr<CChkBit>, 8> m_buttons;
    std::array<std::unique_ptr<CZoomFader>, 3> m_faders;
    HACCEL m_accel = nullptr;
    std::array<bool, 6> m_toolChecks{};
    int m_zoom[2] = {2, 12};
    int m_topRow[2] = {0, 0};
    int m_rowHeights[2] = {100, 100};
    int m_trackListWidth = 0;
    BOOL m_zoomToolOn = FALSE;
    BOOL m_eraseMode = FALSE;
    int m_savedTool = kToolSelect;
    HCURSOR m_savedCursor = nullptr;
    std::int32_t m_drawLength = 960;
    std::vector<CZoomHistoryStep> m_history;
    int m_controllerHeight = 0;
    CPattern m_pattern;
    CRecentPatternList m_recent{10};
    int m_brushValue = 103;
    BOOL m_valueSource = FALSE;
    BOOL m_secondOption = FALSE;
    BOOL m_builtInPattern = TRUE;
    // The pattern menu of the last drop-down, its recent-pattern submenu and its item map.
    HMENU m_patternMenu = nullptr;
    HMENU m_recentMenu = nullptr;
    std::map<UINT, CPattern> m_patternItems;
    UINT m_nextPatternItem = ID_PR_FIRST_PATTERN_ITEM;
    BOOL m_patternMenuOpen = FALSE;
    BOOL m_customGrid = FALSE;
    BOOL m_gridFollowsSnap = FALSE;
    std::int32_t m_gridTicks = 960;
    BOOL m_followSnapCommand = FALSE;
    int m_lineHeight = 16;
    int m_charWidth = 7;
};
