/*
 * Creates the notation's fonts and measures the glyphs from which the drawing sizes come.
 * CNotationFonts::Create makes the music font first, takes head width and staff space from it, and
 * only then makes the text fonts, whose heights are fractions of that staff space. Measuring asks
 * the system for outline metrics and, if that fails, draws the glyph into a monochrome bitmap and
 * looks for inked rows. Two display-based helpers measure at a very large font height, one to fill
 * the settings' glyph ratios and one to give previews a base for scaling. A program-wide print
 * flag selects which point size Create uses.
 */
#include "ui/views/notation/draw/notation_fonts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/system/muldiv.h"
#include "ui/framework/app/base_app.h"

namespace {

// Shared by every font set and by the event colouring, which shows no highlight colours while it
// is set.
BOOL g_printJobActive = FALSE;

// The height at which the design ratios are measured: large enough that a pixel is lost in it.
constexpr int kRatioFontHeight = -32000;

// Copies at most one character less than the field holds, so the terminator always fits and a
// longer name is cut. A null face leaves an empty name.
void copyFace(LOGFONTW& lf, LPCWSTR face) {
    std::size_t n = 0;
    for (; face && face[n] && n + 1 < sizeof(lf.lfFaceName) / sizeof(WCHAR); ++n) lf.lfFaceName[n] = face[n];
    lf.lfFaceName[n] = 0;
}

// A negative height asks for the size of the characters themselves, a positive one for the cell
// including internal leading; callers here pass negative values.
LOGFONTW musicFontSpec(int height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    copyFace(lf, kMusicFontFace);
    return lf;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative.
std::int16_t clampShort(std::int32_t v) {
    return static_cast<std::int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// The bitmap measurement: the character drawn black on white into a monochrome picture of its
// text extent; the first and the last inked row give the height.
BOOL measureFromPicture(HDC dc, WCHAR ch, GlyphBox* box) {
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return FALSE;
    // The memory DC starts with a default font, so the font under measurement is taken over from
    // dc. It still belongs to the caller and is only deselected at the end.
    HGDIOBJ oldFont = SelectObject(mem, GetCurrentObject(dc, OBJ_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(mem, &ch, 1, &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(mem, &tm);
    const int cx = std::max<LONG>(1, extent.cx);
    const int cy = std::max<LONG>(1, extent.cy);
    HBITMAP picture = CreateBitmap(cx, cy, 1, 1, nullptr);
    // Rows of a device-independent bitmap are padded to 32 bits: 33 pixels need ((33 + 31) / 32) *
    // 4 = 8 bytes.
    const int rowBytes = ((cx + 31) / 32) * 4;
    std::vector<std::uint8_t> bits;
    BOOL ok = picture != nullptr;
    if (ok) {
        try {
            bits.assign(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(cy), 0);
        } catch (const std::bad_alloc&) {
            ok = FALSE;
        }
    }
    if (ok) {
        HGDIOBJ oldBitmap = SelectObject(mem, picture);
        PatBlt(mem, 0, 0, cx, cy, WHITENESS);
        SetTextColor(mem, RGB(0, 0, 0));
        SetBkMode(mem, TRANSPARENT);
        SetTextAlign(mem, TA_LEFT | TA_TOP);
        TextOutW(mem, 0, 0, &ch, 1);
        // GetDIBits requires that the bitmap is not selected into a DC, so it is taken out before
        // its bits are read.
        SelectObject(mem, oldBitmap);
        // BITMAPINFO has room for one colour entry, but a one-bit picture has two, and GetDIBits
        // writes both.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = cx;
        // A negative height asks for top-down rows, so row 0 in the buffer is the top row of the
        // glyph.
        info.header.biHeight = -cy;
        info.header.biPlanes = 1;
        info.header.biBitCount = 1;
        GetDIBits(mem, picture, 0, static_cast<UINT>(cy), bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                  DIB_RGB_COLORS);
        // The padding after the last pixel of each row counts as white.
        if (cx % (rowBytes * 8) != 0) {
            // Without this, padding bits left at 0 would look like ink in every row, and the
            // height would come out as the full cell.
            for (int y = 0; y < cy; ++y) {
                std::uint8_t* row = bits.data() + static_cast<std::size_t>(y) * rowBytes;
                for (int x = cx; x < rowBytes * 8; ++x) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        int first = -1, last = -1;
        for (std::size_t i = 0; i < bits.size(); ++i) {
            // A byte of 255 is eight white pixels; any other value holds ink, and dividing its
            // index by the row length gives the row.
            if (bits[i] == 255) continue;
            const int rowOf = static_cast<int>(i / static_cast<std::size_t>(std::max(1, rowBytes)));
            if (first < 0) first = rowOf;
            last = rowOf;
        }
        box->width = cx;
        // No inked pixel: no height (and no origin below the ascent).
        box->height = first < 0 ? 0 : last - first + 1;
        box->originX = 0;
        // The text was drawn from its top edge, so the baseline lies tmAscent rows down. With an
        // ascent of 20 and first ink in row 8, the box starts 12 above the baseline.
        box->originY = first < 0 ? 0 : tm.tmAscent - first;
        box->advanceX = clampShort(cx);
        box->advanceY = 0;
    }
    if (picture) DeleteObject(picture);
    SelectObject(mem, oldFont);
    DeleteDC(mem);
    return ok;
}

}  // namespace

// Clears the box first, so a failed measurement leaves zeros. A null box gives FALSE.
BOOL MeasureGlyphBox(HDC dc, WCHAR ch, GlyphBox* box) {
    if (!box) return FALSE;
    *box = GlyphBox{};
    GLYPHMETRICS gm{};
    MAT2 identity{};
    // GetGlyphOutlineW needs a transformation matrix even when only metrics are wanted; ones on
    // the diagonal leave the glyph unchanged.
    identity.eM11.value = 1;
    identity.eM22.value = 1;
    if (GetGlyphOutlineW(dc, ch, GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR) {
        box->width = static_cast<std::int32_t>(gm.gmBlackBoxX);
        box->height = static_cast<std::int32_t>(gm.gmBlackBoxY);
        box->originX = gm.gmptGlyphOrigin.x;
        box->originY = gm.gmptGlyphOrigin.y;
        box->advanceX = gm.gmCellIncX;
        box->advanceY = gm.gmCellIncY;
    } else if (!measureFromPicture(dc, ch, box)) {
        return FALSE;
    }
    // In MM_TEXT a logical unit is one device pixel, so no conversion is needed.
    if (GetMapMode(dc) != MM_TEXT) {
        // Device sizes to logical ones, each as a vector from device (0, 0).
        auto toLogical = [&](std::int32_t& x, std::int32_t& y) {
            // Converting two points and subtracting them cancels the window and viewport origins,
            // which must not shift a size.
            POINT p[2] = {{0, 0}, {x, y}};
            DPtoLP(dc, p, 2);
            x = p[1].x - p[0].x;
            y = p[1].y - p[0].y;
        };
        toLogical(box->width, box->height);
        toLogical(box->originX, box->originY);
        std::int32_t ax = box->advanceX, ay = box->advanceY;
        toLogical(ax, ay);
        box->advanceX = clampShort(ax);
        box->advanceY = clampShort(ay);
    }
    return TRUE;
}

// Narrows the box to 16 bits with saturation, and gives {0, 0} if measuring fails.
GlyphSize MeasureGlyph(HDC dc, WCHAR ch) {
    GlyphBox box;
    if (!MeasureGlyphBox(dc, ch, &box)) return {};
    return GlyphSize{clampShort(box.width), clampShort(box.height)};
}

BOOL MeasureGlyphRatios(StaffViewSettings& settings) {
    const LOGFONTW spec = musicFontSpec(kRatioFontHeight);
    HFONT font = CreateFontIndirectW(&spec);
    if (!font) return FALSE;
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) {
        DeleteObject(font);
        return FALSE;
    }
    HGDIOBJ old = SelectObject(dc, font);
    const GlyphSize head = MeasureGlyph(dc, kHeadGlyph);
    // Checked before anything is written, because the head sizes are the divisors below and the
    // old ratios must survive a failure.
    const BOOL ok = head.width > 0 && head.height > 0;
    if (ok) {
        for (int i = 0; i < 6; ++i) {
            const GlyphSize g = MeasureGlyph(dc, kMeasuredGlyphs[i]);
            // Ratios are in 128ths of the filled head: a glyph 1.5 times as wide as the head is
            // stored as 192.
            settings.GlyphRatios[i][0] = clampShort(MulDiv(g.width, 128, head.width));
            settings.GlyphRatios[i][1] = clampShort(MulDiv(g.height, 128, head.height));
        }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return ok;
}

HFONT CreateMusicFont(int height) {
    const LOGFONTW spec = musicFontSpec(height);
    return CreateFontIndirectW(&spec);
}

// The result is cached for the whole run after the first success, so the preview code can call
// this on each draw at little cost.
GlyphSize MusicHeadAtRatioHeight() {
    static GlyphSize measured;
    if (measured.width > 0 && measured.height > 0) return measured;
    HFONT font = CreateMusicFont(kRatioFontHeight);
    HDC dc = font ? CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr) : nullptr;
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font);
        const GlyphSize head = MeasureGlyph(dc, kHeadGlyph);
        // Kept only once the font answered: a missing font is measured again later.
        if (head.width > 0 && head.height > 0) measured = head;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    if (font) DeleteObject(font);
    return measured;
}

void SetNotationPrintJobActive(BOOL active) { g_printJobActive = active ? TRUE : FALSE; }
BOOL IsNotationPrintJobActive() { return g_printJobActive; }

// MusicFont must exist already. The order of GlyphSizes follows kMeasuredGlyphs, and the drawing
// code relies on it: index 1 is the half head, index 4 the whole head.
BOOL CNotationFonts::MeasureMetrics(HDC dc) {
    HGDIOBJ old = SelectObject(dc, MusicFont);
    const GlyphSize head = MeasureGlyph(dc, kHeadGlyph);
    HeadWidth = head.width;
    StaffSpace = head.height;
    for (int i = 0; i < 6; ++i) GlyphSizes[i] = MeasureGlyph(dc, kMeasuredGlyphs[i]);
    if (old) SelectObject(dc, old);
    return HeadWidth > 0 && StaffSpace > 0;
}

LOGFONTW CNotationFonts::MakeTextFontSpec(const FontDesc& font) const {
    LOGFONTW lf{};
    // The size counts 128ths of a staff space, so text grows with the staff: size 256 with a staff
    // space of 8 gives height -16.
    lf.lfHeight = -MulDiv(font.size, StaffSpace, 128);
    lf.lfWeight = font.bold > 0 ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = font.italic;
    lf.lfCharSet = static_cast<BYTE>(font.charset);
    lf.lfOutPrecision = OUT_TT_PRECIS;
    copyFace(lf, font.face.GetString());
    return lf;
}

BOOL CNotationFonts::Create(const StaffViewSettings& settings, HDC dc, int displayPointSize) {
    // A set built again replaces the old one instead of leaking it.
    Delete();
    if (!dc) return FALSE;
    if (!(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT)) {
        if (CBaseApp* app = GetBaseApp()) app->ShowMessage(kNotGraphicPrinterText, 0);
        return FALSE;
    }
    const int points = IsNotationPrintJobActive() ? static_cast<int>(settings.PrintPointSize) : displayPointSize;
    // A point is 1/72 inch: 24 points at 96 dots per inch give 24 * 96 / 72 = 32.
    const LOGFONTW music = musicFontSpec(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72));
    MusicFont = CreateFontIndirectW(&music);
    if (!MusicFont) return FALSE;
    // Without ink in the filled head every size would be 0 and every drawing would divide by it.
    if (!MeasureMetrics(dc)) return FALSE;

    auto make = [](HFONT& slot, const LOGFONTW& lf) {
        slot = CreateFontIndirectW(&lf);
        return slot != nullptr;
    };
    // Everything from here on needs the StaffSpace just measured. A failure returns at once, and
    // the fonts already made stay until Delete runs.
    if (!make(TrackFont, MakeTextFontSpec(settings.FontTrack))) return FALSE;
    if (!make(MeasNumFont, MakeTextFontSpec(settings.FontMeasNum))) return FALSE;
    if (!make(TupletFont, MakeTextFontSpec(settings.FontTuplet))) return FALSE;
    if (!make(TablatureFont, MakeTextFontSpec(settings.FontTablature))) return FALSE;
    if (!make(LyricFont, MakeTextFontSpec(settings.FontLyric))) return FALSE;
    // The two expression fonts share one description and differ only in weight, so the bold
    // setting of the description has no effect here.
    LOGFONTW expr = MakeTextFontSpec(settings.FontExpr);
    expr.lfWeight = FW_NORMAL;
    if (!make(ExprFont, expr)) return FALSE;
    // The cached extent belonged to the previous font, and -1 marks it as not yet measured.
    ExprEmWidth = -1;
    ExprEmHeight = -1;
    expr.lfWeight = FW_BOLD;
    if (!make(ExprBoldFont, expr)) return FALSE;
    if (!make(ChordTextFont, MakeTextFontSpec(settings.FontChordText))) return FALSE;

    return make(ParenFont, MakeFaceFontSpec()) ? TRUE : FALSE;
}

LOGFONTW CNotationFonts::MakeFaceFontSpec() const {
    LOGFONTW lf{};
    // One and a half staff spaces: a StaffSpace of 8 gives 3 * 8 / 2 = 12.
    lf.lfHeight = -(3 * StaffSpace / 2);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    copyFace(lf, LoadResString(kIdsNotationTextFace));
    return lf;
}

// Clearing each handle lets this run again without deleting twice, as happens when Create is
// followed by the destructor. The measured sizes keep their old values.
void CNotationFonts::Delete() {
    for (HFONT* slot : {&MusicFont, &TrackFont, &MeasNumFont, &TupletFont, &TablatureFont, &LyricFont, &ExprFont,
                        &ExprBoldFont, &ChordTextFont, &ParenFont}) {
        if (*slot) DeleteObject(*slot);
        *slot = nullptr;
    }
}
