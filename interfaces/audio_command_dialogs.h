// The option dialogs of the audio commands that live in the dialogs
// library: the commands reach them through this face, which that library
// registers at start-up (tests register scripted ones). None registered:
// the commands that need a dialog do not run. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CSeq;
class CCommand;
struct PitchDetectOptions;

class IAudioCommandDialogs {
public:
    // The pitch-detection page over `options` in the preset sheet of the
    // project's document (with `command` for its presets); IDOK when the
    // user accepted (the options then hold the choices), anything else when not.
    virtual int RunDetectPitch(PitchDetectOptions* options, CSeq* project, CCommand* command) = 0;
    // The audio format dialog: opens on `*formatIndex` (0 16-bit, 1 24-bit)
    // and `*dither`, the dither box enabled only on the 16-bit entry; IDOK
    // with the choices written back.
    virtual int RunChangeAudioFormat(std::int32_t* formatIndex, std::int32_t* dither) = 0;
    // A message box of the string with OK and Cancel; IDOK or IDCANCEL.
    virtual int MessageBoxOkCancelById(UINT stringId, UINT type) = 0;

protected:
    ~IAudioCommandDialogs() = default;
};

namespace audio_command_dialogs_detail {
inline IAudioCommandDialogs*& Registered() {
    static IAudioCommandDialogs* dialogs = nullptr;
    return dialogs;
}
}  // namespace audio_command_dialogs_detail

// Null unregisters.
inline void SetAudioCommandDialogs(IAudioCommandDialogs* dialogs) {
    audio_command_dialogs_detail::Registered() = dialogs;
}
inline IAudioCommandDialogs* GetAudioCommandDialogs() { return audio_command_dialogs_detail::Registered(); }
