// Operations on the whole graph at once (block sizes, run state, seeking,
// the mix-job count) and the push of media samples from a bus's outputs into
// the buses and renderers they feed, on the audio thread or the mix workers.
#include <functional>
#include <typeinfo>

#include "audio/data/last_audio_error.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_document.h"
#include "interfaces/chased_node.h"
#include "interfaces/engine_transport.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/synth_rack.h"
#include "platform/media/media_sample.h"

namespace {

HRESULT GraphFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

constexpr std::int64_t kReferenceUnitsPerSecond = 10000000;

// The bus behind a node, or null. Every delivery of a round asks this for its
// target; the bus class is final, so comparing the dynamic type answers
// exactly what a general downcast through its several bases would, and the
// whole object then starts where the cast to void places it (one offset read
// where the downcast walks the hierarchy).
CAudioBus* AsBus(IAudioProcessor* node) {
    if (node == nullptr || typeid(*node) != typeid(CAudioBus))
        return nullptr;
    return static_cast<CAudioBus*>(dynamic_cast<void*>(node));
}

}  // namespace

HRESULT CTopologyManager::ForEachRenderer(const std::function<HRESULT(IAudioProcessor*)>& step,
                                          bool hardwareToo) {
    for (const auto& entry : m_renderers) {
        auto* node = dynamic_cast<IAudioProcessor*>(entry.second);
        if (!node)
            continue;
        // The hardware renderer sits out while the graph renders to files.
        const bool hardware = m_hwRenderer && node == static_cast<IAudioProcessor*>(m_hwRenderer);
        if (hardware && (!hardwareToo || !IsRealTime()))
            continue;
        if (const HRESULT hr = step(node); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CTopologyManager::SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) {
    if (!m_source)
        return E_ACCESSDENIED;
    HRESULT hr = m_source->SetBlockSizes(blockSize, secondBlock);
    if (FAILED(hr))
        return GraphFail(hr);
    for (auto& entry : m_buses) {
        if (entry.second && FAILED(hr = entry.second->SetBlockSizes(blockSize, secondBlock)))
            return GraphFail(hr);
    }
    hr = ForEachRenderer(
        [&](IAudioProcessor* node) { return node->SetBlockSizes(blockSize, secondBlock); },
        false);
    if (FAILED(hr))
        return GraphFail(hr);
    m_blockSize = blockSize;
    m_secondBlock = secondBlock;
    return S_OK;
}

HRESULT CTopologyManager::StepGraph(std::uint32_t state) {
    if (!m_source)
        return E_ACCESSDENIED;
    auto step = [state](IAudioProcessor* node) {
        return state == kGraphStop ? node->Stop() : state == kGraphPause ? node->Pause() : node->Run();
    };
    // Samples given back before a pause may be taken again once it runs.
    if (state == kGraphPause)
        m_buffersReleased.store(0);
    HRESULT hr = ForEachRenderer(step, true);
    if (FAILED(hr) || FAILED(hr = step(m_source.get())))
        return GraphFail(hr);
    for (auto& entry : m_buses) {
        if (entry.second && FAILED(hr = step(entry.second.get())))
            return GraphFail(hr);
    }
    // Processor nodes (rack synths) that feed the graph start and stop with
    // it; the others are only stopped, and their refusal (a synth without a
    // running filter graph) does not hold the graph up.
    for (const auto& entry : m_processorNodes) {
        IAudioProcessor* node = entry.second;
        const bool routed = HasEnabledOutput(node);
        if (!routed && state != kGraphStop)
            continue;
        if (FAILED(hr = step(node)) && routed)
            return GraphFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::StopGraph() {
    return StepGraph(kGraphStop);
}

HRESULT CTopologyManager::PauseGraph() {
    return StepGraph(kGraphPause);
}

IAudioSource* CTopologyManager::GetRootSource() {
    return m_source.get();
}

HRESULT CTopologyManager::RunGraph() {
    return StepGraph(kGraphRun);
}

HRESULT CTopologyManager::SeekGraph(std::int32_t position, BOOL engine) {
    if (!m_source)
        return E_ACCESSDENIED;
    const std::int64_t rate = m_sampleRate != 0 ? m_sampleRate : 1;
    const std::int64_t time = static_cast<std::int64_t>(position) * kReferenceUnitsPerSecond / rate;
    // The engine clock and its devices move along when asked; a pre-roll
    // reaching its origin moves only the graph, the clock runs on.
    if (engine) {
        if (IRenderEngine* renderEngine = GetGuardRenderEngine())
            renderEngine->Relocate(position);
    }
    HRESULT hr = m_source->Seek(position);
    if (FAILED(hr))
        return GraphFail(hr);
    for (auto& entry : m_buses) {
        if (entry.second && FAILED(hr = entry.second->Seek(time)))
            return GraphFail(hr);
    }
    return S_OK;
}

std::uint32_t CTopologyManager::CountMixJobs() {
    std::uint32_t jobs = 0;
    for (auto& entry : m_buses) {
        CAudioBus* bus = entry.second.get();
        if (!bus)
            continue;
        if (bus->GetKind() == IAudioBus::kTrackBus) {
            jobs += bus->GetMixJobCount();
            continue;
        }
        for (const auto& output : bus->Outputs()) {
            if (m_connections.count({entry.first, output.id}) != 0) {
                jobs += bus->GetMixJobCount();
                break;
            }
        }
    }
    if (m_hwRenderer && IsRealTime()) {
        for (std::uint32_t i = 0; i < m_hwRenderer->InputCount(); ++i) {
            const CHwRendererInput* input = m_hwRenderer->Input(i);
            if (input && input->kind != CHwRendererInput::kPlaceholder &&
                m_hwRenderer->IsInputDisabled(i) == S_OK)
                ++jobs;
        }
    }
    return jobs > 0 ? jobs : 1;
}

// ---- Rack synths after a relocation

namespace {

// The synths that play: connected, of the output kind and switched on.
bool PlaysInRack(ISynthRack* rack, std::int32_t synth) {
    return rack->IsConnected(synth) == S_OK && rack->IsOutputKind(synth) == S_OK &&
           rack->GetPortFlag(synth) == S_OK;
}

}  // namespace

HRESULT CTopologyManager::ChasePlugIns(std::int64_t ticks) {
    ISynthRack* rack = m_document ? m_document->GetSynthRack() : nullptr;
    if (!rack)
        return S_OK;
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t j = 0; j < count; ++j) {
        if (!PlaysInRack(rack, j))
            continue;
        IAudioProcessor* processor = nullptr;
        HRESULT hr = rack->GetSynthProcessor(j, &processor);
        if (FAILED(hr))
            return GraphFail(hr);
        // Only a node that keeps its own song position has one to move.
        if (auto* chased = dynamic_cast<IChasedNode*>(processor);
            chased && FAILED(hr = chased->ChaseTo(ticks)))
            return GraphFail(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::RetimePlugIns(std::int64_t ticks) {
    ISynthRack* rack = m_document ? m_document->GetSynthRack() : nullptr;
    if (!rack)
        return S_OK;
    // The synth's transport takes 32-bit positions.
    const auto position = static_cast<std::int32_t>(ticks);
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t j = 0; j < count; ++j) {
        if (!PlaysInRack(rack, j))
            continue;
        IMfxSoftSynth* synth = rack->GetSynthMidiInput(j);
        if (!synth)
            continue;
        // Stopped and started again at the new position, as a transport
        // jump; a synth that refuses keeps playing where it was.
        synth->OnStop(position);
        synth->OnStart(position);
        synth->Release();
    }
    return S_OK;
}

// ---- The push

HRESULT CTopologyManager::PushInput(IAudioProcessor* node, std::uint32_t input,
                                    IMediaSample* sample, CMixSchedule* schedule) {
    auto* bus = AsBus(node);
    if (!bus)
        return E_POINTER;
    if (bus->IsInputDisabled(input) != S_OK)
        return S_FALSE;
    HRESULT hr = bus->PutInput(input, sample);
    if (FAILED(hr))
        return hr;
    if (!schedule)
        return PushOutputs(bus, nullptr);
    // Only the thread whose sample completes the bus's inputs pushes it on;
    // a pass-through bus goes on at every sample.
    // Most deliveries leave their bus waiting for others: they go without
    // the lock. The delivery that completes the inputs always sees its own
    // count, so it never skips the push it owes.
    CMixer* early = bus->GetMixer();
    if (bus->GetPassThrough() == 0 && (early == nullptr || !early->AllInputsQueued()))
        return S_FALSE;
    bool counted = false;
    bool pushes = false;
    if (early != nullptr && early->ActiveCount() == 1) {
        // One input (a track's bus, mixing or passing its stream on): this
        // delivery is the bus's only one in the pass, and no other thread
        // can be deciding to push it.
        counted = true;
        pushes = bus->PushCount().fetch_add(1) + 1 == 1;
    } else {
        CSpinLockGuard lock(PushLockOf(bus));
        CMixer* mixer = bus->GetMixer();
        const bool ready = mixer != nullptr && mixer->AllInputsQueued();
        if (bus->GetPassThrough() != 0 || ready) {
            counted = true;
            pushes = bus->PushCount().fetch_add(1) + 1 == 1;
        }
    }
    hr = pushes ? PushOutputs(bus, schedule) : S_FALSE;
    if (counted)
        bus->PushCount().fetch_sub(1);
    return hr;
}

HRESULT CTopologyManager::PushOutputs(CAudioBus* bus, CMixSchedule* schedule) {
    if (!bus)
        return E_POINTER;
    const bool fileMode = !IsRealTime();
    const auto& outputs = bus->Outputs();
    if (schedule != nullptr) {
        // With workers the target inputs' queues were last written on the core that mixed
        // their buses the round before: their lines are asked for now, while this bus mixes.
        for (const auto& output : outputs) {
            CAudioBus* target = output.enabled ? AsBus(output.target) : nullptr;
            CMixer* mixer = target != nullptr ? target->GetMixer() : nullptr;
            if (CMixerInput* pin = mixer != nullptr ? mixer->Input(output.targetInput) : nullptr)
                pin->PrefetchQueue();
        }
    }
    for (std::uint32_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].enabled)
            continue;
        IMediaSample* sample = nullptr;
        HRESULT hr = bus->GetOutput(i, &sample);
        if (FAILED(hr))
            return hr;
        // Nothing produced (also an output answering success without a
        // sample) ends the push: later outputs are not pulled.
        if (hr == S_FALSE || !sample) {
            if (sample)
                sample->Release();
            return S_FALSE;
        }
        IAudioProcessor* target = outputs[i].target;
        const std::uint32_t targetInput = outputs[i].targetInput;
        hr = S_OK;
        if (!target) {
            // Nothing downstream: the sample is dropped.
        } else if (auto* targetBus = AsBus(target)) {
            hr = PushInput(targetBus, targetInput, sample, schedule);
        } else if (dynamic_cast<IAudioRenderer*>(target)) {
            // The hardware renderer sits out of file renders, and takes
            // nothing on an input the round does not wait for.
            const bool hardware = target == static_cast<IAudioProcessor*>(m_hwRenderer);
            if (!(hardware && (fileMode || target->IsInputDisabled(targetInput) != S_OK)))
                hr = target->PutInput(targetInput, sample);
        } else {
            hr = E_FAIL;
        }
        sample->Release();
        if (FAILED(hr))
            return hr;
    }
    bus->DropHeldSample();
    return S_OK;
}
