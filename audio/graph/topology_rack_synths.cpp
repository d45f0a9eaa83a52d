// The project's rack synths in the graph rebuild: a track whose input port
// is a rack output runs (stereo) and marks that synth output as used; every
// connected synth of the output kind then has exactly its used outputs (and
// those routed to a bus) switched on, and its active word follows whether
// any is. The rack input service hands each such track what its synth
// output made in the pass.
#include <utility>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/graph/rack_input_service.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_processor.h"
#include "interfaces/synth_rack.h"
#include "platform/media/media_sample.h"

namespace {

ISynthRack* RackOf(CAudDocument* document) {
    return document != nullptr ? document->GetSynthRack() : nullptr;
}

}  // namespace

HRESULT CRackInputService::TestInputId(std::int32_t inputId) {
    ISynthRack* rack = RackOf(m_document);
    return rack != nullptr && rack->IsOutputPortId(inputId) == S_OK ? S_OK : S_FALSE;
}

HRESULT CRackInputService::TestHandle(const TrackServiceHandle& handle) {
    ISynthRack* rack = RackOf(m_document);
    return rack != nullptr && rack->IsConnected(handle.first) == S_OK ? S_OK : S_FALSE;
}

HRESULT CRackInputService::GetSample(const TrackServiceHandle& handle, IMediaSample** sample,
                                     std::int32_t* channels) {
    if (sample == nullptr || channels == nullptr)
        return E_POINTER;
    *sample = nullptr;
    ISynthRack* rack = RackOf(m_document);
    IAudioProcessor* synth = nullptr;
    if (rack == nullptr || FAILED(rack->GetSynthProcessor(handle.first, &synth)) ||
        synth == nullptr || handle.second < 0)
        return E_FAIL;
    const auto output = static_cast<std::uint32_t>(handle.second);
    std::uint32_t width = 0;
    HRESULT hr = synth->GetOutputChannels(output, &width);
    if (FAILED(hr))
        return hr;
    hr = synth->GetOutput(output, sample);
    if (FAILED(hr) || hr == S_FALSE || *sample == nullptr) {
        if (*sample != nullptr)
            (*sample)->Release();
        *sample = nullptr;
        return E_FAIL;
    }
    *channels = static_cast<std::int32_t>(width);
    return S_OK;
}

void CTopologyManager::InstallRackInputService(CAudDocument* document) {
    if (document == nullptr || document->GetSynthRack() == nullptr)
        return;
    if (m_rackInput == nullptr || m_rackInput->Document() != document)
        m_rackInput = std::make_unique<CRackInputService>(document);
    // Another service the program set keeps its place.
    if (document->GetInputService() == nullptr)
        document->SetInputService(m_rackInput.get());
}

void CTopologyManager::UninstallRackInputService() {
    if (m_rackInput == nullptr)
        return;
    CAudDocument* document = m_rackInput->Document();
    if (document != nullptr && document->GetInputService() == m_rackInput.get())
        document->SetInputService(nullptr);
    m_rackInput.reset();
}

HRESULT CTopologyManager::NoteSynthInput(CAudDocument* document, CAudTrack* track, bool active,
                                         SynthOutputSet* used) {
    ISynthRack* rack = RackOf(document);
    const std::int32_t port = track->GetInputPort();
    if (rack == nullptr || rack->IsOutputPortId(port) != S_OK) {
        // No longer fed by a synth: forget the rack's handle.
        if (track->GetInputId() <= -2) {
            track->SetInputId(-1);
            track->SetServiceHandle(TrackServiceHandle{});
        }
        return S_OK;
    }
    if (!active)
        return S_OK;
    std::int32_t synth = -1;
    std::int32_t output = -1;
    const HRESULT hr = rack->DecodeOutputPortId(port, &synth, &output, nullptr, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    track->SetInputId(port);
    track->SetServiceHandle(TrackServiceHandle{synth, output});
    if (rack->IsConnected(synth) == S_OK)
        used->insert({synth, output});
    return S_OK;
}

HRESULT CTopologyManager::RebuildRackSynths(CAudDocument* document, const SynthOutputSet& used,
                                            bool rateChanged, bool blocksChanged) {
    m_rackSynthNodes.clear();
    ISynthRack* rack = RackOf(document);
    if (rack == nullptr)
        return S_OK;
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t j = 0; j < count; ++j) {
        if (rack->IsConnected(j) != S_OK || rack->IsOutputKind(j) != S_OK)
            continue;
        IAudioProcessor* synth = nullptr;
        HRESULT hr = rack->GetSynthProcessor(j, &synth);
        if (FAILED(hr))
            return hr;
        if (synth == nullptr)
            continue;
        std::int32_t nodeId = -1;
        for (const auto& [id, node] : m_processorNodes) {
            if (node == synth)
                nodeId = id;
        }
        std::uint32_t outputs = 0;
        if (FAILED(hr = synth->GetOutputCount(&outputs)))
            return hr;
        bool inUse = false;
        for (std::uint32_t k = 0; k < outputs; ++k) {
            bool on = used.count({j, static_cast<std::int32_t>(k)}) != 0;
            if (!on && nodeId >= 0) {
                // An output routed to a bus is heard there.
                CAudioBus* bus = nullptr;
                std::uint32_t position = 0;
                if (FAILED(hr = RoutedBusInput(nodeId, synth, k, &bus, &position)))
                    return hr;
                on = bus != nullptr;
            }
            if (FAILED(hr = synth->EnableOutput(k, on ? 1u : 0u)))
                return hr;
            inUse = inUse || on;
        }
        const bool wasActive = rack->GetPortFlag(j) == S_OK;
        if (wasActive != inUse && FAILED(hr = rack->SetPortFlag(j, inUse ? 1 : 0)))
            return hr;
        const bool switchedOn = inUse && !wasActive;
        if ((switchedOn || rateChanged) && m_sampleRate != 0 &&
            FAILED(hr = synth->SetSampleRate(m_sampleRate)))
            return hr;
        if ((switchedOn || blocksChanged) && m_blockSize != 0 &&
            FAILED(hr = synth->SetBlockSizes(m_blockSize, m_secondBlock)))
            return hr;
        // The engine's synth pass renders it; the graph only pushes what it
        // made into the buses its outputs feed.
        if (inUse && nodeId >= 0)
            m_rackSynthNodes.insert(nodeId);
    }
    return S_OK;
}
