// Test doubles of an effect chain and its plug-ins: a plug-in whose state is
// a byte string (or one without persistence, or a placeholder that is told
// its state size), and a chain that inserts by class from a record, refuses
// classes it does not know, and stands placeholders in for the ones marked
// unavailable. Test thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/fx_chain.h"
#include "interfaces/midi_fx_insert.h"
#include "model/seq/seq_services.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"

namespace vexil_test {

class FakeFxPlugIn final
    : public platform::com::ComObject<FakeFxPlugIn, IPersistStream, IFxPlaceholder> {
public:
    std::vector<std::uint8_t> state;
    int loads = 0;
    std::int64_t announcedSize = -1;  // what SetStateSize said; -1 never told
    HRESULT saveResult = S_OK;
    HRESULT loadResult = S_OK;

    HRESULT GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        ++loads;
        state.clear();
        std::uint8_t b = 0;
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(&b, 1, &got)) && got == 1)
            state.push_back(b);
        return loadResult;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (FAILED(saveResult))
            return saveResult;
        ULONG put = 0;
        return state.empty() ? S_OK
                             : stream->Write(state.data(), ULONG(state.size()), &put);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    HRESULT SetStateSize(std::uint32_t bytes) override {
        announcedSize = bytes;
        return S_OK;
    }
};

// A plug-in without any persistence.
class FakeFxBarePlugIn final : public platform::com::ComObject<FakeFxBarePlugIn, IUnknown> {};

class FakeFxChain : public IFxChain {
public:
    struct Slot {
        FxChainRecord record;
        platform::com::ComPtr<IUnknown> plugIn;
        bool hasRecord = true;
        std::uint32_t flags = 0;
        GUID instanceId = GUID_NULL;  // what the slot's reference names as its instance
    };
    std::vector<Slot> slots;
    std::set<GUID> unknown;       // inserting these fails
    std::set<GUID> unavailable;   // these get a placeholder
    std::set<GUID> bare;          // these have no persistence

    FakeFxPlugIn* PlugInAt(std::size_t i) {
        platform::com::ComPtr<IPersistStream> p;
        if (i >= slots.size() || !slots[i].plugIn ||
            FAILED(slots[i].plugIn->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                                   platform::com::ppvArg(p.GetAddressOf()))))
            return nullptr;
        return static_cast<FakeFxPlugIn*>(p.Get());
    }
    // Adds a persistent plug-in with a state at the end.
    FakeFxPlugIn* Add(const GUID& clsid, std::vector<std::uint8_t> state) {
        FxChainRecord r;
        r.clsid = clsid;
        auto p = platform::com::MakeComObject<FakeFxPlugIn>();
        p->state = std::move(state);
        slots.push_back({r, platform::com::ComPtr<IUnknown>(static_cast<IPersistStream*>(p.Get())), true, 0});
        return p.Get();
    }
    // Adds a plug-in object the test made (the chain takes a reference) at the end.
    void AddObject(const GUID& clsid, IUnknown* plugIn) {
        FxChainRecord r;
        r.clsid = clsid;
        slots.push_back({r, platform::com::ComPtr<IUnknown>(plugIn), true, 0});
    }

    std::int32_t GetPlugInCount() override { return std::int32_t(slots.size()); }
    HRESULT LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                         std::uint32_t flags) override {
        if (unknown.count(record.clsid) || position < 0 || position > std::int32_t(slots.size()))
            return E_FAIL;
        Slot slot{record, nullptr, true, flags};
        if (bare.count(record.clsid)) {
            auto p = platform::com::MakeComObject<FakeFxBarePlugIn>();
            slot.plugIn = platform::com::ComPtr<IUnknown>(static_cast<IUnknown*>(p.Get()));
        } else {
            auto p = platform::com::MakeComObject<FakeFxPlugIn>();
            slot.plugIn = platform::com::ComPtr<IUnknown>(static_cast<IPersistStream*>(p.Get()));
        }
        slots.insert(slots.begin() + position, slot);
        return unavailable.count(record.clsid) ? 1 : S_OK;
    }
    // The editing form of an insertion: by the reference's class, which is
    // kept with the slot's record; every reference offered is remembered.
    HRESULT InsertPlugIn(std::int32_t index, PlugInRef* ref, std::uint32_t flags) override {
        offered.push_back(*ref);
        if (FAILED(insertResult))
            return insertResult;
        FxChainRecord record;
        record.clsid = ref->clsid;
        return LoadPlugIn(record, index, flags);
    }
    BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override {
        return SUCCEEDED(GetPlugIn(index, out)) ? TRUE : FALSE;
    }
    std::vector<PlugInRef> offered;
    // What an insertion answers when it fails (the engine's plug-in limit, say); S_OK inserts.
    HRESULT insertResult = S_OK;
    HRESULT GetPlugIn(std::int32_t position, IUnknown** out) override {
        *out = nullptr;
        if (position < 0 || position >= std::int32_t(slots.size()) || !slots[position].plugIn)
            return E_INVALIDARG;
        *out = slots[position].plugIn.Get();
        (*out)->AddRef();
        return S_OK;
    }
    BOOL RemovePlugIn(std::int32_t index) override {
        if (index < 0 || index >= std::int32_t(slots.size()))
            return FALSE;
        slots.erase(slots.begin() + index);
        return TRUE;
    }
    // A move within the chain puts the plug-in before the one at the target place; into another
    // fake chain it leaves this one. refuseMoves makes every move fail.
    bool refuseMoves = false;
    BOOL MovePlugIn(std::int32_t index, IFxChain* target, std::int32_t targetIndex) override {
        if (refuseMoves || index < 0 || index >= std::int32_t(slots.size()))
            return FALSE;
        auto* other = dynamic_cast<FakeFxChain*>(target);
        if (!other || targetIndex < 0 || targetIndex > std::int32_t(other->slots.size()))
            return FALSE;
        const Slot moved = slots[index];
        if (other == this) {
            slots.insert(slots.begin() + targetIndex, moved);
            slots.erase(slots.begin() + (targetIndex < index ? index + 1 : index));
        } else {
            other->slots.insert(other->slots.begin() + targetIndex, moved);
            slots.erase(slots.begin() + index);
        }
        return TRUE;
    }
    // Bypass of each plug-in (by the plug-in) and of the whole chain.
    std::set<const IUnknown*> bypassedPlugIns;
    BOOL chainBypassed = FALSE;
    BOOL IsBypassed() override { return chainBypassed; }
    void SetBypassed(BOOL bypassed) override { chainBypassed = bypassed; }
    BOOL IsPlugInBypassed(std::int32_t index) override {
        return index >= 0 && index < std::int32_t(slots.size()) && bypassedPlugIns.count(slots[index].plugIn.Get())
                   ? TRUE
                   : FALSE;
    }
    void SetPlugInBypass(std::int32_t index, BOOL bypass) override {
        if (index < 0 || index >= std::int32_t(slots.size()))
            return;
        if (bypass)
            bypassedPlugIns.insert(slots[index].plugIn.Get());
        else
            bypassedPlugIns.erase(slots[index].plugIn.Get());
    }
    // A slot's reference: its class, the record's name (narrowed) and the bypass flag.
    BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) override {
        if (index < 0 || index >= std::int32_t(slots.size()))
            return FALSE;
        ref->clsid = slots[index].record.clsid;
        std::size_t i = 0;
        for (; i + 1 < sizeof ref->name && slots[index].record.name[i]; ++i)
            ref->name[i] = static_cast<char>(slots[index].record.name[i]);
        ref->name[i] = 0;
        ref->bypassed = IsPlugInBypassed(index);
        ref->instanceId = slots[index].instanceId;
        return TRUE;
    }
    HRESULT GetRecord(std::int32_t position, FxChainRecord* out) override {
        if (position < 0 || position >= std::int32_t(slots.size()) || !slots[position].hasRecord)
            return E_INVALIDARG;
        *out = slots[position].record;
        return S_OK;
    }
};

// A track's MIDI-effect chain as the project keeps it, over a fake chain; and
// the factory that makes them, registered for its lifetime.
class FakeFxInsert final : public IMidiFxInsert {
public:
    explicit FakeFxInsert(std::vector<FakeFxInsert*>* live) : m_live(live) { m_live->push_back(this); }
    std::int32_t GetEffectCount() override { return chain.GetPlugInCount(); }
    IFxChain* GetFxChain() override { return &chain; }
    void Release() override {
        std::erase(*m_live, this);
        delete this;
    }
    FakeFxChain chain;

private:
    ~FakeFxInsert() = default;
    std::vector<FakeFxInsert*>* m_live;
};

class FakeFxInserts final : public IMidiFxInsertFactory {
public:
    FakeFxInserts() { SetMidiFxInsertFactory(this); }
    ~FakeFxInserts() { SetMidiFxInsertFactory(nullptr); }
    FakeFxInserts(const FakeFxInserts&) = delete;
    FakeFxInserts& operator=(const FakeFxInserts&) = delete;
    IMidiFxInsert* CreateMidiFxInsert(CSeq*) override {
        return refuse ? nullptr : new FakeFxInsert(&live);
    }
    bool refuse = false;
    std::vector<FakeFxInsert*> live;
};

}  // namespace vexil_test
