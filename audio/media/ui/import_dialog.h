// The audio import dialog: the file dialog with a part of the program's own
// below it that shows the chosen file's format, channels, length and
// broadcast-wave description, lets the user listen to a wave file (Play and
// Stop) and holds the import's two options, split into mono files and copy
// the audio into the project's audio folder. One dialog at a time; the
// user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/win_scalars.h"
#include "platform/ui/win_types.h"

// Controls of the dialog's own part.
inline constexpr int kImportPlayButton = 443;
inline constexpr int kImportHelpButton = 57670;
inline constexpr int kImportSplitCheck = 1258;
inline constexpr int kImportCopyCheck = 2126;
inline constexpr int kImportFormatName = 1259;
inline constexpr int kImportFormatLine = 1260;
inline constexpr int kImportLengthLine = 1187;
inline constexpr int kImportBroadcastText = 2183;
inline constexpr int kImportFocusTarget = 1120;
inline constexpr std::uint32_t kImportDialogTemplate = 251;
inline constexpr std::uint32_t kImportPreviewFailed = 16601;
inline constexpr std::uint32_t kImportPlayCaption = 16799;
inline constexpr std::uint32_t kImportStopCaption = 16841;

// Runs the dialog into the caller's buffer (`size` characters): nonzero when
// the user chose OK. `several` says on entry whether several files may be
// chosen and on return whether several were; `copyAudio` is the copy check
// box's state on return. 0 at once for a null flag or a buffer that is not
// writable for its size.
BOOL RunAudioFileOpenDialog(WCHAR* buffer, DWORD size, BOOL* several, BOOL* copyAudio);

// The split-to-mono state: kept between dialogs, settable before one opens.
void SetImportSplitToMono(bool split);
bool GetImportSplitToMono();

// Where the next import dialog starts: the folder of the last chosen file.
void SetCurrentAudioImportFolder(const std::u16string& folder);
std::u16string GetCurrentAudioImportFolder();

// The whole paths a dialog's buffer holds: one path, or a folder followed by
// file names (each ending in NUL, the list in a second NUL).
std::vector<std::u16string> SplitDialogSelection(const WCHAR* buffer, std::size_t size);

// The dialog's own part for the file at `path` (the first of several quoted
// names typed): format name, format and length lines, broadcast-wave text and
// the split check box. Used by the dialog; `hook` is its own part.
void UpdateImportFileInformation(HWND hook, const std::u16string& path);

// The structure size the dialog is run with on a system of that major version.
DWORD ImportDialogStructSize(DWORD majorVersion);
