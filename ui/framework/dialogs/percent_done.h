// CPercentDoneDlg: a modeless progress dialog with a two-coloured percentage bar and an
// optional Cancel button, floating over its parent or laid into the parent's bottom edge.
// Each SetProgress services the transport and pumps the message queue for at most 50 ms, so a
// long operation stays responsive and can be cancelled. AskYesNoAll asks a question with the
// answers Yes, No, Yes to all (16080) and No to all (16081). UI thread only.
#pragma once

#include "platform/ui/cdialog.h"

inline constexpr int IDYESTOALL = 16080, IDNOTOALL = 16081;

class CPercentDoneDlg : public CDialog {
public:
    CPercentDoneDlg(LPCWSTR title, LPCWSTR text, BOOL cancellable, CWnd* parent, BOOL embedded);
    ~CPercentDoneDlg() override;

    // total 0 closes the dialog (FALSE). Otherwise the bar shows done of total (clamped) and the
    // answer is whether the user cancelled; FALSE once the dialog is gone.
    BOOL SetProgress(int done, int total);

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;

    int GetPercent() const { return m_nPercent; }
    BOOL IsCancelled() const { return m_bCancelled; }
    // The bar's text as drawn ("text 40%", embedded "title - text 40%").
    CString GetBarText() const;

private:
    void drawBar(HWND bar);

    CString m_strTitle;
    CString m_strText;
    BOOL m_bCancellable;
    BOOL m_bCancelled = FALSE;
    BOOL m_bEmbedded;
    int m_nPercent = 0;
    int m_nBarPixels = 0;
    int m_nPrevBarPixels = -1;
    COLORREF m_barColour = 0;
    COLORREF m_barTextColour = 0;
    CWnd* m_pParent;
};

int AskYesNoAll(LPCWSTR message, LPCWSTR caption);

// The program-wide progress routine over one shared CPercentDoneDlg. A non-zero total opens the
// dialog when none is open (a null parent means the main window, and the dialog is embedded in
// the bottom of the main window exactly when that is its parent) and updates it; the answer is
// FALSE when the user cancelled or the dialog could not be made. A total of 0 closes it and gives
// the window that was active before the activation and the focus back.
BOOL UpdatePercentDoneDlg(CWnd* parent, int done, int total, LPCWSTR title, BOOL cancellable, LPCWSTR text);
// The shared dialog while it is open (tests), else null.
CPercentDoneDlg* GetSharedPercentDoneDlg();
