// An automation document as a parameter connection sees it: its connection
// list, its group list and its container handles. It counts the calls a
// connection makes and answers with results the test chooses; the group
// search hands out the groups the test lists. Owned by the test (Release
// only counts). Test thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "interfaces/automation.h"

namespace vexil_test {

// An enumeration over a fixed list (references added as handed out).
template <class Enum, class Element>
class FakeListEnum final : public Enum {
public:
    // The list is the enumerator's own, but its pointers are plain and hold no references. The
    // elements must outlive the enumerator, or Next would call AddRef on a dead object.
    explicit FakeListEnum(std::vector<Element*> items) : m_items(std::move(items)) {}

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Hands out one element per call, whatever count is asked for. With two items, three calls
    // return S_OK, S_OK and S_FALSE; the last gives a null element and a fetched count of 0. The
    // fetched pointer may be null.
    HRESULT Next(std::uint32_t, Element** out, std::uint32_t* fetched) override {
        if (m_at >= m_items.size()) {
            *out = nullptr;
            if (fetched)
                *fetched = 0;
            return S_FALSE;
        }
        *out = m_items[m_at++];
        (*out)->AddRef();
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
    // Rewinds to the first element of the same list. The list was copied at construction, so later
    // changes to the document's vectors do not show up here.
    HRESULT Reset() override {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(Enum**) override { return E_NOTIMPL; }

private:
    std::vector<Element*> m_items;
    std::size_t m_at = 0;
    // Starts at 1: the creator's reference passes to whoever receives the enumerator, and that
    // caller's Release deletes it if nobody added another.
    std::atomic<ULONG> m_refs{1};
};

using FakeGroupEnum = FakeListEnum<IEnumParamConnectionGroups, IParamConnectionGroup>;
using FakeConnectionEnum = FakeListEnum<IEnumParamConnections, IParamConnection>;

// One object plays all three interfaces, and a single set of QueryInterface, AddRef and Release
// overrides serves them with one shared count. The answer fields are read at the time of each
// call, so a test can change them between calls. Calls are counted whether or not the chosen
// result is a failure.
class FakeAutomationDocument final : public IParamConnections,
                                     public IParamConnectionGroups,
                                     public IAutomationDoc {
public:
    // Answers chosen by the test.
    HRESULT addResult = S_OK;
    HRESULT updateLockResult = S_OK;
    HRESULT updateResult = S_OK;
    // Affects GetContainerHandle alone; CreateContainerHandle succeeds regardless. A failure here
    // lets a test drive a caller from a refused lookup to creating a handle.
    HRESULT getHandleResult = S_OK;
    INT handle = 40;
    INT containerNumber = 3;
    std::vector<IParamConnectionGroup*> found;  // what FindByAttribute hands out
    // What FindConnectionsByAttribute hands out, and the container number it
    // was last asked for.
    std::vector<IParamConnection*> foundConnections;
    INT connectionSearchNumber = 0;
    GUID connectionSearchContainer = GUID_NULL;
    GUID connectionSearchClass = GUID_NULL;
    // When not empty, the search hands out the connection of the parameter
    // number asked for (none for a number not listed).
    std::map<std::uint32_t, IParamConnection*> connectionsByParameter;
    // When not empty, the group search hands out the group of the parameter number asked for
    // (none for a number not listed); the attributes of the last group search.
    std::map<std::uint32_t, IParamConnectionGroup*> groupsByParameter;
    // Holds the last group search by value. The search receives pointers, which may not be valid
    // after the call, so the GUIDs themselves are copied.
    struct GroupSearch {
        GUID container;
        INT number;
        GUID containerGuid;
        GUID category;
        GUID categoryClsid;
        std::uint32_t parameter;
    } groupSearch{};
    // Null makes Create fail with E_OUTOFMEMORY, which is how a test reaches the caller's failure
    // path.
    IParamConnectionGroup* created = nullptr;   // what Create hands out
    std::vector<IParamConnectionGroup*> allGroups;         // what Enum lists
    std::vector<IParamConnectionGroup*> offsetableGroups;  // what EnumOffsetable lists
    std::uint32_t offsetModeCount = 0;
    HRESULT offsetModeCountResult = S_OK;
    std::vector<std::int32_t> defaultOffsetModesSet;

    // What the connections did.
    int adds = 0, removes = 0, updateLocks = 0, updates = 0;
    int documentCalls = 0;  // container handle and number calls
    int finds = 0, creates = 0;
    // Starts at 0, not 1, because the test's own hold is not counted. Back at 0 means that every
    // reference taken through this object was given back.
    std::atomic<long> refs{0};
    std::vector<std::pair<std::int64_t, std::int64_t>> nowMoves;  // SetNow (previous, now)

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered with the IParamConnections face, so queries made through different
        // faces yield the same pointer. Each static_cast matters: the bases sit at different
        // addresses, and a void pointer to the wrong one would call through the wrong method
        // table.
        if (riid == IID_IUnknown || riid == platform::com::uuidof<IParamConnections>())
            *ppv = static_cast<IParamConnections*>(this);
        else if (riid == platform::com::uuidof<IParamConnectionGroups>())
            *ppv = static_cast<IParamConnectionGroups*>(this);
        else if (riid == platform::com::uuidof<IAutomationDoc>())
            *ppv = static_cast<IAutomationDoc*>(this);
        else
            return E_NOINTERFACE;
        // Reached on success alone; an unknown interface returns earlier with a null output and no
        // reference to release.
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    // IParamConnections.
    HRESULT Add(IParamConnection*) override {
        ++adds;
        return addResult;
    }
    HRESULT Enum(IEnumParamConnections**) override { return E_NOTIMPL; }
    HRESULT Find(GUID*, IParamConnection**) override { return E_NOTIMPL; }
    HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t, LPWSTR,
                            IEnumParamConnections**, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT Remove(IParamConnection*) override {
        ++removes;
        return S_OK;
    }
    HRESULT Update(IParamConnection*) override {
        ++updates;
        return updateResult;
    }
    HRESULT UpdateLock(IParamConnection*) override {
        ++updateLocks;
        return updateLockResult;
    }

    // IParamConnectionGroups.
    HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup** out) override {
        ++creates;
        *out = created;
        if (!created)
            return E_OUTOFMEMORY;
        // The caller gets a reference of its own to release, while the test keeps the one it
        // already had.
        created->AddRef();
        return S_OK;
    }
    HRESULT Delete(IParamConnectionGroup*) override { return E_NOTIMPL; }
    // Every group and the offsetable ones, as the test lists them.
    HRESULT Enum(IEnumParamConnectionGroups** out) override {
        *out = new FakeGroupEnum(allGroups);
        return S_OK;
    }
    HRESULT EnumOffsetable(IEnumParamConnectionGroups** out) override {
        *out = new FakeGroupEnum(offsetableGroups);
        return S_OK;
    }
    HRESULT GetRecordEnabledCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetOffsetModeCount(std::uint32_t* count) override {
        *count = offsetModeCount;
        // The count is written even when the chosen result is a failure, so a test can check that
        // the caller goes by the result and not by the number.
        return offsetModeCountResult;
    }
    HRESULT EnumRecordEnabled(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    HRESULT Find(GUID*, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT FindByAttribute(GUID*, GUID* container, INT number, GUID* containerGuid, GUID* category,
                            GUID* categoryClsid, GUID*, std::uint32_t parameter, LPWSTR,
                            IEnumParamConnectionGroups** out, std::uint32_t* count) override {
        ++finds;
        // A null pointer is recorded as GUID_NULL, so the record does not tell a missing argument
        // from one that holds GUID_NULL.
        groupSearch = {container ? *container : GUID_NULL, number, containerGuid ? *containerGuid : GUID_NULL,
                       category ? *category : GUID_NULL, categoryClsid ? *categoryClsid : GUID_NULL, parameter};
        std::vector<IParamConnectionGroup*> list = found;
        // A filled map overrides the plain list. With found holding A and the map holding 7 to B,
        // a search for parameter 7 gives B and one for 8 gives nothing; A is not handed out.
        if (!groupsByParameter.empty()) {
            list.clear();
            if (const auto it = groupsByParameter.find(parameter); it != groupsByParameter.end())
                list.push_back(it->second);
        }
        *out = new FakeGroupEnum(list);
        *count = static_cast<std::uint32_t>(list.size());
        // S_FALSE still passes SUCCEEDED, and the caller has received an enumerator over an empty
        // list that it must release.
        return list.empty() ? S_FALSE : S_OK;
    }
    HRESULT FindConnectionsByAttribute(GUID*, GUID* container, INT number, GUID*, GUID*,
                                       GUID* categoryClsid, GUID*, std::uint32_t parameter,
                                       LPWSTR, IEnumParamConnections** out,
                                       std::uint32_t* count) override {
        connectionSearchNumber = number;
        // The container and class are stored only when given. After a search that passes null they
        // still show the values of an earlier search, unlike the number, which is replaced each
        // time.
        if (container)
            connectionSearchContainer = *container;
        if (categoryClsid)
            connectionSearchClass = *categoryClsid;
        std::vector<IParamConnection*> connections = foundConnections;
        // Same rule as in the group search: once the map has an entry, foundConnections is
        // ignored, even for a parameter number that the map lacks.
        if (!connectionsByParameter.empty()) {
            const auto it = connectionsByParameter.find(parameter);
            connections.clear();
            if (it != connectionsByParameter.end())
                connections.push_back(it->second);
        }
        *out = new FakeConnectionEnum(connections);
        *count = static_cast<std::uint32_t>(connections.size());
        return connections.empty() ? S_FALSE : S_OK;
    }
    HRESULT PunchIn(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT PunchOut(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT SetNow(std::int64_t previous, std::int64_t now) override {
        nowMoves.push_back({previous, now});
        return S_OK;
    }
    HRESULT Snapshot(SNAPSHOT_TYPE) override { return E_NOTIMPL; }
    HRESULT GetTimeoutPunchEnable(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetTimeoutPunchEnable(std::int32_t) override { return E_NOTIMPL; }
    HRESULT SetDefaultOffsetMode(std::int32_t mode) override {
        defaultOffsetModesSet.push_back(mode);
        return S_OK;
    }
    // Answers 0 whatever SetDefaultOffsetMode was given; the modes set are seen in
    // defaultOffsetModesSet.
    HRESULT GetDefaultOffsetMode(std::int32_t* mode) override {
        *mode = 0;
        return S_OK;
    }

    // IAutomationDoc: container handles; the rest is not asked.
    HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
    HRESULT GetAutomationMode(AUTOMATION_MODE*) override { return E_NOTIMPL; }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE mode) override {
        renderMode = mode;
        return S_OK;
    }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
    HRESULT SetLoopProperties(std::int32_t loop, std::int64_t start, std::int64_t end) override {
        // Keeps the last call only, replacing all three values together.
        loopSet = {loop, start, end};
        return S_OK;
    }
    HRESULT GetLoopProperties(std::int32_t*, std::int64_t*, std::int64_t*) override {
        return E_NOTIMPL;
    }
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE mode) override {
        // Logs each call, repeats included, while recordMode holds the current value that
        // GetRecordMode returns. Setting a mode and then restoring the old one leaves recordMode
        // as it was but adds two entries here.
        recordModesSet.push_back(mode);
        recordMode = mode;
        return S_OK;
    }
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE* mode) override {
        *mode = recordMode;
        return S_OK;
    }
    HRESULT SetPunchIn(std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetPunchOut(std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetPunchIn(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetPunchOut(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetTimeServer(ITimeConvert*) override { return E_NOTIMPL; }
    HRESULT GetTimeServer(ITimeConvert**) override { return E_NOTIMPL; }
    HRESULT CreateContainerHandle(GUID*, INT, INT* out) override {
        // Shares its counter with the two lookups below, so documentCalls gives their total and
        // not which was made. The handle is the same for every container and number.
        ++documentCalls;
        *out = handle;
        return S_OK;
    }
    HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
    HRESULT GetContainerHandle(GUID*, INT, INT* out) override {
        ++documentCalls;
        *out = handle;
        return getHandleResult;
    }
    HRESULT GetContainerNumber(GUID*, INT, INT* out) override {
        ++documentCalls;
        *out = containerNumber;
        return S_OK;
    }
    HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }

    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
    // What the engine's automation link set.
    AUTOMATION_RENDERMODE renderMode = AUTOMATION_RENDERMODE_TRACK;
    // The -1 values mark that no loop was set, so a call that passes 0, 0, 0 can be told from no
    // call.
    struct LoopSet {
        std::int32_t loop = -1;
        std::int64_t start = -1;
        std::int64_t end = -1;
    } loopSet;
    std::vector<AUTOMATION_RECORDMODE> recordModesSet;
};

}  // namespace vexil_test
