// Test helper of the notation drawing tests: the application and music font
// of NotationTest, the staff base byte the start-up sets, and a layout with
// its font set built at 26 points, ready to be drawn for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "tests/support/dib_canvas.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace vexil_test {

// A white canvas prepared as the paint pass prepares its DC: black pen and
// brush, black baseline-left transparent text, and the music font when given.
class NotationCanvas {
public:
    NotationCanvas(int width, int height, HFONT music) : canvas(width, height), width(width), height(height) {
        dc = canvas.dc.GetSafeHdc();
        const RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        if (music)
            SelectObject(dc, music);
        SetTextColor(dc, 0);
        SetTextAlign(dc, TA_BASELINE | TA_LEFT);
        SetBkMode(dc, TRANSPARENT);
    }
    bool Ink(int x, int y) const { return (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF; }
    int InkCount() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += Ink(x, y) ? 1 : 0;
        return n;
    }
    // The rows of column x holding ink, as runs.
    int InkRunsInColumn(int x, int fromY, int toY) const {
        int runs = 0;
        bool in = false;
        for (int y = fromY; y < toY; ++y) {
            const bool ink = Ink(x, y);
            runs += ink && !in ? 1 : 0;
            in = ink;
        }
        return runs;
    }
    // First and last ink row of column x (-1 when none).
    std::pair<int, int> InkSpan(int x) const {
        int first = -1, last = -1;
        for (int y = 0; y < height; ++y) {
            if (Ink(x, y)) {
                if (first < 0)
                    first = y;
                last = y;
            }
        }
        return {first, last};
    }
    bool SameAs(const NotationCanvas& other) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (GetPixel(dc, x, y) != GetPixel(other.dc, x, y))
                    return false;
        return true;
    }
    // Ink anywhere in the rectangle.
    bool InkIn(int left, int top, int right, int bottom) const {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (Ink(x, y))
                    return true;
        return false;
    }
    DibCanvas canvas;
    int width;
    int height;
    HDC dc = nullptr;
};


class NotationDrawTest : public NotationTest {
protected:
    void SetUp() override {
        NotationTest::SetUp();
        notation::g_staffBase = 35;
        LoadStaffViewSettings(layout.Settings);
        ASSERT_TRUE(fonts.Create(layout.Settings, sizer.dc.GetSafeHdc(), 26));
        w = fonts.HeadWidth;
        s = fonts.StaffSpace;
        ASSERT_GT(w, 4);
        ASSERT_GT(s, 4);
        view.layout = &layout;
        view.fonts = &fonts;
    }
    void TearDown() override {
        notation::g_staffBase = 0;
        NotationTest::TearDown();
    }
    // One treble staff (top line at topY) laid out as two 4/4 measures of
    // P = 16 heads per whole note from firstLeft, each column with one empty
    // voice; record 0 lies far off to the left.
    void OneStaffRow(std::int32_t topY, std::int32_t firstLeft) {
        layout.RowCount = 1;
        layout.Rows[0] = notation::StaffRow{1, 0, 0};
        layout.StaffCount = 1;
        layout.Staves[0].top = topY;
        layout.Staves[0].reference = 45;
        layout.Staves[0].clef = notation::kClefTreble;
        layout.LastMeasure = 2;
        P = 16 * w;
        for (std::int32_t m = 0; m < 4; ++m) {
            notation::MeasureRecord& r = layout.Measures[m];
            r.numerator = 4;
            r.beatUnit = 8;
            r.wholeNoteWidth = P;
            r.leftInset = 2 * w;
            r.left = m == 0 ? -1000 : firstLeft + (m - 1) * (P + 3 * w);
            layout.ClearStaffMeasure(0, m, false);
        }
    }

    notation::CNotationLayout layout;
    DibCanvas sizer{10, 10};
    CNotationFonts fonts;
    notation::NotationView view;
    std::int32_t w = 0;
    std::int32_t s = 0;
    // Pixels per whole note of OneStaffRow.
    std::int32_t P = 0;
};

}  // namespace vexil_test
