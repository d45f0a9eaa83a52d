/*
 * Connects the event filters to the program at start-up and takes them out again at exit. One
 * static object passes interpolation requests on to the shared filter records, and the filter
 * table is freed last, after both registered pointers are cleared.
 */
#include "ui/views/midi/evt_filter_service.h"

#include "ui/commands/event_filters.h"
#include "ui/views/midi/evt_filt_page.h"
#include "ui/views/midi/evt_filter.h"
#include "ui/views/midi/interpolate_map.h"

namespace {

class CEventInterpolation final : public IEventInterpolation {
public:
    // Copies just these eight switches; the target's other ten keep their values.
    void CopySourceSwitchesToTarget() override {
        EVENT_FILTER* source = GetEventFilter(1);
        EVENT_FILTER* target = GetEventFilter(2);
        if (!source || !target)
            return;
        for (int s : {kFiltNote, kFiltKeyAft, kFiltControl, kFiltRpn, kFiltNrpn, kFiltPatch,
                      kFiltChanAft, kFiltWheel})
            target->kinds[s] = source->kinds[s];
    }
    void InterpolateEvent(CEvent* event) override { ::InterpolateEvent(event); }
};

CEventInterpolation g_interpolation;

}  // namespace

void RegisterEventFilterServices(IScriptBuiltIns& scripts) {
    SetEventInterpolation(&g_interpolation);
    RegisterEventFilterSheet();
    RegisterEventFilterScriptFunctions(scripts);
}

void UnregisterEventFilterServices() {
    // Clears the registration only while it still names this object.
    if (GetEventInterpolation() == &g_interpolation)
        SetEventInterpolation(nullptr);
    SetEventFilters(nullptr);
    FreeEventFilters();
}
