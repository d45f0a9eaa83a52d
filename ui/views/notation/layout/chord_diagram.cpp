/*
 * Draws a chord name, alone or over a fingering grid, straight into a device context.
 * DrawChordDiagram lays the strings out around x with the grid's bottom line at y, asks
 * GetChordDiagramBaseFret which fret the grid starts after, and leaves the title to DrawChordName,
 * which sets flats and sharps in the music font. In the chord data the first value of a string is
 * its fret and the second its finger, where 0 means open and a negative finger means not played.
 */
#include "ui/views/notation/layout/chord_diagram.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/events/chord_data.h"
#include "platform/system/cstring.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/notation/draw/notation_fonts.h"

namespace {

// A line that includes both ends' pixels on the axis it runs along.
void chordLine(HDC dc, int x1, int y1, int x2, int y2) {
    // LineTo leaves out its end pixel, so callers pass an end one step beyond the last pixel they
    // want.
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

int textWidth(HDC dc, const std::u16string& s) {
    SIZE size{};
    if (s.empty()) return 0;
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    return size.cx;
}

}  // namespace

int GetChordDiagramBaseFret(const CChordData& chord) {
    int highest = -1;
    int lowest = INT32_MAX;
    for (std::int32_t i = 0; i < chord.GetSize(); ++i) {
        // Only strings pressed by a finger count; open and unplayed ones do not move the grid.
        if (chord.GetSecond(i) <= 0) continue;
        const int fret = chord.GetFirst(i);
        highest = std::max(highest, fret);
        lowest = std::min(lowest, fret);
    }
    // This also covers a chord with no fingered string, where highest is still -1. Frets 5, 7 and
    // 7 give 4, so fret 5 lands in the first row; frets 1 to 4 give 0.
    if (highest < 5) return 0;
    return lowest - 1;
}

void DrawChordName(HDC dc, int x, int y, LPCWSTR text) {
    if (!text) return;
    std::u16string name(text);
    const std::size_t start = name.find_first_not_of(u' ');
    if (start == std::u16string::npos) return;
    name.erase(0, start);
    const std::size_t bracket = name.find(u'[');
    // A name that starts with the bracket becomes empty here and is dropped by the next test; "C#m
    // [x]" ends up as "C#m".
    if (bracket != std::u16string::npos) name.erase(bracket);
    const std::size_t end = name.find_last_not_of(u' ');
    if (end == std::u16string::npos) return;
    name.erase(end + 1);

    if (name.find_first_of(u"b#") == std::u16string::npos) {
        // Without signs the text follows the context's own alignment, so x is the centre only if
        // the caller has set TA_CENTER.
        TextOutW(dc, x, y, name.c_str(), static_cast<int>(name.size()));
        return;
    }

    // The music font at the height of the text's font.
    LOGFONTW textFont{};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(textFont), &textFont);
    LOGFONTW musicSpec{};
    musicSpec.lfHeight = textFont.lfHeight;
    musicSpec.lfCharSet = SYMBOL_CHARSET;
    musicSpec.lfOutPrecision = OUT_TT_PRECIS;
    // Stopping after 31 characters keeps the final zero of the 32-character face name.
    for (int i = 0; kMusicFontFace[i] && i < 31; ++i) musicSpec.lfFaceName[i] = kMusicFontFace[i];
    HFONT music = CreateFontIndirectW(&musicSpec);
    HGDIOBJ textHandle = GetCurrentObject(dc, OBJ_FONT);
    HGDIOBJ previous = SelectObject(dc, music);
    const GlyphSize flat = MeasureGlyph(dc, u'b');
    const GlyphSize sharp = MeasureGlyph(dc, u'#');
    const int flatAdvance = textWidth(dc, u"b");
    const int sharpAdvance = textWidth(dc, u"#");
    SelectObject(dc, previous);
    const int gap = sharp.width / 4;

    // Runs of text and signs, measured first so that the whole can be centred.
    struct Piece {
        std::u16string text;
        bool sign;
        int width;
    };
    std::vector<Piece> pieces;
    std::u16string run;
    auto flush = [&] {
        if (run.empty()) return;
        pieces.push_back(Piece{run, false, textWidth(dc, run)});
        run.clear();
    };
    for (char16_t ch : name) {
        if (ch == u'b' || ch == u'#') {
            flush();
            // A sign has a gap on both sides: with a sharp 8 wide and an advance of 9, gap is 2
            // and the piece takes 13.
            pieces.push_back(Piece{std::u16string(1, ch), true, 2 * gap + (ch == u'b' ? flatAdvance : sharpAdvance)});
        } else {
            run += ch;
        }
    }
    flush();
    int total = 0;
    for (const Piece& p : pieces) total += p.width;

    const UINT oldAlign = GetTextAlign(dc);
    // Pieces are placed by their left edges, and TA_UPDATECP would make TextOutW ignore the
    // coordinates; the vertical alignment stays as the caller set it.
    SetTextAlign(dc, (oldAlign & ~(TA_CENTER | TA_RIGHT | TA_UPDATECP)) | TA_LEFT);
    int at = x - total / 2;
    for (const Piece& p : pieces) {
        if (!p.sign) {
            TextOutW(dc, at, y, p.text.c_str(), static_cast<int>(p.text.size()));
        } else {
            const int raise = p.text[0] == u'b' ? flat.width * 14 / 10 : sharp.width * 16 / 10;
            SelectObject(dc, music);
            TextOutW(dc, at + gap, y - raise, p.text.c_str(), 1);
            SelectObject(dc, textHandle);
        }
        at += p.width;
    }
    SetTextAlign(dc, oldAlign);
    if (music) DeleteObject(music);
}

void DrawChordDiagram(HDC dc, const CChordData& chord, int x, int y, int stringSpacing, int fretSpacing, BOOL showGrid,
                      const BOOL* highlight) {
    const int n = chord.GetSize();
    if (n <= 0 || !showGrid) {
        DrawChordName(dc, x, y, chord.name.GetString());
        return;
    }
    // With 6 strings 8 apart the grid is 40 wide, the dot radius is 3 and mark is 2.
    const int w = (n - 1) * stringSpacing;
    const int left = x - w / 2;
    const int top = y - 4 * fretSpacing;
    const int radius = 3 * stringSpacing / 8;
    const int mark = 5 * stringSpacing / 16;

    HPEN hiPen = nullptr;
    HBRUSH hiBrush = nullptr;
    if (highlight) {
        const COLORREF colour = GetColorFromTable(kChordHighlightColorSlot);
        hiPen = CreatePen(PS_SOLID, 1, colour);
        hiBrush = CreateSolidBrush(colour);
    }
    const HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
    // The highlight array, when given, needs an entry for each of the n strings.
    auto lit = [&](int i) { return highlight && highlight[i]; };
    auto useStringColours = [&](int i) {
        SelectObject(dc, lit(i) ? static_cast<HGDIOBJ>(hiPen) : oldPen);
        SelectObject(dc, lit(i) ? static_cast<HGDIOBJ>(hiBrush) : oldBrush);
    };

    // Strings, then frets.
    for (int i = 0; i < n; ++i) {
        useStringColours(i);
        const int sx = left + i * stringSpacing;
        chordLine(dc, sx, top, sx, y + 1);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    for (int k = 0; k < 5; ++k) chordLine(dc, left, top + k * fretSpacing, left + w + 1, top + k * fretSpacing);

    const int base = GetChordDiagramBaseFret(chord);
    // The middle of the fret's row: with base 4 and rows 10 high, fret 5 gives top + 6 and fret 7
    // gives top + 26.
    auto dotY = [&](int fret) { return top + (fret - base - 1) * fretSpacing + fretSpacing / 2 + 1; };
    int labelFret = -1;
    int labelY = 0;
    for (int i = 0; i < n; ++i) {
        const int fret = chord.GetFirst(i);
        const int finger = chord.GetSecond(i);
        if (fret < 0) continue;
        const int sx = left + i * stringSpacing;
        useStringColours(i);
        if (finger < 0) {
            // Not played: a cross in the square just above the grid.
            const int l = sx - mark, r = sx + mark, b = top - 2, t = b - 2 * mark;
            chordLine(dc, l, t, r + 1, b + 1);
            chordLine(dc, l, b, r + 1, t - 1);
        } else if (finger == 0) {
            // Open: a hollow circle there.
            HGDIOBJ fill = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Ellipse(dc, sx - mark, top - 2 - 2 * mark, sx + mark + 1, top - 1);
            SelectObject(dc, fill);
        } else {
            const int cy = dotY(fret);
            Ellipse(dc, sx - radius, cy - radius, sx + radius + 1, cy + radius + 1);
            // Overwritten by each later fingered string, so the label shows the fret of the last
            // one, level with its dot.
            labelFret = fret;
            labelY = cy + radius + 1;
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);

    if (base != 0 && labelFret >= 0) {
        CString label;
        label.Format(u"%d fr.", labelFret);
        const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
        TextOutW(dc, left + w + stringSpacing, labelY, label.GetString(), label.GetLength());
        SetTextAlign(dc, oldAlign);
    }

    // Barres: one arc over the dots of a finger from its first string to its last.
    for (int finger = 1; finger <= 5; ++finger) {
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i) {
            if (chord.GetSecond(i) != finger || chord.GetFirst(i) < 0) continue;
            if (first < 0) first = i;
            last = i;
        }
        if (first < 0 || first == last) continue;
        const int x1 = left + first * stringSpacing;
        const int x2 = left + last * stringSpacing;
        const int cy = dotY(chord.GetFirst(first));
        const int rise = radius + fretSpacing / 2;
        // Arc runs counter-clockwise by default, so starting at the right end and finishing at the
        // left draws only the upper half of the ellipse.
        Arc(dc, x1, cy - rise, x2 + 1, cy + rise, x2, cy, x1, cy);
    }

    DrawChordName(dc, x, top - 3 * fretSpacing / 4, chord.name.GetString());
    // Neither object is selected any more, since the old pen and brush went back before the label
    // was drawn; GDI does not delete a pen or brush that is still selected.
    if (hiPen) DeleteObject(hiPen);
    if (hiBrush) DeleteObject(hiBrush);
}
