/*
 * Turns a list of pages into a modal tabbed dialog: DoModal measures the page templates, builds a
 * dialog template in memory from them and runs it, and OnInitDialog then fills the tab control and
 * activates the start page. SetActivePage carries out the page switches, whether asked for by code
 * or by a click on a tab that arrives through OnNotify. m_nActive links these steps: it indexes
 * both the page list and the tabs, and -1 means that no page is active.
 */
#include "platform/ui/property_sheet.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {

// Layout of the sheet's template, in dialog units.
constexpr int kMargin = 4, kTabHeader = 14, kButtonW = 50, kButtonH = 14;

}  // namespace

// ---- CPropertyPage ---------------------------------------------------------------------------

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
    // A nonzero id that the string table lacks leaves the caption empty; the template's own
    // caption is not tried then.
    if (nIDCaption) {
        if (const std::u16string* text = resources::strings().find(nIDCaption)) m_strCaption = text->c_str();
    } else if (m_lpDialogTemplate) {
        m_strCaption = m_lpDialogTemplate->caption.c_str();
    }
}

BOOL CPropertyPage::CreatePage(CWnd* pSheet) {
    if (!m_lpDialogTemplate || !pSheet) return FALSE;
    if (m_hWnd) return TRUE;
    const resources::DialogTemplate* original = m_lpDialogTemplate;
    m_childTemplate = *original;
    // Of the template's own style only the font flag survives. Without WS_VISIBLE the window
    // starts hidden, so it can be placed over the tab before SetActivePage shows it.
    m_childTemplate.style = (original->style & (DS_SETFONT)) | WS_CHILD | DS_CONTROL;
    m_childTemplate.exStyle = 0;
    m_childTemplate.caption.clear();
    const BOOL ok = CreateIndirect(&m_childTemplate, pSheet);
    // Put back whatever CreateIndirect left here: buildTemplate reads the page size through
    // GetTemplate on the next DoModal, and a later CreatePage copies from it again.
    m_lpDialogTemplate = original;
    return ok;
}

BOOL CPropertyPage::OnApply() {
    // Routes to the virtual OnOK, so a page that overrides only OnOK still saves on Apply. To
    // refuse its values a page overrides OnApply and returns FALSE.
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// ---- CPropertySheet --------------------------------------------------------------------------

CPropertySheet::CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CDialog(static_cast<const resources::DialogTemplate*>(nullptr), pParentWnd),
      m_strCaption(pszCaption ? pszCaption : u"") {
    m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    if (pPage) m_pages.push_back(pPage);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

CWnd* CPropertySheet::GetTabControl() const {
    const HWND tab = m_hWnd ? ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL) : nullptr;
    return tab ? CWnd::FromHandle(tab) : nullptr;
}

void CPropertySheet::buildTemplate() {
    int cx = 0, cy = 0;
    for (CPropertyPage* page : m_pages) {
        if (const resources::DialogTemplate* t = page->GetTemplate()) {
            cx = std::max(cx, t->cx);
            cy = std::max(cy, t->cy);
        }
    }
    m_template = resources::DialogTemplate{};
    m_template.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    m_template.caption = m_strCaption.str();
    // Sizes grow outwards from the largest page. With pages of at most 200 by 100 units the tab
    // control is 208 by 122 and the sheet 216 by 148.
    const int tabW = cx + 2 * kMargin, tabH = cy + kTabHeader + 2 * kMargin;
    m_template.cx = tabW + 2 * kMargin;
    m_template.cy = kMargin + tabH + kMargin + kButtonH + kMargin;
    resources::DialogItem tab;
    tab.id = AFX_IDC_TAB_CONTROL;
    tab.className = u"SysTabControl32";
    tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
    tab.x = kMargin;
    tab.y = kMargin;
    tab.cx = tabW;
    tab.cy = tabH;
    m_template.items.push_back(tab);

    struct Button {
        int id;
        const char16_t* text;
    };
    std::vector<Button> buttons{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, u"&Apply"});
    if (m_psh.dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, u"Help"});
    // Right-aligns the row: a button takes 54 units with its gap, and the last gap is given back.
    // In a sheet 216 wide, three buttons start at 54, 108 and 162, and the last ends at 212, one
    // margin from the edge.
    int x = m_template.cx - kMargin - static_cast<int>(buttons.size()) * (kButtonW + kMargin) + kMargin;
    for (const Button& b : buttons) {
        resources::DialogItem item;
        item.id = b.id;
        item.className = u"BUTTON";
        item.text = b.text;
        item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        item.x = x;
        item.y = kMargin + tabH + kMargin;
        item.cx = kButtonW;
        item.cy = kButtonH;
        m_template.items.push_back(item);
        x += kButtonW + kMargin;
    }
}

LONG_PTR CPropertySheet::DoModal() {
    if (m_pages.empty() || m_hWnd) return -1;
    buildTemplate();
    m_lpDialogTemplate = &m_template;
    // A previous run may have left an index here, and SetActivePage could then take the start page
    // for already active and not create it.
    m_nActive = -1;
    return CDialog::DoModal();
}

void CPropertySheet::placePage(CPropertyPage* page) {
    const HWND tab = ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL);
    if (!tab || !page->m_hWnd) return;
    RECT tr{};
    ::GetWindowRect(tab, &tr);
    POINT tl{tr.left, tr.top};
    ::ScreenToClient(m_hWnd, &tl);
    RECT unit{kMargin, kTabHeader + kMargin, 0, 0};
    MapDialogRect(m_hWnd, &unit);
    RECT pr{};
    ::GetWindowRect(page->m_hWnd, &pr);
    ::SetWindowPos(page->m_hWnd, nullptr, tl.x + unit.left, tl.y + unit.top, pr.right - pr.left, pr.bottom - pr.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (!next) return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    if (index == m_nActive) return TRUE;
    if (CPropertyPage* current = GetActivePage()) {
        if (current->m_hWnd && !current->OnKillActive()) return FALSE;
        if (current->m_hWnd) current->ShowWindow(SW_HIDE);
    }
    if (!next->m_hWnd) {
        if (!next->CreatePage(this)) return FALSE;
        placePage(next);
    }
    m_nActive = index;
    ::SendDlgItemMessageW(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    next->OnSetActive();
    next->ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CPropertySheet::OnInitDialog() {
    CDialog::OnInitDialog();
    for (CPropertyPage* page : m_pages) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // pszText needs a writable buffer, so it is borrowed from a copy of the caption. Inserting
        // at the page count puts each tab last, which keeps tab indexes equal to page indexes.
        CString caption = page->GetCaption();
        item.pszText = caption.GetBuffer();
        ::SendDlgItemMessageW(m_hWnd, AFX_IDC_TAB_CONTROL, TCM_INSERTITEMW, static_cast<WPARAM>(GetPageCount()),
                              reinterpret_cast<LPARAM>(&item));
        caption.ReleaseBuffer();
    }
    // With three pages a start page of 7 opens page 2. A value too large for int turns negative
    // and opens page 0.
    const int start = std::min<int>(static_cast<int>(m_psh.nStartPage), GetPageCount() - 1);
    SetActivePage(start < 0 ? 0 : start);
    return TRUE;
}

BOOL CPropertySheet::applyAll() {
    CPropertyPage* active = GetActivePage();
    // Other pages with a window were asked when they were left, so just the active one is asked
    // here.
    if (active && active->m_hWnd && !active->OnKillActive()) return FALSE;
    // Stops at the first refusal; pages earlier in the list have applied by then.
    for (CPropertyPage* page : m_pages) {
        if (page->m_hWnd && !page->OnApply()) return FALSE;
    }
    return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
        if (applyAll()) EndDialog(IDOK);
        return TRUE;
    case IDCANCEL:
        for (CPropertyPage* page : m_pages)
            if (page->m_hWnd) page->OnReset();
        EndDialog(IDCANCEL);
        return TRUE;
    case ID_APPLY_NOW:
        applyAll();
        return TRUE;
    default:
        return CWnd::OnCommand(wParam, lParam);
    }
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (nm && nm->idFrom == static_cast<UINT_PTR>(AFX_IDC_TAB_CONTROL)) {
        if (nm->code == TCN_SELCHANGING) {
            CPropertyPage* current = GetActivePage();
            *pResult = (current && current->m_hWnd && !current->OnKillActive()) ? TRUE : FALSE;
            return TRUE;
        }
        if (nm->code == TCN_SELCHANGE) {
            // The tab control has moved its selection already, so the new index is read from it.
            // The old page is hidden here because SetActivePage sees no current page once
            // m_nActive is -1.
            const int to = static_cast<int>(::SendMessageW(nm->hwndFrom, TCM_GETCURSEL, 0, 0));
            if (CPropertyPage* current = GetActivePage(); current && current->m_hWnd) current->ShowWindow(SW_HIDE);
            const int was = m_nActive;
            m_nActive = -1;  // already validated by the change request
            if (!SetActivePage(to)) SetActivePage(was);
            *pResult = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}
