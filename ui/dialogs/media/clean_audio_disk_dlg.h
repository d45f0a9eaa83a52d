// CCleanAudioDiskDlg: finds the wave files of an audio folder that no project, template or work
// file on the machine's drives refers to, plays them and deletes the chosen ones. The projects
// open in the program count as well, with the audio they use now (saved or not), so that a take
// recorded since the last save is never offered for deletion. Project files that could not be
// read to the end are listed afterwards in CBadFilesDlg. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CBadFilesDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 917;
    static constexpr int kList = 2122;

    CBadFilesDlg(std::vector<std::u16string> paths, CWnd* parent);
    BOOL OnInitDialog() override;

    std::vector<std::u16string> m_paths;
};

class CCleanAudioDiskDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 231;
    static constexpr int kFiles = 1181, kSearch = 1182, kPlay = 1183, kSelectAll = 1184, kDelete = 1185,
                         kStatus = 1186, kFolder = 2097, kBrowse = 2098, kRecurse = 2141;
    static constexpr UINT kConfirmSearch = 111, kConfirmDelete = 113, kCannotOpen = 16417, kCannotPreview = 16601,
                          kPlayCaption = 16799, kStopCaption = 16841, kCountText = 16893, kCannotDelete = 17070,
                          kNoFolder = 17515, kBrowseTitle = 18207, kSearching = 18367;
    static constexpr UINT kHelpProblem = 32838;

    explicit CCleanAudioDiskDlg(CWnd* parent = nullptr);
    ~CCleanAudioDiskDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool IsPlaying() const { return m_playing; }

private:
    void Search();
    // False when a project file could not be opened (the search ends then).
    bool ExamineProject(const std::u16string& path, std::vector<std::u16string>* referenced);
    void TogglePlay();
    void PlaybackEnded();
    void DeleteSelected();
    void EnableFileButtons(BOOL enable);
    std::vector<std::u16string> Candidates(const std::u16string& folder, bool recurse) const;
    HWND Item(int id) const;

    CString m_folder;
    BOOL m_recurse = FALSE;
    bool m_allowFolders = false;
    bool m_playing = false;
    std::vector<std::u16string> m_badFiles;
};
