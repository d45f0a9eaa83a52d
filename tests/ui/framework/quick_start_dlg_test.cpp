// The quick-start dialog: the recent files it lists, and what each button asks of the main
// window after closing the dialog.
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/quick_start_dlg.h"

namespace {

class QsApp : public CBaseApp {
public:
    QsApp() : CBaseApp(u"Vexil", u"4.0"), recent(CString(u"Software\\Vexil\\QuickStartTest"), 4) {}
    CRecentFileList* GetRecentFileList() override { return &recent; }
    CRecentFileList recent;
};

// The main window: notes what reaches it; takes over the path an open-recent request carries.
struct QsMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string path;
};

class QsMainWnd : public CWnd {
public:
    std::vector<QsMessage> received;
    // Runs when an open-recent request arrives, before its path is read (the real window
    // opens the project there, which rewrites the recent list).
    std::function<void()> beforeOpen;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND || message == CQuickStartDlg::kCommandHelp ||
            message == CQuickStartDlg::kOpenRecentMessage) {
            QsMessage m{message, wParam, lParam, {}};
            if (message == CQuickStartDlg::kOpenRecentMessage) {
                if (beforeOpen) beforeOpen();
                std::unique_ptr<CString> path = TakeOpenRecentPath(lParam);
                m.path = path ? path->GetString() : u"<null>";
            }
            received.push_back(m);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

HWND qsDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CQuickStartDlg::kOpenRecent) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class QuickStartDialog : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        app_ = std::make_unique<QsApp>();
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        ASSERT_TRUE(main_.CreateEx(0, AfxRegisterWndClass(0), u"", WS_OVERLAPPED, RECT{0, 0, 100, 100}, nullptr, 0));
        app_->m_pMainWnd = &main_;
    }
    void TearDown() override {
        app_->m_pMainWnd = nullptr;
        main_.DestroyWindow();
        UiAppTest::TearDown();
        app_.reset();
    }
    // Opens the dialog, lets the step look at it and press a button, then delivers what the
    // dialog posted.
    LONG_PTR run(std::function<void(HWND)> step) {
        CQuickStartDlg dlg(0x8100, 0x2A, nullptr);
        vexil_test::whenModal({[&] {
            HWND h = qsDlgOpen();
            if (!h) return false;
            step(h);
            return true;
        }});
        const LONG_PTR result = dlg.DoModal();
        MSG msg{};
        while (PeekMessageW(&msg, main_.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return result;
    }
    static std::vector<std::u16string> comboRows(HWND dlg) {
        HWND combo = GetDlgItem(dlg, CQuickStartDlg::kRecentList);
        std::vector<std::u16string> out;
        const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            WCHAR buffer[260] = {};
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer));
            out.emplace_back(buffer);
        }
        return out;
    }

    std::unique_ptr<QsApp> app_;
    QsMainWnd main_;
};

TEST_F(QuickStartDialog, CloseKeepsTheShowAtStartupBoxAsClickedAndEscapeLeavesItAsItWas) {
    const struct {
        bool escape;
        LONG_PTR result;
        int kept;  // the flag after a dialog opened with 1
    } cases[] = {{false, IDOK, 0}, {true, IDCANCEL, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escape ? "Escape" : "Close");
        CQuickStartDlg dlg(0x8100, 0x2A, nullptr);
        dlg.m_bShowAtStartup = 1;
        vexil_test::whenModal({[&] {
            HWND h = qsDlgOpen();
            QWidget* box = h ? platform::ui::qt::widgetOf(GetDlgItem(h, CQuickStartDlg::kShowAtStartup)) : nullptr;
            QWidget* close = h ? platform::ui::qt::widgetOf(GetDlgItem(h, IDOK)) : nullptr;
            if (!box || !close) return false;
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            if (c.escape) QTest::keyClick(box, Qt::Key_Escape);
            else QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
            return true;
        }});
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.m_bShowAtStartup, c.kept);
    }
}

TEST_F(QuickStartDialog, ButtonsCloseTheDialogThenPostTheirCommandToTheMainWindow) {
    struct Case {
        int button;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {CQuickStartDlg::kNew, WM_COMMAND, MAKEWPARAM(0x8100, 1), 0},
        {CQuickStartDlg::kOpen, WM_COMMAND, 0x1E101, 0},
        {CQuickStartDlg::kHelp, CQuickStartDlg::kCommandHelp, 0, 0x2A},
    };
    for (const Case& c : cases) {
        main_.received.clear();
        const LONG_PTR result = run([&](HWND h) { SendMessageW(GetDlgItem(h, c.button), BM_CLICK, 0, 0); });
        EXPECT_EQ(result, IDOK) << c.button;
        ASSERT_EQ(main_.received.size(), 1u) << c.button;
        EXPECT_EQ(main_.received[0].message, c.message) << c.button;
        EXPECT_EQ(main_.received[0].wParam, c.wParam) << c.button;
        EXPECT_EQ(main_.received[0].lParam, c.lParam) << c.button;
    }
}

TEST_F(QuickStartDialog, OpenRecentCarriesItsOwnCopyOfTheChosenPath) {
    std::error_code ignored;
    const std::u16string here = std::filesystem::current_path(ignored).u16string();
    const std::u16string inside = here + u"/songs/a.vxp";
    app_->recent.Add(u"/elsewhere/b.vxp");
    app_->recent.Add(inside.c_str());
    // Opening rewrites the list, as opening a project moves it to the top.
    main_.beforeOpen = [&] {
        app_->recent.Add(u"/elsewhere/new.vxp");
        app_->recent.Remove(2);
    };
    std::vector<std::u16string> rows;
    LRESULT selected = -2;
    BOOL recentEnabled = FALSE;
    const LONG_PTR result = run([&](HWND h) {
        rows = comboRows(h);
        selected = SendMessageW(GetDlgItem(h, CQuickStartDlg::kRecentList), CB_GETCURSEL, 0, 0);
        recentEnabled = IsWindowEnabled(GetDlgItem(h, CQuickStartDlg::kOpenRecent));
        SendMessageW(GetDlgItem(h, CQuickStartDlg::kRecentList), CB_SETCURSEL, 1, 0);
        SendMessageW(GetDlgItem(h, CQuickStartDlg::kOpenRecent), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"songs/a.vxp", u"/elsewhere/b.vxp"}));
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(recentEnabled);
    ASSERT_EQ(main_.received.size(), 1u);
    EXPECT_EQ(main_.received[0].message, CQuickStartDlg::kOpenRecentMessage);
    EXPECT_EQ(main_.received[0].path, u"/elsewhere/b.vxp");
}

TEST_F(QuickStartDialog, AnEmptyRecentListDisablesOpenRecentAndPostsNothingForIt) {
    BOOL recentEnabled = TRUE, comboEnabled = TRUE;
    LRESULT selected = 0;
    const LONG_PTR result = run([&](HWND h) {
        recentEnabled = IsWindowEnabled(GetDlgItem(h, CQuickStartDlg::kOpenRecent));
        comboEnabled = IsWindowEnabled(GetDlgItem(h, CQuickStartDlg::kRecentList));
        selected = SendMessageW(GetDlgItem(h, CQuickStartDlg::kRecentList), CB_GETCURSEL, 0, 0);
        // A click that still reaches the button closes the dialog but asks for nothing.
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(CQuickStartDlg::kOpenRecent, BN_CLICKED), 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(recentEnabled);
    EXPECT_FALSE(comboEnabled);
    EXPECT_EQ(selected, CB_ERR);
    EXPECT_TRUE(main_.received.empty());
}

}  // namespace
