// What a clip needs of the audio side for its three automatable parameters
// (volume, pan, mute): a parameter collection that the audio document makes,
// and the document's topology edit bracket held while parameters are added.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct IAudParamCollection;

// A clip's automatable parameters. Counted: the clip holds one reference.
class IClipParamCollection {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Adds one parameter; the arguments are handed on as the collection
    // defines them.
    virtual HRESULT AddParameter(const WCHAR* name, double defaultValue, const GUID& kind,
                                 const GUID& category, std::uint32_t flags, const GUID& container,
                                 const GUID& containerClass, const GUID& parameterType,
                                 const GUID& parameter, std::int32_t number,
                                 std::int32_t channel) = 0;
    // The two steps of shutting the collection down, called in this order
    // before the owner lets go of it.
    virtual void DisconnectParameters() = 0;
    virtual void DisconnectDocument() = 0;
    // The parameters as the audio side plays them while streaming the clip
    // (volume 0, pan 1, mute 2): not counted, valid while the collection
    // lives; null when the collection has no player. Render threads.
    virtual IAudParamCollection* GetEnvelopePlayer() { return nullptr; }

protected:
    ~IClipParamCollection() = default;
};

// The audio document as a clip sees it.
class IClipAutomationHost {
public:
    // A new collection for this document with one reference; a failure code
    // and a null *out when it cannot be made.
    virtual HRESULT CreateParamCollection(IClipParamCollection** out) = 0;
    // The topology edit bracket with its reason flags.
    virtual void BeginTopologyEdit(std::uint32_t reason) = 0;
    virtual void EndTopologyEdit() = 0;

protected:
    ~IClipAutomationHost() = default;
};
