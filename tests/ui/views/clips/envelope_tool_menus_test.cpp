// The envelope tool's node and segment menus opened by right clicks on real envelopes of the clips
// pane, and the node properties dialog reached from the node menu: the items carried out on the
// stream, painted, undone with Ctrl+Z and redone with Ctrl+Y; the reassignment submenu, orphaned
// envelopes and the tip captions made anew after parameter changes.

#include "tests/ui/views/clips/envelope_tool_fixture.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "ui/commands/clip_mute_time.h"
#include "model/seq/track_midi_connections.h"
#include "audio/plugins/ui/reassign_param_dlg.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_param_connection.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/edit_node_dlg.h"

namespace clips_input_test {
namespace {

class EnvelopeToolMenuTest : public EnvelopeToolTest {
protected:
    static QAction* Item(QMenu* menu, const char* text) {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text))
                return a;
        ADD_FAILURE() << "no item " << text;
        return nullptr;
    }
    // A right click whose menu (the tool's) gets `inMenu`; the item named `choose` is then chosen
    // (none: Escape closes the menu).
    void MenuAt(QPoint at, const char* choose, std::function<void(QMenu*)> inMenu = {}) {
        std::string chosen = choose ? choose : "";
        RightClick(at, [this, chosen, inMenu](QMenu* menu) {
            if (inMenu)
                inMenu(menu);
            if (chosen.empty()) {
                QTest::keyClick(menu, Qt::Key_Escape);
            } else if (QAction* a = Item(menu, chosen.c_str())) {
                Choose(menu, a);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
            return true;
        });
    }
    COLORREF Line(CStream* s) { return static_cast<COLORREF>(s->GetDataAttribute()); }
    bool Drawn(CStream* s, int x, int y) { return Pixel(x, y) == Line(s); }
    // The painted pixels of row 1 in column x.
    std::vector<COLORREF> Column(int x) {
        std::vector<COLORREF> out;
        for (int y = 40; y < 80; ++y)
            out.push_back(Pixel(x, y));
        return out;
    }
};

// Jumps at quarters 4 (0.5) and 8 (0.25): the right click on the node at 8 opens the node menu
// alone (the release of the click belongs to the menu, not to the pane's own context menu).
TEST_F(EnvelopeToolMenuTest, TheNodeMenuOpensAloneAndDeletesTheNodeAsOneUndoStep) {
    CStream* s = JumpEnvelope(7, {{4, 0.5}, {8, 0.25}});
    Touched();
    ChooseEnvelopeTool();
    const std::vector<COLORREF> painted = Column(100);
    std::vector<std::string> texts;
    bool deleteEnabled = false;
    MenuAt(QPoint(80, ValueY(0.25)), "De&lete Node", [&](QMenu* menu) {
        texts = Texts(menu);
        deleteEnabled = Item(menu, "De&lete Node") && Item(menu, "De&lete Node")->isEnabled();
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"&Jump", "&Linear", "&Slow Curve", "&Fast Curve", "-", "&Add Node",
                                               "De&lete Node", "&Reset Node", "&Properties...", "-",
                                               "C&lear Envelope", "&Delete Envelope", "&Reassign Envelope"}));
    EXPECT_TRUE(deleteEnabled);
    Paint();
    ASSERT_EQ(Events(s).size(), 1u);
    EXPECT_EQ(UndoName(), "&Undo Delete Envelope Node");
    EXPECT_NE(Column(100), painted) << "the level after the node is painted anew";
    EXPECT_TRUE(Drawn(s, 100, 60)) << "the level of the node at 4 holds on";
    EXPECT_FALSE(Drawn(s, 100, ValueY(0.25)));
    Undo();
    EXPECT_EQ(Events(s).size(), 2u);
    EXPECT_EQ(Column(100), painted);
    Redo();
    EXPECT_EQ(Events(s).size(), 1u);
}

// The segment menu of the flat stretch after a jump checks Jump; Linear turns the jump into a
// ramp to the next node.
TEST_F(EnvelopeToolMenuTest, TheSegmentMenuTurnsAJumpIntoARampToTheNextNode) {
    CStream* s = JumpEnvelope(7, {{4, 0.5}, {8, 0.25}});
    Touched();
    ChooseEnvelopeTool();
    const std::vector<COLORREF> flat = Column(60);
    bool jumpChecked = false;
    bool linearChecked = true;
    MenuAt(QPoint(60, 60), "&Linear", [&](QMenu* menu) {
        jumpChecked = Item(menu, "&Jump")->isChecked();
        linearChecked = Item(menu, "&Linear")->isChecked();
    });
    EXPECT_TRUE(jumpChecked);
    EXPECT_FALSE(linearChecked);
    std::vector<Ev> e = Events(s);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], (Ev{4, 4, 0.5, 0.25, static_cast<std::uint32_t>(MP_CURVE_LINEAR)}));
    Paint();
    const std::vector<COLORREF> ramp = Column(60);
    EXPECT_NE(ramp, flat);
    Undo();
    EXPECT_EQ(Events(s)[0].curve, static_cast<std::uint32_t>(MP_CURVE_JUMP));
    EXPECT_NE(Column(60), ramp) << "the flat level is painted back";
    Redo();
    EXPECT_EQ(Events(s)[0].curve, static_cast<std::uint32_t>(MP_CURVE_LINEAR));
}

TEST_F(EnvelopeToolMenuTest, TheJumpCurveOnALoneShapeLeavesTwoJumps) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 8, 0.0, 1.0);
    Touched();
    ChooseEnvelopeTool();
    bool linearChecked = false;
    MenuAt(QPoint(60, ValueY(0.5)), "&Jump", [&](QMenu* menu) { linearChecked = Item(menu, "&Linear")->isChecked(); });
    EXPECT_TRUE(linearChecked);
    const std::uint32_t jump = MP_CURVE_JUMP;
    EXPECT_EQ(Events(s), (std::vector<Ev>{{2, 0, 0.0, 0.0, jump}, {10, 0, 1.0, 1.0, jump}}));
    EXPECT_EQ(UndoName(), "&Undo Change Event");
    Undo();
    EXPECT_EQ(Events(s), (std::vector<Ev>{{2, 8, 0.0, 1.0, static_cast<std::uint32_t>(MP_CURVE_LINEAR)}}));
    Redo();
    EXPECT_EQ(Events(s).size(), 2u);
}

TEST_F(EnvelopeToolMenuTest, DeletingAJunctionLeavesOneShapeAndDeletingTheLastNodeDeletesTheEnvelope) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 4, 0.0, 0.5);
    AddShape(s, 6, 4, 0.5, 1.0);
    Touched();
    ChooseEnvelopeTool();
    MenuAt(QPoint(60, ValueY(0.5)), "De&lete Node");
    EXPECT_EQ(Events(s), (std::vector<Ev>{{2, 8, 0.0, 1.0, static_cast<std::uint32_t>(MP_CURVE_LINEAR)}}));
    Undo();
    EXPECT_EQ(Events(s).size(), 2u);

    CTrack* track = Track(102);
    const std::int32_t streams = track->GetStreamCount();
    CStream* lone = JumpEnvelope(11, {{14, 0.5}});
    Touched();
    ASSERT_EQ(track->GetStreamCount(), streams + 1);
    MenuAt(QPoint(140, 60), "De&lete Node");
    EXPECT_EQ(track->GetStreamCount(), streams) << "the envelope without nodes is gone";
    EXPECT_EQ(UndoName(), "&Undo Delete Envelope Node");
    Undo();
    ASSERT_EQ(track->GetStreamCount(), streams + 1);
    (void)lone;
}

// The first node of a clip's envelope is fixed at the clip's start: it cannot be deleted and the
// node dialog does not let its time change. A track envelope's first shape is free.
TEST_F(EnvelopeToolMenuTest, TheFixedFirstNodeOfAClipEnvelopeIsGreyedAndItsTimeLocked) {
    CStream* clip = Clip(102, 2, 10);
    ConnectionAttributesEx e = Entry(kClipContainer, kVelocity, 0xFFFFFFFFu, 102);
    clip->GetClipGuid(&e.attributes.guidContainerGUID);
    CStream* velocity = Manager()->CreateEnvelope(Track(102), nullptr, &e);
    ASSERT_NE(velocity, nullptr);
    AddShape(velocity, 2, 10, 0.5, 0.5);
    Touched();
    ChooseEnvelopeTool();
    const RECT r = ClipRect(1, clip);
    const int h = r.bottom - 2 - (r.top + 2) - 4;
    const QPoint first(r.left + 1, r.bottom - 4 - h / 2);
    ASSERT_EQ(Hit(first.x(), first.y()), CEnvelopeTool::kHitNode);
    bool deleteEnabled = true;
    MenuAt(first, nullptr, [&](QMenu* menu) { deleteEnabled = Item(menu, "De&lete Node")->isEnabled(); });
    EXPECT_FALSE(deleteEnabled) << "the clip envelope's first node";

    // Its dialog: the time field is disabled.
    BOOL timeEnabled = TRUE;
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CEditNodeDlg::kTime);
        if (!d)
            return false;
        timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, CEditNodeDlg::kTime));
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    MenuAt(first, "&Properties...");
    EXPECT_FALSE(timeEnabled);
    EXPECT_EQ(Events(velocity)[0].start, 2);

    CStream* track = Envelope(102, kController, 7);
    AddShape(track, 14, 4, 0.5, 0.5);
    Touched();
    deleteEnabled = false;
    MenuAt(QPoint(140, 60), nullptr, [&](QMenu* menu) { deleteEnabled = Item(menu, "De&lete Node")->isEnabled(); });
    EXPECT_TRUE(deleteEnabled) << "a track envelope's first node";
}

// Jumps at quarters 4, 8 and 12; the dialog for the node at 8 (controller 7: 0 to 127) shows 64
// for 0.5; 127 and a time typed there move the node, one undo step.
TEST_F(EnvelopeToolMenuTest, TheNodeDialogSetsTheValueAndTimeAsOneUndoStep) {
    CStream* s = JumpEnvelope(7, {{4, 0.5}, {8, 0.5}, {12, 0.5}});
    Touched();
    ChooseEnvelopeTool();
    const std::int32_t before = Entries();
    const std::vector<Ev> original = Events(s);
    const std::vector<COLORREF> painted = Column(80);
    std::u16string shown;
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CEditNodeDlg::kValue);
        if (!d)
            return false;
        shown = dialog_input::ShownText(d, CEditNodeDlg::kValue);
        dialog_input::TypeIntoEditDialog(d, CEditNodeDlg::kValue, QStringLiteral("127"));
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    }});
    MenuAt(QPoint(80, 60), "&Properties...");
    EXPECT_EQ(shown, u"64");
    std::vector<Ev> e = Events(s);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_DOUBLE_EQ(e[1].from, 1.0);
    EXPECT_EQ(e[1].start, 8) << "the time left as it was";
    EXPECT_EQ(e[0], original[0]);
    EXPECT_EQ(Entries(), before + 1);
    EXPECT_EQ(UndoName(), "&Undo Change Event");
    Paint();
    EXPECT_NE(Column(80), painted) << "the node is painted at its new value";
    EXPECT_TRUE(Drawn(s, 100, ValueY(1.0)));
    Undo();
    EXPECT_TRUE(Drawn(s, 100, 60));
    EXPECT_FALSE(Drawn(s, 100, ValueY(1.0)));
    EXPECT_EQ(Events(s), original);
    Redo();
    EXPECT_DOUBLE_EQ(Events(s)[1].from, 1.0);

    // Cancel changes nothing.
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CEditNodeDlg::kValue);
        if (!d)
            return false;
        dialog_input::TypeIntoEditDialog(d, CEditNodeDlg::kValue, QStringLiteral("0"));
        dialog_input::ClickEditDialogButton(d, IDCANCEL);
        return true;
    }});
    MenuAt(QPoint(80, ValueY(1.0)), "&Properties...");
    EXPECT_DOUBLE_EQ(Events(s)[1].from, 1.0);
    EXPECT_EQ(Entries(), before + 1);
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// The node dialog's value kind follows the envelope's parameter class: pans (also a send's pan
// and controller 10 on any channel) show as pan, other controllers as 0 to 127.
TEST_F(EnvelopeToolMenuTest, TheParameterClassChoosesTheNodeValueKind) {
    constexpr GUID kSendPan = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
    struct Case {
        GUID type;
        std::uint32_t number;
        std::int32_t kind;
    } cases[] = {
        {kPan, 0, 1},          {kSendPan, 0, 1},     {kController, 10, 1}, {kController, 0x0300000A, 1},
        {kController, 7, 3},   {kChannelPressure, 0, 3}, {kVolume, 0, 0},   {kRpn, 5, 4},
        {kPitchWheel, 0, 5},   {kSurroundAngle, 0, 8},   {kMute, 0, 2},
    };
    for (const Case& c : cases) {
        ConnectionAttributesEx e = Entry(kTrackContainer, c.type, c.number, 102);
        CStream* s = Manager()->CreateEnvelope(Track(102), nullptr, &e);
        ASSERT_NE(s, nullptr) << c.number;
        EXPECT_EQ(CEnvelopeManager::GetNodeValueKind(s), c.kind) << platform::com::formatGuid(c.type) << " "
                                                                 << c.number;
    }
    EXPECT_EQ(CEnvelopeManager::GetNodeValueKind(nullptr), 2);
    EXPECT_TRUE(CEnvelopeManager::IsNotKind1Parameter(nullptr));
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// Track 101 with the track's own MIDI connections, so that its controller envelopes drive them
// (an envelope alone in its group has lost its target).
class EnvelopeReassignTest : public EnvelopeToolMenuTest {
protected:
    static std::string Text(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }
    void BeforeProjectOpens() override {
        SetTrackMidiConnectionFactory(&connections_);
        EnvelopeToolMenuTest::BeforeProjectOpens();
    }
    void TearDown() override {
        EnvelopeToolMenuTest::TearDown();
        SetTrackMidiConnectionFactory(nullptr);
        inputs_.RemoveAll();
    }
    static int Row0(double v) { return ValueY(v) - kRowHeight; }
    // An envelope of track 101 made from the parameter entry its menus offer.
    CStream* TrackEnvelope(std::uint32_t controller) {
        EXPECT_EQ(Manager()->CollectParameters(Track(101), 101, kTrackContainer, FALSE), S_OK);
        for (ConnectionAttributesEx entry : Manager()->GetEntries())
            if (entry.attributes.guidParameterType == kController && entry.attributes.dwParameterNum == controller)
                return Manager()->CreateEnvelope(Track(101), nullptr, &entry);
        ADD_FAILURE() << "no entry for controller " << controller;
        return nullptr;
    }
    CStream* Controller(std::uint32_t number) {
        return commands::FindEnvelopeStream(Track(101), kController, number, GUID_NULL);
    }
    // The reassignment submenu of the node menu at a point: the names of its parameter items, the
    // checked ones, and the item named `choose` chosen (none: the menu closed).
    void Reassign(QPoint at, const std::string& choose, std::vector<std::string>* names = nullptr,
                  std::vector<std::string>* checked = nullptr) {
        RightClick(at, [&](QMenu* menu) {
            QMenu* sub = Submenu(menu, static_cast<int>(menu->actions().size()) - 1);
            CEnvelopeManager* manager = Tool()->GetMenuManager();
            QAction* chosen = nullptr;
            if (sub && manager)
                for (QAction* a : sub->actions()) {
                    const UINT id = a->data().toUInt();
                    ConnectionAttributesEx entry;
                    if (a->isSeparator() || !manager->FindEntryById(id, &entry))
                        continue;
                    const std::string name = Text(entry.Name);
                    if (names)
                        names->push_back(name);
                    const UINT state = ::GetMenuState(manager->ToolMenu().GetSafeHmenu(), id, MF_BYCOMMAND);
                    if (checked && state != static_cast<UINT>(-1) && (state & MF_CHECKED))
                        checked->push_back(name);
                    if (name == choose)
                        chosen = a;
                }
            if (chosen)
                Choose(sub, chosen);
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        });
    }
    CMidiInConnectionMgr inputs_;
    CTrackConnectionFactory connections_{inputs_};
};

// The node menu's last item lists the track's parameters with the envelope's own one checked
// (and is gone while the transport plays): choosing it changes nothing; choosing another moves the nodes into that parameter's
// envelope as one undo step, undone and redone with the keys.
TEST_F(EnvelopeReassignTest, TheOwnParameterChangesNothingAndAnotherTakesTheNodesAsOneStep) {
    CStream* volume = TrackEnvelope(7);
    ASSERT_NE(volume, nullptr);
    SetJumps(volume, {{4, 0.5}, {8, 0.25}});
    Touched(101);
    ChooseEnvelopeTool();
    const std::vector<Ev> original = Events(volume);
    const std::int32_t before = Entries();
    EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(volume)) << "it drives the track's connection";

    // While the transport plays the item is not offered at all.
    std::vector<std::string> texts;
    GetQuorvaneApp()->m_bPlaying = 1;
    MenuAt(QPoint(80, Row0(0.25)), nullptr, [&](QMenu* menu) { texts = Texts(menu); });
    GetQuorvaneApp()->m_bPlaying = 0;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "&Reassign Envelope"), texts.end());
    EXPECT_EQ(texts.back(), "&Delete Envelope");

    std::vector<std::string> names, checked;
    ConnectionAttributesEx volumeEntry = Entry(kTrackContainer, kController, 7);
    const std::string volumeName = Text(GetParameterName(&volumeEntry, EnvelopeNameContext{}));
    Reassign(QPoint(80, Row0(0.25)), volumeName, &names, &checked);
    EXPECT_EQ(checked, (std::vector<std::string>{volumeName})) << "the own parameter is checked";
    EXPECT_EQ(Entries(), before) << "the own parameter chosen: no step";
    EXPECT_EQ(Controller(7), volume);
    EXPECT_EQ(Events(volume), original);

    ConnectionAttributesEx panEntry = Entry(kTrackContainer, kController, 10);
    const std::string panName = Text(GetParameterName(&panEntry, EnvelopeNameContext{}));
    ASSERT_NE(std::find(names.begin(), names.end(), panName), names.end()) << "pan is offered";
    Reassign(QPoint(80, Row0(0.25)), panName);
    ASSERT_EQ(Entries(), before + 1);
    EXPECT_EQ(UndoName(), "&Undo Assign Envelope");
    EXPECT_EQ(Controller(7), nullptr) << "the volume envelope is gone";
    CStream* pan = Controller(10);
    ASSERT_NE(pan, nullptr);
    std::vector<Ev> moved = Events(pan);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(std::vector<Ev>(moved.end() - 2, moved.end()), original) << "the nodes follow, the last one too";
    Undo();
    ASSERT_NE(Controller(7), nullptr);
    EXPECT_EQ(Events(Controller(7)), original);
    EXPECT_EQ(Controller(10), nullptr);
    Redo();
    EXPECT_EQ(Controller(7), nullptr);
    ASSERT_NE(Controller(10), nullptr);
    EXPECT_EQ(Events(Controller(10)), moved);
}

// An envelope whose group holds only envelope connections has lost its target (here the track's
// own connection of controller 91 taken out of the group and off the track); once it leaves the
// group too it is no orphan.
TEST_F(EnvelopeReassignTest, OnlyAGroupOfEnvelopeConnectionsMakesAnOrphan) {
    EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(nullptr));
    CStream* reverb = TrackEnvelope(91);
    ASSERT_NE(reverb, nullptr);
    EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(reverb)) << "it drives the track's connection";

    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    connection.Attach(reverb->GetEnvelopeConnection());
    ASSERT_TRUE(connection);
    platform::com::ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(connection->GetConnectionGroup(group.GetAddressOf()), S_OK);
    CTrackMidiConnections* connections = Track(101)->GetMidiConnections();
    ASSERT_NE(connections, nullptr);
    ITrackMidiConnection* target = nullptr;
    ASSERT_EQ(connections->FindTrackMidiConnection(kController, 91, &target, nullptr), S_OK);
    ASSERT_EQ(group->Unadvise(target->GetParamConnection()), S_OK);
    connections->RemoveTrackMidiConnection(target);
    EXPECT_TRUE(CEnvelopeManager::IsOrphanEnvelope(reverb));

    ASSERT_EQ(group->Unadvise(connection.Get()), S_OK);
    std::uint32_t count = 99;
    ASSERT_EQ(group->GetConnectionCount(&count), S_OK);
    ASSERT_EQ(count, 0u);
    EXPECT_FALSE(CEnvelopeManager::IsOrphanEnvelope(reverb)) << "out of its group";
    EXPECT_EQ(group->Advise(connection.Get()), S_OK);
}

// Update hints 9, 21, 22 and 24 make the tip's caption anew: an envelope turned into an offset
// envelope (or back) keeps its cached caption until one of them comes.
TEST_F(EnvelopeReassignTest, TheHintsOfChangedParametersMakeTheTipCaptionAnew) {
    CStream* volume = TrackEnvelope(7);
    ASSERT_NE(volume, nullptr);
    SetJumps(volume, {{4, 0.5}, {8, 0.25}});
    Touched(101);
    ChooseEnvelopeTool();
    platform::com::ComPtr<IParamConnectionEnvelope> connection;
    connection.Attach(volume->GetEnvelopeConnection());
    ASSERT_TRUE(connection);
    platform::com::ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(connection->GetConnectionGroup(group.GetAddressOf()), S_OK);
    auto tipAtPress = [&] {
        Press(QPoint(40, Row0(0.5)));
        const std::u16string t(Tool()->GetTip().GetText().GetString());
        Release(QPoint(40, Row0(0.5)));
        return std::string(t.begin(), t.end());
    };
    const std::string plain = tipAtPress();
    ASSERT_EQ(plain.rfind("Volume (CC 7): ", 0), 0u) << plain;
    const std::string offset = " (Volume (CC 7)) ";
    std::int32_t mode = 0;
    for (const LPARAM hint : {9, 21, 22, 24}) {
        mode = mode ? 0 : 1;
        ASSERT_EQ(group->SetNotifyMode(mode), S_OK);
        const std::string before = tipAtPress();
        doc_->UpdateAllViews(nullptr, hint, nullptr);
        Pump();
        const std::string after = tipAtPress();
        EXPECT_EQ(before, mode ? plain : offset) << "cached until hint " << hint;
        EXPECT_EQ(after, mode ? offset : plain) << "made anew after hint " << hint;
    }
    group->SetNotifyMode(0);
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// Track 101 with four plug-in parameters, each in a group of its own: three of one filter
// instance and one of another instance of the same class.
class PlugInReassignTest : public EnvelopeReassignTest {
protected:
    static constexpr GUID kFilterClass = platform::com::guidOf("5B8E0C41-7A33-4E7B-9E0D-2C1F4A6B8D01");
    static constexpr GUID kFirst = platform::com::guidOf("5B8E0C41-7A33-4E7B-9E0D-2C1F4A6B8D02");
    static constexpr GUID kSecond = platform::com::guidOf("5B8E0C41-7A33-4E7B-9E0D-2C1F4A6B8D03");
    void SetUp() override {
        EnvelopeReassignTest::SetUp();
        platform::com::ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(doc_->GetSeq()->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
        const struct {
            GUID instance;
            std::uint32_t number;
            const char16_t* name;
        } params[] = {{kFirst, 0, u"Cutoff"}, {kFirst, 1, u"Resonance"}, {kFirst, 2, u"Drive"}, {kSecond, 0, u"Other"}};
        for (const auto& p : params) {
            GUID connectionId = kFilterClass;
            connectionId.Data1 += static_cast<std::uint32_t>(0x10 + params_.size());
            auto c = vexil_test::FakeParamConnection::Make(connectionId, CONNTYPE_AUDIO);
            c->containerId = kTrackContainer;
            c->containerNum = 101;
            c->containerHandle = 101;
            c->containerGuid = p.instance;
            c->categoryId = connection_attributes::kPlugInCategory;
            c->categoryClsid = kFilterClass;
            c->parameterType = kPlugInParameter;
            c->parameterNum = p.number;
            c->parameterName = p.name;
            platform::com::ComPtr<IParamConnectionGroup> group;
            GUID id = GUID_NULL;
            ASSERT_EQ(groups->Create(&id, nullptr, group.GetAddressOf()), S_OK);
            ASSERT_EQ(group->Advise(c.Get()), S_OK);
            params_.push_back(c);
            groups_.push_back(group);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < groups_.size(); ++i)
            groups_[i]->Unadvise(params_[i].Get());
        groups_.clear();
        params_.clear();
        EnvelopeReassignTest::TearDown();
    }
    CStream* PlugInEnvelope(const GUID& instance, std::uint32_t number) {
        return commands::FindEnvelopeStream(Track(101), kPlugInParameter, number, instance);
    }
    // The tool menu built for the stream, as a right click on it builds it, so that the manager
    // holds the entries of this build.
    void BuildToolMenu(CStream* s) {
        HMENU context = ::CreatePopupMenu();
        ::AppendMenuW(context, MF_STRING, CEnvelopeManager::kCmdToolMenu, u"&Reassign Envelope");
        Manager()->BuildToolMenu(s, context);
        ::DestroyMenu(context);
        Manager()->DetachMenus();
    }
    // Runs the reassignment of the stream among the first instance's parameters; `act` sees the
    // dialog and ends it.
    bool Run(CStream* s, std::function<void(HWND)> act) {
        BuildToolMenu(s);
        CEnvelopeManager::PlugInItem item;
        item.containerKind = kTrackContainer;
        item.containerNumber = 101;
        item.plugInClass = kFilterClass;
        item.instance = kFirst;
        item.text = u"Filter 1 ...";
        vexil_test::whenModal({[act] {
            HWND h = dialog_input::FindEditDialog(CReassignPluginParamDlg::kList);
            if (!h)
                return false;
            act(h);
            return true;
        }});
        return Manager()->ReassignPlugInEnvelope(item, s);
    }
    static void PickRow(HWND dialog, WPARAM key) {
        HWND list = ::GetDlgItem(dialog, CReassignPluginParamDlg::kList);
        ::SetFocus(list);
        ::SendMessageW(list, WM_KEYDOWN, key, 0);
    }
    static std::vector<std::string> Rows(HWND dialog) {
        HWND list = ::GetDlgItem(dialog, CReassignPluginParamDlg::kList);
        std::vector<std::string> rows;
        for (LRESULT i = 0; i < ::SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            WCHAR text[64] = {};
            ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            rows.push_back(QString::fromStdU16String(text).toStdString());
        }
        return rows;
    }
    static std::string Shown(HWND dialog, int id) {
        return QString::fromStdU16String(dialog_input::ShownText(dialog, id)).toStdString();
    }
    std::vector<platform::com::ComPtr<vexil_test::FakeParamConnection>> params_;
    std::vector<platform::com::ComPtr<IParamConnectionGroup>> groups_;
};

// The dialog lists the instance's parameters only, the envelope's own one marked; choosing it
// or cancelling changes nothing; choosing another moves the nodes there as one undo step, undone
// and redone with the keys.
TEST_F(PlugInReassignTest, TheDialogListsTheInstancesParametersAndMovesTheEnvelopeAsOneStep) {
    ASSERT_EQ(Manager()->CollectParameters(Track(101), 101, kTrackContainer, FALSE), S_OK);
    ConnectionAttributesEx cutoffEntry;
    for (const ConnectionAttributesEx& e : Manager()->GetEntries())
        if (e.attributes.guidParameterType == kPlugInParameter && e.attributes.guidContainerGUID == kFirst &&
            e.attributes.dwParameterNum == 0)
            cutoffEntry = e;
    ASSERT_TRUE(cutoffEntry.Connection);
    CStream* cutoff = Manager()->CreateEnvelope(Track(101), nullptr, &cutoffEntry);
    ASSERT_NE(cutoff, nullptr);
    SetJumps(cutoff, {{4, 0.5}, {8, 0.25}});
    const std::vector<Ev> original = Events(cutoff);
    const std::int32_t before = Entries();

    std::vector<std::string> rows;
    std::string title, prompt;
    EXPECT_FALSE(Run(cutoff, [&](HWND h) {
        rows = Rows(h);
        title = Shown(h, CReassignPluginParamDlg::kFirstText);
        prompt = Shown(h, CReassignPluginParamDlg::kSecondText);
        ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }));
    EXPECT_EQ(rows, (std::vector<std::string>{"Cutoff *", "Resonance", "Drive"}));
    EXPECT_EQ(title.rfind("Reassign Envelope: ", 0), 0u) << title;
    EXPECT_EQ(prompt, "Choose a parameter of Filter 1 ...");
    EXPECT_EQ(Entries(), before) << "cancelled: no step";

    EXPECT_TRUE(Run(cutoff, [](HWND h) {
        PickRow(h, VK_HOME);
        ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }));
    EXPECT_EQ(Entries(), before) << "its own parameter: no step";
    EXPECT_EQ(PlugInEnvelope(kFirst, 0), cutoff);

    EXPECT_TRUE(Run(cutoff, [](HWND h) {
        PickRow(h, VK_END);
        ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }));
    ASSERT_EQ(Entries(), before + 1);
    EXPECT_EQ(UndoName(), "&Undo Assign Envelope");
    EXPECT_EQ(PlugInEnvelope(kFirst, 0), nullptr) << "the cutoff envelope is gone";
    EXPECT_EQ(PlugInEnvelope(kSecond, 0), nullptr) << "the other instance is untouched";
    CStream* drive = PlugInEnvelope(kFirst, 2);
    ASSERT_NE(drive, nullptr);
    const std::vector<Ev> moved = Events(drive);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(std::vector<Ev>(moved.end() - 2, moved.end()), original);
    Undo();
    ASSERT_NE(PlugInEnvelope(kFirst, 0), nullptr);
    EXPECT_EQ(Events(PlugInEnvelope(kFirst, 0)), original);
    EXPECT_EQ(PlugInEnvelope(kFirst, 2), nullptr);
    Redo();
    EXPECT_EQ(PlugInEnvelope(kFirst, 0), nullptr);
    ASSERT_NE(PlugInEnvelope(kFirst, 2), nullptr);
    EXPECT_EQ(Events(PlugInEnvelope(kFirst, 2)), moved);
}

// A plug-in entry's container object is the bus that carries its track, or the bus it names;
// its place in that bus's chain is found from the last effect back.
TEST_F(PlugInReassignTest, TheContainerObjectAndThePlugInsPlaceInItsChain) {
    // Three effects of the filter class, the first and the last of one instance.
    struct InstanceChain final : IFxChain {
        std::vector<GUID> instances{kSecond, kFirst, kSecond};
        std::int32_t GetPlugInCount() override { return static_cast<std::int32_t>(instances.size()); }
        BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) override {
            if (index < 0 || index >= GetPlugInCount())
                return FALSE;
            ref->clsid = kFilterClass;
            ref->instanceId = instances[static_cast<std::size_t>(index)];
            return TRUE;
        }
    } chain;
    ConnectionAttributesEx entry = Entry(kTrackContainer, kPlugInParameter, 0);
    entry.attributes.guidContainerGUID = kSecond;
    EXPECT_EQ(CEnvelopeManager::GetContainerObject(entry), nullptr) << "no stream";
    EXPECT_EQ(CEnvelopeManager::FindPlugInIndex(entry), -1);

    entry.Stream = Envelope(101, kController, 7);
    ASSERT_NE(entry.Stream, nullptr);
    auto* bus = audioDocs_.graphs.back()->At(101);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(CEnvelopeManager::GetContainerObject(entry), static_cast<IAudioBus*>(bus));
    EXPECT_EQ(CEnvelopeManager::FindPlugInIndex(entry), -1) << "the bus has no chain";
    bus->fxChain = &chain;
    EXPECT_EQ(CEnvelopeManager::FindPlugInIndex(entry), 2) << "the last of two matches";
    entry.attributes.guidContainerGUID = kFirst;
    EXPECT_EQ(CEnvelopeManager::FindPlugInIndex(entry), 1);
    entry.attributes.guidContainerGUID = kFilterClass;
    EXPECT_EQ(CEnvelopeManager::FindPlugInIndex(entry), -1) << "no such instance";

    // A bus parameter names its bus by the container number; a clip parameter has none.
    entry.attributes.guidContainerID = kBusContainer;
    entry.attributes.nContainerNum = 102;
    EXPECT_EQ(CEnvelopeManager::GetContainerObject(entry),
              static_cast<IAudioBus*>(audioDocs_.graphs.back()->At(102)));
    entry.attributes.nContainerNum = 999;
    EXPECT_EQ(CEnvelopeManager::GetContainerObject(entry), nullptr);
    entry.attributes.guidContainerID = kClipContainer;
    EXPECT_EQ(CEnvelopeManager::GetContainerObject(entry), nullptr);
    bus->fxChain = nullptr;
}

// A filter that describes its parameters: 0 a cutoff in hertz shown through its value map, 1 an
// enumerated mode.
class DescribedFilter final : public IMediaParamInfo, public IMediaParamValueMap {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IMediaParamInfo>() || riid == platform::com::uuidof<IUnknown>())
            *out = static_cast<IMediaParamInfo*>(this);
        else if (riid == platform::com::uuidof<IMediaParamValueMap>() && mapped)
            *out = static_cast<IMediaParamValueMap*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetParamCount(std::uint32_t* count) override { return *count = 2, S_OK; }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        *info = {};
        if (index == 0) {
            info->mpType = MPT_FLOAT;
            info->mpdMinValue = 20.0f;
            info->mpdMaxValue = 20000.0f;
            const char16_t unit[] = u"Hz";
            std::copy(std::begin(unit), std::end(unit), info->szUnitText);
        } else {
            info->mpType = MPT_ENUM;
            info->mpdMaxValue = 2.0f;
        }
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t index, WCHAR** text) override {
        static const char16_t choices[] = u"Mode\0Low\0Band\0High\0";
        *text = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof choices));
        std::copy(std::begin(choices), std::end(choices), *text);
        return index == 1 ? S_OK : E_NOTIMPL;
    }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    HRESULT MapToDisplayValue(std::uint32_t, float value, float* display) override {
        *display = 20.0f + value * 19980.0f;
        return S_OK;
    }
    bool mapped = true;
    ULONG refs = 1;
};

// The tip of a plug-in envelope asks the plug-in on the track's chain: an enumerated parameter
// shows its choice, another its display value and unit; a plug-in without a value map, or none
// on the chain, leaves the generic text.
TEST_F(PlugInReassignTest, TheTipShowsAPlugInParametersValueAsThePlugInDescribesIt) {
    DescribedFilter filter;
    struct OneEffectChain final : IFxChain {
        IUnknown* effect = nullptr;
        std::int32_t GetPlugInCount() override { return 1; }
        BOOL GetPlugInInfo(std::int32_t index, PlugInRef* ref) override {
            if (index != 0)
                return FALSE;
            ref->clsid = kFilterClass;
            ref->instanceId = kFirst;
            return TRUE;
        }
        BOOL GetPlugInFilter(std::int32_t index, IUnknown** out) override {
            if (index != 0 || !effect)
                return FALSE;
            effect->AddRef();
            *out = effect;
            return TRUE;
        }
    } chain;
    chain.effect = static_cast<IMediaParamInfo*>(&filter);
    audioDocs_.graphs.back()->At(101)->fxChain = &chain;

    ASSERT_EQ(Manager()->CollectParameters(Track(101), 101, kTrackContainer, FALSE), S_OK);
    std::vector<CStream*> envelopes(2, nullptr);
    for (ConnectionAttributesEx e : Manager()->GetEntries())
        if (e.attributes.guidParameterType == kPlugInParameter && e.attributes.guidContainerGUID == kFirst &&
            e.attributes.dwParameterNum < 2)
            envelopes[e.attributes.dwParameterNum] = Manager()->CreateEnvelope(Track(101), nullptr, &e);
    ASSERT_NE(envelopes[0], nullptr);
    ASSERT_NE(envelopes[1], nullptr);
    Touched(101);
    ChooseEnvelopeTool();
    // The node at quarter 4 holds 0.5; each envelope is drawn alone when the tip is read.
    auto tipOf = [&](CStream* shown) {
        for (CStream* s : envelopes)
            SetJumps(s, s == shown ? std::vector<Node>{{4, 0.5}} : std::vector<Node>{});
        Touched(101);
        Pump();
        Press(QPoint(40, Row0(0.5)));
        const std::u16string t(Tool()->GetTip().GetText().GetString());
        Release(QPoint(40, Row0(0.5)));
        doc_->UpdateAllViews(nullptr, 24, nullptr);  // the caption is made anew for the next one
        return QString::fromStdU16String(t).toStdString();
    };
    const auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    const std::string mode = tipOf(envelopes[1]);
    EXPECT_TRUE(endsWith(mode, ": Band")) << mode;
    const std::string cutoff = tipOf(envelopes[0]);
    EXPECT_TRUE(endsWith(cutoff, ": 10010.0 Hz")) << cutoff;

    filter.mapped = false;
    const std::string unmapped = tipOf(envelopes[0]);
    EXPECT_FALSE(endsWith(unmapped, "Hz")) << unmapped;
    filter.mapped = true;
    chain.effect = nullptr;
    const std::string absent = tipOf(envelopes[1]);
    EXPECT_FALSE(endsWith(absent, "Band")) << absent;
    EXPECT_EQ(unmapped.substr(unmapped.find(':')), absent.substr(absent.find(':'))) << "both the generic text";
    audioDocs_.graphs.back()->At(101)->fxChain = nullptr;
}

}  // namespace
}  // namespace clips_input_test
