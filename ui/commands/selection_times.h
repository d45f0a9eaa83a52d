// Time helpers shared by the selection's sources: the form conversion and
// the base + offset sum with which the selection keeps its edges.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"

namespace selection_times {

inline constexpr std::int64_t kUTicksPerTick = 65536;
// The largest tick value the selection uses: 0x7FFFFFFF whole ticks.
inline constexpr std::int64_t kLargestUTicks = std::int64_t{0x7FFFFFFF} * kUTicksPerTick;

// Converts time to the form (ticks or seconds) of model.
inline void InFormOf(CXTime* time, const CXTime& model) {
    if (model.IsTickForm())
        time->MakeTicks();
    else
        time->MakeSeconds();
}

// base + offset in the offset's form.
inline CXTime Sum(const CXTime& base, const CXTime& offset) {
    CXTime sum(base);
    InFormOf(&sum, offset);
    sum += offset;
    return sum;
}

}  // namespace selection_times
