// The audio click in a project's processing graph. CClickNode is the click
// source: a processor node with one stereo output and a small effect bin
// whose click players (effects answering IClickRender) add their clicks into
// each block the round hands it, at the song frames the block's start time
// names. CClickGraph is what the metronome asks of the graph (IClickGraph):
// it makes, routes, switches and removes click nodes, keeps their bins, and
// answers for the topology's click source (IClickNode), whose count-in is the
// audio source's pre-roll. The topology owns one CClickGraph.
// Threads: CClickGraph and the bin edits run on the user-interface thread;
// the node's PutInput and GetOutput on the rendering threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/click_player.h"
#include "audio/graph/nodes/audio_processor.h"
#include "audio/plugins/alloc/spin_lock.h"
#include "interfaces/click_graph.h"
#include "interfaces/click_node.h"
#include "platform/com/unknown.h"

class CTopologyManager;
struct IMediaSample;

class CClickNode final : public CAudioProcessor {
public:
    CClickNode();
    ~CClickNode() override;

    // Input 0 takes the block to render into; output 0 hands it out once.
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;
    HRESULT Stop() override;

    // A halted node passes its blocks on silent.
    void SetHalted(bool halted) { m_halted.store(halted); }
    bool IsHalted() const { return m_halted.load(); }

    // ---- The effect bin (user-interface thread).
    std::int32_t GetEffectCount();
    // Creates the effect by class identifier and appends it.
    HRESULT InsertEffect(const CLSID& clsid, std::int32_t flags, const std::u16string& name);
    // With a reference; E_INVALIDARG for an index out of range.
    HRESULT GetEffect(std::int32_t index, IUnknown** effect);
    HRESULT GetEffectClass(std::int32_t index, CLSID* clsid);
    // True when some effect of the bin renders clicks.
    bool HasClickRenderer();

private:
    struct Effect {
        CLSID clsid{};
        std::int32_t flags = 0;
        std::u16string name;
        IUnknown* object = nullptr;   // one reference
        IClickRender* render = nullptr;  // one reference, or null
    };
    void DropHeld();

    std::atomic<bool> m_halted{false};
    // Guards the bin between its edits and a render.
    CSpinLock m_binLock;
    std::vector<Effect> m_effects;
    // The block rendered last, until output 0 takes it.
    IMediaSample* m_held = nullptr;
};

class CClickGraph final : public IClickGraph, public IClickNode {
public:
    explicit CClickGraph(CTopologyManager* topology);
    ~CClickGraph();
    CClickGraph(const CClickGraph&) = delete;
    CClickGraph& operator=(const CClickGraph&) = delete;

    // ---- IClickGraph. A click source is known by the identifier NewNodeId
    // gave (or one a saved project brings back); its click channel is the
    // node it has in the topology. Operations on an unknown source answer
    // E_INVALIDARG; output nodes are buses.
    HRESULT NewNodeId(std::int32_t* node) override;
    HRESULT CreateClickChannel(std::int32_t source, std::int32_t* channel) override;
    HRESULT SetUpClickChannel(std::int32_t channel) override;
    // The bus that feeds the hardware renderer's first stereo pair, else the
    // main bus; E_FAIL when there is neither.
    HRESULT GetDefaultOutput(std::int32_t* output) override;
    HRESULT FindNode(std::int32_t node) override;
    HRESULT GetOutputConnection(std::int32_t node, std::int32_t* output) override;
    HRESULT ConnectToOutput(std::int32_t node, std::int32_t output) override;
    HRESULT StopSource(std::int32_t node) override;
    HRESULT RemoveNode(std::int32_t node) override;
    HRESULT SwitchSource(std::int32_t node, BOOL halt) override;
    HRESULT GetEffectCount(std::int32_t node, std::int32_t* count) override;
    HRESULT InsertEffect(std::int32_t node, const CLSID& clsid, std::int32_t flags,
                         const std::u16string& name) override;
    HRESULT GetEffect(std::int32_t node, std::int32_t index, IUnknown** effect) override;
    HRESULT GetEffectClass(std::int32_t node, std::int32_t index, CLSID* clsid) override;

    // ---- IClickNode. 0 when a click source with a player is in the graph,
    // else 1. The count-in is the audio source's pre-roll: mode 1 turns it
    // on for `samples` (not negative), mode 0 with 0 samples off; other
    // values E_INVALIDARG; E_UNEXPECTED without an audio source.
    std::int32_t GetState() override;
    HRESULT SetCountIn(std::int32_t mode, std::int64_t samples) override;

    // The node of a click source, or null (tests).
    CClickNode* GetSourceNode(std::int32_t node);

private:
    struct Source {
        std::unique_ptr<CClickNode> node;
        std::int32_t graphId = -1;
    };
    Source* Find(std::int32_t node);

    CTopologyManager* m_topology;
    std::map<std::int32_t, Source> m_sources;
};
