// IEventFilters: what the selection asks of the program's three event
// filters, which the MIDI editing views own: filter 0 narrows the selection,
// filter 1 holds the search criteria of the interpolate and search commands,
// filter 2 the interpolate target. The views implement it and the program
// registers it (SetEventFilters, ui/commands/event_filters.h).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CEvent;
class IProjectDocument;

// IEventFilterSheet: a modal sheet with one event-filter page over the program's shared filter
// settings, which a command runs (and may run again) to let the user edit a filter.
class IEventFilterSheet {
public:
    virtual ~IEventFilterSheet() = default;
    virtual void SetTitle(const CString& title) = 0;
    // Runs the sheet modally: 1 (OK) when the user confirmed the page (the filter then holds what
    // the page showed), any other result when not.
    virtual int DoModal() = 0;
    // The filter (0..2) the page edits when the sheet runs next.
    virtual void SetFilterIndex(std::int32_t index) = 0;
    // Hands the page's filter, as it stands, to the macro recorder as script lines; the lines.
    virtual std::vector<std::u16string> WriteFilterScript() = 0;
};

class IEventFilters {
public:
    // Whether the event passes filter `index`; an index outside 0..2 passes
    // every event.
    virtual BOOL EventMatchesFilter(std::int32_t index, const CEvent* event) = 0;
    // Runs, modally, the sheet in which the user edits filter 0 to narrow
    // the selection of the document's project. TRUE when the user confirmed
    // it; the filter has then been recorded as script text.
    virtual BOOL RunSelectionFilterSheet(IProjectDocument* document) = 0;
    // A sheet whose page edits filter `index` of the document's project; null when it cannot be
    // made. The caller binds the shared settings' duration bounds to the document first.
    virtual std::unique_ptr<IEventFilterSheet> CreateFilterSheet(IProjectDocument* document,
                                                                 std::int32_t index) = 0;

protected:
    ~IEventFilters() = default;
};

// IEventInterpolation: the interpolate command's per-event mapping, which the MIDI editing
// views own; registered at start-up (SetEventInterpolation, ui/commands/event_filters.h).
class IEventInterpolation {
public:
    // Copies the source filter's (1) switches of the kinds that carry values to map onto the
    // target filter (2), before the target is edited.
    virtual void CopySourceSwitchesToTarget() = 0;
    // Rescales one event from the source filter's value ranges onto the target's.
    virtual void InterpolateEvent(CEvent* event) = 0;

protected:
    ~IEventInterpolation() = default;
};
