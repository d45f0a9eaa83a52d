/*
 * Rearranges a property sheet once its base class has built it, then attaches a painter to the
 * finished window. The layout reads page, tab and button positions in the sheet's client
 * coordinates, while the sheet's own rectangle stays in screen coordinates and is only grown or
 * shrunk. It needs an active page window and a tab control; without them the sheet keeps the base
 * layout and has no painter.
 */
#include "ui/framework/dialogs/gen_property_sheet.h"

#include <algorithm>

#include "platform/ui/message_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "ui/framework/dialogs/dialog_painter.h"

namespace {

RECT childRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, parent, p, 2);
    return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
}

}  // namespace

CGenPropertySheet::CGenPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption ? pszCaption : u"", pParentWnd, iSelectPage) {
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
    // The painter goes before default processing, while the window it is attached to still exists.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        m_pPainter.reset();
        return Default();
    });
    constexpr UINT kContextMenu = 0x007B;  // right-clicking the sheet shows nothing
    onMessage(kContextMenu, [](WPARAM, LPARAM) -> LRESULT { return 0; });
}

CGenPropertySheet::~CGenPropertySheet() {
    // Destroying the window here lets the WM_DESTROY handler, which captures this, run while the
    // painter member is still alive.
    if (m_hWnd) DestroyWindow();
}

BOOL CGenPropertySheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    layOut();
    return result;
}

void CGenPropertySheet::layOut() {
    const HWND sheet = m_hWnd;
    CPropertyPage* page = GetActivePage();
    const HWND tab = ::GetDlgItem(sheet, AFX_IDC_TAB_CONTROL);
    if (!page || !page->m_hWnd || !tab) return;

    // Four dialog units each way: base units of 8 by 16 pixels give hSpace 8 and vSpace 8.
    const LONG units = GetDialogBaseUnits();
    const int hSpace = LOWORD(units) * 4 / 4;
    const int vSpace = HIWORD(units) * 4 / 8;

    RECT sheetRect{};
    ::GetWindowRect(sheet, &sheetRect);
    RECT pageRect = childRect(sheet, page->m_hWnd);
    RECT tabRect = childRect(sheet, tab);
    int right = pageRect.right;
    int top = pageRect.top;

    if (GetPageCount() == 1) {
        if (GetCaption().IsEmpty()) {
            m_strCaption = page->GetCaption();
            SetWindowText(m_strCaption);
        }
        ::MoveWindow(tab, 0, 0, 0, 0, FALSE);
        ::ShowWindow(tab, SW_HIDE);
        // The height of the tab strip above the page. With the page at 30 and the tab at 8, page
        // and sheet bottom both move up by 22.
        const int up = pageRect.top - tabRect.top;
        OffsetRect(&pageRect, 0, -up);
        sheetRect.bottom -= up;
        top = pageRect.top;
    } else {
        right = std::max(pageRect.right, tabRect.right);
        top = std::min(pageRect.top, tabRect.top);
    }

    const bool toolWindow = (GetWindowLongW(sheet, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    if (!toolWindow) {
        int y = top;
        int tallest = 0;
        int rightmost = right;
        for (int id : {IDOK, IDCANCEL, IDHELP}) {
            const HWND button = ::GetDlgItem(sheet, id);
            if (!button) continue;
            RECT b = childRect(sheet, button);
            const int w = b.right - b.left, h = b.bottom - b.top;
            const int x = right + hSpace;
            ::SetWindowPos(button, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
            rightmost = x + w;
            // The buttons leave a row below the page, so the sheet loses the height of one row,
            // not the sum of the column.
            tallest = std::max(tallest, h + vSpace);
            y += h + vSpace;
        }
        sheetRect.bottom -= tallest;
        // The page's left margin is repeated to the right of the buttons.
        sheetRect.right = sheetRect.left + pageRect.left + rightmost;
    } else {
        // A tool window keeps its buttons where they are; tab and page shift together until the
        // tab sits at 1,1.
        const int dx = tabRect.left - 1, dy = tabRect.top - 1;
        OffsetRect(&pageRect, -dx, -dy);
        sheetRect.right -= dx;
        sheetRect.bottom -= dy;
        ::SetWindowPos(tab, nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (const HWND apply = ::GetDlgItem(sheet, ID_APPLY_NOW)) SetWindowTextW(apply, u"");

    ::SetWindowPos(page->m_hWnd, nullptr, pageRect.left, pageRect.top, pageRect.right - pageRect.left,
                   pageRect.bottom - pageRect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    ::SetWindowPos(sheet, nullptr, sheetRect.left, sheetRect.top, sheetRect.right - sheetRect.left,
                   sheetRect.bottom - sheetRect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    m_pPainter = std::make_unique<CDialogPainter>();
    m_pPainter->Attach(this);
}

BOOL CGenPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // Recorded before the base handles the command, which may close the sheet. A negative index
    // must not reach the unsigned start page.
    if ((id == IDOK || id == IDCANCEL) && GetActiveIndex() >= 0) m_psh.nStartPage = static_cast<UINT>(GetActiveIndex());
    return CPropertySheet::OnCommand(wParam, lParam);
}
