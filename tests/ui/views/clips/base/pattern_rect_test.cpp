// The rule fill on the screen and on a printer, and the corner ordering: pixels of memory
// canvases of both kinds.
#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/views/clips/base/pattern_rect.h"

namespace {

// Each rule is drawn on a canvas just filled with white, every pixel that is no longer white is
// collected, and the list is compared with an expected rectangle and colour. A stray pixel
// therefore fails a check just as a missing one does. The corner-ordering test needs no canvas and
// compares rectangles directly.
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(200, 20, 40);

class PatternRectTest : public vexil_test::UiAppTest {
protected:
    // Paper everywhere, then the rule in the ink brush; the pixels covered with the colour found.
    static std::vector<std::pair<POINT, COLORREF>> Rule(HDC dc, int width, int height, int l, int t, int r, int b) {
        const RECT all{0, 0, width, height};
        HBRUSH paper = ::CreateSolidBrush(kPaper);
        ::FillRect(dc, &all, paper);
        ::DeleteObject(paper);
        HBRUSH ink = ::CreateSolidBrush(kInk);
        // The old brush goes back before the ink brush is deleted, because a brush must not be
        // deleted while a DC has it selected.
        HGDIOBJ old = ::SelectObject(dc, ink);
        DrawPatternRect(dc, l, t, r, b);
        ::SelectObject(dc, old);
        ::DeleteObject(ink);
        std::vector<std::pair<POINT, COLORREF>> covered;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (const COLORREF c = ::GetPixel(dc, x, y); c != kPaper)
                    covered.push_back({POINT{x, y}, c});
        return covered;
    }
    // The scan lists a pixel at most once, so the right count with no pixel outside means exact
    // coverage. For {5, 4, 15, 9} that is 10 * 5 = 50 entries, with right and bottom excluded.
    static bool Covers(const std::vector<std::pair<POINT, COLORREF>>& covered, RECT r, COLORREF colour) {
        if (covered.size() != static_cast<std::size_t>((r.right - r.left) * (r.bottom - r.top)))
            return false;
        for (const auto& [p, c] : covered)
            if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom || c != colour)
                return false;
        return true;
    }
};

TEST_F(PatternRectTest, OnTheScreenRulesTakeTheBrushAndNeverVanish) {
    vexil_test::DibCanvas canvas(40, 30);
    HDC dc = canvas.dc.GetSafeHdc();
    EXPECT_EQ(::GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
    struct Case {
        int l, t, r, b;
        RECT drawn;
    };
    const Case cases[] = {
        {5, 4, 15, 9, {5, 4, 15, 9}},
        {15, 9, 5, 4, {5, 4, 15, 9}},     // reversed corners draw the same
        {10, 3, 10, 20, {10, 3, 11, 20}}, // zero width: one unit
        {2, 7, 30, 7, {2, 7, 30, 8}},     // zero height: one unit
        {6, 6, 6, 6, {6, 6, 7, 7}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Covers(Rule(dc, 40, 30, c.l, c.t, c.r, c.b), c.drawn, kInk)) << c.l << "," << c.t;
}

TEST_F(PatternRectTest, OnAPrinterRulesAreBlackWhateverTheBrush) {
    vexil_test::DibCanvas printer(40, 30, true);
    HDC dc = printer.dc.GetSafeHdc();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(::GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    int escape = DRAWPATTERNRECT;
    // Zero means this device does not offer the escape, so the fills below are checked on a
    // printer without it.
    EXPECT_EQ(::Escape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<const char*>(&escape), nullptr), 0);
    // Rule still selects the red ink brush, so black pixels show that the brush was ignored.
    EXPECT_TRUE(Covers(Rule(dc, 40, 30, 5, 4, 15, 9), RECT{5, 4, 15, 9}, RGB(0, 0, 0)));
    EXPECT_TRUE(Covers(Rule(dc, 40, 30, 15, 9, 5, 4), RECT{5, 4, 15, 9}, RGB(0, 0, 0)));
    EXPECT_TRUE(Covers(Rule(dc, 40, 30, 8, 2, 8, 12), RECT{8, 2, 9, 12}, RGB(0, 0, 0)));
}

TEST(PatternRect, NormalizeRectOrdersTheCorners) {
    struct Case {
        RECT in, out;
    };
    // The four orders of one pair of corners give one result. The last case is empty and must stay
    // empty, unlike a drawn rule, which is widened to one unit.
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{3, 2, 1, 4}, {1, 2, 3, 4}},
        {{1, 4, 3, 2}, {1, 2, 3, 4}},
        {{3, 4, 1, 2}, {1, 2, 3, 4}},
        {{-5, 0, -5, 0}, {-5, 0, -5, 0}},
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        NormalizeRect(&r);
        EXPECT_TRUE(EqualRect(&r, &c.out)) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
    // Passes by returning: a null pointer must be tolerated.
    NormalizeRect(nullptr);
}

}  // namespace
