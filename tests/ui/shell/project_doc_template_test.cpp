// The project template: single-document mode (nothing opens while the transport runs, a refused
// save question keeps the old project and stops the open, its suspension nests), the untouched
// start-up project giving way to the first file opened, the least frame and view with the
// document's title, and the track view's classes taken once they are registered.
#include "tests/ui/shell/project_doc_fixture.h"

#include "foundation/settings/reg_key.h"
#include "platform/ui/window.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/smf_builder.h"

namespace {

using shell_doc_test::ProjectDocTest;

std::vector<std::uint8_t> OneNoteSong() {
    return smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()});
}

class ProjectTemplate : public ProjectDocTest {};

TEST_F(ProjectTemplate, SingleDocumentModeOpensNothingWhileTheTransportRuns) {
    SetSingleDocMode(TRUE);
    CQuorvaneMFCDoc* first = New();
    ASSERT_NE(first, nullptr);
    shell::SetTransportPlaying(TRUE);
    EXPECT_EQ(New(), nullptr);
    EXPECT_EQ(Open(Write("a.mid", OneNoteSong())), nullptr);
    shell::SetTransportPlaying(FALSE);
    shell::SetTransportRecording(TRUE);
    EXPECT_EQ(New(), nullptr);
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    EXPECT_EQ(Tmpl()->GetDocuments()[0], first);
}

TEST_F(ProjectTemplate, SingleDocumentModeClosesTheOpenProjectUnlessItsSaveQuestionIsCancelled) {
    SetSingleDocMode(TRUE);
    const auto song = Write("b.mid", OneNoteSong());
    CQuorvaneMFCDoc* first = New();
    ASSERT_NE(first, nullptr);
    first->SetModifiedFlag(TRUE);
    AnswerBox(QMessageBox::Cancel);
    EXPECT_EQ(Open(song), nullptr);
    EXPECT_EQ(boxTexts_.size(), 1u);
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    EXPECT_EQ(Tmpl()->GetDocuments()[0], first);
    EXPECT_TRUE(first->IsModified());

    AnswerBox(QMessageBox::No);
    CQuorvaneMFCDoc* second = Open(song);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
    EXPECT_EQ(Tmpl()->GetDocuments()[0], second);
    // A named, unmodified project is closed without a question.
    boxTexts_.clear();
    CQuorvaneMFCDoc* third = New();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(boxTexts_.empty());
    EXPECT_EQ(Tmpl()->GetDocuments().size(), 1u);
}

TEST_F(ProjectTemplate, TheUntouchedStartUpProjectGivesWayToTheFirstFileOpened) {
    const auto song = Write("c.mid", OneNoteSong());
    const struct {
        const char* name;
        bool modify;
        bool name_it;
        std::size_t open;  // documents afterwards
    } cases[] = {
        {"untouched and unnamed", false, false, 1},
        {"modified", true, false, 2},
        {"named", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorvaneMFCDoc* start = New();
        ASSERT_NE(start, nullptr);
        if (c.modify) start->SetModifiedFlag(TRUE);
        if (c.name_it) start->SetPathName(Wide(dir_ / "named.qzp").c_str(), FALSE);
        CQuorvaneMFCDoc* opened = Open(song);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(Tmpl()->GetDocuments().size(), c.open);
        EXPECT_EQ(Tmpl()->GetDocuments().back(), opened);
        CloseAll();
    }
}

TEST_F(ProjectTemplate, SuspendingTwiceAndResumingOnceBringsBackTheModeFromBefore) {
    SetSingleDocMode(TRUE);
    SuspendSingleDocMode(TRUE);
    EXPECT_FALSE(GetSingleDocMode());
    SuspendSingleDocMode(TRUE);
    EXPECT_FALSE(GetSingleDocMode());
    SuspendSingleDocMode(FALSE);
    EXPECT_TRUE(GetSingleDocMode());
    SuspendSingleDocMode(FALSE);  // nothing suspended: no change
    EXPECT_TRUE(GetSingleDocMode());
    // The mode is kept in the application key; suspension is not.
    SuspendSingleDocMode(TRUE);
    EXPECT_EQ(CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"SingleDocMode", 7), 1u);
    SuspendSingleDocMode(FALSE);
    SetSingleDocMode(FALSE);
    EXPECT_EQ(CAppRegKey(u"", 0, kRegRootCurrentUser, FALSE).GetDWord(u"SingleDocMode", 7), 0u);
}

TEST_F(ProjectTemplate, ANewProjectShowsItsTitleInAChildFrameOfTheMainFrame) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->GetTitle().IsEmpty());
    EXPECT_NE(doc->GetMainsTrack(), nullptr);
    EXPECT_TRUE(doc->IsLoaded() || !doc->IsModified());
    ASSERT_EQ(doc->GetViews().size(), 1u);
    CView* view = doc->GetViews()[0];
    CFrameWnd* frame = view->GetParentFrame();
    ASSERT_NE(dynamic_cast<CChildFrame*>(frame), nullptr);
    EXPECT_EQ(::GetParent(frame->GetSafeHwnd()), main_->m_hWndMDIClient);
    EXPECT_EQ(main_->MDIGetActive(), frame);
    // The pane paints the title: dark text in the middle of white.
    RECT client{};
    view->GetClientRect(&client);
    ASSERT_GT(client.right, 40);
    ASSERT_GT(client.bottom, 20);
    vexil_test::DibCanvas canvas(client.right, client.bottom);
    view->OnDraw(&canvas.dc);
    EXPECT_EQ(canvas.dc.GetPixel(1, 1), RGB(255, 255, 255));
    int dark = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            dark += (canvas.dc.GetPixel(x, y) & 0xFF) < 128 ? 1 : 0;
    EXPECT_GT(dark, 0);
}

// Stand-ins registered under the track view's class names; they behave as the least frame and
// view, so that tests run after this one see no difference.
class NamedTrackViewFrame : public CChildFrame {};
class NamedTrackView : public CEmptyPaneView {};

TEST_F(ProjectTemplate, TheTrackViewsFrameAndViewAreTakenOnceRegistered) {
    CQuorvaneMFCDoc* before = New();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(dynamic_cast<NamedTrackView*>(before->GetViews()[0]), nullptr);
    before->SetModifiedFlag(TRUE);
    static const CRuntimeClass frameClass("CTrackViewFrame", []() -> CWnd* { return new NamedTrackViewFrame; });
    static const CRuntimeClass viewClass("CTrackView", []() -> CWnd* { return new NamedTrackView; });
    CQuorvaneMFCDoc* after = New();
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->GetViews().size(), 1u);
    EXPECT_NE(dynamic_cast<NamedTrackView*>(after->GetViews()[0]), nullptr);
    EXPECT_NE(dynamic_cast<NamedTrackViewFrame*>(after->GetViews()[0]->GetParentFrame()), nullptr);
}

}  // namespace
