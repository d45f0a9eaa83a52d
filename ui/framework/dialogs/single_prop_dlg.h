// CSinglePropDlg: a prompt for one value. The caller's property is bound to the dialog's one
// edit field; the caption and the prompt above the field are strings of the resource module, or
// texts the caller gives.
// After OK the property holds what the user typed; Cancel leaves it as it was. At the start the
// prompt and the field share one row: the prompt as wide as its text, the field 60 average
// characters wide for a text and 12 for a number, the buttons after it; the dialog widens to hold
// them and is centred. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CProperty;

class CSinglePropDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 471;
    static constexpr int kPrompt = 1445;
    static constexpr int kValue = 1446;

    // The property must outlive the dialog. A help id of 0 gives the dialog no help context.
    CSinglePropDlg(CProperty* property, UINT captionId, UINT promptId, DWORD helpId, CWnd* pParent);
    CSinglePropDlg(CProperty* property, const CString& caption, const CString& prompt, DWORD helpId, CWnd* pParent);

    BOOL OnInitDialog() override;

    // The value field's width in pixels after the start; 0 before.
    int GetValueWidth() const { return m_valueWidth; }

private:
    void Arrange();

    CString m_caption;
    CString m_prompt;
    DWORD m_helpId;
    bool m_textValue;
    int m_valueWidth = 0;
};
