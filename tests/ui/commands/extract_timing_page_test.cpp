// The extract-timing page driven by real input: an old percent threshold
// shown in decibels, and the note and velocity controls enabled by the
// note-output box and the velocity radio buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/commands/extract_timing_page.h"

namespace {

// Runs the page in a real modal sheet on a fresh option set and compares what the controls show
// with what OK writes back. Three queued steps act while DoModal blocks: each reads the state left
// by the step before, then clicks the control that sets up the next. Results travel out through
// captured locals, so the expectations run only after the sheet has closed.
class ExtractTimingPageTest : public vexil_test::UiJournalFixture {};

TEST_F(ExtractTimingPageTest, ThePercentThresholdShowsInDecibelsAndVelocityControlsFollowTheirSwitches) {
    ExtractTimingOptions options;
    std::u16string threshold;
    // Each flag starts as the opposite of its expected value, so a step that never ran fails the
    // test.
    bool fixedWithLevel = true, fixedWithFixed = false, keyWithoutNotes = true,
         fixedWithoutNotes = true, radioWithoutNotes = true;
    using dialog_input::ClickEditDialogButton;
    const auto page = [] {
        // A sheet without a command has no audition button: found by its OK.
        return dialog_input::FindSheetPage(CExtractTimingPropPage::kThreshold, IDOK);
    };
    const auto enabled = [](HWND p, int id) { return IsWindowEnabled(GetDlgItem(p, id)) != FALSE; };
    // The steps must be queued before DoModal, which does not return until the last one presses
    // OK.
    vexil_test::whenModal({[&] {
                               const HWND p = page();
                               if (!p)
                                   return false;
                               WCHAR text[32] = {};
                               GetDlgItemTextW(p, CExtractTimingPropPage::kThreshold, text, 32);
                               threshold = text;
                               fixedWithLevel = enabled(p, CExtractTimingPropPage::kFixedVelocity);
                               ClickEditDialogButton(p, CExtractTimingPropPage::kVelocityFixed);
                               return true;
                           },
                           [&] {
                               const HWND p = page();
                               fixedWithFixed = enabled(p, CExtractTimingPropPage::kFixedVelocity);
                               ClickEditDialogButton(p, CExtractTimingPropPage::kNoteOutput);
                               return true;
                           },
                           [&] {
                               const HWND p = page();
                               keyWithoutNotes = enabled(p, CExtractTimingPropPage::kKey);
                               // The fixed-velocity radio is still chosen here, so a disabled
                               // field shows that the note-output box overrides it.
                               fixedWithoutNotes = enabled(p, CExtractTimingPropPage::kFixedVelocity);
                               radioWithoutNotes = enabled(p, CExtractTimingPropPage::kVelocityFixed);
                               // OK belongs to the sheet, not the page, hence the climb to the
                               // root window.
                               ClickEditDialogButton(GetAncestor(p, GA_ROOT), IDOK);
                               return true;
                           }});
    {
        CExtractTimingPropPage sheetPage(&options);
        CPresetAuditionPropertySheet sheet(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        sheet.AddPage(&sheetPage);
        EXPECT_EQ(sheet.DoModal(), IDOK);
    }
    // A fresh option set holds 1, read as percent: 20 * log10(1 / 100) = -40 dB.
    EXPECT_EQ(threshold, u"-40");
    EXPECT_FALSE(fixedWithLevel);
    EXPECT_TRUE(fixedWithFixed);
    EXPECT_FALSE(keyWithoutNotes);
    EXPECT_FALSE(fixedWithoutNotes);
    EXPECT_FALSE(radioWithoutNotes);
    // OK keeps the choices.
    EXPECT_EQ(options.threshold.Get(), -40);
    // 1 is the fixed-velocity choice clicked in the first step; it is kept although note output
    // was switched off afterwards.
    EXPECT_EQ(options.velocitySource.Get(), 1);
    EXPECT_FALSE(options.noteOutput.Get());
}

}  // namespace
