// The piano roll's vertical zoom steps: the buttons' next steps with and without Shift, the
// fader's snapping thresholds, the step of a zoom to a band of rows (a band of no height gives the
// end steps, never a division by zero), and the row heights of both grids.
#include <gtest/gtest.h>

#include "ui/views/midi/pr_zoom.h"

namespace {

TEST(PianoRollZoom, ButtonStepsWithAndWithoutShift) {
    const int in[6] = {2, 2, 3, 4, 6, 8};
    const int out[6] = {3, 4, 6, 8, 12, 12};
    for (int i = 0; i < 6; ++i) {
        const int z = kPianoRollZoomSteps[i];
        EXPECT_EQ(PianoRollZoomInStep(z, false), in[i]) << z;
        EXPECT_EQ(PianoRollZoomOutStep(z, false), out[i]) << z;
        EXPECT_EQ(PianoRollZoomInStep(z, true), 2) << z;
        EXPECT_EQ(PianoRollZoomOutStep(z, true), 12) << z;
    }
    EXPECT_EQ(PianoRollZoomInStep(5, false), 5) << "a stored value that is no step stays";
}

TEST(PianoRollZoom, FaderValuesSnapToSteps) {
    const struct {
        double value;
        int step;
    } cases[] = {{1.0, 2}, {2.49, 2}, {2.5, 3}, {3.49, 3}, {3.5, 4},   {4.99, 4},
                 {5.0, 6}, {6.99, 6}, {7.0, 8}, {9.99, 8}, {10.0, 12}, {800.0, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(SnapPianoRollZoom(c.value), c.step) << c.value;
}

TEST(PianoRollZoom, ZoomToRectStepIncludingAZeroHighBand) {
    // Rows 40..60 of a view at step 4 shown in 10 rows: 4 * (c - d) / (a - b).
    EXPECT_EQ(PianoRollZoomToRectStep(4, 10, 40, 55, 60), 2);   // 4 * -5 / -30 = 0.67
    EXPECT_EQ(PianoRollZoomToRectStep(4, 10, 20, 10, 30), 8);   // 4 * -20 / -10 = 8
    EXPECT_EQ(PianoRollZoomToRectStep(6, 20, 10, 40, 20), 12);  // 6 * 20 / 10 = 12
    EXPECT_EQ(PianoRollZoomToRectStep(6, 30, 30, 40, 20), 12) << "a = b, c - d positive";
    EXPECT_EQ(PianoRollZoomToRectStep(6, 30, 30, 20, 40), 2) << "a = b, c - d negative";
    EXPECT_EQ(PianoRollZoomToRectStep(6, 30, 30, 20, 20), 12) << "a = b, c = d";
}

TEST(PianoRollZoom, RowHeightsOfBothGrids) {
    EXPECT_EQ(PianoRollRowHeight(0, 16, 2), 16);
    EXPECT_EQ(PianoRollRowHeight(0, 16, 12), 2);
    EXPECT_EQ(PianoRollRowHeight(1, 16, 12), 16);
    EXPECT_EQ(PianoRollRowHeight(1, 16, 2), 96);
    EXPECT_EQ(PianoRollRowHeight(2, 16, 2), 0);
    EXPECT_EQ(PianoRollRowHeight(0, 16, 0), 0);
}

}  // namespace
