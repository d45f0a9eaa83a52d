/*
 * Moves the check box to and from its member; OnCancel fetches its state before the base closes
 * the dialog.
 */
#include "ui/dialogs/dropout_dlg.h"

#include "platform/ui/data_exchange.h"

CDropoutDlg::CDropoutDlg(CWnd* pParent) : CDialog(kTemplate, pParent) {}

void CDropoutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kShowAgain, m_bShowAgain);
}

void CDropoutDlg::OnCancel() {
    UpdateData(TRUE);
    CDialog::OnCancel();
}
