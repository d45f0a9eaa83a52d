// The program's event filters as the selection and the commands reach them:
// the MIDI editing views register their IEventFilters at start-up. Until
// then every event passes every filter and there is no filter sheet to run.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/event_filters.h"

void SetEventFilters(IEventFilters* filters);
IEventFilters* GetEventFilters();

// The registered filters' answer; true while none is registered.
bool EventPassesFilter(std::int32_t index, const CEvent* event);

// The interpolate mapping the MIDI editing views register; null until then.
void SetEventInterpolation(IEventInterpolation* interpolation);
IEventInterpolation* GetEventInterpolation();
