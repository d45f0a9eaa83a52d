// Shared event data: sharing between streams of one and of two projects, the
// copy-on-write steps (by project, for a selection, on request), the changes
// refused when the copy cannot be made, the shared name, the data exchange,
// and re-binding shapes on a copy into another project.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "platform/com/task_mem.h"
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

// The events as (absolute tick, label), then (window end tick, -1): what a
// change of the stream, or of a stream sharing its data, could alter.
std::vector<std::pair<std::int64_t, std::int32_t>> Snapshot(CStream* s) {
    std::vector<std::pair<std::int64_t, std::int32_t>> out;
    for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
        std::int64_t abs = 0;
        const CEvent* e = s->ReadEvent(i, &abs);
        out.emplace_back(abs / kTick, e->GetOwnerWord());
    }
    out.emplace_back(s->GetAbsEnd().GetTicks64() / kTick, -1);
    return out;
}

TEST_F(StreamSharingTest, AChangeIsRefusedWhenTheSharedEventsCannotBeCopied) {
    // Every change of a stream whose events a stream of another project
    // shares (an undo copy, the clipboard) first copies them. When that copy
    // cannot be made, the change reports its failure, where it has one, and
    // neither stream changes; allowed, it changes this project's stream only.
    using Change = std::function<std::int64_t(CStream*, CStream * source)>;
    struct Case {
        const char* name;
        std::vector<std::int32_t> ticks;
        Change change;
        std::optional<std::int64_t> done, refused;  // results, when they tell
    };
    auto at = [this](std::int32_t tick) { return CXTime(&projectA.server, tick * kTick); };
    const std::vector<std::int32_t> sorted{10, 20, 30};
    const std::vector<Case> cases{
        {"InsertEvent", sorted,
         [](CStream* s, CStream*) { return s->InsertEvent(0, NoteAt(5, 9)); }, 1, 0},
        {"InsertEventAt", sorted,
         [](CStream* s, CStream*) { return s->InsertEventAt(3, NoteAt(40, 9)); }, 1, 0},
        {"AddEvent", sorted, [](CStream* s, CStream*) { return s->AddEvent(0, NoteAt(15, 9)); }, 1,
         0},
        {"InsertEventEx overwrite", sorted,
         [](CStream* s, CStream*) { return s->InsertEventEx(1, NoteAt(12, 9), 1); }, S_OK, E_FAIL},
        {"TakeEventsAtEnd", sorted,
         [](CStream* s, CStream*) {
             CEvent events[2] = {NoteAt(40, 8), NoteAt(50, 9)};
             return s->TakeEventsAtEnd(events, 2);
         },
         1, 0},
        {"InsertEventsFrom", sorted,
         [](CStream* s, CStream* source) { return s->InsertEventsFrom(source, 1, 0, true); }, 1, 0},
        {"ReplaceEventEx", sorted,
         [](CStream* s, CStream*) { return s->ReplaceEventEx(1, NoteAt(22, 9), 0); }, S_OK, E_FAIL},
        {"ReplaceEventEx raw", sorted,
         [](CStream* s, CStream*) { return s->ReplaceEventEx(1, NoteAt(22, 9), 2); }, S_OK, E_FAIL},
        {"ReplaceEvent", sorted,
         [](CStream* s, CStream*) {
             s->ReplaceEvent(1, NoteAt(22, 9));
             return 0;
         },
         std::nullopt, std::nullopt},
        {"SetEventAt", sorted,
         [](CStream* s, CStream*) {
             s->SetEventAt(1, NoteAt(22, 9));
             return 0;
         },
         std::nullopt, std::nullopt},
        {"DeleteEvents", sorted,
         [](CStream* s, CStream*) {
             s->DeleteEvents(1, 1);
             return 0;
         },
         std::nullopt, std::nullopt},
        {"DeleteEventsAt", sorted,
         [](CStream* s, CStream*) {
             s->DeleteEventsAt({0, 2});
             return 0;
         },
         std::nullopt, std::nullopt},
        {"DeleteEventsInRange", sorted,
         [at](CStream* s, CStream*) {
             s->DeleteEventsInRange(nullptr, at(5), at(25));
             return 0;
         },
         std::nullopt, std::nullopt},
        {"DeleteAllEvents", sorted, [](CStream* s, CStream*) { return s->DeleteAllEvents(); }, 0,
         0},
        {"SlideEvents", sorted,
         [](CStream* s, CStream*) { return s->SlideEvents(15 * kTick, 100 * kTick); }, 1, 1},
        {"Resort", {30, 10, 20}, [](CStream* s, CStream*) { return s->Resort(); }, 1, 1},
        {"TrimToWindow", sorted, [](CStream* s, CStream*) { return s->TrimToWindow(); }, 1, 0},
    };
    CStream* source = Make(trackA2, {15});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStream* mine = Make(trackA);
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            ASSERT_EQ(mine->GetData()->InsertEvents(
                          mine->GetEventCount(),
                          NoteAt(c.ticks[i], static_cast<std::uint16_t>(i + 1)), 1, false),
                      1);
        mine->CBaseSeqCont::SetLength(at(25), 0);
        CStream* theirs = Share(mine, trackB);
        const auto before = Snapshot(mine);
        ASSERT_EQ(Snapshot(theirs), before);
        {
            // The copy's block is the first allocation of the change.
            platform::com::TaskMemFailureGuard fail(0);
            const std::int64_t result = c.change(mine, source);
            if (c.refused)
                EXPECT_EQ(result, *c.refused);
        }
        EXPECT_EQ(mine->GetData(), theirs->GetData()) << "still sharing";
        EXPECT_EQ(Snapshot(mine), before);
        EXPECT_EQ(Snapshot(theirs), before);

        const std::int64_t result = c.change(mine, source);
        if (c.done)
            EXPECT_EQ(result, *c.done);
        EXPECT_NE(mine->GetData(), theirs->GetData());
        EXPECT_NE(Snapshot(mine), before);
        EXPECT_EQ(Snapshot(theirs), before);
    }
}

TEST_F(StreamSharingTest, ASplitReportsWhetherTheStreamStillShares) {
    CStream* a = Make(trackA, {1, 2});
    CStream* local = Share(a, trackA2);
    CStream* foreign = Share(a, trackB);
    CStreamImp* old = a->GetData();
    for (bool byTrack : {false, true}) {
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_FALSE(byTrack ? a->SplitSharingByTrack() : a->SplitSharingByProject());
    }
    // A failed copy leaves every owner where it was.
    EXPECT_EQ(a->GetData(), old);
    EXPECT_EQ(local->GetData(), old);
    EXPECT_EQ(foreign->GetData(), old);

    EXPECT_TRUE(a->SplitSharingByProject());
    EXPECT_NE(a->GetData(), old);
    EXPECT_EQ(local->GetData(), a->GetData());
    // Nothing left to split: true, and the project's sharing stays.
    CStreamImp* mine = a->GetData();
    EXPECT_TRUE(a->SplitSharingByProject());
    EXPECT_TRUE(foreign->SplitSharingByProject());
    EXPECT_EQ(a->GetData(), mine);
    EXPECT_EQ(foreign->GetData(), old);
    // By track: the other track's owner is foreign now.
    {
        platform::com::TaskMemFailureGuard fail(0);
        EXPECT_FALSE(local->SplitSharingByTrack());
    }
    EXPECT_EQ(local->GetData(), mine);
    EXPECT_TRUE(local->SplitSharingByTrack());
    EXPECT_NE(local->GetData(), a->GetData());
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
