// Clip contents in the clips pane: the marks of MIDI clips read back as pixels of the window.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <cstring>
#include <vector>

#include "tests/support/shape_events.h"
#include "ui/dialogs/base/track_colors.h"

namespace clips_view_test {
namespace {

// A MIDI clip on track 1 over [0, 16) quarters with the given events (ticks absolute).
class ClipContentsTest : public ClipsViewTest {
protected:
    // Builds the clip in the order the tests rely on: offset, events, start and length, and only
    // then the attachment to the track. Each event is inserted at the current count, so it is
    // appended and the list must already be in tick order. Event ticks run at 960 to the quarter,
    // while the length is given in quarters and scaled by kQuarter. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    CStream* MidiClip(const std::vector<CEvent>& events, double lengthQuarters = 16) {
        CStream* s = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        ITimeConvert* conv = seq->GetTimeServer();
        s->SetOffset(CXTime(conv, std::int64_t{0}));
        for (const CEvent& e : events)
            EXPECT_EQ(s->InsertEventAt(s->GetEventCount(), e), 1);
        s->SetStart(CXTime(conv, std::int64_t{0}));
        s->SetLength(CXTime(conv, static_cast<std::int64_t>(lengthQuarters * kQuarter)), 0);
        s->SetName(u"");
        vexil_test::AttachNewClip(s, -1);
        return s;
    }
    static CEvent Note(std::int32_t tick, std::uint8_t key, std::int32_t duration) {
        CEvent e(CEvent::NOTE);
        e.SetTick(tick);
        e.SetKey(key);
        e.SetDuration(duration);
        return e;
    }
    static CEvent Control(std::int32_t tick, std::int32_t number, std::int32_t value) {
        CEvent e(CEvent::CONTROL, number, value);
        e.SetTick(tick);
        return e;
    }
    static CEvent Wheel(std::int32_t tick, std::int32_t value) {
        CEvent e(CEvent::WHEEL, value);
        e.SetTick(tick);
        return e;
    }
    // The clip rectangle less a two pixel border on each side. The tests treat bottom as a row
    // that can be drawn on, which is why they take the height as bottom - top + 1.
    RECT Inner(CStream* s) {
        RECT r{};
        EXPECT_TRUE(view->GetClipRect(0, s, &r));
        return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    }
    // Marks and Body are looked up for track 1, the track MidiClip puts its clips on; a pixel of
    // the clip is compared with one or the other.
    COLORREF Marks() { return GetTrackColor(1, seq); }
    COLORREF Body() { return GetTrackColor2(1, seq); }
};

// The view shows ten pixels to the quarter from x = 0, so the note at tick 960 lasting three
// quarters covers x 10 to 40, and the one at quarter 6 covers 60 to 70.
TEST_F(ClipContentsTest, NotesAreBarsAtTheirKeysHeight) {
    CStream* s = MidiClip({Note(960, 20, 960 * 3), Note(960 * 6, 60, 960)});
    Paint();
    const RECT in = Inner(s);
    const int H = in.bottom - in.top + 1;
    for (const auto& [key, x0, x1] : {std::tuple{20, 10, 40}, std::tuple{60, 60, 70}}) {
        // The key is scaled by 1/128 of the inner height and rounded to the nearest row, counted
        // up from the bottom. With H = 64, key 20 lies 10 rows up and key 60 lies 30 rows up.
        const int y = in.bottom - static_cast<int>(key * H * 0.0078125 + 0.5);
        SCOPED_TRACE(key);
        EXPECT_EQ(Pixel(x0 + 1, y), Marks());
        EXPECT_EQ(Pixel(x1 - 1, y), Marks());
        EXPECT_EQ(Pixel(x1 + 1, y), Body()) << "the bar ends with the note";
        EXPECT_EQ(Pixel(x0 + 1, y - 1), Body()) << "a bar is one pixel high";
        EXPECT_EQ(Pixel(x0 + 1, y + 1), Body());
    }
}

// One event sits on each quarter from 1 to 8, so the marks stand ten pixels apart and cannot touch
// each other.
TEST_F(ClipContentsTest, ControllersWheelAndPressureDrawValueBarsAndTicks) {
    CEvent pressure(CEvent::CHANAFT, 32);
    pressure.SetTick(960 * 8);
    CStream* s = MidiClip({Control(960, 0, 127), Control(960 * 2, 32, 127), Control(960 * 3, 64, 127),
                           Control(960 * 4, 65, 127), Control(960 * 5, 7, 64), Wheel(960 * 6, 8192),
                           Wheel(960 * 7, 16383), pressure});
    Paint();
    const RECT in = Inner(s);
    const int H = in.bottom - in.top + 1;
    // Expected x and topmost row of each mark. The first four controllers give a tick of a quarter
    // of the height although their value is 127; volume and pressure scale by value / 128, so
    // volume 64 reaches half way. For the wheel at 16383 the offset from the centre is 8191, and
    // the rounded division brings it back to the full H / 2, which puts the top at in.top.
    const struct {
        int x;
        int top;
    } cases[] = {
        {10, in.bottom - H / 4},             // bank select
        {20, in.bottom - H / 4},             // bank select, fine
        {30, in.bottom - H / 4},             // sustain
        {40, in.bottom - H / 4},             // portamento
        {50, in.bottom - 64 * H / 128},      // volume: by its value
        {60, in.top + H / 2},                // wheel centre: from the middle
        {70, in.top + H / 2 - (H / 2 * 8191 + 4096) / 8192},  // wheel at its top
        {80, in.bottom - 32 * H / 128},      // channel pressure
    };
    // The row above the top must be body again, so a bar that is too tall fails as well as one
    // that is too short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Pixel(c.x, c.top), Marks());
        EXPECT_EQ(Pixel(c.x, in.bottom - 1), Marks()) << "down to the inner bottom";
        EXPECT_EQ(Pixel(c.x, c.top - 1), Body());
        EXPECT_EQ(Pixel(c.x + 1, c.top), Body()) << "one pixel wide";
    }
}

// Ticks 960 and 962 are 10 and 10.02 pixels from the start and both land in column 10; ticks 2880
// and 2886 share column 30 in the same way.
TEST_F(ClipContentsTest, OneValueMarkPerColumnAndOneZeroWidthNotePerColumn) {
    // Two controllers in one column: only the first. Two notes of no width in one column: one.
    CStream* s = MidiClip({Control(960, 7, 20), Control(962, 7, 100), Note(960 * 3, 40, 0), Note(962 * 3, 90, 0)});
    Paint();
    const RECT in = Inner(s);
    const int H = in.bottom - in.top + 1;
    EXPECT_EQ(Pixel(10, in.bottom - 20 * H / 128), Marks());
    EXPECT_EQ(Pixel(10, in.bottom - 100 * H / 128), Body()) << "the second controller in the column is skipped";
    const int y40 = in.bottom - static_cast<int>(40 * H * 0.0078125 + 0.5);
    const int y90 = in.bottom - static_cast<int>(90 * H * 0.0078125 + 0.5);
    EXPECT_EQ(Pixel(30, y40), Marks());
    EXPECT_EQ(Pixel(30, y90), Body()) << "the second note in the column is skipped";
}

// The duration 0x7FFFFFFF stands for a note that has not ended yet, so its bar has to stop at the
// now time and not at the end of the clip.
TEST_F(ClipContentsTest, AHeldNoteReachesTheNowLine) {
    CStream* s = MidiClip({Note(960, 50, 0x7FFFFFFF)});
    const RECT in = Inner(s);
    const int y = in.bottom - static_cast<int>(50 * (in.bottom - in.top + 1) * 0.0078125 + 0.5);
    // Now at quarter 6 is x = 60, so 55 is inside the bar and 65 beyond it; at quarter 9 the bar
    // reaches x = 90 and covers 85.
    view->SetNowTime(6 * kQuarter);
    Paint();
    EXPECT_EQ(Pixel(55, y), Marks());
    EXPECT_EQ(Pixel(65, y), Body());
    view->SetNowTime(9 * kQuarter);
    Paint();
    EXPECT_EQ(Pixel(85, y), Marks()) << "the note grows with the now time";
}

TEST_F(ClipContentsTest, ScanBackDecidesWhetherALongNoteFromTheLeftIsDrawn) {
    // A note from 1 quarter to 37 quarters; the pane shows from 20 quarters on.
    CStream* s = MidiClip({Note(960, 50, 960 * 36)}, 40);
    seq->SetNowTicks(39 * kQuarter);
    for (const int scanBack : {128, 0}) {
        SCOPED_TRACE(scanBack);
        view->SetScanBack(scanBack);
        view->OnInitialUpdate();  // the now time in the middle: the left edge near 19 quarters
        // These bounds keep the probe at x = 100 meaningful: above 2 quarters the note's start is
        // off to the left, and below 27 the probe, ten quarters further right, still falls before
        // the note's end at 37.
        ASSERT_GT(view->GetFirstVisibleTime(), 2 * kQuarter);
        ASSERT_LT(view->GetFirstVisibleTime(), 27 * kQuarter);
        Paint();
        const RECT in = Inner(s);
        const int y = in.bottom - static_cast<int>(50 * (in.bottom - in.top + 1) * 0.0078125 + 0.5);
        EXPECT_EQ(Pixel(100, y), scanBack ? Marks() : Body());
    }
}

TEST_F(ClipContentsTest, TinyClipsShowNoContents) {
    // 6 pixels wide: no marks; the same clip 8 pixels wide shows them.
    for (const double length : {0.5, 0.7}) {
        SCOPED_TRACE(length);
        // Tick 300 is about 0.31 of a quarter, inside both lengths, so the event belongs to the
        // clip each time and the width makes the difference.
        CStream* s = MidiClip({Control(300, 7, 127)}, length);
        RECT r{};
        ASSERT_TRUE(view->GetClipRect(0, s, &r));
        // The rectangle is one pixel wider than the length: 0.5 quarters give 5 + 1 and 0.7 give 7
        // + 1.
        EXPECT_EQ(r.right - r.left, length < 0.6 ? 6 : 8);
        Paint();
        const RECT in = Inner(s);
        bool any = false;
        for (int x = in.left; x < in.right; ++x)
            any = any || Pixel(x, in.bottom - 1) == Marks();
        EXPECT_EQ(any, length > 0.6);
        // Both clips start at time 0 on the same track, so the first has to go before the second
        // is made.
        CStream::DestroyStream(s);
    }
}

// Ranges are half open: the start tick is muted, the end tick is not.
TEST_F(ClipContentsTest, MuteStretchesAreTurnedIntoTickRanges) {
    CRangeSet ranges;
    EXPECT_FALSE(CClipsView::IsTickInRanges(ranges, 0));
    ranges.AddRange(100, 200);
    EXPECT_TRUE(CClipsView::IsTickInRanges(ranges, 100));
    EXPECT_TRUE(CClipsView::IsTickInRanges(ranges, 199));
    EXPECT_FALSE(CClipsView::IsTickInRanges(ranges, 200));
    EXPECT_FALSE(CClipsView::IsTickInRanges(ranges, 99));
    CClipsView::BuildMuteRanges(&ranges, nullptr);
    EXPECT_EQ(ranges.GetCount(), 0) << "cleared, nothing added without an envelope";

    // On at 1.8 s (3 quarters at 100 a minute), on again at 2.4 s (no new stretch), off at
    // 3.6 s, on at 4.8 s until the end.
    CStream* mute = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_NE(mute, nullptr);
    ITimeConvert* conv = seq->GetTimeServer();
    // Pairs of seconds and mute value. At 0.6 s to the quarter the events fall on quarters 3, 4, 6
    // and 8; 0.8 and 0.6 count as on just as 1.0 does.
    const double values[][2] = {{1.8, 1.0}, {2.4, 0.8}, {3.6, 0.0}, {4.8, 0.6}};
    for (const auto& v : values)
        ASSERT_EQ(mute->InsertEventAt(mute->GetEventCount(),
                                      vexil_test::ShapeEventOf(conv, v[0], 0, v[1], v[1], MP_CURVE_JUMP)),
                  1);
    CClipsView::BuildMuteRanges(&ranges, mute);
    ASSERT_EQ(ranges.GetCount(), 2);
    EXPECT_EQ(ranges[0].start, 960 * 3);
    EXPECT_EQ(ranges[0].end, 960 * 6);
    EXPECT_EQ(ranges[1].start, 960 * 8);
    EXPECT_EQ(ranges[1].end, 0x7FFFFFFF);

    // The same envelope as sample runs: a mute event exactly at the start decides the first run.
    std::vector<CClipsView::MuteRun> runs;
    // Without an envelope there is still one unmuted run from the start, and a closing entry that
    // marks the end position.
    CClipsView::BuildSampleMuteRuns(&runs, nullptr, 10, 500);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].value, 0.0f);
    EXPECT_EQ(runs[1].position, 500);
    std::int32_t onAt = 0;
    // Takes the sample position of the first event, so the ranges below can be set relative to it.
    mute->GetEventSamples(0, &onAt, nullptr);
    CClipsView::BuildSampleMuteRuns(&runs, mute, onAt, onAt + 1000);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].value, 1.0f);
    EXPECT_EQ(runs[0].position, onAt);
    // Four times 1.8 s is 7.2 s, past the last event. Unlike the tick ranges, the runs keep the
    // values apart, so 0.8 after 1.0 starts a run of its own.
    CClipsView::BuildSampleMuteRuns(&runs, mute, 0, onAt * 4);
    // Before the first event its value is taken; each change after it starts a run.
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[0].value, 1.0f);
    EXPECT_EQ(runs[0].position, 0);
    EXPECT_EQ(runs[1].value, 0.8f);
    EXPECT_EQ(runs[2].value, 0.0f);
    EXPECT_EQ(runs.back().position, onAt * 4);
    CStream::DestroyStream(mute);
}

}  // namespace
}  // namespace clips_view_test
