// The Track menu in the program's main window, reached with real mouse and key input: the
// property records with their one-value prompt (volume over three tracks, channel 0, mute
// toggling each track), the enable rules of the items, Track Name over three tracks in one step,
// and Track Wipe over two tracks of three clips; every change undone and redone by key.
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
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/track_command_rows.h"
#include "ui/commands/track_prop_records.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;
using doc_window_test::TypeIntoEditDialog;

// Name, Output, a separator, Volume, Pan, Mute, Key, Velocity, Time, Channel, Bank, Patch, a
// separator, Wipe.
constexpr int kTrackMenuItems = 14;
constexpr int kTrackMenuIndex = 6;
constexpr int kNameItem = 0, kVolumeItem = 3, kMuteItem = 5, kChannelItem = 9, kWipeItem = 13;

class TrackMenuWindowTest : public edit_menu_test::EditMenuWindowTest {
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
        shell::SetTransportPlaying(FALSE);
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
        return [text, width] {
            HWND dialog = FindEditDialog(CSinglePropDlg::kValue);
            if (!dialog)
                return false;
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
            CStream* stream = clip == 0 ? Track(id)->GetStreamAt(0) : CStream::CreateStream(Track(id), 1, 0);
            ASSERT_NE(stream, nullptr);
            CEvent note(CEvent::NOTE);
            note.SetDuration(120);
            ASSERT_TRUE(stream->InsertEventAt(0, note));
            stream->SetStart(Ticks(clip * 7680));
            stream->SetLength(Ticks(3840), 0);
        }
        ASSERT_EQ(Track(id)->GetStreamCount(), 3);
    }
    // An audio track with its bus, no streams.
    void AddAudioTrack(std::int32_t id) {
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), id, -1, 1), nullptr);
        ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
    }
};

TEST_F(TrackMenuWindowTest, VolumeOverThreeTracksIsOneStepThatKeepsEachTracksOwnValue) {
    Track(101)->GetStrip().SetVolume(0.2);
    Track(102)->GetStrip().SetVolume(0.4);
    Track(103)->GetStrip().SetVolume(0.6);
    SelectTracks({101, 102, 103});
    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("127"))});
    ASSERT_EQ(History(), 1);
    for (std::int32_t id : {101, 102, 103})
        EXPECT_DOUBLE_EQ(Volume(id), 1.0) << id;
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
    EXPECT_DOUBLE_EQ(Volume(102), 0.5);
    EXPECT_DOUBLE_EQ(Volume(101), 0.2);
}

TEST_F(TrackMenuWindowTest, WithNothingSelectedAndNoCurrentTrackTheItemsAreOff) {
    ASSERT_EQ(doc_->GetCurrentTrack(), -1);
    const auto states = ClickTrack(-1, {commands::kCmdTrackVolume, commands::kCmdTrackName, commands::kCmdTrackWipe,
                                        commands::kCmdTrackMute});
    ASSERT_EQ(states.size(), 4u);
    for (const auto& s : states)
        EXPECT_FALSE(s.enabled);
    EXPECT_EQ(History(), 0);
}

TEST_F(TrackMenuWindowTest, OnlyEventsOfOneTrackSelectedMakeThatTrackTheTarget) {
    ASSERT_NO_FATAL_FAILURE(PutEvents({CEvent(CEvent::NOTE)}));
    Track(101)->GetStrip().SetVolume(0.3);
    Track(102)->GetStrip().SetVolume(0.4);
    ASSERT_FALSE(Selection()->IsTrackSelected(101)) << "only events of the track are selected";
    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("127"))});
    ASSERT_EQ(History(), 1);
    EXPECT_DOUBLE_EQ(Volume(101), 1.0);
    EXPECT_DOUBLE_EQ(Volume(102), 0.4);
    EXPECT_DOUBLE_EQ(Volume(103), 0.0);
    UndoByKey();
    EXPECT_DOUBLE_EQ(Volume(101), 0.3);
    RedoByKey();
    EXPECT_DOUBLE_EQ(Volume(101), 1.0);
}

TEST_F(TrackMenuWindowTest, MuteTogglesEachTrackAndUndoRestoresBoth) {
    Track(101)->SetMute(TRUE);
    Track(102)->SetMute(FALSE);
    const auto muted = [this](std::int32_t id) {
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

TEST_F(TrackMenuWindowTest, MidiSettingsAreOffWhenEveryTargetIsAnAudioTrack) {
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(104));
    ASSERT_NO_FATAL_FAILURE(AddAudioTrack(105));
    SelectTracks({104, 105});
    const std::vector<UINT> midiOnly{commands::kCmdTrackKey,   commands::kCmdTrackVelocity, commands::kCmdTrackTime,
                                     commands::kCmdTrackChannel, commands::kCmdTrackBank,   commands::kCmdTrackPatch};
    std::vector<UINT> ids = midiOnly;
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
    const auto archiveEnabled = [this] { return CCmdTrackArchive::CanRun(doc_->GetSelection()); };
    EXPECT_TRUE(archiveEnabled());
    shell::SetTransportPlaying(TRUE);
    EXPECT_FALSE(archiveEnabled());
}

TEST_F(TrackMenuWindowTest, NameRenamesThreeTracksInOneStepAndTheTextPromptIsWider) {
    if (!Track(CTrack::kSpecialId))
        ASSERT_NE(CTrack::CreateTrack(doc_->GetSeq(), CTrack::kSpecialId, 0, 1), nullptr);
    Track(101)->SetName(u"One");
    Track(102)->SetName(u"Two");
    Track(103)->SetName(u"Three");
    const CString mains = Track(CTrack::kSpecialId)->GetName(TRUE);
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

    ClickTrack(kVolumeItem, {}, {TypeValue(QStringLiteral("64"), &numberWidth)});
    EXPECT_GT(textWidth, numberWidth);
    EXPECT_GT(numberWidth, 0);
}

TEST_F(TrackMenuWindowTest, WipeEmptiesTwoTracksAndUndoBringsBackAllSixClips) {
    for (std::int32_t id : {101, 102})
        ASSERT_NO_FATAL_FAILURE(GiveThreeClips(id));
    Track(101)->SetName(u"Keys");
    Track(102)->GetStrip().SetChannel(5);
    SelectTracks({101, 102});
    ClickTrack(kWipeItem);
    ASSERT_EQ(History(), 1);
    EXPECT_EQ(Track(101)->GetStreamCount(), 0);
    EXPECT_EQ(Track(102)->GetStreamCount(), 0);
    EXPECT_EQ(Track(101)->GetName(TRUE), CString(u"Keys"));
    EXPECT_EQ(Track(102)->GetStrip().channel.load(), 5);
    EXPECT_EQ(Track(103)->GetStreamCount(), 1);
    UndoByKey();
    EXPECT_EQ(Track(101)->GetStreamCount(), 3);
    EXPECT_EQ(Track(102)->GetStreamCount(), 3);
    RedoByKey();
    EXPECT_EQ(Track(101)->GetStreamCount() + Track(102)->GetStreamCount(), 0);

    // Nothing selected and an empty current track: the item is off.
    Selection()->SelectNone();
    doc_->SetCurrentTrack(101, FALSE);
    const auto states = ClickTrack(-1, {commands::kCmdTrackWipe});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_FALSE(states[0].enabled);
}

}  // namespace
