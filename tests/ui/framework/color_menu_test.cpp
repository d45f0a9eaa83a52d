// The swatch menu: the width of its items, the user values behind commands, and what an item
// draws (swatch, selection frame, check mark).
#include <gtest/gtest.h>

#include "tests/support/dib_canvas.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/menus/color_menu.h"

namespace color_menu_test {

// Fills a CColorMenu and calls its MeasureItem and DrawItem by hand with structures like those the
// system passes, so no popup has to be open. The menu keeps a text column width that measuring can
// widen, which makes the order of the measure calls part of what is tested. Drawing goes to an
// off-screen canvas that is read back pixel by pixel, using the item data the menu itself
// attached.
class ColorMenuTest : public vexil_test::UiAppTest {};

MEASUREITEMSTRUCT measure(CColorMenu& menu, UINT id) {
    // The item data stays 0, so the id is all the menu is told about the item to measure.
    MEASUREITEMSTRUCT mis{ODT_MENU, 0, id, 0, 0, 0};
    menu.MeasureItem(&mis);
    return mis;
}

ULONG_PTR itemData(CColorMenu& menu, UINT id) {
    // Zeroed first, so an item that is not found yields 0 instead of a stray value.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    ::GetMenuItemInfoW(menu, id, FALSE, &info);
    return info.dwItemData;
}

TEST_F(ColorMenuTest, FixedWidthItemsStayFortyTwoPixelsWide) {
    CColorMenu menu(TRUE);
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(menu.AppendColorItem(100, RGB(255, 0, 0), u"A very long colour name that would not fit", FALSE, 7));
    const MEASUREITEMSTRUCT mis = measure(menu, 100);
    EXPECT_EQ(mis.itemWidth, 42u);
    EXPECT_EQ(mis.itemHeight, 16u);
}

TEST_F(ColorMenuTest, ALongTextWidensTheColumnOnceAndItNeverNarrows) {
    CColorMenu menu(FALSE);
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendColorItem(100, RGB(0, 0, 255), u"x", FALSE, 0);
    EXPECT_EQ(measure(menu, 100).itemWidth, 42u) << "a short text keeps the starting column";

    menu.AppendColorItem(101, RGB(0, 255, 0), u"Rather long swatch name", FALSE, 0);
    const UINT wide = measure(menu, 101).itemWidth;
    EXPECT_GT(wide, 42u);
    // The short item reports the wide size as well, because the column belongs to the menu and not
    // to the item.
    EXPECT_EQ(measure(menu, 100).itemWidth, wide) << "measuring again does not add the margin twice";
    // An item is its text column plus 32 pixels: the starting width of 42 means a column of 10.
    EXPECT_EQ(menu.GetTextColumnWidth() + 32, static_cast<int>(wide));

    menu.AppendColorItem(102, RGB(0, 0, 0), u"y", FALSE, 0);
    EXPECT_EQ(measure(menu, 102).itemWidth, wide);
}

TEST_F(ColorMenuTest, UserValuesComeOnlyFromTheMenusOwnRecords) {
    CColorMenu menu(TRUE);
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendColorItem(100, RGB(1, 2, 3), u"Red", TRUE, 0xCAFE);
    menu.AppendBitmapItem(101, nullptr, u"Pattern", FALSE, 42);
    // The item data is the address of a plain int. Treating it as one of the menu's records would
    // read past the variable.
    int foreign = 1234;
    ::AppendMenuW(menu, MF_OWNERDRAW, 102, reinterpret_cast<LPCWSTR>(&foreign));
    ::AppendMenuW(menu, MF_STRING, 103, u"Plain");

    EXPECT_EQ(menu.GetItemUserData(100), 0xCAFEu);
    EXPECT_EQ(menu.GetItemUserData(101), 42u);
    EXPECT_EQ(menu.GetItemUserData(102), 0u) << "item data of someone else is not read";
    EXPECT_EQ(menu.GetItemUserData(103), 0u);
    EXPECT_EQ(menu.GetItemUserData(999), 0u);
    EXPECT_EQ(::GetMenuState(menu, 100, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(::GetMenuState(menu, 100, MF_BYCOMMAND) & MF_OWNERDRAW, MF_OWNERDRAW);
}

TEST_F(ColorMenuTest, DrawsTheSwatchAndTheTwoLinesOfTheCheckMark) {
    const COLORREF swatchColour = RGB(10, 200, 30);
    struct Case {
        BOOL checked;
        UINT state;
    };
    // The third case adds the selection, which changes both the background and the colour of the
    // check mark.
    for (const Case& k : {Case{FALSE, 0}, Case{TRUE, ODS_CHECKED}, Case{TRUE, ODS_CHECKED | ODS_SELECTED}}) {
        CColorMenu menu(TRUE);
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendColorItem(100, swatchColour, u"", k.checked, 0);
        vexil_test::DibCanvas canvas(200, 16);
        DRAWITEMSTRUCT dis{ODT_MENU, 0, 100, ODA_DRAWENTIRE, k.state, nullptr, canvas.dc, {0, 0, 42, 16},
                           itemData(menu, 100)};
        menu.DrawItem(&dis);
        const bool selected = k.state & ODS_SELECTED;
        const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
        const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        SCOPED_TRACE(testing::Message() << "state " << k.state);
        // The swatch starts after the 10-pixel column and the 16-pixel text margin.
        EXPECT_EQ(canvas.dc.GetPixel(34, 8), swatchColour);
        // The columns before the swatch take 10 + 16 = 26 pixels, so x = 26 is its left edge,
        // where the selection frame is drawn, and x = 25 is the last pixel of the margin.
        EXPECT_EQ(canvas.dc.GetPixel(26, 8), selected ? fore : swatchColour) << "selection frame";
        EXPECT_EQ(canvas.dc.GetPixel(25, 8), back);
        // The check mark: (2,8)-(5,11) and (5,11)-(11,5).
        EXPECT_EQ(canvas.dc.GetPixel(3, 9), k.checked ? fore : back);
        // Halfway along the rising line: three steps right of and three above (5, 11).
        EXPECT_EQ(canvas.dc.GetPixel(8, 8), k.checked ? fore : back);
        // Off both lines, so it stays background even when the item is checked.
        EXPECT_EQ(canvas.dc.GetPixel(1, 2), back);
    }
}

}  // namespace color_menu_test
