// The track view frame's commands in the program: a project opened by Ctrl+N with four MIDI
// tracks, its zoom buttons clicked with Shift, Ctrl and both, its row fader dragged through the
// popup with and without Ctrl, each gesture one size step that 33325 undoes and 33745 redoes
// (sent as a menu item or key sends them, through the main window); fitting, the display
// formats' checks, the snap dialog, the pane toggles, showing and hiding rows, and the clips
// pane's tool commands, disabled without a clips pane; nudges and moves of a selected clip to
// the next receiving track, each one undo step taken back and applied again by Ctrl+Z and Ctrl+Y.

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>

#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/threads/schedule_thread.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "tests/model/stream_imp_test_util.h"
#include "ui/commands/cmd_nudge.h"
#include "ui/commands/nudge_prop_page.h"
#include "ui/commands/nudge_settings.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include <QApplication>
#include <QMenu>
#include <QWidgetAction>
#include "platform/ui/window.h"
#include "tests/support/cmd_ui_probe.h"
#include "tests/support/fake_clips_pane.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/views/track/tv_frame_panes.h"
#include "foundation/settings/reg_key.h"
#include "platform/system/registry.h"
#include "ui/views/track/tv_options_dlg.h"
#include "interfaces/show_tracks_dialog.h"
#include "interfaces/time_server.h"
#include "platform/ui/gdi.h"
#include "platform/ui/status_bar.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/clipboard_seq.h"
#include "interfaces/envelope_manager.h"
#include "model/undo/undo_composite.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include <map>
#include "ui/commands/selection.h"
#include "ui/commands/selection_holder.h"
#include "model/seq/folder_tracks.h"
#include "ui/commands/command_context.h"
#include "ui/commands/doc_commands.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/controls/zoomed_fader.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/track_props_dlg.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_header_menus.h"
#include "ui/views/track/tv_snap_rows.h"
#include "interfaces/navigator_zoom.h"
#include "interfaces/folder_props_dialog.h"
#include "ui/commands/journal_factory.h"
#include "model/undo/undo_services.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/views/window_instances.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_bus_strip.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/framework/controls/nw_meter.h"
#include "tests/support/fake_vu_meter.h"
#include "ui/shell/fade_settings.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/transport_shell.h"
#include <memory>
#include <functional>

namespace {

using TVCmdProbe = vexil_test::CmdUIProbe;

class TrackViewFrameCommandsTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        tv_frame_panes::g_testPanes = UsesTestPanes();
        ProgramFrameTest::SetUp();
        SetSelectionHolderFactory(&GetSelectionHolders());
        SetDocCommandRowsInstaller(+[](CQuorvaneMFCDoc& doc) {
            commands::InstallDocCommandRows(doc);
            InstallTrackViewSnapRows(doc);
        });
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
        Key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_EQ(Tmpl()->GetDocuments().size(), 1u);
        doc_ = dynamic_cast<CQuorvaneDoc*>(Tmpl()->GetDocuments().front());
        ASSERT_NE(doc_, nullptr);
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                frame_ = f;
        ASSERT_NE(frame_, nullptr);
        frame_->MDIActivate();
        ::MoveWindow(frame_->m_hWnd, 0, 0, 900, 600, TRUE);
        // Four MIDI tracks, each with its bus, and their rows.
        for (std::int32_t id = 101; id <= 104; ++id) {
            ASSERT_NE(commands::CreateTrackStream(doc_->GetSeq(), id, 0, TRUE, FALSE), nullptr);
            ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        }
        ASSERT_EQ(doc_->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
        manager_ = frame_->GetStateManager();
        ASSERT_EQ(manager_->SyncStrips(0), S_OK);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        ASSERT_EQ(manager_->GetRowCount(0), 4);
        // Start from rows 40 high, none of them at a limit.
        for (int row = 0; row < 4; ++row)
            ASSERT_EQ(manager_->SetRowHeight(0, row, 40, kStripUserSized), S_OK);
        baseUndo_ = manager_->GetUndoCount();
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
        SetSelectionHolderFactory(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        tv_frame_panes::g_testPanes = false;
    }
    virtual bool UsesTestPanes() const { return true; }

    std::size_t Steps() const { return manager_->GetUndoCount() - baseUndo_; }

    // A command as a menu item or a key sends it: to the main window, which routes it to the
    // active track view after asking its update handler.
    void Command(UINT id) {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
    TVCmdProbe State(UINT id) {
        TVCmdProbe probe;
        probe.m_nID = id;
        main_->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        return probe;
    }
    // The modifier keys pressed (or released) as the user holds them down around a click.
    void HoldKeys(Qt::KeyboardModifiers mods, bool down) {
        QWidget* target = platform::ui::qt::widgetOf(main_->m_hWnd);
        for (auto [mod, key] : {std::pair{Qt::ControlModifier, Qt::Key_Control}, std::pair{Qt::ShiftModifier, Qt::Key_Shift}}) {
            if (!(mods & mod))
                continue;
            if (down)
                QTest::keyPress(target, key, mods);
            else
                QTest::keyRelease(target, key);
        }
        Pump();
    }
    void Click(UINT id, Qt::KeyboardModifiers mods = {}) {
        CWnd* button = frame_->GetControl(id);
        ASSERT_NE(button, nullptr);
        RECT r{};
        ::GetClientRect(button->m_hWnd, &r);
        ASSERT_GT(r.right, 0) << "the button is shown";
        HoldKeys(mods, true);
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, mods,
                          QPoint(r.right / 2, r.bottom / 2));
        Pump();
        HoldKeys(mods, false);
    }
    CStripSizeInfo Row(int row, int kind = 0) {
        CStripSizeInfo info;
        EXPECT_EQ(manager_->GetRowState(kind, row, &info), S_OK);
        return info;
    }
    std::vector<int> Heights() {
        std::vector<int> out;
        for (int row = 0; row < 4; ++row)
            out.push_back(Row(row).height);
        return out;
    }
    std::vector<double> Scales() {
        std::vector<double> out;
        for (int row = 0; row < 4; ++row)
            out.push_back(Row(row).scale);
        return out;
    }
    int PaneHeight() {
        RECT r{};
        ::GetClientRect(frame_->GetInnerPane(2, 0)->m_hWnd, &r);
        return r.bottom;
    }
    vexil_test::FakeTimeRuler* Ruler() { return dynamic_cast<vexil_test::FakeTimeRuler*>(frame_->GetTimeRuler()); }
    vexil_test::FakeClipsPane* Clips() { return dynamic_cast<vexil_test::FakeClipsPane*>(frame_->GetClipsView()); }

    // Presses the fader (with the modifiers, which the key state keeps), drags its popup to each
    // position in turn, letting every notice be handled, and releases.
    void DragFader(UINT id, const std::vector<float>& positions, Qt::KeyboardModifiers mods = {}) {
        auto* fader = dynamic_cast<CZoomFader*>(frame_->GetControl(id));
        ASSERT_NE(fader, nullptr);
        HoldKeys(mods, true);
        QTest::mousePress(platform::ui::qt::widgetOf(fader->m_hWnd), Qt::LeftButton, mods, QPoint(2, 2));
        Pump();
        CZoomedFader* popup = fader->GetPopup();
        ASSERT_NE(popup, nullptr);
        ::UpdateWindow(popup->m_hWnd);
        const float low = fader->GetMinimum(), high = fader->GetMaximum();
        const bool log = id == ID_TV_TIME_FADER;
        for (float p : positions) {
            const float at01 = log ? std::log(p / low) / std::log(high / low) : (p - low) / (high - low);
            const POINT at = popup->PointOf(at01);
            popup->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
            Pump();
            EXPECT_NEAR(fader->GetPos(), p, log ? p * 0.1f : 0.6f);
        }
        popup->SendMessage(WM_LBUTTONUP, 0, 0);
        Pump();
        HoldKeys(mods, false);
        ClipCursor(nullptr);
    }

    CQuorvaneDoc* doc_ = nullptr;
    CTrackViewFrame* frame_ = nullptr;
    CTVStateManager* manager_ = nullptr;
    std::size_t baseUndo_ = 0;
};

TEST_F(TrackViewFrameCommandsTest, ZoomButtonsFollowTheHeldKeysAndEachClickIsOneUndoableStep) {
    ASSERT_NE(Ruler(), nullptr);
    // Ctrl and Shift: the content scale times 128, then back.
    Click(ID_TV_TRACKS_TALLER, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 128.0)));
    Click(ID_TV_TRACKS_SHORTER, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.0)));
    // Ctrl: times 1.125, then 0.9.
    Click(ID_TV_TRACKS_TALLER, Qt::ControlModifier);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.125)));
    Click(ID_TV_TRACKS_SHORTER, Qt::ControlModifier);
    for (double s : Scales())
        EXPECT_DOUBLE_EQ(s, 1.125 * 0.9);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 40))) << "Ctrl leaves the heights";
    // No key: 20 % taller; Shift: 18 pixels, then the pane's height.
    Click(ID_TV_TRACKS_TALLER);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 48)));
    Click(ID_TV_TRACKS_SHORTER, Qt::ShiftModifier);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    Click(ID_TV_TRACKS_TALLER, Qt::ShiftModifier);
    EXPECT_EQ(Heights(), (std::vector<int>(4, PaneHeight())));
    EXPECT_EQ(Steps(), 7u) << "one size step a click";

    // Undone and redone as the menu or key sends 33325 and 33745; the ruler takes its zoom back.
    const int resyncs = Ruler()->resyncs;
    Command(33325);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    Command(33325);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 48)));
    Command(33745);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    EXPECT_EQ(Ruler()->resyncs, resyncs + 3);
    // Back to the start: nothing more to undo.
    for (int i = 0; i < 6; ++i)
        Command(33325);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 40)));
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.0)));
    EXPECT_EQ(State(33325).enabled, baseUndo_ > 0);
    EXPECT_TRUE(State(33745).enabled);
}

TEST_F(TrackViewFrameCommandsTest, TrackFaderDragsAreOneStepEachWithCtrlScalingTheContent) {
    auto* fader = dynamic_cast<CZoomFader*>(frame_->GetControl(ID_TV_TRACK_FADER));
    ASSERT_NE(fader, nullptr);
    ASSERT_EQ(fader->GetMinimum(), 3.0f);
    ASSERT_EQ(fader->GetMaximum(), 96.0f);
    ASSERT_NE(Clips(), nullptr);

    // Without Ctrl, from 17 down to 10 grows every row by (H - 40) / 10 x 0.01, at least 2
    // pixels; up to 30 shrinks by (40 - 18) / 70 x 0.01 = 0, so 2 pixels.
    const int H = PaneHeight();
    ASSERT_GT(H, 100);
    DragFader(ID_TV_TRACK_FADER, {10.5f});
    const double grow = ((H - 40) / 10) * 0.01;
    const int grown = static_cast<int>(40 + std::max(2.0, 40 * grow));
    EXPECT_EQ(Heights(), (std::vector<int>(4, grown)));
    EXPECT_FALSE(Clips()->zoomDragging) << "the drag state ends with the drag";
    EXPECT_EQ(Steps(), 1u);
    DragFader(ID_TV_TRACK_FADER, {40.5f});
    EXPECT_EQ(Heights(), (std::vector<int>(4, grown - 2)));
    // To the maximum: 18 pixels.
    DragFader(ID_TV_TRACK_FADER, {60.0f, 96.0f});
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    EXPECT_EQ(Steps(), 3u);

    // With Ctrl: a fall multiplies every content scale by 0.85 (clamped at 1), a rise by 1.15;
    // the maximum by 128 and then by 1.15, clamped to 128. The heights stay.
    DragFader(ID_TV_TRACK_FADER, {50.5f}, Qt::ControlModifier);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.0)));
    DragFader(ID_TV_TRACK_FADER, {60.5f}, Qt::ControlModifier);
    for (double s : Scales())
        EXPECT_DOUBLE_EQ(s, 1.15);
    DragFader(ID_TV_TRACK_FADER, {96.0f}, Qt::ControlModifier);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 128.0)));
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    EXPECT_EQ(Steps(), 6u);

    // Each drag is undone as one step.
    Command(33325);
    for (double s : Scales())
        EXPECT_DOUBLE_EQ(s, 1.15);
    Command(33325);
    Command(33325);
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.0)));
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
    Command(33325);
    EXPECT_EQ(Heights(), (std::vector<int>(4, grown - 2)));
    Command(33745);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18)));
}

TEST_F(TrackViewFrameCommandsTest, BusRowsFitWhenTheBusStripsHaveTheFocusAndTheBusFaderIgnoresCtrl) {
    // Three buses with rows 40 high, the bus pane shown.
    for (std::int32_t id = 201; id <= 203; ++id)
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(0, id, 0, nullptr), S_OK);
    ASSERT_EQ(manager_->SyncStrips(1), S_OK);
    ASSERT_EQ(manager_->GetRowCount(1), 3);
    // The test's bus strip pane is no bus pane class of its own: it is handed the rows here.
    auto* busPane = dynamic_cast<CTVBaseView*>(frame_->GetInnerPane(3, 0));
    ASSERT_NE(busPane, nullptr);
    busPane->SetStateManager(manager_);
    for (int row = 0; row < 3; ++row)
        ASSERT_EQ(manager_->SetRowHeight(1, row, 40, kStripUserSized), S_OK);
    auto busHeights = [this] {
        std::vector<int> out;
        for (int row = 0; row < 3; ++row)
            out.push_back(Row(row, 1).height);
        return out;
    };
    Click(ID_TV_BUS_PANE);
    ASSERT_TRUE(frame_->IsBusPaneShown());

    // The bus fader with Ctrl held still sizes the rows: at its maximum they are 18 high, and the
    // track rows' content scales stay.
    DragFader(ID_TV_BUS_FADER, {96.0f}, Qt::ControlModifier);
    EXPECT_EQ(busHeights(), (std::vector<int>(3, 18)));
    EXPECT_EQ(Scales(), (std::vector<double>(4, 1.0)));
    // 33550 with Shift: the bus pane's height; 33551 with Shift: 18 pixels.
    Click(ID_TV_BUSES_TALLER, Qt::ShiftModifier);
    RECT buses{};
    ::GetClientRect(frame_->GetInnerPane(3, 0)->m_hWnd, &buses);
    EXPECT_EQ(busHeights(), (std::vector<int>(3, static_cast<int>(buses.bottom))));
    Click(ID_TV_BUSES_SHORTER, Qt::ShiftModifier);
    EXPECT_EQ(busHeights(), (std::vector<int>(3, 18)));

    // With the bus strips focused, fitting fits the bus rows and leaves the track rows.
    Command(33760);
    ::SetFocus(frame_->GetInnerPane(3, 0)->m_hWnd);
    ASSERT_TRUE(frame_->BusStripsHaveFocus());
    Command(33748);
    EXPECT_EQ(busHeights(), (std::vector<int>(3, static_cast<int>(buses.bottom) / 3)));
    EXPECT_EQ(Heights(), (std::vector<int>(4, 40)));
    // With the track strips focused, the track rows.
    Command(33759);
    ::SetFocus(frame_->GetInnerPane(2, 0)->m_hWnd);
    Command(33748);
    EXPECT_EQ(Heights(), (std::vector<int>(4, PaneHeight() / 4)));
}

TEST_F(TrackViewFrameCommandsTest, TimeFaderDragIsUndoneWithTheRulersZoom) {
    ASSERT_NE(Ruler(), nullptr);
    const float before = Ruler()->GetZoom();
    DragFader(ID_TV_TIME_FADER, {400.0f});
    const float after = Ruler()->GetZoom();
    EXPECT_GT(after, before * 4);
    EXPECT_EQ(manager_->GetZoom(), after);
    EXPECT_EQ(Steps(), 1u);
    Command(33325);
    EXPECT_EQ(manager_->GetZoom(), before) << "the layout the ruler resyncs from holds the old zoom";
    Command(33745);
    EXPECT_EQ(manager_->GetZoom(), after);
}

TEST_F(TrackViewFrameCommandsTest, FittingRowsAndTheProject) {
    // 33748 fits the track rows into the pane.
    Command(33748);
    const int share = PaneHeight() / 4;
    EXPECT_EQ(Heights(), (std::vector<int>(4, share)));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Row(row).sizeState, kStripUserSized);

    // 33749: the zoom scaled by the visible span over the project's length; the ruler shows
    // the span ending at the project's end, or starting at 0.
    auto* clips = Clips();
    ASSERT_NE(clips, nullptr);
    RECT client{};
    ::GetClientRect(dynamic_cast<CWnd*>(clips)->m_hWnd, &client);
    ASSERT_GT(client.right, 0);
    const std::int64_t span = static_cast<std::int64_t>(client.right / clips->timeScale) >> 16;
    const std::int32_t length = doc_->GetSeq()->GetEndTicks(0);
    const float zoom = Ruler()->GetZoom();
    Command(33749);
    const double ratio = length > 0 ? static_cast<double>(span) / length : 1.0;
    EXPECT_NEAR(Ruler()->GetZoom(), std::clamp(zoom * ratio, 0.25, 3200000.0), 1e-3);
    EXPECT_EQ(Ruler()->origin, 0) << "a short project starts at 0";
}

TEST_F(TrackViewFrameCommandsTest, DisplayFormatsCheckExactlyOneAndSnapDialogRuns) {
    auto* ruler = Ruler();
    ASSERT_NE(ruler, nullptr);
    const struct {
        UINT id;
        int format;
    } cases[] = {{32833, 1}, {32832, 2}, {32831, 0}};
    for (const auto& c : cases) {
        Command(c.id);
        EXPECT_EQ(ruler->GetDisplayFormat(), c.format) << c.id;
        int checkedCount = 0;
        for (UINT id : {32831u, 32833u, 32832u}) {
            const TVCmdProbe probe = State(id);
            EXPECT_TRUE(probe.enabled);
            checkedCount += probe.checked == 1;
            EXPECT_EQ(probe.checked == 1, id == c.id) << id;
        }
        EXPECT_EQ(checkedCount, 1);
    }
    const int dialogs = ruler->snapDialogs;
    Command(33155);
    EXPECT_EQ(ruler->snapDialogs, dialogs + 1);
}

TEST_F(TrackViewFrameCommandsTest, PaneCommandsShowAndHideRowsAndPanes) {
    // Bus pane, navigator and video row toggle, with their checks.
    EXPECT_FALSE(frame_->IsBusPaneShown());
    Click(ID_TV_BUS_PANE);
    EXPECT_TRUE(frame_->IsBusPaneShown()) << "the button reaches the frame";
    EXPECT_EQ(State(ID_TV_BUS_PANE).checked, 1);
    Command(ID_TV_BUS_PANE);
    EXPECT_FALSE(frame_->IsBusPaneShown());
    Command(33933);
    EXPECT_TRUE(frame_->IsNavigatorShown());
    EXPECT_EQ(State(33933).checked, 1);
    Command(33933);
    EXPECT_FALSE(frame_->IsNavigatorShown());
    Command(34099);
    EXPECT_TRUE(frame_->IsVideoRowShown());
    Command(34099);
    EXPECT_FALSE(frame_->IsVideoRowShown());
    // Active panes and tabs (wrapping).
    Command(33760);
    EXPECT_EQ(frame_->GetActivePaneRow(), 3);
    EXPECT_TRUE(frame_->IsBusPaneShown());
    Command(33759);
    EXPECT_EQ(frame_->GetActivePaneRow(), 2);
    Command(33761);
    EXPECT_EQ(frame_->GetSelectedTab(), CTrackViewFrame::kTabCount - 1);
    Command(33762);
    EXPECT_EQ(frame_->GetSelectedTab(), 0);

    // Show all: disabled while every row is shown.
    EXPECT_FALSE(State(33667).enabled);
    // Tracks 2 and 3 selected: show only them.
    CSelection* selection = doc_->GetSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_FALSE(State(33693).enabled) << "no track selected";
    const std::int32_t second = doc_->GetTrackIdAt(1, FALSE), third = doc_->GetTrackIdAt(2, FALSE);
    selection->SelectTrack(second, TRUE, 0, static_cast<std::uint32_t>(-1));
    selection->SelectTrack(third, TRUE, 0, static_cast<std::uint32_t>(-1));
    ASSERT_TRUE(State(33693).enabled);
    Command(33693);
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 2);
    EXPECT_TRUE(Row(0).IsHidden());
    EXPECT_FALSE(Row(1).IsHidden());
    EXPECT_EQ(Row(1).height, PaneHeight() / 2) << "the rest are fitted";
    EXPECT_TRUE(State(33667).enabled);
    Command(33667);
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 4);
    EXPECT_FALSE(State(33667).enabled);

    // 33746 also shows the selection's time range.
    const CXTime from(nullptr, std::int32_t{960}), thru(nullptr, std::int32_t{3840});
    selection->SetTimeRange(&from, &thru, 0);
    for (std::int32_t id : {second, third})
        selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    Command(33746);
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 2);
    EXPECT_EQ(Ruler()->origin, std::int64_t{960} << 16);

    // 33520 hides the selected tracks (and the current one) through the strip pane.
    Command(33667);
    doc_->SetCurrentTrack(second, FALSE);
    Command(33520);
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 2);
    EXPECT_TRUE(Row(1).IsHidden());
    EXPECT_TRUE(Row(2).IsHidden());
}

// The bus-pane button by real clicks: the pane first opens as tall as its visible bus rows, and
// once the user has sized and closed it, it comes back one pixel taller than it was.
TEST_F(TrackViewFrameCommandsTest, BusPaneButtonOpensAsTallAsTheBusRowsThenAtItsLastHeightPlusOne) {
    for (std::int32_t id = 201; id <= 203; ++id)
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(0, id, 0, nullptr), S_OK);
    ASSERT_EQ(manager_->SyncStrips(1), S_OK);
    ASSERT_EQ(manager_->GetRowCount(1), 3);
    for (int row = 0; row < 3; ++row)
        ASSERT_EQ(manager_->SetRowHeight(1, row, 25, kStripUserSized), S_OK);
    const int rows = 3 * 25;
    ASSERT_GT(rows, kTVMinFirstBusPane);
    ASSERT_LT(rows, kTVMaxFirstBusPane) << "neither limit decides the first height";
    CTrackFrameSplitterWnd& inner = frame_->GetInnerSplitter();
    ASSERT_FALSE(frame_->IsBusPaneShown());
    Click(ID_TV_BUS_PANE);
    ASSERT_TRUE(frame_->IsBusPaneShown());
    EXPECT_EQ(inner.RowInfo(3).nIdealSize, rows);
    int cur = 0, minimum = 0;
    inner.GetRowInfo(3, cur, minimum);
    inner.SetRowInfo(3, 140, minimum);  // the user's height
    inner.RecalcLayout();
    Click(ID_TV_BUS_PANE);
    EXPECT_FALSE(frame_->IsBusPaneShown());
    Click(ID_TV_BUS_PANE);
    EXPECT_EQ(inner.RowInfo(3).nIdealSize, 141);
}

// Revealing a track (hint 41) in the track view: its row is shown again and the frame refreshes
// its panes, so the strips below move down to make room for it.
TEST_F(TrackViewFrameCommandsTest, RevealingAHiddenTrackLaysTheStripsOutAgain) {
    CTrackView* pane = frame_->GetTrackView();
    ASSERT_NE(pane, nullptr);
    const std::int32_t second = doc_->GetTrackIdAt(1, FALSE), third = doc_->GetTrackIdAt(2, FALSE);
    auto stripOf = [&](std::int32_t id) -> CTVStripBase* {
        for (CTVStripBase* s : pane->GetStrips())
            if (s && s->GetObjectId() == id) return s;
        return nullptr;
    };
    auto topOf = [&](CTVStripBase* s) {
        RECT r{};
        s->GetWindowRect(&r);
        POINT p{r.left, r.top};
        ::ScreenToClient(pane->m_hWnd, &p);
        return p.y;
    };
    ASSERT_TRUE(stripOf(second) && stripOf(third));
    ASSERT_EQ(manager_->SetStripState(0, second, FALSE), S_OK);
    frame_->RefreshPanes();
    Pump();
    EXPECT_FALSE(stripOf(second)->IsWindowVisible());
    EXPECT_EQ(topOf(stripOf(third)), 40) << "the hidden row takes no space";
    doc_->Notify(nullptr, 41, second);
    Pump();
    EXPECT_FALSE(Row(1).IsHidden());
    EXPECT_TRUE(stripOf(second)->IsWindowVisible());
    EXPECT_EQ(topOf(stripOf(second)), 40);
    EXPECT_EQ(topOf(stripOf(third)), 80);
}

// A show-tracks dialog that hides one track and answers OK or Cancel; it keeps the list it got.
class ScriptedShowTracks final : public IShowTracksDialog {
public:
    BOOL RunShowTracks(std::vector<CStripInfo>* list, std::uintptr_t, HWND__* owner) override {
        ++runs;
        parent = owner;
        seen = *list;
        for (CStripInfo& strip : *list)
            if (strip.kind == CStripInfo::kMidiTrack && strip.id == static_cast<std::uint32_t>(hide))
                strip.shown = 0;
        return ok;
    }
    int runs = 0;
    HWND__* parent = nullptr;
    std::vector<CStripInfo> seen;
    std::int32_t hide = -1;
    BOOL ok = FALSE;
};

// 33488 runs the show-tracks dialog over the strip panes' rows; its choices apply on OK only.
TEST_F(TrackViewFrameCommandsTest, ShowTracksDialogAppliesItsChoicesOnOkOnly) {
    ScriptedShowTracks dialog;
    SetShowTracksDialog(&dialog);
    dialog.hide = doc_->GetTrackIdAt(1, FALSE);
    ASSERT_TRUE(State(33488).enabled);
    Command(33488);
    ASSERT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.parent, frame_->m_hWnd);
    std::vector<std::uint32_t> tracks;
    for (const CStripInfo& strip : dialog.seen)
        if (strip.kind == CStripInfo::kMidiTrack)
            tracks.push_back(strip.id);
    EXPECT_EQ(tracks, (std::vector<std::uint32_t>{101, 102, 103, 104})) << "every track row, in order";
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 4) << "Cancel changes nothing";
    dialog.ok = TRUE;
    Command(33488);
    EXPECT_EQ(dialog.runs, 2);
    EXPECT_EQ(manager_->GetVisibleRowCount(0), 3);
    EXPECT_TRUE(Row(1).IsHidden());
    EXPECT_FALSE(Row(0).IsHidden());
    SetShowTracksDialog(nullptr);
}

TEST_F(TrackViewFrameCommandsTest, AutomaticCrossfadeToggleIsTheProgramsOption) {
    CQuorvaneApp* app = GetQuorvaneApp();
    ASSERT_NE(app, nullptr);
    const std::uint32_t before = app->m_bAutoCrossfade;
    EXPECT_EQ(State(33487).checked, before ? 1 : 0);
    Command(33487);
    EXPECT_EQ(app->m_bAutoCrossfade, before ? 0u : 1u);
    EXPECT_EQ(State(33487).checked, before ? 0 : 1);
    Command(33487);
    EXPECT_EQ(app->m_bAutoCrossfade, before);
}

TEST_F(TrackViewFrameCommandsTest, ClipsToolCommandsReachThePane) {
    auto* clips = Clips();
    ASSERT_NE(clips, nullptr);
    for (UINT id : {32810u, 32811u, 32812u, 33450u, 33932u})
        Command(id);
    Click(ID_TV_ALT_TOOL);
    EXPECT_EQ(clips->toolCommands, (std::vector<UINT>{32810, 32811, 32812, 33450, 33932, ID_TV_ALT_TOOL}));
    clips->activeTools = {ID_TV_ALT_TOOL};
    EXPECT_EQ(State(ID_TV_ALT_TOOL).checked, 1);
    EXPECT_EQ(State(32811).checked, 0);
}

// Track and folder insertion as the program wires it.
struct TVScopedFolderEdits {
    TVScopedFolderEdits() {
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetTrackFolderEdits(&edits);
    }
    ~TVScopedFolderEdits() {
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
    }
    CTrackFolderEdits edits;
};

TEST_F(TrackViewFrameCommandsTest, NavigatorZoomCommandsSetItsLevelsWhileItIsShown) {
    EXPECT_FALSE(State(33942).enabled) << "no navigator row";
    Command(33933);
    auto* navigator = dynamic_cast<INavigatorZoom*>(frame_->GetMiniClipsView());
    ASSERT_NE(navigator, nullptr);
    const struct {
        UINT id;
        UINT first, last;
        int level;
        bool horizontal;
    } cases[] = {{33942, 33942, 33947, 0, true}, {33947, 33942, 33947, 5, true}, {33944, 33942, 33947, 2, true},
                 {33990, 33990, 33992, 0, false}, {33992, 33990, 33992, 2, false}};
    for (const auto& c : cases) {
        Command(c.id);
        EXPECT_EQ(c.horizontal ? navigator->GetHorizontalZoom() : navigator->GetVerticalZoom(), c.level) << c.id;
        for (UINT id = c.first; id <= c.last; ++id) {
            const TVCmdProbe probe = State(id);
            EXPECT_TRUE(probe.enabled) << id;
            EXPECT_EQ(probe.checked == 1, id == c.id) << id;
        }
    }
    EXPECT_EQ(navigator->GetHorizontalZoom(), 2) << "the vertical commands leave the horizontal level";
    Command(33933);
    EXPECT_FALSE(State(33990).enabled) << "hidden again";
}

// With the track strips active, the clips pane's commands still reach it and take its enabling.
TEST_F(TrackViewFrameCommandsTest, ClipsPaneCommandsReachItWhileTheStripsAreActive) {
    auto* clips = Clips();
    ASSERT_NE(clips, nullptr);
    Command(33759);
    ASSERT_EQ(frame_->GetActiveView(), static_cast<CView*>(frame_->GetTrackView()));
    tv_frame_panes::g_routedCommands.clear();
    tv_frame_panes::g_splitAllowed = false;
    EXPECT_FALSE(State(33620).enabled) << "the pane refuses the split";
    tv_frame_panes::g_splitAllowed = true;
    EXPECT_TRUE(State(33620).enabled);
    const std::vector<UINT> ids{33454, 33455, 33480, 33620, 55296, 55807, 33515, 33516};
    for (UINT id : ids) {
        EXPECT_TRUE(IsCommandEnabledFor(main_, id, TRUE)) << id;
        Command(id);
    }
    tv_frame_panes::g_splitAllowed = false;
    EXPECT_EQ(tv_frame_panes::g_routedCommands, ids) << "each reaches the pane once";
    // The meters button is the header's.
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame_->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    const BOOL meters = header->AreMetersShownOn();
    Command(33763);
    EXPECT_NE(header->AreMetersShownOn(), meters);
    Command(33763);
    EXPECT_EQ(header->AreMetersShownOn(), meters);
}

// The strip pane's own commands, sent with the track strips active: size steps (each one step
// of the size history), content scales, track insertion and the zoom key held and released.
TEST_F(TrackViewFrameCommandsTest, StripPaneSizeScaleAndZoomKeyCommands) {
    Command(33759);
    CTrackView* strips = frame_->GetTrackView();
    ASSERT_EQ(frame_->GetActiveView(), static_cast<CView*>(strips));
    doc_->SetCurrentTrack(102, TRUE);
    Pump();
    ASSERT_NE(strips->GetCurrentStrip(), nullptr);
    ASSERT_EQ(strips->GetCurrentStrip()->GetObjectId(), 102);
    const struct {
        UINT id;
        std::vector<int> heights;
    } sizes[] = {{33738, {48, 48, 48, 48}}, {33739, {32, 32, 32, 32}}, {33743, {40, 44, 40, 40}},
                 {33742, {40, 36, 40, 40}}};
    for (const auto& c : sizes) {
        Command(c.id);
        EXPECT_EQ(Heights(), c.heights) << c.id;
        EXPECT_EQ(Steps(), 1u) << c.id;
        Command(33325);
        EXPECT_EQ(Heights(), std::vector<int>(4, 40)) << c.id;
        baseUndo_ = manager_->GetUndoCount();
    }
    auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        for (std::size_t i = 0; i < want.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1e-6)
                return false;
        return true;
    };
    Command(33736);
    EXPECT_TRUE(near(Scales(), {1.1, 1.1, 1.1, 1.1}));
    Command(33734);
    EXPECT_TRUE(near(Scales(), {1.1, 1.21, 1.1, 1.1})) << "only the current track's row";
    Command(33735);
    Command(33737);
    EXPECT_TRUE(near(Scales(), {1.0, 1.0, 1.0, 1.0})) << "clamped at 1";

    // Insertion at the end, of either kind, each one undo step.
    {
        TVScopedFolderEdits edits;
        audioDocs_.graphs.back()->givesTrackIds = true;
        const std::int32_t entries = doc_->GetUndoHistory()->GetCount();
        Command(33446);
        Command(33445);
        ASSERT_EQ(doc_->GetTrackCount(FALSE), 6);
        // (The test graph keeps no track order for new tracks: they are found by id.)
        int audio = 0, all = 0;
        for (std::int32_t id = 0; id < 2047; ++id)
            if (CTrack* track = doc_->GetTrackById(id)) {
                ++all;
                audio += track->IsAudioTrack() ? 1 : 0;
            }
        EXPECT_EQ(all, 6);
        EXPECT_EQ(audio, 1) << "one MIDI and one audio track joined the four MIDI tracks";
        EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), entries + 2);
        Key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(doc_->GetTrackCount(FALSE), 5);
        Key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(doc_->GetTrackCount(FALSE), 6);
    }

    // The zoom key: pressed and auto-repeated, one tool toggle; released, one more.
    auto* clips = Clips();
    ASSERT_NE(clips, nullptr);
    auto toggles = [&] { return std::count(clips->toolCommands.begin(), clips->toolCommands.end(), 33119u); };
    Command(33324);
    Command(33324);
    EXPECT_EQ(toggles(), 1);
    ::SetFocus(strips->m_hWnd);
    QTest::keyRelease(platform::ui::qt::widgetOf(strips->m_hWnd), Qt::Key_Z);
    Pump();
    EXPECT_EQ(toggles(), 2);
    EXPECT_FALSE(strips->IsZoomKeyHeld());
    clips->blocked = TRUE;
    Command(33324);
    EXPECT_EQ(toggles(), 2) << "a blocked pane keeps its tool";
    clips->blocked = FALSE;
}

// The visible popup with this many items, and a click on one of its items (the menu manager
// draws each item as a widget of its own, hit near its left edge).
QMenu* TVMenuWithItems(int count) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count)
            return m;
    }
    return nullptr;
}
bool TVClickMenuItem(QMenu* m, int position) {
    return vexil_test::clickPopupItem(m, position);
}

// A right click below the strips opens the pane's menu; its Insert Folder item adds a folder
// row at the end.
TEST_F(TrackViewFrameCommandsTest, PaneMenuByRightClickInsertsAFolder) {
    TVScopedFolderEdits edits;
    CTrackView* strips = frame_->GetTrackView();
    ASSERT_NE(strips, nullptr);
    CFolderTrackColl* folders = doc_->GetSeq()->GetFolderColl();
    std::int32_t rows = 0;
    ASSERT_EQ(folders->GetRowCount(&rows), S_OK);
    ASSERT_EQ(rows, 4);
    doc_->SetModifiedFlag(FALSE);
    constexpr int kPaneMenuItems = 10, kInsertFolderItem = 2;
    bool shown = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = TVMenuWithItems(kPaneMenuItems);
        if (!menu)
            return false;
        shown = true;
        return TVClickMenuItem(menu, kInsertFolderItem);
    }});
    ASSERT_GT(PaneHeight(), 4 * 40 + 10);
    QTest::mouseClick(platform::ui::qt::widgetOf(strips->m_hWnd), Qt::RightButton, {}, QPoint(20, PaneHeight() - 5));
    Pump();
    Pump();
    EXPECT_TRUE(shown) << "the pane's menu opened";
    ASSERT_EQ(folders->GetRowCount(&rows), S_OK);
    EXPECT_EQ(rows, 5);
    std::int32_t id = -1, row = 4;
    BOOL isFolder = FALSE;
    ASSERT_EQ(folders->RowToItem(&id, &row, &isFolder), S_OK);
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(doc_->IsModified()) << "the new folder is a change to save";
    const auto folderStrips = [strips] {
        int n = 0;
        for (CTVStripBase* s : strips->GetStrips())
            n += dynamic_cast<CTVFolderTrackStrip*>(s) != nullptr;
        return n;
    };
    EXPECT_EQ(folderStrips(), 1) << "the pane shows the folder";

    // Undone, the folder goes from the project and from the pane, and the project is still a change.
    doc_->SetModifiedFlag(FALSE);
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(folders->GetRowCount(&rows), S_OK);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(folderStrips(), 0);
    EXPECT_TRUE(doc_->IsModified());
}

// The pane's menu reaches its track commands: Delete Track takes the current track away as one
// undo step (Ctrl+Z brings it back, Ctrl+Y takes it again), Track Properties opens the current
// track's settings, where a typed name is kept at OK.
TEST_F(TrackViewFrameCommandsTest, PaneMenuByRightClickDeletesTheCurrentTrackAndOpensItsProperties) {
    CTrackView* strips = frame_->GetTrackView();
    ASSERT_NE(strips, nullptr);
    constexpr int kPaneMenuItems = 10, kTrackPropertiesItem = 4, kDeleteTrackItem = 9;
    const auto choose = [&](int item, std::vector<vexil_test::ModalStep> then = {}) {
        bool enabled = false;
        std::vector<vexil_test::ModalStep> steps{[&enabled, item] {
            QMenu* menu = TVMenuWithItems(kPaneMenuItems);
            if (!menu)
                return false;
            enabled = menu->actions()[item]->isEnabled();
            return TVClickMenuItem(menu, item);
        }};
        for (auto& step : then)
            steps.push_back(std::move(step));
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(platform::ui::qt::widgetOf(strips->m_hWnd), Qt::RightButton, {},
                          QPoint(20, PaneHeight() - 5));
        Pump();
        Pump();
        return enabled;
    };

    doc_->SetCurrentTrack(102, FALSE);
    bool named = false;
    EXPECT_TRUE(choose(kTrackPropertiesItem, {[&named] {
        HWND d = ::GetActiveWindow();
        if (!d || !::GetDlgItem(d, CTrackPropsDlg::kName))
            return false;
        const HWND name = ::GetDlgItem(d, CTrackPropsDlg::kName);
        ::SetFocus(name);
        if (::GetWindowTextLengthW(name) != 0)
            return false;  // the new track has no name of its own yet
        QTest::keyClicks(platform::ui::qt::widgetOf(name), QStringLiteral("Bass"));
        vexil_test::typeKey(d, Qt::Key_Return);
        named = true;
        return true;
    }}));
    EXPECT_TRUE(named) << "the current track's settings opened";
    EXPECT_EQ(doc_->GetTrackById(102)->GetName(TRUE), CString(u"Bass"));

    ASSERT_TRUE(choose(kDeleteTrackItem)) << "Delete Track is offered while a track is current";
    EXPECT_FALSE(doc_->HasTrack(102));
    EXPECT_TRUE(doc_->HasTrack(101));
    EXPECT_TRUE(doc_->HasTrack(103));
    EXPECT_EQ(manager_->GetRowCount(0), 3);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(doc_->HasTrack(102)) << "one undo step brings the track back";
    EXPECT_EQ(manager_->GetRowCount(0), 4);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(doc_->HasTrack(102));
}

// The window's title carries "*" while the project differs from its file: a track inserted
// through the pane's menu brings the mark without anything else re-titling the window, and saving by
// Ctrl+S takes it away again.
TEST_F(TrackViewFrameCommandsTest, AnEditMarksTheTitleAndSavingTakesTheMarkAway) {
    TVScopedFolderEdits edits;
    audioDocs_.graphs.back()->givesTrackIds = true;
    const auto caption = [this] {
        CString text;
        frame_->GetWindowText(text);
        return std::u16string(text.GetString());
    };
    ASSERT_TRUE(doc_->SaveAs(Wide(dir_ / "titled.qzp").c_str(), TRUE));
    Pump();
    ASSERT_FALSE(doc_->IsModified());
    EXPECT_EQ(caption().find(u"*"), std::u16string::npos) << platform::text::toUtf8(caption());

    CTrackView* strips = frame_->GetTrackView();
    ASSERT_NE(strips, nullptr);
    const std::int32_t tracks = doc_->GetTrackCount(FALSE);
    constexpr int kPaneMenuItems = 10, kInsertMidiTrackItem = 1;
    vexil_test::whenModal({[&] {
        QMenu* menu = TVMenuWithItems(kPaneMenuItems);
        return menu && TVClickMenuItem(menu, kInsertMidiTrackItem);
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(strips->m_hWnd), Qt::RightButton, {}, QPoint(20, PaneHeight() - 5));
    Pump();
    ASSERT_TRUE(vexil_test::finishModalRuns());
    Pump();
    ASSERT_EQ(doc_->GetTrackCount(FALSE), tracks + 1) << "the track was inserted";
    ASSERT_TRUE(doc_->IsModified());
    EXPECT_NE(caption().find(u"* - "), std::u16string::npos) << platform::text::toUtf8(caption());

    frame_->MDIActivate();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc_->IsModified()) << "Ctrl+S saved the project";
    EXPECT_EQ(caption().find(u"*"), std::u16string::npos) << platform::text::toUtf8(caption());
}

// View > Track View Layout > Snap Grid On and Snap Grid Off, by mouse: the project's snap items
// set the switch the track view snaps by, each checked while the switch matches it, and the
// header's snap button follows.
TEST_F(TrackViewFrameCommandsTest, SnapItemsOfTheViewMenuSetTheTrackViewsSnapSwitch) {
    auto* ruler = Ruler();
    ASSERT_NE(ruler, nullptr);
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame_->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    CBmpBtn* button = header->GetButton(ID_TVH_SNAP);
    ASSERT_NE(button, nullptr);
    constexpr int kViewItems = 16, kLayoutItem = 10, kLayoutItems = 25, kSnapOnItem = 17, kSnapOffItem = 18;
    auto choose = [&](int item) {
        vexil_test::whenModal({[] {
                                   QMenu* view = TVMenuWithItems(kViewItems);
                                   if (!view || !view->actions()[kLayoutItem]->menu())
                                       return false;
                                   QTest::mouseClick(view, Qt::LeftButton, {},
                                                     view->actionGeometry(view->actions()[kLayoutItem]).center());
                                   return true;
                               },
                               [item] {
                                   QMenu* layout = TVMenuWithItems(kLayoutItems);
                                   return layout && TVClickMenuItem(layout, item);
                               }});
        CMenuBarWnd* bar = main_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, 2);
        Pump();
        Pump();
    };
    const struct {
        int item;
        BOOL on;
    } steps[] = {{kSnapOnItem, TRUE}, {kSnapOffItem, FALSE}, {kSnapOffItem, FALSE}, {kSnapOnItem, TRUE}};
    ruler->snapOn = FALSE;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        choose(step.item);
        EXPECT_EQ(ruler->snapOn, step.on);
        const TVCmdProbe on = State(kCmdSnapOn), off = State(kCmdSnapOff);
        EXPECT_TRUE(on.enabled);
        EXPECT_TRUE(off.enabled);
        EXPECT_EQ(on.checked, step.on ? 1 : 0);
        EXPECT_EQ(off.checked, step.on ? 0 : 1);
        EXPECT_EQ(button->GetCheck(), step.on) << "the header's snap button shows the switch";
    }
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0) << "not undoable";
}

TEST_F(TrackViewFrameCommandsTest, ViewMenuReachesTheTrackViewLayoutCommands) {
    // View > Track View Layout > Fit Tracks to Window, by mouse.
    constexpr int kViewItems = 16, kLayoutItem = 10, kLayoutItems = 25;
    vexil_test::whenModal({[] {
                               // The submenu opens on a click on its item.
                               QMenu* view = TVMenuWithItems(kViewItems);
                               if (!view || !view->actions()[kLayoutItem]->menu())
                                   return false;
                               QTest::mouseClick(view, Qt::LeftButton, {},
                                                 view->actionGeometry(view->actions()[kLayoutItem]).center());
                               return true;
                           },
                           [] {
                               QMenu* layout = TVMenuWithItems(kLayoutItems);
                               return layout && TVClickMenuItem(layout, 0);
                           }});
    CMenuBarWnd* bar = main_->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    vexil_test::clickMenuBarItem(bar, 2);
    Pump();
    Pump();
    EXPECT_EQ(Heights(), (std::vector<int>(4, PaneHeight() / 4)));
}

// A value under "Track View", or 77 when there is none.
std::uint32_t TVStoredOption(const char16_t* name) {
    return CAppRegKey(u"Track View", 0, kRegRootCurrentUser, FALSE).GetDWord(name, 77);
}

// The names of the values stored under "Track View".
std::set<std::u16string> TVStoredNames() {
    struct Key final : CAppRegKey {
        Key() : CAppRegKey(u"Track View", 0, kRegRootCurrentUser, FALSE) {}
        HKEY Handle() const { return m_hKey; }
    } key;
    std::set<std::u16string> names;
    for (DWORD i = 0; key.Handle(); ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumValueW(key.Handle(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
        names.insert(std::u16string(name, chars));
    }
    return names;
}

TEST_F(TrackViewFrameCommandsTest, OptionsDialogCancelChangesNothingAndOkWritesTheValues) {
    auto* clips = Clips();
    ASSERT_NE(clips, nullptr);
    const ClipsPaneOptions before = clips->options;
    const BOOL scale = frame_->GetInnerSplitter().IsScaleShown();
    ASSERT_TRUE(frame_->GetSetNowOnLeftClick());
    ASSERT_TRUE(State(32791).enabled);

    // Boxes changed, then Cancel: nothing changes and nothing is written.
    dialog_input::WhenDialogWith(CTrackViewOptionsDlg::kClipNames,
                                 {[](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kClipNames); },
                                  [](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kNowOnLeftClick); },
                                  [](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); }});
    Command(32791);
    EXPECT_EQ(clips->optionSets, 0);
    EXPECT_TRUE(frame_->GetSetNowOnLeftClick());
    EXPECT_EQ(frame_->GetInnerSplitter().IsScaleShown(), scale);
    for (const char16_t* name : {u"DrawClipNames", u"DrawClipContents", u"AudioAsDb", u"AudioViewer", u"MidiViewer",
                                 u"SetNowOnLeftClick"})
        EXPECT_EQ(TVStoredOption(name), 77u) << platform::text::toUtf8(name);
    const std::set<std::u16string> stored = TVStoredNames();

    // Clip names off, left clicks no longer set the now time, the scale toggled, the MIDI viewer
    // one further down its list; OK.
    dialog_input::WhenDialogWith(
        CTrackViewOptionsDlg::kClipNames,
        {[](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kClipNames); },
         [](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kNowOnLeftClick); },
         [](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kScaleShown); },
         [](HWND d) {
             const HWND combo = GetDlgItem(d, CTrackViewOptionsDlg::kMidiViewer);
             SetFocus(combo);
             QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
         },
         [](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    Command(32791);
    EXPECT_EQ(clips->optionSets, 1);
    EXPECT_FALSE(clips->options.drawClipNames);
    EXPECT_EQ(clips->options.drawClipContents, before.drawClipContents);
    EXPECT_EQ(clips->options.audioAsDb, before.audioAsDb) << "carried through";
    EXPECT_EQ(clips->options.audioViewer, before.audioViewer);
    EXPECT_EQ(clips->options.midiViewer, before.midiViewer + 1);
    // The frame's click options follow at once; the scale is the splitter's.
    EXPECT_FALSE(frame_->GetSetNowOnLeftClick());
    EXPECT_TRUE(frame_->GetSetNowOnRightClick());
    EXPECT_EQ(frame_->GetInnerSplitter().IsScaleShown(), !scale);
    EXPECT_EQ(TVStoredOption(u"DrawClipNames"), 0u);
    EXPECT_EQ(TVStoredOption(u"DrawClipContents"), before.drawClipContents ? 1u : 0u);
    EXPECT_EQ(TVStoredOption(u"AudioAsDb"), before.audioAsDb ? 1u : 0u);
    EXPECT_EQ(TVStoredOption(u"AudioViewer"), static_cast<std::uint32_t>(before.audioViewer));
    EXPECT_EQ(TVStoredOption(u"MidiViewer"), static_cast<std::uint32_t>(before.midiViewer + 1));
    EXPECT_EQ(TVStoredOption(u"SetNowOnLeftClick"), 0u);
    // The clips pane's five values and the frame's four settings, nothing else: the scale shown
    // is the splitter's and travels with the window state.
    std::set<std::u16string> added;
    for (const std::u16string& name : TVStoredNames())
        if (!stored.count(name))
            added.insert(name);
    EXPECT_EQ(added, (std::set<std::u16string>{u"DrawClipNames", u"DrawClipContents", u"AudioAsDb", u"AudioViewer",
                                               u"MidiViewer", u"SetNowOnLeftClick", u"SetNowOnRightClick",
                                               u"VerticalRules", u"TrackSeparators"}));
}

TEST_F(TrackViewFrameCommandsTest, TimeTipShowsTheRulersFormatOrTheSpanRightAlignedInPaneOne) {
    auto* ruler = Ruler();
    ASSERT_NE(ruler, nullptr);
    auto* main = dynamic_cast<CMainFrame*>(main_);
    ASSERT_NE(main, nullptr);
    CStatusBar& bar = main->GetStatusBar();
    CSeq* seq = doc_->GetSeq();
    auto shown = [&] {
        const CString text = bar.GetPaneText(1);
        std::u16string s(text.GetString());
        return s.substr(s.find_first_not_of(u' '));
    };
    auto formatted = [&](std::int64_t uticks, std::int32_t mode) {
        CPropSamples p(doc_, CXTime(seq->GetTimeServer(), uticks).GetSamples(nullptr, 0), 0, INT64_MAX);
        p.SetDisplayMode(mode);
        CString out;
        p.FormatValue(out);
        return std::u16string(out.GetString());
    };
    const std::int64_t beat = std::int64_t{960} << 16;

    // Ruler formats 0, 1 and 2 show the sample modes 3, 2 and 0.
    for (auto [format, mode] : {std::pair{0, 3}, std::pair{1, 2}, std::pair{2, 0}}) {
        ruler->SetDisplayFormat(format);
        frame_->ShowCursorTimeTip(5 * beat, FALSE, CXTime());
        EXPECT_EQ(shown(), formatted(5 * beat, mode)) << format;
    }
    ruler->SetDisplayFormat(1);
    // Before the start: the start.
    frame_->ShowCursorTimeTip(-beat, FALSE, CXTime());
    EXPECT_EQ(shown(), formatted(0, 2));

    // Spans: "+" when the pointer is before the other time, "-" at or after it.
    const CXTime later(seq->GetTimeServer(), 7 * beat), earlier(seq->GetTimeServer(), 2 * beat);
    frame_->ShowCursorTimeTip(5 * beat, TRUE, later);
    const std::u16string span = formatted(7 * beat, 2), at = formatted(5 * beat, 2);
    const CXTime two(seq->GetTimeServer(), 2 * beat);
    const std::int64_t twoBeats = two.GetSamples(nullptr, 0);
    CPropSamples spanProp(doc_, twoBeats, 0, INT64_MAX);
    spanProp.SetDisplayMode(2);
    CString spanText;
    spanProp.FormatValue(spanText);
    EXPECT_EQ(shown(), at + u" (+" + std::u16string(spanText.GetString()) + u")");
    frame_->ShowCursorTimeTip(7 * beat, TRUE, later);
    EXPECT_EQ(shown(), span + u" (-" + formatted(0, 2) + u")");
    frame_->ShowCursorTimeTip(4 * beat, TRUE, earlier);
    EXPECT_EQ(shown(), formatted(4 * beat, 2) + u" (-" + std::u16string(spanText.GetString()) + u")");

    // Right-aligned: padded until five spaces' room is left at the pane's right.
    const CString text = bar.GetPaneText(1);
    RECT pane{};
    bar.GetItemRect(1, &pane);
    const HDC dc = ::GetDC(frame_->m_hWnd);
    SIZE whole{}, space{};
    ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &whole);
    ::GetTextExtentPoint32W(dc, u" ", 1, &space);
    ::ReleaseDC(frame_->m_hWnd, dc);
    ASSERT_GT(space.cx, 0);
    ASSERT_EQ(text.GetString()[0], u' ') << "the pane is wider than the text";
    const int room = (static_cast<int>(pane.right - pane.left) - static_cast<int>(whole.cx)) / space.cx;
    EXPECT_EQ(room, 5);
}

// A clip of one note on the second track, selected with its time range.
class TrackViewFrameEditsTest : public TrackViewFrameCommandsTest {
protected:
    void SetUp() override {
        TrackViewFrameCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        saved_ = GetNudgeSettings()[2];
        GetNudgeSettings()[2] = CNudgeProps::Absolute(CNudgeProps::kTicks, 480);
        CTrack* track = nullptr;
        ASSERT_EQ(doc_->GetSeq()->GetTrackById(102, &track), S_OK);
        clip_ = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(clip_, nullptr);
        ASSERT_TRUE(clip_->InsertEventAt(0, vexil_test::NoteAt(0)));
        clip_->SetStart(Ticks(0));
        clip_->SetLength(Ticks(960), 0);
        clip_->SetOffset(Ticks(960));
        Select();
    }
    void TearDown() override {
        GetNudgeSettings()[2] = saved_;
        // A move cuts through the program's clipboard project, which is bound to this test's
        // audio services: it goes with them.
        ClearClipboardSeq();
        TrackViewFrameCommandsTest::TearDown();
    }
    CXTime Ticks(std::int64_t ticks) { return CXTime(doc_->GetSeq()->GetTimeServer(), ticks * 65536); }
    void Select() {
        auto* selection = static_cast<CTrkEvtSelection*>(doc_->GetSelection());
        selection->SelectNone();
        ASSERT_EQ(selection->SelectStream(clip_), 1);
        selection->SetFromThru(Ticks(960), Ticks(3840));
    }
    std::int64_t Offset() const { return clip_->GetAbsOffset().GetTicks64() >> 16; }
    std::int32_t OwnerTrack() {
        for (std::int32_t id = 101; id <= 104; ++id) {
            CTrack* t = nullptr;
            if (doc_->GetSeq()->GetTrackById(id, &t) != S_OK)
                continue;
            for (std::int32_t i = 0; i < t->GetStreamCount(); ++i)
                if (t->GetStreamAt(i)->GetEventCount() > 0)
                    return id;
        }
        return -1;
    }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }

    CNudgeProps saved_;
    CStream* clip_ = nullptr;
};

TEST_F(TrackViewFrameEditsTest, NudgeIsOneUndoStepOnlyWhenDoneAndUndoesByKey) {
    ASSERT_TRUE(State(CCmdNudge::kLater3).enabled);
    Command(CCmdNudge::kLater3);
    EXPECT_EQ(Offset(), 960 + 480);
    EXPECT_EQ(Entries(), 1);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Offset(), 960);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Offset(), 960 + 480);
    Command(CCmdNudge::kEarlier3);
    EXPECT_EQ(Offset(), 960);
    EXPECT_EQ(Entries(), 2);
}

// Keys typed in the track strips: the track view's own keys run first, the project's keys
// (Ctrl+Z) still reach the project behind them.
// Ctrl+Shift+Page Up and Page Down, typed into the track strips, step through the strip tabs
// and wrap at either end; the tab bar shows the tab chosen.
TEST_F(TrackViewFrameEditsTest, TabKeysStepThroughTheStripTabsAndWrap) {
    HWND strips = frame_->GetInnerPane(2, 0)->m_hWnd;
    ::SetFocus(strips);
    Pump();
    ASSERT_EQ(::GetFocus(), strips);
    CCJFlatTabCtrl* tabs = frame_->GetTabBar();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(frame_->GetSelectedTab(), 0);
    const auto step = [&](Qt::Key key) {
        vexil_test::typeKey(strips, key, Qt::ControlModifier | Qt::ShiftModifier);
        Pump();
        EXPECT_EQ(tabs->GetCurSel(), frame_->GetSelectedTab()) << "the bar shows the tab";
        return frame_->GetSelectedTab();
    };
    const int last = CTrackViewFrame::kTabCount - 1;
    EXPECT_EQ(step(Qt::Key_PageUp), last) << "back from the first wraps to the last";
    EXPECT_EQ(step(Qt::Key_PageUp), last - 1);
    EXPECT_EQ(step(Qt::Key_PageDown), last);
    EXPECT_EQ(step(Qt::Key_PageDown), 0) << "on from the last wraps to the first";
}

TEST_F(TrackViewFrameEditsTest, TrackViewKeysRunFirstAndProjectKeysStillReachTheProject) {
    HWND strips = frame_->GetInnerPane(2, 0)->m_hWnd;
    // Keys go to the window with the focus: the user has clicked into the track strips.
    ::SetFocus(strips);
    Pump();
    ASSERT_EQ(::GetFocus(), strips);
    const CNudgeProps kept = GetNudgeSettings()[0];
    GetNudgeSettings()[0] = CNudgeProps::Absolute(CNudgeProps::kTicks, 480);
    vexil_test::typeKey(strips, Qt::Key_Right, Qt::AltModifier);
    Pump();
    EXPECT_EQ(Offset(), 960 + 480);
    vexil_test::typeKey(strips, Qt::Key_Down, Qt::AltModifier);
    Pump();
    EXPECT_EQ(OwnerTrack(), 103);
    EXPECT_EQ(Entries(), 2);
    vexil_test::typeKey(strips, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(OwnerTrack(), 102);
    vexil_test::typeKey(strips, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Offset(), 960);
    vexil_test::typeKey(strips, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Offset(), 960 + 480);
    GetNudgeSettings()[0] = kept;

    // Rows shorter by key, a size step undone and redone by its own keys.
    vexil_test::typeKey(strips, Qt::Key_PageDown, Qt::AltModifier);
    Pump();
    EXPECT_EQ(Heights(), (std::vector<int>(4, 32)));
    vexil_test::typeKey(strips, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    Pump();
    EXPECT_EQ(Heights(), (std::vector<int>(4, 40)));
    vexil_test::typeKey(strips, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    Pump();
    EXPECT_EQ(Heights(), (std::vector<int>(4, 32)));
    EXPECT_EQ(Offset(), 960 + 480) << "the size step keys leave the project's history alone";
}

TEST_F(TrackViewFrameEditsTest, MovesGoToTheNeighbouringReceivingTrackInOneStep) {
    ASSERT_EQ(OwnerTrack(), 102);
    // The third track hidden by the user: the next receiving track is the fourth.
    CStripSizeInfo info;
    ASSERT_EQ(manager_->FindStripState(0, 103, &info), S_OK);
    ASSERT_EQ(manager_->SetStripState(0, 103, FALSE), S_OK);
    Command(CCmdNudge::kDownId);
    EXPECT_EQ(OwnerTrack(), 104);
    EXPECT_EQ(Entries(), 1);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(OwnerTrack(), 102);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(OwnerTrack(), 104);

    // The third track shown again inside a closed folder: its row is hidden, yet as a member of
    // a closed folder it receives the move up from the fourth.
    ASSERT_EQ(manager_->SetStripState(0, 103, TRUE), S_OK);
    std::int32_t folderId = 600;
    CFolderTrack* folder = nullptr;
    CFolderTrackColl* folders = doc_->GetSeq()->GetFolderColl();
    ASSERT_EQ(folders->CreateFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(103), S_OK);
    ASSERT_EQ(folders->RebuildLayout(), S_OK);
    ASSERT_EQ(manager_->SyncStrips(0), S_OK);
    auto* strips = dynamic_cast<CTrackView*>(frame_->GetInnerPane(2, 0));
    ASSERT_NE(strips, nullptr);
    strips->SetFolderState(folderId, FALSE);
    Pump();
    ASSERT_EQ(manager_->FindStripState(0, 103, &info), S_OK);
    ASSERT_TRUE(info.IsHidden()) << "the closed folder hides its member's row";
    Command(CCmdNudge::kUpId);
    EXPECT_EQ(OwnerTrack(), 103);
    EXPECT_EQ(Entries(), 2);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(OwnerTrack(), 104);
}

// Makes envelope streams bound to the record's parameter, recording each creation in the group
// as a step whose undo and redo take the envelope out of and back into `made`.
class TVEnvelopeMaker final : public IEnvelopeManager {
public:
    class Made final : public CUndoAction {
    public:
        Made(TVEnvelopeMaker* owner, std::int32_t track) : owner_(owner), track_(track) {}
        CString GetName() override { return u"envelope"; }
        BOOL IsDone() override { return !undone_; }
        BOOL IsUndone() override { return undone_; }
        BOOL Undo() override {
            undone_ = TRUE;
            owner_->made.erase(track_);
            return TRUE;
        }
        BOOL Redo() override {
            undone_ = FALSE;
            owner_->made[track_] = 1;
            return TRUE;
        }

    private:
        TVEnvelopeMaker* owner_;
        std::int32_t track_;
        BOOL undone_ = FALSE;
    };
    CStream* CreateEnvelope(CTrack* track, CUndoComposite* group, ConnectionAttributesEx* record) override {
        if (!track || !record)
            return nullptr;
        record->Stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!record->Stream)
            return nullptr;
        const std::int32_t id = track->GetTrackId();
        parameters[id] = {record->attributes.guidParameterType, record->attributes.dwParameterNum};
        streams[id] = record->Stream;
        made[id] = 1;
        if (group)
            group->Add(new Made(this, id));
        return record->Stream;
    }
    CStream* FindEnvelope(CTrack* track, const GUID& parameter, std::int32_t index) override {
        const auto it = track ? parameters.find(track->GetTrackId()) : parameters.end();
        if (it == parameters.end() || it->second.first != parameter ||
            (index != -1 && it->second.second != static_cast<std::uint32_t>(index)))
            return nullptr;
        return streams[track->GetTrackId()];
    }
    void ShowEnvelopesOnAllTracks(const EnvelopeParamRef& parameter) override { shown.push_back(parameter); }
    CString GetMessageString(std::uint32_t) override { return CString(); }
    std::map<std::int32_t, int> made;
    std::vector<EnvelopeParamRef> shown;
    std::map<std::int32_t, std::pair<GUID, std::uint32_t>> parameters;
    std::map<std::int32_t, CStream*> streams;
};

class TrackViewFrameEnvelopesTest : public TrackViewFrameCommandsTest {
protected:
    void SetUp() override {
        TrackViewFrameCommandsTest::SetUp();
        if (HasFatalFailure())
            return;
        dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(&maker_);
    }
    void TearDown() override {
        if (doc_)
            dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(nullptr);
        TrackViewFrameCommandsTest::TearDown();
    }
    void SelectTracks(std::vector<std::int32_t> ids) {
        CSelection* selection = doc_->GetSelection();
        selection->SelectNone();
        for (std::int32_t id : ids)
            selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }
    TVEnvelopeMaker maker_;
};

TEST_F(TrackViewFrameEnvelopesTest, VolumeEnvelopesStopAtAnEnvelopeWithEventsAndTheMadeOnesAreOneStep) {
    ASSERT_TRUE(State(33214).enabled);
    // The second of three selected tracks already has a volume envelope (controller 7) with a node.
    CTrack* second = doc_->GetTrackById(102);
    ConnectionAttributesEx existing;
    existing.attributes.guidContainerID = CONTAINER_TRACK;
    existing.attributes.guidParameterType = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    existing.attributes.dwParameterNum = 7;
    CStream* envelope = maker_.CreateEnvelope(second, nullptr, &existing);
    ASSERT_NE(envelope, nullptr);
    ASSERT_TRUE(envelope->InsertEventAt(0, vexil_test::NoteAt(0)));
    maker_.made.clear();
    doc_->SetCurrentTrack(101, FALSE);
    SelectTracks({101, 102, 103});

    Command(33214);
    // The first track's envelope is made (MIDI controller 7); the run stops at the second.
    EXPECT_EQ(maker_.made, (std::map<std::int32_t, int>{{101, 1}}));
    EXPECT_EQ(maker_.parameters.at(101).second, 7u);
    EXPECT_EQ(Entries(), 1) << "the envelopes made before the stop are one undo step";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(maker_.made.empty());
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(maker_.made, (std::map<std::int32_t, int>{{101, 1}}));

    // Starting at the track with events: nothing is made and nothing is recorded.
    doc_->SetCurrentTrack(102, FALSE);
    SelectTracks({102});
    Command(33214);
    EXPECT_EQ(Entries(), 1);

    // Pan on the last track: controller 10, its own step.
    doc_->SetCurrentTrack(104, FALSE);
    SelectTracks({104});
    Command(33215);
    EXPECT_EQ(maker_.parameters.at(104).second, 10u);
    EXPECT_EQ(Entries(), 2);
}

// A folder properties dialog that answers OK with its texts and remembers the folder.
class TVFolderPropsAnswer : public IFolderPropsDialog {
public:
    BOOL RunFolderProps(IProjectDocument*, CSeq*, std::int32_t folderId, ITrackViewStripStates*, HWND__*,
                        CString* name, CString* description) override {
        folders.push_back(folderId);
        *name = CString(u"Drums");
        *description = CString(u"kit");
        return TRUE;
    }
    std::vector<std::int32_t> folders;
};

// The strip pane's layer flag, folder insertion and current folder properties, sent while the
// clips pane is the active view: the frame hands them to the strip pane.
TEST_F(TrackViewFrameEditsTest, LayerFlagFolderInsertionAndFolderPropertiesReachTheStripPaneFromAnyPane) {
    auto* clipsView = dynamic_cast<CView*>(Clips());
    ASSERT_NE(clipsView, nullptr);
    frame_->SetActiveView(clipsView, FALSE);
    TVScopedFolderEdits edits;
    doc_->SetCurrentTrack(101, FALSE);
    auto layers = [&](std::int32_t id) { return doc_->GetTrackById(id)->LayersOn(); };

    // The selection holds the clip's events and tracks 102 and 103: their flags change.
    CSelection* selection = doc_->GetSelection();
    selection->SelectTrack(102, TRUE, 0, static_cast<std::uint32_t>(-1));
    selection->SelectTrack(103, TRUE, 0, static_cast<std::uint32_t>(-1));
    ASSERT_FALSE(selection->IsEmpty());
    ASSERT_TRUE(State(33920).enabled);
    EXPECT_EQ(State(33920).checked, 0);
    Command(33920);
    EXPECT_EQ(std::vector<std::int32_t>({layers(101), layers(102), layers(103), layers(104)}),
              (std::vector<std::int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(State(33920).checked, 1);
    Command(33920);
    EXPECT_EQ(layers(102) + layers(103), 0);
    // A current track and no selected track: nothing to set.
    selection->SelectNone();
    EXPECT_FALSE(State(33920).enabled);

    // A folder at the end of the rows, one undo step.
    CFolderTrackColl* folders = doc_->GetSeq()->GetFolderColl();
    auto rows = [&] {
        std::int32_t n = 0;
        EXPECT_EQ(folders->GetRowCount(&n), S_OK);
        return n;
    };
    ASSERT_EQ(rows(), 4);
    EXPECT_FALSE(State(34045).enabled) << "the current track lies in no folder";
    const std::int32_t entries = Entries();
    ASSERT_TRUE(State(34011).enabled);
    Command(34011);
    ASSERT_EQ(rows(), 5);
    std::int32_t folderId = -1, row = 4;
    BOOL isFolder = FALSE;
    ASSERT_EQ(folders->RowToItem(&folderId, &row, &isFolder), S_OK);
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(Entries(), entries + 1);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rows(), 4);
    Key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(rows(), 5);
    row = 4;
    folderId = -1;
    ASSERT_EQ(folders->RowToItem(&folderId, &row, &isFolder), S_OK);

    // The current track moved into it: its properties open for that folder.
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders->GetFolder(folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(101), S_OK);
    ASSERT_EQ(folders->RebuildLayout(), S_OK);
    TVFolderPropsAnswer dialog;
    SetFolderPropsDialog(&dialog);
    ASSERT_TRUE(State(34045).enabled);
    Command(34045);
    SetFolderPropsDialog(nullptr);
    EXPECT_EQ(dialog.folders, std::vector<std::int32_t>{folderId});
    CString name;
    ASSERT_EQ(folder->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name.GetString()), u"Drums");
}

class TrackViewFrameCommandsPlainTest : public TrackViewFrameCommandsTest {
protected:
    bool UsesTestPanes() const override { return false; }
};

TEST_F(TrackViewFrameCommandsPlainTest, WithoutClipsPaneOrRulerTheirCommandsAreDisabled) {
    ASSERT_EQ(frame_->GetClipsView(), nullptr);
    ASSERT_EQ(frame_->GetTimeRuler(), nullptr);
    // A navigator of another kind takes no zoom commands either.
    Command(33933);
    ASSERT_TRUE(frame_->IsNavigatorShown());
    // The clips pane's own commands have no handler without it: a menu shows them disabled.
    for (UINT id : {33454u, 33455u, 33480u, 33620u, 55296u})
        EXPECT_FALSE(IsCommandEnabledFor(main_, id, TRUE)) << id;
    for (UINT id : {32810u, 32811u, 32812u, 33450u, 33932u, 33119u, 32831u, 32832u, 32833u, 33155u, 33942u, 33947u,
                    33990u}) {
        const TVCmdProbe probe = State(id);
        EXPECT_TRUE(probe.answered) << id;
        EXPECT_FALSE(probe.enabled) << id;
    }
    // The project's snap items stay on but have no switch to set or show.
    for (UINT id : {kCmdSnapOn, kCmdSnapOff}) {
        Command(id);
        const TVCmdProbe probe = State(id);
        EXPECT_TRUE(probe.enabled) << id;
        EXPECT_EQ(probe.checked, -1) << id;
    }
    // The frame's own commands work without them.
    Command(33748);
    EXPECT_EQ(Heights(), (std::vector<int>(4, PaneHeight() / 4)));
}


// The folder strip's insert items chosen from its menu in the program's track view: each new
// track joins the folder, one undo step each, undone and redone with the keys.
TEST_F(TrackViewFrameCommandsTest, AFolderStripsMenuInsertsTracksIntoTheFolder) {
    TVScopedFolderEdits edits;
    audioDocs_.graphs.back()->givesTrackIds = true;
    CFolderTrackColl* folders = doc_->GetSeq()->GetFolderColl();
    std::int32_t folder = 600;
    CFolderTrack* f = nullptr;
    ASSERT_EQ(folders->CreateFolder(&folder, &f), S_OK);
    ASSERT_EQ(f->AddTrack(102), S_OK);
    ASSERT_EQ(f->AddTrack(103), S_OK);
    ASSERT_EQ(folders->RebuildLayout(), S_OK);
    ASSERT_EQ(manager_->SyncStrips(0), S_OK);
    doc_->UpdateAllViews(nullptr, 20, nullptr);
    Pump();
    CTVFolderTrackStrip* strip = nullptr;
    for (CTVStripBase* s : frame_->GetTrackView()->GetStrips())
        if (auto* fs = dynamic_cast<CTVFolderTrackStrip*>(s); fs && fs->GetObjectId() == folder)
            strip = fs;
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->IsWindowVisible());
    auto members = [&] {
        std::set<std::int32_t> ids;
        f->GetExistingMembers(&ids);
        return ids;
    };
    auto choose = [&](const QString& text) {
        bool chosen = false;
        vexil_test::whenModal({[&] {
            QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Show &Meters"));
            if (!menu)
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == text && a->isEnabled()) {
                    menu->setActiveAction(a);
                    a->trigger();
                    chosen = true;
                    return true;
                }
            menu->close();
            return true;
        }});
        RECT r{};
        strip->GetClientRect(&r);
        QTest::mouseClick(platform::ui::qt::widgetOf(strip->GetSafeHwnd()), Qt::RightButton, {},
                          QPoint(4, r.bottom - 4));
        Pump();
        return chosen;
    };
    const std::int32_t entries = doc_->GetUndoHistory()->GetCount();
    struct Case {
        QString item;
        bool audio;
    } const cases[] = {{QStringLiteral("Insert &Audio Track"), true}, {QStringLiteral("Insert MIDI &Track"), false}};
    std::size_t expected = 2;
    for (const Case& c : cases) {
        const std::set<std::int32_t> before = members();
        ASSERT_TRUE(choose(c.item)) << c.item.toStdString();
        const std::set<std::int32_t> after = members();
        ASSERT_EQ(after.size(), ++expected) << c.item.toStdString();
        std::int32_t made = -1;
        for (std::int32_t id : after)
            if (!before.count(id))
                made = id;
        ASSERT_NE(doc_->GetTrackById(made), nullptr);
        EXPECT_EQ(doc_->GetTrackById(made)->IsAudioTrack() != FALSE, c.audio) << c.item.toStdString();
    }
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 6);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), entries + 2);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 5);
    EXPECT_EQ(members().size(), 3u);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 6);
    EXPECT_EQ(members().size(), 4u);
}

}  // namespace

// The envelope lists: each command has the document's envelope manager show its parameters on
// every track; Volume is reached by mouse through View > Track View Layout > Show Envelopes.
TEST_F(TrackViewFrameEnvelopesTest, EnvelopeListsShowTheirParametersOnAllTracks) {
    using platform::com::guidOf;
    constexpr GUID midi = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    constexpr GUID strip = guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
    constexpr GUID trackBox = guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    constexpr int kViewItems = 16, kLayoutItem = 10, kLayoutItems = 25, kShowEnvelopesItem = 22,
                  kEnvelopeListItems = 6;
    vexil_test::whenModal({[] {
                               QMenu* view = TVMenuWithItems(kViewItems);
                               if (!view || !view->actions()[kLayoutItem]->menu())
                                   return false;
                               QTest::mouseClick(view, Qt::LeftButton, {},
                                                 view->actionGeometry(view->actions()[kLayoutItem]).center());
                               return true;
                           },
                           [] {
                               QMenu* layout = TVMenuWithItems(kLayoutItems);
                               if (!layout || !layout->actions()[kShowEnvelopesItem]->menu())
                                   return false;
                               QTest::mouseClick(layout, Qt::LeftButton, {},
                                                 layout->actionGeometry(layout->actions()[kShowEnvelopesItem]).center());
                               return true;
                           },
                           [] {
                               // Show Envelopes: Volume, Pan, Mute, Sends, Plug-ins, MIDI (the only
                               // visible menu of six items once the View menu is open with its fifteen).
                               QMenu* lists = TVMenuWithItems(kEnvelopeListItems);
                               return lists && TVClickMenuItem(lists, 0);
                           }});
    CMenuBarWnd* bar = main_->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    vexil_test::clickMenuBarItem(bar, 2);
    Pump();
    Pump();
    ASSERT_EQ(maker_.shown.size(), 3u) << "audio volume, MIDI controller 7, the strip's volume";
    EXPECT_EQ(maker_.shown[0].parameter, guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"));
    EXPECT_EQ(maker_.shown[0].index, -1);
    EXPECT_EQ(maker_.shown[1].parameter, midi);
    EXPECT_EQ(maker_.shown[1].index, 7);
    EXPECT_EQ(maker_.shown[2].container, strip);

    // The other lists, as their menu items send them: size, and the entry that sets each apart.
    const struct {
        UINT id;
        std::size_t count;
        std::size_t at;
        GUID parameter;
        std::int32_t index;
        GUID container;
        GUID extra;
    } cases[] = {
        {33555, 8, 1, midi, 10, GUID{}, GUID{}},
        {33555, 8, 7, guidOf("F70B12D4-284F-11D4-8550-009027DC745A"), -1, strip, GUID{}},
        {33557, 7, 6, guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), -1, GUID{}, GUID{}},
        {33558, 1, 0, guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503"), -1, GUID{},
         guidOf("934C883E-1D13-11D4-854E-009027DC745A")},
        {33559, 2, 1, guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D"), -1, trackBox, GUID{}},
        {33560, 6, 0, midi, -1, GUID{}, GUID{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        maker_.shown.clear();
        ASSERT_TRUE(State(c.id).enabled);
        Command(c.id);
        ASSERT_EQ(maker_.shown.size(), c.count);
        const EnvelopeParamRef& e = maker_.shown[c.at];
        EXPECT_EQ(e.parameter, c.parameter);
        EXPECT_EQ(e.index, c.index);
        EXPECT_EQ(e.container, c.container);
        EXPECT_EQ(e.extra, c.extra);
        for (const EnvelopeParamRef& each : maker_.shown)
            EXPECT_EQ(each.flags, 0x80000000u);
    }

    // Without the document's envelope manager they are disabled.
    dynamic_cast<CQuorvaneMFCDoc*>(doc_)->SetEnvelopeManager(nullptr);
    for (UINT id = 33555; id <= 33560; ++id)
        EXPECT_FALSE(State(id).enabled) << id;
}

// The window state with the program's own bus pane beside the track pane: both panes' records
// go into the project's window data and into a layout file after the frame's record and come
// back with it. The bus pane class is registered while the project opens, and the test pane
// put back afterwards.
class TrackViewFrameStateTest : public TrackViewFrameCommandsTest {
protected:
    static std::deque<CRuntimeClass>& Classes() {
        static std::deque<CRuntimeClass> classes;
        return classes;
    }
    void SetUp() override {
        const CRuntimeClass* before = CRuntimeClass::FromName("CMainsView");
        previous_ = before ? before->m_pfnCreateObject : nullptr;
        Classes().emplace_back("CMainsView", []() -> CWnd* { return new CMainsView; });
        TrackViewFrameCommandsTest::SetUp();
    }
    void TearDown() override {
        TrackViewFrameCommandsTest::TearDown();
        if (previous_)
            Classes().emplace_back("CMainsView", previous_);
    }
    // The header's meter button, clicked.
    void ClickMeters() {
        auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame_->GetTrackPropsHeaderView());
        ASSERT_NE(header, nullptr);
        RECT r{};
        header->GetClientRect(&r);
        header->Layout(r.right, r.bottom);
        CBmpBtn* meters = header->GetButton(ID_TVH_METERS);
        ASSERT_NE(meters, nullptr);
        QWidget* w = platform::ui::qt::widgetOf(meters->m_hWnd);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Pump();
    }
    std::vector<BOOL> Meters() {
        CTrackView* tracks = frame_->GetTrackView();
        CMainsView* buses = frame_->GetMainsView();
        return {tracks->ArePlaybackMetersOn(), tracks->AreRecordMetersOn(), buses->ArePlaybackMetersOn(),
                buses->AreRecordMetersOn()};
    }
    std::vector<int> StripHeights() {
        std::vector<int> out;
        for (CTVStripBase* s : frame_->GetTrackView()->GetStrips())
            out.push_back(s ? static_cast<int>(s->GetStripSize().cy) : -1);
        return out;
    }

    CRuntimeClass::Factory previous_ = nullptr;
};

TEST_F(TrackViewFrameStateTest, BothStripPanesComeBackWithTheProjectAndTheLayout) {
    ASSERT_NE(frame_->GetTrackView(), nullptr);
    ASSERT_NE(frame_->GetMainsView(), nullptr) << "the program's bus pane";
    ::MoveWindow(frame_->m_hWnd, 0, 0, 1200, 600, TRUE);
    Pump();
    const std::vector<BOOL> on = Meters();
    ASSERT_EQ(on, (std::vector<BOOL>(4, TRUE)));
    // The user makes every row taller and turns the meters off, then the project's window
    // data is written as saving the project writes it.
    Click(ID_TV_TRACKS_TALLER);
    ASSERT_EQ(Heights(), (std::vector<int>(4, 48)));
    ClickMeters();
    const std::vector<BOOL> off(4, FALSE);
    ASSERT_EQ(Meters(), off);
    ASSERT_TRUE(SaveViewsToDocument(doc_));
    // Writing the state changes nothing that is shown.
    EXPECT_EQ(Heights(), (std::vector<int>(4, 48)));
    EXPECT_EQ(Meters(), off);

    // Back to 40 high with the meters on; the project's window data brings the sizes and
    // settings back to the open track view, no second one opening.
    Command(33325);
    ClickMeters();
    ASSERT_EQ(Heights(), (std::vector<int>(4, 40)));
    ASSERT_EQ(Meters(), on);
    ASSERT_TRUE(LoadViewsFromDocument(doc_));
    Pump();
    std::size_t frames = 0;
    for (CView* v : doc_->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
            frames += f == frame_ ? 1 : 100;
    ASSERT_GE(frames, 1u);
    ASSERT_LT(frames, 100u) << "no second track view";
    EXPECT_EQ(Heights(), (std::vector<int>(4, 48))) << "the track strips' own records";
    EXPECT_EQ(StripHeights(), (std::vector<int>(4, 48)));
    EXPECT_EQ(Meters(), off) << "both panes' settings";

    // A layout carries the panes' settings but not the project's strips.
    const auto path = dir_ / "panes.lay";
    ASSERT_TRUE(SaveWindowLayout(doc_, CString(Wide(path).c_str()), 1));
    ClickMeters();
    Click(ID_TV_TRACKS_SHORTER, Qt::ShiftModifier);
    ASSERT_EQ(Meters(), on);
    ASSERT_EQ(Heights(), (std::vector<int>(4, 18)));
    ASSERT_TRUE(LoadWindowLayout(doc_, CString(Wide(path).c_str())));
    Pump();
    EXPECT_EQ(Meters(), off);
    EXPECT_EQ(Heights(), (std::vector<int>(4, 18))) << "a layout leaves the track sizes";
}

// The bus pane's strips meter their buses with the program's ballistics and peak hold: with the
// header's meter button clicked off and on again, every client the strips ask for anew is set up
// from the program's options.
class TrackViewBusMetersTest : public TrackViewFrameStateTest {
protected:
    void SetUp() override {
        audioDocs_.onGraph = [this](vexil_test::FakeTopologyGraph* graph) {
            for (std::uint32_t point = 0; point < 8; ++point)
                graph->meterAtPoint[point] = &meter_;
        };
        TrackViewFrameStateTest::SetUp();
        audioDocs_.onGraph = nullptr;
    }
    vexil_test::FakeVUMeter meter_;
};

TEST_F(TrackViewBusMetersTest, TheBusPanesMetersTakeTheProgramsBallisticsAndPeakHold) {
    ASSERT_NE(frame_->GetMainsView(), nullptr);
    ::MoveWindow(frame_->m_hWnd, 0, 0, 1200, 600, TRUE);
    vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
    graph->AddBus(0, 0, u"Bus A");
    doc_->UpdateAllViews(nullptr, 21, nullptr);
    Pump();
    ASSERT_FALSE(frame_->GetMainsView()->GetStrips().empty()) << "the bus pane has strips";
    quorvane_->SetMeterBallistics(31, 32, 33, 34);
    quorvane_->SetPeakHold(800, 30);
    graph->createdMeterAsks.clear();
    meter_.settings.clear();
    ClickMeters();
    ClickMeters();
    ASSERT_EQ(Meters(), (std::vector<BOOL>(4, TRUE)));
    ASSERT_FALSE(graph->createdMeterAsks.empty()) << "the strips asked for their meters again";
    const std::vector<std::string> options{"rms 31 32", "peak 33 34", "hold 800", "fall 30"};
    ASSERT_EQ(meter_.settings.size(), options.size() * graph->createdMeterAsks.size());
    for (std::size_t i = 0; i < meter_.settings.size(); ++i)
        EXPECT_EQ(meter_.settings[i], options[i % options.size()]) << i;
}

// The header's fade and meter arrows, clicked: each opens its menu with the arrow shown pressed,
// the menu's checks show the current values, and an item chosen (through a submenu where it
// lies in one) sets the value it names: the program's fade kinds through the main window, the
// meter options and switches of the track pane and the bus pane.
class TrackViewHeaderMenusTest : public TrackViewFrameStateTest {
protected:
    // The main window with the program's transport shell, which gives it the commands of its
    // own (the fade kinds among them).
    CMDIFrameWnd* MakeMainFrame() override {
        transport_ = std::make_unique<CProgramTransportShell>(*quorvane_);
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, transport_.get());
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    void SetUp() override {
        TrackViewFrameStateTest::SetUp();
        ::MoveWindow(frame_->m_hWnd, 0, 0, 1200, 600, TRUE);
        Pump();
        header_ = dynamic_cast<CTrackPropsHeaderView*>(frame_->GetTrackPropsHeaderView());
        ASSERT_NE(header_, nullptr);
        RECT r{};
        header_->GetClientRect(&r);
        header_->Layout(r.right, r.bottom);
    }
    // What the menu showed while it was open.
    struct Seen {
        bool opened = false;
        bool chose = false;
        BOOL arrowPressed = FALSE;
        QStringList checked;  // the checked items of the menu the item was chosen from
        QStringList greyed;
    };
    // A click on the arrow; the item `item` chosen from the menu, inside its submenu `sub` when
    // one is named.
    Seen PickFromArrow(UINT arrowId, const QString& sub, const QString& item) {
        Seen seen;
        CBmpBtn* arrow = header_->GetButton(arrowId);
        EXPECT_NE(arrow, nullptr);
        if (!arrow)
            return seen;
        auto top = std::make_shared<QMenu*>(nullptr);
        auto choose = [&seen, item](QMenu* m) {
            QAction* target = nullptr;

            for (QAction* a : m->actions()) {
                if (a->isChecked())
                    seen.checked << a->text();
                if (!a->isEnabled() && !a->isSeparator())
                    seen.greyed << a->text();
                if (a->text() == item)
                    target = a;
            }
            // The main window's menus are drawn by its menu manager: their items carry only
            // the command.
            const QList<QAction*> actions = m->actions();
            int position = -1;
            for (int i = 0; i < actions.size(); ++i)
                if (auto* wa = qobject_cast<QWidgetAction*>(actions[i]); wa && QString::number(wa->data().toUInt()) == item)
                    position = i;
            if (position >= 0)
                target = actions[position];
            if (!target || !target->isEnabled()) {
                m->close();
                return true;
            }
            m->setActiveAction(target);
            QTest::keyClick(m, Qt::Key_Return);
            seen.chose = true;
            return true;
        };
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([&seen, top, arrow, sub, choose] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m)
                return false;
            seen.opened = true;
            *top = m;

            seen.arrowPressed = arrow->GetCheck();
            if (sub.isEmpty())
                return choose(m);
            for (QAction* a : m->actions())
                if (a->text() == sub) {
                    m->setActiveAction(a);
                    QTest::keyClick(m, Qt::Key_Right);
                    return true;
                }
            m->close();
            return true;
        });
        if (!sub.isEmpty())
            steps.push_back([top, choose] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* m = qobject_cast<QMenu*>(w); m && m != *top && m->isVisible() && !m->actions().empty())
                        return choose(m);
                return false;
            });
        vexil_test::whenModal(std::move(steps));
        QWidget* w = platform::ui::qt::widgetOf(arrow->m_hWnd);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Pump();
        Pump();
        return seen;
    }

    std::unique_ptr<CProgramTransportShell> transport_;
    CTrackPropsHeaderView* header_ = nullptr;
};

TEST_F(TrackViewHeaderMenusTest, FadeArrowMenuSetsTheProgramsFadeKinds) {
    TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    fades = TrackViewFadeSettings{};
    struct Case {
        const char* sub;
        const char* item;
        TrackViewFadeSettings after;
    };
    // Items by command: the main window's menu manager draws them.
    const Case cases[] = {
        {"Fade In", "33720", {2, 1, 1, 1}},
        {"Fade In", "33722", {-2, 1, 1, 1}},
        {"Fade Out", "33719", {-2, -2, 1, 1}},
        {"Crossfade", "33726", {-2, -2, 2, -2}},
        {"Crossfade", "33731", {-2, -2, 1, 2}},
    };
    for (const Case& c : cases) {
        const Seen seen = PickFromArrow(ID_TVH_FADE_ARROW, QString::fromUtf8(c.sub), QString::fromUtf8(c.item));
        ASSERT_TRUE(seen.opened) << c.item;
        ASSERT_TRUE(seen.chose) << c.item;
        EXPECT_TRUE(seen.arrowPressed) << "the arrow looks pressed while its menu is open";
        EXPECT_FALSE(header_->GetButton(ID_TVH_FADE_ARROW)->GetCheck());
        EXPECT_EQ(fades.fadeIn, c.after.fadeIn) << c.item;
        EXPECT_EQ(fades.fadeOut, c.after.fadeOut) << c.item;
        EXPECT_EQ(fades.crossfadeIn, c.after.crossfadeIn) << c.item;
        EXPECT_EQ(fades.crossfadeOut, c.after.crossfadeOut) << c.item;
    }
    // The main window kept them for the next start.
    CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(shell::kFadeCurveA, 0)), -2);
    EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(shell::kCrossfadeCurveSecond, 0)), 2);
    fades = TrackViewFadeSettings{};
}

// The fade menu's check marks as the screen shows them: in each submenu the item of the
// program's fade kind, and only that one, is painted with a check mark in its button column
// (the main window's menu manager draws the items itself); a new kind moves the mark.
TEST_F(TrackViewHeaderMenusTest, TheFadeMenuPaintsItsCheckMarksOnTheItemsOfTheFadeKinds) {
    TrackViewFadeSettings& fades = GetTrackViewFadeSettings();
    // The pixels of the check mark's strokes in the left column of each item of a submenu,
    // by command.
    auto painted = [this](const QString& sub) {
        std::map<UINT, int> marks;
        auto top = std::make_shared<QMenu*>(nullptr);
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([top, sub] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m)
                return false;
            *top = m;
            for (QAction* a : m->actions())
                if (a->text() == sub) {
                    m->setActiveAction(a);
                    QTest::keyClick(m, Qt::Key_Right);
                    return true;
                }
            m->close();
            return true;
        });
        steps.push_back([top, &marks] {
            QMenu* m = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* q = qobject_cast<QMenu*>(w); q && q != *top && q->isVisible() && !q->actions().empty())
                    m = q;
            if (!m)
                return false;
            const COLORREF text = GetSysColor(COLOR_MENUTEXT);
            const QColor ink = QColor::fromRgb(static_cast<int>(text & 0xFF), static_cast<int>((text >> 8) & 0xFF),
                                               static_cast<int>((text >> 16) & 0xFF));
            for (QAction* a : m->actions()) {
                auto* wa = qobject_cast<QWidgetAction*>(a);
                if (!wa || !wa->defaultWidget())
                    continue;
                const QImage image = wa->defaultWidget()->grab().toImage();
                int count = 0;
                // The button column: the text starts to its right.
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < std::min(image.width(), 18); ++x)
                        count += image.pixelColor(x, y).rgb() == ink.rgb();
                marks[wa->data().toUInt()] = count;
            }
            QTest::keyClick(m, Qt::Key_Escape);
            (*top)->close();
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        CBmpBtn* arrow = header_->GetButton(ID_TVH_FADE_ARROW);
        EXPECT_NE(arrow, nullptr);
        if (arrow) {
            QWidget* w = platform::ui::qt::widgetOf(arrow->m_hWnd);
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        }
        Pump();
        Pump();
        return marks;
    };
    struct Case {
        TrackViewFadeSettings set;
        const char* sub;
        int which;  // the submenu's place in the checks
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, "Fade In", 0},
        {{-2, 1, 1, 1}, "Fade In", 0},
        {{1, 2, 1, 1}, "Fade Out", 1},
        {{1, 1, 2, -2}, "Crossfade", 2},
    };
    for (const Case& c : cases) {
        fades = c.set;
        const UINT expected = TVFadeMenuChecks({c.set.fadeIn, c.set.fadeOut, c.set.crossfadeIn, c.set.crossfadeOut})
            [static_cast<std::size_t>(c.which)];
        const std::map<UINT, int> marks = painted(QString::fromUtf8(c.sub));
        ASSERT_GT(marks.size(), 1u) << c.sub;
        ASSERT_EQ(marks.count(expected), 1u) << c.sub << " " << expected;
        for (const auto& [command, count] : marks) {
            if (command == expected)
                EXPECT_GT(count, 3) << c.sub << ": " << command << " shows its check mark";
            else
                EXPECT_EQ(count, 0) << c.sub << ": " << command << " shows no check mark";
        }
    }
    fades = TrackViewFadeSettings{};
}

// "Reset Meters" in the header's meter menu reaches every strip with meters, in both panes: the
// meters of an audio track strip and of a bus strip drop what they held.
TEST_F(TrackViewHeaderMenusTest, ResetMetersInTheMeterMenuResetsTheMetersOfTrackAndBusStrips) {
    CTrackView* tracks = frame_->GetTrackView();
    CMainsView* buses = frame_->GetMainsView();
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(buses, nullptr);
    // An audio track beside the MIDI tracks, and a bus.
    ASSERT_NE(commands::CreateTrackStream(doc_->GetSeq(), 105, 0, TRUE, FALSE), nullptr);
    doc_->GetTrackById(105)->GetStrip().port = -1;  // an audio track
    ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, 105, 0, nullptr), S_OK);
    ASSERT_EQ(doc_->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
    ASSERT_EQ(manager_->SyncStrips(0), S_OK);
    ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(0, 100, 0, nullptr), S_OK);
    doc_->UpdateAllViews(nullptr, 20, nullptr);
    doc_->UpdateAllViews(nullptr, 21, nullptr);
    Pump();
    CTVAudioTrackStrip* audio = nullptr;
    for (CTVStripBase* s : tracks->GetStrips())
        if (auto* a = dynamic_cast<CTVAudioTrackStrip*>(s); a && s->GetObjectId() == 105)
            audio = a;
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(buses->GetStrips().size(), 1u);
    auto* bus = dynamic_cast<CTVBusStrip*>(buses->GetStrips()[0]);
    ASSERT_NE(bus, nullptr);
    std::vector<CNWMeterCtrl*> meters{audio->GetHorizontalMeter(), audio->GetVerticalMeter(), bus->GetHorizontalMeter(),
                                      bus->GetVerticalMeter()};
    std::vector<std::unique_ptr<vexil_test::FakeVUMeter>> sources;
    for (CNWMeterCtrl* meter : meters) {
        ASSERT_NE(meter, nullptr);
        sources.push_back(std::make_unique<vexil_test::FakeVUMeter>(2));
        meter->SetVUMeter(sources.back().get());
        // Each meter holds a maximum of -2.5 dB.
        sources.back()->SetAll(-3, -10, -3, -2.5f);
        meter->UpdateLevels();
        ASSERT_FLOAT_EQ(meter->GetLastMax(), -2.5f);
    }
    const Seen seen = PickFromArrow(ID_TVH_METER_ARROW, QString(), QStringLiteral("R&eset Meters"));
    EXPECT_TRUE(seen.opened);
    EXPECT_TRUE(seen.chose);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const char* which = i < 2 ? "the audio track strip's meter " : "the bus strip's meter ";
        EXPECT_GT(sources[i]->maxResets, 0) << which << i % 2;
        EXPECT_LT(meters[i]->GetLastMax(), -2.5f) << which << i % 2 << " no longer holds its maximum";
    }
    for (CNWMeterCtrl* meter : meters)
        meter->SetVUMeter(nullptr);
}

// A real click on the meters button sets all five meter switches (the track pane's input-meter
// switch and its two meter switches, the bus pane's two) to the opposite of the button's look,
// whatever mix they were in, and the panes' meter updates stop and start with them. The look is
// pressed while the first switch of either pane or the input-meter switch is on.
TEST_F(TrackViewHeaderMenusTest, TheMetersButtonSetsAllFiveSwitchesOppositeToItsLook) {
    CTrackView* tracks = frame_->GetTrackView();
    CMainsView* buses = frame_->GetMainsView();
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(buses, nullptr);
    CBmpBtn* meters = header_->GetButton(ID_TVH_METERS);
    ASSERT_NE(meters, nullptr);
    auto switches = [&] {
        return std::vector<bool>{tracks->GetOptions().audioMeterSwitch != 0, tracks->ArePlaybackMetersOn() != FALSE,
                                 tracks->AreRecordMetersOn() != FALSE, buses->ArePlaybackMetersOn() != FALSE,
                                 buses->AreRecordMetersOn() != FALSE};
    };
    auto click = [&] {
        QWidget* w = platform::ui::qt::widgetOf(meters->m_hWnd);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Pump();
    };
    // The meters update on the schedule thread.
    CScheduleThread& thread = CScheduleThread::GetScheduleThread();
    const bool started = !thread.IsRunning() && thread.Start(0);
    ASSERT_TRUE(thread.IsRunning());
    struct StopThread {
        CTrackView* tracks;
        CMainsView* buses;
        bool started;
        ~StopThread() {
            tracks->StopMeterTimer();
            buses->StopMeterTimer();
            if (started)
                CScheduleThread::GetScheduleThread().Stop();
        }
    } stop{tracks, buses, started};
    // The look leaves meter switch 2 out: with only the track pane's second switch on, the
    // button is not pressed.
    tracks->SetAudioMeterSwitch(FALSE);
    tracks->SetPlaybackMeters(FALSE);
    tracks->SetRecordMeters(TRUE);
    buses->SetPlaybackMeters(FALSE);
    buses->SetRecordMeters(FALSE);
    header_->SyncWithRuler();
    EXPECT_FALSE(meters->GetCheck());
    // A mix with the bus pane's first switch on as well: the button looks pressed.
    buses->SetPlaybackMeters(TRUE);
    header_->SyncWithRuler();
    ASSERT_TRUE(meters->GetCheck());
    click();
    EXPECT_EQ(switches(), std::vector<bool>(5, false));
    EXPECT_FALSE(meters->GetCheck());
    EXPECT_EQ(tracks->GetMeterTimerId(), 0u) << "no meter to update";
    EXPECT_EQ(buses->GetMeterTimerId(), 0u);
    click();
    EXPECT_EQ(switches(), std::vector<bool>(5, true));
    EXPECT_TRUE(meters->GetCheck());
    EXPECT_NE(tracks->GetMeterTimerId(), 0u) << "the meters update again";
    EXPECT_NE(buses->GetMeterTimerId(), 0u);
}

TEST_F(TrackViewHeaderMenusTest, MeterArrowMenuShowsAndSetsBothPanesMeterOptions) {
    CTrackView* tracks = frame_->GetTrackView();
    CMainsView* buses = frame_->GetMainsView();
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(buses, nullptr);
    CBmpBtn* meters = header_->GetButton(ID_TVH_METERS);
    ASSERT_NE(meters, nullptr);
    ASSERT_TRUE(meters->GetCheck());
    struct Case {
        const char* sub;  // "" for the menu itself
        const char* item;
        std::vector<const char*> checkedBefore;
        std::vector<const char*> greyedBefore;
        std::function<void()> expect;
    };
    const Case cases[] = {
        {"", "Show &Track Meters",
         {"Show &Track Meters", "Show &Input Meters", "Show &Bus Meters", "Show Peak &Values", "Hori&zontal Meters"},
         {},
         [&] {
             EXPECT_FALSE(tracks->ArePlaybackMetersOn());
             EXPECT_TRUE(buses->ArePlaybackMetersOn());
         }},
        // The track pane's defaults: peak, 60 dB, post-fader, option bit 0x2; hold greyed
        // while peak markers are off.
        {"&Tracks", "&24 dB", {"&Peak", "&Clip Lights", "&Hold Peaks", "&60 dB", "P&ost-Fader"}, {"&Hold Peaks"},
         [&] {
             EXPECT_EQ(tracks->GetOptions().meterRange, 4);
             EXPECT_EQ(tracks->GetMeterRange(), 4);
             EXPECT_EQ(buses->GetMeterRange(), 2) << "the bus pane keeps its own";
         }},
        {"&Tracks", "Peak &Markers", {"&24 dB"}, {"&Hold Peaks"},
         [&] { EXPECT_EQ(tracks->GetOptions().meterBits, 3u); }},
        {"&Tracks", "Pre-&Fader", {"Peak &Markers", "P&ost-Fader"}, {},
         [&] {
             EXPECT_EQ(tracks->GetSizeMode(), 0);
             EXPECT_EQ(buses->GetSizeMode(), 2);
         }},
        {"Track &Inputs", "&RMS", {"&Peak", "&60 dB", "&Clip Lights"}, {"&Hold Peaks"},
         [&] {
             EXPECT_EQ(tracks->GetOptions().audioSettingC, 6) << "the low bits 2, bit 0x4 kept";
             EXPECT_EQ(tracks->GetMeterMode(), 1) << "the pane's own setting C";
         }},
        {"B&uses", "Post-Fader P&re-Pan", {"P&ost-Fader", "&60 dB"}, {"&Hold Peaks"},
         [&] {
             EXPECT_EQ(buses->GetSizeMode(), 1);
             EXPECT_EQ(tracks->GetSizeMode(), 0);
         }},
        {"B&uses", "&90 dB", {"Post-Fader P&re-Pan"}, {"&Hold Peaks"}, [&] { EXPECT_EQ(buses->GetMeterRange(), 0); }},
        {"", "&Vertical Meters", {"Hori&zontal Meters"}, {},
         [&] {
             EXPECT_TRUE(tracks->GetAltNameLayout());
             EXPECT_EQ(tracks->GetOptions().settingB, 1);
             EXPECT_TRUE(buses->GetAltNameLayout());
         }},
        {"", "Show Peak &Values", {"&Vertical Meters", "Show Peak &Values"}, {},
         [&] {
             EXPECT_FALSE(tracks->AreRecordMetersOn());
             EXPECT_FALSE(buses->AreRecordMetersOn());
         }},
        {"", "Show &Bus Meters", {"Show &Bus Meters"}, {}, [&] { EXPECT_FALSE(buses->ArePlaybackMetersOn()); }},
    };
    for (const Case& c : cases) {
        const Seen seen = PickFromArrow(ID_TVH_METER_ARROW, QString::fromUtf8(c.sub), QString::fromUtf8(c.item));
        ASSERT_TRUE(seen.opened) << c.item;
        ASSERT_TRUE(seen.chose) << c.item;
        for (const char* text : c.checkedBefore)
            EXPECT_TRUE(seen.checked.contains(QString::fromUtf8(text))) << c.item << ": " << text << " checked";
        for (const char* text : c.greyedBefore)
            EXPECT_TRUE(seen.greyed.contains(QString::fromUtf8(text))) << c.item << ": " << text << " greyed";
        if (c.greyedBefore.empty())
            EXPECT_FALSE(seen.greyed.contains(QStringLiteral("&Hold Peaks"))) << c.item;
        EXPECT_TRUE(seen.arrowPressed) << c.item;
        EXPECT_FALSE(header_->GetButton(ID_TVH_METER_ARROW)->GetCheck()) << c.item;
        c.expect();
    }
    // Both panes' meter switches off, the track inputs' still on: the meters button shows the
    // input meters; with them off too it shows every meter off.
    ASSERT_TRUE(tracks->GetOptions().audioMeterSwitch);
    EXPECT_TRUE(meters->GetCheck());
    tracks->ToggleAudioMeterSwitch();
    header_->SyncWithRuler();
    EXPECT_FALSE(meters->GetCheck());
}
