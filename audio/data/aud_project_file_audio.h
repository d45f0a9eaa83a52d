// CAudProjectFileAudio: the audio data layer's answers to the project file
// code. Reading or writing a project leaves wave-file objects behind, which
// it lets go of; a project carried inside a wave file needs that wave's
// audio made known to the project's audio document before the project is
// read, so that the project's clips can name it. Older work files hand it
// their audio data, clip records, embedded waves, effect lists, mixer
// identifiers, bus names and engine image, each read within its chunk.
// User-interface thread.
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

    // --- older work files ---
    // The wave image stored in the work file (a RIFF WAVE file of `length`
    // bytes at `position`) is written out as a new file of the document's
    // audio folder and imported in place into the event's clip. S_FALSE for
    // an empty image; a failure (with the new file removed) when the project
    // has no audio document or the image cannot be written or imported.
    HRESULT ImportWorkFileWave(CSeq* seq, const std::u16string& path, std::uint64_t position,
                               std::uint32_t length, CEvent* event) override;
    // The clip record of a WAVE event, as the project stream keeps it; it
    // names clip data read before from the work file's audio data. S_OK
    // with the clip and its velocity; a failure for a record cut short or
    // naming no data.
    HRESULT ReadWorkFileAudioEvent(CSeq* seq, CStreamFile* file, std::uint64_t end,
                                   CEvent* event) override;
    // The audio tracks take their clips afresh from the project's streams.
    HRESULT RefreshAfterLoopSettings(CSeq* seq) override;
    // The audio data section, in the form a project body carries it, read
    // into the identity table the clip records name; the result is the
    // file result of the audio layer's last error (21 when there is none);
    // 1 when the project has no audio document.
    std::int32_t ReadWorkFileAudioData(CSeq* seq, CStreamFile* file, std::uint64_t end) override;
    // Kind 1: the effect lists of buses, outputs and tracks; kind 2: the
    // output effect list. Read by the project's audio bridge; 0 without one.
    std::int32_t ReadWorkFileEffectData(CSeq* seq, CStreamFile* file, std::uint64_t end,
                                        std::int32_t kind, BOOL tagged) override;
    void RegisterWorkFileAudioIdPair(CSeq* seq, std::int16_t a, std::int16_t b,
                                     std::uint32_t value) override;
    std::int32_t LookupWorkFileAudioId(CSeq* seq, std::int32_t channel,
                                       std::int32_t controller) override;
    // The bus node of the project's graph (made with the project's audio
    // document) takes the name. A failure when the project has no audio
    // document or its graph has no node of that id.
    HRESULT NameWorkFileBus(CSeq* seq, std::int32_t busId, const std::u16string& name) override;
    // The saved engine image holds the project's automation connection
    // groups: it loads into the audio document's automation document (with
    // a reference); null without either.
    IPersistStream* GetWorkFileEngineState(CSeq* seq) override;
    // A track's source is its node in the project's graph (the node's id is
    // the track's): its output count (0 without one), and switching an
    // output by position.
    std::int32_t GetWorkFileSourceOutputCount(CSeq* seq, CTrack* track) override;
    HRESULT SwitchWorkFileSourceOutput(CSeq* seq, CTrack* track, std::int32_t output,
                                       BOOL on) override;
};

// The program's instance, registered at start-up.
CAudProjectFileAudio& GetAudProjectFileAudio();
