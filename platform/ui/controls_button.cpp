/*
 * Runs the window procedure of the BUTTON class, with a Qt widget as the picture and a Win32
 * window as the part that gets the input. Messages arrive in buttonProc, which changes the
 * ButtonState kept for the window and then calls showState to copy that state to the widget, so
 * state is written first and shown second. Mouse, space key and BM_CLICK meet in click, which
 * updates the check and reports to the parent. Owner-drawn buttons have no widget and are painted
 * by the parent instead.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// The truth about the button. The Qt widget is only told about it, and BM_GETCHECK and BM_GETSTATE
// read from here, not from the widget.
struct ButtonState : ControlState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    LPARAM image = 0;
};

// Reads the style afresh on each call, because BM_SETSTYLE can change the kind while the button
// lives.
DWORD kindOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool isRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool isCheck(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

// Copies the state to whichever widget was made. A null view fails the three casts, so a button
// without a widget skips that part.
void showState(HWND hwnd, ButtonState& s) {
    if (auto* box = qobject_cast<QCheckBox*>(s.view)) {
        box->setCheckState(s.check == BST_CHECKED ? Qt::Checked
                           : s.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                          : Qt::Unchecked);
    } else if (auto* radio = qobject_cast<QRadioButton*>(s.view)) {
        radio->setChecked(s.check == BST_CHECKED);
    } else if (auto* push = qobject_cast<QPushButton*>(s.view)) {
        push->setDown(s.pushed);
        push->setDefault(kindOf(hwnd) == BS_DEFPUSHBUTTON);
    }
    // An owner-drawn button has no widget to repaint itself, so the window is invalidated and
    // WM_PAINT asks the parent to draw the new state.
    if (kindOf(hwnd) == BS_OWNERDRAW) InvalidateRect(hwnd, nullptr, FALSE);
}

void makeView(HWND hwnd, ButtonState& s, const std::u16string& text) {
    const DWORD kind = kindOf(hwnd);
    const QString label = toQString(text);
    QWidget* view = nullptr;
    if (isCheck(kind)) {
        auto* box = new QCheckBox(label);
        box->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
        view = box;
    } else if (isRadio(kind)) {
        auto* radio = new QRadioButton(label);
        // Qt would otherwise switch off sibling radio buttons by itself; the group is worked out
        // in click from the dialog's own grouping.
        radio->setAutoExclusive(false);
        view = radio;
    } else if (kind == BS_GROUPBOX) {
        view = new QGroupBox(label);
    } else if (kind != BS_OWNERDRAW && kind != BS_USERBUTTON) {
        view = new QPushButton(label);
    }
    // The view is still null for owner-drawn and user buttons, which keep only their state.
    if (view) hostView(hwnd, s, view);
    showState(hwnd, s);
}

void setText(ButtonState& s, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(s.view)) b->setText(text);
    if (auto* g = qobject_cast<QGroupBox*>(s.view)) g->setTitle(text);
}

// A click: automatic buttons change their check first, then the parent hears BN_CLICKED.
void click(HWND hwnd, ButtonState& s) {
    const DWORD kind = kindOf(hwnd);
    if (kind == BS_AUTOCHECKBOX) {
        s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    } else if (kind == BS_AUTO3STATE) {
        // Goes round unchecked 0, checked 1, indeterminate 2 and back to 0: (2 + 1) % 3 is 0.
        s.check = (s.check + 1) % 3;
    } else if (kind == BS_AUTORADIOBUTTON) {
        // The other automatic radio buttons of the group go off.
        const HWND parent = GetParent(hwnd);
        // The walk goes round the group and ends when it is back at this button, or at null if
        // there is no next item.
        for (HWND h = GetNextDlgGroupItem(parent, hwnd, FALSE); h && h != hwnd; h = GetNextDlgGroupItem(parent, h, FALSE)) {
            if (kindOf(h) == BS_AUTORADIOBUTTON) SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        s.check = BST_CHECKED;
    }
    // The new check is stored and shown before the parent is told, so its handler reads the new
    // value. The handler may also destroy the button, and the state with it, so s must not be used
    // after the notification.
    showState(hwnd, s);
    notifyParent(hwnd, BN_CLICKED);
}

void paintOwnerDrawn(HWND hwnd, ButtonState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    GetClientRect(hwnd, &dis.rcItem);
    if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<ButtonState>(hwnd);
    switch (msg) {
        case WM_CREATE: {
            s = makeState<ButtonState>(hwnd);
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            makeView(hwnd, *s, cs && cs->lpszName ? std::u16string(cs->lpszName) : std::u16string());
            return 0;
        }
        case WM_NCDESTROY: dropControlState(hwnd); break;
        case WM_SIZE: fitView(hwnd); break;
        case WM_SETTEXT: {
            // The text is stored first, because controlText below reads the stored text.
            const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            // A button showing its bitmap keeps showing it.
            auto* push = s ? qobject_cast<QPushButton*>(s->view) : nullptr;
            const bool showsBitmap = push && !push->icon().isNull() && (GetWindowLongW(hwnd, GWL_STYLE) & BS_BITMAP);
            if (s && !showsBitmap) setText(*s, toQString(controlText(hwnd)));
            return r;
        }
        case WM_ENABLE:
            if (s && s->view) s->view->setEnabled(wParam != 0);
            return 0;
        case WM_ERASEBKGND: {
            const DWORD kind = kindOf(hwnd);
            const bool push = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW;
            return eraseWithCtlColor(hwnd, wParam, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
        }
        case WM_GETDLGCODE: {
            const DWORD kind = kindOf(hwnd);
            if (kind == BS_GROUPBOX) return DLGC_STATIC;
            if (isRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW || kind == BS_USERBUTTON) {
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            }
            return DLGC_BUTTON;
        }
        case BM_GETCHECK: return s ? static_cast<LRESULT>(s->check) : 0;
        case BM_GETIMAGE: return s ? s->image : 0;
        case BM_SETIMAGE: {
            if (!s) return 0;
            // The caller gets the earlier handle back. Handles are stored and never deleted here,
            // so freeing them stays with the caller.
            const LPARAM old = s->image;
            s->image = lParam;
            auto* push = qobject_cast<QPushButton*>(s->view);
            if (push && wParam == IMAGE_BITMAP && (GetWindowLongW(hwnd, GWL_STYLE) & BS_BITMAP)) {
                // The picture at its own size in place of the text; without one the text again.
                const QImage picture = bitmapImage(reinterpret_cast<HBITMAP>(lParam));
                push->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
                if (!picture.isNull()) push->setIconSize(picture.size());
                push->setText(picture.isNull() ? toQString(controlText(hwnd)) : QString());
            }
            return old;
        }
        case BM_SETCHECK:
            if (s && (isCheck(kindOf(hwnd)) || isRadio(kindOf(hwnd)))) {
                // Values above BST_INDETERMINATE count as checked: 5 is stored as 1, which keeps
                // the check in the range 0 to 2 that click and BM_GETSTATE count on.
                s->check = wParam > BST_INDETERMINATE ? BST_CHECKED : wParam;
                showState(hwnd, *s);
            }
            return 0;
        case BM_GETSTATE:
            // The check fills the low two bits and the flags lie above it: checked, pushed and
            // focused is 1 | 4 | 8 = 13.
            return s ? static_cast<LRESULT>(s->check) | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0) : 0;
        case BM_SETSTATE:
            if (s) {
                s->pushed = wParam != 0;
                showState(hwnd, *s);
            }
            return 0;
        case BM_SETSTYLE: {
            const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
            // Only the low word, which holds the BS_ bits, is replaced; the WS_ bits in the high
            // word stay. The widget made at creation stays too.
            SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wParam & 0xFFFF)));
            if (s) showState(hwnd, *s);
            if (LOWORD(static_cast<std::uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case BM_CLICK:
            if (s && IsWindowEnabled(hwnd)) click(hwnd, *s);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!s || kindOf(hwnd) == BS_GROUPBOX) return 0;
            SetFocus(hwnd);
            // Capture brings the button-up here even when the mouse is let go outside the button.
            SetCapture(hwnd);
            s->pushed = true;
            showState(hwnd, *s);
            return 0;
        case WM_LBUTTONUP: {
            // Without the capture the press did not start here or was taken over, so it is no
            // click.
            if (!s || GetCapture() != hwnd) return 0;
            ReleaseCapture();
            const bool wasPushed = s->pushed;
            s->pushed = false;
            showState(hwnd, *s);
            RECT r;
            GetClientRect(hwnd, &r);
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Right and bottom lie outside: in an 80 by 25 client area (79, 24) clicks and (80,
            // 24) does not. Letting go outside cancels the press.
            if (wasPushed && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) click(hwnd, *s);
            return 0;
        }
        case WM_KEYDOWN:
            if (s && wParam == VK_SPACE) {
                s->pushed = true;
                showState(hwnd, *s);
                return 0;
            }
            break;
        case WM_KEYUP:
            // Needs a press seen here: if the focus left in between, WM_KILLFOCUS has cleared
            // pushed and no click follows.
            if (s && wParam == VK_SPACE && s->pushed) {
                s->pushed = false;
                click(hwnd, *s);
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (s) {
                s->focused = msg == WM_SETFOCUS;
                if (!s->focused && s->pushed) {
                    s->pushed = false;
                    showState(hwnd, *s);
                }
            }
            return 0;
        case WM_PAINT:
            if (s && kindOf(hwnd) == BS_OWNERDRAW) {
                paintOwnerDrawn(hwnd, *s);
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail
