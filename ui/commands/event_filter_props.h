// The program's one set of event-filter settings: the typed values the event-filter page binds
// while the user edits one of the three filters (select by filter, the interpolate command's
// source and target, the search criteria). It is built when the program starts and lives until it
// ends; every filter sheet binds this one set, and the page loads its own filter into it when it
// opens (the selection's filter 0 thus stays apart from the search criteria, filter 1, which the
// search and interpolate commands share). Before a caller shows the page it binds both duration
// bounds to its document, which converts them to and from that project's beats and ticks.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_time.h"

class ITimePropertyHostProvider;

// The record's kind switches and value ranges, in the filter record's order.
inline constexpr int kEventFilterKindCount = 18;
inline constexpr int kEventFilterRangeCount = 18;
// Where the duration range and the two key ranges sit among the ranges.
inline constexpr int kEventFilterDurationRange = 2;
inline constexpr int kEventFilterNoteKeyRange = 0;
inline constexpr int kEventFilterKeyAftKeyRange = 3;
// The program-wide largest duration: the duration range's widest high bound.
inline constexpr std::int32_t kLargestDuration = 0x7FFFFFFF;

struct EventFilterProps {
    EventFilterProps();
    // One switch per kind; per range an exclude flag and the low and high values as shown.
    CPropBool kinds[kEventFilterKindCount];
    CPropBool exclude[kEventFilterRangeCount];
    // The key ranges (note keys, key aftertouch keys) as note names.
    CPropPitch keyLow[2], keyHigh[2];
    // The duration range, in internal ticks shown as beats and ticks.
    CPropDur durationLow, durationHigh;
    // Every other range; the key and duration slots are unused.
    CPropInt low[kEventFilterRangeCount], high[kEventFilterRangeCount];

    // Both duration bounds convert through this document's time host from now on.
    void SetDurationTimeHost(ITimePropertyHostProvider* host);
};

// The program's one set.
EventFilterProps& GetEventFilterProps();
