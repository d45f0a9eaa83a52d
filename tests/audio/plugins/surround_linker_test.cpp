// The surround linker on its own: its creator and faces, the instance set following the bus
// format, the soft-synth and wrapper forwarding, the channel grouping of every format, moving
// channels between instances, bypass, and the texts it sends to the properties window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "audio/plugins/linker/linker_channel_table.h"
#include "audio/plugins/linker/linker_filter.h"
#include "platform/com/task_mem.h"
#include "tests/audio/plugins/linker_test_plugin.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::gLinkerTestLog;
using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

using vexil_test::Face;

// Records the host side of the linker's rebuild bracket.
class RecordingCallback final : public ILinkerCallback {
public:
    // The three parameter notifications are accepted and dropped, so a test that reads this
    // callback sees plug-in changes and the rebuild bracket, nothing else.
    HRESULT OnParamAdded(std::uint32_t) override { return S_OK; }
    HRESULT OnParamRemoved(std::uint32_t) override { return S_OK; }
    HRESULT OnParamRenamed(std::uint32_t, const WCHAR*) override { return S_OK; }
    // Counted apart from the journal, so a journal comparison covers the begin and end calls
    // alone.
    HRESULT OnPlugInChanged() override {
        ++plugInChanged;
        return S_OK;
    }
    // Hands the linker an arbitrary state of 7. EndRebuild journals whatever state it is given, so
    // an "end 7" entry proves that the linker kept the value from the opening call and passed it
    // back.
    HRESULT BeginRebuild(std::int32_t* previous) override {
        journal.push_back("begin");
        *previous = 7;
        return S_OK;
    }
    HRESULT EndRebuild(std::int32_t state) override {
        journal.push_back("end " + std::to_string(state));
        return S_OK;
    }
    std::vector<std::string> journal;
    int plugInChanged = 0;
};

// Stands in for the properties window and, in the Connect tests, for a plain counted object. It
// keeps a bare reference count and never deletes itself, so it can live on the stack, and a test
// can check that refs is back at 0 once the linker has let go.
class RecordingUI final : public ILinkerUICallback {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid != IID_IUnknown && riid != uuidof<ILinkerUICallback>())
            return E_NOINTERFACE;
        *out = static_cast<ILinkerUICallback*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Copies the texts out of the caller's list and drops those of the call before, so captions
    // holds the latest set and not a running history.
    HRESULT SetTabCaptions(const std::vector<CString>* list) override {
        captions.clear();
        for (const CString& c : *list)
            captions.emplace_back(c.GetString());
        return S_OK;
    }
    HRESULT OnInstancesChanged() override {
        ++instancesChanged;
        return S_OK;
    }
    HRESULT OnPresetsChanged() override {
        ++presetsChanged;
        return S_OK;
    }
    // Replaces the previous list. The tests read one entry per instance, where 1 means the
    // instance is reported as bypassed.
    HRESULT SetInstanceStates(const std::vector<std::uint32_t>* list) override {
        states = *list;
        return S_OK;
    }
    ULONG refs = 0;
    std::vector<std::u16string> captions;
    std::vector<std::uint32_t> states;
    int instancesChanged = 0;
    int presetsChanged = 0;
};

CSurroundConfig Format(std::int32_t id) {
    CSurroundConfig config;
    config.SetFormat(id);
    return config;
}

// Gives each test a fresh, uninitialised linker seen through three of its interfaces. The three
// ComPtr members keep the object alive; a test that wants instances calls Start with its own bus.
class SurroundLinkerTest : public ::testing::Test {
protected:
    // The creator's reference in `made` goes away when SetUp returns, so from then on the object
    // lives by the three faces taken here.
    void SetUp() override {
        ComPtr<IUnknown> made;
        ASSERT_EQ(CreateFilterInstance(made.GetAddressOf()), S_OK);
        linker = Face<IPluginLinker>(made.Get());
        props = Face<ILinkerProperties>(made.Get());
        filter = Face<IBaseFilter>(made.Get());
        // The downcast reaches methods the tests call on the class itself, such as ChannelConfig
        // and MergedParamCount. It takes no reference, so the pointer is valid only while one of
        // the three faces is held.
        wrapper = static_cast<CFilter*>(linker.Get());
    }
    // An initialised wrapper for the test plug-in on a bus of `format`.
    void Start(CSurroundConfig* bus) {
        // Pair mode is set before Init, so the first grouping already puts two channels in an
        // instance where the format has a pair.
        linker->SetChannelsPerInstance(2);
        ASSERT_EQ(linker->Init(vexil_test::CLSID_LinkerTestPlugIn, bus), S_OK);
    }
    // The count starts at 0, so a call that writes nothing reads as no instances.
    std::uint32_t Instances() {
        std::uint32_t n = 0;
        linker->GetInstanceCount(&n);
        return n;
    }
    // The callers use the returned pointer for identity comparison alone; it stays null if the
    // linker writes nothing.
    IUnknown* InstanceFilter(std::uint32_t i) {
        IUnknown* f = nullptr;
        linker->GetInstanceFilter(i, &f);
        return f;
    }
    // Turns a speaker bit into the bus's channel index, which is what AssignChannel and the name
    // lookups take. ChannelConfig, by contrast, reports speaker bits, so the two kinds of number
    // must not be mixed.
    std::uint32_t ChannelOf(CSurroundConfig& bus, std::uint32_t speaker) {
        std::uint32_t c = 0;
        EXPECT_EQ(bus.GetSpeakerChannel(speaker, &c), S_OK);
        return c;
    }

    // Members are destroyed in reverse order, so standing first here makes this object outlive the
    // linker pointers below and the plug-in instances they keep alive.
    vexil_test::LinkerTestClass plugInClass;
    ComPtr<IPluginLinker> linker;
    ComPtr<ILinkerProperties> props;
    ComPtr<IBaseFilter> filter;
    CFilter* wrapper = nullptr;
};

// AddRef answering 2 shows that the count was 1 on return from the creator; the two releases then
// take it to 1 and 0.
TEST(SurroundLinkerCreation, CreatorHandsOutTheOnlyReference) {
    EXPECT_EQ(CreateFilterInstance(nullptr), E_POINTER);
    IUnknown* made = nullptr;
    ASSERT_EQ(CreateFilterInstance(&made), S_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->AddRef(), 2u);
    EXPECT_EQ(made->Release(), 1u);
    EXPECT_EQ(made->Release(), 0u);
}

TEST_F(SurroundLinkerTest, EveryFaceSharesOneIdentityAndTheFilterHasNoPinsOrState) {
    // COM identifies an object by the pointer it returns for IUnknown, so each face is asked for
    // that and compared with this one instead of comparing the face pointers, which may differ.
    ComPtr<IUnknown> identity = Face<IUnknown>(filter.Get());
    for (const GUID& iid : {uuidof<IDispatch>(), uuidof<ISpecifyPropertyPages>(), uuidof<IMfxSoftSynth>(),
                            uuidof<IVSTWrapper>(), uuidof<IPluginLinker>(), uuidof<ILinkerProperties>(),
                            uuidof<IBaseFilter>()}) {
        // A face can be called through IUnknown whatever its real type, because each COM interface
        // begins with those three methods. The Release at the end of the loop body balances the
        // QueryInterface, so the loop leaves the count as it was.
        IUnknown* face = nullptr;
        ASSERT_EQ(filter->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK);
        EXPECT_EQ(Face<IUnknown>(face).Get(), identity.Get());
        face->Release();
    }
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SurroundLinker);
    // S_FALSE is a success code, so a caller testing with SUCCEEDED carries on although nothing
    // changed state.
    EXPECT_EQ(filter->Stop(), S_FALSE);
    EXPECT_EQ(filter->Pause(), S_FALSE);
    EXPECT_EQ(filter->Run(0), S_FALSE);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.GetAddressOf()), S_OK);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    // The enumerator itself is handed out, but asking it for one pin must yield none: a return
    // other than S_OK and a fetched count of 0.
    EXPECT_NE(pins->Next(1, &pin, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    auto dispatch = Face<IDispatch>(filter.Get());
    std::uint32_t n = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&n), E_NOTIMPL);
}

TEST_F(SurroundLinkerTest, ProcessingAndSoftSynthSlotsAnswerTheirFixedCodes) {
    WAVEFORMATEX flt{};
    flt.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    WAVEFORMATEX pcm{};
    // Tag 1 is plain PCM. The other fields of both formats stay zero, so the tag alone makes the
    // difference between the accepted and the refused rows.
    pcm.wFormatTag = 1;
    struct Row {
        const char* slot;
        HRESULT got;
        HRESULT want;
    };
    // The soft-synth slots are called through their interface, as a host would call them.
    IMfxSoftSynth* synth = wrapper;
    std::int32_t value = 0;
    IMfxSynthNames* names = nullptr;
    // The calls run while this array is being filled, in the order listed, because a braced list
    // is evaluated from left to right. Allocate, enable, seek and free therefore happen in that
    // sequence, and all the results exist before the first is checked. The four "empty" rows
    // answer S_OK since there are no instances to forward to.
    const Row rows[] = {
        {"initialise", wrapper->Initialize(), S_OK},
        {"float input", wrapper->IsValidInputFormat(&flt), S_OK},
        {"pcm input", wrapper->IsValidInputFormat(&pcm), VFW_E_TYPE_NOT_ACCEPTED},
        {"float output", wrapper->IsValidOutputFormat(&flt), S_OK},
        {"pcm output", wrapper->IsValidOutputFormat(&pcm), VFW_E_TYPE_NOT_ACCEPTED},
        {"float transform", wrapper->IsValidTransform(&flt, &flt), S_OK},
        {"mixed transform", wrapper->IsValidTransform(&flt, &pcm), VFW_E_TYPE_NOT_ACCEPTED},
        {"suggest", wrapper->SuggestOutputFormat(&flt), S_OK},
        {"process", wrapper->Process(0, 0, nullptr, nullptr, 0, 0, 0, 0), S_FALSE},
        {"allocate", wrapper->AllocateResources(0), S_OK},
        {"enable", wrapper->SetEnabled(1), S_OK},
        {"seek", wrapper->Seek(0, 0), S_FALSE},
        {"free", wrapper->FreeResources(), S_OK},
        {"flush", wrapper->Flush(), S_OK},
        {"discontinuity", wrapper->Discontinuity(), S_OK},
        {"get latency", wrapper->GetLatency(nullptr), E_NOTIMPL},
        {"set latency", wrapper->SetLatency(0), E_NOTIMPL},
        {"events", synth->OnEvents(0, 0, 0, nullptr), S_FALSE},
        {"input", synth->OnInput(nullptr, 0), S_FALSE},
        {"patch a", synth->QueryPatchA(0, &value), S_FALSE},
        {"patch b", synth->QueryPatchB(0, &value), S_FALSE},
        {"note names test", synth->TestNoteNames(0, 0), S_FALSE},
        {"patch names", synth->GetPatchNames(0, &names), S_FALSE},
        {"note names", synth->GetNoteNames(0, 0, &names), S_FALSE},
        {"controller names", synth->GetControllerNames(&names), S_FALSE},
        {"rpn names", synth->GetRpnNames(&names), S_FALSE},
        {"nrpn names", synth->GetNrpnNames(&names), S_FALSE},
        {"empty disconnect", synth->Disconnect(), S_OK},
        {"empty start", synth->OnStart(5), S_OK},
        {"empty loop", synth->OnLoop(1, 2), S_OK},
        {"empty stop", synth->OnStop(5), S_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.want) << row.slot;

    const std::int32_t hooks[] = {wrapper->WantsEvents(),   wrapper->WantsTransport(),
                                  wrapper->WantsLiveInput(), wrapper->HasPatchNames(),
                                  wrapper->HasNoteNames(),   wrapper->GetDefaultPatch(),
                                  wrapper->GetPatchCount(),  wrapper->GetActiveVoiceCount()};
    // Read in the order of the array above: events, transport and live input are wanted (1, 1, 1),
    // there are no patch or note names (0, 0), the default patch is -1, and there are no patches
    // or active voices (0, 0). Comparing whole vectors prints the full list on a mismatch.
    EXPECT_EQ(std::vector<std::int32_t>(std::begin(hooks), std::end(hooks)),
              (std::vector<std::int32_t>{1, 1, 1, 0, 0, -1, 0, 0}));
}

TEST(SurroundLinkerInstrument, AnswersItsOwnFacesAndNoQuery) {
    // The count starts at 1 with `new`, and the QueryInterface below makes it 2. That is why the
    // releases at the end must answer 1 and then 0.
    auto* instrument = new CDxiInstrument();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(instrument->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(instrument));
    void* other = &other;
    // `other` starts out holding its own address, so finding it null afterwards proves that the
    // failed query cleared it.
    EXPECT_EQ(instrument->QueryInterface(uuidof<IMfxSoftSynth>(), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    std::int32_t value = 0;
    IMfxSynthNames* names = nullptr;
    char name[256] = {};
    const HRESULT answers[] = {instrument->GetName(name),             instrument->QueryPatchA(0, &value),     instrument->QueryPatchB(0, &value),
                               instrument->TestNoteNames(0, 0),        instrument->GetPatchNames(0, &names),
                               instrument->GetNoteNames(0, 0, &names), instrument->GetControllerNames(&names),
                               instrument->GetRpnNames(&names),        instrument->GetNrpnNames(&names)};
    for (HRESULT hr : answers)
        EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(instrument->Release(), 0u);
}

TEST_F(SurroundLinkerTest, ConnectWithoutInstancesReleasesTheContext) {
    RecordingUI context;  // any counted object will do
    // This is the reference that Connect takes over from its caller. With no instance to pass the
    // context to, it must still be released, which brings the count from 1 to 0.
    context.AddRef();
    EXPECT_EQ(wrapper->Connect(&context), S_FALSE);
    EXPECT_EQ(context.refs, 0u);
}

TEST_F(SurroundLinkerTest, InitMakesOneInstancePerGroupAndTakesTheFirstInstancesParameters) {
    CSurroundConfig bus = Format(15);
    // With no plug-in class stored yet, a null class leaves nothing to create. The refusal must
    // not mark the linker as initialised, since Start below calls Init again and expects S_OK.
    EXPECT_EQ(linker->Init(GUID_NULL, &bus), E_UNEXPECTED);
    Start(&bus);
    EXPECT_EQ(Instances(), 4u);
    EXPECT_EQ(gLinkerTestLog.made.size(), 4u);
    // Format 15 has six channels in four groups: front pair, back pair, then centre and LFE alone.
    // A second value of 0 means that the slot is empty.
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x1, 0x2}, {0x10, 0x20}, {0x4, 0}, {0x8, 0}}));
    // The parameters are not added up over the instances: four instances of one class would give a
    // multiple of four, and 2 is not.
    EXPECT_EQ(wrapper->MergedParamCount(), 2u);
    std::int32_t has = 0;
    EXPECT_EQ(props->HasParameters(&has), S_OK);
    EXPECT_EQ(has, 1);
    std::uint32_t channels = 0;
    EXPECT_EQ(linker->GetChannelsPerInstance(&channels), S_OK);
    EXPECT_EQ(channels, 2u);

    // A second Init changes nothing.
    CSurroundConfig other = Format(2);
    // Format 2 would make three groups, so a count still at 4 shows that the new bus was ignored
    // as well as the new class.
    EXPECT_EQ(linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &other), S_FALSE);
    EXPECT_EQ(Instances(), 4u);
    EXPECT_EQ(gLinkerTestLog.made.size(), 4u);

    std::vector<IUnknown*> filters;
    EXPECT_EQ(linker->GetInstanceFilters(&filters), S_OK);
    // The list has the order in which the instances were created, so its index is the instance
    // index.
    EXPECT_EQ(filters, gLinkerTestLog.made);
    IUnknown* none = nullptr;
    EXPECT_EQ(linker->GetInstanceFilter(4, &none), E_INVALIDARG);
}

// Passing the linker's own class to Init means "use the class already stored". SetPlugInClass
// stores its value even when it answers E_FAIL for want of a host, and Init relies on that here.
TEST_F(SurroundLinkerTest, InitWithTheLinkersOwnClassKeepsTheStoredPlugInClass) {
    EXPECT_EQ(linker->SetPlugInClass(vexil_test::CLSID_LinkerTestPlugIn), E_FAIL);  // no host to tell
    CSurroundConfig bus = Format(17);
    EXPECT_EQ(linker->Init(CLSID_SurroundLinker, &bus), S_OK);
    CLSID held{};
    EXPECT_EQ(linker->GetPlugInClass(&held), S_OK);
    EXPECT_EQ(held, vexil_test::CLSID_LinkerTestPlugIn);
    EXPECT_EQ(Instances(), 4u);

    RecordingCallback host;
    EXPECT_EQ(linker->SetCallback(&host), S_OK);
    EXPECT_EQ(linker->SetPlugInClass(vexil_test::CLSID_LinkerTestPlugIn), S_OK);
    EXPECT_EQ(host.plugInChanged, 1);
    // Taking the callback away answers S_FALSE. It is done here because `host` is a local that
    // ends with the test, before the fixture's linker does.
    EXPECT_EQ(linker->SetCallback(nullptr), S_FALSE);
}

// Instance records follow the channel grouping and not the success of creation, so four are
// counted although none has a filter. Code that walks the instances must therefore expect a record
// with no filter.
TEST_F(SurroundLinkerTest, APlugInThatCannotBeMadeLeavesItsRecordWithoutFilter) {
    gLinkerTestLog.failCreation = true;
    CSurroundConfig bus = Format(15);
    EXPECT_EQ(linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &bus), E_FAIL);
    EXPECT_EQ(Instances(), 4u);
    IUnknown* f = nullptr;
    // E_FAIL marks a record that exists without a filter; an index past the last record gives
    // E_INVALIDARG instead.
    EXPECT_EQ(linker->GetInstanceFilter(0, &f), E_FAIL);
    EXPECT_EQ(wrapper->OnStart(3), S_FALSE);  // the last instance has no filter
    EXPECT_EQ(wrapper->SetBufferSize(64), S_FALSE);
    CAUUID pages{};
    EXPECT_EQ(Face<ISpecifyPropertyPages>(filter.Get())->GetPages(&pages), E_FAIL);
}

TEST_F(SurroundLinkerTest, PagesRepeatPerInstanceWithTheLinkersPageLast) {
    auto pages = Face<ISpecifyPropertyPages>(filter.Get());
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    CAUUID list{};
    EXPECT_EQ(pages->GetPages(&list), E_UNEXPECTED);  // no instances yet
    CSurroundConfig bus = Format(14);  // front pair, back pair, centre: three instances
    Start(&bus);
    ASSERT_EQ(Instances(), 3u);
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Three instances with two pages each, plus the linker's own page: 3 * 2 + 1 = 7.
    ASSERT_EQ(list.cElems, 7u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(list.pElems[i], i % 2 == 0 ? vexil_test::kLinkerTestPageA : vexil_test::kLinkerTestPageB) << i;
    EXPECT_EQ(list.pElems[6], CLSID_SurroundLinkerPage);
    // The page array is allocated by GetPages with the COM task allocator, and freeing it is up to
    // the caller.
    CoTaskMemFree(list.pElems);
    std::uint32_t perInstance = 0;
    EXPECT_EQ(linker->GetPagesPerInstance(&perInstance), S_OK);
    // The linker's own page is not counted here, so this is 2 although the list above has 7
    // entries.
    EXPECT_EQ(perInstance, 2u);
}

// Covers the fan-out to the instances. Without instances SetBufferSize answers S_FALSE, while
// OnStart in the same state answers S_OK.
TEST_F(SurroundLinkerTest, TransportCallsAndTheBufferSizeReachEveryInstance) {
    EXPECT_EQ(wrapper->SetBufferSize(64), S_FALSE);  // no instances
    CSurroundConfig bus = Format(15);
    Start(&bus);
    EXPECT_EQ(wrapper->OnStart(480), S_OK);
    // The parentheses build four entries of 480, one for each instance; braces would mean a list
    // of two numbers.
    EXPECT_EQ(gLinkerTestLog.starts, (std::vector<std::int32_t>(4, 480)));
    EXPECT_EQ(wrapper->SetBufferSize(256), S_OK);
    EXPECT_EQ(gLinkerTestLog.bufferSizes, (std::vector<std::uint32_t>(4, 256)));

    // Each synth instance holds a reference of its own; the caller's is given back.
    RecordingUI context;
    // The count goes from 1 to 5 as four instances each take a reference, then to 4 when Connect
    // releases the one made here.
    context.AddRef();
    EXPECT_EQ(wrapper->Connect(&context), S_OK);
    EXPECT_EQ(gLinkerTestLog.connected, gLinkerTestLog.made);
    EXPECT_EQ(context.refs, 4u);
    // Dropping the three faces destroys the wrapper, so the raw `wrapper` pointer must not be used
    // below this line.
    linker.Reset();
    props.Reset();
    filter.Reset();  // the wrapper and its instances go, each releasing its context
    EXPECT_EQ(context.refs, 0u);
    EXPECT_EQ(gLinkerTestLog.gone.size(), 4u);
}

TEST_F(SurroundLinkerTest, InstancePinsComeFromTheInstanceFilters) {
    IPin* pin = nullptr;
    EXPECT_EQ(linker->GetInstancePin(PINDIR_INPUT, 0, &pin), E_FAIL);  // not initialised
    CSurroundConfig bus = Format(15);
    Start(&bus);
    for (PIN_DIRECTION dir : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        ASSERT_EQ(linker->GetInstancePin(dir, 2, &pin), S_OK);
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.dir, dir);
        EXPECT_EQ(static_cast<IUnknown*>(info.pFilter), InstanceFilter(2));
        // QueryPinInfo returns the owning filter with a reference added, which the caller has to
        // give back.
        info.pFilter->Release();
    }
    // An index past the last instance gives E_UNEXPECTED once the linker is initialised; before
    // Init the same call gives E_FAIL.
    EXPECT_EQ(linker->GetInstancePin(PINDIR_INPUT, 4, &pin), E_UNEXPECTED);
}

TEST_F(SurroundLinkerTest, ACapsuleHostingTheWrapperSizesEveryInstanceAndCountsOnePinEach) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    CDxFilterCapsule capsule;
    ASSERT_EQ(capsule.CreateGraph(), S_OK);
    // The capsule gets the bus before the filter, so the surround layout is already known when the
    // linker is attached.
    ASSERT_EQ(capsule.SetSurroundConfig(&bus), S_OK);
    ASSERT_EQ(capsule.SetFilter(filter.Get()), S_OK);
    IPluginLinker* hosted = nullptr;
    EXPECT_EQ(capsule.GetLinker(&hosted), S_OK);
    EXPECT_EQ(hosted, linker.Get());
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    capsule.GetInputCount(&inputs);
    capsule.GetOutputCount(&outputs);
    EXPECT_EQ(inputs, 4u);
    EXPECT_EQ(outputs, 4u);
    // The stream is the bus's; the block size reaches every linked instance.
    std::uint32_t channels = 0;
    EXPECT_EQ(capsule.GetInputChannels(0, &channels), S_OK);
    // Pins and channels are counted differently: four inputs, one per instance, but six channels
    // on the bus, as 2 + 2 + 1 + 1.
    EXPECT_EQ(channels, 6u);
    // Empties the log so that the comparison below sees just the sizes sent by SetBlockSizes, not
    // any recorded while the filter was being attached.
    gLinkerTestLog.bufferSizes.clear();
    ASSERT_EQ(capsule.SetBlockSizes(32, 32), S_OK);
    EXPECT_EQ(gLinkerTestLog.bufferSizes, (std::vector<std::uint32_t>(4, 32)));
    ASSERT_EQ(capsule.SetFilter(nullptr), S_OK);
}

// ---- surround changes ------------------------------------------------------------------------

class SurroundLinkerRebuildTest : public SurroundLinkerTest {
protected:
    // The base SetUp comes first because it creates the linker. The audio document is made but not
    // set active, so each test decides when a rebuild under a host may succeed.
    void SetUp() override {
        SurroundLinkerTest::SetUp();
        ASSERT_TRUE(documents.Registered());
        doc = documents.NewDocument(&time);
        ASSERT_TRUE(doc);
        auto topo = std::make_unique<vexil_test::ScriptedTopology>();
        // The raw pointer is taken before the move hands the topology to the audio document; it is
        // valid as long as that document is.
        topology = topo.get();
        audio = CAudDocument::Create(doc.Get(), 44100, 16, 0, std::move(topo));
        ASSERT_NE(audio, nullptr);
    }
    // The document stops being the active one before it is deleted, so the linker, which is
    // destroyed after TearDown, cannot find it through the active pointer. `audio` is null if
    // SetUp stopped early.
    void TearDown() override {
        SetActiveAudioDocument(nullptr);
        if (audio)
            audio->Delete();
    }

    vexil_test::PelmoxaDocuments documents;
    // Passed by address to NewDocument and declared before `doc`, so it is still there when the
    // document reference is released.
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    CAudDocument* audio = nullptr;
    vexil_test::ScriptedTopology* topology = nullptr;
};

TEST_F(SurroundLinkerRebuildTest, ShrinkingTheFormatRemovesOnlyTheSurplusInstanceInsideTheHostsBracket) {
    CSurroundConfig five = Format(15);
    Start(&five);
    ASSERT_EQ(Instances(), 4u);
    RecordingCallback host;
    linker->SetCallback(&host);
    RecordingUI ui;
    linker->SetUICallback(&ui);
    props->SetInstanceBypass(0, 1);

    // The same format again: nothing happens.
    CSurroundConfig sameFormat = Format(15);
    EXPECT_EQ(linker->SetSurroundConfig(&sameFormat), S_FALSE);
    EXPECT_TRUE(host.journal.empty());

    CSurroundConfig four = Format(14);
    // With a host callback set, a rebuild needs an active audio document. The refusal leaves the
    // four instances in place but already stores the new format, which is why asking for 14 again
    // counts as no change.
    EXPECT_EQ(linker->SetSurroundConfig(&four), E_FAIL);  // no active audio document
    SetActiveAudioDocument(audio);
    CSurroundConfig fourAgain = Format(14);
    // The wrapper already holds format 14's descriptor from the refused call.
    EXPECT_EQ(linker->SetSurroundConfig(&fourAgain), S_FALSE);

    CSurroundConfig back = Format(15);
    // Format 15 differs from the stored 14, so this is a real change, and with an active document
    // it succeeds. It brings the stored format back in line with the four instances.
    EXPECT_EQ(linker->SetSurroundConfig(&back), S_OK);
    EXPECT_EQ(Instances(), 4u);
    // The change back to 15 may have left entries of its own, so the logs are emptied to show the
    // shrinking step alone.
    host.journal.clear();
    topology->edits.clear();
    const std::vector<IUnknown*> before = gLinkerTestLog.made;
    gLinkerTestLog.disconnected.clear();
    props->SetInstanceBypass(1, 1);

    CSurroundConfig shrunk = Format(14);
    EXPECT_EQ(linker->SetSurroundConfig(&shrunk), S_OK);
    EXPECT_EQ(Instances(), 3u);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"begin", "end 7"}));
    EXPECT_EQ(topology->edits, (std::vector<std::uint32_t>{0x17}));
    // The edits opened during the rebuild have all been closed again.
    EXPECT_EQ(topology->openEdits, 0);
    // Format 14 is format 15 without the LFE bit 0x8. That group was the fourth, so the instance
    // at index 3 is the one disconnected; the first three keep the very filters they had before.
    EXPECT_EQ(gLinkerTestLog.disconnected, (std::vector<IUnknown*>{before[3]}));
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(InstanceFilter(i), before[i]) << i;
    // Every remaining instance runs again, and the window heard of it.
    std::int32_t bypassed = 1;
    // The flag starts at 1, so reading 0 proves that the call wrote it and that the rebuild
    // cleared the bypass set above.
    EXPECT_EQ(linker->GetInstanceBypass(1, &bypassed), S_OK);
    EXPECT_EQ(bypassed, 0);
    EXPECT_GE(ui.instancesChanged, 2);
    EXPECT_EQ(ui.presetsChanged, 2);
    EXPECT_EQ(ui.states, (std::vector<std::uint32_t>{0, 0, 0}));
    linker->SetUICallback(nullptr);
    // Removing the callback must drop the linker's references to it, because `ui` is a local that
    // is gone before the linker.
    EXPECT_EQ(ui.refs, 0u);
}

// The active audio document is required only when a host callback is set. Here there is neither,
// and going from four groups to two still works.
TEST_F(SurroundLinkerTest, WithoutAHostAFormatChangeRebuildsDirectly) {
    CSurroundConfig five = Format(17);
    Start(&five);
    CSurroundConfig quad = Format(6);  // front and back pairs
    EXPECT_EQ(linker->SetSurroundConfig(&quad), S_OK);
    EXPECT_EQ(Instances(), 2u);
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x1, 0x2}, {0x10, 0x20}}));
}

TEST_F(SurroundLinkerTest, MonoModeGivesOneInstancePerChannelInMaskOrder) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    EXPECT_EQ(linker->SetChannelsPerInstance(3), E_INVALIDARG);
    // Changing the mode after Init regroups at once. The order changes too: in mono mode the
    // centre, 0x4, comes before the back pair, while pair mode puts the back pair first.
    EXPECT_EQ(linker->SetChannelsPerInstance(1), S_OK);
    EXPECT_EQ(Instances(), 6u);
    EXPECT_EQ(wrapper->ChannelConfig(),
              (Pairs{{0x1, 0}, {0x2, 0}, {0x4, 0}, {0x8, 0}, {0x10, 0}, {0x20, 0}}));
    std::int32_t mono = 0;
    EXPECT_EQ(props->IsMonoMode(&mono), S_OK);
    EXPECT_EQ(mono, 1);
}

// ---- the grouping table ----------------------------------------------------------------------

TEST(LinkerChannelTable, EveryFormatGroupsItsPairsAndSingleSpeakers) {
    struct Row {
        std::vector<std::uint32_t> formats;
        std::vector<std::uint32_t> masks;
    };
    const std::vector<Row> table = {
        {{0}, {0x3, 0x8}},
        {{1}, {0x3, 0x4}},
        {{2}, {0x3, 0x4, 0x8}},
        {{3}, {0x3, 0x100}},
        {{4}, {0x3, 0x100, 0x8}},
        {{5, 6}, {0x3, 0x30}},
        {{7, 8, 9}, {0x3, 0x30, 0x8}},
        {{10, 11, 12}, {0x3, 0x4, 0x100}},
        {{13}, {0x3, 0x4, 0x100, 0x8}},
        {{14}, {0x3, 0x30, 0x4}},
        {{15, 16, 17}, {0x3, 0x30, 0x4, 0x8}},
        {{18, 19}, {0x3, 0x30, 0x4, 0x100}},
        {{20}, {0x3, 0x30, 0x600}},
        {{21, 23}, {0x3, 0x30, 0x4, 0x100, 0x8}},
        {{22}, {0x3, 0x30, 0x600, 0x8}},
        {{24, 26}, {0x3, 0x30, 0x4, 0x600}},
        {{25}, {0x3, 0x30, 0x4, 0xC0}},
        {{27}, {0x3, 0x30, 0x4, 0xC0, 0x8}},
        {{28, 29}, {0x3, 0x30, 0x4, 0x600, 0x8}},
        {{30, 32}, {0x3, 0x30, 0x4, 0x100, 0x600}},
        {{31}, {0x3, 0x30, 0x4, 0xC0, 0x100}},
        {{33}, {0x3, 0x30, 0x4, 0xC0, 0x100, 0x8}},
        {{34, 35}, {0x3, 0x30, 0x4, 0x100, 0x600, 0x8}},
    };
    std::vector<bool> seen(36, false);
    for (const Row& row : table) {
        std::vector<linker::ChannelPair> want;
        for (std::uint32_t mask : row.masks) {
            // Isolates the lowest set bit. For 0x30, ~mask + 1 is 0xFFFFFFD0, and the AND gives
            // 0x10; the bit left over, 0x20, becomes the second channel. A single speaker such as
            // 0x8 leaves 0 there.
            const std::uint32_t low = mask & (~mask + 1);
            want.push_back({low, mask & ~low});
        }
        for (std::uint32_t f : row.formats) {
            std::vector<linker::ChannelPair> got;
            // The channel count is passed as 0 and the mask with all eleven bits set, yet the
            // groups must match the table: in pair mode they come from the format id.
            EXPECT_EQ(linker::GroupChannels(f, 0x7FF, 0, 2, &got), S_OK) << f;
            EXPECT_EQ(got, want) << "format " << f;
            seen[f] = true;
        }
    }
    // Ids 0 to 35 must each appear in some row, so a format dropped from the table fails here.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 36);
    std::vector<linker::ChannelPair> got{{1, 2}};
    // 36 is the first id past the table. `got` is filled beforehand, so finding it empty shows
    // that the failing call cleared it.
    EXPECT_EQ(linker::GroupChannels(36, 0x3F, 6, 2, &got), E_FAIL);
    EXPECT_TRUE(got.empty());
    // Mono mode: one channel per group, in bit order; a bus mask short of its count fails.
    EXPECT_EQ(linker::GroupChannels(15, 0x3F, 7, 1, &got), E_FAIL);
    // The mask 0x3F has six bits but the count asks for seven. The call fails, yet the six groups
    // it found stay in the output, so the result code has to be checked before the list is used.
    EXPECT_EQ(got.size(), 6u);
}

// The index is zero-based and counts set bits, not bit positions: in 0x30, index 0 is 0x10 and
// index 1 is 0x20. Bit 0x800 lies past the eleven and is ignored, and an index that finds no bit,
// however large, gives 0.
TEST(LinkerChannelTable, NthChannelBitCountsOnlyTheElevenSpeakerBits) {
    EXPECT_EQ(linker::NthChannelBit(0, 0x30), 0x10u);
    EXPECT_EQ(linker::NthChannelBit(1, 0x30), 0x20u);
    EXPECT_EQ(linker::NthChannelBit(2, 0x30), 0u);
    EXPECT_EQ(linker::NthChannelBit(0, 0x800), 0u);
    EXPECT_EQ(linker::NthChannelBit(0xFFFFFFFFu, 0x1), 0u);
    EXPECT_EQ(linker::NthChannelBit(10, 0x7FF), 0x400u);
}

// ---- moving channels -------------------------------------------------------------------------

TEST_F(SurroundLinkerTest, AssigningAChannelSwapsItWithTheInstanceThatHadIt) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    const std::uint32_t backLeft = ChannelOf(bus, kSpeakerBackLeft);
    EXPECT_EQ(props->AssignChannel(0, 0, backLeft), S_OK);
    // Slot 0 of the first instance held 0x1 and takes 0x10; the second instance, which had 0x10,
    // gets 0x1 in the same slot. No channel is lost or held twice.
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x10, 0x2}, {0x1, 0x20}, {0x4, 0}, {0x8, 0}}));
    // Where each channel now enters.
    std::uint32_t index = 9;
    // Both outputs start at 9, a value the lookup cannot give here, so the checks prove that it
    // wrote them. `second` is 0 for the first slot of a pair and 1 for the second.
    std::int32_t second = 9;
    EXPECT_EQ(linker->FindChannelInstance(0x1, &index, &second), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(linker->FindChannelInstance(0x20, &index, &second), S_OK);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(linker->FindChannelInstance(0x100, &index, &second), S_FALSE);
    EXPECT_EQ(linker->FindChannelInstance(0x1, nullptr, &second), E_POINTER);

    // The channel the slot already holds.
    EXPECT_EQ(props->AssignChannel(0, 0, backLeft), S_FALSE);
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x10, 0x2}, {0x1, 0x20}, {0x4, 0}, {0x8, 0}}));
    // A channel the bus does not have, and a row past the one that may be added.
    EXPECT_EQ(props->AssignChannel(0, 0, 6), E_FAIL);
    // With four instances, row 4 is the one that may be added and row 5 is out of range. Channel
    // indexes on this bus run from 0 to 5, which is why 6 was refused above.
    EXPECT_EQ(props->AssignChannel(5, 0, backLeft), E_INVALIDARG);
    // The row after the last instance needs a host.
    EXPECT_EQ(props->AssignChannel(4, 0, backLeft), E_FAIL);
}

TEST_F(SurroundLinkerTest, MovingLfeIntoTheCentreInstanceLeavesAnEmptyInstanceReportedBypassed) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    RecordingUI ui;
    linker->SetUICallback(&ui);
    // Setting the callback is enough to send the current states; no Refresh is needed for the
    // first set.
    EXPECT_EQ(ui.states, (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(props->AssignChannel(2, 1, ChannelOf(bus, kSpeakerLfe)), S_OK);
    // The centre's second slot was empty, so the swap hands that 0 to the instance that held LFE.
    // The instance stays in the list with both slots empty instead of being removed.
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x1, 0x2}, {0x10, 0x20}, {0x4, 0x8}, {0, 0}}));
    EXPECT_EQ(Instances(), 4u);
    EXPECT_EQ(props->Refresh(0), S_OK);
    // Nobody set a bypass; the 1 is reported because the fourth instance has no channels left.
    EXPECT_EQ(ui.states, (std::vector<std::uint32_t>{0, 0, 0, 1}));
    std::uint32_t bit = 5;
    // An empty slot answers S_FALSE and writes 0. An instance index past the end gives the same
    // code, not an error.
    EXPECT_EQ(linker->GetInstanceChannel(3, 0, &bit), S_FALSE);
    EXPECT_EQ(bit, 0u);
    EXPECT_EQ(linker->GetInstanceChannel(4, 0, &bit), S_FALSE);
    linker->SetUICallback(nullptr);
}

TEST_F(SurroundLinkerRebuildTest, TheRowAfterTheLastInstanceAddsOneInsideTheHostsBracket) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    RecordingCallback host;
    linker->SetCallback(&host);
    SetActiveAudioDocument(audio);
    EXPECT_EQ(props->AssignChannel(4, 0, ChannelOf(bus, kSpeakerLfe)), S_OK);
    EXPECT_EQ(Instances(), 5u);
    EXPECT_EQ(host.journal, (std::vector<std::string>{"begin", "end 7"}));
    EXPECT_EQ(topology->edits, (std::vector<std::uint32_t>{0x17}));
    // LFE moves to the new fifth instance and the fourth stays behind empty, so the indexes of the
    // existing instances do not shift.
    EXPECT_EQ(wrapper->ChannelConfig(), (Pairs{{0x1, 0x2}, {0x10, 0x20}, {0x4, 0}, {0, 0}, {0x8, 0}}));
}

TEST_F(SurroundLinkerTest, BypassIsPerInstanceAndReachesTheWindow) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    RecordingUI ui;
    linker->SetUICallback(&ui);
    EXPECT_EQ(props->SetInstanceBypass(4, 1), E_FAIL);
    std::int32_t flag = 0;
    EXPECT_EQ(linker->GetInstanceBypass(4, &flag), E_FAIL);
    EXPECT_EQ(props->SetInstanceBypass(1, 1), S_OK);
    // The new state reaches the window as part of the call, without a Refresh.
    EXPECT_EQ(ui.states, (std::vector<std::uint32_t>{0, 1, 0, 0}));
    EXPECT_EQ(props->GetInstanceBypass(1, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(linker->GetInstanceBypass(0, &flag), S_OK);
    // `flag` still held the 1 read from instance 1, so the 0 must have been written by this call.
    EXPECT_EQ(flag, 0);
    linker->SetUICallback(nullptr);
}

// ---- texts -----------------------------------------------------------------------------------

TEST_F(SurroundLinkerTest, LabelsAndCaptionsNameEachInstancesChannels) {
    CSurroundConfig bus = Format(15);
    Start(&bus);
    // The expected texts are taken from the format description itself, so the test checks how the
    // linker combines the labels without fixing their wording.
    CSurroundFormat names(15);
    auto label = [&](std::uint32_t speaker) {
        CString text;
        names.GetChannelLabel(ChannelOf(bus, speaker), &text);
        return std::u16string(text.GetString());
    };
    const std::u16string left = label(kSpeakerFrontLeft);
    const std::u16string right = label(kSpeakerFrontRight);
    const std::u16string centre = label(kSpeakerFrontCentre);
    // Guards the comparisons below, which would prove little if the labels were empty.
    ASSERT_FALSE(left.empty());

    CString name;
    // The last argument selects the text: 1 gives the short label, 0 the longer display name.
    EXPECT_EQ(props->GetInstanceChannelName(0, 1, &name, 1), S_OK);
    EXPECT_EQ(std::u16string(name.GetString()), right);
    EXPECT_EQ(props->GetInstanceChannelName(2, 1, &name, 1), E_FAIL);  // the centre has no partner
    EXPECT_EQ(props->GetInstanceChannelName(0, 0, &name, 0), S_OK);
    CString display;
    names.GetChannelDisplayName(ChannelOf(bus, kSpeakerFrontLeft), &display);
    EXPECT_EQ(std::u16string(name.GetString()), std::u16string(display.GetString()));
    std::vector<CString> all;
    EXPECT_EQ(props->GetChannelNames(&all), S_OK);
    EXPECT_EQ(all.size(), 6u);

    const CString longText(u"ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 characters
    // A text of 24 characters is cut to its first 20, A to T, and three dots are added. The
    // channel prefix does not count towards the 20.
    EXPECT_EQ(std::u16string(wrapper->MakeInstanceLabel(0, longText).GetString()),
              left + u"/" + right + u": ABCDEFGHIJKLMNOPQRST...");
    EXPECT_EQ(std::u16string(wrapper->MakeInstanceLabel(2, CString(u"Gain")).GetString()), centre + u": Gain");

    // Empty the third instance: it is named by its number.
    EXPECT_EQ(props->AssignChannel(3, 1, ChannelOf(bus, kSpeakerFrontCentre)), S_OK);
    // The centre went to the free second slot of the LFE instance, which left index 2 empty. With
    // no channel to name it, the label falls back to the one-based number, 2 + 1 = 3.
    EXPECT_EQ(std::u16string(wrapper->MakeInstanceLabel(2, CString(u"Gain")).GetString()), u"3: Gain");

    // Captions come once per page of each instance, after the pages were listed.
    CAUUID pages{};
    ASSERT_EQ(Face<ISpecifyPropertyPages>(filter.Get())->GetPages(&pages), S_OK);
    CoTaskMemFree(pages.pElems);
    RecordingUI ui;
    linker->SetUICallback(&ui);
    const std::u16string lfe = label(kSpeakerLfe);
    const std::u16string pair = left + u" / " + right;
    const std::u16string lfeCentre = lfe + u" / " + centre;
    // Four instances with two pages each make eight captions. Captions put spaces around the
    // slash, unlike the instance labels, and show a dash for an empty slot. The last pair follows
    // slot order, so LFE stands before the centre that joined it.
    EXPECT_EQ(ui.captions, (std::vector<std::u16string>{pair, pair, label(kSpeakerBackLeft) + u" / " +
                                                            label(kSpeakerBackRight),
                                                        label(kSpeakerBackLeft) + u" / " + label(kSpeakerBackRight),
                                                        u" - / - ", u" - / - ", lfeCentre, lfeCentre}));
    linker->SetUICallback(nullptr);
}

}  // namespace
