#include "audio/data/aud_omf_import_audio.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/aud_config.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "interfaces/wave_import_converter.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/system/cstring.h"

namespace aud_omf {

constexpr std::int32_t kFolderCapacity = 1024;

CAudDocument* DocumentOf(CSeq* seq) {
    return seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
}

bool FitsInt32(std::int64_t value) {
    return value >= 0 && value <= std::numeric_limits<std::int32_t>::max();
}

// The running engine's data folder; empty without an engine.
std::u16string EngineDataFolder() {
    if (GetAudioStartCount() <= 0)
        return {};
    IAudConfig* config = GetEngineConfig();
    if (config == nullptr)
        return {};
    std::vector<WCHAR> buffer(kFolderCapacity + 1, 0);
    const HRESULT hr = config->GetDataFolder(buffer.data(), kFolderCapacity);
    config->Release();
    return SUCCEEDED(hr) ? std::u16string(buffer.data()) : std::u16string();
}

CXTime SamplesTime(ITimeConvert* converter, std::int64_t samples) {
    CXTime time(converter, std::int64_t{0});
    time.SetSamples(samples, 0);
    return time;
}

// An id for a new track: the graph's next one, else one past the highest.
std::int32_t NewTrackId(CSeq* seq) {
    std::int32_t id = -1;
    if (ITopologyManager* topology = seq->GetTopology())
        if (SUCCEEDED(topology->GetNextTrackId(&id, TRUE)) && id >= 0 && !seq->HasTrackId(id))
            return id;
    id = 0;
    for (const std::int32_t used : seq->GetAllTrackIds())
        if (used >= id)
            id = used + 1;
    while (seq->HasTrackId(id) || id == CTrack::kSpecialId)
        ++id;
    return id;
}

// A new audio track last in the display order: named, centred, unmuted,
// interleaved by the clip's channels.
CTrack* AddAudioTrack(CSeq* seq, const OmfClipPlacement& clip) {
    CTrack* track = CTrack::CreateTrack(seq, NewTrackId(seq), -1, 1);
    if (track == nullptr)
        return nullptr;
    track->SetName(CString(clip.trackName.c_str()));
    CStrip& strip = track->GetStrip();
    strip.interleave = clip.channels;
    strip.SetPan(0.5);
    strip.SetGain(0.5);
    track->SetMute(FALSE);
    if (ISeqAudBridge* bridge = seq->GetAudioBridge())
        if (IAudTrack* aud = bridge->GetAudTrack(track->GetTrackId()))
            aud->SetInterleave(clip.channels);
    return track;
}

// The track at a position of the display order.
CTrack* TrackAtPosition(CSeq* seq, std::int32_t index) {
    if (index < 0 || index >= seq->GetTrackCount(FALSE))
        return nullptr;
    CTrack* track = nullptr;
    return SUCCEEDED(seq->GetTrack(index, &track)) ? track : nullptr;
}

// The track at the clip's position, audio tracks added until there is one.
CTrack* TrackAt(CSeq* seq, const OmfClipPlacement& clip) {
    while (seq->GetTrackCount(FALSE) <= clip.trackIndex)
        if (AddAudioTrack(seq, clip) == nullptr)
            return nullptr;
    return TrackAtPosition(seq, clip.trackIndex);
}

using ClipPtr = std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>;

}  // namespace aud_omf

bool CAudOmfImportAudio::HasProblemReporter(CSeq* seq) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    return document != nullptr && document->GetErrorUI() != nullptr;
}

void CAudOmfImportAudio::ReportProblem(CSeq* seq, HRESULT code, const std::u16string& text,
                                       const std::u16string& path) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    if (IErrorUI* errors = document ? document->GetErrorUI() : nullptr)
        errors->SetError(code, path.c_str(), text.c_str());
}

std::int32_t CAudOmfImportAudio::GetSampleRate(CSeq* seq) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    return document ? document->GetSampleRate() : 0;
}

std::int32_t CAudOmfImportAudio::GetBitDepth(CSeq* seq) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    return document ? document->GetBitDepth() : 0;
}

std::u16string CAudOmfImportAudio::GetTrackName(CSeq* seq, std::int32_t index) {
    CTrack* track = seq ? aud_omf::TrackAtPosition(seq, index) : nullptr;
    if (track == nullptr || !track->IsAudioTrack())
        return {};
    return std::u16string(track->GetName(TRUE).GetString());
}

HRESULT CAudOmfImportAudio::CreateWaveFile(CSeq* seq, const std::u16string& firstPart,
                                           std::u16string* path) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    if (path == nullptr)
        return E_POINTER;
    path->clear();
    if (document == nullptr)
        return E_FAIL;
    std::u16string folder = document->GetAudioFolder();
    if (folder.empty())
        folder = aud_omf::EngineDataFolder();
    // Without a folder the name would land in the file system's root.
    if (folder.empty())
        return E_FAIL;
    return document->CreateWaveFile(path, firstPart, 0, u"", folder.c_str(), 0, false);
}

HRESULT CAudOmfImportAudio::ConvertToProjectFormat(CSeq* seq, const std::u16string& path,
                                                   std::u16string* converted) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    if (converted == nullptr)
        return E_POINTER;
    converted->clear();
    if (document == nullptr || path.empty())
        return E_INVALIDARG;
    IWaveImportConverter* converter = GetWaveImportConverter();
    if (converter == nullptr)
        return E_NOTIMPL;
    IWaveImportConverter::Request request;
    request.document = document;
    request.fileSys = &GetAudFileSysOrProcess();
    request.source = path.c_str();
    request.sampleRate = document->GetSampleRate();
    request.bitDepth = document->GetBitDepth();
    request.channelMode = IWaveImportConverter::kKeepChannels;
    // Always a new file: the caller removes the source afterwards.
    request.copy = true;
    IWaveImportConverter::Result result;
    const HRESULT hr = converter->Convert(request, &result);
    if (FAILED(hr))
        return hr;
    if (result.paths[0].empty() || result.paths[0] == path)
        return E_FAIL;
    *converted = result.paths[0];
    return S_OK;
}

HRESULT CAudOmfImportAudio::AddClip(CSeq* seq, const OmfClipPlacement& clip) {
    CAudDocument* document = aud_omf::DocumentOf(seq);
    if (document == nullptr || seq->GetAudioBridge() == nullptr)
        return E_FAIL;
    using aud_omf::FitsInt32;
    if (clip.trackIndex < 0 || clip.channels < 1 || clip.wavePath.empty() ||
        !FitsInt32(clip.position) || !FitsInt32(clip.start) || !FitsInt32(clip.length) ||
        !FitsInt32(clip.position + clip.length))
        return E_INVALIDARG;

    aud_omf::ClipPtr audio(CAudEvent::Create(), &CAudEvent::Delete);
    if (!audio)
        return E_OUTOFMEMORY;
    if (ImportAudioFileDefault(document, clip.wavePath.c_str(), audio.get(), nullptr) == 0) {
        const HRESULT status = TakeLastAudioError();
        return FAILED(status) ? status : E_FAIL;
    }
    if (audio->GetBlockCount() == 0)
        return E_FAIL;

    CTrack* track = aud_omf::TrackAt(seq, clip);
    if (track == nullptr)
        return E_FAIL;
    CStream* stream = CStream::CreateStream(track, 1, CStream::kTrackStream);
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    stream->SetName(CString((clip.clipName.empty() ? clip.trackName : clip.clipName).c_str()));
    ITimeConvert* converter = stream->GetConverter();

    // The audio's first frame goes where frame `start` is to be heard; the
    // stream, anchored there by its first event, then shows the clip's part.
    CEvent wave(*audio);
    wave.SetTime(aud_omf::SamplesTime(converter, clip.position - clip.start));
    if (stream->InsertEvent(0, wave) != 1) {
        CStream::DestroyStream(stream);
        return E_FAIL;
    }
    stream->SetStart(aud_omf::SamplesTime(converter, clip.start));
    stream->SetLength(aud_omf::SamplesTime(converter, clip.length), 0);
    return S_OK;
}

CAudOmfImportAudio& GetAudOmfImportAudio() {
    static CAudOmfImportAudio audio;
    return audio;
}
