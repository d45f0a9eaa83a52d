// The layout takes its sizes from the music font built for a device, and
// measures lyric and chord texts in its text fonts.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/dib_canvas.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

// A layout with its sizes from the font set built on a small canvas.
class LayoutFontMetricsTest : public vexil_test::NotationTest {
protected:
    void SetUp() override {
        NotationTest::SetUp();
        LoadStaffViewSettings(layout.Settings);
        ASSERT_TRUE(fonts.Create(layout.Settings, canvas.dc.GetSafeHdc(), 26));
        layout.TakeFontMetrics(fonts);
    }
    notation::CNotationLayout layout;
    vexil_test::DibCanvas canvas{10, 10};
    CNotationFonts fonts;
};

TEST_F(LayoutFontMetricsTest, SizesComeFromTheFontSet) {
    EXPECT_EQ(layout.Metrics.headWidth, fonts.HeadWidth);
    EXPECT_EQ(layout.Metrics.staffSpace, fonts.StaffSpace);
    EXPECT_GT(layout.Metrics.headWidth, 0);
    EXPECT_GT(layout.Metrics.sharpWidth, 0);
    EXPECT_GT(layout.Metrics.bassClefWidth, layout.Metrics.sharpWidth);
    EXPECT_GT(layout.Metrics.wholeHeadWidth, 0);
    EXPECT_EQ(layout.Metrics.lyricFontSize, layout.Settings.FontLyric.size);
    // A bigger point size widens everything the spacing reads.
    CNotationFonts bigger;
    ASSERT_TRUE(bigger.Create(layout.Settings, canvas.dc.GetSafeHdc(), 52));
    notation::CNotationLayout large;
    large.TakeFontMetrics(bigger);
    EXPECT_GT(large.Metrics.headWidth, layout.Metrics.headWidth);
    EXPECT_GT(large.Metrics.sharpWidth, layout.Metrics.sharpWidth);
}

TEST_F(LayoutFontMetricsTest, LyricsWidenTheMeasureTheCloserTheyStand) {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack owner{&project, nullptr, 1};
    CStream* stream = CStream::CreateStream(&owner, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    for (const WCHAR* text : {u"Supercalifragilistic-", u"la", u"Am7[x02010]"}) {
        CEvent e(CEvent::LYRIC, text);
        stream->InsertEvent(stream->GetEventCount(), e);
    }
    layout.Fonts = &fonts;
    layout.MeasureDC = canvas.dc.GetSafeHdc();
    layout.StaffCount = 1;
    layout.Measures[1].numerator = 4;
    layout.Measures[1].beatUnit = 8;
    auto spacedWidth = [&](std::uint32_t secondOffset) {
        layout.ClearStaffMeasure(0, 1, false);
        layout.Measures[1].wholeNoteWidth = 2 * layout.Metrics.headWidth * 4;
        layout.Measures[1].leftInset = 2 * layout.Metrics.headWidth;
        layout.AddMark(0, 1, 0, stream, 0);
        layout.AddMark(0, 1, secondOffset, stream, 1);
        bool changed = false;
        layout.SpaceMeasure(1, 2, 100000, &changed);
        return layout.Measures[1].wholeNoteWidth;
    };
    const std::int32_t sixteenthApart = spacedWidth(240);
    const std::int32_t halfApart = spacedWidth(1920);
    EXPECT_GT(sixteenthApart, halfApart);
    EXPECT_GT(halfApart, 2 * layout.Metrics.headWidth * 4);
    // Without a device to measure on, texts take no room.
    layout.MeasureDC = nullptr;
    EXPECT_EQ(spacedWidth(240), 2 * layout.Metrics.headWidth * 4);
    CStream::DestroyStream(stream);
}

}  // namespace

namespace {

// Painted staff lines: a white canvas, the black brush, two staves of a
// split row at the song start.
TEST_F(LayoutFontMetricsTest, StaffGridPaintsLinesBarsAndSystemLine) {
    vexil_test::DibCanvas grid(200, 200);
    HDC dc = grid.dc.GetSafeHdc();
    PatBlt(dc, 0, 0, 200, 200, WHITENESS);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    layout.Metrics.staffSpace = 8;
    layout.Metrics.headWidth = 12;
    layout.RowCount = 1;
    layout.Rows[0] = {1, 0, 60};
    layout.StaffCount = 2;
    layout.Staves[0].clef = notation::kClefTreble;
    layout.Staves[0].top = 20;
    layout.Staves[1].clef = notation::kClefBass;
    layout.Staves[1].top = 100;
    layout.ClipBeforeFirstMeasure = 1;
    layout.DrawStaffGrid(dc, 0, 180, 10, true);
    SelectObject(dc, old);
    auto black = [&](int x, int y) { return (GetPixel(dc, x, y) & 0xFFFFFF) == 0; };
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(black(100, 20 + 8 * i)) << i;
        EXPECT_TRUE(black(100, 100 + 8 * i)) << i;
        EXPECT_FALSE(black(100, 24 + 8 * i)) << i;  // between lines
    }
    EXPECT_FALSE(black(100, 60));  // between the staves
    // Lines start one head in at the song start.
    EXPECT_FALSE(black(21, 36));
    EXPECT_TRUE(black(22, 60));    // the system line at L joins the staves
    EXPECT_TRUE(black(16, 60));    // the split row's bar
    EXPECT_TRUE(black(178, 60));   // the thick closing bar
    EXPECT_TRUE(black(172, 60));   // and its thin line
    EXPECT_FALSE(black(175, 60));
    EXPECT_FALSE(black(100, 150)); // nothing below the last staff
}

}  // namespace
