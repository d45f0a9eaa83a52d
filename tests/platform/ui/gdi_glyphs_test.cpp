// Glyph metrics, symbol faces the system lacks, private font files, the display DC, device
// traits and elliptical arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// A white 32-bit canvas in its own memory DC.
struct GlyphCanvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp;
    HGDIOBJ old;
    int w, h;
    GlyphCanvas(int width, int height) : w(width), h(height) {
        // The high byte is set too, but inked() and ink() look only at the low 24 bits. The vector
        // dies with the constructor, so the canvas relies on CreateBitmap taking its own copy of
        // the pixels.
        std::vector<std::uint32_t> white(static_cast<std::size_t>(width) * height, 0xFFFFFFFFu);
        bmp = CreateBitmap(width, height, 1, 32, white.data());
        old = SelectObject(dc, bmp);
    }
    ~GlyphCanvas() {
        // A bitmap can't be deleted while a DC holds it, so the DC's first bitmap goes back in
        // before bmp is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    // Any shade short of pure white counts, so the grey edge pixels of smoothed glyphs are ink
    // too.
    bool inked(int x, int y) const { return (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF; }
    // The inked box: left, top, right, bottom inclusive; right < 0 when nothing is inked.
    RECT ink() const {
        // The box starts inside out so that the first inked pixel sets all four sides: on an 80 x
        // 80 canvas {80, 80, -1, -1} and a pixel at (20, 30) give {20, 30, 20, 30}.
        RECT r{w, h, -1, -1};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (inked(x, y)) r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y),
                                          std::max<LONG>(r.right, x), std::max<LONG>(r.bottom, y)};
        return r;
    }
};

HFONT glyphFont(LPCWSTR face, int height, BYTE charset) {
    LOGFONTW lf{};
    // The callers pass a negative height, which asks for that em size rather than a cell height.
    lf.lfHeight = height;
    lf.lfCharSet = charset;
    // The extra one copies the terminating zero. lfFaceName holds 32 units, so a face name may
    // have at most 31.
    std::char_traits<WCHAR>::copy(lf.lfFaceName, face, std::char_traits<WCHAR>::length(face) + 1);
    return CreateFontIndirectW(&lf);
}

class GdiGlyphs : public WindowTest {};

TEST_F(GdiGlyphs, GlyphMetricsAreTheInkTextOutputDraws) {
    GlyphCanvas c(80, 80);
    HFONT font = glyphFont(u"DejaVu Serif", -40, DEFAULT_CHARSET);
    HGDIOBJ old = SelectObject(c.dc, font);
    // 'j' inks left of the pen position.
    for (WCHAR ch : std::u16string(u"Hgj.")) {
        SCOPED_TRACE(static_cast<char>(ch));
        // Without this wipe ink() would return the box around this letter and the ones before it.
        PatBlt(c.dc, 0, 0, 80, 80, WHITENESS);
        // With baseline alignment the pen position (20, 50) is the glyph origin, so the metrics
        // below compare directly with the ink.
        SetTextAlign(c.dc, TA_BASELINE | TA_LEFT);
        TextOutW(c.dc, 20, 50, &ch, 1);
        const RECT ink = c.ink();
        GLYPHMETRICS gm{};
        ASSERT_NE(GetGlyphOutlineW(c.dc, ch, GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
        // Both sides of the ink box are inclusive: ink in columns 22 to 48 is 27 wide.
        EXPECT_EQ(gm.gmBlackBoxX, static_cast<UINT>(ink.right - ink.left + 1));
        EXPECT_EQ(gm.gmBlackBoxY, static_cast<UINT>(ink.bottom - ink.top + 1));
        EXPECT_EQ(gm.gmptGlyphOrigin.x, ink.left - 20);
        // The origin's y counts upwards from the baseline while canvas rows count downwards, so a
        // top row of 21 must give 29.
        EXPECT_EQ(gm.gmptGlyphOrigin.y, 50 - ink.top);
        SIZE extent{};
        GetTextExtentPoint32W(c.dc, &ch, 1, &extent);
        // The cell increment is the advance to the next character, so it is held against the text
        // extent and not the ink.
        EXPECT_EQ(gm.gmCellIncX, extent.cx);
    }
    // Another format, a transformation other than the identity, a device without outlines.
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineW(c.dc, u'H', 2, &gm, 0, nullptr, nullptr), GDI_ERROR);
    MAT2 doubled{};
    // Only the integer parts are set; the matrix stretches 2 across and 1 down.
    doubled.eM11.value = 2;
    doubled.eM22.value = 1;
    EXPECT_EQ(GetGlyphOutlineW(c.dc, u'H', GGO_METRICS, &gm, 0, nullptr, &doubled), GDI_ERROR);
    // This changes the DC for good, so it comes after the calls that need outlines. The failing
    // call that follows has the arguments that succeeded for 'H' in the loop.
    ASSERT_TRUE(SetDeviceTraits(c.dc, RC_BITBLT, FALSE));
    EXPECT_EQ(GetGlyphOutlineW(c.dc, u'H', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetDeviceCaps(c.dc, RASTERCAPS), RC_BITBLT);
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST_F(GdiGlyphs, ASymbolFaceTheSystemLacksDrawsAndInksNothing) {
    GlyphCanvas c(80, 60);
    HFONT symbol = glyphFont(u"No Such Symbol Face", -30, SYMBOL_CHARSET);
    HFONT text = glyphFont(u"No Such Text Face", -30, DEFAULT_CHARSET);
    HGDIOBJ old = SelectObject(c.dc, symbol);
    TextOutW(c.dc, 5, 5, u"qH", 2);
    // ink() leaves right at -1 when it finds no pixel.
    EXPECT_LT(c.ink().right, 0);
    GLYPHMETRICS gm{};
    // The call succeeds with an empty box; a missing symbol face is not an error.
    ASSERT_NE(GetGlyphOutlineW(c.dc, u'q', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(gm.gmBlackBoxX, 0u);
    EXPECT_EQ(gm.gmBlackBoxY, 0u);
    SIZE extent{};
    GetTextExtentPoint32W(c.dc, u"qH", 2, &extent);
    EXPECT_EQ(extent.cx, 0);
    // A text face falls back to the system's sans face and draws.
    SelectObject(c.dc, text);
    TextOutW(c.dc, 5, 5, u"qH", 2);
    // The symbol font left the canvas white, so any ink here comes from the text face.
    EXPECT_GE(c.ink().right, 0);
    SelectObject(c.dc, old);
    DeleteObject(symbol);
    DeleteObject(text);
}

TEST_F(GdiGlyphs, PrivateFontFilesAndTheDisplayContext) {
    // The result is the number of fonts added, so 0 means failure.
    EXPECT_EQ(AddFontResourceExW(u"/nonexistent/font.ttf", FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(AddFontResourceExW(nullptr, FR_PRIVATE, nullptr), 0);
    EXPECT_FALSE(RemoveFontResourceExW(u"/nonexistent/font.ttf", FR_PRIVATE, nullptr));
    HDC display = CreateDCW(u"display", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
    // RASTERCAPS is a set of bits, and only this one is tested.
    EXPECT_TRUE(GetDeviceCaps(display, RASTERCAPS) & RC_BITBLT);
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"Printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCW(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(GdiGlyphs, ArcsRunCounterClockwiseBetweenTheirRadials) {
    // Box 10..51 x 10..51: centre (30, 30), radius 20.
    GlyphCanvas upper(60, 60);
    SelectObject(upper.dc, GetStockObject(BLACK_PEN));
    // The last two points give the start and end radials from the centre, here towards the right
    // and the left. Rows grow downwards, so counter-clockwise from the right goes up over the top.
    ASSERT_TRUE(Arc(upper.dc, 10, 10, 51, 51, 50, 30, 10, 30));  // right to left over the top
    // Two rows are accepted because rounding may put the outline on either.
    EXPECT_TRUE(upper.inked(30, 10) || upper.inked(30, 11));
    EXPECT_FALSE(upper.inked(30, 50) || upper.inked(30, 49));
    // The ends lie on the centre row 30, with one row of slack.
    EXPECT_LE(upper.ink().bottom, 31);
    GlyphCanvas lower(60, 60);
    SelectObject(lower.dc, GetStockObject(BLACK_PEN));
    ASSERT_TRUE(Arc(lower.dc, 10, 10, 51, 51, 10, 30, 50, 30));  // left to right under the bottom
    EXPECT_TRUE(lower.inked(30, 50) || lower.inked(30, 49));
    EXPECT_GE(lower.ink().top, 29);
    // Only the pen: the brush fills nothing; equal radials give the whole outline.
    GlyphCanvas whole(60, 60);
    SelectObject(whole.dc, GetStockObject(BLACK_PEN));
    SelectObject(whole.dc, GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Arc(whole.dc, 10, 10, 51, 51, 50, 30, 50, 30));
    // The black brush would have darkened the centre if Arc filled its shape.
    EXPECT_FALSE(whole.inked(30, 30));
    EXPECT_TRUE(whole.inked(30, 10) || whole.inked(30, 11));
    EXPECT_TRUE(whole.inked(30, 50) || whole.inked(30, 49));
    // A null pen draws nothing.
    GlyphCanvas none(60, 60);
    SelectObject(none.dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(Arc(none.dc, 10, 10, 51, 51, 50, 30, 10, 30));
    EXPECT_LT(none.ink().right, 0);
}

}  // namespace
