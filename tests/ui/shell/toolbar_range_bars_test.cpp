// The loop, record, selection and transport toolbars through real input on the main window:
// fields edited in place with Tab moving on to the end field, the ranges kept ordered, fields
// re-formatted when the time display switches, disabled while recording or without a project,
// the record-mode list, the selection's hint 13, the transport toolbar's play-selection face and
// the wider fields of a Japanese user interface.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/xtime.h"
#include "tests/ui/shell/toolbar_test_support.h"

#include "platform/ui/system_info.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/toolbar_range_bars.h"
#include "ui/shell/toolbar_setting_bars.h"

namespace {

using toolbar_test::BarText;
using toolbar_test::BarUticks;

class RangeBarsTest : public toolbar_test::ToolbarTest {
protected:
    // Measures and beats count from 1 and ticks from 0, so Ticks(2, 1, 0) is the position a field
    // shows as 2:01:000. The result is in whole ticks; the model's setters and getters take the
    // finer unit that BarUticks makes of it.
    std::int32_t Ticks(int measure, int beat, int tick) {
        std::int32_t ticks = 0;
        seq_->MbtToTicks(&ticks, measure, beat, tick);
        return ticks;
    }
    // Reads the whole property set, changes two members and writes it back, so the other shuttle
    // settings survive. The two times are in BarUticks units and are passed on without being put
    // in order.
    void SetPlayRange(std::int64_t from, std::int64_t thru) {
        CSeqShuttleProps range = seq_->GetShuttleProps();
        range.from = from;
        range.thru = thru;
        seq_->SetShuttleProps(range);
    }
    // Every time field of the three bars, in the order loop, record, selection.
    std::vector<CFakeEdit*> TimeFields() {
        // Callers rely on this order by index: 0 and 1 are loop, 2 and 3 record, 4 and 5
        // selection. The pointers refer to controls of the present window and must be fetched
        // again after the window is rebuilt.
        std::vector<CFakeEdit*> fields;
        for (int row : {toolbar_test::kLoopRow, toolbar_test::kRecordRow, toolbar_test::kSelectRow}) {
            auto* bar = ShownBar<CTimePairBar>(row);
            fields.push_back(&bar->GetField(0));
            fields.push_back(&bar->GetField(1));
        }
        return fields;
    }
};

TEST_F(RangeBarsTest, APlayRangeStartPastTheEndTakesTheEndOneTickAlongAndTabOpensTheEnd) {
    auto* loop = ShownBar<CToolBarLoop>(toolbar_test::kLoopRow);
    ASSERT_NE(loop, nullptr);
    SetPlayRange(BarUticks(Ticks(2, 1, 0)), BarUticks(Ticks(3, 1, 0)));
    Idle();
    EXPECT_EQ(BarText(loop->GetField(0)), u"2:01:000");
    EXPECT_EQ(BarText(loop->GetField(1)), u"3:01:000");

    // These are filled inside the steps, since the editor exists only while EditField runs, and
    // are checked afterwards. The starting values fail the checks if a step never gets that far.
    bool startHiddenWhileEdited = false;
    bool endEditedAfterTab = false;
    std::u16string endShownBeforeItsEdit;
    COLORREF editorBack = platform::ui::CLR_INVALID;
    QColor editorText;
    EditField(loop->GetField(0),
              {[&] {
                   CCellPropEditCtrl* editor = loop->GetActiveEditor();
                   if (!editor)
                       return false;
                   startHiddenWhileEdited = !loop->GetField(0).IsWindowVisible();
                   // The editor is painted in the bar's value colours.
                   editor->Invalidate();
                   // Painting has to happen now, or the pixel read next could predate the editor's
                   // own drawing.
                   editor->UpdateWindow();
                   editorBack = platform::ui::clientPixel(editor->m_hWnd, 3, 3);
                   // The text colour comes from the line edit's palette, because a single pixel
                   // may miss the glyphs.
                   if (auto* line = platform::ui::qt::widgetOf(editor->m_hWnd)->findChild<QLineEdit*>())
                       editorText = line->palette().color(QPalette::Text);
                   // Type only builds a step, so it is called at once and its result decides
                   // whether this step is finished.
                   return Type(loop, QStringLiteral("5:01:000"), Qt::Key_Tab)();
               },
               [&] {
                   // The end field's editor runs over the end field, which shows the moved end.
                   CCellPropEditCtrl* editor = loop->GetActiveEditor();
                   // An active editor alone could still be the start field's; the hidden end field
                   // proves that Tab has moved on.
                   if (!editor || loop->GetField(1).IsWindowVisible())
                       return false;
                   endEditedAfterTab = true;
                   // Read before Escape, so the text is the end as the start edit left it and not
                   // a result of the second edit.
                   endShownBeforeItsEdit = BarText(loop->GetField(1));
                   vexil_test::typeKey(editor->m_hWnd, Qt::Key_Escape);
                   return true;
               }});
    EXPECT_TRUE(startHiddenWhileEdited);
    EXPECT_EQ(editorBack, RGB(0, 0, 0));
    const COLORREF text = GetColorFromTable(CToolBarFamily::kColorValueText);
    // A COLORREF keeps red in the lowest byte, then green, then blue, while QColor takes the three
    // separately.
    EXPECT_EQ(editorText, QColor(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF));
    EXPECT_TRUE(endEditedAfterTab);
    // The start went to 5:01:000, past the old end at 3:01:000, so the end follows to one tick
    // later. The record and selection bars differ here: their end moves onto the start itself.
    EXPECT_EQ(endShownBeforeItsEdit, u"5:01:001");
    EXPECT_EQ(loop->GetActiveEditor(), nullptr);
    EXPECT_TRUE(loop->GetField(0).IsWindowVisible());
    EXPECT_TRUE(loop->GetField(1).IsWindowVisible());
    EXPECT_EQ(seq_->GetShuttleProps().from, BarUticks(Ticks(5, 1, 0)));
    // The 1 is added before the conversion, so it is one whole tick and not one of the model's
    // finer units.
    EXPECT_EQ(seq_->GetShuttleProps().thru, BarUticks(Ticks(5, 1, 0) + 1));
    // One hint for the two editors opened: the start edit committed by Tab sends it, the end edit
    // dropped by Escape sends none.
    EXPECT_EQ(shell_.hints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));
    EXPECT_EQ(GetFocus(), frame_->m_hWnd) << "the main window takes the keyboard back";

    // An end typed before the start takes the start back with it.
    EditField(loop->GetField(1), {Type(loop, QStringLiteral("4:01:000"), Qt::Key_Return)});
    EXPECT_EQ(seq_->GetShuttleProps().from, BarUticks(Ticks(4, 1, 0)));
    // The end at 4:01:000 lies before the start at 5:01:000, and the start comes back to the same
    // time. An empty range is kept in this direction, with no extra tick.
    EXPECT_EQ(seq_->GetShuttleProps().thru, BarUticks(Ticks(4, 1, 0)));
    EXPECT_EQ(BarText(loop->GetField(0)), u"4:01:000");
}

// In the desktop's high-contrast mode the field editors leave their colours to the flat bar (the
// loop bar answers nothing of its own), except the select bar's, which keeps the black brush
// without setting colours; the main frame hears of the switch and keeps the flag.
class HighContrastBarsTest : public RangeBarsTest {
protected:
    struct Answer {
        // The value -1 means that no request was made, which lets a test tell a step that never
        // ran from a real answer.
        LRESULT brush = -1;
        COLORREF text = 0;
    };
    void TearDown() override {
        // TearDown also runs after a failed ASSERT has left the test early, so the switch cannot
        // leak into the next test.
        platform::ui::setHighContrast(false);
        RangeBarsTest::TearDown();
    }
    // The colour request the editor of `bar` makes while `field` is edited, on a DC with marked
    // colours.
    Answer EditAndAsk(CToolBarFamily* bar, CWnd& field) {
        // The request is sent by hand from within the edit, because the editor handle it needs
        // exists only then. Escape ends the edit without storing anything, so a test can ask again
        // with the same range.
        Answer seen;
        EditField(field, {[&] {
                      CCellPropEditCtrl* editor = bar->GetActiveEditor();
                      if (!editor)
                          return false;
                      const HDC dc = CreateCompatibleDC(nullptr);
                      // A marker colour: if the text colour still reads 4, 5, 6 afterwards, the
                      // bar set none.
                      SetTextColor(dc, RGB(4, 5, 6));
                      seen.brush = bar->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(editor->m_hWnd));
                      // The colour is an attribute of the DC and must be read before the DC is
                      // deleted.
                      seen.text = GetTextColor(dc);
                      DeleteDC(dc);
                      vexil_test::typeKey(editor->m_hWnd, Qt::Key_Escape);
                      return true;
                  }});
        return seen;
    }
    // A stock brush keeps one handle, so comparing handles is enough. Both constants are read when
    // the fixture is constructed, before a test turns high contrast on.
    const LRESULT black = reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
    const COLORREF value = GetColorFromTable(CToolBarFamily::kColorValueText);
};

TEST_F(HighContrastBarsTest, TheLoopBarsEditorLeavesItsColoursToTheFlatBar) {
    auto* loop = ShownBar<CToolBarLoop>(toolbar_test::kLoopRow);
    ASSERT_NE(loop, nullptr);
    SetPlayRange(BarUticks(Ticks(2, 1, 0)), BarUticks(Ticks(3, 1, 0)));
    Idle();
    Answer a = EditAndAsk(loop, loop->GetField(0));
    EXPECT_EQ(a.brush, black);
    EXPECT_EQ(a.text, value);
    platform::ui::setHighContrast(true);
    // Neither Idle nor a pump comes between the switch and this check, so the frame has to hear of
    // it within the call.
    EXPECT_TRUE(frame_->IsHighContrast()) << "the frame heard the settings change";
    a = EditAndAsk(loop, loop->GetField(0));
    // Without this check the next one would also pass for an edit that never took place, as -1 is
    // not the black brush either.
    EXPECT_NE(a.brush, -1) << "the editor was asked";
    EXPECT_NE(a.brush, black) << "left to the flat bar";
    EXPECT_NE(a.text, value);
    platform::ui::setHighContrast(false);
    EXPECT_FALSE(frame_->IsHighContrast());
}

TEST_F(HighContrastBarsTest, TheSelectBarsEditorKeepsTheBlackBrushWithoutColours) {
    auto* select = ShownBar<CToolBarSelect>(toolbar_test::kSelectRow);
    ASSERT_NE(select, nullptr);
    // The selection's times come from the shell and not from the sequence, so the test sets both
    // of them and the flag that says they exist.
    shell_.hasSelectionTimes = TRUE;
    shell_.selectionFromTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(2, 1, 0)));
    shell_.selectionThruTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(3, 1, 0)));
    Idle();
    platform::ui::setHighContrast(true);
    Answer a = EditAndAsk(select, select->GetField(0));
    EXPECT_EQ(a.brush, black);
    EXPECT_EQ(a.text, RGB(4, 5, 6)) << "no colours set";
    platform::ui::setHighContrast(false);
    // The same edit with the mode off gets the value colour again, which ties the missing colour
    // to the mode and not to the bar.
    a = EditAndAsk(select, select->GetField(0));
    EXPECT_EQ(a.brush, black);
    EXPECT_EQ(a.text, value);
}

TEST_F(RangeBarsTest, LoopRecordingFieldsKeepStartAndEndOrderedAndNotifyEveryDocument) {
    auto* record = ShownBar<CToolBarRecord>(toolbar_test::kRecordRow);
    ASSERT_NE(record, nullptr);
    // The record bar's range is the sequence's loop start and end, separate from the shuttle range
    // behind the loop bar.
    seq_->SetLoopStart(BarUticks(Ticks(2, 1, 0)));
    seq_->SetLoopEnd(BarUticks(Ticks(3, 1, 0)) + 0x8000);  // half a tick shows rounded up
    Idle();
    // A tick is 0x10000 units, so the end lies half a tick after 3:01:000 and the field shows the
    // next tick.
    EXPECT_EQ(BarText(record->GetField(1)), u"3:01:001");

    EditField(record->GetField(0), {Type(record, QStringLiteral("6:01:000"), Qt::Key_Return)});
    EXPECT_EQ(seq_->GetLoopStart(), BarUticks(Ticks(6, 1, 0)));
    EXPECT_EQ(seq_->GetLoopEnd(), BarUticks(Ticks(6, 1, 0))) << "the end moves to a start past it";
    // Changes to this range are recorded in allDocHints, not in the hints list that the loop bar's
    // edits fill.
    EXPECT_EQ(shell_.allDocHints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));

    // Tab after the start edits the end; an end before the start takes the start along.
    EditField(record->GetField(0), {Type(record, QStringLiteral("7:01:000"), Qt::Key_Tab),
                                    [&] { return record->GetField(1).IsWindowVisible() ? false
                                                                                      : Type(record, QStringLiteral("2:01:000"), Qt::Key_Return)(); }});
    // Tab first stored 7:01:000 as the start; the end typed afterwards, 2:01:000, lies before it
    // and pulls the start back.
    EXPECT_EQ(seq_->GetLoopStart(), BarUticks(Ticks(2, 1, 0)));
    EXPECT_EQ(seq_->GetLoopEnd(), BarUticks(Ticks(2, 1, 0)));
    // One notice from the first edit, one from the start committed by Tab and one from the end.
    EXPECT_EQ(shell_.allDocHints.size(), 3u);
}

TEST_F(RangeBarsTest, EveryTimeFieldIsFormattedAgainWhenTheTimeDisplaySwitches) {
    // The six fields get six different times, measures 2 to 7, so a field that shows another's
    // value is noticed.
    SetPlayRange(BarUticks(Ticks(2, 1, 0)), BarUticks(Ticks(3, 1, 0)));
    seq_->SetLoopStart(BarUticks(Ticks(4, 1, 0)));
    seq_->SetLoopEnd(BarUticks(Ticks(5, 1, 0)));
    shell_.hasSelectionTimes = TRUE;
    shell_.selectionFromTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(6, 1, 0)));
    shell_.selectionThruTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(7, 1, 0)));
    const std::vector<CFakeEdit*> fields = TimeFields();
    Idle();
    std::vector<std::u16string> musical;
    for (CFakeEdit* field : fields)
        musical.push_back(BarText(*field));
    EXPECT_EQ(musical, (std::vector<std::u16string>{u"2:01:000", u"3:01:000", u"4:01:000", u"5:01:000", u"6:01:000",
                                                   u"7:01:000"}));

    // The setting is shared and changed directly, with no hint sent, so the idle pass alone has to
    // notice the switch.
    GetPropDisplaySettings().smpteDisplay = TRUE;
    Idle();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::u16string text = BarText(*fields[i]);
        EXPECT_NE(text, musical[i]) << "field " << i;
        // Time code has hours, minutes, seconds and frames, hence three colons; measure, beat and
        // tick need only two.
        EXPECT_EQ(std::count(text.begin(), text.end(), u':'), 3) << "field " << i << " shows time code";
    }
    // Checks the way back and also restores the shared setting for the tests that follow.
    GetPropDisplaySettings().smpteDisplay = FALSE;
    Idle();
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(BarText(*fields[i]), musical[i]);
}

TEST_F(RangeBarsTest, RecordingDisablesTheLoopAndRecordFieldsAndNoProjectDisablesThemAll) {
    const std::vector<CFakeEdit*> fields = TimeFields();
    auto enabled = [&] {
        // The enabled state is brought up to date on idle, so each reading starts with a pass.
        Idle();
        std::vector<bool> states;
        for (CFakeEdit* field : fields)
            states.push_back(field->IsWindowEnabled() != FALSE);
        return states;
    };
    EXPECT_EQ(enabled(), std::vector<bool>(6, true));
    shell_.recording = TRUE;
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, true, true}));
    // A disabled field takes no click: nothing is edited.
    QTest::mouseClick(platform::ui::qt::widgetOf(fields[0]->m_hWnd), Qt::LeftButton, {}, QPoint(4, 4));
    // Lets the events of the click run, so that an editor about to open would be there when the
    // next line looks for it.
    shell_test::pump();
    EXPECT_EQ(ShownBar<CToolBarLoop>(toolbar_test::kLoopRow)->GetActiveEditor(), nullptr);
    // Recording is cleared first, so that the missing project alone accounts for the last result.
    shell_.recording = FALSE;
    shell_.active = nullptr;
    EXPECT_EQ(enabled(), std::vector<bool>(6, false));
}

TEST_F(RangeBarsTest, TheRecordModeListShowsAndSetsTheModeAndRestsWhilePlaying) {
    auto* record = ShownBar<CToolBarRecord>(toolbar_test::kRecordRow);
    ASSERT_NE(record, nullptr);
    CComboBoxCD& mode = record->GetModeCombo();
    auto shown = [&] {
        // The list follows the model on idle. CB_GETCURSEL gives -1 when no entry is selected.
        Idle();
        return static_cast<int>(mode.SendMessage(CB_GETCURSEL, 0, 0));
    };
    seq_->SetRecordMode(2);
    EXPECT_EQ(shown(), 1) << "any mode but 0 shows as replace";
    seq_->SetRecordMode(0);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(BarText(mode), u"Add to what is there");

    Choose(mode, 1);
    EXPECT_EQ(seq_->GetRecordMode(), 1);
    // Setting the mode directly on the sequence above left this count at 0; only a choice in the
    // list marks the project as modified.
    EXPECT_EQ(shell_.modifiedMarks, 1);
    EXPECT_EQ(GetFocus(), frame_->m_hWnd);
    Choose(mode, 0);
    EXPECT_EQ(seq_->GetRecordMode(), 0);
    EXPECT_EQ(shell_.modifiedMarks, 2);

    shell_.playing = TRUE;
    Idle();
    EXPECT_FALSE(mode.IsWindowEnabled());
    // Playing also disables the list, so it is cleared before the case without a project is
    // checked.
    shell_.playing = FALSE;
    shell_.active = nullptr;
    EXPECT_EQ(shown(), -1);
    EXPECT_FALSE(mode.IsWindowEnabled());
}

TEST_F(RangeBarsTest, SelectionFieldsSetTheRangeInOrderAndAnnounceTheChange) {
    auto* select = ShownBar<CToolBarSelect>(toolbar_test::kSelectRow);
    ASSERT_NE(select, nullptr);
    shell_.hasSelectionTimes = TRUE;
    shell_.selectionFromTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(2, 1, 0)));
    shell_.selectionThruTime = CXTime(seq_->GetTimeServer(), BarUticks(Ticks(3, 1, 0)));
    shell_.recording = TRUE;  // the selection may change while recording
    Idle();
    EXPECT_EQ(BarText(select->GetField(0)), u"2:01:000");

    EditField(select->GetField(0), {Type(select, QStringLiteral("2:03:000"), Qt::Key_Return)});
    EXPECT_EQ(shell_.selectionFromTime.GetTicks64(), BarUticks(Ticks(2, 3, 0)));
    // The new start, 2:03:000, is still before the end, so the end stays where it was.
    EXPECT_EQ(shell_.selectionThruTime.GetTicks64(), BarUticks(Ticks(3, 1, 0)));
    // Stops the test before the two recorded lists are indexed. They run side by side: notices
    // holds the hint, senders the object that sent it.
    ASSERT_EQ(document_->notices.size(), 1u);
    EXPECT_EQ(document_->notices[0].first, 13);
    EXPECT_EQ(document_->senders[0], static_cast<void*>(select));

    // A start past the end takes the end along; Tab then edits the end.
    EditField(select->GetField(0), {Type(select, QStringLiteral("4:01:000"), Qt::Key_Tab),
                                    [&] {
                                        if (select->GetField(1).IsWindowVisible())
                                            return false;
                                        // The end edit is dropped, so the values below come from
                                        // the start edit alone.
                                        vexil_test::typeKey(select->GetActiveEditor()->m_hWnd, Qt::Key_Escape);
                                        return true;
                                    }});
    EXPECT_EQ(shell_.selectionFromTime.GetTicks64(), BarUticks(Ticks(4, 1, 0)));
    EXPECT_EQ(shell_.selectionThruTime.GetTicks64(), BarUticks(Ticks(4, 1, 0)));
    EXPECT_EQ(BarText(select->GetField(1)), u"4:01:000");
    // The start committed by Tab adds the second notice; the cancelled end edit adds none.
    EXPECT_EQ(document_->notices.size(), 2u);
}

TEST_F(RangeBarsTest, TheTransportToolbarsPlayButtonShowsItsOwnFaceWhileTheSelectionPlays) {
    auto* transport = ShownBar<CToolBarTransport>(toolbar_test::kTransportRow);
    ASSERT_NE(transport, nullptr);
    ASSERT_NE(transport->GetPlaySelectionFaces(), nullptr);
    RECT play{};
    transport->GetItemRect(CToolBarTransport::kPlayButton, &play);
    // The bracket at the left of the play-selection face.
    auto bracketPixel = [&] {
        // The order matters: idle brings the button's state up to date, UpdateWindow paints it,
        // and only then does the pixel mean something.
        Idle();
        transport->UpdateWindow();
        return platform::ui::clientPixel(transport->m_hWnd, play.left + 3, play.top + 10);
    };
    const COLORREF green = RGB(20, 140, 60);
    // The ordinary face is tested only for not being this green at that point, so the rest of its
    // drawing is left open.
    EXPECT_NE(bracketPixel(), green);
    shell_.playSelection = TRUE;
    EXPECT_EQ(bracketPixel(), green);
    shell_.playSelection = FALSE;
    EXPECT_NE(bracketPixel(), green);
}

TEST_F(RangeBarsTest, AJapaneseUserInterfaceMakesTheFieldsWider) {
    // The six time fields and the tempo field are two characters wider, the count-in field one.
    auto widths = [&] {
        // Fetched on each call, because the window is replaced between the two measurements and
        // the earlier pointers would refer to controls that are gone.
        const std::vector<CFakeEdit*> timeFields = TimeFields();
        std::vector<CWnd*> fields(timeFields.begin(), timeFields.end());
        fields.push_back(&ShownBar<CToolBarTempo>(toolbar_test::kTempoRow)->GetField());
        fields.push_back(&ShownBar<CToolBarMetronome>(toolbar_test::kMetronomeRow)->GetField());
        std::vector<int> out;
        for (CWnd* field : fields) {
            RECT r{};
            field->GetWindowRect(&r);
            // The rectangle is in screen coordinates; the difference does not depend on where the
            // window stands.
            out.push_back(r.right - r.left);
        }
        return out;
    };
    const std::vector<int> english = widths();
    // The language is given when the window is made, so the second measurement needs a new window.
    DestroyWindow();
    MakeWindow(TRUE);
    const std::vector<int> japanese = widths();
    const int oneChar = GetDisplayFonts().avgCharWidth;
    // Guards the division below against a zero character width.
    ASSERT_GT(oneChar, 0);
    std::vector<int> wider;
    // The shorter length bounds the index; a missing field then makes the result too short and the
    // final comparison fails.
    for (std::size_t i = 0; i < english.size() && i < japanese.size(); ++i)
        wider.push_back((japanese[i] - english[i]) / oneChar);
    // With a character width of 7, a time field 14 pixels wider gives 2. The division drops any
    // remainder, so 15 pixels would give 2 as well.
    EXPECT_EQ(wider, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 1}));
}

}  // namespace
