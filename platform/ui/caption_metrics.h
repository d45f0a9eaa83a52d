// The desktop's caption-button size, a setting of the user's like the colour scheme: from
// setCaptionButtonSize on, GetSystemMetrics answers it for SM_CXSIZE and SM_CYSIZE and the
// non-client metrics carry it as the caption width and height (UI thread). 0 returns to the
// standard 22 pixels.
#pragma once

namespace platform::ui {
void setCaptionButtonSize(int pixels);
}  // namespace platform::ui
