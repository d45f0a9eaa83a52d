// Decoding saved note records into an event list's slots, as opening a large
// project does: 1,000,000 notes taken from a 64 KiB read buffer that stays in
// the cache, block after block, into one 32 MB block of slots. The argument
// picks the decoder: 0 the one every processor runs, 1 the fastest this
// processor has. The reference copies as many bytes as the slots take into
// the same block from a small one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "model/events/event.h"

namespace {

constexpr std::int32_t kEventRecordDecodeEvents = 1'000'000;
constexpr std::size_t kBufferBytes = 64 * 1024;

// A read buffer's worth of note records, whole records only, ticks rising.
const std::vector<std::uint8_t>& BufferOfNotes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<CEvent> notes;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(kBufferBytes / 17); ++i) {
            CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | (i % 16)));
            note.SetKey(static_cast<std::uint8_t>(i % 128));
            note.SetVelocity(static_cast<std::uint8_t>(1 + i % 127));
            note.SetTick(i * 10);
            notes.push_back(note);
        }
        std::vector<std::uint8_t> out(kBufferBytes);
        const CEvent::FlatRun run = CEvent::StoreFlatRecords(
            notes.data(), static_cast<std::int32_t>(notes.size()), out.data(), out.size());
        out.resize(run.bytes);
        return out;
    }();
    return bytes;
}

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};

// The slots of every iteration, touched once before timing starts.
std::unique_ptr<std::uint8_t, FreeBlock> SlotBlock(CEvent** slots) {
    const std::size_t bytes = sizeof(CEvent) * kEventRecordDecodeEvents;
    std::unique_ptr<std::uint8_t, FreeBlock> block(static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes)));
    std::memset(block.get(), 0, bytes);
    *slots = reinterpret_cast<CEvent*>(block.get());
    return block;
}

void BM_DecodeNoteRecords(benchmark::State& state) {
    const bool previous = CEvent::UseBaselineNoteDecoding(state.range(0) == 0);
    if (state.range(0) != 0 && !CEvent::HasFasterNoteDecoding())
        state.SkipWithError("no faster decoding on this processor");
    const std::vector<std::uint8_t>& buffer = BufferOfNotes();
    CEvent* slots = nullptr;
    const auto block = SlotBlock(&slots);
    for (auto _ : state) {
        std::int32_t done = 0;
        while (done < kEventRecordDecodeEvents) {
            const CEvent::FlatRun run = CEvent::LoadFlatRecords(
                buffer.data(), buffer.size(), slots + done, kEventRecordDecodeEvents - done, 1);
            if (run.records == 0) {
                state.SkipWithError("nothing decoded");
                break;
            }
            done += run.records;
        }
        benchmark::ClobberMemory();
    }
    CEvent::UseBaselineNoteDecoding(previous);
    state.SetItemsProcessed(state.iterations() * kEventRecordDecodeEvents);
}
BENCHMARK(BM_DecodeNoteRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopySlotBytesReference(benchmark::State& state) {
    CEvent* slots = nullptr;
    const auto block = SlotBlock(&slots);
    std::vector<std::uint8_t> source(sizeof(CEvent) * 2048, 0x5A);
    for (auto _ : state) {
        auto* out = reinterpret_cast<std::uint8_t*>(slots);
        for (std::int32_t done = 0; done < kEventRecordDecodeEvents; done += 2048) {
            const std::size_t n = sizeof(CEvent) * static_cast<std::size_t>(std::min(
                                                       2048, kEventRecordDecodeEvents - done));
            std::memcpy(out + sizeof(CEvent) * static_cast<std::size_t>(done), source.data(), n);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventRecordDecodeEvents);
}
BENCHMARK(BM_CopySlotBytesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
