// The project's track map and display order: positions with the special
// track last, lookups, adding and removing, moving and reordering.
#include <algorithm>
#include <vector>

#include "foundation/containers/warray.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_seq_project.h"

namespace {

using vexil_test::SeqFixture;

constexpr std::int32_t kSpecial = CTrack::kSpecialId;

// SetUp runs before each test, so they all start from a project that CreateSeq has just made and
// that holds no tracks.
class SeqTracksTest : public SeqFixture {
protected:
    void SetUp() override { CreateSeq(); }
};

TEST_F(SeqTracksTest, NewProjectHasNoTracks) {
    EXPECT_EQ(seq->GetTrackCount(0), 0);
    EXPECT_EQ(seq->GetTrackCount(1), 0);
    // A non-null start value that is never dereferenced: the null check below then proves that the
    // failing GetTrack clears the pointer itself.
    CTrack* track = reinterpret_cast<CTrack*>(this);
    // Position 0 means the special track, which does not exist yet.
    EXPECT_EQ(seq->GetTrack(0, &track), E_INVALIDARG);
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(seq->GetTrackIdAt(0), -1);
}

TEST_F(SeqTracksTest, PositionsFollowTheDisplayOrderWithTheSpecialTrackLast) {
    AddTracks({1, 2, kSpecial});
    // The order is written straight into the topology and differs from both the id order and the
    // order of creation, so a lookup that used either of those would answer 1 at position 0.
    doc->topology.tracks = {2, 1};
    EXPECT_EQ(seq->GetTrackCount(0), 2);
    EXPECT_EQ(seq->GetTrackCount(1), 3);

    struct Case {
        std::int32_t position;
        std::int32_t id;  // -100: GetTrack fails
        std::int32_t idAt;
    };
    // Two ordinary tracks fill positions 0 and 1, so the special track answers at 2, and -1 and 3
    // fall just outside.
    for (const Case c : {Case{-1, -100, -1}, Case{0, 2, 2}, Case{1, 1, 1},
                         Case{2, kSpecial, kSpecial}, Case{3, -100, -1}}) {
        EXPECT_EQ(IdAt(c.position), c.id) << c.position;
        EXPECT_EQ(seq->GetTrackIdAt(c.position), c.idAt) << c.position;
    }
    CTrack* track = nullptr;
    EXPECT_EQ(seq->GetTrack(3, &track), E_INVALIDARG);

    // The reverse lookup covers ordinary tracks: the special track gives -1 here although position
    // 2 leads to it. The same -1 stands for an unknown id.
    EXPECT_EQ(seq->GetTrackIndex(1), 1);
    EXPECT_EQ(seq->GetTrackIndex(kSpecial), -1);
    EXPECT_EQ(seq->GetTrackIndex(-1), -1);
    EXPECT_EQ(seq->GetTrackIndex(7), -1);

    // The leftover 99 shows that GetTrackIds replaces the content of the list and does not append
    // to it. The second argument decides whether the special track is included.
    std::vector<std::int32_t> ids{99};
    EXPECT_EQ(seq->GetTrackIds(&ids, 0), S_OK);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(seq->GetTrackIds(&ids, 1), S_OK);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 1, kSpecial}));
    CWArray<std::int32_t> array;
    array.Add(99);
    EXPECT_EQ(seq->GetTrackIds(&array, 1), S_OK);
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(array[2], kSpecial);
    // The cast picks the overload; a bare nullptr would fit the vector and the CWArray version
    // equally well and not compile.
    EXPECT_EQ(seq->GetTrackIds(static_cast<std::vector<std::int32_t>*>(nullptr), 1), E_POINTER);
}

TEST_F(SeqTracksTest, TopologyErrorsReachTheLastErrorWord) {
    AddTracks({1, 2});
    // GetTrackIdAt returns an id and has no room for an HRESULT, so the reason for its -1 has to
    // be read from the last error word. MoveTrack reports the same code both ways.
    doc->topology.failWith = E_ACCESSDENIED;
    SetSeqLastError(S_OK);
    EXPECT_EQ(seq->GetTrackIdAt(0), -1);
    EXPECT_EQ(GetSeqLastError(), E_ACCESSDENIED);
    // Cleared again, as the code left by GetTrackIdAt would otherwise satisfy the check after
    // MoveTrack.
    SetSeqLastError(S_OK);
    EXPECT_EQ(seq->MoveTrack(0, 1), E_ACCESSDENIED);
    EXPECT_EQ(GetSeqLastError(), E_ACCESSDENIED);
}

TEST_F(SeqTracksTest, LookupAddAndRemove) {
    AddTracks({4});
    CTrack* track = nullptr;
    EXPECT_EQ(seq->GetTrackById(4, nullptr), E_POINTER);
    EXPECT_EQ(seq->GetTrackById(5, &track), E_INVALIDARG);
    ASSERT_EQ(seq->GetTrackById(4, &track), S_OK);
    EXPECT_EQ(track->GetIndex(), 4);
    EXPECT_EQ(track->GetParent(), seq);
    EXPECT_FALSE(track->IsAbsolute());
    EXPECT_TRUE(seq->HasTrackId(4));
    EXPECT_FALSE(seq->HasTrackId(5));
    EXPECT_EQ(seq->AddTrack(nullptr), E_POINTER);

    // A second track under a taken id is not made; the first one stays.
    EXPECT_EQ(CTrack::CreateTrack(seq, 4, 0, 1), nullptr);
    EXPECT_EQ(CTrack::CreateTrack(seq, -1, 0, 1), nullptr);
    // Same pointer and a count of 1: the refused creations neither replaced the entry for id 4 nor
    // added another.
    CTrack* again = nullptr;
    ASSERT_EQ(seq->GetTrackById(4, &again), S_OK);
    EXPECT_EQ(again, track);
    EXPECT_EQ(seq->GetTrackCount(1), 1);

    CTrack* special = CTrack::CreateTrack(seq, kSpecial, 0, 1);
    ASSERT_NE(special, nullptr);
    EXPECT_TRUE(special->IsSpecial());
    EXPECT_FALSE(track->IsSpecial());

    // DestroyTrack also takes the track out of the project, so the map holds no entry for 4
    // afterwards. The pointers track and again must not be used from here on.
    CTrack::DestroyTrack(track);
    EXPECT_FALSE(seq->HasTrackId(4));
    EXPECT_EQ(seq->GetTrackCount(1), 1);
    // RemoveTrack takes out the entry but leaves the object alive, which is why the same pointer
    // can be entered again below. Removing it twice gives E_UNEXPECTED.
    EXPECT_EQ(seq->RemoveTrack(special), S_OK);
    EXPECT_EQ(seq->RemoveTrack(special), E_UNEXPECTED);
    EXPECT_EQ(seq->AddTrack(special), S_OK);  // back, so that Destroy frees it
    EXPECT_EQ(seq->AddTrack(special), S_OK);  // entered already: stays entered once
    EXPECT_EQ(seq->GetTrackCount(1), 1);
}

TEST_F(SeqTracksTest, HasTrackIdAnswersBelowBetweenAtAndPastTheIds) {
    EXPECT_FALSE(seq->HasTrackId(0));
    // Entered out of order, so the highest id is not the last one made.
    AddTracks({9, 2, 4});
    // Sorted list of what was entered as 9, 2, 4. The loop compares against it from -1 to 11,
    // which covers ids below 2, the gaps such as 3 and 5 to 8, and ids past 9.
    const std::vector<std::int32_t> present = {2, 4, 9};
    for (std::int32_t id = -1; id <= 11; ++id) {
        SCOPED_TRACE(id);
        const bool expected = std::find(present.begin(), present.end(), id) != present.end();
        EXPECT_EQ(seq->HasTrackId(id) != 0, expected);
    }
    // The special track counts after every ordinary id.
    EXPECT_FALSE(seq->HasTrackId(kSpecial));
    ASSERT_NE(CTrack::CreateTrack(seq, kSpecial, 0, 1), nullptr);
    EXPECT_TRUE(seq->HasTrackId(kSpecial));
    EXPECT_TRUE(seq->HasTrackId(9));
    // With the special track present, an id between the highest ordinary one and kSpecial must
    // still be reported as absent.
    EXPECT_FALSE(seq->HasTrackId(10));
}

TEST_F(SeqTracksTest, MoveTrackChecksPositionsAndMovesTheEntry) {
    AddTracks({1, 2, 3, kSpecial});
    // Three ordinary tracks and the special one occupy positions 0 to 3, so 4 is past the end.
    EXPECT_EQ(seq->MoveTrack(-1, 0), E_INVALIDARG);
    EXPECT_EQ(seq->MoveTrack(0, 4), E_INVALIDARG);
    // The target is the position after the move: taking 1 out of {1, 2, 3} leaves {2, 3}, and
    // entering it at 2 gives {2, 3, 1}.
    EXPECT_EQ(seq->MoveTrack(0, 2), S_OK);
    EXPECT_EQ(doc->topology.tracks, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_FALSE(seq->IsResyncPending());

    // While this project plays, playback must be re-synchronised.
    engine.current = seq;
    // The project has to be the engine's current one and the engine has to play; the move before
    // this, with neither set, left no resync pending.
    engine.playing = 1;
    EXPECT_EQ(seq->MoveTrack(2, 0), S_OK);
    EXPECT_TRUE(seq->IsResyncPending());
    engine.playing = 0;  // so that the fixture may destroy it
}

TEST_F(SeqTracksTest, MoveTrackLastPutsAnIdAfterTheOtherOrdinaryTracks) {
    AddTracks({1, 2, 3, kSpecial});
    // The special track is last by rule, so there is nothing to move and the answer is S_FALSE. An
    // ordinary track that is last already gets S_OK further down, with the order unchanged.
    EXPECT_EQ(seq->MoveTrackLast(kSpecial), S_FALSE);
    EXPECT_EQ(seq->MoveTrackLast(1), S_OK);
    EXPECT_EQ(doc->topology.tracks, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(seq->MoveTrackLast(1), S_OK);
    EXPECT_EQ(doc->topology.tracks, (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(seq->MoveTrackLast(9), E_INVALIDARG);
    EXPECT_EQ(IdAt(3), kSpecial);
}

TEST_F(SeqTracksTest, ReorderTracksReplacesTheOrderOnlyWithEveryIdOnce) {
    AddTracks({1, 2, 3, kSpecial});
    struct Case {
        std::vector<std::int32_t> ids;
        HRESULT expected;
    };
    // A list of the wrong length gives E_UNEXPECTED, and one of the right length with a wrong id
    // gives E_INVALIDARG. The length is compared with the three ordinary tracks, without the
    // special one.
    const Case refused[] = {
        {{1, 2}, E_UNEXPECTED},           // too few
        {{1, 2, 3, 4}, E_UNEXPECTED},     // too many
        {{1, 1, 2}, E_INVALIDARG},        // repeated
        {{1, 2, 9}, E_INVALIDARG},        // unknown
        {{1, 2, kSpecial}, E_INVALIDARG}  // the special track has no place
    };
    for (const Case& c : refused) {
        EXPECT_EQ(seq->ReorderTracks(c.ids), c.expected) << c.ids.size();
        EXPECT_EQ(doc->topology.tracks, (std::vector<std::int32_t>{1, 2, 3}));
    }
    // The counter shows that no refused list got as far as replacing the order, which comparing
    // the tracks alone could not tell from a replacement that was undone.
    EXPECT_EQ(doc->topology.orderReplacements, 0);
    EXPECT_EQ(seq->ReorderTracks({3, 1, 2}), S_OK);
    EXPECT_EQ(doc->topology.tracks, (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(IdAt(0), 3);
    EXPECT_EQ(IdAt(3), kSpecial);
}

}  // namespace
