/*
 * Draws the value scale beside the controller pane and hosts the combo boxes for kind, number and
 * channel. At the initial update the view looks for its pane through the enclosing piano roll
 * frame and sets m_top, the value at the top edge, to the full range of the pane's kind. Scrolling
 * moves m_top through ComputeVScroll, and both the drawn labels and the splitter's scroll bar are
 * derived from m_top and the pane's range and scale. Commands from the lists are offered to the
 * pane before the view acts on them. Without a pane, drawing and scrolling do nothing.
 */
#include "ui/views/midi/ctrl_label_view.h"

#include <algorithm>
#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/splitter.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/ctrl_kinds.h"
#include "ui/views/midi/ctrl_view.h"
#include "ui/views/midi/pr_frame.h"

namespace {

const CRuntimeClass kControllerLabelViewClass("CControllerLabelView",
                                              []() -> CWnd* { return new CControllerLabelView; });

constexpr int kColourLabelBack = 94;
// The order here is also the order of m_lists, g_listWidths and the styles in onCreate, so one
// index serves them all. OnCmdMsg tests the ids as a range, which needs them to be consecutive,
// from the kind list to the channel list.
constexpr UINT kListIds[3] = {kCtrlKindList, kCtrlNumberList, kCtrlChannelList};

// The widths every label view makes its lists with, measured at each creation.
int g_listWidths[3] = {0, 0, 0};

// At least 1, so that widths computed from it do not collapse to zero when no font has been
// measured.
int ClvCharWidth() {
    return std::max(1, GetDisplayFonts().avgCharWidth);
}

bool ClvJapanese() {
    CBaseApp* app = GetBaseApp();
    return app && app->IsJapaneseUI();
}

}  // namespace

CControllerLabelView::CControllerLabelView() = default;
CControllerLabelView::~CControllerLabelView() = default;

const CRuntimeClass* CControllerLabelView::Class() {
    return &kControllerLabelViewClass;
}

int CControllerLabelView::KindListWidth() {
    return g_listWidths[0];
}
int CControllerLabelView::NumberListWidth() {
    return g_listWidths[1];
}
int CControllerLabelView::ChannelListWidth() {
    return g_listWidths[2];
}

// Null for an id that is not one of the lists, and also for a list that has not been created yet.
HWND CControllerLabelView::GetList(UINT id) const {
    for (int i = 0; i < 3; ++i) {
        if (kListIds[i] == id)
            return m_lists[i];
    }
    return nullptr;
}

BOOL CControllerLabelView::PreCreateWindow(CREATESTRUCTW& cs) {
    // Keeps the background erase from painting over the lists, which would make them flicker.
    cs.style |= WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

// Runs once the base class has handled WM_CREATE. A result of -1 makes Windows abandon the
// creation of the view.
int CControllerLabelView::onCreate() {
    const int W = ClvCharWidth();
    const int H = std::max(1, GetDisplayFonts().lineHeight);
    const bool japanese = ClvJapanese();
    // With an average character width of 8 the lists are 96, 192 and 104 pixels wide, or 128, 224
    // and 136 in the Japanese interface.
    g_listWidths[0] = W * (japanese ? 16 : 12);
    g_listWidths[1] = W * (japanese ? 28 : 24);
    g_listWidths[2] = W * (japanese ? 17 : 13);
    // Only the number list has an edit field (CBS_DROPDOWN), because a number can be typed there;
    // the other two accept listed entries only.
    const DWORD styles[3] = {WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN,
                             WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST};
    for (int i = 0; i < 3; ++i) {
        // For a combo box the creation height includes the dropped list, hence twenty lines rather
        // than one.
        m_lists[i] = ::CreateWindowExW(0, u"COMBOBOX", u"", styles[i], 0, 0, g_listWidths[i], H * 20,
                                       m_hWnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kListIds[i])),
                                       nullptr, nullptr);
        if (!m_lists[i])
            return -1;
        if (HFONT font = GetDisplayFonts().normal)
            ::SendMessageW(m_lists[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    return 0;
}

void CControllerLabelView::layoutLists(int cx) {
    // Seven characters at the right are kept free for the scale's labels. With a character width
    // of 8 and cx = 150 the lists get 150 - 56 = 94 pixels; at cx = 80 only 24 are left, and since
    // 2 * 24 < 56 the lists are hidden.
    const int seven = 7 * ClvCharWidth();
    const int width = cx - seven;
    const bool hidden = 2 * width < seven;
    RECT kind{};
    if (m_lists[0])
        ::GetClientRect(m_lists[0], &kind);
    // The kind list's own height sets the row height for all lists, but never below a text line
    // plus 6. With h = 24 the lists start at y = 4, 32 and 60.
    const int h = std::max<int>(kind.bottom - kind.top, std::max(1, GetDisplayFonts().lineHeight) + 6);
    for (int i = 0; i < 3; ++i) {
        if (!m_lists[i])
            continue;
        ::ShowWindow(m_lists[i], hidden ? SW_HIDE : SW_SHOW);
        ::MoveWindow(m_lists[i], 4, 4 + i * (h + 4), std::max(0, width), h, TRUE);
    }
}

// Estimates the width from the longest entry's character count times the average character width,
// without measuring the text. An empty list keeps the width it had.
void CControllerLabelView::FitDropDownWidth(HWND list) {
    if (!list)
        return;
    const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    int longest = 0;
    for (int i = 0; i < count; ++i)
        longest = std::max(longest, static_cast<int>(::SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)));
    const int width = longest * ClvCharWidth();
    if (width > 0)
        ::SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
}

void CControllerLabelView::OnInitialUpdate() {
    // Climbs the parent windows to the nearest piano roll frame. The cast leaves m_pane null if
    // the frame holds some other view in that place; if no frame is found, m_pane keeps its value.
    if (CPianoRollViewFrame* frame = [this]() -> CPianoRollViewFrame* {
            for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h))
                if (auto* f = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
                    return f;
            return nullptr;
        }())
        m_pane = dynamic_cast<CControllerView*>(frame->GetInnerPane(3, 1));
    m_top = m_pane && ctrl_kinds::IsFourteenBit(m_pane->GetKind()) ? 16383 : 127;
    CView::OnInitialUpdate();
}

// The vertical scroll code is in the high byte of `code`. Returns TRUE when the top value changes
// or, with doScroll FALSE, when it would change; `top` is then left alone. `page` is counted in
// values, not in pixel rows.
BOOL CControllerLabelView::ComputeVScroll(UINT code, UINT position, BOOL doScroll, int* top,
                                          int maxValue, int page) {
    const UINT v = (code >> 8) & 0xFF;
    if (v > SB_BOTTOM)
        return FALSE;
    // Stepping and paging down stop here. If the page exceeds the range, this lies above the
    // current top and those moves do nothing.
    const int lowest = page + 1;
    int next = *top;
    switch (v) {
        case SB_LINEUP:
            if (*top < maxValue)
                next = *top + 1;
            break;
        case SB_LINEDOWN:
            if (lowest < *top)
                next = *top - 1;
            break;
        case SB_PAGEUP:
            next = *top + page <= maxValue ? *top + page : (*top < maxValue ? maxValue : *top);
            break;
        case SB_PAGEDOWN:
            // A last partial page goes exactly to the limit. With a page of 40 the limit is 41, so
            // paging down from 127 gives 87, 47 and then 41, because 47 - 40 = 7 would be too low.
            next = *top - page >= lowest ? *top - page : (lowest < *top ? lowest : *top);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // Bar positions grow downward while values grow upward: with a maximum of 127,
            // position 27 means a top value of 100. UpdateVScroll applies the same inversion when
            // it sets the bar.
            next = maxValue - static_cast<int>(position);
            break;
        case SB_TOP:
            if (*top < maxValue)
                next = maxValue;
            break;
        case SB_BOTTOM:
            if (lowest < *top)
                next = lowest;
            break;
        default:
            break;
    }
    if (next == *top)
        return FALSE;
    if (doScroll)
        *top = next;
    return TRUE;
}

BOOL CControllerLabelView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // A high byte of 0xFF means the message has no vertical part.
    if (((code >> 8) & 0xFF) == 0xFF || !m_pane)
        return FALSE;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const BOOL changed = ComputeVScroll(code, position, doScroll, &m_top, m_pane->GetMaxValue(),
                                        client.bottom * m_pane->GetValuesPerPixel());
    if (changed && doScroll) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
        // Must follow the change of m_top, from which the thumb position is computed.
        UpdateVScroll();
    }
    return changed;
}

void CControllerLabelView::UpdateVScroll() {
    if (!m_pane || !m_hWnd)
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = m_pane->GetMaxValue();
    // The page is converted to values to match the range: 100 rows at 128 values each make 12800.
    info.nPage = static_cast<UINT>(std::max<LONG>(0, client.bottom * m_pane->GetValuesPerPixel()));
    info.nPos = m_pane->GetMaxValue() - m_top;
    // The row's bar is the splitter's, shared with the controller pane.
    CWnd* splitter = CWnd::FromHandlePermanent(::GetParent(m_hWnd));
    // The 3 is the splitter row in which OnInitialUpdate looks for the pane. The lookup works only
    // while the view is a direct child of the splitter.
    CWnd* bar = splitter ? splitter->GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll + 3)) : nullptr;
    if (bar && bar->m_hWnd)
        ::SetScrollInfo(bar->m_hWnd, SB_CTL, &info, TRUE);
}

// Right-aligns the number against `right`; `alignment` says whether y is the text's middle, top or
// bottom.
void CControllerLabelView::DrawValueLabel(HDC dc, int right, int y, int value, int alignment) {
    CString text;
    text.Format(u"%d ", value);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    int top = y;
    if (alignment == kCentred)
        top = y - size.cy / 2;
    else if (alignment == kBottom)
        top = y - size.cy;
    // Keeps labels near the upper edge fully visible: a 16 pixel high label centred on row 3 would
    // start at -5 and is moved to 1.
    if (top < 2)
        top = 1;
    ::TextOutW(dc, right - size.cx - 1, top, text.GetString(), text.GetLength());
}

void CControllerLabelView::OnDraw(CDC* pdc) {
    if (!m_pane)
        return;
    HDC dc = pdc->GetSafeHdc();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ oldFont = nullptr;
    if (HFONT font = GetDisplayFonts().normal)
        oldFont = ::SelectObject(dc, font);
    const int M = m_pane->GetMaxValue();
    const int S = std::max(1, m_pane->GetValuesPerPixel());
    const bool wheel = m_pane->GetKind() == ctrl_kinds::kWheel;
    const int R = client.right;
    // A 7-bit kind gets labels at 32, 64 and 96, a 14-bit kind at 4096, 8192 and 12288. The wheel
    // shows the latter as -4096, 0 and 4096, since its values are drawn relative to the centre.
    // The loop's test of `step` prevents an endless loop when the range is too small to divide.
    const int step = (M + 1) / 4;
    for (int v = step; step > 0 && v < M; v += step)
        DrawValueLabel(dc, R, (m_top - v) / S, wheel ? v - 8192 : v, kCentred);
    DrawValueLabel(dc, R, (m_top - M) / S, wheel ? 8191 : M, kTop);
    DrawValueLabel(dc, R, m_top / S, wheel ? -8192 : 0, kBottom);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

BOOL CControllerLabelView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    // The pane gets the first chance at these commands. Only what it declines reaches the code
    // below.
    if ((id == IDOK || id == IDCANCEL || (id >= kCtrlKindList && id <= kCtrlChannelList)) && m_pane &&
        m_pane->OnCmdMsg(id, code, extra, info))
        return TRUE;
    // Null `extra` and `info` mark a real notification, as opposed to a command state update or a
    // search for a handler.
    if (id >= kCtrlKindList && id <= kCtrlChannelList && code == static_cast<int>(CBN_DROPDOWN) &&
        !extra && !info) {
        FitDropDownWidth(GetList(id));
        return TRUE;
    }
    return CView::OnCmdMsg(id, code, extra, info);
}

BOOL CControllerLabelView::PreTranslateMessage(MSG* msg) {
    // Enter and Esc in the number list's edit field commit or revert the typed number.
    const HWND number = GetList(kCtrlNumberList);
    // The focus is normally in the combo box's inner edit window, so the message's parent window
    // is tested as well.
    if (msg->message == WM_KEYDOWN && number && (msg->hwnd == number || ::GetParent(msg->hwnd) == number) &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        OnCmdMsg(msg->wParam == VK_RETURN ? IDOK : IDCANCEL, CN_COMMAND, nullptr, nullptr);
        // The key is consumed even if no handler took the command, so it has no second effect
        // elsewhere.
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}

LRESULT CControllerLabelView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            if (r == -1)
                return -1;
            return onCreate();
        }
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            m_client.right = LOWORD(lParam);
            m_client.bottom = HIWORD(lParam);
            // The page size depends on the height, so the bar is set again at each resize.
            UpdateVScroll();
            layoutLists(LOWORD(lParam));
            return r;
        }
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(kColourLabelBack));
            ::FillRect(dc, &client, brush);
            ::DeleteObject(brush);
            HPEN pen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
            HGDIOBJ old = ::SelectObject(dc, pen);
            ::MoveToEx(dc, client.left, client.bottom - 1, nullptr);
            ::LineTo(dc, client.right, client.bottom - 1);
            ::SelectObject(dc, old);
            ::DeleteObject(pen);
            // Tells Windows that the background is done, so the class brush is not applied over
            // it.
            return TRUE;
        }
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
