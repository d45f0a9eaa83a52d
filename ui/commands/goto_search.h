// Go to search: moves the project's now time to the next event, among the tracks the document's
// application view shows, that passes event filter 1 (the search criteria, shared with the
// interpolate command). Search Next repeats it from the place last found; when nothing is found
// before the end the user may search again from the beginning. Only the now time moves: there is
// no undo entry. The place last found is one value for the whole program. User-interface thread
// only.
#pragma once

#include <cstdint>

#include "model/streams/track_event_iterator.h"
#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdSelectByFilter = 32846;
inline constexpr UINT kCmdInterpolate = 32867;
inline constexpr UINT kCmdGotoSearch = 32912;
inline constexpr UINT kCmdGotoSearchNext = 32913;

// Texts: whether to search again from the beginning; nothing found at all.
inline constexpr UINT kSearchFromStartQuestion = 16702;
inline constexpr UINT kSearchNothingFound = 16774;

// The search's tick bounds.
inline constexpr std::int32_t kEarliestTick = 0;
inline constexpr std::int32_t kLatestTick = 0x7FFFFFFF;

// The sheet on filter 1, then the search from the now time; FALSE when cancelled or when nothing
// was found.
BOOL OnGotoSearch(CQuorvaneMFCDoc* document);
// The search from just after the place last found when the now time is still there.
BOOL OnGotoSearchNext(CQuorvaneMFCDoc* document);
// Runs the sheet on filter 1 with its title; TRUE on OK, the filter then recorded as script text
// when `record` is set.
BOOL RunSearchSheet(CQuorvaneMFCDoc* document, BOOL record);
// The search itself: from the now time (next: one tick later when the now time is the place last
// found, never past the latest tick) to the end, then on the user's yes from the beginning to
// the now time. TRUE when found; the now time is then at the event.
BOOL GotoSearch(CQuorvaneMFCDoc* document, BOOL next);
// The first event at or after fromTick and before thruTick on the application view's tracks that
// passes filter 1; its tick, rounded, in foundTick. FALSE without a view, tracks or a match.
BOOL FindNextMatchingEvent(CQuorvaneMFCDoc* document, std::int32_t fromTick, std::int32_t thruTick,
                           std::int32_t* foundTick);

// The same walk over the tracks given (ordered by id): their events merged in time order.
BOOL FindMatchInTracks(const CTrackEventIterator::TrackMap& tracks, std::int32_t fromTick, std::int32_t thruTick,
                       std::int32_t* foundTick);

// The place last found; kLatestTick at start and after a search that found nothing.
std::int32_t GetLastFoundTick();
void SetLastFoundTick(std::int32_t tick);

// The rows of Select by Filter, Interpolate, Go to Search and Search Next; InstallDocCommandRows
// adds them to every new document.
void InstallSearchCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
