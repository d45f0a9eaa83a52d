// The media control command string interface, for wave files only: a file is
// opened under an alias ("open waveaudio!<path> alias <name>", the path may
// be in double quotes), played ("play <name> [notify]"), stopped ("stop
// <name> [notify]") and closed ("close <name>"). It sounds through the
// installed sound output (sound_output.h). Any other command or device is
// refused, so text from a project never reaches a shell or another device;
// a project's command can only read and play a wave file. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/system/sound_output.h"
#include "platform/system/text.h"

using MCIERROR = std::uint32_t;
inline constexpr MCIERROR MCIERR_BASE = 256;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
inline constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
inline constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
inline constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = MCIERR_BASE + 33;
inline constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;

// The notice a "notify" command sends to its callback window when the sound
// ended (wParam one of the MCI_NOTIFY_* values, lParam the device's number).
inline constexpr std::uint32_t MM_MCINOTIFY = 0x3B9;
inline constexpr std::uint32_t MCI_NOTIFY_SUCCESSFUL = 1;
inline constexpr std::uint32_t MCI_NOTIFY_SUPERSEDED = 2;
inline constexpr std::uint32_t MCI_NOTIFY_ABORTED = 4;

// Runs a command; 0 on success, else an MCIERR_* value. `returnText`, when
// given, is emptied.
MCIERROR mciSendStringW(const WCHAR* command, WCHAR* returnText, std::uint32_t returnLength,
                        void* callbackWindow);

namespace platform {

// Who hands a notice to its window (the window layer installs it); null
// drops notices. Called on the sound output's thread or the caller's.
using MciNotifySink = std::function<void(void* window, std::uint32_t flag, std::uint32_t device)>;
void SetMciNotifySink(MciNotifySink sink);

// A wave file's frames as floats: PCM of 8, 16, 24 or 32 bits or 32-bit
// float, plain or extensible. False for anything else or a damaged file.
bool DecodeWave(const std::vector<std::uint8_t>& bytes, SoundBuffer* out);

}  // namespace platform
