// The markers and big time views of the program on the offscreen platform. Timed: rebuilding
// the markers list of a project with 10,000 markers, as every selection change does (goal: at
// most half a 16.7 ms frame at 60 frames a second), and one repaint of the big time view filling
// the screen on a now-time notification while playing (goal: at most a tenth of a frame); for
// comparison, a repaint of that whole window. frame_ratio is one step over a frame. The
// program's audio layer needs a JACK server (tools/jack_service.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/program_scene.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/big_time_view.h"
#include "ui/views/time/markers_view.h"

namespace {

constexpr int kMarkers = 10000;
constexpr double kTimeViewsFrameSeconds = 1.0 / 60.0;

[[noreturn]] void TvBenchFail(int step) {
    vexil_bench::SceneFail("time views", step);
}

struct TimeViewsScene {
    TimeViewsScene() {
        CSeq* seq = doc->GetSeq();
        CMarkerMap* map = seq->GetMarkerMap();
        for (int i = 0; i < kMarkers; ++i) {
            CMarker m;
            m.name = CString(("Marker " + std::to_string(i)).c_str());
            m.kind = i % 5 == 0 ? CMarker::kSmpteLocked : CMarker::kMusical;
            map->SetMarkerTime(&m, CXTime(seq->GetTimeServer(), std::int64_t{i} * 480 << 16));
            map->AddMarker(m);
        }
        // A selection over a tenth of the markers, so that the rebuild selects rows too.
        if (CSelection* selection = doc->GetSelection()) {
            const CXTime a(seq->GetTimeServer(), std::int64_t{4000} * 480 << 16);
            const CXTime b(seq->GetTimeServer(), std::int64_t{5000} * 480 << 16);
            selection->SetTimeRange(&a, &b, 0);
        }
        CFrameWnd* main = program.app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), TRUE);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_MARKERS, 0);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_BIG_TIME, 0);
        Pump();
        for (CView* v : doc->GetViews()) {
            if (auto* m = dynamic_cast<CMarkersView*>(v))
                markers = m;
            if (auto* b = dynamic_cast<CBigTimeView*>(v))
                bigTime = b;
        }
        if (!markers || markers->GetList()->GetCount() != kMarkers)
            TvBenchFail(3);
        if (!bigTime)
            TvBenchFail(4);
        ::MoveWindow(markers->GetParentFrame()->m_hWnd, 0, 0, 800, 600, TRUE);
        ::ShowWindow(bigTime->GetParentFrame()->m_hWnd, SW_MAXIMIZE);
        Pump();
    }

    void Pump() { program.Pump(); }

    vexil_bench::ProgramScene program{"time views"};
    CQuorvaneMFCDoc* doc = program.doc;
    CMarkersView* markers = nullptr;
    CBigTimeView* bigTime = nullptr;
};

TimeViewsScene& SharedTimeViewsScene() {
    static TimeViewsScene* scene = new TimeViewsScene;
    return *scene;
}

void BM_MarkersListRebuild10000(benchmark::State& state) {
    TimeViewsScene& scene = SharedTimeViewsScene();
    CListBoxMv* list = scene.markers->GetList();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // What a selection change does: the rebuild, then the list painted.
        scene.markers->OnUpdate(nullptr, 13, nullptr);
        list->UpdateWindow();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (list->GetCount() != kMarkers || list->GetSelectedRows().empty())
        TvBenchFail(10);
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTimeViewsFrameSeconds;
    state.counters["selected"] = static_cast<double>(list->GetSelectedRows().size());
}
BENCHMARK(BM_MarkersListRebuild10000)->Unit(benchmark::kMillisecond);

void BM_BigTimeRepaintFullScreen(benchmark::State& state) {
    TimeViewsScene& scene = SharedTimeViewsScene();
    CBigTimeView* view = scene.bigTime;
    CSeq* seq = scene.doc->GetSeq();
    RECT client{};
    view->GetClientRect(&client);
    double seconds = 0.0;
    std::int64_t now = 0;
    for (auto _ : state) {
        now += std::int64_t{37} << 16;
        seq->SetNowTicks(now);
        const auto start = std::chrono::steady_clock::now();
        // A now-time notification while playing: the picture built off screen and copied.
        view->OnUpdate(nullptr, 14, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(now >> 16)));
        view->UpdateWindow();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTimeViewsFrameSeconds;
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
}
BENCHMARK(BM_BigTimeRepaintFullScreen)->Unit(benchmark::kMillisecond);

void BM_BigTimeRepaintWholeWindow(benchmark::State& state) {
    TimeViewsScene& scene = SharedTimeViewsScene();
    CBigTimeView* view = scene.bigTime;
    CSeq* seq = scene.doc->GetSeq();
    double seconds = 0.0;
    std::int64_t now = 0;
    for (auto _ : state) {
        now += std::int64_t{37} << 16;
        seq->SetNowTicks(now);
        const auto start = std::chrono::steady_clock::now();
        // The whole window painted again, as when it is uncovered: every pixel built and copied.
        view->Invalidate(FALSE);
        view->UpdateWindow();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTimeViewsFrameSeconds;
}
BENCHMARK(BM_BigTimeRepaintWholeWindow)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
