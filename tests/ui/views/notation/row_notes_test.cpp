// A laid-out row drawn on a memory canvas with our music font: beams group
// by the meter, partial beams point the right way, tuplets get their number
// (and a bracket when unbeamed), voices split stems and rests, ties reach the
// next piece, an empty staff shows a whole-measure rest, and the column
// before the row never reaches the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_stream_track.h"
#include "tests/ui/views/notation/fake_notation_view_state.h"
#include "tests/ui/views/notation/notation_draw_fixture.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

using namespace notation;

constexpr int kRowCanvasW = 560;
constexpr int kRowCanvasH = 240;

// One slot of a hand-made voice: its length, base and head positions (none:
// a rest) with the heads' flags.
struct RowSlot {
    std::int32_t count;
    std::int32_t base;
    std::vector<std::int32_t> positions;
    std::uint8_t flags = 0;
};

class RowNotesTest : public vexil_test::NotationDrawTest {
protected:
    void SetUp() override {
        NotationDrawTest::SetUp();
        OneStaffRow(90, 30);
    }
    // Replaces the voices of staff 0 in a measure.
    void Voices(std::int32_t measure, const std::vector<std::vector<RowSlot>>& voices) {
        layout.FreeVoiceChain(layout.Measures[measure].voices[0]);
        VoiceList** tail = &layout.Measures[measure].voices[0];
        *tail = nullptr;
        for (const auto& slots : voices) {
            VoiceList* voice = layout.Heap().New<VoiceList>();
            RhythmSlot** at = &voice->slots;
            for (const RowSlot& r : slots) {
                RhythmSlot* slot = layout.Heap().New<RhythmSlot>();
                slot->count = r.count;
                slot->base = static_cast<std::uint8_t>(r.base);
                NoteHead** head = &slot->heads;
                for (const std::int32_t p : r.positions) {
                    *head = layout.Heap().New<NoteHead>();
                    (*head)->spelling = static_cast<std::uint16_t>(p & 0xFF);
                    (*head)->flags = r.flags;
                    (*head)->eventIndex = nextEvent++;
                    head = &(*head)->next;
                }
                *at = slot;
                at = &slot->next;
            }
            *tail = voice;
            tail = &voice->next;
        }
    }
    // A white canvas for the row (the drawing selects the music font).
    struct Canvas : vexil_test::NotationCanvas {
        Canvas() : NotationCanvas(kRowCanvasW, kRowCanvasH, nullptr) {}
    };
    std::int32_t Y(std::int32_t position) const {
        return PositionY(layout.Staves[0].top, layout.Staves[0].reference, position, s);
    }
    std::int32_t X(std::int32_t measure, std::int32_t position, std::int32_t base = 32) const {
        return SlotX(layout.Measures[measure].left, position, P, base);
    }
    static std::vector<RowSlot> Eighths(std::int32_t n, std::int32_t position) {
        return std::vector<RowSlot>(static_cast<std::size_t>(n), RowSlot{4, 32, {position}});
    }

    std::int32_t nextEvent = 0;
};

TEST_F(RowNotesTest, EighthsBeamByTheMeter) {
    // E4 on the bottom line: stems up, the beam three spaces above.
    Voices(1, {Eighths(8, 37)});
    Canvas canvas;
    DrawRowNotes(view, canvas.dc);
    const std::int32_t beamRow = Y(37 + 6) - 1;
    auto beamBetween = [&](std::int32_t m, std::int32_t a, std::int32_t b) {
        const std::int32_t from = X(m, 4 * a) + w, to = X(m, 4 * b) + w - 2;
        return canvas.InkIn(from, beamRow, to, beamRow + 1);
    };
    // 4/4: two beams of four.
    EXPECT_TRUE(beamBetween(1, 0, 1));
    EXPECT_TRUE(beamBetween(1, 1, 2));
    EXPECT_TRUE(beamBetween(1, 2, 3));
    EXPECT_FALSE(beamBetween(1, 3, 4));
    EXPECT_TRUE(beamBetween(1, 4, 5));
    EXPECT_TRUE(beamBetween(1, 5, 6));
    EXPECT_TRUE(beamBetween(1, 6, 7));
    // No flags where beams are: nothing right of the last stem at the beam.
    EXPECT_FALSE(canvas.InkIn(X(1, 28) + w + 1, beamRow - s, X(1, 28) + 3 * w, beamRow + 1));

    // 3/4: one beam of six.
    layout.Measures[2].numerator = 3;
    layout.Measures[2].flags = kMeasureCompound;
    Voices(2, {Eighths(6, 37)});
    Canvas three;
    DrawRowNotes(view, three.dc);
    for (std::int32_t a = 0; a < 5; ++a) {
        const std::int32_t from = X(2, 4 * a) + w, to = X(2, 4 * (a + 1)) + w - 2;
        EXPECT_TRUE(three.InkIn(from, beamRow, to, beamRow + 1)) << a;
    }
}

TEST_F(RowNotesTest, PartialBeamsPointToTheirOwnNote) {
    const std::int32_t step = 6 * s / 8;
    const std::int32_t beamY = Y(37 + 6);
    const std::int32_t secondBar = beamY + step - 1;
    // Sixteenth, dotted eighth: the partial beam points right from the
    // sixteenth and stops short of the dotted eighth's stem.
    Voices(1, {{RowSlot{2, 32, {37}}, RowSlot{6, 32, {37}}, RowSlot{24, 32, {}}}});
    Canvas right;
    DrawRowNotes(view, right.dc);
    const std::int32_t stem1 = X(1, 0) + w - 1, stem2 = X(1, 2) + w - 1;
    EXPECT_TRUE(right.InkIn(stem1 + 1, beamY - 1, stem2, beamY));       // the main bar
    EXPECT_TRUE(right.InkIn(stem1 + 1, secondBar, stem1 + w - 1, secondBar + 1));
    EXPECT_FALSE(right.InkIn(stem1 + w + 2, secondBar, stem2 - 1, secondBar + 1));
    // Dotted eighth, sixteenth: it points left at the sixteenth.
    Voices(1, {{RowSlot{6, 32, {37}}, RowSlot{2, 32, {37}}, RowSlot{24, 32, {}}}});
    Canvas left;
    DrawRowNotes(view, left.dc);
    const std::int32_t stemA = X(1, 0) + w - 1, stemB = X(1, 6) + w - 1;
    EXPECT_TRUE(left.InkIn(stemA + 1, beamY - 1, stemB, beamY));
    EXPECT_TRUE(left.InkIn(stemB - w + 2, secondBar, stemB, secondBar + 1));
    EXPECT_FALSE(left.InkIn(stemA + 1, secondBar, stemB - w - 2, secondBar + 1));
}

TEST_F(RowNotesTest, TupletsGetANumberAndABracketWhenUnbeamed) {
    // Triplet eighths on beat 1 under one beam: a number above, no bracket.
    Voices(1, {{RowSlot{4, 48, {37}}, RowSlot{4, 48, {37}}, RowSlot{4, 48, {37}}, RowSlot{24, 32, {}}}});
    Canvas beamed;
    DrawRowNotes(view, beamed.dc);
    const std::int32_t beamY = Y(37 + 6);
    const std::int32_t x1 = X(1, 0, 48) + w, x2 = X(1, 8, 48) + w;
    // The number over the middle of the group, above the beam.
    EXPECT_TRUE(beamed.InkIn((x1 + x2) / 2 - w / 2, beamY - 3 * s, (x1 + x2) / 2 + w / 2, beamY - s / 2));
    // No bracket hooks at the group's ends.
    EXPECT_FALSE(beamed.InkIn(x1 - w / 2, beamY - 2 * s, x1 - w / 2 + 1, beamY - s / 2));
    // Triplet quarters (no beam): the number and a bracket with hooks.
    Voices(1, {{RowSlot{8, 48, {37}}, RowSlot{8, 48, {37}}, RowSlot{8, 48, {37}}, RowSlot{16, 32, {}}}});
    Canvas bracketed;
    DrawRowNotes(view, bracketed.dc);
    const std::int32_t stemTop = Y(37) - ((6 * s + 1) / 2);
    const std::int32_t left = X(1, 0, 48) + w - w / 2;
    // The left hook rises from the stems' height, then runs towards the
    // number.
    EXPECT_TRUE(bracketed.InkIn(left, stemTop - s, left + 1, stemTop));
    EXPECT_TRUE(bracketed.InkIn(left + 1, stemTop - 2 * s, left + w / 2, stemTop));
    EXPECT_FALSE(beamed.InkIn(left, stemTop - s, left + 1, stemTop));
}

TEST_F(RowNotesTest, TwoVoicesSplitStemsAndRests) {
    // Voice 0: a quarter on G4 then rests; voice 1: a quarter on the same G4.
    Voices(1, {{RowSlot{8, 32, {39}}, RowSlot{8, 32, {}}, RowSlot{16, 32, {}}},
               {RowSlot{8, 32, {39}}, RowSlot{8, 32, {}}, RowSlot{16, 32, {}}}});
    Canvas canvas;
    DrawRowNotes(view, canvas.dc);
    const std::int32_t x = X(1, 0), y = Y(39);
    // Voice 0 stems down from the head (left side), voice 1 up (right side).
    EXPECT_TRUE(canvas.InkIn(x, y + s, x + 1, y + 2 * s));
    EXPECT_TRUE(canvas.InkIn(x + w - 1, y - 2 * s, x + w, y - s));
    // The half rests stand on a line: voice 0's one space below the middle
    // line, voice 1's one space above; none on the middle line itself.
    const std::int32_t restX = X(1, 16) + w / 2;
    EXPECT_TRUE(canvas.Ink(restX, Y(39) - 1));
    EXPECT_TRUE(canvas.Ink(restX, Y(43) - 1));
    EXPECT_FALSE(canvas.Ink(restX, Y(41) - 1));
}

TEST_F(RowNotesTest, TiesReachTheNextPieceOrTheMeasureEnd) {
    // A whole note tied over the bar line into measure 2.
    Voices(1, {{RowSlot{32, 32, {39}, kHeadTiedToNext}}});
    Voices(2, {{RowSlot{8, 32, {39}, kHeadTiedFromPrevious}, RowSlot{24, 32, {}}}});
    // Both pieces are the same event.
    layout.Measures[2].voices[0]->slots->heads->eventIndex = layout.Measures[1].voices[0]->slots->heads->eventIndex;
    Canvas canvas;
    DrawRowNotes(view, canvas.dc);
    const std::int32_t y = Y(39);
    const std::int32_t from = X(1, 0) + fonts.GlyphSizes[4].width, to = X(2, 0);
    EXPECT_EQ(FindTiedNoteX(view, 0, 1, *layout.Measures[1].voices[0]->slots->heads, X(1, 0)), to);
    // The arc's middle lies between the two heads (below them: one voice,
    // no stem on a whole note).
    EXPECT_TRUE(canvas.InkIn((from + to) / 2 - 1, y, (from + to) / 2 + 2, y + s));
    // Tied across the end of the row: to the end of its own measure.
    layout.LastMeasure = 1;
    layout.FreeVoiceChain(layout.Measures[2].voices[0]);
    layout.Measures[2].voices[0] = nullptr;
    EXPECT_EQ(FindTiedNoteX(view, 0, 1, *layout.Measures[1].voices[0]->slots->heads, X(1, 0)), -1);
    Canvas end;
    DrawRowNotes(view, end.dc);
    const std::int32_t measureEnd = X(1, 0) + (32 * P + 16) / 32;
    const std::int32_t mid = (from + measureEnd) / 2;
    EXPECT_TRUE(end.InkIn(mid - 1, y, mid + 2, y + s));
    EXPECT_FALSE(end.InkIn(measureEnd + 2, y - s, measureEnd + 3 * w, y + s));
}

TEST_F(RowNotesTest, EmptyStaffRestsAndTheColumnBeforeTheRowStaysUnseen) {
    // Every measure empty: whole-measure rests hanging from the fourth line.
    Canvas canvas;
    DrawRowNotes(view, canvas.dc);
    for (std::int32_t m = 1; m <= 2; ++m) {
        const MeasureRecord& r = layout.Measures[m];
        const std::int32_t x = r.left + ((32 * P + 16) / 32 - r.leftInset + 1) / 2;
        EXPECT_TRUE(canvas.Ink(x + w / 2, Y(41) - s + 1)) << m;
    }
    // Measure 0 alone (placed where the canvas would show it) draws nothing,
    // but resets the staff's extents.
    layout.LastMeasure = 0;
    layout.Measures[0].left = 40;
    Voices(0, {Eighths(8, 37)});
    layout.Staves[0].lowestY = 5000;
    layout.Staves[0].highestY = -5000;
    Canvas unseen;
    DrawRowNotes(view, unseen.dc);
    EXPECT_EQ(unseen.InkCount(), 0);
    EXPECT_EQ(layout.Staves[0].lowestY, layout.Staves[0].top - s);
    EXPECT_EQ(layout.Staves[0].highestY, layout.Staves[0].top + 5 * s);
}

TEST_F(RowNotesTest, ExtentsGrowWithStemsAndColoursFollowTheState) {
    // A high A5 (stem down) and a low A3 (stem up, ledger lines below).
    Voices(1, {{RowSlot{8, 32, {47}}, RowSlot{8, 32, {33}}, RowSlot{16, 32, {}}}});
    vexil_test::FakeNotationViewState state;
    view.state = &state;
    Canvas canvas;
    DrawRowNotes(view, canvas.dc);
    const StaffRecord& staff = layout.Staves[0];
    EXPECT_LE(staff.lowestY, Y(47) - (s + 1) / 2);
    EXPECT_GE(staff.highestY, Y(47) + (6 * s + 1) / 2);
    EXPECT_GE(staff.highestY, Y(33) + (s + 1) / 2);
    // The second head's event is selected: it is drawn in the selection's
    // colour, the first stays black.
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack owner{&project, nullptr, 1};
    CStream* stream = CStream::CreateStream(&owner, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    for (std::int32_t i = 0; i < 2; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 960);
        note.SetDuration(960);
        stream->InsertEvent(i, note);
    }
    NoteHead* high = layout.Measures[1].voices[0]->slots->heads;
    NoteHead* low = layout.Measures[1].voices[0]->slots->next->heads;
    high->stream = low->stream = stream;
    high->eventIndex = 0;
    low->eventIndex = 1;
    state.selectedStream = stream;
    state.selectedIndex = 1;
    Canvas coloured;
    DrawRowNotes(view, coloured.dc);
    EXPECT_EQ(GetPixel(coloured.dc, X(1, 8) + w / 2, Y(33)) & 0xFFFFFF, GetColorFromTable(kColorEventSelected));
    EXPECT_EQ(GetPixel(coloured.dc, X(1, 0) + w / 2, Y(47)) & 0xFFFFFF, 0u);
    // While playing, the note sounding at the now time takes the playing
    // colour; a print job draws everything black.
    state.sounding = true;
    state.now = 100;
    Canvas playing;
    DrawRowNotes(view, playing.dc);
    EXPECT_EQ(GetPixel(playing.dc, X(1, 0) + w / 2, Y(47)) & 0xFFFFFF, GetColorFromTable(kColorNotePlaying));
    SetNotationPrintJobActive(TRUE);
    Canvas printed;
    DrawRowNotes(view, printed.dc);
    SetNotationPrintJobActive(FALSE);
    EXPECT_EQ(GetPixel(printed.dc, X(1, 0) + w / 2, Y(47)) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(printed.dc, X(1, 8) + w / 2, Y(33)) & 0xFFFFFF, 0u);
    CStream::DestroyStream(stream);
}

}  // namespace
