// The transpose dialog by real input: its audio amount takes -2.0..2.0 stepped by 0.1 and 0.5,
// its offset -127..127 (a value out of range keeps the dialog open); the audio amount waits for
// the hidden audio box.
#include <QApplication>
#include <QTest>

#include <string>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/dialogs/transpose_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// Each test makes the display fonts on this fixture's app object before it brings up a dialog.
class TransposeDlgTest : public vexil_test::UiAppTest {
protected:
    CBaseApp app_{u"Vexil", u"4.0"};
};

TEST_F(TransposeDlgTest, RangesRefuseOutOfRangeValuesAndTheAmountSteps) {
    // The queue of steps must be in place before DoModal, which does not return until the dialog
    // closes; the steps run while it waits. The locals they write to are declared here so that
    // they are still alive for the checks after it.
    app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    CTransposeDlg dialog(FALSE, nullptr);
    HWND d = nullptr;
    bool openAfterOffset = false, amountEnabled = true;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CTransposeDlg::kOffset);
                               if (!d)
                                   return false;
                               // The audio method and amount wait for the (hidden) audio box.
                               amountEnabled = IsWindowEnabled(GetDlgItem(d, CTransposeDlg::kAmount));
                               // 128 is one above the top of the range, the smallest offset that
                               // must be refused.
                               TypeIntoEditDialog(d, CTransposeDlg::kOffset, QStringLiteral("128"));
                               return true;
                           },
                           [&] {
                               // OK is pressed in a step of its own, so the next step can meet
                               // whatever box the refusal puts over the dialog.
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           },
                           [&] {
                               // Whatever message the refusal shows is answered first.
                               if (QWidget* box = QApplication::activeModalWidget();
                                   box && box != platform::ui::qt::widgetOf(d)) {
                                   // Return answers the box, and the false makes this step run
                                   // again. The lines below are thus reached only when no other
                                   // modal widget lies over the dialog.
                                   QTest::keyClick(box, Qt::Key_Return);
                                   return false;
                               }
                               openAfterOffset = IsWindowVisible(d);
                               // The lower end of the range is typed rather than some middle
                               // value, so the OK that follows also shows that the limit itself is
                               // accepted.
                               TypeIntoEditDialog(d, CTransposeDlg::kOffset, QStringLiteral("-127"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(amountEnabled);
    EXPECT_TRUE(openAfterOffset) << "128 is beyond the offset's range";
    EXPECT_EQ(dialog.m_offset.Get(), -127);
    // No step touches a mode control, so 2 is the mode the dialog starts with and OK leaves.
    EXPECT_EQ(dialog.m_mode, 2);
    // The amount steps by 0.1 and by 0.5 and stops at -2.0 and 2.0.
    CPropDouble stepped = dialog.m_amount;
    EXPECT_DOUBLE_EQ(stepped.Get(), 0.0);
    // The ] key adds 0.5 and the + key 0.1, while [ takes 0.5 away. Sums of tenths are not exact
    // in binary, hence the tolerance in the checks that follow.
    stepped.StepByKey(u']');
    EXPECT_NEAR(stepped.Get(), 0.5, 1e-9);
    stepped.StepByKey(u'+');
    EXPECT_NEAR(stepped.Get(), 0.6, 1e-9);
    // From 0.6 the steps give 1.1 and 1.6; the third would make 2.1 and is held at 2.0, and the
    // fourth changes nothing.
    for (int i = 0; i < 4; ++i)
        stepped.StepByKey(u']');
    EXPECT_NEAR(stepped.Get(), 2.0, 1e-9);
    // Eight steps of 0.5 lead from 2.0 down to -2.0; the ninth would make -2.5 and is held at the
    // limit.
    for (int i = 0; i < 9; ++i)
        stepped.StepByKey(u'[');
    EXPECT_NEAR(stepped.Get(), -2.0, 1e-9);
}

// Values a script ran with are kept in the program's one dialog, which reopens showing them.
TEST_F(TransposeDlgTest, TheProgramsDialogReopensWithAScriptsValues) {
    app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    CProgramEditPrompts prompts;
    TransposeChoice scripted;
    scripted.offset = -7;
    scripted.diatonic = TRUE;
    // The choice is handed over before a dialog has been run here, so what the dialog shows can
    // come only from the kept values.
    prompts.KeepTransposeChoice(scripted);
    std::u16string offsetShown;
    bool diatonicShown = false;
    vexil_test::whenModal({[&] {
        const HWND d = FindEditDialog(CTransposeDlg::kOffset);
        if (!d)
            return false;
        WCHAR text[32] = {};
        GetDlgItemTextW(d, CTransposeDlg::kOffset, text, 32);
        offsetShown = text;
        diatonicShown = IsDlgButtonChecked(d, CTransposeDlg::kDiatonic) == BST_CHECKED;
        // OK is pressed with nothing typed, so the choice that comes back is the one the dialog
        // opened with.
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    TransposeChoice chosen;
    EXPECT_EQ(prompts.RunTranspose(FALSE, &chosen), IDOK);
    EXPECT_EQ(offsetShown, u"-7");
    EXPECT_TRUE(diatonicShown);
    EXPECT_EQ(chosen.offset, -7);
    EXPECT_TRUE(chosen.diatonic);
    // The dialog belongs to the class and not to this prompts object, so it has to be destroyed
    // explicitly, here while the fixture's app still exists.
    CProgramEditPrompts::DestroyTransposeDialog();
}

}  // namespace
