// The clips pane in the real track view: a new project's frame makes it by its class name, and
// the pane takes the project's document at the frame's initial update and paints.

#include "tests/ui/shell/program_frame_fixture.h"

#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

class ClipsViewFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ASSERT_TRUE(RegisterClipsViewClass());
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
    }
};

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
