// The notation's drawing primitives on a memory canvas with our music font:
// each symbol lands on the pixels its geometry gives, checked against the
// same glyphs and shapes drawn by hand, or by the ink found where a line
// must (or must not) be.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_stream_track.h"
#include "tests/ui/views/notation/fake_notation_view_state.h"
#include "tests/ui/views/notation/notation_draw_fixture.h"
#include "model/time/meter_map.h"
#include "platform/system/cstring.h"
#include "platform/ui/paint.h"
#include "ui/views/notation/draw/fill_line.h"
#include "ui/views/notation/draw/meter_key_preview.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

using namespace notation;

constexpr int kGlyphCanvasW = 220;
constexpr int kGlyphCanvasH = 200;

// The glyph tests' canvas.
class GlyphCanvas : public vexil_test::NotationCanvas {
public:
    explicit GlyphCanvas(HFONT music) : NotationCanvas(kGlyphCanvasW, kGlyphCanvasH, music) {}
};

class NotationGlyphsTest : public vexil_test::NotationDrawTest {
protected:
    void SetUp() override {
        NotationDrawTest::SetUp();
        staff.top = 60;
        staff.reference = 45;  // treble: the top line is F5
        staff.clef = kClefTreble;
    }
    GlyphCanvas Canvas() { return GlyphCanvas(fonts.MusicFont); }
    static NoteHead HeadAt(std::int32_t position, std::uint8_t accidental = 0) {
        NoteHead head{};
        head.spelling = static_cast<std::uint16_t>(accidental << 8 | (position & 0xFF));
        return head;
    }
    static void Text(HDC dc, int x, int y, WCHAR glyph) { TextOutW(dc, x, y, &glyph, 1); }

    StaffRecord staff{};
};

TEST_F(NotationGlyphsTest, LedgerLinesByPositionAndStaff) {
    struct Case {
        std::int8_t clef;
        std::int32_t position;  // relative to the top line
        int runs;
    };
    const Case cases[] = {
        {kClefTreble, 2, 1},   {kClefTreble, 1, 0},   {kClefTreble, 4, 2},  {kClefTreble, 5, 2},
        {kClefTreble, -11, 1}, {kClefTreble, -10, 1}, {kClefTreble, -9, 0}, {kClefTreble, -14, 3},
        {kClefTreble, -4, 0},  {kClefPercussionOneLine, -2, 1}, {kClefPercussionOneLine, -1, 0},
    };
    const std::int32_t headX = 80;
    for (const Case& c : cases) {
        GlyphCanvas canvas = Canvas();
        staff.clef = c.clef;
        const NoteHead head = HeadAt(staff.reference + c.position);
        const std::int32_t y = DrawNoteHead(view, canvas.dc, staff, head, 8, headX, headX, 0, 0, true);
        EXPECT_EQ(y, PositionY(staff.top, staff.reference, staff.reference + c.position, s)) << c.position;
        // Left of the head only ledger lines have ink; each one a row.
        EXPECT_EQ(canvas.InkRunsInColumn(headX - 2 * w / 5, 0, kGlyphCanvasH), c.runs) << c.position;
        EXPECT_EQ(canvas.InkRunsInColumn(headX - 2 * w / 5 - 1, 0, kGlyphCanvasH), 0) << c.position;
        if (c.runs && c.position > 0) {
            EXPECT_TRUE(canvas.Ink(headX - 2 * w / 5, staff.top - s)) << c.position;
        }
        if (c.runs && c.position < 0) {
            EXPECT_TRUE(canvas.Ink(headX - 2 * w / 5, staff.top + (c.clef == kClefTreble ? 5 : 1) * s))
                << c.position;
        }
    }
}

TEST_F(NotationGlyphsTest, HeadsDotsAndAccidentalsOfEveryDurationCode) {
    struct Case {
        std::int32_t code;
        WCHAR glyph;  // 0: nothing drawn
        bool dotted;
    };
    const Case cases[] = {
        {1, u'q', false},  {2, u'q', false},  {3, u'q', true},   {4, u'q', false}, {6, u'q', true},
        {8, u'q', false},  {12, u'q', true},  {16, u'h', false}, {24, u'h', true}, {32, u'w', false},
        {48, u'w', true},  {0, 0, false},     {5, 0, false},     {7, 0, false},    {64, 0, false},
    };
    const std::int32_t x0 = 70, headX = 70;
    const std::int32_t position = staff.reference - 3;  // inside the staff: no ledger lines
    for (const Case& c : cases) {
        GlyphCanvas drawn = Canvas();
        // A sharp shown before the head.
        const NoteHead head = HeadAt(position, '#');
        const std::int32_t y = DrawNoteHead(view, drawn.dc, staff, head, c.code, x0, headX, 0, 0, false);
        GlyphCanvas expected = Canvas();
        if (!c.glyph) {
            EXPECT_EQ(y, -1) << c.code;
            EXPECT_EQ(drawn.InkCount(), 0) << c.code;
            continue;
        }
        const std::int32_t ey = PositionY(staff.top, staff.reference, position, s);
        EXPECT_EQ(y, ey) << c.code;
        SIZE sharp{};
        const WCHAR sharpGlyph = u'#';
        GetTextExtentPoint32W(expected.dc, &sharpGlyph, 1, &sharp);
        if (c.dotted) {
            const std::int32_t glyphW = c.glyph == u'q' ? w : c.glyph == u'h' ? fonts.GlyphSizes[1].width
                                                                               : fonts.GlyphSizes[4].width;
            const std::int32_t cx = x0 + glyphW + 4 * w / 9, cy = ey + 1, r = 2 * s / 9;
            Ellipse(expected.dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
        }
        Text(expected.dc, headX, ey, c.glyph);
        Text(expected.dc, headX - w / 4 - sharp.cx, ey, u'#');
        EXPECT_TRUE(drawn.SameAs(expected)) << c.code;
    }
    // An accidental the key implies (bit 7) is not drawn.
    GlyphCanvas implied = Canvas();
    GlyphCanvas plain = Canvas();
    const NoteHead hidden = HeadAt(position, '#' | 0x80);
    const NoteHead none = HeadAt(position);
    DrawNoteHead(view, implied.dc, staff, hidden, 8, x0, headX, 0, 0, false);
    DrawNoteHead(view, plain.dc, staff, none, 8, x0, headX, 0, 0, false);
    EXPECT_TRUE(implied.SameAs(plain));
    EXPECT_GT(plain.InkCount(), 0);
}

TEST_F(NotationGlyphsTest, StemsFlagsAndAttachOffsetsByHeadShape) {
    struct FlagCase {
        std::int32_t code;
        std::uint32_t flags;
    };
    const FlagCase flagCases[] = {{1, 3}, {2, 2}, {3, 2}, {4, 1}, {6, 1}, {8, 0}, {12, 0},
                                  {16, 0}, {24, 0}, {32, kNoStem}, {48, kNoStem}, {5, kNoStem}};
    for (const FlagCase& c : flagCases) {
        GlyphCanvas canvas = Canvas();
        EXPECT_EQ(DrawStemAndFlag(view, canvas.dc, 60, 40, 100, nullptr, c.code, true, true, true), c.flags)
            << c.code;
        if (c.flags == kNoStem) {
            EXPECT_EQ(canvas.InkCount(), 0) << c.code;
        }
    }
    // The stem's rows at the head by shape: up stems end a little above the
    // head's y (y2), down stems start a little below it (y1).
    struct ShapeCase {
        std::uint8_t shape;
        std::int32_t code;
        std::int32_t upEnd;     // last row of an up stem, from y2
        std::int32_t downStart;  // first row of a down stem, from y1
    };
    const std::int32_t y1 = 40, y2 = 100;
    const ShapeCase shapes[] = {
        {0, 8, -s / 4, s / 4},  {5, 8, -s / 4, s / 4},   {1, 8, -w / 2, w / 2}, {1, 16, 0, 0},
        {2, 8, w / 2, w / 2},   {3, 16, -w / 2, w / 2},  {4, 8, 0, 0},
    };
    for (const ShapeCase& c : shapes) {
        NoteHead head = HeadAt(30);
        head.percussion = c.shape;
        GlyphCanvas up = Canvas();
        DrawStemAndFlag(view, up.dc, 60, y2, y1, &head, c.code, true, true, false);
        EXPECT_EQ(up.InkSpan(60 + w - 1), std::make_pair(int{y1}, int{y2 + c.upEnd})) << int{c.shape};
        EXPECT_EQ(up.InkSpan(60).first, -1);
        GlyphCanvas down = Canvas();
        DrawStemAndFlag(view, down.dc, 60, y1, y2, &head, c.code, false, true, false);
        EXPECT_EQ(down.InkSpan(60), std::make_pair(int{y1 + c.downStart}, int{y2})) << int{c.shape};
    }
    // Flags sit at the stem's far end.
    GlyphCanvas flagged = Canvas();
    GlyphCanvas expected = Canvas();
    DrawStemAndFlag(view, flagged.dc, 60, y1, y2, nullptr, 2, false, false, true);
    Text(expected.dc, 60, y2, u'f');
    EXPECT_TRUE(flagged.SameAs(expected));
    EXPECT_GT(flagged.InkCount(), 0);
}

TEST_F(NotationGlyphsTest, PercussionLooksMarksAndCircles) {
    const std::int32_t x = 80;
    const std::int32_t position = staff.reference - 4;
    const std::int32_t y = PositionY(staff.top, staff.reference, position, s);
    auto draw = [&](std::uint8_t look, std::int32_t code, bool stemUp) {
        auto canvas = std::make_unique<GlyphCanvas>(fonts.MusicFont);
        NoteHead head = HeadAt(position);
        head.percussion = look;
        DrawNoteHead(view, canvas->dc, staff, head, code, x, x, 0, 0, stemUp);
        return canvas;
    };
    // Every shape draws inside the head's box and differs from the others;
    // filled for the filled head, outlined for a half note.
    std::vector<std::unique_ptr<GlyphCanvas>> looks;
    for (std::uint8_t shape = 0; shape <= 4; ++shape)
        looks.push_back(draw(shape, 8, true));
    for (std::size_t a = 0; a < looks.size(); ++a) {
        EXPECT_GT(looks[a]->InkCount(), 0) << a;
        for (std::size_t b = a + 1; b < looks.size(); ++b)
            EXPECT_FALSE(looks[a]->SameAs(*looks[b])) << a << ' ' << b;
    }
    EXPECT_TRUE(draw(3, 8, true)->Ink(x + w / 2, y));    // a filled square
    EXPECT_FALSE(draw(3, 16, true)->Ink(x + w / 2, y));  // an outlined one
    EXPECT_TRUE(draw(3, 16, true)->Ink(x, y));
    EXPECT_TRUE(draw(4, 8, true)->Ink(x + w / 2, y));    // a filled diamond
    EXPECT_FALSE(draw(1, 16, true)->Ink(x + w / 2, y));  // a cross on a half note: an outlined diamond
    // The plus sign below the head for a stem up, above for a stem down.
    const std::int32_t below = y + 10 * s / 7, above = y - 10 * s / 7;
    EXPECT_TRUE(draw(2 << 3, 8, true)->Ink(x + w / 2, below));
    EXPECT_FALSE(draw(2 << 3, 8, true)->Ink(x + w / 2, above));
    EXPECT_TRUE(draw(2 << 3, 8, false)->Ink(x + w / 2, above));
    // A circle mark is hollow; mark 3 adds the vertical stroke through it.
    EXPECT_FALSE(draw(1 << 3, 8, true)->Ink(x + w / 2, below));
    EXPECT_TRUE(draw(3 << 3, 8, true)->Ink(x + w / 2, below));
    EXPECT_TRUE(draw(3 << 3, 8, true)->Ink(x + w / 2, below + 3 * s / 4));
    // The circled head reaches beyond the head on both sides; the soft head
    // gets parentheses further out.
    const std::int32_t r = 5 * (w - 1) / 8;
    auto circled = draw(0x40, 8, true);
    EXPECT_TRUE(circled->Ink(x + w / 2 + r, y) || circled->Ink(x + w / 2 + r - 1, y));
    EXPECT_FALSE(draw(0, 8, true)->Ink(x + w / 2 + r + 1, y));
    auto soft = draw(kPercussionSoft, 8, true);
    bool leftInk = false, rightInk = false;
    for (int yy = y - s; yy <= y + s; ++yy) {
        for (int xx = x - w / 3 - w / 2; xx < x - 1; ++xx)
            leftInk = leftInk || soft->Ink(xx, yy);
        for (int xx = x + w + 1; xx < x + w + w / 3 + w / 2; ++xx)
            rightInk = rightInk || soft->Ink(xx, yy);
    }
    EXPECT_TRUE(leftInk);
    EXPECT_TRUE(rightInk);
}

TEST_F(NotationGlyphsTest, HeadRectanglesOfSecondsAndStemDirection) {
    const std::int32_t x = 50;
    struct Case {
        std::uint8_t second;
        std::int32_t code;
        std::int32_t displacement;
        std::int32_t left;
    };
    const std::int32_t half = fonts.GlyphSizes[1].width;
    const Case cases[] = {
        {0, 8, 0, x},          {3, 8, 1 - w, x + 1 - w}, {4, 8, w - 1, x + w - 1},
        {5, 8, w - 1, x},      {6, 8, 1 - w, x},         {4, 16, half - 1, x + half - 1},
    };
    const std::int32_t position = staff.reference - 5;
    for (const Case& c : cases) {
        NoteHead head = HeadAt(position);
        head.flags = c.second;
        RECT rect{};
        EXPECT_EQ(GetNoteHeadRect(view, x, head, c.code, staff, &rect), c.displacement) << int{c.second};
        EXPECT_EQ(rect.left, c.left) << int{c.second};
        EXPECT_EQ(rect.right - rect.left, c.code < 16 ? w : half);
        EXPECT_EQ(rect.top, PositionY(staff.top, staff.reference, position, s) - (s >> 1));
        EXPECT_EQ(rect.bottom - rect.top, s);
    }
    // The middle line of a treble staff is B4 (top position - 4).
    EXPECT_FALSE(StemUpByRange(staff.reference - 6, staff.reference - 2, staff));  // balanced: down
    EXPECT_TRUE(StemUpByRange(staff.reference - 7, staff.reference - 2, staff));
    EXPECT_FALSE(StemUpByRange(staff.reference - 4, staff.reference, staff));
}

TEST_F(NotationGlyphsTest, KeyAndTimeSignatures) {
    SIZE sharp{};
    {
        GlyphCanvas probe = Canvas();
        const WCHAR g = u'#';
        GetTextExtentPoint32W(probe.dc, &g, 1, &sharp);
    }
    // Three flats on a bass staff (top line A3, position 33).
    GlyphCanvas flats = Canvas();
    GlyphCanvas expected = Canvas();
    DrawKeySignature(flats.dc, 20, -3, 3, false, kClefBass, 33, 60, sharp.cx, s);
    for (int i = 0; i < 3; ++i)
        Text(expected.dc, 20 + i * sharp.cx, PositionY(60, 33, 35 - 14 + (i == 0 ? 6 : i == 1 ? 9 : 5), s), u'b');
    EXPECT_TRUE(flats.SameAs(expected));
    // Sharps on clef 2: the first and the third an octave below the table.
    GlyphCanvas sharps = Canvas();
    GlyphCanvas expectedSharps = Canvas();
    DrawKeySignature(sharps.dc, 20, 3, 3, false, 2, 37, 60, sharp.cx, s);
    const int table[3] = {10 - 7, 7, 11 - 7};
    for (int i = 0; i < 3; ++i)
        Text(expectedSharps.dc, 20 + i * sharp.cx, PositionY(60, 37, 35 - 7 + table[i], s), u'#');
    EXPECT_TRUE(sharps.SameAs(expectedSharps));
    // Naturals cancelling flats stand on the flat table; percussion staves
    // draw no key.
    GlyphCanvas naturals = Canvas();
    GlyphCanvas expectedNaturals = Canvas();
    DrawKeySignature(naturals.dc, 20, 0, 2, true, kClefTreble, 45, 60, sharp.cx, s);
    Text(expectedNaturals.dc, 20, PositionY(60, 45, 35 + 6, s), u'n');
    Text(expectedNaturals.dc, 20 + sharp.cx, PositionY(60, 45, 35 + 9, s), u'n');
    EXPECT_TRUE(naturals.SameAs(expectedNaturals));
    GlyphCanvas drums = Canvas();
    DrawKeySignature(drums.dc, 20, 2, 2, false, kClefPercussionFiveLine, 45, 60, sharp.cx, s);
    EXPECT_EQ(drums.InkCount(), 0);

    // 12/8: the numerator's digits around the slot's centre.
    GlyphCanvas meter = Canvas();
    GlyphCanvas expectedMeter = Canvas();
    const std::int32_t slot = 2 * w, centre = 40 + slot / 2, mid = 100, gap = w / 12;
    DrawTimeSignature(meter.dc, 40, mid, 12, 8, w, slot, s);
    SIZE one{}, eight{};
    const WCHAR oneGlyph = u'1', eightGlyph = u'8';
    GetTextExtentPoint32W(expectedMeter.dc, &oneGlyph, 1, &one);
    GetTextExtentPoint32W(expectedMeter.dc, &eightGlyph, 1, &eight);
    Text(expectedMeter.dc, centre - gap - one.cx, mid - s, u'1');
    Text(expectedMeter.dc, centre + gap, mid - s, u'2');
    Text(expectedMeter.dc, centre - eight.cx / 2, mid + s, u'8');
    EXPECT_TRUE(meter.SameAs(expectedMeter));
    // A numerator of 100 is not drawn; its denominator still is.
    GlyphCanvas large = Canvas();
    GlyphCanvas denominatorOnly = Canvas();
    DrawTimeSignature(large.dc, 40, mid, 100, 8, w, slot, s);
    Text(denominatorOnly.dc, centre - eight.cx / 2, mid + s, u'8');
    EXPECT_TRUE(large.SameAs(denominatorOnly));
}

TEST_F(NotationGlyphsTest, RestsBlocksGlyphsAndDots) {
    MeasureRecord& m = layout.Measures[1];
    m.numerator = 4;
    m.beatUnit = 8;
    m.wholeNoteWidth = 160;
    m.leftInset = 2 * w;
    const std::int32_t measureX = 30;
    const std::int32_t middle = staff.top + 2 * s;
    // A dotted eighth rest: 's' and a dot, at its position's x.
    GlyphCanvas rest = Canvas();
    GlyphCanvas expected = Canvas();
    DrawRest(view, rest.dc, 1, staff, 8, 6, 32, measureX, -2);
    const std::int32_t x = measureX + (8 * 160 + 16) / 32;
    SIZE glyph{};
    const WCHAR eighth = u's';
    GetTextExtentPoint32W(expected.dc, &eighth, 1, &glyph);
    Text(expected.dc, x, middle, u's');
    const std::int32_t r = 2 * s / 9, cx = x + 4 * w / 9 + glyph.cx, cy = middle - s / 2 + 1;
    Ellipse(expected.dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
    EXPECT_TRUE(rest.SameAs(expected));
    // A half rest stands on the middle line; a whole rest hangs from the line
    // above it.
    GlyphCanvas half = Canvas();
    DrawRest(view, half.dc, 1, staff, 0, 16, 32, measureX, -2);
    EXPECT_TRUE(half.Ink(measureX + w / 2, middle - 1));
    EXPECT_FALSE(half.Ink(measureX + w / 2, middle + 1));
    GlyphCanvas whole = Canvas();
    DrawRest(view, whole.dc, 1, staff, 0, 32, 32, measureX, -2);
    EXPECT_TRUE(whole.Ink(measureX + w / 2, middle - s + 1));
    EXPECT_FALSE(whole.Ink(measureX + w / 2, middle - s / 2 + 2));
    // A triplet position rounds like the row's notes.
    EXPECT_EQ(SlotX(measureX, 4, 160, 48), measureX + (((4 * 160 + 16) & ~31) + 24) / 48);
    // The whole-measure rest sits in the middle of the measure, and a rest
    // code outside the list draws nothing.
    GlyphCanvas measureRest = Canvas();
    DrawRest(view, measureRest.dc, 1, staff, -1, 32, 32, measureX, -1);
    const std::int32_t mx = measureX + ((32 * 160 + 16) / 32 - m.leftInset + 1) / 2;
    EXPECT_TRUE(measureRest.Ink(mx, middle - s + 1));
    EXPECT_TRUE(measureRest.Ink(mx + w - 1, middle - s + 1));
    EXPECT_FALSE(measureRest.Ink(mx - 1, middle - s + 1));
    GlyphCanvas odd = Canvas();
    DrawRest(view, odd.dc, 1, staff, 0, 5, 32, measureX, -1);
    EXPECT_EQ(odd.InkCount(), 0);
}

TEST_F(NotationGlyphsTest, EventColours) {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack owner{&project, nullptr, 1};
    CStream* stream = CStream::CreateStream(&owner, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    CEvent note(CEvent::NOTE);
    note.SetDuration(60);
    note.SetTick(1000);
    stream->InsertEvent(0, note);
    vexil_test::FakeNotationViewState state;
    view.state = &state;
    layout.Settings.HalfResolutionTicks = 120;
    layout.Settings.MinHiliteDur = 0;
    const COLORREF playing = GetColorFromTable(kColorNotePlaying);
    const COLORREF selected = GetColorFromTable(kColorEventSelected);
    EXPECT_NE(playing, 0u);
    EXPECT_NE(selected, 0u);

    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, false), 0u);  // not playing
    state.sounding = true;
    // Held for at least half a resolution and one tick.
    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, false), playing);
    EXPECT_EQ(EventColor(view, stream, 0, 1120, 0, false), playing);
    EXPECT_EQ(EventColor(view, stream, 0, 1121, 0, false), 0u);
    EXPECT_EQ(EventColor(view, stream, 0, 999, 0, false), 0u);
    layout.Settings.MinHiliteDur = 500;
    EXPECT_EQ(EventColor(view, stream, 0, 1499, 0, false), playing);
    state.sounding = false;
    state.selectedStream = stream;
    state.selectedIndex = 0;
    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, false), selected);
    // An index past the stream's end (an edit since the layout) is normal.
    state.selectedIndex = 5;
    EXPECT_EQ(EventColor(view, stream, 5, 1000, 0, false), 0u);
    state.selectedIndex = 0;
    state.draggedStream = stream;
    state.draggedIndex = 0;
    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, false), kColorDragged);
    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, true), kColorDraggedLight);
    // Everything is black while a print job runs.
    SetNotationPrintJobActive(TRUE);
    EXPECT_EQ(EventColor(view, stream, 0, 1000, 0, false), 0u);
    SetNotationPrintJobActive(FALSE);
    CStream::DestroyStream(stream);
}

TEST_F(NotationGlyphsTest, ColouredHeadsRestoreTheDc) {
    GlyphCanvas canvas = Canvas();
    const NoteHead head = HeadAt(staff.reference - 3);
    HGDIOBJ pen = GetCurrentObject(canvas.dc, OBJ_PEN);
    HGDIOBJ brush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
    const COLORREF red = RGB(255, 0, 0);
    const std::int32_t y = DrawNoteHead(view, canvas.dc, staff, head, 8, 60, 60, 0, red, true);
    EXPECT_EQ(GetPixel(canvas.dc, 60 + w / 2, y) & 0xFFFFFF, red);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
    EXPECT_EQ(GetTextColor(canvas.dc), 0u);
}

}  // namespace

namespace {

TEST_F(NotationGlyphsTest, MeterKeyPreviewFitsTheButtonOrDrawsNothing) {
    CMeterEntry meter;
    meter.beats = 6;
    meter.denominatorCode = 3;
    meter.key = -3;
    // A transport-bar-sized button: five full-width staff lines and the
    // signatures, all inside it.
    GlyphCanvas canvas = Canvas();
    const RECT button{20, 30, 20 + 72, 30 + 26};
    ASSERT_TRUE(DrawMeterKeyPreview(canvas.dc, button, meter));
    EXPECT_EQ(canvas.InkRunsInColumn(button.right - 1, 0, kGlyphCanvasH), 5);
    for (int y = 0; y < kGlyphCanvasH; ++y) {
        for (int x = 0; x < kGlyphCanvasW; ++x) {
            if (canvas.Ink(x, y)) {
                ASSERT_TRUE(x >= button.left && x < button.right + 1 && y >= button.top && y < button.bottom)
                    << x << ',' << y;
            }
        }
    }
    // Signs and digits between the lines: more ink than the lines alone.
    GlyphCanvas linesOnly = Canvas();
    CMeterEntry none;
    none.beats = 100;  // not drawn
    none.denominatorCode = 9;
    none.key = 0;
    ASSERT_TRUE(DrawMeterKeyPreview(linesOnly.dc, button, none));
    EXPECT_GT(canvas.InkCount(), linesOnly.InkCount() + 20);
    // The DC keeps its own selections.
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), static_cast<HGDIOBJ>(fonts.MusicFont));
    // Too small for any size: FALSE and nothing drawn.
    GlyphCanvas tiny = Canvas();
    EXPECT_FALSE(DrawMeterKeyPreview(tiny.dc, RECT{10, 10, 14, 14}, meter));
    EXPECT_EQ(tiny.InkCount(), 0);
    // Through the interface the transport bar reaches.
    CMeterKeyPreviewDrawer drawer;
    GlyphCanvas viaInterface = Canvas();
    EXPECT_TRUE(drawer.DrawMeterKeyPreview(viaInterface.dc, button, 6, 3, -3));
    EXPECT_TRUE(viaInterface.SameAs(canvas));
}

}  // namespace

namespace {

TEST_F(NotationGlyphsTest, NoteSymbolsOfTheMeterDisplaysFitTheirRectangle) {
    // The transport bar's denominator half: a small rectangle, drawn in red.
    const RECT field{40, 50, 40 + 30, 50 + 28};
    const COLORREF red = RGB(255, 0, 0);
    CNoteGlyphDrawer drawer;
    // Columns with a single ink run taller than half the rectangle: the stem.
    auto stemColumns = [&](const GlyphCanvas& canvas) {
        int columns = 0;
        for (int x = 0; x < kGlyphCanvasW; ++x) {
            const auto [first, last] = canvas.InkSpan(x);
            if (first >= 0 && last - first + 1 > (field.bottom - field.top) / 2 &&
                canvas.InkRunsInColumn(x, 0, kGlyphCanvasH) == 1)
                ++columns;
        }
        return columns;
    };
    std::vector<int> inks;
    for (std::int32_t value : {1, 2, 4, 8, 16, 32}) {
        SCOPED_TRACE(value);
        GlyphCanvas canvas = Canvas();
        drawer.DrawNoteGlyph(canvas.dc, field, value, red);
        ASSERT_GT(canvas.InkCount(), 0);
        inks.push_back(canvas.InkCount());
        for (int y = 0; y < kGlyphCanvasH; ++y)
            for (int x = 0; x < kGlyphCanvasW; ++x)
                if (canvas.Ink(x, y)) {
                    ASSERT_TRUE(x >= field.left && x < field.right && y >= field.top && y < field.bottom)
                        << x << ',' << y;
                    ASSERT_EQ(GetPixel(canvas.dc, x, y) & 0xFFFFFF, red) << x << ',' << y;
                }
        // A whole note has no stem; every other value has one.
        if (value == 1)
            EXPECT_EQ(stemColumns(canvas), 0);
        else
            EXPECT_GT(stemColumns(canvas), 0);
    }
    // A hollow half head inks less than the filled quarter's; each flag adds ink.
    EXPECT_LT(inks[1], inks[2]);
    EXPECT_LT(inks[2], inks[3]);
    EXPECT_LT(inks[3], inks[4]);
    // The DC keeps its own font, colour and alignment.
    GlyphCanvas quarter = Canvas();
    drawer.DrawNoteGlyph(quarter.dc, field, 4, red);
    EXPECT_EQ(GetCurrentObject(quarter.dc, OBJ_FONT), static_cast<HGDIOBJ>(fonts.MusicFont));
    EXPECT_EQ(GetTextColor(quarter.dc), 0u);
    EXPECT_EQ(GetTextAlign(quarter.dc), static_cast<UINT>(TA_BASELINE | TA_LEFT));
    // A value without a symbol shows the number, in the DC's font.
    GlyphCanvas sixtyFourth = Canvas();
    drawer.DrawNoteGlyph(sixtyFourth.dc, field, 64, red);
    GlyphCanvas number = Canvas();
    CString text(u"64");
    RECT at = field;
    SetTextColor(number.dc, red);
    SetTextAlign(number.dc, TA_TOP | TA_LEFT);
    DrawTextW(number.dc, text.GetString(), text.GetLength(), &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(number.InkCount(), 0);
    EXPECT_TRUE(sixtyFourth.SameAs(number));
}

}  // namespace

namespace {

TEST_F(NotationGlyphsTest, ClefsBarLinesAndTablatureNumbers) {
    // Each clef's glyph on its line; the five-line percussion clef as two
    // bars; the one-line clef draws nothing.
    struct ClefCase {
        std::int32_t code;
        WCHAR glyph;
        std::int32_t spaces;  // baseline below the top line
    };
    for (const ClefCase& c : {ClefCase{10, u'&', 3}, ClefCase{3, u'O', 3}, ClefCase{4, u'B', 2}, ClefCase{2, u'B', 1},
                              ClefCase{-2, u'?', 1}, ClefCase{-9, static_cast<WCHAR>(64), 1}}) {
        GlyphCanvas drawn = Canvas();
        GlyphCanvas expected = Canvas();
        DrawClef(view, drawn.dc, 30, 60, c.code);
        Text(expected.dc, 30, 60 + c.spaces * s, c.glyph);
        EXPECT_TRUE(drawn.SameAs(expected)) << c.code;
        EXPECT_GT(drawn.InkCount(), 0) << c.code;
    }
    GlyphCanvas drums = Canvas();
    DrawClef(view, drums.dc, 30, 60, kClefPercussionFiveLine);
    EXPECT_EQ(drums.InkSpan(30), std::make_pair(int{60 + s}, int{60 + 3 * s - 1}));
    EXPECT_EQ(drums.InkSpan(30 + 2 * (w / 4)).first, 60 + s);
    GlyphCanvas oneLine = Canvas();
    DrawClef(view, oneLine.dc, 30, 60, kClefPercussionOneLine);
    EXPECT_EQ(oneLine.InkCount(), 0);

    // A bar line over a split row's two staves and its tablature staff; a
    // double bar repeats it a third of a head further.
    layout.RowCount = 1;
    layout.Rows[0] = StaffRow{1, 0, 60};
    layout.StaffCount = 2;
    layout.Staves[0].top = 20;
    layout.Staves[1].top = 20 + 8 * s;
    layout.Staves[1].tabShown = 1;
    layout.Staves[1].tabLines = 4;
    layout.Staves[1].tabTop = 20 + 14 * s;
    GlyphCanvas bar = Canvas();
    DrawBarLine(view, bar.dc, 50, true);
    EXPECT_EQ(bar.InkSpan(50).first, 20);
    EXPECT_TRUE(bar.Ink(50, 20 + 12 * s));  // the lower staff's bottom line
    EXPECT_FALSE(bar.Ink(50, 20 + 12 * s + 2));
    EXPECT_TRUE(bar.Ink(50, 20 + 14 * s + 3 * (9 * s / 8)));  // the last tablature line
    EXPECT_EQ(bar.InkSpan(50 + w / 3), bar.InkSpan(50));
    EXPECT_EQ(bar.InkSpan(51).first, -1);

    // Tablature numbers on their string; none for a piece tied from before,
    // a note without a number, or one without a string; "*" for a missing
    // position.
    StaffRecord tab{};
    tab.tabShown = 1;
    tab.tabTop = 100;
    tab.tabLines = 6;
    const std::int32_t step = 9 * s / 8;
    struct TabCase {
        std::uint16_t cell;
        std::uint8_t flags;
        const char16_t* text;  // null: nothing
    };
    for (const TabCase& c : {TabCase{2 | 5 << 4, 0, u"5"}, TabCase{3 | 12 << 4, 0, u"12"}, TabCase{1 | 30 << 4, 0, u"*"},
                             TabCase{2 | 31 << 4, 0, nullptr}, TabCase{0 | 5 << 4, 0, nullptr},
                             TabCase{2 | 5 << 4, kHeadTiedFromPrevious, nullptr}}) {
        NoteHead head{};
        head.tabCell = c.cell;
        head.flags = c.flags;
        GlyphCanvas drawn = Canvas();
        DrawTabNumberAligned(view, drawn.dc, tab, head, 40, 0);
        GlyphCanvas expected = Canvas();
        if (c.text) {
            SelectObject(expected.dc, fonts.TablatureFont);
            const std::u16string text(c.text);
            TextOutW(expected.dc, 40, tab.tabTop + ((c.cell & 0x0F) - 1) * step + step / 2, text.c_str(),
                     static_cast<int>(text.size()));
        }
        EXPECT_TRUE(drawn.SameAs(expected)) << c.cell;
        EXPECT_EQ(drawn.InkCount() > 0, c.text != nullptr) << c.cell;
    }
}

}  // namespace
