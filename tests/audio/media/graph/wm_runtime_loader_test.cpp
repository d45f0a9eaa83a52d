// The media runtime loader against no library, a library with only the
// profile-manager entry and the real runtime; and the runtime's indexer on
// a file its writer made and on a damaged one.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "audio/media/graph/wm_runtime_loader.h"
#include "platform/system/text.h"

using platform::com::ComPtr;

namespace {

class WmLoaderTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
        SetWindowsMediaRuntimePath({});
    }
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
    SetWindowsMediaRuntimePath(std::filesystem::temp_directory_path() / "no such folder" / "WMVCore.DLL");
    EXPECT_EQ(LoadWindowsMediaRuntime(), E_ACCESSDENIED);
    ExpectAllRefuse();
}

TEST_F(WmLoaderTest, ALibraryWithOnlyTheProfileManagerEntryServesThatOne) {
    SetWindowsMediaRuntimePath(VEXIL_TEST_WM_PROFILE_ONLY);
    EXPECT_EQ(LoadWindowsMediaRuntime(), E_ACCESSDENIED);
    {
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
    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) override {
        std::lock_guard guard(lock);
        seen.push_back(status);
        results.push_back(hr);
        contexts.push_back(context);
        if (status == WMT_CLOSED)
            closed.notify_all();
        return S_OK;
    }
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

std::filesystem::path LoaderTestFolder() {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    auto dir = std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path().string()) /
               ("wm_loader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Counts the demultiplexer's searches for packet times, which it makes when
// a seek finds no index.
int gPtsSearches = 0;
void CountPtsSearches(void*, int, const char* format, va_list) {
    if (format != nullptr && std::strstr(format, "asf_read_pts") != nullptr)
        ++gPtsSearches;
}

// Two seconds of a stereo tone written through the runtime's writer.
void WriteToneFile(const std::filesystem::path& path) {
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo3> info;
    ASSERT_EQ(manager.As(&info), S_OK);
    ComPtr<IWMStreamConfig> config;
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
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    const int frames = 44100 * 2;
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(writer->AllocateSample(frames * 4, sample.ReleaseAndGetAddressOf()), S_OK);
    BYTE* bytes = nullptr;
    ASSERT_EQ(sample->GetBuffer(&bytes), S_OK);
    auto* pcm = reinterpret_cast<std::int16_t*>(bytes);
    for (int i = 0; i < frames * 2; ++i)
        pcm[i] = static_cast<std::int16_t>((i / 2 % 100) * 200 - 10000);
    ASSERT_EQ(sample->SetLength(frames * 4), S_OK);
    ASSERT_EQ(writer->WriteSample(0, 0, 0, sample.Get()), S_OK);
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
        ASSERT_EQ(indexer->StartIndexing(name.c_str(), sink.Get(), &marker), S_OK);
        ASSERT_TRUE(sink->WaitClosed());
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
        const unsigned char indexObject[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                               0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
        EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(indexObject), 16)), std::string::npos);
    }
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, file.string().c_str(), nullptr, nullptr), 0);
    ASSERT_EQ(avformat_find_stream_info(in, nullptr), 0);
    EXPECT_STREQ(in->iformat->name, "asf");
    ASSERT_EQ(in->nb_streams, 1u);
    EXPECT_NEAR(static_cast<double>(in->duration) / AV_TIME_BASE, 2.0, 0.1);
    // Seeking to the middle goes through the index (no search by reading
    // packet times) and lands at most an index interval before the time.
    gPtsSearches = 0;
    av_log_set_callback(&CountPtsSearches);
    ASSERT_GE(av_seek_frame(in, 0, 1000, AVSEEK_FLAG_BACKWARD), 0);
    av_log_set_callback(&av_log_default_callback);
    EXPECT_EQ(gPtsSearches, 0);
    EXPECT_GT(avformat_index_get_entries_count(in->streams[0]), 1);
    AVPacket* packet = av_packet_alloc();
    ASSERT_GE(av_read_frame(in, packet), 0);
    const double at = static_cast<double>(packet->pts) * av_q2d(in->streams[0]->time_base);
    EXPECT_LE(at, 1.0);
    EXPECT_GT(at, 0.0);
    av_packet_free(&packet);
    avformat_close_input(&in);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".~ix"));

    // A file of the right name whose bytes are no media file.
    const auto damaged = dir / "damaged.wma";
    {
        std::ofstream out(damaged, std::ios::binary);
        const std::string junk(4096, '\x5A');
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ComPtr<IWMIndexer> indexer;
    ASSERT_EQ(CallWMCreateIndexer(indexer.ReleaseAndGetAddressOf()), S_OK);
    auto sink = platform::com::MakeComObject<IndexStatusSink>();
    const std::u16string name = platform::text::fromUtf8(damaged.string());
    ASSERT_EQ(indexer->StartIndexing(name.c_str(), sink.Get(), nullptr), S_OK);
    ASSERT_TRUE(sink->WaitClosed());
    {
        std::lock_guard guard(sink->lock);
        const auto error = std::find(sink->seen.begin(), sink->seen.end(), WMT_ERROR);
        ASSERT_NE(error, sink->seen.end());
        EXPECT_TRUE(FAILED(sink->results[static_cast<std::size_t>(error - sink->seen.begin())]));
    }
    EXPECT_EQ(std::filesystem::file_size(damaged), 4096u);
    indexer.Reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
