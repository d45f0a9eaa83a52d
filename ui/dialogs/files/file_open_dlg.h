// CFileOpenDlg: the File Open dialog. The common open dialog with one extra control, the folder
// list (projects, templates, play lists, control panels), which sends the dialog to the chosen
// user folder. For the run of the program it remembers the folder kind and the file type chosen
// last, and the next dialog starts there. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "ui/dialogs/files/user_folder_list.h"

class CFileOpenDlg : public file_dialogs::CFolderListFileDialog {
public:
    static constexpr UINT kTemplate = 544;
    static constexpr UINT kHelpId = 539;
    static constexpr UINT kFilterString = 17555;
    static constexpr UINT kProjectExtString = 17460;
    static constexpr DWORD kFlags = 0x00881874;

    // Without a parent the main window owns the dialog.
    explicit CFileOpenDlg(LPCWSTR fileName = nullptr, CWnd* parent = nullptr);

    void OnInitDone() override;
    void OnFolderChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The row of the folder list chosen last (0..3) and the 1-based file type chosen last (0:
    // none yet), for the run of the program.
    static UINT s_lastFolderKind;
    static DWORD s_lastFilterIndex;

private:
    void FolderChosen();
    void LayOut() override;

    DWORD m_pendingFolderJump = 0;
    std::u16string m_defaultExt;
    CString m_initialFolder;
};
