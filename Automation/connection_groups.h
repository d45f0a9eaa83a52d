// CConnectionGroups: the document's collection of connection groups,
// aggregated into the automation document, which answers
// IParamConnectionGroups through it and saves it inside its own chunk. It
// creates groups, keeps the GUID table of live groups, the table of retained
// groups and the index of every group's attribute records, and offers the
// enumerations, searches, counts, switches and fan-outs that the document,
// its renderer and the transport use. Any thread; every member runs under the
// document's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "Automation/connection_attributes.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/automation.h"

class CConnectionGroup;
class CGroupOwnerLink;

class CConnectionGroups final : public CComponentObject<CConnectionGroups, IParamConnectionGroups>,
                                public CZrbPersistStream {
public:
    using Base = CComponentObject<CConnectionGroups, IParamConnectionGroups>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 0;

    explicit CConnectionGroups(AutomationLockRef lock);
    ~CConnectionGroups() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IParamConnectionGroups
    HRESULT Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) override;
    HRESULT Delete(IParamConnectionGroup* pObject) override;
    HRESULT Enum(IEnumParamConnectionGroups** ppEnum) override;
    HRESULT EnumOffsetable(IEnumParamConnectionGroups** ppEnum) override;
    HRESULT GetRecordEnabledCount(std::uint32_t* pulRecordEnabled) override;
    HRESULT GetOffsetModeCount(std::uint32_t* pulOffsetModeCount) override;
    HRESULT EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) override;
    HRESULT Find(GUID* pID, IParamConnectionGroup** ppObject) override;
    HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                            GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                            GUID* pParameterType, std::uint32_t dwParameterNum,
                            LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum,
                            std::uint32_t* pulCount) override;
    HRESULT FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                       GUID* pContainerGUID, GUID* pCategoryID,
                                       GUID* pCategoryClsid, GUID* pParameterType,
                                       std::uint32_t dwParameterNum, LPWSTR pwszParameterName,
                                       IEnumParamConnections** ppEnum,
                                       std::uint32_t* pulCount) override;
    HRESULT PunchIn(std::int64_t refTimeStart, PUNCH_TYPE ePunch) override;
    HRESULT PunchOut(std::int64_t refTimeEnd, PUNCH_TYPE ePunch) override;
    HRESULT SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) override;
    HRESULT Snapshot(SNAPSHOT_TYPE eSnapshotType) override;
    HRESULT GetTimeoutPunchEnable(std::int32_t* pbEnableState) override;
    HRESULT SetTimeoutPunchEnable(std::int32_t bEnableState) override;
    HRESULT SetDefaultOffsetMode(std::int32_t bOffsetDefault) override;
    HRESULT GetDefaultOffsetMode(std::int32_t* pbOffsetDefault) override;

    // Persistence: saved only inside the document's chunk.
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT InitNew() override { return S_OK; }
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

    // Enters a live group under its GUID (no reference: a group takes itself
    // out with Delete when it is destroyed). E_INVALIDARG for a GUID in use.
    HRESULT AddGroup(const GUID& id, IParamConnectionGroup* group);
    // Makes a group owned by this collection: a fresh GUID when pID is null
    // or GUID_NULL, E_INVALIDARG for a GUID in use. The caller gets the one
    // reference.
    HRESULT CreateGroup(const GUID* pID, const WCHAR* pwsz, CConnectionGroup** ppGroup);

    // What groups ask of their owner (reached through a small link object, so
    // that a group never holds the document alive; see the .cpp).
    HRESULT GetDocument(IAutomationDoc** ppDoc);
    HRESULT RegisterAttributes(const CConnectionAttributes& record, IParamConnectionGroup* group);
    HRESULT UnregisterAttributes(const CConnectionAttributes& record, IParamConnectionGroup* group);
    HRESULT RemoveGroupByKey(const GUID* pID);
    HRESULT AddGroupByKey(const GUID* pID, IParamConnectionGroup* group);
    HRESULT DeleteGroup(const GUID& id, IParamConnectionGroup* group);
    AutomationLockRef GetDocumentLock() const { return m_lock; }

    // Number of entries in the attribute index and in the retained table.
    std::size_t IndexSize() const;
    std::size_t RetainedCount() const;
    // The counts that groups raise and lower as they are armed or switched
    // to offset mode; never below 0.
    void ChangeRecordEnabledCount(bool increase);
    void ChangeOffsetModeCount(bool increase);

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    struct Entry {
        IParamConnectionGroup* group = nullptr;
        CConnectionGroup* impl = nullptr;  // null for groups entered with AddGroup
    };
    // One node per entry, so that entering or removing one never moves the
    // others.
    struct IndexEntry {
        // Spelled out because emplace builds the entry from parentheses,
        // which not every compiler accepts for an aggregate yet.
        IndexEntry(const CConnectionAttributes& k, const CConnectionAttributes& r,
                   IParamConnectionGroup* g)
            : key(k), keyFields(key.GetFields()), record(r), fields(record.GetFields()), group(g) {}
        CConnectionAttributes key;
        // The key's fields, read once for the index's comparisons, which then
        // take no lock.
        CConnectionAttributes::Fields keyFields;
        CConnectionAttributes record;
        // The record's fields, read once: an entry never changes while it is
        // in the index, and a search tests every entry without taking each
        // record's lock.
        CConnectionAttributes::Fields fields;
        IParamConnectionGroup* group = nullptr;
        // Grows along the index order: a search that reads only some entries
        // gives its groups in the order a walk of the whole index would.
        mutable std::uint64_t rank = 0;
    };
    // The attribute order of the keys; a new entry goes behind those with an
    // equal key.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(const IndexEntry& a, const IndexEntry& b) const;
        bool operator()(const IndexEntry& a, const CConnectionAttributes::Fields& key) const;
        bool operator()(const CConnectionAttributes::Fields& key, const IndexEntry& b) const;
    };
    using Index = std::multiset<IndexEntry, KeyLess>;
    // Gives a new entry a rank between its neighbours' (all are renumbered
    // when they leave no room).
    void RankEntry(Index::iterator it);
    // The entries a search for `container` must test: those of that container
    // and those of any container, in index order.
    std::vector<const IndexEntry*> EntriesForContainer(std::int32_t container) const;
    template <class Pick>
    HRESULT EnumWhere(IEnumParamConnectionGroups** ppEnum, Pick pick);
    // Decides whether a group goes into the saved list (S_OK), stays out
    // (S_FALSE), or the save fails.
    HRESULT ShouldSave(IAutomationDoc* doc, const Entry& entry);
    HRESULT BuildFilter(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                        GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                        GUID* pParameterType, std::uint32_t dwParameterNum,
                        LPWSTR pwszParameterName, bool anySuccess, CConnectionAttributes* filter);

    AutomationLockRef m_lock;
    CGroupOwnerLink* m_link = nullptr;  // counted
    std::map<GUID, Entry, GuidLess> m_groups;
    std::map<GUID, platform::com::ComPtr<IParamConnectionGroup>, GuidLess> m_retained;
    Index m_index;
    // The index entries by their record's container handle, so that binding a
    // connection reads the entries of its own container and not all of them.
    std::unordered_map<std::int32_t, std::vector<const IndexEntry*>> m_byContainer;
    std::atomic<std::int32_t> m_recordEnabled{0};
    std::atomic<std::int32_t> m_offsetMode{0};
    std::uint32_t m_timeoutPunchEnable = 1;
    std::uint32_t m_defaultOffsetMode = 0;
};
