/*
 * Runs audio through a filter graph offline: a source filter reads frames from a data source and
 * pushes them downstream, and a renderer writes what arrives to wave files. RunOfflineGraph drives
 * this by calling DeliverNextBuffer until the range is used up, polling graph events between
 * buffers for errors the renderer raised. Source and renderer each have their own range; the
 * renderer uses the end of its own to tell processed audio from the effect's tail.
 * PrepareOutputFiles needs a connected input and must precede the run. FinishOutputFiles or
 * DiscardOutputFiles closes the files, and ReleaseOutputFiles lets go of them.
 */
#include "audio/plugins/offline/offline_graph.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_progress.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/graph/audio_error_report.h"
#include "platform/media/mem_allocator.h"

namespace {

// Kind of the file names made for a track's processed audio.
constexpr std::int32_t kProcessedFileKind = 5;

}  // namespace

// ---- media types -------------------------------------------------------------------

void InitAudioMediaType(CMediaType* type, const WAVEFORMATEX& format) {
    *type = CMediaType();
    type->majortype = MEDIATYPE_Audio;
    // The subtype is PCM for float audio as well; CheckOfflineAudioType tells the two apart by the
    // format tag in the wave block.
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = format.nBlockAlign;
    if (BYTE* block = type->AllocFormatBuffer(platform::media::kWaveFormatExBytes))
        platform::media::StoreWaveFormat(format, block);
}

// Both outputs are optional. At 44100 Hz in stereo a frame takes 4 * 2 = 8 bytes and a second
// 44100 * 8 = 352800.
void BuildFloatMediaType(std::int32_t rate, std::int32_t channels, CMediaType* type,
                         WAVEFORMATEX* format) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = static_cast<std::uint16_t>(4 * channels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.wBitsPerSample = 32;
    f.cbSize = 0;
    if (format)
        *format = f;
    if (type)
        InitAudioMediaType(type, f);
}

// Accepts 32-bit float and 16-bit PCM and turns down the rest, 24-bit PCM included. The filters
// rely on this when they tell float from integer by wBitsPerSample alone.
HRESULT CheckOfflineAudioType(const CMediaType* type) {
    if (!type)
        return E_INVALIDARG;
    const WAVEFORMATEX* wave = type->WaveFormat();
    if (!wave || type->majortype != MEDIATYPE_Audio || type->bTemporalCompression ||
        !type->bFixedSizeSamples)
        return E_INVALIDARG;
    if (wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && wave->wBitsPerSample == 32)
        return S_OK;
    if (wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample == 16)
        return S_OK;
    return E_INVALIDARG;
}

// ---- data sources ------------------------------------------------------------------

CAudioEventSource::CAudioEventSource(const CAudEvent* event, std::int32_t frames)
    : m_event(event) {
    // A count of -1 asks for the whole clip, or 0 frames when there is no event; another count is
    // taken as it stands, even beyond the clip's length.
    length = frames == -1 ? (event ? event->GetLength() : 0) : frames;
    endFrame = length;
}

int CAudioEventSource::Read(std::int32_t start, std::int32_t end, float* destination) {
    return m_event ? m_event->ReadFloatSamples(start, end, destination) : 0;
}

std::int32_t CAudioEventSource::GetChannelCount() {
    return m_event ? m_event->GetChannelCount() : 1;
}

// Returns 1 on success and 0 on failure. If a later run fails, the earlier ones are already in
// `destination`, so its content counts only when 1 comes back.
int CAudioEventSource::ReadInt16(std::int32_t start, std::int32_t end,
                                 std::int16_t* destination) {
    if (!m_event)
        return 0;
    // The clip's 16-bit read converts at most a bounded run of wider data.
    const std::int32_t channels = GetChannelCount();
    for (std::int32_t at = start; at < end;) {
        const std::int32_t n = std::min(end - at, CAudEvent::kMaxInt16ConvertFrames);
        if (!m_event->ReadInt16Samples(at, at + n, destination))
            return 0;
        // The pointer counts samples, not frames: 1000 stereo frames move it on by 2000.
        destination += static_cast<std::size_t>(n) * static_cast<std::size_t>(channels);
        at += n;
    }
    return 1;
}

// ---- source filter -----------------------------------------------------------------

CPlugInSrcStream::CPlugInSrcStream(CPlugInSrc* filter, std::recursive_mutex* filterLock,
                                   HRESULT* status, const WAVEFORMATEX& format,
                                   std::int32_t bufferBytes)
    : CBaseOutputPin("CPlugInSrcStream", filter, filterLock, status, u"Plug-in src"),
      m_format(format),
      m_bufferBytes(bufferBytes) {}

// Restarts the pin at `start` and marks the next sample as a discontinuity. The source is kept as
// a bare pointer that later DeliverNextBuffer calls read, so it must live until they end.
void CPlugInSrcStream::SetSourceRange(CAudDataSource* source, std::int32_t start,
                                      std::int32_t end) {
    std::lock_guard hold(m_pinLock);
    m_source = source;
    m_end = end;
    m_start = start;
    m_current = start;
    m_discontinuity = true;
}

void CPlugInSrcStream::SetAdviseSink(ISourceAdvise* sink) {
    std::lock_guard hold(m_pinLock);
    m_advise = sink;
}

void CPlugInSrcStream::SetFormat(const WAVEFORMATEX& format) {
    std::lock_guard hold(m_pinLock);
    m_format = format;
}

WAVEFORMATEX CPlugInSrcStream::GetFormat() {
    std::lock_guard hold(m_pinLock);
    return m_format;
}

CAudDataSource* CPlugInSrcStream::GetSource() {
    std::lock_guard hold(m_pinLock);
    return m_source;
}

std::int32_t CPlugInSrcStream::GetCurrentFrame() {
    std::lock_guard hold(m_pinLock);
    return m_current;
}

// The first check also makes sure that the type and its wave block are not null before the channel
// count is read.
HRESULT CPlugInSrcStream::CheckMediaType(const CMediaType* type) {
    const HRESULT hr = CheckOfflineAudioType(type);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(m_pinLock);
    return type->WaveFormat()->nChannels == m_format.nChannels ? S_OK : E_INVALIDARG;
}

// Offers a single type, the pin's current format, at position 0; VFW_S_NO_MORE_ITEMS is a success
// code that ends the enumeration.
HRESULT CPlugInSrcStream::GetMediaType(int position, CMediaType* type) {
    std::lock_guard hold(*m_lock);
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    InitAudioMediaType(type, GetFormat());
    return S_OK;
}

HRESULT CPlugInSrcStream::DecideBufferSize(IMemAllocator* allocator,
                                           ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request)
        return E_POINTER;
    std::lock_guard hold(*m_lock);
    request->cBuffers = 2;
    request->cbBuffer = m_bufferBytes + 32;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr))
        return hr;
    // SetProperties may succeed and still grant less than was asked. FillBuffer measures its
    // frames against m_bufferBytes, not the sample's real size, so a smaller grant must fail here.
    return granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPlugInSrcStream::InitAllocator(IMemAllocator** allocator) {
    if (!allocator)
        return E_POINTER;
    *allocator = CMemAllocator::Create();
    return *allocator ? S_OK : E_OUTOFMEMORY;
}

// Reads the next frames into `data` at the pin's width and channel count.
HRESULT CPlugInSrcStream::FillBuffer(BYTE* data, std::int32_t* frames) {
    const std::int32_t s = m_source ? m_source->GetChannelCount() : m_format.nChannels;
    const std::int32_t p = m_format.nChannels;
    const bool isFloat = m_format.wBitsPerSample == 32;
    std::int32_t frameBytes = m_format.nBlockAlign;
    if (s != p && p == 1)
        frameBytes *= 2;  // a stereo source is read whole before it is folded
    // Frames are counted at the larger of the sizes they have before and after conversion. With
    // 4096 bytes and a stereo float pin, fit is 4096 / 8 = 512 for a mono source too.
    const std::int32_t fit = frameBytes > 0 ? m_bufferBytes / frameBytes : 0;
    std::int32_t n = std::min(fit, m_end - m_current);
    auto read = [&](std::int32_t count) -> bool {
        if (!m_source)
            return true;
        return isFloat ? m_source->Read(m_current, m_current + count,
                                        reinterpret_cast<float*>(data)) != 0
                       : m_source->ReadInt16(m_current, m_current + count,
                                             reinterpret_cast<std::int16_t*>(data)) != 0;
    };
    if (s == p || !m_source) {
        if (!read(n))
            return E_FAIL;
    } else if (p == 2) {
        // A mono source: read, then each sample becomes a left-right pair.
        if (!read(n))
            return E_FAIL;
        // Widening in place fits because n was counted in stereo frames: 512 mono floats take 2048
        // bytes and grow to 4096.
        DuplicateMonoToStereoInt(m_format.wBitsPerSample, data, data, n);
    } else {
        if (2 * n > fit)
            n /= 2;
        if (!read(n))
            return E_FAIL;
        if (isFloat) {
            auto* f = reinterpret_cast<float*>(data);
            // Folding in place works only from the front: 2 * i is never below i, so each write
            // lands on samples that have already been read.
            for (std::int32_t i = 0; i < n; ++i)
                f[i] = (f[2 * i] + f[2 * i + 1]) * 0.5f;
        } else {
            MixStereoToMonoInt(16, data, data, n);
        }
    }
    *frames = n;
    return S_OK;
}

// Sends one buffer and moves on, or returns S_FALSE without sending when the range is used up.
// Both locks are held until Deliver returns, so SetSourceRange on another thread cannot change the
// range under a buffer in progress.
HRESULT CPlugInSrcStream::DeliverNextBuffer() {
    std::lock_guard pinHold(m_pinLock);
    std::lock_guard filterHold(*m_lock);
    if (m_current >= m_end)
        return S_FALSE;
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return ReportAudioError(hr);
    sample->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    m_discontinuity = false;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::int32_t frames = 0;
    hr = FillBuffer(data, &frames);
    if (FAILED(hr)) {
        // Without this the buffer would never return to the pool. The position has not moved yet,
        // so the same frames stay next in line.
        sample->Release();
        return ReportAudioError(hr);
    }
    sample->SetActualDataLength(m_format.nBlockAlign * frames);
    // The position and the advise sink move on before Deliver, so a buffer that downstream refuses
    // still counts as delivered and is not sent again.
    m_current += frames;
    if (m_advise)
        m_advise->OnSamplesDelivered(frames);
    hr = Deliver(sample);
    sample->Release();
    return hr;
}

CPlugInSrc::CPlugInSrc(HRESULT* status, const WAVEFORMATEX& format, std::int32_t bufferBytes)
    : CBaseFilter("CPlugInSrc", &m_filterLock, CLSID_PlugInSrc) {
    HRESULT pinStatus = S_OK;
    // A failed allocation gives a null pin, reported as E_OUTOFMEMORY, instead of an exception;
    // otherwise the status is the one the pin's constructor left. The filter owns the pin and
    // deletes it in its destructor.
    m_pin = new (std::nothrow)
        CPlugInSrcStream(this, &m_filterLock, &pinStatus, format, bufferBytes);
    if (status)
        *status = m_pin ? pinStatus : E_OUTOFMEMORY;
}

CPlugInSrc::~CPlugInSrc() {
    delete m_pin;
}

CBasePin* CPlugInSrc::GetPin(int n) {
    return n == 0 ? m_pin : nullptr;
}

// ---- renderer ----------------------------------------------------------------------

CPlugInDst::CPlugInDst(CAudDocument* document, HRESULT* status)
    : CBaseRenderer(CLSID_PlugInDst, "CPlugInDst", status), m_document(document) {}

CPlugInDst::~CPlugInDst() {
    ReleaseOutputFiles();
}

HRESULT CPlugInDst::SetMediaType(const CMediaType* type) {
    const WAVEFORMATEX* wave = type ? type->WaveFormat() : nullptr;
    if (!wave)
        return E_INVALIDARG;
    // AllocateScratch, PrepareOutputFiles and DoRenderSample take their sizes and layout from this
    // copy, so the type must be set before they run.
    m_inputFormat = *wave;
    return S_OK;
}

HRESULT CPlugInDst::CheckMediaType(const CMediaType* type) {
    return CheckOfflineAudioType(type);
}

// Writes on the delivering thread at once instead of waiting for a presentation time, so the run
// is not tied to a clock.
HRESULT CPlugInDst::Receive(IMediaSample* sample) {
    return DoRenderSample(sample);
}

// `end` is where the processed range stops and the tail begins. `dry` may be null, and the tail is
// then written alone; otherwise it must outlive the rendering.
void CPlugInDst::SetSourceRange(CAudDataSource* dry, std::int32_t start, std::int32_t end) {
    std::lock_guard hold(m_rendererLock);
    m_dry = dry;
    m_current = start;
    m_start = start;
    m_end = end;
}

// The event carries hr as its first parameter, from which PollGraphEvent recovers the cause even
// when a filter in between returns another code.
HRESULT CPlugInDst::Fail(HRESULT hr, bool notify) {
    if (notify)
        NotifyEvent(EC_ERRORABORT, hr, 0);
    return ReportAudioError(hr);
}

HRESULT CPlugInDst::AllocateScratch() {
    IMemAllocator* allocator = nullptr;
    HRESULT hr = InputPin()->GetAllocator(&allocator);
    if (FAILED(hr))
        return ReportAudioError(hr == VFW_E_NO_ALLOCATOR ? E_UNEXPECTED : hr);
    ALLOCATOR_PROPERTIES props{};
    hr = allocator->GetProperties(&props);
    allocator->Release();
    if (FAILED(hr))
        return ReportAudioError(hr);
    try {
        const auto bytes = static_cast<std::size_t>(std::max<LONG>(props.cbBuffer, 0));
        // Twice the pool buffer leaves room for mono widened to stereo: 4096 bytes give 8192.
        // m_scratchB is counted in floats and stays empty for 16-bit input, which does not use it.
        m_scratchA.assign(2 * bytes, 0);
        m_pcm.assign(2 * bytes, 0);
        if (m_inputFormat.wBitsPerSample > 16)
            m_scratchB.assign(bytes + 8, 0.0f);
        else
            m_scratchB.clear();
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CPlugInDst::PrepareOutputFiles(std::int32_t trackKey) {
    HRESULT hr = AllocateScratch();
    if (FAILED(hr))
        return hr;
    // Files of an earlier run are released and the counts reset, so that FinishOutputFiles judges
    // this run alone.
    for (CFileRef*& file : m_files) {
        if (file)
            file->Release();
        file = nullptr;
    }
    m_written[0] = m_written[1] = 0;
    if (!m_document)
        return ReportAudioError(E_UNEXPECTED);
    // File 0 is mono and file 1 stereo; both are made whatever the input is, because WriteFrames
    // picks one by its output channel count. A 24-bit stereo frame takes 24 / 8 * 2 = 6 bytes.
    // After a failure the files made so far stay in m_files until the next preparation or
    // ReleaseOutputFiles.
    for (int index = 0; index < 2; ++index) {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<std::uint16_t>(index + 1);
        format.nSamplesPerSec = m_inputFormat.nSamplesPerSec;
        format.wBitsPerSample = static_cast<std::uint16_t>(m_outputBits);
        format.nBlockAlign = static_cast<std::uint16_t>(m_outputBits / 8 * format.nChannels);
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        std::u16string path;
        hr = trackKey >= 0
                 ? m_document->CreateWaveFileForEvent(&path, kProcessedFileKind, trackKey)
                 : m_document->MakeUniqueWaveFileName(&path, u"FX", nullptr, nullptr);
        if (FAILED(hr))
            return ReportAudioError(hr);
        CFileRef* ref = CFileRef::CreateNew(path.c_str(), format.nBlockAlign, -1, true);
        if (!ref)
            return ReportAudioError(E_OUTOFMEMORY);
        m_files[index] = ref;
        IFile* file = ref->GetFile();
        hr = file ? file->SetFormat(&format) : E_UNEXPECTED;
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// Converts the channel count, then the sample width, writes the frames and advances the position.
// Folding to mono changes `data` in place, so the caller must not need these frames again. An n of
// zero or less writes nothing, which lets DoRenderSample pass empty parts.
HRESULT CPlugInDst::WriteFrames(BYTE* data, std::int32_t n) {
    if (n <= 0)
        return S_OK;
    const std::int32_t in = m_inputFormat.nChannels;
    const bool isFloat = m_inputFormat.wBitsPerSample != 16;
    if (m_convert && in == 2) {
        if (isFloat) {
            auto* f = reinterpret_cast<float*>(data);
            for (std::int32_t i = 0; i < n; ++i)
                f[i] = (f[2 * i] + f[2 * i + 1]) * 0.5f;
        } else {
            MixStereoToMonoInt(16, data, data, n);
        }
    } else if (m_convert && in == 1) {
        // The widened frames go to the scratch because in `data` they would run over the frames
        // that follow.
        DuplicateMonoToStereoInt(isFloat ? 32 : 16, m_scratchA.data(), data, n);
        data = m_scratchA.data();
    }
    // Subtracting from 3 swaps the two counts: 1 becomes 2 and 2 becomes 1.
    const std::int32_t out = m_convert ? 3 - in : in;
    const std::int32_t count = n * out;
    const std::int32_t width = m_outputBits / 8;
    const BYTE* bytes = data;
    if (isFloat) {
        // Full scale is 32768 for 16-bit files and 8388608 for 24-bit ones.
        const double scale = static_cast<double>(1 << (m_outputBits - 1));
        auto* f = reinterpret_cast<const float*>(data);
        if (m_outputBits > 16)
            FloatToInt24Block(m_pcm.data(), f, count, scale, out, width * out);
        else
            FloatToInt16Block(m_pcm.data(), f, count, scale, out, width * out);
        bytes = m_pcm.data();
    } else if (m_outputBits > 16) {
        // 16-bit input into 24-bit files: the same values, a byte wider.
        const auto* s = reinterpret_cast<const std::int16_t*>(data);
        for (std::int32_t i = 0; i < count; ++i) {
            // Multiplying by 256 leaves the lowest byte zero and the value in the upper two. For
            // -2 the product is -512, or 0xFFFFFE00, stored lowest byte first as 00 FE FF.
            const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(s[i]) * 256);
            m_pcm[3 * i] = static_cast<BYTE>(v);
            m_pcm[3 * i + 1] = static_cast<BYTE>(v >> 8);
            m_pcm[3 * i + 2] = static_cast<BYTE>(v >> 16);
        }
        bytes = m_pcm.data();
    }
    const int index = out == 2 ? 1 : 0;
    IFile* file = m_files[index] ? m_files[index]->GetFile() : nullptr;
    // A short write counts as a failure, and then neither the file's count nor the position moves
    // on.
    if (!file || file->Write(bytes, n) != n)
        return Fail(WAVE_E_WRITE, true);
    m_written[index] += n;
    m_current += n;
    return S_OK;
}

HRESULT CPlugInDst::DoRenderSample(IMediaSample* sample) {
    std::lock_guard hold(m_rendererLock);
    // Without files the data is dropped, and S_OK keeps the graph running.
    if (!m_files[0])
        return S_OK;
    const std::int32_t align = m_inputFormat.nBlockAlign;
    if (align <= 0 || !sample)
        return S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const std::int32_t frames = sample->GetActualDataLength() / align;
    const std::int32_t channels = m_inputFormat.nChannels;
    const bool isFloat = m_inputFormat.wBitsPerSample > 16;
    // The scratch holds as much as one pool buffer; a larger sample is refused.
    const std::size_t values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    // The factor of 2 covers mono widened to stereo in WriteFrames and stereo dry audio read under
    // a mono effect.
    if (static_cast<std::size_t>(frames) * static_cast<std::size_t>(align) * 2 > m_scratchA.size() ||
        (isFloat && values > m_scratchB.size()))
        return Fail(E_FAIL, true);
    if (isFloat)
        std::memcpy(m_scratchB.data(), data, values * sizeof(float));

    // WriteFrames moves m_current, so the position is saved first. With m_end at 1000, a 256-frame
    // sample at 900 splits into a head of 100 and a tail of 156; one at 1000 or later is all tail.
    const std::int32_t at = m_current;
    std::int32_t head = frames;
    std::int32_t tail = 0;
    if (at >= m_end) {
        head = 0;
        tail = frames;
    } else if (at + frames > m_end) {
        tail = at + frames - m_end;
        head = frames - tail;
    }
    HRESULT hr = WriteFrames(data, head);
    if (FAILED(hr))
        return hr;
    if (tail == 0)
        return S_OK;

    const std::int32_t tailStart = at + head;
    const std::int32_t dryLength = m_dry ? m_dry->length : 0;
    // Counts the tail frames that still have dry audio under them. In the same example a dry
    // length of 1100 gives min(1100, 1156) - 1000 = 100, leaving 56 to be written as they are. The
    // result is zero or less once the dry audio has ended.
    const std::int32_t mixable = std::min(dryLength, tailStart + tail) - tailStart;
    BYTE* tailData = isFloat ? reinterpret_cast<BYTE*>(m_scratchB.data() +
                                                       static_cast<std::size_t>(head) * channels)
                             : data + static_cast<std::size_t>(head) * align;
    if (mixable <= 0)
        return WriteFrames(tailData, tail);
    if (isFloat) {
        // The effect's tail lies over the unprocessed audio that follows the range.
        const std::int32_t dryChannels = m_dry->GetChannelCount();
        auto* dry = reinterpret_cast<float*>(m_scratchA.data());
        // The dry audio borrows m_scratchA, which WriteFrames may reuse for widening, so the sum
        // must be complete before the next write.
        if (!m_dry->Read(tailStart, tailStart + mixable, dry))
            return Fail(E_FAIL, true);
        auto* wet = reinterpret_cast<float*>(tailData);
        for (std::int32_t i = 0; i < mixable; ++i) {
            // With unequal channel counts, stereo dry audio is averaged for a mono effect, and
            // mono dry audio is added to both sides of a stereo one.
            for (std::int32_t c = 0; c < channels; ++c) {
                float v = 0.0f;
                if (dryChannels == channels)
                    v = dry[i * dryChannels + c];
                else if (dryChannels == 2)
                    v = (dry[2 * i] + dry[2 * i + 1]) * 0.5f;
                else
                    v = dry[i * dryChannels];
                wet[i * channels + c] += v;
            }
        }
    }
    hr = WriteFrames(tailData, mixable);
    if (FAILED(hr))
        return hr;
    BYTE* rest = tailData + static_cast<std::size_t>(mixable) * align;
    return WriteFrames(rest, tail - mixable);
}

// A file that got frames is closed and reopened for reading; one that got none is closed and
// flagged unsaved. A failure on one file does not stop the other, and the first error is the one
// reported.
HRESULT CPlugInDst::FinishOutputFiles() {
    std::lock_guard hold(m_rendererLock);
    HRESULT first = S_OK;
    for (int index = 0; index < 2; ++index) {
        CFileRef* ref = m_files[index];
        IFile* file = ref ? ref->GetFile() : nullptr;
        if (!file)
            continue;
        if (m_written[index] > 0) {
            if (file->IsOpen()) {
                const HRESULT hr = file->Close();
                if (FAILED(hr) && SUCCEEDED(first))
                    first = hr;
            }
            if (!file->IsOpen()) {
                const HRESULT hr = ref->ReopenForReading();
                if (FAILED(hr) && SUCCEEDED(first))
                    first = hr;
            }
        } else {
            if (file->IsOpen())
                file->Close();
            ref->SetSaved(false);
            ref->SetCreated(true);
        }
    }
    return FAILED(first) ? ReportAudioError(first) : S_OK;
}

// Gives both files the treatment of an unwritten one. The references stay in m_files, so
// ReleaseOutputFiles is still needed.
void CPlugInDst::DiscardOutputFiles() {
    std::lock_guard hold(m_rendererLock);
    for (CFileRef* ref : m_files) {
        if (!ref)
            continue;
        if (IFile* file = ref->GetFile(); file && file->IsOpen())
            file->Close();
        ref->SetSaved(false);
        ref->SetCreated(true);
    }
}

// Can be called repeatedly, since released entries become null. A sample that arrives afterwards
// is dropped by DoRenderSample.
void CPlugInDst::ReleaseOutputFiles() {
    std::lock_guard hold(m_rendererLock);
    m_scratchA = {};
    m_scratchB = {};
    m_pcm = {};
    for (CFileRef*& ref : m_files) {
        if (ref)
            ref->Release();
        ref = nullptr;
    }
}

// ---- pumping a graph ---------------------------------------------------------------

HRESULT PollGraphEvent(IMediaEvent* events, IMediaControl* control, std::int32_t timeoutMs) {
    if (!events)
        return E_POINTER;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    const HRESULT hr = events->GetEvent(&code, &param1, &param2, timeoutMs);
    // GetEvent returns E_ABORT when no event came within the timeout, which is no error here; a
    // timeout of 0 only looks at the queue.
    if (hr == E_ABORT)
        return S_OK;
    if (FAILED(hr))
        return hr;
    // Each event taken must have its parameters freed. For EC_ERRORABORT param1 is a plain
    // HRESULT, so it stays usable below.
    events->FreeEventParams(code, param1, param2);
    if (code == EC_USERABORT || code == EC_ERRORABORT) {
        if (control)
            control->Stop();
        return static_cast<HRESULT>(param1);
    }
    return S_OK;
}

// Returns S_FALSE when the run is complete. A cancelled run returns the last delivery status, or
// that of Run if no buffer had gone out. `delivered` may be null, and progress then stays at 0.
HRESULT RunOfflineGraph(CPlugInSrc* source, CAudProgress* progress, IMediaControl* control,
                        IMediaEvent* events, const std::int32_t* delivered, std::int32_t total) {
    if (!source || !source->Stream() || !control || !events)
        return ReportAudioError(E_POINTER);
    CPlugInSrcStream* pin = source->Stream();
    HRESULT last = control->Run();
    if (FAILED(last))
        return ReportAudioError(last);
    // Gives the graph up to a second to raise an event, so that an error while starting ends the
    // run before a buffer is sent.
    HRESULT hr = PollGraphEvent(events, control, 1000);
    if (FAILED(hr))
        return ReportAudioError(hr);
    // Starting at -1 makes the first pass report even a count of 0; after that Update is called
    // only when the count changes.
    std::int32_t reported = -1;
    for (;;) {
        hr = PollGraphEvent(events, control, 0);
        if (FAILED(hr))
            return ReportAudioError(hr);
        if (progress) {
            const std::int32_t now = delivered ? *delivered : 0;
            if (now != reported) {
                reported = now;
                progress->Update(now, total);
            }
            if (progress->IsCancelled()) {
                control->Stop();
                return last;
            }
        }
        hr = pin->DeliverNextBuffer();
        if (FAILED(hr)) {
            // An error waiting in the queue takes precedence over the delivery status, since it
            // holds the code the failing filter itself raised.
            const HRESULT raised = PollGraphEvent(events, control, 0);
            control->Stop();
            return ReportAudioError(FAILED(raised) ? raised : hr);
        }
        last = hr;
        if (hr == S_FALSE)
            break;
    }
    // End of stream is held back only for a clip source whose event is a groove clip. Another kind
    // of source, or none, makes the cast null and gets it as usual.
    auto* clip = dynamic_cast<CAudioEventSource*>(pin->GetSource());
    if (!(clip && clip->Event() && clip->Event()->IsGrooveClip())) {
        hr = pin->DeliverEndOfStream();
        if (FAILED(hr)) {
            control->Stop();
            return ReportAudioError(hr);
        }
    }
    hr = control->Stop();
    if (FAILED(hr))
        return ReportAudioError(hr);
    return S_FALSE;
}
