// The modal property frame, driven by clicks: a tab per page, a page changed through its site
// enabling Apply, Apply and OK applying the changed pages, Cancel applying none, and the pages let
// go of objects and site when the frame closes; no pages show nothing, a page that cannot be made
// shows nothing and gives back the pages made before it.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"

namespace {

using vexil_test::g_livePages;
using vexil_test::g_pageLog;

// Opens a modal property frame and works it from inside its own loop. A test names its fake pages,
// queues steps with whenModal and then calls open(), which returns once a step has clicked OK or
// Cancel, or when no frame could be shown. Steps find the frame through g_livePages and return
// false while it is not there. Pages write to g_pageLog, which is cleared just before a click so
// that it holds only what that click caused; values gathered in the steps are checked after open()
// has returned.
class PropertyFrameTest : public vexil_test::WindowTest {
protected:
    // The frame a live page sits in.
    static HWND frameOf(const char* name) {
        // Null stands for not ready: no page by that name, a page without a window yet, or a
        // parent still hidden. The page itself may be hidden; shown() asks about that.
        auto it = g_livePages.find(name);
        if (it == g_livePages.end() || !it->second->window_.m_hWnd) return nullptr;
        const HWND frame = GetParent(it->second->window_.m_hWnd);
        return frame && IsWindowVisible(frame) ? frame : nullptr;
    }
    static void clickTab(HWND frame, int index) {
        const HWND tabs = GetDlgItem(frame, kPropertyFrameTabs);
        RECT r{};
        // The rectangle comes back in the tab control's own coordinates, as QTest expects for its
        // widget, so the middle of it hits that tab whatever the width of its text.
        SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(tabs), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    static void click(HWND frame, int id) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(frame, id));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }
    static std::u16string tabText(HWND frame, int index) {
        WCHAR text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(GetDlgItem(frame, kPropertyFrameTabs), TCM_GETITEMW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item));
        return text;
    }
    static bool shown(const char* name) {
        auto it = g_livePages.find(name);
        return it != g_livePages.end() && it->second->window_.m_hWnd && IsWindowVisible(it->second->window_.m_hWnd);
    }
    static bool applyEnabled(HWND frame) { return IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApply)); }
    static int count(const std::string& entry) {
        return static_cast<int>(std::count(g_pageLog.begin(), g_pageLog.end(), entry));
    }

    // The one object also supplies the page class list, so a test that changes plugIn.pages
    // changes what the frame makes. The default corner, 40 and 60, is what the first test looks
    // for in the window rectangle.
    HRESULT open(UINT x = 40, UINT y = 60) {
        IUnknown* objects[1] = {&classes_.plugIn};
        return OleCreatePropertyFrame(nullptr, x, y, u"Decoder", 1, objects,
                                      static_cast<ULONG>(classes_.plugIn.pages.size()), classes_.plugIn.pages.data());
    }

    vexil_test::FakePageClasses classes_;
};

TEST_F(PropertyFrameTest, TwoPagesGetATabEachAndApplyAndOkApplyTheChangedPages) {
    classes_.pages({{u"Main", {240, 150}, false, false, "a"}, {u"Advanced", {200, 180}, false, false, "b"}});
    LRESULT tabs = 0;
    std::u16string caption, first, second;
    RECT window{};
    // These flags and those on the next line start opposite to their expected values, so a step
    // that never ran makes the checks fail rather than pass.
    bool aFirst = false, bHiddenFirst = false, bAfterClick = false, aHiddenAfterClick = false;
    bool applyAtStart = true, applyAfterChange = false, applyAfterApply = true;
    std::vector<std::string> afterTabClick, afterApply;
    vexil_test::whenModal({
        [&] {
            const HWND frame = frameOf("a");
            if (!frame) return false;
            tabs = SendMessageW(GetDlgItem(frame, kPropertyFrameTabs), TCM_GETITEMCOUNT, 0, 0);
            first = tabText(frame, 0);
            second = tabText(frame, 1);
            caption = platform::ui::windowText(frame);
            GetWindowRect(frame, &window);
            aFirst = shown("a");
            bHiddenFirst = !shown("b");
            applyAtStart = applyEnabled(frame);
            g_pageLog.clear();
            clickTab(frame, 1);
            return true;
        },
        [&] {
            const HWND frame = frameOf("b");
            if (!frame) return false;
            afterTabClick = g_pageLog;
            bAfterClick = shown("b");
            aHiddenAfterClick = !shown("a");
            // The page tells its site, and Apply must be enabled by the time this call returns:
            // nothing is pumped in between.
            g_livePages.at("b")->Change();
            applyAfterChange = applyEnabled(frame);
            g_pageLog.clear();
            click(frame, kPropertyFrameApply);
            return true;
        },
        [&] {
            const HWND frame = frameOf("b");
            if (!frame) return false;
            afterApply = g_pageLog;
            applyAfterApply = applyEnabled(frame);
            // A change on the page not shown is applied by OK all the same.
            g_livePages.at("a")->Change();
            // Page b was applied in the step before and is unchanged since, so OK has only page a
            // left to apply.
            g_pageLog.clear();
            click(frame, IDOK);
            return true;
        },
    });
    EXPECT_EQ(open(), S_OK);
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(first, u"Main");
    EXPECT_EQ(second, u"Advanced");
    EXPECT_EQ(caption, u"Decoder");
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 60);
    EXPECT_TRUE(aFirst);
    EXPECT_TRUE(bHiddenFirst);
    EXPECT_FALSE(applyAtStart) << "nothing to apply before a page changed";
    EXPECT_EQ(afterTabClick, (std::vector<std::string>{"a.deactivate", "b.activate"}));
    EXPECT_TRUE(bAfterClick);
    EXPECT_TRUE(aHiddenAfterClick);
    EXPECT_TRUE(applyAfterChange);
    EXPECT_EQ(afterApply, (std::vector<std::string>{"b.apply"})) << "only the changed page is applied";
    EXPECT_FALSE(applyAfterApply);
    // Changes are applied first, then the shown page is deactivated, and then each page in turn
    // gives up its objects before it is released. Page a has no deactivate entry here because the
    // tab click had already deactivated it.
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.apply", "b.deactivate", "a.objects 0", "a.gone", "b.objects 0",
                                                   "b.gone"}));
    EXPECT_TRUE(g_livePages.empty());
}

TEST_F(PropertyFrameTest, CancelAppliesNothingAndEveryPageLetsGo) {
    classes_.pages({{u"Main", {240, 150}, false, false, "a"}, {u"Advanced", {200, 180}, false, false, "b"}});
    vexil_test::whenModal({[&] {
        const HWND frame = frameOf("a");
        if (!frame) return false;
        g_livePages.at("a")->Change();
        // Page b changes without ever having been shown, so the zero count below covers a hidden
        // page as well.
        g_livePages.at("b")->Change();
        g_pageLog.clear();
        click(frame, IDCANCEL);
        return true;
    }});
    EXPECT_EQ(open(), S_OK);
    EXPECT_EQ(count("a.apply") + count("b.apply"), 0);
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.deactivate", "a.objects 0", "a.gone", "b.objects 0", "b.gone"}));
}

TEST_F(PropertyFrameTest, APageThatCannotBeMadeFailsTheFrameBeforeItShowsAndNoPagesShowNothing) {
    classes_.pages({{u"Main", {240, 150}, false, false, "a"}});
    classes_.plugIn.pages.push_back(vexil_test::fakePageClsid(3));  // class 3 has no setup
    EXPECT_EQ(open(), E_OUTOFMEMORY);
    // Page a had already been given the one object when the second class failed, so it must be
    // handed a count of 0 before its release.
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.objects 1", "a.objects 0", "a.gone"}));
    EXPECT_EQ(count("a.activate"), 0) << "no frame was shown";

    g_pageLog.clear();
    IUnknown* objects[1] = {&classes_.plugIn};
    // With a count of 0 the null list is accepted and the call succeeds; a count of 1 with the
    // same null list is refused below.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Decoder", 1, objects, 0, nullptr), S_OK);
    EXPECT_TRUE(g_pageLog.empty());
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Decoder", 1, objects, 1, nullptr), E_POINTER);
}

}  // namespace
