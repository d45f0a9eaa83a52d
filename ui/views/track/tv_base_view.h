// CTVBaseView: the base of every view that shows a vertical stack of strips (the track pane and
// the bus pane of the track view, the video view). It holds the strip windows, one per row of
// its row kind in the strip state manager's order (hidden rows included), lets the user resize
// strips by dragging their borders (Shift: all strips), scrolls by whole rows, moves the
// keyboard focus from strip to strip, passes document hints to the strips and drives their
// meters from the program's timer thread. Building the strips, the scroll bar, reordering and
// the saved layout are the subclasses' work, through the pure operations below.
//
// Threads: the user-interface thread owns the view. The timer thread calls OnTimer, which only
// tries the strip-list lock and skips the tick while the user-interface thread holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/schedule_thread.h"
#include "platform/com/guid.h"
#include "platform/ui/doc_view.h"
#include "ui/views/clips/base/tool_view_owner.h"

class CFile;
class CQuorvaneDoc;
class CSeq;
class CTVStateManager;
struct CStripSizeInfo;
class CTVStripBase;
class CNWControl;

// What the clips pane does while a strip border is dragged: it holds its repaints until the
// drag ends (the track view's frame connects it).
class IStripResizeListener {
public:
    virtual void SuspendRedraw(BOOL suspend) = 0;

protected:
    ~IStripResizeListener() = default;
};

class CTVBaseView : public CView, public IScheduleClient, public IToolOwnerView {
public:
    // The colour the view's background is painted in, and the resize cursor.
    static constexpr int kBackgroundColor = 96;
    static constexpr UINT kResizeCursor = 30981;
    // Drag modes.
    static constexpr int kDragNone = 0;
    static constexpr int kDragStrip = 1;
    static constexpr int kDragResize = 2;

    CTVBaseView();
    ~CTVBaseView() override;

    // ---- the view's own operations, in their order
    virtual void LayoutStrips(BOOL redraw, int top, BOOL keep, BOOL scroll) = 0;
    virtual void ApplyHeightToAllStrips(int width, int height, CTVStripBase* strip) = 0;
    virtual void ApplyStripVisibility(const std::vector<std::int32_t>& ids) = 0;
    virtual void ScrollByRows(int rows) = 0;
    virtual void SetTopRow(int row) = 0;
    virtual void UpdateScrollRange() {}
    virtual void BeginStripResize(CTVStripBase* strip, POINT screen, BOOL fromTop);
    virtual void ToggleStripSize(CTVStripBase* strip, BOOL fromTop);
    virtual BOOL ShowResizeCursor(CTVStripBase* strip, int x, int y, BOOL atTop);
    virtual void OnStripNotify(CTVStripBase*) {}
    virtual void SetFolderState(std::int32_t, BOOL) {}
    virtual int GetStripKind() = 0;
    virtual void BeginStripDrag(CTVStripBase*, int, int) {}
    virtual void ShowDragCursor() {}
    virtual void OnStripBottomClick(CTVStripBase*, UINT, int, int) {}
    // A double click in a strip's name area below its header; panes without a selection
    // gesture there leave it alone.
    virtual void OnStripBottomDblClk(CTVStripBase*) {}
    virtual void ShowStripBottomCursor() {}
    virtual void SetNameWidthUndoable(std::int32_t width);
    virtual void ApplyNameWidth();
    virtual BOOL ArePlaybackMetersOn() { return m_playbackMeters; }
    virtual void TogglePlaybackMeters() {}
    virtual BOOL AreRecordMetersOn() { return m_recordMeters; }
    virtual void OnStripsCreated() {}
    virtual void SetCurrentStrip(CTVStripBase* strip, BOOL notify);
    virtual void FocusNextStrip(CTVStripBase* strip);
    virtual void FocusPrevStrip(CTVStripBase* strip);
    virtual void FocusNextMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index);
    virtual void FocusPrevMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index);
    virtual BOOL IsCurrentStrip(CTVStripBase* strip) { return strip && strip == m_current; }
    virtual void ResetAllMeters();
    virtual void UpdateAllMeters();
    virtual void OnFolderChanged() {}
    virtual void NotifyStrips(int hint, std::int32_t id);
    // Makes the strips again and applies the strip settings of a file holding the view's kept
    // view-state block (as the view keeps it), read from where the file stands.
    virtual void LoadStripSettings(CFile* file) = 0;

    // ---- CView and the timer
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* data) override;
    void OnDraw(CDC* dc) override;
    BOOL OnScrollBy(SIZE scroll);
    void OnTimer(std::uint32_t) override {}

    // ---- rows and strips
    void SetStateManager(CTVStateManager* manager) { m_manager = manager; }
    CTVStateManager* GetStateManager() const { return m_manager; }
    void SetResizeListener(IStripResizeListener* listener) { m_resizeListener = listener; }
    CQuorvaneDoc* GetProjectDocument() const;
    // All rows of the view's kind, or the visible ones; 0 without a state manager. The tool
    // views beside the pane read their row counts here.
    int GetRowCount(BOOL all) override;
    CTVStripBase* GetStrip(int row, BOOL byIndex);
    int GetStripRow(CTVStripBase* strip, BOOL visibleOnly);
    int GetRowHeight(int visibleRow);
    BOOL IsStripFullyVisible(CTVStripBase* strip);
    BOOL IsStripOnScreen(CTVStripBase* strip);
    int GetLastVisibleRow(int fromRow);
    int GetTopRowForBottom(int row);
    int GetCenteringTopRow(int row);
    void ScrollStripToTop(CTVStripBase* strip, BOOL remember);
    void FocusStripControl(CTVStripBase* strip, CNWControl* control);
    void DestroyAllStrips();
    void RelayoutAllStrips();
    CTVStripBase* GetCurrentStrip() const { return m_current; }
    int GetTopRow() const { return m_topRow; }
    const std::vector<CTVStripBase*>& GetStrips() const { return m_strips; }
    CRecursiveLock& GetStripListLock() { return m_stripLock; }

    // ---- sizes (each change goes to the state manager, then LayoutStrips)
    void ApplyStripSizeState(CTVStripBase* strip);
    BOOL BeginSizeChange();
    void CommitSizeChange();
    void MinimizeAllStrips();
    void MaximizeAllStrips();
    // Every row (only the shown ones with `shownOnly`) taller or shorter by the factor.
    void GrowAllStrips(double factor, BOOL shownOnly = FALSE);
    void ShrinkAllStrips(double factor, BOOL shownOnly = FALSE);
    void ScaleStripHeight(int row, double factor);
    // Runs the work as one step of the state manager's size history; nothing without a state
    // manager or while another change is under way.
    template <class Work>
    void InSizeChange(Work work) {
        if (!BeginSizeChange())
            return;
        work();
        CommitSizeChange();
    }
    BOOL CanMaximizeAll();
    BOOL CanMinimizeAll();
    // The mouse-move and button-up parts of a border resize.
    void ContinueStripResize(POINT client);
    void EndStripResize(UINT keyFlags);
    int GetDragMode() const { return m_dragMode; }

    // ---- view-wide strip settings
    void SetPlaybackMeters(BOOL on);
    void SetRecordMeters(BOOL on);
    // The meter options (option bits, strip setting C, range index, size mode) store the value
    // and give it to the metered strips; a pane that keeps its own copies extends them.
    virtual void SetMeterDisplayFlags(int flags);
    virtual void SetMeterMode(int mode);
    virtual void SetMeterRange(int index);
    void SetMeterTap(int tap);
    // The size mode: the point of the signal path the strips' meters read, given to them as
    // their meter tap.
    virtual void SetSizeMode(int mode);
    virtual int GetSizeMode() { return m_sizeMode; }
    int GetMeterDisplayFlags() const { return m_meterDisplayFlags; }
    int GetMeterMode() const { return m_meterMode; }
    int GetMeterRange() const { return m_meterRange; }
    BOOL GetAltNameLayout() const { return m_altNameLayout; }
    // Strip setting B: the strips' other name-and-meter layout.
    virtual void SetStripSettingB(int value) { SetAltNameLayout(value ? TRUE : FALSE); }
    // The two meter switches flipped, the periodic meter refresh restarted while any meter
    // switch of the pane is on.
    void ToggleMeterSwitch1();
    void ToggleMeterSwitch2();
    virtual BOOL AnyMeterSwitchOn() { return m_playbackMeters || m_recordMeters; }
    void UpdatePlaybackMeterFlag();
    void SetInputControlsShown(BOOL on);
    void SetAltNameLayout(BOOL on);

    // ---- strip animation and meters
    void AnimateStrips(std::int64_t value, BOOL onScreenOnly);
    // The meter timer on the program's timer thread: E_UNEXPECTED when the thread does not run,
    // E_FAIL when it refuses the timer.
    HRESULT StartMeterTimer();
    void StopMeterTimer();
    std::uint32_t GetMeterTimerId() const { return m_timerId; }
    // Notes on every strip whether it is on screen, for the meter tick (subclasses call it
    // after they laid the strips out).
    void UpdateOnScreenFlags();
    // One meter pass over the strips on screen, under the strip-list lock.
    void MeterTick();
    // What a subclass's timer callback does: a tick unless the strip list is held elsewhere.
    // TRUE when the tick ran.
    BOOL TryMeterTick();

    // ---- program-wide
    static void RefreshAllTrackViews(CSeq* seq);
    static void RefreshAllTrackViewsOf(CSeq* seq);
    static const std::set<CTVBaseView*>& LiveViews();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Appends a strip made by a subclass (the view owns it), under the strip-list lock.
    void AddStrip(CTVStripBase* strip);
    void OnSizeView(int cx, int cy);
    int ClientHeight();
    int RowOfStrip(CTVStripBase* strip);
    // Walking up from the row before `row`, the highest visible row whose height still fits
    // into `space` pixels above it.
    int HighestRowFitting(int row, int space);
    // The strip window's rectangle in the view's client coordinates (empty without windows).
    RECT StripRectInView(CTVStripBase* strip);
    void FocusStrip(CTVStripBase* target, BOOL first);
    // The first visible strip after (direction 1) or before (-1) the strip, wrapping, that has a
    // control of the kind: it gets the focus on that control.
    void FocusMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index, int direction);
    // Every strip that shows meters (all but MIDI track strips).
    void ForEachMeteredStrip(const std::function<void(CTVStripBase*)>& apply);
    // Visits the record of every row of the view's kind until the visitor answers false or a
    // record cannot be read.
    void ForEachRowRecord(const std::function<bool(int, const CStripSizeInfo&)>& visit);
    // Stores a view-wide layout switch, hands it to every strip and lays each out again.
    void ApplyLayoutSetting(BOOL* field, BOOL on, void (CTVStripBase::*set)(BOOL));
    // Stores a view-wide meter setting and hands it to every metered strip.
    void ApplyMeterSetting(int* field, int value, void (CTVStripBase::*set)(int));

    std::vector<CTVStripBase*> m_strips;
    CRecursiveLock m_stripLock;
    CTVStateManager* m_manager = nullptr;
    IStripResizeListener* m_resizeListener = nullptr;
    CTVStripBase* m_current = nullptr;
    int m_topRow = 0;
    BOOL m_stripsReady = FALSE;
    std::uint32_t m_timerId = 0;
    CScheduleThread* m_timerThread = nullptr;
    BOOL m_playbackMeters = TRUE;
    BOOL m_recordMeters = TRUE;
    int m_meterDisplayFlags = 2;
    int m_meterMode = 1;
    int m_meterRange = 2;
    int m_meterTap = 0;
    int m_sizeMode = 2;
    BOOL m_inputControlsShown = TRUE;
    BOOL m_altNameLayout = FALSE;
    int m_dragMode = kDragNone;
    POINT m_dragStart{0, 0};
    CTVStripBase* m_resizing = nullptr;
    int m_resizeRow = -1;
    int m_lastDragY = 0;
    CTVStripBase* m_notedTop = nullptr;
};
