// The audio side's file service for streams (null unregisters; without it no
// stream writes audio files). Registered once at start-up and by tests.
#pragma once

#include <cstdint>

#include "interfaces/stream_audio_files.h"

void SetStreamAudioFiles(IStreamAudioFiles* files);
IStreamAudioFiles* GetStreamAudioFiles();

// The global option that moves broadcast-wave time stamps by the project's
// SMPTE start offset (nonzero: on). Set by the application shell from the
// "AddOfsToBwfTimestamps" setting; any thread.
void SetAddOffsetToBwfTimestamps(std::uint32_t value);
std::uint32_t GetAddOffsetToBwfTimestamps();
