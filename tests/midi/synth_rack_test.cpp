// The soft-synth rack: output identifiers and what listeners hear when a
// synth goes, instance numbering and display names, output names from the
// filter's pins, and the refusals of inserting, connecting, freezing and
// listening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/devices/midi_out_software.h"
#include "midi/host/synth_rack.h"
#include "midi/ports/port_selection.h"
#include "tests/midi/synth_rack_fixture.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using synth_rack_test::kOrganClass;
using synth_rack_test::kPianoClass;
using synth_rack_test::MakeRackSynth;
using synth_rack_test::RackPtr;

GUID RkId(int n) {
    GUID id = guidOf("7B000000-0000-4000-8000-000000000000");
    id.Data1 = static_cast<std::uint32_t>(n);
    return id;
}

class RkListener final : public ISoftSynthAdvise {
public:
    std::vector<std::string> heard;
    HRESULT OnSynthInserted(std::int32_t index) override {
        heard.push_back("inserted " + std::to_string(index));
        return S_OK;
    }
    HRESULT OnSynthRemoved(std::int32_t index, std::int32_t a, std::int32_t b) override {
        heard.push_back("removed " + std::to_string(index) + " " + std::to_string(a) + " " +
                        std::to_string(b));
        return S_OK;
    }
    HRESULT OnSynthMoved() override { return S_OK; }
    HRESULT OnSynthNoticeA() override { return S_OK; }
    HRESULT OnSynthNoticeB() override { return S_OK; }
    HRESULT CanChangeSynths() override { return S_OK; }
    HRESULT OnSynthMoving(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT CanChangeSynthsAgain() override { return S_OK; }
};

class SynthRackTest : public ::testing::Test {
protected:
    HRESULT Insert(IUnknown* synth, const CLSID& clsid, const std::u16string& name, int id,
                   const GUID& kind = GUID_SynthOutputKind) {
        return rack->InsertSynth(clsid, synth, name, RkId(id), kind, 0, TRUE, 1);
    }
    RackPtr rack{new CSynthRack(nullptr)};
};

TEST_F(SynthRackTest, OutputIdentifiersAndTheRangesListenersHearOnRemoval) {
    auto a = MakeRackSynth(kPianoClass, {u"L", u"R"});
    auto b = MakeRackSynth(kOrganClass, {u"Main", u"Aux", u""});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(a.Get()), kPianoClass, u"Piano", 1), S_OK);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(b.Get()), kOrganClass, u"Organ", 2), S_OK);
    RkListener listener;
    ASSERT_EQ(rack->Advise(&listener, TRUE), S_OK);

    std::int32_t total = 0;
    ASSERT_EQ(rack->GetOutputPortCount(&total), S_OK);
    EXPECT_EQ(total, 5);
    struct IdCase {
        std::int32_t index, output, id;
    };
    for (const IdCase& c : {IdCase{0, 0, -2}, {0, 1, -3}, {1, 0, -4}, {1, 1, -5}, {1, 2, -6}}) {
        std::int32_t id = 0;
        ASSERT_EQ(rack->GetOutputPortId(c.index, c.output, &id), S_OK);
        EXPECT_EQ(id, c.id) << c.index << "/" << c.output;
    }
    struct DecodeCase {
        std::int32_t id;
        HRESULT is;
        std::int32_t index, output;
        const char16_t* name;
    };
    for (const DecodeCase& c : {DecodeCase{-2, S_OK, 0, 0, u"Piano 1 L"},
                                {-5, S_OK, 1, 1, u"Organ 1 Aux"},
                                {-6, S_OK, 1, 2, u"Organ 1 Output 3"},  // the unnamed pin
                                {-7, S_FALSE, -1, -1, nullptr},
                                {-1, S_FALSE, -1, -1, nullptr},
                                {0, S_FALSE, -1, -1, nullptr}}) {
        EXPECT_EQ(rack->IsOutputPortId(c.id), c.is) << c.id;
        std::int32_t index = -1, output = -1, kind = 0, connected = 0;
        const HRESULT decoded = rack->DecodeOutputPortId(c.id, &index, &output, nullptr, &kind,
                                                         &connected);
        std::u16string name;
        if (c.is == S_OK) {
            ASSERT_EQ(decoded, S_OK) << c.id;
            EXPECT_EQ(index, c.index) << c.id;
            EXPECT_EQ(output, c.output) << c.id;
            EXPECT_EQ(kind, kSynthOutputPortKind);
            EXPECT_EQ(connected, 1);
            ASSERT_EQ(rack->GetOutputPortName(c.id, &name), S_OK);
            EXPECT_EQ(name, c.name);
        } else {
            EXPECT_EQ(decoded, E_INVALIDARG) << c.id;
            EXPECT_EQ(rack->GetOutputPortName(c.id, &name), E_INVALIDARG) << c.id;
        }
    }
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(rack->DecodeOutputPortId(-4, nullptr, nullptr, &filter, nullptr, nullptr), S_OK);
    EXPECT_EQ(filter, static_cast<IBaseFilter*>(b.Get()));
    filter->Release();
    EXPECT_EQ(rack->GetSynthOfOutput(3), 1);  // the data model's view: output k is id -2 - k
    EXPECT_EQ(rack->GetSynthOfOutput(5), -1);

    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(a->disconnects, 1);
    ASSERT_EQ(listener.heard, (std::vector<std::string>{"removed 0 -2 -3"}));
    std::int32_t first = 0, last = 0;
    ASSERT_EQ(rack->GetOutputPortId(0, 0, &first), S_OK);
    ASSERT_EQ(rack->GetOutputPortId(0, 2, &last), S_OK);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(last, -4);
    ASSERT_EQ(rack->GetOutputPortCount(&total), S_OK);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(rack->RemoveSynth(1), E_INVALIDARG);
    EXPECT_EQ(rack->Advise(&listener, FALSE), S_OK);
}

TEST_F(SynthRackTest, SynthsWithoutOutputPortsReportNoRange) {
    auto silent = MakeRackSynth(kPianoClass, {});
    auto other = MakeRackSynth(kOrganClass, {u"L", u"R"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(silent.Get()), kPianoClass, u"Silent", 1), S_OK);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(other.Get()), kOrganClass, u"Other", 2,
                     GUID_NULL),
              S_OK);
    std::int32_t id = 0;
    EXPECT_EQ(rack->GetOutputPortId(1, 0, &id), E_INVALIDARG);  // not of the output kind
    EXPECT_EQ(rack->GetOutputCount(), 0);
    EXPECT_EQ(rack->GetPortFlag(1), S_OK);  // set on insertion for other kinds
    EXPECT_TRUE(rack->GetMidiOutPort(1)->IsInputEnabled());
    RkListener listener;
    rack->Advise(&listener, TRUE);
    ASSERT_EQ(rack->RemoveSynth(1), S_OK);
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"removed 1 -1 -1", "removed 0 -1 -1"}));
}

TEST_F(SynthRackTest, InstancesAreNumberedPerClassInRackOrder) {
    auto p1 = MakeRackSynth(kPianoClass, {u"Out"});
    auto organ = MakeRackSynth(kOrganClass, {u"Out"});
    auto p2 = MakeRackSynth(kPianoClass, {u"Out"});
    auto rewire = MakeRackSynth(kOrganClass, {u"Out"}, true);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(p1.Get()), kPianoClass, u"Piano", 1), S_OK);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(organ.Get()), kOrganClass, u"Organ", 2), S_OK);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(p2.Get()), kPianoClass, u"Piano", 3), S_OK);
    ASSERT_EQ(Insert(nullptr, kPianoClass, u"Piano", 4), S_OK);  // a placeholder
    EXPECT_FALSE(rack->HasReWireDevice());
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(rewire.Get()), kOrganClass, u"Bridge", 5),
              S_OK);
    const std::vector<std::u16string> before = {u"Piano 1", u"Organ 1", u"Piano 2",
                                                u"( Piano 3 )", u"Bridge"};
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(rack->GetDisplayName(i), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(rack->HasReWireDevice());
    EXPECT_EQ(rack->GetDisplayName(5), u"");
    GUID clsid{};
    std::int32_t instance = -1;
    ASSERT_EQ(rack->GetClassAndInstance(2, &clsid, &instance), S_OK);
    EXPECT_EQ(clsid, kPianoClass);
    EXPECT_EQ(instance, 1);
    EXPECT_EQ(rack->GetClassAndInstance(9, &clsid, &instance), E_INVALIDARG);
    EXPECT_EQ(rack->GetClassAndInstance(0, nullptr, &instance), E_POINTER);

    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(rack->GetDisplayName(0), u"Organ 1");
    EXPECT_EQ(rack->GetDisplayName(1), u"Piano 1");
    EXPECT_EQ(rack->GetDisplayName(2), u"( Piano 2 )");
    EXPECT_EQ(rack->FindSynthPort(static_cast<IMfxSoftSynth*>(p2.Get())),
              GetMidiOutPortCount() + 1);
    EXPECT_EQ(rack->FindSynthPort(static_cast<IMfxSoftSynth*>(p1.Get())), -1);
}

TEST_F(SynthRackTest, RefusalsOfInsertingConnectingFreezingAndListening) {
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    IUnknown* object = static_cast<IMfxSoftSynth*>(synth.Get());
    ASSERT_EQ(Insert(object, kPianoClass, u"Piano", 1), S_OK);
    EXPECT_EQ(Insert(object, kPianoClass, u"Piano", 2), S_FALSE);
    EXPECT_EQ(rack->GetSynthCount(), 1);
    std::int32_t index = -1;
    ASSERT_EQ(rack->FindSynth(object, &index), S_OK);
    EXPECT_EQ(index, 0);
    const GUID unknown = RkId(9);
    EXPECT_EQ(rack->FindByInstanceId(&unknown), -1);

    // A placeholder filled later by the same instance identifier.
    ASSERT_EQ(Insert(nullptr, kOrganClass, u"Organ", 3), S_OK);
    EXPECT_EQ(rack->IsConnected(1), S_FALSE);
    EXPECT_EQ(rack->SetConnected(1, TRUE), S_FALSE);  // not loaded
    EXPECT_EQ(rack->IsConnected(1), S_FALSE);
    auto late = MakeRackSynth(kOrganClass, {u"Out"});
    EXPECT_EQ(Insert(static_cast<IMfxSoftSynth*>(late.Get()), kOrganClass, u"ignored", 3), S_OK);
    EXPECT_EQ(rack->GetSynthCount(), 2);
    EXPECT_EQ(rack->GetDisplayName(1), u"Organ 1");

    ASSERT_EQ(rack->SetConnected(0, FALSE), S_FALSE);
    ASSERT_EQ(rack->SetFreezeState(0, 1), S_OK);
    EXPECT_EQ(rack->SetConnected(0, TRUE), S_FALSE);  // frozen
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    EXPECT_EQ(rack->SetFreezeState(0, 3), E_INVALIDARG);
    std::int32_t state = -1;
    ASSERT_EQ(rack->GetFreezeState(0, &state), S_OK);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(rack->SetFreezeState(0, 0), S_OK);
    EXPECT_EQ(rack->SetConnected(0, TRUE), S_OK);
    EXPECT_EQ(rack->GetPortFlag(0), S_OK);

    RkListener one, two;
    EXPECT_EQ(rack->Advise(&one, TRUE), S_OK);
    EXPECT_EQ(rack->Advise(&one, TRUE), S_FALSE);
    EXPECT_EQ(rack->Advise(&two, FALSE), E_FAIL);
    const GUID first = RkId(1);
    EXPECT_EQ(rack->RemoveById(&unknown), S_FALSE);
    EXPECT_EQ(rack->RemoveById(&first), S_OK);
    EXPECT_EQ(one.heard, (std::vector<std::string>{"removed 0 -2 -2"}));
}

TEST_F(SynthRackTest, PlayThreadAccessorsHandOutCountedFaces) {
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(synth.Get()), kPianoClass, u"Piano", 1), S_OK);
    IMfxSoftSynth* input = rack->GetSynthMidiIn(0);
    ASSERT_EQ(input, static_cast<IMfxSoftSynth*>(synth.Get()));
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    // The reference taken keeps the synth alive past its removal.
    EXPECT_EQ(input->Disconnect(), S_OK);
    input->Release();
    EXPECT_EQ(rack->GetSynthMidiIn(0), nullptr);
    EXPECT_EQ(rack->GetMidiOutPort(0), nullptr);
    EXPECT_EQ(rack->GetSynth(-1), nullptr);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(rack->GetSynthFilter(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(rack->GetSynthFilter(0, &filter), E_INVALIDARG);
}

}  // namespace
