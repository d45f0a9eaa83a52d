/*
 * Runs a whole press inside the button-down handler: runGesture takes the capture, pumps the
 * message queue itself and sends WM_VSCROLL to the buddy until the button is up, the capture is
 * lost or the window is gone. The control keeps no value of its own; stepping is left to the
 * buddy. Painting, hit testing and the inverted highlight all take their geometry from zoneRect,
 * so they agree. Messages dispatched during the wait can run other code, which is why the loop
 * checks window and capture again before each step.
 */
#include "ui/framework/dialogs/spin_ctrl.h"

#include "foundation/ui/drawing.h"
#include "platform/system/clock.h"
#include "platform/system/muldiv.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr const char16_t* kSpinClass = u"CC:SpinCtrl";
constexpr UINT_PTR kStepTimer = 0x5350;
constexpr DWORD kFirstDelayMs = 500;
constexpr DWORD kRepeatDelayMs = 50;


}  // namespace

// The buddy is referenced and not deleted here; the pointer must stay valid for as long as a
// gesture can start or run.
CSpinCtrl::CSpinCtrl(CWnd* buddy) : m_pBuddy(buddy) {
    onMessage(WM_GETDLGCODE, [](WPARAM, LPARAM) -> LRESULT { return DLGC_STATIC; });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        paint();
        return 0;
    });
    onMessage(WM_ENABLE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        Invalidate(TRUE);
        UpdateWindow();
        return r;
    });
    onMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM l) -> LRESULT {
        // The casts keep the sign: with the capture held, a point left of the client area arrives
        // as, say, 0xFFFB and must read as -5.
        const POINT pt{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        const bool sizing = GetCapture() == m_hWnd || HitZone(pt) == 2;
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(sizing ? IDC_SIZENS : IDC_ARROW)));
        return Default();
    });
    auto press = [this](bool right) {
        return [this, right](WPARAM, LPARAM l) -> LRESULT {
            runGesture(POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))}, right);
            return 0;
        };
    };
    onMessage(WM_LBUTTONDOWN, press(false));
    onMessage(WM_RBUTTONDOWN, press(true));
    // The timer serves to end WaitMessage in runGesture; its ticks carry no work.
    onMessage(WM_TIMER, [](WPARAM, LPARAM) -> LRESULT { return 0; });
}

BOOL CSpinCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    WNDCLASSW wc{};
    // A second control finds the class already registered. The zeroed class has no background
    // brush and no cursor, so paint fills the client area and the mouse-move handler sets the
    // cursor.
    if (!GetClassInfoW(nullptr, kSpinClass, &wc)) {
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kSpinClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    return CWnd::Create(kSpinClass, u"", style, rect, parent, id);
}

void CSpinCtrl::zoneRect(int zone, RECT* r) const {
    RECT c{};
    GetClientRect(&c);
    const int h = c.bottom - c.top;
    // The outer zones get two fifths each, rounded to the nearest pixel, and the middle gets the
    // rest: a height of 24 gives 10, 4 and 10.
    const int zoneH = MulDiv(h, 2, 5);
    *r = c;
    if (zone == 1) {
        r->bottom = c.top + zoneH;
    } else if (zone == 3) {
        r->top = c.bottom - zoneH;
    } else {
        r->top = c.top + zoneH;
        r->bottom = c.bottom - zoneH;
    }
}

int CSpinCtrl::HitZone(POINT pt) const {
    for (int zone = 1; zone <= 3; ++zone) {
        RECT r{};
        zoneRect(zone, &r);
        // PtInRect leaves out the right and bottom edges, so neighbouring zones share no row: at
        // height 20, y = 7 is upper, 8 middle and 12 lower.
        if (PtInRect(&r, pt)) return zone;
    }
    return 0;
}

void CSpinCtrl::runGesture(POINT press, bool right) {
    if (GetCapture() || !m_pBuddy || !m_pBuddy->m_hWnd || !m_pBuddy->IsWindowEnabled()) return;
    const int zone = HitZone(press);
    if (zone == 0) return;

    RECT zr{};
    zoneRect(zone, &zr);
    {
        HDC dc = GetDC(m_hWnd);
        // Inverting the same rectangle a second time at the end undoes this highlight.
        InvertRect(dc, &zr);
        ReleaseDC(m_hWnd, dc);
    }
    const HWND self = m_hWnd;
    const HWND previousFocus = GetFocus();
    m_pBuddy->SetFocus();
    m_pBuddy->UpdateWindow();
    if (previousFocus && ::IsWindow(previousFocus)) ::UpdateWindow(previousFocus);
    SetCapture(self);

    POINT pressScreen = press;
    ClientToScreen(self, &pressScreen);
    // The buttons are held until their release comes through the queue (the release is one of
    // the mouse messages the pump takes out).
    bool held = true;
    auto buttonDown = [&held] { return held; };
    DWORD delay = kFirstDelayMs;
    // The due tests read the difference as signed, which survives the wrap of the tick counter:
    // due 0x10 and now 0xFFFFFFF0 give -32, not yet due.
    DWORD due = GetTickCount();  // the first step at once
    while (::IsWindow(self) && GetCapture() == self && IsWindowEnabled() && buttonDown()) {
        // Pump until the step is due; mouse messages are taken out and not dispatched.
        bool stepDue = static_cast<int>(GetTickCount() - due) >= 0;
        while (!stepDue) {
            MSG msg{};
            if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // The quit message goes back for the outer message loop; stepDue is still
                    // false, so the gesture ends as well.
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                if (static_cast<int>(GetTickCount() - due) >= 0) {
                    stepDue = true;  // the message taken out as the step fell due is dropped
                    break;
                }
                if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP) {
                    // A release carries the state of the other button. With both down, letting go
                    // of the left one still shows MK_RBUTTON, and the gesture goes on until that
                    // is up too.
                    const int other = msg.message == WM_LBUTTONUP ? MK_RBUTTON : MK_LBUTTON;
                    if (!(msg.wParam & other)) held = false;
                }
                if (msg.message < WM_MOUSEMOVE || msg.message > 0x209) {  // mouse messages are dropped
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            } else {
                // Time may have moved while the peek let the toolkit run.
                if (static_cast<int>(GetTickCount() - due) >= 0) {
                    stepDue = true;
                    break;
                }
                // Without the timer WaitMessage could sleep past the due time when no input
                // arrives.
                const DWORD left = due - GetTickCount();
                ::SetTimer(self, kStepTimer, left < 10 ? 10 : left, nullptr);
                WaitMessage();
                ::KillTimer(self, kStepTimer);
            }
            if (!::IsWindow(self) || GetCapture() != self || !buttonDown()) break;
            stepDue = static_cast<int>(GetTickCount() - due) >= 0;
        }
        if (!::IsWindow(self) || GetCapture() != self || !buttonDown() || !stepDue) break;

        POINT cursor{};
        GetCursorPos(&cursor);
        POINT client = cursor;
        ScreenToClient(self, &client);
        const HWND buddy = m_pBuddy->m_hWnd;
        if (zone != 2) {
            // Leaving the pressed arrow ends the gesture for good; coming back with the button
            // down does not resume it.
            if (!PtInRect(&zr, client)) break;
            if (::IsWindowEnabled(buddy)) {
                const WPARAM code = zone == 1 ? (right ? SB_PAGEUP : SB_LINEUP) : (right ? SB_PAGEDOWN : SB_LINEDOWN);
                ::SendMessageW(buddy, WM_VSCROLL, code, reinterpret_cast<LPARAM>(self));
            }
            // The long delay applies once: steps fall at about 0, 500, 550 and 600 ms.
            due = GetTickCount() + delay;
            delay = kRepeatDelayMs;
        } else {
            // The distance does not matter: 1 or 30 pixels upwards both give one step. Putting the
            // cursor back makes the next movement count from the same point, so the screen edge
            // cannot stop a drag.
            if (cursor.y != pressScreen.y) {
                const bool up = cursor.y < pressScreen.y;
                const WPARAM code = up ? (right ? SB_PAGEUP : SB_LINEUP) : (right ? SB_PAGEDOWN : SB_LINEDOWN);
                ::SendMessageW(buddy, WM_VSCROLL, code, reinterpret_cast<LPARAM>(self));
                ::UpdateWindow(buddy);
            }
            SetCursorPos(pressScreen.x, pressScreen.y);
            due = GetTickCount() + kRepeatDelayMs;
        }
    }

    // The window may have been destroyed by a handler, and this object with it, so no member is
    // touched before this test.
    if (!::IsWindow(self)) return;
    if (const HWND parent = ::GetParent(self))
        ::PostMessageW(parent, GetSpinCtrlDroppedMessage(), static_cast<WPARAM>(m_pBuddy->GetDlgCtrlID()), 0);
    // Another window may have taken the capture meanwhile; it keeps it.
    if (GetCapture() == self) ReleaseCapture();
    if (m_pBuddy->m_hWnd) m_pBuddy->SetFocus();
    HDC dc = GetDC(self);
    InvertRect(dc, &zr);
    ReleaseDC(self, dc);
}

void CSpinCtrl::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT c{};
    GetClientRect(&c);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &c, face);
    const bool enabled = IsWindowEnabled();
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(enabled ? BLACK_PEN : NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(enabled ? BLACK_BRUSH : DKGRAY_BRUSH));
    for (int zone = 1; zone <= 3; ++zone) {
        RECT r{};
        zoneRect(zone, &r);
        DrawRaisedFrame(dc, &r);
        if (zone == 2) continue;
        const int midY = (r.top + r.bottom) / 2;
        // The -1 centres the upright on the bar: at width 16 the bar covers x = 2 to 12 and the
        // upright stands at 7. The upper zone thus shows a plus, the lower one a minus.
        const int midX = (r.left + r.right) / 2 - 1;
        // Strokes as 1-pixel rectangles, so that a disabled control draws them with its brush.
        RECT h{r.left + 2, midY, r.right - 3, midY + 1};
        FillRect(dc, &h, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
        if (zone == 1) {
            RECT v{midX, r.top + 2, midX + 1, r.bottom - 2};
            FillRect(dc, &v, static_cast<HBRUSH>(GetCurrentObject(dc, OBJ_BRUSH)));
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    EndPaint(m_hWnd, &ps);
}
