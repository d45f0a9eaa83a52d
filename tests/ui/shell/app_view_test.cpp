// Opening views of project documents through the registry of view types: reuse and second
// locked windows, one view per document, the host kept per type, names of layout files,
// layout files with and without closing the open views, the view commands' update rules.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/framework/views/window_instances.h"
#include "platform/ui/qt/bridge.h"
#include "ui/shell/shell_state.h"
#include "tests/ui/shell/view_types_fixture.h"

namespace {

using namespace view_types_test;

class AppViewTest : public ViewTypesTest {};

TEST_F(AppViewTest, ASecondRegistrationUnderACommandFailsAndKeepsTheFirst) {
    EXPECT_FALSE(RegisterAppViewFactory(static_cast<int>(kCommandP), &FactoryC()));
    EXPECT_EQ(LookupAppViewFactory(static_cast<int>(kCommandP)), &FactoryP());
    EXPECT_EQ(LookupAppViewFactory(static_cast<int>(ID_VIEW_STAFF)), nullptr);
}

TEST_F(AppViewTest, ReuseFindsTheUnlockedViewAndCtrlOpensASecondLockedOne) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CAppView* first = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(IsLocked(first));
    EXPECT_EQ(OpenAppView(doc, kCommandP, TRUE), first) << "reuse shows the same window";

    CAppView* second = OpenAppView(doc, kCommandP, FALSE);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(IsLocked(second));
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(second));

    // The locked window is passed over; the first one comes back to the front.
    EXPECT_EQ(OpenAppView(doc, kCommandP, TRUE), first);
    EXPECT_EQ(main_->MDIGetActive(), FrameOf(first));
    EXPECT_EQ(ViewsOf(doc).size(), 2u);

    // With every window of the type locked, reuse makes a new, unlocked one.
    first->GetOwnerFrame()->SetLockState(1);
    CAppView* third = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_FALSE(IsLocked(third));
}

TEST_F(AppViewTest, OneViewPerDocumentIgnoresTheReuseFlag) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CQuorvaneMFCDoc* other = NewDoc();
    ASSERT_TRUE(doc && other);
    CAppView* view = OpenAppView(doc, kCommandC, FALSE);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(IsLocked(view));
    EXPECT_EQ(OpenAppView(doc, kCommandC, FALSE), view);
    EXPECT_EQ(OpenAppView(doc, kCommandC, TRUE), view);
    EXPECT_EQ(ViewsOf(doc).size(), 1u);
    CAppView* otherView = OpenAppView(other, kCommandC, TRUE);
    EXPECT_NE(otherView, nullptr);
    EXPECT_NE(otherView, view);
}

TEST_F(AppViewTest, NothingOpensForAnotherDocumentOrAnUnregisteredCommand) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CDocument plain;
    EXPECT_EQ(OpenAppView(&plain, kCommandP, TRUE), nullptr);
    EXPECT_EQ(OpenAppView(doc, ID_VIEW_STAFF, TRUE), nullptr);
    EXPECT_EQ(OpenAppView(nullptr, kCommandP, TRUE), nullptr);
    EXPECT_TRUE(ViewsOf(doc).empty());
    FailNextView() = true;
    EXPECT_EQ(OpenAppView(doc, kCommandP, FALSE), nullptr) << "a failed creation";
    EXPECT_TRUE(ViewsOf(doc).empty());
}

TEST_F(AppViewTest, ANewViewStartsFromTheStateOfAnOpenOneOfItsType) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CQuorvaneMFCDoc* other = NewDoc();
    ASSERT_TRUE(doc && other);
    auto* a = dynamic_cast<TestView<'P'>*>(OpenAppView(doc, kCommandP, TRUE));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->loads, 1);
    // Nothing of the type was open: the new view loads the stored state without first
    // overwriting it with its own defaults.
    EXPECT_EQ(a->saves, 0);
    const int savedBefore = a->saves;
    // The other document has no view of the type yet: the open one saves, the new one loads.
    auto* b = dynamic_cast<TestView<'P'>*>(OpenAppView(other, kCommandP, TRUE));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->saves, savedBefore + 1);
    EXPECT_EQ(b->saves, 0);
    EXPECT_EQ(b->loads, 1);
    // Reused: the view saves its own state and loads nothing.
    EXPECT_EQ(OpenAppView(other, kCommandP, TRUE), b);
    EXPECT_EQ(b->saves, 1);
    EXPECT_EQ(b->loads, 1);
}

TEST_F(AppViewTest, AMaximisedChildKeepsTheOpenedViewMaximised) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    main_->MDIMaximize(main_->MDIGetActive());
    CAppView* view = OpenAppView(doc, kCommandC, TRUE);
    ASSERT_NE(view, nullptr);
    BOOL maximized = FALSE;
    EXPECT_EQ(main_->MDIGetActive(&maximized), FrameOf(view));
    EXPECT_TRUE(maximized);
}

TEST_F(AppViewTest, TheHostOfATypeComesFromViewsWhenItIsAGuid) {
    struct Case {
        const char16_t* text;
        bool floating;
    };
    const std::u16string floatingText = GuidToString(kFloatingHostGuid).GetString();
    const Case cases[] = {{u"", false}, {u"not a guid", false}, {u"{45B2C881-105B-11D4-9CCE}", false},
                          {floatingText.c_str(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        {
            CAppRegKey views(u"Views", 1, kRegRootCurrentUser, FALSE);
            views.SetString(GuidToString(kTypeC).GetString(), c.text);
        }
        FactoryC().SetDefaultHost(GUID_NULL);
        ASSERT_TRUE(RegisterAppViewFactories());
        EXPECT_EQ(IsGuid(FactoryC().GetDefaultHost(), kFloatingHostGuid), c.floating);
        CQuorvaneMFCDoc* doc = NewDoc();
        CAppView* view = OpenAppView(doc, kCommandC, TRUE);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(dynamic_cast<CFloatingFrame*>(FrameOf(view)) != nullptr, c.floating);
        EXPECT_EQ(view->GetMDIChildFrame() != nullptr, !c.floating);
        CloseAll();
    }
}

TEST_F(AppViewTest, IsValidFileNameTrimsAndRefusesReservedCharacters) {
    struct Case {
        const char16_t* in;
        bool valid;
        const char16_t* trimmed;
    };
    const Case cases[] = {
        {u"Mix", true, u"Mix"},          {u"  Mix 2  ", true, u"Mix 2"}, {u"   ", false, u""},
        {u"", false, u""},               {u"a:b", false, u"a:b"},        {u"a/b", false, u"a/b"},
        {u"a\\b", false, u"a\\b"},       {u"a*", false, u"a*"},          {u"a?", false, u"a?"},
        {u"<a>", false, u"<a>"},         {u"a|b", false, u"a|b"},        {u"\"a\"", false, u"\"a\""},
        {u"a.b-c_(d)", true, u"a.b-c_(d)"},
    };
    for (const Case& c : cases) {
        CString name(c.in);
        EXPECT_EQ(IsValidFileName(name) != FALSE, c.valid) << platform::text::toUtf8(c.in);
        EXPECT_EQ(std::u16string(name.GetString()), std::u16string(c.trimmed));
    }
}

TEST_F(AppViewTest, LoadingALayoutClosesTheOpenViewsOnlyWhenAsked) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(OpenAppView(doc, kCommandC, TRUE), nullptr);
    const std::u16string path = Wide(dir_ / "one.layout");
    ASSERT_TRUE(SaveWindowLayout(doc, CString(path.c_str()), 1));
    CAppView* keep = OpenAppView(doc, kCommandP, TRUE);
    ASSERT_NE(keep, nullptr);

    struct Case {
        BOOL closeOld;
        BOOL keep;
        std::size_t viewsAfter;
    };
    // Off: the file's view joins the open ones (the console keeps one per document, so the open
    // one is reused); on: the open ones close first, unless keep is asked for.
    const Case cases[] = {{FALSE, FALSE, 2}, {TRUE, TRUE, 2}, {TRUE, FALSE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "closeOld " << c.closeOld << " keep " << c.keep);
        SetOnLoadCloseOld(c.closeOld);
        EXPECT_TRUE(LoadLayoutFile(doc, CString(path.c_str()), c.keep));
        EXPECT_EQ(ViewsOf(doc).size(), c.viewsAfter);
    }
    SetOnLoadCloseOld(TRUE);
}

TEST_F(AppViewTest, ViewCommandsAreEnabledByTheirRules) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CCanDoCmdUI probe;
    EXPECT_TRUE(probe.IsCommandEnabled(ID_VIEW_EVENT_LIST, doc->GetViews().front()));
    EXPECT_FALSE(probe.IsCommandEnabled(ID_VIEW_PIANO_ROLL, doc->GetViews().front())) << "no track";
    shell::SetTransportRecording(TRUE);
    EXPECT_FALSE(probe.IsCommandEnabled(ID_VIEW_EVENT_LIST, doc->GetViews().front()));
    EXPECT_FALSE(probe.IsCommandEnabled(ID_VIEW_MEDIA_BROWSER, doc->GetViews().front()));
    shell::SetTransportRecording(FALSE);
    EXPECT_TRUE(probe.IsCommandEnabled(ID_VIEW_MEDIA_BROWSER, doc->GetViews().front()));

    // Loop construction: only with a selected audio event, and never while recording.
    EXPECT_FALSE(probe.IsCommandEnabled(ID_VIEW_LOOP_CONSTRUCTION, doc->GetViews().front())) << "no audio selected";
    holders_.audio = TRUE;
    EXPECT_TRUE(probe.IsCommandEnabled(ID_VIEW_LOOP_CONSTRUCTION, doc->GetViews().front()));
    shell::SetTransportRecording(TRUE);
    EXPECT_FALSE(probe.IsCommandEnabled(ID_VIEW_LOOP_CONSTRUCTION, doc->GetViews().front()));
    shell::SetTransportRecording(FALSE);
}

TEST_F(AppViewTest, TheMenuCommandReusesAndCtrlOpensALockedWindow) {
    CQuorvaneMFCDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    CView* pane = doc->GetViews().front();
    pane->GetParentFrame()->SendMessage(WM_COMMAND, kCommandP, 0);
    ASSERT_EQ(ViewsOf(doc).size(), 1u);
    auto* first = dynamic_cast<TestView<'P'>*>(ViewsOf(doc).front());
    EXPECT_EQ(first->shows, 1) << "opened with reuse, the view shows its current content";
    FrameOf(first)->SendMessage(WM_COMMAND, kCommandP, 0);
    EXPECT_EQ(ViewsOf(doc).size(), 1u);
    EXPECT_EQ(first->shows, 2);

    // Ctrl held as a real key: a second window, locked, that is not asked to show anything.
    QWidget* widget = platform::ui::qt::widgetOf(main_->m_hWnd);
    ASSERT_NE(widget, nullptr);
    QTest::keyPress(widget, Qt::Key_Control);
    shell_test::pump();
    FrameOf(first)->SendMessage(WM_COMMAND, kCommandP, 0);
    QTest::keyRelease(widget, Qt::Key_Control);
    shell_test::pump();
    ASSERT_EQ(ViewsOf(doc).size(), 2u);
    auto* second = dynamic_cast<TestView<'P'>*>(ViewsOf(doc).back());
    EXPECT_TRUE(IsLocked(second));
    EXPECT_EQ(second->shows, 0);
    EXPECT_EQ(first->shows, 2);
}

// The tracks a project document hands its selection from the focused view: only a view of this
// document that is not its first one counts, and then with every track it shows.
TEST_F(AppViewTest, OnlyAFocusedLaterViewOfTheDocumentGivesTheTracksItShows) {
    CQuorvaneMFCDoc* doc = NewDoc();
    CQuorvaneMFCDoc* other = NewDoc();
    ASSERT_TRUE(doc && other);
    auto* first = dynamic_cast<TestView<'P'>*>(OpenAppView(doc, kCommandP, FALSE));
    auto* second = dynamic_cast<TestView<'P'>*>(OpenAppView(doc, kCommandP, FALSE));
    auto* foreign = dynamic_cast<TestView<'P'>*>(OpenAppView(other, kCommandP, FALSE));
    ASSERT_TRUE(first && second && foreign);
    first->shownTracks = {1};
    second->shownTracks = {4, 2};
    foreign->shownTracks = {3};
    const std::vector<std::int32_t> untouched{99};

    struct Case {
        const char* what;
        CWnd* focus;
        bool answers;
        std::vector<std::int32_t> ids;
    };
    const Case cases[] = {
        {"a later view of the document", second, true, {2, 4}},
        {"the document's first view", first, false, untouched},
        {"a view of another document", foreign, false, untouched},
        {"no view", nullptr, false, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::SetFocus(c.focus ? c.focus->m_hWnd : nullptr);
        std::vector<std::int32_t> ids = untouched;
        EXPECT_EQ(doc->GetFocusedViewSelectedTrackIds(&ids), c.answers);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
}

}  // namespace
