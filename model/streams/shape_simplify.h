// Fitting curves to envelope staircases: the pieces of
// CStream::SimplifyShapes, open for tests and for other converters of
// controller steps into segments.
#pragma once

#include <cstdint>
#include <vector>

class CStream;

// A point of a step run: seconds since the run's first point, and the value
// that point sets.
struct CShapePair {
    double time;
    double value;
};

// Collects the run of steps that starts at index (at most `remaining` events)
// into pairs and returns its length: the number of events before the first
// following shape that is neither a jump nor of zero length (that shape's
// pair is still appended), or all remaining events.
std::int32_t CollectStepRun(CStream* stream, std::int32_t index, std::int32_t remaining,
                            std::vector<CShapePair>* pairs);

// The curve kind (linear, square or inverse square) that follows the first
// *length pairs best, shortening *length until one fits; 1 (a jump) when no
// run longer than one point fits.
std::uint32_t FitCurveKind(const std::vector<CShapePair>& pairs, std::int32_t* length);

// The host shows a wait cursor while a simplification runs (true at the
// start, false at the end). Null: none.
using WaitCursorHook = void (*)(bool busy);
void SetWaitCursorHook(WaitCursorHook hook);
