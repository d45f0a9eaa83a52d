// The media runtime loader against no library, a library with only the
// profile-manager entry and the real runtime; and the runtime's indexer on
// a file its writer made and on a damaged one.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

#include "audio/media/graph/wm_runtime_loader.h"
#include "platform/system/text.h"

using platform::com::ComPtr;

namespace {

// These tests drive the runtime's loader, writer and indexer and then check the files they make,
// partly through FFmpeg and partly by reading the raw bytes. A test sets the library path and
// loads the runtime, builds a profile, writes samples, ends the writing and inspects the result.
// Indexing reports through a callback object that the test waits on. The library path and the
// loaded runtime are shared by the whole process, so each test has to unload and clear them. Tests
// that need a full disk set a file-size limit in a forked child.
class WmLoaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
        SetWindowsMediaRuntimePath({});
    }
    // The pointers start as null and are checked again after the calls, so a wrapper that refuses
    // must also leave its output null.
    static void ExpectAllRefuse() {
        IWMProfileManager* manager = nullptr;
        IWMWriter* writer = nullptr;
        IWMIndexer* indexer = nullptr;
        EXPECT_EQ(CallWMCreateProfileManager(&manager), E_ACCESSDENIED);
        EXPECT_EQ(CallWMCreateWriter(&writer), E_ACCESSDENIED);
        EXPECT_EQ(CallWMCreateIndexer(&indexer), E_ACCESSDENIED);
        EXPECT_EQ(manager, nullptr);
        EXPECT_EQ(writer, nullptr);
        EXPECT_EQ(indexer, nullptr);
    }
};

TEST_F(WmLoaderTest, WithoutTheLibraryEveryWrapperRefusesAndUnloadSucceeds) {
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);  // never loaded
    ExpectAllRefuse();
    // The folder does not exist, so the load fails at finding the library, and the wrappers must
    // refuse just as they did before a load was tried.
    SetWindowsMediaRuntimePath(std::filesystem::temp_directory_path() / "no such folder" / "WMVCore.DLL");
    EXPECT_EQ(LoadWindowsMediaRuntime(), E_ACCESSDENIED);
    ExpectAllRefuse();
}

TEST_F(WmLoaderTest, ALibraryWithOnlyTheProfileManagerEntryServesThatOne) {
    SetWindowsMediaRuntimePath(VEXIL_TEST_WM_PROFILE_ONLY);
    // One missing entry is enough for the load to report failure, yet the library stays in place
    // and the entry that was found can be called. A failed load therefore still needs an unload.
    EXPECT_EQ(LoadWindowsMediaRuntime(), E_ACCESSDENIED);
    {
        // The inner scope releases the manager and the profile before the unload further down.
        ComPtr<IWMProfileManager> manager;
        ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(manager);
        ComPtr<IWMProfile> profile;
        EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
    }
    IWMWriter* writer = nullptr;
    IWMIndexer* indexer = nullptr;
    EXPECT_EQ(CallWMCreateWriter(&writer), E_ACCESSDENIED);
    EXPECT_EQ(CallWMCreateIndexer(&indexer), E_ACCESSDENIED);
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    ExpectAllRefuse();
}

// Records what the indexer reports and wakes the test at the close.
class IndexStatusSink final : public platform::com::ComObject<IndexStatusSink, IWMStatusCallback> {
public:
    // Each report adds one element to all three lists under the lock, so the same index in `seen`,
    // `results` and `contexts` belongs to the same report.
    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) override {
        std::lock_guard guard(lock);
        seen.push_back(status);
        results.push_back(hr);
        contexts.push_back(context);
        if (status == WMT_CLOSED)
            closed.notify_all();
        return S_OK;
    }
    // The predicate searches the recorded reports instead of relying on the wake-up, so a close
    // that came before the wait began is still seen. After 60 seconds without one the result is
    // false.
    bool WaitClosed() {
        std::unique_lock guard(lock);
        return closed.wait_for(guard, std::chrono::seconds(60), [&] {
            return std::find(seen.begin(), seen.end(), WMT_CLOSED) != seen.end();
        });
    }
    std::mutex lock;
    std::condition_variable closed;
    std::vector<WMT_STATUS> seen;
    std::vector<HRESULT> results;
    std::vector<void*> contexts;
};

// Indexes the file with an indexer of its own and waits for the close;
// the sink holds what was reported (null when indexing could not start).
ComPtr<IndexStatusSink> IndexAndWait(const std::filesystem::path& file) {
    ComPtr<IWMIndexer> indexer;
    auto sink = platform::com::MakeComObject<IndexStatusSink>();
    const std::u16string name = platform::text::fromUtf8(file.string());
    // The three steps run in order and the first failure ends the chain. A close that does not
    // come within the wait also gives null, so callers check the pointer before they read the
    // reports.
    if (FAILED(CallWMCreateIndexer(indexer.ReleaseAndGetAddressOf())) ||
        FAILED(indexer->StartIndexing(name.c_str(), sink.Get(), nullptr)) || !sink->WaitClosed())
        return nullptr;
    return sink;
}

std::filesystem::path LoaderTestFolder() {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files. VEXIL_TEST_TMP, when set, replaces the system's temporary folder as the base.
    auto dir = std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path().string()) /
               ("wm_loader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Counts the demultiplexer's searches for packet times, which it makes when
// a seek finds no index.
int gPtsSearches = 0;
void CountPtsSearches(void*, int, const char* format, va_list) {
    // The search looks at the unexpanded format string, so the variable arguments are not touched.
    if (format != nullptr && std::strstr(format, "asf_read_pts") != nullptr)
        ++gPtsSearches;
}

// Two seconds of a stereo tone written through the runtime's writer;
// `beforeWriting` (when given) sets the writer up further before it begins.
// The end of writing must succeed, unless `end` is given to take its answer.
void WriteToneFile(const std::filesystem::path& path,
                   const std::function<void(IWMWriter*)>& beforeWriting = {},
                   HRESULT* end = nullptr) {
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(manager.As(&info), S_OK);
    ComPtr<IWMStreamConfig> config;
    // Index 5 counts from zero; it is the same format that StereoProfile uses, so the input
    // written below is stereo at 44,100 Hz.
    ASSERT_EQ(info->GetCodecFormat(MEDIATYPE_Audio, 0, 5, config.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(config->SetStreamNumber(1), S_OK);
    ASSERT_EQ(profile->AddStream(config.Get()), S_OK);
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
    const std::u16string name = platform::text::fromUtf8(path.string());
    ASSERT_EQ(writer->SetOutputFilename(name.c_str()), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
    // The hook runs when the file name and profile are set but writing has not begun, which is
    // where header attributes are added. A fatal assertion inside it returns from the hook alone,
    // so the wrapper is needed to stop this function too.
    if (beforeWriting) {
        ASSERT_NO_FATAL_FAILURE(beforeWriting(writer.Get()));
    }
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // Two seconds are 88,200 frames. At two channels of two bytes each a frame takes 4 bytes,
    // which makes a buffer of 352,800 bytes.
    const int frames = 44100 * 2;
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(frames * 4, sample.ReleaseAndGetAddressOf()), S_OK);
    BYTE* bytes = nullptr;
    ASSERT_EQ(sample->GetBuffer(&bytes), S_OK);
    auto* pcm = reinterpret_cast<std::int16_t*>(bytes);
    // `i` counts single values, so `i / 2` is the frame and both channels get the same value. The
    // ramp climbs from -10000 at step 0 to 99 * 200 - 10000 = 9800 at step 99 and then starts
    // again, 441 times a second.
    for (int i = 0; i < frames * 2; ++i)
        pcm[i] = static_cast<std::int16_t>((i / 2 % 100) * 200 - 10000);
    ASSERT_EQ(sample->SetLength(frames * 4), S_OK);
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.Get()), S_OK);
    if (end != nullptr)
        *end = writer->EndWriting();
    else
        ASSERT_EQ(writer->EndWriting(), S_OK);
}

TEST_F(WmLoaderTest, TheIndexerRewritesAWrittenFileAndReportsADamagedOne) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const auto dir = LoaderTestFolder();
    const auto file = dir / "tone.wma";
    ASSERT_NO_FATAL_FAILURE(WriteToneFile(file));
    {
        ComPtr<IWMIndexer> indexer;
        ASSERT_EQ(CallWMCreateIndexer(indexer.ReleaseAndGetAddressOf()), S_OK);
        auto sink = platform::com::MakeComObject<IndexStatusSink>();
        int marker = 0;
        const std::u16string name = platform::text::fromUtf8(file.string());
        // The address of `marker` is a context value unique to this call; the sink must get the
        // same pointer back with the close.
        ASSERT_EQ(indexer->StartIndexing(name.c_str(), sink.Get(), &marker), S_OK);
        ASSERT_TRUE(sink->WaitClosed());
        // The lists are read under the lock that OnStatus takes, because reports may arrive on
        // another thread.
        std::lock_guard guard(sink->lock);
        EXPECT_EQ(sink->seen.front(), WMT_STARTED);
        EXPECT_EQ(sink->seen.back(), WMT_CLOSED);
        EXPECT_EQ(sink->results.back(), S_OK);
        EXPECT_EQ(std::count(sink->seen.begin(), sink->seen.end(), WMT_ERROR), 0);
        EXPECT_EQ(sink->contexts.back(), &marker);
    }
    // The file now ends with its index.
    {
        std::ifstream written(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        // The identifier that opens an index object, in the byte order of the file. It is searched
        // for in the raw bytes, so this check does not depend on how a demultiplexer reads the
        // index.
        const unsigned char indexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                               0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
        EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(indexObject), 16)), std::string::npos);
    }
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, file.string().c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(avformat_find_stream_info(in, nullptr), 0);
    EXPECT_STREQ(in->iformat->name, "asf");
    ASSERT_EQ(in->nb_streams, 1u);
    // FFmpeg gives the duration in units of AV_TIME_BASE; dividing turns it into seconds.
    EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, 2.0, 0.1);
    // Seeking to the middle goes through the index (no search by reading
    // packet times) and lands at most an index interval before the time.
    gPtsSearches = 0;
    // The log callback belongs to the whole process. It is installed just before the seek, so
    // messages from opening and probing the file are not counted, and the default is put back
    // before packets are read.
    av_log_set_callback(&CountPtsSearches);
    // The time is in the stream's own unit, milliseconds for this format, so 1000 is the middle of
    // the two seconds. The backward flag asks for a point at or before it.
    ASSERT_GE(av_seek_frame(in, 0, 1000, AVSEEK_FLAG_BACKWARD), 0);
    av_log_set_callback(&av_log_default_callback);
    EXPECT_EQ(gPtsSearches, 0);
    EXPECT_GT(avformat_index_get_entries_count(in->streams[0]), 1);
    AVPacket* packet = av_packet_alloc();
    ASSERT_GE(av_read_frame(in, packet), 0);
    // The packet's time times the stream's time base gives seconds. More than 0 shows that the
    // seek did not simply fall back to the start of the file, and at most 1 that it did not
    // overshoot.
    const double at = static_cast<double>(packet->pts) * av_q2d(in->streams[0]->time_base);
    EXPECT_LE(at, 1.0);
    EXPECT_GT(at, 0.0);
    av_packet_free(&packet);
    avformat_close_input(&in);
    // The indexer's temporary file beside the original must be gone once the close was reported.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".~ix"));

    // A file of the right name whose bytes are no media file.
    const auto damaged = dir / "damaged.wma";
    {
        std::ofstream out(damaged, std::ios::binary);
        const std::string junk(4096, '\x5A');
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const ComPtr<IndexStatusSink> sink = IndexAndWait(damaged);
    ASSERT_TRUE(sink);
    // Starting to index the damaged file succeeds and the close still arrives; the failure shows
    // as a WMT_ERROR report between them. Its position in `seen` picks the matching result code,
    // and the unchanged size shows that no index was appended.
    const auto error = std::find(sink->seen.begin(), sink->seen.end(), WMT_ERROR);
    ASSERT_NE(error, sink->seen.end());
    EXPECT_TRUE(FAILED(sink->results[static_cast<std::size_t>(error - sink->seen.begin())]));
    EXPECT_EQ(std::filesystem::file_size(damaged), 4096u);
    std::filesystem::remove_all(dir);
}

// A header attribute as the file stores it in a metadata library object.
struct WmLibraryRecord {
    // The default of -1 for type and stream cannot come from a file, since both are read there as
    // unsigned 16-bit numbers.
    std::u16string name;
    int type = -1;
    std::string value;
    int stream = -1;
    // Equality covers all four members, so comparing two lists of records checks names, types,
    // values, streams and also their order.
    bool operator==(const WmLibraryRecord&) const = default;
};

// GoogleTest calls this when a comparison fails. The value is shown by its length, because it may
// be thousands of binary bytes.
void PrintTo(const WmLibraryRecord& r, std::ostream* os) {
    *os << platform::text::toUtf8(r.name) << " (type " << r.type << ", stream " << r.stream << ", "
        << r.value.size() << " bytes)";
}

// Reads a little-endian number from its highest byte down: the bytes 2C 01 give 0x01 and then
// 0x012C = 300. If the field reaches past the end of the data, the loop stops at once and the
// result is 0, which the object walks below treat as an end because a size must be at least 24.
std::uint64_t WmLe(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0 && at + static_cast<std::size_t>(i) < b.size(); --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::string WmId(std::initializer_list<unsigned char> bytes) {
    // The length comes from the list, so the zero bytes inside an identifier are kept; a string
    // built from a C literal would end at the first of them.
    return std::string(bytes.begin(), bytes.end());
}

// The records of the metadata library objects in the header extension of a
// file, read straight from its bytes, and the file size its properties state.
std::vector<WmLibraryRecord> ReadLibraryRecords(const std::filesystem::path& file,
                                                std::uint64_t* statedSize) {
    std::ifstream in(file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string header = WmId({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9,
                                     0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    const std::string properties = WmId({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4,
                                         0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    const std::string extension = WmId({0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3,
                                        0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    const std::string library = WmId({0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49, 0xA1, 0x41,
                                      0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54});
    std::vector<WmLibraryRecord> out;
    *statedSize = 0;
    // The header object's fixed part takes 30 bytes: identifier, 8-byte size, 4-byte object count
    // and 2 reserved bytes. Anything shorter or with another identifier yields no records and a
    // stated size of 0.
    if (b.size() < 30 || b.compare(0, 16, header) != 0)
        return out;
    // A header that claims more than the file holds is cut to the file's length. The walk over its
    // objects ends at a size under 24, the smallest an object can have; a size of 0 would
    // otherwise keep `at` in place for good.
    const std::size_t headerEnd = std::min<std::size_t>(WmLe(b, 16, 8), b.size());
    // Objects: a 16-byte identifier, then their whole size in 8 bytes.
    for (std::size_t at = 30; at + 24 <= headerEnd && WmLe(b, at + 16, 8) >= 24;
         at += WmLe(b, at + 16, 8)) {
        // The stated file size sits at offset 40 of this object, after its identifier (16), its
        // own size (8) and the file's identifier (16).
        if (b.compare(at, 16, properties) == 0)
            *statedSize = WmLe(b, at + 40, 8);
        if (b.compare(at, 16, extension) != 0)
            continue;
        const std::size_t end = std::min<std::size_t>(at + WmLe(b, at + 16, 8), headerEnd);
        // The nested objects begin 46 bytes into the extension: 24 for its identifier and size, 16
        // and 2 for two reserved fields and 4 for the length of the nested data. They have the
        // same layout as the outer objects, so the same limits apply.
        for (std::size_t o = at + 46; o + 24 <= end && WmLe(b, o + 16, 8) >= 24;
             o += WmLe(b, o + 16, 8)) {
            if (b.compare(o, 16, library) != 0)
                continue;
            // The records follow the object's identifier and size (24 bytes) and the 2-byte record
            // count.
            std::size_t r = o + 26;
            // Each record opens with 12 fixed bytes: a language index, the stream, the name's
            // length, the type (2 bytes each) and the value's length (4 bytes). The count is taken
            // from the file, so the bound on `r` also ends the loop when the object is shorter
            // than its count says.
            for (std::uint64_t i = WmLe(b, o + 24, 2); i > 0 && r + 12 <= end; --i) {
                WmLibraryRecord record;
                record.stream = static_cast<int>(WmLe(b, r + 2, 2));
                const std::size_t nameBytes = WmLe(b, r + 4, 2);
                record.type = static_cast<int>(WmLe(b, r + 6, 2));
                const std::size_t valueBytes = WmLe(b, r + 8, 4);
                r += 12;
                // The stored length counts bytes and includes the terminator, which is left out of
                // the name. For "Vexil/Id" it is 18, so `k` runs from 0 to 14 and yields the 8
                // characters.
                for (std::size_t k = 0; k + 2 < nameBytes; k += 2)
                    record.name.push_back(static_cast<char16_t>(WmLe(b, r + k, 2)));
                r += nameBytes;
                record.value = b.substr(r, valueBytes);
                r += valueBytes;
                out.push_back(record);
            }
        }
    }
    return out;
}

// Byte arrays and GUIDs, which FFmpeg's muxer has no form for, are kept in
// the header's metadata library with their types (numbers beside them as
// the muxer's texts); the file stays one that
// libavformat reads (the picture comes out as its attached picture), the
// size its properties state is its size, and the indexer's rewrite keeps
// them all (the picture still no stream of the file's own).
TEST_F(WmLoaderTest, ByteArraysAndGuidsAreKeptInTheHeaderBesideTextsAndNumbersThroughTheIndexer) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const auto dir = LoaderTestFolder();
    const auto file = dir / "tagged.wma";
    // A picture attribute: its kind, its length, its MIME type and
    // description as terminated UTF-16 texts, then its bytes.
    std::string pictureBytes(300, '\0');
    // A fixed pattern, so a byte that is lost, moved or changed shows up when the picture comes
    // back from the demultiplexer.
    for (std::size_t i = 0; i < pictureBytes.size(); ++i)
        pictureBytes[i] = static_cast<char>(i * 7 + 1);
    std::string picture(1, '\x03');
    // The length goes in with its lowest byte first: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        picture.push_back(static_cast<char>(pictureBytes.size() >> (8 * i)));
    // The `+ 1` takes in the terminator: "image/png" gives 20 bytes and "Cover" 12. With the kind
    // and the length in front and the 300 picture bytes behind, the attribute is 1 + 4 + 20 + 12 +
    // 300 = 337 bytes.
    for (const std::u16string text : {u"image/png", u"Cover"})
        picture.append(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    picture += pictureBytes;
    std::string blob(5000, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 13 % 251);
    const GUID id = platform::com::guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const std::string idBytes(reinterpret_cast<const char*>(&id), sizeof id);
    // The counterpart of WmLe: it writes the lowest byte first, so `le(300, 2)` is 2C 01. The
    // length is a parameter because the refused values below need lengths that do not fit their
    // types.
    const auto le = [](std::uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    // What is set, and the type and bytes its record in the metadata library
    // keeps (numbers have none: the muxer writes them as texts).
    struct WmSet {
        std::u16string name;
        WMT_ATTR_DATATYPE type;
        std::string value;
        // The value -1 marks an attribute for which no library record is expected; it is then left
        // out of the list that the file is compared with.
        int storedType = -1;
        std::string stored;
    };
    const std::vector<WmSet> sets{
        {u"WM/Picture", WMT_TYPE_BINARY, picture, 1, picture},
        {u"Vexil/Blob", WMT_TYPE_BINARY, blob, 1, blob},
        {u"Vexil/Id", WMT_TYPE_GUID, idBytes, 6, idBytes},
        {u"Vexil/Count", WMT_TYPE_DWORD, le(7, 4), -1, {}},
        {u"Vexil/Truth", WMT_TYPE_BOOL, le(1, 4), -1, {}},
        {u"Vexil/Big", WMT_TYPE_QWORD, le(std::uint64_t{1} << 40, 8), -1, {}},
        {u"Vexil/Small", WMT_TYPE_WORD, le(300, 2), -1, {}},
    };
    // A number or a GUID of another length, and a byte array longer than a
    // record of the header holds.
    const std::vector<WmSet> refused{
        {u"Vexil/Short", WMT_TYPE_DWORD, le(7, 2), -1, {}},
        {u"Vexil/Odd", WMT_TYPE_GUID, idBytes.substr(0, 15), -1, {}},
        {u"Vexil/Huge", WMT_TYPE_BINARY, std::string(0x10000, 'h'), -1, {}},
    };
    const auto bytes = [](const std::string& v) { return reinterpret_cast<const BYTE*>(v.data()); };
    ASSERT_NO_FATAL_FAILURE(WriteToneFile(file, [&](IWMWriter* writer) {
        ComPtr<IWMHeaderInfo3> header;
        ASSERT_EQ(writer->QueryInterface(platform::com::uuidof<IWMHeaderInfo3>(),
                                         platform::com::ppvArg(header.GetAddressOf())),
                  S_OK);
        WORD index = 0;
        const std::u16string title = u"Tagged";
        // The length is in bytes with the terminator: (6 + 1) * 2 = 14. This attribute takes index
        // 0, which the index check below relies on.
        EXPECT_EQ(header->AddAttribute(0, u"Title", &index, WMT_TYPE_STRING, 0,
                                       reinterpret_cast<const BYTE*>(title.c_str()), 14),
                  S_OK);
        // Every other one through each of the two calls.
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const WmSet& a = sets[i];
            const auto length = static_cast<WORD>(a.value.size());
            // SetAttribute returns no index, so the entries at odd positions are checked
            // indirectly, by the index that the next AddAttribute reports.
            if (i % 2 == 1) {
                EXPECT_EQ(header->SetAttribute(0, a.name.c_str(), a.type, bytes(a.value), length),
                          S_OK);
                continue;
            }
            EXPECT_EQ(
                header->AddAttribute(0, a.name.c_str(), &index, a.type, 0, bytes(a.value), length),
                S_OK);
            // The title holds index 0, so entry `i` gets `i + 1`: the picture 1, the blob 2, the
            // GUID 3. This also proves that an attribute made through SetAttribute takes up an
            // index like the others.
            EXPECT_EQ(index, i + 1);
        }
        // The length is passed as a DWORD here. Cut to 16 bits like the lengths above, the 0x10000
        // bytes of the last entry would become 0 and the call would no longer test an oversized
        // value.
        for (const WmSet& a : refused)
            EXPECT_EQ(header->AddAttribute(0, a.name.c_str(), &index, a.type, 0, bytes(a.value),
                                           static_cast<DWORD>(a.value.size())),
                      E_INVALIDARG);
    }));
    std::vector<WmLibraryRecord> expected;
    // The picture, the blob and the GUID remain, in the order they were set and with stream 0,
    // which stands for the whole file. The comparison is by order too, so the writer must keep it.
    for (const WmSet& a : sets)
        if (a.storedType >= 0)
            expected.push_back({a.name, a.storedType, a.stored, 0});
    // The same checks run on the file as the writer left it and again after the indexer rewrote
    // it; the trace names the stage in a failure message.
    const auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        std::uint64_t statedSize = 0;
        EXPECT_EQ(ReadLibraryRecords(file, &statedSize), expected);
        // Adding records makes the header grow, so the size stated in the file properties has to
        // be raised with it to stay equal to the real one.
        EXPECT_EQ(statedSize, std::filesystem::file_size(file));
        AVFormatContext* in = nullptr;
        ASSERT_EQ(avformat_open_input(&in, file.string().c_str(), nullptr, nullptr), 0);
        avformat_find_stream_info(in, nullptr);
        int audio = 0;
        int pictures = 0;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVStream* st = in->streams[i];
            // libavformat presents the picture as an extra stream with this flag. Streams without
            // the flag are those the file itself declares, and there must be exactly one, the
            // audio.
            if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
                ++pictures;
                EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_PNG);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(st->attached_pic.data),
                                      static_cast<std::size_t>(st->attached_pic.size)),
                          pictureBytes);
            } else {
                ++audio;
                EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_WMAV2);
            }
        }
        EXPECT_EQ(audio, 1);
        EXPECT_EQ(pictures, 1);
        // A missing key gives an empty text, so the comparison below fails with a readable message
        // instead of reading through a null entry.
        const auto tag = [&](const char* key) {
            const AVDictionaryEntry* e = av_dict_get(in->metadata, key, nullptr, 0);
            return std::string(e != nullptr ? e->value : "");
        };
        EXPECT_EQ(tag("title"), "Tagged");
        EXPECT_EQ(tag("Vexil/Count"), "7");
        EXPECT_EQ(tag("Vexil/Truth"), "1");
        // This is 2 to the power of 40, a value that would not survive being cut to 32 bits.
        EXPECT_EQ(tag("Vexil/Big"), "1099511627776");
        EXPECT_EQ(tag("Vexil/Small"), "300");
        EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, 2.0, 0.1);
        avformat_close_input(&in);
    };
    // The picture's bytes are no image a decoder could read.
    av_log_set_level(AV_LOG_QUIET);
    check("as written");
    // The header is rewritten through a temporary file with this ending, which must not be left
    // behind after a successful end of writing.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".~hx"));
    const ComPtr<IndexStatusSink> sink = IndexAndWait(file);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->results.back(), S_OK);
    check("indexed");
    std::ifstream written(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(written)),
                          std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(WmId({0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0,
                             0xC9, 0x03, 0x49, 0xCB})),
              std::string::npos)
        << "the index is still there";
    written.close();
    // The log level is global to the process, so it is set back to FFmpeg's default for the tests
    // that follow.
    av_log_set_level(AV_LOG_INFO);
    std::filesystem::remove_all(dir);
}

// A finished header that cannot be written anew (the disk refuses the new
// file's growth: a real file-size limit in a child process) fails the end of
// writing and leaves the file as the muxer finished it, with no temporary
// file beside it.
TEST_F(WmLoaderTest, AHeaderThatCannotBeWrittenAnewFailsTheEndAndKeepsTheFile) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const auto dir = LoaderTestFolder();
    const GUID id = platform::com::guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // A GUID attribute is enough to make the writer rewrite the finished header, which is the step
    // this test wants to fail.
    const auto withId = [&id](IWMWriter* writer) {
        ComPtr<IWMHeaderInfo3> header;
        ASSERT_EQ(writer->QueryInterface(platform::com::uuidof<IWMHeaderInfo3>(),
                                         platform::com::ppvArg(header.GetAddressOf())),
                  S_OK);
        WORD index = 0;
        ASSERT_EQ(header->AddAttribute(0, u"Vexil/Id", &index, WMT_TYPE_GUID, 0,
                                       reinterpret_cast<const BYTE*>(&id), sizeof id),
                  S_OK);
    };
    const auto whole = dir / "whole.wma";
    // An unrestricted run with the same input measures the finished file, and the child's limit is
    // derived from that size.
    ASSERT_NO_FATAL_FAILURE(WriteToneFile(whole, withId));
    const std::uintmax_t wholeSize = std::filesystem::file_size(whole);
    const auto refused = dir / "refused.wma";
    const pid_t child = fork();
    if (child == 0) {
        // The muxer's file fits under the limit, the one with the header
        // grown by the attribute does not.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is one byte below the complete file, so the rewritten file cannot fit. With
        // SIGXFSZ ignored, the write that crosses the limit returns an error; the signal's default
        // action would kill the child before the writer could react.
        const rlimit limit{static_cast<rlim_t>(wholeSize - 1), RLIM_INFINITY};
        HRESULT end = S_OK;
        // The limit holds for a whole process, hence the child. It reports through its exit code:
        // 10 when the limit could not be set, 11 when the end of writing did not fail, 0 when it
        // did. `_exit` leaves without running the parent's copied test framework or its exit
        // handlers.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        // `end` starts as S_OK, so if an assertion stops the function before the end of writing,
        // the child still leaves with 11 and not with success.
        WriteToneFile(refused, withId, &end);
        _exit(FAILED(end) ? 0 : 11);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::uint64_t statedSize = 0;
    // No record and a stated size that matches the real, smaller size together show the muxer's
    // own file, untouched by the failed rewrite.
    EXPECT_TRUE(ReadLibraryRecords(refused, &statedSize).empty());
    EXPECT_EQ(statedSize, std::filesystem::file_size(refused));
    EXPECT_LT(std::filesystem::file_size(refused), wholeSize);
    EXPECT_FALSE(std::filesystem::exists(refused.string() + ".~hx"));
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, refused.string().c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(in->nb_streams, 1u);
    avformat_close_input(&in);
    std::filesystem::remove_all(dir);
}

// What the decoder makes of a written file: seconds, channels and the RMS
// of its first channel.
struct WmDecoded {
    // A file that cannot be opened leaves these zeros, which fail the callers' checks on channels
    // and length.
    double seconds = 0.0;
    int channels = 0;
    double rms = 0.0;
};

WmDecoded DecodeWritten(const std::filesystem::path& file) {
    WmDecoded out;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.string().c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(in, nullptr);
    const AVCodecParameters* par = in->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0.0;
    std::int64_t frames = 0;
    // One packet may yield several frames or none, so this takes frames until the decoder has no
    // more to give for now. It runs after each packet and once more after the flush.
    const auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const auto* left = reinterpret_cast<const float*>(frame->data[0]);  // planar float
            for (int i = 0; i < frame->nb_samples; ++i)
                sum += static_cast<double>(left[i]) * left[i];
            frames += frame->nb_samples;
        }
    };
    while (av_read_frame(in, packet) >= 0) {
        avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        take();
    }
    // The null packet tells the decoder that the input has ended. Without it, frames it still
    // holds back would be missing from the length and the RMS.
    avcodec_send_packet(dec, nullptr);
    take();
    out.channels = dec->ch_layout.nb_channels;
    out.seconds = static_cast<double>(frames) / dec->sample_rate;
    // The RMS is the root of the mean square over all decoded frames. The check avoids a division
    // by zero when nothing was decoded.
    out.rms = frames > 0 ? std::sqrt(sum / static_cast<double>(frames)) : 0.0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return out;
}

// A stereo profile of 44,100 Hz at 128 kbit/s (the codec's sixth format).
ComPtr<IWMProfile> StereoProfile() {
    // GoogleTest's fatal assertions work only in functions that return nothing, so the steps here
    // use EXPECT and a failure is recorded without ending the function.
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    EXPECT_EQ(manager.As(&info), S_OK);
    ComPtr<IWMStreamConfig> config;
    EXPECT_EQ(info->GetCodecFormat(MEDIATYPE_Audio, 0, 5, config.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(config->SetStreamNumber(1), S_OK);
    EXPECT_EQ(profile->AddStream(config.Get()), S_OK);
    return profile;
}

// The left channel as the decoder makes it of a written file.
std::vector<float> DecodeLeft(const std::filesystem::path& file) {
    std::vector<float> out;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, file.string().c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(in, nullptr);
    const AVCodecParameters* par = in->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const auto* left = reinterpret_cast<const float*>(frame->data[0]);
            // The decoding follows the same steps as DecodeWritten, but the samples are kept one
            // after another so that two files can be compared value by value.
            out.insert(out.end(), left, left + frame->nb_samples);
        }
    };
    while (av_read_frame(in, packet) >= 0) {
        avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        take();
    }
    // The flush brings out the frames still held by the decoder, which are the end of the signal.
    avcodec_send_packet(dec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return out;
}

// A writer of 16-bit stereo 44,100 Hz input into `file` with the stereo
// profile, writing begun.
ComPtr<IWMWriter> BeginPcmWriter(const std::filesystem::path& file) {
    ComPtr<IWMWriter> writer;
    EXPECT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
    // A null writer goes back to the caller, which must test it; the calls below would go through
    // a null pointer.
    if (!writer)
        return writer;
    ComPtr<IWMProfile> profile = StereoProfile();
    const std::u16string name = platform::text::fromUtf8(file.string());
    EXPECT_EQ(writer->SetOutputFilename(name.c_str()), S_OK);
    EXPECT_EQ(writer->SetProfile(profile.Get()), S_OK);
    ComPtr<IWMInputMediaProps> props;
    EXPECT_EQ(writer->GetInputProps(0, props.ReleaseAndGetAddressOf()), S_OK);
    // The media type points to the wave format beside it through pbFormat, so the two are kept
    // together for as long as SetMediaType reads them.
    struct {
        WM_MEDIA_TYPE type;
        WAVEFORMATEX wave;
    } input{};
    input.wave.wFormatTag = 1;
    input.wave.nChannels = 2;
    input.wave.nSamplesPerSec = 44100;
    input.wave.wBitsPerSample = 16;
    input.wave.nBlockAlign = 4;
    input.wave.nAvgBytesPerSec = 44100 * 4;
    input.type.majortype = MEDIATYPE_Audio;
    input.type.formattype = FORMAT_WaveFormatEx;
    input.type.cbFormat = sizeof(WAVEFORMATEX);
    input.type.pbFormat = reinterpret_cast<BYTE*>(&input.wave);
    // The format is set on the properties object first and then handed to the writer, and both
    // happen before writing begins.
    EXPECT_EQ(props->SetMediaType(&input.type), S_OK);
    EXPECT_EQ(writer->SetInputProps(0, props.Get()), S_OK);
    EXPECT_EQ(writer->BeginWriting(), S_OK);
    return writer;
}

// `frames` 16-bit stereo frames from `pcm` as one sample at their time.
HRESULT WritePcm(IWMWriter* writer, const std::vector<std::int16_t>& pcm, std::size_t first, std::size_t frames) {
    ComPtr<INSSBuffer> sample;
    // `first` and `frames` count stereo frames, each 4 bytes or two 16-bit values; that is why the
    // copy below starts at `2 * first` in the vector.
    const DWORD bytes = static_cast<DWORD>(frames * 4);
    if (FAILED(writer->AllocateSample(bytes, sample.ReleaseAndGetAddressOf())))
        return E_FAIL;
    BYTE* data = nullptr;
    sample->GetBuffer(&data);
    std::memcpy(data, pcm.data() + 2 * first, bytes);
    sample->SetLength(bytes);
    // Sample times are in units of 100 nanoseconds. Frame 4410 gives 4410 * 10000000 / 44100 =
    // 1000000, a tenth of a second. Multiplying before dividing keeps the precision, and a
    // remainder is cut off.
    return writer->WriteSample(0, static_cast<QWORD>(first * 10000000 / 44100), 0, sample.Get());
}

// Ten seconds of a stereo sweep, rising in pitch and level, as 16-bit frames.
std::vector<std::int16_t> SweepPcm() {
    constexpr std::size_t kFrames = 441000;
    std::vector<std::int16_t> pcm(2 * kFrames);
    double phase = 0.0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        const double t = static_cast<double>(f) / kFrames;
        // The phase is summed up step by step, so the wave stays continuous while its frequency
        // climbs from 200 to about 2200 Hz. Since pitch and level change all the way through, a
        // missing or misplaced block changes the decoded signal.
        phase += 2 * M_PI * (200.0 + 2000.0 * t) / 44100.0;
        // The level rises from 0.1 to just under 0.7, so the largest value is about 22,900 and
        // fits 16 bits. The right channel is the left one inverted.
        const double v = (0.1 + 0.6 * t) * std::sin(phase);
        pcm[2 * f] = static_cast<std::int16_t>(std::lround(v * 32767.0));
        pcm[2 * f + 1] = static_cast<std::int16_t>(std::lround(-v * 32767.0));
    }
    return pcm;
}

// The writer's input forms: PCM of 16, 24 and 32 bits and float, mono or
// stereo, at the profile's rate or another; a later sample time leaves a
// gap of silence; forms it cannot convert are refused.
TEST_F(WmLoaderTest, TheWriterTakesEveryUncompressedInputForm) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    struct Case {
        // The format tag: 1 stands for integer PCM and 3 for floating point.
        WORD tag;
        WORD channels;
        DWORD rate;
        WORD bits;
        double gapSeconds;  // before the second half-second block
    };
    const Case cases[] = {
        {1, 2, 44100, 16, 0.0}, {1, 1, 44100, 24, 0.0}, {1, 2, 44100, 32, 0.0},
        {3, 2, 48000, 32, 0.0}, {1, 2, 44100, 16, 1.0},
    };
    const auto dir = LoaderTestFolder();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tag << "/" << c.bits << "/" << c.channels << "/" << c.rate
                                          << " gap " << c.gapSeconds);
        ComPtr<IWMProfile> profile = StereoProfile();
        ComPtr<IWMWriter> writer;
        ASSERT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
        const auto file = dir / ("form" + std::to_string(n++) + ".wma");
        const std::u16string name = platform::text::fromUtf8(file.string());
        ASSERT_EQ(writer->SetOutputFilename(name.c_str()), S_OK);
        ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
        ComPtr<IWMInputMediaProps> props;
        ASSERT_EQ(writer->GetInputProps(0, props.ReleaseAndGetAddressOf()), S_OK);
        struct {
            WM_MEDIA_TYPE type;
            WAVEFORMATEX wave;
        } input{};
        input.wave.wFormatTag = c.tag;
        input.wave.nChannels = c.channels;
        input.wave.nSamplesPerSec = c.rate;
        input.wave.wBitsPerSample = c.bits;
        // Bytes per frame, which the buffer sizes below are built on: 24-bit mono gives 1 * 24 / 8
        // = 3, float stereo 2 * 32 / 8 = 8.
        input.wave.nBlockAlign = static_cast<WORD>(c.channels * c.bits / 8);
        input.wave.nAvgBytesPerSec = c.rate * input.wave.nBlockAlign;
        input.type.majortype = MEDIATYPE_Audio;
        input.type.formattype = FORMAT_WaveFormatEx;
        input.type.cbFormat = sizeof(WAVEFORMATEX);
        input.type.pbFormat = reinterpret_cast<BYTE*>(&input.wave);
        ASSERT_EQ(props->SetMediaType(&input.type), S_OK);
        ASSERT_EQ(writer->SetInputProps(0, props.Get()), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        // Two half seconds of a 441 Hz sine at half scale.
        const int half = static_cast<int>(c.rate / 2);
        for (int block = 0; block < 2; ++block) {
            ComPtr<INSSBuffer> sample;
            const DWORD bytes = static_cast<DWORD>(half) * input.wave.nBlockAlign;
            ASSERT_EQ(writer->AllocateSample(bytes, sample.ReleaseAndGetAddressOf()), S_OK);
            BYTE* data = nullptr;
            ASSERT_EQ(sample->GetBuffer(&data), S_OK);
            for (int f = 0; f < half; ++f) {
                // The frame index runs on across the two blocks, so the second block continues the
                // sine where the first one stopped.
                const double v = 0.5 * std::sin(2 * M_PI * 441.0 * (block * half + f) / c.rate);
                for (int ch = 0; ch < c.channels; ++ch) {
                    BYTE* at = data + (static_cast<std::size_t>(f) * c.channels + ch) * (c.bits / 8);
                    if (c.tag == 3) {
                        const float x = static_cast<float>(v);
                        std::memcpy(at, &x, 4);
                    } else {
                        // The value is scaled to 32 bits first, whatever the target size, and its
                        // upper bytes are then stored lowest first. For 24 bits the shifts are 8,
                        // 16 and 24, for 16 bits 16 and 24, and for 32 bits 0 to 24.
                        const auto x = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
                        const auto u = static_cast<std::uint32_t>(x);
                        for (int b = 0; b < c.bits / 8; ++b)
                            at[b] = static_cast<BYTE>(u >> (32 - c.bits + 8 * b));
                    }
                }
            }
            ASSERT_EQ(sample->SetLength(bytes), S_OK);
            // The second block starts at 0.5 s, or 5000000, without a gap. With the gap of one
            // second it starts at 1.5 s, or 15000000, and the writer has to fill the time between.
            const QWORD time = static_cast<QWORD>((block * 0.5 + block * c.gapSeconds) * 1e7);
            ASSERT_EQ(writer->WriteSample(0, time, 0, sample.Get()), S_OK);
        }
        ASSERT_EQ(writer->EndWriting(), S_OK);
        const WmDecoded decoded = DecodeWritten(file);
        // The profile decides the output, so the mono input also comes out with two channels.
        EXPECT_EQ(decoded.channels, 2);
        // The tolerance is two and a half blocks of 2048 frames, 5120 / 44100 or about 0.116 s,
        // for the codec's delay and padding.
        EXPECT_NEAR(decoded.seconds, 1.0 + c.gapSeconds, 2.5 * 2048.0 / 44100.0);
        // A sine at half scale: RMS 0.354, less the silence of a gap.
        const double expected = 0.5 / std::sqrt(2.0) / std::sqrt(1.0 + c.gapSeconds);
        // Silence adds nothing to the sum of squares but lengthens the file. With a gap of one
        // second the tone fills half of two seconds, so the expected value is 0.354 / 1.414 =
        // 0.25.
        EXPECT_NEAR(decoded.rms, expected, 0.05);
    }
    // Forms it cannot convert.
    ComPtr<IWMProfile> profile = StereoProfile();
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
    ComPtr<IWMInputMediaProps> props;
    ASSERT_EQ(writer->GetInputProps(0, props.ReleaseAndGetAddressOf()), S_OK);
    // The refusal comes from SetMediaType on the properties object, before anything reaches the
    // writer. For 20 bits the block size is rounded up to whole bytes: 2 * ((20 + 7) / 8) = 6.
    for (const WORD bits : {8, 20}) {
        WAVEFORMATEX wave{};
        wave.wFormatTag = 1;
        wave.nChannels = 2;
        wave.nSamplesPerSec = 44100;
        wave.wBitsPerSample = bits;
        wave.nBlockAlign = static_cast<WORD>(2 * ((bits + 7) / 8));
        WM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Audio;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof(wave);
        type.pbFormat = reinterpret_cast<BYTE*>(&wave);
        EXPECT_EQ(props->SetMediaType(&type), NS_E_INVALID_INPUT_FORMAT) << bits;
    }
    std::filesystem::remove_all(dir);
}

// A profile of video and audio: the video stream takes RGB pictures once
// its size is set (an open size cannot be written), the file holds both
// streams, the pictures at their times.
TEST_F(WmLoaderTest, TheWriterEncodesVideoOfASetSize) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const auto dir = LoaderTestFolder();
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(manager.As(&info), S_OK);
    ComPtr<IWMProfile> profile = StereoProfile();
    ComPtr<IWMStreamConfig> video;
    ASSERT_EQ(info->GetCodecFormat(WMMEDIATYPE_Video, 0, 0, video.ReleaseAndGetAddressOf()), S_OK);
    // The stereo profile already uses number 1 for its audio stream.
    ASSERT_EQ(video->SetStreamNumber(2), S_OK);
    ASSERT_EQ(profile->AddStream(video.Get()), S_OK);

    const auto file = dir / "video.wmv";
    const std::u16string name = platform::text::fromUtf8(file.string());
    {
        // This writer has a scope of its own and is released before a second one takes the same
        // file name. The refusal comes early enough that no output file is created.
        ComPtr<IWMWriter> open;
        ASSERT_EQ(CallWMCreateWriter(open.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(open->SetOutputFilename(name.c_str()), S_OK);
        ASSERT_EQ(open->SetProfile(profile.Get()), S_OK);
        EXPECT_EQ(open->BeginWriting(), NS_E_INVALID_REQUEST) << "the size is still open";
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // The video stream's size, written as the video export writes it.
    ComPtr<IWMStreamConfig> stream;
    ASSERT_EQ(profile->GetStreamByNumber(2, stream.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(stream.As(&props), S_OK);
    DWORD size = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &size), S_OK);
    std::vector<BYTE> bytes(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
    ASSERT_EQ(props->GetMediaType(type, &size), S_OK);
    auto* vih = reinterpret_cast<WMVIDEOINFOHEADER*>(type->pbFormat);
    // Only width and height are changed in the block that was read; the other fields of the
    // codec's format go back as they came.
    vih->bmiHeader.biWidth = 64;
    vih->bmiHeader.biHeight = 48;
    ASSERT_EQ(props->SetMediaType(type), S_OK);
    // The changed stream is handed back to the profile explicitly, and this must happen before the
    // profile is given to the writer.
    ASSERT_EQ(profile->ReconfigStream(stream.Get()), S_OK);

    ComPtr<IWMWriter> writer;
    ASSERT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(writer->SetOutputFilename(name.c_str()), S_OK);
    ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);
    DWORD inputs = 0;
    ASSERT_EQ(writer->GetInputCount(&inputs), S_OK);
    // One input for each stream: below, input 0 takes the tone and input 1 the pictures.
    ASSERT_EQ(inputs, 2u);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // One second: 30 pictures of 64 x 48 (a bar moving right) and the tone.
    const DWORD stride = 64 * 3;
    // A row of 64 pixels at 3 bytes is 192 bytes, already a multiple of 4, so rows need no padding
    // and a picture takes 192 * 48 = 9216 bytes.
    for (int frame = 0; frame < 30; ++frame) {
        ComPtr<INSSBuffer> picture;
        ASSERT_EQ(writer->AllocateSample(stride * 48, picture.ReleaseAndGetAddressOf()), S_OK);
        BYTE* px = nullptr;
        ASSERT_EQ(picture->GetBuffer(&px), S_OK);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // The bar is 4 pixels wide and has 16 positions. In frame 17 it is back at
                // position 1 and covers x from 4 to 7.
                const BYTE v = (x / 4 == frame % 16) ? 255 : 32;
                px[y * stride + x * 3] = v;
                px[y * stride + x * 3 + 1] = static_cast<BYTE>(y * 5);
                px[y * stride + x * 3 + 2] = 128;
            }
        ASSERT_EQ(picture->SetLength(stride * 48), S_OK);
        // Picture times are in units of 100 nanoseconds with the fraction cut off: frame 1 is at
        // 333333 and frame 29 at 9666666.
        ASSERT_EQ(writer->WriteSample(1, static_cast<QWORD>(frame) * 10000000 / 30, 0, picture.Get()), S_OK);
    }
    {
        ComPtr<INSSBuffer> tone;
        ASSERT_EQ(writer->AllocateSample(44100 * 4, tone.ReleaseAndGetAddressOf()), S_OK);
        BYTE* pcm = nullptr;
        ASSERT_EQ(tone->GetBuffer(&pcm), S_OK);
        for (int i = 0; i < 44100 * 2; ++i) {
            // `i / 2` is the frame, so both channels get the same value; each value takes 2 bytes,
            // hence the offset `i * 2`.
            const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 441.0 * (i / 2) / 44100.0));
            std::memcpy(pcm + i * 2, &v, 2);
        }
        ASSERT_EQ(tone->SetLength(44100 * 4), S_OK);
        // The whole tone arrives after the last picture although its time is 0, so the writer must
        // put the two streams in order itself.
        ASSERT_EQ(writer->WriteSample(0, 0, 0, tone.Get()), S_OK);
    }
    ASSERT_EQ(writer->EndWriting(), S_OK);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, file.string().c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    ASSERT_EQ(in->nb_streams, 2u);
    // The video stream is found by its type, so the test does not depend on the order in which the
    // file lists its streams.
    int videoIndex = -1;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            videoIndex = static_cast<int>(i);
    ASSERT_GE(videoIndex, 0);
    const AVCodecParameters* par = in->streams[videoIndex]->codecpar;
    EXPECT_EQ(par->codec_id, AV_CODEC_ID_WMV2);
    EXPECT_EQ(par->width, 64);
    EXPECT_EQ(par->height, 48);
    int pictures = 0;
    AVPacket* packet = av_packet_alloc();
    // Packets of both streams arrive mixed and the video ones are counted, one for each picture
    // written. Each packet is released before the next read.
    while (av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == videoIndex)
            ++pictures;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    EXPECT_EQ(pictures, 30);
    EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, 1.0, 0.1);
    avformat_close_input(&in);

    // The muxer indexed the video's key frames already: indexing keeps one index.
    const ComPtr<IndexStatusSink> sink = IndexAndWait(file);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->results.back(), S_OK);
    std::ifstream written(file, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    const unsigned char indexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                           0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    const std::string id(reinterpret_cast<const char*>(indexObject), 16);
    const std::size_t first = all.find(id);
    ASSERT_NE(first, std::string::npos);
    // The second search starts one byte after the first hit. Finding nothing shows that the
    // indexer did not add another index beside the muxer's.
    EXPECT_EQ(all.find(id, first + 1), std::string::npos);
    written.close();
    std::filesystem::remove_all(dir);
}

// The writer encodes on a thread of its own behind WriteSample: the same
// sweep handed over in blocks of 256 frames (the queue fills, wraps and
// empties over and over) decodes to exactly what one sample of all of it
// does, so every block reached the encoder whole and in order.
TEST(WmWriterStress, SmallSamplesQueuedBehindTheCallerDecodeAsOneLargeSample) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const std::vector<std::int16_t> pcm = SweepPcm();
    const std::size_t frames = pcm.size() / 2;
    const auto dir = LoaderTestFolder();
    std::vector<float> decoded[2];
    // The first pass hands over all 441,000 frames as one sample, the second in blocks of 256.
    // Slot 0 of `decoded` holds the single sample, slot 1 the blocks.
    for (const std::size_t block : {frames, std::size_t{256}}) {
        SCOPED_TRACE(block);
        const auto file = dir / ("queued" + std::to_string(block) + ".wma");
        ComPtr<IWMWriter> writer = BeginPcmWriter(file);
        ASSERT_TRUE(writer);
        // 441,000 is no multiple of 256: after 1722 full blocks (440,832 frames) a last one of 168
        // remains, which the `min` keeps inside the vector.
        for (std::size_t at = 0; at < frames; at += block)
            ASSERT_EQ(WritePcm(writer.Get(), pcm, at, std::min(block, frames - at)), S_OK) << at;
        ASSERT_EQ(writer->EndWriting(), S_OK);
        writer.Reset();
        decoded[block == frames ? 0 : 1] = DecodeLeft(file);
    }
    // The decoder leaves out the encoder's delay.
    ASSERT_GT(decoded[0].size(), frames - 2048);
    // Sizes are compared first for a clearer message. The samples must then match exactly, without
    // a tolerance, because both passes give the same encoder the same input.
    EXPECT_EQ(decoded[0].size(), decoded[1].size());
    EXPECT_TRUE(decoded[0] == decoded[1]);
    std::filesystem::remove_all(dir);
    // This test does not use the fixture, so it unloads the runtime and clears the path itself.
    EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    SetWindowsMediaRuntimePath({});
}

// A sample that fails on the writer's thread (the disk refuses the file's
// growth: a real file-size limit in a child process) is reported by a later
// WriteSample or, at the latest, by EndWriting; from the first failure on
// every call answers it.
TEST_F(WmLoaderTest, ASampleFailingBehindTheCallerFailsEveryLaterCallAndTheEnd) {
    SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
    ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
    const std::vector<std::int16_t> pcm = SweepPcm();
    const auto dir = LoaderTestFolder();
    const auto file = dir / "refused.wma";
    const pid_t child = fork();
    if (child == 0) {
        // With the signal ignored, a write past the limit fails with an error that the writer can
        // pass on, instead of ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        int code = 0;
        {
            // The writer is opened before the limit is set, so a failure can come only from later
            // growth. The inner scope releases it before `_exit`, which would skip its destructor.
            ComPtr<IWMWriter> writer = BeginPcmWriter(file);
            // About two seconds of the file fit.
            const rlimit limit{32 * 1024, RLIM_INFINITY};
            if (!writer || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                code = 10;
            } else {
                HRESULT first = S_OK;
                // Blocks of 4410 frames are a tenth of a second, so the ten seconds take 100
                // calls, far more than the limit leaves room for. The loop ends early when a wrong
                // answer sets `code`.
                for (std::size_t at = 0; at < pcm.size() / 2 && code == 0; at += 4410) {
                    const HRESULT hr = WritePcm(writer.Get(), pcm, at, 4410);
                    // `first` follows the last result until a call fails. From then on each result
                    // must equal it: after one failing call, a later S_OK or another error sets
                    // 11.
                    if (FAILED(first))
                        code = hr == first ? 0 : 11;
                    first = hr;
                }
                const HRESULT end = writer->EndWriting();
                // The end must fail in any case. If a WriteSample had already failed, the end must
                // repeat that same error; if none had, any failure will do, since the error may
                // have appeared after the last call.
                if (code == 0 && (SUCCEEDED(end) || (FAILED(first) && end != first)))
                    code = 12;
            }
        }
        _exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's codes tell the cases apart: 10 for a missing writer or limit, 11 for a changed
    // answer between samples, 12 for a wrong answer at the end.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
