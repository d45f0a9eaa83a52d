// Paste in the program's main window through real input: Ctrl+V opens the
// paste dialog in its basic layout, the advanced button shows the other 19
// controls, typed repetitions enable the interval, OK pastes at the now time
// as one undo step that Ctrl+Z takes back and Ctrl+Y makes again. The
// dialog's "PasteOptions" are stored at OK.
#include <QImage>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_services.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/paste_dlg.h"
#include "ui/shell/clipboard_seq.h"

namespace {

using doc_window_test::DocWindowTest;
using namespace paste_dlg_ids;

constexpr int kPasteItem = 6;

// Track 101 gets one clip with notes at ticks 0 and 960 and a length of 1920. That clip is copied
// to the clipboard, and the now time is moved to 7680. Tests then send keys to the frame window
// and compare the track, the undo count and the saved bytes with what they were before.
class PasteWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the document is used.
        if (HasFatalFailure())
            return;
        // The dialog and the loaded flag are held outside the fixture. Clearing both keeps one
        // test's layout and options out of the next.
        DestroyPasteDialog();
        CEditPasteDlg::ResetLoadedFlag();
        ASSERT_NO_FATAL_FAILURE(AddTrack(101));
        // Borrowed from the track, which belongs to the document, so the fixture does not free it.
        notes_ = Track(101)->GetStreamAt(0);
        for (std::int32_t i = 0; i < 2; ++i) {
            CEvent note(CEvent::NOTE, Time(960 * i));
            note.SetDuration(100);
            ASSERT_TRUE(notes_->InsertEvent(i, note));
        }
        // The length is set explicitly because the last note ends at 1060. The repetition test
        // relies on copies being 1920 ticks apart.
        notes_->SetLength(Time(1920), 0);
        Selection()->SelectNone();
        for (std::int32_t i = 0; i < 2; ++i)
            ASSERT_EQ(Selection()->SelectEvent(notes_, i), 1);
        Selection()->SetFromThru(Time(0), Time(1920));
        // The copy is run directly and not pushed on the undo history, so a later count of 1 means
        // the paste alone.
        CCmdCopy copy(doc_->GetSeq());
        ASSERT_TRUE(copy.Do(Selection()));
        // The source notes are deselected once copied, so the paste tests do not start with them
        // still selected.
        Selection()->SelectNone();
        // The now time lies well past the end of the source clip at 1920, so pasted notes cannot
        // be mistaken for the original ones.
        ASSERT_EQ(doc_->GetSeq()->SetNow(Time(7680)), S_OK);
    }
    void TearDown() override {
        // The dialog goes first, then its host and the clipboard, while the window and document
        // that the base class tears down still exist.
        DestroyPasteDialog();
        SetPasteDialogHost(nullptr);
        ClearClipboardSeq();
        DocWindowTest::TearDown();
    }
    // CXTime counts in 1/65536 of a tick, so 960 ticks become 62914560. The 64-bit parameter
    // matters because from 32768 ticks on the product no longer fits in 32 bits.
    CXTime Time(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    // Returns one list of note ticks for each clip on track 101, such as {0, 960} for the clip
    // made in SetUp.
    std::vector<std::vector<std::int32_t>> TrackNotes() {
        std::vector<std::vector<std::int32_t>> out;
        CTrack* t = Track(101);
        for (std::int32_t s = 0; s < t->GetStreamCount(); ++s) {
            std::vector<std::int32_t> ticks;
            CStream* stream = t->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                stream->GetEventAndTick(i, &tick);
                ticks.push_back(tick);
            }
            out.push_back(ticks);
        }
        // Sorting the clips makes the comparison independent of the order in which the track keeps
        // its streams. Within a clip the events stay in stream order.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The project as its native file holds it.
    std::vector<std::uint8_t> ProjectBytes() {
        CMemStreamFile file;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(SaveToFile(doc_->GetSeq(), &file), CSeq::kFileResultSuccess);
        return file.GetBytes();
    }

    CStream* notes_ = nullptr;
};

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

TEST_F(PasteWindowTest, CtrlVOpensTheBasicDialogAndOkPastesAsOneUndoStep) {
    const auto before = TrackNotes();
    const std::vector<std::uint8_t> bytesBefore = ProjectBytes();
    int hiddenAdvanced = 0, shownAdvanced = 0;
    bool intervalBefore = true, intervalAfter = false;
    int basicHeight = 0, advancedHeight = 0;
    HWND dialog = nullptr;
    // The steps are queued before Ctrl+V is sent, since they have to act while the dialog is open.
    // The handle found by the first step is kept outside them for the later ones.
    vexil_test::whenModal({[&] {
                               dialog = dialog_input::FindEditDialog(kAdvanced);
                               if (!dialog)
                                   return false;
                               for (int id : kAdvancedControls)
                                   hiddenAdvanced += Visible(dialog, id) ? 0 : 1;
                               // The basic height has to be taken before the click. The effect of
                               // the click is measured in the next step, once it has been handled.
                               basicHeight = platform::ui::qt::widgetOf(dialog)->grab().toImage().height();
                               dialog_input::ClickEditDialogButton(dialog, kAdvanced);
                               return true;
                           },
                           [&] {
                               for (int id : kAdvancedControls)
                                   shownAdvanced += Visible(dialog, id) ? 1 : 0;
                               advancedHeight =
                                   platform::ui::qt::widgetOf(dialog)->grab().toImage().height();
                               intervalBefore = Enabled(dialog, kInterval);
                               // The interval is read as disabled before the 4 is typed, and again
                               // in the next step after the text has arrived.
                               dialog_input::TypeIntoEditDialog(dialog, kRepetitions, QStringLiteral("4"));
                               return true;
                           },
                           [&] {
                               intervalAfter = Enabled(dialog, kInterval);
                               dialog_input::ClickEditDialogButton(dialog, IDOK);
                               return true;
                           }});
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_V, Qt::ControlModifier);
    Turn();
    Turn();
    EXPECT_EQ(hiddenAdvanced, 19) << "the basic layout";
    EXPECT_EQ(shownAdvanced, 19) << "after a click on the advanced button";
    EXPECT_GT(advancedHeight, basicHeight);
    EXPECT_FALSE(intervalBefore);
    EXPECT_TRUE(intervalAfter);

    // Four copies one clipboard length apart from the now time.
    const auto pasted = TrackNotes();
    std::vector<std::vector<std::int32_t>> expected = before;
    // Copy k starts at 7680 + 1920 * k, so the first holds notes at 7680 and 8640 and the fourth
    // at 13440 and 14400. Each copy is expected as a clip of its own beside the source.
    for (std::int32_t k = 0; k < 4; ++k)
        expected.push_back({7680 + 1920 * k, 7680 + 1920 * k + 960});
    // Sorted the same way as TrackNotes sorts its result, otherwise equal contents could compare
    // as different.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pasted, expected);
    // Four repetitions still make a single entry, so one Ctrl+Z has to remove them together.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);

    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_Z, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(TrackNotes(), before);
    // The bytes cover the whole saved project, so this also catches changes outside track 101 that
    // the note lists would miss.
    EXPECT_TRUE(ProjectBytes() == bytesBefore) << "the project's bytes as before the paste";
    vexil_test::typeKey(frameHwnd_, Qt::Key_Y, Qt::ControlModifier);
    Turn();
    EXPECT_EQ(TrackNotes(), pasted);

    // OK stored the options, in their order, as DWORDs.
    CAppRegKey key(u"PasteOptions", 0, kRegRootCurrentUser, FALSE);
    // PasteAdvanced is 1 because the test clicked the advanced button. PasteToOneTrack is 1
    // although loading without stored options gives off, as the clipboard holds a single MIDI
    // track.
    const std::vector<std::pair<std::u16string, std::uint32_t>> golden = {
        {u"PasteAdvanced", 1},        {u"PasteDoWithExisting", 0},
        {u"PasteMarkers", 1},         {u"PasteTempos", 1},
        {u"PasteAlignToMeasures", 0}, {u"PasteToOneTrack", 1},
        {u"PasteLinkRepetitions", 0}, {u"PasteLinkToSource", 0},
        {u"PasteEventsAndClips", 1},  {u"PasteClipAutomation", 0},
        {u"PasteTrackBusAutomation", 0}, {u"PasteMeterKey", 1},
        {u"PasteIntoNewOrExistingClips", 0}};
    std::vector<std::pair<std::u16string, std::uint32_t>> stored;
    for (const auto& [name, value] : golden)
        stored.push_back({name, key.GetDWord(name.c_str(), 77)});
    EXPECT_EQ(stored, golden);
}

TEST_F(PasteWindowTest, ADialogTheAdvancedLayoutPushesOffTheScreenIsCentredOverTheMainWindow) {
    HWND dialog = nullptr;
    RECT basic{}, advanced{}, untouched{};
    const int screenW = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int screenH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    vexil_test::whenModal({[&] {
                               dialog = dialog_input::FindEditDialog(kAdvanced);
                               if (!dialog)
                                   return false;
                               // The basic layout in the screen's lower right corner.
                               GetWindowRect(dialog, &basic);
                               // The left edge is the screen width minus the dialog's width, so a
                               // dialog 400 wide on a screen 1920 wide goes to 1520. The taller
                               // advanced layout then has to run past the bottom edge.
                               SetWindowPos(dialog, nullptr, screenW - (basic.right - basic.left),
                                            screenH - (basic.bottom - basic.top), 0, 0,
                                            SWP_NOSIZE | SWP_NOZORDER);
                               // Read again after the move, because the first rectangle served
                               // only for the size and the checks below need the real position.
                               GetWindowRect(dialog, &basic);
                               dialog_input::ClickEditDialogButton(dialog, kAdvanced);
                               return true;
                           },
                           [&] {
                               // Read before the dialog is moved again, so this is the place the
                               // switch to the advanced layout gave it.
                               GetWindowRect(dialog, &advanced);
                               // Back to basic: it fits where it is and stays.
                               SetWindowPos(dialog, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                               dialog_input::ClickEditDialogButton(dialog, kAdvanced);
                               return true;
                           },
                           [&] {
                               GetWindowRect(dialog, &untouched);
                               dialog_input::ClickEditDialogButton(dialog, IDCANCEL);
                               return true;
                           }});
    ::SetFocus(frameHwnd_);
    vexil_test::typeKey(frameHwnd_, Qt::Key_V, Qt::ControlModifier);
    Turn();
    // If the dialog had not reached the corner, growing would not push it off the screen and the
    // centring check would prove nothing.
    ASSERT_EQ(basic.bottom, screenH) << "placed in the corner";
    ASSERT_GT(advanced.bottom - advanced.top, basic.bottom - basic.top);
    RECT client{};
    GetClientRect(frameHwnd_, &client);
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    // The client rectangle is relative to the frame window while window rectangles are in screen
    // coordinates, so its corners are converted before the centres are compared.
    MapWindowPoints(frameHwnd_, nullptr, corners, 2);
    // Dividing by 2.0 keeps half pixels. A dialog placed at whole pixels can miss the exact centre
    // by half a pixel when the sizes differ by an odd number, hence the tolerance of 1.
    EXPECT_NEAR((advanced.left + advanced.right) / 2.0, (corners[0].x + corners[1].x) / 2.0, 1.0);
    EXPECT_NEAR((advanced.top + advanced.bottom) / 2.0, (corners[0].y + corners[1].y) / 2.0, 1.0);
    EXPECT_EQ(untouched.left, 10);
    EXPECT_EQ(untouched.top, 10);
}

TEST_F(PasteWindowTest, PasteIsEnabledOnlyWhileTheClipboardHoldsMaterial) {
    auto states = ClickEdit(-1, {57637});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].enabled);
    ClearClipboardSeq();
    // The states are asked for again, because the earlier result describes the command as it was
    // before the clipboard was emptied.
    states = ClickEdit(-1, {57637});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
}

TEST_F(PasteWindowTest, ClipboardAudioOfAnotherRateIsRefusedWithAMessage) {
    // Declared before the wave event made from it, so it is destroyed after that event.
    vexil_test::FakeAudioEventLayer audioLayer;
    // This is the clipboard's own project, separate from the open document. The wave is added to
    // it and timed with its time server.
    CSeq* clip = GetClipboardSeqRecord().project;
    ASSERT_NE(clip, nullptr);
    std::vector<std::int32_t> ids = clip->GetAllTrackIds();
    ASSERT_FALSE(ids.empty());
    CTrack* clipTrack = nullptr;
    ASSERT_TRUE(SUCCEEDED(clip->GetTrackById(ids.front(), &clipTrack)) && clipTrack);
    CStream* audio = CStream::CreateStream(clipTrack, 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave{vexil_test::FakeAudioEvent(4410)};
    wave.SetTime(CXTime(clip->GetTimeServer(), std::int64_t{0}));
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    // The cast gives null unless the clipboard's audio document is the fake one, whose rate and
    // depth the cases below set directly.
    auto* clipAudio = dynamic_cast<vexil_test::FakeAudioDocument*>(clip->GetAudioDocument());
    ASSERT_NE(clipAudio, nullptr);
    const auto before = TrackNotes();
    const std::vector<std::uint8_t> bytesBefore = ProjectBytes();
    // Ctrl+V; true when the paste dialog opened (it is cancelled). The watching step keeps its
    // state for as long as it runs.
    const auto pressCtrlV = [&] {
        // opened tells whether the dialog appeared, and finished tells whether the watch came to
        // an end at all. They are separate because a refused paste also ends with opened still
        // false.
        struct Watch {
            bool opened = false, finished = false;
            int turns = 0;
        };
        auto watch = std::make_shared<Watch>();
        vexil_test::whenModal({[watch] {
            if (HWND dialog = dialog_input::FindEditDialog(kAdvanced)) {
                watch->opened = true;
                // Cancelling means that even a dialog that does open changes neither the track nor
                // the undo history.
                dialog_input::ClickEditDialogButton(dialog, IDCANCEL);
            } else if (++watch->turns < 50) {
                // The first 49 looks without a dialog ask to be run again. The 50th falls through
                // and ends the watch with opened false, which counts as a refusal.
                return false;
            }
            watch->finished = true;
            return true;
        }});
        ::SetFocus(frameHwnd_);
        vexil_test::typeKey(frameHwnd_, Qt::Key_V, Qt::ControlModifier);
        // Waits up to 5000 turns with a pause of at least a millisecond each, so a watch that does
        // not end cannot hang the test.
        for (int i = 0; i < 5000 && !watch->finished; ++i) {
            Turn();
            QThread::msleep(1);
        }
        // Without this check a watch that ran out of time would return false and look like a
        // refused paste.
        EXPECT_TRUE(watch->finished);
        return watch->opened;
    };
    struct Case {
        const char* what;
        std::int32_t rate;
        std::int32_t bits;
    };
    const std::int32_t rate = doc_->GetSeq()->GetSampleRate();
    const std::int32_t bits = doc_->GetSeq()->GetAudioDocument()->GetBitDepth();
    // Each case changes one property and keeps the other equal to the project's, so either
    // mismatch alone must cause the refusal. A project at 44100 and 16 bits would be tried with
    // 48100 and 16, then with 44100 and 24.
    for (const Case& c : {Case{"another rate", rate + 4000, bits}, Case{"another depth", rate, bits + 8}}) {
        clipAudio->sampleRate = c.rate;
        clipAudio->bitDepth = c.bits;
        // Cleared for each case, so the count of 1 below belongs to this key press and not to the
        // one before.
        messages_.texts.clear();
        EXPECT_FALSE(pressCtrlV()) << c.what;
        ASSERT_EQ(messages_.texts.size(), 1u) << c.what;
        EXPECT_EQ(messages_.texts[0], resources::loadString(16580)) << c.what;
        EXPECT_EQ(TrackNotes(), before) << c.what;
        EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0) << c.what;
        EXPECT_TRUE(ProjectBytes() == bytesBefore) << c.what;
    }
    // At the project's own format the dialog opens.
    clipAudio->sampleRate = rate;
    clipAudio->bitDepth = bits;
    messages_.texts.clear();
    // The same wave is still on the clipboard, so the dialog opening now shows that the format
    // caused the refusals, not the presence of audio.
    EXPECT_TRUE(pressCtrlV());
    EXPECT_TRUE(messages_.texts.empty());
    // The test made this stream itself with CreateStream, so it destroys it here while the fake
    // audio layer still exists.
    CStream::DestroyStream(audio);
}

}  // namespace
