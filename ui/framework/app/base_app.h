// CBaseApp: the application base from which the program's application object derives. It adds
// the user-interface language (CLocalization), a private INI file with typed helpers, the
// single-instance check, the shared display fonts and halftone palette, help routing, window
// class registration and the application services the program overrides. One instance per
// process; UI thread only (the single-instance listener posts to the UI thread).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "foundation/settings/help.h"
#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/win_app.h"

namespace ui::framework {
class SingleInstanceLock;
}

// The user-interface languages, by index.
enum UiLanguage : std::uint32_t {
    kLangEnglish = 0,
    kLangJapanese = 1,
    kLangGerman = 2,
    kLangFrench = 3,
    kLangSpanish = 4,
    kLangPortuguese = 5,
    kLangItalian = 6,
};

class CLocalization {
public:
    // Reads "Language" of the product key of the machine root; the index of that name in the
    // language table (case ignored), 0 when the key cannot be opened or the name is unknown.
    static std::uint32_t GetUILanguage();
    void InitLanguage();

    std::uint32_t m_nLanguage = 0;
    std::uint8_t m_nCharSet = 0;
    std::uint32_t m_bDoubleByte = 0;
};

// Raised when a window class cannot be registered.
class CResourceException : public std::runtime_error {
public:
    CResourceException() : std::runtime_error("resource failure") {}
};

// The shared display fonts, made by CBaseApp::CreateDisplayFonts.
struct DisplayFonts {
    HFONT normal = nullptr;
    HFONT bold = nullptr;
    HFONT italic = nullptr;
    HFONT small = nullptr;
    HFONT normal96 = nullptr;
    HFONT bold96 = nullptr;
    int lineHeight = 0;
    int avgCharWidth = 0;
};
const DisplayFonts& GetDisplayFonts();
HPALETTE GetHalftonePalette();
// The number of the registered message "spinctrl_dropped" (0 before an application exists).
std::uint32_t GetSpinCtrlDroppedMessage();

class CRecentFileList;

class CBaseApp : public CWinApp, public CLocalization {
public:
    CBaseApp(LPCWSTR appName, LPCWSTR version);
    ~CBaseApp() override;

    // The INI file lies in the configuration folder (the program's folder of this system).
    void SetIniFile(LPCWSTR fileName, LPCWSTR section);
    const CString& GetIniPath() const { return m_strIniPath; }
    // A null section means the default section.
    int GetIniInt(LPCWSTR key, int defaultValue, LPCWSTR section = nullptr) const;
    void GetIniString(CString& out, LPCWSTR key, LPCWSTR defaultValue = nullptr, LPCWSTR section = nullptr) const;
    DWORD GetIniSectionKeys(LPCWSTR section, LPWSTR buffer, DWORD size) const;
    BOOL WriteIniString(LPCWSTR key, LPCWSTR value, LPCWSTR section = nullptr) const;

    // TRUE when this instance may run: it is the first of that name, or the INI value
    // "MultipleInstance" of the default section is non-zero. Otherwise the running instance is
    // asked to restore and raise its main window and FALSE is returned.
    BOOL CheckSingleInstance(LPCWSTR name);

    void CreateDisplayFonts(int points, std::uint8_t charSet, int boldWeight, LPCWSTR face, LPCWSTR smallFace);
    void CreateHalftonePalette();
    // The class name, registered once with the default window procedure; CResourceException
    // when registration fails.
    LPCWSTR RegisterWndClass(LPCWSTR className, UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon);

    // Shows a help topic through the help host; a failure asks for the help contents instead.
    virtual void WinHelp(std::uintptr_t data, UINT command);
    CHtmlHelpHost& GetHelpHost() { return m_helpHost; }

    // The application services; the program overrides them.
    virtual void PollTransport() {}
    virtual void ShowMessage(LPCWSTR, UINT) {}
    virtual void ShowMessageById(UINT, UINT) {}
    virtual int PickMarkerTime(void*, void*) { return 0; }
    virtual BOOL IsEnglishUI() { return TRUE; }
    virtual BOOL IsJapaneseUI() { return FALSE; }
    virtual int GetFontCharSet() { return 1; }
    // The recent-file list the program keeps; null before it has one.
    virtual CRecentFileList* GetRecentFileList() { return nullptr; }

    // Handles the restore request of a second instance.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    const CString& GetFaceName() const { return m_strFaceName; }
    const CString& GetSmallFaceName() const { return m_strSmallFaceName; }

private:
    CHtmlHelpHost m_helpHost;
    CString m_strIniPath;
    CString m_strIniSection;
    int m_nFontPoints = 8;
    CString m_strFaceName;
    CString m_strSmallFaceName;
    std::unique_ptr<ui::framework::SingleInstanceLock> m_instanceLock;
    std::uint32_t m_restoreMessage = 0;
};

// The application object as CBaseApp, or nullptr.
CBaseApp* GetBaseApp();
