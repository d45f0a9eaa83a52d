/*
 * Shows two lines of text and a list of names and keeps the chosen row in `selectedIndex`. The
 * value follows each change of selection, so it can be set even when the dialog is cancelled; the
 * caller must check how the dialog ended.
 */
#include "audio/plugins/ui/reassign_param_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CReassignPluginParamDlg::CReassignPluginParamDlg(const CString& firstText, const CString& secondText,
                                                 const std::vector<CString>* candidates, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_candidates(candidates), m_firstText(firstText), m_secondText(secondText) {}

BOOL CReassignPluginParamDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, kFirstText, m_firstText.GetString());
    ::SetDlgItemTextW(m_hWnd, kSecondText, m_secondText.GetString());
    if (HWND list = ::GetDlgItem(m_hWnd, kList); list && m_candidates) {
        // Rows are added in the caller's order, and a row number equals a candidate's index only
        // while the list box does not sort.
        for (const CString& name : *m_candidates) {
            ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
    }
    return TRUE;
}

BOOL CReassignPluginParamDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE) {
        const LRESULT current = ::SendMessageW(::GetDlgItem(m_hWnd, kList), LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL answers LB_ERR, a negative value, when nothing is selected; that becomes
        // -1.
        selectedIndex = current < 0 ? -1 : static_cast<std::int32_t>(current);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
