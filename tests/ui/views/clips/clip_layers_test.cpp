// Clip layers: overlapping clips never share a layer after a repair, clips that fit keep theirs,
// selected clips yield to unselected ones, and empty layers go.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/clip_streams.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/clips/clip_layers.h"

namespace {

// Each test gets a sequence with one track that has layers turned on. It attaches clips in chosen
// layers, calls UpdateClipLayers on the track, then reads back the layer of each clip and the
// track's layer count.
class ClipLayersTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        CreateSeq();
        track = CTrack::CreateTrack(seq, 1, 0, 1);
        ASSERT_NE(track, nullptr);
        doc->topology.tracks.push_back(1);
        track->SetLayersOn(1);
    }
    // A clip over [start, end) ticks in a layer.
    CStream* AddClip(std::int32_t start, std::int32_t end, std::int32_t layer) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        ITimeConvert* conv = seq->GetTimeServer();
        s->SetOffset(CXTime(conv, start));
        s->SetLength(CXTime(conv, end - start), 0);
        vexil_test::AttachNewClip(s, layer);
        return s;
    }
    static std::int32_t L(CStream* s) { return s->GetClipPtr()->GetLayer(); }
    // The set is captured by value, so the returned predicate stays valid after the argument is
    // gone. Tests to which selection does not matter pass nullptr instead.
    ClipSelectedTest Selected(std::set<CStream*> set) {
        return [set](CStream* s) { return set.count(s) != 0; };
    }

    CTrack* track = nullptr;
};

// A and B share ticks 50 to 100, B and C share 120 to 150, and A and C never meet. Two layers are
// therefore enough, with B alone in one of them; selecting A decides which one B gets.
TEST_F(ClipLayersTest, OverlapsOfThreeClipsSettleInTwoLayersWhateverIsSelected) {
    CStream* a = AddClip(0, 100, 0);
    CStream* b = AddClip(50, 150, 0);
    CStream* c = AddClip(120, 200, 0);
    struct Case {
        const char* name;
        std::set<CStream*> selected;
        std::int32_t la, lb, lc;
    };
    const std::vector<Case> cases = {
        {"none selected", {}, 1, 0, 1},
        {"B selected", {b}, 1, 0, 1},
        {"A selected", {a}, 0, 1, 0},
    };
    for (const Case& k : cases) {
        // The previous case left its clips spread over two layers, so each case starts again with
        // all three in layer 0 and a count of 1.
        for (CStream* s : {a, b, c})
            s->GetClipPtr()->SetLayer(0);
        track->SetLayerCount(1);
        EXPECT_EQ(UpdateClipLayers(track, Selected(k.selected)), 1);
        EXPECT_EQ(L(a), k.la) << k.name;
        EXPECT_EQ(L(b), k.lb) << k.name;
        EXPECT_EQ(L(c), k.lc) << k.name;
        EXPECT_EQ(track->GetLayerCount(), 2u) << k.name;
    }
}

// A and B overlap but lie in different layers, while A ends at tick 100 exactly where C starts, so
// the layout has no conflict and must come back unchanged.
TEST_F(ClipLayersTest, ClipsThatFitKeepTheirLayers) {
    CStream* a = AddClip(0, 100, 1);
    CStream* b = AddClip(50, 150, 0);
    CStream* c = AddClip(100, 200, 1);  // touches a, does not overlap it
    track->SetLayerCount(2);
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(a), 1);
    EXPECT_EQ(L(b), 0);
    EXPECT_EQ(L(c), 1);
    EXPECT_EQ(track->GetLayerCount(), 2u);
}

// B covers the same ticks as A and cannot join layer 0. It gets layer 1, the next free number, and
// not the 7 it asked for.
TEST_F(ClipLayersTest, AClipBeyondTheLayerCountMovesToANewLastLayer) {
    CStream* a = AddClip(0, 100, 0);
    CStream* b = AddClip(0, 100, 7);
    track->SetLayerCount(1);
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(a), 0);
    EXPECT_EQ(L(b), 1);
    EXPECT_EQ(track->GetLayerCount(), 2u);
}

TEST_F(ClipLayersTest, EmptyLayersAreRemovedButTheCountStaysAtLeastOne) {
    CStream* a = AddClip(0, 100, 0);
    CStream* b = AddClip(300, 400, 2);  // layer 1 holds nothing
    track->SetLayerCount(3);
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(a), 0);
    EXPECT_EQ(L(b), 1);  // the empty layer below it is gone; it keeps its own
    EXPECT_EQ(track->GetLayerCount(), 2u);

    // The last clip of the top layer goes: the next repair lowers the count by one.
    CStream::DestroyStream(b);
    // B was alone in layer 1, so that layer is now empty and the count drops from 2 to 1.
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(a), 0);
    EXPECT_EQ(track->GetLayerCount(), 1u);

    // A track without clips has only empty layers, yet its count must not fall to 0.
    CTrack* empty = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_NE(empty, nullptr);
    empty->SetLayersOn(1);
    empty->SetLayerCount(1);
    UpdateClipLayers(empty, nullptr);
    EXPECT_EQ(empty->GetLayerCount(), 1u);
}

// A counts as [50, 51), which lies inside B, and C as [100, 101), which starts just where B ends.
// B is the one that moves, and A and C stay together in layer 0.
TEST_F(ClipLayersTest, AZeroLengthClipOccupiesOneTick) {
    CStream* b = AddClip(0, 100, 0);
    CStream* a = AddClip(50, 50, 0);    // inside b: conflicts
    CStream* c = AddClip(100, 100, 0);  // at b's end: no overlap
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(a), 0);
    EXPECT_EQ(L(b), 1);
    EXPECT_EQ(L(c), 0);
    EXPECT_EQ(track->GetLayerCount(), 2u);
}

// B stays in layer 0 although it shares ticks 50 to 100 with the frozen clip there, which shows
// that the frozen clip blocks nothing. A moves only because it overlaps B.
TEST_F(ClipLayersTest, AFrozenClipKeepsItsLayerAndTakesNoRoom) {
    CStream* a = AddClip(0, 100, 0);
    CStream* frozen = AddClip(0, 100, 0);
    frozen->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    CStream* b = AddClip(50, 150, 0);
    UpdateClipLayers(track, nullptr);
    EXPECT_EQ(L(frozen), 0);
    EXPECT_EQ(L(a), 1);
    EXPECT_EQ(L(b), 0);
    EXPECT_EQ(track->GetLayerCount(), 2u);
}

}  // namespace
