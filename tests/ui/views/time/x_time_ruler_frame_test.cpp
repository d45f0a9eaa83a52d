// The ruler in a real track view: the frame's cell (0, 1) gets it by its class name, the clips
// pane converts through it (its clips stand at their times and move with the zoom buttons), the
// zoom and left time reach the state manager and the time fader, and the column follows the now
// time while playing. The bus lanes keep the column's left time with the clips pane, and the
// ruler's row has no vertical scrolling.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/splitter.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/controls/zoomed_fader.h"
#include "ui/views/track/mains_data_view.h"

namespace {

using ruler_test::kRulerQuarter;
using ruler_test::RulerFrameTest;

TEST_F(RulerFrameTest, ClipsStandAtTheirTimesAndFollowTheZoomButtons) {
    NewProject(1);
    ASSERT_EQ(frame->GetTimeRuler(), static_cast<ITimeRuler*>(ruler));
    ASSERT_EQ(ruler->GetZoom(), 10.0f);
    NoteClip(ids[0], 8.0, 8.0);  // quarters 8 to 16: x 80 to 160 at 10 pixels a quarter
    Pump();
    RECT row{};
    ASSERT_TRUE(clips->GetRowRect(0, &row));
    const int y = row.top + (row.bottom - row.top) * 2 / 3;
    Paint(clips);
    const COLORREF empty = Pixel(clips->m_hWnd, 190, y);
    const COLORREF body = Pixel(clips->m_hWnd, 140, y);
    ASSERT_NE(body, empty) << "the clip is drawn where its time is";
    EXPECT_EQ(Pixel(clips->m_hWnd, 100, y), body);

    // The zoom-in button: 12.5 pixels a quarter, the clip now reaches x 200.
    CWnd* zoomIn = frame->GetControl(ID_TV_TIME_ZOOM_IN);
    ASSERT_NE(zoomIn, nullptr);
    QTest::mouseClick(platform::ui::qt::widgetOf(zoomIn->m_hWnd), Qt::LeftButton, {}, QPoint(3, 3));
    Pump();
    EXPECT_EQ(ruler->GetZoom(), 12.5f);
    EXPECT_EQ(clips->GetTimeScale(), ruler->GetScale());
    EXPECT_EQ(frame->GetStateManager()->GetZoom(), 12.5f) << "the state manager keeps the zoom";
    EXPECT_EQ(frame->GetStateManager()->GetLeftTime(), ruler->GetOriginTime());
    auto* fader = dynamic_cast<CZoomFader*>(frame->GetControl(ID_TV_TIME_FADER));
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->GetPos(), 12.5f);
    Paint(clips);
    EXPECT_EQ(Pixel(clips->m_hWnd, 190, y), body);
    EXPECT_EQ(Pixel(clips->m_hWnd, 230, y), empty);
}

// With the real ruler the clips pane takes presses: a click on a clip selects it, a click on
// empty space clears the selection and moves the now time to the click.
TEST_F(RulerFrameTest, TheClipsPaneSelectsByClickUnderTheRealRuler) {
    NewProject(1);
    CStream* clip = NoteClip(ids[0], 8.0, 8.0);  // x 80 to 160
    Pump();
    RECT row{};
    ASSERT_TRUE(clips->GetRowRect(0, &row));
    const int y = (row.top + row.bottom) / 2;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    ASSERT_NE(selection, nullptr);
    QWidget* pane = platform::ui::qt::widgetOf(clips->m_hWnd);
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(120, y));
    Pump();
    EXPECT_TRUE(selection->IsStreamSelected(clip));
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(320, y));  // on a barline: no snapping to tell
    Pump();
    EXPECT_FALSE(selection->IsStreamSelected(clip));
    EXPECT_EQ(seq->GetNowWholeTicks(), 32 * 960) << "the now time at the click";
}

TEST_F(RulerFrameTest, ShiftWithAZoomButtonJumpsToItsLimit) {
    NewProject(1);
    const auto click = [&](UINT id, Qt::KeyboardModifiers mods) {
        CWnd* button = frame->GetControl(id);
        ASSERT_NE(button, nullptr);
        QWidget* w = platform::ui::qt::widgetOf(button->m_hWnd);
        if (mods & Qt::ShiftModifier)
            QTest::keyPress(w, Qt::Key_Shift);
        QTest::mouseClick(w, Qt::LeftButton, mods, QPoint(3, 3));
        Pump();
        if (mods & Qt::ShiftModifier)
            QTest::keyRelease(w, Qt::Key_Shift);
        Pump();
    };
    click(ID_TV_TIME_ZOOM_IN, Qt::ShiftModifier);
    EXPECT_EQ(ruler->GetZoom(), CXTimeScale::kMaxZoom);
    click(ID_TV_TIME_ZOOM_IN, Qt::NoModifier);
    EXPECT_EQ(ruler->GetZoom(), CXTimeScale::kMaxZoom) << "nothing past the limit";
    click(ID_TV_TIME_ZOOM_OUT, Qt::NoModifier);
    EXPECT_EQ(ruler->GetZoom(), CXTimeScale::kMaxZoom * 0.8f);
    click(ID_TV_TIME_ZOOM_OUT, Qt::ShiftModifier);
    EXPECT_EQ(ruler->GetZoom(), CXTimeScale::kMinZoom);
    click(ID_TV_TIME_ZOOM_OUT, Qt::NoModifier);
    EXPECT_EQ(ruler->GetZoom(), CXTimeScale::kMinZoom);
    EXPECT_EQ(frame->GetStateManager()->GetZoom(), CXTimeScale::kMinZoom);
}

TEST_F(RulerFrameTest, ScrollingTheColumnMovesTheClipsPaneWithTheRuler) {
    NewProject(1);
    NoteClip(ids[0], 8.0, 8.0);
    Pump();
    // A thumb position of 40 quarters: both land on the same whole sample.
    ruler->OnScroll(0xFF00u | SB_THUMBPOSITION, 40 * 960, TRUE);
    clips->OnScroll(0xFF00u | SB_THUMBPOSITION, 40 * 960, TRUE);
    EXPECT_EQ(ruler->GetOriginTime(), CXTimeScale::TicksToSampleTime(seq, 40 * 960));
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    // Centring carries the clips pane along.
    ruler->CenterOnTime(100 * kRulerQuarter);
    EXPECT_EQ(ruler->GetOriginTime(), 100 * kRulerQuarter - ruler->PixelToTime(width) / 2);
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    EXPECT_EQ(frame->GetStateManager()->GetLeftTime(), 0) << "centring alone stores nothing";
    // A zoom to a range shows it from its start.
    ASSERT_TRUE(ruler->ZoomToTimeRange(4 * kRulerQuarter, 12 * kRulerQuarter));
    EXPECT_FLOAT_EQ(ruler->GetZoom(), static_cast<float>(width * 960.0) / (8 * 960));
    EXPECT_EQ(ruler->GetOriginTime(), CXTimeScale::TicksToSampleTime(seq, 4 * 960));
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    EXPECT_EQ(frame->GetStateManager()->GetZoom(), ruler->GetZoom());
    // A tick range: the same, but the state manager keeps its zoom; an empty range is refused.
    const float stored = frame->GetStateManager()->GetZoom();
    ASSERT_TRUE(ruler->ZoomToTickRange(2 * 960, 6 * 960));
    EXPECT_FLOAT_EQ(ruler->GetZoom(), static_cast<float>(width * 960.0) / (4 * 960));
    EXPECT_EQ(ruler->GetOriginTime(), CXTimeScale::TicksToSampleTime(seq, 2 * 960));
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    EXPECT_EQ(frame->GetStateManager()->GetZoom(), stored);
    EXPECT_FALSE(ruler->ZoomToTickRange(100, 100));
}

TEST_F(RulerFrameTest, PlayingPagesInTheLastTenthUnlessScrollLockOrALoopEndAhead) {
    NewProject(1);
    const std::int64_t page = ruler->PixelToTime(width);
    const std::int64_t lastTenth = page - page / 20;  // inside the last tenth
    shell::SetTransportPlaying(TRUE);

    ruler->FollowNowTime(page / 2);
    EXPECT_EQ(ruler->GetOriginTime(), 0);
    ruler->FollowNowTime(lastTenth);
    const std::int64_t back = static_cast<std::int64_t>(std::floor(static_cast<float>(page) * 0.1f + 0.5f));
    EXPECT_EQ(ruler->GetOriginTime(), CXTimeScale::TicksToSampleTime(seq, static_cast<std::int32_t>(
                                          ((lastTenth - back) >> 16) + (((lastTenth - back) >> 15) & 1))));
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());

    // An active loop whose end lies ahead in view: no paging before it wraps.
    ruler->CenterOnTime(0);
    CSeqShuttleProps loop(seq->GetShuttleProps());
    loop.flag1 = loop.flag3 = 1;
    loop.from = 0;
    loop.thru = page - 1;
    seq->SetShuttleProps(loop);
    ruler->FollowNowTime(lastTenth);
    EXPECT_EQ(ruler->GetOriginTime(), 0);
    EXPECT_EQ(ruler->GetNowTime(), lastTenth);
    loop.flag1 = loop.flag3 = 0;
    seq->SetShuttleProps(loop);

    // Scroll Lock on: the now time leaves the view and the column stays.
    QTest::keyClick(Widget(), Qt::Key_ScrollLock);
    Pump();
    ASSERT_TRUE(::GetKeyState(VK_SCROLL) & 1);
    ruler->FollowNowTime(3 * page);
    EXPECT_EQ(ruler->GetOriginTime(), 0);
    QTest::keyClick(Widget(), Qt::Key_ScrollLock);
    Pump();
    ruler->FollowNowTime(3 * page);
    EXPECT_GT(ruler->GetOriginTime(), 2 * page);
}

TEST_F(RulerFrameTest, TheClipsPaneHoldingTheCaptureKeepsTheColumnWhilePlaying) {
    NewProject(1);
    const std::int64_t page = ruler->PixelToTime(width);
    shell::SetTransportPlaying(TRUE);
    ::SetCapture(clips->m_hWnd);
    ruler->FollowNowTime(2 * page);
    EXPECT_EQ(ruler->GetOriginTime(), 0);
    ::ReleaseCapture();
    ruler->FollowNowTime(2 * page + 1);
    EXPECT_GT(ruler->GetOriginTime(), page);
}

TEST_F(RulerFrameTest, TheCommandsGridSnapsThroughTheRulersGridAndFindsMarkerPoints) {
    NewProject(1);
    ISnapGrid* grid = ruler->GetSnapGrid();
    ASSERT_NE(grid, nullptr);
    ruler->SetSnapOn(TRUE);
    ruler->SetSnapAmount(960);
    ruler->SetSnapMode(CSnapGrid::kMusical);
    EXPECT_EQ(grid->GetMode(), ISnapGrid::kMusical);
    EXPECT_EQ(grid->GetMusicalAmount(), 960);
    CXTime t(seq->GetTimeServer(), 5 * kRulerQuarter + kRulerQuarter / 3);
    grid->SnapTime(&t);
    EXPECT_EQ(t.GetTicks64(), 5 * kRulerQuarter);

    // The marker grid: the next marker point either way, none past the last.
    AddMarker(8 * kRulerQuarter, u"A");
    AddMarker(12 * kRulerQuarter, u"B");
    ruler->SetSnapMode(CSnapGrid::kMarkers);
    CXTime point;
    ASSERT_TRUE(grid->FindEventSnap(CXTime(seq->GetTimeServer(), 9 * kRulerQuarter), true, &point));
    EXPECT_EQ(point.GetTicks64(), 12 * kRulerQuarter);
    ASSERT_TRUE(grid->FindEventSnap(CXTime(seq->GetTimeServer(), 9 * kRulerQuarter), false, &point));
    EXPECT_EQ(point.GetTicks64(), 8 * kRulerQuarter);
    EXPECT_FALSE(grid->FindEventSnap(CXTime(seq->GetTimeServer(), 13 * kRulerQuarter), true, &point));
    grid->EndEventSnap();
}

// The bus lanes beside the bus strips take the column's left time whenever the ruler pushes it:
// a centring and a zoom that keeps the now time in the middle. Their now line then stands under
// the ruler's.
TEST_F(RulerFrameTest, TheBusLanesKeepTheColumnsLeftTime) {
    NewProject(1);
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(ID_TV_BUS_PANE, 0), 0);
    Pump();
    auto* buses = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1));
    ASSERT_NE(buses, nullptr);
    RECT lanes{};
    ::GetClientRect(buses->m_hWnd, &lanes);
    ASSERT_GT(lanes.bottom, 10) << "the bus pane is shown";

    ruler->CenterOnTime(200 * kRulerQuarter);
    ASSERT_GT(ruler->GetOriginTime(), 0);
    EXPECT_EQ(buses->m_tOrigin, ruler->GetOriginTime()) << "a centring";
    ruler->SetSnapOn(FALSE);
    Click(QPoint(300, rowH + rowH / 2));  // the now time, in view
    const std::int64_t now = ruler->GetNowTime();
    const std::int64_t before = ruler->GetOriginTime();
    CWnd* zoomIn = frame->GetControl(ID_TV_TIME_ZOOM_IN);
    ASSERT_NE(zoomIn, nullptr);
    QTest::mouseClick(platform::ui::qt::widgetOf(zoomIn->m_hWnd), Qt::LeftButton, {}, QPoint(3, 3));
    Pump();
    ASSERT_EQ(ruler->GetZoom(), 12.5f);
    ASSERT_NE(ruler->GetOriginTime(), before) << "the zoom keeps the now time centred";
    EXPECT_EQ(buses->m_tOrigin, ruler->GetOriginTime()) << "a zoom";
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());

    // The lanes' now line (white in XOR) stands at the ruler's x of the now time.
    Paint(buses);
    const int x = XOf(now), y = lanes.bottom / 2;
    ASSERT_GT(x, 20);
    const COLORREF beside = Pixel(buses->m_hWnd, x - 6, y);
    EXPECT_EQ(Pixel(buses->m_hWnd, x, y), beside ^ 0xFFFFFF) << "at x " << x;
    EXPECT_EQ(Pixel(buses->m_hWnd, x + 6, y), beside);
}

// The splitter keeps a vertical bar for the ruler's row; the ruler leaves it empty and disabled,
// also after something enabled it and the ruler's size changed.
TEST_F(RulerFrameTest, TheRulersRowHasNoVerticalScrolling) {
    NewProject(1);
    CWnd* bar = frame->GetInnerSplitter().GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll));
    ASSERT_NE(bar, nullptr);
    const auto range = [&] {
        int low = -1, high = -1;
        ::SendMessageW(bar->m_hWnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        return std::make_pair(low, high);
    };
    EXPECT_FALSE(::IsWindowEnabled(bar->m_hWnd));
    EXPECT_EQ(range(), std::make_pair(0, 0));

    ::EnableWindow(bar->m_hWnd, TRUE);
    ::SendMessageW(bar->m_hWnd, SBM_SETRANGE, 0, 40);
    ::ShowWindow(frame->m_hWnd, SW_RESTORE);
    ::MoveWindow(frame->m_hWnd, 0, 0, 700, 500, TRUE);
    Pump();
    RECT r{};
    ::GetClientRect(ruler->m_hWnd, &r);
    ASSERT_NE(r.right, width) << "the ruler was resized";
    EXPECT_FALSE(::IsWindowEnabled(bar->m_hWnd));
    EXPECT_EQ(range(), std::make_pair(0, 0));
}

// A drag of the time fader is one strip-size step: 33325 gives the ruler the zoom it had back and
// 33745 the dragged one, the now time (in view) staying in the middle each time, with the clips
// pane and the bus lanes on the same left time.
TEST_F(RulerFrameTest, ATimeFaderDragIsUndoneAndRedoneWithTheNowTimeKeptCentred) {
    NewProject(1);
    ruler->CenterOnTime(200 * kRulerQuarter);
    ruler->SetSnapOn(FALSE);
    Click(QPoint(300, rowH + rowH / 2));
    const std::int64_t now = ruler->GetNowTime();
    ASSERT_GT(now, 150 * kRulerQuarter);
    const auto centred = [&] {
        return std::max<std::int64_t>(0, now - ruler->PixelToTime(width / 2));
    };
    const auto command = [&](UINT id) {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    };
    auto* buses = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1));
    ASSERT_NE(buses, nullptr);

    auto* fader = dynamic_cast<CZoomFader*>(frame->GetControl(ID_TV_TIME_FADER));
    ASSERT_NE(fader, nullptr);
    QTest::mousePress(platform::ui::qt::widgetOf(fader->m_hWnd), Qt::LeftButton, {}, QPoint(2, 2));
    Pump();
    CZoomedFader* popup = fader->GetPopup();
    ASSERT_NE(popup, nullptr);
    ::UpdateWindow(popup->m_hWnd);
    const float low = fader->GetMinimum(), high = fader->GetMaximum();
    const POINT at = popup->PointOf(static_cast<float>(std::log(40.0f / low) / std::log(high / low)));
    popup->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    Pump();
    popup->SendMessage(WM_LBUTTONUP, 0, 0);
    Pump();
    ::ClipCursor(nullptr);
    const float dragged = ruler->GetZoom();
    ASSERT_GT(dragged, 30.0f);
    EXPECT_EQ(ruler->GetOriginTime(), centred());

    command(33325);
    EXPECT_EQ(ruler->GetZoom(), 10.0f) << "the zoom before the drag";
    EXPECT_EQ(ruler->GetOriginTime(), centred());
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    EXPECT_EQ(buses->m_tOrigin, ruler->GetOriginTime());
    EXPECT_EQ(fader->GetPos(), 10.0f);
    command(33745);
    EXPECT_EQ(ruler->GetZoom(), dragged);
    EXPECT_EQ(ruler->GetOriginTime(), centred());
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    EXPECT_EQ(ruler->GetNowTime(), now);
}

}  // namespace
