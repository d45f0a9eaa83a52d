/*
 * Runs the EDIT window class, single-line and multi-line. The text lives in the window; the
 * selection, limit and undo copy live in EditState, and a QLineEdit or QPlainTextEdit shows the
 * result. Typing, clipboard messages and EM_REPLACESEL come together in replaceSelection, which
 * edits the stored text, refreshes the widget and then notifies the parent. Arrow keys, Home and
 * End go through moveCaret and change only the selection. editProc answers in two steps: messages
 * that can do without a state first, the rest after a null check.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// Offsets count char16_t units of the window text. selStart is the fixed end and selEnd the moving
// one, so selEnd may be the smaller; readers take the min and max.
struct EditState : ControlState {
    std::size_t selStart = 0;
    std::size_t selEnd = 0;  // the caret end
    // In characters. Typing, pasting and EM_REPLACESEL are cut to it, while WM_SETTEXT is not.
    std::size_t limit = 30000;
    // The whole text before the last undoable change; there is one level.
    std::u16string undoText;
    bool canUndo = false;
};

// Text first, selection second, because setting the text moves the caret in the line edit. Equal
// text is not set again.
void show(HWND hwnd, EditState& s) {
    const QString text = toQString(controlText(hwnd));
    if (auto* line = qobject_cast<QLineEdit*>(s.view)) {
        if (line->text() != text) line->setText(text);
        const int a = static_cast<int>(std::min(s.selStart, s.selEnd));
        const int b = static_cast<int>(std::max(s.selStart, s.selEnd));
        // setSelection wants a start and a length: selStart 7 and selEnd 3 give 3 and 4.
        if (a != b) line->setSelection(a, b - a);
        else line->setCursorPosition(a);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(s.view)) {
        if (multi->toPlainText() != text) multi->setPlainText(text);
    }
}

// Goes straight to the default procedure: WM_SETTEXT through editProc would reset the selection
// and the undo state and send notifications of its own.
void storeText(HWND hwnd, const std::u16string& text) {
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Replaces the selection, keeping within the limit; the caret ends after the new text.
void replaceSelection(HWND hwnd, EditState& s, std::u16string insert, bool undoable) {
    std::u16string text = controlText(hwnd);
    const DWORD style = styleOf(hwnd);
    // Case is changed before the room is measured, so the limit applies to what is really stored.
    if (style & ES_UPPERCASE) insert = platform::text::toUpper(insert);
    if (style & ES_LOWERCASE) insert = platform::text::toLower(insert);
    // Offsets past the end of the text are pulled back to it, so replace and the subtraction below
    // stay in range.
    const std::size_t a = std::min({s.selStart, s.selEnd, text.size()});
    const std::size_t b = std::min(std::max(s.selStart, s.selEnd), text.size());
    // Room is what the limit leaves beside the kept text: limit 10, text 8 and 3 selected keep 5,
    // so 5 may go in. The comparison guards the unsigned subtraction, as WM_SETTEXT can store more
    // than the limit.
    const std::size_t room = s.limit > text.size() - (b - a) ? s.limit - (text.size() - (b - a)) : 0;
    bool full = false;
    if (insert.size() > room) {
        insert.resize(room);
        full = true;
    }
    // Nothing to insert and nothing to remove: the undo copy stays and no change is reported, only
    // that the text is full.
    if (insert.empty() && a == b) {
        if (full) notifyParent(hwnd, EN_MAXTEXT);
        return;
    }
    if (undoable) {
        s.undoText = text;
        s.canUndo = true;
    }
    text.replace(a, b - a, insert);
    s.selStart = s.selEnd = a + insert.size();
    storeText(hwnd, text);
    show(hwnd, s);
    // The parent is told after text and selection are in place, so its handler reads the new text.
    // From here on only hwnd and a local are used, not s.
    notifyParent(hwnd, EN_UPDATE);
    notifyParent(hwnd, EN_CHANGE);
    if (full) notifyParent(hwnd, EN_MAXTEXT);
}

std::u16string selectedText(HWND hwnd, const EditState& s) {
    const std::u16string text = controlText(hwnd);
    const std::size_t a = std::min({s.selStart, s.selEnd, text.size()});
    const std::size_t b = std::min(std::max(s.selStart, s.selEnd), text.size());
    return text.substr(a, b - a);
}

bool readOnly(HWND hwnd) { return (styleOf(hwnd) & ES_READONLY) != 0; }

// Moves the selEnd side; without Shift selStart follows and the selection closes. From a selection
// of 2 to 5, moving to 6 gives 2 to 6 with Shift and a bare caret at 6 without.
void moveCaret(HWND hwnd, EditState& s, std::size_t to) {
    s.selEnd = to;
    if (!(GetKeyState(VK_SHIFT) & 0x8000)) s.selStart = to;
    show(hwnd, s);
}

}  // namespace

LRESULT editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<EditState>(hwnd);
    switch (msg) {
        case WM_CREATE: {
            s = makeState<EditState>(hwnd);
            QWidget* view;
            if (styleOf(hwnd) & ES_MULTILINE) {
                view = new QPlainTextEdit;
            } else {
                auto* line = new QLineEdit;
                line->setFrame(false);
                if (styleOf(hwnd) & ES_PASSWORD) line->setEchoMode(QLineEdit::Password);
                view = line;
            }
            hostView(hwnd, *s, view);
            show(hwnd, *s);
            return 0;
        }
        case WM_NCDESTROY: dropControlState(hwnd); break;
        case WM_SIZE: fitView(hwnd); break;
        case WM_ENABLE:
            if (s && s->view) s->view->setEnabled(wParam != 0);
            return 0;
        case WM_SETTEXT: {
            std::u16string text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
            storeText(hwnd, text);
            if (!s) return TRUE;
            // Text set from outside puts the caret at the start and ends the undo history.
            s->selStart = s->selEnd = 0;
            s->canUndo = false;
            show(hwnd, *s);
            notifyParent(hwnd, EN_UPDATE);
            notifyParent(hwnd, EN_CHANGE);
            return TRUE;
        }
        case WM_ERASEBKGND:
            // A read-only or disabled edit is coloured as a static.
            return eraseWithCtlColor(hwnd, wParam,
                                     (styleOf(hwnd) & ES_READONLY) || !IsWindowEnabled(hwnd) ? WM_CTLCOLORSTATIC
                                                                                            : WM_CTLCOLOREDIT);
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Both bits must be set, so the masked style is compared with the whole mask rather
            // than tested for nonzero. Enter then comes here instead of pressing the dialog's
            // default button.
            if ((styleOf(hwnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN)) {
                code |= DLGC_WANTALLKEYS;
            }
            return code;
        }
        case WM_SETFOCUS:
            notifyParent(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            notifyParent(hwnd, EN_KILLFOCUS);
            return 0;
        default: break;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const std::size_t length = controlText(hwnd).size();
    switch (msg) {
        case EM_GETSEL: {
            const auto a = static_cast<DWORD>(std::min(s->selStart, s->selEnd));
            const auto b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
            // The packed result has 16 bits for each end, 3 and 7 giving 0x00070003; the pointers
            // receive the full values.
            return static_cast<LRESULT>(MAKELPARAM(static_cast<int>(a), static_cast<int>(b)) & 0xFFFFFFFF);
        }
        case EM_SETSEL: {
            const auto start = static_cast<std::intptr_t>(wParam);
            const auto end = static_cast<std::intptr_t>(lParam);
            if (start < 0) {
                s->selStart = s->selEnd;  // deselect, caret stays
            } else {
                s->selStart = std::min(static_cast<std::size_t>(start), length);
                // A start of 0 and an end of -1 select the whole text, as Ctrl+A below does.
                s->selEnd = end < 0 ? length : std::min(static_cast<std::size_t>(end), length);
            }
            show(hwnd, *s);
            return 0;
        }
        case EM_REPLACESEL: {
            const auto* text = reinterpret_cast<LPCWSTR>(lParam);
            replaceSelection(hwnd, *s, text ? std::u16string(text) : std::u16string(), wParam != 0);
            return 0;
        }
        case EM_SETLIMITTEXT:
            s->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<std::size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
        case EM_CANUNDO: return s->canUndo ? TRUE : FALSE;
        case EM_EMPTYUNDOBUFFER: s->canUndo = false; return 0;
        case EM_SETREADONLY: {
            const DWORD style = styleOf(hwnd);
            // Only the style changes. readOnly reads it on each edit, so it takes effect at once.
            SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
            return TRUE;
        }
        case EM_GETLINECOUNT: {
            const std::u16string text = controlText(hwnd);
            // Line feeds plus one: empty text counts as 1 line, one line break makes 2.
            return 1 + static_cast<LRESULT>(std::count(text.begin(), text.end(), u'\n'));
        }
        case EM_UNDO:
        case WM_UNDO: {
            if (!s->canUndo || readOnly(hwnd)) return FALSE;
            // The texts change places: with abc stored and ab kept, undo stores ab and keeps abc,
            // and canUndo stays set.
            const std::u16string before = controlText(hwnd);
            storeText(hwnd, s->undoText);
            s->undoText = before;  // a second undo redoes
            s->selStart = s->selEnd = controlText(hwnd).size();
            show(hwnd, *s);
            notifyParent(hwnd, EN_CHANGE);
            return TRUE;
        }
        case WM_COPY:
        case WM_CUT: {
            const std::u16string sel = selectedText(hwnd, *s);
            // With ES_PASSWORD nothing is put on the clipboard.
            if (!sel.empty() && !(styleOf(hwnd) & ES_PASSWORD)) QApplication::clipboard()->setText(toQString(sel));
            if (msg == WM_CUT && !readOnly(hwnd)) replaceSelection(hwnd, *s, u"", true);
            return 0;
        }
        case WM_CLEAR:
            if (!readOnly(hwnd)) replaceSelection(hwnd, *s, u"", true);
            return 0;
        case WM_PASTE:
            if (!readOnly(hwnd)) replaceSelection(hwnd, *s, fromQString(QApplication::clipboard()->text()), true);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE: {
            // A click places the caret (Shift extends the selection); dragging selects.
            if (msg == WM_MOUSEMOVE && (GetCapture() != hwnd || !(wParam & MK_LBUTTON))) return 0;
            if (msg == WM_LBUTTONDOWN) {
                SetFocus(hwnd);
                SetCapture(hwnd);
            }
            if (auto* line = qobject_cast<QLineEdit*>(s->view)) {
                const auto at = static_cast<std::size_t>(
                    std::max(0, line->cursorPositionAt(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))));
                s->selEnd = std::min(at, length);
                // A plain press sets both ends; a drag or a Shift press moves only selEnd and
                // leaves the anchor.
                if (msg == WM_LBUTTONDOWN && !(wParam & MK_SHIFT)) s->selStart = s->selEnd;
                show(hwnd, *s);
            }
            return 0;
        }
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_CHAR: {
            if (readOnly(hwnd)) return 0;
            const auto c = static_cast<char16_t>(wParam);
            if (c == 8) {  // backspace
                // With no selection the character before the caret is selected and then deleted: a
                // caret at 4 removes the range 3 to 4. At 0 replaceSelection finds nothing to do.
                if (s->selStart == s->selEnd && s->selEnd > 0) s->selStart = s->selEnd - 1;
                replaceSelection(hwnd, *s, u"", true);
            } else if (c == u'\r') {
                if (styleOf(hwnd) & ES_MULTILINE) replaceSelection(hwnd, *s, u"\r\n", true);
            } else if (c >= 0x20 && c != 0x7F) {
                if ((styleOf(hwnd) & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
                replaceSelection(hwnd, *s, std::u16string(1, c), true);
            }
            return 0;
        }
        case WM_KEYDOWN: {
            const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            switch (static_cast<int>(wParam)) {
                // The test comes first because selEnd is unsigned and 0 - 1 would wrap.
                case VK_LEFT: moveCaret(hwnd, *s, s->selEnd > 0 ? s->selEnd - 1 : 0); return 0;
                case VK_RIGHT: moveCaret(hwnd, *s, std::min(length, s->selEnd + 1)); return 0;
                case VK_HOME: moveCaret(hwnd, *s, 0); return 0;
                case VK_END: moveCaret(hwnd, *s, length); return 0;
                case VK_DELETE:
                    if (readOnly(hwnd)) return 0;
                    if (s->selStart == s->selEnd && s->selEnd < length) s->selEnd = s->selStart + 1;
                    replaceSelection(hwnd, *s, u"", true);
                    return 0;
                default: break;
            }
            // The WM_CHAR that follows such a key carries a code below 0x20 (Ctrl+C is 3) and is
            // dropped in the WM_CHAR case, so the key acts once.
            if (control) {
                switch (static_cast<int>(wParam)) {
                    case 'C': SendMessageW(hwnd, WM_COPY, 0, 0); return 0;
                    case 'X': SendMessageW(hwnd, WM_CUT, 0, 0); return 0;
                    case 'V': SendMessageW(hwnd, WM_PASTE, 0, 0); return 0;
                    case 'Z': SendMessageW(hwnd, WM_UNDO, 0, 0); return 0;
                    case 'A': SendMessageW(hwnd, EM_SETSEL, 0, -1); return 0;
                    default: break;
                }
            }
            // Other keys get the default handling (F1 asks for help).
            break;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail
