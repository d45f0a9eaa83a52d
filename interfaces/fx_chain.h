// IFxChain: an ordered chain of effect plug-ins (a track's MIDI-effect chain
// or an audio source's effect container) as the project's effect-chain reader
// and writer fill and walk it: inserting a plug-in described by a stored
// record, and reading back each position's plug-in and record. The plug-in
// host implements it. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "platform/system/win_scalars.h"

// One plug-in's record, in its longest stored layout (version 3). Shorter
// layouts leave the fields they lack at zero; the ten words belong to the
// chain and are passed through unchanged.
struct FxChainRecord {
    std::uint32_t version = 0;
    CLSID clsid = GUID_NULL;
    WCHAR name[64] = {};
    std::uint32_t words[10] = {};
};

class IFxChain {
public:
    virtual std::int32_t GetPlugInCount() = 0;
    // Inserts the plug-in the record names at a position. S_OK: inserted;
    // 1: a placeholder stands in for a plug-in that is not available;
    // negative: nothing inserted.
    virtual HRESULT InsertPlugIn(const FxChainRecord& record, std::int32_t position,
                                 std::uint32_t flags) = 0;
    // The plug-in at a position, with a reference.
    virtual HRESULT GetPlugIn(std::int32_t position, IUnknown** out) = 0;
    virtual HRESULT GetRecord(std::int32_t position, FxChainRecord* out) = 0;

protected:
    ~IFxChain() = default;
};

// The stand-in that a chain inserts for an unavailable plug-in: it keeps the
// stored state so that saving writes it back, and is told its size first.
struct IFxPlaceholder : IUnknown {
    VEXIL_INTERFACE_ID(IFxPlaceholder, "3D6F2A90-7C41-4B8E-9A15-E2C84F06B7D3");
    virtual HRESULT SetStateSize(std::uint32_t bytes) = 0;

protected:
    ~IFxPlaceholder() = default;
};
