/*
 * Runs the enlarged drag scale that a small fader opens over itself. The constructor fixes the
 * geometry from the owner's direction. Creation then places the window on the owner's monitor,
 * confines the cursor to it and takes the mouse capture. The first paint puts the cursor on the
 * current value, and only after that do mouse moves count as drag steps. The value lives in the
 * owner: each step writes it there and repaints from it. A gesture ends by freeing the cursor and
 * posting a code to the owner, which alone decides when the popup goes away.
 */
#include "ui/framework/controls/zoomed_fader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/control_class.h"
#include "ui/framework/controls/draw_helpers.h"
#include "ui/framework/controls/fader_scale.h"
#include "ui/framework/controls/zoom_fader.h"

namespace {

constexpr LPCWSTR kZoomedFaderClass = u"CC:ZoomedFader";
constexpr int kFontHeight = 12;
constexpr int kMinThickness = 50, kHorizontalThickness = 40, kPopupLength = 200;

// The face of the popup's font: the application's user-interface face, else the display face.
std::u16string popupFace() {
    if (CBaseApp* app = GetBaseApp(); app && !app->GetFaceName().IsEmpty()) return app->GetFaceName().str();
    return resources::loadString(16201);
}

// The bounds may come in either order, and std::clamp is undefined when low exceeds high, so they
// are sorted first. NaN needs its own test because it fails every comparison and would pass
// through the clamp.
float clampEitherWay(float v, float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

}  // namespace

CZoomedFader::CZoomedFader(CZoomFader* owner)
    : m_pOwner(owner), m_hPalette(owner->GetPalette()), m_crFill(owner->GetFillColour()), m_strLabel(owner->GetLabel()) {
    m_bHorizontal = !owner->IsEffectivelyVertical();
    m_hDragCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(m_bHorizontal ? IDC_SIZEWE : IDC_SIZENS));
    LOGFONTW lf{};
    lf.lfHeight = kFontHeight;
    const std::u16string face = popupFace();
    // At most 31 characters are copied, so the last of the 32 in lfFaceName keeps its zero from
    // the initializer and ends the string.
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), lf.lfFaceName);
    m_font.CreateFontIndirect(&lf);
    m_nFontHeight = std::abs(static_cast<int>(lf.lfHeight));
    if (m_bHorizontal) {
        m_nThickness = kHorizontalThickness;
        m_nEndMargin = 16;
        m_nScaleLength = 168;
    } else {
        // Allows half the font height per label character: 12 / 2 = 6 pixels, so ten characters
        // give 60, while eight (48) stay at the minimum of 50.
        m_nThickness = std::max(kMinThickness, (m_nFontHeight / 2) * m_strLabel.GetLength());
        m_nEndMargin = m_nFontHeight + 2;
        // With a font height of 12 the margin is 14 and the scale 185 - 28 = 157 pixels. It runs
        // from y = 186 up to y = 29, leaving the top rows for the label.
        m_nScaleLength = 185 - 2 * (m_nFontHeight + 2);
    }
    m_nLength = kPopupLength;
    m_highlightPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    registerHandlers();
}

// The cursor clip belongs to the whole desktop, not to this window, so it is lifted here if the
// gesture is still running. After release() the capture is gone and this step is skipped.
CZoomedFader::~CZoomedFader() {
    if (GetCapture() == m_hWnd) {
        ClipCursor(nullptr);
        ReleaseCapture();
    }
    DestroyWindow();
}

BOOL CZoomedFader::PreCreateWindow(CREATESTRUCTW& cs) {
    cs.lpszClass = RegisterControlClass(kZoomedFaderClass, CS_DBLCLKS, nullptr);
    return cs.lpszClass != nullptr;
}

// WM_CREATE is handled inside CreateEx, so the popup already has its final place, the capture and
// the focus when it is shown. Only the corner of rect matters; its size is replaced there.
BOOL CZoomedFader::CreatePopup(const RECT& rect) {
    if (!CreateEx(0, nullptr, u"", WS_POPUP, rect, m_pOwner, 0)) return FALSE;
    ShowWindow(SW_SHOWNOACTIVATE);
    return TRUE;
}

// Client y grows downward, so the vertical scale subtracts from its low end near the bottom, while
// the horizontal one adds from the left margin.
POINT CZoomedFader::PointOf(float p) const {
    if (m_bHorizontal)
        return POINT{m_nEndMargin + pixelsAlong(p, m_nScaleLength), m_nScaleLineY};
    return POINT{m_nScaleLineX, (m_nLength - m_nEndMargin) - pixelsAlong(p, m_nScaleLength)};
}

// Posted rather than sent, so the owner acts on the code after the popup's current handler has
// returned and can then delete the popup.
void CZoomedFader::post(UINT code) const {
    if (m_pOwner && m_pOwner->GetSafeHwnd())
        PostMessageW(m_pOwner->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CZoomedFader::release(UINT code) {
    ClipCursor(nullptr);
    if (GetCapture() == m_hWnd) ReleaseCapture();
    post(code);
}

void CZoomedFader::registerHandlers() {
    onMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
        RECT r{};
        GetWindowRect(&r);
        const int w = m_bHorizontal ? m_nLength : m_nThickness;
        const int h = m_bHorizontal ? m_nThickness : m_nLength;
        r.right = r.left + w;
        r.bottom = r.top + h;
        RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetMonitorInfoW(MonitorFromWindow(m_pOwner->GetSafeHwnd(), MONITOR_DEFAULTTONEAREST), &mi))
            screen = mi.rcMonitor;
        // Shifts the popup back on screen without resizing it. A 200-pixel popup at x = 1800 on a
        // screen ending at 1920 reaches 2000, so it moves by -80 to 1720.
        if (r.left < screen.left) OffsetRect(&r, screen.left - r.left, 0);
        else if (r.right > screen.right) OffsetRect(&r, screen.right - r.right, 0);
        if (r.top < screen.top) OffsetRect(&r, 0, screen.top - r.top);
        else if (r.bottom > screen.bottom) OffsetRect(&r, 0, screen.bottom - r.bottom);
        // Uses the final screen rectangle, the same one the window is moved to on the next line,
        // so cursor and window stay matched.
        ClipCursor(&r);
        ::MoveWindow(m_hWnd, r.left, r.top, w, h, FALSE);
        SetCapture(m_hWnd);
        ::SetFocus(m_hWnd);
        return Default();
    });
    // Moves before the first paint are dropped, because the cursor is still where the press
    // happened and would make the value jump.
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        if (!m_bFirstPaint) onDrag(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        release(CZoomFader::kEnded);
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        release(CZoomFader::kEnded);
        return 0;
    });
    // The value is not put back here; the separate code tells the owner that the gesture was
    // cancelled.
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        release(CZoomFader::kCancelled);
        return 0;
    });
    // Keys arrive here because WM_CREATE took the focus. Those other than Escape are swallowed.
    onMessage(WM_KEYDOWN, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (wParam == VK_ESCAPE) release(CZoomFader::kCancelled);
        return 0;
    });
    // paint() covers the whole client area in one copy, so erasing first would only add flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
}

void CZoomedFader::onFirstPaint() {
    m_bFirstPaint = FALSE;
    GetWindowRect(&m_rcWindow);
    POINT at = PointOf(m_pOwner->GetNormalizedPos());
    ClientToScreen(m_hWnd, &at);
    SetCursorPos(at.x, at.y);
    const float low = m_pOwner->GetTaperLow(), high = m_pOwner->GetTaperHigh();
    m_markingOffsets.clear();
    for (int i = 0; i < m_pOwner->GetCount(); ++i) {
        // Marks are spaced linearly between the taper ends. With ends 0 and 10, position 5 gives q
        // = 0.5, which on the vertical scale is 186 - 78.5, cut to 107.
        const float q = (m_pOwner->GetMarking(i).position - low) / (high - low);
        // Equal taper ends divide by zero, and such a mark goes to the low end. The limit of 4
        // keeps the later conversion to int in range.
        const float scaled = static_cast<float>(m_nScaleLength) * (std::isfinite(q) ? std::clamp(q, -4.0f, 4.0f) : 0.0f);
        m_markingOffsets.push_back(m_bHorizontal ? static_cast<int>(static_cast<float>(m_nEndMargin) + scaled)
                                                 : static_cast<int>(static_cast<float>(m_nLength - m_nEndMargin) - scaled));
    }
}

// Turns the distance from the low end into a fraction of the scale. On the vertical popup y = 107
// gives 186 - 107 = 79, and 79 / 157 is about 0.503. The cursor can also reach the margins, where
// the fraction falls below 0 or above 1, so the resulting value is clamped to the owner's range.
void CZoomedFader::onDrag(POINT at) {
    if (m_hDragCursor) SetCursor(m_hDragCursor);
    RECT client{};
    GetClientRect(&client);
    const int d = m_bHorizontal ? at.x - m_nEndMargin : (client.bottom - m_nEndMargin) - at.y;
    const float p = static_cast<float>(d) / static_cast<float>(m_nScaleLength);
    const float v = clampEitherWay(m_pOwner->NormalizedToValue(p), m_pOwner->GetMinimum(), m_pOwner->GetMaximum());
    // Must come before the posts and the repaint, which rely on the owner already holding the new
    // value.
    m_pOwner->SetPos(v, TRUE);
    post(CZoomFader::kChanged);
    post(CZoomFader::kMoved);
    Invalidate(FALSE);
}

void CZoomedFader::paint() {
    CPaintDC screen(this);
    if (m_bFirstPaint) onFirstPaint();
    RECT client{};
    GetClientRect(&client);
    const int width = client.right, height = client.bottom;
    COffscreenDC dc;
    if (width <= 0 || height <= 0 || !dc.EnsureSize(&screen, width, height)) return;
    if (m_hPalette) {
        dc.SelectPalette(m_hPalette, FALSE);
        dc.RealizePalette();
    }
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    dc.Draw3dRect(&client, light, shadow);
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    dc.Draw3dRect(&inner, light, shadow);
    dc.SelectObject(m_font);
    dc.SelectObject(m_highlightPen);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc.SetBkMode(TRANSPARENT);

    // The offsets were stored at the first paint, so both counts are checked in case the owner's
    // markings have since become fewer.
    for (std::size_t i = 0; i < m_markingOffsets.size() && static_cast<int>(i) < m_pOwner->GetCount(); ++i) {
        const CString& label = m_pOwner->GetMarking(static_cast<int>(i)).label;
        const int offset = m_markingOffsets[i];
        const SIZE extent = dc.GetTextExtent(label);
        if (m_bHorizontal) {
            dc.TextOut(offset - extent.cx / 2, m_nMarkTextY, label);
        } else {
            dc.TextOut(m_nMarkTextX, offset - m_nFontHeight / 2, label);
            RECT tick{m_nScaleLineX - 5, offset, m_nScaleLineX - 3, offset + 1};
            dc.FillSolidRect(&tick, GetSysColor(COLOR_BTNTEXT));
        }
    }
    dc.TextOut(5, 2, m_strLabel);

    RECT outer{}, sunken{};
    if (m_bHorizontal) {
        outer = {m_nEndMargin - 3, m_nScaleLineY - 6, m_nEndMargin - 3 + m_nScaleLength + 7, m_nScaleLineY + 6};
        sunken = {m_nEndMargin - 1, m_nScaleLineY - 4, m_nEndMargin - 1 + m_nScaleLength + 3, m_nScaleLineY + 4};
    } else {
        const int top = m_nEndMargin + m_nTopOffset - 2;
        outer = {m_nScaleLineX - 6, top, m_nScaleLineX + 6, top + m_nScaleLength + 7};
        sunken = {m_nScaleLineX - 4, m_nEndMargin + m_nTopOffset, m_nScaleLineX + 4,
                  m_nEndMargin + m_nTopOffset + m_nScaleLength + 3};
    }
    dc.Draw3dRect(&outer, light, shadow);
    dc.Draw3dRect(&sunken, shadow, light);

    const float p = m_pOwner->GetNormalizedPos();
    // SetPos does not clamp, so a value may lie outside the taper; the limit keeps the bar inside
    // its frame.
    const int pos = std::clamp(pixelsAlong(p, m_nScaleLength), 0, m_nScaleLength);
    // A bipolar bar grows from the middle. With length 157 it starts at 78, so position 40 fills
    // 40 to 78 and position 78 draws nothing.
    const int start = m_pOwner->IsBipolar() ? m_nScaleLength / 2 : 0;
    const int from = std::min(start, pos), to = std::max(start, pos);
    if (to > from) {
        RECT bar{};
        if (m_bHorizontal) {
            bar = {m_nEndMargin + from, m_nScaleLineY - 3, m_nEndMargin + to, m_nScaleLineY + 2};
        } else {
            const int low = m_nLength - m_nEndMargin;
            // The larger offset becomes the top edge because y is flipped: offsets 0 to 79 fill y
            // = 107 to 186.
            bar = {m_nScaleLineX - 3, low - to, m_nScaleLineX + 2, low - from};
        }
        dc.FillSolidRect(&bar, m_crFill);
    }
    screen.BitBlt(0, 0, width, height, &dc, 0, 0, SRCCOPY);
}
