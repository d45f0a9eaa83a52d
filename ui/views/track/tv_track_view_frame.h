// CTrackViewFrame: the main window of a project. An MDI child frame that builds a fixed
// arrangement of panes: the navigator across the top (outer splitter), and below it four rows by
// two columns (inner splitter): header and time ruler, video strip and thumbnails, track strips
// and clips, bus strips and bus lanes. Zoom buttons and faders sit in the inner splitter's
// scroll-bar areas, the bus-pane toggle under the strip column. The frame keeps the five "Track
// View" settings, sizes and toggles its rows, saves and restores its window-state record, and
// closing it closes the project.
//
// Panes of higher subsystems (time ruler, clips pane, navigator, inspector, control surface) are
// made by run-time class name; an absent class leaves an empty pane (or no child) and its
// accessor answers null. CTrackViewFactory is the view type's static factory (command 33428).
// User-interface thread only.
#pragma once

#include "ui/views/track/strip_info.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/clips_pane.h"
#include "model/time/xtime.h"
#include "interfaces/time_ruler.h"
#include "ui/framework/controls/chk_bit.h"
#include "ui/framework/controls/flat_tab_ctrl.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/clips/base/tool_view_owner.h"
#include "ui/views/track/tv_frame_rows.h"
#include "ui/views/track/tv_frame_splitters.h"
#include "ui/views/track/tv_window_state.h"

class CMainsView;
class CTrackView;
class CTVStateManager;
class CUndoAutomationRecord;

// Control ids of the frame's buttons, faders and tab bar.
inline constexpr UINT ID_TV_TIME_ZOOM_IN = 32940;
inline constexpr UINT ID_TV_TIME_ZOOM_OUT = 32941;
inline constexpr UINT ID_TV_TRACKS_TALLER = 32942;
inline constexpr UINT ID_TV_TRACKS_SHORTER = 32943;
inline constexpr UINT ID_TV_ALT_TOOL = 33119;
inline constexpr UINT ID_TV_BUSES_TALLER = 33550;
inline constexpr UINT ID_TV_BUSES_SHORTER = 33551;
inline constexpr UINT ID_TV_BUS_PANE = 33486;
inline constexpr UINT ID_TV_TRACK_FADER = 33124;
inline constexpr UINT ID_TV_BUS_FADER = 33553;
inline constexpr UINT ID_TV_TIME_FADER = 33125;
inline constexpr UINT ID_TV_TABS = 33049;
inline constexpr UINT ID_TV_SNAP = 32937;
inline constexpr UINT ID_TV_RULER_SNAP = 32816;
inline constexpr UINT ID_TV_SNAP_DIALOG = 32956;
inline constexpr UINT ID_TV_FILE_CLOSE = 57602;
inline constexpr UINT kTrackViewAccelerators = 196;
inline constexpr UINT kTrackViewTitleString = 16698;
// The strip tabs' texts: four strings from this one.
inline constexpr UINT kFirstTabString = 17089;

class CTrackViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kTrackViewTypeGuid; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kMdiMainHostGuid; }
    UINT GetAcceleratorId() override { return kTrackViewAccelerators; }
    // Its own GUID and the four it was stored under before.
    BOOL IsViewType(const GUID* guid) override;
    BOOL CanRestore(int) override { return TRUE; }
};
CTrackViewFactory* GetTrackViewFactory();
// Registers the factory under command 33428 and makes sure the frame class is known by name.
BOOL RegisterTrackViewType();

class CTrackViewFrame : public CChildFrame,
                        public CAppView,
                        public IToolViewFrame,
                        public CSplitterWndEx::IRecalcLayoutHook,
                        public CSplitterWndEx::IDblClkHook {
public:
    // The strip column's width after a double click on its bar.
    static constexpr int kWideStripColumn = 500;
    static constexpr int kTabCount = 4;

    CTrackViewFrame();
    ~CTrackViewFrame() override;

    // ---- the five settings ("Track View" under the application key)
    BOOL GetSetNowOnLeftClick() const { return m_setNowOnLeft; }
    BOOL GetSetNowOnRightClick() const { return m_setNowOnRight; }
    BOOL GetVerticalRules() const { return m_verticalRules; }
    BOOL GetTrackSeparators() const { return m_trackSeparators; }
    BOOL GetInspectorSetting() const { return m_inspectorSetting; }
    void SetNowOnLeftClick(BOOL on);
    void SetNowOnRightClick(BOOL on);
    void SetVerticalRules(BOOL on);
    void SetTrackSeparators(BOOL on);
    void SetInspectorSetting(BOOL on);

    // ---- panes (null when absent or of another class)
    CWnd* GetInnerPane(int row, int col) const;
    CView* GetTrackPropsHeaderView() const;
    ITimeRuler* GetTimeRuler() const;
    CTrackView* GetTrackView() const;
    IClipsPane* GetClipsView() const;
    CMainsView* GetMainsView() const;
    // The navigator while its row is shown.
    CWnd* GetMiniClipsView() const;
    CTVStateManager* GetStateManager() const { return m_manager.get(); }
    CTrackFrameSplitterWnd& GetInnerSplitter() { return m_inner; }
    CTrackFrameOuterSplitter& GetOuterSplitter() { return m_outer; }
    CWnd* GetControl(UINT id) const;

    // The undo step of the open automation recording pass, which the shell hands in when the
    // pass opens and takes back (null) before the step is kept or dropped.
    void SetRecordingState(CUndoAutomationRecord* record) { m_recordingState = record; }
    CUndoAutomationRecord* GetRecordingState() const { return m_recordingState; }

    // ---- rows and panes
    int RowFromY(int y) { return TVRowFromY(m_manager.get(), y); }
    double GetRowScale(int row) { return TVGetRowScale(m_manager.get(), row); }
    void SetRowScale(int row, double scale);
    void ScaleRow(int row, double factor);
    void ScaleAllRows(double factor);
    void FitRows(BOOL tracks, BOOL buses);
    void FitRowRange(int first, int last);
    void GetStripRowHeights(TVPaneRowHeights* ideal, TVPaneRowHeights* minimum) const;
    void SetStripRowHeights(const TVPaneRowHeights& ideal, const TVPaneRowHeights& minimum);
    void ToggleBusPane();
    BOOL IsBusPaneShown() const;
    void ShowVideoRow(BOOL show, BOOL noLayout);
    void SetVideoRowHeight(int height);
    BOOL IsVideoRowShown() const { return m_videoShown; }
    int GetRememberedVideoHeight() const { return m_videoHeight; }
    void ShowNavigator(BOOL show);
    BOOL IsNavigatorShown() const;
    void SetNavigatorHeight(int height);
    void ShowInspector(BOOL show);
    // The embedded console inspector frame, null when that library is absent.
    CWnd* GetInspectorFrame() const { return m_inspector; }
    void HideUnselectedTracks();
    // Makes the strips of row 2 (tracks), 3 (buses, showing a hidden bus pane first) or 1 (video)
    // the active pane, which takes the focus whenever the frame gets it.
    void ActivateStripPane(int row);
    int GetActivePaneRow() const { return m_activeRow; }
    // Whether the bus strips are the active pane (the user works with buses).
    BOOL IsBusPaneActive() const { return m_activeRow == 3 ? TRUE : FALSE; }
    void SelectTab(int index);
    int GetSelectedTab() const { return m_tab; }
    int GetTrackRowZoom() const { return m_trackRowZoom; }
    int GetRememberedStripWidth() const { return m_stripWidth; }
    int GetRememberedBusHeight() const { return m_busHeight; }
    BOOL IsClosing() const { return m_closing; }

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetTrackViewFactory(); }
    BOOL IsClosable() override { return FALSE; }
    int GetViewCommandId() override { return 0; }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return this; }
    CView* GetMainView() override;
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    std::int32_t QuerySecond(std::int32_t value) override { return value == 2 ? 1 : 0; }
    // The selected tracks in the project's order (the first only unless all), else the current
    // track; FALSE when there is neither.
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL all) override;
    // The document sent its project-loaded notice: the view data unless a state was loaded, and
    // a current track. A state loaded here leaves the track pane's layout to the pane, which
    // lays itself out once when this returns and then calls AfterTrackPaneLaidOut.
    virtual void OnProjectLoaded();
    // The track pane's one layout after the project-loaded notice is done: when a state loaded
    // by OnProjectLoaded waited for it, the header's buttons show the switches the state gave
    // the panes and a project without a valid current track gets its first.
    void AfterTrackPaneLaidOut();

    // ---- splitter hooks
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    int GetHScrollHeight() override;
    int GetVScrollWidth() override;
    void OnSplitterDblClk(int hitTest) override;

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The track view's own keys (table 196), before the project's.
    HACCEL GetOwnAccelerators() const override { return m_ownKeys; }
    // The tab bar's selection change, then the base's.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    CCJFlatTabCtrl* GetTabBar() const { return m_tabs.get(); }
    COurToolTipCtrl* GetToolTips() const { return m_tooltip.get(); }

    // ---- the frame's commands (tv_frame_commands.cpp)
    // Rows of a kind (0 tracks, 1 buses) taller or shorter by the held keys, as one size step.
    void ZoomRows(int kind, BOOL taller);
    // A row fader's (33124, 33553) or the time fader's (33125) drag notice.
    void OnZoomFaderNotice(UINT id, UINT code);
    // Undoes (or redoes) the last strip size change; the ruler takes the zoom back.
    void StepSizeChange(BOOL redo);
    // Fits the bus rows when the bus strips have the focus, else the track rows.
    void FitFocusedRows();
    // Scales the horizontal zoom so the whole project fits the clips pane, then fits the rows.
    void FitProject();
    void SetDisplayFormat(int format);
    BOOL BusStripsHaveFocus() const;
    // Both strip panes re-read their rows; the clips pane, bus lanes and ruler repaint.
    void RefreshPanes();
    void ShowAllRows();
    // The strip list of the track view: the track pane's rows (tracks and folders, each track
    // with its folder) in row order, then the bus pane's rows.
    void FillStripList(CStripInfoList* list);
    // Hides and shows the rows as the list's shown flags say.
    void ApplyStripList(const CStripInfoList& list);
    // Runs the registered show-tracks dialog over the strip list; on OK applies it and tells
    // the views (hint 39).
    void ShowTracksDialog();
    BOOL HasHiddenRows();
    // Hides the unselected tracks and fits the rest; with the range, the ruler shows the
    // selection's time range too.
    void ShowOnlySelectedTracks(BOOL showRange);
    // Creates the volume (or pan) envelopes of the current and the selected tracks as one undo
    // step; stops at a track whose envelope already holds events.
    void CreateLevelEnvelopes(BOOL pan);
    // The status bar's pane 1 shows the time under the pointer (48.16 ticks; below 0 shows 0), or
    // with a second time the span between them, in the ruler's display format, right-aligned.
    void ShowCursorTimeTip(std::int64_t time, BOOL hasSecond, const CXTime& second);
    // The tools' and panes' time read-out: one time.
    void ShowCursorTimeTip(std::int64_t time) override { ShowCursorTimeTip(time, FALSE, CXTime()); }
    // Files dropped at a point of the clips pane (client coordinates); shift inverts the
    // time-stamp choice. Audio files are imported at the track and time under the point as one
    // undo step; one project, MIDI or pattern file is pasted there. Anything else, or a mix,
    // is refused with a message and changes nothing.
    void DropFiles(const std::vector<std::u16string>& paths, POINT at, BOOL shift);
    // Runs a nudge of the selection (33903, 33904, 34092 to 34095) as one undo step when done.
    void RunNudge(UINT id);
    // Moves the selected material to the previous (-1) or next (+1) track that can receive it.
    void MoveSelectionToTrack(int direction);

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL createPane(int row, int col, const char* className, SIZE size, CCreateContext* context);
    BOOL createControls();
    void placeControls();
    void loadSettings();
    void writeSetting(const char16_t* name, BOOL value);
    CBaseDocument* baseDocument() const;
    void initFrameCommands();
    BOOL beginSizeChange();
    void endSizeChange();
    void notifyViews(LPARAM hint);

    // A row fader's drag: which fader, the rows' smallest and largest heights when known, and
    // the last positions seen without and with Ctrl.
    struct RowFaderDrag {
        UINT fader = 0;
        BOOL heightsKnown = FALSE;
        int smallest = 0, largest = 0;
        int last = 0, lastCtrl = 0;
    };
    RowFaderDrag m_rowDrag;

    CTrackFrameOuterSplitter m_outer;
    CTrackFrameSplitterWnd m_inner;
    std::unique_ptr<CTVStateManager> m_manager;
    CWnd* m_inspector = nullptr;
    std::array<std::unique_ptr<CChkBit>, 8> m_buttons;
    std::array<std::unique_ptr<CZoomFader>, 3> m_faders;
    std::unique_ptr<CCJFlatTabCtrl> m_tabs;
    std::unique_ptr<COurToolTipCtrl> m_tooltip;
    std::unique_ptr<class CTrackViewDropTarget> m_dropTarget;
    HACCEL m_ownKeys = nullptr;
    BOOL m_setNowOnLeft = TRUE;
    BOOL m_setNowOnRight = TRUE;
    BOOL m_verticalRules = FALSE;
    BOOL m_trackSeparators = TRUE;
    BOOL m_inspectorSetting = TRUE;
    int m_tab = 0;
    int m_activeRow = 2, m_activeCol = 0;
    int m_trackRowZoom = 17;
    int m_stripWidth = 0;
    int m_busHeight = 0;
    int m_videoHeight = 50;
    BOOL m_videoShown = FALSE;
    CUndoAutomationRecord* m_recordingState = nullptr;
    BOOL m_closing = FALSE;
    BOOL m_stateLoaded = FALSE;
    // While OnProjectLoaded loads the view data: the track pane lays itself out afterwards,
    // once, instead of inside LoadState and again after it.
    BOOL m_trackPaneLaysOutAfter = FALSE;
    BOOL m_trackPaneLayoutPending = FALSE;
    void EnsureCurrentTrack();
    int m_lineHeight = 16;
    int m_charWidth = 7;
};
