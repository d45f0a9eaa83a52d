// Streams saved in their track's chunk and loaded again: the hand-written
// body, sharing of event lists and clips, the repairs after loading, and
// cut chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "files/records/stream_records.h"
#include "foundation/persist/persist_ids.h"
#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_persist.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

// Stands in for a tab or percussion layout inside a saved track. What is persisted is the
// TestRecord member, so the layout is reduced to a class id and one known word.
class StreamPersistLayout final : public ITrackLayout {
public:
    // A body of one word: an empty body would leave a bare chunk.
    explicit StreamPersistLayout(std::uint16_t id) : record(id, 0) { record.bodies[0] = {0x1234}; }
    // Carries over the class id alone. The constructor puts the same single word into the new
    // record, so a clone of an unchanged layout persists the same contents.
    ITrackLayout* Clone() const override { return new StreamPersistLayout(record.GetPersistClassId()); }
    // The layout deletes itself, so it must come from new, as it does in Clone and in the factory
    // below, and must not be touched after this call.
    void Destroy() override { delete this; }
    // Hands out the address of a member, so the pointer is good only as long as the layout lives.
    IPersistStream* GetPersist() override { return &record; }
    persist_test::TestRecord record;
};

// Registers itself as the layout factory for as long as it exists. As a fixture member it is built
// before the fixture's constructor body runs, so the factory is already in place when CreateSeq is
// called.
class StreamPersistLayouts final : public ITrackLayoutFactory {
public:
    StreamPersistLayouts() { SetTrackLayoutFactory(this); }
    // Unregisters, so that no later test reaches a factory that has been destroyed.
    ~StreamPersistLayouts() { SetTrackLayoutFactory(nullptr); }
    // Each kind of layout gets its own class id, so a tab layout and a percussion layout stay
    // distinguishable in the saved bytes.
    ITrackLayout* CreateTabLayout() override { return new StreamPersistLayout(0x1014); }
    ITrackLayout* CreatePercLayout() override { return new StreamPersistLayout(0x1015); }
};

// Gives each test a project with tracks, and helpers that work at two levels: Body writes or reads
// the bare content of one stream version, while SaveTrack and LoadTrack go through the whole track
// chunk. The load dictionaries are global state shared by both paths, so the fixture clears them
// at its start and end and around whole-track work.
class StreamPersistTest : public vexil_test::SeqFixture {
protected:
    StreamPersistTest() {
        // A document that makes envelope connections.
        factory.defaultAutomationDoc = &envelopeDoc;
        CreateSeq();
        ClearLoadedStreamDicts();
    }
    // The project (and the envelope connections of its streams) goes before
    // the document they use.
    ~StreamPersistTest() override {
        // The project is destroyed here in the body because the members below are destroyed right
        // after it, and envelopeDoc must outlive the connections. The pointer is nulled so that
        // nothing afterwards uses the dead project.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
        // The dictionaries hold plain stream pointers. Left filled, they would let the next test
        // find streams of the project just destroyed.
        ClearLoadedStreamDicts();
    }

    // Turns whole ticks into the finer unit that CXTime takes, so the tests can speak in ticks
    // throughout.
    CXTime T(std::int64_t ticks) { return CXTime(seq->GetTimeServer(), ticks * vexil_test::kTick); }
    // Makes a stream in the given track with its offset and length set. The track holds it from
    // then on, so the tests do not destroy it. EXPECT is used because the ASSERT macros cannot
    // appear in a function that returns a value.
    CStream* NewStream(CTrack* track, std::int64_t offset, std::int64_t length) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        s->SetOffset(T(offset));
        s->SetLength(T(length), 0);
        return s;
    }
    // Calls Persist directly with a tag for the wanted version, so no chunk length or tag
    // surrounds the bytes. Several bodies can therefore be written one after another into the same
    // memory stream and compared as one run.
    HRESULT Body(CStream* s, std::uint16_t version, IStream* stream, bool writing) {
        CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
        return s->Persist(persist_ids::MakeTag(0x1010, version), &ddx);
    }
    // Clearing first keeps earlier saves and loads from influencing this one; clearing afterwards
    // lets the next load start from empty dictionaries.
    Image SaveTrack(CTrack* track) {
        ClearLoadedStreamDicts();
        auto out = persist_test::MemoryStream();
        EXPECT_EQ(track->Save(out.Get(), FALSE), S_OK);
        ClearLoadedStreamDicts();
        return persist_test::StreamBytes(out.Get());
    }
    // Loads the image into a new track of the same project. The track is returned even when
    // loading fails, and the caller then has to destroy it. The dictionaries are cleared before
    // returning, so keys from this image cannot resolve to its streams during a later load.
    CTrack* LoadTrack(std::int32_t id, const Image& bytes, HRESULT* result = nullptr) {
        CTrack* track = CTrack::CreateTrack(seq, id, 0, 1);
        EXPECT_NE(track, nullptr);
        auto in = persist_test::MemoryStream(bytes);
        const HRESULT hr = track->Load(in.Get());
        ClearLoadedStreamDicts();
        // A caller that passes result expects a possible failure and judges the code itself;
        // without it, anything but S_OK fails the test.
        if (result)
            *result = hr;
        else
            EXPECT_EQ(hr, S_OK);
        return track;
    }
    // Belongs to the derived fixture, so it is destroyed before the base class part. That is why
    // the destructor above cannot leave the project for the base to destroy.
    vexil_test::FakeAutomationDocument envelopeDoc;
    StreamPersistLayouts layouts;
};

// The time record of a tick-form time: the tick tag in the top 16 bits,
// 48.16 fixed-point ticks below.
Bytes& StreamTickRecord(Bytes& b, std::int64_t ticks) {
    // 480 ticks is 0x1E0, which shifted by the 16 fraction bits gives 0x1E00000, so the stored
    // value is 0xFFFF000001E00000. Masking to 48 bits keeps the upper bits of the number from
    // running into the tag.
    const std::uint64_t uticks = static_cast<std::uint64_t>(ticks * vexil_test::kTick);
    return b.u32(1).u64(0xFFFF000000000000ull | (uticks & 0x0000FFFFFFFFFFFFull));
}

// Pins the version 0 layout byte by byte. The GUIDs and the index belong to the stream itself, so
// they are read from it and placed into the expected bytes.
TEST_F(StreamPersistTest, Version0BodyWithoutEnvelopeMatchesTheHandWrittenBytes) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* s = NewStream(track, 480, 960);
    s->SetName(CString(u"Verse"));
    s->SetFadePoints(T(500), T(900));
    GUID guid{};
    s->GetGuid(&guid);
    GUID clip{};
    s->GetClipGuid(&clip);

    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Body(s, 0, out.Get(), true), S_OK);
    Bytes expected;
    expected.u32(1);  // stream record revision
    // The three time records come in the order offset, start, length: 480 as set, 0 because no
    // start was given, and 960 as set.
    StreamTickRecord(expected, 480);
    StreamTickRecord(expected, 0);
    StreamTickRecord(expected, 960);
    // The name is one length byte followed by its characters without a terminator, so "Verse"
    // takes 6 bytes.
    expected.guid(guid).u32(static_cast<std::uint32_t>(s->GetIndex())).u8(5).text("Verse");
    // The fade values are taken from the getters, so this checks where they stand and how wide
    // they are, not how the stream turned 500 and 900 into raw values.
    expected.u32(1).u64(s->GetFadeInEnd().GetRawValue());
    expected.u32(1).u64(s->GetFadeOutStart().GetRawValue());
    // The list attribute and the events follow because the sharer flag is 1. A later sharer of the
    // same list writes 0 there and goes straight on to the loop settings flag, as
    // SharersAreSavedWithTheListOnce shows.
    expected.u32(1)        // the first list of this save
        .u8(1)             // settings flag
        .guid(CONNTYPE_HIDDEN)
        .guid(clip)
        .u8(1)             // first sharer
        .u32(0xFFFFFFFF)   // list attribute 1
        .u32(0)            // no events
        .u8(0);            // no loop settings
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), expected.data());
}

// Covers the connection type that carries a target. A hidden connection is followed directly by
// the clip GUID, whereas an envelope puts its container, category, parameter and group in between.
TEST_F(StreamPersistTest, AnEnvelopeTargetOnTheTrackContainerIsWrittenAfterItsType) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* s = NewStream(track, 0, 960);
    // The connection holds the document's handle (40) for the container; the
    // document maps it back to track 1, and the number is what is stored.
    envelopeDoc.containerNumber = 1;
    const GUID volume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    ASSERT_EQ(s->SetEnvelopeTarget(CONTAINER_TRACK, 1, GUID_NULL, volume, 0, CATEGORY_MIXER,
                                   GUID_NULL, false),
              S_OK);
    GUID clip{};
    s->GetClipGuid(&clip);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Body(s, 0, out.Get(), true), S_OK);
    // The head comes to 90 bytes and the tail to 150: eight GUIDs, five 32-bit words and two flag
    // bytes. The whole body is therefore 240 bytes.
    const Image got = persist_test::StreamBytes(out.Get());
    // The container record (4 + 3 x 12 + 16 + 4 + 1 without a name), the
    // fade times (24), key and settings flag (5) come first.
    const std::size_t head = 4 + 36 + 16 + 4 + 1 + 24 + 5;
    const Image tail = Bytes()
                           .guid(CONNTYPE_ENVELOPE)
                           .guid(CONTAINER_TRACK)
                           .u32(1)
                           .guid(GUID_NULL)
                           .guid(CATEGORY_MIXER)
                           .guid(GUID_NULL)
                           .guid(volume)
                           .u32(0)
                           .u32(0)          // no parameter name
                           .guid(GUID_NULL) // no group
                           .guid(clip)
                           .u8(1)
                           .u32(0xFFFFFFFF)
                           .u32(0)
                           .u8(0);
    // The size is asserted before slicing, because advancing the iterator by head would run past
    // the end of a shorter image.
    ASSERT_EQ(got.size(), head + tail.size());
    EXPECT_EQ(Image(got.begin() + static_cast<std::ptrdiff_t>(head), got.end()), tail);

    // Loading targets the new stream's envelope the same way.
    CStream* back = NewStream(track, 0, 10);
    auto in = persist_test::MemoryStream(got);
    ASSERT_EQ(Body(back, 0, in.Get(), false), S_OK);
    ASSERT_TRUE(back->HasEnvelopeObject());
    EXPECT_TRUE(back->HasContainerEnvelope());
}

TEST_F(StreamPersistTest, TracksFindStreamsByEnvelopeAndByClip) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* plain = NewStream(track, 0, 960);
    CStream* a = NewStream(track, 0, 960);
    CStream* b = NewStream(track, 0, 960);
    // Attach takes over the reference that GetEnvelopeConnection returns, so the ComPtr releases
    // it at the end of the test without adding one of its own.
    platform::com::ComPtr<IParamConnectionEnvelope> ca, cb;
    ca.Attach(a->GetEnvelopeConnection());
    cb.Attach(b->GetEnvelopeConnection());
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(track->FindStreamByEnvelope(ca.Get()), a);
    EXPECT_EQ(track->FindStreamByEnvelope(cb.Get()), b);
    EXPECT_EQ(track->FindStreamByEnvelope(nullptr), nullptr);
    // plain was never asked for its connection, so this proves that searching the track does not
    // create connections on the streams it passes over.
    EXPECT_FALSE(plain->HasEnvelopeObject());  // not made by the search

    // b joins a's clip: a's clip GUID finds both, in the clip's order.
    ASSERT_EQ(b->SetClip(a->GetClipPtr()), S_OK);
    GUID clip{};
    a->GetClipGuid(&clip);
    std::vector<CStream*> found;
    EXPECT_EQ(track->GetClipStreams(clip, &found), 2);
    EXPECT_EQ(found, a->GetLinkedStreams());
    // The vector still holds the two streams of the previous call. A GUID without a match must
    // empty it as well as return 0, or a caller would read stale entries.
    EXPECT_EQ(track->GetClipStreams(GUID_NULL, &found), 0);
    EXPECT_TRUE(found.empty());
}

// Saves three streams, one with notes, one sharing those notes and one without events, and loads
// them as a second track beside the first so that both can be compared directly.
TEST_F(StreamPersistTest, AWholeTrackWithStreamsRoundTrips) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* midi = NewStream(track, 0, 3840);
    ASSERT_EQ(midi->InsertEvent(0, vexil_test::NoteAt(10)), 1);
    ASSERT_EQ(midi->InsertEvent(1, vexil_test::NoteAt(200)), 1);
    midi->SetName(CString(u"Notes"));
    CStream* sharer = NewStream(track, 3840, 3840);
    // From here on the two streams use one event list, so the saved track should contain the two
    // notes once.
    ASSERT_EQ(sharer->ShareDataWith(midi), 1);
    CStream* empty = NewStream(track, 7680, 100);
    const Image bytes = SaveTrack(track);

    CTrack* loaded = LoadTrack(2, bytes);
    ASSERT_EQ(loaded->GetStreamCount(), 3);
    CStream* a = loaded->GetStreamAt(0);
    CStream* b = loaded->GetStreamAt(1);
    CStream* c = loaded->GetStreamAt(2);
    EXPECT_EQ(std::u16string(a->GetName(TRUE).GetString()), u"Notes");
    EXPECT_EQ(a->GetEventCount(), 2);
    // The shared list came back once and is shared again.
    EXPECT_EQ(a->GetData(), b->GetData());
    EXPECT_EQ(b->GetAbsStart().GetTicks64(), sharer->GetAbsStart().GetTicks64());
    std::int32_t tick = 0;
    a->GetEventAndTick(1, &tick);
    EXPECT_EQ(tick, 200);
    for (int i = 0; i < 3; ++i) {
        GUID before{}, after{};
        track->GetStreamAt(i)->GetGuid(&before);
        loaded->GetStreamAt(i)->GetGuid(&after);
        EXPECT_EQ(before, after) << i;
        EXPECT_EQ(track->GetStreamAt(i)->GetLength().GetTicks64(),
                  loaded->GetStreamAt(i)->GetLength().GetTicks64());
    }
    // The empty one is handed over for removal.
    EXPECT_EQ(seq->GetEmptyLoadedStreams().count(c), 1u);
    // A stream with events must stay out of the removal set, or its notes would be deleted along
    // with the empty stream.
    EXPECT_EQ(seq->GetEmptyLoadedStreams().count(a), 0u);
    (void)empty;

    // Every cut of the chunk fails cleanly.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Passing hr keeps LoadTrack from reporting the expected failure as a test error. The
        // lengths run from 0 to one byte short of the whole chunk.
        HRESULT hr = S_OK;
        CTrack* cut = LoadTrack(3, Image(bytes.begin(), bytes.begin() + n), &hr);
        EXPECT_TRUE(FAILED(hr)) << n;
        // A failed load still leaves a track in the project. LoadTrack has already cleared the
        // dictionaries, so destroying the track leaves no entry pointing at its streams.
        CTrack::DestroyTrack(cut);
    }
}

// Saves two sharers body by body. The dictionaries are not cleared between the two saves, since
// the second must be recognised as using a list that is already written.
TEST_F(StreamPersistTest, SharersAreSavedWithTheListOnce) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* first = NewStream(track, 0, 960);
    ASSERT_EQ(first->InsertEvent(0, vexil_test::NoteAt(5)), 1);
    CStream* second = NewStream(track, 960, 960);
    ASSERT_EQ(second->ShareDataWith(first), 1);
    auto out1 = persist_test::MemoryStream();
    auto out2 = persist_test::MemoryStream();
    ASSERT_EQ(Body(first, 0, out1.Get(), true), S_OK);
    ASSERT_EQ(Body(second, 0, out2.Get(), true), S_OK);
    const Image b1 = persist_test::StreamBytes(out1.Get());
    const Image b2 = persist_test::StreamBytes(out2.Get());
    // The second body ends with its first-sharer flag 0 and the loop flag.
    ASSERT_GE(b2.size(), 2u);
    // The last byte is the loop settings flag, so the sharer flag stands just before it.
    EXPECT_EQ(b2[b2.size() - 2], 0);
    // Both streams are unnamed and differ mainly in that the first body carries the event list, so
    // the size shows that the list was not written twice.
    EXPECT_GT(b1.size(), b2.size());

    // A second-sharer body whose key was never registered loads empty.
    ClearLoadedStreamDicts();
    CStream* orphan = NewStream(track, 0, 10);
    auto in = persist_test::MemoryStream(b2);
    // An unknown key is not an error: the body loads with S_OK, and the stream ends up with an
    // empty list of its own instead of the one the first stream still holds.
    ASSERT_EQ(Body(orphan, 0, in.Get(), false), S_OK);
    EXPECT_EQ(orphan->GetEventCount(), 0);
    EXPECT_NE(orphan->GetData(), first->GetData());
}

// One saved body is loaded into two streams, so both read the same clip GUID and must end up in
// the same clip object.
TEST_F(StreamPersistTest, StreamsStoringOneClipGuidLoadIntoOneClip) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* s = NewStream(track, 0, 960);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Body(s, 0, out.Get(), true), S_OK);
    const Image body = persist_test::StreamBytes(out.Get());
    ClearLoadedStreamDicts();

    CStream* a = NewStream(track, 0, 10);
    CStream* b = NewStream(track, 0, 10);
    // The two streams start out with different clips, so the equality checked at the end can only
    // come from loading.
    ASSERT_NE(a->GetClipPtr(), b->GetClipPtr());
    auto inA = persist_test::MemoryStream(body);
    auto inB = persist_test::MemoryStream(body);
    ASSERT_EQ(Body(a, 0, inA.Get(), false), S_OK);
    ASSERT_EQ(Body(b, 0, inB.Get(), false), S_OK);
    EXPECT_EQ(a->GetClipPtr(), b->GetClipPtr());
    EXPECT_NE(a->GetClipPtr(), nullptr);
}

// The saved shape begins at tick 960, which leaves the automation without a value before it.
// Loading fills ticks 0 to 960 with an extra shape, so the one saved event comes back as two.
TEST_F(StreamPersistTest, ALateFirstShapeGainsAFlatLinearLeadIn) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* s = NewStream(track, 0, 3840);
    CShapeEvent shape(seq->GetTimeServer());
    shape.SetStart(T(960));
    shape.SetDuration(T(480));
    shape.SetStartValue(0.25);
    shape.SetEndValue(0.75);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    CEvent e(shape);
    // The event's own position is set apart from the shape's start, and both must say tick 960.
    e.SetTickValue(960 * vexil_test::kTick);
    ASSERT_EQ(s->InsertEventAt(0, e), 1);
    ASSERT_EQ(s->GetStreamClass(), CStream::kClassAutomation);
    const Image bytes = SaveTrack(track);

    CTrack* loaded = LoadTrack(2, bytes);
    ASSERT_EQ(loaded->GetStreamCount(), 1);
    CStream* r = loaded->GetStreamAt(0);
    ASSERT_EQ(r->GetEventCount(), 2);
    std::int32_t tick = -1;
    CEvent* lead = r->GetEventAndTick(0, &tick);
    EXPECT_EQ(tick, 0);
    ASSERT_NE(lead->GetShape(), nullptr);
    // The lead-in starts and ends at 0.25, the start value of the saved shape, so the level does
    // not jump where the two meet.
    EXPECT_EQ(lead->GetShape()->GetStartValue(), 0.25);
    EXPECT_EQ(lead->GetShape()->GetEndValue(), 0.25);
    EXPECT_EQ(lead->GetShape()->GetCurveKind(), static_cast<std::uint32_t>(MP_CURVE_LINEAR));
    // Starting at 0 and lasting 960 ticks, the lead-in ends exactly where the saved shape begins,
    // with no gap or overlap.
    EXPECT_EQ(lead->GetShape()->GetDuration().GetTicks64(), 960 * vexil_test::kTick);
    r->GetEventAndTick(1, &tick);
    EXPECT_EQ(tick, 960);
}

TEST_F(StreamPersistTest, LaterVersionsAndUnknownOnes) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* s = NewStream(track, 0, 960);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Body(s, 1, out.Get(), true), S_OK);
    ASSERT_EQ(Body(s, 2, out.Get(), true), S_OK);
    // Version 1 contributes the single byte and version 2 the three words, 13 bytes in all. Each
    // version writes only its own addition, not the content of the versions before it.
    EXPECT_EQ(persist_test::StreamBytes(out.Get()),
              Bytes().u8(0).u32(0).u32(1).u32(0).data());  // new state words 0, 1, 0
    EXPECT_EQ(Body(s, 4, out.Get(), true), E_PERSIST_UNKNOWNVERSION);
}

// The clip layers of a track are saved with it: the track's switch and
// layer count are its second and third state words, a clip's layer the first
// word of each of its streams. A clip that never had a layer writes the
// word it holds and loads without layer data.
TEST_F(StreamPersistTest, ClipLayersAndTheTracksLayerSwitchAreSavedAndLoadBack) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    track->SetLayersOn(1);
    track->SetLayerCount(3);
    CStream* upper = NewStream(track, 0, 960);
    CStream* lower = NewStream(track, 480, 960);
    ASSERT_NE(upper->GetClipPtr(), nullptr);
    // Only the upper clip is given a layer; the lower one is left alone to show what a clip
    // without layer data saves and loads.
    upper->GetClipPtr()->SetLayer(2);

    // The hand-written bodies: version 1 of the track, version 2 of a stream.
    auto words = persist_test::MemoryStream();
    {
        // The inner block ends this ddx before Body opens its own on the same memory stream.
        CPersistDDX ddx(words.Get(), TRUE, FALSE);
        ASSERT_EQ(track->Persist(persist_ids::MakeTag(0x1003, 1), &ddx), S_OK);
    }
    ASSERT_EQ(Body(upper, 2, words.Get(), true), S_OK);
    ASSERT_EQ(Body(lower, 2, words.Get(), true), S_OK);
    // Nine words, three for each body. The track gives 0, 3, 1, with the layer count ahead of the
    // switch; the upper stream gives 2, 1, 0 and the lower one 0, 1, 0.
    EXPECT_EQ(persist_test::StreamBytes(words.Get()),
              Bytes().u32(0).u32(3).u32(1).u32(2).u32(1).u32(0).u32(0).u32(1).u32(0).data());

    const Image bytes = SaveTrack(track);
    CTrack* loaded = LoadTrack(2, bytes);
    EXPECT_EQ(loaded->LayersOn(), 1);
    EXPECT_EQ(loaded->GetLayerCount(), 3u);
    ASSERT_EQ(loaded->GetStreamCount(), 2);
    CClip* a = loaded->GetStreamAt(0)->GetClipPtr();
    CClip* b = loaded->GetStreamAt(1)->GetClipPtr();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(a->HasLayerData());
    EXPECT_EQ(a->GetLayer(), 2);
    // Despite its name, this returns the layer number and not a yes or no.
    EXPECT_EQ(StreamHasLayer(loaded->GetStreamAt(0)), 2);
    // The word stored for this clip was 0, and reading it must not create layer data.
    EXPECT_FALSE(b->HasLayerData());
    EXPECT_EQ(StreamHasLayer(loaded->GetStreamAt(1)), 0);

    // Layers off: the count and the clips' layers stay in the file, but a
    // stream reads layer 0 while its track hides them.
    track->SetLayersOn(0);
    // Saves the original track again with the switch off, so the same clip is seen with its stored
    // layer 2 while the stream reports 0.
    CTrack* hidden = LoadTrack(3, SaveTrack(track));
    EXPECT_EQ(hidden->LayersOn(), 0);
    EXPECT_EQ(hidden->GetLayerCount(), 3u);
    EXPECT_EQ(hidden->GetStreamAt(0)->GetClipPtr()->GetLayer(), 2);
    EXPECT_EQ(StreamHasLayer(hidden->GetStreamAt(0)), 0);
}

// An envelope record of an old work file: seven words (the first one's low
// byte is the kind), the point count, then {samples, value, code} points.
Bytes& LegacyEnvelope(Bytes& b, std::uint32_t kind,
                      std::initializer_list<std::tuple<std::uint32_t, float, std::int32_t>> points) {
    // The fixed part takes 32 bytes and each point adds 12, so an envelope of three points is 68
    // bytes long.
    b.u32(kind).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(static_cast<std::uint32_t>(points.size()));
    for (const auto& [samples, value, code] : points) {
        std::uint32_t bits = 0;
        // Copies the bit pattern of the float, since a cast would convert 0.5 to the integer 0.
        std::memcpy(&bits, &value, sizeof bits);
        b.u32(samples).u32(bits).u32(static_cast<std::uint32_t>(code));
    }
    return b;
}

// Each point becomes a shape that starts at its own value, and its code picks the curve: 2 gives
// the inverse square, 0 a jump and 1 a line. The points lie one second apart, so the expected
// ticks follow from the project's sample rate.
TEST_F(StreamPersistTest, LegacyEnvelopePointsBecomeShapes) {
    CTrack* track = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(track, nullptr);
    CStream* source = NewStream(track, 0, 100000);
    CEvent wave{vexil_test::FakeAudioEvent(100)};
    ASSERT_EQ(source->InsertEvent(0, wave), 1);
    const std::int32_t rate = seq->GetSampleRate();
    ASSERT_GT(rate, 0);
    const std::uint32_t one = static_cast<std::uint32_t>(rate);  // one second
    Bytes file;
    file.u32(2);
    LegacyEnvelope(file, 0, {{0, 0.1f, 2}, {one, 0.5f, 0}, {2 * one, 0.9f, 1}});
    LegacyEnvelope(file, 0, {{one, 0.3f, 1}});
    auto in = persist_test::MemoryStream(file);
    ASSERT_TRUE(track->ImportLegacyAudioEnvelopes(source, 0, in.Get(), track));
    // Pan envelopes land on the source's track after it.
    ASSERT_EQ(track->GetStreamCount(), 3);
    // The source stays at index 0, and the new streams follow in the order of the envelopes in the
    // file.
    CStream* pan = track->GetStreamAt(1);
    ASSERT_EQ(pan->GetEventCount(), 3);
    const std::int32_t second = seq->SamplesToTicks(rate, rate);
    struct Expected {
        std::int32_t tick;
        std::uint32_t curve;
        double from, to;
    };
    // The first shape runs to the next point's value, 0.1 to 0.5. The jump holds its own 0.5
    // although the next point is 0.9, and the last shape has no point to run to, so it stays at
    // 0.9.
    const Expected expected[] = {{0, MP_CURVE_INVSQUARE, 0.1, 0.5},
                                 {second, MP_CURVE_JUMP, 0.5, 0.5},
                                 {2 * second, MP_CURVE_LINEAR, 0.9, 0.9}};
    for (int i = 0; i < 3; ++i) {
        std::int32_t tick = -1;
        const CEvent* e = pan->GetEventAndTick(i, &tick);
        ASSERT_NE(e->GetShape(), nullptr) << i;
        // Going from samples to ticks may round, so a difference of one tick is accepted.
        EXPECT_NEAR(tick, expected[i].tick, 1) << i;
        EXPECT_EQ(e->GetShape()->GetCurveKind(), expected[i].curve) << i;
        // The file holds 32-bit floats, and 0.1f widened to double is not equal to 0.1, so the
        // comparison is made at float precision.
        EXPECT_FLOAT_EQ(e->GetShape()->GetStartValue(), expected[i].from) << i;
        EXPECT_FLOAT_EQ(e->GetShape()->GetEndValue(), expected[i].to) << i;
    }
    // One point: one zero-length jump.
    CStream* single = track->GetStreamAt(2);
    ASSERT_EQ(single->GetEventCount(), 1);
    // The point's code is 1, which gives a line in the longer envelope above. A lone point becomes
    // a jump regardless of its code.
    EXPECT_EQ(single->GetEvent(0)->GetShape()->GetCurveKind(), static_cast<std::uint32_t>(MP_CURVE_JUMP));
    EXPECT_TRUE(single->GetEvent(0)->GetShape()->GetDuration().IsZero());
}

// The counts come straight from the file, so they must be checked against the remaining data
// before anything is sized or looped by them.
TEST_F(StreamPersistTest, LegacyEnvelopeCountsBeyondTheDataAreRefused) {
    CTrack* track = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(track, nullptr);
    CStream* source = NewStream(track, 0, 1000);
    CEvent wave{vexil_test::FakeAudioEvent(100)};
    ASSERT_EQ(source->InsertEvent(0, wave), 1);
    // 0x10000000 envelopes of at least 32 bytes would need 8 GiB, a product that wraps to 0 in 32
    // bits, while only 4 bytes follow the count.
    auto manyEnvelopes = persist_test::MemoryStream(Bytes().u32(0x10000000).u32(0));
    EXPECT_FALSE(track->ImportLegacyAudioEnvelopes(source, 0, manyEnvelopes.Get(), track));
    Bytes manyPoints;
    // One envelope with its seven words is in order here, but 0x7FFFFFFF points of 12 bytes each
    // are announced with just one word behind them.
    manyPoints.u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0x7FFFFFFF).u32(0);
    auto in = persist_test::MemoryStream(manyPoints);
    EXPECT_FALSE(track->ImportLegacyAudioEnvelopes(source, 0, in.Get(), track));
    // A refused import leaves no partly built stream behind: the track still holds the source
    // alone.
    EXPECT_EQ(track->GetStreamCount(), 1);
    // A count of zero is valid input and succeeds without adding anything.
    auto none = persist_test::MemoryStream(Bytes().u32(0));
    EXPECT_TRUE(track->ImportLegacyAudioEnvelopes(source, 0, none.Get(), track));
}

TEST(StreamRecords, RecordsReadBackAndRefuseNewerRevisions) {
    stream_records::StreamBaseRecord record;
    record.offset.value = 11;
    record.start.value = 22;
    record.length.value = 33;
    record.index = 7;
    // The length of a name is stored in one byte, so 300 characters are cut to 255 on writing. The
    // record then takes 316 bytes.
    record.name = std::string(300, 'x');
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(stream_records::WriteStreamBaseRecord(out.Get(), record), S_OK);
    const Image bytes = persist_test::StreamBytes(out.Get());
    EXPECT_EQ(bytes.size(), 4u + 3 * 12 + 16 + 4 + 1 + 255);
    auto in = persist_test::MemoryStream(bytes);
    stream_records::StreamBaseRecord back;
    ASSERT_EQ(stream_records::ReadStreamBaseRecord(in.Get(), &back), S_OK);
    EXPECT_EQ(back.name, std::string(255, 'x'));
    EXPECT_EQ(back.length.value, 33u);
    EXPECT_EQ(back.index, 7u);

    // Revision 0: no value; revision 2: refused.
    stream_records::TimeRecord time;
    // A stale value is put in first; a record of revision 0 must clear hasValue so that the 99 is
    // not taken for something read.
    time.value = 99;
    auto zero = persist_test::MemoryStream(Bytes().u32(0));
    ASSERT_EQ(stream_records::ReadTimeRecord(zero.Get(), &time), S_OK);
    EXPECT_FALSE(time.hasValue);
    auto newer = persist_test::MemoryStream(Bytes().u32(2).u64(5));
    EXPECT_EQ(stream_records::ReadTimeRecord(newer.Get(), &time), E_FAIL);
    // The revision is accepted, but just 4 of the 8 value bytes are there, so a partial value is
    // an error and not a short result.
    auto shortRead = persist_test::MemoryStream(Bytes().u32(1).u32(5));
    EXPECT_EQ(stream_records::ReadTimeRecord(shortRead.Get(), &time), E_FAIL);
}

// What a reader of a stream's head ends with: the records, the result and
// where the stream stands.
struct HeadOutcome {
    HRESULT hr = S_OK;
    stream_records::StreamBaseRecord base;
    stream_records::TimeRecord fades[2];
    std::uint64_t position = 0;
};

// Seeking by zero from the current position moves nothing and reports where the stream stands.
std::uint64_t PositionOf(IStream* stream) {
    LARGE_INTEGER none{};
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &at), S_OK);
    return at.QuadPart;
}

// The reference for the test below. After the first failure the remaining records are skipped, so
// the result and the stream position are those of the record that failed.
HRESULT ReadHeadByRecords(IStream* in, HeadOutcome* out) {
    HRESULT hr = stream_records::ReadStreamBaseRecord(in, &out->base);
    for (auto& fade : out->fades)
        if (SUCCEEDED(hr))
            hr = stream_records::ReadTimeRecord(in, &fade);
    return hr;
}

// ReadStreamHead takes the common layout in one step and returns S_FALSE when it does not apply.
// Each case is read both ways, falling back to the record reader as a caller would, and both ways
// must end with the same result, position and records.
TEST(StreamRecords, HeadReadAtOnceEndsAsTheRecordByRecordReader) {
    GUID id{};
    id.Data1 = 0x01020304;
    id.Data4[7] = 0x99;
    // Builds a head whose revisions can be varied one by one. Revision 0 means that no content
    // follows, so the value or the whole base body is then left out; the other revisions write it
    // in full.
    const auto head = [&](std::uint32_t revision, std::uint32_t startRevision, std::string_view name,
                          std::uint32_t fadeIn, std::uint32_t fadeOut) {
        Bytes b;
        b.u32(revision);
        if (revision != 0) {
            b.u32(1).u64(0xFFFF000000000011ull).u32(startRevision);
            if (startRevision != 0)
                b.u64(0xFFFF000000000022ull);
            b.u32(1).u64(0x4000000000000000ull).guid(id).u32(9);
            b.u8(static_cast<std::uint8_t>(name.size())).text(name);
        }
        b.u32(fadeIn);
        if (fadeIn != 0)
            b.u64(0xFFFF000000000005ull);
        b.u32(fadeOut);
        if (fadeOut != 0)
            b.u64(0xFFFF000000000006ull);
        // The extra word stands for whatever follows the head in a real body. A reader that took a
        // byte too many would end at a different position.
        return b.u32(0xABCDEF01).data();
    };
    struct Case {
        std::string what;
        Image image;
        // Whether ReadStreamHead must finish by itself with S_OK; in the other cases it has to
        // return something else.
        bool atOnce;
    };
    const Image current = head(1, 1, "Notes", 1, 1);
    std::vector<Case> cases = {
        {"current", current, true},
        {"longest name", head(1, 1, std::string(255, 'n'), 1, 1), true},
        {"no name", head(1, 1, "", 1, 1), true},
        {"base without body", head(0, 1, "", 1, 1), false},
        {"start without value", head(1, 0, "x", 1, 1), false},
        {"fade without value", head(1, 1, "x", 1, 0), false},
        {"newer fade", head(1, 1, "x", 2, 1), false},
        {"newer base", head(2, 1, "x", 1, 1), false},
    };
    // The current image is 94 bytes, 90 of head and the 4 added ones. The cuts run from 0 to 89,
    // so each one lacks at least the last byte of the head.
    for (std::size_t cut = 0; cut + 4 < current.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), Image(current.begin(), current.begin() + cut),
                         false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto slowIn = persist_test::MemoryStream(c.image);
        HeadOutcome slow;
        slow.hr = ReadHeadByRecords(slowIn.Get(), &slow);
        slow.position = PositionOf(slowIn.Get());

        auto fastIn = persist_test::MemoryStream(c.image);
        HeadOutcome fast;
        // Recognisable values that must still be there when ReadStreamHead returns S_FALSE, which
        // proves that it fills nothing in before it is sure of the layout.
        fast.base.index = 77;
        fast.fades[0].value = 88;
        fast.hr = stream_records::ReadStreamHead(fastIn.Get(), &fast.base, fast.fades, 2);
        EXPECT_EQ(fast.hr == S_OK, c.atOnce);
        if (fast.hr == S_FALSE) {
            // Stepped back with nothing written, for the record reader.
            EXPECT_EQ(PositionOf(fastIn.Get()), 0u);
            EXPECT_EQ(fast.base.index, 77u);
            EXPECT_EQ(fast.fades[0].value, 88u);
            // Reuses the same stream and records without any reset, which works because the
            // attempt has returned to position 0.
            fast.hr = ReadHeadByRecords(fastIn.Get(), &fast);
        }
        fast.position = PositionOf(fastIn.Get());

        // Only success or failure is compared, not the exact code, together with the position
        // reached.
        EXPECT_EQ(SUCCEEDED(fast.hr), SUCCEEDED(slow.hr));
        EXPECT_EQ(fast.position, slow.position);
        // After a failure the records may be partly filled, so their contents are not compared.
        if (FAILED(slow.hr))
            continue;
        EXPECT_EQ(fast.base.hasBody, slow.base.hasBody);
        EXPECT_EQ(fast.base.offset.value, slow.base.offset.value);
        EXPECT_EQ(fast.base.start.hasValue, slow.base.start.hasValue);
        EXPECT_EQ(fast.base.start.value, slow.base.start.value);
        EXPECT_EQ(fast.base.length.value, slow.base.length.value);
        EXPECT_EQ(fast.base.guid, slow.base.guid);
        // The fast side began with index 77 and the slow side with a fresh record. For a base
        // without a body this therefore also requires the record reader to reset the index.
        EXPECT_EQ(fast.base.index, slow.base.index);
        EXPECT_EQ(fast.base.name, slow.base.name);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(fast.fades[i].hasValue, slow.fades[i].hasValue) << i;
            EXPECT_EQ(fast.fades[i].value, slow.fades[i].value) << i;
        }
    }
}

// Runs the same registrations into the dictionary and into a std::map and compares the two after
// each step, so a key lost or misplaced by an insertion out of order shows up at once.
TEST_F(StreamPersistTest, LoadDictionariesKeepKeysOfAnyOrder) {
    CTrack* track = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(track, nullptr);
    std::vector<CStream*> s;
    for (int i = 0; i < 6; ++i)
        s.push_back(NewStream(track, 0, 100));
    // Rising keys, keys out of order, keys registered again on either side,
    // and a rising key after out-of-order ones.
    const std::vector<std::pair<std::uint32_t, int>> steps = {
        {1, 0}, {2, 1}, {5, 2}, {3, 3}, {2, 4}, {3, 5}, {7, 0}, {4, 1}, {7, 2}, {6, 3},
    };
    std::map<std::uint32_t, CStream*> expected;
    for (const auto& [key, which] : steps) {
        // A key registered again replaces its stream: key 2 goes from stream 1 to stream 4, and
        // key 7 from stream 0 to stream 2.
        RegisterLoadedStream(key, s[static_cast<std::size_t>(which)], 0);
        expected[key] = s[static_cast<std::size_t>(which)];
        // Keys 0 and 8 are never registered, so lookups below the smallest and above the largest
        // key are covered as well.
        for (std::uint32_t k = 0; k <= 8; ++k) {
            auto it = expected.find(k);
            EXPECT_EQ(LookupLoadedStream(k, 0), it == expected.end() ? nullptr : it->second)
                << "key " << k << " after " << key;
        }
    }
    // The two dictionaries are apart; clearing empties both.
    EXPECT_EQ(LookupLoadedStream(1, 1), nullptr);
    // The same key goes into the second dictionary with another stream, and the first must still
    // return the stream it had.
    RegisterLoadedStream(1, s[5], 1);
    EXPECT_EQ(LookupLoadedStream(1, 0), s[0]);
    EXPECT_EQ(LookupLoadedStream(1, 1), s[5]);
    ClearLoadedStreamDicts();
    EXPECT_EQ(LookupLoadedStream(1, 0), nullptr);
    EXPECT_EQ(LookupLoadedStream(4, 0), nullptr);
    EXPECT_EQ(LookupLoadedStream(1, 1), nullptr);
}

}  // namespace
