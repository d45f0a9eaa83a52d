/*
 * Finds how a percussion key looks on a track's staff and packs that look into a note head. Both
 * entry points go through the track's percussion layout and, when given a head, combine the look
 * with the velocity of the event the head points at. The head's stream and event index must
 * therefore be set before the call; without a percussion layout the head stays untouched.
 */
#include "ui/views/notation/layout/perc_keys.h"

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/track_layouts.h"

namespace notation {

namespace {

// Null both for a missing track and for a layout of another type, so callers need one test.
const CPercLayout* TrackPercLayout(const CTrack* track) {
    return track ? dynamic_cast<const CPercLayout*>(track->GetPercLayout()) : nullptr;
}

// The velocity of the head's note; loud when the head names no note (an
// edit since the layout may have removed it).
std::int32_t HeadVelocity(const NoteHead* head) {
    if (!head->stream || head->eventIndex < 0 || head->eventIndex >= head->stream->GetEventCount())
        return 127;
    const CEvent* event = head->stream->ReadEvent(head->eventIndex);
    if (!event || event->GetKind() != CEvent::NOTE)
        return 127;
    return event->GetVelocity();
}

}  // namespace

std::int32_t GetPercDisplayKey(const CTrack* track, std::int32_t key, NoteHead* head) {
    const CPercLayout* layout = TrackPercLayout(track);
    if (!layout)
        return 0;
    const CPercLayout::Look look = layout->GetDisplayOf(key);
    if (head)
        head->percussion = PercussionLookByte(look, HeadVelocity(head));
    return look.displayKey;
}

std::int32_t GetPercKeyAt(const CTrack* track, std::int32_t displayKey, std::int32_t index,
                          NoteHead* head) {
    const CPercLayout* layout = TrackPercLayout(track);
    if (!layout)
        return 0;
    CPercLayout::Look look;
    const std::int32_t key = layout->GetKeyAt(displayKey, index, &look);
    if (head)
        head->percussion = PercussionLookByte(look, HeadVelocity(head));
    return key;
}

}  // namespace notation
