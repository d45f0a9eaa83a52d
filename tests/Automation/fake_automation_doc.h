// A stand-in for the automation document where the engine only needs its
// container handles: handles are container numbers plus kHandleOffset, so a
// test can see every conversion; chosen numbers have no handle yet. It also
// answers the connection, group and gang faces with inert stand-ins unless a
// test refuses one. Owned by the test (Release never deletes, but references
// are counted so a test can see none are left); the test's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/persist.h"

namespace automation_test {

class FakeAutomationDoc final : public IAutomationDoc {
public:
    static constexpr INT kHandleOffset = 1000;

    // Faces QueryInterface refuses with E_NOINTERFACE.
    bool refuseConnections = false;
    bool refuseGroups = false;
    bool refuseGangs = false;
    // Lets connections join the document (add, remove, update), so that an
    // object can hold a connection and set its attributes; groups stay
    // inert, so binding one still fails.
    bool acceptConnections = false;
    // References handed out and not yet released, over the document and its
    // faces together.
    int references = 0;
    // Answers the persistence face whose InitNew starts the document afresh
    // (as an imported file asks); off, the face is refused.
    bool offerFreshStart = false;
    int initNewCalls = 0;
    // Keeps the record mode and the punch times and answers them back; off, reading them is
    // E_NOTIMPL and the punch setters keep nothing.
    bool keepsRecordSettings = false;
    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0;

    std::set<INT> numbersWithoutHandle;  // GetContainerHandle answers S_FALSE
    HRESULT getHandleResult = S_OK;      // a failure to report instead
    HRESULT createHandleResult = S_OK;
    int getHandleCalls = 0;
    int createHandleCalls = 0;
    int getNumberCalls = 0;
    // The last default offset mode the groups were given; -1 before any.
    std::int32_t defaultOffsetMode = -1;
    // Every default offset mode set through the groups face, in order.
    std::vector<std::int32_t> defaultOffsetModes;
    std::vector<AUTOMATION_RECORDMODE> recordModes;
    // The groups' now-time moves, as (previous, now) reference times.
    std::vector<std::pair<std::int64_t, std::int64_t>> groupNowMoves;
    // When set, the group search hands out the group this answers for (container number,
    // parameter type, parameter number), none for null; unset, the search is not implemented.
    std::function<IParamConnectionGroup*(INT, const GUID&, std::uint32_t)> groupOf;

    static INT HandleOf(INT number) {
        return number == kNoContainer ? number : number + kHandleOffset;
    }
    // Numbers this close to the top have no handle and cannot be given one
    // (their handle would not fit), as a stored number may be anything.
    static bool HasRoom(INT number) {
        return number == kNoContainer || number <= INT32_MAX - kHandleOffset;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IAutomationDoc>()) {
            *ppv = static_cast<IAutomationDoc*>(this);
        } else if (riid == platform::com::uuidof<IParamConnections>() && !refuseConnections) {
            *ppv = static_cast<IParamConnections*>(&m_connections);
        } else if (riid == platform::com::uuidof<IParamConnectionGroups>() && !refuseGroups) {
            *ppv = static_cast<IParamConnectionGroups*>(&m_groups);
        } else if (riid == platform::com::uuidof<IParamGangs>() && !refuseGangs) {
            *ppv = static_cast<IParamGangs*>(&m_gangs);
        } else if (riid == platform::com::uuidof<IPersistStreamInit>() && offerFreshStart) {
            *ppv = static_cast<IPersistStreamInit*>(&m_freshStart);
        } else {
            return E_NOINTERFACE;
        }
        ++references;
        return S_OK;
    }
    ULONG AddRef() override {
        ++references;
        return 2;
    }
    ULONG Release() override {
        --references;
        return 1;
    }

    HRESULT CreateContainerHandle(GUID* category, INT number, INT* handle) override {
        ++createHandleCalls;
        if (FAILED(createHandleResult))
            return createHandleResult;
        if (!HasRoom(number))
            return E_FAIL;
        *handle = HandleOf(number);
        return S_OK;
    }
    HRESULT GetContainerHandle(GUID* category, INT number, INT* handle) override {
        ++getHandleCalls;
        if (FAILED(getHandleResult))
            return getHandleResult;
        if (numbersWithoutHandle.count(number) || !HasRoom(number))
            return S_FALSE;
        *handle = HandleOf(number);
        return S_OK;
    }
    HRESULT GetContainerNumber(GUID* category, INT handle, INT* number) override {
        ++getNumberCalls;
        *number = handle == kNoContainer ? handle : handle - kHandleOffset;
        return S_OK;
    }

    // Not used by the code under test.
    HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
    HRESULT GetAutomationMode(AUTOMATION_MODE*) override { return E_NOTIMPL; }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
    HRESULT SetLoopProperties(std::int32_t, std::int64_t, std::int64_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetLoopProperties(std::int32_t*, std::int64_t*, std::int64_t*) override {
        return E_NOTIMPL;
    }
    // Every record mode set, in order.
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE mode) override {
        recordModes.push_back(mode);
        recordMode = mode;
        return S_OK;
    }
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE* mode) override {
        if (!keepsRecordSettings)
            return E_NOTIMPL;
        *mode = recordMode;
        return S_OK;
    }
    HRESULT SetPunchIn(std::int64_t at) override { return KeepPunch(&punchIn, at); }
    HRESULT SetPunchOut(std::int64_t at) override { return KeepPunch(&punchOut, at); }
    HRESULT GetPunchIn(std::int64_t* at) override { return ReadPunch(punchIn, at); }
    HRESULT GetPunchOut(std::int64_t* at) override { return ReadPunch(punchOut, at); }
    HRESULT KeepPunch(std::int64_t* field, std::int64_t at) {
        if (!keepsRecordSettings)
            return E_NOTIMPL;
        *field = at;
        return S_OK;
    }
    HRESULT ReadPunch(std::int64_t field, std::int64_t* at) const {
        if (!keepsRecordSettings)
            return E_NOTIMPL;
        *at = field;
        return S_OK;
    }
    // Keeps the server it is given (not counted) and hands it back.
    HRESULT SetTimeServer(ITimeConvert* server) override {
        timeServer = server;
        return S_OK;
    }
    HRESULT GetTimeServer(ITimeConvert** out) override {
        if (!out)
            return E_POINTER;
        *out = timeServer;
        if (!timeServer)
            return E_FAIL;
        timeServer->AddRef();
        return S_OK;
    }
    ITimeConvert* timeServer = nullptr;
    HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
    HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }

private:
    // The faces share the document's reference count and answer nothing.
    template <class Face>
    class InertFace : public Face {
    public:
        explicit InertFace(FakeAutomationDoc& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return m_owner.QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return m_owner.AddRef(); }
        ULONG Release() override { return m_owner.Release(); }

    protected:
        FakeAutomationDoc& Owner() { return m_owner; }

    private:
        FakeAutomationDoc& m_owner;
    };

    class Connections final : public InertFace<IParamConnections> {
    public:
        using InertFace::InertFace;
        HRESULT Add(IParamConnection*) override { return Accepted(); }
        HRESULT Enum(IEnumParamConnections**) override { return E_NOTIMPL; }
        HRESULT Find(GUID*, IParamConnection**) override { return E_NOTIMPL; }
        HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t,
                                LPWSTR, IEnumParamConnections**, std::uint32_t*) override {
            return E_NOTIMPL;
        }
        HRESULT Remove(IParamConnection*) override { return Accepted(); }
        HRESULT Update(IParamConnection*) override { return Accepted(); }
        HRESULT UpdateLock(IParamConnection*) override { return Accepted(); }

    private:
        HRESULT Accepted() { return Owner().acceptConnections ? S_OK : E_NOTIMPL; }
    };

    class Gangs final : public InertFace<IParamGangs> {
    public:
        using InertFace::InertFace;
        HRESULT Create(GUID*, LPWSTR, IParamGang**) override { return E_NOTIMPL; }
        HRESULT Delete(IParamGang*) override { return E_NOTIMPL; }
        HRESULT Enum(IEnumParamGangs**) override { return E_NOTIMPL; }
        HRESULT Find(GUID*, IParamGang**) override { return E_NOTIMPL; }
    };

    // The groups one search found (references added as handed out); deletes itself.
    class FoundGroups final : public IEnumParamConnectionGroups {
    public:
        explicit FoundGroups(std::vector<IParamConnectionGroup*> groups) : m_groups(std::move(groups)) {}
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return ++m_refs; }
        ULONG Release() override {
            const ULONG left = --m_refs;
            if (left == 0)
                delete this;
            return left;
        }
        HRESULT Next(std::uint32_t, IParamConnectionGroup** out, std::uint32_t* fetched) override {
            const bool more = m_at < m_groups.size();
            *out = more ? m_groups[m_at++] : nullptr;
            if (*out)
                (*out)->AddRef();
            if (fetched)
                *fetched = more ? 1 : 0;
            return more ? S_OK : S_FALSE;
        }
        HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
        HRESULT Reset() override {
            m_at = 0;
            return S_OK;
        }
        HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }

    private:
        std::vector<IParamConnectionGroup*> m_groups;
        std::size_t m_at = 0;
        ULONG m_refs = 1;
    };

    class Groups final : public InertFace<IParamConnectionGroups> {
    public:
        explicit Groups(FakeAutomationDoc& owner) : InertFace(owner), m_doc(owner) {}
        HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup**) override { return E_NOTIMPL; }
        HRESULT Delete(IParamConnectionGroup*) override { return E_NOTIMPL; }
        HRESULT Enum(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
        HRESULT EnumOffsetable(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
        HRESULT GetRecordEnabledCount(std::uint32_t*) override { return E_NOTIMPL; }
        HRESULT GetOffsetModeCount(std::uint32_t*) override { return E_NOTIMPL; }
        HRESULT EnumRecordEnabled(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
        HRESULT Find(GUID*, IParamConnectionGroup**) override { return E_NOTIMPL; }
        HRESULT FindByAttribute(GUID*, GUID*, INT number, GUID*, GUID*, GUID*, GUID* parameter,
                                std::uint32_t parameterNumber, LPWSTR, IEnumParamConnectionGroups** out,
                                std::uint32_t* count) override {
            if (!m_doc.groupOf)
                return E_NOTIMPL;
            std::vector<IParamConnectionGroup*> found;
            if (IParamConnectionGroup* group = m_doc.groupOf(number, parameter ? *parameter : GUID_NULL,
                                                             parameterNumber))
                found.push_back(group);
            if (count)
                *count = static_cast<std::uint32_t>(found.size());
            if (out)
                *out = new FoundGroups(std::move(found));
            return S_OK;
        }
        HRESULT FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*,
                                           std::uint32_t, LPWSTR, IEnumParamConnections**,
                                           std::uint32_t*) override {
            return E_NOTIMPL;
        }
        HRESULT PunchIn(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
        HRESULT PunchOut(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
        HRESULT SetNow(std::int64_t previous, std::int64_t now) override {
            Owner().groupNowMoves.emplace_back(previous, now);
            return E_NOTIMPL;
        }
        HRESULT Snapshot(SNAPSHOT_TYPE) override { return E_NOTIMPL; }
        HRESULT GetTimeoutPunchEnable(std::int32_t*) override { return E_NOTIMPL; }
        HRESULT SetTimeoutPunchEnable(std::int32_t) override { return E_NOTIMPL; }
        HRESULT SetDefaultOffsetMode(std::int32_t mode) override {
            m_doc.defaultOffsetMode = mode;
            Owner().defaultOffsetModes.push_back(mode);
            return S_OK;
        }
        HRESULT GetDefaultOffsetMode(std::int32_t*) override { return E_NOTIMPL; }

    private:
        FakeAutomationDoc& m_doc;
    };

    class FreshStart final : public InertFace<IPersistStreamInit> {
    public:
        using InertFace::InertFace;
        HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
        HRESULT IsDirty() override { return S_FALSE; }
        HRESULT Load(IStream*) override { return E_NOTIMPL; }
        HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
        HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT InitNew() override {
            ++Owner().initNewCalls;
            return S_OK;
        }
    };

    Connections m_connections{*this};
    Groups m_groups{*this};
    Gangs m_gangs{*this};
    FreshStart m_freshStart{*this};
};

}  // namespace automation_test
