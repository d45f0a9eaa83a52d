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
class CTrack;
struct IPersistStream;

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

    // --- the audio side's chunks of older work files. Each reader starts at
    // the file's position and never reads beyond `end`; the work-file
    // reader puts the file at the chunk's end afterwards. ---
    // The audio document's own data: a file result (21 when all is well,
    // a warning or a failure of the audio layer otherwise).
    virtual std::int32_t ReadWorkFileAudioData(CSeq* seq, CStreamFile* file, std::uint64_t end) {
        (void)seq, (void)file, (void)end;
        return 21;
    }
    // Audio effect data of the first (kind 1) or second (kind 2) form,
    // `tagged` when each record carries its kind: a file result.
    virtual std::int32_t ReadWorkFileEffectData(CSeq* seq, CStreamFile* file, std::uint64_t end,
                                                std::int32_t kind, BOOL tagged) {
        (void)seq, (void)file, (void)end, (void)kind, (void)tagged;
        return 21;
    }
    // The video engine's settings: S_OK read; S_FALSE read, with something
    // the user is to be warned about; E_FAIL nothing to read; any other
    // failure fails the load.
    virtual HRESULT ReadWorkFileVideoSettings(CSeq* seq, CStreamFile* file, std::uint64_t end) {
        (void)seq, (void)file, (void)end;
        return E_FAIL;
    }
    // One identifier pair of the older mixer (two signed halves) and the
    // value it stood for, kept for the conversion after the load.
    virtual void RegisterWorkFileAudioIdPair(CSeq* seq, std::int16_t a, std::int16_t b,
                                             std::uint32_t value) {
        (void)seq, (void)a, (void)b, (void)value;
    }
    // The level the older mixer registered for a channel and controller;
    // -1 when it registered none.
    virtual std::int32_t LookupWorkFileAudioId(CSeq* seq, std::int32_t channel,
                                               std::int32_t controller) {
        (void)seq, (void)channel, (void)controller;
        return -1;
    }
    // The clip a WAVE event holds: its start and length in frames, and the
    // offset of its audio into the source.
    virtual HRESULT GetWorkFileEventSpan(const CEvent& event, std::int32_t* start,
                                         std::int32_t* length) {
        (void)event, (void)start, (void)length;
        return E_NOTIMPL;
    }
    virtual HRESULT SetWorkFileEventOffset(CEvent* event, std::uint32_t offset) {
        (void)event, (void)offset;
        return E_NOTIMPL;
    }
    // The wave files the clips refer to: a read of the list is begun, each
    // WAVE event reads its reference, and the list is then committed (or
    // abandoned when `commit` is 0).
    virtual HRESULT BeginWorkFileWaveList(CSeq* seq) {
        (void)seq;
        return E_NOTIMPL;
    }
    virtual HRESULT ReadWorkFileWaveReference(CSeq* seq, CEvent* event, CStreamFile* file,
                                              std::uint64_t end) {
        (void)seq, (void)event, (void)file, (void)end;
        return E_NOTIMPL;
    }
    virtual HRESULT EndWorkFileWaveList(CSeq* seq, BOOL commit) {
        (void)seq, (void)commit;
        return E_NOTIMPL;
    }
    // The audio engine object's persistence, with a reference, so that its
    // saved image can be loaded; null when it has none.
    virtual IPersistStream* GetWorkFileEngineState(CSeq* seq) {
        (void)seq;
        return nullptr;
    }
    // Brings the project's automation connection groups back after the
    // engine image was (or could not be) loaded.
    virtual void RestoreWorkFileConnectionGroups(CSeq* seq) { (void)seq; }
    // The outputs of a track's audio source: how many, and switching one
    // (1-based) on or off.
    virtual std::int32_t GetWorkFileSourceOutputCount(CSeq* seq, CTrack* track) {
        (void)seq, (void)track;
        return 0;
    }
    virtual HRESULT SwitchWorkFileSourceOutput(CSeq* seq, CTrack* track, std::int32_t output,
                                               BOOL on) {
        (void)seq, (void)track, (void)output, (void)on;
        return E_NOTIMPL;
    }
    // Gives the bus of the topology a name read from the file.
    virtual HRESULT NameWorkFileBus(CSeq* seq, std::int32_t busId, const std::u16string& name) {
        (void)seq, (void)busId, (void)name;
        return E_NOTIMPL;
    }

protected:
    ~IProjectFileAudio() = default;
};
