// The tempo window: its saved state record (golden bytes written by hand), the corner controls
// that follow the scroll bars' sizes, floating and reopening, and the position read-out.
#include "tests/ui/views/time/tempo_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/views/time/snap_dlg.h"
#include "ui/shell/quorvane_doc_template.h"

namespace {

using namespace tempo_test;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A record as the table lays it out: placement (length 44, flags 0, show 1, min/max points,
// the normal rectangle), zoom at 44, tempo units a pixel at 48, zero at 52, the outer columns'
// widths at 56 and 60, zeros to the end.
std::vector<std::uint8_t> Record(std::size_t size, std::uint32_t zoom, std::uint32_t scale, std::uint32_t w0,
                                 std::uint32_t w1) {
    std::vector<std::uint8_t> b(size, 0);
    Put32(b, 0, 44);
    Put32(b, 8, 1);
    Put32(b, 28, 10);
    Put32(b, 32, 20);
    Put32(b, 36, 810);
    Put32(b, 40, 520);
    Put32(b, 44, zoom);
    Put32(b, 48, scale);
    if (size == 72) {
        Put32(b, 56, w0);
        Put32(b, 60, w1);
    }
    return b;
}

BOOL LoadThroughFile(CTempoViewFrame* frame, const GUID& format, const std::vector<std::uint8_t>& bytes,
                     std::uint32_t length) {
    platform::com::ComPtr<IStream> stream;
    EXPECT_TRUE(SUCCEEDED(platform::com::CreateMemoryStream(stream.GetAddressOf())));
    CFile file(stream.Get());
    file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.Seek(-static_cast<std::int64_t>(bytes.size()));
    return frame->LoadState(&file, &format, length, kStateViewData);
}

class TempoFrameTest : public TempoWindowTest {
protected:
    void SetUp() override {
        TempoWindowTest::SetUp();
        NewProject();
        frame_ = Open();
        ASSERT_NE(frame_, nullptr);
    }
    int OuterWidth(int col) {
        int cur = 0, min = 0;
        frame_->GetOuterSplitter().GetColumnInfo(col, cur, min);
        return cur;
    }
    CTempoViewFrame* frame_ = nullptr;
};

TEST_F(TempoFrameTest, TheCurrentRecordRestoresZoomsPlacementAndColumns) {
    ASSERT_TRUE(LoadThroughFile(frame_, kTempoStateGuid, Record(72, 25, 40, 500, 150), 72));
    Pump();
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 25);
    EXPECT_EQ(view_->tempoPerPixel, 40);
    EXPECT_EQ(frame_->GetTempoFaderValue(), 40.0f);
    EXPECT_EQ(OuterWidth(1), 150);
    EXPECT_TRUE(frame_->IsTempoListShown());
    // Saved back: the same fields at the same offsets.
    const std::vector<std::uint8_t> saved = frame_->SavedState();
    ASSERT_EQ(saved.size(), 72u);
    EXPECT_EQ(Get32(saved, 0), 44u);
    EXPECT_EQ(Get32(saved, 44), 25u);
    EXPECT_EQ(Get32(saved, 48), 40u);
    EXPECT_EQ(Get32(saved, 52), 0u);
    EXPECT_EQ(Get32(saved, 60), static_cast<std::uint32_t>(OuterWidth(1)));
    EXPECT_EQ(Get32(saved, 64), 0u);
    EXPECT_EQ(Get32(saved, 68), 0u);
}

TEST_F(TempoFrameTest, TheOlderRecordRestoresZoomsAndLeavesTheListHidden) {
    ASSERT_TRUE(LoadThroughFile(frame_, kTempoOldStateGuid, Record(60, 30, 20, 0, 0), 60));
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 30);
    EXPECT_EQ(view_->tempoPerPixel, 20);
    EXPECT_FALSE(frame_->IsTempoListShown());
}

TEST_F(TempoFrameTest, StoredValuesOutsideTheirRangesAreClampedOrRefused) {
    struct Case {
        std::uint32_t zoom, scale;
        std::int32_t expectZoom, expectScale;
    } cases[] = {
        {150, 64, 100, 64},        // a zoom above 100 loads as 100
        {0, 0, 1, 1},              // 0 would divide by zero in every conversion
        {0xFFFFFFF6u, 0xFFFFFF00u, 1, 1},  // negative values too
        {10, 500, 10, 100},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadThroughFile(frame_, kTempoStateGuid, Record(72, c.zoom, c.scale, 600, 0), 72));
        EXPECT_EQ(view_->GetRuler()->GetZoomPx(), c.expectZoom) << c.zoom;
        EXPECT_EQ(view_->tempoPerPixel, c.expectScale) << c.scale;
    }
    // Wrong sizes, a short file and a placement of another length fail the load.
    EXPECT_FALSE(LoadThroughFile(frame_, kTempoStateGuid, Record(72, 10, 10, 0, 0), 60));
    EXPECT_FALSE(LoadThroughFile(frame_, kTempoOldStateGuid, Record(60, 10, 10, 0, 0), 72));
    EXPECT_FALSE(LoadThroughFile(frame_, kTempoStateGuid, std::vector<std::uint8_t>(40, 0), 72));
    std::vector<std::uint8_t> odd = Record(72, 10, 10, 0, 0);
    Put32(odd, 0, 40);
    EXPECT_FALSE(LoadThroughFile(frame_, kTempoStateGuid, odd, 72));
    // Another format is skipped.
    const GUID other = platform::com::guidOf("{00000000-0000-0000-0000-000000000001}");
    EXPECT_TRUE(LoadThroughFile(frame_, other, Record(72, 10, 10, 0, 0), 72));
}

TEST_F(TempoFrameTest, CornerControlsHideOnAShortBarAndReturnWhenItGrows) {
    CWnd* zoomMode = frame_->GetControl(ID_TEMPO_ZOOM_MODE);
    CWnd* fader = frame_->GetControl(ID_TEMPO_FADER);
    ASSERT_NE(zoomMode, nullptr);
    EXPECT_TRUE(::IsWindowVisible(zoomMode->m_hWnd));
    CWnd* host = frame_->GetHostWindow();
    ::MoveWindow(host->m_hWnd, 0, 0, 900, 150, TRUE);
    Pump();
    EXPECT_FALSE(::IsWindowVisible(zoomMode->m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(fader->m_hWnd));
    ::MoveWindow(host->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    EXPECT_TRUE(::IsWindowVisible(zoomMode->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(fader->m_hWnd));
}

TEST_F(TempoFrameTest, FloatedWithItsZoomsAndClosedTheNextWindowFloats) {
    Place(30, 20);
    auto* mdi = dynamic_cast<CTempoViewMDIFrame*>(frame_);
    ASSERT_NE(mdi, nullptr);
    RECT at{50, 50, 850, 550};
    mdi->FloatAt(&at);
    Pump();
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    auto* floating = dynamic_cast<CTempoViewFloatingFrame*>(frames.front());
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->GetTempoView()->tempoPerPixel, 30);
    ::SendMessageW(floating->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(Frames().empty());
    CTempoViewFrame* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(dynamic_cast<CTempoViewFloatingFrame*>(again), nullptr);
}

TEST_F(TempoFrameTest, ClosedAndReopenedByItsCommandTheZoomsReturn) {
    Place(30, 20);
    ::SendMessageW(frame_->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(Frames().empty());
    CTempoViewFrame* again = Open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRuler()->GetZoomPx(), 20);
    EXPECT_EQ(again->GetTempoView()->tempoPerPixel, 30);
    EXPECT_EQ(again->GetTempoFaderValue(), 30.0f);
    EXPECT_EQ(again->GetTimeFaderValue(), 20.0f);
}

// The faders tell the host window; the host routes the change to the graph and the ruler.
TEST_F(TempoFrameTest, TheFadersZoomTheGraphAndTheRuler) {
    Place(30, 20);
    frame_->ShowTempoZoom(30);
    CWnd* tempoFader = frame_->GetControl(ID_TEMPO_FADER);
    CWnd* timeFader = frame_->GetControl(ID_TEMPO_TIME_FADER);
    ASSERT_NE(tempoFader, nullptr);
    ASSERT_NE(timeFader, nullptr);
    // A Shift-click puts a fader back to its default: 64 tempo units a pixel, 10 pixels a
    // quarter.
    auto shiftClick = [this](CWnd* fader) {
        QWidget* w = platform::ui::qt::widgetOf(fader->m_hWnd);
        QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
        Pump();
    };
    shiftClick(tempoFader);
    EXPECT_EQ(view_->tempoPerPixel, 64);
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 20);
    shiftClick(timeFader);
    EXPECT_EQ(view_->GetRuler()->GetZoomPx(), 10);
    EXPECT_EQ(view_->tempoPerPixel, 64);
    // The ruler remembered the zoom it left.
    EXPECT_EQ(view_->GetRuler()->GetZoomHistoryDepth(), 1u);
}

TEST_F(TempoFrameTest, OneWindowAProjectAndTheReadoutFollowsThePointer) {
    EXPECT_EQ(Open(), frame_);
    EXPECT_EQ(Frames().size(), 1u);
    Place(100, 10, 40000);
    Move({20, 100});  // tick 1920, 300.00 BPM
    EXPECT_NE(frame_->GetReadoutText().Find(u"\n300.00"), -1);
    // Over the grey band below 8.00 BPM the time alone.
    Move({20, 395});
    const CString text = frame_->GetReadoutText();
    EXPECT_EQ(text.Right(1), CString(u"\n"));
}

TEST_F(TempoFrameTest, ANewWindowShowsItsFirstReadoutAtTheLastPlace) {
    Place(100, 10, 40000);
    Move({20, 100});
    ASSERT_FALSE(frame_->GetReadoutText().IsEmpty());
    // Closed and opened again, the pointer at the same place: the new window's read-out
    // appears (the last pair shown belongs to each window, not to the process).
    ::SendMessageW(frame_->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(Frames().empty());
    CTempoViewFrame* again = Open();
    ASSERT_NE(again, nullptr);
    Place(100, 10, 40000);
    Move({20, 100});
    EXPECT_NE(again->GetReadoutText().Find(u"\n300.00"), -1);
}

// The ruler's snap button on the toolbar: its face switches snapping, its arrow and a right
// click over it open the snap dialog at the button's lower left corner; OK applies the amount
// and switches snapping on, Cancel leaves both alone.
TEST_F(TempoFrameTest, TheSnapButtonsArrowAndContextMenuRunTheSnapDialogUnderIt) {
    CTimeRulerView* ruler = view_->GetRuler();
    CFlatBar* bar = frame_->GetToolBar();
    ASSERT_NE(bar, nullptr);
    const int index = bar->CommandToIndex(CTimeRulerView::kCmdSnapToggle);
    ASSERT_GE(index, 0);
    ASSERT_NE(bar->GetButtonStyle(index) & TBBS_DROPDOWN, 0u);
    RECT button{};
    bar->GetItemRect(index, &button);
    POINT corner{button.left, button.bottom};
    ::ClientToScreen(bar->m_hWnd, &corner);
    QWidget* barWidget = platform::ui::qt::widgetOf(bar->m_hWnd);
    const QPoint face(button.left + 4, (button.top + button.bottom) / 2);
    const QPoint arrow(button.right - 3, (button.top + button.bottom) / 2);

    ruler->SetSnapOn(FALSE);
    int dialogs = 0;
    POINT placed{-1, -1};
    auto answer = [&](bool ok, const char* amount) {
        vexil_test::whenModal({[&dialogs, &placed, ok, amount] {
            HWND d = dialog_input::FindEditDialog(CSnapDlg::kAmount);
            if (!d)
                return false;
            ++dialogs;
            RECT r{};
            ::GetWindowRect(d, &r);
            placed = POINT{r.left, r.top};
            if (amount) {
                const HWND list = ::GetDlgItem(d, CSnapDlg::kAmount);
                ::SetFocus(list);
                QWidget* w = platform::ui::qt::widgetOf(list);
                for (int n = ::GetWindowTextLengthW(list); n > 0; --n)
                    QTest::keyClick(w, Qt::Key_Backspace);
                QTest::keyClicks(w, amount);
            }
            dialog_input::ClickEditDialogButton(d, ok ? IDOK : IDCANCEL);
            return true;
        }});
    };

    // The face alone toggles snapping, without a dialog.
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, face);
    Pump();
    EXPECT_TRUE(ruler->GetSnapOn());
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, face);
    Pump();
    EXPECT_FALSE(ruler->GetSnapOn());
    EXPECT_EQ(dialogs, 0);

    answer(false, nullptr);
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, arrow);
    Pump();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(placed.x, corner.x);
    EXPECT_EQ(placed.y, corner.y);
    EXPECT_FALSE(ruler->GetSnapOn()) << "Cancel leaves snapping off";

    answer(true, "eighth NOTE");
    QTest::mouseClick(barWidget, Qt::LeftButton, {}, arrow);
    Pump();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(ruler->GetSnapOn());
    EXPECT_EQ(ruler->GetSnapAmount(), 480);

    // A right click over the button: the same dialog at the same corner.
    ruler->SetSnapOn(FALSE);
    placed = POINT{-1, -1};
    answer(true, "quarter NOTE");
    QTest::mouseClick(barWidget, Qt::RightButton, {}, face);
    Pump();
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(placed.x, corner.x);
    EXPECT_EQ(placed.y, corner.y);
    EXPECT_TRUE(ruler->GetSnapOn());
    EXPECT_EQ(ruler->GetSnapAmount(), 960);

    // A right click elsewhere on the toolbar opens nothing.
    const int list = bar->CommandToIndex(ID_TEMPO_LIST_TOGGLE);
    ASSERT_GE(list, 0);
    RECT other{};
    bar->GetItemRect(list, &other);
    QTest::mouseClick(barWidget, Qt::RightButton, {}, QPoint(other.left + 4, (other.top + other.bottom) / 2));
    Pump();
    EXPECT_EQ(dialogs, 3);
}

// The list's toolbar button keeps to the right end of the bar, four characters in from the
// window's edge, as the window is resized; the tool buttons stay where they are.
TEST_F(TempoFrameTest, TheListButtonSitsAtTheRightEndOfTheToolbarAtEverySize) {
    CFlatBar* bar = frame_->GetToolBar();
    ASSERT_NE(bar, nullptr);
    const int list = bar->CommandToIndex(ID_TEMPO_LIST_TOGGLE);
    ASSERT_GE(list, 1);
    const int margin = 4 * std::max(GetDisplayFonts().avgCharWidth, 1);
    RECT firstBefore{};
    bar->GetItemRect(0, &firstBefore);
    for (int width : {900, 640, 1000}) {
        ::MoveWindow(frame_->GetHostWindow()->m_hWnd, 0, 0, width, 600, TRUE);
        Pump();
        RECT host{}, button{}, first{};
        ::GetWindowRect(frame_->GetHostWindow()->m_hWnd, &host);
        bar->GetItemRect(list, &button);
        bar->GetItemRect(0, &first);
        EXPECT_EQ(button.right, (host.right - host.left) - margin) << width;
        EXPECT_EQ(first.left, firstBefore.left) << width;
    }
    // Pressed there, it still shows the list.
    RECT button{};
    bar->GetItemRect(list, &button);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    Pump();
    EXPECT_TRUE(frame_->IsTempoListShown());
}

}  // namespace
