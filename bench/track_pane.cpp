// The track pane with 256 audio track strips in a splitter of a top-level window (offscreen
// platform): one meter tick (every strip on screen refreshes its meters, then the pane's
// windows are painted) and one scroll by a row (the strips are placed again and painted).
// frame_ratio is the time of one step as a share of a 16.7 ms frame at 60 frames a second
// (goals: at most 0.05 for the meter tick, at most 0.1 for the scroll).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/plain_shell_document.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"

namespace {

constexpr int kStrips = 256;
constexpr double kTrackPaneFrameSeconds = 1.0 / 60.0;

using BenchDoc = vexil_test::PlainShellDocument;

void trackPaneStartUi() {
    static const bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return platform::ui::startApplication();
    }();
    (void)started;
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// A project of 256 audio tracks, 60-pixel rows, shown in a 400 x 700 pane.
struct PaneSetup {
    PaneSetup() {
        factory.defaultAutomationDoc = &automation;
        doc = std::make_unique<BenchDoc>();
        for (std::int32_t id = 1; id <= kStrips; ++id) {
            CTrack::CreateTrack(doc->GetSeq(), id, -1, 1);
            factory.last->topology.tracks.push_back(id);
        }
        doc->GetSeq()->GetFolderColl()->RebuildLayout();
        manager.SetDocument(doc.get());
        manager.SyncStrips(0);
        for (int row = 0; row < kStrips; ++row)
            manager.SetRowHeight(0, row, 60, kStripUserSized);
        top.CreateEx(0, nullptr, u"track view", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 700}, nullptr, 0);
        splitter.CreateStatic(&top, 1, 1);
        pane = new CTrackView;
        pane->SetStateManager(&manager);
        pane->Create(nullptr, u"track pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 700}, &splitter,
                     CSplitterWnd::IdFromRowCol(0, 0));
        doc->AddView(pane);
        splitter.MoveWindow(0, 0, 400, 700, TRUE);
        splitter.RecalcLayout();
        pane->SyncStripsWithTracks();
        pump();
    }
    ~PaneSetup() {
        doc->RemoveView(pane);
        pane->DestroyWindow();
        top.DestroyWindow();
        pump();
        doc.reset();
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automation;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    std::unique_ptr<BenchDoc> doc;
    CTVStateManager manager;
    CWnd top;
    CSplitterWnd splitter;
    CTrackView* pane = nullptr;
};

void BM_TrackPaneMeterTick(benchmark::State& state) {
    trackPaneStartUi();
    PaneSetup setup;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.pane->TryMeterTick();
        pump();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTrackPaneFrameSeconds;
    state.counters["strips"] = static_cast<double>(setup.pane->GetStrips().size());
}
BENCHMARK(BM_TrackPaneMeterTick)->Unit(benchmark::kMillisecond);

void BM_TrackPaneScrollRow(benchmark::State& state) {
    trackPaneStartUi();
    PaneSetup setup;
    setup.pane->OnScroll((6u << 8) | 0xFF, 0, TRUE);
    pump();
    int step = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // Down one row, and back up every 100 steps so that the walk stays inside the rows.
        const UINT request = (step++ / 100) % 2 == 0 ? 1u : 0u;
        const auto t0 = std::chrono::steady_clock::now();
        setup.pane->OnScroll((request << 8) | 0xFF, 0, TRUE);
        pump();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kTrackPaneFrameSeconds;
}
BENCHMARK(BM_TrackPaneScrollRow)->Unit(benchmark::kMillisecond);

}  // namespace
