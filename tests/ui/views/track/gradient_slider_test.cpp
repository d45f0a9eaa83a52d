// The strips' value bars through a strip's window: defaults restored by a double-click, relative
// drags with the pointer held at the press point (and shown again after every gesture, also a
// cancelled one), Shift, the step keys, typed entry held to the property's range, the texts of
// the kinds, the stored trims, the send colours, the edit state and the painted bars.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>
#include <memory>

#include "audio/data/laws/gain_law.h"
#include "foundation/text/colour.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_gradient.h"

namespace strip_test {
namespace {

// Every entry its own colour, so that the bars can be told apart in the pixels.
struct GradColours final : IScreenColorTable {
    // The blue part, 250 - index, already differs for each index from 0 to 250; entry 73 gives
    // RGB(219, 163, 177).
    COLORREF GetColorFromTable(int index) override { return RGB(index * 3 % 256, 90 + index % 100, 250 - index); }
};

// ShowCursor can only report the display count by changing it, so the count is raised, lowered
// again, and the extra one taken off the result.
int GradCursorCount() {
    const int shown = ::ShowCursor(TRUE);
    ::ShowCursor(FALSE);
    return shown - 1;
}

class GradientTest : public StripViewTest {
public:
    void SetUp() override {
        // The table goes in before the base SetUp and comes out after the base TearDown, so it is
        // in place as long as the fixture's windows are. It must be taken out because colours dies
        // with the fixture.
        SetScreenColorTable(&colours);
        StripViewTest::SetUp();
        strip = view->Strip(0);
        // A row of 90 pixels leaves room for the slider, which takes rows 40 to 55 of the strip.
        ASSERT_EQ(manager.SetRowHeight(0, 0, 90, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
        // The tests compare with this starting count instead of 0, because the count at rest
        // depends on the machine.
        baseCursor = GradCursorCount();
    }
    void TearDown() override {
        // The slider leaves the strip before it is freed, and both happen while the base fixture
        // still has the strip. The pointer is null when a test removed its slider itself or SetUp
        // stopped early.
        if (slider) {
            strip->RemoveControl(slider.get());
            slider.reset();
        }
        StripViewTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // Puts a slider on the strip's body, 240 pixels wide.
    template <class Kind, class... Args>
    Kind* Add(Args... args) {
        // The strip is passed for both leading constructor arguments; whatever the caller gives to
        // Add follows them.
        auto made = std::make_unique<Kind>(strip, strip, args...);
        Kind* kind = made.get();
        const SIZE size{240, 16};
        const POINT at{4, kTop};
        kind->SetSize(&size, FALSE);
        kind->SetPosition(&at, FALSE);
        strip->AddControl(kind, TRUE, FALSE);
        // The fixture owns the slider and the strip is given a plain pointer. Assigning here frees
        // the previous slider, so a test that adds a second one first calls RemoveControl and
        // slider.reset(). The returned pointer is good until then.
        slider = std::move(made);
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        return kind;
    }
    CString Text() {
        CString out;
        // The cast is unchecked, so this works only while the current slider is a CTVHorizGradient
        // kind.
        return static_cast<CTVHorizGradient*>(slider.get())->FormatValue(out, slider->GetValue());
    }
    COLORREF Pixel(int x, int y) {
        // The strip is repainted and the messages are pumped before the read, so the pixel shows
        // the current value. Coordinates are those of the strip's client area, and each call costs
        // a full repaint.
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    void DoubleClick(QPoint at) {
        QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, at);
        stripPump();
        // The release ends the gesture, so callers can compare the cursor count as soon as this
        // returns.
        QTest::mouseRelease(Widget(strip), Qt::LeftButton, {}, at);
        stripPump();
    }
    // Types a text into the in-place editor that Enter opens on the focused slider.
    void TypeIntoSlider(const char16_t* text) {
        strip->SetFocus();
        strip->SetFocusControl(slider.get(), FALSE);
        // The step is registered before Return is sent below, because the editor opens from within
        // that key press.
        vexil_test::whenModal({[&] {
            HWND editor = ::GetFocus();
            // While the focus is still on the strip there is no editor yet, and setting the text
            // now would hit the strip's own window.
            if (!editor || editor == strip->GetSafeHwnd())
                return false;
            ::SetWindowTextW(editor, text);
            vexil_test::typeKey(editor, Qt::Key_Return);
            return true;
        }});
        QTest::keyClick(Widget(strip), Qt::Key_Return);
        stripPump();
    }

    static constexpr int kTop = 40;
    // The x of 60 is about a quarter of the way across the slider, so a click that took its value
    // from the pointer could not pass for a default of 0.5 or more.
    const QPoint mid{60, kTop + 8};
    GradColours colours;
    TestStrip* strip = nullptr;
    std::unique_ptr<CNWControl> slider;
    int baseCursor = 0;
};

TEST_F(GradientTest, DoubleClickRestoresTheKindsDefault) {
    struct Case {
        const char* kind;
        std::function<CTVHorizGradient*(GradientTest*)> make;
        double position;
        const char16_t* text;
    };
    // The cases use the computed position, not the literal: the loop's tolerance of 1e-9 is finer
    // than the literal's eight digits. The MIDI default 101 / 127 = 0.79527559 is close to it but
    // not equal.
    const double unity = GainToFaderPosition(1.0f);
    EXPECT_NEAR(unity, 0.79527557, 1e-7);
    const Case cases[] = {
        {"volume", [](GradientTest* t) { return t->Add<CTVVolumeControl>(); }, unity, u"0.0"},
        {"MIDI volume", [](GradientTest* t) { return t->Add<CTVMidiVolumeControl>(); }, 101.0 / 127, u"101"},
        {"generic MIDI", [](GradientTest* t) { return t->Add<CTVGenericMidiControl>(17080u, 44); }, 100.0 / 127,
         u"100"},
        {"track pan", [](GradientTest* t) { return t->Add<CTVTrackPanControl>(); }, 0.5, u"C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CTVHorizGradient* s = c.make(this);
        // 0.1 is none of the defaults, so the double-click has to move the value.
        s->SetValue(0.1, FALSE);
        DoubleClick(mid);
        EXPECT_NEAR(s->GetValue(), c.position, 1e-9);
        EXPECT_EQ(Text(), CString(c.text));
        EXPECT_EQ(GradCursorCount(), baseCursor);  // shown again after the gesture
        strip->RemoveControl(slider.get());
        slider.reset();
    }
}

TEST_F(GradientTest, DragsAreRelativeToThePressPointAndShiftFreezes) {
    CTVVolumeControl* volume = Add<CTVVolumeControl>();
    volume->SetValue(0.2, FALSE);
    Press(strip, QPoint(20, kTop + 8));
    EXPECT_TRUE(volume->HidesCursor());
    EXPECT_EQ(GradCursorCount(), baseCursor - 1);
    // x = 275 is past the slider's right edge at 244, so the drag also has to go on outside the
    // control. The value gains 255 / 510 = 0.5.
    Move(strip, QPoint(20 + 255, kTop + 8));
    EXPECT_NEAR(volume->GetValue(), 0.7, 1e-9);  // 255 pixels: half the range
    // GetCursorPos answers in screen coordinates, so the press point is converted before the two
    // are compared.
    POINT anchor{20, kTop + 8};
    strip->ClientToScreen(&anchor);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, anchor.x);
    EXPECT_EQ(cursor.y, anchor.y);
    Release(strip, QPoint(20 + 255, kTop + 8));
    EXPECT_EQ(GradCursorCount(), baseCursor);

    // Shift: the pointer still returns, the value stays.
    ::SetCursorPos(0, 0);
    // With the pointer moved to the corner first, finding it at the press point later proves that
    // this gesture put it there, not the drag before.
    stripPump();
    Press(strip, QPoint(20, kTop + 8), Qt::ShiftModifier);
    // The move is sent directly so that it carries Shift itself, as the press does. Without Shift
    // these 100 pixels would add about 0.196.
    QTest::mouseEvent(QTest::MouseMove, Widget(strip), Qt::NoButton, Qt::ShiftModifier, QPoint(120, kTop + 8));
    stripPump();
    ::GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, anchor.x);
    EXPECT_NEAR(volume->GetValue(), 0.7, 1e-9);
    Release(strip, QPoint(120, kTop + 8), Qt::ShiftModifier);

    // A velocity trim moves 0.002 of its range per pixel.
    strip->RemoveControl(slider.get());
    slider.reset();
    CTVVelocityTrimControl* velocity = Add<CTVVelocityTrimControl>();
    velocity->SetValue(0.2, FALSE);
    Press(strip, QPoint(20, kTop + 8));
    Move(strip, QPoint(20 + 255, kTop + 8));
    Release(strip, QPoint(20 + 255, kTop + 8));
    // 0.2 + 255 * 0.002 = 0.71, where the volume's rate would end at 0.7; the tolerance tells the
    // two apart.
    EXPECT_NEAR(velocity->GetValue(), 0.71, 1e-9);
    EXPECT_EQ(GradCursorCount(), baseCursor);
}

TEST_F(GradientTest, ACancelledGestureShowsThePointerAndADisabledSliderIgnoresTheMouse) {
    CTVLfeControl* lfe = Add<CTVLfeControl>();
    lfe->SetValue(0.3, FALSE);
    Press(strip, QPoint(20, kTop + 8));
    Move(strip, QPoint(40, kTop + 8));
    ASSERT_EQ(GradCursorCount(), baseCursor - 1);
    strip->CancelDrag();
    EXPECT_EQ(GradCursorCount(), baseCursor);
    // The button comes up after the gesture has already been cancelled. Showing the pointer a
    // second time here would leave the count one above the start.
    Release(strip, QPoint(40, kTop + 8));
    EXPECT_EQ(GradCursorCount(), baseCursor);
    // The next gesture hides it for its own length only.
    Press(strip, QPoint(20, kTop + 8));
    EXPECT_EQ(GradCursorCount(), baseCursor - 1);
    Release(strip, QPoint(20, kTop + 8));
    EXPECT_EQ(GradCursorCount(), baseCursor);

    // Edit state 0: presses, double-clicks and keys change nothing, and the bar turns grey.
    const double before = lfe->GetValue();
    const COLORREF colour = lfe->GetBarColor();
    lfe->SetEditState(0);
    std::uint8_t h = 0, l = 0, s = 0;
    // Only the lightness is used: the grey has it in all three channels, and hue and saturation
    // are dropped.
    RgbToHls(colour, &h, &l, &s);
    EXPECT_EQ(lfe->GetBarColor(), RGB(l, l, l));
    Press(strip, QPoint(20, kTop + 8));
    Move(strip, QPoint(120, kTop + 8));
    Release(strip, QPoint(120, kTop + 8));
    DoubleClick(mid);
    // StepValue is called directly, so the refusal is seen in the control itself and does not
    // depend on the strip's key handling.
    EXPECT_FALSE(lfe->StepValue(kNWCmdStepUp));
    EXPECT_EQ(lfe->GetValue(), before);
    EXPECT_EQ(GradCursorCount(), baseCursor);
    lfe->SetEditState(1);
    // The exact colour returns, so the grey must not replace the stored bar colour.
    EXPECT_EQ(lfe->GetBarColor(), colour);
}

TEST_F(GradientTest, StepKeysMoveByTheKindsSteps) {
    CTVTrackPanControl* pan = Add<CTVTrackPanControl>();
    pan->SetValue(0.5, FALSE);
    strip->SetFocus();
    // Keys are sent to the strip's window, which passes them on to its focus control; both focus
    // calls are needed.
    strip->SetFocusControl(pan, FALSE);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(Widget(strip), Qt::Key_Plus);
    stripPump();
    // Five steps of 1 / 200 lead from 0.5 to 0.525. The bracket key then adds 1 / 20 for 0.575,
    // and one step back of each size leaves 0.52.
    EXPECT_NEAR(pan->GetValue(), 0.5 + 5.0 / 200, 1e-12);
    QTest::keyClick(Widget(strip), Qt::Key_BracketRight);
    stripPump();
    EXPECT_NEAR(pan->GetValue(), 0.5 + 5.0 / 200 + 1.0 / 20, 1e-12);
    QTest::keyClick(Widget(strip), Qt::Key_Minus);
    QTest::keyClick(Widget(strip), Qt::Key_BracketLeft);
    stripPump();
    EXPECT_NEAR(pan->GetValue(), 0.5 + 4.0 / 200, 1e-12);
    // 0.52 lies 0.02 right of the centre, and half the range is 100%, so the text is 4%.
    EXPECT_EQ(Text(), CString(u"4% R"));
}

TEST_F(GradientTest, TypedValuesAreHeldToTheKindsRange) {
    struct Case {
        const char* kind;
        std::function<CTVHorizGradient*(GradientTest*)> make;
        const char16_t* typed;
        double position;
        const char16_t* text;
    };
    // Decibels become a gain by 10^(dB / 20), then a fader position: -75 dB is a gain of about
    // 0.00018, small but still above the floor.
    const double lfeLevel = GainToFaderPosition(static_cast<float>(std::pow(10.0, -75.0 / 20)));
    // Input beyond a limit lands on the limit: 12 dB becomes 6.0, and MIDI 300 becomes 127,
    // position 1. The trim spans -18 to 18 dB, so 9 dB is (9 + 18) / 36 = 0.75. For the pan, 50% L
    // is half way from the centre to the left end, 0.25.
    const Case cases[] = {
        // The LFE editor's floor is -75.1 dB, its "-INF"; above it the typed level stands.
        {"LFE", [](GradientTest* t) { return t->Add<CTVLfeControl>(); }, u"-200", 0.0, u"-INF"},
        {"LFE above its floor", [](GradientTest* t) { return t->Add<CTVLfeControl>(); }, u"-75", lfeLevel, u"-75.0"},
        {"volume", [](GradientTest* t) { return t->Add<CTVVolumeControl>(); }, u"-200", 0.0, u"-INF"},
        {"volume beyond the top", [](GradientTest* t) { return t->Add<CTVVolumeControl>(); }, u"12",
         GainToFaderPosition(static_cast<float>(std::pow(10.0, 6.0 / 20))), u"6.0"},
        {"volume in range", [](GradientTest* t) { return t->Add<CTVVolumeControl>(); }, u"-6",
         GainToFaderPosition(static_cast<float>(std::pow(10.0, -6.0 / 20))), u"-6.0"},
        {"MIDI volume", [](GradientTest* t) { return t->Add<CTVMidiVolumeControl>(); }, u"300", 1.0, u"127"},
        {"volume trim", [](GradientTest* t) { return t->Add<CTVVolumeTrimControl>(); }, u"9", 0.75, u"9.0 dB"},
        {"pan", [](GradientTest* t) { return t->Add<CTVTrackPanControl>(); }, u"50% L", 0.25, u"50% L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CTVHorizGradient* s = c.make(this);
        s->SetValue(0.6, FALSE);
        TypeIntoSlider(c.typed);
        EXPECT_NEAR(s->GetValue(), c.position, 1e-6);
        EXPECT_EQ(Text(), CString(c.text));
        strip->RemoveControl(slider.get());
        slider.reset();
    }
}

TEST_F(GradientTest, TextsFollowSuspensionAndTheAutomationMode) {
    CTVMidiVolumeControl* midi = Add<CTVMidiVolumeControl>();
    midi->SetValue(100.0 / 127, FALSE);
    EXPECT_EQ(Text(), CString(u"100"));
    // Suspension puts the text in brackets and leaves the value as it is; the tooltip is built
    // from the same bracketed text.
    midi->OnEnableGroup(FALSE);
    EXPECT_EQ(Text(), CString(u"(100)"));
    CString tip;
    midi->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Vol = (100)"));
    // The text is drawn in the grey-text colour: some pixel of the value area has it.
    bool grey = false;
    // Both loops stop at the first hit, since every probe repaints the strip and the whole area
    // would take 62 * 12 = 744 of them.
    for (int x = 180; x < 242 && !grey; ++x)
        for (int y = kTop + 2; y < kTop + 14 && !grey; ++y)
            grey = Pixel(x, y) == colours.GetColorFromTable(76);
    EXPECT_TRUE(grey);

    strip->RemoveControl(slider.get());
    slider.reset();
    CTVTrackPanControl* pan = Add<CTVTrackPanControl>();
    pan->SetValue(0.25, FALSE);
    pan->OnEnableGroup(FALSE);
    EXPECT_EQ(Text(), CString(u"(50% L)"));

    // A non-zero mode: the second display range, its default, and "+" at the bar's left.
    strip->RemoveControl(slider.get());
    slider.reset();
    CTVGenericMidiControl* generic = Add<CTVGenericMidiControl>(17080u, 44);
    generic->SetValue(0.5, FALSE);
    // Ten pixels of one row at the bar's left are kept from before the mode change, to be compared
    // with the same ten afterwards.
    const RECT bar = generic->GetBarRect();
    std::vector<COLORREF> before;
    for (int x = bar.left; x < bar.left + 10; ++x)
        before.push_back(Pixel(x, kTop + 6));
    // 0.5 * 127 = 63.5, shown as 64. After the mode change the same text belongs to 0.75, which
    // proves that another range is in use.
    EXPECT_EQ(Text(), CString(u"64"));
    generic->OnModeChange(1);
    generic->SetValue(0.75, FALSE);
    EXPECT_EQ(Text(), CString(u"64"));  // -127 + 0.75 * 254
    std::vector<COLORREF> after;
    for (int x = bar.left; x < bar.left + 10; ++x)
        after.push_back(Pixel(x, kTop + 6));
    // One differing pixel is enough, as the sign covers only part of the ten columns.
    EXPECT_NE(before, after);
    DoubleClick(mid);
    EXPECT_EQ(generic->GetValue(), 0.5);  // the second default
    EXPECT_EQ(Text(), CString(u"0"));
}

TEST_F(GradientTest, TrimsKeepTheirValueInTheTracksSettings) {
    // The test relies on track 1 being the one behind Strip(0), because the trims read and write
    // that track's settings.
    CTrack* track = doc->GetTrackById(1);
    ASSERT_NE(track, nullptr);
    // The gain is stored before the slider is made, which has to pick it up by itself. It is a
    // position from 0 to 1, not a factor: -18 + 0.25 * 36 = -9 dB.
    track->GetStrip().SetGain(0.25);
    CTVVolumeTrimControl* trim = Add<CTVVolumeTrimControl>();
    EXPECT_EQ(trim->GetValue(), 0.25);
    EXPECT_EQ(Text(), CString(u"-9.0 dB"));
    // The flag is cleared so that only the key press below can set it again.
    doc->SetModifiedFlag(FALSE);
    strip->SetFocus();
    strip->SetFocusControl(trim, FALSE);
    QTest::keyClick(Widget(strip), Qt::Key_BracketRight);
    stripPump();
    // One large step is 1 / 30 of the range, which is 1.2 dB.
    EXPECT_NEAR(track->GetStrip().GetGain(), 0.25 + 1.0 / 30, 1e-12);
    EXPECT_TRUE(doc->IsModified());

    strip->RemoveControl(slider.get());
    slider.reset();
    track->GetStrip().SetVelocityOffset(-27);
    CTVVelocityTrimControl* velocity = Add<CTVVelocityTrimControl>();
    // Offsets from -127 to 127 map onto 0 to 1: (-27 + 127) / 254 = 100 / 254.
    EXPECT_NEAR(velocity->GetValue(), 100.0 / 254, 1e-12);
    EXPECT_EQ(Text(), CString(u"-27"));
    doc->SetModifiedFlag(FALSE);
    DoubleClick(mid);
    EXPECT_EQ(track->GetStrip().velocityOffset.load(), 0);
    EXPECT_TRUE(doc->IsModified());
    CString tip;
    velocity->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Velocity trim 0"));
    // A value shown from elsewhere is not written back; Refresh reads the stored offset again.
    velocity->SetValue(0.9, FALSE);
    // Had 0.9 been written back, the offset would be about 102.
    EXPECT_EQ(track->GetStrip().velocityOffset.load(), 0);
    track->GetStrip().SetVelocityOffset(127);
    // The slider still shows 0.9 until Refresh; the stored 127 then gives (127 + 127) / 254,
    // exactly 1.
    velocity->Refresh();
    EXPECT_EQ(velocity->GetValue(), 1.0);
}

TEST_F(GradientTest, SendSlidersTakeTheirColourAndNameFromTheTarget) {
    // This is a reference, so the sends and names set here reach the object itself and not a copy.
    auto& topology = factory.last->topology;
    topology.sends[{1, 0}] = 3;  // the third bus of its list
    topology.busNames[3] = u"Reverb";
    CTVBusControl* level = Add<CTVBusControl>(1, 0);
    // The level colours start at entry 43 and the pan colours at 51. Bus 3 is third in its list,
    // which is position 2 counted from 0, hence the + 2 in both.
    EXPECT_EQ(level->GetBarColor(), colours.GetColorFromTable(43 + 2));
    EXPECT_FALSE(level->IsFramed());
    EXPECT_NEAR(level->GetDefault(FALSE), GainToFaderPosition(1.0f), 1e-12);
    level->SetValue(GainToFaderPosition(1.0f), FALSE);
    CString tip;
    level->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Send level to Reverb = 0.0"));

    strip->RemoveControl(slider.get());
    slider.reset();
    CTVBusPanControl* pan = Add<CTVBusPanControl>(1, 0);
    EXPECT_EQ(pan->GetBarColor(), colours.GetColorFromTable(51 + 2));
    pan->SetValue(0.5, FALSE);
    pan->GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Send pan to Reverb = C"));

    // An unknown send counts as position 0.
    strip->RemoveControl(slider.get());
    slider.reset();
    // No send {1, 7} was entered above, so the slider must fall back to the first colour instead
    // of failing.
    CTVBusControl* unknown = Add<CTVBusControl>(1, 7);
    EXPECT_EQ(unknown->GetBarColor(), colours.GetColorFromTable(43));
}

TEST_F(GradientTest, TheThreeBarStylesPaint) {
    // From the left: the gradient ends at the bar colour on the bottom row, up to the value.
    CTVVolumeControl* volume = Add<CTVVolumeControl>();
    volume->SetValue(0.5, FALSE);
    const RECT bar = volume->GetBarRect();
    // The bar starts one pixel past the label and ends one pixel inside the slider's edge; at 0.5
    // the filled part ends half way between.
    const int left = volume->GetLabelRect().right + 1;
    const int right = volume->GetRect().right - 1;
    const int end = left + (right - left) / 2;
    // These are the last and the first row inside the one-pixel edge, 54 and 41 for a slider on
    // rows 40 to 55.
    const int bottom = volume->GetRect().bottom - 2;
    const int top = volume->GetRect().top + 1;
    // Rows run from the dark colour at the top towards the bar colour at the bottom.
    const COLORREF low = Pixel(left + 2, bottom);
    // The gradient runs only downwards, so the first and last filled columns share one colour on a
    // row.
    EXPECT_EQ(Pixel(end - 1, bottom), low);
    EXPECT_NE(low, volume->GetDarkColor());
    // The bottom row may fall a little short of the full bar colour, so red (the low byte) and
    // blue (bits 16 to 23) are compared within a margin. The top row has to match the dark colour
    // exactly.
    EXPECT_LT(std::abs(int(low & 0xFF) - int(volume->GetBarColor() & 0xFF)), 12);
    EXPECT_LT(std::abs(int((low >> 16) & 0xFF) - int((volume->GetBarColor() >> 16) & 0xFF)), 12);
    EXPECT_EQ(Pixel(left + 2, top), volume->GetDarkColor());
    EXPECT_EQ(Pixel(end + 1, bottom), colours.GetColorFromTable(73));  // the value panel
    EXPECT_LT(bar.left, end);

    // A marker 4 pixels wide at the value.
    strip->RemoveControl(slider.get());
    slider.reset();
    // The base class is used directly, with the style as its argument, so no kind's own colours or
    // texts play a part.
    auto* marker = Add<CTVHorizGradient>(static_cast<int>(CTVHorizGradient::kBarMarker));
    marker->SetBarColors(RGB(250, 10, 10), 0.3);
    marker->SetValue(0.5, FALSE);
    const int w = (marker->GetRect().right - 1) - (marker->GetRect().left + 1);
    // The inner width is 238, so the marker starts at 5 + (119 - 2) = 122 and covers 122 to 125.
    // The pixels on either side must not have its colour.
    const int at = marker->GetRect().left + 1 + static_cast<int>(w * 0.5 - 2.0);
    for (int x = at; x < at + 4; ++x)
        EXPECT_EQ(Pixel(x, kTop + 3), RGB(250, 10, 10)) << x;
    EXPECT_NE(Pixel(at - 1, kTop + 3), RGB(250, 10, 10));
    EXPECT_NE(Pixel(at + 4, kTop + 3), RGB(250, 10, 10));

    // From the centre: at exactly 0.5 a flat dark mark 4 pixels wide; right of it a gradient.
    strip->RemoveControl(slider.get());
    slider.reset();
    CTVTrackPanControl* pan = Add<CTVTrackPanControl>();
    pan->SetValue(0.5, FALSE);
    // This style keeps two more pixels free at each end than the volume's bar, and the centre is
    // taken between those ends.
    const int l = pan->GetLabelRect().right + 1 + 2;
    const int r = pan->GetRect().right - 1 - 2;
    const int centre = l + (r - l) / 2;
    for (int x = centre - 2; x < centre + 2; ++x) {
        EXPECT_EQ(Pixel(x, top), pan->GetDarkColor()) << x;
        // Dark at the bottom as well as at the top is what makes the mark flat; a gradient would
        // have reached the bar colour here.
        EXPECT_EQ(Pixel(x, bottom), pan->GetDarkColor()) << x;
    }
    EXPECT_NE(Pixel(centre - 3, bottom), pan->GetDarkColor());
    EXPECT_NE(Pixel(centre + 2, bottom), pan->GetDarkColor());
    pan->SetValue(0.75, FALSE);
    // At 0.75 the gradient runs from the centre over half of the right side, so four pixels right
    // of the centre is inside it.
    const COLORREF panLow = Pixel(centre + 4, bottom);
    EXPECT_NE(panLow, pan->GetDarkColor());
    EXPECT_EQ(Pixel(centre + 4, top), pan->GetDarkColor());
    EXPECT_NE(Pixel(centre - 4, bottom), panLow);  // nothing left of the centre
}

}  // namespace
}  // namespace strip_test
