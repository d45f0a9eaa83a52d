// Freezing and thawing audio tracks on a project of real wave clips: the
// state routines over clip flags, strip states and the track bus's effects
// switch; the full thaw deleting every sounding frozen clip as one undo step
// (undone and redone); the keeping thaw and the quick refreeze switching
// between kept frozen audio and live audio without an undo entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "interfaces/aud_effects_bin.h"
#include "interfaces/fx_chain.h"
#include "interfaces/midi_out_ports.h"
#include "model/seq/seq_services.h"
#include "interfaces/effects_bin.h"
#include "model/seq/strip.h"
#include "model/streams/clip.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "tests/ui/commands/freeze_test_fakes.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "platform/com/variant.h"

namespace {

// A track bus's chain as the freeze switches it: the whole-chain bypass and
// the built-in EQ's on switch.
class FreezeFakeChain final : public IFxChain, public IAudEffectsBin {
public:
    BOOL bypassed = FALSE;
    int eqOn = -1;  // -1 never switched
    std::int32_t GetPlugInCount() override { return 2; }
    BOOL IsBypassed() override { return bypassed; }
    void SetBypassed(BOOL b) override { bypassed = b; }
    // Stores 1 or 0, so the initial -1 still tells a chain that was never switched from one whose
    // EQ was turned off.
    HRESULT EnableBuiltInEq(BOOL on) override {
        eqOn = on ? 1 : 0;
        return S_OK;
    }
    // A chain never switched (-1) also reports its EQ as off; only an explicit switch-on makes
    // this FALSE.
    BOOL IsBuiltInEqOff() override { return eqOn != 1; }
    HRESULT GetEqProxy(IEqProxy**) override { return E_NOTIMPL; }
    HRESULT GetEqFilter(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetEqPosition(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetEqPosition(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT SetParamsAdvised(BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamName(std::int32_t, std::uint32_t, WCHAR*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValue(std::int32_t, std::uint32_t, float*) override { return E_NOTIMPL; }
    HRESULT GetParamText(std::int32_t, std::uint32_t, float, WCHAR*, std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT SetParamValue(std::int32_t, std::uint32_t, float, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT BeginEndCapture(std::int32_t, std::uint32_t, BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamGroup(std::int32_t, std::uint32_t, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT GetParamCount(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT IsSurround(BOOL*) override { return E_NOTIMPL; }
};

// Fixture with one audio track whose bus carries a fake chain. Tests put clips on the track, run
// the freeze or thaw routines, then read back three separate things: the freeze mute flag of the
// clips, the strip's freeze state and the chain's switches.
class FreezeThawTest : public aud_cmd_test::AudCommandUiFixture {
protected:
    static constexpr std::int32_t kAudioId = 10;
    static constexpr std::int32_t kOtherId = 11;

    void SetUp() override {
        // The base set-up comes first because the wave file, the topology and the track all build
        // on the documents it makes. The file is 4410 samples long, which is 0.1 s at 44100 Hz.
        AudCommandUiFixture::SetUp();
        Wave("a.wav", 1, 4410, [](std::int64_t i) { return std::int32_t(i % 300); });
        topology()->answerNodes = true;
        audio = AudioTrack(kAudioId, u"Audio");
        ASSERT_NE(audio, nullptr);
        Bus(kAudioId);
    }
    vexil_test::FakeTopologyManager* topology() { return documents->topologies.front(); }
    FreezeFakeChain& Bus(std::int32_t id) {
        // Creates the chain on first use. The bus gets a plain pointer to it, which stays valid
        // when more tracks are added because a std::map does not move its elements.
        FreezeFakeChain& chain = chains[id];
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology()->GetBus(id, &bus), S_OK);
        static_cast<vexil_test::FakeTopologyManager::FakeBus*>(bus)->fxChain = &chain;
        return chain;
    }
    static bool Muted(CStream* stream) {
        // Looks only at the mute the freeze sets; the user's own mute, CClip::kMuted, does not
        // count here.
        return stream->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag) != 0;
    }
    static GUID IdOf(CStream* stream) {
        GUID id{};
        EXPECT_EQ(stream->GetClipPtr()->GetGuid(&id), S_OK);
        return id;
    }
    std::int32_t StreamCount() { return audio->GetStreamCount(); }
    // Compares addresses and never follows the pointer passed in, so it can also be asked about a
    // stream that has left the track or been destroyed.
    bool OnTrack(CStream* stream) {
        for (std::int32_t i = 0; i < audio->GetStreamCount(); ++i)
            if (audio->GetStreamAt(i) == stream)
                return true;
        return false;
    }
    // The track as a render would leave it frozen: its own clip silenced,
    // the rendered clip sounding, the effects bypassed and the EQ off.
    void FreezeByHand(CStream* live, CStream* rendered) {
        // SetFlags takes the flags to clear first and the flags to set second: this line silences
        // the live clip, the next one makes the rendered clip sound.
        live->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag);
        rendered->GetClipPtr()->SetFlags(freeze::kFreezeMuteFlag, 0);
        // This switches the bus's effects; the strip's own state is a separate value and is set on
        // the next line. Thaw tests need both to start from a consistent frozen track.
        SetTrackFrozen(audio, TRUE);
        ASSERT_EQ(audio->GetStrip().SetFreezeState(freeze::kFrozen), S_OK);
    }

    // The audio track's strip state and its bus's switches.
    void ExpectTrack(std::int32_t state, bool bypassed, int eqOn, const char* when) {
        // Failures are reported at these lines and not at the caller's, so `when` names the stage
        // that went wrong.
        EXPECT_EQ(audio->GetStrip().freezeState, state) << when;
        EXPECT_EQ(chains[kAudioId].bypassed != FALSE, bypassed) << when;
        EXPECT_EQ(chains[kAudioId].eqOn, eqOn) << when;
    }

    CTrack* audio = nullptr;
    std::map<std::int32_t, FreezeFakeChain> chains;
};

// The record sets of a command, open for the state routines.
struct FreezeTestRecords : CFreezeRecordSets {};

// Only state 1 silences the live clips and lets the frozen ones sound. States 2 and 0, and even
// the unnamed 7, do the reverse, and returning to 1 after 0 shows that the switch works repeatedly
// in both directions.
TEST_F(FreezeThawTest, ClipStatesFollowTheSetsAndStateTwoSoundsLikeStateZero) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    CStream* other = Clip(audio, "a.wav", 10000);
    // Starts with both mutes set, so a routine that cleared flags on clips outside its sets would
    // be noticed.
    other->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag | CClip::kMuted);
    FreezeTestRecords records;
    // The streams say which clips are visited, while the two GUID sets filled below decide how
    // each one is treated. `other` is visited but belongs to neither set.
    records.SourceStreams = {live, rendered, other};
    records.LiveClips.insert(IdOf(live));
    records.FrozenClips.insert(IdOf(rendered));
    struct Expect {
        std::int32_t state;
        bool liveMuted, renderedMuted;
    };
    for (const Expect e : {Expect{1, true, false}, Expect{2, false, true}, Expect{0, false, true},
                           Expect{1, true, false}, Expect{7, false, true}}) {
        records.ApplyClipState(e.state);
        EXPECT_EQ(Muted(live), e.liveMuted) << e.state;
        EXPECT_EQ(Muted(rendered), e.renderedMuted) << e.state;
        // A clip in neither set keeps its flags, the user's mute included.
        EXPECT_TRUE(Muted(other)) << e.state;
        EXPECT_TRUE(other->GetClipPtr()->TestFlags(CClip::kMuted)) << e.state;
    }
}

TEST_F(FreezeThawTest, TrackStatesSwitchAudioTracksOnlyAndPassOverUnknownIds) {
    // Port 0 gives a MIDI track here, whereas the synth tracks further down are created with port
    // -1. The assertion on IsAudioTrack guards that assumption.
    CTrack* midi = CTrack::CreateTrack(seq, kOtherId, 0, 1);
    ASSERT_NE(midi, nullptr);
    ASSERT_FALSE(midi->IsAudioTrack());
    topology()->tracks.push_back(kOtherId);
    FreezeFakeChain& midiChain = Bus(kOtherId);
    FreezeFakeChain& chain = chains[kAudioId];
    // One audio track, one MIDI track and an id that belongs to no track: only the first may
    // change, and the last must not stop the loop.
    const std::set<std::int32_t> ids{kAudioId, kOtherId, 4711};

    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, freeze::kFrozen);
    EXPECT_EQ(audio->GetStrip().freezeState, 1);
    EXPECT_TRUE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, 0);
    EXPECT_EQ(midi->GetStrip().freezeState, 0);
    EXPECT_FALSE(midiChain.bypassed);
    EXPECT_EQ(midiChain.eqOn, -1);
    // The whole list is compared, so the order of the two notices matters, and an additional one
    // for the MIDI track or for the unknown id would fail the test.
    EXPECT_EQ(document.notices,
              (std::vector<vexil_test::FakeProjectDocument::Notice>{{15, kAudioId}, {6, kAudioId}}));

    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, freeze::kUnfrozen);
    EXPECT_EQ(audio->GetStrip().freezeState, 2);
    EXPECT_FALSE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, 1);
    // A state the strip refuses changes neither the switch nor the strip.
    chain.bypassed = TRUE;
    // The strip is in state 2 and the bypass was just set by hand to the opposite of what that
    // state left. Had the refused state 3 still reached the chain as an unfreeze, the bypass would
    // have been cleared.
    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, 3);
    EXPECT_EQ(audio->GetStrip().freezeState, 2);
    EXPECT_TRUE(chain.bypassed);
    // Still -1 after three calls: the MIDI track's EQ was not even switched to the value it
    // already had.
    EXPECT_EQ(midiChain.eqOn, -1);
}

// Without a node there is no chain to reach, so the call has to end quietly. Repeating it with
// nodes answered proves that the missing node, and not something else in the set-up, held the
// switch back.
TEST_F(FreezeThawTest, ATrackWithoutAnAudioNodeIsLeftAlone) {
    FreezeFakeChain& chain = chains[kAudioId];
    topology()->answerNodes = false;
    SetTrackFrozen(audio, TRUE);
    EXPECT_FALSE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, -1);
    // A null track is accepted and ignored; reaching the next line is the check.
    SetTrackFrozen(nullptr, TRUE);
    topology()->answerNodes = true;
    SetTrackFrozen(audio, TRUE);
    EXPECT_TRUE(chain.bypassed);
}

// The full thaw removes what sounds on the frozen track, not merely what the freeze rendered,
// which is why the later clip goes as well. Undo and redo must carry the clips, the mute flags,
// the strip and the chain together.
TEST_F(FreezeThawTest, FullThawDeletesEverySoundingClipAsOneUndoStep) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    FreezeByHand(live, rendered);
    // A clip added to the frozen track after the freeze sounds too.
    CStream* later = Clip(audio, "a.wav", 12000);
    FreezeFakeChain& chain = chains[kAudioId];
    // Makes sure the chain really was switched beforehand; otherwise the unbypassed state expected
    // after the thaw would prove nothing.
    ASSERT_TRUE(chain.bypassed);

    ASSERT_TRUE(RunThawTracks(selection.get()));
    // Two clips are deleted and several states change, yet the history grows by a single entry.
    EXPECT_EQ(document.history.GetCount(), 1);
    EXPECT_TRUE(OnTrack(live));
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_FALSE(OnTrack(later));
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "thawed");
    EXPECT_TRUE(selection->IsEmpty()) << "the document's selection is cleared";

    // Undo must bring back the same stream objects, since OnTrack compares addresses.
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(OnTrack(rendered));
    EXPECT_TRUE(OnTrack(later));
    EXPECT_TRUE(Muted(live));
    EXPECT_FALSE(Muted(rendered));
    ExpectTrack(1, true, 0, "undone");

    ASSERT_TRUE(document.history.Redo());
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_FALSE(OnTrack(later));
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "redone");
}

// With no sounding clip left there is nothing to delete, but the thaw must still release the live
// clip, reset the strip and the chain, and leave an entry that undo and redo can replay.
TEST_F(FreezeThawTest, AFrozenTrackWhoseFrozenAudioWasDeletedStillThaws) {
    CStream* live = Clip(audio, "a.wav", 0);
    live->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag);
    SetTrackFrozen(audio, TRUE);
    ASSERT_EQ(audio->GetStrip().SetFreezeState(freeze::kFrozen), S_OK);

    ASSERT_TRUE(RunThawTracks(selection.get()));
    EXPECT_TRUE(OnTrack(live));
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "thawed");
    EXPECT_EQ(document.history.GetCount(), 1);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(Muted(live));
    ExpectTrack(1, true, 0, "undone");
    ASSERT_TRUE(document.history.Redo());
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "redone");
}

TEST_F(FreezeThawTest, KeepingThawThenRefreezeSwitchesBackWithoutRenderOrUndoEntry) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    FreezeByHand(live, rendered);
    // The stream count and the audio folder's contents are noted now, so that a render during the
    // refreeze would show up as a new stream or a new file.
    const std::int32_t streams = StreamCount();
    const auto files = AudioFolder();

    // Create already does the switching: the test only creates and deletes the command, then finds
    // the track thawed. It is not handed to the history, so the test deletes it, and the deletion
    // must not switch the track back.
    CCmdThawTracks* keeping = CCmdThawTracks::Create(selection.get(), FALSE);
    ASSERT_NE(keeping, nullptr);
    delete keeping;
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(StreamCount(), streams);
    EXPECT_FALSE(Muted(live));
    EXPECT_TRUE(Muted(rendered));
    // State 2, unlike the 0 of a full thaw, marks a live track whose frozen audio is still there
    // to return to.
    ExpectTrack(2, false, 1, "keeping thaw");

    // The menu's selection: the track over the whole project.
    selection->SelectTrack(kAudioId, TRUE, 0, static_cast<std::uint32_t>(-1));
    CCmdFreezeTracks* refreeze = CCmdFreezeTracks::Create(selection.get(), FALSE);
    ASSERT_NE(refreeze, nullptr);
    delete refreeze;
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(StreamCount(), streams);
    EXPECT_EQ(AudioFolder(), files) << "nothing rendered";
    EXPECT_TRUE(Muted(live));
    EXPECT_FALSE(Muted(rendered));
    ExpectTrack(1, true, 0, "refrozen");
    EXPECT_TRUE(selection->IsEmpty());
}

// Adds a fake renderer to the thaw fixture. It notes the range it is asked for, puts a stream
// holding one wave clip on the track and returns it with its undo record, so a complete freeze
// runs without a real bounce.
class FreezeRenderTest : public FreezeThawTest {
protected:
    // Range limits are in ticks. The defaulted comparison lets a test check the full list of
    // renders, order included, in one expectation.
    struct Rendered {
        std::int32_t track, from, thru;
        bool operator==(const Rendered&) const = default;
    };
    void SetUp() override {
        FreezeThawTest::SetUp();
        // The settings are reached by reference and outlive a single test, so they are reset both
        // here and in TearDown to keep one test's options out of the next.
        FREEZE_SETTINGS& settings = GetFreezeSettings();
        settings.Reset();
        SetFreezeRangeRenderer([this](CSelection* range, CTrack* track, BOOL, FreezeRenderResult* out) {
            // The request is noted before the failure check, so a failing render is counted too:
            // with failAt = 2 there are two entries in `renders` but one stream in `made`.
            renders.push_back({track->GetTrackId(), range->GetFrom().GetTick(), range->GetThru().GetTick()});
            if (static_cast<int>(renders.size()) == failAt)
                return FALSE;
            CStream* stream = CStream::CreateStream(track, -1, CStream::kTrackStream);
            std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
            CRegion block;
            EXPECT_EQ(block.BindToFile(AudioDoc(), SourcePath(renderedFile).c_str()), 1);
            clip->GetImp()->SetBlocks({block});
            CEvent wave(*clip);
            // The clip starts where the range starts, but its length comes from the file and not
            // from the range.
            wave.SetTime(range->GetFrom());
            EXPECT_EQ(stream->InsertEvent(0, wave), 1);
            out->newStream = stream;
            // The record begins in its done state, which matches a stream that is already on the
            // track.
            out->record = new freeze_test::RenderRecord(track, stream);
            made.push_back(stream);
            return TRUE;
        });
    }
    void TearDown() override {
        // The renderer captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        SetFreezeRangeRenderer(nullptr);
        GetFreezeSettings().Reset();
        FreezeThawTest::TearDown();
    }
    // `tail` is in seconds. The BOOL is passed as an explicit 32-bit integer variant, the form
    // used for the other on/off settings here.
    static void Options(double tail, BOOL single) {
        FREEZE_SETTINGS& settings = GetFreezeSettings();
        settings.FreezeTailDuration.SetValue(COleVariant(tail));
        settings.SingleBouncePerTrack.SetValue(COleVariant(static_cast<std::int32_t>(single), VT_I4));
    }
    std::int32_t TickAtSample(std::int32_t sample) const { return AtSample(sample).GetTick(); }

    std::vector<Rendered> renders;
    std::vector<CStream*> made;
    int failAt = 0;  // the render (1-based) that fails; 0 none
    std::string renderedFile = "a.wav";
};

// The clips cover samples 0 to 4410 and 88200 to 92610. A single bounce ignores the gap between
// them, and 5 s of tail (220500 samples) moves the end to sample 313110. One tick of difference is
// allowed for the conversion.
TEST_F(FreezeRenderTest, SingleBounceWithTailRendersOneRangeFromTheFirstClipToTheTailAfterTheLast) {
    Options(5.0, TRUE);
    CStream* first = Clip(audio, "a.wav", 0);
    CStream* second = Clip(audio, "a.wav", 88200);
    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].track, kAudioId);
    // A clip at tick 0 starts the range at 0, not a tick before.
    EXPECT_EQ(renders[0].from, 0);
    // The second clip ends 2.1 s in; the tail adds 5 s.
    EXPECT_NEAR(renders[0].thru, TickAtSample(88200 + 4410 + 5 * 44100), 1);
    EXPECT_TRUE(Muted(first));
    EXPECT_TRUE(Muted(second));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FALSE(Muted(made[0]));
    ExpectTrack(1, true, 0, "frozen");
    EXPECT_EQ(document.history.GetCount(), 1);
}

// The first two clips run from 44100 to 48510 and from 48510 to 52920, so they share one range,
// while the third, 441000 to 445410, gets its own. Each range opens one tick before its first
// clip.
TEST_F(FreezeRenderTest, WithoutTailOrSingleBounceEachGroupOfTouchingClipsRendersApart) {
    Options(0.0, FALSE);
    Clip(audio, "a.wav", 44100);
    Clip(audio, "a.wav", 44100 + 4410);  // touches the first
    Clip(audio, "a.wav", 441000);
    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    EXPECT_EQ(renders, (std::vector<Rendered>{
                           {kAudioId, TickAtSample(44100) - 1, TickAtSample(44100 + 2 * 4410)},
                           {kAudioId, TickAtSample(441000) - 1, TickAtSample(441000 + 4410)}}));
}

TEST_F(FreezeRenderTest, UndoGivesTheLiveTrackBackAndRedoTheFrozenOne) {
    CStream* live = Clip(audio, "a.wav", 0);
    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    ASSERT_EQ(made.size(), 1u);
    // The pointer stays usable after the undo because the render's record keeps the stream while
    // it is off the track.
    CStream* rendered = made[0];

    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "undone");
    ASSERT_TRUE(document.history.Redo());
    EXPECT_TRUE(OnTrack(rendered));
    EXPECT_FALSE(Muted(rendered));
    EXPECT_TRUE(Muted(live));
    ExpectTrack(1, true, 0, "redone");
}

// The clips lie far apart and single bounce is off, so there are two renders. The first succeeds
// and the second fails, after which the first one's stream must leave the track and no history
// entry may remain.
TEST_F(FreezeRenderTest, ARenderFailingHalfWayRevertsEveryRenderMade) {
    Options(0.0, FALSE);
    CStream* a = Clip(audio, "a.wav", 0);
    CStream* b = Clip(audio, "a.wav", 441000);
    failAt = 2;
    EXPECT_FALSE(RunFreezeTracks(selection.get()));
    EXPECT_EQ(renders.size(), 2u);
    ASSERT_EQ(made.size(), 1u);
    // The stream may already be destroyed with its record at this point, so only its address is
    // used.
    EXPECT_FALSE(OnTrack(made[0])) << "the first render was not taken back";
    EXPECT_FALSE(Muted(a));
    EXPECT_FALSE(Muted(b));
    // The EQ switch reads 1 and not the initial -1, because the revert actively switches the
    // effects back on.
    ExpectTrack(0, false, 1, "reverted");
    EXPECT_EQ(document.history.GetCount(), 0);
}

TEST_F(FreezeRenderTest, WithoutARendererNothingFreezesAndNoEntryIsMade) {
    SetFreezeRangeRenderer(nullptr);
    CStream* live = Clip(audio, "a.wav", 0);
    const std::int32_t streams = StreamCount();
    EXPECT_FALSE(RunFreezeTracks(selection.get()));
    EXPECT_EQ(StreamCount(), streams);
    EXPECT_FALSE(Muted(live));
    // Checks the strip alone, which leaves open whether the chain's EQ switch was touched on the
    // way.
    EXPECT_EQ(audio->GetStrip().freezeState, 0);
    EXPECT_EQ(document.history.GetCount(), 0);
}

// 0.2 s of sound, 0.3 s of low noise, 0.2 s of sound.
constexpr std::int32_t kFreezeSound = 8820;
constexpr std::int32_t kFreezeQuiet = 13230;
// Flips the sign on every sample, giving a level of 10000 in the loud parts and 10 from sample
// 8820 up to, but not including, 22050.
std::int32_t FreezeSoundQuietSound(std::int64_t i) {
    const bool quiet = i >= kFreezeSound && i < kFreezeSound + kFreezeQuiet;
    return (i % 2 ? -1 : 1) * (quiet ? 10 : 10000);
}

// The cut happens after the render and inside the same command, so one undo has to remove the
// pieces and one redo has to restore them.
TEST_F(FreezeRenderTest, SilenceIsRemovedFromTheRenderedClipWithinTheSameUndoStep) {
    Wave("sqs.wav", 1, 2 * kFreezeSound + kFreezeQuiet, FreezeSoundQuietSound);
    renderedFile = "sqs.wav";
    FREEZE_SETTINGS& settings = GetFreezeSettings();
    settings.RemoveSilence.SetValue(COleVariant(std::int32_t{TRUE}, VT_I4));
    settings.RemoveSilenceSettings->EnsureDefaults();
    settings.RemoveSilenceSettings->hold.SetValue(COleVariant(std::int32_t{10}, VT_I4));
    settings.RemoveSilenceSettings->lookAhead.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    settings.RemoveSilenceSettings->splitClips.SetValue(COleVariant(std::int32_t{TRUE}, VT_I4));
    CStream* live = Clip(audio, "a.wav", 0);

    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    // Switched off before the undo and redo below, which therefore have to replay the recorded
    // step and cannot depend on the current setting.
    settings.RemoveSilence.SetValue(COleVariant(std::int32_t{FALSE}, VT_I4));
    ASSERT_EQ(made.size(), 1u);
    // Splitting replaces the rendered stream with new ones, so the original stream is no longer on
    // the track.
    EXPECT_FALSE(OnTrack(made[0])) << "the rendered clip was not cut apart";
    // The live clip and the two sounding pieces; the quiet stretch is gone.
    std::int32_t pieces = 0, frames = 0;
    for (std::int32_t i = 0; i < audio->GetStreamCount(); ++i) {
        CStream* stream = audio->GetStreamAt(i);
        if (stream == live)
            continue;
        ++pieces;
        frames += ClipAt(stream)->GetLength();
        EXPECT_FALSE(Muted(stream));
    }
    EXPECT_EQ(pieces, 2);
    // The full file has 30870 frames and the limit is 17640 + 6615 = 24255. More than half of the
    // quiet stretch must be gone, with room left for the margins kept around the sound.
    EXPECT_LT(frames, 2 * kFreezeSound + kFreezeQuiet / 2);
    EXPECT_TRUE(Muted(live));
    EXPECT_EQ(document.history.GetCount(), 1);

    ASSERT_TRUE(document.history.Undo());
    // One stream is the live clip alone; the three after redo are the live clip and both pieces.
    EXPECT_EQ(StreamCount(), 1);
    EXPECT_TRUE(OnTrack(live));
    EXPECT_FALSE(Muted(live));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(StreamCount(), 3);
    EXPECT_TRUE(Muted(live));
}

// MIDI tracks have no audio of their own to bounce: the ranges of their notes are passed on to the
// track that sounds their synth, and that track is rendered once per range.
TEST_F(FreezeRenderTest, MidiRangesReachTheSynthTrackWhichRendersWithItsMidiTracks) {
    Options(0.0, FALSE);
    // Both fakes register themselves when constructed and unregister when destroyed, so they must
    // stay in scope for the whole freeze.
    freeze_test::SynthPorts ports;
    freeze_test::SynthBins bins;
    constexpr std::int32_t kSynthId = 20, kMidiId = 30, kLateMidiId = 5;
    documents->topologies.front()->tracks.push_back(kSynthId);
    CTrack* synth = CTrack::CreateTrack(seq, kSynthId, -1, 1);
    ASSERT_NE(synth, nullptr);
    bins.synthTracks.push_back(synth);
    // Checks the precondition: the track counts as a synth track through the bin that now lists
    // it. Otherwise the ranges would have nowhere to go.
    ASSERT_TRUE(IsFreezeSynthTrack(synth));
    // One MIDI track visited before the synth track (higher id), one after.
    auto midiClip = [&](std::int32_t id, std::int32_t tick) {
        documents->topologies.front()->tracks.push_back(id);
        // Port 3 is the one SynthPorts reports as playing the synth class, which ties this track
        // to the synth track.
        CTrack* midi = CTrack::CreateTrack(seq, id, 3, 1);
        EXPECT_NE(midi, nullptr);
        CStream* stream = CStream::CreateStream(midi, 0, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        note.SetTick(tick);
        EXPECT_EQ(stream->InsertEvent(0, note), 1);
        EXPECT_TRUE(selection->SelectEvent(stream, 0));
        selection->SelectTrackId(id, TRUE);
        CXTime first, last;
        stream->GetContentRange(&first, &last, 1);
        // The expected range follows the same rule as for audio clips: it opens one tick before
        // the content and closes where the content ends.
        return std::make_pair(first.GetTick() - 1, last.GetTick());
    };
    const auto early = midiClip(kMidiId, 960);
    const auto late = midiClip(kLateMidiId, 96000);
    selection->SelectTrackId(kSynthId, TRUE);
    std::vector<bool> midiSelected;
    // Replaces the fixture's renderer with one that succeeds without delivering a stream or a
    // record, which is enough to reach the frozen state. It captures locals by reference, so it
    // may be called only while this test body runs.
    SetFreezeRangeRenderer([&](CSelection* range, CTrack* track, BOOL, FreezeRenderResult*) {
        renders.push_back({track->GetTrackId(), range->GetFrom().GetTick(), range->GetThru().GetTick()});
        // Both MIDI tracks must be selected for each range, not just the one whose notes produced
        // it.
        midiSelected.push_back(range->IsTrackSelected(kMidiId) && range->IsTrackSelected(kLateMidiId));
        return TRUE;
    });
    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    // Only the synth track renders, each range with its MIDI tracks.
    EXPECT_EQ(renders, (std::vector<Rendered>{{kSynthId, early.first, early.second},
                                              {kSynthId, late.first, late.second}}));
    EXPECT_EQ(midiSelected, (std::vector<bool>{true, true}));
    EXPECT_EQ(synth->GetStrip().freezeState, 1);
}

// A synth track whose synth is a ReWire device renders the whole project in
// one range, from 0 to the project's end plus the tail, however little of it
// the MIDI tracks cover.
TEST_F(FreezeRenderTest, AReWireSynthTrackRendersTheWholeProjectInOneRange) {
    // Single bounce is off, so the single range expected below comes from the device and not from
    // this option.
    Options(5.0, FALSE);
    freeze_test::SynthPorts ports;
    freeze_test::SynthBins bins;
    freeze_test::SynthRack rack;
    freeze_test::ReWireSynthObject device;
    // The rack now hands out the device in place of its plain object, which answers no interface,
    // so the freeze can recognise the ReWire synth.
    rack.instance = &device;
    AudioDoc()->SetSynthRack(&rack);
    constexpr std::int32_t kSynthId = 20, kMidiId = 30, kLongMidiId = 31;
    documents->topologies.front()->tracks.push_back(kSynthId);
    CTrack* synth = CTrack::CreateTrack(seq, kSynthId, -1, 1);
    ASSERT_NE(synth, nullptr);
    bins.synthTracks.push_back(synth);
    // Only creates the track and its note; selecting is left to the caller, because the long track
    // has to stay unselected.
    auto midiNote = [&](std::int32_t id, std::int32_t tick) {
        documents->topologies.front()->tracks.push_back(id);
        CTrack* midi = CTrack::CreateTrack(seq, id, 3, 1);
        EXPECT_NE(midi, nullptr);
        CStream* stream = CStream::CreateStream(midi, 0, CStream::kTrackStream);
        CEvent note(CEvent::NOTE);
        note.SetTick(tick);
        EXPECT_EQ(stream->InsertEvent(0, note), 1);
        return stream;
    };
    // The synth plays one early note; an unselected track makes the project long.
    CStream* played = midiNote(kMidiId, 960);
    EXPECT_TRUE(selection->SelectEvent(played, 0));
    selection->SelectTrackId(kMidiId, TRUE);
    midiNote(kLongMidiId, 192000);
    selection->SelectTrackId(kSynthId, TRUE);
    // Read after both notes exist, since the late note is what sets the project's end.
    const std::int32_t end = seq->GetEndTicks(0);
    ASSERT_GE(end, 192000);
    CXTime tail(seq->GetTimeServer(), end);
    // The tail is given in seconds, so the end has to be converted from ticks before 5.0 can be
    // added to it.
    tail.MakeSeconds();
    const double endSeconds = tail.GetSeconds();

    ASSERT_TRUE(RunFreezeTracks(selection.get()));
    // The rack is a local object, so the audio document must let go of it before the test ends.
    AudioDoc()->SetSynthRack(nullptr);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].track, kSynthId);
    EXPECT_EQ(renders[0].from, 0);
    // The tail in seconds after the end, read back at the project's rate.
    EXPECT_NEAR(renders[0].thru, TickAtSample(static_cast<std::int32_t>(std::lround((endSeconds + 5.0) * 44100))), 1);
    EXPECT_GT(renders[0].thru, end);
    EXPECT_EQ(synth->GetStrip().freezeState, 1);
    // The count starts at 1, and both GetSynth and a successful QueryInterface add to it. Being
    // back at 1 means each of those references was released.
    EXPECT_EQ(device.refs, 1u) << "the rack's synth was let go";
}

}  // namespace
