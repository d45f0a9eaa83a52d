// CSelectByTimeDlg: the selection's From and Thru edited as times of the project. OK with From
// after Thru is refused with a message and the dialog stays open on the field it opened on; From
// equal to Thru is accepted. The two times belong to the caller, which acts only on OK.
// User-interface thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"

class CPropXTime;

class CSelectByTimeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 284;
    static constexpr int kFrom = 1200;
    static constexpr int kThru = 1201;
    static constexpr UINT kFromAfterThruText = 17535;

    // focusFrom not 0: the dialog opens on From, else on Thru.
    CSelectByTimeDlg(CPropXTime* from, CPropXTime* thru, int focusFrom, CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    int GetFocusControl() const { return m_focusControl; }

private:
    void FocusStartField();

    CPropXTime* m_from;
    CPropXTime* m_thru;
    int m_focusControl;
};
