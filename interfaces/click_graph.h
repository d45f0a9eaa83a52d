// IClickGraph: what the audio click needs of a project's processing graph:
// a node for the click source with a click channel, routed to an output, the
// effect bin of that node (where the click player lives), the switch that
// runs or halts the node's source, and its removal. Node identifiers are
// 32-bit, -1 for none. The processing graph implements it; the transport and
// the project settings pass it to the click. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/unknown.h"

class IClickGraph {
public:
    // A new node identifier.
    virtual HRESULT NewNodeId(std::int32_t* node) = 0;
    // Creates the click channel of a source node.
    virtual HRESULT CreateClickChannel(std::int32_t source, std::int32_t* channel) = 0;
    // One more set-up pass over a click channel once its source is routed.
    virtual HRESULT SetUpClickChannel(std::int32_t channel) = 0;
    // The project's default output node.
    virtual HRESULT GetDefaultOutput(std::int32_t* output) = 0;
    // S_OK when the node exists, S_FALSE when not.
    virtual HRESULT FindNode(std::int32_t node) = 0;
    // The node that the first output pin of a node feeds, -1 when that pin
    // is not connected.
    virtual HRESULT GetOutputConnection(std::int32_t node, std::int32_t* output) = 0;
    // Connects the first output pin of a node to the input of an output node.
    virtual HRESULT ConnectToOutput(std::int32_t node, std::int32_t output) = 0;
    // Tells the node's click source to stop.
    virtual HRESULT StopSource(std::int32_t node) = 0;
    // Removes a node's connections and then the node.
    virtual HRESULT RemoveNode(std::int32_t node) = 0;
    // Runs (halt FALSE) or halts the source of a node.
    virtual HRESULT SwitchSource(std::int32_t node, BOOL halt) = 0;

    // The effect bin of a node.
    virtual HRESULT GetEffectCount(std::int32_t node, std::int32_t* count) = 0;
    virtual HRESULT InsertEffect(std::int32_t node, const CLSID& clsid, std::int32_t flags,
                                 const std::u16string& name) = 0;
    // The effect object at an index, with a reference.
    virtual HRESULT GetEffect(std::int32_t node, std::int32_t index, IUnknown** effect) = 0;
    virtual HRESULT GetEffectClass(std::int32_t node, std::int32_t index, CLSID* clsid) = 0;

protected:
    ~IClickGraph() = default;
};
