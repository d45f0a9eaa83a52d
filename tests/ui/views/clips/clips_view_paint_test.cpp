// The clips pane's paint pass, read back from the window's pixels after UpdateWindow: clip
// bodies in their colours with frames, the selected clip, muted clips and rows, labels,
// measure dashes, folder bars, the now line, and the pass's timing on the manual clock.

#include "tests/ui/views/clips/clips_view_fixture.h"

#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/streams/stream_loop_remix.h"
#include "platform/system/clock.h"
#include "ui/dialogs/base/track_colors.h"

namespace clips_view_test {
namespace {

constexpr COLORREF kPaneBack = RGB(60, 60, 60);

// A ruler that lets 0.6 s of the manual clock pass during the next conversion after it is armed.
struct SlowOnceRuler : QuarterRuler {
    platform::ManualClock* clock = nullptr;
    std::int64_t PixelToTime(int x) override {
        if (clock) {
            clock->advance(600);
            clock = nullptr;
        }
        return QuarterRuler::PixelToTime(x);
    }
};

TEST_F(ClipsViewTest, ClipBodiesTakeTheirColoursAndTheSelectedOneIsFramedInWhite) {
    CStream* plain = Clip(1, 2, 6);
    CStream* chosen = Clip(2, 2, 6);
    selection->SelectTrackId(2, TRUE);
    ASSERT_EQ(selection->SelectStream(chosen), 1);
    Paint();
    // Plain: the body in the clip's second colour, a black frame.
    EXPECT_EQ(Pixel(40, 40), GetStreamColor2(plain, -1));
    EXPECT_EQ(Pixel(20, 40), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(80, 1), RGB(0, 0, 0)) << "the frame's right side";
    // Selected: colour 92 with a white frame.
    EXPECT_EQ(Pixel(40, 90), RGB(200, 40, 40));
    EXPECT_EQ(Pixel(20, 90), RGB(255, 255, 255));
    // Outside every clip: the pane's background.
    EXPECT_EQ(Pixel(200, 40), kPaneBack);
}

TEST_F(ClipsViewTest, MutedClipsAndMutedRowsAreShaded) {
    CStream* open = Clip(1, 2, 6);
    CStream* muted = Clip(1, 12, 6);
    muted->GetClipPtr()->SetFlags(CClip::kMuted, CClip::kMuted);
    CStream* inMutedRow = Clip(2, 2, 6);
    ASSERT_EQ(Track(2)->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0) == E_FAIL ||
                  (Track(2)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser),
              true);
    Paint();
    const COLORREF body = GetStreamColor2(open, -1);
    EXPECT_EQ(Pixel(50, 50), body);
    EXPECT_NE(Pixel(150, 50), body) << "the muted clip is shaded";
    EXPECT_NE(Pixel(150, 50), GetStreamColor2(muted, -1));
    // The mute mark stands at the label's start, in black and white.
    // The mute mark stands where the label starts (shaded with the clip): dark, unlike the body.
    EXPECT_NE(Pixel(128, 3), Pixel(150, 50));
    EXPECT_LT(Pixel(128, 3) & 0xFF, Pixel(150, 50) & 0xFF) << "red of the mark against red of the body";
    // The muted row: both clip and background shaded.
    EXPECT_NE(Pixel(50, 90), GetStreamColor2(inMutedRow, -1));
    EXPECT_NE(Pixel(300, 90), kPaneBack);
    EXPECT_EQ(Pixel(300, 50), kPaneBack) << "the open row keeps its background";
}

TEST_F(ClipsViewTest, LabelsNeedFourteenPixels) {
    CStream* wide = Clip(1, 2, 10);
    CStream* narrow = Clip(1, 20, 1.2);  // 13 pixels
    wide->SetName(CString(u"WWWWWW"));
    narrow->SetName(CString(u"WWWWWW"));
    Paint();
    const COLORREF body = GetStreamColor2(wide, -1);
    auto textPixels = [&](int left, int right) {
        int n = 0;
        for (int x = left; x < right; ++x)
            for (int y = 2; y < 20; ++y)
                n += Pixel(x, y) != body && Pixel(x, y) != RGB(0, 0, 0) ? 1 : 0;
        return n;
    };
    EXPECT_GT(textPixels(25, 100), 0) << "the wide clip shows its name";
    EXPECT_EQ(textPixels(201, 212), 0) << "the narrow one shows none";
}

TEST_F(ClipsViewTest, MeasureDashesMarkEmptyMeasuresBetweenClipsButNotAfterTheLast) {
    // 4/4: a measure is 40 pixels; dashes at the middle of measures (x 20, 60, 100, ...).
    CStream* a = Clip(2, 0, 1.9);  // ends 96 ticks before the first measure's middle
    CStream* b = Clip(2, 24, 2);  // x 240..260
    ASSERT_TRUE(a && b);
    Paint();
    const int y = 60 + 20;  // the dash band of row 1: (60 + 100) / 2 - 1 .. +1
    const COLORREF dash = RGB(0, 200, 0);
    EXPECT_EQ(Pixel(60, y - 1), dash);
    EXPECT_EQ(Pixel(61, y), dash);
    EXPECT_EQ(Pixel(100, y - 1), dash);
    EXPECT_EQ(Pixel(80, y - 1), kPaneBack) << "not between the middles";
    EXPECT_EQ(Pixel(20, y - 1), kPaneBack) << "within 192 ticks of the first clip's end";
    EXPECT_EQ(Pixel(300, y - 1), kPaneBack) << "none after the last clip";
    // A selected track turns the marks inside the time selection into 1-pixel black ones.
    selection->SelectTrackId(2, TRUE);
    const CXTime from(seq->GetTimeServer(), 5 * kQuarter);
    const CXTime thru(seq->GetTimeServer(), 15 * kQuarter);
    selection->SetTimeRange(&from, &thru, 0);
    Paint();
    EXPECT_EQ(Pixel(100, y - 1), RGB(0, 0, 0));
    EXPECT_NE(Pixel(101, y - 1), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(180, y - 1), dash) << "outside the selection";
}

TEST_F(ClipsViewTest, FolderBarsMergeFromTwoPixelsOfOverlap) {
    ASSERT_EQ(manager.SetStripExpanded(0, 3, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripExpanded(0, 4, FALSE), S_OK);
    // Row 2 (the folder): x 20..41 and 40..61 overlap by 1 pixel: two bars.
    Clip(3, 2, 2);
    Clip(4, 4, 2);
    // x 100..121 and 119..140 overlap by 2 pixels: one bar.
    Clip(3, 10, 2);
    Clip(4, 11.9, 2.1);
    view->RebuildFolderRows(FALSE);
    Paint();
    EXPECT_EQ(view->GetFolderBarCount(kFolderId), 3);
    RECT bar{};
    ASSERT_EQ(view->GetFolderBarAt(110, kFolderId, &bar), 1);
    EXPECT_EQ(bar.left, 100);
    EXPECT_EQ(bar.right, 141) << "the later clip's right side";
    EXPECT_EQ(Pixel(130, 138), RGB(150, 150, 30)) << "the bar's fill at its foot, below the lanes";
    EXPECT_EQ(Pixel(130, 139), RGB(0, 0, 0)) << "its frame";
    EXPECT_EQ(Pixel(90, 120), kPaneBack);
}

TEST_F(ClipsViewTest, TheNowLineDrawnTwiceErasesItself) {
    Paint();
    const COLORREF before = Pixel(150, 30);
    CClientDC dc(view);
    view->DrawNowLine(&dc, 15 * kQuarter);
    EXPECT_NE(Pixel(150, 30), before);
    view->DrawNowLine(&dc, 15 * kQuarter);
    EXPECT_EQ(Pixel(150, 30), before);
}

TEST_F(ClipsViewTest, ASlowPassDropsFadeShadingUntilFastPaintEnds) {
    platform::ManualClock clock(1000);
    SlowOnceRuler slow;
    view->AttachLayout(&document, &manager, &slow);
    view->SetFastPaint(TRUE);
    slow.clock = &clock;
    Paint();
    EXPECT_NEAR(view->GetLastPaintSeconds(), 0.6, 1e-6);
    EXPECT_EQ(view->GetPaintDetailLevel(), 3);
    EXPECT_FALSE(view->ShadesFades());
    view->SetFastPaint(FALSE);
    EXPECT_TRUE(view->ShadesFades());
    view->AttachLayout(&document, &manager, &ruler);
}

TEST_F(ClipsViewTest, TwoPanesShareOnePenSetAndClosingOneKeepsTheOthers) {
    CWnd otherTop;
    CSplitterWnd otherSplitter;
    ASSERT_TRUE(otherTop.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    ASSERT_TRUE(otherSplitter.CreateStatic(&otherTop, 1, 1));
    const HPEN pen = CClipsView::SharedFramePen(TRUE);
    const int living = CClipsView::LivingViewCount();
    CClipsView* other = MakePane(&otherSplitter);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CClipsView::LivingViewCount(), living + 1);
    EXPECT_EQ(CClipsView::SharedFramePen(TRUE), pen);
    other->DestroyWindow();
    otherTop.DestroyWindow();
    vexil_test::pumpUi();
    EXPECT_EQ(CClipsView::LivingViewCount(), living);
    EXPECT_EQ(CClipsView::SharedFramePen(TRUE), pen) << "the first pane keeps its pens";
    CStream* chosen = Clip(2, 2, 6);
    selection->SelectTrackId(2, TRUE);
    selection->SelectStream(chosen);
    Paint();
    EXPECT_EQ(Pixel(20, 90), RGB(255, 255, 255)) << "and still draws with them";
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, ACrossfadeDrawsItsLineAndLinkedClipsTheirMark) {
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* earlier = Clip(2, 2, 6);  // x 20..81
    CStream* later = Clip(2, 6, 6);    // x 60..121
    ASSERT_EQ(earlier->SetFadeLengths(CXTime(conv, std::int64_t{0}), CXTime(conv, 2 * kQuarter)), S_OK);
    ASSERT_EQ(later->SetFadeLengths(CXTime(conv, 2 * kQuarter), CXTime(conv, std::int64_t{0})), S_OK);
    Paint();
    EXPECT_EQ(Pixel(79, 80), RGB(0, 0, 0)) << "the line 2 pixels inside the earlier clip's right side";
    EXPECT_EQ(Pixel(90, 80), GetStreamColor2(later, -1));
    // Without the earlier fade-out there is no crossfade.
    ASSERT_EQ(earlier->SetFadeLengths(CXTime(conv, std::int64_t{0}), CXTime(conv, std::int64_t{0})), S_OK);
    Paint();
    EXPECT_EQ(Pixel(79, 80), GetStreamColor2(later, -1));

    // A clip sharing its events with another carries the mark in its top-left corner.
    CStream* linked = Clip(1, 20, 6);  // x 200..261, row 0
    CStream* source = Clip(1, 30, 6);
    ASSERT_EQ(linked->ShareDataWith(source), 1);
    Paint();
    const COLORREF back = GetStreamColor2(linked, -1);
    EXPECT_EQ(Pixel(201, 2), back ^ 0xFFFFFF);
    EXPECT_EQ(Pixel(204, 2), back ^ 0xFFFFFF);
    EXPECT_EQ(Pixel(204, 3), back) << "the triangle narrows";
}

TEST_F(ClipsViewTest, ArchivedAndArmedRowsAreShadedAndHiddenRowsSkipped) {
    Track(1)->GetStrip().SetArchived(TRUE);
    Track(2)->GetStrip().recordArmed = TRUE;
    Paint();
    EXPECT_NE(Pixel(300, 30), kPaneBack) << "archived";
    EXPECT_NE(Pixel(300, 80), kPaneBack) << "armed";
    EXPECT_NE(Pixel(300, 30), Pixel(300, 80)) << "in their own shades";
    const COLORREF armed = Pixel(300, 80);
    ASSERT_EQ(manager.SetStripState(0, 1, FALSE), S_OK);
    Paint();
    EXPECT_EQ(Pixel(300, 30), armed) << "the armed row moved up";
    EXPECT_EQ(Pixel(300, 50), kPaneBack) << "the folder row below it";
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, APartialRepaintOfARowChangesOnlyTheInvalidPart) {
    CStream* s = Clip(1, 2, 20);  // x 20..221 in row 0
    Paint();
    const COLORREF before = Pixel(50, 40);
    ASSERT_EQ(before, GetStreamColor2(s, -1));
    s->SetDataAttribute2(static_cast<std::int32_t>(RGB(1, 2, 3)));
    const RECT part{100, 10, 150, 50};
    view->InvalidateRect(&part, FALSE);
    view->UpdateWindow();
    EXPECT_EQ(Pixel(120, 40), RGB(1, 2, 3)) << "inside the invalid part";
    EXPECT_EQ(Pixel(50, 40), before) << "the rest of the row is left as it was";
    EXPECT_EQ(Pixel(120, 80), kPaneBack) << "the row below is untouched";
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, TheTimeSelectionShadesTheEmptyStretchesOfSelectedTracks) {
    CStream* s = Clip(2, 8, 2);  // x 80..101, inside the selection
    selection->SelectTrackId(2, TRUE);
    const CXTime from(seq->GetTimeServer(), 5 * kQuarter);
    const CXTime thru(seq->GetTimeServer(), 15 * kQuarter);
    selection->SetTimeRange(&from, &thru, 0);
    Paint();
    EXPECT_NE(Pixel(60, 70), kPaneBack) << "selected track, inside the selection";
    EXPECT_EQ(Pixel(200, 70), kPaneBack) << "outside it";
    EXPECT_EQ(Pixel(60, 30), kPaneBack) << "a track that is not selected";
    EXPECT_EQ(Pixel(90, 70), GetStreamColor2(s, -1)) << "the clip is not shaded as empty space";
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, LoopClipsShowNotchesAtTheirRepetitions) {
    CStream* loop = Clip(1, 2, 12);  // x 20..141 in row 0
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetBeats(4);  // a repetition every 4 quarters: x 60 and 100
    remix->SetEnabled(TRUE);
    ASSERT_TRUE(loop->IsLoopEnabled());
    Paint();
    const COLORREF body = GetStreamColor2(loop, -1);
    EXPECT_EQ(Pixel(60, 2), kPaneBack) << "the top notch is cut out";
    EXPECT_EQ(Pixel(100, 2), kPaneBack);
    EXPECT_EQ(Pixel(60, 57), kPaneBack) << "and the bottom one (the clip ends at y 59)";
    EXPECT_EQ(Pixel(60, 5), RGB(0, 0, 0)) << "the notch's tip in the frame colour";
    EXPECT_EQ(Pixel(80, 2), body) << "between repetitions";
    remix->SetEnabled(FALSE);
    Paint();
    EXPECT_EQ(Pixel(60, 2), body) << "no notches without the loop";
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, AClipTrimmedAtItsStartShowsTheCut) {
    CStream* trimmed = Clip(1, 2, 8);  // its note at 2 quarters
    ASSERT_EQ(trimmed->SetAbsStart(CXTime(seq->GetTimeServer(), 3 * kQuarter)), S_OK);
    ASSERT_TRUE(trimmed->IsTrimmedAtStart());
    Paint();
    // The clip now runs x 30..101, y 1..59: the cut takes its bottom-left corner.
    EXPECT_EQ(Pixel(31, 57), kPaneBack);
    EXPECT_EQ(Pixel(33, 57), RGB(0, 0, 0)) << "the cut's edge in the frame colour";
    EXPECT_EQ(Pixel(40, 57), GetStreamColor2(trimmed, -1));
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, AClipTrimmedAtItsEndShowsTheCut) {
    CStream* trimmed = Clip(1, 2, 8);
    CEvent late(CEvent::NOTE);
    late.SetTick(9 * 960);
    ASSERT_EQ(trimmed->InsertEvent(trimmed->GetEventCount(), late), 1);
    trimmed->SetLength(CXTime(seq->GetTimeServer(), 4 * kQuarter), 0);  // ends at 6 quarters: x 61
    ASSERT_TRUE(trimmed->IsTrimmedAtEnd());
    Paint();
    // The clip runs x 20..61, y 1..59: the cut takes its bottom-right corner.
    EXPECT_EQ(Pixel(59, 57), kPaneBack);
    EXPECT_EQ(Pixel(57, 57), RGB(0, 0, 0)) << "the cut's edge in the frame colour";
    EXPECT_EQ(Pixel(50, 57), GetStreamColor2(trimmed, -1));
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

// An audio clip: its one event is audio.
CStream* ToAudio(CStream* s, std::int32_t tick) {
    s->DeleteAllEvents();
    CEvent wave(CEvent::WAVE);
    wave.SetTick(tick);
    EXPECT_EQ(s->InsertEvent(0, wave), 1);
    return s;
}

TEST_F(ClipsViewTest, AudioFadesDrawTheirLinesAndShadeUnlessPaintingIsSlow) {
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* s = ToAudio(Clip(1, 2, 20), 2 * 960);  // x 20..221, y 1..59
    if (s->GetAudioEventCount() == 0)
        GTEST_SKIP() << "an audio event cannot be made here";
    ASSERT_EQ(s->SetFadeLengths(CXTime(conv, 4 * kQuarter), CXTime(conv, std::int64_t{0})), S_OK);
    Paint();
    const COLORREF body = GetStreamColor2(s, -1);
    // The rows of column 40 where the fade line crosses it: the pixels unlike the shaded area.
    auto lineRows = [&]() {
        std::vector<int> ys;
        const COLORREF area = Pixel(40, 50);
        for (int y = 3; y <= 56; ++y)
            if (Pixel(40, y) != area)
                ys.push_back(y);
        return ys;
    };
    // Linear, from (20, 58) to (60, 2): it crosses x 40 near y 30.
    std::vector<int> ys = lineRows();
    ASSERT_FALSE(ys.empty());
    EXPECT_GE(ys.front(), 27);
    EXPECT_LE(ys.back(), 33);
    EXPECT_NE(Pixel(40, 50), body) << "the fade area is shaded";
    EXPECT_EQ(Pixel(120, 10), body) << "the rest of the clip is not";
    // Curved (level at the full end): it crosses x 40 much higher, near y 14.
    s->GetClipPtr()->SetFadeCurves(2, 0);
    Paint();
    ys = lineRows();
    ASSERT_FALSE(ys.empty());
    EXPECT_GE(ys.front(), 10);
    EXPECT_LE(ys.back(), 18);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, AfterASlowPassTheNextPaintLeavesFadesUnshaded) {
    ITimeConvert* conv = seq->GetTimeServer();
    CStream* s = ToAudio(Clip(1, 2, 20), 2 * 960);
    ASSERT_GT(s->GetAudioEventCount(), 0);
    ASSERT_EQ(s->SetFadeLengths(CXTime(conv, 4 * kQuarter), CXTime(conv, std::int64_t{0})), S_OK);
    const COLORREF body = GetStreamColor2(s, -1);
    platform::ManualClock clock(1000);
    SlowOnceRuler slow;
    view->AttachLayout(&document, &manager, &slow);
    slow.clock = &clock;
    Paint();  // 0.6 s: detail level 3
    EXPECT_NE(Pixel(40, 50), body) << "this pass still shaded";
    Paint();
    EXPECT_EQ(Pixel(40, 50), body) << "the next one drops the fade shading";
    view->SetFastPaint(FALSE);
    Paint();
    EXPECT_NE(Pixel(40, 50), body) << "full detail again";
    view->AttachLayout(&document, &manager, &ruler);
}

TEST_F(ClipsViewTest, AnAudioClipExtendedBeforeItsAudioMarksWhereTheSoundBegins) {
    CStream* s = ToAudio(Clip(1, 4, 8), 4 * 960);  // audio from 4 quarters
    ASSERT_GT(s->GetAudioEventCount(), 0);
    s->SetStart(CXTime(seq->GetTimeServer(), -2 * kQuarter));  // the clip now starts at 2 quarters
    ASSERT_EQ(view->GetClipStartTicks(s), 2 * kQuarter);
    Paint();
    const COLORREF mark = colours.GetColorFromTable(28);
    EXPECT_EQ(Pixel(40, 30), mark) << "the stem at the audio's first sample";
    EXPECT_EQ(Pixel(42, 55), mark) << "the foot of the triangle";
    EXPECT_NE(Pixel(30, 30), mark);
    // A loop clip repeats its audio: no mark.
    CStreamLoopRemix* remix = s->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetBeats(4);
    remix->SetEnabled(TRUE);
    Paint();
    EXPECT_NE(Pixel(40, 30), mark) << "a loop clip";
    remix->SetEnabled(FALSE);
    // Trimmed inside its audio instead: no mark.
    s->SetStart(CXTime(seq->GetTimeServer(), std::int64_t{0}));
    Paint();
    EXPECT_NE(Pixel(40, 30), mark);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, WithoutClipContentsBodiesTakeTheirFirstColour) {
    {
        CAppRegKey key(u"Track View", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"DrawClipContents", 0);
    }
    CWnd otherTop;
    CSplitterWnd otherSplitter;
    ASSERT_TRUE(otherTop.CreateEx(0, nullptr, u"flat", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 100}, nullptr, 0));
    ASSERT_TRUE(otherSplitter.CreateStatic(&otherTop, 1, 1));
    CClipsView* flat = MakePane(&otherSplitter);
    {
        CAppRegKey key(u"Track View", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"DrawClipContents", 1);
    }
    ASSERT_NE(flat, nullptr);
    CStream* s = Clip(1, 2, 6);
    flat->Invalidate(FALSE);
    flat->UpdateWindow();
    HDC dc = ::GetDC(flat->GetSafeHwnd());
    const COLORREF body = ::GetPixel(dc, 40, 30);
    ::ReleaseDC(flat->GetSafeHwnd(), dc);
    EXPECT_EQ(body, GetStreamColor(s, -1));
    Paint();
    EXPECT_EQ(Pixel(40, 30), GetStreamColor2(s, -1)) << "the pane made with contents on";
    flat->DestroyWindow();
    otherTop.DestroyWindow();
    vexil_test::pumpUi();
}

}  // namespace
}  // namespace clips_view_test
