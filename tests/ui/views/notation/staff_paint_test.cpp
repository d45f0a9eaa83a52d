// The paint pass of a staff view over a real laid-out row of a piano and a bass track: the row
// header with clefs and track labels, the now line and its toggling, the time-to-x conversion on
// the display grid, and the playback redraw that repaints only notes whose colour changes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/fuzz/track_project.h"
#include "tests/ui/views/notation/fake_notation_view_state.h"
#include "tests/ui/views/notation/notation_draw_fixture.h"
#include "ui/views/notation/frame/staff_paint.h"

namespace {

using namespace notation;

constexpr int kPaintW = 900;
constexpr int kPaintH = 400;

class StaffPaintTest : public vexil_test::NotationDrawTest {
protected:
    void SetUp() override {
        NotationDrawTest::SetUp();
        layout.Project = project.seq;
        layout.Settings.TicksPerQuarter = 960;
        SetResolution(layout.Settings, 2);
        piano = AddTrack(1, u"Piano", kClefTreble);
        bass = AddTrack(2, u"Bass", kClefBass);
        view.state = &viewState;
        paint.width = kPaintW;
        paint.height = kPaintH;
    }
    void TearDown() override {
        layout.ClearAllMeasures();
        NotationDrawTest::TearDown();
    }
    CStream* AddTrack(std::int32_t id, const WCHAR* name, std::int32_t clef) {
        CTrack* track = CTrack::CreateTrack(project.seq, id, 0, 1);
        track->SetName(CString(name));
        track->GetStaff().clef = static_cast<std::int8_t>(clef);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        stream->SetLength(CXTime(project.seq->GetTimeServer(), std::int64_t{3840 * 40} * 65536), 0);
        tracks.push_back(track);
        return stream;
    }
    void Note(CStream* stream, std::int32_t tick, std::int32_t length, std::int32_t key) {
        CEvent note(CEvent::NOTE);
        note.SetKey(static_cast<std::uint8_t>(key));
        note.SetDuration(length);
        note.SetTick(tick);
        stream->InsertEvent(stream->GetEventCount(), note);
    }
    // Shows the first `count` tracks from measure 1.
    void Show(std::size_t count) {
        auto set = std::make_unique<TrackSet>();
        for (std::size_t i = 0; i < count; ++i) (*set)[static_cast<std::int32_t>(i)] = tracks[i];
        layout.BuildStaves(std::move(set));
        layout.TakeFontMetrics(fonts);
        ASSERT_EQ(layout.LayoutRow(-1, 1, kPaintW), -1);
        ASSERT_EQ(layout.ClipBeforeFirstMeasure, 1);
    }
    struct Canvas : vexil_test::NotationCanvas {
        Canvas() : NotationCanvas(kPaintW, kPaintH, nullptr) {}
    };
    std::int32_t HeaderLeftOfFirst() const {
        const MeasureRecord& r = layout.Measures[1];
        return r.left - r.leftInset;
    }

    track_fuzz::Project project;
    std::vector<CTrack*> tracks;
    CStream* piano = nullptr;
    CStream* bass = nullptr;
    vexil_test::FakeNotationViewState viewState;
    StaffPaintState paint;
};

}  // namespace

TEST_F(StaffPaintTest, HeaderShowsClefsAndLabelsOnlyForSeveralTracks) {
    Note(piano, 0, 960, 72);
    Note(bass, 0, 1920, 43);
    Show(1);
    Canvas one;
    PaintStaffView(view, paint, one.dc, 0, kPaintW, false);
    const StaffRecord& first = layout.Staves[0];
    // The clef sits left of the first measure's header, on the staff.
    EXPECT_TRUE(one.InkIn(0, first.top - s, HeaderLeftOfFirst(), first.top + 5 * s));
    // Ink of the label band under the first staff (the treble clef's tail reaches into it).
    const auto labelInk = [&](const Canvas& c, const StaffRecord& staff) {
        int n = 0;
        for (int y = staff.top + 5 * s; y < staff.top + 7 * s; ++y)
            for (int x = 0; x < HeaderLeftOfFirst() - w / 2; ++x) n += c.Ink(x, y) ? 1 : 0;
        return n;
    };
    const int oneTrackBand = labelInk(one, first);
    // The first measure number above the staff.
    EXPECT_TRUE(one.InkIn(0, first.top - 4 * s, HeaderLeftOfFirst(), first.top - s));

    layout.ClearAllMeasures();
    Show(2);
    Canvas two;
    paint.nowLineX = kNoNowLine;
    PaintStaffView(view, paint, two.dc, 0, kPaintW, false);
    ASSERT_EQ(layout.RowCount, 2);
    const StaffRecord& upper = layout.Staves[layout.Rows[0].firstStaff];
    const StaffRecord& lower = layout.Staves[layout.Rows[1].firstStaff];
    // Two tracks: a label under each row's first staff, and both clefs.
    EXPECT_GT(labelInk(two, upper), oneTrackBand + 20) << "the label \"1: Piano\"";
    const int lowerLabel = lower.top + 5 * s;
    EXPECT_TRUE(two.InkIn(0, lowerLabel, HeaderLeftOfFirst() - w / 2, lowerLabel + std::max(lower.spaceBelow, 2 * s)));
    EXPECT_TRUE(two.InkIn(0, lower.top - s, HeaderLeftOfFirst(), lower.top + 5 * s));
}

TEST_F(StaffPaintTest, NowLineIsInvertedAndToggledBack) {
    Note(piano, 0, 3840, 72);
    Show(1);
    paint.nowTime = 1920;  // beat 3 of measure 1
    Canvas canvas;
    PaintStaffView(view, paint, canvas.dc, 0, kPaintW, false);
    const MeasureRecord& m1 = layout.Measures[1];
    const std::int32_t expected = m1.left + ((m1.wholeNoteWidth * 16 + 16) >> 5) + (w >> 1);
    ASSERT_EQ(paint.nowLineX, expected);
    // The line crosses the blank space above the staff.
    EXPECT_TRUE(canvas.Ink(paint.nowLineX, 2));
    EXPECT_FALSE(canvas.Ink(paint.nowLineX + 2, 2));
    Canvas copy;
    BitBlt(copy.dc, 0, 0, kPaintW, kPaintH, canvas.dc, 0, 0, SRCCOPY);
    ToggleNowLine(paint, canvas.dc, paint.nowLineX - 5, 0, 10, kPaintH);
    EXPECT_FALSE(canvas.Ink(paint.nowLineX, 2));
    ToggleNowLine(paint, canvas.dc, paint.nowLineX - 5, 0, 10, kPaintH);
    EXPECT_TRUE(canvas.SameAs(copy));
    // A box the line does not cross changes nothing.
    ToggleNowLine(paint, canvas.dc, paint.nowLineX + 5, 0, 10, kPaintH);
    EXPECT_TRUE(canvas.SameAs(copy));
}

TEST_F(StaffPaintTest, TimeToLayoutXRoundsToTheDisplayGrid) {
    Show(1);
    const MeasureRecord& m1 = layout.Measures[1];
    const auto xAt = [&](std::int32_t units) { return m1.left + ((m1.wholeNoteWidth * units + 16) >> 5) + (w >> 1); };
    struct Case {
        std::int64_t tick;
        std::int32_t expected;  // INT_MIN: outside the row
    };
    const Case cases[] = {
        {0, xAt(0)},
        {119, xAt(0)},                                    // first half of a sixteenth
        {121, xAt(2)},                                    // second half: the next sixteenth
        {960, xAt(8)},                                    // beat 2
        {3839, (w >> 1) + layout.Measures[2].left},       // end of the last beat: next measure
        {3840, (w >> 1) + layout.Measures[2].left},
        {std::int64_t{3840} * 39, INT_MIN},               // far beyond the row
    };
    paint.width = 100000;
    for (const Case& c : cases) EXPECT_EQ(TimeToLayoutX(view, paint, c.tick), c.expected) << c.tick;
    // Outside the visible part counts as outside.
    paint.width = kPaintW;
    paint.scrollX = xAt(8);
    EXPECT_EQ(TimeToLayoutX(view, paint, 0), INT_MIN);
}

TEST_F(StaffPaintTest, PlaybackRedrawPaintsOnlyNotesChangingColour) {
    Note(piano, 0, 960, 72);
    Note(piano, 1920, 960, 74);
    Show(1);
    Canvas canvas;
    paint.nowTime = 0;
    PaintStaffView(view, paint, canvas.dc, 0, kPaintW, false);
    Canvas before;
    BitBlt(before.dc, 0, 0, kPaintW, kPaintH, canvas.dc, 0, 0, SRCCOPY);

    // Not playing: no colour changes, nothing is redrawn.
    RedrawForNowTime(view, paint, canvas.dc, 0, 100, false, false);
    EXPECT_TRUE(canvas.SameAs(before));

    // Playing: the first note lights up in the playing colour, the second does not.
    viewState.sounding = true;
    RedrawForNowTime(view, paint, canvas.dc, 3000, 100, false, false);
    const COLORREF playing = GetColorFromTable(kColorNotePlaying);
    int lit = 0;
    const MeasureRecord& m1 = layout.Measures[1];
    const std::int32_t half = m1.left + m1.wholeNoteWidth / 2;
    for (int y = 0; y < kPaintH; ++y)
        for (int x = 0; x < half; ++x) lit += (GetPixel(canvas.dc, x, y) & 0xFFFFFF) == (playing & 0xFFFFFF);
    EXPECT_GT(lit, 10);
    int litLater = 0;
    for (int y = 0; y < kPaintH; ++y)
        for (int x = half; x < kPaintW; ++x) litLater += (GetPixel(canvas.dc, x, y) & 0xFFFFFF) == (playing & 0xFFFFFF);
    EXPECT_EQ(litLater, 0);

    // Printing only asks for a repaint afterwards.
    paint.printing = true;
    RedrawForNowTime(view, paint, canvas.dc, 100, 2000, true, false);
    EXPECT_TRUE(paint.invalidateAfterPrinting);
}
