// The graph rebuild: brings the running graph into step with the project.
// It decides which track streams run, the channel counts along each track's
// path and whether a track bus may pass its stream through unmixed, then
// propagates enable flags, channel counts and targets from every bus down
// to the renderers, and re-applies each track's solo, gain and phase.
#include <limits>
#include <map>
#include <set>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/track_stream.h"
#include "audio/graph/vu_meter_server.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "interfaces/synth_rack.h"

namespace {

// The engine's device buffer figure and buffer count, fixed at its
// construction: their quotient is every node's second block size.
constexpr std::uint32_t kDeviceBufferFigure = 8192;
constexpr std::uint32_t kDeviceBufferCount = 2;

HRESULT RebuildFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

void SetPinFlag(CMixerInput* pin, std::uint32_t flag, bool on) {
    if (!pin)
        return;
    if (on)
        pin->flags |= flag;
    else
        pin->flags &= ~flag;
}

}  // namespace

HRESULT CTopologyManager::RebuildGraph() {
    BOOL playing = FALSE;
    if (m_source)
        m_source->GetState(&playing);
    return RebuildGraphWith(playing, FALSE);
}

HRESULT CTopologyManager::RebuildGraphFor(BOOL transport) {
    return RebuildGraphWith(transport, TRUE);
}

void CTopologyManager::DropPinLinks() {
    for (const auto& entry : m_buses) {
        CMixer* mixer = entry.second ? entry.second->GetMixer() : nullptr;
        if (!mixer)
            continue;
        std::uint32_t inputs = 0;
        mixer->GetInputCount(&inputs);
        for (std::uint32_t i = 0; i < inputs; ++i) {
            CMixerInput* pin = mixer->Input(i);
            if (pin && pin->LinkedPin()) {
                pin->SetLinkedPin(nullptr);
                pin->RecomputeEffectiveChannels();
            }
        }
    }
}

HRESULT CTopologyManager::RebuildGraphWith(BOOL playing, BOOL force) {
    m_rebuildPending.store(false);
    ++m_rebuilds;
    // Routes may have changed since the last rebuild: every link is decided
    // afresh below.
    DropPinLinks();
    HRESULT hr = ApplyBusSolo();
    if (FAILED(hr))
        return RebuildFail(hr);
    // A topology without a project's tracks (a bare graph of buses) has
    // nothing more to bring into step than its solo set.
    auto* document = dynamic_cast<CAudDocument*>(m_document);
    if (!document || !m_source)
        return S_OK;
    if (FAILED(hr = m_source->SetDocument(document)))
        return RebuildFail(hr);
    InstallRackInputService(document);
    bool rateChanged = false;
    bool blocksChanged = false;
    const auto rate = static_cast<std::uint32_t>(document->GetSampleRate());
    if (rate != 0 && (force || rate != m_sampleRate)) {
        if (FAILED(hr = SetSampleRate(rate)))
            return RebuildFail(hr);
        rateChanged = true;
    }
    // The block sizes are the render engine's: its block, and its device
    // buffer figure over its buffer count. Before the engine knows its block
    // (devices not yet opened) the sizes in use are handed on again.
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::uint32_t engineBlock = engine != nullptr ? engine->GetEngineBlockSize() : 0;
    if (engineBlock != 0) {
        constexpr std::uint32_t kSecondBlock = kDeviceBufferFigure / kDeviceBufferCount;
        if (force || engineBlock != m_blockSize || kSecondBlock != m_secondBlock) {
            if (FAILED(hr = SetBlockSizes(engineBlock, kSecondBlock)))
                return RebuildFail(hr);
            blocksChanged = true;
        }
    } else if (force && m_blockSize != 0) {
        if (FAILED(hr = SetBlockSizes(m_blockSize, m_secondBlock)))
            return RebuildFail(hr);
        blocksChanged = true;
    }

    // A stream runs only into a routed track bus; routes may have changed
    // since the source last looked.
    m_source->UpdateActiveStreams();
    std::set<std::int32_t> reached;
    SynthOutputSet usedSynthOutputs;
    std::set<std::int32_t> inputPorts;
    const std::int32_t streams = m_source->GetStreamCount();
    for (std::int32_t i = 0; i < streams; ++i) {
        CBaseAudioStream* stream = m_source->GetStream(i);
        IAudioBus* target = stream ? stream->GetTarget() : nullptr;
        CAudioBus* bus = target ? FindBus(target->GetId()) : nullptr;
        if (!bus)
            continue;
        const auto output = static_cast<std::uint32_t>(i);
        if (stream->GetKind() == 1) {
            // Loop remix streams sit out while the graph renders to files.
            if (!IsRealTime())
                continue;
            if (FAILED(hr = m_source->EnableOutput(output, 1)) || FAILED(hr = bus->EnableInput(0, 1)))
                return RebuildFail(hr);
            reached.insert(bus->GetId());
            if (FAILED(hr = PropagateFrom(bus, &reached)))
                return RebuildFail(hr);
            continue;
        }
        if (stream->GetKind() != 0)
            return RebuildFail(E_UNEXPECTED);
        if (FAILED(hr = RebuildTrackStream(document, output, stream, bus, playing, &reached,
                                         &usedSynthOutputs, &inputPorts)))
            return RebuildFail(hr);
    }
    if (FAILED(hr = MarkInputDevices(engine, inputPorts)))
        return RebuildFail(hr);
    if (FAILED(hr = RebuildProcessorNodes(rateChanged, blocksChanged, &reached)))
        return RebuildFail(hr);
    if (FAILED(hr = RebuildRackSynths(document, usedSynthOutputs, rateChanged, blocksChanged)))
        return RebuildFail(hr);
    if (FAILED(hr = PropagateUnfedBuses(reached)))
        return RebuildFail(hr);
    if (FAILED(hr = UpdateHardwareRendererInputs()))
        return RebuildFail(hr);
    RefreshTrackInputs();
    return S_OK;
}

HRESULT CTopologyManager::MarkInputDevices(IRenderEngine* engine,
                                           const std::set<std::int32_t>& inputPorts) {
    if (!engine)
        return S_OK;
    // Device -> in use, over the devices that hold some channel.
    std::map<std::int32_t, bool> devices;
    const std::int32_t channels = engine->GetInputChannelCount();
    for (std::int32_t channel = 0; channel < channels; ++channel) {
        const std::int32_t device = engine->GetInputDeviceForChannel(channel);
        if (device < 0)
            continue;
        devices[device] = devices[device] || inputPorts.count(channel) != 0;
    }
    for (const auto& [device, inUse] : devices) {
        if (const HRESULT hr = engine->SetInputDeviceInUse(device, inUse ? TRUE : FALSE);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CTopologyManager::RebuildTrackStream(CAudDocument* document, std::uint32_t output,
                                             CBaseAudioStream* stream, CAudioBus* bus,
                                             BOOL playing, std::set<std::int32_t>* reached,
                                             SynthOutputSet* usedSynthOutputs,
                                             std::set<std::int32_t>* inputPorts) {
    CAudTrack* track = document->GetTrack(bus->GetId(), false, 0);
    if (!track)
        return S_OK;
    reached->insert(bus->GetId());
    const bool armed = track->IsRecordArmed();
    const bool echo = track->IsInputEcho();
    const bool noOutput = track->GetOutputPort() < 0;
    ISynthRack* rack = document->GetSynthRack();
    const bool synthInput = rack != nullptr && rack->IsOutputPortId(track->GetInputPort()) == S_OK;
    bool active = false;
    if (!track->IsArchived() && !noOutput) {
        // A soft synth in the bus's chain makes sound without events.
        IBusEffectsChain* chain = bus->GetChainQueries();
        if ((playing && track->GetEventCount() > 0) || synthInput || echo || armed ||
            (chain && chain->HasSoftSynth())) {
            active = true;
        } else if (m_soloBuses.empty()) {
            active = false;
        } else {
            // An idle track runs only when it reaches a soloed bus.
            std::set<std::int32_t> downstream;
            std::int32_t main = 0;
            if (SUCCEEDED(bus->GetOutputId(0, &main)))
                CollectBusIds(bus->GetId(), main, nullptr, &downstream);
            for (std::int32_t id : downstream) {
                if (m_soloBuses.count(id)) {
                    active = true;
                    break;
                }
            }
        }
    }
    HRESULT hr = m_source->EnableOutput(output, active ? 1u : 0u);
    if (FAILED(hr) || FAILED(hr = bus->EnableInput(0, active ? 1u : 0u)))
        return hr;

    std::uint32_t mode = 2;
    if (!synthInput && !armed && !echo) {
        const std::int32_t widest =
            track->GetMaxChannelsInRange(0, std::numeric_limits<std::int32_t>::max());
        mode = widest > 0 ? static_cast<std::uint32_t>(widest) : 2u;
    }
    if (!noOutput) {
        if (FAILED(hr = m_source->SetOutputChannels(output, mode)) ||
            FAILED(hr = bus->SetInputChannels(0, mode)))
            return hr;
    }
    if (FAILED(hr = NoteSynthInput(document, track, active, usedSynthOutputs)))
        return hr;
    // A live input that is recorded or heard needs its device open.
    if (track->GetInputPort() >= 0 && (armed || echo))
        inputPorts->insert(track->GetInputPort());
    const bool floatSamples = stream->IsFloat();
    CMixer* mixer = bus->GetMixer();
    if (mixer)
        SetPinFlag(mixer->Input(0), CMixerInput::kFloatSamples, floatSamples);

    // A bus with nothing to do to its stream hands it on unmixed.
    std::uint32_t preFader = 0;
    bus->CountPreFaderOutputs(&preFader);
    std::uint32_t mainChannels = 0;
    bus->GetOutputChannels(0, &mainChannels);
    bool meterActive = false;
    if (active && mixer && mixer->Output() && mixer->Output()->Meter())
        meterActive = mixer->Output()->Meter()->IsActive();
    bool furtherPostFader = false;
    const auto& outputs = bus->Outputs();
    for (std::size_t k = 1; k < outputs.size(); ++k) {
        if (outputs[k].word0 == 0)
            furtherPostFader = true;
    }
    const bool passThrough = preFader == 0 && bus->CountChainEffects() == 0 && !meterActive &&
                             mode == mainChannels && !(mainChannels == 1 && furtherPostFader);
    for (std::uint32_t k = 0; k < outputs.size(); ++k) {
        const auto it = m_connections.find({bus->GetId(), outputs[k].id});
        if (it == m_connections.end())
            continue;
        CAudioProcessor* target = FindBusOrRenderer(it->second.first);
        if (!target)
            continue;
        std::uint32_t position = 0;
        if (FAILED(hr = target->GetInputIndex(it->second.second, &position)))
            return hr;
        if (auto* targetBus = dynamic_cast<CAudioBus*>(target); targetBus && targetBus->GetMixer()) {
            CMixerInput* pin = targetBus->GetMixer()->Input(position);
            SetPinFlag(pin, CMixerInput::kFloatSamples, passThrough ? floatSamples : true);
            // The unmixed stream reaches that input as the track bus's first
            // input would have taken it: 16-bit scaling, track gain and
            // polarity come from there, so live gain changes are heard.
            if (pin)
                pin->SetLinkedPin(passThrough && mixer ? mixer->Input(0) : nullptr);
        }
        if (FAILED(hr = target->SetInputChannels(position, passThrough ? mode : mainChannels)))
            return hr;
    }
    bus->SetPassThrough(passThrough ? 1u : 0u);
    return PropagateFrom(bus, reached);
}
