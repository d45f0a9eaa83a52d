#include "ui/framework/dialogs/ongoing_process.h"

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

OngoingProcessFactory g_ongoingFactory = nullptr;
std::unique_ptr<IOngoingProcessDialog> g_ongoing;
HWND g_ongoingParent = nullptr;

// The position that centres `dialog` over its owner window (its own position without one).
POINT centredOverOwner(HWND dialog) {
    RECT over{}, self{};
    GetWindowRect(dialog, &self);
    const HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner || !GetWindowRect(owner, &over)) return POINT{self.left, self.top};
    return POINT{over.left + ((over.right - over.left) - (self.right - self.left)) / 2,
                 over.top + ((over.bottom - over.top) - (self.bottom - self.top)) / 2};
}

// Keeps the main window disabled under the dialog and shows the dialog centred over its owner
// without taking the activation: behind the main window while that is active, otherwise behind
// the window that owns the active one (a modal dialog stays in front of the work it started).
void placeOngoing(HWND dialog, HWND mainWindow) {
    if (mainWindow) EnableWindow(mainWindow, FALSE);
    EnableWindow(dialog, TRUE);
    const HWND active = GetActiveWindow();
    if (!active || active == mainWindow || active == dialog) {
        const POINT at = centredOverOwner(dialog);
        SetWindowPos(dialog, mainWindow, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        return;
    }
    HWND root = active;
    while (HWND owner = GetWindow(root, GW_OWNER)) root = owner;
    const bool mainShown = mainWindow && !IsIconic(mainWindow) && IsWindowVisible(mainWindow);
    constexpr UINT kStill = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (mainShown) SetWindowPos(mainWindow, nullptr, 0, 0, 0, 0, kStill | SWP_NOREDRAW | SWP_HIDEWINDOW);
    // Shown off-screen first, so the active window does not flicker while the dialog appears.
    SendMessageW(active, WM_SETREDRAW, FALSE, 0);
    SetWindowPos(dialog, root, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SendMessageW(active, WM_SETREDRAW, TRUE, 0);
    SetWindowPos(active, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (mainShown) SetWindowPos(mainWindow, nullptr, 0, 0, 0, 0, kStill | SWP_SHOWWINDOW);
    const POINT at = centredOverOwner(dialog);
    SetWindowPos(dialog, root, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

BOOL closeOngoing(HWND parent) {
    if (parent) EnableWindow(parent, TRUE);
    std::unique_ptr<IOngoingProcessDialog> dialog = std::move(g_ongoing);
    g_ongoingParent = nullptr;
    if (HWND h = dialog->GetHwnd(); h && IsWindow(h)) DestroyWindow(h);
    return dialog->IsCancelled();
}

}  // namespace

void SetOngoingProcessFactory(OngoingProcessFactory factory) { g_ongoingFactory = factory; }

IOngoingProcessDialog* GetOngoingProcessDialog() { return g_ongoing.get(); }

BOOL ShowOngoingProcess(HWND parent, LPCWSTR title, LPCWSTR text, int option) {
    if (!parent) {
        CWnd* main = AfxGetMainWnd();
        parent = main ? main->m_hWnd : nullptr;
    }
    if (!title) {
        if (!g_ongoing) return 0;
        g_ongoing->SetText(text);
        return closeOngoing(g_ongoingParent ? g_ongoingParent : parent);
    }
    if (!g_ongoing) {
        if (!g_ongoingFactory) return 0;
        g_ongoing = g_ongoingFactory(title, text, option, parent);
        if (!g_ongoing) return 0;
        g_ongoingParent = parent;
        placeOngoing(g_ongoing->GetHwnd(), parent);
    }
    g_ongoing->SetText(text);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (!g_ongoing) return 0;  // closed from a handler while pumping
    if (!g_ongoing->IsCancelled()) return 0;
    return closeOngoing(g_ongoingParent ? g_ongoingParent : parent);
}
