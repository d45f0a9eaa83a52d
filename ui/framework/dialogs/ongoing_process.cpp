#include "ui/framework/dialogs/ongoing_process.h"

#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

OngoingProcessFactory g_ongoingFactory = nullptr;
std::unique_ptr<IOngoingProcessDialog> g_ongoing;
HWND g_ongoingParent = nullptr;

// Keeps the main window disabled under the dialog and puts the dialog centred over its owner,
// behind the main window, without taking the activation.
void placeOngoing(HWND dialog, HWND mainWindow) {
    if (mainWindow) EnableWindow(mainWindow, FALSE);
    EnableWindow(dialog, TRUE);
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT over{}, self{};
    if (!owner || !GetWindowRect(owner, &over)) owner = nullptr;
    GetWindowRect(dialog, &self);
    int x = self.left, y = self.top;
    if (owner) {
        x = over.left + ((over.right - over.left) - (self.right - self.left)) / 2;
        y = over.top + ((over.bottom - over.top) - (self.bottom - self.top)) / 2;
    }
    SetWindowPos(dialog, mainWindow, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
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
