// A meter's denominator as the meter displays draw it: through the notation subsystem's note
// drawer when one is registered, else as the number in the colour asked for.
#include <gtest/gtest.h>

#include <vector>

#include "interfaces/note_glyph.h"
#include "platform/ui/gdi.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/shell/meter_note.h"

namespace {

class NotingGlyphs final : public INoteGlyphDrawer {
public:
    void DrawNoteGlyph(HDC, const RECT& rect, std::int32_t noteValue, COLORREF colour) override {
        calls.push_back({rect, noteValue, colour});
    }
    struct Call {
        RECT rect;
        std::int32_t noteValue;
        COLORREF colour;
    };
    std::vector<Call> calls;
};

// Pixels of the colour inside the rectangle.
int CountColour(CDC& dc, const RECT& r, COLORREF colour) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            count += dc.GetPixel(x, y) == colour ? 1 : 0;
    return count;
}

using MeterNoteTest = vexil_test::UiAppTest;

TEST_F(MeterNoteTest, TheRegisteredDrawerDrawsTheNoteElseTheNumberIsWritten) {
    vexil_test::DibCanvas canvas(40, 20);
    const RECT all{0, 0, 40, 20};
    const COLORREF ink = RGB(200, 180, 20);
    canvas.dc.FillSolidRect(&all, RGB(0, 0, 0));
    DrawMeterDenominator(canvas.dc.GetSafeHdc(), all, 8, ink);
    EXPECT_GT(CountColour(canvas.dc, all, ink), 0) << "the number 8 is written";

    NotingGlyphs glyphs;
    SetNoteGlyphDrawer(&glyphs);
    canvas.dc.FillSolidRect(&all, RGB(0, 0, 0));
    DrawMeterDenominator(canvas.dc.GetSafeHdc(), all, 8, ink);
    SetNoteGlyphDrawer(nullptr);
    ASSERT_EQ(glyphs.calls.size(), 1u);
    EXPECT_EQ(glyphs.calls[0].noteValue, 8);
    EXPECT_EQ(glyphs.calls[0].colour, ink);
    EXPECT_TRUE(EqualRect(&glyphs.calls[0].rect, &all));
    EXPECT_EQ(CountColour(canvas.dc, all, ink), 0) << "no number beside the drawer's note";
}

}  // namespace
