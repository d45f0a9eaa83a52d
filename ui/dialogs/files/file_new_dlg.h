// CFileNewDlg: the dialog of File New from a template. Lists the project templates of the
// templates folder (each name once, without its extension), the new play list entry and the
// default template, which it selects. When projects may keep their audio in folders of their own
// ("AllowPerProjectAudio") the dialog also names the new project and gives it a folder and an
// audio folder (CGangedProj), which OK checks and makes; without the option it shows only the
// list and its buttons. After OK the caller reads the chosen entry, the per-project flag and the
// ganged path. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "ui/dialogs/files/ganged_proj.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CFileNewDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 637;
    static constexpr int kTemplateList = 1488, kPerProject = 2150, kBrowseProject = 2094, kBrowseAudio = 2098,
                         kNameLabel = 2099, kProjectLabel = 2100, kAudioLabel = 2101, kGroupFrame = 2107,
                         kHelp = 57670;
    // The entries the dialog adds, and the two that are no project template besides the play list.
    static constexpr UINT kNewPlayList = 16465, kDefaultTemplate = 16643, kNotATemplateA = 16464,
                          kNewPanel = 16466, kTemplatePattern = 17456, kProjectPattern = 16718;
    static constexpr int kListLines = 16;

    // `templatesFolder`: the folder whose templates are listed (the templates folder's current one
    // when empty).
    explicit CFileNewDlg(CWnd* parent, const CString& templatesFolder = CString());

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The text of the chosen row (empty when none).
    CString m_selectedEntry;
    // 2150: the project gets a folder of its own.
    int m_perProjectAudio = 0;
    CGangedProj m_ganged;

private:
    HWND Item(int id) const;
    void FillList();
    void GroupRule(BOOL flag);
    void Shrink();
    bool PerProjectOption() const;

    CString m_templatesFolder;
    CWnd m_list;
};
