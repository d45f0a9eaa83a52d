// The audio commands' option dialogs as the program registers them, by real input: the
// pitch-detection page's shortest-note combo (note-value rows or typed ticks), the audio
// format dialog's dither box following the chosen depth, and the channel table page.
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/preset_audition_sheet.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/cmd_aud_pitch_detect.h"
#include "ui/commands/quantize.h"
#include "ui/dialogs/media/audio_command_dialogs.h"
#include "ui/dialogs/media/audio_format_dlg.h"
#include "ui/dialogs/media/detect_pitch_page.h"
#include "ui/framework/app/base_app.h"

namespace {

using namespace dialog_input;

// The dialogs run modally and block the test, so the input is queued as steps beforehand and plays
// while the dialog is open. What the steps saw is kept in locals and checked after the dialog has
// returned.
class AudioCommandDialogsTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }

    // Returns null while no sheet with the step combo is open. The steps below pass that on by
    // returning false, and do their work only once the page exists.
    static HWND PitchPage() { return FindSheetPage(CDetectPitchDlg::kStep, IDOK); }
    // Clears the combo with real Backspace keys before typing, because a row's text or a number is
    // already there. The 32 presses limit how long the old text may be; anything left over would
    // run into the new text.
    static void TypeOverStep(HWND page, const QString& text) {
        const HWND field = GetDlgItem(page, CDetectPitchDlg::kStep);
        SetFocus(field);
        QWidget* widget = platform::ui::qt::widgetOf(field);
        for (int i = 0; i < 32; ++i)
            QTest::keyClick(widget, Qt::Key_Backspace);
        QTest::keyClicks(widget, text);
    }
    // Looks a row up by its divisor, so the tests do not depend on the order of the list. The
    // result is -1 when no row matches, and callers must check for that before they use it as an
    // index.
    static std::int32_t RowOfDivisor(std::int32_t divisor) {
        for (std::int32_t row = 0; row < GetNoteValueCount(); ++row)
            if (GetNoteValueDivisor(row) == divisor)
                return row;
        return -1;
    }
    static CString RowText(std::int32_t row) {
        WCHAR text[80] = {};
        GetNoteValueText(row, text, 80);
        return CString(text);
    }

    // Opens the page over the options, types `typed` (when not empty) into the step combo and
    // closes with OK; what the combo showed and its selection when it opened.
    struct Opened {
        std::u16string text;
        // Starts at -2 because CB_ERR, the answer for "no row selected", is -1. A page that never
        // opened cannot be mistaken for one that shows a typed number.
        LRESULT selection = -2;
        int answer = 0;
    };
    // Both steps capture locals by reference, which works because RunDetectPitch does not return
    // until the dialog is closed. An empty `typed` leaves the combo untouched, so a test can see
    // what plain OK stores.
    Opened RunPitchPage(PitchDetectOptions* options, const QString& typed) {
        Opened seen;
        vexil_test::whenModal({[&] {
                                   const HWND page = PitchPage();
                                   if (!page)
                                       return false;
                                   // Read before any typing, so that it is what the page made of
                                   // the options.
                                   seen.text = ShownText(page, CDetectPitchDlg::kStep);
                                   seen.selection =
                                       SendMessageW(GetDlgItem(page, CDetectPitchDlg::kStep), CB_GETCURSEL, 0, 0);
                                   if (!typed.isEmpty())
                                       TypeOverStep(page, typed);
                                   return true;
                               },
                               [&] {
                                   // The OK button belongs to the sheet around the page, hence the
                                   // climb from the page to its root window.
                                   ClickEditDialogButton(GetAncestor(PitchPage(), GA_ROOT), IDOK);
                                   return true;
                               }});
        seen.answer = dialogs_.RunDetectPitch(options, nullptr, nullptr);
        return seen;
    }

    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
    CProgramAudioCommandDialogs dialogs_;
};

TEST_F(AudioCommandDialogsTest, PitchStepOpensAsANumberOrItsRowAndStoresWhatIsTyped) {
    PitchDetectOptions options;
    // The first step, 15 ticks, is in no row: the number is shown.
    const Opened first = RunPitchPage(&options, QStringLiteral("480"));
    EXPECT_EQ(first.answer, IDOK);
    EXPECT_EQ(first.text, u"15");
    EXPECT_EQ(first.selection, CB_ERR);
    // The same options object goes into the second run, so the 480 typed here is what the page has
    // to match to a row there.
    EXPECT_EQ(options.minNoteTicks.Get(), 480);

    // 480 ticks is the eighth row (divisor 8) next time.
    const std::int32_t eighth = RowOfDivisor(8);
    ASSERT_GE(eighth, 0);
    const Opened second = RunPitchPage(&options, QString());
    EXPECT_EQ(second.selection, eighth);
    EXPECT_EQ(CString(second.text.c_str()), RowText(eighth));
    EXPECT_EQ(options.minNoteTicks.Get(), 480) << "an untouched row keeps its step";
}

// A text that names a row gives that row's step, whatever its letter case; the quarter row gives
// 960. Other text is read as a number with 1 as the lowest step, so "0", "-7" and "abc" all store
// 1.
TEST_F(AudioCommandDialogsTest, PitchStepTypedTextsGiveTheirSteps) {
    const std::int32_t quarter = RowOfDivisor(4);
    ASSERT_GE(quarter, 0);
    CString upper = RowText(quarter);
    upper.MakeUpper();
    const struct {
        QString typed;
        std::int32_t step;
    } cases[] = {
        {QString::fromUtf16(upper.GetString(), upper.GetLength()), 960},  // a row in other letter case
        {QStringLiteral("0"), 1},
        {QStringLiteral("1"), 1},
        {QStringLiteral("-7"), 1},
        {QStringLiteral("abc"), 1},
        {QStringLiteral("2"), 2},
        {QStringLiteral("700"), 700},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, which start at 15 ticks. A stored 1 therefore comes from
        // the typed text and not from the case before or from input that was ignored.
        PitchDetectOptions options;
        RunPitchPage(&options, c.typed);
        EXPECT_EQ(options.minNoteTicks.Get(), c.step) << c.typed.toStdString();
    }
}

TEST_F(AudioCommandDialogsTest, PitchPageEditsTheBoundOptionsAndCancelKeepsThem) {
    PitchDetectOptions options;
    std::u16string lowest, track;
    vexil_test::whenModal({[&] {
                               const HWND page = PitchPage();
                               if (!page)
                                   return false;
                               lowest = ShownText(page, CDetectPitchDlg::kLowestNote);
                               track = ShownText(page, CDetectPitchDlg::kDestTrack);
                               // The edit is made before Cancel on purpose: without a changed
                               // field, unchanged options would prove nothing.
                               TypeIntoEditDialog(page, CDetectPitchDlg::kBendRange, QStringLiteral("5"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(GetAncestor(PitchPage(), GA_ROOT), IDCANCEL);
                               return true;
                           }});
    EXPECT_NE(dialogs_.RunDetectPitch(&options, nullptr, nullptr), IDOK);
    EXPECT_FALSE(lowest.empty());
    EXPECT_EQ(track, u"1");
    // The page works on values of its own until OK, so the 5 typed into it never reaches the
    // options and the range stays 2.
    EXPECT_EQ(options.bendRange.Get(), 2) << "Cancel keeps the options";

    vexil_test::whenModal({[&] {
                               const HWND page = PitchPage();
                               if (!page)
                                   return false;
                               TypeIntoEditDialog(page, CDetectPitchDlg::kBendRange, QStringLiteral("5"));
                               TypeIntoEditDialog(page, CDetectPitchDlg::kDestTrack, QStringLiteral("3"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(GetAncestor(PitchPage(), GA_ROOT), IDOK);
                               return true;
                           }});
    // The same edit is now accepted, which shows that the first run failed to store it because of
    // Cancel and not because the typing missed the field.
    EXPECT_EQ(dialogs_.RunDetectPitch(&options, nullptr, nullptr), IDOK);
    EXPECT_EQ(options.bendRange.Get(), 5);
    EXPECT_EQ(options.destTrack.Get(), 3);
}

TEST_F(AudioCommandDialogsTest, FormatDialogEnablesDitherOnlyOnThe16BitEntry) {
    // A 16-bit project: the caller proposes entry 1 (24 bits) with dithering set.
    std::int32_t format = 1, dither = 1;
    // Each flag starts at the opposite of what is expected, and the selection at a value no combo
    // reports, so a step that never ran makes the test fail.
    bool ditherEnabledAtOpen = true, ditherChecked = false, enabledOn16 = false;
    LRESULT openSelection = -2;
    WhenDialogWith(CChangeAudioFormatDlg::kFormat,
                   {[&](HWND d) {
                        const HWND combo = GetDlgItem(d, CChangeAudioFormatDlg::kFormat);
                        openSelection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
                        ditherEnabledAtOpen = IsWindowEnabled(GetDlgItem(d, CChangeAudioFormatDlg::kDither)) != FALSE;
                        ditherChecked = IsDlgButtonChecked(d, CChangeAudioFormatDlg::kDither) == BST_CHECKED;
                        SetFocus(combo);
                        // A real Up key moves the selection from entry 1 to entry 0 and sends the
                        // change notice that the dialog needs to update the dither box. Setting
                        // the selection by message would not send one.
                        QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Up);
                    },
                    [&](HWND d) {
                        enabledOn16 = IsWindowEnabled(GetDlgItem(d, CChangeAudioFormatDlg::kDither)) != FALSE;
                        // This click can only work after the step before it: a disabled box
                        // ignores the mouse.
                        ClickEditDialogButton(d, CChangeAudioFormatDlg::kDither);
                    },
                    [&](HWND d) { ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(dialogs_.RunChangeAudioFormat(&format, &dither), IDOK);
    EXPECT_EQ(openSelection, 1);
    EXPECT_FALSE(ditherEnabledAtOpen);
    EXPECT_TRUE(ditherChecked) << "disabled, yet set";
    EXPECT_TRUE(enabledOn16);
    // The format is the row of the combo, where 0 means 16 bits and 1 means 24 bits.
    EXPECT_EQ(format, 0);
    EXPECT_EQ(dither, 0) << "the click cleared the box";

    // Cancel writes nothing back.
    format = 0;
    dither = 1;
    WhenDialogWith(CChangeAudioFormatDlg::kFormat, {[&](HWND d) {
                       const HWND combo = GetDlgItem(d, CChangeAudioFormatDlg::kFormat);
                       SetFocus(combo);
                       // Moves to entry 1, so there is a changed choice that Cancel has to drop.
                       QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
                   },
                                                    [&](HWND d) { ClickEditDialogButton(d, IDCANCEL); }});
    EXPECT_EQ(dialogs_.RunChangeAudioFormat(&format, &dither), IDCANCEL);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(dither, 1);
}

class ChannelTablePageTest : public AudioCommandDialogsTest {
protected:
    // Runs the page (made by its class name) in a sheet with the steps.
    void RunPage(CChannelTablePropPage* page, std::vector<std::function<void(HWND)>> steps) {
        // The page window is found once, in the first step, and shared with the later ones. Each
        // lambda holds the shared pointer by value, so it stays valid wherever the driver keeps
        // the steps.
        auto found = std::make_shared<HWND>(nullptr);
        std::vector<vexil_test::ModalStep> modal{[found] {
            *found = FindSheetPage(CChannelTablePropPage::kFill, IDOK);
            return *found != nullptr;
        }};
        for (auto& step : steps)
            modal.push_back([found, step] {
                // A caller's step returns nothing and counts as done after one run. It must not
                // wait for anything; the first step has already made sure that the page exists.
                step(*found);
                return true;
            });
        modal.push_back([found] {
            ClickEditDialogButton(GetAncestor(*found, GA_ROOT), IDOK);
            return true;
        });
        // Queued before DoModal, which blocks until the last step has pressed OK.
        vexil_test::whenModal(std::move(modal));
        CPresetAuditionPropertySheet sheet(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // The page stays the caller's. It has to outlive the sheet, and the tests read its fields
        // after the sheet has closed.
        sheet.AddPage(page);
        EXPECT_EQ(sheet.DoModal(), IDOK);
    }
    // Sets the bound values directly, so it has to be called before the page opens and shows them.
    static void SetEntries(CChannelTablePropPage* page, std::int32_t value) {
        for (auto& entry : page->m_entries)
            entry.SetValue(COleVariant(value, VT_I4));
    }
};

TEST_F(ChannelTablePageTest, TheSwitchEnablesTheEntriesAndFillCountsUpToTheLimit) {
    const CRuntimeClass* made = CRuntimeClass::FromName(CChannelTablePropPage::kClassName);
    ASSERT_NE(made, nullptr);
    // The object made by class name is owned here as a plain window; `page` only borrows it and is
    // valid as long as `window` is.
    std::unique_ptr<CWnd> window(made->CreateObject());
    auto* page = dynamic_cast<CChannelTablePropPage*>(window.get());
    ASSERT_NE(page, nullptr);
    SetEntries(page, 7);
    bool entryOff = true, fillOff = true, entryOn = false, fillOn = false;
    RunPage(page, {[&](HWND p) {
                       entryOff = IsWindowEnabled(GetDlgItem(p, 1112)) == FALSE;
                       fillOff = IsWindowEnabled(GetDlgItem(p, CChannelTablePropPage::kFill)) == FALSE;
                       // The table is off at first, so the entries and Fill must be switched on by
                       // this click before the next steps can type or press anything.
                       ClickEditDialogButton(p, CChannelTablePropPage::kTableOn);
                   },
                   [&](HWND p) {
                       entryOn = IsWindowEnabled(GetDlgItem(p, 1112)) != FALSE;
                       fillOn = IsWindowEnabled(GetDlgItem(p, CChannelTablePropPage::kFill)) != FALSE;
                       // Entry 3 gets 2045 and the focus, then Fill.
                       TypeIntoEditDialog(p, 1112, QStringLiteral("2045"));
                   },
                   [&](HWND p) { ClickEditDialogButton(p, CChannelTablePropPage::kFill); }});
    EXPECT_TRUE(entryOff);
    EXPECT_TRUE(fillOff);
    EXPECT_TRUE(entryOn);
    EXPECT_TRUE(fillOn);
    EXPECT_TRUE(page->m_tableOn.Get());
    // Fill starts from the entry that had the focus and adds one for each entry after it: 2045,
    // 2046, 2047, 2048. From there on the limit of 2048 repeats, and entries 0 to 2, before the
    // start, keep their 7.
    const std::int32_t expected[16] = {7, 7, 7, 2045, 2046, 2047, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048};
    for (std::int32_t k = 0; k < 16; ++k)
        EXPECT_EQ(page->m_entries[static_cast<std::size_t>(k)].Get(), expected[k]) << "entry " << k;
}

TEST_F(ChannelTablePageTest, FillFromTheLastEntryChangesOnlyIt) {
    CChannelTablePropPage page;
    SetEntries(&page, 5);
    // Switched on before the page opens, so no click on the switch is needed here.
    page.m_tableOn = CPropBool(TRUE);
    RunPage(&page, {[&](HWND p) { TypeIntoEditDialog(p, CChannelTablePropPage::kLastEntry, QStringLiteral("40")); },
                    [&](HWND p) { ClickEditDialogButton(p, CChannelTablePropPage::kFill); }});
    for (std::int32_t k = 0; k < 15; ++k)
        EXPECT_EQ(page.m_entries[static_cast<std::size_t>(k)].Get(), 5) << "entry " << k;
    // Nothing follows entry 15, so the count ends where it starts: the typed 40 stays and does not
    // wrap round to entry 0.
    EXPECT_EQ(page.m_entries[15].Get(), 40);
}

}  // namespace
