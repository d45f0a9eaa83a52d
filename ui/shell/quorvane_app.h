// CQuorvaneApp: the program's one application object. It runs start-up (InitApplication with the
// engine's start, InitInstance), keeps the transport flags, the program-wide options and the
// thirteen user folders, drives idle processing (now-time refresh, transport poll), routes thread
// messages and shuts everything down again in ExitInstance, which tolerates every step that never
// ran. The program creates it in main and destroys it after Run. UI thread only, except
// IsMainThread, which any thread may ask.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "platform/system/cstring.h"
#include "platform/ui/accelerators.h"
#include "ui/framework/app/base_app.h"

class CSeq;
class CDocument;
class CFrameWnd;
class CQuorvaneApp;
class IProjectDocument;
class IScriptRunner;
class IScriptTextRunner;
class IShellDialogs;
class IUserPrompt;
class CDocTemplate;
struct IVUMeter;

namespace shell {
class StartupLog;
class CInstrMgrHostApp;
class CKeyBindings;
class AppKeyBindingsHost;
}  // namespace shell

// What the program's other parts hand the application object. An empty entry is a step that is
// not built yet: it is reported to the start-up log as such and left out, never counted as done.
struct CQuorvaneAppParts {
    // The program's version, as its version block reports it.
    std::string version;
    // The composition root's services of lower subsystems: connected once the configuration
    // folder and the profile exist, before the engine starts; disconnected after it stopped.
    std::function<void()> connectServices;
    std::function<void()> disconnectServices;
    // The user's plug-in exclusions and the plug-in managers with their lists (false ends
    // start-up without a message), and their unloading at exit.
    std::function<bool()> startPlugIns;
    std::function<void()> stopPlugIns;
    // The media runtime: loaded as the last step of start-up (its result ignored),
    // freed as the first step of exit.
    std::function<void()> loadMediaRuntime;
    std::function<void()> unloadMediaRuntime;
    // The document templates and the application accelerators (false ends start-up).
    std::function<bool(CQuorvaneApp&)> addDocTemplates;
    // The main frame, created and loaded; null ends start-up.
    std::function<CFrameWnd*(CQuorvaneApp&)> createMainFrame;
    // Hands the audio and MIDI hardware to a project's document (an opened project takes it).
    std::function<void(IProjectDocument*)> switchHardwareProject;
    // The command line parsed and its shell command run (open, new, print); false ends start-up.
    std::function<bool(CQuorvaneApp&)> processShellCommand;
    // Where the application's message boxes go: the shell's prompt unless a test records them.
    IUserPrompt* prompt = nullptr;
    // The transport poll of the transport commands (end of playback, play list).
    std::function<void()> pollTransportState;
    // The sequencer engine's start (its result code) and stop: the real engine unless a test
    // scripts it.
    std::function<std::int32_t(std::int32_t driverModel)> startSequencer;
    std::function<void()> stopSequencer;
    // Where the DDE server runs script text; none leaves its executes unprocessed.
    IScriptTextRunner* scripts = nullptr;
    // The script language's start-up scripts and recorder; none runs no script.
    IScriptRunner* scriptRunner = nullptr;
    // The dialogs of the dialogs library the shell runs (File New, File Open, unpack bundle,
    // missing plug-ins); registered for the documents too while the object exists.
    IShellDialogs* dialogs = nullptr;
};

// What the shell's main frame offers the application object. The frame window implements it;
// the application finds it on its main window.
class IMainFrameServices {
public:
    // The text of the status bar's first pane.
    virtual void SetStatusText(const CString& text) = 0;
    // Repaints the transport's time display.
    virtual void RefreshNowTime() = 0;
    // Lets the status bar look for new audio dropouts.
    virtual void CheckDropouts() = 0;

protected:
    ~IMainFrameServices() = default;
};

class CQuorvaneApp : public CBaseApp {
public:
    // Where each start-up step reports; it must outlive the object.
    CQuorvaneApp(shell::StartupLog& log, CQuorvaneAppParts parts);
    ~CQuorvaneApp() override;

    // Start-up, in the order the program calls them; each FALSE ends it (then ExitInstance).
    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    // The framework loop, with the DDE server registered around it; its exit code after
    // ExitInstance.
    int Run() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // A message taken by the DDE layer's own modal loop is translated and dispatched at once, so
    // windows keep working while it waits; other loops' messages go on to the framework.
    BOOL ProcessMessageFilter(int code, MSG* lpMsg) override;
    BOOL OnIdle(LONG lCount) override;
    BOOL IsIdleMessage(MSG* pMsg) override;
    int ExitInstance() override;

    // The program's arguments after its name; the command-line steps of InitInstance read them.
    void SetCommandLine(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    // InitInstance's command-line steps: the toolbar switch, then (unless started embedded or for
    // automation) the shell command, a file to open or else a new project, and the main window
    // shown and painted. The frame placed itself as the user left it, or maximised, when it was
    // created. FALSE when the shell command failed.
    BOOL RunCommandLine();
    // A developer switch: once the main window has painted for the first time (the first idle
    // turn after it shows), its picture is saved when a path is given, `painted` is called when
    // given (once, before anything of the closing), and the window closes.
    void CloseAfterFirstPaint(std::string picturePath, std::function<void()> painted = {});
    // A developer switch: a plain start shows no splash window, so that the start-up's own work
    // can be timed without the splash's minimum display time.
    void LeaveOutSplash() { m_leaveOutSplash = true; }

    // Starts the sequencer engine (first-run folders, "Core", the engine's answer).
    BOOL StartEngine();
    // The audio and picture folders of AUD.INI from "ProjectDir"; FALSE (message 17108) when
    // "ProjectDir" is empty.
    BOOL ResolveAudioFolders();

    // The file commands the application handles itself. New makes a project from the default
    // template (the user's, else the program's, else none); Open asks for a project or MIDI file
    // and opens it through OpenDocumentFile, which every open by path passes: an opened project
    // receives the hardware unless the transport runs, and its views hear of it.
    void OnFileNew() override;
    void OnFileOpen() override;
    CDocument* OpenDocumentFile(LPCWSTR lpszFileName) override;
    // New, New from the dialog and Open are locked while a project plays in single-document mode.
    void OnUpdateFileCommand(CCmdUI* pCmdUI);
    // File New from the dialog (32947): a template (or the default one), a new play list or a new
    // control panel for the active project. Without the dialogs library it is disabled.
    void OnFileNewFromDialog();
    void OnUpdateFileNewFromDialog(CCmdUI* pCmdUI);
    // Window Layouts (32777): the dialog for the active project, then the chosen layout loaded.
    void OnWindowLayouts();
    void OnUpdateWindowLayouts(CCmdUI* pCmdUI);
    // The recent entries are named as usual and locked like the file commands.
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI) override;
    // Help > Tip of the Day: the tip dialog, modal.
    void OnShowTips();
    // The play-list document template the program registered; null while there is none.
    void SetPlayListDocTemplate(CDocTemplate* playLists) { m_playListTemplate = playLists; }
    CDocTemplate* GetPlayListDocTemplate() const { return m_playListTemplate; }
    // The file type the open dialog shows: 0 projects, 1 templates, 2 play lists, 3 control panels.
    UINT GetOpenFileType() const { return m_openFileType; }
    // Help > About: the About box, modal.
    void OnAppAbout();
    // The filter of the open dialog: projects and MIDI files (0), templates (1), all files.
    static CString OpenDialogFilter();

    // Services of the application object.
    CFrameWnd* GetMainFrame() const;
    // The main frame's high-contrast flag; FALSE without a main frame.
    BOOL IsHighContrast() const;
    // The project document of the active view, or null.
    IProjectDocument* GetActiveProjectDocument() const;
    // While the transport runs, the document of the engine's current project; else the active one.
    IProjectDocument* GetWorkingProjectDocument() const;
    void PollTransport() override;
    void ShowMessage(LPCWSTR text, UINT helpContext) override;
    void ShowMessageById(UINT id, UINT helpContext) override;
    // The registered marker picker over the active project; on a chosen row (not on cancel, nor
    // on OK without a row) writes its time as whole ticks (std::int32_t) and answers 1.
    int PickMarkerTime(void* timeHost, void* ticks) override;
    // The caption of the hint window; FALSE when there is none.
    BOOL SetHintWindowText(LPCWSTR text);
    // The setting "AccessibilityMode": from 2 on, controls publish their texts to the hint window.
    std::uint32_t GetAccessibilityMode() const { return m_nAccessibilityMode; }
    void SetAccessibilityMode(std::uint32_t mode) { m_nAccessibilityMode = mode; }
    BOOL IsEnglishUI() override { return m_nLanguage == kLangEnglish ? TRUE : FALSE; }
    BOOL IsJapaneseUI() override { return m_nLanguage == kLangJapanese ? TRUE : FALSE; }
    // printf-style text into the status bar's first pane; nothing without a main frame.
    template <class... Args>
    void SetStatusText(LPCWSTR format, const Args&... args) {
        if (!format) return;
        CString text;
        text.Format(format, args...);
        SetStatusLine(text);
    }
    void SetStatusLine(const CString& text);
    // The main frame's play (32797) and stop (32799) commands; nothing without a main frame.
    void Play();
    void Stop();
    // The per-user data folder into a buffer of at least 260 characters.
    HRESULT GetUserDataFolder(LPWSTR buffer);
    void SuspendPerProjectAudio(BOOL on);
    // The audio engine's data folder; the string is left alone without a configuration.
    void GetAudioDataDir(CString& folder);
    // Tells every open project document (template order) of a change.
    void NotifyAllDocs(std::int32_t hint, std::intptr_t argument);

    // Options (read by LoadOptions) and their setters, which write the application key.
    void LoadOptions();
    void SetAutoCrossfade(std::uint32_t value);
    void SetCropMidi(std::uint32_t value);
    void SetMeterBallistics(std::uint32_t rmsAttack, std::uint32_t rmsRelease, std::uint32_t peakAttack,
                            std::uint32_t peakRelease);
    void GetMeterBallistics(std::uint32_t* rmsAttack, std::uint32_t* rmsRelease, std::uint32_t* peakAttack,
                            std::uint32_t* peakRelease) const;
    void SetPeakHold(std::uint32_t holdTime, std::uint32_t decayRate);
    void GetPeakHold(std::uint32_t* holdTime, std::uint32_t* decayRate) const;
    // Gives a level-meter client just made for a meter on screen the ballistics and peak hold
    // above (null: nothing).
    void ApplyMeterOptions(IVUMeter* meter) const;
    void SetVUMeterPeriod(std::uint32_t value);
    void SetAlwaysCopyAudio(std::uint32_t value);
    void SetUseBwfTimestamps(std::uint32_t value);
    std::uint32_t GetAlwaysCopyAudio() const { return m_bAlwaysCopyAudio; }
    std::uint32_t GetUseBwfTimestamps() const { return m_bUseBwfTimestamps; }
    void SetExportBwf(std::uint32_t value);
    void SetStickyNow(std::uint32_t value);

    // Idle work and the now-time refresh (hint 14 to the playing and the active document).
    void DoIdleWork();
    BOOL UpdateNowTime(IProjectDocument* activeDoc, IProjectDocument* playingDoc);
    // A project's now time in whole ticks (rounded): while the transport runs, the position the
    // engine has moved its time server to; else the time as last set.
    std::int64_t NowWholeTicks(CSeq* seq) const;

    // The thirteen user folders, in construction order.
    enum UserFolder {
        kWrkFolder, kTplFolder, kQemFolder, kLayoutFolder, kWavFileFolder, kVideoFileFolder, kSysxFileFolder,
        kPlayListFolder, kGrooveFolder, kPanelFolder, kHelpFolder, kPatternFolder, kDrumMapFolder,
        kUserFolderCount
    };
    CUserPath& GetUserFolder(UserFolder which) { return *m_folders[which]; }
    // The key and MIDI bindings, loaded when the object is made; and their host.
    shell::CKeyBindings& GetKeyBindings() { return *m_keyBindings; }
    shell::AppKeyBindingsHost& GetKeyBindingsHost() { return *m_keyBindingsHost; }
    IUserPrompt* GetPrompt() const { return m_parts.prompt; }

    enum ESmpteSwitchMode : std::uint32_t {};
    enum ESmpteOnPlaySwitchMode : std::uint32_t {};

    // Transport state: set and cleared by the transport commands and the recording commit on the
    // user-interface thread; any thread may read them (the project document asks from workers).
    std::atomic<std::uint32_t> m_bPlaying{0};
    std::atomic<std::uint32_t> m_bRecording{0};
    std::atomic<std::uint32_t> m_bAutomationPass{0};

    // Options of LoadOptions (built-in defaults until it runs).
    std::uint32_t m_bNoCachePatches = 0;
    std::uint32_t m_nNewTimeUpdateDeltaMs = 40;
    std::uint32_t m_nNonVexilOffsetMode = 0;
    std::uint32_t m_bNonVexilDefaultDrumMap = 0;
    std::uint32_t m_nAutoSaveMinutes = 0;
    std::uint32_t m_nAutoSaveChanges = 0;
    std::uint32_t m_bAutoCrossfade = 0;
    std::uint32_t m_bCropMidi = 0;
    std::uint32_t m_bWinEat1stClick = 1;
    std::uint32_t m_bAskSysxAutoSend = 1;
    std::uint32_t m_bStickyNow = 1;
    std::uint32_t m_bSetNowTimeWithGapping = 1;
    std::uint32_t m_bAllowPerProjectAudio = 0;
    std::uint32_t m_bAlwaysCopyAudio = 1;
    std::uint32_t m_bUseBwfTimestamps = 0;
    std::uint32_t m_bExportBwf = 0;
    std::uint32_t m_bAllowUnArmedRecord = 0;
    std::uint32_t m_bReleaseWaveForOtherApps = 0;
    std::uint32_t m_bDisplayRecordPreview = 1;
    std::uint32_t m_nAuditionDuration = 3;
    std::uint32_t m_bShowMeterText = 0;
    std::uint32_t m_nAccessibilityMode = 0;
    ESmpteSwitchMode m_eSmpteSwitchMode{};
    ESmpteOnPlaySwitchMode m_eSmpteOnPlaySwitchMode{};
    std::uint32_t m_nWavePreviewBufferPages = 8;
    std::uint32_t m_nWavePreviewSampleFrequency = 1;
    std::uint32_t m_nRMSAtt = 300;
    std::uint32_t m_nRMSRel = 300;
    std::uint32_t m_nPeakAtt = 0;
    std::uint32_t m_nPeakRel = 1000;
    std::uint32_t m_nPeakHoldTime = 750;
    std::uint32_t m_nPeakHoldDecayRate = 50;
    // Options of InitApplication.
    std::uint32_t m_bMultiColMenus = 1;
    std::uint32_t m_bUpdateNowOnTimer = 1;
    std::uint32_t m_nVUMeterPeriod = 40;
    std::uint32_t m_nEQPlotPeriod = 200;
    // Four words the main frame's commands set.
    std::array<std::uint32_t, 4> m_mainFrameWords{1, 1, 1, 1};

    // Set from the command line; the main frame reads it when it restores its toolbars.
    std::uint32_t m_bDefaultToolBars = 0;
    // The install folder, without a trailing separator.
    CString m_strInstallDir;
    HWND m_hMainWnd = nullptr;
    // The application's key table 200 (key routing), loaded with the document templates.
    HACCEL m_hAccelApp = nullptr;

private:
    friend int RunApplication(CQuorvaneApp& app);
    // The steps of InitApplication after the instance check, and the engine side of ExitInstance.
    BOOL RunStartSteps();
    void ShutdownEngine();
    // Makes the project the holder of the audio and MIDI hardware.
    void HandHardwareTo(IProjectDocument* project);
    IMainFrameServices* GetMainFrameServices() const;

    shell::StartupLog& m_log;
    CQuorvaneAppParts m_parts;
    std::array<std::unique_ptr<CUserPath>, kUserFolderCount> m_folders;
    std::unique_ptr<shell::CInstrMgrHostApp> m_instrumentHost;
    std::unique_ptr<shell::AppKeyBindingsHost> m_keyBindingsHost;
    std::unique_ptr<shell::CKeyBindings> m_keyBindings;

    // What start-up reached, so that ExitInstance undoes only that.
    bool m_comStarted = false;
    bool m_logOpened = false;
    bool m_servicesConnected = false;
    bool m_engineStarted = false;
    bool m_plugInsStarted = false;

    // Idle processing.
    std::uint32_t m_lastIdleTimerTick = 0;
    bool m_idleTimerSeen = false;
    bool m_nowClockRead = false;
    std::int64_t m_lastNowUpdateMs = 0;
    std::int64_t m_playingNow = -1;
    std::int64_t m_activeNow = -1;
    std::vector<std::string> m_arguments;
    bool m_closeAfterFirstPaint = false;
    bool m_leaveOutSplash = false;
    std::string m_firstPaintPicture;
    std::function<void()> m_firstPainted;
    // The file type the open dialog showed last (0 projects and MIDI files, 1 templates,
    // 2 play lists, 3 control panels).
    UINT m_openFileType = 0;
    CDocTemplate* m_playListTemplate = nullptr;
    // SuspendPerProjectAudio.
    bool m_perProjectAudioSuspended = false;
    std::uint32_t m_keptPerProjectAudio = 0;
};

// TRUE when the text's last characters, as many as the suffix has, equal the suffix ignoring case.
BOOL EndsWithNoCase(const CString& text, const CString& suffix);

// The application object, or null before the program has made it.
CQuorvaneApp* GetQuorvaneApp();
// True on the thread that ran InitApplication.
BOOL IsMainThread();

// What the framework does with the application object: InitApplication and InitInstance, then
// the loop (which ends in ExitInstance). After a failed start ExitInstance runs at once and the
// code is 1. Until a main frame exists there is no loop to run: ExitInstance follows start-up.
int RunApplication(CQuorvaneApp& app);
