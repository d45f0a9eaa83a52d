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

// What the console shows of one effect and what it inserts from: the class,
// its name as 8-bit ANSI text (always NUL-terminated), two display flags and
// whether the effect is hosted through the plug-in adapter.
struct FxEffectInfo {
    CLSID clsid = GUID_NULL;
    char name[128] = {};
    std::int32_t shown = 0;
    std::int32_t enabled = 0;
    std::int32_t wrapped = 0;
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

    // The console's effect-bin operations, in their interface order. The
    // defaults answer as a chain that offers none of them.
    virtual std::int32_t GetCount() { return GetPlugInCount(); }
    virtual HRESULT InsertEffect(std::int32_t index, const FxEffectInfo* info, std::uint32_t flags) {
        (void)index, (void)info, (void)flags;
        return E_NOTIMPL;
    }
    virtual BOOL RemoveEffect(std::int32_t index) { return (void)index, FALSE; }
    virtual BOOL InsertExisting(std::int32_t index, IUnknown* effect) {
        return (void)index, (void)effect, FALSE;
    }
    virtual BOOL GetEffectInfo(std::int32_t index, FxEffectInfo* info) {
        return (void)index, (void)info, FALSE;
    }
    virtual BOOL QueryEffect(std::int32_t index, IUnknown** out) {
        return (void)index, (void)out, FALSE;
    }
    virtual BOOL MoveEffect(std::int32_t index, IFxChain* target, std::int32_t targetIndex) {
        return (void)index, (void)target, (void)targetIndex, FALSE;
    }
    virtual std::int32_t RemoveAll() { return GetPlugInCount(); }
    virtual HRESULT ReservedOp9(std::uint32_t value) { return (void)value, E_NOTIMPL; }
    virtual std::int32_t ReservedOp10() { return 0; }
    virtual void ReservedOp11(std::uint32_t value) { (void)value; }
    virtual void ReservedOp12(std::uint32_t value) { (void)value; }
    virtual std::int32_t ReservedOp13() { return 0; }
    virtual BOOL IsBypassed(std::int32_t index) { return (void)index, FALSE; }
    virtual void ReservedOp15(std::uint32_t a, std::uint32_t b) { (void)a, (void)b; }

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
