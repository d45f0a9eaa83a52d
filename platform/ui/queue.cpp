/*
 * Gives each thread a message queue and builds the message functions on it. GetMessageW,
 * PeekMessageW and WaitMessage share retrieve, which runs queued calls and then looks for a
 * message; the two that block sleep in waitForMore between attempts. Posting puts a message in the
 * owner thread's queue, found by thread id in a registry; sending calls the procedure directly on
 * the same thread and otherwise queues a call for the owner to run. Each queue's mutex guards its
 * posted messages and calls, and is released before a queued call runs.
 */
#include "platform/ui/message_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/system/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/detail/tooltip_relay.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_hooks.h"

namespace platform::ui::detail {
namespace {

struct QueueRegistry {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<UiQueue>> byThread;
};
QueueRegistry& registry() {
    // Never deleted, so a thread that ends during process exit can still remove its entry.
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// Threads of the registry entry made on first use, removed when the thread ends.
struct QueueHolder {
    std::shared_ptr<UiQueue> q;
    ~QueueHolder() {
        // q still holds the queue during the erase, so the queue itself is destroyed after the
        // registry lock is released.
        if (q) {
            std::lock_guard<std::mutex> lock(registry().mutex);
            registry().byThread.erase(q->threadId());
        }
    }
};

bool onQtThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}


}  // namespace

bool inRange(UINT msg, UINT min, UINT max) {
    // 0 and 0 accept everything; a zero max with a nonzero min leaves the range open at the top,
    // so 0x100 and 0 accept 0x100 and above.
    if (min == 0 && max == 0) return true;
    if (max == 0) max = std::numeric_limits<UINT>::max();
    return msg >= min && msg <= max;
}

bool matchesFilter(HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    // A filter of -1 takes just messages without a window; a real window also takes those of its
    // children.
    if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
    return msgHwnd == filter || (msgHwnd && IsChild(filter, msgHwnd));
}

// Must be constructed on the thread it serves, whose id it records. The hook moves messages from
// the platform's thread queue into posted_ and gives up the lock before waking the owner, who
// needs it to look.
UiQueue::UiQueue() : threadId_(currentThreadId()) {
    threadQueue_.setWakeHook([this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drainThreadQueueLocked();
        }
        wake();
    });
}

UiQueue::~UiQueue() { threadQueue_.setWakeHook(nullptr); }

// Call with mutex_ held. Time and pointer position are stamped on transfer, not when the message
// was sent off. WM_QUIT becomes a flag, which lets messages already posted be taken before it.
void UiQueue::drainThreadQueueLocked() {
    platform::ThreadMessage m{};
    while (threadQueue_.peek(m)) {
        MSG out{};
        out.message = m.message;
        out.wParam = m.wParam;
        out.lParam = m.lParam;
        out.time = GetTickCount();
        GetCursorPos(&out.pt);
        if (m.message == WM_QUIT) {
            quitPosted = true;
            quitCode = static_cast<int>(m.wParam);
            continue;
        }
        posted_.push_back(out);
    }
}

bool UiQueue::post(const MSG& m) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (posted_.size() >= platform::MessageQueue::kMaxPosted) return false;
        posted_.push_back(m);
    }
    wake();
    return true;
}

bool UiQueue::postCall(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    wake();
    return true;
}

void UiQueue::wake() {
    // The owner is not waiting while it posts to itself.
    if (threadId_ == currentThreadId()) return;
    // A thread without Qt waits on cv_; the UI thread waits inside Qt's event loop and needs its
    // dispatcher woken.
    cv_.notify_all();
    if (auto* app = QCoreApplication::instance()) {
        if (threadId_ == uiThreadId()) {
            if (auto* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
        }
    }
}

bool UiQueue::take(MSG& out, HWND filter, UINT min, UINT max, bool remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    drainThreadQueueLocked();
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->hwnd && !IsWindow(it->hwnd)) {
            it = posted_.erase(it);  // its window is gone: never deliver it to anyone
            continue;
        }
        if (matchesFilter(it->hwnd, filter) && inRange(it->message, min, max)) {
            out = *it;
            if (remove) posted_.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

bool UiQueue::hasCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !calls_.empty();
}

bool UiQueue::runCalls() {
    bool any = false;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty()) return any;
            // The call leaves the queue before it runs and runs without the lock: it may post,
            // queue further calls or enter a nested message loop, none of which must find it
            // again. Calls queued meanwhile run in this same loop.
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        any = true;
        call();
    }
}

void UiQueue::dropWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                  posted_.end());
}

bool UiQueue::retractLast(HWND hwnd, UINT message) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = posted_.rbegin(); it != posted_.rend(); ++it) {
        if (it->hwnd == hwnd && it->message == message) {
            // A reverse iterator's base is one element further on, so std::next(it).base() points
            // at the very element it names. With A, B, A posted, retracting A erases the third.
            posted_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void UiQueue::pushFront(const MSG& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_front(m);
}

void UiQueue::clear() {
    // The calls are moved out and destroyed after the lock is released, because destroying an
    // unrun call can run other code: that of a waiting SendMessageW tells its sender to go on,
    // with result 0.
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        drainThreadQueueLocked();
        posted_.clear();
        calls.swap(calls_);
        quitPosted = false;
        quitCode = 0;
    }
    timers.clear();
}

bool UiQueue::waitPosted(std::int64_t deadlineNs) {
    return platform::detail::waitUntil(mutex_, cv_, deadlineNs, [&] {
        drainThreadQueueLocked();
        return !posted_.empty() || !calls_.empty() || quitPosted;
    });
}

std::uint64_t UiQueue::nextTimerDue() const {
    std::uint64_t due = std::numeric_limits<std::uint64_t>::max();
    for (const Timer& t : timers) due = std::min(due, t.dueMs);
    return due;
}

bool UiQueue::takeTimer(HWND filter, UINT min, UINT max, bool remove, MSG& out) {
    if (!inRange(WM_TIMER, min, max)) return false;
    const std::uint64_t now = GetTickCount64();
    Timer* best = nullptr;
    for (Timer& t : timers) {
        // Picks the timer overdue the longest; of equals the first in the list.
        if (t.dueMs <= now && matchesFilter(t.hwnd, filter) && (!best || t.dueMs < best->dueMs)) best = &t;
    }
    if (!best) return false;
    out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now), {}, 0};
    GetCursorPos(&out.pt);
    // Counts from now and not from the missed due time, so a busy thread gets one message instead
    // of a burst. A 100 ms timer due at 1000 and taken at 1350 is next due at 1450.
    if (remove) best->dueMs = now + best->elapse;
    return true;
}

UiQueue& queue() {
    // Made on a thread's first use; queueOf answers null for a thread that never came here or has
    // ended.
    thread_local QueueHolder holder;
    if (!holder.q) {
        holder.q = std::make_shared<UiQueue>();
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().byThread[holder.q->threadId()] = holder.q;
    }
    return *holder.q;
}

std::shared_ptr<UiQueue> queueOf(std::uint32_t threadId) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().byThread.find(threadId);
    return it == registry().byThread.end() ? nullptr : it->second;
}

namespace {

// One retrieval attempt in the order: posted messages and input, WM_QUIT, then (with the queue
// empty, after letting Qt deliver its events) WM_PAINT, WM_MOUSEHOVER and WM_TIMER.
bool retrieve(UiQueue& q, MSG& out, HWND filter, UINT min, UINT max, bool remove, bool yield) {
    // Calls from other threads run on every attempt, whatever the filter, so a thread that only
    // peeks still answers SendMessageW.
    q.runCalls();
    bool quitMatches = (!filter || filter == reinterpret_cast<HWND>(-1)) && inRange(WM_QUIT, min, max);
    // The first pass looks at what is queued. If it finds nothing, Qt delivers its events, which
    // may post input, and the second pass looks again. Without yielding, or off the Qt thread, one
    // pass is enough.
    for (int pass = 0; pass < 2; ++pass) {
        if (q.take(out, filter, min, max, remove)) {
            if (remove) noteTakenInput(out);
            return true;
        }
        if (q.quitPosted && quitMatches) {
            out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {}, 0};
            if (remove) q.quitPosted = false;
            return true;
        }
        if (pass == 0 && yield && onQtThread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Widgets of windows destroyed inside Qt's handlers wait for this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            q.runCalls();
            continue;
        }
        break;
    }
    if (takePaint(filter, min, max, out)) return true;
    if (hoverDue(out, filter, min, max, remove)) return true;
    return q.takeTimer(filter, min, max, remove, out);
}

void waitForMore(UiQueue& q) {
    const std::uint64_t due = q.nextTimerDue();
    const std::uint64_t now = GetTickCount64();
    if (onQtThread()) {
        thread_local QTimer* waker = nullptr;
        // The timer has no slot: its firing just ends WaitForMoreEvents. Waits longer than 1000 ms
        // are cut short and the caller goes round again, so a timer due in 2500 ms takes about
        // three waits.
        if (!waker) {
            waker = new QTimer(QCoreApplication::instance());
            waker->setSingleShot(true);
        }
        if (due != std::numeric_limits<std::uint64_t>::max()) {
            waker->start(static_cast<int>(std::min<std::uint64_t>(due > now ? due - now : 0, 1000)));
        }
        // A call queued since retrieve ran must not wait for the next event.
        if (q.hasCalls()) return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return;
    }
    const std::int64_t deadline =
        due == std::numeric_limits<std::uint64_t>::max()
            ? platform::detail::kNoDeadline
            : platform::detail::deadlineAfterMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(due > now ? due - now : 0, 0x7FFFFFFF)));
    q.waitPosted(deadline);
}

bool ownWindowOrThread(HWND hwnd) {
    return !hwnd || hwnd == reinterpret_cast<HWND>(-1) || lookup(hwnd);
}

// Signals a cross-thread SendMessage when the call is done or dropped unrun.
struct SendReply {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;
};
struct ReplyGuard {
    std::shared_ptr<SendReply> reply;
    explicit ReplyGuard(std::shared_ptr<SendReply> r) : reply(std::move(r)) {}
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    // Runs when the last holder lets go, whether the queued call ran, was cleared or died with its
    // queue, so the sender does not wait for good.
    ~ReplyGuard() {
        {
            std::lock_guard<std::mutex> lock(reply->mutex);
            reply->done = true;
        }
        reply->cv.notify_all();
    }
};

}  // namespace


}  // namespace platform::ui::detail

using namespace platform::ui::detail;

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // -1 counts as true in a plain while loop, so callers must tell it from TRUE.
    if (!msg || !ownWindowOrThread(hwnd)) return -1;
    UiQueue& q = queue();
    for (;;) {
        if (retrieve(q, *msg, hwnd, filterMin, filterMax, true, true)) {
            q.lastTime = msg->time;
            q.lastPt = msg->pt;
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        waitForMore(q);
    }
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg || !ownWindowOrThread(hwnd)) return FALSE;
    UiQueue& q = queue();
    if (!retrieve(q, *msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, !(removeFlags & PM_NOYIELD))) {
        return FALSE;
    }
    q.lastTime = msg->time;
    q.lastPt = msg->pt;
    return TRUE;
}

BOOL WaitMessage() {
    UiQueue& q = queue();
    MSG m;
    while (!retrieve(q, m, nullptr, 0, 0, false, true)) waitForMore(q);
    return TRUE;
}

namespace {

// The character a key makes on a US layout, for keys Qt reported no text for.
WCHAR charForKey(int vk, bool shift, bool ctrl, bool caps) {
    // Ctrl+C gives 3. Shift and Caps Lock cancel each other, and adding 32 turns 'A' into 'a'.
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return static_cast<WCHAR>(vk - 'A' + 1);
        return static_cast<WCHAR>((shift != caps) ? vk : vk + 32);
    }
    if (ctrl) {
        if (vk == VK_OEM_4) return 0x1B;
        if (vk == VK_OEM_6) return 0x1D;
        if (vk == VK_OEM_5) return 0x1C;
        if (vk == VK_RETURN) return 0x0A;
        if (vk == VK_BACK) return 0x7F;
        return 0;
    }
    static const char* kShiftDigits = ")!@#$%^&*(";
    if (vk >= '0' && vk <= '9') return static_cast<WCHAR>(shift ? kShiftDigits[vk - '0'] : vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WCHAR>('0' + vk - VK_NUMPAD0);
    struct Oem {
        int vk;
        char plain;
        char shifted;
    };
    static const Oem kOem[] = {{VK_OEM_1, ';', ':'},  {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'},
                               {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
                               {VK_OEM_3, '`', '~'},  {VK_OEM_4, '[', '{'},    {VK_OEM_5, '\\', '|'},
                               {VK_OEM_6, ']', '}'},  {VK_OEM_7, '\'', '"'},   {VK_MULTIPLY, '*', '*'},
                               {VK_ADD, '+', '+'},    {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},
                               {VK_DIVIDE, '/', '/'}, {VK_SPACE, ' ', ' '},    {VK_RETURN, '\r', '\r'},
                               {VK_BACK, '\b', '\b'}, {VK_TAB, '\t', '\t'},    {VK_ESCAPE, 0x1B, 0x1B}};
    for (const Oem& o : kOem) {
        if (o.vk == vk) return static_cast<WCHAR>(shift ? o.shifted : o.plain);
    }
    return 0;
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // A character carried with the key wins; the US layout is the fallback.
    WCHAR ch = static_cast<WCHAR>(msg->lPrivate);
    if (!ch) {
        ch = charForKey(static_cast<int>(msg->wParam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0,
                        (GetKeyState(VK_CAPITAL) & 1) != 0);
    }
    if (ch) {
        MSG c = *msg;
        c.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        c.wParam = ch;
        c.lPrivate = 0;
        // Placed in front so that the character is retrieved before messages already waiting, such
        // as the key's release.
        queue().pushFront(c);
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    // Tooltips watching the window see its mouse messages before it does.
    platform::ui::detail::relayMouseToToolTips(*msg);
    // Checked after the relay, which may have run code that destroyed the window.
    if (!IsWindow(msg->hwnd)) return 0;
    return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    UiQueue& q = queue();
    // A second call before WM_QUIT is retrieved replaces the exit code.
    q.quitPosted = true;
    q.quitCode = exitCode;
}

DWORD GetMessageTime() { return queue().lastTime; }

DWORD GetMessagePos() {
    const POINT p = queue().lastPt;
    // Each coordinate keeps 16 bits, so readers must sign-extend: x = -5 is stored as 0xFFFB.
    return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, msg, wParam, lParam, GetTickCount(), {}, 0};
    std::uint32_t thread;
    if (!hwnd) {
        thread = currentThreadId();
    } else {
        thread = ownerThread(hwnd);
        if (!thread) return FALSE;
    }
    if (thread == currentThreadId()) {
        GetCursorPos(&m.pt);
        return queue().post(m) ? TRUE : FALSE;
    }
    // The shared pointer keeps the queue alive through the post even if its thread ends meanwhile.
    auto q = queueOf(thread);
    return (q && q->post(m)) ? TRUE : FALSE;
}

namespace {
// A sent message reaches the procedure here, so that the thread's after-procedure hooks see it.
LRESULT callSent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromThisThread) {
    const LRESULT r = callProc(hwnd, msg, wParam, lParam);
    runCallWndProcRetHooks(hwnd, msg, wParam, lParam, r, fromThisThread);
    return r;
}
}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const std::uint32_t thread = ownerThread(hwnd);
    if (!thread) return 0;
    if (thread == currentThreadId()) return callSent(hwnd, msg, wParam, lParam, true);
    auto q = queueOf(thread);
    if (!q) return 0;
    auto reply = std::make_shared<SendReply>();
    auto guard = std::make_shared<ReplyGuard>(reply);
    // The owner runs this in runCalls. The result is stored before the call is destroyed, and that
    // destruction raises done, so a sender woken after a run finds the result in place.
    q->postCall([guard, hwnd, msg, wParam, lParam] {
        UiQueue& own = queue();
        ++own.inSend;
        const LRESULT r = callSent(hwnd, msg, wParam, lParam, false);
        --own.inSend;
        std::lock_guard<std::mutex> lock(guard->reply->mutex);
        guard->reply->result = r;
    });
    // This thread's own reference must go, or the guard would outlive the call and the wait would
    // not end.
    guard.reset();
    std::unique_lock<std::mutex> lock(reply->mutex);
    reply->cv.wait(lock, [&] { return reply->done; });
    return reply->result;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const std::uint32_t thread = ownerThread(hwnd);
    if (!thread) return FALSE;
    if (thread == currentThreadId()) {
        callSent(hwnd, msg, wParam, lParam, true);
        return TRUE;
    }
    auto q = queueOf(thread);
    if (!q) return FALSE;
    return q->postCall([hwnd, msg, wParam, lParam] { callSent(hwnd, msg, wParam, lParam, false); }) ? TRUE : FALSE;
}

BOOL InSendMessage() { return queue().inSend > 0 ? TRUE : FALSE; }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !lookup(hwnd)) return 0;
    UiQueue& q = queue();
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    if (!hwnd) {
        auto it = std::find_if(q.timers.begin(), q.timers.end(), [&](const UiQueue::Timer& t) { return !t.hwnd && t.id == id; });
        if (it == q.timers.end()) {
            // A timer without a window that matches no existing one gets a fresh id in place of
            // the caller's, so the return value is what KillTimer needs.
            id = ++q.nextTimerId;
        }
    }
    const std::uint64_t due = GetTickCount64() + elapse;
    // Setting an existing timer again restarts it. Id 0 is reported as 1, since 0 means failure.
    for (auto& t : q.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.dueMs = due;
            return id ? id : 1;
        }
    }
    q.timers.push_back(UiQueue::Timer{hwnd, id, elapse, proc, due});
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = queue().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const UiQueue::Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    // takeTimer makes WM_TIMER only when asked, so no message of its making is left behind in the
    // queue.
    timers.erase(it);
    return TRUE;
}

void platform::ui::runModalLoop(const ModalLoop& loop, const std::function<bool()>& ended,
                                const std::function<bool(MSG&)>& filter) {
    bool idleSent = false;
    while (!ended()) {
        MSG m{};
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // One WM_ENTERIDLE for each stretch without messages; the next message rearms it.
            if (!idleSent && loop.idleOwner && IsWindow(loop.idleOwner)) {
                idleSent = true;
                SendMessageW(loop.idleOwner, WM_ENTERIDLE, loop.idleReason, loop.idleWindow);
                continue;  // the owner's idle work may have ended the loop
            }
            // The end test runs again only once a message is there, so code that ends the loop
            // during this wait must post one, as runModalDialog does with WM_NULL.
            WaitMessage();
            continue;
        }
        idleSent = false;
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));  // for the loop outside
            return;
        }
        if (filter && filter(m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}
