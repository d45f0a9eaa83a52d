// A track's source seen as a node of its own. The graph keeps one audio
// source for every track; what belongs to one track (its sends to the buses)
// lives on the track's bus, whose id is the track id. A track source view
// answers for that bus, looking it up on every call, so a view outlives
// nothing it points at.
#include <memory>
#include <new>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/audio_error_report.h"
#include "interfaces/topology_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/audio_source.h"

namespace {

// The document's track creation flag for a track made in a live project.
constexpr std::uint32_t kTrackCreatedLive = 0x1;

class CTrackSourceView final : public IAudioSource {
public:
    CTrackSourceView(ITopologyManager* topology, std::int32_t trackId)
        : m_topology(topology), m_trackId(trackId) {}

    // Rendering belongs to the project's one audio source.
    HRESULT RenderAudioRound(BOOL, std::int32_t) override { return E_NOTIMPL; }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }

    // So does the render engine's driving of it: a track's view is never the
    // source an engine attaches, primes or seeks. It keeps no pre-roll of its
    // own, no transport flag and no disk reader.
    BOOL IsPrerollOver() override { return TRUE; }
    HRESULT AttachDocument(IAudioDocument*) override { return E_NOTIMPL; }
    void SetTransportFlag(BOOL) override {}
    HRESULT Prime() override { return E_NOTIMPL; }
    HRESULT Seek(std::int32_t) override { return E_NOTIMPL; }
    HRESULT DoDiskWork() override { return E_NOTIMPL; }
    HRESULT CatchUpOfflineRender(std::int64_t*, std::int64_t*) override { return E_NOTIMPL; }
    HRESULT StartStreaming() override { return E_NOTIMPL; }
    std::int32_t ComputeDiskSlotCount() override { return -1; }

    // The send to aux bus `bus` (its place in the aux bus order, from 1) is
    // the track bus output connected to that bus; its output id is the
    // parameter number of the send's controls.
    HRESULT GetBusParameterNumber(std::int32_t bus, std::uint32_t* number) override {
        if (number == nullptr)
            return E_POINTER;
        if (bus < 1)
            return E_INVALIDARG;
        IAudioBus* target = nullptr;
        if (FAILED(m_topology->GetBusByIndex(static_cast<std::uint32_t>(bus - 1),
                                              IAudioBus::kAuxBus, &target)) ||
            target == nullptr)
            return E_INVALIDARG;
        IAudioProcessor* node = nullptr;
        std::uint32_t outputs = 0;
        if (FAILED(m_topology->GetNode(m_trackId, &node, nullptr)) || node == nullptr ||
            FAILED(node->GetOutputCount(&outputs)))
            return E_FAIL;
        for (std::uint32_t i = 0; i < outputs; ++i) {
            std::int32_t output = 0;
            std::int32_t otherNode = 0;
            std::int32_t otherStream = 0;
            if (SUCCEEDED(node->GetOutputId(i, &output)) &&
                m_topology->GetConnection(m_trackId, output, &otherNode, &otherStream) == S_OK &&
                otherNode == target->GetId()) {
                *number = static_cast<std::uint32_t>(output);
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    ITopologyManager* m_topology;
    std::int32_t m_trackId;
};

}  // namespace

HRESULT CTopologyManager::GetTrackAudioSource(std::int32_t trackId, IAudioSource** source) {
    if (source == nullptr)
        return E_POINTER;
    *source = nullptr;
    CAudioBus* bus = FindBus(trackId);
    if (bus == nullptr || bus->GetKind() != IAudioBus::kTrackBus)
        return E_FAIL;
    std::shared_ptr<IAudioSource>& view = m_trackSources[trackId];
    if (!view) {
        view = std::shared_ptr<IAudioSource>(new (std::nothrow) CTrackSourceView(this, trackId));
        if (!view) {
            m_trackSources.erase(trackId);
            return E_OUTOFMEMORY;
        }
    }
    *source = view.get();
    return S_OK;
}

BOOL CTopologyManager::HasTrackSource(std::int32_t trackId) {
    return m_source && m_source->FindTrackStream(trackId) >= 0 ? TRUE : FALSE;
}

HRESULT CTopologyManager::FindDefaultTrackOutput(std::int32_t* target) {
    *target = -1;
    if (!m_hwRenderer)
        return S_FALSE;
    const std::int32_t rendererId = static_cast<std::int32_t>(m_hwRenderer->GetRendererId());
    // The main bus keeps the renderer input it feeds to itself.
    std::int32_t taken = -1;
    if (CAudioBus* main = m_mainBus ? FindBus(m_mainBus->GetId()) : nullptr) {
        std::int32_t output = 0;
        std::int32_t peer = -1;
        std::int32_t peerInput = -1;
        if (SUCCEEDED(main->GetOutputId(0, &output)) &&
            GetConnection(main->GetId(), output, &peer, &peerInput) == S_OK &&
            peer == rendererId)
            taken = peerInput;
    }
    // The first hardware pair's input, else the placeholder's: the bus that
    // feeds it is the output a new track plays through.
    std::int32_t chosen = -1;
    const std::uint32_t inputs = m_hwRenderer->InputCount();
    for (std::uint32_t i = 0; i < inputs; ++i) {
        std::int32_t input = 0;
        if (FAILED(m_hwRenderer->GetInputId(i, &input)) || input == taken)
            continue;
        chosen = input;
        if (i >= 1)
            break;
    }
    std::int32_t feeder = -1;
    std::int32_t feederStream = -1;
    if (chosen < 0 || GetConnection(rendererId, chosen, &feeder, &feederStream) != S_OK ||
        !FindBus(feeder))
        return S_FALSE;
    *target = feeder;
    return S_OK;
}

HRESULT CTopologyManager::RouteTrackBusToDefaultOutput(std::int32_t trackId) {
    CAudioBus* bus = FindBus(trackId);
    if (!bus || bus->GetKind() != IAudioBus::kTrackBus)
        return ReportAudioError(E_INVALIDARG);
    std::int32_t output = 0;
    if (const HRESULT hr = bus->GetOutputId(0, &output); FAILED(hr))
        return ReportAudioError(hr);
    std::int32_t peer = -1;
    std::int32_t peerStream = -1;
    if (GetConnection(trackId, output, &peer, &peerStream) == S_OK)
        return S_FALSE;
    std::int32_t target = -1;
    if (FindDefaultTrackOutput(&target) != S_OK)
        return S_FALSE;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    std::int32_t input = 0;
    if (const HRESULT hr = AddNodeInput(target, &input); FAILED(hr))
        return ReportAudioError(hr);
    if (const HRESULT hr = Connect(trackId, output, target, input); FAILED(hr)) {
        // No unfed input is left behind on the output bus.
        RemoveNodeInput(target, input);
        return hr;
    }
    return S_OK;
}

HRESULT CTopologyManager::RouteLooseTrackBuses() {
    // Copied first: routing never changes the list, but the loop must not
    // depend on that.
    const std::vector<std::uint32_t> ids = m_lists[IAudioBus::kTrackBus];
    for (const std::uint32_t id : ids)
        if (const HRESULT hr = RouteTrackBusToDefaultOutput(static_cast<std::int32_t>(id));
            FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT CTopologyManager::CreateTrackSource(std::int32_t trackId, std::int32_t kind,
                                            std::uint32_t flags, BOOL noMeters) {
    // The stream asks its track for meters when it makes one. Of the
    // document's creation flags only the lowest concerns the bus: a track
    // made in a project that is open and playing (not read from a file, not
    // the mains track, not a MIDI track) binds its bus's controls as it is
    // made. A project being read binds all its buses once the read is done.
    (void)noMeters;
    const std::uint32_t busFlags = (flags & kTrackCreatedLive) != 0 ? kCreateAttachAutomation : 0u;
    if (kind != IAudioBus::kTrackBus || trackId < 0)
        return ReportAudioError(E_INVALIDARG);
    if (!m_source)
        return ReportAudioError(E_UNEXPECTED);
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // A bus read with the project's graph keeps its place in the order; only
    // a track new to the graph is appended to it.
    CAudioBus* bus = FindBus(trackId);
    if (bus && bus->GetKind() != IAudioBus::kTrackBus)
        return ReportAudioError(E_UNEXPECTED);
    const bool madeBus = !bus && trackId != kReservedNodeId;
    if (madeBus) {
        IAudioBus* made = nullptr;
        // A binding that fails (kept as the engine's last error) leaves the
        // bus registered: the track is made and plays either way.
        if (const HRESULT hr = CreateBus(IAudioBus::kTrackBus, trackId, busFlags, &made);
            FAILED(hr) && !FindBus(trackId))
            return hr;
        bus = FindBus(trackId);
    }
    // The track's stream pushes into its bus's input 0: the mixer input that
    // carries the track's gain, phase and solo state, and that the graph
    // rebuild enables before each play. A track bus without it could take
    // none of them and never start. A bus read with a saved graph keeps the
    // input it was stored with.
    if (bus) {
        std::uint32_t inputs = 0;
        if (FAILED(bus->GetInputCount(&inputs)) || inputs == 0) {
            std::int32_t input = 0;
            if (const HRESULT hr = AddNodeInput(trackId, &input); FAILED(hr)) {
                if (madeBus)
                    DeleteBus(trackId);
                return hr;
            }
        }
    }
    if (m_source->FindTrackStream(trackId) < 0) {
        if (const HRESULT hr = m_source->AddStream(0, trackId, nullptr); FAILED(hr)) {
            if (madeBus)
                DeleteBus(trackId);
            return hr;
        }
    }
    // A track new to the graph plays through the default output, so that a
    // track made by any path (a command, a file read into the project) is
    // heard. Before the graph has its hardware output nothing is routed
    // here; connecting the graph routes it then. A track bus the project's
    // saved graph brought keeps its own route. A route that cannot be made
    // leaves the track in the graph, unrouted, with the failure recorded as
    // the engine's last error: the track exists either way.
    if (madeBus)
        RouteTrackBusToDefaultOutput(trackId);
    return S_OK;
}

HRESULT CTopologyManager::RemoveTrackSource(std::int32_t trackId) {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    HRESULT result = S_FALSE;
    if (m_source) {
        const std::int32_t index = m_source->FindTrackStream(trackId);
        std::int32_t output = 0;
        if (index >= 0) {
            HRESULT hr = m_source->GetOutputId(static_cast<std::uint32_t>(index), &output);
            if (SUCCEEDED(hr))
                hr = m_source->RemoveOutputStream(output);
            if (FAILED(hr))
                return ReportAudioError(hr);
            result = S_OK;
        }
    }
    if (CAudioBus* bus = FindBus(trackId); bus && bus->GetKind() == IAudioBus::kTrackBus) {
        if (const HRESULT hr = DeleteBus(trackId); FAILED(hr))
            return hr;
        result = S_OK;
    }
    return result;
}

HRESULT CTopologyManager::ExchangeTrackSource(std::int32_t trackId, ITopologyManager* otherFace) {
    if (otherFace == nullptr)
        return ReportAudioError(E_POINTER);
    if (otherFace == this || trackId < 0)
        return ReportAudioError(E_INVALIDARG);
    auto* other = dynamic_cast<CTopologyManager*>(otherFace);
    if (other == nullptr)
        return ReportAudioError(E_UNEXPECTED);
    CTopologyEditGuard here(this, TOPO_EDIT_DEFAULT);
    CTopologyEditGuard there(other, TOPO_EDIT_DEFAULT);

    // Where the id stands in each display order (-1: not listed there).
    auto positionIn = [trackId](CTopologyManager* topology) {
        std::int32_t position = -1;
        if (FAILED(topology->GetBusIndex(kListTracks, trackId, &position)))
            position = -1;
        return position;
    };
    auto hasTrackBus = [trackId](CTopologyManager* topology) {
        CAudioBus* bus = topology->FindBus(trackId);
        return bus != nullptr && bus->GetKind() == IAudioBus::kTrackBus;
    };
    const std::int32_t minePosition = positionIn(this);
    const std::int32_t theirPosition = positionIn(other);

    // Both buses leave before either arrives, so that each keeps its id.
    MovingBus mine;
    MovingBus theirs;
    HRESULT hr = S_OK;
    if (hasTrackBus(this) && FAILED(hr = TakeBusOut(other, trackId, &mine)))
        return hr;
    if (hasTrackBus(other) && FAILED(hr = other->TakeBusOut(this, trackId, &theirs))) {
        // Back where it was, at the end of the order for now.
        std::int32_t back = 0;
        if (mine.bus)
            PlaceBus(&mine, &back);
        return hr;
    }

    // The track's stream reads the track by id through its source's
    // document: each side's stream is made again in the other source.
    auto dropStream = [trackId](CTopologyManager* topology) -> HRESULT {
        if (!topology->m_source)
            return S_FALSE;
        const std::int32_t index = topology->m_source->FindTrackStream(trackId);
        if (index < 0)
            return S_FALSE;
        std::int32_t output = 0;
        HRESULT result = topology->m_source->GetOutputId(static_cast<std::uint32_t>(index), &output);
        if (SUCCEEDED(result))
            result = topology->m_source->RemoveOutputStream(output);
        return FAILED(result) ? result : S_OK;
    };
    const HRESULT mineStream = dropStream(this);
    const HRESULT theirStream = dropStream(other);
    HRESULT failure = FAILED(mineStream) ? mineStream : theirStream;
    if (SUCCEEDED(failure) && mineStream == S_OK) {
        failure = other->m_source ? other->m_source->AddStream(0, trackId, nullptr) : E_UNEXPECTED;
    }
    if (SUCCEEDED(failure) && theirStream == S_OK) {
        failure = m_source ? m_source->AddStream(0, trackId, nullptr) : E_UNEXPECTED;
    }

    // Each bus arrives with its automation; a bus that meets one going the
    // other way takes that one's display position, a bus arriving alone
    // goes last.
    const bool mineAlone = mine.bus && !theirs.bus;
    const bool theirsAlone = theirs.bus && !mine.bus;
    std::int32_t placedId = 0;
    if (mine.bus && FAILED(hr = other->PlaceBus(&mine, &placedId)) && SUCCEEDED(failure))
        failure = hr;
    if (theirs.bus && FAILED(hr = PlaceBus(&theirs, &placedId)) && SUCCEEDED(failure))
        failure = hr;
    auto moveTo = [trackId](CTopologyManager* topology, std::int32_t position) {
        std::int32_t now = -1;
        if (position >= 0 && SUCCEEDED(topology->GetBusIndex(kListTracks, trackId, &now)) &&
            now != position)
            topology->MoveBus(kListTracks, static_cast<std::uint32_t>(now),
                              static_cast<std::uint32_t>(position));
    };
    if (minePosition >= 0 && theirPosition >= 0) {
        moveTo(this, minePosition);
        moveTo(other, theirPosition);
    }
    // A bus arriving alone is new to its graph: like a track made there, it
    // plays through the default output unless its main output already goes
    // somewhere. Its connections to buses of the graph it left stayed
    // behind, and a graph without a hardware output (the journal's copy of
    // a project) routes nothing. The route is best effort, as for a new
    // track: the exchange stands either way.
    if (mineAlone)
        other->RouteTrackBusToDefaultOutput(trackId);
    if (theirsAlone)
        RouteTrackBusToDefaultOutput(trackId);
    return FAILED(failure) ? ReportAudioError(failure) : S_OK;
}

std::int32_t CTopologyManager::GetMixerSlot(std::int32_t trackId, BOOL add) {
    (void)trackId;
    (void)add;
    return -1;
}

void CTopologyManager::ReleaseMixerSlot(std::int32_t slot) {
    (void)slot;
}

HRESULT CTopologyManager::CountTrackSourceItems(std::int32_t* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return E_NOTIMPL;
}
