// The vertical layout of a row's staves: spaces by content, top lines,
// tablature staves and the row's height.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/staff_extents.h"

namespace {

using namespace notation;

struct ExtentsRow {
    StaffRecord staves[4];
    bool lower[4] = {};
    bool upper[4] = {};
    StaffContent content[4];
    StaffMetrics metrics;
    ExtentsRow() {
        std::memset(staves, 0, sizeof staves);
        for (StaffRecord& s : staves)
            s.clef = kClefTreble;
        metrics.staffSpace = 8;
        metrics.headWidth = 10;
        metrics.chordFontSize = 96;       // 128 px-128ths: 8 px high at 8 px a space
        metrics.lyricFontSize = 192;      // 16 px
        metrics.expressionFontSize = 64;  // 4 px
    }
};

TEST(StaffExtents, PlainAndSplitStaves) {
    ExtentsRow row;
    row.upper[0] = true;  // a split track's two staves, then a one-line drum staff, then one more
    row.lower[1] = true;
    row.staves[1].clef = kClefBass;
    row.staves[2].clef = kClefPercussionOneLine;
    const std::int32_t total =
        ComputeStaffExtents(row.staves, 4, row.lower, row.upper, nullptr, row.metrics, nullptr);
    EXPECT_EQ(row.staves[0].spaceAbove, 32);
    EXPECT_EQ(row.staves[0].spaceBelow, 28);
    EXPECT_EQ(row.staves[1].spaceAbove, 28);
    EXPECT_EQ(row.staves[0].top, 32 + 16);
    EXPECT_EQ(row.staves[1].top, 48 + 28 + 28 + 32);
    EXPECT_EQ(row.staves[2].top, 136 + 32 + 32 + 32);
    // After a one-line staff no staff height is added.
    EXPECT_EQ(row.staves[3].top, 232 + 32 + 32 + 0);
    EXPECT_EQ(total, 296 + 32 + 32);
}

TEST(StaffExtents, ContentGrowsTheSpacesOnce) {
    ExtentsRow row;
    ComputeStaffExtents(row.staves, 3, row.lower, row.upper, nullptr, row.metrics, nullptr);
    row.content[0].lyrics = true;                // + lyric height + head width
    row.content[1].lyrics = true;
    row.content[1].expressions = true;           // + lyric height + expression size
    row.content[1].chordSymbols = true;
    row.content[1].chordDiagrams = true;
    row.content[2].pedalMarks = true;            // at least 2 sp, + head width
    bool grew = false;
    ComputeStaffExtents(row.staves, 3, row.lower, row.upper, row.content, row.metrics, &grew);
    EXPECT_TRUE(grew);
    EXPECT_EQ(row.staves[0].spaceBelow, 32 + 16 + 10);
    EXPECT_EQ(row.staves[0].spaceAbove, 32);
    EXPECT_EQ(row.staves[1].spaceBelow, 32 + 16 + 4);
    EXPECT_EQ(row.staves[1].spaceAbove, 32 + 8 + 24);
    EXPECT_EQ(row.staves[2].spaceBelow, 32 + 16 + 10);
    // Growing again by the same content changes nothing.
    grew = false;
    const StaffRecord before = row.staves[1];
    ComputeStaffExtents(row.staves, 3, row.lower, row.upper, row.content, row.metrics, &grew);
    EXPECT_FALSE(grew);
    EXPECT_EQ(row.staves[1].spaceBelow, before.spaceBelow);
    EXPECT_EQ(row.staves[1].top, before.top);
}

TEST(StaffExtents, TablatureStaffBelow) {
    ExtentsRow row;
    row.staves[0].tabShown = 1;
    row.staves[0].tabLines = 6;
    const std::int32_t total =
        ComputeStaffExtents(row.staves, 2, row.lower, row.upper, nullptr, row.metrics, nullptr);
    EXPECT_EQ(row.staves[0].top, 48);
    EXPECT_EQ(row.staves[0].tabTop, 48 + 48 + 32);
    EXPECT_EQ(row.staves[0].spaceBelow, 32 + 5 * 9 + 32);
    EXPECT_EQ(row.staves[1].top, 48 + 109 + 32 + 32);
    EXPECT_EQ(total, row.staves[1].top + 32 + 32);
    // A grow pass keeps the tablature room counted once.
    bool grew = false;
    ComputeStaffExtents(row.staves, 2, row.lower, row.upper, row.content, row.metrics, &grew);
    EXPECT_EQ(row.staves[0].spaceBelow, 32 + 10 + 5 * 9 + 32);
    EXPECT_EQ(row.staves[0].tabTop, 48 + 48 + 32 + 10);
}

}  // namespace
