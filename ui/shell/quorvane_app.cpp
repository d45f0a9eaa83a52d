#include "ui/shell/quorvane_app.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/aud_progress_sinks.h"
#include "ui/shell/record_preview.h"

#include <optional>

#include "ui/shell/hardware_owner.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_bindings_host.h"
#include "ui/shell/key_routing.h"
#include "ui/shell/main_frame.h"

#include <sched.h>

#include <cfenv>
#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/data/aud_layer.h"
#include "audio/data/broadcast_wave.h"
#include "files/omf_missing_file.h"
#include "foundation/settings/reg_key.h"
#include "ui/framework/dialogs/tip_dlg.h"
#include "ui/shell/main_frame_commands.h"
#include "foundation/settings/user_paths.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/settings/version_info.h"
#include "foundation/threads/debug_log.h"
#include "foundation/threads/recursive_lock.h"
#include "foundation/threads/schedule_thread.h"
#include "foundation/threads/thread_msg.h"
#include "interfaces/aud_config.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_documents.h"
#include "interfaces/shell_dialogs.h"
#include "interfaces/time_view_dialogs.h"
#include "midi/engine/seq_engine.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_settings.h"
#include "midi/instruments/name_list.h"
#include "midi/instruments/soundfonts.h"
#include "midi/ui/soundfonts_dlg.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/time/callback_timers.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/system/clock.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/ui/dde.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/mdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/view_factory_registry.h"
#include "foundation/text/string_helpers.h"
#include "ui/framework/dialogs/file_dialog_ex.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/input.h"
#include "platform/ui/window_picture.h"
#include "ui/shell/app_view.h"
#include "ui/shell/command_line.h"
#include "ui/shell/dde_server.h"
#include "ui/shell/first_run.h"
#include "ui/shell/instr_mgr_host_app.h"
#include "ui/shell/midi_activity_monitor.h"
#include "ui/shell/about_box.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_prompt.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"

namespace {

constexpr char16_t kAppName[] = u"Vexil";
constexpr char16_t kVersionKey[] = u"4.0";
constexpr char16_t kProfile[] = u"QUORVANE.INI";
constexpr char16_t kProfileSection[] = u"WINBRUX";
constexpr char16_t kCompanyKey[] = u"Software\\Quorvane Music Software";
constexpr char16_t kSharedUtilitiesKey[] = u"Software\\Quorvane Music Software\\Shared Utilities";

// The notation's private music font, beside the program; whether this start added it.
bool g_musicFontAdded = false;
CString MusicFontPath() {
    CString path = foundation::ProgramFolder();
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'/') path += u"/";
    return path + u"ZrbNote.ttf";
}

// Message ids of start-up.
constexpr UINT kIdsNoProjectDir = 17108;
constexpr UINT kIdsEngineAlreadyStarted = 17140;
constexpr UINT kIdsNoAudioFirst = 17141;  // 17141-17144 by the engine's result 2-5
constexpr UINT kIdsEngineFailed = 17145;
constexpr UINT kIdsCannotOpenLog = 17455;
constexpr UINT kIdsOleFailed = 26703;

// File commands and their texts.
constexpr UINT kCmdFileNewFromDialog = 32947;
constexpr UINT kCmdAppAbout = 57664;  // the framework's About command
constexpr UINT kCmdShowTips = 32939;
constexpr UINT kCmdDoNothing = 32834;

// The SoundFont support's dialogs while the engine runs.
std::unique_ptr<CSoundFontHost>& SoundFontHost() {
    static std::unique_ptr<CSoundFontHost> host;
    return host;
}

// The application's key table and the main window's resources.
constexpr UINT kAppAccelerators = 200;

// Commands of the main frame that Play and Stop run.
constexpr UINT kCmdPlay = 32797;
constexpr UINT kCmdStop = 32799;

// Timer messages start idle processing at most this often.
constexpr std::uint32_t kIdleTimerIntervalMs = 500;

CQuorvaneApp* g_app = nullptr;
thread_local bool t_mainThread = false;

// A string value of HKEY_LOCAL_MACHINE, empty when absent.
std::u16string ReadMachineString(const char16_t* subKey, const char16_t* name, bool* present = nullptr) {
    if (present) *present = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::u16string value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        if (present) *present = true;
        value.resize(size / sizeof(WCHAR) + 1);
        DWORD bytes = static_cast<DWORD>(value.size() * sizeof(WCHAR));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
            ERROR_SUCCESS) {
            value.resize(bytes / sizeof(WCHAR));
            while (!value.empty() && value.back() == 0) value.pop_back();
        } else {
            value.clear();
        }
    }
    RegCloseKey(key);
    return value;
}

// This system has no installer: the first start on a machine records the project folder that
// an installation would have recorded, inside the configuration folder. A value that exists
// (even empty) is the machine's and is left alone.
void RecordInstallationDefaults() {
    bool present = false;
    ReadMachineString(kCompanyKey, u"ProjectDir", &present);
    if (present) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCompanyKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const std::u16string folder = (platform::configFolder() / "Projects").u16string();
    RegSetValueExW(key, u"ProjectDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

std::u16string ReadIniString(const char16_t* file, const char16_t* section, const char16_t* key) {
    WCHAR buffer[1024] = {};
    GetPrivateProfileStringW(section, key, u"", buffer, 1024, file);
    return buffer;
}

std::string Utf8(const CString& text) { return platform::text::toUtf8(std::u16string(text.GetString())); }

CString ResourceString(UINT id) {
    const std::u16string* text = resources::strings().find(id);
    return CString(text ? text->c_str() : u"");
}

// The program's version block value, empty when missing.
CString VersionValue(const char16_t* name) {
    CString out;
    GetModuleVersionString(nullptr, CString(u"\\StringFileInfo\\040904b0\\") + name, &out);
    return out;
}

}  // namespace

CQuorvaneApp* GetQuorvaneApp() { return g_app; }

BOOL IsMainThread() { return t_mainThread ? TRUE : FALSE; }

CQuorvaneApp::CQuorvaneApp(shell::StartupLog& log, CQuorvaneAppParts parts)
    : CBaseApp(kAppName, kVersionKey), m_log(log), m_parts(std::move(parts)) {
    if (!m_parts.startSequencer) m_parts.startSequencer = [](std::int32_t model) { return StartSequencerEngine(model, FALSE); };
    if (!m_parts.prompt) m_parts.prompt = &shell::GetShellPrompt();
    if (!m_parts.stopSequencer) m_parts.stopSequencer = &StopSequencerEngine;
    if (!g_app) g_app = this;
    // The folders resolve as they are made, each child after its parent.
    struct FolderRow {
        const char16_t* name;
        int parent;
    };
    static constexpr FolderRow kFolders[kUserFolderCount] = {
        {u"WrkFolder", -1},          {u"TplFolder", kWrkFolder},     {u"QemFolder", kWrkFolder},
        {u"LayoutFolder", kWrkFolder}, {u"WavFileFolder", -1},        {u"VideoFileFolder", kWavFileFolder},
        {u"SysxFileFolder", kWrkFolder}, {u"PlayListFolder", kWrkFolder}, {u"GrooveFolder", kWrkFolder},
        {u"PanelFolder", kWrkFolder}, {u"HelpFolder", -1},           {u"PatternFolder", -1},
        {u"DrumMapFolder", -1},
    };
    for (int i = 0; i < kUserFolderCount; ++i) {
        const CUserPath* parent = kFolders[i].parent >= 0 ? m_folders[kFolders[i].parent].get() : nullptr;
        m_folders[i] = std::make_unique<CUserPath>(static_cast<std::uint32_t>(i), kFolders[i].name, parent);
    }
    // The framework's map runs New and Open (virtual); the update that locks them is ours.
    for (UINT id : {ID_FILE_NEW, ID_FILE_OPEN})
        onUpdateCommandUI(id, [this](CCmdUI* ui) { OnUpdateFileCommand(ui); });
    onUpdateCommandUI(kCmdFileNewFromDialog, [this](CCmdUI* ui) { OnUpdateFileNewFromDialog(ui); });
    onCommand(kCmdFileNewFromDialog, [this] { OnFileNewFromDialog(); });
    onCommand(kCmdShowTips, [this] { OnShowTips(); });
    onUpdateCommandUI(ID_WINDOW_LAYOUTS, [this](CCmdUI* ui) { OnUpdateWindowLayouts(ui); });
    onCommand(ID_WINDOW_LAYOUTS, [this] { OnWindowLayouts(); });
    // A command every build of the menus carries that does nothing and is always there.
    onCommand(kCmdDoNothing, [] {});
    if (m_parts.dialogs) shell::SetShellDialogs(m_parts.dialogs);
    m_keyBindingsHost = std::make_unique<shell::AppKeyBindingsHost>(*this);
    // Keys bound to a script file run it through the script language's runner.
    m_keyBindingsHost->SetScriptRunner(m_parts.scriptRunner);
    m_keyBindings = std::make_unique<shell::CKeyBindings>(*m_keyBindingsHost);
    onCommand(kCmdAppAbout, [this] { OnAppAbout(); });
}

CQuorvaneApp::~CQuorvaneApp() {
    if (g_app == this) {
        g_app = nullptr;
        // The project hand-over's callbacks reach into the current application; a hand-over
        // timer still pending on a surviving window must find nothing to call.
        shell::ResetHardwareHandOver();
    }
    if (m_parts.dialogs && shell::GetShellDialogs() == m_parts.dialogs) shell::SetShellDialogs(nullptr);
    // Destroyed children first.
    for (int i = kUserFolderCount - 1; i >= 0; --i) m_folders[i].reset();
}

BOOL CQuorvaneApp::InitApplication() {
    // 1-2. Component runtime, locale, the main-thread flag.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        m_log.failed("the component runtime could not be initialised");
        return FALSE;
    }
    m_comStarted = true;
    std::setlocale(LC_ALL, "");
    t_mainThread = true;
    std::error_code ec;
    const std::filesystem::path config = platform::ensureConfigFolder(ec);
    if (config.empty()) {
        m_log.failed(std::string("no configuration folder: ") + (ec ? ec.message() : "set VEXIL_HOME or HOME"));
        return FALSE;
    }
    m_log.done("configuration folder", config.string());

    // 3-4. The INI profile and one running instance per user.
    SetIniFile(kProfile, kProfileSection);
    const std::u16string instanceName = std::u16string(kAppName) + u" " + kVersionKey;
    if (!CheckSingleInstance(instanceName.c_str())) {
        m_log.done("single-instance check", "another instance runs; it was asked to come forward");
        return FALSE;
    }
    m_log.done("single-instance check", "MultipleInstance=" + std::to_string(GetIniInt(u"MultipleInstance", 0)));
    return RunStartSteps();
}

BOOL CQuorvaneApp::RunStartSteps() {
    // 5. The registry root: the framework's own values (the recent files) live in the
    // application key too.
    SetRegistryKey(u"Quorvane Music Software\\Vexil");
    m_strProfileName = kVersionKey;
    // 6. Bound to the first processor when asked.
    {
        CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
        if (key.GetDWord(u"ForceProcessAffinity", 0) != 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            sched_setaffinity(0, sizeof(set), &set);
            m_log.done("process affinity", "first processor only");
        }
    }
    // 7. The display name is the product's already. 8. The resource module is built in.
    m_log.done("resource module", std::to_string(resources::strings().size()) + " strings");

    // 9. The install folder, without a trailing separator.
    RecordInstallationDefaults();
    std::u16string install = ReadMachineString(kSharedUtilitiesKey, u"InstallDirectory");
    if (!install.empty() && (install.back() == u'/' || install.back() == u'\\')) install.pop_back();
    m_strInstallDir = install.c_str();
    m_log.done("install folder", install.empty() ? "none recorded" : platform::text::toUtf8(install));

    // 10. Help: the help file beside the program.
    GetHelpHost().Init(nullptr, nullptr, u"Vexil.chm");
    // 11. The media graph support is part of the program here; there is nothing to look for.

    // 12. The debug log and the program's version.
    const std::string& version = m_parts.version;
    foundation::SetModuleVersionBlock(nullptr, "\\StringFileInfo\\040904b0\\ProductName=Vexil\n"
                                               "\\StringFileInfo\\040904b0\\FileVersion=" + version + "\n"
                                               "\\StringFileInfo\\040904b0\\ProductVersion=" + version + "\n"
                                               "\\StringFileInfo\\040904b0\\Comments=Multitrack MIDI and audio "
                                               "workstation\n");
    foundation::AppLog().Open("VEXIL");
    m_logOpened = true;
    foundation::AppLog().Trace("%s %s\n", Utf8(VersionValue(u"ProductName")).c_str(), Utf8(VersionValue(u"FileVersion")).c_str());
    m_log.done("version information", version);

    // 13. The interface language; text cleaning and the file readers ask the switch.
    InitLanguage();
    SetJapaneseUI(IsJapaneseUI());
    m_log.done("interface language", IsJapaneseUI() ? "Japanese" : "not Japanese");

    // 14. The services of the lower subsystems, then the engine.
    if (m_parts.connectServices) {
        m_parts.connectServices();
        m_servicesConnected = true;
    } else {
        m_log.notYet("services of the lower subsystems");
    }
    if (!StartEngine()) return FALSE;
    // 15. No control-surface host exists yet, so no transport listener is installed.

    // 16-17. Character set and the shared fonts.
    const bool japanese = IsJapaneseUI();
    m_nCharSet = japanese ? 128 : 1;
    m_bDoubleByte = japanese ? 1 : 0;
    {
        CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
        const int height = static_cast<int>(key.GetDWord(u"AppFontHeight", 8));
        WCHAR normal[260] = {};
        WCHAR small[260] = {};
        key.GetStringBuf(u"FontNormal", ResourceString(16201).GetString(), normal, sizeof(normal));
        key.GetStringBuf(u"FontSmall", ResourceString(16202).GetString(), small, sizeof(small));
        CreateDisplayFonts(height, m_nCharSet, 600, normal, small);
        // 18. The private music font of the notation (beside the program; the notation refuses
        // to draw without it) and the halftone palette (the panels' palette comes with them).
        g_musicFontAdded = AddFontResourceExW(MusicFontPath().GetString(), FR_PRIVATE, nullptr) > 0;
        m_log.done("music font", g_musicFontAdded ? "installed" : "ZrbNote.ttf not found beside the program");
        CreateHalftonePalette();
        // 19. Menus, the now-time refresh and the meter periods.
        m_bMultiColMenus = key.GetDWord(u"MultiCol Menus", 1);
        m_bUpdateNowOnTimer = key.GetDWord(u"UpdateNowOnTimer", 1);
        m_nVUMeterPeriod = key.GetDWord(u"VUMeterPeriod", 40);
        m_nEQPlotPeriod = key.GetDWord(u"EQPlotPeriod", 200);
    }
    m_log.done("display fonts and options", "UpdateNowOnTimer=" + std::to_string(m_bUpdateNowOnTimer));
    // 20. Drum-map presets come with their part. 21. The command line and the splash are the
    // shell command's (RunCommandLine).
    m_log.notYet("drum-map presets");

    // 22-23. Plug-in exclusions and managers.
    if (m_parts.startPlugIns) {
        m_plugInsStarted = true;
        if (!m_parts.startPlugIns()) return FALSE;
    } else {
        m_log.notYet("plug-in managers");
    }
    // 24. The view types the application registered load their settings.
    if (!RegisterAppViewFactories()) {
        m_log.failed("a view type's settings could not be loaded");
        return FALSE;
    }
    m_log.done("view types", std::to_string(GetAppViewFactoryRegistry().GetCount()) + " registered");
    // 25. The timer thread.
    CScheduleThread::GetScheduleThread().Start(0);
    // 26. The OMF import's missing-media handler (the progress sink and the missing-audio
    // handler come with their dialogs).
    InstallOMFMissingFileHandler();
    m_log.done("timer thread and missing-media handler", {});
    // 27. The peaks of the live recording preview.
    if (FAILED(InitRecordPreviewBuffer())) return FALSE;
    return TRUE;
}

BOOL CQuorvaneApp::ResolveAudioFolders() {
    const std::u16string projectDir = ReadMachineString(kCompanyKey, u"ProjectDir");
    if (projectDir.empty()) {
        ShowMessageById(kIdsNoProjectDir, 0);
        return FALSE;
    }
    const char16_t* kAudIni = u"AUD.INI";
    if (ReadIniString(kAudIni, u"Aud", u"DataDir").empty())
        WritePrivateProfileStringW(u"Aud", u"DataDir", (projectDir + u"/Audio Data").c_str(), kAudIni);
    if (ReadIniString(kAudIni, u"Aud", u"PictureDir").empty())
        WritePrivateProfileStringW(u"Aud", u"PictureDir", (projectDir + u"/Picture Cache").c_str(), kAudIni);
    return TRUE;
}

BOOL CQuorvaneApp::StartEngine() {
    // 1-2. First run on this machine: the earlier installation's settings, then the folders.
    {
        CAppRegKey machine(u"", 1, kRegRootLocalMachine, TRUE);
        if (machine.GetDWord(u"Migrated Existing Preferences", 0) == 0) {
            shell::RunFirstTimeSetup();
            m_log.done("first-run set-up", platform::text::toUtf8(shell::GetFirstRunState().chosen.str()));
            machine.SetDWord(u"Migrated Existing Preferences", 1);
            if (!ResolveAudioFolders()) return FALSE;
        }
    }
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    // 3. The receive mask new input settings start with, as the user last stored it.
    CSeqInputProps::SetDefaultFilterMask(key.GetDWord(u"RxEventMask", CSeqInputProps::GetDefaultFilterMask()));
    // 4. The driver model: anything but wave, kernel streaming and ASIO becomes kernel streaming.
    std::int32_t model = static_cast<std::int32_t>(key.GetDWord(u"Core", 0));
    if (model != kDriverModelWave && model != kDriverModelKs && model != kDriverModelAsio) model = kDriverModelKs;
    key.SetDWord(u"Core", static_cast<std::uint32_t>(model));

    // 5. The engine's answer.
    const std::int32_t result = m_parts.startSequencer(model);
    m_log.done("sequencer engine", "Core=" + std::to_string(model) + " result=" + std::to_string(result));
    if (result == kSeqEngineAlreadyStarted) {
        ShowMessageById(kIdsEngineAlreadyStarted, 0);
        return FALSE;
    }
    if (result != kSeqEngineStarted && (result < kSeqEngineNoAudioUnregistered || result > kSeqEngineNoAudioOther)) {
        ShowMessageById(kIdsEngineFailed, 0);
        return FALSE;
    }
    m_engineStarted = true;
    if (result != kSeqEngineStarted) ShowMessageById(kIdsNoAudioFirst + (result - kSeqEngineNoAudioUnregistered), 0);

    // 6. The audio engine's latency, the MIDI activity icon, the instrument host and the SoundFont
    // manager.
    if (IAudConfig* config = GetEngineConfig()) {
        config->SetTimeCriticalLatency(static_cast<std::int32_t>(key.GetDWord(u"TimeCriticalLatency", 30)));
        config->Release();
    }
    shell::InitMidiActivityMonitor();
    shell::ConnectEngineNotices(true);
    m_instrumentHost = std::make_unique<shell::CInstrMgrHostApp>();
    SetInstrumentPortProvider(m_instrumentHost.get());
    SetNoteNameProvider(&CPitchStr::Get());
    // The SoundFont support's file dialog starts in the project folder the file dialogs use.
    SoundFontHost() = std::make_unique<CSoundFontHost>(
        [this] { return std::u16string(GetUserFolder(kWrkFolder).GetCurrentPath().GetString()); });
    SetSoundFontHost(SoundFontHost().get());
    m_log.done("SoundFont manager", LoadSoundFontManager() ? "loaded" : "not installed");
    return TRUE;
}

BOOL CQuorvaneApp::InitInstance() {
    // 1. The component runtime is up already. 2. Eight recent files.
    LoadStdProfileSettings(8);
    // 3. Options.
    LoadOptions();
    // 4. The audio engine's copy-on-import flag wins over the option.
    if (IAudConfig* config = GetEngineConfig()) {
        std::int32_t copy = 0;
        const HRESULT hr = config->GetCopyOnImport(&copy);
        config->Release();
        if (FAILED(hr)) return FALSE;
        if (static_cast<std::uint32_t>(copy) != m_bAlwaysCopyAudio) SetAlwaysCopyAudio(static_cast<std::uint32_t>(copy));
    }
    // 5. Document templates and the application's key table.
    if (m_parts.addDocTemplates) {
        if (!m_parts.addDocTemplates(*this)) return FALSE;
    } else {
        m_log.notYet("document templates");
    }
    m_hAccelApp = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kAppAccelerators));
    // 6. Window layouts. 7. The view types' share of start-up. 8. The clipboard formats; the
    // script interpreter and screen colours come with their parts.
    LoadWindowLayoutOptions();
    if (!NotifyFactoriesInitInstance()) return FALSE;
    RegisterClipboardFormats();
    SetAudProgressAdvise(&GetSingleAudAdvise());
    // 9. The plug-in lists were loaded with the managers.
    // 10. The broadcast-wave originator.
    {
        const CString product = VersionValue(u"ProductName");
        const CString productVersion = VersionValue(u"ProductVersion");
        const CString fileVersion = VersionValue(u"FileVersion");
        SetBroadcastWaveOriginator(product.GetString(), productVersion.GetString(), fileVersion.GetString());
    }
    // 11. Floating-point exceptions stay masked.
    fedisableexcept(FE_ALL_EXCEPT);
    // 12. Tool tips.
    {
        CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
        COurToolTipCtrl::ActivateAll(key.GetDWord(u"ToolTips", 1) != 0 ? TRUE : FALSE);
    }
    // 13-15. The main frame.
    if (m_parts.createMainFrame) {
        CFrameWnd* frame = m_parts.createMainFrame(*this);
        if (!frame) return FALSE;
        m_pMainWnd = frame;
        m_hMainWnd = frame->m_hWnd;
    } else {
        m_log.notYet("main window");
    }
    // The hint window screen readers follow.
    shell::EnsureHintWindow(m_nAccessibilityMode);
    // 16. Instrument definitions and assignments (a missing MASTER.INS shows 17181 and goes on).
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    if (!ec) LoadInstrumentSettings(folder);
    m_log.done("instrument definitions", {});
    // 17-18. The command line and its shell command.
    if (m_parts.processShellCommand) {
        if (!m_parts.processShellCommand(*this)) return FALSE;
    } else {
        m_log.notYet("command line");
    }
    // 19. No unhandled-exception filter: a crash ends the process as usual here.
    // 20. The media runtime (a missing one fails only the features that need it). 21. Running.
    if (m_parts.loadMediaRuntime) m_parts.loadMediaRuntime();
    return TRUE;
}

int CQuorvaneApp::Run() {
    // A server that cannot start leaves the program without DDE, silently.
    shell::RegisterDdeServer({[this] { return m_bPlaying != 0; }, [this] { return GetActiveProjectDocument(); },
                              m_parts.scripts});
    const int code = CBaseApp::Run();
    shell::UnregisterDdeServer();
    return code;
}

BOOL CQuorvaneApp::PreTranslateMessage(MSG* pMsg) {
    if (!pMsg) return FALSE;
    // 1. While the transport runs, the main window's system menu cannot close it.
    if (m_bPlaying && pMsg->message == WM_SYSCOMMAND && (pMsg->wParam & 0xFFF0) == SC_CLOSE && m_pMainWnd &&
        pMsg->hwnd && pMsg->hwnd == m_pMainWnd->m_hWnd)
        return TRUE;
    // 2. A thread message registered by CThreadMsg goes to its handler.
    if (!pMsg->hwnd &&
        CThreadMsg::DispatchThreadMessage(platform::ThreadMessage{pMsg->message, pMsg->wParam, pMsg->lParam}))
        return TRUE;
    // 3-4. Key presses go to the key bindings, view cycling or the focused window.
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN)
        if (const std::optional<BOOL> routed = shell::RouteKeyDown(*this, pMsg)) return *routed;
    return CBaseApp::PreTranslateMessage(pMsg);
}

BOOL CQuorvaneApp::ProcessMessageFilter(int code, MSG* lpMsg) {
    if (code == MSGF_DDEMGR && lpMsg) {
        TranslateMessage(lpMsg);
        DispatchMessageW(lpMsg);
        return TRUE;
    }
    return CBaseApp::ProcessMessageFilter(code, lpMsg);
}

BOOL CQuorvaneApp::OnIdle(LONG lCount) {
    const BOOL more = CBaseApp::OnIdle(lCount);
    if (lCount >= 0) DoIdleWork();
    if (lCount == 0) ApplyPendingModifiedFlags();
    // Idle time comes only once nothing is left to paint: the window has painted.
    if (m_closeAfterFirstPaint) {
        CFrameWnd* frame = GetMainFrame();
        if (frame && IsWindowVisible(frame->m_hWnd)) {
            m_closeAfterFirstPaint = false;
            if (!m_firstPaintPicture.empty() && !platform::ui::saveWindowPicture(frame->m_hWnd, m_firstPaintPicture))
                m_log.failed("the window's picture could not be saved to " + m_firstPaintPicture);
            if (m_firstPainted) std::exchange(m_firstPainted, {})();
            frame->PostMessage(WM_CLOSE, 0, 0);
        }
    }
    if (m_bUpdateNowOnTimer) return more;
    // Without the main frame's timer the idle loop drives the now time for the whole run.
    return more || m_bPlaying ? TRUE : FALSE;
}

BOOL CQuorvaneApp::IsIdleMessage(MSG* pMsg) {
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_NCMOUSEMOVE) return FALSE;
    if (pMsg->message == WM_TIMER) {
        const std::uint32_t now = GetTickCount();
        if (m_idleTimerSeen && now - m_lastIdleTimerTick < kIdleTimerIntervalMs) return FALSE;
        m_idleTimerSeen = true;
        m_lastIdleTimerTick = now;
        return TRUE;
    }
    return CBaseApp::IsIdleMessage(pMsg);
}

void CQuorvaneApp::ShutdownEngine() {
    if (!m_engineStarted) return;
    m_engineStarted = false;
    UnloadSoundFontManager();
    SetSoundFontHost(nullptr);
    SoundFontHost().reset();
    shell::ExitMidiActivityMonitor();
    shell::ConnectEngineNotices(false);
    if (ISeqEngineState* engine = GetSeqEngineState()) engine->SetCurrentSeq(nullptr, 0);
    SetNoteNameProvider(nullptr);
    SetInstrumentPortProvider(nullptr);
    m_instrumentHost.reset();
    m_parts.stopSequencer();
}

int CQuorvaneApp::ExitInstance() {
    // 1. The media runtime goes first. 2. No pattern list is loaded here. 3. The transport listener goes.
    if (m_parts.unloadMediaRuntime) m_parts.unloadMediaRuntime();
    SetTransportListener(nullptr);
    // 4. Control surfaces come with their part. 5. The internal clipboard.
    ClearClipboardSeq();
    SetAudProgressAdvise(nullptr);
    // 6. The engine side.
    ShutdownEngine();
    // 7. The shared pens and brushes come with the colour table. The private music font goes.
    if (g_musicFontAdded) RemoveFontResourceExW(MusicFontPath().GetString(), FR_PRIVATE, nullptr);
    g_musicFontAdded = false;
    // 8. The plug-in managers, then the services the engine and the plug-ins used.
    if (m_plugInsStarted && m_parts.stopPlugIns) m_parts.stopPlugIns();
    m_plugInsStarted = false;
    if (m_servicesConnected && m_parts.disconnectServices) m_parts.disconnectServices();
    m_servicesConnected = false;
    // 9. The bitmap cache and every view factory's settings.
    CBitmapCache::FreeInstance();
    SaveAllFactorySettings();
    // 10. Help; the key table goes with the rest of the resources.
    GetHelpHost().Shutdown();
    shell::DestroyHintWindow();
    if (m_hAccelApp) DestroyAcceleratorTable(m_hAccelApp);
    m_hAccelApp = nullptr;
    // 11. A log client that counted errors says where they went.
    if (m_logOpened) {
        if (ILogServer* server = foundation::AppLog().GetServer()) {
            std::int32_t count = 0;
            WCHAR* name = nullptr;
            if (SUCCEEDED(server->GetCount(9, &count)) && count != 0 &&
                SUCCEEDED(server->GetChannelName(foundation::AppLog().GetChannel(), &name)) && name) {
                CString text;
                text.Format(ResourceString(kIdsCannotOpenLog).GetString(), count, name);
                ShowMessage(text.GetString(), 0);
                CoTaskMemFree(name);
            }
        }
        foundation::AppLog().Close();
        m_logOpened = false;
    }
    // 12. The live recording preview's peaks, then the framework's exit.
    FreeRecordPreviewBuffer();
    const int code = CBaseApp::ExitInstance();
    if (m_comStarted) CoUninitialize();
    m_comStarted = false;
    return code;
}

void CQuorvaneApp::OnAppAbout() {
    shell::CAboutDlg about;
    about.DoModal();
}

void CQuorvaneApp::HandHardwareTo(IProjectDocument* project) {
    if (m_parts.switchHardwareProject) m_parts.switchHardwareProject(project);
}

BOOL CQuorvaneApp::RunCommandLine() {
    // 17. The command line as the framework reads it, with the toolbar switch.
    CCommandLineInfoExt info;
    std::vector<char*> argv{const_cast<char*>("vexil")};
    for (std::string& argument : m_arguments) argv.push_back(argument.data());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    m_bDefaultToolBars = info.m_bDefaultToolBars ? 1 : 0;
    // 21. A plain start (a new project) shows the splash for at least two seconds.
    const bool splash = !m_leaveOutSplash && info.m_bShowSplash && info.m_nShellCommand == CCommandLineInfo::FileNew;
    if (splash) shell::ShowSplashScreen(2000);
    if (info.m_bRunEmbedded || info.m_bRunAutomation) return TRUE;
    // 18.1 The shell command: the file to open, else a new project.
    if (!ProcessShellCommand(info)) {
        shell::HideSplashScreen(TRUE);
        return FALSE;
    }
    // 18.2 The main window shows as the frame placed itself, and paints.
    if (CFrameWnd* frame = GetMainFrame()) {
        if (!IsWindowVisible(frame->m_hWnd)) frame->ShowWindow(SW_SHOWMAXIMIZED);
        frame->UpdateWindow();
    }
    if (splash) {
        shell::HideSplashScreen(FALSE);
        // 18.3 The tip of the day, the warnings about missing MIDI ports and the quick-start
        // dialog, each as its setting asks. A run that closes at its first paint (a developer's
        // timing or picture) shows no dialog that would hold that paint back.
        if (!m_closeAfterFirstPaint && CTipDlg::ShowsAtStartup()) {
            CTipDlg tip(GetMainFrame());
            tip.DoModal();
        }
        IShellDialogs* dialogs = shell::GetShellDialogs();
        if (dialogs && dialogs->HasDialog(IShellDialogs::Dialog::kMidiPortCheck))
            dialogs->RunDialog(IShellDialogs::Dialog::kMidiPortCheck, GetMainFrame());
        if (!m_closeAfterFirstPaint &&
            CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).GetDWord(shell::kShowQuickStartValue, 1) != 0)
            shell::RunQuickStartDialog(GetMainFrame());
    }
    return TRUE;
}

void CQuorvaneApp::CloseAfterFirstPaint(std::string picturePath, std::function<void()> painted) {
    m_closeAfterFirstPaint = true;
    m_firstPaintPicture = std::move(picturePath);
    m_firstPainted = std::move(painted);
}

CFrameWnd* CQuorvaneApp::GetMainFrame() const {
    CFrameWnd* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
    return frame && frame->m_hWnd ? frame : nullptr;
}

BOOL CQuorvaneApp::IsHighContrast() const {
    auto* frame = dynamic_cast<CMainFrame*>(GetMainFrame());
    return frame && frame->IsHighContrast();
}

IMainFrameServices* CQuorvaneApp::GetMainFrameServices() const {
    return dynamic_cast<IMainFrameServices*>(GetMainFrame());
}

void CQuorvaneApp::PollTransport() {
    if (m_bPlaying && m_parts.pollTransportState) m_parts.pollTransportState();
}

void CQuorvaneApp::ShowMessage(LPCWSTR text, UINT helpContext) {
    // The splash window must not cover the box.
    shell::SetSplashTopmost(FALSE);
    m_parts.prompt->ShowMessage(kAppName, text ? text : u"", PROMPT_ICON_WARNING,
                                static_cast<std::int32_t>(helpContext));
    shell::SetSplashTopmost(TRUE);
}

BOOL CQuorvaneApp::SetHintWindowText(LPCWSTR text) {
    shell::CAccessibilityWnd* hint = shell::GetHintWindow();
    if (!hint || !hint->m_hWnd) return FALSE;
    return SetWindowTextW(hint->m_hWnd, text ? text : u"");
}

int CQuorvaneApp::PickMarkerTime(void*, void* ticks) {
    ITimeViewDialogs* dialogs = GetTimeViewDialogs();
    CBaseDocument* doc = GetActiveBaseDocument();
    std::int64_t uticks = -1;
    if (!dialogs || !doc || !ticks || !dialogs->PickMarkerTime(doc, &uticks))
        return 0;
    *static_cast<std::int32_t*>(ticks) = static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
    return 1;
}

void CQuorvaneApp::ShowMessageById(UINT id, UINT helpContext) {
    ShowMessage(ResourceString(id).GetString(), helpContext);
}

void CQuorvaneApp::SetStatusLine(const CString& text) {
    if (IMainFrameServices* frame = GetMainFrameServices()) frame->SetStatusText(text);
}

void CQuorvaneApp::Play() {
    if (CFrameWnd* frame = GetMainFrame()) frame->SendMessage(WM_COMMAND, kCmdPlay, 0);
}

void CQuorvaneApp::Stop() {
    if (CFrameWnd* frame = GetMainFrame()) frame->SendMessage(WM_COMMAND, kCmdStop, 0);
}

void CQuorvaneApp::NotifyAllDocs(std::int32_t hint, std::intptr_t argument) {
    for (CDocTemplate* docTemplate : GetDocTemplates()) {
        const std::vector<CDocument*> documents = docTemplate->GetDocuments();
        for (CDocument* document : documents) {
            if (auto* project = dynamic_cast<IProjectDocument*>(document)) project->Notify(nullptr, hint, argument);
        }
    }
}

IProjectDocument* CQuorvaneApp::GetActiveProjectDocument() const {
    CFrameWnd* frame = GetMainFrame();
    if (!frame) return nullptr;
    CFrameWnd* active = frame;
    if (auto* mdi = dynamic_cast<CMDIFrameWnd*>(frame)) active = mdi->MDIGetActive();
    CView* view = active ? active->GetActiveView() : nullptr;
    return view ? dynamic_cast<IProjectDocument*>(view->GetDocument()) : nullptr;
}

IProjectDocument* CQuorvaneApp::GetWorkingProjectDocument() const {
    if (!m_bPlaying) return GetActiveProjectDocument();
    CSeq* current = CurrentEngineSeq();
    ISeqDocuments* documents = GetSeqDocuments();
    return current && documents ? documents->GetDocFromSeq(current) : nullptr;
}

void CQuorvaneApp::DoIdleWork() {
    if (!GetMainFrame()) return;
    // 1. Due callback timers of the time servers.
    CCallbackTimers::Instance().ProcessDue();
    // 2. The active document, and while playing the document of the engine's current project.
    IProjectDocument* active = GetActiveProjectDocument();
    IProjectDocument* playing = active;
    if (m_bPlaying) {
        CSeq* current = CurrentEngineSeq();
        if (!active || active->GetSeq() != current) {
            ISeqDocuments* documents = GetSeqDocuments();
            playing = current && documents ? documents->GetDocFromSeq(current) : nullptr;
        }
    }
    // 3. The render engine's restart request comes with the render engine's pending flag.
    // 4. Dropouts are counted while stopped.
    if (!m_bPlaying) {
        if (IMainFrameServices* frame = GetMainFrameServices()) frame->CheckDropouts();
    }
    // 5. The now time, and while playing the transport poll.
    if (UpdateNowTime(active, playing) && m_bPlaying) PollTransport();
}

std::int64_t CQuorvaneApp::NowWholeTicks(CSeq* seq) const {
    if (!seq)
        return -1;
    // The engine does not write the time last set while it plays.
    if (m_bPlaying && seq->GetTimeServer())
        return seq->GetNowWholeTicks();
    return (seq->GetNowTicks() + 0x8000) >> 16;
}

BOOL CQuorvaneApp::UpdateNowTime(IProjectDocument* activeDoc, IProjectDocument* playingDoc) {
    // The playing project's time follows the engine; another project's is the time last set.
    auto wholeTicks = [this, playingDoc](IProjectDocument* doc) -> std::int64_t {
        CSeq* seq = doc->GetSeq();
        if (doc == playingDoc)
            return NowWholeTicks(seq);
        return seq ? (seq->GetNowTicks() + 0x8000) >> 16 : -1;
    };
    BOOL result = FALSE;
    if (playingDoc) {
        bool read = false;
        if (!m_bPlaying) {
            read = wholeTicks(playingDoc) != m_playingNow;
        } else {
            const std::int64_t ms = GetTimeMsec();
            const bool tooSoon = m_nowClockRead && ms >= m_lastNowUpdateMs &&
                                 ms - m_lastNowUpdateMs <= static_cast<std::int64_t>(m_nNewTimeUpdateDeltaMs);
            if (!tooSoon) {
                m_nowClockRead = true;
                m_lastNowUpdateMs = ms;
                read = true;
            }
        }
        if (read) {
            result = TRUE;
            const std::int64_t now = wholeTicks(playingDoc);
            if (now != m_playingNow) {
                m_playingNow = now;
                if (IMainFrameServices* frame = GetMainFrameServices()) frame->RefreshNowTime();
                playingDoc->Notify(nullptr, 14, static_cast<std::intptr_t>(now));
            }
        }
    }
    if (activeDoc && activeDoc != playingDoc) {
        const std::int64_t now = wholeTicks(activeDoc);
        if (now != m_activeNow) {
            m_activeNow = now;
            activeDoc->Notify(nullptr, 14, static_cast<std::intptr_t>(now));
        }
    }
    return result;
}

int RunApplication(CQuorvaneApp& app) {
    if (!app.InitApplication() || !app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    if (!app.GetMainFrame()) {
        app.m_log.notYet("message loop (there is no main window to run it for)");
        return app.ExitInstance();
    }
    return app.Run();
}
