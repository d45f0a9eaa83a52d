// The layout state's staves built from tracks (automatic clefs, splits,
// percussion and tablature staves, the 24-staff limit) and its node heap
// (zero-filled reuse, measures cleared, marks in offset order, running out
// of memory).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/track_layouts.h"

namespace {

using namespace notation;

// Builds small tracks of notes, passes them to a layout and checks the clefs, rows, staves and
// measure nodes that come out. The tests that need staves fill a TrackSet keyed by row, move it
// into BuildStaves, and then call ComputeExtents where heights are checked, since that works on
// the staves already built. The heap tests skip the tracks and work on measures, marks or a
// separate CLayoutHeap directly. Google Test makes a new fixture object for each test, so the
// sequence and the layout start fresh each time.
class NotationStavesTest : public vexil_test::SeqFixture {
protected:
    // CreateSeq has to run before a test body, because StavesTrack creates its tracks in seq.
    NotationStavesTest() {
        InitNameLists();
        CreateSeq();
    }
    // The destructor body runs before the members are destroyed, so the name lists are already
    // shut down when layout goes away.
    ~NotationStavesTest() override { ShutdownNameLists(); }
    // A MIDI track with one stream holding a note of each key.
    CTrack* StavesTrack(std::int32_t id, std::initializer_list<std::int32_t> keys) {
        CTrack* track = CTrack::CreateTrack(seq, id, 0, 1);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
        // used in a function that returns a track.
        EXPECT_NE(track, nullptr);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        // The notes lie end to end: three keys start at ticks 0, 480 and 960. An empty list leaves
        // a stream without notes, which the clef test uses.
        std::int32_t tick = 0;
        for (const std::int32_t key : keys) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(key));
            note.SetDuration(480);
            note.SetTick(tick);
            tick += 480;
            stream->InsertEvent(stream->GetEventCount(), note);
        }
        return track;
    }
    // The track's output plays a patch the default instrument calls a drum kit.
    void MakeDrumTrack(CTrack* track) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(GetDefaultInstrument(), nullptr);
        // Bank 7 and patch 3 must match the strip values set below, as the pair is what ties the
        // track to the drum entry. Call this before BuildStaves, which picks the staff type.
        GetDefaultInstrument()->SetDrum(7, 3, 1);
        track->GetStrip().bank = 7;
        track->GetStrip().patch = 3;
    }
    notation::CNotationLayout layout;
};

TEST_F(NotationStavesTest, AutomaticClefFromTheKeyRange) {
    struct Case {
        std::initializer_list<std::int32_t> keys;
        std::int32_t clef, split;
    };
    // A split needs both a low and a high key. {40, 62} has a key below 49 but 62 is not high
    // enough, so it stays on one bass staff, while {48, 72} splits at 60. Without a split the
    // average decides: {49, 72} gives 60 and so treble.
    const Case cases[] = {
        {{36, 60, 84}, kClefAutomatic, 60},  // piano: two staves
        {{28, 55}, kClefLowBass, 0},         // average 41
        {{40, 62}, kClefBass, 0},            // average 51
        {{60, 72}, kClefTreble, 0},
        {{49, 72}, kClefTreble, 0},          // 49 is not below 49
        {{48, 72}, kClefAutomatic, 60},      // 48 is
        {{}, kClefTreble, 0},                // no notes
    };
    std::int32_t id = 1;
    for (const Case& c : cases) {
        CTrack* track = StavesTrack(id++, c.keys);
        const TrackClef got = ChooseClef(track);
        // The id was already incremented above, so a failure message shows one more than the
        // track's id.
        EXPECT_EQ(got.clef, c.clef) << id;
        EXPECT_EQ(got.splitKey, c.split) << id;
        // Stored back, so later edits do not move it.
        EXPECT_EQ(track->GetStaff().clef, c.clef);
        EXPECT_EQ(track->GetStaff().splitPitch, c.split);
    }
}

TEST_F(NotationStavesTest, AClefOfTheTracksOwnIsKept) {
    // Keys this low would not get a treble clef automatically, so a treble result shows that the
    // preset clef wins.
    CTrack* track = StavesTrack(1, {20, 30});
    track->GetStaff().clef = kClefTreble;
    EXPECT_EQ(ChooseClef(track).clef, kClefTreble);
    // A split chosen once stays even when the notes change.
    CTrack* piano = StavesTrack(2, {36, 84});
    EXPECT_EQ(ChooseClef(piano).splitKey, 60);
    piano->GetStreamAt(0)->DeleteEvents(0, 1);
    EXPECT_EQ(ChooseClef(piano).splitKey, 60);
}

TEST_F(NotationStavesTest, SplitTrackGetsTwoStavesAndRowsFollowTheSet) {
    auto set = std::make_unique<TrackSet>();
    (*set)[0] = StavesTrack(5, {60, 64});
    (*set)[1] = StavesTrack(6, {36, 84});
    (*set)[2] = StavesTrack(7, {28, 55});
    layout.BuildStaves(std::move(set));
    ASSERT_EQ(layout.RowCount, 3);
    // Three rows need four staves: row 0 takes staff 0, the split row 1 takes staves 1 and 2, and
    // row 2 takes staff 3.
    ASSERT_EQ(layout.StaffCount, 4);
    EXPECT_EQ(layout.Rows[0].trackId, 5u);
    EXPECT_EQ(layout.Rows[1].trackId, 6u);
    EXPECT_EQ(layout.Rows[1].firstStaff, 1);
    EXPECT_EQ(layout.Rows[1].splitKey, 60);
    EXPECT_EQ(layout.Rows[2].firstStaff, 3);
    EXPECT_EQ(layout.Staves[0].clef, kClefTreble);
    EXPECT_EQ(layout.Staves[1].clef, kClefTreble);  // upper staff of the split
    EXPECT_EQ(layout.Staves[2].clef, kClefBass);
    EXPECT_EQ(layout.Staves[3].clef, kClefLowBass);
    EXPECT_EQ(layout.Staves[2].reference, static_cast<std::int8_t>(g_staffBase - 2));
    EXPECT_EQ(layout.TrackOfRow(2)->GetIndex(), 7);
    EXPECT_EQ(layout.TrackOfRow(3), nullptr);

    layout.ComputeExtents(nullptr, nullptr);
    const std::int32_t sp = layout.Metrics.staffSpace;
    // Three and a half staff spaces. Multiplying before the integer division keeps the half: a
    // space of 5 gives 17, where 7 / 2 * 5 would give 15.
    EXPECT_EQ(layout.Staves[1].spaceBelow, 7 * sp / 2);  // upper of a split
    EXPECT_EQ(layout.Staves[2].spaceAbove, 7 * sp / 2);  // lower of a split
    // The last staff adds 4 spaces, the distance between the outer ones of its five lines.
    EXPECT_EQ(layout.TotalHeight, layout.Staves[3].top + 4 * sp + layout.Staves[3].spaceBelow);
}

TEST_F(NotationStavesTest, TwentyFourStavesAtMost) {
    auto set = std::make_unique<TrackSet>();
    for (std::int32_t i = 0; i < 23; ++i)
        (*set)[i] = StavesTrack(i + 1, {60});
    (*set)[23] = StavesTrack(24, {36, 84});  // would need staves 24 and 25
    (*set)[24] = StavesTrack(25, {60});
    layout.BuildStaves(std::move(set));
    // After 23 single staves only one place is left and the split track needs two. Building ends
    // there, so the last track is dropped too, although it would fit, and the set is cut to the
    // rows that were kept.
    EXPECT_EQ(layout.RowCount, 23);
    EXPECT_EQ(layout.StaffCount, 23);
    EXPECT_EQ(layout.GetTrackSet()->size(), 23u);

    auto full = std::make_unique<TrackSet>();
    for (std::int32_t i = 0; i < 25; ++i)
        (*full)[i] = StavesTrack(100 + i, {62});
    // A second build replaces the first, so the counts start again from zero. The last track kept
    // is 100 + 23 = 123.
    layout.BuildStaves(std::move(full));
    EXPECT_EQ(layout.RowCount, 24);
    EXPECT_EQ(layout.StaffCount, 24);
    EXPECT_EQ(layout.GetTrackSet()->size(), 24u);
    EXPECT_EQ(layout.GetTrackSet()->rbegin()->second->GetIndex(), 123);
}

TEST_F(NotationStavesTest, DrumTracksGetPercussionStaves) {
    CTrack* snare = StavesTrack(1, {38, 38, 38});
    MakeDrumTrack(snare);
    CTrack* kit = StavesTrack(2, {36, 38, 42});
    MakeDrumTrack(kit);
    auto set = std::make_unique<TrackSet>();
    (*set)[0] = snare;
    (*set)[1] = kit;
    layout.BuildStaves(std::move(set));
    ASSERT_EQ(layout.StaffCount, 2);
    // One key used throughout gives a one-line staff with that key as its default; the three
    // different keys of the second track give five lines.
    EXPECT_EQ(layout.Staves[0].clef, kClefPercussionOneLine);
    EXPECT_EQ(layout.Staves[0].reference, static_cast<std::int8_t>(g_staffBase + 2));
    auto* perc = dynamic_cast<CPercLayout*>(snare->GetPercLayout());
    ASSERT_NE(perc, nullptr);
    EXPECT_EQ(perc->GetDefaultKey(), 38u);
    EXPECT_EQ(layout.Staves[1].clef, kClefPercussionFiveLine);
    auto* kitLayout = dynamic_cast<CPercLayout*>(kit->GetPercLayout());
    ASSERT_NE(kitLayout, nullptr);
    EXPECT_TRUE(kitLayout->IsKeyBound(38));  // the default drum kit

    // A one-line staff's later height counts 0: the next staff follows closely.
    layout.ComputeExtents(nullptr, nullptr);
    EXPECT_EQ(layout.Staves[1].top,
              layout.Staves[0].top + layout.Staves[0].spaceBelow + layout.Staves[1].spaceAbove);
}

TEST_F(NotationStavesTest, TablatureStaffFromShowTab) {
    CTrack* guitar = StavesTrack(1, {52, 64});
    auto* tab = new CTabLayout;
    tab->SetShowTab(TRUE);
    tab->SetStringCount(7);
    guitar->SetTabLayout(tab);
    CTrack* hidden = StavesTrack(2, {52, 64});
    // This track has a tab layout too, but showing was never switched on, so the flag decides and
    // not the presence of the object.
    hidden->SetTabLayout(new CTabLayout);
    auto set = std::make_unique<TrackSet>();
    (*set)[0] = guitar;
    (*set)[1] = hidden;
    layout.BuildStaves(std::move(set));
    EXPECT_EQ(layout.Staves[0].tabShown, 1);
    EXPECT_EQ(layout.Staves[0].tabLines, 7);
    EXPECT_EQ(layout.Staves[1].tabShown, 0);
    EXPECT_EQ(layout.Staves[1].tabLines, 0);
    layout.ComputeExtents(nullptr, nullptr);
    EXPECT_GT(layout.Staves[0].tabTop, layout.Staves[0].top);
}

TEST_F(NotationStavesTest, NodesAreZeroFilledAndReused) {
    layout.Settings.TicksPerQuarter = 960;
    layout.Measures[3].numerator = 3;
    // The beat unit counts thirty-seconds, so 8 is a quarter. Three beats make 24 units of 960 * 4
    // / 32 = 120 ticks, which is 2880.
    layout.Measures[3].beatUnit = 8;
    layout.ClearStaffMeasure(2, 3, true);
    VoiceList* voice = layout.Measures[3].voices[2];
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(voice->slots, nullptr);
    EXPECT_EQ(voice->slots->ticks, 2880u);  // 3/4 in ticks
    EXPECT_EQ(voice->slots->heads, nullptr);
    EXPECT_EQ(voice->slots->next, nullptr);
    // Dirty the slot, clear the measure again: the recycled nodes start empty.
    voice->slots->link = voice->slots;
    voice->slots->linkVoiceCount = 9;
    voice->channel = 5;
    // Clearing again must give the old nodes back before taking new ones, or this count would grow
    // with each clear.
    const std::size_t live = layout.Heap().LiveNodes();
    layout.ClearStaffMeasure(2, 3, false);
    // Fetched again because the old pointer refers to a node that was given back.
    voice = layout.Measures[3].voices[2];
    EXPECT_EQ(layout.Heap().LiveNodes(), live);
    EXPECT_EQ(voice->channel, 0u);
    EXPECT_EQ(voice->slots->link, nullptr);
    EXPECT_EQ(voice->slots->linkVoiceCount, 0);
    EXPECT_EQ(voice->slots->count, 24);  // unit grid
    EXPECT_EQ(voice->slots->base, 32);
    layout.ClearAllMeasures();
    EXPECT_EQ(layout.Heap().LiveNodes(), 0u);
}

TEST_F(NotationStavesTest, MarksKeepOffsetOrderNewAfterEqual) {
    layout.AddMark(0, 1, 100, nullptr, 1);
    layout.AddMark(0, 1, 50, nullptr, 2);
    layout.AddMark(0, 1, 100, nullptr, 3);
    layout.AddMark(0, 1, 0, nullptr, 4);
    layout.AddMark(0, 1, 400, nullptr, 5);
    std::vector<std::int32_t> order;
    for (MarkNode* m = layout.Measures[1].marks[0]; m; m = m->next)
        order.push_back(m->eventIndex);
    // The list grows as 1; 2 1; 2 1 3; 4 2 1 3; 4 2 1 3 5. Event 3 has the same offset as event 1
    // and goes behind it.
    EXPECT_EQ(order, (std::vector<std::int32_t>{4, 2, 1, 3, 5}));
}

TEST_F(NotationStavesTest, RunningOutOfHeapThrowsTheMemoryError) {
    CLayoutHeap heap;
    // Allows a single block, so the loop below ends by the exception once that block is used up.
    heap.FailAfterBlocks(1);
    std::vector<MarkNode*> nodes;
    std::uint32_t code = 0;
    try {
        for (;;)
            nodes.push_back(heap.New<MarkNode>());
    } catch (const LayoutError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, kLayoutOutOfMemory);
    // Each mark node takes 32 bytes of the one block.
    EXPECT_EQ(nodes.size(), CLayoutHeap::kInitialBytes / 32);
    // The block limit still holds after the error, so the last allocation can only succeed from
    // the nodes freed here.
    for (MarkNode* n : nodes)
        heap.Free(n);
    EXPECT_EQ(heap.LiveNodes(), 0u);
    // Freed nodes are handed out again without a new block.
    EXPECT_NE(heap.New<MarkNode>(), nullptr);
}

}  // namespace
