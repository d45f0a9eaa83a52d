// CClipParamCollection: a clip's automatable parameters as the data model
// holds them, standing over a parameter collection of plug-in hosting. The
// clip adds its parameters through it and shuts it down before letting go;
// the track streams play the clip's envelopes through the collection it
// wraps. Made by the audio document (CAudDocument::CreateParamCollection).
// Structural calls on the user-interface thread; GetEnvelopePlayer also from
// the render threads while the clip holds its reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/clip_automation.h"
#include "platform/com/unknown.h"

struct IAudParamCollection;

class CClipParamCollection final : public IClipParamCollection {
public:
    // A wrapper over `collection` (which gains a reference) with one
    // reference of its own; E_POINTER for a null out or collection.
    static HRESULT Create(IAudParamCollection* collection, IClipParamCollection** out);

    ULONG AddRef() override;
    ULONG Release() override;
    // The arguments go to the collection's AddParam in the order given.
    HRESULT AddParameter(const WCHAR* name, double defaultValue, const GUID& kind,
                         const GUID& category, std::uint32_t flags, const GUID& container,
                         const GUID& containerClass, const GUID& parameterType,
                         const GUID& parameter, std::int32_t number,
                         std::int32_t channel) override;
    // Leaves the automation groups, then drops the parameters with their
    // connections; each step runs once.
    void DisconnectParameters() override;
    void DisconnectDocument() override;
    IAudParamCollection* GetEnvelopePlayer() override { return m_collection; }

private:
    explicit CClipParamCollection(IAudParamCollection* collection);
    ~CClipParamCollection();

    IAudParamCollection* m_collection;  // owned reference
    std::atomic<ULONG> m_refs{1};
    bool m_unadvised = false;
    bool m_removed = false;
};
