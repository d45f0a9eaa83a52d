// The grid views' inverted time line (drawn, erased, moved) on painted pixels, and the edge pens
// chosen by mode.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/base/clip_peaks.h"
#include "ui/dialogs/base/grid_drawing.h"
#include "ui/framework/controls/console_services.h"

namespace {

// One pixel per 10 ticks, scrolled by 5 pixels, rows 2..8.
class GdTimeView final : public IGridTimeView {
public:
    // Gives the position before scrolling; the drawing code subtracts the scroll origin. Tick 150
    // becomes 15 here and column 10 on the canvas.
    int TickToPixel(std::int64_t tick) override { return static_cast<int>(tick / 10); }
    int GetScrollOriginPixel() override { return 5; }
    int GetTop() override { return 2; }
    int GetBottom() override { return 8; }
};

class GridDrawingTest : public vexil_test::UiAppTest {
protected:
    // Window text apart from colour 16 (black without a table) so that the modes differ.
    void SetUp() override { platform::ui::setSystemColour(COLOR_WINDOWTEXT, RGB(10, 20, 30)); }
    // The overridden system colours are shared by the process, so they are put back for the tests
    // that follow.
    void TearDown() override { platform::ui::resetSystemColours(); }
    // How many columns of row 4 are inverted (black on the white canvas).
    int gdDarkColumns(HDC dc) {
        // Row 4 lies inside the view's rows 2..8, so a line crosses it wherever it stands.
        // Counting along the row also finds a line left behind at a column no check names.
        int n = 0;
        for (int x = 0; x < 30; ++x)
            if (::GetPixel(dc, x, 4) == RGB(0, 0, 0)) ++n;
        return n;
    }
    GdTimeView view;
};

TEST_F(GridDrawingTest, TheTimeLineInvertsOnceAndMovesByEraseAndDraw) {
    vexil_test::DibCanvas canvas(30, 10);
    HDC dc = canvas.dc.GetSafeHdc();
    RECT all{0, 0, 30, 10};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    GridTimeLine line;
    // Ties the line to its view before the first drawing call. From then on the line remembers
    // whether it is drawn, which decides if a later draw or erase has an effect.
    GridRubberBandInit(&line, &view);
    // Inverting needs another raster mode on the DC. The mode is noted here to prove that drawing
    // puts it back.
    const int before = ::GetROP2(dc);

    GridRubberBandDraw(&line, dc, 150, kGridLineDraw);
    EXPECT_EQ(::GetPixel(dc, 10, 4), RGB(0, 0, 0)) << "x = 15 - 5";
    EXPECT_EQ(::GetPixel(dc, 10, 1), RGB(255, 255, 255)) << "above the view's top";
    EXPECT_EQ(::GetROP2(dc), before);
    // Inverting the same pixels twice would turn them white again, so a count of one shows that
    // the second call was skipped.
    GridRubberBandDraw(&line, dc, 150, kGridLineDraw);
    EXPECT_EQ(gdDarkColumns(dc), 1) << "drawing a drawn line does nothing";

    // A move erases at the old time and draws at the new one. Tick 200 gives 20 - 5 = 15, and
    // column 10 returns to white.
    GridRubberBandMove(&line, dc, 150, 200);
    EXPECT_EQ(::GetPixel(dc, 10, 4), RGB(255, 255, 255));
    EXPECT_EQ(::GetPixel(dc, 15, 4), RGB(0, 0, 0));
    // Tick 120 gives 12 - 5 = 7. The second move starts and ends there, so its erase and draw must
    // cancel out and leave the line visible.
    GridRubberBandMove(&line, dc, 200, 120);
    GridRubberBandMove(&line, dc, 120, 120);
    EXPECT_EQ(gdDarkColumns(dc), 1) << "moved twice to one time: one line";
    EXPECT_EQ(::GetPixel(dc, 7, 4), RGB(0, 0, 0));

    GridRubberBandDraw(&line, dc, 120, kGridLineErase);
    EXPECT_EQ(gdDarkColumns(dc), 0);
    GridRubberBandDraw(&line, dc, 120, kGridLineErase);
    EXPECT_EQ(gdDarkColumns(dc), 0) << "erasing an erased line does nothing";
    // Force inverts whatever the remembered state: the first call blackens column 7, the second
    // whitens it.
    GridRubberBandDraw(&line, dc, 120, kGridLineForce);
    GridRubberBandDraw(&line, dc, 120, kGridLineForce);
    EXPECT_EQ(gdDarkColumns(dc), 0) << "forced twice inverts back";
}

TEST_F(GridDrawingTest, PensByModeAndTheirRestore) {
    struct Case {
        int mode;
        COLORREF colour;
    };
    // Modes 1 and 3 share the window text colour, and 7, outside 0..3, gets the same pen as mode
    // 0. The expected colours are read after SetUp has changed the window text, otherwise mode 2
    // could not be told from 1 and 3.
    const Case cases[] = {{0, GetSysColor(COLOR_BTNHIGHLIGHT)}, {1, GetSysColor(COLOR_WINDOWTEXT)},
                          {2, GetColorFromTable(16)},           {3, GetSysColor(COLOR_WINDOWTEXT)},
                          {7, GetSysColor(COLOR_BTNHIGHLIGHT)}};
    vexil_test::DibCanvas canvas(4, 4);
    HDC dc = canvas.dc.GetSafeHdc();
    // The objects selected before any pen set exists; after each case the DC must hold these same
    // handles again.
    const HGDIOBJ pen = ::GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ brush = ::GetCurrentObject(dc, OBJ_BRUSH);
    for (const Case& c : cases) {
        {
            // Lives in its own block because the restore is checked after its destruction. The pen
            // and brush must be inspected inside the block, while they are still selected.
            GridPenSet set;
            GridPensInit(&set, dc, c.mode);
            LOGPEN lp{};
            ASSERT_NE(::GetObjectW(::GetCurrentObject(dc, OBJ_PEN), sizeof lp, &lp), 0);
            EXPECT_EQ(lp.lopnColor, c.colour) << "mode " << c.mode;
            LOGBRUSH lb{};
            ASSERT_NE(::GetObjectW(::GetCurrentObject(dc, OBJ_BRUSH), sizeof lb, &lb), 0);
            // The brush does not depend on the mode: colour 16 is expected in every case.
            EXPECT_EQ(lb.lbColor, GetColorFromTable(16));
        }
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_PEN), pen) << "mode " << c.mode;
        EXPECT_EQ(::GetCurrentObject(dc, OBJ_BRUSH), brush);
    }
}

TEST_F(GridDrawingTest, TheColumnBufferIsAllocatedOnceForTheVirtualScreen) {
    CClipPeakBuffer buffer;
    const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    ASSERT_GT(width, 0);
    EXPECT_EQ(buffer.GetWidth(), width);
    EXPECT_EQ(buffer.GetSize(), 0u) << "nothing before the allocation";

    EXPECT_EQ(AllocScreenWidthTable(&buffer), TRUE);
    // The size counts 32-bit elements, not bytes: four per screen column and four more. A width of
    // 1920 gives 1920 * 4 + 4 = 7684.
    ASSERT_EQ(buffer.GetSize(), static_cast<std::size_t>(width) * 4 + 4);
    std::int32_t* values = buffer.GetData();
    // A mark in the last element proves that the full size is writable, and later that the refused
    // second allocation neither replaced nor cleared the buffer.
    values[buffer.GetSize() - 1] = 7;
    EXPECT_EQ(AllocScreenWidthTable(&buffer), FALSE) << "a second allocation";
    EXPECT_EQ(buffer.GetData(), values) << "keeps the buffer";
    EXPECT_EQ(buffer.GetData()[buffer.GetSize() - 1], 7);

    // Emptying the buffer is what makes a new allocation possible; without it
    // AllocScreenWidthTable keeps returning FALSE.
    ResetOwnedPtr(&buffer);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(AllocScreenWidthTable(&buffer), TRUE) << "allocated again after the reset";
    EXPECT_EQ(buffer.GetSize(), static_cast<std::size_t>(width) * 4 + 4);
    // Null is accepted by both functions: the allocation reports FALSE and the reset does nothing.
    EXPECT_EQ(AllocScreenWidthTable(nullptr), FALSE);
    ResetOwnedPtr(nullptr);
}

}  // namespace
