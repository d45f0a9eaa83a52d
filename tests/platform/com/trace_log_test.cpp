// The trace log service as a component: created by class identifier, it appends the texts of
// enabled categories to its file in order, one byte per character.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/com/trace_log.h"
#include "platform/system/text.h"
#include "tests/platform/com/temp_folder.h"

namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::com::RegisterTraceLogClass(), S_OK);
        ASSERT_EQ(Create(), S_OK);
        path_ = folder_.path() / "trace.txt";
    }
    void TearDown() override {
        if (log_) log_->Release();
    }
    HRESULT Create() {
        return CoCreateInstance(CLSID_TraceLog, nullptr, CLSCTX_INPROC_SERVER, ITraceLog::iid,
                                reinterpret_cast<void**>(&log_));
    }
    HRESULT Open(DWORD flags) { return log_->OpenFile(platform::text::fromUtf8(path_.string()).c_str(), flags); }
    void Close() {
        log_->Release();
        log_ = nullptr;
    }

    vexil_test::TempFolder folder_;
    std::filesystem::path path_;
    ITraceLog* log_ = nullptr;
};

TEST_F(TraceLogTest, WritesEnabledCategoriesInOrderOneBytePerCharacter) {
    ASSERT_EQ(Open(ITraceLog::kReplace), S_OK);
    DWORD main = 99, tracks = 0, events = 0, again = 0;
    ASSERT_EQ(log_->RegisterCategory(nullptr, &main), S_OK);
    EXPECT_EQ(main, 0u);
    ASSERT_EQ(log_->RegisterCategory(u"Tracks", &tracks), S_OK);
    ASSERT_EQ(log_->RegisterCategory(u"Events", &events), S_OK);
    ASSERT_EQ(log_->RegisterCategory(u"Tracks", &again), S_OK);
    EXPECT_NE(tracks, events);
    EXPECT_EQ(again, tracks);
    ASSERT_EQ(log_->SetCategoryMask(events, 0), S_OK);

    EXPECT_EQ(log_->IsEnabled(tracks, 4), S_OK);
    EXPECT_EQ(log_->IsEnabled(events, 4), S_FALSE);
    EXPECT_EQ(log_->IsEnabled(main, 16), S_FALSE);  // the mask has levels 1 to 8 only
    EXPECT_EQ(log_->IsEnabled(1234, 4), E_INVALIDARG);

    ASSERT_EQ(log_->BeginSession(), S_OK);
    EXPECT_EQ(log_->WriteText(main, 4, u"<a>"), S_OK);
    EXPECT_EQ(log_->WriteText(events, 4, u"hidden"), S_FALSE);
    EXPECT_EQ(log_->WriteText(tracks, 4, u"caf\u00e9 \u20ac"), S_OK);
    EXPECT_EQ(log_->WriteText(main, 4, u"</a>\r\n"), S_OK);
    ASSERT_EQ(log_->EndSession(), S_OK);
    EXPECT_EQ(log_->EndSession(), E_UNEXPECTED);
    Close();
    // U+00E9 fits a byte and stays that byte; U+20AC does not fit and becomes '?'.
    EXPECT_EQ(FileText(path_), std::string("<a>caf\xE9 ?</a>\r\n"));
}

TEST_F(TraceLogTest, ANamedCategoryStartsWithTheDefaultMask) {
    ASSERT_EQ(Open(ITraceLog::kReplace), S_OK);
    DWORD main = 0, early = 0, late = 0;
    ASSERT_EQ(log_->RegisterCategory(u"Early", &early), S_OK);
    log_->RegisterCategory(nullptr, &main);
    ASSERT_EQ(log_->SetCategoryMask(main, 2), S_OK);
    ASSERT_EQ(log_->RegisterCategory(u"Late", &late), S_OK);
    EXPECT_EQ(log_->IsEnabled(early, 4), S_OK);   // registered under mask 15
    EXPECT_EQ(log_->IsEnabled(late, 4), S_FALSE);  // registered under mask 2
    EXPECT_EQ(log_->IsEnabled(late, 2), S_OK);
}

TEST_F(TraceLogTest, ReplaceOrAppendAndNoFile) {
    DWORD main = 0;
    log_->RegisterCategory(nullptr, &main);
    EXPECT_EQ(log_->WriteText(main, 4, u"x"), E_UNEXPECTED);
    EXPECT_EQ(log_->OpenFile(nullptr, 0), E_POINTER);
    EXPECT_EQ(log_->OpenFile(u"/nonexistent-folder/x/y.txt", 0), E_FAIL);
    { std::ofstream(path_, std::ios::binary) << "old"; }
    ASSERT_EQ(Open(0), S_OK);
    log_->WriteText(main, 4, u"+more");
    Close();
    EXPECT_EQ(FileText(path_), "old+more");
    ASSERT_EQ(Create(), S_OK);
    ASSERT_EQ(Open(ITraceLog::kReplace), S_OK);
    log_->RegisterCategory(nullptr, &main);
    log_->WriteText(main, 4, u"new");
    Close();
    EXPECT_EQ(FileText(path_), "new");
}

}  // namespace
