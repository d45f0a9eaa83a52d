// The state a freeze leaves in a project and the routines with which the
// freeze and thaw commands move tracks and clips between its values. A
// track's freeze state lives in its strip (0 not frozen, 1 frozen, 2 thawed
// with the frozen audio kept silenced), each clip carries the freeze-mute
// flag while it must not sound, and a frozen track's effects bin is bypassed
// with its built-in EQ off. The commands keep only the sets of tracks and
// clips they touched. User-interface thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>

#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CStream;
class CTrack;
class IProjectDocument;

namespace freeze {

inline constexpr std::int32_t kNotFrozen = 0;
inline constexpr std::int32_t kFrozen = 1;
inline constexpr std::int32_t kUnfrozen = 2;

// The clip flag that silences frozen or thawed audio.
inline constexpr std::uint32_t kFreezeMuteFlag = 4;

// Hints the state routines send the document for each track they change.
inline constexpr std::int32_t kHintTrackStreams = 15;
inline constexpr std::int32_t kHintTrackProps = 6;

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using ClipIdSet = std::set<GUID, GuidLess>;

}  // namespace freeze

// Bypasses the track's effects bin (or lifts the bypass) and switches its
// built-in EQ off for a frozen track, on otherwise. A track whose audio node
// cannot be had is left alone.
void SetTrackFrozen(CTrack* track, BOOL frozen);

// The sets a freeze or thaw command records and the two routines over them.
class CFreezeRecordSets {
public:
    // The audio streams of the touched tracks that existed when the walk ran.
    std::set<CStream*> SourceStreams;
    // Clips that sound while the track is not frozen, and those that sound
    // only while it is.
    freeze::ClipIdSet LiveClips;
    freeze::ClipIdSet FrozenClips;

    void ClearRecords();
    // For every recorded stream's clip: a live clip gets the freeze-mute flag
    // in state 1 and loses it otherwise; a frozen clip the reverse; any other
    // clip is left alone. A stream without its clip is passed over.
    void ApplyClipState(std::int32_t state);
    // For every id of `tracks`, ascending, that names an audio track of the
    // project: the effects switch (state 1 frozen, 0 and 2 not, others no
    // change), the strip's freeze state and the two notices of the track.
    // Ids that name no track are passed over.
    static void ApplyTrackState(CSeq* seq, IProjectDocument* document, const std::set<std::int32_t>& tracks,
                                std::int32_t state);
};

// A track's strip freeze state (0 for null).
std::int32_t GetTrackFreezeState(CTrack* track);
