/*
 * Checks how the staff view settings are read, corrected and stored, with registry values and INI
 * entries as the two sources. A test typically plants raw values, runs the load on a struct and
 * compares both the plain fields and the ones worked out from them, such as ticks, fractions and
 * print size. The save test goes the other way and also looks at the stored text itself. Tests
 * that write nothing first depend on the base fixture to start with no stored settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/settings/reg_key.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

using vexil_test::NotationTest;

class StaffViewSettingsTest : public NotationTest {
protected:
    // Writes straight to the key, past the setters, so a test can plant values that are out of
    // range. The temporary key object is destroyed at the end of the statement, before a later
    // load() opens the settings.
    void setDword(LPCWSTR name, std::uint32_t value) {
        CAppRegKey(kStaffViewKey, 1, kRegRootCurrentUser, FALSE).SetDWord(name, value);
    }
    void setString(LPCWSTR name, LPCWSTR value) {
        CAppRegKey(kStaffViewKey, 1, kRegRootCurrentUser, FALSE).SetString(name, value);
    }
    StaffViewSettings load() {
        StaffViewSettings s;
        // Values no default has, so that every field is seen to be set by the load.
        s.DurationFill = 7;
        s.PrintPointSize = 99;
        s.FontTrack.size = 5;
        LoadStaffViewSettings(s);
        return s;
    }
};

// The checks are non-fatal, so one run reports every field that differs. Failures point at lines
// in here, which is why the loops that call it add a SCOPED_TRACE to name the case.
void expectFont(const FontDesc& f, LPCWSTR face, int size, int bold, int italic, int charset) {
    EXPECT_EQ(f.face, face);
    EXPECT_EQ(f.size, size);
    EXPECT_EQ(f.bold, bold);
    EXPECT_EQ(f.italic, italic);
    EXPECT_EQ(f.charset, charset);
}

TEST_F(StaffViewSettingsTest, EmptyRegistryAndIniGiveEveryDefault) {
    const StaffViewSettings s = load();
    EXPECT_EQ(s.Resolution, 2);
    EXPECT_EQ(s.DurationFill, 1);
    EXPECT_EQ(s.DurationTrim, 1);
    EXPECT_EQ(s.BeamRests, 0);
    EXPECT_EQ(s.ShowPedalEvents, 1);
    EXPECT_EQ(s.ShowChordGrids, 1);
    EXPECT_EQ(s.TicksPerQuarter, 960);
    // The ticks are the quarter shifted right by the resolution: 960 >> 2 = 240, and half of that
    // is 120. The fractions are parts of a whole note of 3840 ticks, so 240/3840 reduces to 1/16
    // and 120/3840 to 1/32.
    EXPECT_EQ(s.ResolutionTicks, 240u);
    EXPECT_EQ(s.HalfResolutionTicks, 120u);
    EXPECT_EQ(s.ResolutionFraction[0], 1u);
    EXPECT_EQ(s.ResolutionFraction[1], 16u);
    EXPECT_EQ(s.HalfResolutionFraction[0], 1u);
    EXPECT_EQ(s.HalfResolutionFraction[1], 32u);
    EXPECT_EQ(s.PointSizeDisplay, 26);
    EXPECT_EQ(s.RastralSizePrint, 2);
    EXPECT_EQ(s.PrintPointSize, 26u);
    EXPECT_EQ(s.LyricsLeadingHyphen, 0);
    EXPECT_EQ(s.PrintProductText, 0);
    EXPECT_EQ(s.PrintWindowText, 0);
    EXPECT_EQ(s.MinHiliteDur, 0u);
    EXPECT_EQ(s.ChanSeparateVoices, 1);
    EXPECT_EQ(s.DisplayMissingTab, 1);
    EXPECT_EQ(s.FretBoardState, 0);
    expectFont(s.FontTrack, u"DejaVu Serif", 192, 1, 0, 1);
    expectFont(s.FontMeasNum, u"DejaVu Serif", 192, 1, 0, 1);
    expectFont(s.FontTablature, u"DejaVu Serif", 192, 0, 0, 1);
    expectFont(s.FontLyric, u"DejaVu Serif", 192, 0, 0, 1);
    expectFont(s.FontExpr, u"DejaVu Serif", 256, 0, 1, 1);
    expectFont(s.FontChordText, u"DejaVu Serif", 192, 0, 0, 1);
    expectFont(s.FontTuplet, u"DejaVu Serif", 256, 1, 1, 1);
    // The design ratios come from the music font: the half head is as high as the filled one.
    EXPECT_EQ(s.GlyphRatios[1][1], 128);
}

TEST_F(StaffViewSettingsTest, IniSwitchesAreRead) {
    app.WriteIniString(u"StaffViewPrintWinbruxText", u"1");
    // A switch is reduced to 0 or 1, so the 2 here must load as 1, while StaffViewMinHiliteDur
    // below keeps its number. Each entry differs from its default, so an ignored entry would fail
    // the test.
    app.WriteIniString(u"StaffViewPrintWindowText", u"2");
    app.WriteIniString(u"StaffViewLyricsLeadingHyphen", u"1");
    app.WriteIniString(u"StaffViewMinHiliteDur", u"77");
    app.WriteIniString(u"StaffViewChanSeparateVoices", u"0");
    app.WriteIniString(u"DisplayMissingTab", u"0");
    const StaffViewSettings s = load();
    EXPECT_EQ(s.PrintProductText, 1);
    EXPECT_EQ(s.PrintWindowText, 1);
    EXPECT_EQ(s.LyricsLeadingHyphen, 1);
    EXPECT_EQ(s.MinHiliteDur, 77u);
    EXPECT_EQ(s.ChanSeparateVoices, 0);
    EXPECT_EQ(s.DisplayMissingTab, 0);
}

TEST_F(StaffViewSettingsTest, SavedValuesReadBackAndTheIniIsNotWritten) {
    StaffViewSettings s;
    LoadStaffViewSettings(s);
    SetResolution(s, 4);
    s.DurationFill = 0;
    s.DurationTrim = 0;
    s.BeamRests = 1;
    s.ShowPedalEvents = 0;
    s.ShowChordGrids = 0;
    SetPointSizeDisplay(s, 40);
    SetRastralSizePrint(s, 6);
    s.FretBoardState = 1;
    // These two are set to the opposite of their defaults, so the load further down shows whether
    // the save stored them anywhere.
    s.PrintProductText = 1;
    s.ChanSeparateVoices = 0;
    FontDesc* fonts[] = {&s.FontTrack, &s.FontMeasNum, &s.FontTablature, &s.FontLyric,
                         &s.FontExpr,  &s.FontChordText, &s.FontTuplet};
    // Each font gets its own face, size and charset, and bold is always the opposite of italic, so
    // swapped fonts or fields show up. For i = 4, FontExpr becomes FaceE, 104, 0, 1, 4. The WCHAR
    // cast turns the int sum back into a character.
    for (int i = 0; i < 7; ++i) *fonts[i] = FontDesc{CString(u"Face") + CString(WCHAR(u'A' + i)),
                                                    static_cast<std::uint16_t>(100 + i), static_cast<std::uint8_t>(i % 2),
                                                    static_cast<std::uint8_t>((i + 1) % 2), static_cast<std::uint16_t>(i)};
    SaveStaffViewSettings(s);

    // Reading the raw values pins the stored format, which a round trip alone would not: save and
    // load could change together and still agree.
    CAppRegKey key(kStaffViewKey, 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(key.GetDWord(u"RastralSizePrint", 0), 6u);
    CString text;
    key.GetString(u"FontDescExpr", u"", &text);
    EXPECT_EQ(text, u"FaceE,104,0,1,4");

    const StaffViewSettings r = load();
    EXPECT_EQ(r.Resolution, 4);
    EXPECT_EQ(r.ResolutionTicks, 60u);
    EXPECT_EQ(r.DurationFill, 0);
    EXPECT_EQ(r.DurationTrim, 0);
    EXPECT_EQ(r.BeamRests, 1);
    EXPECT_EQ(r.ShowPedalEvents, 0);
    EXPECT_EQ(r.ShowChordGrids, 0);
    EXPECT_EQ(r.PointSizeDisplay, 40);
    EXPECT_EQ(r.RastralSizePrint, 6);
    EXPECT_EQ(r.PrintPointSize, 20u);
    EXPECT_EQ(r.FretBoardState, 1);
    // Must list the fonts in the same order as the array above, since the index i gives the
    // expected values.
    const FontDesc* back[] = {&r.FontTrack, &r.FontMeasNum, &r.FontTablature, &r.FontLyric,
                              &r.FontExpr,  &r.FontChordText, &r.FontTuplet};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        expectFont(*back[i], (CString(u"Face") + CString(WCHAR(u'A' + i))).GetString(), 100 + i, i % 2, (i + 1) % 2, i);
    }
    // The INI switches are the profile's: nothing of the record went there.
    EXPECT_EQ(r.PrintProductText, 0);
    EXPECT_EQ(r.ChanSeparateVoices, 1);
    // The fallback of -5 comes back only if the entry is absent, so this tells "never written"
    // from "written as 0 or 1".
    EXPECT_EQ(app.GetIniInt(u"StaffViewPrintWinbruxText", -5), -5);
}

// The text is face, size, bold, italic, charset, separated by commas. An empty token ends the
// reading, so in "Serif A,,1,0,0" the later tokens are ignored too, whereas a rejected size is
// merely skipped. A bold of 5 is stored as 1.
TEST_F(StaffViewSettingsTest, FontStringsKeepTheDefaultsAfterTheirLastToken) {
    struct Case {
        LPCWSTR text;
        LPCWSTR face;
        int size, bold, italic, charset;
    };
    // The expression font's defaults are 256, not bold, italic, 1.
    const Case cases[] = {
        {u"", u"DejaVu Serif", 256, 0, 1, 1},
        {u"Serif A", u"Serif A", 256, 0, 1, 1},
        {u"Serif A,300", u"Serif A", 300, 0, 1, 1},
        {u"Serif A,300,5", u"Serif A", 300, 1, 1, 1},
        {u"Serif A,300,1,0", u"Serif A", 300, 1, 0, 1},
        {u"Serif A,300,1,0,0", u"Serif A", 300, 1, 0, 0},
        {u"Serif A,,1,0,0", u"Serif A", 256, 0, 1, 1},
        // A size the u16 field cannot hold keeps the default; the tokens after it still count.
        {u"Serif A,70000,1", u"Serif A", 256, 1, 1, 1},
        {u"Serif A,0,1", u"Serif A", 256, 1, 1, 1},
        {u"Serif A,-3", u"Serif A", 256, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.text));
        setString(u"FontDescExpr", c.text);
        // The struct returned by load() lives until the end of this statement, so the reference to
        // its font stays valid during the call.
        expectFont(load().FontExpr, c.face, c.size, c.bold, c.italic, c.charset);
    }
}

TEST_F(StaffViewSettingsTest, SizesOutsideTheirRangesTakeTheDefaults) {
    struct Case {
        std::uint32_t points, staffSize;
        int wantPoints, wantStaffSize, wantPrintPoints;
    };
    // The rows sit on both sides of the limits: 7 to 128 for points and 0 to 8 for the staff size.
    // The print size follows the corrected staff size, so 9 falls back to 2 and gives 26. A larger
    // staff size number means a smaller print, from 33 at 0 down to 13 at 8.
    const Case cases[] = {
        {6, 8, 26, 8, 13}, {7, 9, 7, 2, 26}, {128, 0, 128, 0, 33}, {129, 0xFFFFFFFFu, 26, 2, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        setDword(u"PointSizeDisplay", c.points);
        setDword(u"RastralSizePrint", c.staffSize);
        const StaffViewSettings s = load();
        EXPECT_EQ(s.PointSizeDisplay, c.wantPoints);
        EXPECT_EQ(s.RastralSizePrint, c.wantStaffSize);
        EXPECT_EQ(s.PrintPointSize, static_cast<std::uint32_t>(c.wantPrintPoints));
    }
}

TEST_F(StaffViewSettingsTest, ResolutionGivesTicksAndReducedFractions) {
    setDword(u"Resolution", 3);
    StaffViewSettings s = load();
    EXPECT_EQ(s.ResolutionTicks, 120u);
    EXPECT_EQ(s.HalfResolutionTicks, 60u);
    EXPECT_EQ(s.ResolutionFraction[0], 1u);
    EXPECT_EQ(s.ResolutionFraction[1], 32u);
    EXPECT_EQ(s.HalfResolutionFraction[1], 64u);
    // A stored resolution that no shift of the quarter gives (a shift by it would be undefined).
    for (std::uint32_t bad : {5u, 0xFFFFFFFFu, 40u}) {
        // 5 lies just past 4, which the save test accepts; it is refused although 960 >> 5 would
        // be a whole 30 ticks.
        setDword(u"Resolution", bad);
        s = load();
        EXPECT_EQ(s.Resolution, 2) << bad;
        EXPECT_EQ(s.ResolutionTicks, 240u) << bad;
    }
}

// Values outside 1 to 1024 move to the nearest limit, unlike the sizes above, which return to
// their default: 5000 gives 1024, not 16. The 16 applies when the entry is absent.
TEST_F(StaffViewSettingsTest, PreScanMeasuresAreClamped) {
    EXPECT_EQ(LoadPreScanMeasures(), 16);
    const std::pair<LPCWSTR, int> cases[] = {{u"0", 1}, {u"5000", 1024}, {u"1", 1}, {u"1024", 1024}, {u"40", 40}};
    for (const auto& [text, want] : cases) {
        app.WriteIniString(u"StaffViewPreScanMeasures", text);
        EXPECT_EQ(LoadPreScanMeasures(), want) << platform::text::toUtf8(text);
        // Checked after the load because the getter must report the clamped result of the latest
        // one, not the raw text.
        EXPECT_EQ(GetPreScanMeasures(), want);
    }
}

}  // namespace
