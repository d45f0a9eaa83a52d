// The drag-and-drop edit on a real project of six tracks: where dropped
// tracks land, the drops that are refused without a trace, the time limits,
// alignment, linking of copies, and each drop one undo step that notifies the
// tracks it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "foundation/settings/reg_key.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/drag_drop_options.h"
#include "ui/shell/clipboard_seq.h"

namespace vexil_test {
namespace {

// Tracks 1 to 6 exist before each test and new ones are numbered from 7, so expected orders can be
// written out as ids. By default the drop blends, without alignment, question or linking.
class DragDropEditTest : public AudioClipFixture {
protected:
    void SetUp() override {
        AudioClipFixture::SetUp();
        CreateTrackSix();
        doc->topology.nextTrackId = 7;
        ResetDragDropRun();
        SetDropOptions(0, FALSE, FALSE, FALSE);
    }
    void TearDown() override {
        // The clipboard sequence lives outside the fixture and so is emptied by hand, before the
        // base class takes the project down.
        ClearClipboardSeq();
        AudioClipFixture::TearDown();
    }
    void CreateTrackSix() {
        ASSERT_NE(CTrack::CreateTrack(seq, 6, 0, 1), nullptr);
        doc->topology.tracks.push_back(6);
    }
    // The stored options the first drop of the run reads.
    void SetDropOptions(std::uint32_t behavior, BOOL align, BOOL ask, BOOL linked) {
        CAppRegKey key(u"DragDrop", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"DropBehavior", behavior);
        key.SetDWord(u"MeasureAlign", align);
        key.SetDWord(u"AskEveryTime", ask);
        key.SetDWord(u"LinkedClipsWhenPossible", linked);
        // The options are read once per run, so without this reset a test that changes them would
        // keep the values an earlier drop has read.
        ResetDragDropRun();
    }
    // One clip of a note at `tick` on each listed track, all selected.
    void SelectClips(std::initializer_list<std::int32_t> ids, std::int32_t tick = 0) {
        for (const std::int32_t id : ids)
            SelectAllOf(NoteStream(Track(id), {{tick, 100}}, tick, 960));
        selection->SetFromThru(Ticks(tick), Ticks(tick + 960));
    }
    // The note ticks per track, in track order.
    std::vector<std::vector<std::int32_t>> Notes() {
        std::vector<std::vector<std::int32_t>> out;
        for (const std::int32_t id : Order()) {
            std::vector<std::int32_t> ticks;
            CTrack* t = Track(id);
            for (std::int32_t i = 0; i < t->GetStreamCount(); ++i)
                for (const std::int32_t tick : EventTicks(t->GetStreamAt(i)))
                    ticks.push_back(tick);
            // Gathered over all of a track's streams and sorted, so a result does not depend on
            // how many clips hold the notes or in which order they lie.
            std::sort(ticks.begin(), ticks.end());
            out.push_back(ticks);
        }
        return out;
    }
    BOOL Drop(std::int32_t trackOffset, std::uint32_t flags,
              const std::vector<std::int32_t>* order = nullptr, std::int32_t timeOffset = 0,
              std::int32_t transpose = 0, BOOL allowNew = FALSE) {
        // DragNoAsk is always added so that no options sheet opens and waits for input. A null
        // order means that the caller gives no track order.
        return DoDragDropEdit(selection.get(), order, Ticks(timeOffset), trackOffset, transpose,
                              flags | DragNoAsk, 0, allowNew, 0, 0);
    }
    // The newest record, or null for an empty history. The history keeps the record; callers only
    // look at it and must not delete it.
    CUndoAction* LastRecord() {
        return document.history.GetCount() > 0 ? document.history.GetAt(document.history.GetCount() - 1)
                                               : nullptr;
    }

    ScopedRegistryFolder registry_;
};

using Layout = std::vector<std::vector<std::int32_t>>;

TEST_F(DragDropEditTest, TracksMoveByTheOffsetOrToNewTracksAfterTheLast) {
    struct Case {
        std::int32_t offset;
        std::vector<std::int32_t> order;
        Layout after;
    };
    // Offset 1 moves the clips of tracks 2 and 4 to 3 and 5. Offset 5 points past track 6: 2 would
    // land at 7 and 4 at 9, but one new track is made per dropped track, so they get 7 and 8 with
    // no gap.
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}, {{}, {}, {0}, {}, {0}, {}}},
        {5, {1, 2, 3, 4, 5, 6, 7, 8}, {{}, {}, {}, {}, {}, {}, {0}, {0}}},
    };
    for (const Case& c : cases) {
        SelectClips({2, 4});
        const Layout before = Notes();
        ASSERT_TRUE(Drop(c.offset, DragNewClips)) << c.offset;
        EXPECT_EQ(Order(), c.order) << c.offset;
        EXPECT_EQ(Notes(), c.after) << c.offset;
        EXPECT_EQ(document.history.GetCount(), 1);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Notes(), before) << c.offset;
        EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Notes(), c.after) << c.offset;
        ASSERT_TRUE(document.history.Undo());
        document.history.Clear();
        // Undo brought the clips back to tracks 2 and 4, so they are destroyed by hand; the next
        // case would otherwise find two clips on each.
        for (const std::int32_t id : {2, 4})
            while (Track(id)->GetStreamCount() > 0)
                CStream::DestroyStream(Track(id)->GetStreamAt(0));
        selection->SelectNone();
        doc->topology.nextTrackId = 7;
    }
}

TEST_F(DragDropEditTest, ANewTrackTakesAllSettingsOrOnlyThePortWhatIsDraggedNeeds) {
    struct Case {
        const char* what;
        std::int32_t sourcePort;
        bool audioClip;
        std::int32_t port;
        bool settingsCopied;
    };
    // Port -1 marks an audio track, 0 and up a MIDI track. When clip and source track are of the
    // same kind, the new track takes port and channel 9; when they differ, it gets just the port
    // its clip needs, 0 or -1.
    const Case cases[] = {
        {"MIDI from an audio track: port 0 only", -1, false, 0, false},
        {"audio from a MIDI track: no port only", 2, true, -1, false},
        {"MIDI from a MIDI track: all settings", 2, false, 2, true},
        {"audio from an audio track: all settings", -1, true, -1, true},
    };
    for (const Case& c : cases) {
        // The last track is the source, so an offset of 1 already leads past the end and makes a
        // seventh.
        CTrack* source = Track(6);
        source->SetOutputPort(c.sourcePort);
        source->GetStrip().channel = 9;
        CStream* clip = c.audioClip ? Audio(source, 0.0, 0.5) : NoteStream(source, {{0, 100}}, 0, 960);
        SelectAllOf(clip);
        selection->SetFromThru(Ticks(0), Ticks(3840));
        ASSERT_TRUE(Drop(1, DragCopy | DragNewClips | DragWholeClips)) << c.what;
        ASSERT_EQ(Order().size(), 7u) << c.what;
        CTrack* made = Track(Order().back());
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(made->GetStreamCount(), 1) << c.what;
        EXPECT_EQ(made->GetStrip().GetOutputPort(), c.port) << c.what;
        EXPECT_EQ(made->GetStrip().channel.load() == 9, c.settingsCopied) << c.what;
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Order().size(), 6u) << c.what;
        document.history.Clear();
        CStream::DestroyStream(clip);
        selection->SelectNone();
        doc->topology.nextTrackId = 7;
    }
}

TEST_F(DragDropEditTest, RefusedDropsChangeNothingAndRecordNothing) {
    SelectClips({2});
    const Layout before = Notes();
    const std::vector<std::int32_t> order{1, 2, 3, 4, 5, 6};
    const std::vector<std::int32_t> foreign{5, 6};
    // A view's order long enough to reach position 2047: the selected track
    // first, then ids the project does not have.
    std::vector<std::int32_t> wide{2};
    // The selected track is at position 0, so an offset of 2047 gives exactly destination 2047,
    // well inside an order of 2100 entries.
    for (std::int32_t id = 10000; wide.size() < 2100; ++id)
        wide.push_back(id);
    struct Case {
        const char* what;
        std::int32_t offset;
        const std::vector<std::int32_t>* order;
        std::int32_t timeOffset;
        std::uint32_t flags;
    };
    // Track 2 is at position 1, so offset -3 gives -2. Time offset -100 puts the note of tick 0 at
    // -100. The selection is made once for all the cases, because a refused drop must leave
    // everything as it was.
    const Case cases[] = {
        {"above the first track with a track order", -3, &order, 0, 0},
        {"no selected track in the order", 0, &foreign, 0, 0},
        {"first destination at 2047", 2047, &wide, 0, 0},
        {"events before tick 0", 0, nullptr, -100, 0},
        {"a layer change", 0, nullptr, 0, DragSetLayer},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Drop(c.offset, c.flags | DragNewClips, c.order, c.timeOffset)) << c.what;
        EXPECT_EQ(Notes(), before) << c.what;
        EXPECT_EQ(document.history.GetCount(), 0) << c.what;
    }
}

TEST_F(DragDropEditTest, AboveTheFirstTrackWithoutAnOrderGoesToTheFirstAndClipsMayStartBeforeZero) {
    SelectClips({2});
    // Position 1 less 3 is -2 here as well, but without a track order the drop goes to the first
    // track and is not refused. Being a copy, it leaves the note on track 2.
    ASSERT_TRUE(Drop(-3, DragNewClips | DragCopy));
    EXPECT_EQ(Notes(), (Layout{{0}, {0}, {}, {}, {}, {}}));
    ASSERT_TRUE(document.history.Undo());
    // A whole-clip drag may start before zero; an event drag may not.
    ASSERT_TRUE(Drop(0, DragNewClips | DragCopy | DragWholeClips, nullptr, -480));
    EXPECT_EQ(document.history.GetCount(), 1);
}

TEST_F(DragDropEditTest, BlendNeverAlignsAndATransposedCopyIsNeverLinked) {
    SetDropOptions(0, TRUE, FALSE, TRUE);
    CStream* source = NoteStream(Track(2), {{100, 100}}, 100, 960);
    SelectAllOf(source);
    selection->SetFromThru(Ticks(100), Ticks(1060));
    ASSERT_TRUE(Drop(1, DragNewClips | DragCopy));
    auto* record = static_cast<CCmdDragDrop*>(LastRecord());
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Track(3)->GetStreamCount(), 1);
    // Linked when possible: an untransposed copy shares the source's events.
    EXPECT_EQ(Track(3)->GetStreamAt(0)->GetData(), source->GetData());
    ASSERT_TRUE(record->Undo());

    selection->SelectNone();
    SelectAllOf(source);
    selection->SetFromThru(Ticks(100), Ticks(1060));
    ASSERT_TRUE(Drop(1, DragNewClips | DragCopy | DragChromatic, nullptr, 0, 2));
    ASSERT_EQ(Track(3)->GetStreamCount(), 1);
    EXPECT_NE(Track(3)->GetStreamAt(0)->GetData(), source->GetData());
    // If the copy shared the source's events, raising its key by 2 would raise the source too and
    // the keys would be equal.
    EXPECT_EQ(Track(3)->GetStreamAt(0)->GetEvent(0)->GetKey(), source->GetEvent(0)->GetKey() + 2);
}

TEST_F(DragDropEditTest, UndoNotifiesOnlyTheTracksThatStillExist) {
    SelectClips({2});
    ASSERT_TRUE(Drop(5, DragNewClips));
    auto* record = static_cast<CCmdDragDrop*>(LastRecord());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->NewTracks().Contains(7));
    EXPECT_TRUE(record->ChangedTracks().Contains(2));
    // A track the drop made that is also among the changed ones is told
    // after a redo, not after an undo took it away.
    record->ChangedTracks().Add(7);
    ASSERT_TRUE(document.history.Undo());
    for (const BOOL undoing : {TRUE, FALSE}) {
        document.notices.clear();
        // Notify() is called by itself after the one undo; nothing is redone for the FALSE pass.
        // It goes by its argument, so the FALSE pass reports track 7 and the TRUE pass leaves it
        // out.
        record->Notify(undoing);
        std::vector<std::intptr_t> told;
        bool added = false;
        for (const auto& [hint, argument] : document.notices) {
            // Hint 15 carries the id of a changed track; hint 20 must come in both passes.
            if (hint == 15)
                told.push_back(argument);
            added = added || hint == 20;
        }
        std::sort(told.begin(), told.end());
        EXPECT_TRUE(added);
        const std::vector<std::intptr_t> expected =
            undoing ? std::vector<std::intptr_t>{2} : std::vector<std::intptr_t>{2, 7};
        EXPECT_EQ(told, expected) << "undoing " << undoing;
    }
}

TEST_F(DragDropEditTest, UndoAndRedoHoldTheDropsOwnProjectsEditGuard) {
    SelectClips({2});
    ASSERT_TRUE(Drop(1, DragNewClips));
    // The journal's swaps take the guard themselves; the record's own guard
    // around them makes the depth reach two.
    int deepest = 0;
    doc->topology.onBeginEdit = [&] { deepest = std::max(deepest, doc->topology.editDepth); };
    for (const bool undo : {true, false}) {
        // Reset, so that the depth reached by the undo is not counted for the redo.
        deepest = 0;
        ASSERT_TRUE(undo ? document.history.Undo() : document.history.Redo());
        EXPECT_GE(deepest, 2) << (undo ? "undo" : "redo");
    }
    // The callback refers to the local variable deepest, so it has to be removed before the test
    // returns; an edit during TearDown() would otherwise write to a dead variable.
    doc->topology.onBeginEdit = nullptr;
}

}  // namespace
}  // namespace vexil_test
