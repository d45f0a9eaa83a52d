// The audio layer's side of a stream's audio files: naming new files in the
// project's audio folder, rendering clips into wave files with their
// broadcast-wave record, replacing a clip's audio by a file and joining
// clips. Registered with the data model at start-up. User-interface thread.
#pragma once

#include "interfaces/stream_audio_files.h"

class CAudStreamAudioFiles final : public IStreamAudioFiles {
public:
    std::int32_t GetSourceCount(const IAudioEventPayload& audio) override;
    std::int64_t GetBextTimeReference(const IAudioEventPayload& audio) override;
    std::int32_t GetChannelCount(const IAudioEventPayload& audio) override;
    HRESULT CreateWaveFileForEvent(IAudioDocument* document, std::int32_t kind,
                                   std::int32_t trackId, std::u16string* path) override;
    std::int32_t RenderEventToWaveFile(const IAudioEventPayload& audio, std::int32_t sampleRate,
                                       const WCHAR* path, std::int32_t channels,
                                       const std::vector<std::int32_t>* slices,
                                       IBroadcastInfo* broadcast) override;
    HRESULT ReplaceWithFile(IAudioEventPayload& audio, const WCHAR* path) override;
    std::int32_t InsertAudio(IAudioEventPayload& into, const IAudioEventPayload& next,
                             std::int32_t at) override;
    IBroadcastInfo* NewBroadcastInfo() override;
};

// The program's instance.
CAudStreamAudioFiles& GetAudStreamAudioFiles();
