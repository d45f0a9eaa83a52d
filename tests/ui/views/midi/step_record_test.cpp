// Step recording as the user runs it: the document's command opens the dialog on the current
// track, keys played on the MIDI input (from a thread of its own, as the input thread delivers
// them) enter the clip step by step, the dialog's controls are clicked and typed into through
// Qt, and Keep leaves one undo step.

#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QImage>

#include <algorithm>
#include <thread>

#include "midi/input/step_recorder.h"
#include "model/input/midi_input_monitor.h"
#include "model/undo/undo_history.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/step_record.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/key_bindings_host.h"
#include "ui/views/midi/step_record_dlg.h"

namespace pr_window_test {
namespace {

using vexil_test::ModalStep;

// Fixture for the dialog tests. RunStepRecord hands over a list of ModalSteps and then sends the
// command; each step returns false to be asked again or true to let the next one run. Helpers such
// as Click, Type, PlayStep and Do build these steps, and checks on what remains in the project
// come after RunStepRecord has returned.
class StepRecordTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        // The unary plus turns the captureless lambda into a plain function pointer. The installer
        // and the dialog registration outlive a single test, so TearDown has to clear both.
        SetDocCommandRowsInstaller(+[](CQuorvaneMFCDoc& doc) { commands::InstallDocCommandRows(doc); });
        RegisterStepRecordDialog();
        shell::ConnectEngineNotices(true);
        ids_ = NewProject(1);
        ASSERT_EQ(ids_.size(), 1u);
        doc_->SetCurrentTrack(ids_[0], FALSE);
        track_ = doc_->GetTrackById(ids_[0]);
        ASSERT_NE(track_, nullptr);
        // Baseline for NewClip and for the tests which expect that nothing was added; comparing
        // against it works whatever number of streams the new project's track starts with.
        streamsBefore_ = track_->GetStreamCount();
    }
    // Undoes the registrations of SetUp in reverse order while the base fixture's window and
    // document still exist, and hands over to the base class last.
    void TearDown() override {
        shell::ConnectEngineNotices(false);
        commands::SetStepRecordDialog(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        PianoRollWindowTest::TearDown();
    }

    // Gives null when the active window is something else, such as the prompt for a custom value.
    // The steps use that as their sign to wait, so a step runs only while this dialog is in front.
    static CStepRecordDlg* Dialog() {
        return dynamic_cast<CStepRecordDlg*>(CWnd::FromHandle(::GetActiveWindow()));
    }
    static HWND Item(int id) {
        CStepRecordDlg* d = Dialog();
        return d ? ::GetDlgItem(d->m_hWnd, id) : nullptr;
    }
    static void ClickItem(int id) {
        HWND w = Item(id);
        // A fatal assertion leaves only this function: the failure is recorded and the click is
        // skipped, but the step made by Click still returns true and the sequence goes on.
        ASSERT_NE(w, nullptr) << id;
        QWidget* widget = platform::ui::qt::widgetOf(w);
        // At the left end, where a radio or check box has its indicator.
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
    }
    // What the input queued reaches the dialog before the step looks.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static CString TextOf(int id) {
        WCHAR buffer[128] = {};
        ::GetWindowTextW(Item(id), buffer, 128);
        return CString(buffer);
    }
    // Messages as the input thread delivers them to the step recorder.
    static void Play(std::initializer_list<std::uint32_t> messages) {
        // The messages are sent from a second thread, and the join makes sure that each has been
        // handed to the observers before Play returns. What the dialog does with them may still be
        // pending then, which is why PlayStep polls.
        std::thread input([messages] {
            MidiInputRecord record;
            for (std::uint32_t m : messages)
                DispatchToMidiInputObservers(m, &record);
        });
        input.join();
    }
    // Packs a short MIDI message: status in the low byte, key in bits 8 to 15, velocity in bits 16
    // to 23, on the first channel. On(60) is 0x643C90, with velocity 100, and Off(60) is 0x3C80,
    // with velocity 0.
    static std::uint32_t On(int key) { return 0x90u | std::uint32_t(key) << 8 | 100u << 16; }
    static std::uint32_t Off(int key) { return 0x80u | std::uint32_t(key) << 8; }

    // Plays the messages, then waits until the dialog has taken the completed step.
    ModalStep PlayStep(std::initializer_list<std::uint32_t> messages) {
        // The flag is shared because the step is called repeatedly and may be copied; the messages
        // must go out once, on the first call that finds the dialog. The captured initializer_list
        // does not own its values: they last until the end of the full expression, so call
        // PlayStep inside the argument list of RunStepRecord and do not store its result
        // beforehand.
        auto played = std::make_shared<bool>(false);
        return [this, messages, played] {
            CStepRecordDlg* d = Dialog();
            if (!d)
                return false;
            if (!*played) {
                // Back is disabled until a step completes, after any change of the position.
                ::EnableWindow(Item(CStepRecordDlg::kBack), FALSE);
                Play(messages);
                *played = true;
            }
            // Back was switched off just before playing, so finding it enabled means that this
            // step, and not an earlier one, has completed. Messages that leave a key held would
            // keep the step waiting here.
            return ::IsWindowEnabled(Item(CStepRecordDlg::kBack)) != FALSE;
        };
    }
    // Finishes as soon as the click has been sent. If an effect arrives later, the following step
    // has to wait for it.
    static ModalStep Click(int id) {
        return [id] {
            if (!Dialog())
                return false;
            ClickItem(id);
            return true;
        };
    }
    // Types into a field: the field's text selected first, so that the typing replaces it.
    static ModalStep Type(int id, const char* text) {
        // Returning true means that the keys were sent, not that the dialog has taken them. Tests
        // therefore follow Type with a step that polls the pattern or the field's text.
        return [id, text] {
            if (!Dialog())
                return false;
            HWND field = Item(id);
            ::SetFocus(field);
            ::SendMessageW(field, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(field), text);
            return true;
        };
    }
    // Runs the action once, when the dialog is in front. It suits reading state and checking it,
    // but it cannot wait for a condition; that needs a step of its own which returns false.
    static ModalStep Do(std::function<void()> action) {
        return [action] {
            if (!Dialog())
                return false;
            action();
            return true;
        };
    }
    // Runs the command from the main window's menu path with the steps answering the dialog.
    void RunStepRecord(std::vector<ModalStep> steps) {
        // The steps must be in place before the command is sent, because SendMessage does not
        // return until the dialog has closed. For the same reason the steps may capture a test's
        // locals by reference, and the test can read them right after this call.
        vexil_test::whenModal(std::move(steps));
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, commands::kCmdStepRecord, 0);
        Pump();
    }
    struct Note {
        std::int32_t tick, key, duration;
    };
    // Lists the notes in the order the stream holds them and leaves out events of other kinds. A
    // null stream gives an empty list, so a missing clip shows up as a wrong count instead of a
    // crash.
    static std::vector<Note> NotesOf(CStream* s) {
        std::vector<Note> out;
        for (std::int32_t i = 0; s && i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetEventCopy(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            CXTime length;
            e.GetDurationTime(length, false);
            // The 64-bit length carries 16 fraction bits below the whole ticks, and the shift
            // drops them: 960 ticks are held as 62914560.
            out.push_back({e.GetTick(), e.GetKey(), static_cast<std::int32_t>(length.GetTicks64() >> 16)});
        }
        return out;
    }
    // Takes the last stream on the track as the new one, and gives null while the count is no
    // higher than at SetUp, as after a cancel or an undo.
    CStream* NewClip() {
        return track_->GetStreamCount() > streamsBefore_ ? track_->GetStreamAt(track_->GetStreamCount() - 1)
                                                          : nullptr;
    }

    std::vector<std::int32_t> ids_;
    CTrack* track_ = nullptr;
    std::int32_t streamsBefore_ = 0;
};

TEST_F(StepRecordTest, AChordIsOneStepAndKeepIsOneUndoStep) {
    doc_->GetSeq()->SetNowWholeTicks(1920);
    CStream* clip = nullptr;
    // Starts as the opposite of the expected value, so the test also fails if the step that reads
    // it did not run.
    bool okBefore = true;
    CString cancelBefore, cancelAfter;
    RunStepRecord({
        Do([&] {
            okBefore = ::IsWindowEnabled(Item(IDOK)) != FALSE;
            cancelBefore = TextOf(IDCANCEL);
            EXPECT_EQ(Dialog()->GetPositionTicks(), 1920);
        }),
        // Overlapping keys: the step completes when the last one is let go.
        PlayStep({On(60), On(64), Off(60), On(67), Off(64), Off(67)}),
        Do([&] {
            clip = Dialog()->GetClip();
            cancelAfter = TextOf(IDCANCEL);
            EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
            // The default step is a quarter of 960 ticks. Three keys struck as one chord move the
            // position once, to 2880, and not three times.
            EXPECT_EQ(Dialog()->GetPositionTicks(), 1920 + 960);
            // Stepping on moves the project's now time with the position.
            EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 1920 + 960);
        }),
        Click(IDOK),
    });
    EXPECT_FALSE(okBefore);
    EXPECT_EQ(std::u16string(cancelBefore.GetString()), u"Close");
    EXPECT_EQ(std::u16string(cancelAfter.GetString()), u"Discard");
    // The now time is put back.
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 1920);
    ASSERT_NE(clip, nullptr);
    // Keep leaves on the track the same object that the dialog was recording into, not a copy of
    // it.
    ASSERT_EQ(NewClip(), clip);
    const std::vector<Note> notes = NotesOf(clip);
    ASSERT_EQ(notes.size(), 3u);
    for (const Note& n : notes) {
        // The notes share the step's start and the chosen duration; the moments at which the keys
        // went down and up within the chord leave no trace.
        EXPECT_EQ(n.tick, 1920);
        EXPECT_EQ(n.duration, 960);
    }
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[1].key, 64);
    EXPECT_EQ(notes[2].key, 67);

    CUndoHistory* history = doc_->GetUndoHistory();
    // Adding the clip and entering three notes must come out as a single entry, so that one Undo
    // removes the lot.
    ASSERT_EQ(history->GetCount(), 1);
    CString name;
    history->GetUndoText(&name);
    EXPECT_NE(std::u16string(name.GetString()).find(u"Step Record"), std::u16string::npos);
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, commands::kCmdUndo, 0);
    Pump();
    EXPECT_EQ(track_->GetStreamCount(), streamsBefore_);
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, commands::kCmdRedo, 0);
    Pump();
    // Redo brings back the very same stream object with its notes, so the pointer taken while the
    // dialog was open is valid again here.
    ASSERT_EQ(NewClip(), clip);
    EXPECT_EQ(NotesOf(clip).size(), 3u);
}

TEST_F(StepRecordTest, CancelLeavesNoClipAndNoUndoStep) {
    doc_->GetSeq()->SetNowWholeTicks(480);
    RunStepRecord({
        PlayStep({On(50), Off(50)}),
        Do([&] {
            // Shows that the clip held a note before the cancel, so the checks below prove a
            // removal and not merely that nothing was recorded.
            EXPECT_EQ(NotesOf(Dialog()->GetClip()).size(), 1u);
        }),
        Click(IDCANCEL),
    });
    EXPECT_EQ(track_->GetStreamCount(), streamsBefore_);
    // Cancelling must leave the history without even an empty entry.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    EXPECT_EQ(doc_->GetSeq()->GetNowWholeTicks(), 480);
}

// What the dialog's buttons show, as the toolkit paints them: Keep greyed until the first step,
// and the Close button repainted as Discard once there is something to discard.
TEST_F(StepRecordTest, KeepIsPaintedGreyedUntilTheFirstStep) {
    // The darkest grey level of the control's picture: its text.
    auto darkest = [](int id) {
        // Renders the control into an image through the toolkit, so the test sees the painted
        // state and not just the enabled flag.
        const QImage picture = platform::ui::qt::widgetOf(Item(id))->grab().toImage();
        int dark = 255;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                dark = std::min(dark, qGray(picture.pixel(x, y)));
        return dark;
    };
    // Grey levels run from 0 to 255, so -1 marks a reading that was not taken; the ASSERT_GE
    // checks below catch it before the values are compared.
    int keepBefore = -1, keepAfter = -1;
    QImage closeBefore, closeAfter;
    RunStepRecord({
        Do([&] {
            keepBefore = darkest(IDOK);
            closeBefore = platform::ui::qt::widgetOf(Item(IDCANCEL))->grab().toImage();
        }),
        PlayStep({On(62), Off(62)}),
        Do([&] {
            keepAfter = darkest(IDOK);
            closeAfter = platform::ui::qt::widgetOf(Item(IDCANCEL))->grab().toImage();
        }),
        Click(IDCANCEL),
    });
    ASSERT_GE(keepBefore, 0);
    ASSERT_GE(keepAfter, 0);
    // Asks for a clear gap and not just any difference: if the disabled text measured 120, the
    // enabled text would have to be below 80.
    EXPECT_LT(keepAfter + 40, keepBefore) << "an enabled Keep has dark text, a disabled one grey";
    ASSERT_FALSE(closeBefore.isNull());
    // With equal sizes, the difference checked next has to come from the painted content and not
    // from a resized button.
    EXPECT_EQ(closeBefore.size(), closeAfter.size());
    EXPECT_NE(closeBefore, closeAfter) << "the button shows its new text";
    EXPECT_EQ(track_->GetStreamCount(), streamsBefore_);
}

TEST_F(StepRecordTest, APatternOfStepRestStepSkipsTheRestAndWraps) {
    std::vector<std::int32_t> positions;
    std::u16string typed;
    RunStepRecord({
        Type(CStepRecordDlg::kPattern, "x r"),
        // Typed keys arrive through the window layer's queue: wait for the third.
        [&] {
            // A shorter pattern means that keys are still on their way, so the step asks to be
            // called again.
            if (!Dialog() || Dialog()->GetPattern().size() < 3)
                return false;
            // Read before the focus leaves the field, so this is the pattern as it was normalised
            // during typing.
            typed = Dialog()->GetPattern();
            ::SetFocus(Item(CStepRecordDlg::kStepFirst));
            return true;
        },
        PlayStep({On(60), Off(60)}),
        Do([&] { positions.push_back(Dialog()->GetPositionTicks()); }),
        PlayStep({On(62), Off(62)}),
        Do([&] {
            positions.push_back(Dialog()->GetPositionTicks());
            // Zero means that the next step starts the pattern over; the position goes on from
            // 5760 and does not wrap with it.
            EXPECT_EQ(Dialog()->GetPatternStep(), 0);
        }),
        Click(IDOK),
    });
    EXPECT_EQ(typed, u"1..");
    // "1.." is step, rest, rest: after the first step the position jumps three steps and wraps.
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0], 3 * 960);
    EXPECT_EQ(positions[1], 6 * 960);
    const std::vector<Note> notes = NotesOf(NewClip());
    ASSERT_EQ(notes.size(), 2u);
    // The rests add no events. The clip holds just the two played notes, the second at 2880, where
    // the first jump landed.
    EXPECT_EQ(notes[0].tick, 0);
    EXPECT_EQ(notes[1].tick, 3 * 960);
}

TEST_F(StepRecordTest, StepRestStepMovesTwoStepsThenOne) {
    std::vector<std::int32_t> positions;
    RunStepRecord({
        Type(CStepRecordDlg::kPattern, "1.3"),
        [&] {
            // Compares the whole text, because a half-typed pattern such as "1." is valid too and
            // would move the position differently.
            if (!Dialog() || Dialog()->GetPattern() != u"1.3")
                return false;
            ::SetFocus(Item(CStepRecordDlg::kStepFirst));
            return true;
        },
        PlayStep({On(60), Off(60)}),
        Do([&] { positions.push_back(Dialog()->GetPositionTicks()); }),
        PlayStep({On(62), Off(62)}),
        Do([&] {
            positions.push_back(Dialog()->GetPositionTicks());
            EXPECT_EQ(Dialog()->GetPatternStep(), 0);
        }),
        Click(IDCANCEL),
    });
    ASSERT_EQ(positions.size(), 2u);
    // The first step sits at index 0 and passes one rest, so it moves 1920 ticks. The second is
    // the pattern's last place, so it moves 960 ticks to 2880 and returns to index 0.
    EXPECT_EQ(positions[0], 2 * 960);
    EXPECT_EQ(positions[1], 3 * 960);
}

// Needs no window, since NormalisePattern is static. A step is written as the last digit of its
// place counted from 1, whatever was typed there: "9." becomes "1.", and places 10 to 12 read 0,
// 1, 2. Spaces and r in either case become rests. Text without a step gets one added at the end,
// so ".." becomes "..3" and empty text becomes "1".
TEST(StepRecordPattern, TextIsNormalisedToDigitsAndRests) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"x", u"1"},
        {u"1 r4", u"1..4"},
        {u"..", u"..3"},
        {u"R", u".2"},
        {u"123456789012", u"123456789012"},
        {u"9.", u"1."},
        {u"", u"1"},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(CStepRecordDlg::NormalisePattern(typed), expected) << std::string(typed.begin(), typed.end());
    // Any length beyond 64 places is cut; the letter a counts as a step, just as x does.
    EXPECT_EQ(CStepRecordDlg::NormalisePattern(std::u16string(70, u'a')).size(), 64u);
}

TEST_F(StepRecordTest, DottedAndCustomChoices) {
    struct Seen {
        std::int32_t step, duration;
        bool dottedChecked, dottedEnabled;
    };
    std::vector<Seen> seen;
    // Takes the lengths from the dialog but the dotted state from the check box itself, so a
    // control that fell out of line with the dialog would be noticed.
    auto look = [&] {
        seen.push_back({Dialog()->GetStepLength(), Dialog()->GetDuration(),
                        ::SendMessageW(Item(CStepRecordDlg::kDotted), BM_GETCHECK, 0, 0) == BST_CHECKED,
                        ::IsWindowEnabled(Item(CStepRecordDlg::kDotted)) != FALSE});
    };
    RunStepRecord({
        Click(CStepRecordDlg::kStepFirst + 2),  // quarter
        Click(CStepRecordDlg::kDotted),
        Do(look),                               // 0: dotted quarter
        Click(CStepRecordDlg::kStepFirst + 1),  // half
        Do(look),                               // 1: dotted cleared
        Click(CStepRecordDlg::kStepFirst + 4),  // eighth
        Click(CStepRecordDlg::kDotted),
        Do(look),                               // 2: dotted eighth, duration as step
        Click(CStepRecordDlg::kStepCustomRadio),
        Do(look),                               // 3: custom step
        Click(CStepRecordDlg::kStepFirst + 2),
        Click(CStepRecordDlg::kDotted),
        Click(CStepRecordDlg::kDurCustomRadio),
        Do(look),                               // 4: custom duration
        PlayStep({On(70), Off(70)}),
        Click(IDOK),
    });
    ASSERT_EQ(seen.size(), 5u);
    // A dot adds half the length: 960 becomes 1440 for the quarter, and 480 becomes 720 for the
    // eighth further down.
    EXPECT_EQ(seen[0].step, 1440);
    EXPECT_TRUE(seen[0].dottedChecked);
    // Choosing another length drops the dot, so the half note is a plain 1920 and not 2880.
    EXPECT_EQ(seen[1].step, 1920);
    EXPECT_FALSE(seen[1].dottedChecked);
    EXPECT_EQ(seen[2].step, 720);
    EXPECT_EQ(seen[2].duration, 720);
    EXPECT_TRUE(seen[2].dottedEnabled);
    EXPECT_EQ(seen[3].step, 960);  // the custom step at its start
    EXPECT_FALSE(seen[3].dottedChecked);
    EXPECT_FALSE(seen[3].dottedEnabled);
    // The dot was set on the quarter just before, and choosing a custom duration both clears and
    // disables it. A custom value on either side, step or duration, rules out dotting.
    EXPECT_FALSE(seen[4].dottedChecked);
    EXPECT_FALSE(seen[4].dottedEnabled);
    EXPECT_EQ(seen[4].duration, 960);
    const std::vector<Note> notes = NotesOf(NewClip());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].duration, 960);
}

TEST_F(StepRecordTest, BackTakesExactlyTheLastStep) {
    std::vector<std::vector<int>> keys;
    bool backAfterTyping = true, movedBack = true;
    // Adds one snapshot of the clip's keys per call, in stream order, so the order of the keys
    // also shows where a note was inserted.
    auto keysNow = [&] {
        std::vector<int> k;
        for (const Note& n : NotesOf(Dialog()->GetClip()))
            k.push_back(n.key);
        keys.push_back(k);
    };
    RunStepRecord({
        PlayStep({On(60), Off(60)}),
        PlayStep({On(62), Off(62)}),
        // Back at once: the last step goes and the position returns to it.
        Click(CStepRecordDlg::kBack),
        Do([&] {
            keysNow();  // 0
            // Two steps had moved the position to 1920; Back returns it to 960, where the removed
            // note began.
            EXPECT_EQ(Dialog()->GetPositionTicks(), 960);
            // Only the last step can be taken back.
            EXPECT_FALSE(::IsWindowEnabled(Item(CStepRecordDlg::kBack)));
            EXPECT_TRUE(Dialog()->IsMovedBack());
        }),
        PlayStep({On(64), Off(64)}),  // at 960
        // The position typed back to the start: back is disabled until the next step.
        Type(CStepRecordDlg::kPosition, "1:01:000"),
        [&] {
            // Waits until the field shows the full text. It names the first measure, first beat,
            // tick 0, hence position 0 below.
            if (!Dialog() || TextOf(CStepRecordDlg::kPosition) != CString(u"1:01:000"))
                return false;
            backAfterTyping = ::IsWindowEnabled(Item(CStepRecordDlg::kBack)) != FALSE;
            movedBack = Dialog()->IsMovedBack();
            EXPECT_EQ(Dialog()->GetPositionTicks(), 0);
            return true;
        },
        PlayStep({On(65), Off(65)}),  // at 0, before the note at 960
        Do([&] { keysNow(); }),  // 1: 60 65 64
        Click(CStepRecordDlg::kBack),
        Do([&] { keysNow(); }),  // 2: 60 64
        Click(IDOK),
    });
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], std::vector<int>({60}));
    // Notes lie in time order, and at equal ticks the later one follows: 65 goes in after 60 at
    // tick 0 but before 64 at tick 960. The last recorded note is thus not the last in the clip,
    // and Back has to find it by the step and not by its place.
    EXPECT_EQ(keys[1], std::vector<int>({60, 65, 64}));
    // The note at 960 recorded earlier stays; only the last step's note goes.
    EXPECT_EQ(keys[2], std::vector<int>({60, 64}));
    EXPECT_FALSE(backAfterTyping);
    EXPECT_TRUE(movedBack);
    const std::vector<Note> notes = NotesOf(NewClip());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tick, 0);
    EXPECT_EQ(notes[1].tick, 960);
}

TEST_F(StepRecordTest, KeepAfterBackRemovedEverythingLeavesNothing) {
    RunStepRecord({
        PlayStep({On(60), Off(60)}),
        Click(CStepRecordDlg::kBack),
        Do([&] { EXPECT_EQ(Dialog()->GetClip()->GetEventCount(), 0); }),
        Click(IDOK),
    });
    // Keep with an empty clip ends like a cancel: neither a stream nor an undo entry is left
    // behind.
    EXPECT_EQ(track_->GetStreamCount(), streamsBefore_);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(StepRecordTest, ACustomDurationStopsAtWhatTheRecorderTakes) {
    // At 120 ticks per quarter, 32767 shown ticks would be 262136 ticks: more than 16 bits.
    ASSERT_TRUE(SUCCEEDED(doc_->GetSeq()->SetTimebase(120)));
    // Finds the value prompt opened from the dialog. While it is in front, Dialog() gives null, so
    // the steps here look for whichever of the two windows they need.
    auto prompt = [] { return dynamic_cast<CSinglePropDlg*>(CWnd::FromHandle(::GetActiveWindow())); };
    std::int32_t duration = 0;
    RunStepRecord({
        Click(CStepRecordDlg::kDurCustomButton),
        [&] {
            CSinglePropDlg* p = prompt();
            if (!p)
                return false;
            HWND field = ::GetDlgItem(p->m_hWnd, CSinglePropDlg::kValue);
            ::SetFocus(field);
            ::SendMessageW(field, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(field), "32767");
            return true;
        },
        [&] {
            CSinglePropDlg* p = prompt();
            if (!p)
                return false;
            WCHAR text[16] = {};
            ::GetDlgItemTextW(p->m_hWnd, CSinglePropDlg::kValue, text, 16);
            // OK must not be clicked until all five digits have arrived, or a shorter number would
            // be taken.
            if (std::u16string(text) != u"32767")
                return false;
            QTest::mouseClick(platform::ui::qt::widgetOf(::GetDlgItem(p->m_hWnd, IDOK)), Qt::LeftButton);
            return true;
        },
        [&] {
            // The dialog being active again is the sign that the prompt has closed and its value
            // has been applied.
            if (!Dialog())
                return false;
            duration = Dialog()->GetDuration();
            // The field goes on showing the number as typed, although the duration in use has been
            // limited.
            EXPECT_EQ(TextOf(CStepRecordDlg::kDurCustomText), CString(u"32767"));
            return true;
        },
        PlayStep({On(60), Off(60)}),
        Click(IDOK),
    });
    // One shown tick is 8 internal ticks at this timebase, so the request of 262136 is held at
    // 65535, the largest unsigned 16-bit value, instead of wrapping round.
    EXPECT_EQ(duration, 65535);
    const std::vector<Note> notes = NotesOf(NewClip());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].duration, 65535);
}

TEST_F(StepRecordTest, MovingThePositionDisablesBackUntilTheNextStep) {
    // Start of the third measure, with 3840 ticks to a measure, so there is room to move back by a
    // measure as well as to the start.
    doc_->GetSeq()->SetNowWholeTicks(3840 * 2);
    struct Seen {
        std::int32_t position;
        bool back;
    };
    std::vector<Seen> seen;
    auto look = [&] {
        seen.push_back({Dialog()->GetPositionTicks(), ::IsWindowEnabled(Item(CStepRecordDlg::kBack)) != FALSE});
    };
    // Builds a step that sends one key with modifiers. It puts the focus on a step length button
    // first, because in a text field Ctrl+Home would move the caret instead.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m) {
        return [k, m] {
            if (!Dialog())
                return false;
            ::SetFocus(Item(CStepRecordDlg::kStepFirst + 2));
            QTest::keyClick(platform::ui::qt::widgetOf(Item(CStepRecordDlg::kStepFirst + 2)), k, m);
            return true;
        };
    };
    RunStepRecord({
        PlayStep({On(60), Off(60)}),
        Do(look),  // 0: after the step
        Click(CStepRecordDlg::kSkip),
        Do(look),  // 1: skipped one step
        PlayStep({On(61), Off(61)}),
        key(Qt::Key_PageUp, Qt::ControlModifier),
        Do(look),  // 2: start of the measure before
        PlayStep({On(62), Off(62)}),
        key(Qt::Key_Home, Qt::ControlModifier),
        Do(look),  // 3: the start
        Click(IDCANCEL),
    });
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].position, 7680 + 960);
    EXPECT_TRUE(seen[0].back);
    // Skip moves on by one step length without a note, from 8640 to 9600, and that alone is enough
    // to disable Back.
    EXPECT_EQ(seen[1].position, 7680 + 1920);
    EXPECT_FALSE(seen[1].back);
    // After the second step at 9600 the position is 10560, in the third measure.
    EXPECT_EQ(seen[2].position, 7680);
    EXPECT_FALSE(seen[2].back);
    // The step played at 7680 had enabled Back again, so this shows that Ctrl+Home disables it by
    // itself.
    EXPECT_EQ(seen[3].position, 0);
    EXPECT_FALSE(seen[3].back);
}

}  // namespace
}  // namespace pr_window_test
