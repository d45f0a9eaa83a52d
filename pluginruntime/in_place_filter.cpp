/*
 * Runs an in-place plug-in on the samples that pass through a transform filter. Creation checks
 * the status left by the core; after that, StartStreaming and StopStreaming bracket the processing
 * and m_streaming records which side of them the filter is on. Transform turns a sample's bytes
 * into frames and its start time into a frame position, then lets the plug-in change the buffer.
 * Starting, stopping and transforming take the filter lock first and the receive lock second, and
 * new code must keep that order to avoid a deadlock.
 */
#include "pluginruntime/in_place_filter.h"

#include "platform/system/clock.h"
#include "pluginruntime/factory_tables.h"

namespace brindlor {

CInPlacePlugInFilter::CInPlacePlugInFilter(IPlugInFactory* factory, HRESULT* status)
    : CPlugInFilterCore(factory, status),
      CTransInPlaceFilter("Plug-In Filter", factory ? *factory->GetClsid() : GUID_NULL, true) {
    // The cast is unchecked: it relies on this wrapper being created only for factories whose
    // objects are in-place processors. It adds no reference, and null stays null.
    m_inPlace = static_cast<IInPlaceProcessor*>(m_processing);
    // Counted even when the core reported a failure, because the destructor subtracts in that case
    // too.
    Counts().objects.fetch_add(1);
}

CInPlacePlugInFilter::~CInPlacePlugInFilter() {
    // Still held if the filter goes away without a stop after its last start.
    if (m_positional)
        m_positional->Release();
    Counts().objects.fetch_sub(1);
}

HRESULT CInPlacePlugInFilter::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (QueryCore(riid, out))
        return S_OK;
    // The filter answers before the plug-in, so IUnknown and the filter interfaces come from the
    // wrapper. A pointer from the fallback below counts on the plug-in's object instead.
    if (SUCCEEDED(CTransInPlaceFilter::QueryInterface(riid, out)))
        return S_OK;
    // Every other face of the plug-in's object (its parameters, its passes).
    return m_processing ? m_processing->QueryInterface(riid, out) : E_NOINTERFACE;
}

HRESULT CInPlacePlugInFilter::CheckInputType(const CMediaType* type) {
    return CPlugInFilterCore::CheckInputType(type);
}

HRESULT CInPlacePlugInFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    return ApplyMediaType(direction, type, this);
}

HRESULT CInPlacePlugInFilter::StartStreaming() {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    // Fetched again after each stop; the null test keeps a repeated start from overwriting a
    // counted pointer.
    if (!m_positional && m_processing)
        m_processing->QueryInterface(platform::com::uuidof<IInPlaceProcessor2>(),
                                     platform::com::ppvArg(&m_positional));
    MaskFpuExceptions(false);
    const HRESULT hr = m_inPlace && m_inPlace->OnStart() ? S_OK : E_FAIL;
    m_streaming = SUCCEEDED(hr);
    if (FAILED(hr))
        NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CInPlacePlugInFilter::StopStreaming() {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    const HRESULT hr = m_inPlace && m_inPlace->OnStop() ? S_OK : E_FAIL;
    // Cleared even if OnStop said no, so samples arriving later are dropped either way.
    m_streaming = false;
    if (m_positional) {
        m_positional->Release();
        m_positional = nullptr;
    }
    if (FAILED(hr))
        NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CInPlacePlugInFilter::Transform(IMediaSample* sample) {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    // A sample that waited for the locks while the plug-in was stopped (a stop or a
    // flush got in first) is dropped: the plug-in processes only between start and stop.
    if (!m_streaming)
        return S_FALSE;
    const std::uint32_t align = BlockAlign();
    const LONG bytes = sample->GetActualDataLength();
    // A trailing partial frame is left untouched: 1003 bytes at 4 a frame are 250 frames, and the
    // last 3 bytes pass unchanged. The test for a positive length comes first because the division
    // is unsigned.
    const std::int32_t frames = bytes > 0 ? static_cast<std::int32_t>(bytes / align) : 0;
    BYTE* data = nullptr;
    if (const HRESULT hr = sample->GetPointer(&data); FAILED(hr))
        return hr;
    // Read once, so that switching the meter during the call cannot pair an end time with a
    // missing start time.
    const bool timing = TimingOn();
    std::int64_t before = 0;
    if (timing)
        ::QueryPerformanceCounter(&before);
    MaskFpuExceptions(true);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    BOOL done = FALSE;
    if (m_positional && SUCCEEDED(sample->GetTime(&start, &stop))) {
        // Stream time in 100-ns units, rounded to the nearest frame.
        const std::int64_t position =
            (start * static_cast<std::int64_t>(SampleRate()) + 5'000'000) / 10'000'000;
        done = m_positional->ProcessAt(position, data, frames);
    } else {
        done = m_inPlace ? m_inPlace->Process(data, frames) : FALSE;
    }
    if (timing) {
        std::int64_t after = 0;
        ::QueryPerformanceCounter(&after);
        AddTiming(after - before, frames);
    }
    if (!done) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CInPlacePlugInFilter::EndOfStream() {
    // Transform needs this lock too, so no sample is processed while the tail is being drained.
    std::lock_guard receiveLock(m_csReceive);
    return DrainTail(this);
}

// The flush goes through StopStreaming, which clears m_streaming, so samples are dropped until
// EndFlush has started the plug-in again.
HRESULT CInPlacePlugInFilter::BeginFlush() { return BeginPlugInFlush(*this); }

HRESULT CInPlacePlugInFilter::EndFlush() { return EndPlugInFlush(*this); }

// Creation through a slot of the in-place table.
IUnknown* CreateInPlaceFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status) {
    return CreateWrapperObject<CInPlacePlugInFilter>(factory, outer, status);
}

}  // namespace brindlor
