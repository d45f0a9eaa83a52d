#include "platform/media/system_filter_graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "platform/media/base_reference_clock.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// The platform's monotonic clock as a reference clock.
class CSystemClock final : public CBaseReferenceClock {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == uuidof<IReferenceClock>()) {
            *out = static_cast<IReferenceClock*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    REFERENCE_TIME GetPrivateTime() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    }

private:
    ~CSystemClock() { StopAdviseThread(); }
    std::atomic<ULONG> m_refs{1};
};

struct QueuedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// Hands out the graph's filters (each with a reference).
class CGraphFilterEnum final : public CCountedEnum<IEnumFilters> {
public:
    explicit CGraphFilterEnum(std::vector<IBaseFilter*> filters) : m_filters(std::move(filters)) {
        for (IBaseFilter* f : m_filters)
            f->AddRef();
    }
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override {
        if (!filters || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_position < m_filters.size()) {
            filters[n] = m_filters[m_position++];
            filters[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        m_position = std::min(m_filters.size(), m_position + count);
        return m_position < m_filters.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** out) override {
        if (!out)
            return E_POINTER;
        auto* copy = new (std::nothrow) CGraphFilterEnum(m_filters);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    ~CGraphFilterEnum() override {
        for (IBaseFilter* f : m_filters)
            f->Release();
    }
    std::vector<IBaseFilter*> m_filters;
    std::size_t m_position = 0;
};

class CSystemFilterGraph final : public CMediaControl,
                                 public IFilterGraph2,
                                 public IMediaEvent,
                                 public IMediaEventSink {
public:
    CSystemFilterGraph() : CMediaControl("CSystemFilterGraph") {}

    // ---- IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        void* face = nullptr;
        if (riid == IID_IUnknown || riid == uuidof<IFilterGraph>() ||
            riid == uuidof<IGraphBuilder>() || riid == uuidof<IFilterGraph2>())
            face = static_cast<IFilterGraph2*>(this);
        else if (riid == uuidof<IMediaControl>())
            face = static_cast<IMediaControl*>(this);
        else if (riid == uuidof<IMediaEvent>())
            face = static_cast<IMediaEvent*>(this);
        else if (riid == uuidof<IMediaEventSink>())
            face = static_cast<IMediaEventSink*>(this);
        if (!face) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = face;
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // ---- IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (std::find(m_filters.begin(), m_filters.end(), filter) != m_filters.end())
            return VFW_E_DUPLICATE_NAME;
        std::u16string chosen = name ? std::u16string(name) : std::u16string();
        HRESULT result = S_OK;
        if (chosen.empty() || FindLocked(chosen)) {
            // A free name: the given one (or "Filter") with a number after it.
            const std::u16string base = chosen.empty() ? std::u16string(u"Filter") : chosen;
            for (int n = 1;; ++n) {
                std::u16string candidate = base + u" " + platform::text::fromUtf8(std::to_string(n));
                if (!FindLocked(candidate)) {
                    chosen = std::move(candidate);
                    break;
                }
            }
            result = name && *name ? VFW_S_DUPLICATE_NAME : S_OK;
        }
        try {
            m_filters.push_back(filter);
            m_names.push_back(chosen);
        } catch (const std::bad_alloc&) {
            if (m_filters.size() > m_names.size())
                m_filters.pop_back();
            return E_OUTOFMEMORY;
        }
        filter->AddRef();
        const HRESULT joined = filter->JoinFilterGraph(this, chosen.c_str());
        if (FAILED(joined)) {
            m_filters.pop_back();
            m_names.pop_back();
            filter->Release();
            return joined;
        }
        if (m_state != State_Stopped) {
            // A filter joins a running graph in the graph's state.
            if (m_clock)
                filter->SetSyncSource(m_clock.Get());
            m_state == State_Running ? filter->Run(m_start) : filter->Pause();
        }
        return result;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        if (!filter)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        const auto it = std::find(m_filters.begin(), m_filters.end(), filter);
        if (it == m_filters.end())
            return VFW_E_NOT_FOUND;
        // Its pins leave their connections first.
        DisconnectPinsOf(filter);
        filter->Stop();
        filter->SetSyncSource(nullptr);
        filter->JoinFilterGraph(nullptr, nullptr);
        m_names.erase(m_names.begin() + (it - m_filters.begin()));
        m_filters.erase(it);
        filter->Release();
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** out) override {
        if (!out)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        auto* e = new (std::nothrow) CGraphFilterEnum(m_filters);
        *out = e;
        return e ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
        if (!name || !filter)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *filter = FindLocked(name);
        if (!*filter)
            return VFW_E_NOT_FOUND;
        (*filter)->AddRef();
        return S_OK;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        if (!out || !in)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (!InGraph(out) || !InGraph(in))
            return VFW_E_NOT_FOUND;
        return out->Connect(in, type);
    }
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override {
        if (!pin)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        return pin->Disconnect();
    }
    HRESULT SetDefaultSyncSource() override {
        std::lock_guard hold(m_lock);
        return UseSystemClockLocked();
    }

    // ---- IGraphBuilder: only direct connections are made.
    HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT SetLogFile(std::uintptr_t) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }

    // ---- IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override {
        return E_NOTIMPL;
    }
    // Both ends are disconnected and connected again, with the type given
    // or the one in use.
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override {
        if (!pin)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.GetAddressOf())) || !peer)
            return VFW_E_NOT_CONNECTED;
        AM_MEDIA_TYPE current{};
        if (!type) {
            const HRESULT hr = pin->ConnectionMediaType(&current);
            if (FAILED(hr))
                return hr;
        }
        PIN_DIRECTION dir = PINDIR_INPUT;
        pin->QueryDirection(&dir);
        IPin* out = dir == PINDIR_OUTPUT ? pin : peer.Get();
        IPin* in = dir == PINDIR_OUTPUT ? peer.Get() : pin;
        out->Disconnect();
        in->Disconnect();
        const HRESULT hr = out->Connect(in, type ? type : &current);
        if (!type)
            FreeMediaType(current);
        return hr;
    }
    HRESULT RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

    // ---- IMediaControl
    HRESULT Run() override {
        std::lock_guard hold(m_lock);
        if (m_state == State_Running)
            return S_OK;
        if (!m_clock) {
            const HRESULT hr = UseSystemClockLocked();
            if (FAILED(hr))
                return hr;
        }
        if (m_state == State_Stopped) {
            const HRESULT hr = PauseLocked();
            if (FAILED(hr))
                return hr;
        }
        REFERENCE_TIME now = 0;
        m_clock->GetTime(&now);
        m_start = now;
        // In the order the filters were added.
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            const HRESULT hr = (*it)->Run(m_start);
            if (FAILED(hr)) {
                StopLocked();
                return hr;
            }
        }
        m_state = State_Running;
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard hold(m_lock);
        return PauseLocked();
    }
    HRESULT Stop() override {
        std::lock_guard hold(m_lock);
        return StopLocked();
    }
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        *state = m_state;
        return S_OK;
    }
    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return Stop(); }

    // ---- IMediaEvent (its dispatch face is the media control's)
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT GetEventHandle(std::uintptr_t* handle) override {
        if (!handle)
            return E_POINTER;
        *handle = 0;
        return E_NOTIMPL;
    }
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override {
        if (!code || !param1 || !param2)
            return E_POINTER;
        std::unique_lock hold(m_eventLock);
        const auto ready = [&] { return !m_events.empty(); };
        if (timeoutMs < 0)
            m_eventArrived.wait(hold, ready);
        else if (!m_eventArrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
            return E_ABORT;
        const QueuedEvent e = m_events.front();
        m_events.pop_front();
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) override {
        if (!code)
            return E_POINTER;
        *code = 0;
        for (;;) {
            LONG c = 0;
            LONG_PTR p1 = 0;
            LONG_PTR p2 = 0;
            const HRESULT hr = GetEvent(&c, &p1, &p2, timeoutMs);
            if (FAILED(hr))
                return hr;
            if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT) {
                *code = c;
                return S_OK;
            }
        }
    }
    HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // ---- IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        std::lock_guard hold(m_eventLock);
        try {
            m_events.push_back({code, param1, param2});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_eventArrived.notify_all();
        return S_OK;
    }

private:
    ~CSystemFilterGraph() {
        std::lock_guard hold(m_lock);
        StopLocked();
        for (IBaseFilter* f : m_filters)
            DisconnectPinsOf(f);
        for (IBaseFilter* f : m_filters) {
            f->SetSyncSource(nullptr);
            f->JoinFilterGraph(nullptr, nullptr);
            f->Release();
        }
    }

    IBaseFilter* FindLocked(const std::u16string& name) const {
        for (std::size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_filters[i];
        return nullptr;
    }
    bool InGraph(IPin* pin) const {
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
            return false;
        const bool found =
            std::find(m_filters.begin(), m_filters.end(), info.pFilter) != m_filters.end();
        info.pFilter->Release();
        return found;
    }
    static void DisconnectPinsOf(IBaseFilter* filter) {
        ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins)
            return;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) {
                peer->Disconnect();
                pin->Disconnect();
            }
            pin->Release();
        }
    }
    HRESULT UseSystemClockLocked() {
        if (!m_clock) {
            auto* clock = new (std::nothrow) CSystemClock();
            if (!clock)
                return E_OUTOFMEMORY;
            m_clock.Attach(clock);
        }
        for (IBaseFilter* f : m_filters)
            f->SetSyncSource(m_clock.Get());
        return S_OK;
    }
    HRESULT PauseLocked() {
        if (m_state == State_Paused)
            return S_OK;
        if (!m_clock) {
            const HRESULT hr = UseSystemClockLocked();
            if (FAILED(hr))
                return hr;
        }
        for (IBaseFilter* f : m_filters) {
            const HRESULT hr = f->Pause();
            if (FAILED(hr)) {
                StopLocked();
                return hr;
            }
        }
        m_state = State_Paused;
        return S_OK;
    }
    HRESULT StopLocked() {
        HRESULT result = S_OK;
        for (IBaseFilter* f : m_filters) {
            const HRESULT hr = f->Stop();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        m_state = State_Stopped;
        return result;
    }

    std::atomic<ULONG> m_refs{1};
    std::recursive_mutex m_lock;
    std::vector<IBaseFilter*> m_filters;  // counted
    std::vector<std::u16string> m_names;
    OAFilterState m_state = State_Stopped;
    REFERENCE_TIME m_start = 0;
    ComPtr<IReferenceClock> m_clock;
    std::mutex m_eventLock;
    std::condition_variable m_eventArrived;
    std::deque<QueuedEvent> m_events;
};

HRESULT CreateGraphInstance(IUnknown* outer, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return platform::media::CreateSystemFilterGraphObject(riid, out);
}

// The process-wide registration, revoked when the process ends.
struct GraphClassRegistration {
    GraphClassRegistration() {
        ComPtr<platform::com::ClassFactory> factory =
            platform::com::MakeComObject<platform::com::ClassFactory>(&CreateGraphInstance);
        status = factory ? platform::com::RegisterClassFactory(CLSID_FilterGraph, factory.Get()) : E_OUTOFMEMORY;
    }
    ~GraphClassRegistration() {
        if (SUCCEEDED(status))
            platform::com::RevokeClassFactory(CLSID_FilterGraph);
    }
    HRESULT status;
};

}  // namespace

namespace platform::media {

HRESULT RegisterSystemFilterGraph() {
    static GraphClassRegistration registration;
    return registration.status;
}

HRESULT CreateSystemFilterGraphObject(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* graph = new (std::nothrow) CSystemFilterGraph();
    if (!graph)
        return E_OUTOFMEMORY;
    const HRESULT hr = graph->QueryInterface(riid, out);
    graph->Release();
    return hr;
}

}  // namespace platform::media
