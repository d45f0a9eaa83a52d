// The deferred refresh under load: engine threads ask for refreshes of controls while the
// user-interface thread registers and unregisters them and handles the posted refreshes. A
// refresh reaches only a registered control, and none comes after the last one left.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/threads/thread_msg.h"
#include "panels/automation/deferred_notify.h"
#include "platform/system/messages.h"

namespace {

struct Control : CWidgetAdvise {
    HRESULT GetRange(double*, double*) override { return S_OK; }
    HRESULT SetValue(double) override { return S_OK; }
    HRESULT GetValue(double*) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT SetGang(const std::uint32_t*) override { return S_OK; }
    BOOL IsEnabled() override { return TRUE; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnReserved() override { return S_OK; }
    HRESULT OnUnadvise(std::uint32_t) override { return S_OK; }
    HRESULT OnAdvise(std::uint32_t) override { return S_OK; }
    HRESULT OnPunch(BOOL) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT Refresh() override {
        ++refreshes;
        if (!registered)
            ++strays;
        return S_OK;
    }
    bool registered = false;  // the owner thread's view
    int refreshes = 0;
    int strays = 0;
};

TEST(DeferredNotifyStress, EngineThreadRefreshesAgainstRegistrationChanges) {
    platform::MessageQueue queue;
    const std::thread::id owner = std::this_thread::get_id();
    CDeferredNotify notify([owner] { return std::this_thread::get_id() == owner; });
    ASSERT_TRUE(notify.IsListening());
    constexpr int kControls = 16;
    std::vector<Control> controls(kControls);
    auto pump = [&] {
        queue.pump([](const platform::ThreadMessage& m) { CThreadMsg::DispatchThreadMessage(m); });
    };

    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> engine;
    for (int t = 0; t < 3; ++t)
        engine.emplace_back([&, t] {
            for (int i = t; !stop.load(); ++i) {
                const HRESULT hr = notify.NotifyWidget(&controls[i % kControls]);
                EXPECT_TRUE(hr == 0 || hr == 1 || hr == E_FAIL) << hr;
                if (hr == 0)
                    posted.fetch_add(1);
            }
        });
    auto refreshed = [&] {
        int n = 0;
        for (auto& c : controls)
            n += c.refreshes;
        return n;
    };
    // Until the engine threads' refreshes have come through many times (bounded for slow
    // machines).
    for (int round = 0; round < 3000 || (refreshed() < 500 && round < 5'000'000); ++round) {
        Control& c = controls[round % kControls];
        if (c.registered) {
            notify.Unregister(&c);
        } else {
            notify.Register(&c);
        }
        c.registered = !c.registered;
        if (round % 8 == 0)
            pump();
    }
    stop = true;
    for (auto& t : engine)
        t.join();
    for (auto& c : controls) {
        notify.Unregister(&c);
        c.registered = false;
    }
    const int before = refreshed();
    pump();
    int after = 0, strays = 0;
    for (auto& c : controls) {
        after += c.refreshes;
        strays += c.strays;
    }
    EXPECT_GT(posted.load(), 0);
    EXPECT_GE(before, 500);
    EXPECT_EQ(after, before);  // nothing after the last control left
    EXPECT_EQ(strays, 0);
}

}  // namespace
