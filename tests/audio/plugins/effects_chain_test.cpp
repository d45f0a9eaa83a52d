// The effects chain with real plug-ins: the test gain and delay libraries inserted, moved,
// bypassed and removed under the topology's edit guard, and buffers passed through them.
#include "tests/audio/plugins/effects_chain_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/data/last_audio_error.h"
#include "audio/graph/params/audio_param_factory.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/eq/eq_proxy.h"
#include "audio/graph/mixer.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/plugin_adapter.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/support/fake_param_connection.h"

namespace {

TEST_F(EffectsChainTest, InsertsMovesAndRemovesUnderTheEditGuard) {
    InsertGains(chain.get(), "ABCD");
    EXPECT_EQ(Names(chain.get()), "ABCD");
    EXPECT_EQ(topology.openEdits, 0);
    EXPECT_EQ(topology.edits, std::vector<std::uint32_t>(4, TOPO_EDIT_DEFAULT));

    struct Case {
        std::int32_t from, to;
        const char* after;
    };
    for (const Case& c : {Case{0, 2, "BACD"}, Case{3, 1, "ADBC"}, Case{1, 1, "ABCD"},
                          Case{0, 4, "BCDA"}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto fresh = MakeChain();
        InsertGains(fresh.get(), "ABCD");
        ASSERT_TRUE(fresh->MovePlugIn(c.from, fresh.get(), c.to));
        EXPECT_EQ(Names(fresh.get()), c.after);
    }

    // Indices outside the chain are refused before anything changes.
    PlugInRef ref = EcxRef(CLSID_TestGainPlugin, "E");
    EXPECT_EQ(chain->InsertPlugIn(5, &ref, 0), E_INVALIDARG);
    EXPECT_EQ(chain->InsertPlugIn(-1, &ref, 0), E_INVALIDARG);
    EXPECT_EQ(chain->InsertPlugIn(0, nullptr, 0), E_POINTER);
    EXPECT_FALSE(chain->MovePlugIn(0, chain.get(), 5));
    EXPECT_FALSE(chain->MovePlugIn(4, chain.get(), 0));
    EXPECT_FALSE(chain->MovePlugIn(0, nullptr, 0));
    EXPECT_FALSE(chain->RemovePlugIn(4));
    EXPECT_FALSE(chain->RemovePlugIn(-1));
    EXPECT_EQ(Names(chain.get()), "ABCD");

    ASSERT_TRUE(chain->RemovePlugIn(1));
    EXPECT_EQ(Names(chain.get()), "ACD");
    EXPECT_EQ(chain->RemoveAllPlugIns(), S_OK);
    EXPECT_EQ(chain->GetPlugInCount(), 0);
    EXPECT_EQ(topology.openEdits, 0);
}

TEST_F(EffectsChainTest, InsertionNeedsADocumentAndAKnownClass) {
    CEffectsBin* raw = nullptr;
    ASSERT_EQ(CEffectsBin::Create(&raw, nullptr, 1), S_OK);
    std::unique_ptr<CEffectsBin> detached(raw);
    PlugInRef ref = EcxRef(CLSID_TestGainPlugin, "A");
    EXPECT_EQ(detached->InsertPlugIn(0, &ref, 0), E_POINTER);
    EXPECT_EQ(detached->GetPlugInCount(), 0);

    PlugInRef unknown = EcxRef(platform::com::guidOf("0F1E2D3C-4B5A-4968-8776-655443322110"), "X");
    EXPECT_TRUE(FAILED(chain->InsertPlugIn(0, &unknown, 0)));
    EXPECT_EQ(chain->GetPlugInCount(), 0);
    EXPECT_TRUE(topology.edits.empty());  // refused before the graph was touched
}

TEST_F(EffectsChainTest, ReportsEachPlugInAndGivesRepeatedIdentifiersAFreshOne) {
    PlugInRef a = EcxRef(CLSID_TestGainPlugin, "First gain", 1);
    ASSERT_EQ(chain->InsertPlugIn(0, &a, 0), S_OK);
    EXPECT_NE(a.instanceId, GUID_NULL);  // the chain made one

    PlugInRef info{};
    info.version = 4;
    ASSERT_TRUE(chain->GetPlugInInfo(0, &info));
    EXPECT_EQ(info.version, 4u);  // left as the caller set it
    EXPECT_EQ(info.clsid, CLSID_TestGainPlugin);
    EXPECT_STREQ(info.name, "First gain");
    EXPECT_EQ(info.words[0], 1u);
    EXPECT_EQ(info.words[1], 1u);
    EXPECT_EQ(info.bypassed, 1u);
    EXPECT_EQ(info.instanceId, a.instanceId);
    EXPECT_EQ(info.adapterCreated, 0u);
    EXPECT_FALSE(chain->GetPlugInInfo(1, &info));

    // The same identifier again: the second plug-in gets its own.
    PlugInRef b = EcxRef(CLSID_TestDelayPlugin, "Delay");
    b.instanceId = a.instanceId;
    ASSERT_EQ(chain->InsertPlugIn(1, &b, 0), S_OK);
    EXPECT_NE(b.instanceId, a.instanceId);
    ASSERT_TRUE(chain->GetPlugInInfo(1, &info));
    EXPECT_EQ(info.instanceId, b.instanceId);

    ComPtr<IUnknown> filter;
    ASSERT_TRUE(chain->GetPlugInFilter(1, filter.GetAddressOf()));
    EXPECT_NE(filter.Get(), nullptr);
    EXPECT_FALSE(chain->GetPlugInFilter(2, filter.ReleaseAndGetAddressOf()));
}

TEST_F(EffectsChainTest, RestartKeepsThePlugInsPlayingAndReleaseDropsTheHeldBuffer) {
    InsertGains(chain.get(), "AB");
    ASSERT_EQ(chain->Pause(), S_OK);
    ASSERT_EQ(chain->Run(), S_OK);
    EXPECT_EQ(chain->RestartAll(0), S_OK);
    const float g = kTestGainPluginGain;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g * g);

    // With nothing active the chain holds the buffer for its next output;
    // releasing the engine state lets it go, so nothing stale comes out.
    chain->SetBypassed(TRUE);
    chain->SetPlugInBypass(0, TRUE);
    chain->SetPlugInBypass(1, TRUE);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
    s->SetActualDataLength(kEcxFrames * 8);
    ASSERT_EQ(chain->PutInput(0, s.Get()), S_OK);
    chain->ReleaseEngineState();
    IMediaSample* out = nullptr;
    EXPECT_EQ(chain->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Pass(chain.get(), 0.5f), 0.5f);  // and the next buffer passes as before
}

// Half an engine block, as the matcher is asked for it.
constexpr std::uint32_t kEcxHalf = kEcxFrames / 2;
constexpr LONG kEcxHalfBytes = kEcxFrames * 4;  // stereo floats of half a block

TEST_F(EffectsChainTest, TheBufferMatcherHandsOutTheBlocksTheEngineAskedFor) {
    node_test::EnginePool pool(8, kEcxFrames * 8);
    CBufferMatcher* matcher = chain->GetBufferMatcher();
    ASSERT_NE(matcher, nullptr);

    // An empty chain expects nothing and hands each buffer on whole.
    EXPECT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    EXPECT_EQ(matcher->PendingRequests(), 0u);
    ASSERT_EQ(chain->PutInput(0, MakeBlock(0.75f).Get()), S_OK);
    Taken whole = Take(chain.get());
    EXPECT_EQ(whole.hr, S_OK);
    EXPECT_EQ(whole.bytes, kEcxFrames * 8);
    EXPECT_EQ(whole.first, 0.75f);

    InsertGains(chain.get(), "A");
    const float g = kTestGainPluginGain;
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, CBufferMatcher::kDiscontinuity), S_OK);
    EXPECT_EQ(matcher->PendingRequests(), 2u);
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    Taken first = Take(chain.get());
    EXPECT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.bytes, kEcxHalfBytes);
    EXPECT_EQ(first.first, g);
    EXPECT_FALSE(first.discontinuity);
    // No new input: the plug-in has nothing, the matcher answers from what it gathered.
    Taken second = Take(chain.get());
    EXPECT_EQ(second.hr, S_OK);
    EXPECT_EQ(second.bytes, kEcxHalfBytes);
    EXPECT_EQ(second.first, g);
    EXPECT_TRUE(second.discontinuity);
    EXPECT_EQ(Take(chain.get()).hr, S_FALSE);

    // With every plug-in bypassed the buffer still goes through the matcher, unprocessed.
    chain->SetPlugInBypass(0, TRUE);
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    Taken bypassed = Take(chain.get());
    EXPECT_EQ(bypassed.bytes, kEcxHalfBytes);
    EXPECT_EQ(bypassed.first, 1.0f);
    // What is left waits there until the engine state is released.
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    EXPECT_EQ(matcher->QueuedBytes(), static_cast<std::uint32_t>(kEcxFrames * 8));
    chain->ReleaseEngineState();
    EXPECT_EQ(matcher->QueuedBytes(), 0u);
    EXPECT_EQ(matcher->PendingRequests(), 0u);
    EXPECT_EQ(Take(chain.get()).hr, S_FALSE);

    // A restart drops what was gathered too, and the plug-ins play on.
    chain->SetPlugInBypass(0, FALSE);
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    EXPECT_EQ(Take(chain.get()).first, g);
    ASSERT_EQ(chain->RestartAll(0), S_OK);
    EXPECT_EQ(matcher->QueuedBytes(), 0u);
    EXPECT_EQ(Take(chain.get()).hr, S_FALSE);
    ASSERT_EQ(chain->QueueOutputBytes(kEcxFrames, 0), S_OK);
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);

    // At most 128 requests wait.
    chain->ReleaseEngineState();
    for (std::uint32_t i = 0; i < CBufferMatcher::kRingSize; ++i)
        ASSERT_EQ(chain->QueueOutputBytes(kEcxFrames, 0), S_OK) << i;
    EXPECT_EQ(chain->QueueOutputBytes(kEcxFrames, 0), E_OUTOFMEMORY);
}

// The graph reaches the chain through its bus: the allocator's release of the graph's
// samples empties the matcher, and a chase restarts the plug-ins, dropping what they held.
TEST_F(EffectsChainTest, TheBusReleasesAndChasesItsChainsBuffers) {
    node_test::EnginePool pool(8, kEcxFrames * 8);
    CEffectsBin* bin = nullptr;
    std::unique_ptr<CAudioBus> bus = MakeBusWithChain(0, &bin);
    ASSERT_NE(bin, nullptr);
    InsertGains(bin, "A");
    IBusEffectsChain* queries = bus->GetChainQueries();
    ASSERT_EQ(queries, static_cast<IBusEffectsChain*>(bin));

    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "release" : "chase");
        ASSERT_EQ(queries->QueueOutputBytes(kEcxHalf, 0), S_OK);
        ASSERT_EQ(queries->QueueOutputBytes(kEcxHalf, 0), S_OK);
        ASSERT_EQ(bin->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
        ASSERT_EQ(Take(bin).hr, S_OK);
        ASSERT_GT(bin->GetBufferMatcher()->QueuedBytes(), 0u);
        if (way == 0)
            ASSERT_EQ(bus->ReleaseHeldSamples(), S_OK);
        else
            ASSERT_EQ(queries->ChaseTo(960), S_OK);
        EXPECT_EQ(bin->GetBufferMatcher()->QueuedBytes(), 0u);
        EXPECT_EQ(bin->GetBufferMatcher()->PendingRequests(), 0u);
        EXPECT_EQ(Take(bin).hr, S_FALSE);
    }
    ASSERT_EQ(queries->QueueOutputBytes(kEcxFrames, 0), S_OK);
    EXPECT_EQ(Pass(bin, 1.0f), kTestGainPluginGain);
}

TEST_F(EffectsChainTest, WhileTheEngineScrubsBuffersSkipThePlugInsAndTheMatcher) {
    node_test::EnginePool pool(8, kEcxFrames * 8);
    InsertGains(chain.get(), "AB");
    topology_test::GuardRenderEngine render;
    ASSERT_EQ(chain->QueueOutputBytes(kEcxHalf, 0), S_OK);
    render.scrubbing = 1;
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    Taken scrubbed = Take(chain.get());
    EXPECT_EQ(scrubbed.hr, S_OK);
    EXPECT_EQ(scrubbed.bytes, kEcxFrames * 8) << "not re-blocked";
    EXPECT_EQ(scrubbed.first, 1.0f) << "not processed";
    EXPECT_EQ(chain->GetBufferMatcher()->QueuedBytes(), 0u);

    render.scrubbing = 0;
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    Taken played = Take(chain.get());
    EXPECT_EQ(played.bytes, kEcxHalfBytes);
    EXPECT_EQ(played.first, kTestGainPluginGain * kTestGainPluginGain);
}

TEST_F(EffectsChainTest, TheOutputWidthFollowsTheChainsContents) {
    std::uint32_t channels = 0;
    // Empty: the chain gives what it takes.
    ASSERT_EQ(chain->SetInputChannels(0, 1), S_OK);
    ASSERT_EQ(chain->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    ASSERT_EQ(chain->SetInputChannels(0, 2), S_OK);

    InsertGains(chain.get(), "A");
    ASSERT_EQ(chain->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    // A mono output is fed to the last plug-in too: the stereo input is narrowed before it.
    ASSERT_EQ(chain->SetOutputChannels(0, 1), S_OK);
    ASSERT_EQ(chain->GetPlugInAt(0)->GetInputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    ASSERT_EQ(chain->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    ASSERT_EQ(chain->PutInput(0, MakeBlock(1.0f).Get()), S_OK);
    Taken mono = Take(chain.get());
    EXPECT_EQ(mono.bytes, kEcxFrames * 4);
    EXPECT_EQ(mono.first, kTestGainPluginGain);

    // A bypassed chain without its EQ gives what it takes.
    chain->SetBypassed(TRUE);
    ASSERT_EQ(chain->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    // The chain's streams are always on.
    EXPECT_EQ(chain->EnableOutput(0, 0), S_OK);
    EXPECT_EQ(chain->EnableInput(0, 0), S_OK);
    EXPECT_EQ(chain->IsOutputDisabled(0), S_OK);
    EXPECT_EQ(chain->IsInputDisabled(0), S_OK);
}

// Registers a library's classes for the scope of a test.
struct EcxScopedLibrary {
    explicit EcxScopedLibrary(const char* path) : loaded(library.Load(path)) {}
    ~EcxScopedLibrary() { library.Unregister(); }
    EcxLibrary library;
    bool loaded;
};

TEST_F(EffectsChainTest, APlugInMadeThroughTheAdapterIsToldItsName) {
    EcxScopedLibrary adapter(VEXIL_ADAPTER_PLUGIN_LIBRARY);
    ASSERT_TRUE(adapter.loaded) << adapter.library.lib.error();
    // No library serves this class: only the adapter can stand in for it.
    const CLSID wrapped = platform::com::guidOf("7A0C2E94-1B3D-4F58-9E6A-2C4B8D0F1E37");
    PlugInRef ref = EcxRef(wrapped, "Wrapped plug-in");
    EXPECT_TRUE(FAILED(chain->InsertPlugIn(0, &ref, 0))) << "without leave to use the adapter";
    EXPECT_EQ(chain->GetPlugInCount(), 0);

    ASSERT_EQ(chain->InsertPlugIn(0, &ref, CDxPlugIn::kAllowAdapter), S_FALSE);
    PlugInRef info{};
    ASSERT_TRUE(chain->GetPlugInInfo(0, &info));
    EXPECT_EQ(info.clsid, wrapped);
    EXPECT_STREQ(info.name, "Wrapped plug-in");
    EXPECT_EQ(info.adapterCreated, 1u);
    ComPtr<IUnknown> filter;
    ASSERT_TRUE(chain->GetPlugInFilter(0, filter.GetAddressOf()));
    ComPtr<IPlugInAdapter> face;
    ASSERT_EQ(filter->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                     platform::com::ppvArg(face.GetAddressOf())),
              S_OK);
    char name[256] = {};
    ASSERT_EQ(face->GetPlugInName(name, sizeof name), S_OK);
    EXPECT_STREQ(name, "Wrapped plug-in");
    EXPECT_EQ(Pass(chain.get(), 1.0f), kTestGainPluginGain);
    face.Reset();
    filter.Reset();
    chain->RemoveAllPlugIns();
}

TEST_F(EffectsChainTest, BuffersPassTheActivePlugInsInOrder) {
    // An empty chain hands its input on unchanged.
    EXPECT_EQ(Pass(chain.get(), 0.75f), 0.75f);
    std::uint32_t channels = 0;
    ASSERT_EQ(chain->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);

    InsertGains(chain.get(), "AB");
    const float g = kTestGainPluginGain;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g * g);

    chain->SetPlugInBypass(0, TRUE);
    EXPECT_TRUE(chain->IsPlugInBypassed(0));
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);
    chain->SetPlugInBypass(1, TRUE);
    EXPECT_EQ(Pass(chain.get(), 1.0f), 1.0f);  // all bypassed: passed through
    chain->SetPlugInBypass(0, FALSE);
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);

    chain->SetBypassed(TRUE);
    EXPECT_TRUE(chain->IsBypassed());
    EXPECT_EQ(Pass(chain.get(), 1.0f), 1.0f);
    chain->SetBypassed(FALSE);
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);
    // Bypasses of parameters without envelopes ask for no rebuild.
    EXPECT_EQ(topology.edits.back(), 0u);
    EXPECT_EQ(topology.openEdits, 0);

    EXPECT_EQ(chain->PutInput(0, nullptr), E_POINTER);
    EXPECT_EQ(chain->GetOutput(0, nullptr), E_POINTER);
}

TEST_F(EffectsChainTest, AMonoChainWidensForAStereoPlugInAndNarrowsForItsOutput) {
    InsertGains(chain.get(), "A");
    // The gain takes stereo only when it is offered stereo; the chain offers mono first.
    ASSERT_EQ(chain->SetInputChannels(0, 1), S_OK);
    ASSERT_EQ(chain->SetOutputChannels(0, 1), S_OK);
    std::uint32_t in = 0;
    ASSERT_EQ(chain->GetPlugInAt(0)->GetInputChannels(0, &in), S_OK);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    for (LONG f = 0; f < kEcxFrames; ++f) {
        const float v = static_cast<float>(f);
        std::memcpy(p + f * 4, &v, 4);
    }
    s->SetActualDataLength(kEcxFrames * 4);
    ASSERT_EQ(chain->PutInput(0, s.Get()), S_OK);
    IMediaSample* out = nullptr;
    ASSERT_EQ(chain->GetOutput(0, &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetActualDataLength(), kEcxFrames * 4);  // mono again
    BYTE* q = nullptr;
    out->GetPointer(&q);
    for (LONG f = 0; f < kEcxFrames; ++f) {
        float v = 0.0f;
        std::memcpy(&v, q + f * 4, 4);
        EXPECT_EQ(v, static_cast<float>(f) * kTestGainPluginGain) << f << " plug-in input " << in;
    }
    out->Release();
}

TEST_F(EffectsChainTest, MovesToAnotherChainOfTheSameProject) {
    InsertGains(chain.get(), "AB");
    other = MakeChain();
    InsertGains(other.get(), "C");
    EXPECT_FALSE(chain->MovePlugIn(0, other.get(), 2));  // beyond the destination
    EXPECT_EQ(Names(chain.get()), "AB");
    ASSERT_TRUE(chain->MovePlugIn(0, other.get(), 1));
    EXPECT_EQ(Names(chain.get()), "B");
    EXPECT_EQ(Names(other.get()), "CA");
    const float g = kTestGainPluginGain;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);
    EXPECT_EQ(Pass(other.get(), 1.0f), g * g);
    EXPECT_EQ(topology.openEdits, 0);
    // Something that is not a plug-in instance is not taken.
    ComPtr<IUnknown> filter;
    ASSERT_TRUE(chain->GetPlugInFilter(0, filter.GetAddressOf()));
    EXPECT_FALSE(other->InsertExistingPlugIn(0, filter.Get()));
    EXPECT_EQ(other->GetPlugInCount(), 2);
}

// An instance without a plug-in that can be told to refuse a new surround format.
class EcxRefusingInstance final : public CDxPlugIn {
public:
    HRESULT SetSurroundConfig(CSurroundConfig* config) override {
        offered.push_back(config);
        return refuse ? E_FAIL : CDxPlugIn::SetSurroundConfig(config);
    }
    bool refuse = false;
    std::vector<CSurroundConfig*> offered;
};

TEST_F(EffectsChainTest, ANewSurroundFormatReachesEveryInstanceOrNone) {
    InsertGains(chain.get(), "AC");
    // Taken over as if another chain had let it go; the chain owns it from here.
    auto* refusing = new EcxRefusingInstance();
    ASSERT_EQ(refusing->CreateGraph(), S_OK);
    ASSERT_TRUE(chain->InsertExistingPlugIn(1, static_cast<IMediaParamsUICallback*>(refusing)));
    ASSERT_EQ(chain->GetPlugInCount(), 3);
    auto formats = [&] {
        std::vector<CSurroundConfig*> held;
        for (std::int32_t i = 0; i < 3; ++i)
            held.push_back(chain->GetPlugInAt(i)->SurroundConfig());
        return held;
    };
    using Formats = std::vector<CSurroundConfig*>;

    // A refusal before the chain had any format: it still has none.
    CSurroundConfig first;
    refusing->refuse = true;
    TakeLastAudioError();
    EXPECT_EQ(chain->SetSurroundConfig(&first), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_EQ(chain->GetSurroundConfig(), nullptr);
    EXPECT_EQ(chain->GetPlugInAt(2)->SurroundConfig(), nullptr) << "handed on past a refusal";

    refusing->refuse = false;
    ASSERT_EQ(chain->SetSurroundConfig(&first), S_OK);
    EXPECT_EQ(chain->GetSurroundConfig(), &first);
    EXPECT_EQ(formats(), (Formats{&first, &first, &first}));

    // A later refusal: the chain and every instance keep the format they had.
    CSurroundConfig second;
    refusing->refuse = true;
    refusing->offered.clear();
    EXPECT_EQ(chain->SetSurroundConfig(&second), E_FAIL);
    EXPECT_EQ(refusing->offered, (Formats{&second}));
    EXPECT_EQ(chain->GetSurroundConfig(), &first);
    EXPECT_EQ(formats(), (Formats{&first, &first, &first}));

    EXPECT_EQ(chain->SetSurroundConfig(nullptr), E_POINTER);
    EXPECT_EQ(chain->GetSurroundConfig(), &first);

    refusing->refuse = false;
    ASSERT_EQ(chain->SetSurroundConfig(&second), S_OK);
    EXPECT_EQ(chain->GetSurroundConfig(), &second);
    EXPECT_EQ(formats(), (Formats{&second, &second, &second}));
    // Stereo plug-ins on a wider bus keep playing stereo (the one without a plug-in is
    // passed around).
    chain->SetPlugInBypass(1, TRUE);
    EXPECT_EQ(Pass(chain.get(), 1.0f), kTestGainPluginGain * kTestGainPluginGain);
}

// Gain plug-ins named by the letters, with their parameters bound, at the end in order.
void EcxInsertBound(CEffectsBin* into, const std::string& names) {
    for (char c : names) {
        PlugInRef ref = EcxRef(CLSID_TestGainPlugin, std::string(1, c).c_str());
        ASSERT_EQ(into->InsertPlugIn(into->GetPlugInCount(), &ref, CDxPlugIn::kBindParams), S_OK);
    }
}

// Groups of a project by identifier: whether one is there.
bool EcxHasGroup(IAutomationDoc* automation, IParamConnectionGroup* group) {
    ComPtr<IParamConnectionGroups> groups;
    GUID id = GUID_NULL;
    if (FAILED(automation->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                          platform::com::ppvArg(groups.GetAddressOf()))) ||
        FAILED(group->GetID(&id)))
        return false;
    ComPtr<IParamConnectionGroup> found;
    return groups->Find(&id, found.GetAddressOf()) == S_OK && found;
}

TEST_F(EffectsChainTest, AMoveIntoAnotherProjectRebindsTheParametersThere) {
    EcxInsertBound(chain.get(), "AB");
    ASSERT_EQ(chain->SetParamValue(0, 0, 0.75f, 0), S_OK);  // gain 1.5
    ComPtr<IParamConnectionGroup> before;
    ASSERT_EQ(chain->GetParamGroup(0, 0, before.GetAddressOf()), S_OK);
    ASSERT_TRUE(before && EcxHasGroup(automation.Get(), before.Get()));

    ComPtr<IAutomationDoc> otherAutomation = documents.NewDocument(&time);
    ASSERT_TRUE(otherAutomation);
    vexil_test::ScriptedTopology otherTopology;
    vexil_test::GraphDocument otherDocument{&otherTopology};
    otherDocument.automationDoc = otherAutomation.Get();
    other = MakeChain();
    other->SetAudDocument(&otherDocument);
    ASSERT_TRUE(chain->MovePlugIn(0, other.get(), 0));
    EXPECT_EQ(Names(other.get()), "A");

    ComPtr<IParamConnectionGroup> after;
    ASSERT_EQ(other->GetParamGroup(0, 0, after.GetAddressOf()), S_OK);
    ASSERT_TRUE(after);
    EXPECT_TRUE(EcxHasGroup(otherAutomation.Get(), after.Get()));
    EXPECT_FALSE(EcxHasGroup(automation.Get(), after.Get()));
    double current = 0.0;
    ASSERT_EQ(after->GetCurrentValue(&current), S_OK);
    EXPECT_NEAR(current, 0.75, 1e-6);
    EXPECT_EQ(Pass(other.get(), 1.0f), 1.5f);
    after.Reset();
    before.Reset();
    other.reset();
}

// Envelopes recorded for a removed plug-in wait in its groups; the next plug-in of the same
// class inserted without an identifier takes them over, one of another class does not.
TEST_F(EffectsChainTest, AReinsertedPlugInTakesOverTheEnvelopesItsClassLeft) {
    EcxInsertBound(chain.get(), "A");
    PlugInRef removed{};
    ASSERT_TRUE(chain->GetPlugInInfo(0, &removed));
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(chain->GetParamGroup(0, 0, group.GetAddressOf()), S_OK);
    auto envelope = vexil_test::FakeParamConnection::Make(
        platform::com::guidOf("E0000000-0000-4000-8000-0000000000E1"), CONNTYPE_ENVELOPE);
    envelope->containerId = chain->GetContainerGuid();
    envelope->containerNum = 3;
    envelope->containerHandle = 3;  // the document's handles are the numbers
    envelope->containerGuid = removed.instanceId;
    envelope->categoryId = CATEGORY_PLUGIN;
    envelope->categoryClsid = CLSID_TestGainPlugin;
    envelope->parameterNum = 0;
    ASSERT_EQ(group->Advise(envelope.Get()), S_OK);
    ASSERT_TRUE(chain->RemovePlugIn(0));

    PlugInRef delay = EcxRef(CLSID_TestDelayPlugin, "D");
    ASSERT_EQ(chain->InsertPlugIn(0, &delay, 0), S_OK);
    PlugInRef info{};
    ASSERT_TRUE(chain->GetPlugInInfo(0, &info));
    EXPECT_NE(info.instanceId, removed.instanceId) << "another class starts afresh";

    PlugInRef again = EcxRef(CLSID_TestGainPlugin, "A");
    ASSERT_EQ(again.instanceId, GUID_NULL);
    ASSERT_EQ(chain->InsertPlugIn(1, &again, CDxPlugIn::kBindParams), S_OK);
    ASSERT_TRUE(chain->GetPlugInInfo(1, &info));
    EXPECT_EQ(info.instanceId, removed.instanceId);
    ComPtr<IParamConnectionGroup> rejoined;
    ASSERT_EQ(chain->GetParamGroup(1, 0, rejoined.GetAddressOf()), S_OK);
    GUID first = GUID_NULL;
    GUID second = GUID_NULL;
    ASSERT_EQ(group->GetID(&first), S_OK);
    ASSERT_EQ(rejoined->GetID(&second), S_OK);
    EXPECT_EQ(first, second) << "the plug-in is back in the group holding its envelope";
    group->Unadvise(envelope.Get());
}

// A bus's automation takes its chain's effects along: detaching drops the
// plug-ins' and the EQ view's connections, attaching makes them again, and
// the plug-ins keep the settings they had meanwhile.
TEST_F(EffectsChainTest, ABusAttachesAndDetachesItsChainsAutomation) {
    RegisterAudioParamConnections();
    SetAudParamCollectionFactory(&CreateAudParamCollection);
    CEffectsBin* bin = nullptr;
    std::unique_ptr<CAudioBus> bus = MakeBusWithChain(1, &bin);
    ASSERT_NE(bin, nullptr);
    EcxInsertBound(bin, "A");
    ASSERT_EQ(bin->EnableBuiltInEq(TRUE), S_OK);
    CEqProxy* eq = bin->GetEqProxyObject();
    ASSERT_TRUE(eq && eq->HasConnections());
    ASSERT_EQ(bin->SetParamValue(0, 0, 0.75f, 0), S_OK);  // gain 1.5
    ASSERT_EQ(eq->SetParamValue(1, 0, 0.9f), S_OK);
    float eqValue = 0.0f;
    ASSERT_EQ(eq->GetParamValue(1, &eqValue), S_OK);

    ASSERT_EQ(bus->AttachAutomation(&topology, automation.Get(), FALSE), S_OK);
    std::uint32_t count = 7;
    EXPECT_EQ(bin->GetParamCount(0, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(eq->HasConnections());
    EXPECT_EQ(Pass(bin, 1.0f), 1.5f) << "the plug-in kept its setting";

    ASSERT_EQ(bus->AttachAutomation(&topology, automation.Get(), TRUE), S_OK);
    ASSERT_EQ(bin->GetParamCount(0, &count), S_OK);
    EXPECT_EQ(count, 1u);
    float value = 0.0f;
    ASSERT_EQ(bin->GetParamValue(0, 0, &value), S_OK);
    EXPECT_FLOAT_EQ(value, 0.75f);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(bin->GetParamGroup(0, 0, group.GetAddressOf()), S_OK);
    ASSERT_TRUE(group);
    double current = 0.0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_NEAR(current, 0.75, 1e-6) << "the new group starts from the plug-in's value";
    EXPECT_EQ(Pass(bin, 1.0f), 1.5f);
    ASSERT_TRUE(eq->HasConnections());
    float eqAgain = 0.0f;
    ASSERT_EQ(eq->GetParamValue(1, &eqAgain), S_OK);
    EXPECT_FLOAT_EQ(eqAgain, eqValue) << "the EQ kept its setting";
    group.Reset();

    ASSERT_EQ(bus->AttachAutomation(&topology, automation.Get(), FALSE), S_OK);
    bus.reset();
    SetAudParamCollectionFactory(nullptr);
    UnregisterAudioParamConnections();
}

// The chain chunk around instance records: version 0 (node, bypass, reserved, count, records)
// and version 1 (EQ inserted, EQ position).
node_test::Bytes EcxChainChunk(std::uint32_t bypassed, const std::vector<node_test::Bytes>& records) {
    using node_test::Bytes;
    Bytes v0 = node_test::NodeChunk("", kEcxRate, kEcxFrames, 2,
                                    {node_test::RecordChunk(0, 2, 1, 0, 0)},
                                    {node_test::RecordChunk(1, 2, 1, 0, 0)});
    node_test::PutU32(v0, bypassed);
    node_test::PutU32(v0, 0);
    node_test::PutU32(v0, static_cast<std::uint32_t>(records.size()));
    for (const Bytes& r : records)
        v0.insert(v0.end(), r.begin(), r.end());
    Bytes v1;
    node_test::PutU32(v1, 0);
    node_test::PutU32(v1, 0);
    Bytes body = node_test::Chunk(0x2008, 0, v0);
    const Bytes second = node_test::Chunk(0x2008, 1, v1);
    body.insert(body.end(), second.begin(), second.end());
    return node_test::Chunk(0x2008, 1, body);
}

TEST_F(EffectsChainTest, SavesEachInstanceRecordInOrderAndReadsThemBack) {
    PlugInRef a = EcxRef(CLSID_TestGainPlugin, "A", 1);
    PlugInRef b = EcxRef(CLSID_TestDelayPlugin, "B");
    ASSERT_EQ(chain->InsertPlugIn(0, &a, 0), S_OK);
    ASSERT_EQ(chain->InsertPlugIn(1, &b, 0), S_OK);
    chain->SetBypassed(TRUE);
    const node_test::Bytes saved = node_test::SaveToBytes(chain->GetPersistStream());
    // Count 2 and the two plug-in records (class 0x2009) as the instances write them.
    const node_test::Bytes expected =
        EcxChainChunk(1, {node_test::SaveToBytes(chain->GetPlugInAt(0)->GetPersist()),
                          node_test::SaveToBytes(chain->GetPlugInAt(1)->GetPersist())});
    EXPECT_EQ(saved, expected);
    for (std::int32_t i = 0; i < 2; ++i) {
        const node_test::Bytes record = node_test::SaveToBytes(chain->GetPlugInAt(i)->GetPersist());
        ASSERT_GT(record.size(), 12u);
        EXPECT_EQ(record[10] | record[11] << 8, 0x2009) << i;  // the class half of the tag
    }

    other = MakeChain();
    ASSERT_EQ(node_test::LoadFrom(other->GetPersistStream(), saved), S_OK);
    ASSERT_EQ(other->CompleteLoad(), S_OK);
    EXPECT_EQ(Names(other.get()), "AB");
    EXPECT_TRUE(other->IsBypassed());
    PlugInRef info{};
    ASSERT_TRUE(other->GetPlugInInfo(0, &info));
    EXPECT_EQ(info.clsid, CLSID_TestGainPlugin);
    EXPECT_EQ(info.instanceId, a.instanceId);
    EXPECT_EQ(info.bypassed, 1u);
    ASSERT_TRUE(other->GetPlugInInfo(1, &info));
    EXPECT_EQ(info.clsid, CLSID_TestDelayPlugin);
    EXPECT_EQ(info.bypassed, 0u);
    // Read back whole, it saves the same bytes.
    EXPECT_EQ(node_test::SaveToBytes(other->GetPersistStream()), saved);

    // Every cut of the chunk fails cleanly, whatever it had read by then.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        auto partial = MakeChain();
        const node_test::Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(node_test::LoadFrom(partial->GetPersistStream(), part))) << cut;
    }
}

TEST_F(EffectsChainTest, SafeModeKeepsADeclinedPlugInsPlaceUntilTheLoadCompletes) {
    EcxSafeMode safeMode;
    safeMode.declined = u"B";
    InsertGains(chain.get(), "ABC");
    PlugInRef missing = EcxRef(CLSID_TestDelayPlugin, "Gone");
    ASSERT_EQ(chain->InsertPlugIn(3, &missing, 0), S_OK);
    const node_test::Bytes saved = node_test::SaveToBytes(chain->GetPersistStream());
    // The delay's class is no longer installed when the project is read again.
    delay.Unregister();

    document.SetSafeMode(&safeMode);
    other = MakeChain();
    other->SetBusKind(1);
    ASSERT_EQ(node_test::LoadFrom(other->GetPersistStream(), saved), S_OK);
    EXPECT_EQ(safeMode.asked, (std::vector<std::u16string>{u"A", u"B", u"C", u"Gone"}));
    ASSERT_EQ(other->GetPlugInCount(), 4);
    EXPECT_EQ(other->GetPlugInAt(1)->HasFilter(), nullptr);  // declined, still in its place
    ASSERT_EQ(safeMode.missing.size(), 1u);
    EXPECT_EQ(safeMode.missing[0].place, 27521u);  // a plug-in of a track bus
    EXPECT_EQ(safeMode.missing[0].number, 3);
    EXPECT_EQ(safeMode.missing[0].name, "Gone");
    EXPECT_EQ(safeMode.missing[0].clsid, CLSID_TestDelayPlugin);

    ASSERT_EQ(other->CompleteLoad(), S_OK);
    EXPECT_EQ(Names(other.get()), "AC");
    const float g = kTestGainPluginGain;
    EXPECT_EQ(Pass(other.get(), 1.0f), g * g);
}

// The audio thread runs cycles whenever it gets the graph's lock (it only tries it, as the
// render engine does) while the user-interface thread inserts, moves, bypasses and removes
// plug-ins, each edit inside the topology's edit guard. Every block that comes out has passed
// a whole number of gains: no cycle sees a list half edited.
class EffectsChainStressTest : public EffectsChainTest {};

TEST_F(EffectsChainStressTest, TheAudioThreadCyclesWhileTheListIsEdited) {
    std::mutex graphLock;
    topology.graphLock = &graphLock;
    InsertGains(chain.get(), "AB");

    std::atomic<bool> editing{true};
    std::atomic<int> cycles{0};
    std::atomic<int> cyclesAfterEdits{0};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        while (editing.load() || cyclesAfterEdits.load() < 3) {
            if (graphLock.try_lock()) {
                const float v = Pass(chain.get(), 1.0f);
                bool whole = false;
                float expected = 1.0f;
                for (int k = 0; k <= 16 && !whole; ++k, expected *= kTestGainPluginGain)
                    whole = v == expected;
                if (!whole)
                    wrong.fetch_add(1);
                cycles.fetch_add(1);
                if (!editing.load())
                    cyclesAfterEdits.fetch_add(1);
                graphLock.unlock();
                // A render engine waits for its next period after a cycle; spinning straight
                // back to the lock starves the editing thread's wait on a machine of many cores.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 24; ++round) {
        PlugInRef ref = EcxRef(CLSID_TestGainPlugin, "E");
        const std::int32_t count = chain->GetPlugInCount();
        EXPECT_EQ(chain->InsertPlugIn(round % (count + 1), &ref, 0), S_OK) << round;
        EXPECT_TRUE(chain->MovePlugIn(0, chain.get(), chain->GetPlugInCount())) << round;
        chain->SetPlugInBypass(round % chain->GetPlugInCount(), round % 2);
        chain->SetBypassed(round % 3 == 0);
        chain->SetBypassed(FALSE);
        if (chain->GetPlugInCount() > 5) {
            EXPECT_TRUE(chain->RemovePlugIn(round % 3)) << round;
        }
        std::this_thread::yield();
    }
    editing.store(false);
    audio.join();
    topology.graphLock = nullptr;

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(cycles.load(), 3);
    EXPECT_EQ(topology.openEdits, 0);
}

}  // namespace
