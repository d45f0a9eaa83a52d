// A real automatable control (the framework's widget automation) bound through the program's
// widget connection to a group of the real automation library: it follows group values, also
// those set on an engine thread, passes the user's edits to the group, and shows its gang.
#include <gtest/gtest.h>

#include <thread>

#include "panels/automation/widget_connection.h"
#include "tests/panels/automation/widget_connection_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/widget_automation.h"

namespace panels_test {
namespace {

// Runs one full round trip between a framework control and an automation group, with the real
// library behind both. SetUp opens a document and installs the connection factory that the
// control's automation picks up when it attaches. Values then travel from group to control, at
// once or through the message pump, and from control to group. Joining and leaving a gang ends the
// run, seen through the control's indicator field. The factory pointer is process-wide, so
// TearDown has to clear it.
class StripControlBinding : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        automation = library.NewDocument(&time);
        ASSERT_TRUE(automation);
        SetWidgetParamConnectionFactory(&factory);
    }
    void TearDown() override {
        // The factory is a member of this fixture, so the global pointer must be dropped before
        // the fixture is destroyed.
        SetWidgetParamConnectionFactory(nullptr);
        vexil_test::UiAppTest::TearDown();
    }

    CWidgetConnectionFactory factory;
    // Declared ahead of the document pointer, so it is destroyed after it: members go in reverse
    // order.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation;
    vexil_test::Journal journal;
};

TEST_F(StripControlBinding, TheControlFollowsTheGroupAndDrivesIt) {
    nw_test::NwTestHost host;
    auto* control = new nw_test::NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    auto* document = new vexil_test::FakeAudioDocument(&journal, automation.Get(), 44100, 24);
    {
        // The inner scope ends the automation object before the document it was attached to is
        // deleted below.
        CWidgetAutomationImpl impl(control);
        WidgetConnectionParams params = StripParams(kGainKind);
        // Replaces the 0.5 set by StripParams, to agree with the 0.75 passed to Attach.
        params.neutral = 0.75;
        ASSERT_EQ(impl.Attach(document, params, 0.75, FALSE), S_OK);
        CWidgetParamConnection* c = impl.GetConnection();
        ASSERT_TRUE(c);
        ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(c->GetConnectionGroup(group.GetAddressOf()), S_OK);

        ASSERT_EQ(group->Notify(nullptr, 0.3, FALSE), S_OK);
        EXPECT_DOUBLE_EQ(control->GetValue(), 0.3);

        // From an engine thread the value waits for the user-interface thread.
        std::thread([&] { EXPECT_EQ(group->Notify(nullptr, 0.6, FALSE), S_OK); }).join();
        // The 0.6 reaches the control only when this thread pumps its messages. The join above
        // makes sure that the call has finished by then.
        nw_test::nwPumpAll();
        EXPECT_DOUBLE_EQ(control->GetValue(), 0.6);

        ASSERT_EQ(impl.SetUserValue(0.2), S_OK);
        double current = 0.0;
        ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
        EXPECT_DOUBLE_EQ(current, 0.2);

        ComPtr<IParamGangs> gangs;
        ASSERT_EQ(automation->QueryInterface(platform::com::uuidof<IParamGangs>(),
                                             platform::com::ppvArg(gangs.GetAddressOf())),
                  S_OK);
        ComPtr<IParamGang> gang;
        std::u16string name = u"Drums";
        ASSERT_EQ(gangs->Create(nullptr, name.data(), gang.GetAddressOf()), S_OK);
        std::uint32_t colour = 0x00336699;
        ASSERT_EQ(gang->SetData(&colour, sizeof colour), S_OK);
        ASSERT_EQ(c->JoinGang(gang.Get()), S_OK);
        // The indicator is read after a pump here and again after leaving, going from 1 back to 0.
        nw_test::nwPumpAll();
        EXPECT_EQ(control->GetField(kNWStateIndicator), 1);
        ASSERT_EQ(c->LeaveGang(), S_OK);
        nw_test::nwPumpAll();
        EXPECT_EQ(control->GetField(kNWStateIndicator), 0);
    }
    document->Delete();
}

}  // namespace
}  // namespace panels_test
