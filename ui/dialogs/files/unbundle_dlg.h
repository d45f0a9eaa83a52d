// CUnBundleDlg: asked when a wave file that carries a project is opened while projects may keep
// their audio in folders of their own. It proposes the file's name as the project's name and,
// through CGangedProj, a project folder and an audio folder under the projects folder; the user
// may change them or open the file without a folder of its own (2150 off, which greys the folder
// group and makes OK check and make nothing). 2127 asks for the project's audio to be copied into
// the audio folder after the load. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "ui/dialogs/files/ganged_proj.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CUnBundleDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 877;
    static constexpr int kUnpack = 2150, kCopyAudio = 2127, kBrowseProject = 2094, kBrowseAudio = 2098,
                         kNameLabel = 2099, kProjectLabel = 2100, kAudioLabel = 2101;

    CUnBundleDlg(const CString& sourcePath, CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int m_unpack = 0;
    int m_copyAudio = 0;
    CGangedProj m_ganged;

private:
    void GroupRule(BOOL flag);
    HWND Item(int id) const;

    CString m_sourcePath;
};
