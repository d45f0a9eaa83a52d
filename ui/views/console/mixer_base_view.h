// CMixerBaseView: the common base of the console panes that hold a row of strips (tracks, buses,
// mains, inspector). The pane owns its strips and does everything that does not depend on what
// they stand for: placing and hiding them from the layout manager's records, horizontal scrolling,
// passing the document's hints on, the meters (ticked from the program's timer thread) and the EQ
// plots (a window timer), the active strip and the keyboard walk between strips, dragging a strip
// to another place and the pane's saved state. Subclasses decide which strips exist
// (RebuildStrips) and how a dropped strip moves (MoveStrip).
// UI thread only, except OnTimer (the timer thread), which only tries the strip-list lock and
// posts one meter message to the pane; the on-screen strips' meters are then polled on the UI
// thread, because the meter controls are UI-thread objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/schedule_thread.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/ui/doc_view.h"
#include "ui/views/console/mixer_owner.h"

class CFile;
class CMixerBaseStrip;
class CMixerManager;
class CQuorvaneDoc;

class CMixerBaseView : public CScrollView, public IScheduleClient, public IMixerStripPane {
public:
    static constexpr int kScrollLineX = 60, kScrollPageX = 960, kScrollLineY = 20, kScrollPageY = 20;
    static constexpr int kDragThreshold = 3;
    static constexpr UINT kDragCursor = 1341;
    static constexpr UINT_PTR kStartTimer = 1, kEqTimer = 2;
    static constexpr UINT kStartDelayMs = 500;
    // Keyboard navigation: previous and next control, next and previous strip.
    static constexpr UINT kCmdPrevControl = 34012, kCmdNextControl = 34013;
    static constexpr UINT kCmdNextStrip = 34064, kCmdPrevStrip = 34065;
    // The hint the pane sends when a strip becomes active.
    static constexpr int kHintActiveStrip = 40;
    // The saved state: width state, two meter records, six spare words.
    static constexpr std::uint32_t kStateBytes = 84;

    CMixerBaseView();
    ~CMixerBaseView() override;
    CMixerBaseView(const CMixerBaseView&) = delete;
    CMixerBaseView& operator=(const CMixerBaseView&) = delete;

    // The console frame and its layout manager; the frame binds them before the initial update.
    void AttachFrame(IMixerFrameOwner* frame, CMixerManager* manager);
    IMixerFrameOwner* GetFrame() const { return m_pFrame; }
    CQuorvaneDoc* GetProjectDocument() const;

    // ---- the view framework
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;

    // ---- the pane's own operations
    virtual void BeginStripDragAt(CMixerBaseStrip* strip, POINT screen);
    virtual void SetDragCursor();
    virtual void HighlightDropTarget(int index);
    // The base moves nothing; the panes whose strips can be reordered do.
    virtual void MoveStrip(int from, int to);
    virtual void ActivateNextStrip(CMixerBaseStrip* strip);
    virtual void ActivatePrevStrip(CMixerBaseStrip* strip);
    virtual void FocusSameControlNext(CMixerBaseStrip* strip, const GUID* paramId, const GUID* controlId, int index);
    virtual void FocusSameControlPrev(CMixerBaseStrip* strip, const GUID* paramId, const GUID* controlId, int index);
    virtual HRESULT SetMeterOpts(const METEROPTS* opts);
    virtual HRESULT GetMeterOpts(METEROPTS* opts);
    virtual int SaveState(CFile* file, int flag);
    virtual int LoadState(CFile* file);
    virtual void AfterRefreshAll();
    virtual void ForwardHint(int hint, std::intptr_t key);
    // The base has no objects to show: E_ACCESSDENIED, nothing changed.
    virtual HRESULT RebuildStrips();
    virtual int StripIndexAtX(int x);

    // ---- IMixerStripPane
    void SetActiveStrip(CMixerBaseStrip* strip, BOOL notify) override;
    void BeginStripDrag(CMixerBaseStrip* strip, POINT screen) override { BeginStripDragAt(strip, screen); }
    BOOL IsActiveStrip(CMixerBaseStrip* strip) override { return strip && strip == m_pActiveStrip ? TRUE : FALSE; }
    void LayoutStrips() override { LayoutStrips(TRUE); }
    void RefreshLayout() override;
    void UpdateScrollSizes() override;
    std::int32_t GetDefaultWidthMode() override { return m_nWidthState; }
    void SetDefaultWidthMode(std::int32_t mode) override { SetWidthState(mode); }
    void GetViewState(METEROPTS* state) override { GetMeterOpts(state); }
    HRESULT SetViewState(const METEROPTS& state) override { return SetMeterOpts(&state); }
    HRESULT GetSecondViewState(METEROPTS* state) override { return GetMeterOpts2(state); }
    HRESULT SetSecondViewState(const METEROPTS& state) override { return SetMeterOpts2(&state); }
    int GetVisibleSendCount() override;
    void OnStripControlFocus(CMixerBaseStrip* strip) override;
    CMixerManager* GetMixerManager() override { return m_pManager; }

    // ---- used by the subclasses, the manager, the frame and the strips
    void DestroyAllStrips();
    void LayoutStrips(BOOL relayoutControls);
    void RecalcLayout();
    void RestartMetersAndLayout();
    void EnableStripMeters(BOOL on);
    HRESULT StartMeterTimer();
    HRESULT StopMeterTimer();
    void CountMaxSends();
    int CountShownStrips();
    int GetTotalShownWidth();
    int ShownStripAt(int n);
    int IndexOfStrip(CMixerBaseStrip* strip, BOOL shownOnly);
    BOOL IsStripOnScreen(CMixerBaseStrip* strip);
    void EnsureFocusVisible(CMixerBaseStrip* strip);
    void SetWidthState(std::int32_t state) { m_nWidthState = state; }
    HRESULT SetMeterOpts2(const METEROPTS* opts);
    HRESULT GetMeterOpts2(METEROPTS* opts);

    // The manager's answers for one strip: shown (FALSE when it has no record) and width state
    // (1 when it has none).
    BOOL IsShown(CMixerBaseStrip* strip) const;
    std::int32_t WidthStateOf(CMixerBaseStrip* strip) const;

    // ---- the horizontal and vertical scroll positions
    POINT GetScrollPosition() const { return m_ptScroll; }
    // Moves to the position (kept within the row's width) and places the strips there.
    void ScrollToPosition(POINT position);

    // ---- read by tests and the console window
    const std::vector<CMixerBaseStrip*>& GetStrips() const { return m_strips; }
    CMixerBaseStrip* GetActiveStrip() const { return m_pActiveStrip; }
    int GetMaxSends() const { return m_nMaxSends; }
    int GetDragState() const { return m_nDragState; }
    std::uint32_t GetMeterTimerId() const { return m_nMeterTimerId; }
    UINT GetEqPeriod() const { return m_nEqPeriod; }
    // The meter period and the EQ plot period from the program's settings, within their limits.
    static std::uint32_t MeterPeriodFromSetting(int value);
    static std::uint32_t EqPeriodFromSetting(int value);
    COLORREF GetBackgroundColour() const;
    // The message a meter tick posts to the pane, and whether one is on its way.
    static UINT MeterMessage();
    BOOL IsMeterTickPending() const { return m_bMeterPosted.load() ? TRUE : FALSE; }
    CRecursiveLock& GetStripListLock() { return m_lock; }

    // Every live pane of every document, in address order.
    static const std::set<CMixerBaseView*>& LivePanes();
    static void BroadcastToConsoleStrips(CQuorvaneDoc* doc);
    static void RefreshConsoleStripsOf(CQuorvaneDoc* doc);
    static void NotifyRecordingStartedOf(CQuorvaneDoc* doc);
    static void NotifyRecordingStoppedAll(CQuorvaneDoc* doc);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnScheduleTimer(std::uint32_t id);
    // IScheduleClient (the timer thread).
    void OnTimer(std::uint32_t id) override { OnScheduleTimer(id); }
    void OnMouseMoveDrag(UINT flags, POINT point);
    void OnLButtonUpDrag(UINT flags, POINT point);
    BOOL OnKeyDown(UINT key);
    BOOL OnKeyUp(UINT key);
    void OnNextControl();
    void OnPrevControl();
    void OnNextStrip();
    void OnPrevStrip();
    // Polls the on-screen strips' meters (the UI side of a meter tick).
    void PollMeters();
    void RefreshOnScreenStrips();
    void ForwardRefreshStamp(std::int32_t stamp);
    void DestroyStripWithId(std::int32_t id);
    void ScrollByX(int dx);
    int ClientWidth() const;

    BOOL m_bInitialized = FALSE;
    int m_nDragState = 0;
    POINT m_ptPress{-1, -1};
    int m_nDragFrom = -1;
    int m_nDragTo = -1;
    CRecursiveLock m_lock;
    std::vector<CMixerBaseStrip*> m_strips;
    CMixerBaseStrip* m_pActiveStrip = nullptr;
    CScheduleThread* m_pScheduleThread = nullptr;
    std::uint32_t m_nMeterTimerId = 0;
    int m_nMaxSends = 0;
    std::int32_t m_nWidthState = 0;
    IMixerFrameOwner* m_pFrame = nullptr;
    CMixerManager* m_pManager = nullptr;
    METEROPTS m_meterOpts2;
    METEROPTS m_meterOpts;
    POINT m_ptScroll{0, 0};
    UINT m_nEqPeriod = 0;
    std::atomic<HWND> m_hWndForTimer{nullptr};
    std::atomic<bool> m_bMeterPosted{false};
    std::atomic<std::uint32_t> m_nTimerIdSeen{0};
};
