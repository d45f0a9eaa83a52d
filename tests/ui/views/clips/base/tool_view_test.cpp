// The tool-view mixin on its host: the settings it reads, points to times with snapping, range
// snapping, the rubber band drawn by inverting the host's pixels, bands from the anchor row,
// selection records as rectangles, drop targets, auto-scrolling in the splitter with the mouse
// held still, the closeness test of envelope points and measure lines.
#include <gtest/gtest.h>

#include "foundation/settings/reg_key.h"
#include "model/time/meter_map.h"
#include "platform/system/clock.h"
#include "tests/support/dib_canvas.h"
#include "tests/ui/views/clips/base/tool_host_fixture.h"
#include "ui/commands/shape_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/base/strip_size_info.h"

namespace {

using tool_host_test::kQuarter;
using tool_host_test::ToolHost;
using tool_host_test::ToolHostTest;

class ToolViewTest : public ToolHostTest {
protected:
    static SelectionRange Band(double fromQuarters, double toQuarters, int top, int bottom) {
        SelectionRange band;
        band.tStart = static_cast<std::int64_t>(fromQuarters * kQuarter);
        band.tEnd = static_cast<std::int64_t>(toQuarters * kQuarter);
        band.top = top;
        band.bottom = bottom;
        return band;
    }
    // The pixels of `before` inverted inside the rectangle, the rest kept.
    std::vector<COLORREF> InvertedIn(const std::vector<COLORREF>& before, RECT r) {
        std::vector<COLORREF> out = before;
        const int width = host->m_rcClient.right;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                COLORREF& c = out[static_cast<std::size_t>(y * width + x)];
                c = (~c) & 0xFFFFFF;
            }
        return out;
    }
};

TEST_F(ToolViewTest, NewRecordsAndTheToolViewSettings) {
    const CToolHit hit;
    EXPECT_EQ(hit.x, -1);
    EXPECT_EQ(hit.y, -1);
    EXPECT_EQ(hit.time, 0);
    EXPECT_EQ(hit.anchorRow, -1);
    EXPECT_EQ(hit.lane, 0);
    SelectionRange range = Band(1, 2, 3, 4);
    range.lane = 2;
    range.endLane = 3;
    range.laneCount = 5;
    range.Clear();
    EXPECT_EQ(range.tStart, 0);
    EXPECT_EQ(range.tEnd, 0);
    EXPECT_EQ(range.bottom, 0);
    EXPECT_EQ(range.endLane, 0);
    EXPECT_EQ(range.laneCount, 1);

    {
        ToolHost fresh;
        EXPECT_EQ(fresh.m_nHorizontalSnap, 1000);
        EXPECT_DOUBLE_EQ(fresh.m_dVerticalSnap, 0.05);
        EXPECT_EQ(fresh.m_nPressedToolId, 0);
        EXPECT_EQ(fresh.m_ptMouse.x, -1);
        EXPECT_EQ(fresh.m_ptScrollPrev.y, -1);
        EXPECT_EQ(fresh.m_pRuler, nullptr);
    }
    {
        CAppRegKey key(u"ToolView", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"HorizontalSnap", 250);
        key.SetDWord(u"VerticalSnap", 12);
    }
    {
        ToolHost stored;
        EXPECT_EQ(stored.m_nHorizontalSnap, 250);
        EXPECT_DOUBLE_EQ(stored.m_dVerticalSnap, 0.12);
    }
    CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(u"ToolView");
}

TEST_F(ToolViewTest, PointsBecomeTimesAndSnappedTimesNeverGoBelowZero) {
    ruler.snapOn = TRUE;
    ruler.snapAmount = 960;
    EXPECT_EQ(host->PointToTime(-30, FALSE), -3 * kQuarter);
    EXPECT_EQ(host->PointToTime(-30, TRUE), 0);
    EXPECT_EQ(host->PointToTime(-4, TRUE), 0) << "rounding would not reach below 0 either";
    host->m_tOrigin = 10 * kQuarter;
    EXPECT_EQ(host->PointToTime(14, FALSE), 10 * kQuarter + 14 * kQuarter / 10);
    EXPECT_EQ(host->PointToTime(14, TRUE), 11 * kQuarter);
    EXPECT_EQ(host->PointToTime(16, TRUE), 12 * kQuarter);
    host->m_pRuler = nullptr;
    EXPECT_EQ(host->PointToTime(50, TRUE), 10 * kQuarter) << "without a ruler only the origin";
}

TEST_F(ToolViewTest, RangesWidenByHalfASnapLengthByTheirFlags) {
    ruler.snapOn = TRUE;
    ruler.snapAmount = 960;
    host->m_tOrigin = 4 * kQuarter;
    struct Case {
        UINT flags;
        double start, end;                // quarters
        double snappedStart, snappedEnd;  // quarters
    };
    const Case cases[] = {
        {0, 1.6, 2.3, 2, 2},   // plain snapping
        {1, 1.6, 2.3, 1, 2},   // the start moves left by half a quarter first
        {2, 1.6, 2.3, 2, 3},   // the end moves right
        {3, 1.6, 2.3, 1, 3},   // both
        {3, -0.2, 0.2, 0, 1},  // a negative start is 0 before and after widening
    };
    for (const Case& c : cases) {
        ruler.steppedAt.clear();
        std::int64_t range[2] = {static_cast<std::int64_t>(c.start * kQuarter),
                                 static_cast<std::int64_t>(c.end * kQuarter)};
        host->SnapRange(range, c.flags);
        EXPECT_EQ(range[0], static_cast<std::int64_t>(c.snappedStart * kQuarter)) << c.flags << " " << c.start;
        EXPECT_EQ(range[1], static_cast<std::int64_t>(c.snappedEnd * kQuarter)) << c.flags << " " << c.start;
    }
    // The snap lengths are asked where the ends lie after the origin, in whole ticks.
    ruler.steppedAt.clear();
    std::int64_t range[2] = {static_cast<std::int64_t>(1.6 * kQuarter), static_cast<std::int64_t>(2.3 * kQuarter)};
    host->SnapRange(range, 3);
    EXPECT_EQ(ruler.steppedAt, (std::vector<std::int32_t>{3840 + 1536, 3840 + 2208}));
    // Snapping off: only the start's floor at 0.
    ruler.snapOn = FALSE;
    std::int64_t loose[2] = {-kQuarter, 5 * kQuarter / 3};
    host->SnapRange(loose, 3);
    EXPECT_EQ(loose[0], 0);
    EXPECT_EQ(loose[1], 5 * kQuarter / 3);
}

TEST_F(ToolViewTest, BandsInvertTheHostsPixelsAndMoveByTheirExclusiveOr) {
    const std::vector<COLORREF> before = Pixels();
    const SelectionRange a = Band(2, 6, 10, 50);  // x 20..60
    const SelectionRange b = Band(4, 9, 30, 70);  // x 40..90
    host->InvertDragRect(host, nullptr, &a);
    const std::vector<COLORREF> showingA = Pixels();
    EXPECT_EQ(showingA, InvertedIn(before, RECT{20, 10, 60, 50}));

    host->InvertDragRect(host, &a, &b);
    EXPECT_EQ(Pixels(), InvertedIn(before, RECT{40, 30, 90, 70})) << "only the new extent stays inverted";
    host->InvertDragRect(host, &a, &b);
    EXPECT_EQ(Pixels(), showingA) << "the same move again takes it back bit for bit";
    host->InvertDragRect(host, &a, &a);
    EXPECT_EQ(Pixels(), showingA) << "an empty exclusive-or inverts nothing";
    host->InvertDragRect(host, nullptr, &a);
    EXPECT_EQ(Pixels(), before);

    // Side by side, and reversed times: the same rectangles.
    const SelectionRange left = Band(1, 3, 0, 20);
    const SelectionRange right = Band(5, 3, 0, 20);
    host->InvertDragRect(host, nullptr, &left);
    host->InvertDragRect(host, &left, &right);
    EXPECT_EQ(Pixels(), InvertedIn(before, RECT{30, 0, 50, 20}));
    host->InvertDragRect(host, nullptr, &right);
    EXPECT_EQ(Pixels(), before);

    // The origin shifts the band.
    host->m_tOrigin = 2 * kQuarter;
    host->InvertDragRect(host, nullptr, &a);
    EXPECT_EQ(Pixels(), InvertedIn(before, RECT{0, 10, 40, 50}));
}

TEST_F(ToolViewTest, BandsFromTheAnchorCoverRowsAndLanes) {
    const int height = host->m_rcClient.bottom - host->m_rcClient.top;
    ASSERT_GT(height, 130);
    // Rows: 0..40 (lanes 0..20 and 20..40), 40..70, 70..90, 90..120.
    struct Case {
        int anchorRow, anchorLane, y;
        BOOL exact;
        int top, bottom;
    };
    const Case cases[] = {
        {1, 0, 100, FALSE, 40, 120},  // down to the last row: its bottom
        {2, 0, 5, FALSE, 0, 89},      // upwards: the pointer's row first
        {0, 1, 45, FALSE, 0, 69},
        {0, 1, 45, TRUE, 20, 70},     // exact: from the anchor's lane
        {1, 0, 150, FALSE, 40, 120},  // below the last row: the layout's end
        {6, 0, 45, FALSE, 40, 120},   // an anchor past the end, too
        {5, 0, 150, FALSE, 120, 120}, // both past the end: the last row's bottom
    };
    for (const Case& c : cases) {
        host->m_hit.anchorRow = c.anchorRow;
        host->m_hit.lane = c.anchorLane;
        SelectionRange out;
        host->GetBandFromAnchor(&out, c.y, c.exact);
        EXPECT_EQ(out.top, c.top) << c.anchorRow << " to y " << c.y;
        EXPECT_EQ(out.bottom, c.bottom) << c.anchorRow << " to y " << c.y;
    }
    // Exact past the end ends at the last lane of the last row.
    host->rows[3].lanes = 2;
    host->m_hit.anchorRow = 1;
    host->m_hit.lane = 0;
    SelectionRange out;
    host->GetBandFromAnchor(&out, 150, TRUE);
    EXPECT_EQ(out.top, 40);
    EXPECT_EQ(out.bottom, 120);
    // Held within the client.
    host->m_rcClient.bottom = 100;
    host->GetBandFromAnchor(&out, 150, FALSE);
    EXPECT_EQ(out.bottom, 100);
    // Without rows nothing is written.
    owner.rows = 0;
    SelectionRange untouched = Band(0, 0, 7, 9);
    host->GetBandFromAnchor(&untouched, 50, FALSE);
    EXPECT_EQ(untouched.top, 7);
    EXPECT_EQ(untouched.bottom, 9);
}

TEST_F(ToolViewTest, SelectionsBecomeRectanglesPastTheLayoutInDefaultRows) {
    SelectionRange record = Band(2, 5, 1, 5);  // rows 1 to 5 of four
    RECT r{};
    host->SelectionToRect(&r, record);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 53);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.bottom, 120 + 2 * 18);
    SetDefaultStripHeightValue(30);
    host->SelectionToRect(&r, record);
    EXPECT_EQ(r.bottom, 120 + 2 * 30);
    SetDefaultStripHeightValue(kMinimizedStripHeight);

    // Before the origin: the negative width of the difference.
    host->m_tOrigin = 4 * kQuarter;
    host->SelectionToRect(&r, record);
    EXPECT_EQ(r.left, -20);
    EXPECT_EQ(r.right, 13);

    // Lanes of a row with two.
    host->m_tOrigin = 0;
    SelectionRange lane = Band(0, 1, 0, 0);
    lane.lane = 1;
    host->SelectionToRect(&r, lane);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom, 40);
    lane.lane = 0;
    lane.laneCount = 1;
    host->SelectionToRect(&r, lane);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 20);
}

TEST_F(ToolViewTest, DropTargetsAreHeldWithinTheRows) {
    DragAnchor anchor;
    anchor.range = Band(1, 3, 0, 0);
    anchor.range.lane = 1;
    anchor.range.laneCount = 2;
    anchor.rowSpan = 2;
    anchor.grabRowOffset = 1;
    anchor.grabTimeOffset = kQuarter / 2;
    struct Case {
        int x, row;
        int top;
        double start;  // quarters
    };
    const Case cases[] = {
        {50, 2, 1, 4.5},
        {50, 0, 0, 4.5},  // above the first row
        {50, 9, 4, 4.5},  // far below the rows: held at the visible count
        {0, 2, 1, 0},     // before the start
    };
    for (const Case& c : cases) {
        SelectionRange out;
        host->DragTarget(&out, c.x, c.row, anchor, nullptr);
        EXPECT_EQ(out.top, c.top) << c.row;
        EXPECT_EQ(out.bottom, c.top + 2) << c.row;
        EXPECT_EQ(out.tStart, static_cast<std::int64_t>(c.start * kQuarter)) << c.x;
        EXPECT_EQ(out.tEnd - out.tStart, 2 * kQuarter) << c.x;
        EXPECT_EQ(out.lane, 1);
        EXPECT_EQ(out.laneCount, 2);
    }
    SelectionRange out;
    const POINT overLaneZero{50, 5};
    host->DragTarget(&out, 50, 2, anchor, &overLaneZero);
    EXPECT_EQ(out.lane, 0) << "the lane under the point";
}

TEST_F(ToolViewTest, AnchorRowsComeSmallerRowFirst) {
    host->m_hit.anchorRow = 3;
    host->m_hit.lane = 0;
    host->m_ptMouse = POINT{10, 25};
    int firstRow = -1, firstLane = -1, lastRow = -1, lastLane = -1;
    host->GetAnchorRows(&firstRow, &firstLane, &lastRow, &lastLane);
    EXPECT_EQ(firstRow, 0);
    EXPECT_EQ(firstLane, 1);
    EXPECT_EQ(lastRow, 3);
    EXPECT_EQ(lastLane, 0);
    host->m_ptMouse = POINT{10, -40};  // counts as 0
    host->m_hit.anchorRow = 0;
    host->m_hit.lane = 1;
    host->GetAnchorRows(&firstRow, nullptr, &lastRow, &lastLane);
    EXPECT_EQ(firstRow, 0);
    EXPECT_EQ(lastRow, 0);
    EXPECT_EQ(lastLane, 1) << "same row: the anchor is not first";
}

TEST_F(ToolViewTest, AutoScrollNeedsASplitterParent) {
    auto* loose = new ToolHost;
    loose->m_pRuler = &ruler;
    ASSERT_TRUE(loose->Create(nullptr, u"loose", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, &top, 77));
    loose->GetClientRect(&loose->m_rcClient);
    loose->m_ptScrollPrev = POINT{90, 10};
    EXPECT_FALSE(loose->AutoScroll(loose, POINT{150, 10}, FALSE, FALSE, 20));
    EXPECT_EQ(loose->m_tOrigin, 0);
    EXPECT_FALSE(loose->m_bAutoScrolled);
    loose->DestroyWindow();
}

TEST_F(ToolViewTest, AHeldDragPastTheRightEdgeScrollsAQuarterEveryHundredMilliseconds) {
    platform::ManualClock clock(1000);
    host->autoScrollOnDrag = true;
    host->repaintWhileScrolling = TRUE;
    const int right = host->m_rcClient.right;
    Press(QPoint(right - 40, 50));
    // The first move has no previous point; the next moves right past the edge.
    QTest::mouseMove(Widget(), QPoint(right + 5, 50));
    QTest::mouseMove(Widget(), QPoint(right + 8, 50));
    // Every move is dispatched once the clock has gone 100 ms on, so each step's wait ends.
    int dispatched = 0;
    for (int i = 0; i < 50 && dispatched < 7; ++i) {
        QCoreApplication::processEvents();
        MSG msg{};
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            continue;
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == host->GetSafeHwnd()) {
            clock.advance(100);
            ++dispatched;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    ASSERT_EQ(dispatched, 7);
    // Moves 2 to 7 scrolled: the one moving right, then five repeats of the held point.
    EXPECT_EQ(host->m_tOrigin, 6 * kQuarter);
    EXPECT_EQ(host->m_cxScrolled, -60) << "a quarter is 10 pixels";
    EXPECT_TRUE(host->m_bAutoScrolled);
    ASSERT_EQ(host->scrollTimes.size(), 6u);
    // The first step came with the move; each repeat follows its wait of 100 ms.
    for (std::size_t i = 2; i < host->scrollTimes.size(); ++i)
        EXPECT_EQ(host->scrollTimes[i] - host->scrollTimes[i - 1], 100u) << i;
    EXPECT_EQ(host->m_ptScrollPrev.x, right + 8) << "the repeats come at the held point";
    EXPECT_FALSE(host->invalidatedRows.empty());
    EXPECT_EQ(host->invalidatedRows.front(), 1) << "the row under the point is repainted";
    Release(QPoint(right + 8, 50));
}

TEST_F(ToolViewTest, AutoScrollLeftwardsAndVertically) {
    // Leftwards needs an origin after 0 and a pointer moving left at the left edge.
    host->m_tOrigin = 3 * kQuarter;
    host->m_ptMouse = POINT{5, 50};
    host->m_ptScrollPrev = POINT{10, 50};
    EXPECT_TRUE(host->AutoScroll(host, POINT{5, 50}, TRUE, FALSE, 20));
    EXPECT_EQ(host->m_tOrigin, 2 * kQuarter);
    EXPECT_EQ(host->m_cxScrolled, 10);
    host->m_tOrigin = 0;
    host->m_ptScrollPrev = POINT{10, 50};
    EXPECT_FALSE(host->AutoScroll(host, POINT{5, 50}, TRUE, FALSE, 20)) << "nothing before the start";
    // Without a previous point nothing scrolls.
    host->ResetAutoScroll();
    EXPECT_FALSE(host->AutoScroll(host, POINT{host->m_rcClient.right + 10, 50}, TRUE, FALSE, 20));

    // Vertically: above the pane a row up, the band following by a row's height.
    host->m_band = Band(0, 1, 40, 70);
    EXPECT_TRUE(host->AutoScroll(host, POINT{100, -5}, FALSE, TRUE, 20));
    EXPECT_EQ(host->rowScroll, -1);
    EXPECT_EQ(host->m_band.top, 80);
    EXPECT_EQ(host->m_band.bottom, 110);
    EXPECT_EQ(host->m_cyScrolled, 40);
    EXPECT_TRUE(host->AutoScroll(host, POINT{100, host->m_rcClient.bottom + 3}, FALSE, TRUE, 20));
    EXPECT_EQ(host->rowScroll, 0);
    EXPECT_EQ(host->m_cyScrolled, 0);
}

TEST_F(ToolViewTest, NearTheLastPointIsStrictlyWithinBothSettings) {
    ITimeConvert* converter = doc->GetSeq()->GetTimeServer();
    CShapeCache cache;
    auto node = [&](std::int32_t kind, std::int64_t samples, double value) {
        CShapeCacheItem item;
        item.id = kind;
        CXTime t(converter, std::int32_t{0});
        t.SetSamples(samples, 0);
        item.time.Set(t);
        item.value = value;
        cache.EditNodes().push_back(item);
    };
    EXPECT_FALSE(host->IsNearLastPoint(&cache, 0, 0.5)) << "no points";
    node(2, 40000, 0.5);
    node(3, 48000, 0.5);
    host->m_dVerticalSnap = 0.25;
    struct Case {
        std::int64_t samples;
        double value;
        BOOL near;
    };
    const Case cases[] = {
        {48000, 0.5, TRUE},   {48999, 0.5, TRUE},  {47001, 0.5, TRUE}, {49000, 0.5, FALSE},
        {47000, 0.5, FALSE},  {48000, 0.7, TRUE},  {48000, 0.75, FALSE}, {48000, 0.25, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host->IsNearLastPoint(&cache, c.samples, c.value), c.near) << c.samples << " " << c.value;
    node(2, 52000, 0.5);
    EXPECT_FALSE(host->IsNearLastPoint(&cache, 52000, 0.5)) << "the last point must end a shape";
    EXPECT_FALSE(host->IsNearLastPoint(nullptr, 0, 0.0));
}

TEST_F(ToolViewTest, MeasureLinesEveryMeasureOrEveryOddOneWhenNarrow) {
    CMeterMap* meters = doc->GetSeq()->GetMeterMap();
    ASSERT_NE(meters, nullptr);
    ASSERT_EQ(meters->GetTicksPerMeasureAt(0), 3840);
    const COLORREF line = GetColorFromTable(2);
    const COLORREF back = line ^ 0xFFFFFF;
    auto linesOf = [&](std::int64_t start, std::int64_t end) {
        vexil_test::DibCanvas canvas(120, 10);
        const RECT all{0, 0, 120, 10};
        canvas.dc.FillSolidRect(&all, back);
        host->DrawMeasureLines(&canvas.dc, meters, RECT{0, 0, 120, 10}, start, end);
        std::vector<int> xs;
        for (int x = 0; x < 120; ++x)
            if (canvas.dc.GetPixel(x, 5) == line) {
                xs.push_back(x);
                EXPECT_EQ(canvas.dc.GetPixel(x, 0), line) << "from the top";
                EXPECT_EQ(canvas.dc.GetPixel(x, 9), line) << "to the bottom";
            }
        return xs;
    };
    // 10 pixels a quarter: a measure is 40 pixels wide, a line at each.
    EXPECT_EQ(linesOf(0, 12 * kQuarter), (std::vector<int>{0, 40, 80}));
    EXPECT_EQ(linesOf(2 * kQuarter, 12 * kQuarter), (std::vector<int>{20, 60, 100}));
    // One pixel a quarter: 4-pixel measures, a line on measures 1, 3, 5, ...
    ruler.zoom = 1.0f;
    EXPECT_EQ(linesOf(0, 40 * kQuarter), (std::vector<int>{0, 8, 16, 24, 32, 40}));
    // Starting in measure 2 (even) begins at measure 1, left of the view.
    EXPECT_EQ(linesOf(5 * kQuarter, 40 * kQuarter), (std::vector<int>{3, 11, 19, 27, 35}));
    // Starting in measure 3 (odd) begins there.
    EXPECT_EQ(linesOf(9 * kQuarter, 40 * kQuarter), (std::vector<int>{7, 15, 23, 31}));
    // Without a ruler nothing is drawn.
    host->m_pRuler = nullptr;
    EXPECT_TRUE(linesOf(0, 12 * kQuarter).empty());
}

// A tool that sets its own cursor, or declines.
class CursorTool final : public CMouseTool {
public:
    CursorTool(CToolView* view, HCURSOR own) : CMouseTool(CMouseTool::kCropTool, own, nullptr, view) {}
    BOOL ApplyCursor(CWnd*) override {
        ++asked;
        if (!sets)
            return FALSE;
        ::SetCursor(m_hCursor);
        return TRUE;
    }
    bool sets = true;
    int asked = 0;
};

TEST_F(ToolViewTest, ToolCursorsInsideTheWindowOnly) {
    const HCURSOR cross = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_CROSS));
    const HCURSOR beam = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_IBEAM));
    const HCURSOR wait = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT));
    CursorTool tool(host, cross);
    RECT r{};
    host->GetWindowRect(&r);
    ::SetCursorPos(r.left + 30, r.top + 30);
    ::SetCursor(wait);
    host->SetToolCursor(host, &tool, beam);
    EXPECT_EQ(::GetCursor(), cross) << "the tool's own";
    tool.sets = false;
    host->SetToolCursor(host, &tool, beam);
    EXPECT_EQ(::GetCursor(), beam) << "the fallback when the tool declines";
    ::SetCursor(wait);
    ::SetCursorPos(r.right + 40, r.top + 30);
    host->SetToolCursor(host, &tool, beam);
    EXPECT_EQ(::GetCursor(), wait) << "outside the window nothing changes";
    EXPECT_EQ(tool.asked, 2);
    host->SetToolCursor(nullptr, &tool, beam);
    host->SetToolCursor(host, nullptr, beam);
    EXPECT_EQ(tool.asked, 2);
}

// Counts its destruction and the releases of the references an item holds.
struct CountedObject final : CObject {
    explicit CountedObject(int* gone) : gone(gone) {}
    ~CountedObject() override { ++*gone; }
    int* gone;
};
struct CountedRef final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 0;
};

TEST_F(ToolViewTest, ClearingDragItemsReleasesWhatTheyHold) {
    int objectsGone = 0;
    CountedRef first, second;
    for (int i = 0; i < 2; ++i) {
        DragItem item;
        item.object = std::make_unique<CountedObject>(&objectsGone);
        item.first = std::make_unique<platform::com::ComPtr<IUnknown>>(&first);
        item.second = std::make_unique<platform::com::ComPtr<IUnknown>>(&second);
        item.entries = {1, 2, 3};
        host->m_dragItems.push_back(std::move(item));
    }
    EXPECT_EQ(first.refs, 2u);
    host->ClearDragItems();
    EXPECT_TRUE(host->m_dragItems.empty());
    EXPECT_EQ(objectsGone, 2);
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(second.refs, 0u);
}

}  // namespace
