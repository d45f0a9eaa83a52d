// A full repaint of the bus lanes in the track view window of the program on the offscreen
// platform: 16 buses, each with a volume envelope of 10,000 nodes spread over the lanes' whole
// width, the window 1920 pixels wide and the bus pane tall enough to show every lane (rows of
// 40 pixels). Every node is in view, so each repaint walks all 160,000 nodes. Goal: one repaint
// within half a 60 Hz frame, 8.3 ms; frame_ratio is the time of one repaint as a share of the
// 16.7 ms frame (goal at most 0.5). The program's audio layer needs a JACK server
// (tools/jack_service.sh). On the shared build machine (release build of this target alone, load
// about 16 on 15 cores) the median of five repaints was 1.08 s when every primitive went through
// the DC (two pens made and dropped per node square, a dotted pen per hold, the time conversions
// of each segment). Painted back to front through an offscreen layer, each pixel once, the medians
// of five were 12 to 14 ms at load 9 to 10 (about 17 ms at load 17 to 20), against 360 to 375 ms
// for the plain drawing in the same program (BM_BusLanesFullRepaintPlain). Each envelope cache's
// nodes are now kept across paints in flat arrays with their places (the walk reads neither the
// node list nor the ruler), short shapes under taken pixels are not read and the opaque layer
// rows blend four pixels at a time. Medians of five on one core, the builds before and after
// taking turns at load 3 to 17: before 12.9 to 20.5 ms, after 9.5 to 15.7 ms; after, on a quiet
// core at load 7 to 9, 6.8 to 7.6 ms. The goal is met on a quiet core, not under the shared
// machine's usual load.
// Measured again at load 11 (release build, medians of five, one core): 12.7 ms, frame_ratio
// 0.76, against 519 ms plain; still over the goal under load.
// What is left is per visible node: the node squares' mask tests and pixels (a third), the
// segments' lines and shape look-ups (a third) and the walk (a tenth).
// Counted by instructions (callgrind, one repaint): 96.6 million walking every envelope through
// the layer, 89.3 million once the squares took their colours once an envelope and kept the
// layer's sizes out of the pixel stores' way. A repaint that changes nothing an envelope shows
// now blends each envelope's kept layer (the blend and the background fill are nearly all of
// it): 9.1 million instructions, 0.85 to 0.99 ms (frame_ratio about 0.05) at load 15 to 20,
// against 6.6 to 8.9 ms for the build before in turns on the same core;
// BM_BusLanesFullRepaintUnkept walks every envelope again (a repaint after a scroll, a zoom or
// an edit): 6.3 to 8.5 ms at that load, about 0.45 of a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/program_scene.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/window.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kBuses = 16;
constexpr int kNodesPerBus = 10'000;
constexpr int kRowHeight = 40;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFrameSeconds = 1.0 / 60.0;

// The program does not register the bus pane's strip side by class name yet; the benchmark does,
// so that the lanes have their bus rows.
const CRuntimeClass kLanesBenchBusPaneClass("CMainsView", []() -> CWnd* { return new CMainsView; });

[[noreturn]] void LanesBenchFail(int step) {
    vexil_bench::SceneFail("bus lanes", step);
}

struct BusLanesScene {
    BusLanesScene() {
        if (!RegisterMainsDataViewClass()) LanesBenchFail(3);
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) frame = f;
        if (!frame) LanesBenchFail(4);
        for (int i = 0; i < kBuses; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(doc->InsertBus(&bus, 0, -1, 1))) LanesBenchFail(5);
        }
        program.Pump();
        CFrameWnd* main = program.app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kWidth + 100, kHeight + 300, TRUE);
        frame->ShowWindow(SW_RESTORE);
        frame->MoveWindow(0, 0, kWidth, kHeight, TRUE);
        CMainsView* strips = frame->GetMainsView();
        if (!strips || FAILED(strips->SyncStripsWithBuses())) LanesBenchFail(6);
        CTVStateManager* rows = frame->GetStateManager();
        if (!rows || rows->GetRowCount(CMainsDataView::kBusRowKind) != kBuses) LanesBenchFail(7);
        for (int row = 0; row < kBuses; ++row)
            if (rows->SetRowHeight(CMainsDataView::kBusRowKind, row, kRowHeight, kStripUserSized) != S_OK)
                LanesBenchFail(8);
        if (!frame->IsBusPaneShown()) frame->ToggleBusPane();
        frame->GetInnerSplitter().SetRowInfo(3, kBuses * kRowHeight + 4, 18);
        frame->GetInnerSplitter().RecalcLayout();
        program.Pump();
        lanes = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1));
        if (!lanes || lanes->m_rcClient.bottom < kBuses * kRowHeight) LanesBenchFail(9);
        auto* envelopes = dynamic_cast<CEnvelopeManager*>(doc->GetEnvelopeManager());
        CTrack* busTrack = doc->GetMainsTrack();
        if (!envelopes || !busTrack) LanesBenchFail(10);
        // The envelopes span the lanes' width from the scroll origin: every node is painted.
        std::int32_t widthTicks = 0;
        lanes->PixelsToTicks(&widthTicks, lanes->m_rcClient.right);
        const std::int64_t span = std::int64_t{widthTicks} << 16;
        if (span <= 0) LanesBenchFail(11);
        for (int row = 0; row < kBuses; ++row) {
            ConnectionAttributesEx entry;
            entry.attributes.guidContainerID = envelope_ids::kBusContainer;
            entry.attributes.nContainerNum = lanes->RowToBusId(row);
            entry.attributes.guidParameterType = envelope_ids::kVolume;
            entry.attributes.dwParameterNum = 0;
            CStream* s = envelopes->CreateEnvelope(busTrack, nullptr, &entry);
            if (!s) LanesBenchFail(12);
            s->DeleteAllEvents();
            ITimeConvert* converter = s->GetConverter();
            // Joined pairs of shapes with a hold between pairs (two nodes a shape, 10,000 a bus), with
            // segments, joins and dotted holds all drawn.
            const std::int64_t step = span / (kNodesPerBus / 2);
            for (int i = 0; i < kNodesPerBus / 4; ++i) {
                for (int half = 0; half < 2; ++half) {
                    CShapeEvent shape(converter);
                    shape.SetCurveKind(i % 4 == 3 ? MP_CURVE_SINE : MP_CURVE_LINEAR);
                    shape.SetStart(CXTime(converter, (2 * i + half) * step));
                    shape.SetDuration(CXTime(converter, half ? step / 2 : step));
                    shape.SetStartValue(((i + half + row) % 10) / 10.0);
                    shape.SetEndValue(((i + half + row + 3) % 10) / 10.0);
                    if (s->InsertEvent(s->GetEventCount(), CEvent(shape)) != 1) LanesBenchFail(13);
                }
            }
            s->SetEnvelopeShown(1);
            s->SetDataAttribute(static_cast<std::int32_t>(RGB(200, 60, 40)));
        }
        doc->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
        Paint();
        program.Pump();
    }

    void Paint() {
        lanes->Invalidate(FALSE);
        lanes->UpdateWindow();
    }

    vexil_bench::ProgramScene program{"bus lanes"};
    CQuorvaneMFCDoc* doc = program.doc;
    CTrackViewFrame* frame = nullptr;
    CMainsDataView* lanes = nullptr;
};

BusLanesScene& Scene() {
    static BusLanesScene* scene = new BusLanesScene;
    return *scene;
}

// Times full repaints of the lanes; answers one repaint's share of a 60 Hz frame.
double TimeRepaints(benchmark::State& state, BusLanesScene& scene) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.Paint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
}

void BM_BusLanesFullRepaint(benchmark::State& state) {
    BusLanesScene& scene = Scene();
    state.counters["frame_ratio"] = TimeRepaints(state, scene);
    double nodes = 0;
    for (const auto& [bus, caches] : scene.lanes->GetShapeCaches())
        for (const CShapeCache* c : caches)
            nodes += static_cast<double>(c->Nodes().size());
    state.counters["nodes"] = nodes;
    state.counters["width"] = scene.lanes->m_rcClient.right;
    state.counters["height"] = scene.lanes->m_rcClient.bottom;
    state.counters["from_kept"] = static_cast<double>(scene.lanes->GetKeptEnvelopeDraws());
}
BENCHMARK(BM_BusLanesFullRepaint)->Unit(benchmark::kMillisecond);

// The same repaint with every envelope walked again through the layer (no kept layers): what a
// repaint costs after a scroll, a zoom or an edit, for comparison under the same load.
void BM_BusLanesFullRepaintUnkept(benchmark::State& state) {
    BusLanesScene& scene = Scene();
    CMainsDataView::SetKeptEnvelopes(false);
    state.counters["frame_ratio"] = TimeRepaints(state, scene);
    CMainsDataView::SetKeptEnvelopes(true);
}
BENCHMARK(BM_BusLanesFullRepaintUnkept)->Unit(benchmark::kMillisecond);

// The same repaint with every envelope primitive drawn through the DC in order (the drawing the
// layered paint must match), for comparison under the same load.
void BM_BusLanesFullRepaintPlain(benchmark::State& state) {
    BusLanesScene& scene = Scene();
    CMainsDataView::SetLayeredEnvelopes(false);
    state.counters["frame_ratio"] = TimeRepaints(state, scene);
    CMainsDataView::SetLayeredEnvelopes(true);
}
BENCHMARK(BM_BusLanesFullRepaintPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
