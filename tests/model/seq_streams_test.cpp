// Streams in the tracks of a real project: tracks own their stream lists,
// the project's audio bridge reaches the streams, the loading state.
#include <vector>

#include "model/seq/seq_load_state.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"

namespace {

using vexil_test::FakeSeqAudBridge;
using vexil_test::FakeSeqAudBridgeFactory;
using vexil_test::SeqFixture;

class SeqStreamsTest : public SeqFixture {
protected:
    // The project goes while its bridge factory is still registered.
    ~SeqStreamsTest() override {
        // This body runs before the member bridges is destroyed, whereas the base destructor runs
        // after it. Leaving the project to the base would destroy it when the factory no longer
        // exists. The null pointer marks the project as gone.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
    }
    // Built before the test body runs, so the factory is in place when CreateSeq asks for a
    // bridge.
    FakeSeqAudBridgeFactory bridges;
};

TEST_F(SeqStreamsTest, TheProjectsBridgeReachesTheStreamsOfItsTracks) {
    CreateSeq();
    ASSERT_EQ(bridges.made.size(), 1u);
    EXPECT_EQ(bridges.seqs[0], seq);
    EXPECT_EQ(seq->GetAudioBridge(), bridges.made[0]);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetSeqAudBridge(), bridges.made[0]);
    EXPECT_EQ(track->GetProjectConverter(), seq->GetTimeServer());

    CStream* a = CStream::CreateStream(track, 0, CStream::kTrackStream);
    CStream* b = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(track->GetStreamCount(), 2);
    EXPECT_EQ(track->GetStreamAt(1), b);
    EXPECT_EQ(a->GetGrandParent(), seq);

    // A WAVE event of a track's stream is registered with the project.
    CEvent wave{vexil_test::FakeAudioEvent(100)};
    ASSERT_EQ(a->InsertEvent(0, wave), 1);
    EXPECT_EQ(bridges.made[0]->CountOf(FakeSeqAudBridge::kAdd), 1u);
    // Inserting an event leaves the track's cached event count at -1, not at the new number of
    // events.
    EXPECT_EQ(track->GetCachedEventCount(), -1);

    // Destroying a stream also takes it out of its track's list; the test does not remove it
    // separately.
    CStream::DestroyStream(b);
    EXPECT_EQ(track->GetStreamCount(), 1);
    // Destroying the project destroys its tracks with their streams, then
    // the bridge.
    ASSERT_EQ(CSeq::Destroy(seq), S_OK);
    // Keeps the fixture's destructor from destroying the same project a second time.
    seq = nullptr;
    ASSERT_EQ(bridges.destroyed.size(), 1u);
    EXPECT_EQ(bridges.destroyed[0], bridges.made[0]);
}

// CreateDefault is called directly, so seq stays null and the fixture has nothing to destroy. The
// destroyed list stays empty because the refused request produced no bridge to give back.
TEST_F(SeqStreamsTest, AProjectWhoseBridgeCannotBeMadeIsNotCreated) {
    bridges.refuse = true;
    EXPECT_EQ(CSeq::CreateDefault(), nullptr);
    EXPECT_TRUE(bridges.destroyed.empty());
}

TEST_F(SeqStreamsTest, LoadingStateIsScopedAndNests) {
    CreateSeq();
    EXPECT_FALSE(seq->IsBeingLoaded());
    {
        CSeqLoadingScope loading(seq);
        EXPECT_TRUE(seq->IsBeingLoaded());
        EXPECT_EQ(GetSeqBeingLoaded(), seq);
        {
            // A nested scope replaces the project being loaded, even with null, and puts the
            // earlier one back when it ends. The value goes from null to seq, to null, to seq and
            // to null again, so a scope that merely cleared it would fail the check after the
            // inner block.
            CSeqLoadingScope other(nullptr);
            EXPECT_FALSE(seq->IsBeingLoaded());
        }
        EXPECT_TRUE(seq->IsBeingLoaded());
    }
    EXPECT_EQ(GetSeqBeingLoaded(), nullptr);
    EXPECT_EQ(GetImportNesting(), 0u);
    {
        // Import nesting is a count, not a flag: two live scopes give 2, and both end at the
        // closing brace, which brings it back to 0.
        CImportNestingScope outer;
        CImportNestingScope inner;
        EXPECT_EQ(GetImportNesting(), 2u);
    }
    EXPECT_EQ(GetImportNesting(), 0u);
}

}  // namespace

namespace {

TEST_F(SeqStreamsTest, TracksTellTheirStreamsTheirKindAndTheProjectCountsStreamsOfAClip) {
    CreateSeq();
    CTrack* midi = CTrack::CreateTrack(seq, 3, 0, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 4, -1, 1);
    // Has port -1 like the audio track, but the special id takes precedence, so it does not count
    // as an audio track.
    CTrack* special = CTrack::CreateTrack(seq, CTrack::kSpecialId, -1, 1);
    ASSERT_TRUE(midi && audio && special);
    EXPECT_EQ(midi->GetTrackId(), 3);
    EXPECT_FALSE(midi->IsAudioTrack());
    EXPECT_TRUE(audio->IsAudioTrack());
    EXPECT_FALSE(special->IsAudioTrack());
    EXPECT_TRUE(special->IsSpecialTrack());
    EXPECT_EQ(midi->GetStreamProject(), static_cast<IStreamProject*>(seq));

    CStream* a = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    CStream* b = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    CStream* c = CStream::CreateStream(audio, 0, CStream::kTrackStream);
    ASSERT_TRUE(a && b && c);
    // All three streams now share the clip of a: two on track 3 and one on track 4. The count is
    // taken per track id, which gives 2 and 1, and an id without a track gives 0 instead of an
    // error.
    ASSERT_EQ(b->SetClip(a->GetClipPtr()), S_OK);
    ASSERT_EQ(c->SetClip(a->GetClipPtr()), S_OK);
    GUID clip{};
    a->GetClipGuid(&clip);
    EXPECT_EQ(seq->CountStreamsOfClip(3, clip), 2);  // the audio track's copy is elsewhere
    EXPECT_EQ(seq->CountStreamsOfClip(4, clip), 1);
    EXPECT_EQ(seq->CountStreamsOfClip(99, clip), 0);
    // The groups come from the project's automation document; one without
    // them gives none.
    IParamConnectionGroups* groups = nullptr;
    ASSERT_EQ(seq->GetParamConnectionGroups(&groups), S_OK);
    ASSERT_NE(groups, nullptr);
    // The successful call hands out a reference that the caller must release. The local pointer
    // still holds the old address afterwards, so the null check below proves that a failing call
    // clears its output.
    groups->Release();
    automationDoc.refuseGroups = true;
    EXPECT_EQ(seq->GetParamConnectionGroups(&groups), E_FAIL);
    EXPECT_EQ(groups, nullptr);
}

}  // namespace
