// Bringing audio files into a project: which files the import takes, one file
// into the project's audio data as audio events (WAVE files directly, every
// other file decoded into project WAVE files), and those events placed as
// clips on tracks (the current track when it has no audio yet, else new
// audio tracks; a split stereo file on two tracks panned apart, a split
// multichannel file on a new folder of tracks), every step joining the
// caller's undo record. The service registered with the edit commands wraps
// these for the import command, the track view's drop and the event list.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/audio_import.h"
#include "platform/system/win_scalars.h"

class CAudEvent;
class CSeq;
class CUndoComposite;
class CXTime;
class IProjectDocument;

// String ids of the importable extensions (each with its dot).
inline constexpr std::uint32_t kImportableExtensionIds[10] = {17393, 17401, 17400, 17394, 17408,
                                                              17395, 17402, 17403, 17404, 17405};
inline constexpr std::uint32_t kImportProgressTitle = 27007;
inline constexpr std::uint32_t kImportCrossfadeFailed = 17146;

// Whether the extension (with its dot, any case) is one the import takes.
bool IsImportableFileType(const WCHAR* extension);

// When the two differ, sets the engine's "CopyOnImport" to `wanted`.
void SetCopyOnImport(bool current, bool wanted);

// One file into the project's audio data: the events made are appended to
// `events` (the caller owns them). Without a path (null or empty) the import
// dialog asks for one, which is written back into `path` when given; its
// copy-audio choice then replaces `copyAudio`. `noSplit` ignores the
// dialog's split-to-mono state. False when nothing was imported.
bool ImportAudioFileWithWait(CSeq* project, std::vector<CAudEvent*>* events, std::uint32_t maxFilesPerStream,
                             std::u16string* path, bool noSplit, bool copyAudio);

// The file as clips from the track at `*trackIndex` (moved past every track
// used) at `*time` (replaced by the file's broadcast-wave time when
// `useBroadcastTime` and the file has one). False when it was not imported or
// not placed; what was placed before a failure stays, its records in `undo`.
bool InsertAudioFilesIntoProject(CUndoComposite* undo, IProjectDocument* document, std::int32_t* trackIndex,
                                 CXTime* time, bool useBroadcastTime, bool copyAudio, const std::u16string& path,
                                 bool noSplit);

// The media import's service for the edit commands (registered at start-up).
IAudioImportService& GetMediaAudioImportService();
