// The header's meter menu rules: the checks and greying of a section for a pane's values, the
// size-mode items by pane (none in the audio section), ranges outside 0..5 and setting-C low
// bits 0 checking nothing, and what each kind of command makes of the values.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/views/track/tv_header_menus.h"

namespace {

const TVMenuItemState* MeterItem(const std::vector<TVMenuItemState>& items, UINT id) {
    const auto it = std::find_if(items.begin(), items.end(), [id](const TVMenuItemState& s) { return s.id == id; });
    return it == items.end() ? nullptr : &*it;
}

std::vector<UINT> MeterChecked(const std::vector<TVMenuItemState>& items) {
    std::vector<UINT> out;
    for (const auto& s : items)
        if (s.checked)
            out.push_back(s.id);
    return out;
}

TEST(HeaderMeterMenuTest, SectionChecksFollowTheValues) {
    struct Case {
        int section;
        TVMeterMenuValues values;
        std::vector<UINT> checked;
        bool lastGreyed;
    };
    const Case cases[] = {
        // Setting C 2 (slot [1]), range 1 (slot [7]), option bits 3, bit 0x4 clear: [11] checked.
        {1, {3, 2, 1, 2}, {33682, 33688, 33690, 33691, 33692, ID_TV_SIZE_MODE_2}, false},
        // Low bits 0 and a range out of 0..5 check none of those; bit 0x4 set leaves [11]; option
        // bit 0x1 clear greys it.
        {1, {0, 4, 9, 7}, {}, true},
        // The bus pane's size mode 1 and range 5 (slot [3]).
        {2, {1, 3, 5, 1}, {33512, 33832, 33839, 33840, ID_TV_BUS_SIZE_MODE_1}, false},
        // The audio section shows no size mode even when given one.
        {0, {2, 1, 0, 0}, {33669, 33677, 33678, 33680}, true},
    };
    for (const Case& c : cases) {
        const auto items = TVMeterMenuSectionChecks(c.section, c.values);
        EXPECT_EQ(MeterChecked(items), c.checked) << "section " << c.section;
        const TVMenuItemState* last = MeterItem(items, TVMeterMenuIds()[c.section][11]);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->greyed != 0, c.lastGreyed);
        if (c.section == 0) {
            for (UINT id : {ID_TV_SIZE_MODE_0, ID_TV_SIZE_MODE_2, ID_TV_BUS_SIZE_MODE_1})
                EXPECT_EQ(MeterItem(items, id), nullptr);
        }
    }
    EXPECT_TRUE(TVMeterMenuSectionChecks(3, {}).empty());
}

TEST(HeaderMeterMenuTest, CommandsChangeOnlyTheirValues) {
    struct Case {
        UINT command;
        int section;
        TVMeterMenuValues after;
    };
    const TVMeterMenuValues before{1, 5, 2, 0};  // option bits 1, setting C 0b101, range 2, size 0
    const Case cases[] = {
        {33670, 0, {1, 6, 2, 0}},     // [1] of section 0: low bits to 2, bit 0x4 kept
        {33672, 0, {1, 5, 5, 0}},     // [3]: range 5
        {33689, 1, {1, 5, 0, 0}},     // [8]: range 0
        {33690, 1, {3, 5, 2, 0}},     // [9]: flips 0x2
        {33839, 2, {0, 5, 2, 0}},     // [10]: flips 0x1
        {33840, 2, {1, 1, 2, 0}},     // [11]: flips 0x4 of setting C
        {ID_TV_SIZE_MODE_2, 1, {1, 5, 2, 2}},
        {ID_TV_BUS_SIZE_MODE_1, 2, {1, 5, 2, 1}},
        {12345, -1, {1, 5, 2, 0}},    // not in the table
    };
    for (const Case& c : cases) {
        TVMeterMenuValues v = before;
        EXPECT_EQ(TVApplyMeterMenuCommand(c.command, &v), c.section) << c.command;
        EXPECT_EQ(v.optionBits, c.after.optionBits) << c.command;
        EXPECT_EQ(v.settingC, c.after.settingC) << c.command;
        EXPECT_EQ(v.range, c.after.range) << c.command;
        EXPECT_EQ(v.sizeMode, c.after.sizeMode) << c.command;
    }
}

TEST(HeaderFadeMenuTest, OneCheckInEachSubmenu) {
    struct Case {
        std::array<int, 4> fades;
        std::array<UINT, 3> checked;
    };
    const Case cases[] = {
        {{2, -2, 2, -2}, {33720, 33719, 33726}},  // the defaults
        {{-2, 2, -2, 2}, {33722, 33721, 33727}},
        {{1, 1, 1, 1}, {33718, 33717, 33725}},
        {{7, 0, -2, 1}, {33718, 33717, 33729}},
        {{2, 2, 1, -2}, {33720, 33721, 33730}},
        {{2, 2, 5, 2}, {33720, 33721, 33725}},    // another value 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVFadeMenuChecks(c.fades), c.checked);
}

}  // namespace
