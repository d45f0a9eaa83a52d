#include "audio/graph/mix_schedule.h"
#include "audio/graph/track_stream.h"

#include <chrono>
#include <new>
#include <thread>

#include "audio/data/last_audio_error.h"
#include "audio/engine/synth_streaming.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "platform/media/media_sample.h"
#include "platform/system/thread.h"

namespace {

// Eases a spinning thread off the core's shared resources for a moment.
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// One step of waiting for another thread: mostly a pause, now and then the
// processor given away, so that a waiter never starves the thread it waits
// for on a crowded machine. Giving it away to threads of the same priority is
// not enough when the waiter is a real-time worker and the awaited thread an
// ordinary one (a flush or a post from the user-interface thread, with the
// workers on every core): after a few thousand steps the waiter sleeps a
// moment every 64th step, which lets any thread run.
void RelaxCpu(std::uint32_t& spins) {
    Pause();
    if ((++spins & 63u) == 0) {
        if (spins >= 4096u)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        else
            std::this_thread::yield();
    }
}

// Polls an idle worker makes before it sleeps: long enough to cover the gap
// between the posts of one round, short against a period (about 35 us of
// pauses here; four times as many kept every worker polling through the
// whole end of a round, a fifth of the round's processor time with two).
constexpr std::uint32_t kIdlePolls = 512;

}  // namespace

CMixSchedule::CMixSchedule() = default;

CMixSchedule::~CMixSchedule() {
    Stop();
}

namespace {

std::atomic<CMixSchedule*>& EngineScheduleSlot() {
    static std::atomic<CMixSchedule*> slot{nullptr};
    return slot;
}

}  // namespace

HRESULT CMixSchedule::Start(std::int32_t count) {
    if (static_cast<std::uint32_t>(count) + 1u > 32u)
        count = kMaxWorkers;
    m_pool.reset(new (std::nothrow) Cell[kPoolSize]);
    if (!m_pool)
        return E_OUTOFMEMORY;
    ResetPool();
    m_started.store(1);
    if (count == 0)
        return E_INVALIDARG;
    if (count < 0)
        return E_FAIL;
    m_stopping.store(0);
    m_wake = std::make_unique<platform::Event>(false, false);
    try {
        m_workers.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    m_nextWorkerSlot.store(2);
    for (std::int32_t i = 0; i < count; ++i) {
        auto worker = std::unique_ptr<CAudWorkerThread>(new (std::nothrow) CAudWorkerThread());
        if (!worker) {
            Stop();
            return E_OUTOFMEMORY;
        }
        worker->SetClient(this);
        worker->SetWaitTime(kWorkerWaitMs);
        if (!worker->Start()) {
            Stop();
            return E_FAIL;
        }
        // A refusal of the real-time class leaves the worker at its priority.
        worker->SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
        worker->Resume();
        m_workers.push_back(std::move(worker));
        m_workerCount = static_cast<std::uint32_t>(m_workers.size());
    }
    if (m_publishOnStart) {
        // Streams filled by these workers need scratch of their own.
        CTrackStream::SetSlotsInUse(static_cast<std::int32_t>(m_workerCount) + 2);
        const std::int32_t block = CTrackStream::GetScratchBlock();
        if (block > 0)
            CTrackStream::SetScratchSize(block, block);
        EngineScheduleSlot().store(this);
    }
    return S_OK;
}

void CMixSchedule::Stop() {
    CMixSchedule* self = this;
    EngineScheduleSlot().compare_exchange_strong(self, nullptr);
    m_stopping.store(1);
    if (m_started.load() != 0)
        Flush();
    for (auto& worker : m_workers) {
        if (m_wake)
            m_wake->Set();
        worker->Pause();
    }
    for (auto& worker : m_workers) {
        if (m_wake)
            m_wake->Set();
        // A worker still inside an item after the wait is joined when its
        // object goes: it never runs on a schedule that is gone.
        worker->Stop();
        worker.reset();
    }
    m_workers.clear();
    m_workerCount = 0;
    {
        CSpinLockGuard lock(m_slotLock);
        m_slotCount = 0;
    }
    m_wake.reset();
    m_started.store(0);
}

// ---- The pool and the queue
//
// The pool is a ring of cells that posters fill and runners empty in turn,
// each claiming its position with one compare-exchange; a cell's sequence
// number hands it from the one to the other. No lock is taken, so a thread
// stalled between claiming and filling a cell delays only that cell.

void CMixSchedule::ResetPool() {
    for (std::uint64_t i = 0; i < kPoolSize; ++i)
        m_pool[i].sequence.store(i, std::memory_order_relaxed);
    m_postPos.store(0);
    m_takePos.store(0);
}

bool CMixSchedule::PushItem(const ItemWork& work) {
    std::uint64_t pos = m_postPos.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &m_pool[pos & kPoolMask];
        const std::uint64_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::int64_t>(sequence - pos);
        if (lead == 0) {
            if (m_postPos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (lead < 0) {
            return false;  // every cell still holds an item: the pool is full
        } else {
            pos = m_postPos.load(std::memory_order_relaxed);
        }
    }
    cell->work = work;
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

bool CMixSchedule::PopItem(ItemWork* copy) {
    if (!m_pool)
        return false;
    std::uint64_t pos = m_takePos.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &m_pool[pos & kPoolMask];
        const std::uint64_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<std::int64_t>(sequence - (pos + 1));
        if (lead == 0) {
            if (m_takePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (lead < 0) {
            return false;  // empty, or the next item is still being written
        } else {
            pos = m_takePos.load(std::memory_order_relaxed);
        }
    }
    *copy = cell->work;
    cell->sequence.store(pos + kPoolSize, std::memory_order_release);
    return true;
}

std::uint32_t CMixSchedule::Queued() const {
    const std::uint64_t taken = m_takePos.load();
    const std::uint64_t posted = m_postPos.load();
    return posted > taken ? static_cast<std::uint32_t>(posted - taken) : 0u;
}

// ---- Waking

void CMixSchedule::WakeOneWorker() {
    // One signal at a time: the worker it wakes passes the wake on while
    // items remain, so a burst of posts costs one system call, not one each.
    if (m_sleepers.load() != 0 && m_wakePending.exchange(1) == 0 && m_wake)
        m_wake->Set();
}

void CMixSchedule::IdleUntilWork() {
    for (std::uint32_t i = 0; i < kIdlePolls; ++i) {
        if (Queued() != 0 || m_stopping.load(std::memory_order_relaxed) != 0)
            return;
        Pause();
    }
    // A poster publishes its item before it looks for sleepers, and a
    // sleeper counts itself before it looks at the queue once more: one of
    // the two sees the other. The bounded wait notices a stopping schedule.
    m_sleepers.fetch_add(1);
    if (Queued() == 0 && m_stopping.load() == 0) {
        if (m_wake->Wait(kWorkerWaitMs) == WAIT_OBJECT_0)
            m_wakePending.store(0);
    }
    m_sleepers.fetch_sub(1);
}

// ---- Posting

HRESULT CMixSchedule::Post(const ItemWork& item) {
    // Busy first, then the flush check: a flush that begins meanwhile waits
    // for this post, and one already running turns it away.
    m_busy.fetch_add(1);
    if (m_flushing.load() != 0 || m_started.load() == 0) {
        m_busy.fetch_sub(1);
        return S_OK;
    }
    if (item.kind == kKindPush && item.sample)
        item.sample->AddRef();
    if (PushItem(item)) {
        WakeOneWorker();
    } else {
        // A full pool must not lose the item: whoever waits for its output
        // would wait for ever. The poster runs it here instead.
        const HRESULT hr = RunItem(item);
        ReleaseItem(item);
        if (FAILED(hr))
            SetLastAudioError(hr);
    }
    m_busy.fetch_sub(1);
    return S_OK;
}

HRESULT CMixSchedule::PostStreamSource(IMixStreamSource* source, const std::int64_t (&round)[4]) {
    ItemWork item;
    item.kind = kKindStream;
    item.target = source;
    for (int i = 0; i < 4; ++i)
        item.words[i] = round[i];
    return Post(item);
}

HRESULT CMixSchedule::PostStreamSynth(IAudioProcessor* synth, std::int64_t start,
                                      std::int32_t frames, BOOL discontinuity, BOOL drain) {
    ItemWork item;
    item.kind = kKindSynth;
    item.node = synth;
    item.words[0] = start;
    item.words[1] = frames;
    item.words[2] = discontinuity;
    item.words[3] = drain;
    return Post(item);
}

HRESULT CMixSchedule::PostPutInput(IMixInputPusher* pusher, IAudioProcessor* node,
                                   std::uint32_t input, IMediaSample* sample) {
    ItemWork item;
    item.kind = kKindPush;
    item.target = pusher;
    item.node = node;
    item.input = input;
    item.sample = sample;
    return Post(item);
}

HRESULT CMixSchedule::QueueSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                                 BOOL discontinuity, BOOL drain) {
    return PostStreamSynth(synth, start, frames, discontinuity, drain);
}

// ---- Running items

HRESULT CMixSchedule::RunItem(const ItemWork& item) {
    switch (item.kind) {
    case kKindStream: {
        auto* source = static_cast<IMixStreamSource*>(item.target);
        if (!source)
            return S_OK;
        const std::int64_t round[4] = {item.words[0], item.words[1], item.words[2],
                                       item.words[3]};
        return source->DeliverStream(round, this);
    }
    case kKindSynth: {
        const MixSynthRenderer render = m_synthRenderer.load();
        if (!render)
            return E_UNEXPECTED;
        return render(item.node, item.words[0], static_cast<std::int32_t>(item.words[1]),
                      static_cast<BOOL>(item.words[2]), static_cast<BOOL>(item.words[3]));
    }
    case kKindPush: {
        auto* pusher = static_cast<IMixInputPusher*>(item.target);
        return pusher ? pusher->PushInput(item.node, item.input, item.sample, this) : S_OK;
    }
    default:
        return E_UNEXPECTED;
    }
}

void CMixSchedule::ReleaseItem(const ItemWork& item) {
    if (item.kind == kKindPush && item.sample)
        item.sample->Release();
}

HRESULT CMixSchedule::ProcessOneItem() {
    // Busy before the flush check, as for a post: a flush either sees this
    // runner and waits, or is seen and refuses it.
    m_busy.fetch_add(1);
    if (m_flushing.load() != 0) {
        m_busy.fetch_sub(1);
        SetLastAudioError(E_ABORT);
        return E_ABORT;
    }
    ItemWork item;
    if (!PopItem(&item)) {
        m_busy.fetch_sub(1);
        return kQueueEmpty;
    }
    // Another worker may take the next item meanwhile.
    if (Queued() != 0)
        WakeOneWorker();
    const HRESULT hr = RunItem(item);
    ReleaseItem(item);
    m_busy.fetch_sub(1);
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

HRESULT CMixSchedule::Join() {
    if (Queued() != 0)
        WakeOneWorker();
    HRESULT first = S_OK;
    std::uint32_t spins = 0;
    while (Queued() > 0 || m_busy.load() >= 1) {
        const HRESULT hr = ProcessOneItem();
        if (FAILED(hr) && hr != E_ABORT && SUCCEEDED(first))
            first = hr;
        if (hr == kQueueEmpty || hr == E_ABORT)
            RelaxCpu(spins);  // items still running elsewhere
    }
    return first;
}

void CMixSchedule::Flush() {
    m_flushing.fetch_add(1);
    // Wait until no poster or runner is left but this thread.
    std::uint32_t spins = 0;
    while (m_busy.fetch_add(1) + 1 >= 2) {
        m_busy.fetch_sub(1);
        RelaxCpu(spins);
    }
    ItemWork item;
    while (PopItem(&item))
        ReleaseItem(item);
    m_busy.fetch_sub(1);
    m_flushing.fetch_sub(1);
}

std::uint32_t CMixSchedule::Work() {
    if (m_stopping.load() != 0)
        return 0;
    const std::uint32_t slot = m_nextWorkerSlot.fetch_add(1);
    SetThreadSlot(std::this_thread::get_id(), slot);
    // Streams filled here use the scratch of this worker (slot 0 is the
    // rendering thread's).
    CTrackStream::SetThreadSlot(static_cast<std::int32_t>(slot) - 1);
    // Workers take and return samples all round long: from caches of their
    // own, not from the pool's shared free list.
    CAudMemAllocator::SetThreadCaching(true);
    std::uint32_t spins = 0;
    while (m_stopping.load() == 0) {
        if (m_flushing.load() != 0) {
            RelaxCpu(spins);
            continue;
        }
        // A failed item is the join's to report; this worker goes on.
        if (ProcessOneItem() != kQueueEmpty) {
            spins = 0;
        } else if (Queued() != 0) {
            // An item is claimed but still being written; its poster may be
            // a thread this worker keeps off the processor.
            RelaxCpu(spins);
        } else {
            spins = 0;
            IdleUntilWork();
        }
    }
    CAudMemAllocator::SetThreadCaching(false);
    return 0;
}

// ---- Thread slots

void CMixSchedule::SetThreadSlot(std::thread::id thread, std::uint32_t slot) {
    CSpinLockGuard lock(m_slotLock);
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].thread == thread) {
            m_slots[i].slot = slot;
            return;
        }
    }
    if (m_slotCount < kMaxThreads)
        m_slots[m_slotCount++] = SlotEntry{thread, slot};
}

std::uint32_t CMixSchedule::GetThreadSlot(std::thread::id thread) const {
    CSpinLockGuard lock(m_slotLock);
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].thread == thread)
            return m_slots[i].slot;
    }
    return 0;
}

HRESULT CMixSchedule::RegisterThread(std::uint32_t /*threadId*/, std::int32_t slot) {
    // The caller registers itself; its own id is the one it passes.
    SetThreadSlot(std::this_thread::get_id(), static_cast<std::uint32_t>(slot));
    // The rendering thread shares the round's samples with the workers.
    CAudMemAllocator::SetThreadCaching(true);
    return S_OK;
}

// ---- The factory the render engine uses

namespace {

class MixScheduleFactory final : public IMixScheduleFactory {
public:
    IMixSchedule* CreateMixSchedule() override {
        auto* schedule = new (std::nothrow) CMixSchedule();
        if (schedule) {
            schedule->SetPublishOnStart(true);
            schedule->SetSynthRenderer(&StreamSynth);
        }
        return schedule;
    }
};

}  // namespace

CMixSchedule* GetEngineMixSchedule() {
    return EngineScheduleSlot().load();
}

void RegisterMixScheduleFactory() {
    static MixScheduleFactory factory;
    SetMixScheduleFactory(&factory);
}
