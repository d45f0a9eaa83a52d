// Format propagation along the routing: enable states and channel counts
// flow from each node to the inputs its outputs feed, every output learns
// the node and input it feeds (the push of a round follows those), and the
// hardware renderer learns how many inputs a round waits for. Also the
// per-stream enable edits and the refresh of track solo, gain and phase.
#include <set>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/track_stream.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// Records the error where it first appears. Callers that get a failed HRESULT back from another
// propagate method return it as it is, because it was recorded on the way.
HRESULT PropagateFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

constexpr HRESULT kStreamNotConnected = static_cast<HRESULT>(0x80040209);

}  // namespace

// Buses are looked up first, so a renderer is found only under an id that names no bus. Null means
// the id names neither, and callers then treat the connection as having no usable peer.
CAudioProcessor* CTopologyManager::FindBusOrRenderer(std::int32_t id) {
    if (CAudioBus* bus = FindBus(id))
        return bus;
    return GetRendererProcessor(id);
}

// Reverse lookup from object to graph id. It writes *id before the bus check, so the value means
// something only when the answer is true.
bool CTopologyManager::NodeIdOf(CAudioProcessor* node, std::int32_t* id) {
    if (auto* bus = dynamic_cast<CAudioBus*>(node)) {
        *id = bus->GetId();
        // A bus object carries its own id even when the graph no longer holds it, so the id counts
        // only if it leads back to this same object.
        return FindBus(*id) == bus;
    }
    // Renderers are searched by pointer. The map holds them under another type, so both sides are
    // compared as CAudioProcessor.
    for (const auto& entry : m_renderers) {
        if (dynamic_cast<CAudioProcessor*>(entry.second) == node) {
            *id = entry.first;
            return true;
        }
    }
    return false;
}

// On failure *node is left untouched and no error is recorded; FindStreamToEnable does the
// recording.
HRESULT CTopologyManager::GetNodeProcessor(std::int32_t id, IAudioProcessor** node) {
    IAudioProcessor* found = nullptr;
    if (FAILED(GetNode(id, &found, nullptr)))
        return E_FAIL;
    *node = found;
    return S_OK;
}

// Handles a single hop: it sets the inputs directly fed by this node and goes no deeper;
// PropagateFromNode does the descent. A null node or one outside the graph gives S_FALSE, which is
// not a failure.
HRESULT CTopologyManager::PropagateNodeFormat(CAudioProcessor* node) {
    if (!node)
        return S_FALSE;
    std::int32_t nodeId = 0;
    if (!NodeIdOf(node, &nodeId))
        return S_FALSE;
    auto* bus = dynamic_cast<CAudioBus*>(node);
    // A surround bus gets the project-wide surround width on its mix and its outputs first, so
    // that the channel count read back further down is already the new one.
    const bool surround = bus != nullptr && bus->IsSurround() == S_OK;
    const std::uint32_t surroundChannels = m_surround.GetChannelCount();
    if (surround) {
        if (const HRESULT hr = bus->SetInterleave(surroundChannels); FAILED(hr))
            return PropagateFail(hr);
    }
    std::uint32_t outputs = 0;
    node->GetOutputCount(&outputs);
    for (std::uint32_t i = 0; i < outputs; ++i) {
        HRESULT hr = S_OK;
        if (surround && FAILED(hr = node->SetOutputChannels(i, surroundChannels)))
            return PropagateFail(hr);
        std::int32_t outputId = 0;
        if (FAILED(hr = node->GetOutputId(i, &outputId)))
            return PropagateFail(hr);
        // Connections are keyed by node id and stream id and hold the peer's node id and stream
        // id. Stream ids are not positions, hence the GetInputIndex step before the input is
        // touched.
        const auto it = m_connections.find({nodeId, outputId});
        CAudioProcessor* target =
            it == m_connections.end() ? nullptr : FindBusOrRenderer(it->second.first);
        if (!target) {
            // An output whose peer went away must not keep pushing into it.
            if (FAILED(hr = node->SetOutputTarget(i, nullptr, 0)))
                return PropagateFail(hr);
            continue;
        }
        std::uint32_t input = 0;
        if (FAILED(hr = target->GetInputIndex(it->second.second, &input)))
            return PropagateFail(hr);
        // The output carries sound only if something feeds the node and the output itself is on.
        // IsOutputDisabled answers 0 (S_OK) for an output that is on, so the comparison with 0 is
        // not inverted.
        const bool enabled = node->AnyInputEnabled() != 0 && node->IsOutputDisabled(i) == 0;
        if (FAILED(hr = target->EnableInput(input, enabled ? 1u : 0u)))
            return PropagateFail(hr);
        // An input that is switched off keeps its earlier width; it gets the current one when a
        // later pass finds it enabled.
        if (enabled) {
            std::uint32_t channels = 0;
            if (FAILED(hr = node->GetOutputChannels(i, &channels)) ||
                FAILED(hr = target->SetInputChannels(input, channels)))
                return PropagateFail(hr);
        }
        // The target is set for a switched-off output too: the route still exists, only its input
        // is disabled.
        if (FAILED(hr = node->SetOutputTarget(i, target, input)))
            return PropagateFail(hr);
    }
    return S_OK;
}

// Depth-first walk from one node down to the renderers. The start node is not added to reached, so
// a caller that needs it there inserts it first; reached may be null when nobody needs the list.
HRESULT CTopologyManager::PropagateFrom(CAudioProcessor* node, std::set<std::int32_t>* reached) {
    std::int32_t nodeId = 0;
    if (!node || !NodeIdOf(node, &nodeId))
        return S_FALSE;
    std::set<std::int32_t> onPath;
    return PropagateFromNode(nodeId, node, reached, &onPath);
}

HRESULT CTopologyManager::PropagateFromNode(std::int32_t nodeId, CAudioProcessor* node,
                                            std::set<std::int32_t>* reached,
                                            std::set<std::int32_t>* onPath) {
    // A node met again on the way down closes a cycle (only a damaged saved
    // map can hold one): its format was handed on already.
    if (!onPath->insert(nodeId).second)
        return S_OK;
    // The format must be handed on before the descent, because a child decides by its own enabled
    // inputs. With bus 1 feeding bus 2 feeding a renderer, bus 2 passes "enabled" on only after
    // bus 1 has switched on its input.
    HRESULT hr = PropagateNodeFormat(node);
    if (FAILED(hr))
        return hr;
    std::uint32_t outputs = 0;
    node->GetOutputCount(&outputs);
    for (std::uint32_t i = 0; i < outputs && SUCCEEDED(hr); ++i) {
        std::int32_t outputId = 0;
        if (FAILED(node->GetOutputId(i, &outputId)))
            continue;
        const auto it = m_connections.find({nodeId, outputId});
        if (it == m_connections.end())
            continue;
        const std::int32_t targetId = it->second.first;
        CAudioProcessor* target = FindBusOrRenderer(targetId);
        if (!target)
            continue;
        // Only buses are noted, since PropagateUnfedBuses checks nothing but buses against this
        // set.
        if (reached && FindBus(targetId))
            reached->insert(targetId);
        hr = PropagateFromNode(targetId, target, reached, onPath);
    }
    // The set holds the current path, not all visited nodes. If A feeds B and C and both feed D, D
    // is handled once below B and again below C, when its second input has been set; keeping the
    // id would skip that second visit.
    onPath->erase(nodeId);
    return FAILED(hr) ? hr : S_OK;
}

// Must run after all sources have filled reached, or a bus that is still to be fed would be
// silenced here.
HRESULT CTopologyManager::PropagateUnfedBuses(const std::set<std::int32_t>& reached) {
    for (auto& entry : m_buses) {
        CAudioBus* bus = entry.second.get();
        if (!bus || reached.count(entry.first))
            continue;
        std::uint32_t inputs = 0;
        bus->GetInputCount(&inputs);
        for (std::uint32_t i = 0; i < inputs; ++i) {
            if (const HRESULT hr = bus->EnableInput(i, 0); FAILED(hr))
                return PropagateFail(hr);
        }
        // Switching off the inputs is not enough: the buses and renderers downstream must learn
        // that this feed has gone quiet. An input of a reached bus goes off in this way while its
        // other inputs stay as they are.
        if (const HRESULT hr = PropagateFrom(bus, nullptr); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Reads the enable states of the buses, so it has to follow propagation. Without a hardware
// renderer there is nothing to count.
HRESULT CTopologyManager::UpdateHardwareRendererInputs() {
    if (!m_hwRenderer)
        return S_OK;
    const auto rendererId = static_cast<std::int32_t>(m_hwRenderer->GetRendererId());
    std::uint32_t inputs = 0;
    m_hwRenderer->GetInputCount(&inputs);
    IOutputDeviceSet* devices = GetOutputDeviceSet();
    // The pair at position i belongs to device i - 1. With 2 devices positions 1 and 2 stay
    // usable, while position 3 gives 2 >= 2 and counts as gone. Without a device set the count is
    // 0, and pairs from position 1 on are off.
    const std::int32_t deviceCount = devices ? devices->GetOutputDeviceCount() : 0;
    std::uint32_t enabled = 0;
    for (std::uint32_t i = 0; i < inputs; ++i) {
        const CHwRendererInput* input = m_hwRenderer->Input(i);
        // A placeholder is neither switched nor counted.
        if (input && input->kind == CHwRendererInput::kPlaceholder)
            continue;
        // A pair whose device is gone (the project was made with more
        // outputs) stays off, and the round does not wait for it.
        const bool deviceGone = input && input->kind == CHwRendererInput::kPair &&
                                static_cast<std::int32_t>(i) - 1 >= deviceCount;
        std::int32_t inputId = 0;
        HRESULT hr = m_hwRenderer->GetInputId(i, &inputId);
        if (FAILED(hr))
            return PropagateFail(hr);
        bool on = false;
        // This lookup starts at the renderer's end: the key is its own input, and the value names
        // the bus that feeds it.
        if (const auto it = m_connections.find({rendererId, inputId}); it != m_connections.end()) {
            IAudioBus* found = nullptr;
            if (FAILED(hr = GetBus(it->second.first, &found)))
                return PropagateFail(hr);
            CAudioBus* bus = FindBus(it->second.first);
            on = !deviceGone && bus != nullptr && bus->AnyInputEnabled() != 0;
        }
        if (FAILED(hr = m_hwRenderer->EnableInput(i, on ? 1u : 0u)))
            return PropagateFail(hr);
        if (on)
            ++enabled;
    }
    m_hwRenderer->SetExpectedInputs(enabled);
    return S_OK;
}

// An id that names no node is no error. If the node is not a CAudioProcessor the cast gives null
// and the walk is skipped, but the hardware renderer's inputs are still counted anew.
HRESULT CTopologyManager::PropagateAfterEdit(std::int32_t nodeId) {
    IAudioProcessor* node = nullptr;
    if (FAILED(GetNode(nodeId, &node, nullptr)))
        return S_OK;
    HRESULT hr = PropagateFrom(dynamic_cast<CAudioProcessor*>(node), nullptr);
    if (FAILED(hr))
        return hr;
    hr = UpdateHardwareRendererInputs();
    return FAILED(hr) ? hr : S_OK;
}

// Solo mute, gain and phase are applied at the bus input that the track bus's first output feeds.
// Tracks whose first output is unconnected or leads to something other than a bus are skipped.
HRESULT CTopologyManager::RefreshTrackInputs() {
    auto* document = dynamic_cast<CAudDocument*>(m_document);
    if (!m_source || !document)
        return PropagateFail(E_ACCESSDENIED);
    const bool anySolo = document->GetSoloCount() > 0;
    const std::int32_t streams = m_source->GetStreamCount();
    for (std::int32_t s = 0; s < streams; ++s) {
        CBaseAudioStream* stream = m_source->GetStream(s);
        if (!stream || stream->GetKind() != 0)
            continue;
        auto* trackStream = dynamic_cast<CTrackStream*>(stream);
        if (!trackStream)
            continue;
        CAudioBus* trackBus = FindBus(stream->GetTrackId());
        std::int32_t outputId = 0;
        if (!trackBus || FAILED(trackBus->GetOutputId(0, &outputId)))
            continue;
        const auto it = m_connections.find({trackBus->GetId(), outputId});
        if (it == m_connections.end())
            continue;
        CAudioBus* target = FindBus(it->second.first);
        if (!target)
            continue;
        // This is the connection's stream id, handed to the setters below without a GetInputIndex
        // step.
        const std::int32_t input = it->second.second;
        CAudTrack* track = trackStream->GetTrack();
        if (!track)
            track = document->GetTrack(stream->GetTrackId(), false, 0);
        if (!track)
            continue;
        // With no solo in the project this is false whatever the track says, so the call below
        // also lifts a mute left from an earlier solo.
        const bool muted = anySolo && track->IsMutedBySolo();
        target->SetInputSoloMute(input, muted ? 1u : 0u);
        if (const HRESULT hr = target->SetInputGain(input, static_cast<double>(track->GetGain()));
            FAILED(hr))
            return PropagateFail(hr);
        if (const HRESULT hr = target->SetInputPhase(input, track->GetPhase() != 0 ? 1u : 0u);
            FAILED(hr))
            return PropagateFail(hr);
    }
    return S_OK;
}

// Looks for the stream whose track id equals the bus id; the first match ends the search, even if
// it is not a track stream. The bus must not be null.
void CTopologyManager::ApplyTrackStateToNewRoute(CAudioBus* trackBus) {
    if (!m_source)
        return;
    const std::int32_t streams = m_source->GetStreamCount();
    for (std::int32_t s = 0; s < streams; ++s) {
        CBaseAudioStream* stream = m_source->GetStream(s);
        if (!stream || stream->GetTrackId() != trackBus->GetId())
            continue;
        auto* trackStream = stream->GetKind() == 0 ? dynamic_cast<CTrackStream*>(stream) : nullptr;
        if (!trackStream)
            return;
        // The pass covers every track: while route steps are held it runs
        // once at their release.
        if (m_routeStepHolds > 0)
            m_soloOwed = true;
        else
            ApplySolo();
        // Gain and phase concern this track alone, so they are set at once even while the solo
        // pass is held back.
        if (CAudTrack* track = trackStream->GetTrack()) {
            SetTrackGain(trackBus->GetId(), static_cast<double>(track->GetGain()));
            SetTrackPhase(trackBus->GetId(), track->GetPhase());
        }
        return;
    }
}

// ---- A node's stream enable states

HRESULT CTopologyManager::FindStreamToEnable(std::int32_t node, std::uint32_t position,
                                             BOOL enable, bool output,
                                             IAudioProcessor** processor) {
    // Shared first step of both enable edits. S_OK means the state has to change, S_FALSE that it
    // is already as asked, and a failure has been recorded.
    if (FAILED(GetNodeProcessor(node, processor)) || !*processor)
        return PropagateFail(E_FAIL);
    const HRESULT hr = output ? (*processor)->IsOutputDisabled(position)
                              : (*processor)->IsInputDisabled(position);
    if (FAILED(hr))
        return PropagateFail(hr);
    const bool enabled = hr == S_OK;  // S_OK answers "enabled"
    // Asking to enable a stream that is on compares true with true and gives S_FALSE; asking to
    // disable it gives S_OK.
    return enabled == (enable != 0) ? S_FALSE : S_OK;
}

HRESULT CTopologyManager::EnableNodeInput(std::int32_t node, std::uint32_t position,
                                          BOOL enable) {
    IAudioProcessor* processor = nullptr;
    HRESULT hr = FindStreamToEnable(node, position, enable, false, &processor);
    // S_FALSE becomes S_OK here, before the guard is made, so a request that changes nothing opens
    // no edit and propagates nothing.
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    // The guard lives until the method returns, so the switch and its propagation fall within one
    // edit.
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    if (FAILED(hr = processor->EnableInput(position, enable ? 1u : 0u)))
        return PropagateFail(hr);
    return PropagateAfterEdit(node);
}

HRESULT CTopologyManager::EnableNodeOutput(std::int32_t node, std::uint32_t position,
                                           BOOL enable) {
    IAudioProcessor* processor = nullptr;
    HRESULT hr = FindStreamToEnable(node, position, enable, true, &processor);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    if (FAILED(hr = processor->EnableOutput(position, enable ? 1u : 0u)))
        return PropagateFail(hr);
    if (FAILED(hr = PropagateAfterEdit(node)))
        return hr;
    if (CAudioBus* bus = FindBus(node)) {
        const std::uint32_t kind = bus->GetKind();
        // The range check comes first because kind indexes m_controlBypass.
        if (kind < kListCount && m_controlBypass[kind] != 0 && bus->GetMixer()) {
            if (FAILED(hr = bus->GetMixer()->SetOutputParamBypass(1)))
                return PropagateFail(hr);
        }
        if (FAILED(hr = RelinkOutputDownstream(bus, position)))
            return hr;
    }
    return S_OK;
}
