/*
 * Ends a media graph in audio files: one input pin takes samples, and a file renderer chosen at
 * construction by a number writes them. The pin overrides mostly forward to the filter. The filter
 * cuts inputs of three or more channels into a chain of two-channel samples before handing them
 * on. Stream progress lives as flag bits on the file renderer, and m_runtimeError makes the filter
 * refuse samples after a failure. A type has to be set before samples arrive, and where both locks
 * are held the filter lock is taken before the receive lock.
 */
#include "audio/media/render/audio_file_render_filter.h"

#include <cstring>
#include <new>

#include "audio/data/last_audio_error.h"
#include "audio/media/graph/system_graph.h"
#include "audio/media/render/mp3_file_renderer.h"
#include "audio/media/render/wav_file_renderer.h"
#include "audio/media/render/wmp_file_renderer.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "platform/media/media_event.h"

using platform::com::ComPtr;

namespace {

constexpr GUID kAudioFileRendererClsid = platform::com::guidOf("FFE57F24-8D9C-11D1-9701-00E0290A0397");

// The offered types, by position: tag and width.
struct OfferedAudioType {
    std::uint16_t tag;
    std::uint16_t bits;
};
// GetMediaType indexes this table, and a connecting pin normally tries positions from 0 upwards,
// so 32-bit float is proposed first. The bound is taken from the array size, so a new row needs no
// other change there.
constexpr OfferedAudioType kOfferedAudioTypes[] = {
    {WAVE_FORMAT_IEEE_FLOAT, 32}, {WAVE_FORMAT_PCM, 16},        {WAVE_FORMAT_PCM, 24},
    {WAVE_FORMAT_EXTENSIBLE, 16}, {WAVE_FORMAT_EXTENSIBLE, 24}, {WAVE_FORMAT_EXTENSIBLE, 32},
};

}  // namespace

// ---- Pin

CAudioFileRenderPin::CAudioFileRenderPin(CAudioFileRenderer* filter, std::recursive_mutex* lock, HRESULT* status)
    : CBaseInputPin("FileRenderer_IPin", filter, lock, status, u"FileRenderer_IPin"), m_owner(filter) {}

HRESULT CAudioFileRenderPin::CheckMediaType(const CMediaType* type) {
    return m_owner->CheckType(type);
}

// The base pin takes the type first. If it refuses, the filter is never told, so the file renderer
// keeps its earlier input format.
HRESULT CAudioFileRenderPin::SetMediaType(const CMediaType* type) {
    const HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    return m_owner->SetType(type);
}

HRESULT CAudioFileRenderPin::BreakConnect() {
    if (IsConnected()) {
        if (!m_owner->IsStopped())
            return StoreLastAudioError(VFW_E_NOT_STOPPED);
        // Without this a leftover kEndOfStream bit would make DoReceive refuse the samples of the
        // next connection.
        m_owner->ClearStreamBits(CAudioFileRenderer::kEndOfStream | CAudioFileRenderer::kCompleted);
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT CAudioFileRenderPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0 || type == nullptr)
        return E_INVALIDARG;
    // The end of the list is a success code, so a caller has to compare with S_OK; SUCCEEDED alone
    // would not end its loop.
    if (position >= static_cast<int>(std::size(kOfferedAudioTypes)))
        return VFW_S_NO_MORE_ITEMS;
    // Channel count and rate come from the file format and only tag and width vary. For a stereo
    // 48000 Hz file, position 1 gives 16-bit PCM, stereo, 48000 Hz.
    const WAVEFORMATEX& file = m_owner->m_file->GetFileFormat()->Format;
    const OfferedAudioType& offered = kOfferedAudioTypes[position];
    return BuildAudioMediaType(type, nullptr, offered.tag, file.nChannels, file.nSamplesPerSec, offered.bits);
}

// The filter marks the stream as ended and reports completion before the base pin hears of it; a
// failure there stops the call early.
HRESULT CAudioFileRenderPin::EndOfStream() {
    const HRESULT hr = m_owner->DoEndOfStream();
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    return CBaseInputPin::EndOfStream();
}

// Clearing the bits lets samples in again after a flush, even if the stream had already ended. The
// inner scope drops both locks before the base class is called.
HRESULT CAudioFileRenderPin::BeginFlush() {
    {
        // Same order as in DoReceive, DoEndOfStream and Run; taking the two locks the other way
        // round could deadlock against the streaming thread.
        std::lock_guard filter(m_owner->m_filterLock);
        std::lock_guard receive(m_owner->m_receiveLock);
        m_owner->ClearStreamBits(CAudioFileRenderer::kEndOfStream | CAudioFileRenderer::kCompleted);
    }
    return CBaseInputPin::BeginFlush();
}

HRESULT CAudioFileRenderPin::EndFlush() {
    {
        std::lock_guard filter(m_owner->m_filterLock);
        std::lock_guard receive(m_owner->m_receiveLock);
        // The helper exists only once a seeking interface has been asked for, hence the test.
        if (m_owner->m_seeking)
            m_owner->m_seeking->ResetMediaTime();
    }
    return CBaseInputPin::EndFlush();
}

HRESULT CAudioFileRenderPin::Receive(IMediaSample* sample) {
    if (sample == nullptr)
        return StoreLastAudioError(E_POINTER);
    const HRESULT hr = m_owner->DoReceive(sample);
    if (FAILED(hr))
        StoreLastAudioError(hr);
    return hr;
}

// ---- Filter

HRESULT CAudioFileRenderer::CreateInstance(std::uint32_t type, IBaseFilter** filter) {
    if (filter == nullptr)
        return StoreLastAudioError(E_POINTER);
    *filter = nullptr;
    HRESULT status = S_OK;
    auto* made = new (std::nothrow) CAudioFileRenderer(type, &status);
    if (made == nullptr)
        return StoreLastAudioError(E_OUTOFMEMORY);
    // A constructor cannot return a failure, so it reports through status. The object exists by
    // then and has to be released.
    if (FAILED(status)) {
        made->Release();
        return StoreLastAudioError(status);
    }
    *filter = made;
    return S_OK;
}

// Type 2 writes WAVE, 3 MP3 and 4 Windows Media. Any other number leaves hr at E_NOTIMPL and
// m_file empty, so the object is fit only for release.
CAudioFileRenderer::CAudioFileRenderer(std::uint32_t type, HRESULT* status)
    : CBaseFilter("AudioFileRenderer", &m_filterLock, kAudioFileRendererClsid), m_pin(this, &m_filterLock, status) {
    HRESULT hr = E_NOTIMPL;
    if (type == 2) {
        CWavFileRenderer* made = nullptr;
        hr = CreateWavFileRenderer(&made);
        // Ownership is taken before hr is examined, so a renderer handed back along with a failure
        // code would still be freed.
        m_file.reset(made);
    } else if (type == 3) {
        CMP3FileRenderer* made = nullptr;
        hr = CreateMP3FileRenderer(&made);
        m_file.reset(made);
    } else if (type == 4) {
        CWMPFileRenderer* made = nullptr;
        hr = CreateWMPFileRenderer(&made);
        m_file.reset(made);
    }
    if (SUCCEEDED(hr) && m_file) {
        std::int32_t input = 0;
        hr = m_file->AddInputStream(&input);
    }
    // The pin was built with the same status pointer, so an error it has already stored is kept
    // and not overwritten by a later one.
    if (FAILED(hr) && status != nullptr && SUCCEEDED(*status))
        *status = hr;
}

CAudioFileRenderer::~CAudioFileRenderer() {
    // m_file is empty when construction failed on an unknown type.
    if (m_file) {
        m_file->ClearFlags(kRunning);
        m_file->Cleanup(false);
    }
    m_seeking.reset();
    ReleasePairSamples();
    m_file.reset();
}

// The two seeking interfaces are served by a helper created on the first request and kept until
// destruction. Other requests, and a null out pointer, go to the base class.
HRESULT CAudioFileRenderer::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr || (riid != platform::com::uuidof<IMediaSeeking>() &&
                           riid != platform::com::uuidof<IMediaPosition>()))
        return CBaseFilter::QueryInterface(riid, out);
    *out = nullptr;
    std::lock_guard filter(m_filterLock);
    if (!m_seeking) {
        HRESULT status = S_OK;
        m_seeking.reset(new (std::nothrow)
                            CRendererPosPassThru(nullptr, static_cast<IBaseFilter*>(this), &status, &m_pin));
        if (!m_seeking)
            return E_OUTOFMEMORY;
        // Dropping the failed helper lets a later request try again.
        if (FAILED(status)) {
            m_seeking.reset();
            return status;
        }
    }
    // The helper's ordinary QueryInterface delegates to its owner, this filter, and would come
    // straight back here; the non-delegating one ends the recursion.
    return m_seeking->NonDelegatingQueryInterface(riid, out);
}

CBasePin* CAudioFileRenderer::GetPin(int n) {
    return n == 0 ? &m_pin : nullptr;
}

// CheckType reads this setting, so it has to be made before the pin is connected.
HRESULT CAudioFileRenderer::SetAcceptMultichannel(BOOL accept) {
    m_acceptMultichannel = accept;
    return S_OK;
}

HRESULT CAudioFileRenderer::SetFileFormat(const void* format, BOOL split) {
    return m_file->SetFormat(format, split != FALSE ? 1 : 0, 0);
}

HRESULT CAudioFileRenderer::SetFileName(std::uint32_t index, const WCHAR* name) {
    return m_file->SetFileName(index, name);
}

HRESULT CAudioFileRenderer::GetFileName(std::uint32_t index, WCHAR** name) {
    return m_file->GetFileName(index, name);
}

// A renderer that has failed reports zero files, whatever number it was set up for.
HRESULT CAudioFileRenderer::GetFileCount(std::uint32_t* count) {
    if (count == nullptr)
        return E_INVALIDARG;
    *count = m_file->HasFailed() ? 0 : m_file->GetFileCount();
    return S_OK;
}

HRESULT CAudioFileRenderer::GetInputFormat(WAVEFORMATEX* format) {
    if (format == nullptr)
        return E_INVALIDARG;
    if (!m_pin.IsConnected() || m_file->GetInputFormat() == nullptr)
        return VFW_E_NOT_CONNECTED;
    *format = *m_file->GetInputFormat();
    return S_OK;
}

HRESULT CAudioFileRenderer::SetOutputTarget(CSurroundConfig* config) {
    return m_file->SetOutputTarget(config);
}

HRESULT CAudioFileRenderer::GetOutputTarget(CSurroundConfig** config) {
    if (config == nullptr)
        return E_INVALIDARG;
    *config = m_file->GetOutputTarget();
    return S_OK;
}

HRESULT CAudioFileRenderer::Close(BOOL discard) {
    m_file->CloseFile();
    m_file->Cleanup(discard != FALSE);
    return S_OK;
}

HRESULT CAudioFileRenderer::GetPosition(std::int64_t* position) {
    return m_file->GetPosition(position);
}

// Gives null past the end of the list, which is empty for mono and stereo inputs.
IMediaSample* CAudioFileRenderer::PairSample(std::size_t k) const {
    return k < m_pairs.size() ? m_pairs[k] : nullptr;
}

void CAudioFileRenderer::ClearStreamBits(std::uint32_t bits) {
    m_file->ClearFlags(bits);
}

HRESULT CAudioFileRenderer::CheckType(const CMediaType* type) {
    if (type == nullptr || type->pbFormat == nullptr)
        return E_INVALIDARG;
    const WAVEFORMATEX* format = type->WaveFormat();
    if (format == nullptr)
        return E_INVALIDARG;
    // More than two channels are refused while everything goes into one file, unless multichannel
    // was enabled. A 6-channel type thus fails with one file but goes on to the tag checks with
    // six.
    if (format->nChannels > 2 && m_acceptMultichannel == FALSE && !m_file->HasFailed() &&
        m_file->GetFileCount() == 1)
        return VFW_E_INVALIDMEDIATYPE;
    HRESULT hr = CheckAudioMediaType(type, WAVE_FORMAT_IEEE_FLOAT, 0);
    if (hr != S_OK)
        hr = CheckAudioMediaType(type, WAVE_FORMAT_PCM, 0);
    if (hr != S_OK)
        hr = CheckAudioMediaType(type, WAVE_FORMAT_EXTENSIBLE, 0);
    return hr;
}

HRESULT CAudioFileRenderer::SetType(const CMediaType* type) {
    const WAVEFORMATEX* format = type->WaveFormat();
    // A type without channels or frame size cannot be taken apart.
    if (format == nullptr || format->nChannels == 0 || format->nBlockAlign == 0 ||
        format->nBlockAlign % format->nChannels != 0)
        return StoreLastAudioError(VFW_E_INVALIDMEDIATYPE);
    if (FAILED(m_file->SetInputFormat(type)))
        return StoreLastAudioError(E_FAIL);
    // The chain is built empty at connection, since sample sizes are not known yet; Convert
    // enlarges it when the first audio arrives. Rounding up gives 5 channels 3 pairs.
    if (format->nChannels >= 3) {
        if (FAILED(BuildPairSamples((format->nChannels + 1) / 2, 0)))
            return StoreLastAudioError(E_FAIL);
    } else {
        ReleasePairSamples();
    }
    return S_OK;
}

// Members are deleted outright, not released, so the file renderer must be done with them before a
// rebuild or teardown.
void CAudioFileRenderer::ReleasePairSamples() {
    if (m_pairs.empty())
        return;
    // The head holds a reference to each member; it lets them go first.
    delete m_pairs[0];
    for (std::size_t k = 1; k < m_pairs.size(); ++k)
        delete m_pairs[k];
    m_pairs.clear();
    m_pairBytes = 0;
}

HRESULT CAudioFileRenderer::BuildPairSamples(std::uint32_t pairs, std::size_t bytes) {
    ReleasePairSamples();
    for (std::uint32_t k = 0; k < pairs; ++k) {
        // At least one byte is allocated, so an empty pair sample still has a real buffer.
        std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes > 0 ? bytes : 1]);
        if (!block) {
            ReleasePairSamples();
            return E_OUTOFMEMORY;
        }
        // The address is fetched first because the block is moved away in the constructor call
        // below, where argument order is unspecified.
        BYTE* buffer = block.get();
        auto* sample = new (std::nothrow)
            CAudMediaSample(nullptr, buffer, static_cast<LONG>(bytes), std::move(block));
        if (sample == nullptr) {
            ReleasePairSamples();
            return E_OUTOFMEMORY;
        }
        sample->AddRef();
        m_pairs.push_back(sample);
        // The head is not appended to itself; the others are linked behind it in channel order.
        if (k > 0) {
            const HRESULT hr = m_pairs[0]->AppendToChain(sample);
            if (FAILED(hr)) {
                ReleasePairSamples();
                return hr;
            }
        }
    }
    m_pairBytes = bytes;
    return S_OK;
}

// Yields either the caller's own sample or the head of the pair chain, with no reference added, so
// the caller must not release the result.
HRESULT CAudioFileRenderer::Convert(IMediaSample* sample, IMediaSample** converted) {
    const WAVEFORMATEX* format = m_file->GetInputFormat();
    if (format == nullptr)
        return E_UNEXPECTED;
    if (format->nChannels <= 2) {
        *converted = sample;
        return S_OK;
    }
    const std::uint32_t channels = format->nChannels;
    const std::uint32_t blockAlign = format->nBlockAlign;
    const std::uint32_t width = blockAlign / channels;
    const std::uint32_t pairAlign = width * 2;
    const LONG length = sample->GetActualDataLength();
    // Whole frames only; a trailing partial frame is dropped. For 6 channels of 16 bits,
    // blockAlign is 12, width 2 and pairAlign 4, so 4800 bytes make 400 frames and three pair
    // buffers of 1600 bytes.
    const std::uint32_t frames = length > 0 ? static_cast<std::uint32_t>(length) / blockAlign : 0;
    const std::size_t pairSize = static_cast<std::size_t>(pairAlign) * frames;
    const std::uint32_t pairs = (channels + 1) / 2;
    // Buffers only grow while the channel count stays the same, so steady streaming allocates
    // nothing.
    if (m_pairs.size() != pairs || m_pairBytes < pairSize) {
        const HRESULT hr = BuildPairSamples(pairs, pairSize);
        if (FAILED(hr))
            return hr;
    }
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
    sample->GetTime(&start, &stop);
    CAudMediaSample* head = m_pairs[0];
    if (start >= 0 && stop >= 0)
        head->SetTime(&start, &stop);
    // Length, times and discontinuity are set on the head alone, so a reader of the chain has to
    // take them from there.
    head->SetActualDataLength(static_cast<LONG>(pairSize));
    head->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    BYTE* source = nullptr;
    sample->GetPointer(&source);
    for (std::uint32_t k = 0; k < pairs; ++k) {
        BYTE* to = nullptr;
        m_pairs[k]->GetRawPointer(&to);
        // Pair k starts at channel 2k: with 16-bit samples the pairs begin 0, 4 and 8 bytes into
        // the frame. With 5 channels the last pair has no second channel.
        const BYTE* from = source + static_cast<std::size_t>(2 * k) * width;
        const bool second = 2 * k + 1 < channels;
        for (std::uint32_t f = 0; f < frames; ++f) {
            std::memcpy(to, from, second ? pairAlign : width);
            // A lone last channel leaves no stale audio in the unused slot.
            if (!second)
                std::memset(to + width, 0, width);
            to += pairAlign;
            from += blockAlign;
        }
    }
    *converted = head;
    return S_OK;
}

HRESULT CAudioFileRenderer::DoReceive(IMediaSample* sample) {
    std::lock_guard filter(m_filterLock);
    std::lock_guard receive(m_receiveLock);
    if (m_pin.CheckStreaming(sample) != S_OK || m_runtimeError || (m_file->GetFlags() & kEndOfStream) != 0)
        return E_UNEXPECTED;
    if (m_seeking)
        m_seeking->RegisterMediaTime(sample);
    // Holds the incoming sample until PutInput is done, since the converted sample may be that
    // very object.
    sample->AddRef();
    IMediaSample* converted = nullptr;
    HRESULT hr = Convert(sample, &converted);
    if (SUCCEEDED(hr))
        hr = m_file->PutInput(0, converted);
    sample->Release();
    // One failure latches: later samples are refused and an end of stream is ignored until Stop
    // resets it.
    if (FAILED(hr))
        m_runtimeError = true;
    return hr;
}

HRESULT CAudioFileRenderer::DoEndOfStream() {
    std::lock_guard filter(m_filterLock);
    std::lock_guard receive(m_receiveLock);
    if (!m_pin.IsConnected() || m_pin.IsFlushing() || m_runtimeError || IsStopped())
        return S_OK;
    m_file->SetFlags(kEndOfStream);
    // kCompleted keeps EC_COMPLETE to one per stream, even if the end of stream is delivered
    // twice.
    if ((m_file->GetFlags() & kCompleted) == 0) {
        if (m_seeking)
            m_seeking->EOS();
        m_file->SetFlags(kCompleted);
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
}

// A pin without a connection or allocator counts as success, so an unconnected filter can still
// change state.
HRESULT CAudioFileRenderer::CommitAllocator(bool commit) {
    if (!m_pin.IsConnected())
        return S_OK;
    ComPtr<IMemAllocator> allocator;
    if (FAILED(m_pin.GetAllocator(allocator.GetAddressOf())) || !allocator)
        return S_OK;
    return commit ? allocator->Commit() : allocator->Decommit();
}

HRESULT CAudioFileRenderer::Stop() {
    std::lock_guard filter(m_filterLock);
    if (IsStopped())
        return S_OK;
    HRESULT hr = CBaseFilter::Stop();
    if (SUCCEEDED(hr) && m_seeking)
        m_seeking->ResetMediaTime();
    // Decommitting makes an upstream thread waiting for a free buffer return, so it cannot stay
    // blocked once the filter has stopped.
    if (SUCCEEDED(hr))
        hr = CommitAllocator(false);
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    {
        std::lock_guard receive(m_receiveLock);
        // Resetting the bits and the error latch together lets the next run accept samples again.
        m_file->ClearFlags(kRunning | kEndOfStream | kCompleted);
        m_runtimeError = false;
    }
    hr = m_file->Stop();
    return FAILED(hr) ? StoreLastAudioError(hr) : S_OK;
}

HRESULT CAudioFileRenderer::Pause() {
    std::lock_guard filter(m_filterLock);
    if (State() == State_Paused)
        return S_OK;
    // The file renderer goes first, so if it cannot pause, the filter's own state has not moved.
    HRESULT hr = m_file->Pause();
    if (SUCCEEDED(hr))
        hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    {
        std::lock_guard receive(m_receiveLock);
        // kEndOfStream is left alone here: after an ended stream, samples stay refused until a
        // stop, flush or disconnect.
        m_file->ClearFlags(kRunning | kCompleted);
    }
    hr = CommitAllocator(true);
    return FAILED(hr) ? StoreLastAudioError(hr) : S_OK;
}

HRESULT CAudioFileRenderer::Run(REFERENCE_TIME start) {
    std::lock_guard filter(m_filterLock);
    std::lock_guard receive(m_receiveLock);
    if (State() == State_Running)
        return S_OK;
    HRESULT hr = CBaseFilter::Run(start);
    if (SUCCEEDED(hr))
        hr = m_file->Run();
    if (FAILED(hr))
        return StoreLastAudioError(hr);
    // Set only once both the filter and the file renderer are running.
    m_file->SetFlags(kRunning);
    return S_OK;
}
