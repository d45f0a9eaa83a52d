// Attack detection on a clip held in memory: silence gives none, a click
// after silence one within a window before it, and what cannot be read (not
// in memory, three channels, a faint signal that only fades) gives none.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_progress.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

struct TransientClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using TransientClipPtr = std::unique_ptr<CAudEvent, TransientClipDeleter>;

class TransientProgressSink final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t, std::int64_t, const WCHAR*, const WCHAR*, std::uint32_t) override {
        ++calls;
        return 1;
    }
    int calls = 0;
};

constexpr std::int32_t kTransientRate = 44100;
// The detector's window: 2205 processed samples (every second frame), so the
// recent window spans 4410 frames of audio.
constexpr std::int32_t kTransientWindowFrames = 2 * 2205;

class AudEventTransients : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument();
        SetAudProgressAdvise(&sink_);
    }
    void TearDown() override {
        SetAudProgressAdvise(nullptr);
        clip_.reset();
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    // A 16-bit clip whose every channel of frame i holds value(i).
    void MakeClip(std::int32_t frames, std::uint16_t channels,
                  const std::function<std::int32_t(std::int64_t)>& value, bool held = true) {
        clip_.reset();
        const std::u16string path = Path("loop" + std::to_string(++made_) + ".wav");
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(channels, kTransientRate, 16),
                                 frames, [&](std::int64_t i) { return value(i / channels); });
        clip_.reset(CAudEvent::Create());
        CRegion block;
        ASSERT_EQ(block.BindToFile(doc_, path.c_str()), 1);
        clip_->GetImp()->SetBlocks({block});
        if (held) {
            ASSERT_EQ(clip_->GetImp()->GetBlock(0).file->LoadRegion(0, frames), 1);
        }
    }
    void Detect() {
        positions_.clear();
        strengths_.clear();
        clip_->DetectTransients(positions_, strengths_);
        ASSERT_EQ(positions_.size(), strengths_.size());
    }

    CAudDocument* doc_ = nullptr;
    int made_ = 0;
    TransientClipPtr clip_;
    TransientProgressSink sink_;
    std::vector<std::int32_t> positions_;
    std::vector<float> strengths_;
};

TEST_F(AudEventTransients, SilenceHasNoAttack) {
    MakeClip(44100, 1, [](std::int64_t) { return 0; });
    Detect();
    EXPECT_TRUE(positions_.empty());
    EXPECT_GT(sink_.calls, 0);  // the progress report ran
}

TEST_F(AudEventTransients, ClickAfterSilenceIsOneAttackJustBeforeIt) {
    constexpr std::int32_t kClick = 30000;
    for (std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        MakeClip(60000, channels, [](std::int64_t i) {
            if (i < kClick || i >= kClick + 400)
                return 0;
            return (i & 1) != 0 ? 20000 : -20000;
        });
        Detect();
        ASSERT_EQ(positions_.size(), 1u);
        EXPECT_LE(positions_[0], kClick);
        // The attack is placed where the recent window begins.
        EXPECT_GE(positions_[0], kClick - kTransientWindowFrames);
        // A rise out of silence is as strong as it gets.
        EXPECT_FLOAT_EQ(strengths_[0], 100.0f);
        // Positions are appended, never cleared.
        clip_->DetectTransients(positions_, strengths_);
        EXPECT_EQ(positions_.size(), 2u);
    }
}

TEST_F(AudEventTransients, UnreadableAudioGivesNothing) {
    const auto loud = [](std::int64_t i) { return i > 20000 && i < 20400 ? 20000 : 0; };
    // Not held in memory: no output and no progress report.
    MakeClip(44100, 1, loud, false);
    Detect();
    EXPECT_TRUE(positions_.empty());
    EXPECT_EQ(sink_.calls, 0);
    // Three channels read as silence.
    MakeClip(44100, 3, loud);
    Detect();
    EXPECT_TRUE(positions_.empty());
}

TEST_F(AudEventTransients, FadeWithoutAnyRiseReportsNothing) {
    // Too faint to count as a rise, then silence: the ratio falls below 1
    // before any attack was seen.
    MakeClip(44100, 1, [](std::int64_t i) {
        if (i >= 8820)
            return 0;
        return (i & 1) != 0 ? 8 : -8;
    });
    Detect();
    EXPECT_TRUE(positions_.empty());
}

}  // namespace
