// The chord dialog by real input: the name typed and a string fingered on the grid (the finger
// radio following the grid's next finger) reach the event on OK; a new fingering made and
// Cancel leave the event as it was, and the fingering buttons wait for a fingering.
#include <QApplication>
#include <QTest>

#include "model/events/chord_data.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/tracks/chord_props_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using ChordDlg = CChordPropsDlg;
using dialog_input::ClickEditDialogButton;
using dialog_input::TypeIntoEditDialog;
using dialog_input::WhenDialogWith;

class ChordPropsDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }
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

    CBaseApp app_{u"Vexil", u"4.0"};
};

TEST_F(ChordPropsDlgTest, TheNameAndAFingeredStringReachTheEventOnOk) {
    CEvent chord = EMajor();
    bool fourthChecked = false;
    std::int8_t fretDuring = -1;
    WhenDialogWith(ChordDlg::kStrum,
                   {[&](HWND d) {
                        // Typed after the name shown.
                        SetFocus(GetDlgItem(d, ChordDlg::kName));
                        QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(d, ChordDlg::kName)), Qt::Key_End);
                        QTest::keyClicks(platform::ui::qt::widgetOf(GetDlgItem(d, ChordDlg::kName)), QStringLiteral("7"));
                    },
                    [&](HWND d) { ClickEditDialogButton(d, ChordDlg::kFirstFinger + 2); },  // finger 3
                    [&](HWND d) {
                        HWND grid = GetDlgItem(d, ChordDlg::kGrid);
                        auto* control = static_cast<CChordGridControl*>(CWnd::FromHandle(grid));
                        const POINT p = control->PointOf(4, 3);  // string 4, fret 3
                        QTest::mouseClick(platform::ui::qt::widgetOf(grid), Qt::LeftButton, Qt::NoModifier,
                                          QPoint(p.x, p.y));
                    },
                    [&](HWND d) {
                        fourthChecked = IsDlgButtonChecked(d, ChordDlg::kFirstFinger + 3) == BST_CHECKED;
                        fretDuring = chord.GetChordEntryFirst(4);  // the event itself is untouched
                        ClickEditDialogButton(d, IDOK);
                    }});
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 1);
    EXPECT_TRUE(fourthChecked);
    EXPECT_EQ(fretDuring, 0);
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"E7");
    EXPECT_EQ(chord.GetChordEntryFirst(4), 3);
    EXPECT_EQ(chord.GetChordEntrySecond(4), 3);
    EXPECT_EQ(chord.GetChordEntryFirst(1), 2);
}

TEST_F(ChordPropsDlgTest, ANewFingeringAndCancelLeaveTheEvent) {
    CEvent chord(CEvent::CHORD, u"Am");
    bool strumOffFirst = false, strumOnAfterNew = false;
    WhenDialogWith(ChordDlg::kStrum, {[&](HWND d) {
                                          strumOffFirst = !IsWindowEnabled(GetDlgItem(d, ChordDlg::kStrum)) &&
                                                          !IsWindowEnabled(GetDlgItem(d, ChordDlg::kRemove));
                                          ClickEditDialogButton(d, ChordDlg::kNew);
                                      },
                                      [&](HWND d) {
                                          strumOnAfterNew = IsWindowEnabled(GetDlgItem(d, ChordDlg::kStrum)) != FALSE;
                                          TypeIntoEditDialog(d, ChordDlg::kName, QStringLiteral("Dm"));
                                      },
                                      [&](HWND d) { ClickEditDialogButton(d, IDCANCEL); }});
    EXPECT_EQ(RunChordPropsDialog(&chord, nullptr, nullptr), 0);
    EXPECT_TRUE(strumOffFirst);
    EXPECT_TRUE(strumOnAfterNew);
    EXPECT_EQ(chord.GetChordSize(), 0);
    EXPECT_EQ(std::u16string(chord.GetChord()->name.GetString()), u"Am");
}

}  // namespace
