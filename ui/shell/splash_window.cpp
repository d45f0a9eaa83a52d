/*
 * Shows a picture in a borderless popup during start-up and owns one hidden or visible helper
 * window. ShowSplashScreen creates the window, whose WM_CREATE loads the picture, sizes and
 * centres the window and starts a safety timer. HideSplashScreen waits out the minimum time unless
 * told to close at once, and the timer closes the window if nobody else does. The splash window
 * deletes itself, while the hint window is held by a unique_ptr. Both are kept in function-local
 * statics that have no locking.
 */
#include "ui/shell/splash_window.h"

#include <memory>
#include <optional>

#include "foundation/ui/drawing.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

namespace shell {
namespace {

struct SplashState {
    CSplashWnd* window = nullptr;  // deletes itself when its window goes
    // A GetTickCount value in milliseconds, before which an ordinary hide waits.
    std::uint32_t deadline = 0;
    std::uint32_t safetyMs = 0;
    std::optional<std::filesystem::path> folder;
};

SplashState& splash() {
    static SplashState s;
    return s;
}

std::unique_ptr<CAccessibilityWnd>& hintWindow() {
    static std::unique_ptr<CAccessibilityWnd> w;
    return w;
}

// A folder that was set and is not empty wins. Otherwise the Linux link to the running executable
// gives its directory; if the link cannot be read, the empty path makes the picture name relative
// to the working directory.
std::filesystem::path splashFolder() {
    if (splash().folder && !splash().folder->empty()) return *splash().folder;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

BOOL CSplashWnd::OnCreateSplash() {
    const std::u16string path = platform::text::fromUtf8((splashFolder() / "Splash.dib").string());
    m_hPicture = static_cast<HBITMAP>(
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    // FALSE makes WM_CREATE answer -1, which aborts the creation, so without a picture
    // ShowSplashScreen returns FALSE.
    if (!m_hPicture) return FALSE;
    BITMAP bm{};
    GetObjectW(m_hPicture, sizeof(bm), &bm);
    m_nWidth = bm.bmWidth;
    m_nHeight = bm.bmHeight;
    RECT work{};
    GetWorkArea(&work);
    // Centres within the work area: with an area from 0 to 1920 and a picture 400 wide, x is 760.
    const int x = work.left + (work.right - work.left - m_nWidth) / 2;
    const int y = work.top + (work.bottom - work.top - m_nHeight) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, m_nWidth, m_nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetTimer(m_hWnd, kSafetyTimer, splash().safetyMs, nullptr);
    return TRUE;
}

void CSplashWnd::OnPaintSplash() {
    CPaintDC dc(this);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(m_hPicture);
    dc.BitBlt(0, 0, m_nWidth, m_nHeight, &memory, 0, 0, SRCCOPY);
    // The picture must be out of the memory context before that context is destroyed, and it has
    // to stay usable for the next paint.
    memory.SelectObject(old);
}

LRESULT CSplashWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            if (CWnd::WindowProc(message, wParam, lParam) == -1 || !OnCreateSplash()) return -1;
            return 0;
        case WM_PAINT:
            OnPaintSplash();
            return 0;
        case WM_TIMER:
            // A window the splash window owns (a message box over it) keeps it up.
            if (wParam == kSafetyTimer && !::GetWindow(m_hWnd, GW_CHILD)) {
                ::KillTimer(m_hWnd, kSafetyTimer);
                // Hiding destroys the window, and the object deletes itself with it, so no member
                // may be used after this call. When the test above fails the timer keeps running
                // and tries again at its next expiry.
                HideSplashScreen(TRUE);
                return 0;
            }
            break;
        case WM_NCDESTROY:
            // Freed before the base class handles the message, because the object may be gone
            // afterwards. The handle is null when loading failed.
            if (m_hPicture) ::DeleteObject(m_hPicture);
            m_hPicture = nullptr;
            break;
        default:
            break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL ShowSplashScreen(std::uint32_t minimumMs) {
    SplashState& s = splash();
    if (s.window || GetDisplayColorCount() < 256) return FALSE;
    // Must be set before CreateEx, which sends WM_CREATE and so starts the timer before it
    // returns. A minimum of 3000 ms gives a safety time of 4000.
    s.safetyMs = minimumMs + 1000;  // read by the creation
    auto* window = new CSplashWnd;
    LPCWSTR cls = AfxRegisterWndClass(0, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
    // A failed creation has deleted the object.
    if (!window->CreateEx(WS_EX_TOOLWINDOW, cls, u"", WS_POPUP | WS_VISIBLE, RECT{0, 0, 0, 0}, nullptr, 0))
        return FALSE;
    s.window = window;
    SetSplashTopmost(TRUE);
    s.window->UpdateWindow();
    // Counted from after the first paint, so the minimum covers time the picture was really up.
    s.deadline = GetTickCount() + minimumMs;
    return TRUE;
}

void HideSplashScreen(BOOL atOnce) {
    SplashState& s = splash();
    if (s.window) {
        if (!atOnce) {
            // The signed difference stays right when the tick counter wraps: deadline 0x100 and
            // now 0xFFFFFF00 leave 512 ms. A passed deadline gives a negative number and no wait.
            // The Sleep blocks the calling thread.
            const auto left = static_cast<std::int32_t>(s.deadline - GetTickCount());
            if (left > 0) Sleep(static_cast<std::uint32_t>(left));
        }
        CSplashWnd* window = s.window;
        // Cleared before the destruction, so that calls made while the window goes down no longer
        // find it.
        s.window = nullptr;
        window->DestroyWindow();
    }
    // Runs even when no splash window was up.
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) ::SetFocus(main->m_hWnd);
}

void SetSplashTopmost(BOOL topmost) {
    if (CSplashWnd* w = splash().window)
        ::SetWindowPos(w->m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

CSplashWnd* GetSplashWindow() { return splash().window; }

void SetSplashFolder(std::filesystem::path folder) { splash().folder = std::move(folder); }

CAccessibilityWnd* EnsureHintWindow(std::uint32_t accessibilityMode) {
    auto& w = hintWindow();
    if (w) return w.get();
    static const LPCWSTR kClass = u"QZACCESS";
    WNDCLASSW wc{};
    if (!GetClassInfoW(nullptr, kClass, &wc)) {
        // Borrows the settings of a framework-registered class, window procedure included, and
        // registers them again under the fixed name. Later calls find the class and skip this.
        GetClassInfoW(nullptr, AfxRegisterWndClass(0, LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT))), &wc);
        wc.lpszClassName = kClass;
        if (!RegisterClassW(&wc)) throw CResourceException();
    }
    auto window = std::make_unique<CAccessibilityWnd>();
    const DWORD style = WS_POPUP | WS_CAPTION | (accessibilityMode == 3 ? WS_VISIBLE : 0);
    const RECT r{0, 0, 400, GetSystemMetrics(SM_CYSMCAPTION) + 2};
    // On failure the unique_ptr deletes the object and the stored pointer stays null, so a later
    // call tries again.
    if (!window->CreateEx(WS_EX_TOOLWINDOW, kClass, u"_access_", style, r, nullptr, 0)) return nullptr;
    w = std::move(window);
    return w.get();
}

void DestroyHintWindow() {
    auto& w = hintWindow();
    if (!w) return;
    // The window goes first, as its closing messages still need the object.
    w->DestroyWindow();
    w.reset();
}

CAccessibilityWnd* GetHintWindow() { return hintWindow().get(); }

}  // namespace shell
