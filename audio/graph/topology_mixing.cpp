// The mixing state that travels with the routing: bus and track solo, the
// pre-fader flag and mode word of bus outputs, control bypass per bus kind,
// track gain and phase, the main bus, a bus's surround flag and width.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/track_stream.h"
#include "interfaces/topology_edit_guard.h"
#include "resources/string_table.h"

namespace {

// Records a failure as the last audio error and hands the same code back, so a caller can do both
// in one return statement. Plain argument checks in several methods return their code directly and
// leave the last error as it was.
HRESULT MixFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

constexpr std::uint32_t kMainBusNameId = 27724;
// Counted with room for a terminator: the main bus name is cut to 1023 characters.
constexpr std::size_t kMainBusNameCapacity = 1024;

}  // namespace

// ---- Control bypass

HRESULT CTopologyManager::SetControlBypass(std::int32_t kind, BOOL bypass) {
    if (kind < 0 || kind > 3)
        return E_INVALIDARG;
    if (kind == 3) {
        for (std::int32_t k = 0; k < kListCount; ++k) {
            const HRESULT hr = SetControlBypass(k, bypass);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    m_controlBypass[static_cast<std::size_t>(kind)] = bypass ? 1u : 0u;
    // The id list is copied before the walk, so the loop does not depend on the live list while
    // buses are being changed. An id with no bus behind it makes ApplyControlBypass return
    // E_INVALIDARG, which ends the call.
    const std::vector<std::uint32_t> ids = *KindList(kind);
    for (std::uint32_t id : ids) {
        const HRESULT hr = ApplyControlBypass(FindBus(static_cast<std::int32_t>(id)),
                                              m_controlBypass[static_cast<std::size_t>(kind)]);
        if (FAILED(hr))
            return MixFail(hr);
    }
    return S_OK;
}

// Answers in the success code: S_OK for bypassed, S_FALSE for not. SUCCEEDED() is true for both,
// so callers must compare with S_OK. Kind 3 is refused here, since the three flags may differ.
HRESULT CTopologyManager::IsControlBypassed(std::int32_t kind) {
    if (kind < 0 || kind >= kListCount)
        return E_INVALIDARG;
    return m_controlBypass[static_cast<std::size_t>(kind)] != 0 ? S_OK : S_FALSE;
}

// Sets the flag at both ends of a bus's signal: on the output parameters of its own mixer, then on
// the mixer input of each bus it feeds. The far input is known by stream id and must be turned
// into a position first, because the mixer addresses its inputs by position.
HRESULT CTopologyManager::ApplyControlBypass(CAudioBus* bus, std::uint32_t flag) {
    if (!bus)
        return E_INVALIDARG;
    if (CMixer* mixer = bus->GetMixer())
        mixer->SetOutputParamBypass(flag);
    std::uint32_t outputs = 0;
    bus->GetOutputCount(&outputs);
    for (std::uint32_t p = 0; p < outputs; ++p) {
        std::int32_t outputId = 0;
        if (FAILED(bus->GetOutputId(p, &outputId)))
            continue;
        std::int32_t farNode = 0;
        std::int32_t farStream = 0;
        if (FAILED(GetConnection(bus->GetId(), outputId, &farNode, &farStream)))
            return S_FALSE;
        CAudioBus* target = FindBus(farNode);
        std::uint32_t position = 0;
        if (target && target->GetMixer() &&
            SUCCEEDED(target->GetInputIndex(farStream, &position)))
            target->GetMixer()->SetInputParamBypass(position, flag);
    }
    return S_OK;
}

// ---- Output flags

HRESULT CTopologyManager::IsBusOutputPreFader(std::int32_t id, std::uint32_t output) {
    CAudioBus* bus = FindBus(id);
    return bus ? bus->IsOutputPreFader(output) : E_INVALIDARG;
}

HRESULT CTopologyManager::IsBusOutputModeSet(std::int32_t id, std::uint32_t output) {
    CAudioBus* bus = FindBus(id);
    return bus ? bus->IsOutputModeSet(output) : E_INVALIDARG;
}

// Shared path of the pre-fader flag and the mode word. The value is first stored on the bus's own
// output, then the connection is followed to the far bus, whose mixer gets it at the matching
// input position. An output with no connection keeps the stored value and the call still succeeds.
HRESULT CTopologyManager::FeedOutputFlag(std::int32_t id, std::uint32_t output,
                                         std::uint32_t value, bool preFader) {
    CAudioBus* bus = FindBus(id);
    if (!bus)
        return E_INVALIDARG;
    HRESULT hr = preFader ? bus->SetOutputPreFader(output, value)
                          : bus->SetOutputMode(output, value);
    if (FAILED(hr))
        return MixFail(hr);
    // Callers name an output by position, but connections are keyed by stream id, so the id is
    // looked up before the connection can be found.
    std::int32_t outputId = 0;
    hr = bus->GetOutputId(output, &outputId);
    if (FAILED(hr))
        return MixFail(hr);
    std::int32_t farNode = 0;
    std::int32_t farStream = 0;
    if (SUCCEEDED(GetConnection(id, outputId, &farNode, &farStream))) {
        // Only a bus's mixer input takes the flag on; anything else (the
        // hardware renderer) keeps the output's word alone.
        CAudioBus* target = FindBus(farNode);
        if (!target)
            return E_UNEXPECTED;
        std::uint32_t position = 0;
        hr = target->GetInputIndex(farStream, &position);
        if (FAILED(hr))
            return MixFail(hr);
        if (CMixer* mixer = target->GetMixer()) {
            hr = preFader ? mixer->SetInputChannelGains(position, value)
                          : mixer->SetInputAlternatePan(position, value);
            if (FAILED(hr))
                return MixFail(hr);
        }
    }
    return S_OK;
}

HRESULT CTopologyManager::SetBusOutputPreFader(std::int32_t id, std::uint32_t output,
                                               BOOL preFader) {
    const HRESULT hr = FeedOutputFlag(id, output, preFader ? 1u : 0u, true);
    if (FAILED(hr))
        return hr;
    // Whether a send escapes track solo depends on its pre-fader flag, so the solo mutes are
    // worked out again after each change. The result of ApplySolo is not passed on: without a
    // source it returns E_ACCESSDENIED, yet the flag itself has been set.
    ApplySolo();
    return S_OK;
}

HRESULT CTopologyManager::SetBusOutputMode(std::int32_t id, std::uint32_t output,
                                           std::uint32_t mode) {
    return FeedOutputFlag(id, output, mode, false);
}

// ---- Track solo, gain and phase

HRESULT CTopologyManager::ApplySolo() {
    if (!m_source)
        return E_ACCESSDENIED;
    auto* document = dynamic_cast<CAudDocument*>(m_document);
    const bool soloActive = document != nullptr && document->GetSoloCount() > 0;
    const std::int32_t streams = m_source->GetStreamCount();
    for (std::int32_t s = 0; s < streams; ++s) {
        CBaseAudioStream* stream = m_source->GetStream(s);
        // This test must stay ahead of the cast below: static_cast does no check, and only streams
        // of kind 0 are treated as CTrackStream.
        if (!stream || stream->GetKind() != 0)
            continue;
        auto* trackStream = static_cast<CTrackStream*>(stream);
        CAudTrack* track = trackStream->GetTrack();
        // A stream that holds no track pointer is resolved through the document by id. If that
        // finds nothing either, the track counts as not muted by solo.
        if (!track && document)
            track = document->GetTrack(stream->GetTrackId(), false, 0);
        const bool mutedBySolo = soloActive && track != nullptr && track->IsMutedBySolo();
        // A track and its bus share one id, so the stream's track id serves directly as the node
        // id.
        CAudioBus* bus = FindBus(stream->GetTrackId());
        if (!bus)
            continue;
        std::uint32_t outputs = 0;
        bus->GetOutputCount(&outputs);
        for (std::uint32_t j = 0; j < outputs; ++j) {
            std::int32_t outputId = 0;
            std::int32_t farNode = 0;
            std::int32_t farStream = 0;
            if (FAILED(bus->GetOutputId(j, &outputId)) ||
                FAILED(GetConnection(bus->GetId(), outputId, &farNode, &farStream)))
                continue;
            CAudioBus* target = FindBus(farNode);
            if (!target)
                continue;
            // The main output always follows solo; a send is spared when it
            // is taken before the fader.
            const bool sparedSend = j > 0 && bus->IsOutputPreFader(j) == S_OK;
            const bool muted = soloActive && !sparedSend && mutedBySolo;
            // The mute is placed on the receiving input and not on the track's bus, which lets one
            // output be silenced while another output of the same bus goes on sounding.
            target->SetInputSoloMute(farStream, muted ? 1u : 0u);
        }
    }
    return S_OK;
}

// Common steps of the gain and phase setters: find the track's bus, take the id of its first input
// and run the given edit on it. The callback is a plain function pointer, so the lambdas passed in
// cannot capture anything; what they need must travel in the value argument.
HRESULT CTopologyManager::EditTrackInput(std::int32_t trackId,
                                         HRESULT (*edit)(CAudioBus*, std::int32_t, double),
                                         double value) {
    // The project's bus track holds the reserved id, which is never a node's: it has no input
    // of its own to edit, and its gain and phase are no fault to report.
    if (trackId == static_cast<std::int32_t>(kReservedNodeId))
        return S_FALSE;
    // GetBus decides whether the id is known at all, and its failure is reported. FindBus then
    // gives the concrete class the edits need, and a null there is a success with nothing done.
    IAudioBus* found = nullptr;
    HRESULT hr = GetBus(trackId, &found);
    if (FAILED(hr))
        return MixFail(hr);
    // A bus of another kind of object is accepted and left alone.
    CAudioBus* bus = FindBus(trackId);
    if (!bus)
        return S_OK;
    std::int32_t inputId = 0;
    hr = bus->GetInputId(0, &inputId);
    if (SUCCEEDED(hr))
        hr = edit(bus, inputId, value);
    return FAILED(hr) ? MixFail(hr) : hr;
}

HRESULT CTopologyManager::SetTrackGain(std::int32_t trackId, double gain) {
    return EditTrackInput(
        trackId,
        [](CAudioBus* bus, std::int32_t input, double v) { return bus->SetInputGain(input, v); },
        gain);
}

// The shared edit signature carries a double, so the phase goes through as 1.0 or 0.0 and is
// turned back into a flag in the callback. Any nonzero phase counts as on.
HRESULT CTopologyManager::SetTrackPhase(std::int32_t trackId, std::int32_t phase) {
    return EditTrackInput(
        trackId,
        [](CAudioBus* bus, std::int32_t input, double v) {
            return bus->SetInputPhase(input, v != 0.0 ? 1u : 0u);
        },
        phase != 0 ? 1.0 : 0.0);
}

// ---- Bus solo

HRESULT CTopologyManager::SetBusSolo(std::int32_t id, BOOL solo) {
    const bool member = m_soloBuses.count(id) != 0;
    // Returning before the guard is made means that a request for the present state opens no
    // rebuild edit. The comparison with 0 reduces any nonzero BOOL to true.
    if (member == (solo != 0))
        return S_OK;
    CTopologyEditGuard guard(this, TOPO_EDIT_REBUILD);
    if (solo)
        m_soloBuses.insert(id);
    else
        m_soloBuses.erase(id);
    return S_OK;
}

HRESULT CTopologyManager::IsBusSoloed(std::int32_t id) {
    return m_soloBuses.count(id) != 0 ? S_OK : S_FALSE;
}

HRESULT CTopologyManager::IsAnyBusSoloed() {
    return m_soloBuses.empty() ? S_FALSE : S_OK;
}

// Switches a track's input mode, with sourceId taken as a track id. Only kMonitorRecordPreview is
// accepted, and the last two arguments are ignored. A state above 0 means on; 0 and negative
// values mean off.
HRESULT CTopologyManager::SetBusMonitorMode(std::int32_t sourceId, std::int32_t mode, std::int32_t state,
                                            std::uint32_t, std::uint32_t) {
    if (mode != kMonitorRecordPreview)
        return E_INVALIDARG;
    CAudDocument* document = m_source ? m_source->GetDocument() : nullptr;
    CAudTrack* track = document ? document->GetTrack(sourceId, false, 0) : nullptr;
    if (!track)
        return E_INVALIDARG;
    const bool on = state > 0;
    if (track->IsInputMode() == on)
        return S_OK;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    track->SetInputMode(on);
    return S_OK;
}

// Walks upstream from one input and gathers each output that feeds it, directly or through other
// buses. Entries are pairs of node and stream, not whole buses, so a bus that feeds the soloed one
// through its main output does not get its other sends kept open as well.
void CTopologyManager::CollectSoloFeeders(std::int32_t busId, std::uint32_t input,
                                          std::set<StreamKey>* feeders) {
    CAudioBus* bus = FindBus(busId);
    if (!bus)
        return;
    std::int32_t inputId = 0;
    std::int32_t sourceNode = 0;
    std::int32_t sourceStream = 0;
    if (FAILED(bus->GetInputId(input, &inputId)) ||
        FAILED(GetConnection(busId, inputId, &sourceNode, &sourceStream)))
        return;
    CAudioBus* source = FindBus(sourceNode);
    std::uint32_t position = 0;
    if (!source || FAILED(source->GetOutputIndex(sourceStream, &position)))
        return;
    // A disabled output carries nothing on, so neither it nor the buses behind it count as feeders
    // along this path. The index is valid here because GetOutputIndex has just succeeded.
    if (source->Outputs()[position].enabled == 0)
        return;
    // The pair set doubles as the visited set: a cycle read from a file
    // ends here instead of recursing without end.
    if (!feeders->insert({sourceNode, sourceStream}).second)
        return;
    std::uint32_t inputs = 0;
    source->GetInputCount(&inputs);
    for (std::uint32_t i = 0; i < inputs; ++i)
        CollectSoloFeeders(sourceNode, i, feeders);
}

// Walks downstream through all outputs and gathers the buses reached. The insert also tells
// whether a bus is new, so two paths that meet again, or a loop, are followed once. The starting
// bus is not added unless a loop leads back to it.
void CTopologyManager::CollectSoloListeners(std::int32_t busId, std::set<std::int32_t>* listeners) {
    CAudioBus* bus = FindBus(busId);
    if (!bus)
        return;
    std::uint32_t outputs = 0;
    bus->GetOutputCount(&outputs);
    for (std::uint32_t j = 0; j < outputs; ++j) {
        std::int32_t outputId = 0;
        std::int32_t farNode = 0;
        std::int32_t farStream = 0;
        if (FAILED(bus->GetOutputId(j, &outputId)) ||
            FAILED(GetConnection(busId, outputId, &farNode, &farStream)))
            continue;
        if (FindBus(farNode) && listeners->insert(farNode).second)
            CollectSoloListeners(farNode, listeners);
    }
}

// Works in three passes: collect what feeds the soloed buses and what lies after them, set a mute
// on each output of each bus, then open the main outputs of the soloed buses. Example: A and S's
// other neighbour B both exist, A feeds S, S and B feed M, and S is soloed. A's output is a feeder
// and M a listener, so both stay open, while B is muted.
HRESULT CTopologyManager::ApplyBusSolo() {
    std::set<StreamKey> feeders;
    std::set<std::int32_t> listeners;
    for (std::int32_t soloed : m_soloBuses) {
        CAudioBus* bus = FindBus(soloed);
        if (!bus)
            continue;
        std::uint32_t inputs = 0;
        bus->GetInputCount(&inputs);
        for (std::uint32_t i = 0; i < inputs; ++i)
            CollectSoloFeeders(soloed, i, &feeders);
        std::int32_t mainOutput = 0;
        std::int32_t farNode = 0;
        std::int32_t farStream = 0;
        // Listeners are followed from the main output alone, so a bus reached only through a send
        // of the soloed bus is not kept open by it.
        if (SUCCEEDED(bus->GetOutputId(0, &mainOutput)) &&
            SUCCEEDED(GetConnection(soloed, mainOutput, &farNode, &farStream))) {
            // The far node may be something other than a bus. Its id in the set does no harm, as
            // the set is only compared with ids from the bus map, and the walk from it ends at
            // once.
            if (listeners.insert(farNode).second)
                CollectSoloListeners(farNode, &listeners);
        }
    }
    for (auto& entry : m_buses) {
        CAudioBus* bus = entry.second.get();
        if (!bus)
            continue;
        // With no feeders every bus counts as heard. This is also how the mutes are cleared: when
        // the last solo goes, both sets are empty and each output is written with 0.
        const bool heardByBus = feeders.empty() || listeners.count(entry.first) != 0;
        std::uint32_t outputs = 0;
        bus->GetOutputCount(&outputs);
        for (std::uint32_t j = 0; j < outputs; ++j) {
            std::int32_t outputId = 0;
            bus->GetOutputId(j, &outputId);
            const bool heard = heardByBus || feeders.count({entry.first, outputId}) != 0;
            const HRESULT hr = bus->SetOutputSoloMute(j, heard ? 0u : 1u);
            if (FAILED(hr))
                return MixFail(hr);
        }
    }
    // A soloed bus is usually neither its own feeder nor its own listener, so the pass above has
    // muted it. Only output 0 is opened again here; this pass leaves its sends as they were set.
    // It must run last, or the general pass would overwrite it.
    for (std::int32_t soloed : m_soloBuses) {
        if (CAudioBus* bus = FindBus(soloed)) {
            const HRESULT hr = bus->SetOutputSoloMute(0, 0);
            if (FAILED(hr))
                return MixFail(hr);
        }
    }
    return S_OK;
}

// ---- Main bus, surround flag and width

HRESULT CTopologyManager::GetMainBus(IAudioBus** bus) {
    if (!bus)
        return E_INVALIDARG;
    *bus = m_mainBus;
    return m_mainBus ? S_OK : S_FALSE;
}

// The renderer has to exist before the loose track buses are routed, since they need an output to
// lead to. On success the caller gets the renderer step's own code, which may be a success code
// other than S_OK.
HRESULT CTopologyManager::ConnectGraph() {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    const HRESULT hr = EnsureHardwareRenderer();
    if (FAILED(hr))
        return MixFail(hr);
    // Tracks made before the graph had its output (a file read into a new
    // project) are heard from now on.
    if (const HRESULT routed = RouteLooseTrackBuses(); FAILED(routed))
        return routed;
    return hr;
}

// Returns the main bus, making it on first use: S_OK means it was made by this call, S_FALSE that
// it was already there. Making it takes a new node id, a surround output bus, a name, and a
// connection from its output 0 to the renderer's surround input.
HRESULT CTopologyManager::EnsureMainBus(IAudioBus** out) {
    if (!out)
        return E_INVALIDARG;
    HRESULT hr = EnsureHardwareRenderer();
    if (FAILED(hr))
        return MixFail(hr);
    if (m_mainBus) {
        *out = m_mainBus;
        return S_FALSE;
    }
    std::uint32_t id = 0;
    hr = AllocNodeId(&id, TRUE);
    if (FAILED(hr))
        return MixFail(hr);
    IAudioBus* made = nullptr;
    hr = CreateBus(IAudioBus::kOutputBus, static_cast<std::int32_t>(id), kCreateSurround, &made);
    if (FAILED(hr))
        return MixFail(hr);
    CAudioBus* bus = FindBus(static_cast<std::int32_t>(id));
    if (!bus)
        return MixFail(E_UNEXPECTED);
    // This is a plain pointer to a bus owned by the bus map. Code that takes the bus out of the
    // map must clear it, as TakeBusOut does.
    m_mainBus = bus;
    if (const std::u16string* text = resources::strings().find(kMainBusNameId)) {
        std::u16string name = text->substr(0, kMainBusNameCapacity - 1);
        hr = bus->SetName(name.c_str());
        if (FAILED(hr))
            return MixFail(hr);
    }
    std::int32_t surroundInput = 0;
    // The test is against S_OK and not FAILED(), so a success code such as S_FALSE also leads to a
    // new input being added. Either way surroundInput holds the id used in the connection below.
    if (m_hwRenderer->GetSurroundInputId(&surroundInput) != S_OK) {
        hr = m_hwRenderer->AddInput(CHwRendererInput::kSurround, &surroundInput);
        if (FAILED(hr))
            return MixFail(hr);
    }
    std::int32_t outputId = 0;
    hr = bus->GetOutputId(0, &outputId);
    if (SUCCEEDED(hr))
        hr = Connect(static_cast<std::int32_t>(id), outputId,
                     static_cast<std::int32_t>(m_hwRenderer->GetRendererId()), surroundInput);
    if (FAILED(hr))
        return MixFail(hr);
    *out = bus;
    return S_OK;
}

// The stored surround settings are applied only when the flag is turned on, and after the flag has
// been set. Success codes are folded into S_OK, and an unknown id gives E_FAIL, unlike
// SetBusInterleave, which gives E_INVALIDARG.
HRESULT CTopologyManager::SetBusSurround(std::int32_t id, BOOL surround) {
    CAudioBus* bus = FindBus(id);
    if (!bus)
        return E_FAIL;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    HRESULT hr = bus->SetSurround(surround ? 1u : 0u);
    if (SUCCEEDED(hr) && surround)
        hr = bus->ApplySurroundConfig(&m_surround);
    return FAILED(hr) ? MixFail(hr) : S_OK;
}

HRESULT CTopologyManager::IsBusSurround(std::int32_t id) {
    CAudioBus* bus = FindBus(id);
    return bus ? bus->IsSurround() : E_FAIL;
}

HRESULT CTopologyManager::SetBusInterleave(std::int32_t id, std::int32_t channels) {
    CAudioBus* bus = FindBus(id);
    if (!bus)
        return E_INVALIDARG;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // Negative counts are raised to 0 before the cast; without that, -1 would become 4294967295 as
    // an unsigned value.
    const HRESULT hr = bus->SetInterleave(static_cast<std::uint32_t>(std::max(channels, 0)));
    return FAILED(hr) ? MixFail(hr) : hr;
}

// ---- Cycles between buses

bool CTopologyManager::ReachesBus(std::int32_t from, std::int32_t target) {
    std::set<std::int32_t> seen;
    std::vector<std::int32_t> pending{from};
    while (!pending.empty()) {
        const std::int32_t id = pending.back();
        pending.pop_back();
        if (id == target)
            return true;
        if (!seen.insert(id).second)
            continue;
        CAudioBus* bus = FindBus(id);
        if (!bus)
            continue;
        for (const auto& record : bus->Outputs()) {
            std::int32_t farNode = 0;
            std::int32_t farStream = 0;
            if (SUCCEEDED(GetConnection(id, record.id, &farNode, &farStream)) && FindBus(farNode))
                pending.push_back(farNode);
        }
    }
    return false;
}

// ---- Moving a bus into another topology

namespace {

// A null document, or one that is not a CAudDocument, counts as not live because the dynamic_cast
// yields null.
bool TopologyIsLive(IAudioDocument* document) {
    auto* audio = dynamic_cast<CAudDocument*>(document);
    return audio != nullptr && audio->IsLive();
}

}  // namespace

HRESULT CTopologyManager::TransferBus(std::int32_t id, ITopologyManager* other) {
    std::int32_t newId = 0;
    return TransferBus(other, &newId, id);
}

// Moves a bus in two halves: TakeBusOut detaches it here and fills a MovingBus, then PlaceBus
// enters it in the target. The target must be a different CTopologyManager. Both guards stay in
// scope over both halves, so each topology is under edit for the whole move. In between, the
// MovingBus is the bus's sole owner.
HRESULT CTopologyManager::TransferBus(ITopologyManager* targetFace, std::int32_t* newId,
                                      std::int32_t busId) {
    if (!newId)
        return MixFail(E_POINTER);
    if (targetFace == this)
        return MixFail(E_INVALIDARG);
    auto* target = dynamic_cast<CTopologyManager*>(targetFace);
    if (!target)
        return MixFail(E_UNEXPECTED);
    const auto found = m_buses.find(busId);
    if (found == m_buses.end() || !found->second)
        return MixFail(E_FAIL);
    CTopologyEditGuard here(this, TOPO_EDIT_DEFAULT);
    CTopologyEditGuard there(target, TOPO_EDIT_DEFAULT);
    MovingBus moving;
    HRESULT hr = TakeBusOut(target, busId, &moving);
    if (FAILED(hr))
        return hr;
    return target->PlaceBus(&moving, newId);
}

HRESULT CTopologyManager::TakeBusOut(CTopologyManager* target, std::int32_t busId,
                                     MovingBus* moving) {
    const auto found = m_buses.find(busId);
    if (found == m_buses.end() || !found->second)
        return MixFail(E_FAIL);
    // The solo state is read before it is cleared, so PlaceBus can restore it. Clearing it also
    // keeps the id from staying in this topology's solo set after the bus has gone.
    moving->soloed = m_soloBuses.count(busId) != 0;
    SetBusSolo(busId, FALSE);
    DropPinLinks();
    CAudioBus* bus = found->second.get();
    const bool targetLive = TopologyIsLive(target->m_document);
    // No pin here may keep the controls of a bus that leaves this project:
    // they go with the bus and may end there.
    for (const auto& record : bus->Outputs()) {
        std::int32_t farNode = 0;
        std::int32_t farStream = 0;
        if (SUCCEEDED(GetConnection(busId, record.id, &farNode, &farStream))) {
            if (CAudioBus* downstream = FindBus(farNode))
                downstream->LinkInputControls(farStream, {}, 0);
        }
    }
    std::vector<std::pair<StreamKey, StreamKey>>& moved = moving->moved;
    try {
        // Connections are copied while they still exist, since the bus is disconnected further
        // down. Both ends are compared because the bus may stand on either side of an entry.
        for (const auto& entry : m_connections) {
            if (entry.first.first == busId || entry.second.first == busId)
                moved.push_back(entry);
        }
        if (targetLive) {
            // Entries whose far node the target does not know are dropped,
            // and the bus's own stream of them goes (but never its main output).
            std::vector<std::pair<StreamKey, StreamKey>> kept;
            for (const auto& entry : moved) {
                // Either side of an entry can be the moving bus, so the two ends are sorted into
                // its own stream and the far one before the target is asked about the far node.
                const StreamKey own = entry.first.first == busId ? entry.first : entry.second;
                const StreamKey far = entry.first.first == busId ? entry.second : entry.first;
                IAudioProcessor* node = nullptr;
                if (SUCCEEDED(target->GetNode(far.first, &node, nullptr)) && node) {
                    kept.push_back(entry);
                    continue;
                }
                std::uint32_t isOutput = 0;
                std::uint32_t position = 0;
                if (SUCCEEDED(bus->GetStreamDirection(own.second, &isOutput))) {
                    if (!isOutput)
                        bus->RemoveInputStream(own.second);
                    else if (SUCCEEDED(bus->GetOutputIndex(own.second, &position)) && position != 0)
                        bus->RemoveOutputStream(own.second);
                }
            }
            moved.swap(kept);
        }
        // The inputs this bus fed here, to be made again on the target's buses.
        const bool hereLive = TopologyIsLive(m_document);
        // The loop runs over a copy of the outputs, so removing streams cannot upset the
        // iteration. It has to come before DisconnectNode, because it finds the far inputs through
        // the connections.
        for (const auto& record : std::vector<CAudioProcessor::CStreamInfo>(bus->Outputs())) {
            std::int32_t farNode = 0;
            std::int32_t farStream = 0;
            if (FAILED(GetConnection(busId, record.id, &farNode, &farStream)))
                continue;
            moving->fed.push_back({farNode, farStream});
            if (hereLive) {
                if (CAudioBus* downstream = FindBus(farNode))
                    downstream->RemoveInputStream(farStream);
            }
        }
    } catch (...) {
        return MixFail(E_FAIL);
    }
    HRESULT hr = DisconnectNode(busId);
    if (FAILED(hr))
        return MixFail(hr);
    // The controls keep their group state and leave this project's groups.
    found->second->UnlinkAllControls();
    hr = PropagateFrom(found->second.get(), nullptr);
    if (FAILED(hr))
        return MixFail(hr);
    // Ownership passes to the MovingBus before the map entry is erased; erasing first would
    // destroy the bus. After the erase the iterator is invalid, so the remaining lines reach the
    // bus through moving.
    moving->bus = std::move(found->second);
    moving->oldId = busId;
    m_buses.erase(found);
    RemoveBusFromKindList(moving->bus.get());
    // The main bus pointer does not own the bus, and would otherwise go on naming one that now
    // belongs to another topology.
    if (m_mainBus == moving->bus.get())
        m_mainBus = nullptr;
    return S_OK;
}

// Enters a detached bus into this topology: connections first, then a free id if the old one is
// taken, then the bus itself, its inputs downstream, its controls and finally its solo state. The
// id it ends up with is written to newId and may differ from the old one.
HRESULT CTopologyManager::PlaceBus(MovingBus* moving, std::int32_t* newId) {
    const std::int32_t busId = moving->oldId;
    const auto& moved = moving->moved;
    try {
        for (const auto& entry : moved)
            m_connections.emplace(entry.first, entry.second);
    } catch (...) {
        return MixFail(E_FAIL);
    }
    std::int32_t id = busId;
    HRESULT hr = S_OK;
    // The bus keeps its id unless this topology already uses it. Example: if 5 is taken and 12 is
    // allocated, a moved entry (5, 1) to (9, 2) becomes (12, 1) to (9, 2). Map keys cannot be
    // changed in place, so a new map is built and swapped in.
    if (m_buses.count(id) != 0) {
        std::uint32_t fresh = 0;
        hr = AllocNodeId(&fresh, TRUE);
        if (FAILED(hr))
            return MixFail(hr);
        id = static_cast<std::int32_t>(fresh);
        // The moved entries name the bus by its new id.
        std::map<StreamKey, StreamKey> renamed;
        for (const auto& entry : m_connections) {
            StreamKey key = entry.first;
            StreamKey value = entry.second;
            const bool ours = std::find_if(moved.begin(), moved.end(), [&](const auto& m) {
                                  return m.first == key;
                              }) != moved.end();
            if (ours) {
                if (key.first == busId)
                    key.first = id;
                if (value.first == busId)
                    value.first = id;
            }
            renamed.emplace(key, value);
        }
        m_connections.swap(renamed);
    }
    std::unique_ptr<CAudioBus> owned = std::move(moving->bus);
    // The bus gets its final id before it is stored under that id, which keeps the map key and the
    // bus's own id equal. The plain pointer is taken because owned is empty after the move.
    owned->SetId(id);
    CAudioBus* placed = owned.get();
    m_buses[id] = std::move(owned);
    AddBusToKindList(placed);
    *newId = id;
    if (TopologyIsLive(m_document)) {
        // The far inputs are made again with the stream ids they had before, so the moved
        // connections still name existing streams. Nodes that are not buses here, and track buses,
        // are passed over.
        for (const StreamKey& input : moving->fed) {
            CAudioBus* downstream = FindBus(input.first);
            if (downstream && downstream->GetKind() != IAudioBus::kTrackBus)
                downstream->AddInputStreamWithId(input.second);
        }
        // In a live project the controls join its groups with their state,
        // unless the project's track of that id has its output detached.
        auto* audio = dynamic_cast<CAudDocument*>(m_document);
        CAudTrack* track = audio ? audio->GetTrack(id, false, 0) : nullptr;
        if (!track || !track->IsOutputDetached()) {
            AttachNodeAutomation(id, TRUE);
            placed->RelinkAllControls();
        }
    }
    // The mixer came from another project, so its parameters are handed to this document before
    // the changes are propagated.
    if (CMixer* mixer = placed->GetMixer())
        mixer->SetParamOwner(m_document);
    hr = PropagateFrom(placed, nullptr);
    if (SUCCEEDED(hr))
        hr = UpdateHardwareRendererInputs();
    if (FAILED(hr))
        return MixFail(hr);
    // Solo is restored under the new id and only at the end, when the bus is in place. For a bus
    // that was not soloed, SetBusSolo normally finds nothing to change and returns S_OK.
    return SetBusSolo(id, moving->soloed ? TRUE : FALSE);
}
