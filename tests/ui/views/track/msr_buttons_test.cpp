// The mute, solo and record-arm buttons of a track strip, clicked with real mouse input in a
// test pane: arming refused while the transport moves and without audio inputs, solo with and
// without Ctrl, an archived track's mute, the swap of the two mutes, and the header layout.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "platform/system/text.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_widget_connection.h"
#include "tests/ui/views/track/track_strip_fixture.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_track_strip.h"

namespace {


class MsrTrackStrip final : public CTVTrackStrip {
public:
    using CTVTrackStrip::CTVTrackStrip;
    void LoadWidgetOrder() override { ReadWidgetOrder(u"Audio Widgets", 0, {}); }
};

class MsrButtonsTest : public track_strip_test::TrackStripTest {
protected:
    MsrTrackStrip* MakeStrip(std::int32_t trackId, int y = 0) {
        return TrackStripTest::MakeStrip<MsrTrackStrip>(trackId, 280, 40, y);
    }
};

// The strip's track is a MIDI track: arming it needs audio inputs too.
TEST_F(MsrButtonsTest, ArmIsIgnoredWhileTheTransportMovesAndRefusedWithoutInputs) {
    MsrTrackStrip* strip = MakeStrip(1);
    CTVMSRButton* arm = strip->GetRecordButton();
    struct Case {
        BOOL playing;
        BOOL recording;
        std::int32_t inputs;
        bool armed;
    } cases[] = {
        {TRUE, FALSE, 2, false},
        {FALSE, TRUE, 2, false},
        {FALSE, FALSE, 0, false},
        {FALSE, FALSE, 2, true},
    };
    // A MIDI track (its MIDI port) and an audio track (no port) alike.
    const std::int32_t midiPort = Track(1)->GetStrip().port;
    ASSERT_GE(midiPort, 0);
    for (const std::int32_t port : {midiPort, -1}) {
        Track(1)->SetOutputPort(port);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "port " << port << " inputs " << c.inputs);
            engine.playing = c.playing;
            engine.recording = c.recording;
            transport.audioInputChannels = c.inputs;
            Click(strip, arm);
            EXPECT_EQ(Track(1)->GetStrip().recordArmed != 0, c.armed);
            EXPECT_EQ(strip->IsRecordArmed() != FALSE, c.armed);
            EXPECT_EQ(arm->CurrentPicture(), c.armed ? CTVMSRButton::kArmOn : CTVMSRButton::kArmOff);
        }
        // Disarming needs no inputs.
        transport.audioInputChannels = 0;
        Click(strip, arm);
        EXPECT_EQ(Track(1)->GetStrip().recordArmed, 0);
        EXPECT_FALSE(strip->IsRecordArmed());
    }
}

// An audio track whose device cannot be used shows the arm-impossible picture and refuses a click
// on its arm; once the device is usable again the same click arms it.
class MsrDeviceTest : public MsrButtonsTest {
protected:
    void SetUp() override {
        hosts.host.unusablePorts.insert(-1);  // the port audio tracks play through
        MsrButtonsTest::SetUp();
    }
    vexil_test::FakePerProjectHosts hosts;
};

TEST_F(MsrDeviceTest, AnArmWithoutAUsableDeviceShowsItsPictureAndRefusesTheClick) {
    Track(1)->SetOutputPort(-1);
    ASSERT_TRUE(Track(1)->IsMidiPortUnavailable());
    MsrTrackStrip* strip = MakeStrip(1);
    CTVMSRButton* arm = strip->GetRecordButton();
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmImpossible);
    Click(strip, arm);
    EXPECT_EQ(Track(1)->GetStrip().recordArmed, 0);
    EXPECT_FALSE(strip->IsRecordArmed());
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmImpossible);

    hosts.host.unusablePorts.clear();
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmOff);
    Click(strip, arm);
    EXPECT_NE(Track(1)->GetStrip().recordArmed, 0);
    EXPECT_EQ(arm->CurrentPicture(), CTVMSRButton::kArmOn);
}

TEST_F(MsrButtonsTest, SoloAndMuteClicksChangeTheirTrackOnly) {
    MsrTrackStrip* first = MakeStrip(1);
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier}}) {
        Click(first, first->GetSoloButton(), mods);
        EXPECT_NE(Track(1)->GetStrip().solo, 0);
        EXPECT_EQ(first->GetSoloButton()->CurrentPicture(), CTVMSRButton::kSoloOn);
        for (std::int32_t other : {2, 3, 4})
            EXPECT_EQ(Track(other)->GetStrip().solo, 0);
        Click(first, first->GetSoloButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().solo, 0);

        Click(first, first->GetMuteButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().GetStatusFlags() & 1, 1);
        EXPECT_EQ(first->GetMuteButton()->CurrentPicture(), CTVMSRButton::kMuteOn);
        for (std::int32_t other : {2, 3, 4})
            EXPECT_EQ(Track(other)->GetStrip().GetStatusFlags() & 1, 0);
        Click(first, first->GetMuteButton(), mods);
        EXPECT_EQ(Track(1)->GetStrip().GetStatusFlags() & 1, 0);
    }
}

// Track 1 plays soft synth X on port 4 and track 2 is X's audio track (its input X's first
// output). A plain click on track 1's mute or solo runs the project-wide follow-up, which reaches
// track 2's group of that parameter; a Ctrl-click, or a plain click on a button whose connection
// is in a gang, changes track 1 alone.
class MsrSynthLinkTest : public MsrButtonsTest {
protected:
    static constexpr GUID kSynthX = platform::com::guidOf("5A1F0E33-2B7C-4D58-9E61-3C0A7B4D2E15");
    void SetUp() override {
        racks.synths = {{kSynthX, 2}};
        outPorts.portCount = 8;
        outPorts.synthPorts[4] = kSynthX;
        MsrButtonsTest::SetUp();
        Track(1)->SetOutputPort(4);
        Track(2)->SetOutputPort(-1);
        Track(2)->SetInputSource(-2);
        ASSERT_TRUE(Track(2)->IsSynthInput());
        for (vexil_test::FakeParamGroup* g : {&audioMute, &audioSolo}) {
            g->connectionCountResult = S_OK;
            g->connectionCount = 1;
        }
        automationDoc.groupOf = [this](INT number, const GUID& parameter, std::uint32_t) -> IParamConnectionGroup* {
            if (number != Track(2)->GetIndex())
                return nullptr;
            return parameter == kTrackMuteParam ? &audioMute : parameter == kTrackSoloParam ? &audioSolo : nullptr;
        };
    }
    void TearDown() override {
        automationDoc.groupOf = nullptr;
        MsrButtonsTest::TearDown();
    }
    static std::vector<double> Values(const vexil_test::FakeParamGroup& group) {
        std::vector<double> values;
        for (const auto& [source, value] : group.notified)
            values.push_back(value);
        return values;
    }
    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeParamGroup audioMute{platform::com::guidOf("6B2E1F44-3C8D-4E69-8F72-4D1B8C5E3F26")};
    vexil_test::FakeParamGroup audioSolo{platform::com::guidOf("7C3F2055-4D9E-4F7A-9083-5E2C9D6F4037")};
};

TEST_F(MsrSynthLinkTest, APlainClickReachesTheSynthsAudioTrackACtrlClickOrAGangedButtonItsOwnTrackAlone) {
    MsrTrackStrip* strip = MakeStrip(1);
    const std::uint32_t gang = 0x3080C0;
    struct Case {
        const char* what;
        bool solo;
        Qt::KeyboardModifiers mods;
        bool ganged;
        bool follows;
    } cases[] = {
        {"mute", false, {}, false, true},
        {"mute with Ctrl", false, Qt::ControlModifier, false, false},
        {"mute in a gang", false, {}, true, false},
        {"solo", true, {}, false, true},
        {"solo with Ctrl", true, Qt::ControlModifier, false, false},
        {"solo in a gang", true, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTVMSRButton* button = c.solo ? strip->GetSoloButton() : static_cast<CTVMSRButton*>(strip->GetMuteButton());
        vexil_test::FakeParamGroup& group = c.solo ? audioSolo : audioMute;
        group.notified.clear();
        button->SetGang(c.ganged ? &gang : nullptr);
        const auto on = [&] { return c.solo ? Track(1)->GetStrip().solo != 0 : (Track(1)->GetStrip().GetStatusFlags() & 1) != 0; };
        // Ctrl held down as a user holds it: pressed before the click, let go after it.
        const auto click = [&] {
            if (c.mods & Qt::ControlModifier) {
                QTest::keyPress(Widget(strip), Qt::Key_Control, Qt::ControlModifier);
                strip_test::stripPump();
            }
            Click(strip, button, c.mods);
            if (c.mods & Qt::ControlModifier) {
                QTest::keyRelease(Widget(strip), Qt::Key_Control);
                strip_test::stripPump();
            }
        };
        click();
        EXPECT_TRUE(on());
        click();
        EXPECT_FALSE(on());
        const std::vector<double> followed = c.follows ? std::vector<double>{1.0, 0.0} : std::vector<double>();
        EXPECT_EQ(Values(group), followed);
        EXPECT_TRUE((c.solo ? audioMute : audioSolo).notified.empty()) << "the other parameter is left alone";
        button->SetGang(nullptr);
    }
}

TEST_F(MsrButtonsTest, ArchivedTrackShowsItsPictureIgnoresMuteAndHidesSoloAndArm) {
    Track(2)->GetStrip().archived = 1;
    MsrTrackStrip* strip = MakeStrip(2);
    EXPECT_EQ(strip->GetMuteButton()->CurrentPicture(), CTVMSRButton::kArchived);
    EXPECT_EQ(strip->GetMixerMuteButton()->CurrentPicture(), CTVMSRButton::kArchived);
    EXPECT_FALSE(strip->GetSoloButton()->IsVisible());
    EXPECT_FALSE(strip->GetRecordButton()->IsVisible());
    Click(strip, strip->GetMuteButton());
    EXPECT_EQ(Track(2)->GetStrip().GetStatusFlags() & 1, 0);
    EXPECT_EQ(strip->GetMuteButton()->GetValue(), 0.0);
}

// The tips the strip's window answers for its buttons (the request a tool tip control sends):
// solo and arm name their state and follow a click; an archived track's mutes say so.
TEST_F(MsrButtonsTest, TheButtonsTipsNameTheirStateAndAnArchivedTracksMutesSaySo) {
    const auto tip = [](CTVStripBase* strip, CNWControl* c) {
        NMTTDISPINFOW info{};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = c->GetId();
        info.hdr.hwndFrom = strip->GetSafeHwnd();
        ::SendMessageW(strip->GetSafeHwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::u16string(info.lpszText ? info.lpszText : u"");
    };
    MsrTrackStrip* strip = MakeStrip(1);
    EXPECT_EQ(tip(strip, strip->GetSoloButton()), u"Solo: Off");
    EXPECT_EQ(tip(strip, strip->GetRecordButton()), u"Record Arm: Off");
    const std::u16string muteOff = tip(strip, strip->GetMuteButton());
    EXPECT_TRUE(muteOff.ends_with(u": Off")) << platform::text::toUtf8(muteOff);
    Click(strip, strip->GetSoloButton());
    Click(strip, strip->GetRecordButton());
    Click(strip, strip->GetMuteButton());
    EXPECT_EQ(tip(strip, strip->GetSoloButton()), u"Solo: On");
    EXPECT_EQ(tip(strip, strip->GetRecordButton()), u"Record Arm: On");
    EXPECT_EQ(tip(strip, strip->GetMuteButton()), muteOff.substr(0, muteOff.size() - 3) + u"On");

    Track(2)->GetStrip().archived = 1;
    MsrTrackStrip* archived = MakeStrip(2, 40);
    EXPECT_EQ(tip(archived, archived->GetMuteButton()), u"Archive");
    EXPECT_EQ(archived->GetMixerMuteButton()->CurrentPicture(), CTVMSRButton::kArchived);
}

TEST_F(MsrButtonsTest, MuteDisplayCommandSwapsTheMutesInEveryStripOfTheTrack) {
    MsrTrackStrip* a = MakeStrip(3, 0);
    MsrTrackStrip* b = MakeStrip(3, 40);
    const RECT slot = a->GetMuteButton()->GetRect();
    EXPECT_TRUE(a->GetMuteButton()->IsVisible());
    EXPECT_FALSE(a->GetMixerMuteButton()->IsVisible());
    // The command sends hint 6 for the track to every view; the pane hands it to each strip.
    EXPECT_TRUE(a->OnControlCommand(CTVTrackStrip::kCmdShowMixerMute, 0, 0));
    for (MsrTrackStrip* s : {a, b})
        s->OnViewHint(6);
    EXPECT_EQ(Track(3)->GetMuteDisplay(), 1);
    for (MsrTrackStrip* s : {a, b}) {
        EXPECT_EQ(s->GetShownMuteButton(), s->GetMixerMuteButton());
        EXPECT_TRUE(s->GetMixerMuteButton()->IsVisible());
        EXPECT_FALSE(s->GetMuteButton()->IsVisible());
    }
    EXPECT_EQ(a->GetMixerMuteButton()->GetRect().left, slot.left);
    EXPECT_TRUE(b->OnControlCommand(CTVTrackStrip::kCmdShowTrackMute, 0, 0));
    for (MsrTrackStrip* s : {a, b})
        s->OnViewHint(6);
    EXPECT_EQ(Track(3)->GetMuteDisplay(), 0);
    EXPECT_EQ(a->GetShownMuteButton(), a->GetMuteButton());
}

TEST_F(MsrButtonsTest, HeaderRowKeepsTheButtonsTogetherAndRightOfTheName) {
    MsrTrackStrip* strip = MakeStrip(4);
    const RECT& mute = strip->GetMuteButton()->GetRect();
    const RECT& solo = strip->GetSoloButton()->GetRect();
    const RECT& arm = strip->GetRecordButton()->GetRect();
    EXPECT_EQ(solo.left, mute.right + 1);
    EXPECT_EQ(arm.left, solo.right + 1);
    EXPECT_EQ(solo.top, mute.top);
    EXPECT_EQ(arm.top, mute.top);
    EXPECT_EQ(strip->GetEchoButton()->GetRect().left, arm.right + 3);
    EXPECT_LE(strip->GetNameControl()->GetRect().right, mute.left);
    EXPECT_EQ(strip->GetNumberField().left, 0);
    EXPECT_EQ(strip->GetNumberField().right, 30);
}

TEST_F(MsrButtonsTest, BusMuteReappliesAnUnchangedValueWhereSoloDoesNot) {
    vexil_test::FakeParamGroup group{platform::com::guidOf("5B7A21E0-3C44-4E19-9D0A-6E7F11C2A155")};
    vexil_test::FakeWidgetConnectionFactory factory;
    factory.group = &group;
    MsrTrackStrip* strip = MakeStrip(1);
    CTVMSRButton busMute(strip, strip, CTVMSRButton::kBusMute);
    ASSERT_EQ(busMute.AttachParam(u"Mute", 0.0, 0.0, &CTVTrackStrip::kConnectionMixer, &CTVTrackStrip::kTrackContainer, 1,
                                  &CTVTrackStrip::kMixerMuteParam, u"Mute", static_cast<std::uint32_t>(-1)),
              S_OK);
    vexil_test::FakeWidgetConnection* muteConnection = factory.last.Get();
    busMute.SetValue(1.0, TRUE);
    busMute.SetValue(1.0, TRUE);
    EXPECT_EQ(muteConnection->userValues, (std::vector<double>{1.0, 1.0}));

    CTVMSRButton* solo = strip->GetSoloButton();
    ASSERT_EQ(solo->AttachParam(u"Solo", 0.0, 0.0, &CTVTrackStrip::kConnectionTrack, &CTVTrackStrip::kTrackContainer, 1,
                                &CTVTrackStrip::kSoloParam, u"Solo", static_cast<std::uint32_t>(-1)),
              S_OK);
    vexil_test::FakeWidgetConnection* soloConnection = factory.last.Get();
    solo->SetValue(1.0, TRUE);
    solo->SetValue(1.0, TRUE);
    EXPECT_EQ(soloConnection->userValues, (std::vector<double>{1.0}));
    EXPECT_NE(Track(1)->GetStrip().solo, 0);
}

COLORREF StripPixel(CWnd* strip, int x, int y) {
    strip_test::stripPump();
    HDC dc = ::GetDC(strip->GetSafeHwnd());
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(strip->GetSafeHwnd(), dc);
    return c;
}

TEST_F(MsrButtonsTest, ButtonsPaintTheirPictures) {
    MsrTrackStrip* strip = MakeStrip(1);
    const RECT arm = strip->GetRecordButton()->GetRect();
    const RECT mute = strip->GetMuteButton()->GetRect();
    EXPECT_EQ(StripPixel(strip, arm.left + 2, arm.top + 2), RGB(185, 170, 170));
    Click(strip, strip->GetRecordButton());
    Click(strip, strip->GetMuteButton());
    strip->Invalidate(TRUE);
    EXPECT_EQ(StripPixel(strip, arm.left + 2, arm.top + 2), RGB(220, 20, 20));
    EXPECT_EQ(StripPixel(strip, mute.left + 2, mute.top + 2), RGB(240, 200, 0));
}

// Screen colours told apart by their index.
class IndexColours final : public IScreenColorTable {
public:
    IndexColours() { SetScreenColorTable(this); }
    ~IndexColours() { SetScreenColorTable(nullptr); }
    COLORREF GetColorFromTable(int index) override { return RGB(index, 255 - index, 40); }
};

TEST_F(MsrButtonsTest, TrackInAFolderIsDrawnFourteenPixelsRight) {
    IndexColours colours;
    CFolderTrackColl* folders = doc->GetSeq()->GetFolderColl();
    std::int32_t folderId = 500;  // a given id: the test topology hands out none
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders->CreateFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(2), S_OK);
    MsrTrackStrip* outside = MakeStrip(1, 0);
    MsrTrackStrip* inside = MakeStrip(2, 40);
    for (MsrTrackStrip* s : {outside, inside}) {
        s->OnViewHint(20);
        s->Invalidate(TRUE);
    }
    EXPECT_FALSE(outside->IsInFolder());
    EXPECT_EQ(outside->GetNumberField().left, 0);
    ASSERT_TRUE(inside->IsInFolder());
    EXPECT_EQ(inside->GetNumberField().left, 14);
    EXPECT_EQ(inside->GetNumberField().right, 44);
    // The indent is painted over the strip's height; the strip outside a folder has none.
    EXPECT_EQ(StripPixel(inside, 5, 30), RGB(96, 159, 40));
    EXPECT_EQ(StripPixel(outside, 5, 30), RGB(72, 183, 40));
    // Out of the folder again: back to the left edge.
    ASSERT_EQ(folder->RemoveTrack(2), S_OK);
    inside->OnViewHint(20);
    EXPECT_FALSE(inside->IsInFolder());
    EXPECT_EQ(inside->GetNumberField().left, 0);
}

// A strip menu of eight items with the folder commands among them.
struct FolderTestMenu {
    FolderTestMenu() {
        menu.CreatePopupMenu();
        const UINT ids[] = {32927, 32994, 34011, 34049, 33572, 32993, 33693, 32917};
        for (UINT id : ids)
            ::AppendMenuW(menu, MF_STRING, id, u"item");
    }
    ~FolderTestMenu() { ::DestroyMenu(menu.Detach()); }
    bool Grayed(UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
    std::vector<UINT> FolderItems() {
        std::vector<UINT> out;
        HMENU popup = ::GetSubMenu(menu, 6);
        for (int i = 0; popup && i < ::GetMenuItemCount(popup); ++i)
            out.push_back(::GetMenuItemID(popup, i));
        return out;
    }
    CMenu menu;
};

TEST_F(MsrButtonsTest, FolderPopupAtPositionSixOnlyForTracksOutsideFolders) {
    MsrTrackStrip* strip = MakeStrip(1);
    {
        // No folder yet: only the new-folder item, no separator.
        FolderTestMenu m;
        strip->UpdateContextMenu(&m.menu);
        EXPECT_EQ(m.FolderItems(), (std::vector<UINT>{1000}));
        EXPECT_FALSE(m.Grayed(CTVTrackStrip::kCmdNewFolder));
        EXPECT_TRUE(m.Grayed(CTVTrackStrip::kCmdLeaveFolder));
    }
    std::int32_t folderId = 500;  // a given id: the test topology hands out none
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(doc->GetSeq()->GetFolderColl()->CreateFolder(&folderId, &folder), S_OK);
    {
        FolderTestMenu m;
        strip->UpdateContextMenu(&m.menu);
        // The folder, a separator (id 0), the new folder.
        EXPECT_EQ(m.FolderItems(), (std::vector<UINT>{1000, 0, 1001}));
        engine.recording = TRUE;
        FolderTestMenu whileRecording;
        strip->UpdateContextMenu(&whileRecording.menu);
        EXPECT_TRUE(whileRecording.Grayed(CTVTrackStrip::kCmdNewFolder));
        engine.recording = FALSE;
    }
    ASSERT_EQ(folder->AddTrack(1), S_OK);
    {
        FolderTestMenu m;
        strip->UpdateContextMenu(&m.menu);
        EXPECT_EQ(::GetSubMenu(m.menu, 6), nullptr);
        EXPECT_TRUE(m.Grayed(CTVTrackStrip::kCmdNewFolder));
        EXPECT_FALSE(m.Grayed(CTVTrackStrip::kCmdLeaveFolder));
    }
}

TEST_F(MsrButtonsTest, PaneCommandsOfTheMenuReachThePaneUnchanged) {
    MsrTrackStrip* strip = MakeStrip(1);
    view->commands.clear();
    view->keepCommands = true;
    for (UINT id : {32778u, 32785u, 33520u, 34000u})
        EXPECT_TRUE(strip->OnContextCommand(id));
    EXPECT_EQ(view->commands, (std::vector<UINT>{32778, 32785, 33520, 34000}));
    // A track in no folder leaves none.
    EXPECT_TRUE(strip->OnContextCommand(CTVTrackStrip::kCmdLeaveFolder));
    EXPECT_EQ(view->commands.size(), 4u);
}

// A frame that keeps the commands it is sent.
class CommandFrame final : public CFrameWnd {
public:
    std::vector<UINT> commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            commands.push_back(LOWORD(wParam));
            return 0;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
};

// A double-click on the strip's body: plain, the pane is asked (32778); with Shift, the frame
// that holds the pane (33866); on a border, nobody.
TEST_F(MsrButtonsTest, BodyDoubleClickAsksThePaneWithShiftTheFrameAndABorderNobody) {
    auto* frame = new CommandFrame;  // deletes itself when destroyed
    ASSERT_TRUE(frame->CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 240}, nullptr, 0));
    // The pane's splitter moves into the frame for the test, and back before the frame goes.
    ::SetParent(splitter.GetSafeHwnd(), frame->GetSafeHwnd());
    struct Restore {
        HWND splitter, top;
        CFrameWnd* frame;
        ~Restore() {
            ::SetParent(splitter, top);
            frame->DestroyWindow();
        }
    } restore{splitter.GetSafeHwnd(), top.GetSafeHwnd(), frame};
    MsrTrackStrip* strip = MakeStrip(1);
    ASSERT_EQ(strip->GetParentFrame(), frame);
    view->keepCommands = true;  // the pane's own double-click opens the track's settings
    struct Case {
        QPoint at;
        Qt::KeyboardModifiers mods;
        std::vector<UINT> pane;
        std::vector<UINT> frame;
    } cases[] = {
        {QPoint(240, 28), {}, {CTVTrackStrip::kCmdPaneDoubleClick}, {}},
        {QPoint(240, 28), Qt::ShiftModifier, {}, {CTVTrackStrip::kCmdFrameDoubleClick}},
        {QPoint(240, 38), {}, {}, {}},                 // the bottom border
        {QPoint(240, 1), {}, {}, {}},                  // the top border
        {QPoint(240, 1), Qt::ShiftModifier, {}, {}},   // with Shift too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.y() << (c.mods ? " with Shift" : ""));
        view->commands.clear();
        frame->commands.clear();
        QTest::mouseDClick(Widget(strip), Qt::LeftButton, c.mods, c.at);
        strip_test::stripPump();
        EXPECT_EQ(view->commands, c.pane);
        EXPECT_EQ(frame->commands, c.frame);
    }
}

}  // namespace
