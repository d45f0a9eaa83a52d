// Older work files: the head and chunk framing, the table's refusals and
// skips, the steps after the last chunk, the pre-scan's counts, and projects
// carried after a wave file's RIFF form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file.h"
#include "files/work_file_prescan.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/settings/reg_key.h"
#include "model/project/proj_metrics.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/persist_fixtures.h"

namespace {

namespace wrk_fs = std::filesystem;
using persist_test::Bytes;
using WrkBytes = std::vector<std::uint8_t>;

// Builds the 11-byte head: eight letters, the marker byte 0x1A and a 16-bit version. No length
// follows, so the first chunk identifier stands directly at offset 11. The tests expect versions
// 0x300 and 0x200 to be read and 0x100 to be refused.
Bytes WrkHead(std::uint16_t version = 0x300) {
    Bytes b;
    b.text("QUORVANE").u8(0x1A).u16(version);
    return b;
}

// A chunk with its identifier, length and body appended.
Bytes WrkChunk(Bytes b, std::uint8_t id, const WrkBytes& body) {
    // The stored length counts the body alone, not the five bytes of identifier and length. The
    // bytes come in by value, so the result must be assigned back to extend a file.
    b.u8(id).u32(static_cast<std::uint32_t>(body.size()));
    b.append(body);
    return b;
}

// A track record up to its output port (the rest is not scanned).
WrkBytes WrkTrackRecord(std::uint16_t number, std::int8_t port) {
    // The port is signed but stored as one byte, so -1 becomes 0xFF. The three zero bytes before
    // it are two small values and the length of an empty second text; a scanner has to step over
    // both texts to find the port.
    return Bytes().u16(number).u8(1).text("T").u16(0).u16(0).u16(0).u16(0).u8(0).u8(0).u32(0)
        .u8(0).u8(0).u8(0).u8(static_cast<std::uint8_t>(port)).u32(0).data();
}

WrkBytes WrkVersionText(const std::string& text) {
    return Bytes().u8(static_cast<std::uint8_t>(text.size())).text(text).data();
}

CSeq::FileResult WrkLoad(CSeq* seq, const WrkBytes& bytes) {
    CMemStreamFile file(bytes);
    return LoadFromFile(seq, &file, nullptr, 0, 0);
}

// Runs each small file straight through the reader and, where a failure is expected, through the
// open entry as well. In these cases 21 is success, 2 a refused file and 4 a read that ran out of
// bytes.
TEST(WorkFileReader, HeadsChunkIdentifiersAndCutsGiveTheirResults) {
    const Bytes revision = WrkChunk(WrkHead(), 88, Bytes().u32(12).data());
    // With the length 0xFFFFFFF0 the body starts at 11 + 1 + 4 = 16, and 16 + 0xFFFFFFF0 is
    // exactly 2^32, which is 0 in 32 bits. An end position computed that narrowly would look
    // valid, yet the case demands result 4.
    const struct {
        const char* name;
        WrkBytes bytes;
        CSeq::FileResult result;
    } cases[] = {
        {"marker byte not 0x1A", Bytes().text("QUORVANE").u8(0x1B).u16(0x300).u8(0xFF).data(), 2},
        {"version 0x100", WrkHead(0x100).u8(0xFF).data(), 2},
        {"head and the end mark", WrkHead().u8(0xFF).data(), 21},
        {"version 2, bytes after the end mark", WrkHead(0x200).u8(0xFF).text("junk").data(), 21},
        {"identifiers 7 and 200 skipped",
         WrkChunk(WrkChunk(WrkHead(), 7, {1, 2, 3}), 200, {4}).u8(0xFF).data(), 21},
        {"identifier 104 refused", WrkChunk(WrkHead(), 104, {1, 0, 0, 0}).u8(0xFF).data(), 2},
        {"no end mark", revision.data(), 4},
        {"cut inside a chunk", WrkHead().u8(7).u32(10).u8(1).u8(2).data(), 4},
        {"cut inside a length", WrkHead().u8(7).u8(10).data(), 4},
        {"length beyond the file", WrkHead().u8(7).u32(0xFFFFFFF0u).u8(0xFF).data(), 4},
    };
    for (const auto& c : cases) {
        track_fuzz::Project project;
        // The load state is shared by the whole process, so without this a revision read in one
        // case would still hold in the next.
        ResetWrkLoadState();
        CMemStreamFile file(c.bytes);
        CSeq::FileResult result = 21;
        ReadWrkFile(&file, project.seq, &result);
        EXPECT_EQ(result, c.result) << c.name;
        // Through the open entry: the pre-scan fails the same files first.
        if (c.result < CSeq::kFirstWarningResult) {
            track_fuzz::Project opened;
            EXPECT_EQ(WrkLoad(opened.seq, c.bytes), c.result) << c.name;
            EXPECT_EQ(GetSeqBeingLoaded(), nullptr) << c.name;
        }
    }
    // A file of revision 10 (no older automation to start afresh) opens and
    // is saved as a native project afterwards.
    {
        track_fuzz::Project opened;
        EXPECT_EQ(WrkLoad(opened.seq, WrkChunk(WrkHead(), 88, Bytes().u32(10).data()).u8(0xFF).data()),
                  21);
        EXPECT_EQ(opened.seq->GetFileKind(), kProjectFileNative);
    }
    // What was read before the cut stays: the revision of chunk 88.
    track_fuzz::Project project;
    // The open just above read a file of revision 10. After the reset, a 12 can only come from
    // this file.
    ResetWrkLoadState();
    CMemStreamFile file(revision.data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, project.seq, &result);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(CurrentWrkLoadState().revision, 12u);
}

// Opens proper prefixes of one file with several kinds of chunk, each in a project of its own.
// Which failure comes back depends on where the cut falls, so the check asks only for a value
// below the warnings.
TEST(WorkFileReader, EveryCutOfAWorkFileFailsCleanly) {
    Bytes b = WrkHead();
    b = WrkChunk(b, 74, WrkVersionText("9.0.3"));
    b = WrkChunk(b, 36, WrkTrackRecord(1, -2));
    b = WrkChunk(b, 88, Bytes().u32(10).data());
    b = WrkChunk(b, 56, Bytes().u32(0).u32(0).u32(1).u32(0).u32(0).data());
    b = WrkChunk(b, 110, Bytes().u16(0).u32(2).u32(0).data());
    b = WrkChunk(b, 7, {9, 9});
    b.u8(0xFF);
    const WrkBytes whole = b.data();
    // Stops one short of the full size: the longest prefix lacks just the end mark and still has
    // to fail. The complete file is opened separately below as the control.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        track_fuzz::Project project;
        const CSeq::FileResult result = WrkLoad(project.seq, WrkBytes(whole.begin(), whole.begin() + cut));
        EXPECT_LT(result, CSeq::kFirstWarningResult) << cut;
    }
    track_fuzz::Project project;
    EXPECT_EQ(WrkLoad(project.seq, whole), 21);
}

// A reader that stops early or reads too far is put at the chunk's end.
TEST(WorkFileReader, TheChunkScopeRealignsItsReader) {
    // No identifier byte is present, because the scope begins at the length. The length takes
    // offsets 0 to 3, the body 4 to 7, and 0xAB at offset 8 stands for the next chunk.
    CMemStreamFile file(Bytes().u32(4).u8(1).u8(2).u8(3).u8(4).u8(0xAB).u8(0xCD).data());
    CSeq::FileResult result = 21;
    WrkChunkScope scope;
    ASSERT_TRUE(BeginWrkChunk(&scope, &file, &result));
    EXPECT_EQ(scope.length, 4u);
    EXPECT_EQ(WrkChunkBytesLeft(scope), 4u);
    std::uint8_t byte = 0;
    ASSERT_TRUE(ReadWrkBytes(&file, &byte, 1, &result));
    EndWrkChunk(&scope);
    ASSERT_TRUE(ReadWrkBytes(&file, &byte, 1, &result));
    EXPECT_EQ(byte, 0xAB);

    std::uint64_t at = 0;
    ASSERT_EQ(file.Seek(0, SEEK_SET, &at), CStreamFile::Status::kOk);
    ASSERT_TRUE(BeginWrkChunk(&scope, &file, &result));
    std::uint8_t over[6];
    // The byte reader is not limited by the scope: six bytes take the four of the body and the two
    // after it. The bytes left must then be 0, not an unsigned wrap of -2, and ending the scope
    // steps back from offset 10 to 8.
    ASSERT_TRUE(ReadWrkBytes(&file, over, 6, &result));
    EXPECT_EQ(WrkChunkBytesLeft(scope), 0u);
    EndWrkChunk(&scope);
    ASSERT_TRUE(ReadWrkBytes(&file, &byte, 1, &result));
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(result, 21);

    // A short string: count then text; cut text is a short read.
    CMemStreamFile strings(Bytes().u8(3).text("Abc").u8(0).u8(5).text("ab").data());
    std::string text = "old";
    EXPECT_TRUE(ReadShortString(&text, &strings, &result));
    EXPECT_EQ(text, "Abc");
    EXPECT_TRUE(ReadShortString(&text, &strings, &result));
    // A zero count empties the string; the earlier text must not survive.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ReadShortString(&text, &strings, &result));
    EXPECT_EQ(result, 4);
}

// Pins the size of the table and samples both sides of it, so adding or dropping a row means
// changing the count here as well. Having a row does not mean a chunk is accepted: 104 is found
// here, yet the reader refuses it in the first test.
TEST(WorkFileReader, TheTableHoldsNinetyOneRowsAndSkipsTheRest) {
    EXPECT_EQ(WrkChunkTable().size(), 91u);
    for (const std::uint32_t id : {0u, 7u, 13u, 32u, 34u, 37u, 42u, 53u, 61u, 68u, 69u, 73u, 76u,
                                   77u, 83u, 85u, 93u, 113u, 254u})
        EXPECT_EQ(FindWrkChunkRow(id), nullptr) << id;
    for (const std::uint32_t id : {1u, 33u, 35u, 45u, 48u, 44u, 79u, 88u, 104u, 112u})
        EXPECT_NE(FindWrkChunkRow(id), nullptr) << id;
}

// Channels 0 and 1 both name position 3: that track hears channel 1 only,
// on every input port.
TEST(WorkFileReader, TheChannelTableGivesTracksTheirChannel) {
    vexil_test::FakeMidiInPorts ports;
    ports.ports.resize(2);
    ports.ports[0].deviceId = 5;
    ports.ports[1].deviceId = 9;
    track_fuzz::Project project;
    for (std::int32_t id = 1; id <= 4; ++id)
        ASSERT_NE(CTrack::CreateTrack(project.seq, id, 0, 1), nullptr);
    // This list sets the order of the tracks. Position 3 in the table below is therefore track id
    // 4, not id 3.
    project.factory.last->topology.tracks = {1, 2, 3, 4};
    CSeqChan2Track& table = project.seq->GetChan2Track();
    table.enabled = 1;
    for (auto& position : table.channelTrack)
        position = 200;  // no track there
    table.channelTrack[0] = 3;
    table.channelTrack[1] = 3;
    table.channelTrack[2] = 0;

    CMemStreamFile file(WrkHead().u8(0xFF).data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, project.seq, &result);
    EXPECT_EQ(result, 21);
    CTrack* third = nullptr;
    CTrack* first = nullptr;
    ASSERT_EQ(project.seq->GetTrack(3, &third), S_OK);
    ASSERT_EQ(project.seq->GetTrack(0, &first), S_OK);
    for (const std::uint32_t port : {5u, 9u}) {
        // Channel 1 replaces channel 0 instead of joining it: the mask is 2, not 3. Position 0 was
        // named by channel 2 alone and gets 4.
        EXPECT_EQ(third->GetStrip().inputFilter.GetChannelMask(port), 1u << 1);
        EXPECT_EQ(first->GetStrip().inputFilter.GetChannelMask(port), 1u << 2);
    }
}

// The user's offset mode for files of other programs reaches the
// connection groups of every imported project, and only of those.
TEST(WorkFileReader, ImportsTakeTheOffsetModeOfTheProgramSettings) {
    auto settings = std::make_unique<vexil_test::ScopedConfigFolder>();
    platform::registry::reloadFromConfigFolder();
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"NonVexilOffsetMode", 1);
    // A minimal MIDI file: a six-byte header for format 0 with one track at 96 ticks per quarter,
    // then a track holding only the end-of-track event at delta 0.
    const WrkBytes midi = Bytes().text("MThd").u8(0).u8(0).u8(0).u8(6).u8(0).u8(0).u8(0).u8(1).u8(0).u8(96)
                              .text("MTrk").u8(0).u8(0).u8(0).u8(4).u8(0).u8(0xFF).u8(0x2F).u8(0).data();
    for (const auto& [name, bytes] : {std::pair{"work file", WrkHead().u8(0xFF).data()}, std::pair{"MIDI file", midi}}) {
        track_fuzz::Project project;
        WrkLoad(project.seq, bytes);
        EXPECT_EQ(project.automationDoc.defaultOffsetMode, 1) << name;
    }
    // An unrecognised file is nobody's import.
    track_fuzz::Project other;
    EXPECT_EQ(WrkLoad(other.seq, Bytes().text("nothing known here").data()), 2);
    // An untouched document keeps -1, which separates no import from an import with mode 0, tested
    // next.
    EXPECT_EQ(other.automationDoc.defaultOffsetMode, -1);
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"NonVexilOffsetMode", 0);
    track_fuzz::Project cleared;
    WrkLoad(cleared.seq, WrkHead().u8(0xFF).data());
    EXPECT_EQ(cleared.automationDoc.defaultOffsetMode, 0);
    // The order matters: a reload while the temporary folder still stood would keep the test's
    // setting for the tests that follow.
    settings.reset();
    platform::registry::reloadFromConfigFolder();
}

// Events whose time form differs from their stream's start are brought to
// it once the chunks are read.
TEST(WorkFileReader, EventTimesTakeTheFormOfTheirStream) {
    track_fuzz::Project project;
    CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    CXTime at(stream->GetConverter(), std::int32_t{480});
    ASSERT_TRUE(at.MakeSeconds());
    ASSERT_EQ(stream->InsertEvent(0, CEvent(CEvent::NOTE)), 1);
    // As a chunk reader leaves it: stored in seconds inside a tick stream.
    stream->GetEvent(0)->SetTime(at);
    // Both conditions have to hold before the read; otherwise the test would pass without anything
    // being converted.
    ASSERT_TRUE(stream->GetStart().IsTickForm());
    ASSERT_FALSE(stream->GetEvent(0)->IsTickTime());

    CMemStreamFile file(WrkHead().u8(0xFF).data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, project.seq, &result);
    EXPECT_EQ(result, 21);
    EXPECT_TRUE(stream->GetEvent(0)->IsTickTime());
    std::int32_t tick = 0;
    stream->GetEventAndTick(0, &tick);
    EXPECT_EQ(tick, 480);
}

// The outcome of one pre-scan. The result starts at 0, so a 21 has to be written by the scan, and
// the position shows whether the file was put back.
struct WrkScan {
    CSeq::FileResult result = 0;
    std::uint64_t position = 0;
};

WrkScan WrkPreScan(CSeq* seq, const WrkBytes& bytes) {
    // The scan starts at the head, wherever that is in the file.
    std::uint64_t at = 0;
    // Three bytes in front move the head to offset 3. A scan that worked from the file's start
    // would miss it, and a correct one leaves the position at 3.
    CMemStreamFile shifted(Bytes().text("xyz").append(bytes).data());
    shifted.Seek(3, SEEK_SET, &at);
    // Metrics and load state outlive a scan; without both resets, what the previous file left
    // there would mix with this one.
    CurrentProjectMetrics().Reset();
    ResetWrkLoadState();
    WrkScan scan;
    PreScanWrkFile(&shifted, seq, &scan.result);
    shifted.GetPosition(&scan.position);
    return scan;
}

TEST(WorkFilePreScan, CountsComeFromTrackRecordsAndCountingChunks) {
    track_fuzz::Project project;
    // A reference to the shared metrics, which the next WrkPreScan resets. The checks on one file
    // must come before the next file is scanned.
    const CProjMetrics& m = CurrentProjectMetrics();

    // Audio tracks on ports -1 and -3: outputs 3, buses 3.
    Bytes audio = WrkHead();
    // Negative ports count by magnitude: -1 and -3 give a lowest reference of 1 and a highest of
    // 3.
    audio = WrkChunk(audio, 36, WrkTrackRecord(1, -1));
    audio = WrkChunk(audio, 36, WrkTrackRecord(2, -3));
    audio = WrkChunk(audio, 36, WrkTrackRecord(2047, -9));  // the special track is not scanned
    audio.u8(0xFF);
    WrkScan scan = WrkPreScan(project.seq, audio.data());
    EXPECT_EQ(scan.result, 21);
    EXPECT_EQ(scan.position, 3u);
    EXPECT_EQ(m.outputCount, 3);
    EXPECT_EQ(m.nodeCount, 3);
    EXPECT_EQ(m.highestOutputRef, 3);
    EXPECT_EQ(m.lowestOutputRef, 1);
    EXPECT_EQ(m.trackCount, 3);

    // Nothing counted: both audio-channel fields 1, one bus, one aux bus.
    scan = WrkPreScan(project.seq, WrkHead().u8(0xFF).data());
    EXPECT_EQ(scan.result, 21);
    EXPECT_EQ(m.highestOutputRef, 1);
    EXPECT_EQ(m.lowestOutputRef, 1);
    EXPECT_EQ(m.nodeCount, 1);
    EXPECT_EQ(m.auxCount, 1);
    EXPECT_EQ(m.reserved1, 1u);

    // Without chunk 74 the file counts as older: track records, chunk 62
    // and chunk 81 are scanned. Chunk 81: key 4, bus 5, one kind-2 effect.
    const WrkBytes words = [] {
        Bytes w;
        // The position of a nonzero word is what counts, starting from 1: only the seventh is set,
        // which gives 7.
        for (int j = 1; j <= 16; ++j)
            w.u32(j == 7 ? 1 : 0);
        return w.data();
    }();
    const WrkBytes effects = [] {
        Bytes e;
        // The words are key, a zero, bus, effect count and effect kind. Key 4 and bus 5 count from
        // zero and so ask for five and six.
        e.u32(4).u32(0).u32(5).u32(1).u32(2);
        for (int i = 0; i < 172; ++i)
            e.u8(0);
        e.u32(3).u8(1).u8(2).u8(3).u32(0x7FFFFFFF);
        return e.data();
    }();
    Bytes older = WrkHead();
    older = WrkChunk(older, 36, WrkTrackRecord(1, -2));
    older = WrkChunk(older, 62, words);
    older = WrkChunk(older, 81, effects);
    older.u8(0xFF);
    scan = WrkPreScan(project.seq, older.data());
    EXPECT_EQ(scan.result, 21);
    EXPECT_EQ(m.highestOutputRef, 2);
    EXPECT_EQ(m.legacyCountA, 7);  // raised to 7 by the words, 5 by the key
    EXPECT_EQ(m.outputCount, 6);
    EXPECT_EQ(m.auxCount, 1);

    // From 10.x.137 on none of the three is scanned.
    Bytes newer = WrkHead();
    newer = WrkChunk(newer, 74, WrkVersionText("10.5.137"));
    newer = WrkChunk(newer, 36, WrkTrackRecord(1, -2));
    newer = WrkChunk(newer, 62, words);
    newer = WrkChunk(newer, 81, effects);
    newer.u8(0xFF);
    scan = WrkPreScan(project.seq, newer.data());
    EXPECT_EQ(scan.result, 21);
    // The fallback of 1 shows that port -2 was not looked at, while the track count below still
    // rises: records are counted even when their content is not scanned.
    EXPECT_EQ(m.highestOutputRef, 1);
    EXPECT_EQ(m.legacyCountA, 0);
    EXPECT_EQ(m.trackCount, 1);
}

TEST(WorkFilePreScan, RefusalsAndShortReadsKeepThePosition) {
    track_fuzz::Project project;
    const auto with = [](std::uint8_t id, const WrkBytes& body) {
        Bytes b = WrkHead();
        b = WrkChunk(b, id, body);
        return b.u8(0xFF).data();
    };
    // An effect count of 0xFFFFFFFF in a 12-byte chunk is not an error: the scan has to stop at
    // the chunk's end and report 21. Counts and indexes above their limits are refused with 2, and
    // version 10.2.0 gives 6 where 10.2.1 passes.
    const struct {
        const char* name;
        WrkBytes bytes;
        CSeq::FileResult result;
    } cases[] = {
        {"version 10.x.0", with(74, WrkVersionText("10.2.0")), 6},
        {"version 10.x.1", with(74, WrkVersionText("10.2.1")), 21},
        {"bus count above the limit", with(110, Bytes().u16(0).u32(2).u32(5000).data()), 2},
        {"output count above the limit", with(104, Bytes().u32(1025).data()), 2},
        {"bus index above the limit", with(56, Bytes().u32(4000).u32(0).u32(0).data()), 2},
        {"effect count beyond the chunk", with(82, Bytes().u32(1).u32(0).u32(0xFFFFFFFF).data()), 21},
        {"head of another version", WrkHead(0x100).u8(0xFF).data(), 2},
        {"no end mark", WrkHead().data(), 4},
    };
    for (const auto& c : cases) {
        const WrkScan scan = WrkPreScan(project.seq, c.bytes);
        EXPECT_EQ(scan.result, c.result) << c.name;
        EXPECT_EQ(scan.position, 3u) << c.name;
    }
    // A refused count makes no buses: the file is not read at all.
    EXPECT_EQ(WrkLoad(project.seq, cases[2].bytes), 2);
}

// Gives each test a folder of its own and writes small wave files into it. The process id keeps
// parallel runs apart and the serial keeps tests in one process apart; the folder goes with
// everything in it when the test ends.
class WaveProjects : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = wrk_fs::path(base ? base : wrk_fs::temp_directory_path().string()) /
                ("wave_projects_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        wrk_fs::create_directories(m_dir);
    }
    void TearDown() override { wrk_fs::remove_all(m_dir); }
    // A wave form holding `inside` chunks, followed by `after` chunks.
    wrk_fs::path Write(const std::vector<std::pair<std::string, WrkBytes>>& inside,
                       const std::vector<std::pair<std::string, WrkBytes>>& after) {
        Bytes form;
        form.text("WAVE");
        for (const auto& [id, body] : inside) {
            form.text(id).u32(static_cast<std::uint32_t>(body.size())).append(body);
            // RIFF chunks start at even offsets, so an odd body gets a zero byte that its length
            // does not count.
            if (body.size() & 1)
                form.u8(0);
        }
        Bytes file;
        // The form's length covers the WAVE tag and the inner chunks only. Whatever is appended
        // next therefore lies beyond the form, which is the place a project is looked for.
        file.text("RIFF").u32(static_cast<std::uint32_t>(form.data().size())).append(form.data());
        for (const auto& [id, body] : after) {
            file.text(id).u32(static_cast<std::uint32_t>(body.size())).append(body);
            if (body.size() & 1)
                file.u8(0);
        }
        const wrk_fs::path path = m_dir / ("take" + std::to_string(m_count++) + ".wav");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data().data()),
                   static_cast<std::streamsize>(file.data().size()));
        return path;
    }
    wrk_fs::path m_dir;
    int m_count = 0;
};

TEST_F(WaveProjects, OnlyAChunkAfterTheFormCarriesAProject) {
    const WrkBytes work = WrkChunk(WrkHead(), 88, Bytes().u32(10).data()).u8(0xFF).data();
    const WrkBytes sound = {1, 2, 3};
    const wrk_fs::path inside = Write({{"fmt ", sound}, {"wrk4", work}}, {});
    std::vector<std::uint8_t> body;
    EXPECT_FALSE(ReadWaveChunk(inside, &body, "wrk4"));
    EXPECT_FALSE(IsWaveWithProjectChunk(inside));
    track_fuzz::Project notFound;
    EXPECT_EQ(LoadFromPath(notFound.seq, inside), 2);

    // Both after the form: the work file is the one opened (the native
    // chunk here would not open).
    const wrk_fs::path both = Write({{"fmt ", sound}}, {{"LIST", sound}, {"qzp1", {9, 9}}, {"wrk4", work}});
    EXPECT_TRUE(ReadWaveChunk(both, &body, "wrk4"));
    // The work file has 11 + 9 + 1 = 21 bytes, so a padding byte follows it in the wave file; the
    // returned body must not include it.
    EXPECT_EQ(body, work);
    EXPECT_TRUE(IsWaveWithProjectChunk(both));
    track_fuzz::Project opened;
    EXPECT_EQ(LoadFromPath(opened.seq, both), 21);
    EXPECT_FALSE(IsLoadingProjectFromWave());
    EXPECT_EQ(GetSeqBeingLoaded(), nullptr);

    // A chunk claiming more bytes than the file has is not read.
    Bytes claim;
    claim.text("RIFF").u32(4).text("WAVE").text("wrk4").u32(1000).u8(0xFF);
    const wrk_fs::path lying = m_dir / "lying.wav";
    std::ofstream(lying, std::ios::binary)
        .write(reinterpret_cast<const char*>(claim.data().data()),
               static_cast<std::streamsize>(claim.data().size()));
    EXPECT_FALSE(ReadWaveChunk(lying, &body, "wrk4"));
    // The body still held the work file from the read above, so a failed read has to clear it.
    EXPECT_TRUE(body.empty());
}

TEST_F(WaveProjects, ANativeProjectAloneOpensWithItsTracks) {
    track_fuzz::Project source;
    ASSERT_NE(CTrack::CreateTrack(source.seq, 1, 0, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(source.seq, 2, 0, 1), nullptr);
    source.factory.last->topology.tracks = {1, 2};
    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(source.seq, &saved), 21);
    // The saved bytes are used unchanged as the chunk body, so the count of two tracks has come
    // through a full save and open.
    const wrk_fs::path path = Write({{"fmt ", {1, 2}}}, {{"qzp1", saved.GetBytes()}});
    track_fuzz::Project opened;
    EXPECT_EQ(LoadFromPath(opened.seq, path), 21);
    EXPECT_EQ(opened.seq->GetTrackCount(FALSE), 2);
    EXPECT_FALSE(IsLoadingProjectFromWave());
}

}  // namespace
