// The interpolate command's per-event mapping: the values of an event that passed the source
// filter (filter 1) are rescaled from the source's value ranges onto the target's (filter 2).
// User-interface thread only (it reads the shared filter table).
#pragma once

#include <cstdint>

class CEvent;

// toLow + (toHigh - toLow) * (value - fromLow) / (fromHigh - fromLow), the bounds taken as
// unsigned, the quotient truncated toward zero and cut to 32 bits; not clamped, so values
// outside the source extrapolate. Equal source or target bounds give toLow.
std::uint32_t MapRange(std::uint32_t value, std::uint32_t fromLow, std::uint32_t fromHigh,
                       std::uint32_t toLow, std::uint32_t toHigh);

// Rescales the event in place by its kind; kinds without values to map are left unchanged.
void InterpolateEvent(CEvent* event);
