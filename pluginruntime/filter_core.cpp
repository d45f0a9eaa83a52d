/*
 * Wraps a plug-in's processing object with what its filter needs around the actual processing. The
 * constructor obtains the object from the factory and keeps one counted interface, which state,
 * page, format and tail calls then go through; if that failed, the pointer stays null and they
 * answer with a failure or nothing. An accepted media type leaves its frame size and sample rate
 * in atomics, which the derived filter reads to turn bytes into frames and the meter reads to turn
 * frames into seconds. The two flush functions work on the filter from outside and depend on its
 * virtual start and stop.
 */
#include "pluginruntime/filter_core.h"

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/system/clock.h"

namespace brindlor {

// Only mask bits are added, so rounding and precision settings stay as they were. These registers
// belong to the calling thread, which is why a filter must call this on the thread that is about
// to run the plug-in, not once at creation.
void MaskFpuExceptions(bool emptyRegisters) {
#if defined(__x86_64__) || defined(__i386__)
    // x87: the six exception masks; SSE: the same six in the control and status register.
    std::uint16_t control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control |= 0x3F;
    __asm__ volatile("fldcw %0" : : "m"(control));
    std::uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x1F80;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    // MMX shares its registers with x87; emms marks them free, so that floating-point code
    // following MMX code does not find a full register stack.
    if (emptyRegisters)
        __asm__ volatile("emms");
#else
    (void)emptyRegisters;
    fedisableexcept(FE_ALL_EXCEPT);
#endif
}

CPlugInFilterCore::CPlugInFilterCore(IPlugInFactory* factory, HRESULT* status)
    : m_factory(factory) {
    // A null factory and a factory that returns no object end the same way: E_OUTOFMEMORY, with
    // m_processing still null.
    IUnknown* object = factory ? factory->CreateObject() : nullptr;
    if (!object) {
        *status = E_OUTOFMEMORY;
        return;
    }
    // The object comes without a reference for us: hold it across the query.
    object->AddRef();
    *status = object->QueryInterface(platform::com::uuidof<IPlugInProcessor>(),
                                     platform::com::ppvArg(&m_processing));
    if (FAILED(*status))
        m_processing = nullptr;
    // After a successful query m_processing holds its own reference, so the object survives this.
    // After a failed one this gives up the temporary reference, and an object nobody else holds
    // goes away here.
    object->Release();
}

CPlugInFilterCore::~CPlugInFilterCore() {
    if (m_processing)
        m_processing->Release();
}

bool CPlugInFilterCore::QueryCore(REFIID riid, void** out) {
    void* face = nullptr;
    if (riid == platform::com::uuidof<ISpecifyPropertyPages>())
        face = static_cast<ISpecifyPropertyPages*>(this);
    else if (riid == platform::com::uuidof<IPersistStream>())
        face = static_cast<IPersistStream*>(this);
    else if (riid == platform::com::uuidof<IPlugInCpuMeter>())
        face = static_cast<IPlugInCpuMeter*>(this);
    if (!face)
        return false;
    *out = face;
    // IUnknown is reached through several bases, so one must be named. The call is virtual and
    // ends in the derived filter's AddRef, whichever base is chosen.
    static_cast<IPlugInCpuMeter*>(this)->AddRef();
    return true;
}

HRESULT CPlugInFilterCore::GetClassID(CLSID* id) {
    if (!id)
        return E_POINTER;
    *id = *m_factory->GetClsid();
    return S_OK;
}

// A negative size, meaning that no state can be had, counts as 0 here; WriteToStream reports that
// case as E_FAIL.
int CPlugInFilterCore::SizeMax() {
    if (!m_processing)
        return 0;
    const std::int32_t size = m_processing->GetStateSize();
    return size > 0 ? size : 0;
}

HRESULT CPlugInFilterCore::StateBuffer(std::int32_t* size,
                                       std::unique_ptr<std::uint8_t[]>* buffer) {
    if (!m_processing)
        return E_UNEXPECTED;
    *size = m_processing->GetStateSize();
    if (*size < 0)
        return E_FAIL;
    if (*size == 0)
        return S_FALSE;
    buffer->reset(new (std::nothrow) std::uint8_t[*size]);
    return *buffer ? S_OK : E_OUTOFMEMORY;
}

// No length is written before the block. ReadFromStream therefore asks the plug-in for its size
// again, and the two sizes must agree for the stream to be read correctly. A state of no bytes
// writes nothing and succeeds.
HRESULT CPlugInFilterCore::WriteToStream(IStream* stream) {
    std::int32_t size = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    if (const HRESULT hr = StateBuffer(&size, &buffer); hr != S_OK)
        return hr == S_FALSE ? S_OK : hr;
    if (!m_processing->GetState(buffer.get(), size))
        return E_FAIL;
    return WriteExactly(stream, buffer.get(), static_cast<ULONG>(size));
}

HRESULT CPlugInFilterCore::ReadFromStream(IStream* stream) {
    std::int32_t size = 0;
    std::unique_ptr<std::uint8_t[]> buffer;
    if (const HRESULT hr = StateBuffer(&size, &buffer); hr != S_OK)
        return hr == S_FALSE ? S_OK : hr;
    // SetState runs only once the whole block has arrived, so a short stream leaves the plug-in's
    // state as it was.
    if (const HRESULT hr = ReadExactly(stream, buffer.get(), static_cast<ULONG>(size)); FAILED(hr))
        return hr;
    return m_processing->SetState(buffer.get(), size) ? S_OK : E_FAIL;
}

HRESULT CPlugInFilterCore::GetPages(CAUUID* pages) {
    if (!m_processing)
        return E_UNEXPECTED;
    return m_processing->GetPages(pages);
}

// Returns the state that results, not the previous one: FALSE after a request to switch on means
// that no usable counter frequency was found. The totals are kept; only ResetTiming clears them.
BOOL CPlugInFilterCore::EnableTiming(BOOL on) {
    const bool want = on != FALSE;
    if (want == m_timingOn.load())
        return m_timingOn.load() ? TRUE : FALSE;
    if (!want) {
        m_timingOn = false;
        return FALSE;
    }
    std::int64_t frequency = 0;
    const bool read = ::QueryPerformanceFrequency(&frequency) && frequency > 0;
    // Stored before the flag goes up, so that a call timed from then on has a frequency to be
    // converted with.
    m_frequency = frequency;
    m_timingOn = read;
    return read ? TRUE : FALSE;
}

void CPlugInFilterCore::ResetTiming() {
    m_busyTicks = 0;
    m_framesDone = 0;
}

// Example: 2,000,000 busy ticks at 10,000,000 per second are 0.2 s; 48,000 frames at 48,000 Hz are
// 1 s; the load is 0.2. Before anything was measured, or without a rate or frequency, it is 0
// instead of a division by zero.
float CPlugInFilterCore::GetLoad() {
    const std::int64_t frames = m_framesDone.load(std::memory_order_relaxed);
    const std::uint32_t rate = m_sampleRate.load(std::memory_order_relaxed);
    const std::int64_t frequency = m_frequency.load(std::memory_order_relaxed);
    if (frames == 0 || rate == 0 || frequency == 0)
        return 0.0f;
    const double busySeconds =
        static_cast<double>(m_busyTicks.load(std::memory_order_relaxed)) / frequency;
    const double audioSeconds = static_cast<double>(frames) / rate;
    return static_cast<float>(busySeconds / audioSeconds);
}

void CPlugInFilterCore::AddTiming(std::int64_t ticks, std::int64_t frames) {
    m_busyTicks.fetch_add(ticks, std::memory_order_relaxed);
    m_framesDone.fetch_add(frames, std::memory_order_relaxed);
}

bool PlugInFormat::Read(const AM_MEDIA_TYPE& type) {
    using namespace platform::media;
    if (!type.pbFormat || type.cbFormat < kWaveFormatBaseBytes)
        return false;
    // The zeroed copy gives a short block zeros for the fields it lacks, and a longer one is cut
    // at the extensible record's size.
    unsigned char block[kWaveFormatExtensibleBytes] = {};
    std::memcpy(block, type.pbFormat, std::min<std::size_t>(type.cbFormat, sizeof block));
    if (type.cbFormat < kWaveFormatExBytes)
        PutLe16(block + 16, 0);  // a format of 16 bytes has no extra bytes
    // The cbSize loaded here is replaced below whatever the block claimed: 22 (40 - 18) for a
    // complete extensible record, otherwise 0, also for an extensible tag on a block that is too
    // short.
    format = LoadWaveFormatExtensible(block);
    // The extra bytes a plug-in may read are only those the block holds.
    if (format.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
        type.cbFormat < kWaveFormatExtensibleBytes)
        format.Format.cbSize = 0;
    else
        format.Format.cbSize = kWaveFormatExtensibleBytes - kWaveFormatExBytes;
    return true;
}

HRESULT CPlugInFilterCore::CheckInputType(const CMediaType* type) {
    PlugInFormat read;
    if (!type || type->majortype != MEDIATYPE_Audio || type->bTemporalCompression ||
        !read.Read(*type))
        return E_INVALIDARG;
    // A format without a frame size could never be cut into frames.
    if (read.format.Format.nBlockAlign == 0 || !m_processing)
        return E_INVALIDARG;
    return m_processing->IsInputFormatSupported(&read.format.Format) ? S_OK : E_INVALIDARG;
}

HRESULT CPlugInFilterCore::ApplyMediaType(PIN_DIRECTION direction, const CMediaType* type,
                                          CTransformFilter* filter) {
    PlugInFormat read;
    if (!type || !read.Read(*type) || read.format.Format.nBlockAlign == 0 || !m_processing)
        return E_INVALIDARG;
    const WAVEFORMATEX* format = &read.format.Format;
    // Only the input pin's type goes to the plug-in. Frame size and rate are taken from either
    // pin, and not before the plug-in has agreed, so a refusal leaves the old values in use.
    if (direction == PINDIR_INPUT && !m_processing->SetInputFormat(format))
        return E_INVALIDARG;
    m_blockAlign = format->nBlockAlign;
    m_sampleRate = format->nSamplesPerSec;
    CTransformInputPin* input = filter->InputPin();
    CTransformOutputPin* output = filter->OutputPin();
    // The output settled on a type that differs from the connected input's, so the graph is asked
    // to connect the input again. QueryFilterInfo hands out a counted graph pointer, hence the
    // Release.
    if (direction == PINDIR_OUTPUT && input->IsConnected() && output->IsConnected() &&
        !SameMediaType(*type, input->CurrentMediaType())) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph) {
            info.pGraph->Reconnect(input);
            info.pGraph->Release();
        }
    }
    return S_OK;
}

HRESULT CPlugInFilterCore::DrainTail(CTransformFilter* filter) {
    CTransformOutputPin* output = filter->OutputPin();
    HRESULT status = S_OK;
    if (output->IsConnected() && m_processing) {
        BOOL more = TRUE;
        while (more && SUCCEEDED(status)) {
            IMediaSample* sample = nullptr;
            status = output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(status))
                break;
            const std::uint32_t align = BlockAlign();
            const LONG size = sample->GetSize();
            // Whole frames only: 4096 bytes at 4 bytes a frame give 1024. If the plug-in then
            // produces 300, the sample's length becomes 1200 bytes.
            const std::int32_t capacity = size > 0 ? static_cast<std::int32_t>(size / align) : 0;
            BYTE* data = nullptr;
            status = sample->GetPointer(&data);
            // Preset, so a plug-in that says yes without writing the count is taken to have filled
            // the buffer.
            std::int32_t produced = capacity;
            more = SUCCEEDED(status) && m_processing->GetTail(data, capacity, &produced);
            if (more) {
                // A tail that claims more than the buffer holds is a plug-in fault.
                if (produced < 0 || produced > capacity) {
                    status = E_FAIL;
                    more = FALSE;
                } else {
                    sample->SetActualDataLength(static_cast<LONG>(align * produced));
                    status = output->Deliver(sample);
                }
            }
            sample->Release();
        }
    }
    // Also sent after a failed drain, so that downstream does not wait for an end that never
    // comes.
    if (output->IsConnected())
        output->DeliverEndOfStream();
    return status;
}

HRESULT BeginPlugInFlush(CTransformFilter& filter) {
    std::lock_guard filterLock(filter.FilterLockRef());
    std::lock_guard receiveLock(filter.ReceiveLock());
    HRESULT hr = filter.StopStreaming();
    // The qualified name bypasses the virtual call. A plain BeginFlush would enter the filter's
    // override, which calls this function again without end. StopStreaming takes the same two
    // locks once more, so they have to be recursive.
    if (SUCCEEDED(hr))
        hr = filter.CTransformFilter::BeginFlush();
    if (FAILED(hr))
        filter.NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT EndPlugInFlush(CTransformFilter& filter) {
    std::lock_guard filterLock(filter.FilterLockRef());
    std::lock_guard receiveLock(filter.ReceiveLock());
    HRESULT hr = filter.StartStreaming();
    // Passed on even when the restart failed, so that downstream is not left flushing. The start's
    // failure takes precedence in the result.
    const HRESULT passed = filter.CTransformFilter::EndFlush();
    if (SUCCEEDED(hr))
        hr = passed;
    if (FAILED(hr))
        filter.NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

}  // namespace brindlor
