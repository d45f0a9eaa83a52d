// CAutomationDoc: the component class AutomationDoc, one per project. It keeps
// the project's automation settings (modes, loop, punch times), the host's
// time server and, as aggregated parts, the connection table, the group
// collection and the gang collection; it renders the groups' envelopes window
// by window (IAutomationRenderer) and saves itself as one chunk holding the
// gang and group chunks.
// Threads: any (user interface, engine threads, the transport's pump thread).
// One recursive lock per document (DocLock) guards the document, its parts,
// their groups and the renderer; the two mode getters read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "foundation/threads/debug_log.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/automation.h"

class CConnections;
class CConnectionGroups;
class CGangs;

class CAutomationDoc final
    : public CComponentObject<CAutomationDoc, IAutomationDoc, IAutomationRenderer>,
      public CZrbPersistStream {
public:
    using Base = CComponentObject<CAutomationDoc, IAutomationDoc, IAutomationRenderer>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 1;

    // Render states.
    static constexpr std::int32_t kRenderIdle = 0;
    static constexpr std::int32_t kRendering = 1;
    static constexpr std::int32_t kRenderEnding = 2;
    // The envelope buffer lent to the groups starts with room for 32 segments.
    static constexpr std::uint32_t kInitialSegments = 32;

    CAutomationDoc();
    ~CAutomationDoc() override;

    HRESULT FinalConstruct();

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // The lock that the document, its parts and their groups share.
    AutomationLockRef DocLock() const { return m_lock; }

    // IAutomationDoc
    HRESULT SetAutomationMode(AUTOMATION_MODE eAutomationMode) override;
    HRESULT GetAutomationMode(AUTOMATION_MODE* peAutomationMode) override;
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE eRenderMode) override;
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE* peRenderMode) override;
    HRESULT SetLoopProperties(std::int32_t bLoop, std::int64_t rtLoopStart,
                              std::int64_t rtLoopEnd) override;
    HRESULT GetLoopProperties(std::int32_t* pbLoop, std::int64_t* prtLoopStart,
                              std::int64_t* prtLoopEnd) override;
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE eAutomationRecordMode) override;
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE* peAutomationRecordMode) override;
    HRESULT SetPunchIn(std::int64_t rtPunchIn) override;
    HRESULT SetPunchOut(std::int64_t rtPunchOut) override;
    HRESULT GetPunchIn(std::int64_t* prtPunchIn) override;
    HRESULT GetPunchOut(std::int64_t* prtPunchOut) override;
    HRESULT SetTimeServer(ITimeConvert* pTimeServer) override;
    HRESULT GetTimeServer(ITimeConvert** ppTimeServer) override;
    HRESULT CreateContainerHandle(GUID* catidContainer, INT nContainer, INT* pnHandle) override;
    HRESULT CreateContainerHandleAs(GUID* catidContainer, INT nContainer, INT nHandle) override;
    HRESULT GetContainerHandle(GUID* catidContainer, INT nContainer, INT* phContainer) override;
    HRESULT GetContainerNumber(GUID* catidContainer, INT nHandle, INT* pnContainer) override;
    HRESULT HandleExists(GUID* catidContainer, INT nHandle) override;
    HRESULT ContainerExists(GUID* catidContainer, INT nContainer) override;
    HRESULT GetHandleMapSize(GUID* catidContainer, UINT* pnSize) override;
    HRESULT GetHandleMapPair(GUID* catidContainer, UINT ix, INT* pnContainer,
                             INT* phHandl) override;

    // IAutomationRenderer
    HRESULT Begin(std::int64_t rtBegin) override;
    HRESULT End() override;
    HRESULT SEND(std::int64_t rtBegin, std::int64_t rtEnd, SEND_TYPE eSendType) override;
    HRESULT IsRendering() override;
    HRESULT IsRenderingGroup(IParamConnectionGroup* pGroup) override;
    HRESULT AddRenderGroup(IParamConnectionGroup* pGroup) override;

    // IPersist, IPersistStream, IPersistStreamInit. The document writes its
    // chunk with the body of the current version only.
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT InitNew() override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

    // The aggregated parts, for code of this library.
    CConnections* Connections() const { return m_connections; }
    CConnectionGroups* Groups() const { return m_groups; }
    CGangs* Gangs() const { return m_gangs; }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    // Calls `visit` for each group of the document (a snapshot).
    template <class Visit>
    HRESULT ForEachGroup(Visit visit);
    HRESULT FlushAllGroups();
    void GrowCapacity(std::uint32_t returned);

    AutomationLockRef m_lock = MakeAutomationLock();
    CDebugLog m_log;

    std::atomic<std::int32_t> m_automationMode{AUTOMATION_MODE_READWRITE};
    std::atomic<std::int32_t> m_recordMode{AUTOMATION_RECORDMODE_TOUCH};
    std::int32_t m_renderMode = AUTOMATION_RENDERMODE_ALL;
    std::int64_t m_punchIn = 0;
    std::int64_t m_punchOut = 0;
    std::int32_t m_loop = 0;
    std::int64_t m_loopStart = 0;
    std::int64_t m_loopEnd = 0;
    platform::com::ComPtr<ITimeConvert> m_timeServer;
    bool m_loaded = false;
    bool m_initialised = false;

    // The aggregated parts: each holds one reference of its own (released
    // through its non-delegating side), and answers through the document.
    CConnections* m_connections = nullptr;
    CConnectionGroups* m_groups = nullptr;
    CGangs* m_gangs = nullptr;

    // Renderer.
    std::int32_t m_renderState = kRenderIdle;
    std::set<IParamConnectionGroup*> m_renderList;  // one reference each
    _MP_ENVELOPE_SEGMENT* m_envelope = nullptr;     // task allocator; groups may reallocate
    std::uint32_t m_capacity = kInitialSegments;
    std::int64_t m_lastBegin = 0;
    std::int64_t m_lastEnd = 0;
    SEND_TYPE m_lastType = SEND_TYPE::SEND;
};
