// A 64-track project of 60-second stereo clips, its tracks fed into 8 aux
// buses, bounced as a whole mix into one WAVE file by the mixdown command on
// the real engine over the file device. The counter "realtime" is the render
// time over the audio's length: the goal is at most 0.5 with fast bounce and
// 1.00 +/- 0.05 paced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/track_connection_factory.h"
#include "bench/shared_take_tracks.h"
#include "audio/data/aud_document.h"
#include "audio/engine/render_engine.h"
#include "audio/graph/topology_manager.h"
#include "audio/media/render/file_renderer_maker.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/selection.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMixdownBounceTracks = 64;
constexpr int kMixdownBounceBuses = 8;
constexpr double kMixdownBounceSeconds = 60.0;

std::u16string BenchUtf16(const fs::path& path) { return platform::text::fromUtf8(path.string()); }

// A stereo aux bus made as the program's bus insertion makes one, routed to
// the default output; its id or 0.
std::int32_t BenchAuxBus(ITopologyManager* topology) {
    std::int32_t id = 0;
    IAudioBus* bus = nullptr;
    return SUCCEEDED(CreateBusNode(topology, IAudioBus::kAuxBus, 0, &id, &bus)) && bus ? id : 0;
}

// The track's first output moved from where it fed to a new input of `bus`,
// as the track's output choice moves it.
bool BenchRouteTrack(ITopologyManager* topology, std::int32_t track, std::int32_t bus) {
    IAudioProcessor* node = nullptr;
    std::int32_t out = 0;
    return SUCCEEDED(topology->GetNode(track, &node, nullptr)) && node && SUCCEEDED(node->GetOutputId(0, &out)) &&
           SUCCEEDED(AssignTrackOutputBus(topology, track, out, bus, nullptr));
}

void BM_MixdownBounce(benchmark::State& state) {
    const bool fast = state.range(0) != 0;
    app_test::ProjectTestGround ground;
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    const fs::path home = ground.home.path();
    app_test::WireProjectClipImport(home);
    SetFileRendererMaker(&MakeMixdownFileRenderer);
    auto automationDoc = library.NewDocument(&time);
    ground.documents.next = automationDoc.Get();
    bool built = false;
    std::int32_t rate = 0;
    std::int32_t frames = 0;
    // One 60-second take shared by every clip.
    CSeq* seq = bench_project::NewSharedTakeProject(home, kMixdownBounceTracks,
                                                    kMixdownBounceSeconds, &built, &rate, &frames);
    ITopologyManager* topology = seq->GetTopology();
    // The project's graph gets its outputs and mains first, as an opened
    // project's does; the buses are made afterwards.
    built = built && topology && SUCCEEDED(topology->ConnectGraph());
    std::vector<std::int32_t> buses;
    for (int b = 0; b < kMixdownBounceBuses && built && topology; ++b) {
        const std::int32_t id = BenchAuxBus(topology);
        built = id != 0;
        buses.push_back(id);
    }
    const std::vector<CTrack*> tracks = app_test::ProjectTracksById(seq);
    for (std::size_t t = 0; t < tracks.size() && built; ++t)
        built = BenchRouteTrack(topology, tracks[t]->GetTrackId(), buses[t % buses.size()]);
    if (!built || tracks.size() != kMixdownBounceTracks) {
        state.SkipWithError("the project could not be built");
    } else {
        double seconds = 0.0;
        std::int64_t rendered = 0;
        for (auto _ : state) {
            CCmdAudBounceToFile bounce;
            bounce.Settings.FileName = BenchUtf16(home / "mix.wav");
            bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
            bounce.Settings.FastBounce = fast ? 1 : 0;
            CTrkEvtSelection selection(seq, nullptr);
            BOOL ok = FALSE;
            app_test::ProjectFileDevice device(home);
            device.WithEngine(seq, [&] {
                const auto start = std::chrono::steady_clock::now();
                ok = bounce.RunWithSettings(&selection);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                seconds += took;
                // Written at once: the figure is kept even when the engine's
                // shut-down after the run fails.
                std::fprintf(stderr, "bounce: %.3f s for %.3f s of audio (%.3f of real time)\n", took,
                             static_cast<double>(bounce.LengthSamples) / rate,
                             took / (static_cast<double>(std::max<std::int64_t>(bounce.LengthSamples, 1)) / rate));
            });
            if (!ok) {
                state.SkipWithError("the bounce failed");
                break;
            }
            rendered += bounce.LengthSamples;
        }
        if (rendered > 0)
            state.counters["realtime"] = seconds / (static_cast<double>(rendered) / rate);
    }
    CSeq::Destroy(seq);
    SetTrackMidiConnectionFactory(nullptr);
    SetFileRendererMaker(nullptr);
    app_test::UnwireProjectClipImport();
}
BENCHMARK(BM_MixdownBounce)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixdownBounce)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
