/*
 * Builds and runs the private DirectShow graph around one hosted filter: source pins feed the
 * filter's inputs, and the sink's pins queue what its outputs deliver until TakeSample collects
 * it. Init must succeed before SetFilter, which then gives the source and sink as many pins as the
 * filter has. Pin connections settle the format from the graph's rate and channel counts, and the
 * buffers from its block size and shared allocator. A new filter, rate or block size therefore
 * drops the connections, and the caller has to connect again.
 */
#include "audio/plugins/host/dx_filter_graph.h"

#include <algorithm>
#include <new>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/dx_graph_builder.h"
#include "platform/media/wave_format.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Bytes of one channel's 32-bit float sample; the buffer sizes and the frame size in the wave
// format both derive from it.
constexpr std::int32_t kFloatBytes = 4;

// What every pin of the plug-in graph accepts: audio with a wave format,
// fixed-size samples, no temporal compression. Subtype and channel count
// are the plug-in's business.
HRESULT CheckAudioType(const CMediaType* type) {
    if (!type || !type->pbFormat || type->cbFormat == 0 || type->majortype != MEDIATYPE_Audio ||
        type->formattype != FORMAT_WaveFormatEx || type->bTemporalCompression ||
        !type->bFixedSizeSamples)
        return E_INVALIDARG;
    return S_OK;
}

// Brings a pin list to n entries. The callers hold the filter lock. If a pin cannot be made, those
// already added stay in the list.
template <class Pin, class Owner>
HRESULT ResizePins(std::vector<std::unique_ptr<Pin>>& pins, Owner* owner, int n) {
    if (n < 0)
        return E_INVALIDARG;
    // Shrinking takes pins from the end, so the survivors keep their index: going from 3 to 1
    // destroys pins 2 and 1 and leaves pin 0 alone.
    while (static_cast<int>(pins.size()) > n)
        pins.pop_back();
    while (static_cast<int>(pins.size()) < n) {
        HRESULT status = S_OK;
        // The constructor reports failure through status; the unique_ptr destroys a half-made pin
        // on the early return.
        std::unique_ptr<Pin> pin(new (std::nothrow) Pin(owner, &status));
        if (!pin)
            return E_OUTOFMEMORY;
        if (FAILED(status))
            return status;
        // Growing the vector may throw, and callers expect an HRESULT. The pin is still owned by
        // the local pointer then, so it is freed on return.
        try {
            pins.push_back(std::move(pin));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

}  // namespace

// ---- source ----------------------------------------------------------------------

CDxNullSourcePin::CDxNullSourcePin(CDxNullSource* source, HRESULT* status)
    : CBaseOutputPin("CDxNullSourcePin", source, source->FilterLock(), status, u"Plug-in src"),
      m_source(source) {}

HRESULT CDxNullSourcePin::CheckMediaType(const CMediaType* type) {
    return CheckAudioType(type);
}

HRESULT CDxNullSourcePin::GetMediaType(int position, CMediaType* type) {
    std::lock_guard hold(*m_source->FilterLock());
    if (position < 0)
        return E_INVALIDARG;
    // There is a single type to offer, at position 0, built from the pin's current channel count;
    // a later change of that count needs a new connection to take effect.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return m_source->Owner()->BuildAudioMediaType(type, record.channels, m_source->channelMask);
}

HRESULT CDxNullSourcePin::DecideBufferSize(IMemAllocator* allocator,
                                           ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    std::lock_guard hold(*m_source->FilterLock());
    // Replaces whatever the filter asked for. A buffer holds the largest block with room for at
    // least two channels: with 512 frames, mono and stereo both get 512 * 2 * 4 = 4096 bytes, and
    // six channels get 12288.
    request->cBuffers = 2;
    request->cbBuffer =
        m_source->Owner()->MaxFrames() * std::max(record.channels, 2) * kFloatBytes;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than requested. A smaller buffer could not hold a full block, so
    // the connection fails here instead.
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Accepts an allocator only if it answers to IAudMemAllocator, because the sink can queue nothing
// but the engine's pooled samples.
bool CDxNullSourcePin::AcceptsAllocator(IMemAllocator* allocator) {
    ComPtr<IAudMemAllocator> pool;
    return SUCCEEDED(allocator->QueryInterface(uuidof<IAudMemAllocator>(),
                                               platform::com::ppvArg(pool.GetAddressOf()))) &&
           pool;
}

HRESULT CDxNullSourcePin::InitAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    // The shared allocator comes first, with a reference added for the caller. Without one, the
    // pin creates an allocator of the same pooled kind, so a connection is possible before
    // SetAllocator.
    if (IMemAllocator* shared = m_source->Allocator()) {
        shared->AddRef();
        *allocator = shared;
        return S_OK;
    }
    return CreateAudMemAllocator(allocator, "DxNullSource");
}

CDxNullSource::CDxNullSource(CDxFilterGraph* graph)
    : CBaseFilter("CDxNullSource", &m_filterLock, CLSID_DxNullSource), m_graph(graph) {}

CDxNullSource::~CDxNullSource() = default;

// Callers must check both results: null means out of memory, while a returned object may still
// come with a failed status when its first pin could not be made. That object still has to be
// released.
CDxNullSource* CDxNullSource::Create(CDxFilterGraph* graph, HRESULT* status) {
    auto* source = new (std::nothrow) CDxNullSource(graph);
    if (!source) {
        *status = E_OUTOFMEMORY;
        return nullptr;
    }
    *status = source->SetPinCount(1);
    return source;
}

int CDxNullSource::GetPinCount() {
    return static_cast<int>(m_pins.size());
}

CBasePin* CDxNullSource::GetPin(int n) {
    return Pin(n);
}

CDxNullSourcePin* CDxNullSource::Pin(int n) {
    // Null for an index out of range, which ConnectInputs relies on to skip a missing pin.
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<std::size_t>(n)].get() : nullptr;
}

HRESULT CDxNullSource::SetPinCount(int n) {
    std::lock_guard hold(m_filterLock);
    return ResizePins(m_pins, this, n);
}

void CDxNullSource::SetAllocator(IMemAllocator* allocator) {
    std::lock_guard hold(m_filterLock);
    m_allocator = allocator;
}

// ---- sink ------------------------------------------------------------------------

CDxBufRendererPin::CDxBufRendererPin(CDxBufRenderer* sink, HRESULT* status)
    : CBaseInputPin("CDxBufRendererPin", sink, sink->FilterLock(), status, u"In"), m_sink(sink) {}

CDxBufRendererPin::~CDxBufRendererPin() = default;

HRESULT CDxBufRendererPin::CheckMediaType(const CMediaType* type) {
    return CheckAudioType(type);
}

HRESULT CDxBufRendererPin::GetMediaType(int position, CMediaType* type) {
    std::lock_guard hold(*m_sink->FilterLock());
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return m_sink->Owner()->BuildAudioMediaType(type, record.channels, m_sink->channelMask);
}

HRESULT CDxBufRendererPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    // Offers the shared pool to the filter's output, so that what arrives in Receive can be
    // queued; without a shared pool the base class supplies its own allocator.
    if (IMemAllocator* shared = m_sink->Allocator()) {
        shared->AddRef();
        *allocator = shared;
        return S_OK;
    }
    return CBaseInputPin::GetAllocator(allocator);
}

HRESULT CDxBufRendererPin::Receive(IMediaSample* sample) {
    if (!sample)
        return S_FALSE;
    // An empty sample is dropped with success: the filter carries on, and TakeSample does not hand
    // out a buffer without audio.
    if (sample->GetActualDataLength() <= 0)
        return S_OK;
    CAudMediaSample* pooled = CAudMediaSample::FromSample(sample);
    // Only the engine's own samples can wait in the queue; the sink offers
    // the shared pool, so anything else is a plug-in breaking the contract.
    if (!pooled)
        return VFW_E_NO_ALLOCATOR;
    // The filter may release its sample as soon as Receive returns, so the queued one needs a
    // reference of its own. TakeSample passes the sample on to its caller.
    sample->AddRef();
    m_queue.Push(pooled);
    return S_OK;
}

HRESULT CDxBufRendererPin::TakeSample(IMediaSample** sample) {
    if (!sample)
        return E_POINTER;
    // The out parameter is also read: a sample already in it is released first, so the caller must
    // pass either null or a sample it owns. An empty queue leaves null and returns S_FALSE.
    if (*sample)
        (*sample)->Release();
    *sample = m_queue.Pop();
    return *sample ? S_OK : S_FALSE;
}

CDxBufRenderer::CDxBufRenderer(CDxFilterGraph* graph)
    : CBaseFilter("CDxBufRenderer", &m_filterLock, CLSID_DxBufRenderer), m_graph(graph) {}

CDxBufRenderer::~CDxBufRenderer() {
    ClearQueues();
}

CDxBufRenderer* CDxBufRenderer::Create(CDxFilterGraph* graph, HRESULT* status) {
    auto* sink = new (std::nothrow) CDxBufRenderer(graph);
    if (!sink) {
        *status = E_OUTOFMEMORY;
        return nullptr;
    }
    *status = sink->SetPinCount(1);
    return sink;
}

int CDxBufRenderer::GetPinCount() {
    return static_cast<int>(m_pins.size());
}

CBasePin* CDxBufRenderer::GetPin(int n) {
    return Pin(n);
}

CDxBufRendererPin* CDxBufRenderer::Pin(int n) {
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<std::size_t>(n)].get() : nullptr;
}

HRESULT CDxBufRenderer::Stop() {
    // Output not yet taken is discarded by a stop, so a caller that still wants it must call
    // TakeSample first.
    ClearQueues();
    return CBaseFilter::Stop();
}

HRESULT CDxBufRenderer::SetPinCount(int n) {
    std::lock_guard hold(m_filterLock);
    return ResizePins(m_pins, this, n);
}

void CDxBufRenderer::SetAllocator(IMemAllocator* allocator) {
    std::lock_guard hold(m_filterLock);
    m_allocator = allocator;
}

void CDxBufRenderer::ClearQueues() {
    // Walks the pin list without taking the filter lock, so the pin count must not change
    // meanwhile.
    for (auto& pin : m_pins)
        pin->ClearQueue();
}

// ---- the graph -------------------------------------------------------------------

CDxFilterGraph::~CDxFilterGraph() {
    // Teardown goes from the outside in: stop, disconnect, remove the filters, then drop the
    // interfaces. The null checks let it also clean up after an Init that failed halfway.
    Stop();
    DisconnectAll();
    // The host that hears of the linker's rebuilds goes with this graph.
    if (m_linker)
        m_linker->SetCallback(nullptr);
    // Has to follow the callback reset, since it clears m_linker, and to precede the release of
    // m_builder, which it needs to take the filter out.
    SetFilter(nullptr);
    if (m_builder) {
        if (m_source)
            m_builder->RemoveFilter(m_source);
        if (m_sink)
            m_builder->RemoveFilter(m_sink);
    }
    m_control = nullptr;
    m_builder = nullptr;
    m_filter = nullptr;
    m_allocator = nullptr;
    // The source and sink are plain pointers whose references this object gives back itself, once
    // the builder has let go of them.
    if (m_source)
        m_source->Release();
    if (m_sink)
        m_sink->Release();
}

HRESULT CDxFilterGraph::Init() {
    HRESULT hr = CreateGraphBuilder(m_builder.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_builder.As(&m_control)))
        return hr;
    HRESULT status = S_OK;
    // A sink or source whose status is bad is kept in its member all the same, so that the
    // destructor releases it.
    m_sink = CDxBufRenderer::Create(this, &status);
    if (!m_sink)
        return E_OUTOFMEMORY;
    if (FAILED(status))
        return status;
    m_source = CDxNullSource::Create(this, &status);
    if (!m_source)
        return E_OUTOFMEMORY;
    if (FAILED(status))
        return status;
    if (FAILED(hr = m_builder->AddFilter(m_source, u"NullSrc")))
        return hr;
    return m_builder->AddFilter(m_sink, u"BufRender");
}

HRESULT CDxFilterGraph::SetFilter(IBaseFilter* filter) {
    if (filter == m_filter.Get())
        return S_OK;
    // Connections must be gone before the filter leaves the graph and before SetPinCount below may
    // destroy pins.
    DisconnectAll();
    if (m_filter) {
        HRESULT hr = S_OK;
        // For a linker the graph holds its instances, not the linker itself, so those are what
        // must be removed. The list is borrowed: nothing here releases its entries.
        if (m_linker) {
            std::vector<IUnknown*> instances;
            m_linker->GetInstanceFilters(&instances);
            for (IUnknown* instance : instances) {
                ComPtr<IBaseFilter> f;
                if (m_builder && instance &&
                    SUCCEEDED(instance->QueryInterface(uuidof<IBaseFilter>(), platform::com::ppvArg(f.GetAddressOf()))))
                    m_builder->RemoveFilter(f.Get());
            }
        } else {
            hr = m_builder ? m_builder->RemoveFilter(m_filter.Get()) : S_OK;
        }
        // Both members are cleared before the result is checked, so the old filter is forgotten
        // even when its removal fails; the new one is not installed in that case.
        m_filter = nullptr;
        m_linker = nullptr;
        if (FAILED(hr))
            return hr;
    }
    if (!filter)
        return S_OK;
    if (!m_source || !m_sink)
        return E_UNEXPECTED;
    m_filter = filter;
    if (FAILED(filter->QueryInterface(uuidof<IPluginLinker>(), platform::com::ppvArg(m_linker.GetAddressOf()))))
        m_linker = nullptr;
    HRESULT hr = m_builder ? S_OK : E_FAIL;
    if (m_builder && !m_linker) {
        hr = m_builder->AddFilter(filter, u"Xform");
    } else if (m_builder) {
        std::vector<IUnknown*> instances;
        if (FAILED(hr = m_linker->GetInstanceFilters(&instances)))
            return hr;
        for (IUnknown* instance : instances) {
            ComPtr<IBaseFilter> f;
            if (!instance ||
                FAILED(instance->QueryInterface(uuidof<IBaseFilter>(), platform::com::ppvArg(f.GetAddressOf()))))
                continue;  // an instance whose plug-in could not be made
            if (FAILED(hr = m_builder->AddFilter(f.Get(), u"Xform")))
                return hr;
        }
    }
    if (FAILED(hr))
        return hr;
    // The graph's own pins mirror the filter's. A filter with two inputs and one output gets
    // source pins 0 and 1 and sink pin 0; a linker with three instances gets three of each.
    int inputs = 0;
    int outputs = 0;
    if (FAILED(hr = CountFilterPins(PINDIR_INPUT, &inputs)) ||
        FAILED(hr = m_source->SetPinCount(inputs)) ||
        FAILED(hr = CountFilterPins(PINDIR_OUTPUT, &outputs)) ||
        FAILED(hr = m_sink->SetPinCount(outputs)))
        return hr;
    return S_OK;
}

HRESULT CDxFilterGraph::GetFilter(IBaseFilter** filter) {
    if (!filter)
        return E_INVALIDARG;
    *filter = m_filter.Get();
    // Having no filter is an error here, unlike GetAllocator, which returns S_OK with null.
    if (!*filter)
        return E_POINTER;
    (*filter)->AddRef();
    return S_OK;
}

int CDxFilterGraph::GetInputCount() {
    // The source keeps its pins when the filter is removed, so the count must be reported as 0
    // explicitly.
    return m_filter && m_source ? m_source->GetPinCount() : 0;
}

int CDxFilterGraph::GetOutputCount() {
    return m_filter && m_sink ? m_sink->GetPinCount() : 0;
}

void CDxFilterGraph::SetAllocator(IMemAllocator* allocator) {
    if (allocator == m_allocator.Get())
        return;
    // Holds the new allocator while the old connections and allocator are dropped, in case they
    // had its last other reference.
    ComPtr<IMemAllocator> keep(allocator);
    if (m_allocator) {
        // Must run while m_allocator is still the old one, because DisconnectAll frees the pool it
        // finds there.
        DisconnectAll();
        m_allocator = nullptr;
    }
    m_allocator = keep;
    if (m_sink)
        m_sink->SetAllocator(allocator);
    if (m_source)
        m_source->SetAllocator(allocator);
}

HRESULT CDxFilterGraph::GetAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = m_allocator.Get();
    if (*allocator)
        (*allocator)->AddRef();
    return S_OK;
}

HRESULT CDxFilterGraph::SetSampleRate(std::int32_t rate) {
    if (rate < 1)
        return E_INVALIDARG;
    if (rate != m_rate) {
        // The rate is part of the agreed media type, so existing connections would carry the wrong
        // one. An unchanged rate leaves them alone.
        DisconnectAll();
        m_rate = rate;
    }
    return S_OK;
}

HRESULT CDxFilterGraph::SetBlockSizes(std::int32_t frames, std::int32_t maxFrames) {
    if (frames != m_blockFrames || maxFrames != m_maxFrames) {
        DisconnectAll();
        m_blockFrames = frames;
        m_maxFrames = maxFrames;
    }
    // Told even when the sizes did not change, so a filter installed since the last call also
    // learns the block size. It gets the normal size, not the maximum that sizes the buffers.
    if (m_filter) {
        ComPtr<IVSTWrapper> blocks;
        if (SUCCEEDED(m_filter->QueryInterface(uuidof<IVSTWrapper>(),
                                               platform::com::ppvArg(blocks.GetAddressOf()))) &&
            blocks)
            blocks->SetBufferSize(static_cast<std::uint32_t>(m_blockFrames));
    }
    return S_OK;
}

HRESULT CDxFilterGraph::DisconnectAll() {
    // DirectShow refuses to disconnect pins of a running filter. The queues are emptied next so
    // that their samples are given up before the pool is freed.
    Stop();
    if (m_sink)
        m_sink->ClearQueues();
    if (m_builder) {
        ComPtr<IEnumFilters> filters;
        HRESULT hr = m_builder->EnumFilters(filters.GetAddressOf());
        if (FAILED(hr))
            return hr;
        ComPtr<IBaseFilter> filter;
        while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK && filter) {
            ComPtr<IEnumPins> pins;
            if (FAILED(hr = filter->EnumPins(pins.GetAddressOf())))
                return hr;
            ComPtr<IPin> pin;
            while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin) {
                ComPtr<IPin> peer;
                if (pin->ConnectedTo(peer.GetAddressOf()) == S_OK && peer) {
                    // Disconnect breaks only the end it is given, so both ends need a call. The
                    // peer then reports no connection when the walk reaches it, and is skipped.
                    m_builder->Disconnect(peer.Get());
                    m_builder->Disconnect(pin.Get());
                }
            }
        }
    }
    // Comes after the disconnects, since connected filters may still hold samples or keep the
    // allocator committed. An allocator without IAudMemAllocator is left as it is.
    if (m_allocator) {
        ComPtr<IAudMemAllocator> pool;
        if (SUCCEEDED(m_allocator.As(&pool)) && pool) {
            HRESULT hr = pool->FreePool();
            if (FAILED(hr) || FAILED(hr = pool->ResetRequests(-1)))
                return hr;
        }
    }
    connected = 0;
    return S_OK;
}

// Connects source pin i to filter input i. A null type leaves the format to the pins. If one
// connection fails the earlier ones remain, and a further call continues with the rest.
HRESULT CDxFilterGraph::ConnectInputs(const AM_MEDIA_TYPE* type) {
    int inputs = 0;
    HRESULT hr = CountFilterPins(PINDIR_INPUT, &inputs);
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < inputs; ++i) {
        CDxNullSourcePin* out = m_source ? m_source->Pin(i) : nullptr;
        ComPtr<IPin> in;
        // GetFilterPin returns a reference that already belongs to the caller, so it is attached;
        // assigning it would add a second one and leak the pin.
        in.Attach(GetFilterPin(PINDIR_INPUT, i));
        if (!out || !in)
            continue;
        ComPtr<IPin> peer;
        // Either end being connected already is no error, which makes repeated calls harmless to
        // existing links.
        if (out->IsConnected() || in->ConnectedTo(peer.GetAddressOf()) == S_OK)
            continue;
        if (FAILED(hr = m_builder->ConnectDirect(out, in.Get(), type)))
            return hr;
    }
    return S_OK;
}

HRESULT CDxFilterGraph::Stop() {
    return m_control ? m_control->Stop() : E_FAIL;
}

HRESULT CDxFilterGraph::Pause() {
    return m_control ? m_control->Pause() : E_FAIL;
}

HRESULT CDxFilterGraph::Run() {
    return m_control ? m_control->Run() : E_FAIL;
}

FILTER_STATE CDxFilterGraph::GetState() {
    OAFilterState state = State_Stopped;
    // Waits up to a second for a state change in progress. A failure reads as stopped.
    if (m_control && FAILED(m_control->GetState(1000, &state)))
        return State_Stopped;
    return static_cast<FILTER_STATE>(state);
}

void CDxFilterGraph::ClearOutputQueues() {
    if (m_sink)
        m_sink->ClearQueues();
}

HRESULT CDxFilterGraph::BuildAudioMediaType(CMediaType* type, std::int32_t channels,
                                            std::uint32_t mask) {
    if (!type)
        return E_POINTER;
    using namespace platform::media;
    // Mono and stereo use the plain float format, and the mask is ignored for them; from three
    // channels on, the extensible format carries it.
    const bool extensible = channels > 2;
    BYTE* block =
        type->AllocFormatBuffer(extensible ? kWaveFormatExtensibleBytes : kWaveFormatExBytes);
    if (!block)
        return E_OUTOFMEMORY;
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_IEEE_FLOAT;
    type->formattype = FORMAT_WaveFormatEx;
    type->bTemporalCompression = FALSE;
    type->bFixedSizeSamples = TRUE;
    // One frame across all channels: six channels take 24 bytes, which at 48000 Hz makes 1152000
    // bytes per second.
    const auto frameBytes = static_cast<std::uint32_t>(channels * kFloatBytes);
    type->lSampleSize = frameBytes;
    WAVEFORMATEX wave{};
    wave.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_IEEE_FLOAT;
    wave.nChannels = static_cast<std::uint16_t>(channels);
    wave.nSamplesPerSec = static_cast<std::uint32_t>(m_rate);
    wave.nAvgBytesPerSec = frameBytes * static_cast<std::uint32_t>(m_rate);
    wave.nBlockAlign = static_cast<std::uint16_t>(frameBytes);
    wave.wBitsPerSample = 32;
    wave.cbSize = extensible ? 22 : 0;
    StoreWaveFormat(wave, block);
    // The extension follows the 18-byte WAVEFORMATEX: valid bits at 18, speaker mask at 20,
    // subtype at 24. Its 2 + 4 + 16 bytes are the 22 given in cbSize.
    if (extensible) {
        PutLe16(block + 18, 32);
        PutLe32(block + 20, mask);
        StoreGuid(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, block + 24);
    }
    return S_OK;
}

HRESULT CDxFilterGraph::CountFilterPins(PIN_DIRECTION dir, int* count) {
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    if (!m_filter)
        return S_OK;
    // A linker counts as one input and one output per instance, so the direction does not matter.
    if (m_linker) {
        std::uint32_t instances = 0;
        const HRESULT hr = m_linker->GetInstanceCount(&instances);
        *count = static_cast<int>(instances);
        return hr;
    }
    ComPtr<IEnumPins> pins;
    HRESULT hr = m_filter->EnumPins(pins.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin) {
        PIN_DIRECTION d = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir)
            ++*count;
    }
    return S_OK;
}

// Returns a pin with a reference the caller must release, or null when the index is negative or
// past the last pin of that direction.
IPin* CDxFilterGraph::GetFilterPin(PIN_DIRECTION dir, int index) {
    if (!m_filter || index < 0)
        return nullptr;
    if (m_linker) {
        // The linker lends its pins; the caller gets a reference of its own.
        IPin* pin = nullptr;
        if (FAILED(m_linker->GetInstancePin(dir, static_cast<std::uint32_t>(index), &pin)) || !pin)
            return nullptr;
        pin->AddRef();
        return pin;
    }
    ComPtr<IEnumPins> pins;
    if (FAILED(m_filter->EnumPins(pins.GetAddressOf())) || !pins)
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin) {
        PIN_DIRECTION d = PINDIR_INPUT;
        // The index drops only on pins of the wanted direction. For output 1 among In, Out, Out:
        // In is passed over, the first Out lowers the index from 1 to 0, and the second matches.
        // Detach hands its reference to the caller.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir && index-- == 0)
            return pin.Detach();
    }
    return nullptr;
}
