// CMixSchedule: spreads one render round over several cores. The round,
// the soft-synth pass and the graph's input pushing post small items
// (stream one source, render one synth, push one sample into a node) into a
// shared queue; up to 31 worker threads at time-critical priority take them,
// and the audio thread posts, helps and waits (Join) until no item is queued
// or running. Items come from a fixed pool, so nothing is allocated after
// Start. Each rendering thread also gets a small slot number (1 the audio
// thread, 2.. the workers, 0 any other) for per-thread scratch state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/data/aud_worker_thread.h"
#include "audio/plugins/alloc/spin_lock.h"
#include "interfaces/mix_schedule.h"
#include "platform/com/hresult.h"
#include "platform/system/sync.h"
#include "platform/system/win_scalars.h"

struct IAudioProcessor;
struct IMediaSample;
class CMixSchedule;

// Streams one audio source's share of a round: the four round words are the
// position and counts the round hands over.
class IMixStreamSource {
public:
    virtual HRESULT DeliverStream(const std::int64_t (&round)[4], CMixSchedule* schedule) = 0;

protected:
    ~IMixStreamSource() = default;
};

// Pushes one sample into a node's input and runs the chain behind it.
class IMixInputPusher {
public:
    virtual HRESULT PushInput(IAudioProcessor* node, std::uint32_t input, IMediaSample* sample,
                              CMixSchedule* schedule) = 0;

protected:
    ~IMixInputPusher() = default;
};

// Renders one soft synth for a round (the render engine's synth renderer).
using MixSynthRenderer = HRESULT (*)(IAudioProcessor* synth, std::int64_t start,
                                     std::int32_t frames, BOOL discontinuity, BOOL drain);

class CMixSchedule final : public IMixSchedule, private IAudThreadClient {
public:
    static constexpr std::uint32_t kPoolSize = 512;
    static constexpr std::int32_t kMaxWorkers = 31;
    static constexpr std::uint32_t kMaxThreads = 64;
    static constexpr std::uint32_t kWorkerWaitMs = 20;
    static constexpr std::uint32_t kKindStream = 1;
    static constexpr std::uint32_t kKindSynth = 2;
    static constexpr std::uint32_t kKindPush = 3;
    // ProcessOneItem's answer when the queue was empty.
    static constexpr HRESULT kQueueEmpty = 1;

    CMixSchedule();
    ~CMixSchedule() override;
    CMixSchedule(const CMixSchedule&) = delete;
    CMixSchedule& operator=(const CMixSchedule&) = delete;

    // Builds the pool and starts `count` workers (32 or more, or below -1:
    // 31). E_INVALIDARG for 0, E_FAIL when a worker cannot start (no worker
    // survives a failed start).
    HRESULT Start(std::int32_t count) override;
    // Empties the queue and ends every worker; also run by the destructor.
    void Stop();

    // Queue one item; always S_OK. A post made while a flush runs is lost;
    // when the pool is exhausted the poster runs the item itself.
    HRESULT PostStreamSource(IMixStreamSource* source, const std::int64_t (&round)[4]);
    HRESULT PostStreamSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                            BOOL discontinuity, BOOL drain);
    HRESULT PostPutInput(IMixInputPusher* pusher, IAudioProcessor* node, std::uint32_t input,
                         IMediaSample* sample);

    // Runs one queued item here: kQueueEmpty when there was none, E_ABORT
    // while a flush runs, else the item's result.
    HRESULT ProcessOneItem();
    // The audio thread's end of a round: helps until nothing is queued or
    // running; answers the first failure of the items it ran.
    HRESULT Join();
    // Throws every queued item away (their samples released).
    void Flush();

    // Slots by thread; an unknown thread has slot 0.
    void SetThreadSlot(std::thread::id thread, std::uint32_t slot);
    std::uint32_t GetThreadSlot(std::thread::id thread) const;
    std::uint32_t GetCurrentThreadSlot() const { return GetThreadSlot(std::this_thread::get_id()); }

    // The synth renderer that kind-2 items call (none: they answer E_UNEXPECTED).
    void SetSynthRenderer(MixSynthRenderer renderer) { m_synthRenderer.store(renderer); }
    // A schedule that, once started, is the engine's: the one every audio
    // source streams with (until it stops) unless given its own.
    void SetPublishOnStart(bool on) { m_publishOnStart = on; }

    std::uint32_t Queued() const;
    std::uint32_t Busy() const { return m_busy.load(); }
    bool IsFlushing() const { return m_flushing.load() != 0; }
    std::uint32_t WorkerCount() const { return m_workerCount; }
    bool IsFailed() const { return m_failed.load() != 0; }

    // IMixSchedule: the calling thread registers itself with `slot`; a
    // synth queued for a pass; Reset flushes.
    HRESULT RegisterThread(std::uint32_t threadId, std::int32_t slot) override;
    HRESULT QueueSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                       BOOL discontinuity, BOOL drain) override;
    void Reset() override { Flush(); }
    void SetFailed(BOOL failed) override { m_failed.store(failed ? 1 : 0); }

private:
    // What one item asks for.
    struct ItemWork {
        std::uint32_t kind = 0;
        void* target = nullptr;  // source or pusher
        IAudioProcessor* node = nullptr;
        IMediaSample* sample = nullptr;
        std::uint32_t input = 0;
        std::int64_t words[5] = {};
    };
    // A pool cell: its work and a sequence number saying whose turn it is
    // (a poster's when it equals the position about to be written, a
    // runner's when it is one past it).
    struct Cell {
        std::atomic<std::uint64_t> sequence{0};
        ItemWork work;
    };
    struct SlotEntry {
        std::thread::id thread;
        std::uint32_t slot = 0;
    };

    // The worker body: waits for work and runs items until the schedule stops.
    std::uint32_t Work() override;
    HRESULT Post(const ItemWork& work);
    HRESULT RunItem(const ItemWork& work);
    void ReleaseItem(const ItemWork& work);
    bool PushItem(const ItemWork& work);
    bool PopItem(ItemWork* copy);
    void ResetPool();
    // Signals the wake event when a worker sleeps and no signal is on its way.
    void WakeOneWorker();
    // Waits for work after the queue ran dry: a short spin, then the event.
    void IdleUntilWork();

    static constexpr std::uint64_t kPoolMask = kPoolSize - 1;
    static_assert((kPoolSize & kPoolMask) == 0, "the pool is a ring of a power of two");
    static constexpr std::size_t kLine = 64;

    // The hot words sit on lines of their own: posters, runners and the
    // waking each write a different one, and a shared line would bounce
    // between the cores at every item.
    alignas(kLine) std::atomic<std::uint64_t> m_postPos{0};
    alignas(kLine) std::atomic<std::uint64_t> m_takePos{0};
    alignas(kLine) std::atomic<std::uint32_t> m_busy{0};
    alignas(kLine) std::atomic<std::uint32_t> m_sleepers{0};
    std::atomic<std::uint32_t> m_wakePending{0};
    alignas(kLine) std::atomic<std::uint32_t> m_flushing{0};
    std::atomic<std::uint32_t> m_stopping{0};
    std::atomic<std::uint32_t> m_failed{0};
    std::atomic<std::uint32_t> m_started{0};
    std::atomic<std::uint32_t> m_nextWorkerSlot{2};
    std::atomic<MixSynthRenderer> m_synthRenderer{nullptr};
    std::unique_ptr<platform::Event> m_wake;
    std::vector<std::unique_ptr<CAudWorkerThread>> m_workers;
    std::uint32_t m_workerCount = 0;
    std::unique_ptr<Cell[]> m_pool;
    mutable CSpinLock m_slotLock;
    std::array<SlotEntry, kMaxThreads> m_slots{};
    std::uint32_t m_slotCount = 0;
    bool m_publishOnStart = false;
};

// The started schedule the render engine made through the installed
// factory, or null.
CMixSchedule* GetEngineMixSchedule();

// Installs the factory through which the render engine makes its schedule.
void RegisterMixScheduleFactory();
