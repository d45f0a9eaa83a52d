// One step of a clip drag over the clips pane at 1920 x 1080 with 1,000 selected clips in view
// (10 tracks of 100 one-note clips, rows of 40 pixels, 10 pixels a quarter note): a real press on
// a selected clip and a move past the drag threshold start the drag's own loop, inside which each
// iteration sends one pointer move to the pane. "SameRows" moves a quarter note left and right on
// the same row (the ghosts are only composed again over the pane's picture); "NewRows" moves one
// row down and back (every ghost is built again). Each step is timed as the drag's loop hands it
// to the pane (its drop target's move). Escape ends the drag, leaving the project as it
// was. Goal: one step within a 60 Hz frame, 16.7 ms; the counter frame_ratio is one step's time
// over that frame (goal at most 1), ghost_builds the ghost builds per step. Offscreen Qt platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "bench/track_view_rows.h"
#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_time_ruler.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/clips_drag.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

constexpr std::int64_t kBenchQuarter = std::int64_t{960} << 16;
constexpr int kClipsPaneDragTracks = 10;
constexpr int kClipsPerTrack = 100;
constexpr int kClipsPaneDragRowHeight = 40;
constexpr double kClipsPaneDragFrameSeconds = 1.0 / 60.0;

class BenchRuler final : public vexil_test::FakeTimeRuler {
public:
    double GetScale() override { return 10.0 / static_cast<double>(kBenchQuarter); }
    std::int64_t PixelToTime(int x) override { return std::int64_t{x} * kBenchQuarter / 10; }
    std::int64_t TimeToPixel(std::int64_t t) override { return (t * 10 + kBenchQuarter / 2) / kBenchQuarter; }
};

struct ClipDragScene {
    ClipDragScene() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        CSeq* seq = project.seq;
        ITimeConvert* conv = seq->GetTimeServer();
        std::vector<CStream*> clips;
        for (int t = 1; t <= kClipsPaneDragTracks; ++t) {
            CTrack* track = CTrack::CreateTrack(seq, t, 0, 1);
            project.factory.last->topology.tracks.push_back(t);
            for (int c = 0; c < kClipsPerTrack; ++c) {
                CStream* s = CStream::CreateStream(track, 1, CStream::kTrackStream);
                const std::int64_t start = std::int64_t{c} * 18 * kBenchQuarter / 10;  // 18 pixels apart
                s->SetOffset(CXTime(conv, start));
                CEvent note(CEvent::NOTE);
                note.SetTick(static_cast<std::int32_t>(start >> 16));
                note.SetKey(static_cast<std::uint8_t>(40 + c % 40));
                note.SetDuration(960);
                s->InsertEvent(0, note);
                s->SetStart(CXTime(conv, std::int64_t{0}));
                s->SetLength(CXTime(conv, kBenchQuarter * 16 / 10), 0);
                CClip* clip = nullptr;
                CClip::Create(&clip);
                s->SetClip(clip);
                clip->Release();
                s->SetName(CString(u"Clip"));
                clips.push_back(s);
            }
        }
        rows.Attach(seq, kClipsPaneDragTracks, kClipsPaneDragRowHeight);
        for (CStream* s : clips)
            rows.selection->SelectClip(s);
        top.CreateEx(0, nullptr, u"bench", WS_POPUP | WS_VISIBLE, RECT{0, 0, 1920, 1080}, nullptr, 0);
        splitter.CreateStatic(&top, 1, 1);
        view = new CClipsView;
        view->AttachLayout(&rows.document, &rows.manager, &ruler);
        view->Create(nullptr, u"clips", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1920, 1080}, &splitter,
                     CSplitterWnd::IdFromRowCol(0, 0));
        view->OnInitialUpdate();
        splitter.MoveWindow(0, 0, 1920, 1080, TRUE);
        splitter.RecalcLayout();
        view->UpdateWindow();
    }

    QWidget* W() { return platform::ui::qt::widgetOf(view->m_hWnd); }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(at), W()->mapToGlobal(QPointF(at)), button, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &e);
    }
    void Move(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton); }
    // Turns Qt's loop and hands the window layer's queued messages to their windows.
    static void Pump() {
        MSG msg;
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::processEvents();
            bool any = false;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                any = true;
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            if (!any)
                return;
        }
    }

    // Presses on the first clip of the first row, starts the drag and runs `during` inside its
    // loop; Escape then ends the drag.
    void InDrag(const std::function<void()>& during) {
        const QPoint press(8, kClipsPaneDragRowHeight / 2);
        Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton);
        Pump();
        // Once the drag's loop runs (a later turn of Qt's loop than the one queueing the move).
        auto tries = std::make_shared<int>(0);
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, during, tries, step] {
            if (!view->GetClipDragState().running && ++*tries < 1000) {
                QTimer::singleShot(1, qApp, *step);
                return;
            }
            during();
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(W(), &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(W(), &up);
            *step = nullptr;
        };
        QTimer::singleShot(0, qApp, *step);
        Move(press + QPoint(20, 0));
        Pump();  // past the threshold: the drag's loop runs inside this move
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(press), W()->mapToGlobal(QPointF(press)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(W(), &release);
        Pump();
    }

    track_fuzz::Project project;
    bench_support::TrackViewRows rows;
    BenchRuler ruler;
    CWnd top;
    CSplitterWnd splitter;
    CClipsView* view = nullptr;
};

ClipDragScene* SharedClipDragScene() {
    static ClipDragScene* scene = new ClipDragScene;
    return scene;
}

// Times drag steps alternating between the two points; answers one step's share of a frame.
void TimeDragSteps(benchmark::State& state, QPoint a, QPoint b) {
    ClipDragScene* scene = SharedClipDragScene();
    double seconds = 0.0;
    int builds = 0;
    std::size_t items = 0;
    bool ran = false;
    bool accepted = false;
    scene->InDrag([&] {
        CClipsView* view = scene->view;
        ran = view->GetClipDragState().running != FALSE;
        items = view->GetClipDragState().items.size();
        // What the drag's loop hands the pane on each pointer move: its data, naming this pane.
        QMimeData mime;
        const std::uint32_t token = view->GetPaneToken();
        mime.setData(QString::fromStdString(platform::ui::mimeTypeOfFormat(GetClipsPaneFormat())),
                     QByteArray(reinterpret_cast<const char*>(&token), sizeof token));
        COleDataObject data(&mime);
        // The pane's drop target is told of the drag entering first (in the program the track
        // view's target hands it over).
        view->OnDragEnter(&data, MK_LBUTTON, POINT{a.x(), a.y()});
        accepted = view->GetClipDragState().accepted != FALSE;
        const int before = view->GetClipDragState().ghostRebuilds;
        bool atA = true;
        for (auto _ : state) {
            atA = !atA;
            const QPoint at = atA ? a : b;
            const auto start = std::chrono::steady_clock::now();
            view->OnDragOver(&data, MK_LBUTTON, POINT{at.x(), at.y()});
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        builds = scene->view->GetClipDragState().ghostRebuilds - before;
    });
    if (!ran || !accepted) {
        state.SkipWithError(ran ? "the pane refused its own drag" : "the press started no drag");
        return;
    }
    const double steps = static_cast<double>(state.iterations());
    state.counters["frame_ratio"] = seconds / steps / kClipsPaneDragFrameSeconds;
    state.counters["ghost_builds"] = builds / steps;
    state.counters["items"] = static_cast<double>(items);
}

void BM_ClipDragStepSameRows(benchmark::State& state) {
    TimeDragSteps(state, QPoint(400, 3 * kClipsPaneDragRowHeight / 2),
                  QPoint(410, 3 * kClipsPaneDragRowHeight / 2));
}
BENCHMARK(BM_ClipDragStepSameRows)->Unit(benchmark::kMillisecond);

void BM_ClipDragStepNewRows(benchmark::State& state) {
    TimeDragSteps(state, QPoint(400, 3 * kClipsPaneDragRowHeight / 2),
                  QPoint(400, 5 * kClipsPaneDragRowHeight / 2));
}
BENCHMARK(BM_ClipDragStepNewRows)->Unit(benchmark::kMillisecond);

}  // namespace
