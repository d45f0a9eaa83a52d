// The clips pane's tools in the real track view: the tool commands choose the active tools with
// their check marks (the scrub, split, zoom and mute tools the pane makes, the others put into its
// map as recording stand-ins), a command for an absent tool changes nothing, Escape reaches the
// key-aware tools before the pane ends its band, the timers go to their tools and the
// envelope tool's timer 1 never outlives its tick, a right click cycles a dragged band's axes,
// a tool that cancels inside its own move handler leaves the count of running handlers at 0,
// and the time tip skips the move after one the crop tool handled.

#include "tests/ui/views/clips/clips_input_fixture.h"

#include <map>

#include "platform/system/clock.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"
#include "tests/support/cmd_ui_probe.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "ui/shell/main_frame.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/envelope_tool.h"

namespace clips_input_test {
namespace {

class ClipsViewToolsTest : public ClipsInputTest {
protected:
    // The stand-ins of the tools whose classes are not built: envelope, crop, fade, zoom, mute.
    void AddStandIns() {
        for (int id : {CMouseTool::kEnvelopeTool, CMouseTool::kCropTool, CMouseTool::kFadeTool, CMouseTool::kZoomTool,
                       CMouseTool::kMuteTool}) {
            auto tool = std::make_unique<RecordingTool>(id, &log_);
            tools_[id] = tool.get();
            pane_->SetTool(std::move(tool));
        }
    }
    void Command(UINT id) {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    int Checked(UINT id) {
        vexil_test::CmdUIProbe probe;
        probe.m_nID = id;
        main_->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        return probe.checked;
    }
    CBmpBtn* HeaderButton(UINT id) {
        auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame_->GetTrackPropsHeaderView());
        return header ? header->GetButton(id) : nullptr;
    }
    // The identifiers of the active tools, ascending.
    std::vector<int> Active() {
        std::vector<int> out;
        for (int id = 1; id <= 64; id <<= 1)
            if (CMouseTool* t = pane_->GetTool(id); t && t->IsActive())
                out.push_back(id);
        return out;
    }
    std::vector<std::pair<int, char>> log_;
    std::map<int, RecordingTool*> tools_;
};

TEST_F(ClipsViewToolsTest, ToolCommandsChooseTheActiveToolsWithTheirCheckMarks) {
    // The pane makes the envelope, scrub, split, zoom, mute, crop and fade tools, envelope, crop
    // and fade active; the mute command puts the mute tool on top of them, and a second one goes
    // back to them.
    ASSERT_NE(dynamic_cast<CScrubTool*>(pane_->GetTool(CMouseTool::kScrubTool)), nullptr);
    ASSERT_NE(dynamic_cast<CSplitTool*>(pane_->GetTool(CMouseTool::kSplitTool)), nullptr);
    ASSERT_NE(dynamic_cast<CZoomTool*>(pane_->GetTool(CMouseTool::kZoomTool)), nullptr);
    ASSERT_NE(dynamic_cast<CMuteTool*>(pane_->GetTool(CMouseTool::kMuteTool)), nullptr);
    ASSERT_NE(dynamic_cast<CEnvelopeTool*>(pane_->GetTool(CMouseTool::kEnvelopeTool)), nullptr);
    const std::vector<int> defaults{CMouseTool::kEnvelopeTool, CMouseTool::kCropTool, CMouseTool::kFadeTool};
    EXPECT_EQ(Active(), defaults);
    Command(CClipsView::kCmdMuteTool);
    EXPECT_EQ(Active(), (std::vector<int>{CMouseTool::kEnvelopeTool, CMouseTool::kCropTool, CMouseTool::kFadeTool,
                                          CMouseTool::kMuteTool}));
    EXPECT_EQ(Checked(CClipsView::kCmdMuteTool), 1);
    Command(CClipsView::kCmdMuteTool);
    EXPECT_EQ(Active(), defaults);
    EXPECT_EQ(Checked(CClipsView::kCmdMuteTool), 0);

    AddStandIns();
    // A wide strip column, so that the header has room for its tool buttons.
    frame_->GetInnerSplitter().SetColumnInfo(0, 600, 10);
    frame_->GetInnerSplitter().RecalcLayout();
    Pump();
    struct Step {
        UINT command;
        std::vector<int> active;
        UINT checkedOn;  // the one tool command whose check mark is on (0: none)
    };
    const std::vector<Step> steps = {
        {CClipsView::kCmdDefaultTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},
        {CClipsView::kCmdSplitTool, {16}, CClipsView::kCmdSplitTool},
        {CClipsView::kCmdSplitTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},  // twice: back to the default
        {CClipsView::kCmdScrubTool, {4}, CClipsView::kCmdScrubTool},
        {CClipsView::kCmdScrubTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},
        {CClipsView::kCmdMuteTool, {1, 2, 8, 64}, CClipsView::kCmdMuteTool},  // on top of the default set
        {CClipsView::kCmdZoomTool, {32}, CClipsView::kCmdZoomTool},
        {CClipsView::kCmdZoomTool, {64}, CClipsView::kCmdMuteTool},  // zoom off returns to the mute tool
        {CClipsView::kCmdMuteTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},
        {CClipsView::kCmdZoomTool, {32}, CClipsView::kCmdZoomTool},
        {CClipsView::kCmdZoomTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},
        {CClipsView::kCmdEnvelopeTool, {1}, CClipsView::kCmdEnvelopeTool},
        {CClipsView::kCmdEnvelopeTool, {1, 2, 8}, CClipsView::kCmdDefaultTool},
    };
    const UINT all[] = {CClipsView::kCmdDefaultTool, CClipsView::kCmdSplitTool, CClipsView::kCmdScrubTool,
                        CClipsView::kCmdMuteTool, CClipsView::kCmdZoomTool, CClipsView::kCmdEnvelopeTool};
    int n = 0;
    int clicked = 0;
    for (const Step& step : steps) {
        // The tool's button: the frame's zoom button, the header's for the others; the menu
        // item or key (a command to the main window) where the header put a button out of room.
        CWnd* button = step.command == CClipsView::kCmdZoomTool ? frame_->GetControl(ID_TV_ALT_TOOL)
                                                                 : HeaderButton(step.command);
        RECT r{};
        if (button)
            ::GetClientRect(button->m_hWnd, &r);
        if (button && ::IsWindowVisible(button->m_hWnd) && r.right > 0) {
            QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {},
                              QPoint(r.right / 2, r.bottom / 2));
            ++clicked;
        } else {
            Command(step.command);
        }
        Pump();
        EXPECT_EQ(Active(), step.active) << "step " << n;
        for (UINT id : all) {
            EXPECT_EQ(Checked(id), id == step.checkedOn ? 1 : 0) << "step " << n << " command " << id;
            if (id != CClipsView::kCmdZoomTool) {
                if (CBmpBtn* b = HeaderButton(id)) {
                    EXPECT_EQ(b->GetCheck(), id == step.checkedOn ? TRUE : FALSE)
                        << "the header's look, step " << n << " command " << id;
                }
            }
        }
        if (step.command == CClipsView::kCmdEnvelopeTool) {
            EXPECT_EQ(tools_[1]->IsExclusive(), step.active.size() == 1 ? TRUE : FALSE) << "step " << n;
        }
        ++n;
    }
    EXPECT_GE(clicked, 6) << "most steps were clicks on the buttons";
}

TEST_F(ClipsViewToolsTest, EscapeReachesTheFourKeyToolsBeforeTheBandEnds) {
    AddStandIns();
    Command(CClipsView::kCmdDefaultTool);
    std::vector<int> modeSeen;
    Press(QPoint(X(2), Y(0)));
    pressed_ = true;
    Move(QPoint(X(8), Y(1)));
    ASSERT_EQ(pane_->GetMouseMode(), 3);
    ASSERT_EQ(::GetCapture(), pane_->GetSafeHwnd());
    log_.clear();
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    pressed_ = false;
    std::vector<std::pair<int, char>> keys;
    for (auto entry : log_)
        if (entry.second == 'k')
            keys.push_back(entry);
    EXPECT_EQ(keys, (std::vector<std::pair<int, char>>{{1, 'k'}, {2, 'k'}, {8, 'k'}, {64, 'k'}}));
    EXPECT_EQ(tools_[64]->lastKey, static_cast<UINT>(VK_ESCAPE));
    // Then the pane ended its band: every tool cancelled its drag while the capture was held.
    const auto firstCancel = std::find_if(log_.begin(), log_.end(), [](auto e) { return e.second == 'c'; });
    ASSERT_NE(firstCancel, log_.end());
    EXPECT_GT(firstCancel - log_.begin(), 3) << "the keys came first";
    EXPECT_EQ(pane_->GetMouseMode(), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
    Release(QPoint(X(8), Y(1)));
    EXPECT_TRUE(Sel()->IsEmpty()) << "the cancelled band selected nothing";
}

TEST_F(ClipsViewToolsTest, TimersGoToTheirToolsAndTimerOneIsKilledEvenWhenNotExclusive) {
    AddStandIns();
    auto scrub = std::make_unique<RecordingTool>(CMouseTool::kScrubTool, &log_);
    pane_->SetTool(std::move(scrub));
    platform::ManualClock clock(1000);
    auto ticks = [&](int id) {
        return std::count_if(log_.begin(), log_.end(), [&](auto e) {
            return e.first == id && (e.second == '1' || e.second == '3' || e.second == '4');
        });
    };
    auto advance = [&] {
        for (int i = 0; i < 3; ++i) {
            clock.advance(20);
            Pump();
        }
    };
    auto run = [&](UINT timer) {
        log_.clear();
        pane_->SetTimer(timer, 10);
        advance();
        pane_->KillTimer(timer);
    };
    // Timer 1 while the envelope tool is not exclusive: nothing runs, and the pane kills it, so
    // it does not reach the tool once the tool is exclusive.
    Command(CClipsView::kCmdDefaultTool);
    log_.clear();
    pane_->SetTimer(1, 10);
    advance();
    Command(CClipsView::kCmdEnvelopeTool);
    ASSERT_TRUE(tools_[1]->IsExclusive());
    advance();
    EXPECT_EQ(ticks(1), 0);
    pane_->KillTimer(1);
    run(1);
    EXPECT_EQ(ticks(1), 1) << "one tick, then killed";
    // Timer 4: the envelope tool, once.
    run(4);
    EXPECT_EQ(ticks(1), 1);
    // Timer 3: the scrub tool while it is active, every tick; killed at once otherwise.
    Command(CClipsView::kCmdScrubTool);
    run(3);
    EXPECT_GE(ticks(4), 2);
    Command(CClipsView::kCmdDefaultTool);
    run(3);
    EXPECT_EQ(ticks(4), 0);
}

TEST_F(ClipsViewToolsTest, ARightClickDuringABandCyclesItsAxes) {
    Press(QPoint(X(2), Y(0)));
    pressed_ = true;
    Move(QPoint(X(10), Y(1)));
    ASSERT_EQ(pane_->GetMouseMode(), 3);
    EXPECT_EQ(pane_->GetZoomAxes(), 0);
    for (int expected : {1, 2, 0}) {
        ::SendMessageW(pane_->m_hWnd, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(X(10), Y(1)));
        Pump();
        EXPECT_EQ(pane_->GetZoomAxes(), expected);
    }
    pressed_ = false;
    Release(QPoint(X(10), Y(1)));
    // Without the left button held a right press leaves the axes alone.
    RightClick(QPoint(X(3), Y(2)));
    EXPECT_EQ(pane_->GetZoomAxes(), 0);
    EXPECT_EQ(doc_->GetCurrentTrack(), 103) << "the right press made the row's track current";
}

TEST_F(ClipsViewToolsTest, AToolCancellingInsideItsMoveLeavesNoNegativeCount) {
    AddStandIns();
    Command(CClipsView::kCmdDefaultTool);
    int seenDuring = -1;
    tools_[2]->onMove = [&](CWnd* view) {
        seenDuring = pane_->GetRunningToolMoves();
        view->SendMessage(WM_CANCELMODE, 0, 0);
    };
    QTest::mouseMove(W(), QPoint(X(4), Y(1)));
    Pump();
    EXPECT_EQ(seenDuring, 1) << "counted while the handler runs";
    EXPECT_EQ(pane_->GetRunningToolMoves(), 0) << "the cancel reset it; the handler's end must not go below";
    tools_[2]->onMove = nullptr;
    QTest::mouseMove(W(), QPoint(X(6), Y(1)));
    Pump();
    EXPECT_EQ(pane_->GetRunningToolMoves(), 0);
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

TEST_F(ClipsViewToolsTest, TheTimeTipSkipsTheMoveAfterOneTheCropToolHandled) {
    AddStandIns();
    Command(CClipsView::kCmdDefaultTool);
    auto* main = dynamic_cast<CMainFrame*>(main_);
    ASSERT_NE(main, nullptr);
    auto tip = [&] { return std::u16string(main->GetStatusBar().GetPaneText(1).GetString()); };
    tools_[CMouseTool::kCropTool]->takeMoves = TRUE;
    QTest::mouseMove(W(), QPoint(X(2), Y(1)));
    Pump();
    EXPECT_FALSE(tip().empty()) << "shown before the tools run";
    tools_[CMouseTool::kCropTool]->takeMoves = FALSE;
    main->GetStatusBar().SetPaneText(1, u"");
    QTest::mouseMove(W(), QPoint(X(3), Y(1)));
    Pump();
    EXPECT_TRUE(tip().empty()) << "the move after the crop tool's is not shown";
    QTest::mouseMove(W(), QPoint(X(4), Y(1)));
    Pump();
    EXPECT_FALSE(tip().empty());
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

TEST_F(ClipsViewToolsTest, TheToolThatTookThePressTakesTheReleaseAndOnlyIt) {
    AddStandIns();
    Command(CClipsView::kCmdDefaultTool);
    CStream* a = Clip(102, 2, 2);
    // The active tools look at the press but leave it: the pane's band selects.
    Drag(QPoint(X(5), Y(2)), QPoint(X(1), Y(1, 2)));
    EXPECT_TRUE(Selected(a));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), std::pair<int, char>{2, 'u'}), 0);
    // The crop tool takes the next press: the release is its, and the pane selects nothing.
    Sel()->SelectNone();
    tools_[CMouseTool::kCropTool]->takePresses = true;
    log_.clear();
    Drag(QPoint(X(5), Y(2)), QPoint(X(1), Y(1, 2)));
    EXPECT_EQ(pane_->GetMouseMode(), 0) << "no band";
    EXPECT_FALSE(Selected(a));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), std::pair<int, char>{2, 'u'}), 1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), std::pair<int, char>{8, 'd'}), 0) << "the walk stopped at crop";
    EXPECT_FALSE(tools_[CMouseTool::kCropTool]->IsPressed());
}

}  // namespace
}  // namespace clips_input_test
