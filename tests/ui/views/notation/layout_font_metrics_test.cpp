// The layout takes its sizes from the music font built for a device.
#include <gtest/gtest.h>

#include "tests/support/dib_canvas.h"
#include "tests/ui/views/notation/notation_test_support.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

class LayoutFontMetricsTest : public vexil_test::NotationTest {};

TEST_F(LayoutFontMetricsTest, SizesComeFromTheFontSet) {
    notation::CNotationLayout layout;
    LoadStaffViewSettings(layout.Settings);
    vexil_test::DibCanvas canvas(10, 10);
    CNotationFonts fonts;
    ASSERT_TRUE(fonts.Create(layout.Settings, canvas.dc.GetSafeHdc(), 26));
    layout.TakeFontMetrics(fonts);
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

}  // namespace
