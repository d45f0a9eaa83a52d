// Freezing and thawing audio tracks on a project of real wave clips: the
// state routines over clip flags, strip states and the track bus's effects
// switch; the full thaw deleting every sounding frozen clip as one undo step
// (undone and redone); the keeping thaw and the quick refreeze switching
// between kept frozen audio and live audio without an undo entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/aud_effects_bin.h"
#include "interfaces/fx_chain.h"
#include "model/seq/strip.h"
#include "model/streams/clip.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_state.h"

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
    HRESULT EnableBuiltInEq(BOOL on) override {
        eqOn = on ? 1 : 0;
        return S_OK;
    }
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

class FreezeThawTest : public aud_cmd_test::AudCommandFixture {
protected:
    static constexpr std::int32_t kAudioId = 10;
    static constexpr std::int32_t kOtherId = 11;

    void SetUp() override {
        AudCommandFixture::SetUp();
        Wave("a.wav", 1, 4410, [](std::int64_t i) { return std::int32_t(i % 300); });
        topology()->answerNodes = true;
        audio = AudioTrack(kAudioId, u"Audio");
        ASSERT_NE(audio, nullptr);
        Bus(kAudioId);
    }
    vexil_test::FakeTopologyManager* topology() { return documents->topologies.front(); }
    FreezeFakeChain& Bus(std::int32_t id) {
        FreezeFakeChain& chain = chains[id];
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology()->GetBus(id, &bus), S_OK);
        static_cast<vexil_test::FakeTopologyManager::FakeBus*>(bus)->fxChain = &chain;
        return chain;
    }
    static bool Muted(CStream* stream) {
        return stream->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag) != 0;
    }
    static GUID IdOf(CStream* stream) {
        GUID id{};
        EXPECT_EQ(stream->GetClipPtr()->GetGuid(&id), S_OK);
        return id;
    }
    std::int32_t StreamCount() { return audio->GetStreamCount(); }
    bool OnTrack(CStream* stream) {
        for (std::int32_t i = 0; i < audio->GetStreamCount(); ++i)
            if (audio->GetStreamAt(i) == stream)
                return true;
        return false;
    }
    // The track as a render would leave it frozen: its own clip silenced,
    // the rendered clip sounding, the effects bypassed and the EQ off.
    void FreezeByHand(CStream* live, CStream* rendered) {
        live->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag);
        rendered->GetClipPtr()->SetFlags(freeze::kFreezeMuteFlag, 0);
        SetTrackFrozen(audio, TRUE);
        ASSERT_EQ(audio->GetStrip().SetFreezeState(freeze::kFrozen), S_OK);
    }

    // The audio track's strip state and its bus's switches.
    void ExpectTrack(std::int32_t state, bool bypassed, int eqOn, const char* when) {
        EXPECT_EQ(audio->GetStrip().freezeState, state) << when;
        EXPECT_EQ(chains[kAudioId].bypassed != FALSE, bypassed) << when;
        EXPECT_EQ(chains[kAudioId].eqOn, eqOn) << when;
    }

    CTrack* audio = nullptr;
    std::map<std::int32_t, FreezeFakeChain> chains;
};

// The record sets of a command, open for the state routines.
struct FreezeTestRecords : CFreezeRecordSets {};

TEST_F(FreezeThawTest, ClipStatesFollowTheSetsAndStateTwoSoundsLikeStateZero) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    CStream* other = Clip(audio, "a.wav", 10000);
    other->GetClipPtr()->SetFlags(0, freeze::kFreezeMuteFlag | CClip::kMuted);
    FreezeTestRecords records;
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
    CTrack* midi = CTrack::CreateTrack(seq, kOtherId, 0, 1);
    ASSERT_NE(midi, nullptr);
    ASSERT_FALSE(midi->IsAudioTrack());
    topology()->tracks.push_back(kOtherId);
    FreezeFakeChain& midiChain = Bus(kOtherId);
    FreezeFakeChain& chain = chains[kAudioId];
    const std::set<std::int32_t> ids{kAudioId, kOtherId, 4711};

    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, freeze::kFrozen);
    EXPECT_EQ(audio->GetStrip().freezeState, 1);
    EXPECT_TRUE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, 0);
    EXPECT_EQ(midi->GetStrip().freezeState, 0);
    EXPECT_FALSE(midiChain.bypassed);
    EXPECT_EQ(midiChain.eqOn, -1);
    EXPECT_EQ(document.notices,
              (std::vector<vexil_test::FakeProjectDocument::Notice>{{15, kAudioId}, {6, kAudioId}}));

    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, freeze::kUnfrozen);
    EXPECT_EQ(audio->GetStrip().freezeState, 2);
    EXPECT_FALSE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, 1);
    // A state the strip refuses changes neither the switch nor the strip.
    chain.bypassed = TRUE;
    CFreezeRecordSets::ApplyTrackState(seq, &document, ids, 3);
    EXPECT_EQ(audio->GetStrip().freezeState, 2);
    EXPECT_TRUE(chain.bypassed);
    EXPECT_EQ(midiChain.eqOn, -1);
}

TEST_F(FreezeThawTest, ATrackWithoutAnAudioNodeIsLeftAlone) {
    FreezeFakeChain& chain = chains[kAudioId];
    topology()->answerNodes = false;
    SetTrackFrozen(audio, TRUE);
    EXPECT_FALSE(chain.bypassed);
    EXPECT_EQ(chain.eqOn, -1);
    SetTrackFrozen(nullptr, TRUE);
    topology()->answerNodes = true;
    SetTrackFrozen(audio, TRUE);
    EXPECT_TRUE(chain.bypassed);
}

TEST_F(FreezeThawTest, FullThawDeletesEverySoundingClipAsOneUndoStep) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    FreezeByHand(live, rendered);
    // A clip added to the frozen track after the freeze sounds too.
    CStream* later = Clip(audio, "a.wav", 12000);
    FreezeFakeChain& chain = chains[kAudioId];
    ASSERT_TRUE(chain.bypassed);

    ASSERT_TRUE(RunThawTracks(selection.get()));
    EXPECT_EQ(document.history.GetCount(), 1);
    EXPECT_TRUE(OnTrack(live));
    EXPECT_FALSE(OnTrack(rendered));
    EXPECT_FALSE(OnTrack(later));
    EXPECT_FALSE(Muted(live));
    ExpectTrack(0, false, 1, "thawed");
    EXPECT_TRUE(selection->IsEmpty()) << "the document's selection is cleared";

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

TEST_F(FreezeThawTest, KeepingThawThenRefreezeSwitchesBackWithoutRenderOrUndoEntry) {
    CStream* live = Clip(audio, "a.wav", 0);
    CStream* rendered = Clip(audio, "a.wav", 5000);
    FreezeByHand(live, rendered);
    const std::int32_t streams = StreamCount();
    const auto files = AudioFolder();

    CCmdThawTracks* keeping = CCmdThawTracks::Create(selection.get(), FALSE);
    ASSERT_NE(keeping, nullptr);
    delete keeping;
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(StreamCount(), streams);
    EXPECT_FALSE(Muted(live));
    EXPECT_TRUE(Muted(rendered));
    ExpectTrack(2, false, 1, "keeping thaw");

    // The menu's selection: the track over the whole project.
    selection->SelectTrack(kAudioId, TRUE, 0, static_cast<std::uint32_t>(-1));
    CCmdFreezeTracks* refreeze = CCmdFreezeTracks::CreateRefreeze(selection.get());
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

}  // namespace
