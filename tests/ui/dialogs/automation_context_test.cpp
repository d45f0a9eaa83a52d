// The automation items of a control's menu over the real automation library and change
// journal: a snapshot arms only the control's group for one undo step and gives every other
// group its arming back, also when the step cannot be made; the gang dialog runs only for a
// ganged parameter; removing a remote control that is not there still marks the document.
#include <QApplication>
#include <QTest>

#include <memory>

#include "model/seq/active_seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_services.h"
#include "panels/automation/widget_connection.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_project_document.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/framework/dialogs/manage_gang_dlg.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/tracks/automation_context.h"
#include "ui/framework/app/base_app.h"

namespace vexil_test {
namespace {

using platform::com::ComPtr;

class StillWidget final : public CWidgetAdvise {
public:
    HRESULT GetRange(double* lo, double* hi) override {
        *lo = 0.0;
        *hi = 1.0;
        return S_OK;
    }
    HRESULT SetValue(double v) override {
        value = v;
        return S_OK;
    }
    HRESULT GetValue(double* v) override {
        *v = value;
        return S_OK;
    }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT SetGang(const std::uint32_t*) override { return S_OK; }
    BOOL IsEnabled() override { return TRUE; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnReserved() override { return S_OK; }
    HRESULT OnUnadvise(std::uint32_t) override { return S_OK; }
    HRESULT OnAdvise(std::uint32_t) override { return S_OK; }
    HRESULT OnPunch(BOOL) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }

    double value = 0.75;
};

class AutomationContextTest : public TrackAutomationFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        track = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(track, nullptr);
        factory.last->topology.tracks.push_back(3);
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetActiveSeq(seq);
        doc = DocOf(seq);
    }
    void TearDown() override {
        if (widgetConnection)
            widgetConnection->Detach(FALSE);
        SetActiveSeq(nullptr);
        document.history.Clear();
        selection.reset();
        SetChangeJournalFactory(nullptr);
        platform::ui::destroyThreadWindows();
    }

    // The control's connection: the volume of track 3.
    CWidgetParamConnection* Widget() {
        WidgetConnectionParams p;
        p.name = u"Volume";
        p.neutral = 0.5;
        p.connectionType = CONNTYPE_STRIP;
        p.container = CONTAINER_TRACK;
        p.containerIndex = 3;
        p.category = CATEGORY_MIXER;
        p.parameter = kVolume;
        CWidgetParamConnection* raw = nullptr;
        EXPECT_EQ(CWidgetConnection::Create(p, &widget, doc.Get(), &raw), S_OK);
        widgetConnection.Attach(raw);
        EXPECT_EQ(widgetConnection->BindToConnectionGroup(), S_OK);
        return widgetConnection.Get();
    }
    static bool Armed(IParamConnectionGroup* g) { return g->IsRecordEnabled() == S_OK; }

    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    ComPtr<IAutomationDoc> doc;
    FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    StillWidget widget;
    ComPtr<CWidgetParamConnection> widgetConnection;
    CDialogsAutomationContext context;
    CBaseApp app_{u"Vexil", u"4.0"};
};

TEST_F(AutomationContextTest, ASnapshotWritesOnlyThisParameterAsOneStepAndKeepsTheOthersArmed) {
    auto pan = Console(doc.Get(), 3, kPan, 0);
    auto mute = Console(doc.Get(), 3, kMute, 0);
    ASSERT_TRUE(pan && mute);
    ASSERT_EQ(pan->Group()->EnableRecord(TRUE), S_OK);
    ASSERT_EQ(mute->Group()->EnableRecord(TRUE), S_OK);
    CWidgetParamConnection* volume = Widget();
    ComPtr<IParamConnectionGroup> own;
    ASSERT_EQ(volume->GetConnectionGroup(own.GetAddressOf()), S_OK);
    ASSERT_EQ(volume->NotifyValue(0.75, FALSE), S_OK);

    ASSERT_EQ(SnapshotWidgetAutomation(&document, volume), S_OK);
    EXPECT_TRUE(Armed(pan->Group().Get()));
    EXPECT_TRUE(Armed(mute->Group().Get()));
    EXPECT_FALSE(Armed(own.Get()));
    // One new envelope, on the volume, with the value written.
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* envelope = track->GetStreamAt(0);
    EXPECT_GT(envelope->GetEventCount(), 0);
    ASSERT_EQ(document.history.GetCount(), 1);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(track->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(track->GetStreamCount(), 1);
    pan->Group()->EnableRecord(FALSE);
    mute->Group()->EnableRecord(FALSE);
}

// The undo step cannot begin without an active project; the groups disarmed for the snapshot
// are armed again all the same.
TEST_F(AutomationContextTest, AFailedSnapshotGivesTheOtherGroupsTheirArmingBack) {
    auto pan = Console(doc.Get(), 3, kPan, 0);
    ASSERT_TRUE(pan);
    ASSERT_EQ(pan->Group()->EnableRecord(TRUE), S_OK);
    CWidgetParamConnection* volume = Widget();
    ComPtr<IParamConnectionGroup> own;
    ASSERT_EQ(volume->GetConnectionGroup(own.GetAddressOf()), S_OK);
    SetActiveSeq(nullptr);
    EXPECT_TRUE(FAILED(SnapshotWidgetAutomation(&document, volume)));
    EXPECT_TRUE(Armed(pan->Group().Get()));
    EXPECT_FALSE(Armed(own.Get()));
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(track->GetStreamCount(), 0);
    pan->Group()->EnableRecord(FALSE);
}

TEST_F(AutomationContextTest, NullArgumentsAndAParameterWithoutGroup) {
    CWidgetParamConnection* volume = Widget();
    EXPECT_EQ(SnapshotWidgetAutomation(&document, nullptr), E_POINTER);
    EXPECT_EQ(SnapshotWidgetAutomation(nullptr, volume), E_POINTER);
    EXPECT_EQ(context.ShowWidgetGangDialog(nullptr, volume), E_POINTER);
    EXPECT_EQ(context.ShowWidgetGangDialog(&document, nullptr), E_POINTER);
    volume->Detach(FALSE);  // out of its group
    EXPECT_EQ(SnapshotWidgetAutomation(&document, volume), E_FAIL);
}

TEST_F(AutomationContextTest, TheGangDialogRunsOnlyForAGangedParameterAndMarksTheDocument) {
    CWidgetParamConnection* volume = Widget();
    EXPECT_EQ(context.ShowWidgetGangDialog(&document, volume), S_FALSE);
    EXPECT_EQ(document.modifiedMarks, 0);

    ComPtr<IParamGangs> gangs;
    ASSERT_EQ(context.GetGangs(&document, gangs.GetAddressOf()), S_OK);
    ComPtr<IParamGang> gang;
    std::u16string name = u"Drums";
    ASSERT_EQ(gangs->Create(nullptr, name.data(), gang.GetAddressOf()), S_OK);
    ASSERT_EQ(volume->JoinGang(gang.Get()), S_OK);
    bool shown = false;
    whenModal({[&] {
        const HWND dialog = dialog_input::FindEditDialog(CManageGangDlg::kMin);
        if (!dialog)
            return false;
        shown = true;
        dialog_input::ClickEditDialogButton(dialog, IDCANCEL);
        return true;
    }});
    EXPECT_EQ(context.ShowWidgetGangDialog(&document, volume), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(document.modifiedMarks, 1);
    volume->LeaveGang();
}

TEST_F(AutomationContextTest, RemovingARemoteControlThatIsNotThereStillMarksTheDocument) {
    CWidgetParamConnection* volume = Widget();
    EXPECT_EQ(context.RemoveWidgetRemoteControl(&document, volume), S_OK);
    EXPECT_EQ(context.RemoveWidgetRemoteControl(&document, nullptr), S_OK);
    EXPECT_EQ(document.modifiedMarks, 2);
}

}  // namespace
}  // namespace vexil_test
