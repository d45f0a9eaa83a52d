// CSinglePropDlg: a prompt for one value. The caller's property is bound to the dialog's one
// edit field; the caption and the prompt above the field are strings of the resource module.
// After OK the property holds what the user typed; Cancel leaves it as it was. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"

class CProperty;

class CSinglePropDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 471;
    static constexpr int kPrompt = 1445;
    static constexpr int kValue = 1446;

    // The property must outlive the dialog. A help id of 0 gives the dialog no help context.
    CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, DWORD helpId, CWnd* pParent);

    BOOL OnInitDialog() override;

private:
    UINT m_captionId;
    UINT m_promptId;
    DWORD m_helpId;
};
