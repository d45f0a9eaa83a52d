// The navigator's painted picture: background, clip fills by selection and freeze, the shading of
// a selected time range, trim marks, locked clips left out, the rectangle and the now line.

#include "model/streams/stream_loop_remix.h"
#include "ui/dialogs/base/track_colors.h"

#include "tests/ui/views/clips/mini_clips_fixture.h"

namespace mini_clips_test {
namespace {

class MiniClipsPaintTest : public MiniClipsTest {
protected:
    // The rectangle out of the way: rows 5 and 6, late in the project (which ends at 60).
    void SetUp() override {
        MiniClipsTest::SetUp();
        pane.left = 44 * kQuarter;
        pane.right = 52 * kQuarter;
        pane.first = 5;
        pane.last = 6;
    }
    // The middle of a clip's band on a row (level 2: 7-pixel rows).
    COLORREF Inside(double quarter, int row) { return Pixel(X(static_cast<std::int64_t>(quarter * kQuarter)), row * 7 + 3); }
    static int Rgb(COLORREF c) { return static_cast<int>(c & 0xFFFFFF); }
};

TEST_F(MiniClipsPaintTest, ClipsFillByTheirColourSelectionAndFreeze) {
    CStream* a = Clip(1, 2, 10);
    CStream* b = Clip(2, 2, 10);
    Clip(3, 2, 10)->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    Clip(4, 40, 20);  // sets the project's length
    Refresh();
    const COLORREF back = colours.GetColorFromTable(CMiniClipsView::kColorBackground);
    EXPECT_EQ(Rgb(Pixel(X(30 * kQuarter), 3)), Rgb(back)) << "nothing on row 0 at 30 quarters";
    const COLORREF own = Inside(6, 0);
    EXPECT_TRUE(own == GetStreamColor(a, -1) || own == GetStreamColor2(a, -1));
    EXPECT_EQ(Rgb(Inside(6, 2)), Rgb(back)) << "a locked clip does not appear";
    EXPECT_TRUE(view->LastPaintCompleted());

    // Track 2's strip frozen: its clips take colour 148.
    Track(2)->GetStrip().freezeState = 1;
    Paint();
    EXPECT_EQ(Rgb(Inside(6, 1)), Rgb(colours.GetColorFromTable(CMiniClipsView::kColorFrozenTrack)));

    // The clip's events selected on a selected track: colour 92.
    selection->SelectTrackId(1, TRUE);
    selection->SelectEvent(a, 0);
    const CXTime from(seq->GetTimeServer(), std::int64_t{0}), thru(seq->GetTimeServer(), 50 * kQuarter);
    selection->SetTimeRange(&from, &thru, 0);
    Paint();
    EXPECT_EQ(Rgb(Inside(6, 0)), Rgb(colours.GetColorFromTable(CMiniClipsView::kColorSelectedClip)));
    (void)b;
}

TEST_F(MiniClipsPaintTest, ASelectedTracksEmptyTimeRangeIsShadedOneDotInTwo) {
    Clip(1, 30, 10);
    Clip(4, 40, 20);
    Refresh();
    selection->SelectTrackId(2, TRUE);
    const CXTime from(seq->GetTimeServer(), 4 * kQuarter), thru(seq->GetTimeServer(), 20 * kQuarter);
    selection->SetTimeRange(&from, &thru, 0);
    Paint();
    auto blackIn = [&](int x0, int x1, int y) {
        int black = 0;
        for (int x = x0; x < x1; ++x)
            black += Rgb(Pixel(x, y)) == 0 ? 1 : 0;
        return black;
    };
    const int a = X(4 * kQuarter) + 1, b = X(20 * kQuarter) - 1;
    ASSERT_GT(b - a, 4);
    const int dots = blackIn(a, b, 7 + 3);
    EXPECT_GE(dots, (b - a) / 2 - 1) << "one dot in two on the selected row";
    EXPECT_LE(dots, (b - a) / 2 + 1);
    EXPECT_EQ(blackIn(a, b, 14 + 3), 0) << "track 3 is not selected";
    EXPECT_EQ(blackIn(X(22 * kQuarter), X(28 * kQuarter), 7 + 3), 0) << "outside the range";
}

TEST_F(MiniClipsPaintTest, AClipInASelectedTimeRangeIsShadedWithSparseDots) {
    Clip(1, 4, 12);
    Clip(4, 40, 20);
    Refresh();
    // Black dots inside the clip's band on row 0 (rows of 7 pixels; the outline left out).
    const int a = X(5 * kQuarter), b = X(15 * kQuarter);
    ASSERT_GT(b - a, 10);
    auto black = [&] {
        int n = 0;
        for (int y = 1; y <= 5; ++y)
            for (int x = a; x < b; ++x)
                n += Rgb(Pixel(x, y)) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(black(), 0) << "no shading without a selection";
    // The track and a time range over the clip selected, none of its events: shading B.
    selection->SelectTrackId(1, TRUE);
    const CXTime from(seq->GetTimeServer(), std::int64_t{0}), thru(seq->GetTimeServer(), 50 * kQuarter);
    selection->SetTimeRange(&from, &thru, 0);
    Paint();
    const int dots = black();
    const int area = 5 * (b - a);
    EXPECT_GT(dots, 0) << "the clip is shaded";
    EXPECT_LT(dots, area / 4) << "sparser than the empty range's one dot in two";
}

TEST_F(MiniClipsPaintTest, ATrimmedStartGetsATriangleAtTheBottomLeftCorner) {
    CStream* s = Clip(1, 8, 8);
    Clip(4, 40, 20);
    s->SetStart(CXTime(seq->GetTimeServer(), 2 * kQuarter));  // the first note now lies before the clip
    ASSERT_TRUE(s->IsTrimmedAtStart());
    Refresh();
    const int left = X(10 * kQuarter);
    // The filled triangle's inside takes the background brush (colour 139) at the bottom corner.
    const COLORREF corner = Pixel(left + 1, 6);
    EXPECT_NE(Rgb(corner), Rgb(Inside(13, 0)));
    // Without trimming the corner is the clip's fill.
    s->SetStart(CXTime(seq->GetTimeServer(), std::int64_t{0}));
    Paint();
    EXPECT_EQ(Rgb(Pixel(X(8 * kQuarter) + 2, 5)), Rgb(Inside(12, 0)));
}

TEST_F(MiniClipsPaintTest, ALoopingClipHasNotchesAtItsRepetitionsAndNoTrimMarks) {
    CStream* loop = Clip(1, 4, 12);
    Clip(4, 40, 20);
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetBeats(4);  // repetitions at 8 and 12 quarters
    remix->SetEnabled(TRUE);
    ASSERT_TRUE(loop->IsLoopEnabled());
    Refresh();
    const COLORREF back = colours.GetColorFromTable(CMiniClipsView::kColorBackground);
    const COLORREF fill = Inside(10, 0);
    ASSERT_NE(Rgb(fill), Rgb(back));
    EXPECT_EQ(Rgb(Pixel(X(8 * kQuarter), 1)), Rgb(back)) << "the top notch is cut out";
    EXPECT_EQ(Rgb(Pixel(X(12 * kQuarter), 1)), Rgb(back));
    EXPECT_EQ(Rgb(Pixel(X(10 * kQuarter), 1)), Rgb(fill)) << "between repetitions";
    remix->SetEnabled(FALSE);
    Paint();
    EXPECT_EQ(Rgb(Pixel(X(8 * kQuarter), 1)), Rgb(fill)) << "no notches without the loop";
}

TEST_F(MiniClipsPaintTest, TheRectangleIsNeverSmallerThanSixBySixBeforeItsShrink) {
    pane.left = pane.right = 10 * kQuarter;
    pane.first = pane.last = 2;
    Clip(4, 40, 20);
    Refresh();
    const RECT r = Frame();
    EXPECT_EQ(r.right - r.left, 4);
    EXPECT_GE(r.bottom - r.top, 4);
    const COLORREF frame = colours.GetColorFromTable(CMiniClipsView::kColorRectangle);
    EXPECT_EQ(Rgb(Pixel(r.left - 1, r.top + 2)), Rgb(frame)) << "outline one pixel outside";
    // A wide extent is drawn from the mirror's times and rows.
    pane.ZoomToTimeRange(4 * kQuarter, 20 * kQuarter);
    pane.ZoomRows(1, 3);
    Paint();
    EXPECT_EQ(Frame().left, X(4 * kQuarter) + 1);
    EXPECT_EQ(Frame().right, X(20 * kQuarter) - 1);
    EXPECT_EQ(Frame().top, 7 + 1);
    EXPECT_EQ(Frame().bottom, 21 + 7 + 1 - 1);
}

TEST_F(MiniClipsPaintTest, TheNowLineInvertedTwiceErasesItself) {
    Clip(4, 40, 20);
    Refresh();
    const int x = X(12 * kQuarter);
    const COLORREF before = Pixel(x, 50);
    {
        CClientDC dc(view);
        view->DrawNowLine(&dc, 12 * kQuarter);
    }
    EXPECT_NE(Rgb(Pixel(x, 50)), Rgb(before));
    {
        CClientDC dc(view);
        view->DrawNowLine(&dc, 12 * kQuarter);
    }
    EXPECT_EQ(Rgb(Pixel(x, 50)), Rgb(before));
}

TEST_F(MiniClipsPaintTest, ANowHintWithinOnePixelDrawsNothing) {
    Clip(4, 40, 20);
    Refresh();
    auto hint = [&](std::int64_t ticks) {
        view->OnUpdate(nullptr, CMiniClipsView::kHintNow, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(ticks)));
    };
    hint(960 * 10);
    const int x = X(10 * kQuarter);
    const COLORREF line = Pixel(x, 60);
    ASSERT_NE(Rgb(line), Rgb(colours.GetColorFromTable(CMiniClipsView::kColorBackground)));
    // Less than a pixel later: the old line stays where it is, no second line is drawn.
    hint(960 * 10 + 1);
    EXPECT_EQ(Rgb(Pixel(x, 60)), Rgb(line));
    EXPECT_EQ(view->GetNowTime(), (std::int64_t{960} * 10 + 1) << 16);
    // A move of whole pixels erases the old line and draws the new one.
    hint(960 * 20);
    EXPECT_EQ(Rgb(Pixel(x, 60)), Rgb(colours.GetColorFromTable(CMiniClipsView::kColorBackground)));
    EXPECT_EQ(Rgb(Pixel(X(20 * kQuarter), 60)), Rgb(line));
}

TEST_F(MiniClipsPaintTest, AFolderRowShowsItsTracksSpansOnlyBesideAClipsPane) {
    Clip(5, 4, 4);
    Clip(6, 6, 6);  // overlaps: one span 4..12
    Clip(6, 20, 2);
    Clip(4, 40, 20);
    Refresh();
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    ASSERT_TRUE(view->GetFolderSpans(kFolderId, &spans));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], std::make_pair(4 * kQuarter, 12 * kQuarter));
    EXPECT_FALSE(view->GetFolderSpans(999, &spans));
    const COLORREF folder = colours.GetColorFromTable(CMiniClipsView::kColorFolder);
    EXPECT_EQ(Rgb(Pixel(X(9 * kQuarter), 4 * 7 + 3)), Rgb(folder));
    // Without a track view's clips pane the folder row stays empty and the paint still ends.
    Link(true, false);
    Paint();
    EXPECT_NE(Rgb(Pixel(X(9 * kQuarter), 4 * 7 + 3)), Rgb(folder));
    EXPECT_TRUE(view->LastPaintCompleted());
    const COLORREF back = colours.GetColorFromTable(CMiniClipsView::kColorBackground);
    EXPECT_NE(Rgb(Inside(21, 6)), Rgb(back)) << "the rows below the folder were drawn and copied";
}

}  // namespace
}  // namespace mini_clips_test
