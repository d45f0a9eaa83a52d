#include "ui/framework/dialogs/single_prop_dlg.h"

#include "platform/ui/window.h"
#include "resources/string_table.h"

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, DWORD helpId,
                               CWnd* pParent)
    : CSinglePropDlg(property, captionId != 0 ? CString(resources::loadString(captionId)) : CString(),
                     CString(resources::loadString(promptId)), helpId, pParent) {}

CSinglePropDlg::CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, DWORD helpId,
                               CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_caption(caption), m_prompt(prompt), m_helpId(helpId) {
    BindProperty(kValue, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (!m_caption.IsEmpty())
        SetWindowText(m_caption.GetString());
    if (HWND prompt = ::GetDlgItem(m_hWnd, kPrompt))
        ::SetWindowTextW(prompt, m_prompt.GetString());
    if (m_helpId != 0)
        SetWindowContextHelpId(m_hWnd, m_helpId);
    return result;
}
