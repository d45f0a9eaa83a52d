// Chained message hooks: the newest hook sees a message first, either hook can leave the chain,
// the last one out gives the window its own procedure back, and the window's end unhooks all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/dialogs/msg_hook.h"

namespace msg_hook_test {

// Numbers from WM_USER up are left to applications, so creating or destroying a window does not
// send this one by itself.
constexpr UINT kProbe = WM_USER + 42;

// The window procedure is a free function and the hooks are objects, so they share this one static
// list. Its entries stand in the order in which the procedures ran.
std::vector<std::string>& mhTrail() {
    static std::vector<std::string> trail;
    return trail;
}

LRESULT mhOwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbe) {
        mhTrail().push_back("window:" + std::to_string(wParam));
        // probe() expects this 7, so the result must come back unchanged through the
        // CMsgHook::WindowProc of each hook in the chain.
        return 7;
    }
    if (message == WM_NCDESTROY) mhTrail().push_back("window:ncdestroy");
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Notes the probe and passes it on with wParam raised by its step.
class MhNamedHook : public CMsgHook {
public:
    MhNamedHook(std::string name, WPARAM step) : name_(std::move(name)), step_(step) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kProbe) mhTrail().push_back(name_ + ":" + std::to_string(wParam));
        if (message == WM_NCDESTROY) mhTrail().push_back(name_ + ":ncdestroy");
        // Noting comes before forwarding, so the trail shows the newest hook first. The raised
        // wParam shows who handled the message earlier; other messages keep theirs.
        return CMsgHook::WindowProc(message, message == kProbe ? wParam + step_ : wParam, lParam);
    }

private:
    std::string name_;
    WPARAM step_;
};

class MsgHookTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        mhTrail().clear();
        WNDCLASSW known{};
        // A registered class stays with the process, so later tests find it here. Registering the
        // same name twice would fail.
        if (!GetClassInfoW(nullptr, u"MsgHookProbe", &known)) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &mhOwnProc;
            wc.lpszClassName = u"MsgHookProbe";
            ASSERT_NE(RegisterClassW(&wc), 0);
        }
        hwnd_ = CreateWindowExW(0, u"MsgHookProbe", u"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        // Read back from the window before any hook is set, so later checks compare two values
        // obtained in the same way.
        ownProc_ = GetWindowLongPtrW(hwnd_, GWLP_WNDPROC);
    }
    // SendMessageW returns only when the whole chain has run, so the trail is complete. The caller
    // gets a copy that outlives the next clear.
    std::vector<std::string> probe(WPARAM w) {
        mhTrail().clear();
        EXPECT_EQ(SendMessageW(hwnd_, kProbe, w, 0), 7);
        return mhTrail();
    }
    HWND hwnd_ = nullptr;
    LONG_PTR ownProc_ = 0;
};

TEST_F(MsgHookTest, LatestHookFirstEitherRemovableLastOneRestoresTheProcedure) {
    struct Case {
        const char* name;
        bool removeOlderFirst;
    };
    for (const Case c : {Case{"older hook leaves first", true}, Case{"newer hook leaves first", false}}) {
        MhNamedHook older("older", 10), newer("newer", 100);
        ASSERT_TRUE(older.HookWindow(hwnd_));
        ASSERT_TRUE(newer.HookWindow(hwnd_));
        // newer sees 1 and adds 100, older sees 101 and adds 10, so the window gets 111.
        EXPECT_EQ(probe(1), (std::vector<std::string>{"newer:1", "older:101", "window:111"})) << c.name;

        MhNamedHook& first = c.removeOlderFirst ? older : newer;
        MhNamedHook& second = c.removeOlderFirst ? newer : older;
        // Hooking a null window takes the hook out of its chain.
        first.HookWindow(static_cast<HWND>(nullptr));
        EXPECT_FALSE(first.IsHooked()) << c.name;
        const std::string expectSecond = c.removeOlderFirst ? "newer:1" : "older:1";
        // Only the remaining hook adds its step: 1 + 100 = 101 once older has left, 1 + 10 = 11
        // once newer has.
        const std::string expectWindow = c.removeOlderFirst ? "window:101" : "window:11";
        EXPECT_EQ(probe(1), (std::vector<std::string>{expectSecond, expectWindow})) << c.name;

        second.HookWindow(static_cast<HWND>(nullptr));
        EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC), ownProc_) << c.name;
        EXPECT_EQ(probe(1), (std::vector<std::string>{"window:1"})) << c.name;
        EXPECT_TRUE(CMsgHookMap::Get().Lookup(hwnd_) == nullptr) << c.name;
    }
}

TEST_F(MsgHookTest, DestroyingTheWindowUnhooksTheWholeChainFirst) {
    MhNamedHook older("older", 1), newer("newer", 1);
    older.HookWindow(hwnd_);
    newer.HookWindow(hwnd_);
    mhTrail().clear();
    // DestroyWindow delivers WM_NCDESTROY before it returns, and both hook objects outlive the
    // call, so their state can be read straight afterwards.
    DestroyWindow(hwnd_);
    EXPECT_FALSE(older.IsHooked());
    EXPECT_FALSE(newer.IsHooked());
    EXPECT_TRUE(CMsgHookMap::Get().Lookup(hwnd_) == nullptr);
    // The window's own procedure still gets its last message; the hooks no longer see it.
    EXPECT_EQ(mhTrail(), (std::vector<std::string>{"window:ncdestroy"}));
}

TEST_F(MsgHookTest, HookingAnotherWindowMovesTheHook) {
    const HWND other =
        CreateWindowExW(0, u"MsgHookProbe", u"", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    MhNamedHook hook("hook", 1);
    hook.HookWindow(hwnd_);
    // No unhooking in between: the second call has to leave the first window by itself.
    hook.HookWindow(other);
    EXPECT_EQ(hook.GetHookedHwnd(), other);
    EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC), ownProc_);
    // A hook left behind would add hook:3 and raise the window's entry to window:4.
    EXPECT_EQ(probe(3), (std::vector<std::string>{"window:3"}));
    hook.HookWindow(static_cast<HWND>(nullptr));
    DestroyWindow(other);
}

}  // namespace msg_hook_test
