#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "model/events/chord_data.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "platform/ui/gdi.h"
#include "tests/support/dib_canvas.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/notation/layout/chord_diagram.h"

namespace {

using vexil_test::DibCanvas;
using vexil_test::NotationTest;

// Geometry of the pictures below: six strings 12 apart, frets 10 apart, grid bottom at y 100.
constexpr int kCx = 100, kBottom = 100, kString = 12, kFret = 10;
constexpr int kLeft = kCx - 5 * kString / 2;  // 70
constexpr int kTop = kBottom - 4 * kFret;     // 60

void chordOf(CChordData& chord, std::initializer_list<std::pair<int, int>> entries, LPCWSTR name = u"") {
    chord.SetSize(static_cast<std::int32_t>(entries.size()));
    int i = 0;
    for (const auto& [fret, finger] : entries) {
        chord.SetFirst(i, static_cast<std::int8_t>(fret));
        chord.SetSecond(i, static_cast<std::int8_t>(finger));
        ++i;
    }
    chord.name = name;
}

// The screen colours with the playing-note slot red.
class ChordColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override { return index == kChordHighlightColorSlot ? RGB(255, 0, 0) : 0; }
};

class ChordDiagramTest : public NotationTest {
protected:
    void SetUp() override {
        NotationTest::SetUp();
        SetScreenColorTable(&colours);
    }
    void TearDown() override {
        SetScreenColorTable(nullptr);
        NotationTest::TearDown();
    }
    ChordColours colours;
    ChordDiagramTest() : canvas(240, 140) {
        PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
        SelectObject(dc(), GetStockObject(BLACK_PEN));
        SelectObject(dc(), GetStockObject(BLACK_BRUSH));
        SetBkMode(dc(), TRANSPARENT);
    }
    HDC dc() { return canvas.dc.GetSafeHdc(); }
    bool inked(int x, int y) { return (GetPixel(dc(), x, y) & 0xFFFFFF) != 0xFFFFFF; }
    std::vector<COLORREF> pixels() {
        std::vector<COLORREF> px;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 240; ++x) px.push_back(GetPixel(dc(), x, y));
        return px;
    }
    int inkIn(int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += inked(x, y) ? 1 : 0;
        return n;
    }
    DibCanvas canvas;
};

TEST_F(ChordDiagramTest, BaseFretComesFromTheFingeredStrings) {
    struct Case {
        std::initializer_list<std::pair<int, int>> entries;
        int base;
    };
    const Case cases[] = {
        {{}, 0},
        {{{1, 1}, {2, 2}, {3, 3}, {0, 0}}, 0},
        {{{5, 1}, {7, 3}, {6, 2}, {0, -1}}, 4},
        // Open and unplayed strings do not count, however high their fret.
        {{{9, 0}, {9, -1}, {2, 1}}, 0},
        {{{4, 1}, {12, 4}}, 3},
    };
    for (const Case& c : cases) {
        CChordData chord;
        chordOf(chord, c.entries);
        EXPECT_EQ(GetChordDiagramBaseFret(chord), c.base);
    }
}

TEST_F(ChordDiagramTest, GridAndDotsSitWhereTheGeometrySays) {
    CChordData chord;
    // Frets 5..7: base 4, the dots in rows 1..3 of the grid; a label names the fret.
    chordOf(chord, {{-1, -1}, {5, 1}, {7, 3}, {6, 2}, {-1, -1}, {-1, -1}});
    DrawChordDiagram(dc(), chord, kCx, kBottom, kString, kFret, TRUE, nullptr);
    // Strings from the top line to the bottom one, frets across.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(inked(kLeft + i * kString, kBottom)) << i;
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(inked(kLeft + 3, kTop + k * kFret)) << k;
    EXPECT_FALSE(inked(kLeft - 2, kTop + 3));
    // Dot centres: row r (1-based) at top + (r - 1) x fret + fret / 2 + 1.
    const int x1 = kLeft + kString, x2 = kLeft + 2 * kString, x3 = kLeft + 3 * kString;
    EXPECT_TRUE(inked(x1 + 2, kTop + 0 * kFret + 6));
    EXPECT_TRUE(inked(x2 + 2, kTop + 2 * kFret + 6));
    EXPECT_TRUE(inked(x3 + 2, kTop + 1 * kFret + 6));
    EXPECT_FALSE(inked(x1 + 2, kTop + 2 * kFret + 6));
    // "6 fr." to the right of the grid, its bottom just below the last dot drawn.
    const int labelLeft = kLeft + 5 * kString + kString;
    EXPECT_GT(inkIn(labelLeft, kTop, labelLeft + 60, kTop + 2 * kFret + 2), 0);
    EXPECT_EQ(inkIn(labelLeft, kTop + 2 * kFret + 2, 240, 140), 0);
    // Nothing for the strings without entries above the grid.
    EXPECT_EQ(inkIn(kLeft - 4, kTop - 12, kLeft + 5, kTop - 1), 0);
}

TEST_F(ChordDiagramTest, LowFretsGiveNoLabelAndMarksShowUnplayedAndOpenStrings) {
    CChordData chord;
    chordOf(chord, {{0, -1}, {3, 3}, {2, 2}, {0, 0}, {1, 1}, {0, 0}});
    DrawChordDiagram(dc(), chord, kCx, kBottom, kString, kFret, TRUE, nullptr);
    EXPECT_EQ(inkIn(kLeft + 5 * kString + 4, 0, 240, 140), 0);
    // Mark size 5/16 of 12 = 3: a square of 6 just above the top line.
    const int mark = 3;
    // Unplayed string 1: a cross, inked at its centre and its corners.
    const int b = kTop - 2, t = b - 2 * mark;
    EXPECT_TRUE(inked(kLeft, (t + b) / 2));
    EXPECT_TRUE(inked(kLeft - mark, t));
    EXPECT_TRUE(inked(kLeft + mark, t));
    // Open string 4: a ring, hollow inside.
    const int sx = kLeft + 3 * kString;
    EXPECT_FALSE(inked(sx, (t + b) / 2 + 1));
    EXPECT_GT(inkIn(sx - mark, t - 1, sx + mark + 1, b + 1), 4);
    // Dot of string 5 on fret 1, row 1.
    EXPECT_TRUE(inked(kLeft + 4 * kString, kTop + kFret / 2 + 1));
}

TEST_F(ChordDiagramTest, HighlightedStringsTakeTheTableColour) {
    CChordData chord;
    chordOf(chord, {{0, 0}, {2, 1}, {0, 0}});
    const BOOL highlight[3] = {FALSE, TRUE, FALSE};
    DrawChordDiagram(dc(), chord, kCx, kBottom, kString, kFret, TRUE, highlight);
    const COLORREF lit = RGB(255, 0, 0);
    const int left = kCx - kString;
    EXPECT_EQ(GetPixel(dc(), left + kString, kBottom - 5) & 0xFFFFFF, lit & 0xFFFFFF);
    // Its dot too; the other strings stay black.
    EXPECT_EQ(GetPixel(dc(), left + kString, kTop + kFret + kFret / 2 + 1) & 0xFFFFFF, lit & 0xFFFFFF);
    EXPECT_EQ(GetPixel(dc(), left, kBottom - 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc(), left + 2 * kString, kBottom - 5) & 0xFFFFFF, 0u);
}

TEST_F(ChordDiagramTest, OneFingerAcrossEveryStringDrawsOneArc) {
    CChordData chord;
    chordOf(chord, {{7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}, {7, 1}});
    CChordData dots;
    chordOf(dots, {{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}});
    DrawChordDiagram(dc(), dots, kCx, kBottom, kString, kFret, TRUE, nullptr);
    const int withoutArc = inkIn(kLeft, 0, kLeft + 5 * kString + 1, kTop);
    PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
    DrawChordDiagram(dc(), chord, kCx, kBottom, kString, kFret, TRUE, nullptr);
    // Base 6: row 1. The arc rises from the first dot over the top line to the last one.
    const int cy = kTop + kFret / 2 + 1;
    const int rise = 3 * kString / 8 + kFret / 2;
    EXPECT_EQ(withoutArc, 0);
    EXPECT_TRUE(inked(kCx, cy - rise) || inked(kCx, cy - rise + 1));
    EXPECT_GT(inkIn(kLeft, 0, kLeft + 5 * kString + 1, kTop), 0);
    EXPECT_EQ(inkIn(0, 0, kLeft - 1, kTop), 0);
}

TEST_F(ChordDiagramTest, NamesLoseBlanksAndRemarksAndTakeTheMusicFontsSigns) {
    LOGFONTW lf{};
    lf.lfHeight = -18;
    std::char_traits<WCHAR>::copy(lf.lfFaceName, u"DejaVu Serif", 13);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc(), font);
    SetTextAlign(dc(), TA_BASELINE | TA_LEFT);
    auto picture = [&](auto draw) {
        PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
        draw();
        return pixels();
    };
    const auto clean = picture([&] { DrawChordName(dc(), 120, 80, u"Bb7"); });
    const auto messy = picture([&] { DrawChordName(dc(), 120, 80, u"  Bb7  [drop 2]"); });
    EXPECT_EQ(clean, messy);
    // The flat is not the letter b of the text font.
    const auto plain = picture([&] {
        SetTextAlign(dc(), TA_BASELINE | TA_CENTER);
        TextOutW(dc(), 120, 80, u"Bb7", 3);
        SetTextAlign(dc(), TA_BASELINE | TA_LEFT);
    });
    EXPECT_NE(clean, plain);
    // The sharp stands raised by 16/10 of its width: its lowest ink row, right of the letter.
    const auto sharp = picture([&] { DrawChordName(dc(), 120, 80, u"F#"); });
    int letterRight = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 240; ++x)
            if ((sharp[y * 240 + x] & 0xFFFFFF) != 0xFFFFFF && x < 121) letterRight = std::max(letterRight, x);
    int lowest = -1;
    for (int y = 0; y < 140; ++y)
        for (int x = letterRight + 2; x < 240; ++x)
            if ((sharp[y * 240 + x] & 0xFFFFFF) != 0xFFFFFF) lowest = y;
    LOGFONTW ml{};
    ml.lfHeight = -18;
    ml.lfCharSet = SYMBOL_CHARSET;
    std::char_traits<WCHAR>::copy(ml.lfFaceName, kMusicFontFace, 8);
    HFONT music = CreateFontIndirectW(&ml);
    HGDIOBJ textFont = SelectObject(dc(), music);
    GlyphBox box;
    ASSERT_TRUE(MeasureGlyphBox(dc(), u'#', &box));
    SelectObject(dc(), textFont);
    DeleteObject(music);
    const int raise = box.width * 16 / 10;
    ASSERT_GT(raise, 0);
    EXPECT_NEAR(lowest, 80 - raise - box.originY + box.height - 1, 1);
    // Without a name before the bracket nothing is drawn; plain names are drawn as they are.
    const auto blank = picture([&] { DrawChordName(dc(), 120, 80, u"   [only a remark]"); });
    EXPECT_EQ(std::count(blank.begin(), blank.end(), blank.front()), static_cast<long>(blank.size()));
    const auto c7 = picture([&] { DrawChordName(dc(), 120, 80, u" C7 "); });
    const auto c7plain = picture([&] { TextOutW(dc(), 120, 80, u"C7", 2); });
    EXPECT_EQ(c7, c7plain);
    SelectObject(dc(), old);
    DeleteObject(font);
}

TEST_F(ChordDiagramTest, TheNameStandsAboveTheGridOrAloneWithoutOne) {
    SetTextAlign(dc(), TA_BASELINE | TA_CENTER);
    CChordData chord;
    chordOf(chord, {{0, 0}, {2, 1}, {2, 2}}, u"Am");
    auto picture = [&](BOOL grid) {
        PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
        DrawChordDiagram(dc(), chord, kCx, kBottom, kString, kFret, grid, nullptr);
        return pixels();
    };
    auto nameAt = [&](int baseline) {
        PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
        TextOutW(dc(), kCx, baseline, u"Am", 2);
        return pixels();
    };
    // Without the grid: the name alone at (x, y).
    EXPECT_EQ(picture(FALSE), nameAt(kBottom));
    // With it: the name's baseline three quarters of a fret above the top line, and every pixel of
    // the name drawn there is in the diagram.
    const auto diagram = picture(TRUE);
    const auto name = nameAt(kTop - 3 * kFret / 4);
    int namePixels = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((name[i] & 0xFFFFFF) == 0xFFFFFF) continue;
        ++namePixels;
        EXPECT_NE(diagram[i] & 0xFFFFFF, 0xFFFFFFu) << i;
    }
    EXPECT_GT(namePixels, 10);
    // No entries: only the name, even with the grid asked for.
    CChordData bare;
    bare.name = u"Am";
    PatBlt(dc(), 0, 0, 240, 140, WHITENESS);
    DrawChordDiagram(dc(), bare, kCx, kBottom, kString, kFret, TRUE, nullptr);
    EXPECT_EQ(pixels(), nameAt(kBottom));
}

}  // namespace
