// The notation's font set: the music font "ZrbNote" at the current point size, eight text fonts,
// and the sizes every notation drawing derives from: the head width (the filled head's width)
// and the staff space (its inked height). Built for one device context from the staff settings;
// the staff view owns one set and rebuilds it when the device or the size changes. Also the
// glyph measurements the set is made with and the program-wide "print job active" flag.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "ui/views/notation/layout/staff_view_settings.h"

// The private music font: its face and the file the program installs at start-up.
inline constexpr WCHAR kMusicFontFace[] = u"ZrbNote";
inline constexpr WCHAR kMusicFontFile[] = u"ZrbNote.ttf";
// The glyphs whose sizes the set keeps, in order: double flat, half head, sharp, bass clef,
// whole head, pedal down.
inline constexpr WCHAR kMeasuredGlyphs[6] = {u'a', u'h', u'#', u'?', u'w', u'P'};
// The filled note head, from which head width and staff space are taken.
inline constexpr WCHAR kHeadGlyph = u'q';
// The message shown for a device that cannot take bitmaps.
inline constexpr WCHAR kNotGraphicPrinterText[] = u"IDS_ERR_NOT_GRAPHIC_PRINTER";

struct GlyphSize {
    std::int16_t width = 0;
    std::int16_t height = 0;
};

// A glyph's metrics in the DC's logical units: black box, its top-left from the pen position
// (y up) and the advance.
struct GlyphBox {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    std::int16_t advanceX = 0;
    std::int16_t advanceY = 0;
};

// The black-box size of one glyph of the font selected into dc ({0, 0} when it cannot be
// measured).
GlyphSize MeasureGlyph(HDC dc, WCHAR ch);
// The glyph's metrics from the system's outline metrics, else from a picture of the glyph
// (the ink's rows; a glyph without ink has height 0). FALSE only when the picture's memory
// cannot be had.
BOOL MeasureGlyphBox(HDC dc, WCHAR ch, GlyphBox* box);
// Fills the design ratios of the settings from "ZrbNote" at height -32000 on the display.
// FALSE, with the ratios as they were, when the font cannot be made or its filled head has no
// ink (the font is missing).
BOOL MeasureGlyphRatios(StaffViewSettings& settings);

// "ZrbNote" at a font height (symbol character set, TrueType precision); null when it cannot be
// made.
HFONT CreateMusicFont(int height);
// Width and inked height of the filled head at height -32000 on the display, measured once the
// font answers ({0, 0} while it does not).
GlyphSize MusicHeadAtRatioHeight();

// Printing sets this while a print job runs: the notation then uses the printed point size.
void SetNotationPrintJobActive(BOOL active);
BOOL IsNotationPrintJobActive();

class CNotationFonts {
public:
    CNotationFonts() = default;
    CNotationFonts(const CNotationFonts&) = delete;
    CNotationFonts& operator=(const CNotationFonts&) = delete;
    ~CNotationFonts() { Delete(); }

    // Builds the set for dc with the settings' fonts (the fonts of an earlier set are deleted): the music font at the settings'
    // PrintPointSize while a print job is active, else at displayPointSize. FALSE (with the
    // fonts made so far kept) for a device without bit-block transfer (after the message),
    // when the music font's filled head has no ink (the font is missing: every size would be
    // 0) or when a font cannot be made.
    BOOL Create(const StaffViewSettings& settings, HDC dc, int displayPointSize);
    // Deletes every font that exists and clears its handle.
    void Delete();
    // With MusicFont selected into dc (restored after): head width and staff space from the
    // filled head and the six glyph sizes. FALSE when the filled head has no ink.
    BOOL MeasureMetrics(HDC dc);
    // How a text font is made: height -(size x StaffSpace / 128), weight 700 when bold,
    // italic, character set and face of the description, TrueType precision.
    LOGFONTW MakeTextFontSpec(const FontDesc& font) const;
    // The program's text face at 1.5 staff spaces, weight 400, TrueType precision: the
    // parentheses' font, and the base of the other notation texts drawn in that face.
    LOGFONTW MakeFaceFontSpec() const;

    HFONT MusicFont = nullptr;
    HFONT TrackFont = nullptr;
    HFONT MeasNumFont = nullptr;
    HFONT TupletFont = nullptr;
    HFONT TablatureFont = nullptr;
    HFONT LyricFont = nullptr;
    HFONT ExprFont = nullptr;
    HFONT ExprBoldFont = nullptr;
    HFONT ChordTextFont = nullptr;
    HFONT ParenFont = nullptr;
    std::int16_t HeadWidth = 0;
    std::int16_t StaffSpace = 0;
    GlyphSize GlyphSizes[6] = {};
    // The extent of "M" in ExprFont; -1 until an expression is first drawn.
    std::int16_t ExprEmWidth = -1;
    std::int16_t ExprEmHeight = -1;
};
