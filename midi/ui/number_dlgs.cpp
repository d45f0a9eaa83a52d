/*
 * Prompts for one integer: the constructor stores value, field and limits, OnInitDialog preselects
 * the text, and DoDataExchange checks the range.
 */
#include "midi/ui/number_dlgs.h"

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CNumberDlg::CNumberDlg(UINT templateId, int field, int minimum, int maximum, int value, CWnd* parent)
    : CDialog(templateId, parent), m_value(value), m_field(field), m_minimum(minimum), m_maximum(maximum) {}

void CNumberDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, m_field, m_value);
    DDV_MinMaxInt(pDX, m_value, m_minimum, m_maximum);
}

BOOL CNumberDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const HWND field = ::GetDlgItem(m_hWnd, m_field);
    ::SetFocus(field);
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    // FALSE keeps the focus set here; TRUE would let the dialog manager give it to its own default
    // control.
    return FALSE;
}
