// How a staff view reacts to each of the project document's update hints, and the track set that
// remains when tracks were deleted. The view carries the reactions out in the order of the bits
// below. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/views/notation/layout/notation_layout.h"

class CSeq;

namespace notation {

enum StaffUpdateAction : std::uint32_t {
    kUpdateNothing = 0,
    // Only when the hint's track (object, signed 16-bit, -1 = all) is shown.
    kUpdateOnlyWhenShown = 1u << 0,
    // Close when the meters cannot be shown: posted with Closing set, or sent at once.
    kUpdateMeterCheckPosted = 1u << 1,
    kUpdateMeterCheckSent = 1u << 2,
    kUpdatePaneSetTrack = 1u << 3,       // the fretboard pane's track again (-1)
    kUpdateInvalidatePane = 1u << 4,     // the fretboard pane repainted
    kUpdateTitleForOneRow = 1u << 5,     // the frame's title, when one row is shown
    kUpdateRecomputeTablature = 1u << 6, // of the shown tracks whose tablature is active
    kUpdateReadouts = 1u << 7,           // entry-length and snap readouts
    kUpdateRelayout = 1u << 8,
    kUpdateHintTrackOnly = 1u << 9,      // relayout only the hint's track, when one is given
    kUpdateNotifyPane = 1u << 10,        // after a relayout that ran
    kUpdateInvalidate = 1u << 11,        // the view and the ruler, without relayout
    kUpdateFollowNow = 1u << 12,         // object is the new now time
    kUpdateTracksDeleted = 1u << 13,
};

// The reactions to a hint (a combination of StaffUpdateAction bits).
std::uint32_t StaffUpdateActions(int hint);

// Whether some row of the layout shows the track id.
bool RowShowsTrack(const CNotationLayout& layout, std::int32_t trackId);

// The rows' tracks that the project still has, keyed by their current position; empty when none
// is left (the view then closes).
std::unique_ptr<TrackSet> TracksLeftAfterDeletion(const CNotationLayout& layout, CSeq* seq);

}  // namespace notation
