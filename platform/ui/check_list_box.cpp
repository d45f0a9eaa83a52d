#include "platform/ui/check_list_box.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

int CCheckListBox::GetCheck(int index) const {
    if (index < 0 || index >= static_cast<int>(m_checks.size())) return -1;
    return m_checks[static_cast<std::size_t>(index)];
}

void CCheckListBox::SetCheck(int index, int check) {
    if (index < 0 || index >= static_cast<int>(m_checks.size())) return;
    m_checks[static_cast<std::size_t>(index)] = check ? 1 : 0;
    if (m_hWnd) Invalidate(TRUE);
}

int CCheckListBox::CheckBoxWidth() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETITEMHEIGHT, 0, 0)) : 0;
}

// Entries may come and go through messages of others too: the checks list follows the count.
void CCheckListBox::syncCount() {
    const LRESULT count = ::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0);
    m_checks.resize(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            const LRESULT at = CWnd::WindowProc(message, wParam, lParam);
            if (at >= 0 && at <= static_cast<LRESULT>(m_checks.size()))
                m_checks.insert(m_checks.begin() + static_cast<std::ptrdiff_t>(at), 0);
            syncCount();
            return at;
        }
        case LB_DELETESTRING: {
            const LRESULT left = CWnd::WindowProc(message, wParam, lParam);
            if (left >= 0 && wParam < m_checks.size())
                m_checks.erase(m_checks.begin() + static_cast<std::ptrdiff_t>(wParam));
            syncCount();
            return left;
        }
        case LB_RESETCONTENT:
            m_checks.clear();
            return CWnd::WindowProc(message, wParam, lParam);
        case WM_PAINT:
            paint();
            return 0;
        case WM_LBUTTONDOWN: {
            const int height = std::max(1, CheckBoxWidth());
            const int x = GET_X_LPARAM(lParam);
            const int row = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0)) + GET_Y_LPARAM(lParam) / height;
            if (x >= 0 && x < height && row >= 0 && row < static_cast<int>(m_checks.size())) {
                ::SetFocus(m_hWnd);
                SetCheck(row, m_checks[static_cast<std::size_t>(row)] ? 0 : 1);
                if (HWND parent = ::GetParent(m_hWnd))
                    ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(m_hWnd), CLBN_CHKCHANGE),
                                   reinterpret_cast<LPARAM>(m_hWnd));
                return 0;
            }
            break;
        }
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CCheckListBox::paint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.FillSolidRect(&client, ::GetSysColor(COLOR_WINDOW));
    const int height = std::max(1, CheckBoxWidth());
    const int count = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0));
    const int top = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0));
    HGDIOBJ oldFont = nullptr;
    if (auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0))) oldFont = dc.SelectObject(font);
    dc.SetBkMode(TRANSPARENT);
    HGDIOBJ oldPen = dc.SelectStockObject(BLACK_PEN);
    HGDIOBJ oldBrush = dc.SelectStockObject(WHITE_BRUSH);
    for (int i = top; i < count && (i - top) * height < client.bottom; ++i) {
        const RECT row{0, (i - top) * height, client.right, (i - top + 1) * height};
        const bool selected = ::SendMessageW(m_hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
        RECT textArea{row.left + height, row.top, row.right, row.bottom};
        if (selected) dc.FillSolidRect(&textArea, ::GetSysColor(COLOR_HIGHLIGHT));
        // The box, inset by two pixels, and its tick.
        const int inset = height > 6 ? 2 : 0;
        dc.Rectangle(row.left + inset, row.top + inset, row.left + height - inset, row.bottom - inset);
        if (GetCheck(i) == 1) {
            const int l = row.left + inset + 2, t = row.top + inset + 2;
            const int r = row.left + height - inset - 3, b = row.bottom - inset - 3;
            for (int thick = 0; thick < 2; ++thick) {
                dc.MoveTo(l, (t + b) / 2 + thick);
                dc.LineTo((l + r) / 2, b + thick);
                dc.LineTo(r + 1, t - 1 + thick);
            }
        }
        const LRESULT length = ::SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length > 0) {
            std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
            ::SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(length));
            dc.SetTextColor(::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            textArea.left += 2;
            dc.DrawText(CString(text.c_str()), &textArea, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    if (oldFont) dc.SelectObject(oldFont);
}
