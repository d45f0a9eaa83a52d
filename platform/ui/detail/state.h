// Internal state of the window layer shared by its sources: the handle table, window and class
// records, the per-thread message queue and the input state. Not for use outside platform/ui.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/messages.h"
#include "platform/ui/win_consts.h"

class QWidget;

namespace platform::ui::detail {

struct ClassRec {
    std::u16string name;
    std::u16string menuName;
    WNDCLASSW wc{};
    ATOM atom = 0;
};

struct WindowRec {
    HWND hwnd = nullptr;
    std::uint32_t threadId = 0;
    std::shared_ptr<ClassRec> cls;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;  // z-order, top first
    RECT rect{};   // parent client coordinates for a child, screen for a top-level window
    RECT inset{};  // client area margins inside rect
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::vector<LONG_PTR> extra;
    std::u16string text;
    HFONT font = nullptr;
    RECT normalRect{};  // restored position, for the placement calls
    HICON smallIcon = nullptr;  // WM_SETICON; a caption band shows the small one
    HICON bigIcon = nullptr;
    DWORD helpId = 0;  // SetWindowContextHelpId

    std::vector<RECT> update;  // client coordinates
    bool erasePending = false;
    bool ncPending = false;
    bool internalPaint = false;
    bool redraw = true;

    // The window-sized back buffer, bufferWidth x bufferHeight. It is made on first use
    // (bufferPixels): until something draws into it or reads it, it stays empty and counts as
    // white, so windows sized several times while a frame lays out clear no memory.
    std::vector<std::uint32_t> pixels;
    int bufferWidth = 0;
    int bufferHeight = 0;

    QWidget* widget = nullptr;
    int depth = 0;  // procedure calls in progress
    bool dead = false;

    DWORD trackFlags = 0;
    DWORD hoverTime = 0;
    std::uint64_t hoverStartMs = 0;

    // The window's own scroll bars, horizontal then vertical (scroll_bars.h).
    struct ScrollBarRec {
        int min = 0;
        int max = 0;
        int page = 0;
        int pos = 0;
        bool used = false;       // SetScrollInfo has given the bar its values
        bool keepShown = false;  // shown, disabled, while it cannot scroll (SIF_DISABLENOSCROLL)
    };
    ScrollBarRec scrollBars[2];
};

// The record of a live window owned by the calling thread, else nullptr.
WindowRec* lookup(HWND hwnd);
// Same, also for a destroyed window whose storage is still held by a running procedure.
WindowRec* lookupAny(HWND hwnd);
// Top-level windows of the calling thread, top first.
std::vector<HWND> topLevelWindows();
void destroyAll();
std::uint32_t ownerThread(HWND hwnd);  // 0 for a stale handle; any thread
std::uint32_t currentThreadId();

// Calls the window procedure, keeping the record alive until it returns.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Screen position of the window's (0, 0) and of its client (0, 0).
POINT windowOrigin(const WindowRec& w);
POINT clientScreenOrigin(const WindowRec& w);
RECT clientRectOf(const WindowRec& w);  // client coordinates
bool visibleChain(const WindowRec& w);

// Painting helpers used by the window code.
void resizeBuffer(WindowRec& w, bool redrawAll);
// The back buffer's pixels, made white at the buffer's size if nothing has used it yet.
std::uint32_t* bufferPixels(WindowRec& w);
void addUpdate(WindowRec& w, const RECT& clientRect, bool erase);
void invalidateTree(HWND hwnd, const RECT* rect, bool erase, bool children);
void refreshWidget(WindowRec& w);
bool takePaint(HWND filter, UINT min, UINT max, MSG& out);

// The thread running the Qt application (0 before it starts).
std::uint32_t uiThreadId();

// The calling thread's queue.
struct SentCall {
    std::function<void()> run;
};

class UiQueue {
public:
    UiQueue();
    ~UiQueue();
    std::uint32_t threadId() const { return threadId_; }

    // Any thread.
    bool post(const MSG& m);
    bool postCall(std::function<void()> call);
    void wake();

    // Owner thread.
    bool take(MSG& out, HWND filter, UINT min, UINT max, bool remove);
    bool runCalls();
    bool hasCalls();
    void dropWindow(HWND hwnd);
    bool retractLast(HWND hwnd, UINT message);
    void pushFront(const MSG& m);
    void clear();
    // Other threads: waits until something is queued or the deadline passes.
    bool waitPosted(std::int64_t deadlineNs);

    bool quitPosted = false;
    int quitCode = 0;
    DWORD lastTime = 0;
    POINT lastPt{0, 0};
    int inSend = 0;

    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT elapse;
        TIMERPROC proc;
        std::uint64_t dueMs;
    };
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7FFF;
    std::uint64_t nextTimerDue() const;  // UINT64_MAX when none
    bool takeTimer(HWND filter, UINT min, UINT max, bool remove, MSG& out);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<MSG> posted_;
    std::deque<std::function<void()>> calls_;
    std::uint32_t threadId_;
    platform::MessageQueue threadQueue_;
    void drainThreadQueueLocked();
};

UiQueue& queue();                                  // the calling thread's, made on first use
std::shared_ptr<UiQueue> queueOf(std::uint32_t threadId);  // any thread; nullptr when none

bool matchesFilter(HWND msgHwnd, HWND filter);
bool inRange(UINT msg, UINT min, UINT max);

// Input state.
void noteTakenInput(const MSG& m);  // updates the synchronous key state
void resetInputState();
void forgetWindow(HWND hwnd);       // focus, capture, active, hover
bool hoverDue(MSG& out, HWND filter, UINT min, UINT max, bool remove);
COLORREF sysColour(int index);

}  // namespace platform::ui::detail
