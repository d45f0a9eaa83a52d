// Property sheets: CPropertyPage is a child dialog made from its own template; CPropertySheet is
// a modal dialog with a tab control over its pages and the buttons OK, Cancel, Apply (unless
// PSH_NOAPPLYNOW) and Help (with PSH_HASHELP). A page's window is made the first time the page
// is shown. OK and Apply ask the active page to let go (OnKillActive, which validates) and then
// every page that has a window to apply (OnApply); Cancel resets them (OnReset). The sheet opens
// on the header's start page. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/cdialog.h"
#include "resources/templates.h"

inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080, PSH_HASHELP = 0x00000200;
inline constexpr int ID_APPLY_NOW = 0x3021;  // 12321
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

class CPropertyPage : public CDialog {
public:
    // captionId 0 takes the template's caption.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);

    const CString& GetCaption() const { return m_strCaption; }
    const resources::DialogTemplate* GetTemplate() const { return m_lpDialogTemplate; }
    // Makes the page's window as a child of the sheet (hidden); FALSE without a template.
    BOOL CreatePage(CWnd* pSheet);

    virtual BOOL OnSetActive() { return TRUE; }
    // Validates and saves the controls; FALSE keeps the page active.
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    virtual BOOL OnApply();
    virtual void OnReset();
    // A page's OK and Cancel end nothing: the sheet owns the dialog's end.
    void OnOK() override {}
    void OnCancel() override {}

protected:
    CString m_strCaption;

private:
    resources::DialogTemplate m_childTemplate;
};

class CPropertySheet : public CDialog {
public:
    struct Header {
        DWORD dwFlags = 0;
        UINT nStartPage = 0;
    };

    CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    void AddPage(CPropertyPage* pPage);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    BOOL SetActivePage(int index);
    // The tab control of the open sheet, else null.
    CWnd* GetTabControl() const;
    const CString& GetCaption() const { return m_strCaption; }

    LONG_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    Header m_psh;

protected:
    CString m_strCaption;

private:
    void buildTemplate();
    // Places a page's window over the tab's display area.
    void placePage(CPropertyPage* page);
    BOOL applyAll();

    std::vector<CPropertyPage*> m_pages;
    int m_nActive = -1;
    resources::DialogTemplate m_template;
};
