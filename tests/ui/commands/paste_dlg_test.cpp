// The paste dialog's rules driven by real input over what the clipboard
// holds: the one-track box, the locked method, the interval and align
// controls, linked repetitions, linking to the source, the new-track entry,
// the map boxes a slide enables, and the stored options' defaults.
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/paste_dlg.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using namespace paste_dlg_ids;
using dialog_input::ClickEditDialogButton;

// Each test starts from a copy of two notes on the clipboard, and tests that need other contents
// change the clipboard record's fields directly instead of copying different material. Steps given
// to Show read control states into the test's own locals, and the expectations are checked after
// the dialog has closed.
class PasteDlgTest : public vexil_test::UiJournalFixture {
protected:
    void SetUp() override {
        UiJournalFixture::SetUp();
        // The loaded flag outlives a single dialog object, so without this reset a test could run
        // with options that an earlier one had loaded.
        CEditPasteDlg::ResetLoadedFlag();
        CStream* s = StreamWithNotes(Track(1), {0, 480});
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            ASSERT_EQ(selection->SelectEvent(s, i), 1);
        const CXTime from(seq->GetTimeServer(), std::int64_t{0});
        // kTick scales ticks to the units CXTime takes. The range from 0 to 960 ticks covers both
        // notes, at 0 and 480.
        const CXTime thru(seq->GetTimeServer(), std::int64_t{960} * vexil_test::kTick);
        selection->SetFromThru(from, thru);
        CCmdCopy copy(seq);
        // Has to be set before Do runs, so that the copy is made without tempos.
        SetPropBool(copy.Tempos, FALSE);
        ASSERT_TRUE(copy.Do(selection.get()));
    }
    void TearDown() override {
        // The clipboard outlives the fixture and would carry this copy into the next test. It is
        // emptied before the base class tears down the project the copy came from.
        ClearClipboardSeq();
        UiJournalFixture::TearDown();
    }
    // Shows the dialog with the advanced layout; each step runs once the
    // input of the one before has arrived; then Cancel.
    void Show(std::vector<std::function<void(HWND)>> steps) {
        CEditPasteDlg dialog(nullptr, seq, nullptr);
        std::vector<vexil_test::ModalStep> all;
        // A step that returns false is run again, so this one waits until the window exists and is
        // visible.
        all.push_back([&] {
            if (!dialog.m_hWnd || !IsWindowVisible(dialog.m_hWnd))
                return false;
            // The button toggles the layout, so clicking it in a dialog that is already advanced
            // would hide the controls the steps need.
            if (!dialog.Advanced)
                ClickEditDialogButton(dialog.m_hWnd, kAdvanced);
            return true;
        });
        for (auto& step : steps)
            all.push_back([&dialog, step] {
                // The handle is read when the step runs. When the step is queued the dialog has no
                // window yet.
                step(dialog.m_hWnd);
                return true;
            });
        all.push_back([&] {
            ClickEditDialogButton(dialog.m_hWnd, IDCANCEL);
            return true;
        });
        // The steps must be queued first, because DoModal does not return until the dialog closes,
        // and the Cancel step is what closes it.
        vexil_test::whenModal(std::move(all));
        dialog.DoModal();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // life of the dialogs a test makes.
    vexil_test::ScopedRegistryFolder registry_;
};

bool On(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
bool Ticked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }

TEST_F(PasteDlgTest, TheControlsFollowWhatTheClipboardHolds) {
    CClipboardSeqRecord& r = GetClipboardSeqRecord();
    struct Case {
        const char* what;
        BOOL audio;
        BOOL clipAutomation;
        bool oneTrackTicked;
        bool oneTrackOn;
        bool existingClipsOn;
    };
    // After the label come the two flags written to the record, then the expected states. Audio
    // beside MIDI clears the one-track tick, while clip automation keeps the tick but disables the
    // existing-clips choice.
    const Case cases[] = {
        {"one MIDI track", FALSE, FALSE, true, false, true},
        {"MIDI and audio", TRUE, FALSE, false, false, false},
        {"clip automation locks the method", FALSE, TRUE, true, false, false},
    };
    for (const Case& c : cases) {
        // The record is the same object on each pass, so the three flags are written again and
        // nothing carries over from the previous case.
        r.hasMidi = TRUE;
        r.hasAudio = c.audio;
        r.hasClipAutomation = c.clipAutomation;
        // newTicked starts false and is expected true in each case, so the case fails if the step
        // did not run.
        bool oneTicked = false, oneOn = true, existingOn = false, newTicked = false;
        Show({[&](HWND d) {
            oneTicked = Ticked(d, kToOneTrack);
            oneOn = On(d, kToOneTrack);
            existingOn = On(d, kExistingClips);
            newTicked = Ticked(d, kNewClips);
        }});
        EXPECT_EQ(oneTicked, c.oneTrackTicked) << c.what;
        EXPECT_EQ(oneOn, c.oneTrackOn) << c.what;
        EXPECT_EQ(existingOn, c.existingClipsOn) << c.what;
        EXPECT_TRUE(newTicked) << c.what;
    }
}

TEST_F(PasteDlgTest, RepetitionsAndReplaceEnableTheIntervalAndLinkedRepetitions) {
    // Both arrays start at the opposite of what is expected, so a step that did not run shows up
    // as a failure.
    bool before[4] = {true, true, true, true};
    bool typed[4] = {};
    Show({
        [&](HWND d) {
            before[0] = On(d, kInterval);
            before[1] = On(d, kIntervalLabel);
            before[2] = On(d, kAlign);
            before[3] = On(d, kLinkRepetitions);
            // The typed text takes effect only after this step returns, which is why the enabled
            // states are read in the next one.
            dialog_input::TypeIntoEditDialog(d, kRepetitions, QStringLiteral("2"));
        },
        [&](HWND d) {
            typed[0] = On(d, kInterval);
            typed[1] = On(d, kIntervalLabel);
            typed[2] = On(d, kAlign);
            typed[3] = On(d, kLinkRepetitions);
        }});
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(before[i]) << i;
        EXPECT_TRUE(typed[i]) << i;
    }
    // Replace with one repetition: the interval, not linked repetitions.
    bool replaced[2] = {};
    // A new dialog, so the 2 typed into the cancelled one must not carry over, or linked
    // repetitions would be enabled here too.
    Show({[&](HWND d) { ClickEditDialogButton(d, kReplace); },
          [&](HWND d) {
              replaced[0] = On(d, kInterval);
              replaced[1] = On(d, kLinkRepetitions);
          }});
    EXPECT_TRUE(replaced[0]);
    EXPECT_FALSE(replaced[1]);
}

TEST_F(PasteDlgTest, LinkToSourceOnlyForThisProjectAndTheListEndsWithANewTrack) {
    struct Case {
        CSeq* source;
        bool linkOn;
    };
    // The first case names the open project as the clipboard's source, the second names none.
    for (const Case& c : {Case{seq, true}, Case{nullptr, false}}) {
        GetClipboardSeqRecord().source = c.source;
        bool linkOn = !c.linkOn;
        LRESULT entries = 0;
        std::u16string last;
        Show({[&](HWND d) {
            linkOn = On(d, kLinkToSource);
            entries = SendDlgItemMessageW(d, kTrackList, CB_GETCOUNT, 0, 0);
            WCHAR text[64] = {};
            // List indexes start at 0, so three tracks give four entries and the last is index 3.
            // The message carries no buffer size, so the entry must fit in 64 characters with its
            // terminator.
            SendDlgItemMessageW(d, kTrackList, CB_GETLBTEXT, static_cast<WPARAM>(entries - 1),
                                reinterpret_cast<LPARAM>(text));
            last = text;
        }});
        EXPECT_EQ(linkOn, c.linkOn);
        EXPECT_EQ(entries, seq->GetTrackCount(FALSE) + 1);
        EXPECT_EQ(last, std::u16string(LoadResString(26755)));
    }
}

TEST_F(PasteDlgTest, SlideEnablesTheMapBoxesEvenWithoutMapEntries) {
    // With both flags cleared, an enabled box in the second step can only come from the slide
    // choice, not from tempos or meter changes on the clipboard.
    GetClipboardSeqRecord().hasTempos = FALSE;
    GetClipboardSeqRecord().hasMeterKey = FALSE;
    bool blend[3] = {true, true, true};
    bool slide[3] = {};
    Show({
        [&](HWND d) {
            blend[0] = On(d, kTempos);
            blend[1] = On(d, kMeterKey);
            blend[2] = On(d, kMarkers);
            ClickEditDialogButton(d, kSlide);
        },
        [&](HWND d) {
            slide[0] = On(d, kTempos);
            slide[1] = On(d, kMeterKey);
            slide[2] = On(d, kMarkers);
        }});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(blend[i]) << i;
        EXPECT_TRUE(slide[i]) << i;
    }
}

TEST_F(PasteDlgTest, MissingStoredOptionsGiveTheDefaults) {
    // The two automation flags are set to opposite values, so the expectations below show that
    // each option follows its own flag and not a shared default.
    GetClipboardSeqRecord().hasClipAutomation = TRUE;
    GetClipboardSeqRecord().hasTrackBusAutomation = FALSE;
    CEditPasteDlg dialog(nullptr, seq, nullptr);
    // Called directly, without DoModal, so the values are those from loading alone, with no input
    // or control state involved.
    dialog.LoadOptions();
    EXPECT_FALSE(dialog.Advanced);
    EXPECT_EQ(dialog.Existing.Get(), CPasteArgs::kBlend);
    EXPECT_TRUE(dialog.Markers.Get());
    EXPECT_TRUE(dialog.Tempos.Get());
    EXPECT_FALSE(dialog.AlignToMeasures.Get());
    EXPECT_FALSE(dialog.ToOneTrack.Get());
    EXPECT_FALSE(dialog.LinkRepetitions.Get());
    EXPECT_FALSE(dialog.LinkToSource.Get());
    EXPECT_TRUE(dialog.EventsAndClips.Get());
    EXPECT_TRUE(dialog.ClipAutomation.Get()) << "the clipboard has clip automation";
    EXPECT_FALSE(dialog.TrackBusAutomation.Get()) << "the clipboard has no track automation";
    EXPECT_TRUE(dialog.MeterKey.Get());
    EXPECT_EQ(dialog.Method.Get(), CPasteArgs::kNewClips);
}

}  // namespace
