// The glitch dialog by real input: the duration switched between milliseconds and ticks at the
// project's tempo, its reference label following the unit, and the limits, switches and unit
// kept in the settings store for the next dialog.
#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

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

// Finding the dialog, clicks, typing, shown texts and painted pixels.
using namespace dialog_input;

class DeglitchDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }
    void TearDown() override {
        CDeglitchDlg::SetRememberedUnit(1);
        vexil_test::UiAppTest::TearDown();
    }

    // Runs a glitch dialog over the project (shortest note 18 ticks, highest key 60, softest
    // velocity 10), each step on the open dialog from its own turn of the loop; the answer.
    std::intptr_t RunGlitchDialog(std::vector<std::function<void(HWND)>> steps) {
        CDeglitchDlg dialog(project_.seq, 18, 60, 10, nullptr);
        WhenDialogWith(CDeglitchDlg::kDuration, std::move(steps));
        const std::intptr_t answer = dialog.DoModal();
        duration_ = dialog.m_duration.Get();
        unit_ = dialog.m_unit;
        useDuration_ = dialog.m_useDuration;
        return answer;
    }
    // The duration and its label as shown, and the label's painted text.
    struct Seen {
        std::u16string duration, label;
        int ink = -1;
    };
    static Seen Look(HWND d) {
        return {ShownText(d, CDeglitchDlg::kDuration), ShownText(d, CDeglitchDlg::kDurationLabel),
                DarkPixelsOf(GetDlgItem(d, CDeglitchDlg::kDurationLabel))};
    }

    std::int32_t duration_ = -1, unit_ = -1;
    BOOL useDuration_ = FALSE;
    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
    track_fuzz::Project project_;  // 100 BPM: a millisecond is 1.6 ticks
};

TEST_F(DeglitchDlgTest, MillisecondsAndTicksSwitchAndTheStoreKeepsTheChoice) {
    ASSERT_NE(project_.seq, nullptr);
    // The shortest note, 18 ticks, is 11.25 ms.
    Seen inMs, inTicks, reopened, backInMs;
    bool ticksChecked = false, useDurationKept = false;
    ASSERT_EQ(RunGlitchDialog({[&](HWND d) {
                                   ClickEditDialogButton(d, CDeglitchDlg::kUseDuration);
                                   TypeIntoEditDialog(d, CDeglitchDlg::kDuration, QStringLiteral("10"));
                               },
                               [&](HWND d) {
                                   inMs = Look(d);
                                   ClickEditDialogButton(d, CDeglitchDlg::kTicks);
                               },
                               [&](HWND d) {
                                   inTicks = Look(d);
                                   // 80 ticks are 50 ms.
                                   TypeIntoEditDialog(d, CDeglitchDlg::kDuration, QStringLiteral("80"));
                               },
                               [&](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    EXPECT_EQ(unit_, 0);
    EXPECT_EQ(duration_, 50) << "after OK the duration is in milliseconds";
    EXPECT_TRUE(useDuration_);
    EXPECT_EQ(inMs.duration, u"10");
    EXPECT_EQ(inMs.label.substr(0, 3), u"11 ");
    EXPECT_EQ(inTicks.duration, u"16");
    EXPECT_EQ(inTicks.label.substr(0, 3), u"18 ");
    EXPECT_NE(inTicks.label.substr(3), inMs.label.substr(3)) << "the unit's name changed";
    EXPECT_EQ(CDeglitchDlg::GetRememberedUnit(), 0);
    EXPECT_GT(inMs.ink, 0);
    EXPECT_GT(inTicks.ink, 0);
    EXPECT_GT(inTicks.ink, inMs.ink) << "the label was painted again: \"18 ticks\" over \"11 ms\"";

    // A later dialog (the unit for the program's run put back to milliseconds) reads the store.
    CDeglitchDlg::SetRememberedUnit(1);
    EXPECT_EQ(RunGlitchDialog({[&](HWND d) {
                                   reopened = Look(d);
                                   ticksChecked = IsDlgButtonChecked(d, CDeglitchDlg::kTicks) == BST_CHECKED;
                                   useDurationKept = IsDlgButtonChecked(d, CDeglitchDlg::kUseDuration) == BST_CHECKED;
                                   ClickEditDialogButton(d, CDeglitchDlg::kMilliseconds);
                               },
                               [&](HWND d) {
                                   backInMs = Look(d);
                                   ClickEditDialogButton(d, IDCANCEL);
                               }}),
              IDCANCEL);
    EXPECT_TRUE(ticksChecked);
    EXPECT_TRUE(useDurationKept);
    EXPECT_EQ(reopened.duration, u"80");
    EXPECT_EQ(reopened.label, inTicks.label);
    EXPECT_EQ(backInMs.duration, u"50");
    EXPECT_EQ(backInMs.label, inMs.label);
}

}  // namespace
