// A project's renumbering of track ports and inputs as its synth rack
// changes, and its synth mute and solo answers.
#include <gtest/gtest.h>

#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_synth_rack.h"

namespace {

constexpr GUID kRackSynthA = platform::com::guidOf("0000000B-0000-0000-0000-0000000000AA");
constexpr GUID kRackSynthUnused = platform::com::guidOf("0000000B-0000-0000-0000-0000000000BB");

class SeqSynthsTest : public vexil_test::SeqFixture {
protected:
    SeqSynthsTest() {
        racks.synths = {{kRackSynthA, 2}, {kRackSynthUnused, 2}};
        outPorts.hardwareCount = 4;
        outPorts.portCount = 8;
        factory.defaultAutomationDoc = &groups;
        CreateSeq();
    }
    ~SeqSynthsTest() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }
    std::int32_t Port(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t->GetStrip().port : -100;
    }
    std::int32_t Input(std::int32_t id) {
        CTrack* t = nullptr;
        return SUCCEEDED(seq->GetTrackById(id, &t)) ? t->GetStrip().input : -100;
    }

    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
    vexil_test::FakeAutomationDocument groups;
};

TEST_F(SeqSynthsTest, InsertingAndRemovingSynthsRenumbersMidiPorts) {
    for (auto [id, port] : {std::pair{1, 3}, {2, 4}, {3, 6}, {4, -1}})
        ASSERT_NE(CTrack::CreateTrack(seq, id, port, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, CTrack::kSpecialId, 5, 1), nullptr);
    const std::int32_t specialPort = Port(CTrack::kSpecialId);

    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(Port(1), 3);
    EXPECT_EQ(Port(2), 5);
    EXPECT_EQ(Port(3), 7);
    EXPECT_EQ(Port(4), -1);
    EXPECT_EQ(Port(CTrack::kSpecialId), specialPort);
    EXPECT_EQ(seq->GetPendingRefresh(), 3u);

    // Removing the synth at index 1 (port 5): 5 -> 4, 7 -> 6.
    EXPECT_EQ(seq->OnSynthRemoved(1, -1, -1), S_OK);
    EXPECT_EQ(Port(2), 4);
    EXPECT_EQ(Port(3), 6);
    EXPECT_EQ(Port(1), 3);
    EXPECT_EQ(Port(4), -1);
}

TEST_F(SeqSynthsTest, RemovingTheFirstSynthWithoutHardwareKeepsPortZero) {
    outPorts.hardwareCount = 0;
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 0, 1), nullptr);
    EXPECT_EQ(seq->OnSynthRemoved(0, -1, -1), S_OK);
    EXPECT_EQ(Port(1), 0);
}

TEST_F(SeqSynthsTest, InsertionRenumbersNothingForAHeldSynthOrWhilePlaying) {
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 4, 1), nullptr);
    racks.synths[0].state = 1;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(Port(1), 4);
    racks.synths[0].state = 0;
    SetSeqBeingLoaded(seq);
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    SetSeqBeingLoaded(nullptr);
    EXPECT_EQ(Port(1), 4);
    // A pending request is kept; while the project plays none is made.
    seq->SetPendingRefresh(7);
    racks.synths[0].state = 0;
    EXPECT_EQ(seq->OnSynthInserted(0), S_OK);
    EXPECT_EQ(seq->GetPendingRefresh(), 7u);
    EXPECT_EQ(Port(1), 5);
    seq->SetPendingRefresh(0);
    engine.current = seq;
    engine.playing = 1;
    EXPECT_EQ(seq->OnSynthInserted(1), S_OK);
    EXPECT_EQ(seq->GetPendingRefresh(), 0u);
    engine.playing = 0;
}

TEST_F(SeqSynthsTest, RemovingASynthClearsAndShiftsAudioInputs) {
    // Inputs 0, 1 are hardware; -2..-5 the outputs of the two synths.
    inPorts.trackInputs = {0, 1, -2, -3, -4, -5};
    for (auto [id, input] : {std::pair{1, 1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}}) {
        CTrack* t = CTrack::CreateTrack(seq, id, -1, 1);
        ASSERT_NE(t, nullptr);
        t->SetInputSource(input);
    }
    EXPECT_EQ(seq->OnSynthRemoved(0, -2, -3), S_OK);
    EXPECT_EQ(Input(1), 1);
    EXPECT_EQ(Input(2), -1);
    EXPECT_EQ(Input(3), -1);
    EXPECT_EQ(Input(4), -2);
    EXPECT_EQ(Input(5), -3);
}

TEST_F(SeqSynthsTest, BusyRendererRefusesRackChangesOfTheCurrentProject) {
    vexil_test::GuardJournal guardJournal;
    vexil_test::FakeEngineTransport render(&guardJournal);
    inPorts.trackInputs = {0, -2, -3};
    CTrack* t = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(t, nullptr);
    t->SetInputSource(-3);
    render.busy = 1;
    engine.current = nullptr;
    EXPECT_EQ(seq->CanChangeSynths(), S_OK);  // not the current project
    engine.current = seq;
    EXPECT_EQ(seq->CanChangeSynths(), E_ACCESSDENIED);
    EXPECT_EQ(seq->CanChangeSynthsAgain(), E_ACCESSDENIED);
    EXPECT_EQ(seq->OnSynthMoving(-2, -3), E_ACCESSDENIED);
    EXPECT_EQ(Input(1), -3);
    render.busy = 0;
    EXPECT_EQ(seq->OnSynthMoving(-1, 2), S_OK);  // one side missing: nothing moves
    EXPECT_EQ(Input(1), -3);
}

TEST_F(SeqSynthsTest, SynthMuteAndSoloAnswers) {
    outPorts.synthPorts[5] = kRackSynthA;
    CTrack* a = CTrack::CreateTrack(seq, 1, 5, 1);
    CTrack* b = CTrack::CreateTrack(seq, 2, 5, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthUnused), 1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_FALSE);
    a->SetMute(1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_FALSE);
    b->SetMute(1);
    EXPECT_EQ(seq->IsSynthMuted(kRackSynthA), S_OK);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthA), S_FALSE);
    a->SetSolo(1);
    b->SetSolo(1);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthA), S_OK);
    EXPECT_EQ(seq->IsSynthSoloed(kRackSynthUnused), 1);
}

}  // namespace

namespace {

TEST_F(SeqSynthsTest, SynthButtonsReachEveryTrackAndTheRack) {
    outPorts.synthPorts[5] = kRackSynthA;
    ASSERT_NE(CTrack::CreateTrack(seq, 1, 5, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, 2, 5, 1), nullptr);
    vexil_test::FakeParamGroup group(GUID_NULL);
    groups.found = {&group};
    racks.notices.clear();
    EXPECT_EQ(seq->SetSynthMute(kRackSynthUnused, 1), 1);
    EXPECT_TRUE(racks.notices.empty());
    EXPECT_EQ(seq->SetSynthMute(kRackSynthA, 1), S_OK);
    EXPECT_EQ(seq->SetSynthSolo(kRackSynthA, 0), S_OK);
    const std::vector<std::string> expected = {
        "mute " + platform::com::formatGuid(kRackSynthA),
        "solo " + platform::com::formatGuid(kRackSynthA)};
    EXPECT_EQ(racks.notices, expected);
    // Each track's first group, without a source: mute on twice, solo off twice.
    const std::vector<std::pair<IParamConnection*, double>> told = {
        {nullptr, 1.0}, {nullptr, 1.0}, {nullptr, 0.0}, {nullptr, 0.0}};
    EXPECT_EQ(group.notified, told);
    groups.found.clear();
}

}  // namespace
