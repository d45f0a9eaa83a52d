// The console window of the program with its real parts on the offscreen platform: a project of
// 48 audio tracks (meters on) and 16 buses, View > Console opened in a 1600 x 1000 window, 64
// strips. Timed: a full repaint of the window (every pane invalidated, then painted), and one
// meter tick (each strip pane polls its on-screen strips' meters, whose levels change every
// tick, then the window paints what changed). The meters read stand-in level sources so that
// every tick moves them; the program's own sources read silence while the transport is stopped.
// frame_ratio is the time of one step as a share of a 16.7 ms frame at 60 frames a second (goals:
// at most 0.5 for the repaint, at most 0.1 for the meter tick). The program starts without a
// splash on a fresh configuration folder; its audio layer needs a JACK server
// (tools/jack_service.sh).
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
#include "tests/support/fake_vu_meter.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_view_frame.h"

namespace {

constexpr int kConsoleAudioTracks = 48;
constexpr int kConsoleBuses = 16;
constexpr int kConsoleWidth = 1600;
constexpr int kConsoleHeight = 1000;
constexpr double kConsoleFrameSeconds = 1.0 / 60.0;

[[noreturn]] void ConsoleBenchFail(int step) {
    vexil_bench::SceneFail("console", step);
}

struct ConsoleScene {
    ConsoleScene() {
        for (int i = 0; i < kConsoleAudioTracks; ++i)
            if (FAILED(InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1)))
                ConsoleBenchFail(3);
        for (int i = 0; i < kConsoleBuses; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(doc->InsertBus(&bus, 0, -1, 1)))
                ConsoleBenchFail(4);
        }
        Pump();
        CFrameWnd* main = app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kConsoleWidth + 100, kConsoleHeight + 300, TRUE);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_CONSOLE, 0);
        Pump();
        frame = dynamic_cast<CMixerViewFrame*>(GetMixerViewFactory()->GetOpenView(doc));
        if (!frame)
            ConsoleBenchFail(5);
        host = frame->GetHostWindow();
        host->ShowWindow(SW_RESTORE);
        host->MoveWindow(0, 0, kConsoleWidth, kConsoleHeight, TRUE);
        Pump();
        // Every meter reads a level source of its own that the tick moves.
        for (CMixerBaseView* pane : {frame->GetTrackPane(), frame->GetBusPane()})
            for (CMixerBaseStrip* s : pane->GetStrips()) {
                CNWVertBitmapVUMeter* meter = nullptr;
                if (auto* track = dynamic_cast<CMixerAudioTrackStrip*>(s))
                    meter = track->m_pMeter;
                else if (auto* bus = dynamic_cast<CMixerBusStrip*>(s))
                    meter = bus->m_pMeter;
                if (!meter)
                    continue;
                sources.push_back(std::make_unique<vexil_test::FakeVUMeter>());
                meter->SetVUMeter(sources.back().get());
                ++meters;
            }
        strips = static_cast<int>(frame->GetTrackPane()->GetStrips().size() + frame->GetBusPane()->GetStrips().size());
        if (strips != kConsoleAudioTracks + kConsoleBuses || meters != strips)
            ConsoleBenchFail(6);
        Pump();
    }

    void Pump() { program.Pump(); }

    vexil_bench::ProgramScene program{"console"};
    CQuorvaneApp* app = program.app.get();
    CQuorvaneMFCDoc* doc = program.doc;
    CMixerViewFrame* frame = nullptr;
    CFrameWnd* host = nullptr;
    std::vector<std::unique_ptr<vexil_test::FakeVUMeter>> sources;
    int strips = 0;
    int meters = 0;
};

ConsoleScene& SharedConsoleScene() {
    static ConsoleScene* scene = new ConsoleScene;
    return *scene;
}

void BM_ConsoleFullRepaint(benchmark::State& state) {
    ConsoleScene& scene = SharedConsoleScene();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ::RedrawWindow(scene.host->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kConsoleFrameSeconds;
    state.counters["strips"] = scene.strips;
    // How many strips one repaint paints (those scrolled out of their pane need none).
    std::vector<int> before;
    for (CMixerBaseView* pane : {scene.frame->GetTrackPane(), scene.frame->GetBusPane()})
        for (CMixerBaseStrip* s : pane->GetStrips())
            before.push_back(s->GetRepaintCount());
    ::RedrawWindow(scene.host->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    int painted = 0;
    std::size_t i = 0;
    for (CMixerBaseView* pane : {scene.frame->GetTrackPane(), scene.frame->GetBusPane()})
        for (CMixerBaseStrip* s : pane->GetStrips())
            painted += s->GetRepaintCount() != before[i++] ? 1 : 0;
    state.counters["painted_strips"] = painted;
    RECT client{};
    ::GetClientRect(scene.host->m_hWnd, &client);
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
}
BENCHMARK(BM_ConsoleFullRepaint)->Unit(benchmark::kMillisecond);

void BM_ConsoleMeterTick(benchmark::State& state) {
    ConsoleScene& scene = SharedConsoleScene();
    double seconds = 0.0;
    int tick = 0;
    for (auto _ : state) {
        // New levels for every source, alternating loud and soft.
        const float level = (++tick % 2) ? -3.0f : -30.0f;
        for (auto& source : scene.sources)
            source->SetAll(level, level - 3.0f, level, level);
        const auto start = std::chrono::steady_clock::now();
        for (CMixerBaseView* pane :
             {scene.frame->GetTrackPane(), scene.frame->GetBusPane(), scene.frame->GetMainsPane()})
            ::SendMessageW(pane->m_hWnd, CMixerBaseView::MeterMessage(), 0, 0);
        ::RedrawWindow(scene.host->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kConsoleFrameSeconds;
    state.counters["meters"] = scene.meters;
}
BENCHMARK(BM_ConsoleMeterTick)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
