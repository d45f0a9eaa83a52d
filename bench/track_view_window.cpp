// The track view window of the program with its real parts on the offscreen platform: a project
// of 256 tracks (128 audio tracks with their meters on, 128 MIDI tracks) and 16 buses, its track
// view in a 1600 x 1000 window. Timed: a full repaint of the window (every pane invalidated, then
// painted), and showing or hiding the bus pane (the frame's toggle, then the paint it causes).
// frame_ratio is the time of one step as a share of a 16.7 ms frame at 60 frames a second (goal:
// at most 0.5 for each). The program starts without a splash on a fresh configuration folder; its
// audio layer needs a JACK server (tools/jack_service.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_scene.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kAudioTracks = 128;
constexpr int kTrackViewWindowMidiTracks = 128;
constexpr int kTrackViewWindowBuses = 16;
constexpr int kTrackViewWindowWidth = 1600;
constexpr int kTrackViewWindowHeight = 1000;
constexpr double kTrackViewWindowFrameSeconds = 1.0 / 60.0;

[[noreturn]] void TrackViewBenchFail(int step) {
    vexil_bench::SceneFail("track view", step);
}

struct TrackViewScene {
    TrackViewScene() {
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) frame = f;
        if (!frame)
            TrackViewBenchFail(3);
        for (int i = 0; i < kAudioTracks + kTrackViewWindowMidiTracks; ++i) {
            const std::int32_t at = doc->GetTrackCount(FALSE);
            const HRESULT hr = i < kAudioTracks ? InsertAudioTrackAt(doc, at, FALSE, -1)
                                                : InsertMidiTrackAt(doc, at, FALSE, -1);
            if (FAILED(hr))
                TrackViewBenchFail(4);
        }
        for (int i = 0; i < kTrackViewWindowBuses; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(doc->InsertBus(&bus, 0, -1, 1)))
                TrackViewBenchFail(5);
        }
        Pump();
        // The main window large enough to show the whole 1600 x 1000 track view window.
        CFrameWnd* main = program.app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kTrackViewWindowWidth + 100, kTrackViewWindowHeight + 300, TRUE);
        frame->ShowWindow(SW_RESTORE);
        frame->MoveWindow(0, 0, kTrackViewWindowWidth, kTrackViewWindowHeight, TRUE);
        CMainsView* busPane = frame->GetMainsView();
        if (!busPane || FAILED(busPane->SyncStripsWithBuses()) ||
            static_cast<int>(busPane->GetStrips().size()) != kTrackViewWindowBuses)
            TrackViewBenchFail(7);
        if (!frame->IsBusPaneShown()) frame->ToggleBusPane();
        CTrackView* pane = frame->GetTrackView();
        if (!pane)
            TrackViewBenchFail(6);
        if (!pane->ArePlaybackMetersOn()) pane->TogglePlaybackMeters();
        Pump();
    }

    void Pump() { program.Pump(); }

    vexil_bench::ProgramScene program{"track view"};
    CQuorvaneMFCDoc* doc = program.doc;
    CTrackViewFrame* frame = nullptr;
};

TrackViewScene& SharedTrackViewScene() {
    static TrackViewScene* scene = new TrackViewScene;
    return *scene;
}

void BM_TrackViewFullRepaint(benchmark::State& state) {
    TrackViewScene& scene = SharedTrackViewScene();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ::RedrawWindow(scene.frame->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTrackViewWindowFrameSeconds;
    state.counters["tracks"] = scene.doc->GetTrackCount(FALSE);
    state.counters["track_strips"] = static_cast<double>(scene.frame->GetTrackView()->GetStrips().size());
    if (CTVBaseView* buses = scene.frame->GetMainsView())
        state.counters["bus_strips"] = static_cast<double>(buses->GetStrips().size());
    RECT client{};
    ::GetClientRect(scene.frame->m_hWnd, &client);
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
}
BENCHMARK(BM_TrackViewFullRepaint)->Unit(benchmark::kMillisecond);

void BM_TrackViewBusPaneToggle(benchmark::State& state) {
    TrackViewScene& scene = SharedTrackViewScene();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.frame->ToggleBusPane();
        scene.frame->UpdateWindow();
        ::RedrawWindow(scene.frame->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTrackViewWindowFrameSeconds;
    state.counters["shown"] = scene.frame->IsBusPaneShown();
    state.counters["bus_strips"] = static_cast<double>(scene.frame->GetMainsView()->GetStrips().size());
}
BENCHMARK(BM_TrackViewBusPaneToggle)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
