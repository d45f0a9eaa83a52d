/*
 * Connects filter pins, agrees on a media type and a buffer allocator between them, and moves the
 * filters through stopped, paused and running. A connection starts at one pin's Connect, which
 * tries candidate types through AttemptConnection; that calls the peer's ReceiveConnection, then
 * CompleteConnect, where an output pin settles the allocator. Pause then activates the connected
 * pins, which commits that allocator, and samples travel from GetDeliveryBuffer through Deliver to
 * the peer's Receive. Connecting and disconnecting need a stopped filter. The filter lock is taken
 * again by nested calls, such as Run calling Pause, so it has to be recursive.
 */
#include "platform/media/base_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// The target must hold at least kMaxFilterName units. A longer name is cut to its first
// kMaxFilterName - 1 units, which leaves room for the terminator.
void CopyName(WCHAR* out, const std::u16string& name) {
    const std::size_t n = std::min(name.size(), kMaxFilterName - 1);
    std::copy_n(name.data(), n, out);
    out[n] = 0;
}

}  // namespace

// The target is reset before the source is read, so the two must be different objects. The format
// block is a fresh copy that the target owns, so the caller may free the source straight
// afterwards, as TryTypes does. A source with a zero length or a null format pointer gives a type
// without a format block.
void AssignMediaType(CMediaType& out, const AM_MEDIA_TYPE& in) {
    out = CMediaType();
    out.majortype = in.majortype;
    out.subtype = in.subtype;
    out.bFixedSizeSamples = in.bFixedSizeSamples;
    out.bTemporalCompression = in.bTemporalCompression;
    out.lSampleSize = in.lSampleSize;
    out.formattype = in.formattype;
    if (in.cbFormat != 0 && in.pbFormat) {
        if (BYTE* block = out.AllocFormatBuffer(in.cbFormat))
            std::memcpy(block, in.pbFormat, in.cbFormat);
    }
}

// ---- CBaseFilter ---------------------------------------------------------------

CBaseFilter::CBaseFilter(const char* objectName, std::recursive_mutex* lock, const CLSID& clsid)
    : m_lock(lock), m_objectName(objectName), m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == uuidof<IPersist>() || riid == uuidof<IMediaFilter>() ||
        riid == uuidof<IBaseFilter>()) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CBaseFilter::AddRef() {
    return m_refs.fetch_add(1) + 1;
}

// The count covers the pins too, because a pin's AddRef and Release forward here. Releasing the
// last pin reference can therefore delete the whole filter.
ULONG CBaseFilter::Release() {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CBaseFilter::GetClassID(CLSID* id) {
    if (!id)
        return E_POINTER;
    *id = m_clsid;
    return S_OK;
}

// A pin that fails to go inactive does not hold up the others: the loop runs on, the first failure
// is what the caller gets, and the filter ends up stopped in either case. On a filter that is
// already stopped the pins are not called again.
HRESULT CBaseFilter::Stop() {
    std::lock_guard hold(*m_lock);
    HRESULT result = S_OK;
    if (m_state.load() != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_state = State_Stopped;
    return result;
}

// Pins are activated only on the way out of the stopped state, so pausing a running filter just
// changes the state. The first pin that fails ends the call with its error, and the state stays
// stopped.
HRESULT CBaseFilter::Pause() {
    std::lock_guard hold(*m_lock);
    if (m_state.load() == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    std::lock_guard hold(*m_lock);
    // Stored before Pause so that a pin's Active can already read the new value through StartTime.
    m_start = start;
    if (m_state.load() == State_Stopped) {
        // A stopped filter passes through Pause first, so its pins are active before the state
        // says running. The call is virtual, so a derived filter's own Pause work runs here as
        // well.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (m_graph == nullptr)
        return E_UNEXPECTED;
    platform::com::ComPtr<IMediaEventSink> sink;
    if (FAILED(m_graph->QueryInterface(platform::com::uuidof<IMediaEventSink>(),
                                       reinterpret_cast<void**>(sink.GetAddressOf()))) ||
        !sink)
        return E_UNEXPECTED;
    return sink->Notify(code, param1, param2);
}

// The timeout is ignored because the state changes here finish inside Stop, Pause or Run, which
// leaves no pending transition to wait for.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state)
        return E_POINTER;
    *state = m_state.load();
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard hold(*m_lock);
    m_clock = clock;
    return S_OK;
}

// The caller owns a reference to the clock it gets. With no clock set the answer is S_OK and a
// null pointer, so the result code alone does not tell.
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    *clock = m_clock.Get();
    if (*clock)
        (*clock)->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** out) {
    if (!out)
        return E_POINTER;
    *out = CEnumPins::Create(this);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A pin's id is its name, the same string QueryId hands out, so the two calls round-trip. If two
// pins share a name, the lower index wins. The pin is returned with a reference, which the caller
// releases.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == id) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

// The graph pointer in the result carries a reference when it is not null, and the caller has to
// release it.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info)
        return E_POINTER;
    CopyName(info->achName, m_name);
    info->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

// The graph is kept as a bare pointer, because counting it would form a cycle with the graph's
// reference to the filter. The graph therefore has to call this with null before it goes away. A
// null name clears the stored one.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard hold(*m_lock);
    m_graph = graph;
    m_name = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

// ---- CBasePin ------------------------------------------------------------------

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, std::recursive_mutex* lock,
                   HRESULT*, const WCHAR* name, PIN_DIRECTION dir)
    : m_filter(filter),
      m_lock(lock),
      m_dir(dir),
      m_name(name ? name : u""),
      m_objectName(objectName) {}

CBasePin::~CBasePin() {
    if (m_connected)
        m_connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == uuidof<IPin>()) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// One full try with one type. Failures along the way undo what was done so far, so the caller can
// go straight on to the next type. BreakConnect runs even when the early checks fail, because
// CheckConnect may already have stored something: an output pin keeps the peer's IMemInputPin
// there.
HRESULT CBasePin::AttemptConnection(IPin* receive, const CMediaType& type) {
    HRESULT hr = CheckConnect(receive);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(&type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_connected = receive;
    // When the peer is also built on CBasePin, this counts its filter, and the peer's own hook
    // counts ours. Connected filters thus hold each other alive until the pins are disconnected.
    m_connected->AddRef();
    // This side stores the type first. If that fails the peer is not called at all, so it has
    // nothing to undo.
    if (FAILED(hr = SetMediaType(&type)) || FAILED(hr = receive->ReceiveConnection(this, &type))) {
        Unhook();
        BreakConnect();
        return hr;
    }
    if (FAILED(hr = CompleteConnect(receive))) {
        // By now the peer has accepted the connection and holds a reference to this pin, so it has
        // to be told to let go before this side clears its own state.
        receive->Disconnect();
        Unhook();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// Clears the peer and the type together, so an unconnected pin does not keep a stale format. It
// touches this side only and does nothing to the peer's pointer back.
void CBasePin::Unhook() {
    if (m_connected) {
        m_connected->Release();
        m_connected = nullptr;
    }
    m_mt = CMediaType();
}

// Tries the offered types in order and returns at the first that connects. Otherwise the result is
// the error of the last attempt, or VFW_E_TYPE_NOT_ACCEPTED when the list is empty.
HRESULT CBasePin::TryTypes(IPin* receive, IEnumMediaTypes* types) {
    HRESULT last = VFW_E_TYPE_NOT_ACCEPTED;
    AM_MEDIA_TYPE* offered = nullptr;
    while (types->Next(1, &offered, nullptr) == S_OK && offered) {
        CMediaType type;
        AssignMediaType(type, *offered);
        // The enumerator's structure and its format block are separate allocations, so both calls
        // are needed. They come before the attempt because the copy in `type` is independent, and
        // no exit from the loop then has to free them.
        FreeMediaType(*offered);
        CoTaskMemFree(offered);
        offered = nullptr;
        last = AttemptConnection(receive, type);
        if (SUCCEEDED(last))
            return last;
    }
    return last;
}

HRESULT CBasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* type) {
    if (!receive)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!m_filter->IsStopped())
        return VFW_E_NOT_STOPPED;
    // Complete means that major type, subtype and format type are all set. A video major type with
    // a null subtype, for example, goes on to the enumeration below.
    if (type && type->majortype != GUID_NULL && type->subtype != GUID_NULL &&
        type->formattype != GUID_NULL) {
        CMediaType given;
        AssignMediaType(given, *type);
        return AttemptConnection(receive, given);
    }
    HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
    ComPtr<IEnumMediaTypes> mine;
    // Create returns an enumerator that already has one reference, and Attach takes it over
    // without adding another.
    mine.Attach(CEnumMediaTypes::Create(this));
    if (mine && SUCCEEDED(hr = TryTypes(receive, mine.Get())))
        return hr;
    ComPtr<IEnumMediaTypes> theirs;
    // If the receiver cannot list its types, `hr` still holds the error from this pin's own list.
    if (SUCCEEDED(receive->EnumMediaTypes(theirs.GetAddressOf())) && theirs)
        hr = TryTypes(receive, theirs.Get());
    return hr;
}

// The receiving half of AttemptConnection, run under this pin's lock. The order matches the
// connecting side: direction, type, hook, store, complete. On failure this side cleans up after
// itself, and the connector only has to undo its own half.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!m_filter->IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType given;
    AssignMediaType(given, *type);
    if (CheckMediaType(&given) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_connected = connector;
    m_connected->AddRef();
    if (FAILED(hr = SetMediaType(&given)) || FAILED(hr = CompleteConnect(connector))) {
        Unhook();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// Drops this end only, so whoever takes a connection apart calls it on both pins. An unconnected
// pin answers S_FALSE, which is still a success code.
HRESULT CBasePin::Disconnect() {
    std::lock_guard hold(*m_lock);
    if (!m_filter->IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_connected)
        return S_FALSE;
    // BreakConnect runs before Unhook, so an override can still read the peer and the type. If it
    // fails, the connection stays as it was.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    Unhook();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    *pin = m_connected;
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    m_connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    if (!m_connected) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info)
        return E_POINTER;
    info->pFilter = m_filter;
    m_filter->AddRef();
    info->dir = m_dir;
    CopyName(info->achName, m_name);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir)
        return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

// The size includes the terminator: a two-letter name needs (2 + 1) * 2 = 6 bytes. The caller
// frees the block with CoTaskMemFree.
HRESULT CBasePin::QueryId(LPWSTR* id) {
    if (!id)
        return E_POINTER;
    const std::size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::memcpy(*id, m_name.c_str(), bytes);
    return S_OK;
}

// A refused type gives S_FALSE, a success code, so callers must compare with S_OK and not use
// SUCCEEDED.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type)
        return E_POINTER;
    CMediaType given;
    AssignMediaType(given, *type);
    return CheckMediaType(&given) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out)
        return E_POINTER;
    *out = CEnumMediaTypes::Create(this);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_segmentStart = start;
    m_segmentStop = stop;
    m_segmentRate = rate;
    return S_OK;
}

// A pin that does not override this has an empty list of its own, and Connect then relies on the
// receiver's types.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    m_mt = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    // Starting from this pin's own direction means that a peer which reports success without
    // writing a value is refused.
    PIN_DIRECTION theirs = m_dir;
    const HRESULT hr = pin->QueryDirection(&theirs);
    if (FAILED(hr))
        return hr;
    return theirs == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

// ---- CBaseInputPin ---------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter,
                             std::recursive_mutex* lock, HRESULT* status, const WCHAR* name)
    : CBasePin(objectName, filter, lock, status, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_allocator)
        m_allocator->Release();
}

// IMemInputPin is a second base with its own address inside the object, so it needs its own cast.
// IUnknown is left to CBasePin, which answers through IPin, so the pin has one identity whichever
// interface is asked.
HRESULT CBaseInputPin::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (riid == uuidof<IMemInputPin>()) {
        *out = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return CBasePin::QueryInterface(riid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    *allocator = m_allocator;
    if (!m_allocator)
        return VFW_E_NO_ALLOCATOR;
    m_allocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    // The new allocator is counted before the old one is released. If both are the same object,
    // the other order could destroy it in between.
    allocator->AddRef();
    if (m_allocator)
        m_allocator->Release();
    m_allocator = allocator;
    m_readOnly = readOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

// Derived pins call this first and go on only when it returns S_OK. S_FALSE during a flush is a
// success code, so a SUCCEEDED test would let the sample through.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    if (!IsConnected() || m_filter->IsStopped())
        return VFW_E_WRONG_STATE;
    return m_flushing.load() ? S_FALSE : S_OK;
}

// Stops at the first result other than S_OK and returns it, with the number accepted before it. If
// the second of three samples gets S_FALSE, `processed` is 1 and the result is S_FALSE. A count of
// zero gives S_OK.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
    m_flushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    m_flushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_allocator) {
        m_allocator->Release();
        m_allocator = nullptr;
    }
    return S_OK;
}

// Clears a flush that was begun but not ended, so that samples are not refused after the next
// start.
HRESULT CBaseInputPin::Inactive() {
    m_flushing = false;
    return S_OK;
}

// ---- CBaseOutputPin ----------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter,
                               std::recursive_mutex* lock, HRESULT* status, const WCHAR* name)
    : CBasePin(objectName, filter, lock, status, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_allocator)
        m_allocator->Release();
    if (m_input)
        m_input->Release();
}

// Besides the direction, the peer must offer IMemInputPin, since Deliver sends samples through it.
// The reference from QueryInterface is kept in m_input until BreakConnect or the destructor
// releases it.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* input = nullptr;
    hr = pin->QueryInterface(uuidof<IMemInputPin>(), reinterpret_cast<void**>(&input));
    if (FAILED(hr) || !input)
        return E_NOINTERFACE;
    if (m_input)
        m_input->Release();
    m_input = input;
    return S_OK;
}

// DecideAllocator overwrites the pointer with null without releasing it, so m_allocator must be
// empty on entry. BreakConnect sees to that after a failed try or a disconnect.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(m_input, &m_allocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_allocator) {
        m_allocator->Decommit();
        m_allocator->Release();
        m_allocator = nullptr;
    }
    if (m_input) {
        m_input->Release();
        m_input = nullptr;
    }
    return S_OK;
}

// Buffers exist only between Commit and Decommit. Without an allocator this fails, which makes the
// filter's Pause fail too.
HRESULT CBaseOutputPin::Active() {
    return m_allocator ? m_allocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive() {
    return m_allocator ? m_allocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

// On success the output holds one reference owned by the caller; on failure it is null. An input
// pin of this kit that was not yet given an allocator answers VFW_E_NO_ALLOCATOR, so the choice
// falls to InitAllocator. If that is not overridden either, the same error goes back through
// CompleteConnect, and AttemptConnection undoes the connection.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin || !allocator)
        return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored on purpose of the zeroed request: a pin that answers E_NOTIMPL leaves
    // it at zero, meaning no wishes, and the alignment is then raised to 1.
    pin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0)
        request.cbAlign = 1;
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator && AcceptsAllocator(*allocator)) {
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr) && SUCCEEDED(hr = pin->NotifyAllocator(*allocator, FALSE)))
            return S_OK;
    }
    // Reached with the peer's allocator when it was turned down, could not be sized or was refused
    // on notification. Its reference is given back before the pointer is reused.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    if (FAILED(hr = InitAllocator(allocator)))
        return hr;
    hr = DecideBufferSize(*allocator, &request);
    if (SUCCEEDED(hr))
        hr = pin->NotifyAllocator(*allocator, FALSE);
    if (FAILED(hr)) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    if (allocator)
        *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!m_allocator)
        return VFW_E_NO_ALLOCATOR;
    return m_allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_input)
        return VFW_E_NOT_CONNECTED;
    return m_input->Receive(sample);
}

// End of stream is a call on IPin, so it goes to m_connected, while samples go through m_input.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    return m_connected->EndOfStream();
}

// ---- enumerators -------------------------------------------------------------------

CEnumPins* CEnumPins::Create(CBaseFilter* filter) {
    std::vector<IPin*> pins;
    try {
        // The lock keeps the set of pins steady during the walk. The enumerator works on this
        // snapshot, so pins added later do not appear in it.
        std::lock_guard hold(*filter->FilterLock());
        for (int i = 0; i < filter->GetPinCount(); ++i) {
            if (CBasePin* pin = filter->GetPin(i))
                pins.push_back(pin);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto* made = new (std::nothrow) CEnumPins(std::move(pins));
    // References are added only once the enumerator exists, so the failure paths above have none
    // to give back. The destructor releases exactly these.
    if (made)
        for (IPin* pin : made->m_pins)
            pin->AddRef();
    return made;
}

CEnumPins::~CEnumPins() {
    for (IPin* pin : m_pins)
        pin->Release();
}

// With three pins, position 2 and a count of 2, one pin is handed out, `fetched` is 1 and the
// result is S_FALSE. `fetched` may be null only for a count of at most 1, where the result code
// alone tells the number.
HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (!pins || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    while (given < count && m_position < m_pins.size()) {
        pins[given] = m_pins[m_position++];
        pins[given++]->AddRef();
    }
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
    m_position = std::min(m_pins.size(), m_position + count);
    return m_position < m_pins.size() ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Reset() {
    m_position = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** out) {
    if (!out)
        return E_POINTER;
    auto* copy = new (std::nothrow) CEnumPins(m_pins);
    if (!copy)
        return E_OUTOFMEMORY;
    // The copied vector holds bare pointers, so the clone needs its own reference to each pin for
    // its destructor to release.
    for (IPin* pin : copy->m_pins)
        pin->AddRef();
    copy->m_position = m_position;
    *out = copy;
    return S_OK;
}

CEnumMediaTypes* CEnumMediaTypes::Create(CBasePin* pin) {
    return new (std::nothrow) CEnumMediaTypes(pin);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types || (count > 1 && !fetched))
        return E_POINTER;
    ULONG given = 0;
    while (given < count) {
        CMediaType type;
        // The end of the list is VFW_S_NO_MORE_ITEMS, a success code, so the test is against S_OK.
        if (m_pin->GetMediaType(m_position, &type) != S_OK)
            break;
        ++m_position;
        auto* out = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!out)
            break;
        // When the copy fails, only the outer block is freed here. Types already placed in the
        // array stay valid and are counted in `fetched`.
        if (FAILED(CopyMediaType(out, &type))) {
            CoTaskMemFree(out);
            break;
        }
        types[given++] = out;
    }
    if (fetched)
        *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
    m_position += static_cast<int>(count);
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    m_position = 0;
    return S_OK;
}

// Create takes a new reference to the pin for the clone, and both enumerators then advance
// independently from the same position.
HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
    if (!out)
        return E_POINTER;
    CEnumMediaTypes* copy = Create(m_pin);
    if (!copy)
        return E_OUTOFMEMORY;
    copy->m_position = m_position;
    *out = copy;
    return S_OK;
}
