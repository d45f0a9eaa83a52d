// CFileSaveDlg: the Save As dialog of a project. The common save dialog with the folder list of
// the Open dialog and, when projects may keep their audio in folders of their own
// ("AllowPerProjectAudio"), the per-project audio group: copy the audio, one file per clip, the
// project folder and the audio folder with browse buttons. The type list and the name's
// extension follow each other both ways. The two check boxes are remembered under "SaveAs".
// After OK the caller reads the path, the chosen type (1-based row), the two boxes and the audio
// folder. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/cstring.h"
#include "ui/dialogs/files/user_folder_list.h"

class CFileSaveDlg : public file_dialogs::CFolderListFileDialog {
public:
    static constexpr UINT kTemplate = 2243;
    static constexpr UINT kHelpId = 540;
    static constexpr UINT kFilterString = 16706;
    static constexpr DWORD kFlags = 0x880874;
    static constexpr int kCopyAudio = 2126, kClipPerFile = 2127, kProjectFolder = 2091, kBrowseProject = 2100,
                         kProjectLabel = 2102, kAudioFolder = 2097, kBrowseAudio = 2098, kAudioLabel = 2101;

    // projectFileType: the project's file format (0 native, 2..6 the MIDI forms).
    CFileSaveDlg(std::int32_t projectFileType, LPCWSTR fileName = nullptr, CWnd* parent = nullptr);

    void OnInitDone() override;
    void OnTypeChange() override;
    void OnFileNameChange() override;
    void OnFolderChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DWORD m_chosenType = 1;
    BOOL m_copyAudio = FALSE;
    BOOL m_clipPerFile = FALSE;
    CString m_audioFolder;

    // The extension a row gives the name (row 7: the project's), and the row of a typed
    // extension (-1 for none).
    static CString RowExtension(int row);
    static int RowOfExtension(const CString& extension);

private:
    int SelectedRow() const;
    CString NameText() const;
    void SetNameText(const CString& text);
    void GroupRule(BOOL on);
    void TypeRule(bool projectType);
    void FillFolders();
    void FolderChosen();
    void JumpTo(const CString& folder);
    void ProjectFolderLeft();
    void LayOut() override;
    HWND Item(int id) const;

    DWORD m_suppress = 0;
    DWORD m_pendingFolderJump = 0;
    CString m_savedName;
    CString m_initialFolder;
    bool m_audioGroup = false;
};
