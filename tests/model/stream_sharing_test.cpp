// Shared event data: sharing between streams of one and of two projects, the
// copy-on-write steps (by project, for a selection, on request), the shared
// name, the data exchange, and re-binding shapes on a copy into another
// project.
#include <gtest/gtest.h>

#include <vector>

#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

class StreamSharingTest : public ::testing::Test {
protected:
    ~StreamSharingTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    CStream* Make(FakeStreamTrack& track, std::initializer_list<std::int32_t> ticks = {}) {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        for (std::int32_t t : ticks)
            EXPECT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), NoteAt(t), 1, false), 1);
        return s;
    }
    CStream* Share(CStream* source, FakeStreamTrack& track) {
        CStream* s = source->Clone(&track, CStream::kCloneShared, 1, nullptr);
        EXPECT_NE(s, nullptr);
        owned.push_back(s);
        return s;
    }

    FakeProject projectA, projectB;
    FakeStreamTrack trackA{&projectA}, trackA2{&projectA}, trackB{&projectB};
    std::vector<CStream*> owned;
};

TEST_F(StreamSharingTest, ASharedCloneCountsAsASharerInItsProject) {
    CStream* a = Make(trackA, {1, 2});
    CStream* b = Share(a, trackA2);
    EXPECT_EQ(a->GetData(), b->GetData());
    EXPECT_EQ(a->GetDataOwners()->GetCount(), 2);
    EXPECT_EQ(a->CountSharersInProject(), 1);
    EXPECT_EQ(b->CountSharersInProject(), 1);
    EXPECT_EQ(a->HasSharerInProject(), 1);
    CStream* foreign = Share(a, trackB);
    EXPECT_EQ(a->GetDataOwners()->GetCount(), 3);
    EXPECT_EQ(a->CountSharersInProject(), 1);
    EXPECT_EQ(foreign->CountSharersInProject(), 0);
    EXPECT_EQ(foreign->HasSharerInProject(), 0);
}

TEST_F(StreamSharingTest, RenamingOneSharerRenamesAll) {
    CStream* a = Make(trackA);
    CStream* b = Share(a, trackA2);
    b->SetName(u"Strings");
    EXPECT_EQ(a->GetName(), CString(u"Strings"));
    a->SetDataAttribute(9);
    EXPECT_EQ(b->GetDataAttribute(), 9);
    // A private copy keeps the name and then goes its own way.
    ASSERT_EQ(b->DetachSharedData(), 1);
    b->SetName(u"Pads");
    EXPECT_EQ(a->GetName(), CString(u"Strings"));
}

TEST_F(StreamSharingTest, AnEditCopiesOnlyForTheEditingProjectsOwners) {
    CStream* a1 = Make(trackA, {1, 2, 3});
    CStream* a2 = Share(a1, trackA2);
    CStream* b1 = Share(a1, trackB);
    CStream* b2 = Share(a1, trackB);
    CStreamImp* old = a1->GetData();

    a2->SplitSharingByProject();
    // Project A's owners moved together to one copy; B's kept the old data.
    EXPECT_NE(a1->GetData(), old);
    EXPECT_EQ(a1->GetData(), a2->GetData());
    EXPECT_EQ(b1->GetData(), old);
    EXPECT_EQ(b2->GetData(), old);
    EXPECT_EQ(a1->GetDataOwners()->GetCount(), 2);
    EXPECT_EQ(b1->GetDataOwners()->GetCount(), 2);
    EXPECT_EQ(a1->GetEventCount(), 3);

    // The edit reaches A's owners only.
    a2->GetData()->InsertEvents(0, NoteAt(0), 1, false);
    EXPECT_EQ(a1->GetEventCount(), 4);
    EXPECT_EQ(b1->GetEventCount(), 3);

    // All owners in one project: the change is meant for all of them.
    CStreamImp* bData = b1->GetData();
    b1->SplitSharingByProject();
    EXPECT_EQ(b1->GetData(), bData);
    EXPECT_EQ(b2->GetData(), bData);
}

TEST_F(StreamSharingTest, ATrackEditCopiesOnlyForTheTracksOwners) {
    CStream* a1 = Make(trackA, {1, 2});
    CStream* a1b = Share(a1, trackA);
    CStream* a2 = Share(a1, trackA2);
    CStream* b1 = Share(a1, trackB);
    CStreamImp* old = a1->GetData();

    a1->SplitSharingByTrack();
    // The two owners in track A moved together; the other track and the
    // other project kept the old data.
    EXPECT_NE(a1->GetData(), old);
    EXPECT_EQ(a1->GetData(), a1b->GetData());
    EXPECT_EQ(a2->GetData(), old);
    EXPECT_EQ(b1->GetData(), old);
    EXPECT_EQ(a1->GetEventCount(), 2);

    // Every owner in one track: nothing to split.
    CStreamImp* mine = a1->GetData();
    a1b->SplitSharingByTrack();
    EXPECT_EQ(a1->GetData(), mine);
    EXPECT_EQ(a1b->GetData(), mine);
}

TEST_F(StreamSharingTest, ShareAndDetachMoveBetweenData) {
    CStream* a = Make(trackA, {1});
    CStream* b = Make(trackA2, {4, 5});
    CStreamImp* bOld = b->GetData();
    EXPECT_EQ(b->ShareDataWith(nullptr), 0);
    EXPECT_EQ(b->ShareDataWith(a), 1);
    EXPECT_EQ(b->GetData(), a->GetData());
    EXPECT_EQ(b->GetEventCount(), 1);
    EXPECT_NE(b->GetData(), bOld);  // b's own list went with its last owner
    EXPECT_GE(trackA2.totalInvalidations, 1);

    EXPECT_EQ(b->DetachSharedData(), 1);
    EXPECT_NE(b->GetData(), a->GetData());
    EXPECT_EQ(b->GetEventCount(), 1);
    EXPECT_EQ(a->GetDataOwners()->GetCount(), 1);
    // Alone already: nothing to do.
    CStreamImp* own = b->GetData();
    EXPECT_EQ(b->DetachSharedData(), 1);
    EXPECT_EQ(b->GetData(), own);

    // A copy refused while the capacity is held leaves the stream sharing.
    CStream* c = Share(a, trackA2);
    a->SetHoldCapacity(1);
    EXPECT_EQ(c->DetachSharedData(), 0);
    EXPECT_EQ(c->GetData(), a->GetData());
    a->SetHoldCapacity(0);
}

TEST_F(StreamSharingTest, SplittingForASelectionCopiesOncePerSharedList) {
    CStream* a = Make(trackA, {1});
    CStream* b = Share(a, trackA2);
    CStream* c = Share(a, trackA2);
    CStream* alone = Make(trackA, {7});
    CStreamImp* old = a->GetData();
    CStreamImp* aloneData = alone->GetData();

    CSet<CStream*> none;
    EXPECT_EQ(CStream::SplitSharingForSet(none), 1);
    CSet<CStream*> selection;
    selection.Add(a);
    selection.Add(b);
    selection.Add(alone);
    EXPECT_EQ(CStream::SplitSharingForSet(selection), 1);
    EXPECT_EQ(a->GetData(), b->GetData());
    EXPECT_NE(a->GetData(), old);
    EXPECT_EQ(c->GetData(), old);
    EXPECT_EQ(alone->GetData(), aloneData);  // all its owners are selected

    // A selection holding every owner keeps the sharing.
    CSet<CStream*> whole;
    whole.Add(c);
    EXPECT_EQ(CStream::SplitSharingForSet(whole), 1);
    EXPECT_EQ(c->GetData(), old);
}

TEST_F(StreamSharingTest, ExchangeDataSwapsListsAndOwnership) {
    CStream* a = Make(trackA, {1});
    CStream* b = Make(trackA2, {2, 3});
    CStream* sharer = Share(b, trackA);
    CStreamImp* da = a->GetData();
    CStreamImp* db = b->GetData();
    EXPECT_EQ(a->ExchangeData(b), 1);
    EXPECT_EQ(a->GetData(), db);
    EXPECT_EQ(b->GetData(), da);
    EXPECT_EQ(sharer->GetData(), db);
    EXPECT_TRUE(db->GetOwners().Contains(a));
    EXPECT_FALSE(db->GetOwners().Contains(b));
    EXPECT_EQ(da->GetOwners().GetCount(), 1);
    EXPECT_EQ(a->GetEventCount(), 2);
    EXPECT_EQ(a->GetContentEndStale(), 1u);
}

TEST_F(StreamSharingTest, CopyIntoAnotherProjectRebindsShapesAfterSplitting) {
    CStream* env = Make(trackA);
    CShapeEvent shape(&projectA.server);
    shape.SetStart(CXTime(&projectA.server, std::int32_t{0}));
    ASSERT_EQ(env->GetData()->InsertEvents(0, CEvent(shape), 1, false), 1);
    ASSERT_EQ(env->GetStreamClass(), CStream::kClassAutomation);
    CStream* local = Share(env, trackA2);

    CStream* copy = Share(env, trackB);
    EXPECT_EQ(copy->GetConverter(), &projectB.server);
    // The copy's shapes now follow project B's time server, in a list of its
    // own: project A's streams still share theirs, bound to A.
    EXPECT_NE(copy->GetData(), env->GetData());
    EXPECT_EQ(local->GetData(), env->GetData());
    EXPECT_EQ(copy->GetData()->GetEventPtr(0)->GetShape()->GetStart().GetConverter(),
              &projectB.server);
    EXPECT_EQ(env->GetData()->GetEventPtr(0)->GetShape()->GetStart().GetConverter(),
              &projectA.server);
}

}  // namespace
}  // namespace vexil_test
