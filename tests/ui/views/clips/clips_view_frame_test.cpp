// The clips pane in the real track view: a new project's frame makes it by its class name, and
// the pane takes the project's document at the frame's initial update and paints.

#include "tests/ui/views/clips/clips_frame_fixture.h"

namespace {

using clip_project::ClipsViewFrameTest;

TEST_F(ClipsViewFrameTest, ANewProjectsTrackViewHoldsTheClipsPane) {
    Key(Qt::Key_N, Qt::ControlModifier);
    // Stops here if Ctrl+N made no project, because front() on an empty list is undefined.
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    CDocument* doc = Tmpl()->GetDocuments().front();
    CTrackViewFrame* frame = nullptr;
    // The frame is reached through the parent of a document's view. If no view has such a parent,
    // frame stays null and the assertion below ends the test.
    for (CView* v : doc->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
            frame = f;
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(pane, nullptr) << "made by its class name";
    EXPECT_EQ(pane->GetProjectDocument(), dynamic_cast<IProjectDocument*>(doc));
    EXPECT_EQ(pane->GetRowCount(), 0) << "a new project has no tracks";
    // Invalidate marks the whole pane without erasing it, and UpdateWindow then paints before it
    // returns, so the check below needs no message pump.
    pane->Invalidate(FALSE);
    pane->UpdateWindow();
    EXPECT_NE(pane->GetMemDC(), nullptr) << "the pass drew into its off-screen picture";
}

}  // namespace

#include <algorithm>

#include "interfaces/project_document.h"
#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/scroll_bars.h"
#include "tests/support/clip_streams.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/dialogs/base/track_colors.h"

namespace {

// A new project's real track view, with the stand-in ruler.
class ClipsViewFrameScrollTest : public clip_project::ClipsViewFrameTest {
protected:
    // A fatal assertion in here makes GoogleTest skip the test body, so tests can use frame and
    // pane without checking them for null.
    void SetUp() override {
        ClipsViewFrameTest::SetUp();
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        CDocument* doc = Tmpl()->GetDocuments().front();
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame = f;
        ASSERT_NE(frame, nullptr);
        pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
        ASSERT_NE(pane, nullptr);
    }
    // Both are borrowed: the fixture never deletes them.
    CTrackViewFrame* frame = nullptr;
    CClipsView* pane = nullptr;
};

TEST_F(ClipsViewFrameScrollTest, AHorizontalJumpPastThe16BitRangeMovesTheLeftEdgeInTheTrackView) {
    pane->UpdateWindow();
    ASSERT_NE(frame->GetTimeRuler(), nullptr);
    ASSERT_EQ(pane->GetFirstVisibleTime(), 0);
    // 3000 quarter notes at 10 pixels each: 30,000 pixels... and 4000: 40,000, past 32767.
    EXPECT_FALSE(pane->OnScroll(0xFF00u | SB_THUMBPOSITION, 0, TRUE)) << "already there";
    // The low byte of the code is the horizontal action, and 0xFF in the high byte means no
    // vertical one. With FALSE as the last argument the call only reports whether the edge would
    // move.
    EXPECT_TRUE(pane->OnScroll(0xFF00u | SB_THUMBPOSITION, 960 * 4000, FALSE));
    EXPECT_EQ(pane->GetFirstVisibleTime(), 0) << "only asked";
    // The message carries its position in 16 bits, too few for 3,840,000, which is why the jump
    // itself calls OnScroll directly.
    pane->SendMessage(WM_HSCROLL, SB_THUMBPOSITION, 0);  // the bar's position: still 0
    EXPECT_EQ(pane->GetFirstVisibleTime(), 0);
    EXPECT_TRUE(pane->OnScroll(0xFF00u | SB_THUMBPOSITION, 960 * 4000, TRUE));
    // Times keep 16 fractional bits below the tick: 3,840,000 ticks become 251,658,240,000. The
    // value must be 64-bit before the shift or it would overflow.
    EXPECT_EQ(pane->GetFirstVisibleTime(), std::int64_t{960 * 4000} << 16);
    // SIF_POS asks for the position alone, so the other fields stay zero.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(::GetScrollInfo(pane->GetSafeHwnd(), SB_HORZ, &info));
    EXPECT_EQ(info.nPos, 960 * 4000) << "the bar holds the left edge as a whole tick";
    Pump();
    EXPECT_NE(pane->GetMemDC(), nullptr);
}

}  // namespace
