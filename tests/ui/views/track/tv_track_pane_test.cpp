// The track pane with real strips in a real splitter: a strip per row of the folder collection
// of the right kind, hidden rows taking no space in the painted pane, strips kept over a
// rebuild, the current track chosen after a rebuild, a rebuild failing midway leaving the pane
// as it was, the scroll table, the line under the last strip, and the widgets of strips made
// only as their rows come into view.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/threads/schedule_thread.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"

namespace track_pane_test {
namespace {

using PaneTest = TrackPaneTest;

TEST_F(PaneTest, OneStripPerRowOfTheRightKindStackedWithHiddenRowsTakingNoSpace) {
    const std::int32_t folder = MakeFolder({3, 4});
    Rebuild();
    const std::vector<std::int32_t> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(pane->GetStrips().size(), 5u);
    EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 2, folder, 3, 4}));
    EXPECT_NE(dynamic_cast<CTVAudioTrackStrip*>(StripAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<CTVMidiTrackStrip*>(StripAt(1)), nullptr);
    EXPECT_NE(dynamic_cast<CTVFolderTrackStrip*>(StripAt(2)), nullptr);
    EXPECT_EQ(StripAt(2)->GetObjectId(), folder);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(PaneRect(StripAt(row)).top, 18 * row) << row;
    // Row 1 hidden by the user: the rows below move up by its height.
    SetHideFlags(1, CStripSizeInfo::kHiddenByUser);
    pane->UpdateScrollRange();
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    strip_test::stripPump();
    EXPECT_FALSE(StripAt(1)->IsWindowVisible());
    EXPECT_EQ(PaneRect(StripAt(2)).top, 18);
    EXPECT_EQ(pane->GetScrollBarState().max, 3);
    // Closing the folder hides its members by the folder bit.
    pane->SetFolderState(folder, FALSE);
    strip_test::stripPump();
    EXPECT_EQ(HideFlags(3), CStripSizeInfo::kInCollapsedFolder);
    EXPECT_FALSE(StripAt(3)->IsWindowVisible());
    EXPECT_EQ(pane->GetScrollBarState().max, 1);
    EXPECT_EQ(pane->GetScrollBarState().page, 1);
}

TEST_F(PaneTest, EmptyProjectHasNoStripsAndAnEmptyScrollRange) {
    for (std::int32_t id : {1, 2, 3, 4})
        KillTrack(id);
    Rebuild();
    EXPECT_TRUE(pane->GetStrips().empty());
    EXPECT_EQ(pane->GetScrollBarState().max, 0);
    EXPECT_EQ(pane->GetScrollBarState().page, 0);
    // One row: the page is 0, the thumb cannot move.
    AddTrack(9);
    Rebuild();
    EXPECT_EQ(pane->GetStrips().size(), 1u);
    EXPECT_EQ(pane->GetScrollBarState().page, 0);
}

TEST_F(PaneTest, RebuildAfterAMoveKeepsTheStripObjectsAndMakesNewOnesForNewTracks) {
    CTVStripBase* first = StripAt(0);
    CTVStripBase* last = StripAt(3);
    ASSERT_EQ(doc->GetSeq()->MoveTrack(0, 3), S_OK);
    ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
    Rebuild();
    EXPECT_EQ(StripAt(3), first);
    EXPECT_EQ(StripAt(2), last);
    AddTrack(7);
    Rebuild();
    ASSERT_EQ(pane->GetStrips().size(), 5u);
    EXPECT_EQ(StripAt(4)->GetObjectId(), 7);
    EXPECT_EQ(StripAt(3), first);
}

TEST_F(PaneTest, RebuildMakesTheFirstVisibleRowsTrackCurrentWhenTheCurrentTrackIsGone) {
    // Set-up's rebuild found no current track and took the first row's.
    EXPECT_EQ(doc->GetCurrentTrack(), 1);
    EXPECT_EQ(pane->GetCurrentStrip(), StripAt(0));
    // An existing current track stays and its strip becomes the active one.
    doc->SetCurrentTrack(3, TRUE);
    Rebuild();
    EXPECT_EQ(doc->GetCurrentTrack(), 3);
    EXPECT_EQ(pane->GetCurrentStrip(), StripAt(2));
    // The current track deleted: the first visible row's track (row 0 hidden: track 2).
    SetHideFlags(0, CStripSizeInfo::kHiddenByUser);
    KillTrack(3);
    Rebuild();
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
    EXPECT_EQ(pane->GetCurrentStrip(), pane->GetCurrentTrackStrip());
    EXPECT_EQ(pane->GetCurrentStrip()->GetObjectId(), 2);
}

TEST_F(PaneTest, AFolderOnTopHandsTheCurrentTrackToItsFirstMemberAnEmptyOneToNobody) {
    KillTrack(1);
    const std::int32_t empty = MakeFolder({});
    ASSERT_EQ(Folders()->MoveFolder(empty, 0), S_OK);
    ASSERT_EQ(manager.SyncStrips(0), S_OK);
    ASSERT_EQ(Rows().front(), empty);
    Rebuild();
    EXPECT_EQ(doc->GetCurrentTrack(), 1);  // gone, and nothing took its place
    // A folder of tracks 3 and 2 on top: track 2 comes first in the project's order.
    ASSERT_EQ(Folders()->DeleteFolder(empty), S_OK);
    const std::int32_t folder = MakeFolder({3, 2});
    ASSERT_EQ(Rows().front(), folder);
    Rebuild();
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
}

TEST_F(PaneTest, RebuildFailingMidwayLeavesEveryStripInTheListOrDestroyed) {
    const std::vector<CTVStripBase*> before = pane->GetStrips();
    // Rows 8, 1, 2, 3, 4: row 0 gets a new strip, row 1 takes over track 1's, and row 2 names a
    // track the project no longer has, which stops the rebuild.
    AddTrack(8);
    ASSERT_EQ(doc->GetSeq()->MoveTrack(4, 0), S_OK);
    ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
    KillTrack(2, true);
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{8, 1, 2, 3, 4}));
    EXPECT_EQ(pane->SyncStripsWithTracks(), E_UNEXPECTED);
    EXPECT_EQ(pane->GetStrips(), before);
    for (CTVStripBase* strip : before)
        EXPECT_NE(strip->GetSafeHwnd(), nullptr);
    // The leak check at the end of the process sees no strip made for row 4.
}

TEST_F(PaneTest, RevealingATrackOpensItsFolderAndShowsItsRow) {
    const std::int32_t folder = MakeFolder({3, 4});
    Rebuild();
    pane->SetFolderState(folder, FALSE);
    SetHideFlags(2, CStripSizeInfo::kHiddenByUser);
    SetHideFlags(4, CStripSizeInfo::kHiddenByUser | CStripSizeInfo::kInCollapsedFolder);
    doc->Notify(nullptr, 41, 4);
    strip_test::stripPump();
    EXPECT_EQ(HideFlags(2), 0);
    EXPECT_EQ(HideFlags(3), 0);
    EXPECT_EQ(HideFlags(4), 0);
    EXPECT_TRUE(static_cast<CTVFolderTrackStrip*>(StripAt(2))->IsOpen());
    EXPECT_TRUE(StripAt(4)->IsWindowVisible());
}

TEST_F(PaneTest, InitialUpdateBuildsThePaneAndStartsTheMeterRefreshOnTimer4) {
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    KillTrack(4);
    pane->OnInitialUpdate();
    EXPECT_EQ(pane->GetStrips().size(), 3u);
    EXPECT_EQ(pane->GetMeterTimerId(), 0u);
    // Timer 4 (2 s after the start-up) hands the meters to the schedule thread.
    pane->SendMessage(WM_TIMER, CTrackView::kMeterStartTimerId, 0);
    EXPECT_NE(pane->GetMeterTimerId(), 0u);
    pane->StopMeterTimer();
    if (started)
        thread.Stop();
}

TEST_F(PaneTest, ScrollTable) {
    struct Case {
        const char* name;
        int top;
        UINT request;
        UINT position;
        BOOL result;
        int newTop;
    };
    // Four visible rows: max 3.
    const Case cases[] = {
        {"line up at 0", 0, 0, 0, FALSE, 0},        {"line up", 2, 0, 0, TRUE, 1},
        {"line down", 1, 1, 0, TRUE, 2},            {"line down at max", 3, 1, 0, FALSE, 3},
        {"thumb", 0, 5, 2, TRUE, 2},                {"thumb past max", 1, 5, 4, FALSE, 1},
        {"thumb at the same row", 2, 4, 2, FALSE, 2}, {"top", 3, 6, 0, TRUE, 0},
        {"bottom", 0, 7, 0, TRUE, 3},               {"top at 0", 0, 6, 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane->SetTopRow(c.top);
        pane->UpdateScrollRange();
        EXPECT_EQ(pane->OnScroll((c.request << 8) | 0xFF, c.position, TRUE), c.result);
        EXPECT_EQ(pane->GetTopRow(), c.newTop);
        EXPECT_EQ(pane->GetScrollBarState().pos, c.newTop);
    }
    // After scrolling to row 2 the strip of row 2 is at the top of the pane.
    pane->SetTopRow(0);
    ASSERT_TRUE(pane->OnScroll((5u << 8) | 0xFF, 2, TRUE));
    strip_test::stripPump();
    EXPECT_EQ(PaneRect(StripAt(2)).top, 0);
    EXPECT_FALSE(StripAt(0)->IsWindowVisible());
    EXPECT_EQ(manager.GetTopRow(0), 2);
    // Without do-scroll the change is only reported.
    EXPECT_TRUE(pane->OnScroll((1u << 8) | 0xFF, 0, FALSE));
    EXPECT_EQ(pane->GetTopRow(), 2);
}

// Four rows of 60 pixels, the second row on top, in a pane wide enough for the strips' size
// buttons. A click on the third strip's
// maximise button makes it as tall as the pane and brings it to the top; a second click gives it
// its size back and the second row is on top again. When the user scrolled in between (Home),
// the restore keeps the user's top row.
TEST_F(PaneTest, ARestoredStripGivesTheTopBackToTheStripThatHadIt) {
    top.MoveWindow(0, 0, 600, 240, TRUE);
    splitter.MoveWindow(0, 0, 600, 240, TRUE);
    splitter.RecalcLayout();
    for (int row = 0; row < 4; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 60, kStripUserSized), S_OK);
    pane->SetTopRow(1);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    pane->UpdateScrollRange();
    strip_test::stripPump();
    CTVStripBase* third = StripAt(2);
    auto clickMaximize = [&] {
        ASSERT_TRUE(third->IsWindowVisible());
        ASSERT_TRUE(third->GetMaximizeButton()->IsVisible());
        ClickControl(third, third->GetMaximizeButton());
    };
    RECT client{};
    pane->GetClientRect(&client);

    ASSERT_NO_FATAL_FAILURE(clickMaximize());
    ASSERT_EQ(third->GetSizeState(), kStripMaximized);
    EXPECT_EQ(pane->GetTopRow(), 2);
    EXPECT_EQ(PaneRect(third).top, 0);
    EXPECT_EQ(PaneRect(third).bottom, client.bottom);

    ASSERT_NO_FATAL_FAILURE(clickMaximize());
    EXPECT_NE(third->GetSizeState(), kStripMaximized);
    EXPECT_EQ(pane->GetTopRow(), 1);
    EXPECT_EQ(manager.GetTopRow(0), 1);
    EXPECT_EQ(pane->GetScrollBarState().pos, 1);
    EXPECT_EQ(PaneRect(StripAt(1)).top, 0);
    EXPECT_EQ(PaneRect(third).top, 60);

    ASSERT_NO_FATAL_FAILURE(clickMaximize());
    ASSERT_EQ(pane->GetTopRow(), 2);
    pane->SetFocus();
    QTest::keyClick(Widget(pane), Qt::Key_Home);
    strip_test::stripPump();
    ASSERT_EQ(pane->GetTopRow(), 0);
    ASSERT_NO_FATAL_FAILURE(clickMaximize());
    EXPECT_NE(third->GetSizeState(), kStripMaximized);
    EXPECT_EQ(pane->GetTopRow(), 0);
    EXPECT_EQ(PaneRect(StripAt(0)).top, 0);
}

TEST_F(PaneTest, BlackLineOnlyUnderTheLastVisibleStrip) {
    // The pane's background in a colour of its own, to tell the line from it.
    struct Grey final : IScreenColorTable {
        COLORREF GetColorFromTable(int) override { return RGB(90, 90, 90); }
    } grey;
    SetScreenColorTable(&grey);
    struct Restore {
        ~Restore() { SetScreenColorTable(nullptr); }
    } restore;
    pane->Invalidate(TRUE);
    // Four strips of 18 pixels: the line at y 72, nothing between strips.
    EXPECT_EQ(PanePixel(100, 72), RGB(0, 0, 0));
    EXPECT_NE(PanePixel(100, 73), RGB(0, 0, 0));
    EXPECT_NE(PanePixel(100, 90), RGB(0, 0, 0));
    // Hiding the last row moves the line up to the third strip's bottom.
    SetHideFlags(3, CStripSizeInfo::kHiddenByUser);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    pane->Invalidate(TRUE);
    EXPECT_EQ(PanePixel(100, 54), RGB(0, 0, 0));
    EXPECT_NE(PanePixel(100, 72), RGB(0, 0, 0));
}

// A project of more rows than the pane shows: only the strips of the rows in view have made
// their windows and widgets; the others are strip objects with their header buttons only.
class LazyStripsTest : public TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        for (std::int32_t id = 5; id <= kTracks; ++id)
            AddTrack(id);
        Rebuild();
        ASSERT_EQ(pane->GetStrips().size(), static_cast<std::size_t>(kTracks));
    }
    static bool Made(CTVStripBase* strip) {
        auto* track = dynamic_cast<CTVTrackStrip*>(strip);
        return track && track->AreWidgetsMade();
    }
    // The first row whose strip is not shown, after the shown rows from the top row down.
    int FirstRowBelowView() {
        int row = pane->GetTopRow();
        while (row < kTracks && StripAt(row)->IsWindowVisible())
            ++row;
        return row;
    }
    // The painted pixel inside the strip's record button.
    COLORREF ArmPixel(int row) {
        auto* strip = dynamic_cast<CTVTrackStrip*>(StripAt(row));
        const RECT arm = strip->GetRecordButton()->GetRect();
        const RECT at = PaneRect(strip);
        return PanePixel(at.left + arm.left + 2, at.top + arm.top + 2);
    }
    static constexpr std::int32_t kTracks = 40;
};

TEST_F(LazyStripsTest, PageDownMakesAndPaintsTheStripsOfTheRowsComingIntoViewAndKeepsTheOthers) {
    const int below = FirstRowBelowView();
    ASSERT_GT(below, 2);
    ASSERT_LT(below + 2, kTracks);
    for (int row = 0; row < kTracks; ++row) {
        EXPECT_EQ(Made(StripAt(row)), row < below) << row;
        EXPECT_EQ(StripAt(row)->GetSafeHwnd() != nullptr, row < below) << row;
    }
    auto* unseen = dynamic_cast<CTVMidiTrackStrip*>(StripAt(below));
    ASSERT_NE(unseen, nullptr);
    EXPECT_EQ(unseen->WidgetControl(kWidgetVolume), nullptr);
    const COLORREF shownArm = ArmPixel(1);
    const RECT shownArmRect = dynamic_cast<CTVTrackStrip*>(StripAt(1))->GetRecordButton()->GetRect();

    pane->SetFocus();
    QTest::keyClick(Widget(pane), Qt::Key_PageDown);
    strip_test::stripPump();
    ASSERT_GT(pane->GetTopRow(), 1);
    ASSERT_TRUE(unseen->IsWindowVisible());
    const int nowBelow = FirstRowBelowView();
    ASSERT_GT(nowBelow, below);
    // The rows now in view made their widgets, laid out and painted as the first rows were;
    // the rows left above keep theirs, the rows still below have none yet.
    for (int row = 0; row < kTracks; ++row)
        EXPECT_EQ(Made(StripAt(row)), row < nowBelow) << row;
    EXPECT_NE(unseen->WidgetControl(kWidgetVolume), nullptr);
    const RECT armRect = unseen->GetRecordButton()->GetRect();
    EXPECT_EQ(armRect.left, shownArmRect.left);
    EXPECT_EQ(armRect.top, shownArmRect.top);
    EXPECT_EQ(armRect.right, shownArmRect.right);
    EXPECT_EQ(ArmPixel(below), shownArm);
    // The current track went with the new top row.
    EXPECT_EQ(doc->GetCurrentTrack(), StripAt(pane->GetTopRow())->GetObjectId());
}

TEST_F(LazyStripsTest, AnArmedAudioTrackOutOfViewIsCountedByThePaneAndItsStripKnowsItIsArmed) {
    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), kTracks + 1, 0, 1), nullptr);
    CTrack* track = doc->GetTrackById(kTracks + 1);
    track->SetOutputPort(-1);
    track->GetStrip().recordArmed = TRUE;
    factory.last->topology.tracks.push_back(kTracks + 1);
    ASSERT_EQ(Folders()->RebuildLayout(), S_OK);
    ASSERT_EQ(manager.SyncStrips(0), S_OK);
    Rebuild();
    auto* strip = dynamic_cast<CTVAudioTrackStrip*>(StripAt(kTracks));
    ASSERT_NE(strip, nullptr);
    ASSERT_FALSE(Made(strip));
    EXPECT_TRUE(strip->IsRecordArmed());
    EXPECT_EQ(pane->GetArmedStripCount(), 1);
    // Shown and made, it is still counted once.
    pane->SetFocus();
    QTest::keyClick(Widget(pane), Qt::Key_End);
    strip_test::stripPump();
    ASSERT_TRUE(Made(strip));
    EXPECT_EQ(pane->GetArmedStripCount(), 1);
}

TEST_F(LazyStripsTest, EndShowsTheLastRowsWithTheirWidgetsAndHomeGoesBackToTheKeptTopStrips) {
    CTVStripBase* top = StripAt(0);
    pane->SetFocus();
    QTest::keyClick(Widget(pane), Qt::Key_End);
    strip_test::stripPump();
    ASSERT_TRUE(StripAt(kTracks - 1)->IsWindowVisible());
    EXPECT_TRUE(Made(StripAt(kTracks - 1)));
    EXPECT_EQ(ArmPixel(kTracks - 1), ArmPixel(pane->GetTopRow()));
    QTest::keyClick(Widget(pane), Qt::Key_Home);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 0);
    EXPECT_EQ(StripAt(0), top);
    EXPECT_TRUE(Made(top));
    EXPECT_TRUE(top->IsWindowVisible());
}

TEST_F(LazyStripsTest, AnArrowKeyPastTheTopStripsFirstControlFocusesTheLastStripMadeAndLaidOutInView) {
    // The user clicks the mute button of the strip on the top row and walks back with the left
    // arrow until the focus leaves the strip: it wraps to the last row, far out of view.
    auto* first = dynamic_cast<CTVTrackStrip*>(StripAt(0));
    ASSERT_NE(first, nullptr);
    ClickControl(first, first->GetShownMuteButton());
    ASSERT_EQ(first->GetFocusControl(), first->GetShownMuteButton());
    CTVStripBase* last = StripAt(kTracks - 1);
    ASSERT_FALSE(Made(last));
    for (int press = 0; press < 40 && pane->GetCurrentStrip() == first; ++press) {
        QTest::keyClick(Widget(first), Qt::Key_Left);
        strip_test::stripPump();
    }
    ASSERT_EQ(pane->GetCurrentStrip(), last);
    EXPECT_TRUE(Made(last));
    EXPECT_TRUE(pane->IsStripFullyVisible(last));
    // The strip took the focus laid out as the strips made in view at the start are: the
    // focused control has the place of the same control of the strip on row 1.
    auto* midi = dynamic_cast<CTVMidiTrackStrip*>(last);
    ASSERT_NE(midi, nullptr);
    EXPECT_NE(midi->WidgetControl(kWidgetVolume), nullptr);
    const std::vector<CNWControl*>& controls = midi->GetControls();
    const auto focus = std::find(controls.begin(), controls.end(), midi->GetFocusControl());
    ASSERT_NE(focus, controls.end());
    const std::vector<CNWControl*>& shown = StripAt(1)->GetControls();
    ASSERT_EQ(shown.size(), controls.size());
    const RECT expected = shown[static_cast<std::size_t>(focus - controls.begin())]->GetRect();
    const RECT got = (*focus)->GetRect();
    EXPECT_TRUE((*focus)->IsVisible());
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.top, expected.top);
    EXPECT_EQ(got.right, expected.right);
    EXPECT_EQ(got.bottom, expected.bottom);
}

}  // namespace
}  // namespace track_pane_test
