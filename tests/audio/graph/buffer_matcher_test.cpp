// The buffer matcher: pass-through, re-blocking to requested sizes, request
// flags and times, the ring's limits, and buffers it must not overrun.
#include "audio/graph/nodes/buffer_matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/data/last_audio_error.h"
#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::EnginePool;
using node_test::Floats;

// Create hands its caller a plain pointer to own; the unique_ptr deletes the matcher at the end of
// the test.
std::unique_ptr<CBufferMatcher> NewMatcher() {
    CBufferMatcher* raw = nullptr;
    EXPECT_EQ(CBufferMatcher::Create(&raw), S_OK);
    return std::unique_ptr<CBufferMatcher>(raw);
}

// Consecutive values make a lost, repeated or swapped float visible in the output, wherever the
// matcher cuts or joins samples.
std::vector<float> Ramp(std::size_t n, float from) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + static_cast<float>(i);
    return v;
}

// Puts a sample and lets go of the caller's reference.
void Put(CBufferMatcher& m, IMediaSample* s) {
    EXPECT_EQ(m.PutInput(0, s), S_OK);
    // From here only the matcher's own reference keeps a queued sample alive, so the pool's in-use
    // count shows what the matcher still holds.
    s->Release();
}

TEST(BufferMatcher, CreateMakesOneInputAndOneOutput) {
    auto m = NewMatcher();
    std::uint32_t in = 0, out = 0;
    m->GetInputCount(&in);
    m->GetOutputCount(&out);
    EXPECT_EQ(in, 1u);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(CBufferMatcher::Create(nullptr), E_POINTER);
}

TEST(BufferMatcher, WithoutRequestsSamplesPassOneByOne) {
    EnginePool pool;
    auto m = NewMatcher();
    IMediaSample* a = pool.Make(Ramp(8, 0));
    IMediaSample* b = pool.Make(Ramp(4, 0));
    IMediaSample* empty = pool.Make({});
    Put(*m, a);
    Put(*m, empty);  // not kept
    Put(*m, b);
    // 8 floats of 4 bytes and 4 floats of 4 bytes make 32 + 16 = 48; the empty sample adds nothing
    // and never comes out.
    EXPECT_EQ(m->QueuedBytes(), 48u);
    IMediaSample* out = nullptr;
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out, a);
    out->Release();
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out, b);
    out->Release();
    EXPECT_EQ(m->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
}

TEST(BufferMatcher, SmallSamplesAreGatheredIntoTheRequestedSize) {
    EnginePool pool;
    auto m = NewMatcher();
    // 4096 bytes are 1024 floats, so four inputs of 256 floats fill the request exactly.
    ASSERT_EQ(m->QueueRequest(4096, 0), S_OK);
    IMediaSample* out = nullptr;
    for (int i = 0; i < 4; ++i) {
        Put(*m, pool.Make(Ramp(256, static_cast<float>(256 * i))));
        // Pulling after every input makes the matcher carry a partly filled output from call to
        // call. The first three calls report S_FALSE and hand out nothing.
        const HRESULT hr = m->GetOutput(0, &out);
        if (i < 3) {
            EXPECT_EQ(hr, S_FALSE) << i;
            EXPECT_EQ(out, nullptr);
        } else {
            ASSERT_EQ(hr, S_OK);
        }
    }
    EXPECT_EQ(out->GetActualDataLength(), 4096);
    EXPECT_EQ(Floats(out, 1024), Ramp(1024, 0));
    EXPECT_EQ(m->PendingRequests(), 0u);
    EXPECT_EQ(m->QueuedBytes(), 0u);
    out->Release();
    // Releasing the output empties the pool, which shows that the four gathered inputs were let go
    // too.
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(BufferMatcher, ALargeSampleIsSplitAcrossRequestsWithItsChain) {
    EnginePool pool;
    auto m = NewMatcher();
    m->QueueRequest(4096, 0);
    m->QueueRequest(4096, 0);
    // Each of the two chained buffers holds 2048 floats, or 8192 bytes, which is two requests of
    // 4096. The size of a request counts per buffer, not over the whole chain.
    Put(*m, pool.Make(Ramp(2048, 0), 2));
    for (int half = 0; half < 2; ++half) {
        IMediaSample* out = nullptr;
        ASSERT_EQ(m->GetOutput(0, &out), S_OK) << half;
        EXPECT_EQ(out->GetActualDataLength(), 4096);
        EXPECT_EQ(ChainLength(out), 2u);
        EXPECT_EQ(Floats(out, 1024), Ramp(1024, static_cast<float>(1024 * half)));
        float* p[2];
        std::uint32_t n = 2;
        GetChainPointers(out, p, &n, nullptr);
        // The second buffer's ramp starts at 1000, so its halves begin at 1000 and 2024. This
        // shows that the read offset advances alike in both buffers.
        EXPECT_EQ(p[1][0], 1000.0f + static_cast<float>(1024 * half));  // the second pair
        out->Release();
    }
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(BufferMatcher, ASampleOfExactlyTheSizeIsHandedOnAsItIs) {
    EnginePool pool;
    auto m = NewMatcher();
    m->QueueRequest(1024, CBufferMatcher::kDiscontinuity | CBufferMatcher::kLoopEnd);
    IMediaSample* in = pool.Make(Ramp(256, 0));
    Put(*m, in);
    IMediaSample* out = nullptr;
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    // The same pointer comes back, so nothing was copied and the request's two flags were set on
    // the input sample itself.
    EXPECT_EQ(out, in);
    EXPECT_EQ(out->IsDiscontinuity(), S_OK);
    EXPECT_TRUE(CAudMediaSample::FromSample(out)->GetChainFlag());
    out->Release();
}

TEST(BufferMatcher, ADiscontinuousOutputIsStampedFromTheInputsTime) {
    EnginePool pool;
    auto m = NewMatcher();
    m->SetSampleRate(48000);
    m->QueueRequest(2 * 480 * 4, CBufferMatcher::kDiscontinuity);  // 480 stereo frames
    // 480 floats are only 240 stereo frames, so the output needs this input and the next one. Its
    // start comes from this first input.
    IMediaSample* in = pool.Make(Ramp(480, 0));
    in->SetDiscontinuity(TRUE);
    REFERENCE_TIME start = 5'000'000, stop = 0;
    in->SetTime(&start, &stop);
    Put(*m, in);
    Put(*m, pool.Make(Ramp(480, 480)));
    IMediaSample* out = nullptr;
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    ASSERT_EQ(out->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 5'000'000);
    // The stop time follows from the output's length, not from the input's stop of 0: 480 frames
    // at 48000 per second are 10 ms, or 100,000 units of 100 ns.
    EXPECT_EQ(stop, 5'000'000 + 100'000);  // 10 ms
    out->Release();
}

TEST(BufferMatcher, WithoutARateOrChannelsThereIsNoStopTime) {
    EnginePool pool;
    auto m = NewMatcher();
    m->SetSampleRate(0);
    m->QueueRequest(64, CBufferMatcher::kDiscontinuity);
    // Two inputs of 32 bytes make up the 64 requested, so the stamped sample is a gathered one and
    // not an input passed through.
    Put(*m, pool.Make(Ramp(8, 0)));
    Put(*m, pool.Make(Ramp(8, 0)));
    IMediaSample* out = nullptr;
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    REFERENCE_TIME start = -1, stop = -1;
    EXPECT_EQ(out->GetTime(&start, &stop), S_FALSE);  // start only
    EXPECT_EQ(start, 0);
    out->Release();
}

TEST(BufferMatcher, StopDropsEverythingAndTheLastSizeStays) {
    EnginePool pool;
    auto m = NewMatcher();
    m->QueueRequest(64, 0);
    m->QueueRequest(64, 0);
    Put(*m, pool.Make(Ramp(8, 0)));
    IMediaSample* out = nullptr;
    EXPECT_EQ(m->GetOutput(0, &out), S_FALSE);  // half of a request gathered
    ASSERT_EQ(m->Stop(), S_OK);
    EXPECT_EQ(m->PendingRequests(), 0u);
    EXPECT_EQ(m->QueuedBytes(), 0u);
    // The half-filled output has to be released along with the queued input, or one buffer would
    // still be in use here.
    EXPECT_EQ(pool.Impl()->InUse(), 0);
    // Stop does not return the matcher to plain pass-through: having once had a request, it goes
    // on cutting to a size.
    EXPECT_TRUE(m->InRequestMode());

    // No request pending: the last size (64 bytes) is served, and the ring
    // count stays at 0 so that a later request is still seen.
    Put(*m, pool.Make(Ramp(16, 0)));
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out->GetActualDataLength(), 64);
    EXPECT_EQ(out->IsDiscontinuity(), S_FALSE);
    out->Release();
    EXPECT_EQ(m->PendingRequests(), 0u);
    m->QueueRequest(32, 0);
    EXPECT_EQ(m->PendingRequests(), 1u);
    // The new request replaces the remembered size: of these 64 bytes only 32 are delivered.
    Put(*m, pool.Make(Ramp(16, 0)));
    ASSERT_EQ(m->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out->GetActualDataLength(), 32);
    out->Release();
}

TEST(BufferMatcher, The129thPendingRequestIsRefused) {
    auto m = NewMatcher();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(m->QueueRequest(64, 0), S_OK) << i;
    // The ring holds 128 requests. A refused one must not overwrite a waiting one, so the count
    // stays at 128.
    EXPECT_EQ(m->QueueRequest(64, 0), E_OUTOFMEMORY);
    EXPECT_EQ(m->PendingRequests(), 128u);
}

TEST(BufferMatcher, RequestsOrChainsBeyondTheOutputBufferFailAndKeepTheQueue) {
    EnginePool pool(16, 1024);
    auto m = NewMatcher();
    m->QueueRequest(4096, 0);  // larger than any engine buffer
    Put(*m, pool.Make(Ramp(16, 0)));
    IMediaSample* out = reinterpret_cast<IMediaSample*>(0x1);
    // This call clears an error left from earlier, so the one read after GetOutput can only come
    // from it.
    TakeLastAudioError();
    EXPECT_EQ(m->GetOutput(0, &out), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);
    EXPECT_EQ(m->QueuedBytes(), 64u);
    // A failed pull must not keep an output buffer, or repeated failures would drain the pool.
    EXPECT_EQ(pool.Impl()->InUse(), 1);  // only the queued input

    // A one-buffer output in progress, then an input with two buffers.
    auto n = NewMatcher();
    n->QueueRequest(128, 0);
    Put(*n, pool.Make(Ramp(16, 0), 1));
    EXPECT_EQ(n->GetOutput(0, &out), S_FALSE);
    Put(*n, pool.Make(Ramp(16, 0), 2));
    EXPECT_EQ(n->GetOutput(0, &out), E_UNEXPECTED);
    // The first input was already moved into the output in progress; the 64 bytes left are the
    // refused input, which stays queued.
    EXPECT_EQ(n->QueuedBytes(), 64u);
}

TEST(BufferMatcher, WithoutAnEngineAllocatorTheFailureIsReturned) {
    EnginePool pool;
    IMediaSample* in = pool.Make(Ramp(8, 0));
    // The allocator is taken away only after the input has been made. The 32-byte input is smaller
    // than the request, so an output buffer is needed; an input of exactly the requested size
    // would be handed on without one.
    SetEngineSampleAllocator(nullptr);
    auto m = NewMatcher();
    m->QueueRequest(64, 0);
    Put(*m, in);
    IMediaSample* out = nullptr;
    EXPECT_EQ(m->GetOutput(0, &out), E_OUTOFMEMORY);
    EXPECT_EQ(m->QueuedBytes(), 32u);
}

TEST(BufferMatcherStress, InputFromAWorkerWhileTheOwnerPulls) {
    EnginePool pool(64, 4096);
    auto m = NewMatcher();
    constexpr int kBlocks = 2000;  // 2000 inputs of 64 bytes -> 1000 outputs of 128
    for (int i = 0; i < 128; ++i)
        m->QueueRequest(128, 0);
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; i < kBlocks && !stop.load(); ++i) {
            // Leave buffers for the owner's outputs: at most 32 inputs wait.
            while (m->QueuedBytes() > 32 * 64 && !stop.load())
                std::this_thread::yield();
            IMediaSample* s = nullptr;
            while (FAILED(GetSampleBuffer(&s, 1, "worker")) && !stop.load())
                std::this_thread::yield();
            // A null sample means the loop above ended because the owner stopped the run, not
            // because a buffer came.
            if (!s)
                break;
            s->SetActualDataLength(64);
            float* p = nullptr;
            std::uint32_t one = 1;
            GetChainPointers(s, &p, &one, nullptr);
            for (int k = 0; k < 16; ++k)
                p[k] = static_cast<float>(i * 16 + k);
            m->PutInput(0, s);
            s->Release();
        }
        // The flag is raised only after the last input is queued, so an owner that sees it and
        // then finds the queue empty has nothing left to wait for.
        done = true;
    });
    int delivered = 0;
    float expected = 0;
    bool inOrder = true;
    HRESULT failure = S_OK;
    while (delivered < kBlocks / 2) {
        IMediaSample* out = nullptr;
        const HRESULT hr = m->GetOutput(0, &out);
        if (FAILED(hr)) {
            failure = hr;
            break;
        }
        if (hr == S_OK) {
            const auto values = Floats(out, 32);
            for (float v : values) {
                // The result is gathered in one flag and checked once at the end. The values run
                // up to 31999, which a float holds exactly, so comparing with == is sound.
                inOrder = inOrder && v == expected;
                expected += 1.0f;
            }
            out->Release();
            ++delivered;
            // One request is added per delivery once fewer than 64 wait, which keeps the ring
            // supplied without reaching its limit of 128.
            if (m->PendingRequests() < 64)
                m->QueueRequest(128, 0);
        } else if (done.load() && m->QueuedBytes() == 0) {
            // Should bytes go missing, the loop ends here instead of spinning forever, and the
            // delivered count below falls short.
            break;
        } else {
            std::this_thread::yield();
        }
    }
    // This must come before the join: after an early exit the worker may still be waiting for
    // queue space or a buffer that nobody will free.
    stop = true;
    worker.join();
    EXPECT_EQ(failure, S_OK);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(delivered, kBlocks / 2);
}

}  // namespace
