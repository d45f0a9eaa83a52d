// The widget parameter connection on the real automation library: creation (name, neutral
// value, attributes), values both ways mapped into the control's range, binding to a switched-off
// group, record and enable switches, gangs (join, leave for a while, mapped ranges) and the
// parameter information the engine shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/task_mem.h"
#include "tests/panels/automation/widget_connection_fixture.h"

namespace panels_test {
namespace {

// Takes over a string the callee allocated: the text is copied first and the buffer freed after,
// so the pointer must not be used once it has been passed in. A null pointer gives an empty
// string, and CoTaskMemFree accepts null.
std::u16string TextOf(LPWSTR text) {
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

TEST_F(WidgetConnectionTest, CreationKeepsACutNameAndPutsTheControlOnItsNeutralValue) {
    RecordingWidget& widget = Widget(0.0, 127.0);
    // The value 1 is no real object, so it must not be dereferenced or released. The two calls
    // below check only the refusal of a missing control and of a missing out pointer.
    CWidgetParamConnection* out = reinterpret_cast<CWidgetParamConnection*>(1);
    EXPECT_EQ(CWidgetConnection::Create(Params(), nullptr, doc.Get(), &out), E_INVALIDARG);
    EXPECT_EQ(CWidgetConnection::Create(Params(), &widget, doc.Get(), nullptr), E_INVALIDARG);

    // 300 characters are more than a connection keeps: GetName is expected to hand back the first
    // 255 of them.
    const std::u16string longName(300, u'n');
    WidgetConnectionParams p = Params(kGainKind, 0, longName.c_str());
    p.neutral = 0.25;
    ComPtr<CWidgetParamConnection> c = Make(&widget, p);
    ASSERT_TRUE(c);
    LPWSTR name = nullptr;
    ASSERT_EQ(c->GetName(&name), S_OK);
    EXPECT_EQ(TextOf(name), longName.substr(0, 255));
    // A single entry shows that creation set the control once. Both 0.25 and 31.75 are exact in
    // binary, so the vectors can be compared for equality.
    EXPECT_EQ(widget.values, std::vector<double>{31.75});  // neutral 0.25 on 0..127

    GUID id = GUID_NULL, type = GUID_NULL, container = GUID_NULL, parameter = GUID_NULL;
    std::uint32_t number = 0;
    EXPECT_EQ(c->GetID(&id), S_OK);
    EXPECT_NE(id, GUID_NULL);
    EXPECT_EQ(c->GetConnectionType(&type), S_OK);
    EXPECT_EQ(type, CONNTYPE_STRIP);
    EXPECT_EQ(c->GetParameterAttributes(&parameter, &number), S_OK);
    EXPECT_EQ(parameter, kGainKind);
    INT containerNumber = 0;
    // The last out pointer may be null when the caller does not want that attribute.
    EXPECT_EQ(c->GetContainerAttributes(&container, &containerNumber, nullptr), S_OK);
    EXPECT_EQ(container, CONTAINER_TRACK);
    EXPECT_EQ(c->IsUnboundType(), FALSE);
    EXPECT_EQ(c->IsAlternateConnectionType(), FALSE);
}

TEST_F(WidgetConnectionTest, ParamInfoShowsKindUnitNeutralAndAShortLabel) {
    const std::u16string longName(40, u'L');
    struct Case {
        GUID parameter;
        BOOL continuous;
        _MP_Type type;
        std::u16string unit;
    };
    for (const Case& k : {Case{kGainKind, TRUE, MPT_FLOAT, u"dB"}, Case{kPanKind, TRUE, MPT_FLOAT, u"%"},
                          Case{kControllerKind, FALSE, MPT_BOOL, u"%"}}) {
        RecordingWidget& widget = Widget();
        // The control's flag is set to agree with what IsContinuousParameter answers for the same
        // kind further down, so these cases do not tell which of the two picks MPT_FLOAT or
        // MPT_BOOL.
        widget.continuous = k.continuous;
        WidgetConnectionParams p = Params(k.parameter, 7, longName.c_str());
        p.neutral = 0.75;
        ComPtr<CWidgetParamConnection> c = Make(&widget, p);
        EXPECT_EQ(c->GetParamInfo(nullptr), E_INVALIDARG);
        _MP_PARAMINFO info{};
        ASSERT_EQ(c->GetParamInfo(&info), S_OK);
        EXPECT_EQ(info.mpType, k.type);
        EXPECT_EQ(info.mopCaps, 0u);
        // The engine is shown the normalised range 0 to 1, with the neutral value on that same
        // scale rather than in the control's units.
        EXPECT_EQ(info.mpdMinValue, 0.0f);
        EXPECT_EQ(info.mpdMaxValue, 1.0f);
        EXPECT_EQ(info.mpdNeutralValue, 0.75f);
        EXPECT_EQ(std::u16string(info.szUnitText), k.unit);
        // szLabel has room for 32 characters with the terminator, so 31 of the 40 are left.
        EXPECT_EQ(std::u16string(info.szLabel), longName.substr(0, 31));
    }
}

TEST_F(WidgetConnectionTest, GroupValuesReachTheControlInItsRangeAndOutOfRangeOnesAreRefused) {
    RecordingWidget& widget = Widget(0.0, 127.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    // Creating and binding already put values into the control; they are dropped so that the list
    // holds just what the next calls cause.
    widget.values.clear();
    EXPECT_EQ(c->OnNotify(0.25), S_OK);
    // A value outside 0 to 1 is refused, not clamped: the control's list below keeps the single
    // 0.25 * 127 = 31.75.
    EXPECT_EQ(c->OnNotify(1.5), E_INVALIDARG);
    EXPECT_EQ(c->OnNotify(-0.1), E_INVALIDARG);
    EXPECT_EQ(widget.values, std::vector<double>{31.75});

    // The group's own notification takes the same road.
    ComPtr<IParamConnectionGroup> group = GroupOf(c.Get());
    ASSERT_TRUE(group);
    widget.values.clear();
    EXPECT_EQ(group->Notify(nullptr, 1.0, FALSE), S_OK);
    EXPECT_EQ(widget.values, std::vector<double>{127.0});
    double shown = 0.0;
    // GetWidgetValue answers in the control's own units, so a normalised 1.0 reads back as 127,
    // whereas GetCurrentValue answers on the scale 0 to 1.
    EXPECT_EQ(c->GetWidgetValue(&shown), S_OK);
    EXPECT_EQ(shown, 127.0);
}

TEST_F(WidgetConnectionTest, AUserValueEchoesBackOnlyWhenAsked) {
    RecordingWidget& widget = Widget(0.0, 10.0);
    RecordingWidget& other = Widget(0.0, 10.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<CWidgetParamConnection> d = Bound(&other);
    // Both connections use the same default parameters, which is what puts them in one group;
    // without that the second control would show nothing of the first one's changes.
    ASSERT_EQ(GroupOf(c.Get()).Get(), GroupOf(d.Get()).Get());
    widget.values.clear();
    other.values.clear();

    EXPECT_EQ(c->NotifyValue(1.5, TRUE), E_INVALIDARG);
    // TRUE asks for the echo: 0.3 on 0..10 reaches the sending control as 3.0 and the other member
    // as well. The refused 1.5 before it left no entry in either list.
    EXPECT_EQ(c->NotifyValue(0.3, TRUE), S_OK);
    EXPECT_EQ(widget.values, std::vector<double>{3.0});
    EXPECT_EQ(other.values, std::vector<double>{3.0});
    // With FALSE the sender is left out, since it shows the value already, while the other member
    // still gets 0.6 * 10 = 6.0.
    EXPECT_EQ(c->NotifyValue(0.6, FALSE), S_OK);
    EXPECT_EQ(widget.values, std::vector<double>{3.0});  // not called back
    EXPECT_EQ(other.values, (std::vector<double>{3.0, 6.0}));
    double current = 0.0;
    EXPECT_EQ(c->GetCurrentValue(&current), S_OK);
    EXPECT_EQ(current, 0.6);

    RecordingWidget& loose = Widget();
    ComPtr<CWidgetParamConnection> unbound = Make(&loose);
    // Without a group there is nobody to notify. The answer is S_FALSE, which SUCCEEDED lets
    // through, so a caller that must know has to compare with S_OK.
    EXPECT_EQ(unbound->NotifyValue(0.3, TRUE), S_FALSE);
}

TEST_F(WidgetConnectionTest, AUserValueSwitchesAnOffGroupOn) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ASSERT_EQ(c->SetGroupEnabled(FALSE), S_OK);
    EXPECT_EQ(c->IsGroupEnabled(), S_FALSE);
    // The whole call list is searched because the control may have been told other things before
    // or after the switch.
    EXPECT_NE(std::find(widget.calls.begin(), widget.calls.end(), "group:0"), widget.calls.end());
    // The echo is asked for on purpose: with FALSE the sending control would not be called back
    // and widget.value could not show 0.4 below.
    EXPECT_EQ(c->NotifyValue(0.4, TRUE), S_OK);
    EXPECT_EQ(c->IsGroupEnabled(), S_OK);
    EXPECT_EQ(widget.value, 0.4);
}

TEST_F(WidgetConnectionTest, UpdateWidgetSetsTheControlOnlyWhenItShowsAnotherValue) {
    RecordingWidget& widget = Widget(0.0, 127.0);
    RecordingWidget& other = Widget(0.0, 127.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<CWidgetParamConnection> d = Bound(&other);
    // The value is sent by the second connection, so the first control receives 31.75 through the
    // group and already agrees with it when UpdateWidget is called.
    ASSERT_EQ(d->NotifyValue(0.25, FALSE), S_OK);
    widget.values.clear();
    EXPECT_EQ(c->UpdateWidget(), S_OK);  // already shown by the group's notification
    EXPECT_TRUE(widget.values.empty());
    widget.value = 5.0;  // the user moved it without telling the group
    // The group still holds 0.25, which is 31.75 in this control, and that differs from the 5.0 it
    // shows, so the control is set exactly once.
    EXPECT_EQ(c->UpdateWidget(), S_OK);
    EXPECT_EQ(widget.values, std::vector<double>{31.75});
}

TEST_F(WidgetConnectionTest, BindingToASwitchedOffGroupShowsTheGroupsValue) {
    RecordingWidget& first = Widget(0.0, 100.0);
    RecordingWidget& second = Widget(0.0, 100.0);
    // A parameter that takes no offset, so that nothing but the binding shows the value.
    const WidgetConnectionParams p = Params(kControllerKind, 64);
    ComPtr<CWidgetParamConnection> c = Bound(&first, p);
    ASSERT_EQ(c->NotifyValue(0.8, FALSE), S_OK);
    // The group has to be off before the second connection binds, so that the value shown
    // afterwards comes from the bind itself.
    ASSERT_EQ(c->SetGroupEnabled(FALSE), S_OK);
    ComPtr<CWidgetParamConnection> d = Make(&second, p);
    EXPECT_EQ(second.value, 50.0);  // the neutral value until bound
    // Until here the second control showed 50 of 0..100; the group's 0.8 turns it into 80,
    // although the group is switched off.
    ASSERT_EQ(d->BindToConnectionGroup(), S_OK);
    EXPECT_EQ(second.value, 80.0);
}

TEST_F(WidgetConnectionTest, RecordAndEnableSwitchesAnswerThroughTheGroup) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Make(&widget);
    // Unbound, the questions fail with E_FAIL, while setting the switch answers S_FALSE and the
    // gang question E_UNEXPECTED. Callers cannot test all of them for one code.
    EXPECT_EQ(c->IsRecordEnabled(), E_FAIL);
    EXPECT_EQ(c->IsGroupEnabled(), E_FAIL);
    EXPECT_EQ(c->SetRecordEnabled(TRUE), S_FALSE);
    EXPECT_EQ(c->QueryGang(), E_UNEXPECTED);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    // Once bound, "no" is S_FALSE and "yes" is S_OK. Both pass SUCCEEDED, so the code itself has
    // to be compared.
    EXPECT_EQ(c->IsRecordEnabled(), S_FALSE);
    EXPECT_EQ(c->SetRecordEnabled(TRUE), S_OK);
    EXPECT_EQ(c->IsRecordEnabled(), S_OK);
    EXPECT_NE(std::find(widget.calls.begin(), widget.calls.end(), "record:1"), widget.calls.end());
    EXPECT_EQ(c->SetRecordEnabled(FALSE), S_OK);
    EXPECT_EQ(c->IsRecordEnabled(), S_FALSE);
    EXPECT_EQ(c->GroupHasEnvelope(), S_FALSE);
    // Here "no" is FALSE, which is 0 and thus equal to S_OK, unlike the S_FALSE of the call above.
    // Treating both answers alike would turn one of them round.
    EXPECT_EQ(c->GroupHadEnvelope(), FALSE);

    // The group tells its members of connections that join and leave it.
    RecordingWidget& other = Widget();
    ComPtr<CWidgetParamConnection> d = Bound(&other);
    // back() looks at the latest call, so nothing else may reach the first control between the
    // bind and this check.
    EXPECT_EQ(widget.calls.back(), "advise:0");
    EXPECT_EQ(d->Detach(FALSE), S_OK);
    // After Detach the connection answers like one that was never bound.
    EXPECT_EQ(d->IsGroupEnabled(), E_FAIL);
    EXPECT_EQ(widget.calls.back(), "unadvise:0");
}

TEST_F(WidgetConnectionTest, ParameterKindsDecideContinuityAndTypesTheirRoles) {
    struct Case {
        GUID parameter;
        // The answer is 1 for continuous and 0 for not, although the type is HRESULT. Read as a
        // result code it would mean the reverse, as S_OK is 0 and S_FALSE is 1.
        HRESULT continuous;
    };
    for (const Case& k : {Case{kGainKind, 1}, Case{kPanKind, 1}, Case{kControllerKind, 0},
                          Case{guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"), 0},
                          Case{guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"), 0},
                          Case{guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"), 0},
                          Case{guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F"), 0}}) {
        RecordingWidget& widget = Widget();
        // The connection is a temporary that lives to the end of this statement, so every case
        // gets a fresh connection on a fresh control.
        EXPECT_EQ(Make(&widget, Params(k.parameter, 7))->IsContinuousParameter(), k.continuous);
    }
    RecordingWidget& a = Widget();
    RecordingWidget& b = Widget();
    WidgetConnectionParams p = Params();
    // Just the connection type changes between the two checks. With the default parameters both
    // questions answer FALSE, as the creation test shows.
    p.connectionType = CONNTYPE_NORECORD;
    EXPECT_EQ(Make(&a, p)->IsAlternateConnectionType(), TRUE);
    p.connectionType = CONNTYPE_HIDDEN;
    EXPECT_EQ(Make(&b, p)->IsUnboundType(), TRUE);
}

TEST_F(WidgetConnectionTest, GangsAreJoinedLeftForAWhileAndRejoined) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    ComPtr<IParamGang> blue = NewGang(u"Blue", 0xFF0000);
    // Bound but in no gang, QueryGang answers 1; in a gang it answers 0, so a plain truth test
    // would read it the wrong way round.
    EXPECT_EQ(c->QueryGang(), 1);
    EXPECT_EQ(c->JoinGang(nullptr), E_INVALIDARG);
    EXPECT_EQ(c->JoinGangByIndex(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(c->JoinGangById(nullptr, GUID_NULL), E_INVALIDARG);

    // The gang is fetched by its index and its tag read from the object below, so the test does
    // not depend on whether red or blue comes at that place.
    ComPtr<IParamGang> second = GangAt(1);
    ASSERT_TRUE(second);
    ASSERT_EQ(c->JoinGangByIndex(gangs.Get(), 1), S_OK);
    EXPECT_EQ(c->QueryGang(), 0);
    EXPECT_TRUE(widget.ganged);
    EXPECT_EQ(widget.tag, TagOf(second.Get()));

    EXPECT_EQ(c->RejoinRememberedGang(), 1);  // nothing remembered
    // The temporary leave notes the gang for the rejoin. A second one answers 1, because there is
    // no gang to leave any more.
    ASSERT_EQ(c->LeaveGangTemporarily(), S_OK);
    EXPECT_EQ(c->QueryGang(), 1);
    EXPECT_FALSE(widget.ganged);
    EXPECT_EQ(c->LeaveGangTemporarily(), 1);  // already out
    ASSERT_EQ(c->RejoinRememberedGang(), S_OK);
    EXPECT_EQ(c->QueryGang(), 0);
    ComPtr<IParamGang> now;
    ASSERT_EQ(c->GetGang(now.GetAddressOf()), S_OK);
    // The pointers are compared, so the rejoin must lead back to the same gang object and not to
    // an equal one.
    EXPECT_EQ(now.Get(), second.Get());
    // The rejoin used up the remembered gang, so asking again finds nothing.
    EXPECT_EQ(c->RejoinRememberedGang(), 1);

    ASSERT_EQ(c->LeaveGang(), S_OK);
    EXPECT_EQ(c->QueryGang(), 1);
    GUID redId = GUID_NULL;
    ASSERT_EQ(red->GetID(&redId), S_OK);
    ASSERT_EQ(c->JoinGangById(gangs.Get(), redId), S_OK);
    // The control's tag is the colour the gang was created with, which tells that the id led to
    // red and not to blue.
    EXPECT_EQ(widget.tag, 0x0000FFu);
}

TEST_F(WidgetConnectionTest, AGangAnnouncementForAnotherGroupIsIgnored) {
    RecordingWidget& widget = Widget();
    RecordingWidget& other = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    // Another parameter kind puts the second connection into a group of its own.
    ComPtr<CWidgetParamConnection> d = Bound(&other, Params(kPanKind));
    ComPtr<IParamGang> gang = NewGang(u"Red", 0x0000FF);
    ASSERT_EQ(c->JoinGang(gang.Get()), S_OK);
    ASSERT_TRUE(widget.ganged);
    ComPtr<IParamConnectionGroup> otherGroup = GroupOf(d.Get());
    // The announcement is given to the first connection by hand with the second one's group. It
    // succeeds and is dropped; acting on it would show the control as out of a gang it is still
    // in.
    EXPECT_EQ(c->OnGangUnadvise(otherGroup.Get(), gang.Get()), S_OK);
    EXPECT_TRUE(widget.ganged);
    EXPECT_EQ(c->OnGangAdvise(nullptr, gang.Get()), E_INVALIDARG);
    EXPECT_EQ(c->OnGangAdvise(otherGroup.Get(), nullptr), E_INVALIDARG);
}

TEST_F(WidgetConnectionTest, GangMappedRangesAreInTheControlsUnits) {
    RecordingWidget& widget = Widget(0.0, 127.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<IParamGang> gang = NewGang(u"Red", 0x0000FF);
    ASSERT_EQ(c->JoinGang(gang.Get()), S_OK);
    // The limits are given in control units and stored normalised: 12.7 / 127 = 0.1 and 63.5 / 127
    // = 0.5.
    ASSERT_EQ(c->SetGangMappedRange(12.7, 63.5), S_OK);
    // Starting from ABSOLUTE makes sure that CUSTOM was really read from the gang, which setting a
    // range switches to that mode.
    GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
    ASSERT_EQ(gang->GetMappingMode(&mode), S_OK);
    EXPECT_EQ(mode, GANG_MAPPINGMODE_CUSTOM);
    ComPtr<IParamConnectionGroup> group = GroupOf(c.Get());
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(group->GetMappedMin(&lo), S_OK);
    ASSERT_EQ(group->GetMappedMax(&hi), S_OK);
    // 0.1 has no exact binary form and the value went through a division, hence a tolerance
    // instead of equality.
    EXPECT_NEAR(lo, 0.1, 1e-12);
    EXPECT_NEAR(hi, 0.5, 1e-12);
    ASSERT_EQ(c->GetGangMappedRange(&lo, &hi), S_OK);
    EXPECT_NEAR(lo, 12.7, 1e-9);
    EXPECT_NEAR(hi, 63.5, 1e-9);

    ASSERT_EQ(c->NotifyValue(0.25, TRUE), S_OK);
    // The current 0.25 becomes the lower limit, 31.75 in control units, and the upper one stays at
    // 63.5.
    ASSERT_EQ(c->SetGangMinToCurrent(), S_OK);
    ASSERT_EQ(c->GetGangMappedRange(&lo, &hi), S_OK);
    EXPECT_NEAR(lo, 31.75, 1e-9);
    EXPECT_NEAR(hi, 63.5, 1e-9);
    ASSERT_EQ(c->NotifyValue(0.75, TRUE), S_OK);
    // Now 0.75 becomes the upper limit, 0.75 * 127 = 95.25, and the lower one stays where the step
    // before put it.
    ASSERT_EQ(c->SetGangMaxToCurrent(), S_OK);
    ASSERT_EQ(c->GetGangMappedRange(&lo, &hi), S_OK);
    EXPECT_NEAR(lo, 31.75, 1e-9);
    EXPECT_NEAR(hi, 95.25, 1e-9);

    // A control without a range cannot map anything.
    RecordingWidget& flat = Widget(5.0, 5.0);
    ComPtr<CWidgetParamConnection> f = Bound(&flat);
    // The range 5..5 has width zero, so control units cannot be turned into a share of it. Even
    // 0.0 to 0.0 is refused.
    EXPECT_EQ(f->SetGangMappedRange(1.0, 2.0), E_INVALIDARG);
    EXPECT_EQ(f->SetGangMappedRange(0.0, 0.0), E_INVALIDARG);
}

}  // namespace
}  // namespace panels_test
