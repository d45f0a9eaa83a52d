// The snap dialog run by the grid and answered with real input: amounts picked or typed (typed
// ones refused outside their range), the kind buttons and the unit list setting the mode, the
// reduced dialog without a placement option, the zero-crossing box only when allowed, Cancel
// leaving the grid alone and OK turning snapping on.
#include <QTest>

#include <cstdint>
#include <string>

#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/views/time/snap_dlg.h"
#include "ui/views/time/snap_grid.h"
#include "ui/views/time/snap_grid_face.h"
#include "ui/commands/nudge_prop_page.h"
#include "foundation/text/string_helpers.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// Drives the snap dialog from inside its own modal loop and then checks what the grid, or the
// caller's variables, received. Each test hands its steps to whenModal before it calls
// RunSnapDialog or RunSnapChoice, since that call returns only once a step has closed the dialog.
// Steps look the dialog up by its amount list, return false while it is not found, and copy what
// they see into locals of the test, which are checked after the call. The expected numbers rest on
// the fixture's fixed tempo and on 960 ticks to a quarter note.
std::u16string SnapDlgText(HWND dialog, int id) {
    // Zero-filled, so a missing text reads as an empty string; a text longer than 63 characters is
    // cut.
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

// Replaces the amount list's text by keys: the old text erased, the new one typed.
void SnapDlgTypeAmount(HWND dialog, const QString& text) {
    const HWND list = GetDlgItem(dialog, CSnapDlg::kAmount);
    SetFocus(list);
    QWidget* widget = platform::ui::qt::widgetOf(list);
    // The length is read once, before the first key, because the text shrinks with each one. If
    // the whole text is selected, the first key erases it and the rest find nothing to erase.
    for (std::size_t n = SnapDlgText(dialog, CSnapDlg::kAmount).size(); n > 0; --n)
        QTest::keyClick(widget, Qt::Key_Backspace);
    QTest::keyClicks(widget, text);
}

// Picks a unit in the drop-down list by keys, as a user would.
bool SnapDlgPickUnit(HWND dialog, int index) {
    const HWND list = GetDlgItem(dialog, CSnapDlg::kUnit);
    SetFocus(list);
    // Home goes to the first unit whatever was chosen before, so exactly index steps down reach
    // the wanted one.
    vexil_test::typeKey(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        vexil_test::typeKey(list, Qt::Key_Down);
    // The fixed result lets a call stand as the last operand of a modal step's condition.
    return true;
}

class SnapDlgTest : public vexil_test::UiJournalFixture {
protected:
    void SetUp() override {
        // The base goes first: seq and document, used below, belong to it.
        UiJournalFixture::SetUp();
        CTempoEntry tempo;
        // Hundredths of a beat per minute: 120 beats, so a quarter note lasts half a second and a
        // second holds 1920 ticks. The time-based expectations below depend on it.
        tempo.tempo = 12000;
        ASSERT_NE(seq->GetTempoMap()->Reset(nullptr, tempo), 0);
        grid.SetOwner(&document);
    }

    CSnapGrid grid{FALSE, TRUE};
    // Passed by address to receive the placement choice. A null pointer in its place is what
    // brings up the reduced dialog.
    std::int32_t placement = 0;
};

TEST_F(SnapDlgTest, PickedAndTypedAmountsAndOkTurnsSnappingOn) {
    // Switched off first, so that finding the grid enabled afterwards can only come from OK.
    grid.SetEnabled(FALSE);
    grid.SetAmount(-1);
    std::u16string first;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        first = SnapDlgText(d, CSnapDlg::kAmount);  // flag B: the "off" entry, selected
        // Typed in mixed case, the name is still understood: an eighth is half of the 960-tick
        // quarter, 480.
        SnapDlgTypeAmount(d, "eighth NOTE");
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    // With -1 for both rows the list is not narrowed, unlike the run with rows 4 to 6 further
    // down.
    EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, FALSE));
    EXPECT_EQ(first, u"Off");
    EXPECT_EQ(grid.GetAmount(), 480);
    EXPECT_TRUE(grid.IsEnabled());
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kMusical);
}

TEST_F(SnapDlgTest, TypedAmountsOutsideTheRangeKeepTheDialogOpen) {
    // The timebase changes only how amounts are shown and typed; the grid keeps 960 to the
    // quarter. At 480 each shown unit is two ticks, so 200 ticks read as 100.
    ASSERT_EQ(seq->GetTimeServer()->SetTimebase(480), S_OK);
    grid.SetAmount(200);  // in no row: shown in the timebase
    std::u16string shown;
    bool openAfterZero = false, openAfterLarge = false, openAfterWord = false;
    unsigned beeps = 0;
    HWND d = nullptr;
    // Takes d by reference: it is still null here and is set by the first step.
    const auto typeAndOk = [&](const char* text) {
        SnapDlgTypeAmount(d, text);
        ClickEditDialogButton(d, IDOK);
    };
    // Each OK has a step of its own, and the next step looks whether the dialog survived it.
    // Checking in the same step could come before the click has been handled.
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CSnapDlg::kAmount);
                               if (!d)
                                   return false;
                               shown = SnapDlgText(d, CSnapDlg::kAmount);
                               // Holds the count at the start for now; the last step turns it into
                               // the number of beeps since then.
                               beeps = platform::ui::beepCount();
                               typeAndOk("0");
                               return true;
                           },
                           [&] {
                               openAfterZero = IsWindowVisible(d);
                               // One more than 32767, the largest signed 16-bit value.
                               typeAndOk("32768");
                               return true;
                           },
                           [&] {
                               openAfterLarge = IsWindowVisible(d);
                               // Begins with digits but is not a number as a whole, so it must not
                               // pass as 12.
                               typeAndOk("12x");
                               return true;
                           },
                           [&] {
                               openAfterWord = IsWindowVisible(d);
                               // Taken before the valid amount is typed, so it covers just the
                               // three refusals, one beep for each.
                               beeps = platform::ui::beepCount() - beeps;
                               // An accepted amount has to come last: it closes the dialog and
                               // lets RunSnapDialog return.
                               typeAndOk("120");
                               return true;
                           }});
    EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, FALSE));
    EXPECT_EQ(shown, u"100");
    EXPECT_TRUE(openAfterZero);
    EXPECT_TRUE(openAfterLarge);
    EXPECT_TRUE(openAfterWord);
    EXPECT_EQ(beeps, 3u);
    EXPECT_EQ(grid.GetAmount(), 240);  // 120 at 480 per quarter
}

TEST_F(SnapDlgTest, KindButtonsAndUnitsSetTheMode) {
    struct Case {
        int button;
        int unit;  // -1: none picked
        std::int32_t mode;
    };
    // The unit's place in the list is not its mode: places 0, 1 and 2 give modes 1, 3 and 2.
    // Events, markers, clips and the musical grid take no unit.
    const Case cases[] = {{CSnapDlg::kKindEvents, -1, 5},  {CSnapDlg::kKindMarkers, -1, 4},
                          {CSnapDlg::kKindClips, -1, 6},   {CSnapDlg::kKindAbsolute, 0, 1},
                          {CSnapDlg::kKindAbsolute, 2, 2}, {CSnapDlg::kKindAbsolute, 1, 3},
                          {CSnapDlg::kKindMusical, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button * 10 + c.unit);
        // Each round begins from the marker grid, so nothing carries over from the case before,
        // and every other kind has to change the mode to pass.
        grid.SetMode(CSnapGrid::kMarkers);
        bool placeEnabled = false;
        HWND d = nullptr;
        vexil_test::whenModal({[&] {
                                   d = FindEditDialog(CSnapDlg::kAmount);
                                   if (!d)
                                       return false;
                                   ClickEditDialogButton(d, c.button);
                                   return true;
                               },
                               [&] { return c.unit < 0 || SnapDlgPickUnit(d, c.unit); },
                               [&] {
                                   // Read after the kind and unit are set, since they decide
                                   // whether placement can be chosen, and before OK takes the
                                   // window away.
                                   placeEnabled = IsWindowEnabled(GetDlgItem(d, CSnapDlg::kPlaceOff));
                                   ClickEditDialogButton(d, IDOK);
                                   return true;
                               }});
        EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, FALSE));
        EXPECT_EQ(grid.GetMode(), c.mode);
        // Object grids always place objects on the points.
        EXPECT_EQ(placeEnabled, c.mode <= 3);
    }
}

TEST_F(SnapDlgTest, AbsoluteAmountsTravelInTheirUnit) {
    grid.SetAmount(960);
    grid.SetMode(CSnapGrid::kSeconds);
    // Absolute amounts count units of 100 nanoseconds, so this is half a second, shown as 0.5.
    grid.SetAbsAmount(5'000'000);
    std::u16string secondsShown;
    // Both start as the opposite of what is expected, so a step that never ran cannot pass the
    // checks.
    bool secondsVisible = false, samplesVisible = true;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        secondsShown = SnapDlgText(d, CSnapDlg::kSeconds);
        secondsVisible = IsWindowVisible(GetDlgItem(d, CSnapDlg::kSeconds));
        samplesVisible = IsWindowVisible(GetDlgItem(d, CSnapDlg::kSamples));
        TypeIntoEditDialog(d, CSnapDlg::kSeconds, "0.25");
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, FALSE));
    // Compares just the leading digits, leaving open how many decimals the field shows.
    EXPECT_EQ(secondsShown.substr(0, 3), u"0.5");
    EXPECT_TRUE(secondsVisible);
    EXPECT_FALSE(samplesVisible);
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kSeconds);
    EXPECT_EQ(grid.GetAbsAmount(), 2'500'000);
    // 2200 lies between 4 x 480 = 1920 and 5 x 480 = 2400, and is nearer to the second.
    EXPECT_EQ(grid.SnapTick(2200), 2400);  // a quarter second is 480 ticks

    // Samples: the converter's rate turns them into reference time.
    const std::int32_t rate = seq->GetTimeServer()->GetSampleRate();
    grid.SetMode(CSnapGrid::kSamples);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        // As many samples as the rate has in one second make 10,000,000 units at any rate, so the
        // expected amount needs no particular device rate.
        TypeIntoEditDialog(d, CSnapDlg::kSamples, QString::number(rate));
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, FALSE));
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kSamples);
    EXPECT_EQ(grid.GetAbsAmount(), 10'000'000);
}

TEST_F(SnapDlgTest, WithoutAPlacementOptionOnlyTheAmountIsOffered) {
    // Starts in another mode to show that OK in the reduced dialog, which offers no kinds, brings
    // back the musical grid.
    grid.SetMode(CSnapGrid::kMarkers);
    grid.SetAmount(960);
    bool kindsHidden = false, unitHidden = false, placeHidden = false;
    int rows = 0;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        kindsHidden = !IsWindowVisible(GetDlgItem(d, CSnapDlg::kKindMusical)) &&
                      !IsWindowVisible(GetDlgItem(d, CSnapDlg::kKindMarkers));
        unitHidden = !IsWindowVisible(GetDlgItem(d, CSnapDlg::kUnit));
        placeHidden = !IsWindowVisible(GetDlgItem(d, CSnapDlg::kPlaceOn)) &&
                      !IsWindowVisible(GetDlgItem(d, CSnapDlg::kPlaceOff));
        rows = static_cast<int>(SendMessageW(GetDlgItem(d, CSnapDlg::kAmount), CB_GETCOUNT, 0, 0));
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    // Rows 4 to 6 only, after the special entry.
    EXPECT_TRUE(grid.RunSnapDialog(4, 6, nullptr, nullptr, FALSE));
    EXPECT_TRUE(kindsHidden);
    EXPECT_TRUE(unitHidden);
    EXPECT_TRUE(placeHidden);
    // Three note values, rows 4, 5 and 6, plus the special entry.
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kMusical);
    // The quarter note is row 4, inside the narrowed list, so confirming without a change keeps
    // it.
    EXPECT_EQ(grid.GetAmount(), 960);
}

TEST_F(SnapDlgTest, ZeroCrossingBoxOnlyWhenAllowedAndCancelChangesNothing) {
    for (const BOOL allowed : {FALSE, TRUE}) {
        // Starts as the opposite of the expected state, so the check fails if the step never reads
        // the box.
        bool enabled = !allowed;
        vexil_test::whenModal({[&] {
            HWND d = FindEditDialog(CSnapDlg::kAmount);
            if (!d)
                return false;
            enabled = IsWindowEnabled(GetDlgItem(d, CSnapDlg::kZeroCrossing));
            ClickEditDialogButton(d, IDCANCEL);
            return true;
        }});
        EXPECT_FALSE(grid.RunSnapDialog(-1, -1, &placement, nullptr, allowed));
        EXPECT_EQ(enabled, static_cast<bool>(allowed));
    }
    grid.SetAmount(960);
    grid.SetEnabled(FALSE);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        // Changes the box and the kind before Cancel; either would show in the grid if the dialog
        // wrote its choices before OK.
        ClickEditDialogButton(d, CSnapDlg::kZeroCrossing);
        ClickEditDialogButton(d, CSnapDlg::kKindMarkers);
        ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(grid.RunSnapDialog(-1, -1, &placement, nullptr, TRUE));
    EXPECT_FALSE(grid.GetZeroCrossing());
    EXPECT_FALSE(grid.IsEnabled());
    EXPECT_EQ(grid.GetMode(), CSnapGrid::kMusical);
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        // One click is enough to switch the box on, because the cancelled run left the option off.
        ClickEditDialogButton(d, CSnapDlg::kZeroCrossing);
        ClickEditDialogButton(d, CSnapDlg::kPlaceOn);
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    EXPECT_TRUE(grid.RunSnapDialog(-1, -1, &placement, nullptr, TRUE));
    EXPECT_TRUE(grid.GetZeroCrossing());
    // Switching the option on also gives the grid the buffer its zero-crossing search reads into.
    EXPECT_TRUE(grid.HasSampleBuffer());
    EXPECT_EQ(placement, 1);
}

TEST_F(SnapDlgTest, OpensAtThePositionKeptInsideTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The first point leaves room for the dialog; the second, five pixels from the lower right
    // corner, would push it off the work area.
    for (const POINT at : {POINT{work.left + 20, work.top + 30}, POINT{work.right - 5, work.bottom - 5}}) {
        RECT placed{};
        vexil_test::whenModal({[&] {
            HWND d = FindEditDialog(CSnapDlg::kAmount);
            if (!d)
                return false;
            GetWindowRect(d, &placed);
            ClickEditDialogButton(d, IDCANCEL);
            return true;
        }});
        EXPECT_FALSE(grid.RunSnapDialog(-1, -1, &placement, &at, FALSE));
        EXPECT_GE(placed.left, work.left);
        EXPECT_GE(placed.top, work.top);
        EXPECT_LE(placed.right, work.right);
        EXPECT_LE(placed.bottom, work.bottom);
        // Only the first point must be kept exactly. At the second the dialog has to move, so just
        // the bounds above apply.
        if (at.x == work.left + 20) {
            EXPECT_EQ(placed.left, at.x);
            EXPECT_EQ(placed.top, at.y);
        }
    }
}

// The snap choice of views without a ruler: the dialog over their length, the note values from
// the row asked for, a typed length handed back with snapping on; Cancel hands back nothing.
TEST_F(SnapDlgTest, TheSnapChoiceHandsBackTheConfirmedMusicalLength) {
    CSnapGridChoice choice;
    std::u16string shown, firstRow;
    bool placeShown = true;
    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        shown = SnapDlgText(d, CSnapDlg::kAmount);
        WCHAR row[64] = {};
        // This message takes no buffer size, so the row's text has to fit the 64 characters. Row 0
        // is read to show that no special entry precedes the note values.
        SendDlgItemMessageW(d, CSnapDlg::kAmount, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(row));
        firstRow = row;
        placeShown = IsWindowVisible(GetDlgItem(d, CSnapDlg::kPlaceOn));
        // Four quarters of 960 ticks, a whole note.
        SnapDlgTypeAmount(d, "3840");
        ClickEditDialogButton(d, IDOK);
        return true;
    }});
    // Goes in as the length to show and comes back as the confirmed one.
    std::int32_t ticks = 240;
    BOOL enabled = FALSE;
    // The list begins at row 4 and has no upper limit; the null placement pointer hides that
    // option.
    EXPECT_TRUE(choice.RunSnapChoice(&document, 4, -1, nullptr, TRUE, nullptr, &ticks, &enabled));
    EXPECT_EQ(ticks, 3840);
    EXPECT_TRUE(enabled) << "confirmed: snapping on";
    EXPECT_EQ(firstRow, std::u16string(LoadResString(CNudgePropPage::kNoteValues[4].text))) << "the quarter note first";
    EXPECT_EQ(shown, std::u16string(LoadResString(CNudgePropPage::kNoteValues[8].text))) << "a sixteenth: 240 ticks";
    EXPECT_FALSE(placeShown) << "no placement option";

    vexil_test::whenModal({[&] {
        HWND d = FindEditDialog(CSnapDlg::kAmount);
        if (!d)
            return false;
        SnapDlgTypeAmount(d, "480");
        ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    EXPECT_FALSE(choice.RunSnapChoice(&document, 4, -1, nullptr, TRUE, nullptr, &ticks, &enabled));
    // Still the length from the first run; the 480 typed before Cancel is dropped.
    EXPECT_EQ(ticks, 3840);
}

}  // namespace
