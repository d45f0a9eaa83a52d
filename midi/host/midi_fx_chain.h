// CMidiFxChain: the ordered MIDI effects of one track. It creates effects by
// class identifier (only classes installed as MIDI effects), connects each
// to a host context of its own project, describes and moves them, and hands
// them to the play thread in play order (index 0 plays first).
// CMidiFxInsert: the counted holder of one track's chain that the project
// keeps per track; CMidiFxInsertFactory makes them for the project.
// Threads: edits come from the user-interface thread; the play thread reads
// through GetCount, GetEffect and IsPlugInBypassed. The array is guarded by a short
// lock of its own, taken only to read or change it: plug-ins are created,
// connected, disconnected and released outside it, and GetEffect hands out a
// reference so that an effect removed meanwhile stays alive for the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "interfaces/fx_chain.h"
#include "interfaces/midi_fx_insert.h"
#include "platform/com/unknown.h"

class CSeq;
class CMidiFxContext;
struct IMfxEventFilter;

// The plug-in adapter component (hosts plug-ins of another format as MIDI
// effects) and its wrapper face. No adapter is installed on this platform;
// the chain still asks for it so that one installed later is used.
inline constexpr CLSID CLSID_MfxPlugInAdapter =
    platform::com::guidOf("28DE1F77-5A76-4C2B-B7B6-7A200896298E");

struct IFxAdapterWrapper : IUnknown {
    VEXIL_INTERFACE_ID(IFxAdapterWrapper, "6F26DE72-0BDA-4368-BED0-262DDABC6067");
    using InterfaceBase = IUnknown;

    virtual HRESULT SetMode(std::int32_t mode) = 0;
    virtual HRESULT SetName(const char* name) = 0;
    virtual HRESULT SetClassId(const CLSID& clsid) = 0;
    // name holds 128 bytes.
    virtual HRESULT GetName(char* name) = 0;

protected:
    ~IFxAdapterWrapper() = default;
};

// Flag of InsertEffect: fall back to the plug-in adapter.
inline constexpr std::uint32_t kFxInsertViaAdapter = 2;

class CMidiFxChain final : public IFxChain {
public:
    explicit CMidiFxChain(CSeq* seq);
    ~CMidiFxChain();
    CMidiFxChain(const CMidiFxChain&) = delete;
    CMidiFxChain& operator=(const CMidiFxChain&) = delete;

    // The console's operations.
    std::int32_t GetCount();
    // E_FAIL for an index outside 0..count; REGDB_E_CLASSNOTREG for a class
    // not installed as a MIDI effect (unless the adapter is asked for); the
    // creation, connection or persistence failure; else S_OK, or S_FALSE for
    // an effect hosted through the adapter.
    HRESULT InsertPlugIn(std::int32_t index, PlugInRef* info,
                         std::uint32_t flags) override;
    BOOL RemovePlugIn(std::int32_t index) override;
    // Takes over the caller's reference when it answers TRUE.
    BOOL InsertExistingPlugIn(std::int32_t index, IUnknown* effect) override;
    BOOL GetPlugInInfo(std::int32_t index, PlugInRef* info) override;
    BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override;
    // Within this chain the effect is put at targetIndex counted in the chain
    // as it stands before the move (the old slot then goes).
    BOOL MovePlugIn(std::int32_t index, IFxChain* target, std::int32_t targetIndex) override;
    HRESULT RemoveAllPlugIns() override;
    BOOL IsPlugInBypassed(std::int32_t) override { return FALSE; }

    // The play thread's read: the effect at index with a reference.
    BOOL GetEffect(std::int32_t index, IMfxEventFilter** out);

    // The project's file form of the chain.
    std::int32_t GetPlugInCount() override { return GetCount(); }
    HRESULT LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                         std::uint32_t flags) override;
    HRESULT GetPlugIn(std::int32_t position, IUnknown** out) override;
    HRESULT GetRecord(std::int32_t position, FxChainRecord* out) override;

    CSeq* GetSeq() const { return m_seq; }
    // The context the chain's effects are connected to (null before the first).
    CMidiFxContext* GetContext() const { return m_context; }

private:
    // Inserts under the lock; false for an index outside 0..count.
    bool Place(std::int32_t index, IMfxEventFilter* effect);
    // Takes the effect out under the lock, its reference with it.
    IMfxEventFilter* Take(std::int32_t index);

    CSeq* m_seq;
    CMidiFxContext* m_context = nullptr;  // counted; made with the first effect
    std::mutex m_lock;
    std::vector<IMfxEventFilter*> m_effects;  // one reference each
};

class CMidiFxInsert final : public IUnknown {
public:
    // With one reference; null when memory runs out.
    static CMidiFxInsert* Create(CSeq* seq);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    CMidiFxChain* GetChain() { return &m_chain; }
    // The face the project keeps; its Release drops one of this insert's.
    IMidiFxInsert* GetProjectFace() { return &m_face; }

private:
    class Face final : public IMidiFxInsert {
    public:
        explicit Face(CMidiFxInsert* owner) : m_owner(owner) {}
        std::int32_t GetEffectCount() override { return m_owner->m_chain.GetCount(); }
        IFxChain* GetFxChain() override { return &m_owner->m_chain; }
        void Release() override { m_owner->Release(); }

    private:
        CMidiFxInsert* m_owner;
    };

    explicit CMidiFxInsert(CSeq* seq) : m_chain(seq), m_face(this) {}
    ~CMidiFxInsert() = default;

    std::atomic<ULONG> m_refs{1};
    CMidiFxChain m_chain;
    Face m_face;
};

class CMidiFxInsertFactory final : public IMidiFxInsertFactory {
public:
    IMidiFxInsert* CreateMidiFxInsert(CSeq* seq) override;
};
CMidiFxInsertFactory& MidiFxInsertFactory();
