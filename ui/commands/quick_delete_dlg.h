// CQuickDeleteDlg: asks how an effect deleted from a track strip's effect bin goes: whether the
// bin reports the delete as not handled (so that the next handler sees it) and whether the
// effect leaves the chain. The two choices are kept in words shared by every instance, both on
// at program start; the dialog shows them and stores them back on OK. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CQuickDeleteDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 857;
    static constexpr int kPassOn = 2075;
    static constexpr int kRemove = 1048;

    explicit CQuickDeleteDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The shared words.
    static BOOL GetSharedPassOn();
    static BOOL GetSharedRemove();
    static void SetShared(BOOL passOn, BOOL remove);

    CPropBool m_passOn{TRUE};
    CPropBool m_remove{TRUE};
};
