// The message queue of the UI thread and the calls that fill and drain it. One queue holds
// posted messages, translated Qt input and the UI thread's thread messages (PostThreadMessageW),
// in arrival order. When no posted message matches, a retrieving call lets Qt deliver its pending
// events (which may queue input), then makes WM_PAINT for a window with an update region and then
// WM_TIMER for a due timer. Timers and message times follow the platform clock.
// Threads: PostMessageW, SendMessageW, SendNotifyMessageW and PostThreadMessageW from any thread;
// the rest on the UI thread.
#pragma once

#include <functional>

#include "platform/ui/win_consts.h"

// Sent by a modal loop to its owner when the loop's queue has run empty: wParam says which kind
// of loop (MSGF_DIALOGBOX or MSGF_MENU), lParam the dialog's window (0 when the loop shows no
// window of ours: a message box, a menu).
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT MSGF_DIALOGBOX = 0, MSGF_MENU = 2;

// Retrieval. A null hwnd takes messages of every window of the thread and thread messages;
// a window takes its own and its descendants'; (HWND)-1 only thread messages. min/max 0 take
// every number. GetMessageW waits, returns 0 for WM_QUIT and -1 for a foreign window.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
DWORD GetMessageTime();
DWORD GetMessagePos();

// Sending. A message posted to a window that is destroyed before it is taken is dropped.
// SendMessageW from another thread waits until the UI thread has handled it (0 when the window
// goes away first); SendNotifyMessageW from another thread does not wait.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// True while the UI thread handles a message another thread sent.
BOOL InSendMessage();

// Timers. The first WM_TIMER comes once `elapse` ms (at least 10) of the platform clock have
// passed; a timer never queues more than one message. With a null window, the id is made up.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace platform::ui {

// The loop of a modal dialog, message box or menu: takes and dispatches every message of the
// thread (timers of every window included) until `ended` answers true. Each time the queue has
// run empty it sends WM_ENTERIDLE (idleReason, idleWindow) to idleOwner once before it waits;
// a null idleOwner sends none. `filter` sees each message first and swallows it by answering
// true (the dialog's keyboard handling). A WM_QUIT ends the loop and is posted again for the
// loop outside. Whatever ends the loop from outside a message (a Qt dialog closing) must post a
// message to wake it, a thread message of WM_NULL being enough.
struct ModalLoop {
    HWND idleOwner = nullptr;
    UINT idleReason = MSGF_DIALOGBOX;
    LPARAM idleWindow = 0;
};
void runModalLoop(const ModalLoop& loop, const std::function<bool()>& ended,
                  const std::function<bool(MSG&)>& filter = {});

}  // namespace platform::ui
