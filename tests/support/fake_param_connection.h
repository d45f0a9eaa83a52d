// A parameter connection of the program as the automation engine sees it:
// attributes set by the test, every call the engine makes written to a log,
// chosen methods made to fail, and, when it is an envelope connection, an
// envelope whose value lookup and segments the test supplies. Reference
// counted (deleted at zero); any thread may call it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/task_mem.h"

namespace vexil_test {

class FakeParamConnection final : public IParamConnectionEnvelope {
public:
    // One call the engine made, with its arguments.
    struct Call {
        std::string method;
        double value = 0.0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int32_t flag = 0;
        std::vector<_MP_ENVELOPE_SEGMENT> segments;
    };

    static platform::com::ComPtr<FakeParamConnection> Make(const GUID& id, const GUID& type) {
        platform::com::ComPtr<FakeParamConnection> p;
        p.Attach(new FakeParamConnection(id, type));
        return p;
    }

    // Attributes (set before the connection is advised).
    GUID id;
    GUID type;
    GUID containerId = CONTAINER_TRACK;
    INT containerNum = 3;
    INT containerHandle = 1003;
    GUID containerGuid = GUID_NULL;
    GUID categoryId = CATEGORY_MIXER;
    GUID categoryClsid = GUID_NULL;
    GUID parameterType = GUID_NULL;
    std::uint32_t parameterNum = 1;
    std::u16string parameterName = u"Volume";
    double neutral = 0.5;
    HRESULT neutralResult = S_FALSE;
    double currentValue = 0.0;
    std::optional<_MP_Type> paramType;  // GetParamInfo's type; E_NOTIMPL when unset
    bool envelopeHidden = false;        // the envelope's display state

    // Envelope behaviour: the value lookup (time in/out) and the segments
    // that GetEnvelope appends behind the ones the caller filled.
    std::function<HRESULT(std::int64_t*, double*)> valueAt;
    std::vector<_MP_ENVELOPE_SEGMENT> segments;
    // Runs inside OnNotify (for re-entry from the connection's side).
    std::function<void(double)> onNotify;

    // Makes `method` return `hr` from now on.
    void Fail(const std::string& method, HRESULT hr) {
        std::lock_guard lock(m_mutex);
        m_failures[method] = hr;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Calls whose method is `method`.
    std::vector<Call> callsOf(const std::string& method) const {
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.method == method)
                out.push_back(c);
        return out;
    }
    // The method names in order, leaving out the attribute reads.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const Call& c : calls())
            if (c.method.rfind("On", 0) == 0 || c.method == "SetConnectionGroup")
                out.push_back(c.method);
        return out;
    }
    void clearCalls() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    int notifies() const { return m_notifies.load(); }
    IParamConnectionGroup* group() const {
        std::lock_guard lock(m_mutex);
        return m_group.Get();
    }
    // Lets go of the group without telling it (ends a test's reference cycle).
    void DropGroup() {
        platform::com::ComPtr<IParamConnectionGroup> old;
        std::lock_guard lock(m_mutex);
        old.Swap(m_group);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IParamConnection>() ||
            (riid == platform::com::uuidof<IParamConnectionEnvelope>() &&
             type == CONNTYPE_ENVELOPE)) {
            *ppv = static_cast<IParamConnectionEnvelope*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetID(GUID* pID) override {
        *pID = id;
        return Log("GetID");
    }
    HRESULT GetConnectionType(GUID* p) override {
        *p = type;
        return Log("GetConnectionType");
    }
    HRESULT GetContainerAttributes(GUID* pContainerID, INT* pn, GUID* pID) override {
        *pContainerID = containerId;
        *pn = containerNum;
        *pID = containerGuid;
        return Log("GetContainerAttributes");
    }
    HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pn, INT* ph,
                                             GUID* pID) override {
        *pContainerID = containerId;
        *pn = containerNum;
        *ph = containerHandle;
        *pID = containerGuid;
        return Log("GetContainerAttributesWithHandle");
    }
    HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
        *pCategoryID = categoryId;
        *pClsid = categoryClsid;
        return Log("GetCategoryAttributes");
    }
    HRESULT GetParameterAttributes(GUID* pType, std::uint32_t* pNum) override {
        *pType = parameterType;
        *pNum = parameterNum;
        return Log("GetParameterAttributes");
    }
    HRESULT GetParameterName(LPWSTR* ppwsz) override {
        const HRESULT hr = Log("GetParameterName");
        if (FAILED(hr))
            return hr;
        auto* text =
            static_cast<WCHAR*>(CoTaskMemAlloc((parameterName.size() + 1) * sizeof(WCHAR)));
        std::memcpy(text, parameterName.c_str(), (parameterName.size() + 1) * sizeof(WCHAR));
        *ppwsz = text;
        return S_OK;
    }
    HRESULT GetNeutralValue(double* p) override {
        *p = neutral;
        const HRESULT hr = Log("GetNeutralValue");
        return FAILED(hr) ? hr : neutralResult;
    }
    HRESULT GetCurrentValue(double* p) override {
        *p = currentValue;
        return Log("GetCurrentValue");
    }
    HRESULT GetConnectionGroup(IParamConnectionGroup** pp) override {
        std::lock_guard lock(m_mutex);
        return m_group.CopyTo(pp);
    }
    HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) override {
        const HRESULT hr = Log("SetConnectionGroup", 0, 0, 0, pGroup != nullptr);
        if (FAILED(hr))
            return hr;
        platform::com::ComPtr<IParamConnectionGroup> old(pGroup);
        {
            std::lock_guard lock(m_mutex);
            old.Swap(m_group);
        }
        return S_OK;  // the old group is released outside the fake's lock
    }
    HRESULT OnAdvise(IParamConnection*) override { return Log("OnAdvise"); }
    HRESULT OnUnadvise(IParamConnection*) override { return Log("OnUnadvise"); }
    HRESULT OnNotify(double v) override {
        ++m_notifies;
        const HRESULT hr = Log("OnNotify", v);
        if (onNotify)
            onNotify(v);
        return hr;
    }
    HRESULT OnModeChange(std::int32_t b) override { return Log("OnModeChange", 0, 0, 0, b); }
    HRESULT OnReset() override { return Log("OnReset"); }
    HRESULT OnAddEnvelope(std::uint32_t c, _MP_ENVELOPE_SEGMENT* p, std::int64_t s,
                          std::int64_t e) override {
        return Log("OnAddEnvelope", 0, s, e, std::int32_t(c),
                   std::vector<_MP_ENVELOPE_SEGMENT>(p, p + c));
    }
    HRESULT OnFlushEnvelope(std::int64_t s, std::int64_t e) override {
        return Log("OnFlushEnvelope", 0, s, e);
    }
    HRESULT OnEnableGroup(std::int32_t b) override { return Log("OnEnableGroup", 0, 0, 0, b); }
    HRESULT OnEnableRecord(std::int32_t b) override { return Log("OnEnableRecord", 0, 0, 0, b); }
    HRESULT OnInitRecord() override { return Log("OnInitRecord"); }
    HRESULT OnEndRecord() override { return Log("OnEndRecord"); }
    HRESULT OnPunchIn(std::int64_t t, PUNCH_TYPE p) override {
        return Log("OnPunchIn", 0, t, 0, p);
    }
    HRESULT OnPunchOut(std::int64_t t, PUNCH_TYPE p) override {
        return Log("OnPunchOut", 0, t, 0, p);
    }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override {
        return Log("OnGangAdvise");
    }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override {
        return Log("OnGangUnadvise");
    }
    HRESULT IsOffsetable() override { return Log("IsOffsetable"); }
    HRESULT IsEnvelopeHidden() override { return envelopeHidden ? S_OK : S_FALSE; }
    HRESULT SetEnvelopeShown(std::int32_t shown) override {
        const HRESULT hr = Log("SetEnvelopeShown", shown);
        if (SUCCEEDED(hr))
            envelopeHidden = shown == 0;
        return hr;
    }

    // IParamConnectionEnvelope
    HRESULT GetEnvelope(std::int64_t s, std::int64_t e, std::uint32_t* pc,
                        _MP_ENVELOPE_SEGMENT** pp, std::uint32_t dwCount) override {
        Call call{"GetEnvelope", 0, s, e, std::int32_t(dwCount), {}};
        if (dwCount > 0 && *pp)
            call.segments.assign(*pp, *pp + dwCount);
        const HRESULT hr = Log(call);
        if (FAILED(hr))
            return hr;
        const std::uint32_t total = dwCount + std::uint32_t(segments.size());
        auto* grown = static_cast<_MP_ENVELOPE_SEGMENT*>(
            CoTaskMemRealloc(*pp, std::max<std::size_t>(total, 1) * sizeof(_MP_ENVELOPE_SEGMENT)));
        if (!grown)
            return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < segments.size(); ++i)
            grown[dwCount + i] = segments[i];
        *pp = grown;
        *pc = total;
        return S_OK;
    }
    HRESULT GetValueAt(std::int64_t* prt, double* pdValue) override {
        Log("GetValueAt", 0, *prt);
        return valueAt ? valueAt(prt, pdValue) : S_FALSE;
    }

    // Not called by the engine.
    HRESULT SetID(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT SetConnectionType(GUID*) override { return E_NOTIMPL; }
    HRESULT SetContainerAttributes(GUID*, INT, GUID*) override { return E_NOTIMPL; }
    HRESULT SetCategoryAttributes(GUID*, GUID*) override { return E_NOTIMPL; }
    HRESULT SetParameterAttributes(GUID*, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT SetParameterName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT Lock(std::int32_t) override { return E_NOTIMPL; }
    HRESULT BindToConnectionGroup() override { return E_NOTIMPL; }
    HRESULT SetNeutralValue(double) override { return E_NOTIMPL; }
    HRESULT SetInitialOffset(double) override { return E_NOTIMPL; }
    HRESULT GetParamInfo(_MP_PARAMINFO* p) override {
        if (!paramType)
            return E_NOTIMPL;
        *p = _MP_PARAMINFO{};
        p->mpType = *paramType;
        return S_OK;
    }
    HRESULT IsEqualDoc(IUnknown*) override { return E_NOTIMPL; }

private:
    FakeParamConnection(const GUID& i, const GUID& t) : id(i), type(t) {}
    ~FakeParamConnection() = default;

    HRESULT Log(std::string method, double value = 0.0, std::int64_t start = 0,
                std::int64_t end = 0, std::int32_t flag = 0,
                std::vector<_MP_ENVELOPE_SEGMENT> segs = {}) {
        return Log(Call{std::move(method), value, start, end, flag, std::move(segs)});
    }
    HRESULT Log(Call call) {
        std::lock_guard lock(m_mutex);
        const auto f = m_failures.find(call.method);
        m_calls.push_back(std::move(call));
        return f == m_failures.end() ? S_OK : f->second;
    }

    std::atomic<ULONG> m_refs{1};
    std::atomic<int> m_notifies{0};
    mutable std::mutex m_mutex;
    std::map<std::string, HRESULT> m_failures;
    std::vector<Call> m_calls;
    platform::com::ComPtr<IParamConnectionGroup> m_group;
};

// The connections a group holds, in its order, without references (the group keeps them).
inline std::vector<IParamConnection*> GroupMembers(IParamConnectionGroup* group) {
    std::vector<IParamConnection*> out;
    platform::com::ComPtr<IEnumParamConnections> members;
    if (group == nullptr || FAILED(group->EnumParamConnections(members.GetAddressOf())) || !members)
        return out;
    IParamConnection* member = nullptr;
    std::uint32_t fetched = 0;
    while (members->Next(1, &member, &fetched) == S_OK && fetched == 1 && member) {
        out.push_back(member);
        member->Release();
    }
    return out;
}

}  // namespace vexil_test
