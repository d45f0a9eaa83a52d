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
}  // namespace platform::ui
