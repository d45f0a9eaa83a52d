// The render round of the audio source: once per device buffer (or per
// offline step) every active stream fills one sample and pushes it into its
// bus; the source's positions advance, loops wrap or split the round, the
// pre-roll runs silent tracks before the start, and the disk reader is told
// when to read ahead. Nothing here allocates but the media samples, and the
// real-time round never waits for the topology lock.
#include <algorithm>
#include <bit>
#include <exception>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/hw_renderer.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"

namespace {


// Flags word of a posted stream: bit 0 discontinuity, bit 1 at the loop end.
constexpr std::int64_t kPostDiscontinuity = 1;
constexpr std::int64_t kPostAtLoopEnd = 2;

// Streams a thread claims at once when a pass is shared out: each claim is
// a write to a line every thread of the round touches, so runs of streams
// go together, yet small enough that every thread gets several runs and a
// thread the system holds back delays little of the pass.
// Streams a thread claims at a time from a block of `left`: half of what is
// left, a power of two up to a mixer's group of inputs. Tracks made in turn
// feed their buses' mixers in turn, and runs of non-increasing powers of two
// from a block's ends that are multiples of the group size never cross a mix
// group (its count and its inputs' queues stay on one core); runs shrink
// towards the end of a pass, so that no thread is left with a long run while
// the others wait.
std::int32_t ClaimRun(std::int32_t left) {
    constexpr std::int32_t kLongestRun = static_cast<std::int32_t>(CMixer::kMixGroupSize);
    const std::int32_t half = std::clamp(left / 2, 1, kLongestRun);
    return static_cast<std::int32_t>(std::bit_floor(static_cast<std::uint32_t>(half)));
}

constexpr std::uint64_t Span(std::int32_t front, std::int32_t back) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(front)) << 32) |
           static_cast<std::uint32_t>(back);
}

bool RunsThisRound(CBaseAudioStream* stream) {
    return (stream->GetKind() == 1 || stream->IsEnabled()) && stream->IsActive();
}

}  // namespace

HRESULT CAudioSource::Fail(HRESULT hr, bool markFailed) {
    SetLastAudioError(hr);
    if (markFailed)
        m_renderFailed.store(true);
    return hr;
}

void CAudioSource::SetMixSchedule(CMixSchedule* schedule) {
    m_schedule.store(schedule);
    // Every worker fills streams with scratch of its own.
    const auto workers = schedule != nullptr ? static_cast<std::int32_t>(schedule->WorkerCount()) : 0;
    CTrackStream::SetSlotsInUse(workers + 2);
    const std::int32_t block = CTrackStream::GetScratchBlock();
    if (block > 0)
        CTrackStream::SetScratchSize(block, block);
}

void CAudioSource::SetStartNoticeSink(StartNoticeSink sink, void* context) {
    m_startContext.store(context);
    m_startSink.store(sink);
}

CMixSchedule* CAudioSource::RoundSchedule() const {
    CMixSchedule* own = m_schedule.load();
    return own != nullptr ? own : GetEngineMixSchedule();
}

HRESULT CAudioSource::DrainMixSchedule() {
    CMixSchedule* schedule = RoundSchedule();
    if (schedule == nullptr)
        return E_UNEXPECTED;
    return schedule->Join();
}

void CAudioSource::UpdateLead() {
    std::int32_t expected = 1;
    const bool requested = m_leadUpdateRequest.compare_exchange_strong(expected, 0);
    if (m_topology->GetEditDepth() > 0 && !requested)
        return;
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::int32_t engineTime = engine ? engine->GetEngineTime() : 0;
    const std::int32_t lead = m_streamedTotal.load() +
                              static_cast<std::int32_t>(m_prerollLength.load()) - engineTime;
    if (lead >= 0)
        m_lead.store(lead);
}

HRESULT CAudioSource::RenderAudioRound(BOOL prefill, std::int32_t frames) {
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::int32_t block =
        engine != nullptr ? static_cast<std::int32_t>(engine->GetEngineBlockSize()) : 0;
    if (!m_topology->IsRealTime()) {
        // Offline rendering owns the graph: no lock, one pass.
        m_renderedRounds.fetch_add(1);
        return StreamSources(prefill, frames > 0 ? frames : block, FALSE);
    }
    CHwRenderer* hw = m_topology->GetHardwareRenderer();
    const bool locked = m_topology->TryLockForRound();
    // The renderer's inputs are the edit's while it holds the lock.
    if (hw != nullptr && locked)
        hw->ResetRound();
    (locked ? m_renderedRounds : m_silentRounds).fetch_add(1);
    HRESULT failure = S_OK;
    for (;;) {
        if (prefill && m_diskReader.pendingReads.load() >= 1) {
            const HRESULT read = m_diskReader.ReadAhead(true);
            if (FAILED(read)) {
                failure = Fail(read, false);
                break;
            }
        }
        std::int32_t count = frames;
        if (count <= 0) {
            const std::int32_t carried = m_carried.exchange(0);
            if (carried != 0) {
                count = carried;
                m_discontinuity.store(TRUE);
            } else {
                count = block;
            }
        }
        const std::int32_t before = hw != nullptr ? hw->RemainingInputs() : 0;
        const HRESULT hr = StreamSources(prefill, count, locked ? FALSE : TRUE);
        if (FAILED(hr)) {
            failure = Fail(hr, true);
            break;
        }
        if (hr == 1 || hw == nullptr)
            break;
        // Another pass only when a device asked for one more buffer in this
        // cycle; inputs that stay undelivered never make the thread spin.
        const std::int32_t after = hw->RemainingInputs();
        if (after == 0 || after <= before)
            break;
    }
    if (locked)
        m_topology->UnlockAfterRound();
    return failure;
}

HRESULT CAudioSource::StreamSources(BOOL prefill, std::int32_t count, BOOL silent) {
    IRenderEngine* engine = GetGuardRenderEngine();
    const bool realTime = m_topology->IsRealTime();
    CMixSchedule* schedule = prefill ? nullptr : RoundSchedule();
    const bool useWorkers = schedule != nullptr;
    const std::int32_t block =
        engine != nullptr ? static_cast<std::int32_t>(engine->GetEngineBlockSize()) : 0;
    const bool scrubbing = engine != nullptr && engine->IsScrubbing() != 0;
    // A scrubbed real-time round is as long as the scrub speed makes it, so
    // that the devices move towards the scrub target and stand still there;
    // a round played against an external clock is stretched or shortened
    // by the drift from it, and the drift measured goes back to the engine.
    std::int32_t adjustment = 0;
    const bool corrected =
        realTime && engine != nullptr &&
        (scrubbing || (m_playing.load() && engine->IsExternalSyncActive() != 0));
    if (corrected) {
        std::int32_t drift = 0;
        const HRESULT hr = engine->CorrectClockDrift(count, &adjustment, &drift, TRUE);
        if (FAILED(hr))
            return Fail(hr, false);
        engine->AddSyncDriftSample(drift);
        adjustment = std::max(adjustment, -count);
    }
    bool restarted = false;
    HRESULT result = 1;

    // Pre-roll: the round whose count reaches the pre-roll length moves the
    // graph back to the origin; the round after it ends the pre-roll. Both
    // steps seek under the lock, so a silent round leaves them to the next.
    if (m_prerollOn.load() && !silent) {
        const auto length = static_cast<std::int32_t>(m_prerollLength.load());
        const std::int32_t streamed = m_streamedSinceStart.load();
        if (streamed > length) {
            const HRESULT hr = SetPreroll(FALSE, 0);
            if (FAILED(hr))
                return Fail(hr, false);
            m_prerollClosing.store(false);
            restarted = true;
            m_startNoticePending.store(true);
        } else if (streamed > length - block && !m_prerollClosing.load()) {
            m_prerollClosing.store(true);
            const HRESULT hr = m_topology->SeekGraph(m_prerollOrigin.load(), FALSE);
            if (FAILED(hr))
                return Fail(hr, false);
            m_discontinuity.store(TRUE);
        }
    }
    if (m_startNoticePending.load() && engine != nullptr) {
        const std::int32_t now = engine->GetEngineTime();
        if (now - m_prerollOrigin.load() >= static_cast<std::int32_t>(m_prerollLength.load())) {
            if (StartNoticeSink sink = m_startSink.load())
                sink(m_startContext.load(), now);
            else
                engine->NotifyPlaybackStarted(now);
            m_startNoticePending.store(false);
        }
    }

    std::int32_t total = std::max(0, count + adjustment);
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;
    const bool looping = IsLooping(&loopStart, &loopEnd);
    const bool prerollOn = m_prerollOn.load() != FALSE;
    const auto prerollLength = static_cast<std::int32_t>(m_prerollLength.load());

    if (!silent && !scrubbing) {
        const std::int32_t at = m_renderPosition.load();
        for (auto& stream : m_streams) {
            if (!RunsThisRound(stream.get()) || stream->GetPosition() == at)
                continue;
            if (!prerollOn)
                stream->SetPosition(at);
            else if (stream->GetKind() == 1)
                stream->SetPosition(at + prerollLength);
        }
    }

    std::int32_t firstCount = count;
    std::int32_t secondCount = -1;
    bool split = false;
    if (!prerollOn) {
        if (m_renderPosition.load() + total < 0) {
            const HRESULT hr = SeekInRound(0, silent);
            if (FAILED(hr))
                return Fail(hr, false);
            m_discontinuity.store(TRUE);
        }
        if (looping) {
            const std::int32_t at = m_renderPosition.load();
            if (at + total > loopStart && total >= loopEnd - loopStart) {
                // A loop no longer than the round plays whole from its start:
                // a shorter one is widened to exactly one round.
                if (total > loopEnd - loopStart && engine != nullptr) {
                    engine->SetEngineLoopRange(loopStart, loopStart + total);
                    engine->GetEngineLoopRange(&loopStart, &loopEnd);
                }
                m_renderPosition.store(loopEnd);
            }
            const std::int32_t now = m_renderPosition.load();
            if (now + total > loopEnd) {
                if (now < loopEnd) {
                    // The second part takes the whole speed adjustment;
                    // neither part goes below zero frames.
                    firstCount = loopEnd - now;
                    secondCount = std::max(0, now - loopEnd + total);
                    split = true;
                } else {
                    const HRESULT hr = SeekInRound(loopStart, silent);
                    if (FAILED(hr))
                        return Fail(hr, false);
                    m_discontinuity.store(TRUE);
                }
            }
        }
    }

    CHwRenderer* hw = realTime ? m_topology->GetHardwareRenderer() : nullptr;
    const int passes = split ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        std::int32_t n = firstCount;
        std::int32_t passAdjustment = split ? 0 : adjustment;
        if (pass == 1) {
            if (useWorkers)
                schedule->Join();
            const HRESULT hr = SeekInRound(loopStart, silent);
            if (FAILED(hr))
                return Fail(hr, false);
            m_discontinuity.store(TRUE);
            if (hw != nullptr && hw->RemainingInputs() == 0) {
                // The devices took what they wanted this cycle: the rest
                // opens the next round.
                m_carried.store(secondCount);
                break;
            }
            n = secondCount;
            passAdjustment = 0;
        }
        const std::int32_t frames = std::max(0, n + passAdjustment);
        const std::int32_t at = m_renderPosition.load();
        const BOOL flag = (m_discontinuity.load() || restarted) ? TRUE : FALSE;
        // Synths render the pass before the tracks, so that the tracks they
        // feed and the buses their outputs reach are complete when the
        // streams arrive; they stay quiet while a pre-roll has not yet
        // reached its origin. A round without the lock leaves them alone:
        // the edit holding it may be taking a synth out of the rack. What
        // no track or bus reads is emptied every pass.
        if (!silent && !(m_prerollOn.load() && !m_prerollClosing.load())) {
            const REFERENCE_TIME passStart = ToReferenceTime(at, m_topology->GetSampleRate());
            if (engine != nullptr) {
                const HRESULT hr = engine->StreamAllSynths(passStart, frames, flag, TRUE,
                                                           useWorkers ? TRUE : FALSE);
                if (FAILED(hr))
                    return Fail(hr, false);
            }
            if (m_topology->HasRoutedProcessorNodes()) {
                if (useWorkers)
                    schedule->Join();
                const HRESULT hr = m_topology->StreamProcessorNodes(
                    passStart, frames, flag, useWorkers ? schedule : nullptr);
                if (FAILED(hr))
                    return Fail(hr, false);
            }
        }
        if (useWorkers)
            schedule->Join();
        const BOOL atLoopEnd = (looping && at + n >= loopEnd) ? TRUE : FALSE;
        const std::int64_t postFlags =
            (flag ? kPostDiscontinuity : 0) | (atLoopEnd ? kPostAtLoopEnd : 0);
        bool first = true;
        for (std::size_t i = 0; i < m_streams.size(); ++i) {
            CBaseAudioStream* stream = m_streams[i].get();
            if (!RunsThisRound(stream))
                continue;
            if (first) {
                first = false;
                // The chains learn the round's length and flags before any
                // stream of it reaches them.
                if (!silent) {
                    const HRESULT hr = m_topology->QueueEffectsRequests(
                        static_cast<std::uint32_t>(frames), flag, atLoopEnd);
                    if (FAILED(hr))
                        return Fail(hr, false);
                }
                if (scrubbing)
                    m_streamedSinceStart.store(stream->GetPosition());
                else
                    m_streamedSinceStart.fetch_add(frames);
            }
            result = S_OK;
            if (silent)
                continue;
            // With workers the streams are shared out below.
            if (useWorkers)
                continue;
            const HRESULT hr = DeliverStreamAt(static_cast<std::int32_t>(i), at, n,
                                               passAdjustment, flag, atLoopEnd, nullptr);
            if (FAILED(hr))
                return Fail(hr, false);
        }
        HRESULT ownShare = S_OK;
        if (useWorkers && !silent && !first) {
            // Each worker is asked once to take streams until none is left,
            // and this thread takes them too: a run of streams costs one
            // claim, not one hand-off each, and a worker the system holds back
            // delays at most the run it is on (the others take the rest of its
            // block).
            const auto streams = static_cast<std::int32_t>(m_streams.size());
            const std::int32_t threads = std::min<std::int32_t>(
                kClaimBlocks, static_cast<std::int32_t>(schedule->WorkerCount()) + 1);
            // Block ends on multiples of a mix group where the blocks are long enough.
            const std::int32_t unit =
                streams >= threads * static_cast<std::int32_t>(CMixer::kMixGroupSize)
                    ? static_cast<std::int32_t>(CMixer::kMixGroupSize)
                    : 1;
            auto bound = [&](std::int32_t b) {
                if (b >= threads)
                    return streams;
                const std::int32_t even = static_cast<std::int32_t>(std::int64_t{b} * streams / threads);
                return std::min(streams, (even + unit / 2) / unit * unit);
            };
            for (std::int32_t b = 0; b < threads; ++b)
                m_claimBlocks[b].span.store(Span(bound(b), bound(b + 1)), std::memory_order_relaxed);
            m_claimThreads.store(threads, std::memory_order_release);
            // Word 0 carries the position above the thread's block below.
            std::int64_t words[4] = {static_cast<std::int64_t>(at) << 32, n, passAdjustment,
                                     postFlags};
            for (std::uint32_t w = 0; w < schedule->WorkerCount(); ++w) {
                words[0] = (static_cast<std::int64_t>(at) << 32) |
                           static_cast<std::int64_t>((w + 1) % static_cast<std::uint32_t>(threads));
                schedule->PostStreamSource(this, words);
            }
            words[0] = static_cast<std::int64_t>(at) << 32;
            ownShare = DeliverUnclaimedStreams(words, schedule);
        }
        if (silent && hw != nullptr) {
            // The edit may be changing the renderer's inputs: the devices
            // get their silence directly.
            if (IOutputDeviceSet* devices = GetOutputDeviceSet()) {
                const std::int32_t count = devices->GetOutputDeviceCount();
                for (std::int32_t d = 0; d < count; ++d) {
                    const HRESULT hr = devices->WriteSilentBlock(d);
                    if (FAILED(hr))
                        return Fail(hr, false);
                }
            }
        }
        if (useWorkers && !silent) {
            // The round's samples carry this pass's position: every delivery
            // ends before the position moves.
            const HRESULT hr = schedule->Join();
            if (FAILED(ownShare))
                return Fail(ownShare, false);
            if (FAILED(hr))
                return Fail(hr, false);
        }
        m_renderPosition.fetch_add(frames);
        m_streamedTotal.fetch_add(frames);
    }
    if (!silent) {
        if (!useWorkers)
            UpdateLead();
        m_discontinuity.store(FALSE);
    } else if (result == S_OK) {
        // The position moved on without the streams: the next free round
        // starts them where it stands, which is a jump.
        m_discontinuity.store(TRUE);
    }
    if (useWorkers) {
        // The workers may still hold work of the synths' pass; the lead
        // follows the streamed total even while an edit holds the lock, so
        // that an edit asking for it sees the round's advance.
        const HRESULT hr = schedule->Join();
        if (FAILED(hr))
            return Fail(hr, false);
        UpdateLead();
    }
    if (!m_playing.load()) {
        // Stopped, no disk pass runs: an empty measurement brings the disk
        // meter down to no load instead of holding its last figure.
        CLoadTimerScope idle(DiskLoadTimer());
        return result;
    }
    TriggerReadAhead(engine, scrubbing);
    return result;
}

HRESULT CAudioSource::SeekInRound(std::int32_t position, BOOL silent) {
    if (!silent)
        return Seek(position);
    // An edit holds the lock: only the position moves now; the next free
    // round brings the streams to it.
    m_renderPosition.store(position);
    m_discontinuity.store(TRUE);
    return S_OK;
}

void CAudioSource::TriggerReadAhead(IRenderEngine* engine, bool scrubbing) {
    CDiskReader& reader = m_diskReader;
    const std::int32_t streamed = m_streamedSinceStart.load();
    if (scrubbing) {
        if (reader.busy.load() != 0)
            return;
        CAudDocument* document = m_document.load();
        const std::int32_t bits = document != nullptr ? document->GetBitDepth() : 16;
        const std::int32_t q = kDiskReadBlockBytes / std::max(1, (bits + 7) / 8);
        const double rate = engine != nullptr ? engine->GetScrubRate() : 1.0;
        const std::int32_t window = reader.windowEnd.load();
        const double last = m_lastScrubRate.load();
        if ((rate < 0.0) != (last < 0.0)) {
            // The scrub turned: aim the reader at the other side of the window.
            m_lastScrubRate.store(rate);
            reader.nextWindowEnd.store(window);
            reader.readPosition.store(rate < 0.0 ? window - q : window);
            reader.pendingReads.fetch_add(1);
            if (engine != nullptr)
                engine->SignalDiskWork();
            return;
        }
        const bool due = (rate > 0.0 && streamed >= window - q / 4) ||
                         (rate < 0.0 && streamed < window - 3 * (q / 4));
        if (!due)
            return;
    } else if (streamed < reader.windowEnd.load()) {
        return;
    }
    if (reader.busy.load() != 0) {
        reader.late.store(1);
    } else if (reader.pendingReads.load() < 1) {
        SwapDiskCacheGeneration();
        reader.pendingReads.fetch_add(1);
        if (engine != nullptr)
            engine->SignalDiskWork();
    }
}

HRESULT CAudioSource::DeliverStream(std::int32_t index, std::int32_t count,
                                    std::int32_t adjustment, BOOL discontinuity,
                                    BOOL atLoopEnd, CMixSchedule* schedule) {
    return DeliverStreamAt(index, m_renderPosition.load(), count, adjustment, discontinuity,
                           atLoopEnd, schedule);
}

HRESULT CAudioSource::DeliverStream(const std::int64_t (&round)[4], CMixSchedule* schedule) {
    return DeliverUnclaimedStreams(round, schedule);
}

HRESULT CAudioSource::DeliverUnclaimedStreams(const std::int64_t (&round)[4],
                                              CMixSchedule* schedule) {
    const auto position = static_cast<std::int32_t>(round[0] >> 32);
    const BOOL discontinuity = (round[3] & kPostDiscontinuity) != 0 ? TRUE : FALSE;
    const BOOL atLoopEnd = (round[3] & kPostAtLoopEnd) != 0 ? TRUE : FALSE;
    const std::int32_t threads = m_claimThreads.load(std::memory_order_acquire);
    const auto own = static_cast<std::int32_t>(static_cast<std::uint32_t>(round[0]));
    HRESULT first = S_OK;
    // The thread's own block first, from its front; then the others', from their backs.
    for (std::int32_t k = 0; k < threads; ++k) {
        const std::int32_t b = (own + k) % threads;
        std::int32_t begin = 0;
        std::int32_t end = 0;
        while (ClaimFrom(b, k == 0, &begin, &end)) {
            for (std::int32_t index = begin; index < end; ++index) {
                if (!RunsThisRound(m_streams[static_cast<std::size_t>(index)].get()))
                    continue;
                // A failed stream leaves the others to play: the buses they feed
                // would otherwise wait for them.
                const HRESULT hr =
                    DeliverStreamAt(index, position, static_cast<std::int32_t>(round[1]),
                                    static_cast<std::int32_t>(round[2]), discontinuity,
                                    atLoopEnd, schedule);
                if (FAILED(hr) && SUCCEEDED(first))
                    first = hr;
            }
        }
    }
    return first;
}

bool CAudioSource::ClaimFrom(std::int32_t b, bool front, std::int32_t* begin, std::int32_t* end) {
    std::atomic<std::uint64_t>& span = m_claimBlocks[b].span;
    std::uint64_t seen = span.load(std::memory_order_relaxed);
    for (;;) {
        const auto from = static_cast<std::int32_t>(seen >> 32);
        const auto to = static_cast<std::int32_t>(static_cast<std::uint32_t>(seen));
        if (from >= to)
            return false;
        const std::int32_t run = ClaimRun(to - from);
        const std::uint64_t next = front ? Span(from + run, to) : Span(from, to - run);
        if (span.compare_exchange_weak(seen, next, std::memory_order_relaxed)) {
            *begin = front ? from : to - run;
            *end = front ? from + run : to;
            return true;
        }
    }
}

HRESULT CAudioSource::DeliverStreamAt(std::int32_t index, std::int32_t position,
                                      std::int32_t count, std::int32_t adjustment,
                                      BOOL discontinuity, BOOL atLoopEnd,
                                      CMixSchedule* schedule) {
    CBaseAudioStream* stream = GetStream(index);
    if (stream == nullptr)
        return Fail(E_INVALIDARG, false);
    IMediaSample* sample = nullptr;
    HRESULT hr = GetSampleBuffer(&sample, 1, "CAudioSource::DeliverStream");
    if (FAILED(hr) || sample == nullptr)
        return Fail(FAILED(hr) ? hr : E_OUTOFMEMORY, true);
    try {
        const std::uint32_t rate = m_topology->GetSampleRate();
        const bool prerollOn = m_prerollOn.load() != FALSE;
        const std::int32_t frames = std::max(0, count + adjustment);
        if (stream->GetKind() == 0 && prerollOn && !m_prerollClosing.load()) {
            // Tracks stay quiet until the pre-roll reaches the origin.
            hr = ZeroFillMediaSample(sample, FALSE);
            if (SUCCEEDED(hr))
                hr = sample->SetActualDataLength(
                    static_cast<LONG>(stream->GetChannels() * (stream->IsFloat() ? 4 : 2) * frames));
            if (SUCCEEDED(hr)) {
                REFERENCE_TIME start = ToReferenceTime(position, rate);
                hr = sample->SetTime(&start, nullptr);
            }
        } else {
            hr = stream->FillMediaSample(&sample, count, adjustment);
            // E_UNEXPECTED: the block ran into the loop end (a loop the
            // engine could not widen); what was filled still plays.
            if (hr == E_UNEXPECTED)
                hr = S_OK;
            if (FAILED(hr))
                m_renderFailed.store(true);
            if (SUCCEEDED(hr) && stream->GetKind() == 1 && prerollOn) {
                REFERENCE_TIME start = ToReferenceTime(
                    std::int64_t{position} + m_prerollLength.load() - m_prerollExcess.load(), rate);
                hr = sample->SetTime(&start, nullptr);
            }
        }
        if (SUCCEEDED(hr))
            hr = sample->SetDiscontinuity(discontinuity);
        if (SUCCEEDED(hr)) {
            SetMediaSampleChainFlag(sample, atLoopEnd);
            IAudioBus* bus = stream->GetTarget();
            if (bus != nullptr) {
                hr = m_topology->PushInput(static_cast<CAudioBus*>(bus), 0, sample, schedule);
                if (hr == S_FALSE)
                    hr = S_OK;  // a disabled input, or another thread pushes on
            }
        }
    } catch (const std::exception&) {
        hr = E_FAIL;
    }
    if (sample != nullptr)
        sample->Release();
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

HRESULT CAudioSource::Prime() {
    IRenderEngine* engine = GetGuardRenderEngine();
    const bool realTime = m_topology->IsRealTime();
    if (m_streams.empty() || (realTime && (engine == nullptr || !engine->IsOpen())))
        return S_OK;
    for (auto& stream : m_streams) {
        if (stream->GetKind() != 0 || !stream->IsEnabled())
            continue;
        if (CAudTrack* track = static_cast<CTrackStream*>(stream.get())->GetTrack())
            track->RecalcEndTime();
    }
    m_streamedTotal.store(m_renderPosition.load());
    if (!realTime)
        return S_OK;
    // A scrub primes two rounds whatever the devices hold: its rounds are
    // as long as the scrub speed makes them.
    const std::int32_t rounds =
        engine == nullptr ? 0
        : engine->IsScrubbing() != 0 ? 2
                                     : std::max(0, engine->GetPrimingRoundCount());
    for (std::int32_t i = 0; i < rounds; ++i) {
        HRESULT hr = RenderAudioRound(TRUE, -1);
        if (SUCCEEDED(hr) && m_diskReader.pendingReads.load() > 0)
            hr = m_diskReader.ReadAhead(true);
        if (FAILED(hr))
            return Fail(hr, false);
    }
    return S_OK;
}
