// Stand-ins for what a connection group calls above it: the group collection
// (attribute index, retained groups, counts) and the automation document with
// its renderer (modes, loop, time server). The fields are set by the test;
// the collection records what the group asked of it. Owned by the test
// (Release never deletes). Calls may come from any thread; counts are atomic,
// the rest is set before threads start.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Automation/connection_attributes.h"
#include "Automation/group_owner.h"
#include "tests/support/fake_time_convert.h"

namespace automation_test {

// Lets a connection group run without a real collection or document: the document answers from
// plain fields, and the owner hands out that document and one lock while storing what is
// registered, retained and deleted. GetDocument on the owner leads to the document, and
// QueryInterface there leads to the renderer, which is the same object. The result fields let a
// test make chosen calls fail. Neither class counts references, so both objects must outlive the
// groups that use them.
class FakeGroupDoc final : public IAutomationDoc, public IAutomationRenderer {
public:
    AUTOMATION_MODE mode = AUTOMATION_MODE_READWRITE;
    HRESULT modeResult = S_OK;
    AUTOMATION_RENDERMODE renderMode = AUTOMATION_RENDERMODE_ALL;
    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
    std::int32_t loop = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    vexil_test::FakeTimeConvert time;
    ITimeConvert* timeServer = nullptr;  // replaces `time` when set
    HRESULT timeServerResult = S_OK;
    HRESULT isRendering = S_FALSE;
    HRESULT addRenderGroupResult = S_OK;
    std::vector<IParamConnectionGroup*> addedRenderGroups;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is reachable through both bases, so a direct cast would be ambiguous. Answering
        // it through the IAutomationDoc base gives the same pointer each time, which COM requires
        // for comparing object identity.
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IAutomationDoc>())
            *ppv = static_cast<IAutomationDoc*>(this);
        else if (riid == platform::com::uuidof<IAutomationRenderer>())
            *ppv = static_cast<IAutomationRenderer*>(this);
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetAutomationMode(AUTOMATION_MODE* p) override {
        *p = mode;
        // The mode is written even when modeResult is a failure, so the two fields can be set
        // independently.
        return modeResult;
    }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE* p) override {
        *p = renderMode;
        return S_OK;
    }
    HRESULT GetLoopProperties(std::int32_t* pb, std::int64_t* ps, std::int64_t* pe) override {
        *pb = loop;
        *ps = loopStart;
        *pe = loopEnd;
        return S_OK;
    }
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE* p) override {
        *p = recordMode;
        return S_OK;
    }
    HRESULT GetTimeServer(ITimeConvert** pp) override {
        // On failure *pp stays unwritten, so the caller has to look at the result before the
        // pointer.
        if (FAILED(timeServerResult))
            return timeServerResult;
        *pp = timeServer ? timeServer : &time;
        return S_OK;
    }

    // IAutomationRenderer
    HRESULT IsRendering() override { return isRendering; }
    HRESULT AddRenderGroup(IParamConnectionGroup* g) override {
        // Recorded before the result is returned, so a call that fails through
        // addRenderGroupResult still shows up in the list.
        addedRenderGroups.push_back(g);
        return addRenderGroupResult;
    }
    // A call to one of these comes back as a failure instead of passing for a quiet success.
    HRESULT Begin(std::int64_t) override { return E_NOTIMPL; }
    HRESULT End() override { return E_NOTIMPL; }
    HRESULT SEND(std::int64_t, std::int64_t, SEND_TYPE) override { return E_NOTIMPL; }
    HRESULT IsRenderingGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }

    // Not used by groups.
    HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
    HRESULT SetLoopProperties(std::int32_t, std::int64_t, std::int64_t) override {
        return E_NOTIMPL;
    }
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE) override { return E_NOTIMPL; }
    HRESULT SetPunchIn(std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetPunchOut(std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetPunchIn(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetPunchOut(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetTimeServer(ITimeConvert*) override { return E_NOTIMPL; }
    HRESULT CreateContainerHandle(GUID*, INT, INT*) override { return E_NOTIMPL; }
    HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
    // Handles are the container number plus 1000, so a handle mistaken for a number shows up in a
    // test. Number 3 becomes handle 1003, and GetContainerNumber turns 1003 back into 3.
    // kNoContainer passes through unchanged both ways; shifting it would make "no container" look
    // like a real one.
    HRESULT GetContainerHandle(GUID*, INT n, INT* h) override {
        *h = n == kNoContainer ? n : n + 1000;
        return S_OK;
    }
    HRESULT GetContainerNumber(GUID*, INT h, INT* n) override {
        *n = h == kNoContainer ? h : h - 1000;
        return S_OK;
    }
    HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }
};

class FakeGroupOwner final : public IConnectionGroupOwner {
public:
    FakeGroupDoc doc;
    AutomationLockRef lock = MakeAutomationLock();
    HRESULT registerResult = S_OK;
    bool timeoutPunch = false;
    std::atomic<int> offsetModeCount{0};
    std::atomic<int> recordEnabledCount{0};

    // The attribute index: one entry per registered record.
    std::vector<std::pair<CConnectionAttributes, IParamConnectionGroup*>> index;
    // Orders GUIDs by their raw bytes, which is enough for a map key but is not numeric order: on
    // a little-endian machine a GUID starting 00000100 sorts before one starting 00000001. GUID
    // has no padding, so equal ids compare equal.
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const {
            return std::memcmp(&a, &b, sizeof a) < 0;
        }
    };
    std::map<GUID, IParamConnectionGroup*, GuidLess> retained;
    std::vector<IParamConnectionGroup*> deleted;

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetDocument(IAutomationDoc** pp) override {
        *pp = &doc;
        return S_OK;
    }
    AutomationLockRef GetDocumentLock() override { return lock; }
    HRESULT RegisterAttributes(const CConnectionAttributes& r, IParamConnectionGroup* g) override {
        // A forced failure returns before the index is touched, so the index lists successful
        // registrations only.
        if (FAILED(registerResult))
            return registerResult;
        index.emplace_back(r, g);
        return S_OK;
    }
    HRESULT UnregisterAttributes(const CConnectionAttributes& r,
                                 IParamConnectionGroup* g) override {
        // Both the group and the attributes must match, so one group cannot remove another's equal
        // record. One entry goes per call: a record registered twice needs two calls. The return
        // right after erase matters, because the iterator is no longer valid.
        for (auto it = index.begin(); it != index.end(); ++it) {
            if (it->second == g && CConnectionAttributes::Matches(it->first, r)) {
                index.erase(it);
                return S_OK;
            }
        }
        return E_FAIL;
    }
    // Gives back the reference AddGroupByKey took. The entry is erased before Release, so if that
    // was the last reference the map never points at a destroyed group. An unknown key still
    // returns S_OK.
    HRESULT RemoveGroupByKey(const GUID* id) override {
        if (auto it = retained.find(*id); it != retained.end()) {
            IParamConnectionGroup* g = it->second;
            retained.erase(it);
            g->Release();
        }
        return S_OK;
    }
    HRESULT AddGroupByKey(const GUID* id, IParamConnectionGroup* g) override {
        // emplace keeps the first group stored under a key, and the reference is taken only when
        // an entry was really added. That keeps one reference per entry, matching the single
        // Release in RemoveGroupByKey.
        if (retained.emplace(*id, g).second)
            g->AddRef();
        return S_OK;
    }
    // The answer is given twice, in *pb and in the result. S_FALSE is also a success code, so a
    // caller passing null has to compare with S_OK and not use SUCCEEDED.
    HRESULT GetTimeoutPunchEnable(std::int32_t* pb) override {
        if (pb)
            *pb = timeoutPunch;
        return timeoutPunch ? S_OK : S_FALSE;
    }
    HRESULT DeleteGroup(const GUID&, IParamConnectionGroup* g) override {
        // Only notes the request: the index and the retained map stay as they were. No reference
        // is taken, so the pointers serve for comparison unless the test holds the group.
        deleted.push_back(g);
        return S_OK;
    }
    void ChangeRecordEnabledCount(bool up) override { Change(recordEnabledCount, up); }
    void ChangeOffsetModeCount(bool up) override { Change(offsetModeCount, up); }

private:
    // A step down at zero is dropped, so up, down, down ends at 0 and a following up gives 1.
    static void Change(std::atomic<int>& count, bool up) {
        if (up)
            ++count;
        else if (count > 0)
            --count;
    }
};

}  // namespace automation_test
