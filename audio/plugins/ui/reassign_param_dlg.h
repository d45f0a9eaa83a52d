// The dialog in which the user picks the plug-in parameter an automation envelope moves to. The
// caller fills it with two lines of explanation and the candidates' names in its own order, runs
// it, and on OK takes the candidate at `selectedIndex` (-1: nothing chosen, nothing changes).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CReassignPluginParamDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 856;
    static constexpr int kFirstText = 1200;
    static constexpr int kSecondText = 2074;
    static constexpr int kList = 1268;

    // The names are borrowed: they must outlive the dialog.
    CReassignPluginParamDlg(const CString& firstText, const CString& secondText,
                            const std::vector<CString>* candidates, CWnd* pParent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    std::int32_t selectedIndex = -1;

private:
    const std::vector<CString>* m_candidates;
    CString m_firstText;
    CString m_secondText;
};
