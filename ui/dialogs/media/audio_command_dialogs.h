// The program's option dialogs of the audio commands: the pitch-detection
// page in the command's preset sheet and the audio format dialog, with the
// confirmation box the format change asks. The program registers one for
// its run. User-interface thread only.
#pragma once

#include "interfaces/audio_command_dialogs.h"

class CProgramAudioCommandDialogs final : public IAudioCommandDialogs {
public:
    int RunDetectPitch(PitchDetectOptions* options, CSeq* project, CCommand* command) override;
    int RunChangeAudioFormat(std::int32_t* formatIndex, std::int32_t* dither) override;
    int MessageBoxOkCancelById(UINT stringId, UINT type) override;
};
