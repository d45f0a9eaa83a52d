// The staff view's scroll models: where each horizontal and vertical scroll code leads, the
// horizontal bar's range, the top staff of a vertical position, and when following the now time
// turns the row.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "model/time/meter_map.h"
#include "platform/ui/controls.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/frame/staff_scroll.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace {

using namespace notation;

class StaffScrollTest : public vexil_test::SeqFixture {
protected:
    StaffScrollTest() {
        CreateSeq();
        // Three staves 120 pixels apart, a staff space of 8 and 40 pixels below each.
        layout.Metrics.staffSpace = 8;
        layout.StaffCount = 3;
        for (int i = 0; i < 3; ++i) {
            layout.Staves[i].top = 40 + 120 * i;
            layout.Staves[i].spaceBelow = 40;
        }
        layout.TotalHeight = 400;
    }
    CNotationLayout layout;
};

}  // namespace

TEST_F(StaffScrollTest, HorizontalCodesStepByBeatsMeasuresAndEnds) {
    const CMeterMap& meters = *seq->GetMeterMap();  // 4/4, 960 ticks a beat
    struct Case {
        int code;
        std::int32_t from, position, tick;
    };
    const Case cases[] = {
        {SB_LINERIGHT, 3840, 0, 4800},   {SB_LINELEFT, 4800, 0, 3840},  {SB_LINELEFT, 4000, 0, 3840},
        {SB_PAGERIGHT, 3840, 0, 7680},   {SB_PAGERIGHT, 4000, 0, 7680}, {SB_PAGELEFT, 7680, 0, 3840},
        {SB_THUMBTRACK, 0, 5, 3840 * 4}, {SB_TOP, 9000, 0, 0},          {SB_BOTTOM, 0, 0, 3840 * 299},
        {SB_LINELEFT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t t = -1;
        ASSERT_TRUE(HorizontalScrollTarget(meters, c.from, c.code, c.position, 300, &t)) << c.code;
        EXPECT_EQ(t, c.tick) << "code " << c.code << " from " << c.from;
    }
    std::int32_t untouched = 77;
    EXPECT_FALSE(HorizontalScrollTarget(meters, 0, SB_ENDSCROLL, 0, 300, &untouched));
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(HorizontalScrollClipsRow(SB_LINERIGHT));
    EXPECT_TRUE(HorizontalScrollClipsRow(SB_PAGERIGHT));
    EXPECT_TRUE(HorizontalScrollClipsRow(SB_TOP));
}

TEST_F(StaffScrollTest, HorizontalRangeIsAtLeast128Measures) {
    struct Case {
        std::int32_t measure, end, maximum;
    };
    for (const Case c : {Case{1, 40, 128}, Case{2, 300, 300}, Case{400, 300, 400}, Case{128, 128, 128},
                         Case{129, 100, 129}, Case{5, 129, 129}})
        EXPECT_EQ(HorizontalScrollMaximum(c.measure, c.end), c.maximum) << c.measure << ' ' << c.end;
}

TEST_F(StaffScrollTest, VerticalCodesMoveByLinesAndStaves) {
    // Staff bottoms: 112, 232, 352; positions of staves 1 and 2: 15 and 30.
    EXPECT_EQ(StaffScrollPosition(layout, 0), 0);
    EXPECT_EQ(StaffScrollPosition(layout, 1), 15);
    EXPECT_EQ(StaffScrollPosition(layout, 2), 30);
    EXPECT_EQ(StaffScrollPosition(layout, 9), 45);
    struct Case {
        std::int32_t top, p;
        int code;
        std::int32_t position, target;
    };
    const Case cases[] = {
        {0, 0, SB_LINEUP, 0, 0},     {0, 5, SB_LINEUP, 0, 4},      {0, 49, SB_LINEDOWN, 0, 49},
        {0, 3, SB_LINEDOWN, 0, 4},   {0, 0, SB_PAGEDOWN, 0, 15},   {1, 15, SB_PAGEDOWN, 0, 30},
        {2, 30, SB_PAGEDOWN, 0, 49}, {1, 15, SB_PAGEUP, 0, 0},     {2, 30, SB_PAGEUP, 0, 15},
        {0, 7, SB_TOP, 0, 0},        {0, 7, SB_BOTTOM, 0, 49},     {0, 7, SB_THUMBTRACK, 22, 22},
        {0, 7, SB_THUMBTRACK, 900, 50},
    };
    for (const Case& c : cases) {
        layout.TopStaff = c.top;
        EXPECT_EQ(VerticalScrollTarget(layout, c.p, c.code, c.position), c.target)
            << "code " << c.code << " from " << c.p << " top " << c.top;
    }
    EXPECT_EQ(VerticalScrollTarget(layout, 3, SB_ENDSCROLL, 0), -1);
    // Page Down on the last staff reaches the bottom; the top staff of a position.
    EXPECT_EQ(TopStaffAt(layout, 0), 0);
    EXPECT_EQ(TopStaffAt(layout, 15), 1);
    EXPECT_EQ(TopStaffAt(layout, 30), 2);
    EXPECT_EQ(TopStaffAt(layout, 49), 2);
}

TEST_F(StaffScrollTest, FollowingTheNowTimeTurnsTheRowAtTheLastMeasure) {
    struct Case {
        std::int32_t x, column, last;
        bool running, captured, scrollLock, moves;
    };
    const Case cases[] = {
        {100, 1, 4, true, false, false, false},     // inside the row
        {100, 4, 4, true, false, false, true},      // reached the last laid-out measure
        {100, 4, 4, false, false, false, false},    // stopped: only leaving the row counts
        {100, 1, 1, true, false, false, false},     // a one-measure row turns when left
        {INT_MIN, 5, 4, false, false, false, true}, // outside
        {INT_MIN, 5, 4, true, true, false, false},  // the mouse is captured
        {100, 4, 4, true, false, true, false},      // Scroll Lock
    };
    for (const Case& c : cases)
        EXPECT_EQ(FollowMovesRow(c.x, c.column, c.last, c.running, c.captured, c.scrollLock), c.moves)
            << c.x << ' ' << c.column << ' ' << c.last;
}
