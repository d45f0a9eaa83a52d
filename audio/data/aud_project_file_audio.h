// CAudProjectFileAudio: the audio data layer's answers to the project file
// code. Reading or writing a project leaves wave-file objects behind, which
// it lets go of; a project carried inside a wave file needs that wave's
// audio made known to the project's audio document before the project is
// read, so that the project's clips can name it. User-interface thread.
#pragma once

#include <string>

#include "interfaces/project_file_audio.h"

class CAudProjectFileAudio final : public IProjectFileAudio {
public:
    void ReleaseAllWaveFileObjects() override;
    // The wave must open as a PCM wave file and its rate and depth must suit
    // the project's audio document; with `keepEmbedded` the project's clips
    // read the audio inside the wave, otherwise it is copied into project
    // files first. S_OK, or a failure (nothing is bound) when the project
    // has no audio document, the file is missing, is not a PCM wave, or the
    // document or the copy refuses it.
    HRESULT BindWaveAudio(CSeq* seq, const std::u16string& path, BOOL keepEmbedded) override;
};

// The program's instance, registered at start-up.
CAudProjectFileAudio& GetAudProjectFileAudio();
