// The button kinds: toggles on press and on release, the checked state from host commands, and
// what the bitmap, multi-frame and label buttons draw for each state.
#include <gtest/gtest.h>

#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_buttons.h"

using nw_test::NwKindsHost;
using nw_test::hostPixel;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;

namespace {

class NwButtons : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        // The buttons keep their bitmaps in the shared cache. Freeing it here lets the reference
        // counts of the next test start from nothing.
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

// Log entries have the form event:id, so counting with the identifier keeps several controls in
// one host apart.
std::string nwbId(CNWControl* c) { return std::to_string(c->GetId()); }

// kBtnFrames + 10, that is 39114, is also used further down, so a new identifier must avoid it.
constexpr UINT kBtnNormal = 39101, kBtnChecked = 39102, kBtnDisabled = 39103, kBtnFrames = 39104;
constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 200, 0), kBlue = RGB(0, 0, 200);

TEST_F(NwButtons, TogglesFlipOnTheirEdgeAndClickOnlyInside) {
    NwKindsHost host;
    nwPumpAll();
    struct Case {
        BOOL onRelease;
        POINT release;
        double afterDown;
        int clicks;
    };
    const POINT inside{5, 5}, outside{50, 50};
    // A toggle on press has already flipped after the button goes down; one on release still reads
    // 0. Letting go at (50, 50), outside the 20 × 20 control, still flips the value but reports no
    // click.
    for (const Case& k : {Case{FALSE, inside, 1.0, 1}, Case{TRUE, inside, 0.0, 1}, Case{TRUE, outside, 0.0, 0}}) {
        // Each case gets a new control, which starts at 0 with an identifier of its own.
        auto* toggle = host.Make<CNWLabelButton>(k.onRelease);
        const SIZE size{20, 20};
        toggle->SetSize(&size, FALSE);
        host.log.clear();
        POINT p = inside;
        ASSERT_TRUE(host.FocusControlAt(p));
        toggle->OnLButtonDown(MK_LBUTTON, &p);
        EXPECT_EQ(toggle->GetValue(), k.afterDown);
        // Console strips deliver the release wherever it happens.
        POINT r = k.release;
        toggle->OnLButtonUp(0, &r);
        EXPECT_EQ(toggle->GetValue(), 1.0);
        EXPECT_TRUE(toggle->IsChecked());
        // Press and release together may change the value once. Flipping on both would end at 0
        // and log two changes.
        EXPECT_EQ(host.count("changed:" + nwbId(toggle)), 1);
        EXPECT_EQ(host.count("clicked:" + nwbId(toggle)), k.clicks);
        // Every begin of an edit has its end (a flip on press is a gesture of its own).
        EXPECT_GE(host.count("begin:" + nwbId(toggle)), 1);
        EXPECT_EQ(host.count("begin:" + nwbId(toggle)), host.count("end:" + nwbId(toggle)));
        EXPECT_EQ(toggle->GetEditDepth(), 0);
        // Once removed, this toggle cannot be found by FocusControlAt in the next case, where the
        // new one lies at the same place.
        host.RemoveControl(toggle);
        delete toggle;
    }
}

TEST_F(NwButtons, SetCheckAndStepsFollowTheLook) {
    NwKindsHost host;
    auto* toggle = host.Make<CNWLabelButton>(FALSE);
    NWCTRLLOOK look{};
    // The mask names the style field to copy and the zero style switches it off, so the button is
    // no longer interactive.
    look.dwMask = NWLM_INTERACTIVE;
    look.style = 0;
    toggle->SetLook(&look);
    // With TRUE the change counts as the user's and is refused on a control that is not
    // interactive. With FALSE, below, it goes through and tells the host nothing.
    toggle->SetCheck(TRUE, TRUE);
    EXPECT_EQ(toggle->GetValue(), 0.0);
    EXPECT_TRUE(host.log.empty());
    toggle->SetCheck(TRUE, FALSE);
    EXPECT_EQ(toggle->GetValue(), 1.0);
    EXPECT_EQ(host.count("changed:" + nwbId(toggle)), 0);

    auto* step = host.Make<CNWLabelButton>(FALSE);
    // The host sends keys to the focused control, which the Return key below relies on. Clearing
    // the log drops whatever taking the focus wrote.
    host.SetFocusControl(step, FALSE);
    host.log.clear();
    EXPECT_TRUE(step->StepValue(kNWCmdStepUp));
    EXPECT_EQ(step->GetValue(), 1.0);
    EXPECT_EQ(host.count("clicked:" + nwbId(step)), 1);
    // A click made by a command carries no mouse flags.
    EXPECT_EQ(host.lastClickFlags, 0u);
    // Already checked: nothing changes and no click.
    EXPECT_TRUE(step->StepValue(kNWCmdStepUp));
    EXPECT_EQ(host.count("clicked:" + nwbId(step)), 1);
    EXPECT_EQ(host.count("changed:" + nwbId(step)), 1);
    // Return through the host's keys flips it back, as a click.
    host.Key(13);
    EXPECT_EQ(step->GetValue(), 0.0);
    EXPECT_EQ(host.count("clicked:" + nwbId(step)), 2);
    // Other commands are the base's.
    EXPECT_FALSE(step->StepValue(kNWCmdNext));
    // The right button asks for the context menu.
    POINT p{1, 1};
    step->OnRButtonUp(0, &p);
    EXPECT_EQ(host.count("menu:" + nwbId(step)), 1);
    // The value is 0 here, so a step up would have an effect if input were still enabled.
    step->EnableInput(0);
    EXPECT_FALSE(step->StepValue(kNWCmdStepUp));
}

// Each state has one flat colour, so a single pixel tells which bitmap, frame or row was drawn.
void registerButtonBitmaps() {
    registerTestBitmap(kBtnNormal, 10, 6, [](int, int) { return kRed; });
    registerTestBitmap(kBtnChecked, 10, 6, [](int, int) { return kGreen; });
    registerTestBitmap(kBtnDisabled, 10, 6, [](int, int) { return kBlue; });
    // Three frames of 8 × 4 in two rows: normal red, pressed green, disabled blue; row 1 darker.
    registerTestBitmap(kBtnFrames, 24, 8, [](int x, int y) {
        // The column picks the frame and the line picks the row: (12, 2) is green at 200, (20, 6)
        // is blue at 100.
        const int level = y < 4 ? 200 : 100;
        return x < 8 ? RGB(level, 0, 0) : x < 16 ? RGB(0, level, 0) : RGB(0, 0, level);
    });
}

TEST_F(NwButtons, BitmapButtonShowsTheBitmapOfItsState) {
    registerButtonBitmaps();
    NwKindsHost host;
    auto* withChecked = host.Make<CNWBitmapButton>(kBtnNormal, kBtnChecked, kBtnDisabled, FALSE, 0);
    // A zero identifier means that there is no bitmap for that state, and the normal one has to
    // stand in.
    auto* withoutChecked = host.Make<CNWBitmapButton>(kBtnNormal, 0u, 0u, FALSE, 0);
    EXPECT_EQ(withChecked->GetRect().right, 10);
    EXPECT_EQ(withChecked->GetRect().bottom, 6);
    POINT at{0, 20};
    withoutChecked->SetPosition(&at, FALSE);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 5, 3), kRed);
    withChecked->SetCheck(TRUE, FALSE);
    withoutChecked->SetCheck(TRUE, FALSE);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 5, 3), kGreen);
    EXPECT_EQ(hostPixel(host, 5, 23), kRed);  // no checked bitmap: the normal one
    // Both buttons stay checked, so this also shows that the disabled look goes before the checked
    // one.
    withChecked->EnableInput(0);
    withoutChecked->EnableInput(0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 5, 3), kBlue);
    EXPECT_EQ(hostPixel(host, 5, 23), kRed);
    EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(kBtnNormal), 2);
    host.RemoveControl(withChecked);
    delete withChecked;
    // Only the deleted button's references are given up. The normal bitmap is still held by the
    // other one, while the checked bitmap had no other user and leaves the cache.
    EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(kBtnNormal), 1);
    EXPECT_EQ(CBitmapCache::GetInstance()->GetBitmap(kBtnChecked), nullptr);
}

TEST_F(NwButtons, MultiButtonFramesFollowTheFrameSet) {
    registerButtonBitmaps();
    NwKindsHost host;
    auto* multi = host.Make<CNWMultiBtn>(FALSE);
    EXPECT_EQ(multi->GetRect().right, 1);
    // The normal frame is always counted, so two flags make three frames: 24 / 3 = 8 wide. Two
    // rows make 8 / 2 = 4 high.
    multi->SetBitmap(kBtnFrames, kNWFramePressed | kNWFrameDisabled, 2, 0);
    EXPECT_EQ(multi->GetFrameCount(), 3);
    EXPECT_EQ(multi->GetFrameWidth(), 8);
    EXPECT_EQ(multi->GetRowHeight(), 4);
    // Frames present in the set lie side by side with no gap for a missing one. The checked frame
    // is absent, so disabled follows pressed at 16 and checked answers -1.
    EXPECT_EQ(multi->GetFrameOffset(kNWFramePressed), 8);
    EXPECT_EQ(multi->GetFrameOffset(kNWFrameDisabled), 16);  // the third frame
    EXPECT_EQ(multi->GetFrameOffset(kNWFrameChecked), -1);
    EXPECT_EQ(multi->GetRect().right - multi->GetRect().left, 8);
    EXPECT_EQ(multi->GetRect().bottom - multi->GetRect().top, 4);

    repaint(host);
    EXPECT_EQ(hostPixel(host, 4, 2), RGB(200, 0, 0));
    // Held down: the pressed frame (checked falls through: no checked frame).
    POINT p{2, 2};
    host.Down(p);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 4, 2), RGB(0, 200, 0));
    host.Up(p);
    multi->SetRow(1);
    // Disabled picks the third frame and row 1 the darker line of frames, hence blue at 100.
    multi->EnableInput(0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 4, 2), RGB(0, 0, 100));
    multi->SetRow(2);  // out of range: ignored
    EXPECT_EQ(multi->GetRow(), 1);

    // Rows wrap, or bounce with ping-pong.
    std::vector<int> rows;
    auto* blink = host.Make<CNWMultiBtn>(FALSE);
    registerTestBitmap(kBtnFrames + 10, 2, 3, [](int, int) { return kRed; });
    blink->SetBitmap(kBtnFrames + 10, 0, 3, 0);
    for (int i = 0; i < 5; ++i) {
        // With TRUE the direction is remembered between calls: 0 goes to 1 and 2, turns back to 1
        // and 0, then turns again.
        blink->NextRow(TRUE);
        rows.push_back(blink->GetRow());
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 1, 0, 1}));
    blink->SetRow(2);
    // With FALSE the row after the last one is 0.
    blink->NextRow(FALSE);
    EXPECT_EQ(blink->GetRow(), 0);
}

TEST_F(NwButtons, LabelButtonDrawsRoundedCornersAndCheckedColours) {
    NwKindsHost host;
    auto* label = host.Make<CNWLabelButton>(FALSE);
    const SIZE size{8, 6};
    label->SetSize(&size, FALSE);
    NWCTRLLOOK look{};
    // Naming the text and hot-track fields with a zero style turns them off, so neither can cover
    // the pixels compared below.
    look.dwMask = NWLM_BACK | NWLM_BACKCHECKED | NWLM_SHOWNAME | NWLM_HOTTRACK;
    look.crBack = RGB(10, 10, 10);
    look.crBackChecked = RGB(250, 250, 0);
    look.style = 0;
    label->SetLook(&look);
    const COLORREF border = RGB(255, 0, 0);
    label->SetStyle(border, 1);
    repaint(host);
    // Rows of the 8 × 6 label: B border, . background (the last column and row stay background).
    const char* expected[6] = {
        ".BBBBB..",  //
        "BB...BB.",  //
        "B.....B.",  //
        "BB...BB.",  //
        ".BBBBB..",  //
        "........",
    };
    // The map is read as [y][x]. The outline spans columns 0 to 6 and rows 0 to 4, with the
    // corners left out and a second border pixel beside each to round them.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const COLORREF want = expected[y][x] == 'B' ? border : RGB(10, 10, 10);
            EXPECT_EQ(hostPixel(host, x, y), want) << x << "," << y;
        }
    }
    label->SetCheck(TRUE, FALSE);
    repaint(host);
    // (3, 2) lies inside the outline, so it shows the fill and not the border.
    EXPECT_EQ(hostPixel(host, 3, 2), RGB(250, 250, 0));
}

}  // namespace
