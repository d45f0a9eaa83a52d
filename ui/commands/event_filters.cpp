/*
 * Keeps the registered filters and interpolation in two atomic pointers, both null until set.
 */
#include "ui/commands/event_filters.h"

#include <atomic>

namespace {
std::atomic<IEventFilters*> g_eventFilters{nullptr};
}  // namespace

void SetEventFilters(IEventFilters* filters) { g_eventFilters.store(filters); }

IEventFilters* GetEventFilters() { return g_eventFilters.load(); }

bool EventPassesFilter(std::int32_t index, const CEvent* event) {
    // Loaded once, so the null test and the call use the same object even if the registration
    // changes in between.
    IEventFilters* filters = g_eventFilters.load();
    return !filters || filters->EventMatchesFilter(index, event) != 0;
}

namespace {
std::atomic<IEventInterpolation*> g_interpolation{nullptr};
}  // namespace

void SetEventInterpolation(IEventInterpolation* interpolation) { g_interpolation.store(interpolation); }

IEventInterpolation* GetEventInterpolation() { return g_interpolation.load(); }
