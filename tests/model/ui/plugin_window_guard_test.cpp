// The plug-in window guard: which windows it takes over, what a fault in one of them costs, and
// how the hook and the procedure map follow the host windows.
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/mman.h>
#include <thread>

#include "model/ui/plugin_window_guard.h"
#include "platform/ui/message_loop.h"
#include "tests/support/ui_app_fixture.h"

namespace {

constexpr UINT kGuardAsk = WM_USER + 1;     // answered with 42
constexpr UINT kGuardThrow = WM_USER + 2;   // throws
constexpr UINT kGuardBadWrite = WM_USER + 3;  // writes into a page it may not touch
constexpr UINT kGuardRecurse = WM_USER + 4;  // recurses until the stack runs out

// A page mapped without access: a store into it faults in the hardware, as a plug-in's stray
// pointer does, where a store through a null pointer would already be undefined in the language.
int* guardForbiddenPage() {
    static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<int*>(page);
}
int* volatile g_guardNowhere = nullptr;

volatile char* volatile g_guardDeepest = nullptr;

// Each level keeps a frame the compiler cannot fold away (its address escapes and it is read
// after the call returns); no real stack reaches the bound.
int guardRecurse(long depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    g_guardDeepest = frame;
    if (depth > (1L << 40)) return 0;
    const int below = guardRecurse(depth + 1);
    return below + frame[0];
}

LRESULT guardPlugInProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kGuardAsk: return 42;
        case kGuardThrow: throw std::runtime_error("plug-in failure");
        case kGuardBadWrite: *g_guardNowhere = 1; return 5;
        case kGuardRecurse: return guardRecurse(0);
        default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LPCWSTR guardPlugInClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &guardPlugInProc;
        wc.lpszClassName = u"GuardTestPlugIn";
        return RegisterClassW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return u"GuardTestPlugIn";
}

HWND guardMakeWindow() {
    return CreateWindowExW(0, guardPlugInClass(), u"plug-in", WS_OVERLAPPED, 0, 0, 40, 40, nullptr, nullptr,
                           nullptr, nullptr);
}

bool guardIsGuarded(HWND hwnd) {
    return GetPlugInWindowGuardState().procedures.count(hwnd) == 1 &&
           GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&GuardWindowProc);
}

class PlugInWindowGuard : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        auto& st = GetPlugInWindowGuardState();
        while (st.hookUsers > 0) ReleasePlugInWindowHook();
        UiAppTest::TearDown();
        st.procedures.clear();
        st.creationDepth = 0;
    }
};

TEST_F(PlugInWindowGuard, GuardsWindowsCreatedWhileAPageIsBuiltOnly) {
    AcquirePlugInWindowHook();
    HWND during = nullptr;
    {
        CPlugInPageCreation building;
        during = guardMakeWindow();
    }
    HWND later = guardMakeWindow();
    ASSERT_NE(during, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(guardIsGuarded(during));
    EXPECT_FALSE(guardIsGuarded(later));
    // The guarded window still answers through its own procedure.
    EXPECT_EQ(SendMessageW(during, kGuardAsk, 0, 0), 42);

    // Unguarding hands back exactly the procedure it had.
    UnguardPlugInWindow(during);
    EXPECT_EQ(GetWindowLongPtrW(during, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&guardPlugInProc));
    EXPECT_TRUE(GetPlugInWindowGuardState().procedures.empty());
}

TEST_F(PlugInWindowGuard, AnExceptionInAGuardedProcedureAnswersZeroAndTheWindowGoesOn) {
    HWND w = guardMakeWindow();
    GuardPlugInWindow(w);
    GuardPlugInWindow(w);  // never guarded twice
    ASSERT_TRUE(guardIsGuarded(w));
    EXPECT_EQ(SendMessageW(w, kGuardThrow, 0, 0), 0);
    EXPECT_EQ(SendMessageW(w, kGuardAsk, 0, 0), 42);
    // A window the guard does not know answers 0 through the guard procedure.
    EXPECT_EQ(GuardWindowProc(guardMakeWindow(), kGuardAsk, 0, 0), 0);
}

TEST_F(PlugInWindowGuard, AStrayWriteInAGuardedProcedureAnswersZeroAndTheProgramRunsOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers own the fault signals; this runs in the plain build";
#endif
    g_guardNowhere = guardForbiddenPage();
    ASSERT_NE(g_guardNowhere, MAP_FAILED);
    HWND w = guardMakeWindow();
    GuardPlugInWindow(w);
    for (int i = 0; i < 3; ++i) {  // the guard re-arms after each fault
        EXPECT_EQ(SendMessageW(w, kGuardBadWrite, 0, 0), 0);
        EXPECT_EQ(SendMessageW(w, kGuardAsk, 0, 0), 42);
    }
    // Outside a guarded call a fault is not contained: the previous disposition acts.
    EXPECT_DEATH(guardPlugInProc(w, kGuardBadWrite, 0, 0), "");
}

TEST_F(PlugInWindowGuard, AProcedureThatRecursesWithoutEndAnswersZeroAndTheProgramRunsOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers own the fault signals; this runs in the plain build";
#endif
    HWND w = guardMakeWindow();
    GuardPlugInWindow(w);
    for (int i = 0; i < 2; ++i) {  // the stack the overflow used is whole again after the jump
        EXPECT_EQ(SendMessageW(w, kGuardRecurse, 0, 0), 0);
        EXPECT_EQ(SendMessageW(w, kGuardAsk, 0, 0), 42);
    }
    // A thread of its own gets its own signal stack.
    LRESULT onWorker = -1;
    std::thread worker([&] { onWorker = GuardWindowProc(w, kGuardRecurse, 0, 0); });
    worker.join();
    EXPECT_EQ(onWorker, 0);
}

TEST_F(PlugInWindowGuard, EntriesGoWithTheirWindows) {
    AcquirePlugInWindowHook();
    HWND closed = guardMakeWindow();
    GuardPlugInWindow(closed);
    DestroyWindow(closed);  // WM_NCDESTROY through the hook
    EXPECT_EQ(GetPlugInWindowGuardState().procedures.count(closed), 0u);

    // Without the hook a destroyed window's entry stays until the next unguarding.
    ReleasePlugInWindowHook();
    HWND silent = guardMakeWindow();
    HWND kept = guardMakeWindow();
    GuardPlugInWindow(silent);
    GuardPlugInWindow(kept);
    DestroyWindow(silent);
    EXPECT_EQ(GetPlugInWindowGuardState().procedures.count(silent), 1u);
    UnguardPlugInWindow(guardMakeWindow());
    EXPECT_EQ(GetPlugInWindowGuardState().procedures.count(silent), 0u);
    EXPECT_TRUE(guardIsGuarded(kept));
}

TEST_F(PlugInWindowGuard, OneHookServesSeveralHostsAndGoesWithTheLast) {
    auto& st = GetPlugInWindowGuardState();
    AcquirePlugInWindowHook();
    const HHOOK first = st.hook;
    ASSERT_NE(first, nullptr);
    AcquirePlugInWindowHook();
    EXPECT_EQ(st.hook, first);
    EXPECT_EQ(st.hookUsers, 2);
    ReleasePlugInWindowHook();
    EXPECT_EQ(st.hook, first);
    ReleasePlugInWindowHook();
    EXPECT_EQ(st.hook, nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(first)) << "the hook was removed";
    // Without the hook nothing is guarded, even while a page is built.
    CPlugInPageCreation building;
    HWND w = guardMakeWindow();
    EXPECT_FALSE(guardIsGuarded(w));
    // The hook procedure without a hook does nothing.
    CWPRETSTRUCT r{0, 0, 0, WM_CREATE, w};
    EXPECT_EQ(GuardHookProc(HC_ACTION, 1, reinterpret_cast<LPARAM>(&r)), 0);
    EXPECT_FALSE(guardIsGuarded(w));
}

}  // namespace
