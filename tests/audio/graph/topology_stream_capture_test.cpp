// A track's stream capture switched on and off through the sequencer's
// routing helper against the real topology: it records the track stream's
// level history into a temporary file of the data folder, and the file goes
// when it stops. Folders that would put the file anywhere else are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_history.h"
#include "model/seq/bus_routing.h"
#include "platform/system/text.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/set_time_clock.h"

namespace {

namespace fs = std::filesystem;

// The audio configuration as the routing helper reads it: only the data
// folder answers.
class DataFolderConfig final : public vexil_test::FakeAudConfigBase {
public:
    DataFolderConfig() : FakeAudConfigBase(nullptr) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) override {
        if (capacity <= static_cast<std::int32_t>(folder.size()))
            return E_INVALIDARG;
        std::copy(folder.begin(), folder.end(), buffer);
        buffer[folder.size()] = 0;
        return S_OK;
    }
    std::u16string folder;
    static DataFolderConfig* current;
};
DataFolderConfig* DataFolderConfig::current = nullptr;

class TopologyStreamCaptureTest : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        std::string pattern = (fs::path(::testing::TempDir()) / "streamcapXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        config.folder = platform::text::fromUtf8(folder.string());
        DataFolderConfig::current = &config;
        SetStreamCaptureConfigSource([]() -> IAudConfig* { return DataFolderConfig::current; });
        values.meterClock = &clock;
        ASSERT_NO_FATAL_FAILURE(Build(1));
        ASSERT_EQ(topology->RefreshGraphMeterFormats(), S_OK);
    }
    void TearDown() override {
        SetStreamCaptureConfigSource(nullptr);
        DataFolderConfig::current = nullptr;
        RoundFixture::TearDown();
        values.meterClock = nullptr;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::vector<fs::path> FilesIn(const fs::path& dir) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        return files;
    }
    // The level history behind the track stream, with a reference.
    IVUMeterHistory* History() {
        IVUMeterHistory* history = nullptr;
        EXPECT_EQ(topology->GetMeterHistory(kFirstTrack, 3, &history), S_OK);
        return history;
    }
    ITopologyStreamCapture* Capture() {
        ITopologyStreamCapture* capture = nullptr;
        EXPECT_EQ(topology->GetStreamObject(kFirstTrack, 3, &capture), S_OK);
        return capture;
    }

    fs::path folder;
    DataFolderConfig config;
    vexil_test::SetTimeClock clock;
};

TEST_F(TopologyStreamCaptureTest, RecordsTheTrackStreamsLevelsInTheDataFolderUntilStopped) {
    ASSERT_EQ(SetNodeStreamCapture(topology.get(), kFirstTrack, 3, TRUE, 0, 0), S_OK);
    const std::vector<fs::path> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);

    IVUMeterHistory* history = History();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->IsRecording(), S_OK);
    std::int32_t pages = 0;
    ASSERT_EQ(history->GetPagesPerBlock(&pages), S_OK);
    EXPECT_EQ(pages, 4);  // 0 asks for the default block

    // The history takes entries while someone captures; the clip plays.
    ASSERT_EQ(history->BeginCapture(nullptr), S_OK);
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    for (int round = 0; round < 40; ++round)
        Round();
    std::int64_t entries = 0;
    ASSERT_EQ(history->EndCapture(&entries), S_OK);
    ASSERT_GT(entries, 0);
    std::int32_t channels = 0;
    ASSERT_EQ(history->GetChannelCount(&channels), S_OK);
    ASSERT_GT(channels, 0);
    std::vector<float> levels(static_cast<std::size_t>(entries * channels));
    std::int32_t read = 0;
    ASSERT_EQ(history->ReadEntries(0, static_cast<std::int32_t>(entries), levels.data(), &read),
              S_OK);
    EXPECT_EQ(read, entries);
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.0f);

    // A second start keeps the running recording and its file.
    EXPECT_EQ(SetNodeStreamCapture(topology.get(), kFirstTrack, 3, TRUE, 0, 0), S_FALSE);
    EXPECT_EQ(FilesIn(folder), files);

    ASSERT_EQ(SetNodeStreamCapture(topology.get(), kFirstTrack, 3, FALSE, 0, 0), S_OK);
    EXPECT_EQ(history->IsRecording(), S_FALSE);
    EXPECT_TRUE(FilesIn(folder).empty());
    EXPECT_EQ(SetNodeStreamCapture(topology.get(), kFirstTrack, 3, FALSE, 0, 0), S_FALSE);
    history->Release();
}

TEST_F(TopologyStreamCaptureTest, TheTwoValuesSizeTheBlockAndTheEntry) {
    ITopologyStreamCapture* capture = Capture();
    ASSERT_NE(capture, nullptr);
    IVUMeterHistory* history = History();
    ASSERT_NE(history, nullptr);
    const std::u16string path = config.folder;

    ASSERT_EQ(capture->Start(0, 0, path.c_str()), S_OK);
    std::int64_t oneFrame = 0;
    ASSERT_EQ(history->GetEntryDuration(&oneFrame), S_OK);
    ASSERT_GT(oneFrame, 0);
    ASSERT_EQ(capture->Stop(), S_OK);

    ASSERT_EQ(capture->Start(2, 3, path.c_str()), S_OK);
    std::int32_t pages = 0;
    std::int64_t duration = 0;
    ASSERT_EQ(history->GetPagesPerBlock(&pages), S_OK);
    ASSERT_EQ(history->GetEntryDuration(&duration), S_OK);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(duration, 3 * oneFrame);
    ASSERT_EQ(capture->Stop(), S_OK);
    history->Release();

    // One object per point, kept by the topology.
    EXPECT_EQ(Capture(), capture);
}

TEST_F(TopologyStreamCaptureTest, RefusesNodesAndPointsWithoutAMeter) {
    ITopologyStreamCapture* capture = nullptr;
    EXPECT_EQ(topology->GetStreamObject(kFirstTrack, 3, nullptr), E_INVALIDARG);
    EXPECT_EQ(topology->GetStreamObject(999, 3, &capture), E_INVALIDARG);
    EXPECT_EQ(topology->GetStreamObject(kFirstTrack, -1, &capture), E_INVALIDARG);
    // The output bus plays no track stream.
    EXPECT_EQ(topology->GetStreamObject(outputBus, 3, &capture), E_NOTIMPL);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(SetNodeStreamCapture(topology.get(), 999, 3, TRUE, 0, 0), E_INVALIDARG);
    EXPECT_TRUE(FilesIn(folder).empty());
}

TEST_F(TopologyStreamCaptureTest, WritesNothingOutsideTheFolderItNames) {
    ITopologyStreamCapture* capture = Capture();
    ASSERT_NE(capture, nullptr);
    IVUMeterHistory* history = History();
    ASSERT_NE(history, nullptr);
    // A lone surrogate has no file-system spelling; were it replaced, the
    // file would land in this folder instead.
    const fs::path replaced = folder / "\xEF\xBF\xBD";
    ASSERT_TRUE(fs::create_directory(replaced));
    // The working directory is where a relative folder would put the file.
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    const std::u16string lone = config.folder + u"/" + std::u16string(1, char16_t(0xD800));
    struct Case {
        const char* what;
        std::u16string path;
    };
    for (const Case& c :
         {Case{"empty", u""}, Case{"relative", u"."}, Case{"lone surrogate", lone}}) {
        EXPECT_EQ(capture->Start(0, 0, c.path.c_str()), E_INVALIDARG) << c.what;
        EXPECT_EQ(history->IsRecording(), S_FALSE) << c.what;
    }
    EXPECT_EQ(capture->Start(0, 0, nullptr), E_INVALIDARG);
    fs::current_path(previous);
    EXPECT_TRUE(FilesIn(folder).empty());
    EXPECT_TRUE(FilesIn(replaced).empty());
    history->Release();
}

}  // namespace
