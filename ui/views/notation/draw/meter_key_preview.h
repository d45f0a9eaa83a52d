// The small picture of a meter and key the transport bar's meter/key button shows: five staff
// lines, the key signature on a treble staff and the time signature, in the largest size of the
// music font that fits the rectangle; and the note symbols of the meter displays.
// User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/meter_key_preview.h"
#include "interfaces/note_glyph.h"
#include "platform/ui/gdi.h"

struct CMeterEntry;

namespace notation {

// FALSE, with nothing drawn, when no font size fits or the font cannot be made. The pen and
// the text take the DC's text colour, the lines a brush of two thirds of it.
BOOL DrawMeterKeyPreview(HDC dc, const RECT& rect, const CMeterEntry& meter);

// The preview as the transport bar reaches it.
class CMeterKeyPreviewDrawer final : public IMeterKeyPreviewDrawer {
public:
    BOOL DrawMeterKeyPreview(HDC__* dc, const RECT& rect, std::int32_t beats, std::int32_t denominatorCode,
                             std::int32_t key) override;
};

// A note-value symbol (1 whole, 2 half, 4 quarter, 8 eighth, 16 sixteenth, 32 thirty-second) for
// the meter displays' denominators: the head, an up stem and its flags in the largest size of the
// music font that fits the rectangle, centred in it. Other values, and rectangles too small for
// any size, show the number instead.
class CNoteGlyphDrawer final : public INoteGlyphDrawer {
public:
    void DrawNoteGlyph(HDC__* dc, const RECT& rect, std::int32_t noteValue, DWORD colour) override;
};

}  // namespace notation
