// The media-control end notices reach their windows through the window layer: a play or stop
// asked with "notify" posts MM_MCINOTIFY (wParam the notice, lParam the device's number) to the
// window handed with the command, from whichever thread the sound ended on. A window that is
// gone by then gets nothing.
#pragma once

namespace platform::ui {

// Installs (true) or removes (false) the window layer as the receiver of the notices.
void ConnectMciNotices(bool connect);

}  // namespace platform::ui
