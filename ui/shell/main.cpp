// Entry point of the program: runs the start-up sequence as far as the
// subsystems built so far reach, and says plainly which steps it did not take.
// Runs on the main thread, which is the user-interface thread.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "audio/data/aud_event_layer.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/settings_migration.h"
#include "foundation/settings/version_info.h"
#include "midi/automation_host.h"
#include "model/events/audio_event_layer.h"
#include "model/events/shape_event.h"
#include "platform/com/class_registry.h"
#include "platform/system/config_folder.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

namespace {

// The program's INI profile and the section its switches live in.
constexpr char16_t kProfile[] = u"QUORVANE.INI";
constexpr char16_t kProfileSection[] = u"WINBRUX";
constexpr char16_t kSharedUtilitiesKey[] = u"Software\\Quorvane Music Software\\Shared Utilities";

// The program's version block: what the version queries of the foundation
// answer for the program itself.
constexpr char kVersionBlock[] =
    "\\StringFileInfo\\040904b0\\ProductName=Vexil\n"
    "\\StringFileInfo\\040904b0\\FileVersion=" VEXIL_VERSION
    "\n"
    "\\StringFileInfo\\040904b0\\ProductVersion=" VEXIL_VERSION
    "\n"
    "\\StringFileInfo\\040904b0\\Comments=Multitrack MIDI and audio workstation\n";

bool g_verbose = true;

// The automation library ships beside the program. A program started from a
// fresh installation or its build folder finds the classes unregistered and
// registers the library it ships with, then tries once more.
HRESULT startAutomation() {
    HRESULT hr = TheAutomationHost().Start();
    if (hr != REGDB_E_CLASSNOTREG)
        return hr;
    platform::DynamicLibrary library;
    if (!library.load(platform::executableFolder() / "libPelmoxa.so"))
        return hr;
    auto registerServer = library.function<HRESULT (*)()>("DllRegisterServer");
    if (!registerServer)
        return hr;
    const HRESULT registered = registerServer();
    if (FAILED(registered))
        return registered;
    return TheAutomationHost().Start();
}

void done(const char* step, const std::string& detail = {}) {
    if (!g_verbose)
        return;
    if (detail.empty())
        std::printf("  started: %s\n", step);
    else
        std::printf("  started: %s (%s)\n", step, detail.c_str());
}

void notYet(const char* step) {
    if (g_verbose)
        std::printf("  not yet: %s\n", step);
}

// Reads a string value of HKEY_LOCAL_MACHINE, empty when absent.
std::u16string readMachineString(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::u16string value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(WCHAR)) {
        value.resize(size / sizeof(WCHAR));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                             &size) == ERROR_SUCCESS) {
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

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            g_verbose = false;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::puts(
                "usage: vexil [--quiet]\n"
                "Runs the start-up sequence as far as it is built and reports each step.");
            return 0;
        } else {
            std::fprintf(stderr, "vexil: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (g_verbose)
        std::puts("Vexil start-up");

    // 1. Component runtime, locale, INI profile, registry root, resources.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("vexil: the component runtime could not be initialised\n", stderr);
        return 1;
    }
    done("component runtime");
    std::setlocale(LC_ALL, "");
    done("locale");

    std::error_code ec;
    std::filesystem::path config = platform::ensureConfigFolder(ec);
    if (config.empty()) {
        std::fprintf(stderr, "vexil: no configuration folder: %s\n",
                     ec ? ec.message().c_str() : "set VEXIL_HOME or HOME");
        CoUninitialize();
        return 1;
    }
    done("configuration folder", config.string());

    UINT multiple = GetPrivateProfileIntW(kProfileSection, u"MultipleInstance", 0, kProfile);
    done("INI profile", "QUORVANE.INI, MultipleInstance=" + std::to_string(multiple));
    notYet("single-instance check (comes with the application shell)");

    std::u16string install = readMachineString(kSharedUtilitiesKey, u"InstallDirectory");
    done("registry store", install.empty() ? "no install folder recorded"
                                           : "install folder " + platform::text::toUtf8(install));

    const resources::StringTable& strings = resources::strings();
    done("resource module", std::to_string(strings.size()) + " strings");
    foundation::SetModuleVersionBlock(nullptr, kVersionBlock);
    done("version information", VEXIL_VERSION);
    notYet("help file (no help folder is installed yet)");

    // 2. First run: take over an earlier installation's settings.
    if (CopySettingsFromOldVersion())
        done("settings of the application key");
    else
        done("settings of the application key", "first run, no earlier settings found");
    notYet("audio and picture folders");

    // Global options the data model reads, and the audio side of its events.
    {
        CAppRegKey app(u"", 0, kRegRootCurrentUser, FALSE);
        std::uint32_t gainShapeScaling = app.GetDWord(u"GainShapeScaling", 0);
        SetGainShapeScaling(gainShapeScaling);
        done("global options", "GainShapeScaling=" + std::to_string(gainShapeScaling));
    }
    SetAudioEventLayer(&GetAudEventLayer());
    done("audio events of the data model");

    // 3. The sequencer engine's start: so far, the process's one automation
    // transport.
    notYet("driver model");
    if (const HRESULT hr = startAutomation(); SUCCEEDED(hr)) {
        done("automation transport");
    } else {
        std::fprintf(stderr, "vexil: the automation transport could not be created (0x%08X)\n",
                     static_cast<unsigned>(hr));
    }

    // 3-6. Everything else past the foundation waits for its subsystem.
    notYet("sequencer engine, MIDI core, audio layer, transport");
    notYet("plug-in managers, view factories, timer thread, missing-file handlers");
    notYet("options, document templates, accelerators, layouts, script interpreter");
    notYet("main window, control surfaces, instrument definitions, command line");

    if (g_verbose)
        std::puts("Vexil has no user interface yet; stopping.");
    TheAutomationHost().Shutdown();
    CoFreeUnusedLibrariesEx(0, 0);
    SetAudioEventLayer(nullptr);
    CoUninitialize();
    return 0;
}
