/*
 * Implements a small fader window that opens a larger popup fader when pressed. Its handlers,
 * registered in the constructor, turn mouse, key and paint messages into changes of m_fValue and
 * into WM_COMMAND notifications posted to the owner or parent. While the popup is open its own
 * notifications arrive in OnCommand, which redraws, forwards them, or closes the popup on end and
 * cancel. GetNormalizedPos and NormalizedToValue convert between a value and its place on the
 * linear or logarithmic scale, and both painting and cursor placement rest on the former.
 */
#include "ui/framework/controls/zoom_fader.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/control_class.h"
#include "ui/framework/controls/draw_helpers.h"
#include "ui/framework/controls/fader_scale.h"
#include "ui/framework/controls/zoomed_fader.h"

namespace {

constexpr LPCWSTR kZoomFaderClass = u"CC:ZoomFader";
// How far the popup opens from the fader: away from the nearer screen edge along the
// cross direction, and far enough back along the scale for its 200 pixels to fit.
constexpr int kNearShift = 10, kCrossShift = -50, kAlongShift = -210;

// The high bit of GetKeyState means that the key is down; the low bit is only its toggle state.
bool held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

// A negative count empties the list. Growing it keeps the existing markings and adds default ones.
void CMarkings::SetCount(int count) { m_markings.resize(static_cast<std::size_t>(std::max(0, count))); }

void CMarkings::SetMarking(int index, LPCWSTR label, float position, DWORD flags) {
    if (index < 0 || index >= GetCount()) return;
    CMarking& m = m_markings[static_cast<std::size_t>(index)];
    m.label = label ? label : u"";
    m.position = position;
    m.flags = flags;
}

CZoomFader::CZoomFader(float taperLow, float taperHigh, float minimum, float maximum, float initialValue,
                       float defaultValue, BOOL logarithmic, int orientation, LPCWSTR label, LPCWSTR, BOOL, int,
                       COLORREF fillColour, BOOL bipolar, BOOL crossAxis, BOOL, BOOL, float, int, BOOL, COLORREF, BOOL,
                       COLORREF backgroundColour)
    : m_fTaperLow(taperLow),
      m_fTaperHigh(taperHigh),
      m_fMinimum(minimum),
      m_fMaximum(maximum),
      m_fDefault(defaultValue),
      m_fValue(initialValue),
      m_fValueAtPress(initialValue),
      m_bLog(logarithmic),
      m_nOrientation(orientation),
      m_strLabel(label ? label : u""),
      m_bCrossAxis(crossAxis),
      m_crFill(fillColour),
      m_crBackground(backgroundColour),
      m_bBipolar(bipolar) {
    // With the low end at 1.0 the logarithm of that end would be 0 and divide the scale by zero.
    if (m_bLog && m_fTaperLow == 1.0f) m_fLogOffset = 2.0f;
    m_hDragCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IsEffectivelyVertical() ? IDC_SIZENS : IDC_SIZEWE));
    // The handlers must be in place before Create, because WM_CREATE already relies on one of them
    // to store the size.
    registerHandlers();
}

CZoomFader::~CZoomFader() {
    // The popup was given a pointer to this fader, so it has to go before the fader's own window
    // does.
    closePopup();
    DestroyWindow();
    // The cursors are the shared handles of the cursor table: nothing to free.
}

BOOL CZoomFader::Create(LPCWSTR className, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(className, text, style, rect, parent, id);
}

BOOL CZoomFader::PreCreateWindow(CREATESTRUCTW& cs) {
    // Overrides whatever class name was passed to Create; a failed registration returns FALSE and
    // stops the creation.
    cs.lpszClass = RegisterControlClass(kZoomFaderClass, 0, nullptr);
    return cs.lpszClass != nullptr;
}

// Maps the value to 0 at the low taper end and 1 at the high end, without clamping values beyond
// them. Linear: 2.5 on a scale of 0 to 10 gives 0.25. Logarithmic: the offset k cancels out,
// leaving ln(value/low) / ln(high/low), so 10 on a scale of 1 to 100 gives 0.5.
float CZoomFader::GetNormalizedPos() const {
    float p = 0.0f;
    if (!m_bLog) {
        p = (m_fValue - m_fTaperLow) / (m_fTaperHigh - m_fTaperLow);
    } else {
        const float k = m_fLogOffset;
        const float lnLow = std::log(k * m_fTaperLow);
        p = (std::log(k * m_fValue) / lnLow - 1.0f) / (std::log(k * m_fTaperHigh) / lnLow - 1.0f);
    }
    // Outside the logarithm's domain (or on a degenerate scale) there is no position.
    return std::isfinite(p) ? p : 0.0f;
}

// The inverse of GetNormalizedPos. On a logarithmic scale of 1 to 100 k is 2, and p = 0.5 raises 2
// to about 4.32, which is 20; dividing by k gives 10.
float CZoomFader::NormalizedToValue(float p) const {
    if (!m_bLog) return m_fTaperLow + (m_fTaperHigh - m_fTaperLow) * p;
    const float k = m_fLogOffset;
    const float lnLow = std::log(k * m_fTaperLow);
    return std::pow(k * m_fTaperLow, (std::log(k * m_fTaperHigh) / lnLow - 1.0f) * p + 1.0f) / k;
}

// Stores the value without limiting it, so callers clamp first where they need to. Before the
// window exists the value is only stored, with no notification.
void CZoomFader::SetPos(float value, BOOL notify) {
    m_fValue = value;
    if (!m_hWnd) return;
    if (notify) post(kChanged);
    Invalidate();
}

void CZoomFader::storeSize(int width, int height) {
    m_nThickness = m_nOrientation == kVertical ? width : height;
    m_nLength = m_nOrientation == kVertical ? height : width;
}

void CZoomFader::SetSize(int width, int height, BOOL redraw) {
    storeSize(width, height);
    if (redraw && m_hWnd) Invalidate();
}

void CZoomFader::SetCursors(UINT shiftCursorId, UINT ctrlCursorId) {
    if (shiftCursorId) m_hShiftCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(shiftCursorId));
    if (ctrlCursorId) m_hCtrlCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(ctrlCursorId));
}

// The owner is preferred when it has a window, otherwise the parent gets the message. It is
// posted, not sent, so the receiver acts later and finds no value in the message itself.
void CZoomFader::post(UINT code) const {
    const HWND target = m_pOwner && m_pOwner->GetSafeHwnd() ? m_pOwner->GetSafeHwnd() : ::GetParent(m_hWnd);
    if (target) PostMessageW(target, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

// Used for keyboard notifications, which go to the parent even when an owner is set.
void CZoomFader::postToParent(UINT code) const {
    if (const HWND parent = ::GetParent(m_hWnd))
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CZoomFader::registerHandlers() {
    onMessage(WM_CREATE, [this](WPARAM, LPARAM) -> LRESULT {
        RECT r{};
        GetClientRect(&r);
        storeSize(r.right - r.left, r.bottom - r.top);
        return Default();
    });
    onMessage(WM_SIZE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        storeSize(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this](WPARAM wParam, LPARAM) -> LRESULT {
        onLeftDown(wParam);
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        post(kEnded);
        return 0;
    });
    onMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
        post(kRightDown);
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM) -> LRESULT {
        post(kRightUp);
        return 0;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        // The key state is checked besides the message flags. With both keys down Shift wins, and
        // a cursor that was never set leaves the current one alone.
        const bool shift = (wParam & MK_SHIFT) || held(VK_SHIFT);
        const bool ctrl = (wParam & MK_CONTROL) || held(VK_CONTROL);
        HCURSOR wanted = !shift && !ctrl ? m_hDragCursor : shift ? m_hShiftCursor : m_hCtrlCursor;
        if (wanted) SetCursor(wanted);
        post(kMoved);
        return 0;
    });
    onMessage(WM_KEYDOWN, [this](WPARAM wParam, LPARAM) -> LRESULT {
        onKey(static_cast<UINT>(wParam));
        return 0;
    });
    // Inside a dialog this makes Tab and the other keys reach onKey instead of being used for
    // dialog navigation.
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_WANTALLKEYS | DLGC_WANTTAB; });
    // Reports the background as erased, since paint fills the whole client area; erasing first
    // would flicker.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return 1; });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
}

void CZoomFader::onLeftDown(WPARAM flags) {
    // Remembered before anything changes, because Escape and a cancelled popup both return to this
    // value.
    m_fValueAtPress = m_fValue;
    post(kPressed);
    // A press with Shift resets to the default and opens no popup. The fader is repainted before
    // the change is posted.
    if ((flags & MK_SHIFT) || held(VK_SHIFT)) {
        m_fValue = m_fDefault;
        Invalidate();
        UpdateWindow();
        post(kChanged);
        return;
    }
    if (m_pPopup) return;
    RECT r{};
    GetWindowRect(&r);
    // The fader's top left corner is compared with the middle of the primary screen. On 1920 by
    // 1080, a vertical fader at (1500, 200) is right of 960 and above 540, so the popup shifts by
    // -50 across and 10 down.
    const int midX = GetSystemMetrics(SM_CXSCREEN) / 2, midY = GetSystemMetrics(SM_CYSCREEN) / 2;
    int dx, dy;
    if (IsEffectivelyVertical()) {
        dx = r.left > midX ? kCrossShift : kNearShift;
        dy = r.top > midY ? kAlongShift : kNearShift;
    } else {
        dx = r.left > midX ? kAlongShift : kNearShift;
        dy = r.top > midY ? kCrossShift : kNearShift;
    }
    OffsetRect(&r, dx, dy);
    auto popup = std::make_unique<CZoomedFader>(this);
    // Without a popup the gesture simply ends with the button's release over the fader.
    if (popup->CreatePopup(r)) m_pPopup = std::move(popup);
}

void CZoomFader::closePopup() {
    if (!m_pPopup) return;
    // Emptying m_pPopup before the window is destroyed means that a call arriving during the
    // destruction finds no popup and returns at once.
    std::unique_ptr<CZoomedFader> popup = std::move(m_pPopup);
    if (popup->GetSafeHwnd()) popup->DestroyWindow();
}

BOOL CZoomFader::OnCommand(WPARAM wParam, LPARAM lParam) {
    const HWND from = reinterpret_cast<HWND>(lParam);
    // Only the popup (or one already gone, whose last notifications are still queued) reports here.
    const bool fromPopup = m_pPopup ? from == m_pPopup->GetSafeHwnd() : (from && from != m_hWnd && !IsWindow(from));
    if (!fromPopup) return CWnd::OnCommand(wParam, lParam);
    switch (HIWORD(static_cast<std::uintptr_t>(wParam))) {
    case kEnded: {
        closePopup();
        POINT at{};
        // Puts the mouse cursor on the fader where the value now lies. A vertical scale counts
        // from the bottom, so 25 pixels along a length of 100 becomes y = 75.
        const int along = pixelsAlong(GetNormalizedPos(), m_nLength);
        if (m_nOrientation == kVertical) at = {m_nThickness / 2, m_nLength - along};
        else at = {along, m_nThickness / 2};
        ClientToScreen(m_hWnd, &at);
        SetCursorPos(at.x, at.y);
        post(kEnded);
        return TRUE;
    }
    case kChanged:
        // Repaints at once, so the small fader keeps up with a drag in the popup. Nothing is read
        // from the message, so m_fValue must already hold the new value.
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        post(kChanged);
        return TRUE;
    case kMoved:
        post(kMoved);
        return TRUE;
    case kCancelled:
        closePopup();
        // Undoes the whole gesture, and the kChanged that follows tells the receiver that the
        // value moved back.
        m_fValue = m_fValueAtPress;
        Invalidate();
        post(kChanged);
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

void CZoomFader::onKey(UINT vk) {
    // A tenth of the taper range, used by the bracket keys: 5 on a scale of 0 to 50. Plus and
    // minus move by 1.0 instead, and both kinds stop at m_fMinimum and m_fMaximum.
    const float step = 0.1f * std::fabs(m_fTaperHigh - m_fTaperLow);
    switch (vk) {
    case VK_ESCAPE:
        m_fValue = m_fValueAtPress;
        Invalidate();
        break;
    case VK_ADD:
    case VK_OEM_PLUS:
        SetPos(std::min(m_fValue + 1.0f, m_fMaximum), TRUE);
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        SetPos(std::max(m_fValue - 1.0f, m_fMinimum), TRUE);
        break;
    case VK_OEM_6:
        SetPos(std::min(m_fValue + step, m_fMaximum), TRUE);
        break;
    case VK_OEM_4:
        SetPos(std::max(m_fValue - step, m_fMinimum), TRUE);
        break;
    case VK_TAB:
        postToParent(held(VK_SHIFT) ? kTabPrevious : kTabNext);
        break;
    default:
        return;
    }
    // Reached by every key handled above, including Escape and Tab; other keys have already
    // returned.
    postToParent(kChanged);
    postToParent(kKey);
}

void CZoomFader::paint() {
    CPaintDC dc(this);
    // Once only, the window is brought to the stored length and thickness, because SetSize records
    // a size without resizing the window.
    if (m_bFirstPaint) {
        m_bFirstPaint = FALSE;
        const int w = m_nOrientation == kVertical ? m_nThickness : m_nLength;
        const int h = m_nOrientation == kVertical ? m_nLength : m_nThickness;
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT client{};
    GetClientRect(&client);
    HPALETTE oldPalette = nullptr;
    if (m_hPalette) {
        oldPalette = dc.SelectPalette(m_hPalette, FALSE);
        dc.RealizePalette();
    }
    dc.FillSolidRect(&client, m_crBackground);
    dc.Draw3dRect(&client, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));

    // The length inside the frame: 105 pixels with an inset of 2 leaves 100. A fader too short for
    // its frame shows no bar.
    const int usable = m_nLength - 2 * m_nFrameInset - 1;
    if (usable > 0) {
        const float p = GetNormalizedPos();
        // The position can lie outside 0 to 1, so the fill is held within the frame.
        const int filled = std::clamp(pixelsAlong(p, usable), 0, usable);
        // Along the bar, offsets count from the low end (bottom or left) inside the frame.
        const int start = m_bBipolar ? usable / 2 : 0;
        // A bipolar bar grows from the middle: with 100 usable pixels, a fill of 25 draws 25 to 50
        // and a fill of 75 draws 50 to 75. At exactly 50 there is nothing to draw.
        const int from = std::min(start, filled), to = std::max(start, filled);
        const int across0 = m_nFrameInset + 1, across1 = m_nThickness - m_nFrameInset - 1;
        if (to > from && across1 > across0) {
            RECT bar{};
            if (m_nOrientation == kVertical) {
                // Screen coordinates grow downwards, so the offsets from the low end are
                // subtracted from the bottom edge.
                const int bottom = m_nLength - m_nFrameInset;
                bar = {across0, bottom - to, across1, bottom - from};
            } else {
                bar = {m_nFrameInset + from, across0, m_nFrameInset + to, across1};
            }
            dc.FillSolidRect(&bar, m_crFill);
        }
    }
    // The previous palette is selected back before the paint context is released.
    if (oldPalette) dc.SelectPalette(oldPalette, FALSE);
}
