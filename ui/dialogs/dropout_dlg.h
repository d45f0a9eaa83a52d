// CDropoutDlg: the report that the audio engine dropped out, with a box for reporting the next
// one too. The box's state is in m_bShowAgain after the dialog closes, with OK or with Cancel.
// UI thread only.
#pragma once

#include "platform/ui/cdialog.h"

class CDropoutDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 640;
    static constexpr int kShowAgain = 1944;

    explicit CDropoutDlg(CWnd* pParent);

    void DoDataExchange(CDataExchange* pDX) override;
    // The box counts on Cancel too.
    void OnCancel() override;

    int m_bShowAgain = 0;
};
