#include "ui/views/notation/draw/meter_key_preview.h"

#include <algorithm>
#include <cstdlib>

#include "model/time/meter_map.h"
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
    const std::int32_t roomH = (rect.bottom - rect.top - 1) / 6;
    if (roomW <= 0 || roomH <= 0)
        return FALSE;
    const std::int64_t byWidth = std::int64_t{roomW} * 32000 / design.width;
    const std::int64_t byHeight = std::int64_t{roomH} * 32000 / design.height;
    std::int32_t height = -static_cast<std::int32_t>(std::min(byWidth, byHeight));
    if (height >= 0)
        return FALSE;

    HGDIOBJ oldFont = nullptr;
    HFONT font = nullptr;
    std::int32_t w = 0, s = 0, sharpW = 0;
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
    auto twoThirds = [ink](int shift) { return static_cast<int>((ink >> shift) & 0xFF) * 2 / 3; };
    HBRUSH brush = CreateSolidBrush(RGB(twoThirds(0), twoThirds(8), twoThirds(16)));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);

    for (std::int32_t line = 2; line <= 6; ++line)
        FillLine(dc, rect.left, rect.top + line * s, rect.right, rect.top + line * s);
    const std::int32_t signs = std::abs(meter.key);
    DrawKeySignature(dc, rect.left + w / 2, meter.key, signs, false, kClefTreble, g_staffBase + 10,
                     rect.top + 2 * s, sharpW, s);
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
    return notation::DrawMeterKeyPreview(dc, rect, meter);
}

}  // namespace notation
