// The document's catalogue rows that act without an edit command, in the program's main window:
// their enable tests over the transport states, commands sent to the main window as a bound key
// sends them, and the automation offset switch over a fake set of connection groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "platform/ui/cmd_target.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/bus_commands.h"
#include "ui/commands/doc_catalogue_rows.h"
#include "ui/commands/freeze_command_rows.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/loop_clip_rows.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;
using doc_window_test::ItemAnswerCmdUI;

class DocCatalogueWindowTest : public DocWindowTest {
protected:
    ItemAnswerCmdUI Ask(UINT id) {
        ItemAnswerCmdUI ui = AskItem(id);
        EXPECT_NE(ui.enabled, -1) << id;
        return ui;
    }
    // The command as a bound key sends it: through the main window's queue.
    void Send(UINT id) {
        ::PostMessageW(frameHwnd_, WM_COMMAND, id, 0);
        Turn();
    }
    std::int64_t Samples(const CXTime& t) { return t.GetSamples(nullptr, 0); }
    std::int64_t LoopSamples(std::int64_t uticks) {
        return CXTime(doc_->GetSeq()->GetTimeServer(), uticks).GetSamples(nullptr, 0);
    }
};

TEST_F(DocCatalogueWindowTest, EnableTestsFollowTheTransportStates) {
    enum State { kIdle, kPlaying, kRecording, kSpecialPlay };
    struct Row {
        UINT id;
        bool on[4];  // idle, playing, recording, special play
    };
    std::vector<Row> rows;
    for (const UINT id : commands::kReservedDocCommands)
        rows.push_back({id, {false, false, false, false}});
    rows.push_back({commands::kCmdReservedWhileNotRecording, {true, true, false, true}});
    rows.push_back({commands::kCmdDocumentSwitch, {true, true, true, true}});
    rows.push_back({commands::kCmdAutomationOffsetMode, {true, true, true, true}});
    rows.push_back({commands::kCmdAutomationOffsetModeAlt, {true, true, true, true}});
    rows.push_back({commands::kCmdEchoAllTracks, {true, true, false, true}});
    rows.push_back({commands::kCmdInsertAudioBus, {true, true, false, true}});
    rows.push_back({commands::kCmdInsertSurroundBus, {true, true, false, true}});
    for (int state = kIdle; state <= kSpecialPlay; ++state) {
        shell::ResetShellState();
        if (state == kPlaying || state == kSpecialPlay)
            shell::SetTransportPlaying(TRUE);
        if (state == kRecording) {
            shell::SetTransportPlaying(TRUE);
            shell::SetTransportRecording(TRUE);
        }
        if (state == kSpecialPlay)
            shell::SetSpecialPlayRunning(TRUE);
        for (const Row& row : rows)
            EXPECT_EQ(Ask(row.id).enabled, row.on[state] ? 1 : 0) << "id " << row.id << " state " << state;
    }
    shell::ResetShellState();
    // The reserved commands change nothing when they arrive anyway.
    const int hints = view_.selectionHints;
    for (const UINT id : commands::kReservedDocCommands)
        Send(id);
    EXPECT_EQ(view_.selectionHints, hints);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(DocCatalogueWindowTest, LoopRangeBecomesTheSelection) {
    CSeq* seq = doc_->GetSeq();
    seq->SetLoopStart(std::int64_t{960} * 65536);
    seq->SetLoopEnd(std::int64_t{3840} * 65536);
    const int hints = view_.selectionHints;
    Send(commands::kCmdLoopRangeToSelection);
    EXPECT_EQ(Samples(Selection()->GetFrom()), LoopSamples(std::int64_t{960} * 65536));
    EXPECT_EQ(Samples(Selection()->GetThru()), LoopSamples(std::int64_t{3840} * 65536));
    EXPECT_GT(Samples(Selection()->GetThru()), Samples(Selection()->GetFrom()));
    EXPECT_EQ(view_.selectionHints, hints + 1);
}

TEST_F(DocCatalogueWindowTest, AnInvertedLoopGivesTheEmptyRangeAtItsStart) {
    CSeq* seq = doc_->GetSeq();
    seq->SetLoopEnd(std::int64_t{960} * 65536);
    seq->SetLoopStart(std::int64_t{1920} * 65536);
    Send(commands::kCmdLoopRangeToSelection);
    const std::int64_t start = LoopSamples(std::int64_t{1920} * 65536);
    EXPECT_EQ(Samples(Selection()->GetFrom()), start);
    EXPECT_EQ(Samples(Selection()->GetThru()), start);
}

TEST_F(DocCatalogueWindowTest, PlayRangeBecomesTheSelectionWithThruNeverBeforeFrom) {
    CSeq* seq = doc_->GetSeq();
    CSeqShuttleProps shuttle(seq->GetShuttleProps());
    shuttle.from = 480 * CSeqShuttleProps::kOneTick;
    shuttle.thru = 1920 * CSeqShuttleProps::kOneTick;
    seq->SetShuttleProps(shuttle);
    Send(commands::kCmdShuttleRangeToSelection);
    ITimeServer* times = seq->GetTimeServer();
    EXPECT_EQ(Samples(Selection()->GetFrom()), Samples(CXTime(times, std::int32_t{480})));
    EXPECT_EQ(Samples(Selection()->GetThru()), Samples(CXTime(times, std::int32_t{1920})));
}

TEST_F(DocCatalogueWindowTest, TheDocumentSwitchFlipsClearsTheSelectionAndSendsHint13) {
    AddTrack(102);
    Selection()->SelectTrack(102, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 1);
    const int hints = view_.selectionHints;
    Send(commands::kCmdDocumentSwitch);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 0);
    EXPECT_FALSE(Selection()->CheckTrackSelected(102, FALSE));
    EXPECT_EQ(view_.selectionHints, hints + 1);
    Send(commands::kCmdDocumentSwitch);
    EXPECT_EQ(Ask(commands::kCmdDocumentSwitch).checked, 1);
    EXPECT_EQ(view_.selectionHints, hints + 2);
}

// Freeze options (sent as a bound key sends it): the page opens in its own sheet and, once the
// sheet is closed, the window that had the focus has it again.
TEST_F(DocCatalogueWindowTest, FreezeOptionsOpenInTheirSheetAndGiveTheFocusBack) {
    const HWND field = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, frameHwnd_, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(field, nullptr);
    ::SetFocus(field);
    ASSERT_EQ(::GetFocus(), field);
    bool shown = false;
    vexil_test::whenModal({[&shown] {
        const HWND page = dialog_input::FindPageWith(CFreezeOptionsDlg::kTailDuration);
        if (!page)
            return false;
        shown = true;
        const HWND dialog = dialog_input::FindEditDialog(IDCANCEL);
        if (!dialog)
            return false;
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    Send(commands::kCmdFreezeOptions);
    Turn();
    EXPECT_TRUE(shown);
    EXPECT_EQ(::GetFocus(), field);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
    ::DestroyWindow(field);
}

// The loop-clip pitch steps (sent as their bound keys send them): each selected loop clip moves a
// semitone as an undo step of its own; a selected clip that does not loop and a loop clip without
// selected events are left alone.
TEST_F(DocCatalogueWindowTest, LoopPitchStepsMoveEachSelectedLoopClipASemitone) {
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    AddTrack(102);
    AddTrack(103);
    AddTrack(104);
    CStream* loop = Track(102)->GetStreamAt(0);
    CStream* plain = Track(103)->GetStreamAt(0);
    CStream* unselected = Track(104)->GetStreamAt(0);
    PutSelectedNotes(unselected, {0});
    ASSERT_NE(unselected->EnsureLoopRemix(), nullptr);
    unselected->GetLoopRemix()->SetLoopClip(TRUE);
    Selection()->SelectNone();
    PutSelectedNotes(loop, {0, 480});
    PutSelectedNotes(plain, {0, 480});
    ASSERT_NE(loop->EnsureLoopRemix(), nullptr);
    loop->GetLoopRemix()->SetLoopClip(TRUE);
    ASSERT_FALSE(Selection()->HasSelectedEvents(unselected));

    Send(commands::kCmdLoopPitchUp);
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
    EXPECT_EQ(plain->GetLoopRemix(), nullptr);
    EXPECT_DOUBLE_EQ(unselected->GetLoopRemix()->GetPitchRatio(), 1.0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    Send(commands::kCmdLoopPitchUp);
    Send(commands::kCmdLoopPitchDown);
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 3);
    UndoByKey();
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone * semitone, 1e-12);
    RedoByKey();
    EXPECT_NEAR(loop->GetLoopRemix()->GetPitchRatio(), semitone, 1e-12);
}

TEST_F(DocCatalogueWindowTest, EchoOfAllTracksSwitchesThePlayedTracksTogether) {
    AddTrack(102);
    AddTrack(103);
    Track(103)->GetStrip().SetInputEcho(1);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 1);
    // One echoing track: every track goes off.
    Send(commands::kCmdEchoAllTracks);
    EXPECT_EQ(Track(102)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Track(103)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 0);
    // None: every track goes on.
    Send(commands::kCmdEchoAllTracks);
    EXPECT_NE(Track(102)->GetStrip().GetInputEcho(), 0);
    EXPECT_NE(Track(103)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Ask(commands::kCmdEchoAllTracks).checked, 1);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// The offset switch over a set of groups: two offsetable, one that is not.
class AutomationOffsetSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        groups_.allGroups = {&a_, &b_, &fixed_};
        groups_.offsetableGroups = {&a_, &b_};
    }
    vexil_test::FakeAutomationDocument groups_;
    vexil_test::FakeParamGroup a_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000001")};
    vexil_test::FakeParamGroup b_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000002")};
    vexil_test::FakeParamGroup fixed_{platform::com::guidOf("6E1B2A10-0000-4000-8000-000000000003")};
};

TEST_F(AutomationOffsetSwitchTest, WithNoGroupInOffsetModeTheOffsetableGroupsAndTheDefaultGoToOffset) {
    groups_.offsetModeCount = 0;
    EXPECT_FALSE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{1});
    EXPECT_EQ(a_.notifyModesSet, std::vector<std::int32_t>{1});
    EXPECT_EQ(b_.notifyModesSet, std::vector<std::int32_t>{1});
    EXPECT_TRUE(fixed_.notifyModesSet.empty());
}

TEST_F(AutomationOffsetSwitchTest, WithAGroupInOffsetModeEveryGroupAndTheDefaultGoToAbsolute) {
    groups_.offsetModeCount = 1;
    EXPECT_TRUE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{0});
    for (auto* group : {&a_, &b_, &fixed_})
        EXPECT_EQ(group->notifyModesSet, std::vector<std::int32_t>{0});
}

TEST_F(AutomationOffsetSwitchTest, AFailingCountCountsAsNoGroupInOffsetMode) {
    groups_.offsetModeCount = 3;
    groups_.offsetModeCountResult = E_FAIL;
    EXPECT_FALSE(commands::IsAnyGroupInOffsetMode(&groups_));
    EXPECT_TRUE(commands::ToggleAutomationOffsetMode(&groups_));
    EXPECT_EQ(groups_.defaultOffsetModesSet, std::vector<std::int32_t>{1});
    EXPECT_FALSE(commands::ToggleAutomationOffsetMode(nullptr));
}

}  // namespace
