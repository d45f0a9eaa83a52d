// Edits of a Windows Media writer profile that the video export makes:
// dropping the streams of one type and fixing the video frame size. Status
// codes as media_graph.h; failures are recorded in the last-audio-error word
// where noted. On the thread that owns the profile.
#pragma once

#include "platform/media/wm_runtime.h"

// Removes every stream of `type` (compared as 16 bytes); S_OK also for a
// null profile. A failing call ends the walk with its status (recorded).
HRESULT RemoveProfileStreams(IWMProfile* profile, REFGUID type);
// S_OK when the profile's text leaves the video width or height open
// (biwidth="0" or biheight="0"), else S_FALSE, also when the runtime or the
// text cannot be had; E_OUTOFMEMORY (recorded) when the text finds no room.
HRESULT ProfileHasOpenVideoSize(IWMProfile* profile);
// Writes the size into every video stream (stream numbers 1 to the count).
// A stream whose format is not video-info, or a failure from reading its
// type on, is kept as the result while the walk goes on (E_NOTIMPL for the
// format); S_OK or the last kept failure.
HRESULT SetProfileVideoSize(IWMProfile* profile, LONG width, LONG height);
