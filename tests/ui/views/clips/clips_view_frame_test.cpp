// The clips pane in the real track view: a new project's frame makes it by its class name, and
// the pane takes the project's document at the frame's initial update and paints.

#include "tests/ui/views/clips/clips_frame_fixture.h"

namespace {

using clip_project::ClipsViewFrameTest;

TEST_F(ClipsViewFrameTest, ANewProjectsTrackViewHoldsTheClipsPane) {
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    CDocument* doc = Tmpl()->GetDocuments().front();
    CTrackViewFrame* frame = nullptr;
    for (CView* v : doc->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
            frame = f;
    ASSERT_NE(frame, nullptr);
    auto* pane = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(pane, nullptr) << "made by its class name";
    EXPECT_EQ(pane->GetProjectDocument(), dynamic_cast<IProjectDocument*>(doc));
    EXPECT_EQ(pane->GetRowCount(), 0) << "a new project has no tracks";
    pane->Invalidate(FALSE);
    pane->UpdateWindow();
    EXPECT_NE(pane->GetMemDC(), nullptr) << "the pass drew into its off-screen picture";
}

}  // namespace
