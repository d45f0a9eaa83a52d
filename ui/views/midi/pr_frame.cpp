/*
 * Builds and runs the piano roll window: an outer splitter holds the track list and an inner
 * splitter of four rows and two columns for ruler, drum grid, note grid and controller, with their
 * labels. Panes are looked up by position and cast to the interface needed, so a missing or
 * different pane is skipped. Commands come in through RouteCommand, which handles them or passes
 * them to a pane. Track set, vertical zoom and checked tool are kept here, and changes are pushed
 * out to the panes. CreatePanes has to come before OnHostCreate, which installs the first tool and
 * sets the row heights.
 */
#include "ui/views/midi/pr_frame.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/string_helpers.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/track_colors.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/pr_track_list.h"

namespace {

// The pane-class table and the places of its entries.
struct PaneSlot {
    int row, col;
};
constexpr PaneSlot kPaneSlots[7] = {{0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
// Indexed by the PianoRollPane value and null until a class is registered. Registration has to
// come before CreatePanes, which puts an empty pane where it finds null.
const CRuntimeClass* g_paneClasses[7] = {};

// The scroll-bar buttons: id, picture, check box, repeats while held.
struct PrButtonSpec {
    UINT id;
    UINT bitmap;
    bool check;
    bool repeat;
};
// Entry i describes m_buttons[i]. createControls and GetControl both rely on this order, so a new
// entry also needs a place in that array.
constexpr PrButtonSpec kPrButtons[8] = {
    {ID_PR_ZOOM_TOOL, 507, true, false},     {ID_PR_ZOOM_OUT, 506, false, true},
    {ID_PR_ZOOM_IN, 504, false, true},       {ID_PR_DRUM_ZOOM_OUT, 506, false, false},
    {ID_PR_DRUM_ZOOM_IN, 504, false, false}, {ID_PR_TIME_ZOOM_OUT, 506, false, true},
    {ID_PR_TIME_ZOOM_IN, 504, false, true},  {ID_PR_CONTROLLER_PANE, 716, true, false},
};
// Entry i belongs to m_faders[i], in the same way as the buttons. The time fader is the horizontal
// one; the other two are vertical.
constexpr UINT kPrFaderIds[3] = {ID_PR_TIME_FADER, ID_PR_FADER, ID_PR_DRUM_FADER};

// Accepts a control that is null or has no window, which happens when createControls could not
// make it and left its slot empty.
void PrMoveControl(CWnd* control, const RECT& r) {
    if (control && control->m_hWnd)
        ::MoveWindow(control->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// Gives the child's window rectangle in the client coordinates of the parent, as MoveWindow needs
// it for a child. A missing child gives an empty rectangle.
RECT PrRectIn(CWnd* child, CWnd* parent) {
    RECT r{};
    if (!child || !child->m_hWnd)
        return r;
    ::GetWindowRect(child->m_hWnd, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(parent->m_hWnd, &tl);
    ::ScreenToClient(parent->m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// A missing pane counts as 0 pixels high, which the row calculations below turn into 0 visible
// rows.
int PrClientHeight(CWnd* wnd) {
    RECT r{};
    if (wnd && wnd->m_hWnd)
        ::GetClientRect(wnd->m_hWnd, &r);
    return r.bottom - r.top;
}

// A toolbar that lets its parent's background show through.
constexpr DWORD kToolbarTransparent = 0x8000;

// The high bit tells that the key is down; the low bit is the toggle state and is masked out.
// GetKeyState gives the state that belongs to the message being handled.
bool KeyDown(int key) {
    return (::GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

void SetPianoRollPaneClass(PianoRollPane pane, const CRuntimeClass* cls) {
    g_paneClasses[static_cast<int>(pane)] = cls;
}
const CRuntimeClass* GetPianoRollPaneClass(PianoRollPane pane) {
    return g_paneClasses[static_cast<int>(pane)];
}

CPianoRollViewFrame::CPianoRollViewFrame(CWnd* host)
    : CAppView(host), m_host(host), m_tracks(this), m_inner(this, nullptr, FALSE) {}

CPianoRollViewFrame::~CPianoRollViewFrame() {
    destroyPatternMenus();
    if (m_accel)
        ::DestroyAcceleratorTable(m_accel);
}

// ---------------------------------------------------------------- the project

CQuorvaneDoc* CPianoRollViewFrame::GetProjectDocument() const {
    // The note grid's own document comes first; m_doc serves while that pane does not exist, as
    // during CreatePanes.
    if (auto* pane = dynamic_cast<CView*>(GetInnerPane(2, 1)))
        return dynamic_cast<CQuorvaneDoc*>(pane->GetDocument());
    return m_doc;
}

std::int32_t CPianoRollViewFrame::TrackCount() {
    CQuorvaneDoc* doc = GetProjectDocument();
    return doc ? doc->GetTrackCount(FALSE) : 0;
}

std::int32_t CPianoRollViewFrame::TrackIdAt(std::int32_t position) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || position < 0 || position >= doc->GetTrackCount(FALSE))
        return -1;
    return doc->GetTrackIdAt(position, FALSE);
}

// The result is -1 for a negative id and for a track that the document no longer has.
// CollectTracks and GetOwnTrackColor use this to notice removed tracks.
std::int32_t CPianoRollViewFrame::PositionOf(std::int32_t id) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || id < 0 || !doc->HasTrack(id))
        return -1;
    return doc->GetTrackIndex(id);
}

// Follows the track's output port: if it is one of the project's own ports, the index of that port
// is returned. No document, no track, no port or an ordinary port gives -1.
std::int32_t CPianoRollViewFrame::DrumMapOf(std::int32_t id) {
    CQuorvaneDoc* doc = GetProjectDocument();
    CTrack* track = doc && id >= 0 ? doc->GetTrackById(id) : nullptr;
    if (!track || !doc->GetSeq())
        return -1;
    const std::int32_t port = track->GetStrip().GetOutputPort();
    if (port < 0)
        return -1;
    COutPortEnum ports(doc->GetSeq());
    return ports.IsProjectPort(port) ? ports.GetProjectPortIndex(port) : -1;
}

std::int32_t CPianoRollViewFrame::DocumentCurrentTrack() {
    CQuorvaneDoc* doc = GetProjectDocument();
    return doc ? doc->GetCurrentTrack() : -1;
}

// ---------------------------------------------------------------- panes

CWnd* CPianoRollViewFrame::GetInnerPane(int row, int col) const {
    // Can be called before the splitter exists, giving null. Only the upper limits are tested, so
    // row and column must not be negative.
    if (!m_inner.m_hWnd || row >= m_inner.GetRowCount() || col >= m_inner.GetColumnCount())
        return nullptr;
    return m_inner.GetPane(row, col);
}

CEmptyPaneView* CPianoRollViewFrame::GetEmptyPane() const {
    return dynamic_cast<CEmptyPaneView*>(GetInnerPane(0, 0));
}
ITimeRuler* CPianoRollViewFrame::GetTimeRuler() const {
    return dynamic_cast<ITimeRuler*>(GetInnerPane(0, 1));
}
IPianoRollRowLabels* CPianoRollViewFrame::GetDrumLabelView() const {
    return dynamic_cast<IPianoRollRowLabels*>(GetInnerPane(1, 0));
}
IPianoRollGrid* CPianoRollViewFrame::GetDrumGridView() const {
    return dynamic_cast<IPianoRollGrid*>(GetInnerPane(1, 1));
}
IPianoRollRowLabels* CPianoRollViewFrame::GetKeyboardView() const {
    return dynamic_cast<IPianoRollRowLabels*>(GetInnerPane(2, 0));
}
IPianoRollGrid* CPianoRollViewFrame::GetPianoRollView() const {
    return dynamic_cast<IPianoRollGrid*>(GetInnerPane(2, 1));
}
IPianoRollValuePane* CPianoRollViewFrame::GetControllerView() const {
    return dynamic_cast<IPianoRollValuePane*>(GetInnerPane(3, 1));
}
CPianoRollTrackListView* CPianoRollViewFrame::GetTrackListView() const {
    if (!m_outer.m_hWnd)
        return nullptr;
    return dynamic_cast<CPianoRollTrackListView*>(m_outer.GetPane(0, 1));
}

CView* CPianoRollViewFrame::GetMainView() {
    return dynamic_cast<CView*>(GetInnerPane(2, 1));
}

// Null means either an id that is not in the tables or a control that could not be created, so
// callers have to test the result.
CWnd* CPianoRollViewFrame::GetControl(UINT id) const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (kPrButtons[i].id == id)
            return m_buttons[i].get();
    }
    for (std::size_t i = 0; i < m_faders.size(); ++i) {
        if (kPrFaderIds[i] == id)
            return m_faders[i].get();
    }
    return nullptr;
}

CZoomFader* CPianoRollViewFrame::fader(UINT id) const {
    return dynamic_cast<CZoomFader*>(GetControl(id));
}
CChkBit* CPianoRollViewFrame::button(UINT id) const {
    return dynamic_cast<CChkBit*>(GetControl(id));
}

// ---------------------------------------------------------------- creation

BOOL CPianoRollViewFrame::createPane(int row, int col, PianoRollPane pane,
                                     CCreateContext* context) {
    // A pane without a registered class gets the empty pane view. The grid positions stay filled,
    // and the lookups by interface return null for that place.
    const CRuntimeClass* cls = GetPianoRollPaneClass(pane);
    if (!cls)
        cls = CRuntimeClass::FromName("CEmptyPaneView");
    return cls && m_inner.CreateView(row, col, cls, SIZE{1, 2 * m_lineHeight}, context);
}

// The caller has three results to tell apart: TRUE for success, FALSE when the document or a pane
// is missing, and -1 when the controls cannot be created.
int CPianoRollViewFrame::CreatePanes(CCreateContext* context) {
    m_doc = context ? dynamic_cast<CQuorvaneDoc*>(context->m_pCurrentDoc) : nullptr;
    if (!m_doc)
        return FALSE;
    const DisplayFonts& fonts = GetDisplayFonts();
    // The lower limits keep row heights and column widths above zero if the fonts report no size;
    // both values are multiplied into the layout below.
    m_lineHeight = std::max(fonts.lineHeight, 8);
    m_charWidth = std::max(fonts.avgCharWidth, 1);
    const int LH = m_lineHeight, AVG = m_charWidth;
    m_trackListWidth = 20 * AVG;
    m_controllerHeight = kMaxControllerRow + 2 * GetSystemMetrics(SM_CYBORDER);
    // Fills the track set without a layout, since neither splitter has been created yet.
    InitTracksFromDocument(m_doc, FALSE);

    if (!m_outer.CreateStatic(m_host, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    if (!m_outer.CreateView(0, 1, GetPianoRollTrackListClass(), SIZE{0, 1}, context))
        return FALSE;
    m_outer.SetColumnInfo(1, m_trackListWidth, 0);
    // Changes the places on screen only: the track list comes first but keeps column number 1,
    // which GetTrackListView uses.
    m_outer.SetColumnOrder({1, 0});
    // The inner splitter is itself pane (0, 0) of the outer one, hence the control id taken from
    // that position.
    if (!m_inner.CreateStatic(&m_outer, 4, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                              CSplitterWnd::IdFromRowCol(0, 0)))
        return FALSE;
    m_outer.SetColumnInfo(0, 100 * AVG, 0);
    const CRuntimeClass* empty = CRuntimeClass::FromName("CEmptyPaneView");
    // The template's view class stands in the piano roll's place when it is the piano roll.
    const CRuntimeClass* grid = context->m_pNewViewClass;
    if (!grid || grid != GetPianoRollPaneClass(PianoRollPane::PianoRoll))
        grid = GetPianoRollPaneClass(PianoRollPane::PianoRoll);
    if (!empty || !m_inner.CreateView(0, 0, empty, SIZE{1, 2 * LH}, context) ||
        !createPane(0, 1, PianoRollPane::TimeRuler, context) ||
        !createPane(1, 0, PianoRollPane::DrumLabels, context) ||
        !createPane(1, 1, PianoRollPane::DrumGrid, context) ||
        !createPane(2, 0, PianoRollPane::Keyboard, context) ||
        !m_inner.CreateView(2, 1, grid ? grid : empty, SIZE{1, 2 * LH}, context) ||
        !createPane(3, 0, PianoRollPane::ControllerLabels, context) ||
        !createPane(3, 1, PianoRollPane::Controller, context))
        return FALSE;
    // Heights in text lines, with two lines as the minimum. A line height of 16 gives 32, 1600,
    // 1600 and 0, so the controller row starts closed and the two grids ask for more than most
    // windows have.
    const int factors[4] = {2, 100, 100, 0};
    for (int row = 0; row < 4; ++row)
        m_inner.SetRowInfo(row, factors[row] * LH, 2 * LH);
    // The controls are made before the layout below, so that they exist when their places are
    // worked out.
    if (!createControls())
        return -1;
    m_inner.SetColumnInfo(0, 15 * AVG, 0);
    m_inner.ShowScrollBars(TRUE);
    m_inner.RecalcLayout();
    m_inner.HideScrollBar(m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstHScroll)), 0,
                          FALSE);
    m_inner.HideScrollBar(m_inner.GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll)), 0,
                          TRUE);
    // Shows the controller row ahead of the note grid. The row numbers stay as created, so the
    // note grid is still found at row 2 and the controller at row 3.
    m_inner.SetRowOrder({0, 1, 3, 2});
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host)) {
        if (auto* pane = dynamic_cast<CView*>(GetInnerPane(2, 1)))
            frame->SetActiveView(pane, FALSE);
    }
    // The ruler zooms in as far as the time fader reaches.
    if (auto* limit = dynamic_cast<IZoomLimitRuler*>(GetInnerPane(0, 1)))
        limit->SetMaxZoom(kMaxTimeZoom);
    return TRUE;
}

// Only a missing tooltip window makes this fail. A button or fader that cannot be created is
// skipped and its slot stays null.
BOOL CPianoRollViewFrame::createControls() {
    m_tooltip = std::make_unique<COurToolTipCtrl>();
    if (!m_tooltip->Create(m_host, 0x01))
        return FALSE;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const PrButtonSpec& spec = kPrButtons[i];
        auto chk = std::make_unique<CChkBit>(0, spec.id == ID_PR_ZOOM_TOOL ? TRUE : FALSE);
        const DWORD style = WS_CHILD | WS_VISIBLE | (spec.check ? BS_CHECKBOX : 0);
        if (!chk->Create(u"", style, RECT{0, 0, 0, 0}, &m_inner, spec.id, spec.bitmap))
            continue;
        // The splitter is the parent, which fixes the coordinates, while the host window is the
        // owner.
        chk->SetOwner(m_host);
        chk->SetAutoRepeat(spec.repeat ? TRUE : FALSE);
        std::u16string tip;
        // The tip that names the shortcut keys is preferred; without one, the string resource with
        // the command's id is used.
        if (shell::GetToolTipWithKeys(tip, spec.id) && !tip.empty())
            m_tooltip->AddWindowTool(chk.get(), tip.c_str());
        else
            m_tooltip->AddToolFromString(chk.get(), spec.id);
        m_buttons[i] = std::move(chk);
    }
    const COLORREF face = GetSysColor(COLOR_3DFACE), shadow = GetSysColor(COLOR_3DSHADOW);
    for (std::size_t i = 0; i < m_faders.size(); ++i) {
        const bool horizontal = kPrFaderIds[i] == ID_PR_TIME_FADER;
        // The vertical faders run from 12 for out down to 2 for in, because a smaller zoom value
        // means taller rows. The time fader runs the other way, from 1 up to kMaxTimeZoom.
        const float first = horizontal ? 1.0f : 12.0f, second = horizontal ? kMaxTimeZoom : 2.0f;
        const float initial = horizontal ? 400.0f : 12.0f;
        auto zf = std::make_unique<CZoomFader>(
            first, second, first, second, initial, initial, FALSE,
            horizontal ? CZoomFader::kHorizontal : CZoomFader::kVertical, u"Zoom", u"", TRUE, 128,
            shadow, FALSE, FALSE, FALSE, FALSE, 1.0f, 4, FALSE, RGB(0, 0, 0), FALSE, face);
        zf->SetCount(2);
        zf->SetMarking(0, u"Out", first, 0);
        zf->SetMarking(1, u"In", second, 0);
        if (!zf->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &m_inner,
                        kPrFaderIds[i]))
            continue;
        zf->SetOwner(m_host);
        m_tooltip->AddToolFromString(zf.get(), kPrFaderIds[i]);
        m_faders[i] = std::move(zf);
    }
    // Moves the vertical faders from their built-in start value to the zoom values the frame
    // holds.
    setFader(kNoteKind, m_zoom[kNoteKind]);
    setFader(kDrumKind, m_zoom[kDrumKind]);
    return TRUE;
}

// Follows the convention of a window's create handler: 0 lets the creation go on and -1 stops it.
int CPianoRollViewFrame::OnHostCreate() {
    if (!m_accel)
        m_accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kPianoRollAccelerators));
    m_toolbar = std::make_unique<CFlatBar>();
    if (!m_toolbar->CreateEx(m_host, kToolbarTransparent, WS_CHILD | WS_VISIBLE | CBRS_TOP,
                             AFX_IDW_TOOLBAR))
        return -1;
    m_toolbar->SetFlat(TRUE);
    m_toolbar->LoadSharedArrowBitmap();
    if (!m_toolbar->LoadToolBar(kPianoRollToolbar))
        return -1;
    // The draw tool, the pattern brush, the track choice and the custom grid carry drop-down
    // menus; the snap button's arrow opens the snap dialog.
    for (UINT id : {ID_PR_TOOL_DRAW, ID_PR_TOOL_PATTERN, ID_PR_PICK_TRACKS, ID_PR_RULER_SNAP,
                    ID_PR_CUSTOM_GRID}) {
        const int index = m_toolbar->CommandToIndex(id);
        // Adds the drop-down bit to the style the button already has. Buttons that are not on the
        // toolbar have a negative index and are passed over.
        if (index >= 0)
            m_toolbar->SetButtonStyle(index, m_toolbar->GetButtonStyle(index) | TBBS_DROPDOWN);
    }
    DWORD barStyle = m_toolbar->GetBarStyle() | CBRS_FLYBY;
    barStyle = COurToolTipCtrl::AreToolTipsActive() ? (barStyle | CBRS_TOOLTIPS)
                                                    : (barStyle & ~CBRS_TOOLTIPS);
    m_toolbar->SetBarStyle(barStyle & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
    InitTracksFromDocument(GetProjectDocument(), FALSE);
    // Until a saved window state is read back the rows follow the kinds of the tracks.
    ApplyRowHeights(m_rowHeights[kDrumKind], m_rowHeights[kNoteKind], 0);
    // Needs the loaded toolbar, whose buttons show the check mark, and the panes, which receive
    // the tool.
    SelectTool(kToolSelect);
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host))
        frame->RecalcLayout();
    if (CPianoRollTrackListView* list = GetTrackListView())
        list->FillList();
    return 0;
}

// Gives the keyboard to the grid that shows the current track, testing the drum kind first.
// Without a current track the focus stays where it is.
void CPianoRollViewFrame::OnHostSetFocus() {
    const std::int32_t id = GetCurrentTrack(kEitherKind);
    CWnd* pane = nullptr;
    if (id != -1 && id == GetCurrentTrack(kDrumKind))
        pane = GetInnerPane(1, 1);
    else if (id != -1 && id == GetCurrentTrack(kNoteKind))
        pane = GetInnerPane(2, 1);
    auto* view = dynamic_cast<CView*>(pane);
    if (!view)
        return;
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host))
        frame->SetActiveView(view, TRUE);
    // A hidden grid becomes the active view but does not take the keyboard focus.
    if (view->m_hWnd && ::IsWindowVisible(view->m_hWnd))
        ::SetFocus(view->m_hWnd);
}

// ---------------------------------------------------------------- scroll-bar controls

void CPianoRollViewFrame::OnRecalcLayout(CSplitterWndEx*) {
    placeControls();
}

// Shortens the scroll bars and puts buttons and faders in the space gained. The cut is taken from
// the present size of a bar, so this must follow a fresh splitter layout; two runs in a row would
// shorten the bars twice.
void CPianoRollViewFrame::placeControls() {
    if (!m_inner.m_hWnd)
        return;
    auto bar = [this](UINT id) { return m_inner.GetDlgItem(static_cast<int>(id)); };
    CWnd* drumBar = bar(CSplitterWnd::kFirstVScroll + 1);
    CWnd* rollBar = bar(CSplitterWnd::kFirstVScroll + 2);
    CWnd* leftBar = bar(CSplitterWnd::kFirstHScroll);
    CWnd* timeBar = bar(CSplitterWnd::kFirstHScroll + 1);
    const RECT drumRect = PrRectIn(drumBar, &m_inner), leftRect = PrRectIn(leftBar, &m_inner);
    // The system's scroll bar size steps in when a bar is missing or has no extent, so the
    // controls do not shrink to nothing.
    const int w = std::max<int>(drumRect.right - drumRect.left, GetVScrollWidth());
    const int h = std::max<int>(leftRect.bottom - leftRect.top, GetHScrollHeight());

    // Vertical bars: the controls stacked under the shortened bar, or hidden on a short bar.
    // A row laid out with no height keeps its bar where it was: the row's size decides.
    auto stack = [&](int row, CWnd* scroll, std::initializer_list<UINT> ids,
                     std::initializer_list<int> heights, int need, int cut) {
        if (!scroll)
            return;
        RECT r = PrRectIn(scroll, &m_inner);
        if (need > std::min<int>(r.bottom - r.top, m_inner.RowInfo(row).nCurSize)) {
            // An empty rectangle hides the controls, and the bar keeps its full length.
            for (UINT id : ids)
                PrMoveControl(GetControl(id), RECT{0, 0, 0, 0});
            return;
        }
        r.bottom -= cut;
        PrMoveControl(scroll, r);
        int y = r.bottom;
        // Heights are paired with ids by position, so both lists need the same number of entries.
        auto height = heights.begin();
        for (UINT id : ids) {
            PrMoveControl(GetControl(id), RECT{r.left + 1, y, r.left + w, y + *height});
            y += *height++;
        }
    };
    // With w 17 the drum controls take 2 * 17 + 8 = 42 pixels, and 50 are required so that at
    // least 8 remain for the bar. The note grid has one button more: it takes 59 and requires 67.
    stack(1, drumBar, {ID_PR_DRUM_ZOOM_OUT, ID_PR_DRUM_FADER, ID_PR_DRUM_ZOOM_IN}, {w, 8, w},
          2 * (w + 8), 2 * w + 8);
    stack(2, rollBar, {ID_PR_ZOOM_TOOL, ID_PR_ZOOM_OUT, ID_PR_FADER, ID_PR_ZOOM_IN}, {w, w, 8, w},
          3 * w + 16, 3 * w + 8);

    // Column 0's bar gives its right end to the controller pane button.
    if (leftBar) {
        RECT r = leftRect;
        r.right -= h;
        PrMoveControl(leftBar, r);
        PrMoveControl(GetControl(ID_PR_CONTROLLER_PANE),
                      RECT{r.right, r.top, r.right + h, r.top + h});
    }
    // Column 1's bar: zoom out, the fader and zoom in at its right end.
    if (timeBar) {
        RECT r = PrRectIn(timeBar, &m_inner);
        const UINT ids[3] = {ID_PR_TIME_ZOOM_OUT, ID_PR_TIME_FADER, ID_PR_TIME_ZOOM_IN};
        // With h 17 the two buttons and the fader take 42 pixels. On a shorter bar they are hidden
        // and the bar is left alone.
        if (2 * h + 8 > r.right - r.left) {
            for (UINT id : ids)
                PrMoveControl(GetControl(id), RECT{0, 0, 0, 0});
        } else {
            r.right -= 2 * h + 8;
            PrMoveControl(timeBar, r);
            int x = r.right;
            const int widths[3] = {h, 8, h};
            for (int i = 0; i < 3; ++i) {
                PrMoveControl(GetControl(ids[i]), RECT{x, r.top + 1, x + widths[i], r.top + h});
                x += widths[i];
            }
        }
    }
    for (auto& b : m_buttons) {
        if (b && b->m_hWnd)
            ::InvalidateRect(b->m_hWnd, nullptr, TRUE);
    }
    for (auto& f : m_faders) {
        if (f && f->m_hWnd)
            ::InvalidateRect(f->m_hWnd, nullptr, TRUE);
    }
}

// ---------------------------------------------------------------- rows

void CPianoRollViewFrame::ApplyRowHeights(int drumHeight, int pianoRollHeight,
                                          int controllerHeight) {
    // The grid in use first asks for 1000 pixels, more than its share; after a layout its real
    // height is read back, and the controller row is taken out of that. The drum and note heights
    // passed in therefore matter mainly for which grids are open.
    if (!m_inner.m_hWnd)
        return;
    const int S = GetSystemMetrics(SM_CYFRAME);
    // The controller height has an upper limit but no lower one; zero or less closes the row at
    // the end of the method.
    const int C = std::min(controllerHeight, kMaxControllerRow);
    const bool hasDrum = m_tracks.HasKind(kDrumKind), hasNote = m_tracks.HasKind(kNoteKind);
    int cur = 0, minDrum = 0, minRoll = 0, minCtrl = 0;
    m_inner.GetRowInfo(1, cur, minDrum);
    m_inner.GetRowInfo(2, cur, minRoll);
    m_inner.GetRowInfo(3, cur, minCtrl);
    // The drum grid stands alone when there are no note tracks, or when the note height is 0. This
    // is tested first, so with both heights 0 and both kinds present the drum grid is the one
    // shown.
    if (hasDrum && (!hasNote || pianoRollHeight == 0)) {
        m_inner.SetRowInfo(1, 1000, minDrum);
        m_inner.SetRowInfo(2, 0, minRoll);
        if (C > 0) {
            // Turns the 1000 asked for into the height that fits, which GetRowInfo then returns.
            // Without it the subtraction would start from 1000.
            m_inner.RecalcLayout();
            int D = 0, min = 0;
            m_inner.GetRowInfo(1, D, min);
            // With a real height of 600, a frame width of 4 and a controller row of 60, the drum
            // row gets 600 - 10 - 60 = 530. In a very low window the result stops at 0.
            m_inner.SetRowInfo(1, std::max(0, D - (2 * S + 2) - C), min);
            m_inner.SetRowInfo(3, C, minCtrl);
        }
    } else {
        const bool noteOnly = hasNote && (!hasDrum || drumHeight == 0);
        m_inner.SetRowInfo(1, noteOnly ? 0 : drumHeight, minDrum);
        m_inner.SetRowInfo(2, 1000, minRoll);
        if (C > 0) {
            m_inner.RecalcLayout();
            int P = 0, min = 0;
            m_inner.GetRowInfo(2, P, min);
            // One frame width is allowed for here: 600 - 60 - 4 = 536 with the same numbers.
            m_inner.SetRowInfo(2, std::max(0, P - C - S), min);
            m_inner.SetRowInfo(3, C, minCtrl);
        }
    }
    if (C <= 0)
        m_inner.SetRowInfo(3, 0, minCtrl);
    m_inner.RecalcLayout();
}

// ---------------------------------------------------------------- tracks

void CPianoRollViewFrame::InitTracksFromDocument(CQuorvaneDoc* doc, BOOL withLayout) {
    if (!doc)
        return;
    CSet<std::int32_t> set;
    AskDocAppView(doc, &set, TRUE);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < set.GetCount(); ++i)
        ids.push_back(set.GetAt(i));
    m_tracks.AddTracks(ids, KeyDown(VK_SHIFT) && KeyDown(VK_CONTROL));
    // The controller row keeps its present height, while the two grids return to the heights
    // stored in m_rowHeights.
    if (withLayout) {
        int cur = 0, min = 0;
        if (m_inner.m_hWnd)
            m_inner.GetRowInfo(3, cur, min);
        ApplyRowHeights(m_rowHeights[kDrumKind], m_rowHeights[kNoteKind], cur);
        repaintPanes();
        repaintTrackList(TRUE);
    }
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host); frame && frame->m_hWnd)
        frame->OnUpdateFrameTitle(TRUE);
}

void CPianoRollViewFrame::RefreshAfterTrackSetChange() {
    // Remembered before the new choice is made, so the note grid is told about a change only when
    // its track really differs.
    const std::int32_t noteTrack = m_tracks.GetCurrentTrack(kNoteKind);
    m_tracks.RepickCurrentTracks();
    if (m_tracks.GetCurrentTrack(kNoteKind) != noteTrack)
        noteTrackChanged();
    int cur = 0, min = 0;
    if (m_inner.m_hWnd)
        m_inner.GetRowInfo(3, cur, min);
    ApplyRowHeights(m_rowHeights[kDrumKind], m_rowHeights[kNoteKind], cur);
    repaintPanes();
    repaintTrackList(TRUE);
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_host); frame && frame->m_hWnd)
        frame->OnUpdateFrameTitle(TRUE);
}

// Starts at row 1: the status pane and the ruler do not depend on the tracks, the tool or the
// vertical zoom.
void CPianoRollViewFrame::repaintPanes() {
    for (int row = 1; row < 4; ++row) {
        for (int col = 0; col < 2; ++col) {
            if (CWnd* pane = GetInnerPane(row, col); pane && pane->m_hWnd)
                ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
        }
    }
}

void CPianoRollViewFrame::repaintTrackList(BOOL refill) {
    CPianoRollTrackListView* list = GetTrackListView();
    if (!list || !list->m_hWnd)
        return;
    if (refill)
        list->FillList();
    else
        ::InvalidateRect(list->GetListBox().m_hWnd, nullptr, TRUE);
}

// Posted rather than sent, so the window closes after the present handler has returned. The
// callers still use this object after the call.
void CPianoRollViewFrame::postClose() {
    if (m_host && m_host->m_hWnd)
        ::PostMessageW(m_host->m_hWnd, WM_CLOSE, 0, 0);
}

void CPianoRollViewFrame::noteTrackChanged() {
    if (auto* grid = dynamic_cast<CPianoRollView*>(GetPianoRollView()))
        grid->OnFocusTrackChanged();
}

void CPianoRollViewFrame::SetCurrentTrack(std::int32_t id) {
    bool drumPanes = false;
    const std::int32_t noteTrack = m_tracks.GetCurrentTrack(kNoteKind);
    // When the track set reports no change, neither the panes nor the list are told.
    if (!m_tracks.SetCurrentTrack(id, &drumPanes))
        return;
    // A drum track can become current while the note track stays the same, hence the separate
    // test.
    if (m_tracks.GetCurrentTrack(kNoteKind) != noteTrack)
        noteTrackChanged();
    repaintPanes();
    if (auto* values = dynamic_cast<CControllerView*>(GetInnerPane(3, 1)))
        values->OnCurrentTrackChanged();
    if (CPianoRollTrackListView* list = GetTrackListView(); list && list->m_hWnd)
        list->SyncSelection();
}

// Ignores the lock, unlike GetTrackColor. A track that has left the document gets the window
// background colour.
COLORREF CPianoRollViewFrame::GetOwnTrackColor(std::int32_t id) {
    CQuorvaneDoc* doc = GetProjectDocument();
    const std::int32_t position = PositionOf(id);
    return doc && position >= 0 ? GetTrackColor2(position, doc->GetSeq())
                                : GetSysColor(COLOR_WINDOW);
}

COLORREF CPianoRollViewFrame::GetTrackColor(std::int32_t id) {
    return m_tracks.IsLocked(id) ? RGB(0xC0, 0xC0, 0xC0) : GetOwnTrackColor(id);
}

// Returns the state that holds after the call, not whether something changed. A caller that asked
// for a change which did not happen sees the old state. LockTrack works the same way.
BOOL CPianoRollViewFrame::ShowTrack(std::int32_t id, BOOL on) {
    if (m_tracks.ShowTrack(id, on != FALSE))
        repaintPanes();
    return m_tracks.IsShown(id) ? TRUE : FALSE;
}

BOOL CPianoRollViewFrame::LockTrack(std::int32_t id, BOOL on) {
    if (m_tracks.LockTrack(id, on != FALSE))
        repaintPanes();
    return m_tracks.IsLocked(id) ? TRUE : FALSE;
}

void CPianoRollViewFrame::MoveTrack(int from, int to) {
    if (m_tracks.MoveTrack(from, to))
        repaintPanes();
}

// TRUE means that the track is gone and the window goes on. FALSE covers a refused removal as well
// as removal of the last track, after which the window closes.
BOOL CPianoRollViewFrame::RemoveTrack(std::int32_t id) {
    switch (m_tracks.RemoveTrack(id)) {
        case CPianoRollTrackSet::Removal::Refused:
            return FALSE;
        case CPianoRollTrackSet::Removal::Kept:
            return TRUE;
        case CPianoRollTrackSet::Removal::Emptied:
            postClose();
            return FALSE;
    }
    return FALSE;
}

BOOL CPianoRollViewFrame::SyncWithDocument() {
    // A notification that arrives while the track set is in the middle of its own change is turned
    // away, so the set is not altered underneath that change.
    if (m_tracks.IsChangeInProgress())
        return FALSE;
    bool changed = false;
    // A false result means that there is nothing left to show, so the window closes itself.
    if (!m_tracks.SyncWithDocument(&changed)) {
        postClose();
        return FALSE;
    }
    if (changed)
        repaintPanes();
    return TRUE;
}

void CPianoRollViewFrame::StepTrackSet(int delta) {
    m_tracks.StepTrackSet(delta);
    RefreshAfterTrackSetChange();
}

// With all set, the listed tracks still present in the document are added; otherwise just the
// current note track, if there is one. A null set is accepted and still gives TRUE.
BOOL CPianoRollViewFrame::CollectTracks(CSet<std::int32_t>* set, BOOL all) {
    if (!set)
        return TRUE;
    if (all) {
        for (std::int32_t id : m_tracks.List()) {
            // The list can hold a track that the document has already removed, so each id is
            // checked first.
            if (PositionOf(id) >= 0)
                set->Add(id);
        }
    } else if (const std::int32_t id = GetCurrentTrack(kNoteKind); id != -1) {
        set->Add(id);
    }
    return TRUE;
}

void CPianoRollViewFrame::FormatTitle(CString& title) {
    title += u" - ";
    if (LPCWSTR text = LoadResString(kPianoRollTitleString))
        title += text;
    title += u" - ";
    // One track is named in the title. With none or several, the general text is used instead.
    if (m_tracks.List().size() == 1) {
        CQuorvaneDoc* doc = GetProjectDocument();
        if (CTrack* track = doc ? doc->GetTrackById(m_tracks.List().front()) : nullptr)
            title += track->GetName(FALSE);
    } else if (LPCWSTR many = LoadResString(kPianoRollManyTracksString)) {
        title += many;
    }
}

// The text becomes the window text of the pane in the top left corner. With updateNow it is
// painted before the call returns instead of at the next paint message.
void CPianoRollViewFrame::SetStatusText(LPCWSTR text, BOOL updateNow) {
    CEmptyPaneView* pane = GetEmptyPane();
    if (!pane || !pane->m_hWnd)
        return;
    pane->SetWindowText(text ? text : u"");
    ::InvalidateRect(pane->m_hWnd, nullptr, TRUE);
    if (updateNow)
        ::UpdateWindow(pane->m_hWnd);
}

// ---------------------------------------------------------------- tools

void CPianoRollViewFrame::SelectTool(int tool) {
    // An unknown tool number installs the selection tool but leaves no button checked.
    // GetCheckedTool reports the selection tool in that state too, so panes and frame agree.
    const bool known = tool >= kToolSelect && tool <= kToolPattern;
    const int installed = known ? tool : kToolSelect;
    if (IPianoRollGrid* grid = GetPianoRollView())
        grid->InstallTool(installed);
    if (IPianoRollGrid* grid = GetDrumGridView())
        grid->InstallTool(installed);
    // The pattern brush is not handed to the controller pane, which goes on with the tool it had.
    if (installed != kToolPattern) {
        if (IPianoRollValuePane* values = GetControllerView())
            values->InstallTool(installed);
    }
    // At most one entry is true afterwards. RouteCommand reads these flags when the buttons are
    // updated, so they must change together with the tool.
    m_toolChecks.fill(false);
    if (known)
        m_toolChecks[static_cast<std::size_t>(tool - kToolSelect)] = true;
    if (m_toolbar && m_toolbar->m_hWnd) {
        for (int i = 0; i < 6; ++i) {
            const int index = m_toolbar->CommandToIndex(kToolCommands[i]);
            if (index >= 0) {
                // Changes the checked bit alone, so the drop-down arrows set in OnHostCreate
                // survive.
                const UINT style = m_toolbar->GetButtonStyle(index);
                m_toolbar->SetButtonStyle(index, m_toolChecks[static_cast<std::size_t>(i)]
                                                     ? (style | TBBS_CHECKED)
                                                     : (style & ~TBBS_CHECKED));
            }
        }
    }
}

BOOL CPianoRollViewFrame::IsToolChecked(int tool) const {
    if (tool < kToolSelect || tool > kToolPattern)
        return FALSE;
    return m_toolChecks[static_cast<std::size_t>(tool - kToolSelect)] ? TRUE : FALSE;
}

int CPianoRollViewFrame::GetCheckedTool() const {
    for (int i = 0; i < 6; ++i) {
        if (m_toolChecks[static_cast<std::size_t>(i)])
            return kToolSelect + i;
    }
    return kToolSelect;
}

// The zoom button works through the selection tool, whose band marks the area to zoom to. The
// second press brings back the tool and the cursor of before.
void CPianoRollViewFrame::ToggleZoomTool() {
    if (!m_zoomToolOn) {
        // Read before SelectTool, which clears the check marks that GetCheckedTool looks at.
        m_savedTool = GetCheckedTool();
        m_savedCursor = ::GetCursor();
        SelectTool(kToolSelect);
        m_zoomToolOn = TRUE;
    } else {
        m_zoomToolOn = FALSE;
        SelectTool(m_savedTool);
        // Shows the old cursor at once instead of waiting for the next mouse movement.
        if (m_savedCursor)
            ::SetCursor(m_savedCursor);
    }
    if (CChkBit* b = button(ID_PR_ZOOM_TOOL))
        b->SetCheck(m_zoomToolOn ? 1 : 0);
}

// ---------------------------------------------------------------- vertical zoom

int CPianoRollViewFrame::GetVerticalZoom(int kind) const {
    return kind == kNoteKind || kind == kDrumKind ? m_zoom[kind] : 0;
}

// Stores the value and nothing else: no history, no repaint, and the fader stays put.
// SetVerticalZoom is the one that updates the grid.
void CPianoRollViewFrame::SetVerticalZoomValue(int kind, int z) {
    if (kind == kNoteKind || kind == kDrumKind)
        m_zoom[kind] = z;
}

int CPianoRollViewFrame::RowsToPixels(int kind, int n) const {
    if (kind != kNoteKind && kind != kDrumKind)
        return 0;
    return PianoRollRowHeight(kind, m_lineHeight, m_zoom[kind]) * n;
}

int CPianoRollViewFrame::PixelsToRows(int kind, int px) const {
    if (kind != kNoteKind && kind != kDrumKind)
        return 0;
    const int height = PianoRollRowHeight(kind, m_lineHeight, m_zoom[kind]);
    // Rounds down, so a row that is partly visible does not count: 50 pixels at a row height of 16
    // give 3. A height of 0 gives 0 instead of a division by zero.
    return height > 0 ? px / height : 0;
}

// The grid is asked first; the stored row stands in while there is no grid.
int CPianoRollViewFrame::GetPianoRollTopRow() const {
    if (IPianoRollGrid* grid = GetPianoRollView())
        return grid->GetTopRow();
    return m_topRow[kNoteKind];
}

int CPianoRollViewFrame::GetDrumGridTopRow() const {
    if (IPianoRollGrid* grid = GetDrumGridView())
        return grid->GetTopRow();
    return m_topRow[kDrumKind];
}

// Grid and labels have to be moved together, or the names would stand beside the wrong rows.
void CPianoRollViewFrame::SetTopRow(int kind, int row) {
    if (kind != kNoteKind && kind != kDrumKind)
        return;
    m_topRow[kind] = row;
    IPianoRollGrid* grid = kind == kNoteKind ? GetPianoRollView() : GetDrumGridView();
    if (grid)
        grid->SetTopRow(row);
    if (kind == kDrumKind) {
        if (IPianoRollRowLabels* labels = GetDrumLabelView())
            labels->SetLabelTopRow(row);
    } else if (IPianoRollRowLabels* keys = GetKeyboardView()) {
        // The keyboard counts its rows from the opposite end: grid row 60 becomes 67 and row 127
        // becomes 0. Larger rows also stop at 0.
        keys->SetLabelTopRow(std::max(0, 127 - row));
    }
}

// Puts the row in the middle of the pane. With 320 pixels and 10 per row, half the pane is 16
// rows, so row 60 gives top row 44 and row 5 gives 0.
void CPianoRollViewFrame::ScrollToPitch(int kind, int row) {
    CWnd* pane = GetInnerPane(kind == kNoteKind ? 2 : 1, 1);
    const int R = PixelsToRows(kind, PrClientHeight(pane) / 2);
    SetTopRow(kind, std::clamp(row - R, 0, 127));
}

void CPianoRollViewFrame::setFader(int kind, int z) {
    if (CZoomFader* f = fader(kind == kNoteKind ? ID_PR_FADER : ID_PR_DRUM_FADER))
        f->SetPos(static_cast<float>(z), FALSE);
}

void CPianoRollViewFrame::SetVerticalZoom(int kind, int z, BOOL remember) {
    if (kind != kNoteKind && kind != kDrumKind)
        return;
    // The history records the present view, so it has to be pushed before m_zoom changes.
    if (remember)
        PushZoomHistory();
    m_zoom[kind] = z;
    if (kind == kNoteKind) {
        if (IPianoRollGrid* grid = GetPianoRollView())
            grid->RecalcRows();
    } else {
        IPianoRollRowLabels* labels = GetDrumLabelView();
        const int rows = labels ? labels->GetLabelRowCount() + labels->GetFirstRowOffset() : 0;
        // M is the last top row that still fills the pane, at the new zoom set above. With 40 rows
        // and 25 visible it is 15, so a top row of 20 moves back to 15. When everything fits M is
        // 0 or less, and the top row becomes 0.
        const int M = rows - PixelsToRows(kDrumKind, PrClientHeight(GetInnerPane(1, 1)));
        SetTopRow(kDrumKind, std::clamp(GetDrumGridTopRow(), 0, std::max(0, M)));
        if (IPianoRollGrid* grid = GetDrumGridView())
            grid->RecalcRows();
    }
    repaintPanes();
}

void CPianoRollViewFrame::ZoomIn(int kind, BOOL shift) {
    const int z = GetVerticalZoom(kind);
    // Zooming in lowers the value, and 2 is the end of the fader, so below 3 there is no step
    // left.
    if (z < 3)
        return;
    const int next = PianoRollZoomInStep(z, shift != FALSE);
    SetVerticalZoom(kind, next, TRUE);
    // SetVerticalZoom does not move the fader, so each caller outside the fader's own handler does
    // it.
    setFader(kind, next);
}

void CPianoRollViewFrame::ZoomOut(int kind, BOOL shift) {
    const int z = GetVerticalZoom(kind);
    // 12 is the fully zoomed out end. A row height of 0 or less also stops the step.
    if (z >= 12 || PianoRollRowHeight(kind, m_lineHeight, z) <= 0)
        return;
    const int next = PianoRollZoomOutStep(z, shift != FALSE);
    SetVerticalZoom(kind, next, TRUE);
    setFader(kind, next);
}

void CPianoRollViewFrame::OnFaderNotify(UINT id, UINT code) {
    CZoomFader* f = fader(id);
    if (!f)
        return;
    if (id == ID_PR_TIME_FADER) {
        if (code == CZoomFader::kPressed) {
            if (ITimeRuler* ruler = GetTimeRuler())
                ruler->PushZoomHistory();
        } else if (code == CZoomFader::kChanged) {
            // The fader gives fractions, but the ruler gets whole values: 399.7 becomes 399.
            if (ITimeRuler* ruler = GetTimeRuler())
                ruler->SetZoom(std::trunc(f->GetPos()));
        }
        return;
    }
    const int kind = id == ID_PR_FADER ? kNoteKind : kDrumKind;
    // One history step is stored when the fader is pressed. The changes that follow do not add
    // any, so a whole drag is undone in one go.
    if (code == CZoomFader::kPressed) {
        PushZoomHistory();
    } else if (code == CZoomFader::kChanged) {
        const int step = SnapPianoRollZoom(f->GetPos());
        // Small movements that stay within the same step cause no repaint. Once the step changes,
        // the fader is set exactly on it.
        if (step != m_zoom[kind]) {
            SetVerticalZoom(kind, step, FALSE);
            f->SetPos(static_cast<float>(step), FALSE);
        }
    }
}

// The newest step goes to the front, where PopZoomHistory takes it. It holds the top row and zoom
// of the note grid.
void CPianoRollViewFrame::PushZoomHistory() {
    try {
        m_history.insert(m_history.begin(),
                         CZoomHistoryStep{GetPianoRollTopRow(), m_zoom[kNoteKind]});
    } catch (const std::bad_alloc&) {
        // The history stays as it was.
    }
}

void CPianoRollViewFrame::PopZoomHistory() {
    if (m_history.empty())
        return;
    // Copied, because erasing the first entry would leave a reference to it showing another step
    // or nothing.
    const CZoomHistoryStep step = m_history.front();
    m_history.erase(m_history.begin());
    // Nothing is pushed while going back, so repeated calls walk through older and older views
    // until the list is empty.
    m_zoom[kNoteKind] = step.zoom;
    setFader(kNoteKind, step.zoom);
    SetTopRow(kNoteKind, step.topRow);
    if (IPianoRollGrid* grid = GetPianoRollView())
        grid->RecalcRows();
    repaintPanes();
}

void CPianoRollViewFrame::ZoomToRect(int kind, int a, int b, int c, int d) {
    PushZoomHistory();
    if (kind == kNoteKind) {
        // The new zoom is worked out from the present one and the marked area; c then becomes the
        // top row.
        m_zoom[kNoteKind] = PianoRollZoomToRectStep(m_zoom[kNoteKind], a, b, c, d);
        setFader(kNoteKind, m_zoom[kNoteKind]);
        SetTopRow(kNoteKind, c);
        if (IPianoRollGrid* grid = GetPianoRollView())
            grid->RecalcRows();
    }
    repaintPanes();
}

// ---------------------------------------------------------------- keys and commands

BOOL CPianoRollViewFrame::PreTranslateFrameMessage(MSG* msg) {
    // Without an accelerator table, a key message and a host window, the message is left to normal
    // handling. TRUE means that it has been used up as a shortcut.
    if (!m_accel || !msg || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST || !m_host ||
        !m_host->m_hWnd)
        return FALSE;
    const HWND focus = ::GetFocus();
    if (!focus)
        return FALSE;
    const HWND parent = ::GetParent(focus);
    CPianoRollTrackListView* list = GetTrackListView();
    // Shortcuts work when the focus is on the host, on a direct child of either splitter or in the
    // track list box. A field nested deeper, or one in another window, keeps its keys.
    const bool inside = focus == m_host->m_hWnd || (m_inner.m_hWnd && parent == m_inner.m_hWnd) ||
                        (m_outer.m_hWnd && parent == m_outer.m_hWnd) ||
                        (list && focus == list->GetListBox().m_hWnd);
    if (!inside)
        return FALSE;
    return TranslateAcceleratorW(m_host->m_hWnd, m_accel, msg) ? TRUE : FALSE;
}

BOOL CPianoRollViewFrame::RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    // A command is carried out only without extra data or a handler query, and an update needs the
    // CCmdUI passed in extra. A call that is neither, such as a query for the handler, changes
    // nothing in the branches that test these flags.
    const bool command = code == CN_COMMAND && !extra && !info;
    const bool update = code == CN_UPDATE_COMMAND_UI && extra;
    auto* ui = update ? static_cast<CCmdUI*>(extra) : nullptr;

    // Ruler commands go to the time ruler pane.
    if (id == ID_PR_RULER_SNAP || id == ID_PR_TIME_ZOOM_IN || id == ID_PR_TIME_ZOOM_OUT ||
        id == ID_PR_SNAP_DIALOG) {
        ITimeRuler* ruler = GetTimeRuler();
        if (!ruler)
            return FALSE;
        if (command)
            return ruler->OnRulerCommand(id);
        if (ui) {
            // The ruler decides, where it has an update of its own (zoom in stops at its
            // limit); its other commands are always offered.
            CWnd* pane = GetInnerPane(0, 1);
            if (!pane || !pane->OnCmdMsg(id, code, extra, info))
                ui->Enable(TRUE);
            return TRUE;
        }
        return FALSE;
    }
    // The piano roll pane's commands; the duration buttons are the frame's when the pane
    // leaves them.
    if ((id >= 32995 && id <= 33002) || id == 33027) {
        // When the pane declines, the id goes on to the frame's own commands below.
        CWnd* pane = GetInnerPane(2, 1);
        if (pane && pane->OnCmdMsg(id, code, extra, info))
            return TRUE;
    }
    // The drum grid's switches: lengths or hits, and the velocity strip.
    if (id == 33752 || id == 33771) {
        CWnd* pane = GetInnerPane(1, 1);
        if (pane && pane->OnCmdMsg(id, code, extra, info))
            return TRUE;
    }
    if (routeFrameCommand(id, command, ui))
        return TRUE;
    // The pattern menu's items, numbered from its first dynamic id each time it is built.
    if (id >= ID_PR_FIRST_PATTERN_ITEM && id < m_nextPatternItem) {
        if (command)
            OnPatternMenuCommand(id);
        else if (ui)
            ui->Enable(TRUE);
        return command || ui ? TRUE : FALSE;
    }
    // The track list's commands.
    if (id == ID_PR_SHOW_ALL || id == ID_PR_HIDE_ALL || id == ID_PR_INVERT_SHOWN) {
        CPianoRollTrackListView* list = GetTrackListView();
        return list && list->OnCmdMsg(id, code, extra, info);
    }
    // The faders tell their gestures by notification code.
    if (id == ID_PR_FADER || id == ID_PR_DRUM_FADER || id == ID_PR_TIME_FADER) {
        // The gesture code arrives in place of the command code. Other codes, including updates,
        // are reported as not handled.
        if (!extra && !info &&
            (static_cast<UINT>(code) == CZoomFader::kChanged ||
             static_cast<UINT>(code) == CZoomFader::kPressed)) {
            OnFaderNotify(id, static_cast<UINT>(code));
            return TRUE;
        }
        return FALSE;
    }
    const bool shift = KeyDown(VK_SHIFT);
    for (int i = 0; i < 6; ++i) {
        // Entry i of kToolCommands is tool kToolSelect + i, and the same i indexes the check
        // flags. All three must stay in the same order.
        if (id != kToolCommands[i])
            continue;
        if (command) {
            SelectTool(kToolSelect + i);
            return TRUE;
        }
        if (ui) {
            ui->Enable(TRUE);
            ui->SetCheck(m_toolChecks[static_cast<std::size_t>(i)] ? 1 : 0);
            return TRUE;
        }
        return FALSE;
    }
    struct ZoomCommand {
        UINT id;
        int kind;
        bool in;
    };
    // Ties each zoom button to its grid and direction, so the loop below serves all four.
    constexpr ZoomCommand kZoomCommands[4] = {{ID_PR_ZOOM_IN, kNoteKind, true},
                                              {ID_PR_ZOOM_OUT, kNoteKind, false},
                                              {ID_PR_DRUM_ZOOM_IN, kDrumKind, true},
                                              {ID_PR_DRUM_ZOOM_OUT, kDrumKind, false}};
    // Zoom of the grid that shows the document's current track.
    if (id == ID_PR_CURRENT_ZOOM_IN || id == ID_PR_CURRENT_ZOOM_OUT) {
        const std::int32_t current = DocumentCurrentTrack();
        const bool drum = current != -1 && current == GetCurrentTrack(kDrumKind);
        const bool in = id == ID_PR_CURRENT_ZOOM_IN;
        // Replaces the id and goes on to the loop below, so the command acts just like the grid's
        // own zoom button. The note grid is used unless the current track is the drum grid's, also
        // when there is no current track.
        id = drum ? (in ? ID_PR_DRUM_ZOOM_IN : ID_PR_DRUM_ZOOM_OUT)
                  : (in ? ID_PR_ZOOM_IN : ID_PR_ZOOM_OUT);
        if (ui) {
            ui->Enable(TRUE);
            return TRUE;
        }
    }
    for (const ZoomCommand& z : kZoomCommands) {
        if (id != z.id)
            continue;
        if (command) {
            if (z.in)
                ZoomIn(z.kind, shift ? TRUE : FALSE);
            else
                ZoomOut(z.kind, shift ? TRUE : FALSE);
            return TRUE;
        }
        if (ui) {
            const int value = GetVerticalZoom(z.kind);
            // Uses the same limits as ZoomIn and ZoomOut: at 2 zooming in is greyed, at 12 zooming
            // out.
            ui->Enable(z.in ? value >= 3 : value < 12);
            return TRUE;
        }
        return FALSE;
    }
    if (id == ID_PR_TRACK_LIST || id == ID_PR_CONTROLLER_PANE) {
        const bool list = id == ID_PR_TRACK_LIST;
        if (command) {
            if (list)
                ToggleTrackList();
            else
                ToggleControllerPane();
            return TRUE;
        }
        if (ui) {
            // Open is judged from the present size, so the check mark is also right after a
            // splitter bar was dragged shut.
            const bool open = list ? GetTrackListWidth() > 0 : GetControllerRowHeight() > 0;
            ui->Enable(TRUE);
            ui->SetCheck(open ? 1 : 0);
            // The button beside the scroll bar is a separate control from the item behind ui, so
            // its check mark is set here too.
            if (!list) {
                if (CChkBit* b = button(ID_PR_CONTROLLER_PANE))
                    b->SetCheck(open ? 1 : 0);
            }
            return TRUE;
        }
        return FALSE;
    }
    if (id == ID_PR_ZOOM_TOOL || id == ID_PR_PREVIOUS_TRACKS || id == ID_PR_NEXT_TRACKS) {
        if (command) {
            if (id == ID_PR_ZOOM_TOOL)
                ToggleZoomTool();
            else
                StepTrackSet(id == ID_PR_NEXT_TRACKS ? 1 : -1);
            return TRUE;
        }
        if (ui) {
            ui->Enable(TRUE);
            if (id == ID_PR_ZOOM_TOOL)
                ui->SetCheck(m_zoomToolOn ? 1 : 0);
            return TRUE;
        }
    }
    // Ids not known here are reported as unhandled, so that the command routing can go on to other
    // targets.
    return FALSE;
}
