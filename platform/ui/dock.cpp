/*
 * Moves control bars between the dock bars along a frame's sides and floating mini frames, lays
 * them out and stores their arrangement in the registry. A dock bar keeps its bars in one flat
 * list with null entries between rows, which is split into rows for a change and joined again. A
 * drag is steered by the bar's window procedure and ends in the frame's DockControlBar or
 * FloatControlBar. Bars, dock bars and frames hold plain pointers to one another, so docking,
 * floating and destruction must update both sides. A bar joins its frame's list on WM_CREATE,
 * which lookup by ID depends on.
 */
#include "platform/ui/dock.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/detail/bar_class.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {

constexpr int kGripperSize = 6;
// How far from a dock bar's edges a drop still docks there.
constexpr int kDockZone = 12;
// A press that moves less than this is a click, not a drag.
constexpr int kDragThreshold = 3;
// Runs parallel to kDockBarSides: the same index gives a dock bar's ID and its side, so both must
// change together. The order is also the search order, top first, when a bar may dock on several
// sides.
constexpr UINT kDockBarIds[] = {AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_BOTTOM, AFX_IDW_DOCKBAR_LEFT,
                                AFX_IDW_DOCKBAR_RIGHT};
constexpr DWORD kDockBarSides[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT};

constexpr LPCWSTR kDockBarClass = u"VexilDockBar";


using Rows = std::vector<std::vector<CControlBar*>>;

// Splits a dock bar's flat list at its null entries. Empty rows are dropped, so a row index counts
// rows that hold a bar: {A, B, null, null, C} gives {A, B} and {C}, and an empty list gives no
// rows at all.
Rows rowsOf(const std::vector<CControlBar*>& bars) {
    Rows rows(1);
    for (CControlBar* b : bars) {
        if (b) rows.back().push_back(b);
        else rows.emplace_back();
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const auto& r) { return r.empty(); }), rows.end());
    return rows;
}

// The reverse of rowsOf, with a null between rows but none at the start or end: {A, B} and {C}
// become {A, B, null, C}.
std::vector<CControlBar*> barsOf(const Rows& rows) {
    std::vector<CControlBar*> out;
    for (const auto& r : rows) {
        if (r.empty()) continue;
        if (!out.empty()) out.push_back(nullptr);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Reads the window's own style bit. IsWindowVisible would also look at the parents, and bars in a
// frame or mini frame that is still hidden would then drop out of layout and be saved as hidden.
bool styleVisible(const CWnd* w) { return w->m_hWnd && (GetWindowLongW(w->m_hWnd, GWL_STYLE) & WS_VISIBLE); }

CMiniDockFrameWnd* miniFrameOf(const CControlBar* bar) {
    return bar->m_hWnd ? dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(bar->m_hWnd)))
                       : nullptr;
}

HKEY g_barStateRoot = HKEY_CURRENT_USER;
// Allocated on first use and not freed, so the path exists whatever the order in which static
// objects are constructed and destroyed.
std::u16string& barStatePath() {
    static auto* path = new std::u16string(u"Software\\Vexil");
    return *path;
}

constexpr char kMagic[4] = {'V', 'X', 'B', 'S'};
constexpr std::uint16_t kVersion = 1;
// Seven fields of four bytes. The two-byte length written in front of an entry is not counted.
constexpr std::uint16_t kEntryLength = 28;
constexpr LPCWSTR kBarStateValue = u"BarState";

// Low byte first whatever the machine's byte order: 0x1234 is stored as 34 12. get16 and get32
// read the same order back.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// ---- The bar-state record

void platform::ui::setBarStateKey(HKEY root, const char16_t* path) {
    // The handle is kept as given, not duplicated, so a root other than a predefined one has to
    // stay open for as long as bar states are saved or loaded.
    g_barStateRoot = root ? root : HKEY_CURRENT_USER;
    barStatePath() = path ? path : u"";
}

// Writes an 8-byte header (four bytes of magic, version, count) and then a length and 28 bytes for
// each entry, so two entries make 8 + 2 * 30 = 68 bytes. The field order must match the offsets in
// readBarState.
std::vector<std::uint8_t> platform::ui::writeBarState(const std::vector<BarStateEntry>& entries) {
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    put16(out, kVersion);
    // The count has 16 bits; the loop below stops at the same limit, so the count written matches
    // the entries that follow.
    put16(out, static_cast<std::uint16_t>(std::min<std::size_t>(entries.size(), 0xFFFF)));
    for (std::size_t i = 0; i < entries.size() && i < 0xFFFF; ++i) {
        const BarStateEntry& e = entries[i];
        put16(out, kEntryLength);
        put32(out, e.id);
        put32(out, e.flags);
        put32(out, e.dockBarId);
        put32(out, static_cast<std::uint32_t>(e.row));
        put32(out, static_cast<std::uint32_t>(e.x));
        put32(out, static_cast<std::uint32_t>(e.y));
        put32(out, e.style);
    }
    return out;
}

std::optional<std::vector<platform::ui::BarStateEntry>> platform::ui::readBarState(const std::uint8_t* data,
                                                                                std::size_t size) {
    // The size test comes before the header is read, and it also guarantees that `size - at` below
    // starts at 0 or more.
    if (!data || size < 8 || !std::equal(kMagic, kMagic + 4, data) || get16(data + 4) != kVersion) return std::nullopt;
    const std::size_t count = get16(data + 6);
    std::size_t at = 8;
    std::vector<BarStateEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        // `at` does not pass `size`, because each advance is checked first; the unsigned
        // subtraction therefore cannot wrap to a huge value.
        if (size - at < 2) return std::nullopt;
        const std::size_t length = get16(data + at);
        at += 2;
        // A longer entry is accepted and its tail skipped: with length 32 the first 28 bytes are
        // read and `at` still moves on by 32. A shorter one rejects the record, since the reads
        // below need all 28 bytes.
        if (length < kEntryLength || size - at < length) return std::nullopt;
        const std::uint8_t* p = data + at;
        BarStateEntry e;
        e.id = get32(p);
        e.flags = get32(p + 4);
        e.dockBarId = get32(p + 8);
        e.row = static_cast<std::int32_t>(get32(p + 12));
        e.x = static_cast<std::int32_t>(get32(p + 16));
        e.y = static_cast<std::int32_t>(get32(p + 20));
        e.style = get32(p + 24);
        // Limits the row because it is later used as an index. x and y are left unchecked: a
        // floating bar on a monitor left of or above the primary one has negative coordinates.
        if (e.row < 0 || e.row > 0xFFFF) return std::nullopt;
        entries.push_back(e);
        at += length;
    }
    // Left-over bytes mean that the count and the data disagree, so the record is refused as a
    // whole.
    if (at != size) return std::nullopt;
    return entries;
}

// ---- CControlBar

CControlBar::CControlBar() {
    // A right click on the bar asks for its context menu, as a window's default handling does;
    // a bar that has no menu of its own passes the request to the frame that docks the bar it
    // names (a toolbar names itself to its dock bar), so the frame's menu serves docked and
    // floating bars alike. Bars with menus of their own replace these handlers.
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM lParam) -> LRESULT {
        // The button message carries client coordinates and WM_CONTEXTMENU screen coordinates,
        // hence the conversion before the point is packed again.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        ::SendMessageW(m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(at.x, at.y));
        return 0;
    });
    onMessage(WM_CONTEXTMENU, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        auto* named = dynamic_cast<CControlBar*>(FromHandlePermanent(reinterpret_cast<HWND>(wParam)));
        CFrameWnd* frame = named ? named->GetDockingFrame() : GetDockingFrame();
        return frame && frame->m_hWnd ? ::SendMessageW(frame->m_hWnd, WM_CONTEXTMENU, wParam, lParam) : 0;
    });
    onMessage(WM_IDLEUPDATECMDUI, [this](WPARAM disable, LPARAM) -> LRESULT {
        if (CFrameWnd* target = GetDockingFrame()) OnUpdateCmdUI(target, static_cast<BOOL>(disable));
        return 0;
    });
    onMessage(WM_NCCALCSIZE, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        const LRESULT r = Default();
        // With wParam set, lParam points to a parameter block whose first rectangle is the
        // proposed window; otherwise it is a plain rectangle. After the default handling has made
        // it the client area, the gripper strip is cut off it, so a press on the strip arrives as
        // WM_NCLBUTTONDOWN, which WindowProc turns into a drag.
        RECT* rc = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        if (rc && GripperSize() > 0) {
            if (m_dwStyle & CBRS_ORIENT_HORZ) rc->left += GripperSize();
            else rc->top += GripperSize();
        }
        return r;
    });
    onMessage(WM_NCPAINT, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        if (GripperSize() <= 0) return r;
        RECT w{};
        GetWindowRect(&w);
        const int cx = w.right - w.left, cy = w.bottom - w.top;
        HDC dc = GetWindowDC(m_hWnd);
        CDC* cdc = CDC::FromHandle(dc);
        const bool horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
        const RECT strip = horz ? RECT{0, 0, GripperSize(), cy} : RECT{0, 0, cx, GripperSize()};
        cdc->FillSolidRect(&strip, GetSysColor(COLOR_BTNFACE));
        // Two raised ridges along the strip.
        for (int k = 0; k < 2; ++k) {
            // Each ridge is 2 pixels wide, at offsets 1 and 3, so the pair covers pixels 1 to 4 of
            // the 6-pixel strip and leaves one free on either side.
            if (horz) cdc->Draw3dRect(1 + 2 * k, 2, 2, cy - 4, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
            else cdc->Draw3dRect(2, 1 + 2 * k, cx - 4, 2, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        }
        ReleaseDC(m_hWnd, dc);
        return r;
    });
}

CControlBar::~CControlBar() {
    // The frame and the dock bar both keep plain pointers to this bar and walk them for lookup and
    // layout, so the bar takes itself out of both lists before its memory goes.
    if (m_pDockSite) {
        auto& list = m_pDockSite->m_listControlBars;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    if (m_pDockBar) m_pDockBar->RemoveControlBar(this);
    delete m_pDockContext;
}

void CControlBar::SetBarStyle(DWORD style) {
    const DWORD old = m_dwStyle;
    m_dwStyle = style;
    // The style decides on which edge the gripper lies. SWP_FRAMECHANGED makes the window
    // recompute its client area through WM_NCCALCSIZE; without it the strip would stay on the old
    // edge.
    if (m_hWnd && old != style) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

void CControlBar::EnableDocking(DWORD dockStyle) {
    m_dwDockStyle = dockStyle;
    // Made once and kept until the bar is destroyed, so repeated calls change just the allowed
    // sides. StartDrag looks the frame up again, so this may be called before the bar has one.
    if (!m_pDockContext) m_pDockContext = new CDockContext(this);
}

// The recorded frame comes first because the parent frame of a floating bar is its mini frame,
// while commands and docking belong to the frame it floats from.
CFrameWnd* CControlBar::GetDockingFrame() const { return m_pDockSite ? m_pDockSite : GetParentFrame(); }

int CControlBar::GripperSize() const {
    // A bar placed directly in the frame, or one that is floating, has no gripper; a floating bar
    // is dragged by its mini frame's caption instead.
    return ((m_dwDockStyle & CBRS_ALIGN_ANY) && !IsFloating() && m_pDockBar) ? kGripperSize : 0;
}

SIZE CControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    RECT w{0, 0, 0, 0};
    if (m_hWnd) GetWindowRect(&w);
    SIZE size{w.right - w.left, w.bottom - w.top};
    // The large value stands for "as long as there is room"; the caller is expected to cut it
    // down. Without a window the other dimension is 0.
    if (bStretch) (bHorz ? size.cx : size.cy) = 32767;
    return size;
}

void CControlBar::registerWithFrame() {
    CFrameWnd* frame = GetParentFrame();
    // The first frame stays the bar's frame, and returning early keeps the bar from being listed
    // twice.
    if (!frame || m_pDockSite) return;
    m_pDockSite = frame;
    frame->m_listControlBars.push_back(this);
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pDockContext && m_pDockContext->IsDragging()) {
        // Unpacked for whichever message arrives during a drag, but used just in the mouse cases.
        // The macros keep the sign, which matters once the mouse is left of or above the bar.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        switch (message) {
            case WM_MOUSEMOVE:
                ::ClientToScreen(m_hWnd, &pt);
                m_pDockContext->Move(pt);
                return 0;
            case WM_LBUTTONUP:
                ::ClientToScreen(m_hWnd, &pt);
                m_pDockContext->EndDrag(pt, (wParam & MK_CONTROL) != 0);
                return 0;
            // Input that was queued before the drag took the mouse comes in screen coordinates.
            case WM_NCMOUSEMOVE: m_pDockContext->Move(pt); return 0;
            case WM_NCLBUTTONUP: m_pDockContext->EndDrag(pt, (GetKeyState(VK_CONTROL) & 0x8000) != 0); return 0;
            case WM_KEYDOWN:
                if (wParam == VK_ESCAPE) m_pDockContext->CancelDrag();
                return 0;
            // Losing the mouse to another window ends the drag. EndDrag and CancelDrag clear the
            // dragging flag before they release the capture, so the message caused by their own
            // release does not reach this case.
            case WM_CAPTURECHANGED:
                if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_pDockContext->CancelDrag();
                break;
            default: break;
        }
    }
    if (message == WM_NCLBUTTONDOWN && m_pDockContext && GripperSize() > 0) {
        m_pDockContext->StartDrag(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
    // Runs after the base has handled creation, and not for -1, which refuses the window.
    if (message == WM_CREATE && r != -1) registerWithFrame();
    // A destroyed bar leaves its dock bar at once so that layout no longer handles it, but it
    // stays in the frame's list until its destructor; GetControlBar therefore checks for a window
    // first.
    if (message == WM_DESTROY && m_pDockBar) m_pDockBar->RemoveControlBar(this);
    return r;
}

// ---- CDockBar

CDockBar::CDockBar() {
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        // A parent receives WM_DESTROY before its children, so the bars forget this dock bar here
        // and do not call back into it when their own turn comes.
        for (CControlBar* b : m_arrBars)
            if (b) b->m_pDockBar = nullptr;
        m_arrBars.clear();
        return Default();
    });
}

void CDockBar::PostNcDestroy() {
    if (m_bAutoDelete) delete this;
}

BOOL CDockBar::Create(CFrameWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    if (!pParentWnd) return FALSE;
    platform::ui::detail::registerBarClass(kDockBarClass, COLOR_BTNFACE);
    // The side is all that is kept of the style. It sets the orientation of the dock bar and is
    // copied to the bars docked in it.
    m_dwStyle = dwStyle & CBRS_ALIGN_ANY;
    return CreateEx(0, kDockBarClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, pParentWnd, nID);
}

int CDockBar::GetDockedCount() const {
    return static_cast<int>(std::count_if(m_arrBars.begin(), m_arrBars.end(), [](CControlBar* b) { return b; }));
}

// Uses the same row numbering that DockAt takes and SaveBarState stores; -1 when the bar is not
// here.
int CDockBar::RowOf(const CControlBar* pBar) const {
    const Rows rows = rowsOf(m_arrBars);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (std::find(rows[r].begin(), rows[r].end(), pBar) != rows[r].end()) return static_cast<int>(r);
    return -1;
}

BOOL CDockBar::RemoveControlBar(CControlBar* pBar) {
    auto it = std::find(m_arrBars.begin(), m_arrBars.end(), pBar);
    // A null argument must be refused even when the search succeeds, since it would match a row
    // break.
    if (!pBar || it == m_arrBars.end()) return FALSE;
    m_arrBars.erase(it);
    // Rebuilding the list closes a row that became empty: taking B from {A, null, B, null, C}
    // leaves {A, null, C}, and C moves up from row 2 to row 1.
    m_arrBars = barsOf(rowsOf(m_arrBars));
    if (pBar->m_pDockBar == this) pBar->m_pDockBar = nullptr;
    return TRUE;
}

void CDockBar::DockAt(CControlBar* pBar, int row, int pos) { place(pBar, row, pos, false); }

void CDockBar::place(CControlBar* pBar, int row, int pos, bool newRow) {
    if (!pBar || !m_hWnd) return;
    // Has to come before the rows are read: removal can close a row, so `row` counts the rows as
    // they are without this bar.
    if (pBar->m_pDockBar) pBar->m_pDockBar->RemoveControlBar(pBar);
    pos = std::max(pos, 0);
    Rows rows = rowsOf(m_arrBars);
    // Negative rows become 0 before the cast, which would otherwise turn -1 into a huge number.
    // Rows beyond the last mean a new row at the end: row 5 with two rows present becomes row 2.
    const std::size_t r = std::min(static_cast<std::size_t>(std::max(row, 0)), rows.size());
    if (newRow || r == rows.size()) {
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(r), std::vector<CControlBar*>{pBar});
    } else {
        auto& line = rows[r];
        // Keeps a row ordered by wanted offset, with equals in order of arrival: among offsets 0,
        // 100 and 200, a new bar at 100 goes in just before the one at 200.
        auto at = std::find_if(line.begin(), line.end(), [pos](CControlBar* b) { return b->m_nDockPos > pos; });
        line.insert(at, pBar);
    }
    m_arrBars = barsOf(rows);
    pBar->m_nDockPos = pos;
    // Set before the style changes, because the style change recomputes the client area and
    // GripperSize needs to see the bar as docked by then.
    pBar->m_pDockBar = this;
    if (!pBar->m_pDockSite) pBar->m_pDockSite = GetParentFrame();
    if (::GetParent(pBar->m_hWnd) != m_hWnd) ::SetParent(pBar->m_hWnd, m_hWnd);
    pBar->SetBarStyle((pBar->GetBarStyle() & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | (m_dwStyle & CBRS_ALIGN_ANY));
}

void CDockBar::DockControlBar(CControlBar* pBar, const RECT* lpRect) {
    if (!pBar) return;
    // Taken out first so that the rows searched below do not contain the bar being dropped.
    if (pBar->m_pDockBar) pBar->m_pDockBar->RemoveControlBar(pBar);
    const Rows rows = rowsOf(m_arrBars);
    if (!lpRect) {
        place(pBar, static_cast<int>(rows.size()), 0, true);
        return;
    }
    // Just the top left corner of the rectangle decides the drop. It is turned into an offset
    // along the dock bar and one across it, so that one search serves both orientations.
    POINT p{lpRect->left, lpRect->top};
    ::ScreenToClient(m_hWnd, &p);
    const bool horz = IsHorz();
    const int along = horz ? p.x : p.y, across = horz ? p.y : p.x;
    // The row is found from where the rows' bars are now, across the dock bar.
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
        int start = INT32_MAX, end = INT32_MIN;
        for (CControlBar* b : rows[static_cast<size_t>(k)]) {
            if (!styleVisible(b)) continue;
            RECT w{};
            b->GetWindowRect(&w);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&w), 2);
            start = std::min<int>(start, horz ? w.top : w.left);
            end = std::max<int>(end, horz ? w.bottom : w.right);
        }
        if (start > end) continue;  // nothing of the row shows
        // With horizontal rows at 0 to 26 and 26 to 52, a drop at 30 joins the second row, one at
        // -5 opens a new row ahead of the first, and one at 60 falls through to a new last row.
        if (across < start) return place(pBar, k, along, true);
        if (across < end) return place(pBar, k, along, false);
    }
    place(pBar, static_cast<int>(rows.size()), along, true);
}

// Positions the docked bars as well as measuring, so a call moves windows. The result is as long
// as the space available and as thick as all rows together; with no visible bar the thickness is
// 0.
SIZE CDockBar::CalcFixedLayout(BOOL, BOOL) {
    const bool horz = IsHorz();
    RECT avail = m_rectLayout;
    if (IsRectEmpty(&avail)) {
        if (CWnd* parent = GetParent()) parent->GetClientRect(&avail);
    }
    const int length = horz ? avail.right - avail.left : avail.bottom - avail.top;
    int across = 0;
    for (const auto& row : rowsOf(m_arrBars)) {
        int pos = 0, thick = 0;
        for (CControlBar* b : row) {
            if (!styleVisible(b)) continue;
            const SIZE size = b->CalcFixedLayout(FALSE, horz ? TRUE : FALSE);
            // A bar sits at its wanted offset unless the one before reaches further. Three bars
            // 100 wide with offsets 0, 60 and 300 land at 0, 100 and 300. m_nDockPos itself is
            // unchanged, so a pushed bar returns once there is room.
            const int at = std::max(pos, b->m_nDockPos);
            if (horz) ::MoveWindow(b->m_hWnd, at, across, size.cx, size.cy, TRUE);
            else ::MoveWindow(b->m_hWnd, across, at, size.cx, size.cy, TRUE);
            pos = at + (horz ? size.cx : size.cy);
            thick = std::max<int>(thick, horz ? size.cy : size.cx);
        }
        across += thick;
    }
    return horz ? SIZE{length, across} : SIZE{across, length};
}

// ---- CDockContext

CDockContext::CDockContext(CControlBar* pBar) : m_pBar(pBar), m_pDockSite(pBar ? pBar->GetDockingFrame() : nullptr) {}

void CDockContext::StartDrag(POINT pt) {
    if (!m_pBar || !m_pBar->m_hWnd) return;
    m_pDockSite = m_pBar->GetDockingFrame();
    m_ptStart = m_ptLast = pt;
    // A floating bar is dragged by its mini frame, so that window's rectangle is the one
    // remembered. The capture still goes to the bar, whose WindowProc handles the rest of the drag
    // even when the press was on the mini frame.
    CWnd* moved = m_pBar->IsFloating() ? static_cast<CWnd*>(miniFrameOf(m_pBar)) : m_pBar;
    if (!moved) moved = m_pBar;
    moved->GetWindowRect(&m_rectDragHorz);
    m_bDragging = true;
    ::SetCapture(m_pBar->m_hWnd);
}

void CDockContext::Move(POINT pt) {
    if (!m_bDragging) return;
    // A floating bar follows the mouse by the distance since the last point. A docked bar stays
    // where it is until the drop.
    if (CMiniDockFrameWnd* mini = m_pBar->IsFloating() ? miniFrameOf(m_pBar) : nullptr) {
        RECT w{};
        mini->GetWindowRect(&w);
        ::SetWindowPos(mini->m_hWnd, nullptr, w.left + pt.x - m_ptLast.x, w.top + pt.y - m_ptLast.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_ptLast = pt;
}

CDockBar* CDockContext::DockBarAt(POINT pt) const {
    if (!m_pDockSite || !m_pBar) return nullptr;
    for (int i = 0; i < 4; ++i) {
        if (!(m_pBar->GetDockStyle() & kDockBarSides[i])) continue;
        auto* bar = dynamic_cast<CDockBar*>(m_pDockSite->GetControlBar(kDockBarIds[i]));
        if (!bar || !bar->m_hWnd) continue;
        RECT zone{};
        bar->GetWindowRect(&zone);
        // The zone grows across the dock bar but not along it. An empty top dock bar has no
        // height, so at y = 100 it still catches drops from 88 up to, but not including, 112.
        // Where zones overlap at a corner, the first side in the list wins.
        if (bar->IsHorz()) InflateRect(&zone, 0, kDockZone);
        else InflateRect(&zone, kDockZone, 0);
        if (PtInRect(&zone, pt)) return bar;
    }
    return nullptr;
}

void CDockContext::EndDrag(POINT pt, BOOL bForceFloat) {
    if (!m_bDragging) return;
    m_bDragging = false;
    if (::GetCapture() == m_pBar->m_hWnd) ::ReleaseCapture();
    if (!m_pDockSite) return;
    const int dx = pt.x - m_ptStart.x, dy = pt.y - m_ptStart.y;
    // Both directions must stay under the threshold for a click: 2 right and 2 up is one, 3 right
    // is a drag.
    if (std::abs(dx) < kDragThreshold && std::abs(dy) < kDragThreshold) {
        CancelDrag();
        return;
    }
    // The remembered rectangle is shifted by the whole movement, so the place where the user
    // gripped the bar is kept at the drop.
    RECT drop = m_rectDragHorz;
    OffsetRect(&drop, dx, dy);
    if (CDockBar* target = bForceFloat ? nullptr : DockBarAt(pt)) {
        m_pDockSite->DockControlBar(m_pBar, static_cast<UINT>(target->GetDlgCtrlID()), &drop);
    } else {
        // Passing on the present side lets a bar that stood upright in a side dock bar stay
        // upright when it floats.
        m_pDockSite->FloatControlBar(m_pBar, POINT{drop.left, drop.top}, m_pBar->GetBarStyle() & CBRS_ALIGN_ANY);
    }
}

void CDockContext::CancelDrag() {
    const bool was = m_bDragging;
    m_bDragging = false;
    if (m_pBar->m_hWnd && ::GetCapture() == m_pBar->m_hWnd) ::ReleaseCapture();
    if (!was) return;
    // Puts a floating bar's mini frame back where the drag began; a docked bar was not moved and
    // needs nothing.
    if (CMiniDockFrameWnd* mini = m_pBar->IsFloating() ? miniFrameOf(m_pBar) : nullptr) {
        ::SetWindowPos(mini->m_hWnd, nullptr, m_rectDragHorz.left, m_rectDragHorz.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// ---- CMiniDockFrameWnd

CMiniDockFrameWnd::CMiniDockFrameWnd() {
    onMessage(WM_ACTIVATE, [this](WPARAM, LPARAM) -> LRESULT { return Default(); });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        // Constructed before the early return because it validates the window; without that,
        // WM_PAINT would keep coming.
        CPaintDC dc(this);
        if (!m_bCaption) return 0;
        RECT client{};
        GetClientRect(&client);
        RECT strip{0, 0, client.right, kCaptionHeight};
        dc.FillSolidRect(&strip, GetSysColor(COLOR_ACTIVECAPTION));
        CString title;
        if (CControlBar* bar = GetBar()) bar->GetWindowText(title);
        HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_CAPTIONTEXT));
        strip.left += 3;
        dc.DrawText(title, &strip, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        dc.SelectObject(old);
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM lp) -> LRESULT {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        CControlBar* bar = GetBar();
        if (!bar || !m_bCaption || pt.y >= kCaptionHeight) return 0;
        // A bar can be floated without EnableDocking having been called, so its drag context is
        // made on the first press if needed.
        if (!bar->m_pDockContext) bar->m_pDockContext = new CDockContext(bar);
        ::ClientToScreen(m_hWnd, &pt);
        bar->m_pDockContext->StartDrag(pt);
        return 0;
    });
    onMessage(WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
        // Closing hides the bar and its mini frame but destroys neither, so ShowControlBar can
        // bring both back in the same place.
        if (CControlBar* bar = GetBar(); bar && m_pDockSite) m_pDockSite->ShowControlBar(bar, FALSE, FALSE);
        else ShowWindow(SW_HIDE);
        return 0;
    });
}

BOOL CMiniDockFrameWnd::Create(CFrameWnd* pDockSite, DWORD) {
    m_pDockSite = pDockSite;
    // A popup owned by the frame, not a child of it. The size is provisional: RecalcLayout fits
    // the window to its bar.
    return CreateEx(WS_EX_TOOLWINDOW, nullptr, nullptr, WS_POPUP, RECT{0, 0, 80, 40}, pDockSite, 0);
}

CControlBar* CMiniDockFrameWnd::GetBar() const {
    // Takes the first child that is a control bar; the caption text and the layout are built
    // around that one bar.
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(h))) return bar;
    }
    return nullptr;
}

void CMiniDockFrameWnd::ShowCaption(BOOL bShow) {
    m_bCaption = bShow != FALSE;
    RecalcLayout();
    Invalidate(TRUE);
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
    CControlBar* bar = GetBar();
    if (!bar || !m_hWnd) return;
    const int caption = m_bCaption ? kCaptionHeight : 0;
    const SIZE size = bar->CalcFixedLayout(FALSE, (bar->GetBarStyle() & CBRS_ORIENT_HORZ) ? TRUE : FALSE);
    ::MoveWindow(bar->m_hWnd, 0, caption, size.cx, size.cy, TRUE);
    RECT w{}, c{};
    GetWindowRect(&w);
    GetClientRect(&c);
    // Adds the borders, the difference between window and client size, to what the bar needs: a
    // bar 200 wide in a window 80 wide with a client width of 76 gives 200 + 80 - 76 = 204.
    const int cx = size.cx + (w.right - w.left) - c.right, cy = size.cy + caption + (w.bottom - w.top) - c.bottom;
    if (w.right - w.left != cx || w.bottom - w.top != cy) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL CMiniDockFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // While the dock site has its window, commands and updates go along its route, so the buttons
    // of a floating toolbar reach the same handlers as when it is docked.
    if (m_pDockSite && IsWindow(m_pDockSite->m_hWnd)) return m_pDockSite->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// ---- The frame's docking

void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
    for (int i = 0; i < 4; ++i) {
        // A side that already has its dock bar is passed over, so the call can be repeated to add
        // sides.
        if (!(dwDockStyle & kDockBarSides[i]) || GetControlBar(kDockBarIds[i])) continue;
        auto* bar = new CDockBar;
        bar->m_bAutoDelete = true;
        bar->Create(this, kDockBarSides[i], kDockBarIds[i]);  // one that cannot be made deletes itself
    }
    RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT nID) const {
    for (CControlBar* bar : m_listControlBars)
        if (bar->m_hWnd && static_cast<UINT>(::GetDlgCtrlID(bar->m_hWnd)) == nID) return bar;
    return nullptr;
}

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, const RECT* lpRect) {
    if (!pBar || !pBar->m_hWnd) return;
    // An ID that names no dock bar docks nothing; there is no fallback to another side. A valid ID
    // is used without checking the bar's dock style.
    CDockBar* target = nDockBarID ? dynamic_cast<CDockBar*>(GetControlBar(nDockBarID)) : nullptr;
    for (int i = 0; !target && !nDockBarID && i < 4; ++i) {
        if (pBar->GetDockStyle() & kDockBarSides[i]) target = dynamic_cast<CDockBar*>(GetControlBar(kDockBarIds[i]));
    }
    if (!target) return;
    // Looked up before docking, which changes the bar's parent. The mini frame may be destroyed
    // only after that, since destroying a window destroys its children, and the bar would go with
    // it.
    CMiniDockFrameWnd* oldMini = pBar->IsFloating() ? miniFrameOf(pBar) : nullptr;
    pBar->m_pDockSite = this;
    target->DockControlBar(pBar, lpRect);
    if (oldMini) oldMini->DestroyWindow();
    RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* pBar, POINT point, DWORD dwStyle) {
    if (!pBar || !pBar->m_hWnd) return;
    if (CMiniDockFrameWnd* mini = pBar->IsFloating() ? miniFrameOf(pBar) : nullptr) {
        ::SetWindowPos(mini->m_hWnd, nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    CMiniDockFrameWnd* mini = nullptr;
    if (m_pFloatingFrameClass) mini = dynamic_cast<CMiniDockFrameWnd*>(m_pFloatingFrameClass->CreateObject());
    if (!mini) mini = new CMiniDockFrameWnd;
    // The mini frame is made before the bar leaves its dock bar, so on failure the bar stays
    // docked as it was.
    if (!mini->Create(this, dwStyle)) return;  // a frame that cannot be made has deleted itself
    if (pBar->m_pDockBar) pBar->m_pDockBar->RemoveControlBar(pBar);
    pBar->m_pDockSite = this;
    ::SetParent(pBar->m_hWnd, mini->m_hWnd);
    pBar->SetBarStyle((pBar->GetBarStyle() & ~CBRS_ALIGN_ANY) | (dwStyle & CBRS_ALIGN_ANY) | CBRS_FLOATING);
    mini->RecalcLayout();
    ::SetWindowPos(mini->m_hWnd, nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Asks the bar's own style bit, as the new mini frame is still hidden. SW_SHOWNA leaves the
    // activation where it is.
    if (styleVisible(pBar)) mini->ShowWindow(SW_SHOWNA);
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay) {
    if (!pBar || !pBar->m_hWnd) return;
    pBar->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
    if (CMiniDockFrameWnd* mini = pBar->IsFloating() ? miniFrameOf(pBar) : nullptr) {
        mini->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
    }
    // A caller changing several bars can pass bDelay and have them laid out together in one idle
    // pass.
    if (bDelay) DelayRecalcLayout();
    else RecalcLayout();
}

BOOL CFrameWnd::SaveBarState(LPCWSTR lpszProfileName) const {
    if (!lpszProfileName || !*lpszProfileName) return FALSE;
    using platform::ui::BarStateEntry;
    std::vector<BarStateEntry> entries;
    for (UINT id : kDockBarIds) {
        auto* dock = dynamic_cast<CDockBar*>(GetControlBar(id));
        if (!dock) continue;
        const Rows rows = rowsOf(dock->m_arrBars);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (CControlBar* b : rows[r]) {
                // For a docked bar x holds the offset along the row and y is 0; for a floating one
                // they are the screen position. Entries go out row by row, the order in which
                // LoadBarState docks them again.
                entries.push_back(BarStateEntry{static_cast<std::uint32_t>(b->GetDlgCtrlID()),
                                                styleVisible(b) ? platform::ui::kBarVisible : 0u, id,
                                                static_cast<std::int32_t>(r), b->m_nDockPos, 0,
                                                b->GetBarStyle() & CBRS_ALIGN_ANY});
            }
        }
    }
    for (CControlBar* b : m_listControlBars) {
        // The second pass takes the bars that are floating or placed directly in the frame. Dock
        // bars are left out, as EnableDocking makes them, and docked bars were recorded above.
        if (dynamic_cast<CDockBar*>(b) || b->m_pDockBar || !b->m_hWnd) continue;
        BarStateEntry e{static_cast<std::uint32_t>(b->GetDlgCtrlID()), styleVisible(b) ? platform::ui::kBarVisible : 0u,
                        0, 0, 0, 0, b->GetBarStyle() & CBRS_ALIGN_ANY};
        if (CMiniDockFrameWnd* mini = b->IsFloating() ? miniFrameOf(b) : nullptr) {
            RECT w{};
            mini->GetWindowRect(&w);
            e.flags |= platform::ui::kBarFloating;
            e.x = w.left;
            e.y = w.top;
        }
        entries.push_back(e);
    }
    const std::vector<std::uint8_t> bytes = platform::ui::writeBarState(entries);
    const std::u16string path = barStatePath() + u"\\" + lpszProfileName;
    HKEY key = nullptr;
    if (RegCreateKeyExW(g_barStateRoot, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return FALSE;
    }
    const LONG result = RegSetValueExW(key, kBarStateValue, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

BOOL CFrameWnd::LoadBarState(LPCWSTR lpszProfileName) {
    if (!lpszProfileName || !*lpszProfileName) return FALSE;
    const std::u16string path = barStatePath() + u"\\" + lpszProfileName;
    HKEY key = nullptr;
    if (RegOpenKeyExW(g_barStateRoot, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD type = 0, size = 0;
    std::vector<std::uint8_t> bytes;
    LONG result = RegQueryValueExW(key, kBarStateValue, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && type == REG_BINARY) {
        bytes.resize(size);
        result = RegQueryValueExW(key, kBarStateValue, nullptr, &type, bytes.data(), &size);
        // The second query can report fewer bytes than the first; the buffer is cut to them
        // because readBarState refuses trailing bytes.
        bytes.resize(size);
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_BINARY) return FALSE;
    const auto entries = platform::ui::readBarState(bytes.data(), bytes.size());
    // The whole record is checked before the first bar moves, which is why a damaged one leaves
    // the arrangement alone.
    if (!entries) return FALSE;
    // Docked bars leave their dock bars first, so that the rows are rebuilt in the record's order.
    for (const auto& e : *entries) {
        CControlBar* bar = GetControlBar(e.id);
        if (!bar || dynamic_cast<CDockBar*>(bar) || (e.flags & platform::ui::kBarFloating) || !e.dockBarId) continue;
        if (dynamic_cast<CDockBar*>(GetControlBar(e.dockBarId)) && bar->m_pDockBar) bar->m_pDockBar->RemoveControlBar(bar);
    }
    for (const auto& e : *entries) {
        CControlBar* bar = GetControlBar(e.id);
        if (!bar || dynamic_cast<CDockBar*>(bar)) continue;
        // A bar that neither floats nor names a dock bar was placed directly in the frame, so
        // showing or hiding is all that is restored for it.
        const bool visible = (e.flags & platform::ui::kBarVisible) != 0;
        if (e.flags & platform::ui::kBarFloating) {
            FloatControlBar(bar, POINT{e.x, e.y}, e.style & CBRS_ALIGN_ANY);
        } else if (auto* dock = e.dockBarId ? dynamic_cast<CDockBar*>(GetControlBar(e.dockBarId)) : nullptr) {
            CMiniDockFrameWnd* oldMini = bar->IsFloating() ? miniFrameOf(bar) : nullptr;
            bar->m_pDockSite = this;
            // Stored rows may have gaps when a bar is missing: with rows 0 and 2 left in the
            // record, the second is docked as row 1.
            dock->DockAt(bar, e.row, e.x);
            if (oldMini) oldMini->DestroyWindow();
        }
        bar->ShowWindow(visible ? SW_SHOWNA : SW_HIDE);
        // The mini frame has a visibility of its own and may have been shown by FloatControlBar
        // from the bar's earlier state, so it is set to the recorded one too.
        if (CMiniDockFrameWnd* mini = bar->IsFloating() ? miniFrameOf(bar) : nullptr) {
            mini->ShowWindow(visible ? SW_SHOWNA : SW_HIDE);
        }
    }
    RecalcLayout();
    return TRUE;
}
