// CMissingAudioDlg: the open-file dialog through which the user locates a project's missing
// audio file. Its extra row chooses what happens to the file found (copied or moved into the
// project's audio folder, or used where it is; the choice is kept for the program's run) and
// offers two buttons under OK: skip (no more questions for this load) and a search of every
// drive for a file of the missing name, whose folder the dialog then moves to. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/cstring.h"
#include "ui/dialogs/files/user_folder_list.h"
#include "ui/dialogs/media/missing_file_handler.h"

class CMissingAudioDlg : public file_dialogs::CFolderListFileDialog {
public:
    static constexpr UINT kTemplate = 905;
    static constexpr UINT kTitle = 18396, kFilter = 18395, kCancelCaption = 18397, kOtherNameCaption = 18398,
                          kOtherNameText = 18399, kCopyCaption = 17513, kCopyText = 17514;
    static constexpr int kCopy = 2138, kMove = 2139, kInPlace = 2140, kSkip = 2137, kSearch = 1961;
    static constexpr DWORD kFlags = 0x00881874;

    // Without a parent the main window owns the dialog.
    CMissingAudioDlg(const std::u16string& missingPath, const std::u16string& audioFolder, CWnd* parent = nullptr);

    void OnInitDone() override;
    void OnFolderChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LONG_PTR DoModal() override;

    // After DoModal: how it closed (MissingAudioAnswer::ClosedBy) and the action chosen.
    std::int32_t m_closedBy = MissingAudioAnswer::kOther;
    std::int32_t m_action = 1;

    // The radio button checked last, for the program's run.
    static int s_radio;

private:
    void LayOut() override;
    void TakeRadio();
    HWND Outer() const;

    std::u16string m_missingPath;
    std::u16string m_missingName;
    std::u16string m_audioFolder;
    std::u16string m_title;
    std::u16string m_initialFolder;
    WCHAR m_filter[512] = {};
    bool m_refillName = false;
    std::u16string m_refillWith;
};

// Runs the dialog for the handler and reads its answer.
MissingAudioAnswer RunMissingAudioDialog(const std::u16string& missingPath, const std::u16string& audioFolder);
