// ITimeViewDialogs: the time views' dialogs that the shell and the project document run: the
// marker picker (a named time or a marker of the project), the new meter/key change, one tempo
// (changing the tempo in force or inserting one), a series of tempos over the selected range and
// a marker at the now time.
// The time views register them at start-up (SetTimeViewDialogs). User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CMarkerMap;
class CWnd;
struct CMarker;

class ITimeViewDialogs {
public:
    // Runs the picker over the project document (a CBaseDocument); TRUE with the chosen time
    // (48.16 ticks) on OK with a row chosen, FALSE on cancel or OK with no row.
    virtual BOOL PickMarkerTime(void* document, std::int64_t* uticks) = 0;
    // The project's command for a new meter/key change (a CQuorvaneDoc); TRUE when one was made.
    virtual BOOL RunMeterKeyDialog(void* document) = 0;
    // Over the project document (a CQuorvaneDoc); TRUE when the project changed.
    virtual BOOL RunTempoDialog(void* document, BOOL insert) = 0;
    virtual BOOL RunSeriesOfTemposDialog(void* document) = 0;
    // A marker at the project's now time (a CQuorvaneDoc) as one undo step: while the transport
    // runs it takes an automatic name, while it stands the marker dialog edits it first (Cancel
    // adds none). TRUE when a marker was added.
    virtual BOOL InsertMarkerAtNow(void* document) = 0;
    // The marker dialog over a record of the map's project (the document, a CBaseDocument,
    // formats its time): on OK the name, lock, pitch and time are stored into the record (TRUE);
    // Cancel leaves it as it was (FALSE). Adding or changing the marker is the caller's.
    virtual BOOL EditMarker(void* document, CMarkerMap* map, CMarker* marker, CWnd* parent) = 0;

protected:
    ~ITimeViewDialogs() = default;
};

namespace time_view_dialogs_detail {
inline ITimeViewDialogs*& Registered() {
    static ITimeViewDialogs* dialogs = nullptr;
    return dialogs;
}
}  // namespace time_view_dialogs_detail

// Null unregisters.
inline void SetTimeViewDialogs(ITimeViewDialogs* dialogs) { time_view_dialogs_detail::Registered() = dialogs; }
inline ITimeViewDialogs* GetTimeViewDialogs() { return time_view_dialogs_detail::Registered(); }
