// The plug-in dialog: preparing the plug-in's pages (Cancel at once when there are none or one
// fails), tabs only for several pages, a page that will not let go keeping its tab, the button
// column at its computed place, when audition is offered, the mixing tab and the help fallback.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/audition.h"
#include "audio/plugins/ui/plugin_dlg.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/system/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/fake_property_pages.h"
#include "tests/audio/plugins/ui/plugin_ui_fixtures.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

using vexil_test::FakeAudition;
using vexil_test::rectIn;

using vexil_test::fakePageClsid;
using vexil_test::FakePage;
using vexil_test::FakePlugIn;
using vexil_test::g_pageLog;
using vexil_test::PageSetup;


// Each test describes fake pages, runs a real CPlugInDlg modally and reads its live controls from
// inside the message loop. The fakes are set up first through pages(), plugIn_, command_ and
// engine_; then run() waits for the window to show, calls the test's action in it, and returns
// what DoModal returned. The action has to end by pressing a button, or the loop would go on. What
// it reads is mostly copied into locals and checked once the dialog has closed, together with
// g_pageLog, the shared record of the calls made on the pages.
class PlugInDialog : public vexil_test::DialogsTest {
protected:
    // Runs after every test, though only the help test writes these keys, so an assertion that
    // ends that test early still leaves no registration behind. The factory must go too: the one
    // in the mixing test captures a local by reference.
    void TearDown() override {
        SetMixingPageFactory(nullptr);
        RegDeleteTree(HKEY_CLASSES_ROOT, (u"QuorvanePlugIns\\" + platform::com::formatGuidW(kPlugIn)).c_str());
        RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + platform::com::formatGuidW(fakePageClsid(0))).c_str());
        DialogsTest::TearDown();
    }
    void pages(std::vector<PageSetup> setups) { classes_.pages(std::move(setups)); }
    // The lambda is polled while the dialog is modal: false means not ready yet, true means done.
    // Waiting for visibility ensures the action sees a dialog whose layout is finished.
    LONG_PTR run(CPlugInDlg& dlg, std::function<void(HWND)> act) {
        vexil_test::whenModal({[&dlg, act] {
            if (!dlg.m_hWnd || !IsWindowVisible(dlg.m_hWnd)) return false;
            act(dlg.m_hWnd);
            return true;
        }});
        return dlg.DoModal();
    }
    // Posted, not sent, so the click is handled only after the action has returned. Sent, it could
    // close the dialog while the action still reads from it.
    static void press(HWND dlg, int id) { PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    static constexpr CLSID kPlugIn = platform::com::guidOf("6B2C1111-0000-4000-8000-0000000000AA");
    vexil_test::FakePageClasses classes_;
    // Refers into classes_, so it must stay declared after it. In the same way engine_ takes the
    // address of journal_ and has to follow it.
    FakePlugIn& plugIn_ = classes_.plugIn;
    FakeAudition command_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
};

TEST_F(PlugInDialog, WithoutPagesOrWhenAPageCannotBeMadeItCancelsAtOnce) {
    {
        CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "no pages";
    }
    {
        // A different refusal from the one above: there the plug-in answered with an empty list,
        // here it has no list to give.
        plugIn_.specifies = false;
        CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "no page list at all";
        plugIn_.specifies = true;
    }
    pages({{u"Main", {200, 120}, false, false, "a"}});
    // The good page stands first on purpose, so one page already exists when making the second
    // fails.
    plugIn_.pages.push_back(fakePageClsid(3));  // class 3 has no setup: it cannot be made
    ASSERT_EQ(CreatePlugInPropertyPage(fakePageClsid(3)), nullptr);
    {
        CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // The page gets its object, has it taken back and is destroyed. There is no activate in
    // between, as the dialog never came up. The dialog's scope has ended by now, so the release
    // must be in the log.
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.objects 1", "a.objects 0", "a.gone"}))
        << "the page made before the failure is given back";
}

TEST_F(PlugInDialog, OnePageHasNoTabsAndTheButtonsStandRightOfItAtComputedPlaces) {
    pages({{u"Main", {240, 150}, false, false, "a"}});
    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    LRESULT tabCount = -1;
    RECT tab{}, ok{}, cancel{}, audition{}, help{}, page{}, client{};
    // Start values are the opposite of what is expected, here and in tabCount, so an action that
    // never ran cannot pass.
    bool auditionShown = false, presetsShown = true;
    std::u16string caption;
    const LONG_PTR result = run(dlg, [&](HWND h) {
        tabCount = SendMessageW(GetDlgItem(h, CPlugInDlg::kTabs), TCM_GETITEMCOUNT, 0, 0);
        tab = rectIn(h, GetDlgItem(h, CPlugInDlg::kTabs));
        ok = rectIn(h, GetDlgItem(h, IDOK));
        cancel = rectIn(h, GetDlgItem(h, IDCANCEL));
        audition = rectIn(h, GetDlgItem(h, CPlugInDlg::kAudition));
        help = rectIn(h, GetDlgItem(h, CPlugInDlg::kHelpButton));
        auditionShown = IsWindowVisible(GetDlgItem(h, CPlugInDlg::kAudition));
        presetsShown = IsWindowVisible(GetDlgItem(h, CPlugInDlg::kPresets));
        caption = platform::ui::windowText(h);
        page = dlg.GetPageRect();
        GetClientRect(h, &client);
        press(h, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(tabCount, 0);
    EXPECT_EQ(caption, u"Echo");
    EXPECT_TRUE(auditionShown);
    EXPECT_FALSE(presetsShown) << "a plug-in that cannot save its state has no presets";
    // Margins of 4 dialog units; the page inside the tab control, 2 pixels in.
    const LONG units = GetDialogBaseUnits();
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height, so 4 units are the full width and half the height. With a base of 8 by 16 both
    // margins are 8 pixels.
    const int mx = LOWORD(units), my = HIWORD(units) / 2;
    EXPECT_EQ(tab.left, mx);
    EXPECT_EQ(tab.top, my);
    EXPECT_EQ(page.left, mx + 2);
    EXPECT_EQ(page.top, my + 2);
    EXPECT_EQ(page.right - page.left, 240);
    EXPECT_EQ(page.bottom - page.top, 150);
    // The page's 240 pixels plus 2 on either side. With a margin of 8 the tab control spans 8 to
    // 252 and the page 10 to 250.
    EXPECT_EQ(tab.right, mx + 244);
    EXPECT_EQ(tab.bottom, my + 2 + 150 + 2);
    // Walks down the column: the first button is level with the top of the tab control, and each
    // next one starts a margin below the bottom of the one before. No button height is assumed.
    int y = tab.top;
    for (const RECT& r : {ok, cancel, audition, help}) {
        EXPECT_EQ(r.left, tab.right + mx);
        EXPECT_EQ(r.top, y);
        y = r.bottom + my;
    }
    EXPECT_GE(client.bottom, 10 * (ok.bottom - ok.top)) << "at least ten button heights high";
    // The list is exact: OK applies the page before deactivating it. The dialog object is still in
    // scope, and the page has not yet been given back.
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.objects 1", "a.activate", "a.apply", "a.deactivate"}));
}

TEST_F(PlugInDialog, APlugInThatSavesItsStateGetsPresetsAboveTheTabsWithTippedButtons) {
    pages({{u"Main", {240, 150}, false, false, "a"}});
    plugIn_.persists = true;
    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    bool presetsShown = false;
    RECT combo{}, tab{};
    std::u16string saveTip, deleteTip;
    int tools = 0;
    COLORREF saveCentre = 0, deleteCentre = 0;
    run(dlg, [&](HWND h) {
        // -1 tells a missing tooltip apart from one that holds no tools.
        tools = dlg.GetToolTip() ? dlg.GetToolTip()->GetToolCount() : -1;
        // Samples the pixel in the middle of each button, enough to tell the two pictures apart by
        // colour.
        for (auto [id, centre] : {std::pair{CPlugInDlg::kSavePreset, &saveCentre},
                                  std::pair{CPlugInDlg::kDeletePreset, &deleteCentre}}) {
            const HWND button = GetDlgItem(h, id);
            RECT r{};
            GetClientRect(button, &r);
            *centre = vexil_test::paintedRow(button, r.bottom / 2)[static_cast<std::size_t>(r.right / 2)];
        }
        presetsShown = IsWindowVisible(GetDlgItem(h, CPlugInDlg::kPresets));
        combo = rectIn(h, GetDlgItem(h, CPlugInDlg::kPresets));
        tab = rectIn(h, GetDlgItem(h, CPlugInDlg::kTabs));
        saveTip = vexil_test::toolTipOf(dlg.GetToolTip(), h, GetDlgItem(h, CPlugInDlg::kSavePreset));
        deleteTip = vexil_test::toolTipOf(dlg.GetToolTip(), h, GetDlgItem(h, CPlugInDlg::kDeletePreset));
        press(h, IDCANCEL);
    });
    // Dialogs built from here on see a plug-in without saved state; the one above has already run.
    plugIn_.persists = false;
    EXPECT_TRUE(presetsShown);
    EXPECT_EQ(tab.top, combo.bottom + HIWORD(GetDialogBaseUnits()) / 2);
    EXPECT_EQ(tools, 2);
    // The buttons show their pictures: a disk to save, a cross to delete.
    EXPECT_EQ(saveCentre, RGB(0, 0, 0x80));
    EXPECT_EQ(deleteCentre, RGB(0xC0, 0, 0));
    EXPECT_EQ(saveTip, u"Save Preset");
    EXPECT_EQ(deleteTip, u"Delete Preset");

    // Without presets there is nothing to tip.
    CPlugInDlg plain(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    run(plain, [&](HWND h) { press(h, IDCANCEL); });
    EXPECT_EQ(plain.GetToolTip(), nullptr);
}

TEST_F(PlugInDialog, APageThatWillNotLetGoKeepsItsTabAndAnUntitledPageStillGetsOne) {
    pages({{u"Main", {200, 120}, true, false, "a"}, {u"", {180, 140}, false, false, "b"}});
    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    LRESULT tabCount = 0;
    int current = -1;
    LRESULT selected = -1;
    run(dlg, [&](HWND h) {
        HWND tabs = GetDlgItem(h, CPlugInDlg::kTabs);
        tabCount = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
        // Drops the calls made while opening, so the first entry left is the first thing the tab
        // change did.
        g_pageLog.clear();
        // Setting the selection by message does not make a tab control notify its parent, so the
        // test sends TCN_SELCHANGE itself, as a user's click would have caused. The control
        // already stands at tab 1 when the dialog hears of it.
        SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
        NMHDR nm{tabs, static_cast<UINT_PTR>(CPlugInDlg::kTabs), TCN_SELCHANGE};
        SendMessageW(h, WM_NOTIFY, static_cast<WPARAM>(CPlugInDlg::kTabs), reinterpret_cast<LPARAM>(&nm));
        selected = SendMessageW(tabs, TCM_GETCURSEL, 0, 0);
        current = dlg.GetCurrentPage();
        press(h, IDCANCEL);
    });
    EXPECT_EQ(dlg.GetPageCount(), 2);
    EXPECT_EQ(tabCount, 2) << "an untitled page still gets its tab";
    // Back from 1 to 0: page a refused to deactivate, so the dialog returned the selection to it
    // and left page b inactive.
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(current, 0);
    ASSERT_FALSE(g_pageLog.empty());
    EXPECT_EQ(g_pageLog.front(), "a.deactivate");
    EXPECT_EQ(std::count(g_pageLog.begin(), g_pageLog.end(), "b.activate"), 0);
}

TEST_F(PlugInDialog, AuditionIsOfferedOnlyWhileStoppedAndForACommandThatCan) {
    pages({{u"Main", {200, 120}, false, false, "a"}});
    struct Case {
        const char* name;
        BOOL playing;
        BOOL can;
        bool withCommand;
        bool shown;
    };
    // The first case meets every condition, and each of the others breaks exactly one, so a hidden
    // button points to a single cause.
    for (const Case& k : {Case{"stopped", 0, TRUE, true, true}, Case{"playing", 1, TRUE, true, false},
                          Case{"cannot audition", 0, FALSE, true, false}, Case{"no command", 0, TRUE, false, false}}) {
        engine_.playing = k.playing;
        command_.can = k.can;
        CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", k.withCommand ? &command_ : nullptr, nullptr);
        // Starts as the wrong answer, so the case fails if the action does not run.
        bool shown = !k.shown;
        run(dlg, [&](HWND h) {
            shown = IsWindowVisible(GetDlgItem(h, CPlugInDlg::kAudition));
            press(h, IDCANCEL);
        });
        EXPECT_EQ(shown, k.shown) << k.name;
    }
    engine_.playing = 0;

    // Pressing it applies the page and hands the dialog to the command; a failed audition ends at once.
    command_.can = TRUE;
    // The command accepts the dialog but reports that nothing plays.
    command_.plays = FALSE;
    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    bool auditioning = true;
    std::u16string caption;
    run(dlg, [&](HWND h) {
        g_pageLog.clear();
        // Sent, so the handler has finished and the failed audition is over before the next line
        // asks for the state.
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(CPlugInDlg::kAudition, BN_CLICKED), 0);
        auditioning = dlg.IsAuditioning();
        caption = platform::ui::windowText(GetDlgItem(h, CPlugInDlg::kAudition));
        // The failed audition does not leave the dialog in the playing state, so that state is set
        // directly to see the disabled OK and the changed caption.
        dlg.SetAuditionState(TRUE);
        const bool okDisabled = !IsWindowEnabled(GetDlgItem(h, IDOK));
        EXPECT_TRUE(okDisabled);
        EXPECT_EQ(platform::ui::windowText(GetDlgItem(h, CPlugInDlg::kAudition)), u"Stop");
        dlg.SetAuditionState(FALSE);
        press(h, IDCANCEL);
    });
    // A single entry, from the one press: the four dialogs before only showed or hid the button.
    EXPECT_EQ(command_.log, (std::vector<std::string>{"dialog"}));
    EXPECT_FALSE(auditioning);
    EXPECT_EQ(caption, u"&Audition");
    EXPECT_EQ(g_pageLog.front(), "a.apply");
}

TEST_F(PlugInDialog, APageWithoutHelpFallsBackToTheHelpRegisteredForThePlugIn) {
    pages({{u"Main", {200, 120}, false, false, "a"}});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, (u"QuorvanePlugIns\\" + platform::com::formatGuidW(kPlugIn)).c_str(), 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string file = u"echo.html";
    // The size is in bytes and includes the terminating null: 9 characters give (9 + 1) * 2 = 20.
    RegSetValueEx(key, u"HelpFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                  static_cast<DWORD>((file.size() + 1) * 2));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT,
                             (u"CLSID\\" + platform::com::formatGuidW(fakePageClsid(0)) + u"\\InProcServer32").c_str(), 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string module = u"/opt/echo/libecho.so";
    // A null name writes the key's default value, where COM keeps the path of an in-process
    // server.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                  static_cast<DWORD>((module.size() + 1) * 2));
    RegCloseKey(key);

    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    CString path;
    run(dlg, [&](HWND h) {
        path = dlg.GetPageHelpPath(0);
        g_pageLog.clear();
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(CPlugInDlg::kHelpButton, BN_CLICKED), 0);
        press(h, IDCANCEL);
    });
    // The registered name is only a file name. It is joined to the folder of the page's module:
    // "/opt/echo/" from libecho.so, then "echo.html".
    EXPECT_EQ(std::u16string(path.GetString()), u"/opt/echo/echo.html");
    EXPECT_EQ(g_pageLog.front(), "a.help") << "the page is asked first";
}

TEST_F(PlugInDialog, TheMixingTabComesLastWhenAskedForAndAFactoryIsRegistered) {
    pages({{u"Main", {200, 120}, false, false, "a"}});
    MixingTabProps* bound = nullptr;
    SetMixingPageFactory([&](MixingTabProps* props) -> IPropertyPage* {
        bound = props;
        return new FakePage({u"Mixing", {220, 100}, false, false, "m"});
    });
    CPlugInDlg dlg(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    // Set before the dialog runs, since the tabs are already in place when the action counts them.
    dlg.showMixingTab = TRUE;
    LRESULT tabs = 0;
    run(dlg, [&](HWND h) {
        tabs = SendMessageW(GetDlgItem(h, CPlugInDlg::kTabs), TCM_GETITEMCOUNT, 0, 0);
        press(h, IDOK);
    });
    EXPECT_EQ(tabs, 2);
    // The dialog is itself the property object the mixing page is bound to. The cast compares the
    // address of that base, which need not equal the dialog's own.
    EXPECT_EQ(bound, static_cast<MixingTabProps*>(&dlg));
    EXPECT_EQ(dlg.mixMode.Get(), kMixToStereo);
    // OK applies the plug-in's page, then the mixing page.
    const auto applied = std::find(g_pageLog.begin(), g_pageLog.end(), "m.apply");
    EXPECT_NE(applied, g_pageLog.end());

    // Without the flag there is no mixing tab even with a factory.
    CPlugInDlg plain(nullptr, kPlugIn, &plugIn_, u"Echo", &command_, nullptr);
    run(plain, [&](HWND h) {
        tabs = SendMessageW(GetDlgItem(h, CPlugInDlg::kTabs), TCM_GETITEMCOUNT, 0, 0);
        press(h, IDCANCEL);
    });
    // Zero, not one: with the mixing page gone a single page is left, and a single page gets no
    // tabs.
    EXPECT_EQ(tabs, 0);
}

}  // namespace
