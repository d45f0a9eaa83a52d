// The value tip's placement on the screen and the shared tooltip control's global switch.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/system_info.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/ctrl_mouse_tip.h"
#include "ui/framework/controls/our_tooltip.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwPumpAll;

namespace {

// Checks tooltip windows by driving them and reading back what the window system reports. One test
// places a value tip at points inside and beyond the screen edges and compares its window
// rectangle, then its styles and visibility. Another turns tooltips off and on through a
// class-wide switch and looks at a live tooltip and a destroyed one. The last adds tools by string
// number and by rectangle, then queries the control for their texts. The tests share the fixture's
// window environment, and the switch test depends on its order: off, create, destroy, on.
class NwTips : public vexil_test::UiAppTest {};

TEST_F(NwTips, ValueTipStaysOnTheScreen) {
    // The expected rectangles below hard-code 800 as the right and bottom edge, so a screen of
    // another size stops the test here.
    const int sw = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int sh = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    ASSERT_EQ(sw, 800);
    ASSERT_EQ(sh, 800);
    CCtrlMouseTip tip;
    ASSERT_NE(tip.GetSafeHwnd(), nullptr);
    const CString text(u"Vol = -3.5");
    // This point is far from every edge, so the rectangle gives the tip's natural size, which the
    // cases reuse because they show the same text.
    tip.SetTextAt(300, 300, text);
    RECT r;
    tip.GetWindowRect(&r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int h = height - 4;  // the text height
    ASSERT_GT(h, 0);
    ASSERT_GT(width, 6);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 300);
    CString shown;
    tip.GetWindowText(shown);
    EXPECT_EQ(shown, text);
    struct Case {
        const char* name;
        int x, y;
        RECT expected;
    };
    // With a height of 17, h is 13: asking for y 0 gives top 13 and bottom 30, while asking for y
    // 795 gives top 783 and bottom 800.
    const Case cases[] = {
        {"right edge: pulled left to end at it", 790, 300, {800 - width, 300, 800, 300 + height}},
        {"left of the screen: pushed right", -20, 300, {0, 300, width, 300 + height}},
        {"very top: one text height down", 300, 0, {300, h, 300 + width, h + height}},
        {"near the bottom: ends at the bottom edge", 300, 795, {300, 800 - height, 300 + width, 800}},
        {"bottom-right corner", 799, 799, {800 - width, 800 - height, 800, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tip.SetTextAt(c.x, c.y, text);
        tip.GetWindowRect(&r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // A tool window, topmost, disabled, never activated by showing.
    EXPECT_TRUE(::GetWindowLongW(tip.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(::GetWindowLongW(tip.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(::GetWindowLongW(tip.GetSafeHwnd(), GWL_STYLE) & WS_DISABLED);
    // Taken before the tip is shown, so the later comparison proves that showing it left
    // activation where it was.
    HWND active = ::GetActiveWindow();
    tip.Show(TRUE);
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(::GetActiveWindow(), active);
    tip.Show(FALSE);
    EXPECT_FALSE(tip.IsWindowVisible());
}

// Counts the activation messages it receives.
class NwCountingToolTip : public COurToolTipCtrl {
public:
    int activations = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Counted first and then passed on, so the base class still handles the message as usual.
        if (message == TTM_ACTIVATE) ++activations;
        return COurToolTipCtrl::WindowProc(message, wParam, lParam);
    }
};

TEST_F(NwTips, GlobalSwitchReachesEveryLiveToolTip) {
    COurToolTipCtrl::ActivateAll(FALSE);
    EXPECT_FALSE(COurToolTipCtrl::AreToolTipsActive());
    // A site's tooltip made while tips are off starts inactive.
    NwTestHost host;
    // The host's destructor deletes its controls, so the test does not delete this one.
    host.AddControl(new NwTestControl(&host), TRUE, FALSE);
    COurToolTipCtrl* tip = host.CreateToolTip();
    ASSERT_NE(tip->GetSafeHwnd(), nullptr);
    EXPECT_FALSE(platform::ui::isToolTipActive(tip->GetSafeHwnd()));

    NwCountingToolTip gone;
    ASSERT_TRUE(gone.Create(&host));
    // Read after creation, so any activation sent while the window was being made is not held
    // against the later switch.
    const int before = gone.activations;
    // Only the window goes; the C++ object lives on, and its counter can still be read.
    gone.DestroyWindow();

    COurToolTipCtrl::ActivateAll(TRUE);
    EXPECT_TRUE(platform::ui::isToolTipActive(tip->GetSafeHwnd()));
    EXPECT_EQ(gone.activations, before);  // a destroyed window is sent nothing
    EXPECT_TRUE(::GetWindowLongW(tip->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(NwTips, ToolTextFromAStringTakesTheDescription) {
    NwTestHost host;
    CWnd child;
    ASSERT_TRUE(child.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, &host, 5));
    COurToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    // String 27065 is a sentence, a newline and "%s".
    ASSERT_TRUE(tip.AddToolFromString(&child, 27065));
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = host.GetSafeHwnd();
    // A tool that is a window is looked up by its parent in hwnd and its own handle in uId.
    info.uId = reinterpret_cast<UINT_PTR>(child.GetSafeHwnd());
    WCHAR buffer[200] = {};
    info.lpszText = buffer;
    ::SendMessageW(tip.GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // The part after the newline comes back, with its placeholder still unformatted.
    EXPECT_EQ(std::u16string(buffer), u"%s");
    ASSERT_TRUE(::SendMessageW(tip.GetSafeHwnd(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(info.uFlags, TTF_IDISHWND | TTF_SUBCLASS);
    // A string without a newline is used whole.
    RECT area{0, 0, 10, 10};
    ASSERT_TRUE(tip.AddRectTool(&host, u"plain", &area, 77));
    // The rectangle tool belongs to the host under id 77, so hwnd stays and only the id changes;
    // the text lands in the same buffer.
    info.uId = 77;
    ::SendMessageW(tip.GetSafeHwnd(), TTM_GETTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(buffer), u"plain");
    EXPECT_EQ(tip.GetToolCount(), 2);
}

}  // namespace
