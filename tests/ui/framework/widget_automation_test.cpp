// The widget side of automation: notifications onto the control's value and indicators, the
// binding (Attach), the touch bracket, and notifications from another thread reaching the
// control only through the user-interface thread.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/widget_automation.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwPumpAll;
using vexil_test::FakeWidgetConnectionFactory;

namespace {

// Drives CWidgetAutomationImpl, which sits between a control and its automation connection. In one
// direction, calls such as SetValue, SetGang and OnPunch must show up in the control's value and
// state fields; in the other, Attach makes a connection through which user values and touches
// travel. Tests that need a connection create a FakeWidgetConnectionFactory before they call
// Attach, set the answers it shall give, and look at the result through factory.last. The journal
// and the automation document are members because the audio document of a test is built on them.
class WidgetAutomation : public vexil_test::UiAppTest {
protected:
    // The maximum is not set here; the Attach test expects the connection to see 1.0 for it, which
    // comes from the defaults of the structure.
    WidgetConnectionParams Params() const {
        WidgetConnectionParams p;
        p.name = u"Volume";
        p.neutral = 0.75;
        p.connectionType = platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
        p.parameter = platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
        p.parameterIndex = 3;
        return p;
    }
    vexil_test::Journal journal;
    vexil_test::FakeAutomationDocument automation;
};

TEST_F(WidgetAutomation, NotificationsSetTheValueAndTheIndicators) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    CWidgetAutomationImpl impl(control);
    // Both start outside the range, so the checks prove that GetRange wrote them.
    double lo = -1, hi = -1;
    EXPECT_EQ(impl.GetRange(&lo, &hi), 0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);

    EXPECT_EQ(impl.SetValue(0.3), 0);
    EXPECT_DOUBLE_EQ(control->GetValue(), 0.3);
    EXPECT_EQ(host.count("changed:" + std::to_string(control->GetId())), 0);  // no notification
    double v = 0;
    EXPECT_EQ(impl.GetValue(&v), 0);
    EXPECT_DOUBLE_EQ(v, 0.3);
    EXPECT_EQ(impl.GetValue(nullptr), E_POINTER);

    const std::uint32_t tag = 0x00336699;
    EXPECT_EQ(impl.SetGang(&tag), 0);
    EXPECT_EQ(control->GetField(kNWStateIndicator), 1);
    EXPECT_EQ(impl.SetGang(nullptr), 0);  // leaves the gang, keeps the tag
    EXPECT_EQ(control->GetField(kNWStateIndicator), 0);
    // The tag kept is the indicator colour: shown again, the indicator box is drawn in it.
    control->ShowIndicator(1);
    nw_test::repaint(host);
    EXPECT_EQ(nw_test::hostPixel(host, 3, 2), tag);
    struct Result {
        HRESULT hr;
        int bit;
        int value;
    };
    // A braced list is evaluated from left to right, so all four calls have run before the first
    // check. That works because each of them changes a different field.
    for (const Result& r : {Result{impl.OnPunch(TRUE), kNWStateThickOutline, 1}, Result{impl.OnModeChange(1), kNWStateAltRange, 1},
                            Result{impl.OnEnableRecord(1), kNWStateOutline, 1},
                            Result{impl.OnEnableGroup(0), kNWStatePlainText, 0}}) {
        EXPECT_EQ(control->GetField(r.bit), r.value) << r.bit;
        // OnPunch and OnModeChange answer 1 where the other two answer 0.
        EXPECT_EQ(r.hr, r.bit == kNWStateThickOutline || r.bit == kNWStateAltRange ? 1 : 0) << r.bit;
    }
    EXPECT_EQ(impl.OnPunch(FALSE), 1);
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 0);
    EXPECT_EQ(impl.OnReserved(), 0);
    EXPECT_EQ(impl.OnAdvise(7), 0);
    EXPECT_EQ(impl.OnUnadvise(7), 0);
    EXPECT_TRUE(impl.IsEnabled());
}

TEST_F(WidgetAutomation, EveryOperationNeedsAConnection) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    CWidgetAutomationImpl impl(control);
    GUID a{}, b{};
    std::uint32_t index = 0;
    // No Attach has happened, so there is no connection to pass these calls to.
    EXPECT_EQ(impl.BeginTouch(), E_UNEXPECTED);
    EXPECT_EQ(impl.EndTouch(), E_UNEXPECTED);
    EXPECT_EQ(impl.SetUserValue(0.5), E_UNEXPECTED);
    EXPECT_EQ(impl.UpdateWidget(), E_UNEXPECTED);
    EXPECT_EQ(impl.GetParameterAttributes(&a, &index), E_UNEXPECTED);
    EXPECT_EQ(impl.GetCategoryAttributes(&a, &b), E_UNEXPECTED);
    // The null check comes before the check for a connection: the answer is E_POINTER although the
    // connection is missing too.
    EXPECT_EQ(impl.GetParameterAttributes(nullptr, &index), E_POINTER);
    EXPECT_EQ(impl.GetCategoryAttributes(&a, nullptr), E_POINTER);
    // The refused BeginTouch must not leave the control looking punched in.
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 0);
}

TEST_F(WidgetAutomation, AttachBindsOnceAndASecondAttachOnlyTakesTheDisabledFlag) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    FakeWidgetConnectionFactory factory;
    auto* document = new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 24);
    {
        CWidgetAutomationImpl impl(control);
        // A null document is refused, yet the disabled flag in the last argument takes effect all
        // the same.
        EXPECT_EQ(impl.Attach(nullptr, Params(), 0.4, TRUE), E_ACCESSDENIED);
        EXPECT_FALSE(impl.IsEnabled());
        factory.result = E_OUTOFMEMORY;
        EXPECT_EQ(impl.Attach(document, Params(), 0.4, FALSE), E_OUTOFMEMORY);
        // A failed creation leaves nothing behind, so the next Attach can start from the
        // beginning.
        EXPECT_EQ(impl.GetConnection(), nullptr);

        factory.result = S_OK;
        factory.gang = 0;  // the group belongs to a gang
        // S_FALSE is a success code distinct from S_OK, so seeing it again below shows that Attach
        // passes on the answer of the bind.
        factory.bindResult = S_FALSE;
        EXPECT_EQ(impl.Attach(document, Params(), 0.4, FALSE), S_FALSE);
        auto* c = factory.last.Get();
        EXPECT_EQ(c->initialOffset, 0.4);
        EXPECT_EQ(c->binds, 1);
        EXPECT_EQ(c->params.neutral, 0.75);
        EXPECT_EQ(c->params.maximum, 1.0);
        EXPECT_EQ(control->GetField(kNWStateIndicator), 1);

        // Switched off by hand so that a second gang set-up would be noticed: the field has to be
        // 0 still after the next Attach.
        control->ShowIndicator(0);
        EXPECT_EQ(impl.Attach(document, Params(), 0.9, TRUE), 0);
        EXPECT_FALSE(impl.IsEnabled());
        EXPECT_EQ(factory.creations, 2);
        EXPECT_EQ(c->binds, 1);
        // The offset of 0.9 is dropped; the connection keeps the 0.4 of the call that bound it.
        EXPECT_EQ(c->initialOffset, 0.4);
        EXPECT_EQ(control->GetField(kNWStateIndicator), 0);

        // The widget is disabled at this point, and user values still get through to the
        // connection.
        EXPECT_EQ(impl.SetUserValue(0.6), S_OK);
        EXPECT_EQ(c->userValues, std::vector<double>{0.6});
    }
    // The destructor detached and released the connection.
    EXPECT_EQ(factory.last->detaches, 1);
    // A count of 2 after adding one reference means that one was left, the one held by the
    // factory's last.
    EXPECT_EQ(factory.last->AddRef(), 2u);
    factory.last->Release();

    // Parameters of the unbound class are not bound to a group.
    CWidgetAutomationImpl unbound(control);
    WidgetConnectionParams p = Params();
    p.connectionType = kUnboundWidgetParamClass;
    // A bind that was tried would hand this failure back, so the answer 0 together with no binds
    // shows that the step was skipped.
    factory.bindResult = E_FAIL;
    EXPECT_EQ(unbound.Attach(document, p, 0.1, FALSE), 0);
    EXPECT_EQ(factory.last->binds, 0);
    document->Delete();
}

TEST_F(WidgetAutomation, TouchBracketPunchesTheGroup) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    FakeWidgetConnectionFactory factory;
    vexil_test::FakeParamGroup group(GUID_NULL);
    auto* document = new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 24);
    CWidgetAutomationImpl impl(control);
    ASSERT_EQ(impl.Attach(document, Params(), 0.5, FALSE), S_OK);
    // Without a group: the group query's answer comes back, and UpdateWidget answers 1.
    EXPECT_EQ(impl.BeginTouch(), S_FALSE);
    EXPECT_EQ(impl.UpdateWidget(), 1);

    factory.last->group = &group;
    EXPECT_EQ(impl.BeginTouch(), S_OK);
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 1);
    EXPECT_EQ(impl.EndTouch(), S_OK);
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 0);
    // One touch gives two punches, in at the start and out at the end.
    ASSERT_EQ(group.punches.size(), 2u);
    EXPECT_EQ(group.punches[0], (vexil_test::Punch{true, 0, PUNCH_NOW}));
    EXPECT_EQ(group.punches[1], (vexil_test::Punch{false, 0, PUNCH_NOW}));
    EXPECT_EQ(group.refs, 0);  // every group reference was given back

    // UpdateWidget fetches the value from the group and puts it on the control.
    factory.last->groupValue = 0.8;
    EXPECT_EQ(impl.UpdateWidget(), S_OK);
    EXPECT_DOUBLE_EQ(control->GetValue(), 0.8);
    document->Delete();
}

TEST_F(WidgetAutomation, EngineThreadNotificationsWaitForTheUserInterfaceThread) {
    NwTestHost host;
    auto* control = new NwTestControl(&host);
    host.AddControl(control, TRUE, FALSE);
    CWidgetAutomationImpl impl(control);
    // Empties the message queue, so that the later pump deals with what the engine thread has
    // caused.
    nwPumpAll();
    double seen = -1;
    std::thread engine([&] {
        impl.SetValue(0.9);
        impl.OnPunch(TRUE);
        impl.SetValue(0.7);  // the latest value wins
        impl.GetValue(&seen);
    });
    engine.join();
    // GetValue on the engine thread already answers with the newest value, although the control
    // still shows 0.0.
    EXPECT_DOUBLE_EQ(seen, 0.7);
    // The thread has been joined, but this one has not pumped messages since, so the control must
    // be unchanged.
    EXPECT_DOUBLE_EQ(control->GetValue(), 0.0);
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 0);
    nwPumpAll();
    EXPECT_DOUBLE_EQ(control->GetValue(), 0.7);
    EXPECT_EQ(control->GetField(kNWStateThickOutline), 1);
}

}  // namespace
