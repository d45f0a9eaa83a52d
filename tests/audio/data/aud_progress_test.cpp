#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/data/aud_progress.h"

namespace {

// Records every report; answers from a script (1 once the script runs out).
class ProgressTestSink : public CAudProgressAdvise {
public:
    struct Call {
        std::int64_t done, total;
        std::u16string title;
        bool hasDetail;
        std::u16string detail;
        std::uint32_t flags;
    };
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* title, const WCHAR* detail,
                   std::uint32_t flags) override {
        calls.push_back({done, total, title, detail != nullptr, detail ? detail : u"", flags});
        const std::size_t n = calls.size() - 1;
        return n < answers.size() ? answers[n] : 1;
    }
    std::vector<int> answers;
    std::vector<Call> calls;
};

class AudProgressSink : public ::testing::Test {
protected:
    void TearDown() override {
        SetAudProgressAdvise(nullptr);
        SetAudProgressStringLoader(nullptr);
    }
    ProgressTestSink sink;
};

TEST_F(AudProgressSink, ReportsUntilTheSinkCancelsThenOnlyTheFinalCall) {
    SetAudProgressAdvise(&sink);
    sink.answers = {1, 0};
    {
        CAudProgress progress(u"Importing", 0x21);
        EXPECT_TRUE(progress.Update(1, 10));
        progress.SetDetailText(u"take.wav");
        EXPECT_FALSE(progress.Update(2, 10));
        EXPECT_FALSE(progress.Update(3, 10));
        EXPECT_FALSE(progress.Update(4, 10));
        EXPECT_TRUE(progress.IsCancelled());
        EXPECT_EQ(sink.calls.size(), 2u);
    }
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].done, 1);
    EXPECT_EQ(sink.calls[0].total, 10);
    EXPECT_FALSE(sink.calls[0].hasDetail);
    EXPECT_EQ(sink.calls[1].detail, u"take.wav");
    const ProgressTestSink::Call& last = sink.calls[2];
    EXPECT_EQ(last.done, 0);
    EXPECT_EQ(last.total, 0);
    EXPECT_EQ(last.title, u"Importing");
    EXPECT_EQ(last.flags, 0x21u);
}

TEST_F(AudProgressSink, WithoutASinkUpdatesSucceed) {
    {
        CAudProgress progress(u"Rendering", 0);
        EXPECT_TRUE(progress.Update(5, 10));
        SetAudProgressAdvise(&sink);  // installed mid-way: the rest is reported
        progress.SetDetailText(u"x");
        progress.SetDetailText(nullptr);
        EXPECT_TRUE(progress.Update(6, 10));
    }
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_FALSE(sink.calls[0].hasDetail);
    EXPECT_EQ(sink.calls[1].done, 0);
}

int progressTestLongTitle(std::uint32_t id, WCHAR* buffer, int size) {
    // A string of 300 characters, copied as the string table does: cut to the
    // buffer and terminated.
    const std::u16string text(300, id == 7 ? u'a' : u'b');
    const int n = std::min<int>(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

TEST_F(AudProgressSink, TitlesByNumberAreCutAt255) {
    SetAudProgressStringLoader(&progressTestLongTitle);
    const CAudProgress progress(7u, 0);
    EXPECT_EQ(progress.Title(), std::u16string(255, u'a'));
    SetAudProgressStringLoader(nullptr);
    const CAudProgress unknown(0xFFFFFFF0u, 0);  // no such string in the table
    EXPECT_EQ(unknown.Title(), u"");
}

}  // namespace
