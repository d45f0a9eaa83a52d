// IProjectFileAudio: what opening and saving a project file asks of the
// audio data layer, which sits above the project file code. The audio side
// registers one at start-up (files/project_file.h); without one nothing is
// asked. User-interface thread.
#pragma once

#include <string>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;

class IProjectFileAudio {
public:
    // Drops the wave-file objects kept while a project was read or written.
    virtual void ReleaseAllWaveFileObjects() = 0;
    // Binds the audio of a wave file that carries a project to the
    // project's audio document before that project is read from it.
    virtual HRESULT BindWaveAudio(CSeq* seq, const std::u16string& path, BOOL waveArgument) {
        (void)seq, (void)path, (void)waveArgument;
        return E_NOTIMPL;
    }

protected:
    ~IProjectFileAudio() = default;
};
