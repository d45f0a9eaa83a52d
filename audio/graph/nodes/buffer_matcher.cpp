/*
 * Cuts samples of arbitrary length into the sizes its owner asks for. PutInput references each
 * engine sample and appends it to m_input; GetOutput takes the size from the oldest pending
 * request and copies queued data into m_output until each buffer holds that many bytes. m_filled
 * is the write offset in m_output and m_consumed the read offset in the queue's head; both outlive
 * a call, so a request short of data resumes when more arrives. Stop and Pause throw all of this
 * away.
 */
#include "audio/graph/nodes/buffer_matcher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_error_report.h"

namespace {

// The buffers of a chain, first to last, with their silence resolved so that
// the bytes read are the sample's true contents.
HRESULT InputBuffers(IMediaSample* head, BYTE** buffers, LONG* sizes, std::uint32_t* count) {
    // *count is the capacity on entry and the number found on return; with kMaxBuffers passed in,
    // a sixth buffer gives E_UNEXPECTED instead of overrunning the arrays.
    std::uint32_t n = 0;
    CAudMediaSample* own = CAudMediaSample::FromSample(head);
    IMediaSample* s = head;
    while (s) {
        if (n == *count)
            return E_UNEXPECTED;
        const HRESULT hr = s->GetPointer(&buffers[n]);
        if (FAILED(hr))
            return hr;
        sizes[n] = s->GetSize();
        ++n;
        own = own ? own->ChainNext() : nullptr;
        s = own;
    }
    *count = n;
    return S_OK;
}

}  // namespace

HRESULT CBufferMatcher::Create(CBufferMatcher** matcher) {
    if (!matcher)
        return ReportAudioError(E_POINTER);
    *matcher = nullptr;
    auto* m = new (std::nothrow) CBufferMatcher();
    if (!m)
        return ReportAudioError(E_OUTOFMEMORY);
    HRESULT hr = m->AddInputStream(nullptr);
    if (SUCCEEDED(hr))
        hr = m->AddOutputStream(nullptr);
    if (FAILED(hr)) {
        delete m;
        return hr;
    }
    *matcher = m;
    return S_OK;
}

CBufferMatcher::~CBufferMatcher() {
    Flush();
}

HRESULT CBufferMatcher::QueueRequest(std::uint32_t bytes, std::uint32_t flags) {
    // Switched on before the checks, so even a refused request ends pass-through; neither Flush
    // nor ResetRequests switches it back.
    m_requestMode = 1;
    if (m_ringCount >= kRingSize)
        return ReportAudioError(E_OUTOFMEMORY);
    if (!m_ring) {
        m_ring.reset(new (std::nothrow) std::array<Request, kRingSize>());
        if (!m_ring)
            return ReportAudioError(E_OUTOFMEMORY);
    }
    (*m_ring)[m_writePos] = Request{bytes, flags};
    // After slot 127 comes slot 0. The two positions are equal both when the ring is full and when
    // it is empty, so m_ringCount is what tells these apart.
    m_writePos = (m_writePos + 1) % kRingSize;
    ++m_ringCount;
    return S_OK;
}

void CBufferMatcher::Flush() {
    if (m_output) {
        m_output->Release();
        m_output = nullptr;
    }
    m_input.DropAll();
    m_queuedBytes = 0;
    // The offsets must go with the data they point into: a leftover m_consumed would skip the
    // start of the next sample, a leftover m_filled would leave a gap in the next output.
    m_filled = 0;
    m_consumed = 0;
}

// The ring's memory and m_currentSize survive, so without a new request GetOutput goes on cutting
// to the last size used.
void CBufferMatcher::ResetRequests() {
    m_queuedBytes = 0;
    m_readPos = 0;
    m_writePos = 0;
    m_ringCount = 0;
}

HRESULT CBufferMatcher::Stop() {
    CAudioProcessor::Stop();
    Flush();
    ResetRequests();
    return S_OK;
}

// Pausing loses queued audio and requests just as stopping does, so the owner has to queue its
// requests again.
HRESULT CBufferMatcher::Pause() {
    CAudioProcessor::Pause();
    Flush();
    ResetRequests();
    return S_OK;
}

HRESULT CBufferMatcher::Run() {
    return CAudioProcessor::Run();
}

HRESULT CBufferMatcher::PutInput(std::uint32_t, IMediaSample* sample) {
    if (!sample)
        return ReportAudioError(E_POINTER);
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    if (!own)
        return ReportAudioError(E_INVALIDARG);  // only engine samples can wait in the queue
    // A discontinuity resets the start time used by StampTimes, to 0 if the sample has none. This
    // precedes the length test, so an empty sample still moves it although it is not queued.
    if (sample->IsDiscontinuity() == S_OK) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetTime(&start, &stop)))
            start = 0;
        m_startTime = start;
    }
    const LONG length = sample->GetActualDataLength();
    if (length > 0) {
        // This reference belongs to the queue; GetOutput passes it to its caller or releases it
        // once the data is copied. Bytes are counted before the push, because the consumer may pop
        // the sample at once and would otherwise take the unsigned total below zero.
        sample->AddRef();
        m_queuedBytes += static_cast<std::uint32_t>(length);
        m_input.Push(own);
    }
    return S_OK;
}

// Both flags are set or cleared outright, so an input sample handed on whole loses the marks it
// arrived with.
void CBufferMatcher::ApplyFlags(IMediaSample* sample, std::uint32_t flags) {
    sample->SetDiscontinuity((flags & kDiscontinuity) ? TRUE : FALSE);
    SetMediaSampleChainFlag(sample, (flags & kLoopEnd) ? TRUE : FALSE);
}

void CBufferMatcher::RemoveRequest() {
    // With nothing pending the ring stays where it is, so that requests
    // queued later are still seen.
    if (m_ringCount == 0)
        return;
    m_readPos = (m_readPos + 1) % kRingSize;
    --m_ringCount;
}

void CBufferMatcher::StampTimes(IMediaSample* sample) {
    REFERENCE_TIME start = m_startTime.load();
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    GetSampleRate(&rate);
    if (!Inputs().empty())
        channels = Inputs()[0].channels;
    // Four bytes per channel sample: stereo at 48000 gives 384000 bytes per second, so 38400
    // filled bytes last 1'000'000 units of 100 ns, a tenth of a second. The product below needs 64
    // bits, as 32 would overflow from 430 bytes on.
    const std::uint64_t bytesPerSecond = static_cast<std::uint64_t>(channels) * rate * 4;
    if (bytesPerSecond == 0) {
        sample->SetTime(&start, nullptr);
        return;
    }
    REFERENCE_TIME stop =
        start + static_cast<REFERENCE_TIME>(static_cast<std::uint64_t>(m_filled) * 10'000'000ull /
                                            bytesPerSecond);
    sample->SetTime(&start, &stop);
}

HRESULT CBufferMatcher::GetOutput(std::uint32_t, IMediaSample** out) {
    if (!out)
        return ReportAudioError(E_POINTER);
    if (!m_requestMode) {
        CAudMediaSample* head = m_input.Pop();
        if (!head) {
            *out = nullptr;
            return S_FALSE;
        }
        m_queuedBytes -= static_cast<std::uint32_t>(head->GetActualDataLength());
        *out = head;
        return S_OK;
    }

    std::uint32_t flags = 0;
    // The request stays in the ring until it is served, so a call ending in S_FALSE finds it
    // again. With none pending, the previous size is reused without flags.
    if (m_ringCount > 0) {
        m_currentSize = (*m_ring)[m_readPos].bytes;
        flags = (*m_ring)[m_readPos].flags;
    }
    const std::uint32_t size = m_currentSize;

    while (m_filled < size) {
        CAudMediaSample* head = m_input.Peek();
        if (!head) {
            *out = nullptr;
            return S_FALSE;
        }
        const auto headLength = static_cast<std::uint32_t>(head->GetActualDataLength());
        // An untouched head of exactly the requested length goes out without a copy, and the
        // queue's reference passes to the caller.
        if (m_filled == 0 && m_consumed == 0 && headLength == size) {
            m_input.Pop();
            m_queuedBytes -= headLength;
            RemoveRequest();
            ApplyFlags(head, flags);
            *out = head;
            return S_OK;
        }

        BYTE* in[kMaxBuffers];
        LONG inSizes[kMaxBuffers];
        std::uint32_t inCount = kMaxBuffers;
        HRESULT hr = InputBuffers(head, in, inSizes, &inCount);
        if (FAILED(hr))
            return ReportAudioError(hr);

        if (!m_output) {
            IMediaSample* fresh = nullptr;
            hr = GetSampleBuffer(&fresh, inCount, "CBufferMatcher::ProcessOutput");
            if (FAILED(hr))
                return ReportAudioError(hr);
            if (!fresh)
                return ReportAudioError(E_FAIL);
            // A request beyond the buffer would be written past its end.
            if (size > static_cast<std::uint32_t>(std::max<LONG>(fresh->GetSize(), 0)) ||
                FAILED(fresh->SetActualDataLength(static_cast<LONG>(size)))) {
                fresh->Release();
                return ReportAudioError(E_UNEXPECTED);
            }
            ApplyFlags(fresh, flags);
            m_output = fresh;
        }
        // Checked on every pass, since a partial output kept from an earlier call may have been
        // obtained for a different size.
        if (size > static_cast<std::uint32_t>(std::max<LONG>(m_output->GetSize(), 0)))
            return ReportAudioError(E_UNEXPECTED);

        float* outBuffers[kMaxBuffers];
        std::uint32_t outCount = kMaxBuffers;
        hr = GetChainPointers(m_output, outBuffers, &outCount, nullptr);
        if (FAILED(hr))
            return ReportAudioError(hr);
        // An input with more buffers than the output, or claiming more bytes
        // than its buffers hold, would be copied out of bounds.
        if (inCount > outCount)
            return ReportAudioError(E_UNEXPECTED);
        for (std::uint32_t k = 0; k < inCount; ++k) {
            if (inSizes[k] < 0 || headLength > static_cast<std::uint32_t>(inSizes[k]))
                return ReportAudioError(E_UNEXPECTED);
        }

        // With size 4096 and inputs of 3000 bytes, the first pass copies 3000 and the second 1096;
        // m_consumed is then 1096, and the next output starts with the remaining 1904.
        const std::uint32_t n = std::min(size - m_filled, headLength - m_consumed);
        for (std::uint32_t k = 0; k < inCount; ++k) {
            std::memcpy(reinterpret_cast<BYTE*>(outBuffers[k]) + m_filled, in[k] + m_consumed, n);
        }
        m_filled += n;
        m_consumed += n;
        // The head stays queued until its last byte is used, so QueuedBytes still counts the part
        // already copied.
        if (m_consumed >= headLength) {
            CAudMediaSample* used = m_input.Pop();
            m_queuedBytes -= headLength;
            m_consumed = 0;
            if (used)
                used->Release();
        }
    }

    if (!m_output) {
        // An empty request: nothing to hand out.
        RemoveRequest();
        *out = nullptr;
        return S_FALSE;
    }
    // Has to run before m_filled is cleared, as the stop time is derived from it.
    if (m_output->IsDiscontinuity() == S_OK)
        StampTimes(m_output);
    *out = m_output;
    m_output = nullptr;
    m_filled = 0;
    RemoveRequest();
    return S_OK;
}
