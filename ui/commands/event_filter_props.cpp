/*
 * Builds the single shared set of filter values, giving each numeric range its limits and starting
 * value from one table. The key and duration ranges are separate typed properties, so their slots
 * in the numeric arrays exist only to keep the indexes aligned with the other ranges. The duration
 * bounds start without a time host and depend on SetDurationTimeHost before they can be tied to a
 * project. Since callers get a reference to the same object, a value written through one is seen
 * by the others.
 */
#include "ui/commands/event_filter_props.h"

#include <algorithm>

namespace {

// The start value is clamped into its limits, which then stay with the property. std::clamp
// requires min not to exceed max.
CPropInt Bounded(std::int32_t value, std::int32_t min, std::int32_t max) {
    return CPropInt(std::clamp(value, min, max), min, max);
}

// The smallest and largest value of each range as the page shows it (the key and duration slots
// are placeholders: those ranges have typed values of their own).
struct ShownBounds {
    std::int32_t min, max, initial;
};
// Rows follow the range index and read min, max, initial. Index 10, {1, 16, 1}, gives a value held
// to 1..16 that starts at 1.
constexpr ShownBounds kShown[kEventFilterRangeCount] = {
    {0, 127, 0},    {0, 127, 0},      {0, 0, 0},   {0, 127, 0},    {0, 127, 0},      {0, 127, 0},
    {0, 127, 0},    {0, 127, 0},      {0, 127, 0}, {-8192, 16383, 0}, {1, 16, 1},    {1, 99, 1},
    {0, 1919, 1},   {-1, 16383, 0},   {0, 16383, 0}, {0, 16383, 0}, {0, 16383, 0},   {0, 16383, 0},
};

// Built before the program's main code runs, after the largest-duration constant (a compile-time
// value), and destroyed at exit.
EventFilterProps g_eventFilterProps;

}  // namespace

// Low and high values take the same table row and so start equal; the exceptions are the duration,
// which spans 0 to kLargestDuration, and the high value at index 10, raised to 16 in the body.
// Each element is listed by hand, so a further range needs a new table row and a new line in both
// lists; an element left out would not get its limits.
EventFilterProps::EventFilterProps()
    : keyLow{CPropPitch(0, 0, 0, 127), CPropPitch(0, 0, 0, 127)},
      keyHigh{CPropPitch(0, 0, 0, 127), CPropPitch(0, 0, 0, 127)},
      durationLow(nullptr, 0),
      durationHigh(nullptr, kLargestDuration),
      low{Bounded(kShown[0].initial, kShown[0].min, kShown[0].max),
          Bounded(kShown[1].initial, kShown[1].min, kShown[1].max),
          Bounded(kShown[2].initial, kShown[2].min, kShown[2].max),
          Bounded(kShown[3].initial, kShown[3].min, kShown[3].max),
          Bounded(kShown[4].initial, kShown[4].min, kShown[4].max),
          Bounded(kShown[5].initial, kShown[5].min, kShown[5].max),
          Bounded(kShown[6].initial, kShown[6].min, kShown[6].max),
          Bounded(kShown[7].initial, kShown[7].min, kShown[7].max),
          Bounded(kShown[8].initial, kShown[8].min, kShown[8].max),
          Bounded(kShown[9].initial, kShown[9].min, kShown[9].max),
          Bounded(kShown[10].initial, kShown[10].min, kShown[10].max),
          Bounded(kShown[11].initial, kShown[11].min, kShown[11].max),
          Bounded(kShown[12].initial, kShown[12].min, kShown[12].max),
          Bounded(kShown[13].initial, kShown[13].min, kShown[13].max),
          Bounded(kShown[14].initial, kShown[14].min, kShown[14].max),
          Bounded(kShown[15].initial, kShown[15].min, kShown[15].max),
          Bounded(kShown[16].initial, kShown[16].min, kShown[16].max),
          Bounded(kShown[17].initial, kShown[17].min, kShown[17].max)},
      high{Bounded(kShown[0].initial, kShown[0].min, kShown[0].max),
           Bounded(kShown[1].initial, kShown[1].min, kShown[1].max),
           Bounded(kShown[2].initial, kShown[2].min, kShown[2].max),
           Bounded(kShown[3].initial, kShown[3].min, kShown[3].max),
           Bounded(kShown[4].initial, kShown[4].min, kShown[4].max),
           Bounded(kShown[5].initial, kShown[5].min, kShown[5].max),
           Bounded(kShown[6].initial, kShown[6].min, kShown[6].max),
           Bounded(kShown[7].initial, kShown[7].min, kShown[7].max),
           Bounded(kShown[8].initial, kShown[8].min, kShown[8].max),
           Bounded(kShown[9].initial, kShown[9].min, kShown[9].max),
           Bounded(kShown[10].initial, kShown[10].min, kShown[10].max),
           Bounded(kShown[11].initial, kShown[11].min, kShown[11].max),
           Bounded(kShown[12].initial, kShown[12].min, kShown[12].max),
           Bounded(kShown[13].initial, kShown[13].min, kShown[13].max),
           Bounded(kShown[14].initial, kShown[14].min, kShown[14].max),
           Bounded(kShown[15].initial, kShown[15].min, kShown[15].max),
           Bounded(kShown[16].initial, kShown[16].min, kShown[16].max),
           Bounded(kShown[17].initial, kShown[17].min, kShown[17].max)} {
    // The channel range starts at 1..16.
    high[10] = Bounded(16, 1, 16);
}

// Both ends get the same host, since a low and a high bound converted by different projects could
// not be compared as shown.
void EventFilterProps::SetDurationTimeHost(ITimePropertyHostProvider* host) {
    durationLow.SetTimeHost(host);
    durationHigh.SetTimeHost(host);
}

// Not to be called from the initializer of a global in another source file, as the order of
// construction between files is not fixed and the set may not be built yet.
EventFilterProps& GetEventFilterProps() { return g_eventFilterProps; }
