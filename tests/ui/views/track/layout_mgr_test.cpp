// The strip layout manager: the header row and its setting, wrapping, hiding at the bottom,
// groups kept together, and the cell count of the effects chain.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// A strip control of a fixed size (the manager reads the header state of strip controls).
class LayoutCell final : public CTVControl {
public:
    LayoutCell(CNWControlSite* site, int w, int h) : CTVControl(site, nullptr) {
        const SIZE size{w, h};
        CNWControl::SetSize(&size, FALSE);
    }
};

class LayoutMgrTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->SetIniFile(u"LAYOUT.INI", u"Options");
        host = std::make_unique<nw_test::NwTestHost>();
        // The strip font, and so the text height, exists while any control does.
        fontHolder = std::make_unique<LayoutCell>(host.get(), 1, 1);
    }
    void TearDown() override {
        cells.clear();
        fontHolder.reset();
        host.reset();
        CTVLayoutMgr::ForgetSettingForTesting();
        app->WriteIniString(u"TVWidgetsStickInHeader", nullptr);
        app.reset();
        vexil_test::UiAppTest::TearDown();
    }
    std::vector<CNWControl*> Make(std::initializer_list<SIZE> sizes) {
        std::vector<CNWControl*> out;
        for (SIZE s : sizes) {
            cells.push_back(std::make_unique<LayoutCell>(host.get(), s.cx, s.cy));
            out.push_back(cells.back().get());
        }
        return out;
    }
    void UseSetting(LPCWSTR value) {
        CTVLayoutMgr::ForgetSettingForTesting();
        app->WriteIniString(u"TVWidgetsStickInHeader", value);
    }
    static POINT TopLeft(CNWControl* c) { return POINT{c->GetRect().left, c->GetRect().top}; }

    std::unique_ptr<CBaseApp> app;
    std::unique_ptr<nw_test::NwTestHost> host;
    std::vector<std::unique_ptr<LayoutCell>> cells;
    std::unique_ptr<LayoutCell> fontHolder;
};

TEST_F(LayoutMgrTest, HeaderRowFollowsTheSetting) {
    const int h = TVStripFontHeight();
    struct Case {
        LPCWSTR setting;
        int bodyHeight;
        bool inHeader;
    } cases[] = {
        // Setting 0 and a body taller than a text line: the header row stays empty.
        {u"0", 5 * h, false},
        {nullptr, 5 * h, false},
        // A body of one text line keeps the header row even with setting 0.
        {u"0", h - 1, true},
        {u"1", 5 * h, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodyHeight);
        UseSetting(c.setting);
        CTVLayoutMgr mgr;
        cells.clear();
        auto controls = Make({{30, h}});
        POINT pos{50, 2};
        RECT header{50, 0, 200, 18};
        RECT body{0, 19, 200, 19 + c.bodyHeight};
        mgr.LayoutControls(&pos, &header, &body, controls, 3, 2, FALSE, FALSE);
        auto* tv = static_cast<CTVControl*>(controls[0]);
        if (c.inHeader) {
            EXPECT_EQ(TopLeft(controls[0]).x, 50);
            EXPECT_EQ(TopLeft(controls[0]).y, 2);
            EXPECT_EQ(tv->GetHeaderState(), 1);
            EXPECT_EQ(header.left, 80);
        } else {
            EXPECT_EQ(TopLeft(controls[0]).x, 4);
            EXPECT_EQ(TopLeft(controls[0]).y, 19 + 2);
            EXPECT_EQ(tv->GetHeaderState(), 0);
            EXPECT_EQ(header.left, header.right);
            EXPECT_EQ(body.top, 21);
        }
        EXPECT_EQ(pos.x, controls[0]->GetRect().right + 3);
    }
}

TEST_F(LayoutMgrTest, HeaderTakesControlsWhileTheyFitThenTheBodyWraps) {
    UseSetting(u"1");
    CTVLayoutMgr mgr;
    const int h = TVStripFontHeight();
    // Two controls fill the header up to 173; the third does not fit the 27 pixels left and opens
    // the body's first line; the fourth follows it there.
    auto controls = Make({{60, h}, {60, h}, {60, h}, {60, h}});
    POINT pos{50, 2};
    RECT header{50, 0, 200, 18};
    RECT body{0, 19, 200, 200};
    mgr.LayoutControls(&pos, &header, &body, controls, 3, 2, FALSE, FALSE);
    EXPECT_EQ(TopLeft(controls[0]).x, 50);
    EXPECT_EQ(TopLeft(controls[1]).x, 113);
    EXPECT_EQ(TopLeft(controls[1]).y, 2);
    EXPECT_EQ(static_cast<CTVControl*>(controls[1])->GetHeaderState(), 1);
    EXPECT_EQ(TopLeft(controls[2]).x, 4);
    EXPECT_EQ(TopLeft(controls[2]).y, 21);
    EXPECT_EQ(TopLeft(controls[3]).x, 67);
    EXPECT_EQ(TopLeft(controls[3]).y, 21);
    // The next call continues on the same line and wraps with the height of the wrapped control.
    auto more = Make({{100, 2 * h}});
    mgr.LayoutControls(&pos, &header, &body, more, 3, 2, FALSE, FALSE);
    EXPECT_EQ(TopLeft(more[0]).x, 4);
    EXPECT_EQ(TopLeft(more[0]).y, 21 + 2 * h + 2);
}

TEST_F(LayoutMgrTest, ControlsBelowTheBottomAreHiddenFromTheFourthPixel) {
    UseSetting(u"0");
    CTVLayoutMgr mgr;
    for (int over : {0, 3, 4, 10}) {
        SCOPED_TRACE(over);
        cells.clear();
        auto controls = Make({{40, 20}});
        POINT pos{4, 30};
        RECT header{0, 0, 0, 0};
        RECT body{0, 30, 100, 50 - over};
        mgr.LayoutControls(&pos, &header, &body, controls, 3, 2, FALSE, FALSE);
        // The control's bottom lies `over` pixels below the body's bottom.
        EXPECT_EQ(controls[0]->GetRect().bottom - body.bottom, over);
        EXPECT_EQ(controls[0]->IsVisible(), over <= 3);
    }
}

TEST_F(LayoutMgrTest, KeptGroupsNeverSplit) {
    UseSetting(u"0");
    CTVLayoutMgr mgr;
    const int h = TVStripFontHeight();
    // A first control, then a group of three that would fit one by one but not as a whole: the
    // group starts a new line and its members follow the first even past the right edge.
    auto lead = Make({{60, h}});
    auto group = Make({{40, h}, {40, h}, {40, h}});
    POINT pos{4, 21};
    RECT header{0, 0, 0, 0};
    RECT body{0, 21, 120, 200};
    mgr.LayoutControls(&pos, &header, &body, lead, 1, 2, FALSE, FALSE);
    EXPECT_EQ(pos.x, 65);
    mgr.LayoutControls(&pos, &header, &body, group, 1, 2, TRUE, FALSE);
    const int line = TopLeft(group[0]).y;
    EXPECT_EQ(line, 21 + h + 2);
    EXPECT_EQ(TopLeft(group[0]).x, 4);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(TopLeft(group[i]).y, line);
        EXPECT_EQ(TopLeft(group[i]).x, group[i - 1]->GetRect().right + 1);
    }
    // A hidden member is skipped and takes no room.
    cells.clear();
    auto more = Make({{40, h}, {40, h}});
    more[0]->SetVisible(0);
    pos = POINT{10, 21};
    body = RECT{0, 21, 120, 200};
    mgr.LayoutControls(&pos, &header, &body, more, 1, 2, TRUE, FALSE);
    EXPECT_EQ(TopLeft(more[1]).x, 10);
    EXPECT_EQ(TopLeft(more[1]).y, 21);
}

TEST_F(LayoutMgrTest, EmptyRunChangesNothing) {
    CTVLayoutMgr mgr;
    POINT pos{17, 23};
    RECT header{1, 2, 3, 4};
    RECT body{5, 6, 7, 8};
    mgr.LayoutControls(&pos, &header, &body, {}, 3, 2, TRUE, FALSE);
    EXPECT_EQ(pos.x, 17);
    EXPECT_EQ(pos.y, 23);
    EXPECT_EQ(header.left, 1);
    EXPECT_EQ(body.top, 6);
}

TEST_F(LayoutMgrTest, FitCellCountIsStrictAndCountsInTheModesSeries) {
    const int saved = CTVStripBase::GetAverageCharWidth();
    CTVStripBase::SetAverageCharWidth(5);  // cells of 40
    struct Case {
        int width;
        int mode;
        int want;
    } cases[] = {
        // n cells take 40n + 3(n - 1).
        {126, 2, 2},  // exactly three cells: fewer than three
        {127, 2, 3},  {127, 0, 2}, {127, 1, 3}, {169, 1, 3}, {170, 1, 3}, {212, 1, 3}, {213, 1, 5}, {212, 0, 4},
        {40, 1, -1},  // not even one cell
        {41, 1, 1},   {-3, 2, -1}, {-3, 3, -2}, {1000, 1, 23},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTVLayoutMgr::FitCellCount(c.width, c.mode), c.want) << c.width << " mode " << c.mode;
    CTVStripBase::SetAverageCharWidth(saved);
}

// A header pane with four buttons of 30 x 20 (ids 10..13) and the overflow button.
class HeaderBarTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"header", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 30}, nullptr, 0));
        for (UINT id = 10; id < 14; ++id) {
            buttons.push_back(std::make_unique<CWnd>());
            ASSERT_TRUE(buttons.back()->CreateEx(0, nullptr, u"b", WS_CHILD | WS_VISIBLE, RECT{0, 0, 30, 20}, &host, id));
        }
        ASSERT_TRUE(overflow.CreateEx(0, nullptr, u"more", WS_CHILD, RECT{0, 0, 19, 22}, &host,
                                      CTVHeaderLayoutMgr::kOverflowId));
        ASSERT_TRUE(bar.Attach(&host));
        // A, B with a separator after it, C and D attached to C.
        ASSERT_TRUE(bar.AddItem(buttons[0].get(), 18268, 2, 0, FALSE, FALSE));
        ASSERT_TRUE(bar.AddItem(buttons[1].get(), 18268, 2, 0, FALSE, TRUE));
        ASSERT_TRUE(bar.AddItem(buttons[2].get(), 18268, 2, 0, FALSE, FALSE));
        ASSERT_TRUE(bar.AddItem(buttons[3].get(), 18269, 0, 0, TRUE, FALSE));
    }
    void TearDown() override {
        host.DestroyWindow();
        vexil_test::UiAppTest::TearDown();
    }
    CWnd host;
    CWnd overflow;
    std::vector<std::unique_ptr<CWnd>> buttons;
    CTVHeaderLayoutMgr bar{1, 1};
};

TEST_F(HeaderBarTest, ButtonsThatDoNotFitGoToTheOverflowMenuAttachedOnesTogether) {
    struct Case {
        int width;
        int shown;
        std::vector<bool> items;
    } cases[] = {
        {200, 4, {true, true, true, true}},
        // C and D together need 62 pixels from 73: past 100 once the overflow button takes 19.
        {120, 2, {true, true, false, false}},
        {60, 1, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(bar.Layout(c.width, 30), c.shown);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bar.IsItemShown(i) != FALSE, c.items[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->IsWindowVisible() != FALSE,
                      c.items[static_cast<std::size_t>(i)]) << i;
        }
        EXPECT_EQ(bar.AllFit() != FALSE, c.shown == 4);
        EXPECT_EQ(overflow.IsWindowVisible() != FALSE, c.shown != 4);
    }
    // At 120 the overflow button stands at the right margin and its menu holds C and D.
    bar.Layout(120, 30);
    RECT r{};
    overflow.GetWindowRect(&r);
    POINT corner{0, 0};
    ::ClientToScreen(host.GetSafeHwnd(), &corner);
    EXPECT_EQ(r.left - corner.x, 120 - 1 - 19);
    // Buttons B sits after A's gap and width, C would have come 8 pixels after B's separator.
    buttons[1]->GetWindowRect(&r);
    EXPECT_EQ(r.left - corner.x, 1 + 32 + 2);
    CMenu menu;
    menu.CreatePopupMenu();
    EXPECT_TRUE(bar.BuildOverflowMenu(&menu));
    ASSERT_EQ(::GetMenuItemCount(menu), 2);
    EXPECT_EQ(::GetMenuItemID(menu, 0), 12u);
    EXPECT_EQ(::GetMenuItemID(menu, 1), 13u);
    ::DestroyMenu(menu.Detach());
    // The anchor of a hidden button is the overflow button's corner.
    POINT anchor{};
    bar.GetMenuAnchor(&anchor, buttons[2].get());
    overflow.GetWindowRect(&r);
    EXPECT_EQ(anchor.x, r.right);
    EXPECT_EQ(anchor.y, r.bottom);
}

}  // namespace
