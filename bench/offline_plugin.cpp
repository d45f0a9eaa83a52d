// Offline plug-in processing over ten minutes of 24-bit stereo at 44.1 kHz:
// the gain plug-in library applied to one clip through the offline graph
// (source, plug-in, renderer, new 24-bit file), against a plain copy of the
// same frames file to file in the graph's blocks (8192 stereo frames).
// Goal: the plug-in run within 2 times the copy. Everything reads through
// the system cache; each run also spends the pump's first wait for a graph
// event (one second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/plugins/offline/aud_am_filter_imp.h"
#include "bench/wave_bench_source.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

// Times one clip's run through CAudAMFilterImp::ProcessTracks against a plain read-and-write loop
// over the same source wave. Both benchmarks share one OfflineBenchSetup, built on first use,
// which holds the source, the document and the loaded plug-in library. Each round starts from the
// same input: the copy removes its output file, and the plug-in run refills its clip with the
// source block, both while the clock is paused.
constexpr std::int32_t kOpBlockFrames = kOfflineBufferBytes / 8;

struct OfflineBenchSetup {
    wave_bench::Source source{"offline-plugin", 7};
    automation_test::FakeAutomationDoc automation;
    CAudDocument* document = nullptr;
    platform::DynamicLibrary library;
    bool ready = false;

    // ready turns true only at the last step, once the library's registration returns S_OK. An
    // early return leaves it false, and the plug-in benchmark then skips.
    OfflineBenchSetup() {
        const auto folder = source.root / "audio";
        std::filesystem::create_directories(folder);
        document = CAudDocument::Create(&automation, wave_bench::kRate, 24, 0, nullptr);
        if (!document || !document->SetAudioFolder(platform::text::fromUtf8(folder.string()).c_str()))
            return;
        if (!library.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY)))
            return;
        auto reg = library.function<HRESULT (*)()>("DllRegisterServer");
        ready = reg && reg() == S_OK;
    }
    // The body runs before the members are destroyed, so the document goes while the automation
    // object it was given and the source folder still exist.
    ~OfflineBenchSetup() {
        if (document)
            document->Delete();
    }
};

OfflineBenchSetup& OfflineBench() {
    static OfflineBenchSetup setup;
    return setup;
}

void BM_CopyStereo24InGraphBlocks(benchmark::State& state) {
    OfflineBenchSetup& setup = OfflineBench();
    const std::u16string to = setup.source.Output("copy.wav");
    std::vector<unsigned char> buffer(std::size_t(kOpBlockFrames) * wave_bench::kFrameBytes);
    for (auto _ : state) {
        CRiffWaveFile in;
        CRiffWaveFile copy;
        // The tests stop at the first failure, so the format is taken from the input only once
        // that is open.
        if (FAILED(in.Open(setup.source.path.c_str(), kWaveRead, 0, 0)) ||
            FAILED(copy.Open(to.c_str(), kWaveCreate, wave_bench::kFrameBytes, -1)) ||
            FAILED(copy.SetFormat(in.GetFormat()))) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::int32_t at = 0; at < wave_bench::kFrames; at += kOpBlockFrames) {
            // The last block is cut to what is left: with 26,460,000 frames in blocks of 8192,
            // 3229 are full and the last has 8032.
            const std::int32_t n = std::min(kOpBlockFrames, wave_bench::kFrames - at);
            in.Read(at, 0, buffer.data(), n);
            copy.Write(buffer.data(), n);
        }
        copy.Close();
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(to));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{wave_bench::kFrames} *
                            wave_bench::kFrameBytes);
}

void BM_GainPlugInOverStereo24(benchmark::State& state) {
    OfflineBenchSetup& setup = OfflineBench();
    CRegion whole;
    if (!setup.ready || !wave_bench::WholeSourceBlock(setup.source, &whole)) {
        state.SkipWithError("set-up failed");
        return;
    }
    CAudTrack* track = setup.document->GetTrack(1, true, 0);
    platform::com::ComPtr<IBaseFilter> plugin;
    if (!track || FAILED(CoCreateInstance(CLSID_TestGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                          platform::com::uuidof<IBaseFilter>(),
                                          platform::com::ppvArg(plugin.GetAddressOf())))) {
        state.SkipWithError("no plug-in");
        return;
    }
    CAudEvent* clip = CAudEvent::Create();
    for (auto _ : state) {
        // Filling the clip, inserting it and creating the runner stay untimed. The refill is
        // needed each round because processing leaves the clip on newly written blocks.
        state.PauseTiming();
        clip->GetImp()->SetBlocks({whole});
        std::int32_t index = -1;
        track->InsertEvent(0, clip, nullptr, &index, false);
        std::unique_ptr<CAudAMFilterImp> runner(CAudAMFilterImp::Create(setup.document, plugin.Get()));
        state.ResumeTiming();
        const HRESULT hr =
            runner->ProcessTracks({{1, track}}, {}, 0, wave_bench::kFrames, CAudAMFilterImp::kStereo);
        state.PauseTiming();
        // The runner goes first, then the track lets go of the clip, then the clip drops its data.
        // The clip object must outlive ClearEvents, as the next round uses it again.
        runner.reset();
        track->ClearEvents();
        clip->ClearData();  // the written file goes with the clip's blocks
        state.ResumeTiming();
        // Checked after the clean-up, so a failed round also leaves the track empty before the
        // clip is deleted.
        if (hr != S_OK) {
            state.SkipWithError("apply failed");
            break;
        }
    }
    CAudEvent::Delete(clip);
    state.SetBytesProcessed(state.iterations() * std::int64_t{wave_bench::kFrames} *
                            wave_bench::kFrameBytes);
}

// Wall-clock time is used because waiting for graph events costs time but hardly any processor
// time.
BENCHMARK(BM_CopyStereo24InGraphBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GainPlugInOverStereo24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
