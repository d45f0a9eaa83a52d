#include "ui/shell/main_frame.h"

#include "interfaces/ctrl_surface_host.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "interfaces/drum_map_manager.h"
#include "interfaces/engine_state.h"
#include "midi/engine/engine_settings.h"
#include "model/time/tempo_map.h"
#include "interfaces/envelope_manager.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/system_info.h"
#include "ui/shell/main_frame_drop_target.h"
#include "ui/shell/toolbar_family.h"
#include "ui/shell/toolbar_dlg.h"
#include "ui/shell/toolbar_now.h"

#include "ui/shell/plugin_submenus.h"
#include "ui/shell/tools_menu.h"

#include "ui/shell/key_bindings.h"
#include "ui/shell/key_bindings_dlg.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/engine/render_engine.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/ui_hooks.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_documents.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/controls.h"
#include "platform/ui/dock.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/menus/cool_menu_manager.h"
#include "ui/shell/command_catalogue.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame_state.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/sysx_auto_send.h"
#include "ui/shell/main_status_bar.h"
#include "ui/shell/transport_bar.h"

namespace {

constexpr const char16_t* kMainWindowValue = u"Main Window";
constexpr const char16_t* kWrapToolbarsValue = u"WrapToolbars";
constexpr const char16_t* kBarStateProfile = u"ToolBars0.95";
constexpr const char16_t* kFloatingBarsKey = u"FloatingBars";

const auto& kTable = shell::ToolbarTable();
using shell::kTransportBarTitle;
using shell::kTransportBarToggle;
constexpr UINT kFrameAccelerators = 200;
// The main window's menu, key table and icon.
constexpr UINT kMainFrameResource = 156;
constexpr int kNoteInspectorRow = 8;

CMainFrame::BarCreator& noteInspectorCreator() {
    static CMainFrame::BarCreator creator;
    return creator;
}

CString stringOf(UINT id) { return CString(resources::loadString(id).c_str()); }

// Deferred records in flight, by the window they were posted to. Whoever takes a record out of
// this table owns it: the frame's handler, the poster whose post failed, or the frame's
// destruction for records the queue dropped with the window.
struct InFlight {
    std::mutex lock;
    std::unordered_map<DeferredRecord*, HWND> records;
    int freed = 0;
};
InFlight& inFlight() {
    static InFlight f;
    return f;
}

bool takeRecord(DeferredRecord* record) {
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.records.erase(record) == 0) return false;
    ++f.freed;
    return true;
}

RECT virtualScreen() {
    const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

RECT primaryWorkArea() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
    return virtualScreen();
}

// The context menu of the frame and its bars: which bars show.
constexpr UINT kBarsMenu = 401;

// The deepest visible window under a screen point, descending from `from`.
HWND visibleWindowUnder(HWND from, POINT screen) {
    HWND under = from;
    for (HWND found = under; found;) {
        found = nullptr;
        for (HWND child = ::GetWindow(under, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            if (::IsWindowVisible(child) && ::GetWindowRect(child, &r) && ::PtInRect(&r, screen)) {
                found = child;
                break;
            }
        }
        if (found) under = found;
    }
    return under;
}

// The mini frame of a floating bar, or null.
CWnd* floatingFrameOf(CControlBar* bar) {
    if (!bar || !bar->IsFloating()) return nullptr;
    return bar->GetParentFrame();
}

}  // namespace

void CMainFrame::RegisterNoteInspectorCreator(BarCreator creator) { noteInspectorCreator() = std::move(creator); }

int CMainFrame::DeferredRecordsFreed() {
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.freed;
}

CMainFrame* GetMainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

IProjectDocument* CMainFrame::GetActiveProjectDocument() const {
    CMDIChildWnd* child = MDIGetActive();
    CView* view = child ? child->GetActiveView() : nullptr;
    return view ? dynamic_cast<IProjectDocument*>(view->GetDocument()) : nullptr;
}

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == TTN_GETDISPINFOW) {
        shell::FillToolTipText(header, pResult);
        return TRUE;
    }
    return CMDIFrameWnd::OnNotify(wParam, lParam, pResult);
}

void CMainFrame::GetAcceleratorTables(HACCEL tables[3]) {
    CMDIChildWnd* child = MDIGetActive();
    CView* view = child ? child->GetActiveView() : nullptr;
    CDocument* doc = view ? view->GetDocument() : nullptr;
    HACCEL docTable = doc ? doc->GetDefaultAccelerator() : nullptr;
    tables[0] = docTable ? docTable : m_hAccelTable;
    tables[1] = nullptr;
    tables[2] = nullptr;
}

CMainFrame* CreateProgramMainFrame(CQuorvaneApp& app, ITransportShell* transport) {
    auto running = [&app] { return app.m_bPlaying != 0 || app.m_bRecording != 0; };

    shell::HardwareHandOverParts handOver;
    handOver.isTransportRunning = running;
    handOver.activeDocument = [&app] { return app.GetActiveProjectDocument(); };
    handOver.documentTitle = [](IProjectDocument* doc) {
        auto* document = dynamic_cast<CDocument*>(doc);
        return document ? document->GetTitle() : CString();
    };
    // The new owner's banks marked for automatic sending go out. Observing MIDI input and
    // loading and releasing the fonts come with the MIDI input connections and the SoundFont
    // banks of a project.
    handOver.prepareProjectHardware = [](IProjectDocument* doc) {
        shell::SendAutoSendSysxBanks(dynamic_cast<CQuorvaneDoc*>(doc));
    };
    shell::SetHardwareHandOverParts(std::move(handOver));

    MainFrameParts parts;
    parts.isTransportRunning = running;
    parts.defaultToolBars = [&app] { return app.m_bDefaultToolBars != 0; };
    parts.updateNowOnTimer = [&app] { return app.m_bUpdateNowOnTimer != 0; };
    parts.releaseAudioForOtherApps = [&app] { return app.m_bReleaseWaveForOtherApps != 0; };
    parts.doIdleWork = [&app] { app.DoIdleWork(); };
    parts.openDocumentFile = [&app](LPCWSTR path) { app.OpenDocumentFile(path); };
    parts.workingDocument = [&app] { return app.GetWorkingProjectDocument(); };
    parts.pollTransportState = [&app] { app.PollTransport(); };
    parts.playingNowTime = [&app]() -> std::int64_t {
        IProjectDocument* doc = app.GetWorkingProjectDocument();
        CSeq* seq = doc ? doc->GetSeq() : nullptr;
        return seq ? app.NowWholeTicks(seq) : 0;
    };
    parts.smpteSwitchMode = [&app] { return static_cast<std::uint32_t>(app.m_eSmpteSwitchMode); };
    parts.setSmpteSwitchMode = [&app](std::uint32_t mode) {
        app.m_eSmpteSwitchMode = static_cast<CQuorvaneApp::ESmpteSwitchMode>(mode);
    };
    parts.transportShell = transport;
    // The soft synths' close check joins with the synth rack's share of the main window.

    // The window deletes itself when it is destroyed.
    auto* frame = new CMainFrame(std::move(parts));
    if (!frame->LoadFrame(kMainFrameResource, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) return nullptr;
    return frame;
}

bool IsAudioEngineRunning() {
    CRenderEngine* engine = GetRenderEngine();
    std::int32_t state = IAudioRenderEngine::kStopped;
    return engine && SUCCEEDED(engine->GetState(&state)) && state != IAudioRenderEngine::kStopped;
}

BOOL CMainFrame::ReadHighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                   (contrast.dwFlags & HCF_HIGHCONTRASTON)
               ? TRUE
               : FALSE;
}

CMainFrame::CMainFrame(MainFrameParts parts) : m_parts(std::move(parts)) {
    if (m_parts.transportShell) {
        m_statusBar = std::make_unique<CMainStatusBar>(*m_parts.transportShell);
        m_transportCommands = std::make_unique<CTransportCommands>(*m_parts.transportShell);
        m_setupCommands = std::make_unique<CTransportSetupCommands>(*m_parts.transportShell, *m_transportCommands);
    } else {
        m_statusBar = std::make_unique<CStatusBar>();
    }
    m_bHighContrast = ReadHighContrast();
    onMessage(WM_SETTINGCHANGE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT result = Default();
        m_bHighContrast = ReadHighContrast();
        return result;
    });
    onMessage(WM_CREATE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    });
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        OnDestroy();
        return Default();
    });
    onMessage(WM_TIMER, [this](WPARAM wParam, LPARAM) -> LRESULT {
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    });
    onMessage(WM_ENTERIDLE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        Default();
        OnEnterIdle(static_cast<UINT>(wParam));
        return 0;
    });
    onMessage(WM_ENTERMENULOOP, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (!wParam) m_bInMenuLoop = TRUE;  // not a tracked popup
        return Default();
    });
    onMessage(WM_EXITMENULOOP, [this](WPARAM, LPARAM) -> LRESULT {
        m_bInMenuLoop = FALSE;
        return Default();
    });
    onMessage(WM_QZ_OPEN_FILE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        OnOpenFileMessage(lParam);
        return 0;
    });
    onMessage(WM_QZ_DEFERRED_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        OnDeferredRecord(lParam);
        return 0;
    });
    // A MIDI note played with the shift key held, and a target posted by a panel or a control
    // surface, run through the key bindings.
    onMessage(shell::kMsgMidiKeyBinding, [](WPARAM wParam, LPARAM) -> LRESULT {
        if (CQuorvaneApp* app = GetQuorvaneApp()) app->GetKeyBindings().RunMidiBinding(static_cast<int>(wParam));
        return 0;
    });
    onMessage(shell::kMsgDeferredTarget, [](WPARAM, LPARAM lParam) -> LRESULT {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->GetKeyBindings().RunDeferredTarget(static_cast<std::uint32_t>(lParam));
        return 0;
    });
    // The application came back to the front: the MIDI key bindings are armed again for this
    // window (a bindings dialog or another window may have disarmed them meanwhile) and the
    // external tools look at their files (posted, so that the activation is over before a
    // question appears). While a start waits, coming back gives the cancel keys to the status
    // bar again with the frame disabled, and leaving enables the frame, so that a click can
    // bring it back. With "ReleaseWaveForOtherApps" the audio engine is given up while another
    // program is active and the transport stands.
    onMessage(QuarterFrameNotifyMessage(), [this](WPARAM wParam, LPARAM) -> LRESULT {
        OnQuarterFrameNotify(static_cast<std::uint32_t>(wParam));
        return 0;
    });
    onMessage(WM_ACTIVATEAPP, [this](WPARAM wParam, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        if (m_bSyncWait) {
            if (wParam) {
                if (GetModalCount() == 0) BeginModalState();
                if (m_statusBar->m_hWnd) ::SetFocus(m_statusBar->m_hWnd);
            } else if (GetModalCount() > 0) {
                EndModalState();
            }
        }
        if (wParam) {
            if (CQuorvaneApp* app = GetQuorvaneApp()) app->GetKeyBindings().ArmMidiBindings(m_hWnd, true);
            PostMessage(shell::kMsgToolsCheckFiles, 0, 0);
        }
        if (m_parts.releaseAudioForOtherApps && m_parts.releaseAudioForOtherApps() && !TransportRunning() &&
            !m_bSyncWait) {
            if (wParam) ResumeHardware(kSuspendedAudio);
            else SuspendHardware(kSuspendedAudio);
        }
        return r;
    });
    // A help request (the quick-start dialog's Help button, F1): the topic of its context.
    onMessage(shell::kMsgCommandHelp, [](WPARAM, LPARAM lParam) -> LRESULT {
        shell::ShowCommandHelp(static_cast<std::uintptr_t>(lParam));
        return TRUE;
    });
    onMessage(shell::kMsgToolsCheckFiles, [](WPARAM, LPARAM) -> LRESULT {
        shell::PollToolWatchers();
        return 0;
    });
    // A right click over the frame itself, a control bar or a dock bar shows the bars menu at
    // the point; the MDI client's area and every other window get nothing from the frame.
    onMessage(WM_CONTEXTMENU, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        OnContextMenu(reinterpret_cast<HWND>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    });
    onMessage(WM_RBUTTONUP, [this](WPARAM, LPARAM lParam) -> LRESULT {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        OnContextMenu(m_hWnd, at);
        return 0;
    });
    // Options > Key Bindings.
    onCommand(shell::kCmdKeyBindings, [this] {
        if (CQuorvaneApp* app = GetQuorvaneApp()) shell::OpenKeyBindingsDialog(app->GetKeyBindings(), m_hWnd);
    });
    RegisterToggleCommands();
    RegisterTransportCommands();
    RegisterFrameCommands();
    RegisterDrumMapManager();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The envelope menus' items take their prompts from the active document's envelope manager
    // (an empty prompt without one).
    if (message == WM_MENUSELECT && !(HIWORD(wParam) & MF_POPUP) && HIWORD(wParam) != 0xFFFF &&
        LOWORD(wParam) >= kFirstEnvelopeMenuId && LOWORD(wParam) <= kLastEnvelopeMenuId) {
        IProjectDocument* doc = GetActiveProjectDocument();
        IEnvelopeManager* envelopes = doc ? doc->GetEnvelopeManager() : nullptr;
        const CString prompt = envelopes ? envelopes->GetMessageString(LOWORD(wParam)) : CString();
        ShowStatusLine(&prompt);
        return 0;
    }
    if (message == WM_INITMENUPOPUP && !HIWORD(static_cast<DWORD>(lParam))) {
        const HMENU popup = reinterpret_cast<HMENU>(wParam);
        if (shell::IsToolsPopup(popup)) shell::BuildToolsMenu(popup);
        shell::FillPlugInSubmenus(popup);
    }
    // Late rendering of one format is not offered; leaving while owning the clipboard empties it.
    if (message == WM_RENDERFORMAT) return 0;
    if (message == WM_RENDERALLFORMATS) {
        if (OpenClipboard(m_hWnd)) {
            EmptyClipboard();
            CloseClipboard();
        }
        return 0;
    }
    return CMDIFrameWnd::WindowProc(message, wParam, lParam);
}

CMainFrame::~CMainFrame() {
    // The dictionaries point at the bars; they are emptied before the bars go.
    m_barsByTitle.clear();
    m_flatBarsByTitle.clear();
    // The frame's own menu and key table, also when the window was never made.
    if (m_hMenuDefault) DestroyMenu(m_hMenuDefault);
    if (m_hAccelTable) DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CMDIFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The class name joins the product's title and the version key, so that a second instance
    // of the same version finds this window.
    static CString className;
    className.Format(u"%s %s", stringOf(1).GetString(), GetAppVersionKeyName());
    WNDCLASSW existing{};
    if (!GetClassInfoW(nullptr, className.GetString(), &existing)) {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
        wc.lpszClassName = className.GetString();
        if (!RegisterClassW(&wc)) throw CResourceException();
    }
    cs.lpszClass = className.GetString();
    return TRUE;
}

BOOL CMainFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    // The menu is set before the window exists, so that the menu bar is made with the window.
    m_hMenuDefault = LoadMenuW(nullptr, MAKEINTRESOURCEW(nIDResource));
    m_hAccelTable = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(kFrameAccelerators));
    return CMDIFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext);
}

BOOL CMainFrame::OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) {
    if (!CMDIFrameWnd::OnCreateClient(cs, pContext)) return FALSE;
    SetWindowText(stringOf(1).GetString());
    m_wndMDIClient.SubclassWindow(m_hWndMDIClient);
    return TRUE;
}

bool CMainFrame::CreateToolbarRow(int row) {
    const shell::ToolbarRow& r = kTable[static_cast<size_t>(row)];
    std::unique_ptr<CFlatBar> bar;
    if (row == kNoteInspectorRow && noteInspectorCreator()) bar = noteInspectorCreator()();
    const bool ownButtons = !bar;  // a registered class loads its buttons itself
    // The rows that show and edit the working project are bars of the toolbar family; without a
    // transport shell they have nothing to show and stay plain bars.
    CToolBarFamily* family = nullptr;
    if (!bar && m_parts.transportShell) {
        std::unique_ptr<CToolBarFamily> made =
            CreateFamilyToolbar(r.resource, ToolbarServices{m_parts.transportShell, m_transportCommands.get()});
        family = made.get();
        bar = std::move(made);
    }
    if (!bar) bar = std::make_unique<CFlatBar>();
    CFlatBar* b = bar.get();
    m_bars[static_cast<size_t>(row)] = b;
    m_ownedBars[static_cast<size_t>(row)] = std::move(bar);
    if (!b->CreateEx(this, TBSTYLE_FLAT, WS_CHILD | CBRS_TOP | CBRS_BORDER_BOTTOM, kFirstToolbarId + static_cast<UINT>(row))) {
        return false;
    }
    b->SetFlat(TRUE);
    b->SetColors(GetColorFromTable(kColorToolbarBack), RGB(0, 0, 0));
    b->LoadSharedArrowBitmap();
    // Bars of the family load their buttons and make their controls themselves.
    if (family) {
        if (!family->CreateBar()) return false;
    } else if (ownButtons && !b->LoadToolBar(r.resource)) {
        return false;
    }
    b->SetWindowText(stringOf(r.title).GetString());
    if (r.docking == 0) {
        b->SetBarStyle(b->GetBarStyle() | CBRS_SIZE_DYNAMIC);
        b->EnableDocking(CBRS_ALIGN_ANY);
    } else if (r.docking == 1) {
        b->SetBarStyle(b->GetBarStyle() | CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
        b->EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM);
    }
    if (r.images[0] != 0) b->SetImageLists(r.images[0], r.images[1], r.images[2], r.images[3], r.images[4]);
    ShowControlBar(b, r.shown, TRUE);
    return true;
}

int CMainFrame::OnCreate(CREATESTRUCTW* cs) {
    // 1. The framework's creation.
    if (Default() == -1) return -1;
    m_hWndRecords = m_hWnd;
    auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
    if (!OnCreateClient(cs, context)) return -1;
    if (m_hMenuDefault) OnUpdateFrameMenu(nullptr);  // the menu bar of the menu set before creation

    // 2. The placement of the last run; exactly 44 bytes or none at all.
    {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        std::array<std::uint8_t, shell::kPlacementRecordSize> bytes{};
        std::optional<WINDOWPLACEMENT> placement;
        if (key.GetBinary(kMainWindowValue, bytes.data(), shell::kPlacementRecordSize) == shell::kPlacementRecordSize) {
            placement = shell::DecodePlacement(bytes.data(), bytes.size());
        }
        if (placement) {
            shell::FitRectOnScreen(placement->rcNormalPosition, virtualScreen(), primaryWorkArea());
            ::SetWindowPlacement(m_hWnd, &*placement);
        } else {
            ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
        }
    }

    // 3 and 4. The status bar with its nine panes: eight without a text of their own and the
    // meters (33490).
    static const UINT indicators[9] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR,
                                       ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, 33490};
    if (!m_statusBar->Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId) ||
        !m_statusBar->SetIndicators(indicators, 9)) {
        return -1;
    }
    {
        CClientDC dc(m_statusBar.get());
        HGDIOBJ old = dc.SelectObject(GetStockObject(SYSTEM_FONT));
        const int h = dc.GetTextExtent(u"SOLO").cx / 2;
        const int cpu = dc.GetTextExtent(u"[CPU:00% ][Disk:00% ]").cx;
        dc.SelectObject(old);
        const struct {
            int pane;
            UINT style;
            int width;
        } panes[] = {{8, SBPS_OWNERDRAW, cpu},     {7, SBPS_NORMAL, (17 * h) / 2}, {6, SBPS_NORMAL, (9 * h) / 2},
                     {5, SBPS_OWNERDRAW, 2 * h},   {4, SBPS_OWNERDRAW, 2 * h},     {3, SBPS_OWNERDRAW, 2 * h},
                     {2, SBPS_OWNERDRAW, 4 * h},   {1, SBPS_NORMAL, 9 * h}};
        for (const auto& p : panes) m_statusBar->SetPaneInfo(p.pane, m_statusBar->GetItemID(p.pane), p.style, p.width);
    }

    // 5. Wrapping toolbars. The bar layout lives under the application key too.
    platform::ui::setBarStateKey(HKEY_CURRENT_USER, GetAppRegKeyPath());
    {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        m_bWrapToolbars = key.GetDWord(kWrapToolbarsValue, 0) != 0 ? TRUE : FALSE;
    }
    SetWrapToolbars(m_bWrapToolbars);

    // 6. The fifteen toolbars.
    for (int row = 0; row < kToolbarRows; ++row) {
        if (!CreateToolbarRow(row)) return -1;
    }

    // 7. The transport bar.
    if (m_parts.transportShell) {
        m_transportBar = std::make_unique<CTransportBar>(*m_parts.transportShell, m_transportCommands.get());
        if (!m_transportBar->Create(this, WS_CHILD | CBRS_TOP, kTransportBarId)) return -1;
        m_transportBar->EnableDocking(CBRS_ALIGN_ANY);
    }

    // 8 and 9. Docking: row 0 at the top, each further row to the right of the one before. The
    // dock bars are the shell's, which wrap their bars with "WrapToolbars".
    for (const auto& [side, id] : {std::pair{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP}, std::pair{CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                                   std::pair{CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT}, std::pair{CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}}) {
        auto* dock = new COurDockBar;
        dock->m_bAutoDelete = true;
        dock->Create(this, side, id);  // one that cannot be made deletes itself
    }
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(m_bars[0], AFX_IDW_DOCKBAR_TOP);
    for (int row = 1; row < kToolbarRows; ++row) DockControlBarLeftOf(m_bars[static_cast<size_t>(row)], m_bars[static_cast<size_t>(row - 1)]);

    // 10. The transport bar floats at (100, 100), hidden until the bar state says otherwise.
    if (m_transportBar) {
        ShowControlBar(m_transportBar.get(), FALSE, FALSE);
        FloatControlBar(m_transportBar.get(), POINT{100, 100}, CBRS_ALIGN_TOP);
    }

    // 11. The bar layout of the last run.
    if (!DefaultToolBars()) LoadBarState(kBarStateProfile);
    if (m_transportBar) m_transportBar->FinishSetup();

    // 12. Tool tips.
    ApplyToolTipSetting();

    // 13. Menu images from the toolbars.
    m_menuManager = std::make_unique<CCoolMenuManager>(this);
    m_menuManager->Install(this);
    for (const shell::ToolbarRow& r : kTable) m_menuManager->LoadToolbar(r.resource);

    // 14. The dictionaries and the floating positions.
    for (int row = 0; row < kToolbarRows; ++row) m_barsByTitle[kTable[static_cast<size_t>(row)].title] = m_bars[static_cast<size_t>(row)];
    if (m_transportBar) m_barsByTitle[kTransportBarTitle] = m_transportBar.get();
    RestoreFloatingBars();
    for (int row = 0; row < kToolbarRows; ++row) m_flatBarsByTitle[kTable[static_cast<size_t>(row)].title] = m_bars[static_cast<size_t>(row)];

    // 15. Files dropped on the main window open as documents.
    m_dropTarget = std::make_unique<CMainFrameDropTarget>(this);
    m_dropTarget->Register(this);

    // 16. Timers: the active project's check and, with the option, the now refresh.
    SetTimer(shell::kActiveProjectTimer, shell::kActiveProjectPeriodMs);
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->GetKeyBindings().ArmMidiBindings(m_hWnd, true);
    if (UpdateNowOnTimer()) SetTimer(shell::kNowOnTimer, 10);

    // 18. Incoming MIDI time code's frame rate comes to this window.
    SetMtcFormatNotifyWindow(reinterpret_cast<SeqWindow>(m_hWnd), QuarterFrameNotifyMessage());

    RecalcLayout();
    return 0;
}

void CMainFrame::OnClose() {
    // 1. Never while the transport runs.
    if (TransportRunning()) {
        MessageBeep(MB_OK);
        return;
    }
    // 2. A soft synth that cannot close keeps everything open.
    if (m_parts.busySynthName) {
        CString name = m_parts.busySynthName();
        if (!name.IsEmpty()) {
            CString text;
            text.Format(stringOf(18413).GetString(), name.GetString());
            if (CBaseApp* app = GetBaseApp()) app->ShowMessage(text.GetString(), 0);
            return;
        }
    }
    // 3 and 4. A minimised window closes without saving its state.
    if (!::IsIconic(m_hWnd)) {
        CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (::GetWindowPlacement(m_hWnd, &placement)) {
            const auto bytes = shell::EncodePlacement(placement);
            key.SetBinary(kMainWindowValue, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        key.SetDWord(kWrapToolbarsValue, m_bWrapToolbars ? 1 : 0);
        if (!DefaultToolBars()) {
            SaveBarState(kBarStateProfile);
            SaveFloatingBars();
        }
    }
    // The framework's close: every document may refuse, then the window goes.
    CMDIFrameWnd::OnClose();
}

void CMainFrame::OnDisabledAccelerator(UINT) { MessageBeep(MB_OK); }

void CMainFrame::SuspendHardware(std::uint32_t bits) {
    if ((m_nSuspendedHardware & bits) != 0 || GetModalCount() > 0) return;
    if (bits & kSuspendedAudio) {
        IRenderEngine* render = GetGuardRenderEngine();
        if (render && render->GetRunState() != IRenderEngine::kRunStopped) {
            render->SetRunState(IRenderEngine::kRunStopped);
            m_nSuspendedHardware |= kSuspendedAudio;
        }
    }
}

void CMainFrame::ResumeHardware(std::uint32_t bits) {
    const std::uint32_t taken = m_nSuspendedHardware & bits;
    if (taken == 0 || GetModalCount() > 0) return;
    m_nSuspendedHardware &= ~taken;
    if ((taken & kSuspendedAudio) && m_setupCommands) m_setupCommands->Run(ID_AUDIO_ENGINE_TOGGLE, this);
}

void CMainFrame::OnContextMenu(HWND window, POINT screen) {
    const HWND under = visibleWindowUnder(window && ::IsWindow(window) ? window : m_hWnd, screen);
    if (m_hWndMDIClient && (under == m_hWndMDIClient || ::IsChild(m_hWndMDIClient, under))) return;
    if (under != m_hWnd && !dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(under))) return;
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kBarsMenu));
    if (!menu) return;
    if (HMENU bars = ::GetSubMenu(menu, 0))
        ::TrackPopupMenu(bars, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CMainFrame::OnDestroy() {
    CloseDrumMapManager();
    // The surfaces are saved with their own state and let go while the engine still runs.
    if (ICtrlSurfaceHost* surfaces = GetCtrlSurfaceHost()) {
        surfaces->PersistAll(TRUE);
        surfaces->ReleaseAll();
    }
    KillTimer(shell::kActiveProjectTimer);
    KillTimer(shell::kHardwareSwitchTimer);
    KillTimer(shell::kNowOnTimer);
    SetMtcFormatNotifyWindow(0, 0);  // nothing is posted to the window once it is gone
    if (m_menuManager) m_menuManager->Destroy();
}

void CMainFrame::OnQuarterFrameNotify(std::uint32_t code) {
    // Only while nothing modal is open (a modal dialog or box disables the frame), no start
    // waits for sync and the transport stands.
    if (!::IsWindowEnabled(m_hWnd) || m_bSyncWait || TransportRunning() || code > 5 ||
        !m_parts.smpteSwitchMode)
        return;
    ISeqEngineState* engine = GetSeqEngineState();
    CSeq* seq = engine ? engine->GetCurrentSeq() : nullptr;
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map) return;
    constexpr std::int32_t kSmpteClock = 2;
    const std::uint32_t mode = m_parts.smpteSwitchMode();
    if (seq->GetClockSource() != kSmpteClock) {
        if (mode == 0) {
            if (MessageBoxW(m_hWnd, stringOf(kSwitchToSmptePrompt).GetString(), stringOf(1).GetString(),
                            MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
                // Not asked again for the rest of this run; the stored option is left alone.
                if (m_parts.setSmpteSwitchMode) m_parts.setSmpteSwitchMode(2);
                return;
            }
        } else if (mode != 1) {
            return;
        }
        seq->SetClockSource(kSmpteClock);
    } else if (mode == 3) {
        return;
    }
    // A project at 29.97 frames a second keeps that rate: 30 drop-frame and 30 read as its
    // drop-frame and non-drop forms.
    std::uint32_t format = code;
    const double rate = map->GetFrameRate();
    if (rate > 29.9 && rate < 29.99) {
        if (code == 2) format = 4;
        else if (code == 3) format = 5;
    }
    if (map->GetSmpteFormat() != format) map->SetSmpteFormat(format);
    if (!m_bQuarterFramePending) {
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_TRANSPORT_SYNC_PLAY_REQUEST, 0), 0);
        m_bQuarterFramePending = TRUE;
    }
}

UINT CMainFrame::QuarterFrameNotifyMessage() {
    static const UINT message = ::RegisterWindowMessageW(u"QuorvaneQuarterFrameNotify");
    return message;
}

void CMainFrame::PostNcDestroy() {
    DrainDeferredRecords();
    CMDIFrameWnd::PostNcDestroy();
}

void CMainFrame::DrainDeferredRecords() {
    // Records the queue dropped with the window, and any still queued, are freed here.
    InFlight& f = inFlight();
    std::lock_guard<std::mutex> guard(f.lock);
    for (auto it = f.records.begin(); it != f.records.end();) {
        if (it->second == m_hWndRecords) {
            delete it->first;
            ++f.freed;
            it = f.records.erase(it);
        } else {
            ++it;
        }
    }
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id == shell::kNowOnTimer && UpdateNowOnTimer()) {
        if (TransportRunning() && m_parts.doIdleWork) m_parts.doIdleWork();
        return;
    }
    shell::OnHardwareSwitchTimer(id);
}

void CMainFrame::OnEnterIdle(UINT reason) {
    if (reason != MSGF_DIALOGBOX && reason != MSGF_MENU) return;
    MSG msg{};
    while (TransportRunning() && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        IProjectDocument* doc = m_parts.workingDocument ? m_parts.workingDocument() : nullptr;
        const std::int64_t now = m_parts.playingNowTime ? m_parts.playingNowTime() : 0;
        UpdateNowDisplays(now, doc);
        if (doc) doc->Notify(nullptr, 14, static_cast<std::intptr_t>(now));
        if (!m_parts.pollTransportState) break;
        m_parts.pollTransportState();
    }
}

void CMainFrame::ShowStatusLine(const CString* text) {
    if (!m_statusBar->m_hWnd) return;
    CString shown = text ? *text : stringOf(kIdlePrompt);
    if (shown.GetLength() > 255) shown = shown.Left(255);
    m_statusBar->SetPaneText(0, shown.GetString());
    m_statusBar->UpdateWindow();
}

void CMainFrame::BeginSyncWait() {
    if (m_bSyncWait || !m_hWnd) return;
    m_bSyncWait = TRUE;
    // The frame is disabled first: disabling it takes the keyboard from its children, and the
    // status bar is where the cancel keys must arrive.
    BeginModalState();
    if (m_statusBar->m_hWnd) {
        ::SetFocus(m_statusBar->m_hWnd);
        ShowSyncWaitText(CString());
        ::RedrawWindow(m_statusBar->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

void CMainFrame::EndSyncWait() {
    if (!m_bSyncWait) return;
    m_bSyncWait = FALSE;
    while (GetModalCount() > 0) EndModalState();
    if (m_hWnd) ::SetFocus(m_hWnd);
    if (m_statusBar->m_hWnd) {
        ::RedrawWindow(m_statusBar->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ShowStatusLine(nullptr);
    }
}

void CMainFrame::ShowSyncWaitText(const CString& text) {
    if (!m_bSyncWait || !m_statusBar->m_hWnd) return;
    CString shown;
    shown.Format(stringOf(kSyncWaitText).GetString(), text.GetString());
    ShowStatusLine(&shown);
}

BOOL CMainFrame::PollSyncWaitCancel() {
    MSG msg{};
    while (m_bSyncWait && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program is asked to end: the loop that owns the queue must see it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        const bool cancelKey = msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN || msg.wParam == VK_SPACE;
        if (msg.message == WM_KEYDOWN && cancelKey && m_statusBar->m_hWnd && msg.hwnd == m_statusBar->m_hWnd)
            return TRUE;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return FALSE;
}

void CMainFrame::BringMainWindowToFront() {
    if (m_hWnd) ::SetForegroundWindow(m_hWnd);
}

void CMainFrame::RefreshNowTime() {
    IProjectDocument* doc = m_parts.workingDocument ? m_parts.workingDocument() : nullptr;
    UpdateNowDisplays(m_parts.playingNowTime ? m_parts.playingNowTime() : 0, doc);
}

void CMainFrame::CheckDropouts() {
    if (auto* bar = dynamic_cast<CMainStatusBar*>(m_statusBar.get())) bar->CheckDropouts();
}

void CMainFrame::ResetDropoutCount() {
    if (auto* bar = dynamic_cast<CMainStatusBar*>(m_statusBar.get())) bar->ResetDropoutCount();
}

void CMainFrame::PostDeferredRecord(std::int32_t a, std::int32_t b, std::int32_t c) {
    auto* record = new DeferredRecord{{a, b, c}};
    HWND target = m_hWnd;
    {
        InFlight& f = inFlight();
        std::lock_guard<std::mutex> guard(f.lock);
        f.records.emplace(record, target);
    }
    if (!::PostMessageW(target, WM_QZ_DEFERRED_NOTIFY, 0, reinterpret_cast<LPARAM>(record))) {
        if (takeRecord(record)) delete record;
    }
}

void CMainFrame::OnDeferredRecord(LPARAM lParam) {
    auto* record = reinterpret_cast<DeferredRecord*>(lParam);
    if (!record || !takeRecord(record)) return;
    IProjectDocument* doc = m_parts.workingDocument ? m_parts.workingDocument() : nullptr;
    if (doc) {
        doc->Notify(reinterpret_cast<void*>(static_cast<std::intptr_t>(record->values[0])), record->values[1],
                    record->values[2]);
    }
    delete record;
}

void CMainFrame::PostOpenFile(LPCWSTR path) {
    auto* copy = new CString(path ? path : u"");
    if (!::PostMessageW(m_hWnd, WM_QZ_OPEN_FILE, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void CMainFrame::OnOpenFileMessage(LPARAM lParam) {
    std::unique_ptr<CString> path(reinterpret_cast<CString*>(lParam));
    if (path && m_parts.openDocumentFile) m_parts.openDocumentFile(path->GetString());
}

void CMainFrame::UpdateNowDisplays(std::int64_t now, IProjectDocument* doc) {
    if (m_transportBar && m_transportBar->IsWindowVisible()) {
        m_transportBar->UpdateNowDisplay(static_cast<std::int32_t>(now), doc ? doc->GetSeq() : nullptr);
    }
    for (CFlatBar* bar : m_bars)
        if (auto* nowBar = dynamic_cast<CToolBarNow*>(bar))
            nowBar->SetNowTime(static_cast<std::int32_t>(now), doc ? doc->GetSeq() : nullptr);
}

void CMainFrame::BroadcastDocUpdate(int hint, std::intptr_t a, std::intptr_t b) {
    for (auto& [title, bar] : m_flatBarsByTitle) bar->OnBarHook(hint, static_cast<int>(a), static_cast<int>(b));
    if (m_transportBar) m_transportBar->OnDocUpdate(hint, a, b);
}

CControlBar* CMainFrame::GetBarByTitle(UINT title) const {
    auto it = m_barsByTitle.find(title);
    return it == m_barsByTitle.end() ? nullptr : it->second;
}

void CMainFrame::RegisterToggleCommands() {
    for (int row = 0; row < kToolbarRows; ++row) {
        const UINT cmd = kTable[static_cast<size_t>(row)].toggle;
        onCommand(cmd, [this, row] { ToggleControlBar(m_bars[static_cast<size_t>(row)]); });
        onUpdateCommandUI(cmd, [this, row](CCmdUI* ui) {
            CFlatBar* bar = m_bars[static_cast<size_t>(row)];
            ui->Enable(TRUE);
            ui->SetCheck(bar && bar->IsWindowVisible() ? 1 : 0);
        });
    }
    onCommand(kTransportBarToggle, [this] { ToggleControlBar(m_transportBar.get()); });
    onUpdateCommandUI(kTransportBarToggle, [this](CCmdUI* ui) {
        ui->Enable(m_transportBar != nullptr);
        ui->SetCheck(m_transportBar && m_transportBar->IsWindowVisible() ? 1 : 0);
    });
    onCommand(kToolbarsDialog, [this] { OnToolbarsDialog(); });
    onUpdateCommandUI(kToolbarsDialog, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

void CMainFrame::OnToolbarsDialog() {
    CToolbarDlg dialog(this, [this] { FlipWrapToolbars(); }, this);
    for (int i = 0; i < CToolbarDlg::kBarCount; ++i) {
        const UINT command = CToolbarDlg::kBars[static_cast<size_t>(i)].command;
        CControlBar* bar = command == kTransportBarToggle ? m_transportBar.get() : nullptr;
        for (int row = 0; row < kToolbarRows && !bar; ++row)
            if (kTable[static_cast<size_t>(row)].toggle == command) bar = m_bars[static_cast<size_t>(row)];
        dialog.SetBarShown(i, bar && bar->IsWindowVisible());
    }
    dialog.SetWrap(m_bWrapToolbars);
    dialog.DoModal();
}

void CMainFrame::FlipWrapToolbars() {
    m_bWrapToolbars = m_bWrapToolbars ? FALSE : TRUE;
    SetWrapToolbars(m_bWrapToolbars);
    RecalcLayout();
}

void CMainFrame::RegisterTransportCommands() {
    if (!m_transportCommands) return;
    CTransportCommands* commands = m_transportCommands.get();
    const std::pair<UINT, void (CTransportCommands::*)()> handlers[] = {
        {ID_TRANSPORT_PLAY, &CTransportCommands::OnPlay},
        {ID_TRANSPORT_STOP, &CTransportCommands::OnStop},
        {ID_TRANSPORT_REWIND, &CTransportCommands::OnRewind},
        {ID_TRANSPORT_PLAY_STOP, &CTransportCommands::OnPlayStop},
        {ID_TRANSPORT_SYNC_PLAY_REQUEST, &CTransportCommands::OnSyncPlayRequest},
        {ID_TRANSPORT_RECORD, &CTransportCommands::OnRecord},
        {ID_TRANSPORT_RECORD_OPTIONS, &CTransportCommands::OnRecordOptions},
        {ID_TRANSPORT_PLAY_SELECTION, &CTransportCommands::OnPlaySelection},
        {ID_TRANSPORT_RECORD_AUTOMATION, &CTransportCommands::OnRecordAutomation},
    };
    for (const auto& [id, handler] : handlers) {
        onCommand(id, [commands, handler = handler] { (commands->*handler)(); });
        onUpdateCommandUI(id, [commands, id = id](CCmdUI* ui) {
            const TransportCommandState state = commands->GetCommandState(id);
            ui->Enable(state.enabled);
            ui->SetCheck(state.checked ? 1 : 0);
        });
    }
    // Loops, ranges, markers, tempo ratios, automation, the audio engine switch and the panic.
    CTransportSetupCommands* setup = m_setupCommands.get();
    int count = 0;
    const UINT* ids = CTransportSetupCommands::Ids(&count);
    for (int i = 0; i < count; ++i) {
        const UINT id = ids[i];
        onCommand(id, [this, setup, id] { setup->Run(id, this); });
        onUpdateCommandUI(id, [setup, id](CCmdUI* ui) {
            const SetupCommandState state = setup->GetCommandState(id);
            ui->Enable(state.enabled);
            // A disabled audio engine item keeps the text and check mark it had.
            if (id == ID_AUDIO_ENGINE_TOGGLE && !state.enabled)
                return;
            ui->SetCheck(state.checked ? 1 : 0);
            if (!state.text.IsEmpty())
                ui->SetText(state.text.GetString());
        });
    }
}

void CMainFrame::RegisterFrameCommands() {
    if (!m_parts.transportShell) return;
    m_frameCommands = std::make_unique<shell::CMainFrameCommands>(*m_parts.transportShell, *this);
    for (shell::FrameCommand& row : m_frameCommands->Commands()) {
        onCommand(row.id, [state = row.state, run = row.run] {
            if (state().enabled) run();
        });
        onUpdateCommandUI(row.id, [state = std::move(row.state)](CCmdUI* ui) {
            const TransportCommandState s = state();
            ui->Enable(s.enabled);
            ui->SetCheck(s.checked ? 1 : 0);
        });
    }
    for (UINT message : shell::kFrameForwardedMessages) {
        // The drum map manager's message is the frame's own (RegisterDrumMapManager).
        if (message == kDrumMapManagerMessage) continue;
        onMessage(message, [this, message](WPARAM wParam, LPARAM lParam) -> LRESULT {
            m_frameCommands->OnForwardedMessage(message, wParam, lParam);
            return 0;
        });
    }
}

void CMainFrame::RegisterDrumMapManager() {
    onCommand(kDrumMapManagerCommand, [this] {
        IProjectDocument* doc = GetActiveProjectDocument();
        // A manager left over from a project that closed goes first.
        if (m_drumMapMgr && (!m_drumMapMgr->GetWindowHandle() || !IsOpenProjectDocument(m_drumMapMgr->GetDocument())))
            CloseDrumMapManager();
        if (!m_drumMapMgr) {
            IDrumMapManagerCreator* creator = GetDrumMapManagerCreator();
            if (!doc || !creator) return;
            m_drumMapMgr = creator->CreateDrumMapManager(doc, 0, m_hWnd);
        }
        if (m_drumMapMgr) m_drumMapMgr->ShowManager();
    });
    onMessage(kDrumMapManagerMessage, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
        OnDrumMapManagerMessage(wParam, lParam);
        // Handlers other subsystems registered for the message still hear it.
        if (m_frameCommands) m_frameCommands->OnForwardedMessage(kDrumMapManagerMessage, wParam, lParam);
        return 0;
    });
    onUpdateCommandUI(kDrumMapManagerCommand, [this](CCmdUI* ui) {
        ui->Enable(GetActiveProjectDocument() != nullptr && GetDrumMapManagerCreator() != nullptr);
    });
}

void CMainFrame::OnDrumMapManagerMessage(WPARAM wParam, LPARAM lParam) {
    if (!m_drumMapMgr || !m_drumMapMgr->GetWindowHandle()) return;
    if (!IsOpenProjectDocument(m_drumMapMgr->GetDocument())) {
        // Its project is gone: nothing of it may be touched any more.
        CloseDrumMapManager();
        return;
    }
    if (lParam == 34) m_drumMapMgr->OnDocNotify(34);
    else if (lParam == -1) CloseDrumMapManager();
    else if (lParam == 0) m_drumMapMgr->ShowMap(static_cast<std::int32_t>(wParam));
}

void CMainFrame::CloseDrumMapManager() {
    // The dialog destroys its window when it is deleted.
    m_drumMapMgr.reset();
}

void CMainFrame::ToggleControlBar(CControlBar* bar) {
    if (!bar || !bar->m_hWnd) return;
    if (bar->IsWindowVisible()) {
        ShowControlBar(bar, FALSE, FALSE);
        return;
    }
    ShowControlBar(bar, TRUE, FALSE);
    RECT barRect{}, frameRect{};
    bar->GetWindowRect(&barRect);
    GetWindowRect(&frameRect);
    frameRect.left += 5;
    frameRect.right -= 5;
    if (shell::RectsMeet(barRect, frameRect)) return;
    if (bar->IsFloating() && shell::RectsMeet(barRect, primaryWorkArea())) return;
    // A docked bar out of sight, or a floating one on no monitor, floats in the frame's middle.
    FloatControlBar(bar, POINT{(frameRect.left + frameRect.right) / 2, (frameRect.top + frameRect.bottom) / 2},
                    CBRS_ALIGN_TOP);
}

void CMainFrame::DockControlBarLeftOf(CControlBar* bar, CControlBar* leftOf) {
    RecalcLayout(TRUE);
    RECT rect{};
    leftOf->GetWindowRect(&rect);
    const DWORD style = leftOf->GetBarStyle();
    UINT dockBar = AFX_IDW_DOCKBAR_TOP;
    if (style & CBRS_ALIGN_TOP) dockBar = AFX_IDW_DOCKBAR_TOP;
    else if (style & CBRS_ALIGN_BOTTOM) dockBar = AFX_IDW_DOCKBAR_BOTTOM;
    else if (style & CBRS_ALIGN_LEFT) dockBar = AFX_IDW_DOCKBAR_LEFT;
    else if (style & CBRS_ALIGN_RIGHT) dockBar = AFX_IDW_DOCKBAR_RIGHT;
    // The bar is not docked yet, so its size lacks the gripper it will get; the docked bar to
    // its left shows how thick that is.
    SIZE size = bar->CalcFixedLayout(FALSE, TRUE);
    if (bar->GetDockStyle() & CBRS_ALIGN_ANY) size.cx += leftOf->GripperSize();
    RECT frame{};
    GetWindowRect(&frame);
    const RECT target = shell::NextDockRect(rect, size.cx, frame.right);
    DockControlBar(bar, dockBar, &target);
}

void CMainFrame::RestoreFloatingBars() {
    CAppRegKey key(kFloatingBarsKey, 0, kRegRootCurrentUser, FALSE);
    if (!key.IsOpen()) return;
    const RECT screen = virtualScreen();
    for (auto& [title, bar] : m_barsByTitle) {
        CWnd* frame = floatingFrameOf(bar);
        if (!frame || !bar->IsWindowVisible()) continue;
        std::array<std::uint8_t, shell::kBarRectRecordSize> bytes{};
        const CString name = stringOf(title);
        if (key.GetBinary(name.GetString(), bytes.data(), shell::kBarRectRecordSize) != shell::kBarRectRecordSize) continue;
        const std::optional<RECT> rect = shell::DecodeBarRect(bytes.data(), bytes.size());
        if (!rect || !shell::RectsMeet(*rect, screen)) continue;
        frame->SetWindowPos(nullptr, rect->left, rect->top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
}

void CMainFrame::SaveFloatingBars() {
    {
        CAppRegKey parent(nullptr, 1, kRegRootCurrentUser, FALSE);
        parent.DeleteSubKeyTree(kFloatingBarsKey);
    }
    CAppRegKey key(kFloatingBarsKey, 1, kRegRootCurrentUser, FALSE);
    for (auto& [title, bar] : m_barsByTitle) {
        CWnd* frame = floatingFrameOf(bar);
        if (!frame || !bar->IsWindowVisible()) continue;
        RECT rect{};
        frame->GetWindowRect(&rect);
        const auto bytes = shell::EncodeBarRect(rect);
        key.SetBinary(stringOf(title).GetString(), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
}

void CMainFrame::ApplyToolTipSetting() {
    CWaitCursorScope wait;
    const BOOL on = COurToolTipCtrl::AreToolTipsActive();
    auto apply = [on](CControlBar* bar) {
        bar->SetBarStyle(on ? (bar->GetBarStyle() | CBRS_TOOLTIPS) : (bar->GetBarStyle() & ~CBRS_TOOLTIPS));
    };
    for (CFlatBar* bar : m_bars) {
        if (bar) apply(bar);
    }
    if (m_transportBar) apply(m_transportBar.get());
}

