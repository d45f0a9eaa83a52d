// The tracks the track view window offers to views opened from it: the project's selected tracks,
// else its current track.

#include "model/seq/seq.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_track_view_frame.h"

// Selected tracks are added in project order, and without the all flag the search ends at the
// first one. The current track stands in only when nothing was selected and its id still leads to
// a track. The set is not emptied first, so ids already in it stay. FALSE means that nothing was
// added.
BOOL CTrackViewFrame::CollectTracks(CSet<std::int32_t>* ids, BOOL all) {
    auto* view = dynamic_cast<CView*>(GetInnerPane(2, 0));
    auto* doc = view ? dynamic_cast<CQuorvaneDoc*>(view->GetDocument()) : nullptr;
    if (!doc || !ids) return FALSE;
    int added = 0;
    if (CSelection* selection = doc->GetSelection()) {
        const std::int32_t count = doc->GetTrackCount(FALSE);
        for (std::int32_t position = 0; position < count; ++position) {
            const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
            if (!selection->CheckTrackSelected(id, FALSE)) continue;
            ids->Add(id);
            ++added;
            if (!all) break;
        }
    }
    if (added == 0) {
        const std::int32_t current = doc->GetCurrentTrack();
        if (current >= 0 && doc->GetTrackById(current)) {
            ids->Add(current);
            ++added;
        }
    }
    return added > 0 ? TRUE : FALSE;
}
