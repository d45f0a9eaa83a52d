/*
 * Runs float audio through the band sections and trim of EqFilterDsp as it passes from an input
 * pin to an output pin. The pins are members of the filter and reach it through a plain back
 * pointer; the input must be connected first, because the output takes its format and buffer size
 * from it. Each Receive gets an output buffer, has the filter snapshot its parameters for the
 * block's start time and process the block, then delivers downstream on the same thread. Parameter
 * and state calls go straight to EqFilterParams, while a module-wide count of live filters feeds
 * the unload check.
 */
#include "audio/plugins/eq/filter/eq_filter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "interfaces/media_params.h"
#include "platform/com/persist.h"
#include "platform/com/server_factory.h"
#include "platform/media/base_filter.h"

namespace eq_filter {
namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

platform::com::ServerCounts g_counts;

// REFERENCE_TIME counts units of 100 nanoseconds, so one second is ten million of them.
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;

// Interleaved 32-bit float audio of 1 to 8 channels.
HRESULT CheckEqInputType(const CMediaType* type) {
    if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wave = type->WaveFormat();
    // A zero rate must be refused here because Receive divides by it to time the next block. The
    // channel limit matches the number of filter histories the DSP keeps per band.
    if (!wave || wave->wBitsPerSample != 32 || wave->nChannels < 1 ||
        wave->nChannels > kEqMaxChannels || wave->nSamplesPerSec == 0 ||
        (wave->wFormatTag != WAVE_FORMAT_IEEE_FLOAT && wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

class CEqFilter;

// Offers downstream exactly the one format the input is connected with, so the samples never need
// converting.
class CEqOutputPin final : public CBaseOutputPin {
public:
    CEqOutputPin(CEqFilter* filter, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    // Not a counted reference: the pin is a member of the filter and dies with it, and a count
    // held here would keep the filter alive forever.
    CEqFilter* m_eq;
};

class CEqInputPin final : public CBaseInputPin {
public:
    CEqInputPin(CEqFilter* filter, std::recursive_mutex* lock, HRESULT* status);
    HRESULT CheckMediaType(const CMediaType* type) override { return CheckEqInputType(type); }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BreakConnect() override;

private:
    CEqFilter* m_eq;
};

class CEqFilter final : public CBaseFilter,
                        public IMediaParams,
                        public IMediaParamInfo,
                        public IMediaParamsCapture,
                        public IMediaParamsSetUICallback,
                        public IPersistStream {
public:
    CEqFilter()
        : CBaseFilter("CEqFilter", &m_filterLock, CLSID_EqFilter),
          m_input(this, &m_filterLock, &m_status),
          m_output(this, &m_filterLock, &m_status) {
        g_counts.objects.fetch_add(1);
    }

    // The interfaces added by this class are answered here and everything else, IUnknown included,
    // by the base. Each static_cast moves the pointer to the right base subobject, so the casts
    // can't be replaced by a plain copy of this.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        void* face = nullptr;
        if (riid == uuidof<IMediaParams>())
            face = static_cast<IMediaParams*>(this);
        else if (riid == uuidof<IMediaParamInfo>())
            face = static_cast<IMediaParamInfo*>(this);
        else if (riid == uuidof<IMediaParamsCapture>())
            face = static_cast<IMediaParamsCapture*>(this);
        else if (riid == uuidof<IMediaParamsSetUICallback>())
            face = static_cast<IMediaParamsSetUICallback*>(this);
        else if (riid == uuidof<IPersistStream>() || riid == uuidof<IPersist>())
            face = static_cast<IPersistStream*>(this);
        if (!face)
            return CBaseFilter::QueryInterface(riid, out);
        *out = face;
        AddRef();
        return S_OK;
    }
    // Several bases declare AddRef and Release; these overrides send all of them to the single
    // count in CBaseFilter.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    int GetPinCount() override { return 2; }
    // Pin 0 is the input and pin 1 the output; any other number gives null. No reference is added
    // for the caller.
    CBasePin* GetPin(int n) override {
        if (n == 0)
            return &m_input;
        return n == 1 ? static_cast<CBasePin*>(&m_output) : nullptr;
    }
    CEqInputPin& Input() { return m_input; }
    CEqOutputPin& Output() { return m_output; }

    // One block: the parameters at the block's time, then the sections.
    void Process(const float* in, float* out, std::size_t frames, std::size_t channels,
                 REFERENCE_TIME start, float rate) {
        EqParamValues values{};
        // When no snapshot can be had, the block still runs, with the sections and trim of the
        // last successful Configure, so the audio thread carries on instead of dropping the block.
        if (m_params.TrySnapshot(start, &values))
            m_dsp.Configure(values, rate);
        m_dsp.Process(in, out, frames, channels);
    }
    // Clears the filter histories and the running clock but leaves parameters and computed
    // sections alone, so the next stream starts without the tail of the last one.
    void ResetStream() {
        m_dsp.Reset();
        m_nextStart = 0;
    }
    REFERENCE_TIME m_nextStart = 0;  // where an untimed sample starts: after the last one

    // ---- IMediaParams
    HRESULT GetParam(std::uint32_t index, float* value) override {
        return m_params.Get(index, value);
    }
    HRESULT SetParam(std::uint32_t index, float value) override {
        return m_params.Set(index, value);
    }
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        MP_ENVELOPE_SEGMENT* segments) override {
        return m_params.AddEnvelope(index, count, segments);
    }
    HRESULT FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) override {
        return m_params.Flush(index, start, end);
    }
    HRESULT SetTimeFormat(GUID format, std::int64_t) override {
        // Reference time is the only format taken, matching the single one listed by
        // GetSupportedTimeFormat; the time data argument is ignored.
        return format == GUID_TIME_REFERENCE ? S_OK : E_INVALIDARG;
    }

    // ---- IMediaParamInfo
    HRESULT GetParamCount(std::uint32_t* count) override {
        if (!count)
            return E_POINTER;
        *count = kEqParamCount;
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        return EqFilterParams::Info(index, info);
    }
    HRESULT GetParamText(std::uint32_t index, WCHAR** text) override {
        return EqFilterParams::Text(index, text);
    }
    HRESULT GetNumTimeFormats(std::uint32_t* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetSupportedTimeFormat(std::uint32_t index, GUID* format) override {
        if (!format)
            return E_POINTER;
        if (index != 0)
            return E_INVALIDARG;
        *format = GUID_TIME_REFERENCE;
        return S_OK;
    }
    HRESULT GetCurrentTimeFormat(GUID* format, std::int64_t* data) override {
        if (!format || !data)
            return E_POINTER;
        *format = GUID_TIME_REFERENCE;
        *data = 0;
        return S_OK;
    }

    // ---- IMediaParamsCapture
    HRESULT BeginCapture(std::uint32_t index, std::int64_t, std::uint32_t) override {
        return m_params.BeginCapture(index);
    }
    HRESULT EndCapture(std::uint32_t index, std::int64_t, std::uint32_t) override {
        return m_params.EndCapture(index);
    }

    // ---- IMediaParamsSetUICallback. The filter has no editor of its own, so nothing reports
    // through the callback; it is held until replaced or the filter goes.
    HRESULT SetUICallback(IMediaParamsUICallback* callback) override {
        // The lock keeps two callers from swapping the pointer at the same time.
        std::lock_guard<std::recursive_mutex> hold(m_filterLock);
        m_callback = callback;
        return S_OK;
    }

    // ---- IPersistStream
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = CLSID_EqFilter;
        return S_OK;
    }
    // S_FALSE is also a success code, so callers must compare with S_OK rather than use SUCCEEDED.
    HRESULT IsDirty() override { return m_params.IsDirty() ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override { return m_params.Load(stream); }
    HRESULT Save(IStream* stream, BOOL clearDirty) override {
        const HRESULT hr = m_params.Save(stream);
        // The dirty mark survives a failed save, and also a save made with clearDirty false, such
        // as one writing a copy.
        if (SUCCEEDED(hr) && clearDirty)
            m_params.ClearDirty();
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        size->QuadPart = kEqStateBytes;
        return S_OK;
    }

private:
    // Private, so outside code can't delete a filter directly; its life ends through Release. The
    // decrement pairs with the increment in the constructor.
    ~CEqFilter() override { g_counts.objects.fetch_sub(1); }

    // Members are built in this order and destroyed in reverse: the lock and status come before
    // the pins, which are handed their addresses, and so outlive them.
    std::recursive_mutex m_filterLock;
    HRESULT m_status = S_OK;
    CEqInputPin m_input;
    CEqOutputPin m_output;
    EqFilterParams m_params;
    EqFilterDsp m_dsp;
    ComPtr<IMediaParamsUICallback> m_callback;
};

CEqOutputPin::CEqOutputPin(CEqFilter* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseOutputPin("CEqOutputPin", filter, lock, status, u"Out"), m_eq(filter) {}

// The output carries the format the input was connected with.
HRESULT CEqOutputPin::CheckMediaType(const CMediaType* type) {
    if (!m_eq->Input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    // A null type is refused like a mismatched one.
    return type && SameMediaType(*type, m_eq->Input().CurrentMediaType()) ? S_OK
                                                                          : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CEqOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // There is just one type to list, at position 0.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_eq->Input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    *type = m_eq->Input().CurrentMediaType();
    return S_OK;
}

HRESULT CEqOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Output buffers as large as the input's.
    LONG bytes = 0;
    ComPtr<IMemAllocator> upstream;
    if (SUCCEEDED(m_eq->Input().GetAllocator(upstream.GetAddressOf())) && upstream) {
        ALLOCATOR_PROPERTIES in{};
        if (SUCCEEDED(upstream->GetProperties(&in)))
            bytes = in.cbBuffer;
    }
    // Asks for at least two buffers, keeping a larger wish from downstream. Without a known input
    // size, 4096 bytes are requested, which is 512 stereo frames.
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = bytes > 0 ? bytes : 4096;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than asked and still succeed; a smaller buffer could not hold a
    // full input block, so the connection is refused.
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

CEqInputPin::CEqInputPin(CEqFilter* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("CEqInputPin", filter, lock, status, u"In"), m_eq(filter) {}

HRESULT CEqInputPin::BreakConnect() {
    m_eq->ResetStream();
    return CBaseInputPin::BreakConnect();
}

HRESULT CEqInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Compared with S_OK and not FAILED, because S_FALSE, returned while the pin is flushing, must
    // also stop the sample here.
    if (hr != S_OK)
        return hr;
    const WAVEFORMATEX* wave = CurrentMediaType().WaveFormat();
    if (!wave || !wave->nChannels || !wave->nSamplesPerSec)
        return VFW_E_TYPE_NOT_ACCEPTED;
    BYTE* in = nullptr;
    if (FAILED(hr = sample->GetPointer(&in)))
        return hr;
    const LONG bytes = sample->GetActualDataLength();
    const std::size_t channels = wave->nChannels;
    // Counts whole frames only. For example, 4100 bytes of stereo give 4100 / 8 = 512 frames and
    // used = 4096; the last 4 bytes are dropped. An empty sample gives 0 frames.
    const std::size_t frames = bytes > 0 ? static_cast<std::size_t>(bytes) / (4 * channels) : 0;
    const LONG used = static_cast<LONG>(frames * channels * 4);

    ComPtr<IMediaSample> out;
    if (FAILED(hr = m_eq->Output().GetDeliveryBuffer(out.GetAddressOf(), nullptr, nullptr, 0)))
        return hr;
    BYTE* dst = nullptr;
    if (FAILED(hr = out->GetPointer(&dst)))
        return hr;
    // Must come before Process, which writes used bytes to the output without knowing the buffer's
    // size.
    if (out->GetSize() < used)
        return E_FAIL;

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Only S_OK says that both start and stop are valid.
    const bool timed = sample->GetTime(&start, &stop) == S_OK;
    if (!timed)
        start = m_eq->m_nextStart;
    // The allocators hand out buffers aligned for floats; anything else is refused.
    if (reinterpret_cast<std::uintptr_t>(in) % alignof(float) != 0 ||
        reinterpret_cast<std::uintptr_t>(dst) % alignof(float) != 0)
        return VFW_E_BADALIGN;
    m_eq->Process(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(dst), frames,
                  channels, start, static_cast<float>(wave->nSamplesPerSec));
    // Kept for timed samples too, so an untimed one following them continues from there.
    // Multiplying before dividing keeps the precision: 480 frames at 48000 Hz give 4,800,000,000 /
    // 48000 = 100,000 units, or 10 ms.
    m_eq->m_nextStart = start + static_cast<REFERENCE_TIME>(frames) * kUnitsPerSecond /
                                    static_cast<REFERENCE_TIME>(wave->nSamplesPerSec);
    out->SetActualDataLength(used);
    if (timed)
        out->SetTime(&start, &stop);
    // The downstream result goes back to the caller, so upstream learns when to stop sending.
    return m_eq->Output().Deliver(out.Get());
}

platform::com::ServerFactory<CEqFilter> g_classObject(&g_counts);

}  // namespace

// The null first argument means the filter is created on its own, not aggregated into an outer
// object.
HRESULT CreateEqFilter(REFIID riid, void** out) {
    return g_classObject.CreateInstance(nullptr, riid, out);
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return g_classObject.Get(clsid, CLSID_EqFilter, riid, out);
}

HRESULT CanUnloadNow() {
    return g_counts.CanUnloadNow();
}

}  // namespace eq_filter
