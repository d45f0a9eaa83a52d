// The automation items of a control's menu over the real automation library and change
// journal: a snapshot arms only the control's group for one undo step and gives every other
// group its arming back, also when the step cannot be made; the gang dialog runs only for a
// ganged parameter; removing a remote control that is not there still marks the document; a
// control's envelope list names its parameter's envelopes and choosing one switches its group.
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
#include "platform/ui/cmenu.h"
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

// A control without any window. It reports the range 0 to 1, remembers the last value set, and
// answers the other callbacks with plain success, so a failing result in these tests cannot have
// come from the control's side.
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

    // Starts away from the neutral 0.5 that Widget() gives the connection.
    double value = 0.75;
};

// Owns the project side and the control side of each test. Member order matters: members are
// destroyed in reverse, so widgetConnection lets go of its reference before widget, the object it
// was created on, goes away, and selection goes before the document it was built with.
class AutomationContextTest : public TrackAutomationFixture {
protected:
    static void SetUpTestSuite() {
        // Has to come before the application starts, since Qt picks its platform plugin when the
        // application object is created. The offscreen plugin needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        // The 3 is the number that the topology entry below, the Console calls and containerIndex
        // in Widget() all use for this track; change one and the others must follow.
        track = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(track, nullptr);
        factory.last->topology.tracks.push_back(3);
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        // The document gets a bare pointer; the fixture keeps ownership and frees the selection in
        // TearDown.
        document.selection = selection.get();
        // The journal factory and the active project are set outside the fixture object, so they
        // would outlive the test; TearDown sets both back to null.
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetActiveSeq(seq);
        doc = DocOf(seq);
    }
    // googletest calls this even when an ASSERT stopped SetUp or the test body, so each step must
    // cope with a half-built fixture. The connection is detached first, while the project is still
    // in place, and the undo history is emptied before the selection and the journal factory are
    // taken away.
    void TearDown() override {
        // Still null when a test stopped before calling Widget(). One test has already detached
        // the connection itself, so this can be the second Detach.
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
    // Compares with S_OK exactly: S_FALSE is a success code too, so SUCCEEDED could not tell an
    // armed group from an unarmed one.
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
    // Two other groups of the same track are armed, so a snapshot that wrote everything armed
    // would leave three envelopes instead of one.
    ASSERT_EQ(pan->Group()->EnableRecord(TRUE), S_OK);
    ASSERT_EQ(mute->Group()->EnableRecord(TRUE), S_OK);
    CWidgetParamConnection* volume = Widget();
    ComPtr<IParamConnectionGroup> own;
    ASSERT_EQ(volume->GetConnectionGroup(own.GetAddressOf()), S_OK);
    ASSERT_EQ(volume->NotifyValue(0.75, FALSE), S_OK);

    ASSERT_EQ(SnapshotWidgetAutomation(&document, volume), S_OK);
    EXPECT_TRUE(Armed(pan->Group().Get()));
    EXPECT_TRUE(Armed(mute->Group().Get()));
    // The test never armed the volume's own group, so the arming done for the snapshot must be
    // gone again.
    EXPECT_FALSE(Armed(own.Get()));
    // One new envelope, on the volume, with the value written.
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* envelope = track->GetStreamAt(0);
    EXPECT_GT(envelope->GetEventCount(), 0);
    // A single history entry covers the whole snapshot: one Undo takes the count of streams from 1
    // to 0, and one Redo brings it back to 1.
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
    // Cleared only after the connection is made and bound, so the snapshot gets past its argument
    // and group checks and fails at the undo step.
    SetActiveSeq(nullptr);
    EXPECT_TRUE(FAILED(SnapshotWidgetAutomation(&document, volume)));
    EXPECT_TRUE(Armed(pan->Group().Get()));
    EXPECT_FALSE(Armed(own.Get()));
    // A failed snapshot leaves neither a history entry nor an envelope behind.
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(track->GetStreamCount(), 0);
    pan->Group()->EnableRecord(FALSE);
}

// A missing argument gives E_POINTER, while a connection that exists but belongs to no group gives
// E_FAIL. The Detach comes last because the checks before it use the same connection.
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
    // S_FALSE is a success code: the call worked but there was no gang to show. No modal step is
    // queued here, so a dialog that opened by mistake would find nobody to close it.
    EXPECT_EQ(context.ShowWidgetGangDialog(&document, volume), S_FALSE);
    EXPECT_EQ(document.modifiedMarks, 0);

    ComPtr<IParamGangs> gangs;
    ASSERT_EQ(context.GetGangs(&document, gangs.GetAddressOf()), S_OK);
    ComPtr<IParamGang> gang;
    std::u16string name = u"Drums";
    ASSERT_EQ(gangs->Create(nullptr, name.data(), gang.GetAddressOf()), S_OK);
    ASSERT_EQ(volume->JoinGang(gang.Get()), S_OK);
    bool shown = false;
    // Queued before the call that opens the dialog, because that call does not return until the
    // dialog is closed. Returning false means the dialog is not up yet and the step is to be tried
    // again.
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
    // The dialog was left with Cancel and the document is marked all the same: the mark follows
    // from showing the dialog, not from confirming it.
    EXPECT_EQ(document.modifiedMarks, 1);
    volume->LeaveGang();
}

TEST_F(AutomationContextTest, RemovingARemoteControlThatIsNotThereStillMarksTheDocument) {
    CWidgetParamConnection* volume = Widget();
    EXPECT_EQ(context.RemoveWidgetRemoteControl(&document, volume), S_OK);
    // Unlike the snapshot and the gang dialog, this command accepts a null connection, and that
    // call counts as the second mark.
    EXPECT_EQ(context.RemoveWidgetRemoteControl(&document, nullptr), S_OK);
    EXPECT_EQ(document.modifiedMarks, 2);
}

// The envelope lists of a control's menu over the real library: this parameter's envelopes on
// its own track, or of every track, each checked while its group plays; the n-th listed is the
// one chosen, and choosing it switches its group.
TEST_F(AutomationContextTest, EnvelopeMenusListTheParametersEnvelopesAndChoosingOneSwitchesItsGroup) {
    CWidgetParamConnection* volume = Widget();
    CTrack* other = CTrack::CreateTrack(seq, 4, 0, 1);
    ASSERT_NE(other, nullptr);
    // Returns nothing so that ASSERT can be used inside; a failure there leaves only the lambda,
    // and the test body goes on.
    const auto envelope = [&](CTrack* on, std::int32_t container, const GUID& parameter) {
        CStream* s = CStream::CreateStream(on, 0, CStream::kTrackStream);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->SetEnvelopeTarget(CONTAINER_TRACK, container, GUID_NULL, parameter, 0, CATEGORY_MIXER, GUID_NULL,
                                       true),
                  S_OK);
    };
    CMenu none;
    ASSERT_TRUE(none.CreatePopupMenu());
    // With no envelope in the project the call still succeeds and adds nothing, not even a
    // placeholder item.
    EXPECT_EQ(context.AppendWidgetEnvelopeMenu(&document, volume, &none, 100), S_OK);
    EXPECT_EQ(none.GetMenuItemCount(), 0);
    none.DestroyMenu();
    // Of these three, the own list must hold only the first, and the list for the same kind of
    // parameter the first two.
    envelope(track, 3, kVolume);
    envelope(other, 4, kVolume);
    envelope(track, 3, kPan);

    ComPtr<IParamConnectionEnvelopes> all;
    ASSERT_EQ(GetProjectParamEnvelopes(&document, all.GetAddressOf()), S_OK);
    // Fills a fresh menu on each call and reads it back as pairs of command id and check mark, in
    // menu order. Ids count up from 200, so the first listed envelope has id 200. The parameter
    // hides the fixture's member of the same name.
    const auto items = [&](std::int32_t selection) {
        CMenu menu;
        EXPECT_TRUE(menu.CreatePopupMenu());
        EXPECT_EQ(volume->AppendEnvelopeMenuItems(&menu, 200, all.Get(), selection), S_OK);
        std::vector<std::pair<UINT, bool>> out;
        // MF_BYPOSITION is needed because i is a position; without it the number would be taken
        // for a command id.
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            out.emplace_back(::GetMenuItemID(menu, i),
                             (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        menu.DestroyMenu();
        return out;
    };
    using Items = std::vector<std::pair<UINT, bool>>;
    ComPtr<IParamConnectionGroup> own;
    ASSERT_EQ(volume->GetConnectionGroup(own.GetAddressOf()), S_OK);
    ASSERT_EQ(own->EnableGroup(TRUE), S_OK);
    EXPECT_EQ(items(CWidgetParamConnection::kOwnEnvelopes), (Items{{200, true}}));
    EXPECT_EQ(items(CWidgetParamConnection::kKindEnvelopes).size(), 2u) << "track 4's volume too, not the pan";

    // The index counts from 0 within the chosen list. The own list has one entry, so 1 is already
    // past its end.
    ComPtr<IParamConnectionEnvelope> chosen;
    EXPECT_EQ(volume->GetListedEnvelope(all.Get(), CWidgetParamConnection::kOwnEnvelopes, 1, chosen.GetAddressOf()),
              E_INVALIDARG);
    ASSERT_EQ(volume->GetListedEnvelope(all.Get(), CWidgetParamConnection::kOwnEnvelopes, 0, chosen.GetAddressOf()),
              S_OK);
    ComPtr<IParamConnectionGroup> chosenGroup;
    ASSERT_EQ(chosen->GetConnectionGroup(chosenGroup.GetAddressOf()), S_OK);
    EXPECT_EQ(chosenGroup.Get(), own.Get()) << "the control's own envelope";

    // Earlier steps may have marked the document, so the checks below count from here.
    const int marks = document.modifiedMarks;
    // Choosing toggles: the group was playing, so the first choice stops it and clears the check
    // mark, and the second starts it again. Each adds one mark, which gives marks + 2; the refused
    // index 1 adds none.
    EXPECT_EQ(context.ChooseWidgetEnvelope(&document, volume, 0), S_OK);
    EXPECT_EQ(own->IsGroupEnabled(), S_FALSE);
    EXPECT_EQ(items(CWidgetParamConnection::kOwnEnvelopes), (Items{{200, false}}));
    EXPECT_EQ(context.ChooseWidgetEnvelope(&document, volume, 0), S_OK);
    EXPECT_EQ(own->IsGroupEnabled(), S_OK);
    EXPECT_EQ(document.modifiedMarks, marks + 2);
    EXPECT_EQ(context.ChooseWidgetEnvelope(&document, volume, 1), E_INVALIDARG);
    EXPECT_EQ(document.modifiedMarks, marks + 2);

    // Refused arguments, and a project without automation offers no envelopes.
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    EXPECT_EQ(volume->AppendEnvelopeMenuItems(&menu, 200, nullptr, CWidgetParamConnection::kOwnEnvelopes),
              E_INVALIDARG);
    EXPECT_EQ(volume->AppendEnvelopeMenuItems(&menu, 200, all.Get(), 7), E_INVALIDARG);
    EXPECT_EQ(volume->AppendEnvelopeMenuItems(nullptr, 200, all.Get(), CWidgetParamConnection::kOwnEnvelopes),
              E_POINTER);
    EXPECT_EQ(context.AppendWidgetEnvelopeMenu(&document, nullptr, &menu, 200), E_POINTER);
    EXPECT_EQ(context.AppendWidgetEnvelopeMenu(&document, volume, nullptr, 200), E_POINTER);
    // Only the document loses its project; the active project stays set. The pointer is put back
    // below, before teardown.
    document.seq = nullptr;
    EXPECT_EQ(context.AppendWidgetEnvelopeMenu(&document, volume, &menu, 200), E_FAIL);
    EXPECT_EQ(context.ChooseWidgetEnvelope(&document, volume, 0), E_FAIL);
    document.seq = seq;
    // One check covers all the refused calls on this menu: none of them left an item behind.
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    menu.DestroyMenu();
}

}  // namespace
}  // namespace vexil_test
