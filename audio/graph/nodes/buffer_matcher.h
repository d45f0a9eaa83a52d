// CBufferMatcher: a one-input, one-output node that re-blocks audio. Outside
// request mode it passes samples through one by one; once its owner queues a
// request (bytes and flags per engine buffer) it collects whatever lengths it
// is given and hands out samples of exactly the requested length. PutInput
// may run on another thread than the owner's (the input queue has a spin
// lock); QueueRequest, GetOutput, Stop and Pause run on the owner's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/graph/nodes/audio_processor.h"
#include "audio/plugins/alloc/sample_queue.h"

class CBufferMatcher : public virtual CAudioProcessor {
public:
    static constexpr std::uint32_t kRingSize = 128;
    static constexpr std::uint32_t kDefaultRequestBytes = 32768;
    static constexpr std::uint32_t kMaxBuffers = 5;
    // Request flags.
    static constexpr std::uint32_t kDiscontinuity = 0x1;
    static constexpr std::uint32_t kLoopEnd = 0x2;

    // A matcher with one input and one output; the caller owns it.
    static HRESULT Create(CBufferMatcher** matcher);

    CBufferMatcher() = default;
    ~CBufferMatcher() override;

    // E_OUTOFMEMORY when 128 requests are pending or the ring cannot be had.
    HRESULT QueueRequest(std::uint32_t bytes, std::uint32_t flags);
    // Drops the partial output and every queued sample.
    void Flush();
    // Forgets the pending requests (request mode stays on).
    void ResetRequests();

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;

    std::uint32_t PendingRequests() const { return m_ringCount; }
    std::uint32_t QueuedBytes() const { return m_queuedBytes.load(); }
    bool InRequestMode() const { return m_requestMode != 0; }

private:
    struct Request {
        std::uint32_t bytes = 0;
        std::uint32_t flags = 0;
    };

    void ApplyFlags(IMediaSample* sample, std::uint32_t flags);
    void RemoveRequest();
    void StampTimes(IMediaSample* sample);

    IMediaSample* m_output = nullptr;  // owned until handed out
    CSampleQueue m_input;
    std::uint32_t m_filled = 0;
    std::uint32_t m_consumed = 0;
    std::atomic<std::uint32_t> m_queuedBytes{0};
    std::unique_ptr<std::array<Request, kRingSize>> m_ring;
    std::uint32_t m_readPos = 0;
    std::uint32_t m_writePos = 0;
    std::uint32_t m_ringCount = 0;
    std::uint32_t m_currentSize = kDefaultRequestBytes;
    std::uint32_t m_requestMode = 0;
    std::atomic<std::int64_t> m_startTime{0};
};
