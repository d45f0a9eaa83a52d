#include "ui/framework/dialogs/single_prop_dlg.h"

#include "platform/ui/window.h"
#include "resources/string_table.h"

CSinglePropDlg::CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, DWORD helpId,
                               CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_captionId(captionId), m_promptId(promptId), m_helpId(helpId) {
    BindProperty(kValue, property);
}

BOOL CSinglePropDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (m_captionId != 0)
        SetWindowText(resources::loadString(m_captionId).c_str());
    if (HWND prompt = ::GetDlgItem(m_hWnd, kPrompt))
        ::SetWindowTextW(prompt, resources::loadString(m_promptId).c_str());
    if (m_helpId != 0)
        SetWindowContextHelpId(m_hWnd, m_helpId);
    return result;
}
