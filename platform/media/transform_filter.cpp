/*
 * Carries media samples from one input pin to one output pin through a transform supplied by a
 * derived filter. The two pins hold no processing of their own: they run the base pin's step and
 * pass the call to the filter, which sends data, end of stream, flushes and segments on to the pin
 * connected downstream. The input must be connected before the output, because output types are
 * judged against the input's current one. The general filter writes each result into a fresh
 * output buffer, while the in-place filter works on the incoming sample itself where it may, and
 * otherwise on a copy. Both pins are built with the filter's own lock.
 */
#include "platform/media/transform_filter.h"

#include <algorithm>
#include <cstring>

#include "platform/media/mem_allocator.h"

// ---- Input pin

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter,
                                       HRESULT* status, const WCHAR* name)
    : CBaseInputPin(objectName, filter, &filter->FilterLockRef(), status, name),
      m_transform(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
    return type ? m_transform->CheckInputType(type) : E_POINTER;
}

// The base pin goes first here, so the filter is not told of a type that the pin itself has
// refused. The connect calls below use the reverse order and let the filter object before the base
// acts.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
    if (const HRESULT hr = CBaseInputPin::SetMediaType(type); FAILED(hr))
        return hr;
    return m_transform->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
    if (const HRESULT hr = m_transform->CheckConnect(PINDIR_INPUT, pin); FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pin);
}

// The filter hears of the break before the base pin acts on it. Its answer is dropped, since a
// disconnect is not something it can veto; the base's result is returned.
HRESULT CTransformInputPin::BreakConnect() {
    m_transform->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receive) {
    if (const HRESULT hr = m_transform->CompleteConnect(PINDIR_INPUT, receive); FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receive);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE is a success code but also stops the sample here, so the test is against S_OK and
    // not FAILED. The caller gets the base's answer unchanged.
    if (hr != S_OK)
        return hr;
    return m_transform->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // An end of stream that arrives during a flush is swallowed and not passed downstream.
    if (m_flushing.load())
        return S_FALSE;
    return m_transform->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The base runs first here and last in EndFlush, so this pin's own flush encloses the
    // downstream one. The filter's result is the one returned in both.
    CBaseInputPin::BeginFlush();
    return m_transform->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_transform->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBaseInputPin::NewSegment(start, stop, rate);
    return m_transform->NewSegment(start, stop, rate);
}

// ---- Output pin

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter,
                                         HRESULT* status, const WCHAR* name)
    : CBaseOutputPin(objectName, filter, &filter->FilterLockRef(), status, name),
      m_transform(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
    if (!type)
        return E_POINTER;
    // A proposed output type has meaning only relative to the input's type, so without a connected
    // input there is nothing to check it against.
    CTransformInputPin* input = m_transform->InputPin();
    if (!input->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_transform->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
    if (!type)
        return E_POINTER;
    if (!m_transform->InputPin()->IsConnected())
        return E_UNEXPECTED;
    return m_transform->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
    if (const HRESULT hr = CBaseOutputPin::SetMediaType(type); FAILED(hr))
        return hr;
    return m_transform->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    if (!m_transform->InputPin()->IsConnected())
        return E_UNEXPECTED;
    if (const HRESULT hr = m_transform->CheckConnect(PINDIR_OUTPUT, pin); FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_transform->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive) {
    if (const HRESULT hr = m_transform->CompleteConnect(PINDIR_OUTPUT, receive); FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(receive);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
    return m_transform->DecideBufferSize(allocator, request);
}

// Supplies a new allocator of this filter's side. When creation fails the caller's pointer is left
// null and E_OUTOFMEMORY is returned.
HRESULT CTransformOutputPin::InitAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = CMemAllocator::Create();
    return *allocator ? S_OK : E_OUTOFMEMORY;
}

// ---- Transform filter

CTransformFilter::CTransformFilter(const char* objectName, const CLSID& clsid)
    : CBaseFilter(objectName, &m_csFilter, clsid) {
    m_input = std::make_unique<CTransformInputPin>("Transform input pin", this, &m_pinStatus,
                                                   u"XForm In");
    m_output = std::make_unique<CTransformOutputPin>("Transform output pin", this, &m_pinStatus,
                                                     u"XForm Out");
}

CTransformFilter::~CTransformFilter() {
    // The pins go first: they refer to the filter's lock.
    m_output.reset();
    m_input.reset();
}

// Pin 0 is the input and pin 1 the output; other numbers give null. The filter keeps ownership of
// the pins it returns.
CBasePin* CTransformFilter::GetPin(int n) {
    if (n == 0)
        return m_input.get();
    return n == 1 ? static_cast<CBasePin*>(m_output.get()) : nullptr;
}

HRESULT CTransformFilter::Stop() {
    std::lock_guard hold(m_csFilter);
    if (IsStopped())
        return S_OK;
    // StopStreaming runs even if the base's Stop failed, so that a derived filter still gets to
    // end its streaming. Its failure takes precedence: base S_OK with StopStreaming E_FAIL returns
    // E_FAIL. A filter already stopped never gets this far.
    const HRESULT hr = CBaseFilter::Stop();
    const HRESULT stopped = StopStreaming();
    return FAILED(stopped) ? stopped : hr;
}

HRESULT CTransformFilter::Pause() {
    std::lock_guard hold(m_csFilter);
    // StartStreaming is called only when leaving the stopped state with a connected input, so
    // going from running to paused does not start it again. If it fails, the base's Pause is not
    // reached.
    if (IsStopped() && m_input->IsConnected()) {
        if (const HRESULT hr = StartStreaming(); FAILED(hr))
            return hr;
    }
    return CBaseFilter::Pause();
}

// Default for filters that don't override it. Receive hands this error back upstream and delivers
// nothing.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// Gets a buffer from the output pin and copies the input's times and flags to it, but neither its
// data nor its length. On success the caller owns the reference in `out` and must release it; on
// failure `out` is null.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
    *out = nullptr;
    IMediaSample* sample = nullptr;
    if (const HRESULT hr = m_output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0); FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = in->GetTime(&start, &stop);
    if (timed == S_OK)
        sample->SetTime(&start, &stop);
    else if (timed == S_FALSE)
        sample->SetTime(&start, nullptr);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        sample->SetMediaTime(&mediaStart, &mediaEnd);
    // These queries answer no with S_FALSE, which SUCCEEDED would take for yes, hence the
    // comparison with S_OK. Each flag is written either way, so a reused buffer does not keep the
    // flag of an earlier sample.
    sample->SetSyncPoint(in->IsSyncPoint() == S_OK);
    sample->SetPreroll(in->IsPreroll() == S_OK);
    sample->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    *out = sample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    // With nothing connected downstream the sample is dropped and reported as handled, so the
    // upstream filter carries on.
    if (!m_output->IsConnected())
        return S_OK;
    IMediaSample* out = nullptr;
    if (const HRESULT hr = InitializeOutputSample(sample, &out); FAILED(hr))
        return hr;
    // S_OK delivers the output sample. S_FALSE means drop it, and becomes S_OK so that upstream
    // does not read a skipped sample as a signal to stop sending. Errors go back as they are.
    HRESULT hr = Transform(sample, out);
    if (hr == S_OK)
        hr = m_output->Deliver(out);
    else if (hr == S_FALSE)
        hr = S_OK;
    // Reached whether the sample was delivered, dropped or failed. A downstream filter that keeps
    // the sample holds its own reference.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    return m_output->IsConnected() ? m_output->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush() {
    IPin* peer = m_output->GetConnected();
    return peer ? peer->BeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush() {
    IPin* peer = m_output->GetConnected();
    return peer ? peer->EndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = m_output->GetConnected();
    return peer ? peer->NewSegment(start, stop, rate) : S_OK;
}

// Returns E_NOTIMPL both when the filter is in no graph and when its graph offers no event sink.
// The sink is looked up for each event and released on return, so no reference to the graph is
// kept.
HRESULT CTransformFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    IFilterGraph* graph = Graph();
    if (!graph)
        return E_NOTIMPL;
    platform::com::ComPtr<IMediaEventSink> sink;
    if (FAILED(graph->QueryInterface(platform::com::uuidof<IMediaEventSink>(),
                                     platform::com::ppvArg(sink.GetAddressOf()))) ||
        !sink)
        return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

// ---- In-place filter

CTransInPlaceFilter::CTransInPlaceFilter(const char* objectName, const CLSID& clsid,
                                         bool modifiesData)
    : CTransformFilter(objectName, clsid), m_modifiesData(modifiesData) {}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (!in || !out)
        return E_POINTER;
    if (const HRESULT hr = CheckInputType(out); FAILED(hr))
        return hr;
    // The same bytes may be passed on unconverted, so the output type must equal the input type as
    // well as be one the filter accepts.
    return SameMediaType(*in, *out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceFilter::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // Only one type is offered, the input's current one at position 0. Position 1 already ends the
    // list with a success code, so callers must not rely on FAILED to detect the end.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_input->IsConnected())
        return E_UNEXPECTED;
    *type = m_input->CurrentMediaType();
    return S_OK;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    // Stays all zero when the input has no allocator, in which case the request alone, with a
    // floor of 1, decides.
    ALLOCATOR_PROPERTIES upstream{};
    if (IMemAllocator* in = m_input->PeekAllocator())
        in->GetProperties(&upstream);
    // Takes the larger of both sides, so a copied input sample fits. A request of 1 buffer of 4096
    // bytes against an upstream of 3 of 65536 becomes 3 of 65536.
    request->cBuffers = std::max<LONG>({request->cBuffers, upstream.cBuffers, 1});
    request->cbBuffer = std::max<LONG>({request->cbBuffer, upstream.cbBuffer, 1});
    ALLOCATOR_PROPERTIES granted{};
    if (const HRESULT hr = allocator->SetProperties(request, &granted); FAILED(hr))
        return hr;
    // Only the buffer size is enforced; an allocator that grants fewer buffers is accepted.
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
    const bool connected = m_output->IsConnected();
    // Changed where it lies when the output delivers the same pool's samples
    // (or nothing), else on a copy in a buffer of the output's allocator.
    const bool sameBuffers = !connected || m_input->PeekAllocator() == m_output->Allocator();
    // A filter that only looks at the data always works on the incoming sample, even a read-only
    // one or one from another pool. A modifying filter needs shared buffers and a writable input;
    // for example, the same allocator with a read-only input still takes the copy path.
    const bool inPlace = !m_modifiesData || (sameBuffers && !m_input->ReadOnly());
    if (inPlace) {
        // Runs even with no output connected, unlike the general Receive, so a filter that
        // inspects samples still sees them at the end of a chain.
        HRESULT hr = Transform(sample);
        if (hr == S_OK && connected)
            return m_output->Deliver(sample);
        return hr == S_FALSE ? S_OK : hr;
    }
    IMediaSample* copy = nullptr;
    if (const HRESULT hr = InitializeOutputSample(sample, &copy); FAILED(hr))
        return hr;
    const LONG bytes = sample->GetActualDataLength();
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    HRESULT hr = S_OK;
    // The negative test also protects the cast to size_t below, where -1 would become a huge
    // count.
    if (bytes < 0 || copy->GetSize() < bytes)
        hr = E_FAIL;  // never written past the copy's buffer
    if (SUCCEEDED(hr))
        hr = sample->GetPointer(&from);
    if (SUCCEEDED(hr))
        hr = copy->GetPointer(&to);
    if (SUCCEEDED(hr)) {
        std::memcpy(to, from, static_cast<std::size_t>(bytes));
        // Set before Transform, which receives only this sample and has no other source for the
        // length. With 1000 bytes of input in a 4096-byte buffer, 1000 are copied and the length
        // reads 1000.
        copy->SetActualDataLength(bytes);
        hr = Transform(copy);
        if (hr == S_OK)
            hr = m_output->Deliver(copy);
        else if (hr == S_FALSE)
            hr = S_OK;
    }
    copy->Release();
    return hr;
}
