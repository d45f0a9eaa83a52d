/*
 * Uses the registered glyph drawer when there is one, else draws the number centred on one line,
 * and then puts back the text colour and background mode it changed in the caller's DC.
 */
#include "ui/shell/meter_note.h"

#include "interfaces/note_glyph.h"
#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"

void DrawMeterDenominator(HDC dc, const RECT& rect, std::int32_t denominator, COLORREF colour) {
    if (INoteGlyphDrawer* drawer = GetNoteGlyphDrawer()) {
        drawer->DrawNoteGlyph(dc, rect, denominator, colour);
        return;
    }
    CString text;
    text.Format(u"%d", denominator);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    RECT at = rect;
    DrawTextW(dc, text.GetString(), text.GetLength(), &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
}
