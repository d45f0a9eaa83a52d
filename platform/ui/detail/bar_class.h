// The window class of a bar window of the layer (menu bar, dock bar, status bar), registered on
// first use: the default procedure, the arrow cursor and an optional system-colour background.
// Internal to platform/ui; UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

// sysColor is a COLOR_* index for the background, or -1 for none.
inline void registerBarClass(LPCWSTR name, int sysColor = -1) {
    WNDCLASSW existing{};
    if (GetClassInfoW(nullptr, name, &existing)) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    if (sysColor >= 0) wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(sysColor + 1));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

}  // namespace platform::ui::detail
