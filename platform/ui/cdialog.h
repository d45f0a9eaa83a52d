// CDialog: a CWnd for a dialog made from a template. DoModal runs the dialog's own loop until
// EndDialog, offering each of the dialog's messages to PreTranslateMessage (of the window it is
// for and its parents up to the dialog) before the dialog's keyboard handling; Create makes it
// modeless. OnOK validates and saves through UpdateData before it
// ends the dialog; a failed exchange leaves it open. UI thread only.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"

class CDataExchange;

class CDialog : public CWnd {
public:
    CDialog() = default;
    // A template of the resource module by number.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // A template record the caller keeps alive while the dialog exists.
    explicit CDialog(const resources::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd = nullptr);

    virtual LONG_PTR DoModal();
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const resources::DialogTemplate* lpDialogTemplate, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // Moves data from the controls (TRUE, validating) or to them (FALSE); FALSE when a
    // validation failed (the focus is then on the offending control).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    const resources::DialogTemplate* m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;

private:
    static LONG_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    const resources::DialogTemplate* templateOf(UINT nIDTemplate) const;
};
