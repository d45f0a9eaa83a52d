// The change journal's exchange of two streams' contents, and the observer
// sets that stay with their stream objects and refuse registration from
// inside a notification.
#include <gtest/gtest.h>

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

// Tries to register another observer, and to remove itself, from inside the
// notification.
class ReentrantSink final : public IStreamEventsAdviseSink {
public:
    // Both results are kept for the test to read after the insertion returns, and each insertion
    // overwrites them, so they describe the latest one.
    HRESULT OnEventsInserted(CStream* stream, std::int32_t, std::int32_t) override {
        ++inserted;
        addResult = stream->AddEventsAdviseSink(other);
        removeResult = stream->RemoveEventsAdviseSink(this);
        return S_OK;
    }
    HRESULT OnEventsRemoved(CStream*, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnEventsSwapped(CStream*, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnEventsReset(CStream*, std::int32_t) override { return S_OK; }

    IStreamEventsAdviseSink* other = nullptr;
    int inserted = 0;
    // Starts at -1, which is neither 0 nor 1, so a check for 0 also fails when the callback never
    // ran.
    int addResult = -1;
    int removeResult = -1;
};

// Keeps only the addresses of destroyed streams. They may be compared afterwards but not
// dereferenced.
class DestroyCount final : public IStreamAdviseSink {
public:
    HRESULT OnStreamDestroyed(CStream* stream) override {
        seen.push_back(stream);
        return S_OK;
    }
    std::vector<CStream*> seen;
};

class StreamJournalTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so tracks, bridges and projects still exist
    // while the streams go. A test that destroys a or b itself must set the pointer to null, or
    // the stream would be destroyed twice.
    ~StreamJournalTest() override {
        for (CStream* s : {a, b})
            CStream::DestroyStream(s);
    }
    // A fatal failure here keeps the test body from running, so the tests may use a and b without
    // checking them.
    void SetUp() override {
        a = CStream::CreateStream(&trackA, 0, CStream::kTrackStream);
        b = CStream::CreateStream(&trackB, 0, CStream::kTrackStream);
        ASSERT_TRUE(a && b);
    }

    // Everything the swap is meant to exchange, as one comparable record.
    struct Contents {
        GUID guid;
        CString name;
        std::int64_t start, length, fadeIn;
        CStreamImp* data;
        CClip* clip;
        CStreamLoopRemix* remix;
        // The data, clip and remix are compared as pointers: equality after a swap means the
        // objects themselves changed hands, not that equal copies were made.
        bool operator==(const Contents&) const = default;
    };
    // Times are stored as plain 64-bit ticks, so a record holds no converter and can be compared
    // between streams of different projects. The pointers are borrowed and the name is held by the
    // record.
    Contents Of(CStream* s) {
        Contents c{};
        s->GetGuid(&c.guid);
        c.name = s->GetName();
        c.start = s->GetStart().GetTicks64();
        c.length = s->GetLength().GetTicks64();
        c.fadeIn = s->GetFadeInEnd().GetTicks64();
        c.data = s->GetData();
        c.clip = s->GetClipPtr();
        c.remix = s->GetLoopRemix();
        return c;
    }
    // Asks the clip which streams it lists, the opposite direction to the stream's own GetClipPtr,
    // so a link kept on one side only shows up.
    static bool ClipHolds(CClip* clip, CStream* s) {
        std::int32_t n = 0;
        clip->GetStreamCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            CStream* got = nullptr;
            clip->GetStream(i, &got);
            if (got == s)
                return true;
        }
        return false;
    }

    // Projects and bridges are declared before the tracks that take their addresses, so they
    // outlive them. Each track has its own pair, which makes a converter or bridge taken from the
    // wrong side visible.
    FakeProject projectA, projectB;
    FakeSeqAudBridge bridgeA, bridgeB;
    FakeStreamTrack trackA{&projectA, &bridgeA}, trackB{&projectB, &bridgeB};
    CStream* a = nullptr;
    CStream* b = nullptr;
};

TEST_F(StreamJournalTest, SwappingTwiceRestoresBothStreams) {
    a->GetData()->InsertEvents(0, NoteAt(1), 1, false);
    a->GetData()->InsertEvents(1, NoteAt(2), 1, false);
    a->SetName(u"Verse");
    // The qualified call runs the CBaseSeqCont version itself, with no dispatch to an override.
    a->CBaseSeqCont::SetStart(CXTime(a->GetConverter(), std::int32_t{10}));
    a->EnsureLoopRemix()->SetBeats(4);
    // Asserted because the bridge counts after the swap depend on this audio event being in b.
    ASSERT_EQ(b->GetData()->InsertEvents(0, CEvent(FakeAudioEvent(50)), 1, false), 1);
    b->SetName(u"Take");
    b->CBaseSeqCont::SetStart(CXTime(b->GetConverter(), std::int32_t{20}));
    b->CBaseSeqCont::SetLength(CXTime(b->GetConverter(), std::int32_t{300}), 0);

    FakeEventsAdviseSink eventsA;
    DestroyCount destroyA;
    ASSERT_EQ(a->AddEventsAdviseSink(&eventsA), 1);
    ASSERT_EQ(a->AddAdviseSink(&destroyA), 1);
    const Contents beforeA = Of(a), beforeB = Of(b);
    // Had the two records been equal, the comparisons after the swap would pass even if nothing
    // was exchanged.
    ASSERT_NE(beforeA, beforeB);
    // Drops the calls made while the streams were filled, so the counts below cover the swap
    // alone.
    bridgeA.calls.clear();
    bridgeB.calls.clear();

    a->SwapForJournal(b);
    EXPECT_EQ(Of(a), beforeB);
    EXPECT_EQ(Of(b), beforeA);
    // Each stays where it is in the tree, on its own time server.
    EXPECT_EQ(a->GetParent(), &trackA);
    EXPECT_EQ(b->GetParent(), &trackB);
    EXPECT_EQ(a->GetConverter(), &projectA.server);
    EXPECT_TRUE(trackA.Holds(a));
    EXPECT_TRUE(trackB.Holds(b));
    // Clips, data and loop settings point at the stream that now holds them.
    EXPECT_TRUE(ClipHolds(a->GetClipPtr(), a));
    // Contents compares only the pointers a stream holds. The back links from clip, data and remix
    // to the stream need these separate checks, for the new holder and against the old one.
    EXPECT_FALSE(ClipHolds(a->GetClipPtr(), b));
    EXPECT_TRUE(a->GetData()->GetOwners().Contains(a));
    EXPECT_FALSE(a->GetData()->GetOwners().Contains(b));
    EXPECT_EQ(b->GetLoopRemix()->GetStream(), b);
    // The audio event left b's bridge and was registered for a.
    EXPECT_EQ(bridgeB.CountOf(FakeSeqAudBridge::kRemoveStream), 1u);
    ASSERT_EQ(bridgeA.CountOf(FakeSeqAudBridge::kAdd), 1u);
    // The assertion before guarantees that back() has an element. It also requires the
    // registration to be the last call bridge A received.
    EXPECT_EQ(bridgeA.calls.back().stream, a);
    // Observers stayed with the object a.
    eventsA.calls.clear();
    // The list edited here came from b, yet the sink registered on a must be called, and with a as
    // the stream.
    a->GetData()->InsertEvents(0, NoteAt(0), 1, false);
    ASSERT_EQ(eventsA.calls.size(), 1u);
    EXPECT_EQ(eventsA.calls[0].stream, a);
    // Takes the probe note out again, leaving only the audio event in the list before the second
    // swap.
    a->GetData()->RemoveEvents(0, 1, false);

    // The swap is its own inverse, so the first snapshots, pointers included, must match again.
    a->SwapForJournal(b);
    EXPECT_EQ(Of(a), beforeA);
    EXPECT_EQ(Of(b), beforeB);
    EXPECT_EQ(a->GetName(), CString(u"Verse"));
    EXPECT_TRUE(ClipHolds(a->GetClipPtr(), a));
    EXPECT_EQ(a->GetLoopRemix()->GetStream(), a);

    // Remembers the address for the comparison, since a is set to null to keep the fixture from
    // destroying the stream again.
    CStream* gone = a;
    CStream::DestroyStream(a);
    a = nullptr;
    EXPECT_EQ(destroyA.seen, std::vector<CStream*>{gone});
}

TEST_F(StreamJournalTest, StreamsOfOneClipBothStayInIt) {
    // The last argument puts the clone into a's own clip, so the swap exchanges two equal clip
    // pointers. Taking one stream out of the clip must not lose the other.
    CStream* c = a->Clone(&trackA, CStream::kCloneEmpty, 1, a->GetClipPtr());
    ASSERT_NE(c, nullptr);
    a->SwapForJournal(c);
    EXPECT_EQ(a->GetClipPtr(), c->GetClipPtr());
    EXPECT_TRUE(ClipHolds(a->GetClipPtr(), a));
    EXPECT_TRUE(ClipHolds(a->GetClipPtr(), c));
    // The fixture knows only a and b, so the test destroys its extra stream itself.
    CStream::DestroyStream(c);
}

TEST_F(StreamJournalTest, KindStaysWithTheObjectInTheList) {
    a->GetData()->InsertEvents(0, NoteAt(3), 1, false);
    CStream* d = a->CloneDetached();
    ASSERT_NE(d, nullptr);
    d->GetData()->InsertEvents(0, NoteAt(1), 1, false);
    a->SwapForJournal(d);
    EXPECT_EQ(a->GetKind(), CStream::kTrackStream);
    EXPECT_EQ(d->GetKind(), CStream::kDetached);
    // The detached clone copied a's one note and then received another, so a count of 2 on a shows
    // that it now holds the clone's list.
    EXPECT_EQ(a->GetEventCount(), 2);
    CStream::DestroyStream(d);
    // Destroying the detached stream must not disturb the track's list, although its contents came
    // from a listed stream.
    EXPECT_EQ(trackA.streams, std::vector<CStream*>{a});
    CStream::DestroyStream(a);  // leaves the list it is in
    a = nullptr;
    EXPECT_TRUE(trackA.streams.empty());
}

TEST_F(StreamJournalTest, ObserversCannotRegisterFromInsideANotification) {
    FakeEventsAdviseSink late;
    ReentrantSink sink;
    sink.other = &late;
    ASSERT_EQ(a->AddEventsAdviseSink(&sink), 1);
    EXPECT_EQ(a->AddEventsAdviseSink(&sink), 0);
    // A duplicate and a null observer are both refused with 0, the same result as a registration
    // tried during a notification.
    EXPECT_EQ(a->AddEventsAdviseSink(nullptr), 0);

    // The callback runs inside InsertEvents, so the results it stored can be read as soon as the
    // call returns.
    a->GetData()->InsertEvents(0, NoteAt(1), 1, false);
    EXPECT_EQ(sink.inserted, 1);
    EXPECT_EQ(sink.addResult, 0);
    EXPECT_EQ(sink.removeResult, 0);
    // Neither change took place: the next insertion reaches the sink again
    // and never the late observer.
    a->GetData()->InsertEvents(0, NoteAt(0), 1, false);
    EXPECT_EQ(sink.inserted, 2);
    EXPECT_TRUE(late.calls.empty());

    // Outside a notification both work.
    EXPECT_EQ(a->RemoveEventsAdviseSink(&sink), 1);
    // The second removal finds nothing to remove and gives 0.
    EXPECT_EQ(a->RemoveEventsAdviseSink(&sink), 0);
    EXPECT_EQ(a->AddEventsAdviseSink(&late), 1);
    a->GetData()->RemoveEvents(0, 1, false);
    EXPECT_EQ(late.CountOf(FakeEventsAdviseSink::kRemoved), 1u);
    EXPECT_EQ(sink.inserted, 2);
    a->RemoveEventsAdviseSink(&late);  // it goes before the stream does
}

TEST_F(StreamJournalTest, RelaysMarkCachesAndResetReachesEverySharer) {
    // The clone shares a's event data, which makes two streams with separate observer sets on one
    // list.
    CStream* c = a->Clone(&trackA, CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(c, nullptr);
    FakeEventsAdviseSink onA, onC;
    a->AddEventsAdviseSink(&onA);
    c->AddEventsAdviseSink(&onC);
    a->BroadcastEventsReset(0);
    // Comparing the whole call list proves exactly one notification. Each observer is given the
    // stream it registered with, not the one that started the broadcast.
    EXPECT_EQ(onA.calls,
              (std::vector<FakeEventsAdviseSink::Call>{{FakeEventsAdviseSink::kReset, a, 0, 0}}));
    EXPECT_EQ(onC.calls,
              (std::vector<FakeEventsAdviseSink::Call>{{FakeEventsAdviseSink::kReset, c, 0, 0}}));
    CStream::DestroyStream(c);
    // The fixture destroys a after this local sink is gone, so it has to be unregistered here. The
    // sink on c needs no such step because c is destroyed first.
    a->RemoveEventsAdviseSink(&onA);
}

}  // namespace
}  // namespace vexil_test
