// Audio tracks and the document that owns them: gain, interleave, ports,
// solo, the event list operations, the widest channel count, and the
// document's tracks with their graph sources, its settings copies and its
// mixdown copy.
#include "audio/data/aud_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/last_audio_error.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_source.h"
#include "interfaces/engine_transport.h"
#include "tests/support/inert_render_engine.h"
#include "interfaces/synth_rack.h"
#include "model/time/time_server.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/support/fake_effects_bin.h"
#include "tests/support/inert_audio_source.h"

namespace {

using vexil_test::FakeTopologyManager;

struct TrackEventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using TrackEventPtr = std::unique_ptr<CAudEvent, TrackEventDeleter>;

class TrackFakeRack final : public ISynthRack {
public:
    std::int32_t GetOutputCount() override { return outputs; }
    std::int32_t GetSynthOfOutput(std::int32_t output) override { return output / 2; }
    GUID GetClsid(std::int32_t) override { return GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    void Destroy() override {}
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    std::uint32_t GetSynthState(std::int32_t synth) override {
        return synth == 1 ? stateOfSynth1 : 0;
    }
    std::int32_t outputs = 0;
    std::uint32_t stateOfSynth1 = 0;
};

class TrackRefreshCounter final : public vexil_test::InertRenderEngine {
public:
    std::uint32_t GetRunState() override { return kRunStopped; }
    void SetRunState(std::uint32_t) override {}
    BOOL ConsumeRestartRequest() override { return 0; }
    BOOL IsOpen() override { return open; }
    BOOL open = 0;
    void Refresh() override {
        ++refreshes;
        depthAtRefresh = editDepth != nullptr ? *editDepth : -1;
    }
    int refreshes = 0;
    const int* editDepth = nullptr;
    int depthAtRefresh = -1;
};

// A track's source node that hands out its effects bin (or has none).
class TrackSourceNode final : public vexil_test::InertAudioSource {
public:
    HRESULT GetEffectsBin(IEffectsBin** bin) override {
        *bin = this->bin;
        return this->bin != nullptr ? S_OK : E_FAIL;
    }
    HRESULT RenderAudioRound(BOOL, std::int32_t) override { return S_OK; }
    BOOL IsEndOfPlay() override { return 0; }
    BOOL GetTransportFlag() override { return 0; }
    BOOL HasPendingDiskReads() override { return 0; }
    IEffectsBin* bin = nullptr;
};

class AudTrackTest : public file_ref_test::FileRefFixture {
protected:
    void TearDown() override {
        for (CAudDocument* doc : docs_)
            doc->Delete();
        FileRefFixture::TearDown();
    }
    // A document over its own graph fake.
    CAudDocument* Document(std::int32_t bits, FakeTopologyManager** graph) {
        auto owned = std::make_unique<FakeTopologyManager>();
        *graph = owned.get();
        CAudDocument* doc = CAudDocument::Create(&automation_, 44100, bits, 0, std::move(owned));
        EXPECT_NE(doc, nullptr);
        docs_.push_back(doc);
        return doc;
    }
    CAudEvent* Clip(std::int32_t length, float pan = 0.5f) {
        events_.emplace_back(CAudEvent::Create());
        EXPECT_EQ(events_.back()->InsertSilence(0, length), 1);
        events_.back()->SetPan(pan);
        return events_.back().get();
    }

    std::vector<CAudDocument*> docs_;
    std::vector<TrackEventPtr> events_;
};

TEST_F(AudTrackTest, GainFromDecibelsHasASilenceFloorAtTheDocumentsDepth) {
    struct Case {
        std::int32_t bits;  // 0: a track without document
        float db;
        double gain;
    };
    const Case cases[] = {
        {16, -120.0f, 0.0}, {24, -120.0f, 1e-6},
        {0, -120.0f, 1e-6}, {16, -96.0f, std::pow(10.0, -4.8)},
        {16, 0.0f, 1.0},    {24, 6.0f, std::pow(10.0, 0.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.db) + " dB");
        FakeTopologyManager* graph = nullptr;
        CAudTrack loose;
        CAudTrack* track = c.bits != 0 ? Document(c.bits, &graph)->GetTrack(3, true, 0) : &loose;
        track->SetGainDb(c.db);
        if (c.gain == 0.0)
            EXPECT_EQ(track->GetGain(), 0.0f);
        else
            EXPECT_NEAR(track->GetGain(), c.gain, c.gain * 1e-5);
        if (graph != nullptr) {
            EXPECT_EQ(graph->sources[3].gain, double(track->GetGain()));
        }
    }
    FakeTopologyManager* graph = nullptr;
    CAudTrack* track = Document(16, &graph)->GetTrack(1, true, 0);
    track->SetGainDb(-120.0f);
    EXPECT_EQ(track->GetGainDb(), -1e30f);
    track->SetGainDb(-6.0f);
    EXPECT_NEAR(track->GetGainDb(), -6.0f, 1e-4);
}

TEST_F(AudTrackTest, InterleaveFallsBackToTheOtherWidth) {
    FakeTopologyManager* graph = nullptr;
    CAudTrack* track = Document(16, &graph)->GetTrack(1, true, 0);
    EXPECT_EQ(track->SetInterleave(3), E_INVALIDARG);
    EXPECT_EQ(track->SetInterleave(2), S_OK);
    EXPECT_EQ(graph->sources[1].channels, 2);
    graph->refuseStereo = true;
    EXPECT_EQ(track->SetInterleave(2), S_FALSE);
    EXPECT_EQ(graph->sources[1].channels, 1);

    // No source: E_FAIL, recorded; no graph at all: S_FALSE.
    graph->sources.erase(1);
    TakeLastAudioError();
    EXPECT_EQ(track->SetInterleave(1), E_FAIL);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    CAudTrack loose;
    EXPECT_EQ(loose.SetInterleave(2), S_FALSE);
}

TEST_F(AudTrackTest, InputPortsFoldOverEngineInputsAndRackOutputs) {
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().inputs.resize(4);  // input choices
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    TrackFakeRack rack;
    rack.outputs = 2;
    doc->SetSynthRack(&rack);
    CAudTrack* track = doc->GetTrack(1, true, 0);
    struct Case {
        std::int32_t port, stored, rackOutput;
    };
    const Case cases[] = {{-1, -1, -1}, {5, -3, 1}, {6, 0, -1},
                          {-3, -3, 1},  {4, -2, 0}, {2, 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(track->SetInputPort(c.port), 1);
        EXPECT_EQ(track->GetInputPort(), c.stored);
        EXPECT_EQ(track->GetRackOutput(), c.rackOutput);
    }
    // A change is announced to the graph; the same port is not.
    const std::size_t edits = graph->editReasons.size();
    track->SetInputPort(2);
    EXPECT_EQ(graph->editReasons.size(), edits);
}

// One stereo input: two channels, three choices. The pair is a port of its own; the ports
// fold over the choices.
TEST_F(AudTrackTest, TheStereoChoiceOfATwoChannelInputStaysAPortOfItsOwn) {
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().inputs = {{1, 0, u"Left", 0}, {1, 0, u"Right", 0}, {2, 0, u"Stereo", 0}};
    layer.Engine().enabledChannels = 2;
    FakeTopologyManager* graph = nullptr;
    CAudTrack* track = Document(16, &graph)->GetTrack(1, true, 0);
    for (const auto& [port, stored] : {std::pair{2, 2}, std::pair{3, 0}, std::pair{1, 1}}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(track->SetInputPort(port), 1);
        EXPECT_EQ(track->GetInputPort(), stored);
    }
}

TEST_F(AudTrackTest, WithoutAnEngineHardwareInputsAreIgnored) {
    CAudTrack track;
    EXPECT_EQ(track.SetInputPort(3), 1);
    EXPECT_EQ(track.GetInputPort(), -1);
}

TEST_F(AudTrackTest, EventListOperationsKeepOrderAndRefuseBadRanges) {
    FakeTopologyManager* graph = nullptr;
    CAudTrack* track = Document(16, &graph)->GetTrack(1, true, 0);
    CAudEvent* shortClip = Clip(100);
    CAudEvent* longClip = Clip(300);
    track->InsertEvent(50, shortClip, nullptr, nullptr, false);
    std::int32_t index = -1;
    track->InsertEvent(50, longClip, nullptr, &index, false);
    track->InsertEvent(10, Clip(20), nullptr, nullptr, false);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(track->GetEvent(1), longClip);  // equal starts: the longer first
    EXPECT_EQ(track->GetEvent(2), shortClip);
    EXPECT_EQ(track->GetEndTime(), 350);

    std::int32_t start = 0;
    CAudEvent* event = shortClip;
    track->GetEventAt(track->GetEventCount(), &start, &event);
    EXPECT_EQ(start, 0x7FFFFFFF);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(track->GetEvent(-1), nullptr);

    struct Bad {
        std::int32_t index, count;
    };
    for (const Bad& bad : {Bad{2, -1}, Bad{3, 0}, Bad{-1, 1}, Bad{1, 3}}) {
        SCOPED_TRACE(std::to_string(bad.index) + "," + std::to_string(bad.count));
        TakeLastAudioError();
        EXPECT_FALSE(track->DeleteEvents(bad.index, bad.count));
        EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    }
    EXPECT_EQ(track->GetEventCount(), 3);

    ASSERT_TRUE(track->DeleteEvents(2, 1));
    EXPECT_EQ(track->GetEndTime(), 350);
    graph->editReasons.clear();
    ASSERT_TRUE(track->DeleteEvents(0, 2));
    EXPECT_EQ(track->GetEventCount(), 0);
    EXPECT_EQ(track->GetEndTime(), 0);
    EXPECT_EQ(graph->editReasons, std::vector<std::uint32_t>{23u});
}

TEST_F(AudTrackTest, SoloGivesExactlyOneRebuildAndMutesTheOthers) {
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    CAudTrack* first = doc->GetTrack(1, true, 0);
    CAudTrack* second = doc->GetTrack(2, true, 0);
    first->SetSolo(true);  // the count changes: the recount rebuilds
    EXPECT_EQ(graph->rebuilds, 1);
    first->SetSolo(true);  // no change: rebuilt directly
    EXPECT_EQ(graph->rebuilds, 2);
    EXPECT_EQ(doc->GetSoloCount(), 1);
    EXPECT_TRUE(second->IsMutedBySolo());
    EXPECT_FALSE(first->IsMutedBySolo());
    first->SetSolo(false);
    EXPECT_EQ(graph->rebuilds, 3);
    EXPECT_FALSE(second->IsMutedBySolo());
}

TEST_F(AudTrackTest, WidestChannelsCountAPannedEventAsStereo) {
    CAudTrack track;
    track.InsertEvent(0, Clip(100), nullptr, nullptr, false);
    EXPECT_EQ(track.GetMaxChannelsInRange(0, -1), 1);
    EXPECT_EQ(track.GetMinChannelsInRange(0, -1), 1);
    track.InsertEvent(200, Clip(100, 0.2f), nullptr, nullptr, false);
    EXPECT_EQ(track.GetMaxChannelsInRange(0, 150), 1);  // the panned one lies outside
    EXPECT_EQ(track.GetMaxChannelsInRange(0, -1), 2);
    EXPECT_EQ(track.GetMaxChannelsInRange(250, 260), 2);
    EXPECT_EQ(track.GetMaxChannelsInRange(1000, 2000), 1);
}

TEST_F(AudTrackTest, DocumentTracksComeAndGoWithTheirSources) {
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    EXPECT_EQ(doc->GetTrack(7, false, 0), nullptr);
    CAudTrack* track = doc->GetTrack(7, true, 0x4);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(doc->GetTrack(7, true, 0), track);
    EXPECT_EQ(track->GetDocument(), doc);
    ASSERT_EQ(graph->sources.count(7), 1u);
    EXPECT_TRUE(graph->sources[7].noMeters);
    EXPECT_EQ(track->GetMixerSlot(), 0);
    std::u16string name;
    track->GetSourceName(&name);
    EXPECT_EQ(name, u"Source 7");

    // A source that already exists is taken over.
    graph->sources[8].slot = 5;
    EXPECT_EQ(doc->GetTrack(8, true, 0)->GetMixerSlot(), 5);

    // A source that cannot be made leaves the track without one.
    graph->createSourceResult = E_FAIL;
    EXPECT_EQ(doc->GetTrack(9, true, 0)->GetMixerSlot(), -1);
    EXPECT_EQ(doc->GetTrackCount(), 3);

    EXPECT_TRUE(doc->RemoveTrack(7));
    EXPECT_EQ(graph->sources.count(7), 0u);
    EXPECT_EQ(graph->releasedSlots, std::vector<std::int32_t>{0});
    EXPECT_EQ(doc->GetTrack(7, false, 0), nullptr);
    EXPECT_TRUE(doc->RemoveTrack(42));
    EXPECT_EQ(doc->GetTrackCount(), 2);

    CAudTrack loose;
    loose.GetSourceName(&name);
    EXPECT_EQ(name, u"");
}

TEST_F(AudTrackTest, OutputDetachedWordFollowsTheCreationFlagAndPortChanges) {
    // From flag 0x2 at creation, then on exactly when the port changes to 0.
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    EXPECT_FALSE(doc->GetTrack(30, true, 0)->IsOutputDetached());
    CAudTrack* detached = doc->GetTrack(31, true, 0x2);
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(detached->IsOutputDetached());
    detached->SetOutputPort(0);  // unchanged port: the word stays
    EXPECT_TRUE(detached->IsOutputDetached());
    detached->SetOutputPort(3);
    EXPECT_FALSE(detached->IsOutputDetached());
    detached->SetOutputPort(0);
    EXPECT_TRUE(detached->IsOutputDetached());
}

TEST_F(AudTrackTest, ExchangedTracksTakeTheirSourcesAlong) {
    FakeTopologyManager* graphA = nullptr;
    FakeTopologyManager* graphB = nullptr;
    CAudDocument* a = Document(16, &graphA);
    CAudDocument* b = Document(16, &graphB);
    CAudTrack* track = a->GetTrack(4, true, 0);
    track->SetInterleave(2);
    a->ExchangeTrack(*b, 4);
    EXPECT_EQ(a->GetTrack(4, false, 0), nullptr);
    EXPECT_EQ(b->GetTrack(4, false, 0), track);
    EXPECT_EQ(track->GetDocument(), b);
    EXPECT_EQ(graphA->sources.count(4), 0u);
    ASSERT_EQ(graphB->sources.count(4), 1u);
    EXPECT_EQ(graphB->sources[4].channels, 2);
    // And back, as an undo does.
    b->ExchangeTrack(*a, 4);
    EXPECT_EQ(a->GetTrack(4, false, 0), track);
    EXPECT_EQ(graphA->sources.count(4), 1u);
    EXPECT_EQ(graphB->sources.count(4), 0u);
}

TEST_F(AudTrackTest, SettingsCopiesAndTheMixdownCopy) {
    FakeTopologyManager* graph = nullptr;
    FakeTopologyManager* otherGraph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    CAudDocument* other = Document(24, &otherGraph);
    ASSERT_TRUE(other->SetSampleRate(48000, false));
    other->RegisterAudioIdPair(3, 5, 77);
    other->SetLoopRange(10, 20);

    CTimeServer* server = CTimeServer::Create();
    CTimeServer* otherServer = CTimeServer::Create();
    doc->SetTimeServer(server);
    other->SetTimeServer(otherServer);
    doc->SwapSettings(*other);
    EXPECT_EQ(doc->GetSampleRate(), 48000);
    EXPECT_EQ(other->GetSampleRate(), 44100);
    EXPECT_EQ(server->GetSampleRate(), 44100);  // not told
    EXPECT_EQ(doc->LookupAudioIdPair(3, 5), 77);
    EXPECT_EQ(other->LookupAudioIdPair(3, 5), -1);
    EXPECT_EQ(doc->GetLoopEnd(), 20);

    other->CopySettingsFrom(*doc);
    EXPECT_EQ(other->GetSampleRate(), 48000);
    EXPECT_EQ(other->GetBitDepth(), 24);
    EXPECT_TRUE(other->IsSampleRateLocked());
    EXPECT_EQ(otherServer->GetSampleRate(), 48000);  // told
    EXPECT_EQ(other->LookupAudioIdPair(3, 5), 77);

    TrackFakeRack rack;
    doc->SetSynthRack(&rack);
    CAudDocument* copy = doc->CreateMixdownCopy();
    ASSERT_NE(copy, nullptr);
    docs_.push_back(copy);
    EXPECT_EQ(copy->GetTopology(), doc->GetTopology());
    IAutomationDoc* mine = nullptr;
    IAutomationDoc* theirs = nullptr;
    ASSERT_EQ(doc->GetAutomationDoc(&mine), S_OK);
    ASSERT_EQ(copy->GetAutomationDoc(&theirs), S_OK);
    EXPECT_EQ(mine, theirs);
    mine->Release();
    theirs->Release();
    EXPECT_NE(copy->GetErrorUI(), nullptr);
    EXPECT_NE(copy->GetErrorUI(), doc->GetErrorUI());
    EXPECT_EQ(copy->GetSynthRack(), nullptr);
    EXPECT_FALSE(copy->IsConnected());
    EXPECT_EQ(copy->GetSampleRate(), 48000);
    EXPECT_EQ(copy->LookupAudioIdPair(3, 5), 77);
    EXPECT_EQ(copy->GetTimeServer(), doc->GetTimeServer());

    // Tracks of the copy leave the shared graph's sources alone as they go.
    copy->GetTrack(1, true, 0);
    const std::size_t sources = graph->sources.size();
    EXPECT_TRUE(copy->RemoveTrack(1));
    EXPECT_EQ(graph->sources.size(), sources);

    server->Release();
    otherServer->Release();
}

TEST_F(AudTrackTest, CreatedWithoutEngineTakesTheDefaults) {
    CAudDocument* doc = CAudDocument::Create(&automation_, -1, -1, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    docs_.push_back(doc);
    EXPECT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_EQ(doc->GetBitDepth(), 16);
    EXPECT_EQ(doc->Connect(), E_UNEXPECTED);
    std::int32_t count = -1;
    EXPECT_EQ(doc->CountGraphItems(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(doc->CountGraphItems(nullptr), E_POINTER);
}

TEST_F(AudTrackTest, ClearingBatchModeRefreshesTheRendererOnceInsideAnEdit) {
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    TrackRefreshCounter render;
    render.editDepth = &graph->editDepth;
    SetGuardRenderEngine(&render);
    doc->SetBatchMode(true);
    doc->SetBatchMode(true);
    EXPECT_EQ(render.refreshes, 0);
    EXPECT_TRUE(graph->editReasons.empty());
    doc->SetBatchMode(false);
    doc->SetBatchMode(false);
    SetGuardRenderEngine(nullptr);
    EXPECT_EQ(render.refreshes, 1);
    EXPECT_EQ(graph->editReasons, std::vector<std::uint32_t>{23u});
    EXPECT_EQ(render.depthAtRefresh, 1);  // inside the edit
    EXPECT_EQ(graph->editDepth, 0);
}

TEST_F(AudTrackTest, RemovingAnEventNeedsItsExactStart) {
    CAudTrack track;
    CAudEvent* first = Clip(100);
    CAudEvent* second = Clip(100);
    track.InsertEvent(10, first, nullptr, nullptr, false);
    track.InsertEvent(50, second, nullptr, nullptr, false);
    TakeLastAudioError();
    EXPECT_FALSE(track.RemoveEvent(10, nullptr, nullptr));
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_FALSE(track.RemoveEvent(500, first, nullptr));  // nothing at or after it
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_FALSE(track.RemoveEvent(11, first, nullptr));  // no entry of it starts there
    EXPECT_FALSE(track.RemoveEvent(10, second, nullptr));
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    EXPECT_TRUE(track.RemoveEvent(50, second, nullptr));
    EXPECT_EQ(track.GetEventCount(), 1);
    EXPECT_EQ(track.GetEndTime(), 110);
}

TEST_F(AudTrackTest, CopiedSettingsReachTheOtherTracksGraph) {
    FakeTopologyManager* graph = nullptr;
    CAudTrack* target = Document(16, &graph)->GetTrack(6, true, 0);
    CAudTrack source;
    source.SetGainDb(-6.0f);
    source.SetPhase(-1);
    source.SetName(u"Vocals");
    source.SetSolo(true);
    source.InsertEvent(0, Clip(10, 0.1f), nullptr, nullptr, false);
    const int rebuilds = graph->rebuilds;
    source.CopySettingsTo(*target);
    EXPECT_EQ(target->GetName(), u"Vocals");
    EXPECT_TRUE(target->IsSolo());
    EXPECT_EQ(target->GetId(), 6);
    EXPECT_EQ(target->GetEventCount(), 0);
    EXPECT_EQ(graph->sources[6].gain, double(source.GetGain()));
    EXPECT_EQ(graph->sources[6].phase, -1);
    EXPECT_EQ(graph->rebuilds, rebuilds + 1);
}

TEST_F(AudTrackTest, LiveInputNeedsAnOpenRendererAndASoundingSource) {
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().enabledChannels = 2;
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    TrackFakeRack rack;
    rack.outputs = 4;  // two stereo synths: outputs 2 and 3 belong to synth 1
    doc->SetSynthRack(&rack);
    TrackRefreshCounter render;
    SetGuardRenderEngine(&render);
    CAudTrack* track = doc->GetTrack(1, true, 0);

    track->SetInputPort(-5);  // rack output 3
    EXPECT_EQ(track->GetRackSynth(), 1);
    rack.stateOfSynth1 = 1;
    EXPECT_FALSE(track->IsInputLive());  // the renderer is closed
    render.open = 1;
    EXPECT_TRUE(track->IsInputLive());
    rack.stateOfSynth1 = 0;
    EXPECT_FALSE(track->IsInputLive());

    layer.Engine().inputs.resize(2);  // the port names one of two input choices
    track->SetInputPort(1);
    EXPECT_FALSE(track->IsInputLive());  // no echo
    track->SetInputEcho(true);
    layer.Engine().inputs.clear();
    EXPECT_FALSE(track->IsInputLive());  // the engine lists no input choices
    layer.Engine().inputs.push_back({2, 0, u"In 1-2", 0});
    EXPECT_TRUE(track->IsInputLive());
    SetGuardRenderEngine(nullptr);
}

TEST_F(AudTrackTest, WidestFormatFallsBackToTheEnginesMonoPcm) {
    CAudTrack track;
    track.InsertEvent(0, Clip(100), nullptr, nullptr, false);  // silence has no format
    WAVEFORMATEX format{};
    EXPECT_FALSE(track.GetWidestFormatInRange(&format, sizeof format, 0, -1));
    file_ref_test::ScopedFakeAudioLayer layer;  // 48 kHz, 24-bit files
    ASSERT_TRUE(track.GetWidestFormatInRange(&format, sizeof format, 0, -1));
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.wBitsPerSample, 24);
    EXPECT_EQ(format.nBlockAlign, 3);
    EXPECT_EQ(format.nAvgBytesPerSec, 144000u);
    EXPECT_EQ(format.cbSize, 0);
    // A short buffer gets only what fits.
    unsigned char small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(track.GetWidestFormatInRange(small, 2, 0, -1));
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[2], 0xEE);
}

TEST_F(AudTrackTest, WidestFormatIsTheFirstClipWithTheMostChannels) {
    // Clips of one block over a new wave file of the format, bound without a
    // document so that widths may differ; they go before the fixture frees
    // the file records.
    std::vector<TrackEventPtr> clips;
    auto fileClip = [&](const std::string& leaf, const WAVEFORMATEX& format) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, format, 1000, [](std::int64_t) { return 0; });
        clips.emplace_back(CAudEvent::Create());
        CRegion block;
        EXPECT_EQ(block.BindToFile(nullptr, path.c_str()), 1);
        clips.back()->GetImp()->SetBlocks({block});
        return clips.back().get();
    };
    CAudTrack track;
    track.InsertEvent(0, fileClip("mono.wav", file_ref_test::PcmFormat(1, 44100, 16)), nullptr,
                      nullptr, false);
    track.InsertEvent(2000, fileClip("wide.wav", file_ref_test::PcmFormat(2, 44100, 24)), nullptr,
                      nullptr, false);
    track.InsertEvent(2500, fileClip("later.wav", file_ref_test::PcmFormat(2, 44100, 16)), nullptr,
                      nullptr, false);
    track.InsertEvent(4000, Clip(100), nullptr, nullptr, false);

    // No engine: only the clips' own formats can answer.
    struct Case {
        const char* what;
        std::int32_t start, end;
        bool found;
        std::uint16_t channels, bits;
    };
    const Case cases[] = {
        {"mono alone", 0, 1000, true, 1, 16},
        {"everything: the stereo one", 0, -1, true, 2, 24},
        {"two stereo: the first kept", 2500, 2600, true, 2, 24},
        {"the later stereo alone", 3000, 3500, true, 2, 16},
        {"silence has no format", 4000, 4100, false, 0, 0},
        {"a gap", 1000, 2000, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEX format{};
        ASSERT_EQ(track.GetWidestFormatInRange(&format, sizeof format, c.start, c.end), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.wBitsPerSample, c.bits);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(format.cbSize, 0);
    }
    // A short buffer gets the start of the clip's format only.
    unsigned char small[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(track.GetWidestFormatInRange(small, 4, 0, -1));
    EXPECT_EQ(small[0], 1);  // PCM
    EXPECT_EQ(small[2], 2);  // channels
    EXPECT_EQ(small[4], 0xEE);
}

}  // namespace

namespace {

TEST_F(AudTrackTest, SourceNodeAndEffectsBinComeFromTheGraph) {
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    CAudTrack* track = doc->GetTrack(3, true, 0);
    ASSERT_NE(track, nullptr);
    // The graph has the source but no node for it yet.
    EXPECT_EQ(track->GetAudioSource(), nullptr);
    EXPECT_EQ(track->GetEffectsBin(), nullptr);

    TrackSourceNode node;
    graph->sourceNodes[3] = &node;
    EXPECT_EQ(track->GetAudioSource(), &node);
    // A source without a bin.
    EXPECT_EQ(track->GetEffectsBin(), nullptr);
    vexil_test::FakeEffectsBin bin;
    node.bin = &bin;
    EXPECT_EQ(track->GetEffectsBin(), &bin);

    // A source whose node the graph does not hand out, and a track without
    // a document, reach nothing.
    EXPECT_EQ(doc->GetTrack(5, true, 0)->GetAudioSource(), nullptr);
    CAudTrack loose;
    EXPECT_EQ(loose.GetAudioSource(), nullptr);
    EXPECT_EQ(loose.GetEffectsBin(), nullptr);
}

}  // namespace

namespace {

TEST_F(AudTrackTest, RecordArmedInputsAreListedInTrackOrderSkippingTracksWithoutAnInput) {
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().inputs.resize(4);  // input choices
    FakeTopologyManager* graph = nullptr;
    CAudDocument* doc = Document(16, &graph);
    struct Setup {
        std::int32_t id, port;
        bool armed;
    };
    // Made out of id order; listed in the document's track order.
    for (const Setup& s : {Setup{4, -1, true}, Setup{3, 0, true}, Setup{2, 1, false},
                           Setup{1, 2, true}}) {
        CAudTrack* track = doc->GetTrack(s.id, true, 0);
        track->SetInputPort(s.port);
        track->SetRecordArmed(s.armed);
    }
    IAudioDocument* face = doc;
    EXPECT_EQ(face->GetRecordArmedInput(0), 2);
    EXPECT_EQ(face->GetRecordArmedInput(1), 0);
    EXPECT_EQ(face->GetRecordArmedInput(2), -1) << "unarmed and input-less tracks are skipped";
    doc->GetTrack(2, false, 0)->SetRecordArmed(true);
    EXPECT_EQ(face->GetRecordArmedInput(1), 1);
    EXPECT_EQ(face->GetRecordArmedInput(2), 0);
}

}  // namespace
