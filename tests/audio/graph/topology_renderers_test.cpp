// The topology's renderers (the hardware renderer with its output buses,
// file renderers), its meter points, the surround format handed to buses
// and renderer, the sample release the allocator asks for, the chase of the
// buses' chains, and the node edits other subsystems ask by id.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interfaces/audio_renderer.h"
#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/vu_meter.h"
#include "interfaces/chased_node.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/topology_edit_guard.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/graph/tone_node.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"

namespace {

using topology_test::GuardRenderEngine;

// The literal is too large for a signed 32-bit HRESULT, hence the cast. Its top bit is set, so
// FAILED() is true for it. The tests expect it from GetConnection and GetMeterSource when the end
// they ask about has no peer.
constexpr HRESULT kRendNotConnected = static_cast<HRESULT>(0x80040209);

using RendTestDevices = topology_test::TestOutputDevices;

// A rack synth's node that keeps its own song position.
class RendChasedNode final : public CAudioProcessor, public IChasedNode {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = nullptr;
        // S_FALSE with a null sample is a success that delivers nothing, so the node can sit in a
        // rack without feeding any audio.
        return S_FALSE;
    }
    HRESULT ChaseTo(std::int64_t ticks) override {
        chased.push_back(ticks);
        return S_OK;
    }
    // Keeps every position in call order, so a test can check both the value and that a second
    // chase did not happen.
    std::vector<std::int64_t> chased;
};

// A synth's MIDI side that logs the transport calls it hears.
class RendSoftSynth final : public IMfxSoftSynth {
public:
    std::vector<std::string> log;
    // Refuses every interface and clears the out pointer, so no reference is taken here and the
    // balance in refs comes from AddRef and Release alone.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counting never deletes: the synths are locals of the test, so a count that reaches zero must
    // not free them. Starting from 1, balanced use by the topology brings refs back to 1.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Connect(IUnknown*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT OnStart(std::int32_t time) override { return Log("start", time); }
    HRESULT OnLoop(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnStop(std::int32_t time) override { return Log("stop", time); }
    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, std::int32_t) override { return S_OK; }
    HRESULT QueryPatchA(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return S_FALSE; }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames**) override {
        return E_NOTIMPL;
    }
    HRESULT GetControllerNames(IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetRpnNames(IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetNrpnNames(IMfxSynthNames**) override { return E_NOTIMPL; }
    ULONG refs = 1;

private:
    // Puts the call and its time into one string, such as "stop 3840", so that one comparison of
    // the log checks the calls, their order and their times.
    HRESULT Log(const char* what, std::int32_t time) {
        log.push_back(std::string(what) + " " + std::to_string(time));
        return S_OK;
    }
};

// Bundles the fake document with the fakes it points to. The destructor body deletes the document
// before the members are destroyed, so journal, automation and time are still alive while it goes
// away.
struct RendDocument {
    // The initializer passes the addresses of journal and automation, which are declared ahead of
    // document and are therefore already constructed. 44100 is the sample rate behind every
    // frame-to-time sum in these tests.
    RendDocument() : document(new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 16)) {
        automation.timeServer = &time;
    }
    ~RendDocument() { document->Delete(); }
    vexil_test::FakeTimeConvert time;
    automation_test::FakeAutomationDoc automation;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocument* document;
};


// A file renderer of the kind the maker is asked for; a kind-3 renderer
// refuses the surround binding when `refuseBinding` is set.
class RendFileRenderer final : public CAudioProcessor, public IAudioRenderer, public IFileRendererNode {
public:
    explicit RendFileRenderer(std::uint32_t kind) : kind(kind) {}
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }
    std::uint32_t GetRendererType() override { return kind; }
    // Until SetRendererId is called the id is -1, which reads as 0xFFFFFFFF through this unsigned
    // getter and so cannot be mistaken for an id from the topology's counter.
    std::uint32_t GetRendererId() override { return static_cast<std::uint32_t>(id); }
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetFormat(const void*, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetFormat(void*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetFileName(std::uint32_t, const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetFileName(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT CreateAudioEvent(std::uint32_t, void**) override { return E_NOTIMPL; }
    void SetRendererId(std::int32_t value) override { id = value; }
    using CAudioProcessor::SetOutputTarget;
    // Declaring this overload would hide the ones inherited from CAudioProcessor, so the
    // using-declaration brings them back. The refusal here applies to whatever kind the renderer
    // has; that only kind 3 fails to be created is the topology's decision, which the tests check.
    // A refused call leaves the earlier binding in place.
    HRESULT SetOutputTarget(CSurroundConfig* config) override {
        if (refuseBinding)
            return E_FAIL;
        surround = config;
        return S_OK;
    }
    CSurroundConfig* GetOutputTarget() override { return surround; }
    HRESULT CloseFile() override { return S_OK; }
    void Cleanup(bool) override { state = 0; }
    // The mask 0x1E covers bits 0x02, 0x04, 0x08 and 0x10. State 0x01 or 0x20 alone is not a
    // failure, while 0x03 is, because 0x02 is in it.
    bool HasFailed() override { return (state & 0x1E) != 0; }
    void Mark(std::uint32_t bits) { state |= bits; }
    void Clear(std::uint32_t bits) { state &= ~bits; }

    // Static because the topology makes the renderer and binds it inside one CreateRenderer call,
    // leaving the test no moment to set a flag on the instance. It outlives the test, so whoever
    // sets it must put it back to false.
    static inline bool refuseBinding = false;
    std::uint32_t kind;
    std::int32_t id = -1;
    std::uint32_t state = 0;
    CSurroundConfig* surround = nullptr;
};

// Has the signature SetFileRendererMaker takes. The new object is handed over through out; the
// tests only look at it afterwards and never delete it.
HRESULT RendMakeFileRenderer(std::uint32_t kind, IFileRendererNode** out) {
    *out = new RendFileRenderer(kind);
    return S_OK;
}

// A maker of something that is a file renderer's face but no renderer.
class RendForeignRenderer final : public IFileRendererNode {
public:
    void SetRendererId(std::int32_t) override {}
    HRESULT SetOutputTarget(CSurroundConfig*) override { return S_OK; }
    CSurroundConfig* GetOutputTarget() override { return nullptr; }
    HRESULT CloseFile() override { return S_OK; }
    void Cleanup(bool) override {}
    bool HasFailed() override { return false; }
};

// The object derives from IFileRendererNode alone, so a dynamic_cast from it to IAudioRenderer or
// CAudioProcessor gives null. The maker still reports S_OK, which leaves the topology to notice
// the wrong type.
HRESULT RendMakeForeignRenderer(std::uint32_t, IFileRendererNode** out) {
    *out = new RendForeignRenderer();
    return S_OK;
}

// A topology (first node id 10) that is the render engine's current one,
// with three hardware output pairs; the engine is stopped.
class TopologyRenderersTest : public ::testing::Test {
protected:
    // Checks use EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow. The fixture takes ownership of the raw pointer. Setting render.current makes
    // this topology the one the engine reports. Id 10 goes to the source, so the next node made
    // gets 11.
    TopologyRenderersTest() {
        ITopologyManager* made = nullptr;
        EXPECT_EQ(CreateTopologyManager(&made, owner.document, 10), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        render.current = topology.get();
    }

    // Looks a bus up by node id and returns a borrowed pointer, null if the lookup failed. EXPECT
    // is used since ASSERT cannot stand in a function that returns a value.
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        return static_cast<CAudioBus*>(bus);
    }
    // Takes the next id from the topology's counter and creates the bus under it. Buses and
    // renderers share that id space, so the order in which a test creates them decides their ids;
    // making the hardware renderer first is what lets tests write 11 for it.
    std::int32_t NewBus(std::int32_t kind, std::uint32_t flags = 0) {
        std::uint32_t id = 0;
        topology->AllocNodeId(&id, TRUE);
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->CreateBus(kind, static_cast<std::int32_t>(id), flags, &bus), S_OK);
        return static_cast<std::int32_t>(id);
    }
    // Connects output 0 of one bus to a new enabled input of another.
    void Feed(std::int32_t from, std::int32_t to) {
        // Connect works with ids, not indexes, so index 0 is first turned into the output's id,
        // and the input's id comes from AddNodeInput. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        std::int32_t out = 0;
        std::int32_t in = 0;
        ASSERT_EQ(Bus(from)->GetOutputId(0, &out), S_OK);
        ASSERT_EQ(topology->AddNodeInput(to, &in), S_OK);
        ASSERT_EQ(topology->Connect(from, out, to, in), S_OK);
    }

    // The order of these members matters because they are destroyed in reverse: the engine goes
    // first, then the topology, then the document the topology was built on, and the device and
    // value fakes last.
    vexil_test::FakeGraphEngineValues values;
    RendTestDevices devices{3};
    RendDocument owner;
    std::unique_ptr<CTopologyManager> topology;
    GuardRenderEngine render;
};

TEST_F(TopologyRenderersTest, TheHardwareRendererComesWithOneOutputBusPerInput) {
    // The impossible pointer is never dereferenced. It only proves that CreateRenderer wrote null
    // itself rather than leaving the variable as it was.
    IAudioRenderer* handed = reinterpret_cast<IAudioRenderer*>(1);
    // Asking for kind 1 before the renderer exists is a success with a null result, so a caller
    // has to test the pointer as well as the HRESULT.
    ASSERT_EQ(topology->CreateRenderer(1, &handed), S_OK);
    EXPECT_EQ(handed, nullptr) << "not made yet";

    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    CHwRenderer* hw = topology->GetHardwareRenderer();
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->GetRendererId(), 11u) << "the id after the source's";
    std::uint32_t count = 0;
    ASSERT_EQ(topology->GetRendererCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(topology->CreateRenderer(1, &handed), S_OK);
    EXPECT_EQ(handed, static_cast<IAudioRenderer*>(hw));
    std::int32_t kind = 0;
    ASSERT_EQ(topology->GetNode(11, nullptr, &kind), S_OK);
    EXPECT_EQ(kind, CTopologyManager::kNodeRenderer);
    EXPECT_TRUE(topology->IsRealTime());

    // Three pairs and the placeholder: four output buses, each feeding its input.
    ASSERT_EQ(topology->GetBusCount(&count, IAudioBus::kOutputBus), S_OK);
    ASSERT_EQ(count, 4u);
    std::vector<std::int32_t> feeders;
    // Goes from input index to input id to the connected bus. The feeders are stored in input
    // order, so feeders[i] is the bus behind input i, which the later checks rely on.
    for (std::uint32_t i = 0; i < hw->InputCount(); ++i) {
        std::int32_t input = 0;
        ASSERT_EQ(hw->GetInputId(i, &input), S_OK);
        std::int32_t bus = 0;
        std::int32_t stream = 0;
        ASSERT_EQ(topology->GetConnection(11, input, &bus, &stream), S_OK) << i;
        EXPECT_EQ(Bus(bus)->GetKind(), IAudioBus::kOutputBus);
        feeders.push_back(bus);
    }
    std::u16string name;
    ASSERT_EQ(topology->GetBusName(feeders[0], &name), S_OK);
    EXPECT_EQ(name, u"Main Out");
    // The configuration names no output here: the numbered default shows.
    ASSERT_EQ(topology->GetBusName(feeders[2], &name), S_OK);
    EXPECT_EQ(name, u"Output Bus 3");

    // Again: nothing new; the buses keep their ids and connections.
    EXPECT_EQ(topology->EnsureHardwareRenderer(), S_FALSE);
    ASSERT_EQ(topology->SyncOutputBuses(), S_OK);
    ASSERT_EQ(topology->GetBusCount(&count, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(count, 4u);
    std::int32_t input = 0;
    std::int32_t bus = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(hw->GetInputId(1, &input), S_OK);
    ASSERT_EQ(topology->GetConnection(11, input, &bus, &stream), S_OK);
    // The same bus must still feed input 1 after the second sync. A sync that rebuilt the buses
    // could keep the count at four and yet change the ids that others hold.
    EXPECT_EQ(bus, feeders[1]);
    EXPECT_TRUE(topology->IsOutputStereo(bus, stream));

    // Removal has to take the connections along: the same input id that had a feeder a moment ago
    // now reports no connection. The second removal fails because id 11 is no longer known.
    ASSERT_EQ(topology->RemoveRenderer(11), S_OK);
    EXPECT_EQ(topology->GetHardwareRenderer(), nullptr);
    EXPECT_EQ(topology->GetConnection(11, input, &bus, &stream), kRendNotConnected);
    EXPECT_EQ(topology->RemoveRenderer(11), E_INVALIDARG);
}

// The gang dialog names a renderer's output parameters after the bus that
// feeds the input they belong to.
TEST_F(TopologyRenderersTest, ARenderersInputParametersBelongToTheBusThatFeedsThem) {
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    CHwRenderer* hw = topology->GetHardwareRenderer();
    ASSERT_NE(hw, nullptr);
    std::int32_t first = 0;
    std::int32_t third = 0;
    ASSERT_EQ(hw->GetInputId(0, &first), S_OK);
    ASSERT_EQ(hw->GetInputId(2, &third), S_OK);
    // This local hides the fixture's member of the same name, so the document cannot be reached as
    // owner in this test. The -1 is no valid node id and would show up if the call did not write
    // it.
    std::int32_t owner = -1;
    std::u16string name;
    // The input's id doubles as the parameter's id, so the lookup goes from parameter to input to
    // the bus connected there. Input index 2 thus leads to the bus named with number 3.
    ASSERT_EQ(topology->FindParamOwner(11, static_cast<std::uint32_t>(first), &owner), S_OK);
    ASSERT_EQ(topology->GetBusName(owner, &name), S_OK);
    EXPECT_EQ(name, u"Main Out");
    ASSERT_EQ(topology->FindParamOwner(11, static_cast<std::uint32_t>(third), &owner), S_OK);
    ASSERT_EQ(topology->GetBusName(owner, &name), S_OK);
    EXPECT_EQ(name, u"Output Bus 3");

    // An input nothing feeds: the renderer keeps its own parameter.
    std::int32_t loose = 0;
    ASSERT_EQ(topology->AddNodeInput(11, &loose), S_OK);
    // S_FALSE tells the caller that the owner is only the fallback, namely the node it asked
    // about. Even for the unknown node 999 the out value is written with the id passed in,
    // although the call fails.
    EXPECT_EQ(topology->FindParamOwner(11, static_cast<std::uint32_t>(loose), &owner), S_FALSE);
    EXPECT_EQ(owner, 11);
    EXPECT_EQ(topology->FindParamOwner(999, 0, &owner), E_INVALIDARG);
    EXPECT_EQ(owner, 999);
    EXPECT_EQ(topology->FindParamOwner(11, 0, nullptr), E_POINTER);
}

// Uses no fixture because it needs its own first id. The source takes 2046, the counter's next
// value 2047 is skipped, and the renderer gets 2048. The topology is declared last so that it is
// destroyed before the document.
TEST(TopologyRendererIds, TheHardwareRendererNeverTakes2047) {
    vexil_test::FakeGraphEngineValues values;
    RendTestDevices devices{1};
    RendDocument owner;
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, owner.document, 2046), S_OK);
    std::unique_ptr<CTopologyManager> topology(static_cast<CTopologyManager*>(made));
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    EXPECT_EQ(topology->GetHardwareRenderer()->GetRendererId(), 2048u);
    IAudioRenderer* renderer = nullptr;
    EXPECT_EQ(topology->GetRenderer(2047, &renderer), E_INVALIDARG);
    EXPECT_EQ(topology->GetRenderer(2048, &renderer), S_OK);
}

TEST_F(TopologyRenderersTest, FileRenderersTakeTheTopologyOutOfRealTime) {
    IAudioRenderer* renderer = nullptr;
    // Three different refusals: a null out pointer, a kind that is not supported, and a supported
    // kind while no maker is set. The last one holds only if earlier tests have reset the maker.
    EXPECT_EQ(topology->CreateRenderer(2, nullptr), E_INVALIDARG);
    EXPECT_EQ(topology->CreateRenderer(5, &renderer), E_NOTIMPL);
    EXPECT_EQ(topology->CreateRenderer(2, &renderer), E_NOTIMPL) << "no maker installed";

    // The maker is set through a free function and outlives the fixture, so every test that
    // installs one sets it back to null once its renderers are made.
    SetFileRendererMaker(&RendMakeFileRenderer);
    IAudioRenderer* first = nullptr;
    IAudioRenderer* second = nullptr;
    ASSERT_EQ(topology->CreateRenderer(2, &first), S_OK);
    ASSERT_EQ(topology->CreateRenderer(2, &second), S_OK);
    SetFileRendererMaker(nullptr);
    std::uint32_t count = 0;
    ASSERT_EQ(topology->GetRendererCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(topology->IsRealTime());
    // Ids are the counter's values at the two calls, in id order.
    ASSERT_EQ(topology->GetRendererByIndex(0, &renderer), S_OK);
    EXPECT_EQ(renderer, first);
    ASSERT_EQ(topology->GetRenderer(12, &renderer), S_OK);
    EXPECT_EQ(renderer, second);
    EXPECT_EQ(topology->GetRendererByIndex(2, &renderer), E_INVALIDARG);
    std::uint32_t next = 0;
    // With FALSE the test reads which id comes next. The source took 10 and the two renderers 11
    // and 12, so 13 shows that creating a file renderer uses up exactly one id.
    ASSERT_EQ(topology->AllocNodeId(&next, FALSE), S_OK);
    EXPECT_EQ(next, 13u);
    // Each renderer knows its id and renders for the topology's surround
    // configuration, at the topology's rate.
    EXPECT_EQ(first->GetRendererId(), 11u);
    EXPECT_EQ(second->GetRendererId(), 12u);
    // The maker's concrete type is needed to reach the surround binding and the sample rate, which
    // IAudioRenderer is not used for here. A null result would mean the topology handed out some
    // other object.
    auto* file = dynamic_cast<RendFileRenderer*>(second);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetOutputTarget(), topology->GetSurroundConfigPtr());
    std::uint32_t rate = 0;
    ASSERT_EQ(file->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 44100u);

    // Both removals are needed: with renderer 12 still present the topology stays out of real
    // time, and only when the last file renderer goes does it come back.
    ASSERT_EQ(topology->RemoveRenderer(11), S_OK);
    EXPECT_FALSE(topology->IsRealTime());
    ASSERT_EQ(topology->RemoveRenderer(12), S_OK);
    EXPECT_TRUE(topology->IsRealTime());
}

TEST_F(TopologyRenderersTest, FileRendererIdsSkip2047AndRefusalsCreateNothing) {
    ITopologyManager* made = nullptr;
    // A second topology with first id 2046, separate from the fixture's, which remains the
    // engine's current one. The source takes 2046, 2047 is skipped, the first renderer gets 2048
    // and the next successful one 2049.
    ASSERT_EQ(CreateTopologyManager(&made, owner.document, 2046), S_OK);
    std::unique_ptr<CTopologyManager> high(static_cast<CTopologyManager*>(made));
    SetFileRendererMaker(&RendMakeFileRenderer);
    IAudioRenderer* renderer = nullptr;
    ASSERT_EQ(high->CreateRenderer(4, &renderer), S_OK);
    EXPECT_EQ(renderer->GetRendererId(), 2048u) << "2047 is the special track's bus";
    IAudioRenderer* found = nullptr;
    EXPECT_EQ(high->GetRenderer(2048, &found), S_OK);
    EXPECT_EQ(found, renderer);

    // Only the MP3 renderer's failing surround binding is refused.
    RendFileRenderer::refuseBinding = true;
    std::uint32_t count = 0;
    EXPECT_EQ(high->CreateRenderer(3, &renderer), E_FAIL);
    ASSERT_EQ(high->GetRendererCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // The flag is still set here, so this renderer refuses its binding too, yet creation succeeds.
    // Its id 2049 follows 2048 directly, which shows that the failed kind-3 attempt left the
    // counter alone.
    ASSERT_EQ(high->CreateRenderer(2, &renderer), S_OK);
    EXPECT_EQ(renderer->GetRendererId(), 2049u) << "the refused one took no id";
    RendFileRenderer::refuseBinding = false;

    // A maker handing out something that is no file renderer.
    SetFileRendererMaker(&RendMakeForeignRenderer);
    // The maker returned S_OK, so the error comes from the topology's own check of the object. The
    // count of two afterwards shows that nothing was registered for it.
    EXPECT_EQ(high->CreateRenderer(2, &renderer), E_UNEXPECTED);
    SetFileRendererMaker(nullptr);
    ASSERT_EQ(high->GetRendererCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(high->IsRealTime());
}

TEST_F(TopologyRenderersTest, MeterPointsFindTheirServers) {
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    const std::int32_t aux = NewBus(IAudioBus::kAuxBus);
    const std::int32_t track = NewBus(IAudioBus::kTrackBus);
    Feed(track, aux);

    CVUMeterServer* server = nullptr;
    // Point 0 is the bus's own output meter. Points 1 and 2 follow the connection and are found on
    // the input of the bus being fed, so they exist only while the output is connected.
    ASSERT_EQ(topology->GetMeterSource(track, 0, &server), S_OK);
    EXPECT_EQ(server, Bus(track)->GetOutputMeter(0));
    ASSERT_EQ(topology->GetMeterSource(track, 1, &server), S_OK);
    EXPECT_EQ(server, Bus(aux)->GetInputMeter(0, 1));
    ASSERT_EQ(topology->GetMeterSource(track, 2, &server), S_OK);
    EXPECT_EQ(server, Bus(aux)->GetInputMeter(0, 0));
    EXPECT_NE(Bus(aux)->GetInputMeter(0, 1), Bus(aux)->GetInputMeter(0, 0));

    // Output 0 of the aux bus is not connected; an output bus meters its mix.
    EXPECT_EQ(topology->GetMeterSource(aux, 1, &server), kRendNotConnected);
    std::int32_t main = 0;
    std::int32_t stream = 0;
    std::int32_t input = 0;
    ASSERT_EQ(topology->GetHardwareRenderer()->GetInputId(1, &input), S_OK);
    ASSERT_EQ(topology->GetConnection(11, input, &main, &stream), S_OK);
    ASSERT_EQ(topology->GetMeterSource(main, 2, &server), S_OK);
    // An output bus differs from the track above: for point 2 it answers with its own output
    // meter, even though it is connected to a renderer input.
    EXPECT_EQ(server, Bus(main)->GetOutputMeter(0));

    struct Refusal {
        std::int32_t bus;
        std::uint32_t point;
        HRESULT expected;
    };
    // The refusal depends on the bus as well as the point: point 3 is not implemented for an aux
    // bus but fails outright for a track bus. An unknown bus id is rejected as a bad argument.
    for (const Refusal& r : {Refusal{aux, 3, E_NOTIMPL}, Refusal{aux, 4, E_NOTIMPL},
                             Refusal{track, 3, E_FAIL}, Refusal{999, 0, E_INVALIDARG}}) {
        EXPECT_EQ(topology->GetMeterSource(r.bus, r.point, &server), r.expected)
            << r.bus << "/" << r.point;
    }
    // An unknown bus is answered with "not active" here, not with the error GetMeterSource gives
    // for the same id.
    EXPECT_EQ(topology->IsMeterActive(999, 0), S_FALSE);

    IVUMeter* meter = nullptr;
    ASSERT_EQ(topology->CreateMeter(track, 0, &meter), S_OK);
    ASSERT_NE(meter, nullptr);
    // CreateMeter hands over a reference that the caller must release. The servers from
    // GetMeterSource are only borrowed and are not released.
    meter->Release();
    ASSERT_EQ(topology->SetMeterLookupMode(track, 0, 1), S_OK);
    EXPECT_EQ(topology->RefreshGraphMeterFormats(), S_OK);
    EXPECT_EQ(topology->ResetGraphMeterAccumulators(), S_OK);

    // While chase is suspended no meter is looked up.
    topology->SuspendChase();
    EXPECT_EQ(topology->GetMeterSource(track, 0, &server), E_ACCESSDENIED);
    EXPECT_EQ(topology->CreateMeter(track, 0, &meter), E_ACCESSDENIED);
    topology->ResumeChase(FALSE, FALSE, 0);
    EXPECT_EQ(topology->GetMeterSource(track, 0, &server), S_OK);
}

TEST_F(TopologyRenderersTest, TheSurroundFormatReachesBusesAndRenderer) {
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    const std::int32_t surround = NewBus(IAudioBus::kOutputBus, CTopologyManager::kCreateSurround);
    const std::int32_t stereo = NewBus(IAudioBus::kAuxBus);
    std::int32_t in = 0;
    ASSERT_EQ(topology->AddNodeInput(surround, &in), S_OK);

    // A multichannel format other than the default.
    CSurroundConfig quad;
    std::int32_t chosen = -1;
    // Picks the first format that is not the default and has more than two channels but not six,
    // so the counts checked below cannot match by accident. The loop ends as soon as one is found,
    // before another SetFormat, so quad still holds the chosen format.
    for (std::int32_t id = 0; id < CSurroundConfig::kFormatCount && chosen < 0; ++id) {
        if (id != CSurroundConfig::kDefaultFormat && SUCCEEDED(quad.SetFormat(id)) &&
            quad.GetChannelCount() > 2 && quad.GetChannelCount() != 6)
            chosen = id;
    }
    ASSERT_GE(chosen, 0);
    const std::uint32_t channels = quad.GetChannelCount();
    EXPECT_EQ(topology->SetSurroundConfig(nullptr), E_INVALIDARG);
    ASSERT_EQ(topology->SetSurroundConfig(&quad), S_OK);
    CSurroundConfig* own = topology->GetSurroundConfigPtr();
    std::int32_t format = -1;
    ASSERT_EQ(own->GetFormatId(&format), S_OK);
    EXPECT_EQ(format, chosen);

    std::uint32_t got = 0;
    ASSERT_EQ(Bus(surround)->GetOutputChannels(0, &got), S_OK);
    EXPECT_EQ(got, channels);
    ASSERT_EQ(Bus(surround)->GetInputChannels(0, &got), S_OK);
    EXPECT_EQ(got, channels);
    // The mixer has to point at the topology's own configuration object, not at quad, which is a
    // local of this test and is destroyed before the topology.
    EXPECT_EQ(Bus(surround)->GetMixer()->SurroundConfig(), own);
    ASSERT_EQ(Bus(stereo)->GetOutputChannels(0, &got), S_OK);
    EXPECT_EQ(got, 2u) << "a stereo bus keeps its channels";
    // The stereo bus gets the configuration pointer as well; only its channel count stays at two.
    // Being handed the format and being widened to it are separate things.
    EXPECT_EQ(Bus(stereo)->GetMixer()->SurroundConfig(), own);
}

TEST_F(TopologyRenderersTest, DeletingTheMainBusTakesTheRenderersSurroundInput) {
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    CHwRenderer* hw = topology->GetHardwareRenderer();
    std::int32_t surroundInput = 0;
    ASSERT_EQ(hw->AddInput(CHwRendererInput::kSurround, &surroundInput), S_OK);
    const std::int32_t main = NewBus(IAudioBus::kOutputBus, CTopologyManager::kCreateSurround);
    std::int32_t out = 0;
    ASSERT_EQ(Bus(main)->GetOutputId(0, &out), S_OK);
    ASSERT_EQ(topology->Connect(main, out, 11, surroundInput), S_OK);
    EXPECT_FALSE(topology->IsOutputStereo(main, out)) << "the surround input is not stereo";
    ASSERT_EQ(topology->SyncOutputBuses(), S_OK);

    // Counted after the sync, so that any input the sync adds or removes does not disturb the
    // comparison. Deleting the bus must then remove exactly one input, the surround one, and
    // GetSurroundInputId answers S_FALSE.
    const std::uint32_t before = hw->InputCount();
    ASSERT_EQ(topology->DeleteBus(main), S_OK);
    EXPECT_EQ(hw->InputCount(), before - 1);
    std::int32_t id = 0;
    EXPECT_EQ(hw->GetSurroundInputId(&id), S_FALSE);
}

TEST_F(TopologyRenderersTest, SamplesAreGivenBackOnlyWhenNoRoundCanUseThem) {
    node_test::EnginePool pool;
    const std::int32_t aux = NewBus(IAudioBus::kAuxBus);
    auto chain = std::make_unique<node_test::FakeBusChain>();
    // The bus is given a plain pointer to the chain, which this test owns. The bus lives in the
    // fixture and outlasts the chain, so the last line of the test puts back a list with the mixer
    // alone.
    Bus(aux)->SetInnerNodes({Bus(aux)->GetMixer(), chain.get()});
    Bus(aux)->SetPassThrough(1);
    IMediaSample* sample = pool.Make({0.5f, 0.5f});
    ASSERT_EQ(Bus(aux)->PutInput(0, sample), S_OK);
    // Gives up the test's own reference at once, so from here on the bus keeps the sample by
    // itself.
    sample->Release();

    render.SetRunState(IRenderEngine::kRunRunning);
    // While the engine runs, the audio thread may be using the samples, so the call declines with
    // S_FALSE and changes nothing.
    EXPECT_EQ(topology->ReleaseGraphSamples(0), S_FALSE);
    EXPECT_TRUE(Bus(aux)->HoldsSample());
    {
        // Inside an edit the audio thread is kept out: the release may go on.
        CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT);
        EXPECT_EQ(topology->ReleaseGraphSamples(0), S_OK);
    }
    EXPECT_FALSE(Bus(aux)->HoldsSample());
    EXPECT_EQ(chain->releases, 1);

    render.SetRunState(IRenderEngine::kRunStopped);
    sample = pool.Make({0.5f, 0.5f});
    ASSERT_EQ(Bus(aux)->PutInput(0, sample), S_OK);
    sample->Release();
    // S_OK here does not mean that something was released: the earlier release set a flag, so the
    // call skips the work and the new sample stays. Entering and leaving an edit guard while
    // running clears the flag, and the next call releases again.
    EXPECT_EQ(topology->ReleaseGraphSamples(0), S_OK);
    EXPECT_TRUE(Bus(aux)->HoldsSample()) << "released once until a guard clears the flag";
    render.SetRunState(IRenderEngine::kRunRunning);
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT); }
    render.SetRunState(IRenderEngine::kRunStopped);
    EXPECT_EQ(topology->ReleaseGraphSamples(0), S_OK);
    EXPECT_FALSE(Bus(aux)->HoldsSample());
    Bus(aux)->SetInnerNodes({Bus(aux)->GetMixer()});
}

TEST_F(TopologyRenderersTest, ChainsAreCountedAndChasedToTheTickPosition) {
    const std::int32_t aux = NewBus(IAudioBus::kAuxBus);
    const std::int32_t track = NewBus(IAudioBus::kTrackBus);
    node_test::FakeBusChain auxChain;
    node_test::FakeBusChain trackChain;
    auxChain.effects = 2;
    trackChain.effects = 1;
    Bus(aux)->SetInnerNodes({Bus(aux)->GetMixer(), &auxChain});
    Bus(track)->SetInnerNodes({Bus(track)->GetMixer(), &trackChain});

    std::uint32_t total = 5;
    ASSERT_EQ(topology->CountEffects(&total), S_OK);
    // The call adds to the caller's value: 5 + 2 effects on the aux bus + 1 on the track = 8.
    // Callers that want a plain total must start from zero.
    EXPECT_EQ(total, 8u) << "added to what was there";
    EXPECT_EQ(topology->CountEffects(nullptr), E_INVALIDARG);
    EXPECT_TRUE(topology->HasNoSoftSynthEffects());
    trackChain.softSynth = true;
    EXPECT_FALSE(topology->HasNoSoftSynthEffects());
    std::uint32_t loops = 9;
    ASSERT_EQ(topology->CountLoopStreams(&loops), S_OK);
    // The starting value 9 is overwritten, unlike in CountEffects, which adds to what it is given.
    EXPECT_EQ(loops, 0u);

    // 0.75 s at 1920 ticks a second (+ a fraction that rounds up): 1441.
    owner.time.uticksPerSecond = (1920.0 + 0.7 / 0.75) * 65536.0;
    render.fixedTime = 33075;
    render.SetRunState(IRenderEngine::kRunRunning);
    topology->GetSource()->SetState(TRUE);
    // Only a bus with an enabled input has anything to catch up with.
    std::int32_t in = 0;
    // Only the track gets an enabled input. The aux bus has the same kind of chain, so the missing
    // input is the one reason for its tick to stay at -1.
    ASSERT_EQ(topology->AddNodeInput(track, &in), S_OK);
    ASSERT_EQ(Bus(track)->EnableInput(0, 1), S_OK);
    ASSERT_EQ(Bus(aux)->AnyInputEnabled(), 0u);
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_CHASE); }
    EXPECT_EQ(trackChain.chasedTick, 1441);
    EXPECT_EQ(auxChain.chasedTick, -1) << "a bus that hears nothing";

    // Without a chase flag the chains hear nothing.
    trackChain.chasedTick = -1;
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_RESYNC); }
    EXPECT_EQ(trackChain.chasedTick, -1);
    Bus(aux)->SetInnerNodes({Bus(aux)->GetMixer()});
    Bus(track)->SetInnerNodes({Bus(track)->GetMixer()});
}

// After a relocation the rack's played synths hear the new song position: a
// chase restarts their nodes there, a relocation alone stops and starts each
// synth at it. Synths that are unconnected, of another kind or off sit out.
TEST_F(TopologyRenderersTest, PlayedRackSynthsFollowChasesAndRelocations) {
    RendChasedNode nodes[4];
    RendSoftSynth synths[4];
    tone_node::ToneRack rack;
    // Synth 0 has all three conditions true. Each of the others has exactly one false, so if one
    // of them hears something, its index tells which condition was not checked.
    for (int i = 0; i < 4; ++i)
        rack.entries.push_back({&nodes[i], 0, i != 2, i != 1, i != 3, &synths[i]});
    owner.document->synthRack = &rack;
    owner.time.uticksPerSecond = 1920.0 * 65536.0;
    render.SetRunState(IRenderEngine::kRunRunning);
    topology->GetSource()->SetState(TRUE);

    // The guard does its chase when it closes, so position and engine state must be set before it.
    // 22050 / 44100 x 1920 = 960 ticks.
    render.fixedTime = 22050;  // half a second: 960 ticks
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_CHASE); }
    EXPECT_EQ(nodes[0].chased, std::vector<std::int64_t>{960});
    EXPECT_TRUE(synths[0].log.empty()) << "a chase restarts, it does not re-time";

    {
        CTopologyEditGuard guard(topology.get(), TOPO_EDIT_RESYNC);
        // Set inside the guard so that the relocation is pending when the guard closes. 88200 /
        // 44100 x 1920 = 3840 ticks, and the stop must come before the start at that same
        // position.
        SetPendingRelocate(88200);  // two seconds
    }
    EXPECT_EQ(synths[0].log, (std::vector<std::string>{"stop 3840", "start 3840"}));
    EXPECT_EQ(nodes[0].chased.size(), 1u);
    EXPECT_EQ(synths[0].refs, 1u) << "every reference taken is given back";
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(nodes[i].chased.empty()) << "synth " << i;
        EXPECT_TRUE(synths[i].log.empty()) << "synth " << i;
    }
    // The rack is a local while the document belongs to the fixture, so the pointer is cleared
    // before the rack goes out of scope. The pending relocation is not part of the fixture either
    // and would otherwise carry over into later tests.
    owner.document->synthRack = nullptr;
    SetPendingRelocate(NO_RELOCATE);
}

// Chains of buses with an enabled input hear of every round; a bus nothing
// feeds, and every bus while the engine scrubs, hear nothing.
TEST_F(TopologyRenderersTest, EffectsRequestsReachTheChainsOfFedBuses) {
    using Request = node_test::FakeBusChain::Request;
    const std::int32_t fed = NewBus(IAudioBus::kAuxBus);
    const std::int32_t unfed = NewBus(IAudioBus::kAuxBus);
    const std::int32_t failing = NewBus(IAudioBus::kAuxBus);
    for (const std::int32_t id : {fed, unfed, failing}) {
        std::int32_t in = 0;
        ASSERT_EQ(topology->AddNodeInput(id, &in), S_OK);
        // The unfed bus does have an input, but a disabled one, so the test separates "has an
        // input" from "has an enabled input". The failing bus is set up just like the fed one and
        // behaves the same until its chain is told to refuse.
        ASSERT_EQ(Bus(id)->EnableInput(0, id == unfed ? 0u : 1u), S_OK);
    }
    node_test::FakeBusChain fedChain, unfedChain, failingChain;
    Bus(fed)->SetInnerNodes({Bus(fed)->GetMixer(), &fedChain});
    Bus(unfed)->SetInnerNodes({Bus(unfed)->GetMixer(), &unfedChain});
    Bus(failing)->SetInnerNodes({Bus(failing)->GetMixer(), &failingChain});
    ASSERT_NE(Bus(fed)->AnyInputEnabled(), 0u);
    ASSERT_EQ(Bus(unfed)->AnyInputEnabled(), 0u);

    // Each row gives the two arguments and the flag word the chain should see: a discontinuity
    // sets 0x1, the loop end sets 0x2, and both together give 0x3.
    const struct {
        BOOL discontinuity;
        BOOL atLoopEnd;
        std::uint32_t flags;
    } cases[] = {{FALSE, FALSE, 0x0}, {TRUE, FALSE, 0x1}, {FALSE, TRUE, 0x2}, {TRUE, TRUE, 0x3}};
    for (const auto& c : cases)
        EXPECT_EQ(topology->QueueEffectsRequests(64, c.discontinuity, c.atLoopEnd), S_OK);
    const std::vector<Request> expected = {{64, 0x0}, {64, 0x1}, {64, 0x2}, {64, 0x3}};
    EXPECT_EQ(fedChain.requests, expected);
    EXPECT_EQ(failingChain.requests, expected);
    EXPECT_TRUE(unfedChain.requests.empty());

    render.scrubbing = TRUE;
    // Scrubbing is reported as success, so only the request count, still four, shows that the
    // round was dropped.
    EXPECT_EQ(topology->QueueEffectsRequests(32, TRUE, FALSE), S_OK);
    EXPECT_EQ(fedChain.requests.size(), 4u);
    render.scrubbing = FALSE;

    // A chain's refusal is returned.
    failingChain.requestResult = E_OUTOFMEMORY;
    EXPECT_EQ(topology->QueueEffectsRequests(16, FALSE, FALSE), E_OUTOFMEMORY);
    // The chains are locals and are destroyed before the fixture's buses, so every bus gets its
    // list back without them.
    for (const std::int32_t id : {fed, unfed, failing})
        Bus(id)->SetInnerNodes({Bus(id)->GetMixer()});
}

TEST_F(TopologyRenderersTest, CheckFileRenderersRefusesFailedAndEndedRenderers) {
    EXPECT_EQ(topology->CheckFileRenderers(), S_OK) << "the hardware renderer is never checked";
    SetFileRendererMaker(&RendMakeFileRenderer);
    IAudioRenderer* first = nullptr;
    IAudioRenderer* second = nullptr;
    ASSERT_EQ(topology->CreateRenderer(2, &first), S_OK);
    ASSERT_EQ(topology->CreateRenderer(4, &second), S_OK);
    SetFileRendererMaker(nullptr);
    EXPECT_EQ(topology->CheckFileRenderers(), S_OK);

    // The cast is valid because the maker above created the object. The first renderer stays
    // healthy throughout, so the check must look past it to find the failure in the second.
    auto* file = static_cast<RendFileRenderer*>(second);
    for (const std::uint32_t bit : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u}) {
        SCOPED_TRACE(bit);
        file->Mark(bit);
        // Repeats the mask of HasFailed: of the six bits, 0x02 to 0x10 must fail and 0x01 and 0x20
        // must not. Each bit is cleared at the end of its round, so no failure carries over to the
        // next.
        const bool fails = (bit & 0x1E) != 0;
        EXPECT_EQ(topology->CheckFileRenderers(), fails ? E_FAIL : S_OK);
        // The offline render asks through the interface when it ends.
        EXPECT_EQ(static_cast<ITopologyManager*>(topology.get())->GetFileRenderOutcome(),
                  fails ? E_FAIL : S_OK);
        file->Clear(bit);
    }
}

TEST_F(TopologyRenderersTest, NodeEditsByIdCheckTheirArguments) {
    ASSERT_EQ(topology->EnsureHardwareRenderer(), S_OK);
    const std::int32_t aux = NewBus(IAudioBus::kAuxBus);

    // The rebuild clears the pending flag first; without that, the check after UpdateNode(aux, 0)
    // could not show that an argument of zero leaves the flag alone.
    ASSERT_EQ(topology->RebuildGraph(), S_OK);
    ASSERT_FALSE(topology->MustRebuild());
    ASSERT_EQ(topology->UpdateNode(aux, 0), S_OK);
    EXPECT_FALSE(topology->MustRebuild());
    ASSERT_EQ(topology->UpdateNode(aux, 1), S_OK);
    EXPECT_TRUE(topology->MustRebuild());
    EXPECT_EQ(topology->UpdateNode(999, 1), E_INVALIDARG);

    struct Scrub {
        std::int32_t node;
        std::int32_t part;
        std::int32_t mode;
        HRESULT expected;
    };
    // Accepted are parts 0 to 2 and modes 0 and 1, on buses and on the renderer alike. Each
    // refused row breaks one rule: part 3, mode 2, part -1, or an unknown node.
    for (const Scrub& c : {Scrub{aux, 0, 1, S_OK}, Scrub{aux, 2, 1, S_OK}, Scrub{11, 1, 1, S_OK},
                           Scrub{aux, 3, 0, E_INVALIDARG}, Scrub{aux, 0, 2, E_INVALIDARG},
                           Scrub{aux, -1, 0, E_INVALIDARG}, Scrub{999, 0, 0, E_INVALIDARG}}) {
        EXPECT_EQ(topology->SetNodeScrubMode(c.node, c.part, c.mode), c.expected)
            << c.node << "/" << c.part << "/" << c.mode;
    }
    // The 9 is no valid mode and shows that the call writes its result. Part 2 was set on this bus
    // and part 1 only on node 11, so reading 1 and then 0 proves that modes are kept per node and
    // per part.
    std::int32_t mode = 9;
    ASSERT_EQ(topology->GetNodeScrubMode(aux, 2, &mode), S_OK);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(topology->GetNodeScrubMode(aux, 1, &mode), S_OK);
    EXPECT_EQ(mode, 0);

    ASSERT_EQ(topology->SetOutputStreamWord(aux, 0, 7), S_OK);
    std::uint32_t word = 0;
    ASSERT_EQ(topology->GetOutputStreamWord(aux, 0, &word), S_OK);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(topology->SetOutputStreamWord(aux, 1, 0), E_INVALIDARG);

    IAudioProcessor* hardware = nullptr;
    std::int32_t hardwareId = 0;
    // There is one hardware renderer even with three output pairs, so index 0 is the only one
    // accepted here.
    ASSERT_EQ(topology->GetHardwareOutput(0, &hardware, &hardwareId), S_OK);
    EXPECT_EQ(hardware, static_cast<IAudioProcessor*>(topology->GetHardwareRenderer()));
    EXPECT_EQ(hardwareId, 11);
    EXPECT_EQ(topology->GetHardwareOutput(1, &hardware, nullptr), E_INVALIDARG);

    node_test::EnginePool pool;
    Bus(aux)->SetPassThrough(1);
    IMediaSample* sample = pool.Make({0.25f, 0.25f});
    ASSERT_EQ(Bus(aux)->PutInput(0, sample), S_OK);
    sample->Release();
    // The bus must let go of its held sample before the node is removed. HoldsSample is asked
    // right after the call, while the bus still exists.
    ASSERT_EQ(topology->PrepareRemoveNode(aux, 0), S_OK);
    EXPECT_FALSE(Bus(aux)->HoldsSample());
}

TEST_F(TopologyRenderersTest, BusNamesFallBackToNumberedDefaults) {
    // The order of creation matters, since default numbers count buses of one kind and are not
    // node ids. No hardware renderer is made in this test, so its output buses cannot shift the
    // count.
    const std::int32_t track1 = NewBus(IAudioBus::kTrackBus);
    const std::int32_t track2 = NewBus(IAudioBus::kTrackBus);
    NewBus(IAudioBus::kOutputBus);
    NewBus(IAudioBus::kOutputBus);
    const std::int32_t third = NewBus(IAudioBus::kOutputBus);
    const std::int32_t surround = NewBus(IAudioBus::kOutputBus, CTopologyManager::kCreateSurround);
    std::u16string name;
    ASSERT_EQ(topology->GetBusName(third, &name), S_OK);
    EXPECT_EQ(name, u"Output Bus 3");
    ASSERT_EQ(topology->GetBusName(track2, &name), S_OK);
    EXPECT_EQ(name, u"Track 2");
    ASSERT_EQ(topology->GetBusName(surround, &name), S_OK);
    // The surround bus shares its numbering with the plain output buses: three came before it, so
    // it is number 4 although it is the first surround one.
    EXPECT_EQ(name, u"Surround Bus 4");
    // A name that has been set replaces the numbered default entirely.
    ASSERT_EQ(Bus(track1)->SetName(u"Drums"), S_OK);
    ASSERT_EQ(topology->GetBusName(track1, &name), S_OK);
    EXPECT_EQ(name, u"Drums");
    EXPECT_EQ(topology->GetBusName(999, &name), E_INVALIDARG);
    EXPECT_EQ(topology->GetBusName(track1, nullptr), E_POINTER);
}

}  // namespace
