// Rows laid out from a project without a window: events of a stream become
// cleaned-up measures spaced across the width, lyrics before the row stay
// pending, the row refuses meters it cannot hold, and a request while a
// view closes or while a layout runs does nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "tests/ui/views/notation/notation_layout_fixture.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace {

using namespace notation;

class LayoutRowTest : public vexil_test::NotationLayoutFixture {
protected:
    void RowNote(std::int32_t tick, std::int32_t length, std::int32_t key = 72) {
        AddNote(tick, length, key);
    }
    void RowText(std::uint8_t kind, std::int32_t tick, const WCHAR* text) {
        CEvent e(kind, text);
        e.SetTick(tick);
        stream->InsertEvent(stream->GetEventCount(), e);
    }
    std::int32_t Notes(std::int32_t record) { return HeadCount(record); }
};

TEST_F(LayoutRowTest, MeasuresFilledCleanedAndSpaced) {
    RowNote(0, 960);
    RowNote(960, 1920);    // a half note from beat 2: one value
    RowNote(3840, 960, 74);  // measure 2
    RowNote(3840 * 2 + 2880, 1920, 76);  // beat 4 of measure 3 into measure 4
    EXPECT_EQ(layout.LayoutRow(-1, 1, 4000), -1);
    EXPECT_EQ(layout.ClipBeforeFirstMeasure, 1);
    // Record 1 is measure 1, on the unit grid.
    RhythmSlot* s = layout.Measures[1].voices[0]->slots;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->base, 32);
    EXPECT_EQ(s->count, 8);
    ASSERT_NE(s->next, nullptr);
    EXPECT_EQ(s->next->count, 16);
    ASSERT_NE(s->next->heads, nullptr);
    EXPECT_EQ(s->next->heads->flags, 0);
    EXPECT_EQ(Notes(2), 1);
    EXPECT_EQ(Notes(3), 1);
    EXPECT_EQ(Notes(4), 1);
    EXPECT_EQ(layout.Measures[4].voices[0]->slots->heads->flags & kHeadTiedFromPrevious,
              kHeadTiedFromPrevious);
    // Measures left to right; the first leaves room for clef and signatures.
    EXPECT_GT(layout.Measures[1].left, layout.Metrics.bassClefWidth);
    for (std::int32_t m = 2; m <= layout.LastMeasure; ++m)
        EXPECT_GT(layout.Measures[m].left, layout.Measures[m - 1].left) << m;
    EXPECT_EQ(layout.Measures[1].flags & kMeasureTimeShown, kMeasureTimeShown);
    EXPECT_EQ(layout.Measures[2].flags & kMeasureTimeShown, 0);
    EXPECT_GE(layout.LastMeasure, 2);
    EXPECT_LE(layout.LastMeasure, 30);
    // The row ends with the first measure beyond the width.
    const std::int32_t wide = layout.LastMeasure;
    EXPECT_EQ(layout.LayoutRow(-1, 1, 400), -1);
    EXPECT_LT(layout.LastMeasure, wide);
    EXPECT_LE(layout.Measures[layout.LastMeasure].left, 400 + layout.Measures[1].left);
}

TEST_F(LayoutRowTest, TheOriginFollowsTheViewsStartTick) {
    RowNote(0, 3840);
    EXPECT_EQ(layout.LayoutRow(-1, 5, 2000), -1);
    const std::int32_t atBarLine = layout.OriginX;
    EXPECT_LT(atBarLine, layout.Measures[1].left);  // the header is shown
    // A start on beat 3 of the measure puts the origin half a measure in.
    std::int32_t tick = 0;
    seq->GetMeterMap()->MbtToTicks(&tick, 5, 3, 0);
    layout.ViewStartTick = tick;
    EXPECT_EQ(layout.LayoutRow(-1, 5, 2000), -1);
    EXPECT_EQ(layout.OriginX, layout.Measures[1].left + (16 * layout.Measures[1].wholeNoteWidth + 16) / 32 -
                                  layout.Metrics.doubleFlatWidth - 1);
    EXPECT_GT(layout.OriginX, atBarLine);
}

TEST_F(LayoutRowTest, LaterRowsCutNotesAndKeepPendingLyrics) {
    RowText(CEvent::LYRIC, 0, u"la-");
    RowText(CEvent::LYRIC, 3840, u"");     // empty: not remembered
    RowNote(3840 + 1920, 3840);            // from measure 2 into measure 3
    RowText(CEvent::LYRIC, 3840 * 3, u"lo");  // measure 4, shown
    EXPECT_EQ(layout.LayoutRow(-1, 4, 4000), -1);
    EXPECT_EQ(layout.ClipBeforeFirstMeasure, 0);
    EXPECT_EQ(layout.Staves[0].pendingLyricIndex, 0);
    EXPECT_EQ(layout.Staves[0].pendingLyricHyphen, 1);
    // The note still sounding at the start of record 0's measure (3) is cut
    // to start there.
    ASSERT_NE(layout.Measures[0].voices[0], nullptr);
    std::int32_t notes = 0;
    for (RhythmSlot* s = layout.Measures[0].voices[0]->slots; s; s = s->next)
        notes += s->heads ? 1 : 0;
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(layout.Measures[0].voices[0]->slots->heads != nullptr, true);
    // That column is cleaned up like the shown ones: a half note and a half
    // rest on the unit grid, which drawing walks to carry ties into the row.
    RhythmSlot* half = layout.Measures[0].voices[0]->slots;
    EXPECT_EQ(half->base, 32);
    EXPECT_EQ(half->count, 16);
    ASSERT_NE(half->next, nullptr);
    EXPECT_EQ(half->next->base, 32);
    EXPECT_EQ(half->next->count, 16);
    EXPECT_EQ(half->next->heads, nullptr);
    ASSERT_NE(layout.Measures[1].marks[0], nullptr);
    EXPECT_EQ(layout.Measures[1].marks[0]->eventIndex, 3);
    // Lyrics make room below the staff.
    EXPECT_GT(layout.Staves[0].spaceBelow, 4 * layout.Metrics.staffSpace);
}

TEST_F(LayoutRowTest, BusyClosingAndRefusedMeters) {
    RowNote(0, 960);
    g_staffViewClosing = true;
    EXPECT_EQ(layout.LayoutRow(-1, 1, 2000), kLayoutBusy);
    EXPECT_EQ(layout.Measures[1].voices[0], nullptr);  // nothing was done
    g_staffViewClosing = false;
    EXPECT_EQ(layout.LayoutRow(-1, 1, 2000), -1);
    // A one-track relayout answers its track while no space grows ...
    RowNote(960, 960, 74);
    EXPECT_EQ(layout.LayoutRow(1, 1, 2000), 1);
    EXPECT_EQ(Notes(1), 2);
    // ... and lays the whole row out again when one does.
    const std::int32_t below = layout.Staves[0].spaceBelow;
    RowText(CEvent::LYRIC, 0, u"la");
    EXPECT_EQ(layout.LayoutRow(1, 1, 2000), -1);
    EXPECT_GT(layout.Staves[0].spaceBelow, below);

    CMeterEntry wide;
    wide.beats = 33;
    wide.denominatorCode = 2;
    seq->GetMeterMap()->Reset(wide);
    ASSERT_EQ(seq->GetMeterMap()->GetEntry(0)->beats, 33);
    EXPECT_EQ(layout.LayoutRow(-1, 1, 2000), kLayoutBusy);
    EXPECT_EQ(layout.LastMeasure, 0);
    EXPECT_EQ(layout.Measures[1].voices[0], nullptr);
}

TEST_F(LayoutRowTest, ARequestWhileALayoutRunsDoesNothing) {
    RowNote(0, 960);
    EXPECT_EQ(layout.LayoutRow(-1, 1, 2000), -1);
    EXPECT_FALSE(g_layoutRunning);  // released when the layout ends
    const std::int32_t last = layout.LastMeasure;
    VoiceList* shown = layout.Measures[1].voices[0];
    // A request made while a layout runs (from a message handled during it)
    // leaves every view's row as it is, and leaves the running layout's
    // hold in place.
    CNotationLayout other;
    other.Project = seq;
    g_layoutRunning = true;
    EXPECT_EQ(layout.LayoutRow(-1, 3, 2000), kLayoutBusy);
    EXPECT_EQ(other.LayoutRow(-1, 1, 2000), kLayoutBusy);
    EXPECT_TRUE(g_layoutRunning);
    g_layoutRunning = false;
    EXPECT_EQ(layout.LastMeasure, last);
    EXPECT_EQ(layout.Measures[1].voices[0], shown);
    EXPECT_EQ(layout.ClipBeforeFirstMeasure, 1);
    EXPECT_EQ(other.Measures[1].voices[0], nullptr);

    // A layout that runs out of memory releases the hold as it throws, so
    // later requests are served.
    for (std::int32_t i = 0; i < 400; ++i)
        RowNote(3840 + i * 9, 240, 40 + i % 40);
    layout.Heap().FailAfterBlocks(0);
    EXPECT_THROW(layout.LayoutRow(-1, 1, 2000), LayoutError);
    EXPECT_FALSE(g_layoutRunning);
    layout.Heap().FailAfterBlocks(-1);
    EXPECT_EQ(layout.LayoutRow(-1, 1, 2000), -1);
    EXPECT_GE(Notes(2), 400);
}

TEST_F(LayoutRowTest, FiveThousandNotesInOneMeasure) {
    for (std::int32_t i = 0; i < 5000; ++i)
        RowNote((i * 37) % 3840, 120 + (i * 53) % 2000, 30 + i % 70);
    EXPECT_EQ(layout.LayoutRow(-1, 1, 1920), -1);
    std::int32_t total = 0;
    for (std::int32_t m = 1; m <= 2; ++m)
        for (VoiceList* v = layout.Measures[m].voices[0]; v; v = v->next)
            for (RhythmSlot* s = v->slots; s; s = s->next)
                for (NoteHead* h = s->heads; h; h = h->next)
                    total += (h->flags & kHeadTiedFromPrevious) ? 0 : 1;
    EXPECT_GE(total, 5000);
}

TEST_F(LayoutRowTest, OverlappingNotesOnSixteenChannels) {
    layout.Settings.ChanSeparateVoices = 1;
    for (std::int32_t c = 0; c < 16; ++c) {
        for (std::int32_t i = 0; i < 8; ++i)
            AddNote(i * 500 + c * 7, 700 + c * 31, 40 + c + i, c);
    }
    EXPECT_EQ(layout.LayoutRow(-1, 1, 1920), -1);
    // Voices by channel, in channel order.
    std::uint32_t last = 0;
    std::int32_t voices = 0;
    for (VoiceList* v = layout.Measures[1].voices[0]; v; v = v->next, ++voices) {
        EXPECT_GE(v->channel, last);
        last = v->channel;
    }
    EXPECT_GE(voices, 16);
    EXPECT_GE(Notes(1), 16 * 8);
}

}  // namespace
