// The message queue: posting and sending, filters, nested loops, paint and timer synthesis,
// translation of keys, and messages from other threads.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/system/clock.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// Feeds the queue with posts, sends, Qt input, timers and invalid regions, and checks what comes
// out and when. Tests either take messages by hand with PeekMessageW or GetMessageW, or call
// pumpAll and read what the window procedures left in recorded(), often cleared first so that
// earlier messages don't count. A function in answers() handles a window's message by returning
// true and passes it on with false. The test thread owns the windows and pumps them; other threads
// only post, send or invalidate.
class Queue : public WindowTest {};

TEST_F(Queue, PostedMessagesComeOutInOrderAndFiltersLeaveTheRest) {
    HWND a = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    HWND b = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    HWND bChild = makeWindow(WS_CHILD, RECT{0, 0, 5, 5}, b, 1);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(bChild, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 3, 3, 0));  // a thread message
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 4, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE)) << "a window filter takes its descendants too";
    EXPECT_EQ(m.message, WM_USER + 2u);
    EXPECT_EQ(m.hwnd, bChild);
    // A peek without removal, so this message is still there for the final drain.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 3u) << "-1 takes only thread messages";
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 4, WM_USER + 4, PM_REMOVE));
    EXPECT_EQ(m.wParam, 4u);
    std::vector<UINT> rest;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) rest.push_back(m.message);
    EXPECT_EQ(rest, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
}

TEST_F(Queue, QuitComesAfterPostedMessagesAndEndsGetMessage) {
    HWND a = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    // Quit is asked for before the post to show that it waits for the posted messages rather than
    // taking a place among them.
    PostQuitMessage(3);
    PostMessageW(a, WM_USER, 0, 0);
    MSG m;
    EXPECT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queue, MessagePostedToADestroyedWindowIsDropped) {
    HWND a = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    PostMessageW(a, WM_USER, 1, 0);
    DestroyWindow(a);
    // New windows may reuse storage, never the handle: nothing reaches them.
    HWND b = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    recorded().clear();
    pumpAll();
    for (const Recorded& r : recorded()) EXPECT_NE(r.message, WM_USER);
    EXPECT_FALSE(PostMessageW(a, WM_USER, 2, 0));
    EXPECT_TRUE(IsWindow(b));
}

// A handler runs its own loop that takes only its window's messages; another window's click
// stays queued and the outer pump delivers it once the handler has returned.
TEST_F(Queue, ModalPeekLoopLeavesAnotherWindowsClickForTheOuterPump) {
    HWND modal = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND other = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{200, 0, 300, 100});
    std::vector<std::string> order;
    answers()[modal] = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_USER) {
            order.push_back("modal start");
            // Input arrives while the loop runs: Qt events are processed when its queue is empty.
            QTimer::singleShot(0, [&] {
                // The click is queued before the message that ends the loop. A loop without a
                // window filter would therefore deliver it before "modal end".
                QTest::mouseClick(platform::ui::qt::widgetOf(other), Qt::LeftButton, {}, QPoint(10, 10));
                PostMessageW(modal, WM_USER + 1, 0, 0);
            });
            MSG m;
            for (bool running = true; running;) {
                // Tests running before each peek, so the loop takes nothing more once the end
                // message has been dispatched. That message goes through this same handler, which
                // returns false for it.
                while (running && PeekMessageW(&m, modal, 0, 0, PM_REMOVE)) {
                    if (m.message == WM_USER + 1) running = false;
                    DispatchMessageW(&m);
                }
            }
            order.push_back("modal end");
            return true;
        }
        return false;
    };
    answers()[other] = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_LBUTTONDOWN) order.push_back("other down");
        if (msg == WM_LBUTTONUP) order.push_back("other up");
        return false;
    };
    PostMessageW(modal, WM_USER, 0, 0);
    pumpAll();
    EXPECT_EQ(order, (std::vector<std::string>{"modal start", "modal end", "other down", "other up"}));
}

TEST_F(Queue, OnePaintPerWindowOnceTheQueueDrainsWithRegionsUnited) {
    HWND a = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 200});
    HWND b = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 200});
    pumpAll();
    recorded().clear();
    std::vector<RECT> painted;
    answers()[a] = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        // BeginPaint clears the update region; without it the window would still need painting and
        // get WM_PAINT again and again.
        BeginPaint(a, &ps);
        painted.push_back(ps.rcPaint);
        EndPaint(a, &ps);
        return true;
    };
    const RECT first{10, 10, 20, 20};
    const RECT second{50, 40, 60, 70};
    InvalidateRect(a, &first, FALSE);
    InvalidateRect(a, &second, FALSE);
    InvalidateRect(b, nullptr, FALSE);
    PostMessageW(a, WM_USER, 0, 0);
    PostMessageW(b, WM_USER, 0, 0);
    // The two rectangles don't touch and are kept apart in the region. They become one only in
    // rcPaint, the box around both: left 10, top 10, right 60, bottom 70.
    EXPECT_EQ(platform::ui::updateRects(a).size(), 2u);
    pumpAll();
    std::vector<UINT> seen;
    for (const Recorded& r : recorded()) seen.push_back(r.message);
    // Both posted messages first, then one paint for each window.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<UINT>(seen.begin(), seen.begin() + 2), (std::vector<UINT>{WM_USER, WM_USER}));
    EXPECT_EQ(messagesOf(a, {WM_PAINT}).size(), 1u);
    EXPECT_EQ(messagesOf(b, {WM_PAINT}).size(), 1u);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ((std::vector<LONG>{painted[0].left, painted[0].top, painted[0].right, painted[0].bottom}),
              (std::vector<LONG>{10, 10, 60, 70}));
    EXPECT_TRUE(platform::ui::updateRects(a).empty());
}

TEST_F(Queue, HiddenOrRedrawOffWindowsAreNotPainted) {
    HWND hidden = makeWindow(WS_OVERLAPPED, RECT{0, 0, 50, 50});
    HWND frozen = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 50, 50});
    pumpAll();
    SendMessageW(frozen, WM_SETREDRAW, FALSE, 0);
    InvalidateRect(hidden, nullptr, TRUE);
    InvalidateRect(frozen, nullptr, TRUE);
    recorded().clear();
    pumpAll();
    EXPECT_TRUE(messagesOf(hidden, {WM_PAINT}).empty());
    EXPECT_TRUE(messagesOf(frozen, {WM_PAINT}).empty());
    ShowWindow(hidden, SW_SHOWNA);
    SendMessageW(frozen, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(frozen, nullptr, TRUE);
    pumpAll();
    EXPECT_EQ(messagesOf(hidden, {WM_PAINT}).size(), 1u);
    EXPECT_EQ(messagesOf(frozen, {WM_PAINT}).size(), 1u);
}

TEST_F(Queue, TimersFollowThePlatformClockAndNeverPileUp) {
    // Time moves only by advance(), starting at 1000: the window timer is due at 1100, so 1099
    // gives nothing and 1100 gives one message.
    platform::ManualClock clock(1000);
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
    // Static because a lambda used as a plain function pointer can't capture; set to 0 on its own
    // so that a repeated run in the same process starts afresh.
    static int procCalls = 0;
    procCalls = 0;
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) { ++procCalls; });
    ASSERT_NE(threadTimer, 0u);
    pumpAll();
    EXPECT_TRUE(messagesOf(w, {WM_TIMER}).empty());
    clock.advance(99);
    pumpAll();
    EXPECT_TRUE(messagesOf(w, {WM_TIMER}).empty());
    clock.advance(1);
    pumpAll();
    EXPECT_EQ(messagesOf(w, {WM_TIMER}).size(), 1u);
    clock.advance(1000);  // ten periods late: still one message
    pumpAll();
    EXPECT_EQ(messagesOf(w, {WM_TIMER}).size(), 2u);
    EXPECT_EQ(procCalls, 1) << "the thread timer's procedure runs through DispatchMessage";
    // A timer message waits for the queue to drain.
    clock.advance(100);
    PostMessageW(w, WM_USER, 0, 0);
    MSG m;
    // The timer came due before the post was made, yet the posted message is taken first.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    clock.advance(1000);
    recorded().clear();
    pumpAll();
    EXPECT_TRUE(messagesOf(w, {WM_TIMER}).empty());
    KillTimer(nullptr, threadTimer);
}

TEST_F(Queue, TranslateMessageMakesCharactersFromKeys) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 50, 50});
    SetFocus(w);
    QWidget* widget = platform::ui::qt::widgetOf(w);
    QTest::keyClick(widget, Qt::Key_A);
    QTest::keyClick(widget, 'A', Qt::ShiftModifier);
    QTest::keyClick(widget, Qt::Key_Return);
    // The keys are still queued here; only the messages recorded so far, such as those from the
    // focus change, are dropped.
    recorded().clear();
    pumpAll();
    std::vector<WPARAM> chars;
    for (const Recorded& r : recorded()) {
        if (r.message == WM_CHAR) chars.push_back(r.wParam);
    }
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'A', '\r'}));
    const auto keys = messagesOf(w, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    ASSERT_GE(keys.size(), 3u);
    // All three keys were queued before pumping, so characters simply added at the end would come
    // after the last key-up. TranslateMessage has to put each one ahead of what is already
    // waiting.
    EXPECT_EQ(std::vector<UINT>(keys.begin(), keys.begin() + 3), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}))
        << "the character comes right after its key";
}

TEST_F(Queue, SendFromAnotherThreadWaitsForTheUiThread) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    std::uint32_t handlerThread = 0;
    answers()[w] = [&](UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        if (msg != WM_USER) return false;
        handlerThread = GetCurrentThreadId();
        EXPECT_TRUE(InSendMessage());
        *r = static_cast<LRESULT>(wp * 2);
        return true;
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Blocks the worker until the handler has answered; 21 comes back as 42. done is set after
        // result, so the loop below can't end with the result missing.
        result = SendMessageW(w, WM_USER, 21, 0);
        done = true;
    });
    // Joining before this loop would hang: the worker waits for this thread, and this thread would
    // wait for the worker. Peeking is enough, since a sent message is handled inside PeekMessageW
    // and is not returned in m.
    while (!done) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handlerThread, GetCurrentThreadId());
    EXPECT_FALSE(InSendMessage());

    // Without waiting: SendNotifyMessage and InvalidateRect from another thread run at the next pump.
    std::thread notifier([&] {
        EXPECT_TRUE(SendNotifyMessageW(w, WM_USER + 5, 0, 0));
        EXPECT_TRUE(InvalidateRect(w, nullptr, FALSE));
    });
    // Joining first is fine here because neither call waits for the UI thread, and it lets the
    // next check show that the handler has not run yet.
    notifier.join();
    EXPECT_TRUE(messagesOf(w, {WM_USER + 5}).empty());
    MSG m;
    // Even a peek that removes nothing runs the waiting sends and takes in the invalidation.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(messagesOf(w, {WM_USER + 5}).size(), 1u);
    EXPECT_FALSE(platform::ui::updateRects(w).empty());
}

TEST_F(Queue, GetMessageWaitingInQtWakesForPostsFromOtherThreads) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    const std::uint32_t uiThread = GetCurrentThreadId();
    std::atomic<bool> waiting{false};
    // Runs once GetMessage has found nothing and handed control to Qt.
    QTimer::singleShot(0, [&] { waiting = true; });
    // The worker holds back until Qt is running events, so its posts meet a GetMessage that is
    // already waiting and has to be woken.
    std::thread worker([&] {
        while (!waiting) std::this_thread::yield();
        PostThreadMessageW(uiThread, WM_USER + 7, 1, 0);
        PostMessageW(w, WM_USER + 8, 2, 0);
    });
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 7u);
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 8u);
    EXPECT_EQ(m.hwnd, w);
    worker.join();
}

TEST_F(Queue, StressPostsFromFourThreadsArriveOnceEachAndInOrderPerThread) {
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 10, 10});
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run; the rest is shared and
        // outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread;) {
                // wParam names the thread and lParam its running number. i moves on only after a
                // successful post, so a refused message is tried again with the same number.
                if (PostMessageW(w, WM_USER, static_cast<WPARAM>(t), i)) {
                    ++i;
                } else {
                    std::this_thread::yield();  // queue full: let the UI thread drain it
                }
            }
            ++finished;
        });
    }
    std::vector<LPARAM> next(kThreads, 0);
    int received = 0;
    bool inOrder = true;
    // All 8000 messages are taken before the joins, as threads retrying on a full queue could not
    // finish if nobody drained it.
    while (received < kThreads * kPerThread) {
        MSG m;
        if (PeekMessageW(&m, w, WM_USER, WM_USER, PM_REMOVE)) {
            // After 0 and 1 have arrived from thread 2, next[2] is 2: a repeat of 1, or a 3 that
            // skips ahead, clears inOrder for good.
            inOrder = inOrder && m.lParam == next[m.wParam];
            ++next[m.wParam];
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(finished.load(), kThreads);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, w, WM_USER, WM_USER, PM_REMOVE));
}

}  // namespace
