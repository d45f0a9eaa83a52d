// Bus enumeration and output routing over a project's audio topology: the
// candidate target buses of a node (CBusEnum) and the helpers that create and
// delete buses, route main outputs, add, move and remove sends and switch
// connections. They keep no state; everything lives in the topology manager.
// Every failing topology call is also left in the last-error word
// (SetSeqLastError). User-interface thread; the helpers that change
// connections hold a topology edit guard for their whole run, the others rely
// on their callers'.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/topology_manager.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

class IAudioBus;
struct IAudConfig;

// The status a topology gives for a stream without a connection.
inline constexpr HRESULT TOPO_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);

// The node a stream is connected to. The topology fills both ends of a
// connection and refuses null out-pointers, so the far stream is read into a
// scratch word; `peerNode` may be null to ask only whether it is connected.
inline HRESULT ConnectedPeer(ITopologyManager* topology, std::int32_t node, std::int32_t stream,
                             std::int32_t* peerNode) {
    std::int32_t peer = 0, peerStream = 0;
    const HRESULT hr = topology->GetConnection(node, stream, &peer, &peerStream);
    if (hr == S_OK && peerNode)
        *peerNode = peer;
    return hr;
}

class CBusEnum {
public:
    // Enumerate flags.
    static constexpr std::uint32_t kUnflagged = 1;
    static constexpr std::uint32_t kFlagged = 2;
    static constexpr std::uint32_t kSkipFed = 4;
    static constexpr std::uint32_t kOutputKindFirst = 8;

    explicit CBusEnum(ITopologyManager* topology) : m_topology(topology) {}
    virtual ~CBusEnum() = default;

    // Lists the buses the source may send to: never the source itself nor a
    // node feeding it; with kSkipFed not those it already feeds (keepId
    // excepted).
    HRESULT Enumerate(std::int32_t sourceId, std::uint32_t flags, std::int32_t keepId);
    HRESULT GetCount(std::uint32_t* count) const;
    // Any of the outs may be null, not all three.
    HRESULT GetItem(std::uint32_t index, CString* name, std::int32_t* id, std::uint32_t* kind);
    BOOL IsNotListed(std::int32_t id) const;

private:
    ITopologyManager* m_topology;
    std::vector<std::int32_t> m_items;
};

// Makes a bus of a kind under a fresh id; an aux bus (kind 0) is routed to the
// default output, or with flags & 2 to the main bus.
HRESULT CreateBusNode(ITopologyManager* topology, std::int32_t kind, std::uint32_t flags,
                      std::int32_t* id, IAudioBus** bus);
// Removes a bus after re-routing what feeds it and cutting what it feeds; the
// last flagged aux bus takes the main bus with it.
HRESULT DeleteBusNode(ITopologyManager* topology, std::int32_t busId);
// Routes one output stream of a node to a new input of a target bus.
// S_FALSE, nothing changed, when it already feeds that bus.
HRESULT AssignTrackOutputBus(ITopologyManager* topology, std::int32_t nodeId, std::int32_t stream,
                             std::int32_t targetId, std::int32_t* targetInput);
HRESULT RouteToDefaultOutput(ITopologyManager* topology, std::int32_t nodeId,
                             BOOL onlyIfUnconnected);
// The node behind the first hardware input (above input 0) that the main bus
// does not feed.
HRESULT FindDefaultOutputTarget(ITopologyManager* topology, std::int32_t* target);
// S_FALSE when fromId's main output is not connected.
HRESULT CopyOutputRouting(ITopologyManager* topology, std::int32_t fromId, std::int32_t toId);
// The aux (kind 0) and output (kind 2) buses numbered as one list.
HRESULT GetBusAtIndex(ITopologyManager* topology, std::uint32_t index, std::int32_t* id,
                      std::uint32_t* kind, BOOL kindZeroFirst);
HRESULT GetBusIndex(ITopologyManager* topology, std::int32_t busId, std::uint32_t* index,
                    BOOL kindZeroFirst);
// A null target makes a new bus of kind and flags | 1 first.
HRESULT AddSend(ITopologyManager* topology, std::int32_t nodeId, IAudioBus* target,
                std::int32_t kind, std::uint32_t flags, std::int32_t* newOutput,
                std::int32_t* targetInput);
HRESULT RemoveSend(ITopologyManager* topology, std::int32_t nodeId, std::int32_t output);
HRESULT MoveSend(ITopologyManager* topology, std::int32_t nodeId, std::int32_t output,
                 std::int32_t newTargetId);
// Sends numbered by target bus (aux buses, then output buses, in list
// order); S_FALSE when there are fewer.
HRESULT GetSendTarget(ITopologyManager* topology, std::int32_t nodeId, std::int32_t sendIndex,
                      std::int32_t* output, CString* targetName);
// The buses a node's outputs feed, in output order: entry 0 for its main output, then one per
// send (the node counts its main output among its sends); -1 for an output that feeds nothing.
// The node's failing lookup's status, the vector left empty.
HRESULT GetNodeSendTargets(ITopologyManager* topology, std::int32_t nodeId,
                           std::vector<std::int32_t>* targets);
// Switches both ends of an output's connection.
HRESULT SetOutputEnabled(ITopologyManager* topology, std::int32_t nodeId, std::int32_t output,
                         BOOL enable);
HRESULT IsOutputDisabled(ITopologyManager* topology, std::int32_t nodeId, std::int32_t output);
// The send of a node, named by the stream id of the output above the main one that carries
// it: S_OK when it is on, S_FALSE when it is off; E_INVALIDARG for no such send (or the
// main output), else the failing lookup's status.
HRESULT IsBusEnabled(ITopologyManager* topology, std::int32_t nodeId, std::int32_t send);
// Switches a send on or off at both ends of its connection.
HRESULT SetBusEnabled(ITopologyManager* topology, std::int32_t nodeId, std::int32_t send,
                      BOOL enable);
// S_OK when the bus fed by the node's main output is unflagged, S_FALSE when
// it is flagged, or the failing lookup's status.
HRESULT IsMainOutputToUnflaggedBus(ITopologyManager* topology, std::int32_t nodeId);
// Starts (with the engine's data folder) or stops the capture of a node's
// stream.
HRESULT SetNodeStreamCapture(ITopologyManager* topology, std::int32_t nodeId,
                             std::int32_t selector, BOOL on, std::int32_t a, std::int32_t b);
// Mode 0 or 1 on every bus of the three lists.
HRESULT SetOutputsScrubMode(ITopologyManager* topology, std::int32_t mode);

// Where the capture start finds the audio configuration (with a reference);
// registered at start-up, null unregisters.
using EngineConfigSource = IAudConfig* (*)();
void SetStreamCaptureConfigSource(EngineConfigSource source);
// The audio configuration of that source with a reference the caller
// releases; null when none is registered.
IAudConfig* AcquireEngineConfig();
