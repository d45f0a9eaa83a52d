// The plug-in questions of a project load: CAskLoadPlugInDlg asks, in safe mode, whether one
// plug-in is loaded (OK), skipped (Cancel), or this and all further ones of the load are loaded
// (9004) or skipped (9006); CMissingPlugInsDlg lists the plug-ins a loaded project could not
// create. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdialog.h"

class CAskLoadPlugInDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 10101;
    static constexpr int kName = 9002, kLoadAll = 9004, kSkipAll = 9006;

    CAskLoadPlugInDlg(const std::u16string& name, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    std::u16string m_name;
};

// The safe-mode prompt the project's plug-in loading asks through (SetAskLoadPlugInPrompt): 1
// load, 2 skip, 9004 load all, 9006 skip all.
std::int32_t AskLoadPlugIn(const WCHAR* name);

class CMissingPlugInsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 978;
    static constexpr int kListing = 1921, kLookUp = 1958;

    CMissingPlugInsDlg(const std::vector<std::u16string>& names, CWnd* parent);
    BOOL OnInitDialog() override;

    CString m_listing;
};
