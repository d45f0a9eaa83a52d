// The vertical zoom of the piano roll's two grids: six steps (2 gives the tallest rows, 12 the
// smallest), the step changes of the zoom buttons and the fader, the step of a zoom to a band of
// rows, and the zoom history, which always holds the piano roll's top row and step.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int kPianoRollZoomSteps[6] = {2, 3, 4, 6, 8, 12};
inline constexpr int kMinZoomStep = 2, kMaxZoomStep = 12;

// The next smaller step (Shift: 2); a value that is no step is kept.
int PianoRollZoomInStep(int z, bool shift);
// The next larger step (Shift: 12); a value that is no step is kept.
int PianoRollZoomOutStep(int z, bool shift);
// A fader value snapped to the nearest step by the thresholds 2.5, 3.5, 5, 7 and 10.
int SnapPianoRollZoom(double value);
// The step of a zoom from rows a..b of a view at step z to rows c..d: z (c - d) / (a - b),
// snapped; with a = b the ratio has no finite value and gives 12 (2 when c - d is negative).
int PianoRollZoomToRectStep(int z, int a, int b, int c, int d);
// Row height in pixels of a kind (0 piano roll: 2 LH / z, 1 drum grid: 12 LH / z); 0 for another
// kind or a step below 1.
int PianoRollRowHeight(int kind, int lineHeight, int z);

struct CZoomHistoryStep {
    std::int32_t topRow = 0;
    std::int32_t zoom = 2;
};
