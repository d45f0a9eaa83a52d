// Event streams: creation by kind, attaching pending streams, the clone
// operations and their refusals, moving between tracks and destruction.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "interfaces/stream_advise_sink.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

class DestroyLog final : public IStreamAdviseSink {
public:
    // The removal is tried only if the addition returned 0, so refusedAdd becomes true only when
    // both calls were refused.
    HRESULT OnStreamDestroyed(CStream* stream) override {
        destroyed.push_back(stream);
        // Registration is refused while the stream calls its observers.
        refusedAdd = stream->AddAdviseSink(this) == 0 && stream->RemoveAdviseSink(this) == 0;
        return S_OK;
    }
    std::vector<CStream*> destroyed;
    bool refusedAdd = false;
};

class StreamLifecycleTest : public ::testing::Test {
protected:
    // Destroys the kept streams in the order they were added. A stream that a test destroys itself
    // must first be taken out with Forget.
    ~StreamLifecycleTest() override {
        for (CStream* s : owned)
            CStream::DestroyStream(s);
    }
    // Lets a null result through without storing it, so a creation call can be wrapped directly
    // and its result asserted afterwards.
    CStream* Keep(CStream* s) {
        if (s)
            owned.push_back(s);
        return s;
    }
    void Forget(CStream* s) { std::erase(owned, s); }
    // Each note goes in at the current event count, that is, at the end; the callers pass rising
    // ticks. The return type is void because ASSERT_EQ can only be used in a function that returns
    // nothing.
    static void AddNotes(CStream* s, std::initializer_list<std::int32_t> ticks) {
        for (std::int32_t t : ticks)
            ASSERT_EQ(s->GetData()->InsertEvents(s->GetEventCount(), NoteAt(t), 1, false), 1);
    }
    static GUID GuidOf(CStream* s) {
        GUID g{};
        s->GetGuid(&g);
        return g;
    }

    // The tracks hold addresses of the projects and bridges declared before them. The track named
    // target shares the first project but has no bridge, while there has both a project and a
    // bridge of its own, so a move to it changes converter and registration.
    FakeProject project;
    FakeSeqAudBridge bridge;
    FakeStreamTrack track{&project, &bridge};
    FakeStreamTrack target{&project};
    FakeProject other;
    FakeSeqAudBridge otherBridge;
    FakeStreamTrack there{&other, &otherBridge};
    // Destroyed by the fixture before the tracks above go.
    std::vector<CStream*> owned;
};

TEST_F(StreamLifecycleTest, KindsDecideListMembershipAndAttaching) {
    // The 4 creates no events: the loop below expects an event count of 0 for this stream too.
    CStream* listed = Keep(CStream::CreateStream(&track, 4, CStream::kTrackStream));
    CStream* pending = Keep(CStream::CreateStream(&track, 0, CStream::kPending));
    CStream* detached = Keep(CStream::CreateStream(&track, 0, CStream::kDetached));
    ASSERT_TRUE(listed && pending && detached);
    // Only kTrackStream enters the track's list at creation. The other two kinds have the track as
    // parent without being listed.
    EXPECT_EQ(track.streams, std::vector<CStream*>{listed});
    for (CStream* s : {listed, pending, detached}) {
        EXPECT_EQ(s->GetParent(), &track);
        EXPECT_FALSE(s->IsAbsolute());
        EXPECT_EQ(s->GetStart().GetTicks64(), 0);
        EXPECT_EQ(s->GetLength().GetTicks64(), 0);
        EXPECT_EQ(s->GetEventCount(), 0);
        EXPECT_EQ(s->GetStreamClass(), CStream::kClassEmpty);
        EXPECT_EQ(s->GetDataAttribute(), -1);
        // Every stream starts in a clip of its own.
        std::int32_t n = 0;
        ASSERT_NE(s->GetClipPtr(), nullptr);
        s->GetClipPtr()->GetStreamCount(&n);
        EXPECT_EQ(n, 1);
    }
    EXPECT_NE(listed->GetClipPtr(), pending->GetClipPtr());

    // Passing true gives 0 and leaves the stream out of the list, but does not spoil it: the next
    // call with false attaches it and turns its kind into kTrackStream.
    EXPECT_EQ(pending->AttachToTrack(true), 0);
    EXPECT_FALSE(track.Holds(pending));
    EXPECT_EQ(pending->AttachToTrack(false), 1);
    EXPECT_EQ(pending->GetKind(), CStream::kTrackStream);
    EXPECT_EQ(track.streams, (std::vector<CStream*>{listed, pending}));
    // Once attached, or for the other kinds, nothing happens.
    EXPECT_EQ(pending->AttachToTrack(false), 1);
    EXPECT_EQ(listed->AttachToTrack(false), 1);
    // A result of 1 does not prove that the stream is listed. A detached stream also gives 1, yet
    // stays out of the list and keeps its kind.
    EXPECT_EQ(detached->AttachToTrack(false), 1);
    EXPECT_EQ(track.streams, (std::vector<CStream*>{listed, pending}));
    EXPECT_EQ(detached->GetKind(), CStream::kDetached);
}

TEST_F(StreamLifecycleTest, NewStreamsStartAtZeroWhereverTheirTrackLies) {
    // The track's own placement in ticks, in seconds, or none: a new stream,
    // made to be filled or to be read, starts at project time 0.
    struct Placement {
        const char* what;
        std::function<void()> place;
    };
    // The placements run in order on the same track, each applied to what the one before left. The
    // second sets 480 * 65536 = 31457280 UTicks, which is tick 480.
    const Placement placements[] = {
        {"at 0", [&] {}},
        {"in ticks", [&] { track.SetOffset(CXTime(&project.server, std::int64_t{480} * 65536)); }},
        {"in seconds", [&] {
             CXTime seconds(&project.server, std::int32_t{0});
             // 3 * 44100 = 132300 samples at 44100 per second make three seconds, a position given
             // in time instead of ticks.
             seconds.SetSamples(3 * 44100, 44100);
             track.SetRelativeOffset(seconds);
         }},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.what);
        p.place();
        // Both ways of creating a stream are tried for each placement. The streams stay on the
        // track between rounds, and the fixture destroys them at the end.
        for (CStream* s : {Keep(CStream::CreateStream(&track, 4, CStream::kTrackStream)),
                           Keep(CStream::CreateStreamToLoad(&track, CStream::kTrackStream))}) {
            ASSERT_NE(s, nullptr);
            EXPECT_FALSE(s->IsAbsolute());
            // Relative and absolute values are both involved here: the stream is not absolute, yet
            // its absolute offset and start must be 0 even when the track is offset.
            EXPECT_EQ(s->GetAbsOffset().GetTicks64(), 0);
            EXPECT_EQ(s->GetAbsStart().GetTicks64(), 0);
        }
    }
}

TEST_F(StreamLifecycleTest, PendingStreamRefusedByItsListStaysPending) {
    CStream* pending = Keep(CStream::CreateStream(&track, 0, CStream::kPending));
    // The fake track now turns additions down, which lets the test reach the failure path of both
    // attaching and creating.
    track.refuseAdds = true;
    EXPECT_EQ(pending->AttachToTrack(false), 0);
    EXPECT_EQ(pending->GetKind(), CStream::kPending);
    // These results are not passed to Keep, since null is expected and there is nothing to
    // destroy. A refusing list and a missing track end the same way for the caller.
    EXPECT_EQ(CStream::CreateStream(&track, 0, CStream::kTrackStream), nullptr);
    EXPECT_EQ(CStream::CreateStream(nullptr, 0, CStream::kTrackStream), nullptr);
    track.refuseAdds = false;
    EXPECT_TRUE(track.streams.empty());
}

TEST_F(StreamLifecycleTest, CloneRefusesWithoutEffect) {
    CStream* source = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    CStream* detached = Keep(CStream::CreateStream(&track, 0, CStream::kDetached));
    // Each row has one reason to be refused: the source is detached, mustBeOne is 0 or 2 instead
    // of 1, or the mode is 3 or -1.
    struct Case {
        CStream* from;
        std::int32_t mode, mustBeOne;
    } const cases[] = {
        {detached, 1, 1}, {source, 1, 0}, {source, 1, 2}, {source, 3, 1}, {source, -1, 1}};
    for (const Case& c : cases) {
        // The stream operator adds mode and mustBeOne to a failure message, so the failing row can
        // be told apart.
        EXPECT_EQ(c.from->Clone(&target, c.mode, c.mustBeOne, nullptr), nullptr)
            << c.mode << "/" << c.mustBeOne;
        EXPECT_TRUE(target.streams.empty()) << c.mode << "/" << c.mustBeOne;
    }
    // Nothing was left in the source's clip or data either.
    std::int32_t n = 0;
    source->GetClipPtr()->GetStreamCount(&n);
    EXPECT_EQ(n, 1);
    // Five refused clones later the source is still the only owner of its data, so no attempt left
    // an owner behind.
    EXPECT_EQ(source->GetDataOwners()->GetCount(), 1);
}

TEST_F(StreamLifecycleTest, CloneModesCopyFrameAndChooseTheData) {
    CStream* source = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    // Three notes give the later counts their meaning: 0 for the empty clone and 3 for the private
    // one.
    AddNotes(source, {10, 20, 30});
    source->SetName(u"Bass");
    source->SetDataAttribute(5);
    source->SetDataAttribute2(6);
    source->CBaseSeqCont::SetStart(CXTime(source->GetConverter(), std::int32_t{40}));
    source->CBaseSeqCont::SetLength(CXTime(source->GetConverter(), std::int32_t{500}), 0);
    // This range is set by hand, so a clip that kept the copied values can be told from one whose
    // range was worked out again from the stream's placement.
    source->GetClipPtr()->SetRange(3, 900);
    source->EnsureLoopRemix()->SetBeats(8);

    CStream* empty = Keep(source->Clone(&target, CStream::kCloneEmpty, 1, nullptr));
    CStream* shared = Keep(source->Clone(&target, CStream::kCloneShared, 1, nullptr));
    CStream* own = Keep(source->Clone(&target, CStream::kClonePrivate, 1, nullptr));
    ASSERT_TRUE(empty && shared && own);
    // The clones are listed in the order they were made, each added at the end.
    EXPECT_EQ(target.streams, (std::vector<CStream*>{empty, shared, own}));
    for (CStream* c : {empty, shared, own}) {
        EXPECT_EQ(c->GetParent(), &target);
        EXPECT_EQ(c->GetKind(), CStream::kTrackStream);
        EXPECT_FALSE(c->IsAbsolute());
        EXPECT_EQ(c->GetStart().GetTick(), 40);
        EXPECT_EQ(c->GetLength().GetTick(), 500);
        // All clones carry the source's GUID, so a GUID does not tell a copy from its source.
        EXPECT_EQ(GuidOf(c), GuidOf(source));
        EXPECT_EQ(c->GetName(), CString(u"Bass"));
        EXPECT_EQ(c->GetDataAttribute(), 5);
        EXPECT_EQ(c->GetDataAttribute2(), 6);
        // With no clip passed in, a clone gets a clip of its own and does not join the source's.
        EXPECT_NE(c->GetClipPtr(), source->GetClipPtr());
        // The clip's attributes are copied; a copy with events is then
        // placed, which tells its clip the copy's own sample range.
        std::int32_t a = 0, b = 0;
        c->GetClipPtr()->GetRange(&a, &b);
        EXPECT_EQ(a, c == empty ? 3 : c->GetAbsStart().GetSamples(nullptr, 0));
        EXPECT_EQ(b, c == empty ? 900 : c->GetAbsEnd().GetSamples(nullptr, 0));
    }
    EXPECT_EQ(empty->GetEventCount(), 0);
    // The empty clone leaves out the loop settings as well as the events, although the name,
    // attributes and placement were copied.
    EXPECT_EQ(empty->GetLoopRemix(), nullptr);
    EXPECT_EQ(shared->GetData(), source->GetData());
    // The two owners are the source and the shared clone. The private clone owns a separate list
    // and the empty one adds no owner here.
    EXPECT_EQ(source->GetDataOwners()->GetCount(), 2);
    EXPECT_NE(own->GetData(), source->GetData());
    EXPECT_EQ(own->GetEventCount(), 3);
    for (CStream* c : {shared, own}) {
        ASSERT_NE(c->GetLoopRemix(), nullptr);
        EXPECT_EQ(c->GetLoopRemix()->GetBeats(), 8u);
        // The settings are copied, but their link to a stream must name the clone. A link copied
        // as it stands would still lead to the source.
        EXPECT_EQ(c->GetLoopRemix()->GetStream(), c);
    }
    EXPECT_EQ(own->GetPinCount(), 0);  // pinned only while copying
    // A lower bound, so additional invalidations of the target track do not fail the test.
    EXPECT_GE(target.totalInvalidations, 2);
}

TEST_F(StreamLifecycleTest, CloneIntoAGivenClipJoinsIt) {
    CStream* source = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    CStream* holder = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    // The clip comes from holder, not from the source, so the copy can only end up in it through
    // the last argument.
    CStream* copy = Keep(source->Clone(&track, CStream::kCloneEmpty, 1, holder->GetClipPtr()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClipPtr(), holder->GetClipPtr());
    std::int32_t n = 0;
    holder->GetClipPtr()->GetStreamCount(&n);
    // The count is 2 for holder and the copy. The source stays in its own clip.
    EXPECT_EQ(n, 2);
}

TEST_F(StreamLifecycleTest, DetachedCloneHasPrivateSilentData) {
    CStream* source = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    AddNotes(source, {5, 6});
    source->SetName(u"Lead");
    // The number of bridge calls is noted before cloning and compared at the end, so one call made
    // for the detached copy would fail the test.
    const std::size_t bridgeCalls = bridge.calls.size();
    CStream* copy = Keep(source->CloneDetached());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), CStream::kDetached);
    EXPECT_FALSE(track.Holds(copy));
    EXPECT_EQ(track.streams, std::vector<CStream*>{source});
    EXPECT_NE(copy->GetData(), source->GetData());
    // The copy has both notes in a list of its own, unlike a shared clone, which would report the
    // same count from the source's list.
    EXPECT_EQ(copy->GetEventCount(), 2);
    EXPECT_EQ(copy->GetName(), CString(u"Lead"));
    EXPECT_EQ(GuidOf(copy), GuidOf(source));
    EXPECT_NE(copy->GetClipPtr(), source->GetClipPtr());
    EXPECT_EQ(bridge.calls.size(), bridgeCalls);
}

TEST_F(StreamLifecycleTest, CloneThroughClipCopiesTheWholeClip) {
    CStream* midi = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    CStream* env = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    AddNotes(midi, {1});
    ASSERT_EQ(env->GetData()->InsertEvents(0, ShapeAt(0, 1), 1, false), 1);
    // Moves env into midi's clip, so the clip holds two streams and cloning through midi has to
    // bring env along.
    env->SetClip(midi->GetClipPtr());
    midi->GetClipPtr()->SetFlags(0xFF, CClip::kMuted);
    midi->GetClipPtr()->SetLoopClipMirror(1);

    // Without a map to receive the copies the call gives null.
    EXPECT_EQ(midi->CloneThroughClip(&target, 1, 0, nullptr), nullptr);
    CDict<CStream*, CStream*> map;
    // The copy is not passed to Keep here because it arrives through the map, where the loop below
    // picks up every entry. Keeping it twice would destroy it twice.
    CStream* copy = midi->CloneThroughClip(&target, CStream::kCloneShared, 0, &map);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(map.GetCount(), 2);
    for (int i = 0; i < map.GetCount(); ++i)
        Keep(map.GetAt(i));
    CStream* envCopy = nullptr;
    // The map leads from a source stream to its copy, which is how the copy of env is found.
    ASSERT_TRUE(map.Lookup(env, &envCopy));
    EXPECT_EQ(copy->GetClipPtr(), envCopy->GetClipPtr());
    EXPECT_NE(copy->GetClipPtr(), midi->GetClipPtr());
    // The primary shares its data; envelope streams get their own.
    EXPECT_EQ(copy->GetData(), midi->GetData());
    EXPECT_NE(envCopy->GetData(), env->GetData());
    EXPECT_EQ(copy->GetClipPtr()->GetFlags(), CClip::kMuted);
    EXPECT_EQ(copy->GetClipPtr()->GetLoopClipMirror(), 1);
    EXPECT_EQ(copy->GetClipPtr()->CheckStreams(&target), S_OK);
}

TEST_F(StreamLifecycleTest, DestroyTellsObserversAndLeavesSharedDataToOthers) {
    CStream* a = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    AddNotes(a, {1, 2});
    CStream* b = Keep(a->Clone(&track, CStream::kCloneShared, 1, nullptr));
    ASSERT_NE(b, nullptr);
    DestroyLog log;
    EXPECT_EQ(a->AddAdviseSink(&log), 1);
    EXPECT_EQ(a->AddAdviseSink(&log), 0);  // no duplicates
    // GetClip hands out a counted reference, which the Release below gives back. It keeps the clip
    // alive after the stream has gone, so its stream count can still be read.
    CClip* clip = a->GetClip();
    const int invalidations = track.totalInvalidations;

    // Has to come before the destruction, or the fixture would destroy the same stream again.
    // After it, a is used only as an address to compare.
    Forget(a);
    CStream::DestroyStream(a);
    EXPECT_EQ(log.destroyed, std::vector<CStream*>{a});
    EXPECT_TRUE(log.refusedAdd);
    EXPECT_EQ(track.streams, std::vector<CStream*>{b});
    EXPECT_GT(track.totalInvalidations, invalidations);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    std::int32_t n = -1;
    clip->GetStreamCount(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(clip->Release(), 0u);  // the stream let go of its reference
    EXPECT_EQ(b->GetEventCount(), 2);
    // The shared list had two owners. Destroying one leaves b as the only owner, with both events
    // intact.
    EXPECT_EQ(b->GetDataOwners()->GetCount(), 1);
    // Null is accepted, which the journal tests' fixture relies on for streams already destroyed.
    CStream::DestroyStream(nullptr);
}

TEST_F(StreamLifecycleTest, PinsCountNestedUsers) {
    CStream* s = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    {
        // The pins release at the end of their scopes. The count goes from 1 with outer to 2 with
        // inner, and back to 1 and 0 as the blocks close.
        CContainerPin outer(s);
        {
            CContainerPin inner(s);
            // A pin on null does nothing, so the count below is 2 and not 3.
            CContainerPin none(nullptr);
            EXPECT_EQ(s->GetPinCount(), 2);
        }
        EXPECT_EQ(s->GetPinCount(), 1);
    }
    EXPECT_EQ(s->GetPinCount(), 0);
}

TEST_F(StreamLifecycleTest, MoveToTrackReparentsAndReregistersAudio) {
    CStream* s = Keep(CStream::CreateStream(&track, 0, CStream::kTrackStream));
    // An audio event is needed here because the test follows its registration from one bridge to
    // the other.
    ASSERT_EQ(s->GetData()->InsertEvents(0, CEvent(FakeAudioEvent(10)), 1, false), 1);
    // Clears the registration made by the insertion, so the counts below belong to the move.
    bridge.calls.clear();

    s->MoveToTrack(&there, true);
    EXPECT_FALSE(track.Holds(s));
    EXPECT_EQ(there.streams, std::vector<CStream*>{s});
    EXPECT_EQ(s->GetParent(), &there);
    // The converter follows the parent: after the move, the stream takes its time from the other
    // project's server.
    EXPECT_EQ(s->GetConverter(), &other.server);
    // The old bridge is told once to remove the stream and the new one gets a single registration,
    // so the event is neither left behind nor added twice.
    EXPECT_EQ(bridge.CountOf(FakeSeqAudBridge::kRemoveStream), 1u);
    EXPECT_EQ(otherBridge.CountOf(FakeSeqAudBridge::kAdd), 1u);

    // Without moving in lists only the parent changes.
    s->MoveToTrack(&track, false);
    EXPECT_EQ(s->GetParent(), &track);
    // Parent and list membership can differ after such a call: the parent is track while the list
    // entry is still in there.
    EXPECT_TRUE(there.Holds(s));
    s->MoveToTrack(&there, false);  // back where its list entry is
}

}  // namespace
}  // namespace vexil_test
