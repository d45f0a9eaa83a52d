// Writing a project as a Standard MIDI File of format 1: 16 tracks holding
// 1,000,000 channel events in all (notes, whose note-offs the writer owes,
// and controllers), written to a file on disk. The reference encodes the
// same events, note-offs already in place and sorted, into a buffer with
// delta times and running status and hands it to fwrite. Goal: within 4x of
// the reference.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/midi_export_copy.h"
#include "files/midi_file_writer.h"
#include "foundation/persist/stream_file.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"

namespace {

constexpr int kWriteTracks = 16;
constexpr int kWriteEvents = 1'000'000;

struct WriteBenchProject {
    WriteBenchProject() {
        project.factory.last->topologyOverride = &graph;
        ASSERT_OK(project.seq->SetTimebase(480));
        const int perTrack = kWriteEvents / kWriteTracks;
        for (int t = 0; t < kWriteTracks; ++t) {
            CTrack* track = CTrack::CreateTrack(project.seq, t + 1, 0, 1);
            track->GetStrip().SetChannel(t % 16);
            CStream* stream = CStream::CreateStream(track, perTrack, CStream::kTrackStream);
            // Each note stands for two events of the file: its note-on and
            // its note-off.
            std::int32_t tick = 0;
            for (int i = 0; i < perTrack; i += 4) {
                CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | (t % 16)));
                note.SetKey(static_cast<std::uint8_t>(36 + i % 48));
                note.SetVelocity(100);
                note.SetDuration(20);
                note.SetTick(tick);
                stream->AppendEvent(note);
                for (const auto& [number, value] : {std::pair{1, i % 128}, std::pair{74, 64}}) {
                    CEvent controller(static_cast<std::uint8_t>(CEvent::CONTROL | (t % 16)), number,
                                      value);
                    controller.SetTick(tick + 20 + (number == 74 ? 10 : 0));
                    stream->AppendEvent(controller);
                }
                tick += 40;
            }
            stream->Resort();
            stream->SetLength(CXTime(stream->GetConverter(), tick + 1000), 0);
        }
    }
    static void ASSERT_OK(HRESULT hr) {
        if (FAILED(hr))
            std::abort();
    }
    vexil_test::FakeTopologyGraph graph;
    track_fuzz::Project project;
};

WriteBenchProject& BenchProject() {
    static WriteBenchProject* made = new WriteBenchProject();
    return *made;
}

std::filesystem::path BenchPath(const char* stem) {
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + std::to_string(::getpid()) + ".mid");
}

void BM_WriteMidiFile(benchmark::State& state) {
    CSeq* seq = BenchProject().project.seq;
    const std::filesystem::path path = BenchPath("vexil_bench_write_");
    CStreamFile file;
    if (!file.Open(path, CStreamFile::Mode::kCreate)) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        std::uint64_t at = 0;
        file.Seek(0, SEEK_SET, &at);
        CSeq::FileResult result = 0;
        WriteMidiFileFormat1(&file, seq, 0, &result);
        if (result != CSeq::kFileResultSuccess)
            state.SkipWithError("write failed");
    }
    file.Close();
    std::filesystem::remove(path);
    state.SetItemsProcessed(std::int64_t{kWriteEvents} * state.iterations());
}
BENCHMARK(BM_WriteMidiFile)->Unit(benchmark::kMillisecond)->UseRealTime();

struct PlainEvent {
    std::uint32_t tick;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The project's events per track, note-offs included and in time order.
const std::vector<std::vector<PlainEvent>>& PlainEvents() {
    static const std::vector<std::vector<PlainEvent>> events = [] {
        std::vector<std::vector<PlainEvent>> out;
        CSeq* seq = BenchProject().project.seq;
        for (CTrack* track : GetExportTracks(seq)) {
            CStream* stream = track->GetStreamAt(0);
            std::vector<PlainEvent> plain;
            for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
                std::int32_t tick = 0;
                const CEvent* e = stream->GetEventAndTick(i, &tick);
                const auto t = static_cast<std::uint32_t>(tick) / 2;  // time base 480
                if (e->GetKind() == CEvent::NOTE) {
                    plain.push_back({t, e->GetKindByte(), e->GetKey(), e->GetVelocity()});
                    plain.push_back({t + 10, e->GetKindByte(), e->GetKey(), 0});
                } else {
                    plain.push_back({t, e->GetKindByte(),
                                     static_cast<std::uint8_t>(e->GetControlNumber()),
                                     static_cast<std::uint8_t>(e->GetControlValue())});
                }
            }
            std::stable_sort(
                plain.begin(), plain.end(),
                [](const PlainEvent& a, const PlainEvent& b) { return a.tick < b.tick; });
            out.push_back(std::move(plain));
        }
        return out;
    }();
    return events;
}

void PutVarLenPlain(std::vector<std::uint8_t>& out, std::uint32_t v) {
    if (v >= 1u << 21)
        out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 21)));
    if (v >= 1u << 14)
        out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 14) & 0x7F)));
    if (v >= 1u << 7)
        out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

void BM_EncodeMidiReference(benchmark::State& state) {
    const auto& tracks = PlainEvents();
    const std::filesystem::path path = BenchPath("vexil_bench_encode_");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        std::rewind(out);
        buffer.clear();
        for (const auto& events : tracks) {
            std::uint32_t previous = 0;
            std::uint8_t running = 0;
            for (const PlainEvent& e : events) {
                PutVarLenPlain(buffer, e.tick - previous);
                previous = e.tick;
                if (e.status != running)
                    buffer.push_back(e.status);
                running = e.status;
                buffer.push_back(e.data1);
                buffer.push_back(e.data2);
            }
        }
        std::fwrite(buffer.data(), 1, buffer.size(), out);
        std::fflush(out);
        benchmark::DoNotOptimize(buffer.data());
    }
    std::fclose(out);
    std::filesystem::remove(path);
    state.SetItemsProcessed(std::int64_t{kWriteEvents} * state.iterations());
}
BENCHMARK(BM_EncodeMidiReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
