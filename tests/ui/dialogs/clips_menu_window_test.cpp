// The clip-shaping commands in the program's main window, reached through Edit > Clips with real
// mouse and key input: Split Clips with its dialog (rules chosen by radio, the time-format combo
// box going back to the split-at-time rule, the markers rule off without markers, a clip's edge,
// audio with its fades), Create Clips at once (notes never cut, emptied streams deleted), Unlink
// Clips with either method by its radio, Insert Series of Controllers with its dialog (ramps, a
// wheel sweep, old events of the channel replaced, audio and the special track left alone);
// each undone and redone by key, the split, create and unlink runs with the project saving the
// same bytes as before the run after undo and as after the run after redo.
#include <QTest>

#include <algorithm>
#include <tuple>
#include <vector>

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "tests/support/fake_audio_event.h"
#include "model/seq/seq_persist.h"
#include "tests/support/persist_fixtures.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/cmd_insert_controllers.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/series_dialogs.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/dialogs/split_clips_dlg.h"

namespace {

// Items are addressed by their position in the submenu, counted from 0. ClickClips passes the
// total along with the index, so adding, removing or moving an entry in the submenu means changing
// both of these lines.
constexpr int kClipsItems = 6;
constexpr int kCreateItem = 0, kSplitItem = 1, kUnlinkItem = 2, kSeriesItem = 4;

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

// Only BST_CHECKED counts as checked, so a button in the indeterminate state reads as false.
bool ClipsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The fixture adds the clip helpers to the base class, from which the tests take the document,
// track 101's stream and the undo and redo keys. Most tests follow one pattern: build events,
// select, save the bytes, run the menu item, then compare after undo and after redo.
class ClipsMenuWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    // Notes of 100 ticks in track 101's stream, selected over 0..3840.
    void PutNotes(std::initializer_list<std::int32_t> ticks) {
        // The notes differ only in their start. With a fixed length of 100, a note at 960 ends at
        // 1060, and that is the number the expected windows further down are built from.
        std::vector<CEvent> events;
        for (const std::int32_t tick : ticks) {
            CEvent e(CEvent::NOTE);
            e.SetTick(tick);
            e.SetDuration(100);
            events.push_back(e);
        }
        PutEvents(events);
    }
    // The windows of track 101's streams in ticks, sorted.
    std::vector<std::pair<std::int64_t, std::int64_t>> Windows(std::int32_t id = 101) {
        // The 64-bit tick values carry 16 fraction bits, which the shift drops, so windows compare
        // as whole ticks. The upper bound is exclusive: two pieces cut at 1500 read {0, 1500} and
        // {1500, 7680}. An absent track gives an empty list, and sorting makes the result
        // independent of the order of streams in the track.
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        CTrack* track = Track(id);
        for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
            CXTime lo;
            CXTime hi;
            track->GetStreamAt(i)->GetContentRange(&lo, &hi, 1);
            out.emplace_back(lo.GetTicks64() >> 16, hi.GetTicks64() >> 16);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The project as it is saved.
    persist_test::Image SavedBytes() {
        // The whole sequence is written from its live state, so comparing two results also catches
        // changes that no single expectation looks at. The check on Save is an EXPECT because a
        // fatal gtest assertion cannot be used in a function that returns a value.
        CSeqChunk chunk(doc_->GetSeq());
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }

    // Edit > Clips > the item.
    void ClickClips(int item, std::vector<vexil_test::ModalStep> steps = {}) {
        // The steps drive the modal dialog while the menu command is still running, so this call
        // returns after the dialog has closed. Commands without a dialog, such as Create Clips,
        // pass no steps.
        ClickEditSubmenu(Qt::Key_I, kClipsItems, item, std::move(steps));
    }

};

TEST_F(ClipsMenuWindowTest, SplitClipsByRadioEachUndoneAndRedone) {
    // A fatal failure inside a helper returns only from that helper. The macro around the call is
    // what stops the test before it works on events that were not put in place.
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960, 1920, 2880}));
    // The dialog is accepted below without typing a time, so the cut comes from this value. 1500
    // lies between the note that ends at 1060 and the one that starts at 1920, so no note crosses
    // the cut.
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(1500), S_OK);
    // Split at the now time, non-destructively (the box ticked by a click).
    bool markersEnabled = true, atTimeChecked = false;
    const persist_test::Image beforeSplit = SavedBytes();
    // What the dialog shows is copied into locals, because its controls are gone when ClickClips
    // returns. Both flags start with the value that fails the later checks, so a step that never
    // ran cannot pass unnoticed.
    ClickClips(kSplitItem, {[&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   markersEnabled = IsWindowEnabled(GetDlgItem(dialog, CSplitClipsDlg::kAtMarkers));
                   atTimeChecked = ClipsChecked(dialog, CSplitClipsDlg::kAtTime);
                   ClickEditDialogButton(dialog, CSplitClipsDlg::kNonDestructive);
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    EXPECT_FALSE(markersEnabled) << "no markers: the markers rule is off";
    EXPECT_TRUE(atTimeChecked);
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(Windows(), (Spans{{0, 1500}, {1500, 7680}}));
    // The earlier piece still holds the notes at 1920 and 2880, although its window now ends at
    // 1500. A non-destructive split changes the windows and not the event data.
    EXPECT_EQ(stream_->GetEventCount(), 4) << "non-destructive: the events stay";
    const persist_test::Image afterSplit = SavedBytes();
    UndoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 7680}}));
    EXPECT_EQ(SavedBytes(), beforeSplit);
    RedoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 1500}, {1500, 7680}}));
    EXPECT_EQ(SavedBytes(), afterSplit);
    // This second undo returns to the single clip 0..7680, which the next split starts from.
    UndoByKey();

    // Every measure from measure 1, destructively: the pieces start at their first events.
    ClickClips(kSplitItem, {[&] {
                   // The rule is chosen in one step, its number is typed in the next and OK is
                   // pressed in the third. Each step looks the dialog up again by the kTime
                   // control rather than keeping a handle.
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   ClickEditDialogButton(dialog, CSplitClipsDlg::kEveryMeasures);
                   return true;
               },
               [&] {
                   TypeIntoEditDialog(FindEditDialog(CSplitClipsDlg::kTime), CSplitClipsDlg::kEvery,
                                      QStringLiteral("1"));
                   return true;
               },
               [&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    // The last note ends at 2980, before the bar line at 3840. The second measure of the window
    // holds no events, so a destructive split has nothing to put in a second piece and one clip
    // remains.
    const Spans twoMeasures = Windows();
    ASSERT_EQ(twoMeasures.size(), 1u) << "the clip's notes all lie in measure 1: nothing to cut";
    // The notes at 4000 and 5000 now lie in the second measure, 3840..7680, so the same rule has
    // something to cut.
    PutNotes({0, 960, 4000, 5000});
    ClickClips(kSplitItem, {[&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   // In this run the flag holds the state of the every-measures radio, not of the
                   // split-at-time one. The rule is not clicked again: the run uses the one left
                   // by the previous dialog.
                   atTimeChecked = ClipsChecked(dialog, CSplitClipsDlg::kEveryMeasures);
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    EXPECT_TRUE(atTimeChecked) << "the dialog reopens with the last rule";
    // The cut is at 3840, but neither piece touches it. The earlier one ends with its last note at
    // 960 + 100 = 1060, and the later one starts at its first note at 4000 and keeps the old end
    // of 7680.
    EXPECT_EQ(Windows(), (Spans{{0, 1060}, {4000, 7680}}));
    UndoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 7680}}));
    RedoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 1060}, {4000, 7680}}));
}

TEST_F(ClipsMenuWindowTest, SplitAtMarkersOnceTheProjectHasThem) {
    // The note at 960 lasts until 1060 and so crosses the marker placed at 1000. It belongs to the
    // piece in which it starts and is not shortened, hence the expected end of 1060. The later
    // piece begins at the next note, 1920.
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960, 1920}));
    CMarker marker;
    // The marker gets its time through the map before it is added. It has to be in the project
    // before the dialog opens, since the dialog enables the markers rule by whether there are any.
    doc_->GetSeq()->GetMarkerMap()->SetMarkerTime(&marker, Ticks(1000));
    ASSERT_TRUE(doc_->GetSeq()->GetMarkerMap()->AddMarker(marker));
    bool markersEnabled = false;
    const persist_test::Image before = SavedBytes();
    ClickClips(kSplitItem, {[&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   // This is read before the click, so it shows the state in which the dialog
                   // opened. The flag starts false, the opposite of what is expected.
                   markersEnabled = IsWindowEnabled(GetDlgItem(dialog, CSplitClipsDlg::kAtMarkers));
                   ClickEditDialogButton(dialog, CSplitClipsDlg::kAtMarkers);
                   return true;
               },
               [&] {
                   ClickEditDialogButton(FindEditDialog(CSplitClipsDlg::kTime), IDOK);
                   return true;
               }});
    EXPECT_TRUE(markersEnabled);
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Destructive (crop MIDI is off): the earlier piece ends after its last note.
    EXPECT_EQ(Windows(), (Spans{{0, 1060}, {1920, 7680}}));
    const persist_test::Image after = SavedBytes();
    UndoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 7680}}));
    EXPECT_EQ(SavedBytes(), before);
    RedoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 1060}, {1920, 7680}}));
    EXPECT_EQ(SavedBytes(), after);
}

TEST_F(ClipsMenuWindowTest, SplitAtASilenceOfOneMeasure) {
    // Measures of 3840 ticks: a note in measure 1, then notes in measures 3 and 4.
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 7700, 11520}));
    // The clip is four measures long. The gap 100..7700 contains all of measure 2, 3840..7680. The
    // gap 7800..11520 is 3720 ticks and the tail 11620..15360 is 3740, both short of a measure of
    // 3840, so they cause no cut.
    stream_->SetLength(Ticks(15360), 0);
    const persist_test::Image before = SavedBytes();
    ClickClips(kSplitItem, {[&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   ClickEditDialogButton(dialog, CSplitClipsDlg::kAtSilence);
                   return true;
               },
               [&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   // The silence length is typed although the rule has already been chosen, so the
                   // result does not depend on what the field held when the dialog opened.
                   TypeIntoEditDialog(dialog, CSplitClipsDlg::kSilence, QStringLiteral("1"));
                   return true;
               },
               [&] {
                   ClickEditDialogButton(FindEditDialog(CSplitClipsDlg::kTime), IDOK);
                   return true;
               }});
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Only the gap after measure 1 is a whole empty measure.
    EXPECT_EQ(Windows(), (Spans{{0, 100}, {7700, 15360}}));
    // The empty stretch belongs to neither piece: the first window ends with its note at 100 and
    // the second starts at 7700. Undo therefore has to restore one window over the gap as well as
    // the removed clip.
    const persist_test::Image after = SavedBytes();
    UndoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 15360}}));
    EXPECT_EQ(SavedBytes(), before);
    RedoByKey();
    EXPECT_EQ(Windows(), (Spans{{0, 100}, {7700, 15360}}));
    EXPECT_EQ(SavedBytes(), after);
}

TEST_F(ClipsMenuWindowTest, TheFormatComboGoesBackToSplittingAtTheTime) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}));
    // One flag records that the silence rule was really on before the combo box changed. Without
    // it the test would also pass if the first click had done nothing and the split-at-time rule
    // had stayed on throughout.
    bool silenceFirst = false, atTimeAfter = false, timeEnabled = false;
    ClickClips(kSplitItem, {[&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   if (!dialog)
                       return false;
                   ClickEditDialogButton(dialog, CSplitClipsDlg::kAtSilence);
                   return true;
               },
               [&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   silenceFirst = ClipsChecked(dialog, CSplitClipsDlg::kAtSilence);
                   // The combo box gets the focus and then a real Down key on its widget, so the
                   // change arrives as it would from a user, with the notification that the dialog
                   // reacts to. Setting the selection from code could bypass that.
                   const HWND combo = GetDlgItem(dialog, CSplitClipsDlg::kFormat);
                   ::SetFocus(combo);
                   QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
                   return true;
               },
               [&] {
                   HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                   atTimeAfter = ClipsChecked(dialog, CSplitClipsDlg::kAtTime) &&
                                 !ClipsChecked(dialog, CSplitClipsDlg::kAtSilence);
                   // The radio alone is not enough: the time field must also accept input again
                   // once its rule is back.
                   timeEnabled = IsWindowEnabled(GetDlgItem(dialog, CSplitClipsDlg::kTime));
                   ClickEditDialogButton(dialog, IDCANCEL);
                   return true;
               }});
    EXPECT_TRUE(silenceFirst);
    EXPECT_TRUE(atTimeAfter);
    EXPECT_TRUE(timeEnabled);
    // Cancel must leave no undo entry. The count of zero also shows that putting the notes in
    // place is not recorded in the history, so the undo keys in these tests act on the command
    // under test.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(ClipsMenuWindowTest, CreateAndUnlinkClips) {
    // Declared before the wave event below, so by the order of destruction it outlives that local.
    vexil_test::FakeAudioEventLayer audioLayer;
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960, 1920}));
    // An audio clip of one second from 0 on track 102, crossing From.
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    // A port of -1 means the track has no MIDI output, which makes it an audio track.
    Track(102)->SetOutputPort(-1);
    CStream* audio = CStream::CreateStream(Track(102), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    // The fake event takes its length in samples, so passing the sample rate makes it one second
    // long. Its start is then set in samples too, through the time server.
    CEvent wave{vexil_test::FakeAudioEvent(doc_->GetSeq()->GetTimeServer()->GetSampleRate())};
    wave.SetTimeFromSamples(doc_->GetSeq()->GetTimeServer(), 0);
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    // PutNotes leaves a selection of its own, which has to go first. Otherwise the note at 0 could
    // count as selected and the check that one event stays in the old clip would mean nothing.
    Selection()->SelectNone();
    // Only events 1 and 2, at 960 and 1920, are selected, while the audio stream is selected as a
    // whole. Both notes lie inside 480..3840; the audio starts before From and has to be divided
    // there.
    ASSERT_EQ(Selection()->SelectEvent(stream_, 1), 1);
    ASSERT_EQ(Selection()->SelectEvent(stream_, 2), 1);
    ASSERT_EQ(Selection()->SelectStream(audio), 1);
    Selection()->SetFromThru(Ticks(480), Ticks(3840));
    // The count is taken and not assumed, because AddTrack can leave a stream of its own in the
    // track beside the audio one.
    const std::int32_t streams102 = Track(102)->GetStreamCount();
    const persist_test::Image beforeCreate = SavedBytes();
    ClickClips(kCreateItem);
    const persist_test::Image afterCreate = SavedBytes();
    // One new clip on each track; the audio before From stays where it was.
    ASSERT_EQ(Track(101)->GetStreamCount(), 2);
    EXPECT_EQ(stream_->GetEventCount(), 1);
    ASSERT_EQ(Track(102)->GetStreamCount(), streams102 + 1);
    CXTime lo;
    CXTime hi;
    audio->GetContentRange(&lo, &hi, 1);
    EXPECT_EQ(hi.GetTicks64() >> 16, 480) << "the audio before From stays in its clip";
    // The wave event is not taken out of the old clip. The clip keeps it and only its window is
    // shortened to end at 480, so undo can give the full second back by widening the window.
    EXPECT_EQ(audio->GetEventCount(), 1);
    UndoByKey();
    EXPECT_EQ(SavedBytes(), beforeCreate) << "undo saves the project as it was";
    EXPECT_EQ(Track(101)->GetStreamCount(), 1);
    EXPECT_EQ(stream_->GetEventCount(), 3);
    EXPECT_EQ(Track(102)->GetStreamCount(), streams102);
    // The range is read again because lo and hi still hold the values from before the undo.
    audio->GetContentRange(&lo, &hi, 1);
    EXPECT_GT(hi.GetTicks64() >> 16, 480) << "undo gives the clip its whole second back";
    RedoByKey();
    EXPECT_EQ(SavedBytes(), afterCreate) << "redo saves what the first run saved";
    EXPECT_EQ(Track(101)->GetStreamCount(), 2);
    EXPECT_EQ(Track(102)->GetStreamCount(), streams102 + 1);

    // Two linked copies of the first clip; both copies selected, each made independent.
    UndoByKey();
    // The clones are made with shared data, so the three streams now return the same GetData
    // pointer. These clips are made directly and not by a menu command, so the saved bytes to
    // compare with are taken after them.
    CStream* b = stream_->Clone(Track(101), CStream::kCloneShared, 1, nullptr);
    CStream* c = stream_->Clone(Track(101), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(c, nullptr);
    Selection()->SelectNone();
    ASSERT_EQ(Selection()->SelectStream(b), 1);
    ASSERT_EQ(Selection()->SelectStream(c), 1);
    const persist_test::Image beforeUnlink = SavedBytes();
    ClickClips(kUnlinkItem, {[&] {
                   HWND dialog = FindEditDialog(CUnlinkClipsDlg::kFirstRadio);
                   if (!dialog)
                       return false;
                   // The radios have consecutive ids. This one is the second method, which gives
                   // each selected clip its own data.
                   ClickEditDialogButton(dialog, CUnlinkClipsDlg::kFirstRadio + 1);
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    // Independence is checked by data pointer, since the copies have equal contents. stream_
    // shares the data but is not selected, and b must part from it as well as from c.
    EXPECT_NE(b->GetData(), c->GetData());
    EXPECT_NE(b->GetData(), stream_->GetData());
    const persist_test::Image afterUnlink = SavedBytes();
    UndoByKey();
    EXPECT_EQ(SavedBytes(), beforeUnlink);
    // Undo has to link the clips again, not just make their contents equal: the pointers must
    // match once more.
    EXPECT_EQ(b->GetData(), c->GetData());
    EXPECT_EQ(b->GetData(), stream_->GetData());
    RedoByKey();
    EXPECT_EQ(SavedBytes(), afterUnlink);
    EXPECT_NE(b->GetData(), c->GetData());
}

// Create Clips on two tracks: a note crossing Thru goes whole into the new clip, and a stream
// whose every event moved out is deleted.
TEST_F(ClipsMenuWindowTest, CreateClipsNeverSplitsANoteAndDeletesAnEmptiedStream) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}));
    // The long note sounds over 1500..4500, well past the Thru of 2000 set below. It starts inside
    // the range, so it should move with its full length of 3000.
    CEvent longNote(CEvent::NOTE);
    longNote.SetTick(1500);
    longNote.SetDuration(3000);
    ASSERT_TRUE(stream_->InsertEventAt(2, longNote));
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    ASSERT_GE(Track(102)->GetStreamCount(), 1);
    CStream* emptied = Track(102)->GetStreamAt(0);
    // Both notes, 600..650 and 700..750, lie inside 480..2000 and both get selected. Nothing stays
    // behind in this stream, which is the condition for its deletion.
    for (const std::int32_t tick : {600, 700}) {
        CEvent e(CEvent::NOTE);
        e.SetTick(tick);
        e.SetDuration(50);
        ASSERT_TRUE(emptied->InsertEventAt(emptied->GetEventCount(), e));
    }
    emptied->SetLength(Ticks(3840), 0);
    const std::int32_t streams102 = Track(102)->GetStreamCount();
    Selection()->SelectNone();
    for (std::int32_t i : {1, 2})
        ASSERT_EQ(Selection()->SelectEvent(stream_, i), 1);
    for (std::int32_t i : {0, 1})
        ASSERT_EQ(Selection()->SelectEvent(emptied, i), 1);
    Selection()->SetFromThru(Ticks(480), Ticks(2000));
    // All streams of the track are read together, so the list is the same before and after notes
    // move from one clip to another. A cut note would show up as a changed duration or an extra
    // entry.
    const auto notes = [&](std::int32_t id) {
        // (tick, duration) of every note of the track, in order.
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t s = 0; s < Track(id)->GetStreamCount(); ++s)
            for (std::int32_t i = 0; i < Track(id)->GetStreamAt(s)->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = Track(id)->GetStreamAt(s)->GetEventAndTick(i, &tick);
                CXTime length;
                e->GetDurationTime(length, false);
                out.emplace_back(tick, static_cast<std::int32_t>(length.GetTicks64() >> 16));
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Notes = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const persist_test::Image before = SavedBytes();
    ClickClips(kCreateItem);
    const persist_test::Image after = SavedBytes();
    ASSERT_EQ(Track(101)->GetStreamCount(), 2) << "one new clip";
    EXPECT_EQ(stream_->GetEventCount(), 1) << "the old clip keeps the note before From";
    EXPECT_EQ(notes(101), (Notes{{0, 100}, {960, 100}, {1500, 3000}})) << "no note was cut";
    // The number of streams is unchanged because one went and one came. The count alone could also
    // mean that nothing happened, so the next check compares the stream itself.
    ASSERT_EQ(Track(102)->GetStreamCount(), streams102) << "the emptied stream went, the new clip came";
    EXPECT_NE(Track(102)->GetStreamAt(0), emptied);
    EXPECT_EQ(notes(102), (Notes{{600, 50}, {700, 50}}));
    UndoByKey();
    EXPECT_EQ(SavedBytes(), before);
    EXPECT_EQ(Track(101)->GetStreamCount(), 1);
    // Undo brings back the same stream object, not a copy. Between the command and this point the
    // pointer is only compared; its events are read again once the stream is back in the track.
    EXPECT_EQ(Track(102)->GetStreamAt(0), emptied);
    EXPECT_EQ(emptied->GetEventCount(), 2);
    RedoByKey();
    EXPECT_EQ(SavedBytes(), after);
    EXPECT_EQ(notes(101), (Notes{{0, 100}, {960, 100}, {1500, 3000}}));
}

// The first method: the two selected clips share data with a third; they get one copy of their
// own and stay linked to each other.
TEST_F(ClipsMenuWindowTest, UnlinkingTheSelectionAsAGroupKeepsItsClipsLinkedToEachOther) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960}));
    // Both clones share data with stream_. Selecting stream_ and b leaves c as the outsider, so
    // the test can tell a link kept within the selection from one broken to the rest.
    CStream* b = stream_->Clone(Track(101), CStream::kCloneShared, 1, nullptr);
    CStream* c = stream_->Clone(Track(101), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(c, nullptr);
    Selection()->SelectNone();
    ASSERT_EQ(Selection()->SelectStream(stream_), 1);
    ASSERT_EQ(Selection()->SelectStream(b), 1);
    const persist_test::Image before = SavedBytes();
    bool firstChecked = false;
    ClickClips(kUnlinkItem, {[&] {
                   HWND dialog = FindEditDialog(CUnlinkClipsDlg::kFirstRadio);
                   if (!dialog)
                       return false;
                   ClickEditDialogButton(dialog, CUnlinkClipsDlg::kFirstRadio);
                   // The state is read after the click and before OK, while the dialog still
                   // exists.
                   firstChecked = ClipsChecked(dialog, CUnlinkClipsDlg::kFirstRadio);
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    EXPECT_TRUE(firstChecked);
    EXPECT_EQ(stream_->GetData(), b->GetData()) << "the selected clips stay linked";
    EXPECT_NE(stream_->GetData(), c->GetData()) << "the third has data of its own";
    // The clip outside the selection must keep its contents: separating the data copies the two
    // notes and does not move them away from c.
    EXPECT_EQ(c->GetEventCount(), 2);
    const persist_test::Image after = SavedBytes();
    UndoByKey();
    EXPECT_EQ(SavedBytes(), before);
    EXPECT_EQ(stream_->GetData(), c->GetData());
    RedoByKey();
    EXPECT_EQ(SavedBytes(), after);
    EXPECT_EQ(stream_->GetData(), b->GetData());
    EXPECT_NE(stream_->GetData(), c->GetData());
}

// A split at the clip's start leaves it whole; an audio clip is split non-destructively with the
// box unticked, the earlier piece's fade-in cut to its length and each piece losing the fade at
// the cut.
TEST_F(ClipsMenuWindowTest, SplitAtAClipsEdgeLeavesItWholeAndAudioIsCutWithItsFades) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // The split-at-time rule is clicked explicitly because the dialog reopens with the last rule
    // used, which may come from an earlier test. The time is left as the dialog offers it, so
    // callers set the now time first.
    const auto splitAtNow = [&] {
        ClickClips(kSplitItem, {[&] {
                       HWND dialog = FindEditDialog(CSplitClipsDlg::kTime);
                       if (!dialog)
                           return false;
                       ClickEditDialogButton(dialog, CSplitClipsDlg::kAtTime);
                       ClickEditDialogButton(dialog, IDOK);
                       return true;
                   }});
    };
    ASSERT_NO_FATAL_FAILURE(PutNotes({0, 960, 1920}));
    // A cut here would leave nothing before it. The command is still run through the dialog, and
    // the clip has to keep its window and its three notes.
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(0), S_OK);
    splitAtNow();
    EXPECT_EQ(Windows(), (Spans{{0, 7680}})) << "at the clip's start: whole";
    EXPECT_EQ(stream_->GetEventCount(), 3);

    vexil_test::FakeAudioEventLayer audioLayer;
    ASSERT_NO_FATAL_FAILURE(AddTrack(102));
    Track(102)->SetOutputPort(-1);
    const std::int32_t rate = doc_->GetSeq()->GetTimeServer()->GetSampleRate();
    CStream* audio = CStream::CreateStream(Track(102), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave{vexil_test::FakeAudioEvent(2 * rate)};
    wave.SetTimeFromSamples(doc_->GetSeq()->GetTimeServer(), 0);
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    // The wave lasts two seconds, with a fade-in of 1.5 s and a fade-out of 0.25 s, given in
    // samples. At 44100 samples a second that is 66150 and 11025. The cut at one second falls
    // inside the fade-in, which no longer fits the earlier piece.
    ASSERT_EQ(audio->GetClipPtr()->SetFades(rate * 3 / 2, rate / 4), S_OK);
    const std::int32_t streams = Track(102)->GetStreamCount();
    Selection()->SelectNone();
    ASSERT_EQ(Selection()->SelectStream(audio), 1);
    // The now time one second in.
    CXTime now(doc_->GetSeq()->GetTimeServer(), std::int32_t{0});
    // The time is set in samples and converted, so the test does not depend on the tempo.
    // SetNowWholeTicks takes whole ticks, so the fraction is dropped and the cut can lie slightly
    // before the exact second.
    now.SetSamples(rate, 0);
    now.MakeTicks();
    ASSERT_EQ(doc_->GetSeq()->SetNowWholeTicks(static_cast<std::int32_t>(now.GetTicks64() >> 16)), S_OK);
    const persist_test::Image before = SavedBytes();
    splitAtNow();
    ASSERT_EQ(Track(102)->GetStreamCount(), streams + 1);
    // (window start in samples, events, fade-in, fade-out) of each audio piece, in time order.
    using Piece = std::tuple<std::int64_t, std::int32_t, std::int32_t, std::int32_t>;
    const auto pieces = [&] {
        // Streams without events are skipped, as the track may hold an empty one beside the audio.
        // The fades start at -1 so that a value that was not filled in cannot pass for a fade of
        // zero. The start comes first in the tuple, so sorting gives time order.
        std::vector<Piece> out;
        for (std::int32_t i = 0; i < Track(102)->GetStreamCount(); ++i) {
            CStream* s = Track(102)->GetStreamAt(i);
            if (s->GetEventCount() == 0)
                continue;
            CXTime lo;
            CXTime hi;
            s->GetContentRange(&lo, &hi, 1);
            // The start needs the sequence's time server as its converter before it can be read in
            // samples.
            lo.SetConverter(doc_->GetSeq()->GetTimeServer());
            std::int32_t in = -1, out_ = -1;
            s->GetClipPtr()->GetFades(&in, &out_);
            out.emplace_back(lo.GetSamples(nullptr, 0), s->GetEventCount(), in, out_);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::int32_t second = static_cast<std::int32_t>(now.GetSamples(nullptr, 0));
    const std::vector<Piece> cut = pieces();
    // This has to be fatal, since the lines below index both pieces.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(std::get<1>(cut[0]), 1) << "the audio stays in both pieces";
    EXPECT_EQ(std::get<1>(cut[1]), 1);
    // The cut is on a whole tick while the fade is counted in samples, so the two can differ by
    // rounding. The tolerance is a hundredth of a second.
    EXPECT_NEAR(std::get<2>(cut[0]), second, rate / 100) << "the fade-in cut to the earlier piece";
    EXPECT_EQ(std::get<3>(cut[0]), 0);
    EXPECT_EQ(std::get<2>(cut[1]), 0);
    // The later piece keeps the fade-out unchanged, because 0.25 s fits easily into its length of
    // about one second.
    EXPECT_EQ(std::get<3>(cut[1]), rate / 4);
    const persist_test::Image after = SavedBytes();
    UndoByKey();
    EXPECT_EQ(SavedBytes(), before);
    EXPECT_EQ(Track(102)->GetStreamCount(), streams);
    RedoByKey();
    EXPECT_EQ(SavedBytes(), after);
    // The redo is compared with the first run piece by piece, so starts and fades must match
    // exactly and not only within the tolerance used above.
    EXPECT_EQ(pieces(), cut);
}

TEST_F(ClipsMenuWindowTest, InsertSeriesOfControllersFromTheDialog) {
    ASSERT_NO_FATAL_FAILURE(PutNotes({0}));
    Selection()->SetFromThru(Ticks(0), Ticks(960));
    Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFF);
    const persist_test::Image before = SavedBytes();
    ClickClips(kSeriesItem, {[&] {
                   HWND dialog = FindEditDialog(CSeriesOfControllersDlg::kStart);
                   if (!dialog)
                       return false;
                   // Only the two values are typed; the event kind, controller number and channel
                   // stay as the dialog offers them.
                   TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kStart, QStringLiteral("0"));
                   TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kEnd, QStringLiteral("127"));
                   return true;
               },
               [&] {
                   ClickEditDialogButton(FindEditDialog(CSeriesOfControllersDlg::kStart), IDOK);
                   return true;
               }});
    const auto count = [&] {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < stream_->GetEventCount(); ++i)
            n += stream_->GetEvent(i)->GetKind() == CEvent::CONTROL ? 1 : 0;
        return n;
    };
    // From 0 to 127 there are 128 values, and 960 ticks leave about 7.6 ticks for each step. Every
    // value therefore gets an event and none has to be left out.
    EXPECT_EQ(count(), 128);
    const persist_test::Image after = SavedBytes();
    UndoByKey();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(SavedBytes(), before);
    RedoByKey();
    EXPECT_EQ(count(), 128);
    EXPECT_EQ(SavedBytes(), after);
}


// Ramps typed into the series dialog: over 10 ticks one event a tick with both ends kept, a
// descending ramp, and a full pitch-wheel sweep chosen by its radio; each undone and redone by
// key.
TEST_F(ClipsMenuWindowTest, SeriesRampsFromTheDialog) {
    // The command keeps its settings in an object that outlives the test. Restoring them in a
    // destructor also covers the case where an ASSERT returns early, so the wheel choice made here
    // does not leak into other tests.
    struct ResetSettings {
        ~ResetSettings() { CCmdInsertControllers::Settings() = CInsertControllersSettings(); }
    } reset;
    ASSERT_NO_FATAL_FAILURE(PutNotes({0}));
    // The clip has to reach past tick 16383, where the wheel sweep ends.
    stream_->SetLength(Ticks(20000), 0);
    // (tick, value) of the events of a kind on track 101, in time order; a wheel's value is its
    // 14-bit data.
    using TickValue = std::pair<std::int32_t, std::int32_t>;
    // The mask removes the channel from the status byte, so events of the kind match on whatever
    // channel they are. A wheel event stores its low 7 bits first: the bytes 0 and 64 give 0 | 64
    // << 7 = 8192, the wheel's centre.
    const auto series = [&](std::uint8_t kind) {
        std::vector<TickValue> out;
        for (std::int32_t s = 0; s < Track(101)->GetStreamCount(); ++s) {
            CStream* stream = Track(101)->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = stream->GetEventAndTick(i, &tick);
                if ((e->GetKind() & 0xF0) != kind)
                    continue;
                out.emplace_back(tick, kind == CEvent::WHEEL ? e->GetData()[0] | (e->GetData()[1] << 7)
                                                             : e->GetControlValue());
            }
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const TickValue& a, const TickValue& b) { return a.first < b.first; });
        return out;
    };
    // The typed bounds are kept apart from the stored values because they differ for the wheel:
    // -8192 is stored as 0 and 8191 as 16383.
    struct Case {
        const char* what;
        int radio;
        std::uint8_t kind;
        std::int32_t from, thru;
        const char* start;
        const char* end;
        std::size_t count;
        TickValue first, last;
    };
    // The number of events is limited by the ticks or by the values, whichever are fewer. Ticks
    // 100..110 offer 11 places for 128 values, so values are skipped. From 100 down to 90 there
    // are 11 values for 101 places. The wheel sweep has 16384 of both, one event on each tick.
    const Case cases[] = {
        {"0 to 127 over 10 ticks", CSeriesOfControllersDlg::kController, CEvent::CONTROL, 100, 110, "0", "127", 11,
         {100, 0}, {110, 127}},
        {"descending", CSeriesOfControllersDlg::kController, CEvent::CONTROL, 0, 100, "100", "90", 11, {0, 100},
         {100, 90}},
        {"a full wheel sweep", CSeriesOfControllersDlg::kWheel, CEvent::WHEEL, 0, 16383, "-8192", "8191", 16384,
         {0, 0}, {16383, 16383}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFF);
        Selection()->SetFromThru(Ticks(c.from), Ticks(c.thru));
        ClickClips(kSeriesItem, {[&] {
                       HWND dialog = FindEditDialog(CSeriesOfControllersDlg::kStart);
                       if (!dialog)
                           return false;
                       // The kind is chosen one step before the bounds are typed, so the bounds
                       // are entered with the right kind already set.
                       ClickEditDialogButton(dialog, c.radio);
                       return true;
                   },
                   [&] {
                       HWND dialog = FindEditDialog(CSeriesOfControllersDlg::kStart);
                       TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kStart, QString::fromUtf8(c.start));
                       TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kEnd, QString::fromUtf8(c.end));
                       return true;
                   },
                   [&] {
                       ClickEditDialogButton(FindEditDialog(CSeriesOfControllersDlg::kStart), IDOK);
                       return true;
                   }});
        const std::vector<TickValue> written = series(c.kind);
        ASSERT_EQ(written.size(), c.count);
        EXPECT_EQ(written.front(), c.first);
        EXPECT_EQ(written.back(), c.last);
        // Ticks must strictly increase, so two events on one tick fail. The second half compares
        // directions: in a rising ramp the value must go up at each step, and in a falling one no
        // step may go up.
        for (std::size_t i = 1; i < written.size(); ++i)
            ASSERT_TRUE(written[i - 1].first < written[i].first &&
                        (written[i].second > written[i - 1].second) == (c.last.second > c.first.second))
                << i;
        UndoByKey();
        EXPECT_TRUE(series(c.kind).empty());
        RedoByKey();
        EXPECT_EQ(series(c.kind), written);
        // The redo left the events in place. They are undone so that the next case starts from the
        // same clip; otherwise the descending controller ramp would run over a track that still
        // holds the first one.
        UndoByKey();
    }
}

// The series dialog over old controller events: those of the typed channel and the number in
// From..Thru go, those of another channel or number or after Thru stay; an audio track and the
// special track among the selected ones get nothing. Each run undone and redone by key.
TEST_F(ClipsMenuWindowTest, SeriesReplacesOldEventsOfItsChannelAndLeavesAudioAndTheSpecialTrack) {
    // The settings are reset on entry as well, because nothing in this test types a controller
    // number. The expected number 7 comes from the default settings, which an earlier test could
    // have changed.
    struct ResetSettings {
        ResetSettings() { CCmdInsertControllers::Settings() = CInsertControllersSettings(); }
        ~ResetSettings() { CCmdInsertControllers::Settings() = CInsertControllersSettings(); }
    } reset;
    // An audio track (no MIDI port) with a clip of its own.
    ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), 102, -1, 1), nullptr);
    ASSERT_TRUE(Track(102)->IsAudioTrack());
    // The special track is created only when the project does not already have one.
    if (!Track(CTrack::kSpecialId))
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), CTrack::kSpecialId, 0, 1), nullptr);
    // Both tracks get a clip that covers the range. If they end up without controllers, it is then
    // because the command passed them over and not because there was no clip to write into.
    for (CTrack* track : {Track(102), Track(CTrack::kSpecialId)}) {
        CStream* clip = track->GetStreamCount() > 0 ? track->GetStreamAt(0)
                                                    : CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(clip, nullptr);
        clip->SetLength(Ticks(7680), 0);
    }
    // (tick, channel, number, value) of every controller event of a track.
    using Control = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    // Channels come back counted from 0, while the dialog takes them from 1: a typed "1" appears
    // here as channel 0.
    const auto controls = [&](std::int32_t id) {
        std::vector<Control> out;
        for (std::int32_t s = 0; s < Track(id)->GetStreamCount(); ++s) {
            CStream* stream = Track(id)->GetStreamAt(s);
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = stream->GetEventAndTick(i, &tick);
                if ((e->GetKind() & 0xF0) == CEvent::CONTROL)
                    out.emplace_back(tick, e->GetChannel(), e->GetControlNumber(), e->GetControlValue());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        const char* what;
        const char* channel;
        std::vector<Control> after;  // track 101's controllers after the run
    };
    // The values 0, 1 and 2 over 0..200 land at 0, 100 and 200. With channel 1 typed, the old
    // event at 50 matches channel and number and goes. The one at 60 is on the other channel, the
    // one at 70 has number 10 and the one at 300 is after Thru, so they stay. With channel 2 the
    // events at 50 and 60 change roles.
    const Case cases[] = {
        {"channel 1: its volume at 50 goes",
         "1",
         {{0, 0, 7, 0}, {60, 1, 7, 99}, {70, 0, 10, 99}, {100, 0, 7, 1}, {200, 0, 7, 2}, {300, 0, 7, 99}}},
        {"channel 2: its volume at 60 goes",
         "2",
         {{0, 1, 7, 0}, {50, 0, 7, 99}, {70, 0, 10, 99}, {100, 1, 7, 1}, {200, 1, 7, 2}, {300, 0, 7, 99}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Volume on channel 1 at 50, on channel 2 at 60, controller 10 at 70, volume after Thru.
        std::vector<CEvent> old;
        for (const auto& [tick, channel, number] :
             std::vector<std::tuple<std::int32_t, std::uint8_t, std::int32_t>>{{50, 0, 7}, {60, 1, 7}, {70, 0, 10},
                                                                               {300, 0, 7}}) {
            // The low four bits of the status byte carry the channel, so a channel is combined
            // with the controller kind by OR. The old events have the value 99, which the new
            // series of 0 to 2 cannot produce, so the two are easy to tell apart.
            CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), Ticks(tick));
            e.SetControlNumber(number);
            e.SetControlValue(99, 0);
            old.push_back(e);
        }
        ASSERT_NO_FATAL_FAILURE(PutEvents(old));
        const std::vector<Control> oldControls = controls(101);
        // The three tracks are selected together, so one run has to write into the MIDI track and
        // pass over the other two.
        Selection()->SelectNone();
        for (const std::int32_t id : {101, 102, CTrack::kSpecialId})
            Selection()->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
        Selection()->SetFromThru(Ticks(0), Ticks(200));
        const persist_test::Image before = SavedBytes();
        ClickClips(kSeriesItem, {[&] {
                       HWND dialog = FindEditDialog(CSeriesOfControllersDlg::kStart);
                       if (!dialog)
                           return false;
                       ClickEditDialogButton(dialog, CSeriesOfControllersDlg::kController);
                       return true;
                   },
                   [&] {
                       HWND dialog = FindEditDialog(CSeriesOfControllersDlg::kStart);
                       TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kChannel, QString::fromUtf8(c.channel));
                       TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kStart, QStringLiteral("0"));
                       TypeIntoEditDialog(dialog, CSeriesOfControllersDlg::kEnd, QStringLiteral("2"));
                       return true;
                   },
                   [&] {
                       ClickEditDialogButton(FindEditDialog(CSeriesOfControllersDlg::kStart), IDOK);
                       return true;
                   }});
        EXPECT_EQ(controls(101), c.after);
        EXPECT_TRUE(controls(102).empty()) << "an audio track gets no events";
        EXPECT_TRUE(controls(CTrack::kSpecialId).empty()) << "the special track gets no events";
        const persist_test::Image after = SavedBytes();
        UndoByKey();
        // Undo has to bring back the removed old events as well as take away the new ones, so the
        // full list is compared.
        EXPECT_EQ(controls(101), oldControls);
        EXPECT_EQ(SavedBytes(), before);
        RedoByKey();
        EXPECT_EQ(controls(101), c.after);
        EXPECT_EQ(SavedBytes(), after);
        UndoByKey();
    }
}

// With no track in the selection the item is off, so the menu never reaches the command's
// current-track case (scripts do); with only an audio track it stays off too.
TEST_F(ClipsMenuWindowTest, SeriesIsOffWithoutASelectedMidiTrack) {
    Selection()->SelectNone();
    EXPECT_EQ(AskItem(CCmdInsertControllers::kCommandId).enabled, 0);
    // Creating the track does not enable the item by itself; the track is selected next, and the
    // item must still be off.
    ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), 102, -1, 1), nullptr);
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(AskItem(CCmdInsertControllers::kCommandId).enabled, 0);
    // Track 102 stays selected here. One MIDI track in the selection is enough to enable the item,
    // even with an audio track beside it.
    Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(AskItem(CCmdInsertControllers::kCommandId).enabled, 1);
}

}  // namespace
