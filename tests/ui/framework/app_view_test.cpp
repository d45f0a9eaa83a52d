// App views and their factories: one view per document, closing a document's views, frame
// states, per-type "View Data", stacking re-created frames, the active view and document.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/system_info.h"
#include "tests/ui/framework/view_test_fixture.h"

namespace {

using namespace view_test;

// Checks the view framework on real MDI child frames. The tests share the fixture's main frame,
// document template and two factories: A keeps one view for each document and finds it again,
// while B makes a new frame at each request. A typical test opens views on local documents, calls
// one framework function, then reads the result back from window states, the stacking order, the
// factories or the registry. Some of the state, such as the cascade setting and the current
// factory registry, outlives a call, so a test that changes it puts it back.
class AppViewTest : public ViewFrameworkTest {};

TEST_F(AppViewTest, OneViewPerDocumentIsReusedAndActivated) {
    TestDocument doc(&tmpl);
    TestDocument other(&tmpl);
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    ASSERT_TRUE(a && b);
    // The view opened last is the active one, so the later activation of a is a real change.
    ASSERT_EQ(main->MDIGetActive(), b->GetMDIChildFrame());
    ::ShowWindow(a->GetMDIChildFrame()->m_hWnd, SW_MINIMIZE);
    // With a already open for this document, CreateView returns the same view and brings its
    // minimised frame back.
    EXPECT_EQ(factoryA().CreateView(&doc, nullptr), a);
    EXPECT_FALSE(IsIconic(a->GetMDIChildFrame()->m_hWnd));  // restored, not a new frame
    EXPECT_EQ(mdiChildren().size(), 2u);
    EXPECT_EQ(factoryA().CreateView(&doc, nullptr), a);
    EXPECT_EQ(main->MDIGetActive(), a->GetMDIChildFrame());
    EXPECT_EQ(mdiChildren().size(), 2u);
    // Another document gets its own view.
    auto* a2 = open<'A'>(other);
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    // One view for doc and one for other.
    EXPECT_EQ(factoryA().GetOpenViewCount(), 2);
    // Several views per document: a new frame each time, none kept by the factory.
    auto* b2 = open<'B'>(doc);
    ASSERT_NE(b2, nullptr);
    EXPECT_NE(b2, b);
    // The frames are those of a, b, a2 and b2.
    EXPECT_EQ(mdiChildren().size(), 4u);
    EXPECT_EQ(factoryB().GetOpenViewCount(), 0);
    // The template's classes are put back after each creation.
    EXPECT_EQ(tmpl.m_pFrameClass, &mdiFrameClass());
    EXPECT_EQ(tmpl.m_pViewClass, &viewClassA());
    // A closed view leaves the factory, so the next request makes a new one.
    a->GetOwnerFrame()->CloseFrame();
    // The factory must drop its entry when the view closes; otherwise the next request would be
    // answered with a view that is gone.
    EXPECT_EQ(factoryA().GetOpenView(&doc), nullptr);
    EXPECT_NE(open<'A'>(doc), nullptr);
}

TEST_F(AppViewTest, CloseViewsOfDocumentClosesOnlyItsClosableViews) {
    TestDocument doc(&tmpl);
    TestDocument other(&tmpl);
    auto* a = open<'A'>(doc);
    auto* keep = open<'B'>(doc);
    auto* floating = open<'B'>(doc, &kFloatingHostGuid);
    auto* foreign = open<'B'>(other);
    ASSERT_TRUE(a && keep && floating && foreign);
    // This view refuses to close, so it has to survive the call while a and the floating view of
    // the same document go.
    keep->closable = false;
    CloseViewsOfDocument(&doc);
    // The closing mark is only up during the call and must be down again afterwards, even though
    // one view stayed open.
    EXPECT_FALSE(IsClosingViews());
    ASSERT_EQ(doc.GetViews().size(), 1u);
    EXPECT_EQ(doc.GetViews()[0], keep);
    EXPECT_EQ(other.GetViews().size(), 1u);
    // What remains is keep, which refused, and foreign, which belongs to the other document.
    EXPECT_EQ(GetAppViewSet().GetCount(), 2);
}

TEST_F(AppViewTest, SetFrameStateDrivesTheMdiChild) {
    TestDocument doc(&tmpl);
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    ASSERT_TRUE(a && b);
    HWND frame = a->GetMDIChildFrame()->m_hWnd;
    // State 2 minimises the frame and also activates it: b was active until here, and a is active
    // afterwards although it is an icon.
    a->SetFrameState(2);
    EXPECT_TRUE(IsIconic(frame));
    EXPECT_EQ(main->MDIGetActive(), a->GetMDIChildFrame());
    a->SetFrameState(3);
    BOOL maximized = FALSE;
    EXPECT_EQ(main->MDIGetActive(&maximized), a->GetMDIChildFrame());
    EXPECT_TRUE(maximized);
    // In MDI a maximised child passes that state on to the next active child. State 1 has to end
    // it, so b is active but not zoomed.
    b->SetFrameState(1);
    EXPECT_EQ(main->MDIGetActive(), b->GetMDIChildFrame());
    EXPECT_FALSE(IsZoomed(b->GetMDIChildFrame()->m_hWnd));
    // A floating view shows its parent frame.
    auto* f = open<'B'>(doc, &kFloatingHostGuid);
    ASSERT_NE(f, nullptr);
    f->SetFrameState(2);
    EXPECT_TRUE(IsIconic(f->GetAppParentFrame()->m_hWnd));
}

TEST_F(AppViewTest, ViewDataIsWrittenOnlyWhenTheViewHasState) {
    TestDocument doc(&tmpl);
    auto* b = open<'B'>(doc);
    ASSERT_NE(b, nullptr);
    const CString keyName = GuidToString(kViewTypeB);
    // Removes whatever an earlier run may have stored, since the check below needs the key to be
    // absent unless SaveViewData creates it.
    CAppRegKey(nullptr, 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(keyName.GetString());
    // Having no state to write counts as success, and no key is created for it.
    EXPECT_TRUE(b->SaveViewData());
    EXPECT_FALSE(b->HasViewData());
    EXPECT_FALSE(CAppRegKey(keyName.GetString(), 0, kRegRootCurrentUser, FALSE).IsOpen());
    b->state = {4, 5, 6};
    EXPECT_TRUE(b->SaveViewData());
    EXPECT_TRUE(b->HasViewData());
    EXPECT_EQ(b->savedContexts.back(), 1);
    // A second view of the same type reads what the first one saved, because the data is stored by
    // view type and not by view.
    auto* b2 = open<'B'>(doc);
    ASSERT_NE(b2, nullptr);
    EXPECT_TRUE(b2->LoadViewData());
    EXPECT_EQ(b2->loaded, (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_EQ(b2->loadContext, kStateViewData);
    // Leaving the document saves the view data of a one-view type.
    auto* a = open<'A'>(doc);
    ASSERT_NE(a, nullptr);
    // A single byte of state, so the stored size checked below is 1. Nothing here calls
    // SaveViewData for this view; closing the frame does the saving.
    a->state = {9};
    a->GetOwnerFrame()->CloseFrame();
    CAppRegKey key(GuidToString(kViewTypeA).GetString(), 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(key.GetBinarySize(u"View Data"), 1u);
}

TEST_F(AppViewTest, RaiseChildFramesStacksInListOrderAndEmptiesTheList) {
    TestDocument doc(&tmpl);
    auto* b1 = open<'B'>(doc);
    auto* b2 = open<'B'>(doc);
    auto* b3 = open<'B'>(doc);
    ASSERT_TRUE(b1 && b2 && b3);
    CMDIChildWnd* f1 = b1->GetMDIChildFrame();
    CMDIChildWnd* f2 = b2->GetMDIChildFrame();
    CMDIChildWnd* f3 = b3->GetMDIChildFrame();
    doc.AddChildFrame(f2);
    doc.AddChildFrame(f3);
    doc.AddChildFrame(f1);
    doc.RaiseChildFrames(main);
    // Each listed frame goes on top of the one before, so the last one added ends up in front:
    // adding f2, f3, f1 gives f1, f3, f2 from top to bottom.
    EXPECT_EQ(mdiChildren(), (std::vector<HWND>{f1->m_hWnd, f3->m_hWnd, f2->m_hWnd}));
    EXPECT_EQ(main->MDIGetActive(), f1);
    EXPECT_EQ(doc.GetChildFrameCount(), 0);
    // Makes a frame other than the front one active, so that a call that still raised something
    // would show.
    main->MDIActivate(f2);
    doc.RaiseChildFrames(main);  // empty list: nothing happens
    EXPECT_EQ(main->MDIGetActive(), f2);
    // A listed frame closed meanwhile is passed over.
    doc.AddChildFrame(f3);
    doc.AddChildFrame(f1);
    // The handle is kept for the comparison below, before the list is worked through.
    const HWND h3 = f3->m_hWnd;
    f1->DestroyWindow();
    doc.RaiseChildFrames(main);
    EXPECT_EQ(mdiChildren().front(), h3);
    // f3 comes to the front of the stack, but activation stays with f2. In the first call it went
    // to the last listed frame, which here has been destroyed.
    EXPECT_EQ(main->MDIGetActive(), f2);
    EXPECT_EQ(doc.GetChildFrameCount(), 0);
}

TEST_F(AppViewTest, ActiveViewFollowsTheFrameLastActivated) {
    TestDocument doc(&tmpl);
    EXPECT_EQ(GetActiveBaseDocument(), nullptr);
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GetActiveAppView(), b);
    a->SetFrameState(0);
    EXPECT_EQ(GetActiveAppView(), a);
    EXPECT_EQ(GetActiveViewDocument(), &doc);
    EXPECT_EQ(GetActiveBaseDocument(), static_cast<CBaseDocument*>(&doc));
    EXPECT_EQ(FindViewOfFactory(&factoryB(), nullptr), b);
    // The second argument is the view to search after. b is the only view of its factory, so
    // nothing follows it, while null starts from the beginning.
    EXPECT_EQ(FindViewOfFactory(&factoryB(), b), nullptr);
    EXPECT_EQ(FindAppViewOfWindow(a->GetMDIChildFrame()), a);  // through its first child
    EXPECT_EQ(a->GetMainView(), a);
    // Closing the active child hands activation to the next one.
    a->GetOwnerFrame()->CloseFrame();
    EXPECT_EQ(GetActiveAppView(), b);
}

TEST_F(AppViewTest, PlacementsSharingACornerCascadeAndStayOnScreen) {
    TestDocument doc(&tmpl);
    auto* b1 = open<'B'>(doc);
    auto* b2 = open<'B'>(doc);
    ASSERT_TRUE(b1 && b2);
    // Asks for a maximised window whose restored rectangle is 200 by 150 with its corner at (10,
    // 10). b1 takes that corner first, so b2 meets it occupied.
    WINDOWPLACEMENT wp{sizeof(WINDOWPLACEMENT), 0, SW_SHOWMAXIMIZED, POINT{5, 5}, POINT{-1, -1},
                       RECT{10, 10, 210, 160}};
    ::SetWindowPlacement(b1->GetMDIChildFrame()->m_hWnd, &wp);
    ::ShowWindow(b1->GetMDIChildFrame()->m_hWnd, SW_RESTORE);
    FitPlacementToScreen(b2, &wp);
    WINDOWPLACEMENT got{};
    ::GetWindowPlacement(b2->GetMDIChildFrame()->m_hWnd, &got);
    // One cascade step is a caption height plus a frame width. With a caption of 20 and a frame of
    // 4 the step is 24, and the left edge moves from 10 to 34.
    const int dx = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CXFRAME);
    const int dy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(got.rcNormalPosition.left, 10 + dx);
    EXPECT_EQ(got.rcNormalPosition.top, 10 + dy);
    EXPECT_FALSE(IsZoomed(b2->GetMDIChildFrame()->m_hWnd));  // maximised becomes restored
    // Without cascading the corner is kept; a caption outside the client moves to the origin.
    SetPlacementCascade(FALSE);
    FitPlacementToScreen(b2, &wp);
    ::GetWindowPlacement(b2->GetMDIChildFrame()->m_hWnd, &got);
    EXPECT_EQ(got.rcNormalPosition.left, 10);
    // A rectangle far outside the client area; its width of 200 must survive the move, as only the
    // position is corrected.
    wp.rcNormalPosition = RECT{5000, 4000, 5200, 4150};
    FitPlacementToScreen(b2, &wp);
    ::GetWindowPlacement(b2->GetMDIChildFrame()->m_hWnd, &got);
    EXPECT_EQ(got.rcNormalPosition.left, -GetSystemMetrics(SM_CYFRAME));
    EXPECT_EQ(got.rcNormalPosition.right - got.rcNormalPosition.left, 200);
    // The setting is not tied to a view or document, so it is turned on again for whatever runs
    // next.
    SetPlacementCascade(TRUE);
    // Applying keeps a visible rectangle and brings a lost one to the origin.
    wp.rcNormalPosition = RECT{30, 40, 230, 190};
    ApplyWindowPlacement(b2, b2->GetMDIChildFrame(), &wp);
    ::GetWindowPlacement(b2->GetMDIChildFrame()->m_hWnd, &got);
    EXPECT_EQ(got.rcNormalPosition.left, 30);
    wp.rcNormalPosition = RECT{3000, 3000, 3200, 3150};
    ApplyWindowPlacement(b2, b2->GetMDIChildFrame(), &wp);
    ::GetWindowPlacement(b2->GetMDIChildFrame()->m_hWnd, &got);
    EXPECT_EQ(got.rcNormalPosition.left, 0);
    // The lost rectangle was 3150 - 3000 = 150 high, so with its top at 0 the bottom is 150.
    EXPECT_EQ(got.rcNormalPosition.bottom, 150);
}

TEST_F(AppViewTest, FactoriesAreWalkedInRegistryOrderUntilOneRefuses) {
    // Counts its calls and answers FALSE, which is how a factory stops the walk through the
    // registry.
    struct Refusing : TestFactory<'B'> {
        int loads = 0;
        BOOL LoadSettings() override {
            ++loads;
            return FALSE;
        }
    } refusing;
    CViewFactoryRegistry reg;
    reg.Add(300, &refusing);
    reg.Add(100, &factoryA());
    EXPECT_FALSE(LoadAllFactorySettings(&reg));
    EXPECT_EQ(refusing.loads, 1);
    // The registry handed in becomes the current one even though loading was refused, so the
    // lookups and the saving below work on reg.
    EXPECT_EQ(GetViewFactoryRegistry(), &reg);
    EXPECT_EQ(FindFactoryOfViewType(&kViewTypeA), &factoryA());
    EXPECT_TRUE(SaveAllFactorySettings());
    // Makes the fixture's registry current again. Both reg and refusing are locals, and the
    // framework would otherwise keep pointing at them after the test ends.
    LoadAllFactorySettings(&registry);
}

TEST_F(AppViewTest, GuidTextRoundTrips) {
    const CString text = GuidToString(kViewTypeA);
    EXPECT_EQ(std::u16string(text.GetString()), u"{A0000001-0000-4000-8000-000000000001}");
    GUID back{};
    ASSERT_TRUE(GuidFromString(text, &back));
    EXPECT_EQ(std::memcmp(&back, &kViewTypeA, sizeof(GUID)), 0);
    // Text without braces and cut short is refused, so callers have to check the result before
    // using the GUID.
    EXPECT_FALSE(GuidFromString(CString(u"A0000001-0000"), &back));
}

TEST_F(AppViewTest, DocumentWithoutSequenceHasNoTimeHost) {
    TestDocument doc(&tmpl);
    // Null is a normal answer here, so callers must check for it before using the host.
    EXPECT_EQ(doc.GetTimePropertyHost(), nullptr);
}

}  // namespace
