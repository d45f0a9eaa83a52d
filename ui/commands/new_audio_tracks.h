// New audio tracks and clips for audio brought into a project, each as part of a larger edit
// whose undo composite the caller owns: a new audio track at a place of the track list (in a
// folder when that place is in one), a clip on an existing track, and the length and loop
// settings a new clip takes from its audio. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CAudEvent;
class CEvent;
class CStream;
class CTrack;
class CUndoComposite;
class CXTime;
class IProjectDocument;

namespace commands {

// Shown when a clip cannot be put onto a track.
inline constexpr std::uint32_t kAddClipFailedMessage = 17146;

// A new audio track under `trackId` at `position` of the track order (counted without the
// mains track; the end when past it). With folder lookup the track joins the folder of the
// track now at that place; a folder id other than -1 replaces that folder. Name, volume and
// pan (the strip's 0..1 range) are set when given; with an audio event the track takes its
// channel width, and with a time as well it gets a clip of the audio at that time. The new
// track becomes the current track. Every record joins `composite`; on any failure what the
// composite holds is rolled back, the composite stays the caller's, and the answer is FALSE.
BOOL AddNewAudioTrack(IProjectDocument* document, CUndoComposite* composite, std::int32_t trackId,
                      std::int32_t position, const CString* name, const double* volume, const double* pan,
                      const CAudEvent* audio, const CXTime* time, BOOL noFolderLookup, std::int32_t folderId);

// A new clip on an existing track holding the wave event (its time is the clip's place),
// named `name`; the clip's stream goes to *streamOut. A track without events, input echo or
// plug-ins in its output takes the clip's channel width. On failure what the composite holds
// is rolled back (the composite stays the caller's), the user is told, and the answer is FALSE.
BOOL AddAudioClipToTrack(CStream** streamOut, CTrack* track, CUndoComposite* composite, const CString& name,
                         const CEvent& event);

// A new clip's times and loop settings from its audio: a groove clip loops over its beats,
// with a loop marker at each of its slice positions inside the audio; any other clip keeps
// its length in seconds. Both start at 0 in their stream, and the clip's events are then given
// its time form (ticks for a looping clip, seconds for any other).
void SetUpClipFromAudioEvent(CStream* stream, const CAudEvent* audio);

}  // namespace commands
