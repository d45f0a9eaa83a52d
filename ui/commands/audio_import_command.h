// Insert > Audio Files (32892): the chosen audio files come into the project at the now time from
// the document's current track on, all of them one undo step; a file that fails takes back the
// files imported before it and leaves no undo step. Holding Shift as the dialog closes inverts
// the "UseBwfTimestamps" option for this import. Disabled while recording and while no import
// service is registered. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;
class IAudioImportService;
class IProjectDocument;

namespace commands {

inline constexpr UINT kCmdInsertAudioFiles = 32892;
inline constexpr std::uint32_t kAudioImportUndoName = 16541;
inline constexpr std::uint32_t kAudioImportNoMemory = 17146;

// The media import's service; borrowed, null removes it.
void SetAudioImportService(IAudioImportService* service);
IAudioImportService* GetAudioImportService();

// The import as the menu item runs it, with the program's options; TRUE when files were imported
// and their undo step was kept.
BOOL RunAudioImport(IProjectDocument* document, BOOL alwaysCopy, BOOL useTimestamps);

void InstallAudioImportRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
