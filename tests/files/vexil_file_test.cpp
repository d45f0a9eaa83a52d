// The project root object: its chunk layout (signature, metrics, audio-data
// offset, version text, project), the versions it refuses, the header check
// and the partial loads that read only the head of a file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "files/vexil_file.h"
#include "model/seq/seq.h"
#include "foundation/persist/file_stream.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/seq/topo_config.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHead = 12;  // u64 length + u32 tag

std::uint64_t ReadU64(const Image& bytes, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}
std::uint32_t ReadU32(const Image& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}
void PutU64(Image& bytes, std::size_t at, std::uint64_t v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

// A project (of two tracks unless told otherwise) saved under the root into
// memory.
struct RootImage {
    explicit RootImage(bool withTracks = true) {
        if (withTracks) {
            CTrack::CreateTrack(project.seq, 4, 0, 1);
            CTrack::CreateTrack(project.seq, 9, 0, 1);
        }
        auto stream = MemoryStream();
        CVexilFile root(project.seq);
        result = root.Save(stream.Get(), TRUE);
        ClearLoadedStreamDicts();
        bytes = StreamBytes(stream.Get());
        // Dropped empty version chunks leave bytes past the end of the save.
        bytes.resize(Position(stream.Get()));
    }
    // Where the u32 count of the version text lies.
    std::size_t VersionTextAt() const {
        const std::string text = "13.0.0.1";
        const auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
        return static_cast<std::size_t>(it - bytes.begin()) - 4;
    }
    track_fuzz::Project project;
    HRESULT result = E_UNEXPECTED;
    Image bytes;
};

// The image with another version text; chunk lengths and the audio-data
// offset follow the change of size.
Image WithVersionText(const RootImage& image, const std::string& text) {
    const std::size_t at = image.VersionTextAt();
    const std::uint32_t oldCount = ReadU32(image.bytes, at);
    Image out(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    const Image replaced = Bytes().u32(static_cast<std::uint32_t>(text.size() + 1)).text(text).u8(0);
    out.insert(out.end(), replaced.begin(), replaced.end());
    out.insert(out.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + oldCount),
               image.bytes.end());
    const std::int64_t delta = static_cast<std::int64_t>(text.size() + 1) - oldCount;
    PutU64(out, 0, ReadU64(out, 0) + delta);
    PutU64(out, kHead, ReadU64(out, kHead) + delta);
    PutU64(out, at - 8, ReadU64(out, at - 8) + delta);
    return out;
}

HRESULT LoadInto(CSeq* seq, const Image& bytes) {
    auto stream = MemoryStream(bytes);
    CVexilFile root(seq);
    const HRESULT hr = root.Load(stream.Get());
    ClearLoadedStreamDicts();
    return hr;
}

TEST(VexilFile, IdentityAndVersionsItRefuses) {
    CVexilFile root;
    EXPECT_EQ(root.GetTag(), 0x10000002u);
    EXPECT_EQ(root.IsExcludedFromTOC(), FALSE);
    auto stream = MemoryStream();
    CPersistDDX writer(stream.Get(), TRUE, TRUE);
    EXPECT_EQ(root.Persist(0x10000003, &writer), CVexilFile::kNewerFormat);
    // Without a project there is nothing to save.
    EXPECT_EQ(root.Persist(0x10000002, &writer), E_FAIL);
    EXPECT_EQ(GetSeqLastError(), E_FAIL);
    SetSeqLastError(S_OK);
}

TEST(VexilFile, SavedLayoutPutsTheAudioDataOffsetBeforeTheVersionAndProject) {
    KeepEmptySwitch on(TRUE);
    RootImage image;
    ASSERT_EQ(image.result, S_OK);
    EXPECT_EQ(GetKeepEmptyVersionChunks(), FALSE);
    const Image& b = image.bytes;
    // Exactly one nested chunk, of version 2, holding everything.
    EXPECT_EQ(ReadU64(b, 0), b.size());
    EXPECT_EQ(ReadU32(b, 8), 0x10000002u);
    EXPECT_EQ(ReadU64(b, kHead), b.size() - kHead);
    EXPECT_EQ(ReadU32(b, kHead + 8), 0x10000002u);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 39), std::string("Quorvane_VEXIL\x1A"));
    EXPECT_EQ(ReadU32(b, 39 + 8) >> 16, 0x1001u);  // the metrics chunk follows

    const std::size_t text = image.VersionTextAt();
    EXPECT_EQ(ReadU32(b, text), 9u);  // "13.0.0.1" and its NUL
    const std::uint64_t audioAt = ReadU64(b, text - 8);
    EXPECT_EQ(audioAt, image.project.seq->GetAudioDataPos());
    // The project chunk follows the text and ends the file.
    const std::size_t project = text + 4 + 9;
    EXPECT_EQ(ReadU32(b, project + 8) >> 16, std::uint32_t{CSeqChunk::kClassId});
    EXPECT_EQ(project + ReadU64(b, project), b.size());
    EXPECT_GT(audioAt, project);
    EXPECT_LT(audioAt, b.size());
    EXPECT_EQ(image.project.seq->GetFileVersionText(), CString(u"13.0.0.1"));
    // What this program writes must not read as an older program's project: loading a major-12
    // project moves its bus levels into the hardware output (again at every open), and loading
    // one below 13 replaces its surround configuration with the user's default.
    EXPECT_GT(image.project.seq->GetFileVersion(0), CSeq::kFirstCurrentMajor);
    EXPECT_GE(image.project.seq->GetFileVersion(0), 13);

    // The metrics of the saved project are kept for the program.
    EXPECT_EQ(CurrentProjectMetrics().trackCount, 2);
    EXPECT_EQ(CurrentProjectMetrics().compatibility.formatVersion, CString(u"4.0.0"));
}

// The head of a saved project written out by hand: root and version chunk,
// signature, the metrics with their four version chunks (the version record
// nested in the last), the audio-data offset and the version text. Only the
// two root lengths and the offset, which depend on the project chunk, are
// taken from the file.
TEST(VexilFile, TheHeadOfASavedProjectHasItsGoldenBytes) {
    track_fuzz::Project project;
    project.seq->SetText(0, CString(u"Song"));
    auto stream = MemoryStream();
    CVexilFile root(project.seq);
    ASSERT_EQ(root.Save(stream.Get(), TRUE), S_OK);
    ClearLoadedStreamDicts();
    Image saved = StreamBytes(stream.Get());
    saved.resize(Position(stream.Get()));
    ASSERT_GT(saved.size(), 200u);

    auto text = [](Bytes& b, std::string_view s) -> Bytes& {
        return b.u32(static_cast<std::uint32_t>(s.size() + 1)).text(s).u8(0);
    };
    Bytes record;
    record.u32(0);
    for (const char* s : {"Vexil", "Song", "4.0.0", "4.0.0", "3.0.0"})
        text(record, s);
    const Image compat = Bytes().u64(12 + record.data().size()).u32(0x101c0000).append(record);
    Bytes metrics;
    metrics.u64(12 + 36).u32(0x10010000);
    for (const std::uint32_t word : {0u, 0x7FFFFFFFu, 0u, 1u, 0u, 0u, 0u, 0u, 0u})
        metrics.u32(word);
    metrics.u64(12 + 5).u32(0x10010001).u32(1).u8(0);   // empty audio folder
    metrics.u64(12 + 4).u32(0x10010002).u32(0);         // audio document word
    metrics.u64(12 + compat.size()).u32(0x10010003).append(compat);
    Bytes head;
    head.u64(ReadU64(saved, 0)).u32(0x10000002).u64(ReadU64(saved, kHead)).u32(0x10000002);
    head.text(std::string_view("Quorvane_VEXIL\x1A", 15));
    head.u64(12 + metrics.data().size()).u32(0x10010003).append(metrics);
    const std::size_t offsetAt = head.data().size();
    head.u64(ReadU64(saved, offsetAt));
    text(head, "13.0.0.1");
    const Image& expected = head.data();
    ASSERT_LT(expected.size(), saved.size());
    EXPECT_EQ(Image(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(ReadU64(saved, 0), saved.size());
    EXPECT_EQ(ReadU64(saved, offsetAt), project.seq->GetAudioDataPos());
}

TEST(VexilFile, AProjectSavedUnderTheRootOpensWithItsVersionAndTracks) {
    RootImage image;
    ASSERT_EQ(image.result, S_OK);
    track_fuzz::Project fresh;
    ASSERT_EQ(LoadInto(fresh.seq, image.bytes), S_OK);
    EXPECT_EQ(fresh.seq->GetFileVersion(0), 13);
    EXPECT_EQ(fresh.seq->GetFileVersion(3), 1);
    EXPECT_TRUE(fresh.seq->HasTrackId(4));
    EXPECT_TRUE(fresh.seq->HasTrackId(9));
    EXPECT_EQ(fresh.seq->GetAudioDataPos(), image.project.seq->GetAudioDataPos());
}

// A project whose audio side has a bridge and a graph, so that legacy
// output and aux buses can be rebuilt in it.
struct BusProject {
    BusProject() {
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        factory.last->topologyOverride = &graph;
    }
    ~BusProject() {
        ClearLoadContext();
        ClearLegacyAuxContext();
        CSeq::Destroy(seq);
    }
    std::vector<std::u16string> BusNames() {
        std::vector<std::u16string> names;
        for (const auto& [id, node] : graph.nodes)
            if (!node->name.IsEmpty())
                names.push_back(node->name.str());
        return names;
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeSeqAudBridgeFactory bridges;
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::PlainLayouts layouts;
    CSeq* seq = nullptr;
};

// The chunk of `tag` among the siblings that start at `from` and end at `to`.
std::size_t FindChunk(const Image& b, std::size_t from, std::size_t to, std::uint32_t tag) {
    while (from + kHead <= to) {
        if (ReadU32(b, from + 8) == tag)
            return from;
        from += ReadU64(b, from);
    }
    ADD_FAILURE() << "no chunk " << std::hex << tag;
    return to;
}

// Inserts bytes at `at`, growing the chunks whose headers lie at `enclosing`
// and the audio-data offset stored at `offsetAt` by their size.
void InsertInto(Image& b, std::size_t at, const Image& bytes, std::initializer_list<std::size_t> enclosing,
                std::size_t offsetAt) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    for (const std::size_t header : enclosing)
        PutU64(b, header, ReadU64(b, header) + bytes.size());
    PutU64(b, offsetAt, ReadU64(b, offsetAt) + bytes.size());
}

// A project of an older version as its program wrote it: the metrics count
// one legacy output and two legacy aux buses, the project body carries the
// output record and the aux names, and opening it rebuilds all three buses.
// Saved again, it holds none of those records and opens as it is.
TEST(VexilFile, AnOlderProjectRebuildsItsLegacyOutputAndAuxBuses) {
    Image b;
    {
        BusProject original;
        auto stream = MemoryStream();
        CVexilFile root(original.seq);
        ASSERT_EQ(root.Save(stream.Get(), TRUE), S_OK);
        ClearLoadedStreamDicts();
        b = StreamBytes(stream.Get());
        b.resize(Position(stream.Get()));
    }
    const std::string version = "13.0.0.1";
    const std::size_t text = static_cast<std::size_t>(
                                 std::search(b.begin(), b.end(), version.begin(), version.end()) - b.begin()) -
                             4;
    const std::size_t offsetAt = text - 8;
    const std::size_t metrics = FindChunk(b, 39, text, 0x10010003);
    const std::size_t counts = FindChunk(b, metrics + kHead, metrics + ReadU64(b, metrics), 0x10010000) + kHead;
    const std::size_t project = text + 4 + version.size() + 1;
    const std::size_t body1 =
        FindChunk(b, project + kHead, project + ReadU64(b, project), std::uint32_t{CSeqChunk::kClassId} << 16 | 1);
    const std::size_t topo = body1 + kHead;
    ASSERT_EQ(ReadU32(b, topo + 8), std::uint32_t{CTopoConfig::kClassId} << 16 | CTopoConfig::kVersion);

    auto name = [](Bytes& out, std::string_view s) -> Bytes& {
        return out.u32(static_cast<std::uint32_t>(s.size() + 1)).text(s).u8(0);
    };
    Bytes auxNames;
    name(name(auxNames, "Reverb"), "Delay");
    const Image aux = Bytes()
                          .u64(kHead + auxNames.data().size())
                          .u32(std::uint32_t{CLegacyAuxConfig::kClassId} << 16)
                          .append(auxNames);
    InsertInto(b, topo + ReadU64(b, topo), aux, {0, kHead, project, body1}, offsetAt);
    Bytes output;
    name(output.u32(0).u32(0), "Out A");
    const Image outputs = Bytes()
                              .u64(kHead + output.data().size())
                              .u32(std::uint32_t{CTopoConfig::kClassId} << 16)
                              .append(output);
    InsertInto(b, topo + kHead, outputs, {0, kHead, project, body1, topo}, offsetAt);
    // The counts: output count is the fourth word, aux count the seventh.
    const std::uint32_t outputCount = 1, auxCount = 2;
    std::memcpy(b.data() + counts + 12, &outputCount, 4);
    std::memcpy(b.data() + counts + 24, &auxCount, 4);
    std::memcpy(b.data() + text + 4, "11.0.0.0", 8);

    BusProject opened;
    std::vector<std::u16string> expected = opened.BusNames();
    ASSERT_EQ(LoadInto(opened.seq, b), S_OK);
    EXPECT_EQ(opened.seq->GetFileVersion(0), 11);
    for (const char16_t* added : {u"Delay", u"Out A", u"Reverb"})
        expected.push_back(added);
    std::sort(expected.begin(), expected.end());
    std::vector<std::u16string> names = opened.BusNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Each aux bus feeds the rebuilt output bus.
    const std::int32_t outBus = GetSavedOutputBusId(0);
    ASSERT_NE(opened.graph.At(outBus), nullptr);
    for (const std::int32_t a : {0, 1})
        EXPECT_EQ(opened.graph.PeerOf(GetSavedAuxBusId(a), 0), outBus) << a;

    auto again = MemoryStream();
    CVexilFile root(opened.seq);
    ASSERT_EQ(root.Save(again.Get(), TRUE), S_OK);
    ClearLoadedStreamDicts();
    Image saved = StreamBytes(again.Get());
    saved.resize(Position(again.Get()));
    BusProject reopened;
    const std::vector<std::u16string> before = reopened.BusNames();
    EXPECT_EQ(LoadInto(reopened.seq, saved), S_OK);
    EXPECT_EQ(reopened.BusNames(), before);
}

TEST(VexilFile, TheBlankSignatureOfOlderFilesOpens) {
    RootImage image;
    Image blank = image.bytes;
    blank[24 + 8] = ' ';
    track_fuzz::Project fresh;
    EXPECT_EQ(LoadInto(fresh.seq, blank), S_OK);
    EXPECT_TRUE(fresh.seq->HasTrackId(9));
    Image other = image.bytes;
    other[24] = 'X';
    track_fuzz::Project refused;
    EXPECT_EQ(LoadInto(refused.seq, other), E_FAIL);
}

// Without tracks, so that the renumbering of older projects' tracks plays
// no part.
TEST(VexilFile, FilesOfBuildsNoLongerReadAreRefused) {
    RootImage image(false);
    const struct {
        const char* text;
        HRESULT expected;
    } cases[] = {
        {"10.5.0.268", CVexilFile::kOldBuild},
        {"10.5.0.0", CVexilFile::kOldBuild},
        {"10.5.0.269", S_OK},
        {"10.5.1.0", S_OK},
        {"11.0.0.0", S_OK},
    };
    for (const auto& c : cases) {
        track_fuzz::Project fresh;
        EXPECT_EQ(LoadInto(fresh.seq, WithVersionText(image, c.text)), c.expected) << c.text;
        EXPECT_EQ(fresh.seq->GetFileVersionText(), CString(c.text)) << c.text;
    }
}

TEST(VexilFile, RootVersionZeroIsAnOldBuildAndVersionThreeANewerFormat) {
    {
        track_fuzz::Project fresh;
        SetSeqLastError(S_OK);
        EXPECT_EQ(LoadInto(fresh.seq, Bytes().u64(12).u32(0x10000000)), CVexilFile::kOldBuild);
        EXPECT_EQ(fresh.seq->GetFileVersionText(), CString(u"10.5.0.255"));
        EXPECT_EQ(GetSeqLastError(), CVexilFile::kOldBuild);
    }
    {
        track_fuzz::Project fresh;
        const Image newer = Bytes().u64(28).u32(0x10000003).u64(16).u32(0x10000003).u32(7);
        EXPECT_EQ(LoadInto(fresh.seq, newer), CVexilFile::kNewerFormat);
        EXPECT_EQ(GetSeqLastError(), CVexilFile::kNewerFormat);
    }
    {
        // A known body beside a newer one: the newer is skipped, the file opens.
        RootImage image;
        const Image& body = image.bytes;
        const std::uint64_t v2 = ReadU64(body, kHead);
        Image both = Bytes().u64(kHead + v2 + 16).u32(0x10000003).data();
        both.insert(both.end(), body.begin() + kHead, body.end());
        const Image newerBody = Bytes().u64(16).u32(0x10000003).u32(7);
        both.insert(both.end(), newerBody.begin(), newerBody.end());
        track_fuzz::Project fresh;
        EXPECT_EQ(LoadInto(fresh.seq, both), S_OK);
        EXPECT_TRUE(fresh.seq->HasTrackId(9));
    }
    SetSeqLastError(S_OK);
}

TEST(VexilFile, HeaderCheckAnswersAndLeavesThePositionAlone) {
    RootImage image;
    Image signatureless = image.bytes;
    signatureless[30] = '-';
    const struct {
        Image bytes;
        HRESULT expected;
    } cases[] = {
        {image.bytes, S_OK},
        {signatureless, E_FAIL},
        {Bytes().u64(20).u32(0x10020005).u64(0).data(), 1},
        // A root of a newer version is left to its loader.
        {Bytes().u64(24).u32(0x10000002).u64(12).u32(0x10000007).data(), E_FAIL},
        {Bytes().u64(20).u32(0x10020001).u64(0).data(), E_FAIL},
        {Bytes().u64(24).u32(0x10000002).data(), E_FAIL},
    };
    for (const auto& c : cases) {
        Image padded = Bytes().text("pad").append(c.bytes);
        auto stream = MemoryStream(padded);
        ASSERT_EQ(stream->Seek(MakeLargeInteger(3), STREAM_SEEK_SET, nullptr), S_OK);
        CVexilFile root;
        EXPECT_EQ(root.CheckHeader(stream.Get()), c.expected);
        EXPECT_EQ(Position(stream.Get()), 3u);
    }
    CVexilFile root;
    EXPECT_EQ(root.CheckHeader(nullptr), E_POINTER);
}

TEST(VexilFile, PartialLoadsReadTheHeadOnly) {
    RootImage image;
    auto stream = MemoryStream(image.bytes);
    CVexilFile head;  // no project needed
    ASSERT_EQ(head.LoadMetrics(stream.Get()), S_OK);
    EXPECT_EQ(Position(stream.Get()), 0u);
    EXPECT_EQ(head.GetMetrics().trackCount, 2);
    EXPECT_EQ(head.GetMetrics().compatibility.minimumReaderVersion, CString(u"3.0.0"));

    // The project's audio section saved nothing: there is no audio to unpack.
    CVexilFile audio;
    EXPECT_EQ(audio.LoadToAudioData(stream.Get()), 1);
    EXPECT_EQ(Position(stream.Get()), image.project.seq->GetAudioDataPos() + 4);

    // The full load still works on the same stream afterwards.
    Rewind(stream.Get());
    track_fuzz::Project fresh;
    CVexilFile root(fresh.seq);
    EXPECT_EQ(root.Load(stream.Get()), S_OK);
    ClearLoadedStreamDicts();
    EXPECT_TRUE(fresh.seq->HasTrackId(4));
}

TEST(VexilFile, AProjectFileOnDiskHoldsTheRootAndItsTableEntry) {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                         ("vexil_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "project.vx";
    track_fuzz::Project original;
    ASSERT_NE(CTrack::CreateTrack(original.seq, 3, 0, 1), nullptr);
    {
        CStreamFile file;
        ASSERT_TRUE(file.Open(path, CStreamFile::Mode::kCreate));
        CFileStreamTOC stream(&file, TRUE, 0x1000, nullptr);
        CVexilFile root(original.seq);
        ASSERT_EQ(root.Save(&stream, TRUE), S_OK);
        ASSERT_EQ(stream.Finish(), S_OK);
        ClearLoadedStreamDicts();
    }
    {
        CStreamFile file;
        ASSERT_TRUE(file.Open(path, CStreamFile::Mode::kRead));
        HRESULT result = E_UNEXPECTED;
        CFileStreamTOC stream(&file, FALSE, 0x1000, &result);
        ASSERT_EQ(result, S_OK);
        CVexilFile peek;
        EXPECT_EQ(peek.CheckHeader(&stream), S_OK);
        ASSERT_EQ(peek.LoadMetrics(&stream), S_OK);
        EXPECT_EQ(peek.GetMetrics().trackCount, 1);
        track_fuzz::Project opened;
        CVexilFile root(opened.seq);
        EXPECT_EQ(root.Load(&stream), S_OK);
        ClearLoadedStreamDicts();
        EXPECT_TRUE(opened.seq->HasTrackId(3));
    }
    fs::remove_all(dir);
}

}  // namespace
