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
