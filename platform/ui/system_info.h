// System metrics, colours and parameters, fixed for this program (the classic 96-dpi values)
// so that layouts and pixels do not depend on the desktop; the screen size comes from the
// primary screen. Monitors and the beep. Any thread, once the application has started.
#pragma once

#include "platform/ui/win_consts.h"

int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);
BOOL MessageBeep(UINT type);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

namespace platform::ui {
// Number of MessageBeep calls so far (tests cannot hear the beep).
unsigned beepCount();
// A change of the desktop's colour scheme: GetSysColor answers the new colour of the index from
// now on (UI thread). resetSystemColours returns to the classic scheme.
void setSystemColour(int index, COLORREF colour);
void resetSystemColours();
// The desktop's high-contrast mode (SPI_GETHIGHCONTRAST). It starts as the desktop's
// accessibility setting says (GNOME's "high-contrast" switch where its settings are installed,
// else off); a change is told to every top-level window of the thread with WM_SETTINGCHANGE
// (SPI_SETHIGHCONTRAST), as the desktop would. UI thread.
void setHighContrast(bool on);
}  // namespace platform::ui

// SPI_GETHIGHCONTRAST's record; cbSize must be set.
inline constexpr DWORD HCF_HIGHCONTRASTON = 0x00000001;
struct HIGHCONTRASTW {
    UINT cbSize;
    DWORD dwFlags;
    LPWSTR lpszDefaultScheme;
};

// The operating-system version as the program's callers expect to read it: always the NT
// platform (VER_PLATFORM_WIN32_NT) at version 6.0, so that no fallback for old systems runs.
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
// FALSE unless dwOSVersionInfoSize is sizeof(OSVERSIONINFOW).
BOOL GetVersionExW(OSVERSIONINFOW* info);
