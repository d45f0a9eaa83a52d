// The Track menu in the program's main window, reached with real mouse and key input: the
// property records with their one-value prompt (volume over three tracks, channel 0, mute
// toggling each track), the enable rules of the items, Track Name over three tracks in one step,
// and Track Wipe over two tracks of three clips; every change undone and redone by key. Then the
// script forms, the output record, track deletion, the track port command and the move and
// current-track records on the same project.
#include <QMessageBox>
#include <QTest>

#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "interfaces/effect_props_views.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/undo/undo_history.h"
#include "interfaces/effects_bin.h"
#include "interfaces/script_context.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_project_midi_ports.h"
#include "tests/ui/commands/script_numbers.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/track_command_rows.h"
#include "ui/commands/track_commands.h"
#include "ui/commands/track_prop_records.h"
#include "interfaces/time_property_host_provider.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/views/track/track_props_dlg.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

// Name, Output, a separator, Volume, Pan, Mute, Key, Velocity, Time, Channel, Bank, Patch, a
// separator, Wipe, a separator, the seven state switches, a separator, the six freeze items, a
// separator, Bounce to Track(s), a separator, Clone and Sort.
constexpr int kTrackMenuItems = 34;
constexpr int kTrackMenuIndex = 6;
// Places count from 0 and include the separators: the one at 2 puts Volume at 3, and the one at 12
// puts Wipe at 13. An item added ahead of these shifts them.
constexpr int kNameItem = 0, kOutputItem = 1, kVolumeItem = 3, kMuteItem = 5, kChannelItem = 9, kWipeItem = 13;

// Works on tracks 101, 102 and 103 with nothing selected at the start. A test picks its targets,
// opens the menu through ClickTrack and reads the result from the tracks' strips. Answers to a
// prompt are passed along with the click, because a modal prompt holds up the call until it is
// closed.
class TrackMenuWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(102));
        ASSERT_NO_FATAL_FAILURE(AddTrack(103));
        // Each test chooses its own targets; the test of the disabled items depends on there being
        // none.
        Selection()->SelectNone();
    }
    void TearDown() override {
        // Transport state and the registered views live outside the document, so they are reset
        // here, which also covers a test that stopped halfway.
        shell::SetTransportPlaying(FALSE);
        shell::SetTransportRecording(FALSE);
        SetEffectPropsViews(nullptr);
        EditMenuWindowTest::TearDown();
    }

    // Track > the item at `item` (-1 closes the menu), reading the states of `ids` while it is open.
    std::vector<MenuItemState> ClickTrack(int item, std::vector<UINT> ids = {},
                                          std::vector<vexil_test::ModalStep> steps = {}) {
        return ClickMenu(kTrackMenuIndex, kTrackMenuItems, item, std::move(ids), std::move(steps));
    }
    // A step that types the text into the one-value prompt and presses OK; the field's width
    // goes to `width` when given.
    static vexil_test::ModalStep TypeValue(const QString& text, int* width = nullptr) {
        // The step runs later, while the prompt is open, so it keeps its own copy of the text; the
        // int behind `width` must still exist then.
        return [text, width] {
            HWND dialog = FindEditDialog(CSinglePropDlg::kValue);
            if (!dialog)
                return false;
            // The width is read before OK is pressed, because OK closes the prompt and the field
            // goes with it.
            if (width) {
                RECT r{};
                GetWindowRect(GetDlgItem(dialog, CSinglePropDlg::kValue), &r);
                *width = r.right - r.left;
            }
            TypeIntoEditDialog(dialog, CSinglePropDlg::kValue, text);
            ClickEditDialogButton(dialog, IDOK);
            return true;
        };
    }
    // Replaces the whole selection. The range from 0 to 0xFFFFFFFF covers each track from its
    // start to the largest 32-bit time.
    void SelectTracks(std::initializer_list<std::int32_t> ids) {
        Selection()->SelectNone();
        for (std::int32_t id : ids)
            Selection()->SelectTrack(id, TRUE, 0, 0xFFFFFFFF);
    }
    double Volume(std::int32_t id) { return Track(id)->GetStrip().GetVolume(); }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }
    // Three clips of one note each at measures 1, 3 and 5 (the first is the track's own stream).
    void GiveThreeClips(std::int32_t id) {
        for (std::int32_t clip = 0; clip < 3; ++clip) {
            // Clip 0 reuses the stream that the track already has, so creating two more gives
            // three clips and not four.
            CStream* stream = clip == 0 ? Track(id)->GetStreamAt(0) : CStream::CreateStream(Track(id), 1, 0);
            ASSERT_NE(stream, nullptr);
            CEvent note(CEvent::NOTE);
            note.SetDuration(120);
            ASSERT_TRUE(stream->InsertEventAt(0, note));
            // Starts are 0, 7680 and 15360 ticks with a length of 3840 each, so an empty stretch
            // of 3840 ticks lies between neighbouring clips.
            stream->SetStart(Ticks(clip * 7680));
            stream->SetLength(Ticks(3840), 0);
        }
        ASSERT_EQ(Track(id)->GetStreamCount(), 3);
    }
    // An audio track with its bus, no streams.
    void AddAudioTrack(std::int32_t id) {
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), id, -1, 1), nullptr);
        // The bus gets the track's own id, so the graph can be asked about the track by that id.
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
    }
};

// Three different starting values show that undo remembers one old value per track and not one for
// the whole step.
TEST_F(TrackMenuWindowTest, VolumeOverThreeTracksIsOneStepThatKeepsEachTracksOwnValue) {
    Track(101)->GetStrip().SetVolume(0.2);
    Track(102)->GetStrip().SetVolume(0.4);
    Track(103)->GetStrip().SetVolume(0.6);
    SelectTracks({101, 102, 103});
    // 127 is the top of the prompt's scale and is stored as 1.0.
    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("127"))});
    ASSERT_EQ(History(), 1);
    for (std::int32_t id : {101, 102, 103})
        EXPECT_DOUBLE_EQ(Volume(id), 1.0) << id;
    // The Edit menu's Undo item names the step.
    const auto undo = ClickEdit(-1, {commands::kCmdUndo});
    ASSERT_EQ(undo.size(), 1u);
    // The item's text holds more than the step's name, so the name is searched for inside it.
    EXPECT_NE(undo[0].text.find(u"Track Volume"), std::u16string::npos);
    UndoByKey();
    EXPECT_DOUBLE_EQ(Volume(101), 0.2);
    EXPECT_DOUBLE_EQ(Volume(102), 0.4);
    EXPECT_DOUBLE_EQ(Volume(103), 0.6);
    // Another change to one track between undo and redo becomes its old value.
    Track(102)->GetStrip().SetVolume(0.5);
    RedoByKey();
    for (std::int32_t id : {101, 102, 103})
        EXPECT_DOUBLE_EQ(Volume(id), 1.0) << id;
    UndoByKey();
    // Redo read the current values before writing 1.0, so this undo gives 102 its 0.5 and not the
    // 0.4 from the first run; 101 was not touched in between and returns to 0.2.
    EXPECT_DOUBLE_EQ(Volume(102), 0.5);
    EXPECT_DOUBLE_EQ(Volume(101), 0.2);
}

TEST_F(TrackMenuWindowTest, ItemsAreOffWithoutTargetsAndNameOutputWipeWhileRecording) {
    // With neither a selection nor a current track, the commands have nothing to act on.
    ASSERT_EQ(doc_->GetCurrentTrack(), -1);
    const auto states = ClickTrack(-1, {commands::kCmdTrackVolume, commands::kCmdTrackName, commands::kCmdTrackWipe,
                                        commands::kCmdTrackMute});
    // The count is checked first because a loop over an empty list would pass without testing
    // anything.
    ASSERT_EQ(states.size(), 4u);
    for (const auto& s : states)
        EXPECT_FALSE(s.enabled);
    EXPECT_EQ(History(), 0);

    // With a track selected they are on, and Name, Output and Wipe go off while recording.
    SelectTracks({101});
    const std::vector<UINT> ids{commands::kCmdTrackName, commands::kCmdTrackPort, commands::kCmdTrackWipe,
                                commands::kCmdTrackVolume};
    auto on = ClickTrack(-1, ids);
    ASSERT_EQ(on.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(on[i].enabled) << ids[i];
    shell::SetTransportRecording(TRUE);
    on = ClickTrack(-1, ids);
    ASSERT_EQ(on.size(), ids.size());
    // The loop stops one short on purpose: the last id is Volume, which is not among the items
    // that recording turns off.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        EXPECT_FALSE(on[i].enabled) << ids[i];
    shell::SetTransportRecording(FALSE);
}

TEST_F(TrackMenuWindowTest, OnlyEventsOfOneTrackSelectedMakeThatTrackTheTarget) {
    ASSERT_NO_FATAL_FAILURE(PutEvents({CEvent(CEvent::NOTE)}));
    Track(101)->GetStrip().SetVolume(0.3);
    Track(102)->GetStrip().SetVolume(0.4);
    // Confirms the starting point: if the track itself were selected, the test would not show that
    // selected events are enough.
    ASSERT_FALSE(Selection()->IsTrackSelected(101)) << "only events of the track are selected";
    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("127"))});
    ASSERT_EQ(History(), 1);
    EXPECT_DOUBLE_EQ(Volume(101), 1.0);
    EXPECT_DOUBLE_EQ(Volume(102), 0.4);
    // Track 103 was never given a volume, so 0.0 is its starting value and shows that it was left
    // alone.
    EXPECT_DOUBLE_EQ(Volume(103), 0.0);
    UndoByKey();
    EXPECT_DOUBLE_EQ(Volume(101), 0.3);
    RedoByKey();
    EXPECT_DOUBLE_EQ(Volume(101), 1.0);
}

// The two tracks start in opposite states, so a command that gave both the same state would fail
// here.
TEST_F(TrackMenuWindowTest, MuteTogglesEachTrackAndUndoRestoresBoth) {
    Track(101)->SetMute(TRUE);
    Track(102)->SetMute(FALSE);
    const auto muted = [this](std::int32_t id) {
        // The status word holds several flags, so only the bit for a mute set by the user is
        // tested.
        return (Track(id)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0;
    };
    SelectTracks({101, 102});
    ClickTrack(kMuteItem);
    ASSERT_EQ(History(), 1);
    EXPECT_FALSE(muted(101));
    EXPECT_TRUE(muted(102));
    UndoByKey();
    EXPECT_TRUE(muted(101));
    EXPECT_FALSE(muted(102));
    RedoByKey();
    EXPECT_FALSE(muted(101));
    EXPECT_TRUE(muted(102));
}

// A typed 0 is stored as -1; starting from 3 makes the change visible and gives undo a value to
// return to.
TEST_F(TrackMenuWindowTest, ChannelZeroStoresNoChannel) {
    Track(101)->GetStrip().SetChannel(3);
    SelectTracks({101});
    ClickTrack(kChannelItem, {}, {TypeValue(QStringLiteral("0"))});
    EXPECT_EQ(Track(101)->GetStrip().channel.load(), -1);
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStrip().channel.load(), 3);
    RedoByKey();
    EXPECT_EQ(Track(101)->GetStrip().channel.load(), -1);
}

TEST_F(TrackMenuWindowTest, EachMidiSettingTakesTheTypedNumberAsOneUndoStep) {
    struct Case {
        int item;
        const char16_t* typed;
        std::int32_t (*read)(CStrip&);
        std::int32_t before, after;
    };
    // The first column is the item's place in the menu: 6 Key, 7 Velocity, 8 Time, 10 Bank, 11
    // Patch. Time leaves its text empty because that text depends on the document's time format
    // and is filled in by the loop.
    const Case cases[] = {
        {6, u"5", [](CStrip& s) { return s.keyOffset.load(); }, 0, 5},
        {7, u"-12", [](CStrip& s) { return s.velocityOffset.load(); }, 0, -12},
        {8, u"", [](CStrip& s) { return s.timeOffset; }, 0, -10},
        {10, u"300", [](CStrip& s) { return s.bank; }, -1, 300},
        {11, u"42", [](CStrip& s) { return s.patch; }, -1, 42},
    };
    // The time offset as the document's time format shows -10 ticks.
    CPropTimeOfs tenTicks(dynamic_cast<ITimePropertyHostProvider*>(static_cast<CQuorvaneDoc*>(doc_)), -10, INT32_MIN,
                          INT32_MAX, FALSE);
    CString tenTicksText;
    // The text is made by the property class itself, so the typed offset stays readable whatever
    // time format the document uses.
    tenTicks.Format(tenTicksText);
    ASSERT_FALSE(tenTicksText.IsEmpty());
    SelectTracks({101, 102});
    for (const Case& c : cases) {
        const QString typed = c.item == 8 ? QString::fromUtf16(tenTicksText.GetString()) : QString::fromUtf16(c.typed);
        ClickTrack(c.item, {}, {TypeValue(typed)});
        for (std::int32_t id : {101, 102})
            EXPECT_EQ(c.read(Track(id)->GetStrip()), c.after) << c.item << " track " << id;
        // Track 103 is not selected, so it must still hold the starting value while 101 and 102
        // have changed.
        EXPECT_EQ(c.read(Track(103)->GetStrip()), c.before) << c.item;
        UndoByKey();
        EXPECT_EQ(c.read(Track(101)->GetStrip()), c.before) << c.item;
        RedoByKey();
        EXPECT_EQ(c.read(Track(102)->GetStrip()), c.after) << c.item;
    }
    // Each case ends with its step redone, so no later case replaces an undone entry and all five
    // remain.
    EXPECT_EQ(History(), 5);
}

TEST_F(TrackMenuWindowTest, OutputTakesThePortClickedInTheTrackPortDialog) {
    vexil_test::FakeProjectMidiPorts ports;
    // Fills the list up to two outputs: a machine with no port gets 2 from the project, and a
    // machine with one gets 1.
    ports.projectOutputs = 2 - GetMidiOutPortCount();
    ports.Install();
    SelectTracks({101, 102});
    // Starts as true so that the later check passes only if the step really ran and read the bus
    // list as disabled.
    bool busesEnabled = true;
    ClickTrack(kOutputItem, {}, {[&busesEnabled] {
                   HWND dialog = FindEditDialog(CTrackPortDlg::kPortList);
                   if (!dialog)
                       return false;
                   busesEnabled = IsWindowEnabled(GetDlgItem(dialog, CTrackPortDlg::kBusList));
                   const HWND list = GetDlgItem(dialog, CTrackPortDlg::kPortList);
                   RECT r{};
                   // Asks for the second row, index 1. The tracks start on port 0, so a click on
                   // the first row would change nothing that the test could see.
                   if (SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)) != 1)
                       return false;
                   QWidget* widget = platform::ui::qt::widgetOf(list);
                   // The row's rectangle is in the list's own coordinates, so its centre can be
                   // used directly as the click position.
                   QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                   ClickEditDialogButton(dialog, IDOK);
                   return true;
               }});
    EXPECT_FALSE(busesEnabled) << "no audio track is chosen";
    ASSERT_EQ(History(), 1);
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 1);
    EXPECT_EQ(Track(102)->GetStrip().GetOutputPort(), 1);
    EXPECT_EQ(Track(103)->GetStrip().GetOutputPort(), 0);
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 0);
    RedoByKey();
    EXPECT_EQ(Track(102)->GetStrip().GetOutputPort(), 1);
    // `ports` is local to this test, so the lookup is cleared while the object still exists.
    SetProjectMidiPortsLookup(nullptr);
}

// Key, velocity, time, channel, bank and patch need at least one MIDI track among the targets;
// volume works for audio tracks too.
TEST_F(TrackMenuWindowTest, MidiSettingsAreOffWhenEveryTargetIsAnAudioTrack) {
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(104));
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(105));
    SelectTracks({104, 105});
    const std::vector<UINT> midiOnly{commands::kCmdTrackKey,   commands::kCmdTrackVelocity, commands::kCmdTrackTime,
                                     commands::kCmdTrackChannel, commands::kCmdTrackBank,   commands::kCmdTrackPatch};
    std::vector<UINT> ids = midiOnly;
    // Volume goes in last as the counterexample: it must stay on, which shows that the other items
    // are not off for want of a target.
    ids.push_back(commands::kCmdTrackVolume);
    auto states = ClickTrack(-1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (std::size_t i = 0; i < midiOnly.size(); ++i)
        EXPECT_FALSE(states[i].enabled) << midiOnly[i];
    EXPECT_TRUE(states.back().enabled);
    // With a MIDI track among the targets they are on.
    Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFF);
    states = ClickTrack(-1, midiOnly);
    for (std::size_t i = 0; i < midiOnly.size(); ++i)
        EXPECT_TRUE(states[i].enabled) << midiOnly[i];
}

TEST_F(TrackMenuWindowTest, ArchiveIsOffWhilePlaying) {
    SelectTracks({101});
    // Asks the command's own rule directly instead of opening the menu; the track stays selected,
    // so only the transport state changes between the two calls.
    const auto archiveEnabled = [this] { return CCmdTrackArchive::CanRun(doc_->GetSelection()); };
    EXPECT_TRUE(archiveEnabled());
    shell::SetTransportPlaying(TRUE);
    EXPECT_FALSE(archiveEnabled());
}

TEST_F(TrackMenuWindowTest, NameRenamesThreeTracksInOneStepAndTheTextPromptIsWider) {
    // The mains track may or may not exist at this point, so it is made only when missing.
    if (!Track(CTrack::kSpecialId))
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), CTrack::kSpecialId, 0, 1), nullptr);
    Track(101)->SetName(u"One");
    Track(102)->SetName(u"Two");
    Track(103)->SetName(u"Three");
    const CString mains = Track(CTrack::kSpecialId)->GetName(TRUE);
    // The mains track is selected along with the others to show that a rename passes over it.
    SelectTracks({101, 102, 103, CTrack::kSpecialId});
    int textWidth = 0, numberWidth = 0;
    ClickTrack(kNameItem, {}, {TypeValue(QStringLiteral("Lead"), &textWidth)});
    ASSERT_EQ(History(), 1);
    for (std::int32_t id : {101, 102, 103})
        EXPECT_EQ(Track(id)->GetName(TRUE), CString(u"Lead")) << id;
    EXPECT_EQ(Track(CTrack::kSpecialId)->GetName(TRUE), mains);
    UndoByKey();
    EXPECT_EQ(Track(101)->GetName(TRUE), CString(u"One"));
    EXPECT_EQ(Track(102)->GetName(TRUE), CString(u"Two"));
    EXPECT_EQ(Track(103)->GetName(TRUE), CString(u"Three"));
    RedoByKey();
    EXPECT_EQ(Track(103)->GetName(TRUE), CString(u"Lead"));

    // The same helper measures the number prompt, so the two widths come from the same field in
    // both kinds of prompt.
    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("64"), &numberWidth)});
    EXPECT_GT(textWidth, numberWidth);
    // Guards the comparison above: a width that was never read would still be 0 and would make any
    // text field look wider.
    EXPECT_GT(numberWidth, 0);
}

TEST_F(TrackMenuWindowTest, WipeEmptiesTwoTracksAndUndoBringsBackAllSixClips) {
    for (std::int32_t id : {101, 102})
        ASSERT_NO_FATAL_FAILURE(GiveThreeClips(id));
    // A name and a channel are set so that the test can tell emptying a track from resetting it;
    // both must survive the wipe.
    Track(101)->SetName(u"Keys");
    Track(102)->GetStrip().SetChannel(5);
    SelectTracks({101, 102});
    ClickTrack(kWipeItem);
    ASSERT_EQ(History(), 1);
    EXPECT_EQ(Track(101)->GetStreamCount(), 0);
    EXPECT_EQ(Track(102)->GetStreamCount(), 0);
    EXPECT_EQ(Track(101)->GetName(TRUE), CString(u"Keys"));
    EXPECT_EQ(Track(102)->GetStrip().channel.load(), 5);
    // The unselected track keeps the one stream that it was made with.
    EXPECT_EQ(Track(103)->GetStreamCount(), 1);
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStreamCount(), 3);
    EXPECT_EQ(Track(102)->GetStreamCount(), 3);
    RedoByKey();
    EXPECT_EQ(Track(101)->GetStreamCount() + Track(102)->GetStreamCount(), 0);

    // Nothing selected and an empty current track: the item is off.
    Selection()->SelectNone();
    // Without a selection the current track is the target, but the redo has just left 101 without
    // clips, so there is nothing to wipe.
    doc_->SetCurrentTrack(101, FALSE);
    const auto states = ClickTrack(-1, {commands::kCmdTrackWipe});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
}

}  // namespace

namespace {

using vexil_test::ScriptLong;

// Script arguments are passed as words of text; Num writes a number in the form the interpreter
// uses, and Text puts quotes round a string.
std::u16string Num(std::int32_t n) { return ScriptLong(n); }
std::u16string Text(const char16_t* text) { return u"\"" + std::u16string(text) + u"\""; }

// Adds tracks 104 and 105, so script positions 0 to 4 name the tracks 101 to 105. Script calls go
// through RunScript, which returns the error code and settles who owns the record; other tests run
// the records directly or through the document.
class TrackScriptTest : public TrackMenuWindowTest {
protected:
    void SetUp() override {
        TrackMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(104));
        ASSERT_NO_FATAL_FAILURE(AddTrack(105));
        Selection()->SelectNone();
    }
    // Runs a script form as the interpreter does: the record goes onto the history when it is
    // done. The script error code, or 0.
    std::int32_t RunScript(CUndoAction* record, const std::vector<std::u16string>& values) {
        // Word 0 stands where the command's name goes, so the values begin at index 1 and the
        // count passed on is one more than their number.
        vexil_test::ScriptWords words{u"Script"};
        for (const std::u16string& value : values)
            words.push_back(value);
        std::int32_t code = 0;
        try {
            // A refused call is reported by an exception, which is caught here so that a test can
            // compare plain codes.
            record->RunFromScript(doc_->GetSelection(), static_cast<std::int32_t>(words.size()), words.data(),
                                  &context_);
        } catch (const CScriptError& e) {
            code = e.code;
        }
        // Push is tried only on a record that is done; one that is not done, or that the history
        // refuses, still belongs to this helper and is deleted.
        if (!record->IsDone() || !doc_->GetUndoHistory()->Push(record))
            delete record;
        return code;
    }
    vexil_test::ScriptNumbersContext context_;
};

TEST_F(TrackScriptTest, VolumeOverEveryTrackKeepsTheSelectionAndValuesAreHeldToTheStripsRange) {
    SelectTracks({102});
    // The second value is the track's position, and -1 means every track. 64 is stored as 64 /
    // 127, about 0.504.
    ASSERT_EQ(RunScript(new CCmdTrackVolume, {Num(64), Num(-1)}), 0);
    for (std::int32_t id : {101, 102, 103, 104, 105})
        EXPECT_DOUBLE_EQ(Volume(id), 64.0 / 127.0) << id;
    // The script reaches every track without changing the selection: 102 stays selected and the
    // other four stay unselected.
    EXPECT_TRUE(Selection()->IsTrackSelected(102));
    for (std::int32_t id : {101, 103, 104, 105})
        EXPECT_FALSE(Selection()->IsTrackSelected(id)) << id;
    EXPECT_EQ(History(), 1);
    // A value past 127 (or below 0) is held to the strip's range instead of being ignored.
    ASSERT_EQ(RunScript(new CCmdTrackVolume, {Num(300), Num(0)}), 0);
    EXPECT_DOUBLE_EQ(Volume(101), 1.0);
    // -5 lies below the scale, so it is held at 0 and stored as 0.0.
    ASSERT_EQ(RunScript(new CCmdTrackPan, {Num(-5), Num(0)}), 0);
    EXPECT_DOUBLE_EQ(Track(101)->GetStrip().GetPan(), 0.0);
}

TEST_F(TrackScriptTest, APositionPastTheLastTrackNamesTheLastAndWrongCountsAreError3) {
    Track(104)->GetStrip().SetPan(0.25);
    // Position 9 is past the last of five tracks, so it falls back to position 4, track 105. Its
    // neighbour 104 keeps 0.25.
    ASSERT_EQ(RunScript(new CCmdTrackPan, {Num(127), Num(9)}), 0);
    EXPECT_DOUBLE_EQ(Track(105)->GetStrip().GetPan(), 1.0);
    EXPECT_DOUBLE_EQ(Track(104)->GetStrip().GetPan(), 0.25);

    // The pan call above is already in the history, so the refused calls are measured against this
    // count and not against zero.
    const std::int32_t before = History();
    EXPECT_EQ(RunScript(new CCmdTrackVolume, {Num(64)}), CScriptContext::kErrArgCount);
    // Mute takes one or two values, so three are too many, while Volume fails above for having
    // only one.
    EXPECT_EQ(RunScript(new CCmdTrackMute, {Num(1), Num(2), Num(3)}), CScriptContext::kErrArgCount);
    EXPECT_EQ(RunScript(new CCmdSetTrackPort, {}), CScriptContext::kErrArgCount);
    EXPECT_EQ(RunScript(new CCmdTrackName, {}), CScriptContext::kErrArgCount);
    EXPECT_EQ(History(), before);
}

TEST_F(TrackScriptTest, PortNamesOneKindAndTakesItModuloTheOutputPorts) {
    vexil_test::FakeProjectMidiPorts ports;
    ports.projectOutputs = 2 - GetMidiOutPortCount();
    ports.Install();
    ASSERT_EQ(COutPortEnum(doc_->GetSeq()).GetCount(), 2);
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(106));
    // Only two outputs exist, so port 3 becomes 3 modulo 2, which is 1; the position -1 addresses
    // every track.
    ASSERT_EQ(RunScript(new CCmdSetTrackPort, {Num(3), Num(-1)}), 0);
    for (std::int32_t id : {101, 102, 103, 104, 105})
        EXPECT_EQ(Track(id)->GetStrip().GetOutputPort(), 1) << id;
    // A port of 0 or more concerns MIDI tracks, so the audio track is passed over and keeps -1.
    EXPECT_EQ(Track(106)->GetStrip().GetOutputPort(), -1);
    EXPECT_TRUE(Track(106)->IsAudioTrack());
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 0);
    SetProjectMidiPortsLookup(nullptr);
}

TEST_F(TrackScriptTest, NameGoesToTheCurrentTrackOrTheLastOne) {
    doc_->SetCurrentTrack(102, FALSE);
    // With no position given, the name goes to the current track, 102, and not to the first one.
    ASSERT_EQ(RunScript(new CCmdTrackName, {Text(u"Bass")}), 0);
    EXPECT_EQ(Track(102)->GetName(TRUE), CString(u"Bass"));
    EXPECT_NE(Track(101)->GetName(TRUE), CString(u"Bass"));
    // Position 40 is past the end and falls back to the last track, 105, although 102 is still the
    // current one.
    ASSERT_EQ(RunScript(new CCmdTrackName, {Text(u"Drums"), Num(40)}), 0);
    EXPECT_EQ(Track(105)->GetName(TRUE), CString(u"Drums"));
    EXPECT_EQ(History(), 2);
    UndoByKey();
    EXPECT_NE(Track(105)->GetName(TRUE), CString(u"Drums"));
}

// One plug-in object kept by the test; its references are counted, never freed.
class KeptPlugin final : public IUnknown {
public:
    // COM expects the out pointer to be null when the interface is refused, so it is cleared
    // before the return.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Starts at 1 for the test's own reference, so a count of 1 afterwards means that every
    // borrowed reference was given back.
    ULONG refs = 1;
};

// Every track's effect bin holds the one plug-in.
class OnePluginBins final : public ITrackEffectsBins, public IEffectsBin {
public:
    // The object registers itself for as long as it lives, so a test only has to declare it, and
    // leaving the scope withdraws it.
    OnePluginBins() { SetTrackEffectsBins(this); }
    ~OnePluginBins() { SetTrackEffectsBins(nullptr); }
    // One object is both the lookup and the bin, so every track leads to the same plug-in.
    IEffectsBin* GetTrackEffectsBin(CTrack*, BOOL) override { return this; }
    std::int32_t GetEffectCount() override { return 1; }
    HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetEffectReference(std::int32_t, PlugInReference*) override { return E_NOTIMPL; }
    HRESULT GetEffectObject(std::int32_t index, IUnknown** out) override {
        if (index != 0)
            return E_INVALIDARG;
        // Handing out an interface pointer adds a reference that the caller has to release; the
        // deletion test checks the count for this.
        plugin.AddRef();
        *out = &plugin;
        return S_OK;
    }
    std::int32_t GetBinValue() override { return 0; }
    void SetBinValue(std::int32_t) override {}
    KeptPlugin plugin;
};

TEST_F(TrackScriptTest, ArchiveAndActiveTakeOneOrTwoValues) {
    Track(101)->SetSolo(TRUE);
    // The first value is the active state and the second the position: 0 at position 0 archives
    // track 101 only.
    ASSERT_EQ(RunScript(new CCmdTrackArchive, {Num(0), Num(0)}), 0);
    EXPECT_TRUE(Track(101)->GetStrip().archived);
    EXPECT_FALSE(Track(101)->GetStrip().solo) << "an archived track loses its solo";
    EXPECT_FALSE(Track(102)->GetStrip().archived);
    UndoByKey();
    EXPECT_FALSE(Track(101)->GetStrip().archived);

    // One value: every track; 0 mutes (the value is the active state).
    ASSERT_EQ(RunScript(new CCmdTrackMute, {Num(0)}), 0);
    for (std::int32_t id : {101, 102, 103, 104, 105})
        EXPECT_TRUE(Track(id)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) << id;
    // All five tracks are muted by now; -1 at position 1 makes 102 active again and leaves 101
    // muted.
    ASSERT_EQ(RunScript(new CCmdTrackMute, {Num(-1), Num(1)}), 0);
    EXPECT_FALSE(Track(102)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
    EXPECT_TRUE(Track(101)->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
}

// The console's plug-in windows: each close is written down with whether the track was still in
// the project then.
class ClosingPropsViews final : public IEffectPropsViews {
public:
    // Not opened by these commands.
    BOOL ShowEffectPropsView(CDocument*, IUnknown*, const PlugInRef*, std::uint32_t) override { return FALSE; }
    void CloseEffectPropsViewFor(IUnknown* plugin) override {
        closed.push_back(plugin);
        // The presence of the track is noted during the call, because after the command has
        // finished the order of closing and deleting can no longer be seen.
        trackPresent.push_back(doc && doc->HasTrack(trackId));
    }
    std::vector<IUnknown*> closed;
    std::vector<bool> trackPresent;
    CQuorvaneDoc* doc = nullptr;
    std::int32_t trackId = -1;
};

TEST_F(TrackScriptTest, DeletingATrackClosesItsEffectWindowsFirstAndUndoPutsItBack) {
    OnePluginBins bins;
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(106));
    CSeq* seq = doc_->GetSeq();
    // The track is moved from the end to index 1, so undo has to restore a place and cannot simply
    // append.
    ASSERT_EQ(seq->MoveTrack(seq->GetTrackIndex(106), 1), S_OK);
    ClosingPropsViews views;
    views.doc = doc_;
    views.trackId = 106;
    SetEffectPropsViews(&views);
    SelectTracks({106});
    // The document runs the record and puts it into the history, so the test does not delete it.
    doc_->ExecuteCommand(new CCmdTrackKill);
    ASSERT_EQ(History(), 1);
    EXPECT_FALSE(doc_->HasTrack(106));
    ASSERT_EQ(views.closed.size(), 1u);
    EXPECT_EQ(views.closed[0], &bins.plugin);
    // The track was still in the project when its window was closed, so closing came before the
    // deletion.
    EXPECT_TRUE(views.trackPresent[0]);
    EXPECT_EQ(bins.plugin.refs, 1u) << "the reference is given back";
    UndoByKey();
    ASSERT_TRUE(doc_->HasTrack(106));
    EXPECT_EQ(seq->GetTrackIndex(106), 1);
    RedoByKey();
    EXPECT_FALSE(doc_->HasTrack(106));
}

TEST_F(TrackScriptTest, DeletingWithoutASelectionTakesTheCurrentTrack) {
    doc_->SetCurrentTrack(103, FALSE);
    doc_->ExecuteCommand(new CCmdTrackKill);
    EXPECT_FALSE(doc_->HasTrack(103));
    EXPECT_TRUE(doc_->HasTrack(102));
    EXPECT_EQ(History(), 1);
    UndoByKey();
    EXPECT_TRUE(doc_->HasTrack(103));
}

// The mains track is tried alone and then with others: alone it leaves no entry, and in a mixed
// selection it is passed over while the rest go in one step.
TEST_F(TrackScriptTest, TheMainsTrackIsNeverDeleted) {
    if (!Track(CTrack::kSpecialId))
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), CTrack::kSpecialId, 0, 1), nullptr);
    SelectTracks({CTrack::kSpecialId});
    doc_->ExecuteCommand(new CCmdTrackKill);
    EXPECT_TRUE(doc_->HasTrack(CTrack::kSpecialId));
    EXPECT_EQ(History(), 0) << "the mains track alone is not deleted";

    SelectTracks({101, 102, CTrack::kSpecialId});
    doc_->ExecuteCommand(new CCmdTrackKill);
    EXPECT_FALSE(doc_->HasTrack(101));
    EXPECT_FALSE(doc_->HasTrack(102));
    EXPECT_TRUE(doc_->HasTrack(CTrack::kSpecialId));
    EXPECT_EQ(History(), 1);
}

TEST_F(TrackScriptTest, ThePortCommandMakesANewTrackAndLeavesAnUnchangedKindAlone) {
    // No track 150 exists, so the command makes one, and undo has to remove it again.
    doc_->ExecuteCommand(new CCmdTrackPort(150, -1, -1));
    ASSERT_EQ(History(), 1);
    ASSERT_TRUE(doc_->HasTrack(150));
    EXPECT_TRUE(Track(150)->IsAudioTrack());
    UndoByKey();
    EXPECT_FALSE(doc_->HasTrack(150));

    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(106));
    // The track exists and its kind is left unchanged, so the 5 given as the other value must not
    // reach the output port of an audio track.
    doc_->ExecuteCommand(new CCmdTrackPort(106, CCmdTrackPort::kUnchanged, 5));
    EXPECT_EQ(History(), 1) << "the undone entry gave way to the new one";
    // The count alone would also be 1 if only the undone entry were still there; position 1 shows
    // that the entry is a done one.
    EXPECT_EQ(doc_->GetUndoHistory()->GetPosition(), 1);
    EXPECT_EQ(Track(106)->GetStrip().GetOutputPort(), -1);
}

TEST_F(TrackScriptTest, TheOutputRecordRefusesUndoAndRedoWhileRecording) {
    SelectTracks({101});
    auto* record = new CCmdSetTrackPort;
    // The first value is for audio outputs and stays unchanged; the second sets the MIDI port to
    // 2.
    record->SetOutputs(CCmdSetTrackPort::kUnchanged, 2);
    ASSERT_TRUE(record->Apply(doc_->GetSelection()));
    ASSERT_TRUE(doc_->GetUndoHistory()->Push(record));
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 2);
    shell::SetTransportRecording(TRUE);
    // Undo is called on the record itself, which the history keeps alive. While recording it must
    // report failure and leave the port at 2.
    EXPECT_FALSE(record->Undo());
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 2);
    shell::SetTransportRecording(FALSE);
    // The same record works once recording has stopped, so the refusal did not use it up.
    EXPECT_TRUE(record->Undo());
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 0);
    shell::SetTransportRecording(TRUE);
    EXPECT_FALSE(record->Redo());
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 0);
}

TEST_F(TrackScriptTest, MoveRecordsChangeOrderAndFoldersAndUndoBack) {
    CSeq* seq = doc_->GetSeq();
    // Reads the order from the sequence on each call, so every check sees the present state and
    // not a saved list.
    const auto order = [seq] {
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, FALSE);
        return ids;
    };
    // These records live on the stack and are applied directly; they are never pushed, because the
    // history would take ownership of them.
    CCmdMoveTrack move(doc_);
    // Moving from index 2 to 0 puts 103 first and shifts 101 and 102 down by one.
    move.m_from = 2;
    move.m_to = 0;
    ASSERT_TRUE(move.Apply());
    EXPECT_EQ(order(), (std::vector<std::int32_t>{103, 101, 102, 104, 105}));
    ASSERT_TRUE(move.Undo());
    EXPECT_EQ(order(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));

    CFolderTrackColl* folders = seq->GetFolderColl();
    ASSERT_NE(folders, nullptr);
    std::int32_t folderId = -1;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders->CreateFolder(&folderId, &folder), S_OK);
    CCmdMoveTrack into(doc_);
    // Source and target place are the same, so only the folder changes: 102 goes in and the track
    // order stays as it was.
    into.m_from = into.m_to = 1;
    into.m_toFolder = folderId;
    ASSERT_TRUE(into.Apply());
    std::int32_t found = -1;
    EXPECT_EQ(folders->FindFolderOfTrack(102, &found), S_OK);
    EXPECT_EQ(found, folderId);
    EXPECT_EQ(order(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    ASSERT_TRUE(into.Undo());
    EXPECT_NE(folders->FindFolderOfTrack(102, &found), S_OK);

    CCmdMoveTrack pastTheEnd(doc_);
    pastTheEnd.m_from = 0;
    // Five tracks have the places 0 to 4, so 5 is refused; the record must not count as done and
    // the order must not change.
    pastTheEnd.m_to = 5;
    EXPECT_FALSE(pastTheEnd.Apply());
    EXPECT_FALSE(pastTheEnd.IsDone());
    EXPECT_EQ(order(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
}

TEST_F(TrackScriptTest, CurrentTrackRecordUndoesWithSuccessWhenTheOldTrackIsGone) {
    doc_->SetCurrentTrack(101, FALSE);
    CCmdSetCurTrk record(doc_, 102);
    // Redo also serves as the first run here: it remembers 101 as the old current track and makes
    // 102 current.
    ASSERT_TRUE(record.Redo());
    EXPECT_EQ(doc_->GetCurrentTrack(), 102);
    ASSERT_TRUE(record.Undo());
    EXPECT_EQ(doc_->GetCurrentTrack(), 101);
    ASSERT_TRUE(record.Redo());
    // The track that the record would return to is destroyed while the change is still in effect.
    CTrack::DestroyTrack(Track(101));
    // Undo has no track to go back to, so it leaves 102 current, yet it reports success and marks
    // the record as undone.
    EXPECT_TRUE(record.Undo());
    EXPECT_TRUE(record.IsUndone());
    EXPECT_EQ(doc_->GetCurrentTrack(), 102);
}

}  // namespace

namespace {

// Three audio tracks; the bus "Reverb" feeds the middle one, so that track cannot send to it.
class TrackOutputQuestionTest : public TrackMenuWindowTest {
protected:
    void SetUp() override {
        TrackMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t id : {106, 107, 108})
            ASSERT_NO_FATAL_FAILURE(AddAudioTrack(id));
        graph_ = audioDocs_.graphs.back().get();
        reverb_ = graph_->AddBus(0, 0, u"Reverb")->GetId();
        // The bus's output goes into 107, so sending 107 to the bus would close a loop.
        graph_->Feed(reverb_, 0, 107);
        // A name of its own lets a test look for this track in the text of the question.
        Track(107)->SetName(u"Vocals");
        SelectTracks({106, 107, 108});
    }
    // Asks for the bus on the three tracks; the question's text goes to `asked`.
    BOOL RouteToReverb(QMessageBox::StandardButton answer, QString* asked, CCmdSetTrackPort** kept) {
        auto* record = new CCmdSetTrackPort;
        record->SetOutputs(reverb_, CCmdSetTrackPort::kUnchanged);
        // The answer is set up before Apply, because the question is modal and Apply does not
        // return until it has been answered.
        vexil_test::whenModal({[answer, asked] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            *asked = box->text();
            QAbstractButton* b = box->button(answer);
            if (!b)
                return false;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }});
        const BOOL applied = record->Apply(doc_->GetSelection());
        // Once pushed, the record belongs to the history and `kept` only points to it; a record
        // that was refused or not pushed is deleted here, and `kept` becomes null.
        if (applied && doc_->GetUndoHistory()->Push(record)) {
            *kept = record;
        } else {
            delete record;
            *kept = nullptr;
        }
        return applied;
    }
    // The id that the track's output leads to, or -1 when it feeds nothing.
    std::int32_t Feeds(std::int32_t track) { return graph_->PeerOf(track, 0); }

    vexil_test::FakeTopologyGraph* graph_ = nullptr;
    std::int32_t reverb_ = -1;
};

TEST_F(TrackOutputQuestionTest, NoChangesNothingAndLeavesNoEntry) {
    QString asked;
    CCmdSetTrackPort* record = nullptr;
    // No gives up the whole step and not just the impossible track, so 106 and 108 stay unrouted
    // as well.
    EXPECT_FALSE(RouteToReverb(QMessageBox::No, &asked, &record));
    // The question has to name both the bus and the track that cannot feed it, so that the user
    // knows what Yes leaves out.
    EXPECT_TRUE(asked.contains(QStringLiteral("Reverb")));
    EXPECT_TRUE(asked.contains(QStringLiteral("Vocals")));
    for (std::int32_t id : {106, 107, 108})
        EXPECT_EQ(Feeds(id), -1) << id;
    EXPECT_EQ(History(), 0);
}

TEST_F(TrackOutputQuestionTest, YesRoutesTheOtherTwoAndUndoesByKey) {
    QString asked;
    CCmdSetTrackPort* record = nullptr;
    ASSERT_TRUE(RouteToReverb(QMessageBox::Yes, &asked, &record));
    EXPECT_EQ(Feeds(106), reverb_);
    EXPECT_EQ(Feeds(108), reverb_);
    EXPECT_EQ(Feeds(107), -1);
    // Track 107 is dropped from the record's targets, so undo and redo deal only with 106 and 108.
    EXPECT_EQ(record->GetTargets().size(), 2u);
    ASSERT_EQ(History(), 1);
    // Undo gives the outputs back to what they fed before: nothing.
    UndoByKey();
    for (std::int32_t id : {106, 107, 108})
        EXPECT_EQ(Feeds(id), -1) << id;
    // No answer is set up for a question here: redo works from the two targets that the record
    // kept.
    RedoByKey();
    EXPECT_EQ(Feeds(106), reverb_);
    EXPECT_EQ(Feeds(108), reverb_);
    EXPECT_EQ(Feeds(107), -1);
}

TEST_F(TrackOutputQuestionTest, ANegativeScriptPortNamesAnAudioOutputByItsPlaceInTheList) {
    std::uint32_t index = 0;
    ASSERT_EQ(GetBusIndex(graph_, reverb_, &index, TRUE), S_OK);
    auto* record = new CCmdSetTrackPort;
    // An audio output is written as minus its index, minus one: index 0 becomes -1 and index 2
    // becomes -3, which keeps it apart from MIDI port 0. The last word, -1, addresses every track.
    const vexil_test::ScriptWords call{u"TrackPort", ScriptLong(-static_cast<std::int32_t>(index) - 1), ScriptLong(-1)};
    vexil_test::ScriptNumbersContext context;
    // With nothing selected, the tracks can only come from the position given in the script.
    Selection()->SelectNone();
    vexil_test::whenModal({[] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box)
            return false;
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        return true;
    }});
    // The count 3 covers the command's name and its two values.
    record->RunFromScript(doc_->GetSelection(), 3, call.data(), &context);
    ASSERT_TRUE(record->IsDone());
    ASSERT_TRUE(doc_->GetUndoHistory()->Push(record));
    EXPECT_EQ(Feeds(106), reverb_);
    EXPECT_EQ(Feeds(108), reverb_);
    EXPECT_EQ(Feeds(107), -1);
    EXPECT_EQ(Track(101)->GetStrip().GetOutputPort(), 0) << "MIDI tracks keep their port";
}

}  // namespace
