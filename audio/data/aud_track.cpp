#include "audio/data/aud_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_render.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/aud_layer.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/aud_engine.h"
#include "interfaces/audio_source.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/engine_transport.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_edit_guard.h"
#include "interfaces/topology_manager.h"
#include "model/streams/clip.h"

namespace {

// A bit of dynamic range per 6.02 dB: below the document's depth x this, the
// gain is silence.
constexpr double kDbPerBit = 6.02059991328;
constexpr float kNoGainDb = -1e30f;

// The parameter type of a pan control; with CONNTYPE_ENVELOPE and
// CONTAINER_CLIP it names a clip's pan envelope.
constexpr GUID kPanParameter = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");

std::int64_t NowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool SameClip(const CAudEventInTrack& entry, IClip* clip) {
    platform::com::ComPtr<IClip> attached;
    entry.GetAttachment(attached.ReleaseAndGetAddressOf());
    return attached.Get() == clip;
}

}  // namespace

void* CAudTrack::operator new(std::size_t size) {
    return ::operator new(size);
}
void* CAudTrack::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}
void CAudTrack::operator delete(void* p) noexcept {
    ::operator delete(p);
}

CAudTrack::CAudTrack()
    : m_created(NowSeconds()),
      m_modified(m_created),
      m_events(new (std::nothrow) CAudEventList()) {}

CAudTrack::~CAudTrack() = default;

ITopologyManager* CAudTrack::Topology() const {
    return m_document != nullptr ? m_document->GetTopology() : nullptr;
}

void CAudTrack::CopySettingsTo(CAudTrack& other) const {
    other.m_archived = m_archived;
    other.m_outputPort = m_outputPort;
    other.m_outputDetached = m_outputDetached;
    other.m_solo = m_solo;
    other.m_phase = m_phase;
    other.m_inputPort = m_inputPort;
    other.m_gain = m_gain;
    other.m_timeOffset = m_timeOffset;
    other.m_name = m_name;
    other.m_secondName = m_secondName;
    other.m_created = m_created;
    other.m_modified = m_modified;
    other.m_further = m_further;
    other.m_mute = m_mute;
    other.m_recordArmed = m_recordArmed;
    other.m_midiTrack = m_midiTrack;
    other.m_inputEcho = m_inputEcho;
    other.m_rackSynth = m_rackSynth;
    other.m_rackOutput = m_rackOutput;
    other.m_noMeters = m_noMeters;
    if (ITopologyManager* topology = other.Topology()) {
        topology->SetTrackGain(other.m_id, static_cast<double>(other.m_gain));
        other.m_document->RebuildGraph();
        topology->SetTrackPhase(other.m_id, other.m_phase);
    }
}

void CAudTrack::SetArchived(bool archived) {
    if (IsArchived() != archived) {
        m_archived = archived ? 1 : 0;
    }
}

void CAudTrack::SetSolo(bool solo) {
    m_solo = solo ? 1 : 0;
    if (m_document == nullptr) {
        return;
    }
    if (!m_document->RecountSoloTracks()) {
        m_document->RebuildGraph();
    }
}

bool CAudTrack::IsMutedBySolo() const {
    return m_document != nullptr && m_document->GetSoloCount() >= 1 && m_solo == 0;
}

void CAudTrack::SetPhase(std::int32_t phase) {
    m_phase = phase;
    if (ITopologyManager* topology = Topology()) {
        topology->SetTrackPhase(m_id, phase);
    }
}

void CAudTrack::SetGainDb(float db) {
    m_gain = static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
    if (m_document != nullptr && db <= -(m_document->GetBitDepth() * kDbPerBit)) {
        m_gain = 0.0f;
    }
    if (ITopologyManager* topology = Topology()) {
        topology->SetTrackGain(m_id, static_cast<double>(m_gain));
    }
}

float CAudTrack::GetGainDb() const {
    if (!(m_gain > 0.0f)) {
        return kNoGainDb;
    }
    return static_cast<float>(20.0 * std::log10(static_cast<double>(m_gain)));
}

void CAudTrack::SetOutputPort(std::int32_t port) {
    if (port != m_outputPort) {
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        m_outputPort = port;
        m_outputDetached = port == 0 ? 1 : 0;
    }
}

std::int32_t CAudTrack::SetInputPort(std::int32_t port) {
    IWaveDev* engine = GetAudWaveDev();
    if (engine == nullptr && port >= 0) {
        return 1;
    }
    ISynthRack* rack = m_document != nullptr ? m_document->GetSynthRack() : nullptr;
    if (port != -1) {
        // Ports number the engine's input choices (a two-channel input offers its left side,
        // its right side and the pair), not its channels: folded over the channels, the pair
        // of a single stereo input would become its left side.
        const std::int32_t inputs = engine != nullptr ? engine->GetInputChoiceCount() : 0;
        const std::int32_t rackOutputs = rack != nullptr ? rack->GetOutputCount() : 0;
        if (port < 0) {
            port = inputs - port - 2;
        }
        if (inputs + rackOutputs > 0) {
            port %= inputs + rackOutputs;
        }
        if (rackOutputs > 0 && port >= inputs) {
            port = inputs - port - 2;
        }
    }
    if (port <= -2 && rack != nullptr) {
        rack->ResolvePort(port, &m_rackSynth, &m_rackOutput);
    } else {
        m_rackSynth = -1;
        m_rackOutput = -1;
    }
    if (port != m_inputPort) {
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        m_inputPort = port;
    }
    return 1;
}

void CAudTrack::SetInputEcho(bool echo) {
    if (IsInputEcho() == echo) {
        return;
    }
    CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
    m_inputEcho = echo ? 1 : 0;
    IWaveDev* engine = GetAudWaveDev();
    if (GetEventCount() == 0 && engine != nullptr && m_inputPort >= 0) {
        const std::int32_t width = engine->GetInputChoiceWidth(m_inputPort);
        if (width == 1 || width == 2) {
            SetInterleave(width);
        }
    }
}

HRESULT CAudTrack::SetInterleave(std::int32_t channels) {
    if (channels != 1 && channels != 2) {
        return E_INVALIDARG;
    }
    ITopologyManager* topology = Topology();
    if (topology == nullptr || !topology->HasTrackSource(m_id)) {
        if (topology == nullptr) {
            return S_FALSE;
        }
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    CTopologyEditGuard guard(topology, TOPO_EDIT_DEFAULT);
    if (SUCCEEDED(topology->SetBusInterleave(m_id, channels))) {
        return S_OK;
    }
    const HRESULT other = topology->SetBusInterleave(m_id, channels == 2 ? 1 : 2);
    if (FAILED(other)) {
        SetLastAudioError(other);
        return other;
    }
    return S_FALSE;
}

void CAudTrack::Touch(const std::int64_t* when) {
    m_modified = when != nullptr ? *when : NowSeconds();
}

void CAudTrack::GetSourceName(std::u16string* name) const {
    if (name == nullptr) {
        return;
    }
    name->clear();
    ITopologyManager* topology = Topology();
    if (topology == nullptr || FAILED(topology->GetTrackSourceName(m_id, name))) {
        name->clear();
    }
}

IAudioSource* CAudTrack::GetAudioSource() const {
    ITopologyManager* topology = Topology();
    IAudioSource* source = nullptr;
    if (topology == nullptr || FAILED(topology->GetTrackAudioSource(m_id, &source))) {
        return nullptr;
    }
    return source;
}

IEffectsBin* CAudTrack::GetEffectsBin() const {
    IAudioSource* source = GetAudioSource();
    IEffectsBin* bin = nullptr;
    if (source == nullptr || FAILED(source->GetEffectsBin(&bin))) {
        return nullptr;
    }
    return bin;
}

HRESULT CAudTrack::ConvertEventChannels(std::int32_t index, std::int32_t channels) {
    CAudEvent* event = GetEvent(index);
    if (event == nullptr || m_document == nullptr) {
        SetLastAudioError(E_INVALIDARG);
        return E_INVALIDARG;
    }
    if ((event->GetChannelCount() & 0xFFFF) == (channels & 0xFFFF))
        return S_OK;
    std::u16string path;
    HRESULT hr = m_document->MakeUniqueWaveFileName(&path, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    if (!RenderEventToWaveFile(event, CAudDocument::GetDefaultSampleRate(), path.c_str(),
                               channels, nullptr, nullptr)) {
        hr = PeekLastAudioError();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The import goes into a clip of its own: the clip's audio is replaced
    // only once the new audio is there.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> converted(CAudEvent::Create(),
                                                              &CAudEvent::Delete);
    bool imported = false;
    if (!converted) {
        hr = E_OUTOFMEMORY;
        SetLastAudioError(hr);
    } else if (ImportAudioFile(converted.get(), m_document, path.c_str(), nullptr, 0, true, false,
                               nullptr, false)) {
        std::vector<CRegion> blocks;
        for (std::int32_t i = 0; i < converted->GetBlockCount(); ++i)
            blocks.push_back(converted->GetBlock(i));
        event->ClearData();
        event->GetImp()->SetBlocks(std::move(blocks));
        imported = true;
        hr = S_OK;
    } else {
        hr = PeekLastAudioError();
        if (SUCCEEDED(hr))
            hr = E_FAIL;
    }
    converted.reset();
    // The rendered file goes unless the clip now plays it.
    bool used = false;
    for (std::int32_t i = 0; imported && i < event->GetBlockCount(); ++i) {
        const CFileRef* file = event->GetBlock(i).GetFile();
        used = used || (file != nullptr && file->GetPath() == path);
    }
    if (!used) {
        std::error_code ignored;
        std::filesystem::remove(platform::text::toUtf8(path), ignored);
    }
    return hr;
}

std::int32_t CAudTrack::GetEventCount() const {
    return m_events ? m_events->GetCount() : 0;
}

std::int32_t CAudTrack::GetEndTime() const {
    return m_events ? m_events->GetEndTime() : 0;
}

std::int32_t CAudTrack::RecalcEndTime() {
    if (!m_events) {
        return 0;
    }
    m_events->RecalcEndTime();
    return m_events->GetEndTime();
}

CAudEvent* CAudTrack::GetEvent(std::int32_t index) const {
    if (!m_events || index < 0 || index >= m_events->GetCount()) {
        return nullptr;
    }
    return m_events->GetEntry(index).event;
}

void CAudTrack::GetEventAt(std::int32_t index, std::int32_t* start, CAudEvent** event) const {
    static const CAudEventList empty;
    const CAudEventInTrack& entry = (m_events ? *m_events : empty).GetEntry(index);
    if (start != nullptr) {
        *start = entry.start;
    }
    if (event != nullptr) {
        *event = entry.event;
    }
}

std::int32_t CAudTrack::InsertEvent(std::int32_t start, CAudEvent* event, IClip* clip,
                                    std::int32_t* index, bool link) {
    if (!m_events) {
        return 1;
    }
    CAudEventInTrack entry(event, start);
    entry.SetAttachment(clip);
    const std::int32_t at = m_events->Insert(entry);
    if (at >= 0 && clip != nullptr && link) {
        CAudEventInTrack& placed = m_events->EntryAt(at);
        for (std::int32_t i = at + 1; i < m_events->GetCount(); ++i) {
            if (SameClip(m_events->GetEntry(i), clip)) {
                placed.cachedDuration = m_events->GetEntry(i).start - placed.start;
                break;
            }
        }
        for (std::int32_t i = at - 1; i >= 0; --i) {
            CAudEventInTrack& before = m_events->EntryAt(i);
            if (SameClip(before, clip)) {
                before.cachedDuration = placed.start - before.start;
                break;
            }
        }
    }
    if (index != nullptr) {
        *index = at;
    }
    if (event != nullptr && event->GetChannelCount() > m_maxChannels) {
        m_maxChannels = event->GetChannelCount();
    }
    return 1;
}

bool CAudTrack::RemoveEvent(std::int32_t start, CAudEvent* event, IClip* clip) {
    const std::int32_t first = m_events ? m_events->LowerBound(start) : -1;
    if (event == nullptr || first < 0 || first >= m_events->GetCount()) {
        SetLastAudioError(E_FAIL);
        return false;
    }
    for (std::int32_t i = first; i < m_events->GetCount(); ++i) {
        const CAudEventInTrack& entry = m_events->GetEntry(i);
        std::int32_t from = 0;
        std::int32_t to = 0;
        if (!entry.GetClippedRange(&from, &to) || from != start) {
            if (from > start) {
                break;
            }
            continue;
        }
        if (entry.event == event && SameClip(entry, clip)) {
            return m_events->Remove(i);
        }
    }
    return false;
}

void CAudTrack::RemoveEventsOfClip(IClip* clip) {
    if (!m_events) {
        return;
    }
    for (std::int32_t i = m_events->GetCount() - 1; i >= 0; --i) {
        if (!SameClip(m_events->GetEntry(i), clip)) {
            continue;
        }
        if (m_events->GetCount() == 1) {
            CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        }
        m_events->Remove(i);
    }
}

bool CAudTrack::DeleteEvents(std::int32_t index, std::int32_t count) {
    const std::int32_t n = GetEventCount();
    if (index < 0 || index > n - 1 || count < 0 || index + count > n) {
        SetLastAudioError(E_INVALIDARG);
        return false;
    }
    // Emptying the list changes what the graph plays: one announced edit
    // covers the whole removal.
    CTopologyEditGuard guard(count == n ? Topology() : nullptr, TOPO_EDIT_DEFAULT);
    for (std::int32_t i = index + count - 1; i >= index; --i) {
        m_events->Remove(i);
    }
    m_events->RecalcEndTime();
    return true;
}

void CAudTrack::ClearEvents() {
    CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
    if (m_events) {
        m_events->Clear();
        m_events->RecalcEndTime();
    }
}

void CAudTrack::DeleteAllEvents() {
    CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
    if (!m_events) {
        return;
    }
    for (std::int32_t i = 0; i < m_events->GetCount(); ++i) {
        CAudEvent::Delete(m_events->EntryAt(i).event);
        m_events->EntryAt(i).event = nullptr;
    }
    m_events->Clear();
    m_events->RecalcEndTime();
}

void CAudTrack::SortEvents() {
    if (m_events) {
        m_events->Sort();
    }
}

template <class Visit>
void CAudTrack::ForOverlapping(std::int32_t start, std::int32_t end, Visit visit) const {
    if (!m_events) {
        return;
    }
    if (end == -1) {
        end = GetEndTime();
    }
    for (std::int32_t i = 0; i < m_events->GetCount(); ++i) {
        const CAudEventInTrack& entry = m_events->GetEntry(i);
        if (entry.event == nullptr) {
            continue;
        }
        const std::int64_t from = entry.start;
        const std::int64_t to = from + entry.event->GetLength();
        if (from < end && to > start && !visit(entry)) {
            return;
        }
    }
}

bool CAudTrack::ClipHasPanEnvelope(const CAudEventInTrack& entry) const {
    platform::com::ComPtr<IClip> clip;
    if (m_document == nullptr || FAILED(entry.GetAttachment(clip.ReleaseAndGetAddressOf())) ||
        !clip || clip->HasAutomationTargets() != S_OK) {
        return false;
    }
    IParamConnectionGroups* groups = m_document->GetParamConnectionGroupsBorrowed();
    GUID clipId = GUID_NULL;
    if (groups == nullptr || FAILED(clip->GetGuid(&clipId))) {
        return false;
    }
    // GUID_NULL category fields and kAnyParameter are wildcards.
    GUID type = CONNTYPE_ENVELOPE;
    GUID container = CONTAINER_CLIP;
    GUID category = GUID_NULL;
    GUID categoryClass = GUID_NULL;
    GUID parameter = kPanParameter;
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    const HRESULT hr = groups->FindByAttribute(&type, &container, kNoContainer, &clipId, &category,
                                               &categoryClass, &parameter, kAnyParameter, nullptr,
                                               found.ReleaseAndGetAddressOf(), &count);
    return hr == S_OK && count > 0;
}

std::int32_t CAudTrack::GetMaxChannelsInRange(std::int32_t start, std::int32_t end) const {
    std::int32_t widest = 1;
    ForOverlapping(start, end, [&](const CAudEventInTrack& entry) {
        widest = std::max(widest, entry.event->GetChannelCount());
        if (entry.event->IsPanned()) {
            widest = std::max(widest, 2);
        }
        if (widest < 2 && ClipHasPanEnvelope(entry)) {
            widest = 2;
        }
        return widest != 2;
    });
    return widest;
}

std::int32_t CAudTrack::GetMinChannelsInRange(std::int32_t start, std::int32_t end) const {
    std::int32_t narrowest = 0;
    ForOverlapping(start, end, [&](const CAudEventInTrack& entry) {
        const std::int32_t channels = entry.event->GetChannelCount();
        narrowest = narrowest == 0 ? channels : std::min(narrowest, channels);
        return true;
    });
    return narrowest == 0 || narrowest > 2 ? 1 : narrowest;
}

bool CAudTrack::HasGrooveEvents() const {
    for (std::int32_t i = 0; i < GetEventCount(); ++i) {
        if (CAudEvent* event = m_events->GetEntry(i).event; event != nullptr && event->IsGrooveClip()) {
            return true;
        }
    }
    return false;
}

bool CAudTrack::NeedsClipProcessing() const {
    for (std::int32_t i = 0; i < GetEventCount(); ++i) {
        platform::com::ComPtr<IClip> clip;
        if (m_events->GetEntry(i).GetAttachment(clip.ReleaseAndGetAddressOf()) != S_OK || !clip) {
            continue;
        }
        std::int32_t fadeIn = 0;
        std::int32_t fadeOut = 0;
        if (SUCCEEDED(clip->GetFades(&fadeIn, &fadeOut)) && (fadeIn > 0 || fadeOut > 0)) {
            return true;
        }
        if (clip->HasAutomationTargets() == S_OK) {
            return true;
        }
    }
    return false;
}

bool CAudTrack::IsInputLive() const {
    IRenderEngine* render = GetGuardRenderEngine();
    if (render == nullptr || !render->IsOpen()) {
        return false;
    }
    ISynthRack* rack = m_document != nullptr ? m_document->GetSynthRack() : nullptr;
    if (rack != nullptr && rack->TestPort(m_inputPort) == 0 && rack->TestEntry(m_rackSynth) == 0) {
        return true;
    }
    IWaveDev* engine = GetAudWaveDev();
    return m_inputEcho != 0 && m_inputPort >= 0 && engine != nullptr &&
           engine->GetInputChoiceCount() > 0;
}

bool CAudTrack::GetWidestFormatInRange(void* format, std::int32_t size, std::int32_t start,
                                       std::int32_t end) const {
    if (format == nullptr || size <= 0) {
        return false;
    }
    const WAVEFORMATEX* widest = nullptr;
    ForOverlapping(start, end, [&](const CAudEventInTrack& entry) {
        const CAudEventImp* data = entry.event->GetImp();
        const WAVEFORMATEX* candidate = data != nullptr ? data->GetFormat() : nullptr;
        if (candidate != nullptr && (widest == nullptr || candidate->nChannels > widest->nChannels)) {
            widest = candidate;
        }
        return true;
    });
    constexpr std::size_t kBaseSize = 18;  // the format record without its extra bytes
    if (widest != nullptr) {
        const std::size_t full = kBaseSize + widest->cbSize;
        std::memcpy(format, widest, std::min(full, std::size_t(size)));
        return true;
    }
    IWaveDev* engine = GetAudWaveDev();
    if (engine == nullptr) {
        return false;
    }
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = 1;
    pcm.nSamplesPerSec = static_cast<std::uint32_t>(CAudDocument::GetDefaultSampleRate());
    pcm.wBitsPerSample = static_cast<std::uint16_t>(CAudDocument::GetDefaultBitDepth());
    pcm.cbSize = 0;
    pcm.nBlockAlign = static_cast<std::uint16_t>((pcm.wBitsPerSample + 7) / 8 * pcm.nChannels);
    pcm.nAvgBytesPerSec = pcm.nBlockAlign * pcm.nSamplesPerSec;
    std::memcpy(format, &pcm, std::min(kBaseSize, std::size_t(size)));
    return true;
}
