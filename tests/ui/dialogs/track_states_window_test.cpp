// The Track menu's state switches in the program's main window, reached by mouse: mute, solo,
// arm, archive, automation record, input echo and the track flag on the selected tracks and the
// current track, each shown as a check mark while the menu is open; a mixed selection switched
// on; archiving that drops solo and arm; arming while recording; echo starting a stopped audio
// engine through the main window's engine switch; none of them an undo step. Then the script
// solo and arm variants on a mixed selection.
#include <QMenu>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/threads/seq_edit_guard.h"

#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "platform/ui/menu.h"
#include "platform/com/guid.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/inert_render_engine.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/track_command_rows.h"
#include "ui/commands/track_state_rows.h"
#include "ui/commands/track_states.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/transport_shell.h"

namespace {

// Name, Output, a separator, Volume, Pan, Mute, Key, Velocity, Time, Channel, Bank, Patch, a
// separator, Wipe, a separator, the seven switches, a separator, the six freeze items, a separator,
// Bounce to Track(s), a separator, Clone and Sort.
constexpr int kStatesMenuItems = 34;
constexpr int kStatesMenuIndex = 6;
constexpr int kMuteSwitchItem = 15, kSoloItem = 16, kArmItem = 17, kArchiveItem = 18, kAutomationItem = 19,
              kEchoItem = 20, kFlagItem = 21;

class TrackStatesWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(102));
        ASSERT_NO_FATAL_FAILURE(AddTrack(103));
        Selection()->SelectNone();
    }
    void TearDown() override {
        shell::SetTransportRecording(FALSE);
        EditMenuWindowTest::TearDown();
    }

    // Track > the item at `item` (-1 only opens and closes the menu); answers whether the
    // item's check mark was shown when the menu opened.
    bool ClickSwitch(int item, UINT id) {
        bool checked = false;
        bool shown = false;
        vexil_test::whenModal({[&] {
            QMenu* m = PopupWithItems(kStatesMenuItems);
            if (!m)
                return false;
            shown = true;
            checked = (GetMenuState(frame_->GetMenu(), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
            if (item < 0) {
                m->close();
                return true;
            }
            return ClickPopupItem(m, item);
        }});
        CMenuBarWnd* bar = frame_->GetMenuBar();
        EXPECT_NE(bar, nullptr);
        if (!bar)
            return false;
        vexil_test::clickMenuBarItem(bar, kStatesMenuIndex);
        Turn();
        Turn();
        EXPECT_TRUE(shown) << "the Track menu did not open";
        return checked;
    }
    bool Checked(UINT id) { return ClickSwitch(-1, id); }
    void SelectTracks(std::initializer_list<std::int32_t> ids) {
        Selection()->SelectNone();
        for (std::int32_t id : ids)
            Selection()->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }
    CStrip& Strip(std::int32_t id) { return Track(id)->GetStrip(); }
    bool Muted(std::int32_t id) { return (Strip(id).GetStatusFlags() & CStrip::kMutedByUser) != 0; }

};

struct StateSwitchCase {
    const char* name;
    int item;
    UINT id;
    std::function<bool(CTrack*)> has;
};

TEST_F(TrackStatesWindowTest, EachSwitchTurnsTheSelectionAndCurrentTrackOnThenOffWithItsCheckMark) {
    const std::vector<StateSwitchCase> cases = {
        {"mute", kMuteSwitchItem, commands::kCmdTrackMuteSwitch,
         [](CTrack* t) { return (t->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0; }},
        {"solo", kSoloItem, commands::kCmdTrackSolo,
         [](CTrack* t) { return t->GetStrip().solo != 0; }},
        {"arm", kArmItem, commands::kCmdTrackArm,
         [](CTrack* t) { return t->GetStrip().recordArmed != 0; }},
        {"archive", kArchiveItem, commands::kCmdTrackArchive,
         [](CTrack* t) { return t->GetStrip().archived != 0; }},
            {"echo", kEchoItem, commands::kCmdTrackEcho,
         [](CTrack* t) { return t->GetStrip().GetInputEcho() != 0; }},
        {"flag", kFlagItem, commands::kCmdTrackFlag,
         [](CTrack* t) { return t->GetStrip().GetTrackFlag() != 0; }},
    };
    for (const StateSwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Track 103 is current; 101 is selected; 102 is neither.
        doc_->SetCurrentTrack(103, TRUE);
        SelectTracks({101});
        EXPECT_FALSE(Checked(c.id));
        ClickSwitch(c.item, c.id);
        EXPECT_TRUE(c.has(Track(101)));
        EXPECT_FALSE(c.has(Track(102)));
        EXPECT_TRUE(c.has(Track(103)));
        EXPECT_TRUE(Checked(c.id));
        EXPECT_EQ(History(), 0);
        // All targets on: the switch turns them all off.
        ClickSwitch(c.item, c.id);
        EXPECT_FALSE(c.has(Track(101)));
        EXPECT_FALSE(c.has(Track(103)));
        EXPECT_FALSE(Checked(c.id));
        EXPECT_EQ(History(), 0);
    }
}

TEST_F(TrackStatesWindowTest, AMixedSelectionIsSwitchedOn) {
    doc_->SetCurrentTrack(101, TRUE);
    SelectTracks({101, 102, 103});
    Track(102)->SetSolo(TRUE);
    EXPECT_FALSE(Checked(commands::kCmdTrackSolo));
    ClickSwitch(kSoloItem, commands::kCmdTrackSolo);
    for (std::int32_t id : {101, 102, 103})
        EXPECT_NE(Strip(id).solo, 0) << id;
    Track(101)->SetMute(TRUE);
    ClickSwitch(kMuteSwitchItem, commands::kCmdTrackMuteSwitch);
    for (std::int32_t id : {101, 102, 103})
        EXPECT_TRUE(Muted(id)) << id;
    EXPECT_EQ(History(), 0);
}

TEST_F(TrackStatesWindowTest, ArchivingDropsSoloAndArmAndUnarchivingGivesNeitherBack) {
    doc_->SetCurrentTrack(102, TRUE);
    SelectTracks({102});
    Track(102)->SetSolo(TRUE);
    Track(102)->SetRecordArm(TRUE);
    ASSERT_NE(Strip(102).recordArmed, 0);
    ClickSwitch(kArchiveItem, commands::kCmdTrackArchive);
    EXPECT_NE(Strip(102).archived, 0);
    EXPECT_EQ(Strip(102).solo, 0);
    EXPECT_EQ(Strip(102).recordArmed, 0);
    ClickSwitch(kArchiveItem, commands::kCmdTrackArchive);
    EXPECT_EQ(Strip(102).archived, 0);
    EXPECT_EQ(Strip(102).solo, 0);
    EXPECT_EQ(Strip(102).recordArmed, 0);
    EXPECT_EQ(History(), 0);
}

TEST_F(TrackStatesWindowTest, ArmingDoesNothingWhileRecording) {
    doc_->SetCurrentTrack(101, TRUE);
    shell::SetTransportRecording(TRUE);
    ArmSelectedTracks(doc_->GetSelection());
    EXPECT_EQ(Strip(101).recordArmed, 0);
    shell::SetTransportRecording(FALSE);
    ArmSelectedTracks(doc_->GetSelection());
    EXPECT_NE(Strip(101).recordArmed, 0);
}

// The project's automation with one recordable parameter of the tracks: its connection's group
// keeps whether recording is enabled, which every track's search finds.
class TrackAutomationArmWindowTest : public TrackStatesWindowTest {
protected:
    TrackAutomationArmWindowTest() {
        connection_ = vexil_test::FakeParamConnection::Make(platform::com::guidOf("5D0C1A52-7E3B-4B8E-9C61-2F4A7D9E0B13"),
                                                            platform::com::guidOf("8E21F6C4-3A57-4D09-B6E2-71C5A0D4F893"));
        connection_->SetConnectionGroup(&group_);
        automation_.found = {&group_};
        automation_.foundConnections = {connection_.Get()};
        audioDocs_.defaultAutomationDoc = &automation_;
    }

    vexil_test::FakeAutomationDocument automation_;
    vexil_test::FakeParamGroup group_{platform::com::guidOf("0B7E93D1-64A2-4F5C-8D3B-C1E9A2F75064")};
    platform::com::ComPtr<vexil_test::FakeParamConnection> connection_;
};

TEST_F(TrackAutomationArmWindowTest, AutomationRecordSwitchesTheCurrentTracksParametersWithItsCheckMark) {
    doc_->SetCurrentTrack(102, TRUE);
    EXPECT_FALSE(Checked(commands::kCmdTrackAutomationArm));
    ClickSwitch(kAutomationItem, commands::kCmdTrackAutomationArm);
    EXPECT_TRUE(group_.recordEnabled);
    EXPECT_EQ(automation_.connectionSearchNumber, 102) << "the search named the current track";
    EXPECT_TRUE(Checked(commands::kCmdTrackAutomationArm));
    ClickSwitch(kAutomationItem, commands::kCmdTrackAutomationArm);
    EXPECT_FALSE(group_.recordEnabled);
    EXPECT_FALSE(Checked(commands::kCmdTrackAutomationArm));
    EXPECT_EQ(group_.enableRecordCalls, 2);
    EXPECT_EQ(History(), 0);
}

// An audio engine whose run state the test sets; it keeps every state it was told to take.
class SwitchedRenderEngine final : public vexil_test::InertRenderEngine {
public:
    std::uint32_t GetRunState() override { return state; }
    void SetRunState(std::uint32_t value) override {
        state = value;
        told.push_back(value);
    }
    std::uint32_t state = kRunStopped;
    std::vector<std::uint32_t> told;
};

// The main frame with its transport commands, so that its audio engine switch (33614) answers,
// over a project the sequencer engine plays.
class TrackEchoEngineWindowTest : public TrackStatesWindowTest {
protected:
    void SetUp() override {
        TrackStatesWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        engine_.current = doc_->GetSeq();
        SetGuardRenderEngine(&render_);
    }
    void TearDown() override {
        SetGuardRenderEngine(nullptr);
        engine_.current = nullptr;
        TrackStatesWindowTest::TearDown();
    }
    ITransportShell* FrameTransportShell() override {
        transport_ = std::make_unique<CProgramTransportShell>(*app_);
        return transport_.get();
    }

    std::unique_ptr<CProgramTransportShell> transport_;
    SwitchedRenderEngine render_;
};

TEST_F(TrackEchoEngineWindowTest, EchoOnStartsAStoppedAudioEngineAndNeverStopsARunningOne) {
    doc_->SetCurrentTrack(101, TRUE);
    SelectTracks({101, 102});
    ClickSwitch(kEchoItem, commands::kCmdTrackEcho);
    EXPECT_NE(Strip(101).GetInputEcho(), 0);
    EXPECT_NE(Strip(102).GetInputEcho(), 0);
    EXPECT_EQ(render_.state, IRenderEngine::kRunRunning) << "the engine switch started the engine";
    EXPECT_EQ(render_.told, (std::vector<std::uint32_t>{IRenderEngine::kRunRunning})) << "started once";
    // Echo off leaves the running engine running; echo on again does not switch it.
    ClickSwitch(kEchoItem, commands::kCmdTrackEcho);
    EXPECT_EQ(Strip(101).GetInputEcho(), 0);
    ClickSwitch(kEchoItem, commands::kCmdTrackEcho);
    EXPECT_NE(Strip(101).GetInputEcho(), 0);
    EXPECT_EQ(render_.state, IRenderEngine::kRunRunning);
    EXPECT_EQ(render_.told.size(), 1u);
    // With the engine stopped again, echo off does not start it.
    render_.state = IRenderEngine::kRunStopped;
    ClickSwitch(kEchoItem, commands::kCmdTrackEcho);
    EXPECT_EQ(Strip(101).GetInputEcho(), 0);
    EXPECT_EQ(render_.state, IRenderEngine::kRunStopped);
    EXPECT_EQ(History(), 0);
}

TEST_F(TrackStatesWindowTest, ScriptSoloAndArmActOnTheSelectedTracksOnly) {
    // 101 soloed, 102 not, both selected; 103 current but not selected.
    doc_->SetCurrentTrack(103, TRUE);
    SelectTracks({101, 102});
    Track(101)->SetSolo(TRUE);
    CSelection* selection = doc_->GetSelection();
    ApplyScriptTrackSolo(selection, -1);
    EXPECT_EQ(Strip(101).solo, 0);
    EXPECT_NE(Strip(102).solo, 0);
    EXPECT_EQ(Strip(103).solo, 0);
    ApplyScriptTrackSolo(selection, 0);
    EXPECT_NE(Strip(101).solo, 0);
    EXPECT_NE(Strip(102).solo, 0);
    ApplyScriptTrackSolo(selection, 1);
    EXPECT_EQ(Strip(101).solo, 0);
    EXPECT_EQ(Strip(102).solo, 0);
    EXPECT_EQ(Strip(103).solo, 0);
    ApplyScriptTrackRecordEnable(selection, 0);
    EXPECT_NE(Strip(101).recordArmed, 0);
    EXPECT_NE(Strip(102).recordArmed, 0);
    EXPECT_EQ(Strip(103).recordArmed, 0);
    // Nothing selected: nothing changes.
    Selection()->SelectNone();
    ApplyScriptTrackRecordEnable(selection, 1);
    EXPECT_NE(Strip(101).recordArmed, 0);
    EXPECT_EQ(History(), 0);
}

}  // namespace
