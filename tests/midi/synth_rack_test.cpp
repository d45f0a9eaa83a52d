// The soft-synth rack: output identifiers and what listeners hear when a
// synth goes, instance numbering and display names, output names from the
// filter's pins, the refusals of inserting, connecting, freezing and
// listening, and synths created by class into capsules.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfenv>
#include <string>
#include <vector>

#include "midi/host/plugin_lists.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/mfx/midi_event_queue.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/seq_load_state.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/system/dynlib.h"
#include "tests/midi/plugin/test_synth_ids.h"
#include "platform/system/registry.h"
#include "tests/support/fake_seq_project.h"

#include "midi/devices/midi_out_software.h"
#include "midi/host/synth_rack.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "tests/midi/synth_rack_fixture.h"
#include "midi/core/seq_options.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/registry_folder.h"

namespace {

using platform::com::ComPtr;
using synth_rack_test::kOrganClass;
using synth_rack_test::kPianoClass;
using synth_rack_test::MakeRackSynth;
using synth_rack_test::RackAdviseStub;
using synth_rack_test::RackInstanceId;
using synth_rack_test::RackLogCapsules;
using synth_rack_test::RackPtr;

// Turns rack notices into text lines in the order they arrive, so a test can compare the whole
// list at once: a missing, extra or misplaced notice fails the comparison. Connection, mute and
// solo notices are not recorded here, which is why tests that also switch connections still see
// short lists.
class RkListener final : public RackAdviseStub {
public:
    std::vector<std::string> heard;
    HRESULT OnSynthInserted(std::int32_t index) override {
        heard.push_back("inserted " + std::to_string(index));
        return S_OK;
    }
    // The two numbers after the index are the first and last output identifiers the synth held
    // before it went, so "removed 0 -2 -3" is a synth with two outputs. A synth that held none
    // gives -1 -1.
    HRESULT OnSynthRemoved(std::int32_t index, std::int32_t a, std::int32_t b) override {
        heard.push_back("removed " + std::to_string(index) + " " + std::to_string(a) + " " +
                        std::to_string(b));
        return S_OK;
    }
    HRESULT OnSynthMoved() override {
        heard.push_back("moved");
        return S_OK;
    }
    HRESULT CanChangeSynths() override { return refuse; }
    // The answer given when the rack asks whether synths may change. A test sets a failure code
    // here to veto the change and expects that same code back from the caller.
    HRESULT refuse = S_OK;
};

// Works on a rack of its own, without a project around it. The project's reactions to rack changes
// are tested with SynthRackProjectTest instead.
class SynthRackTest : public ::testing::Test {
protected:
    // The number becomes the instance identifier, so calling twice with the same number addresses
    // the same rack entry. The fixed arguments at the end bring a loaded synth in connected.
    // Callers cast to IMfxSoftSynth first because the test synth is also an IBaseFilter, and both
    // lead to IUnknown.
    HRESULT Insert(IUnknown* synth, const CLSID& clsid, const std::u16string& name, int id,
                   const GUID& kind = GUID_SynthOutputKind) {
        return rack->InsertSynth(clsid, synth, name, RackInstanceId(id), kind, 0, TRUE, 1);
    }
    RackPtr rack{new CSynthRack(nullptr)};
};

// Output identifiers count down from -2 through the whole rack, without gaps between synths. They
// follow from the position alone, so removing a synth changes the identifiers of the synths behind
// it.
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
    // The identifier is -2 minus the outputs that come before it. For output 2 of synth 1 there
    // are the piano's 2 outputs and 2 of the organ's own ahead of it, so -2 - 4 = -6.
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
    // With five outputs the valid identifiers run from -2 to -6. The last three rows probe just
    // outside: -7 is one past the end, while -1 and 0 lie above the start of the range. An unnamed
    // pin is named by its number counted from 1, hence "Output 3" for output 2.
    for (const DecodeCase& c : {DecodeCase{-2, S_OK, 0, 0, u"Piano 1 L"},
                                {-5, S_OK, 1, 1, u"Organ 1 Aux"},
                                {-6, S_OK, 1, 2, u"Organ 1 Output 3"},  // the unnamed pin
                                {-7, S_FALSE, -1, -1, nullptr},
                                {-1, S_FALSE, -1, -1, nullptr},
                                {0, S_FALSE, -1, -1, nullptr}}) {
        EXPECT_EQ(rack->IsOutputPortId(c.id), c.is) << c.id;
        std::int32_t index = -1, output = -1, kind = 0, connected = 0;
        // The filter is not wanted here, and a null pointer in its place is accepted. The call
        // further down does the reverse and asks for the filter alone.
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
            // The test for an identifier answers S_FALSE, but decoding or naming the same
            // identifier is an error. Callers that are not sure of a port have to ask
            // IsOutputPortId first.
            EXPECT_EQ(decoded, E_INVALIDARG) << c.id;
            EXPECT_EQ(rack->GetOutputPortName(c.id, &name), E_INVALIDARG) << c.id;
        }
    }
    // A track's input port resolves to the synth and that synth's own output.
    struct ResolveCase {
        std::int32_t port, synth, output;
    };
    for (const ResolveCase& c : {ResolveCase{-3, 0, 1}, {-5, 1, 1}, {-7, -1, -1}, {-1, -1, -1}}) {
        // Both start at 9, a value no case expects, so the -1 results show that ResolvePort writes
        // its outputs even when the port is no synth output. Its callers get no result code and
        // have to look for -1.
        std::int32_t synth = 9, output = 9;
        rack->ResolvePort(c.port, &synth, &output);
        EXPECT_EQ(synth, c.synth) << c.port;
        EXPECT_EQ(output, c.output) << c.port;
    }
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(rack->DecodeOutputPortId(-4, nullptr, nullptr, &filter, nullptr, nullptr), S_OK);
    EXPECT_EQ(filter, static_cast<IBaseFilter*>(b.Get()));
    // The filter is handed out with a reference of its own, which the caller has to give back.
    filter->Release();
    // Output 3 is identifier -5, the organ's second output, so synth 1. Outputs are counted from
    // 0, which makes 5 the first one past the five in the rack.
    EXPECT_EQ(rack->GetSynthOfOutput(3), 1);  // the data model's view: output k is id -2 - k
    EXPECT_EQ(rack->GetSynthOfOutput(5), -1);

    // The listener is told the range as it was before the removal, -2 to -3. Afterwards the organ
    // moves up from -4..-6 to -2..-4, so the same identifiers now mean other outputs, and whoever
    // stores them has to adjust them from this notice.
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
    // The listener is a local of this test and is destroyed before the fixture's rack, so it is
    // signed off first.
    EXPECT_EQ(rack->Advise(&listener, FALSE), S_OK);
}

// TestEntry gives 0 for a connected entry and 1 for a disconnected one or an index outside the
// rack. Its sense is therefore the opposite of a yes-or-no question about being connected.
TEST_F(SynthRackTest, TheEntryTestFollowsTheConnectionAndASynthWithoutCapsuleHasNoProcessor) {
    auto a = MakeRackSynth(kPianoClass, {u"L", u"R"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(a.Get()), kPianoClass, u"Piano", 1), S_OK);
    EXPECT_EQ(rack->TestEntry(0), 0) << "connected";
    // SetConnected answers with the state the synth ends up in: S_OK for connected, S_FALSE for
    // disconnected. S_FALSE is thus the expected result of a successful disconnect.
    ASSERT_EQ(rack->SetConnected(0, FALSE), S_FALSE);
    EXPECT_EQ(rack->TestEntry(0), 1);
    EXPECT_EQ(rack->TestEntry(3), 1) << "outside the rack";
    ISynthRack* view = rack.get();
    // Starts as an arbitrary address that is not null and is never followed, so the null found
    // afterwards must have been written by the call.
    IAudioProcessor* processor = reinterpret_cast<IAudioProcessor*>(&processor);
    // Having no processor is a normal state and reported as S_OK with a null pointer, so callers
    // must check the pointer as well as the result.
    EXPECT_EQ(view->GetSynthProcessor(0, &processor), S_OK);
    EXPECT_EQ(processor, nullptr);
    EXPECT_EQ(view->GetSynthProcessor(1, &processor), E_INVALIDARG);
    EXPECT_EQ(view->GetSynthProcessor(0, nullptr), E_POINTER);
}

// Two ways to have no output identifiers: a synth of the output kind without pins, and a synth
// with pins that was inserted under another kind.
TEST_F(SynthRackTest, SynthsWithoutOutputPortsReportNoRange) {
    auto silent = MakeRackSynth(kPianoClass, {});
    auto other = MakeRackSynth(kOrganClass, {u"L", u"R"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(silent.Get()), kPianoClass, u"Silent", 1), S_OK);
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(other.Get()), kOrganClass, u"Other", 2,
                     GUID_NULL),
              S_OK);
    std::int32_t id = 0;
    // The second synth has two pins, yet they get no identifiers and do not count as outputs,
    // because the kind given on insertion decides that and not the pins.
    EXPECT_EQ(rack->GetOutputPortId(1, 0, &id), E_INVALIDARG);  // not of the output kind
    EXPECT_EQ(rack->GetOutputCount(), 0);
    EXPECT_EQ(rack->GetPortFlag(1), S_OK);  // set on insertion for other kinds
    EXPECT_TRUE(rack->GetMidiOutPort(1)->IsInputEnabled());
    RkListener listener;
    rack->Advise(&listener, TRUE);
    // Index 1 goes first so that index 0 still means the same synth in the next call.
    ASSERT_EQ(rack->RemoveSynth(1), S_OK);
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"removed 1 -1 -1", "removed 0 -1 -1"}));
}

// The number in a display name is the synth's place among those of its class, in rack order.
// Placeholders take part in the count and show in parentheses. The ReWire device keeps its bare
// name, although it shares its class with the organ.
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
    // Instances are counted from 0 here but from 1 in display names: the second piano is instance
    // 1 and shows as "Piano 2".
    ASSERT_EQ(rack->GetClassAndInstance(2, &clsid, &instance), S_OK);
    EXPECT_EQ(clsid, kPianoClass);
    EXPECT_EQ(instance, 1);
    EXPECT_EQ(rack->GetClassAndInstance(9, &clsid, &instance), E_INVALIDARG);
    EXPECT_EQ(rack->GetClassAndInstance(0, nullptr, &instance), E_POINTER);

    // With the first piano gone, the second becomes "Piano 1" and the placeholder drops from 3 to
    // 2. Numbers follow the current order, so a display name cannot serve to identify a synth over
    // time; the instance identifier does that.
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(rack->GetDisplayName(0), u"Organ 1");
    EXPECT_EQ(rack->GetDisplayName(1), u"Piano 1");
    EXPECT_EQ(rack->GetDisplayName(2), u"( Piano 2 )");
    // Synth ports are numbered after the hardware outputs, in rack order. The second piano now
    // stands at rack index 1, which gives the hardware count plus 1.
    EXPECT_EQ(rack->FindSynthPort(static_cast<IMfxSoftSynth*>(p2.Get())),
              GetMidiOutPortCount() + 1);
    EXPECT_EQ(rack->FindSynthPort(static_cast<IMfxSoftSynth*>(p1.Get())), -1);
}

TEST_F(SynthRackTest, RefusalsOfInsertingConnectingFreezingAndListening) {
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    IUnknown* object = static_cast<IMfxSoftSynth*>(synth.Get());
    ASSERT_EQ(Insert(object, kPianoClass, u"Piano", 1), S_OK);
    // The same object is refused although the instance identifier is new. The refusal is S_FALSE
    // and not a failure code, so a check with SUCCEEDED would not notice it.
    EXPECT_EQ(Insert(object, kPianoClass, u"Piano", 2), S_FALSE);
    EXPECT_EQ(rack->GetSynthCount(), 1);
    std::int32_t index = -1;
    ASSERT_EQ(rack->FindSynth(object, &index), S_OK);
    EXPECT_EQ(index, 0);
    const GUID unknown = RackInstanceId(9);
    EXPECT_EQ(rack->FindByInstanceId(&unknown), -1);

    // A placeholder filled later by the same instance identifier.
    ASSERT_EQ(Insert(nullptr, kOrganClass, u"Organ", 3), S_OK);
    EXPECT_EQ(rack->IsConnected(1), S_FALSE);
    EXPECT_EQ(rack->SetConnected(1, TRUE), S_FALSE);  // not loaded
    EXPECT_EQ(rack->IsConnected(1), S_FALSE);
    auto late = MakeRackSynth(kOrganClass, {u"Out"});
    // Instance identifier 3 already belongs to the placeholder, so the synth is put into that
    // entry and no new one is added. The entry keeps its position and its own name, and the name
    // passed here has no effect.
    EXPECT_EQ(Insert(static_cast<IMfxSoftSynth*>(late.Get()), kOrganClass, u"ignored", 3), S_OK);
    EXPECT_EQ(rack->GetSynthCount(), 2);
    EXPECT_EQ(rack->GetDisplayName(1), u"Organ 1");

    // Disconnected before freezing, so that the refused connection below has a visible effect to
    // check: the synth stays off while frozen and can be connected once the state is back to 0.
    ASSERT_EQ(rack->SetConnected(0, FALSE), S_FALSE);
    ASSERT_EQ(rack->SetFreezeState(0, 1), S_OK);
    EXPECT_EQ(rack->SetConnected(0, TRUE), S_FALSE);  // frozen
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    // A refused value leaves the former state alone, as the 1 read back below shows.
    EXPECT_EQ(rack->SetFreezeState(0, 3), E_INVALIDARG);
    std::int32_t state = -1;
    ASSERT_EQ(rack->GetFreezeState(0, &state), S_OK);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(rack->SetFreezeState(0, 0), S_OK);
    EXPECT_EQ(rack->SetConnected(0, TRUE), S_OK);
    EXPECT_EQ(rack->GetPortFlag(0), S_OK);

    RkListener one, two;
    EXPECT_EQ(rack->Advise(&one, TRUE), S_OK);
    // Signing on twice is answered with S_FALSE and adds no second entry: the removal below is
    // heard once. Signing off a listener that never signed on is a failure.
    EXPECT_EQ(rack->Advise(&one, TRUE), S_FALSE);
    EXPECT_EQ(rack->Advise(&two, FALSE), E_FAIL);
    const GUID first = RackInstanceId(1);
    EXPECT_EQ(rack->RemoveById(&unknown), S_FALSE);
    EXPECT_EQ(rack->RemoveById(&first), S_OK);
    // The piano had a single output, so the range starts and ends at -2.
    EXPECT_EQ(one.heard, (std::vector<std::string>{"removed 0 -2 -2"}));
}

// Hears only the mute, solo and connection notices, by instance number.
class RkNoticeListener final : public RackAdviseStub {
public:
    std::vector<std::string> heard;
    // The number passed to RackInstanceId comes back in Data1, which makes the lines readable:
    // instance 7 gives "mute 7".
    HRESULT OnMuteChanged(const GUID& id) override {
        heard.push_back("mute " + std::to_string(id.Data1));
        return S_OK;
    }
    HRESULT OnSoloChanged(const GUID& id) override {
        heard.push_back("solo " + std::to_string(id.Data1));
        return S_OK;
    }
    HRESULT OnConnectChanged(const GUID& id, BOOL connected) override {
        heard.push_back("connect " + std::to_string(id.Data1) + " " + std::to_string(connected));
        return S_OK;
    }
};

// Notices name the synth by its instance identifier, not by its index, and reach the listeners
// that are signed on at that moment.
TEST_F(SynthRackTest, ListenersHearMuteSoloAndConnectionChanges) {
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(synth.Get()), kPianoClass, u"Piano", 7), S_OK);
    RkNoticeListener one, two, gone;
    ASSERT_EQ(rack->Advise(&one, TRUE), S_OK);
    ASSERT_EQ(rack->Advise(&two, TRUE), S_OK);
    ASSERT_EQ(rack->Advise(&gone, TRUE), S_OK);
    ASSERT_EQ(rack->Advise(&gone, FALSE), S_OK);

    rack->OnSynthMuteChanged(RackInstanceId(7));
    rack->OnSynthSoloChanged(RackInstanceId(7));
    // Three valid attempts to switch the connection follow, but just two notices: off, then on
    // after the unfreezing. A notice is tied to a change that took place, not to the call.
    ASSERT_EQ(rack->SetConnected(0, FALSE), S_FALSE);
    ASSERT_EQ(rack->SetFreezeState(0, 1), S_OK);
    ASSERT_EQ(rack->SetConnected(0, TRUE), S_FALSE);  // frozen: refused, nobody hears
    ASSERT_EQ(rack->SetFreezeState(0, 0), S_OK);
    ASSERT_EQ(rack->SetConnected(0, TRUE), S_OK);
    EXPECT_EQ(rack->SetConnected(3, TRUE), E_INVALIDARG);

    const std::vector<std::string> expected = {"mute 7", "solo 7", "connect 7 0", "connect 7 1"};
    EXPECT_EQ(one.heard, expected);
    EXPECT_EQ(two.heard, expected);
    EXPECT_TRUE(gone.heard.empty());
}

// Each accessor used by the play thread hands out a reference that the caller owns, so a removal
// on another thread cannot destroy the synth while it is in use.
TEST_F(SynthRackTest, PlayThreadAccessorsHandOutCountedFaces) {
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    ASSERT_EQ(Insert(static_cast<IMfxSoftSynth*>(synth.Get()), kPianoClass, u"Piano", 1), S_OK);
    IMfxSoftSynth* input = rack->GetSynthMidiIn(0);
    ASSERT_EQ(input, static_cast<IMfxSoftSynth*>(synth.Get()));
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    // The reference taken keeps the synth alive past its removal.
    EXPECT_EQ(input->Disconnect(), S_OK);
    input->Release();
    // The accessors that return a pointer answer null for an index outside the rack, since the
    // play thread may ask with a count that is already out of date. The rack is empty by now, so
    // index 0 is outside as well.
    EXPECT_EQ(rack->GetSynthMidiIn(0), nullptr);
    EXPECT_EQ(rack->GetMidiOutPort(0), nullptr);
    EXPECT_EQ(rack->GetSynth(-1), nullptr);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(rack->GetSynthFilter(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(rack->GetSynthFilter(0, &filter), E_INVALIDARG);
}

// --- synths created by class ------------------------------------------------------------------

int g_rkCreated = 0;

// The installed synth's creator: it unmasks division by zero, as careless
// plug-ins do.
HRESULT RkCreatePiano(IUnknown* outer, REFIID riid, void** ppv) {
    // Stands in for a plug-in's class factory. The count lets the tests tell a synth that was
    // really created from one that became a placeholder.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ++g_rkCreated;
#if defined(__GLIBC__)
    // A glibc extension that makes a division by zero raise a signal instead of giving infinity.
    // The setting belongs to the calling thread, so it would stay in force after the creator
    // returns if the rack did not restore it.
    feenableexcept(FE_DIVBYZERO);
#endif
    auto synth = MakeRackSynth(kPianoClass, {u"L", u"R"});
    // The query takes the reference the caller receives. The local pointer drops its own on
    // return, so a failed query leaves nothing behind.
    return synth->QueryInterface(riid, ppv);
}

// Installs the test classes and a capsule factory around a rack without a project. Both are
// registered globally, so they have to be taken back before the next test.
class SynthRackCreateTest : public vexil_test::SeqFixture {
protected:
    SynthRackCreateTest() {
        synth_rack_test::InstallRackTestClasses(&RkCreatePiano);
        SetSynthCapsuleFactory(&capsules);
        // The counter is global and would otherwise carry over from the test before.
        g_rkCreated = 0;
    }
    ~SynthRackCreateTest() override {
        // The rack goes first, while the factory and classes it was filled from are still in
        // place. The fixture's members would be destroyed after this body, which is too late for
        // that.
        rack.reset();
        SetSynthCapsuleFactory(nullptr);
        synth_rack_test::UninstallRackTestClasses();
#if defined(__GLIBC__)
        // Keeps a trap left on by a failed test from ending the process in a later one.
        fedisableexcept(FE_ALL_EXCEPT);
#endif
    }
    // Declared before the rack and so destroyed after it: the capsules a rack deletes still write
    // to this log.
    RackLogCapsules capsules{2};  // refuses mode 2: the rack falls back to 1
    RackPtr rack{new CSynthRack(nullptr)};
};

// Follows one synth through its capsule's whole life: creation, sharing with a copied rack, and
// removal.
TEST_F(SynthRackCreateTest, AnInstalledClassIsCreatedIntoACapsuleWithExceptionsStillMasked) {
    ASSERT_EQ(rack->CreateSynth(kPianoClass, u"Piano", GUID_NULL, GUID_SynthOutputKind, 0, TRUE),
              S_OK);
    EXPECT_EQ(g_rkCreated, 1);
#if defined(__GLIBC__)
    // The creator switched the trap on during the call, so finding it off here shows that the rack
    // put the floating-point state back.
    EXPECT_EQ(fegetexcept() & FE_DIVBYZERO, 0);
#endif
    // The order is part of what is tested: the capsule gets its graph, filter and allocator and is
    // attached before outputs are set up. The last two entries are the refused mode 2 and the
    // retry with mode 1.
    EXPECT_EQ(capsules.log, (std::vector<std::string>{"graph", "filter", "allocator Synth.Piano",
                                                      "attach", "outputs 2", "outputs 1"}));
    EXPECT_EQ(rack->GetDisplayName(0), u"Piano 1");
    EXPECT_EQ(rack->GetOutputCount(), 2);
    ISynthCapsule* capsule = nullptr;
    ASSERT_EQ(rack->GetCapsule(0, &capsule), S_OK);
    EXPECT_NE(capsule, nullptr);
    EXPECT_EQ(rack->IsConnected(0), S_OK);
    EXPECT_EQ(rack->FindByInstanceId(&GUID_NULL), -1);  // a new identifier was made

    // A copy for a temporary project shares the synth and never deletes the capsule.
    RackPtr copy{new CSynthRack(nullptr)};
    // Both racks point to the same synth object, but the capsule still belongs to the first. The
    // log is cleared before the copy goes, so its emptiness shows that the copy left the capsule
    // alone.
    ASSERT_EQ(rack->CopyTo(copy.get()), S_OK);
    EXPECT_EQ(copy->GetDisplayName(0), u"Piano 1");
    IUnknown* mine = rack->GetSynth(0);
    IUnknown* theirs = copy->GetSynth(0);
    EXPECT_EQ(mine, theirs);
    mine->Release();
    theirs->Release();
    capsules.log.clear();
    copy.reset();
    EXPECT_TRUE(capsules.log.empty());

    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    // Taking down runs in a fixed order: the capsule is detached and its filter cleared before it
    // is deleted.
    EXPECT_EQ(capsules.log, (std::vector<std::string>{"detach", "no filter", "delete"}));
    RackPtr empty{new CSynthRack(nullptr)};
    EXPECT_EQ(empty->CopyTo(rack.get()), S_FALSE);
}

TEST_F(SynthRackCreateTest, AnUnlistedClassStaysAPlaceholderAndALoadReportsIt) {
    CreateSeq();
    // Marks the project as the one being loaded, so that the synth that cannot be created is
    // recorded in its results and its list of missing items.
    SetSeqBeingLoaded(seq);
    // S_FALSE means the entry was added without a synth. The name and class are kept, so the song
    // still shows what belongs there.
    EXPECT_EQ(rack->CreateSynth(kOrganClass, u"Organ", GUID_NULL, GUID_SynthOutputKind, 0, TRUE),
              S_FALSE);
    ClearSeqBeingLoaded();
    EXPECT_EQ(g_rkCreated, 0);  // registered as a class, but not as an installed synth
    EXPECT_EQ(rack->GetSynthCount(), 1);
    EXPECT_EQ(rack->GetDisplayName(0), u"( Organ 1 )");
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    EXPECT_EQ(seq->GetFileResults().count(11), 1u);
    ASSERT_EQ(seq->GetMissingItems().size(), 1u);
    EXPECT_EQ(seq->GetMissingItems()[0].placeStringId, 26823u);
    EXPECT_EQ(seq->GetMissingItems()[0].number, -1);
    EXPECT_EQ(seq->GetMissingItems()[0].name, "Organ");
    EXPECT_EQ(seq->GetMissingItems()[0].clsid, kOrganClass);

    SetSynthCapsuleFactory(nullptr);
    // Without a factory there is no capsule to put the synth in. Unlike the unlisted class above,
    // this is a real failure and leaves no placeholder: the count stays at 1.
    EXPECT_EQ(rack->CreateSynth(kPianoClass, u"Piano", GUID_NULL, GUID_SynthOutputKind, 0, TRUE),
              E_OUTOFMEMORY);
    EXPECT_EQ(rack->GetSynthCount(), 1);
}

// --- the rack in its project ---------------------------------------------------------------

class SynthRackProjectTest : public vexil_test::SeqFixture {
protected:
    // The hooks have to be set before a test calls CreateSeq, as the tests expect the project to
    // come with a CSynthRack and its own MIDI host.
    SynthRackProjectTest() {
        SetSynthRackFactory(&SynthRackFactory());
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
    }
    ~SynthRackProjectTest() override {
        if (seq) {
            // Destroyed here, with the hooks still set and the capsule log still alive. Left to
            // the base fixture, the project would outlive this class's members; clearing the
            // pointer keeps it from being destroyed twice.
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
        SetSynthRackFactory(nullptr);
    }
    // Outlives the project, whose rack deletes the capsules it still holds.
    RackLogCapsules capsules;
};

// Goes through the effects of one synth on its project: the track's port, the port list, what
// plug-ins are shown, the place of the drum maps, and a mixdown copy.
TEST_F(SynthRackProjectTest, TheProjectHearsItsRackAndListsItsSynthPorts) {
    CreateSeq();
    AddTracks({1});
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    ASSERT_EQ(track->GetStrip().port, 0);
    auto* rack = dynamic_cast<CSynthRack*>(seq->GetSynthRack());
    ASSERT_NE(rack, nullptr);
    auto synth = MakeRackSynth(kPianoClass, {u"Out"});
    ASSERT_EQ(rack->InsertSynth(kPianoClass, static_cast<IMfxSoftSynth*>(synth.Get()), u"Piano",
                                RackInstanceId(1), GUID_NULL, 0, TRUE, 1),
              S_OK);
    // The synth's port comes after the hardware outputs: the track moves on.
    EXPECT_EQ(track->GetStrip().port, GetMidiOutPortCount() + 1);
    const COutPortEnum ports(seq);
    // Ports are counted from 0, so the number of hardware outputs is also the index of the first
    // synth port.
    const std::int32_t synthPort = GetMidiOutPortCount();
    EXPECT_TRUE(ports.IsSynthPort(synthPort));
    EXPECT_EQ(ports.GetPort(synthPort), rack->GetMidiOutPort(0).get());
    EXPECT_EQ(ports.GetName(synthPort), u"Piano 1");

    // Plug-ins see the synth's port with its class and instance.
    ComPtr<CMidiFxContext> context;
    // Attach takes over the reference that Create returns without adding another.
    context.Attach(CMidiFxContext::Create(seq));
    std::int32_t count = 0;
    MfxOutputPort* rows = nullptr;
    ASSERT_EQ(context->GetOutputPorts(&count, &rows), S_OK);
    // One row for each hardware output plus one for the synth, which is the last row.
    ASSERT_EQ(count, synthPort + 1);
    EXPECT_EQ(rows[synthPort].clsid, kPianoClass);
    EXPECT_EQ(rows[synthPort].instance, 0);
    // The rows come from the COM task allocator and belong to the caller.
    CoTaskMemFree(rows);

    // Drum maps follow the synth ports.
    ASSERT_EQ(seq->AddDrumMap(), S_OK);
    // The order is hardware outputs, synth ports, drum maps. With a single synth the first drum
    // map comes directly after it, and its port is the project's router device 0.
    EXPECT_EQ(COutPortEnum(seq).GetPort(synthPort + 1), PerProjectHostOf(seq)->GetRouterDevice(0));
    // A mixdown copy of the project plays the same synth.
    CSeq* copy = seq->CreateMixdownCopy(FALSE, 0);
    ASSERT_NE(copy, nullptr);
    auto* copied = dynamic_cast<CSynthRack*>(copy->GetSynthRack());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->GetSynthCount(), 1);
    IUnknown* shared = copied->GetSynth(0);
    EXPECT_EQ(shared, static_cast<IUnknown*>(static_cast<IMfxSoftSynth*>(synth.Get())));
    if (shared)
        shared->Release();
    EXPECT_EQ(CSeq::Destroy(copy), S_OK);

    // Removal takes the track's port down by the one step the insertion had added, from the
    // hardware count plus 1 back to the hardware count.
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    EXPECT_EQ(track->GetStrip().port, GetMidiOutPortCount());
}

// A track that takes one of the rack's outputs as its audio input switches
// that synth's entry on and every other synth of the output kind off; hosted
// synths of other kinds keep their own switch.
TEST_F(SynthRackProjectTest, TrackInputsSwitchTheOutputKindEntriesTheyUse) {
    CreateSeq();
    AddTracks({1});
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    auto* rack = dynamic_cast<CSynthRack*>(seq->GetSynthRack());
    ASSERT_NE(rack, nullptr);
    const GUID kChainContainer = RackInstanceId(99);
    auto piano = MakeRackSynth(kPianoClass, {u"L", u"R"});
    auto organ = MakeRackSynth(kOrganClass, {u"Main"});
    auto hosted = MakeRackSynth(kOrganClass, {u"Out"});
    // This form of InsertSynth also takes a capsule, which the rack deletes along with the entry.
    // The hosted synth below goes in without one.
    ASSERT_EQ(rack->InsertSynth(kPianoClass, static_cast<IMfxSoftSynth*>(piano.Get()),
                                capsules.CreateCapsule(), u"Piano", RackInstanceId(1),
                                GUID_SynthOutputKind, 0, TRUE, 1),
              S_OK);
    ASSERT_EQ(rack->InsertSynth(kOrganClass, static_cast<IMfxSoftSynth*>(organ.Get()),
                                capsules.CreateCapsule(), u"Organ", RackInstanceId(2),
                                GUID_SynthOutputKind, 0, TRUE, 1),
              S_OK);
    ASSERT_EQ(rack->InsertSynth(kOrganClass, static_cast<IMfxSoftSynth*>(hosted.Get()), u"Hosted",
                                RackInstanceId(3), kChainContainer, 4, TRUE, 1),
              S_OK);
    // The entries are typed by their kind, not by their class.
    EXPECT_EQ(rack->GetEntryType(0), GUID_SynthOutputKind);
    EXPECT_EQ(rack->GetEntryType(2), kChainContainer);
    EXPECT_EQ(rack->GetEntryType(3), GUID_NULL);
    // Two piano outputs and one of the organ; the hosted synth's pin does not count because of its
    // kind.
    ASSERT_EQ(rack->GetOutputCount(), 3);

    struct Step {
        std::int32_t input;
        BOOL piano, organ;
    };
    // -2 and -3 are the piano's outputs, -4 the organ's.
    for (const Step& step : {Step{-4, FALSE, TRUE}, Step{-3, TRUE, FALSE}, Step{-1, FALSE, FALSE}}) {
        // Setting the input on the strip is enough: the test makes no call to the rack, so the
        // project itself has to pass the change on. The steps go from the organ to the piano's
        // second output and then to none, and the hosted synth stays on throughout.
        track->GetStrip().SetAudioInput(step.input);
        EXPECT_EQ(rack->IsEntryEnabled(0), step.piano) << step.input;
        EXPECT_EQ(rack->IsEntryEnabled(1), step.organ) << step.input;
        EXPECT_EQ(rack->IsEntryEnabled(2), TRUE) << step.input;
        EXPECT_EQ(rack->GetPortFlag(2), S_OK) << step.input;
    }
    // Removed from the back, so the lower indices keep their meaning.
    ASSERT_EQ(rack->RemoveSynth(2), S_OK);
    ASSERT_EQ(rack->RemoveSynth(1), S_OK);
    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
}

TEST_F(SynthRackTest, ReWireDevicesAreOpenedOnInsertAndClosedOnRemoval) {
    // The middle fields are the answers the device is told to give: the result of opening it, its
    // number of users and whether it is running. The last two are the expected insertion result
    // and calls.
    struct Case {
        const char* what;
        HRESULT open;
        std::int32_t users, running;
        HRESULT inserted;
        std::vector<std::string> log;  // insertion and removal
    };
    // On removal the device is asked for its users, and if there are some, whether it is running.
    // It is told to quit just when there is one user and it is not running; otherwise it is closed
    // directly. The 0 in "usage 0" is the same for 0, 1 and 2 users, so it is not the user count.
    const std::vector<Case> cases = {
        {"only user, not running: asked to quit", S_OK, 1, 0, S_OK,
         {"open Bridge", "activate", "usage 0", "running", "quit 5000", "close 10000"}},
        {"two users: closed without quitting", S_OK, 2, 0, S_OK,
         {"open Bridge", "activate", "usage 0", "running", "close 10000"}},
        {"running: closed without quitting", S_OK, 1, 1, S_OK,
         {"open Bridge", "activate", "usage 0", "running", "close 10000"}},
        {"unused: no running query", S_OK, 0, 0, S_OK,
         {"open Bridge", "activate", "usage 0", "close 10000"}},
        {"open fails: a placeholder", E_FAIL, 1, 0, S_FALSE, {"open Bridge"}},
    };
    for (const Case& c : cases) {
        auto device = MakeRackSynth(kOrganClass, {u"Out"}, true);
        device->openResult = c.open;
        device->users = c.users;
        device->running = c.running;
        // When opening fails the entry stays as a placeholder with S_FALSE. That is why the
        // removal at index 0 succeeds in this case too, and why its log ends after the open call.
        EXPECT_EQ(Insert(static_cast<IMfxSoftSynth*>(device.Get()), kOrganClass, u"Bridge", 1),
                  c.inserted)
            << c.what;
        EXPECT_EQ(rack->HasReWireDevice(), c.open == S_OK) << c.what;
        EXPECT_EQ(rack->IsConnected(0), c.open == S_OK ? S_OK : S_FALSE) << c.what;
        ASSERT_EQ(rack->RemoveSynth(0), S_OK) << c.what;
        EXPECT_EQ(device->rewireLog, c.log) << c.what;
    }
}

// A synth reports a change of its outputs in two steps: code 1 before the change, which asks the
// listeners and disconnects it, and code 2 afterwards, which connects it again and announces the
// new layout.
TEST_F(SynthRackProjectTest, ASynthChangingItsOutputsIsDisconnectedAndRenamedThroughItsContext) {
    CreateSeq();
    auto* rack = dynamic_cast<CSynthRack*>(seq->GetSynthRack());
    ASSERT_NE(rack, nullptr);
    auto synth = MakeRackSynth(kPianoClass, {u"L", u"R"});
    IUnknown* object = static_cast<IMfxSoftSynth*>(synth.Get());
    ASSERT_EQ(rack->InsertSynth(kPianoClass, object, u"Piano", RackInstanceId(1), GUID_SynthOutputKind, 0,
                                TRUE, 1),
              S_OK);
    RkListener listener;
    ASSERT_EQ(rack->Advise(&listener, TRUE), S_OK);
    ComPtr<CMidiFxContext> context;
    context.Attach(CMidiFxContext::Create(seq));
    ASSERT_NE(context.Get(), nullptr);
    // The synth is named by its object pointer passed as an integer. It must be the same pointer
    // the rack was given, as the rack finds the entry by it.
    const auto value = reinterpret_cast<std::uintptr_t>(object);

    listener.refuse = E_ACCESSDENIED;
    // A listener's refusal goes back to the synth as the result, and the synth stays connected, so
    // nothing has been changed by then.
    EXPECT_EQ(context->NotifyHost(1, value, 0), E_ACCESSDENIED);
    EXPECT_EQ(rack->IsConnected(0), S_OK);
    listener.refuse = S_OK;
    ASSERT_EQ(context->NotifyHost(1, value, 0), S_OK);
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    // The pin is added between the two notices, while the synth is disconnected. After the second
    // the rack counts three outputs, and the new one is -2 - 2 = -4.
    synth->AddOutput(u"Aux");
    ASSERT_EQ(context->NotifyHost(2, value, 0), S_OK);
    EXPECT_EQ(rack->IsConnected(0), S_OK);
    EXPECT_EQ(rack->GetOutputCount(), 3);
    std::u16string name;
    ASSERT_EQ(rack->GetOutputPortName(-4, &name), S_OK);
    EXPECT_EQ(name, u"Piano 1 Aux");
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"moved"}));

    auto stranger = MakeRackSynth(kPianoClass, {});
    // A synth that is not in the rack is refused as a bad argument, while an unknown code for a
    // known synth gives E_FAIL.
    EXPECT_EQ(context->NotifyHost(
                  1, reinterpret_cast<std::uintptr_t>(static_cast<IMfxSoftSynth*>(stranger.Get())), 0),
              E_INVALIDARG);
    EXPECT_EQ(context->NotifyHost(3, value, 0), E_FAIL);
    rack->Advise(&listener, FALSE);
}

// --- an installed synth library ------------------------------------------------------------

TEST(SynthRackLibrary, ListedCreatedConnectedFedRemovedAndUnloaded) {
    vexil_test::ScopedRegistryFolder registry;  // lists no synth but this one
    {
        // The test's own hold on the library ends with this block. It is needed just to let the
        // library register itself, and holding it longer would spoil the check at the end that it
        // was unloaded.
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(VEXIL_TEST_SYNTH)) << lib.error();
        auto reg = lib.function<DllRegisterServerFn>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    // Reads the registration back from the config folder, so the search below sees what the
    // library has just written.
    platform::registry::reloadFromConfigFolder();
    bool listed = false;
    for (std::int32_t i = 0; i < SoftSynthRegistry::GetCount(); ++i) {
        GUID id{};
        listed = listed ||
                 (SoftSynthRegistry::GetInfo(i, &id, nullptr, nullptr, nullptr) == S_OK &&
                  id == CLSID_TestSynth);
    }
    ASSERT_TRUE(listed);

    RackLogCapsules capsules{2};  // refuses mode 2: the rack falls back to 1
    SetSynthCapsuleFactory(&capsules);
    RackPtr rack{new CSynthRack(nullptr)};
    // The last argument asks for a synth that starts disconnected, so connecting it can be tested
    // as a step of its own.
    ASSERT_EQ(rack->CreateSynth(CLSID_TestSynth, u"Test Synth", GUID_NULL, GUID_SynthOutputKind, 0,
                                FALSE),
              S_OK);
    EXPECT_EQ(rack->IsConnected(0), S_FALSE);
    EXPECT_EQ(rack->SetConnected(0, TRUE), S_OK);
    std::u16string name;
    ASSERT_EQ(rack->GetOutputPortName(-2, &name), S_OK);
    EXPECT_EQ(name, u"Test Synth 1 Main");
    ASSERT_EQ(rack->GetOutputPortName(-3, &name), S_OK);
    EXPECT_EQ(name, u"Test Synth 1 Output 2");

    IMfxSoftSynth* input = rack->GetSynthMidiIn(0);
    ASSERT_NE(input, nullptr);
    ComPtr<CMidiEventQueue> events = CMidiEventQueue::Create(nullptr, 8);
    EXPECT_EQ(input->OnEvents(0, 480, 0, events.Get()), S_OK);
    std::int32_t windows = 0;
    EXPECT_EQ(input->QueryPatchA(0, &windows), 0);
    EXPECT_EQ(windows, 1);
    // Given back before the synth is removed: a reference still held here would keep the object
    // alive, and its library could not be unloaded.
    input->Release();

    ASSERT_EQ(rack->RemoveSynth(0), S_OK);
    // The rack goes before the factory is cleared, and the unused libraries are freed after both,
    // when nothing refers to the synth any more. A delay of 0 asks for unloading at once.
    rack.reset();
    SetSynthCapsuleFactory(nullptr);
    CoFreeUnusedLibrariesEx(0, 0);
    // RTLD_NOLOAD loads nothing and returns a handle just when the library is still in the
    // process, so null means it is gone.
    EXPECT_EQ(dlopen(VEXIL_TEST_SYNTH, RTLD_NOW | RTLD_NOLOAD), nullptr);
    // Takes the registration out again, both the list of soft synths and the class itself.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
    platform::com::UnregisterInprocServer(CLSID_TestSynth);
}

}  // namespace

// The rack's two engine options: 0 without a settings file, read when the
// engine starts, and the echo option written back as soon as it is set.
TEST(SynthRackOptions, ReadAtStartAndTheEchoOptionWrittenBack) {
    vexil_test::ScopedConfigFolder config;
    LoadSynthRackOptions();
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 0);
    EXPECT_EQ(GetUseCritSectForRack(), 0);

    // Writing the setting does not touch the value the engine works with. That value is a copy
    // taken by LoadSynthRackOptions, so a change made this way waits for the next load.
    SetSeqOptionInt(u"EchoDxiInputToAllMidiTracks", 1);
    SetSeqOptionInt(u"UseCritSectForRack", 1);
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 0);  // only read at start
    LoadSynthRackOptions();
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 1);
    EXPECT_EQ(GetUseCritSectForRack(), 1);
    // The input echo follows the option, whether read at start or set.
    EXPECT_TRUE(TrackQueueSet().IsEchoSynthInputToAllTracks());

    // Unlike a plain write to the settings, this setter changes the working value at once and also
    // stores it.
    SetEchoDxiInputToAllMidiTracks(0);
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 0);
    EXPECT_FALSE(TrackQueueSet().IsEchoSynthInputToAllTracks());
    // The default of 7 would come back if the option were not stored, so the 0 shows that it was
    // written. The other option is still 1: the setter stores its own option and leaves that one
    // alone.
    EXPECT_EQ(GetSeqOptionInt(u"EchoDxiInputToAllMidiTracks", 7), 0);
    EXPECT_EQ(GetSeqOptionInt(u"UseCritSectForRack", 7), 1);

    SetEchoDxiInputToAllMidiTracks(1);
    EXPECT_TRUE(TrackQueueSet().IsEchoSynthInputToAllTracks());
    // Loading again takes the value from the settings, so the 1 shows that the setter's write
    // would survive a restart.
    LoadSynthRackOptions();
    EXPECT_EQ(GetEchoDxiInputToAllMidiTracks(), 1);
    // The working values are global and outlast the temporary config folder, so both go back to 0
    // for later tests. The second option is reset through the settings and therefore needs the
    // load that follows.
    SetEchoDxiInputToAllMidiTracks(0);
    SetSeqOptionInt(u"UseCritSectForRack", 0);
    LoadSynthRackOptions();
}
