// The time edits in the program's main window, reached through Edit > Time with real mouse and
// key input: Slide with its dialog and the locked-marker question, Insert Time with its dialog's
// starting choices, Fit to Time with its format switch and its refusal message, and Fit
// Improvisation without a dialog; each edit undone and redone by key.
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "resources/string_table.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "tests/ui/commands/map_reads.h"
#include "ui/commands/cmd_fit_to_time.h"
#include "ui/commands/cmd_insert_time.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/nudge_prop_page.h"
#include "ui/commands/nudge_settings.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/commands/cmd_slide.h"

namespace {

// Drives the time edits, mostly through the menu and their modal dialogs, and compares the notes,
// tempos and markers left behind with figures worked out by hand. The fixture keeps one clip on
// track 101 at 120 beats per minute: PutNotes refills and selects it, ClickTime starts an edit
// with the steps that answer its windows, and NoteTicks reads the result in project time. The
// arithmetic rests on 960 ticks to a quarter note, so 3840 to a 4/4 measure and 1920 to a second.
// Slide's options, the fit dialog's last format, the nudge settings and the Crop MIDI flag live
// outside the document and can carry over from one test to the next.
constexpr int kTimeItems = 5;
// Positions in the Time submenu, counted from 0. They are clicked by place and not by command id,
// so an item added or moved in the menu has to be followed here and in kTimeItems.
constexpr int kSlideItem = 0, kInsertTimeItem = 1, kFitToTimeItem = 2, kFitImprovItem = 3;

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// A control as it is painted.
QImage TimeMenuPainted(HWND dialog, int id) {
    // Without a widget the result is a null image. Two null images compare equal, so callers check
    // the first picture with isNull before they trust a comparison.
    QWidget* widget = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    return widget ? widget->grab().toImage() : QImage();
}

// The tests write to the clip and the maps directly, past the undo history, so a history count of
// 1 after an edit means that the command itself made exactly one step.
class TimeMenuWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before doc_ and the tracks are used.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        stream_ = Track(101)->GetStreamAt(0);
        ASSERT_NE(stream_, nullptr);
        CTempoEntry tempo;
        // Tempos are in hundredths of a beat per minute: 12000 is 120. Reset leaves this as the
        // only entry, which is why an untouched or undone tempo map is expected to have an entry
        // count of 1.
        tempo.tempo = 12000;
        doc_->GetSeq()->GetTempoMap()->Reset(doc_->GetSeq(), tempo);
    }
    // CXTime counts in 1/65536 of a tick, hence the factor. Reading a position back with
    // GetTicks64() >> 16 is the reverse and drops the fraction.
    CXTime Ticks(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    // Replaces the clip's content with 10-tick notes on key 60, makes it the only selected clip
    // and sets the selected time range. The ticks must rise, because each note is inserted at the
    // next index. The assertions inside only leave this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void PutNotes(const std::vector<std::int32_t>& ticks, std::int64_t from, std::int64_t thru) {
        stream_->DeleteAllEvents();
        std::int32_t i = 0;
        for (std::int32_t t : ticks) {
            CEvent e(CEvent::NOTE);
            e.SetTick(t);
            e.SetDuration(10);
            e.SetKey(60);
            ASSERT_TRUE(stream_->InsertEventAt(i++, e));
        }
        stream_->SetStart(Ticks(0));
        // The length of 40000 ticks is a little over ten measures, longer than the selected ranges
        // used here. Tests that need a clip ending at a known place set the length again
        // afterwards.
        stream_->SetLength(Ticks(40000), 0);
        Selection()->SelectNone();
        ASSERT_EQ(Selection()->SelectStream(stream_), 1);
        Selection()->SetFromThru(Ticks(from), Ticks(thru));
    }
    std::vector<std::int32_t> NoteTicks() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            CEvent e;
            // GetEventAbs gives the tick in project time, with the clip's offset included. Moving
            // the clip therefore shows up here just as moving its notes would: a note at 960 in a
            // clip at offset 3840 reads as 4800.
            stream_->GetEventAbs(&e, i);
            out.push_back(e.GetTick());
        }
        return out;
    }
    // Edit > Time (opened by its mnemonic) > a click on the item; `steps` answer what it opens.
    void ClickTime(int item, std::vector<vexil_test::ModalStep> steps = {}) {
        ClickEditSubmenu(Qt::Key_M, kTimeItems, item, std::move(steps));
    }
    // Answers a message box with the button of that role.
    static vexil_test::ModalStep Answer(QMessageBox::StandardButton button) {
        // The step returns false as long as the box or the wanted button is not there, and true
        // only once it has clicked. The role is captured by value because the step runs after this
        // function has returned.
        return [button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            QAbstractButton* b = box->button(button);
            if (!b)
                return false;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        };
    }
    // The slide dialog: the amount typed, the rest as the dialog shows it.
    vexil_test::ModalStep SlideDialog(QString amount, bool* markersEnabled = nullptr) {
        // The dialog is recognised by its amount field. The caller's flag is held by pointer and
        // written while the dialog is up, so it has to live until ClickTime returns.
        return [amount, markersEnabled] {
            HWND dialog = FindEditDialog(CEditSlideDlg::kAmount);
            if (!dialog)
                return false;
            // Read before OK is clicked, since the control is gone once the dialog has closed.
            if (markersEnabled)
                *markersEnabled = IsWindowEnabled(GetDlgItem(dialog, CEditSlideDlg::kMarkers));
            TypeIntoEditDialog(dialog, CEditSlideDlg::kAmount, amount);
            ClickEditDialogButton(dialog, IDOK);
            return true;
        };
    }

    // The first clip of track 101, fetched in SetUp and not owned. It must stay the same object
    // through edits and undo, as the tests go on reading through it.
    CStream* stream_ = nullptr;
};

TEST_F(TimeMenuWindowTest, SlideByMeasuresFromTheMenuUndoesAndRedoesByKey) {
    // From is tick 3940, in measure 2, so of the three measures asked for only one can be taken:
    // 3940 - 3840 = 100 and 4440 - 3840 = 600.
    ASSERT_NO_FATAL_FAILURE(PutNotes({3840 + 100, 3840 + 600}, 3840 + 100, 3840 + 1000));
    bool markersEnabled = true;
    ClickTime(kSlideItem, {SlideDialog(QStringLiteral("-3"), &markersEnabled)});
    EXPECT_FALSE(markersEnabled);
    // From in measure 2 lands on measure 1.
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{100, 600}));
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    UndoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{3940, 4440}));
    RedoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{100, 600}));
}

// The amount typed and the unit picked in Slide's dialog: measures never taking From before
// measure 1, ticks never before 0, a clip selected whole moving by its offset only (its events
// keep their places in it). Each slide is undone and redone by key.
TEST_F(TimeMenuWindowTest, SlideByTheUnitPickedInItsDialogUndoesAndRedoesByKey) {
    // Notes are given relative to the clip, while From and Thru are in project time. The field
    // step is the distance really moved after the limit at the project's start, not the amount
    // typed: -100 ticks from 40 gives -40, so the notes at 40 and 540 land on 0 and 500.
    const struct {
        const char* name;
        const char* amount;
        CCmdSlideProps::Units units;
        std::int32_t offset, length, from, thru;
        std::vector<std::int32_t> notes;  // in the clip
        std::int32_t step;
    } cases[] = {
        {"-3 measures from measure 5 go back 3", "-3", CCmdSlideProps::kMeasures, 0, 40000, 4 * 3840 + 100,
         4 * 3840 + 1000, {4 * 3840 + 100, 4 * 3840 + 600}, -3 * 3840},
        {"-100 ticks from 40 slide by -40", "-100", CCmdSlideProps::kTicks, 0, 40000, 40, 1000, {40, 540}, -40},
        {"a clip selected whole moves by its offset", "1", CCmdSlideProps::kMeasures, 3840, 1920, 3840, 5760, {0, 960},
         3840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(PutNotes(c.notes, c.from, c.thru));
        // Every case ends with its slide redone, which leaves the clip displaced, so length and
        // offset are both set anew. The range is set again after them so that it holds for the
        // clip in its final place.
        stream_->SetLength(Ticks(c.length), 0);
        stream_->SetOffset(Ticks(c.offset));
        Selection()->SetFromThru(Ticks(c.from), Ticks(c.thru));
        // Read after the offset is set, so the expected ticks include it. In the third case the
        // notes at 0 and 960 read as 3840 and 4800, and one measure later as 7680 and 8640.
        const std::vector<std::int32_t> before = NoteTicks();
        std::vector<std::int32_t> moved;
        for (std::int32_t t : before)
            moved.push_back(t + c.step);
        ClickTime(kSlideItem, {[&] {
                      HWND dialog = FindEditDialog(CEditSlideDlg::kAmount);
                      if (!dialog)
                          return false;
                      // The unit is then picked by sending its enum value as the list index, so
                      // the dialog's list must keep the order of CCmdSlideProps::Units.
                      TypeIntoEditDialog(dialog, CEditSlideDlg::kAmount, QString::fromLatin1(c.amount));
                      ::SendMessageW(GetDlgItem(dialog, CEditSlideDlg::kUnits), CB_SETCURSEL, c.units, 0);
                      ClickEditDialogButton(dialog, IDOK);
                      return true;
                  }});
        EXPECT_EQ(NoteTicks(), moved);
        // Selected whole, the clip moves by its offset (it may then begin before time 0).
        EXPECT_EQ(stream_->GetAbsOffset().GetTicks64() >> 16, c.offset + c.step);
        ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
        UndoByKey();
        EXPECT_EQ(NoteTicks(), before);
        EXPECT_EQ(stream_->GetAbsOffset().GetTicks64() >> 16, c.offset);
        RedoByKey();
        EXPECT_EQ(NoteTicks(), moved);
        // Empties the history so that the next case can again expect a count of exactly 1.
        doc_->GetUndoHistory()->Clear();
    }
    // The options are shared state that outlasts the document. Putting the defaults back keeps the
    // last unit picked here from becoming the next test's starting choice.
    GetSlideOptions() = CCmdSlideProps();
}

TEST_F(TimeMenuWindowTest, ALockedMarkerIsAskedAboutOnce) {
    CMarkerMap* markers = doc_->GetSeq()->GetMarkerMap();
    // One free marker at 1200 and one locked to clock time at 1920. The order of steps matters for
    // the locked one: its tick is set first, then its kind and its time of 30 frames, which is one
    // second at 30 frames per second.
    for (const std::int32_t kind : {CMarker::kMusical, CMarker::kSmpteLocked}) {
        CMarker marker;
        markers->SetMarkerTime(&marker, Ticks(kind == CMarker::kMusical ? 1200 : 1920));
        marker.kind = kind;
        if (kind == CMarker::kSmpteLocked)
            marker.time = 30;  // one second in: tick 1920 at 120 beats per minute
        ASSERT_TRUE(markers->AddMarker(marker));
    }
    // The dialog step types only the amount, so the marker option and the tick unit are set
    // beforehand and the dialog opens with them. The second step answers the question about the
    // locked marker.
    const auto slideMarkers = [this](QMessageBox::StandardButton answer) {
        ASSERT_NO_FATAL_FAILURE(PutNotes({1000}, 1000, 3000));
        GetSlideOptions().markers = CPropBool(TRUE);
        GetSlideOptions().units = CPropEnum<CCmdSlideProps::Units>(CCmdSlideProps::kTicks, CCmdSlideProps::kMeasures,
                                                                   CCmdSlideProps::kFrames);
        ClickTime(kSlideItem, {SlideDialog(QStringLiteral("960")), Answer(answer)});
    };
    slideMarkers(QMessageBox::Cancel);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{1200, 1920}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    // No leaves the locked marker where it is and moves the other: 1200 + 960 = 2160. The list is
    // in time order, so the locked marker at 1920 now comes first.
    slideMarkers(QMessageBox::No);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{1920, 2160}));
    UndoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{1200, 1920}));
    // Yes takes the locked marker along too: 1920 + 960 = 2880.
    slideMarkers(QMessageBox::Yes);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2160, 2880}));
    UndoByKey();
    RedoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2160, 2880}));
    GetSlideOptions() = CCmdSlideProps();
}

TEST_F(TimeMenuWindowTest, InsertTimeStartsWithOneMeasureAtNowAndOpensTheGap) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({100, 5000}, 0, 6000));
    // PutNotes has selected the clip. The selection is dropped so that the dialog starts from the
    // Now time and not from a selected range.
    Selection()->SelectNone();
    bool mapsChecked = false;
    ClickTime(kInsertTimeItem, {[&] {
                  HWND dialog = FindEditDialog(CInsertTimeDlg::kAmount);
                  if (!dialog)
                      return false;
                  mapsChecked = IsDlgButtonChecked(dialog, CInsertTimeDlg::kTempo) == BST_CHECKED &&
                                IsDlgButtonChecked(dialog, CInsertTimeDlg::kMeter) == BST_CHECKED &&
                                IsDlgButtonChecked(dialog, CInsertTimeDlg::kMarkers) == BST_CHECKED;
                  // Only the amount is replaced. The result of 2 * 3840 = 7680 ticks also shows
                  // that the unit the dialog starts with is measures.
                  TypeIntoEditDialog(dialog, CInsertTimeDlg::kAmount, QStringLiteral("2"));
                  ClickEditDialogButton(dialog, IDOK);
                  return true;
              }});
    EXPECT_TRUE(mapsChecked);
    // Two measures at 1:01:000: the clip lies behind the time and moves by 7680.
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{7780, 12680}));
    UndoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{100, 5000}));
    RedoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{7780, 12680}));
}

TEST_F(TimeMenuWindowTest, FitToTimeInTempoModeAndItsFormatSwitch) {
    // Four measures at 120 beats per minute last 8 seconds. The new end 3:1:0 is tick 7680, or 4
    // seconds, so the tempo has to double to 240, stored as 24000.
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 15000}, 0, 15360));
    int formatBefore = -1, formatAfter = -1;
    QString shownBefore, shownAfter;
    QImage paintedBefore, paintedAfter;
    ClickTime(kFitToTimeItem, {[&] {
                  HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                  if (!dialog)
                      return false;
                  WCHAR text[64] = {};
                  GetDlgItemTextW(dialog, CFitToTimeDlg::kFrom, text, 64);
                  shownBefore = QString::fromStdU16String(text);
                  paintedBefore = TimeMenuPainted(dialog, CFitToTimeDlg::kFrom);
                  formatBefore = CFitToTimeDlg::GetLastFormat();
                  // Switches the format and leaves the dialog open. The next step finds the same
                  // dialog again and reads the field once the switch has taken effect.
                  ClickEditDialogButton(dialog, CFitToTimeDlg::kToggleFormat);
                  return true;
              },
              [&] {
                  HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                  if (!dialog)
                      return false;
                  WCHAR text[64] = {};
                  GetDlgItemTextW(dialog, CFitToTimeDlg::kFrom, text, 64);
                  shownAfter = QString::fromStdU16String(text);
                  paintedAfter = TimeMenuPainted(dialog, CFitToTimeDlg::kFrom);
                  // This text is measure:beat:tick, so it can only be typed after the switch away
                  // from format 2, which shows SMPTE time.
                  TypeIntoEditDialog(dialog, CFitToTimeDlg::kNewEnd, QStringLiteral("3:1:0"));
                  ClickEditDialogButton(dialog, CFitToTimeDlg::kFitTempo);
                  ClickEditDialogButton(dialog, IDOK);
                  return true;
              }});
    formatAfter = CFitToTimeDlg::GetLastFormat();
    EXPECT_EQ(formatBefore, 2);
    EXPECT_EQ(formatAfter, 0);
    EXPECT_NE(shownBefore, shownAfter);
    ASSERT_FALSE(paintedBefore.isNull());
    EXPECT_EQ(paintedBefore.size(), paintedAfter.size());
    EXPECT_NE(paintedBefore, paintedAfter) << "the From field is painted again in the other format";
    // The new tempo holds from tick 0 through Thru at 15360, and the second entry follows one tick
    // later, at 15361.
    EXPECT_EQ(vexil_test::MapTempoTicks(doc_->GetSeq()), (std::vector<std::int32_t>{0, 15361}));
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);
    UndoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntryCount(), 1);
    RedoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);

    // A new end that needs more than 1000 beats per minute: the message, nothing changed.
    UndoByKey();
    messages_.texts.clear();
    ClickTime(kFitToTimeItem, {[&] {
                  HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                  if (!dialog)
                      return false;
                  TypeIntoEditDialog(dialog, CFitToTimeDlg::kNewEnd, QStringLiteral("1:2:0"));
                  ClickEditDialogButton(dialog, CFitToTimeDlg::kFitTempo);
                  ClickEditDialogButton(dialog, IDOK);
                  return true;
              }});
    EXPECT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntryCount(), 1);
}

// Fit to Time's dialog answered with each kind of new end over one measure at 120 beats per
// minute: at Thru nothing changes and nothing is said; at From, and at a sixteenth of the length
// (1920 beats per minute), the edit is refused with its own message. In events mode the events
// are scaled about From (960 to 480, a 960-tick note to 480) and the tempo map is left alone,
// undone and redone by key.
TEST_F(TimeMenuWindowTest, FitToTimeRefusalsAndEventsModeThroughItsDialog) {
    // The range is one measure, ticks 0 to 3840. In measure:beat:tick, 2:1:0 is 3840, 1:1:0 is 0,
    // 1:1:240 is 240 (a sixteenth) and 1:3:0 is 1920 (half). The halved case takes the 10-tick
    // note to 5 ticks.
    const struct {
        const char* name;
        const char* newEnd;  // measure:beat:tick
        bool events;
        std::uint32_t message;  // 0: none
        std::vector<std::int32_t> ticks, lengths;
    } cases[] = {
        {"the new end at Thru", "2:1:0", false, 0, {0, 960}, {10, 960}},
        {"the new end at From", "1:1:0", false, 16394, {0, 960}, {10, 960}},
        {"past 1000 beats per minute", "1:1:240", false, 16395, {0, 960}, {10, 960}},
        {"events mode", "1:3:0", true, 0, {0, 480}, {5, 480}},
    };
    // Gives the note lengths in whole ticks, in the clip's event order, so that entry i belongs to
    // entry i of NoteTicks.
    const auto lengths = [this] {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            CEvent e;
            stream_->GetEventAbs(&e, i);
            CXTime length;
            e.GetDurationTime(length, false);
            out.push_back(length.GetTick());
        }
        return out;
    };
    const std::int32_t shownFormat = CFitToTimeDlg::GetLastFormat();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}, 0, 3840));
        // PutNotes makes short notes only. The second is stretched to 960 ticks so that scaling
        // its length shows clearly, and it is written back because GetEventAbs fills a copy.
        CEvent longNote;
        stream_->GetEventAbs(&longNote, 1);
        longNote.SetDuration(960);
        stream_->SetEventAt(1, longNote);
        doc_->GetUndoHistory()->Clear();
        messages_.texts.clear();
        ClickTime(kFitToTimeItem, {[&] {
                      HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                      if (!dialog)
                          return false;
                      // The new ends are typed as measures, so the format is switched when the
                      // dialog opens in SMPTE. OK keeps the format, so a later case usually finds
                      // measures already and must not switch back.
                      if (CFitToTimeDlg::GetLastFormat() == 2)  // shown as SMPTE: switch to measures
                          ClickEditDialogButton(dialog, CFitToTimeDlg::kToggleFormat);
                      TypeIntoEditDialog(dialog, CFitToTimeDlg::kNewEnd, QString::fromLatin1(c.newEnd));
                      ClickEditDialogButton(dialog, c.events ? CFitToTimeDlg::kFitEvents : CFitToTimeDlg::kFitTempo);
                      ClickEditDialogButton(dialog, IDOK);
                      return true;
                  }});
        // The text is compared with the string table entry for the expected id, so the two
        // refusals, at From and past the highest tempo, cannot be mistaken for one another.
        if (c.message) {
            ASSERT_EQ(messages_.texts.size(), 1u);
            EXPECT_EQ(messages_.texts[0], *resources::strings().find(c.message));
        } else {
            EXPECT_TRUE(messages_.texts.empty());
        }
        EXPECT_EQ(NoteTicks(), c.ticks);
        EXPECT_EQ(lengths(), c.lengths);
        EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntryCount(), 1);
        EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 12000);
        if (c.message)
            EXPECT_FALSE(doc_->GetUndoHistory()->CanUndo()) << "a refused edit is no step";
        // Only events mode changes the notes, so the undo and redo checks below are for that case
        // alone.
        if (!c.events)
            continue;
        ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
        UndoByKey();
        EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 960}));
        EXPECT_EQ(lengths(), (std::vector<std::int32_t>{10, 960}));
        RedoByKey();
        EXPECT_EQ(NoteTicks(), c.ticks);
        EXPECT_EQ(lengths(), c.lengths);
    }
    // The dialog keeps the format it was left in by OK for the next time: switched back as it was
    // found, and left with the new end at Thru, which changes nothing.
    if (CFitToTimeDlg::GetLastFormat() != shownFormat)
        ClickTime(kFitToTimeItem, {[&] {
                      HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                      if (!dialog)
                          return false;
                      ClickEditDialogButton(dialog, CFitToTimeDlg::kToggleFormat);
                      return true;
                  },
                  [&] {
                      HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                      if (!dialog)
                          return false;
                      ClickEditDialogButton(dialog, IDOK);
                      return true;
                  }});
    EXPECT_EQ(CFitToTimeDlg::GetLastFormat(), shownFormat);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 480}));
}

TEST_F(TimeMenuWindowTest, FitImprovisationRunsAtOnceFromTheMenu) {
    // The second track holds the performance. PutNotes runs after it is set up and clears the
    // selection first, so that only the clip on track 101 is selected and serves as the reference.
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    CStream* performance = Track(102)->GetStreamAt(0);
    CEvent note(CEvent::NOTE);
    note.SetTick(240);
    note.SetDuration(120);
    ASSERT_TRUE(performance->InsertEventAt(0, note));
    performance->SetLength(Ticks(40000), 0);
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 480, 960}, 0, 1000));
    ClickTime(kFitImprovItem);
    // The reference notes are 480 ticks apart where a beat is 960, so the beats were played twice
    // as fast: 240 beats per minute.
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);
    CEvent moved;
    performance->GetEventAbs(&moved, 0);
    // The performed note keeps its moment in clock time: tick 240 at 120 beats per minute is 0.125
    // seconds, which at 240 beats per minute is tick 480.
    EXPECT_EQ(moved.GetTick(), 480);
    UndoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 12000);
    performance->GetEventAbs(&moved, 0);
    EXPECT_EQ(moved.GetTick(), 240);
    RedoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);
}

// Fit Improvisation from the menu with the selected clip as the played reference: beats played
// in time leave everything; alternating intervals give one tempo per change; an interval of 4
// ticks is refused with its message; in 6/8 the beats are eighths, so the same reference played
// in eighths is in time. The performance on the other track moves with the tempos.
TEST_F(TimeMenuWindowTest, FitImprovisationFromTheMenuFollowsThePlayedBeatsOrRefuses) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    CStream* performance = Track(102)->GetStreamAt(0);
    CEvent note(CEvent::NOTE);
    note.SetTick(240);
    note.SetDuration(120);
    ASSERT_TRUE(performance->InsertEventAt(0, note));
    performance->SetLength(Ticks(40000), 0);
    const auto performed = [performance] {
        CEvent e;
        performance->GetEventAbs(&e, 0);
        return e.GetTick();
    };
    const auto tempos = [this] {
        std::vector<std::int32_t> out;
        for (int i = 0; i < doc_->GetSeq()->GetTempoMap()->GetEntryCount(); ++i)
            out.push_back(doc_->GetSeq()->GetTempoMap()->GetEntry(i)->tempo);
        return out;
    };
    // In the alternating case the intervals are 480, 960, 480 and 960 ticks, giving 240, 120, 240
    // and 120 beats per minute, one tempo on each beat of 960 ticks. Notes 4 ticks apart would
    // need 240 times the tempo, 28800, far over the limit of 1000.
    const struct {
        const char* name;
        std::vector<std::int32_t> reference;
        bool sixEight;
        std::uint32_t message;
        std::vector<std::int32_t> tempoTicks, tempos;
        std::int32_t performed;
    } cases[] = {
        {"in time", {0, 960, 1920}, false, 0, {0}, {12000}, 240},
        {"alternating", {0, 480, 1440, 1920, 2880}, false, 0, {0, 960, 1920, 2880}, {24000, 12000, 24000, 12000}, 480},
        {"4 ticks apart", {0, 4}, false, 16395, {0}, {12000}, 240},
        {"eighths in 6/8", {0, 480, 960}, true, 0, {0}, {12000}, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sixEight) {
            CMeterEntry sixEight;
            sixEight.beats = 6;
            // The denominator is stored as a power of two: code 3 is 8, an eighth. A beat is then
            // 480 ticks, so reference notes 480 apart match 120 beats per minute.
            sixEight.denominatorCode = 3;
            doc_->GetSeq()->GetMeterMap()->Reset(sixEight);
        }
        ASSERT_NO_FATAL_FAILURE(PutNotes(c.reference, 0, 3840));
        messages_.texts.clear();
        ClickTime(kFitImprovItem);
        if (c.message) {
            ASSERT_EQ(messages_.texts.size(), 1u);
            EXPECT_EQ(messages_.texts[0], *resources::strings().find(c.message));
            EXPECT_FALSE(doc_->GetUndoHistory()->CanUndo());
        } else {
            EXPECT_TRUE(messages_.texts.empty());
        }
        EXPECT_EQ(vexil_test::MapTempoTicks(doc_->GetSeq()), c.tempoTicks);
        EXPECT_EQ(tempos(), c.tempos);
        EXPECT_EQ(performed(), c.performed);
        EXPECT_EQ(NoteTicks(), c.reference) << "the reference stays";
        // More than one expected tempo marks the case that really changes the map. The others have
        // no change to take back and are not undone.
        if (c.tempos.size() > 1) {
            UndoByKey();
            EXPECT_EQ(tempos(), (std::vector<std::int32_t>{12000}));
            EXPECT_EQ(performed(), 240);
            RedoByKey();
            EXPECT_EQ(tempos(), c.tempos);
            EXPECT_EQ(performed(), c.performed);
        }
        // The alternating case ends redone, with new tempos and the performed note at 480.
        // History, tempo map, meter map and that note are all put back here, because PutNotes
        // renews only the reference clip.
        doc_->GetUndoHistory()->Clear();
        CTempoEntry tempo;
        tempo.tempo = 12000;
        doc_->GetSeq()->GetTempoMap()->Reset(doc_->GetSeq(), tempo);
        doc_->GetSeq()->GetMeterMap()->Reset(CMeterEntry{});
        CEvent back;
        performance->GetEventAbs(&back, 0);
        back.SetTick(240);
        performance->SetEventAt(0, back);
    }
}

TEST_F(TimeMenuWindowTest, InsertTimeAsksOnceAboutALockedMarker) {
    CMarkerMap* markers = doc_->GetSeq()->GetMarkerMap();
    // The locked marker's 45 frames are 1.5 seconds at 30 frames per second, and 1.5 * 1920 = 2880
    // ticks, so its time and its tick agree before anything is inserted.
    for (const std::int32_t kind : {CMarker::kMusical, CMarker::kSmpteLocked}) {
        CMarker marker;
        markers->SetMarkerTime(&marker, Ticks(kind == CMarker::kMusical ? 2000 : 2880));
        marker.kind = kind;
        if (kind == CMarker::kSmpteLocked)
            marker.time = 45;  // 1.5 seconds in: tick 2880 at 120 beats per minute
        ASSERT_TRUE(markers->AddMarker(marker));
    }
    // Counts the marker question across calls, so 1 and then 2 mean that each insertion asked
    // exactly once.
    int questions = 0;
    const auto insertMeasure = [&](QMessageBox::StandardButton answer) {
        ASSERT_NO_FATAL_FAILURE(PutNotes({100, 5000}, 0, 6000));
        ClickTime(kInsertTimeItem, {[&] {
                                        HWND dialog = FindEditDialog(CInsertTimeDlg::kAmount);
                                        if (!dialog)
                                            return false;
                                        // A click toggles the box, so it is clicked only when it
                                        // is off. The amount is left as the dialog offers it, one
                                        // measure.
                                        if (IsDlgButtonChecked(dialog, CInsertTimeDlg::kMarkers) != BST_CHECKED)
                                            ClickEditDialogButton(dialog, CInsertTimeDlg::kMarkers);
                                        ClickEditDialogButton(dialog, IDOK);
                                        return true;
                                    },
                                    [&, answer] {
                                        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                                        if (!box)
                                            return false;
                                        ++questions;
                                        QTest::mouseClick(box->button(answer), Qt::LeftButton);
                                        return true;
                                    }});
    };
    insertMeasure(QMessageBox::Cancel);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2000, 2880}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    // With No only the free marker moves, 2000 + 3840 = 5840, and the locked one stays at 2880.
    // With Yes, below, the locked one moves as well, to 6720.
    insertMeasure(QMessageBox::No);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2880, 5840}));
    UndoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2000, 2880}));
    insertMeasure(QMessageBox::Yes);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{5840, 6720}));
    UndoByKey();
    RedoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{5840, 6720}));
}

TEST_F(TimeMenuWindowTest, InsertTimeCutsAClipAtNowWithAndWithoutCropMidi) {
    for (const std::uint32_t crop : {0u, 1u}) {
        SCOPED_TRACE(crop ? "Crop MIDI on" : "Crop MIDI off");
        app_->m_bCropMidi = crop;
        ASSERT_NO_FATAL_FAILURE(PutNotes({0, 1920}, 0, 3840));
        stream_->SetLength(Ticks(3840), 0);
        Selection()->SelectNone();
        // Now lies in the middle of the clip of 3840 ticks, exactly on its second note, so the
        // clip has to be split there and its right half moved by the 960 ticks typed below.
        ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(1920), S_OK);
        ClickTime(kInsertTimeItem, {[&] {
                      HWND dialog = FindEditDialog(CInsertTimeDlg::kAmount);
                      if (!dialog)
                          return false;
                      TypeIntoEditDialog(dialog, CInsertTimeDlg::kAmount, QStringLiteral("960"));
                      // The units list: ticks.
                      ::SendMessageW(GetDlgItem(dialog, CInsertTimeDlg::kUnits), CB_SETCURSEL, 1, 0);
                      ClickEditDialogButton(dialog, IDOK);
                      return true;
                  }});
        ASSERT_EQ(Track(101)->GetStreamCount(), 2);
        // The original clip object becomes the right half. The left half is whichever of the two
        // is not stream_, so the test does not depend on their order in the track.
        CStream* before = Track(101)->GetStreamAt(0) == stream_ ? Track(101)->GetStreamAt(1) : Track(101)->GetStreamAt(0);
        EXPECT_EQ(before->GetAbsStart().GetTicks64() >> 16, 0);
        EXPECT_EQ(before->GetAbsEnd().GetTicks64() >> 16, 1920);
        // The right half began at 1920 and now begins at 1920 + 960 = 2880. Its end goes from 3840
        // to 4800.
        EXPECT_EQ(stream_->GetAbsStart().GetTicks64() >> 16, 2880);
        EXPECT_EQ(stream_->GetAbsEnd().GetTicks64() >> 16, 4800);
        // Without Crop MIDI each clip keeps only its own notes; with it both keep all of them.
        EXPECT_EQ(before->GetEventCount(), crop ? 2 : 1);
        // With Crop MIDI the right half still holds the first note, moved along to 960, which lies
        // before the clip's own start at 2880.
        EXPECT_EQ(NoteTicks(), crop ? (std::vector<std::int32_t>{960, 2880}) : (std::vector<std::int32_t>{2880}));
        UndoByKey();
        EXPECT_EQ(Track(101)->GetStreamCount(), 1);
        EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 1920}));
        doc_->GetUndoHistory()->Clear();
    }
    // The flag belongs to the application and not to the document, so it is switched off again for
    // later tests.
    app_->m_bCropMidi = 0;
}

TEST_F(TimeMenuWindowTest, ALoopClipOpensFitToTimeInTempoModeOnly) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}, 0, 3840));
    // The clip is turned into a loop clip without any audio, which is enough for the dialog to
    // treat it as one.
    CStreamLoopRemix* loop = stream_->EnsureLoopRemix();
    ASSERT_NE(loop, nullptr);
    loop->SetEnabled(TRUE);
    loop->SetNoAudio(TRUE);
    bool eventsEnabled = true, tempoChecked = false;
    ClickTime(kFitToTimeItem, {[&] {
                  HWND dialog = FindEditDialog(CFitToTimeDlg::kNewEnd);
                  if (!dialog)
                      return false;
                  eventsEnabled = IsWindowEnabled(GetDlgItem(dialog, CFitToTimeDlg::kFitEvents));
                  tempoChecked = IsDlgButtonChecked(dialog, CFitToTimeDlg::kFitTempo) == BST_CHECKED;
                  // Left with Cancel, as only the dialog's starting state is looked at; the empty
                  // history below confirms that nothing was edited.
                  ClickEditDialogButton(dialog, IDCANCEL);
                  return true;
              }});
    EXPECT_FALSE(eventsEnabled);
    EXPECT_TRUE(tempoChecked);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// Until the piano roll and the track view issue nudges, they run through the document's
// run-command routine as those views will.
TEST_F(TimeMenuWindowTest, NudgeRunsThroughTheDocumentAndUndoesByKey) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({1000, 2000}, 1000, 3000));
    LoadNudgeSettings();
    // Slot 1: 10 ms, at 120 beats per minute 19.2 ticks, stored as the nearest 1/65536 tick.
    commands::RunNewCommand<CCmdNudge>(*doc_, doc_->GetSeq(), CCmdNudge::kLater1, 0, TRUE, nullptr);
    Turn();
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    // 1000 + 19.2 = 1019.2 and 2000 + 19.2 = 2019.2, read back as whole ticks.
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1019, 2019}));
    UndoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1000, 2000}));
    RedoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1019, 2019}));
    commands::RunNewCommand<CCmdNudge>(*doc_, doc_->GetSeq(), CCmdNudge::kUpId, 0, TRUE, nullptr);
    CEvent first;
    stream_->GetEventAbs(&first, 0);
    EXPECT_EQ(first.GetKey(), 61);
}

// The "60 ms later" nudge: 60 typed into the first nudge group of the options sheet and kept by
// OK, then the nudge run as the views will run it. At 120 beats per minute 60 ms is 115.2 ticks;
// the earlier nudge brings the notes back exactly.
TEST_F(TimeMenuWindowTest, SixtyMillisecondsTypedIntoTheNudgePageMoveTheNotesLater) {
    // Stored nudge settings are removed before loading, so the page starts from the defaults
    // whatever was kept earlier. The same is done at the end so that the 60 ms do not reach other
    // tests.
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    LoadNudgeSettings();
    ASSERT_NO_FATAL_FAILURE(PutNotes({1000, 2000}, 1000, 3000));
    const auto& group = CNudgePropPage::kControls[0];
    QImage shownTen, shownSixty;
    {
        CNudgePropPage page;
        // The page works on its own copy: the settings are handed to it before the sheet opens and
        // taken back after OK. DoModal blocks, so the steps that type and click are queued before
        // it.
        HandNudgeSettingsTo(page);
        CGenPropertySheet sheet(u"Options", nullptr, 0);
        sheet.AddPage(&page);
        vexil_test::whenModal({[&] {
                                   if (!page.m_hWnd || !IsWindowVisible(page.m_hWnd))
                                       return false;
                                   shownTen = TimeMenuPainted(page.m_hWnd, group.milliseconds);
                                   TypeIntoEditDialog(page.m_hWnd, group.milliseconds, QStringLiteral("60"));
                                   return true;
                               },
                               [&] {
                                   shownSixty = TimeMenuPainted(page.m_hWnd, group.milliseconds);
                                   ClickEditDialogButton(sheet.m_hWnd, IDOK);
                                   return true;
                               }});
        ASSERT_EQ(sheet.DoModal(), IDOK);
        TakeNudgeSettingsFrom(page);
    }
    ASSERT_FALSE(shownTen.isNull());
    EXPECT_NE(shownTen, shownSixty) << "the typed amount is painted";
    // Loading again replaces the values in memory with the stored ones, so the check below shows
    // that 60 was really saved and not merely held.
    LoadNudgeSettings();
    ASSERT_EQ(GetNudgeSettings()[0].milliseconds.Get(), 60) << "OK stored the amount";

    commands::RunNewCommand<CCmdNudge>(*doc_, doc_->GetSeq(), CCmdNudge::kLater1, 0, TRUE, nullptr);
    Turn();
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1115, 2115}));
    UndoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1000, 2000}));
    RedoByKey();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1115, 2115}));
    // Both directions use the same stored amount, so 1115.2 - 115.2 comes back to exactly 1000.
    // Had the notes been kept as whole ticks, 1115 - 115.2 would have given 999.8.
    commands::RunNewCommand<CCmdNudge>(*doc_, doc_->GetSeq(), CCmdNudge::kEarlier1, 0, TRUE, nullptr);
    Turn();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1000, 2000}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 2);

    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    LoadNudgeSettings();
}

}  // namespace
