// Edit > Process > Quantize in the program's main window with real mouse and key input: the sheet
// shows the sixteenth-note row for resolution 0, a row's text typed in another case selects its
// ticks, clearing both change boxes disables OK, "0" becomes 1 with its message, OK quantizes, and
// Ctrl+Z and Ctrl+Y take the edit back and repeat it.
#include <QMessageBox>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/quantize.h"
#include "ui/commands/quantize_page.h"

namespace {

// Both numbers go to ClickEditSubmenu to find the Process submenu and the entry to click, so they
// have to follow a change to that submenu's entries.
constexpr int kQuantizeProcessItems = 11;
constexpr int kQuantizeItem = 6;

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;

// Drives the real window, with the quantize options at their defaults and one selected stream
// holding notes at 100, 250 and 500. Tests compare against these ticks to see whether an edit was
// applied, undone or never made.
class QuantizeWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the setup would go on without a usable window.
        if (HasFatalFailure())
            return;
        QuantizeOptions& o = GetQuantizeOptions();
        // A newly made options object has resolution 0, which the first test relies on. The
        // options are shared by the whole program, hence the same reset in TearDown.
        o = QuantizeOptions{};
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        stream_ = Track(101)->GetStreamAt(0);
        ASSERT_NE(stream_, nullptr);
        ASSERT_NO_FATAL_FAILURE(PutSelectedNotes(stream_, {100, 250, 500}));
    }
    void TearDown() override {
        GetQuantizeOptions() = QuantizeOptions{};
        DocWindowTest::TearDown();
    }
    // Edit > Process (by its mnemonic) > Quantize with a click; `steps` answer the sheet.
    void ClickQuantize(std::vector<vexil_test::ModalStep> steps) {
        ClickEditSubmenu(Qt::Key_O, kQuantizeProcessItems, kQuantizeItem, std::move(steps));
    }
    // The page of the open quantize sheet: the sheet's child that holds the resolution combo.
    static HWND QuantizePage() {
        return SheetPageWith(CEditQuantizeDlg::kResolution,
                             CPresetAuditionPropertySheet::kAudition);
    }
    static CString ComboText(HWND page) {
        // The zeroed buffer makes a failed read come out as an empty string rather than leftover
        // memory.
        WCHAR text[80] = {};
        GetDlgItemTextW(page, CEditQuantizeDlg::kResolution, text, 80);
        return text;
    }

    CStream* stream_ = nullptr;
};

TEST_F(QuantizeWindowTest, TheSheetShowsTheSixteenthTakesATypedRowAndQuantizesWithUndo) {
    WCHAR sixteenth[80];
    GetNoteValueText(7, sixteenth, 80);
    CString shown, typedShown;
    // Each flag starts as the opposite of what is expected, so a step that never runs fails its
    // check instead of passing unnoticed.
    bool okWithBoth = false, okWithNeither = true, okWithOne = false;
    // The steps answer the sheet while it is open, before the checks further down. They look the
    // page up again each time and leave their findings in the captured locals.
    ClickQuantize({[&] {
                       const HWND page = QuantizePage();
                       if (!page)
                           return false;
                       shown = ComboText(page);
                       // OK belongs to the sheet around the page, so it is looked up from the
                       // page's root window.
                       okWithBoth = IsWindowEnabled(GetDlgItem(GetAncestor(page, GA_ROOT), IDOK));
                       // Both boxes start ticked, so these two clicks clear them.
                       ClickEditDialogButton(page, CEditQuantizeDlg::kStartTimes);
                       ClickEditDialogButton(page, CEditQuantizeDlg::kDurations);
                       return true;
                   },
                   [&] {
                       // The boxes' notices are handled between the steps.
                       const HWND page = QuantizePage();
                       okWithNeither =
                           IsWindowEnabled(GetDlgItem(GetAncestor(page, GA_ROOT), IDOK));
                       // Only start times is ticked again. Durations stays off until OK, so the
                       // notes move without being stretched.
                       ClickEditDialogButton(page, CEditQuantizeDlg::kStartTimes);
                       return true;
                   },
                   [&] {
                       const HWND page = QuantizePage();
                       okWithOne = IsWindowEnabled(GetDlgItem(GetAncestor(page, GA_ROOT), IDOK));
                       // The eighth-note row's text, typed in upper case over the field's text.
                       WCHAR eighth[80];
                       GetNoteValueText(5, eighth, 80);
                       CString typed(eighth);
                       typed.MakeUpper();
                       TypeOverCombo(page, CEditQuantizeDlg::kResolution,
                                     QString::fromUtf16(typed.GetString(), typed.GetLength()));
                       return true;
                   },
                   [&] {
                       // The text is read in a step of its own, after the typed characters have
                       // been handled, and before OK closes the sheet.
                       const HWND page = QuantizePage();
                       typedShown = ComboText(page);
                       ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDOK);
                       return true;
                   }});
    // The comparison ignores case, so it holds whether the field keeps the typed capitals or shows
    // the row's own spelling.
    EXPECT_EQ(typedShown.CompareNoCase(CString(u"Eighth note")), 0);
    EXPECT_EQ(shown, CString(sixteenth)) << "resolution 0 shows the sixteenth-note row";
    EXPECT_TRUE(okWithBoth);
    EXPECT_FALSE(okWithNeither);
    EXPECT_TRUE(okWithOne);
    // The typed text must have selected the row with divisor 8, which is 3840 / 8 = 480 ticks. On
    // that grid 250 is 230 ticks from 480 and 250 from 0, so it goes up.
    EXPECT_EQ(GetQuantizeOptions().resolution.Get(), 480);
    EXPECT_FALSE(GetQuantizeOptions().durations.Get());
    // Starts only, on the eighth-note grid: 100 → 0, 250 → 480, 500 → 480.
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{0, 480, 480}));
    // Moving three notes is one undo step, so a single Ctrl+Z below has to restore all of them.
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    // The key has to be handled before the ticks are read.
    Turn();
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{100, 250, 500}));
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{0, 480, 480}));
}

TEST_F(QuantizeWindowTest, ZeroTypedBecomesOneWithItsMessage) {
    QString message;
    ClickQuantize({[&] {
                       const HWND page = QuantizePage();
                       if (!page)
                           return false;
                       // The typed 0 is corrected only when OK is clicked. The resolution 0 of the
                       // default options is shown as the sixteenth-note row instead.
                       TypeOverCombo(page, CEditQuantizeDlg::kResolution, QStringLiteral("0"));
                       ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDOK);
                       return true;
                   },
                   [&] {
                       // The message box is a separate window that appears after OK, so it needs
                       // its own step. Its text is read before the click that closes it.
                       auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                       if (!box)
                           return false;
                       message = box->text();
                       box->button(QMessageBox::Ok)->click();
                       return true;
                   }});
    EXPECT_EQ(message, QStringLiteral("Illegal value. Changed to 1"));
    EXPECT_EQ(GetQuantizeOptions().resolution.Get(), 1);
    EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{100, 250, 500}))
        << "a one-tick grid keeps whole ticks";
    // The command still leaves one history entry even though no note changed its tick.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
}

TEST_F(QuantizeWindowTest, AResolutionOutsideTheRowsShowsItsWholeNumber) {
    // No row has these ticks, so the field shows the number itself, every digit of it.
    for (const std::int32_t resolution : {100, -2147483647 - 1}) {
        SCOPED_TRACE(resolution);
        // The property gets the full 32-bit range so that it can hold the lowest int, whose 11
        // characters, -2147483648, are the longest text a 32-bit number can need here.
        GetQuantizeOptions().resolution = CPropInt{resolution, INT32_MIN, INT32_MAX};
        CString shown;
        ClickQuantize({[&] {
            const HWND page = QuantizePage();
            if (!page)
                return false;
            shown = ComboText(page);
            // Cancel leaves the notes alone, so the second pass starts from the same ticks.
            ClickEditDialogButton(GetAncestor(page, GA_ROOT), IDCANCEL);
            return true;
        }});
        const std::string expected = std::to_string(resolution);
        // Digits and the minus sign are plain ASCII, so copying them one by one into 16-bit
        // characters gives the same text.
        EXPECT_EQ(shown, CString(std::u16string(expected.begin(), expected.end()).c_str()));
        EXPECT_EQ(EventTicks(stream_), (std::vector<std::int32_t>{100, 250, 500}));
    }
}

}  // namespace
