// The note-processing commands in the program's main window, reached through Edit > Process with
// real mouse and key input: Transpose with its dialog (typed amount, the diatonic box cleared and
// off while audio is selected), Length, Scale Velocity with its percent box, Deglitch with its
// duration box and Retrograde without a dialog; each undone and redone by key or menu.
#include <QTest>

#include <vector>

#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/length_dlg.h"
#include "ui/commands/process_command_rows.h"
#include "ui/commands/scale_velocity_dlg.h"
#include "ui/dialogs/deglitch_dlg.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/dialogs/transpose_dlg.h"

namespace {

// Runs the note commands end to end: a test writes notes into the fixture's stream with PutNotes,
// picks a menu item through ClickProcess and compares what Read then finds in the stream. Steps
// for a dialog are handed over before the item is clicked, because the dialog is modal and they
// have to run while it is open. They capture the test's locals by reference, so values seen inside
// the dialog can be checked after it has closed. Undo and redo must then bring back the notes from
// before and after the command.
constexpr int kProcessItems = 11;
// Positions in the Process submenu, counted from zero. They are passed on as bare numbers, so a
// change in the menu's order has to be followed here, or a test clicks a different command.
constexpr int kTransposeItem = 0, kLengthItem = 1, kRetrogradeItem = 2, kVelocityItem = 3, kDeglitchItem = 4;

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

class ProcessMenuWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    // The field order is the one the brace lists in the tests rely on; tick and length are in
    // ticks. The defaulted comparison lets whole vectors be compared, so a wrong count, order or
    // field fails alike.
    struct Note {
        std::int32_t tick, length, key, velocity;
        bool operator==(const Note&) const = default;
    };

    // Key and velocity are narrowed to one byte, so values outside 0 to 255 would wrap. Tests call
    // this inside ASSERT_NO_FATAL_FAILURE because a fatal assertion in a helper leaves only the
    // helper, and the test would go on with the wrong notes.
    void PutNotes(const std::vector<Note>& notes) {
        std::vector<CEvent> events;
        for (const Note& n : notes) {
            CEvent e(CEvent::NOTE);
            e.SetTick(n.tick);
            e.SetDuration(n.length);
            e.SetKey(static_cast<std::uint8_t>(n.key));
            e.SetVelocity(static_cast<std::uint8_t>(n.velocity));
            events.push_back(e);
        }
        PutEvents(events);
    }
    // Notes come back in the stream's index order, so expected lists have to be written in that
    // order, not in the order the notes were put in.
    std::vector<Note> Read() {
        std::vector<Note> out;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i) {
            CEvent e;
            stream_->GetEventAbs(&e, i);
            CXTime length;
            e.GetDurationTime(length, false);
            // The tick count carries 16 fraction bits, which the shift drops: 480 ticks arrive as
            // 31457280 and read as 480. A length of 480.5 would read as 480 too, so these tests
            // don't notice fractions.
            out.push_back({e.GetTick(), static_cast<std::int32_t>(length.GetTicks64() >> 16), e.GetKey(),
                           e.GetVelocity()});
        }
        return out;
    }

    // Edit > Process > the item.
    void ClickProcess(int item, std::vector<vexil_test::ModalStep> steps = {}) {
        ClickEditSubmenu(Qt::Key_O, kProcessItems, item, std::move(steps));
    }

};

TEST_F(ProcessMenuWindowTest, TransposeTakesTheTypedAmountAndUndoesByKey) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 480, 60, 64}, {960, 480, 64, 64}}));
    // Both start at the value that is not expected, so the test also fails if the step never
    // reaches the dialog.
    bool diatonicEnabled = false, audioHidden = false;
    ClickProcess(kTransposeItem, {[&] {
                     HWND dialog = FindEditDialog(CTransposeDlg::kOffset);
                     // No dialog with this control is open yet; returning false reports the step
                     // as not done, so it can be tried again.
                     if (!dialog)
                         return false;
                     diatonicEnabled = IsWindowEnabled(GetDlgItem(dialog, CTransposeDlg::kDiatonic));
                     audioHidden = !IsWindowVisible(GetDlgItem(dialog, CTransposeDlg::kAudio));
                     TypeIntoEditDialog(dialog, CTransposeDlg::kOffset, QStringLiteral("5"));
                     ClickEditDialogButton(dialog, IDOK);
                     return true;
                 }});
    EXPECT_TRUE(diatonicEnabled);
    EXPECT_TRUE(audioHidden);
    // The amount counts semitones while the diatonic box is off: 60 + 5 = 65 and 64 + 5 = 69.
    // Ticks, lengths and velocities must not move.
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 480, 65, 64}, {960, 480, 69, 64}}));
    // One entry for the whole command, so a single undo takes back both notes.
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    UndoByKey();
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 480, 60, 64}, {960, 480, 64, 64}}));
    RedoByKey();
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 480, 65, 64}, {960, 480, 69, 64}}));

    // The dialog reopens with 5; Cancel changes nothing.
    CString shown;
    ClickProcess(kTransposeItem, {[&] {
                     HWND dialog = FindEditDialog(CTransposeDlg::kOffset);
                     if (!dialog)
                         return false;
                     // Zeroed first, so a failed read leaves an empty string and the comparison
                     // with 5 fails.
                     WCHAR text[32] = {};
                     GetDlgItemTextW(dialog, CTransposeDlg::kOffset, text, 32);
                     shown = text;
                     ClickEditDialogButton(dialog, IDCANCEL);
                     return true;
                 }});
    EXPECT_EQ(shown, CString(u"5"));
    // Still the one entry from the first run: undo, redo and the cancelled dialog added none.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
}

// Both runs use the amount 2, so the results tell the modes apart: two scale steps take 60 to 64,
// two semitones take 64 to 66. The second run types nothing and relies on the dialog having kept
// the 2. The box was clicked on in the first run, so finding it cleared shows that the selected
// audio overrides the earlier choice.
TEST_F(ProcessMenuWindowTest, WithAudioSelectedTheDiatonicBoxIsClearedAndOff) {
    // Has to be in place before the fake audio event is created further down, and stays until the
    // test ends.
    vexil_test::FakeAudioEventLayer audioLayer;
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 480, 60, 64}}));
    // First a diatonic transpose by two steps: C to E.
    ClickProcess(kTransposeItem, {[&] {
                     HWND dialog = FindEditDialog(CTransposeDlg::kOffset);
                     if (!dialog)
                         return false;
                     TypeIntoEditDialog(dialog, CTransposeDlg::kOffset, QStringLiteral("2"));
                     ClickEditDialogButton(dialog, CTransposeDlg::kDiatonic);
                     ClickEditDialogButton(dialog, IDOK);
                     return true;
                 }});
    EXPECT_EQ(Read()[0].key, 64);
    // Then with an audio clip selected too.
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    Track(102)->SetOutputPort(-1);
    CStream* audio = CStream::CreateStream(Track(102), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    audio->SetStart(Ticks(0));
    audio->SetLength(Ticks(3840), 0);
    // Both streams have to be selected: the note stream gives the command something to transpose,
    // the audio stream is what turns the box off.
    ASSERT_EQ(Selection()->SelectStream(stream_), 1);
    ASSERT_EQ(Selection()->SelectStream(audio), 1);
    Selection()->SetFromThru(Ticks(0), Ticks(3840));
    // Set to the opposite of what is expected, so a step that never ran cannot pass.
    bool checked = true, enabled = true;
    ClickProcess(kTransposeItem, {[&] {
                     HWND dialog = FindEditDialog(CTransposeDlg::kOffset);
                     if (!dialog)
                         return false;
                     checked = IsChecked(dialog, CTransposeDlg::kDiatonic);
                     enabled = IsWindowEnabled(GetDlgItem(dialog, CTransposeDlg::kDiatonic));
                     ClickEditDialogButton(dialog, IDOK);
                     return true;
                 }});
    EXPECT_FALSE(checked);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(Read()[0].key, 66) << "two semitones this time";
    UndoByKey();
    EXPECT_EQ(Read()[0].key, 64);
}

// The percentage stretches start times as well as lengths: 480 becomes 960, and the second note
// moves from 960 to 1920 while the one at 0 stays.
TEST_F(ProcessMenuWindowTest, LengthDoublesAndReopensWithTheLastValue) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 480, 60, 64}, {960, 480, 62, 64}}));
    ClickProcess(kLengthItem, {[&] {
                     HWND dialog = FindEditDialog(CLengthDlg::kPercent);
                     if (!dialog)
                         return false;
                     TypeIntoEditDialog(dialog, CLengthDlg::kPercent, QStringLiteral("200"));
                     ClickEditDialogButton(dialog, IDOK);
                     return true;
                 }});
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 960, 60, 64}, {1920, 960, 62, 64}}));
    UndoByKey();
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 480, 60, 64}, {960, 480, 62, 64}}));
    RedoByKey();
    EXPECT_EQ(Read()[1], (Note{1920, 960, 62, 64}));
    CString shown;
    ClickProcess(kLengthItem, {[&] {
                     HWND dialog = FindEditDialog(CLengthDlg::kPercent);
                     if (!dialog)
                         return false;
                     WCHAR text[32] = {};
                     GetDlgItemTextW(dialog, CLengthDlg::kPercent, text, 32);
                     shown = text;
                     ClickEditDialogButton(dialog, IDCANCEL);
                     return true;
                 }});
    // The value comes from the last confirmed run, even though that run was undone and redone in
    // between.
    EXPECT_EQ(shown, CString(u"200"));
}

// The same fields hold velocities or percentages depending on the box. 50 would do as a velocity,
// but 200 is above the MIDI limit of 127, so OK is refused. Once the box is on, the 50 left from
// the first step counts as a percentage and only the end value is typed again.
TEST_F(ProcessMenuWindowTest, ScaleVelocityRefusesPercentValuesUntilThePercentBoxIsClicked) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 10, 60, 80}, {1920, 10, 60, 80}, {3840, 10, 60, 80}}));
    bool stayedOpen = false;
    ClickProcess(kVelocityItem, {[&] {
                                     HWND dialog = FindEditDialog(CScaleVelocityDlg::kStart);
                                     if (!dialog)
                                         return false;
                                     TypeIntoEditDialog(dialog, CScaleVelocityDlg::kStart, QStringLiteral("50"));
                                     TypeIntoEditDialog(dialog, CScaleVelocityDlg::kEnd, QStringLiteral("200"));
                                     ClickEditDialogButton(dialog, IDOK);
                                     return true;
                                 },
                                 [&] {
                                     // 200 is no velocity: the dialog is still there.
                                     HWND dialog = FindEditDialog(CScaleVelocityDlg::kStart);
                                     // Written on each pass of this step, so the last pass decides
                                     // what the test sees.
                                     stayedOpen = dialog != nullptr;
                                     // Ends the step instead of waiting, since a closed dialog
                                     // won't come back; stayedOpen is then false and fails the
                                     // test.
                                     if (!dialog)
                                         return true;
                                     // Whatever message the refusal shows is answered first.
                                     if (QWidget* box = QApplication::activeModalWidget();
                                         box && box != platform::ui::qt::widgetOf(dialog)) {
                                         // Return closes the message, and false leaves the step
                                         // unfinished so that the next pass finds the dialog
                                         // itself in front and goes on.
                                         QTest::keyClick(box, Qt::Key_Return);
                                         return false;
                                     }
                                     ClickEditDialogButton(dialog, CScaleVelocityDlg::kInPercent);
                                     TypeIntoEditDialog(dialog, CScaleVelocityDlg::kEnd, QStringLiteral("150"));
                                     ClickEditDialogButton(dialog, IDOK);
                                     return true;
                                 }});
    EXPECT_TRUE(stayedOpen);
    // 50 % at From, 100 % in the middle, 150 % at Thru (3840 is Thru itself).
    const std::vector<Note> scaled{{0, 10, 60, 40}, {1920, 10, 60, 80}, {3840, 10, 60, 120}};
    // The factor runs in a straight line over the ticks: 1920 is half of 3840, so it gets the mean
    // of 50 and 150. In velocities, 80 × 0.5 = 40, 80 × 1.0 = 80 and 80 × 1.5 = 120.
    EXPECT_EQ(Read(), scaled);
    UndoByKey();
    EXPECT_EQ(Read()[0].velocity, 80);
    RedoByKey();
    EXPECT_EQ(Read(), scaled);
}

TEST_F(ProcessMenuWindowTest, DeglitchWithTheDurationBoxRemovesShortNotes) {
    // Tempo is held in hundredths, so 12000 is 120 beats per minute, or 500 ms a beat. It must be
    // set before the dialog opens, because the label turns ticks into milliseconds.
    doc_->GetSeq()->GetTempoMap()->GetEntry(0)->tempo = 12000;
    // The two short notes lie on either side of the limit. The label fits 960 ticks to a beat: 18
    // ticks last 9.375 ms and show as 9. By the same measure 10 ms is 19.2 ticks, yet the 19 tick
    // note of about 9.9 ms is expected to stay, so the limit acts as 19 whole ticks and only
    // shorter notes go.
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 18, 60, 64}, {100, 19, 62, 64}, {200, 480, 64, 64}}));
    std::u16string shortest;
    ClickProcess(kDeglitchItem, {[&] {
                     HWND dialog = FindEditDialog(CDeglitchDlg::kDuration);
                     if (!dialog)
                         return false;
                     WCHAR text[64] = {};
                     GetDlgItemTextW(dialog, CDeglitchDlg::kDurationLabel, text, 64);
                     shortest = text;
                     // Clicked only when off: a blind click would clear a box that is already on.
                     if (!IsChecked(dialog, CDeglitchDlg::kUseDuration))
                         ClickEditDialogButton(dialog, CDeglitchDlg::kUseDuration);
                     TypeIntoEditDialog(dialog, CDeglitchDlg::kDuration, QStringLiteral("10"));
                     ClickEditDialogButton(dialog, IDOK);
                     return true;
                 }});
    EXPECT_EQ(shortest, u"9 ms") << "18 ticks at 120 beats per minute";
    EXPECT_EQ(Read(), (std::vector<Note>{{100, 19, 62, 64}, {200, 480, 64, 64}}));
    UndoByKey();
    EXPECT_EQ(Read().size(), 3u);
    RedoByKey();
    EXPECT_EQ(Read().size(), 2u);
}

// The span from 0 to 3840 is mirrored, so a note lands at 3840 minus its start minus its length: 0
// goes to 2880 and 2880 to 0. Read lists by position, which is why the keys appear swapped. No
// steps are passed, as there is no dialog to answer.
TEST_F(ProcessMenuWindowTest, RetrogradeRunsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({{0, 960, 60, 64}, {2880, 960, 62, 64}}));
    ClickProcess(kRetrogradeItem);
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 960, 62, 64}, {2880, 960, 60, 64}}));
    ClickEdit(0);  // Undo
    EXPECT_EQ(Read(), (std::vector<Note>{{0, 960, 60, 64}, {2880, 960, 62, 64}}));
    ClickEdit(1);  // Redo
    EXPECT_EQ(Read()[0], (Note{0, 960, 62, 64}));
}

}  // namespace
