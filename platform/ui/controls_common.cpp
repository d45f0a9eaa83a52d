/*
 * Holds what the control procedures share. One map ties an HWND to its ControlState, and a second
 * one holds the fonts of dialogs. A control such as the button makes its state in WM_CREATE, hands
 * its Qt widget to hostView, keeps it sized with fitView and drops the state in WM_NCDESTROY.
 * Other helpers ask the parent for colours, send it notifications and turn text between Qt and
 * UTF-16. registerStandardControls makes the procedures known under their window class names.
 */
#include <QApplication>

#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// The map is allocated once and never freed, so it still stands when windows are torn down during
// static destruction.
std::map<HWND, std::unique_ptr<ControlState>>& states() {
    static auto* m = new std::map<HWND, std::unique_ptr<ControlState>>;
    return *m;
}

std::map<HWND, QFont>& dialogFonts() {
    static auto* m = new std::map<HWND, QFont>;
    return *m;
}

}  // namespace

// The map owns the state. The pointer holds until setControlState replaces the state or
// dropControlState erases it.
ControlState* controlState(HWND hwnd) {
    auto it = states().find(hwnd);
    return it == states().end() ? nullptr : it->second.get();
}

void setControlState(HWND hwnd, std::unique_ptr<ControlState> state) { states()[hwnd] = std::move(state); }

void dropControlState(HWND hwnd) { states().erase(hwnd); }

// Takes ownership of view: the window's widget becomes its parent, or it is deleted at once when
// there is no such widget, and state.view is then left as it was.
void hostView(HWND hwnd, ControlState& state, QWidget* view) {
    WindowRec* w = lookup(hwnd);
    if (!w || !w->widget) {
        delete view;
        return;
    }
    view->setParent(w->widget);
    // Mouse and focus pass the view by, so that input reaches the window procedure, which keeps
    // the state.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    view->setFont(controlFont(hwnd));
    state.view = view;
    // fitView looks the state up by HWND, so the state must be registered and state.view set
    // before this.
    fitView(hwnd);
    view->show();
}

void fitView(HWND hwnd) {
    ControlState* s = controlState(hwnd);
    WindowRec* w = lookup(hwnd);
    if (!s || !s->view || !w) return;
    const RECT c = clientRectOf(*w);
    // The client rectangle starts at 0, so right and bottom are its width and height. The inset
    // shifts it to its place inside the widget.
    s->view->setGeometry(w->inset.left, w->inset.top, c.right, c.bottom);
}

QFont controlFont(HWND hwnd) {
    // The nearest window up the parent chain with a font set wins, the control itself included.
    for (HWND h = hwnd; h; h = GetAncestor(h, GA_PARENT)) {
        auto it = dialogFonts().find(h);
        if (it != dialogFonts().end()) return it->second;
    }
    return QApplication::font();
}

void setDialogFont(HWND dialog, const QFont& font) { dialogFonts()[dialog] = font; }
void forgetDialogFont(HWND dialog) { dialogFonts().erase(dialog); }

LRESULT eraseWithCtlColor(HWND hwnd, WPARAM dc, UINT ctlColorMessage) {
    // A dialog is asked for its own colour; a control's colour comes from its parent.
    const HWND asked = ctlColorMessage == WM_CTLCOLORDLG ? hwnd : GetParent(hwnd);
    auto hdc = reinterpret_cast<HDC>(dc);
    HBRUSH brush = nullptr;
    if (asked) brush = reinterpret_cast<HBRUSH>(SendMessageW(asked, ctlColorMessage, dc, reinterpret_cast<LPARAM>(hwnd)));
    LOGBRUSH lb{};
    // No answer, or a handle that is no brush, leaves the erasing to the default handling.
    if (!brush || GetObjectW(brush, sizeof lb, &lb) == 0) return DefWindowProcW(hwnd, WM_ERASEBKGND, dc, 0);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(hdc, &r, brush);
    // The parent may have set the text colour on hdc while answering, so it is read back after the
    // message. COLORREF has red in the low byte: 0x0000FF is red, 0xFF0000 blue.
    if (ControlState* s = controlState(hwnd); s && s->view) {
        auto qcolour = [](COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
        QPalette palette = s->view->palette();
        const QColor text = qcolour(GetTextColor(hdc));
        const QColor back = qcolour(lb.lbColor);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, back);
        // Setting a palette makes the widget repaint, so an unchanged one is not set again.
        if (s->view->palette() != palette) s->view->setPalette(palette);
    }
    return 1;
}

// Gives the wished first row without clamping it: the result can be negative or past the end, and
// listBoxProc leaves the clamping to setTop.
int scrolledTop(UINT msg, WPARAM wParam, int top, int page, int count) {
    // One notch of 120 gives top - 3, and -240 gives top + 6.
    if (msg == WM_MOUSEWHEEL) return top - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    if (msg != WM_VSCROLL) return top;
    switch (LOWORD(wParam)) {
        case SB_LINEUP: return top - 1;
        case SB_LINEDOWN: return top + 1;
        case SB_PAGEUP: return top - page;
        case SB_PAGEDOWN: return top + page;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: return HIWORD(wParam);
        case SB_TOP: return 0;
        case SB_BOTTOM: return count;
        default: return top;
    }
}

void notifyParent(HWND hwnd, UINT code) {
    const HWND parent = GetParent(hwnd);
    if (!parent) return;
    // The control's ID goes into the low word and the notification code into the high word.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<int>(code)),
                 reinterpret_cast<LPARAM>(hwnd));
}

LRESULT notifyParentNm(HWND hwnd, NMHDR* header) {
    const HWND parent = GetParent(hwnd);
    if (!parent || !header) return 0;
    header->hwndFrom = hwnd;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

std::u16string controlText(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return w ? w->text : std::u16string();
}

QString toQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

std::u16string fromQString(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

}  // namespace platform::ui::detail

void platform::ui::registerStandardControls() {
    using namespace platform::ui::detail;
    struct Entry {
        const char16_t* name;
        WNDPROC proc;
        UINT style;
        int background;  // COLOR_ index
        std::uintptr_t cursor;
        int extra;
    };
    const Entry entries[] = {
        {u"BUTTON", &buttonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE, IDC_ARROW, 0},
        {u"EDIT", &editProc, CS_DBLCLKS | CS_PARENTDC, COLOR_WINDOW, IDC_IBEAM, 0},
        {u"STATIC", &staticProc, CS_DBLCLKS | CS_PARENTDC, COLOR_BTNFACE, IDC_ARROW, 0},
        {u"LISTBOX", &listBoxProc, CS_DBLCLKS | CS_PARENTDC, COLOR_WINDOW, IDC_ARROW, 0},
        {u"COMBOBOX", &comboBoxProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW, IDC_ARROW, 0},
        {u"SCROLLBAR", &scrollBarProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, COLOR_SCROLLBAR, IDC_ARROW, 0},
        {u"msctls_trackbar32", &trackbarProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE, IDC_ARROW, 0},
        {u"SysListView32", &listViewProc, CS_DBLCLKS, COLOR_WINDOW, IDC_ARROW, 0},
        {u"SysTreeView32", &treeViewProc, CS_DBLCLKS, COLOR_WINDOW, IDC_ARROW, 0},
        {u"SysTabControl32", &tabControlProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE, IDC_ARROW, 0},
        {u"tooltips_class32", &tooltipProc, CS_SAVEBITS, COLOR_INFOBK, IDC_ARROW, 0},
        {u"msctls_progress32", &progressProc, CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE, IDC_ARROW, 0},
        // The dialog class keeps the message result, the dialog procedure and a user word.
        {u"#32770", &dialogClassProc, CS_DBLCLKS | CS_SAVEBITS, COLOR_BTNFACE, IDC_ARROW,
         static_cast<int>(3 * sizeof(LONG_PTR))},
    };
    for (const Entry& e : entries) {
        WNDCLASSW probe;
        // A class already registered is skipped, so a second call changes nothing.
        if (GetClassInfoW(nullptr, e.name, &probe)) continue;
        WNDCLASSW wc{};
        wc.style = e.style | CS_GLOBALCLASS;
        wc.lpfnWndProc = e.proc;
        wc.cbWndExtra = e.extra;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(e.cursor));
        // The class takes a colour index plus one, since COLOR_SCROLLBAR is 0 and would otherwise
        // read as no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(e.background + 1));
        wc.lpszClassName = e.name;
        RegisterClassW(&wc);
    }
}
