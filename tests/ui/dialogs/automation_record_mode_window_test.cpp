// Transport > Automation > Record Mode in the program's main window, reached with real mouse
// input: the dialog shows the project's automation record mode and punch times, offers only
// touch, lets the punch times be edited only for auto-punch, and OK writes the mode and the
// times (whole ticks as 48.16) to the automation document.
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/time_property_host_provider.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/dialogs/options/automation_record_mode_dlg.h"
#include "ui/dialogs/shell_dialogs.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/transport_setup_commands.h"
#include "ui/shell/transport_shell.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;
using RecordModeDlg = CAutomationRecordModeDlg;

// The first and last are menu positions to click; the two item counts are how PopupWithItems
// recognises the right popup. Adding or removing an entry in either menu means changing them, or
// the steps will wait for a popup they never find.
constexpr int kTransportMenu = 3, kTransportItems = 34, kAutomationItems = 5, kRecordModeItem = 4;

// Drives the real dialog and transport shell against a fake automation document. The fake's
// recordMode, punchIn and punchOut are both what the dialog starts from and where OK writes, so
// tests set them before opening the dialog and read them afterwards.
class AutomationRecordModeWindowTest : public doc_window_test::DocWindowTest {
protected:
    // Done in the constructor so that the automation document is in place before
    // DocWindowTest::SetUp runs.
    AutomationRecordModeWindowTest() {
        automation_.keepsRecordSettings = true;
        audioDocs_.defaultAutomationDoc = &automation_;
    }
    void SetUp() override {
        DocWindowTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        shell::SetShellDialogs(&dialogs_);
        // As in the program, the application knows the project template, so that what it tells
        // every document reaches this one.
        app_->AddDocTemplate(GetProjectDocTemplate());
    }
    // Clears what was set outside the fixture before the base tears down. The recording flag is
    // reset here for each test, so the test that sets it cannot disable the menu item for the next
    // one.
    void TearDown() override {
        shell::SetShellDialogs(nullptr);
        shell::SetTransportRecording(FALSE);
        DocWindowTest::TearDown();
    }
    // The caller gets a bare pointer; transport_ keeps the shell alive.
    ITransportShell* FrameTransportShell() override {
        transport_ = std::make_unique<CProgramTransportShell>(*app_);
        return transport_.get();
    }

    // Builds the text for a tick count with the time property class and the open document as its
    // host, so the tests need no fixed time strings and can use the result both as typed input and
    // as expected text.
    std::u16string Shown(std::int32_t ticks) {
        CPropTime time(dynamic_cast<ITimePropertyHostProvider*>(doc_), ticks, 0, 0x7FFFFFFF, FALSE);
        CString text;
        time.Format(text);
        return text.str();
    }
    // A click on the radio button's mark, where a user clicks it.
    static void ClickRadio(HWND dialog, int id) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
    }
    // Looks through every recorded hint, as others may have arrived as well. view_.hints keeps
    // growing, so a test has to clear it before the action it wants to judge.
    bool HeardPlayRangeHint() const {
        return std::find(view_.hints.begin(), view_.hints.end(), LPARAM{1}) != view_.hints.end();
    }
    // Turns an action on the dialog into a step that reports false until the dialog is found and
    // then runs the action. Actions capture test locals by reference, which works because
    // ClickRecordMode runs the steps before those locals go out of scope.
    static vexil_test::ModalStep InDialog(std::function<void(HWND)> act) {
        return [act = std::move(act)] {
            const HWND d = FindEditDialog(RecordModeDlg::kAutoPunch);
            if (!d)
                return false;
            act(d);
            return true;
        };
    }
    // Transport > Automation (by its mnemonic) > Record Mode; `steps` answer the dialog. The item's
    // state as the opened menu showed it comes back.
    bool ClickRecordMode(std::vector<vexil_test::ModalStep> steps) {
        bool enabled = false;
        std::vector<vexil_test::ModalStep> all;
        all.push_back([] {
            QMenu* m = PopupWithItems(kTransportItems);
            if (!m)
                return false;
            QTest::keyClick(m, Qt::Key_U);
            return true;
        });
        all.push_back([this, &enabled] {
            QMenu* m = PopupWithItems(kAutomationItems);
            if (!m)
                return false;
            // Read while the popup is open, so it is the state a user would see at that moment.
            enabled = ItemState(ID_AUTOMATION_RECORD_MODE).enabled;
            if (!enabled) {
                // A disabled item opens no dialog, so both popups are closed from the inside out;
                // an open one would hold up the next step, which waits until no popup is left.
                QTest::keyClick(m, Qt::Key_Escape);
                if (QMenu* top = PopupWithItems(kTransportItems))
                    QTest::keyClick(top, Qt::Key_Escape);
                return true;
            }
            return ClickPopupItem(m, kRecordModeItem);
        });
        // The dialog's first click waits for the menus to have closed.
        all.push_back([] { return QApplication::activePopupWidget() == nullptr; });
        for (auto& step : steps)
            all.push_back(std::move(step));
        vexil_test::whenModal(std::move(all));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        if (!bar)
            return false;
        vexil_test::clickMenuBarItem(bar, kTransportMenu);
        Turn();
        Turn();
        return enabled;
    }

    // recordModes fills only when a mode is written, so an empty list shows that nothing was
    // stored.
    automation_test::FakeAutomationDoc automation_;
    CProgramShellDialogs dialogs_;
    std::unique_ptr<CProgramTransportShell> transport_;
};

TEST_F(AutomationRecordModeWindowTest, OverwriteShowsSelectedAndDisabledWithThePunchControlsOff) {
    automation_.recordMode = AUTOMATION_RECORDMODE_OVERWRITE;
    // Each flag starts as the opposite of what is expected, so the test also fails when the dialog
    // step never ran.
    bool selected = false, overwriteEnabled = true, punchEnabled = true, labelEnabled = true;
    const bool offered = ClickRecordMode({InDialog([&](HWND d) {
        selected = IsDlgButtonChecked(d, RecordModeDlg::kOverwrite) == BST_CHECKED;
        // The mode the project already has is shown as selected, yet its button cannot be chosen.
        overwriteEnabled = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kOverwrite)) != FALSE;
        punchEnabled = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchIn)) != FALSE;
        labelEnabled = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchOutLabel)) != FALSE;
        ClickEditDialogButton(d, IDCANCEL);
    })});
    EXPECT_TRUE(offered);
    EXPECT_TRUE(selected);
    EXPECT_FALSE(overwriteEnabled);
    EXPECT_FALSE(punchEnabled);
    EXPECT_FALSE(labelEnabled);
    EXPECT_TRUE(automation_.recordModes.empty()) << "Cancel sets nothing";
}

TEST_F(AutomationRecordModeWindowTest, ThePunchControlsFollowAutoPunchAndOkWritesTheTimes) {
    automation_.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
    // In 48.16 the low 16 bits are the fraction: 0x8000 / 65536 is 0.5, so this is tick 960.5. The
    // dialog shows 960.
    automation_.punchIn = 960LL * 65536 + 0x8000;  // shown as whole ticks
    automation_.punchOut = 1920LL * 65536;
    std::u16string shownIn;
    bool punchEnabled = false, punchAfterTouch = true;
    // Drops hints from opening the window, so that one found later comes from the dialog.
    view_.hints.clear();
    // Typing and OK are separate steps, and each looks the dialog up again.
    ClickRecordMode({InDialog([&](HWND d) {
                         shownIn = dialog_input::ShownText(d, RecordModeDlg::kPunchIn);
                         punchEnabled = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchOut)) != FALSE;
                         TypeIntoEditDialog(d, RecordModeDlg::kPunchOut, QString::fromStdU16String(Shown(3840)));
                     }),
                     InDialog([&](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(shownIn, Shown(960));
    EXPECT_TRUE(punchEnabled);
    EXPECT_EQ(automation_.recordMode, AUTOMATION_RECORDMODE_AUTOPUNCH);
    // The punch-in was not edited, but it went through the dialog as whole ticks: 960.5 came back
    // as 960, without the half.
    EXPECT_EQ(automation_.punchIn, 960LL * 65536);
    EXPECT_EQ(automation_.punchOut, 3840LL * 65536);
    EXPECT_TRUE(HeardPlayRangeHint()) << "the views hear that the play range may have moved";

    // A project in touch mode: the punch controls are off; OK keeps the mode.
    automation_.recordMode = AUTOMATION_RECORDMODE_TOUCH;
    // The same window opens the dialog a second time, now with the punch times that the first OK
    // stored.
    ClickRecordMode({InDialog([&](HWND d) {
        punchAfterTouch = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchIn)) != FALSE;
        ClickEditDialogButton(d, IDOK);
    })});
    EXPECT_FALSE(punchAfterTouch);
    EXPECT_EQ(automation_.recordMode, AUTOMATION_RECORDMODE_TOUCH);
}

TEST_F(AutomationRecordModeWindowTest, TouchClickedFromAutoPunchTurnsThePunchControlsOffAndIsStored) {
    automation_.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
    automation_.punchIn = 480LL * 65536;
    automation_.punchOut = 960LL * 65536;
    bool before = false, after = true, labelAfter = true, touchChecked = false;
    view_.hints.clear();
    ClickRecordMode({InDialog([&](HWND d) {
                         // Taken before the click; the state after it is read in the next step, so
                         // the same opened dialog shows both.
                         before = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchIn)) != FALSE;
                         ClickRadio(d, RecordModeDlg::kTouch);
                     }),
                     InDialog([&](HWND d) {
                         touchChecked = IsDlgButtonChecked(d, RecordModeDlg::kTouch) == BST_CHECKED;
                         after = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchOut)) != FALSE;
                         labelAfter = IsWindowEnabled(GetDlgItem(d, RecordModeDlg::kPunchInLabel)) != FALSE;
                         ClickEditDialogButton(d, IDOK);
                     })});
    EXPECT_TRUE(before);
    EXPECT_TRUE(touchChecked);
    EXPECT_FALSE(after);
    EXPECT_FALSE(labelAfter);
    EXPECT_EQ(automation_.recordMode, AUTOMATION_RECORDMODE_TOUCH);
    EXPECT_EQ(automation_.punchIn, 480LL * 65536) << "the punch times are written back unchanged";
    EXPECT_EQ(automation_.punchOut, 960LL * 65536);
    EXPECT_TRUE(HeardPlayRangeHint());

    // Cancel tells the views nothing.
    view_.hints.clear();
    // The hints of the OK above have been cleared, so any heard now could only come from this
    // opening.
    ClickRecordMode({InDialog([&](HWND d) { ClickEditDialogButton(d, IDCANCEL); })});
    EXPECT_FALSE(HeardPlayRangeHint());
}

TEST_F(AutomationRecordModeWindowTest, APunchInAfterThePunchOutStoresBothEqual) {
    automation_.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
    automation_.punchIn = 0;
    automation_.punchOut = 480LL * 65536;
    ClickRecordMode({InDialog([&](HWND d) {
                         // Punch-in is typed as 1920 while punch-out stands at 480. OK moves the
                         // punch-out up instead of pulling the punch-in back, so both are stored
                         // as 1920 * 65536.
                         TypeIntoEditDialog(d, RecordModeDlg::kPunchIn, QString::fromStdU16String(Shown(1920)));
                     }),
                     InDialog([&](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(automation_.punchIn, 1920LL * 65536);
    EXPECT_EQ(automation_.punchOut, 1920LL * 65536);
}

TEST_F(AutomationRecordModeWindowTest, DisabledWhileRecording) {
    // Set before the menu opens, since the item's state is read from the opened menu.
    shell::SetTransportRecording(TRUE);
    // No dialog steps are passed, as none could run: the menu step finds the item disabled and
    // closes both popups.
    EXPECT_FALSE(ClickRecordMode({}));
    EXPECT_EQ(FindEditDialog(RecordModeDlg::kAutoPunch), nullptr);
    EXPECT_TRUE(automation_.recordModes.empty());
}

}  // namespace
