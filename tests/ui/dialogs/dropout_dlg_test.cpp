// The dropout report through the program's shell dialogs: the show-again box starts as the
// caller's setting and its state comes back whether the user leaves with OK or with Cancel.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/dialogs/dropout_dlg.h"
#include "ui/dialogs/shell_dialogs.h"

namespace {

HWND dropoutDlgOpen() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CDropoutDlg::kShowAgain) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class DropoutDlgTest : public vexil_test::UiAppTest {};

TEST_F(DropoutDlgTest, TheShowAgainBoxCountsOnOkAndOnCancel) {
    struct Case {
        BOOL startsChecked;
        bool toggle;
        int button;
        BOOL showAgain;
    };
    const Case cases[] = {
        {TRUE, false, IDOK, TRUE},
        {TRUE, true, IDCANCEL, FALSE},
        {FALSE, true, IDOK, TRUE},
        {FALSE, false, IDCANCEL, FALSE},
    };
    CProgramShellDialogs dialogs;
    for (const Case& c : cases) {
        bool shownChecked = false;
        vexil_test::whenModal({[&] {
            HWND h = dropoutDlgOpen();
            if (!h) return false;
            const HWND box = GetDlgItem(h, CDropoutDlg::kShowAgain);
            shownChecked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (c.toggle) QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, {}, QPoint(4, 4));
            PostMessageW(h, WM_COMMAND, c.button, 0);
            return true;
        }});
        BOOL showAgain = c.startsChecked;
        EXPECT_EQ(dialogs.RunDropoutReport(&showAgain, nullptr), c.button);
        EXPECT_EQ(shownChecked, c.startsChecked != 0);
        EXPECT_EQ(showAgain, c.showAgain) << c.startsChecked << c.toggle << c.button;
    }
    // Every set-up dialog of the Options menu is offered, so its command is enabled.
    using D = IShellDialogs::Dialog;
    for (const D which : {D::kMidiPorts, D::kAudioOptions, D::kIniFiles, D::kScreenColors, D::kGlobalOptions,
                          D::kMeterOptions})
        EXPECT_TRUE(dialogs.HasDialog(which)) << static_cast<int>(which);
}

}  // namespace
