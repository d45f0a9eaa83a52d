// CMainsView: the strip side of the track view's bus pane. It stacks one strip per bus of the
// project's first bus list, in bus order, top to bottom: the surround bus strip for a surround
// bus, the stereo bus strip for any other. Rows take their heights from the strip state
// manager's bus rows; hidden rows show no strip. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "ui/views/track/tv_base_view.h"

class CFile;

class CMainsView : public CTVBaseView {
public:
    // The strip state manager's row kind of the bus pane.
    static constexpr int kBusRows = 1;
    static constexpr int kDefaultBusStripHeight = 60;

    int GetStripKind() override { return kBusRows; }
    // Brings the strips in line with the buses the project has now, in bus order: the strip of
    // a bus that is still there (of the same kind) is kept with all it holds, a new bus gets a
    // new strip, the strip of a bus that went is destroyed. The active strip is then the first
    // new strip, else the one that was active, else the first. A bus that cannot be read ends
    // the walk with its status: the strips placed until then stay, the others are destroyed.
    HRESULT SyncStripsWithBuses();
    // A strip of the bus's kind (surround or stereo) with its window, holding the pane's
    // settings and name width; null without a state manager or for a bus the project has not.
    CTVStripBase* CreateBusStrip(std::int32_t busId);
    // The rebuild (document hint 35 and the first update): the strips follow the buses and
    // restore the kept view state, the rows take the strips' heights and size states, the strips
    // are laid out and the first becomes active; while the transport runs, timer 4 starts.
    // Nothing while the document has no project.
    void RecalcLayout();
    // Places the shown strips from the top row down. With `keep`, a strip remembered when
    // another was made as tall as the pane becomes the top row again (the user's scrolling
    // forgets it).
    void LayoutStrips(BOOL redraw, int top, BOOL keep, BOOL scroll) override;
    void ApplyHeightToAllStrips(int width, int height, CTVStripBase* strip) override;
    void ApplyStripVisibility(const std::vector<std::int32_t>& ids) override;
    void ScrollByRows(int rows) override;
    // Records the row as the pane's top row (in the state manager too), clamped to the shown
    // rows, and lays the strips out from it.
    void SetTopRow(int row) override;
    // The pane's vertical scroll bar: one position per shown row (0..rows - 1, 0 without rows),
    // no page; the top row is clamped into the range and kept.
    void UpdateScrollRange() override;
    // The shared vertical scroll bar of the splitter row the pane stands in.
    static constexpr UINT kSharedScrollBar = 59923;
    struct ScrollBarState {
        int max = 0;
        int pos = 0;
    };
    const ScrollBarState& GetScrollBarState() const { return m_scrollBar; }
    // Scroll request in the high byte of the code (0 line up, 1 line down, 2 page up, 3 page
    // down, 4 and 5 thumb, 6 top, 7 bottom); TRUE when the top row could change.
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll) override;
    // Marks the strip's bus row hidden and lays the pane out again.
    void HideBusStrip(CTVStripBase* strip);

    // ---- the pane's bus commands
    // Insert a stereo or a surround bus at the end of the list, or at the active strip's row;
    // delete the active strip's bus.
    static constexpr UINT kCmdAppendBus = 33829;
    static constexpr UINT kCmdAppendSurroundBus = 33908;
    static constexpr UINT kCmdInsertBus = 33826;
    static constexpr UINT kCmdInsertSurroundBus = 33907;
    static constexpr UINT kCmdDeleteBus = 33827;
    // Every shown strip 20 % taller or shorter; the active strip 10 % taller or shorter.
    static constexpr UINT kCmdGrowStrips = 33738;
    static constexpr UINT kCmdShrinkStrips = 33739;
    static constexpr UINT kCmdActiveTaller = 33743;
    static constexpr UINT kCmdActiveShorter = 33742;
    // The hint that names the active bus to the other views.
    static constexpr int kHintActiveBus = 40;
    // TRUE when the command is one of the pane's and was carried out (or had nothing to act on).
    BOOL RunBusCommand(UINT id);
    // The menu of the pane's empty area: the insert commands (the appending ones grey while
    // recording) and the size commands; the delete command, which needs a strip, is taken out. (-1, -1) opens it at
    // the pane's top-left corner.
    static constexpr UINT kPaneMenu = 991;
    void ShowPaneMenu(POINT screen);

    // ---- reordering buses by dragging their strips
    // Drag states: a press waiting for the pointer to move, and a strip being dragged.
    static constexpr int kDragPending = 1;
    static constexpr int kDragMoving = 3;
    // The strip-drag cursor and the one-shot timer that keeps scrolling while the pointer
    // stays outside the pane.
    static constexpr UINT kDragCursor = 1341;
    static constexpr UINT kDragScrollTimer = 3;
    // The timer a rebuild starts while the transport plays or records; its ticks are taken and
    // dropped by the pane.
    static constexpr UINT kRebuildTimer = 4;
    static constexpr UINT kRebuildTimerMs = 2000;
    // A strip's press on its header: the pane takes the mouse and waits for a move.
    void BeginStripDrag(CTVStripBase* strip, int screenX, int screenY) override;
    void ShowDragCursor() override;
    int GetDragState() const { return m_dragState; }
    int GetDragSource() const { return m_dragSource; }
    // The strip index under a client y: the shown strips from the top row, then rows of the
    // minimum height below the last one (indices past the strips).
    int RowAtY(int y);

    // ---- the pane's view state, kept with the track view's window state
    static constexpr GUID kViewStateId = platform::com::guidOf("3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1");
    // The record of earlier versions of the pane: passed over when read.
    static constexpr GUID kOldViewStateId = platform::com::guidOf("4B2C547C-FF9B-4CD6-AACD-CFEA94245AE3");
    static constexpr std::uint32_t kViewStateVersion = 9;
    // The pane's display settings as the record stores them.
    struct ViewOptions {
        BOOL meterSwitch1 = TRUE;     // playback meters
        BOOL meterSwitch2 = TRUE;     // record meters
        int settingA = TRUE;          // input controls shown
        int settingB = FALSE;         // the other name layout
        int settingC = 1;             // meter mode
        int meterRange = 2;           // range index 0..5
        int meterBits = 2;            // meter display flags
        int legacySize = 3;           // the size code of old records
        int sizeMode = 2;
    };
    ViewOptions GetViewOptions() const;
    // Stores the settings and hands them to every strip.
    void SetViewOptions(const ViewOptions& options);
    // Writes the record: the settings, then (unless `noStrips`) each bus strip's own record
    // under its bus id. FALSE without a strip state manager (the record then ends after its
    // strip count) or when the file refused a write.
    BOOL SaveViewState(CFile* file, BOOL noStrips);
    // Reads a record of the pane: the current one is kept whole (identifier and length
    // included) for the rebuilds to apply, an old one is passed over. FALSE, with the file
    // where it stood, for another identifier or a record longer than the bytes left.
    BOOL LoadViewState(CFile* file, int flag);
    // Makes the strips again for the buses, then restores what a kept record holds.
    void ApplyViewState(const std::vector<std::uint8_t>& block);
    void LoadStripSettings(CFile* file) override;
    const std::vector<std::uint8_t>& GetViewStateBlock() const { return m_viewState; }
    int GetViewStateFlag() const { return m_viewStateFlag; }

protected:
    // The first strips come from the project's buses; the buses changing (hints 19, 21, 35)
    // makes them again.
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* data) override;
    // The base's painting, then a black line under the last shown strip.
    void OnDraw(CDC* dc) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr int kMinRowHeight = 18;
    void OnDragMove(POINT client);
    // Ends the drag; a drop over another bus strip moves the bus as one undo step.
    void OnDrop(POINT client);
    // Ends a pending drag or a drag without moving anything.
    void CancelDrag();
    // A new bus of the pane's list at a place (-1: the end) with creation flags (1 stereo, 3
    // surround); its strip becomes the active strip.
    void InsertBusAt(std::int32_t position, std::uint32_t flags);
    void DeleteActiveBus();
    // The size commands, each one step of the state manager's size history.
    void ResizeStrips(UINT id);
    static constexpr double kSizeStep = 0.2;
    static constexpr double kActiveTaller = 1.1;
    static constexpr double kActiveShorter = 0.9;
    // Page Up and Down, Home and End scroll the pane; after a page the strip now on top becomes
    // the active one, with the focus on the control that had it in the old top strip. FALSE for
    // other keys.
    BOOL OnPaneKey(UINT key);
    // Left and Right walk the active strip's controls and go on to the strip beside; Up and
    // Down take the same control in the strip above or below (the first control when none
    // has the focus).
    BOOL OnArrowKey(UINT key);
    // Tells every strip whether it is the drop target (-1: none).
    void MarkDropTarget(int row);

    // Destroys the strip of that bus, when the pane has one, and lays the pane out again.
    void RemoveBusStrip(std::int32_t busId);

    void ApplyViewStateFields(CFile* file);

    std::vector<std::uint8_t> m_viewState;
    int m_viewStateFlag = 1;
    int m_legacySize = 3;
    int m_dragState = 0;
    POINT m_dragOrigin{-1, -1};
    POINT m_lastDragPoint{-1, -1};
    int m_dragSource = -1;
    ScrollBarState m_scrollBar;
};

// Makes the bus pane creatable by its class name "CMainsView", so that the track view frame
// fills its bus row with it. Call once at start-up; TRUE when the class is registered.
BOOL RegisterMainsViewClass();
