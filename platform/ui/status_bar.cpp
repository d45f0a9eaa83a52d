/*
 * Keeps a list of panes and a parallel list of rectangles, and paints the bar from both. Calls
 * that change a pane's width or its stretching run layout(), which rebuilds the rectangles from
 * the client size; text changes leave them alone. Painting, hit rectangles and invalidation then
 * read the stored rectangles. The setters return early when nothing changes, so the update pass,
 * which reaches them through CStatusCmdUI, can run again and again without repainting. Create must
 * come before SetIndicators has a useful width to work with, since layout() needs a window.
 */
#include "platform/ui/status_bar.h"

#include <algorithm>

#include "platform/ui/detail/bar_class.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

constexpr LPCWSTR kStatusBarClass = u"VexilStatusBar";


// A stock object belongs to the system, so callers select it and put the old font back but do not
// delete it.
HFONT statusFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

}  // namespace

CStatusBar::CStatusBar() {
    m_cyTopBorder = 2;
    m_cyBottomBorder = 1;
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CPaintDC dc(this);
        PaintDefault(&dc);
        return 0;
    });
    // PaintDefault fills the whole client area itself, so erasing first would only add flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
        // The rectangles depend on the client width, so they are rebuilt before the repaint that
        // uses them.
        layout();
        Invalidate(FALSE);
        return Default();
    });
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    platform::ui::detail::registerBarClass(kStatusBarClass);
    m_dwStyle = dwStyle & (CBRS_ALIGN_ANY | CBRS_BORDER_ANY);
    // A bar created without an alignment bit goes to the bottom.
    if (!(m_dwStyle & CBRS_ALIGN_ANY)) m_dwStyle |= CBRS_ALIGN_BOTTOM;
    // The height is the font's, measured in a memory DC (no window exists yet).
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, statusFont());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The old font goes back before the DC is deleted, so that no font is still selected in it.
    SelectObject(dc, old);
    DeleteDC(dc);
    // With a text height of 13 this gives 13 + 2 * 2 + 2 + 1 = 20 pixels. CalcFixedLayout reports
    // the same height later, so a change to the borders after Create does not reach it.
    m_nHeight = tm.tmHeight + 2 * kTextMargin + m_cyTopBorder + m_cyBottomBorder;
    return CWnd::CreateEx(0, kStatusBarClass, nullptr, WS_CHILD | (dwStyle & WS_VISIBLE), RECT{0, 0, 100, m_nHeight},
                          pParentWnd, nID);
}

// Replaces all panes, so earlier styles, widths and texts are lost. A negative count, or a null
// array with a positive count, fails before anything is cleared; a count of 0 leaves an empty bar.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    if (nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    m_panes.clear();
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, statusFont());
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane;
        pane.id = lpIDArray[i];
        if (pane.id != ID_SEPARATOR) {
            pane.text = CString(resources::loadString(pane.id).c_str());
            SIZE extent{0, 0};
            GetTextExtentPoint32W(dc, pane.text.GetString(), pane.text.GetLength(), &extent);
            // The width is the text's extent in the drawing font; layout() adds the margins. A
            // text set later does not change it, so a longer one ends in an ellipsis.
            pane.width = extent.cx;
        }
        m_panes.push_back(pane);
    }
    // The first pane takes what the others leave unless it is given a width.
    if (!m_panes.empty() && m_panes[0].width == 0) m_panes[0].style |= SBPS_STRETCH | SBPS_NOBORDERS;
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    layout();
    Invalidate(TRUE);
    return TRUE;
}

// An index out of range gives 0, which is also the id of a separator pane; check against GetCount
// to tell them apart.
UINT CStatusBar::GetItemID(int nIndex) const {
    return (nIndex >= 0 && nIndex < GetCount()) ? m_panes[static_cast<size_t>(nIndex)].id : 0;
}

// With duplicate ids the first pane wins.
int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_panes[static_cast<size_t>(i)].id == nIDFind) return i;
    return -1;
}

// The index is checked against the rectangles, not the panes, because the rectangles are what is
// read. An index out of range gives an empty rectangle; a null pointer is ignored.
void CStatusBar::GetItemRect(int nIndex, RECT* lpRect) const {
    if (!lpRect) return;
    *lpRect = (nIndex >= 0 && static_cast<size_t>(nIndex) < m_rects.size()) ? m_rects[static_cast<size_t>(nIndex)]
                                                                             : RECT{0, 0, 0, 0};
}

// The style is replaced as a whole, so a caller that wants to keep stretching or a border setting
// must pass it again. The text stays, and a negative width counts as 0.
void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    Pane& pane = m_panes[static_cast<size_t>(nIndex)];
    pane.id = nID;
    pane.style = nStyle;
    pane.width = std::max(cxWidth, 0);
    layout();
    Invalidate(TRUE);
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        nID = 0;
        nStyle = 0;
        cxWidth = 0;
        return;
    }
    const Pane& pane = m_panes[static_cast<size_t>(nIndex)];
    nID = pane.id;
    nStyle = pane.style;
    cxWidth = pane.width;
}

UINT CStatusBar::GetPaneStyle(int nIndex) const {
    return (nIndex >= 0 && nIndex < GetCount()) ? m_panes[static_cast<size_t>(nIndex)].style : 0;
}

void CStatusBar::SetPaneStyle(int nIndex, UINT nStyle) {
    // An unchanged style ends here, which keeps repeated Enable and SetCheck calls from
    // repainting.
    if (nIndex < 0 || nIndex >= GetCount() || m_panes[static_cast<size_t>(nIndex)].style == nStyle) return;
    // The exclusive or leaves the bits that differ; the rectangles are recomputed when the stretch
    // bit is among them.
    const bool relayout = ((m_panes[static_cast<size_t>(nIndex)].style ^ nStyle) & SBPS_STRETCH) != 0;
    m_panes[static_cast<size_t>(nIndex)].style = nStyle;
    if (relayout) layout();
    RECT r{};
    GetItemRect(nIndex, &r);
    InvalidateRect(&r, FALSE);
}

// Null counts as empty text. The result is FALSE just for a bad index; an unchanged text succeeds
// without a repaint. With bUpdate FALSE the text is stored and shows at the next paint.
BOOL CStatusBar::SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    CString text(lpszNewText ? lpszNewText : u"");
    Pane& pane = m_panes[static_cast<size_t>(nIndex)];
    if (pane.text == text) return TRUE;
    pane.text = text;
    if (bUpdate && m_hWnd) {
        RECT r{};
        GetItemRect(nIndex, &r);
        InvalidateRect(&r, FALSE);
    }
    return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const {
    return (nIndex >= 0 && nIndex < GetCount()) ? m_panes[static_cast<size_t>(nIndex)].text : CString();
}

SIZE CStatusBar::CalcFixedLayout(BOOL bStretch, BOOL) {
    int width = 0;
    // A gap is counted after each pane, the last one too: text widths 0 and 40 give (0 + 4 + 2) +
    // (40 + 4 + 2) = 52.
    for (const Pane& p : m_panes) width += p.width + 2 * kTextMargin + kPaneGap;
    return SIZE{bStretch ? 32767 : width, m_nHeight};
}

// Fixed panes take their text width plus margins, and stretching panes divide the rest. With a
// client width of 300, no side borders and panes of stretch, 40 and 30, fixed is 44 + 34 = 78 and
// the gaps are 4, so spare is 218. The panes then span 0 to 218, 220 to 264 and 266 to 300.
void CStatusBar::layout() {
    // The sizes of the two lists are matched before the window check, so an index valid for the
    // panes is valid for the rectangles even without a window.
    m_rects.assign(m_panes.size(), RECT{0, 0, 0, 0});
    if (!m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    const int top = m_cyTopBorder, bottom = client.bottom - m_cyBottomBorder;
    int fixed = 0, stretching = 0;
    for (const Pane& p : m_panes) {
        if (p.style & SBPS_STRETCH) ++stretching;
        else fixed += p.width + 2 * kTextMargin;
    }
    const int gaps = m_panes.empty() ? 0 : static_cast<int>(m_panes.size() - 1) * kPaneGap;
    // In a window too narrow for the fixed panes spare is 0: stretching panes vanish and the fixed
    // ones run past the right edge.
    const int spare = std::max(0, (client.right - m_cxLeftBorder - m_cxRightBorder) - fixed - gaps);
    int x = m_cxLeftBorder;
    int stretched = 0;
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const Pane& p = m_panes[i];
        int w = p.width + 2 * kTextMargin;
        // A spare width of 101 over two stretching panes gives 50 and then 101 - 50 = 51, so no
        // pixel is lost to the division.
        if (p.style & SBPS_STRETCH) {
            // Stretching panes share the spare width; the last one takes the remainder.
            w = ++stretched == stretching ? spare - (spare / stretching) * (stretching - 1) : spare / stretching;
        }
        m_rects[i] = RECT{x, top, x + w, bottom};
        x += w + kPaneGap;
    }
}

void CStatusBar::PaintDefault(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // A derived bar can reach the pane list directly; this brings the rectangles back in step
    // before they are indexed below.
    if (m_rects.size() != m_panes.size()) layout();
    HGDIOBJ old = dc->SelectObject(statusFont());
    dc->SetBkMode(TRANSPARENT);
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const Pane& p = m_panes[i];
        RECT r = m_rects[i];
        // The first colour is the top and left edge, the second the bottom and right: light first
        // looks raised, dark first looks sunken.
        if (!(p.style & SBPS_NOBORDERS)) {
            if (p.style & SBPS_POPOUT) dc->Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
            else dc->Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        }
        RECT inner = r;
        InflateRect(&inner, -kTextMargin, -1);
        if ((p.style & SBPS_OWNERDRAW) || (p.style & SBT_OWNERDRAW)) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = 0;
            dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
            dis.itemID = static_cast<UINT>(i);
            dis.hwndItem = m_hWnd;
            dis.hDC = *dc;
            dis.rcItem = inner;
            DrawItem(&dis);
            continue;
        }
        // A disabled pane keeps its border and its stored text, so the text returns when the bit
        // is cleared.
        if (p.style & SBPS_DISABLED) continue;
        dc->SetTextColor(GetSysColor(COLOR_BTNTEXT));
        dc->DrawText(p.text, &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    dc->SelectObject(old);
}

// One state object serves all panes; its index and id are set before each update, and the
// handlers' calls come back to this bar through m_pOther.
void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CStatusCmdUI state;
    state.m_pOther = this;
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = m_panes[static_cast<size_t>(i)].id;
        // A pane without a handler keeps its text.
        state.DoUpdate(target, FALSE);
    }
    (void)disableIfNoHandler;
}

void CStatusCmdUI::Enable(BOOL bOn) {
    // The flag is set before the bar is looked up, so the call is recorded even when m_pOther is
    // not a status bar.
    m_bEnableChanged = TRUE;
    auto* bar = dynamic_cast<CStatusBar*>(m_pOther);
    if (!bar) return;
    const int i = static_cast<int>(m_nIndex);
    const UINT style = bar->GetPaneStyle(i);
    bar->SetPaneStyle(i, bOn ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED));
}

void CStatusCmdUI::SetCheck(int nCheck) {
    auto* bar = dynamic_cast<CStatusBar*>(m_pOther);
    if (!bar) return;
    const int i = static_cast<int>(m_nIndex);
    const UINT style = bar->GetPaneStyle(i);
    // Any check value other than 0 pops the pane out; the other style bits are carried over.
    bar->SetPaneStyle(i, nCheck ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT));
}

void CStatusCmdUI::SetText(LPCWSTR lpszText) {
    if (auto* bar = dynamic_cast<CStatusBar*>(m_pOther)) bar->SetPaneText(static_cast<int>(m_nIndex), lpszText);
}
