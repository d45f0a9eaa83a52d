// How a stream writes its audio into wave files without knowing the audio
// layer: IStreamAudioFiles names new files through the audio document,
// renders a clip into a file, re-reads a clip from one and joins clips;
// IBroadcastInfo is the broadcast-wave record a written file carries. The
// audio side registers the service at start-up. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

class IAudioDocument;
class IAudioEventPayload;

class IBroadcastInfo {
public:
    virtual void SetDescription(const WCHAR* text) = 0;
    // Samples from midnight (the project's zero) to the audio's start.
    virtual void SetTimeReference(std::uint64_t samples) = 0;
    virtual void SetOriginator(const WCHAR* text) = 0;
    virtual void Delete() = 0;

protected:
    ~IBroadcastInfo() = default;
};

class IStreamAudioFiles {
public:
    // How many files the clip's audio comes from.
    virtual std::int32_t GetSourceCount(const IAudioEventPayload& audio) = 0;
    // The time reference its first source file carries, -1 for none.
    virtual std::int64_t GetBextTimeReference(const IAudioEventPayload& audio) = 0;
    virtual std::int32_t GetChannelCount(const IAudioEventPayload& audio) = 0;
    // A new file name in the document's audio folder for a clip of a track
    // (-1: none); kind 1 for audio made local, 3 for rendered audio.
    virtual HRESULT CreateWaveFileForEvent(IAudioDocument* document, std::int32_t kind,
                                           std::int32_t trackId, std::u16string* path) = 0;
    // Writes the clip's audio to a new wave file; the writer's result (1
    // written, 0 failed).
    virtual std::int32_t RenderEventToWaveFile(const IAudioEventPayload& audio,
                                               std::int32_t sampleRate, const WCHAR* path,
                                               std::int32_t channels,
                                               const std::vector<std::int32_t>* slices,
                                               IBroadcastInfo* broadcast) = 0;
    // The clip forgets its audio and reads it again from the file.
    virtual HRESULT ReplaceWithFile(IAudioEventPayload& audio, const WCHAR* path) = 0;
    // Appends the audio of `next` at `at` frames of `into`; 1 or 0.
    virtual std::int32_t InsertAudio(IAudioEventPayload& into, const IAudioEventPayload& next,
                                     std::int32_t at) = 0;
    // A new, empty broadcast-wave record (null when none can be made).
    virtual IBroadcastInfo* NewBroadcastInfo() = 0;

protected:
    ~IStreamAudioFiles() = default;
};
