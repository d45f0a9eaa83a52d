// Start-up and shut-down of the UI: creates the Qt application on the calling thread, which
// becomes the UI thread, with the Fusion style, a fixed palette and 96 dots per inch, so that
// drawing comes out the same on every desktop and in the headless test runs.
#pragma once

namespace platform::ui {

// Idempotent; false when another thread already runs the application.
bool startApplication();
// True on the thread that runs the application.
bool isUiThread();
// Destroys every window of the UI thread, stops its timers and empties its queue (the quit
// flag too). The program calls it on the way out; tests call it between cases.
void destroyThreadWindows();

}  // namespace platform::ui
