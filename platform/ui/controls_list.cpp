/*
 * Runs the LISTBOX and COMBOBOX window classes on one shared kind of item store. listBoxProc and
 * comboBoxProc change their state and then call showList, showCombo or a shorter form for one
 * inserted row to bring the Qt widget into line. User choices pass through userSelect or
 * comboSelect before the parent is notified, so its handler finds the new selection. Owner-drawn
 * items are painted by the parent on WM_DRAWITEM: a list box straight into its window, a combo box
 * into a bitmap that Qt then draws.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

#include "platform/system/text.h"
#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

// One row. data is the caller's own value, handed back as it came; in lists without strings it
// stands in for the text. selected serves list boxes, while a combo box keeps just an index.
struct Item {
    std::u16string text;
    LPARAM data = 0;
    bool selected = false;
};

// The item store shared by list boxes and combo boxes.
struct Items {
    std::vector<Item> items;
    bool sorted = false;

    // Returns the row's index or LB_ERR. A negative position means no position: a sorted store
    // finds the place, an unsorted one appends. A position equal to the size appends too, a
    // greater one is refused.
    LRESULT insert(LRESULT at, const std::u16string& text) {
        if (sorted && at < 0) {
            // upper_bound puts a new string behind equal ones: with apple, Pear and plum, pear
            // goes to index 2. The binary search expects the rows to be in order.
            auto it = std::upper_bound(items.begin(), items.end(), text, [](const std::u16string& t, const Item& i) {
                return platform::text::compareNoCase(t, i.text) < 0;
            });
            at = it - items.begin();
        } else if (at < 0 || static_cast<std::size_t>(at) > items.size()) {
            if (at >= 0) return LB_ERR;
            at = static_cast<LRESULT>(items.size());
        }
        items.insert(items.begin() + at, Item{text, 0, false});
        return at;
    }
    // An index of -1 arrives as a huge unsigned value, so this one comparison also refuses
    // negative indexes.
    bool valid(WPARAM i) const { return i < items.size(); }
    // Prefix (or whole-text) search after `after`, wrapping, case-insensitive.
    LRESULT find(WPARAM after, const std::u16string& text, bool exact) const {
        // With 3 rows and after 1 the order is 2, 0, 1, so the row searched from comes last. An
        // after of -1 is past the end and starts at 0. An empty store skips the loop and so never
        // divides by n.
        const std::size_t n = items.size();
        const std::size_t start = (after >= n) ? 0 : after + 1;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (start + k) % n;
            const std::u16string& t = items[i].text;
            const bool hit = exact ? platform::text::equalNoCase(t, text)
                                   : t.size() >= text.size() &&
                                         platform::text::equalNoCase(std::u16string_view(t).substr(0, text.size()), text);
            if (hit) return static_cast<LRESULT>(i);
        }
        return LB_ERR;
    }
    LRESULT copyText(WPARAM i, LPARAM buffer) const {
        if (!valid(i)) return LB_ERR;
        // A null buffer asks only for the length. Otherwise the caller must have room for the
        // length plus one, since nothing here knows the buffer's size and a zero is written at the
        // end.
        if (buffer) {
            auto* out = reinterpret_cast<WCHAR*>(buffer);
            std::copy(items[i].text.begin(), items[i].text.end(), out);
            out[items[i].text.size()] = 0;
        }
        return static_cast<LRESULT>(items[i].text.size());
    }
};

std::u16string textArg(LPARAM lParam) {
    return lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
}

// The list's truth, in rows and pixels; the Qt widget is rebuilt from it. cur and anchor are -1
// when there is none. Owner-drawn lists have this state and no widget.
struct ListBoxState : ControlState {
    Items list;
    int cur = -1;    // selection (single) or caret (multiple)
    // First visible row; setTop clamps it to the range 0 to maxTop.
    int top = 0;
    // Replaced at creation by the font's height or the owner's answer. Painting and hit tests turn
    // rows into pixels and back with it.
    int itemHeight = 16;
    // The fixed end of a Shift range in an extended list.
    int anchor = -1;
    int horizontalExtent = 0;  // pixels the list scrolls across (with WS_HSCROLL)
    std::vector<int> tabStops;
};

bool multiSelect(HWND hwnd) { return (styleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool ownerDraw(HWND hwnd) { return (styleOf(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without strings keeps the value passed in place of a text as item data.
bool dataItems(HWND hwnd) { return ownerDraw(hwnd) && !(styleOf(hwnd) & LBS_HASSTRINGS); }

// Whole rows that fit: 100 pixels at 16 a row give 6. The result is at least 1, so paging moves
// even in a tiny window, and the inner max keeps the divisor from being 0.
int visibleRows(HWND hwnd, const ListBoxState& s) {
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(1, static_cast<int>(r.bottom) / std::max(1, s.itemHeight));
}

// 20 rows with 6 visible give 14; a list that fits gives 0.
int maxTop(HWND hwnd, const ListBoxState& s) {
    return std::max(0, static_cast<int>(s.list.items.size()) - visibleRows(hwnd, s));
}

void showList(HWND hwnd, ListBoxState& s) {
    if (auto* view = qobject_cast<QListWidget*>(s.view)) {
        view->clear();
        for (const Item& i : s.list.items) {
            auto* row = new QListWidgetItem(toQString(i.text), view);
            row->setSizeHint(QSize(0, s.itemHeight));
            // setSelected works only on a row already in the view, which the constructor above has
            // seen to.
            row->setSelected(i.selected);
        }
        // clear has lost the scroll position, so the first visible row is put back at the top.
        if (s.top < view->count()) view->scrollToItem(view->item(s.top), QAbstractItemView::PositionAtTop);
    }
    if (ownerDraw(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
}

// A string inserted at `at` is added to the shown list on its own: building
// the whole list again for each string made a long fill take time growing with
// the square of its length. When the shown list does not mirror the strings
// one for one, it is built anew.
void showInsertedListRow(HWND hwnd, ListBoxState& s, int at) {
    auto* view = qobject_cast<QListWidget*>(s.view);
    // The insert has already happened in the store, so a widget in step is exactly one row short.
    // A failed insert (at is -1), a missing widget or another count goes to the full rebuild.
    if (!view || at < 0 || view->count() + 1 != static_cast<int>(s.list.items.size())) {
        showList(hwnd, s);
        return;
    }
    const Item& i = s.list.items[static_cast<std::size_t>(at)];
    auto* row = new QListWidgetItem(toQString(i.text));
    row->setSizeHint(QSize(0, s.itemHeight));
    view->insertItem(at, row);
    row->setSelected(i.selected);
    if (s.top < view->count()) view->scrollToItem(view->item(s.top), QAbstractItemView::PositionAtTop);
    if (ownerDraw(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
}

// Callers may pass a row out of range, such as the unclamped result of scrolledTop; with 20 rows
// and 6 visible, 25 becomes 14. An unchanged row returns early and saves the rebuild.
void setTop(HWND hwnd, ListBoxState& s, int top) {
    top = std::clamp(top, 0, maxTop(hwnd, s));
    if (top == s.top) return;
    s.top = top;
    showList(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Scrolls as little as needed. With rows 0 to 5 visible, row 10 gives top 5, so that row 10 is the
// last visible one; a row above the top becomes the first.
void ensureVisible(HWND hwnd, ListBoxState& s, int i) {
    if (i < 0) return;
    if (i < s.top) setTop(hwnd, s, i);
    else if (i >= s.top + visibleRows(hwnd, s)) setTop(hwnd, s, i - visibleRows(hwnd, s) + 1);
}

// An i of -1 matches no row, so it clears the selection.
void selectOnly(ListBoxState& s, int i) {
    for (std::size_t k = 0; k < s.list.items.size(); ++k) s.list.items[k].selected = static_cast<int>(k) == i;
    s.cur = i;
}

bool extendedSelect(HWND hwnd) { return (styleOf(hwnd) & LBS_EXTENDEDSEL) != 0; }

// A user's choice of row i. toggle flips the row (a multiple-selection list, or Ctrl in an
// extended one); extend (Shift in an extended list) selects the rows from the anchor to i,
// keeping the other rows only with keep (Ctrl held too). Every choice but an extension makes i
// the anchor.
void userSelect(HWND hwnd, ListBoxState& s, int i, bool toggle, bool extend = false, bool keep = false) {
    const int n = static_cast<int>(s.list.items.size());
    if (n == 0) return;
    // The keyboard passes targets beyond the ends, such as -3 after Page Up, and they land on the
    // first or last row.
    i = std::clamp(i, 0, n - 1);
    if (extend && extendedSelect(hwnd)) {
        // Without a usable anchor the current row serves, and without that the chosen row, which
        // gives a range of one. Rows may have been deleted since, hence the checks against n.
        const int anchor = s.anchor >= 0 && s.anchor < n ? s.anchor : (s.cur >= 0 && s.cur < n ? s.cur : i);
        const int lo = std::min(anchor, i), hi = std::max(anchor, i);
        for (int k = 0; k < n; ++k) {
            bool& selected = s.list.items[static_cast<std::size_t>(k)].selected;
            // With anchor 5 and i 2, rows 2 to 5 are selected. keep lets rows outside the range
            // hold what they had; without it they are cleared.
            selected = (k >= lo && k <= hi) || (keep && selected);
        }
        s.anchor = anchor;
        s.cur = i;
    } else if (multiSelect(hwnd) && toggle) {
        s.list.items[static_cast<std::size_t>(i)].selected = !s.list.items[static_cast<std::size_t>(i)].selected;
        s.cur = i;
        s.anchor = i;
    } else {
        selectOnly(s, i);
        s.anchor = i;
    }
    ensureVisible(hwnd, s, i);
    showList(hwnd, s);
    // Comes last: the parent may change or destroy the list in its handler, so s is not used after
    // it.
    if (styleOf(hwnd) & LBS_NOTIFY) notifyParent(hwnd, LBN_SELCHANGE);
}

void paintOwnerDrawnList(HWND hwnd, ListBoxState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    const HWND parent = GetParent(hwnd);
    // One row more than fits whole, to cover the row cut off at the bottom.
    const int rows = visibleRows(hwnd, s) + 1;
    // Without a parent no row is drawn, yet BeginPaint and EndPaint still run: they mark the
    // window as painted, and without them WM_PAINT would keep coming.
    for (int i = s.top; i < static_cast<int>(s.list.items.size()) && i < s.top + rows && parent; ++i) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_LISTBOX;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s.list.items[static_cast<std::size_t>(i)].selected ? ODS_SELECTED : 0) |
                        (GetFocus() == hwnd && i == s.cur ? ODS_FOCUS : 0);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        // With top 3 and rows of 20 pixels, row 5 takes 40 to 60.
        dis.rcItem = RECT{0, (i - s.top) * s.itemHeight, client.right, (i - s.top + 1) * s.itemHeight};
        dis.itemData = static_cast<ULONG_PTR>(s.list.items[static_cast<std::size_t>(i)].data);
        SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    }
    EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT listBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<ListBoxState>(hwnd);
    if (msg == WM_CREATE) {
        s = makeState<ListBoxState>(hwnd);
        s->list.sorted = (styleOf(hwnd) & LBS_SORT) != 0;
        s->itemHeight = QFontMetrics(controlFont(hwnd)).height();
        if (ownerDraw(hwnd)) {
            // The struct starts with the font's height, so a parent that leaves it alone gets rows
            // of that height. The question is put once, at creation, and the answer holds for the
            // whole list.
            MEASUREITEMSTRUCT mis{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                                  static_cast<UINT>(s->itemHeight), 0};
            if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
            s->itemHeight = std::max(1, static_cast<int>(mis.itemHeight));
        } else {
            auto* view = new QListWidget;
            view->setFrameShape(QFrame::NoFrame);
            // MultiSelection lets showList mark rows freely; whether one or several may be chosen
            // is decided by userSelect and the messages, not by Qt.
            view->setSelectionMode(QAbstractItemView::MultiSelection);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            hostView(hwnd, *s, view);
        }
        return 0;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto& items = s->list.items;
    // Taken before the message acts, so a case that adds or removes rows must ask items for the
    // new size.
    const int count = static_cast<int>(items.size());
    switch (msg) {
        case WM_NCDESTROY: dropControlState(hwnd); break;
        case WM_SIZE: fitView(hwnd); break;
        case WM_ERASEBKGND: return eraseWithCtlColor(hwnd, wParam, WM_CTLCOLORLISTBOX);
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            const bool data = dataItems(hwnd);
            // LB_ADDSTRING passes -1, which leaves the place to the store.
            const LRESULT at = s->list.insert(msg == LB_ADDSTRING ? -1 : static_cast<LRESULT>(wParam),
                                              data ? std::u16string() : textArg(lParam));
            if (at >= 0 && data) items[static_cast<std::size_t>(at)].data = lParam;
            // The index follows its row: with row 3 current, an insert at 1 makes it 4. The
            // selected flags travel inside the items.
            if (at >= 0 && s->cur >= at && !multiSelect(hwnd)) ++s->cur;
            showInsertedListRow(hwnd, *s, static_cast<int>(at));
            return at;
        }
        case LB_DELETESTRING: {
            if (!s->list.valid(wParam)) return LB_ERR;
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(wParam));
            const int i = static_cast<int>(wParam);
            // Deleting the current row leaves none current; deleting one before it lowers the
            // index by one.
            if (s->cur == i) s->cur = -1;
            else if (s->cur > i) --s->cur;
            // With 20 rows, 6 visible and top 14, one deletion lowers the greatest top to 13 and
            // top follows.
            s->top = std::clamp(s->top, 0, maxTop(hwnd, *s));
            showList(hwnd, *s);
            return static_cast<LRESULT>(items.size());
        }
        case LB_RESETCONTENT:
            items.clear();
            s->cur = -1;
            s->anchor = -1;
            s->top = 0;
            showList(hwnd, *s);
            return 0;
        case LB_GETCOUNT: return count;
        case LB_GETTEXT:
            if (dataItems(hwnd)) {
                if (!s->list.valid(wParam)) return LB_ERR;
                if (lParam) *reinterpret_cast<LPARAM*>(lParam) = items[wParam].data;
                return sizeof(LPARAM);
            }
            return s->list.copyText(wParam, lParam);
        case LB_GETTEXTLEN: return s->list.valid(wParam) ? static_cast<LRESULT>(items[wParam].text.size()) : LB_ERR;
        case LB_GETITEMDATA: return s->list.valid(wParam) ? items[wParam].data : LB_ERR;
        case LB_SETITEMDATA:
            if (!s->list.valid(wParam)) return LB_ERR;
            items[wParam].data = lParam;
            return 0;
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            if (dataItems(hwnd)) {
                for (int i = 0; i < count; ++i) {
                    if (items[static_cast<std::size_t>(i)].data == lParam) return i;
                }
                return LB_ERR;
            }
            return s->list.find(wParam, textArg(lParam), msg == LB_FINDSTRINGEXACT);
        case LB_SETCURSEL: {
            if (multiSelect(hwnd)) return LB_ERR;
            const auto i = static_cast<std::intptr_t>(wParam);
            // A wParam of -1 or past the end clears the selection and gives LB_ERR back. Setting
            // the selection by message sends no LBN_SELCHANGE; only userSelect does.
            selectOnly(*s, s->list.valid(wParam) ? static_cast<int>(i) : -1);
            ensureVisible(hwnd, *s, s->cur);
            showList(hwnd, *s);
            return (i >= 0 && s->cur < 0) ? LB_ERR : s->cur;
        }
        case LB_GETCURSEL:
            if (multiSelect(hwnd)) return s->cur;  // the caret
            return s->cur;
        case LB_SETSEL: {
            if (!multiSelect(hwnd)) return LB_ERR;
            const auto i = static_cast<std::intptr_t>(lParam);
            if (i == -1) {
                for (Item& it : items) it.selected = wParam != 0;
            } else if (i >= 0 && i < count) {
                items[static_cast<std::size_t>(i)].selected = wParam != 0;
            } else {
                return LB_ERR;
            }
            showList(hwnd, *s);
            return 0;
        }
        case LB_GETSEL: return s->list.valid(wParam) ? (items[wParam].selected ? 1 : 0) : LB_ERR;
        case LB_GETSELCOUNT: {
            if (!multiSelect(hwnd)) return LB_ERR;
            return static_cast<LRESULT>(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.selected; }));
        }
        case LB_GETSELITEMS: {
            if (!multiSelect(hwnd)) return LB_ERR;
            auto* out = reinterpret_cast<int*>(lParam);
            LRESULT n = 0;
            // Stops at the caller's capacity in wParam. A null buffer gets only the count, up to
            // that capacity.
            for (int i = 0; i < count && n < static_cast<LRESULT>(wParam); ++i) {
                if (items[static_cast<std::size_t>(i)].selected) {
                    if (out) out[n] = i;
                    ++n;
                }
            }
            return n;
        }
        case LB_SETCARETINDEX:
            if (!s->list.valid(wParam)) return LB_ERR;
            s->cur = static_cast<int>(wParam);
            ensureVisible(hwnd, *s, s->cur);
            return 0;
        case LB_GETCARETINDEX: return s->cur;
        case LB_GETTOPINDEX: return s->top;
        case LB_SETTOPINDEX:
            // An empty list accepts row 0, so a caller may reset the position before filling it.
            if (!s->list.valid(wParam) && !(wParam == 0 && count == 0)) return LB_ERR;
            setTop(hwnd, *s, static_cast<int>(wParam));
            return 0;
        case LB_SETITEMHEIGHT:
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) == 0) return LB_ERR;
            s->itemHeight = LOWORD(static_cast<std::uintptr_t>(lParam));
            showList(hwnd, *s);
            return 0;
        case LB_GETITEMHEIGHT: return s->itemHeight;
        case LB_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r || (!s->list.valid(wParam) && !(wParam == 0 && count == 0))) return LB_ERR;
            RECT client;
            GetClientRect(hwnd, &client);
            // Negative for rows above the visible part: row 2 with top 5 and height 16 gives a top
            // of -48.
            const int row = static_cast<int>(wParam) - s->top;
            *r = RECT{0, row * s->itemHeight, client.right, (row + 1) * s->itemHeight};
            return 1;
        }
        case LB_GETHORIZONTALEXTENT: return s->horizontalExtent;
        case LB_SETHORIZONTALEXTENT:
            s->horizontalExtent = static_cast<int>(wParam);
            if (auto* view = qobject_cast<QListWidget*>(s->view); view && (styleOf(hwnd) & WS_HSCROLL)) {
                RECT client;
                GetClientRect(hwnd, &client);
                view->setHorizontalScrollBarPolicy(s->horizontalExtent > client.right ? Qt::ScrollBarAsNeeded
                                                                                      : Qt::ScrollBarAlwaysOff);
            }
            return 0;
        case LB_SETTABSTOPS:
            s->tabStops.assign(reinterpret_cast<const int*>(lParam),
                               reinterpret_cast<const int*>(lParam) + (lParam ? wParam : 0));
            return TRUE;
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            // A page is one row less than is visible, so one row stays in sight: 6 visible scroll
            // by 5. setTop clamps the result.
            setTop(hwnd, *s, scrolledTop(msg, wParam, s->top, std::max(1, visibleRows(hwnd, *s) - 1), count));
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            // With top 4 and rows of 16 pixels, y 50 gives 4 + 3 = 7. A click below the last row
            // chooses nothing.
            const int i = s->top + GET_Y_LPARAM(lParam) / std::max(1, s->itemHeight);
            if (i < count) {
                const bool toggle = (styleOf(hwnd) & LBS_MULTIPLESEL) || (wParam & MK_CONTROL);
                userSelect(hwnd, *s, i, toggle, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0);
            }
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            if (styleOf(hwnd) & LBS_NOTIFY) notifyParent(hwnd, LBN_DBLCLK);
            return 0;
        case WM_KEYDOWN: {
            const int page = std::max(1, visibleRows(hwnd, *s) - 1);
            // Targets may lie outside the list. With no current row (-1), Down gives 0 and Up
            // gives -2, which is clamped to 0.
            int to;
            switch (static_cast<int>(wParam)) {
                case VK_UP: to = s->cur - 1; break;
                case VK_DOWN: to = s->cur + 1; break;
                case VK_PRIOR: to = s->cur - page; break;
                case VK_NEXT: to = s->cur + page; break;
                case VK_HOME: to = 0; break;
                case VK_END: to = count - 1; break;
                case VK_SPACE:
                    if (multiSelect(hwnd) && s->cur >= 0) userSelect(hwnd, *s, s->cur, true);
                    return 0;
                default: return 0;
            }
            // Clamped before the comparison, so pressing Down on the last row neither reselects
            // nor notifies.
            if (count > 0 && std::clamp(to, 0, count - 1) != s->cur)
                userSelect(hwnd, *s, to, false, GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (styleOf(hwnd) & LBS_NOTIFY) notifyParent(hwnd, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            if (ownerDraw(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT:
            if (ownerDraw(hwnd)) {
                paintOwnerDrawnList(hwnd, *s);
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// The box's state; the text of the field lives in the window, not here. cur is -1 when no item is
// chosen.
struct ComboState : ControlState {
    Items list;
    int cur = -1;
    // The drop-down part's least width (0: the box's own width).
    int droppedWidth = 0;
    // An owner-drawn combo's heights as its owner measured them (WM_MEASUREITEM): the list's
    // items and the selection field.
    int itemHeight = 0;
    int fieldHeight = 0;
};

// The low two style bits are a number, not flags: 1 is simple, 2 drop-down and 3 a drop-down list,
// the one kind without an edit field.
bool editable(HWND hwnd) { return (styleOf(hwnd) & 0x3) != CBS_DROPDOWNLIST; }
// A drop-down combo's window is only as high as its closed box, whatever height it is given
// (a template's height is the dropped list's); a simple combo keeps the height it is given.
bool dropsDown(HWND hwnd) { return (styleOf(hwnd) & 0x3) != CBS_SIMPLE; }
int closedComboHeight(const ComboState& s) { return s.fieldHeight + 6; }
// SetWindowPos sends size messages back to comboBoxProc, so it is called only when the height
// differs.
void fitClosedCombo(HWND hwnd, const ComboState& s) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (dropsDown(hwnd) && r.bottom - r.top != closedComboHeight(s))
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, closedComboHeight(s), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
bool comboOwnerDraw(HWND hwnd) { return (styleOf(hwnd) & CBS_OWNERDRAWFIXED) != 0; }
bool comboDataItems(HWND hwnd) { return comboOwnerDraw(hwnd) && !(styleOf(hwnd) & CBS_HASSTRINGS); }

// The height the owner gives an owner-drawn combo's item (-1: the selection field), starting
// from the font's; at least one pixel.
int measureComboItem(HWND hwnd, int item, int fontHeight) {
    // An item of -1 is passed as the unsigned 0xFFFFFFFF. A parent that does not answer leaves the
    // font's height in place.
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(item), 0,
                          static_cast<UINT>(fontHeight), 0};
    if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return std::max(1, static_cast<int>(mis.itemHeight));
}

// An owner-drawn combo's item as its owner draws it (WM_DRAWITEM) into a bitmap of the given
// size, which starts as the window colour: item -1 is the face without a choice.
QImage ownerDrawnComboItem(HWND hwnd, int item, UINT state, QSize size) {
    const HWND parent = GetParent(hwnd);
    if (!parent || size.width() <= 0 || size.height() <= 0) return {};
    auto* s = stateAs<ComboState>(hwnd);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(size.width(), size.height(), 1, 32, nullptr);
    // What was selected before is kept, because a bitmap must be out of the device context before
    // it is deleted.
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, size.width(), size.height()};
    HBRUSH window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(dc, &all, window);
    DeleteObject(window);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemID = static_cast<UINT>(item);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = all;
    // Item -1 becomes a huge unsigned value, fails valid and leaves itemData 0.
    if (s && s->list.valid(static_cast<WPARAM>(item))) dis.itemData = static_cast<ULONG_PTR>(s->list.items[static_cast<std::size_t>(item)].data);
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    SelectObject(dc, old);
    // Must come before DeleteObject, after which the bitmap cannot be read.
    QImage picture = bitmapImage(bitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

// The face of an owner-drawn combo: the box and its arrow as Qt draws them, the current item
// in the edit field as the owner draws it.
class OwnerDrawnComboView final : public QComboBox {
public:
    explicit OwnerDrawnComboView(HWND hwnd) : m_hwnd(hwnd) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // Text and icon are emptied, so that none of Qt's own label shows and the owner's picture
        // fills the field.
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // hostView forbids Qt focus on this view, so the Win32 focus is asked for instead.
        const bool focused = GetFocus() == m_hwnd;
        const UINT state = ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0) | (isEnabled() ? 0 : ODS_DISABLED);
        const QImage face = ownerDrawnComboItem(m_hwnd, currentIndex(), state, field.size());
        if (!face.isNull()) painter.drawImage(field.topLeft(), face);
    }

private:
    HWND m_hwnd;
};

// The rows of an owner-drawn combo's drop-down list, each as the owner draws it.
class OwnerDrawnComboRows final : public QStyledItemDelegate {
public:
    OwnerDrawnComboRows(HWND hwnd, QObject* parent) : QStyledItemDelegate(parent), m_hwnd(hwnd) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const UINT state = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
        const QImage row = ownerDrawnComboItem(m_hwnd, index.row(), state, option.rect.size());
        if (!row.isNull()) painter->drawImage(option.rect.topLeft(), row);
    }
    // Every row is as high as the owner measured the items.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (auto* s = stateAs<ComboState>(m_hwnd); s && s->itemHeight > 0) size.setHeight(s->itemHeight);
        return size;
    }

private:
    HWND m_hwnd;
};

void showCombo(HWND hwnd, ComboState& s) {
    auto* view = qobject_cast<QComboBox*>(s.view);
    if (!view) return;
    // Clearing and refilling would send index and text signals as if something had been chosen.
    const QSignalBlocker block(view);
    view->clear();
    for (const Item& i : s.list.items) view->addItem(toQString(i.text));
    // Needed even for -1, because Qt picks the first item by itself when an empty box is filled.
    view->setCurrentIndex(s.cur);
    // Comes last: setting the index puts that item's text into the edit field, and typed text must
    // win.
    if (view->isEditable()) view->setEditText(toQString(controlText(hwnd)));
}

// As for list boxes: an inserted string is added to the shown list on its own.
void showInsertedComboRow(HWND hwnd, ComboState& s, int at) {
    auto* view = qobject_cast<QComboBox*>(s.view);
    if (!view) return;
    if (at < 0 || view->count() + 1 != static_cast<int>(s.list.items.size())) {
        showCombo(hwnd, s);
        return;
    }
    const QSignalBlocker block(view);
    view->insertItem(at, toQString(s.list.items[static_cast<std::size_t>(at)].text));
    // The insert may have shifted the chosen row, and the caller has already moved cur.
    view->setCurrentIndex(s.cur);
    if (view->isEditable()) view->setEditText(toQString(controlText(hwnd)));
}

// Chooses item i, or none when i is out of range, and makes the window text match. The default
// procedure is called directly, since WM_SETTEXT through comboBoxProc would refresh the widget
// once more. No notification is sent; callers that act for the user do that.
void comboSelect(HWND hwnd, ComboState& s, int i) {
    s.cur = s.list.valid(static_cast<WPARAM>(i)) ? i : -1;
    const std::u16string text = s.cur >= 0 ? s.list.items[static_cast<std::size_t>(s.cur)].text : std::u16string();
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    showCombo(hwnd, s);
}

}  // namespace

LRESULT comboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* s = stateAs<ComboState>(hwnd);
    if (msg == WM_CREATE) {
        s = makeState<ComboState>(hwnd);
        s->list.sorted = (styleOf(hwnd) & CBS_SORT) != 0;
        QComboBox* view = nullptr;
        const int fontHeight = QFontMetrics(controlFont(hwnd)).height();
        s->itemHeight = s->fieldHeight = fontHeight;
        if (comboOwnerDraw(hwnd)) {
            // The owner tells the heights once, at creation: the field first, then the items.
            s->fieldHeight = measureComboItem(hwnd, -1, fontHeight);
            s->itemHeight = measureComboItem(hwnd, 0, fontHeight);
        }
        if (comboOwnerDraw(hwnd) && !editable(hwnd)) {
            // Only the face of a box without an edit field is left to the owner; an editable one
            // shows its text through Qt.
            view = new OwnerDrawnComboView(hwnd);
            // setItemDelegate takes no ownership, so the view is made the delegate's parent and
            // deletes it.
            view->setItemDelegate(new OwnerDrawnComboRows(hwnd, view));
        } else {
            view = new QComboBox;
        }
        view->setEditable(editable(hwnd));
        hostView(hwnd, *s, view);
        // Resizing comes back into comboBoxProc as WM_WINDOWPOSCHANGING and WM_SIZE, so state and
        // view have to be in place by now.
        fitClosedCombo(hwnd, *s);
        // A choice from the drop-down list (the user's, through Qt) selects and notifies.
        QObject::connect(view, QOverload<int>::of(&QComboBox::activated), view, [hwnd](int index) {
            // The state is looked up again rather than captured, as it may be gone by the time Qt
            // calls.
            auto* st = stateAs<ComboState>(hwnd);
            if (!st) return;
            comboSelect(hwnd, *st, index);
            notifyParent(hwnd, CBN_SELCHANGE);
            notifyParent(hwnd, CBN_SELENDOK);
            notifyParent(hwnd, CBN_CLOSEUP);
        });
        return 0;
    }
    if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const int count = static_cast<int>(s->list.items.size());
    switch (msg) {
        case WM_NCDESTROY: dropControlState(hwnd); break;
        case WM_SIZE: fitView(hwnd); break;
        case WM_WINDOWPOSCHANGING:
            // With a field of 16, a request for a height of 200 becomes 22.
            if (auto* wp = reinterpret_cast<WINDOWPOS*>(lParam); wp && dropsDown(hwnd)) wp->cy = closedComboHeight(*s);
            break;
        case WM_ERASEBKGND: return eraseWithCtlColor(hwnd, wParam, WM_CTLCOLOREDIT);
        case WM_GETDLGCODE: return DLGC_WANTARROWS | (editable(hwnd) ? DLGC_WANTCHARS | DLGC_HASSETSEL : 0);
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const bool data = comboDataItems(hwnd);
            const LRESULT at = s->list.insert(msg == CB_ADDSTRING ? -1 : static_cast<LRESULT>(wParam),
                                              data ? std::u16string() : textArg(lParam));
            if (at >= 0 && data) s->list.items[static_cast<std::size_t>(at)].data = lParam;
            // Keeps cur on the same item; a cur of -1 is below every valid position and stays.
            if (at >= 0 && s->cur >= at) ++s->cur;
            showInsertedComboRow(hwnd, *s, static_cast<int>(at));
            return at;
        }
        case CB_DELETESTRING:
            if (!s->list.valid(wParam)) return CB_ERR;
            s->list.items.erase(s->list.items.begin() + static_cast<std::ptrdiff_t>(wParam));
            if (s->cur == static_cast<int>(wParam)) comboSelect(hwnd, *s, -1);
            else if (s->cur > static_cast<int>(wParam)) --s->cur;
            showCombo(hwnd, *s);
            return static_cast<LRESULT>(s->list.items.size());
        case CB_RESETCONTENT:
            s->list.items.clear();
            comboSelect(hwnd, *s, -1);
            return CB_OKAY;
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return s->cur;
        case CB_SETCURSEL: {
            // An index of -1 or past the end clears the choice and the text, and the answer is
            // CB_ERR.
            comboSelect(hwnd, *s, static_cast<int>(static_cast<std::intptr_t>(wParam)));
            return s->cur < 0 ? CB_ERR : s->cur;
        }
        case CB_GETLBTEXT: return s->list.copyText(wParam, lParam);
        case CB_GETLBTEXTLEN: return s->list.valid(wParam) ? static_cast<LRESULT>(s->list.items[wParam].text.size()) : CB_ERR;
        case CB_GETITEMDATA: return s->list.valid(wParam) ? s->list.items[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!s->list.valid(wParam)) return CB_ERR;
            s->list.items[wParam].data = lParam;
            return CB_OKAY;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: return s->list.find(wParam, textArg(lParam), msg == CB_FINDSTRINGEXACT);
        case CB_SHOWDROPDOWN:
            if (auto* view = qobject_cast<QComboBox*>(s->view)) {
                if (wParam) {
                    // Sent before the popup opens, so a parent may fill the list at this moment.
                    notifyParent(hwnd, CBN_DROPDOWN);
                    view->showPopup();
                } else {
                    view->hidePopup();
                }
            }
            return TRUE;
        case CB_GETDROPPEDWIDTH: {
            RECT r{};
            GetWindowRect(hwnd, &r);
            // A droppedWidth of 0 gives the box's width; 220 over a box of 150 gives 220.
            return std::max<LRESULT>(s->droppedWidth, r.right - r.left);
        }
        case CB_GETITEMHEIGHT:
            return static_cast<int>(static_cast<std::intptr_t>(wParam)) == -1 ? s->fieldHeight : s->itemHeight;
        case CB_SETITEMHEIGHT: {
            const int height = static_cast<int>(lParam);
            if (height < 1 || height > 255) return CB_ERR;
            if (static_cast<int>(static_cast<std::intptr_t>(wParam)) == -1) {
                s->fieldHeight = height;
                fitClosedCombo(hwnd, *s);
            } else {
                s->itemHeight = height;
                // The rows are measured again.
                if (auto* view = qobject_cast<QComboBox*>(s->view)) view->view()->doItemsLayout();
            }
            return CB_OKAY;
        }
        case CB_SETDROPPEDWIDTH:
            s->droppedWidth = static_cast<int>(wParam);
            if (auto* view = qobject_cast<QComboBox*>(s->view)) view->view()->setMinimumWidth(s->droppedWidth);
            return s->droppedWidth;
        case CB_GETDROPPEDSTATE: {
            auto* view = qobject_cast<QComboBox*>(s->view);
            return view && view->view()->isVisible() ? TRUE : FALSE;
        }
        case WM_SETTEXT: {
            // The widget is refreshed after the text is stored, since showCombo reads it back with
            // controlText. cur is not touched.
            const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            showCombo(hwnd, *s);
            return r;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            SendMessageW(hwnd, CB_SHOWDROPDOWN, TRUE, 0);
            return 0;
        case WM_KEYDOWN: {
            // Up from no choice gives 0, and Down stops at the last item. At either end to equals
            // cur, so nothing is sent; in an empty box the count test below fails.
            int to = s->cur;
            if (wParam == VK_UP) to = std::max(0, s->cur - 1);
            else if (wParam == VK_DOWN) to = std::min(count - 1, s->cur + 1);
            else if (wParam == VK_HOME) to = 0;
            else if (wParam == VK_END) to = count - 1;
            else return 0;
            if (count > 0 && to != s->cur) {
                comboSelect(hwnd, *s, to);
                notifyParent(hwnd, CBN_SELCHANGE);
            }
            return 0;
        }
        // Typing works on the end of the window text: backspace drops the last character, others
        // are appended and control codes are ignored. The parent hears CBN_EDITCHANGE only after
        // the text is stored and shown.
        case WM_CHAR: {
            if (!editable(hwnd)) return 0;
            std::u16string text = controlText(hwnd);
            const auto c = static_cast<char16_t>(wParam);
            if (c == 8) {
                if (text.empty()) return 0;
                text.pop_back();
            } else if (c >= 0x20) {
                text.push_back(c);
            } else {
                return 0;
            }
            DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            showCombo(hwnd, *s);
            notifyParent(hwnd, CBN_EDITCHANGE);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // An owner-drawn face shows the focus as its owner draws it.
            if (comboOwnerDraw(hwnd) && s->view) s->view->update();
            notifyParent(hwnd, msg == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace platform::ui::detail
