// Walking 16 tracks of 100,000 events each as one time-ordered sequence with
// CTrackEventIterator::Next, against a k-way merge of the same streams through
// a std::priority_queue. The iterator should stay within twice the merge's
// time per event.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/streams/track_event_iterator.h"
#include "tests/support/fake_stream_track.h"

namespace {

// Builds one set of time-sorted event streams and times two ways of walking them in time order:
// the project's own iterator and a hand-written heap merge. Both benchmarks read the same bed,
// which is made once on first use and before either timing loop starts. Each pass counts the
// events it visits and reports the same nominal item total, so the two rates compare per event.
constexpr std::int32_t kTrackEventIteratorTracks = 16;
constexpr std::int32_t kTrackEventIteratorEvents = 100'000;

struct IterBed {
    vexil_test::FakeProject project;
    std::vector<std::unique_ptr<vexil_test::FakeStreamTrack>> tracks;
    std::vector<CStream*> streams;
    CTrackEventIterator::TrackMap map;

    IterBed() {
        for (std::int32_t t = 0; t < kTrackEventIteratorTracks; ++t) {
            tracks.push_back(std::make_unique<vexil_test::FakeStreamTrack>(&project, nullptr, t));
            CStream* s = CStream::CreateStream(tracks.back().get(), kTrackEventIteratorEvents,
                                               CStream::kTrackStream);
            for (std::int32_t i = 0; i < kTrackEventIteratorEvents; ++i) {
                // The last argument wraps at 128 to stay within 0 to 127, so event 130 gets 2.
                CEvent e(CEvent::CONTROL, 7, i & 127);
                // Interleaved, with some ties across tracks.
                e.SetTick(i * 8 + (t % 5));
                // Ticks rise by 8 within a track, so inserting at i appends in time order. Tracks
                // 0, 5, 10 and 15 share offset 0 and tie on every event; track 7 has offset 2, so
                // its event 3 falls at tick 26.
                s->InsertEventAt(i, e);
            }
            streams.push_back(s);
            map[t] = tracks.back().get();
        }
    }
    // This body runs before the members are destroyed, so the tracks the streams were created on
    // still exist here.
    ~IterBed() {
        for (CStream* s : streams)
            CStream::DestroyStream(s);
    }
};

IterBed& TrackEventIteratorBed() {
    static IterBed bed;
    return bed;
}

void BM_IteratorNext(benchmark::State& state) {
    IterBed& bed = TrackEventIteratorBed();
    CTrackEventIterator it(bed.map);
    for (auto _ : state) {
        // Rewinds for each pass, since the previous one ran the iterator to its end; construction
        // stays outside the timing.
        it.Reset(CTrackEventIterator::kBeforeAll);
        std::int64_t n = 0;
        while (it.Next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kTrackEventIteratorTracks} *
                            kTrackEventIteratorEvents);
}
BENCHMARK(BM_IteratorNext)->Unit(benchmark::kMillisecond);

void BM_PriorityQueueMerge(benchmark::State& state) {
    IterBed& bed = TrackEventIteratorBed();
    using Entry = std::pair<std::int64_t, std::int32_t>;  // time, stream
    std::vector<std::int32_t> index(kTrackEventIteratorTracks);
    for (auto _ : state) {
        // std::greater puts the earliest time on top, and equal times go to the lower stream
        // number. The heap holds at most one entry per stream, so never more than 16.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        for (std::int32_t t = 0; t < kTrackEventIteratorTracks; ++t) {
            index[static_cast<std::size_t>(t)] = 0;
            std::int64_t time = 0;
            bed.streams[static_cast<std::size_t>(t)]->GetEvent(0, &time);
            queue.emplace(time, t);
        }
        std::int64_t n = 0;
        while (!queue.empty()) {
            // Copied out before pop, which invalidates the reference top returns.
            const std::int32_t t = queue.top().second;
            queue.pop();
            ++n;
            std::int32_t& i = index[static_cast<std::size_t>(t)];
            // A finished stream is not queued again, so the heap shrinks to empty and ends the
            // loop.
            if (++i < kTrackEventIteratorEvents) {
                std::int64_t time = 0;
                bed.streams[static_cast<std::size_t>(t)]->GetEvent(i, &time);
                queue.emplace(time, t);
            }
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kTrackEventIteratorTracks} *
                            kTrackEventIteratorEvents);
}
BENCHMARK(BM_PriorityQueueMerge)->Unit(benchmark::kMillisecond);

}  // namespace
