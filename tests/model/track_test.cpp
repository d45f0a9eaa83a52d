// Tracks of a real project: creation of the three kinds, their stored
// bodies, and what a track does over its list of streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "interfaces/folder_tracks.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

// A layout that saves one u32 of its own in its chunk.
class TrackTestLayout final : public ITrackLayout {
public:
    // The value goes in as the single word of body 0, which the record saves. The counter goes up
    // with each layout made, so a test can tell how many are alive.
    TrackTestLayout(std::uint16_t classId, int* alive, std::uint32_t value)
        : record(classId, 0), m_alive(alive) {
        record.bodies[0] = {value};
        ++*m_alive;
    }
    // The copy takes the class id, the counter and the saved word, and is counted as a layout of
    // its own that needs its own Destroy.
    ITrackLayout* Clone() const override {
        return new TrackTestLayout(record.GetPersistClassId(), m_alive, record.bodies.at(0)[0]);
    }
    // The layout deletes itself, so it must come from new and must not be touched afterwards. The
    // count is lowered first because the pointer to it is a member and goes with the object.
    void Destroy() override {
        --*m_alive;
        delete this;
    }
    // Points into the layout itself, so it is valid only as long as the layout is.
    IPersistStream* GetPersist() override { return &record; }
    persist_test::TestRecord record;

private:
    // Borrowed from the factory, which therefore has to outlive the layouts it makes.
    int* m_alive;
};

// Registers itself as the layout factory for as long as it lives and leaves none behind. Both
// kinds of layout share one counter and differ in their class id, 0x1014 for tablature and 0x1015
// for percussion.
class TrackTestLayouts final : public ITrackLayoutFactory {
public:
    TrackTestLayouts() { SetTrackLayoutFactory(this); }
    ~TrackTestLayouts() { SetTrackLayoutFactory(nullptr); }
    ITrackLayout* CreateTabLayout() override { return new TrackTestLayout(0x1014, &alive, 0); }
    ITrackLayout* CreatePercLayout() override { return new TrackTestLayout(0x1015, &alive, 0); }
    int alive = 0;
};

// Creates the project in the constructor. The layout factory is a member, so it is built and
// registered before the constructor's body runs, and tracks find it from the first one on. Tests
// that need something in place before the project exists cannot use this fixture.
class TrackTest : public vexil_test::SeqFixture {
protected:
    TrackTest() { CreateSeq(); }
    // Times are kept in a finer unit than ticks, so the tests' ticks are scaled by kTick here.
    CXTime T(std::int64_t ticks) {
        return CXTime(seq->GetTimeServer(), ticks * vexil_test::kTick);
    }
    // Runs one numbered body of a track's chunk on the bare stream. Nothing is written around it,
    // so a test can compare the bytes directly and feed in hand-made ones.
    HRESULT Exchange(CTrack* track, std::uint16_t version, IStream* stream, bool writing) {
        CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
        return track->Persist(persist_ids::MakeTag(0x1003, version), &ddx);
    }
    // Adds a stream with its start and length in ticks. EXPECT is used because the ASSERT macros
    // only work in functions that return void.
    CStream* AddStream(CTrack* track, std::int64_t start, std::int64_t length) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        s->SetOffset(T(start));
        s->SetLength(T(length), 0);
        return s;
    }
    TrackTestLayouts layouts;
};

TEST_F(TrackTest, NewTracksOfTheThreeKinds) {
    // A negative id such as -1 is refused, and the next two checks show that neither a track nor a
    // layout stays behind.
    EXPECT_EQ(CTrack::CreateTrack(seq, -1, 0, 1), nullptr);
    EXPECT_EQ(seq->GetTrackCount(TRUE), 0);
    EXPECT_EQ(layouts.alive, 0);

    CTrack* midi = CTrack::CreateTrack(seq, 3, 2, 1);
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->GetTrackId(), 3);
    EXPECT_FALSE(midi->IsSpecial());
    // A new track gets a tablature layout but no percussion layout, which is why the count of
    // living layouts below equals the number of tracks.
    EXPECT_NE(midi->GetTabLayout(), nullptr);
    EXPECT_EQ(midi->GetPercLayout(), nullptr);
    EXPECT_EQ(midi->GetColors().colorIndex, -1);
    EXPECT_EQ(midi->GetColors().color1, -1);
    EXPECT_EQ(midi->GetColors().color2, -1);
    EXPECT_EQ(midi->GetStaff().clef, -127);
    EXPECT_EQ(midi->GetStaff().splitPitch, 0);
    // -1 means that the events have not been counted yet, unlike 0, which would be a count.
    EXPECT_EQ(midi->GetCachedEventCount(), -1);
    EXPECT_EQ(midi->GetStrip().port, 2);
    EXPECT_EQ(midi->GetStrip().GetTrack(), midi);
    EXPECT_FALSE(midi->IsAudioTrack());

    CTrack* audio = CTrack::CreateTrack(seq, 4, -1, 1);
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->IsAudioTrack());

    // The special track plays port 0 whatever it is given and never
    // becomes an audio track.
    CTrack* special = CTrack::CreateTrack(seq, CTrack::kSpecialId, -1, 1);
    ASSERT_NE(special, nullptr);
    EXPECT_TRUE(special->IsSpecial());
    EXPECT_EQ(special->GetStrip().port, 0);
    // The special track has its connections although the host was never connected; an ordinary
    // MIDI track gets them only after ConnectHost.
    EXPECT_TRUE(special->HasMidiConnections());
    special->SetOutputPort(-5);
    EXPECT_EQ(special->GetStrip().port, 0);
    // Writes the port straight into the strip, past the setter that ignores it. The track must
    // still not count as audio, so the answer cannot rest on the port alone.
    special->GetStrip().port = -5;
    EXPECT_FALSE(special->IsAudioTrack());

    EXPECT_EQ(layouts.alive, 3);
    CTrack::DestroyTrack(audio);
    EXPECT_EQ(layouts.alive, 2);
    // Three were made and one destroyed; with TRUE the special track is counted as well, giving 2.
    EXPECT_EQ(seq->GetTrackCount(TRUE), 2);
}

// Leaves the project to the test, because the bridge factory has to be registered before the
// project is created. TrackTest would have created one in its constructor.
class TrackBridgeTest : public vexil_test::SeqFixture {
protected:
    vexil_test::FakeSeqAudBridgeFactory bridges;
    TrackTestLayouts layouts;
};

TEST_F(TrackBridgeTest, TheBridgeHearsOfTracksMadeAndDestroyed) {
    CreateSeq();
    ASSERT_EQ(bridges.made.size(), 1u);
    vexil_test::FakeSeqAudBridge* bridge = bridges.made[0];
    CTrack* a = CTrack::CreateTrack(seq, 1, -1, 1);
    CTrack* b = CTrack::CreateTrack(seq, 2, 0, 0);
    ASSERT_TRUE(a && b);
    CTrack::DestroyTrack(a);
    // The second number is the last argument given to CreateTrack, 1 or 0, or -1 for a track
    // destroyed. The destroyed track appears only as an address to compare and is not read.
    const std::vector<std::pair<CTrack*, int>> expected{{a, 1}, {b, 0}, {a, -1}};
    EXPECT_EQ(bridge->tracks, expected);
    // The project goes while its bridge factory is still registered.
    ASSERT_EQ(CSeq::Destroy(seq), S_OK);
    // The project is gone, so the fixture must not be left with a pointer to it.
    seq = nullptr;
}

// Keeps the reasons in the order they arrive, so a test can check both how many messages came and
// what they said.
class TrackTestFolders final : public IFolderTracks {
public:
    HRESULT Changed(std::int32_t reason) override {
        reasons.push_back(reason);
        return S_OK;
    }
    std::vector<std::int32_t> reasons;
};

TEST_F(TrackTest, TheFolderCollectionHearsOfTracksOfAConnectedProject) {
    TrackTestFolders folders;
    CTrack* early = CTrack::CreateTrack(seq, 1, 0, 1);  // nobody to tell
    seq->SetFolderTracks(&folders);
    CTrack* unconnected = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_TRUE(early && unconnected);
    // The second track was created with the collection already set, so its silence is due to the
    // host not being connected: both conditions have to hold.
    EXPECT_TRUE(folders.reasons.empty());

    ASSERT_EQ(seq->ConnectHost(), S_OK);
    CTrack* track = CTrack::CreateTrack(seq, 3, 0, 1);
    ASSERT_NE(track, nullptr);
    CTrack::DestroyTrack(track);
    // Creating and destroying send the same reason, 1, so one track made and removed gives two
    // entries.
    EXPECT_EQ(folders.reasons, (std::vector<std::int32_t>{1, 1}));
    // The collection is a local of this test, so the project has to let go of it before it goes
    // out of scope. Destroying a track afterwards must reach nobody, even though the host is still
    // connected.
    seq->SetFolderTracks(nullptr);
    CTrack::DestroyTrack(early);
    EXPECT_EQ(folders.reasons.size(), 2u);
}

TEST_F(TrackTest, ConnectingTheHostMakesTheConnectionSets) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(track->HasMidiConnections());
    EXPECT_EQ(seq->ConnectHost(), S_OK);
    EXPECT_TRUE(seq->IsConnected());
    // ConnectHost goes over the tracks that already exist, while one created later gets its
    // connections at once. Both ways have to lead to the same state.
    EXPECT_TRUE(track->HasMidiConnections());
    CTrack* later = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->HasMidiConnections());
}

TEST_F(TrackTest, Version1And2BodiesMatchTheHandWrittenBytes) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    track->SetColors({7, 0x00FF00, -1});
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Exchange(track, 1, out.Get(), true), S_OK);
    // Written behind version 1 into the same stream, so the expected bytes hold both bodies in a
    // row: three state words, then the two colours and last the index, although SetColors takes
    // the index first.
    ASSERT_EQ(Exchange(track, 2, out.Get(), true), S_OK);
    // State words start as 0, 1, 0.
    const Image expected = Bytes().u32(0).u32(1).u32(0).u32(0x00FF00).u32(0xFFFFFFFF).u32(7);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), expected);
    // A version the track does not know is refused when writing too, so a wrong tag cannot produce
    // an empty body unnoticed.
    EXPECT_EQ(Exchange(track, 4, out.Get(), true), E_PERSIST_UNKNOWNVERSION);

    CTrack* other = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_NE(other, nullptr);
    auto in = persist_test::MemoryStream(Bytes().u32(5).u32(6).u32(7));
    ASSERT_EQ(Exchange(other, 1, in.Get(), false), S_OK);
    // State words are numbered from 1, so the first word read, 5, is word 1 and the third, 7, is
    // word 3.
    EXPECT_EQ(other->GetStateWord(1), 5u);
    EXPECT_EQ(other->GetStateWord(3), 7u);
}

// Without its audio side an audio track keeps its volume and pan as
// pending values; version 3 carries them, so a save loses neither.
TEST_F(TrackTest, Version3KeepsAnUnconnectedAudioTracksLevels) {
    constexpr GUID kVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    constexpr GUID kPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
    CTrack* audio = CTrack::CreateTrack(seq, 1, -1, 1);
    ASSERT_NE(audio, nullptr);
    // Guards the premise: were the parameters connected, the levels would not be pending and the
    // bytes below would say nothing about that case.
    ASSERT_FALSE(audio->AreAudioParamsConnected());
    audio->GetStrip().SetVolume(0.25);
    audio->GetStrip().SetPan(0.75);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(Exchange(audio, 3, out.Get(), true), S_OK);
    // A count, then for each parameter its id and two doubles. The first is the value set above;
    // the second, 101/127 for volume and 0.5 for pan, was not set by the test and is written all
    // the same.
    EXPECT_EQ(persist_test::StreamBytes(out.Get()),
              Image(Bytes().u32(2).guid(kVolume).f64(0.25).f64(101.0 / 127.0).guid(kPan).f64(0.75).f64(0.5)));
    CTrack* reopened = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_NE(reopened, nullptr);
    auto in = persist_test::MemoryStream(persist_test::StreamBytes(out.Get()));
    ASSERT_EQ(Exchange(reopened, 3, in.Get(), false), S_OK);
    EXPECT_DOUBLE_EQ(reopened->GetStrip().GetVolume(), 0.25);
    EXPECT_DOUBLE_EQ(reopened->GetStrip().GetPan(), 0.75);

    // A MIDI track's levels live in its connections: nothing is written.
    CTrack* midi = CTrack::CreateTrack(seq, 3, 0, 1);
    ASSERT_NE(midi, nullptr);
    auto none = persist_test::MemoryStream();
    ASSERT_EQ(Exchange(midi, 3, none.Get(), true), S_OK);
    // The count is written even when it is 0, so the reader always finds one.
    EXPECT_EQ(persist_test::StreamBytes(none.Get()), Image(Bytes().u32(0)));

    // Read from outside: a count beyond the bytes is refused; an unknown
    // parameter or a value no fader holds is passed over.
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT result;
        // The volume expected after loading; 0.0 stands for a track that took nothing from the
        // bytes.
        double volume;
    };
    // In the first row one complete and valid record precedes the missing one, yet the volume
    // stays 0.0: a refused body must not be applied in part. An unknown id or a volume of 2.0
    // costs only its own record, and the load succeeds.
    const Case cases[] = {
        {"count beyond the bytes", Bytes().u32(2).guid(kVolume).f64(0.5).f64(0.5), STG_E_READFAULT, 0.0},
        {"unknown parameter", Bytes().u32(1).guid(GUID_NULL).f64(0.5).f64(0.5), S_OK, 0.0},
        {"volume above 1", Bytes().u32(1).guid(kVolume).f64(2.0).f64(0.5), S_OK, 0.0},
        {"a sound volume", Bytes().u32(1).guid(kVolume).f64(0.5).f64(0.5), S_OK, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTrack* target = CTrack::CreateTrack(seq, 10, -1, 1);
        ASSERT_NE(target, nullptr);
        auto damaged = persist_test::MemoryStream(Image(c.bytes));
        EXPECT_EQ(Exchange(target, 3, damaged.Get(), false), c.result);
        EXPECT_DOUBLE_EQ(target->GetStrip().GetVolume(), c.volume);
        // Each row gets a new track, since a volume left by an earlier row would hide a load that
        // applied nothing.
        CTrack::DestroyTrack(target);
    }
}

TEST_F(TrackTest, LoadedColourIndexIsFoldedIntoTheTen) {
    struct Case {
        std::int32_t color1, color2, index, expected;
    };
    // The index is reduced by a remainder of ten, and in C++ that takes the sign of the dividend:
    // 13 gives 3, -13 gives -3 and so ends as -1, while -20 gives 0 and picks the first colour.
    // With both own colours set the index is dropped whatever it was; with only one set it is
    // kept.
    const Case cases[] = {
        {-1, -1, 13, 3},
        {0x00FF00, 0x0000FF, 7, -1},  // both own colours set
        {-1, 0x0000FF, 4, 4},
        {-1, -1, -1, -1},
        {-1, -1, -13, -1},  // a negative remainder picks nothing
        {-1, -1, -20, 0},
    };
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    for (const Case& c : cases) {
        // The stream holds the two colours before the index. The casts turn -1 into 0xFFFFFFFF,
        // the same bytes a track writes for it.
        auto in = persist_test::MemoryStream(
            Bytes().u32(static_cast<std::uint32_t>(c.color1)).u32(static_cast<std::uint32_t>(c.color2)).u32(static_cast<std::uint32_t>(c.index)));
        ASSERT_EQ(Exchange(track, 2, in.Get(), false), S_OK);
        EXPECT_EQ(track->GetColors().colorIndex, c.expected) << c.index;
        EXPECT_EQ(track->GetColors().color1, c.color1);
        EXPECT_EQ(track->GetColors().color2, c.color2);
    }
}

TEST_F(TrackTest, AWholeTrackWithoutStreamsRoundTrips) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 2, 1);
    ASSERT_NE(track, nullptr);
    track->SetName(CString("Lead"));
    track->SetText2(CString("second"));
    track->GetStaff() = {3, 60};
    track->SetColors({2, -1, 0x123456});
    // A new track has no percussion layout, so one is added here to have the optional part saved
    // and loaded as well.
    track->SetPercLayout(layouts.CreatePercLayout());
    track->GetStrip().channel = 9;
    track->GetStrip().flag3 = 1;
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(track->Save(out.Get(), FALSE), S_OK);

    // Created with port 0 and default values, so that port 2, channel 9 and the rest can only have
    // come from the stream.
    CTrack* loaded = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_NE(loaded, nullptr);
    // Saving leaves the position at the end; without going back, Load would find nothing to read.
    persist_test::Rewind(out.Get());
    ASSERT_EQ(loaded->Load(out.Get()), S_OK);
    EXPECT_EQ(std::u16string(loaded->GetName(TRUE).GetString()), u"Lead");
    EXPECT_EQ(std::u16string(loaded->GetText2().GetString()), u"second");
    EXPECT_EQ(loaded->GetStaff().clef, 3);
    EXPECT_EQ(loaded->GetStaff().splitPitch, 60);
    EXPECT_EQ(loaded->GetColors().colorIndex, 2);
    EXPECT_EQ(loaded->GetColors().color2, 0x123456);
    EXPECT_NE(loaded->GetPercLayout(), nullptr);
    EXPECT_EQ(loaded->GetStrip().port, 2);
    EXPECT_EQ(loaded->GetStrip().channel, 9);
    EXPECT_EQ(loaded->GetStrip().flag3, 1);
    EXPECT_FALSE(loaded->IsSpecial());

    // Every cut of the chunk fails cleanly.
    const Image whole = persist_test::StreamBytes(out.Get());
    // Tries every length from 0 up to one byte short of the whole. A cut at any point, even
    // between two complete parts, has to be reported as a failure and not taken for a shorter
    // track.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        CTrack* cut = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(cut, nullptr);
        auto in = persist_test::MemoryStream(Image(whole.begin(), whole.begin() + n));
        EXPECT_TRUE(FAILED(cut->Load(in.Get()))) << n;
        CTrack::DestroyTrack(cut);
    }
}

TEST_F(TrackTest, SavingWithoutATablatureLayoutFails) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    // CreateTrack supplied this layout, so it has to be removed by hand to reach the case. Body 0
    // cannot be written without one, and the save has to fail where it would otherwise leave a
    // chunk that lacks it.
    track->SetTabLayout(nullptr);
    auto out = persist_test::MemoryStream();
    EXPECT_EQ(Exchange(track, 0, out.Get(), true), E_FAIL);
}

TEST_F(TrackTest, StreamsSortByStartThenLongerFirst) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* late = AddStream(track, 960, 5);
    CStream* shortAt0 = AddStream(track, 0, 10);
    CStream* longAt0 = AddStream(track, 0, 20);
    // The streams were added in neither order, so the sort has to move them: 0 with length 20,
    // then 0 with length 10, then 960.
    track->SortStreams();
    EXPECT_EQ(track->GetStreamAt(0), longAt0);
    EXPECT_EQ(track->GetStreamAt(1), shortAt0);
    EXPECT_EQ(track->GetStreamAt(2), late);
    // Sorting is part of what follows a load. On a list already in order it succeeds and changes
    // nothing.
    EXPECT_EQ(track->AfterLoad(), 1);
    EXPECT_EQ(track->GetStreamAt(0), longAt0);
}

TEST_F(TrackTest, EventCountsAndEnds) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    // Starts as -1 to show that a track without events writes a 0 and does not leave the value
    // alone.
    std::int32_t tick = -1;
    track->GetLastEventTick(&tick, false);
    EXPECT_EQ(tick, 0);
    CStream* a = AddStream(track, 0, 4000);
    CStream* b = AddStream(track, 0, 4000);
    ASSERT_EQ(a->InsertEvent(0, vexil_test::NoteAt(100)), 1);
    // Asking for the total fills the cache. The next insertion has to set it back to -1, or the
    // following call would still answer 1.
    EXPECT_EQ(track->GetTotalEventCount(), 1);
    ASSERT_EQ(b->InsertEvent(0, vexil_test::NoteAt(300)), 1);
    EXPECT_EQ(track->GetCachedEventCount(), -1);
    EXPECT_EQ(track->GetTotalEventCount(), 2);
    track->GetLastEventTick(&tick, false);
    // The end is that of the latest event over all streams, 300 here, and not the 4000 ticks of
    // the streams' length. The project's end follows the same rule.
    EXPECT_EQ(tick, 300);
    EXPECT_EQ(seq->GetMaxTrackEnd(), 300);
}

TEST_F(TrackTest, CollectingStreamsAtATimeAppendsInTheTracksOrder) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* first = AddStream(track, 0, 100);
    CStream* second = AddStream(track, 50, 100);
    AddStream(track, 200, 100);
    CStream* kept = reinterpret_cast<CStream*>(track);  // a sentinel, never read
    std::vector<CStream*> list{kept};
    // Tick 60 lies in the streams 0 to 100 and 50 to 150 but not in the one starting at 200. The
    // result counts only what was added, so the entry already in the list is not part of the 2.
    EXPECT_EQ(track->CollectStreamsInRange(T(60), &list, 1, -1), 2);
    EXPECT_EQ(list, (std::vector<CStream*>{kept, first, second})) << "appended after what was there";
    EXPECT_EQ(track->CollectStreamsInRange(T(150), &list, 1, -1), 0) << "a stream's end is outside it";
    // The last argument filters by stream class and -1 lets all of them through. These are MIDI
    // streams, so asking for audio finds none and leaves the list as it was.
    EXPECT_EQ(track->CollectStreamsInRange(T(60), &list, 1, CStream::kClassAudio), 0);
    EXPECT_EQ(list.size(), 3u);
    // Without a list there is nowhere to append, and the answer is 0 although two streams match.
    EXPECT_EQ(track->CollectStreamsInRange(T(60), nullptr, 1, -1), 0);
    // The clearing form keeps its answer.
    EXPECT_TRUE(track->GetStreamsAt(T(60), &list, 1, -1));
    EXPECT_EQ(list, (std::vector<CStream*>{first, second}));
}

TEST_F(TrackTest, AStreamsLayerCountsOnlyWhileItsTrackShowsLayers) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetLayerCount(), 1u);
    track->SetLayerCount(0);
    EXPECT_EQ(track->GetLayerCount(), 1u) << "never below one";
    track->SetLayerCount(3);
    EXPECT_EQ(track->GetLayerCount(), 3u);
    CStream* layered = AddStream(track, 0, 100);
    CStream* unlayered = AddStream(track, 0, 100);
    CStream* loose = AddStream(track, 0, 100);
    CClip* a = nullptr;
    CClip* b = nullptr;
    ASSERT_EQ(CClip::Create(&a), S_OK);
    ASSERT_EQ(CClip::Create(&b), S_OK);
    // Only this clip gets layer data; the other stays as created, which makes it the case of a
    // clip without a layer.
    a->SetLayer(2);
    ASSERT_EQ(layered->SetClip(a), S_OK);
    ASSERT_EQ(unlayered->SetClip(b), S_OK);
    // The streams hold their clips themselves once SetClip has succeeded, so the references from
    // Create can be given back.
    a->Release();
    b->Release();
    EXPECT_EQ(StreamHasLayer(layered), 0) << "layers not shown";
    // Nothing but this switch changes between the two checks of the layered stream, so the 0
    // before it came from the track and not from the clip.
    track->SetLayersOn(1);
    EXPECT_EQ(StreamHasLayer(layered), 2);
    EXPECT_EQ(StreamHasLayer(unlayered), 0) << "a clip without layer data";
    EXPECT_EQ(StreamHasLayer(loose), 0) << "no clip";
    EXPECT_EQ(StreamHasLayer(nullptr), 0);
}

TEST_F(TrackTest, FindStreamForTimeWithinOneMeasure) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    // Read from the project's meter, so that the distances below stay right for any measure
    // length.
    const std::int64_t m = seq->GetMeterMap()->GetTicksPerMeasureAt(0);
    ASSERT_GT(m, 0);
    EXPECT_EQ(track->FindStreamForTime(T(0), -1, TRUE, nullptr), nullptr);

    // The nearest stream ends one and a half measures before t.
    CStream* before = AddStream(track, 0, m);
    const std::int64_t t = m + m + m / 2;
    // The stream ends at m and t is at two and a half m. With a measure of 1920 ticks that is 1920
    // against 4800, a gap of 2880, which is more than one measure, so nothing is found.
    EXPECT_EQ(track->FindStreamForTime(T(t), -1, TRUE, nullptr), nullptr);

    // One ending exactly a measure before t, one starting a tick after t:
    // the closer one wins.
    CStream* ending = AddStream(track, m, m + m / 2 - m);
    // The stream runs from m for half a measure. With m at 1920 it ends at 2880, exactly 1920
    // before 4800, so it is the furthest that still counts.
    ending->SetLength(T(m / 2), 0);
    CStream* starting = AddStream(track, t + 1, 100);
    // The distance is 1 tick forwards against a whole measure backwards, so streams on both sides
    // of t have to be compared.
    EXPECT_EQ(track->FindStreamForTime(T(t), -1, TRUE, nullptr), starting);
    // Excluded, the other one is taken.
    EXPECT_EQ(track->FindStreamForTime(T(t), -1, TRUE, starting), ending);
    // A stream holding t is taken at once.
    EXPECT_EQ(track->FindStreamForTime(T(50), -1, TRUE, nullptr), before);
}

TEST_F(TrackTest, ExtractingControllersMovesOnlyTheMatchingEvents) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* source = AddStream(track, 0, 10000);
    // Builds a controller event whose first byte joins the kind with the channel, so channel 2
    // gives 0xB2. The tick is scaled because events keep their time in the finer unit.
    auto cc = [this](std::uint8_t channel, std::int32_t number, std::int32_t tick) {
        CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), number, 64);
        e.SetTickValue(tick * vexil_test::kTick);
        return e;
    };
    ASSERT_EQ(source->InsertEvent(0, cc(2, 7, 10)), 1);
    ASSERT_EQ(source->InsertEvent(1, cc(2, 10, 20)), 1);
    ASSERT_EQ(source->InsertEvent(2, cc(3, 7, 30)), 1);
    ASSERT_EQ(source->InsertEvent(3, cc(2, 7, 40)), 1);
    ASSERT_EQ(source->InsertEvent(4, vexil_test::NoteAt(50)), 1);
    // A sharer of the source's events on another track keeps them all.
    CTrack* other = CTrack::CreateTrack(seq, 2, 0, 1);
    ASSERT_NE(other, nullptr);
    CStream* sharer = AddStream(other, 0, 10000);
    // Both streams now stand on the same events, so taking some out of the source has to give it a
    // list of its own first.
    ASSERT_EQ(sharer->ShareDataWith(source), 1);

    // Asks for controller 7 on channel 2. Of the five events only those at 10 and 40 match: the
    // one at 20 is controller 10, the one at 30 is on channel 3 and the one at 50 is a note.
    CStream* moved = track->ExtractControllerEvents(CEvent::CONTROL, 7, 2, T(0), T(5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetTrack(), track);
    ASSERT_EQ(moved->GetEventCount(), 2);
    std::int32_t tick = 0;
    moved->GetEventAndTick(0, &tick);
    EXPECT_EQ(tick, 10);
    moved->GetEventAndTick(1, &tick);
    EXPECT_EQ(tick, 40);
    EXPECT_EQ(moved->GetEvent(0)->GetKindByte(), 0xB2);
    ASSERT_EQ(source->GetEventCount(), 3);
    EXPECT_EQ(source->GetEvent(0)->GetControlNumber(), 10);
    EXPECT_EQ(source->GetEvent(1)->GetChannel(), 3);
    // All five are still here; a removal from the shared list would have left 3.
    EXPECT_EQ(sharer->GetEventCount(), 5);
    // The new stream ends just after its last event.
    EXPECT_EQ(moved->GetAbsEnd().GetTicks64(), 40 * vexil_test::kTick + 1);

    // Channel 16: every channel's controller 7 (the first result, a MIDI
    // stream of the track itself, would be taken from too).
    CStream::DestroyStream(moved);
    // Real channels run from 0 to 15, so 16 is free to mean all of them. The matches on channel 2
    // are already gone, which leaves the one on channel 3; the source then keeps controller 10 and
    // the note.
    CStream* all = track->ExtractControllerEvents(CEvent::CONTROL, 7, 16, T(0), T(5000));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetEventCount(), 1);
    EXPECT_EQ(all->GetEvent(0)->GetChannel(), 3);
    EXPECT_EQ(source->GetEventCount(), 2);
}

}  // namespace
