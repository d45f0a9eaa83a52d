// CGrooveBrowseDlg: the file dialog that picks a groove file, opened in the current groove
// folder, with two buttons of its own: one takes the configured groove folder instead of a file
// (FolderChosen, closing the dialog with OK), the other makes the folder the dialog shows the
// configured groove folder. User-interface thread only.
#pragma once

#include <string>

#include "ui/framework/dialogs/file_dialog_ex.h"

class CGrooveBrowseDlg : public CFileDialogEx {
public:
    static constexpr UINT kTemplate = 247;
    static constexpr int kUseGrooveFolder = 448;
    static constexpr int kSetGrooveFolder = 444;
    static constexpr UINT kTitleText = 17031, kExtensionText = 17032, kFilterText = 17009;

    explicit CGrooveBrowseDlg(CWnd* parent);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BOOL FolderChosen = FALSE;

private:
    std::u16string m_title;
    std::u16string m_folder;
};

// The configured groove folder (the "GrooveFolder" user path), and storing a new one.
std::u16string GetConfiguredGrooveFolder();
void SetConfiguredGrooveFolder(const std::u16string& folder);
