// The event list of the program on the offscreen platform: a project of 8 MIDI tracks holding
// 1,000,000 events (125,000 notes each, spread so that the tracks interleave), the list opened
// on all of them by command 32801 in a 900 x 700 window. Timed: a page down in the middle of the
// list (rows scrolled one by one, each uncovered row painted at once), and a thumb jump from the
// top to the middle (the list repainted there). frame_ratio is one step over a 16.7 ms frame at
// 60 frames a second (goal: at most 1 for each). The program's audio layer needs a JACK server
// (tools/jack_service.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/program_scene.h"
#include "model/events/event.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/commands/selection.h"
#include "ui/views/midi/ev_view.h"

namespace {

constexpr int kEventListTracks = 8;
constexpr int kEventsPerTrack = 125000;
constexpr int kEventListWidth = 900;
constexpr int kEventListHeight = 700;
constexpr double kEventListFrameSeconds = 1.0 / 60.0;
// Scroll codes: page down and thumb track on the vertical bar, top.
constexpr UINT kPageDown = (3u << 8) | 0xFF;
constexpr UINT kThumbTrack = (5u << 8) | 0xFF;
constexpr UINT kTop = (6u << 8) | 0xFF;

[[noreturn]] void EvBenchFail(int step) {
    vexil_bench::SceneFail("event list", step);
}

struct EventListScene {
    EventListScene() {
        ITimeConvert* ts = doc->GetSeq()->GetTimeServer();
        for (int t = 0; t < kEventListTracks; ++t) {
            const std::int32_t at = doc->GetTrackCount(FALSE);
            if (FAILED(InsertMidiTrackAt(doc, at, FALSE, -1)))
                EvBenchFail(3);
            CTrack* track = doc->GetTrackById(doc->GetTrackIdAt(at, FALSE));
            CStream* stream = track ? CStream::CreateStream(track, kEventsPerTrack, 0) : nullptr;
            if (!stream)
                EvBenchFail(4);
            stream->SetStart(CXTime(ts, std::int32_t{0}));
            stream->SetLength(CXTime(ts, std::int32_t{kEventsPerTrack * 60 + 3840}), 0);
            for (int i = 0; i < kEventsPerTrack; ++i) {
                CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | (t & 15)));
                note.SetKey(static_cast<std::uint8_t>(36 + (i * 7 + t) % 60));
                note.SetVelocity(100);
                note.SetDuration(120);
                note.SetTick(i * 60 + t * 7);
                stream->InsertEventAt(stream->GetEventCount(), note);
            }
            if (CSelection* selection = doc->GetSelection())
                selection->SelectTrack(track->GetTrackId(), TRUE, 0, 0xFFFFFFFF);
        }
        Pump();
        CFrameWnd* main = program.app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kEventListWidth + 200, kEventListHeight + 300, TRUE);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_EVENT_LIST, 0);
        Pump();
        for (CView* v : doc->GetViews())
            if (auto* l = dynamic_cast<CEventView*>(v))
                list = l;
        if (!list || list->GetRowCount() != kEventListTracks * kEventsPerTrack)
            EvBenchFail(5);
        ::MoveWindow(list->GetParentFrame()->m_hWnd, 0, 0, kEventListWidth, kEventListHeight, TRUE);
        Pump();
    }

    void Pump() { program.Pump(); }

    vexil_bench::ProgramScene program{"event list"};
    CQuorvaneMFCDoc* doc = program.doc;
    CEventView* list = nullptr;
};

EventListScene& SharedEventListScene() {
    static EventListScene* scene = new EventListScene;
    return *scene;
}

void BM_EventListPageDownInTheMiddle(benchmark::State& state) {
    EventListScene& scene = SharedEventListScene();
    const int middle = scene.list->GetRowCount() / 2;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.list->OnScroll(kThumbTrack, static_cast<UINT>(middle), TRUE);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!scene.list->OnScroll(kPageDown, 0, TRUE))
            EvBenchFail(10);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kEventListFrameSeconds;
    state.counters["rows_per_page"] = scene.list->RowsPerPage();
    state.counters["events"] = scene.list->GetRowCount();
}
BENCHMARK(BM_EventListPageDownInTheMiddle)->Unit(benchmark::kMillisecond);

void BM_EventListThumbJumpTopToMiddle(benchmark::State& state) {
    EventListScene& scene = SharedEventListScene();
    const int middle = scene.list->GetRowCount() / 2;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // At the top, painted there (the cursor stands near row 0).
        scene.list->OnScroll(kTop, 0, TRUE);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!scene.list->OnScroll(kThumbTrack, static_cast<UINT>(middle), TRUE))
            EvBenchFail(11);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] =
        seconds / static_cast<double>(state.iterations()) / kEventListFrameSeconds;
    state.counters["top_row"] = scene.list->GetTopRow();
}
BENCHMARK(BM_EventListThumbJumpTopToMiddle)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
