// A full repaint of the clips pane at 1920 x 1080: 100 tracks of 100 one-note clips each, every
// clip in view (rows of 10 pixels, clips of 1.9 quarter notes at 10 pixels a quarter note). The
// second scene fills the clips: on odd tracks MIDI clips of a note, controllers and wheel
// events, on even tracks audio clips over one wave file whose waveform picture is built first.
// Goal: one repaint within a 60 Hz frame, 16.7 ms; the counter frame_ratio is the time of one
// repaint over that frame (goal at most 1). Offscreen Qt platform; the benchmark's thread only.
// The second scene's repaint, counted by instructions (callgrind, one repaint), went from 379
// million to 249 million once the drawing layer painted one-pixel solid lines, polylines and
// cached polygons a run at a time and the pane kept its waveform pens and clip times; its CPU
// time on the shared build machine (load 18 to 21, medians of seven) from 56 to 62 ms to 39 to
// 46 ms. What is left is spread over the calls a clip makes (about 25,000 instructions a clip:
// the waveform's two polylines of 37 segments, the frame, the notches, the fills and the time
// conversions); at the rate measured one frame holds about 100 million, some 10,000 a clip.
// The pane now keeps what it painted inside each clip as a picture (clip_pictures.h) and copies
// it back while nothing the clip is painted from has changed: a repaint of the unchanged second
// scene went from 248 million instructions to about 44 million (the copy, some 1,700 a clip;
// the trim notches of the audio clips, 4,500 each; the per-clip geometry and dash look-ups as
// before). A pass that paints every clip afresh and keeps its pictures (after a scroll or a
// zoom) costs 300 million; BM_ClipsPaneFullRepaintWithContentsUnkept paints afresh and keeps
// none. Medians of five to seven runs of the same build, one core, at
// load 13 to 20: with pictures 22.7 to 31 ms (frame_ratio 1.36 to 1.88), afresh 54 to 85 ms,
// the first scene 17.6 to 22.5 ms (1.06 to 1.35); before the pictures the second scene took
// 55 ms of CPU at load 33. The goal is not met under the shared machine's load, at which one
// frame held 30 to 40 million instructions.
// Counted again per repaint (callgrind, a dump after each paint of the unchanged second scene):
// 78.8 million, of which the trim notches of the 5,000 audio clips took 24 million (two
// polygons, three lines and six pen switches each) and the copies from the pictures 20 million.
// Each notch is now drawn once into a kept stamp and copied with its untouched pixels left out,
// and no measure dash is looked for between clips too close for one: 63.8 million. Times in turns
// with the build before on one core (medians of five): at load 10 to 13, 11.1 to 16.1 ms against
// 14.7 to 18.9 ms; at load 12 to 15, 13.9 to 17.0 ms (frame_ratio 0.84 to 1.02, 0.96 the median
// of five rounds) against 16.4 to 20.8 ms. What is left is spread over the clips: the copy from
// the picture (some 2,000 instructions, half of it the DCs' look-ups), a notch's copy (2,500),
// the clip's key and rectangle (2,500), and the rows' fill and copy to the window (9 million).
// The pane now also leaves a whole track row as the last pass painted it in its back buffer while
// everything the row is painted from is unchanged (rows_left counts those rows): a repaint of the
// unchanged scene walks each row's clips for their keys without drawing and copies the rows to
// the window. Profiled (perf, the release build) before that, the repaint's time went to the
// copies from the clip pictures and the rows' copies to the window (20%), the look-ups of the
// pictures (7%), the notch stamps (7%), the rows' fills (8%) and the DCs' look-ups (7%); the
// cheaper levers among them together came to well under half, too little for the goal under
// load. Medians of five rounds of five, two pinned cores, load 11.2 to 13.8: the second scene
// 4.95 to 7.2 ms, median 5.7 ms (frame_ratio 0.30 to 0.43, median 0.34) against 14.7 ms (0.88)
// before at load 15; the first scene 3.9 to 6.0 ms (0.24 to 0.36) against 10.2 ms; afresh as
// before (38 to 59 ms: a row with no kept key is painted without the walk for its key). At load
// 17.5 to 20 (three rounds): the second scene 9.7 to 10.1 ms (0.58 to 0.61), the first 7.1 to
// 9.2 ms, afresh 61 to 67 ms. What
// is left is that walk: the clips' time conversions (the time server's reference counting
// takes a quarter), the trim notch look-ups and the key comparisons, and the rows' copies to
// the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <filesystem>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "bench/track_view_rows.h"
#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/application.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/sound_signals.h"
#include "platform/system/text.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/clip_pictures.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

constexpr std::int64_t kClipsPanePaintBenchQuarter = std::int64_t{960} << 16;
constexpr int kClipsPanePaintTracks = 100;
constexpr int kClipsPanePaintClipsPerTrack = 100;
constexpr double kClipsPanePaintFrameSeconds = 1.0 / 60.0;

// 10 pixels a quarter note from time 0.
class ClipsPanePaintBenchRuler final : public vexil_test::FakeTimeRuler {
public:
    double GetScale() override { return 10.0 / static_cast<double>(kClipsPanePaintBenchQuarter); }
    std::int64_t PixelToTime(int x) override {
        return std::int64_t{x} * kClipsPanePaintBenchQuarter / 10;
    }
    std::int64_t TimeToPixel(std::int64_t t) override {
        return (t * 10 + kClipsPanePaintBenchQuarter / 2) / kClipsPanePaintBenchQuarter;
    }
};

// One audio clip of the whole bench file, or null when the file cannot be bound.
CAudEvent* BenchAudioClip(const std::u16string& path) {
    CAudEvent* clip = CAudEvent::Create();
    CRegion block;
    if (!clip || block.BindToFile(nullptr, path.c_str()) != 1) {
        CAudEvent::Delete(clip);
        return nullptr;
    }
    clip->GetImp()->SetBlocks({block});
    return clip;
}

struct ClipsPaneScene {
    explicit ClipsPaneScene(bool contents = false) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        CSeq* seq = project.seq;
        ITimeConvert* conv = seq->GetTimeServer();
        CAudEvent* audio = nullptr;
        if (contents) {
            const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexil_bench_clips";
            std::filesystem::create_directories(folder / "pics");
            GetAudConfig().pictureDir = platform::text::fromUtf8((folder / "pics").string());
            const std::filesystem::path wave = folder / "bench.wav";
            vexil_test::WriteWave16(wave, *vexil_test::SineSound(44100, 2, 220.0, 1.2));
            audio = BenchAudioClip(platform::text::fromUtf8(wave.string()));
            if (audio) {
                audio->UpdateWaveformPicture();
                while (!CAudEvent::IsPictureRequestDone(audio->GetBlock(0).file))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        for (int t = 1; t <= kClipsPanePaintTracks; ++t) {
            CTrack* track = CTrack::CreateTrack(seq, t, 0, 1);
            project.factory.last->topology.tracks.push_back(t);
            for (int c = 0; c < kClipsPanePaintClipsPerTrack; ++c) {
                CStream* s = CStream::CreateStream(track, 1, CStream::kTrackStream);
                const std::int64_t start =
                    std::int64_t{c} * 192 * kClipsPanePaintBenchQuarter / 100;  // 19.2 pixels apart
                s->SetOffset(CXTime(conv, start));
                const auto tick = static_cast<std::int32_t>(start >> 16);
                if (contents && audio && t % 2 == 0) {
                    CEvent wave(*audio);
                    wave.SetTime(CXTime(conv, start));
                    s->InsertEvent(0, wave);
                } else {
                    CEvent note(CEvent::NOTE);
                    note.SetTick(tick);
                    note.SetKey(static_cast<std::uint8_t>(40 + c % 40));
                    note.SetDuration(960);
                    s->InsertEvent(0, note);
                    for (int e = 1; contents && e <= 6; ++e) {
                        CEvent mark = e % 3 == 0 ? CEvent(CEvent::WHEEL, 8192 + e * 500)
                                                 : CEvent(CEvent::CONTROL, 7, 20 * e);
                        mark.SetTick(tick + e * 240);
                        s->InsertEvent(s->GetEventCount(), mark);
                    }
                }
                s->SetStart(CXTime(conv, std::int64_t{0}));
                s->SetLength(CXTime(conv, kClipsPanePaintBenchQuarter * 19 / 10), 0);
                CClip* clip = nullptr;
                CClip::Create(&clip);
                s->SetClip(clip);
                clip->Release();
                s->SetName(CString(u"Clip"));
            }
        }
        rows.Attach(seq, kClipsPanePaintTracks, 10);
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
        if (audio)
            CAudEvent::Delete(audio);
    }

    track_fuzz::Project project;
    bench_support::TrackViewRows rows;
    ClipsPanePaintBenchRuler ruler;
    CWnd top;
    CSplitterWnd splitter;
    CClipsView* view = nullptr;
};

// Times full repaints of the scene's pane; answers one repaint's share of a 60 Hz frame.
double TimeFullRepaints(benchmark::State& state, ClipsPaneScene* scene) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene->view->Invalidate(FALSE);
        scene->view->UpdateWindow();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / static_cast<double>(state.iterations()) / kClipsPanePaintFrameSeconds;
}

void BM_ClipsPaneFullRepaint(benchmark::State& state) {
    static ClipsPaneScene* scene = new ClipsPaneScene;
    state.counters["frame_ratio"] = TimeFullRepaints(state, scene);
    state.counters["clips"] = kClipsPanePaintTracks * kClipsPanePaintClipsPerTrack;
}
BENCHMARK(BM_ClipsPaneFullRepaint)->Unit(benchmark::kMillisecond);

ClipsPaneScene* ContentsScene() {
    static ClipsPaneScene* scene = new ClipsPaneScene(true);
    return scene;
}

void BM_ClipsPaneFullRepaintWithContents(benchmark::State& state) {
    ClipsPaneScene* scene = ContentsScene();
    state.counters["frame_ratio"] = TimeFullRepaints(state, scene);
    state.counters["audio_pieces"] = scene->view->GetAudioPieceCount();
    state.counters["rows_waiting"] = static_cast<double>(scene->view->GetDeferredRows().GetQueuedCount());
    state.counters["from_pictures"] = static_cast<double>(scene->view->GetClipPictures().GetDrawnCount());
    state.counters["rows_left"] = static_cast<double>(scene->view->GetClipPictures().GetRowsDrawnCount());
}
BENCHMARK(BM_ClipsPaneFullRepaintWithContents)->Unit(benchmark::kMillisecond);

// The same repaint with every clip painted afresh (no kept pictures): what a repaint costs
// after a scroll or a zoom, for comparison under the same load.
void BM_ClipsPaneFullRepaintWithContentsUnkept(benchmark::State& state) {
    ClipsPaneScene* scene = ContentsScene();
    CClipPictures::SetEnabled(false);
    state.counters["frame_ratio"] = TimeFullRepaints(state, scene);
    CClipPictures::SetEnabled(true);
}
BENCHMARK(BM_ClipsPaneFullRepaintWithContentsUnkept)->Unit(benchmark::kMillisecond);

}  // namespace
