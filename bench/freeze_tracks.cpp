// Freezing a 64-track project of 60-second stereo clips, each track with the
// test gain and delay plug-ins in its effects, by the freeze command on the
// real engine over the file device, one render per track, fast bounce and no
// tail. The counter "realtime" is the freeze's time over the length of the
// audio it renders (every track's minute); the goal is at most 0.5.
// "per_minute" is the same time over the project's one minute.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/track_connection_factory.h"
#include "bench/shared_take_tracks.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/engine/render_engine.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/topology_manager.h"
#include "audio/media/render/file_renderer_maker.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/seq/track_effects_bins.h"
#include "model/seq/seq_services.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/variant.h"
#include "platform/system/dynlib.h"
#include "platform/system/text.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_bounce.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/selection.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrozenTracks = 64;
constexpr double kSeconds = 60.0;


// The effects bin of the track's bus, or null.
CEffectsBin* FreezeBenchChain(ITopologyManager* topology, std::int32_t trackId) {
    IAudioBus* bus = nullptr;
    if (topology == nullptr || FAILED(topology->GetBus(trackId, &bus)) || bus == nullptr)
        return nullptr;
    auto* owner = dynamic_cast<CAudioBus*>(bus);
    return owner != nullptr ? dynamic_cast<CEffectsBin*>(owner->GetChainQueries()) : nullptr;
}

bool FreezeBenchInsert(CEffectsBin* chain, std::int32_t at, const CLSID& clsid) {
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    ref.clsid = clsid;
    return chain->InsertPlugIn(at, &ref, CDxPlugIn::kBindParams) == S_OK;
}

// The track's rendered clip (the stream the freeze left sounding) is as long
// as its own and not silent.
bool FreezeBenchSounds(CTrack* track, std::int32_t frames) {
    CStream* made = nullptr;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        if (CStream* stream = track->GetStreamAt(i);
            stream->GetClipPtr() && stream->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag) == 0)
            made = stream;
    const CEvent* event = made != nullptr ? made->GetEvent(0) : nullptr;
    const auto* clip = event != nullptr ? static_cast<const CAudEvent*>(event->GetAudioEvent()) : nullptr;
    if (clip == nullptr || clip->GetLength() < frames)
        return false;
    std::vector<std::int16_t> samples(std::size_t{4096} * static_cast<std::size_t>(clip->GetChannelCount()));
    return clip->ReadInt16Samples(0, 4096, samples.data()) != 0 &&
           std::any_of(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; });
}

void BM_FreezeTracks(benchmark::State& state) {
    app_test::ProjectTestGround ground;
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    const fs::path home = ground.home.path();
    platform::DynamicLibrary gain;
    platform::DynamicLibrary delay;
    for (auto [library, path] : {std::pair{&gain, VEXIL_GAIN_PLUGIN_LIBRARY}, std::pair{&delay, VEXIL_DELAY_PLUGIN_LIBRARY}}) {
        HRESULT (*registerServer)() = nullptr;
        if (library->load(fs::absolute(path)))
            registerServer = library->function<HRESULT (*)()>("DllRegisterServer");
        if (!registerServer || registerServer() != S_OK) {
            state.SkipWithError("the test plug-ins did not register");
            return;
        }
    }
    app_test::WireProjectClipImport(home);
    SetFileRendererMaker(&MakeMixdownFileRenderer);
    RegisterBusEffectsChains();
    // As the program wires it: a track's effects reach the mixdown's private
    // copy of the project, so that each frozen clip is rendered through them.
    CTrackEffectsBins trackBins;
    SetTrackEffectsBins(&trackBins);
    ProgramAudRefClockHook().EnsureAudRefClock();
    linked_test::AutomationHost host;
    CDxPlugIn::SetHost(&host);
    auto automationDoc = library.NewDocument(&time);
    host.automation = automationDoc.Get();
    ground.documents.next = automationDoc.Get();
    bool built = false;
    std::int32_t rate = 0;
    std::int32_t frames = 0;
    // One 60-second take shared by every clip.
    CSeq* seq =
        bench_project::NewSharedTakeProject(home, kFrozenTracks, kSeconds, &built, &rate, &frames);
    const std::vector<CTrack*> tracks = app_test::ProjectTracksById(seq);
    for (CTrack* track : tracks) {
        CEffectsBin* chain = built ? FreezeBenchChain(seq->GetTopology(), track->GetTrackId()) : nullptr;
        built = chain != nullptr && FreezeBenchInsert(chain, 0, CLSID_TestGainPlugin) &&
                FreezeBenchInsert(chain, 1, CLSID_TestDelayPlugin);
    }
    FREEZE_SETTINGS& settings = GetFreezeSettings();
    settings.Reset();
    settings.FreezeTailDuration.SetValue(COleVariant(0.0));
    settings.SingleBouncePerTrack.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    settings.FastBounce.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    RegisterFreezeBounceRenderer();
    if (!built || tracks.size() != kFrozenTracks) {
        state.SkipWithError("the project could not be built");
    } else {
        double seconds = 0.0;
        for (auto _ : state) {
            vexil_test::FakeProjectDocument projectDoc(seq);
            CTrkEvtSelection selection(seq, &projectDoc);
            const CXTime start(seq->GetTimeServer(), std::int32_t{0});
            const CXTime end(seq->GetTimeServer(), seq->GetEndTicks(0));
            selection.SetTimeRange(&start, &end, 0);
            for (CTrack* track : tracks)
                selection.SelectTrack(track->GetTrackId(), TRUE, 0, 0xFFFFFFFFu);
            BOOL frozen = FALSE;
            app_test::ProjectFileDevice device(home);
            device.WithEngine(seq, [&] {
                const auto began = std::chrono::steady_clock::now();
                frozen = RunFreezeTracks(&selection);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                seconds += took;
                std::fprintf(stderr, "freeze: %.3f s for %d tracks of %.0f s (%.3f of real time)\n",
                             took, kFrozenTracks, kSeconds, took / (kFrozenTracks * kSeconds));
            });
            const bool all = std::all_of(tracks.begin(), tracks.end(), [](CTrack* track) {
                return track->GetStrip().freezeState == freeze::kFrozen && track->GetStreamCount() == 2;
            });
            if (!frozen || !all || !FreezeBenchSounds(tracks.front(), frames)) {
                state.SkipWithError("the freeze failed");
                break;
            }
            // Back to live tracks for the next iteration, outside the timing.
            state.PauseTiming();
            if (!projectDoc.history.Undo())
                state.SkipWithError("the freeze could not be undone");
            state.ResumeTiming();
        }
        const double rounds = static_cast<double>(state.iterations());
        if (seconds > 0.0 && rounds > 0.0) {
            state.counters["realtime"] = seconds / (rounds * kFrozenTracks * kSeconds);
            state.counters["per_minute"] = seconds / (rounds * kSeconds);
        }
    }
    SetFreezeRangeRenderer(nullptr);
    settings.Reset();
    CSeq::Destroy(seq);
    CDxPlugIn::SetHost(nullptr);
    ProgramAudRefClockHook().ReleaseAudRefClock();
    SetTrackEffectsBins(nullptr);
    RegisterBusEffectsChains(false);
    SetTrackMidiConnectionFactory(nullptr);
    SetFileRendererMaker(nullptr);
    app_test::UnwireProjectClipImport();
    for (platform::DynamicLibrary* library : {&gain, &delay})
        if (auto unregisterServer = library->function<HRESULT (*)()>("DllUnregisterServer"))
            unregisterServer();
}
BENCHMARK(BM_FreezeTracks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
