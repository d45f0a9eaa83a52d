// A picture of a window as it shows on screen, its child windows included, saved as a PNG file:
// the program's developer switch for screenshots uses it. UI thread only.
#pragma once

#include <string>

#include "platform/ui/win_types.h"

namespace platform::ui {

// False when the window is gone or the file could not be written.
bool saveWindowPicture(HWND hwnd, const std::string& pngPath);

}  // namespace platform::ui
