// The tempo window's graph in the program on the offscreen platform: a project whose tempo map
// holds 100,000 entries, one every 15 ticks with tempos jumping between 40.00 and 300.00 BPM,
// the tempo window opened by the View menu's command and its graph at 1600 x 1000 pixels. Timed:
// a full repaint of the graph with the time ruler at zoom 1 (one pixel a quarter note, so the
// whole map, about 60 entries a pixel column, is in view), and at zoom 100 (about 60 entries in
// view). frame_ratio is the time of one repaint over a 16.7 ms frame at 60 frames a second; goal
// at most 0.25 at zoom 1. The program starts without a splash on a fresh configuration folder;
// its audio layer needs a JACK server (tools/jack_service.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/program_scene.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_view.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

constexpr int kTgEntries = 100000;
constexpr std::int32_t kTgTickStep = 15;
constexpr int kTgWidth = 1600;
constexpr int kTgHeight = 1000;
constexpr double kTgFrameSeconds = 1.0 / 60.0;

[[noreturn]] void TgFail(int step) {
    vexil_bench::SceneFail("tempo graph", step);
}

struct TempoGraphScene {
    TempoGraphScene() {
        doc = program.doc;
        CSeq* seq = doc->GetSeq();
        CTempoMap* map = seq->GetTempoMap();
        if (!map->SetEntryCount(kTgEntries))
            TgFail(3);
        for (int i = 0; i < kTgEntries; ++i) {
            CTempoEntry entry;
            entry.tick = i * kTgTickStep;
            // 40.00 .. 300.00 BPM in uneven jumps, so most steps draw a long riser.
            entry.tempo = 4000 + static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % 26001);
            if (!map->SetEntry(i, entry, nullptr))
                TgFail(3);
        }
        map->Recalculate(seq, 0);
        CFrameWnd* main = program.app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kTgWidth + 400, kTgHeight + 400, TRUE);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_TEMPO, 0);
        Pump();
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTempoViewFrame*>(v->GetParentFrame()))
                frame = f;
        if (!frame)
            TgFail(4);
        ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, kTgWidth + 300, kTgHeight + 200, TRUE);
        Pump();
        view = frame->GetTempoView();
        if (!view || !view->GetRuler())
            TgFail(5);
        // The graph itself at the size of the goal, 0 to 320.00 BPM top to bottom.
        ::MoveWindow(view->m_hWnd, 0, 0, kTgWidth, kTgHeight, FALSE);
        view->tempoPerPixel = 32;
        view->topTempo = 32000;
        view->AfterVerticalChange();
        Pump();
    }

    void Pump() { program.Pump(); }

    // One full repaint of the graph; its seconds.
    double Repaint() {
        const auto start = std::chrono::steady_clock::now();
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    vexil_bench::ProgramScene program{"tempo graph"};
    CQuorvaneDoc* doc = nullptr;
    CTempoViewFrame* frame = nullptr;
    CTempoView* view = nullptr;
};

TempoGraphScene& TgScene() {
    static TempoGraphScene* scene = new TempoGraphScene;
    return *scene;
}

void TgRun(benchmark::State& state, std::int32_t zoom) {
    TempoGraphScene& scene = TgScene();
    scene.view->GetRuler()->SetZoomPx(zoom, false);
    scene.view->GetRuler()->ApplyOrigin(0);
    scene.Pump();
    scene.Repaint();
    double seconds = 0.0;
    for (auto _ : state)
        seconds += scene.Repaint();
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kTgFrameSeconds;
    RECT client{};
    ::GetClientRect(scene.view->m_hWnd, &client);
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
    CTempoMap* map = scene.doc->GetSeq()->GetTempoMap();
    state.counters["entries_in_view"] =
        map->FindEntryByTick(scene.view->GetRightTick()) - map->FindEntryByTick(scene.view->GetLeftTick()) + 1;
}

void BM_TempoGraphZoom1(benchmark::State& state) {
    TgRun(state, 1);
}
BENCHMARK(BM_TempoGraphZoom1)->Unit(benchmark::kMillisecond);

void BM_TempoGraphZoom100(benchmark::State& state) {
    TgRun(state, 100);
}
BENCHMARK(BM_TempoGraphZoom100)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
