/*
 * Moves, snaps and computes the piano roll's zoom steps against the fixed step table; the
 * functions keep no state, and a rectangle zoom ends in the same snapping as a fader value.
 */
#include "ui/views/midi/pr_zoom.h"

#include <cmath>

namespace {

int StepIndex(int z) {
    for (int i = 0; i < 6; ++i) {
        if (kPianoRollZoomSteps[i] == z)
            return i;
    }
    return -1;
}

}  // namespace

int PianoRollZoomInStep(int z, bool shift) {
    if (shift)
        return kMinZoomStep;
    const int i = StepIndex(z);
    // The i > 0 test covers both the smallest step and StepIndex's -1, so 2 stays 2 and 5 stays 5.
    return i > 0 ? kPianoRollZoomSteps[i - 1] : z;
}

int PianoRollZoomOutStep(int z, bool shift) {
    if (shift)
        return kMaxZoomStep;
    const int i = StepIndex(z);
    return i >= 0 && i < 5 ? kPianoRollZoomSteps[i + 1] : z;
}

int SnapPianoRollZoom(double value) {
    if (std::isnan(value))
        return kMaxZoomStep;
    if (value < 2.5)
        return 2;
    if (value < 3.5)
        return 3;
    if (value < 5.0)
        return 4;
    if (value < 7.0)
        return 6;
    if (value < 10.0)
        return 8;
    return 12;
}

int PianoRollZoomToRectStep(int z, int a, int b, int c, int d) {
    // Dividing by a zero span would hand an infinite or undefined ratio to the thresholds.
    if (a == b)
        return c - d < 0 ? kMinZoomStep : kMaxZoomStep;
    // Both spans may be negative and the signs cancel: step 4 from rows 0..20 to 0..10 gives 4 *
    // -10 / -20 = 2.
    return SnapPianoRollZoom(static_cast<double>(z) * static_cast<double>(c - d) /
                             static_cast<double>(a - b));
}

int PianoRollRowHeight(int kind, int lineHeight, int z) {
    if (z < 1)
        return 0;
    if (kind == 0)
        return (2 * lineHeight) / z;
    if (kind == 1)
        return (12 * lineHeight) / z;
    return 0;
}
