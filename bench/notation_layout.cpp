// Laying out and drawing rows of notation: a 1,000-bar piece on four staves, every bar sixteenth-note
// chords with accidentals, a lyric syllable on every beat of two staves and a chord symbol
// on every bar. One screen row (1,920 pixels) at measure 500, as the staff view lays out
// after a scroll; and every row of the piece at a page's width from measure 1 to the end,
// as a print job does to count its pages. The screen row is also drawn: its notes and its four
// kinds of marks in full, and the marks alone between two now times one beat apart during
// playback. The music font is built beside the benchmark;
// texts are measured on a memory device context. Offscreen Qt platform; one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "tests/fuzz/track_project.h"
#include "ui/views/notation/draw/notation_fonts.h"
#include "ui/views/notation/draw/notation_glyphs.h"
#include "ui/views/notation/draw/row_marks.h"
#include "ui/views/notation/draw/row_notes.h"
#include "ui/views/notation/frame/staff_paint.h"
#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/staff_view_settings.h"

namespace {

constexpr std::int32_t kBars = 1000;
constexpr std::int32_t kStaves = 4;
constexpr std::int32_t kBarTicks = 3840;
constexpr std::int32_t kScreenWidth = 1920;
// A letter page at 300 dots per inch less its inch of margins.
constexpr std::int32_t kPageWidth = 2250;

struct LayoutPiece {
    LayoutPiece() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        InitNameLists();
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        fontPath = platform::text::fromUtf8((exe.parent_path() / "ZrbNote.ttf").string());
        fontInstalled = AddFontResourceExW(fontPath.c_str(), FR_PRIVATE, nullptr) > 0;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
        SelectObject(dc, bitmap);

        auto set = std::make_unique<notation::TrackSet>();
        for (std::int32_t t = 0; t < kStaves; ++t) {
            CTrack* track = CTrack::CreateTrack(project.seq, t + 1, 0, 1);
            track->GetStaff().clef = notation::kClefTreble;
            CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
            stream->SetLength(CXTime(project.seq->GetTimeServer(),
                                     std::int64_t{kBarTicks} * (kBars + 1) * 65536),
                              0);
            for (std::int32_t bar = 0; bar < kBars; ++bar) {
                for (std::int32_t i = 0; i < 16; ++i) {
                    const std::int32_t tick = bar * kBarTicks + i * 240;
                    const std::int32_t root = 60 + (i * 5 + bar + t) % 12;
                    for (const std::int32_t step : {0, 4, 7}) {
                        CEvent note(CEvent::NOTE);
                        note.SetKey(static_cast<std::uint8_t>(root + step));
                        note.SetDuration(240);
                        note.SetTick(tick);
                        stream->AppendEvent(note);
                    }
                    if (i % 4 == 0 && t % 2 == 0) {
                        CEvent lyric(CEvent::LYRIC, i % 8 == 0 ? u"syl-" : u"la");
                        lyric.SetTick(tick);
                        stream->AppendEvent(lyric);
                    }
                }
                if (t == 0) {
                    CEvent chord(CEvent::CHORD, bar % 2 ? u"Am7" : u"Cmaj7");
                    chord.SetTick(bar * kBarTicks);
                    stream->AppendEvent(chord);
                }
            }
            stream->Resort();
            (*set)[t] = track;
        }
        layout.BuildStaves(std::move(set));
        layout.Project = project.seq;
        MeasureGlyphRatios(layout.Settings);
        SetDefaultFonts(layout.Settings);
        layout.Settings.TicksPerQuarter = 960;
        SetResolution(layout.Settings, 2);
        fontsBuilt = fontInstalled && fonts.Create(layout.Settings, dc, 26);
        if (fontsBuilt) {
            layout.TakeFontMetrics(fonts);
            layout.Fonts = &fonts;
            layout.MeasureDC = dc;
        }
    }

    track_fuzz::Project project;
    notation::CNotationLayout layout;
    CNotationFonts fonts;
    std::u16string fontPath;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    bool fontInstalled = false;
    bool fontsBuilt = false;
};

LayoutPiece& piece() {
    static LayoutPiece* p = new LayoutPiece;
    return *p;
}

// The piece, or null (the run marked failed) when its fonts could not be built.
LayoutPiece* readyPiece(benchmark::State& state) {
    LayoutPiece& p = piece();
    if (p.fontsBuilt)
        return &p;
    state.SkipWithError("the music font beside the benchmark could not be used");
    return nullptr;
}

void BM_LayoutRowAtMeasure500(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    LayoutPiece& p = *ready;
    std::int32_t answer = 0;
    for (auto _ : state) {
        answer = p.layout.LayoutRow(-1, 500, kScreenWidth);
        benchmark::DoNotOptimize(answer);
    }
    if (answer != -1)
        state.SkipWithError("the row was not laid out");
    state.counters["measures"] = p.layout.LastMeasure;
}
BENCHMARK(BM_LayoutRowAtMeasure500)->Unit(benchmark::kMillisecond);

// Every row from measure 1 on, each starting after the last measure of the one before.
void BM_LayoutEveryRowAtPageWidth(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    LayoutPiece& p = *ready;
    std::int32_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (std::int32_t first = 1; first <= kBars;) {
            if (p.layout.LayoutRow(-1, first, kPageWidth) != -1 || p.layout.LastMeasure < 1) {
                state.SkipWithError("a row could not be laid out");
                return;
            }
            first += p.layout.LastMeasure;
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_LayoutEveryRowAtPageWidth)->Unit(benchmark::kMillisecond);

// The staff view's state while the piece plays.
class PlayingState final : public notation::INotationViewState {
public:
    CStream* DraggedEventStream() const override { return nullptr; }
    std::int32_t DraggedEventIndex() const override { return -1; }
    bool NotesSoundNow() const override { return true; }
    bool IsEventSelected(CStream*, std::int32_t) const override { return false; }
    std::int64_t NowTime() const override { return now; }
    void ToggleNowLine(HDC, std::int32_t, std::int32_t, std::int32_t, std::int32_t) const override {}
    std::int64_t now = 0;
};

// The screen row at measure 500 and a picture of the window's width to draw it in.
struct DrawnRow {
    explicit DrawnRow(LayoutPiece& p) : piece(p) {
        piece.layout.LayoutRow(-1, 500, kScreenWidth);
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(kScreenWidth, std::max(piece.layout.TotalHeight, 1), 1, 32, nullptr);
        SelectObject(dc, bitmap);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        state.now = std::int64_t{kBarTicks} * 499;
        view.layout = &piece.layout;
        view.fonts = &piece.fonts;
        view.state = &state;
    }
    ~DrawnRow() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    void Marks(std::int64_t oldNow, std::int64_t newNow, bool force) {
        notation::DrawLyrics(view, dc, oldNow, newNow, force);
        notation::DrawExpressions(view, dc, oldNow, newNow, force);
        notation::DrawChordSymbols(view, dc, oldNow, newNow, force);
        notation::DrawPedalMarks(view, dc, oldNow, newNow, force);
    }
    LayoutPiece& piece;
    PlayingState state;
    notation::NotationView view;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
};

void BM_DrawRowAtMeasure500(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    DrawnRow row(*ready);
    const std::int64_t now = row.state.now;
    for (auto _ : state) {
        notation::DrawRowNotes(row.view, row.dc);
        row.Marks(now, now, true);
    }
    state.counters["measures"] = ready->layout.LastMeasure;
}
BENCHMARK(BM_DrawRowAtMeasure500)->Unit(benchmark::kMillisecond);

// The playback highlight's marks: a beat later than the last redraw.
void BM_RedrawMarksOneBeatOn(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    DrawnRow row(*ready);
    notation::DrawRowNotes(row.view, row.dc);
    const std::int64_t now = row.state.now;
    for (auto _ : state)
        row.Marks(now, now + 960, false);
}
BENCHMARK(BM_RedrawMarksOneBeatOn)->Unit(benchmark::kMillisecond);

// The staff view's whole paint of a 1,920 x 1,080 client area showing the row at measure 500
// from its start: header, staff lines, notes, marks and the now line. Goal: one 60 Hz frame.
struct PaintedClient {
    explicit PaintedClient(LayoutPiece& p) : row(p) {
        p.layout.ClipBeforeFirstMeasure = 1;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(kScreenWidth, 1080, 1, 32, nullptr);
        SelectObject(dc, bitmap);
        paint.width = kScreenWidth;
        paint.height = 1080;
        paint.firstMeasure = 500;
        paint.nowTime = row.state.now;
    }
    ~PaintedClient() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DrawnRow row;
    notation::StaffPaintState paint;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
};

void BM_PaintStaffViewClient(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    PaintedClient client(*ready);
    for (auto _ : state)
        notation::PaintStaffView(client.row.view, client.paint, client.dc, 0, kScreenWidth, false);
    if (client.paint.nowLineX == notation::kNoNowLine)
        state.SkipWithError("the now line was not drawn");
    state.counters["goal_ms"] = 1000.0 / 60;
}
BENCHMARK(BM_PaintStaffViewClient)->Unit(benchmark::kMillisecond);

// One step of following the now time during playback, a sixteenth on: the now line moved (two
// inversions) and the notes and marks whose colour changes redrawn. Goal: a quarter frame.
void BM_FollowNowTimeStep(benchmark::State& state) {
    LayoutPiece* ready = readyPiece(state);
    if (!ready)
        return;
    PaintedClient client(*ready);
    notation::PaintStaffView(client.row.view, client.paint, client.dc, 0, kScreenWidth, false);
    const std::int64_t start = client.row.state.now;
    std::int64_t now = start;
    for (auto _ : state) {
        const std::int64_t next = now + 240 >= start + kBarTicks * 8 ? start : now + 240;
        client.row.state.now = next;
        client.paint.nowTime = next;
        const std::int32_t x = notation::TimeToLayoutX(client.row.view, client.paint, next);
        if (x != client.paint.nowLineX) {
            if (client.paint.nowLineX != notation::kNoNowLine)
                PatBlt(client.dc, client.paint.nowLineX, 0, 1, 1080, DSTINVERT);
            if (x != notation::kNoNowLine)
                PatBlt(client.dc, x, 0, 1, 1080, DSTINVERT);
            client.paint.nowLineX = x;
        }
        notation::RedrawForNowTime(client.row.view, client.paint, client.dc, now, next, false, false);
        now = next;
    }
    state.counters["goal_ms"] = 1000.0 / 240;
}
BENCHMARK(BM_FollowNowTimeStep)->Unit(benchmark::kMillisecond);

}  // namespace
