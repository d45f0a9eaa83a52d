// IAudioImportService: the media import's audio file dialog and its routine that brings one audio
// file into a project as clips, as the document's Insert > Audio Files command uses them. The
// media-import subsystem registers its implementation with the edit commands
// (SetAudioImportService, ui/commands/audio_import_command.h); without one the command is
// disabled. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/win_scalars.h"

class CUndoComposite;
class IAudioEventPayload;
class IProjectDocument;

class IAudioImportService {
public:
    // The audio file open dialog, several files allowed: the chosen files as whole paths, and the
    // copy-into-project choice (shown as `copy` holds it on entry). False when cancelled.
    virtual bool RunAudioFileOpenDialog(std::vector<std::u16string>* paths, BOOL* copy) = 0;
    // Brings one file into the document's project from the track at `trackIndex` (moved on as the
    // file takes tracks) at `start` (48.16 ticks) or, with `useTimestamps`, at the file's own
    // time stamp; each change joins `group` as an undo record. False when the file was not
    // imported (the service has told the user why).
    virtual bool InsertAudioFilesIntoProject(CUndoComposite* group, IProjectDocument* document,
                                             std::int32_t* trackIndex, std::int64_t start, BOOL useTimestamps,
                                             BOOL copy, const std::u16string& path) = 0;
    // Lets the user choose one audio file and imports it into the document's audio data,
    // waiting until it is done: the audio events made for it, which the caller owns (and frees
    // with DeleteEvent). False when nothing was imported.
    virtual bool ImportAudioFileWithWait(IProjectDocument* document, std::vector<IAudioEventPayload*>* made) = 0;

protected:
    ~IAudioImportService() = default;
};
