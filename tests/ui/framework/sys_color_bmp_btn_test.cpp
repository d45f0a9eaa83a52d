/*
 * Checks a bitmap button that loads a normal image and up to three optional ones from resources,
 * turns standard greys into system colours and paints the image matching its state. The fixture
 * registers one-row images whose pixels tell them apart, so reading a single pixel shows which
 * image was loaded or painted. The loading tests look into the button's bitmaps directly and need
 * no window. The painting test attaches the button to a real owner-drawn window, changes its state
 * through window calls and reads the colour back after a forced repaint.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/png_rows.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/dialogs/sys_color_bmp_btn.h"

using namespace vexil_test;

namespace {

// Bitmap resources of one row of pixels (0xRRGGBB).
constexpr UINT kNormal = 31501, kSelected = 31502, kFocused = 31503, kDisabled = 31504, kOther = 31505,
               kMissing = 31599;

// Reads one pixel of the top row through a memory DC. The old bitmap is selected back before the
// DC is deleted, which leaves the button's bitmap free to be selected elsewhere.
COLORREF pixelOf(HBITMAP bitmap, int x) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF c = GetPixel(dc, x, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
}

class SysColorBitmapButtonTest : public UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        // The normal image holds the four standard button colours and one colour of its own.
        vexil_test::registerPixelRow(kNormal, {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x123456});
        // The state images are a single colour each, different from one another and from the greys
        // that get replaced, so the pixel at x = 0 is enough to recognise them.
        vexil_test::registerPixelRow(kSelected, {0x111111, 0x111111, 0x111111, 0x111111, 0x111111});
        vexil_test::registerPixelRow(kFocused, {0x222222, 0x222222, 0x222222, 0x222222, 0x222222});
        vexil_test::registerPixelRow(kDisabled, {0x333333, 0x333333, 0x333333, 0x333333, 0x333333});
        vexil_test::registerPixelRow(kOther, {0x444444});
        parent_ = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }

    // A visible owner-drawn push button attached to `button`.
    void createButton(CSysColorBitmapButton& button) {
        HWND hwnd = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 40, 20,
                                    parent_, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(77)), nullptr,
                                    nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(button.SubclassWindow(hwnd));
    }

    // The colour painted at (0, 0) of the button.
    static COLORREF painted(CSysColorBitmapButton& button) {
        InvalidateRect(button.m_hWnd, nullptr, FALSE);
        // UpdateWindow paints the invalid area at once instead of waiting for the message loop, so
        // the pixel read next shows the current state.
        UpdateWindow(button.m_hWnd);
        HDC dc = GetDC(button.m_hWnd);
        COLORREF c = GetPixel(dc, 0, 0);
        ReleaseDC(button.m_hWnd, dc);
        return c;
    }

    HWND parent_ = nullptr;
};

TEST_F(SysColorBitmapButtonTest, StandardButtonColoursBecomeTheSystemColours) {
    CSysColorBitmapButton button;
    button.SetBitmapIds(kNormal, kSelected, 0, kDisabled);
    // No separate load call was made: setting the ids already loads the bitmaps.
    ASSERT_NE(button.m_bitmap.GetSafeHandle(), nullptr);
    HBITMAP normal = button.m_bitmap;
    EXPECT_EQ(pixelOf(normal, 0), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(pixelOf(normal, 1), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixelOf(normal, 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pixelOf(normal, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The resource gives 0x123456 as red, green, blue, while a COLORREF stores red in its lowest
    // byte, hence RGB instead of the plain number.
    EXPECT_EQ(pixelOf(normal, 4), RGB(0x12, 0x34, 0x56)) << "other colours are kept";
    EXPECT_NE(button.m_bitmapSel.GetSafeHandle(), nullptr);
    EXPECT_EQ(button.m_bitmapFocus.GetSafeHandle(), nullptr) << "id 0 loads nothing";
    EXPECT_NE(button.m_bitmapDisabled.GetSafeHandle(), nullptr);
}

TEST_F(SysColorBitmapButtonTest, LoadFailsWithoutTheNormalBitmapOrWhenAGivenOneIsMissing) {
    struct Case {
        UINT normal, selected, focused, disabled;
        BOOL ok;
    } const cases[] = {
        {kNormal, 0, 0, 0, TRUE},
        {kNormal, kSelected, kFocused, kDisabled, TRUE},
        {0, kSelected, 0, 0, FALSE},
        {kMissing, 0, 0, 0, FALSE},
        {kNormal, 0, kMissing, 0, FALSE},
        {kNormal, 0, 0, kMissing, FALSE},
    };
    for (const Case& c : cases) {
        CSysColorBitmapButton button;
        // A new button for each case keeps bitmaps of an earlier case out of the result. Setting
        // the ids returns no verdict here, so the load is run again for its return value.
        button.SetBitmapIds(c.normal, c.selected, c.focused, c.disabled);
        EXPECT_EQ(button.LoadSysColorBitmaps(), c.ok) << c.normal << " " << c.focused << " " << c.disabled;
    }
    // A second set replaces the first: slots it leaves at 0 are emptied.
    CSysColorBitmapButton button;
    button.SetBitmapIds(kNormal, kSelected, kFocused, kDisabled);
    button.SetBitmapIds(kOther, 0, 0, 0);
    EXPECT_EQ(pixelOf(button.m_bitmap, 0), RGB(0x44, 0x44, 0x44));
    EXPECT_EQ(button.m_bitmapSel.GetSafeHandle(), nullptr);
    EXPECT_EQ(button.m_bitmapFocus.GetSafeHandle(), nullptr);
    EXPECT_EQ(button.m_bitmapDisabled.GetSafeHandle(), nullptr);
}

TEST_F(SysColorBitmapButtonTest, PaintsTheBitmapOfItsState) {
    CSysColorBitmapButton button;
    createButton(button);
    button.SetBitmapIds(kNormal, kSelected, kFocused, kDisabled);
    button.SizeToContent();
    RECT r{};
    button.GetClientRect(&r);
    // The window shrinks from 40 by 20 to the size of the normal image, five pixels by one.
    EXPECT_EQ(r.right - r.left, 5);
    EXPECT_EQ(r.bottom - r.top, 1);
    HDC dc = GetDC(button.m_hWnd);
    // A screen with few colours rounds what is drawn, so each expected colour is rounded in the
    // same way before comparing.
    auto near = [&](COLORREF c) { return GetNearestColor(dc, c); };

    EXPECT_EQ(painted(button), near(GetSysColor(COLOR_BTNTEXT))) << "normal";
    SetFocus(button.m_hWnd);
    EXPECT_EQ(painted(button), near(RGB(0x22, 0x22, 0x22))) << "focused";
    SendMessageW(button.m_hWnd, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(painted(button), near(RGB(0x11, 0x11, 0x11))) << "pressed wins over focused";
    // The pressed state is released before disabling, so the next check sees a button that is
    // disabled but not pressed.
    SendMessageW(button.m_hWnd, BM_SETSTATE, FALSE, 0);
    EnableWindow(button.m_hWnd, FALSE);
    EXPECT_EQ(painted(button), near(RGB(0x33, 0x33, 0x33))) << "disabled";

    // Without a disabled or pressed bitmap the normal one stands in.
    button.SetBitmapIds(kNormal, 0, 0, 0);
    // The button is still disabled here, and the new set has no disabled image.
    EXPECT_EQ(painted(button), near(GetSysColor(COLOR_BTNTEXT)));
    EnableWindow(button.m_hWnd, TRUE);
    SendMessageW(button.m_hWnd, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(painted(button), near(GetSysColor(COLOR_BTNTEXT)));
    ReleaseDC(button.m_hWnd, dc);
}

}  // namespace
