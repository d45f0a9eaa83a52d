// IProjectFileAudio: what opening and saving a project file asks of the
// audio data layer, which sits above the project file code. The audio side
// registers one at start-up (files/project_file.h); without one nothing is
// asked. User-interface thread.
#pragma once

class IProjectFileAudio {
public:
    // Drops the wave-file objects kept while a project was read or written.
    virtual void ReleaseAllWaveFileObjects() = 0;

protected:
    ~IProjectFileAudio() = default;
};
