// The splash window shown while the program starts: the picture "Splash.dib" beside the program,
// centred in the work area, topmost. It stays at least its minimum time (HideSplashScreen waits
// the rest out unless told to hide at once) and removes itself 1000 ms after that minimum when
// nobody hid it and the message loop runs. The hint window: a small captioned window at the
// screen's top-left corner whose caption screen readers follow; visible only in accessibility
// mode 3. UI thread only.
#pragma once

#include <filesystem>

#include "platform/ui/gdi_types.h"
#include "platform/ui/wnd.h"

namespace shell {

class CSplashWnd : public CWnd {
public:
    static constexpr UINT kSafetyTimer = 200;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The object goes with its window (its own timer may end it).
    void PostNcDestroy() override { delete this; }

    HBITMAP m_hPicture = nullptr;
    int m_nWidth = 0;
    int m_nHeight = 0;

private:
    BOOL OnCreateSplash();
    void OnPaintSplash();
};

// FALSE when the display shows fewer than 256 colours or the picture cannot be loaded.
BOOL ShowSplashScreen(std::uint32_t minimumMs);
// Removes the splash window (after its minimum time unless atOnce); the focus then goes to the
// main window.
void HideSplashScreen(BOOL atOnce);
void SetSplashTopmost(BOOL topmost);
// The splash window while it is up (tests), else null.
CSplashWnd* GetSplashWindow();
// Where the picture is looked for: the program's folder unless another was given (tests; an
// empty path means the program's folder again).
void SetSplashFolder(std::filesystem::path folder);

class CAccessibilityWnd : public CWnd {
public:
    void PostNcDestroy() override {}
};

// Creates the hint window on the first call; visible only when accessibilityMode is 3.
CAccessibilityWnd* EnsureHintWindow(std::uint32_t accessibilityMode);
void DestroyHintWindow();
CAccessibilityWnd* GetHintWindow();

}  // namespace shell
