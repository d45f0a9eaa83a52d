/*
 * Provides the application object's shared services: interface language, ini settings,
 * single-instance start, display fonts, window classes and help. The constructor builds the
 * registry keys, sets the language and registers two window messages; the fonts and the palette
 * are made by separate calls and then read through the free functions. Ini access goes through the
 * path and default section stored by SetIniFile, which therefore has to run before any setting is
 * read, including the one CheckSingleInstance consults.
 */
#include "ui/framework/app/base_app.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "foundation/ui/drawing.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "platform/system/messages.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/product_reg_key.h"
#include "ui/framework/app/single_instance.h"

namespace {

// The index in this array is the language value GetUILanguage returns, so the order must match the
// kLang constants.
constexpr std::array<const char16_t*, 7> kLanguages = {u"English", u"Japanese",   u"German", u"French",
                                                       u"Spanish", u"Portuguese", u"Italian"};

DisplayFonts& fonts() {
    static DisplayFonts f;
    return f;
}

HPALETTE& palette() {
    static HPALETTE p = nullptr;
    return p;
}

std::uint32_t& spinDroppedMessage() {
    static std::uint32_t id = 0;
    return id;
}

// Uses the fallback only when the string table has no entry for the id.
CString resourceText(std::uint32_t id, const char16_t* fallback) {
    const std::u16string* text = resources::strings().find(id);
    return CString(text ? text->c_str() : fallback);
}

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    // Adding half the divisor rounds to the nearest integer, with halves going away from zero: 10
    // * 96 / 72 is 13.33 and gives 13. The product is formed in 64 bits so it cannot overflow.
    const long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

HFONT makeFont(int height, int weight, BOOL italic, std::uint8_t charSet, BYTE pitchFamily, const CString& face) {
    return CreateFontW(height, 0, 0, 0, weight, italic, FALSE, FALSE, charSet, 0, 0, 0, pitchFamily, face.GetString());
}

}  // namespace

// English is the answer when the key cannot be opened, the value is absent or the name is not in
// the table. Case is ignored in the comparison.
std::uint32_t CLocalization::GetUILanguage() {
    CMeklaRegKey key(nullptr, 0, kRegRootLocalMachine, FALSE);
    if (!key.IsOpen()) return kLangEnglish;
    CString name;
    key.GetString(u"Language", u"English", &name);
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
        if (platform::text::compareNoCase(name.GetString(), kLanguages[i]) == 0) return static_cast<std::uint32_t>(i);
    }
    return kLangEnglish;
}

void CLocalization::InitLanguage() {
    m_nLanguage = GetUILanguage();
    const bool japanese = m_nLanguage == kLangJapanese;
    m_nCharSet = japanese ? 128 : 0;
    m_bDoubleByte = japanese ? 1 : 0;
}

const DisplayFonts& GetDisplayFonts() { return fonts(); }
HPALETTE GetHalftonePalette() { return palette(); }
std::uint32_t GetSpinCtrlDroppedMessage() { return spinDroppedMessage(); }

CBaseApp* GetBaseApp() { return dynamic_cast<CBaseApp*>(AfxGetApp()); }

CBaseApp::CBaseApp(LPCWSTR appName, LPCWSTR version) {
    // The product keys are built before InitLanguage, which looks the language up in the registry.
    BuildProductRegKeys(appName, version);
    InitLanguage();
    spinDroppedMessage() = RegisterWindowMessageW(u"spinctrl_dropped");
    m_restoreMessage = RegisterWindowMessageW(u"Vexil.RestoreInstance");
}

CBaseApp::~CBaseApp() = default;

void CBaseApp::SetIniFile(LPCWSTR fileName, LPCWSTR section) {
    // An absolute fileName replaces the configuration folder, as the path operator / does; a
    // relative one is placed inside it.
    const std::filesystem::path path = platform::configFolder() / std::filesystem::path(fileName ? fileName : u"");
    m_strIniPath = CString(path.u16string().c_str());
    m_strIniSection = section ? section : u"";
}

int CBaseApp::GetIniInt(LPCWSTR key, int defaultValue, LPCWSTR section) const {
    return static_cast<int>(GetPrivateProfileIntW(section ? section : m_strIniSection.GetString(), key, defaultValue,
                                                  m_strIniPath.GetString()));
}

void CBaseApp::GetIniString(CString& out, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR section) const {
    // Holds up to 4095 characters and the terminator; a longer value is cut.
    std::vector<WCHAR> buffer(4096);
    GetPrivateProfileStringW(section ? section : m_strIniSection.GetString(), key, defaultValue ? defaultValue : u"",
                             buffer.data(), static_cast<DWORD>(buffer.size()), m_strIniPath.GetString());
    out = buffer.data();
}

DWORD CBaseApp::GetIniSectionKeys(LPCWSTR section, LPWSTR buffer, DWORD size) const {
    // A null key makes the call return the section's key names, each ended by a null character,
    // with one more null after the last.
    return GetPrivateProfileStringW(section ? section : m_strIniSection.GetString(), nullptr, u"", buffer, size,
                                    m_strIniPath.GetString());
}

BOOL CBaseApp::WriteIniString(LPCWSTR key, LPCWSTR value, LPCWSTR section) const {
    // Passing a null value deletes the key, and a null key deletes the whole section.
    return WritePrivateProfileStringW(section ? section : m_strIniSection.GetString(), key, value,
                                      m_strIniPath.GetString());
}

// TRUE means this process may go on. If another instance holds the lock, a nonzero
// MultipleInstance setting still allows the start; otherwise the holder is asked to restore its
// window and FALSE is returned.
BOOL CBaseApp::CheckSingleInstance(LPCWSTR name) {
    auto lock = std::make_unique<ui::framework::SingleInstanceLock>(name ? name : u"", GetCurrentThreadId(),
                                                                    m_restoreMessage);
    const auto result = lock->acquire();
    if (result != ui::framework::SingleInstanceLock::Result::Other) {
        // The first instance (or one that cannot tell) runs.
        if (result == ui::framework::SingleInstanceLock::Result::First) m_instanceLock = std::move(lock);
        return TRUE;
    }
    if (GetIniInt(u"MultipleInstance", 0) != 0) return TRUE;
    lock->askHolderToRestore();
    return FALSE;
}

BOOL CBaseApp::PreTranslateMessage(MSG* pMsg) {
    // A message posted to a thread has no window handle, so it is caught here before dispatch. The
    // test for a nonzero id matters if registration failed, since 0 would match WM_NULL.
    if (pMsg && !pMsg->hwnd && m_restoreMessage && pMsg->message == m_restoreMessage) {
        if (m_pMainWnd && m_pMainWnd->m_hWnd) {
            // A minimized window is restored first; bringing it to the foreground alone would
            // leave it an icon.
            if (IsIconic(m_pMainWnd->m_hWnd)) ::ShowWindow(m_pMainWnd->m_hWnd, SW_RESTORE);
            SetForegroundWindow(m_pMainWnd->m_hWnd);
        }
        return TRUE;
    }
    return CWinApp::PreTranslateMessage(pMsg);
}

void CBaseApp::CreateDisplayFonts(int points, std::uint8_t charSet, int boldWeight, LPCWSTR face, LPCWSTR smallFace) {
    HDC dc = CreateCompatibleDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    m_nFontPoints = points;
    m_strFaceName = face ? CString(face) : resourceText(16201, u"DejaVu Sans");
    m_strSmallFaceName = smallFace ? CString(smallFace) : resourceText(16202, u"DejaVu Sans");
    constexpr BYTE kSwissVariable = 0x20 | 0x02;  // FF_SWISS | VARIABLE_PITCH
    auto& f = fonts();
    // A negative height asks for the character height without internal leading. 10 points at 96
    // dpi give -13.
    const int height = -mulDiv(points, dpi, 72);
    f.normal = makeFont(height, 400, FALSE, charSet, kSwissVariable, m_strFaceName);
    f.bold = makeFont(height, boldWeight, FALSE, charSet, kSwissVariable, m_strFaceName);
    f.italic = makeFont(height, 400, TRUE, charSet, kSwissVariable, m_strFaceName);
    // The small font has nine tenths of the point size: 10 points become 9, which is -12 at 96
    // dpi. The two 96 fonts below ignore the screen's dpi and use 96 throughout.
    f.small = makeFont(-mulDiv(mulDiv(points, 9, 10), dpi, 72), 0, FALSE, charSet, 0, m_strSmallFaceName);
    f.normal96 = makeFont(-mulDiv(points, 96, 72), 400, FALSE, charSet, 0, m_strSmallFaceName);
    f.bold96 = makeFont(-mulDiv(points, 96, 72), boldWeight, FALSE, charSet, 0, m_strSmallFaceName);
    if (dc) {
        // Line height and average width are measured on the bold font, with 8 as the least line
        // height. Without a device context both keep their earlier values.
        HGDIOBJ old = SelectObject(dc, f.bold);
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm)) {
            f.lineHeight = std::max<int>(8, tm.tmHeight + tm.tmExternalLeading);
            f.avgCharWidth = tm.tmAveCharWidth;
        }
        // The old font goes back in before the context is deleted, so the bold font is no longer
        // selected anywhere.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
}

void CBaseApp::CreateHalftonePalette() {
    // On 32-bit colour a palette changes nothing; one is still made for the callers that select it.
    if (!palette()) {
        LOGPALETTE lp{};
        lp.palVersion = 0x300;
        lp.palNumEntries = 1;
        palette() = CreatePalette(&lp);
    }
    ::SetGradientPalette(palette());
}

LPCWSTR CBaseApp::RegisterWndClass(LPCWSTR className, UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    WNDCLASSW existing{};
    // An existing class of this name is used as it is, and the other arguments are then ignored.
    // The returned pointer is the caller's own className, not a copy.
    if (GetClassInfoW(nullptr, className, &existing)) return className;
    WNDCLASSW wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = className;
    if (!RegisterClassW(&wc)) throw CResourceException();
    return className;
}

void CBaseApp::WinHelp(std::uintptr_t data, UINT command) {
    // If the requested topic cannot be shown, command 5 is tried without data, and its result is
    // ignored.
    if (FAILED(m_helpHost.ShowTopic(command, data, nullptr))) m_helpHost.ShowTopic(5, 0, nullptr);
}
