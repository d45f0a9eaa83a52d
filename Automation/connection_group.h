// CConnectionGroup: the connection group that ties together the program's
// parameter connections that drive one automatable parameter. It binds them
// (taking over saved attribute records that match), passes values between
// them and to its gang, reports a display text and a default value, and
// renders its envelope to the other connections window by window. It saves
// itself as a chunk of versions 1 to 3 (the whole state in version 3) while a
// connection is bound, and reads every stored version back.
//
// Threads: any. Every member runs under the document's recursive lock (see
// automation_lock.h), including its calls out to connections, the document,
// the collection and the gang. The program's connections are called with that
// lock held, often on the automation pump thread, so a connection must never
// wait there for the user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "Automation/connection_attributes.h"
#include "Automation/group_owner.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/automation.h"

struct GroupBody;

// Source markers that Notify, PunchIn and PunchOut accept in place of a
// connection; they are never dereferenced.
inline IParamConnection* const kSourceOutside = reinterpret_cast<IParamConnection*>(-1);
inline IParamConnection* const kSourceSetNow = reinterpret_cast<IParamConnection*>(-2);
inline IParamConnection* const kSourceGang = reinterpret_cast<IParamConnection*>(-3);

class CConnectionGroup final : public CComponentObject<CConnectionGroup, IParamConnectionGroup>,
                               public IParamConnectionGroupScrub,
                               public ITimerCallback,
                               public CZrbPersistStream {
public:
    using Base = CComponentObject<CConnectionGroup, IParamConnectionGroup>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 3;
    static constexpr std::uint16_t kPersistLowestVersion = 1;

    // Value states.
    static constexpr std::uint32_t kValueNone = 0;
    static constexpr std::uint32_t kValueReset = 1;
    static constexpr std::uint32_t kValueLive = 2;
    static constexpr std::uint32_t kValueEnvelope = 3;
    // Render states.
    static constexpr std::uint32_t kRenderIdle = 0;
    static constexpr std::uint32_t kRendering = 1;
    static constexpr std::uint32_t kRenderEnding = 2;
    // GetAutomationValueAt: the success code that means "no envelope".
    static constexpr HRESULT kNoEnvelope = 2;
    static constexpr std::int64_t kEndOfTime = INT64_MAX;

    CConnectionGroup();
    ~CConnectionGroup() override;

    // How the collection makes a group: SetOwner, SetGroupID and, when a name
    // is given, SetName.
    static HRESULT Create(IConnectionGroupOwner* owner, const GUID& id, const WCHAR* name,
                          CConnectionGroup** ppGroup);

    // Every base derives from IUnknown; one identity answers for all.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IParamConnectionGroup
    HRESULT GetID(GUID* pID) override;
    HRESULT GetName(LPWSTR* ppwsz) override;
    HRESULT SetName(LPWSTR pwsz) override;
    HRESULT Advise(IParamConnection* pConn) override;
    HRESULT Unadvise(IParamConnection* pConn) override;
    HRESULT UnadviseEx(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) override;
    HRESULT DeleteAttributes() override;
    HRESULT MergeFrom(IParamConnectionGroup* pGroup) override;
    HRESULT GetConnectionCount(std::uint32_t* pulConnections) override;
    HRESULT EnumParamConnections(IEnumParamConnections** ppEnum) override;
    HRESULT FindAttributes(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                           GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                           GUID* pParameterType, std::uint32_t dwParameterNum,
                           CONNECTION_ATTRIBUTES** ppAttributes, std::uint32_t* pulCount) override;
    HRESULT GetValue(double* pdValue) override;
    HRESULT GetOffsetValue(double* pdValue) override;
    HRESULT GetCurrentValue(double* pdValue) override;
    HRESULT GetValueAt(std::int64_t rt, double* pdValue) override;
    HRESULT GetAutomationValueAt(std::int64_t* prt, double* pdValue) override;
    HRESULT SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) override;
    HRESULT EnableGroup(std::int32_t bEnabled) override;
    HRESULT IsGroupEnabled() override;
    HRESULT InitRender() override;
    HRESULT EndRender() override;
    HRESULT Notify(IParamConnection* pConn, double dValue, std::int32_t bForceNotify) override;
    HRESULT NotifyEx(IParamConnection* pConn, double dEnvelopeValue, double dValueOffset) override;
    HRESULT Reset(IParamConnection* pConn) override;
    HRESULT AddEnvelope(IParamConnection* pConn, std::uint32_t cPoints,
                        _MP_ENVELOPE_SEGMENT* pEnvelope, std::int64_t refTimeStart,
                        std::int64_t refTimeEnd) override;
    HRESULT FlushEnvelope(IParamConnection* pConn, std::int64_t refTimeStart,
                          std::int64_t refTimeEnd) override;
    HRESULT SendEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                         std::uint32_t* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                         SEND_TYPE eSendType) override;
    HRESULT ResendEnvelope(IParamConnection* pConn, std::int64_t refTimeStart) override;
    HRESULT EnableRecord(std::int32_t bEnabled) override;
    HRESULT IsRecordEnabled() override;
    HRESULT InitRecord() override;
    HRESULT EndRecord() override;
    HRESULT PunchIn(IParamConnection* pConn, std::int64_t refTimeStart, PUNCH_TYPE ePunch) override;
    HRESULT PunchOut(IParamConnection* pConn, std::int64_t refTimeEnd, PUNCH_TYPE ePunch) override;
    HRESULT SetTimeoutPunch(IParamConnection* pConn, std::int32_t bState,
                            INT nTimeoutMilisecs) override;
    HRESULT GetTimeoutPunch(IParamConnection* pConn, std::int32_t* pbState,
                            INT* pnTimeoutMilisecs) override;
    HRESULT Snapshot() override;
    HRESULT GetGang(IParamGang** ppGang) override;
    HRESULT SetGang(IParamGang* pGang) override;
    HRESULT GetMappedMin(double* pdMin) override;
    HRESULT SetMappedMin(double dMin) override;
    HRESULT GetMappedMax(double* pdMax) override;
    HRESULT SetMappedMax(double dMax) override;
    HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;
    HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;
    HRESULT SetNotifyMode(std::int32_t bIsOffsetMode) override;
    HRESULT GetNotifyMode(std::int32_t* pbIsOffsetMode) override;
    HRESULT SetInitialOffset(double dValue) override;
    HRESULT HasEnvelope() override;

    // IParamConnectionGroupScrub
    HRESULT SetScrubState(std::int32_t nState) override;
    HRESULT GetScrubState(std::int32_t* pnState) override;

    // ITimerCallback (handed to the time server's SetTimer only).
    HRESULT TimeExpired(void* vpCookie) override;

    // Operations of the collection.
    IParamConnectionGroup* GetGroupInterface() { return this; }
    // The text shown for a group without a name (CoTaskMem; S_FALSE and null
    // when there is none).
    HRESULT GetDisplayText(LPWSTR* ppwsz);
    // The value reported before any live value exists; S_FALSE and the output
    // untouched when no connection offers one.
    HRESULT GetDefaultValue(double* pdValue);
    // Once, before the group is handed to anyone: the group then shares the
    // document's lock.
    HRESULT SetOwner(IConnectionGroupOwner* pOwner);
    HRESULT HasMatchingAttributes(const CConnectionAttributes& filter);
    // Appends, without references, the bound connections whose records match.
    HRESULT CollectMatchingConnections(const CConnectionAttributes& filter,
                                       std::vector<IParamConnection*>& list);
    HRESULT SetGroupID(const GUID* pID);

    // IPersist, IPersistStream, IPersistStreamInit. Save writes nothing at
    // all while no connection is bound; a load gives the group the stored
    // value, range, switches and name, attaches it to its stored gang, raises
    // the collection's counts for its stored modes and enters the stored
    // attribute records as unbound, so that connections advised later bind
    // by attributes.
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT Save(IStream* stream, BOOL clearDirty) override;
    HRESULT Load(IStream* stream) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    using Connections = std::map<GUID, platform::com::ComPtr<IParamConnection>, GuidLess>;
    using Records = std::multimap<GUID, std::unique_ptr<CConnectionAttributes>, GuidLess>;
    struct Member {
        GUID id;
        platform::com::ComPtr<IParamConnection> conn;
    };

    // The members in table order, each held by a reference: what a walk calls into stays alive
    // and in the list even if a call changes the table. One list is kept and shared by every
    // walk until the table changes, so a value passed to the members copies nothing.
    class MemberList {
    public:
        explicit MemberList(std::shared_ptr<const std::vector<Member>> list) : m_list(std::move(list)) {}
        std::vector<Member>::const_iterator begin() const { return m_list->begin(); }
        std::vector<Member>::const_iterator end() const { return m_list->end(); }
        std::size_t size() const { return m_list->size(); }
        const Member& operator[](std::size_t i) const { return (*m_list)[i]; }

    private:
        std::shared_ptr<const std::vector<Member>> m_list;
    };

    std::unique_lock<AutomationLock> Lock() const;
    MemberList Members() const;  // lock held
    // After every change to m_connections (lock held).
    void MembersChanged() { m_memberList.reset(); }
    HRESULT Document(platform::com::ComPtr<IAutomationDoc>* doc) const;
    HRESULT TimeServer(platform::com::ComPtr<ITimeConvert>* ts) const;
    HRESULT Now(std::int64_t* now) const;
    // GUID_NULL for null and for the markers, else the source's GetID.
    static HRESULT SourceId(IParamConnection* source, GUID* id);
    static bool IsMarker(IParamConnection* p);
    bool IsBound(const GUID& id) const { return id != GUID_NULL && m_connections.count(id) != 0; }
    void StoreNotifiedValue(double value);
    HRESULT DefaultFallback(double* pdValue);
    void ComputeLoopJump();
    HRESULT FlushToConnections(IParamConnection* pConn, std::int64_t start, std::int64_t end);
    HRESULT SendWindow(IParamConnection* pConn, std::int64_t start, std::int64_t end,
                       std::int64_t reportedStart, std::uint32_t prefilled);
    void MarkDirty() { CZrbPersistStream::SetDirty(TRUE); }
    // The saved state; the records in the table's order.
    HRESULT SavedBody(GroupBody* body) const;
    // Takes over a body read from a stream of `version`.
    HRESULT ApplyBody(const GroupBody& body, int version);
    bool HoldsRecordOfType(const GUID& type) const;
    // Record-armed with the collection's count following it.
    void SetRecordArmed(bool armed);
    void PassPunchToGang(bool in, std::int64_t refTime, PUNCH_TYPE ePunch);

    AutomationLockRef m_lock = MakeAutomationLock();
    GUID m_id = GUID_NULL;
    std::optional<std::u16string> m_name;
    platform::com::ComPtr<IConnectionGroupOwner> m_owner;
    Connections m_connections;
    mutable std::shared_ptr<const std::vector<Member>> m_memberList;  // built by Members()
    Records m_records;
    platform::com::ComPtr<IParamConnectionEnvelope> m_envelope;
    // 1 while the program scrubs the project, else 0.
    std::int32_t m_scrubState = 0;
    platform::com::ComPtr<IParamGang> m_gang;
    bool m_enabled = true;
    bool m_recordArmed = false;
    bool m_envelopeAuthority = true;
    std::uint32_t m_valueState = kValueNone;
    double m_value = 0.0;
    std::int64_t m_valueTime = 0;
    std::int32_t m_punchInCount = 0;
    double m_punchValue = 0.0;
    std::uint32_t m_renderState = kRenderIdle;
    std::int32_t m_loop = 0;
    std::int64_t m_loopStart = 0;
    std::int64_t m_loopEnd = 0;
    double m_loopStartValue = 0.0;
    bool m_loopJump = false;
    std::int64_t m_sentUpTo = 0;
    std::uint32_t m_resendCount = 0;
    _MP_ENVELOPE_SEGMENT* m_resendBuffer = nullptr;
    double m_mappedMin = 0.0;
    double m_mappedMax = 1.0;
    platform::com::ComPtr<IParamConnection> m_timeoutConn;
    std::int32_t m_timeout = 750;
    std::atomic<std::int32_t> m_timeoutActive{0};
    bool m_offsetMode = false;
    bool m_deferredOffsetMode = false;
    mutable std::mutex m_offsetLock;  // leaf lock of the offset value
    double m_offsetValue = -1.0;
    double m_initialOffset = -1.0;
};
