// IFxChain: an ordered chain of effect plug-ins (a track's MIDI-effect chain,
// an audio source's effect container or a bus's effects chain) as the console
// edits it and as the project's effect-chain reader and writer fill and walk
// it. The plug-in host implements it. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/plugin_ref.h"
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

class IAudioDocument;

// The chain's operations in their table order. User indices count the user's
// plug-ins (a built-in EQ the chain keeps is not numbered). The defaults
// answer as a chain that offers none of the editing operations.
class IFxChain {
public:
    virtual std::int32_t GetPlugInCount() = 0;
    // Inserts the plug-in the record names before the user index (0..count).
    // S_OK, or 1 when it came through the plug-in adapter; negative: nothing
    // inserted. The chain may give the record a fresh instance identifier.
    virtual HRESULT InsertPlugIn(std::int32_t index, PlugInRef* ref, std::uint32_t flags) {
        return (void)index, (void)ref, (void)flags, E_NOTIMPL;
    }
    virtual BOOL RemovePlugIn(std::int32_t index) { return (void)index, FALSE; }
    // Takes over an instance another chain let go of (a move).
    virtual BOOL InsertExistingPlugIn(std::int32_t index, IUnknown* plugIn) {
        return (void)index, (void)plugIn, FALSE;
    }
    // Fills the record of the plug-in at a user index; the version is left
    // as the caller set it.
    virtual BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) {
        return (void)index, (void)ref, FALSE;
    }
    // The hosted plug-in object at a user index, with a reference.
    virtual BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) {
        return (void)index, (void)out, FALSE;
    }
    virtual BOOL MovePlugIn(std::int32_t index, IFxChain* target, std::int32_t targetIndex) {
        return (void)index, (void)target, (void)targetIndex, FALSE;
    }
    virtual HRESULT RemoveAllPlugIns() { return E_NOTIMPL; }
    virtual HRESULT PushPlugInParamValues(std::int32_t index) { return (void)index, E_NOTIMPL; }
    // The whole chain's bypass.
    virtual BOOL IsBypassed() { return FALSE; }
    virtual void SetBypassed(BOOL bypassed) { (void)bypassed; }
    virtual void SetAudDocument(IAudioDocument* document) { (void)document; }
    virtual IAudioDocument* GetAudDocument() { return nullptr; }
    virtual BOOL IsPlugInBypassed(std::int32_t index) { return (void)index, FALSE; }
    virtual void SetPlugInBypass(std::int32_t index, BOOL bypassed) { (void)index, (void)bypassed; }

    // The project file's form of the chain. LoadPlugIn inserts the plug-in a
    // stored record names at a position: S_OK inserted; 1: a placeholder
    // stands in for a plug-in that is not available; negative: nothing
    // inserted. GetPlugIn answers the plug-in at a position with a reference.
    virtual HRESULT LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                               std::uint32_t flags) {
        return (void)record, (void)position, (void)flags, E_NOTIMPL;
    }
    virtual HRESULT GetPlugIn(std::int32_t position, IUnknown** out) {
        return (void)position, (void)out, E_NOTIMPL;
    }
    virtual HRESULT GetRecord(std::int32_t position, FxChainRecord* out) {
        return (void)position, (void)out, E_NOTIMPL;
    }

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
