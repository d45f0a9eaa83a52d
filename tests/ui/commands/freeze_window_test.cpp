// Freezing and thawing the current track from the Track menu of the
// program's main window, clicked with the mouse: Thaw Track deletes the
// frozen audio as one undo step that Ctrl+Z and Ctrl+Y take back and apply
// again; Thaw Keeping Frozen Audio leaves no undo entry, after which the
// freeze item reads "Refreeze" and switches back without rendering.
#include <QMenu>
#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/seq/strip.h"
#include "model/streams/clip.h"
#include "tests/ui/commands/freeze_test_fakes.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "interfaces/undo_action.h"
#include "tests/support/fake_seq_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/commands/freeze_command_rows.h"
#include "ui/commands/freeze_state.h"

namespace {

using doc_window_test::DocWindowTest;

constexpr int kFreezeTrackMenuIndex = 6;
constexpr int kFreezeTrackMenuItems = 34;
constexpr int kFreezeItem = 23;
constexpr int kThawItem = 24;
constexpr int kThawKeepingItem = 25;

class FreezeWindowTest : public DocWindowTest {
protected:
    static constexpr std::int32_t kTrackId = 101;

    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(kTrackId));
        CTrack* track = Track(kTrackId);
        track->GetStrip().port = -1;  // an audio track
        ASSERT_TRUE(track->IsAudioTrack());
        live = WaveClip(track, 0);
        rendered = WaveClip(track, 1);
        // As a render leaves it: the track's own clip silenced, the
        // rendered one sounding, the strip frozen.
        live->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag);
        ASSERT_EQ(track->GetStrip().SetFreezeState(freeze::kFrozen), S_OK);
        if (makeCurrent_)
            doc_->SetCurrentTrack(kTrackId, FALSE);
    }
    // A stream of the track holding one wave event at the start.
    static CStream* WaveClip(CTrack* track, std::int32_t streamIndex) {
        CStream* stream = streamIndex < track->GetStreamCount()
                              ? track->GetStreamAt(streamIndex)
                              : CStream::CreateStream(track, -1, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        CEvent wave{vexil_test::FakeAudioEvent(4410)};
        wave.SetTick(0);
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        EXPECT_EQ(stream->GetStreamClass(), CStream::kClassAudio);
        return stream;
    }
    bool OnTrack(CStream* stream) {
        CTrack* track = Track(kTrackId);
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            if (track->GetStreamAt(i) == stream)
                return true;
        return false;
    }
    static bool Muted(CStream* stream) { return stream->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag) != 0; }
    std::int32_t State() { return Track(kTrackId)->GetStrip().freezeState; }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }

    // Track (clicked on the menu bar) > the item at `item`; `enabled` gets
    // whether the item could be chosen when the menu opened.
    void ClickTrackItem(int item, UINT id, bool* enabled = nullptr, std::u16string* text = nullptr) {
        vexil_test::whenModal({[&] {
            QMenu* m = PopupWithItems(kFreezeTrackMenuItems);
            if (!m)
                return false;
            const MenuItemState state = ItemState(id);
            if (enabled)
                *enabled = state.enabled;
            if (text)
                *text = state.text;
            if (!state.enabled) {
                m->close();
                return true;
            }
            return ClickPopupItem(m, item);
        }});
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kFreezeTrackMenuIndex);
        Turn();
        Turn();
    }

    CStream* live = nullptr;
    CStream* rendered = nullptr;
    // Whether the set-up makes its track the document's current track.
    bool makeCurrent_ = true;
};

TEST_F(FreezeWindowTest, ThawTrackDeletesTheFrozenAudioAsOneUndoStep) {
    bool enabled = false;
    ClickTrackItem(kThawItem, commands::kCmdThawTrack, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_TRUE(OnTrack(live));
    EXPECT_FALSE(Muted(live));
    EXPECT_EQ(State(), freeze::kNotFrozen);
    EXPECT_EQ(Entries(), 1);
    EXPECT_TRUE(Selection()->IsEmpty());

    UndoByKey();
    EXPECT_TRUE(OnTrack(rendered));
    EXPECT_FALSE(Muted(rendered));
    EXPECT_TRUE(Muted(live));
    EXPECT_EQ(State(), freeze::kFrozen);
    RedoByKey();
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_FALSE(Muted(live));
    EXPECT_EQ(State(), freeze::kNotFrozen);

    // A thawed track offers neither thaw.
    ClickTrackItem(kThawKeepingItem, commands::kCmdThawTrackKeeping, &enabled);
    EXPECT_FALSE(enabled);
}

TEST_F(FreezeWindowTest, KeepingThawThenRefreezeSwitchesWithoutUndoEntries) {
    bool enabled = false;
    std::u16string text;
    // A frozen track cannot be frozen again.
    ClickTrackItem(kFreezeItem, commands::kCmdFreezeTrack, &enabled);
    EXPECT_FALSE(enabled);

    ClickTrackItem(kThawKeepingItem, commands::kCmdThawTrackKeeping, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_TRUE(OnTrack(rendered));
    EXPECT_TRUE(Muted(rendered));
    EXPECT_FALSE(Muted(live));
    EXPECT_EQ(State(), freeze::kUnfrozen);
    EXPECT_EQ(Entries(), 0);

    ClickTrackItem(kFreezeItem, commands::kCmdFreezeTrack, &enabled, &text);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(text, u"Re&freeze Track");
    EXPECT_TRUE(OnTrack(rendered));
    EXPECT_FALSE(Muted(rendered));
    EXPECT_TRUE(Muted(live));
    EXPECT_EQ(State(), freeze::kFrozen);
    EXPECT_EQ(Entries(), 0);
    EXPECT_EQ(Track(kTrackId)->GetStreamCount(), 2) << "nothing rendered";
}

TEST_F(FreezeWindowTest, FreezeTrackRendersWhenABounceIsThereAndIsOneUndoStep) {
    // Start from a live track: the thaw by menu deletes the frozen clip.
    bool enabled = false;
    ClickTrackItem(kThawItem, commands::kCmdThawTrack, &enabled);
    ASSERT_EQ(State(), freeze::kNotFrozen);
    // Without the offline bounce a live track cannot be frozen.
    std::u16string text;
    ClickTrackItem(kFreezeItem, commands::kCmdFreezeTrack, &enabled, &text);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(text, u"&Freeze Track");

    CStream* made = nullptr;
    int renders = 0;
    SetFreezeRangeRenderer([&](CSelection*, CTrack* track, BOOL, FreezeRenderResult* out) {
        ++renders;
        made = WaveClip(track, track->GetStreamCount());
        out->newStream = made;
        out->record = new freeze_test::RenderRecord(track, made);
        return TRUE;
    });
    ClickTrackItem(kFreezeItem, commands::kCmdFreezeTrack, &enabled);
    SetFreezeRangeRenderer(nullptr);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(renders, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(Muted(live));
    EXPECT_FALSE(Muted(made));
    EXPECT_EQ(State(), freeze::kFrozen);
    EXPECT_EQ(Entries(), 2);

    UndoByKey();
    EXPECT_FALSE(OnTrack(made));
    EXPECT_FALSE(Muted(live));
    EXPECT_EQ(State(), freeze::kNotFrozen);
    RedoByKey();
    EXPECT_TRUE(OnTrack(made));
    EXPECT_TRUE(Muted(live));
    EXPECT_EQ(State(), freeze::kFrozen);
}

}  // namespace

namespace {

constexpr int kFreezeSynthItem = 26;
constexpr int kThawSynthItem = 27;
constexpr int kThawSynthKeepingItem = 28;

// The synth rows, reached from a MIDI track that plays a synth which a
// synth track of the project sounds.
class FreezeSynthWindowTest : public FreezeWindowTest {
protected:
    static constexpr std::int32_t kSynthTrackId = 102, kMidiTrackId = 103;
    void SetUp() override {
        FreezeWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The program's start-up registered its own port and bin services.
        SetMidiOutPorts(&ports);
        SetTrackEffectsBins(&bins);
        ASSERT_NO_FATAL_FAILURE(AddTrack(kSynthTrackId));
        ASSERT_NO_FATAL_FAILURE(AddTrack(kMidiTrackId));
        CTrack* synth = Track(kSynthTrackId);
        synth->GetStrip().port = -1;
        bins.synthTracks.push_back(synth);
        CTrack* midi = Track(kMidiTrackId);
        midi->GetStrip().port = 3;
        CStream* stream = midi->GetStreamCount() ? midi->GetStreamAt(0)
                                                 : CStream::CreateStream(midi, -1, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        note.SetTick(960);
        ASSERT_EQ(stream->InsertEvent(0, note), 1);
        // The project's audio document plays the rack.
        audioDoc = dynamic_cast<vexil_test::FakeAudioDocument*>(doc_->GetSeq()->GetAudioDocument());
        ASSERT_NE(audioDoc, nullptr);
        audioDoc->synthRack = &rack;
        ASSERT_EQ(FreezeSynthRackOf(doc_->GetSeq()), &rack);
        if (makeCurrent_)
            doc_->SetCurrentTrack(kMidiTrackId, FALSE);
        SetFreezeRangeRenderer([this](CSelection*, CTrack* track, BOOL, FreezeRenderResult* out) {
            ++renders;
            CStream* made = WaveClip(track, track->GetStreamCount());
            out->newStream = made;
            out->record = new freeze_test::RenderRecord(track, made);
            return TRUE;
        });
    }
    void TearDown() override {
        SetFreezeRangeRenderer(nullptr);
        if (audioDoc)
            audioDoc->synthRack = nullptr;
        FreezeWindowTest::TearDown();
    }
    std::int32_t SynthState() { return Track(kSynthTrackId)->GetStrip().freezeState; }

    freeze_test::SynthPorts ports;
    freeze_test::SynthBins bins;
    freeze_test::SynthRack rack;
    vexil_test::FakeAudioDocument* audioDoc = nullptr;
    int renders = 0;
};

TEST_F(FreezeSynthWindowTest, FreezeSynthFromItsMidiTrackIsOneUndoStepAndKeepingThawLeavesARefreeze) {
    bool enabled = false;
    std::u16string text;
    ClickTrackItem(kThawSynthItem, commands::kCmdThawSynth, &enabled);
    EXPECT_FALSE(enabled) << "nothing frozen yet";
    ClickTrackItem(kFreezeSynthItem, commands::kCmdFreezeSynth, &enabled, &text);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(text, u"Freeze S&ynth");
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(SynthState(), freeze::kFrozen);
    EXPECT_EQ(rack.state, 1);
    EXPECT_FALSE(rack.on);
    EXPECT_EQ(Entries(), 1);

    UndoByKey();
    EXPECT_EQ(SynthState(), freeze::kNotFrozen);
    EXPECT_EQ(rack.state, 0);
    EXPECT_TRUE(rack.on);
    RedoByKey();
    EXPECT_EQ(SynthState(), freeze::kFrozen);
    EXPECT_EQ(rack.state, 1);

    ClickTrackItem(kThawSynthKeepingItem, commands::kCmdThawSynthKeeping, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(SynthState(), freeze::kUnfrozen);
    EXPECT_EQ(rack.state, 2);
    EXPECT_TRUE(rack.on);
    EXPECT_EQ(Entries(), 1);
    ClickTrackItem(kFreezeSynthItem, commands::kCmdFreezeSynth, &enabled, &text);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(text, u"Refreeze S&ynth");
    EXPECT_EQ(renders, 1) << "a refreeze renders nothing";
    EXPECT_EQ(SynthState(), freeze::kFrozen);
    EXPECT_EQ(Entries(), 1);

    ClickTrackItem(kThawSynthItem, commands::kCmdThawSynth, &enabled);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(SynthState(), freeze::kNotFrozen);
    EXPECT_EQ(rack.state, 0);
    EXPECT_EQ(Entries(), 2);
}

TEST_F(FreezeSynthWindowTest, FindSynthTracksSelectsEveryPlayerOfTheSynthAndAnswersItsSynthTrack) {
    CTrack* midi = Track(kMidiTrackId);
    CTrack* synth = Track(kSynthTrackId);
    CTrkEvtSelection* selection = Selection();
    selection->SelectNone();
    selection->SelectTrack(kTrackId, TRUE, 0, 0xFFFFFFFFu);  // cleared by the search
    EXPECT_EQ(commands::FindSynthTracks(*doc_, midi, selection, TRUE), synth);
    EXPECT_FALSE(selection->IsTrackSelected(kTrackId));
    EXPECT_TRUE(selection->IsTrackSelected(kMidiTrackId));
    EXPECT_TRUE(selection->IsTrackSelected(kSynthTrackId));
    EXPECT_EQ(commands::FindSynthTracks(*doc_, midi, nullptr, TRUE), synth) << "without a selection";
    EXPECT_EQ(commands::FindSynthTracks(*doc_, Track(kTrackId), selection, TRUE), nullptr)
        << "a track that plays no synth";

    // No track of the synth can freeze: every player is still selected, and none is answered.
    bins.synthTracks.clear();
    selection->SelectNone();
    EXPECT_EQ(commands::FindSynthTracks(*doc_, midi, selection, TRUE), nullptr);
    EXPECT_TRUE(selection->IsTrackSelected(kMidiTrackId));
    EXPECT_FALSE(selection->IsTrackSelected(kSynthTrackId));
    bins.synthTracks.push_back(synth);

    // Only the synths switched on in the rack count when asked: the selection is left alone.
    rack.on = false;
    selection->SelectNone();
    selection->SelectTrack(kTrackId, TRUE, 0, 0xFFFFFFFFu);
    EXPECT_EQ(commands::FindSynthTracks(*doc_, midi, selection, TRUE), nullptr);
    EXPECT_TRUE(selection->IsTrackSelected(kTrackId));
    EXPECT_EQ(commands::FindSynthTracks(*doc_, midi, selection, FALSE), synth);
    rack.on = true;
}

// The same project with no current track.
class FreezeNoCurrentTrackWindowTest : public FreezeSynthWindowTest {
protected:
    FreezeNoCurrentTrackWindowTest() { makeCurrent_ = false; }
};

TEST_F(FreezeNoCurrentTrackWindowTest, AllSixItemsAreDisabledAndTheirCommandsDoNothing) {
    ASSERT_EQ(Track(doc_->GetCurrentTrack()), nullptr);
    // With a current track some of them would be on: the frozen audio track thaws, the MIDI
    // track's synth freezes.
    const std::vector<UINT> ids{commands::kCmdFreezeTrack, commands::kCmdThawTrack,
                                commands::kCmdThawTrackKeeping, commands::kCmdFreezeSynth,
                                commands::kCmdThawSynth, commands::kCmdThawSynthKeeping};
    const std::vector<MenuItemState> states = ClickMenu(kFreezeTrackMenuIndex, kFreezeTrackMenuItems, -1, ids);
    ASSERT_EQ(states.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_FALSE(states[i].enabled) << ids[i];

    // The handlers themselves, as a bound key reaches them: nothing changes, no hint is sent.
    Selection()->SelectNone();
    Selection()->SelectTrack(kMidiTrackId, TRUE, 0, 0xFFFFFFFFu);
    const int hints = view_.selectionHints;
    for (const UINT id : ids) {
        SCOPED_TRACE(id);
        doc_->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
        Turn();
        EXPECT_EQ(State(), freeze::kFrozen);
        EXPECT_EQ(SynthState(), freeze::kNotFrozen);
        EXPECT_EQ(rack.state, 0);
        EXPECT_EQ(renders, 0);
        EXPECT_EQ(Entries(), 0);
        EXPECT_EQ(view_.selectionHints, hints);
        EXPECT_TRUE(Selection()->IsTrackSelected(kMidiTrackId)) << "the selection is left as it was";
        EXPECT_FALSE(Selection()->IsTrackSelected(kTrackId));
    }
}

}  // namespace
