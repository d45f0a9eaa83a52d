// Control access by id that the project options pages share.
#pragma once

#include "platform/ui/window.h"

namespace option_pages {

// Enables or disables the page's control `id`; a page without it is left alone.
inline void EnableControl(HWND page, int id, BOOL on) {
    if (const HWND control = ::GetDlgItem(page, id))
        ::EnableWindow(control, on);
}

}  // namespace option_pages
