// The meter/key view and dialog in the program, driven by real clicks and keys: the rows, the
// time range a selection spans, the first change that cannot be deleted, inserting at a measure
// that has a change (replacing it) and at a new one, editing and deleting with undo and redo,
// the dialog's ranges and its meter and key flags.
#include "tests/ui/views/time/time_views_fixture.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

namespace time_views_test {
namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;
using dialog_input::WhenDialogWith;

// Fixture for the tests of the meter/key list and its dialog. A test builds a project with known
// changes, sends clicks and keys to the list, and then checks both the list's rows and the meter
// map held by seq. A step that opens the dialog first registers what is to be done in it, since
// the key press that opens it does not return until the dialog is closed.
class MeterKeyViewTest : public TimeViewsTest {
protected:
    // 4/4 from measure 1, 3/4 in two sharps from measure 5, 6/8 from measure 9.
    CMeterKeyView* ThreeChanges() {
        // The new project supplies the 4/4 change at measure 1, so the two inserts below become
        // rows 1 and 2. EXPECT is used because ASSERT cannot appear in a function that returns a
        // value.
        NewProject();
        meter = seq->GetMeterMap();
        EXPECT_NE(meter->InsertEntry(Entry(5, 3, 2, 2)), 0);
        EXPECT_NE(meter->InsertEntry(Entry(9, 6, 3, 0)), 0);
        return OpenView<CMeterKeyView>(ID_VIEW_METER_KEY);
    }
    // The denominator is given as a power of two: code 2 is a quarter (1 << 2 = 4) and code 3 an
    // eighth (1 << 3 = 8). A positive key counts sharps. The start tick is not filled in here, so
    // compare only the other fields with such an entry.
    static CMeterEntry Entry(int measure, int beats, int code, int key) {
        CMeterEntry e;
        e.measure = measure;
        e.beats = beats;
        e.denominatorCode = code;
        e.key = key;
        return e;
    }
    std::int32_t Start(int i) { return meter->GetEntry(i)->startTick; }
    // Selection and now times carry 16 fractional bits below the tick. The value is widened before
    // the shift, because a tick of 32768 or more would overflow 32 bits.
    std::int64_t U(std::int32_t tick) { return std::int64_t{tick} << 16; }
    // Focus is set first so that the key reaches the control as it would from a user; on a combo
    // box one Down moves the choice by one entry.
    static void KeyInControl(HWND dialog, int id, Qt::Key key) {
        const HWND control = GetDlgItem(dialog, id);
        SetFocus(control);
        QTest::keyClick(platform::ui::qt::widgetOf(control), key);
    }

    // Belongs to seq. The tests read it again after each undo or redo before using it, so no check
    // rests on a pointer from before the step.
    CMeterMap* meter = nullptr;
};

TEST_F(MeterKeyViewTest, RowsSelectTheirSpanAndTheFirstChangeStays) {
    CMeterKeyView* view = ThreeChanges();
    ASSERT_NE(view, nullptr);
    CMeterKeyListBox* list = view->GetList();
    ASSERT_EQ(list->GetCount(), 3);
    // Twelve characters cover the measure in five places, a tab, the meter as two places on each
    // side of the slash, and a tab. What follows is the key's text, compared separately below.
    EXPECT_EQ(list->GetRowText(1).Left(12), CString(u"    5\t 3/ 4\t"));
    EXPECT_EQ(list->GetRowText(2).Left(12), CString(u"    9\t 6/ 8\t"));
    EXPECT_EQ(list->GetRowText(1).Mid(12), CString(view->RowText(Entry(5, 3, 2, 2)).Mid(12)));
    EXPECT_NE(list->GetRowText(1).Mid(12), list->GetRowText(2).Mid(12)) << "two sharps against none";

    ClickRow(list, 1);
    EXPECT_EQ(From(), U(Start(1)));
    EXPECT_EQ(Thru(), U(Start(2) - 1)) << "one tick before the next change";
    EXPECT_EQ(seq->GetNowTicks(), U(Start(1)));
    // The last change: to one tick past the later of the project's end and its start.
    ClickRow(list, 2);
    EXPECT_EQ(From(), U(Start(2)));
    // The project holds nothing that reaches past measure 9, so the later of the two is the
    // change's own start.
    EXPECT_EQ(Thru(), U(Start(2) + 1));

    // Row 0 selected: delete is disabled and its key beeps.
    ClickRow(list, 0);
    // Control adds row 2 to the selection. That row could be deleted by itself, but row 0 in the
    // selection blocks the whole command.
    ClickRow(list, 2, Qt::ControlModifier);
    EXPECT_FALSE(Enabled(view, CMeterKeyView::kDelete));
    // The counter keeps running across tests, so only its increase is checked.
    const unsigned beeps = platform::ui::beepCount();
    KeyIn(list, Qt::Key_Delete);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(meter->GetEntryCount(), 3);
    // Opening the view a second time must bring back the same one, not make another.
    EXPECT_EQ(OpenView<CMeterKeyView>(ID_VIEW_METER_KEY), view);
    EXPECT_EQ(CountViews(ID_VIEW_METER_KEY), 1);
}

TEST_F(MeterKeyViewTest, InsertReplacesAChangeAtTheSameMeasureOrAddsOneWithUndo) {
    CMeterKeyView* view = ThreeChanges();
    ASSERT_NE(view, nullptr);
    CMeterKeyListBox* list = view->GetList();
    // The now time inside measure 6: the dialog offers measure 6 with the 3/4 in force.
    seq->SetNowTicks(U(Start(1) + 3 * 960 + 100));
    std::u16string shownMeasure, shownBeats;
    // Registered before the Insert key, which blocks while the dialog is up. The offered values
    // are read before 5 is typed over the beats; the second step then presses OK.
    WhenDialogWith(CMeterKeyDlg::kBeats, {[&](HWND d) {
                                              shownMeasure = dialog_input::ShownText(d, CMeterKeyDlg::kMeasure);
                                              shownBeats = dialog_input::ShownText(d, CMeterKeyDlg::kBeats);
                                              TypeIntoEditDialog(d, CMeterKeyDlg::kBeats, "5");
                                          },
                                          [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    KeyIn(list, Qt::Key_Insert);
    // A 3/4 measure lasts 3 * 960 = 2880 ticks, so a now time 2980 ticks past the start of measure
    // 5 lies 100 ticks into measure 6.
    EXPECT_EQ(shownMeasure, u"6");
    EXPECT_EQ(shownBeats, u"3");
    ASSERT_EQ(meter->GetEntryCount(), 4);
    // Entries stay sorted by measure: 1, 5, 6, 9. The new one takes index 2 and moves measure 9 to
    // index 3.
    EXPECT_EQ(meter->GetEntry(2)->measure, 6);
    EXPECT_EQ(meter->GetEntry(2)->beats, 5);
    EXPECT_EQ(seq->GetNowTicks(), U(Start(2))) << "the now time at the new change's start";
    EXPECT_EQ(list->GetCount(), 4);

    // At measure 5, which has a change: it is replaced.
    seq->SetNowTicks(U(Start(1)));
    WhenDialogWith(CMeterKeyDlg::kBeats, {[](HWND d) { TypeIntoEditDialog(d, CMeterKeyDlg::kBeats, "7"); },
                                          [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    KeyIn(list, Qt::Key_Insert);
    // Still four: the entry at measure 5 was overwritten, with no second one beside it.
    ASSERT_EQ(meter->GetEntryCount(), 4);
    EXPECT_EQ(meter->GetEntry(1)->beats, 7);
    UndoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntry(1)->beats, 3);
    RedoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntry(1)->beats, 7);
    // The first undo takes back the replacement at measure 5, the second the insertion at measure
    // 6, which leaves the three changes of the start.
    UndoKey();
    UndoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntryCount(), 3);
    EXPECT_EQ(list->GetCount(), 3) << "the list follows undo";
}

TEST_F(MeterKeyViewTest, EditAndDeleteWithUndoAndRedo) {
    CMeterKeyView* view = ThreeChanges();
    ASSERT_NE(view, nullptr);
    CMeterKeyListBox* list = view->GetList();
    ClickRow(list, 1);
    // Starts as TRUE so that the check below fails if the dialog step never ran.
    BOOL measureEnabled = TRUE;
    WhenDialogWith(CMeterKeyDlg::kBeats, {[&](HWND d) {
                                              measureEnabled = IsWindowEnabled(GetDlgItem(d, CMeterKeyDlg::kMeasure));
                                              KeyInControl(d, CMeterKeyDlg::kKey, Qt::Key_Down);
                                          },
                                          [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    KeyIn(list, Qt::Key_Return);
    EXPECT_FALSE(measureEnabled) << "the measure of an existing change is not edited";
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntry(1)->key, 3);
    // Only the key was touched, from 2 to 3 sharps; the beats must come through the dialog
    // unchanged.
    EXPECT_EQ(meter->GetEntry(1)->beats, 3);
    UndoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntry(1)->key, 2);
    RedoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntry(1)->key, 3);

    ClickRow(list, 1);
    // Rows 1 and 2 without row 0, so delete is allowed here.
    ClickRow(list, 2, Qt::ControlModifier);
    KeyIn(list, Qt::Key_Delete);
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntryCount(), 1);
    EXPECT_EQ(list->GetCount(), 1);
    // One undo brings both deleted changes back, so the deletion is a single step however many
    // rows it took.
    UndoKey();
    meter = seq->GetMeterMap();
    EXPECT_EQ(meter->GetEntryCount(), 3);
    RedoKey();
    EXPECT_EQ(seq->GetMeterMap()->GetEntryCount(), 1);
}

TEST_F(MeterKeyViewTest, DialogFlagsAndRanges) {
    NewProject();
    // One dialog run: the label for failures, the action before OK, the flags expected afterwards
    // and the entry expected back.
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        BOOL meter, key;
        CMeterEntry expected;
    };
    // Each case starts from measure 3, 4/4, no sharps. One Down turns key 0 into 1, or denominator
    // code 2 into 3, and sets just that flag; a new measure sets both, since meter and key both
    // move with it.
    const std::vector<Case> cases = {
        {"key only", [](HWND d) { KeyInControl(d, CMeterKeyDlg::kKey, Qt::Key_Down); }, FALSE, TRUE, Entry(3, 4, 2, 1)},
        {"measure: both", [](HWND d) { TypeIntoEditDialog(d, CMeterKeyDlg::kMeasure, "4"); }, TRUE, TRUE,
         Entry(4, 4, 2, 0)},
        {"denominator: meter only", [](HWND d) { KeyInControl(d, CMeterKeyDlg::kDenominator, Qt::Key_Down); }, TRUE,
         FALSE, Entry(3, 4, 3, 0)},
        {"nothing", [](HWND) {}, FALSE, FALSE, Entry(3, 4, 2, 0)},
    };
    for (const Case& c : cases) {
        CMeterEntry entry = Entry(3, 4, 2, 0);
        // 2 is neither TRUE nor FALSE, so a flag the dialog fails to write is caught, even in the
        // case where nothing changes.
        BOOL meterFlag = 2, keyFlag = 2;
        CMeterKeyDlg dialog(&entry, TRUE, &meterFlag, &keyFlag, nullptr);
        WhenDialogWith(CMeterKeyDlg::kBeats, {c.act, [](HWND d) { ClickEditDialogButton(d, IDOK); }});
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.what;
        EXPECT_EQ(meterFlag, c.meter) << c.what;
        EXPECT_EQ(keyFlag, c.key) << c.what;
        EXPECT_EQ(entry.measure, c.expected.measure) << c.what;
        EXPECT_EQ(entry.denominatorCode, c.expected.denominatorCode) << c.what;
        EXPECT_EQ(entry.key, c.expected.key) << c.what;
    }
    // Beats above 99 and measure 0 are refused: OK keeps the dialog open and the entry as it was.
    for (const auto& [id, text] : std::vector<std::pair<int, QString>>{{CMeterKeyDlg::kBeats, "100"},
                                                                       {CMeterKeyDlg::kMeasure, "0"}}) {
        CMeterEntry entry = Entry(3, 4, 2, 0);
        BOOL meterFlag = FALSE, keyFlag = FALSE;
        CMeterKeyDlg dialog(&entry, TRUE, &meterFlag, &keyFlag, nullptr);
        bool stillOpen = false;
        std::string boxText;
        // Plain copies, because C++17 does not let a lambda capture structured bindings.
        const int field = id;
        const QString typed = text;
        // The steps run in order while DoModal blocks: wait for the dialog, enter the bad value
        // and press OK, dismiss the message box, then look for the dialog again. A step returns
        // false while what it needs is not there yet.
        vexil_test::whenModal({[&] { return FindEditDialog(CMeterKeyDlg::kBeats) != nullptr; },
                               [&] {
                                   const HWND d = FindEditDialog(CMeterKeyDlg::kBeats);
                                   TypeIntoEditDialog(d, field, typed);
                                   ClickEditDialogButton(d, IDOK);
                                   return true;
                               },
                               [&] {
                                   auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                                   if (!box)
                                       return false;
                                   boxText = box->text().toStdString();
                                   box->button(QMessageBox::Ok)->click();
                                   return true;
                               },
                               [&] {
                                   const HWND d = FindEditDialog(CMeterKeyDlg::kBeats);
                                   // Cancel is pressed only if the dialog survived; otherwise the
                                   // checks after DoModal report the failure.
                                   stillOpen = d != nullptr;
                                   if (d)
                                       ClickEditDialogButton(d, IDCANCEL);
                                   return true;
                               }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << text.toStdString();
        EXPECT_TRUE(stillOpen) << text.toStdString();
        // The message must name the limit that was broken: 99 for 100 beats, 1 for measure 0.
        EXPECT_NE(boxText.find(field == CMeterKeyDlg::kBeats ? "99" : "1"), std::string::npos) << boxText;
        EXPECT_EQ(entry.beats, 4);
        EXPECT_EQ(entry.measure, 3);
    }
}

}  // namespace
}  // namespace time_views_test
