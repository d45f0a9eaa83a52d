// The strips' send, phase and width buttons and the send name control, on a strip whose project
// runs the real audio graph: track 1 sends to an aux bus named "Reverb". Presses go through the
// strip's window; the effect is read back from the graph, the track's audio side and the pixels.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_processor.h"
#include "model/seq/bus_routing.h"
#include "model/seq/track.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/shell_state.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_send_buttons.h"

namespace strip_test {
namespace {

// Each colour carries its index: red is the index and green is 255 minus it, so two indexes from 0
// to 255 never share a colour. Index 74, for example, gives RGB(74, 181, 6), since 74 * 7 = 518
// and 518 % 256 = 6. A pixel read back from the strip can therefore be matched to one table entry.
struct SendColours final : IScreenColorTable {
    COLORREF GetColorFromTable(int index) override { return RGB(index, 255 - index, (index * 7) % 256); }
};

// Base of the tests here. It prepares a real graph beside the fake topology of the strip view, and
// the strip works on the real one only after UseGraph. Tests that skip that call, such as the bus
// width test, run on the fake. One control at a time is hosted on the strip and owned by the
// fixture.
class SendButtonTest : public StripViewTest {
public:
    // The bridge gets its audio track in the constructor, so it is already in place when the base
    // SetUp builds the project.
    SendButtonTest() { bridges.audTrack = &audTrack; }
    void SetUp() override {
        // The table goes in before the base SetUp creates windows and comes out after the base
        // TearDown, so whatever is painted in between finds these colours.
        SetScreenColorTable(&colours);
        StripViewTest::SetUp();
        strip = view->Strip(0);
        source = strip->GetObjectId();
        // The graph needs nodes under the track ids, because the strip's object id is used below
        // as the source node of the send. The aux bus takes 100, well clear of them.
        for (const std::int32_t id : {1, 2, 3, 4}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(1, id, 0, &bus), S_OK);
        }
        IAudioBus* aux = nullptr;
        ASSERT_EQ(graph.CreateBus(0, 100, 0, &aux), S_OK);
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(100, &node, nullptr), S_OK);
        node->SetName(u"Reverb");
        std::int32_t input = 0;
        // AddSend hands back the id of the new output in send. Together with source it is the key
        // by which the tests address this send in the graph.
        ASSERT_EQ(AddSend(&graph, source, aux, 0, 0, &send, &input), S_OK);
        // The tests start from a send that is switched on, whatever state AddSend leaves it in.
        ASSERT_EQ(SetBusEnabled(&graph, source, send, TRUE), S_OK);
        // A row of 90 pixels leaves room for the test control, which spans 40 to 56 from the top.
        // The height has to be set before LayoutStrips, which applies it to the strip.
        ASSERT_EQ(manager.SetRowHeight(0, 0, 90, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
    }
    void TearDown() override {
        // The recording state lives outside the fixture and some tests end with it on, so it is
        // cleared here or it would carry over into the next test.
        shell::SetTransportRecording(FALSE);
        if (control) {
            // The strip holds a plain pointer to the control, so it must let go before the control
            // is freed, and both must happen while the base fixture still has the strip.
            strip->RemoveControl(control.get());
            control.reset();
        }
        StripViewTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // Tests call this before they add a control, so that the control meets the real graph from its
    // first value or Update on.
    void UseGraph() { factory.last->topologyOverride = &graph; }
    // Builds a control from the strip (passed twice) and the extra arguments, and places it so
    // that its middle is the point centre. The fixture keeps ownership and the returned pointer is
    // borrowed. A second Add frees the earlier control while the strip still lists it, so remove
    // and reset the old one first, as TrackWidthFirstValueWithNotifyReachesTheTrack does.
    template <class Kind, class... Args>
    Kind* Add(Args... args) {
        auto made = std::make_unique<Kind>(strip, strip, args...);
        Kind* kind = made.get();
        const SIZE size{40, 16};
        const POINT at{4, kTop};
        kind->SetSize(&size, FALSE);
        kind->SetPosition(&at, FALSE);
        strip->AddControl(kind, TRUE, FALSE);
        control = std::move(made);
        return kind;
    }
    // Both halves of the click land on centre, so the control hit is the one that Add placed
    // there.
    void Click() {
        Press(strip, centre);
        Release(strip, centre);
    }
    // Repaints the whole strip and pumps messages before reading, since otherwise the pixel could
    // still show the state before the last change. Coordinates are those of the strip's client
    // area.
    COLORREF Pixel(int x, int y) {
        strip->InvalidateRect(nullptr, TRUE);
        stripPump();
        HDC dc = ::GetDC(strip->GetSafeHwnd());
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(strip->GetSafeHwnd(), dc);
        return c;
    }
    CString Tip() {
        CString text;
        control->GetToolTipText(&text);
        return text;
    }
    // TRUE means post-fader. A pre-fader send and a failed query both give FALSE, so a FALSE alone
    // does not prove that the send exists. The button counts the other way round: 0.0 is
    // post-fader and 1.0 is pre-fader.
    BOOL PostFlag() { return graph.GetSendPrePost(source, send) == S_OK; }

    static constexpr int kTop = 40;
    // The middle of the control that Add places: 4 + 40 / 2 = 24 across and 40 + 16 / 2 = 48 down.
    const QPoint centre{24, kTop + 8};
    vexil_test::FakeAudTrack audTrack;
    vexil_test::FakeSeqAudBridgeFactory bridges;
    SendColours colours;
    CTopologyManager graph;
    TestStrip* strip = nullptr;
    std::int32_t source = 0;
    // The output id of the send on the source node, -1 until SetUp has added it.
    std::int32_t send = -1;
    // Owns the control under test. The strip only refers to it, so RemoveControl has to come
    // before a reset.
    std::unique_ptr<CNWControl> control;
};

TEST_F(SendButtonTest, EachEnablePressSwitchesTheSendOnceAndMarksTheProject) {
    UseGraph();
    auto* button = Add<CTVBusEnableButton>(source, send);
    // Update reads the state from the graph; the expectations below rest on that and not on a
    // value set by the test.
    button->Update();
    // The answer is S_OK for on and S_FALSE for off. Both count as success, so the tests compare
    // the exact code instead of using SUCCEEDED.
    ASSERT_EQ(IsBusEnabled(&graph, source, send), S_OK);
    EXPECT_EQ(button->GetValue(), 1.0);
    EXPECT_EQ(button->GetName(), CString(u"Reverb"));
    EXPECT_EQ(Tip(), CString(u"Send to Reverb: On"));
    EXPECT_EQ(Pixel(24, kTop + 8), RGB(0, 255, 0));

    // Cleared before each press so that a modified project afterwards can only come from that
    // press.
    doc->SetModifiedFlag(FALSE);
    Click();
    EXPECT_EQ(IsBusEnabled(&graph, source, send), S_FALSE);
    EXPECT_EQ(button->GetValue(), 0.0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Tip(), CString(u"Send to Reverb: Off"));
    EXPECT_NE(Pixel(24, kTop + 8), RGB(0, 255, 0));

    doc->SetModifiedFlag(FALSE);
    Click();
    EXPECT_EQ(IsBusEnabled(&graph, source, send), S_OK);
    EXPECT_TRUE(doc->IsModified());

    // While recording a press changes nothing.
    shell::SetTransportRecording(TRUE);
    // The send is on at this point, so a press that got through would switch it off and show up as
    // S_FALSE.
    Click();
    EXPECT_EQ(IsBusEnabled(&graph, source, send), S_OK);
}

TEST_F(SendButtonTest, EnableValueOfTheShownStateChangesNothing) {
    UseGraph();
    auto* button = Add<CTVBusEnableButton>(source, send);
    button->Update();
    doc->SetModifiedFlag(FALSE);
    // 0.7 counts as on, which is what the button already shows. It therefore keeps 1.0, does not
    // store 0.7, and neither the graph nor the project's modified flag is touched.
    button->SetValue(0.7, TRUE);
    EXPECT_EQ(button->GetValue(), 1.0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(IsBusEnabled(&graph, source, send), S_OK);
}

TEST_F(SendButtonTest, PrePostFirstValueReachesTheGraphAndPressesFlipIt) {
    UseGraph();
    // The graph takes the send before the fader; a new button shows nothing yet.
    ASSERT_EQ(graph.SetSendPrePost(source, send, FALSE), S_OK);
    auto* button = Add<CTVBusPrePostButton>(source, send);
    // Notify is FALSE here, yet the graph changes from pre-fader to post-fader: the first value of
    // a button that has shown nothing is passed on in any case. A shortcut that skipped it as
    // "already off" would leave the button and the graph in disagreement.
    button->SetValue(0.0, FALSE);  // off, as the never-set button counts itself
    EXPECT_TRUE(PostFlag());
    EXPECT_EQ(button->GetValue(), 0.0);
    EXPECT_EQ(Tip(), CString(u"Send to Reverb: Post-Fader"));

    doc->SetModifiedFlag(FALSE);
    Click();
    EXPECT_FALSE(PostFlag());
    EXPECT_EQ(button->GetValue(), 1.0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Tip(), CString(u"Send to Reverb: Pre-Fader"));

    // The graph is changed behind the button's back, so only Update can bring the button from 1.0
    // to 0.0.
    ASSERT_EQ(graph.SetSendPrePost(source, send, TRUE), S_OK);
    button->Update();
    EXPECT_EQ(button->GetValue(), 0.0);  // read back from the graph's flag
}

TEST_F(SendButtonTest, SendControlsOfAnUnknownSendDoNothing) {
    UseGraph();
    // An id that the source node has no output for. The button is given it as node and as send.
    const std::int32_t unknown = send + 50;
    auto* button = Add<CTVBusPrePostButton>(unknown, unknown);
    button->SetValue(1.0, TRUE);
    // -1.0 is the value of a button that was never set. It stays even after SetValue with notify,
    // so the button does not claim a state that the graph could not take.
    EXPECT_EQ(button->GetValue(), -1.0);
    button->Update();
    EXPECT_EQ(button->GetValue(), -1.0);
    // An unknown send is an error and not S_FALSE, which keeps it apart from a send that is merely
    // switched off.
    EXPECT_EQ(IsBusEnabled(&graph, source, send + 50), E_INVALIDARG);
    // The main output is no send.
    std::int32_t main = 0;
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(graph.GetNode(source, &node, nullptr), S_OK);
    // Output 0 of the node is its main output. It is a valid output id, yet FindSend must refuse
    // it, while the real send is resolved to its target, bus 100.
    ASSERT_EQ(node->GetOutputId(0, &main), S_OK);
    std::int32_t target = 0, second = 0;
    EXPECT_EQ(graph.FindSend(source, main, &target, &second), static_cast<HRESULT>(0x80040209));
    EXPECT_EQ(graph.FindSend(source, send, &target, &second), S_OK);
    EXPECT_EQ(target, 100);
}

TEST_F(SendButtonTest, PhaseHalfCountsOnButDrawsTheNormalPicture) {
    // Port -1 makes this an audio track, the kind whose phase goes to the audio side that audTrack
    // records.
    doc->GetTrackById(source)->SetOutputPort(-1);
    auto* button = Add<CTVPhaseButton>();
    // One value is judged in two ways. For the track and the tip 0.5 is already on, so the phase
    // is inverted; the picture changes only at 1.0, so the pixel read below stays black here and
    // turns orange there.
    button->SetValue(0.5, TRUE);
    // The audio track's phase word is its polarity: 0 inverts.
    EXPECT_EQ(audTrack.phase, 0);
    EXPECT_EQ(Tip(), CString(u"Phase: Inverted"));
    // The middle of the 11-pixel picture centred in the button: the slash only when inverted.
    const int cx = 4 + (40 - 11) / 2 + 5, cy = kTop + (16 - 11) / 2 + 5;
    // With the numbers put in, the point read is x = 4 + 14 + 5 = 23 and y = 40 + 2 + 5 = 47, both
    // halves rounded down.
    EXPECT_EQ(Pixel(cx, cy), RGB(0, 0, 0));
    button->SetValue(1.0, TRUE);
    EXPECT_EQ(Pixel(cx, cy), RGB(255, 160, 0));

    doc->SetModifiedFlag(FALSE);
    Click();
    EXPECT_EQ(audTrack.phase, 1);
    EXPECT_EQ(button->GetValue(), 0.0);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Tip(), CString(u"Phase: Normal"));
}

TEST_F(SendButtonTest, TrackWidthFirstValueWithNotifyReachesTheTrack) {
    doc->GetTrackById(source)->SetOutputPort(-1);
    auto* button = Add<CTVInterleaveButton>();
    button->SetValue(0.0, FALSE);
    EXPECT_EQ(audTrack.interleave, 0);  // without notify only shown
    // The button has taken its first value by now, so a second 0.0 would be no change. A fresh
    // button is needed to test a first value with notify.
    strip->RemoveControl(button);
    control.reset();

    button = Add<CTVInterleaveButton>();
    button->SetValue(0.0, TRUE);
    // The track counts channels while the button counts from zero: value 0.0 is one channel (mono)
    // and 1.0 is two (stereo).
    EXPECT_EQ(audTrack.interleave, 1);
    EXPECT_EQ(Tip(), CString(u"Mono"));
    Click();
    EXPECT_EQ(audTrack.interleave, 2);
    EXPECT_EQ(button->GetValue(), 1.0);
    EXPECT_EQ(Tip(), CString(u"Stereo"));
}

TEST_F(SendButtonTest, RefusedBusWidthRestoresTheOtherAndKeepsTheButton) {
    // This test leaves out UseGraph on purpose, because only the fake topology can be told to
    // refuse a width.
    strip->SetKind(kStripAudioBus);
    auto& fake = factory.last->topology;
    // Zero stands apart from the real widths 1 and 2, so a later 1 proves that the control wrote
    // it.
    fake.sources[source].channels = 0;  // no width asked yet
    auto* button = Add<CTVAudioBusInterleaveCtrl>(source);
    button->SetValue(0.0, TRUE);  // mono on a never-set control: the bus is left alone
    EXPECT_EQ(fake.sources[source].channels, 0);

    fake.refuseStereo = true;
    // The request for two channels is refused, and the control then asks for the opposite width.
    // The channels go from 0 to 1 while the button stays at 0.0, so the two agree again.
    button->SetValue(1.0, TRUE);
    EXPECT_EQ(fake.sources[source].channels, 1);  // put back to the other width
    EXPECT_EQ(button->GetValue(), 0.0);

    fake.refuseStereo = false;
    Click();
    EXPECT_EQ(fake.sources[source].channels, 2);
    EXPECT_EQ(button->GetValue(), 1.0);
}

TEST_F(SendButtonTest, SendNameShowsTheTargetAndEnterAsksTheStripForTheSendMenu) {
    UseGraph();
    auto* name = Add<CTVBusSendNameCtrl>(source, send);
    EXPECT_EQ(name->GetName(), CString(u"Reverb"));
    // The drop-down mark's top line, in the name colour.
    const COLORREF mark = colours.GetColorFromTable(74);
    // Two points in the same column, x = 39: the first, y = 47, lies on the top line of the mark,
    // and the second, y = 51, lies below it and must have another colour.
    EXPECT_EQ(Pixel(4 + 40 - 5, kTop + 8 - 1), mark);
    EXPECT_NE(Pixel(4 + 40 - 5, kTop + 8 + 3), mark);

    // The key goes to the strip's window, and the strip's focus control decides who gets it, so
    // both kinds of focus are set before the key is sent.
    strip->SetFocus();
    strip->SetFocusControl(name, FALSE);
    QTest::keyClick(Widget(strip), Qt::Key_Return);
    stripPump();
    ASSERT_EQ(strip->controlMenus.size(), 1u);
    EXPECT_EQ(strip->controlMenus[0].control, name);
    EXPECT_EQ(strip->controlMenus[0].flags, 0u);
    EXPECT_NE(strip->controlMenus[0].menu, nullptr);
    EXPECT_TRUE(name->StepValue(kNWCmdActivate));

    // With its send gone, the control must show an empty name after Update and not keep the old
    // one.
    ASSERT_EQ(RemoveSend(&graph, source, send), S_OK);
    name->Update();
    EXPECT_EQ(name->GetName(), CString());
}

// The send-link item that the menu of a send pan or send LFE control carries, read from the open
// menu and chosen when asked and enabled (else the menu is closed).
struct LinkItem {
    // Tells a missing item from a greyed one. While this is false the other two fields keep their
    // defaults and mean nothing.
    bool found = false;
    bool enabled = false;
    bool checked = false;
};
// Returns a step to run while the menu is open; it gives false as long as no matching menu is
// there. The result is written through item, which must outlive the step. The text is compared
// exactly, including the ampersand of the shortcut.
vexil_test::ModalStep readLinkItem(const QString& text, LinkItem* item, bool choose) {
    return [text, item, choose] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("&Write Value"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                item->found = true;
                // The state is read before the item is triggered, so checked shows the link as it
                // was before this choice.
                item->enabled = a->isEnabled();
                item->checked = a->isChecked();
                if (choose && a->isEnabled()) {
                    menu->setActiveAction(a);
                    a->trigger();
                    return true;
                }
            }
        // Reached when the item is missing, greyed or only to be read. The menu must still be
        // closed, since the right-click that opened it returns only after that.
        menu->close();
        return true;
    };
}

// Views of the project that note the hints they get.
struct HintLog final : CView {
    // The data argument carries the id of a track or bus in the shape of a pointer. It is stored
    // as a number and must not be dereferenced.
    void OnUpdate(CView*, LPARAM hint, CObject* data) override {
        hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
    }
    std::vector<std::pair<int, std::intptr_t>> hints;
};

// Track 1's send to "Reverb" with a bound send pan (or send LFE) control, right-clicked.
class SendLinkTest : public SendButtonTest {
public:
    void SetUp() override {
        // The base comes first because it sets source and send, which the lines below use.
        SendButtonTest::SetUp();
        doc->GetTrackById(source)->SetOutputPort(-1);
        UseGraph();
        // The link matters for a send taken before the fader.
        ASSERT_EQ(graph.SetSendPrePost(source, send, FALSE), S_OK);
        hintLog = new HintLog;  // a view deletes itself with its window
        ASSERT_TRUE(hintLog->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, &top, 77));
        // As a view of the document, the log receives the hints that the project sends to its
        // views.
        doc->AddView(hintLog);
    }
    void TearDown() override {
        // The document must forget the view before DestroyWindow, which also deletes the object;
        // hintLog dangles from then on.
        doc->RemoveView(hintLog);
        hintLog->DestroyWindow();
        SendButtonTest::TearDown();
    }
    // Makes the control and binds it to the track's send: the container index is the source and
    // the parameter index is the send. The LFE control gets neither in its constructor, so this
    // binding is all that ties it to the send. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    CTVControl* AddBound(bool lfe) {
        CTVControl* made = lfe ? static_cast<CTVControl*>(Add<CTVLfeControl>())
                               : static_cast<CTVControl*>(Add<CTVBusPanControl>(source, send));
        EXPECT_EQ(made->AttachParam(u"Send", 0.5, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK, static_cast<std::uint32_t>(source),
                                    lfe ? &kSendLfeKind : &kSendPanKind, u"Send", static_cast<std::uint32_t>(send)),
                  S_OK);
        return made;
    }
    LinkItem RightClick(bool choose, const QString& text = QStringLiteral("&Link Send Pan to Track Pan")) {
        LinkItem item;
        // The step has to be in place before the click, because the click does not return while
        // the menu is open. For the same reason item, a local, is still alive when the step writes
        // to it.
        vexil_test::whenModal({readLinkItem(text, &item, choose)});
        QTest::mouseClick(Widget(strip), Qt::RightButton, {}, centre);
        stripPump();
        return item;
    }
    // The pan flag of the mixer input that the send feeds on the aux bus.
    bool MixerPinLinked() {
        // Follows the send through the graph: the output leads to a bus and an input stream there,
        // the stream id becomes a position, and the position picks the mixer input whose flag is
        // read. Any failure on the way also gives false, so only a true is strong evidence.
        std::int32_t peer = 0, peerStream = 0;
        EXPECT_EQ(graph.GetConnection(source, send, &peer, &peerStream), S_OK);
        IAudioBus* aux = nullptr;
        EXPECT_EQ(graph.GetBus(peer, &aux), S_OK);
        auto* bus = dynamic_cast<CAudioBus*>(aux);
        std::uint32_t position = 0;
        if (!bus || FAILED(bus->GetInputIndex(peerStream, &position)) || !bus->GetMixer() ||
            !bus->GetMixer()->Input(position))
            return false;
        return (bus->GetMixer()->Input(position)->flags & CMixerInput::kAlternatePan) != 0;
    }
    // Routes the track's main output to a new surround bus.
    void MainToSurround() {
        // May run once in a test, as it creates bus 110 under a fixed id. Its closing check makes
        // sure that the main output really stopped being stereo, which the menu cases depend on.
        IAudioBus* bus = nullptr;
        ASSERT_EQ(graph.CreateBus(0, 110, 0, &bus), S_OK);
        ASSERT_EQ(graph.SetBusSurround(110, TRUE), S_OK);
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(graph.GetNode(source, &node, nullptr), S_OK);
        std::int32_t main = 0, input = 0;
        ASSERT_EQ(node->GetOutputId(0, &main), S_OK);
        ASSERT_EQ(AssignTrackOutputBus(&graph, source, main, 110, &input), S_OK);
        ASSERT_FALSE(graph.IsOutputStereo(source, main));
    }
    vexil_test::FakeWidgetConnectionFactory connections;
    HintLog* hintLog = nullptr;
};

TEST_F(SendLinkTest, ChoosingTheItemFlipsTheSendsPanLinkDownToTheMixer) {
    AddBound(false);
    ASSERT_EQ(graph.GetSendLink(source, send), S_FALSE);
    doc->SetModifiedFlag(FALSE);
    LinkItem item = RightClick(true);
    ASSERT_TRUE(item.found);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.checked);
    EXPECT_EQ(graph.GetSendLink(source, send), S_OK);
    EXPECT_TRUE(MixerPinLinked());
    EXPECT_TRUE(doc->IsModified());
    // Hint 6 with the track's id tells the views which track changed. A bus send uses hint 7 with
    // the bus id instead.
    EXPECT_NE(std::find(hintLog->hints.begin(), hintLog->hints.end(), std::make_pair(6, std::intptr_t{source})),
              hintLog->hints.end());

    // The menu now shows the link checked; choosing it again clears it.
    item = RightClick(true);
    EXPECT_TRUE(item.checked);
    EXPECT_EQ(graph.GetSendLink(source, send), S_FALSE);
    EXPECT_FALSE(MixerPinLinked());

    // While recording the item changes nothing.
    shell::SetTransportRecording(TRUE);
    item = RightClick(true);
    // The item has to be enabled here, since the step triggers only enabled items. This shows that
    // the choice was really made and that recording held it back.
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(graph.GetSendLink(source, send), S_FALSE);
}

TEST_F(SendLinkTest, ItemIsGreyWhereTheLinkHasNoEffect) {
    // The item is enabled only for a pre-fader send whose control suits the main output: a pan
    // with a stereo output, an LFE level with a surround one. The surround switch is never undone,
    // so rows with mainSurround false must stand before those with true.
    struct Case {
        const char* what;
        bool lfe;
        bool postFader;
        bool mainSurround;
        bool enabled;
    };
    const Case cases[] = {
        {"send pan, stereo main output", false, false, false, true},
        {"send pan of a post-fader send", false, true, false, false},
        {"send LFE, stereo main output", true, false, false, false},
        {"send pan, surround main output", false, false, true, false},
        {"send LFE, surround main output", true, false, true, true},
        {"send LFE of a post-fader send", true, true, true, false},
    };
    bool surround = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mainSurround && !surround) {
            MainToSurround();
            surround = true;
        }
        if (control) {
            strip->RemoveControl(control.get());
            control.reset();
        }
        AddBound(c.lfe);
        // Set again for each row, because the row before may have left the send post-fader.
        ASSERT_EQ(graph.SetSendPrePost(source, send, c.postFader ? TRUE : FALSE), S_OK);
        const LinkItem item = RightClick(false);
        // A missing item would also read as not enabled, so the greyed rows prove something only
        // once the item is known to be there.
        ASSERT_TRUE(item.found);
        EXPECT_EQ(item.enabled, c.enabled);
    }
}

TEST_F(SendLinkTest, ControlsOfNoSendCarryNoLinkItem) {
    // A pan bound to a send the node does not have, and the strip's own fader.
    auto* pan = Add<CTVBusPanControl>(source, send + 50);
    ASSERT_EQ(pan->AttachParam(u"Send", 0.5, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK, static_cast<std::uint32_t>(source),
                               &kSendPanKind, u"Send", static_cast<std::uint32_t>(send + 50)),
              S_OK);
    EXPECT_FALSE(RightClick(false).found);
    // Called directly because the menu offers no item to choose. It must not fall back to the real
    // send, whose link stays off.
    strip->ToggleSendLink(pan);
    EXPECT_EQ(graph.GetSendLink(source, send), S_FALSE);
    EXPECT_EQ(graph.GetSendLink(source, send + 50), E_INVALIDARG);
    EXPECT_EQ(graph.SetSendLink(source + 500, send, TRUE), E_INVALIDARG);
}

// A bus's send names the bus in its item and tells the views with the bus hint.
TEST_F(SendLinkTest, BusStripsItemLinksTheBusSend) {
    // Bus 100 now acts as the source and sends to a new bus 101, so the strip under test is that
    // of a bus and not of a track.
    IAudioBus* target = nullptr;
    ASSERT_EQ(graph.CreateBus(0, 101, 0, &target), S_OK);
    std::int32_t busSend = -1, input = 0;
    ASSERT_EQ(AddSend(&graph, 100, target, 0, 0, &busSend, &input), S_OK);
    ASSERT_EQ(graph.SetSendPrePost(100, busSend, FALSE), S_OK);
    // This strip is made by the test and is not one of the view's strips, so its controls are
    // built by hand; Add would put them on the track's strip. Size and position match those of
    // Add, which lets centre be used here too.
    auto owner = std::make_unique<TestStrip>(100, view, doc.get());
    TestStrip* bus = owner.get();
    ASSERT_TRUE(bus->Create(nullptr, u"bus strip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 90}, view, 300));
    bus->SetKind(kStripAudioBus);
    auto* pan = new CTVBusPanControl(bus, bus, 100, busSend);
    std::unique_ptr<CNWControl> panOwner(pan);
    const SIZE size{40, 16};
    const POINT at{4, kTop};
    pan->SetSize(&size, FALSE);
    pan->SetPosition(&at, FALSE);
    bus->AddControl(pan, TRUE, FALSE);
    ASSERT_EQ(pan->AttachParam(u"Send", 0.5, 0.0, &CONNTYPE_STRIP, &CONTAINER_TRACK, 100, &kSendPanKind, u"Send",
                               static_cast<std::uint32_t>(busSend)),
              S_OK);
    stripPump();
    LinkItem item;
    vexil_test::whenModal({readLinkItem(QStringLiteral("&Link Send Pan to Bus Pan"), &item, true)});
    QTest::mouseClick(Widget(bus), Qt::RightButton, {}, centre);
    stripPump();
    EXPECT_TRUE(item.found);
    EXPECT_EQ(graph.GetSendLink(100, busSend), S_OK);
    EXPECT_NE(std::find(hintLog->hints.begin(), hintLog->hints.end(), std::make_pair(7, std::intptr_t{100})),
              hintLog->hints.end());
    view->SetCurrentStrip(strip, FALSE);  // the bus strip is not one of the view's
    // The order matters: the strip drops its pointer, the control is freed, and only then does the
    // window go.
    bus->RemoveControl(pan);
    panOwner.reset();
    bus->DestroyWindow();
}

// Send groups of track 1's strip over the real graph: aux buses 100 ("Reverb"), 101 and 102.
class SendGroupTest : public SendButtonTest {
public:
    void SetUp() override {
        SendButtonTest::SetUp();
        doc->GetTrackById(source)->SetOutputPort(-1);
        for (const std::int32_t id : {101, 102}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(graph.CreateBus(0, id, 0, &bus), S_OK);
        }
        // Removes the send that the base made, so each test starts without any and adds its own
        // through SendTo. The inherited send no longer names an output after this.
        ASSERT_EQ(RemoveSend(&graph, source, send), S_OK);
        UseGraph();
        // The strip calls this for each part of a send group that it builds. The index it passes
        // is the send's output id, as the constructors below show. Each kind is noted in made, so
        // a test can count what a rebuild created. An unknown kind yields null.
        strip->factory = [this](const GUID& kind, int index) -> CNWControl* {
            made.push_back(kind);
            if (kind == kSendLevelKind)
                return new CTVBusControl(strip, strip, source, index);
            if (kind == kSendEnableKind)
                return new CTVBusEnableButton(strip, strip, source, index);
            if (kind == kSendPrePostKind)
                return new CTVBusPrePostButton(strip, strip, source, index);
            if (kind == kSendPanKind)
                return new CTVBusPanControl(strip, strip, source, index);
            if (kind == kSendPannerKind)
                return new TestFader(strip, strip);
            if (kind == kSendLfeKind)
                return new CTVLfeControl(strip, strip);
            return nullptr;
        };
    }
    std::int32_t SendTo(std::int32_t bus) {
        IAudioBus* target = nullptr;
        EXPECT_EQ(graph.GetBus(bus, &target), S_OK);
        std::int32_t output = -1, input = 0;
        EXPECT_EQ(AddSend(&graph, source, target, 0, 0, &output, &input), S_OK);
        return output;
    }
    // A missing control gives -1, so a wrong layout fails the width check and does not crash the
    // test.
    static int Width(CNWControl* c) { return c ? c->GetRect().right - c->GetRect().left : -1; }
    std::vector<std::int32_t> Targets() {
        std::vector<std::int32_t> out;
        for (const TVSendGroup& g : strip->GetSendGroups())
            out.push_back(g.target);
        return out;
    }
    // Compares pointers only and never reads through c, so it may be asked about a control that
    // has already been destroyed.
    bool Hosted(CNWControl* c) {
        const auto& all = strip->GetControls();
        return std::find(all.begin(), all.end(), c) != all.end();
    }
    std::vector<GUID> made;
};

TEST_F(SendGroupTest, PanPartAndSizesFollowTheLayoutsOfBothEnds) {
    const int unit = CTVStripBase::GetAverageCharWidth();
    const int ui = GetDisplayFonts().avgCharWidth > 0 ? GetDisplayFonts().avgCharWidth : unit;
    // With unit and ui both 6, wide is 48, width is 9 + 192 = 201 and half is (201 - 30 - 48 + 4)
    // / 2 = 63. Pan and level are then 69 each, enable is 26 and pre/post is 36. That adds up to
    // 200 of 201, as the halving drops a pixel.
    const int wide = 8 * unit, width = 3 * 3 + 4 * wide, half = (width - 5 * unit - wide + 4) / 2;
    SendTo(100);
    ASSERT_EQ(graph.SetBusSurround(101, TRUE), S_OK);
    SendTo(101);
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    const auto& groups = strip->GetSendGroups();
    ASSERT_EQ(Targets(), (std::vector<std::int32_t>{100, 101}));

    // stereo to stereo: a pan control beside the level, both half the rest wide.
    const TVSendGroup& stereo = groups[0];
    EXPECT_NE(stereo.pan, nullptr);
    EXPECT_EQ(stereo.panner, nullptr);
    EXPECT_EQ(stereo.lfe, nullptr);
    EXPECT_EQ(Width(stereo.pan), half + ui);
    EXPECT_EQ(Width(stereo.level), half + ui);
    EXPECT_EQ(Width(stereo.enable), 5 * unit - 4);
    EXPECT_EQ(Width(stereo.prePost), wide - 2 * ui);
    EXPECT_EQ(Width(stereo.name), width - (5 * unit - 4));
    EXPECT_FALSE(stereo.targetSurround);

    // stereo to surround: a surround panner and an LFE level fill the row.
    const TVSendGroup& surround = groups[1];
    EXPECT_EQ(surround.pan, nullptr);
    ASSERT_NE(surround.panner, nullptr);
    ASSERT_NE(surround.lfe, nullptr);
    EXPECT_TRUE(surround.targetSurround);
    // In the same example half + ui is 69, so the panner is 345 / 18 = 19 and the level 345 / 6 +
    // 2 = 59. The LFE level takes what is left, 201 - 19 - 59 - 36 - 26 = 61, so this row has no
    // rounding gap.
    const int panner = 5 * (half + ui) / 18, level = 5 * (half + ui) / 6 + 2;
    EXPECT_EQ(Width(surround.panner), panner);
    EXPECT_EQ(Width(surround.level), level);
    EXPECT_EQ(Width(surround.lfe), width - panner - level - (wide - 2 * ui) - (5 * unit - 4));
    EXPECT_EQ(surround.panner->GetDefaultValue(), 0.5);
    for (const TVSendGroup& g : groups)
        for (CNWControl* c : {g.level, g.pan, g.panner, g.lfe, g.enable, g.prePost, g.name})
            if (c)
                EXPECT_TRUE(Hosted(c));
    EXPECT_EQ(groups[0].name->GetName(), CString(u"Reverb"));
    EXPECT_EQ(groups[0].level->GetName(), CString(u"Send level to Reverb"));
    EXPECT_EQ(groups[0].pan->GetName(), CString(u"Send pan to Reverb"));
}

TEST_F(SendGroupTest, SurroundSourceShowsNoPanAndTheLevelTakesTheRest) {
    const int unit = CTVStripBase::GetAverageCharWidth();
    const int ui = GetDisplayFonts().avgCharWidth > 0 ? GetDisplayFonts().avgCharWidth : unit;
    const int wide = 8 * unit, width = 3 * 3 + 4 * wide;
    SendTo(100);
    // Here the source is surround and the target is stereo. The pan part goes away altogether, and
    // the level gets the width left by the enable and pre/post buttons.
    ASSERT_EQ(graph.SetBusSurround(source, TRUE), S_OK);
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    ASSERT_EQ(strip->GetSendGroups().size(), 1u);
    const TVSendGroup& g = strip->GetSendGroups()[0];
    EXPECT_EQ(g.pan, nullptr);
    EXPECT_EQ(g.panner, nullptr);
    EXPECT_EQ(Width(g.level), width - (5 * unit - 4) - (wide - 2 * ui));
}

TEST_F(SendGroupTest, GroupsFollowBusOrderAndOnlyChangedTargetsAreRebuilt) {
    // Without sends there are no groups.
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    EXPECT_TRUE(strip->GetSendGroups().empty());

    // Sent to 102 first and 100 second, so the expected order 100, 102 can only come from the
    // order of the buses and not from that of the sends.
    SendTo(102);
    SendTo(100);
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    ASSERT_EQ(Targets(), (std::vector<std::int32_t>{100, 102}));
    CNWControl* keptLevel = strip->GetSendGroups()[1].level;
    CNWControl* oldName = strip->GetSendGroups()[0].name;
    // Marks the control of the group that must survive. Pointer equality alone could be fooled by
    // a new control at the same address, but a new one would not hold 0.3.
    keptLevel->SetValue(0.3, FALSE);

    ASSERT_EQ(graph.SetBusSurround(100, TRUE), S_OK);
    // Emptied so that the count at the end covers the second rebuild alone.
    made.clear();
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    ASSERT_EQ(Targets(), (std::vector<std::int32_t>{100, 102}));
    const TVSendGroup& changed = strip->GetSendGroups()[0];
    EXPECT_NE(changed.panner, nullptr);
    EXPECT_EQ(changed.pan, nullptr);
    EXPECT_FALSE(Hosted(oldName));
    EXPECT_EQ(strip->GetSendGroups()[1].level, keptLevel);
    EXPECT_EQ(keptLevel->GetValue(), 0.3);
    // Only the changed group's controls were made again.
    EXPECT_EQ(std::count(made.begin(), made.end(), kSendLevelKind), 1);
}

TEST_F(SendGroupTest, RebuildEndingEarlyKeepsNoDestroyedGroup) {
    const std::int32_t first = SendTo(100);
    const std::int32_t second = SendTo(101);
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    ASSERT_EQ(strip->GetSendGroups().size(), 2u);
    ASSERT_EQ(strip->GetSendGroups()[0].sendId, first);
    // The first target turns surround (its group goes); the second send now feeds a track bus,
    // which has no place in the bus order, and the pass ends there.
    ASSERT_EQ(graph.SetBusSurround(100, TRUE), S_OK);
    ASSERT_EQ(MoveSend(&graph, source, second, 3), S_OK);
    // The pass fails after the first group's controls are gone and before new ones are made. That
    // group must then be out of the list, or its entry would point at freed controls; the second
    // group remains with its controls still on the strip.
    EXPECT_TRUE(FAILED(strip->RebuildSendControls()));
    const auto& groups = strip->GetSendGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].sendId, second);
    EXPECT_TRUE(Hosted(groups[0].level));
    EXPECT_TRUE(Hosted(groups[0].name));
}

TEST_F(SendGroupTest, SendButtonSquareIsHitOnlyOnShownNames) {
    SendTo(100);
    SendTo(101);
    ASSERT_EQ(strip->RebuildSendControls(), S_OK);
    CNWControl* name = strip->GetSendGroups()[1].name;
    const POINT at{10, 30};
    name->SetPosition(&at, FALSE);
    const RECT r = name->GetRect();
    const int side = r.bottom - r.top;
    int index = -1;
    // The square is as wide as the name is high and ends at its right edge. Its leftmost column,
    // right - side, still counts, and the pixel to the left of it does not.
    EXPECT_TRUE(strip->HitTestSendButton(POINT{r.right - side, r.top + 1}, &index));
    EXPECT_EQ(index, 1);
    index = -1;
    EXPECT_FALSE(strip->HitTestSendButton(POINT{r.right - side - 1, r.top + 1}, &index));
    name->SetVisible(0);
    EXPECT_FALSE(strip->HitTestSendButton(POINT{r.right - 2, r.top + 1}, &index));
    // A miss leaves the caller's index untouched, so it is still the -1 set above.
    EXPECT_EQ(index, -1);
}

TEST_F(SendGroupTest, MidiTrackHasNoSendGroups) {
    // SetUp made this an audio track, and port 0 turns it into a MIDI track. The graph still holds
    // a send for it, yet the rebuild answers S_FALSE and creates no group.
    doc->GetTrackById(source)->SetOutputPort(0);
    SendTo(100);
    EXPECT_EQ(strip->RebuildSendControls(), S_FALSE);
    EXPECT_TRUE(strip->GetSendGroups().empty());
}

}  // namespace
}  // namespace strip_test
