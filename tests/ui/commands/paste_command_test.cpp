// Paste on a real project through the change journal: where the clipboard's
// tracks land, repetitions and links, new tracks, clearing and sliding what is
// there, merging into existing clips, note changes, map entries, and each
// paste taken back by one undo and made again by redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/undo/undo_composite.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "tests/ui/commands/paste_runs.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/paste_command.h"
#include "ui/shell/clipboard_seq.h"
#include "tests/ui/commands/script_numbers.h"

namespace vexil_test {
namespace {

// One clip per track: the clip's window start and its notes' ticks.
using PasteLayout = std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>;

// Puts note or audio clips on the project's tracks, copies them, pastes with chosen arguments and
// compares the whole project with an expected layout. Args holds the common values that a test
// then changes, Paste runs them onto the history, and Layout is the snapshot that ExpectUndoRedo
// checks in both directions.
class PasteCommandTest : public AudioClipFixture {
protected:
    void SetUp() override {
        AudioClipFixture::SetUp();
        // The project has tracks 1 to 5, so a paste that needs another track gets id 6.
        doc->topology.nextTrackId = 6;
    }
    void TearDown() override {
        // The clipboard is shared and its record points at this project, so it is emptied before
        // the base fixture is torn down.
        ClearClipboardSeq();
        AudioClipFixture::TearDown();
    }
    // Copies the whole of the given streams over [from, thru) ticks.
    void CopyStreams(std::initializer_list<CStream*> streams, std::int32_t from, std::int32_t thru,
                     bool maps = false) {
        for (CStream* s : streams)
            SelectAllOf(s);
        selection->SetFromThru(Ticks(from), Ticks(thru));
        CCmdCopy copy(seq);
        // With maps off, the clipboard carries clips alone. A paste may still move the project's
        // own entries, as the slide test shows.
        SetPropBool(copy.Tempos, maps ? TRUE : FALSE);
        SetPropBool(copy.MeterKey, maps ? TRUE : FALSE);
        SetPropBool(copy.Markers, maps ? TRUE : FALSE);
        ASSERT_TRUE(copy.Do(selection.get()));
        ASSERT_TRUE(HasClipboardSeq());
        // The paste should depend on its arguments and not on the clips that were selected for the
        // copy.
        selection->SelectNone();
    }
    // The paste command's values without the dialog, the map entries and
    // linked repetitions.
    static CPasteArgs Args(const CXTime* at, std::int32_t trackId,
                           std::int32_t existing = CPasteArgs::kBlend,
                           const CXTime* interval = nullptr) {
        // The times are kept as pointers, so the caller's CXTime objects must outlive the run.
        return CPasteArgs{.pasteTime = at, .trackId = trackId, .existing = existing,
                          .interval = interval, .tempos = FALSE, .meterKey = FALSE,
                          .markers = FALSE, .linkRepetitions = FALSE, .ask = FALSE};
    }
    // Runs the document's path without the dialog; the record goes on the
    // history when done.
    CCmdPaste* Paste(const CPasteArgs& args) {
        // Returns null when the paste fails, and then nothing is added to the history.
        return PasteOntoHistory(seq, args, selection.get(), document);
    }
    // Every track's clips (window start in ticks and note ticks), sorted.
    std::vector<PasteLayout> Layout() {
        // The outer list follows the track order from 0, so entry 1 is track 2 while no track has
        // been added before it.
        std::vector<PasteLayout> out;
        for (const std::int32_t id : Order()) {
            PasteLayout clips;
            CTrack* t = Track(id);
            for (std::int32_t i = 0; i < t->GetStreamCount(); ++i) {
                CStream* s = t->GetStreamAt(i);
                clips.push_back({s->GetAbsStart().GetTick(), EventTicks(s)});
            }
            // Sorting makes the comparison independent of the order of streams within a track,
            // which the layout does not claim to check.
            std::sort(clips.begin(), clips.end());
            out.push_back(clips);
        }
        return out;
    }
    // One Ctrl+Z gives `before` back, redo the pasted state.
    void ExpectUndoRedo(CCmdPaste* paste, const std::vector<PasteLayout>& before) {
        // The paste must be in its done state on entry. It is done again on return, so a test that
        // goes on to another paste has to undo once more.
        ASSERT_NE(paste, nullptr);
        const std::vector<PasteLayout> after = Layout();
        const std::vector<std::int32_t> order = Order();
        ASSERT_TRUE(paste->Undo());
        EXPECT_EQ(Layout(), before) << "after undo";
        ASSERT_TRUE(paste->Redo());
        EXPECT_EQ(Layout(), after) << "after redo";
        // The track order is compared too, because a redo that makes tracks again must give them
        // the same ids in the same places.
        EXPECT_EQ(Order(), order);
    }
    std::vector<std::int32_t> Keys(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            out.push_back(s->GetEvent(i)->GetKey());
        return out;
    }
    // Null both when the track is missing and when it does not hold exactly one stream, so a
    // leftover clip from an earlier case fails the caller's check.
    CStream* OnlyStream(std::int32_t id) {
        return Track(id) && Track(id)->GetStreamCount() == 1 ? Track(id)->GetStreamAt(0) : nullptr;
    }
};

TEST_F(PasteCommandTest, MaterialOfThisProjectKeepsItsGapsAndOtherMaterialLandsOnConsecutiveTracks) {
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    NoteStream(Track(3), {{480, 100}}, 0, 960);
    CopyStreams({Track(1)->GetStreamAt(0), Track(3)->GetStreamAt(0)}, 0, 960);
    const std::vector<PasteLayout> before = Layout();
    const CXTime at = Ticks(3840);

    // From this project: tracks 1 and 3 (one track apart) land on 2 and 4.
    CCmdPaste* paste = Paste(Args(&at, 2));
    ASSERT_NE(paste, nullptr);
    std::vector<PasteLayout> expected = before;
    // Entry 1 is track 2 and entry 3 is track 4: the source tracks 1 and 3 are two apart, and so
    // are the destinations. The second clip's note at 480 lands at 3840 + 480 = 4320.
    expected[1] = {{3840, {3840}}};
    expected[3] = {{3840, {4320}}};
    EXPECT_EQ(Layout(), expected);
    ExpectUndoRedo(paste, before);
    // ExpectUndoRedo left the paste done, so it is undone before the second half uses the same
    // tracks.
    ASSERT_TRUE(paste->Undo());

    // From another project: consecutive tracks from the chosen one.
    GetClipboardSeqRecord().source = nullptr;
    paste = Paste(Args(&at, 2));
    ASSERT_NE(paste, nullptr);
    expected = before;
    expected[1] = {{3840, {3840}}};
    // Entry 2 is track 3, which still has its own source clip at 0. The pasted clip stands beside
    // it because the default is to blend.
    expected[2] = {{0, {480}}, {3840, {4320}}};
    EXPECT_EQ(Layout(), expected);
    ExpectUndoRedo(paste, before);
}

TEST_F(PasteCommandTest, DestinationsPastTheLastTrackBecomeNewTracksWithTheClipboardTracksSettings) {
    NoteStream(Track(4), {{0, 100}}, 0, 960);
    NoteStream(Track(5), {{0, 100}}, 0, 960);
    // Three settings with different fates: the channel is copied to the new track, while the mute
    // and the freeze state are not.
    Track(5)->SetMute(TRUE);
    Track(5)->GetStrip().channel = 9;
    Track(5)->GetStrip().freezeState = 2;
    CopyStreams({Track(4)->GetStreamAt(0), Track(5)->GetStreamAt(0)}, 0, 960);
    const std::vector<PasteLayout> before = Layout();
    const CXTime at = Ticks(0);
    // Source tracks 4 and 5 are neighbours, so the first lands on track 5 and the second needs a
    // track after the last one.
    CCmdPaste* paste = Paste(Args(&at, 5));
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    CTrack* made = Track(6);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetStrip().channel.load(), 9);
    EXPECT_EQ(made->GetStrip().GetStatusFlags() & CStrip::kMutedByUser, 0);
    EXPECT_EQ(made->GetStrip().freezeState, 0);
    EXPECT_EQ(made->GetStreamCount(), 1);
    ASSERT_TRUE(paste->Undo());
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Layout(), before);
    ASSERT_TRUE(paste->Redo());
    // Redo has to bring the new track back under the same id, 6, and not under the next free one.
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PasteCommandTest, RepetitionsStartOneIntervalApart) {
    NoteStream(Track(1), {{0, 100}, {960, 100}}, 0, 1920);
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 1920);
    const std::vector<PasteLayout> before = Layout();
    const CXTime at = Ticks(3840);
    struct Case {
        std::int32_t interval;
        std::vector<std::int32_t> starts;
    };
    // With an interval of 3840 the copies start at 3840, 7680, 11520 and 15360. With 0 they lie on
    // top of each other, and there must still be four of them.
    for (const Case& c : {Case{3840, {3840, 7680, 11520, 15360}}, Case{0, {3840, 3840, 3840, 3840}}}) {
        const CXTime interval = Ticks(c.interval);
        CPasteArgs a = Args(&at, 2);
        a.repetitions = 4;
        a.interval = &interval;
        CCmdPaste* paste = Paste(a);
        ASSERT_NE(paste, nullptr);
        std::vector<std::int32_t> starts;
        for (std::int32_t i = 0; i < Track(2)->GetStreamCount(); ++i) {
            starts.push_back(Track(2)->GetStreamAt(i)->GetAbsStart().GetTick());
            // Every copy must carry both notes, 960 ticks apart, moved together with its own
            // start.
            EXPECT_EQ(EventTicks(Track(2)->GetStreamAt(i)),
                      (std::vector<std::int32_t>{starts.back(), starts.back() + 960}));
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.starts) << "interval " << c.interval;
        ExpectUndoRedo(paste, before);
        // Clears track 2 for the next interval, since the loop counts all streams on that track.
        ASSERT_TRUE(paste->Undo());
    }
}

TEST_F(PasteCommandTest, TheLinkOptionsDecideWhichCopiesShareEventData) {
    CStream* source = NoteStream(Track(1), {{0, 100}}, 0, 960);
    CopyStreams({source}, 0, 960);
    const CXTime at = Ticks(3840);
    const CXTime interval = Ticks(960);
    struct Case {
        const char* what;
        BOOL linkToSource;
        BOOL linkRepetitions;
        bool otherProject;
        // Per copy, in time order: shares with the source; shares with the
        // next copy.
        std::vector<bool> withSource;
        std::vector<bool> withNext;
    };
    // Linking to the source joins only the first copy to it. Linking repetitions joins the copies
    // to each other but not to the source. Material from another project gets no links even with
    // both options on.
    const Case cases[] = {
        {"link to source", TRUE, FALSE, false, {true, false, false}, {false, false}},
        {"link repetitions", FALSE, TRUE, false, {false, false, false}, {true, true}},
        {"no links", FALSE, FALSE, false, {false, false, false}, {false, false}},
        {"another project", TRUE, TRUE, true, {false, false, false}, {false, false}},
    };
    for (const Case& c : cases) {
        // Set anew for each case because the clipboard record stays the same throughout the loop.
        GetClipboardSeqRecord().source = c.otherProject ? nullptr : seq;
        CPasteArgs a = Args(&at, 2);
        a.repetitions = 3;
        a.interval = &interval;
        a.linkToSource = c.linkToSource;
        a.linkRepetitions = c.linkRepetitions;
        CCmdPaste* paste = Paste(a);
        ASSERT_NE(paste, nullptr) << c.what;
        std::vector<CStream*> copies;
        for (std::int32_t i = 0; i < Track(2)->GetStreamCount(); ++i)
            copies.push_back(Track(2)->GetStreamAt(i));
        // The expected lists are in time order, so the copies are sorted by start before
        // neighbours are compared.
        std::sort(copies.begin(), copies.end(), [](CStream* x, CStream* y) {
            return x->GetAbsStart().GetTicks64() < y->GetAbsStart().GetTicks64();
        });
        ASSERT_EQ(copies.size(), 3u) << c.what;
        std::vector<bool> withSource;
        std::vector<bool> withNext;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // Two streams are linked when they return the same event data object, so comparing the
            // pointers is the whole test.
            withSource.push_back(copies[i]->GetData() == source->GetData());
            if (i + 1 < copies.size())
                withNext.push_back(copies[i]->GetData() == copies[i + 1]->GetData());
        }
        EXPECT_EQ(withSource, c.withSource) << c.what;
        EXPECT_EQ(withNext, c.withNext) << c.what;
        ASSERT_TRUE(paste->Undo());
    }
}

TEST_F(PasteCommandTest, ReplaceClearsTheRegionFirstAndAFailedPasteTakesTheClearingBack) {
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    // The old clip's window runs from 3840 to 5760, with one note inside the region to be replaced
    // and one exactly at its end.
    NoteStream(Track(2), {{3840, 100}, {4800, 100}}, 3840, 1920);
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 960);
    const std::vector<PasteLayout> before = Layout();
    const CXTime at = Ticks(3840);
    const CXTime interval = Ticks(960);
    CPasteArgs a = Args(&at, 2, CPasteArgs::kReplace, &interval);
    CCmdPaste* paste = Paste(a);
    ASSERT_NE(paste, nullptr);
    // The clearing and the paste are separate children of one group, which lets a single undo take
    // both back.
    EXPECT_EQ(paste->GetComposite()->GetChildCount(), 2);
    // The old MIDI clip keeps its window and loses the note in the region.
    std::vector<PasteLayout> expected = before;
    // Two clips now start at 3840: the pasted one and the old one. The note at 4800 survives
    // because the region from 3840 to 4800 does not include its end.
    expected[1] = {{3840, {3840}}, {3840, {4800}}};
    EXPECT_EQ(Layout(), expected);
    ExpectUndoRedo(paste, before);
    ASSERT_TRUE(paste->Undo());

    // Past the project's end nothing is cleared: the group holds the paste only.
    const CXTime late = Ticks(38400);
    a.pasteTime = &late;
    paste = Paste(a);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->GetComposite()->GetChildCount(), 1);
    ASSERT_TRUE(paste->Undo());

    // The worker fails after the clearing (no new track id for the second
    // clipboard track): the clearing is taken back, nothing is recorded.
    NoteStream(Track(5), {{0, 100}}, 0, 960);
    CopyStreams({Track(1)->GetStreamAt(0), Track(5)->GetStreamAt(0)}, 0, 960);
    GetClipboardSeqRecord().source = nullptr;
    // Something for the clearing to remove, so that the comparison below can tell a clearing taken
    // back from one that never changed anything.
    NoteStream(Track(5), {{3840, 100}}, 3840, 960);
    const std::vector<PasteLayout> unchanged = Layout();
    // Without a usable next id no track can be made. The first clipboard track fits on track 5,
    // but the second needs a new one, so the failure comes after the region was cleared.
    doc->topology.nextTrackId = -1;
    a.pasteTime = &at;
    a.trackId = 5;
    const std::size_t entries = document.history.GetCount();
    EXPECT_EQ(Paste(a), nullptr);
    EXPECT_EQ(Layout(), unchanged);
    // The failed run must leave no entry behind, because an extra one would give the user an undo
    // step that does nothing.
    EXPECT_EQ(document.history.GetCount(), entries);
}

TEST_F(PasteCommandTest, SlideMovesLaterClipsTemposMetersAndMarkers) {
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    NoteStream(Track(2), {{7680, 100}}, 7680, 960);
    int at = 0;
    CTempoEntry tempo;
    tempo.tempo = 14000;
    // Tick 7680 is the start of measure 3 in 4/4, so the clip, the tempo, the meter and the marker
    // all sit at the same place.
    tempo.tick = 7680;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, tempo, &at));
    CMeterEntry meter;
    meter.beats = 3;
    meter.measure = 3;
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(meter));
    CMarker marker;
    seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(7680));
    ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
    // The clipboard holds no map entries. The three switches set below therefore act on the
    // project's own entries, and the marker count stays at 1.
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 960);
    const std::vector<PasteLayout> before = Layout();

    const CXTime pasteAt = Ticks(3840);
    const CXTime interval = Ticks(3840);
    CPasteArgs a = Args(&pasteAt, 2, CPasteArgs::kSlide, &interval);
    a.tempos = TRUE;
    a.meterKey = TRUE;
    a.markers = TRUE;
    CCmdPaste* paste = Paste(a);
    ASSERT_NE(paste, nullptr);
    std::vector<PasteLayout> expected = before;
    // The later clip moves by one measure, 7680 + 3840 = 11520, although the pasted clip is just
    // 960 long.
    expected[1] = {{3840, {3840}}, {11520, {11520}}};
    EXPECT_EQ(Layout(), expected);
    CTempoMap* tempos = seq->GetTempoMap();
    // The last entry is the one inserted above. It moves in ticks, while the meter entry below is
    // counted in measures and goes from 3 to 4.
    EXPECT_EQ(tempos->GetEntry(tempos->GetEntryCount() - 1)->tick, 11520);
    CMeterMap* meters = seq->GetMeterMap();
    EXPECT_EQ(meters->GetEntry(meters->GetEntryCount() - 1)->measure, 4);
    ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTicks(*seq->GetMarkerMap()->GetMarker(0)) / kTick,
              11520);
    ASSERT_TRUE(paste->Undo());
    // Undo must put the clips and all three kinds of map entry back, so each is checked again.
    EXPECT_EQ(Layout(), before);
    EXPECT_EQ(tempos->GetEntry(tempos->GetEntryCount() - 1)->tick, 7680);
    EXPECT_EQ(meters->GetEntry(meters->GetEntryCount() - 1)->measure, 3);
    EXPECT_EQ(seq->GetMarkerMap()->GetMarkerTicks(*seq->GetMarkerMap()->GetMarker(0)) / kTick,
              7680);
    ASSERT_TRUE(paste->Redo());
    EXPECT_EQ(Layout(), expected);
}

TEST_F(PasteCommandTest, AlignedRegionsRunFromTheMeasureStartToWholeMeasures) {
    // The aligned length is counted from the start of the first measure, not from the given start.
    // For 7680 + 100 with 960 the end is 8740, which is 1060 into measure 3 and rounds up to 3840.
    // For 7680 + 3000 with 1000 it is 11680, past the bar at 11520, so two measures result.
    struct Case {
        std::int32_t start;
        std::int32_t length;
        std::int32_t aligned;
    };
    // 4/4 at 960 ticks a beat: 3840 a measure.
    const Case cases[] = {
        {7680 + 100, 960, 3840},      // inside measure 3
        {7680, 3840, 3840},           // ends on a bar line: not lengthened
        {7680 + 3000, 1000, 7680},    // crosses into measure 4
        {0, 0, 3840},                 // at least one measure
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignLengthToMeasures(seq, Ticks(c.start), Ticks(c.length)).GetTick(), c.aligned)
            << c.start << "+" << c.length;
}

TEST_F(PasteCommandTest, NotesAreTransposedAndMovedToAnotherString) {
    CStream* source = NoteStream(Track(1), {{0, 100}, {100, 100}, {200, 100}}, 0, 960);
    const std::uint8_t keys[] = {125, 2, 60};
    const std::uint8_t strings[] = {15, 1, 3};
    for (std::int32_t i = 0; i < 3; ++i) {
        // Each event is changed as a copy and written back with SetEventAt, so the source holds
        // the wanted keys and strings before it is copied.
        CEvent e(*source->GetEvent(i));
        e.SetKey(keys[i]);
        e.SetNoteString(strings[i]);
        source->SetEventAt(i, e);
    }
    CopyStreams({source}, 0, 960);
    const CXTime at = Ticks(3840);
    struct Case {
        const char* what;
        BOOL chromatic;
        std::int32_t transpose;
        std::int32_t stringOffset;
        std::vector<std::int32_t> keys;
        std::vector<std::int32_t> strings;
    };
    // A key that leaves the range moves back by an octave: 125 + 5 = 130 becomes 118, and 2 - 5 =
    // -3 becomes 9. A scale step in C takes F to G, D to E and C to D. For strings, 15 + 2 = 17
    // reads back as 1 in four bits, while string 1 does not go down to 0.
    const Case cases[] = {
        {"chromatic +5", TRUE, 5, 0, {118, 7, 65}, {15, 1, 3}},
        {"chromatic -5", TRUE, -5, 0, {120, 9, 55}, {15, 1, 3}},
        {"one scale step in C", FALSE, 1, 0, {127, 4, 62}, {15, 1, 3}},
        {"string +2", TRUE, 0, 2, {125, 2, 60}, {1, 3, 5}},
        {"string -1", TRUE, 0, -1, {125, 2, 60}, {14, 1, 2}},
    };
    for (const Case& c : cases) {
        CPasteArgs a = Args(&at, 2);
        a.chromatic = c.chromatic;
        a.transpose = c.transpose;
        a.stringOffset = c.stringOffset;
        CCmdPaste* paste = Paste(a);
        ASSERT_NE(paste, nullptr) << c.what;
        // Relies on the undo at the end of the loop: a copy left over from the case before would
        // make this null.
        CStream* copy = OnlyStream(2);
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(Keys(copy), c.keys) << c.what;
        std::vector<std::int32_t> got;
        for (std::int32_t i = 0; i < copy->GetEventCount(); ++i)
            got.push_back(copy->GetEvent(i)->GetNoteString() & 0x0F);
        EXPECT_EQ(got, c.strings) << c.what;
        // The source keeps its notes.
        EXPECT_EQ(Keys(source), (std::vector<std::int32_t>{125, 2, 60})) << c.what;
        ASSERT_TRUE(paste->Undo());
    }
}

TEST_F(PasteCommandTest, IntoExistingClipsNotesJoinTheClipThatCoversThem) {
    NoteStream(Track(1), {{0, 100}, {480, 100}}, 0, 960);
    // The window from 3840 to 7680 covers both pasted notes, so no new clip is needed.
    CStream* existing = NoteStream(Track(2), {{3840, 100}}, 3840, 3840);
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 960);
    const std::vector<PasteLayout> before = Layout();
    const CXTime at = Ticks(4800);
    CPasteArgs a = Args(&at, 2);
    // With this method the notes go into clips that are already on the track. The paste at 4800
    // adds 4800 + 0 and 4800 + 480.
    a.method = CPasteArgs::kExistingClips;
    a.clipAutomation = FALSE;
    CCmdPaste* paste = Paste(a);
    ASSERT_NE(paste, nullptr);
    // The notes must have joined the old clip, so the number of streams stays at one.
    ASSERT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(EventTicks(Track(2)->GetStreamAt(0)),
              (std::vector<std::int32_t>{3840, 4800, 5280}));
    (void)existing;
    ExpectUndoRedo(paste, before);
    ASSERT_TRUE(paste->Undo());

    // A track without streams gets one.
    a.trackId = 4;
    paste = Paste(a);
    ASSERT_NE(paste, nullptr);
    // The test fixes the notes and not the number of streams, so ticks are gathered from all
    // streams on the track.
    ASSERT_GE(Track(4)->GetStreamCount(), 1);
    std::vector<std::int32_t> ticks;
    for (std::int32_t i = 0; i < Track(4)->GetStreamCount(); ++i)
        for (const std::int32_t t : EventTicks(Track(4)->GetStreamAt(i)))
            ticks.push_back(t);
    EXPECT_EQ(ticks, (std::vector<std::int32_t>{4800, 5280}));
    ExpectUndoRedo(paste, before);
}

TEST_F(PasteCommandTest, AudioPlacedInSecondsStartsAtThePastedTimeAcrossATempoChange) {
    // 100 BPM to tick 3840 (2.4 s), then 60 BPM: tick 7680 lies at 6.4 s.
    int at = 0;
    CTempoEntry slower;
    // Hundredths of a beat per minute again: 6000 is 60 beats a minute, so a beat lasts one second
    // after tick 3840.
    slower.tempo = 6000;
    slower.tick = 3840;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, slower, &at));
    // The clip's window starts 0.2 s into its audio.
    CStream* source = Audio(Track(1), 1.0, 1.5);
    // Moves the left edge of the window from 1.0 to 1.2 seconds and leaves its end at 1.5. The
    // clip now starts inside its audio, which gives the paste a content offset to preserve.
    ASSERT_EQ(source->SetAbsStart(Sec(1.2)), S_OK);
    // The test depends on the clip being placed in seconds. A start in ticks would not exercise
    // the conversion at the tempo change.
    ASSERT_FALSE(source->GetStart().IsTickForm());
    std::int64_t sourceOffset = 0;
    ASSERT_EQ(source->GetClipPtr()->GetContentOffset(&sourceOffset), S_OK);
    // At 100 beats a minute there are 1600 ticks a second, so 1.2 seconds are tick 1920.
    const std::int32_t from = static_cast<std::int32_t>(source->GetAbsStart().GetTicks64() / kTick);
    CopyStreams({source}, from, from + 960);
    GetClipboardSeqRecord().source = nullptr;
    const std::vector<PasteLayout> before = Layout();
    const CXTime pasteAt = Ticks(7680);
    CCmdPaste* paste = Paste(Args(&pasteAt, 2));
    ASSERT_NE(paste, nullptr);
    CStream* copy = OnlyStream(2);
    ASSERT_NE(copy, nullptr);
    // The pasted time, tick 7680, is 6.4 seconds, and the window keeps its 0.3 seconds. Using the
    // source's tempo for the start would give 7680 / 1600 = 4.8 instead.
    EXPECT_EQ(Window(copy), (std::pair<double, double>{6.4, 6.7}));
    std::int64_t copyOffset = 0;
    ASSERT_EQ(copy->GetClipPtr()->GetContentOffset(&copyOffset), S_OK);
    EXPECT_EQ(copyOffset, sourceOffset) << "the audio keeps its place in the clip";
    ExpectUndoRedo(paste, before);
}

TEST_F(PasteCommandTest, AutomaticCrossfadesJoinPastedAudioToTheAudioItOverlaps) {
    CStream* source = Audio(Track(1), 0.0, 1.0);
    CStream* existing = Audio(Track(2), 0.0, 2.0);
    // Returns the fade-in and fade-out lengths in frames. They start at -1 so that values left
    // unfilled do not look like a fade of 0.
    const auto fades = [](CStream* s) {
        std::int32_t in = -1, out = -1;
        EXPECT_EQ(s->GetClipPtr()->GetFades(&in, &out), S_OK);
        return std::pair{in, out};
    };
    const auto curves = [](CStream* s) {
        std::int32_t in = 0, out = 0;
        EXPECT_EQ(s->GetClipPtr()->GetFadeCurves(&in, &out), S_OK);
        return std::pair{in, out};
    };
    // Taken before any paste, because both passes of the loop compare the existing clip with its
    // first state.
    const auto fadesBefore = fades(existing);
    const auto curvesBefore = curves(existing);
    // 1600 ticks are one second at 100 beats a minute, the full length of the source.
    CopyStreams({source}, 0, 1600);
    GetClipboardSeqRecord().source = nullptr;
    // The existing clip ends at 2.0 seconds and the pasted one starts at 1.5, so both fades must
    // be half a second long.
    const std::int32_t overlap = Frames(0.5);
    // 1.5 s at 100 BPM: the pasted second overlaps the last half second.
    const CXTime at = Ticks(2400);
    // The pass with the option off shows that the overlap alone changes no fades.
    for (const BOOL on : {FALSE, TRUE}) {
        CPasteArgs a = Args(&at, 2);
        a.autoCrossfade = on;
        a.crossfadeInCurve = 2;
        a.crossfadeOutCurve = -2;
        CCmdPaste* paste = Paste(a);
        ASSERT_NE(paste, nullptr);
        CStream* pasted = nullptr;
        // The existing clip is known by its pointer, so whichever other stream is on the track is
        // the pasted one.
        for (std::int32_t i = 0; i < Track(2)->GetStreamCount(); ++i)
            if (Track(2)->GetStreamAt(i) != existing)
                pasted = Track(2)->GetStreamAt(i);
        ASSERT_NE(pasted, nullptr);
        if (on) {
            // The earlier clip gets the fade-out with the out curve and the later clip the fade-in
            // with the in curve, both over the same number of frames.
            EXPECT_EQ(fades(existing).second, overlap);
            EXPECT_EQ(curves(existing).second, -2);
            EXPECT_EQ(fades(pasted).first, overlap);
            EXPECT_EQ(curves(pasted).first, 2);
        } else {
            EXPECT_EQ(fades(existing), fadesBefore);
            EXPECT_EQ(fades(pasted).first, 0);
        }
        ASSERT_TRUE(paste->Undo());
        // The crossfade also changed a clip that was not pasted, so undo must restore its lengths
        // and its curves.
        EXPECT_EQ(fades(existing), fadesBefore) << on;
        EXPECT_EQ(curves(existing), curvesBefore) << on;
        ASSERT_TRUE(paste->Redo());
        if (on) {
            EXPECT_EQ(fades(existing).second, overlap);
        }
        // The redo left the paste done. This undo removes the pasted clip before the pass with the
        // other setting.
        ASSERT_TRUE(paste->Undo());
    }
}

TEST_F(PasteCommandTest, ScriptFormsTakeElevenFourteenOrFifteenValues) {
    CStream* source = NoteStream(Track(1), {{0, 100}}, 0, 960);
    CopyStreams({source}, 0, 960);
    NoteStream(Track(2), {{3840, 100}}, 3840, 960);
    const std::vector<PasteLayout> before = Layout();
    ScriptNumbersContext context;
    const CXTime at = Ticks(0);
    struct Case {
        const char* what;
        // The count includes the command word in front, so ten numbers make a call of 11 values.
        vexil_test::ScriptWords call;
        std::int32_t children;   // the replace step and the paste
        // Blending keeps the old clip next to two copies, which makes 3. Replacing empties the old
        // clip, so just the 2 or 3 copies have notes.
        std::int32_t clips;      // on track 2 afterwards
        bool linked;             // the copies share their events
    };
    // Paste time, track index, to one track, repetitions, interval, method,
    // events and clips, tempos, meter/key, markers[, existing, ignored,
    // align[, link repetitions]].
    const Case cases[] = {
        {"11 values: blend", ScriptCall({3840, 1, 0, 2, 960, 0, 1, 0, 0, 0}), 1, 3, false},
        {"14 values: replace", ScriptCall({3840, 1, 0, 2, 960, 0, 1, 0, 0, 0, 1, 77, 0}), 2, 2,
         false},
        {"15 values: linked repetitions",
         ScriptCall({3840, 1, 0, 3, 960, 0, 1, 0, 0, 0, 1, 77, 0, 1}), 2, 3, true},
    };
    for (const Case& c : cases) {
        // The arguments say time 0 and track 1. The script's 3840 and track index 1, which counts
        // from 0 and so means track 2, take their place.
        CCmdPaste paste(seq, Args(&at, 1));
        paste.RunFromScript(selection.get(), static_cast<std::int32_t>(c.call.size()), c.call.data(),
                            &context);
        ASSERT_TRUE(paste.IsDone()) << c.what;
        EXPECT_EQ(paste.GetComposite()->GetChildCount(), c.children) << c.what;
        std::vector<CStream*> pasted;
        // A clip emptied by the replace step can stay on the track with its window, so streams
        // without events are not counted.
        for (std::int32_t i = 0; i < Track(2)->GetStreamCount(); ++i)
            if (Track(2)->GetStreamAt(i)->GetData() != nullptr &&
                Track(2)->GetStreamAt(i)->GetEventCount() > 0)
                pasted.push_back(Track(2)->GetStreamAt(i));
        EXPECT_EQ(static_cast<std::int32_t>(pasted.size()), c.clips) << c.what;
        bool shared = false;
        // Compares each pair once, so sharing is found whichever two copies are linked.
        for (std::size_t i = 0; i + 1 < pasted.size(); ++i)
            for (std::size_t j = i + 1; j < pasted.size(); ++j)
                shared = shared || pasted[i]->GetData() == pasted[j]->GetData();
        EXPECT_EQ(shared, c.linked) << c.what;
        ASSERT_TRUE(paste.Undo());
        EXPECT_EQ(Layout(), before) << c.what;
    }
    // Eleven numbers after the command word make 12 values, which lies between two accepted forms
    // and must be refused.
    const vexil_test::ScriptWords wrong = ScriptCall({3840, 1, 0, 2, 960, 0, 1, 0, 0, 0, 0});
    CCmdPaste paste(seq, Args(&at, 1));
    try {
        paste.RunFromScript(selection.get(), static_cast<std::int32_t>(wrong.size()), wrong.data(),
                            &context);
        ADD_FAILURE() << "12 values were taken";
    } catch (const CScriptError& e) {
        // The error code is checked as well, so a failure for some other reason does not pass as a
        // wrong count.
        EXPECT_EQ(e.code, CScriptContext::kErrArgCount);
    }
    EXPECT_FALSE(paste.IsDone());
}

TEST_F(PasteCommandTest, ShortScriptFormsBecomeTheFullForm) {
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 960);
    ScriptNumbersContext context;
    // The switches come as the words TRUE and FALSE, read here as 1 and 0.
    const auto numbers = [&](const std::vector<std::u16string>& v) {
        std::vector<std::int64_t> out;
        // Starts at 1 because the first word is the command and not a number.
        for (std::size_t i = 1; i < v.size(); ++i) {
            const CScriptArg arg = context.EvalArg(v[i].c_str());
            EXPECT_EQ(arg.kind, CScriptArg::kNumber);
            out.push_back(arg.number);
        }
        return out;
    };
    // Time, repetitions, unused, events, tempos, meter/key, markers[, track].
    const vexil_test::ScriptWords eight = ScriptCall({3840, 2, 99, 1, 0, 1, 0});
    // Without a track among the words, the last argument, 3, becomes the track index. The
    // repetitions stay 2, the unused 99 is dropped, and the interval of 960 is the length copied
    // to the clipboard.
    EXPECT_EQ(numbers(PasteShortFormToFull(8, eight.data(), FALSE, 3)),
              (std::vector<std::int64_t>{3840, 3, 0, 2, 960, 0, 1, 0, 1, 0}));
    const vexil_test::ScriptWords nine = ScriptCall({3840, 2, 99, 1, 0, 1, 0, 4});
    // The ninth word, 4, is used as the track index instead of the 3 passed in, and the switch for
    // pasting to one track becomes 1.
    EXPECT_EQ(numbers(PasteShortFormToFull(9, nine.data(), TRUE, 3)),
              (std::vector<std::int64_t>{3840, 4, 1, 2, 960, 0, 1, 0, 1, 0}));
    // The count and the flag have to agree: 8 belongs to FALSE and 9 to TRUE. The same nine words
    // serve for all three calls, since every count tried is at most 9.
    for (const auto& [count, toOne] : {std::pair{9, FALSE}, std::pair{8, TRUE}, std::pair{7, FALSE}}) {
        try {
            PasteShortFormToFull(count, nine.data(), toOne, 3);
            ADD_FAILURE() << count << " values were taken";
        } catch (const CScriptError& e) {
            EXPECT_EQ(e.code, CScriptContext::kErrArgCount);
        }
    }
}

TEST_F(PasteCommandTest, CanPasteNeedsAClipboard) {
    // Checked before anything is copied, which also shows that no clipboard was left over from
    // another test.
    EXPECT_FALSE(CCmdPaste::CanPaste(selection.get()));
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    CopyStreams({Track(1)->GetStreamAt(0)}, 0, 960);
    EXPECT_TRUE(CCmdPaste::CanPaste(selection.get()));
    // Without a clipboard every run refuses and records nothing.
    ClearClipboardSeq();
    EXPECT_FALSE(CCmdPaste::CanPaste(selection.get()));
    const CXTime at = Ticks(0);
    // Making the command without a clipboard is allowed. The refusal comes when it is run, on both
    // the interactive and the direct path.
    CCmdPaste paste(seq, Args(&at, 2));
    EXPECT_FALSE(paste.RunInteractive(selection.get()));
    EXPECT_FALSE(paste.RunDirect(selection.get(), TRUE));
    EXPECT_FALSE(paste.IsDone());
}

}  // namespace
}  // namespace vexil_test
