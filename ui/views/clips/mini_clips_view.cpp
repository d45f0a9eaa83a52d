/*
 * Holds the state behind a small navigator window: narrow rows for the project's tracks, a
 * horizontal scale that tries to fit the project, and a mirror of the time and row range the track
 * view shows. Document hints enter through OnUpdate, which rereads that mirror, refits the scale,
 * moves the origin to keep the mirrored range in view and repaints. Stored times are in 48.16 form
 * while the fitting functions take whole ticks, so values are shifted by 16 bits where the two
 * meet. Row positions count only the rows the track view shows, which is why the row functions ask
 * its state manager first. Views share one set of drawing objects and one click setting.
 */
#include "ui/views/clips/mini_clips_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/settings/reg_key.h"
#include "interfaces/clips_navigation.h"
#include "interfaces/project_document.h"
#include "interfaces/selection_holder.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/base_document.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

const CRuntimeClass kMiniClipsViewClass("CMiniClipsView", []() -> CWnd* { return new CMiniClipsView; });

// 960 ticks a quarter note in 48.16 form.
constexpr double kTimePerQuarter = 62914560.0;
// trackExists in OnUpdate treats this id as no track, so a track hint that carries it invalidates
// nothing.
constexpr std::int32_t kSpecialTrack = 2047;

// The drawing objects every navigator shares, made by the first and deleted by the last.
struct MiniClipsShared {
    int uses = 0;
    HBRUSH back = nullptr;
    HPEN backPen = nullptr;
    HPEN black = nullptr;
    HPEN white = nullptr;

    // Also runs when the colours change, so it first deletes the old brush and pen. Handles
    // fetched earlier through MiniClipsBackBrush or MiniClipsBackPen are dead afterwards and must
    // be fetched again; callers never own them.
    void RebuildBack() {
        if (back)
            ::DeleteObject(back);
        if (backPen)
            ::DeleteObject(backPen);
        const COLORREF c = GetColorFromTable(CMiniClipsView::kColorBackground);
        back = ::CreateSolidBrush(c);
        backPen = ::CreatePen(PS_SOLID, 0, c);
    }
    // Each view calls this once in its constructor and Release once in its destructor. The count
    // must stay balanced, or the objects leak or vanish under a view that still paints.
    void Take() {
        if (uses++ == 0) {
            black = ::CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
            white = ::CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
            RebuildBack();
        }
    }
    // The last user deletes the four objects and resets the struct, which brings the handles back
    // to null and the count to 0, so a later Take can build them afresh.
    void Release() {
        if (--uses > 0)
            return;
        for (HGDIOBJ o : {static_cast<HGDIOBJ>(back), static_cast<HGDIOBJ>(backPen), static_cast<HGDIOBJ>(black),
                          static_cast<HGDIOBJ>(white)})
            if (o)
                ::DeleteObject(o);
        *this = MiniClipsShared{};
    }
};
MiniClipsShared g_miniShared;

// One setting for every navigator: toggling it in one view changes them all, and building a new
// view reads it again from the registry.
BOOL g_leftClickMovesRect = TRUE;

BOOL ReadLeftClickMovesRect() {
    CAppRegKey key(u"MiniClipsView", 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(u"LeftClickMovesRect", 1) != 0 ? TRUE : FALSE;
}

// Rounds a 48.16 time to the nearest whole tick, halves upwards: 98304 is 1.5 ticks, and (98304 +
// 32768) >> 16 gives 2.
std::int64_t WholeTicksOf(std::int64_t t) { return (t + 0x8000) >> 16; }

}  // namespace

// The shared objects for the paint pass (mini_clips_paint.cpp).
HBRUSH MiniClipsBackBrush() { return g_miniShared.back; }
HPEN MiniClipsBackPen() { return g_miniShared.backPen; }
HPEN MiniClipsFramePen(BOOL selected) { return selected ? g_miniShared.white : g_miniShared.black; }

BOOL RegisterMiniClipsViewClass() {
    return CRuntimeClass::FromName(kMiniClipsViewClass.m_lpszClassName) ? TRUE : FALSE;
}

CMiniClipsView::CMiniClipsView() {
    m_tracker.m_nStyle = CRectTracker::solidLine | CRectTracker::resizeInside;
    m_tracker.m_rect = RECT{0, 0, 64, 100};
    m_tracker.m_sizeMin = SIZE{10, 10};
    m_tracker.m_nHandleSize = 4;
    m_tracker.m_pView = this;
    g_leftClickMovesRect = ReadLeftClickMovesRect();
    m_pNowPen = new CPen;
    m_pNowPen->CreatePen(PS_SOLID, 0, RGB(192, 192, 192));
    // The null module handle asks for the system's own cursors. Those are shared, so the
    // destructor has nothing to destroy for them.
    auto resource = [](UINT id) {
        return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)));
    };
    m_hCurEdgeWE = resource(kCursorEdgeWE);
    m_hCurEdgeNS = resource(kCursorEdgeNS);
    m_hCurNWSE = resource(kCursorNWSE);
    m_hCurNESW = resource(kCursorNESW);
    m_hCurMove = resource(IDC_SIZEALL);
    m_hCurMoveH = resource(IDC_SIZEWE);
    m_hCurMoveV = resource(IDC_SIZENS);
    m_hCurArrow = resource(IDC_ARROW);
    g_miniShared.Take();
    onCommand(kCmdLeftClickMovesRect, [this] { OnLeftClickMovesRect(); });
    onUpdateCommandUI(kCmdLeftClickMovesRect, [](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(g_leftClickMovesRect ? 1 : 0);
    });
}

CMiniClipsView::~CMiniClipsView() {
    delete m_pNowPen;
    g_miniShared.Release();
    if (m_dcMem.GetSafeHdc())
        m_dcMem.DeleteDC();
}

// WS_VSCROLL is forced on because SetVerticalScroll and OnScroll work on the window's own bar
// through SB_VERT.
BOOL CMiniClipsView::Create(LPCWSTR className, LPCWSTR name, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CView::Create(className, name, style | WS_VSCROLL, rect, parent, id);
}

// ---- document and track view

void CMiniClipsView::AttachTrackView(const TrackViewLink* link) {
    // A link given here replaces the search in FindTrackView, even when it says that no track view
    // is present. Passing null goes back to searching the document's views.
    m_bLinkFixed = link ? TRUE : FALSE;
    m_link = link ? *link : TrackViewLink{};
}

IProjectDocument* CMiniClipsView::GetProjectDocument() {
    // An explicitly set document wins over the one the view is attached to. The result can be
    // null, so callers check it.
    if (m_doc)
        return m_doc;
    return dynamic_cast<IProjectDocument*>(GetDocument());
}

// Resets the output before anything else, so callers that ignore the result, such as
// SetVerticalScroll, still get an empty link. Without a fixed link, the first track view frame
// that is not closing is taken. Its pane may be null even when TRUE is returned, as the cast to
// IClipsNavigation can fail.
BOOL CMiniClipsView::FindTrackView(TrackViewLink* out) {
    *out = TrackViewLink{};
    if (m_bLinkFixed) {
        *out = m_link;
        return out->present;
    }
    CDocument* doc = GetDocument();
    if (!doc)
        return FALSE;
    for (CView* v : doc->GetViews()) {
        auto* frame = v ? dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()) : nullptr;
        if (!frame || frame->IsClosing())
            continue;
        out->frame = frame;
        out->pane = dynamic_cast<IClipsNavigation*>(frame->GetClipsView());
        out->strips = frame->GetStateManager();
        out->ruler = frame->GetTimeRuler();
        out->present = TRUE;
        return TRUE;
    }
    return FALSE;
}

// ---- rows

int CMiniClipsView::GetRowCount() {
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    std::int32_t n = 0;
    if (!seq || !seq->GetFolderColl() || FAILED(seq->GetFolderColl()->GetRowCount(&n)))
        return 0;
    return n;
}

CTVStateManager* CMiniClipsView::ShownRowsSource() {
    TrackViewLink link;
    return FindTrackView(&link) ? link.strips : nullptr;
}

// With no state manager every row counts as shown. With one, a row whose state can't be read
// counts as hidden.
BOOL CMiniClipsView::IsRowShownIn(CTVStateManager* strips, int row) {
    if (!strips)
        return TRUE;
    CStripSizeInfo info;
    return SUCCEEDED(strips->GetRowState(CTVStateManager::kTrackRows, row, &info)) && !info.IsHidden() ? TRUE : FALSE;
}

BOOL CMiniClipsView::IsRowShown(int row) { return IsRowShownIn(ShownRowsSource(), row); }

int CMiniClipsView::GetShownRowCount() {
    const int n = GetRowCount();
    // Looked up once for the whole loop; calling IsRowShown for each row would search the
    // document's views every time.
    CTVStateManager* strips = ShownRowsSource();
    int shown = 0;
    for (int row = 0; row < n; ++row)
        shown += IsRowShownIn(strips, row) ? 1 : 0;
    return shown;
}

// Adds up the shown rows from the first visible one down to the given row. A row above the first
// visible one gets the same rectangle as the top row, and a hidden row gets the place of the next
// shown one, so callers that care must check beforehand.
RECT CMiniClipsView::GetRowRect(int row) {
    const int n = GetRowCount();
    CTVStateManager* strips = ShownRowsSource();
    int top = m_rcClient.top;
    for (int r = GetFirstVisibleRow(); r < row && r < n; ++r)
        if (IsRowShownIn(strips, r))
            top += m_nRowHeight;
    return RECT{m_rcClient.left, top, m_rcClient.right, top + m_nRowHeight};
}

// RowToItem serves both directions: the value to be found goes in as -1, here the row and in
// TrackIdFromRow the id. A failed lookup gives -1, which InvalidateRow takes as a request to
// repaint everything.
int CMiniClipsView::RowFromTrackId(std::int32_t trackId) {
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !seq->GetFolderColl())
        return -1;
    std::int32_t id = trackId, row = -1;
    return SUCCEEDED(seq->GetFolderColl()->RowToItem(&id, &row, nullptr)) ? row : -1;
}

std::int32_t CMiniClipsView::TrackIdFromRow(int row) {
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (row < 0 || row >= GetRowCount() || !seq || !seq->GetFolderColl())
        return -1;
    std::int32_t id = -1, r = row;
    return SUCCEEDED(seq->GetFolderColl()->RowToItem(&id, &r, nullptr)) ? id : -1;
}

// Gives the distance from the top of row 0, regardless of scrolling; ClientYFromRow takes the
// scroll position off. With 10 shown rows of height 4, row 12 lies at 40 + 4 * 2 = 48.
int CMiniClipsView::YFromRow(int row) {
    const int n = GetRowCount();
    CTVStateManager* strips = ShownRowsSource();
    int y = 0;
    for (int r = 0; r < row && r < n; ++r)
        if (IsRowShownIn(strips, r))
            y += m_nRowHeight;
    // Past the last row the bands go on at the same height.
    if (row > n)
        y += m_nRowHeight * (row - n);
    return y;
}

// The inverse of YFromRow, skipping hidden rows. With 10 shown rows of height 4, y = 48 passes
// them all at 40 and (48 - 40) / 4 adds 2, giving row 12. The result may therefore lie past the
// last track, up to kMaxRow, while a negative y gives the first shown row.
int CMiniClipsView::RowFromY(int y) {
    const int n = GetRowCount();
    CTVStateManager* strips = ShownRowsSource();
    int acc = 0;
    for (int r = 0; r < n; ++r) {
        if (!IsRowShownIn(strips, r))
            continue;
        if (y < acc + m_nRowHeight)
            return r;
        acc += m_nRowHeight;
    }
    const int past = m_nRowHeight > 0 ? (y - acc) / m_nRowHeight : 0;
    return std::min(n + std::max(past, 0), kMaxRow);
}

int CMiniClipsView::RowAtClientY(int y) { return RowFromY(YFromRow(GetFirstVisibleRow()) + y); }

int CMiniClipsView::ClientYFromRow(int row) { return YFromRow(row) - YFromRow(GetFirstVisibleRow()); }

// ---- time and scale

int CMiniClipsView::TimeToX(std::int64_t d) const {
    const double x = static_cast<double>(d) * m_dPixelsPerTime;
    return static_cast<int>(std::clamp(std::trunc(x), -32768.0, 32767.0));
}

// Returns a 48.16 time, unlike PixelsToTicks, which returns whole ticks. At 10 pixels a quarter, 5
// pixels give 31457280 here and 480 there. A scale that isn't positive gives 0 instead of a
// division by zero.
std::int64_t CMiniClipsView::XToTime(int x) const {
    if (m_dPixelsPerTime <= 0.0)
        return 0;
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(x) / m_dPixelsPerTime + 0.5));
}

std::int64_t CMiniClipsView::TimeToXRounded(std::int64_t t) const {
    return static_cast<std::int64_t>(std::round(static_cast<double>(t) * m_dPixelsPerTime));
}

std::int64_t CMiniClipsView::PixelsToTicks(int pixels) const {
    if (m_fScale <= 0.0f)
        return 0;
    return static_cast<std::int64_t>(std::floor(static_cast<double>(pixels) * 960.0 / m_fScale + 0.5));
}

// Sets both forms of the scale together. They must agree, since PixelsToTicks divides by one and
// TimeToX multiplies by the other.
void CMiniClipsView::SetScale(float pixelsPerQuarter) {
    m_fScale = pixelsPerQuarter;
    m_dPixelsPerTime = static_cast<double>(pixelsPerQuarter) / kTimePerQuarter;
}

// Takes whole ticks and leaves a margin of five average characters. If 400 pixels remain for 38400
// ticks, 400 * 960 / 38400 gives 10 pixels a quarter. The limits then apply, so a long range may
// still not fit, and an empty range uses the largest scale.
void CMiniClipsView::FitTimeRange(std::int64_t startTicks, std::int64_t endTicks) {
    float value = m_fScaleMax;
    if (endTicks != startTicks) {
        const int w = (m_rcClient.right - m_rcClient.left) - 5 * GetDisplayFonts().avgCharWidth;
        value = static_cast<float>(static_cast<double>(w) * 960.0 / static_cast<double>(endTicks - startTicks));
        value = std::clamp(value, m_fScaleMin, m_fScaleMax);
    }
    SetScale(value);
}

void CMiniClipsView::FitProject() {
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    const std::int64_t end = seq ? seq->GetEndTicks(1) : 0;
    const std::int64_t span = WholeTicksOf(m_tViewRight - m_tViewLeft);
    // The mirrored range can be longer than the project, so the longer of the two is fitted. The
    // span comes from 48.16 times and is rounded to whole ticks to match the project end.
    FitTimeRange(0, std::max(end, span));
    RepaintAll();
}

void CMiniClipsView::SetHorizontalZoom(int level) {
    static const float kMinimum[] = {20.0f, 15.0f, 10.0f, 5.0f, 1.0f};
    const float minimum = level >= 0 && level < 5 ? kMinimum[level] : 0.1f;
    // The level only sets the lower limit of the scale, so a refit is needed just when that limit
    // changes. Levels 5 and 9 both give 0.1, and going from one to the other merely stores the new
    // level.
    if (minimum != m_fScaleMin) {
        m_fScaleMin = minimum;
        FitProject();
        KeepExtentVisible();
        RepaintAll();
    }
    m_nHorzZoom = level;
}

void CMiniClipsView::SetVerticalZoom(int level) {
    m_nRowHeight = level == 1 ? 4 : level == 2 ? 7 : 2;
    m_nVertZoom = level;
    // The position is counted in rows and stays the same, but the number of rows that fit has
    // changed, so the bar's range and visibility must be worked out again.
    SetVerticalScroll(m_nTopRow);
    RepaintAll();
}

// Derived from the row height, not from the stored level, so any level other than 1 or 2 reads
// back as 0.
int CMiniClipsView::GetVerticalZoom() const { return m_nRowHeight == 4 ? 1 : m_nRowHeight == 7 ? 2 : 0; }

// ---- the mirror

BOOL CMiniClipsView::ReadTrackViewExtent() {
    TrackViewLink link;
    if (!FindTrackView(&link) || !link.pane)
        return FALSE;
    std::int64_t left = 0, right = 0;
    int first = 0, last = 0;
    if (!link.pane->GetVisibleRange(&left, &right, &first, &last))
        return TRUE;  // the pane answered nothing: the mirror stays
    if (!(m_nFrozenEdges & 1))
        m_tViewLeft = left;
    if (!(m_nFrozenEdges & 2))
        m_tViewRight = right;
    if (!(m_nFrozenEdges & 4))
        m_nViewFirstRow = first;
    if (!(m_nFrozenEdges & 8))
        m_nViewLastRow = last;
    return TRUE;
}

void CMiniClipsView::GetMirror(std::int64_t* left, std::int64_t* right, int* first, int* last) const {
    *left = m_tViewLeft;
    *right = m_tViewRight;
    *first = m_nViewFirstRow;
    *last = m_nViewLastRow;
}

// Makes at most one correction and tests the right edge first, so when the range is wider than the
// window its right end wins. TRUE tells the caller that the origin moved.
BOOL CMiniClipsView::KeepExtentVisible() {
    const int xr = TimeToX(m_tViewRight - m_tOrigin);
    if (xr > m_rcClient.right) {
        // PixelsToTicks gives whole ticks, so the shift by 16 brings them to the 48.16 form of the
        // origin.
        m_tOrigin += PixelsToTicks(xr - m_rcClient.right) << 16;
        return TRUE;
    }
    const int xl = TimeToX(m_tViewLeft - m_tOrigin);
    if (xl < m_rcClient.left && m_tOrigin > 0) {
        // Taking off no more than the origin itself keeps it from going below 0.
        m_tOrigin -= std::min(PixelsToTicks(m_rcClient.left - xl) << 16, m_tOrigin);
        return TRUE;
    }
    return FALSE;
}

BOOL CMiniClipsView::AutoScrollForRect(const RECT& r) {
    if (r.left < m_rcClient.left) {
        if (m_tOrigin <= 0)
            return FALSE;
        // A step is limited to 16 pixels however far the rectangle sticks out, which bounds the
        // scrolling speed. At 10 pixels a quarter that is 1536 ticks.
        const int d = std::min(m_rcClient.left - r.left, 16);
        m_tOrigin -= std::min(PixelsToTicks(d) << 16, m_tOrigin);
    } else if (r.right > m_rcClient.right) {
        const int d = std::min(r.right - m_rcClient.right, 16);
        m_tOrigin += PixelsToTicks(d) << 16;
    } else {
        return FALSE;
    }
    // A drag held still outside the view keeps scrolling.
    const HWND hwnd = GetSafeHwnd();
    MSG msg{};
    // Posts a mouse move only while this window holds the capture and none is already waiting, so
    // the messages can't pile up. The cursor position is converted because WM_MOUSEMOVE carries
    // client coordinates.
    if (hwnd && ::GetCapture() == hwnd && !::PeekMessageW(&msg, hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(hwnd, &p);
        ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    }
    return TRUE;
}

// ---- scrolling

int CMiniClipsView::PageRowCount(const TrackViewLink& link) { return link.pane ? link.pane->GetPageRowCount() : 0; }

// Must run again whenever the row height, the window height or the set of shown rows changes. The
// position counts shown rows, and the row height must not be 0 because it divides the window
// height.
void CMiniClipsView::SetVerticalScroll(int position) {
    TrackViewLink link;
    FindTrackView(&link);
    const int extra = PageRowCount(link);
    const int height = m_rcClient.bottom - m_rcClient.top;
    const int shown = GetShownRowCount();
    const int range = extra - height / m_nRowHeight + 1 + shown;
    m_nTopRow = position;
    m_bVScrollShown = height < m_nRowHeight * (extra + shown) ? TRUE : FALSE;
    // The window's own bar holds the values; a hidden bar gets an empty range, which the window
    // layer takes as "nothing to scroll" and gives its room back to the client area.
    if (HWND hwnd = GetSafeHwnd()) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, position, 0};
        if (m_bVScrollShown) {
            // A scroll bar can reach nMax - nPage + 1 at most. With 20 shown rows, a pane page of
            // 5 and 60 pixels at row height 4, range is 5 - 15 + 1 + 20 = 11. That gives nMax 21
            // and nPage 11, so the thumb stops at 11, the same limit OnScroll works out.
            info.nMax = 2 * range - 1;
            info.nPage = static_cast<UINT>(std::max(range, 0));
        }
        ::SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
    }
}

CMiniClipsView::ScrollState CMiniClipsView::GetScrollState() {
    ScrollState state;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (GetSafeHwnd() && ::GetScrollInfo(GetSafeHwnd(), SB_VERT, &info)) {
        state.min = info.nMin;
        state.max = info.nMax;
        state.page = static_cast<int>(info.nPage);
        state.pos = info.nPos;
    }
    state.shown = m_bVScrollShown;
    return state;
}

// With doScroll FALSE it only tells whether the request would be accepted and changes nothing. The
// vertical code sits in the high byte of code, where WindowProc places it through
// VerticalScrollCode.
BOOL CMiniClipsView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    if (!m_bVScrollShown)
        return FALSE;
    const ScrollState bar = GetScrollState();
    const int cur = bar.pos;
    TrackViewLink link;
    FindTrackView(&link);
    const int page = bar.page;
    const int extra = PageRowCount(link);
    const int visible = (m_rcClient.bottom - m_rcClient.top) / m_nRowHeight;
    const int max = GetShownRowCount() + 1 + extra - visible;
    const int pos = static_cast<int>(position);
    int next = cur;
    switch ((code >> 8) & 0xFF) {
        case SB_LINEUP:
            if (cur < 1)
                return FALSE;
            next = cur - 1;
            break;
        case SB_LINEDOWN:
            if (cur >= max)
                return FALSE;
            next = cur + 1;
            break;
        case SB_PAGEUP:
            next = cur - page < 1 ? 0 : cur - page;
            break;
        case SB_PAGEDOWN:
            next = cur + page < max ? cur + page : max;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            if (pos == cur)
                return FALSE;
            next = pos < max ? pos : max;
            break;
        case SB_TOP:
            if (cur < 1)
                return FALSE;
            next = 0;
            break;
        case SB_BOTTOM:
            if (cur >= max)
                return FALSE;
            next = max;
            break;
        default:
            return FALSE;
    }
    if (!doScroll)
        return TRUE;
    // Negative when scrolling down, as the contents move up. A page step at either end is accepted
    // but gives 0 here, so nothing is redrawn.
    const int dy = m_nRowHeight * cur - m_nRowHeight * next;
    if (dy != 0) {
        ::SetScrollPos(GetSafeHwnd(), SB_VERT, next, TRUE);
        m_nTopRow = next;
        ::ScrollWindowEx(GetSafeHwnd(), 0, dy, nullptr, nullptr, nullptr, nullptr, 0);
        Invalidate(FALSE);
        UpdateWindow();
    }
    return TRUE;
}

// ---- the frames' operations

BOOL CMiniClipsView::IsTrackSelected(std::int32_t trackId) {
    IProjectDocument* doc = GetProjectDocument();
    CSelection* sel = doc ? doc->GetSelection() : nullptr;
    return sel && sel->IsTrackSelected(trackId) ? TRUE : FALSE;
}

// Appends the current track first, then, if asked, the other selected tracks in sequence order. An
// id already in the list makes it return FALSE, and ids added before that point stay in the list,
// so callers must not take FALSE to mean it is unchanged.
BOOL CMiniClipsView::CollectTargetTracks(BOOL includeSelected, std::vector<std::int32_t>* tracks) {
    IProjectDocument* doc = GetProjectDocument();
    auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !base || GetRowCount() == 0)
        return FALSE;
    const std::int32_t current = base->GetCurrentTrack();
    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(current, &track)) || !track)
        return FALSE;
    if (std::find(tracks->begin(), tracks->end(), current) != tracks->end())
        return FALSE;
    tracks->push_back(current);
    if (!includeSelected)
        return TRUE;
    const std::int32_t count = seq->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* t = nullptr;
        if (FAILED(seq->GetTrack(i, &t)) || !t)
            continue;
        const std::int32_t id = t->GetIndex();
        if (id == current || !IsTrackSelected(id))
            continue;
        if (std::find(tracks->begin(), tracks->end(), id) != tracks->end())
            return FALSE;
        tracks->push_back(id);
    }
    return TRUE;
}

BOOL CMiniClipsView::GetLeftClickMovesRect() { return g_leftClickMovesRect; }

void CMiniClipsView::ReloadLeftClickMovesRect() { g_leftClickMovesRect = ReadLeftClickMovesRect(); }

void CMiniClipsView::OnLeftClickMovesRect() {
    g_leftClickMovesRect = g_leftClickMovesRect ? FALSE : TRUE;
    CAppRegKey key(u"MiniClipsView", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"LeftClickMovesRect", g_leftClickMovesRect ? 1u : 0u);
}

// ---- life and updates

void CMiniClipsView::OnInitialUpdate() {
    if (GetProjectDocument()) {
        SetScale(m_fScaleMax);
        CSeq* seq = GetProjectDocument()->GetSeq();
        // The sequence gives whole ticks; the factor of 65536 turns them into the 48.16 form that
        // m_tNow is kept in.
        m_tNow = seq ? seq->GetNowWholeTicks() * std::int64_t{65536} : 0;
        m_tOrigin = 0;
        if (ReadTrackViewExtent()) {
            FitProject();
            KeepExtentVisible();
        }
        RepaintAll();
        GetClientRect(&m_rcClient);
    }
    CView::OnInitialUpdate();
}

void CMiniClipsView::OnSize(int cx, int cy) {
    m_rcClient.right = m_rcClient.left + cx;
    m_rcClient.bottom = m_rcClient.top + cy;
    SetVerticalScroll(m_nTopRow);
    if (m_dcMem.GetSafeHdc()) {
        m_bmMem.DeleteObject();
        m_dcMem.DeleteDC();
    }
    CClientDC screen(this);
    m_dcMem.CreateCompatibleDC(&screen);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap and
    // would yield another one. The minimum of 1 covers a window shrunk to nothing.
    m_bmMem.CreateCompatibleBitmap(&screen, std::max(cx, 1), std::max(cy, 1));
    FitProject();
    KeepExtentVisible();
    RepaintAll();
}

// Rows scrolled off above the view need no work, while -1 or a row past the end repaints the whole
// view.
void CMiniClipsView::InvalidateRow(int row) {
    const int first = GetFirstVisibleRow();
    const int n = GetRowCount();
    if (row < first || row >= n) {
        if (row == -1 || row >= n)
            RepaintAll();
        return;
    }
    RECT r = GetRowRect(row);
    RECT clipped{};
    if (::IntersectRect(&clipped, &r, &m_rcClient))
        InvalidateRect(&clipped, FALSE);
}

// Takes whole ticks. The old line is drawn again before the new one, and alone when the time
// leaves the view, so the code relies on a second DrawNowLine at the same place taking the line
// away. m_tNow must therefore change only after the drawing.
void CMiniClipsView::OnNowHint(std::int64_t wholeTicks) {
    const std::int64_t next = wholeTicks * 65536;
    const std::int64_t right = m_tOrigin + XToTime(m_rcClient.right - m_rcClient.left);
    if (GetSafeHwnd()) {
        CClientDC dc(this);
        if (next >= m_tOrigin && next < right) {
            // Times that round to the same pixel are skipped, so the line isn't redrawn where it
            // already stands.
            if (TimeToXRounded(m_tNow) != TimeToXRounded(next)) {
                if (m_tNow >= m_tOrigin && m_tNow < right)
                    DrawNowLine(&dc, m_tNow);
                DrawNowLine(&dc, next);
            }
        } else if (m_tNow >= m_tOrigin && m_tNow < right) {
            DrawNowLine(&dc, m_tNow);
        }
    }
    m_tNow = next;
}

void CMiniClipsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // The object pointer is only a carrier here: depending on the hint it holds a track id, a time
    // in whole ticks or the address of two selection summaries.
    const auto arg = reinterpret_cast<std::intptr_t>(object);
    IProjectDocument* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    auto trackExists = [seq](std::int32_t id) {
        CTrack* t = nullptr;
        return seq && id != kSpecialTrack && SUCCEEDED(seq->GetTrackById(id, &t)) && t;
    };
    switch (hint) {
        case kHintSelection: {
            const auto* summaries = reinterpret_cast<const CSelectionSummary*>(arg);
            if (!summaries) {
                RepaintAll();
                break;
            }
            for (int i = 0; i < 2; ++i)
                for (const std::int32_t id : summaries[i].trackIds)
                    if (trackExists(id)) {
                        const int row = RowFromTrackId(id);
                        if (row >= 0) {
                            const RECT r = GetRowRect(row);
                            InvalidateRect(&r, TRUE);
                        }
                    }
            break;
        }
        case kHintNow:
            OnNowHint(arg);
            break;
        case kHintTrackTouched:
        case kHintRows:
            // Shown rows may have changed, so the scroll range is renewed before falling through
            // to the steps shared with a pane scroll: read the mirror, refit, then keep it in
            // view. KeepExtentVisible needs the new scale, so it comes last.
            SetVerticalScroll(m_nTopRow);
            [[fallthrough]];
        case kHintPaneScrolled:
            if (ReadTrackViewExtent()) {
                FitProject();
                KeepExtentVisible();
            }
            RepaintAll();
            break;
        case kHintTrack:
        case kHintTracksDeleted: {
            const auto id = static_cast<std::int32_t>(arg);
            if (id == -1)
                RepaintAll();
            else if (trackExists(id))
                InvalidateRow(RowFromTrackId(id));
            break;
        }
        case kHintColours:
            g_miniShared.RebuildBack();
            RepaintAll();
            break;
        // These hints don't change what the view shows and are dropped. A hint not named in this
        // switch repaints everything, so a new one works without being added, only at a higher
        // cost.
        case 1: case 4: case 9: case 10: case 11: case 17: case 19: case 21: case 22: case 24: case 25:
        case 29: case 30: case 31: case 32: case 36: case 40:
            break;
        default:
            RepaintAll();
            break;
    }
}

LRESULT CMiniClipsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return CView::WindowProc(message, wParam, lParam) == -1 ? -1 : 0;
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return r;
        }
        case WM_ERASEBKGND:
            // Claims the background as erased, so the system doesn't fill it before painting and
            // cause flicker.
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return CView::WindowProc(message, wParam, lParam);
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return CView::WindowProc(message, wParam, lParam);
        case WM_VSCROLL:
            OnScroll(VerticalScrollCode(LOWORD(wParam)), HIWORD(wParam), TRUE);
            return 0;
        case WM_MOUSEWHEEL:
            return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        case WM_SETCURSOR:
            // The low word of lParam is the hit-test code. If the tracker sets no cursor, the
            // message goes on to the base class.
            if (m_tracker.ApplyCursor(static_cast<short>(LOWORD(lParam))))
                return TRUE;
            break;
        case WM_RBUTTONUP: {
            // The context menu opens where the right button is released.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(GetSafeHwnd(), &p);
            OnContextMenu(p);
            // Returning without the base class keeps the default handling from sending
            // WM_CONTEXTMENU for the same click.
            return 0;
        }
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
