#include "audio/data/aud_stream_audio_files.h"

#include <new>
#include <set>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_render.h"
#include "audio/data/broadcast_wave.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"

namespace {

// A broadcast-wave record handed to the data model while it describes a file
// about to be written.
class CBroadcastInfo final : public IBroadcastInfo {
public:
    void SetDescription(const WCHAR* text) override { record.SetDescription(text); }
    void SetTimeReference(std::uint64_t samples) override {
        record.SetTimeReference(static_cast<std::uint32_t>(samples),
                                static_cast<std::uint32_t>(samples >> 32));
    }
    void SetOriginator(const WCHAR* text) override { record.SetOriginator(text); }
    void Delete() override { delete this; }

    CBroadcastWave record;
};

const CAudEvent* ClipOf(const IAudioEventPayload& audio) {
    return dynamic_cast<const CAudEvent*>(&audio);
}

CAudEvent* ClipOf(IAudioEventPayload& audio) {
    return dynamic_cast<CAudEvent*>(&audio);
}

}  // namespace

std::int32_t CAudStreamAudioFiles::GetSourceCount(const IAudioEventPayload& audio) {
    const CAudEvent* clip = ClipOf(audio);
    if (clip == nullptr || clip->GetImp() == nullptr)
        return 0;
    std::set<const CFileRef*> files;
    const CAudEventImp& data = *clip->GetImp();
    for (std::int32_t i = 0; i < data.GetBlockCount(); ++i)
        if (const CFileRef* file = data.GetBlock(i).GetFile())
            files.insert(file);
    return static_cast<std::int32_t>(files.size());
}

std::int64_t CAudStreamAudioFiles::GetBextTimeReference(const IAudioEventPayload& audio) {
    const CAudEvent* clip = ClipOf(audio);
    if (clip == nullptr || clip->GetImp() == nullptr)
        return -1;
    const CAudEventImp& data = *clip->GetImp();
    for (std::int32_t i = 0; i < data.GetBlockCount(); ++i) {
        const CFileRef* file = data.GetBlock(i).GetFile();
        if (file == nullptr)
            continue;
        const auto* wave = dynamic_cast<const CRiffWaveFile*>(file->GetFile());
        const CBroadcastWave* record = wave ? wave->GetBroadcastWave() : nullptr;
        if (record == nullptr)
            return -1;
        const unsigned char* at = record->Bytes() + CBroadcastWave::kTimeReference;
        std::uint64_t samples = 0;
        for (int b = 7; b >= 0; --b)
            samples = (samples << 8) | at[b];
        return static_cast<std::int64_t>(samples & 0x7FFFFFFFFFFFFFFFull);
    }
    return -1;
}

std::int32_t CAudStreamAudioFiles::GetChannelCount(const IAudioEventPayload& audio) {
    const CAudEvent* clip = ClipOf(audio);
    const WAVEFORMATEX* format =
        clip && clip->GetImp() ? clip->GetImp()->GetFormat() : nullptr;
    return format && format->nChannels > 0 ? format->nChannels : 1;
}

HRESULT CAudStreamAudioFiles::CreateWaveFileForEvent(IAudioDocument* document, std::int32_t kind,
                                                     std::int32_t trackId,
                                                     std::u16string* path) {
    auto* doc = dynamic_cast<CAudDocument*>(document);
    if (doc == nullptr || path == nullptr)
        return E_POINTER;
    return doc->CreateWaveFileForEvent(path, kind, trackId);
}

std::int32_t CAudStreamAudioFiles::RenderEventToWaveFile(
    const IAudioEventPayload& audio, std::int32_t sampleRate, const WCHAR* path,
    std::int32_t channels, const std::vector<std::int32_t>* slices, IBroadcastInfo* broadcast) {
    const CAudEvent* clip = ClipOf(audio);
    if (clip == nullptr)
        return 0;
    const auto* info = dynamic_cast<const CBroadcastInfo*>(broadcast);
    return ::RenderEventToWaveFile(clip, sampleRate, path, channels, slices,
                                   info ? &info->record : nullptr)
               ? 1
               : 0;
}

HRESULT CAudStreamAudioFiles::ReplaceWithFile(IAudioEventPayload& audio, const WCHAR* path) {
    CAudEvent* clip = ClipOf(audio);
    if (clip == nullptr || clip->GetImp() == nullptr || path == nullptr || *path == 0)
        return E_INVALIDARG;
    CRegion block;
    // The file was just written in the project's format; no document needs
    // to agree to it again.
    if (block.BindToFile(nullptr, path) == 0 || block.GetFile()->GetFile() == nullptr)
        return E_FAIL;
    clip->GetImp()->SetBlocks({block});
    return S_OK;
}

std::int32_t CAudStreamAudioFiles::InsertAudio(IAudioEventPayload& into,
                                               const IAudioEventPayload& next, std::int32_t at) {
    CAudEvent* target = ClipOf(into);
    const CAudEvent* source = ClipOf(next);
    if (target == nullptr || source == nullptr)
        return 0;
    return target->InsertEvent(at, *source) == 1 ? 1 : 0;
}

IBroadcastInfo* CAudStreamAudioFiles::NewBroadcastInfo() {
    return new (std::nothrow) CBroadcastInfo();
}

CAudStreamAudioFiles& GetAudStreamAudioFiles() {
    static CAudStreamAudioFiles files;
    return files;
}
