// The strip-hosting view with real strips in a real splitter: border drags (small moves ignored,
// the bottom limit, minimising below 19 pixels, Shift for all strips) undone and redone and seen
// in the painted pixels, border double-clicks, growing all strips, the size buttons, the arrow
// keys walking from strip to strip with wrap-around, and the meter tick that only tries the
// strip-list lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/ui/views/track/strip_view_fixture.h"

namespace strip_test {
namespace {

using ViewTest = StripViewTest;

int ViewClientHeight(CWnd* view) {
    RECT r;
    view->GetClientRect(&r);
    return r.bottom;
}

TEST_F(ViewTest, BorderDragsResizeOneUndoableStepAndShowInThePixels) {
    TestStrip* first = view->Strip(0);
    // Strip 0 spans rows 0..17; at y 40 the view shows strip 2's header.
    EXPECT_EQ(ViewPixel(100, 40), kHeaderColour);
    // Moves of one and two pixels change nothing.
    DragFrom(first, QPoint(100, 16), {1, 2});
    EXPECT_EQ(Height(0), 18);
    EXPECT_EQ(view->GetDragMode(), CTVBaseView::kDragNone);
    // A drag of 40 pixels: one undo step, the strip's body fills y 40.
    const std::size_t steps = manager.GetUndoCount();
    DragFrom(first, QPoint(100, 16), {20, 40});
    EXPECT_EQ(Height(0), 58);
    EXPECT_EQ(State(0), kStripUserSized);
    EXPECT_EQ(Height(1), 18);
    EXPECT_EQ(manager.GetUndoCount(), steps + 1);
    EXPECT_EQ(ViewPixel(100, 40), kBodyColour);
    // Undone and redone through the manager, with the pixels following.
    ASSERT_EQ(manager.Undo(), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    EXPECT_EQ(Height(0), 18);
    EXPECT_EQ(ViewPixel(100, 40), kHeaderColour);
    ASSERT_EQ(manager.Redo(), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    EXPECT_EQ(Height(0), 58);
    EXPECT_EQ(ViewPixel(100, 40), kBodyColour);
}

TEST_F(ViewTest, BorderDragStopsAboveTheBottomAndMinimisesBelowNineteen) {
    const int bottom = ViewClientHeight(view);
    DragFrom(view->Strip(0), QPoint(100, 16), {40, bottom + 30});
    // The last y counts as two pixels above the client bottom.
    EXPECT_EQ(Height(0), 18 + (bottom - 2 - 16));
    ASSERT_EQ(manager.SetRowHeight(0, 1, 30, kStripUserSized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    ASSERT_EQ(manager.SetRowHeight(0, 0, 18, kStripMinimized), S_OK);
    view->LayoutStrips(TRUE, 0, FALSE, FALSE);
    // Strip 1 (30 pixels) dragged up by 13 from its bottom border.
    DragFrom(view->Strip(1), QPoint(100, 28), {-13});
    EXPECT_EQ(Height(1), 18);
    EXPECT_EQ(State(1), kStripMinimized);
}

TEST_F(ViewTest, ShiftDragGivesEveryStripTheNewHeight) {
    DragFrom(view->Strip(1), QPoint(100, 16), {12}, Qt::ShiftModifier);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Height(row), 30) << row;
}

TEST_F(ViewTest, TopBorderPressResizesTheStripAbove) {
    // A press 2 pixels below strip 1's top edge takes strip 0.
    DragFrom(view->Strip(1), QPoint(100, 2), {10});
    EXPECT_EQ(Height(0), 28);
    EXPECT_EQ(Height(1), 18);
}

TEST_F(ViewTest, BorderDoubleClickMinimisesFromTwentyTwoAndRestoresBelow) {
    struct Case {
        int height, wantHeight, wantState;
    } cases[] = {{22, 18, kStripMinimized}, {21, 42, kStripNormal}};
    for (const Case& c : cases) {
        ASSERT_EQ(manager.SetRowHeight(0, 0, c.height, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        // A user-sized strip takes its size as the normal one; give it a taller one.
        const SIZE normal{0, 42};
        view->Strip(0)->SetNormalSize(&normal);
        stripPump();
        QTest::mouseDClick(Widget(view->Strip(0)), Qt::LeftButton, {}, QPoint(100, c.height - 2));
        stripPump();
        QTest::mouseRelease(Widget(view), Qt::LeftButton, {}, QPoint(100, c.height - 2));
        stripPump();
        EXPECT_EQ(Height(0), c.wantHeight) << c.height;
        EXPECT_EQ(State(0), c.wantState) << c.height;
    }
}

TEST_F(ViewTest, GrowingAllStripsTakesAtLeastTwoPixels) {
    for (int row = 0; row < 4; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 100, kStripUserSized), S_OK);
    ASSERT_EQ(manager.SetRowHeight(0, 3, 18, kStripMaximized), S_OK);
    view->GrowAllStrips(0.01);
    EXPECT_EQ(Height(0), 102);
    EXPECT_EQ(State(0), kStripUserSized);
    EXPECT_EQ(Height(3), 18);  // a maximised row is left alone
    view->ShrinkAllStrips(0.5);
    EXPECT_EQ(Height(0), 51);
    // Growing into the client height maximises.
    view->GrowAllStrips(10.0);
    EXPECT_EQ(State(0), kStripMaximized);
    EXPECT_EQ(Height(0), ViewClientHeight(view));
}

TEST_F(ViewTest, SizeButtonsSwitchTheStateThroughTheView) {
    TestStrip* strip = view->Strip(0);
    auto click = [&](CNWControl* button) {
        const RECT& r = button->GetRect();
        Press(strip, QPoint(r.left + 4, r.top + 4));
        // Released outside the button: still a click.
        QTest::mouseRelease(Widget(strip), Qt::LeftButton, {}, QPoint(r.left - 30, r.top + 4));
        stripPump();
    };
    CTVMinimizeButton* minimize = strip->GetMinimizeButton();
    CTVMaximizeButton* maximize = strip->GetMaximizeButton();
    // A pixel of the top edge of the restore picture's upper frame, where the minimise picture
    // is transparent.
    const RECT& at = minimize->GetRect();
    const COLORREF ink = RGB(32, 32, 40);
    EXPECT_TRUE(minimize->IsRestoreShown());  // a new strip is minimised
    EXPECT_EQ(ViewPixel(at.left + 6, at.top + 2), ink);
    click(minimize);  // restores the normal size
    EXPECT_EQ(State(0), kStripNormal);
    EXPECT_EQ(Height(0), 42);
    EXPECT_FALSE(minimize->IsRestoreShown());
    EXPECT_EQ(ViewPixel(at.left + 6, at.top + 2), kHeaderColour);
    click(maximize);
    EXPECT_EQ(State(0), kStripMaximized);
    EXPECT_EQ(Height(0), ViewClientHeight(view));
    EXPECT_TRUE(view->Strip(0)->GetMaximizeButton()->IsRestoreShown());
    click(minimize);  // minimise on a maximised strip minimises it
    EXPECT_EQ(State(0), kStripMinimized);
    EXPECT_EQ(Height(0), 18);
    // Each click was one undo step.
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(State(0), kStripMaximized);
}

TEST_F(ViewTest, ArrowKeysWalkControlsAndWrapFromTheLastStripToTheFirst) {
    TestStrip* last = view->Strip(3);
    Press(last, QPoint(8, 8));  // the name control
    Release(last, QPoint(8, 8));
    EXPECT_EQ(view->GetCurrentStrip(), last);
    EXPECT_EQ(last->GetFocusControl(), last->name);
    // Down walks the tab order (name, the size buttons, the fader), then leaves the last strip
    // for the first.
    std::vector<CNWControl*> walked;
    for (int i = 0; i < 6 && view->GetCurrentStrip() == last; ++i) {
        walked.push_back(last->GetFocusControl());
        QTest::keyClick(Widget(last), Qt::Key_Down);
        stripPump();
    }
    EXPECT_EQ(walked, (std::vector<CNWControl*>{last->name, last->GetMinimizeButton(), last->GetMaximizeButton(),
                                                last->fader}));
    EXPECT_EQ(view->GetCurrentStrip(), view->Strip(0));
    EXPECT_EQ(view->Strip(0)->GetFocusControl(), view->Strip(0)->name);
    // And back: Up on the first control of strip 0 goes to strip 3.
    view->Strip(0)->FocusFirstControl();
    view->FocusPrevStrip(view->Strip(0));
    EXPECT_EQ(view->GetCurrentStrip(), last);
    // Becoming current puts the focus on the name control.
    EXPECT_EQ(last->GetFocusControl(), last->name);
}

TEST_F(ViewTest, AFocusedBodyControlEnlargesTheStripUntilItStopsBeingCurrent) {
    TestStrip* strip = view->Strip(1);
    view->SetCurrentStrip(strip, TRUE);
    // The fader (26..42) lies below an 18-pixel strip: revealing it enlarges the strip to its
    // bottom plus the meter margin of 2.
    strip->SetFocusControl(strip->fader, TRUE);
    EXPECT_EQ(Height(1), 44);
    EXPECT_EQ(State(1), kStripEnlarged);
    EXPECT_EQ(ViewPixel(10, 18 + 30), RGB(0, 0, 255));  // the fader shows
    // A header control needs no room.
    view->Strip(2)->SetFocusControl(view->Strip(2)->name, TRUE);
    EXPECT_EQ(Height(2), 18);
    // Another strip becomes current: the enlarged one goes back to its size.
    view->SetCurrentStrip(view->Strip(3), TRUE);
    EXPECT_EQ(Height(1), 18);
    EXPECT_EQ(State(1), kStripMinimized);
    EXPECT_EQ(ViewPixel(100, 18 + 30), kHeaderColour);  // strip 2's header at y 36..54
}

TEST_F(ViewTest, MeterTickIsSkippedWhileTheStripListIsHeld) {
    view->GetStripListLock().Enter();
    std::atomic<int> ran{-1};
    std::thread tick([&] { ran = view->TryMeterTick(); });
    tick.join();
    view->GetStripListLock().Leave();
    EXPECT_EQ(ran.load(), FALSE);
    std::thread again([&] { ran = view->TryMeterTick(); });
    again.join();
    EXPECT_EQ(ran.load(), TRUE);
}

}  // namespace
}  // namespace strip_test
