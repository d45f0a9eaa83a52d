// Dialog data exchange: CDataExchange carries the direction and the last control prepared;
// the DDX_ functions move one value between a control and a variable, the DDV_ functions
// validate a saved value. A failure tells the user (a message box), puts the focus on the
// control and aborts the exchange (CDialog::UpdateData then returns FALSE).
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;

    // The control `nIDC` of the dialog, remembered as the one a failure points at.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Focuses the last prepared control (selecting an edit's text) and aborts the exchange.
    [[noreturn]] void Fail();
};

// What Fail throws; UpdateData catches it. Not for use across a module boundary.
class CUserException {};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The group of radio buttons starting at nIDC (which has WS_GROUP): the index of the checked
// one, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// Attaches rControl to the control the first time.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
