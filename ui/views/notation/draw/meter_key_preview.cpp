/*
 * Draws two small pictures in the notation's music font: a staff with key and time signature, and
 * a single note-value symbol. Both estimate a font height by scaling the head measured at height
 * -32000, then create real fonts, one unit smaller each time, until the measured ink fits the
 * rectangle. The chosen font stays selected while the picture is drawn, partly through the shared
 * notation helpers. Afterwards the device context gets its former objects and modes back before
 * the temporary ones are deleted. When no size fits, the staff picture reports FALSE and the note
 * symbol falls back to a plain number.
 */
#include "ui/views/notation/draw/meter_key_preview.h"

#include <algorithm>
#include <cstdlib>

#include "model/time/meter_map.h"
#include "platform/system/cstring.h"
#include "platform/ui/paint.h"
#include "ui/views/notation/draw/fill_line.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

BOOL DrawMeterKeyPreview(HDC dc, const RECT& rect, const CMeterEntry& meter) {
    const GlyphSize design = MusicHeadAtRatioHeight();
    if (!dc || design.width <= 0 || design.height <= 0)
        return FALSE;
    // The room for one head across and one staff space down.
    const std::int32_t roomW = (rect.right - rect.left + 4) / 9;
    // The -1 keeps the bottom staff line, which is drawn six spaces down, inside the rectangle: a
    // height of 49 gives 48 / 6 = 8, and the line lies at 48.
    const std::int32_t roomH = (rect.bottom - rect.top - 1) / 6;
    if (roomW <= 0 || roomH <= 0)
        return FALSE;
    // The smaller of the two scalings wins, so neither limit is exceeded. A roomH of 8 with a
    // design height of 8000 gives 8 * 32000 / 8000 = 32, and the search starts at height -32.
    const std::int64_t byWidth = std::int64_t{roomW} * 32000 / design.width;
    const std::int64_t byHeight = std::int64_t{roomH} * 32000 / design.height;
    std::int32_t height = -static_cast<std::int32_t>(std::min(byWidth, byHeight));
    if (height >= 0)
        return FALSE;

    HGDIOBJ oldFont = nullptr;
    HFONT font = nullptr;
    std::int32_t w = 0, s = 0, sharpW = 0;
    // The scaled height is only an estimate, because glyph sizes are rounded to whole units at
    // each font height. The loop measures the real font and steps towards -1, the smallest size it
    // tries.
    for (;;) {
        font = CreateMusicFont(height);
        if (!font)
            break;
        HGDIOBJ previous = SelectObject(dc, font);
        if (!oldFont)
            oldFont = previous;
        const GlyphSize head = MeasureGlyph(dc, kHeadGlyph);
        w = head.width;
        s = head.height;
        sharpW = MeasureGlyph(dc, u'#').width;
        if (w > 0 && s > 0 && w <= roomW && s <= roomH)
            break;
        // A font has to leave the DC before DeleteObject can free it.
        SelectObject(dc, oldFont);
        DeleteObject(font);
        font = nullptr;
        if (height >= -1 || w <= 0 || s <= 0)
            break;
        ++height;
    }
    if (!font) {
        if (oldFont)
            SelectObject(dc, oldFont);
        return FALSE;
    }

    const COLORREF ink = GetTextColor(dc);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    // Each colour channel is reduced on its own: 192 becomes 192 * 2 / 3 = 128, and black stays
    // black.
    auto twoThirds = [ink](int shift) { return static_cast<int>((ink >> shift) & 0xFF) * 2 / 3; };
    HBRUSH brush = CreateSolidBrush(RGB(twoThirds(0), twoThirds(8), twoThirds(16)));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);

    for (std::int32_t line = 2; line <= 6; ++line)
        FillLine(dc, rect.left, rect.top + line * s, rect.right, rect.top + line * s);
    const std::int32_t signs = std::abs(meter.key);
    // With g_staffBase + 10 as the position of the top line, the first sharp of the treble table
    // lands exactly on it. Key 0 gives a count of 0, so no naturals appear.
    DrawKeySignature(dc, rect.left + w / 2, meter.key, signs, false, kClefTreble, g_staffBase + 10,
                     rect.top + 2 * s, sharpW, s);
    // Code 2 gives 1 << 2 = 4. A code outside 0 to 7 becomes 100, which DrawTimeSignature leaves
    // blank because it draws at most two digits; code 7 gives 128 and is left blank too.
    const std::int32_t denominator =
        meter.denominatorCode >= 0 && meter.denominatorCode < 8 ? 1 << meter.denominatorCode : 100;
    DrawTimeSignature(dc, rect.left + w / 2 + signs * sharpW + w / 2, rect.top + 4 * s, meter.beats, denominator,
                      w, 3 * w / 2, s);

    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(brush);
    DeleteObject(pen);
    DeleteObject(font);
    return TRUE;
}

BOOL CMeterKeyPreviewDrawer::DrawMeterKeyPreview(HDC__* dc, const RECT& rect, std::int32_t beats,
                                                 std::int32_t denominatorCode, std::int32_t key) {
    CMeterEntry meter;
    meter.beats = beats;
    meter.denominatorCode = denominatorCode;
    meter.key = key;
    // The qualifier is needed: inside this member the plain name would find the member itself.
    return notation::DrawMeterKeyPreview(dc, rect, meter);
}

namespace {

// The denominator as a number, as the displays show it without a symbol.
void DrawNoteValueNumber(HDC dc, const RECT& rect, std::int32_t noteValue, COLORREF colour) {
    CString text;
    text.Format(u"%d", noteValue);
    // The number uses whatever font the DC holds, so DrawNoteGlyph puts the caller's font back
    // before it falls back to this.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    const UINT oldAlign = SetTextAlign(dc, TA_TOP | TA_LEFT);
    RECT at = rect;
    DrawTextW(dc, text.GetString(), text.GetLength(), &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}

}  // namespace

void CNoteGlyphDrawer::DrawNoteGlyph(HDC__* dc, const RECT& rect, std::int32_t noteValue, DWORD colour) {
    if (!dc)
        return;
    std::int32_t flags = 0;
    WCHAR head = u'q';
    switch (noteValue) {
    case 1: head = u'w'; break;
    case 2: head = u'h'; break;
    case 4: break;
    case 8: flags = 1; break;
    case 16: flags = 2; break;
    case 32: flags = 3; break;
    default:
        DrawNoteValueNumber(dc, rect, noteValue, colour);
        return;
    }
    static constexpr WCHAR kFlagGlyphs[3] = {u'c', u'e', u'j'};
    const bool stem = noteValue > 1;
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    const GlyphSize design = MusicHeadAtRatioHeight();
    // A stemmed note reaches three spaces above its head's centre; a whole note takes half the
    // height, so that it does not dwarf the others.
    const std::int32_t room = stem ? height * 2 / 7 : height / 2;
    // A stemmed note needs about 3.5 spaces, three for the stem and half a head below the centre.
    // A height of 28 therefore gives a room of 28 * 2 / 7 = 8 for one space.
    if (design.width <= 0 || design.height <= 0 || room <= 0 || width <= 0) {
        DrawNoteValueNumber(dc, rect, noteValue, colour);
        return;
    }

    // The symbol's ink relative to the head's pen position, for one font size.
    struct Extent {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        std::int32_t stemX = 0, stemTop = 0, stemBottom = 0;
    };
    // Fills the extent with y growing downwards, so the glyph origins, which count upwards, are
    // negated. It returns false when a glyph has no ink, and the search then tries the next size.
    auto measure = [&](Extent* e) {
        GlyphBox h{}, f{};
        if (!MeasureGlyphBox(dc, head, &h) || h.width <= 0 || h.height <= 0)
            return false;
        const std::int32_t s = MeasureGlyph(dc, kHeadGlyph).height;
        if (s <= 0)
            return false;
        e->left = h.originX;
        e->right = h.originX + h.width;
        e->top = -h.originY;
        e->bottom = -h.originY + h.height;
        if (!stem)
            return true;
        e->stemX = h.originX + h.width - 1;
        e->stemTop = -3 * s;
        e->stemBottom = -s / 4;
        e->top = std::min(e->top, e->stemTop);
        if (flags) {
            if (!MeasureGlyphBox(dc, kFlagGlyphs[flags - 1], &f) || f.width <= 0 || f.height <= 0)
                return false;
            // The flag's pen position is the top of the stem, so its box is offset by stemX and
            // stemTop before it widens the extent.
            e->left = std::min(e->left, e->stemX + f.originX);
            e->right = std::max(e->right, e->stemX + f.originX + f.width);
            e->top = std::min(e->top, e->stemTop - f.originY);
            e->bottom = std::max(e->bottom, e->stemTop - f.originY + f.height);
        }
        return true;
    };

    // From the size the height allows down to the first that fits both ways.
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    Extent ink;
    // The height estimate ignores the width and the flags, so the full extent is checked at each
    // size until both directions fit.
    for (std::int32_t fontHeight = -std::max<std::int32_t>(1, room * 32000 / design.height); fontHeight < 0;
         ++fontHeight) {
        font = CreateMusicFont(fontHeight);
        if (!font)
            break;
        HGDIOBJ previous = SelectObject(dc, font);
        if (!oldFont)
            oldFont = previous;
        if (measure(&ink) && ink.bottom - ink.top <= height && ink.right - ink.left <= width)
            break;
        SelectObject(dc, oldFont);
        DeleteObject(font);
        font = nullptr;
    }
    if (!font) {
        if (oldFont)
            SelectObject(dc, oldFont);
        DrawNoteValueNumber(dc, rect, noteValue, colour);
        return;
    }

    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const COLORREF oldText = SetTextColor(dc, colour);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);

    // The pen position that centres the ink in the rectangle.
    const std::int32_t x = rect.left + (width - (ink.right - ink.left)) / 2 - ink.left;
    // Subtracting the ink's top turns a box position into a pen position. With a height of 30 and
    // ink from -21 to 5, y is top + 2 + 21, and the ink covers top + 2 to top + 28.
    const std::int32_t y = rect.top + (height - (ink.bottom - ink.top)) / 2 - ink.top;
    TextOutW(dc, x, y, &head, 1);
    if (stem) {
        FillLine(dc, x + ink.stemX, y + ink.stemTop, x + ink.stemX, y + ink.stemBottom);
        if (flags)
            TextOutW(dc, x + ink.stemX, y + ink.stemTop, &kFlagGlyphs[flags - 1], 1);
    }

    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldText);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldFont);
    DeleteObject(brush);
    DeleteObject(font);
}

}  // namespace notation
