// The modal loops of dialogs, message boxes, file pickers and popup menus: while one runs, the windows of the
// thread go on getting their timers, and the owner hears WM_ENTERIDLE each time the loop's
// queue has run empty (not for a dialog that asks for quiet). Input is real Qt input.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace modal_loop_test {

constexpr UINT_PTR kTimer = 7;
constexpr int kIdlesAnswered = 3;  // the owner queues a message for the first idle calls

HWND g_dialog = nullptr;  // the dialog of the running case

LONG_PTR endOnCommandProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        g_dialog = dlg;
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// A captioned popup with a default OK button, of this style.
resources::DialogTemplate dialogWithStyle(const char* style) {
    const std::string text = std::string("DIALOG 0 0 120 60\nSTYLE ") + style +
                             "\nCONTROL 1 \"BUTTON\" \"OK\" 0x50010001 10 10 50 14\n";
    auto t = resources::parseDialog(text.c_str(), nullptr);
    EXPECT_TRUE(t);
    return t ? *t : resources::DialogTemplate{};
}

enum class Kind { Dialog, QuietDialog, MessageBox, FilePicker, Menu };

class ModalLoopTest : public vexil_test::WindowTest {};

TEST_F(ModalLoopTest, ModalLoopsRunTimersAndSendEnterIdleOncePerEmptyQueue) {
    struct Case {
        Kind kind;
        UINT reason;
        bool idle;
    };
    const Case cases[] = {
        {Kind::Dialog, MSGF_DIALOGBOX, true},
        {Kind::QuietDialog, MSGF_DIALOGBOX, false},
        {Kind::MessageBox, MSGF_DIALOGBOX, true},
        {Kind::FilePicker, MSGF_DIALOGBOX, true},
        {Kind::Menu, MSGF_MENU, true},
    };
    const auto plain = dialogWithStyle("0x90C80000");  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
    const auto quiet = dialogWithStyle("0x90C80100");  // and DS_NOIDLEMSG
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        vexil_test::recorded().clear();
        vexil_test::answers().clear();
        HWND owner = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
        // A window of the thread other than the loop's, as the transport's displays are.
        HWND display = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{320, 0, 420, 100});
        ASSERT_TRUE(SetTimer(display, kTimer, 10, nullptr));
        int ticks = 0, idles = 0;
        std::vector<std::pair<WPARAM, LPARAM>> idleArgs;
        vexil_test::answers()[display] = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
            if (msg == WM_TIMER && wParam == kTimer) ++ticks;
            return false;
        };
        vexil_test::answers()[owner] = [&](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
            if (msg != WM_ENTERIDLE) return false;
            ++idles;
            idleArgs.emplace_back(wParam, lParam);
            // Each message queued here is taken before the queue runs empty again.
            if (idles < kIdlesAnswered) PostMessageW(owner, WM_USER, 0, 0);
            return true;
        };
        // The loop is closed once the timer has fired a few times and the owner has heard
        // the idle calls it answers.
        const int wantIdles = c.idle ? kIdlesAnswered : 0;
        int waits = 0;  // a loop that never gets there is closed all the same, to fail below
        vexil_test::whenModal({[&] {
            if ((ticks < 3 || idles < wantIdles) && ++waits < 1000) return false;
            if (c.kind == Kind::Menu) {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return false;
                QTest::keyClick(menu, Qt::Key_O);
            } else if (c.kind == Kind::MessageBox) {
                auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                if (!box) return false;
                box->button(QMessageBox::Ok)->click();
            } else if (c.kind == Kind::FilePicker) {
                auto* picker = vexil_test::visibleTopLevel<QFileDialog>();
                if (!picker) return false;
                picker->reject();
            } else {
                vexil_test::typeKey(owner, Qt::Key_Return);
            }
            return true;
        }});
        g_dialog = nullptr;
        switch (c.kind) {
            case Kind::Dialog:
            case Kind::QuietDialog: {
                const auto& t = c.kind == Kind::Dialog ? plain : quiet;
                EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &t, owner, &endOnCommandProc, 0), IDOK);
                break;
            }
            case Kind::MessageBox: EXPECT_EQ(MessageBoxW(owner, u"Busy", u"Idle", MB_OK), IDOK); break;
            case Kind::FilePicker: {
                WCHAR name[260] = {};
                OPENFILENAMEW ofn{};
                ofn.lStructSize = sizeof ofn;
                ofn.hwndOwner = owner;
                ofn.lpstrFile = name;
                ofn.nMaxFile = 260;
                EXPECT_FALSE(GetOpenFileNameW(&ofn));
                break;
            }
            case Kind::Menu: {
                HMENU popup = CreatePopupMenu();
                AppendMenuW(popup, MF_STRING, 301, u"&One");
                EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 301);
                DestroyMenu(popup);
                break;
            }
        }
        EXPECT_GE(ticks, 3) << "the other window's timer fired while the loop ran";
        if (c.idle) {
            // Once per empty queue: more than the answered ones would be a loop sending it again
            // and again while nothing happens.
            EXPECT_GE(idles, kIdlesAnswered);
            EXPECT_LE(idles, kIdlesAnswered + 2 * ticks + 20);
            for (const auto& [wParam, lParam] : idleArgs) {
                EXPECT_EQ(wParam, c.reason);
                // The dialog's window; a message box, a file picker and a menu are no windows of ours.
                const LPARAM window = c.kind == Kind::Dialog ? reinterpret_cast<LPARAM>(g_dialog) : 0;
                EXPECT_EQ(lParam, window);
            }
        } else {
            EXPECT_EQ(idles, 0);
        }
        KillTimer(display, kTimer);
        DestroyWindow(display);
        DestroyWindow(owner);
    }
}

}  // namespace modal_loop_test
