// The tempo window's frame logic, its two hosts and its view type.
#include "ui/views/time/tempo_frame.h"

#include <algorithm>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/views/time/tempo_panes.h"
#include "ui/views/time/tempo_view.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

// The runtime classes pair a name with a function that makes the frame, so a host can be created
// without its type being known to the creator. GetFrameClass hands them out.
const CRuntimeClass kTempoMDIFrameClass("CTempoViewMDIFrame", []() -> CWnd* { return new CTempoViewMDIFrame; });
const CRuntimeClass kTempoFloatingFrameClass("CTempoViewFloatingFrame",
                                             []() -> CWnd* { return new CTempoViewFloatingFrame; });

// This order is also the index order of m_zoomButtons: 0 and 1 are time in and out, 2 and 3 are
// tempo in and out. placeControls picks buttons by these indexes, so a change here must be made
// there too.
constexpr UINT kZoomButtonIds[4] = {ID_TEMPO_TIME_ZOOM_IN, ID_TEMPO_TIME_ZOOM_OUT, ID_TEMPO_ZOOM_IN, ID_TEMPO_ZOOM_OUT};
constexpr UINT kZoomButtonBitmaps[4] = {504, 506, 504, 506};

// A missing control or one without a window is passed over, because CreateClient goes on when a
// button or fader cannot be made.
void TfMove(CWnd* control, const RECT& r) {
    if (control && control->m_hWnd)
        ::MoveWindow(control->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void TfShow(CWnd* control, bool show) {
    if (control && control->m_hWnd)
        ::ShowWindow(control->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

// Gives the child's window rectangle in the parent's client coordinates, which is what MoveWindow
// expects for a child. Without a child window the result is an empty rectangle.
RECT TfRectIn(CWnd* child, CWnd* parent) {
    RECT r{};
    if (!child || !child->m_hWnd)
        return r;
    ::GetWindowRect(child->m_hWnd, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(parent->m_hWnd, &tl);
    ::ScreenToClient(parent->m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// The last match in the document's view list wins, so this relies on a new frame's views coming
// after those of earlier frames. The cast goes sideways from the host window class to
// CTempoViewFrame and gives null for frames of other kinds, which are skipped.
CTempoViewFrame* NewestFrameOf(CDocument* doc, CTempoViewFrame* old) {
    CTempoViewFrame* found = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* f = dynamic_cast<CTempoViewFrame*>(v->GetParentFrame()); f && f != old)
            found = f;
    return found;
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CTempoViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the default one. A kind other than the floating host gets the MDI child
    // frame.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kTempoFloatingHostGuid ? &kTempoFloatingFrameClass : &kTempoMDIFrameClass;
}

const CRuntimeClass* CTempoViewFactory::GetViewClass() { return CTempoView::Class(); }

// The earlier state format counts as this view type too, matching the two formats that LoadState
// reads.
BOOL CTempoViewFactory::IsViewType(const GUID* guid) {
    return guid && (*guid == kTempoStateGuid || *guid == kTempoOldStateGuid) ? TRUE : FALSE;
}

// The factory is made on the first call and lives until the program ends. Registration, floating
// and docking thus share one object.
CTempoViewFactory* GetTempoViewFactory() {
    static CTempoViewFactory factory;
    return &factory;
}

BOOL RegisterTempoViewType() {
    RegisterTempoViewClass();
    RegisterTimeRulerViewClass();
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_TEMPO), GetTempoViewFactory());
}

// ---------------------------------------------------------------- frame

CTempoViewFrame::CTempoViewFrame(CFrameWnd* host) : CAppView(host), m_host(host), m_inner(this, nullptr, FALSE) {}

CTempoViewFrame::~CTempoViewFrame() {
    // The key table is loaded in CreateToolBar, so it is still null for a frame whose window was
    // not created.
    if (m_accel)
        ::DestroyAcceleratorTable(m_accel);
}

// The inner splitter is a two by two grid: readout and ruler on top, tempo labels and graph below.
// These getters look the pane up at each call and give null before the splitter exists or when the
// pane has another type, so callers must test the result.
CEmptyPaneView* CTempoViewFrame::GetReadoutPane() const {
    return m_inner.m_hWnd ? dynamic_cast<CEmptyPaneView*>(m_inner.GetPane(0, 0)) : nullptr;
}
CTimeRulerView* CTempoViewFrame::GetRuler() const {
    return m_inner.m_hWnd ? dynamic_cast<CTimeRulerView*>(m_inner.GetPane(0, 1)) : nullptr;
}
CTempoLabelView* CTempoViewFrame::GetLabelView() const {
    return m_inner.m_hWnd ? dynamic_cast<CTempoLabelView*>(m_inner.GetPane(1, 0)) : nullptr;
}
CTempoView* CTempoViewFrame::GetTempoView() const {
    return m_inner.m_hWnd ? dynamic_cast<CTempoView*>(m_inner.GetPane(1, 1)) : nullptr;
}
// The list sits in the outer splitter, to the right of the whole inner grid.
CTempoListView* CTempoViewFrame::GetListView() const {
    return m_outer.m_hWnd ? dynamic_cast<CTempoListView*>(m_outer.GetPane(0, 1)) : nullptr;
}
CView* CTempoViewFrame::GetMainView() { return GetTempoView(); }

// Null means either an unknown id or a control that could not be made, and the caller cannot tell
// which.
CWnd* CTempoViewFrame::GetControl(UINT id) const {
    if (id == ID_TEMPO_ZOOM_MODE)
        return m_zoomMode.get();
    if (id == ID_TEMPO_FADER)
        return m_tempoFader.get();
    if (id == ID_TEMPO_TIME_FADER)
        return m_timeFader.get();
    for (int i = 0; i < 4; ++i)
        if (kZoomButtonIds[i] == id)
            return m_zoomButtons[static_cast<std::size_t>(i)].get();
    return nullptr;
}

void CTempoViewFrame::SetReadoutText(const CString& text) {
    // The text is kept even when there is no pane yet to show it.
    m_readout = text;
    CEmptyPaneView* pane = GetReadoutPane();
    if (!pane || !pane->m_hWnd)
        return;
    pane->SetWindowText(text.GetString());
    ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
}

// Appends to the caller's title, which must already hold the first part.
void CTempoViewFrame::FormatTitle(CString& title) {
    title += u" - ";
    if (LPCWSTR text = LoadResString(kIdsTempoTitle))
        title += text;
}

// ---------------------------------------------------------------- controls

void CTempoViewFrame::CheckToolButton(UINT command, bool on) {
    // The state is stored before the toolbar is touched, so a call made before the bar exists is
    // not lost: CreateToolBar replays m_toolChecks. The array shares its index with
    // CTempoView::kToolRows.
    for (std::size_t i = 0; i < 4; ++i)
        if (CTempoView::kToolRows[i].command == command)
            m_toolChecks[i] = on;
    if (m_toolbar && m_toolbar->m_hWnd)
        ::SendMessageW(m_toolbar->m_hWnd, TB_CHECKBUTTON, command, on ? 1 : 0);
}

BOOL CTempoViewFrame::IsToolButtonChecked(UINT command) const {
    // Answers from the stored flags and not from the toolbar; a command outside the tool rows
    // counts as unchecked.
    for (std::size_t i = 0; i < 4; ++i)
        if (CTempoView::kToolRows[i].command == command)
            return m_toolChecks[i] ? TRUE : FALSE;
    return FALSE;
}

void CTempoViewFrame::SetZoomModeButton(BOOL on) {
    if (m_zoomMode && m_zoomMode->m_hWnd)
        m_zoomMode->SetCheck(on ? 1 : 0);
}

BOOL CTempoViewFrame::IsZoomModeLocked() const { return m_zoomMode && m_zoomMode->IsLatched(); }

void CTempoViewFrame::ShowTempoZoom(std::int32_t tempoPerPixel) {
    // The fader's position is the tempo per pixel itself, with no conversion.
    if (m_tempoFader && m_tempoFader->m_hWnd)
        m_tempoFader->SetPos(static_cast<float>(tempoPerPixel), FALSE);
}

// The fallbacks, 64 here and 10 for time, equal the positions the faders are created with, so a
// missing fader reads like an untouched one.
float CTempoViewFrame::GetTempoFaderValue() const { return m_tempoFader ? m_tempoFader->GetPos() : 64.0f; }
float CTempoViewFrame::GetTimeFaderValue() const { return m_timeFader ? m_timeFader->GetPos() : 10.0f; }

// ---------------------------------------------------------------- creation

BOOL CTempoViewFrame::CreateClient(CCreateContext* context) {
    const DisplayFonts& fonts = GetDisplayFonts();
    // The lower limits keep the pane sizes computed below above zero when the font figures are
    // missing or tiny.
    m_lineHeight = std::max(fonts.lineHeight, 8);
    m_charWidth = std::max(fonts.avgCharWidth, 1);
    const int LH = m_lineHeight, AVG = m_charWidth;
    // The outer splitter has one row: the graph's grid in column 0, the list in column 1. A FALSE
    // from this method means the client could not be built.
    if (!m_outer.CreateStatic(m_host, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    if (!m_outer.CreateView(0, 1, CTempoListView::Class(), SIZE{0, 1}, context))
        return FALSE;
    // The list's column starts at width zero, which is the hidden state that IsTempoListShown and
    // ToggleTempoList work with.
    m_outer.SetColumnInfo(1, 0, 0);
    // The list keeps its width; the graph's column takes what is left.
    m_outer.SetColumnOrder({1, 0});
    // The inner splitter takes the window id of the outer one's cell (0, 0), which is how the
    // outer splitter finds it as a pane.
    if (!m_inner.CreateStatic(&m_outer, 2, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                              CSplitterWnd::IdFromRowCol(0, 0)))
        return FALSE;
    // A width far beyond a usual window: with 6 pixels per character it asks for 6000.
    m_outer.SetColumnInfo(0, 1000 * AVG, 0);
    // This class is found by its registered name, so creation fails if nothing has registered it.
    const CRuntimeClass* empty = CRuntimeClass::FromName("CEmptyPaneView");
    if (!empty || !m_inner.CreateView(0, 0, empty, SIZE{1, 2 * LH}, context) ||
        !m_inner.CreateView(0, 1, CTimeRulerView::Class(), SIZE{1, 2 * LH}, context) ||
        !m_inner.CreateView(1, 0, CTempoLabelView::Class(), SIZE{15 * AVG, 20 * LH}, context) ||
        !m_inner.CreateView(1, 1, CTempoView::Class(), SIZE{1, 20 * LH}, context))
        return FALSE;
    // Preferred and minimum height are equal here, two text lines, so the ruler row does not ask
    // for more than its minimum. The graph row may shrink from twenty lines to two.
    m_inner.SetRowInfo(0, 2 * LH, 2 * LH);
    m_inner.SetRowInfo(1, 20 * LH, 2 * LH);
    // The tooltip control must exist before the buttons and faders, since addTip and makeFader use
    // it without a test. Its failure ends the creation, while a missing button does not.
    m_tooltip = std::make_unique<COurToolTipCtrl>();
    if (!m_tooltip->Create(m_host, 0x01))
        return FALSE;
    const COLORREF back = GetColorFromTable(94);
    // A button's tip is its command's text with the keys bound to it, else the plain string.
    const auto addTip = [this](CWnd* button, UINT id) {
        std::u16string tip;
        if (shell::GetToolTipWithKeys(tip, id) && !tip.empty())
            m_tooltip->AddWindowTool(button, tip.c_str());
        else
            m_tooltip->AddToolFromString(button, id);
    };
    m_zoomMode = std::make_unique<CChkBit>(0, TRUE);
    // The button is a child of the inner splitter, because placeControls positions it in that
    // window's coordinates, but its owner is the host frame. If Create fails the object remains
    // without a window, so users of m_zoomMode test its handle as well.
    if (m_zoomMode->Create(u"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, RECT{0, 0, 0, 0}, &m_inner, ID_TEMPO_ZOOM_MODE, 507)) {
        m_zoomMode->SetOwner(m_host);
        m_zoomMode->SetBkColor(back);
        addTip(m_zoomMode.get(), ID_TEMPO_ZOOM_MODE);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        auto chk = std::make_unique<CChkBit>(0, FALSE);
        // A zoom button that fails leaves its slot null, and the remaining ones are still made.
        if (!chk->Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &m_inner, kZoomButtonIds[i], kZoomButtonBitmaps[i]))
            continue;
        chk->SetOwner(m_host);
        chk->SetBkColor(back);
        addTip(chk.get(), kZoomButtonIds[i]);
        m_zoomButtons[i] = std::move(chk);
    }
    const COLORREF shadow = ::GetSysColor(COLOR_3DSHADOW);
    auto makeFader = [&](bool horizontal, UINT id) {
        // The two scales run in opposite directions. Time zoom grows from 1 to 100 as it zooms in,
        // while tempo per pixel falls from 100 to 1. With the ends ordered this way, the first is
        // the "Out" end and the second the "In" end for both faders.
        const float first = horizontal ? 1.0f : 100.0f, second = horizontal ? 100.0f : 1.0f;
        const float initial = horizontal ? 10.0f : 64.0f;
        auto zf = std::make_unique<CZoomFader>(first, second, first, second, initial, initial, FALSE,
                                               horizontal ? CZoomFader::kHorizontal : CZoomFader::kVertical, u"Zoom",
                                               u"", TRUE, 128, shadow, FALSE, FALSE, FALSE, FALSE, 1.0f, 4, FALSE,
                                               RGB(0, 0, 0), FALSE, back);
        zf->SetCount(2);
        zf->SetMarking(0, horizontal ? u"Out" : u"Out", first, 0);
        zf->SetMarking(1, u"In", second, 0);
        // The caller gets null on failure, and the fader getters then return their fallback
        // values.
        if (!zf->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &m_inner, id))
            return std::unique_ptr<CZoomFader>();
        zf->SetOwner(m_host);
        m_tooltip->AddToolFromString(zf.get(), id);
        return zf;
    };
    m_tempoFader = makeFader(false, ID_TEMPO_FADER);
    m_timeFader = makeFader(true, ID_TEMPO_TIME_FADER);
    m_inner.SetColumnInfo(0, 15 * AVG, 2 * AVG);
    m_inner.ShowScrollBars(TRUE);
    m_inner.RecalcLayout();
    // Column 0's horizontal bar and row 0's vertical bar are hidden, leaving the second of each
    // kind for the graph. placeControls fetches those two by adding one to the first id.
    m_inner.HideScrollBar(m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstHScroll)), 0, FALSE);
    m_inner.HideScrollBar(m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll)), 0, TRUE);
    // The graph becomes the active view, so the frame starts with a main view to send commands to.
    if (CTempoView* view = GetTempoView())
        m_host->SetActiveView(view, FALSE);
    return TRUE;
}

// Runs from the host's WM_CREATE after the base class has handled it; a FALSE makes the window
// creation fail.
BOOL CTempoViewFrame::CreateToolBar() {
    if (!m_host || !m_host->m_hWnd)
        return FALSE;
    // The test keeps a second call from loading the key table again over the first.
    if (!m_accel)
        m_accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kTempoViewResources));
    m_toolbar = std::make_unique<CFlatBar>();
    if (!m_toolbar->CreateEx(m_host, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
        !m_toolbar->LoadToolBar(kTempoViewResources))
        return FALSE;
    m_toolbar->SetFlat(TRUE);
    m_toolbar->SetColors(GetColorFromTable(102), GetColorFromTable(102));
    m_toolbar->LoadSharedArrowBitmap();
    DWORD barStyle = m_toolbar->GetBarStyle() | CBRS_FLYBY;
    // The tooltip style follows the program's setting at the moment the bar is made.
    barStyle = COurToolTipCtrl::AreToolTipsActive() ? (barStyle | CBRS_TOOLTIPS) : (barStyle & ~CBRS_TOOLTIPS);
    m_toolbar->SetBarStyle(barStyle & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
    // The ruler's snap button carries an arrow that opens the snap settings.
    if (const int snap = m_toolbar->CommandToIndex(CTimeRulerView::kCmdSnapToggle); snap >= 0)
        m_toolbar->SetButtonStyle(snap, m_toolbar->GetButtonStyle(snap) | TBBS_DROPDOWN);
    for (std::size_t i = 0; i < 4; ++i)
        CheckToolButton(CTempoView::kToolRows[i].command, m_toolChecks[i]);
    // The host is laid out again so that its client area makes room for the finished bar.
    m_host->RecalcLayout();
    return TRUE;
}

// Gives the lower left corner of the snap button in screen coordinates, so the settings can open
// right under it. When there is no bar or button, corner keeps its old value.
BOOL CTempoViewFrame::snapButtonCorner(POINT* corner) const {
    if (!m_toolbar || !m_toolbar->m_hWnd)
        return FALSE;
    const int index = m_toolbar->CommandToIndex(CTimeRulerView::kCmdSnapToggle);
    if (index < 0)
        return FALSE;
    RECT r{};
    m_toolbar->GetItemRect(index, &r);
    *corner = POINT{r.left, r.bottom};
    ::ClientToScreen(m_toolbar->m_hWnd, corner);
    return TRUE;
}

// TRUE means the dialog was run, whatever the user answered; FALSE means there was no ruler or
// button to run it from.
BOOL CTempoViewFrame::RunSnapDropDown() {
    CTimeRulerView* ruler = GetRuler();
    POINT corner{};
    if (!ruler || !snapButtonCorner(&corner))
        return FALSE;
    // The ruler switches snapping on when the dialog is confirmed.
    ruler->RunSnapDialog(&corner);
    return TRUE;
}

BOOL CTempoViewFrame::OnToolbarNotify(const NMHDR* header) {
    // FALSE hands the notification on to the base class. The code is tested first because the cast
    // to NMTOOLBARW below holds only for a toolbar notification such as TBN_DROPDOWN.
    if (!header || header->code != TBN_DROPDOWN || !m_toolbar || header->hwndFrom != m_toolbar->m_hWnd)
        return FALSE;
    if (reinterpret_cast<const NMTOOLBARW*>(header)->iItem != static_cast<int>(CTimeRulerView::kCmdSnapToggle))
        return FALSE;
    return RunSnapDropDown();
}

// A right click on the snap button opens the same settings as its arrow. Clicks elsewhere on the
// bar give FALSE and go to the base class.
BOOL CTempoViewFrame::OnToolbarContextMenu(HWND from, POINT screen) {
    if (!m_toolbar || !m_toolbar->m_hWnd || from != m_toolbar->m_hWnd)
        return FALSE;
    const int index = m_toolbar->CommandToIndex(CTimeRulerView::kCmdSnapToggle);
    if (index < 0)
        return FALSE;
    RECT r{};
    m_toolbar->GetItemRect(index, &r);
    // GetItemRect gives client coordinates, so the screen point has to be converted before the two
    // are compared.
    POINT client = screen;
    ::ScreenToClient(m_toolbar->m_hWnd, &client);
    if (!::PtInRect(&r, client))
        return FALSE;
    return RunSnapDropDown();
}

BOOL CTempoViewFrame::TranslateFrameKeys(MSG* msg) {
    if (!m_accel || !msg || !m_host->m_hWnd)
        return FALSE;
    // The resulting commands are sent to the host window, whose OnCmdMsg passes them to
    // RouteCommand, so the keys work whichever pane has the focus.
    return TranslateAcceleratorW(m_host->m_hWnd, m_accel, msg) ? TRUE : FALSE;
}

void CTempoViewFrame::OnHostSetFocus() {
    // The graph becomes active even while it is hidden, but the keyboard focus moves to it only
    // when it is visible.
    if (CTempoView* view = GetTempoView()) {
        m_host->SetActiveView(view, TRUE);
        if (view->m_hWnd && ::IsWindowVisible(view->m_hWnd))
            ::SetFocus(view->m_hWnd);
    }
}

// ---------------------------------------------------------------- layout

void CTempoViewFrame::OnRecalcLayout(CSplitterWndEx*) { placeControls(); }

// Shortens the graph's two scroll bars and fills the freed ends with the zoom controls. It starts
// from the bars' present rectangles, so it must follow a layout that has restored their full
// length; run twice on the same bars, it would cut them twice.
void CTempoViewFrame::placeControls() {
    if (!m_inner.m_hWnd)
        return;
    CWnd* vbar = m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll + 1));
    CWnd* hbar = m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstHScroll + 1));
    if (vbar) {
        RECT r = TfRectIn(vbar, &m_inner);
        const int w = r.right - r.left, h = r.bottom - r.top;
        CWnd* ids[4] = {m_zoomMode.get(), m_zoomButtons[3].get(), m_tempoFader.get(), m_zoomButtons[2].get()};
        // Three square buttons and an 8 pixel fader must fit. With a bar 17 wide and 400 high they
        // need 3 * 17 + 8 = 59, so the bar ends at 341 and the controls start at 341, 358, 375 and
        // 383. In a shorter bar they are hidden and the bar keeps its length.
        if (3 * w + 8 > h) {
            for (CWnd* c : ids)
                TfShow(c, false);
        } else {
            r.bottom -= 3 * w + 8;
            TfMove(vbar, r);
            // The heights must add up to the 3 * w + 8 taken off the bar, or the controls would
            // leave a gap or run past its end. From the top they are zoom mode, tempo out, fader
            // and tempo in.
            const int heights[4] = {w, w, 8, w};
            int y = r.bottom;
            for (int i = 0; i < 4; ++i) {
                TfMove(ids[i], RECT{r.left, y, r.left + w, y + heights[i]});
                TfShow(ids[i], true);
                y += heights[i];
            }
        }
    }
    if (hbar) {
        RECT r = TfRectIn(hbar, &m_inner);
        const int h = r.bottom - r.top, w = r.right - r.left;
        CWnd* ids[3] = {m_zoomButtons[1].get(), m_timeFader.get(), m_zoomButtons[0].get()};
        // The same along the bottom with two buttons: a bar 17 high and 500 wide gives up 42, ends
        // at 458, and is followed by time out at 458, the fader at 475 and time in at 483.
        if (2 * h + 8 > w) {
            for (CWnd* c : ids)
                TfShow(c, false);
        } else {
            r.right -= 2 * h + 8;
            TfMove(hbar, r);
            const int widths[3] = {h, 8, h};
            int x = r.right;
            for (int i = 0; i < 3; ++i) {
                TfMove(ids[i], RECT{x, r.top, x + widths[i], r.top + h});
                TfShow(ids[i], true);
                x += widths[i];
            }
        }
    }
}

// Gives the whole change in width to the graph, so the list stays as wide as it was. From 800 to
// 900 the graph's column gains 100.
void CTempoViewFrame::OnHostResized(int oldWidth, int newWidth) {
    // Done before the early return, so the button is aligned on the first sizing too, when there
    // is no old width to compare.
    alignListButton();
    if (!m_outer.m_hWnd || oldWidth <= 0)
        return;
    const int delta = newWidth - oldWidth;
    int cur0 = 0, min0 = 0, cur1 = 0, min1 = 0;
    m_outer.GetColumnInfo(0, cur0, min0);
    m_outer.GetColumnInfo(1, cur1, min1);
    // Shrinking by more than the column holds stops at zero, as a negative width has no meaning.
    m_outer.SetColumnInfo(0, std::max(0, cur0 + delta), min0);
    m_outer.SetColumnInfo(1, std::max(0, cur1), min1);
}

// Moves the list button by stretching the separator in front of it; the buttons after the
// separator shift along.
void CTempoViewFrame::alignListButton() {
    if (!m_toolbar || !m_toolbar->m_hWnd || !m_host || !m_host->m_hWnd)
        return;
    const int button = m_toolbar->CommandToIndex(ID_TEMPO_LIST_TOGGLE);
    const int separator = button - 1;
    // Below 1 covers both a missing button and one with nothing in front of it. The style test
    // keeps an ordinary button from being stretched.
    if (button < 1 || !(m_toolbar->GetButtonStyle(separator) & TBBS_SEPARATOR))
        return;
    // The list's button sits at the right end of the bar, four characters in from the edge.
    RECT host{}, last{}, list{}, gap{};
    ::GetWindowRect(m_host->m_hWnd, &host);
    m_toolbar->GetItemRect(m_toolbar->GetCount() - 1, &last);
    m_toolbar->GetItemRect(button, &list);
    m_toolbar->GetItemRect(separator, &gap);
    // The new gap is the present gap plus the free space at the right. With the host 800 wide, 6
    // pixels per character, the last button ending at 500 and a gap of 8, it is 800 - 24 - 500 + 8
    // = 284. The last button then ends at 776, and a second pass gives 284 again.
    const int width = std::max(0, static_cast<int>(host.right - host.left) - 4 * m_charWidth -
                                      static_cast<int>(last.right) + static_cast<int>(list.left) -
                                      static_cast<int>(gap.left));
    if (width != gap.right - gap.left)
        m_toolbar->SetButtonInfo(separator, 0, m_toolbar->GetButtonStyle(separator), width);
}

// ---------------------------------------------------------------- the list

BOOL CTempoViewFrame::IsTempoListShown() const {
    if (!m_outer.m_hWnd)
        return FALSE;
    int cur = 0, min = 0;
    m_outer.GetColumnInfo(1, cur, min);
    return cur > 0 ? TRUE : FALSE;
}

void CTempoViewFrame::ToggleTempoList() {
    if (!m_outer.m_hWnd)
        return;
    int cur0 = 0, min0 = 0, cur1 = 0, min1 = 0;
    m_outer.GetColumnInfo(0, cur0, min0);
    m_outer.GetColumnInfo(1, cur1, min1);
    const bool shown = cur1 > 0;
    // The two columns keep their sum. With 6 pixels per character and a graph of 800, opening
    // gives 144 to the list and 656 to the graph; closing gives 656 + 144 = 800 back.
    const int width = shown ? 0 : 24 * m_charWidth;
    m_outer.SetColumnInfo(1, width, 0);
    m_outer.SetColumnInfo(0, std::max(0, cur0 + cur1 - width), min0);
    m_outer.RecalcLayout();
    // On opening, the list becomes the active view and its list box takes the focus. On closing,
    // the graph is made active, so that a hidden list does not stay the active view.
    if (!shown) {
        if (CTempoListView* list = GetListView()) {
            m_host->SetActiveView(list, FALSE);
            if (list->GetListBox().m_hWnd)
                ::SetFocus(list->GetListBox().m_hWnd);
        }
    } else if (CTempoView* view = GetTempoView()) {
        m_host->SetActiveView(view, FALSE);
    }
}

// ---------------------------------------------------------------- commands

BOOL CTempoViewFrame::RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    CWnd* target = nullptr;
    if (id == 32810 || (id >= 32812 && id <= 32815) || id == 32991)
        target = GetTempoView();
    else if (id == 32816 || id == 32940 || id == 32941 || id == 32956)
        target = GetRuler();
    else if (id >= ID_TEMPO_LIST_INSERT && id <= ID_TEMPO_LIST_PROPERTIES)
        target = GetListView();
    else if (id == ID_TEMPO_ZOOM_IN || id == ID_TEMPO_ZOOM_OUT || id == ID_TEMPO_ZOOM_MODE || id == ID_TEMPO_FADER ||
             id == ID_TEMPO_TIME_FADER)
        target = GetTempoView();
    if (id == ID_TEMPO_LIST_TOGGLE) {
        // The frame handles the list toggle itself. A plain command comes without extra data; an
        // update request brings a CCmdUI, whose check mark follows the column's present width.
        if (code == CN_COMMAND && !extra) {
            ToggleTempoList();
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI && extra) {
            static_cast<CCmdUI*>(extra)->Enable(TRUE);
            static_cast<CCmdUI*>(extra)->SetCheck(IsTempoListShown() ? 1 : 0);
            return TRUE;
        }
    }
    return target ? target->OnCmdMsg(id, code, extra, info) : FALSE;
}

// ---------------------------------------------------------------- state

std::vector<std::uint8_t> CTempoViewFrame::SavedState() {
    CTempoWindowState state;
    // GetWindowPlacement needs the structure's size, 44 bytes, filled in before the call.
    state.placement.length = 44;
    if (m_host && m_host->m_hWnd)
        ::GetWindowPlacement(m_host->m_hWnd, &state.placement);
    CTimeRulerView* ruler = GetRuler();
    CTempoView* view = GetTempoView();
    // Without a ruler or graph the saved values are the same 10 and 64 that the faders start with.
    state.zoom = ruler ? ruler->GetZoomPx() : 10;
    state.tempoPerPixel = view ? view->tempoPerPixel : 64;
    if (m_outer.m_hWnd) {
        int min = 0;
        // Tells LoadStateBytes that the widths below are real; without it the columns are left
        // alone on loading. The minimum widths are read because the call needs a place for them,
        // but are not saved.
        state.hasColumns = true;
        m_outer.GetColumnInfo(0, state.graphWidth, min);
        m_outer.GetColumnInfo(1, state.listWidth, min);
    }
    return WriteTempoWindowState(state);
}

BOOL CTempoViewFrame::SaveState(CFile* file, int) {
    if (!file)
        return FALSE;
    // The bytes alone are written. The format's GUID and the length that LoadState receives are up
    // to the caller.
    const std::vector<std::uint8_t> bytes = SavedState();
    return SUCCEEDED(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) ? TRUE : FALSE;
}

BOOL CTempoViewFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int) {
    if (!file || !guid)
        return FALSE;
    const bool current = *guid == kTempoStateGuid, old = *guid == kTempoOldStateGuid;
    if (!current && !old)
        return TRUE;  // another format: skipped
    // The length is checked before the buffer is sized from it, so a wrong value fails here
    // without an allocation.
    if ((current && length != kStateSize) || (old && length != kOldStateSize))
        return FALSE;
    std::vector<std::uint8_t> bytes(length);
    // A short read fails before the window has been changed.
    if (file->Read(bytes.data(), length) != length)
        return FALSE;
    return LoadStateBytes(*guid, bytes.data(), bytes.size());
}

// Applies a saved state to this window. The bytes are parsed in full first, so unreadable data
// leaves the window as it was. FloatAt and AttachToHost use it as well, to carry the state over to
// a new frame.
BOOL CTempoViewFrame::LoadStateBytes(const GUID& format, const std::uint8_t* bytes, std::size_t size) {
    CTempoWindowState state;
    if (!ReadTempoWindowState(format, bytes, size, &state))
        return FALSE;
    // The zoom goes to the ruler and to the time fader separately, so the two have to be set
    // together.
    if (CTimeRulerView* ruler = GetRuler())
        ruler->SetZoomPx(state.zoom, false);
    if (m_timeFader && m_timeFader->m_hWnd)
        m_timeFader->SetPos(static_cast<float>(state.zoom), FALSE);
    if (CTempoView* view = GetTempoView()) {
        // The member is set directly, so AfterVerticalChange must follow for the graph to take up
        // the new scale.
        view->tempoPerPixel = state.tempoPerPixel;
        view->AfterVerticalChange();
    }
    ShowTempoZoom(state.tempoPerPixel);
    const RECT& normal = state.placement.rcNormalPosition;
    // An empty normal rectangle carries no usable position, and the window then stays where it is.
    if (m_host && m_host->m_hWnd && normal.right > normal.left)
        ::SetWindowPlacement(m_host->m_hWnd, &state.placement);
    // The columns come after the placement: resizing the host sends WM_SIZE, and OnHostResized
    // would add the change in width to restored columns.
    if (state.hasColumns && m_outer.m_hWnd) {
        m_outer.SetColumnInfo(0, state.graphWidth, 0);
        m_outer.SetColumnInfo(1, state.listWidth, 0);
        m_outer.RecalcLayout();
    }
    // Scrolling comes last, when the zoom, window and column sizes are the restored ones.
    afterStateLoaded();
    return TRUE;
}

void CTempoViewFrame::afterStateLoaded() {
    CTempoView* view = GetTempoView();
    CSeq* seq = view ? view->GetSeq() : nullptr;
    if (!seq)
        return;
    // The position has 16 fraction bits: 960 << 16 becomes tick 960.
    const std::int32_t now = static_cast<std::int32_t>(seq->GetNowTicks() >> 16);
    if (CTimeRulerView* ruler = GetRuler())
        ruler->ScrollToTick(now);
    // The entry count is tested first, since an empty map has no entry for FindEntryByTick to
    // name.
    if (CTempoMap* map = seq->GetTempoMap(); map && map->GetEntryCount() > 0)
        view->CenterOnTempo(map->GetEntry(map->FindEntryByTick(now))->tempo);
}

// ---------------------------------------------------------------- hosts

namespace {

// The message handling shared by both hosts. The base argument calls the host's own base class, so
// this code can decide whether its step comes before or after the default handling.
template <class Host>
LRESULT TempoHostProc(Host* host, CTempoViewFrame* frame, UINT message, WPARAM wParam, LPARAM lParam,
                      LRESULT (*base)(Host*, UINT, WPARAM, LPARAM)) {
    switch (message) {
        case WM_CREATE: {
            // The base class runs first because it creates the client panes through
            // OnCreateClient. Returning -1 from WM_CREATE makes Windows destroy the window, and a
            // toolbar that cannot be made has the same effect.
            const LRESULT r = base(host, message, wParam, lParam);
            if (r == -1)
                return -1;
            frame->SetOwnerFrame(host);
            return frame->CreateToolBar() ? r : -1;
        }
        case WM_SETFOCUS: {
            // The base class goes first, so that the focus ends up in the graph and not where the
            // default handling leaves it.
            const LRESULT r = base(host, message, wParam, lParam);
            frame->OnHostSetFocus();
            return r;
        }
        case WM_NOTIFY:
            if (frame->OnToolbarNotify(reinterpret_cast<const NMHDR*>(lParam)))
                return 0;
            return base(host, message, wParam, lParam);
        case WM_CONTEXTMENU:
            if (frame->OnToolbarContextMenu(reinterpret_cast<HWND>(wParam),
                                            POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
                return 0;
            return base(host, message, wParam, lParam);
        case WM_DESTROY:
            // Saved before the base class handles the message. Child windows still exist during
            // their parent's WM_DESTROY, so the panes and columns can be read.
            frame->SaveViewData();
            return base(host, message, wParam, lParam);
        case WM_SIZE: {
            RECT before{};
            // The outer splitter's width is measured before the base class lays the window out
            // again. Without a splitter it stays 0, which OnHostResized takes as the first sizing.
            if (CWnd* list = frame->GetOuterSplitter().m_hWnd ? &frame->GetOuterSplitter() : nullptr)
                ::GetClientRect(list->m_hWnd, &before);
            const LRESULT r = base(host, message, wParam, lParam);
            // Minimizing is left out, as its size is not a working width and the change would be
            // taken off the graph's column.
            if (wParam != SIZE_MINIMIZED && frame->GetOuterSplitter().m_hWnd) {
                RECT after{};
                ::GetClientRect(frame->GetOuterSplitter().m_hWnd, &after);
                frame->OnHostResized(before.right, after.right);
            }
            return r;
        }
        default:
            return base(host, message, wParam, lParam);
    }
}

}  // namespace

CTempoViewMDIFrame::CTempoViewMDIFrame() : CChildFrame(TRUE), CTempoViewFrame(this) {
    // Both hosts carry the same view type GUID, so a docked and a floating tempo window count as
    // one type.
    SetViewTypeGuid(&kTempoFrameGuid);
}

CTempoViewMDIFrame::~CTempoViewMDIFrame() = default;

BOOL CTempoViewMDIFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The frame's own panes get the command before the usual routing.
    if (RouteCommand(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CTempoViewMDIFrame::PreTranslateMessage(MSG* pMsg) {
    // The tempo window's keys are tried first and so win over the same keys handled by the base
    // class.
    if (TranslateFrameKeys(pMsg))
        return TRUE;
    return CChildFrame::PreTranslateMessage(pMsg);
}

BOOL CTempoViewMDIFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) { return CreateClient(pContext); }

LRESULT CTempoViewMDIFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return TempoHostProc<CTempoViewMDIFrame>(this, this, message, wParam, lParam,
                                             [](CTempoViewMDIFrame* self, UINT m, WPARAM w, LPARAM l) {
                                                 // The qualified name calls the base version
                                                 // directly; a plain call would be virtual and come
                                                 // back here without end. The lambda captures
                                                 // nothing, so it converts to the function pointer
                                                 // TempoHostProc takes.
                                                 return self->CChildFrame::WindowProc(m, w, l);
                                             });
}

void CTempoViewMDIFrame::FloatAt(const RECT* rect) {
    CTempoView* view = GetTempoView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (!doc)
        return;
    // State and document are fetched before FloatView, so that nothing has to be read from this
    // window after the move.
    const std::vector<std::uint8_t> data = SavedState();
    if (!FloatView(GetTempoViewFactory(), rect, kTempoFloatingHostGuid))
        return;
    // From here on this frame serves just as an address to leave out of the search.
    if (CTempoViewFrame* next = NewestFrameOf(doc, this)) {
        next->LoadStateBytes(kTempoStateGuid, data.data(), data.size());
        // Follows the loading of the state, whose saved placement would otherwise override the
        // requested rectangle. With a null rect the loaded placement stands.
        if (rect && next->GetHostWindow()->m_hWnd)
            ::SetWindowPos(next->GetHostWindow()->m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left,
                           rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

CTempoViewFloatingFrame::CTempoViewFloatingFrame() : CTempoViewFrame(this) { SetViewTypeGuid(&kTempoFrameGuid); }

CTempoViewFloatingFrame::~CTempoViewFloatingFrame() = default;

BOOL CTempoViewFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The same order as in the docked host: panes first, then the base class.
    if (RouteCommand(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return CFloatingFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CTempoViewFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    if (TranslateFrameKeys(pMsg))
        return TRUE;
    return CFloatingFrame::PreTranslateMessage(pMsg);
}

BOOL CTempoViewFloatingFrame::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    return CreateClient(pContext);
}

LRESULT CTempoViewFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return TempoHostProc<CTempoViewFloatingFrame>(this, this, message, wParam, lParam,
                                                  [](CTempoViewFloatingFrame* self, UINT m, WPARAM w, LPARAM l) {
                                                      // Qualified for the same reason as in the MDI host,
                                                      // to reach the base class without a virtual call.
                                                      return self->CFloatingFrame::WindowProc(m, w, l);
                                                  });
}

void CTempoViewFloatingFrame::AttachToHost(const GUID* host) {
    CTempoView* view = GetTempoView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    // Docking is handled here for the two MDI hosts. Another or a null host, or a window without a
    // document, is left to the base class.
    if (!doc || !host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid)) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // The floating window's screen rectangle is fitted to the MDI client before it is passed on as
    // the docked window's position.
    FitFloatingRectToMDIClient(&r);
    // Read before DockView, as in FloatAt, and given to the new frame once it is found.
    const std::vector<std::uint8_t> data = SavedState();
    if (!DockView(GetTempoViewFactory(), &r, kTempoDockedHostGuid))
        return;
    if (CTempoViewFrame* next = NewestFrameOf(doc, this))
        next->LoadStateBytes(kTempoStateGuid, data.data(), data.size());
}
