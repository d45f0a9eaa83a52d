// Automation notifications from the engine's thread against user edits on the user-interface
// thread: the control is touched only by the user-interface thread, and the engine's last word
// reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/widget_automation.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwPumpAll;

namespace {

class WidgetAutomationStress : public vexil_test::UiAppTest {};

TEST_F(WidgetAutomationStress, EngineNotificationsAgainstUserEdits) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    host.formatValues = false;
    CWidgetAutomationImpl impl(control);
    std::atomic<bool> done{false};
    std::atomic<bool> editing{false};
    std::thread engine([&] {
        while (!editing) std::this_thread::yield();  // overlap with the user's edits
        const std::uint32_t tag = 0x112233;
        double shown = 0;
        for (int i = 0; i < 4000; ++i) {
            impl.SetValue((i % 100) / 100.0);
            impl.SetGang(i % 2 ? &tag : nullptr);
            impl.OnPunch(i % 3 == 0);
            impl.OnEnableRecord(i % 2);
            impl.GetValue(&shown);
        }
        done = true;
    });
    int edits = 0;
    do {
        control->SetValue((edits++ % 50) / 50.0, TRUE);
        editing = true;
        impl.DeliverPending();
        nwPumpAll();
    } while (!done);
    engine.join();
    std::thread last([&] {
        impl.SetValue(0.25);
        impl.OnEnableRecord(1);
    });
    last.join();
    nwPumpAll();
    EXPECT_DOUBLE_EQ(control->GetValue(), 0.25);
    EXPECT_EQ(control->GetField(kNWStateOutline), 1);
}

}  // namespace
