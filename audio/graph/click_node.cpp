/*
 * Mixes metronome clicks into the audio blocks of a processing graph and manages the nodes that do
 * it. CClickGraph keeps a map from source identifiers to nodes and their topology numbers; a
 * source is created, set up, given effects and connected to a bus through it. During rendering
 * PutInput turns a block's start time into a song frame, lets the effects add to the samples and
 * holds the block until GetOutput hands it on. Bin edits and rendering share the effect list under
 * a spin lock, while the source map has no lock of its own. The topology creates the graph object
 * on first request.
 */
#include "audio/graph/click_node.h"

#include <new>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "platform/com/class_registry.h"
#include "platform/media/media_sample.h"

using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

constexpr std::int64_t kClickUnitsPerSecond = 10'000'000;

// The song frame a block's start time (100-ns units) names: the nearest one,
// before time zero too (a pre-roll plays there).
std::int64_t FrameAt(std::int64_t start, std::uint32_t rate) {
    // Integer division truncates toward zero, so the sign is split off and half a second's units
    // are added to the magnitude. At 48000 Hz a start of -208 scales to -9,984,000; with the half
    // added the magnitude is 14,984,000, which divides to 1 and gives frame -1. Adding the half to
    // the negative value directly would give 0.
    const std::int64_t scaled = start * static_cast<std::int64_t>(rate);
    const std::int64_t half = kClickUnitsPerSecond / 2;
    return scaled >= 0 ? (scaled + half) / kClickUnitsPerSecond
                       : -((-scaled + half) / kClickUnitsPerSecond);
}

// Records the error and passes it through, so a caller can record and return in one statement.
// Null out-pointers and errors handed up from the topology are returned without it.
HRESULT ClickFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

}  // namespace

// ---- CClickNode -------------------------------------------------------------------------------

CClickNode::CClickNode() {
    SetName(u"Click");
    std::int32_t id = 0;
    // The stream identifiers are not kept; CClickGraph asks for the output's with GetOutputId(0)
    // whenever it needs one.
    AddInputStream(&id);
    AddOutputStream(&id);
}

CClickNode::~CClickNode() {
    DropHeld();
    // Effect holds raw pointers and has no destructor, so both references are given back by hand
    // here.
    for (Effect& effect : m_effects) {
        if (effect.render)
            effect.render->Release();
        if (effect.object)
            effect.object->Release();
    }
}

void CClickNode::DropHeld() {
    if (m_held)
        m_held->Release();
    m_held = nullptr;
}

// A block that was rendered but not collected is released, so GetOutput answers S_FALSE after a
// stop instead of handing out an old block.
HRESULT CClickNode::Stop() {
    DropHeld();
    return CAudioProcessor::Stop();
}

HRESULT CClickNode::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (index != 0)
        return E_INVALIDARG;
    if (!sample)
        return E_POINTER;
    // A halted node skips this whole section and never takes the sample pointer, so a block whose
    // silence is still deferred goes on that way.
    if (!m_halted.load()) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME end = 0;
        sample->GetTime(&start, &end);
        std::uint32_t rate = 0;
        GetSampleRate(&rate);
        float* stereo = nullptr;
        std::uint32_t count = 1;
        BOOL pending = FALSE;
        HRESULT hr = GetChainPointers(sample, &stereo, &count, &pending);
        if (FAILED(hr))
            return hr;
        // A frame is two 4-byte floats, 8 bytes: 4096 bytes of data make 512 frames, or 1024
        // floats in the buffer.
        const std::int32_t frames = sample->GetActualDataLength() / 8;
        // Taking the pointer gave up the block's deferred silence.
        if (pending && frames > 0)
            std::fill(stereo, stereo + 2 * frames, 0.0f);
        const BOOL discontinuity = sample->IsDiscontinuity() == S_OK ? TRUE : FALSE;
        const std::int64_t first = FrameAt(start, rate);
        // Held across all the players, so a bin edit waits until the block is finished and the
        // vector cannot reallocate during the loop.
        CSpinLockGuard hold(m_binLock);
        for (const Effect& effect : m_effects) {
            if (!effect.render)
                continue;
            bool sounded = false;
            // The players share one buffer and run in bin order. The first failure ends the call
            // before the block is held, so a block held earlier stays in place.
            if (FAILED(hr = effect.render->RenderClick(first, frames, rate, discontinuity, stereo,
                                                       &sounded)))
                return hr;
        }
    }
    // A block nobody collected is released before the new one takes its place; the node holds one
    // block at most.
    DropHeld();
    m_held = sample;
    m_held->AddRef();
    return S_OK;
}

HRESULT CClickNode::GetOutput(std::uint32_t index, IMediaSample** sample) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (index != 0)
        return E_INVALIDARG;
    if (!m_held)
        return S_FALSE;
    *sample = m_held;
    // The node's reference passes to the caller, so there is no AddRef or Release here. A second
    // call for the same block gets null and S_FALSE.
    m_held = nullptr;
    return S_OK;
}

std::int32_t CClickNode::GetEffectCount() {
    CSpinLockGuard hold(m_binLock);
    return static_cast<std::int32_t>(m_effects.size());
}

HRESULT CClickNode::InsertEffect(const CLSID& clsid, std::int32_t flags,
                                 const std::u16string& name) {
    // Registration has to come before CoCreateInstance, which looks the class up by its
    // identifier.
    if (clsid == CLSID_ClickPlayer)
        RegisterBuiltInClickPlayer();
    Effect effect;
    effect.clsid = clsid;
    effect.flags = flags;
    try {
        // Names are cut to 128 UTF-16 units.
        effect.name = name.substr(0, 128);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The object is created before the lock is taken, so the rendering thread does not wait on the
    // loading of a component.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<IUnknown>(),
                                  ppvArg(&effect.object));
    if (FAILED(hr))
        return hr;
    // An effect without IClickRender is still kept: it counts and can be fetched by index, but
    // PutInput passes over it.
    if (FAILED(effect.object->QueryInterface(uuidof<IClickRender>(), ppvArg(&effect.render))))
        effect.render = nullptr;
    try {
        CSpinLockGuard hold(m_binLock);
        // The copy takes over both references without an AddRef. If the vector cannot grow it
        // stays unchanged, and the guard is gone before the handler releases them.
        m_effects.push_back(effect);
    } catch (const std::bad_alloc&) {
        if (effect.render)
            effect.render->Release();
        effect.object->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CClickNode::GetEffect(std::int32_t index, IUnknown** effect) {
    if (!effect)
        return E_POINTER;
    *effect = nullptr;
    CSpinLockGuard hold(m_binLock);
    // Effects are only ever appended, so a valid index keeps naming the same effect for the node's
    // lifetime.
    if (index < 0 || index >= static_cast<std::int32_t>(m_effects.size()))
        return E_INVALIDARG;
    *effect = m_effects[static_cast<std::size_t>(index)].object;
    (*effect)->AddRef();
    return S_OK;
}

HRESULT CClickNode::GetEffectClass(std::int32_t index, CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    CSpinLockGuard hold(m_binLock);
    if (index < 0 || index >= static_cast<std::int32_t>(m_effects.size()))
        return E_INVALIDARG;
    *clsid = m_effects[static_cast<std::size_t>(index)].clsid;
    return S_OK;
}

bool CClickNode::HasClickRenderer() {
    CSpinLockGuard hold(m_binLock);
    for (const Effect& effect : m_effects) {
        if (effect.render)
            return true;
    }
    return false;
}

// ---- CClickGraph ------------------------------------------------------------------------------

CClickGraph::CClickGraph(CTopologyManager* topology) : m_topology(topology) {}

// The topology was given raw node pointers, so each node is taken out of it before the map frees
// them.
CClickGraph::~CClickGraph() {
    for (auto& [id, source] : m_sources) {
        if (source.graphId != -1)
            m_topology->RemoveProcessorNode(source.graphId);
    }
}

CClickGraph::Source* CClickGraph::Find(std::int32_t node) {
    const auto it = m_sources.find(node);
    return it != m_sources.end() ? &it->second : nullptr;
}

CClickNode* CClickGraph::GetSourceNode(std::int32_t node) {
    Source* source = Find(node);
    return source ? source->node.get() : nullptr;
}

HRESULT CClickGraph::NewNodeId(std::int32_t* node) {
    if (!node)
        return E_POINTER;
    *node = -1;
    // Draws identifiers until one is free in both the graph and m_sources; a failing AllocNodeId
    // ends the loop. The identifier is not entered here, CreateClickChannel does that.
    for (;;) {
        std::uint32_t value = 0;
        if (const HRESULT hr = m_topology->AllocNodeId(&value, TRUE); FAILED(hr))
            return hr;
        const auto id = static_cast<std::int32_t>(value);
        // Never one that names a node of the graph or another click source.
        if (FAILED(m_topology->GetNode(id, nullptr, nullptr)) && !Find(id)) {
            *node = id;
            return S_OK;
        }
    }
}

HRESULT CClickGraph::CreateClickChannel(std::int32_t source, std::int32_t* channel) {
    if (!channel)
        return E_POINTER;
    *channel = -1;
    if (source < 0)
        return ClickFail(E_INVALIDARG);
    // Asking again for a known source returns its existing channel and creates nothing.
    if (Source* known = Find(source)) {
        *channel = known->graphId;
        return S_OK;
    }
    Source made;
    made.node.reset(new (std::nothrow) CClickNode());
    if (!made.node)
        return ClickFail(E_OUTOFMEMORY);
    // Fills graphId before the move into the map, so the stored entry already carries its topology
    // number.
    HRESULT hr = m_topology->AddProcessorNode(made.node.get(), &made.graphId);
    if (FAILED(hr))
        return hr;
    try {
        m_sources.emplace(source, std::move(made));
    } catch (const std::bad_alloc&) {
        m_topology->RemoveProcessorNode(made.graphId);
        return ClickFail(E_OUTOFMEMORY);
    }
    *channel = m_sources[source].graphId;
    return S_OK;
}

HRESULT CClickGraph::SetUpClickChannel(std::int32_t channel) {
    // The argument is a topology number, not a source identifier, so the map is searched by value
    // instead of through Find.
    for (auto& [id, source] : m_sources) {
        if (source.graphId != channel)
            continue;
        // The node runs at the graph's rate and block sizes from now on,
        // and the graph is rebuilt before it plays again.
        std::uint32_t rate = 0;
        if (SUCCEEDED(m_topology->GetSampleRate(&rate)) && rate != 0)
            source.node->SetSampleRate(rate);
        if (m_topology->GetBlockSize() != 0)
            source.node->SetBlockSizes(m_topology->GetBlockSize(), m_topology->GetSecondBlock());
        return m_topology->UpdateNode(channel, 1);
    }
    return ClickFail(E_INVALIDARG);
}

HRESULT CClickGraph::GetDefaultOutput(std::int32_t* output) {
    if (!output)
        return E_POINTER;
    *output = -1;
    if (CHwRenderer* hw = m_topology->GetHardwareRenderer()) {
        std::int32_t pair = 0;
        std::int32_t bus = -1;
        std::int32_t stream = 0;
        std::uint32_t inputs = 0;
        // Input 1 exists only when the count is above 1. A lookup that succeeds with bus -1 counts
        // as unconnected and falls through to the main bus.
        if (SUCCEEDED(hw->GetInputCount(&inputs)) && inputs > 1 &&
            SUCCEEDED(hw->GetInputId(1, &pair)) &&
            SUCCEEDED(m_topology->GetConnection(static_cast<std::int32_t>(hw->GetRendererId()), pair,
                                                &bus, &stream)) &&
            bus != -1) {
            *output = bus;
            return S_OK;
        }
    }
    IAudioBus* main = nullptr;
    if (m_topology->GetMainBus(&main) == S_OK && main) {
        *output = main->GetId();
        return S_OK;
    }
    return ClickFail(E_FAIL);
}

HRESULT CClickGraph::FindNode(std::int32_t node) {
    return Find(node) ? S_OK : S_FALSE;
}

HRESULT CClickGraph::GetOutputConnection(std::int32_t node, std::int32_t* output) {
    if (!output)
        return E_POINTER;
    *output = -1;
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    std::int32_t stream = 0;
    HRESULT hr = source->node->GetOutputId(0, &stream);
    if (FAILED(hr))
        return hr;
    std::int32_t other = -1;
    std::int32_t otherStream = -1;
    // An unconnected output is not an error: the caller gets S_OK with -1.
    if (SUCCEEDED(m_topology->GetConnection(source->graphId, stream, &other, &otherStream)))
        *output = other;
    return S_OK;
}

HRESULT CClickGraph::ConnectToOutput(std::int32_t node, std::int32_t output) {
    Source* source = Find(node);
    IAudioBus* bus = nullptr;
    if (!source || m_topology->GetBus(output, &bus) != S_OK || !bus)
        return ClickFail(E_INVALIDARG);
    std::int32_t stream = 0;
    HRESULT hr = source->node->GetOutputId(0, &stream);
    if (FAILED(hr))
        return hr;
    std::int32_t input = 0;
    // The bus gets a fresh input for this connection, taken away again if Connect fails so that no
    // unused input remains.
    if (FAILED(hr = m_topology->AddNodeInput(output, &input)))
        return hr;
    if (FAILED(hr = m_topology->Connect(source->graphId, stream, output, input))) {
        m_topology->RemoveNodeInput(output, input);
        return hr;
    }
    return m_topology->UpdateNode(source->graphId, 1);
}

HRESULT CClickGraph::StopSource(std::int32_t node) {
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    // The node stays in the graph with its connection and passes blocks on without clicks;
    // SwitchSource with FALSE starts it again.
    source->node->SetHalted(true);
    return S_OK;
}

HRESULT CClickGraph::RemoveNode(std::int32_t node) {
    const auto it = m_sources.find(node);
    if (it == m_sources.end())
        return ClickFail(E_INVALIDARG);
    // The bus input the node fed goes with the connection.
    const std::int32_t graphId = it->second.graphId;
    std::int32_t stream = 0;
    std::int32_t bus = -1;
    std::int32_t input = -1;
    // The connection is read while the node is still in the graph, because its bus and input are
    // needed after the removal.
    const bool fed = SUCCEEDED(it->second.node->GetOutputId(0, &stream)) &&
                     SUCCEEDED(m_topology->GetConnection(graphId, stream, &bus, &input)) &&
                     bus != -1;
    const HRESULT hr = m_topology->RemoveProcessorNode(graphId);
    if (FAILED(hr))
        return hr;
    if (fed)
        m_topology->RemoveNodeInput(bus, input);
    // Erasing frees the node, so it comes after the topology has let go of it. If that removal
    // fails, the entry stays and the source remains known.
    m_sources.erase(it);
    return S_OK;
}

HRESULT CClickGraph::SwitchSource(std::int32_t node, BOOL halt) {
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    source->node->SetHalted(halt != FALSE);
    return S_OK;
}

HRESULT CClickGraph::GetEffectCount(std::int32_t node, std::int32_t* count) {
    if (!count)
        return E_POINTER;
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    *count = source->node->GetEffectCount();
    return S_OK;
}

HRESULT CClickGraph::InsertEffect(std::int32_t node, const CLSID& clsid, std::int32_t flags,
                                  const std::u16string& name) {
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    return source->node->InsertEffect(clsid, flags, name);
}

HRESULT CClickGraph::GetEffect(std::int32_t node, std::int32_t index, IUnknown** effect) {
    Source* source = Find(node);
    // The comma expression clears the caller's pointer before the error is returned, matching what
    // the node's own GetEffect does on a bad index.
    if (!source)
        return effect ? (*effect = nullptr, ClickFail(E_INVALIDARG)) : E_POINTER;
    return source->node->GetEffect(index, effect);
}

HRESULT CClickGraph::GetEffectClass(std::int32_t node, std::int32_t index, CLSID* clsid) {
    Source* source = Find(node);
    if (!source)
        return ClickFail(E_INVALIDARG);
    return source->node->GetEffectClass(index, clsid);
}

std::int32_t CClickGraph::GetState() {
    // Without an audio source the answer is 1, whatever the bins hold.
    if (!m_topology->GetAudioSource())
        return 1;
    for (auto& [id, source] : m_sources) {
        if (source.node->HasClickRenderer())
            return 0;
    }
    return 1;
}

HRESULT CClickGraph::SetCountIn(std::int32_t mode, std::int64_t samples) {
    // Mode 0 with 48000 samples is refused, while mode 1 with 0 samples is accepted.
    if ((mode != 0 && mode != 1) || samples < 0 || (mode == 0 && samples != 0))
        return E_INVALIDARG;
    IAudioSource* source = m_topology->GetAudioSource();
    if (!source)
        return E_UNEXPECTED;
    return source->SetPreroll(mode == 1 ? TRUE : FALSE, mode == 1 ? samples : 0);
}

// ---- The topology's click faces ----------------------------------------------------------------

IClickGraph* CTopologyManager::GetClickGraph() {
    if (!m_clickGraph)
        m_clickGraph.reset(new (std::nothrow) CClickGraph(this));
    return m_clickGraph.get();
}

IClickNode* CTopologyManager::GetClickNode() {
    // Makes the shared object if needed. Both interfaces belong to the same CClickGraph, and both
    // getters return null when its allocation failed; the next call tries again.
    GetClickGraph();
    return m_clickGraph.get();
}
