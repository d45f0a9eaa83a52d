// Freezing and thawing soft synths on a project of a synth track played by a
// MIDI track: the synth tracks freeze and thaw through the track commands,
// the rack's synth is frozen, switched off and (when so set) unloaded with
// its properties window closed, and reloaded on thaw or undo; the MIDI
// strips hide and show; each undoable run is one step, undone and redone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/effect_props_views.h"
#include "interfaces/effects_bin.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/synth_rack.h"
#include "interfaces/track_strip_states.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/undo/undo_services.h"
#include "platform/com/variant.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/freeze_test_fakes.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/track_commands.h"

namespace {

// Stands in for the service that closes plug-in property windows. It registers itself when built
// and unregisters when destroyed, so it must live as long as commands may run. The pointers it
// records are for comparison and hold no reference.
class FsPropsViews final : public IEffectPropsViews {
public:
    FsPropsViews() { SetEffectPropsViews(this); }
    ~FsPropsViews() { SetEffectPropsViews(nullptr); }
    // Not opened by these commands.
    BOOL ShowEffectPropsView(CDocument*, IUnknown*, const PlugInRef*, std::uint32_t) override { return FALSE; }
    void CloseEffectPropsViewFor(IUnknown* plugin) override { closed.push_back(plugin); }
    std::vector<IUnknown*> closed;
};

class FsStrips final : public ITrackStripStates {
public:
    FsStrips() { SetTrackStripStates(this); }
    ~FsStrips() { SetTrackStripStates(nullptr); }
    HRESULT SetStripState(IProjectDocument* document, std::int32_t kind, std::int32_t id, BOOL visible) override {
        documents.push_back(document);
        calls.push_back({kind, id, visible != FALSE});
        return S_OK;
    }
    struct Call {
        std::int32_t kind, id;
        bool visible;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::vector<IProjectDocument*> documents;
};

class FsConfig final : public vexil_test::FakeAudConfigBase {
public:
    // The outer object is a member and is built after the base, so the base constructor may keep
    // this address but must not use the object yet.
    FsConfig() : FakeAudConfigBase(&outer) {}
    HRESULT GetFreeMemOnUnload(std::int32_t* flag) override {
        *flag = freeMem;
        return S_OK;
    }
    // Tests set this to choose the path: 0 leaves a frozen synth loaded, 1 has it unloaded.
    std::int32_t freeMem = 0;
    freeze_test::SynthObject outer;
};


// Builds a project of one synth track and one MIDI track around fake ports, bins and rack. The
// tests run the freeze and thaw commands on it and compare the rack's state with the track's own
// freeze state.
class FreezeSynthsTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    static constexpr std::int32_t kSynthId = 20, kSecondSynthId = 21, kMidiId = 30;

    void SetUp() override {
        AudCommandUiFixture::SetUp();
        // The freeze settings are shared by the whole process, so they are reset before and after
        // each test to keep an option set by one from reaching the next.
        GetFreezeSettings().Reset();
        AudioDoc()->SetSynthRack(&rack);
        SetFreezeSynthsConfig(&config);
        synth = SynthTrack(kSynthId);
        // The MIDI track joins the same topology that SynthTrack has just added the synth track
        // to.
        documents->topologies.front()->tracks.push_back(kMidiId);
        midi = CTrack::CreateTrack(seq, kMidiId, 3, 1);
        ASSERT_NE(midi, nullptr);
        CStream* stream = CStream::CreateStream(midi, 0, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        // A single note at tick 960 gives the MIDI track something to play.
        note.SetTick(960);
        ASSERT_EQ(stream->InsertEvent(0, note), 1);
        Wave("frozen.wav", 1, 4410, [](std::int64_t i) { return std::int32_t(i % 200); });
        // A render leaves a frozen clip on the track, which its record takes
        // away and puts back.
        SetFreezeRangeRenderer([this](CSelection* range, CTrack* track, BOOL, FreezeRenderResult* out) {
            // Notes which track is rendered and whether the MIDI track is in the rendered range,
            // without which the synth would have nothing to play.
            renders.push_back({track->GetTrackId(), range->IsTrackSelected(kMidiId)});
            CStream* stream = Clip(track, "frozen.wav");
            out->newStream = stream;
            // Passed to the caller through out together with the stream, so undo and redo can
            // remove and restore the clip.
            out->record = new freeze_test::RenderRecord(track, stream);
            return TRUE;
        });
    }
    void TearDown() override {
        // The renderer captures this fixture, and the configuration and rack are its members, so
        // all three are unhooked before the fixture goes away.
        SetFreezeRangeRenderer(nullptr);
        SetFreezeSynthsConfig(nullptr);
        AudioDoc()->SetSynthRack(nullptr);
        GetFreezeSettings().Reset();
        AudCommandUiFixture::TearDown();
    }
    CTrack* SynthTrack(std::int32_t id) {
        // The id is entered in the topology before the track is created, and the track then joins
        // the bins' list, which ties it to the synth. A test can call this again for a second
        // track on the same synth.
        documents->topologies.front()->tracks.push_back(id);
        CTrack* track = CTrack::CreateTrack(seq, id, -1, 1);
        EXPECT_NE(track, nullptr);
        bins.synthTracks.push_back(track);
        return track;
    }
    // The menu's selection: every track that plays the synth.
    void SelectPlayers() {
        // Has to be called before each run, because a run leaves the selection empty. A second
        // synth track is not included and must be added by the test.
        selection->SelectNone();
        for (const std::int32_t id : {kSynthId, kMidiId})
            selection->SelectTrackId(id, TRUE);
    }
    static void Hide(BOOL on) {
        GetFreezeSettings().HideMidiTracks.SetValue(COleVariant(static_cast<std::int32_t>(on), VT_I4));
    }
    // Checks the rack and the track together, as the two must change in step. The rack state is 0
    // when not frozen, 1 when frozen and 2 when thawed with the render kept.
    void ExpectSynth(std::int32_t state, bool on, bool loaded, std::int32_t trackState, const char* when) {
        EXPECT_EQ(rack.state, state) << when;
        EXPECT_EQ(rack.on, on) << when;
        EXPECT_EQ(rack.loaded, loaded) << when;
        EXPECT_EQ(synth->GetStrip().freezeState, trackState) << when;
    }

    freeze_test::SynthPorts ports;
    freeze_test::SynthBins bins;
    freeze_test::SynthRack rack;
    FsConfig config;
    FsPropsViews views;
    FsStrips strips;
    CTrack* synth = nullptr;
    CTrack* midi = nullptr;
    // One pair for each render: the track id, and whether the MIDI track was selected with it.
    std::vector<std::pair<std::int32_t, bool>> renders;
};

TEST_F(FreezeSynthsTest, FreezeRendersTheSynthTrackWithItsMidiAndSwitchesTheSynthOffAsOneUndoStep) {
    ASSERT_EQ(FreezeSynthRackOf(seq), &rack);
    // Runs the whole cycle with memory kept and with memory freed; the results differ in whether
    // the synth stays loaded and its window is closed.
    for (const std::int32_t freeMem : {0, 1}) {
        SCOPED_TRACE(freeMem);
        config.freeMem = freeMem;
        renders.clear();
        views.closed.clear();
        SelectPlayers();
        ASSERT_TRUE(RunFreezeSynths(selection.get()));
        // One render, of the synth track, with the MIDI track in its range; the MIDI track is not
        // rendered by itself.
        EXPECT_EQ(renders, (std::vector<std::pair<std::int32_t, bool>>{{kSynthId, true}}));
        // Freed memory: the properties window closes and the instance goes.
        ExpectSynth(1, false, freeMem == 0, freeze::kFrozen, "frozen");
        EXPECT_EQ(views.closed, freeMem ? std::vector<IUnknown*>{&rack.object} : std::vector<IUnknown*>{});
        // Back to a single reference: whatever the run took on the synth object, it has released.
        EXPECT_EQ(rack.object.refs, 1u);
        EXPECT_TRUE(selection->IsEmpty());
        // The track and the rack have both changed, yet the history holds one entry, so one Undo
        // must revert the two together.
        ASSERT_EQ(document.history.GetCount(), 1);
        auto* entry = dynamic_cast<CCommand*>(document.history.GetAt(0));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetCommandId(), CCmdFreezeSynths::kCommandId);

        ASSERT_TRUE(document.history.Undo());
        ExpectSynth(0, true, true, freeze::kNotFrozen, "undone");
        ASSERT_TRUE(document.history.Redo());
        ExpectSynth(1, false, freeMem == 0, freeze::kFrozen, "redone");
        // Thaws the synth again, so that the second pass starts from the same state as the first.
        ASSERT_TRUE(document.history.Undo());
        document.history.Clear();
    }
}

TEST_F(FreezeSynthsTest, FullThawReloadsTheSynthAndUndoFreezesItAgain) {
    config.freeMem = 1;
    SelectPlayers();
    ASSERT_TRUE(RunFreezeSynths(selection.get()));
    // Selected anew because the freeze emptied the selection.
    SelectPlayers();
    ASSERT_TRUE(RunThawSynths(selection.get()));
    ExpectSynth(0, true, true, freeze::kNotFrozen, "thawed");
    ASSERT_TRUE(document.history.Undo());
    // Undoing the thaw has to unload the synth again too, since memory is freed on freezing in
    // this test.
    ExpectSynth(1, false, false, freeze::kFrozen, "thaw undone");
    ASSERT_TRUE(document.history.Redo());
    ExpectSynth(0, true, true, freeze::kNotFrozen, "thaw redone");
}

TEST_F(FreezeSynthsTest, KeepingThawThenQuickRefreezeSwitchWithoutRenderOrUndoEntry) {
    config.freeMem = 1;
    SelectPlayers();
    ASSERT_TRUE(RunFreezeSynths(selection.get()));
    const std::int32_t entries = document.history.GetCount();
    SelectPlayers();
    // FALSE asks for the thaw that keeps the rendered clip. The command does not enter the
    // history, so the test owns it.
    std::unique_ptr<CCmdThawSynths> thaw(CCmdThawSynths::Create(selection.get(), FALSE));
    ASSERT_NE(thaw, nullptr);
    ExpectSynth(2, true, true, freeze::kUnfrozen, "kept");
    renders.clear();
    SelectPlayers();
    std::unique_ptr<CCmdFreezeSynths> refreeze(CCmdFreezeSynths::Create(selection.get(), FALSE));
    ASSERT_NE(refreeze, nullptr);
    // The kept clip is used again, so freezing a second time calls no renderer.
    EXPECT_TRUE(renders.empty());
    ExpectSynth(1, false, false, freeze::kFrozen, "refrozen");
    // One unload from the first freeze and one from the second; the thaw in between had loaded the
    // synth again.
    EXPECT_EQ(rack.unloads, 2);
    EXPECT_EQ(document.history.GetCount(), entries);
}

TEST_F(FreezeSynthsTest, HiddenMidiStripsShowAgainOnUndoWhateverTheOption) {
    Hide(TRUE);
    SelectPlayers();
    ASSERT_TRUE(RunFreezeSynths(selection.get()));
    EXPECT_EQ(strips.calls, (std::vector<FsStrips::Call>{{0, kMidiId, false}}));
    // The strips of this project's track view.
    EXPECT_EQ(strips.documents, (std::vector<IProjectDocument*>{GetDocFromSeq(seq)}));
    EXPECT_EQ(document.notices.back(), (std::pair<std::int32_t, std::intptr_t>{20, -1}));
    // Switched off before the undo, so the strip can come back only because the command remembers
    // hiding it, not because the option says so.
    Hide(FALSE);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(strips.calls.back(), (FsStrips::Call{0, kMidiId, true}));
}

TEST_F(FreezeSynthsTest, ASynthPlayedByTwoSynthTracksFreezesEachTrackOnceAndTheSynthOnce) {
    CTrack* second = SynthTrack(kSecondSynthId);
    config.freeMem = 1;
    SelectPlayers();
    // Added by hand, since SelectPlayers covers just the first synth track and the MIDI track.
    selection->SelectTrackId(kSecondSynthId, TRUE);
    ASSERT_TRUE(RunFreezeSynths(selection.get()));
    std::vector<std::int32_t> rendered;
    for (const auto& r : renders)
        rendered.push_back(r.first);
    EXPECT_EQ(rendered, (std::vector<std::int32_t>{kSynthId, kSecondSynthId}));
    // Two tracks were frozen, but they share one synth, which must be unloaded once.
    EXPECT_EQ(rack.unloads, 1);
    EXPECT_EQ(second->GetStrip().freezeState, freeze::kFrozen);
}

TEST_F(FreezeSynthsTest, AFailingRenderRevertsTheTracksAndLeavesTheSynthOn) {
    // Replaces the fixture's renderer with one that fails and leaves out untouched, so there is no
    // clip or record to keep.
    SetFreezeRangeRenderer([](CSelection*, CTrack*, BOOL, FreezeRenderResult*) { return FALSE; });
    SelectPlayers();
    EXPECT_FALSE(RunFreezeSynths(selection.get()));
    // The synth must not be switched off or unloaded after a failed render, or its tracks would
    // fall silent with no clip in its place.
    ExpectSynth(0, true, true, freeze::kNotFrozen, "failed");
    EXPECT_EQ(document.history.GetCount(), 0);
}

}  // namespace
