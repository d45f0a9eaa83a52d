// IProjectFileAudio: what opening and saving a project file asks of the
// audio data layer, which sits above the project file code. The audio side
// registers one at start-up (files/project_file.h); without one nothing is
// asked. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CEvent;
class CSeq;
class CStreamFile;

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

    // Older work files keep wave data inside the file: `length` bytes at
    // `position` of the file at `path` become the audio of a new WAVE event
    // of the project's audio document: S_OK with the event, S_FALSE when the
    // data holds no audio (nothing to add), a failure result when they
    // cannot be imported.
    virtual HRESULT ImportWorkFileWave(CSeq* seq, const std::u16string& path, std::uint64_t position,
                                       std::uint32_t length, CEvent* event) {
        (void)seq, (void)path, (void)position, (void)length, (void)event;
        return E_NOTIMPL;
    }
    // Reads one audio event, with its velocity, in the form a project
    // stream keeps it, from the file's position and never beyond `end`; a
    // failure result for data that is short or damaged.
    virtual HRESULT ReadWorkFileAudioEvent(CSeq* seq, CStreamFile* file, std::uint64_t end,
                                           CEvent* event) {
        (void)seq, (void)file, (void)end, (void)event;
        return E_NOTIMPL;
    }
    // Loop settings of the project's streams were read: the audio side
    // brings its view of the loop clips up to date.
    virtual HRESULT RefreshAfterLoopSettings(CSeq* seq) {
        (void)seq;
        return E_NOTIMPL;
    }

protected:
    ~IProjectFileAudio() = default;
};
