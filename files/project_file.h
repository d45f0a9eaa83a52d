// Opening and saving a project: one entry recognises a file's format by its
// content and hands it to that format's reader, then runs the steps every
// opened project needs; the save writes the format of the project's file
// kind. Saving to a path goes through a temporary file beside the target, so
// that a failed save never touches the file that was there.
// Loads and saves run one at a time on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

class IProjectFileAudio;

// The project's file kind (CSeq::GetFileKind).
enum ProjectFileKind : std::int32_t {
    kProjectFileNative = 0,
    kProjectFileWork = 1,
    kProjectFileMidi0 = 2,
    kProjectFileMidi1 = 3,
    kProjectFileMidi1Variant = 4,
    kProjectFileRiffMidi = 5,
    kProjectFileRiffMidiVariant = 6,
    kProjectFileOmf = 7,
    kProjectFileRiffDmst = 8,
    kProjectFileRiffDmsg = 9,
};

// CSeq's success and first-warning results, under shorter names.
inline constexpr CSeq::FileResult kFileSuccess = CSeq::kFileResultSuccess;
inline constexpr CSeq::FileResult kFileFirstWarning = CSeq::kFirstWarningResult;

// The timebase (ticks per quarter) a project keeps in memory, whatever the
// file it was read from was written at.
inline constexpr std::int32_t kNativeTimebase = 960;

// File results met here besides CSeq::kFileResultSuccess.
inline constexpr CSeq::FileResult kFileResultNoAudioSide = 0;
inline constexpr CSeq::FileResult kFileResultUnsupportedForm = 1;
inline constexpr CSeq::FileResult kFileResultFailed = 2;
inline constexpr CSeq::FileResult kFileResultReadFailed = 4;
inline constexpr CSeq::FileResult kFileResultWriteFailed = 5;
inline constexpr CSeq::FileResult kFileResultRepeatsCut = 10;
inline constexpr CSeq::FileResult kFileResultWorkFileWarning = 15;

// The flags of the load in progress, cleared when a load starts and set to
// -1 when it ends. Format readers raise them.
struct ProjectLoadFlags {
    std::int32_t repeatsCut = 0;         // gives result 10
    std::int32_t workFileWarning = 0;    // gives result 15
    std::int32_t loadComplete = 0;       // the reader did every step itself
    std::int32_t workFileRevision = 0;   // the work file's format revision
};
ProjectLoadFlags& CurrentProjectLoadFlags();

// The audio data layer's part in opening and saving; null to remove.
void SetProjectFileAudio(IProjectFileAudio* audio);
IProjectFileAudio* GetProjectFileAudio();

// Opens `file` (at its current position) into `seq`: ReadProjectFile, then
// every ordinary track is connected when the load succeeded. `path` names
// the file when the file object does not know it (may be null).
CSeq::FileResult LoadFromFile(CSeq* seq, CStreamFile* file, const CString* path, BOOL compatibility,
                              BOOL fromWaveFile);
// The open itself: recognition in a fixed order (work file, native project,
// MIDI file, RIFF MIDI, OMF, the two other RIFF forms), the reader, then the
// steps after a load.
CSeq::FileResult ReadProjectFile(CSeq* seq, CStreamFile* file, const CString* path,
                                 BOOL compatibility, BOOL fromWaveFile);
// Opens the file at `path` (LoadFromFile); 4 when it cannot be opened, 2
// (failed, before anything is read) when it is not a regular file: a pipe,
// a device or a folder. Stale save temporaries of the file are removed.
CSeq::FileResult LoadFromPath(CSeq* seq, const std::filesystem::path& path, BOOL compatibility = 0);
// Clipboard and drag-and-drop data: a Standard MIDI File only.
CSeq::FileResult LoadFromStream(CSeq* seq, CStreamFile* file);

// Writes `seq` to an open file in the format of its file kind.
CSeq::FileResult SaveToFile(CSeq* seq, CStreamFile* file);

// Makes the (not yet opened) file object a save writes through.
using SaveFileMaker = std::function<std::unique_ptr<CStreamFile>()>;
// Saves to `target` safely: the project is written into a new file in the
// target's folder, pushed to the device and renamed over the target, whose
// permission bits it takes; a symbolic link stays and its file is replaced.
// On any failure the target is as it was and the temporary file is gone.
// The temporary is named ".<name>.tmp-<pid>-<n>" and locked while it is
// written; stale temporaries of the target are removed first.
CSeq::FileResult SaveToPath(CSeq* seq, const std::filesystem::path& target,
                            const SaveFileMaker& makeFile = {});
// Removes the temporaries that saves of `path` left when they were killed:
// those of a process that no longer runs and those of this process that no
// save of it is using, unless a writer holds the file locked. A temporary of
// another running process is kept, as it may be in the middle of its write.
// Returns how many were removed.
std::size_t RemoveStaleProjectTemporaries(const std::filesystem::path& path);

// Recognisers: each reads from the file's position, sets `*result` to 21
// (4 on a short read) and returns to the start of the file.
bool IsMidiFileHeader(CStreamFile* file, std::int32_t* format, CSeq::FileResult* result);
bool IsRiffMidiFile(CStreamFile* file, CSeq::FileResult* result);
bool IsRiffDmstFile(CStreamFile* file, CSeq::FileResult* result);
bool IsRiffDmsgFile(CStreamFile* file, CSeq::FileResult* result);
// A wave file that carries a project in a chunk "qzp1" (native) or "wrk4"
// (work file).
bool IsWaveWithProjectChunk(const std::filesystem::path& path);
