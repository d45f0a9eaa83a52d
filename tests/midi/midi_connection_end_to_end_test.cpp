// Input and output MIDI connections through the real automation library: a
// controller arriving at the input manager moves the group, and the group
// hands the value to the output connection bound to the same parameter; the
// group's envelope reaches the output connection and is rendered into events.
#include <gtest/gtest.h>

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/events/event.h"
#include "tests/support/active_time_project.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

constexpr GUID kE2eController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

void E2eAttributes(IParamConnection* conn) {
    GUID type = CONNTYPE_MIDI, container = CONTAINER_TRACK, category = CATEGORY_MIXER;
    GUID clsid = GUID_NULL, parameter = kE2eController;
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    conn->SetConnectionType(&type);
    conn->SetContainerAttributes(&container, 3, nullptr);
    conn->SetCategoryAttributes(&category, &clsid);
    conn->SetParameterAttributes(&parameter, 1);
    ASSERT_EQ(conn->Lock(FALSE), S_OK);
}

TEST(MidiConnectionEndToEnd, AControllerMovesTheGroupAndReachesTheOutput) {
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc = library.NewDocument(&time);
    ASSERT_TRUE(doc);
    auto mgr = std::make_unique<CMidiInConnectionMgr>();

    CMidiInConnection* in = nullptr;
    ASSERT_EQ(CreateMidiInConnection(&in, doc.Get(), nullptr, mgr.get()), S_OK);
    CTrackMidiOutConnection* out = nullptr;
    ASSERT_EQ(CreateTrackMidiOutConnection(&out, doc.Get(), nullptr), S_OK);
    for (CBaseMidiConnection* c :
         {static_cast<CBaseMidiConnection*>(in), static_cast<CBaseMidiConnection*>(out)}) {
        E2eAttributes(c);
        ASSERT_EQ(c->BindFromParameterAttributes(), S_OK);
        ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
        c->SetSuspended(0);
    }
    ComPtr<IParamConnectionGroup> inGroup, outGroup;
    ASSERT_EQ(in->GetConnectionGroup(inGroup.GetAddressOf()), S_OK);
    ASSERT_EQ(out->GetConnectionGroup(outGroup.GetAddressOf()), S_OK);
    ASSERT_EQ(inGroup.Get(), outGroup.Get());  // one parameter, one group
    inGroup->EnableGroup(TRUE);
    ASSERT_EQ(in->Register(), S_OK);

    // The group's envelope reaches the output connection, whose render
    // queues the controller events: forced ends and a change every 40 ticks.
    {
        vexil_test::ActiveTimeProject project;
        _MP_ENVELOPE_SEGMENT seg{};
        seg.rtStart = project.RefTimeOf(0);
        seg.rtEnd = project.RefTimeOf(960);
        seg.valStart = 0.0;
        seg.valEnd = 1.0;
        seg.iCurve = MP_CURVE_LINEAR;
        ASSERT_EQ(inGroup->AddEnvelope(in, 1, &seg, seg.rtStart, seg.rtEnd), S_OK);
        ComPtr<CMidiEventQueue> queue = CMidiEventQueue::Create(nullptr, 64);
        ASSERT_EQ(out->RenderEnvelope(queue.Get(), nullptr, 0, 1000, 0), S_OK);
        ASSERT_EQ(queue->GetEventCount(), 26);
        const CEvent first = queue->GetAsSeqEvent(0);
        const CEvent middle = queue->GetAsSeqEvent(12);
        const CEvent last = queue->GetAsSeqEvent(25);
        EXPECT_EQ(first.GetKindByte(), CEvent::CONTROL);
        EXPECT_EQ(first.GetControlNumber(), 1);
        EXPECT_EQ(first.GetTick(), 0);
        EXPECT_EQ(first.GetControlValue(), 0);
        EXPECT_EQ(middle.GetTick(), 480);
        EXPECT_EQ(middle.GetControlValue(), 64);  // 0.5 x 127, rounded half up
        EXPECT_EQ(last.GetTick(), 960);
        EXPECT_EQ(last.GetControlValue(), 127);
    }

    MidiInputRecord record;
    mgr->OnShortMsg(0xB0 | 1 << 8 | 127 << 16, &record);
    double value = 0.0;
    ASSERT_EQ(inGroup->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_DOUBLE_EQ(in->GetLastValue(), 1.0);
    EXPECT_DOUBLE_EQ(out->GetLastValue(), 1.0);  // sent as controller 1, value 127

    mgr->OnShortMsg(0xB0 | 1 << 8 | 0 << 16, &record);
    ASSERT_EQ(inGroup->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.0);
    EXPECT_DOUBLE_EQ(out->GetLastValue(), 0.0);

    mgr.reset();  // unadvises the input connection
    EXPECT_FALSE(in->IsRegistered());
    outGroup->Unadvise(out);
    in->Release();
    out->Release();
}

}  // namespace
