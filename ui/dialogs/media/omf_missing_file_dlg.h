// COMFMissingFileDlg: the open-file dialog through which the user locates a media file that an
// interchange (OMF) import cannot find. Skip all ends the questions for the rest of the import;
// the search looks for the name on every drive and takes the first file found. It reports
// whether the chosen file lies in another folder than the one the import named (1) or in that
// folder (2). CProgramOmfMissingFileDialog runs it for the import's missing-media handler.
// UI thread only.
#pragma once

#include <string>

#include "files/omf_missing_file.h"
#include "ui/dialogs/files/user_folder_list.h"

class COMFMissingFileDlg : public file_dialogs::CFolderListFileDialog {
public:
    static constexpr UINT kTemplate = 972;
    static constexpr UINT kTitle = 18419, kFilter = 18418, kDefaultExt = 16798, kCancelCaption = 18397,
                          kOtherNameCaption = 18398, kOtherNameText = 18399;
    static constexpr int kSkipAll = 2137, kSearch = 1961;
    static constexpr DWORD kFlags = 0x00881874;

    // The missing file's name, opened in `folder`.
    COMFMissingFileDlg(const std::u16string& fileName, const std::u16string& folder, CWnd* parent = nullptr);

    LONG_PTR DoModal() override;
    void OnInitDone() override;
    void OnFolderChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // After DoModal: skip all was chosen; the folder choice of an accepted file (1 or 2).
    bool m_skipAll = false;
    std::int32_t m_folderChoice = 0;

private:
    void LayOut() override;
    HWND Outer() const;

    std::u16string m_fileName;
    std::u16string m_folder;
    std::u16string m_title;
    std::u16string m_defaultExt;
    WCHAR m_filter[512] = {};
    bool m_refillName = false;
};

class CProgramOmfMissingFileDialog final : public IOmfMissingFileDialog {
public:
    OmfMissingFileAnswer Run(const std::u16string& fileName, const std::u16string& folder) override;
};
