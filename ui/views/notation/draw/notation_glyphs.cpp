/*
 * Draws the parts of a score with GDI: clefs, signatures, heads, stems, beams, ties, rests, bar
 * lines and tablature numbers. Sizes are scaled from the head width and the staff space, and
 * pitches are staff positions that PositionY turns into pixels, two positions to a space.
 * DrawNoteHead adds ledger lines and colour around DrawHeadGlyph, and DrawStemAndFlag continues
 * from the y it returns. Most functions expect the caller to have selected the music font with
 * left baseline alignment, while DrawSingleNote sets up and restores that state itself. EventColor
 * chooses the colour a note is given, where 0 means no special colour.
 */
#include "ui/views/notation/draw/notation_glyphs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/notation/draw/fill_line.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

namespace {

std::int32_t HeadW(const NotationView& view) { return view.fonts->HeadWidth; }
std::int32_t Space(const NotationView& view) { return view.fonts->StaffSpace; }

// The point is the pen position under the DC's current alignment; with baseline alignment, y is
// the line or head centre the glyph is designed around.
void Glyph(HDC dc, std::int32_t x, std::int32_t y, WCHAR glyph) { TextOutW(dc, x, y, &glyph, 1); }

// This is the advance width in the font currently selected, which can differ from the ink width
// that MeasureGlyph reports.
std::int32_t GlyphWidth(HDC dc, WCHAR glyph) {
    SIZE size{};
    GetTextExtentPoint32W(dc, &glyph, 1, &size);
    return size.cx;
}

// A filled circle in the current brush.
void Dot(HDC dc, std::int32_t cx, std::int32_t cy, std::int32_t r) {
    // Ellipse leaves out the right and bottom edge of its box, so the + 1 makes the circle
    // symmetric: r = 2 covers five pixels.
    Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
}

// An outline in the current pen: the brush is hollow while it is drawn.
class HollowBrush {
public:
    // NULL_BRUSH is a stock object, so the destructor puts the old brush back and deletes nothing.
    explicit HollowBrush(HDC dc) : m_dc(dc), m_old(SelectObject(dc, GetStockObject(NULL_BRUSH))) {}
    ~HollowBrush() { SelectObject(m_dc, m_old); }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

// Pen, brush and text in one colour while it lives (colour 0 keeps the DC's
// own colours).
class ColourHold {
public:
    // Because 0 means "leave the DC alone", black cannot be requested here; it appears only if the
    // DC already draws in black.
    ColourHold(HDC dc, COLORREF colour) : m_dc(dc) {
        if (colour == 0)
            return;
        m_pen = CreatePen(PS_SOLID, 1, colour);
        m_brush = CreateSolidBrush(colour);
        m_oldPen = SelectObject(dc, m_pen);
        m_oldBrush = SelectObject(dc, m_brush);
        m_oldText = SetTextColor(dc, colour);
        m_active = true;
    }
    // The old objects go back first, since a pen or brush still selected cannot be deleted.
    ~ColourHold() {
        if (!m_active)
            return;
        SelectObject(m_dc, m_oldPen);
        SelectObject(m_dc, m_oldBrush);
        SetTextColor(m_dc, m_oldText);
        DeleteObject(m_pen);
        DeleteObject(m_brush);
    }
    // A copy would restore the DC and delete the same pen and brush twice.
    ColourHold(const ColourHold&) = delete;
    ColourHold& operator=(const ColourHold&) = delete;

private:
    HDC m_dc;
    // Stays false for colour 0, when nothing was selected and the destructor has nothing to undo.
    bool m_active = false;
    HPEN m_pen = nullptr;
    HBRUSH m_brush = nullptr;
    HGDIOBJ m_oldPen = nullptr;
    HGDIOBJ m_oldBrush = nullptr;
    COLORREF m_oldText = 0;
};

// The low byte of the spelling is a signed position: 0xFE is read as -2, not 254.
std::int32_t HeadPosition(const NoteHead& note) { return static_cast<std::int8_t>(note.spelling & 0xFF); }

bool IsOneLine(const StaffRecord& staff) { return staff.clef == kClefPercussionOneLine; }

// The width of a head glyph of the font set.
std::int32_t HeadGlyphWidth(const NotationView& view, WCHAR glyph) {
    // The indices follow the order of kMeasuredGlyphs.
    if (glyph == u'h')
        return view.fonts->GlyphSizes[1].width;
    if (glyph == u'w')
        return view.fonts->GlyphSizes[4].width;
    return HeadW(view);
}

}  // namespace

// One position is half a staff space, and higher positions lie higher on the page. With s = 7, one
// position below the top gives (7 + 1) >> 1 = 4 and one above gives (-7 + 1) >> 1 = -3, so halves
// always round downwards on the page.
std::int32_t PositionY(std::int32_t topY, std::int32_t topPosition, std::int32_t p, std::int32_t s) {
    return topY + (((topPosition - p) * s + 1) >> 1);
}

// Codes are lengths in 32nds of a whole note: 8 is a quarter, 16 a half, 32 a whole, and 12 a
// dotted quarter. Any other length gives 0, which callers take as "draw nothing".
WCHAR HeadGlyphOf(std::int32_t code) {
    switch (code) {
    case 1: case 2: case 3: case 4: case 6: case 8: case 12:
        return u'q';
    case 16: case 24:
        return u'h';
    case 32: case 48:
        return u'w';
    default:
        return 0;
    }
}

// A dotted length is one and a half times a plain one, as 12 = 8 + 4.
bool IsDottedCode(std::int32_t code) {
    return code == 3 || code == 6 || code == 12 || code == 24 || code == 48;
}

// A space asks for a natural sign, unlike code 0, which gives no sign at all.
WCHAR AccidentalGlyphOf(std::uint32_t code) {
    switch (code) {
    case u' ': return u'n';
    case u'"': return u'a';
    case u'#': return u'#';
    case u'b': return u'b';
    case u'x': return u'!';
    default: return 0;
    }
}

// Each glyph's baseline goes on a staff line counted from the top: topY + 3 * s is the fourth
// line, topY + s the second. An unknown clef draws nothing.
void DrawClef(const NotationView& view, HDC dc, std::int32_t x, std::int32_t topY, std::int32_t clef) {
    const std::int32_t s = Space(view);
    const std::int32_t w = HeadW(view);
    switch (clef) {
    case 10: Glyph(dc, x, topY + 3 * s, u'&'); break;
    case 3: Glyph(dc, x, topY + 3 * s, u'O'); break;
    case 4: Glyph(dc, x, topY + 2 * s, u'B'); break;
    case 2: Glyph(dc, x, topY + s, u'B'); break;
    case -2: Glyph(dc, x, topY + s, u'?'); break;
    case -9: Glyph(dc, x, topY + s, static_cast<WCHAR>(64)); break;
    case 127:
        // The percussion clef has no glyph. With w = 12 its two strokes start at x and x + 6, and
        // run from the second to the fourth line.
        FillLine(dc, x, topY + s, x + w / 4, topY + 3 * s);
        FillLine(dc, x + 2 * (w / 4), topY + s, x + 3 * (w / 4), topY + 3 * s);
        break;
    default:
        break;
    }
}

void DrawKeySignature(HDC dc, std::int32_t x, std::int32_t key, std::int32_t count, bool naturalsOfFlats,
                      std::int32_t clef, std::int32_t topPosition, std::int32_t topY, std::int32_t stepX,
                      std::int32_t s) {
    // Positions relative to the treble base, in the usual order of the signs. The first sharp, at
    // 10, is on the top treble line, and a step of 7 is an octave.
    static constexpr std::int32_t kSharps[7] = {10, 7, 11, 8, 5, 9, 6};
    static constexpr std::int32_t kFlats[7] = {6, 9, 5, 8, 4, 7, 3};
    if (clef >= 126)
        return;
    std::int32_t base = g_staffBase;
    // The tables are written for the treble staff; other clefs move them down by whole octaves, 7
    // positions each, so the signs keep their note names.
    if (clef == -2)
        base -= 14;
    else if (clef == -9)
        base -= 21;
    else if (clef == 2 || clef == 3 || clef == 4)
        base -= 7;
    // With key 0 the signs are naturals that cancel an earlier key. The key no longer tells which
    // kind it had, so naturalsOfFlats selects the table.
    const bool sharps = key > 0 || (key == 0 && !naturalsOfFlats);
    const WCHAR glyph = key > 0 ? u'#' : key < 0 ? u'b' : u'n';
    const std::int32_t* table = sharps ? kSharps : kFlats;
    // The tables hold seven entries, so a larger count is cut off here.
    for (std::int32_t i = 0; i < std::min(count, 7); ++i) {
        std::int32_t position = base + table[i];
        // On this clef the first and third sharp would sit too high, so they go an octave lower.
        if (clef == 2 && sharps && (i == 0 || i == 2))
            position -= 7;
        Glyph(dc, x + i * stepX, PositionY(topY, topPosition, position, s), glyph);
    }
}

namespace {

// A number of one or two digits centred on centre; larger ones are not drawn.
void DrawCentredNumber(HDC dc, std::int32_t centre, std::int32_t y, std::int32_t value, std::int32_t w) {
    // Limits the number to the one or two digits handled below; a caller can pass 100 to leave the
    // place blank.
    if (value < 0 || value > 99)
        return;
    if (value < 10) {
        const WCHAR digit = static_cast<WCHAR>(u'0' + value);
        Glyph(dc, centre - GlyphWidth(dc, digit) / 2, y, digit);
        return;
    }
    // The digits are set outwards from the centre, not centred as a pair: for 12 the "1" ends one
    // gap to the left and the "2" starts one gap to the right.
    const std::int32_t gap = w / 12;
    const WCHAR tens = static_cast<WCHAR>(u'0' + value / 10);
    const WCHAR units = static_cast<WCHAR>(u'0' + value % 10);
    Glyph(dc, centre - gap - GlyphWidth(dc, tens), y, tens);
    Glyph(dc, centre + gap, y, units);
}

}  // namespace

void DrawTimeSignature(HDC dc, std::int32_t x, std::int32_t middleY, std::int32_t numerator,
                       std::int32_t denominator, std::int32_t w, std::int32_t slotWidth, std::int32_t s) {
    // The slot is the width reserved for the signature, so numerator and denominator share one
    // centre even when their digit counts differ.
    const std::int32_t centre = x + slotWidth / 2;
    DrawCentredNumber(dc, centre, middleY - s, numerator, w);
    DrawCentredNumber(dc, centre, middleY + s, denominator, w);
}

// x0 is the column of the chord and headX the place of this head, which differs when neighbouring
// notes are moved aside. The percussion byte holds the shape in bits 0 to 2, a mark in bits 3 to 5
// and a surrounding circle in bit 6.
void DrawHeadGlyph(const NotationView& view, HDC dc, std::int32_t x0, std::int32_t headX,
                   std::int32_t displacement, std::int32_t y, const NoteHead& note, WCHAR glyph, bool dotted,
                   std::uint32_t accidental, bool stemUp) {
    const std::int32_t w = HeadW(view);
    const std::int32_t s = Space(view);
    const std::int32_t half = w >> 1;
    const std::int32_t x = headX;
    // The dot is measured from x0, not from headX, and only a shift to the right moves it. A head
    // moved left therefore keeps its dot in the same column as the others.
    if (dotted)
        Dot(dc, x0 + HeadGlyphWidth(view, glyph) + 4 * w / 9 + std::max(displacement, 0), y + 1, 2 * s / 9);

    const std::int32_t shape = note.percussion & 0x07;
    const bool filled = glyph == u'q';
    // Short notes get a solid shape, half and whole notes an outline, just as the ordinary heads
    // do.
    auto polygon = [&](const POINT* points, int count) {
        if (filled) {
            Polygon(dc, points, count);
        } else {
            HollowBrush hollow(dc);
            Polygon(dc, points, count);
        }
    };
    const POINT diamond[4] = {{x + half, y - half}, {x + w, y}, {x + half, y + half}, {x, y}};
    // Shape 1 depends on the length: filled notes get two strokes between opposite corners, longer
    // ones a hollow diamond. Shape 4 is a diamond for all lengths, solid or hollow.
    if (shape == 1 && filled) {
        FillLine(dc, x, y - half, x + w, y + half + 1);
        FillLine(dc, x, y + half, x + w, y - half - 1);
    } else if (shape == 1 || shape == 4) {
        if (shape == 1) {
            HollowBrush hollow(dc);
            Polygon(dc, diamond, 4);
        } else {
            polygon(diamond, 4);
        }
    } else if (shape == 2) {
        const POINT triangle[3] = {{x, y + half}, {x + half, y - half}, {x + w, y + half}};
        polygon(triangle, 3);
    } else if (shape == 3) {
        const POINT square[4] = {{x, y - half}, {x + w - 1, y - half}, {x + w - 1, y + half}, {x, y + half}};
        polygon(square, 4);
    } else {
        // Shape 0 and the values 5 to 7 end here and use the ordinary head of the music font.
        Glyph(dc, x, y, glyph);
    }

    const std::int32_t mark = (note.percussion >> 3) & 0x07;
    if (mark) {
        const std::int32_t cx = x + half;
        // The mark goes on the side away from the stem: for an up stem it lies below the head, 10
        // pixels from the centre when s = 7.
        const std::int32_t cy = stemUp ? y + 10 * s / 7 : y - 10 * s / 7;
        // Mark 2 is a plus sign. The other nonzero values draw a circle, and mark 3 adds a
        // vertical stroke through it.
        if (mark == 2) {
            FillLine(dc, cx - s / 2, cy, cx + s / 2 + 1, cy);
            FillLine(dc, cx, cy - s / 2, cx, cy + s / 2 + 1);
        } else {
            const std::int32_t r = 3 * s / 7;
            HollowBrush hollow(dc);
            Ellipse(dc, cx - r, cy - r, cx + r + 1, cy + r + 1);
            if (mark == 3)
                FillLine(dc, cx, cy - 3 * s / 4, cx, cy + 3 * s / 4 + 1);
        }
    }
    if (note.percussion & 0x40) {
        const std::int32_t r = 5 * (w - 1) / 8;
        const std::int32_t cx = x + half;
        HollowBrush hollow(dc);
        Ellipse(dc, cx - r, y - r, cx + r + 1, y + r + 1);
    }
    if ((note.percussion & kPercussionSoft) && view.fonts->ParenFont) {
        // The parentheses use a text font centred on each point. Font and alignment must be back
        // before the accidental below, which is measured and drawn in the music font.
        HGDIOBJ oldFont = SelectObject(dc, view.fonts->ParenFont);
        const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_CENTER);
        Glyph(dc, x - w / 3, y + 40 * s / 100, u'(');
        Glyph(dc, x + w + w / 3, y + 40 * s / 100, u')');
        SetTextAlign(dc, oldAlign);
        SelectObject(dc, oldFont);
    }
    if (const WCHAR sign = AccidentalGlyphOf(accidental))
        Glyph(dc, headX - w / 4 - GlyphWidth(dc, sign) - std::abs(displacement), y, sign);
}

// Returns the y of the head centre, or -1 when the code has no head. DrawSingleNote checks this
// before it adds a stem or tie.
std::int32_t DrawNoteHead(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                          std::int32_t code, std::int32_t x0, std::int32_t headX, std::int32_t displacement,
                          COLORREF colour, bool stemUp) {
    const WCHAR glyph = HeadGlyphOf(code);
    if (!glyph)
        return -1;
    const std::int32_t w = HeadW(view);
    const std::int32_t s = Space(view);
    const std::int32_t top = staff.reference;
    const std::int32_t p = HeadPosition(note);
    const std::int32_t y = PositionY(staff.top, top, p, s);
    const std::int32_t lines = IsOneLine(staff) ? 1 : 5;
    // Ledger lines reach two fifths of a head beyond it on both sides.
    const std::int32_t left = headX - 2 * w / 5;
    const std::int32_t right = headX + w + 2 * w / 5;
    // Only every second position is a line. A note three positions above the top line gets one
    // ledger line, at top + 2.
    for (std::int32_t q = top + 2; q <= p; q += 2)
        FillLine(dc, left, staff.top - s * ((q - top) / 2), right, staff.top - s * ((q - top) / 2));
    // On five lines the bottom one is at top - 8, so the first ledger line below is at top - 10. A
    // one-line staff starts at top - 2.
    for (std::int32_t q = top - 2 * lines; q >= p; q -= 2) {
        const std::int32_t ly = staff.top + s * ((top - q) / 2);
        FillLine(dc, left, ly, right, ly);
    }
    // Created after the ledger lines, so these keep the DC's own colour and only the note takes
    // the event's.
    ColourHold hold(dc, colour);
    // Bits 8 to 14 hold the accidental's character, and bit 15 suppresses it. A spelling of 0x2305
    // is a sharp (0x23 is '#') at position 5.
    const std::uint32_t sign = (note.spelling & 0x8000) ? 0 : (note.spelling >> 8) & 0x7F;
    DrawHeadGlyph(view, dc, x0, headX, displacement, y, note, glyph, IsDottedCode(code), sign, stemUp);
    return y;
}

// Whole notes and unknown codes give kNoStem, which is distinct from 0, a stem without flags.
std::uint32_t FlagCountOf(std::int32_t code) {
    switch (code) {
    case 8: case 12: case 16: case 24: return 0;
    case 4: case 6: return 1;
    case 2: case 3: return 2;
    case 1: return 3;
    default: return kNoStem;
    }
}

// y1 and y2 are the two ends of the stem in either order. The flag count is returned even when
// drawFlag is false, so a caller can use it without drawing flags.
std::uint32_t DrawStemAndFlag(const NotationView& view, HDC dc, std::int32_t x, std::int32_t y1, std::int32_t y2,
                              const NoteHead* note, std::int32_t code, bool stemUp, bool drawLine,
                              bool drawFlag) {
    const std::uint32_t flags = FlagCountOf(code);
    if (flags == kNoStem)
        return kNoStem;
    const std::int32_t w = HeadW(view);
    const std::int32_t s = Space(view);
    if (y1 > y2)
        std::swap(y1, y2);
    // An up stem stands on the last pixel column of the head, a down stem on the first.
    const std::int32_t stemX = stemUp ? x + w - 1 : x;
    const std::int32_t shape = note ? note->percussion & 0x07 : 0;
    // An ordinary head is met a quarter space from its centre. Special shapes need their own
    // distance so that the stem touches the outline: shape 4 is widest at its centre, so it needs
    // none.
    std::int32_t attach = s / 4;
    if (shape == 1)
        attach = code < 9 ? w / 2 : 0;
    else if (shape == 2 || shape == 3)
        attach = w / 2;
    else if (shape == 4)
        attach = 0;
    if (stemUp) {
        // A triangle's up stem reaches its base, half a head below its centre.
        y2 = shape == 2 ? y2 + w / 2 : y2 - attach;
    } else {
        y1 += attach;
    }
    if (drawFlag && flags) {
        static constexpr WCHAR kUp[3] = {u'c', u'e', u'j'};
        static constexpr WCHAR kDown[3] = {u'd', u'f', u'l'};
        // Flags hang at the free end, which is the upper end of an up stem and the lower end of a
        // down stem.
        if (stemUp)
            Glyph(dc, stemX, y1, kUp[flags - 1]);
        else
            Glyph(dc, stemX, y2, kDown[flags - 1]);
    }
    if (drawLine)
        FillLine(dc, stemX, y1, stemX, y2 + 1);
    return flags;
}

// The x values are head positions, so for up stems w - 1 is added to match the stem column used by
// DrawStemAndFlag. Further bars are stacked from y towards the heads.
void DrawBeamBars(const NotationView& view, HDC dc, std::int32_t x1, std::int32_t y, std::int32_t x2,
                  std::int32_t count, bool stemUp) {
    const std::int32_t w = HeadW(view);
    const std::int32_t s = Space(view);
    // With s = 8 a bar is 4 thick and the step is 6, leaving a gap of 2. On very small staves the
    // outer max keeps the bar at least 1 thick.
    const std::int32_t t = std::max(std::min(4 * s / 8, 6 * s / 8 - 1), 1);
    const std::int32_t step = 6 * s / 8;
    count = std::clamp(count, 1, 4);
    for (std::int32_t i = 0; i < count; ++i) {
        if (stemUp)
            FillLine(dc, x1 + w - 1, y - t + i * step, x2 + w, y + i * step);
        else
            FillLine(dc, x1, y - i * step, x2 + 1, y + t - i * step);
    }
}

// Arc runs anticlockwise by default, so going from the left point to the right one draws the lower
// half of the ellipse. DrawTieAbove swaps the points to get the upper half.
void DrawTieBelow(HDC dc, const NotationView& view, std::int32_t x1, std::int32_t x2, std::int32_t y) {
    const std::int32_t h = 3 * Space(view) / 4;
    Arc(dc, x1, y - h, x2, y + h, x1, y + 2, x2, y + 2);
}

void DrawTieAbove(HDC dc, const NotationView& view, std::int32_t x1, std::int32_t x2, std::int32_t y) {
    const std::int32_t h = 3 * Space(view) / 4;
    Arc(dc, x1, y - h, x2, y + h, x2, y - 2, x1, y - 2);
}

// Compares how far the outer notes lie from the middle; the farther side decides and a draw gives
// a down stem. With the middle at 6, notes from 3 to 8 give 3 > 2, so the stem goes up.
bool StemUpByRange(std::int32_t lowest, std::int32_t highest, const StaffRecord& staff) {
    const std::int32_t middle = IsOneLine(staff) ? staff.reference + 1 : staff.reference - 4;
    return middle - lowest > highest - middle;
}

// base is the number of position units in a whole note. For base 32, position 8 at 100 pixels per
// whole lies (800 + 16) / 32 = 25 pixels into the measure.
std::int32_t SlotX(std::int32_t measureX, std::int32_t position, std::int32_t pixelsPerWhole, std::int32_t base) {
    if (base == 32)
        return measureX + (position * pixelsPerWhole + 16) / 32;
    // Avoids a division by zero and places the item at the start of the measure.
    if (base <= 0)
        return measureX;
    // The product is first rounded to a multiple of 32, then divided by the base. Position 8 of 24
    // at 100 pixels gives 800, then (800 + 12) / 24 = 33.
    return measureX + (((position * pixelsPerWhole + 16) & ~31) + base / 2) / base;
}

// A position of -1 asks for a rest that fills the measure, and a negative restPosition for the
// default height: the middle line, or the only line of a one-line staff.
void DrawRest(const NotationView& view, HDC dc, std::int32_t measure, const StaffRecord& staff,
              std::int32_t position, std::int32_t code, std::int32_t base, std::int32_t measureX,
              std::int32_t restPosition) {
    if (measure < 0 || measure >= kMaxMeasures)
        return;
    const MeasureRecord& record = view.layout->Measures[measure];
    const std::int32_t w = HeadW(view);
    const std::int32_t s = Space(view);
    const bool oneLine = IsOneLine(staff);
    std::int32_t y = restPosition >= 0 ? PositionY(staff.top, staff.reference, restPosition, s)
                                       : (oneLine ? staff.top : staff.top + 2 * s);
    const std::int32_t bottom = oneLine ? staff.top : staff.top + 4 * s;
    // A rest moved off the staff still needs a line to hang from or sit on, so a short one is
    // drawn when that line is above or below the staff.
    auto ledgerFor = [&](std::int32_t x, std::int32_t line) {
        if (line < staff.top || line > bottom)
            FillLine(dc, x - 2 * w / 5, line, x + w - 2 * w / 5, line);
    };
    if (position == -1) {
        const std::int32_t length = record.numerator * record.beatUnit;
        // The length is in 32nds and is converted to pixels, and the left inset is taken off
        // before halving. A length of 32 with 200 pixels per whole and an inset of 20 gives (200 -
        // 20 + 1) / 2 = 90.
        const std::int32_t x =
            measureX + ((length * record.wholeNoteWidth + 16) / 32 - record.leftInset + 1) / 2;
        if (oneLine)
            y += s;
        // Two or more whole notes counted in half notes get a block a full space high instead of
        // half a space.
        const bool breve = length >= 64 && record.beatUnit == 16;
        FillLine(dc, x, y - s + 1, x + w, breve ? y : y - s / 2 + 1);
        ledgerFor(x, y - s);
        return;
    }
    const std::int32_t x = SlotX(measureX, position, record.wholeNoteWidth, base);
    std::int32_t width = w;
    switch (code) {
    case 32: case 48:
        // A whole rest hangs from the line one space above y. Moving y down by a space makes it
        // hang from the single line itself.
        if (oneLine)
            y += s;
        FillLine(dc, x, y - s + 1, x + w, y - s / 2 + 1);
        ledgerFor(x, y - s);
        break;
    case 16: case 24:
        FillLine(dc, x, y - s / 2, x + w, y);
        ledgerFor(x, y);
        break;
    case 8: case 12: case 4: case 6: case 2: case 3: case 1: {
        // Each range covers a plain length and its dotted form: 8 and 12 share one glyph, 4 and 6
        // the next, 2 and 3 the third.
        const WCHAR glyph = code >= 8 ? u'r' : code >= 4 ? u's' : code >= 2 ? u't' : u'u';
        if (oneLine && code <= 3)
            y -= s;
        Glyph(dc, x, y, glyph);
        width = GlyphWidth(dc, glyph);
        break;
    }
    default:
        // Leaves before the dot is drawn, so an unknown code has no output at all.
        return;
    }
    if (IsDottedCode(code))
        Dot(dc, x + 4 * w / 9 + width, y - s / 2 + 1, 2 * s / 9);
}

std::int32_t HeaderGap(const NotationView& view, bool hasHeader) {
    const std::int32_t w = HeadW(view);
    return hasHeader ? w / 3 + w / 2 : 1;
}

// Returns the sideways shift for a head next to its neighbour in a chord, and fills rect if it is
// not null.
std::int32_t GetNoteHeadRect(const NotationView& view, std::int32_t x, const NoteHead& note, std::int32_t code,
                             const StaffRecord& staff, RECT* rect) {
    const std::int32_t s = Space(view);
    const std::int32_t hw = code < 16 ? HeadW(view)
                            : code < 32 ? view.fonts->GlyphSizes[1].width
                                        : view.fonts->GlyphSizes[4].width;
    const std::int32_t second = note.flags & 0x07;
    std::int32_t displacement = 0;
    // The shift is one pixel less than the head, so both heads share the stem's column: a width of
    // 10 gives -9 or 9.
    if (second)
        displacement = second == 3 || second == 6 ? 1 - hw : hw - 1;
    // Only for these two values is the shift added to x here. For the others the rectangle stays
    // at the x passed in, though the shift is still returned.
    if (second == 3 || second == 4)
        x += displacement;
    const std::int32_t top = PositionY(staff.top, staff.reference, HeadPosition(note), s) - (s >> 1);
    if (rect)
        *rect = RECT{x, top, x + hw, top + s};
    return displacement;
}

void DrawBarLine(const NotationView& view, HDC dc, std::int32_t x, bool doubleBar) {
    const CNotationLayout& layout = *view.layout;
    const std::int32_t s = Space(view);
    for (std::int32_t pass = 0; pass < (doubleBar ? 2 : 1); ++pass) {
        const std::int32_t bx = x + pass * (HeadW(view) / 3);
        for (std::int32_t r = 0; r < layout.RowCount; ++r) {
            const StaffRow& row = layout.Rows[r];
            const std::int32_t first = row.firstStaff;
            // A row with splitKey spans two staves, and its bar line runs unbroken from the top of
            // the first to the bottom of the second.
            const std::int32_t last = row.splitKey ? first + 1 : first;
            // Skips a row whose staves reach past the filled part of the staff table.
            if (last >= layout.StaffCount)
                continue;
            const StaffRecord& upper = layout.Staves[first];
            const StaffRecord& lower = layout.Staves[last];
            // A single line has no height of its own, so the bar line extends one space above and
            // below it.
            const std::int32_t from = IsOneLine(upper) ? upper.top - s : upper.top;
            const std::int32_t to = IsOneLine(lower) ? lower.top + s + 1 : lower.top + 4 * s + 1;
            FillLine(dc, bx, from, bx, to);
            for (std::int32_t st = first; st <= last; ++st) {
                const StaffRecord& staff = layout.Staves[st];
                if (staff.tabShown && staff.tabLines > 0)
                    FillLine(dc, bx, staff.tabTop, bx, staff.tabTop + (staff.tabLines - 1) * (9 * s / 8) + 1);
            }
        }
    }
}

void DrawTabNumber(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                   std::int32_t x, COLORREF colour) {
    // The low four bits are the string, counted from 1, with 0 for none. The next five bits are
    // the fret, where 31 draws nothing and 30 is shown as a star. A tied note is not numbered
    // again.
    const std::int32_t string = note.tabCell & 0x0F;
    const std::int32_t fret = (note.tabCell >> 4) & 0x1F;
    if (string == 0 || fret >= 31 || (note.flags & kHeadTiedFromPrevious))
        return;
    const std::int32_t step = 9 * Space(view) / 8;
    const std::string digits = fret == 30 ? std::string("*") : std::to_string(fret);
    const std::u16string text(digits.begin(), digits.end());
    ColourHold hold(dc, colour);
    HGDIOBJ oldFont = view.fonts->TablatureFont ? SelectObject(dc, view.fonts->TablatureFont) : nullptr;
    // Strings are 9/8 of a space apart, and half a step more puts the baseline below the line so
    // that the digits straddle it. With a space of 8, string 3 lands at tabTop + 18 + 4.
    TextOutW(dc, x, staff.tabTop + (string - 1) * step + step / 2, text.c_str(), static_cast<int>(text.size()));
    if (oldFont)
        SelectObject(dc, oldFont);
}

// For callers whose DC is not already set to baseline alignment and a transparent background.
void DrawTabNumberAligned(const NotationView& view, HDC dc, const StaffRecord& staff, const NoteHead& note,
                          std::int32_t x, COLORREF colour) {
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTabNumber(view, dc, staff, note, x, colour);
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
}

// Draws one note outside the normal score pass, so it sets and restores every DC attribute it
// relies on. The note is changed briefly while its head is drawn, but leaves with its old value.
void DrawSingleNote(const NotationView& view, HDC dc, const StaffRecord& staff, NoteHead& note,
                    std::int32_t code, std::int32_t x0, std::int32_t headX, std::int32_t displacement,
                    COLORREF colour, bool hasStem, bool stemUp, bool tie) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldFont = SelectObject(dc, view.fonts->MusicFont);
    const COLORREF oldText = SetTextColor(dc, 0);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // A note without a stem shows no mark.
    const std::uint8_t look = note.percussion;
    // Clears bits 3 to 5, the mark, and keeps the head shape and the other bits.
    if (!hasStem)
        note.percussion = static_cast<std::uint8_t>(note.percussion & ~0x38);
    const std::int32_t y = DrawNoteHead(view, dc, staff, note, code, x0, headX, displacement, colour, stemUp);
    note.percussion = look;
    const std::int32_t s = Space(view);
    // The stem is three spaces long, and its second point lies above or below the head depending
    // on the direction.
    if (hasStem && y >= 0)
        DrawStemAndFlag(view, dc, headX, y, stemUp ? y - 3 * s : y + 3 * s, &note, code, stemUp, true, true);
    if (tie && y >= 0)
        DrawTieBelow(dc, view, x0 + HeadW(view), x0 + 3 * HeadW(view), y);
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// The checks run in order of priority: printing, dragged, sounding, selected. The result 0 makes
// ColourHold keep the DC's own colours.
COLORREF EventColor(const NotationView& view, CStream* stream, std::int32_t index, std::int64_t now,
                    std::int64_t end, bool light) {
    if (IsNotationPrintJobActive())
        return 0;
    const INotationViewState* state = view.state;
    if (!state || !stream)
        return 0;
    // Comes before the range check because it only compares the index and reads no event.
    if (stream == state->DraggedEventStream() && index == state->DraggedEventIndex())
        return light ? kColorDraggedLight : kColorDragged;
    // An index past the stream's end (an edit since the layout) is never read.
    if (index < 0 || index >= stream->GetEventCount())
        return 0;
    if (state->NotesSoundNow()) {
        std::int32_t tick = 0;
        const CEvent* event = stream->GetEventAndTick(index, &tick);
        if (event) {
            std::int64_t spanEnd = end;
            if (event->GetKind() == CEvent::NOTE) {
                const StaffViewSettings& settings = view.layout->Settings;
                // Very short notes stay lit for a minimum time so the highlight can be seen. With
                // a least of 60, a note of 10 ticks starting at 480 is lit from 480 to 539.
                const std::int64_t least = settings.MinHiliteDur ? settings.MinHiliteDur
                                                                 : std::int64_t{settings.HalfResolutionTicks} + 1;
                const std::int64_t duration = event->GetDuration(stream->GetConverter(), false).GetTick();
                spanEnd = tick + std::max(duration, least);
            }
            // The end is exclusive, so a note stops being lit at the tick where the next one can
            // begin.
            if (tick <= now && now < spanEnd)
                return GetColorFromTable(kColorNotePlaying);
        }
    }
    if (state->IsEventSelected(stream, index))
        return GetColorFromTable(kColorEventSelected);
    return 0;
}

}  // namespace notation
