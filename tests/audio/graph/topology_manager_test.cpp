// The topology manager's ordered id lists, and a project sequence whose
// display order lives in a real manager inside a real audio document.
#include "audio/graph/topology_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/engine/render_engine_state.h"
#include "foundation/threads/seq_edit_guard.h"
#include "midi/engine_state.h"
#include "interfaces/topology_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/graph/topology_test_support.h"
#include "audio/data/last_audio_error.h"

namespace {

using Ids = std::vector<std::int32_t>;

// Registers buses of a kind with these ids, in order.
void AddBuses(CTopologyManager* topology, std::int32_t kind, const Ids& ids) {
    // ASSERT leaves only this helper when it fails, not the calling test, which would then run on
    // with fewer buses than it listed.
    for (const std::int32_t id : ids) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->CreateBus(kind, id, 0, &bus), S_OK) << id;
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->GetKind(), static_cast<std::uint32_t>(kind));
        EXPECT_EQ(bus->GetId(), id);
    }
}

// The count is read first because GetBusOrder refuses to return more ids than the list holds. The
// checks are EXPECT because ASSERT can't be used in a function that returns a value.
Ids Order(CTopologyManager* topology, std::int32_t kind) {
    std::uint32_t count = 0;
    EXPECT_EQ(topology->GetBusCount(&count, kind), S_OK);
    std::vector<std::uint32_t> order;
    EXPECT_EQ(topology->GetBusOrder(kind, &order, count), S_OK);
    return Ids(order.begin(), order.end());
}

TEST(TopologyManagerTest, BusListsAreReadAndRearrangedByPosition) {
    CTopologyManager topology;
    AddBuses(&topology, 0, {100, 101});
    AddBuses(&topology, 1, {1, 2, 3, 4});
    AddBuses(&topology, 2, {200});
    std::uint32_t count = 0;
    // Kind 3 counts across the other kinds: 2 + 4 + 1 = 7.
    ASSERT_EQ(topology.GetBusCount(&count, 3), S_OK);
    EXPECT_EQ(count, 7u);

    IAudioBus* bus = nullptr;
    // The arguments are position, then kind: position 2 of {1, 2, 3, 4} holds id 3.
    ASSERT_EQ(topology.GetBusByIndex(2, 1, &bus), S_OK);
    EXPECT_EQ(bus->GetId(), 3);
    // Kind 3 walks the three lists in turn: index 2 (the length of the kind-0
    // list) is the first track bus.
    for (const auto& [index, expected] :
         std::vector<std::pair<std::uint32_t, int>>{{0, 100}, {2, 1}, {5, 4}, {6, 200}}) {
        ASSERT_EQ(topology.GetBusByIndex(index, 3, &bus), S_OK) << index;
        EXPECT_EQ(bus->GetId(), expected) << index;
    }
    // Seven buses take indexes 0 to 6, so 7 is the first index to be refused.
    EXPECT_EQ(topology.GetBusByIndex(7, 3, &bus), E_INVALIDARG);

    // Both directions of a move; a move to the last position appends.
    ASSERT_EQ(topology.MoveBus(1, 0, 3), S_OK);
    EXPECT_EQ(Order(&topology, 1), (Ids{2, 3, 4, 1}));
    // Starting from {2, 3, 4, 1}, taking position 3 to the front restores the first order, so the
    // next move starts from {1, 2, 3, 4} again.
    ASSERT_EQ(topology.MoveBus(1, 3, 0), S_OK);
    EXPECT_EQ(Order(&topology, 1), (Ids{1, 2, 3, 4}));
    // The target is the position the bus ends at, counted once it has been taken out: {1, 2, 3, 4}
    // without 1 is {2, 3, 4}, and inserting at 2 gives {2, 3, 1, 4}.
    ASSERT_EQ(topology.MoveBus(1, 0, 2), S_OK);
    EXPECT_EQ(Order(&topology, 1), (Ids{2, 3, 1, 4}));

    std::int32_t position = -1;
    // Here the kind comes first and the id second; id 1 now stands third, at position 2.
    ASSERT_EQ(topology.GetBusIndex(1, 1, &position), S_OK);
    EXPECT_EQ(position, 2);
    ASSERT_EQ(topology.SetBusOrder(1, {4, 3, 2, 1}), S_OK);
    EXPECT_EQ(Order(&topology, 1), (Ids{4, 3, 2, 1}));
    // A count shorter than the list is allowed and yields its front part.
    std::vector<std::uint32_t> firstTwo;
    ASSERT_EQ(topology.GetBusOrder(1, &firstTwo, 2), S_OK);
    EXPECT_EQ(firstTwo, (std::vector<std::uint32_t>{4, 3}));
    // The 99 must be gone afterwards, which shows that the set is replaced and not added to. The
    // count of 3 takes the first three of {4, 3, 2, 1}, so id 1 is left out.
    std::set<std::int32_t> idSet{99};
    ASSERT_EQ(topology.GetBusIdSet(1, &idSet, 3), S_OK);
    EXPECT_EQ(idSet, (std::set<std::int32_t>{2, 3, 4}));

    // DeleteBus takes an id, not a position: position 3 of {4, 3, 2, 1} would have removed id 1
    // instead.
    ASSERT_EQ(topology.DeleteBus(3), S_OK);
    EXPECT_EQ(Order(&topology, 1), (Ids{4, 2, 1}));
    EXPECT_EQ(topology.GetBus(3, &bus), E_INVALIDARG);
}

TEST(TopologyManagerTest, RefusalsLeaveTheListsAlone) {
    CTopologyManager topology;
    AddBuses(&topology, 1, {1, 2});
    IAudioBus* bus = nullptr;
    std::int32_t position = 0;
    std::vector<std::uint32_t> order;
    // The 77 is a marker: a refused call that cleared or filled the set would lose it or add to
    // it.
    std::set<std::int32_t> idSet{77};
    struct Case {
        const char* what;
        HRESULT result;
        HRESULT expected;
    };
    // All the calls run here, in the order written, while the array is being filled; the loop
    // below only compares results. Two rows are easy to misread: {2, 2} has the right length but
    // is no rearrangement of {1, 2}, and the duplicate bus asks for kind 0 with an id taken under
    // kind 1, so ids are unique across kinds.
    const Case cases[] = {
        {"index past the end", topology.GetBusByIndex(2, 1, &bus), E_INVALIDARG},
        {"unknown kind", topology.GetBusByIndex(0, 4, &bus), E_INVALIDARG},
        {"null bus", topology.GetBusByIndex(0, 1, nullptr), E_INVALIDARG},
        {"absent id", topology.GetBusIndex(1, 9, &position), E_INVALIDARG},
        {"null position", topology.GetBusIndex(1, 1, nullptr), E_POINTER},
        {"move past the end", topology.MoveBus(1, 0, 2), E_INVALIDARG},
        {"move of kind 3", topology.MoveBus(3, 0, 1), E_INVALIDARG},
        {"repeated id", topology.SetBusOrder(1, {2, 2}), E_INVALIDARG},
        {"other ids", topology.SetBusOrder(1, {2, 5}), E_INVALIDARG},
        {"other length", topology.SetBusOrder(1, {2}), E_INVALIDARG},
        {"count past the end", topology.GetBusOrder(1, &order, 3), E_INVALIDARG},
        {"set count past the end", topology.GetBusIdSet(1, &idSet, 3), E_INVALIDARG},
        {"set of kind 3", topology.GetBusIdSet(3, &idSet, 0), E_INVALIDARG},
        {"duplicate bus", topology.CreateBus(0, 2, 0, &bus), E_UNEXPECTED},
        {"bus of kind 3", topology.CreateBus(3, 9, 0, &bus), E_INVALIDARG},
        {"unknown bus", topology.DeleteBus(9), E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(Order(&topology, 1), (Ids{1, 2}));
    // The refused creation under kind 0 must not leave a half-made bus in that list.
    EXPECT_EQ(Order(&topology, 0), Ids{});
    EXPECT_EQ(idSet, std::set<std::int32_t>{77}) << "a refused count wrote the set";
    // Lookups of a position leave their failure in the last-error word; an
    // absent id or a refused move does not.
    TakeLastAudioError();
    // The word was emptied just above, so finding S_OK after these two refusals proves that
    // neither of them wrote to it.
    EXPECT_EQ(topology.GetBusIndex(1, 9, &position), E_INVALIDARG);
    EXPECT_EQ(topology.MoveBus(1, 5, 0), E_INVALIDARG);
    EXPECT_EQ(PeekLastAudioError(), S_OK);
    EXPECT_EQ(topology.GetBusByIndex(5, 1, &bus), E_INVALIDARG);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
}

// The graph does not keep the document's own per-track sources yet: counting
// their items must report that, never a count of zero that reads as success.
TEST(TopologyManagerTest, CountingTrackSourceItemsReportsTheMissingSourcesAsAFailure) {
    CTopologyManager topology;
    AddBuses(&topology, 1, {1, 2});
    // Starting at -1 shows that the failing call still writes a zero to its output.
    std::int32_t count = -1;
    EXPECT_TRUE(FAILED(topology.CountTrackSourceItems(&count)));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(topology.CountTrackSourceItems(nullptr), E_POINTER);
}

TEST(TopologyManagerTest, BracketsOfATopologyThatIsNotCurrentDoNothing) {
    CTopologyManager topology;
    // The render engine is given no current topology, so the manager above is not the one being
    // rendered, even though the engine is running.
    topology_test::GuardRenderEngine render(nullptr);
    render.SetRunState(IRenderEngine::kRunRunning);
    topology.BeginEdit(TOPO_EDIT_DEFAULT);
    topology.BeginEdit(TOPO_EDIT_DEFAULT);
    EXPECT_EQ(topology.GetEditDepth(), 0);
    // The lock is free despite two unmatched BeginEdit calls, because those took nothing. A
    // successful try must be paired with UnlockAfterRound.
    EXPECT_TRUE(topology.TryLockForRound());
    topology.UnlockAfterRound();
    topology.CloseProjectEdit(31, 1, 500);
    topology.CloseProjectEdit(23, 1, 26460);
    EXPECT_EQ(topology.GetEditDepth(), 0);
    EXPECT_EQ(topology.GetRebuildCount(), 0);
    EXPECT_EQ(render.relocations, 0);
    EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);

    // A topology without a source has nothing to hold.
    EXPECT_NE(topology.NeedsNoHold(0, 0), 0);
    // Any non-null value will do here, and the test never uses it as an object. It lets the null
    // check below prove that HoldSource cleared the output while still returning S_OK.
    IUnknown* hold = reinterpret_cast<IUnknown*>(&topology);
    EXPECT_EQ(topology.HoldSource(0, 1, &hold), S_OK);
    EXPECT_EQ(hold, nullptr);
    EXPECT_EQ(topology.HoldSource(0, 1, nullptr), E_INVALIDARG);
}

// Documents with a real topology manager over a fake automation document.
class DocumentFactory final : public IAudioDocumentFactory {
public:
    // Construction installs this object as the global factory and destruction removes it, so it
    // has to be declared before any sequence is created and outlive that creation.
    DocumentFactory() { SetAudioDocumentFactory(this); }
    ~DocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate,
                                        std::int32_t bits, std::uint32_t flags) override {
        // A caller's automation document takes precedence; the fake member stands in only when
        // null is passed. Each document receives its own new manager and takes it over through the
        // unique_ptr.
        return CAudDocument::Create(automationDoc ? automationDoc : &automation, rate, bits, flags,
                                    std::make_unique<CTopologyManager>());
    }
    // Handed out by address, so the factory must stay alive while a document may still use it.
    automation_test::FakeAutomationDoc automation;
};

TEST(TopologyManagerTest, ASequenceKeepsItsDisplayOrderInTheManager) {
    DocumentFactory factory;
    CSeq* seq = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(seq, nullptr);
    // The audio side gives every ordinary track a track bus as it is made.
    ITopologyManager* topology = seq->GetTopology();
    ASSERT_NE(topology, nullptr);
    // The special track is created like the others but gets no bus, so the manager's order holds
    // only 5, 6 and 7.
    for (const std::int32_t id : {5, 6, 7, CTrack::kSpecialId}) {
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
        IAudioBus* bus = nullptr;
        if (id != CTrack::kSpecialId) {
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &bus), S_OK);
        }
    }
    // Traced through the three calls: {7, 5, 6}, then position 0 moved to 2 gives {5, 6, 7}, then
    // 6 sent last gives {5, 7, 6}.
    EXPECT_EQ(seq->ReorderTracks({7, 5, 6}), S_OK);
    EXPECT_EQ(seq->MoveTrack(0, 2), S_OK);
    EXPECT_EQ(seq->MoveTrackLast(6), S_OK);
    Ids ids;
    // The special track is listed after the ordered ones, although the loop above made no bus for
    // it.
    ASSERT_EQ(seq->GetTrackIds(&ids, 1), S_OK);
    EXPECT_EQ(ids, (Ids{5, 7, 6, CTrack::kSpecialId}));
    EXPECT_EQ(seq->GetTrackIdAt(1), 7);
    EXPECT_EQ(seq->GetTrackIndex(6), 2);
    EXPECT_EQ(seq->GetSampleRate(), CAudDocument::kDefaultSampleRate);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST(TopologyManagerTest, SampleRateAndNestedEditBrackets) {
    CTopologyManager topology;
    // Passing the topology makes it the engine's current one, which the edit depth depends on: for
    // a topology that is not current the depth stays at 0.
    topology_test::GuardRenderEngine render(&topology);
    EXPECT_EQ(topology.GetSampleRate(), 44100u);
    EXPECT_EQ(topology.SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(topology.SetSampleRate(96000), S_OK);
    EXPECT_EQ(topology.GetSampleRate(), 96000u);
    {
        CTopologyEditGuard outer(&topology, TOPO_EDIT_DEFAULT);
        {
            CTopologyEditGuard inner(&topology, TOPO_EDIT_REBUILD);
            EXPECT_EQ(topology.GetEditDepth(), 2);
        }
        EXPECT_EQ(topology.GetEditDepth(), 1);
        // A guard over a null topology is allowed and must not touch the depth of the one already
        // being edited.
        CTopologyEditGuard none(nullptr, TOPO_EDIT_DEFAULT);
        EXPECT_EQ(topology.GetEditDepth(), 1);
    }
    EXPECT_EQ(topology.GetEditDepth(), 0);
}

// The program's engine state, render state and topology manager around a
// real project: what the outermost edit of the playing project and the
// transport pausers do to them.
class EngineNeighboursTest : public ::testing::Test {
protected:
    // The engine state is registered before the sequence is created, and the tests rely on the new
    // sequence being the engine's current one. The renderer learns its topology last, since that
    // comes from the sequence.
    EngineNeighboursTest() {
        SetSeqEngineState(&engine);
        SetGuardTransport(&engine);
        seq = CSeq::Create(nullptr, 1, 0);
        topology = seq ? static_cast<CTopologyManager*>(seq->GetTopology()) : nullptr;
        render.current = topology;
    }
    // The body runs before any member is destroyed, so the sequence is torn down while the
    // factory, engine and renderer still exist. The global pointers to the engine are cleared only
    // after that.
    ~EngineNeighboursTest() override {
        engine.StopPlayback(0);
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
        SetGuardTransport(nullptr);
        SetSeqEngineState(nullptr);
    }

    // Declared first, so it is installed before the constructor body creates the sequence and
    // removed after the other members are gone.
    DocumentFactory factory;
    CEngineState engine;
    topology_test::GuardRenderEngine render;
    CSeq* seq = nullptr;
    // Borrowed from the sequence; the fixture never deletes it.
    CTopologyManager* topology = nullptr;
};

TEST_F(EngineNeighboursTest, OutermostEditOfThePlayingProjectResyncsOnTheAudioClock) {
    ASSERT_NE(topology, nullptr);
    ASSERT_EQ(engine.GetCurrentSeq(), seq);
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    // With the audio clock available, the close ends on kClockAudio with one clock resync request.
    // The next test omits this call and gets kClockInternal and a core resync instead.
    engine.SetAudioClockAvailable(1);
    engine.StartPlayback(0, 0);
    // Set only so that the move below has a pending locate to supersede.
    engine.SetPendingLocate(0, 1920);
    render.SetRunState(IRenderEngine::kRunRunning);
    // The engine follows the relocation at once: one resync pass.
    render.fixedTime = 26460;

    seq->BeginEdit();
    seq->BeginEdit();
    ASSERT_EQ(seq->SetNowWholeTicks(960), S_OK);
    EXPECT_EQ(engine.IsLocatePending(), 0);  // the new now supersedes it
    // This closes the inner bracket only, so nothing may be rebuilt or relocated yet.
    seq->EndEdit(1);
    EXPECT_EQ(topology->GetRebuildCount(), 0);
    EXPECT_EQ(render.relocations, 0);
    seq->EndEdit(1);
    // The outermost close rebuilt the graph and relocated it to the new now
    // (960 ticks at 100 quarters a minute: 0.6 seconds at 44.1 kHz).
    ASSERT_EQ(topology->GetRebuildCount(), 1);
    // 0.6 seconds times 44100 is 26460, the value given to render.fixedTime, so the engine already
    // reports the target time and one relocation is enough.
    EXPECT_EQ(render.relocations, 1);
    EXPECT_EQ(render.stopsForEdit, 0);
    EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);
    EXPECT_EQ(topology->GetEditDepth(), 0);
    EXPECT_EQ(engine.GetTransportClock(), CEngineState::kClockAudio);
    // The hold stays in force after the close, and the second edit below depends on it.
    EXPECT_EQ(engine.GetCoreHold(), 1);
    EXPECT_EQ(engine.GetPumpCount(), 1);
    EXPECT_EQ(engine.TakeClockResyncRequests(), 1);
    EXPECT_EQ(engine.TakeCoreResyncRequest(), 0);

    // While the core holds, a further move closes without a resync.
    seq->BeginEdit();
    ASSERT_EQ(seq->SetNowWholeTicks(0), S_OK);
    seq->EndEdit(0);
    // The graph is rebuilt for this edit too; only the relocation is left out, so its count stays
    // at 1.
    EXPECT_EQ(topology->GetRebuildCount(), 2);
    EXPECT_EQ(render.relocations, 1);
}

TEST_F(EngineNeighboursTest, WithoutTheAudioClockTheCoreResyncs) {
    ASSERT_EQ(seq->ConnectHost(), S_OK);
    engine.StartPlayback(0, 0);
    render.SetRunState(IRenderEngine::kRunRunning);
    seq->BeginEdit();
    ASSERT_EQ(seq->SetNowWholeTicks(480), S_OK);
    seq->EndEdit(0);
    EXPECT_EQ(engine.GetTransportClock(), CEngineState::kClockInternal);
    EXPECT_EQ(engine.TakeCoreResyncRequest(), 1);
    // The core takes no hold on this path, yet the graph is still relocated once.
    EXPECT_EQ(engine.GetCoreHold(), 0);
    EXPECT_EQ(render.relocations, 1);
}

// Attaching the project to its engine host makes its audio document live
// and gives its graph the hardware output, once.
TEST_F(EngineNeighboursTest, ConnectingTheProjectMakesItsDocumentLiveWithItsHardwareOutput) {
    // In place before ConnectHost, the call that gives the graph its hardware renderer.
    topology_test::TestOutputDevices devices(1);
    auto* doc = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetTopology(), topology);
    EXPECT_FALSE(doc->IsLive());
    EXPECT_EQ(topology->GetHardwareRenderer(), nullptr);

    ASSERT_EQ(seq->ConnectHost(), S_OK);
    EXPECT_TRUE(doc->IsLive());
    EXPECT_TRUE(doc->IsConnected());
    CHwRenderer* hw = topology->GetHardwareRenderer();
    ASSERT_NE(hw, nullptr);
    std::uint32_t outputs = 0;
    ASSERT_EQ(topology->GetBusCount(&outputs, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(outputs, 2u);  // the placeholder's and the pair's

    // S_FALSE is a success code, so a SUCCEEDED check could not tell this repeated call from the
    // first one.
    EXPECT_EQ(seq->ConnectHost(), S_FALSE);
    EXPECT_EQ(topology->GetHardwareRenderer(), hw);
    ASSERT_EQ(topology->GetBusCount(&outputs, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(outputs, 2u);
}

TEST_F(EngineNeighboursTest, PausersStopAndRestoreTheRealTransportAndRenderer) {
    engine.StartPlayback(0, 0);
    render.SetRunState(IRenderEngine::kRunRunning);
    {
        CTransportPauser outer(seq);
        // Nested on purpose: the inner pauser finds everything already stopped, and its end must
        // not disturb what the outer one restores.
        CTransportPauser inner(seq);
        EXPECT_EQ(engine.IsPlaying(), 0);
        EXPECT_EQ(engine.IsTransportRunning(), 0);
        EXPECT_EQ(render.GetRunState(), IRenderEngine::kRunStopped);
    }
    EXPECT_EQ(engine.IsPlaying(), 1);
    EXPECT_EQ(engine.IsTransportRunning(), 1);

    // Stopped: only a running renderer comes back.
    engine.StopPlayback(0);
    render.SetRunState(IRenderEngine::kRunRunning);
    { CTransportPauser pause(seq); }
    EXPECT_EQ(engine.IsPlaying(), 0);
    EXPECT_EQ(render.GetRunState(), IRenderEngine::kRunRunning);
    // The other half of that rule: started from 1, the pause leaves the renderer at kRunStopped.
    render.SetRunState(1);
    { CTransportPauser pause(seq); }
    EXPECT_EQ(render.GetRunState(), IRenderEngine::kRunStopped);

    // A restart the renderer asked for is taken once, by the outermost edit.
    engine.StartPlayback(0, 0);
    render.state.RequestRestart();
    {
        // The guard needs its own scope, because the restart request is taken when the outermost
        // edit closes; the check after it must find none left.
        CSeqEditGuard edit(seq, CSeqEditGuard::kNotifyDocument);
    }
    EXPECT_EQ(render.ConsumeRestartRequest(), 0);
    EXPECT_EQ(engine.IsPlaying(), 1);
}

}  // namespace

namespace {

TEST(TopologyManagerTrackIds, ComeFromACounterThatNeverHandsOut2047) {
    CTopologyManager topology;
    std::int32_t id = -1;
    EXPECT_EQ(topology.GetNextTrackId(nullptr, TRUE), E_INVALIDARG);
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 0);
    // Asking without reserving leaves the counter where it is.
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 0);
    // 2047 reservations hand out 0 to 2046, which brings the counter right up to the number it
    // must skip.
    for (int i = 0; i < 2047; ++i)
        ASSERT_EQ(topology.GetNextTrackId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2046);
    // The skip already shows when asking without reserving, so the id announced here is the one
    // the next reservation hands out.
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2048);
    ASSERT_EQ(topology.GetNextTrackId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2048);
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2049);
}

}  // namespace
