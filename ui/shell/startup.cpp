/*
 * Runs the start-up steps in a fixed order and reports them to the log as it goes. Only the
 * component runtime and the configuration folder can stop the start; the later steps report what
 * they found and carry on. A true result leaves the component runtime initialised for EndStartup
 * to release, while a failed start has nothing left to undo.
 */
#include "ui/shell/startup.h"

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/settings/settings_migration.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/version_info.h"
#include "platform/com/class_registry.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"

namespace shell {
namespace {

// The program's INI profile and the section its switches live in.
constexpr char16_t kProfile[] = u"QUORVANE.INI";
constexpr char16_t kProfileSection[] = u"WINBRUX";
constexpr char16_t kSharedUtilitiesKey[] = u"Software\\Quorvane Music Software\\Shared Utilities";

// Reads a string value of HKEY_LOCAL_MACHINE, empty when absent.
std::u16string readMachineString(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::u16string value;
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for type and size, the second fetches the text. Sizes are in
    // bytes: a four-character value with its terminator is 10 bytes, so 5 units are reserved.
    // Variables inside a REG_EXPAND_SZ value stay unexpanded.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(WCHAR)) {
        value.resize(size / sizeof(WCHAR));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &size) == ERROR_SUCCESS) {
            // The second query sets size to the bytes really written. A registry string may be
            // stored with or without terminators, so trailing nulls are stripped until only the
            // text remains.
            value.resize(size / sizeof(WCHAR));
            while (!value.empty() && value.back() == 0)
                value.pop_back();
        } else {
            value.clear();
        }
    }
    RegCloseKey(key);
    return value;
}

}  // namespace

bool BeginStartup(StartupLog& log, const char* versionText) {
    // FAILED lets S_FALSE through, the answer when this thread was already initialised; that
    // success must be balanced by CoUninitialize too.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        log.failed("the component runtime could not be initialised");
        return false;
    }
    log.done("component runtime", {});
    std::setlocale(LC_ALL, "");
    log.done("locale", {});

    std::error_code ec;
    std::filesystem::path config = platform::ensureConfigFolder(ec);
    if (config.empty()) {
        // An empty path can come without an error code; the message then names the variables to
        // set.
        log.failed(std::string("no configuration folder: ") +
                   (ec ? ec.message() : "set VEXIL_HOME or HOME"));
        CoUninitialize();
        return false;
    }
    log.done("configuration folder", config.string());

    // A missing profile or key reads as 0. The value is only logged here.
    UINT multiple = GetPrivateProfileIntW(kProfileSection, u"MultipleInstance", 0, kProfile);
    log.done("INI profile", "QUORVANE.INI, MultipleInstance=" + std::to_string(multiple));
    log.notYet("single-instance check (comes with the application shell)");

    std::u16string install = readMachineString(kSharedUtilitiesKey, u"InstallDirectory");
    log.done("registry store", install.empty()
                                   ? "no install folder recorded"
                                   : "install folder " + platform::text::toUtf8(install));

    // Text cleaning and the file readers ask this switch, not the registry.
    const BOOL japanese = CLocalization::GetUILanguage() == kLangJapanese ? TRUE : FALSE;
    SetJapaneseUI(japanese);
    log.done("interface language", japanese ? "Japanese" : "not Japanese");

    const resources::StringTable& strings = resources::strings();
    log.done("resource module", std::to_string(strings.size()) + " strings");

    // A std::string must not be built from a null pointer, so a null versionText becomes an empty
    // string and the two version lines below end at their equals sign.
    std::string version = versionText ? versionText : "";
    // The program's version block: what the version queries of the
    // foundation answer for the program itself.
    const std::string block =
        "\\StringFileInfo\\040904b0\\ProductName=Vexil\n"
        "\\StringFileInfo\\040904b0\\FileVersion=" + version + "\n"
        "\\StringFileInfo\\040904b0\\ProductVersion=" + version + "\n"
        "\\StringFileInfo\\040904b0\\Comments=Multitrack MIDI and audio workstation\n";
    foundation::SetModuleVersionBlock(nullptr, block);
    log.done("version information", version);
    log.notYet("help file (no help folder is installed yet)");

    // First run: take over an earlier installation's settings.
    if (CopySettingsFromOldVersion())
        log.done("settings of the application key", {});
    else
        log.done("settings of the application key", "first run, no earlier settings found");
    log.notYet("audio and picture folders");
    return true;
}

// Call it once, on the thread that ran BeginStartup, and only after that returned true: the
// failure paths leave no initialisation to balance.
void EndStartup() {
    CoUninitialize();
}

}  // namespace shell
