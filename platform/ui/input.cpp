/*
 * Turns Qt mouse, wheel, key and leave events into window messages, and carries out the focus,
 * activation, capture, key-state and cursor calls that work on the same data. An event entry point
 * updates the thread's input record, picks the target window (capture for the mouse, focus for
 * keys and the wheel) and posts a message to the queue. Key state is kept twice: one table changes
 * as input arrives, the other only when noteTakenInput sees the message leave the queue. Messages
 * sent on the way run window code that may destroy windows or move focus, so handles are looked up
 * again after such sends before they are used.
 */
#include "platform/ui/input.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <array>
#include <map>

#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/window_widget.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/bitmaps.h"

namespace platform::ui::detail {
namespace {

// The handles here do not own their windows and can outlive them, so readers pass them through
// lookup() first, and forgetWindow() clears those of one window.
struct InputState {
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND hovered = nullptr;
    HCURSOR cursor = reinterpret_cast<HCURSOR>(IDC_ARROW);
    // The cursor is shown while this is zero or more and hidden below zero.
    int showCount = 0;
    bool clipped = false;
    RECT clip{};
    POINT cursorPos{0, 0};
    std::array<BYTE, 256> keys{};       // as of the last message taken from the queue
    std::array<BYTE, 256> asyncKeys{};  // as of the latest input
    // The last button press, to recognise the press Qt sends just before its double click.
    HWND lastPressHwnd = nullptr;
    Qt::MouseButton lastPressButton = Qt::NoButton;
    // Qt's event time stamp, compared for equality with that of a following double click.
    quint64 lastPressStamp = 0;
    // The message as it was posted, so the non-client variant for a press on a frame;
    // retractLast() is given it to find the entry in the queue.
    UINT lastPressMessage = 0;
};

// Each thread has its own record, so focus, capture and key state set on one thread are not seen
// from another.
InputState& state() {
    thread_local InputState s;
    return s;
}

// Bit 0x80 means the key is down and bit 0x01 flips on each fresh press. A key at 0x00 goes to
// 0x81 when pressed, 0x01 when released, and 0x80 at the next press. Auto-repeat must pass toggle
// as false, or holding a key would keep flipping the low bit.
void setKey(std::array<BYTE, 256>& keys, int vk, bool down, bool toggle) {
    BYTE& k = keys[static_cast<std::size_t>(vk & 0xFF)];
    if (down) {
        if (toggle) k ^= 0x01;
        k |= 0x80;
    } else {
        k &= static_cast<BYTE>(~0x80);
    }
}

// The right and bottom edges are exclusive: a clip from 10 to 20 lets x run from 10 to 19. For an
// empty clip the inner max raises the upper bound to the left or top edge, because std::clamp
// needs a lower bound no greater than the upper one.
POINT clampToClip(POINT p) {
    const InputState& s = state();
    if (!s.clipped) return p;
    p.x = std::clamp(p.x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
    p.y = std::clamp(p.y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
    return p;
}

// A standard cursor's handle is its identifier number, so the handle itself is switched on. The
// null handle means no cursor and gives the blank shape.
Qt::CursorShape shapeOf(HCURSOR c) {
    switch (reinterpret_cast<std::uintptr_t>(c)) {
        case IDC_IBEAM: return Qt::IBeamCursor;
        case IDC_WAIT: return Qt::WaitCursor;
        case IDC_CROSS: return Qt::CrossCursor;
        case IDC_UPARROW: return Qt::UpArrowCursor;
        case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
        case IDC_SIZENESW: return Qt::SizeBDiagCursor;
        case IDC_SIZEWE: return Qt::SizeHorCursor;
        case IDC_SIZENS: return Qt::SizeVerCursor;
        case IDC_SIZEALL: return Qt::SizeAllCursor;
        case IDC_NO: return Qt::ForbiddenCursor;
        case IDC_HAND: return Qt::PointingHandCursor;
        case IDC_APPSTARTING: return Qt::BusyCursor;
        case 0: return Qt::BlankCursor;
        default: return Qt::ArrowCursor;
    }
}

// Cursors loaded from the resource module's images, by handle (0x10000 | resource number, so
// they never meet the standard identifiers). UI thread only, like every cursor call.
constexpr std::uintptr_t kResourceCursorBit = 0x10000;
// The map is never deleted, so no QCursor is destroyed during static destruction, when the GUI
// application may already be gone.
std::map<std::uintptr_t, QCursor>& resourceCursors() {
    static auto* m = new std::map<std::uintptr_t, QCursor>;
    return *m;
}

// The cursor is set on the hovered window's widget alone. That is why mouseInput updates `hovered`
// before it sends WM_SETCURSOR: a SetCursor call made in the handler then reaches the right
// widget.
void applyCursor() {
    InputState& s = state();
    WindowRec* w = lookup(s.hovered);
    if (!w || !w->widget) return;
    const auto own = resourceCursors().find(reinterpret_cast<std::uintptr_t>(s.cursor));
    // The show count is tested here too, so that a hidden cursor stays blank even when the current
    // one comes from the resource images.
    if (s.showCount >= 0 && own != resourceCursors().end()) {
        w->widget->setCursor(own->second);
        return;
    }
    w->widget->setCursor(QCursor(s.showCount < 0 ? Qt::BlankCursor : shapeOf(s.cursor)));
}

WPARAM mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM f = 0;
    if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
    if (buttons & Qt::RightButton) f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
    if (mods & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

// Client message for a button: down, up, double click.
UINT buttonMessage(Qt::MouseButton b, int which) {
    // Relies on down, up and double click having consecutive numbers for each button:
    // WM_RBUTTONDOWN is 0x0204, so 2 gives 0x0206, WM_RBUTTONDBLCLK.
    const UINT base = b == Qt::RightButton ? WM_RBUTTONDOWN : b == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    return base + static_cast<UINT>(which);
}

int buttonVk(Qt::MouseButton b) {
    return b == Qt::RightButton ? VK_RBUTTON : b == Qt::MiddleButton ? VK_MBUTTON : VK_LBUTTON;
}

// The message is stamped with the current tick count and the screen position. `character` is the
// UTF-16 unit a key press produced, or 0 if there is none.
void postInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen, DWORD character = 0) {
    MSG m{hwnd, message, wParam, lParam, GetTickCount(), screen, character};
    queue().post(m);
}

// A leave request is good for one message: it is cleared together with any pending hover request,
// and the window must call TrackMouseEvent again to hear of the next leave.
void leaveTracked(HWND h) {
    WindowRec* w = lookup(h);
    if (w && (w->trackFlags & TME_LEAVE)) {
        w->trackFlags &= ~(TME_LEAVE | TME_HOVER);
        postInput(h, WM_MOUSELEAVE, 0, 0, state().cursorPos);
    }
}

struct KeyMap {
    int qt;
    int vk;
};

// Returns 0 for a key with no virtual code. Qt gives keypad keys the same key value as their
// main-keyboard twins and tells them apart by a modifier, so 5 becomes VK_NUMPAD0 + 5 on the
// keypad and '5' elsewhere.
int vkOf(const QKeyEvent* e) {
    const int k = e->key();
    const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
    static const KeyMap kKeypad[] = {{Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD}, {Qt::Key_Minus, VK_SUBTRACT},
                                     {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Slash, VK_DIVIDE}, {Qt::Key_Enter, VK_RETURN}};
    // Must come before the general table, which also lists plus, minus, period, slash and asterisk
    // but maps them to the main keyboard's keys.
    if (keypad) {
        for (const KeyMap& m : kKeypad) {
            if (m.qt == k) return m.vk;
        }
    }
    // Qt reports the symbol produced, not the key, so both symbols of a key lead to the same code,
    // following the US layout: ';' and ':' give VK_OEM_1, and '!' gives '1'.
    static const KeyMap kKeys[] = {
        {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},          {Qt::Key_Backtab, VK_TAB},
        {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},     {Qt::Key_Shift, VK_SHIFT},
        {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},         {Qt::Key_Pause, VK_PAUSE},
        {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, VK_SPACE},
        {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},    {Qt::Key_End, VK_END},
        {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},        {Qt::Key_Up, VK_UP},
        {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Down, VK_DOWN},        {Qt::Key_Print, VK_SNAPSHOT},
        {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE},    {Qt::Key_Help, VK_HELP},
        {Qt::Key_Meta, VK_LWIN},       {Qt::Key_Menu, VK_APPS},        {Qt::Key_NumLock, VK_NUMLOCK},
        {Qt::Key_ScrollLock, VK_SCROLL}, {Qt::Key_Semicolon, VK_OEM_1}, {Qt::Key_Colon, VK_OEM_1},
        {Qt::Key_Equal, VK_OEM_PLUS},  {Qt::Key_Plus, VK_OEM_PLUS},    {Qt::Key_Comma, VK_OEM_COMMA},
        {Qt::Key_Less, VK_OEM_COMMA},  {Qt::Key_Minus, VK_OEM_MINUS},  {Qt::Key_Underscore, VK_OEM_MINUS},
        {Qt::Key_Period, VK_OEM_PERIOD}, {Qt::Key_Greater, VK_OEM_PERIOD}, {Qt::Key_Slash, VK_OEM_2},
        {Qt::Key_Question, VK_OEM_2},  {Qt::Key_QuoteLeft, VK_OEM_3},  {Qt::Key_AsciiTilde, VK_OEM_3},
        {Qt::Key_BracketLeft, VK_OEM_4}, {Qt::Key_BraceLeft, VK_OEM_4}, {Qt::Key_Backslash, VK_OEM_5},
        {Qt::Key_Bar, VK_OEM_5},       {Qt::Key_BracketRight, VK_OEM_6}, {Qt::Key_BraceRight, VK_OEM_6},
        {Qt::Key_Apostrophe, VK_OEM_7}, {Qt::Key_QuoteDbl, VK_OEM_7},  {Qt::Key_Exclam, '1'},
        {Qt::Key_At, '2'},             {Qt::Key_NumberSign, '3'},      {Qt::Key_Dollar, '4'},
        {Qt::Key_Percent, '5'},        {Qt::Key_AsciiCircum, '6'},     {Qt::Key_Ampersand, '7'},
        {Qt::Key_Asterisk, '8'},       {Qt::Key_ParenLeft, '9'},       {Qt::Key_ParenRight, '0'}};
    for (const KeyMap& m : kKeys) {
        if (m.qt == k) return m.vk;
    }
    return 0;
}

// The keys whose messages carry the extended-key bit (bit 24 of lParam). The keypad's Enter shares
// VK_RETURN with the main one, so keyInput handles it by its modifier instead.
bool extendedKey(int vk) {
    switch (vk) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
        case VK_DOWN: case VK_INSERT: case VK_DELETE: case VK_DIVIDE: case VK_NUMLOCK: case VK_APPS:
        case VK_LWIN: case VK_RWIN:
            return true;
        default:
            return false;
    }
}


// The child of an MDI client that holds `hwnd`, or null.
HWND mdiChildHolding(HWND hwnd) {
    // Climbs the parent chain and stops at the first window whose direct parent is an MDI client,
    // which may be `hwnd` itself. With nested clients this is the innermost child.
    for (WindowRec* r = lookup(hwnd); r && r->parent; r = lookup(r->parent)) {
        const WindowRec* p = lookup(r->parent);
        if (p && p->cls && p->cls->name == std::u16string(kMdiClientClass)) return r->hwnd;
    }
    return nullptr;
}

// Whether a press on `target` lands in a window that is not the active one: its top-level
// window is inactive, or it lies in an MDI child other than the active child.
bool pressIntoInactiveWindow(HWND target) {
    // With no active window at all the comparison also fails, so the press counts as one into an
    // inactive window.
    if (GetAncestor(target, GA_ROOT) != GetActiveWindow()) return true;
    const HWND child = mdiChildHolding(target);
    return child && reinterpret_cast<HWND>(SendMessageW(GetParent(child), WM_MDIGETACTIVE, 0, 0)) != child;
}

// Tells every ancestor of a pressed child about the press, nearest first, with the point in the
// ancestor's client coordinates.
void notifyParentsOfPress(HWND target, UINT down, POINT screen) {
    // The climb ends after a top-level window, or at a window with WS_EX_NOPARENTNOTIFY, which is
    // itself told but passes nothing further up. The parent is looked up afresh after the send
    // because its handler may have destroyed it.
    for (WindowRec* r = lookup(target); r && r->parent && !(r->exStyle & WS_EX_NOPARENTNOTIFY);) {
        const HWND parent = r->parent;
        POINT p = screen;
        ScreenToClient(parent, &p);
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(down, 0), MAKELPARAM(p.x, p.y));
        r = lookup(parent);
    }
}

}  // namespace

// Brings the table read by GetKeyState up to the message just taken, so that a handler sees the
// keys as they stood at that message even if later input is already waiting.
void noteTakenInput(const MSG& m) {
    InputState& s = state();
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Bit 30 says the key was already down, so an auto-repeat does not flip the toggle
            // bit.
            setKey(s.keys, static_cast<int>(m.wParam), true, !(m.lParam & (LPARAM{1} << 30)));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            setKey(s.keys, static_cast<int>(m.wParam), false, false);
            break;
        default:
            // Only client mouse messages carry button flags in wParam. The non-client ones hold a
            // hit-test code there, and reading that as flags would set buttons at random.
            if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) {
                setKey(s.keys, VK_LBUTTON, (m.wParam & MK_LBUTTON) != 0, false);
                setKey(s.keys, VK_RBUTTON, (m.wParam & MK_RBUTTON) != 0, false);
                setKey(s.keys, VK_MBUTTON, (m.wParam & MK_MBUTTON) != 0, false);
            }
            break;
    }
}

// Affects the calling thread only and sends no messages; windows are not told that they lost focus
// or capture.
void resetInputState() { state() = InputState{}; }

// Clears the handle silently, without the messages that a normal loss of focus, activation or
// capture sends.
void forgetWindow(HWND h) {
    InputState& s = state();
    if (s.capture == h) s.capture = nullptr;
    if (s.focus == h) s.focus = nullptr;
    if (s.active == h) s.active = nullptr;
    if (s.hovered == h) s.hovered = nullptr;
    if (s.lastPressHwnd == h) s.lastPressHwnd = nullptr;
}

// Hover messages are never queued: this builds one on demand once the pointer has rested long
// enough. With `remove` false the request stays armed, so the same hover is reported again at the
// next call.
bool hoverDue(MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    InputState& s = state();
    WindowRec* w = lookup(s.hovered);
    if (!w || !(w->trackFlags & TME_HOVER) || !inRange(WM_MOUSEHOVER, min, max) || !matchesFilter(s.hovered, filter)) {
        return false;
    }
    // With a start at 1000 ms and a hover time of 400 ms the message is due from 1400 ms on.
    // mouseInput moves the start forward at each mouse move.
    if (GetTickCount64() < w->hoverStartMs + w->hoverTime) return false;
    POINT p = s.cursorPos;
    ScreenToClient(s.hovered, &p);
    out = MSG{s.hovered, WM_MOUSEHOVER, 0, MAKELPARAM(p.x, p.y), GetTickCount(), s.cursorPos, 0};
    if (remove) w->trackFlags &= ~TME_HOVER;
    return true;
}

// Works in a fixed order: record the position, choose the target, hit-test, choose the message,
// let the window set the cursor, settle activation, and only then post. A handler run by any of
// the sends can end the sequence by destroying the target or refusing the press.
void mouseInput(HWND hwnd, QMouseEvent* e, MouseKind kind) {
    InputState& s = state();
    WindowRec* w = lookup(hwnd);
    if (!w) return;
    const QPoint local = e->position().toPoint();
    const POINT origin = windowOrigin(*w);
    const POINT screen = clampToClip(POINT{origin.x + local.x(), origin.y + local.y()});
    s.cursorPos = screen;
    // While a window holds the capture it gets the mouse input, whichever widget Qt delivered the
    // event to.
    const HWND target = s.capture ? s.capture : hwnd;
    WindowRec* t = lookup(target);
    if (!t) return;
    // A disabled window, or one inside a disabled ancestor, gets no mouse message; the cursor
    // position has been recorded by then.
    for (WindowRec* a = t; a; a = a->parent ? lookup(a->parent) : nullptr) {
        if (a->style & WS_DISABLED) return;
    }
    if (kind == MouseKind::Press || kind == MouseKind::DoubleClick) {
        setKey(s.asyncKeys, buttonVk(e->button()), true, false);
    } else if (kind == MouseKind::Release) {
        setKey(s.asyncKeys, buttonVk(e->button()), false, false);
    }
    // The old window's leave message is posted before anything for the new one, so the queue keeps
    // the order of events.
    if (s.hovered != target) {
        if (s.hovered) leaveTracked(s.hovered);
        s.hovered = target;
    }
    if (kind == MouseKind::Move) t->hoverStartMs = GetTickCount64();
    LRESULT hit = HTCLIENT;
    // Captured input skips the hit test and counts as client input, so the capturing window gets
    // client coordinates even when the pointer is outside it.
    if (!s.capture) {
        hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        if (!lookup(target) || hit == HTNOWHERE || hit == HTTRANSPARENT || hit == HTERROR) return;
    }
    UINT message = 0;
    switch (kind) {
        case MouseKind::Move: message = WM_MOUSEMOVE; break;
        case MouseKind::Press: message = buttonMessage(e->button(), 0); break;
        case MouseKind::Release: message = buttonMessage(e->button(), 1); break;
        case MouseKind::DoubleClick: {
            // Qt reports the second press of a double click either as a press followed at the same
            // time stamp by a double click (real input) or as the double click alone (synthetic).
            const bool afterPress = s.lastPressHwnd == target && s.lastPressButton == e->button() &&
                                    s.lastPressStamp == e->timestamp();
            // The class style governs double clicks in the client area only; on the frame they are
            // delivered regardless.
            const bool classWants = (t->cls->wc.style & CS_DBLCLKS) || hit != HTCLIENT;
            // The second press is already in the queue as a button-down. A class without
            // CS_DBLCLKS should see just that, so nothing is added. For others it is withdrawn,
            // giving down, up, double click instead of down, up, down, double click.
            if (afterPress) {
                if (!classWants) return;
                queue().retractLast(target, s.lastPressMessage);
            }
            message = classWants ? buttonMessage(e->button(), 2) : buttonMessage(e->button(), 0);
            break;
        }
    }
    if (kind != MouseKind::Release) {
        // Sent before the mouse message is posted, so the window can choose its cursor for the
        // part under the pointer. Under capture it is not sent, and the cursor stays as it is.
        if (!s.capture) SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
        if (!lookup(target)) return;
    }
    if ((kind == MouseKind::Press || kind == MouseKind::DoubleClick) && !s.capture) {
        // A press into an inactive window asks it whether to activate and whether the press
        // goes on to it; the parents hear of the press first (an MDI client activates its child).
        const bool inactive = pressIntoInactiveWindow(target);
        // The inactive test must be made before this call: a parent may activate the child while
        // being notified, and the test would then no longer see an inactive window.
        notifyParentsOfPress(target, buttonMessage(e->button(), 0), screen);
        if (!lookup(target)) return;
        if (inactive) {
            const LRESULT answer = SendMessageW(target, WM_MOUSEACTIVATE,
                                                reinterpret_cast<WPARAM>(GetAncestor(target, GA_ROOT)),
                                                MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
            // Activation is left to whoever handles the message. Here only the two "eat" answers
            // count, and they drop the press before it reaches the queue.
            if (!lookup(target) || answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
        }
    }
    if (hit != HTCLIENT) {
        // The non-client messages run in the same order as the client ones, so shifting the base
        // is enough: WM_LBUTTONDOWN 0x0201 - 0x0200 + 0x00A0 = 0x00A1, WM_NCLBUTTONDOWN. They
        // carry the hit code and screen coordinates instead of key flags and client coordinates.
        message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        postInput(target, message, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y), screen);
    } else {
        POINT client = screen;
        ScreenToClient(target, &client);
        postInput(target, message, mouseKeyFlags(e->buttons(), e->modifiers()), MAKELPARAM(client.x, client.y), screen);
    }
    // Recorded after the non-client shift above, so that a double click can withdraw exactly the
    // message that was posted.
    if (kind == MouseKind::Press) {
        s.lastPressHwnd = target;
        s.lastPressButton = e->button();
        s.lastPressStamp = e->timestamp();
        s.lastPressMessage = message;
    }
}

// The wheel goes to the focus window, or to the window under the pointer when there is no focus.
// Its messages carry screen coordinates, unlike the client mouse messages.
void wheelInput(HWND hwnd, QWheelEvent* e) {
    InputState& s = state();
    WindowRec* w = lookup(hwnd);
    if (!w) return;
    const QPoint local = e->position().toPoint();
    const POINT origin = windowOrigin(*w);
    s.cursorPos = clampToClip(POINT{origin.x + local.x(), origin.y + local.y()});
    HWND target = s.focus ? s.focus : hwnd;
    const WPARAM keys = mouseKeyFlags(e->buttons(), e->modifiers());
    const QPoint delta = e->angleDelta();
    if (delta.y() != 0) {
        // The high word is the signed rotation, 120 for one usual notch; one notch backwards,
        // -120, is stored as 0xFF88 and must be read back as a signed 16-bit value.
        postInput(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta.y()), MAKELPARAM(s.cursorPos.x, s.cursorPos.y), s.cursorPos);
    }
    if (delta.x() != 0) {
        // Qt and Windows count horizontal rotation in opposite directions, hence the minus sign.
        postInput(target, WM_MOUSEHWHEEL, MAKEWPARAM(static_cast<int>(keys), -delta.x()), MAKELPARAM(s.cursorPos.x, s.cursorPos.y), s.cursorPos);
    }
}

void keyInput(HWND hwnd, QKeyEvent* e, bool down) {
    InputState& s = state();
    const int vk = vkOf(e);
    const QString text = e->text();
    DWORD character = 0;
    // Only a single printable UTF-16 unit counts as a character. Enter, Tab, Ctrl+letter codes and
    // Delete are excluded and travel as key codes only.
    if (down && text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F) {
        character = text.at(0).unicode();
    }
    // A key without a virtual code is still posted when it yields a character, for example a
    // letter outside A to Z.
    if (vk == 0 && character == 0) return;
    const bool repeat = e->isAutoRepeat();
    setKey(s.asyncKeys, vk, down, down && !repeat);
    // AltGr arrives as Ctrl+Alt, so Alt together with Ctrl does not make a system key; otherwise
    // characters typed with AltGr would come as system key messages.
    const bool alt = (e->modifiers() & Qt::AltModifier) && !(e->modifiers() & Qt::ControlModifier);
    // VK_F1 + 9 is F10, which is a system key even without Alt.
    const bool sys = alt || vk == VK_F1 + 9;
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    const auto scan = static_cast<LPARAM>(e->nativeScanCode() & 0xFF);
    // Repeat count 1 in the low word, scan code in bits 16 to 23. With scan code 0x1E, the first
    // press gives 0x001E0001, an auto-repeat 0x401E0001 and the release 0xC01E0001.
    LPARAM lParam = 1 | (scan << 16);
    // The keypad's Enter is Enter with the extended-key bit, as the keyboard reports it.
    if (extendedKey(vk) || (vk == VK_RETURN && (e->modifiers() & Qt::KeypadModifier))) lParam |= LPARAM{1} << 24;
    if (alt) lParam |= LPARAM{1} << 29;
    if (!down || repeat) lParam |= LPARAM{1} << 30;
    if (!down) lParam |= LPARAM{1} << 31;
    // Sign-extends the 32-bit value, so that with a 64-bit LPARAM a release, which has bit 31 set,
    // is still negative.
    lParam = static_cast<LPARAM>(static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam)));
    HWND target = s.focus ? s.focus : (s.active ? s.active : hwnd);
    postInput(target, message, static_cast<WPARAM>(vk), lParam, s.cursorPos, character);
}

// During capture the capturing window stays the hovered one, so leaving a widget means nothing
// then.
void leaveInput(HWND hwnd) {
    InputState& s = state();
    if (s.capture) return;
    leaveTracked(hwnd);
    if (s.hovered == hwnd) s.hovered = nullptr;
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

// Returns the window that had the focus, or null if there was none, if it is gone, or if `hwnd` is
// unknown or disabled. A null `hwnd` takes the focus away from every window of the thread.
HWND SetFocus(HWND hwnd) {
    InputState& s = state();
    const HWND old = s.focus;
    if (hwnd && (!lookup(hwnd) || !IsWindowEnabled(hwnd))) return nullptr;
    if (old == hwnd) return old;
    if (hwnd) {
        const HWND root = GetAncestor(hwnd, GA_ROOT);
        // Activation comes first because its messages run window code, which may destroy `hwnd`;
        // the lookup after it catches that.
        if (root != s.active) SetActiveWindow(root);
        if (!lookup(hwnd)) return nullptr;
    }
    // Stored before the messages go out, so that GetFocus called from their handlers already gives
    // the new window.
    s.focus = hwnd;
    if (old && lookup(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed the window. The nested
    // call has then sent its own messages, and this one would be out of date.
    if (hwnd && s.focus == hwnd && lookup(hwnd)) {
        if (WindowRec* w = lookup(hwnd); w && w->widget) w->widget->setFocus(Qt::OtherFocusReason);
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return lookup(old) ? old : nullptr;
}

HWND GetFocus() { return lookup(state().focus) ? state().focus : nullptr; }

namespace {

// The windows are collected before the first send, because handlers may create or destroy windows
// during an enumeration. Each is looked up again before its turn.
void sendActivateApp(bool active) {
    std::vector<HWND> tops;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tops));
    for (HWND top : tops) {
        if (lookup(top)) SendMessageW(top, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
}

}  // namespace

// A child stands for its top-level window, and null deactivates. The old window hears first, then
// the new one; both see the new value in GetActiveWindow, as it is stored before the sends. If a
// handler activates yet another window, the remaining steps are skipped.
HWND SetActiveWindow(HWND hwnd) {
    InputState& s = state();
    if (hwnd) {
        hwnd = GetAncestor(hwnd, GA_ROOT);
        if (!hwnd) return nullptr;
    }
    const HWND old = lookup(s.active) ? s.active : nullptr;
    if (old == hwnd) return old;
    s.active = hwnd;
    if (old) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd && lookup(hwnd) && s.active == hwnd) {
        // A window not yet visible becomes active in this record only; Qt is not asked to activate
        // it.
        if (WindowRec* w = lookup(hwnd); w && w->widget && w->widget->isVisible()) w->widget->activateWindow();
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    // The application as a whole became active (it had no active window) or inactive (it has none
    // now): every top-level window of the thread hears of it.
    if (!old != !hwnd && s.active == hwnd) sendActivateApp(hwnd != nullptr);
    return old;
}

HWND GetActiveWindow() { return lookup(state().active) ? state().active : nullptr; }
// Success depends on the window existing, not on SetActiveWindow's result, which is null whenever
// nothing was active before.
BOOL SetForegroundWindow(HWND hwnd) { return (lookup(hwnd) && (SetActiveWindow(hwnd), true)) ? TRUE : FALSE; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

// The previous holder is told which window took the capture; taking it again from the same window
// sends nothing. An unknown handle leaves the current capture in place.
HWND SetCapture(HWND hwnd) {
    InputState& s = state();
    if (!lookup(hwnd)) return nullptr;
    const HWND old = lookup(s.capture) ? s.capture : nullptr;
    s.capture = hwnd;
    if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    InputState& s = state();
    const HWND old = s.capture;
    // Cleared before the message is sent, so a handler that calls ReleaseCapture again finds
    // nothing held and the calls do not recurse.
    s.capture = nullptr;
    if (old && lookup(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return lookup(state().capture) ? state().capture : nullptr; }

// A held key gives a negative value and the low bit is the toggle state: 0x81 in the table becomes
// 0x8001.
SHORT GetKeyState(int vk) {
    const BYTE k = state().keys[static_cast<std::size_t>(vk & 0xFF)];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// Reads the table changed as input arrives, so it can run ahead of GetKeyState while messages wait
// in the queue. Only the down bit is reported.
SHORT GetAsyncKeyState(int vk) {
    const BYTE k = state().asyncKeys[static_cast<std::size_t>(vk & 0xFF)];
    return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
    WindowRec* w = lookup(tme->hwndTrack);
    if (!w) return FALSE;
    const DWORD kinds = tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_CANCEL) {
        // Cancels only the kinds named in the call; the other request stays armed.
        w->trackFlags &= ~kinds;
        return TRUE;
    }
    if (kinds & TME_HOVER) {
        DWORD t = tme->dwHoverTime;
        if (t == HOVER_DEFAULT) SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &t, 0);
        w->hoverTime = t;
        w->hoverStartMs = GetTickCount64();
        w->trackFlags |= TME_HOVER;
    }
    if (kinds & TME_LEAVE) {
        // The pointer is not in the window, so no later leave would be noticed; the message is
        // posted at once instead.
        if (state().hovered != tme->hwndTrack) {
            postInput(tme->hwndTrack, WM_MOUSELEAVE, 0, 0, state().cursorPos);
        } else {
            w->trackFlags |= TME_LEAVE;
        }
    }
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

// Standard identifiers without an instance are returned as their own handles. Everything else is
// taken as an image number in the resource module, and its handle is the number with bit 16 set:
// 101 (0x65) gives 0x10065.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (!instance) {
        switch (id) {
            case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_UPARROW: case IDC_SIZENWSE:
            case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
            case IDC_APPSTARTING:
                return reinterpret_cast<HCURSOR>(id);
            default:
                break;
        }
    }
    // Values above 0xFFFF are pointers to names, not numbers, and cursors are found by number
    // only.
    if (id == 0 || id > 0xFFFF) return nullptr;
    const std::uintptr_t handle = kResourceCursorBit | id;
    // Each picture is decoded once and every later load shares the handle. Failed loads are not
    // remembered, so they are tried again.
    if (resourceCursors().count(handle)) return reinterpret_cast<HCURSOR>(handle);
    // A cursor picture needs the GUI application; before it exists there is no cursor to give.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    const auto png = resources::bitmapPng(static_cast<std::uint32_t>(id));
    QImage img;
    if (png.empty() || !img.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return nullptr;
    // The hot spot comes from the image's "HotspotX" and "HotspotY" text entries, else its middle.
    bool okX = false, okY = false;
    const int hx = img.text(QStringLiteral("HotspotX")).toInt(&okX);
    const int hy = img.text(QStringLiteral("HotspotY")).toInt(&okY);
    // Each axis falls back on its own: a 32-pixel-wide image with only "HotspotY" gets x = 16.
    resourceCursors().emplace(handle, QCursor(QPixmap::fromImage(img), okX ? hx : img.width() / 2,
                                              okY ? hy : img.height() / 2));
    return reinterpret_cast<HCURSOR>(handle);
}

// A null cursor hides the pointer through the blank shape. The choice is kept even when no window
// is hovered.
HCURSOR SetCursor(HCURSOR cursor) {
    InputState& s = state();
    const HCURSOR old = s.cursor;
    s.cursor = cursor;
    applyCursor();
    return old;
}

HCURSOR GetCursor() { return state().cursor; }

// Gives the position last recorded from input or set by SetCursorPos, without asking Qt, so it
// agrees with the messages already posted.
BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    *pt = state().cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    InputState& s = state();
    s.cursorPos = clampToClip(POINT{x, y});
    if (QGuiApplication::instance()) QCursor::setPos(s.cursorPos.x, s.cursorPos.y);
    return TRUE;
}

// Calls are counted, not switched: from 0, two hides give -2, and it takes two shows to bring the
// cursor back.
int ShowCursor(BOOL show) {
    InputState& s = state();
    s.showCount += show ? 1 : -1;
    applyCursor();
    return s.showCount;
}

BOOL ClipCursor(const RECT* rect) {
    InputState& s = state();
    if (!rect) {
        s.clipped = false;
        return TRUE;
    }
    // Edges given in the wrong order are swapped, so clampToClip can rely on left <= right and top
    // <= bottom.
    s.clip = RECT{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
                  std::max(rect->top, rect->bottom)};
    s.clipped = true;
    s.cursorPos = clampToClip(s.cursorPos);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    if (!rect) return FALSE;
    const InputState& s = state();
    if (s.clipped) {
        *rect = s.clip;
    } else {
        *rect = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                     GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }
    return TRUE;
}

// Goes through Qt's event queue rather than posting a window message directly, so the press takes
// the widget's usual event path and arrives after this call returns. `at` is in the widget's own
// coordinates.
BOOL platform::ui::QueueMouseButton(HWND hwnd, POINT at, int vk, bool down) {
    QWidget* widget = platform::ui::qt::widgetOf(hwnd);
    if (!widget) return FALSE;
    const Qt::MouseButton button = vk == VK_RBUTTON ? Qt::RightButton : vk == VK_MBUTTON ? Qt::MiddleButton : Qt::LeftButton;
    const QPointF local(at.x, at.y);
    const QPointF global = widget->mapToGlobal(local);
    // The held-buttons set describes the state after the event: the button itself for a press,
    // none for a release. postEvent takes ownership of the event, so it must not be deleted here.
    auto* e = new QMouseEvent(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, global, button,
                              down ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton), Qt::NoModifier);
    QCoreApplication::postEvent(widget, e);
    return TRUE;
}
