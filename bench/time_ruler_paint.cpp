// The track view's time ruler, 1600 pixels wide, over a project of 100,000 markers and 10,000
// meter changes: one full repaint in each time format (measures and beats, samples, SMPTE), with
// the view in the middle of the project. Goal: at most a tenth of a 60 Hz frame (1.67 ms); the
// counter frame_ratio is one repaint over the frame (goal at most 0.1).
//
// Then the column of a track view holding 1,000,000 events (100 tracks of 100 clips of 100
// notes): one zoom step, and one page scroll, each with the repaint of the ruler and the clips
// pane it causes. Goal: within one 60 Hz frame (frame_ratio at most 1). Offscreen Qt platform;
// the benchmark's thread only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench/track_view_rows.h"
#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/fuzz/track_project.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/time/x_time_ruler_view.h"
#include "ui/views/track/tv_frame_splitters.h"

namespace {

constexpr std::int64_t kRulerBenchQuarter = std::int64_t{960} << 16;
constexpr double kRulerFrameSeconds = 1.0 / 60.0;
constexpr int kRulerWidth = 1600;

// A project of many markers and meter changes under a ruler of its own.
struct RulerScene {
    RulerScene() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        CSeq* seq = project.seq;
        ITimeConvert* conv = seq->GetTimeServer();
        // 10,000 meter changes: ten bars of 4/4, then ten of 3/4, and so on.
        CMeterMap* meters = seq->GetMeterMap();
        meters->SetEntryCount(10000);
        for (int i = 0; i < 10000; ++i) {
            CMeterEntry entry;
            entry.measure = 1 + 10 * i;
            entry.beats = i % 2 == 0 ? 4 : 3;
            meters->SetEntry(i, entry, false);
        }
        meters->Recalculate(0);
        // 100,000 markers, one every two beats.
        CMarkerMap* markers = seq->GetMarkerMap();
        markers->SetCount(100000);
        for (int i = 0; i < 100000; ++i) {
            CMarker marker;
            marker.name = CString(u"Marker");
            markers->SetMarkerTime(&marker, CXTime(conv, std::int64_t{2} * i * kRulerBenchQuarter));
            markers->SetMarker(i, marker, false);
        }
        markers->Sort();
        rows.Attach(seq, 0, 0);
        top.CreateEx(0, nullptr, u"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, kRulerWidth, 40}, nullptr, 0);
        ruler = new CXTimeRulerView;
        ruler->AttachDocument(&rows.document);
        ruler->Create(nullptr, u"ruler", WS_CHILD | WS_VISIBLE, RECT{0, 0, kRulerWidth, 40}, &top, 1);
        ruler->OnInitialUpdate();
        // The middle of the project: the markers and meter changes reach far on either side.
        ruler->CenterOnTime(100000 * kRulerBenchQuarter);
        ruler->UpdateWindow();
    }

    track_fuzz::Project project;
    bench_support::TrackViewRows rows;
    CWnd top;
    CXTimeRulerView* ruler = nullptr;
};

// Runs one step per iteration and answers a step's share of a 60 Hz frame.
template <typename Step>
double FrameRatio(benchmark::State& state, Step step) {
    double seconds = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step(n++);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / static_cast<double>(state.iterations()) / kRulerFrameSeconds;
}

RulerScene& TheRulerScene() {
    static RulerScene* scene = new RulerScene;
    return *scene;
}

void BM_TimeRulerRepaint(benchmark::State& state) {
    RulerScene& scene = TheRulerScene();
    scene.ruler->SetDisplayFormat(static_cast<int>(state.range(0)));
    state.counters["frame_ratio"] = FrameRatio(state, [&](std::int64_t) {
        scene.ruler->Invalidate(FALSE);
        scene.ruler->UpdateWindow();
    });
    state.counters["markers"] = scene.project.seq->GetMarkerMap()->GetCount();
}
BENCHMARK(BM_TimeRulerRepaint)->Arg(0)->Arg(1)->Arg(2)->ArgName("format")->Unit(benchmark::kMillisecond);

// A track view's column: the ruler above the clips pane of 100 tracks of 100 clips of 100 notes.
struct ColumnScene {
    static constexpr int kTracks = 100;
    static constexpr int kClips = 100;
    static constexpr int kNotes = 100;

    ColumnScene() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        CSeq* seq = project.seq;
        ITimeConvert* conv = seq->GetTimeServer();
        for (int t = 1; t <= kTracks; ++t) {
            CTrack* track = CTrack::CreateTrack(seq, t, 0, 1);
            project.factory.last->topology.tracks.push_back(t);
            for (int c = 0; c < kClips; ++c) {
                CStream* s = CStream::CreateStream(track, 1, CStream::kTrackStream);
                const std::int64_t start = std::int64_t{c} * 8 * kRulerBenchQuarter;  // two bars a clip
                s->SetOffset(CXTime(conv, start));
                for (int n = 0; n < kNotes; ++n) {
                    CEvent note(CEvent::NOTE);
                    note.SetTick(static_cast<std::int32_t>(start >> 16) + n * 76);
                    note.SetKey(static_cast<std::uint8_t>(40 + (n * 7) % 40));
                    note.SetDuration(60);
                    s->InsertEvent(s->GetEventCount(), note);
                }
                s->SetStart(CXTime(conv, std::int64_t{0}));
                s->SetLength(CXTime(conv, 8 * kRulerBenchQuarter), 0);
                CClip* clip = nullptr;
                CClip::Create(&clip);
                s->SetClip(clip);
                clip->Release();
            }
        }
        rows.Attach(seq, kTracks, 20);
        top.CreateEx(0, nullptr, u"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, 1920, 1080}, nullptr, 0);
        splitter = std::make_unique<CTrackFrameSplitterWnd>(nullptr, nullptr);
        splitter->CreateStatic(&top, 2, 1);
        ruler = new CXTimeRulerView;
        ruler->AttachDocument(&rows.document);
        ruler->Create(nullptr, u"ruler", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1920, 40}, splitter.get(),
                      CSplitterWnd::IdFromRowCol(0, 0));
        clips = new CClipsView;
        clips->AttachLayout(&rows.document, &rows.manager, ruler);
        clips->Create(nullptr, u"clips", WS_CHILD | WS_VISIBLE, RECT{0, 40, 1920, 1080}, splitter.get(),
                      CSplitterWnd::IdFromRowCol(1, 0));
        splitter->RegisterPaneView(ruler, 0, 0);
        splitter->RegisterPaneView(clips, 1, 0);
        splitter->SetRowInfo(0, 40, 40);
        splitter->MoveWindow(0, 0, 1920, 1080, TRUE);
        splitter->RecalcLayout();
        ruler->OnInitialUpdate();
        clips->OnInitialUpdate();
        Repaint();
    }
    void Repaint() {
        ruler->UpdateWindow();
        clips->UpdateWindow();
    }

    track_fuzz::Project project;
    bench_support::TrackViewRows rows;
    CWnd top;
    // The track view's own splitter (the clips pane scrolls only under it), made once the
    // window layer runs.
    std::unique_ptr<CTrackFrameSplitterWnd> splitter;
    CXTimeRulerView* ruler = nullptr;
    CClipsView* clips = nullptr;
};

ColumnScene& TheColumnScene() {
    static ColumnScene* scene = new ColumnScene;
    return *scene;
}

// One zoom step in or out by turns, with the repaint it causes.
void BM_TrackViewZoomStep(benchmark::State& state) {
    ColumnScene& scene = TheColumnScene();
    state.counters["frame_ratio"] = FrameRatio(state, [&](std::int64_t n) {
        if (n % 2 == 0)
            scene.ruler->OnZoomIn();
        else
            scene.ruler->OnZoomOut();
        scene.Repaint();
    });
    state.counters["events"] = ColumnScene::kTracks * ColumnScene::kClips * ColumnScene::kNotes;
}
BENCHMARK(BM_TrackViewZoomStep)->Unit(benchmark::kMillisecond);

// One page right (and, by turns, one page left) of the column, with the repaint it causes.
void BM_TrackViewPageScroll(benchmark::State& state) {
    ColumnScene& scene = TheColumnScene();
    state.counters["frame_ratio"] = FrameRatio(state, [&](std::int64_t n) {
        scene.splitter->DoScroll(scene.ruler, 0xFF00u | (n % 2 == 0 ? SB_PAGERIGHT : SB_PAGELEFT), TRUE);
        scene.Repaint();
    });
    state.counters["events"] = ColumnScene::kTracks * ColumnScene::kClips * ColumnScene::kNotes;
}
BENCHMARK(BM_TrackViewPageScroll)->Unit(benchmark::kMillisecond);

}  // namespace
