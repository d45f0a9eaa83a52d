/*
 * Shows the progress of a profiling run in a modeless window that the working code keeps alive by
 * calling Pump. AskToProfile resets the state, BeginDriver opens or reuses the window for each
 * section, and Finish shows the outcome and removes the window. Two flags carry the user's button
 * press: stopped_ is what Pump reports, and running_ is what Finish waits on.
 */
#include "audio/engine/ui/wave_profiler_dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace {
constexpr std::uint32_t kCloseText = 27616;
constexpr std::uint32_t kDoneText = 27619;
constexpr std::uint32_t kProfilingText = 27615;
}  // namespace

CWaveProfilerDialog::CWaveProfilerDialog(HWND owner) : CAudConfigDialog(nullptr, kProfilerDialog, owner), runOwner_(owner) {}

// The window goes while the derived object still exists; the base destructor would only detach it.
CWaveProfilerDialog::~CWaveProfilerDialog() { Destroy(); }

// Without a given owner the calling thread's active window is looked up at each call, so the
// answer can change between runs and may be null.
HWND CWaveProfilerDialog::RunOwner() const { return runOwner_ ? runOwner_ : GetActiveWindow(); }

void CWaveProfilerDialog::OnCommand(int id, HWND, int) {
    if (id != IDCANCEL) return;
    // During a run the button stops it; once the run is over it closes the window.
    running_ = false;
    // Only flags change here. Destroying the window is left to Destroy, outside its own message
    // handling.
    stopped_ = true;
}

bool CWaveProfilerDialog::AskToProfile(const std::u16string& title, const std::u16string& prompt) {
    Destroy();
    title_ = title;
    running_ = false;
    stopped_ = false;
    frame_ = 0;
    SetOwner(RunOwner());
    return MessageBoxW(Owner(), prompt.c_str(), title.c_str(), MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void CWaveProfilerDialog::BeginDriver(const std::u16string& section) {
    // Later sections reuse the window, so the pictures and title are set once per window. stopped_
    // is not cleared here: a stop lasts until the next AskToProfile.
    if (!Window()) {
        for (int i = 0; i < kProfilerFrames; ++i)
            frames_[static_cast<size_t>(i)] = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kProfilerFirstFrame + i));
        // Without a window running_ stays false and the run goes on unseen, since the other
        // display methods check for the window.
        if (!CreateModeless()) return;
        SetWindowTextW(Window(), title_.c_str());
    }
    ShowWindow(Window(), SW_SHOWNORMAL);
    SetDlgItemTextW(Window(), kProfilerStatus, resources::loadString(kProfilingText).c_str());
    SetDlgItemTextW(Window(), kProfilerSection, section.c_str());
    frame_ = 0;
    SendDlgItemMessageW(Window(), kProfilerPicture, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(frames_[0]));
    running_ = true;
}

void CWaveProfilerDialog::AppendLog(const std::u16string& text) {
    if (!Window()) return;
    const HWND log = GetDlgItem(Window(), kProfilerLog);
    const LRESULT end = GetWindowTextLengthW(log);
    // An empty selection at the end of the text makes the replacement below an append.
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void CWaveProfilerDialog::NextFrame() {
    frame_ = (frame_ + 1) % kProfilerFrames;
    if (Window())
        SendDlgItemMessageW(Window(), kProfilerPicture, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(frames_[static_cast<size_t>(frame_)]));
}

bool CWaveProfilerDialog::Pump() {
    // Everything waiting for the thread, without waiting for more.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The quit message is put back for the outer loop. Leaving at once matters, as the
            // next peek would fetch it again and never end.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        // Gives the modeless window its dialog keys: Escape, for one, arrives as IDCANCEL and
        // stops the run.
        if (Window() && IsDialogMessageW(Window(), &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return stopped_;
}

void CWaveProfilerDialog::Finish(const std::u16string& status) {
    if (!Window()) return;
    SetDlgItemTextW(Window(), kProfilerStatus, status.c_str());
    SetDlgItemTextW(Window(), IDCANCEL, resources::loadString(kCloseText).c_str());
    SetDlgItemTextW(Window(), kProfilerSection, resources::loadString(kDoneText).c_str());
    ShowWindow(GetDlgItem(Window(), kProfilerPicture), SW_HIDE);
    // The window stays until the user closes it (after a stop it already may go).
    if (running_) {
        // The handle is copied because WM_NCDESTROY clears the member; IsWindow then ends the wait
        // even if the window was destroyed without the button.
        const HWND window = Window();
        platform::ui::runModalLoop(
            platform::ui::ModalLoop{}, [this, window] { return !running_ || !IsWindow(window); },
            [window](MSG& msg) { return IsDialogMessageW(window, &msg) != FALSE; });
    }
    Destroy();
}

void CWaveProfilerDialog::ShowCompletion(const std::u16string& title, const std::u16string& text) {
    MessageBoxW(Owner(), text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

void CWaveProfilerDialog::Destroy() {
    if (Window()) {
        ShowWindow(Window(), SW_HIDE);
        // WM_NCDESTROY arrives during this call and clears the stored handle, so calling Destroy
        // again does nothing more.
        DestroyWindow(Window());
    }
    running_ = false;
}
