// Work-file track chunks: tracks made by number, their records and settings,
// the one-entry-per-track chunks, the special track after the load, and the
// expansion of repeated clips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file.h"
#include "files/work_file_repeats.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/project/proj_metrics.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/fuzz/track_project.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using TrkBytes = std::vector<std::uint8_t>;

// Starts a work file with chunk 88, so the revision is known before the chunks that depend on it;
// the tests pass 9 for the older record form and 10 for the newer.
Bytes TrkHead(std::uint32_t revision) {
    Bytes b;
    b.text("QUORVANE").u8(0x1A).u16(0x300);
    b.u8(88).u32(4).u32(revision);
    return b;
}

// Appends to the given bytes and returns the same object, so the file grows in place and the
// result need not be assigned.
Bytes& TrkChunk(Bytes& b, std::uint8_t id, const TrkBytes& body) {
    b.u8(id).u32(static_cast<std::uint32_t>(body.size()));
    b.append(body);
    return b;
}

// Takes the bytes by value, so calls can be nested: the inner text is written first, the outer one
// after it. The one-byte length limits a text to 255 characters.
Bytes TrkText(Bytes b, const std::string& text) {
    return b.u8(static_cast<std::uint8_t>(text.size())).text(text);
}

// A full track record with defaults that can be told apart after the load; a test changes just the
// fields it is about. The number only names the track within the file and is not its position.
struct TrkRecord {
    std::uint16_t number = 1;
    std::string name = "Keys";
    // -1 in volume or pan means that no level is stored. The record has no separate flag for it.
    std::int16_t bank = 2, patch = 33, volume = -1, pan = -1;
    std::int8_t key = 3, velocity = 20;
    std::int32_t timeOffset = -12;
    std::uint8_t pairA = 0;
    std::int8_t pairB = -5;
    // A negative port makes the track an audio track, whose velocity byte is read as its gain in
    // records before revision 10.
    std::int8_t port = 1, channel = 4;
    std::uint8_t status = 0x01, archived = 1;

    // Writes the fields in file order. The casts keep the bit pattern, so a time offset of -12 is
    // stored as 0xFFFFFFF4 and has to be read back as signed. The order here is the format: moving
    // a field shifts what the reader finds in the ones after it.
    TrkBytes Body() const {
        Bytes b = TrkText(Bytes().u16(number), name).u16(static_cast<std::uint16_t>(bank))
                      .u16(static_cast<std::uint16_t>(patch)).u16(static_cast<std::uint16_t>(volume))
                      .u16(static_cast<std::uint16_t>(pan)).u8(static_cast<std::uint8_t>(key))
                      .u8(static_cast<std::uint8_t>(velocity)).u32(static_cast<std::uint32_t>(timeOffset))
                      .u8(pairA).u8(static_cast<std::uint8_t>(pairB));
        b = TrkText(b, "unused");
        return b.u8(static_cast<std::uint8_t>(port)).u8(static_cast<std::uint8_t>(channel)).u8(status)
            .u8(archived).data();
    }
};

// Reads the chunks straight through the reader, with a repeat table as the
// open makes one.
CSeq::FileResult TrkRead(CSeq* seq, Bytes bytes, std::int32_t countedTracks = 0,
                         std::int32_t highestAudioChannel = 0) {
    // The end mark is added here, on a copy, so callers pass files without one and can read the
    // same bytes again.
    bytes.u8(0xFF);
    ResetWrkLoadState();
    CurrentProjectMetrics().Reset();
    // Set after the reset, which would clear them. In a full open the pre-scan supplies these
    // numbers; here the caller plays its part.
    CurrentProjectMetrics().trackCount = countedTracks;
    CurrentProjectMetrics().highestOutputRef = highestAudioChannel;
    // The table is shared by the process and stays after the return so tests can inspect it;
    // whoever calls TrkRead releases it.
    CreateWrkRepeatTable();
    CMemStreamFile file(bytes.data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, seq, &result);
    return result;
}

CTrack* TrkAt(CSeq* seq, std::int32_t position) {
    CTrack* track = nullptr;
    return SUCCEEDED(seq->GetTrack(position, &track)) ? track : nullptr;
}

std::u16string TrkName(CTrack* track) {
    return track->GetName(TRUE).str();
}

// Gives each test a project of its own and releases the shared repeat table afterwards, since its
// entries point at tracks of the project that is about to go.
struct WorkFileTracks : ::testing::Test {
    WorkFileTracks() { project.factory.last->topology.nextNodeId = 100; }
    void TearDown() override { ReleaseWrkRepeatTable(); }
    track_fuzz::Project project;
    CSeq* seq = project.seq;
};

TEST_F(WorkFileTracks, RecordsOfOlderRevisionsCarryTheirLevels) {
    TrkRecord midi;
    TrkRecord audio;
    audio.number = 7;
    audio.port = -2;
    audio.velocity = 127;
    Bytes b = TrkHead(9);
    TrkChunk(b, 36, midi.Body());
    TrkChunk(b, 92, audio.Body());
    ASSERT_EQ(TrkRead(seq, b), 21);

    CTrack* keys = TrkAt(seq, 0);
    ASSERT_NE(keys, nullptr);
    const CStrip& strip = keys->GetStrip();
    EXPECT_EQ(TrkName(keys), u"Keys");
    // Volume and pan are stored as -1, so the strip shows full volume and the centre value 64 /
    // 127 instead of a level from the file.
    EXPECT_DOUBLE_EQ(keys->GetStrip().GetVolume(), 1.0);
    EXPECT_DOUBLE_EQ(keys->GetStrip().GetPan(), 64.0 / 127.0);
    EXPECT_EQ(strip.bank, 2);
    EXPECT_EQ(strip.patch, 33);
    EXPECT_EQ(strip.keyOffset.load(), 3);
    EXPECT_EQ(strip.velocityOffset.load(), 20);
    EXPECT_EQ(strip.timeOffset, -12);
    EXPECT_EQ(strip.GetOutputPort(), 1);
    EXPECT_EQ(strip.channel.load(), 4);
    EXPECT_EQ(strip.archived, 1);
    EXPECT_EQ(keys->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, CStrip::kMutedByUser);
    std::int32_t first = 0, second = 0;
    keys->GetLegacyValuePair(&first, &second);
    // With the first byte of the pair 0, the second is used: -5 becomes the first value and the
    // other is 0.
    EXPECT_EQ(first, -5);
    EXPECT_EQ(second, 0);

    // The audio track's velocity byte is its gain.
    CTrack* voice = TrkAt(seq, 1);
    ASSERT_NE(voice, nullptr);
    EXPECT_LT(voice->GetStrip().GetOutputPort(), 0);
    // The stored 127 gives 127 / 254 + 0.5 = 1.0. Because the byte is used up as gain, the
    // velocity offset stays 0.
    EXPECT_DOUBLE_EQ(voice->GetStrip().GetGain(), 127.0 / 254.0 + 0.5);
    EXPECT_EQ(voice->GetStrip().velocityOffset.load(), 0);
}

TEST_F(WorkFileTracks, RecordsOfRevisionTenLeaveLevelsAndVelocity) {
    TrkRecord record;
    record.volume = 100;
    record.pan = 0;
    record.pairA = 9;
    Bytes older = TrkHead(10);
    TrkChunk(older, 36, record.Body());  // only files before revision 10 read it
    ASSERT_EQ(TrkRead(seq, older), 21);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 0);

    Bytes b = TrkHead(10);
    TrkChunk(b, 92, record.Body());
    ASSERT_EQ(TrkRead(seq, b), 21);
    CTrack* track = TrkAt(seq, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(TrkName(track), u"Keys");
    std::int32_t first = 0, second = 0;
    track->GetLegacyValuePair(&first, &second);
    // A nonzero first byte, 9, goes into the second value and the first becomes -127; the stored
    // -5 is not used.
    EXPECT_EQ(first, -127);
    EXPECT_EQ(second, 9);

    // Read again over settings of its own: levels and velocity stay.
    track->GetStrip().SetVolume(0.25);
    track->GetStrip().SetPan(0.75);
    track->GetStrip().SetVelocityOffset(-4);
    ASSERT_EQ(TrkRead(seq, b), 21);
    ASSERT_EQ(seq->GetTrackCount(FALSE), 1);
    EXPECT_DOUBLE_EQ(track->GetStrip().GetVolume(), 0.25);
    EXPECT_DOUBLE_EQ(track->GetStrip().GetPan(), 0.75);
    EXPECT_EQ(track->GetStrip().velocityOffset.load(), -4);
}

// The first chunk names 5 and the second 2, so number 5 gets position 0 and number 2 position 1;
// the later chunks find the same tracks. A small chunk is enough to make a track, without a full
// record.
TEST_F(WorkFileTracks, NumbersNameTracksInTheOrderFirstMet) {
    Bytes b = TrkHead(9);
    TrkChunk(b, 14, Bytes().u16(5).u16(40).data());
    TrkChunk(b, 30, Bytes().u16(2).u16(7).data());
    // Chunk 9 holds 16 bits: -30 is stored as 0xFFE2 and must be sign-extended. Chunk 27 holds 32
    // bits, which 100000 needs.
    TrkChunk(b, 9, Bytes().u16(5).u16(static_cast<std::uint16_t>(-30)).data());
    TrkChunk(b, 27, Bytes().u16(2).u32(100000).data());
    ASSERT_EQ(TrkRead(seq, b), 21);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 2);
    EXPECT_EQ(TrkAt(seq, 0)->GetStrip().patch, 40);
    EXPECT_EQ(TrkAt(seq, 0)->GetStrip().timeOffset, -30);
    EXPECT_EQ(TrkAt(seq, 1)->GetStrip().bank, 7);
    EXPECT_EQ(TrkAt(seq, 1)->GetStrip().timeOffset, 100000);
}

TEST_F(WorkFileTracks, SmallChunksSetOneSettingEach) {
    // Body of chunk 1: the number, two texts, then channel 2, key 0xFE (-2), velocity 5, port 3
    // and a status byte. Its bits differ from those of the later record, where 0x01 is the mute:
    // here 0x12 must give both the mute and the archived setting.
    const auto oldest = [](std::uint16_t number, const std::string& a, const std::string& b) {
        return TrkText(TrkText(Bytes().u16(number), a), b).u8(2).u8(0xFE).u8(5).u8(3).u8(0x12).data();
    };
    Bytes b = TrkHead(9);
    TrkChunk(b, 1, oldest(1, "Bass", "Left"));
    TrkChunk(b, 1, oldest(2, "", "Left"));
    TrkChunk(b, 1, oldest(3, std::string(100, 'a'), std::string(100, 'b')));
    // 0xFFFF is -1 and leaves a level alone, so the first chunk sets only the volume to 50 / 127
    // and the second only the pan to 0. The volume must survive the second.
    TrkChunk(b, 19, Bytes().u16(1).u16(50).u16(0xFFFF).data());
    TrkChunk(b, 19, Bytes().u16(1).u16(0xFFFF).u16(0).data());
    TrkChunk(b, 29, Bytes().u16(2).u8(0).u8(0xFD).u16(0).data());
    TrkChunk(b, 24, TrkText(Bytes().u16(3), "Pad").data());
    TrkChunk(b, 54, Bytes().u32(2).u32(6).data());
    TrkChunk(b, 54, Bytes().u32(0xFFFFFFFF).u32(9).data());  // no track: nothing
    ASSERT_EQ(TrkRead(seq, b), 21);
    ASSERT_EQ(seq->GetTrackCount(FALSE), 3);

    CTrack* bass = TrkAt(seq, 0);
    EXPECT_EQ(TrkName(bass), u"Bass | Left");
    EXPECT_EQ(bass->GetStrip().channel.load(), 2);
    EXPECT_EQ(bass->GetStrip().keyOffset.load(), -2);
    EXPECT_EQ(bass->GetStrip().velocityOffset.load(), 5);
    EXPECT_EQ(bass->GetStrip().GetOutputPort(), 3);
    EXPECT_EQ(bass->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, CStrip::kMutedByUser);
    EXPECT_EQ(bass->GetStrip().archived, 1);
    EXPECT_DOUBLE_EQ(bass->GetStrip().GetVolume(), 50.0 / 127.0);
    EXPECT_DOUBLE_EQ(bass->GetStrip().GetPan(), 0.0);

    CTrack* left = TrkAt(seq, 1);
    EXPECT_EQ(TrkName(left), u"Left");
    std::int32_t first = 0, second = 0;
    left->GetLegacyValuePair(&first, &second);
    EXPECT_EQ(first, -3);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(left->GetStrip().instrument, 6);

    EXPECT_EQ(TrkName(TrkAt(seq, 2)), u"Pad");
}

TEST_F(WorkFileTracks, OldestNamesAreCutAt127Characters) {
    Bytes b = TrkHead(9);
    // 100 + 3 + 100 characters make 203. The cut at 127 keeps the first text, the separator and 24
    // characters of the second.
    TrkChunk(b, 1, TrkText(TrkText(Bytes().u16(1), std::string(100, 'a')), std::string(100, 'b'))
                       .u8(0).u8(0).u8(0).u8(0).u8(0).data());
    ASSERT_EQ(TrkRead(seq, b), 21);
    const std::u16string name = TrkName(TrkAt(seq, 0));
    EXPECT_EQ(name.size(), 127u);
    EXPECT_EQ(name.substr(98, 5), u"aa | ");
}

TEST_F(WorkFileTracks, RepeatCountsEnterTheTableOnce) {
    Bytes b = TrkHead(9);
    TrkChunk(b, 12, Bytes().u16(1).u16(1).data());  // a count of 1 repeats nothing
    TrkChunk(b, 12, Bytes().u16(2).u16(4).data());
    TrkChunk(b, 12, Bytes().u16(2).u16(8).data());  // the first count stays
    ASSERT_EQ(TrkRead(seq, b), 21);
    const WrkRepeatTable* table = GetWrkRepeatTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 1u);
    // The track of number 2 stands at position 0, so the count of 1 above did not even make a
    // track for number 1.
    EXPECT_EQ(table->front().first, TrkAt(seq, 0));
    EXPECT_EQ(table->front().second, 4);

    // Without the open's table the chunk cannot be kept.
    ReleaseWrkRepeatTable();
    Bytes again = TrkHead(9);
    TrkChunk(again, 12, Bytes().u16(3).u16(4).data());
    again.u8(0xFF);
    CMemStreamFile file(again.data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, seq, &result);
    EXPECT_EQ(result, 0);
}

// Layout images: a percussion image replaces the track's layout only when
// accepted; a chunk too short for its track number is a short read, never
// an image of "length - 2" bytes.
TEST_F(WorkFileTracks, LayoutImagesReplaceOrFillTheTrackLayouts) {
    Bytes b = TrkHead(9);
    // Chunk 50 has a 16-bit track number before its image and chunk 70 a 32-bit one. What follows
    // the number is the image, here a single word.
    TrkChunk(b, 50, Bytes().u16(1).u32(0x11223344).data());
    TrkChunk(b, 70, Bytes().u32(1).u32(0x55667788).data());
    ASSERT_EQ(TrkRead(seq, b), 21);
    CTrack* track = TrkAt(seq, 0);
    ASSERT_NE(track, nullptr);
    auto* perc = static_cast<track_fuzz::PlainLayout*>(track->GetPercLayout());
    ASSERT_NE(perc, nullptr);
    EXPECT_EQ(perc->word, 0x11223344u);
    ASSERT_NE(track->GetTabLayout(), nullptr);
    EXPECT_EQ(static_cast<track_fuzz::PlainLayout*>(track->GetTabLayout())->word, 0x55667788u);

    // A refused image leaves the old layout in place.
    Bytes refused = TrkHead(9);
    TrkChunk(refused, 50, Bytes().u16(1).u8(9).data());
    EXPECT_EQ(TrkRead(seq, refused), 4);
    EXPECT_EQ(track->GetPercLayout(), perc);
    EXPECT_EQ(perc->word, 0x11223344u);

    for (const TrkBytes& body : {TrkBytes{}, TrkBytes{1}}) {
        Bytes cut = TrkHead(9);
        TrkChunk(cut, 50, body);
        EXPECT_EQ(TrkRead(seq, cut), 4) << body.size();
    }
}

// Chunks 58, 60 and 100 hold one entry per track, by position, up to the
// number of track records counted.
TEST_F(WorkFileTracks, PerTrackChunksFollowTheTrackOrder) {
    vexil_test::FakeMidiInPorts ports;
    ports.ports.resize(1);
    ports.ports[0].deviceId = 5;
    for (const std::int32_t id : {1, 2, 3})
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
    // The order differs from the ids, so the entries can only match by position: the first entry
    // belongs to track 3.
    project.factory.last->topology.tracks = {3, 1, 2};
    Bytes b = TrkHead(9);
    TrkChunk(b, 58, Bytes().u32(0x0005).u32(0x0100).u32(0x8000).data());
    TrkChunk(b, 60, Bytes().u32(0).u32(1).u32(1).data());
    TrkChunk(b, 100, TrkText(TrkText(TrkText(Bytes(), "one"), "two"), "three").data());
    // Three entries are stored but only two tracks counted, so the third entry of each chunk must
    // have no effect.
    ASSERT_EQ(TrkRead(seq, b, 2), 21);
    CTrack* first = TrkAt(seq, 0);
    CTrack* second = TrkAt(seq, 1);
    CTrack* third = TrkAt(seq, 2);
    EXPECT_EQ(first->GetTrackId(), 3);
    EXPECT_EQ(first->GetStrip().inputFilter.GetChannelMask(5), 0x0005u);
    EXPECT_EQ(second->GetStrip().inputFilter.GetChannelMask(5), 0x0100u);
    EXPECT_EQ(first->IsSpecial(), 0);
    EXPECT_NE(second->IsSpecial(), 0);
    EXPECT_EQ(third->IsSpecial(), 0);  // past the counted records
    EXPECT_EQ(first->GetText2().str(), u"one");
    EXPECT_EQ(second->GetText2().str(), u"two");
    EXPECT_EQ(third->GetText2().str(), u"");
}

TEST_F(WorkFileTracks, GainAndTextGoWhereTheTrackKindSays) {
    Bytes b = TrkHead(10);
    TrkRecord midi;
    TrkRecord audio;
    audio.number = 2;
    audio.port = -1;
    TrkChunk(b, 92, midi.Body());
    TrkChunk(b, 92, audio.Body());
    // Body of chunk 111: a form number, the track number, a double and a text. On a MIDI track the
    // double becomes a velocity offset cut toward zero, -7.9 to -7, where rounding would give -8;
    // on an audio track it is the gain.
    TrkChunk(b, 111, TrkText(Bytes().u32(1).u16(1).f64(-7.9), "midi text").data());
    TrkChunk(b, 111, TrkText(Bytes().u32(1).u16(2).f64(0.8), "audio text").data());
    // Form 2 is passed over, so the gain 0.8 and the text set just before must stay.
    TrkChunk(b, 111, TrkText(Bytes().u32(2).u16(2).f64(0.1), "other form").data());
    ASSERT_EQ(TrkRead(seq, b), 21);
    EXPECT_EQ(TrkAt(seq, 0)->GetStrip().velocityOffset.load(), -7);
    EXPECT_EQ(TrkAt(seq, 0)->GetText2().str(), u"midi text");
    EXPECT_DOUBLE_EQ(TrkAt(seq, 1)->GetStrip().GetGain(), 0.8);
    EXPECT_EQ(TrkAt(seq, 1)->GetText2().str(), u"audio text");

    // A gain that is no number gives no offset.
    Bytes nan = TrkHead(10);
    TrkChunk(nan, 111, TrkText(Bytes().u32(1).u16(1).f64(std::numeric_limits<double>::quiet_NaN()), "")
                           .data());
    ASSERT_EQ(TrkRead(seq, nan), 21);
    // The offset was -7 from the first read, so 0 must really be written. Converting a NaN to an
    // integer is undefined in C++, so it has to be caught before the conversion.
    EXPECT_EQ(TrkAt(seq, 0)->GetStrip().velocityOffset.load(), 0);
}

// Every cut of each chunk's body is a short read, never a read into the
// next chunk.
TEST(WorkFileTrackCuts, CutBodiesAreShortReads) {
    TrkRecord record;
    const struct {
        std::uint8_t id;
        TrkBytes body;
    } chunks[] = {
        {1, TrkText(TrkText(Bytes().u16(1), "A"), "B").u8(0).u8(0).u8(0).u8(0).u8(0).data()},
        {9, Bytes().u16(1).u16(5).data()},
        {12, Bytes().u16(1).u16(5).data()},
        {19, Bytes().u16(1).u16(5).u16(5).data()},
        {24, TrkText(Bytes().u16(1), "Name").data()},
        {27, Bytes().u16(1).u32(5).data()},
        {29, Bytes().u16(1).u8(1).u8(1).u16(0).data()},
        {54, Bytes().u32(1).u32(5).data()},
        {92, record.Body()},
        {111, TrkText(Bytes().u32(1).u16(1).f64(1.0), "T").data()},
    };
    for (const auto& chunk : chunks) {
        for (std::size_t cut = 0; cut < chunk.body.size(); ++cut) {
            track_fuzz::Project project;
            project.factory.last->topology.nextNodeId = 100;
            Bytes b = TrkHead(9);
            TrkChunk(b, chunk.id, TrkBytes(chunk.body.begin(), chunk.body.begin() + cut));
            // The next chunk would give the missing bytes if the reader
            // ran on.
            TrkChunk(b, 7, TrkBytes(32, 1));
            // The filler chunk offers 37 bytes with its framing, more than the 34 of the longest
            // body, so a reader that ran on would find enough bytes to continue.
            EXPECT_EQ(TrkRead(project.seq, b, 1), 4) << int(chunk.id) << " cut at " << cut;
            ReleaseWrkRepeatTable();
        }
    }
}

TEST(WorkFileRepeats, InstancesFollowTheSongLength) {
    // With clips of 2 measures in a song counted as 250, 250 / 2 = 125 instances fill it; clips of
    // 3 need 84, since 83 would end at 249. The 125 is not reported as cut although 9999 was
    // asked, but reaching the limit on copies is. The limit counts copies, so the original adds 1.
    // A clip length of 0 must not be divided by and leaves the count as it is.
    const struct {
        std::int32_t count, clip, song, instances;
        bool cut;
    } cases[] = {
        {9999, 2, 10, 125, false},  // the song counts at least 250 measures
        {5, 3, 250, 5, false},
        {100, 3, 250, 84, true},
        {9999, 1, 1000000, kMaxWrkRepeatCopies + 1, true},
        {40000, 1, 100000, kMaxWrkRepeatCopies + 1, true},
        {3, 0, 0, 3, false},
    };
    for (const auto& c : cases) {
        bool cut = false;
        EXPECT_EQ(WrkRepeatInstances(c.count, c.clip, c.song, &cut), c.instances) << c.count << "/" << c.clip;
        EXPECT_EQ(cut, c.cut) << c.count << "/" << c.clip;
    }
}

TEST_F(WorkFileTracks, RepeatedClipsArePlacedOneClipLengthApart) {
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    // Two 4/4 measures at 960 ticks per quarter: the last note in the second.
    for (const std::int32_t tick : {0, 5000}) {
        // A measure has 4 x 960 = 3840 ticks, so the note at 5000 lies in the second and the clip
        // counts as 7680 ticks long, not 5000.
        CEvent note(CEvent::NOTE);
        note.SetTick(tick);
        ASSERT_EQ(stream->InsertEvent(stream->GetEventCount(), note), 1);
    }
    ASSERT_TRUE(CreateWrkRepeatTable());
    // The count 3 includes the original, so two copies are added and the track ends with three
    // streams.
    GetWrkRepeatTable()->emplace_back(track, 3);
    CurrentProjectLoadFlags().repeatsCut = 0;
    CSeq::FileResult result = 21;
    ExpandWorkFileRepeats(seq, &result);
    EXPECT_EQ(result, 21);
    EXPECT_EQ(CurrentProjectLoadFlags().repeatsCut, 0);
    ASSERT_EQ(track->GetStreamCount(), 3);
    std::vector<std::int32_t> starts;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        starts.push_back(track->GetStreamAt(i)->GetStart().GetTick());
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::int32_t>{0, 7680, 15360}));

    // A count beyond the song is cut and warns.
    GetWrkRepeatTable()->front().second = 200;
    // At least 200 x 2 = 400 measures would be needed, more than the 250 the song counts as, so
    // the flag must be raised.
    ExpandWorkFileRepeats(seq, &result);
    EXPECT_EQ(CurrentProjectLoadFlags().repeatsCut, 1);
    CurrentProjectLoadFlags().repeatsCut = 0;
}

// Two marked tracks: the first becomes the special track 2047, the other
// loses its mark and its name.
TEST_F(WorkFileTracks, OnlyTheFirstMarkedTrackBecomesTheSpecialTrack) {
    TrkRecord a;
    a.name = "Mixer";
    TrkRecord b;
    b.number = 2;
    b.name = "Second";
    Bytes bytes = TrkHead(9);
    TrkChunk(bytes, 36, a.Body());
    TrkChunk(bytes, 36, b.Body());
    TrkChunk(bytes, 60, Bytes().u32(1).u32(1).data());
    ASSERT_EQ(TrkRead(seq, bytes, 2), 21);
    KeepFirstSpecialTrack(seq);
    CTrack* special = nullptr;
    ASSERT_EQ(seq->GetTrackById(CTrack::kSpecialId, &special), S_OK);
    ASSERT_NE(special, nullptr);
    EXPECT_NE(special->IsSpecial(), 0);
    EXPECT_EQ(TrkName(special), u"Mixer");
    EXPECT_EQ(special->GetStrip().GetOutputPort(), 0);
    // The special track is left out of this count and of the id list, so both show just the other
    // track.
    EXPECT_EQ(seq->GetTrackCount(FALSE), 1);
    const std::vector<std::int32_t> ids = seq->GetAllTrackIds();
    ASSERT_EQ(ids.size(), 1u);
    CTrack* other = nullptr;
    ASSERT_EQ(seq->GetTrackById(ids[0], &other), S_OK);
    EXPECT_EQ(other->IsSpecial(), 0);
    EXPECT_EQ(TrkName(other), u"");
}

// Audio channels of an older file feed the output buses the open rebuilt:
// with channels 1..2 in use, channel -2 feeds output A and -1 output B.
TEST(WorkFileAudioChannels, FeedTheRebuiltOutputBuses) {
    // The output follows from the highest channel in use plus the negative port: 2 - 2 = 0 and 2 -
    // 1 = 1.
    const struct {
        std::int8_t port;
        std::int32_t output;
    } cases[] = {{-2, 0}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.port));
        track_fuzz::Project project;
        vexil_test::FakeTopologyGraph graph;
        project.factory.last->topologyOverride = &graph;
        ASSERT_EQ(graph.CreateBus(1, CTrack::kSpecialId, 0, nullptr), S_OK);
        ClearLegacyAuxContext();
        // The buses have to exist before the read, because reading the record connects the track
        // to one of their saved ids.
        CTopoConfig outputs(2, project.seq);
        ASSERT_EQ(outputs.CreateOutputBuses(), S_OK);
        TrkRecord record;
        record.number = CTrack::kSpecialId;
        record.port = c.port;
        Bytes b = TrkHead(10);
        TrkChunk(b, 92, record.Body());
        EXPECT_EQ(TrkRead(project.seq, b, 0, 2), 21);
        EXPECT_EQ(graph.PeerOf(CTrack::kSpecialId, 0), GetSavedOutputBusId(c.output));
        CTrack* track = nullptr;
        ASSERT_EQ(project.seq->GetTrackById(CTrack::kSpecialId, &track), S_OK);
        EXPECT_EQ(track->GetStrip().bank, 2);
        ClearLoadContext();
        ReleaseWrkRepeatTable();
    }

    // A track without a node of its own cannot be routed: the load fails.
    track_fuzz::Project project;
    vexil_test::FakeTopologyGraph graph;
    project.factory.last->topologyOverride = &graph;
    CTopoConfig outputs(2, project.seq);
    ASSERT_EQ(outputs.CreateOutputBuses(), S_OK);
    TrkRecord record;
    record.number = CTrack::kSpecialId;
    record.port = -1;
    Bytes b = TrkHead(10);
    TrkChunk(b, 92, record.Body());
    EXPECT_EQ(TrkRead(project.seq, b, 0, 2), 0);
    CTrack* track = nullptr;
    ASSERT_EQ(project.seq->GetTrackById(CTrack::kSpecialId, &track), S_OK);
    // The record stops before its bank.
    EXPECT_NE(track->GetStrip().bank, 2);
    ClearLoadContext();
    ReleaseWrkRepeatTable();
}

// A level an older record stores (0 or more) switches on the track's MIDI
// controller for it; -1 leaves it alone, and newer records store none. The
// special track shows it: its levels are never written, so only the stored
// mark enables its controllers.
class WorkFileLevelControls : public vexil_test::TrackAutomationFixture {};

TEST_F(WorkFileLevelControls, StoredLevelsSwitchOnTheirControllers) {
    ASSERT_TRUE(library.Registered());
    // 0 is a stored level and must switch its controller on; only -1 means none. The last row
    // stores both levels in a revision 10 record, where they are ignored. Chunk 92 carries all
    // rows, since chunk 36 is not read at revision 10.
    const struct {
        const char* what;
        std::uint32_t revision;
        std::int16_t volume, pan;
        bool volumeOn, panOn;
    } cases[] = {
        {"volume only", 9, 90, -1, true, false},
        {"pan only", 9, -1, 0, false, true},
        {"both", 9, 0, 127, true, true},
        {"neither", 9, -1, -1, false, false},
        {"newer record", 10, 90, 30, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSeq* seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        TrkRecord record;
        record.number = CTrack::kSpecialId;
        record.volume = c.volume;
        record.pan = c.pan;
        Bytes b = TrkHead(c.revision);
        TrkChunk(b, 92, record.Body());
        ASSERT_EQ(TrkRead(seq, b), 21);
        ReleaseWrkRepeatTable();
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(CTrack::kSpecialId, &track), S_OK);
        ASSERT_TRUE(track->HasMidiConnections());
        // Controllers 7 and 10 are channel volume and pan in MIDI. Comparing with S_OK matters, as
        // S_FALSE is a success code as well.
        EXPECT_EQ(track->IsMidiControllerGroupEnabled(7) == S_OK, c.volumeOn);
        EXPECT_EQ(track->IsMidiControllerGroupEnabled(10) == S_OK, c.panOn);
    }
}

// Chunk 103 gives each counted track its stored MIDI connections: u32
// count and the outputs, u32 count and the inputs (the test factory's
// records: parameter type, number, skip flag). Inputs are dropped for files
// of programs from major 10 whose middle number is above 1, or 1 with a last
// number of 160 or more.
class WorkFileTrackConnections : public vexil_test::TrackAutomationFixture {
protected:
    static Bytes& Connection(Bytes& b, const GUID& type, std::uint32_t number) {
        // The type id is written as it lies in memory, 16 bytes, so one record is 16 + 4 + 4 = 24
        // bytes long; the final 0 is the skip flag.
        b.append(TrkBytes(reinterpret_cast<const std::uint8_t*>(&type),
                          reinterpret_cast<const std::uint8_t*>(&type) + sizeof type));
        return b.u32(number).u32(0);
    }
    // One output (controller 64) and, when asked, one input (controller 65).
    static TrkBytes Stored(bool withInput) {
        Bytes b;
        b.u32(1);
        Connection(b, kController, 64);
        b.u32(withInput ? 1 : 0);
        if (withInput)
            Connection(b, kController, 65);
        return b.data();
    }
    // A work file of `version` with one track and its connection data.
    static Bytes File(const std::string& version, const TrkBytes& connections) {
        // The version goes in ahead of chunk 103, which depends on it, and the track record too,
        // because the connections need a track to go to. An empty version leaves chunk 74 out.
        Bytes b = TrkHead(10);
        if (!version.empty())
            TrkChunk(b, 74, TrkText(Bytes(), version).data());
        TrkRecord record;
        TrkChunk(b, 92, record.Body());
        return TrkChunk(b, 103, connections);
    }
};

TEST_F(WorkFileTrackConnections, TracksTakeTheirStoredConnections) {
    ASSERT_TRUE(library.Registered());
    const TrkBytes data = Stored(true);
    // The pair 10.1.159 and 10.1.160 stands on both sides of the limit. 9.5.300 keeps its input
    // despite the larger numbers, because its major is below 10.
    const struct {
        const char* version;
        bool input;
    } cases[] = {{"", true}, {"10.1.159", true}, {"9.5.300", true}, {"10.1.160", false},
                 {"10.2.0", false}, {"11.2.0", false},
                 // The middle number decides from major 10 on.
                 {"11.0.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        CSeq* seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        factory.last->topology.nextNodeId = 100;
        ASSERT_EQ(TrkRead(seq, File(c.version, data), 1), 21);
        ReleaseWrkRepeatTable();
        CTrack* track = TrkAt(seq, 0);
        ASSERT_NE(track, nullptr);
        CTrackMidiConnections* set = track->GetMidiConnections();
        ASSERT_NE(set, nullptr);
        ITrackMidiConnection* out = nullptr;
        ITrackMidiConnection* in = nullptr;
        EXPECT_EQ(set->FindTrackMidiConnection(kController, 64, &out, nullptr), 0);
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(set->FindTrackMidiConnection(kController, 65, nullptr, &in) == 0, c.input);
    }
}

TEST_F(WorkFileTrackConnections, CutConnectionDataIsAShortRead) {
    ASSERT_TRUE(library.Registered());
    // Without an input this is 4 + 24 + 4 = 32 bytes. The cuts leave nothing, part of the output
    // count, the count and type id without the number, and all but the last byte of the input
    // count.
    const TrkBytes whole = Stored(false);
    // Each cut, with a following chunk that would supply the missing bytes.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{20}, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        CSeq* seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        factory.last->topology.nextNodeId = 100;
        Bytes b = File("", TrkBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
        TrkChunk(b, 100, whole);
        EXPECT_EQ(TrkRead(seq, b, 1), 4);
        ReleaseWrkRepeatTable();
    }
}

}  // namespace
