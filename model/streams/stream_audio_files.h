// The audio side's file service for streams (null unregisters; without it no
// stream writes audio files). Registered once at start-up and by tests.
#pragma once

#include "interfaces/stream_audio_files.h"

void SetStreamAudioFiles(IStreamAudioFiles* files);
IStreamAudioFiles* GetStreamAudioFiles();
