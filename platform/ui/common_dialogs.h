// The common file and folder dialogs, over Qt's own (non-native) file dialog so that they look
// and behave the same everywhere, the headless test runs included. UI thread only.
#pragma once

#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/win_consts.h"

class CWnd;

inline constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8, OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
    OFN_CREATEPROMPT = 0x2000, OFN_NOREADONLYRETURN = 0x8000, OFN_EXPLORER = 0x80000;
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
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};

// TRUE when a file was chosen. On a cancel, FALSE and CommDlgExtendedError() 0; when lpstrFile is
// too small, FALSE, FNERR_BUFFERTOOSMALL and the needed size in its first character.
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
DWORD CommDlgExtendedError();

// The file dialog as an object. The filter is "description|patterns|...|" (ending in "||").
class CFileDialog {
public:
    CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog() = default;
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
