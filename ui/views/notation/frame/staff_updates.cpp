/*
 * Turns a document update hint into the set of reactions a staff view carries out, and finds which
 * rows a change concerns. CStaffView::OnUpdate asks for the bits first, then uses RowShowsTrack to
 * skip tracks it does not show, or TracksLeftAfterDeletion to rebuild its staves. Nothing here
 * keeps state between calls.
 */
#include "ui/views/notation/frame/staff_updates.h"

#include "model/seq/seq.h"

namespace notation {

std::uint32_t StaffUpdateActions(int hint) {
    switch (hint) {
    case 0: return kUpdateMeterCheckPosted | kUpdatePaneSetTrack | kUpdateRelayout;
    case 1:
    case 13:
    case 36: return kUpdateInvalidate;
    case 3: return kUpdateMeterCheckSent | kUpdateInvalidatePane | kUpdateRelayout | kUpdateNotifyPane;
    case 4: return kUpdateInvalidatePane | kUpdateRelayout;
    case 5: return kUpdateOnlyWhenShown | kUpdateTitleForOneRow | kUpdateRelayout | kUpdateNotifyPane;
    case 12: return kUpdateOnlyWhenShown | kUpdateRelayout | kUpdateNotifyPane;
    case 14: return kUpdateFollowNow;
    case 15:
        return kUpdateOnlyWhenShown | kUpdateRecomputeTablature | kUpdateRelayout | kUpdateHintTrackOnly |
               kUpdateNotifyPane;
    case 16: return kUpdateReadouts | kUpdateRelayout;
    case 20: return kUpdateTracksDeleted;
    case 26: return kUpdateInvalidatePane | kUpdateInvalidate;
    case 2:
    case 9:
    case 10:
    case 11:
    case 19:
    case 24:
    case 25:
    case 29:
    case 30:
    case 31:
    case 38:
    case 39:
    case 40: return kUpdateNothing;
    // A hint not named above costs a full relayout, so a new hint still refreshes the staves until
    // it gets a case of its own.
    default: return kUpdateRelayout;
    }
}

bool RowShowsTrack(const CNotationLayout& layout, std::int32_t trackId) {
    for (std::int32_t r = 0; r < layout.RowCount; ++r)
        if (static_cast<std::int32_t>(layout.Rows[r].trackId) == trackId) return true;
    return false;
}

std::unique_ptr<TrackSet> TracksLeftAfterDeletion(const CNotationLayout& layout, CSeq* seq) {
    auto set = std::make_unique<TrackSet>();
    if (!seq) return set;
    for (std::int32_t r = 0; r < layout.RowCount; ++r) {
        const auto id = static_cast<std::int32_t>(layout.Rows[r].trackId);
        CTrack* track = nullptr;
        // A row whose track is gone is passed over. The rest are found by id, because a deletion
        // can shift the positions that key the set.
        if (seq->GetTrackById(id, &track) != S_OK || !track) continue;
        const std::int32_t index = seq->GetTrackIndex(id);
        if (index >= 0) (*set)[index] = track;
    }
    return set;
}

}  // namespace notation
