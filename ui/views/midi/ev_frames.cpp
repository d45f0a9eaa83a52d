/*
 * Puts an event list into either an MDI child frame or a floating frame, with a toolbar, a column
 * header and a tracks menu around it. The work common to both lives in CEventViewFrame: the frame
 * constructors install its handlers, OnCreateClient then calls CreateBars, and every RecalcLayout
 * ends in LayoutHeader. The bars depend on the list window, so the base class has to create the
 * client first. A move between frame kinds saves the list's state to bytes, opens a new frame
 * through the factory and loads the bytes into the new list.
 */
#include "ui/views/midi/ev_frames.h"

#include <algorithm>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/ev_tables.h"

namespace {

// GetFrameClass hands out the addresses of these two objects, so they need static lifetime.
const CRuntimeClass kEventMDIFrameClass("CEventViewMDIFrame", []() -> CWnd* { return new CEventViewMDIFrame; });
const CRuntimeClass kEventFloatingFrameClass("CEventViewFloatingFrame",
                                             []() -> CWnd* { return new CEventViewFloatingFrame; });

// The event list of the frame just made for the document by a move between frame kinds.
CEventView* evfNewestViewOf(CDocument* doc, CEventView* old) {
    // The last match wins, which relies on the document adding new views at the end of its list;
    // other event lists of the same document may stand before it. The old pointer is only
    // compared, not followed. The result is null when there is no other list, which LoadStateInto
    // accepts.
    CEventView* found = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* list = dynamic_cast<CEventView*>(v); list && list != old)
            found = list;
    return found;
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CEventViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the default one. Any GUID other than the floating host's gets the MDI
    // frame.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kEventFloatingFrameClass : &kEventMDIFrameClass;
}

CEventViewFactory* GetEventViewFactory() {
    // Made at the first call and shared from then on, so registration and the moves between frames
    // use the same factory object.
    static CEventViewFactory factory;
    return &factory;
}

BOOL RegisterEventViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_EVENT_LIST), GetEventViewFactory());
}

// ---------------------------------------------------------------- header

int CEventViewHeader::Height() {
    // One line of list text plus two pixels, which leaves room for the one-pixel edges drawn at
    // the top and bottom of the cells.
    return CEventView::LineHeight() + 2;
}

BOOL CEventViewHeader::Create(CWnd* parent, UINT id, DWORD style) {
    if (!parent || !parent->GetSafeHwnd())
        return FALSE;
    // The header's own window class, with the arrow cursor, registered once.
    CBaseApp* app = GetBaseApp();
    LPCWSTR cls = app ? app->RegisterWndClass(u"CEventViewHeader", 0, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)),
                                              nullptr, nullptr)
                      : nullptr;
    // The window starts with an empty rectangle; LayoutHeader gives it its place and size.
    return CreateEx(0, cls, u"", style | WS_CHILD, RECT{0, 0, 0, 0}, parent, id);
}

void CEventViewHeader::onPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client{};
    GetClientRect(&client);
    ::FillRect(dc, &client, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1)));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
    const EventListColumn* cols = GetEventListColumns();
    const int cw = CEventView::CharWidth();
    // Columns scrolled off to the left are skipped, and the positions below are measured from the
    // first visible one, so the titles follow the list's horizontal scrolling.
    const int first = m_view ? m_view->GetFirstColumn() : 0;
    for (int c = first; c < kEventListColumns; ++c) {
        // Starts and widths are in characters. With cw 8, a column starting 10 characters after
        // the first visible one and 9 wide has x = 10 * 8 + 2 = 82 and right = 82 + 10 * 8 = 162.
        // Column 0 begins one pixel further left.
        const int x = (cols[c].start - cols[first].start) * cw + 2 - (c == 0 ? 1 : 0);
        // The last column takes all the remaining width. The extra pixel pushes its right edge
        // just outside the client area, so no line is drawn there.
        const int right = c == kEventListColumns - 1 ? client.right + 1 : x + (cols[c].width + 1) * cw;
        RECT cell{x, 0, right, client.bottom};
        CDC* cdc = CDC::FromHandle(dc);
        cdc->Draw3dRect(&cell, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
        LPCWSTR title = LoadResString(cols[c].title);
        if (title) {
            RECT inner{cell.left + 1, cell.top, cell.right - 1, cell.bottom};
            ::DrawTextW(dc, title, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // The device context must have its own font back before EndPaint. Nothing is restored if no
    // display font was selected.
    if (oldFont)
        ::SelectObject(dc, oldFont);
    ::EndPaint(m_hWnd, &ps);
}

LRESULT CEventViewHeader::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        onPaint();
        return 0;
    }
    // Reports the background as erased without drawing, because onPaint fills the whole client
    // area itself; erasing first would only add flicker.
    if (message == WM_ERASEBKGND)
        return TRUE;
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- shared part

CEventViewFrame::CEventViewFrame(CFrameWnd* host) : CAppView(host), m_host(host) {}

CEventViewFrame::~CEventViewFrame() {
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
}

void CEventViewFrame::FormatTitle(CString& title) {
    if (m_view)
        m_view->GetTitle(title);
}

BOOL CEventViewFrame::CollectTracks(CSet<std::int32_t>* ids, BOOL all) {
    return m_view ? m_view->CollectTracks(ids, all) : FALSE;
}

BOOL CEventViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) {
    // The GUID is checked before anything is read, so a record of another view type is refused
    // with the file position unchanged. The mode is then reduced to a flag that is TRUE only for
    // kStateViewData.
    if (!m_view || !guid || *guid != kEventViewTypeGuid)
        return FALSE;
    return m_view->LoadState(file, length, mode == kStateViewData ? TRUE : FALSE);
}

BOOL CEventViewFrame::SaveState(CFile* file, int) {
    return m_view ? m_view->SaveState(file) : FALSE;
}

void CEventViewFrame::ShowCurrentContent() {
    if (m_view)
        m_view->ResetTracks();
}

BOOL CEventViewFrame::CreateBars() {
    // The list is looked up by the id of the frame's first pane, so it must already exist as a
    // child of the host. A FALSE from here makes OnCreateClient fail too.
    m_view = dynamic_cast<CEventView*>(m_host->GetDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)));
    if (!m_view)
        return FALSE;
    CBaseApp* app = GetBaseApp();
    // Done before the header exists, since its painting reads the column table.
    RecomputeEventListColumns(app && app->IsJapaneseUI());
    if (!m_tooltips) {
        m_tooltips = std::make_unique<COurToolTipCtrl>();
        m_tooltips->Create(m_host);
    }
    m_toolbar = std::make_unique<CFlatBar>();
    if (!m_toolbar->CreateEx(m_host, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR))
        return FALSE;
    m_toolbar->SetFlat(TRUE);
    m_toolbar->SetColors(GetColorFromTable(kColorEventBar), GetColorFromTable(kColorEventBar));
    m_toolbar->LoadSharedArrowBitmap();
    if (!m_toolbar->LoadToolBar(kEventViewToolbar))
        return FALSE;
    m_toolbar->SetImageLists(kEventViewFaces[0], kEventViewFaces[1], kEventViewFaces[2], kEventViewFaces[3],
                             kEventViewFaces[4]);
    DWORD barStyle = m_toolbar->GetBarStyle() | CBRS_FLYBY;
    barStyle = COurToolTipCtrl::AreToolTipsActive() ? (barStyle | CBRS_TOOLTIPS) : (barStyle & ~CBRS_TOOLTIPS);
    // CBRS_TOP, given at creation, includes the bottom border bit; it is taken out here so that no
    // line is drawn under the bar.
    m_toolbar->SetBarStyle(barStyle & ~CBRS_BORDER_BOTTOM);
    // The tracks button opens its menu from an arrow (the bar draws the arrows of drop-down
    // buttons).
    if (const int index = m_toolbar->CommandToIndex(ID_EVENT_LIST_TRACKS); index >= 0)
        m_toolbar->SetButtonStyle(index, m_toolbar->GetButtonStyle(index) | TBBS_DROPDOWN);
    if (!m_accelerators)
        m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kEventViewAccelerators));
    m_header = std::make_unique<CEventViewHeader>(m_view);
    if (!m_header->Create(m_host, kEventViewHeaderId, WS_VISIBLE))
        return FALSE;
    // Comes last because it reaches LayoutHeader through the frame's RecalcLayout. Earlier layouts
    // left the header out, as there was no header window to place.
    m_host->RecalcLayout();
    return TRUE;
}

BOOL CEventViewFrame::OnToolbarDropDown(LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The notification code and the sender are tested before lParam is read as the larger toolbar
    // structure. FALSE tells the frame's OnNotify to pass the message on to its base class.
    if (!header || header->code != TBN_DROPDOWN || !m_toolbar || header->hwndFrom != m_toolbar->m_hWnd)
        return FALSE;
    const auto* bar = reinterpret_cast<const NMTOOLBARW*>(header);
    if (static_cast<UINT>(bar->iItem) != ID_EVENT_LIST_TRACKS)
        return FALSE;
    // The button rectangle is in toolbar coordinates, but the menu is placed in screen
    // coordinates. A RECT is mapped as two points, hence the count of 2.
    RECT r = bar->rcButton;
    ::MapWindowPoints(header->hwndFrom, nullptr, reinterpret_cast<POINT*>(&r), 2);
    ShowTracksMenu(r);
    if (result)
        *result = 0;
    return TRUE;
}

// Expects the button in screen coordinates and opens the menu at its lower left corner. The chosen
// item reaches the host as an ordinary WM_COMMAND, so the frame's command handlers serve it. The
// popup belongs to the loaded menu and is destroyed with it.
void CEventViewFrame::ShowTracksMenu(const RECT& button) {
    if (HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kEventViewTracksMenu))) {
        if (HMENU popup = ::GetSubMenu(menu, 0)) {
            // The menu is shared with other views: the items this frame has no handler for
            // are greyed, the others take their state from the frame's update handlers.
            CMenuCmdUI state;
            state.m_hMenu = popup;
            const int count = ::GetMenuItemCount(popup);
            // GetMenuItemCount gives -1 on failure; the limit then becomes 0 and the loop does not
            // run.
            state.m_nIndexMax = static_cast<UINT>(std::max(count, 0));
            for (int i = 0; i < count; ++i) {
                const UINT id = ::GetMenuItemID(popup, i);
                // Separators report id 0 and items that open a submenu report -1; neither has a
                // command to update.
                if (id == 0 || id == static_cast<UINT>(-1))
                    continue;
                state.m_nIndex = static_cast<UINT>(i);
                state.m_nID = id;
                state.DoUpdate(m_host, TRUE);
            }
            ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, button.left, button.bottom, 0, m_host->m_hWnd,
                             nullptr);
        }
        ::DestroyMenu(menu);
    }
}

// Cuts the header strip off the top of the list's present rectangle. It must follow a base layout
// that has given the list its full pane, because a second call on its own would shrink the list
// again.
void CEventViewFrame::LayoutHeader() {
    if (!m_header || !m_header->GetSafeHwnd() || !m_view || !m_view->GetSafeHwnd())
        return;
    RECT pane{};
    ::GetWindowRect(m_view->m_hWnd, &pane);
    POINT corner{pane.left, pane.top};
    ::ScreenToClient(m_host->m_hWnd, &corner);
    const int width = pane.right - pane.left;
    const int height = pane.bottom - pane.top;
    // With a header height of 18, a 600 x 400 pane becomes an 18-pixel header and a list of 382.
    // In a pane only 10 high the header gets 10 and the list 0, so no height goes negative.
    const int h = std::min(CEventViewHeader::Height(), std::max(0, height));
    ::MoveWindow(m_header->m_hWnd, corner.x, corner.y, width, h, TRUE);
    ::MoveWindow(m_view->m_hWnd, corner.x, corner.y + h, width, height - h, TRUE);
}

BOOL CEventViewFrame::TranslateFrameKeys(MSG* msg) {
    if (!m_accelerators || !msg || !m_host->GetSafeHwnd())
        return FALSE;
    // A matching key is sent to the host as a command, and TRUE stops further handling of the
    // message.
    return TranslateAcceleratorW(m_host->m_hWnd, m_accelerators, msg) ? TRUE : FALSE;
}

// Called from the constructor body of each frame class, when its bases exist and the cast below
// can see the host's type. The two frames have different bases, so they pass in their own ways of
// registering handlers. The list is looked up only later, in CreateBars, so the handlers test
// m_view each time they run.
void CEventViewFrame::InstallHandlers(const CommandAdder& command, const UpdateAdder& update,
                                      const MessageAdder& message, std::function<LRESULT()> base) {
    if (auto* appFrame = dynamic_cast<CBaseAppFrame*>(m_host)) {
        appFrame->SetViewTypeGuid(&kEventViewSecondGuid);
        SetOwnerFrame(appFrame);
    }
    // Closing keeps the list's state as the view type's "View Data".
    message(WM_DESTROY, [this, base](WPARAM, LPARAM) -> LRESULT {
        // Saved before the base handler runs. A parent gets WM_DESTROY before its children are
        // destroyed, so the list window still exists here.
        if (m_view)
            SaveViewData();
        return base();
    });
    message(WM_ERASEBKGND, [this](WPARAM wParam, LPARAM) -> LRESULT {
        RECT client{};
        ::GetClientRect(m_host->m_hWnd, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client,
                   reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1)));
        return TRUE;
    });
    command(ID_EVENT_LIST_PREV_TRACKS, [this] {
        if (m_view)
            m_view->ShiftShownTracks(-1);
    });
    command(ID_EVENT_LIST_NEXT_TRACKS, [this] {
        if (m_view)
            m_view->ShiftShownTracks(+1);
    });
    // A click on the tracks button itself opens its menu too, so the button is never a dead one.
    command(ID_EVENT_LIST_TRACKS, [this] {
        if (!m_toolbar || !m_toolbar->GetSafeHwnd())
            return;
        // Item rectangles are relative to the toolbar, so this one is mapped to the screen as in
        // OnToolbarDropDown.
        RECT r{};
        m_toolbar->GetItemRect(m_toolbar->CommandToIndex(ID_EVENT_LIST_TRACKS), &r);
        ::MapWindowPoints(m_toolbar->m_hWnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
        ShowTracksMenu(r);
    });
    command(ID_EVENT_LIST_PRINT_FONT, [this] {
        if (m_view)
            m_view->ChoosePrintFont();
    });
    // Print itself stays disabled; the list prints through its preview.
    command(ID_EVENT_LIST_FILE_PRINT, [] {});
    update(ID_EVENT_LIST_FILE_PRINT, [](CCmdUI* ui) { ui->Enable(FALSE); });
    command(ID_EVENT_LIST_PRINT_PREVIEW, [this] {
        if (m_view)
            m_view->OnFilePrintPreview();
    });
    update(ID_EVENT_LIST_PRINT_PREVIEW, [this](CCmdUI* ui) {
        // Preview is available only while the transport is stopped and the list has events; a
        // missing list also disables it.
        ui->Enable(!shell::IsTransportPlaying() && m_view && m_view->HasEvents());
    });
}

// Returns the list's state as bytes, or an empty vector if there is no list or any step before the
// copy fails. LoadStateInto takes an empty vector as nothing to load.
std::vector<std::uint8_t> CEventViewFrame::SavedState() {
    std::vector<std::uint8_t> out;
    platform::com::ComPtr<IStream> stream;
    if (!m_view || FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())))
        return out;
    {
        // The block ends the file object's life before the stream's bytes are copied out.
        CFile file(stream.Get());
        if (!m_view->SaveState(&file))
            return out;
    }
    platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}

void CEventViewFrame::LoadStateInto(CEventView* view, const std::vector<std::uint8_t>& bytes, const RECT* rect) {
    if (!view || bytes.empty())
        return;
    view->LoadStateBytes(bytes.data(), bytes.size(), FALSE);
    // The record carries the old frame's placement; the new frame keeps the rectangle it was
    // opened at.
    CWnd* frame = view->GetParent();
    // SetWindowPos takes screen coordinates for a top-level frame and the parent's client
    // coordinates for an MDI child, so the caller must pass the kind that fits the new frame. A
    // rectangle of 100, 50, 500, 350 gives a size of 400 x 300. Without a rectangle the loaded
    // placement stands.
    if (rect && frame && frame->GetSafeHwnd())
        ::SetWindowPos(frame->m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left,
                       rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- MDI frame

CEventViewMDIFrame::CEventViewMDIFrame() : CLockingChildFrame(kEventViewLockMenu, TRUE), CEventViewFrame(this) {
    // The last function passed is the fallback by which the shared WM_DESTROY handler reaches this
    // frame's default processing.
    InstallHandlers([this](UINT id, std::function<void()> f) { onCommand(id, std::move(f)); },
                    [this](UINT id, std::function<void(CCmdUI*)> f) { onUpdateCommandUI(id, std::move(f)); },
                    [this](UINT m, std::function<LRESULT(WPARAM, LPARAM)> f) { onMessage(m, std::move(f)); },
                    [this] { return Default(); });
}

CEventViewMDIFrame::~CEventViewMDIFrame() = default;

BOOL CEventViewMDIFrame::OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) {
    if (!CLockingChildFrame::OnCreateClient(cs, pContext))
        return FALSE;
    return CreateBars();
}

BOOL CEventViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The shared part sees the notification first and claims only the tracks button's drop-down.
    if (OnToolbarDropDown(lParam, pResult))
        return TRUE;
    return CLockingChildFrame::OnNotify(wParam, lParam, pResult);
}

BOOL CEventViewMDIFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateFrameKeys(pMsg))
        return TRUE;
    return CLockingChildFrame::PreTranslateMessage(pMsg);
}

void CEventViewMDIFrame::RecalcLayout(BOOL notify) {
    // The base layout must come first: it places the list, and LayoutHeader then divides that
    // area.
    CLockingChildFrame::RecalcLayout(notify);
    LayoutHeader();
}

void CEventViewMDIFrame::FloatAt(const RECT* rect) {
    CEventView* old = GetView();
    CDocument* doc = old ? old->GetDocument() : nullptr;
    if (!doc)
        return;
    // Taken before the move, while this frame's list is sure to be there. After FloatView only
    // local values and the parameter are used, not this frame's members.
    const std::vector<std::uint8_t> data = SavedState();
    if (!FloatView(GetEventViewFactory(), rect, kFloatingHostGuid))
        return;
    LoadStateInto(evfNewestViewOf(doc, old), data, rect);
}

// ---------------------------------------------------------------- floating frame

CEventViewFloatingFrame::CEventViewFloatingFrame() : CEventViewFrame(this) {
    InstallHandlers([this](UINT id, std::function<void()> f) { onCommand(id, std::move(f)); },
                    [this](UINT id, std::function<void(CCmdUI*)> f) { onUpdateCommandUI(id, std::move(f)); },
                    [this](UINT m, std::function<LRESULT(WPARAM, LPARAM)> f) { onMessage(m, std::move(f)); },
                    [this] { return Default(); });
}

CEventViewFloatingFrame::~CEventViewFloatingFrame() = default;

BOOL CEventViewFloatingFrame::OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) {
    if (!CFloatingFrame::OnCreateClient(cs, pContext))
        return FALSE;
    // CreateBars finds the list that the base call above has just created.
    return CreateBars();
}

BOOL CEventViewFloatingFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (OnToolbarDropDown(lParam, pResult))
        return TRUE;
    return CFloatingFrame::OnNotify(wParam, lParam, pResult);
}

BOOL CEventViewFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateFrameKeys(pMsg))
        return TRUE;
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

void CEventViewFloatingFrame::RecalcLayout(BOOL notify) {
    CFloatingFrame::RecalcLayout(notify);
    LayoutHeader();
}

void CEventViewFloatingFrame::AttachToHost(const GUID* host) {
    CEventView* old = GetView();
    CDocument* doc = old ? old->GetDocument() : nullptr;
    // Only a move to one of the two MDI hosts, with a document present, is handled here; anything
    // else, a null host included, goes to the base class.
    if (!doc || !host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid)) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    // The frame's present screen rectangle is read first and then fitted to the MDI client. The
    // same adjusted rectangle opens the new frame and is set again after loading, since the saved
    // state holds the floating placement.
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    FitFloatingRectToMDIClient(&r);
    // As in FloatAt, the state is saved before the new frame is opened. If docking fails, the
    // method returns and the bytes are dropped.
    const std::vector<std::uint8_t> data = SavedState();
    // An event list always docks into the MDI area.
    if (!DockView(GetEventViewFactory(), &r, kMdiHostGuid))
        return;
    LoadStateInto(evfNewestViewOf(doc, old), data, &r);
}
