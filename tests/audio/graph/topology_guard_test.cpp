// The topology's edit guard against a scripted render engine on the manual
// clock, its node ids, and the plain connection map between bus streams.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "audio/data/last_audio_error.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/vu_meter.h"
#include "interfaces/topology_edit_guard.h"
#include "platform/system/clock.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"

namespace {

using topology_test::GuardRenderEngine;

// An audio document for the topology to belong to; it deletes itself.
struct GuardDocument {
    // The document is handed pointers to the journal and the automation document, so both are
    // declared ahead of it and already exist here.
    GuardDocument()
        : document(new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 16)) {}
    // This body runs before the members are destroyed, so the journal and the automation document
    // are still there while the document goes away.
    ~GuardDocument() { document->Delete(); }
    // Bus mixers take the document's automation document.
    automation_test::FakeAutomationDoc automation;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocument* document;
};

// Whether an audio thread's try of the topology lock succeeds now (the
// lock is let go again at once).
bool GuardTestAudioThreadGetsLock(CTopologyManager* topology) {
    // The try is made on a thread of its own because the tests call this while their own thread
    // holds the guard, and the question is what another thread gets. A lock that was won is
    // released on the thread that took it, and the join ends that thread before the answer is
    // read.
    std::atomic<bool> got{false};
    std::thread audio([&] {
        got = topology->TryLockForRound();
        if (got)
            topology->UnlockAfterRound();
    });
    audio.join();
    return got.load();
}

// As hexadecimal literals both codes are unsigned and too large for the signed HRESULT, hence the
// casts. Their top bit is set, so FAILED() is true for them.
constexpr HRESULT kGuardNotConnected = static_cast<HRESULT>(0x80040209);
constexpr HRESULT kGuardAlreadyConnected = static_cast<HRESULT>(0x80040204);

// A topology made the full way (with its audio source, first node id 10)
// that is the engine's current one, the engine running and the source
// playing.
class TopologyGuardTest : public ::testing::Test {
protected:
    // The topology becomes the engine's current one before any test opens a guard, since a guard
    // on any other topology does nothing. The pending relocation lives outside the fixture and
    // would carry over between tests, so it is cleared both here and in the destructor.
    TopologyGuardTest() {
        ITopologyManager* made = nullptr;
        EXPECT_EQ(CreateTopologyManager(&made, owner.document, 10), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
        render.current = topology.get();
        render.SetRunState(IRenderEngine::kRunRunning);
        source()->SetState(TRUE);
        SetPendingRelocate(NO_RELOCATE);
    }
    ~TopologyGuardTest() override { SetPendingRelocate(NO_RELOCATE); }

    CAudioSource* source() { return topology->GetSource(); }

    // Members are destroyed in reverse order: first the engine, which refers to the topology, then
    // the topology, then the document it belongs to, and the clock last. Keep that order when
    // adding members.
    platform::ManualClock clock;
    GuardDocument owner;
    std::unique_ptr<CTopologyManager> topology;
    GuardRenderEngine render;
};

// Creation gives the starting id to the source, so the next free id is 11. Asking with FALSE only
// peeks: no node 11 exists afterwards and looking it up fails.
TEST_F(TopologyGuardTest, CreationGivesTheSourceTheFirstIdAndRefusesNulls) {
    EXPECT_EQ(source()->GetNodeId(), 10);
    EXPECT_EQ(topology->GetAudioSource(), static_cast<IAudioSource*>(source()));
    std::uint32_t id = 0;
    ASSERT_EQ(topology->AllocNodeId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 11u);
    std::int32_t kind = 0;
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(10, &node, &kind), S_OK);
    EXPECT_EQ(kind, CTopologyManager::kNodeSource);
    EXPECT_EQ(node, static_cast<IAudioProcessor*>(source()));
    EXPECT_EQ(topology->GetNode(11, &node, &kind), E_INVALIDARG);

    // The out pointer starts with a known value that is not null, so a refused creation that wrote
    // to it would show.
    ITopologyManager* untouched = topology.get();
    EXPECT_EQ(CreateTopologyManager(&untouched, nullptr, 1), E_POINTER);
    EXPECT_EQ(untouched, topology.get());
    EXPECT_EQ(CreateTopologyManager(nullptr, owner.document, 1), E_POINTER);
}

// Starting at 2046 puts the skipped number directly after the source's id. FALSE reads the next id
// without taking it and TRUE takes it, so two peeks and the first take all answer 2048, and only
// the second take moves on to 2049.
TEST(TopologyNodeIds, TheCounterSkips2047) {
    GuardDocument owner;
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, owner.document, 2046), S_OK);
    std::unique_ptr<ITopologyManager> kept(made);
    std::uint32_t id = 0;
    // A refused call must not use up an id even with TRUE: had it taken one, the peek below would
    // answer 2049.
    EXPECT_EQ(made->AllocNodeId(nullptr, TRUE), E_INVALIDARG);
    // The source took 2046: a peek at 2047 answers 2048 and moves nothing.
    ASSERT_EQ(made->AllocNodeId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2048u);
    ASSERT_EQ(made->AllocNodeId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2048u);
    ASSERT_EQ(made->AllocNodeId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2048u);
    ASSERT_EQ(made->AllocNodeId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2049u);
}

TEST_F(TopologyGuardTest, OnlyTheOutermostGuardLocksAndResyncs) {
    // The source starts at position 0, so any other engine time makes a resynchronisation visible.
    render.fixedTime = 500;
    {
        // Guards on one topology share a depth count. Going from 0 to 1 takes the lock; the nested
        // guard only moves the count to 2 and back, and the resync and rebuild wait until it
        // returns to 0.
        CTopologyEditGuard outer(topology.get(), TOPO_EDIT_DEFAULT);
        EXPECT_EQ(topology->GetEditDepth(), 1);
        // The audio thread's try fails while the guard holds the lock.
        EXPECT_FALSE(GuardTestAudioThreadGetsLock(topology.get()));
        {
            CTopologyEditGuard inner(topology.get(), TOPO_EDIT_DEFAULT);
            EXPECT_EQ(topology->GetEditDepth(), 2);
        }
        // The inner release neither resynchronised nor rebuilt.
        EXPECT_EQ(topology->GetEditDepth(), 1);
        EXPECT_EQ(topology->GetRebuildCount(), 0);
        EXPECT_EQ(source()->GetRenderPosition(), 0);
        EXPECT_FALSE(topology->IsRenderable());
    }
    EXPECT_EQ(topology->GetEditDepth(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 1);
    EXPECT_TRUE(topology->IsRenderable());
    // Resynchronised to the engine time, with a discontinuity.
    EXPECT_EQ(source()->GetRenderPosition(), 500);
    EXPECT_NE(source()->GetDiscontinuity(), 0);
    EXPECT_EQ(render.stopsForEdit, 0);
    EXPECT_TRUE(GuardTestAudioThreadGetsLock(topology.get()));
}

TEST_F(TopologyGuardTest, AGuardOnAnotherTopologyDoesNothing) {
    // This topology is never made the engine's current one, so the guard does not even count its
    // depth, although the engine is running.
    CTopologyManager other;
    {
        CTopologyEditGuard guard(&other, TOPO_EDIT_DEFAULT);
        EXPECT_EQ(other.GetEditDepth(), 0);
        EXPECT_TRUE(GuardTestAudioThreadGetsLock(&other));
    }
    EXPECT_EQ(other.GetEditDepth(), 0);
    EXPECT_EQ(other.GetRebuildCount(), 0);
}

// With the engine stopped the guard still counts its depth but leaves the lock free. Even with the
// chase asked for, the source stays at 0 rather than moving to 700, and the rebuild is only noted
// as due.
TEST_F(TopologyGuardTest, AStoppedEngineTakesNoLockAndRebuildsNothing) {
    render.SetRunState(IRenderEngine::kRunStopped);
    render.fixedTime = 700;
    {
        CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT | TOPO_EDIT_CHASE);
        EXPECT_EQ(topology->GetEditDepth(), 1);
        EXPECT_TRUE(GuardTestAudioThreadGetsLock(topology.get()));
    }
    EXPECT_EQ(topology->GetEditDepth(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 0);
    EXPECT_EQ(source()->GetRenderPosition(), 0);
    // The rebuild the edit asked for waits for the engine; meters on screen
    // get nothing from the graph meanwhile.
    EXPECT_NE(topology->MustRebuild(), 0);
    // The pointer gets an arbitrary value that is not null, only so that the check below proves a
    // refused call clears it. It is never dereferenced.
    IVUMeter* meter = reinterpret_cast<IVUMeter*>(&meter);
    EXPECT_EQ(topology->GetMeter(0, 0, &meter), E_ACCESSDENIED);
    EXPECT_EQ(meter, nullptr);
}

// Suspending the chase holds back only the move to the engine's time: the position stays 0 instead
// of 900, while the rebuild runs as usual.
TEST_F(TopologyGuardTest, SuspendedChaseSkipsTheResyncButStillRebuilds) {
    render.fixedTime = 900;
    ASSERT_EQ(topology->SuspendChase(), S_OK);
    EXPECT_EQ(topology->GetChaseSuspendCount(), 1);
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT); }
    EXPECT_EQ(source()->GetRenderPosition(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 1);

    // A pending relocation is carried out although the chase is suspended.
    {
        CTopologyEditGuard guard(topology.get(), TOPO_EDIT_RESYNC);
        // The relocation has to be set inside the guard, because an outermost guard clears any
        // pending one when it opens. On release it is carried out once and cleared, and the source
        // goes to 4000, not to the engine's 900.
        SetPendingRelocate(4000);
    }
    EXPECT_EQ(source()->GetRenderPosition(), 4000);
    EXPECT_EQ(source()->GetStreamedSinceStart(), 0);
    EXPECT_EQ(render.relocations, 1);
    EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);
    EXPECT_EQ(source()->GetDiskReader().relocationHasPosition, 1u);
}

// A hold is needed only while the source streams. Each hold is an object of its own, and releasing
// it lowers the count by one.
TEST_F(TopologyGuardTest, SourceHoldsAreCountedAndMayOutliveTheTopology) {
    EXPECT_EQ(topology->NeedsNoHold(0, 0), 0) << "the source streams";
    source()->SetState(FALSE);
    EXPECT_NE(topology->NeedsNoHold(0, 0), 0) << "a quiet source needs no hold";
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(topology->HoldSource(0, 0, &first), S_OK);
    ASSERT_EQ(topology->HoldSource(1, 1, &second), S_OK);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(topology->GetActiveHolds(), 2u);
    first->Release();
    EXPECT_EQ(topology->GetActiveHolds(), 1u);
    // The engine lets go of its pointer before the topology is destroyed, so it is not left with a
    // dangling one.
    render.current = nullptr;
    topology.reset();
    // This hold is still open when its topology is gone, so its release must not reach back into
    // the destroyed object.
    second->Release();
}

TEST_F(TopologyGuardTest, OnlyTheOutermostResumeCatchesUpOnce) {
    render.fixedTime = 300;
    topology->SuspendChase();
    topology->SuspendChase();
    // The first resume only lowers the count from 2 to 1. Its relocation to 5000 is not even left
    // pending; the outermost resume brings its own.
    ASSERT_EQ(topology->ResumeChase(TRUE, TRUE, 5000), S_OK);
    EXPECT_EQ(topology->GetChaseSuspendCount(), 1);
    EXPECT_EQ(topology->GetRebuildCount(), 0);
    EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);
    // The engine follows the relocation, so the chase needs one pass.
    render.fixedTime = 5000;
    ASSERT_EQ(topology->ResumeChase(TRUE, TRUE, 5000), S_OK);
    EXPECT_EQ(topology->GetChaseSuspendCount(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 1);
    EXPECT_EQ(source()->GetRenderPosition(), 5000);
    EXPECT_EQ(render.relocations, 1);
    EXPECT_EQ(render.stopsForEdit, 0);
    EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);
}

// The count must not fall below 0. At -1, the next suspend would only bring it back to 0, its
// resume would no longer be the outermost one, and that batch would go without its rebuild.
TEST_F(TopologyGuardTest, AResumeWithoutItsSuspendKeepsTheCountAt0) {
    ASSERT_EQ(topology->ResumeChase(TRUE, FALSE, 0), S_OK);
    EXPECT_EQ(topology->GetChaseSuspendCount(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 0);
    // The next batch still catches up at its own resume.
    topology->SuspendChase();
    ASSERT_EQ(topology->ResumeChase(TRUE, FALSE, 0), S_OK);
    EXPECT_EQ(topology->GetChaseSuspendCount(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), 1);
}

// The loop is 2000 frames long. Time 6500 lies 5500 after its start; taking off two whole loops
// leaves 1500, which is position 2500. Time 3001 is one frame past the end and lands on 1001.
TEST_F(TopologyGuardTest, TargetsPastTheLoopEndWrapIntoTheLoop) {
    render.loopStart = 1000;
    render.loopEnd = 3000;
    struct Case {
        std::int32_t engineTime;
        std::int32_t sought;
    };
    // Past the end wraps; the end itself and anything before it do not.
    for (const Case& c : {Case{6500, 2500}, Case{3000, 3000}, Case{3001, 1001}, Case{200, 200}}) {
        render.fixedTime = c.engineTime;
        { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT); }
        EXPECT_EQ(source()->GetRenderPosition(), c.sought) << c.engineTime;
    }
    // An empty loop (or one ending before it starts) is no loop at all.
    render.loopEnd = 1000;
    render.fixedTime = 6500;
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT); }
    EXPECT_EQ(source()->GetRenderPosition(), 6500);
    // Scrubbing ignores the loop.
    render.loopEnd = 3000;
    // The loop is valid again and the engine time is still 6500, which would wrap to 2500 if
    // scrubbing did not switch the wrapping off.
    render.scrubbing = 1;
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT); }
    EXPECT_EQ(source()->GetRenderPosition(), 6500);
}

TEST_F(TopologyGuardTest, NoRelocateIsTheLowestInteger) {
    // The cast compares the bit pattern. As the lowest 32-bit integer the marker cannot be
    // confused with 0, with -1 or with a real position.
    EXPECT_EQ(static_cast<std::uint32_t>(NO_RELOCATE), 0x80000000u);
    EXPECT_NE(NO_RELOCATE, -1);
    // Each outermost guard on a running engine starts without a relocation.
    SetPendingRelocate(1234);
    {
        // The stale 1234 is dropped when the guard opens and not carried out when it closes, so
        // the engine counts no relocation.
        CTopologyEditGuard guard(topology.get(), 0);
        EXPECT_EQ(GetPendingRelocate(), NO_RELOCATE);
    }
    EXPECT_EQ(render.relocations, 0);
}

TEST_F(TopologyGuardTest, AChaseThatCannotCatchUpStopsTheEngine) {
    // The engine keeps moving: two passes, then the edit stops the engine.
    std::int32_t now = 100;
    // Each read moves the time on by one, so the readings 100, 101 and 102 never agree and no pass
    // can catch up.
    render.engineTime = [&] { return now++; };
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT | TOPO_EDIT_CHASE); }
    EXPECT_EQ(render.stopsForEdit, 1);
    EXPECT_EQ(render.GetRunState(), IRenderEngine::kRunStopped);
    // Step 4 reads once; each of the two passes reads once more.
    EXPECT_EQ(render.timeReads.load(), 3);

    // One pass longer than two blocks (256 frames at 44.1 kHz: 11.6 ms)
    // stops it at once.
    render.SetRunState(IRenderEngine::kRunRunning);
    // The time function below picks its moment by this counter, so it has to start again at 0.
    render.timeReads = 0;
    render.engineTime = [&] {
        // The counter already includes the read being answered, so 2 is the read of the first
        // chase pass. Two blocks last 512 / 44100 s, about 11.61 ms, and 12 is the first whole
        // millisecond beyond that.
        if (render.timeReads.load() == 2)
            clock.advance(12);
        return now++;
    };
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT | TOPO_EDIT_CHASE); }
    EXPECT_EQ(render.stopsForEdit, 2);
    EXPECT_EQ(render.timeReads.load(), 2);

    // An engine that follows the chase needs one pass and keeps running.
    render.SetRunState(IRenderEngine::kRunRunning);
    // Without a time function the engine answers the fixed time, so the first pass finds the
    // source already in place: one read for the resync and one for the pass.
    render.engineTime = nullptr;
    render.fixedTime = 800;
    render.timeReads = 0;
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT | TOPO_EDIT_CHASE); }
    EXPECT_EQ(render.stopsForEdit, 2);
    EXPECT_EQ(render.timeReads.load(), 2);

    // Devices out of step stop the engine too.
    render.outOfStep = 1;
    { CTopologyEditGuard guard(topology.get(), 0); }
    // The stop count runs on through the whole test. This guard asked for neither resync nor
    // chase, so devices out of step are enough by themselves.
    EXPECT_EQ(render.stopsForEdit, 3);
}

TEST_F(TopologyGuardTest, TheLeadIsTakenOffUntilTheAudioThreadUpdatesIt) {
    // Rendered 1000 frames at engine time 600: a lead of 400.
    render.fixedTime = 600;
    ASSERT_EQ(source()->RenderAudioRound(FALSE, 1000), S_OK);
    EXPECT_EQ(topology->GetSourceLead(), 400);
    { CTopologyEditGuard guard(topology.get(), TOPO_EDIT_RESYNC); }
    // No round has taken the request yet: the streamed total lost the lead.
    EXPECT_EQ(source()->LeadUpdateRequest().load(), 1);
    // The guard takes the lead off at once: 1000 streamed less 400 leaves 600, the engine's time.
    // The disk reader is asked to relocate without a position, whereas a pending relocation gives
    // it one.
    EXPECT_EQ(source()->GetStreamedTotal(), 600);
    EXPECT_EQ(source()->GetDiskReader().relocationRequested, 1u);
    EXPECT_EQ(source()->GetDiskReader().relocationHasPosition, 0u);
    ASSERT_EQ(source()->RenderAudioRound(FALSE, 10), S_OK);
    EXPECT_EQ(source()->LeadUpdateRequest().load(), 0);
    // The next round takes the request and measures the lead afresh: 600 + 10 streamed against
    // engine time 600 leaves 10.
    EXPECT_EQ(topology->GetSourceLead(), 10);
}

// Two buses with two inputs each, fed in a chain: source node ids come from
// the counter.
class TopologyConnectionTest : public TopologyGuardTest {
protected:
    TopologyConnectionTest() {
        // With the engine stopped a guard neither locks nor rebuilds, so these tests see the
        // connection map alone.
        render.SetRunState(IRenderEngine::kRunStopped);
        for (CAudioBus** bus : {&first, &second}) {
            std::uint32_t id = 0;
            EXPECT_EQ(topology->AllocNodeId(&id, TRUE), S_OK);
            IAudioBus* made = nullptr;
            EXPECT_EQ(topology->CreateBus(0, static_cast<std::int32_t>(id), 0, &made), S_OK);
            *bus = static_cast<CAudioBus*>(made);
            // Each bus gets one input here; the tests make the connections themselves and add
            // further streams where they need them.
            std::int32_t input = 0;
            EXPECT_EQ(topology->AddNodeInput(static_cast<std::int32_t>(id), &input), S_OK);
        }
    }
    std::int32_t Id(CAudioBus* bus) { return bus->GetId(); }
    std::int32_t OutputId(CAudioBus* bus) { return bus->Outputs()[0].id; }
    // The stream ids are read from the bus at every call, so its list must not be empty: once a
    // test has removed the only input, this must not be called for that bus.
    std::int32_t InputId(CAudioBus* bus) { return bus->Inputs()[0].id; }

    CAudioBus* first = nullptr;
    CAudioBus* second = nullptr;
};

TEST_F(TopologyConnectionTest, AConnectionIsFoundFromBothEndsAndRemovedAsOne) {
    ASSERT_EQ(topology->Connect(Id(first), OutputId(first), Id(second), InputId(second)), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(topology->GetConnection(Id(first), OutputId(first), &node, &stream), S_OK);
    EXPECT_EQ(node, Id(second));
    EXPECT_EQ(stream, InputId(second));
    ASSERT_EQ(topology->GetConnection(Id(second), InputId(second), &node, &stream), S_OK);
    EXPECT_EQ(node, Id(first));
    EXPECT_EQ(stream, OutputId(first));
    EXPECT_EQ(topology->GetConnection(Id(first), OutputId(first), nullptr, &stream),
              E_INVALIDARG);

    // The walk starts at the first bus's output and collects the buses reached from there, so the
    // first bus itself is not in the set.
    std::set<std::int32_t> ids;
    const std::int32_t auxKind = 0;
    ASSERT_EQ(topology->CollectBusIds(Id(first), OutputId(first), &auxKind, &ids), S_OK);
    EXPECT_EQ(ids, (std::set<std::int32_t>{Id(second)}));
    std::set<std::pair<std::int32_t, std::int32_t>> keys;
    ASSERT_EQ(topology->CollectNodeConnections(Id(first), &keys), S_OK);
    // One connection is kept as two entries, one under each end, which is why it can be looked up
    // from either side.
    EXPECT_EQ(keys.size(), 2u);
    // The set still holds the two keys collected for the first bus, and the call is refused. Pass
    // an empty set for each node.
    EXPECT_EQ(topology->CollectNodeConnections(Id(second), &keys), E_UNEXPECTED);

    // Disconnecting from the receiving end must clear the entry of the feeding end too.
    ASSERT_EQ(topology->Disconnect(Id(second), InputId(second)), S_OK);
    EXPECT_EQ(topology->GetConnection(Id(first), OutputId(first), &node, &stream),
              kGuardNotConnected);
    EXPECT_EQ(topology->GetConnection(Id(second), InputId(second), &node, &stream),
              kGuardNotConnected);
}

TEST_F(TopologyConnectionTest, EitherEndTakesOneConnectionOnly) {
    ASSERT_EQ(topology->Connect(Id(first), OutputId(first), Id(second), InputId(second)), S_OK);
    // The spare input and output let each case below fail for one reason only: a busy end is
    // always paired with a free one.
    std::int32_t extraInput = 0;
    ASSERT_EQ(topology->AddNodeInput(Id(second), &extraInput), S_OK);
    std::int32_t extraOutput = 0;
    ASSERT_EQ(first->AddOutputStream(&extraOutput), S_OK);
    struct Case {
        const char* what;
        std::int32_t s, so, t, ti;
        HRESULT expected;
    };
    const Case cases[] = {
        {"output already feeding", Id(first), OutputId(first), Id(second), extraInput,
         kGuardAlreadyConnected},
        {"input already fed", Id(first), extraOutput, Id(second), InputId(second),
         kGuardAlreadyConnected},
        {"unknown node", 999, 0, Id(second), extraInput, static_cast<HRESULT>(0x8004025F)},
        {"unknown stream", Id(first), 77, Id(second), extraInput, E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(topology->Connect(c.s, c.so, c.t, c.ti), c.expected) << c.what;
    std::set<std::pair<std::int32_t, std::int32_t>> keys;
    ASSERT_EQ(topology->CollectNodeConnections(Id(second), &keys), S_OK);
    // Two keys are the two ends of the one connection made at the start, so the four refusals
    // changed nothing.
    EXPECT_EQ(keys.size(), 2u) << "a refused connection left an entry behind";
}

TEST_F(TopologyConnectionTest, DisconnectingAnUnfedInputStillDisablesIt) {
    ASSERT_EQ(second->IsInputDisabled(0), 0);
    // The error does not mean that nothing happened: the input is disabled even though there was
    // no connection to remove.
    EXPECT_EQ(topology->Disconnect(Id(second), InputId(second)), kGuardNotConnected);
    EXPECT_NE(second->IsInputDisabled(0), 0);
}

TEST_F(TopologyConnectionTest, DeletingABusTakesItsConnectionsAndListEntry) {
    ASSERT_EQ(topology->Connect(Id(first), OutputId(first), Id(second), InputId(second)), S_OK);
    ASSERT_EQ(topology->Connect(10, 0, Id(first), InputId(first)), E_INVALIDARG)
        << "the source has no outputs yet";
    // The id is copied out first because the bus pointer must not be used once the bus is deleted.
    const std::int32_t deleted = Id(second);
    ASSERT_EQ(topology->DeleteBus(deleted), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    EXPECT_EQ(topology->GetConnection(Id(first), OutputId(first), &node, &stream),
              kGuardNotConnected);
    std::uint32_t count = 0;
    ASSERT_EQ(topology->GetBusCount(&count, 0), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(topology->DeleteBus(deleted), E_INVALIDARG);
}

TEST_F(TopologyConnectionTest, SavedRoutingComesBackAsItWas) {
    // Restoring needs an earlier save. Each restore uses its save up, so the second one at the end
    // is refused like this first one.
    EXPECT_EQ(topology->PopConnections(), E_ACCESSDENIED);
    ASSERT_EQ(topology->Connect(Id(first), OutputId(first), Id(second), InputId(second)), S_OK);
    ASSERT_EQ(topology->PushConnections(), S_OK);
    ASSERT_EQ(topology->DisconnectNode(Id(first)), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(topology->GetConnection(Id(second), InputId(second), &node, &stream),
              kGuardNotConnected);
    ASSERT_EQ(topology->PopConnections(), S_OK);
    ASSERT_EQ(topology->GetConnection(Id(second), InputId(second), &node, &stream), S_OK);
    EXPECT_EQ(node, Id(first));
    EXPECT_EQ(topology->PopConnections(), E_ACCESSDENIED);
}

TEST_F(TopologyConnectionTest, NodeStreamEditsReachTheNode) {
    std::int32_t send = -1;
    ASSERT_EQ(topology->AddNodeOutput(Id(first), &send), S_OK);
    ASSERT_NE(send, -1);
    EXPECT_EQ(first->Outputs().size(), 2u);
    // The bus keeps its main output whatever the topology asks.
    EXPECT_EQ(topology->RemoveNodeOutput(Id(first), OutputId(first)), E_ACCESSDENIED);
    ASSERT_EQ(topology->RemoveNodeOutput(Id(first), send), S_OK);
    ASSERT_EQ(topology->RemoveNodeInput(Id(first), InputId(first)), S_OK);
    EXPECT_TRUE(first->Inputs().empty());
    // An unknown node gives a plain E_FAIL here, not the code that Connect answers for one.
    EXPECT_EQ(topology->AddNodeOutput(999, &send), E_FAIL);
}

TEST_F(TopologyConnectionTest, StereoDependsOnTheSurroundOfTheBusFed) {
    EXPECT_NE(topology->IsOutputStereo(Id(first), OutputId(first)), 0) << "unconnected";
    ASSERT_EQ(topology->Connect(Id(first), OutputId(first), Id(second), InputId(second)), S_OK);
    EXPECT_NE(topology->IsOutputStereo(Id(first), OutputId(first)), 0);
    // The answer is worked out from the bus being fed at the time of the call: switching surround
    // on there changes it for a connection that already exists.
    ASSERT_EQ(second->SetSurround(1), S_OK);
    EXPECT_EQ(topology->IsOutputStereo(Id(first), OutputId(first)), 0);
}

}  // namespace
