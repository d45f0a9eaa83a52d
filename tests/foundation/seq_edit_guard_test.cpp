// Edit guards, transport pausers and meter pausers over a fake project and
// engine: what is stopped, restarted, notified, held and acknowledged.
#include "foundation/threads/seq_edit_guard.h"

#include <gtest/gtest.h>

#include "foundation/threads/global_edit_depth.h"
#include "tests/support/fake_edit_guard_neighbours.h"

namespace {

using vexil_test::GuardJournal;

class SeqEditGuardTest : public ::testing::Test {
protected:
    // Each track can be held on side 0 and side 1, so these two tracks give up to four "hold
    // track/side" entries. Tests that don't look at holds clear the list.
    SeqEditGuardTest() { project.trackIndexes = {3, 7}; }
    // The edit depth is global and outlives the fixture, so a guard that left it raised would
    // upset the tests that follow. Checking here covers every test of the fixture.
    ~SeqEditGuardTest() override { EXPECT_EQ(GetGlobalEditDepth(), 0); }

    void PlayProject() {
        engine.current = &project;
        engine.playing = true;
        engine.running = 1;
    }

    // Declared before the fakes because members are constructed in this order and both fakes are
    // given its address.
    GuardJournal journal;
    vexil_test::FakeEditedProject project{&journal};
    vexil_test::FakeEngineTransport engine{&journal};
};

TEST_F(SeqEditGuardTest, NestedPausersStopAndRestartOnceWithOneNoticePair) {
    PlayProject();
    // Side 0 of track 7 is exempt, so three of the four possible holds appear below, and the same
    // three releases.
    project.topology.noHold = {{7, 0}};
    {
        CTransportPauser outer(&project);
        EXPECT_EQ(GetTransportPauseDepth(), 1);
        EXPECT_EQ(GetGlobalEditDepth(), 1);
        {
            CTransportPauser inner(&project);
            EXPECT_EQ(GetTransportPauseDepth(), 2);
            // The nested pauser raises the pause depth to 2 but leaves the edit depth at 1 and
            // adds nothing to the journal.
            EXPECT_EQ(GetGlobalEditDepth(), 1);
        }
        EXPECT_FALSE(engine.playing);
    }
    // The order matters as much as the entries: the holds are taken before the engine is stopped
    // and given back after it has started again, with the two notices inside them.
    const GuardJournal expected = {
        "hold 3/0", "hold 3/1", "hold 7/1", "notify 30", "suspend", "stop 0", "run state 0",
        "reattach current", "resume", "start 0,0", "notify 31",
        "release 3/0", "release 3/1", "release 7/1"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(GetTransportPauseDepth(), 0);
    EXPECT_TRUE(engine.playing);
}

TEST_F(SeqEditGuardTest, PauserOfAStoppedCurrentProjectRestoresOnlyARunningRenderer) {
    engine.current = &project;
    project.trackIndexes.clear();
    // Run state 2 is put to 0 and then back to 2. States 1 and 0 both end at 0, with no second run
    // state entry.
    for (std::uint32_t state : {2u, 1u, 0u}) {
        journal.clear();
        engine.runState = state;
        { CTransportPauser pause(&project); }
        GuardJournal expected = {"notify 30", "run state 0"};
        if (state == 2)
            expected.push_back("run state 2");
        expected.push_back("notify 31");
        EXPECT_EQ(journal, expected) << state;
        EXPECT_FALSE(engine.playing);
    }
}

TEST_F(SeqEditGuardTest, ProjectNotCurrentIsNeverStopped) {
    vexil_test::FakeEditedProject other(&journal);
    engine.current = &other;
    engine.playing = true;
    engine.running = 1;
    project.trackIndexes.clear();
    {
        CSeqEditGuard edit(&project, CSeqEditGuard::kNotifyDocument);
        engine.restartRequested = 0;
    }
    { CTransportPauser pause(&project); }
    // The first three entries come from the edit guard, the last two from the pauser. The engine
    // is playing the other project, so neither guard adds a suspend, stop or run state entry.
    const GuardJournal expected = {"notify 30", "end edit", "notify 31", "notify 30", "notify 31"};
    EXPECT_EQ(journal, expected);
    EXPECT_TRUE(engine.playing);
}

TEST_F(SeqEditGuardTest, EditGuardInsideAPauserIsInert) {
    project.trackIndexes.clear();
    {
        CTransportPauser pause(&project);
        CSeqEditGuard edit(&project, CSeqEditGuard::kNotifyDocument | CSeqEditGuard::kFullRebuild);
        // The pauser already accounts for the global depth of 1. The guard adds to neither depth
        // and, despite its flags, writes no "end edit" and no notices of its own.
        EXPECT_EQ(project.editDepth, 0);
        EXPECT_EQ(GetGlobalEditDepth(), 1);
    }
    const GuardJournal expected = {"notify 30", "notify 31"};
    EXPECT_EQ(journal, expected);
}

TEST_F(SeqEditGuardTest, OnlyTheOuterOfNestedEditGuardsNotifiesAndRestarts) {
    PlayProject();
    {
        CSeqEditGuard outer(&project, CSeqEditGuard::kNotifyDocument);
        {
            CSeqEditGuard inner(&project, CSeqEditGuard::kNotifyDocument | CSeqEditGuard::kFullRebuild);
            EXPECT_EQ(project.editDepth, 2);
            EXPECT_EQ(GetGlobalEditDepth(), 2);
            // The edit stops playback: the inner end must not restart it.
            engine.playing = false;
        }
        // The inner guard ends its edit with its own full flag but sends no notice 31, which waits
        // for the outer guard.
        EXPECT_EQ(journal, (GuardJournal{"notify 30", "end edit full"}));
    }
    // The outer end restarts through a pauser (playback already stopped).
    const GuardJournal expected = {"notify 30", "end edit full", "end edit", "notify 31",
                                   "hold 3/0", "hold 3/1", "hold 7/0", "hold 7/1",
                                   "notify 30", "run state 0", "notify 31",
                                   "release 3/0", "release 3/1", "release 7/0", "release 7/1"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(project.resyncPending, 0u);
}

TEST_F(SeqEditGuardTest, RestartRequestOfTheRendererRestartsAPlayingProject) {
    PlayProject();
    project.trackIndexes.clear();
    int displayResets = 0;
    // A lambda may use a static local without capturing it, so this pointer lets the callback
    // reach displayResets and still capture nothing.
    static int* s_resets = nullptr;
    s_resets = &displayResets;
    SetDropoutDisplayReset([] { ++*s_resets; });
    { CSeqEditGuard edit(&project, 0); }
    EXPECT_EQ(journal, (GuardJournal{"end edit"}));
    EXPECT_EQ(displayResets, 0);
    journal.clear();
    engine.restartRequested = 1;
    { CSeqEditGuard edit(&project, 0); }
    // With flags 0 the guard sends no notices itself, so 30 and 31 here belong to the stop and
    // restart that follow "end edit". The request is cleared and the display reset runs once.
    const GuardJournal expected = {"end edit", "notify 30", "suspend", "stop 0", "run state 0",
                                   "reattach current", "resume", "start 0,0", "notify 31"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(displayResets, 1);
    EXPECT_EQ(engine.restartRequested, 0);
    // The callback writes through a pointer to a local of this test, so it has to be unhooked
    // before that local is gone.
    SetDropoutDisplayReset(nullptr);
}

TEST_F(SeqEditGuardTest, DropoutsOfAnEditAreAcknowledgedUnlessOneWasPending) {
    engine.current = &project;
    project.trackIndexes.clear();
    {
        CSeqEditGuard edit(&project, 0);
        project.dropoutCount = 2;
    }
    // Nothing was pending when the guard was made (0 counted, 0 acknowledged), so both dropouts of
    // the edit are put down to it.
    EXPECT_EQ(project.acknowledgedDropouts, 2u);
    project.dropoutCount = 3;  // one report pending before the edit
    {
        CSeqEditGuard edit(&project, 0);
        project.dropoutCount = 5;
    }
    // At the start 3 were counted and 2 acknowledged. Acknowledging 5 would also swallow the
    // report that was pending, so the value stays at 2.
    EXPECT_EQ(project.acknowledgedDropouts, 2u);
    // Not the current project: nothing is acknowledged.
    engine.current = nullptr;
    // Equal counts leave no report pending, so the missing current project is the one reason left
    // for not acknowledging.
    project.acknowledgedDropouts = project.dropoutCount = 0;
    {
        CSeqEditGuard edit(&project, 0);
        project.dropoutCount = 1;
    }
    EXPECT_EQ(project.acknowledgedDropouts, 0u);
}

TEST_F(SeqEditGuardTest, MeterPauserHoldsOneSideInsideAnEditGuard) {
    project.topology.noHold = {{3, 1}};  // not asked: the meter pauser holds anyway
    project.topology.refuse = {{7, 1}};
    {
        CMeterLocPauser pause(&project, 1);
        EXPECT_EQ(project.editDepth, 1);
    }
    // Track 7 refuses its hold, so it has no release either. The hold on track 3 encloses the
    // whole edit, notices included.
    const GuardJournal expected = {"hold 3/1", "notify 30", "end edit", "notify 31", "release 3/1"};
    EXPECT_EQ(journal, expected);
    journal.clear();
    { CMeterLocPauser pause(&project, 2); }
    // Side 2 matches neither side, so no track is held, yet the edit and its notices still take
    // place.
    EXPECT_EQ(journal, (GuardJournal{"notify 30", "end edit", "notify 31"}));
}

TEST_F(SeqEditGuardTest, NullProjectMakesEveryGuardInert) {
    PlayProject();
    {
        CSeqEditGuard edit(nullptr, 3);
        CTransportPauser pause(nullptr);
        CMeterLocPauser meter(nullptr, 0);
        EXPECT_EQ(GetTransportPauseDepth(), 0);
        EXPECT_EQ(GetGlobalEditDepth(), 0);
    }
    // Checked after the block so that the destructors are covered too: they must not end an edit
    // or restart an engine they never touched.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(engine.playing);
}

}  // namespace
