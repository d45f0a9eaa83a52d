// A gang of connection groups as the groups see it: Advise/Unadvise keep the
// member list, PropagateValue hands a value to every other member with the
// gang marker, under the document's lock as the real gang does. Owned by the
// test (Release never deletes); any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "Automation/automation_lock.h"
#include "Automation/connection_group.h"
#include "Automation/param_gang_internal.h"

namespace automation_test {

// Passes a value from one group to the others in its list and records the calls for a test to
// check. Nothing in the class adds to the list, so the test fills it directly; Unadvise takes
// groups out. Propagation and removal hold the same lock, so the list cannot shrink under a
// running loop.
class FakeGang final : public IParamGang, public IParamGangInternal {
public:
    explicit FakeGang(AutomationLockRef lock) : m_lock(std::move(lock)) {}

    std::vector<IParamConnectionGroup*> members;
    // Counts calls, not notifications: with three members, one call from a member adds 1 while two
    // groups are notified.
    std::atomic<int> propagations{0};
    std::vector<IParamConnectionGroup*> unadvised;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // IUnknown goes through the IParamGang base, so a caller asking for it gets the same
        // pointer each time, as COM identity requires.
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IParamGang>())
            *ppv = static_cast<IParamGang*>(this);
        else if (riid == platform::com::uuidof<IParamGangInternal>())
            *ppv = static_cast<IParamGangInternal*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT PropagateValue(IParamConnectionGroup* source, double value) override {
        std::lock_guard lock(*m_lock);
        ++propagations;
        // The source is skipped so its own value does not come back to it: with members A, B and C
        // and source B, A and C are notified.
        for (IParamConnectionGroup* g : members)
            if (g != source)
                g->Notify(kSourceGang, value, FALSE);
        return S_OK;
    }
    HRESULT PropagatePunchIn(IParamConnectionGroup*, std::int64_t, PUNCH_TYPE) override {
        return E_NOTIMPL;
    }
    HRESULT PropagatePunchOut(IParamConnectionGroup*, std::int64_t, PUNCH_TYPE) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(IParamConnectionGroup* g) override {
        std::lock_guard lock(*m_lock);
        unadvised.push_back(g);
        // Drops every entry equal to g; a group that is not listed changes nothing here, yet is
        // still recorded above and answered with S_OK.
        members.erase(std::remove(members.begin(), members.end(), g), members.end());
        return S_OK;
    }

    HRESULT GetID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT GetData(void**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetData(void*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetMappingMode(GANG_MAPPINGMODE*) override { return E_NOTIMPL; }
    HRESULT SetMappingMode(GANG_MAPPINGMODE) override { return E_NOTIMPL; }
    HRESULT Advise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT Attach(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }

private:
    AutomationLockRef m_lock;
};

}  // namespace automation_test
