// Edit > Apply Trimming in the program's window with real Qt input: the item's enable state, the
// selected clip cut to its window, and the cut undone and redone by Ctrl+Z and Ctrl+Y.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/clip_content_rows.h"

namespace {

constexpr int kApplyTrimmingItem = 14;

class ClipContentWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        notes_ = Track(101)->GetStreamAt(0);
        ITimeConvert* converter = doc_->GetSeq()->GetTimeServer();
        for (std::int32_t i = 0; i < 4; ++i) {
            CEvent note(CEvent::NOTE, CXTime(converter, std::int64_t{960} * i * 65536));
            note.SetDuration(100);
            ASSERT_TRUE(notes_->InsertEvent(i, note));
        }
        // The window hides the first note and ends after the last one.
        notes_->SetStart(CXTime(converter, std::int64_t{480} * 65536));
        notes_->SetLength(CXTime(converter, std::int64_t{3840} * 65536), 0);
    }
    std::vector<std::int32_t> NoteTicks() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < notes_->GetEventCount(); ++i) {
            std::int64_t abs = 0;
            notes_->ReadEvent(i, &abs);
            out.push_back(static_cast<std::int32_t>(abs / 65536));
        }
        return out;
    }
    std::int64_t WindowStart() { return notes_->GetAbsStart().GetTicks64(); }
    std::int64_t WindowEnd() { return notes_->GetAbsEnd().GetTicks64(); }
    void Key(Qt::Key key) {
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, key, Qt::ControlModifier);
        Turn();
    }

    CStream* notes_ = nullptr;
};

TEST_F(ClipContentWindowTest, ApplyTrimmingCutsTheSelectedClipAndUndoesByKey) {
    // Nothing selected: the item is disabled and nothing happens.
    auto states = ClickEdit(-1, {commands::kCmdApplyTrimming});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);

    ASSERT_EQ(Selection()->SelectStream(notes_), 1);
    states = ClickEdit(kApplyTrimmingItem, {commands::kCmdApplyTrimming});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    EXPECT_EQ(states[0].text, u"Apply Tri&mming");
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{960, 1920, 2880}));
    EXPECT_EQ(WindowStart(), std::int64_t{480} * 65536);
    EXPECT_EQ(WindowEnd(), std::int64_t{2980} * 65536 + 1);
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);

    Key(Qt::Key_Z);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 960, 1920, 2880}));
    EXPECT_EQ(WindowEnd(), std::int64_t{4320} * 65536);
    Key(Qt::Key_Y);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{960, 1920, 2880}));
    EXPECT_EQ(WindowEnd(), std::int64_t{2980} * 65536 + 1);
}

}  // namespace
