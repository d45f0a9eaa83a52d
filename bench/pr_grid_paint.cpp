// The piano roll's note grid in the program on the offscreen platform: a project of 4 MIDI
// tracks holding 25,000 notes each (100,000 in all, one every 96 ticks on a rising and falling
// run of pitches), the piano roll opened on them by the View menu's command and its note grid
// at 1600 x 1000 pixels. Timed: a full repaint of the grid with every note in view (the ruler
// zoomed out to show all of them), and with one screenful in view (160 pixels a quarter note:
// about 100 notes of each track). frame_ratio is the time of one repaint over a 16.7 ms frame at
// 60 frames a second (goals: at most 1.0 with all notes in view, 0.1 with one screenful); a
// third case times the copy of a memory picture of that size onto the window alone. The
// program starts without a splash on a fresh configuration folder; its audio layer needs a
// JACK server (tools/jack_service.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_scene.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "interfaces/time_server.h"
#include "model/time/xtime.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/pr_note_grid.h"
#include "ui/views/midi/pr_panes.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

constexpr int kPrbTracks = 4;
constexpr int kPrbNotesPerTrack = 25000;
constexpr std::int32_t kPrbNoteStep = 96;
constexpr int kPrbWidth = 1600;
constexpr int kPrbHeight = 1000;
constexpr double kPrbFrameSeconds = 1.0 / 60.0;
// Pixels a quarter note: every note in 1600 pixels, and one screenful.
constexpr float kPrbZoomAll =
    static_cast<float>(kPrbWidth) * 960.0f / (kPrbNotesPerTrack * kPrbNoteStep + 960.0f);
constexpr float kPrbZoomScreen = 160.0f;

// The time ruler's place: a zoom the benchmark sets, from tick 0.
class PrbRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kPrbRulerClass("PrbRuler", []() -> CWnd* { return new PrbRuler; });

[[noreturn]] void PrbFail(int step) {
    vexil_bench::SceneFail("piano roll", step);
}

struct PianoRollScene {
    PianoRollScene() {
        doc = program.doc;
        CTrackViewFrame* tracks = nullptr;
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) tracks = f;
        if (!tracks || !tracks->GetTrackView()) PrbFail(3);
        for (int i = 0; i < kPrbTracks; ++i)
            if (FAILED(InsertMidiTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1))) PrbFail(4);
        Pump();
        CSeq* seq = doc->GetSeq();
        std::vector<std::int32_t> ids;
        for (int i = 0; i < doc->GetTrackCount(FALSE); ++i) {
            const std::int32_t id = doc->GetTrackIdAt(i, FALSE);
            CTrack* track = doc->GetTrackById(id);
            if (!track) PrbFail(5);
            CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
            if (!stream) PrbFail(5);
            stream->SetLength(CXTime(seq->GetTimeServer(),
                                     std::int64_t{kPrbNotesPerTrack} * kPrbNoteStep * 65536 + (std::int64_t{960} << 16)),
                              0);
            for (int n = 0; n < kPrbNotesPerTrack; ++n) {
                CEvent note(CEvent::NOTE);
                // Pitches 36..83 up and down, shifted per track.
                const int phase = n % 96;
                note.SetKey(static_cast<std::uint8_t>(36 + i * 3 + (phase < 48 ? phase : 95 - phase)));
                note.SetVelocity(100);
                note.SetDuration(kPrbNoteStep * 2);
                note.SetTick(n * kPrbNoteStep);
                stream->InsertEvent(stream->GetEventCount(), note);
            }
            stream->Resort();
            ids.push_back(id);
            tracks->GetTrackView()->SetItemSelected(id, TRUE);
        }
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kPrbRulerClass);
        CFrameWnd* main = app->GetMainFrame();
        main->ShowWindow(SW_RESTORE);
        main->MoveWindow(0, 0, kPrbWidth + 400, kPrbHeight + 400, TRUE);
        ::PostMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_PIANO_ROLL, 0);
        Pump();
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CPianoRollViewFrame*>(v->GetParentFrame())) frame = f;
        if (!frame) PrbFail(6);
        ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, kPrbWidth + 300, kPrbHeight + 200, TRUE);
        Pump();
        frame->SetCurrentTrack(ids.front());
        grid = dynamic_cast<CPianoRollView*>(frame->GetPianoRollView());
        ruler = dynamic_cast<PrbRuler*>(frame->GetTimeRuler());
        if (!grid || !ruler) PrbFail(7);
        // The grid itself at the size of the goal, whatever the splitter gave it.
        ::MoveWindow(grid->m_hWnd, 0, 0, kPrbWidth, kPrbHeight, FALSE);
        Pump();
    }

    void Pump() { program.Pump(); }

    // One full repaint of the grid at the ruler's zoom; its seconds.
    double Repaint() {
        const auto start = std::chrono::steady_clock::now();
        ::RedrawWindow(grid->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    vexil_bench::ProgramScene program{"piano roll"};
    CQuorvaneApp* app = program.app.get();
    CQuorvaneDoc* doc = nullptr;
    CPianoRollViewFrame* frame = nullptr;
    CPianoRollView* grid = nullptr;
    PrbRuler* ruler = nullptr;
};

PianoRollScene& PrbScene() {
    static PianoRollScene* scene = new PianoRollScene;
    return *scene;
}

void PrbRun(benchmark::State& state, float zoom) {
    PianoRollScene& scene = PrbScene();
    scene.ruler->zoom = zoom;
    scene.Repaint();
    double seconds = 0.0;
    for (auto _ : state)
        seconds += scene.Repaint();
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kPrbFrameSeconds;
    RECT client{};
    ::GetClientRect(scene.grid->m_hWnd, &client);
    state.counters["width"] = client.right;
    state.counters["height"] = client.bottom;
    state.counters["left_tick"] = scene.grid->TickAtX(0);
    state.counters["right_tick"] = scene.grid->GetRightTick();
}

void BM_PianoRollGridAllNotesInView(benchmark::State& state) {
    PrbRun(state, kPrbZoomAll);
}
BENCHMARK(BM_PianoRollGridAllNotesInView)->Unit(benchmark::kMillisecond);

void BM_PianoRollGridOneScreenful(benchmark::State& state) {
    PrbRun(state, kPrbZoomScreen);
}
BENCHMARK(BM_PianoRollGridOneScreenful)->Unit(benchmark::kMillisecond);

// The floor under any repaint through a memory picture: one copy of a 1600 x 1000 memory
// bitmap onto the grid's window, nothing drawn (frame_ratio as above).
void BM_PianoRollGridCopyOnly(benchmark::State& state) {
    PianoRollScene& scene = PrbScene();
    HWND grid = scene.grid->m_hWnd;
    HDC window = ::GetDC(grid);
    HDC mem = ::CreateCompatibleDC(window);
    HBITMAP bitmap = ::CreateCompatibleBitmap(window, kPrbWidth, kPrbHeight);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ::BitBlt(window, 0, 0, kPrbWidth, kPrbHeight, mem, 0, 0, SRCCOPY);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_ratio"] = seconds / static_cast<double>(state.iterations()) / kPrbFrameSeconds;
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    ::ReleaseDC(grid, window);
}
BENCHMARK(BM_PianoRollGridCopyOnly)->Unit(benchmark::kMillisecond);

}  // namespace

VEXIL_PROGRAM_BENCHMARK_MAIN()
