#include "foundation/ui/list_box_pair_line.h"

#include <map>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"

namespace {

ATOM pairLineAtom = 0;

// The procedure each list had before; a list box and a list view have different ones, so each
// list keeps its own.
std::map<HWND, WNDPROC>& previousProcs() {
    static auto* m = new std::map<HWND, WNDPROC>;
    return *m;
}

LRESULT scrollWatcher(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = previousProcs().find(hwnd);
    if (it == previousProcs().end()) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const WNDPROC previous = it->second;
    const HWND parent = GetParent(hwnd);
    if (msg == WM_DESTROY) {
        if (parent && GetPropW(parent, MAKEINTATOM(pairLineAtom))) RemovePropW(parent, MAKEINTATOM(pairLineAtom));
    } else if (msg == WM_VSCROLL || msg == WM_MOUSEWHEEL) {
        if (auto* self = parent ? static_cast<CListBoxPairLine*>(GetPropW(parent, MAKEINTATOM(pairLineAtom))) : nullptr) {
            InvalidateRect(parent, &self->gap, TRUE);
        }
    }
    const LRESULT result = CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) previousProcs().erase(hwnd);
    return result;
}

void subclassList(HWND list) {
    if (!IsWindow(list) || previousProcs().count(list)) return;
    const auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&scrollWatcher)));
    if (old) previousProcs()[list] = old;
}

RECT rectInParent(HWND hwnd, HWND parent) {
    RECT r{0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(parent, &tl);
    ScreenToClient(parent, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

bool isListView(HWND hwnd) {
    WCHAR name[32];
    const int n = GetClassNameW(hwnd, name, 32);
    return platform::text::equalNoCase(std::u16string_view(name, static_cast<std::size_t>(n)), u"SysListView32");
}

}  // namespace

CListBoxPairLine::CListBoxPairLine(int penStyle_, int penWidth_, COLORREF penColour_, COLORREF backgroundColour_)
    : penColour(penColour_), backgroundColour(backgroundColour_), penStyle(penStyle_), penWidth(penWidth_) {
    if (!pairLineAtom) {
        pairLineAtom = GlobalFindAtomW(kPropertyName);
        if (!pairLineAtom) pairLineAtom = GlobalAddAtomW(kPropertyName);
    }
}

BOOL CListBoxPairLine::Attach(HWND dialog, HWND left, HWND right) {
    const RECT l = rectInParent(left, dialog);
    const RECT r = rectInParent(right, dialog);
    gap = RECT{l.right, std::min(l.top, r.top), r.left, std::max(l.bottom, r.bottom)};
    subclassList(left);
    subclassList(right);
    return SetPropW(dialog, MAKEINTATOM(pairLineAtom), this);
}

BOOL CListBoxPairLine::GetSelectionAnchor(HWND list, int* y, BOOL* visible) {
    if (!IsWindow(list)) return FALSE;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE));
    RECT item{0, 0, 0, 0};
    bool found = false;
    if (isListView(list)) {
        if ((style & LVS_TYPEMASK) != LVS_REPORT) return FALSE;
        const auto first = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (first < 0) return FALSE;
        if (style & LVS_SINGLESEL) {
            item.left = LVIR_BOUNDS;
            found = SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(first), reinterpret_cast<LPARAM>(&item)) != 0;
        } else {
            // The first selected item not above the client area, else the last one examined.
            for (int i = first; i >= 0;
                 i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) {
                item.left = LVIR_BOUNDS;
                found = SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)) != 0;
                if (found && item.top >= 0) break;
            }
        }
    } else if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        const auto count = static_cast<int>(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
        if (count <= 0) return FALSE;
        std::vector<int> selected(static_cast<std::size_t>(count));
        const auto got = static_cast<int>(
            SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data())));
        for (int k = 0; k < got; ++k) {
            found = SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(selected[static_cast<std::size_t>(k)]),
                                 reinterpret_cast<LPARAM>(&item)) != LB_ERR;
            if (found && item.top >= 0) break;
        }
    } else {
        const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (sel == LB_ERR) return FALSE;
        found = SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&item)) != LB_ERR;
    }
    if (!found) return FALSE;
    const RECT extent = rectInParent(list, GetParent(list));
    int at = extent.top + item.top + (item.bottom - item.top) / 2;
    BOOL inside = TRUE;
    if (at < extent.top) {
        at = extent.top;
        inside = FALSE;
    } else if (at > extent.bottom) {
        at = extent.bottom;
        inside = FALSE;
    }
    if (y) *y = at;
    if (visible) *visible = inside;
    return TRUE;
}

BOOL CListBoxPairLine::DrawLink(HDC dc, HWND left, HWND right) {
    int leftY = 0, rightY = 0;
    BOOL leftVisible = FALSE, rightVisible = FALSE;
    if (!GetSelectionAnchor(left, &leftY, &leftVisible) || !GetSelectionAnchor(right, &rightY, &rightVisible)) return FALSE;
    if (!leftVisible && !rightVisible) return FALSE;
    const int midX = gap.left + (gap.right - gap.left) / 2;
    SetBkColor(dc, backgroundColour);
    HPEN pen = CreatePen(penStyle, penWidth, penColour);
    SelectObject(dc, pen);
    if (leftVisible) {
        MoveToEx(dc, gap.left, leftY, nullptr);
        LineTo(dc, midX, leftY);
    } else {
        MoveToEx(dc, midX, leftY, nullptr);
    }
    LineTo(dc, midX, rightY);
    if (rightVisible) LineTo(dc, gap.right, rightY);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    return TRUE;
}
