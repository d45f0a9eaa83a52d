// CFileDialogEx: the file-dialog base of the program. It runs the window layer's hooked file
// dialog centred on the screen and resizable, handles the dialog's notifications through its own
// hook procedure (the object attaches itself to the hook dialog when the dialog is ready), builds
// its type list from the application's document templates, and saves documents through it.
// g_AllMsgHook watches the outer window of the most recent file dialog and turns edits of its
// file-name box into OnFileNameChange calls. UI thread only.
#pragma once

#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/common_dialogs.h"
#include "ui/framework/dialogs/msg_hook.h"

class CDocTemplate;
class CDocument;

class CAllMsgHook : public CMsgHook {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    HWND m_hWndWatched = nullptr;
};

extern CAllMsgHook g_AllMsgHook;

class CFileDialogEx : public CFileDialog {
public:
    static constexpr UINT kSaveFileTitle = 0xF001, kAllFilesFilter = 0xF002, kSaveCopyTitle = 0xF004;

    CFileDialogEx(BOOL openFileDialog, LPCWSTR defaultExt = nullptr, LPCWSTR fileName = nullptr,
                  DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                  CWnd* parent = nullptr);

    LONG_PTR DoModal() override;
    BOOL OnInitDialog() override;

    // The box the user types the file name into, and its label; null when the dialog has none.
    CWnd* GetFileNameEdit() const;
    CWnd* GetFileNameLabel() const;

    virtual BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                  CDocTemplate* docTemplate, UINT helpId);
    // Saves m_pDocToSave under a name the user confirms; TRUE when saved.
    virtual BOOL DoSave(LPCWSTR path, BOOL replace, UINT helpId);

    BOOL m_bCenterOnScreen = TRUE;
    CDocument* m_pDocToSave = nullptr;
    UINT m_nHelpId = 0;

    // Program-wide values of the file dialogs, reset by every constructor.
    static int s_nExtraMinHeight;
    static BOOL s_bAppearanceFlag;
    static BOOL s_bFileNameChange;

    static LONG_PTR HookProc(HWND hookDialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::u16string m_filter;
    std::u16string m_title;
    std::u16string m_defExt;
};
