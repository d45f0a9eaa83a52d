// A project's statistics and the copy of its audio: the FILESTATS bag every project carries
// (creation time, seconds it has been open, revisions), kept up to date when projects open and
// shown in the statistics text, and the document command that copies all audio files of a
// project into a folder of its own beside the project's audio. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CQuorvaneDoc;
class CSeq;

inline constexpr UINT kCmdCopyProjectAudio = 33799;
// File > Import > MIDI.
inline constexpr UINT kCmdImportMidi = 33824;

// The bag's name and its one data layout: four little-endian 32-bit fields.
inline constexpr const WCHAR* kFileStatsBagName = u"FILESTATS";
struct FileStatsRecord {
    std::uint32_t size = 16;
    std::uint32_t created = 0;         // seconds since 1970 (UTC)
    std::uint32_t editingSeconds = 0;  // whole seconds the project was open
    std::uint32_t revisions = 1;
};

// Ends the current editing interval: a project with statistics adds the interval's whole seconds
// (and, counting a save of a modified project, a revision); a project without gets new statistics
// (created now, revision 1). The interval is one for all open projects: every update starts the
// next one for all of them. A bag of any size but 16 counts as a bag without data.
void UpdateFileStats(CQuorvaneDoc* doc, BOOL countSave);
// The project's statistics; false without a bag with data.
bool ReadFileStats(CSeq* seq, FileStatsRecord* out);
// The statistics text (string 16669 filled in); empty without statistics.
CString FormatFileStatsText(CQuorvaneDoc* doc);
// Shows the statistics; a default beep for a bag without data, nothing without a bag.
void ShowFileStatsDlg(CQuorvaneDoc* doc);
// Shows the project's audio files in the dialogs library's project files dialog (nothing
// without that dialog or without a project).
void ShowProjectFilesDlg(CQuorvaneDoc* doc);
// The events of every clip stream of every track, the bus track included.
std::int64_t CountAllEvents(CSeq* seq);

// What copying a project's audio asks of the audio side; the program's is over the project's
// audio document and bridge.
class IProjectAudioFiles {
public:
    // The folder of the project's audio; empty without an audio document.
    virtual std::u16string GetAudioFolder(CSeq* seq) = 0;
    // The audio files the project plays, each once.
    virtual std::vector<std::u16string> CollectAudioFilePaths(CSeq* seq) = 0;
    // The audio engine's data folder (the global audio folder); empty without an engine.
    virtual std::u16string GetGlobalAudioFolder() = 0;
    // A name for `stem` in `folder` that no file has (a full path).
    virtual std::u16string MakeUniqueName(CSeq* seq, const std::u16string& folder, const std::u16string& stem) = 0;
    // Copies every audio file the project plays into the existing folder under new names made
    // from the title, and has the project play the copies; FALSE when a copy failed.
    virtual BOOL CopyAudioToFolder(CSeq* seq, const std::u16string& folder, const std::u16string& title) = 0;

protected:
    ~IProjectAudioFiles() = default;
};
// Null puts the program's back.
void SetProjectAudioFiles(IProjectAudioFiles* files);
// The one in use (the program's unless replaced).
IProjectAudioFiles& GetProjectAudioFiles();

// Command 33799: copies the project's audio files into "<audio folder>/<title> <17516>", never
// overwriting (a repeated name gets a new one), under the progress display (17506).
void CopyProjectAudio(CQuorvaneDoc* doc);
// Enabled exactly when the document has a path.
BOOL CanCopyProjectAudio(CQuorvaneDoc* doc);
