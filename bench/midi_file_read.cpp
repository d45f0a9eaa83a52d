// Reading a Standard MIDI File: a format-1 file of 16 tracks holding
// 1,000,000 channel events in all (notes with their note-offs, controllers,
// running status), read from memory into a fresh project. The reference
// decodes the same bytes into a std::vector of (tick, status, data) records
// with nothing else done. Goal: within 4x of the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "files/midi_file_reader.h"
#include "foundation/persist/mem_stream_file.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/smf_builder.h"

namespace {

constexpr int kMidiTracks = 16;
constexpr int kMidiEvents = 1'000'000;

const smf_test::Bytes& MidiBenchFile() {
    static const smf_test::Bytes bytes = [] {
        smf_test::Bytes out = smf_test::Header(1, kMidiTracks + 1, 480);
        smf_test::Track conductor;
        conductor.Meta(0, 0x51, {0x07, 0xA1, 0x20}).End();
        const smf_test::Bytes first = conductor.Chunk();
        out.insert(out.end(), first.begin(), first.end());
        const int perTrack = kMidiEvents / kMidiTracks;
        for (int t = 0; t < kMidiTracks; ++t) {
            smf_test::Track track;
            const auto channel = static_cast<std::uint8_t>(t % 16);
            for (int i = 0; i < perTrack; i += 4) {
                const auto key = static_cast<std::uint8_t>(36 + i % 48);
                track.Msg(i == 0 ? 0 : 10, static_cast<std::uint8_t>(0x90 | channel), {key, 100})
                    .Msg(10, 0, {key, 0})
                    .Msg(0, static_cast<std::uint8_t>(0xB0 | channel), {1, static_cast<std::uint8_t>(i % 128)})
                    .Msg(5, 0, {74, 64});
            }
            track.End();
            const smf_test::Bytes chunk = track.Chunk();
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        return out;
    }();
    return bytes;
}

// Times reading `bytes` into a fresh project each iteration; making and
// dropping the project are not timed.
void TimeReads(benchmark::State& state, const smf_test::Bytes& bytes) {
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = std::make_unique<vexil_test::FakeTopologyGraph>();
        auto project = std::make_unique<track_fuzz::Project>();
        project->factory.last->topologyOverride = graph.get();
        CMemStreamFile file(bytes);
        state.ResumeTiming();
        CSeq::FileResult result = 0;
        ReadMidiFile(&file, project->seq, &result);
        if (result != CSeq::kFileResultSuccess)
            state.SkipWithError("read failed");
        state.PauseTiming();
        project.reset();
        graph.reset();
        state.ResumeTiming();
    }
}

void BM_ReadMidiFile(benchmark::State& state) {
    TimeReads(state, MidiBenchFile());
    state.SetItemsProcessed(std::int64_t{kMidiEvents} * state.iterations());
}
BENCHMARK(BM_ReadMidiFile)->Unit(benchmark::kMillisecond)->UseRealTime();

struct DecodedEvent {
    std::uint32_t tick;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The least a reader does: chunks, delta times, running status, metas.
void DecodeMidi(const smf_test::Bytes& b, std::vector<DecodedEvent>* out) {
    std::size_t at = 14;
    while (at + 8 <= b.size()) {
        const std::size_t length = (std::size_t{b[at + 4]} << 24) | (std::size_t{b[at + 5]} << 16) |
                                   (std::size_t{b[at + 6]} << 8) | b[at + 7];
        std::size_t p = at + 8;
        const std::size_t end = std::min(b.size(), p + length);
        std::uint32_t tick = 0;
        std::uint8_t running = 0;
        while (p < end) {
            std::uint32_t delta = 0;
            while (p < end && (b[p] & 0x80))
                delta = (delta << 7) | (b[p++] & 0x7F);
            if (p >= end)
                break;
            delta = (delta << 7) | b[p++];
            tick += delta;
            if (p >= end)
                break;
            std::uint8_t status = b[p];
            if (status == 0xFF) {
                p += 2;
                std::size_t n = 0;
                while (p < end && (b[p] & 0x80))
                    n = (n << 7) | (b[p++] & 0x7F);
                if (p < end)
                    n = (n << 7) | b[p++];
                p += n;
                continue;
            }
            if (status & 0x80) {
                running = status;
                ++p;
            }
            const bool one = (running & 0xE0) == 0xC0;
            if (p + (one ? 1 : 2) > end)
                break;
            out->push_back({tick, running, b[p], one ? std::uint8_t{0} : b[p + 1]});
            p += one ? 1 : 2;
        }
        at = end;
    }
}

void BM_DecodeMidiReference(benchmark::State& state) {
    const smf_test::Bytes& bytes = MidiBenchFile();
    // One vector for every round, emptied before each: a fresh one's growth
    // costs page faults or not depending on what the allocator kept from the
    // benchmark run before, which moved this figure by more than 2x between
    // otherwise equal runs. The read's lists take warm blocks too.
    std::vector<DecodedEvent> events;
    for (auto _ : state) {
        events.clear();
        DecodeMidi(bytes, &events);
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(std::int64_t{kMidiEvents} * state.iterations());
}
BENCHMARK(BM_DecodeMidiReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Growing inputs: a format-0 file whose one track holds `notes` notes (each
// a note-on and its note-off), read into a fresh project. Each doubling of
// the notes should about double the time; a quadratic step shows as 4x.
// Shapes: 0 notes one after another, 1 every note sounding at once (all
// note-ons, then all note-offs: the pending notes grow with the file),
// 2 every note at tick 0 and of no length.
smf_test::Bytes OneTrackNotesFile(int notes, int shape) {
    smf_test::Bytes out = smf_test::Header(0, 1, 480);
    smf_test::Track track;
    if (shape == 1) {
        for (int i = 0; i < notes; ++i)
            track.Msg(0, i == 0 ? 0x90 : 0, {static_cast<std::uint8_t>(36 + i % 48), 100});
        for (int i = 0; i < notes; ++i)
            track.Msg(i == 0 ? 480 : 0, 0, {static_cast<std::uint8_t>(36 + i % 48), 0});
    } else if (shape == 2) {
        for (int i = 0; i < notes; ++i) {
            const auto key = static_cast<std::uint8_t>(36 + i % 48);
            track.Msg(0, i == 0 ? 0x90 : 0, {key, 100}).Msg(0, 0, {key, 0});
        }
    } else {
        for (int i = 0; i < notes; ++i) {
            const auto key = static_cast<std::uint8_t>(36 + i % 48);
            track.Msg(i == 0 ? 0 : 20, i == 0 ? 0x90 : 0, {key, 100}).Msg(100, 0, {key, 0});
        }
    }
    track.End();
    const smf_test::Bytes chunk = track.Chunk();
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

void BM_ReadOneTrackNotes(benchmark::State& state) {
    const smf_test::Bytes bytes =
        OneTrackNotesFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TimeReads(state, bytes);
    state.SetItemsProcessed(state.range(0) * state.iterations());
}
BENCHMARK(BM_ReadOneTrackNotes)
    ->ArgsProduct({{25'000, 50'000, 100'000, 200'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
