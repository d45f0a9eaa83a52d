// The remote-control dialog by real input over a real MIDI-input connection manager: Learn takes
// kind, number and channel of the last message received (a channel-pressure message, which the
// dialog has no kind for, changes nothing); the kind radios enable only their own value control
// and the channel; OK writes the record and Cancel leaves it.
#include <QApplication>
#include <QTest>

#include "midi/connections/midi_in_connection.h"
#include "midi/engine/midi_input_drain.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/tracks/remote_control_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using RemoteDlg = CConsoleRemoteControlDlg;
using dialog_input::ClickEditDialogButton;
using dialog_input::ShownText;
using dialog_input::WhenDialogWith;

// Opens the dialog with DoModal and works it through steps queued beforehand with WhenDialogWith,
// which must come first because DoModal returns only once a step has closed the dialog. MIDI
// messages are fed straight into the connection manager, and a click on Learn makes the dialog
// take over what the manager remembers. The steps store what the controls show in locals of the
// test, which are checked after the dialog has closed together with the record it was given by
// pointer.
class RemoteControlDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }
    // The message is packed as a short MIDI message: status in the low byte, first data byte from
    // bit 8, second from bit 16. The filled-in record is dropped; what counts is what the manager
    // keeps for Learn.
    void Receive(std::uint32_t message) {
        MidiInputRecord record;
        inputs.OnShortMsg(message, &record);
    }
    static bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }
    static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
    // The list index counts from 0, as the channel in the status byte does, so MIDI channel 3 is
    // answered as 2.
    static int ChannelShown(HWND d) {
        return static_cast<int>(SendMessageW(GetDlgItem(d, RemoteDlg::kChannel), CB_GETCURSEL, 0, 0));
    }

    CBaseApp app_{u"Vexil", u"4.0"};
    CMidiInConnectionMgr inputs;
};

TEST_F(RemoteControlDlgTest, LearnTakesTheLastMessageAndOkWritesTheRecord) {
    CRemoteControlProps record;  // a note toggle on note 0, channel 0
    record.note = 60;
    RemoteDlg dialog(&record, &inputs);
    // Each result starts at the opposite of what is expected, so a step that did not run fails the
    // test.
    bool noteShownFirst = false, pressureChangedNothing = false;
    bool controllerChecked = false, controllerEnabled = false, noteEnabled = true, channelEnabled = false;
    std::u16string controllerText;
    int channel = -1;
    WhenDialogWith(RemoteDlg::kLearn, {[&](HWND d) {
                                     noteShownFirst = Checked(d, RemoteDlg::kRadios[7]) && Enabled(d, RemoteDlg::kNoteA);
                                     Receive(0xD0 | 3 | 40 << 8);  // channel pressure: no kind here
                                     ClickEditDialogButton(d, RemoteDlg::kLearn);
                                 },
                                 [&](HWND d) {
                                     // The pressure message came on channel index 3, so a channel
                                     // still at 0 shows that nothing of it was taken, not just its
                                     // kind.
                                     pressureChangedNothing = Checked(d, RemoteDlg::kRadios[7]) && ChannelShown(d) == 0;
                                     // The status byte is 0xB2: a controller message on channel
                                     // index 2. The controller's value of 100 is not checked,
                                     // since only its number is learned.
                                     Receive(0xB0 | 2 | 7 << 8 | 100 << 16);  // controller 7, channel 3
                                     ClickEditDialogButton(d, RemoteDlg::kLearn);
                                 },
                                 [&](HWND d) {
                                     // The radios are indexed by kind, 0 for the controller and 7
                                     // for the note toggle. The old one must go off as the new one
                                     // comes on.
                                     controllerChecked = Checked(d, RemoteDlg::kRadios[0]) && !Checked(d, RemoteDlg::kRadios[7]);
                                     controllerEnabled = Enabled(d, RemoteDlg::kControllerValue);
                                     noteEnabled = Enabled(d, RemoteDlg::kNoteA);
                                     channelEnabled = Enabled(d, RemoteDlg::kChannel);
                                     controllerText = ShownText(d, RemoteDlg::kControllerValue);
                                     channel = ChannelShown(d);
                                     // The controls are read before this click, as they cannot be
                                     // asked once the dialog has closed.
                                     ClickEditDialogButton(d, IDOK);
                                 }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(noteShownFirst);
    EXPECT_TRUE(pressureChangedNothing);
    EXPECT_TRUE(controllerChecked);
    EXPECT_TRUE(controllerEnabled);
    EXPECT_FALSE(noteEnabled);
    EXPECT_TRUE(channelEnabled);
    EXPECT_EQ(controllerText, u"7");
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(record.messageType, CBaseMidiConnection::MSG_CONTROLLER);
    EXPECT_EQ(record.controller, 7);
    EXPECT_EQ(record.channel, 2);
}

// A learned note (on or off) always comes in as a note toggle with its note in the first box.
TEST_F(RemoteControlDlgTest, ALearnedNoteSelectsTheToggleKind) {
    CRemoteControlProps record;
    // Starting from another kind makes sure the toggle found at the end came from Learn.
    record.messageType = CBaseMidiConnection::MSG_WHEEL;
    RemoteDlg dialog(&record, &inputs);
    WhenDialogWith(RemoteDlg::kLearn, {[&](HWND d) {
                                     // The status byte is 0x85, so the record must end with
                                     // channel 5 and note 64; a note off is learned although it
                                     // ends a note.
                                     Receive(0x80 | 5 | 64 << 8);  // note off E4, channel 6
                                     ClickEditDialogButton(d, RemoteDlg::kLearn);
                                 },
                                 [&](HWND d) { ClickEditDialogButton(d, IDOK); }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(record.messageType, CBaseMidiConnection::MSG_NOTE_TOGGLE);
    EXPECT_EQ(record.note, 64);
    EXPECT_EQ(record.channel, 5);
}

// A capture that tells note-ons apart (kind 8) still learns a note toggle: kind 7, the note in
// the first box, the second note box left disabled.
class NoteOnCapture : public CMidiInConnectionMgr {
public:
    // Only the reported kind is changed; note and channel still come from the message the base
    // class received.
    CBaseMidiConnection::eMsgType GetLearnedType() const override { return CBaseMidiConnection::MSG_NOTE; }
};

TEST_F(RemoteControlDlgTest, ALearnedNoteOnSelectsTheToggleKindWithTheNoteInTheFirstBox) {
    NoteOnCapture capture;
    CRemoteControlProps record;
    record.messageType = CBaseMidiConnection::MSG_CONTROLLER;
    // Differs from the learned 67, so a note left unchanged would be noticed.
    record.note = 10;
    RemoteDlg dialog(&record, &capture);
    bool toggleChecked = false, noteOnChecked = true, noteAEnabled = false, noteBEnabled = true;
    std::u16string noteShown;
    WhenDialogWith(RemoteDlg::kLearn, {[&](HWND d) {
                                     // The fixture's Receive would feed `inputs`, but this dialog
                                     // listens to `capture`.
                                     MidiInputRecord input;
                                     capture.OnShortMsg(0x90 | 4 | 67 << 8 | 100 << 16, &input);  // G4 on, channel 5
                                     ClickEditDialogButton(d, RemoteDlg::kLearn);
                                 },
                                 [&](HWND d) {
                                     toggleChecked = Checked(d, RemoteDlg::kRadios[7]);
                                     // Radio 8 is the kind the capture reports, and it must stay
                                     // off in favour of 7.
                                     noteOnChecked = Checked(d, RemoteDlg::kRadios[8]);
                                     noteAEnabled = Enabled(d, RemoteDlg::kNoteA);
                                     noteBEnabled = Enabled(d, RemoteDlg::kNoteB);
                                     noteShown = ShownText(d, RemoteDlg::kNoteA);
                                     ClickEditDialogButton(d, IDOK);
                                 }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(toggleChecked);
    EXPECT_FALSE(noteOnChecked);
    EXPECT_TRUE(noteAEnabled);
    EXPECT_FALSE(noteBEnabled);
    CString g4;
    // The expected text comes from the program's own pitch formatting, so the test does not depend
    // on how notes are spelled.
    CPropPitch(67, 0, 0, 127).Format(g4);
    EXPECT_EQ(noteShown, std::u16string(g4.GetString()));
    // The record too must hold the toggle, not the MSG_NOTE the capture answered.
    EXPECT_EQ(record.messageType, CBaseMidiConnection::MSG_NOTE_TOGGLE);
    EXPECT_EQ(record.note, 67);
    EXPECT_EQ(record.channel, 4);
}

TEST_F(RemoteControlDlgTest, KindRadiosEnableTheirControlsAndCancelKeepsTheRecord) {
    CRemoteControlProps record;
    record.messageType = CBaseMidiConnection::MSG_RPN;
    record.rpn = 12;
    record.channel = 9;
    // A copy is needed for comparison, because the dialog holds a pointer to the record itself.
    const CRemoteControlProps before = record;
    RemoteDlg dialog(&record, &inputs);
    // What is enabled after a radio click; `others` turns true if at least one of the note,
    // controller, RPN or NRPN boxes is enabled.
    struct Seen {
        bool channel = false, before = false, after = false, others = false;
    } sysx, wheel;
    const auto look = [](HWND d, Seen* seen) {
        seen->channel = Enabled(d, RemoteDlg::kChannel);
        seen->before = Enabled(d, RemoteDlg::kBytesBefore);
        seen->after = Enabled(d, RemoteDlg::kBytesAfter);
        for (int id : {RemoteDlg::kNoteA, RemoteDlg::kNoteB, RemoteDlg::kControllerValue, RemoteDlg::kRpnValue, RemoteDlg::kNrpnValue})
            seen->others = seen->others || Enabled(d, id);
    };
    int channelShown = -1;
    bool rpnEnabledFirst = false;
    WhenDialogWith(RemoteDlg::kLearn, {[&](HWND d) {
                                     // Read before any click, so it shows what the dialog took
                                     // from the record on opening.
                                     channelShown = ChannelShown(d);
                                     rpnEnabledFirst = Enabled(d, RemoteDlg::kRpnValue) && !Enabled(d, RemoteDlg::kNrpnValue);
                                     ClickEditDialogButton(d, RemoteDlg::kRadios[4]);
                                 },
                                 [&](HWND d) {
                                     look(d, &sysx);
                                     // Moves on from a kind with both byte boxes enabled, so the
                                     // next look also proves that they are disabled again.
                                     ClickEditDialogButton(d, RemoteDlg::kRadios[6]);
                                 },
                                 [&](HWND d) {
                                     look(d, &wheel);
                                     ClickEditDialogButton(d, IDCANCEL);
                                 }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(channelShown, 9);
    EXPECT_TRUE(rpnEnabledFirst);
    // A system exclusive message has no channel in its status byte, so the channel list is off and
    // only the two byte boxes are open.
    EXPECT_FALSE(sysx.channel);
    EXPECT_TRUE(sysx.before && sysx.after);
    EXPECT_FALSE(sysx.others);
    // The wheel has no number to choose, which leaves the channel as its only setting.
    EXPECT_TRUE(wheel.channel);
    EXPECT_FALSE(wheel.before || wheel.after || wheel.others);
    // Two other kinds were clicked before Cancel, so equal fields show that the clicks did not
    // write through to the record.
    EXPECT_EQ(record.messageType, before.messageType);
    EXPECT_EQ(record.rpn, before.rpn);
    EXPECT_EQ(record.channel, before.channel);
}

}  // namespace
