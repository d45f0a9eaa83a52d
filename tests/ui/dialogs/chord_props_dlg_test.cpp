// The chord dialog by real input, under the program with a project open: the name typed and a
// string fingered on the grid (the finger radio following the grid's next finger) and a time
// typed reach the event on OK; a new fingering made and Cancel leave the event as it was, and
// the fingering buttons wait for a fingering. The library the build writes is copied into the
// configuration folder on first use; its groups and their chords are offered, a chord chosen
// replaces the name and fingering, and the add and delete buttons follow what is chosen. A
// library that cannot be read is reported and shows no dialog.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/events/chord_data.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/tracks/chord_library.h"
#include "ui/dialogs/tracks/chord_props_dlg.h"

namespace {

using ChordDlg = CChordPropsDlg;
using dialog_input::ClickEditDialogButton;
using dialog_input::TypeIntoEditDialog;
using dialog_input::WhenDialogWith;

// Puts a chord event on the stack through RunChordPropsDialog and compares the event before,
// during and after the dialog. The call returns only when the dialog has closed, so each test that
// expects a dialog first hands WhenDialogWith a list of steps, the last of which presses OK or
// Cancel. The steps keep what they see in captured locals, and the test checks those after the
// call. The library's copy on disk outlasts a test, so SetUp and TearDown both release the library
// and delete the copy.
class ChordPropsDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only; without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        // Fonts are made only when no usable character width is known yet, so a width already set
        // up is kept.
        if (GetDisplayFonts().avgCharWidth <= 0) quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ReleaseChordLibrary();
        // This overload reports through ec_ instead of throwing, so a copy that does not exist is
        // no failure. Every test thus starts without one, which the first-use test asserts.
        std::filesystem::remove(LibraryCopy(), ec_);
        ASSERT_NE(New(), nullptr);
        Pump();
    }
    void TearDown() override {
        // The same order as in SetUp: the library is released before its file goes, and both
        // before the base fixture is taken down.
        ReleaseChordLibrary();
        std::filesystem::remove(LibraryCopy(), ec_);
        ProgramDialogsTest::TearDown();
    }
    static std::filesystem::path LibraryCopy() {
        return platform::configFolder() / platform::text::toUtf8(kChordLibraryFileName);
    }
    // Each pair is fret, then finger: {2, 3} at index 2 is the second fret held by finger 3, and
    // {0, 0} is an open string. The size is set first so that the six entries exist when they are
    // filled.
    static CEvent EMajor() {
        CEvent chord(CEvent::CHORD, u"E");
        chord.SetChordSize(6);
        const int entries[6][2] = {{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}, {0, 0}};
        for (int i = 0; i < 6; ++i) {
            chord.SetChordEntryFirst(i, static_cast<std::int8_t>(entries[i][0]));
            chord.SetChordEntrySecond(i, static_cast<std::int8_t>(entries[i][1]));
        }
        return chord;
    }
    // The user's pick of the combo box's entry from its drop-down list.
    static void Pick(HWND dialog, int id, int index) {
        // The Qt combo box is looked up as a child of the control's widget. If it is not found,
        // the assertion leaves Pick only, and the calling step carries on.
        auto* box = platform::ui::qt::widgetOf(GetDlgItem(dialog, id))->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        // Qt sends activated for a choice made by the user, not for setCurrentIndex, so emitting
        // it takes the route of a real pick.
        Q_EMIT box->activated(index);
    }
    static std::vector<std::u16string> Entries(HWND dialog, int id) {
        std::vector<std::u16string> out;
        const HWND combo = GetDlgItem(dialog, id);
        // CB_ERR is negative, so a count that fails gives an empty list instead of a long loop.
        for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
            // CB_GETLBTEXT is given no buffer size, so an entry may have at most 129 characters
            // and its closing zero. Clearing the buffer each time keeps text of the previous entry
            // out.
            WCHAR text[130] = {};
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

    std::error_code ec_;
};

// The finger button is kFirstFinger plus the finger less one, so +2 picks finger 3. Fingering a
// string moves the grid on to finger 4, and the dialog must then show button +3 checked.
TEST_F(ChordPropsDlgTest, TheNameTimeAndAFingeredStringReachTheEventOnOk) {
    CEvent chord = EMajor();
    chord.SetTick(960);
    bool fourthChecked = false;
    std::int8_t fretDuring = -1;
    WhenDialogWith(ChordDlg::kStrum,
                   {[&](HWND d) {
                        // Typed after the name shown (End would choose the list's last chord).
                        SetFocus(GetDlgItem(d, ChordDlg::kName));
                        QTest::keyClicks(platform::ui::qt::widgetOf(GetDlgItem(d, ChordDlg::kName)), QStringLiteral("7"));
                    },
                    [&](HWND d) { ClickEditDialogButton(d, ChordDlg::kFirstFinger + 2); },  // finger 3
                    [&](HWND d) {
                        HWND grid = GetDlgItem(d, ChordDlg::kGrid);
                        // The cast holds because the control with the id kGrid is the chord grid;
                        // its PointOf then gives the click position, so no pixel numbers are
                        // needed here.
                        auto* control = static_cast<CChordGridControl*>(CWnd::FromHandle(grid));
                        const POINT p = control->PointOf(4, 3);  // string 4, fret 3
                        QTest::mouseClick(platform::ui::qt::widgetOf(grid), Qt::LeftButton, Qt::NoModifier,
                                          QPoint(p.x, p.y));
                    },
                    [&](HWND d) { TypeIntoEditDialog(d, ChordDlg::kTime, QStringLiteral("3:1:000")); },
                    [&](HWND d) {
                        // Both values are read before OK is pressed, while the dialog still works
                        // on its own state.
                        fourthChecked = IsDlgButtonChecked(d, ChordDlg::kFirstFinger + 3) == BST_CHECKED;
                        fretDuring = chord.GetChordEntryFirst(4);  // the event itself is untouched
                        ClickEditDialogButton(d, IDOK);
                    }});
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 1);
    EXPECT_TRUE(fourthChecked);
    // The local starts at -1, so 0, the open string 4 of EMajor, also proves that the last step
    // ran.
    EXPECT_EQ(fretDuring, 0);
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"E7");
    EXPECT_EQ(chord.GetChordEntryFirst(4), 3);
    EXPECT_EQ(chord.GetChordEntrySecond(4), 3);
    // String 1 was not clicked and keeps the fret 2 it had in EMajor.
    EXPECT_EQ(chord.GetChordEntryFirst(1), 2);
    EXPECT_EQ(chord.GetTick(), 2 * 4 * 960) << "measure 3 of four quarters";
}

// The event has a name but no strings, which is the state in which Strum and Remove have nothing
// to work on. New gives the dialog a fingering, and Cancel must drop it together with the typed
// name and time.
TEST_F(ChordPropsDlgTest, ANewFingeringAndCancelLeaveTheEvent) {
    CEvent chord(CEvent::CHORD, u"Am");
    chord.SetTick(480);
    bool strumOffFirst = false, strumOnAfterNew = false;
    WhenDialogWith(ChordDlg::kStrum, {[&](HWND d) {
                                          strumOffFirst = !Enabled(d, ChordDlg::kStrum) && !Enabled(d, ChordDlg::kRemove);
                                          ClickEditDialogButton(d, ChordDlg::kNew);
                                      },
                                      [&](HWND d) {
                                          strumOnAfterNew = Enabled(d, ChordDlg::kStrum);
                                          TypeIntoEditDialog(d, ChordDlg::kName, QStringLiteral("Dm"));
                                      },
                                      [&](HWND d) { TypeIntoEditDialog(d, ChordDlg::kTime, QStringLiteral("9:1:000")); },
                                      [&](HWND d) { ClickEditDialogButton(d, IDCANCEL); }});
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 0);
    EXPECT_TRUE(strumOffFirst);
    EXPECT_TRUE(strumOnAfterNew);
    // Still no strings, although Strum was enabled after New: the new fingering lived in the
    // dialog alone.
    EXPECT_EQ(chord.GetChordSize(), 0);
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"Am");
    // Had 9:1:000 been taken over, the tick would be 8 * 4 * 960 = 30720.
    EXPECT_EQ(chord.GetTick(), 480);
}

TEST_F(ChordPropsDlgTest, TheLibrarysGroupsAndChordsAreOfferedAndAChosenChordReplacesTheFingering) {
    ASSERT_FALSE(std::filesystem::exists(LibraryCopy()));
    CEvent chord = EMajor();
    std::u16string groupShown;
    std::vector<std::u16string> groups, majorNames, minorNames;
    // Each flag starts at the value its check rejects, so a step that never ran fails the test.
    // deleteOffFirst and deleteOffWhileTyping hold the enabled state of the Delete button, so
    // false is the result wanted for them.
    bool addOnFirst = false, deleteOffFirst = true, deleteOnChosen = false, addOnUnknownGroup = false;
    bool deleteOffWhileTyping = true, emptyForUnknownGroup = false, bothOffInTheTimeBox = false;
    WhenDialogWith(ChordDlg::kStrum,
                   {[&](HWND d) {
                        groupShown = dialog_input::ShownText(d, ChordDlg::kGroup);
                        groups = Entries(d, ChordDlg::kGroup);
                        // Read before the pick below, since choosing another group replaces the
                        // names in this box.
                        majorNames = Entries(d, ChordDlg::kName);
                        addOnFirst = Enabled(d, ChordDlg::kAdd);
                        deleteOffFirst = Enabled(d, ChordDlg::kDelete);
                        Pick(d, ChordDlg::kGroup, 1);  // Minor
                    },
                    [&](HWND d) {
                        minorNames = Entries(d, ChordDlg::kName);
                        Pick(d, ChordDlg::kName, 5);  // Am
                    },
                    [&](HWND d) { SetFocus(GetDlgItem(d, ChordDlg::kTime)); },
                    [&](HWND d) {
                        // With the focus in the time box neither button applies; the focus then
                        // returns to the group box so that the next step can find Delete enabled
                        // again.
                        bothOffInTheTimeBox = !Enabled(d, ChordDlg::kAdd) && !Enabled(d, ChordDlg::kDelete);
                        SetFocus(GetDlgItem(d, ChordDlg::kGroup));
                    },
                    [&](HWND d) {
                        deleteOnChosen = Enabled(d, ChordDlg::kDelete);
                        // Typing over the chosen name: nothing chosen to delete any more.
                        SetFocus(GetDlgItem(d, ChordDlg::kName));
                        QTest::keyClicks(platform::ui::qt::widgetOf(GetDlgItem(d, ChordDlg::kName)), QStringLiteral("7"));
                    },
                    [&](HWND d) {
                        deleteOffWhileTyping = Enabled(d, ChordDlg::kDelete);
                        TypeIntoEditDialog(d, ChordDlg::kGroup, QStringLiteral("Jazz"));
                    },
                    [&](HWND d) {
                        // No group is called Jazz, so there are no chords to offer, yet Add stays
                        // enabled because the fingering could start that group.
                        emptyForUnknownGroup = Entries(d, ChordDlg::kName).empty();
                        addOnUnknownGroup = Enabled(d, ChordDlg::kAdd);
                        // Back to the Am of the Minor group, then OK.
                        Pick(d, ChordDlg::kGroup, 1);
                    },
                    [&](HWND d) { Pick(d, ChordDlg::kName, 5); },
                    [&](HWND d) { ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 1);
    EXPECT_TRUE(std::filesystem::exists(LibraryCopy())) << "the shipped library is copied into the settings";
    EXPECT_EQ(groupShown, resources::loadString(ChordDlg::kIdsDefaultGroup));
    EXPECT_EQ(groups, (std::vector<std::u16string>{u"Major", u"Minor", u"Seventh", u"Minor Seventh"}));
    EXPECT_EQ(majorNames, (std::vector<std::u16string>{u"C", u"D", u"E", u"F", u"G", u"A", u"B"}));
    EXPECT_EQ(minorNames, (std::vector<std::u16string>{u"Cm", u"Dm", u"Em", u"Fm", u"Gm", u"Am", u"Bm"}));
    EXPECT_TRUE(addOnFirst) << "a group chosen and a fingering to add";
    EXPECT_FALSE(deleteOffFirst) << "no chord of the group chosen yet";
    EXPECT_TRUE(bothOffInTheTimeBox);
    EXPECT_TRUE(deleteOnChosen);
    EXPECT_FALSE(deleteOffWhileTyping);
    EXPECT_TRUE(emptyForUnknownGroup);
    EXPECT_TRUE(addOnUnknownGroup);
    // Am: x 0/0 2/2 2/3 1/1 0/0 (fret, finger) from the lowest string.
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"Am");
    ASSERT_EQ(chord.GetChordSize(), 6);
    // Finger -1 marks a string that is not played. Strings 0 to 4 all differ from EMajor, so any
    // entry left over from the old fingering would show.
    const int am[6][2] = {{0, -1}, {0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(chord.GetChordEntryFirst(i), am[i][0]) << i;
        EXPECT_EQ(chord.GetChordEntrySecond(i), am[i][1]) << i;
    }
}

// No steps are queued, because the call has to return without a dialog to close.
TEST_F(ChordPropsDlgTest, ALibraryThatCannotBeReadIsReportedAndNoDialogShows) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // call. A copy that already exists is used as it is, not replaced by the shipped library.
    std::ofstream(LibraryCopy(), std::ios::binary) << "not a project";
    CEvent chord = EMajor();
    // Cleared so that the count below covers this call's messages alone.
    messages_.texts.clear();
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 0);
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], resources::loadString(16417));
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"E");
    EXPECT_EQ(chord.GetChordSize(), 6);
    EXPECT_EQ(vexil_test::visibleTopLevel<QDialog>(), nullptr);
}

}  // namespace
