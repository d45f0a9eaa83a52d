/*
 * Checks the music font and the set of fonts sized from it, mostly by scaling known glyph sizes in
 * font units to the pixel size in use and comparing them with what is measured. The tests begin
 * with the font itself, go on to CNotationFonts::Create for display and print, and then take away
 * what Create relies on: block transfer, outline metrics and the font. Settings are loaded before
 * Create, which also needs a device context, here that of a small memory canvas. The print job
 * flag and the registered font outlive a test, so whatever changes them must put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/system/muldiv.h"
#include "platform/ui/gdi.h"
#include "tests/support/dib_canvas.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

using vexil_test::DibCanvas;
using vexil_test::NotationTest;

class NotationFontsTest : public NotationTest {
protected:
    // Clears the print flag here and not only in the test body, because a failed ASSERT leaves the
    // body early and later tests would then build printed sizes.
    void TearDown() override {
        SetNotationPrintJobActive(FALSE);
        NotationTest::TearDown();
    }
    // Reads back the description the font was created with, so the height is the one asked for:
    // negative values are em heights in pixels.
    static LOGFONTW specOf(HFONT font) {
        LOGFONTW lf{};
        GetObjectW(font, sizeof(lf), &lf);
        return lf;
    }
    // A negative height sets the em and not the cell, so -2048 draws this font at one pixel per
    // unit. The caller deletes the font.
    static HFONT musicFont(int height) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfCharSet = SYMBOL_CHARSET;
        lf.lfOutPrecision = OUT_TT_PRECIS;
        // Eight characters are the seven letters of the face name and its terminator.
        std::char_traits<WCHAR>::copy(lf.lfFaceName, kMusicFontFace, 8);
        return CreateFontIndirectW(&lf);
    }
    // The rows of the canvas holding a pixel that is not white.
    static int inkedRows(HDC dc, int width, int height) {
        int rows = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The mask keeps the three colour bytes. A pixel that cannot be read gives
                // CLR_INVALID, which masks to white and so counts as blank.
                if ((GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    }
};

TEST_F(NotationFontsTest, TheGeneratedFontIsZrbNoteWithInkOnEveryCodePointOfTheMap) {
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    HFONT font = musicFont(-2048);
    HGDIOBJ old = SelectObject(dc, font);
    WCHAR face[32] = {};
    GetTextFaceW(dc, 32, face);
    // Windows font mapping silently substitutes another face for a missing one, so the name is
    // checked before any glyph is measured.
    EXPECT_EQ(std::u16string(face), u"ZrbNote");
    const std::u16string map = u"qhwcejdflrstun a#b!&OB?@QP*0123456789";
    // Heads, rests and digits have the middle of their ink on the baseline (within a unit of the
    // 2048-unit em, drawn here at one pixel per unit).
    const std::u16string centred = u"qhwrstu0123456789";
    for (WCHAR ch : map) {
        if (ch == u' ') continue;
        SCOPED_TRACE(static_cast<char>(ch));
        GlyphBox box;
        ASSERT_TRUE(MeasureGlyphBox(dc, ch, &box));
        EXPECT_GT(box.width, 0);
        EXPECT_GT(box.height, 0);
        if (centred.find(ch) != std::u16string::npos) {
            // The bottom is originY - height, so top plus bottom is 2 * originY - height. A head
            // 390 high with its top at 195 gives 0; the limit of 2 on this doubled value is one
            // unit of the centre.
            const int twiceCentre = 2 * box.originY - box.height;  // top + bottom, y up
            EXPECT_LE(std::abs(twiceCentre), 2);
        }
    }
    // A font must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(font);
    // The filled head's inked height is 6094/32000 of the em.
    font = musicFont(-32000);
    old = SelectObject(dc, font);
    EXPECT_NEAR(MeasureGlyph(dc, kHeadGlyph).height, 6094, 1);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

TEST_F(NotationFontsTest, DisplayAndPrintedSizesGiveTheMusicFontsHeight) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    DibCanvas canvas(10, 10);
    {
        CNotationFonts fonts;
        ASSERT_TRUE(fonts.Create(s, canvas.dc.GetSafeHdc(), 26));
        // 26 points at 96 dots per inch are 34.67 pixels, rounded to 35.
        EXPECT_EQ(specOf(fonts.MusicFont).lfHeight, -35);
        EXPECT_EQ(specOf(fonts.MusicFont).lfCharSet, SYMBOL_CHARSET);
    }
    SetRastralSizePrint(s, 8);
    SetNotationPrintJobActive(TRUE);
    CNotationFonts printed;
    ASSERT_TRUE(printed.Create(s, canvas.dc.GetSafeHdc(), 26));
    EXPECT_EQ(s.PrintPointSize, 13u);
    // With a print job active the height comes from the print size, 13 points, and not from the 26
    // passed in: 13 * 96 / 72 is 17.33, so 17.
    EXPECT_EQ(specOf(printed.MusicFont).lfHeight, -MulDiv(13, 96, 72));
    // Built again (the print job over), the set replaces its fonts: the old ones are gone.
    const HFONT before = printed.MusicFont;
    SetNotationPrintJobActive(FALSE);
    ASSERT_TRUE(printed.Create(s, canvas.dc.GetSafeHdc(), 26));
    EXPECT_EQ(specOf(printed.MusicFont).lfHeight, -35);
    // The system may give the new font the old handle value. Only if the values differ must the
    // old handle be dead, for which GetObjectType returns 0.
    EXPECT_EQ(GetObjectType(before), before == printed.MusicFont ? OBJ_FONT : 0u);
}

TEST_F(NotationFontsTest, MetricsMatchThePaintedHeadAndSizeTheTextFonts) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    DibCanvas canvas(60, 80);
    HDC dc = canvas.dc.GetSafeHdc();
    CNotationFonts fonts;
    ASSERT_TRUE(fonts.Create(s, dc, 26));
    // 390 of 2048 units high and 467 wide at an em of 35 pixels.
    EXPECT_NEAR(fonts.StaffSpace, 390 * 35 / 2048.0, 1.0);
    EXPECT_NEAR(fonts.HeadWidth, 467 * 35 / 2048.0, 1.0);
    // inkedRows counts everything that is not white, so the canvas has to be cleared before the
    // head is drawn.
    PatBlt(dc, 0, 0, 60, 80, WHITENESS);
    HGDIOBJ old = SelectObject(dc, fonts.MusicFont);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 10, 40, u"q", 1);
    SelectObject(dc, old);
    // The filled head is exactly as high as the space between two staff lines, so its painted rows
    // must equal StaffSpace without tolerance.
    EXPECT_EQ(inkedRows(dc, 60, 80), fonts.StaffSpace);
    // Every glyph size is measured; the whole head is wider than the filled one.
    for (const GlyphSize& g : fonts.GlyphSizes) EXPECT_GT(g.width * g.height, 0);
    EXPECT_GT(fonts.GlyphSizes[4].width, fonts.HeadWidth);
    // Text fonts: 192/128 of a staff space; the paren font 3/2 of one.
    EXPECT_EQ(specOf(fonts.LyricFont).lfHeight, -MulDiv(192, fonts.StaffSpace, 128));
    EXPECT_EQ(specOf(fonts.TupletFont).lfHeight, -MulDiv(256, fonts.StaffSpace, 128));
    // This height is truncated while MulDiv rounds: at a staff space of 7 the paren font gets 21 /
    // 2 = 10, but the lyric font gets 10.5 rounded to 11.
    EXPECT_EQ(specOf(fonts.ParenFont).lfHeight, -(3 * fonts.StaffSpace / 2));
    EXPECT_EQ(std::u16string(specOf(fonts.ParenFont).lfFaceName), u"DejaVu Serif");
    EXPECT_EQ(specOf(fonts.TrackFont).lfWeight, FW_BOLD);
    EXPECT_EQ(specOf(fonts.LyricFont).lfWeight, FW_NORMAL);
    // Create leaves both at -1, a value no measured size can have.
    EXPECT_EQ(fonts.ExprEmWidth, -1);
    EXPECT_EQ(fonts.ExprEmHeight, -1);
    fonts.Delete();
    EXPECT_EQ(fonts.MusicFont, nullptr);
    EXPECT_EQ(fonts.ParenFont, nullptr);
}

TEST_F(NotationFontsTest, ExpressionFontsIgnoreTheDescriptionsBoldByte) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    DibCanvas canvas(10, 10);
    for (std::uint8_t bold : {0, 1}) {
        s.FontExpr.bold = bold;
        CNotationFonts fonts;
        ASSERT_TRUE(fonts.Create(s, canvas.dc.GetSafeHdc(), 26));
        // The cast makes a failure print 0 or 1; a std::uint8_t would be printed as a character.
        EXPECT_EQ(specOf(fonts.ExprFont).lfWeight, FW_NORMAL) << int(bold);
        EXPECT_EQ(specOf(fonts.ExprBoldFont).lfWeight, FW_BOLD) << int(bold);
        EXPECT_EQ(specOf(fonts.ExprFont).lfItalic, 1);
    }
}

TEST_F(NotationFontsTest, ADeviceWithoutBitBlockTransferIsRefusedWithTheMessage) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    DibCanvas canvas(10, 10);
    // Only stretching is offered and RC_BITBLT is left out, which is enough for Create to refuse
    // the device, report once and leave no music font behind.
    ASSERT_TRUE(SetDeviceTraits(canvas.dc.GetSafeHdc(), RC_STRETCHBLT, TRUE));
    CNotationFonts fonts;
    EXPECT_FALSE(fonts.Create(s, canvas.dc.GetSafeHdc(), 26));
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages[0], u"IDS_ERR_NOT_GRAPHIC_PRINTER");
    EXPECT_EQ(fonts.MusicFont, nullptr);
}

TEST_F(NotationFontsTest, WithoutOutlineMetricsThePictureGivesTheInkedHeight) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    DibCanvas outline(10, 10);
    CNotationFonts byOutline;
    ASSERT_TRUE(byOutline.Create(s, outline.dc.GetSafeHdc(), 26));

    DibCanvas canvas(10, 10);
    HDC dc = canvas.dc.GetSafeHdc();
    ASSERT_TRUE(SetDeviceTraits(dc, RC_BITBLT | RC_STRETCHBLT, FALSE));
    GLYPHMETRICS gm{};
    // Confirms that outline metrics really fail on this canvas; otherwise both font sets would be
    // measured the same way and the comparison would prove nothing.
    ASSERT_EQ(GetGlyphOutlineW(dc, u'q', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
    CNotationFonts byPicture;
    ASSERT_TRUE(byPicture.Create(s, dc, 26));
    EXPECT_EQ(byPicture.StaffSpace, byOutline.StaffSpace);
    HGDIOBJ old = SelectObject(dc, byPicture.MusicFont);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The text cell is much taller than the head's ink, so this fails if the cell height is taken
    // for the glyph's.
    EXPECT_LT(byPicture.StaffSpace, tm.tmHeight / 2);
    // A character without ink has no height, and its top is not below the ascent.
    GlyphBox blank;
    ASSERT_TRUE(MeasureGlyphBox(dc, u' ', &blank));
    EXPECT_EQ(blank.height, 0);
    EXPECT_EQ(blank.originY, 0);
    SelectObject(dc, old);
}

TEST_F(NotationFontsTest, AMissingMusicFontIsADeviceTheNotationCannotDrawOn) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    const std::int16_t ratio = s.GlyphRatios[4][0];
    ASSERT_GT(ratio, 128);
    ASSERT_TRUE(RemoveFontResourceExW(vexil_test::musicFontPath().c_str(), FR_PRIVATE, nullptr));
    DibCanvas canvas(10, 10);
    CNotationFonts fonts;
    // Results are only stored while the font is gone. It is registered again before they are
    // checked, so a failed check cannot leave later tests without it.
    const BOOL created = fonts.Create(s, canvas.dc.GetSafeHdc(), 26);
    // 5 is a marker no real measurement gives here: it must survive the failed call and be
    // replaced by the true ratio once the font is back.
    s.GlyphRatios[4][0] = 5;
    const BOOL measured = MeasureGlyphRatios(s);
    ASSERT_GT(AddFontResourceExW(vexil_test::musicFontPath().c_str(), FR_PRIVATE, nullptr), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(fonts.HeadWidth, 0);
    EXPECT_FALSE(measured);
    EXPECT_EQ(s.GlyphRatios[4][0], 5);
    EXPECT_TRUE(MeasureGlyphRatios(s));
    EXPECT_EQ(s.GlyphRatios[4][0], ratio);
}

TEST_F(NotationFontsTest, DesignRatiosAreIn128thsOfTheFilledHead) {
    StaffViewSettings s;
    // The settings are not loaded first: the measurement fills the ratios by itself. Index 0 of an
    // entry is the width and 1 the height, so the whole head's 704 units give 704 * 128 / 467,
    // about 193.
    ASSERT_TRUE(MeasureGlyphRatios(s));
    // Whole head 704 units wide against 467; both heads 390 high; the pedal mark 1148 wide.
    EXPECT_NEAR(s.GlyphRatios[4][0], 704 * 128 / 467.0, 1.0);
    EXPECT_EQ(s.GlyphRatios[4][1], 128);
    EXPECT_EQ(s.GlyphRatios[1][1], 128);
    EXPECT_NEAR(s.GlyphRatios[5][0], 1148 * 128 / 467.0, 1.0);
}

}  // namespace
