// Project-file streams: the stream over a file, the table of contents and its
// stored form, saving and opening a tree of chunks through a real file, and
// what opening makes of damaged or foreign files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "foundation/persist/persist_toc.h"
#include "platform/com/task_mem.h"
#include "tests/support/persist_fixtures.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kRoot = 0x1000;
constexpr std::uint16_t kTrack = 0x1003;
constexpr std::uint16_t kPlain = 0x1010;  // not entered in the table

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("file_stream_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Path(const char* name) const { return m_dir / name; }

    static Image ReadAll(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return Image(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const fs::path& p, const Image& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // A file just over one buffer load long, its bytes varied enough that a
    // field read from the wrong place shows.
    static constexpr std::uint32_t kTotal = CBufferedStreamFile::kBufferBytes + 300;
    Image WritePatterned(const char* name) const {
        Image bytes(kTotal);
        for (std::uint32_t i = 0; i < kTotal; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 151u) ^ (i >> 8));
        WriteAll(Path(name), bytes);
        return bytes;
    }

    fs::path m_dir;
};

// A project in small: a version-1 root in the table with three tracks in the
// table and one record that is not.
struct Project {
    TestRecord root{kRoot, 1, true};
    TestRecord tracks[3] = {{kTrack, 0, true}, {kTrack, 0, true}, {kTrack, 0, true}};
    TestRecord plain{kPlain, 0, false};

    explicit Project(bool withValues) {
        root.bodies[0] = {withValues ? 0xA0u : 0u};
        root.bodies[1] = {withValues ? 0xA1u : 0u};
        for (int i = 0; i < 3; ++i) {
            tracks[i].bodies[0] = {withValues ? 0x100u + i : 0u};
            root.children.push_back(&tracks[i]);
        }
        plain.bodies[0] = {withValues ? 0xBBu : 0u};
        root.children.push_back(&plain);
    }
};

// Byte sizes of the saved project: the root chunk holds nested chunks for
// versions 0 and 1; version 1's body is a u32 and four 16-byte chunks.
constexpr std::uint64_t kRootV0 = 16;
constexpr std::uint64_t kRootV1 = 12 + 4 + 4 * 16;
constexpr std::uint64_t kRootSize = 12 + kRootV0 + kRootV1;
constexpr std::uint64_t kFirstTrack = 12 + kRootV0 + 12 + 4;

HRESULT SaveProject(CStreamFile* file, Project& p) {
    CFileStreamTOC stream(file, TRUE, kRoot, nullptr);
    const HRESULT hr = p.root.Save(&stream, TRUE);
    if (FAILED(hr))
        return hr;
    return stream.Finish();
}

TEST(PersistTOC, StoredFormIsSortedFourteenByteEntries) {
    CZrbPersistTOC toc;
    ASSERT_EQ(toc.AddEntry(kTrack, 0x300, nullptr), S_OK);
    ASSERT_EQ(toc.AddEntry(kRoot, 0, nullptr), S_OK);
    std::uint32_t index = 99;
    ASSERT_EQ(toc.AddEntry(kTrack, 0x1122334455, &index), S_OK);
    EXPECT_EQ(index, 1u);

    auto stream = MemoryStream();
    ASSERT_EQ(toc.Save(stream.Get(), TRUE), S_OK);
    const Image expected = Bytes()
                               .u64(58)
                               .u32(0x00010000)
                               .u32(3)
                               .u16(0x1000)
                               .u32(0)
                               .u64(0)
                               .u16(0x1003)
                               .u32(0)
                               .u64(0x300)
                               .u16(0x1003)
                               .u32(1)
                               .u64(0x1122334455);
    EXPECT_EQ(StreamBytes(stream.Get()), expected);

    CZrbPersistTOC back;
    back.AddEntry(0x7777, 1, nullptr);  // cleared by the load
    Rewind(stream.Get());
    ASSERT_EQ(back.Load(stream.Get()), S_OK);
    EXPECT_EQ(back.GetEntryCount(), 3u);
    std::uint64_t pos = 0;
    EXPECT_EQ(back.FindEntry(kTrack, 1, &pos), S_OK);
    EXPECT_EQ(pos, 0x1122334455u);
    EXPECT_EQ(back.FindEntry(0x7777, 0, &pos), E_FAIL);
}

TEST(PersistTOC, TableOperations) {
    CZrbPersistTOC toc;
    std::uint32_t index = 0;
    std::uint64_t pos = 0;
    std::uint32_t mode = 0;
    ASSERT_EQ(toc.GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(toc.GetMode(nullptr), E_INVALIDARG);
    EXPECT_EQ(toc.FindEntry(1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(toc.NextIndex(1, nullptr), E_INVALIDARG);

    // A class never seen counts from 0.
    ASSERT_EQ(toc.NextIndex(0x55, &index), S_OK);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(toc.NextIndex(0x55, &index), S_OK);
    EXPECT_EQ(index, 1u);

    // Adding under a key that exists fails and keeps the counter.
    ASSERT_EQ(toc.AddEntry(0x66, 100, &index), S_OK);
    ASSERT_EQ(toc.ResetIndex(0x66), S_OK);
    EXPECT_EQ(toc.AddEntry(0x66, 200, &index), E_FAIL);
    ASSERT_EQ(toc.FindEntry(0x66, 0, &pos), S_OK);
    EXPECT_EQ(pos, 100u);
    ASSERT_EQ(toc.NextIndex(0x66, &index), S_OK);
    EXPECT_EQ(index, 0u);

    EXPECT_EQ(toc.RemoveEntry(0x66, 0), S_OK);
    EXPECT_EQ(toc.RemoveEntry(0x66, 0), S_FALSE);
    EXPECT_EQ(toc.ResetIndex(0x77), S_FALSE);
    EXPECT_EQ(toc.Clear(), S_OK);
    ASSERT_EQ(toc.NextIndex(0x55, &index), S_OK);
    EXPECT_EQ(index, 0u) << "counters restart after Clear";

    using platform::com::uuidof;
    void* p = nullptr;
    ASSERT_EQ(toc.QueryInterface(uuidof<IPersistTOC>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IPersistTOC*>(&toc));
    IPersistTOC* asToc = static_cast<IPersistTOC*>(&toc);
    ASSERT_EQ(asToc->QueryInterface(uuidof<IUnknown>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IPersistStreamInit*>(&toc));
    EXPECT_EQ(toc.IsExcludedFromTOC(), TRUE);
}

TEST(PersistTOC, LoadTakesAnyOrderAndRefusesARepeatedKey) {
    struct Entry {
        std::uint16_t classId;
        std::uint32_t index;
        std::uint64_t position;
    };
    auto stored = [](const std::vector<Entry>& entries) {
        Bytes bytes;
        bytes.u64(16 + 14 * entries.size()).u32(0x00010000).u32(static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries)
            bytes.u16(e.classId).u32(e.index).u64(e.position);
        return bytes.data();
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"sorted", {{0x1003, 0, 16}, {0x1003, 1, 32}, {0x1004, 0, 48}}, S_OK},
        {"unsorted", {{0x1004, 0, 48}, {0x1003, 1, 32}, {0x1003, 0, 16}}, S_OK},
        {"repeat of the last key", {{0x1003, 0, 16}, {0x1003, 0, 32}}, E_FAIL},
        {"repeat of an earlier key", {{0x1003, 0, 16}, {0x1004, 0, 48}, {0x1003, 0, 32}}, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = MemoryStream(stored(c.entries));
        CZrbPersistTOC toc;
        ASSERT_EQ(toc.Load(stream.Get()), c.expected);
        if (c.expected != S_OK)
            continue;
        EXPECT_EQ(toc.GetEntryCount(), c.entries.size());
        for (const Entry& e : c.entries) {
            std::uint64_t pos = 0;
            ASSERT_EQ(toc.FindEntry(e.classId, e.index, &pos), S_OK);
            EXPECT_EQ(pos, e.position);
        }
    }
}

// A table of several hundred entries added class by class in turn, as a
// save adds them, is stored in key order and loads back whole; a stored
// count beyond the entries present keeps the whole entries before the cut
// and fails the load.
TEST(PersistTOC, LargeTablesRoundTripAndACutOneKeepsItsWholeEntries) {
    constexpr std::uint16_t kClasses[] = {0x1010, 0x1003, 0x1007};
    constexpr std::uint32_t kPerClass = 100;
    CZrbPersistTOC toc;
    for (std::uint32_t i = 0; i < kPerClass; ++i)
        for (const std::uint16_t c : kClasses)
            ASSERT_EQ(toc.AddEntry(c, std::uint64_t{c} << 20 | i, nullptr), S_OK);
    auto stream = MemoryStream();
    ASSERT_EQ(toc.Save(stream.Get(), TRUE), S_OK);
    const Image saved = StreamBytes(stream.Get());
    constexpr std::size_t kHead = 12 + 4;  // chunk header and count
    ASSERT_EQ(saved.size(), kHead + 14 * 3 * kPerClass);
    std::uint16_t firstClass = 0;
    std::uint32_t lastIndex = 0;
    std::memcpy(&firstClass, saved.data() + kHead, 2);
    std::memcpy(&lastIndex, saved.data() + saved.size() - 12, 4);
    EXPECT_EQ(firstClass, 0x1003);
    EXPECT_EQ(lastIndex, kPerClass - 1);

    struct Case {
        const char* name;
        std::size_t keep;       // bytes of the saved table kept
        std::size_t wholeEntries;
        HRESULT expected;
    };
    const Case cases[] = {
        {"whole", saved.size(), 3 * kPerClass, S_OK},
        {"cut inside an entry", kHead + 14 * 250 + 9, 250, STG_E_READFAULT},
        {"cut after an entry", kHead + 14 * 131, 131, STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = MemoryStream(Image(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.keep)));
        CZrbPersistTOC back;
        back.AddEntry(0x7777, 1, nullptr);  // cleared by the load
        // The body alone, past the chunk header: its count, not the chunk's
        // length, meets the end of the stream.
        ASSERT_EQ(in->Seek(MakeLargeInteger(12), STREAM_SEEK_SET, nullptr), S_OK);
        CPersistDDX ddx(in.Get(), FALSE, FALSE);
        EXPECT_EQ(back.Persist(persist_ids::kPersistTOC.tag(), &ddx), c.expected);
        EXPECT_EQ(back.GetEntryCount(), c.wholeEntries);
        // Entries are stored class by class in key order.
        std::size_t found = 0;
        for (const std::uint16_t cls : {std::uint16_t{0x1003}, std::uint16_t{0x1007}, std::uint16_t{0x1010}})
            for (std::uint32_t i = 0; i < kPerClass; ++i) {
                std::uint64_t pos = 0;
                if (back.FindEntry(cls, i, &pos) == S_OK) {
                    EXPECT_EQ(pos, std::uint64_t{cls} << 20 | i);
                    ++found;
                }
            }
        EXPECT_EQ(found, c.wholeEntries);
    }
}

TEST_F(FileStreamTest, ProjectRoundTripsThroughAFile) {
    Project saved(true);
    CStreamFile out;
    ASSERT_TRUE(out.Open(Path("p.vx"), CStreamFile::Mode::kCreate));
    ASSERT_EQ(SaveProject(&out, saved), S_OK);
    ASSERT_EQ(out.Close(), CStreamFile::Status::kOk);

    // The root chunk, then the table: the root and the three tracks, in the
    // order in which they were saved; the plain record is not entered.
    const Image bytes = ReadAll(Path("p.vx"));
    ASSERT_EQ(bytes.size(), kRootSize + 16 + 4 * 14);
    const Image toc(bytes.begin() + kRootSize, bytes.end());
    const Image expected = Bytes()
                               .u64(72)
                               .u32(0x00010000)
                               .u32(4)
                               .u16(0x1000)
                               .u32(0)
                               .u64(0)
                               .u16(0x1003)
                               .u32(0)
                               .u64(kFirstTrack)
                               .u16(0x1003)
                               .u32(1)
                               .u64(kFirstTrack + 16)
                               .u16(0x1003)
                               .u32(2)
                               .u64(kFirstTrack + 32);
    EXPECT_EQ(toc, expected);

    CStreamFile in;
    ASSERT_TRUE(in.Open(Path("p.vx"), CStreamFile::Mode::kRead));
    HRESULT result = E_UNEXPECTED;
    CFileStreamTOC stream(&in, FALSE, kRoot, &result);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(Position(&stream), 0u);
    Project loaded(false);
    ASSERT_EQ(loaded.root.Load(&stream), S_OK);
    EXPECT_EQ(loaded.root.loaded[1], std::vector<std::uint32_t>{0xA1});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.tracks[i].loaded[0], std::vector<std::uint32_t>{0x100u + i});
    }
    EXPECT_EQ(loaded.plain.loaded[0], std::vector<std::uint32_t>{0xBB});

    // Any track can be read again through the table, the position kept.
    TestRecord again(kTrack, 0, true);
    again.bodies[0] = {0};
    const std::uint64_t before = Position(&stream);
    ASSERT_EQ(again.LoadFromTOC(&stream, 2, TRUE), S_OK);
    EXPECT_EQ(again.loaded[0], std::vector<std::uint32_t>{0x102});
    EXPECT_EQ(Position(&stream), before);
}

// The table decides where each participating object is read: with the
// entries of the first two tracks swapped, those tracks come back swapped.
TEST_F(FileStreamTest, ObjectsAreReadWhereTheTableSays) {
    Project saved(true);
    {
        CStreamFile out;
        ASSERT_TRUE(out.Open(Path("p.vx"), CStreamFile::Mode::kCreate));
        ASSERT_EQ(SaveProject(&out, saved), S_OK);
    }
    Image bytes = ReadAll(Path("p.vx"));
    // Entries 1 and 2 are tracks 0 and 1; swap their positions.
    const std::size_t entries = kRootSize + 16;
    std::swap_ranges(bytes.begin() + entries + 14 + 6, bytes.begin() + entries + 14 + 14,
                     bytes.begin() + entries + 28 + 6);
    WriteAll(Path("p.vx"), bytes);

    CStreamFile in;
    ASSERT_TRUE(in.Open(Path("p.vx"), CStreamFile::Mode::kRead));
    HRESULT result = E_UNEXPECTED;
    CFileStreamTOC stream(&in, FALSE, kRoot, &result);
    ASSERT_EQ(result, S_OK);
    Project loaded(false);
    ASSERT_EQ(loaded.root.Load(&stream), S_OK);
    EXPECT_EQ(loaded.tracks[0].loaded[0], std::vector<std::uint32_t>{0x101});
    EXPECT_EQ(loaded.tracks[1].loaded[0], std::vector<std::uint32_t>{0x100});
    EXPECT_EQ(loaded.tracks[2].loaded[0], std::vector<std::uint32_t>{0x102});
}

TEST_F(FileStreamTest, FilesWithoutAUsableTableOpenInSequence) {
    Project saved(true);
    {
        CStreamFile out;
        ASSERT_TRUE(out.Open(Path("p.vx"), CStreamFile::Mode::kCreate));
        ASSERT_EQ(SaveProject(&out, saved), S_OK);
    }
    const Image full = ReadAll(Path("p.vx"));
    const Image rootOnly(full.begin(), full.begin() + kRootSize);
    struct Case {
        const char* name;
        Image bytes;
        bool rootLoads;
    };
    const std::vector<Case> cases = {
        {"root chunk only", rootOnly, true},
        {"another class first", Bytes().u64(16).u32(0x20000000).u32(1).append(rootOnly), false},
        {"zero length after the root", Bytes().append(rootOnly).u64(0).u32(0x00010000), true},
        // A table whose header was written but not its length, as a save that
        // ran out of space leaves it: the scan must stop, not run backwards.
        {"length below a header after the root", Bytes().append(rootOnly).u64(8).u32(0x00010000),
         true},
        {"empty file", Image{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("q.vx"), c.bytes);
        CStreamFile in;
        ASSERT_TRUE(in.Open(Path("q.vx"), CStreamFile::Mode::kRead));
        HRESULT result = E_UNEXPECTED;
        CFileStreamTOC stream(&in, FALSE, kRoot, &result);
        EXPECT_EQ(result, S_FALSE);
        EXPECT_EQ(Position(&stream), 0u);
        if (c.rootLoads) {
            Project loaded(false);
            ASSERT_EQ(loaded.root.Load(&stream), S_OK);
            EXPECT_EQ(loaded.tracks[1].loaded[0], std::vector<std::uint32_t>{0x101});
        }
    }
}

// A file cut at every byte: opening and loading never crash or leak, and
// each cut gives the outcome its position calls for.
TEST_F(FileStreamTest, TruncatedFileFailsCleanlyAtEveryCut) {
    Project saved(true);
    {
        CStreamFile out;
        ASSERT_TRUE(out.Open(Path("p.vx"), CStreamFile::Mode::kCreate));
        ASSERT_EQ(SaveProject(&out, saved), S_OK);
    }
    const Image full = ReadAll(Path("p.vx"));
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteAll(Path("cut.vx"), Image(full.begin(), full.begin() + cut));
        CStreamFile in;
        ASSERT_TRUE(in.Open(Path("cut.vx"), CStreamFile::Mode::kRead));
        HRESULT result = E_UNEXPECTED;
        CFileStreamTOC stream(&in, FALSE, kRoot, &result);
        Project loaded(false);
        if (cut == full.size()) {
            EXPECT_EQ(result, S_OK);
            EXPECT_EQ(loaded.root.Load(&stream), S_OK);
        } else if (cut >= kRootSize + 12) {
            // The table's header is there but its body is not.
            EXPECT_EQ(result, STG_E_READFAULT);
        } else {
            // No table found: the root is read in sequence, and loads only
            // when it is whole.
            EXPECT_EQ(result, S_FALSE);
            const HRESULT hr = loaded.root.Load(&stream);
            if (cut >= kRootSize) {
                EXPECT_EQ(hr, S_OK);
            } else {
                EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
            }
        }
    }
}

// A file whose writes fail once it holds `capacity` bytes.
class FullDiskFile : public CStreamFile {
public:
    explicit FullDiskFile(std::uint64_t capacity) : m_capacity(capacity) {}
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
        std::uint64_t pos = 0;
        Seek(0, SEEK_CUR, &pos);
        const std::uint64_t room = pos < m_capacity ? m_capacity - pos : 0;
        const auto fits = static_cast<std::uint32_t>(std::min<std::uint64_t>(cb, room));
        Status s = CStreamFile::Write(pv, fits, put);
        if (s == Status::kOk && fits < cb)
            s = Status::kDiskFull;
        return s;
    }

private:
    std::uint64_t m_capacity;
};

TEST_F(FileStreamTest, SaveToAFullDiskReportsTheFailure) {
    {
        // The root fits, the table does not: Finish reports it.
        Project saved(true);
        FullDiskFile out(kRootSize + 8);
        ASSERT_TRUE(out.Open(Path("full.vx"), CStreamFile::Mode::kCreate));
        CFileStreamTOC stream(&out, TRUE, kRoot, nullptr);
        ASSERT_EQ(saved.root.Save(&stream, TRUE), S_OK);
        EXPECT_EQ(stream.Finish(), STG_E_MEDIUMFULL);
        EXPECT_FALSE(stream.IsFinished());
    }
    {
        // What that save left behind opens without a table and loads in sequence.
        CStreamFile in;
        ASSERT_TRUE(in.Open(Path("full.vx"), CStreamFile::Mode::kRead));
        HRESULT result = E_UNEXPECTED;
        CFileStreamTOC stream(&in, FALSE, kRoot, &result);
        EXPECT_EQ(result, S_FALSE);
        Project loaded(false);
        EXPECT_EQ(loaded.root.Load(&stream), S_OK);
    }
    {
        // The device itself: every write to it fails for want of space.
        Project saved(true);
        CStreamFile devFull;
        if (!devFull.Open("/dev/full", CStreamFile::Mode::kReadWrite))
            GTEST_SKIP();
        EXPECT_EQ(SaveProject(&devFull, saved), STG_E_MEDIUMFULL);
    }
}

TEST_F(FileStreamTest, DestroyingAWritingStreamAppendsTheTable) {
    Project saved(true);
    CStreamFile out;
    ASSERT_TRUE(out.Open(Path("p.vx"), CStreamFile::Mode::kCreate));
    {
        CFileStreamTOC stream(&out, TRUE, kRoot, nullptr);
        ASSERT_EQ(saved.root.Save(&stream, TRUE), S_OK);
    }
    out.Close();
    EXPECT_EQ(ReadAll(Path("p.vx")).size(), kRootSize + 16 + 4 * 14);
}

TEST_F(FileStreamTest, StreamOperations) {
    CStreamFile file;
    ASSERT_TRUE(file.Open(Path("s.bin"), CStreamFile::Mode::kCreate));
    CFileStream stream(&file);
    ULONG n = 0;
    ASSERT_EQ(stream.Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);

    struct SeekCase {
        const char* name;
        std::int64_t move;
        DWORD origin;
        HRESULT expected;
        std::uint64_t position;  // where the stream is afterwards
    };
    const SeekCase cases[] = {
        {"back one from the end", -1, STREAM_SEEK_CUR, S_OK, 5},
        {"to the start", 0, STREAM_SEEK_SET, S_OK, 0},
        {"2^32 is beyond 32 bits", std::int64_t{1} << 32, STREAM_SEEK_SET, E_NOTIMPL, 0},
        {"2^31 is beyond the signed range", std::int64_t{1} << 31, STREAM_SEEK_SET, E_NOTIMPL, 0},
        {"before the start", -1, STREAM_SEEK_SET, E_UNEXPECTED, 0},
        {"from the end", -2, STREAM_SEEK_END, S_OK, 4},
        {"largest position", 0x7FFFFFFF, STREAM_SEEK_SET, S_OK, 0x7FFFFFFF},
        {"past the largest position", 1, STREAM_SEEK_CUR, E_NOTIMPL, 0x7FFFFFFF},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        ULARGE_INTEGER pos{};
        EXPECT_EQ(stream.Seek(MakeLargeInteger(c.move), c.origin, &pos), c.expected);
        EXPECT_EQ(Position(&stream), c.position);
    }

    ASSERT_EQ(stream.Seek(MakeLargeInteger(4), STREAM_SEEK_SET, nullptr), S_OK);
    char buf[8] = {};
    ASSERT_EQ(stream.Read(buf, 8, &n), S_OK) << "a short read is not an error";
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");

    STATSTG st{};
    ASSERT_EQ(stream.Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    EXPECT_EQ(std::u16string(st.pwcsName), u"FileStream");
    EXPECT_EQ(st.cbSize.QuadPart, 6u);
    CoTaskMemFree(st.pwcsName);
    ASSERT_EQ(stream.Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);

    using platform::com::uuidof;
    void* p = nullptr;
    ASSERT_EQ(stream.QueryInterface(uuidof<IStream>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IStream*>(&stream));
    EXPECT_EQ(stream.QueryInterface(uuidof<ISequentialStream>(), &p), E_NOINTERFACE);
    EXPECT_EQ(stream.QueryInterface(uuidof<IPersistTOC>(), &p), E_NOINTERFACE);
    // An unbuffered file has no bytes to lend.
    EXPECT_EQ(stream.QueryInterface(uuidof<IStreamPeek>(), &p), E_NOINTERFACE);
    EXPECT_EQ(stream.SetSize(MakeULargeInteger(0)), E_NOTIMPL);
    EXPECT_EQ(stream.Clone(nullptr), E_NOTIMPL);

    // A write the file refuses for another reason than space is E_FAIL.
    CStreamFile readOnly;
    ASSERT_TRUE(readOnly.Open(Path("s.bin"), CStreamFile::Mode::kRead));
    CFileStream ro(&readOnly);
    EXPECT_EQ(ro.Write("x", 1, &n), E_FAIL);
}

// Over a buffered file the stream lends the bytes from its position and a
// seek passes over them; at the end it lends none.
TEST_F(FileStreamTest, BufferedFileStreamLendsItsBytes) {
    {
        std::ofstream out(Path("lend.bin"), std::ios::binary);
        out << "0123456789";
    }
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(Path("lend.bin"), CStreamFile::Mode::kRead));
    CFileStream stream(&file);
    IStreamPeek* peek = nullptr;
    ASSERT_EQ(stream.QueryInterface(platform::com::uuidof<IStreamPeek>(), reinterpret_cast<void**>(&peek)),
              S_OK);
    ASSERT_NE(peek, nullptr);
    const std::uint8_t* data = nullptr;
    ULONG available = 0;
    ASSERT_EQ(stream.Seek(MakeLargeInteger(3), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(peek->PeekRead(4, &data, &available), S_OK);
    ASSERT_EQ(available, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), available), "3456789");
    EXPECT_EQ(Position(&stream), 3u);
    ASSERT_EQ(stream.Seek(MakeLargeInteger(7), STREAM_SEEK_CUR, nullptr), S_OK);
    ASSERT_EQ(peek->PeekRead(4, &data, &available), S_OK);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(peek->PeekRead(4, nullptr, &available), E_POINTER);
}

// A buffered file whose reads are counted: a class derived from the
// buffered file keeps its own Read even for bytes the buffer holds.
class CountingBufferedFile final : public CBufferedStreamFile {
public:
    int reads = 0;
    Status Read(void* pv, std::uint32_t cb, std::uint32_t* got) override {
        ++reads;
        return CBufferedStreamFile::Read(pv, cb, got);
    }
};

// Fields of every small size and a few larger ones, read in turn through the
// stream across the end of the first buffer load, give the file's bytes.
TEST_F(FileStreamTest, FieldReadsGiveTheFileBytesOverEveryFile) {
    const Image expected = WritePatterned("fields.bin");

    CBufferedStreamFile plain;
    CountingBufferedFile counted;
    for (CBufferedStreamFile* file : {&plain, static_cast<CBufferedStreamFile*>(&counted)}) {
        SCOPED_TRACE(file == &plain ? "plain" : "derived");
        ASSERT_TRUE(file->Open(Path("fields.bin"), CStreamFile::Mode::kRead));
        CFileStream stream(file);
        const std::uint32_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 300};
        std::uint32_t at = 0;
        int reads = 0;
        while (at < kTotal) {
            const std::uint32_t want = std::min(sizes[reads % std::size(sizes)], kTotal - at);
            std::uint8_t got[300 + 2] = {};
            got[want] = 0xEE;  // a guard byte just past the field
            ULONG n = 0;
            ASSERT_EQ(stream.Read(got, want, &n), S_OK);
            ASSERT_EQ(n, want);
            ASSERT_TRUE(std::equal(got, got + want, expected.begin() + at)) << want << " at " << at;
            ASSERT_EQ(got[want], 0xEE) << "a read of " << want << " wrote past its field";
            at += want;
            ++reads;
        }
        EXPECT_EQ(Position(&stream), kTotal);
        ULONG n = 7;
        std::uint8_t past = 0;
        EXPECT_EQ(stream.Read(&past, 1, &n), S_OK);
        EXPECT_EQ(n, 0u) << "nothing is left at the end";
        if (file == &counted) {
            EXPECT_EQ(counted.reads, reads + 1);
        }
    }
}

// A file stream whose reads are counted: a class derived from the stream
// keeps its own Read for every field an exchange takes.
class CountingFileStream final : public CFileStream {
public:
    using CFileStream::CFileStream;
    int reads = 0;
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        ++reads;
        return CFileStream::Read(pv, cb, pcbRead);
    }
};

// A load's field exchanges and its bytes-left questions give the file's
// bytes and sizes across the end of a buffer load, whether they take the
// buffered file's held bytes directly or go through a derived file or stream.
TEST_F(FileStreamTest, ExchangedFieldsAndBytesLeftAgreeOverEveryStream) {
    const Image expected = WritePatterned("exchanged.bin");

    enum Kind { kPlainFile, kDerivedFile, kDerivedStream };
    for (const Kind kind : {kPlainFile, kDerivedFile, kDerivedStream}) {
        SCOPED_TRACE(kind);
        CBufferedStreamFile plainFile;
        CountingBufferedFile countedFile;
        CBufferedStreamFile* file = kind == kDerivedFile ? &countedFile : &plainFile;
        ASSERT_TRUE(file->Open(Path("exchanged.bin"), CStreamFile::Mode::kRead));
        CFileStream plainStream(file);
        CountingFileStream countedStream(file);
        IStream* stream = kind == kDerivedStream ? static_cast<IStream*>(&countedStream) : &plainStream;
        EXPECT_EQ(CFileStream::ExactlyOf(stream), kind == kDerivedStream ? nullptr : &plainStream);

        CPersistDDX ddx(stream, FALSE, FALSE);
        const std::uint32_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 300};
        std::uint32_t at = 0;
        int exchanges = 0;
        while (at < kTotal) {
            std::uint64_t left = 0;
            ASSERT_EQ(persist_io::BytesLeft(stream, &left), S_OK);
            ASSERT_EQ(left, kTotal - at);
            const std::uint32_t want = std::min(sizes[exchanges % std::size(sizes)], kTotal - at);
            std::uint8_t got[300 + 1] = {};
            got[want] = 0xEE;
            if (want == 1 && exchanges % 2 == 0) {
                BOOL b = 0;
                ASSERT_EQ(ddx.ExchangeBool(&b), S_OK);
                got[0] = static_cast<std::uint8_t>(b);
            } else {
                ASSERT_EQ(ddx.ExchangeBytes(want, got), S_OK);
            }
            ASSERT_TRUE(std::equal(got, got + want, expected.begin() + at)) << want << " at " << at;
            ASSERT_EQ(got[want], 0xEE) << "a read of " << want << " wrote past its field";
            at += want;
            ++exchanges;
        }
        std::uint64_t left = 9;
        ASSERT_EQ(persist_io::BytesLeft(stream, &left), S_OK);
        EXPECT_EQ(left, 0u);
        std::uint8_t past = 0x5A;
        EXPECT_EQ(ddx.ExchangeBytes(1, &past), STG_E_READFAULT);
        EXPECT_EQ(past, 0x5A);
        if (kind == kDerivedStream) {
            EXPECT_EQ(countedStream.reads, exchanges + 1);
        }
        if (kind == kDerivedFile) {
            EXPECT_EQ(countedFile.reads, exchanges + 1);
        }
    }
}

// The position helpers answer a project file's stream without its Seek:
// over every kind of file they must give the results and positions the
// stream's own Seek gives, the refusals at both ends of its range included.
TEST_F(FileStreamTest, PositionHelpersAnswerAsTheStreamDoesOverEveryFile) {
    WriteAll(Path("pos.bin"), Image{1, 2, 3, 4, 5, 6});
    constexpr std::uint64_t kLast = 0x7FFFFFFF;
    enum Op { kTo, kBy, kFileTo };
    struct Step {
        const char* name;
        Op op;
        std::int64_t amount;
        HRESULT expected;
        std::uint64_t position;  // where the file is afterwards
    };
    const Step steps[] = {
        {"to a byte inside", kTo, 4, S_OK, 4},
        {"back one", kBy, -1, S_OK, 3},
        {"before the start", kBy, -4, E_UNEXPECTED, 3},
        {"past the end", kTo, 9, S_OK, 9},
        {"to the largest position", kTo, kLast, S_OK, kLast},
        {"one past it", kBy, 1, E_NOTIMPL, kLast},
        {"nowhere", kBy, 0, S_OK, kLast},
        {"to 2^31", kTo, std::int64_t{1} << 31, E_NOTIMPL, kLast},
        {"to 2^32", kTo, std::int64_t{1} << 32, E_NOTIMPL, kLast},
        {"back to the start", kBy, -static_cast<std::int64_t>(kLast), S_OK, 0},
        {"a move beyond 31 bits", kBy, std::int64_t{1} << 31, E_NOTIMPL, 0},
        {"a move below the signed range", kBy, -(std::int64_t{1} << 31) - 1, E_NOTIMPL, 0},
        {"the file beyond the stream's range", kFileTo, std::int64_t{1} << 32, S_OK, std::uint64_t{1} << 32},
        {"back one from there", kBy, -1, E_NOTIMPL, std::uint64_t{1} << 32},
        {"into the range again", kTo, 5, S_OK, 5},
    };
    CStreamFile unbuffered;
    CBufferedStreamFile plain;
    CountingBufferedFile derived;
    for (CStreamFile* file : {&unbuffered, static_cast<CStreamFile*>(&plain),
                              static_cast<CStreamFile*>(&derived)}) {
        SCOPED_TRACE(file == &unbuffered ? "unbuffered" : file == &plain ? "plain" : "derived");
        ASSERT_TRUE(file->Open(Path("pos.bin"), CStreamFile::Mode::kRead));
        CFileStream stream(file);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            HRESULT hr = E_FAIL;
            if (step.op == kTo) {
                hr = persist_io::SeekTo(&stream, static_cast<std::uint64_t>(step.amount));
            } else if (step.op == kBy) {
                hr = persist_io::SeekBy(&stream, step.amount);
            } else {
                std::uint64_t at = 0;
                hr = file->Seek(step.amount, SEEK_SET, &at) == CStreamFile::Status::kOk ? S_OK : E_FAIL;
            }
            EXPECT_EQ(hr, step.expected);
            std::uint64_t onFile = 0;
            ASSERT_EQ(file->GetPosition(&onFile), CStreamFile::Status::kOk);
            EXPECT_EQ(onFile, step.position);
            std::uint64_t position = 77;
            std::uint64_t left = 77;
            if (step.position > kLast) {
                EXPECT_EQ(persist_io::GetPosition(&stream, &position), E_NOTIMPL);
                EXPECT_EQ(persist_io::BytesLeft(&stream, &left), E_NOTIMPL);
                continue;
            }
            ASSERT_EQ(persist_io::GetPosition(&stream, &position), S_OK);
            EXPECT_EQ(position, step.position);
            ASSERT_EQ(persist_io::BytesLeft(&stream, &left), S_OK);
            EXPECT_EQ(left, step.position < 6 ? 6 - step.position : 0);
        }
    }
}

// Bytes left, positions and moves over a buffered file that holds written
// bytes not yet in the file count those bytes.
TEST_F(FileStreamTest, BytesLeftCountsPendingWrites) {
    WriteAll(Path("grow.bin"), Image{1, 2, 3, 4, 5, 6});
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(Path("grow.bin"), CStreamFile::Mode::kReadWrite));
    CFileStream stream(&file);
    std::uint64_t left = 0;
    ASSERT_EQ(persist_io::BytesLeft(&stream, &left), S_OK);
    EXPECT_EQ(left, 6u);
    ASSERT_EQ(persist_io::SeekTo(&stream, 6), S_OK);
    ASSERT_EQ(persist_io::WriteExact(&stream, "abcd", 4), S_OK);
    std::uint64_t position = 0;
    ASSERT_EQ(persist_io::GetPosition(&stream, &position), S_OK);
    EXPECT_EQ(position, 10u);
    ASSERT_EQ(persist_io::SeekBy(&stream, -7), S_OK);
    ASSERT_EQ(persist_io::BytesLeft(&stream, &left), S_OK);
    EXPECT_EQ(left, 7u);
    char tail[7] = {};
    ASSERT_EQ(persist_io::ReadExact(&stream, tail, 7), S_OK);
    EXPECT_EQ(std::string(tail + 3, 4), "abcd");
}

// A file stream whose count is kept: an exchange over any stream but the
// exact project-file classes holds a reference for its lifetime.
class RefCountedFileStream final : public CFileStream {
public:
    using CFileStream::CFileStream;
    ULONG refs = 0;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST_F(FileStreamTest, AnExchangeHoldsAReferenceOnAStreamThatCounts) {
    WritePatterned("ref.bin");
    CBufferedStreamFile file;
    ASSERT_TRUE(file.Open(Path("ref.bin"), CStreamFile::Mode::kRead));
    RefCountedFileStream stream(&file);
    for (const BOOL writing : {FALSE, TRUE}) {
        {
            CPersistDDX ddx(&stream, writing, FALSE);
            EXPECT_EQ(stream.refs, 1u);
        }
        EXPECT_EQ(stream.refs, 0u);
    }
}

TEST_F(FileStreamTest, TableStreamHandsOutItsTable) {
    CStreamFile out;
    ASSERT_TRUE(out.Open(Path("t.vx"), CStreamFile::Mode::kCreate));
    CFileStreamTOC stream(&out, TRUE, kRoot, nullptr);
    platform::com::ComPtr<IPersistTOC> toc;
    ASSERT_EQ(stream.QueryInterface(platform::com::uuidof<IPersistTOC>(),
                                    platform::com::ppvArg(toc.ReleaseAndGetAddressOf())),
              S_OK);
    std::uint32_t index = 9;
    ASSERT_EQ(toc->NextIndex(kTrack, &index), S_OK);
    EXPECT_EQ(index, 0u);
}

}  // namespace
