// After-procedure hooks: what they see, how they chain, and what they cannot be installed for.
#include <gtest/gtest.h>

#include <thread>

#include "platform/system/thread.h"
#include "platform/ui/window_hooks.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

struct HooksSeen {
    int hook;  // 1 or 2
    UINT message;
    LRESULT result;
    HWND hwnd;
};

std::vector<HooksSeen> g_hooksSeen;
HHOOK g_hooksFirst = nullptr;
HHOOK g_hooksSecond = nullptr;

LRESULT hooksFirstProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* r = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    g_hooksSeen.push_back({1, r->message, r->lResult, r->hwnd});
    return CallNextHookEx(g_hooksFirst, code, wParam, lParam);
}

LRESULT hooksSecondProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* r = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    g_hooksSeen.push_back({2, r->message, r->lResult, r->hwnd});
    return CallNextHookEx(g_hooksSecond, code, wParam, lParam) + 7;
}

class WindowHooks : public WindowTest {
protected:
    void TearDown() override {
        if (g_hooksFirst) UnhookWindowsHookEx(g_hooksFirst);
        if (g_hooksSecond) UnhookWindowsHookEx(g_hooksSecond);
        g_hooksFirst = g_hooksSecond = nullptr;
        g_hooksSeen.clear();
        WindowTest::TearDown();
    }
    std::vector<UINT> seenBy(int hook, HWND hwnd) const {
        std::vector<UINT> out;
        for (const auto& s : g_hooksSeen)
            if (s.hook == hook && s.hwnd == hwnd) out.push_back(s.message);
        return out;
    }
};

TEST_F(WindowHooks, SentMessagesReachTheChainNewestFirstWithTheProcedureResult) {
    g_hooksFirst = SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksFirstProc, nullptr, GetCurrentThreadId());
    g_hooksSecond = SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksSecondProc, nullptr, 0);
    ASSERT_NE(g_hooksFirst, nullptr);
    ASSERT_NE(g_hooksSecond, nullptr);
    ASSERT_NE(g_hooksFirst, g_hooksSecond);

    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 50, 50});
    ASSERT_NE(w, nullptr);
    // Creation's sent messages are seen, WM_CREATE among them.
    const auto created = seenBy(2, w);
    EXPECT_NE(std::find(created.begin(), created.end(), UINT(WM_CREATE)), created.end());

    answers()[w] = [](UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_USER + 5) return false;
        *r = 99;
        return true;
    };
    g_hooksSeen.clear();
    // The hook's own answer does not change what the sender gets.
    EXPECT_EQ(SendMessageW(w, WM_USER + 5, 0, 0), 99);
    ASSERT_EQ(g_hooksSeen.size(), 2u);
    EXPECT_EQ(g_hooksSeen[0].hook, 2);  // the newest runs first and passes on
    EXPECT_EQ(g_hooksSeen[1].hook, 1);
    EXPECT_EQ(g_hooksSeen[0].result, 99);
    EXPECT_EQ(g_hooksSeen[1].message, UINT(WM_USER + 5));

    // A posted message goes through the queue, not through the hooks.
    g_hooksSeen.clear();
    PostMessageW(w, WM_USER + 5, 0, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(seenBy(1, w).empty());

    // Destruction's WM_NCDESTROY is seen; a removed hook is not called again.
    ASSERT_TRUE(UnhookWindowsHookEx(g_hooksSecond));
    EXPECT_FALSE(UnhookWindowsHookEx(g_hooksSecond));
    g_hooksSecond = nullptr;
    g_hooksSeen.clear();
    DestroyWindow(w);
    const auto destroyed = seenBy(1, w);
    EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), UINT(WM_NCDESTROY)), destroyed.end());
    EXPECT_TRUE(seenBy(2, w).empty());
}

TEST_F(WindowHooks, RefusesOtherKindsAndOtherThreads) {
    EXPECT_EQ(SetWindowsHookExW(4, &hooksFirstProc, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExW(WH_CALLWNDPROCRET, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksFirstProc, nullptr, GetCurrentThreadId() + 1), nullptr);
    // The last hook of a chain has nothing to pass on to; an unknown hook neither.
    g_hooksFirst = SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksFirstProc, nullptr, 0);
    CWPRETSTRUCT r{};
    EXPECT_EQ(CallNextHookEx(g_hooksFirst, HC_ACTION, 0, reinterpret_cast<LPARAM>(&r)), 0);
    // A hook of another thread is not in this thread's chain.
    HHOOK other = nullptr;
    std::thread([&] { other = SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksSecondProc, nullptr, 0); }).join();
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(other));
    HWND w = makeWindow(WS_OVERLAPPED, RECT{0, 0, 50, 50});
    EXPECT_TRUE(seenBy(2, w).empty());
}

}  // namespace

namespace {

std::vector<UINT> g_filterSeen;
HHOOK g_filterHook = nullptr;

// Takes WM_CHAR messages; lets everything else through.
LRESULT filterProc(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const MSG*>(lParam);
    g_filterSeen.push_back(m->message);
    if (code == MSGF_DIALOGBOX && m->message == WM_CHAR) return 1;
    return CallNextHookEx(g_filterHook, code, wParam, lParam);
}

}  // namespace

TEST_F(WindowHooks, MessageFiltersAreAChainOfTheirOwn) {
    g_hooksFirst = SetWindowsHookExW(WH_CALLWNDPROCRET, &hooksFirstProc, nullptr, 0);
    g_filterHook = SetWindowsHookExW(WH_MSGFILTER, &filterProc, nullptr, 0);
    ASSERT_NE(g_filterHook, nullptr);
    // A sent message reaches only the after-procedure hook.
    HWND w = makeWindow(WS_OVERLAPPEDWINDOW, {0, 0, 50, 50});
    ASSERT_NE(w, nullptr);
    SendMessageW(w, WM_USER + 5, 0, 0);
    EXPECT_TRUE(g_filterSeen.empty());
    EXPECT_FALSE(seenBy(1, w).empty());
    // A queued message offered to the filters reaches only the filter, which may take it.
    g_hooksSeen.clear();
    MSG typed{w, WM_CHAR, 'a', 0, 0, {}, 0};
    MSG other{w, WM_KEYUP, 'A', 0, 0, {}, 0};
    EXPECT_TRUE(CallMsgFilterW(&typed, MSGF_DIALOGBOX));
    EXPECT_FALSE(CallMsgFilterW(&other, MSGF_DIALOGBOX));
    EXPECT_EQ(g_filterSeen, (std::vector<UINT>{WM_CHAR, WM_KEYUP}));
    EXPECT_TRUE(g_hooksSeen.empty());
    EXPECT_TRUE(UnhookWindowsHookEx(g_filterHook));
    g_filterHook = nullptr;
    EXPECT_FALSE(CallMsgFilterW(&typed, MSGF_DIALOGBOX));
    DestroyWindow(w);
}
