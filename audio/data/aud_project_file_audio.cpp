#include "audio/data/aud_project_file_audio.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/seq_aud_bridge.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"

namespace {

// Opens the wave for reading and checks that it holds PCM samples the
// document can play (whole bytes per sample, at least one channel).
HRESULT CheckPcmWave(const std::u16string& path) {
    platform::com::ComPtr<IFile> file;
    const HRESULT opened = GetAudFileSysOrProcess().OpenFile(path.c_str(), kWaveRead, 0, 0,
                                                             file.ReleaseAndGetAddressOf());
    if (FAILED(opened) || file == nullptr)
        return FAILED(opened) ? opened : WAVE_E_OPEN;
    const WAVEFORMATEX* format = file->GetFormat();
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 ||
        format->nSamplesPerSec == 0 || format->wBitsPerSample == 0 ||
        format->wBitsPerSample % 8 != 0)
        return WAVE_E_HEADER;
    return S_OK;
}

CAudDocument* DocumentOf(CSeq* seq) {
    return seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
}

// The work file from its current position up to a chunk's end, as a stream
// for the audio layer's readers: reads stop at the end, and the stream's
// size is the end, so that counts checked against the bytes left are
// checked against the chunk.
class CChunkStream final : public CFileStream {
public:
    CChunkStream(CStreamFile* file, std::uint64_t end) : CFileStream(file), m_end(end) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        std::uint64_t at = 0;
        if (GetFile() == nullptr || GetFile()->GetPosition(&at) != CStreamFile::Status::kOk)
            return E_UNEXPECTED;
        const std::uint64_t left = at < m_end ? m_end - at : 0;
        return CFileStream::Read(pv, static_cast<ULONG>(std::min<std::uint64_t>(cb, left)),
                                 pcbRead);
    }
    HRESULT Stat(STATSTG* statstg, DWORD flags) override {
        const HRESULT hr = CFileStream::Stat(statstg, flags);
        if (SUCCEEDED(hr) && statstg && statstg->cbSize.QuadPart > m_end)
            statstg->cbSize.QuadPart = m_end;
        return hr;
    }

private:
    std::uint64_t m_end;
};

// Copies `length` bytes at `position` of the file at `from` into a new file
// at `to`; false (with nothing left behind) when either side fails.
bool CopyFileRange(const std::u16string& from, std::uint64_t position, std::uint32_t length,
                   const std::u16string& to) {
    CStreamFile source;
    CStreamFile target;
    std::uint64_t at = 0;
    if (!source.Open(std::filesystem::path(from), CStreamFile::Mode::kRead) ||
        source.Seek(static_cast<std::int64_t>(position), SEEK_SET, &at) !=
            CStreamFile::Status::kOk ||
        !target.Open(std::filesystem::path(to), CStreamFile::Mode::kCreateNew))
        return false;
    std::vector<std::uint8_t> buffer(std::min<std::uint32_t>(length, 0x10000));
    bool copied = true;
    for (std::uint32_t left = length; left > 0 && copied;) {
        const std::uint32_t want = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(buffer.size()));
        std::uint32_t got = 0;
        std::uint32_t put = 0;
        copied = source.Read(buffer.data(), want, &got) == CStreamFile::Status::kOk && got == want &&
                 target.Write(buffer.data(), want, &put) == CStreamFile::Status::kOk && put == want;
        left -= want;
    }
    copied = target.Close() == CStreamFile::Status::kOk && copied;
    if (!copied) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(to), ignored);
    }
    return copied;
}

using ClipPtr = std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>;

}  // namespace

void CAudProjectFileAudio::ReleaseAllWaveFileObjects() {
    ::ReleaseAllWaveFileObjects();
}

HRESULT CAudProjectFileAudio::BindWaveAudio(CSeq* seq, const std::u16string& path,
                                            BOOL keepEmbedded) {
    CAudDocument* document = DocumentOf(seq);
    if (document == nullptr || path.empty())
        return E_INVALIDARG;
    if (const HRESULT checked = CheckPcmWave(path); FAILED(checked)) {
        SetLastAudioError(checked);
        return checked;
    }
    if (!PrepareLegacyAudioFile(document, path.c_str(), keepEmbedded != FALSE))
        return E_FAIL;
    return S_OK;
}

HRESULT CAudProjectFileAudio::ImportWorkFileWave(CSeq* seq, const std::u16string& path,
                                                 std::uint64_t position, std::uint32_t length,
                                                 CEvent* event) {
    CAudDocument* document = DocumentOf(seq);
    if (document == nullptr || event == nullptr || event->GetKind() != CEvent::WAVE)
        return E_INVALIDARG;
    if (length == 0)
        return S_FALSE;
    std::u16string wave;
    if (const HRESULT named = document->MakeUniqueWaveFileName(&wave, nullptr, nullptr, nullptr);
        FAILED(named)) {
        SetLastAudioError(named);
        return named;
    }
    if (!CopyFileRange(path, position, length, wave)) {
        SetLastAudioError(STG_E_READFAULT);
        return STG_E_READFAULT;
    }
    ClipPtr clip(CAudEvent::Create(), &CAudEvent::Delete);
    if (!clip) {
        GetProcessFileSys().RemoveFile(wave.c_str());
        return E_OUTOFMEMORY;
    }
    if (ImportAudioFileDefault(document, wave.c_str(), clip.get(), nullptr) == 0) {
        // The clip lets go of any reference before the file goes.
        clip.reset();
        const HRESULT status = TakeLastAudioError();
        GetProcessFileSys().RemoveFile(wave.c_str());
        const HRESULT failure = FAILED(status) ? status : E_FAIL;
        SetLastAudioError(failure);
        return failure;
    }
    if (clip->GetLength() <= 0)
        return S_FALSE;
    event->SetAudioEvent(*clip);
    return S_OK;
}

HRESULT CAudProjectFileAudio::ReadWorkFileAudioEvent(CSeq* seq, CStreamFile* file,
                                                     std::uint64_t end, CEvent* event) {
    (void)seq;
    if (file == nullptr || event == nullptr || event->GetKind() != CEvent::WAVE)
        return E_INVALIDARG;
    CChunkStream stream(file, end);
    TakeLastAudioError();
    CAudEvent* made = nullptr;
    std::uint8_t velocity = 0;
    if (ReadAudioEventRecord(&stream, &made, &velocity) == 0) {
        const HRESULT status = TakeLastAudioError();
        return FAILED(status) ? status : E_FAIL;
    }
    ClipPtr clip(made, &CAudEvent::Delete);
    event->SetAudioEvent(*clip);
    event->SetVelocity(velocity);
    return S_OK;
}

HRESULT CAudProjectFileAudio::RefreshAfterLoopSettings(CSeq* seq) {
    ISeqAudBridge* bridge = seq ? seq->GetAudioBridge() : nullptr;
    if (bridge == nullptr)
        return E_FAIL;
    bridge->RebuildAllAudioTracks();
    return S_OK;
}

std::int32_t CAudProjectFileAudio::ReadWorkFileAudioData(CSeq* seq, CStreamFile* file,
                                                         std::uint64_t end) {
    CAudDocument* document = DocumentOf(seq);
    if (file == nullptr)
        return 0;
    // Without an audio document there is nothing to hold the data: the same
    // answer as the other audio chunks give a project without one.
    if (document == nullptr)
        return 1;
    TakeLastAudioError();
    CChunkStream stream(file, end);
    if (LoadAudioDataSection(document, &stream) == 0 && PeekLastAudioError() == S_OK)
        SetLastAudioError(AUD_E_BAD_SECTION);
    std::int32_t result = 21;
    MapAudioErrorToFileResult(&result, FALSE);
    return result;
}

std::int32_t CAudProjectFileAudio::ReadWorkFileEffectData(CSeq* seq, CStreamFile* file,
                                                          std::uint64_t end, std::int32_t kind,
                                                          BOOL tagged) {
    auto* bridge = seq ? dynamic_cast<CSeqAudBridge*>(seq->GetAudioBridge()) : nullptr;
    if (bridge == nullptr || file == nullptr)
        return 0;
    CChunkStream stream(file, end);
    return kind == 2 ? bridge->ReadLegacyOutputEffects(&stream, tagged)
                     : bridge->ReadLegacyEffectLists(&stream, tagged);
}

void CAudProjectFileAudio::RegisterWorkFileAudioIdPair(CSeq* seq, std::int16_t a, std::int16_t b,
                                                       std::uint32_t value) {
    if (CAudDocument* document = DocumentOf(seq))
        document->RegisterAudioIdPair(a, b, static_cast<std::int32_t>(value));
}

std::int32_t CAudProjectFileAudio::LookupWorkFileAudioId(CSeq* seq, std::int32_t channel,
                                                         std::int32_t controller) {
    CAudDocument* document = DocumentOf(seq);
    return document ? document->LookupAudioIdPair(channel, controller) : -1;
}

HRESULT CAudProjectFileAudio::NameWorkFileBus(CSeq* seq, std::int32_t busId,
                                              const std::u16string& name) {
    ITopologyManager* topology = DocumentOf(seq) ? seq->GetTopology() : nullptr;
    if (topology == nullptr)
        return E_FAIL;
    IAudioProcessor* node = nullptr;
    const HRESULT found = topology->GetNode(busId, &node, nullptr);
    if (FAILED(found) || node == nullptr)
        return FAILED(found) ? found : E_INVALIDARG;
    return node->SetName(name.c_str());
}

std::int32_t CAudProjectFileAudio::GetWorkFileSourceOutputCount(CSeq* seq, CTrack* track) {
    ITopologyManager* topology = DocumentOf(seq) && track ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    std::uint32_t count = 0;
    if (topology == nullptr || FAILED(topology->GetNode(track->GetTrackId(), &node, nullptr)) ||
        node == nullptr || FAILED(node->GetOutputCount(&count)))
        return 0;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
}

HRESULT CAudProjectFileAudio::SwitchWorkFileSourceOutput(CSeq* seq, CTrack* track,
                                                         std::int32_t output, BOOL on) {
    ITopologyManager* topology = DocumentOf(seq) && track ? seq->GetTopology() : nullptr;
    if (topology == nullptr)
        return E_FAIL;
    if (output < 0)
        return E_INVALIDARG;
    return topology->EnableNodeOutput(track->GetTrackId(), static_cast<std::uint32_t>(output), on);
}

IPersistStream* CAudProjectFileAudio::GetWorkFileEngineState(CSeq* seq) {
    CAudDocument* document = DocumentOf(seq);
    platform::com::ComPtr<IAutomationDoc> automation;
    if (document == nullptr ||
        FAILED(document->GetAutomationDoc(automation.ReleaseAndGetAddressOf())) || !automation)
        return nullptr;
    IPersistStream* persist = nullptr;
    if (FAILED(automation->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                          reinterpret_cast<void**>(&persist))))
        return nullptr;
    return persist;
}

CAudProjectFileAudio& GetAudProjectFileAudio() {
    static CAudProjectFileAudio audio;
    return audio;
}
