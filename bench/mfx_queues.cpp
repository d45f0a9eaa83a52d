// The pump's cycle on the engine's MIDI-effect queues: each window adds 512
// events in time order (or with every tenth one late), reads them back by
// index and clears the queue. Against it, a single-producer/single-consumer
// ring of std::atomic indexes holding the same records, driven alike on one
// thread, and the same ring across two threads.
//
// Goals: in-order add and read within twice the one-thread ring's time per
// record; no allocation per window after the first (the counters
// heap_allocs_per_window and growths_after_first report it and should read
// 0); a 512-event window under 1 % of the 1.33 ms period of 64 frames at
// 48 kHz, that is 13.3 us per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench/heap_count.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/mfx/midi_event_queue.h"

namespace {

constexpr int kMfxQueuesWindow = 512;

// Times of one window: ascending, with every tenth event (when late is
// set) moved a little before its neighbours.
std::vector<std::int32_t> WindowTimes(bool late) {
    std::mt19937 random(4);
    std::vector<std::int32_t> times;
    std::int32_t t = 0;
    for (int i = 0; i < kMfxQueuesWindow; ++i) {
        t += static_cast<std::int32_t>(random() % 3);
        times.push_back(late && i % 10 == 9 ? t - static_cast<std::int32_t>(random() % 40) : t);
    }
    return times;
}

std::vector<MfxEvent> EventWindow(bool late) {
    std::vector<MfxEvent> out;
    for (std::int32_t t : WindowTimes(late)) {
        MfxEvent e{};
        e.time = t < 0 ? 0 : t;
        e.type = kMfxNote;
        e.note = {60, 100, 64, 120};
        out.push_back(e);
    }
    return out;
}

std::vector<MfxDataRecord> DataWindow(bool late) {
    std::vector<MfxDataRecord> out;
    for (std::int32_t t : WindowTimes(late))
        out.push_back(MfxDataRecord{t, 0x90, 60, 100, 0, 0});
    return out;
}

// Reports the per-record rate, heap allocations per window, and how often
// the queue's storage grew after the first window.
void Report(benchmark::State& state, long allocsBefore, int growths) {
    state.SetItemsProcessed(state.iterations() * kMfxQueuesWindow);
    state.counters["heap_allocs_per_window"] =
        benchmark::Counter(static_cast<double>(bench_heap::g_allocations.load() - allocsBefore) /
                           static_cast<double>(state.iterations()));
    state.counters["growths_after_first"] = growths;
}

HRESULT Add(CMidiEventQueue* q, const MfxEvent& e) {
    return q->Add(&e);
}
HRESULT Get(CMidiEventQueue* q, std::int32_t i, MfxEvent* e) {
    return q->GetAt(i, e);
}
HRESULT Add(CMidiDataQueue* q, const MfxDataRecord& r) {
    return q->AddRecord(&r);
}
HRESULT Get(CMidiDataQueue* q, std::int32_t i, MfxDataRecord* r) {
    return q->GetRecord(i, r);
}

// One window per iteration: add every record, read them all back by index,
// clear. Queue is CMidiEventQueue or CMidiDataQueue.
template <class Queue, class Record>
void QueueWindows(benchmark::State& state, Queue* queue, const std::vector<Record>& window) {
    long allocs = -1;
    std::int32_t capacity = 0;
    int growths = 0;
    for (auto _ : state) {
        for (const Record& r : window)
            Add(queue, r);
        std::int64_t sum = 0;
        Record out{};
        for (std::int32_t i = 0; Get(queue, i, &out) == S_OK; ++i)
            sum += out.time;
        benchmark::DoNotOptimize(sum);
        queue->Clear();
        if (allocs < 0) {
            allocs = bench_heap::g_allocations.load();
            capacity = queue->GetCapacity();
        } else if (queue->GetCapacity() != capacity) {
            capacity = queue->GetCapacity();
            ++growths;
        }
    }
    Report(state, allocs, growths);
}

void BM_EventQueueWindow(benchmark::State& state) {
    platform::com::ComPtr<CMidiEventQueue> queue = CMidiEventQueue::Create(nullptr, 128);
    QueueWindows(state, queue.Get(), EventWindow(state.range(0) != 0));
}
BENCHMARK(BM_EventQueueWindow)->ArgName("late")->Arg(0)->Arg(1);

void BM_DataQueueWindow(benchmark::State& state) {
    platform::com::ComPtr<CMidiDataQueue> queue = CMidiDataQueue::Create(128);
    QueueWindows(state, queue.Get(), DataWindow(state.range(0) != 0));
}
BENCHMARK(BM_DataQueueWindow)->ArgName("late")->Arg(0)->Arg(1);

// A bounded single-producer/single-consumer ring: what a lock-free hand-over
// of the same records costs, without ordering them.
template <class Record>
class SpscRing {
public:
    static constexpr std::size_t kSize = 1024;

    bool Push(const Record& r) {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) == kSize)
            return false;
        m_slots[head % kSize] = r;
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    bool Pop(Record* r) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (m_head.load(std::memory_order_acquire) == tail)
            return false;
        *r = m_slots[tail % kSize];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
    Record m_slots[kSize];
};

template <class Record>
void RingOneThread(benchmark::State& state, const std::vector<Record>& window) {
    auto ring = std::make_unique<SpscRing<Record>>();
    for (auto _ : state) {
        for (const Record& r : window)
            ring->Push(r);
        std::int64_t sum = 0;
        Record out;
        while (ring->Pop(&out))
            sum += out.time;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMfxQueuesWindow);
}

void BM_RingOneThreadEvents(benchmark::State& state) {
    RingOneThread(state, EventWindow(false));
}
BENCHMARK(BM_RingOneThreadEvents);

void BM_RingOneThreadData(benchmark::State& state) {
    RingOneThread(state, DataWindow(false));
}
BENCHMARK(BM_RingOneThreadData);

// The producer is the benchmark's thread; a consumer thread drains the ring
// until it has taken every record of every window.
template <class Record>
void RingTwoThreads(benchmark::State& state, const std::vector<Record>& window) {
    auto ring = std::make_unique<SpscRing<Record>>();
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> taken{0};
    std::thread consumer([&] {
        Record out;
        std::int64_t n = 0;
        for (;;) {
            while (ring->Pop(&out))
                ++n;
            if (done.load(std::memory_order_acquire)) {
                while (ring->Pop(&out))
                    ++n;
                break;
            }
        }
        taken.store(n);
    });
    std::int64_t pushed = 0;
    for (auto _ : state) {
        for (const Record& r : window) {
            while (!ring->Push(r)) {
            }
            ++pushed;
        }
    }
    done.store(true, std::memory_order_release);
    consumer.join();
    if (taken.load() != pushed)
        state.SkipWithError("the consumer lost records");
    state.SetItemsProcessed(state.iterations() * kMfxQueuesWindow);
}

void BM_RingTwoThreadsEvents(benchmark::State& state) {
    RingTwoThreads(state, EventWindow(false));
}
BENCHMARK(BM_RingTwoThreadsEvents)->UseRealTime();

void BM_RingTwoThreadsData(benchmark::State& state) {
    RingTwoThreads(state, DataWindow(false));
}
BENCHMARK(BM_RingTwoThreadsData)->UseRealTime();

}  // namespace
