// The common file and folder dialogs, over Qt's own (non-native) file dialog so that they look
// and behave the same everywhere, the headless test runs included. UI thread only.
// A file dialog with OFN_EXPLORER | OFN_ENABLEHOOK and a hook procedure is instead our own dialog
// (window class "#32770") with the standard control ids: the file list lst1, the file-name label
// stc3 and edit edt1, the type combo cmb1 (1136). Its hook procedure runs a child dialog
// (also "#32770", from lpTemplateName with OFN_ENABLETEMPLATE, else empty) below the standard
// controls, with the OPENFILENAMEW as WM_INITDIALOG's lParam, and hears CDN_ notifications as
// WM_NOTIFY carrying an OFNOTIFYW. The outer dialog answers CDM_GETSPEC, CDM_GETFILEPATH and
// CDM_GETFOLDERPATH; after each change of the file name it sends itself WM_NOTIFY from the
// name box with idFrom cmb13 and code CBEN_ENDEDITW, as the system's dialog does for its box.
#pragma once

#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/win_types.h"
#include "platform/ui/wnd.h"

inline constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8, OFN_SHOWHELP = 0x10, OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40,
    OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
    OFN_CREATEPROMPT = 0x2000, OFN_NOREADONLYRETURN = 0x8000, OFN_EXPLORER = 0x80000, OFN_ENABLESIZING = 0x800000;
// Notifications to the hook dialog (WM_NOTIFY, code), messages to the outer dialog, its control ids.
inline constexpr UINT CDN_INITDONE = static_cast<UINT>(-601), CDN_SELCHANGE = static_cast<UINT>(-602),
    CDN_FOLDERCHANGE = static_cast<UINT>(-603), CDN_HELP = static_cast<UINT>(-605), CDN_FILEOK = static_cast<UINT>(-606),
    CDN_TYPECHANGE = static_cast<UINT>(-607), CBEN_ENDEDITW = static_cast<UINT>(-806),
    CBEN_GETDISPINFOW = static_cast<UINT>(-807);
inline constexpr UINT CDM_GETSPEC = 0x0464, CDM_GETFILEPATH = 0x0465, CDM_GETFOLDERPATH = 0x0466;
inline constexpr int pshHelp = 0x040E, stc2 = 0x0441, stc3 = 0x0442, stc4 = 0x0443, lst1 = 0x0460, cmb1 = 0x0470,
    cmb13 = 0x047C, edt1 = 0x0480;
// CommDlgExtendedError codes.
inline constexpr DWORD CDERR_GENERALCODES = 0x0000, CDERR_INITIALIZATION = 0x0002, FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of description and pattern(s) ("*.wav;*.aif"), each ending in 0, then 0
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based, in and out
    LPWSTR lpstrFile;    // in: the initial name; out: the chosen path (with several, the folder, then each name, each ending in 0, then 0)
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;     // out: where the file name starts in lpstrFile
    WORD nFileExtension;  // out: where its extension starts (after the dot), 0 when it has none
    LPCWSTR lpstrDefExt;  // appended (with a dot) to a name typed without an extension
    LPARAM lCustData;
    void* lpfnHook;  // LPOFNHOOKPROC
    LPCWSTR lpTemplateName;
};

// The hook dialog's procedure: a dialog procedure (TRUE when it handled the message).
using LPOFNHOOKPROC = LONG_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OFNOTIFYW {
    NMHDR hdr;  // hwndFrom: the hook dialog; code: CDN_*
    OPENFILENAMEW* lpOFN;
    LPWSTR pszFile;
};

// TRUE when a file was chosen. On a cancel, FALSE and CommDlgExtendedError() 0; when lpstrFile is
// too small, FALSE, FNERR_BUFFERTOOSMALL and the needed size in its first character.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
DWORD CommDlgExtendedError();

// The file dialog as an object. The filter is "description|patterns|...|" (ending in "||").
// With a hooked dialog running, the object may be attached (subclassed) to the hook dialog; its
// CDN_FILEOK then reaches OnFileNameOK (non-zero refuses the name and keeps the dialog open), and
// the name accessors read the dialog's current text.
class CFileDialog : public CWnd {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    virtual LONG_PTR DoModal();  // IDOK or IDCANCEL
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    // With several files chosen: iterate with a position (nullptr when done).
    void* GetStartPosition() const;
    CString GetNextPathName(void*& pos) const;

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnInitDone() {}
    virtual void OnTypeChange() {}
    virtual void OnFileNameChange() {}
    // The dialog moved to another folder (CDN_FOLDERCHANGE).
    virtual void OnFolderChange() {}
    virtual BOOL OnFileNameOK() { return FALSE; }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    void SetOpenDialog(BOOL open) { m_bOpenFileDialog = open; }
    CWnd* GetParentWndArg() const { return m_pParentWnd; }
    void SetParentWndArg(CWnd* parent) { m_pParentWnd = parent; }

    OPENFILENAMEW m_ofn{};

private:
    BOOL m_bOpenFileDialog;
    std::u16string m_filter;
    std::u16string m_defExt;
    std::u16string m_file;
    std::u16string m_fileTitle;
    std::u16string m_title;
    CWnd* m_pParentWnd;
};

namespace platform::ui {
// A folder chooser: TRUE with the chosen folder in `chosen`, FALSE (and `chosen` untouched)
// when cancelled. `initialFolder` (may be null) is selected first; with `editBox` the user may
// type a path.
BOOL PickFolderW(HWND owner, LPCWSTR title, LPCWSTR initialFolder, BOOL editBox, std::u16string* chosen);
}  // namespace platform::ui
