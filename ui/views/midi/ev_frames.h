// The event list's view type: CEventViewFactory (command 32801, several lists a project), the
// frame part both hosts share (CEventViewFrame: toolbar, column header, keys, title, tracks and
// view state) and the two hosts, an MDI child (CEventViewMDIFrame) and a floating frame
// (CEventViewFloatingFrame). Moving a list between the two carries its view state (placement and
// tracks) and makes the next list open in the same kind of frame. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/midi/ev_tables.h"
#include "ui/views/midi/ev_view.h"

inline constexpr GUID kEventViewSecondGuid = platform::com::guidOf("{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}");
inline constexpr UINT kEventViewMenu = 410;
inline constexpr UINT kEventViewAccelerators = 509;
inline constexpr UINT kEventViewToolbar = 563;
inline constexpr UINT kEventViewLockMenu = 158;
inline constexpr UINT kEventViewHeaderId = 59649;
// The toolbar's faces: normal, disabled, hot, checked and pressed.
inline constexpr UINT kEventViewFaces[5] = {1275, 1277, 1278, 1274, 1276};
// The toolbar's tracks button and the menu its arrow opens (pick, previous and next tracks).
inline constexpr UINT ID_EVENT_LIST_TRACKS = 33217;
inline constexpr UINT kEventViewTracksMenu = 615;
// Commands of the frames.
inline constexpr UINT ID_EVENT_LIST_PREV_TRACKS = 33314;
inline constexpr UINT ID_EVENT_LIST_NEXT_TRACKS = 33315;
inline constexpr UINT ID_EVENT_LIST_PRINT_FONT = 33117;
inline constexpr UINT ID_EVENT_LIST_FILE_PRINT = 57607;
inline constexpr UINT ID_EVENT_LIST_PRINT_PREVIEW = 57609;

class CEventViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kEventViewTypeGuid; }
    // The floating frame for the floating host (given, or else the factory's current host), the
    // MDI frame for any other.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override { return CEventView::Class(); }
    void GetSecondGuid(GUID* out) override { *out = kEventViewSecondGuid; }
    UINT GetMenuId() override { return kEventViewMenu; }
    UINT GetTitleStringId() override { return kIdsEventListTypeTitle; }
    UINT GetAcceleratorId() override { return kEventViewAccelerators; }
    BOOL IsOneViewPerDocument() override { return FALSE; }
};
CEventViewFactory* GetEventViewFactory();
// Registers the factory under command 32801.
BOOL RegisterEventViewType();

// The column titles over the list, under the toolbar; they follow the list's first column.
class CEventViewHeader : public CWnd {
public:
    explicit CEventViewHeader(CEventView* view) : m_view(view) {}
    BOOL Create(CWnd* parent, UINT id, DWORD style);
    // The height the header takes: a line and two pixels.
    static int Height();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void onPaint();
    CEventView* m_view;
};

class CEventViewFrame : public CAppView {
public:
    explicit CEventViewFrame(CFrameWnd* host);
    ~CEventViewFrame() override;

    CEventView* GetView() const { return m_view; }
    CEventViewHeader* GetHeader() const { return m_header.get(); }
    CFlatBar* GetToolBar() const { return m_toolbar.get(); }
    COurToolTipCtrl* GetToolTips() const { return m_tooltips.get(); }

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetEventViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_EVENT_LIST); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_host; }
    CView* GetMainView() override { return m_view; }
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL all) override;
    // "View Data" (context kStateViewData) brings the placement only; a move between frames
    // brings the tracks too.
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void ShowCurrentContent() override;
    // The view-kind query that follows a reset: an event list answers kind 0 only (the piano
    // roll answers 1, the track view 2).
    std::int32_t QuerySecond(std::int32_t value) override { return value == 0 ? 1 : 0; }

protected:
    // After the host made the view: the column widths of the language, the toolbar, the keys
    // and the header; FALSE when a part cannot be made.
    BOOL CreateBars();
    // The toolbar at the top, the header under it, the list below.
    void LayoutHeader();
    BOOL TranslateFrameKeys(MSG* msg);
    // The tracks button's arrow opens the tracks menu under the button, its commands going to
    // this frame; TRUE when the notification was that one.
    BOOL OnToolbarDropDown(LPARAM lParam, LRESULT* result);
    // The tracks menu under a button rectangle in screen coordinates.
    void ShowTracksMenu(const RECT& button);
    using CommandAdder = std::function<void(UINT, std::function<void()>)>;
    using UpdateAdder = std::function<void(UINT, std::function<void(CCmdUI*)>)>;
    using MessageAdder = std::function<void(UINT, std::function<LRESULT(WPARAM, LPARAM)>)>;
    // The frames' commands and messages through the host's tables; `base` runs the host's
    // default handling of the message being handled.
    void InstallHandlers(const CommandAdder& command, const UpdateAdder& update, const MessageAdder& message,
                         std::function<LRESULT()> base);
    std::vector<std::uint8_t> SavedState();
    static void LoadStateInto(CEventView* view, const std::vector<std::uint8_t>& bytes, const RECT* rect);

    CFrameWnd* m_host;

private:
    CEventView* m_view = nullptr;
    std::unique_ptr<CEventViewHeader> m_header;
    std::unique_ptr<CFlatBar> m_toolbar;
    std::unique_ptr<COurToolTipCtrl> m_tooltips;
    HACCEL m_accelerators = nullptr;
};

class CEventViewMDIFrame : public CLockingChildFrame, public CEventViewFrame {
public:
    CEventViewMDIFrame();
    ~CEventViewMDIFrame() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    // Floats the list with its state; later lists open floating.
    void FloatAt(const RECT* rect) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEventViewFloatingFrame : public CFloatingFrame, public CEventViewFrame {
public:
    CEventViewFloatingFrame();
    ~CEventViewFloatingFrame() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    // Docking into the main window's MDI area re-opens the list in an MDI frame with its state;
    // later lists open in MDI frames.
    void AttachToHost(const GUID* host) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
