// The quick-start dialog shown at start-up: new project, open, open a recent project (chosen
// in a list of the recent files) and help, each a picture button that closes the dialog and
// asks the main window to carry the choice out. UI thread only.
#pragma once

#include <memory>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CQuickStartDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 16064;
    static constexpr int kRecentList = 16065;
    static constexpr int kShowAtStartup = 16066;
    static constexpr int kNew = 16067;
    static constexpr int kOpen = 16068;
    static constexpr int kOpenRecent = 16069;
    static constexpr int kHelp = 16070;
    // The framework's open command, and the notification code the buttons send with commands.
    static constexpr UINT kFileOpenCommand = 0xE101;
    static constexpr UINT kCommandCode = 1;
    static constexpr UINT kCommandHelp = 0x0365;
    // Asks the main window to open the recent project whose path the message carries (see
    // TakeOpenRecentPath).
    static constexpr UINT kOpenRecentMessage = 0x8071;

    CQuickStartDlg(UINT newProjectCommand, DWORD helpContext, CWnd* pParent);
    ~CQuickStartDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Read by the shell once the dialog has closed.
    int m_bShowAtStartup = 1;

private:
    void OnButton(int id);

    UINT m_newProjectCommand;
    DWORD m_helpContext;
};

// The path carried by kOpenRecentMessage. The message holds its own copy, since opening a
// project rewrites the recent-file list it came from; the receiver takes it over with this
// (null for a null lParam).
std::unique_ptr<CString> TakeOpenRecentPath(LPARAM lParam);
