/*
 * Runs plug-ins whose output format can differ from their input as transform filters. While pins
 * connect, the plug-in is asked which formats it accepts, the chosen ones are set, and the
 * upstream buffer size is turned into frames and then into output bytes. While streaming, one
 * wrapper gives the plug-in an input and an output buffer together, and the other hands it the
 * sample and leaves delivery to it. m_streaming says whether samples are taken; start, stop and
 * the sample methods lock the filter first and the receive lock second, and new code must keep
 * that order.
 */
#include "pluginruntime/transform_filters.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/system/clock.h"
#include "pluginruntime/factory_tables.h"

namespace brindlor {

namespace {

// Four rates, two channel counts and two sample types; m_accepted has a slot for each.
constexpr int kCandidates = 16;
constexpr std::uint32_t kCandidateRates[4] = {11025, 22050, 44100, 48000};

// The null test comes first, so callers may pass a missing type and get false.
bool AudioWithFormat(const CMediaType* type, PlugInFormat* read) {
    return type && type->majortype == MEDIATYPE_Audio && read->Read(*type);
}

}  // namespace

// Position 9, for example, is float (9 is at least 8), stereo (9 mod 8 is 1) and 22050 Hz (9 mod 4
// is 1), with 8 bytes a frame and 176400 a second. The position isn't checked here and must be 0
// to 15.
WAVEFORMATEX CTransformPlugInFilter::CandidateFormat(int position) {
    WAVEFORMATEX f;
    const bool floating = position >= 8;
    f.wFormatTag = floating ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.nChannels = (position % 8) < 4 ? 2 : 1;
    f.nSamplesPerSec = kCandidateRates[position % 4];
    f.wBitsPerSample = floating ? 32 : 16;
    f.nBlockAlign = static_cast<std::uint16_t>(f.wBitsPerSample / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

CTransformPlugInFilter::CTransformPlugInFilter(IPlugInFactory* factory, HRESULT* status,
                                               LONG buffers)
    : CPlugInFilterCore(factory, status),
      CTransformFilter("Plug-In Filter", factory ? *factory->GetClsid() : GUID_NULL),
      m_buffers(buffers) {
    // A slot of -1 is unused, and GetMediaType takes it as the end of the list.
    std::fill(std::begin(m_accepted), std::end(m_accepted), -1);
    // The cast is unchecked and relies on the factory making plug-ins of this kind. Without a
    // plug-in m_output is null, which is why the methods below test it.
    m_output = static_cast<IOutputFormatProcessor*>(m_processing);
    Counts().objects.fetch_add(1);
}

CTransformPlugInFilter::~CTransformPlugInFilter() { Counts().objects.fetch_sub(1); }

// The core's interfaces come first, then those of the filter base. What neither knows is asked of
// the plug-in, so its own interfaces can be reached through the filter.
HRESULT CTransformPlugInFilter::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (QueryCore(riid, out))
        return S_OK;
    if (SUCCEEDED(CTransformFilter::QueryInterface(riid, out)))
        return S_OK;
    return m_processing ? m_processing->QueryInterface(riid, out) : E_NOINTERFACE;
}

HRESULT CTransformPlugInFilter::CheckInputType(const CMediaType* type) {
    // The qualified name is needed: a plain call would come back to this method.
    return CPlugInFilterCore::CheckInputType(type);
}

// A frame size of 0 is refused because DecideBufferSize and Transform divide by these sizes. They
// are stored only when the plug-in accepts the pair.
HRESULT CTransformPlugInFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    PlugInFormat input;
    PlugInFormat output;
    if (!m_output || !AudioWithFormat(in, &input) || !AudioWithFormat(out, &output) ||
        input.format.Format.nBlockAlign == 0 || output.format.Format.nBlockAlign == 0 ||
        !m_output->IsTransformSupported(&input.format.Format, &output.format.Format))
        return E_INVALIDARG;
    m_inputAlign = input.format.Format.nBlockAlign;
    m_blockAlign = output.format.Format.nBlockAlign;
    return S_OK;
}

HRESULT CTransformPlugInFilter::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    // Also keeps the index into m_accepted within its 16 slots.
    if (position >= kCandidates)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_built && m_output) {
        // Once in the filter's life: the candidates the plug-in accepts, in order.
        int count = 0;
        for (int p = 0; p < kCandidates; ++p) {
            const WAVEFORMATEX candidate = CandidateFormat(p);
            // Accepted positions are packed to the front. If the plug-in takes only candidates 2
            // and 6, m_accepted starts 2, 6, -1: position 0 offers 44100 Hz stereo, position 1
            // 44100 Hz mono, and position 2 ends the list.
            if (m_output->IsOutputFormatSupported(&candidate))
                m_accepted[count++] = p;
        }
        m_built = true;
    }
    if (m_accepted[position] < 0)
        return VFW_S_NO_MORE_ITEMS;
    CMediaType made;
    made.majortype = MEDIATYPE_Audio;
    made.subtype = GUID_NULL;
    made.formattype = FORMAT_WaveFormatEx;
    made.bTemporalCompression = FALSE;
    BYTE* block = made.AllocFormatBuffer(platform::media::kWaveFormatExBytes);
    if (!block)
        return E_OUTOFMEMORY;
    platform::media::StoreWaveFormat(CandidateFormat(m_accepted[position]), block);
    *type = made;
    return S_OK;
}

HRESULT CTransformPlugInFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    // The step both directions share comes first; what follows corrects or completes it for one of
    // them.
    if (const HRESULT hr = ApplyMediaType(direction, type, this); FAILED(hr))
        return hr;
    if (direction == PINDIR_INPUT) {
        // The input (also reconnected after the output) never changes the output's frame
        // size and rate, which size and cut the output buffers.
        m_inputAlign = BlockAlign();
        // m_inputAlign has to be read before this, while BlockAlign() still gives the input's
        // frame size. With 16-bit stereo in and 16-bit mono out, m_inputAlign ends as 4 and
        // m_blockAlign as 2. With no output connected yet, the input's values stand.
        PlugInFormat output;
        if (OutputPin()->IsConnected() && output.Read(OutputPin()->CurrentMediaType())) {
            m_blockAlign = output.format.Format.nBlockAlign;
            m_sampleRate = output.format.Format.nSamplesPerSec;
        }
    }
    if (direction == PINDIR_OUTPUT) {
        PlugInFormat output;
        // Here the plug-in is told its output format; CheckTransform only asked about it.
        if (!output.Read(*type) || !m_output || !m_output->SetOutputFormat(&output.format.Format))
            return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CTransformPlugInFilter::DecideBufferSize(IMemAllocator* allocator,
                                                 ALLOCATOR_PROPERTIES* request) {
    IMemAllocator* upstream = m_input->PeekAllocator();
    if (!m_input->IsConnected() || !allocator || !request || !upstream || !m_output)
        return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES in{};
    if (const HRESULT hr = upstream->GetProperties(&in); FAILED(hr))
        return hr;
    // Only whole frames count. An upstream buffer of 17640 bytes at 4 bytes a frame is 4410
    // frames; if the plug-in answers 8820 and an output frame has 2 bytes, the request is 17640
    // bytes.
    const std::int32_t inputFrames = static_cast<std::int32_t>(in.cbBuffer / m_inputAlign);
    std::int32_t outputFrames = 0;
    if (!m_output->GetOutputFrames(inputFrames, &outputFrames) || outputFrames < 0)
        return E_FAIL;
    // A buffer that a 32-bit size cannot hold is a format failure, never a short buffer.
    const std::uint64_t bytes = static_cast<std::uint64_t>(BlockAlign()) * outputFrames;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()))
        return E_FAIL;
    // The wrapper's own count, 1 for buffer to buffer and 2 for async, replaces whatever the
    // request held.
    request->cBuffers = m_buffers;
    request->cbBuffer = static_cast<LONG>(bytes);
    ALLOCATOR_PROPERTIES granted{};
    if (const HRESULT hr = allocator->SetProperties(request, &granted); FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values are
    // compared too.
    if (granted.cbBuffer < request->cbBuffer || granted.cBuffers < request->cBuffers)
        return E_INVALIDARG;
    return S_OK;
}

// BeforeStart runs ahead of OnStart, so an async plug-in has its output pin before it starts. If
// the start fails, m_streaming stays false, samples are turned away, and the graph is told through
// EC_ERRORABORT.
HRESULT CTransformPlugInFilter::StartStreaming() {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    BeforeStart();
    MaskFpuExceptions(false);
    const HRESULT hr = m_output && m_output->OnStart() ? S_OK : E_FAIL;
    m_streaming = SUCCEEDED(hr);
    if (FAILED(hr))
        NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

// Taking the receive lock waits for a sample in progress to finish. m_streaming is cleared even
// when OnStop fails, so no later sample reaches the plug-in.
HRESULT CTransformPlugInFilter::StopStreaming() {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    const HRESULT hr = m_output && m_output->OnStop() ? S_OK : E_FAIL;
    m_streaming = false;
    if (FAILED(hr))
        NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CTransformPlugInFilter::BeginFlush() { return BeginPlugInFlush(*this); }

HRESULT CTransformPlugInFilter::EndFlush() { return EndPlugInFlush(*this); }

// ---- Buffer to buffer

CBufToBufPlugInFilter::CBufToBufPlugInFilter(IPlugInFactory* factory, HRESULT* status)
    : CTransformPlugInFilter(factory, status, 1) {}

HRESULT CBufToBufPlugInFilter::Transform(IMediaSample* in, IMediaSample* out) {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    // S_FALSE is a success code: a sample that arrives while stopped is not treated as an error.
    if (!m_streaming)
        return S_FALSE;
    const std::uint32_t outAlign = BlockAlign();
    const LONG inBytes = in->GetActualDataLength();
    const LONG outBytes = out->GetSize();
    // Both lengths are turned into whole frames, each by its own side's frame size. An empty
    // sample gives 0 frames, and the plug-in is still called with it.
    const std::int32_t inputFrames = inBytes > 0 ? static_cast<std::int32_t>(inBytes / m_inputAlign) : 0;
    const std::int32_t capacity = outBytes > 0 ? static_cast<std::int32_t>(outBytes / outAlign) : 0;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to)))
        return E_POINTER;
    const bool timing = TimingOn();
    std::int64_t before = 0;
    if (timing)
        ::QueryPerformanceCounter(&before);
    MaskFpuExceptions(true);
    // Starts at the full capacity, so a plug-in that leaves it alone counts as having filled the
    // buffer.
    std::int32_t produced = capacity;
    BOOL done = static_cast<IBufToBufProcessor*>(m_output)->Process(from, inputFrames, to,
                                                                     capacity, &produced);
    // Taken before the result is checked, so failed calls are counted in the timing as well.
    if (timing) {
        std::int64_t after = 0;
        ::QueryPerformanceCounter(&after);
        AddTiming(after - before, inputFrames);
    }
    // More frames than the buffer holds is a plug-in fault, never a length past the buffer.
    if (done && (produced < 0 || produced > capacity))
        done = FALSE;
    if (!done) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    // The length is in bytes and tells downstream how much is valid: 441 frames of 4 bytes give
    // 1764, however large the buffer is.
    out->SetActualDataLength(static_cast<LONG>(outAlign * produced));
    return S_OK;
}

// The receive lock keeps the tail behind the last Transform instead of running alongside it.
HRESULT CBufToBufPlugInFilter::EndOfStream() {
    std::lock_guard receiveLock(m_csReceive);
    return DrainTail(this);
}

// ---- Async

CAsyncPlugInFilter::CAsyncPlugInFilter(IPlugInFactory* factory, HRESULT* status)
    : CTransformPlugInFilter(factory, status, 2) {}

// Called from StartStreaming with both locks held, so the pin is handed over again at every start.
void CAsyncPlugInFilter::BeforeStart() {
    if (m_output)
        static_cast<IAsyncProcessor*>(m_output)->SetOutputPin(m_output ? OutputPin() : nullptr);
}

// Replaces the base's whole receive step, so Transform is not used here and no output buffer is
// fetched for the plug-in.
HRESULT CAsyncPlugInFilter::Receive(IMediaSample* sample) {
    std::lock_guard filterLock(m_csFilter);
    std::lock_guard receiveLock(m_csReceive);
    if (!m_streaming)
        return S_FALSE;
    const bool timing = TimingOn();
    std::int64_t before = 0;
    if (timing)
        ::QueryPerformanceCounter(&before);
    const BOOL done = static_cast<IAsyncProcessor*>(m_output)->ReceiveSample(sample);
    if (timing) {
        std::int64_t after = 0;
        ::QueryPerformanceCounter(&after);
        const LONG bytes = sample->GetActualDataLength();
        AddTiming(after - before, bytes > 0 ? bytes / BlockAlign() : 0);
    }
    return done ? S_OK : E_FAIL;
}

// The end is handed to the plug-in and not passed downstream here. A missing plug-in or a false
// answer gives E_FAIL.
HRESULT CAsyncPlugInFilter::EndOfStream() {
    std::lock_guard receiveLock(m_csReceive);
    return m_output && static_cast<IAsyncProcessor*>(m_output)->OnEndOfStream() ? S_OK : E_FAIL;
}

// ---- Creation through the slots of the two tables

IUnknown* CreateBufToBufFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status) {
    // The wrapper class picked here must match the plug-in's kind, because Transform casts
    // m_output to IBufToBufProcessor without a check.
    return CreateWrapperObject<CBufToBufPlugInFilter>(factory, outer, status);
}

// Likewise for plug-ins that implement IAsyncProcessor, the type the async wrapper casts to.
IUnknown* CreateAsyncFilter(IPlugInFactory* factory, IUnknown* outer, HRESULT* status) {
    return CreateWrapperObject<CAsyncPlugInFilter>(factory, outer, status);
}

}  // namespace brindlor
