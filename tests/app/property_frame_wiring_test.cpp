// A media filter's property pages at start-up: the program's wiring installs the window layer's
// property frame, so asking for a filter's pages opens a modal frame with a tab per page that the
// user closes with OK; shut-down takes the frame away again.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "app/wiring.h"
#include "audio/media/graph/media_graph.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/property_frame.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using vexil_test::g_livePages;
using vexil_test::g_pageLog;

class PropertyFrameWiring : public vexil_test::UiAppTest {};

TEST_F(PropertyFrameWiring, StartUpInstallsTheFrameThatShowsAFiltersPagesAndShutDownRemovesIt) {
    vexil_test::ScopedConfigFolder config;
    vexil_test::FakePageClasses classes;
    // The last field of each entry is the key the test uses later: "a" finds the first page in
    // g_livePages and prefixes its entries in g_pageLog.
    classes.pages({{u"Decoder", {220, 140}, false, false, "a"}, {u"Output", {200, 120}, false, false, "b"}});
    IUnknown* filter = &classes.plugIn;
    EXPECT_EQ(ShowFilterPropertyPages(filter, 0, u"Decoder", 50, 50, false), E_NOTIMPL) << "no frame before start-up";

    shell_test::QuietStartupLog log;
    app::ConnectModelServices(log);
    LRESULT tabs = 0;
    std::u16string caption;
    // Set up before the pages are requested, because that call is modal and returns only once the
    // frame has closed. The early false returns cover a page or frame window that does not exist
    // or is not visible yet.
    vexil_test::whenModal({[&] {
        auto it = g_livePages.find("a");
        if (it == g_livePages.end() || !it->second->window_.m_hWnd) return false;
        const HWND frame = GetParent(it->second->window_.m_hWnd);
        if (!frame || !IsWindowVisible(frame)) return false;
        // Tab count and caption are read here because the frame is gone once OK has been clicked;
        // the captured locals carry them out to the checks.
        tabs = SendMessageW(GetDlgItem(frame, kPropertyFrameTabs), TCM_GETITEMCOUNT, 0, 0);
        caption = platform::ui::windowText(frame);
        // Page "a" reports a change before OK is clicked, so that the click has something to
        // apply; the "a.apply" log entry is checked below.
        it->second->Change();
        QWidget* ok = platform::ui::qt::widgetOf(GetDlgItem(frame, IDOK));
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        return true;
    }});
    EXPECT_EQ(ShowFilterPropertyPages(filter, 0, u"Decoder", 50, 50, false), S_OK);
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(caption, u"Decoder");
    EXPECT_NE(std::find(g_pageLog.begin(), g_pageLog.end(), "a.apply"), g_pageLog.end());
    EXPECT_TRUE(g_livePages.empty()) << "both pages were given back";

    app::DisconnectServices();
    // The filter and its page classes are still alive here, so the refusal comes from the
    // disconnect alone.
    EXPECT_EQ(ShowFilterPropertyPages(filter, 0, u"Decoder", 50, 50, false), E_NOTIMPL);
}

}  // namespace
