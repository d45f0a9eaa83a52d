// A played project's tracks take MIDI input as their strip's input filter
// says: echo through a track's effects and synths reaches only the tracks
// whose filter holds the input's port and channel.
#include <gtest/gtest.h>

#include "midi/playback/seq_play_project.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"

namespace {

class SeqPlayProjectInputTest : public vexil_test::SeqFixture {
protected:
    SeqPlayProjectInputTest() {
        MidiInPortEntry a;
        a.deviceId = 2;
        MidiInPortEntry b;
        b.deviceId = 3;
        inputs_.ports = {a, b};  // the engine's inputs
    }
    vexil_test::FakeMidiInPorts inputs_;
};

TEST_F(SeqPlayProjectInputTest, TracksAcceptTheInputTheirFilterHolds) {
    CreateSeq();
    AddTracks({1, 2});
    CTrack* first = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &first), S_OK);
    first->GetStrip().inputFilter.SetChannelMask(2, 0x0005);  // port 2, channels 1 and 3

    CSeqPlayProject played(seq);
    played.Refresh();
    IPlayTrack* one = played.GetTrackById(1);
    IPlayTrack* two = played.GetTrackById(2);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->IsAnyInputPortEnabled());
    EXPECT_TRUE(one->AcceptsInput(2, 0));
    EXPECT_TRUE(one->AcceptsInput(2, 2));
    EXPECT_FALSE(one->AcceptsInput(2, 1));
    EXPECT_FALSE(one->AcceptsInput(3, 0));
    EXPECT_FALSE(two->IsAnyInputPortEnabled());
    EXPECT_FALSE(two->AcceptsInput(2, 0));

    // A later edit of the filter is seen at once.
    first->GetStrip().inputFilter.RemoveAll();
    EXPECT_FALSE(one->IsAnyInputPortEnabled());
    EXPECT_FALSE(one->AcceptsInput(2, 0));
}

}  // namespace
