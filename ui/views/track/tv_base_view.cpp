/*
 * Manages a view made of track strips: it owns the strip windows, asks m_manager for row order,
 * heights and hidden flags, and writes size changes back there before LayoutStrips arranges the
 * result. Rows are numbered in two ways, as positions in m_strips that count hidden strips, and as
 * visible rows that skip them; mixing the two addresses the wrong strip. Document hints enter
 * through OnUpdate and are passed on to the strips. Meter ticks take m_stripLock, as do adding and
 * destroying strips, so the list cannot change while a tick walks it.
 */
#include "ui/views/track/tv_base_view.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "model/seq/seq.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// Built on first call, so it exists before the first view registers itself. The constructor and
// destructor keep it in step with the views that exist.
std::set<CTVBaseView*>& Live() {
    static std::set<CTVBaseView*> views;
    return views;
}

// The document hints the view passes on or acts on.
constexpr int kHintName = 5;
constexpr int kHintColours = 9;
constexpr int kHintNow = 14;
constexpr int kHintSysColours = 26;
constexpr int kHintMetersStop = 30;
constexpr int kHintMetersStart = 31;

// The meter refresh option, clamped to what the strips can follow.
std::uint32_t MeterInterval() {
    const CBaseApp* app = GetBaseApp();
    // Values outside the range are pulled to the nearest end, so 10 becomes 50 and 1000 becomes
    // 500. Without an application object the interval is 100.
    const int ms = app ? app->GetIniInt(u"MeterRefreshInterval", 100) : 100;
    return static_cast<std::uint32_t>(std::clamp(ms, 50, 500));
}

// Holds the strip-list lock for a scope.
class StripListHold {
public:
    explicit StripListHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~StripListHold() { m_lock.Leave(); }
    // Copying is barred because a second destructor would call Leave without a matching Enter.
    StripListHold(const StripListHold&) = delete;
    StripListHold& operator=(const StripListHold&) = delete;

private:
    CRecursiveLock& m_lock;
};

// The high bit of GetKeyState tells whether the key is held; the low bit is the toggle state and
// is masked out.
bool ShiftDown() { return (::GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

const std::set<CTVBaseView*>& CTVBaseView::LiveViews() { return Live(); }

CTVBaseView::CTVBaseView() { Live().insert(this); }

// The timer goes first so that ticks stop before the strips they would update are deleted.
CTVBaseView::~CTVBaseView() {
    StopMeterTimer();
    DestroyAllStrips();
    Live().erase(this);
}

// Gives null when there is no document or it is of another class, so callers have to test the
// result.
CQuorvaneDoc* CTVBaseView::GetProjectDocument() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

BOOL CTVBaseView::PreCreateWindow(CREATESTRUCTW& cs) {
    static LPCWSTR className = nullptr;
    // The class is registered once and its name is reused by later views. If there is no
    // application object yet, the name stays null, the base class default is kept, and the next
    // view tries again.
    if (!className)
        if (CBaseApp* app = GetBaseApp())
            className = app->RegisterWndClass(u"CTVBaseView", CS_DBLCLKS, nullptr, nullptr, nullptr);
    if (className)
        cs.lpszClass = className;
    // Keeps the view's background fill from painting over the child strip windows.
    cs.style |= WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

void CTVBaseView::OnDraw(CDC* dc) {
    RECT r;
    GetClientRect(&r);
    r.right += 3;
    dc->FillSolidRect(&r, GetColorFromTable(kBackgroundColor));
}

BOOL CTVBaseView::OnScrollBy(SIZE scroll) {
    // The vertical amount is counted in rows, not pixels: a cy of 2 moves the top row down by two
    // strips. The horizontal part is ignored.
    SetTopRow(m_topRow + scroll.cy);
    return TRUE;
}

LRESULT CTVBaseView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // Reports the background as erased without painting, because OnDraw fills the client
            // area itself. Erasing here too would cause flicker.
            return TRUE;
        case WM_SIZE:
            // The base class handles the new size first, then the strips are fitted to it.
            CView::WindowProc(message, wParam, lParam);
            OnSizeView(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_MOUSEMOVE:
            // Holding the capture means a border drag may be in progress. The signed coordinate
            // macros matter here, since a captured mouse can leave the window and give negative
            // positions.
            if (::GetCapture() == GetSafeHwnd())
                ContinueStripResize(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            else
                ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
            return 0;
        case WM_DESTROY:
            // Ends the ticks while the window is still being torn down. The destructor's later
            // call then finds no timer and returns at once.
            StopMeterTimer();
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- hints

void CTVBaseView::OnUpdate(CView*, LPARAM hint, CObject* data) {
    // The object pointer carries a plain number for these hints and must not be dereferenced.
    const auto value = reinterpret_cast<std::intptr_t>(data);
    switch (hint) {
        case kHintName:
            NotifyStrips(kHintName, static_cast<std::int32_t>(value));
            break;
        case kHintColours:
        case 22:
            break;
        case kHintNow:
            AnimateStrips(value, TRUE);
            break;
        case 15:
        case 21:
        case 24:
            NotifyStrips(static_cast<int>(hint), static_cast<std::int32_t>(value));
            break;
        case kHintSysColours:
            Invalidate(TRUE);
            NotifyStrips(kHintSysColours, static_cast<std::int32_t>(value));
            break;
        case kHintMetersStop:
            // Stopping halts the timer before telling the strips, and starting does the reverse,
            // so the strips change state outside the ticks this timer drives.
            StopMeterTimer();
            NotifyStrips(kHintMetersStop, static_cast<std::int32_t>(value));
            break;
        case kHintMetersStart:
            NotifyStrips(kHintMetersStart, static_cast<std::int32_t>(value));
            StartMeterTimer();
            break;
        default:
            break;
    }
}

// A negative id addresses the whole list, otherwise the strip's object id must match. A hint sent
// with null data arrives as id 0, which is an ordinary id and not a broadcast; -1 is the way to
// reach everyone.
void CTVBaseView::NotifyStrips(int hint, std::int32_t id) {
    for (CTVStripBase* strip : m_strips)
        if (strip && (id < 0 || strip->GetObjectId() == id))
            strip->OnViewHint(hint);
}

void CTVBaseView::AnimateStrips(std::int64_t value, BOOL onScreenOnly) {
    if (!m_stripsReady)
        return;
    const int rows = GetRowCount(FALSE);
    for (int row = 0; row < rows; ++row) {
        CTVStripBase* strip = GetStrip(row, FALSE);
        if (!strip || (onScreenOnly && !IsStripOnScreen(strip)))
            continue;
        // Strips get the address of this call's own copy of the value, so the pointer is good only
        // until OnNowChanged returns.
        strip->OnNowChanged(&value);
    }
}

// ---------------------------------------------------------------- rows and strips

int CTVBaseView::ClientHeight() {
    // Zero-filled so that a view without a window reports a height of 0.
    RECT r{};
    if (GetSafeHwnd())
        GetClientRect(&r);
    return r.bottom - r.top;
}

// The view takes ownership, since DestroyAllStrips deletes the entries; adding the same pointer
// twice would delete it twice. The position in the list must match the manager's row numbering,
// because the two are looked up by the same index.
void CTVBaseView::AddStrip(CTVStripBase* strip) {
    StripListHold hold(m_stripLock);
    m_strips.push_back(strip);
}

int CTVBaseView::GetRowCount(BOOL all) {
    if (!m_manager)
        return 0;
    const int n = all ? m_manager->GetRowCount(GetStripKind()) : m_manager->GetVisibleRowCount(GetStripKind());
    // A negative count from the manager is treated as no rows, so callers can loop on the result
    // directly.
    return std::max(0, n);
}

// With byIndex the number is a position in m_strips; without it, it is a visible row that the
// manager translates first. The result can be null even for a valid row, because the list may hold
// null entries.
CTVStripBase* CTVBaseView::GetStrip(int row, BOOL byIndex) {
    if (!m_manager || row < 0)
        return nullptr;
    int index = row;
    if (!byIndex && m_manager->RowToStrip(GetStripKind(), row, nullptr, &index) != S_OK)
        return nullptr;
    // The manager's index is checked against the list, as the two may differ in length.
    if (index < 0 || static_cast<std::size_t>(index) >= m_strips.size())
        return nullptr;
    return m_strips[static_cast<std::size_t>(index)];
}

int CTVBaseView::RowOfStrip(CTVStripBase* strip) {
    const auto it = std::find(m_strips.begin(), m_strips.end(), strip);
    return it == m_strips.end() ? -1 : static_cast<int>(it - m_strips.begin());
}

// Finds a strip by walking the full list while counting the rows that are not hidden. With strips
// A, B (hidden) and C, C gives 1 when visibleOnly is set and 2 otherwise, while B gives -1 and 1.
// Use the first form for scrolling and the second for reading or writing row records.
int CTVBaseView::GetStripRow(CTVStripBase* strip, BOOL visibleOnly) {
    if (!m_manager || !strip)
        return -1;
    const int rows = GetRowCount(TRUE);
    if (rows <= 0)
        return -1;
    int visible = 0;
    for (int row = 0; row < rows && static_cast<std::size_t>(row) < m_strips.size(); ++row) {
        CStripSizeInfo info;
        const HRESULT hr = m_manager->GetRowState(GetStripKind(), row, &info);
        if (FAILED(hr))
            return hr == E_FAIL ? 0 : -1;  // a row without a record ends the search
        if (m_strips[static_cast<std::size_t>(row)] == strip)
            return visibleOnly ? (info.IsHidden() ? -1 : visible) : row;
        if (!info.IsHidden())
            ++visible;
    }
    return -1;
}

// Hidden and unknown rows count as 0, so sums of heights need no special case for them.
int CTVBaseView::GetRowHeight(int visibleRow) {
    CStripSizeInfo info;
    if (!m_manager || m_manager->RowToStrip(GetStripKind(), visibleRow, &info, nullptr) != S_OK)
        return 0;
    return info.IsHidden() ? 0 : info.height;
}

// The rectangle is in client coordinates, so a strip scrolled above the top edge has a negative
// top. It is empty if either window is missing.
RECT CTVBaseView::StripRectInView(CTVStripBase* strip) {
    RECT r{};
    if (!strip || !strip->GetSafeHwnd() || !GetSafeHwnd())
        return r;
    strip->GetWindowRect(&r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ::ScreenToClient(GetSafeHwnd(), &tl);
    ::ScreenToClient(GetSafeHwnd(), &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

BOOL CTVBaseView::IsStripOnScreen(CTVStripBase* strip) {
    if (!strip || !strip->GetSafeHwnd() || !strip->IsWindowVisible() || !GetSafeHwnd())
        return FALSE;
    RECT client;
    GetClientRect(&client);
    const RECT r = StripRectInView(strip);
    // Only vertical overlap counts, and touching an edge is not enough. In a client area 400 high,
    // a strip from -50 to 10 is on screen and one from 400 to 480 is not.
    return r.bottom > client.top && r.top < client.bottom;
}

BOOL CTVBaseView::IsStripFullyVisible(CTVStripBase* strip) {
    // As long as m_topRow is not negative, a null or hidden strip gives -1 and is turned away
    // here, before the pointer is used.
    if (GetStripRow(strip, TRUE) < m_topRow)
        return FALSE;
    if (!strip->GetSafeHwnd() || !strip->IsWindowVisible())
        return FALSE;
    RECT client;
    GetClientRect(&client);
    const RECT r = StripRectInView(strip);
    return r.top >= client.top && r.bottom <= client.bottom && r.left >= client.left && r.right <= client.right;
}

// Adds up heights from fromRow and returns the first row whose bottom passes the client edge,
// which may still be partly visible. With three rows of 100 and a client height of 250 the answer
// is row 2; at 300 they fit exactly and the answer is 3, one past the last row.
int CTVBaseView::GetLastVisibleRow(int fromRow) {
    const int rows = GetRowCount(FALSE);
    const int bottom = ClientHeight();
    int y = 0;
    for (int row = std::max(0, fromRow); row < rows; ++row) {
        y += GetRowHeight(row);
        if (y > bottom)
            return row;
    }
    return rows;
}

// Walks upward from the row, using up space with the heights of the rows above; the row's own
// height is not counted. With rows of 100, row 5 and space 250, rows 4 and 3 fit and row 2 does
// not, so the result is 3.
int CTVBaseView::HighestRowFitting(int row, int space) {
    int top = row;
    for (int r = row - 1; r >= 0; --r) {
        space -= GetRowHeight(r);
        if (space < 0)
            break;
        top = r;
    }
    return top;
}

// The lower bound turns a negative row into 0.
int CTVBaseView::GetTopRowForBottom(int row) { return std::max(0, HighestRowFitting(row, ClientHeight())); }

int CTVBaseView::GetCenteringTopRow(int row) {
    if (row < 0 || row >= GetRowCount(FALSE))
        return row;
    const int client = ClientHeight();
    // Starts with half the client height as room above the row, and gives up half the row's height
    // if it would then run past the bottom. With a client height of 400, a row of 100 leaves 200
    // above it, while a row of 300 leaves 200 - 150 = 50.
    int y = client / 2;
    if (y + GetRowHeight(row) > client)
        y -= GetRowHeight(row) / 2;
    return HighestRowFitting(row, y);
}

void CTVBaseView::ScrollStripToTop(CTVStripBase* strip, BOOL remember) {
    // The strip at the top is noted before scrolling, while m_topRow still refers to the old
    // position.
    if (remember)
        m_notedTop = GetStrip(m_topRow, FALSE);
    const int above = GetStripRow(strip, TRUE);
    if (above < 0)
        return;
    ScrollByRows(above);
    SetTopRow(above);
}

void CTVBaseView::FocusStripControl(CTVStripBase* strip, CNWControl* control) {
    if (!strip)
        return;
    if (control) {
        if (auto* tv = dynamic_cast<CTVControl*>(control)) {
            (void)tv;
        }
        strip->SetFocusControl(control, FALSE);
    }
    SetCurrentStrip(strip, TRUE);
}

// Passing null leaves no strip current. Naming the strip that is already current does nothing, so
// no activation calls are repeated.
void CTVBaseView::SetCurrentStrip(CTVStripBase* strip, BOOL notify) {
    if (strip == m_current)
        return;
    CTVStripBase* old = m_current;
    // Updated before the callbacks, so code run from OnStripActivate already sees the new strip as
    // current. The old strip is told before the new one.
    m_current = strip;
    if (old)
        old->OnStripActivate(FALSE, notify);
    if (strip)
        strip->OnStripActivate(TRUE, notify);
}

void CTVBaseView::DestroyAllStrips() {
    // Held for the whole teardown so that a meter tick cannot reach a strip that is being deleted.
    StripListHold hold(m_stripLock);
    for (CTVStripBase* strip : m_strips) {
        if (!strip)
            continue;
        if (strip->GetSafeHwnd())
            strip->DestroyWindow();
        delete strip;
    }
    m_strips.clear();
    // These pointers refer to strips from the list and would dangle after the deletes. A null
    // m_resizing also makes further drag moves do nothing.
    m_current = nullptr;
    m_notedTop = nullptr;
    m_resizing = nullptr;
}

void CTVBaseView::RelayoutAllStrips() {
    for (CTVStripBase* strip : m_strips)
        if (strip) {
            strip->RecalcLayout();
            strip->InvalidateHost();
        }
}

// ---------------------------------------------------------------- focus traversal

void CTVBaseView::FocusStrip(CTVStripBase* target, BOOL first) {
    if (!target)
        return;
    // The strip is scrolled and laid out before it gets the focus, so the user can see where the
    // focus went.
    if (!IsStripFullyVisible(target)) {
        ScrollStripToTop(target, FALSE);
        LayoutStrips(TRUE, 0, FALSE, first);
    }
    // Moving forward enters a strip at its first control and moving backward at its last, which
    // keeps the traversal continuous across strips.
    if (first)
        target->FocusFirstControl();
    else
        target->FocusLastControl();
    SetCurrentStrip(target, TRUE);
}

void CTVBaseView::FocusNextStrip(CTVStripBase* strip) {
    const int rows = GetRowCount(FALSE);
    if (rows <= 0)
        return;
    const int row = GetStripRow(strip, TRUE);
    // The last row wraps to the first. A strip that is hidden or not found has row -1, so the
    // search then starts at row 0.
    FocusStrip(GetStrip(row + 1 >= rows ? 0 : row + 1, FALSE), TRUE);
}

void CTVBaseView::FocusPrevStrip(CTVStripBase* strip) {
    const int rows = GetRowCount(FALSE);
    if (rows <= 0)
        return;
    const int row = GetStripRow(strip, TRUE);
    // Row 0 wraps to the last row, and so does -1 for a strip that is not found.
    FocusStrip(GetStrip(row <= 0 ? rows - 1 : row - 1, FALSE), FALSE);
}

void CTVBaseView::FocusMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index,
                                       int direction) {
    const int rows = GetRowCount(FALSE);
    const int start = GetStripRow(strip, TRUE);
    for (int step = 1; rows > 0 && step < rows; ++step) {
        // The remainder keeps the sign of its left side in C++, so rows is added before the second
        // remainder. With 5 rows, start 0 and direction -1, the first step gives -1, then 4, which
        // is the last row.
        CTVStripBase* target = GetStrip(((start + direction * step) % rows + rows) % rows, FALSE);
        if (!target || target == strip || !target->IsStripVisible())
            continue;
        if (CNWControl* control = target->FindControlOfKind(kind, sub, index)) {
            if (!IsStripFullyVisible(target)) {
                ScrollStripToTop(target, FALSE);
                LayoutStrips(TRUE, 0, FALSE, direction > 0);
            }
            target->SetFocusControl(control, FALSE);
            SetCurrentStrip(target, TRUE);
            return;
        }
    }
}

void CTVBaseView::FocusNextMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index) {
    FocusMatchingControl(strip, kind, sub, index, 1);
}

void CTVBaseView::FocusPrevMatchingControl(CTVStripBase* strip, const GUID& kind, const GUID& sub, int index) {
    FocusMatchingControl(strip, kind, sub, index, -1);
}

// ---------------------------------------------------------------- sizes

void CTVBaseView::ApplyStripSizeState(CTVStripBase* strip) {
    if (!m_manager || !strip)
        return;
    // Row records are addressed by position in the full list, so hidden rows are counted here.
    const int row = GetStripRow(strip, FALSE);
    if (row < 0)
        return;
    const int state = strip->GetSizeState();
    int height = strip->GetStripSize().cy;
    switch (state) {
        case kStripMaximized:
            height = ClientHeight();
            ScrollStripToTop(strip, TRUE);
            break;
        case kStripMinimized:
            height = kMinimizedStripHeight;
            break;
        case kStripNormal:
            height = strip->GetNormalSize().cy;
            break;
        default:
            break;
    }
    // Once the change has been opened it must be closed, by commit if the height was stored and by
    // cancel if not.
    if (m_manager->BeginChange() == S_OK) {
        if (SUCCEEDED(m_manager->SetRowHeight(GetStripKind(), row, height, state)))
            m_manager->CommitChange();
        else
            m_manager->CancelChange();
    }
    LayoutStrips(TRUE, 0, state != kStripMaximized, FALSE);
}

void CTVBaseView::MinimizeAllStrips() {
    if (!m_manager)
        return;
    // Recorded before the loop, so one undo step covers the whole command rather than one per row.
    m_manager->RecordUndoStep();
    for (int row = 0; row < GetRowCount(TRUE); ++row)
        m_manager->SetRowHeight(GetStripKind(), row, kMinimizedStripHeight, kStripMinimized);
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CTVBaseView::MaximizeAllStrips() {
    if (!m_manager)
        return;
    // Maximized rows store the client height as a number, so OnSizeView has to refresh it when the
    // window changes size.
    const int height = ClientHeight();
    for (int row = 0; row < GetRowCount(TRUE); ++row)
        m_manager->SetRowHeight(GetStripKind(), row, height, kStripMaximized);
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

// Passes row numbers from the full list, hidden rows included. The walk ends at the first row
// without a record or when the visitor returns false. The record is a local one, so a visitor may
// write to the row through the manager and still use the values it was given.
void CTVBaseView::ForEachRowRecord(const std::function<bool(int, const CStripSizeInfo&)>& visit) {
    for (int row = 0; m_manager && row < GetRowCount(TRUE); ++row) {
        CStripSizeInfo info;
        if (FAILED(m_manager->GetRowState(GetStripKind(), row, &info)) || !visit(row, info))
            return;
    }
}

// Pairs with CommitSizeChange, which is to be called only after this returned TRUE.
BOOL CTVBaseView::BeginSizeChange() { return m_manager && m_manager->BeginChange() == S_OK ? TRUE : FALSE; }

void CTVBaseView::CommitSizeChange() {
    if (m_manager)
        m_manager->CommitChange();
}

void CTVBaseView::GrowAllStrips(double factor, BOOL shownOnly) {
    if (!m_manager)
        return;
    const int client = ClientHeight();
    ForEachRowRecord([&](int row, const CStripSizeInfo& info) {
        if (info.sizeState == kStripMaximized || (shownOnly && info.IsHidden()))
            return true;
        // Growth is at least 2 pixels, so small rows still move: with a factor of 0.1, 100 becomes
        // 110 and 10 becomes 12. Fractions are cut off.
        const int height = static_cast<int>(info.height + std::max(2.0, info.height * factor));
        // A row that would reach the client height becomes maximized, and from then on follows the
        // window size.
        if (height >= client)
            m_manager->SetRowHeight(GetStripKind(), row, client, kStripMaximized);
        else
            m_manager->SetRowHeight(GetStripKind(), row, height, kStripUserSized);
        return true;
    });
    OnFolderChanged();
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CTVBaseView::ShrinkAllStrips(double factor, BOOL shownOnly) {
    if (!m_manager)
        return;
    ForEachRowRecord([&](int row, const CStripSizeInfo& info) {
        // Maximized rows are included and turn into user-sized ones, so they stop following the
        // window height. Minimized rows are left alone.
        if (info.sizeState != kStripMinimized && !(shownOnly && info.IsHidden())) {
            const int height = static_cast<int>(info.height - std::max(2.0, info.height * factor));
            m_manager->SetRowHeight(GetStripKind(), row, height, kStripUserSized);
        }
        return true;
    });
    OnFolderChanged();
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CTVBaseView::ScaleStripHeight(int row, double factor) {
    CStripSizeInfo info;
    if (!m_manager || FAILED(m_manager->GetRowState(GetStripKind(), row, &info)))
        return;
    // The whole record is read, changed and written back, so the size state and the other fields
    // stay as they were. The result never falls below the minimized height.
    info.height = std::max(kMinimizedStripHeight, static_cast<int>(info.height * factor));
    m_manager->SetRowState(GetStripKind(), row, info);
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

BOOL CTVBaseView::CanMaximizeAll() {
    BOOL some = FALSE;
    // The single equals sign is meant: it stores the test in some, and the negation ends the walk
    // at the first row that is not maximized. With no rows the answer is FALSE.
    ForEachRowRecord([&](int, const CStripSizeInfo& info) { return !(some = info.sizeState != kStripMaximized); });
    return some;
}

BOOL CTVBaseView::CanMinimizeAll() {
    BOOL some = FALSE;
    ForEachRowRecord([&](int, const CStripSizeInfo& info) { return !(some = info.sizeState != kStripMinimized); });
    return some;
}

// Rewrites the stored height of maximized rows to the new client height before the layout, or they
// would keep the old window's size.
void CTVBaseView::OnSizeView(int, int cy) {
    UpdateScrollRange();
    ForEachRowRecord([&](int row, const CStripSizeInfo& info) {
        if (info.sizeState == kStripMaximized)
            m_manager->SetRowHeight(GetStripKind(), row, cy, kStripMaximized);
        return true;
    });
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

// ---------------------------------------------------------------- border resize

namespace {
// The nearest visible strip above a row of the view's strip list.
CTVStripBase* VisibleAbove(CTVBaseView* view, CTVStripBase* strip) {
    const int visible = view->GetStripRow(strip, TRUE);
    // Visible row 0 has nothing above it and -1 means hidden or not found, so both give null.
    return visible > 0 ? view->GetStrip(visible - 1, FALSE) : nullptr;
}
}  // namespace

void CTVBaseView::BeginStripResize(CTVStripBase* strip, POINT screen, BOOL fromTop) {
    if (!m_manager || !strip)
        return;
    // Redraw stays suspended until EndStripResize lifts it, so a started drag has to be ended even
    // if no strip could be picked.
    if (m_resizeListener)
        m_resizeListener->SuspendRedraw(TRUE);
    // The top border of a strip is the bottom border of the one above, so dragging it resizes that
    // neighbour.
    CTVStripBase* target = fromTop ? VisibleAbove(this, strip) : strip;
    m_resizing = target;
    m_resizeRow = target ? GetStripRow(target, FALSE) : -1;
    ::SetCapture(GetSafeHwnd());
    // Mouse moves arrive in client coordinates, so the start point is converted to match them.
    POINT client = screen;
    ::ScreenToClient(GetSafeHwnd(), &client);
    m_dragStart = client;
    m_lastDragY = client.y;
    m_dragMode = kDragResize;
    // One undo step is recorded at the start of the drag, before the moves begin to change the
    // height.
    m_manager->RecordUndoStep();
}

void CTVBaseView::ContinueStripResize(POINT client) {
    if (m_dragMode != kDragResize || !m_resizing || m_resizeRow < 0 || !m_manager)
        return;
    // Small moves are skipped without updating m_lastDragY, so slow dragging adds up: from 100,
    // positions 101 and 102 do nothing, and 103 applies all 3 pixels.
    if (std::abs(client.y - m_lastDragY) <= 2)
        return;
    const int bottom = ClientHeight();
    // A mouse below the view is held 2 pixels above the bottom edge. With a client height of 400,
    // position 450 counts as 398, and staying at 450 then adds nothing more.
    int y = client.y;
    if (y >= bottom)
        y = bottom - 2;
    CStripSizeInfo info;
    if (FAILED(m_manager->GetRowState(GetStripKind(), m_resizeRow, &info)))
        return;
    // Adds the movement since the last applied position to the stored height: 120 with a move from
    // 100 to 103 becomes 123.
    m_manager->SetRowHeight(GetStripKind(), m_resizeRow, info.height + (y - m_lastDragY), kStripUserSized);
    LayoutStrips(TRUE, StripRectInView(m_resizing).top, FALSE, TRUE);
    // Stores the limited position rather than the raw one, so the next difference starts from what
    // was really applied.
    m_lastDragY = y;
}

void CTVBaseView::EndStripResize(UINT keyFlags) {
    if (m_dragMode != kDragResize)
        return;
    if (m_resizeListener)
        m_resizeListener->SuspendRedraw(FALSE);
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
    // Shift copies the dragged strip's height to the others. This has to run before m_resizing and
    // m_resizeRow are reset below, as it reads both.
    if (((keyFlags & MK_SHIFT) || ShiftDown()) && m_resizing) {
        CStripSizeInfo info;
        if (m_manager && SUCCEEDED(m_manager->GetRowState(GetStripKind(), m_resizeRow, &info)))
            ApplyHeightToAllStrips(m_resizing->GetStripSize().cx, info.height, m_resizing);
    }
    m_dragMode = kDragNone;
    m_resizing = nullptr;
    m_resizeRow = -1;
    LayoutStrips(TRUE, 0, FALSE, TRUE);
}

void CTVBaseView::ToggleStripSize(CTVStripBase* strip, BOOL fromTop) {
    CTVStripBase* target = fromTop ? VisibleAbove(this, strip) : strip;
    if (!target || !m_manager)
        return;
    const int row = GetStripRow(target, FALSE);
    CStripSizeInfo info;
    if (row < 0 || FAILED(m_manager->GetRowState(GetStripKind(), row, &info)))
        return;
    m_manager->RecordUndoStep();
    // A row of 22 or more is minimized and a smaller one returns to its normal height, so 80
    // collapses and 21 expands. A second toggle can undo the first only while
    // kMinimizedStripHeight is below 22.
    if (info.height >= 22)
        m_manager->SetRowHeight(GetStripKind(), row, kMinimizedStripHeight, kStripMinimized);
    else
        m_manager->SetRowHeight(GetStripKind(), row, target->GetNormalSize().cy, kStripNormal);
    // The record is read again because info still holds the height from before the toggle.
    if (ShiftDown() && SUCCEEDED(m_manager->GetRowState(GetStripKind(), row, &info)))
        ApplyHeightToAllStrips(target->GetStripSize().cx, info.height, target);
    LayoutStrips(TRUE, StripRectInView(target).top, FALSE, TRUE);
}

BOOL CTVBaseView::ShowResizeCursor(CTVStripBase* strip, int, int, BOOL atTop) {
    if (m_strips.empty())
        return FALSE;
    // The first visible strip has no neighbour above to resize, so its top border offers no resize
    // cursor.
    if (atTop && GetStripRow(strip, TRUE) == 0)
        return FALSE;
    ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS)));
    return TRUE;
}

// ---------------------------------------------------------------- view-wide settings

void CTVBaseView::SetNameWidthUndoable(std::int32_t width) {
    if (!m_manager)
        return;
    if (m_manager->BeginChange() != S_OK)
        return;
    if (SUCCEEDED(m_manager->SetNameWidth(GetStripKind(), width))) {
        // Committed first, because ApplyNameWidth reads the width back from the manager. If
        // storing fails, the strips keep their present width.
        m_manager->CommitChange();
        ApplyNameWidth();
    } else {
        m_manager->CancelChange();
    }
}

void CTVBaseView::ApplyNameWidth() {
    std::int32_t width = -1;
    if (!m_manager || FAILED(m_manager->GetNameWidth(GetStripKind(), &width)))
        return;
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->SetNameWidth(width);
}

void CTVBaseView::SetPlaybackMeters(BOOL on) {
    m_playbackMeters = on;
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->SetPlaybackMeters(on, TRUE);
}

void CTVBaseView::SetRecordMeters(BOOL on) {
    m_recordMeters = on;
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->SetRecordMeters(on, TRUE);
}

// Leaves out MIDI track strips, which the meter settings below do not apply to.
void CTVBaseView::ForEachMeteredStrip(const std::function<void(CTVStripBase*)>& apply) {
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetStripKind() != kStripMidiTrack)
            apply(strip);
}

// Stores the value in the view's field and then calls the given strip setter. The field is updated
// even when there are no strips.
void CTVBaseView::ApplyMeterSetting(int* field, int value, void (CTVStripBase::*set)(int)) {
    *field = value;
    ForEachMeteredStrip([set, value](CTVStripBase* strip) { (strip->*set)(value); });
}

void CTVBaseView::SetMeterDisplayFlags(int flags) {
    ApplyMeterSetting(&m_meterDisplayFlags, flags, &CTVStripBase::SetMeterDisplayFlags);
}
void CTVBaseView::SetMeterMode(int mode) { ApplyMeterSetting(&m_meterMode, mode, &CTVStripBase::SetMeterMode); }
void CTVBaseView::SetMeterRange(int index) { ApplyMeterSetting(&m_meterRange, index, &CTVStripBase::SetMeterRange); }
void CTVBaseView::SetMeterTap(int tap) { ApplyMeterSetting(&m_meterTap, tap, &CTVStripBase::SetMeterTap); }

void CTVBaseView::SetSizeMode(int mode) {
    m_sizeMode = mode;
    SetMeterTap(mode);
}

void CTVBaseView::ToggleMeterSwitch1() {
    // The timer is stopped while the switch changes and is started again only if a meter switch is
    // still on, so no ticks run with everything off.
    StopMeterTimer();
    SetPlaybackMeters(!m_playbackMeters);
    if (AnyMeterSwitchOn())
        StartMeterTimer();
}

void CTVBaseView::ToggleMeterSwitch2() {
    StopMeterTimer();
    SetRecordMeters(!m_recordMeters);
    if (AnyMeterSwitchOn())
        StartMeterTimer();
}

// Works the flag out from the strips instead of pushing it to them. One strip with playback meters
// on is enough; MIDI tracks are ignored, and an empty list gives FALSE.
void CTVBaseView::UpdatePlaybackMeterFlag() {
    BOOL any = FALSE;
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetStripKind() != kStripMidiTrack && strip->ArePlaybackMetersOn())
            any = TRUE;
    m_playbackMeters = any;
}

void CTVBaseView::ApplyLayoutSetting(BOOL* field, BOOL on, void (CTVStripBase::*set)(BOOL)) {
    *field = on;
    for (CTVStripBase* strip : m_strips)
        if (strip) {
            (strip->*set)(on);
            // Has to follow the setter, so that the new layout is computed with the new setting.
            strip->RecalcLayout();
            strip->InvalidateHost();
        }
}

void CTVBaseView::SetInputControlsShown(BOOL on) {
    ApplyLayoutSetting(&m_inputControlsShown, on, &CTVStripBase::SetInputControlsShown);
}
void CTVBaseView::SetAltNameLayout(BOOL on) { ApplyLayoutSetting(&m_altNameLayout, on, &CTVStripBase::SetAltNameLayout); }

// ---------------------------------------------------------------- meters

void CTVBaseView::ResetAllMeters() {
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->ResetMeters();
}

// Updates strips that are off screen and MIDI tracks as well, unlike MeterTick.
void CTVBaseView::UpdateAllMeters() {
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->UpdateMeterValues();
}

HRESULT CTVBaseView::StartMeterTimer() {
    // A view has at most one timer, and starting again while it runs succeeds without touching it.
    // The interval is read only when a timer is added, so a changed option takes effect after a
    // stop and a start.
    if (m_timerId != 0)
        return S_OK;
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    if (!thread.IsRunning())
        return E_UNEXPECTED;
    std::uint32_t id = 0;
    // An id of 0 marks "no timer" in m_timerId, so getting 0 back has to count as a failure.
    if (!thread.AddTimer(this, MeterInterval(), &id, false) || id == 0)
        return E_FAIL;
    m_timerThread = &thread;
    m_timerId = id;
    return S_OK;
}

void CTVBaseView::StopMeterTimer() {
    // Makes repeated stops harmless, which matters because hints, WM_DESTROY and the destructor
    // can each call this.
    if (m_timerId == 0)
        return;
    if (m_timerThread)
        m_timerThread->RemoveTimer(m_timerId);
    Sleep(1);
    m_timerId = 0;
}

// Stores the visibility result in the strips so that MeterTick can read a flag instead of
// measuring windows on each tick. It has to be run again after strips move, or the ticks use old
// flags.
void CTVBaseView::UpdateOnScreenFlags() {
    StripListHold hold(m_stripLock);
    for (CTVStripBase* strip : m_strips)
        if (strip)
            strip->SetOnScreen(IsStripOnScreen(strip));
}

void CTVBaseView::MeterTick() {
    StripListHold hold(m_stripLock);
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetStripKind() != kStripMidiTrack && strip->IsOnScreen())
            strip->UpdateMeterValues();
}

BOOL CTVBaseView::TryMeterTick() {
    // Gives up at once if another thread holds the lock, so a tick is dropped rather than made to
    // wait.
    if (!m_stripLock.TryEnter())
        return FALSE;
    // MeterTick enters the same lock again, which works because it is recursive. The Leave below
    // matches the TryEnter above.
    MeterTick();
    m_stripLock.Leave();
    return TRUE;
}

// Resets the meters in the views whose document uses this sequence. Views without a project
// document are skipped.
void CTVBaseView::RefreshAllTrackViews(CSeq* seq) {
    for (CTVBaseView* view : Live()) {
        CQuorvaneDoc* doc = view->GetProjectDocument();
        if (doc && doc->GetSeq() == seq)
            view->ResetAllMeters();
    }
}

// Chooses views the same way as RefreshAllTrackViews, but reads new meter values instead of
// resetting the meters.
void CTVBaseView::RefreshAllTrackViewsOf(CSeq* seq) {
    for (CTVBaseView* view : Live()) {
        CQuorvaneDoc* doc = view->GetProjectDocument();
        if (doc && doc->GetSeq() == seq)
            view->UpdateAllMeters();
    }
}
