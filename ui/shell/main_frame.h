// CMainFrame: the program's one top-level window, an MDI frame that hosts every project window,
// the fifteen dockable toolbars of its toolbar table, the transport bar and the status bar. It
// keeps the window's placement, the toolbar layout and the floating toolbars' positions across
// runs, drives the hardware hand-over with its timers, toggles its bars by command and takes the
// private messages other parts of the program post to it. UI thread only, except
// PostDeferredRecord, which any thread may call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/system/cstring.h"
#include "platform/ui/mdi.h"
#include "platform/ui/status_bar.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/transport_setup_commands.h"
#include "ui/framework/controls/flat_bar.h"
#include "ui/framework/menus/menu_key_source.h"
#include "ui/framework/views/mdi_client.h"
#include "ui/shell/main_frame_state.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/view_frames.h"

class CCoolMenuManager;
namespace shell {
class CMainFrameCommands;
}
class CMainFrameDropTarget;
class CTransportBar;
class IDrumMapManager;
class IProjectDocument;

// Private messages posted to the main window.
inline constexpr UINT WM_QZ_OPEN_FILE = 0x8071;       // lParam: a heap-allocated path the frame frees
inline constexpr UINT WM_QZ_DEFERRED_NOTIFY = 0x8076;  // lParam: a DeferredRecord the frame frees

// The three values of a deferred document notification: sender, hint and argument as the
// document's Notify takes them.
struct DeferredRecord {
    std::int32_t values[3];
};
static_assert(sizeof(DeferredRecord) == 12);

// What the frame asks of the rest of the program; the application fills it before the frame is
// created. An empty entry is a service that does not exist yet: its step is left out.
struct MainFrameParts {
    // The application's playing (or recording) flag.
    std::function<bool()> isTransportRunning;
    // The command line's "DefaultToolBars": the bar layout is neither loaded nor saved.
    std::function<bool()> defaultToolBars;
    // The option "UpdateNowOnTimer": timer 3 runs the idle work while the transport runs.
    std::function<bool()> updateNowOnTimer;
    // The option "ReleaseWaveForOtherApps": the audio engine stops while another program is
    // active, and starts again when this one comes back.
    std::function<bool()> releaseAudioForOtherApps;
    std::function<void()> doIdleWork;
    // Opens a file as a document (message 0x8071).
    std::function<void(LPCWSTR path)> openDocumentFile;
    // The project that owns the running transport, else the active one (message 0x8076).
    std::function<IProjectDocument*()> workingDocument;
    // The display name of a soft synth of an open project that cannot close now; empty when
    // every synth may close.
    std::function<CString()> busySynthName;
    // One pass of the transport poll while a menu or dialog holds the loop.
    std::function<void()> pollTransportState;
    // The now time of the project that owns the transport, for the now displays.
    std::function<std::int64_t()> playingNowTime;
    // The option "SmpteSwitchMode" as the program holds it (0 ask, 1 switch, 2 follow only a
    // project already on time code, 3 ignore time code), and its change for the rest of the run.
    std::function<std::uint32_t()> smpteSwitchMode;
    std::function<void(std::uint32_t)> setSmpteSwitchMode;
    // What the status bar, the transport bar and the transport commands ask of the program.
    // Without it the frame has a plain status bar, no transport bar and no transport commands.
    ITransportShell* transportShell = nullptr;
};

class CMainFrame : public CMDIFrameWnd,
                   public IMainFrameServices,
                   public IMenuKeySource,
                   public ISyncWaitFrame {
public:
    static constexpr int kToolbarRows = shell::kToolbarRows;
    static constexpr UINT kFirstToolbarId = 59400;
    static constexpr UINT kTransportBarId = kFirstToolbarId + kToolbarRows;
    static constexpr UINT kStatusBarId = 59393;
    static constexpr UINT kIdlePrompt = 16386;
    // Asks whether the project's clock follows the MIDI time code that arrived.
    static constexpr UINT kSwitchToSmptePrompt = 17076;
    // The command ids the clips pane's envelope menus hand out.
    static constexpr UINT kFirstEnvelopeMenuId = 55296;
    static constexpr UINT kLastEnvelopeMenuId = 55807;
    static constexpr UINT kIcon = 1338;
    // Bits of the suspended-hardware set.
    static constexpr std::uint32_t kSuspendedAudio = 1, kSuspendedMidi = 2;


    // The maker of row 8's bar (the note inspector), registered by the MIDI views; without one
    // the row is a plain bar with its own buttons.
    using BarCreator = std::function<std::unique_ptr<CFlatBar>()>;
    static void RegisterNoteInspectorCreator(BarCreator creator);

    explicit CMainFrame(MainFrameParts parts = {});
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Creates the window with the menu of the resource number and the frame's key table 200.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) override;

    // The status line: pane 0 shows the formatted text (at most 255 characters) at once; a null
    // format shows the idle prompt. Nothing before the status bar exists.
    template <class... Args>
    void SetStatusText(LPCWSTR format, const Args&... args) {
        if (!format) {
            ShowStatusLine(nullptr);
            return;
        }
        CString text;
        text.Format(format, args...);
        ShowStatusLine(&text);
    }
    void ShowStatusLine(const CString* text);

    // What the application object asks of its main frame.
    void SetStatusText(const CString& text) override { ShowStatusLine(&text); }
    // The now displays follow the project that owns the transport.
    void RefreshNowTime() override;
    void CheckDropouts() override;
    CStatusBar& GetStatusBar() { return *m_statusBar; }
    // The status bar's dropout count starts again (the main status bar's own counter).
    void ResetDropoutCount();

    // The wait before playback starts: the status bar takes the keyboard while the rest of
    // the frame is disabled, shows what playback waits for, and a key-down of Escape, Enter
    // or Space there cancels the start.
    static constexpr UINT kSyncWaitText = 17215;
    // Entering an entered mode does nothing.
    void BeginSyncWait() override;
    // Leaves every modal level of the frame and gives the keyboard back to it; nothing when
    // the mode is off.
    void EndSyncWait() override;
    BOOL IsSyncWaitOn() override { return m_bSyncWait; }
    // Shows string 17215 formatted with the text, while the mode is on.
    void ShowSyncWaitText(const CString& text) override;
    // Removes and dispatches the pending messages; TRUE at a cancel key on the status bar,
    // FALSE once the queue is empty or when the mode is off.
    BOOL PollSyncWaitCancel() override;
    void BringMainWindowToFront() override;

    // Copies the three values into a record and posts it to the frame (0x8076); the handler
    // gives them to the working project's document and frees the record. Any thread.
    void PostDeferredRecord(std::int32_t a, std::int32_t b, std::int32_t c);
    // Posts a file to open as a document (0x8071). Any thread.
    void PostOpenFile(LPCWSTR path);

    // The transport bar's and the Now toolbar's time displays, when shown.
    void UpdateNowDisplays(std::int64_t now, IProjectDocument* doc);
    // Passes a document notification to every toolbar in the flat-bar dictionary.
    void BroadcastDocUpdate(int hint, std::intptr_t a, std::intptr_t b);

    // Shows a hidden bar (bringing it into sight) or hides a shown one.
    void ToggleControlBar(CControlBar* bar);
    // View -> Toolbars (33218): the bars shown and hidden from a modal dialog while it is open.
    static constexpr UINT kToolbarsDialog = 33218;
    void OnToolbarsDialog();
    // Wrapping of the docked toolbars on or off (the application's flag too), laid out again.
    void FlipWrapToolbars();
    void DockControlBarLeftOf(CControlBar* bar, CControlBar* leftOf);
    void RestoreFloatingBars();
    void SaveFloatingBars();
    void ApplyToolTipSetting();

    // The key tables the menus list keys from: the active document's table (the frame's own
    // without an active document), the application's and the track-view frame's (neither exists
    // yet: null).
    void GetAcceleratorTables(HACCEL tables[3]) override;
    // The keys the bindings give the command: global ones, then the active view's.
    std::vector<ACCEL> GetBoundKeys(UINT command) override;
    CCoolMenuManager* GetMenuManager() const { return m_menuManager.get(); }

    // The project document of the active view, or null.
    IProjectDocument* GetActiveProjectDocument() const;
    // The MDI client window that hosts the project windows.
    CMDIClient* GetMDIClient() { return &m_wndMDIClient; }

    // The bar of a table row, the transport bar, and any bar by its title string.
    CFlatBar* GetToolbar(int row) const { return m_bars[static_cast<size_t>(row)]; }
    CTransportBar* GetTransportBar() const { return m_transportBar.get(); }
    // The transport commands the frame's Play, Stop, Rewind and play/stop commands run; null
    // without a transport shell.
    CTransportCommands* GetTransportCommands() const { return m_transportCommands.get(); }
    CControlBar* GetBarByTitle(UINT title) const;

    // What a suspension took from the hardware and a resumption gives back.
    std::uint32_t GetSuspendedHardware() const { return m_nSuspendedHardware; }
    // Takes what the bits name, unless one of them is taken already or a modal state is on:
    // kSuspendedAudio stops the audio engine when it runs, and is noted only then, so that a
    // resumption never starts an engine the user had stopped. ResumeHardware gives back what a
    // suspension took, outside a modal state: the audio-engine command starts the engine again.
    // (The MIDI ports' bit belongs to the system's power events, which this platform does not
    // deliver.)
    void SuspendHardware(std::uint32_t bits);
    void ResumeHardware(std::uint32_t bits);
    BOOL IsWrapToolbars() const { return m_bWrapToolbars; }
    BOOL IsInMenuLoop() const { return m_bInMenuLoop; }
    // The desktop's high-contrast mode, read when the frame is made and again at every settings
    // change.
    BOOL IsHighContrast() const { return m_bHighContrast; }
    static BOOL ReadHighContrast();
    // Set while play selection runs; only the transport commands change it.
    BOOL m_bPlaySelection = FALSE;
    // Set when MIDI time code made the frame post the sync play request (33652); that
    // command's handler clears it, so time code keeps posting at most one request.
    BOOL m_bQuarterFramePending = FALSE;
    // MIDI time code arrived with this frame-rate code (0 24, 1 25, 2 30 drop-frame, 3 30): the
    // project follows it, switching to the time-code clock as "SmpteSwitchMode" says, and the
    // sync play request is posted.
    void OnQuarterFrameNotify(std::uint32_t code);
    // "QuorvaneQuarterFrameNotify", by which the MIDI core posts the frame-rate code.
    static UINT QuarterFrameNotifyMessage();

    // Counts records freed by the 0x8076 handler and by the frame's destruction (tests).
    static int DeferredRecordsFreed();

    // Tooltips of the frame's tools show their command's text and bound keys.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
    void PostNcDestroy() override;
    // Refused with a beep while the transport runs and while a soft synth is busy; saves the
    // window's state unless minimised; then every document may refuse.
    void OnClose() override;
    // A key bound to a command its update rule disables beeps.
    void OnDisabledAccelerator(UINT id) override;

private:
    int OnCreate(CREATESTRUCTW* cs);
    void OnDestroy();
    // A context menu asked for at a screen point, from `window` down: over the frame itself, a
    // control bar or a dock bar, the bars menu; nothing over the MDI client or another window.
    void OnContextMenu(HWND window, POINT screen);
    // The Tools popup is filled as it opens, before the frame's update pass gives its items
    // their state.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id);
    void OnEnterIdle(UINT reason);
    void OnDeferredRecord(LPARAM lParam);
    void OnOpenFileMessage(LPARAM lParam);
    void RegisterToggleCommands();
    void RegisterTransportCommands();
    void RegisterFrameCommands();
    // Command 33758 and message 0x806D: the one drum map manager of the active project.
    void RegisterDrumMapManager();
    void OnDrumMapManagerMessage(WPARAM wParam, LPARAM lParam);
    void CloseDrumMapManager();
    bool CreateToolbarRow(int row);
    bool TransportRunning() const { return m_parts.isTransportRunning && m_parts.isTransportRunning(); }
    bool DefaultToolBars() const { return m_parts.defaultToolBars && m_parts.defaultToolBars(); }
    bool UpdateNowOnTimer() const { return m_parts.updateNowOnTimer && m_parts.updateNowOnTimer(); }
    // Frees the deferred records still queued for this window (the window is going).
    void DrainDeferredRecords();

    MainFrameParts m_parts;
    CMDIClient m_wndMDIClient;
    std::unique_ptr<CCoolMenuManager> m_menuManager;
    BOOL m_bWrapToolbars = FALSE;
    BOOL m_bInMenuLoop = FALSE;
    BOOL m_bHighContrast = FALSE;
    std::uint32_t m_nSuspendedHardware = 0;
    std::array<std::unique_ptr<CFlatBar>, kToolbarRows> m_ownedBars;
    std::array<CFlatBar*, kToolbarRows> m_bars{};
    std::map<UINT, CControlBar*> m_barsByTitle;
    std::map<UINT, CFlatBar*> m_flatBarsByTitle;
    std::unique_ptr<CTransportBar> m_transportBar;
    std::unique_ptr<CTransportCommands> m_transportCommands;
    std::unique_ptr<shell::CMainFrameCommands> m_frameCommands;
    std::unique_ptr<CTransportSetupCommands> m_setupCommands;
    std::unique_ptr<CStatusBar> m_statusBar;
    std::unique_ptr<CMainFrameDropTarget> m_dropTarget;
    // Made by the registered creator on command 33758; destroyed on its close request.
    std::unique_ptr<IDrumMapManager> m_drumMapMgr;
    // The host that view frames of the MDI kind dock into, listed as long as the frame lives.
    CMDIHost m_mdiHost;
    BOOL m_bSyncWait = FALSE;
    // The window deferred records were posted to; the handle is gone by the time the frame frees
    // what the queue dropped.
    HWND m_hWndRecords = nullptr;
};

// The program's main frame, or null.
CMainFrame* GetMainFrame();

// The program's main frame over the application object: its transport flags, options, idle
// work, transport poll and document opening, with the hardware hand-over following the
// application's active project. Loaded with menu 156; null when it cannot be made. The
// transport shell may be null (no transport bar, no transport commands); it must outlive the
// frame.
CMainFrame* CreateProgramMainFrame(CQuorvaneApp& app, ITransportShell* transport);

// Whether the audio render engine exists and is not stopped.
bool IsAudioEngineRunning();
