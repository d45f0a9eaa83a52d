// The application's state that the project document and its template read: the transport flags
// (playing, recording) and the few options that change how a document opens, saves, moves the
// now time and records. They belong to the application object, which keeps them current through
// the setters here; until it does, every value is off. Set and read on the user-interface thread,
// except the transport flags, which any thread may read.
#pragma once

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class IShellDialogs;

namespace shell {

// Non-zero while playback (or recording) runs.
BOOL IsTransportPlaying();
void SetTransportPlaying(BOOL playing);
// Non-zero while a recording pass runs.
BOOL IsTransportRecording();
void SetTransportRecording(BOOL recording);
// Set from the moment playback is started until the engine's start has returned (a count-in or
// a wait for an outside clock lies in between).
BOOL IsTransportStartPending();
void SetTransportStartPending(BOOL pending);
// Playing or recording.
inline BOOL IsTransportRunning() { return IsTransportPlaying() || IsTransportRecording(); }
// Set while the playback that the special play command started runs; stopping playback clears
// it. The click's switches wait for it to end.
BOOL IsSpecialPlayRunning();
void SetSpecialPlayRunning(BOOL running);

// "AllowPerProjectAudio": each project may keep its audio in a folder of its own.
BOOL GetAllowPerProjectAudio();
void SetAllowPerProjectAudio(BOOL on);
// "SetNowTimeWithGapping" (on by default): moving the now time while the transport or the audio
// engine runs pauses playback around the jump.
BOOL GetSetNowTimeWithGapping();
void SetSetNowTimeWithGapping(BOOL on);
// "AllowUnArmedRecord": the current track records even when it is not armed.
BOOL GetAllowUnArmedRecord();
void SetAllowUnArmedRecord(BOOL on);
// "PauseDuringSave": the transport pauses while the project it plays is written.
BOOL GetPauseDuringSave();
void SetPauseDuringSave(BOOL on);

// "NonVexilDefaultDrumMap": a project read from another program's file gets the default drum map.
BOOL GetNonVexilDefaultDrumMap();
void SetNonVexilDefaultDrumMap(BOOL on);
// The folder of drum maps ("DrumMapFolder"); empty without the application object.
CString GetDrumMapFolder();

// The dialogs the shell runs but does not own (File New, unpack bundle, missing plug-ins); null
// while the program has handed none.
IShellDialogs* GetShellDialogs();
void SetShellDialogs(IShellDialogs* dialogs);

// Puts every value back to its start-up value (tests, and the application's shut-down).
void ResetShellState();

}  // namespace shell
