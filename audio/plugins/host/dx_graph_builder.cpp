/*
 * Keeps a named set of counted filters, connects their pins exactly as asked, and moves them
 * between stopped, paused and running. A filter added with inputs and no outputs becomes the
 * renderer, and every state change starts there and walks upstream over the pin connections, so a
 * graph without one refuses state changes. Run and Stop pass through paused, and the recorded
 * state moves on only after the filters have accepted the step. The public operations call one
 * another while holding the graph's lock, which therefore has to be recursive. The IMediaFilter
 * face is a small helper object that shares the graph's reference count, and enumerators work on
 * snapshots with references of their own.
 */
#include "audio/plugins/host/dx_graph_builder.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "audio/graph/audio_error_report.h"
#include "audio/plugins/host/aud_ref_clock.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Shared by graphs built on different threads (offline graphs run on their
// command's thread).
std::atomic<std::int32_t> g_nameCounter{0};

// Joins base, a dot and the decimal number: "Xform" with 0 gives "Xform.0". The digits are plain
// ASCII, so widening them one by one to UTF-16 is exact.
std::u16string NumberedName(const std::u16string& base, std::int32_t n) {
    std::u16string out = base + u".";
    const std::string digits = std::to_string(n);
    out.append(digits.begin(), digits.end());
    return out;
}

// The filter that owns a pin, with a reference; null when it has none.
ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
    PIN_INFO info{};
    ComPtr<IBaseFilter> owner;
    // QueryPinInfo returns the filter already counted for the caller. Attach takes that reference
    // over without adding another, so it is released exactly once.
    if (SUCCEEDED(pin->QueryPinInfo(&info)))
        owner.Attach(info.pFilter);
    return owner;
}

// A filter's pins, each counted, in enumeration order.
HRESULT PinsOf(IBaseFilter* filter, std::vector<ComPtr<IPin>>* pins) {
    ComPtr<IEnumPins> all;
    HRESULT hr = filter->EnumPins(all.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // A filter that reports success but hands out no enumerator counts as a failure, so callers
    // never walk a null pointer.
    if (!all)
        return E_FAIL;
    ComPtr<IPin> pin;
    // The previous pin is let go before each fetch, while the copy in the vector keeps its own
    // reference. The fetched count may be null because one pin is asked for at a time.
    while (all->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin)
        pins->push_back(pin);
    return S_OK;
}

}  // namespace

std::int32_t DxDuplicateNameCounter() {
    return g_nameCounter.load();
}

// Sets the suffix that the next duplicate name receives: after a call with 7, the next clash
// becomes ".7" and the counter moves to 8.
void SetDxDuplicateNameCounter(std::int32_t value) {
    g_nameCounter.store(value);
}

// ---- the IMediaFilter face ---------------------------------------------------

class CDxGraphBuilder::CMediaFilter final : public IMediaFilter {
public:
    explicit CMediaFilter(CDxGraphBuilder& owner) : m_owner(owner) {}

    // Identity and lifetime are the graph's. A client holding only this face keeps the whole graph
    // alive, and can get back to every other face from it.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        return m_owner.QueryInterface(riid, out);
    }
    ULONG AddRef() override { return m_owner.AddRef(); }
    ULONG Release() override { return m_owner.Release(); }

    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT Stop() override { return m_owner.ChangeFilters(Change::kStop, 0); }
    HRESULT Pause() override { return m_owner.ChangeFilters(Change::kPause, 0); }
    HRESULT Run(REFERENCE_TIME start) override {
        return m_owner.ChangeFilters(Change::kRun, start);
    }
    HRESULT GetState(DWORD, FILTER_STATE* state) override {
        if (!state)
            return E_POINTER;
        std::lock_guard hold(m_owner.m_lock);
        *state = m_owner.m_state;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        std::lock_guard hold(m_owner.m_lock);
        return m_owner.SetSyncSourceLocked(clock);
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        if (!clock)
            return E_POINTER;
        std::lock_guard hold(m_owner.m_lock);
        *clock = m_owner.m_sync.Get();
        if (*clock)
            (*clock)->AddRef();
        return S_OK;
    }

private:
    CDxGraphBuilder& m_owner;
};

// ---- life ------------------------------------------------------------------

CDxGraphBuilder::CDxGraphBuilder() : CMediaControl("MediaControl") {}

CDxGraphBuilder::~CDxGraphBuilder() {
    // A filter kept alive elsewhere must not keep pointing at this graph.
    for (auto& [name, filter] : m_filters) {
        // Leaving the graph comes before Release, because Release may destroy the filter. No lock
        // is taken, since the destructor runs once the last reference is gone.
        filter->JoinFilterGraph(nullptr, name.c_str());
        filter->Release();
    }
    m_filters.clear();
    m_mediaFilter.reset();
    m_renderer = nullptr;
    m_sync = nullptr;
}

HRESULT CDxGraphBuilder::Create(IGraphBuilder** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* graph = new (std::nothrow) CDxGraphBuilder();
    if (!graph)
        return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
    graph->m_mediaFilter.reset(new (std::nothrow) CMediaFilter(*graph));
    if (!graph->m_mediaFilter) {
        // The graph has not been handed to anyone yet, so it is deleted directly instead of going
        // through Release.
        delete graph;
        return ReportAudioErrorIfFailed(E_OUTOFMEMORY);
    }
    *out = static_cast<IFilterGraph2*>(graph);
    // The count starts at 1, and that first reference now belongs to the caller.
    return S_OK;
}

HRESULT CreateGraphBuilder(IGraphBuilder** out) {
    return CDxGraphBuilder::Create(out);
}

HRESULT CDxGraphBuilder::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    // IUnknown is reachable through more than one base, so it has to resolve to the same face each
    // time: COM clients compare IUnknown pointers to tell whether two interfaces belong to one
    // object.
    if (riid == IID_IUnknown || riid == uuidof<IFilterGraph>() ||
        riid == uuidof<IGraphBuilder>() || riid == uuidof<IFilterGraph2>()) {
        *out = static_cast<IFilterGraph2*>(this);
    } else if (riid == uuidof<IMediaControl>()) {
        *out = static_cast<IMediaControl*>(this);
    } else if (riid == uuidof<IMediaFilter>()) {
        *out = static_cast<IMediaFilter*>(m_mediaFilter.get());
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDxGraphBuilder::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

ULONG CDxGraphBuilder::Release() {
    // fetch_sub returns the value before the subtraction, so a count of 1 gives 0 here and deletes
    // the graph. The result sits in a local because members are gone after the delete.
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- filters ---------------------------------------------------------------

void CDxGraphBuilder::UpdateRenderer(IBaseFilter* filter) {
    // If the pins cannot be listed, the current renderer stays as it was.
    std::vector<ComPtr<IPin>> pins;
    if (FAILED(PinsOf(filter, &pins)))
        return;
    int inputs = 0;
    int outputs = 0;
    for (const auto& pin : pins) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        if (FAILED(pin->QueryDirection(&dir)))
            continue;
        (dir == PINDIR_INPUT ? inputs : outputs)++;
    }
    // The latest filter that qualifies replaces an earlier renderer. One with no pins at all, or
    // with outputs, leaves the choice alone.
    if (inputs > 0 && outputs == 0)
        m_renderer = filter;
}

HRESULT CDxGraphBuilder::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    std::u16string unique = name ? std::u16string(name) : std::u16string(u"Filter");
    if (m_filters.count(unique)) {
        // The counter is used up even if the numbered name is taken as well. With "Xform" present
        // and the counter at 0, a second "Xform" becomes "Xform.0"; if that also exists, the call
        // fails and the next attempt tries ".1".
        unique = NumberedName(unique, g_nameCounter.fetch_add(1));
        if (m_filters.count(unique))
            return ReportAudioErrorIfFailed(VFW_E_DUPLICATE_NAME);
    }
    // The map stores plain pointers, so this reference is the map's own. Each path that drops the
    // entry must release it by hand.
    filter->AddRef();
    try {
        m_filters.emplace(unique, filter);
    } catch (const std::bad_alloc&) {
        filter->Release();
        return ReportAudioErrorIfFailed(E_FAIL);
    }
    // The filter joins first and then receives the current clock, which may be null. If the clock
    // is refused, the join is undone before the entry and its reference go, so a failed add leaves
    // nothing behind.
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (SUCCEEDED(hr)) {
        hr = filter->SetSyncSource(m_sync.Get());
        if (FAILED(hr))
            filter->JoinFilterGraph(nullptr, unique.c_str());
    }
    if (FAILED(hr)) {
        m_filters.erase(unique);
        filter->Release();
        return ReportAudioErrorIfFailed(hr);
    }
    // Done only after success, so m_renderer cannot end up naming a filter that the graph turned
    // down.
    UpdateRenderer(filter);
    return S_OK;
}

HRESULT CDxGraphBuilder::RemoveFilter(IBaseFilter* filter) {
    if (!filter)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    // No replacement is chosen. Until another filter with inputs and no outputs is added, state
    // changes fail with E_FAIL.
    if (m_renderer.Get() == filter)
        m_renderer = nullptr;
    for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
        if (it->second != filter)
            continue;
        // The name passed here lives in the map entry, so the entry is erased last. The filter is
        // removed even when this call fails; its result is only reported.
        const HRESULT hr = filter->JoinFilterGraph(nullptr, it->first.c_str());
        filter->Release();
        m_filters.erase(it);
        return ReportAudioErrorIfFailed(hr);
    }
    return ReportAudioErrorIfFailed(E_FAIL);
}

HRESULT CDxGraphBuilder::EnumFilters(IEnumFilters** out) {
    if (!out)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    // The enumerator gets a copy of the list in name order, so adding or removing filters later
    // does not disturb it.
    std::vector<IBaseFilter*> all;
    for (const auto& [name, filter] : m_filters)
        all.push_back(filter);
    *out = CDxEnumFilters::Create(all);
    return *out ? S_OK : ReportAudioErrorIfFailed(E_OUTOFMEMORY);
}

HRESULT CDxGraphBuilder::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    const auto it = m_filters.find(name);
    if (it == m_filters.end()) {
        *filter = nullptr;
        return ReportAudioErrorIfFailed(E_FAIL);
    }
    *filter = it->second;
    (*filter)->AddRef();
    return S_OK;
}

// ---- connections -------------------------------------------------------------

HRESULT CDxGraphBuilder::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in || !type)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    HRESULT hr = out->Connect(in, type);
    if (FAILED(hr)) {
        // A failed Connect may leave one side believing it is connected, so both ends are cleared.
        // Their results are ignored, and the caller gets the error from Connect.
        Disconnect(out);
        Disconnect(in);
        return ReportAudioErrorIfFailed(hr);
    }
    const ComPtr<IBaseFilter> owner = OwnerOf(out);
    if (!owner)
        return ReportAudioErrorIfFailed(E_FAIL);
    // The pins are gathered before the loop so that no reconnection happens in the middle of an
    // enumeration.
    std::vector<ComPtr<IPin>> pins;
    if (FAILED(hr = PinsOf(owner.Get(), &pins)))
        return ReportAudioErrorIfFailed(hr);
    // For a source without inputs this loop does nothing. For a plug-in being joined to the sink,
    // each of its inputs is reconnected with its current type, and an unconnected input makes the
    // call fail. The connection just made is not undone in that case.
    for (const auto& pin : pins) {
        PIN_DIRECTION dir = PINDIR_OUTPUT;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
            FAILED(hr = Reconnect(pin.Get())))
            return ReportAudioErrorIfFailed(hr);
    }
    return S_OK;
}

HRESULT CDxGraphBuilder::Reconnect(IPin* pin) {
    return ReconnectEx(pin, nullptr);
}

HRESULT CDxGraphBuilder::Disconnect(IPin* pin) {
    if (!pin)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    PIN_DIRECTION dir = PINDIR_INPUT;
    HRESULT hr = pin->QueryDirection(&dir);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    ComPtr<IPin> peer;
    if (dir == PINDIR_OUTPUT) {
        // The peer has to be fetched first, because the pin forgets it on disconnecting. Only the
        // result of the pin's own Disconnect decides the outcome.
        if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer)
            peer->Disconnect();
        if (FAILED(hr = pin->Disconnect()))
            return ReportAudioErrorIfFailed(hr);
        return S_OK;
    }
    pin->Disconnect();
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer)
        peer->Disconnect();
    return S_OK;
}

HRESULT CDxGraphBuilder::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
    if (!pin)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    ComPtr<IPin> peer;
    HRESULT hr = pin->ConnectedTo(peer.GetAddressOf());
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    if (!peer)
        return ReportAudioErrorIfFailed(E_FAIL);
    AM_MEDIA_TYPE current{};
    if (FAILED(hr = pin->ConnectionMediaType(&current)))
        return ReportAudioErrorIfFailed(hr);
    // ConnectionMediaType fills in a type whose format block belongs to the caller. This guard
    // frees it on every return below, after the last use of the type.
    struct Freed {
        AM_MEDIA_TYPE& t;
        ~Freed() { FreeMediaType(t); }
    } freed{current};
    // Only an explicitly given type can end here. Reconnect passes null, so it always goes on to
    // break the connection and make it again with the same type.
    if (type && SameMediaType(*type, current))
        return S_OK;
    const AM_MEDIA_TYPE* use = type ? type : &current;
    if (FAILED(hr = peer->Disconnect()) || FAILED(hr = pin->Disconnect()))
        return ReportAudioErrorIfFailed(hr);
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(hr = pin->QueryDirection(&dir)))
        return ReportAudioErrorIfFailed(hr);
    // Connect is called on whichever end is the output, so the caller may pass either end of the
    // connection.
    hr = dir == PINDIR_OUTPUT ? pin->Connect(peer.Get(), use) : peer->Connect(pin, use);
    return ReportAudioErrorIfFailed(hr);
}

HRESULT CDxGraphBuilder::Connect(IPin*, IPin*) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::Render(IPin*) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::SetLogFile(std::uintptr_t) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::Abort() { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::ShouldOperationContinue() { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR,
                                                   IBaseFilter**) {
    return E_NOTIMPL;
}
HRESULT CDxGraphBuilder::RenderEx(IPin*, DWORD, DWORD*) { return E_NOTIMPL; }

// ---- state ---------------------------------------------------------------------

HRESULT CDxGraphBuilder::UpstreamOrder(std::vector<ComPtr<IBaseFilter>>* order) {
    if (!m_renderer)
        return E_FAIL;
    // A filter can be reached through several connections, such as a source feeding four inputs of
    // one plug-in. The set lets it into the list once, which also ends the walk if connections
    // form a loop.
    std::set<IBaseFilter*> seen{m_renderer.Get()};
    order->push_back(m_renderer);
    // The list doubles as the work queue: filters appended below are visited later in the same
    // loop, hence an index and not an iterator. For source, plug-in and sink the result is sink,
    // plug-in, source. A filter whose pins cannot be listed stays in the list, but nothing is
    // followed from it.
    for (std::size_t i = 0; i < order->size() && order->size() <= m_filters.size(); ++i) {
        std::vector<ComPtr<IPin>> pins;
        if (FAILED(PinsOf((*order)[i].Get(), &pins)))
            continue;
        for (const auto& pin : pins) {
            PIN_DIRECTION dir = PINDIR_OUTPUT;
            ComPtr<IPin> peer;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT ||
                pin->ConnectedTo(peer.GetAddressOf()) != S_OK || !peer)
                continue;
            ComPtr<IBaseFilter> up = OwnerOf(peer.Get());
            // The size test keeps the list from growing beyond the number of filters in the graph,
            // even if connections lead to filters outside it.
            if (up && order->size() < m_filters.size() && seen.insert(up.Get()).second)
                order->push_back(up);
        }
    }
    return S_OK;
}

HRESULT CDxGraphBuilder::ChangeFilters(Change change, REFERENCE_TIME start) {
    std::lock_guard hold(m_lock);
    std::vector<ComPtr<IBaseFilter>> order;
    HRESULT hr = UpstreamOrder(&order);
    if (FAILED(hr))
        return ReportAudioErrorIfFailed(hr);
    HRESULT last = S_OK;
    // Starting at the renderer makes each filter ready to receive before those upstream begin to
    // deliver. A failure does not stop the walk: if the second of three filters fails, the third
    // is still called and the second's error is returned. The caller records the new state.
    for (const auto& filter : order) {
        switch (change) {
        case Change::kStop:
            hr = filter->Stop();
            break;
        case Change::kPause:
            hr = filter->Pause();
            break;
        case Change::kRun:
            hr = filter->Run(start);
            break;
        }
        if (FAILED(hr))
            last = hr;
    }
    return ReportAudioErrorIfFailed(last);
}

HRESULT CDxGraphBuilder::SetSyncSourceLocked(IReferenceClock* clock) {
    // Stored before the filters are told, so that filters added later receive the same clock. A
    // filter that refuses it does not keep the others from getting it.
    m_sync = clock;
    HRESULT last = S_OK;
    for (const auto& [name, filter] : m_filters) {
        const HRESULT hr = filter->SetSyncSource(clock);
        if (FAILED(hr))
            last = hr;
    }
    return ReportAudioErrorIfFailed(last);
}

// The caller holds m_lock. Serves both directions, stopped to paused and running to paused, and
// leaves m_state alone when a filter fails.
HRESULT CDxGraphBuilder::PauseLocked() {
    if (m_state == State_Paused)
        return S_OK;
    const HRESULT hr = m_mediaFilter->Pause();
    if (FAILED(hr))
        return hr;
    m_state = State_Paused;
    return S_OK;
}

HRESULT CDxGraphBuilder::Run() {
    std::lock_guard hold(m_lock);
    if (m_state == State_Running)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_state == State_Stopped && FAILED(hr = PauseLocked()))
        return hr;
    // Our own reference: the audio layer's stop may let go of the engine
    // clock while this runs on another thread.
    ComPtr<IReferenceClock> clock = m_sync;
    // The engine clock only supplies the start time here. It is not stored in m_sync or passed to
    // the filters.
    if (!clock && FAILED(hr = ProgramAudRefClockHook().TakeHeldClock(clock.GetAddressOf())))
        return ReportAudioErrorIfFailed(hr);
    REFERENCE_TIME now = 0;
    if (FAILED(hr = clock->GetTime(&now)))
        return ReportAudioErrorIfFailed(hr);
    // All filters receive the same start time, from which each measures its stream time.
    if (FAILED(hr = m_mediaFilter->Run(now)))
        return hr;
    m_state = State_Running;
    return S_OK;
}

HRESULT CDxGraphBuilder::Pause() {
    std::lock_guard hold(m_lock);
    return PauseLocked();
}

HRESULT CDxGraphBuilder::Stop() {
    std::lock_guard hold(m_lock);
    if (m_state == State_Stopped)
        return S_OK;
    HRESULT hr = S_OK;
    // If pausing fails the graph still counts as running. If the filters then fail to stop, it
    // counts as paused, because PauseLocked has already recorded that.
    if (m_state == State_Running && FAILED(hr = PauseLocked()))
        return hr;
    if (FAILED(hr = m_mediaFilter->Stop()))
        return hr;
    m_state = State_Stopped;
    return S_OK;
}

HRESULT CDxGraphBuilder::GetState(LONG, OAFilterState* state) {
    if (!state)
        return ReportAudioErrorIfFailed(E_POINTER);
    std::lock_guard hold(m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CDxGraphBuilder::RenderFile(BSTR) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::AddSourceFilter(BSTR, IDispatch**) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::get_FilterCollection(IDispatch**) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::get_RegFilterCollection(IDispatch**) { return E_NOTIMPL; }
HRESULT CDxGraphBuilder::StopWhenReady() { return E_NOTIMPL; }

// ---- CDxEnumFilters ------------------------------------------------------------

CDxEnumFilters::CDxEnumFilters(std::vector<ComPtr<IBaseFilter>> filters)
    : m_filters(std::move(filters)) {}

CDxEnumFilters* CDxEnumFilters::Create(const std::vector<IBaseFilter*>& filters) {
    try {
        // Building this vector adds a reference to each filter. They move into the enumerator, or
        // are released on return if it cannot be allocated.
        std::vector<ComPtr<IBaseFilter>> held(filters.begin(), filters.end());
        return new (std::nothrow) CDxEnumFilters(std::move(held));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HRESULT CDxEnumFilters::Next(ULONG count, IBaseFilter** filters, ULONG* fetched) {
    if (!filters || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    // Each filter handed out carries a reference for the caller. With three filters, position 2
    // and a count of 2, one is given, fetched is 1 and the result is S_FALSE.
    while (given < count && m_position < m_filters.size()) {
        filters[given] = m_filters[m_position++].Get();
        filters[given]->AddRef();
        ++given;
    }
    // Lets a caller who asks for one filter without a fetched count see the end as a null pointer.
    // A count of 0 writes no filter and returns S_OK.
    if (given == 0 && count > 0)
        filters[0] = nullptr;
    if (fetched)
        *fetched = given;
    return given < count ? S_FALSE : S_OK;
}

HRESULT CDxEnumFilters::Skip(ULONG count) {
    // Clamped to the end: with three filters and position 2, skipping 5 leaves the position at 3,
    // and the next call to Next finds nothing.
    m_position = std::min(m_filters.size(), m_position + count);
    return S_OK;
}

HRESULT CDxEnumFilters::Reset() {
    m_position = 0;
    return S_OK;
}

HRESULT CDxEnumFilters::Clone(IEnumFilters** out) {
    if (!out)
        return E_POINTER;
    // Plain pointers are enough for this list, as this enumerator holds the filters while Create
    // takes the copy's own references.
    std::vector<IBaseFilter*> all;
    for (const auto& f : m_filters)
        all.push_back(f.Get());
    *out = Create(all);
    return *out ? S_OK : E_OUTOFMEMORY;
}
