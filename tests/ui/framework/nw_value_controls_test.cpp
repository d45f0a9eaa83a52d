// Edits and drop-downs (activation and step signals), and the relative drags of sliders, knobs
// and spinners with the cursor held at the press point; what each draws on known pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/ui/drawing.h"
#include "platform/ui/input.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"

using nw_test::NwKindsHost;
using nw_test::hostPixel;
using nw_test::nwCursorCount;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;

namespace {

class NwValueControls : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

std::string nwvId(CNWControl* c) { return std::to_string(c->GetId()); }

constexpr UINT kEditBack = 39201, kSliderBack = 39202, kFilmstrip = 39203, kSpinnerBitmap = 39204;

TEST_F(NwValueControls, DropDownStepsReportTheEndsAndRestInTheMiddle) {
    NwKindsHost host;
    auto* drop = host.Make<CNWDropDownCtrl>();
    EXPECT_EQ(drop->GetValue(), 0.5);
    host.SetFocusControl(drop, FALSE);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(host.SendValueCommand(kNWCmdStepUp));
    EXPECT_EQ(host.values, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(drop->GetValue(), 0.5);
    EXPECT_TRUE(drop->StepValue(kNWCmdLargeStepDown));
    EXPECT_EQ(host.values.back(), 0.0);
    EXPECT_EQ(drop->GetValue(), 0.5);
    // Activate opens the menu; the navigation commands are the host's.
    EXPECT_TRUE(drop->StepValue(kNWCmdActivate));
    EXPECT_EQ(host.count("menu:" + nwvId(drop)), 1);
    EXPECT_FALSE(drop->StepValue(kNWCmdNext));
}

TEST_F(NwValueControls, DropDownOpensOnTheChosenEdgeAndClicksInTheText) {
    NwKindsHost host;
    nwPumpAll();
    auto* drop = host.Make<CNWDropDownCtrl>();
    const SIZE size{60, 16};
    drop->SetSize(&size, FALSE);
    EXPECT_EQ(drop->GetArrowRect().left, 48);
    EXPECT_EQ(drop->GetTextRect().right, 48);
    const POINT arrow{54, 8}, text{10, 8};
    const std::string menu = "menu:" + nwvId(drop);
    host.Down(arrow);
    EXPECT_EQ(host.count(menu), 0);
    host.Up(arrow);
    EXPECT_EQ(host.count(menu), 1);

    drop->SetOpenOnRelease(FALSE);
    host.Down(arrow);
    host.Up(arrow);
    EXPECT_EQ(host.count(menu), 2);

    drop->SetTextClick(TRUE);
    host.Down(text);
    host.Up(text);
    EXPECT_EQ(host.count(menu), 2);
    EXPECT_EQ(host.count("clicked:" + nwvId(drop)), 1);

    drop->SetTextClick(FALSE);
    drop->SetArrowOnly(TRUE);
    host.Down(text);
    EXPECT_EQ(host.count(menu), 2);
    EXPECT_EQ(drop->GetDragState(), 0);  // a drop-down has no drag
    drop->EnableInput(0);
    host.Down(arrow);
    EXPECT_EQ(host.count(menu), 2);
}

TEST_F(NwValueControls, DropDownDrawsItsArrowGlyphForTheState) {
    // Twelve glyphs of 9 × 8 on magenta; glyph i is a solid block of grey 20 × i + 10.
    registerTestBitmap(CNWDropDownCtrl::kArrowGlyphsBitmap, 108, 8, [](int x, int y) {
        const int g = 20 * (x / 9) + 10;
        return (y >= 2 && y < 6 && x % 9 >= 2 && x % 9 < 7) ? RGB(g, g, g) : RGB(255, 0, 255);
    });
    NwKindsHost host;
    auto* drop = host.Make<CNWDropDownCtrl>();
    ASSERT_NE(CNWDropDownCtrl::GlyphList(), nullptr);
    const SIZE size{60, 16};
    drop->SetSize(&size, FALSE);
    NWCTRLLOOK look{};
    look.dwMask = NWLM_BACK;
    look.crBack = RGB(0, 0, 90);
    drop->SetLook(&look);
    // Arrow area 48 .. 60 × 0 .. 16: the glyph's origin is its centre (54, 8) less 4.
    repaint(host);
    EXPECT_EQ(hostPixel(host, 50 + 2, 4 + 2), RGB(10, 10, 10));
    EXPECT_EQ(hostPixel(host, 50, 4), RGB(0, 0, 90));  // magenta is transparent
    drop->EnableInput(0);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 52, 6), RGB(30, 30, 30));
    drop->SetGlyphs(3, 40);  // out of range: the disabled glyph falls back to 1
    repaint(host);
    EXPECT_EQ(hostPixel(host, 52, 6), RGB(30, 30, 30));
    drop->EnableInput(1);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 52, 6), RGB(70, 70, 70));
    host.RemoveControl(drop);
    delete drop;
    EXPECT_EQ(CNWDropDownCtrl::GlyphList(), nullptr);  // the last drop-down took the list along
}

TEST_F(NwValueControls, EditsLeaveStepsToTheHostAndReportActivation) {
    NwKindsHost host;
    auto* edit = host.Make<CNWEditControl>();
    host.SetFocusControl(edit, FALSE);
    for (int command : {kNWCmdStepDown, kNWCmdStepUp, kNWCmdMaximum, kNWCmdNext}) {
        EXPECT_FALSE(host.SendValueCommand(command)) << command;
    }
    EXPECT_EQ(edit->GetValue(), 0.0);
    EXPECT_TRUE(host.values.empty());
    EXPECT_TRUE(host.SendValueCommand(kNWCmdActivate));
    EXPECT_EQ(host.count("clicked:" + nwvId(edit)), 1);
    const SIZE size{40, 12};
    edit->SetSize(&size, FALSE);
    host.DblClk(POINT{3, 3}, MK_LBUTTON);
    EXPECT_EQ(host.count("clicked:" + nwvId(edit)), 2);
    EXPECT_EQ(host.lastClickFlags, static_cast<UINT>(MK_LBUTTON));
    // Not interactive: the double-click does not restore a default.
    EXPECT_TRUE(host.values.empty());

    auto* longEdit = host.Make<CNWEditControlLong>();
    longEdit->SetName(CString(u"Notes"));
    CString tip(u"x");
    longEdit->GetTipText(&tip);
    EXPECT_TRUE(tip.IsEmpty());
}

TEST_F(NwValueControls, BitmapEditShowsTheValueInParenthesesUnlessPlain) {
    registerTestBitmap(kEditBack, 40, 14, [](int, int) { return RGB(230, 230, 230); });
    NwKindsHost host;
    host.formatValues = false;
    NWCTRLLOOK look{};
    look.dwMask = NWLM_SHOWVALUE | NWLM_SHOWNAME | NWLM_TEXT;
    look.style = 1u << kNWStyleShowValue;
    look.crText = RGB(0, 0, 0);
    auto make = [&](const char16_t* text, int plain, int top) {
        auto* e = host.Make<CNWBitmapEditControl>(kEditBack, 0);
        e->SetLook(&look);
        e->SetEditText(CString(text));
        e->SetPlainText(plain);
        POINT at{0, top};
        e->SetPosition(&at, FALSE);
        return e;
    };
    make(u"12", 0, 0);
    make(u"(12)", 1, 20);
    make(u"12", 1, 40);
    repaint(host);
    int sameAsWrapped = 0, differsFromPlain = 0, inked = 0;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 40; ++x) {
            const COLORREF a = hostPixel(host, x, y);
            sameAsWrapped += a == hostPixel(host, x, y + 20);
            differsFromPlain += a != hostPixel(host, x, y + 40);
            inked += a != RGB(230, 230, 230);
        }
    }
    EXPECT_EQ(sameAsWrapped, 40 * 14);
    EXPECT_GT(differsFromPlain, 0);
    EXPECT_GT(inked, 0);
}

void registerSliderBack() {
    registerTestBitmap(kSliderBack, 120, 16, [](int, int) { return RGB(20, 20, 20); });
}

TEST_F(NwValueControls, SliderDragMovesByAFixedFractionWithTheCursorHeld) {
    registerSliderBack();
    NwKindsHost host;
    nwPumpAll();
    auto* slider = host.Make<CNWHorizGradientCtrl>(kSliderBack, 0, kNWBarFill);
    auto* fine = host.Make<CNWHorizGradientAdjResCtrl>(kSliderBack, 0, kNWBarFill);
    POINT at{0, 30};
    fine->SetPosition(&at, FALSE);
    struct Case {
        CNWControl* control;
        POINT press;
        UINT flags;
        double step;
    };
    const double coarse = 10 * 0.45 / 128.0;
    for (const Case& k : {Case{slider, POINT{40, 8}, MK_LBUTTON, coarse}, Case{fine, POINT{40, 38}, MK_LBUTTON, coarse},
                          Case{fine, POINT{40, 38}, MK_LBUTTON | MK_SHIFT, coarse / 10.0}}) {
        k.control->SetValue(0.5, FALSE);
        const int shownBefore = nwCursorCount();
        host.Down(k.press);
        EXPECT_EQ(nwCursorCount(), shownBefore - 1);
        POINT pressScreen = k.press;
        host.ClientToScreen(&pressScreen);
        for (int i = 1; i <= 3; ++i) {
            host.Move(POINT{k.press.x + 10, k.press.y}, k.flags);
            EXPECT_NEAR(k.control->GetValue(), 0.5 + i * k.step, 1e-12);
            POINT cursor{};
            ::GetCursorPos(&cursor);
            EXPECT_EQ(cursor.x, pressScreen.x);
            EXPECT_EQ(cursor.y, pressScreen.y);
        }
        host.Up(k.press);
        EXPECT_EQ(nwCursorCount(), shownBefore);
    }
    // Clamped at the maximum; a disabled slider does not drag.
    slider->SetValue(0.99, FALSE);
    host.Down(POINT{40, 8});
    host.Move(POINT{100, 8});
    EXPECT_EQ(slider->GetValue(), 1.0);
    host.Up(POINT{40, 8});
    slider->EnableInput(0);
    host.Down(POINT{40, 8});
    EXPECT_EQ(slider->GetDragState(), 0);
    EXPECT_EQ(host.GetCursorDisplayCount(), 0);
}

TEST_F(NwValueControls, SliderBarsFillMarkAndCentre) {
    registerSliderBack();
    NwKindsHost host;
    foundation::SetGradientBackgrounds(false);  // solid bars: one colour to look for
    auto* fill = host.Make<CNWHorizGradientCtrl>(kSliderBack, 0, kNWBarFill);
    auto* bipolar = host.Make<CNWHorizGradientCtrl>(kSliderBack, 0, kNWBarBipolar);
    POINT at{0, 30};
    bipolar->SetPosition(&at, FALSE);
    fill->SetValue(0.5, FALSE);
    bipolar->SetValue(0.5, FALSE);
    repaint(host);
    const COLORREF dark = fill->GetDarkColor();
    // Fill: bar area from x 2 to 118, 116 wide; half of it is drawn.
    EXPECT_EQ(hostPixel(host, 2, 8), dark);
    EXPECT_EQ(hostPixel(host, 59, 8), dark);
    EXPECT_EQ(hostPixel(host, 61, 8), RGB(20, 20, 20));
    EXPECT_EQ(hostPixel(host, 2, 3), RGB(20, 20, 20));  // 4-pixel margin at the top
    // Bipolar at the centre: a small solid bar of the dark colour, x 58 to 61 (area 4 .. 116).
    for (int x = 58; x <= 61; ++x) EXPECT_EQ(hostPixel(host, x, 38), dark) << x;
    EXPECT_EQ(hostPixel(host, 57, 38), RGB(20, 20, 20));
    EXPECT_EQ(hostPixel(host, 62, 38), RGB(20, 20, 20));
    // Above the centre the bar reaches out to the value.
    bipolar->SetValue(0.75, FALSE);
    repaint(host);
    EXPECT_NE(hostPixel(host, 85, 38), RGB(20, 20, 20));
    EXPECT_EQ(hostPixel(host, 95, 38), RGB(20, 20, 20));
    foundation::SetGradientBackgrounds(true);
}

// A filmstrip of 64 columns × 3 rows of 2 × 2 frames: red carries the column, green the row.
void registerFilmstrip() {
    registerTestBitmap(kFilmstrip, 128, 6, [](int x, int y) { return RGB(x / 2, (y / 2) * 100, 0); });
}

TEST_F(NwValueControls, KnobShowsTheFrameOfItsValueAndState) {
    registerFilmstrip();
    NwKindsHost host;
    auto* knob = host.Make<CNWBitmapKnob>(kFilmstrip, 64, 3, -1, 10);
    EXPECT_EQ(knob->GetRect().right, 2);
    EXPECT_EQ(knob->GetRect().bottom, 10);
    knob->SetValue(0.5, FALSE);
    EXPECT_EQ(knob->CurrentColumn(), 32);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 0, 0), RGB(32, 0, 0));
    knob->OnMouseEnter();
    knob->EnableInput(0);
    EXPECT_EQ(knob->CurrentRow(), 2);
    repaint(host);
    EXPECT_EQ(hostPixel(host, 1, 1), RGB(32, 200, 0));
    knob->EnableInput(1);
    EXPECT_EQ(knob->CurrentRow(), 0);

    // A vertical drag: up increases, with the cursor held.
    host.Down(POINT{1, 1});
    host.Move(POINT{1, -9});
    EXPECT_NEAR(knob->GetValue(), 0.5 + 10 * 0.45 / 128.0, 1e-12);
    host.Up(POINT{1, 1});
    EXPECT_EQ(host.GetCursorDisplayCount(), 0);
    // Two rows: the second while recently changed or hot.
    knob->SetBitmap(kFilmstrip, 64, 2);
    EXPECT_EQ(knob->CurrentRow(), 1);  // still hot
    knob->OnMouseLeave();
    EXPECT_EQ(knob->CurrentRow(), 0);
    EXPECT_EQ(knob->GetRect().right, 2);
}

TEST_F(NwValueControls, SpinnerReportsStepsAndRestsInTheMiddle) {
    registerTestBitmap(kSpinnerBitmap, 30, 20, [](int, int) { return RGB(90, 90, 90); });
    NwKindsHost host;
    nwPumpAll();
    auto* spinner = host.Make<CNWSpinner>(kSpinnerBitmap, 0u);
    EXPECT_EQ(spinner->GetArrowRect().left, 20);
    POINT at{10, 10};
    spinner->SetPosition(&at, FALSE);
    EXPECT_EQ(spinner->GetArrowRect().left, 30);

    // Pressed and moved 5 pixels up: one step to 1.0, back to 0.5.
    const POINT press{15, 20};
    host.Down(press);
    host.Move(POINT{15, 15});
    EXPECT_EQ(host.values, (std::vector<double>{1.0}));
    EXPECT_EQ(spinner->GetValue(), 0.5);
    POINT cursor{}, pressScreen = press;
    ::GetCursorPos(&cursor);
    host.ClientToScreen(&pressScreen);
    EXPECT_EQ(cursor.x, pressScreen.x);
    EXPECT_EQ(cursor.y, pressScreen.y);
    host.Up(press);  // moved: the release reports nothing
    EXPECT_EQ(host.values.size(), 1u);

    // Released unmoved in the lower half of the arrow area: 0.0; in the upper half: 1.0.
    host.Down(POINT{35, 25});
    host.Up(POINT{35, 25});
    host.Down(POINT{35, 12});
    host.Up(POINT{35, 12});
    EXPECT_EQ(host.values, (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(spinner->GetValue(), 0.5);

    EXPECT_TRUE(spinner->Spin(kNWCmdStepDown));
    EXPECT_EQ(host.values.back(), 0.0);
    EXPECT_EQ(spinner->GetValue(), 0.5);
    EXPECT_TRUE(spinner->Spin(kNWCmdActivate));
    EXPECT_EQ(host.count("clicked:" + nwvId(spinner)), 1);
    EXPECT_FALSE(spinner->Spin(kNWCmdNext));
    // A double-click outside the arrows is a click; with the release that follows, every begin
    // of an edit has one end, and the next gesture begins afresh.
    host.log.clear();
    host.Down(POINT{12, 12});
    host.Up(POINT{12, 12});
    host.DblClk(POINT{12, 12});
    host.Up(POINT{12, 12});
    EXPECT_EQ(host.count("clicked:" + nwvId(spinner)), 1);
    EXPECT_EQ(spinner->GetEditDepth(), 0);
    EXPECT_EQ(host.count("begin:" + nwvId(spinner)), 2);
    EXPECT_EQ(host.count("end:" + nwvId(spinner)), 2);
    host.Down(POINT{12, 12});
    EXPECT_EQ(host.count("begin:" + nwvId(spinner)), 3);
    host.Up(POINT{12, 12});
}

TEST_F(NwValueControls, DropDownDoubleClickGestureEndsWithItsRelease) {
    NwKindsHost host;
    auto* drop = host.Make<CNWDropDownCtrl>();
    const SIZE size{60, 16};
    drop->SetSize(&size, FALSE);
    host.Down(POINT{10, 8});
    host.Up(POINT{10, 8});
    host.DblClk(POINT{10, 8});
    EXPECT_EQ(host.count("clicked:" + nwvId(drop)), 1);
    host.Up(POINT{10, 8});
    EXPECT_EQ(drop->GetEditDepth(), 0);
    EXPECT_EQ(drop->GetDragState(), 0);
    EXPECT_EQ(host.count("begin:" + nwvId(drop)), 1);
    EXPECT_EQ(host.count("end:" + nwvId(drop)), 1);
}

}  // namespace
