// A track's percussion look of a key, and the key standing at a staff
// position, filling a note head's percussion byte. User-interface thread.
#pragma once

#include <cstdint>

class CTrack;

namespace notation {

struct NoteHead;

// The display key of key on the track's percussion staff; 0 when the track
// has no percussion layout. With a head, its percussion byte takes the
// look, marked soft when the head's event is a note below velocity 32.
std::int32_t GetPercDisplayKey(const CTrack* track, std::int32_t key, NoteHead* head);
// The index-th key standing at displayKey (the default key when none),
// for entering a note at a staff position; 0 without a percussion layout.
std::int32_t GetPercKeyAt(const CTrack* track, std::int32_t displayKey, std::int32_t index,
                          NoteHead* head);

}  // namespace notation
