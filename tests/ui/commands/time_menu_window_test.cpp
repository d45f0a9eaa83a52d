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
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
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

constexpr int kTimeItems = 5;
constexpr int kSlideItem = 0, kInsertTimeItem = 1, kFitToTimeItem = 2, kFitImprovItem = 3;

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// A control as it is painted.
QImage TimeMenuPainted(HWND dialog, int id) {
    QWidget* widget = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    return widget ? widget->grab().toImage() : QImage();
}

class TimeMenuWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        stream_ = Track(101)->GetStreamAt(0);
        ASSERT_NE(stream_, nullptr);
        CTempoEntry tempo;
        tempo.tempo = 12000;
        doc_->GetSeq()->GetTempoMap()->Reset(doc_->GetSeq(), tempo);
    }
    CXTime Ticks(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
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
        stream_->SetLength(Ticks(40000), 0);
        Selection()->SelectNone();
        ASSERT_EQ(Selection()->SelectStream(stream_), 1);
        Selection()->SetFromThru(Ticks(from), Ticks(thru));
    }
    std::vector<std::int32_t> NoteTicks() {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            CEvent e;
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
        return [amount, markersEnabled] {
            HWND dialog = FindEditDialog(CEditSlideDlg::kAmount);
            if (!dialog)
                return false;
            if (markersEnabled)
                *markersEnabled = IsWindowEnabled(GetDlgItem(dialog, CEditSlideDlg::kMarkers));
            TypeIntoEditDialog(dialog, CEditSlideDlg::kAmount, amount);
            ClickEditDialogButton(dialog, IDOK);
            return true;
        };
    }

    CStream* stream_ = nullptr;
};

TEST_F(TimeMenuWindowTest, SlideByMeasuresFromTheMenuUndoesAndRedoesByKey) {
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

TEST_F(TimeMenuWindowTest, ALockedMarkerIsAskedAboutOnce) {
    CMarkerMap* markers = doc_->GetSeq()->GetMarkerMap();
    for (const std::int32_t kind : {CMarker::kMusical, CMarker::kSmpteLocked}) {
        CMarker marker;
        markers->SetMarkerTime(&marker, Ticks(kind == CMarker::kMusical ? 1200 : 1920));
        marker.kind = kind;
        if (kind == CMarker::kSmpteLocked)
            marker.time = 30;  // one second in: tick 1920 at 120 beats per minute
        ASSERT_TRUE(markers->AddMarker(marker));
    }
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
    slideMarkers(QMessageBox::No);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{1920, 2160}));
    UndoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{1200, 1920}));
    slideMarkers(QMessageBox::Yes);
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2160, 2880}));
    UndoByKey();
    RedoByKey();
    EXPECT_EQ(vexil_test::MapMarkerTicks(doc_->GetSeq()), (std::vector<std::int64_t>{2160, 2880}));
    GetSlideOptions() = CCmdSlideProps();
}

TEST_F(TimeMenuWindowTest, InsertTimeStartsWithOneMeasureAtNowAndOpensTheGap) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({100, 5000}, 0, 6000));
    Selection()->SelectNone();
    bool mapsChecked = false;
    ClickTime(kInsertTimeItem, {[&] {
                  HWND dialog = FindEditDialog(CInsertTimeDlg::kAmount);
                  if (!dialog)
                      return false;
                  mapsChecked = IsDlgButtonChecked(dialog, CInsertTimeDlg::kTempo) == BST_CHECKED &&
                                IsDlgButtonChecked(dialog, CInsertTimeDlg::kMeter) == BST_CHECKED &&
                                IsDlgButtonChecked(dialog, CInsertTimeDlg::kMarkers) == BST_CHECKED;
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

TEST_F(TimeMenuWindowTest, FitImprovisationRunsAtOnceFromTheMenu) {
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    CStream* performance = Track(102)->GetStreamAt(0);
    CEvent note(CEvent::NOTE);
    note.SetTick(240);
    note.SetDuration(120);
    ASSERT_TRUE(performance->InsertEventAt(0, note));
    performance->SetLength(Ticks(40000), 0);
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 480, 960}, 0, 1000));
    ClickTime(kFitImprovItem);
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);
    CEvent moved;
    performance->GetEventAbs(&moved, 0);
    EXPECT_EQ(moved.GetTick(), 480);
    UndoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 12000);
    performance->GetEventAbs(&moved, 0);
    EXPECT_EQ(moved.GetTick(), 240);
    RedoByKey();
    EXPECT_EQ(doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo, 24000);
}

TEST_F(TimeMenuWindowTest, InsertTimeAsksOnceAboutALockedMarker) {
    CMarkerMap* markers = doc_->GetSeq()->GetMarkerMap();
    for (const std::int32_t kind : {CMarker::kMusical, CMarker::kSmpteLocked}) {
        CMarker marker;
        markers->SetMarkerTime(&marker, Ticks(kind == CMarker::kMusical ? 2000 : 2880));
        marker.kind = kind;
        if (kind == CMarker::kSmpteLocked)
            marker.time = 45;  // 1.5 seconds in: tick 2880 at 120 beats per minute
        ASSERT_TRUE(markers->AddMarker(marker));
    }
    int questions = 0;
    const auto insertMeasure = [&](QMessageBox::StandardButton answer) {
        ASSERT_NO_FATAL_FAILURE(PutNotes({100, 5000}, 0, 6000));
        ClickTime(kInsertTimeItem, {[&] {
                                        HWND dialog = FindEditDialog(CInsertTimeDlg::kAmount);
                                        if (!dialog)
                                            return false;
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
        CStream* before = Track(101)->GetStreamAt(0) == stream_ ? Track(101)->GetStreamAt(1) : Track(101)->GetStreamAt(0);
        EXPECT_EQ(before->GetAbsStart().GetTicks64() >> 16, 0);
        EXPECT_EQ(before->GetAbsEnd().GetTicks64() >> 16, 1920);
        EXPECT_EQ(stream_->GetAbsStart().GetTicks64() >> 16, 2880);
        EXPECT_EQ(stream_->GetAbsEnd().GetTicks64() >> 16, 4800);
        // Without Crop MIDI each clip keeps only its own notes; with it both keep all of them.
        EXPECT_EQ(before->GetEventCount(), crop ? 2 : 1);
        EXPECT_EQ(NoteTicks(), crop ? (std::vector<std::int32_t>{960, 2880}) : (std::vector<std::int32_t>{2880}));
        UndoByKey();
        EXPECT_EQ(Track(101)->GetStreamCount(), 1);
        EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{0, 1920}));
        doc_->GetUndoHistory()->Clear();
    }
    app_->m_bCropMidi = 0;
}

TEST_F(TimeMenuWindowTest, ALoopClipOpensFitToTimeInTempoModeOnly) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}, 0, 3840));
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
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    LoadNudgeSettings();
    ASSERT_NO_FATAL_FAILURE(PutNotes({1000, 2000}, 1000, 3000));
    const auto& group = CNudgePropPage::kControls[0];
    QImage shownTen, shownSixty;
    {
        CNudgePropPage page;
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
    commands::RunNewCommand<CCmdNudge>(*doc_, doc_->GetSeq(), CCmdNudge::kEarlier1, 0, TRUE, nullptr);
    Turn();
    EXPECT_EQ(NoteTicks(), (std::vector<std::int32_t>{1000, 2000}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 2);

    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"Nudge");
    LoadNudgeSettings();
}

}  // namespace
