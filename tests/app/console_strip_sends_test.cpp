// The send module of a console strip on the real audio topology: records follow the node's sends
// in bus order, a re-routed send changes its panner, the rows scroll within bounds, and the
// destination menu (real right click, real menu) re-routes, removes and creates buses.
#include <gtest/gtest.h>

#include <QMenu>

#include "audio/graph/audio_bus.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/controls/nw_surround.h"

namespace {

using namespace console_test;

// Puts the project's audio document on a real CTopologyManager holding the strip's track node and
// four destination buses. Tests change the graph through topology and then tell the strip, by
// RebuildSends or a mixer hint, since the strip's records are a copy of the graph's state.
class StripSends : public StripTest {
protected:
    // Created in ascending order, which is the bus order the records are expected to follow.
    static constexpr std::int32_t kBusA = 100, kBusB = 101, kBusC = 102, kBusD = 103;

    void SetUp() override {
        StripTest::SetUp();
        auto* audio = static_cast<vexil_test::FakeAudioDocument*>(doc->GetSeq()->GetAudioDocument());
        ASSERT_NE(audio, nullptr);
        // Replaces the topology the factory gave the document. It has to happen before MakeStrip,
        // so that the strip works on this graph from the start.
        audio->topologyOverride = &topology;
        IAudioBus* bus = nullptr;
        // Kind 1 is a track bus and carries the strip's own id; the four destinations below are of
        // kind 0.
        ASSERT_EQ(topology.CreateBus(1, kStripId, 0, &bus), S_OK);
        for (std::int32_t id : {kBusA, kBusB, kBusC, kBusD})
            ASSERT_EQ(topology.CreateBus(0, id, 0, &bus), S_OK);
        manager.SetModuleState(4, 1);  // two send rows
        // Read after the module state is set, because the taller send module adds to the height
        // and MakeStrip sizes the strip from this area.
        frame.area.bottom = manager.GetStripsHeight();
    }
    // Strips go before the base closes the document; the base's own clear then finds nothing left.
    void TearDown() override {
        strips.clear();
        StripTest::TearDown();
    }
    // Adds a send from the strip's node and returns its output id, the number the records keep as
    // nSendId. The strip does not know of it until RebuildSends.
    std::int32_t Send(std::int32_t target) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology.GetBus(target, &bus), S_OK);
        std::int32_t output = -1, input = -1;
        EXPECT_EQ(AddSend(&topology, kStripId, bus, 0, 0, &output, &input), S_OK);
        return output;
    }
    // Lists destinations in record order, so a single comparison checks number, identity and
    // order.
    static std::vector<std::int32_t> Dests(const TestStrip* strip) {
        std::vector<std::int32_t> out;
        for (const SENDREC& s : strip->GetSends())
            out.push_back(s.nDestId);
        return out;
    }
    // Compares addresses only and never looks inside the control, so it can be asked about one
    // that has already been deleted.
    static bool Hosts(TestStrip* strip, CNWControl* c) {
        const auto& all = strip->GetControls();
        return std::find(all.begin(), all.end(), c) != all.end();
    }

    // A member of the fixture, so it outlives the documents closed in TearDown.
    CTopologyManager topology;
};

// Walks one strip through no sends, two sends, an unchanged rebuild and a removal, checking
// records and bindings each time.
TEST_F(StripSends, RecordsFollowTheSendsInBusOrderWithTheirControlsBound) {
    TestStrip* strip = MakeStrip();
    // Only a main output: no records.
    EXPECT_EQ(strip->RebuildSends(), S_OK);
    EXPECT_TRUE(strip->GetSends().empty());
    // With no records the update answers 1, not S_OK.
    EXPECT_EQ(strip->UpdateSendStates(), 1);

    // D is added before B on purpose: records in creation order would read D, B, while the
    // expected bus order is B, D.
    const std::int32_t toD = Send(kBusD);
    const std::int32_t toB = Send(kBusB);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    EXPECT_EQ(Dests(strip), (std::vector<std::int32_t>{kBusB, kBusD}));
    const SENDREC& first = strip->GetSends()[0];
    // Checks that the sorting moved whole records: the row for bus B must also carry the id of the
    // send into B.
    EXPECT_EQ(first.nSendId, toB);
    EXPECT_EQ(strip->GetSends()[1].nSendId, toD);
    ASSERT_NE(first.pPan, nullptr);
    EXPECT_EQ(first.pSurround, nullptr);
    // A new send's level starts at 101/127, about 0.795 of the control's range.
    EXPECT_DOUBLE_EQ(first.pLevel->GetValue(), 101.0 / 127.0);
    // Each control is bound to the send's own parameter index.
    for (CNWControl* c : {first.pLevel, first.pLevelText, first.pPan, first.pPanText, first.pEnable, first.pPrePost}) {
        CStripBinding* b = strip->GetBinding(c);
        ASSERT_NE(b, nullptr);
        GUID type = GUID_NULL;
        std::uint32_t index = 0;
        b->GetParameterAttributes(&type, &index);
        // The index is the send's output id, not its row. Row 0 here belongs to the send added
        // second, so a binding by row or by order of creation would fail.
        EXPECT_EQ(static_cast<std::int32_t>(index), toB);
    }
    // Enable is an on/off parameter, so its binding must toggle. The destination chooser opens a
    // menu and has no parameter to bind.
    EXPECT_TRUE(strip->GetBinding(first.pEnable)->IsToggle());
    EXPECT_EQ(strip->GetBinding(first.pDest), nullptr);
    // Tips name the destination.
    std::u16string name;
    ASSERT_EQ(topology.GetNodeName(kBusB, &name), S_OK);
    // Find gives -1 when the text does not occur.
    EXPECT_NE(first.pLevel->GetText().Find(CString(name.c_str())), -1);

    // A second rebuild keeps the records and their controls.
    CNWControl* level = first.pLevel;
    // The same pointer afterwards shows that the row was reused, not deleted and built anew.
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    EXPECT_EQ(strip->GetSends()[0].pLevel, level);

    // A removed send drops its record and its controls leave the site.
    ASSERT_EQ(RemoveSend(&topology, kStripId, toB), S_OK);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    EXPECT_EQ(Dests(strip), (std::vector<std::int32_t>{kBusD}));
    // The control may be gone by now, so its address is only compared, never followed.
    EXPECT_FALSE(Hosts(strip, level));
}

// Covers a send changing kind in place: the stereo pan pair must leave the strip, and a surround
// panner with an LFE control must take over.
TEST_F(StripSends, ASendReRoutedToASurroundBusGetsAPannerInsteadOfItsPanPair) {
    TestStrip* strip = MakeStrip();
    const std::int32_t send = Send(kBusA);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    // Kept so that the test can ask after the rebuild whether the old pan is still hosted.
    CNWControl* pan = strip->GetSends()[0].pPan;
    ASSERT_NE(pan, nullptr);
    // The bus has to be surround before the send moves there and the strip rebuilds, since the
    // destination decides which controls the row gets.
    ASSERT_EQ(topology.SetBusSurround(kBusC, TRUE), S_OK);
    // The send keeps its output id through the move; the GetOutputIndex call further down relies
    // on that.
    ASSERT_EQ(MoveSend(&topology, kStripId, send, kBusC), S_OK);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    ASSERT_EQ(strip->GetSends().size(), 1u);
    const SENDREC& rec = strip->GetSends()[0];
    EXPECT_EQ(rec.nDestId, kBusC);
    EXPECT_EQ(rec.pPan, nullptr);
    ASSERT_NE(rec.pSurround, nullptr);
    ASSERT_NE(rec.pLfe, nullptr);
    EXPECT_FALSE(Hosts(strip, pan));
    // The panner's parts are bound, the mask as a toggle.
    for (std::int32_t key : {kSurroundAngle, kSurroundFocus, kSurroundWidth, kSurroundFifth, kSurroundMask})
        EXPECT_NE(strip->GetBinding(rec.pSurround->FindPart(key)), nullptr) << key;
    EXPECT_TRUE(strip->GetBinding(rec.pSurround->FindPart(kSurroundMask))->IsToggle());
    // Focus starts fully up, at 1.0.
    EXPECT_DOUBLE_EQ(rec.pSurround->FindPart(kSurroundFocus)->GetValue(), 1.0);
    // It pans what the send carries: the node's stream of that send, stereo here, then mono.
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kStripId, &node, nullptr), S_OK);
    std::uint32_t position = 0, channels = 0;
    // Channel counts are asked by output position, so the send's id is first turned into one.
    ASSERT_EQ(node->GetOutputIndex(send, &position), S_OK);
    ASSERT_EQ(node->GetOutputChannels(position, &channels), S_OK);
    ASSERT_EQ(channels, 2u);
    // The panner's connection kind follows the channel count: 2 for the stereo stream, and 1 once
    // the node turns mono below.
    EXPECT_EQ(rec.pSurround->GetConnectionKind(), 2);
    // The interleave change is bracketed as one edit, and the stream is read again only after the
    // edit has ended.
    topology.BeginEdit(1);
    ASSERT_EQ(topology.SetBusInterleave(kStripId, 1), S_OK);
    topology.EndEdit();
    ASSERT_EQ(node->GetOutputChannels(position, &channels), S_OK);
    ASSERT_EQ(channels, 1u);
    // A hint is enough here: the existing panner is updated in place, so rec still refers to the
    // same row and no rebuild is needed.
    strip->OnMixerHint(CMixerBaseStrip::kHintSendStatesA);
    EXPECT_EQ(rec.pSurround->GetConnectionKind(), 1);
}

// A rebuild can drop one record and then fail on another. Whatever records are left must still
// point to live controls, because layout and input go through them.
TEST_F(StripSends, ARebuildFailingPartWayKeepsOnlyRecordsWhoseControlsLive) {
    TestStrip* strip = MakeStrip();
    const std::int32_t toA = Send(kBusA);
    const std::int32_t toB = Send(kBusB);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    // Bus order puts the send to A in row 0 and the one to B in row 1, so this is the level of the
    // send about to be removed.
    CNWControl* droppedLevel = strip->GetSends()[1].pLevel;
    ASSERT_EQ(RemoveSend(&topology, kStripId, toB), S_OK);
    // A send into a track bus has no place in the bus order: its record cannot be placed.
    IAudioBus* track = nullptr;
    // A second track node, of the same kind as the strip's own; it serves only as a destination
    // with no position among the buses.
    ASSERT_EQ(topology.CreateBus(1, 13, 0, &track), S_OK);
    std::int32_t output = -1, input = -1;
    ASSERT_EQ(AddSend(&topology, kStripId, track, 0, 0, &output, &input), S_OK);
    // Any failure code will do; what counts is the state the strip is left in.
    EXPECT_TRUE(FAILED(strip->RebuildSends()));
    // The dropped record is gone with its controls; the kept one stays, its controls hosted.
    ASSERT_EQ(strip->GetSends().size(), 1u);
    EXPECT_EQ(strip->GetSends()[0].nSendId, toA);
    EXPECT_TRUE(Hosts(strip, strip->GetSends()[0].pLevel));
    EXPECT_FALSE(Hosts(strip, droppedLevel));
}

// The send's own pan is out of use only while three things hold together: the link is on, the send
// is post-fader and the main output is stereo. The test switches on the link and then takes away
// the post-fader state.
TEST_F(StripSends, ALinkedPostFaderSendIntoAStereoMainFollowsTheChannelPanUntilItGoesPreFader) {
    TestStrip* strip = MakeStrip();
    const std::int32_t send = Send(kBusA);
    // TRUE means post-fader, which the pre/post button shows as 1.0.
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, TRUE), S_OK);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    const SENDREC& rec = strip->GetSends()[0];
    EXPECT_DOUBLE_EQ(rec.pPrePost->GetValue(), 1.0);
    // Not linked yet: the send pans on its own.
    EXPECT_TRUE(rec.pPan->IsInputEnabled());
    ASSERT_EQ(topology.SetSendPanLink(kStripId, 1, TRUE), S_OK);
    // The link was changed in the graph only, so the strip learns of it through this hint.
    strip->OnMixerHint(CMixerBaseStrip::kHintSendStatesA);
    EXPECT_FALSE(rec.pPan->IsInputEnabled());
    EXPECT_FALSE(rec.pPanText->IsInputEnabled());
    // The link concerns panning alone, so the level stays usable.
    EXPECT_TRUE(rec.pLevel->IsInputEnabled());
    // Pre-fader: the console's state hint enables the pan again.
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, FALSE), S_OK);
    strip->OnMixerHint(CMixerBaseStrip::kHintSendStatesB);
    EXPECT_TRUE(rec.pPan->IsInputEnabled());
    EXPECT_TRUE(rec.pPanText->IsInputEnabled());
}

// Three records in two rows leave first-send positions 0 and 1 (3 - 2 = 1). Both ends are tried
// twice, once through the button and once by calling the handler directly.
TEST_F(StripSends, TheScrollButtonsStopAtTheRecordsThatStillFill) {
    TestStrip* strip = MakeStrip();
    for (std::int32_t bus : {kBusA, kBusB, kBusC})
        Send(bus);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    ASSERT_EQ(strip->GetVisibleSendCount(), 2);
    // Layout decides whether a scroll button shows, so it runs before each click. The ASSERT
    // inside leaves just this lambda, not the test.
    auto click = [&](CNWControl* c) {
        strip->LayoutSends();
        Pump();
        ASSERT_TRUE(c->GetField(kNWStateVisible)) << "button hidden";
        const POINT at = CentreOf(c);
        QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    };
    click(strip->m_pSendDown);
    EXPECT_EQ(strip->GetFirstSend(), 1);
    // At the last full window the down button hides; activating it anyway stays at 1.
    strip->LayoutSends();
    EXPECT_FALSE(strip->m_pSendDown->GetField(kNWStateVisible));
    // A hidden button cannot be clicked, so the handler is called directly to show that it keeps
    // the limit itself and does not depend on the button being hidden.
    strip->OnControlClicked(strip->m_pSendDown, 0);
    EXPECT_EQ(strip->GetFirstSend(), 1);
    click(strip->m_pSendUp);
    EXPECT_EQ(strip->GetFirstSend(), 0);
    // The same check at the top: the first send is already 0 and must not go below it.
    strip->OnControlClicked(strip->m_pSendUp, 0);
    EXPECT_EQ(strip->GetFirstSend(), 0);
}

// Drives the destination menu for real. The menu is modal, so its steps are queued before the
// click that opens it.
class StripSendMenu : public StripSends {
protected:
    // Clicks the first send's destination drop-down and picks the item with this text, in the
    // "Send To" submenu when asked (opened with the keyboard as a user would).
    bool Choose(TestStrip* strip, const QString& first, const QString& item, bool intoSubmenu) {
        // The steps write this while the click below is still being handled, so it is settled by
        // the time the function returns.
        bool picked = false;
        // Activates an item the way the keyboard does, with the highlight and then Return. False
        // means that this menu has no item with that text.
        auto pick = [&](QMenu* m) {
            for (QAction* a : m->actions())
                if (a->text() == item) {
                    m->setActiveAction(a);
                    QTest::keyClick(m, Qt::Key_Return);
                    picked = true;
                    return true;
                }
            return false;
        };
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([&] {
            QMenu* m = vexil_test::menuStartingWith(first);
            if (!m)
                return false;
            if (!intoSubmenu) {
                // An item that is not there closes the menu; left open, it would keep the click
                // from ever returning. The caller then sees picked still false.
                if (!pick(m))
                    m->close();
                return true;
            }
            // The menu was recognised by its first item, so that item is the submenu's entry, and
            // the Right key opens it.
            m->setActiveAction(m->actions().front());
            QTest::keyClick(m, Qt::Key_Right);
            return true;
        });
        if (intoSubmenu)
            steps.push_back([&] {
                // An open submenu is a top-level widget of its own, so all visible menus are
                // tried. The parent menu is among them and is passed over unless it holds the text
                // itself.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && pick(m))
                        return true;
                return false;
            });
        // Must come before the click: the mouse event returns only once the menu has closed.
        vexil_test::whenModal(std::move(steps));
        CNWControl* dest = strip->GetSends()[0].pDest;
        strip->LayoutSends();
        Pump();
        const POINT at = CentreOf(dest);
        QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
        return picked;
    }
};

// Checks three results of one choice: a new bus in the graph, the send connected to it, and the
// strip's own record brought up to date without the test calling RebuildSends.
TEST_F(StripSendMenu, ChoosingANewStereoBusCreatesItRoutesTheSendAndSendsBothHints) {
    TestStrip* strip = MakeStrip();
    const std::int32_t send = Send(kBusA);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    // Clears what the setup sent, so the comparison at the end sees only the hints caused by the
    // choice.
    holders_.hints.clear();
    std::uint32_t before = 0;
    ASSERT_EQ(topology.GetBusCount(&before, 0), S_OK);
    ASSERT_TRUE(Choose(strip, QStringLiteral("Send To"), QStringLiteral("New Stereo Bus..."), true));
    std::uint32_t after = 0;
    ASSERT_EQ(topology.GetBusCount(&after, 0), S_OK);
    EXPECT_EQ(after, before + 1);
    std::int32_t dest = -1;
    // Asks the graph where the send goes now; its output id is unchanged by the re-routing.
    ASSERT_EQ(ConnectedPeer(&topology, kStripId, send, &dest), S_OK);
    EXPECT_NE(dest, kBusA);
    // S_FALSE is the answer for a stereo bus, so the result must not be read through SUCCEEDED.
    EXPECT_EQ(topology.IsBusSurround(dest), S_FALSE);
    ASSERT_EQ(strip->GetSends().size(), 1u);
    EXPECT_EQ(strip->GetSends()[0].nDestId, dest);
    // The order is part of the check: 22 first, then 21.
    EXPECT_EQ(holders_.hints, (std::vector<std::int32_t>{22, 21}));
}

// Choose works on row 0, which by bus order is the send to A, so B must be the one left.
TEST_F(StripSendMenu, RemoveSendTakesTheSendOutAndNothingOpensWhileRecording) {
    TestStrip* strip = MakeStrip();
    Send(kBusA);
    Send(kBusB);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    ASSERT_TRUE(Choose(strip, QStringLiteral("Send To"), QStringLiteral("Remove Send"), false));
    EXPECT_EQ(Dests(strip), (std::vector<std::int32_t>{kBusB}));
    std::uint32_t outputs = 0;
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology.GetNode(kStripId, &node, nullptr), S_OK);
    ASSERT_EQ(node->GetOutputCount(&outputs), S_OK);
    // The main output and the send to B. Three would mean that only the strip's record had gone.
    EXPECT_EQ(outputs, 2u);

    // While recording the menu does not open and nothing changes.
    engine_.recording = TRUE;
    bool opened = false;
    // Should the menu open after all, the step notes it and closes it, so the test fails on the
    // check below instead of hanging in the menu.
    vexil_test::whenModal({[&] {
        if (QMenu* m = vexil_test::menuStartingWith(QStringLiteral("Send To"))) {
            opened = true;
            m->close();
        }
        return true;
    }});
    const POINT at = CentreOf(strip->GetSends()[0].pDest);
    QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    engine_.recording = FALSE;
    EXPECT_FALSE(opened);
    EXPECT_EQ(Dests(strip), (std::vector<std::int32_t>{kBusB}));
}

}  // namespace

namespace {

using namespace console_test;

// Gives a strip an equalizer band selector and reads the result back from the manager, which keeps
// the shown band as the strip's page.
class StripEqBands : public StripTest {
protected:
    // TestStrip makes no selector of its own. Setting m_pEqBandSel is what lets the base strip
    // recognise this control as the selector.
    CNWControl* AddSelector(TestStrip* strip) {
        auto* sel = new CNWBitmapDropDownCtrl(strip, 1043, 1043, 0, 0);
        sel->EnableInput(1);
        strip->AddControl(sel, TRUE, FALSE);
        const SIZE size{40, 14};
        sel->SetSize(&size, FALSE);
        const POINT at{10, 60};
        sel->SetPosition(&at, FALSE);
        strip->m_pEqBandSel = sel;
        return sel;
    }
    // Pages count from 0 and band names from 1, so page 2 is "Band 3".
    std::int32_t Page() {
        std::int32_t page = -1;
        EXPECT_EQ(manager.GetStripPage(kStripId, &page), S_OK);
        return page;
    }
};

TEST_F(StripEqBands, TheSelectorStepsWithinTheFourBandsAndItsMenuPicksOne) {
    // The module state decides whether the selector is shown, and the height read next depends on
    // it, so both come before MakeStrip.
    manager.SetModuleState(6, 1);  // one band with the selector
    frame.area.bottom = manager.GetStripsHeight();
    TestStrip* strip = MakeStrip();
    CNWControl* sel = AddSelector(strip);
    // Steps: up moves one band, down one back, never past band 4 or below band 1.
    struct Step {
        double value;
        std::int32_t from, to;
    };
    // Only the side of 0.5 matters, not the distance: 0.7 from page 2 moves one band to 3, just as
    // 1.0 would. At the ends nothing moves: 0.0 from page 0 stays at 0, and 1.0 from 3 stays at 3.
    for (const Step& step : {Step{1.0, 0, 1}, Step{0.0, 1, 0}, Step{0.0, 0, 0}, Step{1.0, 3, 3}, Step{0.7, 2, 3}}) {
        ASSERT_EQ(manager.SetStripPage(kStripId, step.from), S_OK);
        // Puts the selector back in the middle without notifying the strip, so that the next line
        // is a real change, and one the strip hears about.
        sel->SetValue(0.5, FALSE);
        sel->SetValue(step.value, TRUE);
        EXPECT_EQ(Page(), step.to) << step.from << " by " << step.value;
    }
    // The last step ended on page 3.
    EXPECT_EQ(sel->GetText(), CString(u"Band 4"));

    // The menu (opened with a click, as the drop-down opens it) checks the shown band.
    ASSERT_EQ(manager.SetStripPage(kStripId, 1), S_OK);
    // The starting values are chosen so that a menu that never opens fails the test: secondChecked
    // stays false.
    bool secondChecked = false, othersClear = true;
    vexil_test::whenModal({[&] {
        QMenu* m = vexil_test::menuStartingWith(QStringLiteral("Band 1"));
        if (!m)
            return false;
        const auto actions = m->actions();
        for (int i = 0; i < actions.size(); ++i) {
            if (i == 1)
                secondChecked = actions[i]->isChecked();
            else if (actions[i]->isChecked())
                othersClear = false;
        }
        // The third item is Band 3, which is page 2 below.
        m->setActiveAction(actions[2]);
        QTest::keyClick(m, Qt::Key_Return);
        return true;
    }});
    // Brings the selector to its place for the click; the visibility check then rules out a click
    // on a hidden control.
    strip->LayoutEq();
    Pump();
    ASSERT_TRUE(sel->IsVisible());
    const POINT at = CentreOf(sel);
    QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_TRUE(secondChecked);
    EXPECT_TRUE(othersClear);
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(sel->GetText(), CString(u"Band 3"));
}

}  // namespace

namespace {

using namespace console_test;

// The pan link of a send, reached by right-clicking its pan, its LFE or its surround panner.
class StripSendPanLink : public StripSends {
protected:
    // The next id after buses A to D, so it cannot clash with them.
    static constexpr std::int32_t kSurroundMain = 104;
    // What RightClick saw in the menu before choosing anything. The enabled and checked values
    // mean something only when found is true.
    struct LinkItem {
        bool found = false;
        bool enabled = false;
        bool checked = false;
        QString last;  // the menu's last item
        int speakers = 0;  // items naming a speaker
    };
    // Right-clicks the control and reads the link item of the menu that opens; picks it when
    // asked, else closes the menu.
    LinkItem RightClick(TestStrip* strip, CNWControl* control, bool choose,
                        const QString& text = QStringLiteral("&Link Send Pan to Track Pan")) {
        LinkItem item;
        vexil_test::whenModal({[&] {
            QMenu* m = vexil_test::visibleTopLevel<QMenu>();
            if (!m)
                return false;
            QAction* link = nullptr;
            for (QAction* a : m->actions()) {
                if (a->text() == text)
                    link = a;
                // Speaker items are told by their wording; their number is left open.
                if (a->text().startsWith(QStringLiteral("Exclude ")))
                    ++item.speakers;
            }
            if (!m->actions().isEmpty())
                item.last = m->actions().back()->text();
            if (link) {
                item.found = true;
                item.enabled = link->isEnabled();
                item.checked = link->isChecked();
            }
            // A grey item is not picked even when choose is set, and the menu is closed instead.
            // Either way the menu ends, which the click below waits for.
            if (link && choose && link->isEnabled()) {
                m->setActiveAction(link);
                QTest::keyClick(m, Qt::Key_Return);
            } else {
                m->close();
            }
            return true;
        }});
        strip->LayoutSends();
        Pump();
        EXPECT_TRUE(control->IsVisible());
        const POINT at = CentreOf(control);
        QTest::mouseClick(WidgetOf(strip), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return item;
    }
    // The console relays the document's hints to its strips.
    void Relay(TestStrip* strip) {
        // Hands the collected hints on in the order they were sent and then forgets them, so the
        // next call relays only newer ones. Until it is called, the strip's controls keep their
        // old state.
        for (std::int32_t hint : holders_.hints)
            strip->OnMixerHint(hint);
        holders_.hints.clear();
    }
    // Whether the mixer input the strip's send feeds pans with the strip's own pan.
    bool DestinationPansWithTheStrip(std::int32_t send) {
        // Follows the send from the strip's output to the peer bus, from the stream to its input
        // position, and from there to the mixer input whose flag tells the answer. A break
        // anywhere on that path gives false, so a true result proves the whole path.
        std::int32_t peer = 0, stream = 0;
        EXPECT_EQ(topology.GetConnection(kStripId, send, &peer, &stream), S_OK);
        IAudioBus* face = nullptr;
        EXPECT_EQ(topology.GetBus(peer, &face), S_OK);
        auto* bus = dynamic_cast<CAudioBus*>(face);
        std::uint32_t position = 0;
        if (!bus || FAILED(bus->GetInputIndex(stream, &position)) || !bus->GetMixer() ||
            !bus->GetMixer()->Input(position))
            return false;
        return (bus->GetMixer()->Input(position)->flags & CMixerInput::kAlternatePan) != 0;
    }
    // Routes the strip's main output into a surround bus.
    void MainToSurround() {
        // Creates the bus itself, so call it once per test. There is no way back to a stereo main
        // output here.
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology.CreateBus(0, kSurroundMain, 0, &bus), S_OK);
        ASSERT_EQ(topology.SetBusSurround(kSurroundMain, TRUE), S_OK);
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(topology.GetNode(kStripId, &node, nullptr), S_OK);
        std::int32_t main = 0, input = 0;
        // Output 0 of the node is the main one; sends come after it.
        ASSERT_EQ(node->GetOutputId(0, &main), S_OK);
        ASSERT_EQ(AssignTrackOutputBus(&topology, kStripId, main, kSurroundMain, &input), S_OK);
        ASSERT_FALSE(topology.IsOutputStereo(kStripId, main));
    }
    // Renders just the control's rectangle of the strip's widget, so two grabs of the same control
    // can be compared as images.
    QImage Grab(TestStrip* strip, CNWControl* c) {
        strip->LayoutSends();
        Pump();
        const RECT& r = c->GetRect();
        return WidgetOf(strip)->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)).toImage();
    }
};

// Goes through the link and back by mouse, checking at each turn the graph, the mixer's input, the
// document's modified flag, the hints and the painted control.
TEST_F(StripSendPanLink, ThePansLinkItemLinksTheSendToTheChannelPanAndBack) {
    TestStrip* strip = MakeStrip();
    const std::int32_t send = Send(kBusA);
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, TRUE), S_OK);
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    // A copy, so the control pointers stay at hand without reading the strip's records again.
    const SENDREC rec = strip->GetSends()[0];
    ASSERT_TRUE(rec.pPan->IsInputEnabled());
    // The look of a pan in use, compared with the linked look and once more after unlinking.
    const QImage ownPan = Grab(strip, rec.pPanText);
    holders_.hints.clear();
    // Cleared so that the modified flag checked below can come only from choosing the item.
    doc->SetModifiedFlag(FALSE);

    LinkItem item = RightClick(strip, rec.pPan, true);
    ASSERT_TRUE(item.found);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked);
    // The query is the other way round from the setter: 0 means linked and 1 means unlinked.
    EXPECT_EQ(topology.IsSendPanUnlinked(kStripId, 1), 0);
    EXPECT_TRUE(DestinationPansWithTheStrip(send));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(holders_.hints, (std::vector<std::int32_t>{CMixerBaseStrip::kHintSendStatesA}));
    // The strip follows the hint: the send's own pan is out of use and painted so.
    Relay(strip);
    EXPECT_FALSE(rec.pPan->IsInputEnabled());
    EXPECT_FALSE(rec.pPanText->IsInputEnabled());
    EXPECT_NE(Grab(strip, rec.pPanText), ownPan);

    // The pan, out of use, still offers the item, now checked; choosing it unlinks.
    item = RightClick(strip, rec.pPan, true);
    EXPECT_TRUE(item.checked);
    EXPECT_EQ(topology.IsSendPanUnlinked(kStripId, 1), 1);
    EXPECT_FALSE(DestinationPansWithTheStrip(send));
    Relay(strip);
    EXPECT_TRUE(rec.pPan->IsInputEnabled());
    EXPECT_EQ(Grab(strip, rec.pPanText), ownPan);

    // While recording the item changes nothing; the link is not a level's to offer.
    engine_.recording = TRUE;
    // Called directly, so it is the command itself that must refuse while recording, whatever the
    // menu would show.
    strip->ToggleSendPanLink(strip->GetBinding(rec.pPan));
    engine_.recording = FALSE;
    EXPECT_EQ(topology.IsSendPanUnlinked(kStripId, 1), 1);
    EXPECT_FALSE(RightClick(strip, rec.pLevel, false).found);
}

// A pan needs a post-fader send and a stereo main output for the link; an LFE needs a post-fader
// send and a surround main output. The table varies one condition at a time around those two
// enabled cases.
TEST_F(StripSendPanLink, TheItemIsGreyWhereTheLinkDoesNotAct) {
    struct Case {
        const char* what;
        bool lfe;
        bool post;
        bool mainSurround;
        bool enabled;
    };
    // The surround cases stay at the end: the main output is re-routed once and never put back, so
    // a stereo case placed after them would run with the wrong main output.
    const Case cases[] = {
        {"pan, post-fader, stereo main", false, true, false, true},
        {"pan, pre-fader", false, false, false, false},
        {"LFE, post-fader, stereo main", true, true, false, false},
        {"pan, post-fader, surround main", false, true, true, false},
        {"LFE, post-fader, surround main", true, true, true, true},
        {"LFE, pre-fader, surround main", true, false, true, false},
    };
    // Done before the sends and the strip are made, so the send to C gets an LFE control and the
    // send to A a pan.
    ASSERT_EQ(topology.SetBusSurround(kBusC, TRUE), S_OK);
    const std::int32_t stereoSend = Send(kBusA);
    const std::int32_t surroundSend = Send(kBusC);
    TestStrip* strip = MakeStrip();
    bool surroundMain = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mainSurround && !surroundMain) {
            MainToSurround();
            surroundMain = true;
        }
        const std::int32_t send = c.lfe ? surroundSend : stereoSend;
        ASSERT_EQ(topology.SetSendPrePost(kStripId, send, c.post ? TRUE : FALSE), S_OK);
        ASSERT_EQ(strip->RebuildSends(), S_OK);
        // Looks the record up by send id and does so on every round, because the rebuild just
        // above may have changed the records.
        const auto rec = std::find_if(strip->GetSends().begin(), strip->GetSends().end(),
                                      [&](const SENDREC& s) { return s.nSendId == send; });
        ASSERT_NE(rec, strip->GetSends().end());
        CNWControl* control = c.lfe ? rec->pLfe : rec->pPan;
        ASSERT_NE(control, nullptr);
        const LinkItem item = RightClick(strip, control, false);
        ASSERT_TRUE(item.found);
        EXPECT_EQ(item.enabled, c.enabled);
    }
}

// The panner's menu holds the speaker items with the link item at the end. The link follows the
// LFE's rule: post-fader send and surround main output.
TEST_F(StripSendPanLink, TheSurroundPannersMenuCarriesTheSpeakersAndTheLink) {
    ASSERT_EQ(topology.SetBusSurround(kBusC, TRUE), S_OK);
    const std::int32_t send = Send(kBusC);
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, TRUE), S_OK);
    TestStrip* strip = MakeStrip();
    ASSERT_EQ(strip->RebuildSends(), S_OK);
    const SENDREC rec = strip->GetSends()[0];
    ASSERT_NE(rec.pSurround, nullptr);
    // Off a stereo main output the link does not act on a surround send.
    LinkItem item = RightClick(strip, rec.pSurround, true);
    ASSERT_TRUE(item.found);
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(item.last, QStringLiteral("&Link Send Pan to Track Pan"));
    EXPECT_GT(item.speakers, 0);
    EXPECT_EQ(topology.IsSendPanUnlinked(kStripId, 1), 1);

    // Neither this nor the fader changes below are followed by a rebuild or a relayed hint, so the
    // menu has to take the item's state from the graph each time it opens.
    MainToSurround();
    // Nor on a pre-fader one.
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, FALSE), S_OK);
    EXPECT_FALSE(RightClick(strip, rec.pSurround, false).enabled);
    ASSERT_EQ(topology.SetSendPrePost(kStripId, send, TRUE), S_OK);
    holders_.hints.clear();
    item = RightClick(strip, rec.pSurround, true);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked);
    EXPECT_EQ(topology.IsSendPanUnlinked(kStripId, 1), 0);
    // With the hint relayed, the panner and the LFE both go out of use, as the pan pair does on a
    // stereo send.
    Relay(strip);
    EXPECT_FALSE(rec.pSurround->IsInputEnabled());
    EXPECT_FALSE(rec.pLfe->IsInputEnabled());
    // Out of use, the panner still opens its menu, which now shows the link checked.
    item = RightClick(strip, rec.pSurround, false);
    EXPECT_TRUE(item.checked);
}

}  // namespace
