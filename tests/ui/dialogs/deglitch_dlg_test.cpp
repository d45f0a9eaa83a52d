// The glitch dialog by real input: the duration switched between milliseconds and ticks at the
// project's tempo, its reference label following the unit, and the limits, switches and unit
// kept in the settings store for the next dialog.
#include <QApplication>
#include <QTest>

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/deglitch_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

std::u16string GlitchText(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

class DeglitchDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }
    void TearDown() override {
        CDeglitchDlg::SetRememberedUnit(1);
        vexil_test::UiAppTest::TearDown();
    }

    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
    track_fuzz::Project project_;  // 100 BPM: a millisecond is 1.6 ticks
};

TEST_F(DeglitchDlgTest, MillisecondsAndTicksSwitchAndTheStoreKeepsTheChoice) {
    ASSERT_NE(project_.seq, nullptr);
    // Shortest note 18 ticks (11.25 ms), highest key 60, softest velocity 10.
    struct Seen {
        std::u16string duration, label;
    };
    Seen inMs, inTicks, reopened, backInMs;
    bool ticksChecked = false, useDurationKept = false;
    {
        CDeglitchDlg dialog(project_.seq, 18, 60, 10, nullptr);
        HWND d = nullptr;
        vexil_test::whenModal({[&] {
                                   d = FindEditDialog(CDeglitchDlg::kDuration);
                                   if (!d)
                                       return false;
                                   ClickEditDialogButton(d, CDeglitchDlg::kUseDuration);
                                   TypeIntoEditDialog(d, CDeglitchDlg::kDuration, QStringLiteral("10"));
                                   return true;
                               },
                               [&] {
                                   inMs = {GlitchText(d, CDeglitchDlg::kDuration),
                                           GlitchText(d, CDeglitchDlg::kDurationLabel)};
                                   ClickEditDialogButton(d, CDeglitchDlg::kTicks);
                                   return true;
                               },
                               [&] {
                                   inTicks = {GlitchText(d, CDeglitchDlg::kDuration),
                                              GlitchText(d, CDeglitchDlg::kDurationLabel)};
                                   // 80 ticks are 50 ms.
                                   TypeIntoEditDialog(d, CDeglitchDlg::kDuration, QStringLiteral("80"));
                                   return true;
                               },
                               [&] {
                                   ClickEditDialogButton(d, IDOK);
                                   return true;
                               }});
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_unit, 0);
        EXPECT_EQ(dialog.m_duration.Get(), 50) << "after OK the duration is in milliseconds";
        EXPECT_TRUE(dialog.m_useDuration);
    }
    EXPECT_EQ(inMs.duration, u"10");
    EXPECT_EQ(inMs.label.substr(0, 3), u"11 ");
    EXPECT_EQ(inTicks.duration, u"16");
    EXPECT_EQ(inTicks.label.substr(0, 3), u"18 ");
    EXPECT_NE(inTicks.label.substr(3), inMs.label.substr(3)) << "the unit's name changed";
    EXPECT_EQ(CDeglitchDlg::GetRememberedUnit(), 0);

    // A later dialog (the unit for the program's run put back to milliseconds) reads the store.
    CDeglitchDlg::SetRememberedUnit(1);
    {
        CDeglitchDlg dialog(project_.seq, 18, 60, 10, nullptr);
        HWND d = nullptr;
        vexil_test::whenModal({[&] {
                                   d = FindEditDialog(CDeglitchDlg::kDuration);
                                   if (!d)
                                       return false;
                                   reopened = {GlitchText(d, CDeglitchDlg::kDuration),
                                               GlitchText(d, CDeglitchDlg::kDurationLabel)};
                                   ticksChecked = IsDlgButtonChecked(d, CDeglitchDlg::kTicks) == BST_CHECKED;
                                   useDurationKept = IsDlgButtonChecked(d, CDeglitchDlg::kUseDuration) == BST_CHECKED;
                                   ClickEditDialogButton(d, CDeglitchDlg::kMilliseconds);
                                   return true;
                               },
                               [&] {
                                   backInMs = {GlitchText(d, CDeglitchDlg::kDuration),
                                               GlitchText(d, CDeglitchDlg::kDurationLabel)};
                                   ClickEditDialogButton(d, IDCANCEL);
                                   return true;
                               }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(ticksChecked);
    EXPECT_TRUE(useDurationKept);
    EXPECT_EQ(reopened.duration, u"80");
    EXPECT_EQ(reopened.label, inTicks.label);
    EXPECT_EQ(backInMs.duration, u"50");
    EXPECT_EQ(backInMs.label, inMs.label);
}

}  // namespace
