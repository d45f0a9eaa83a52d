// The mixer node: rounds (who has delivered, queues, start times, loops), and the gains of its
// pins with a scripted parameter collection: pass-through, 16-bit scaling, dezipper ramps,
// mute, resets, deferred silence, output and send modes, surround panning and fold-down.
#include "audio/graph/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/nodes/media_types.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_server.h"
#include "audio/graph/vu_meter_server.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_aud_param_collection.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/set_time_clock.h"

namespace {

using vexil_test::FakeAudParamCollection;
using vexil_test::FakeParamCollectionScope;

// Silence as the engine writes it: its zero-fill signal may be a tiny value rather than 0.
bool MixerTestIsSilent(const std::vector<float>& v) {
    for (float x : v)
        if (std::abs(x) > 1e-12f)
            return false;
    return true;
}

struct MixerDeleter {
    void operator()(CMixer* m) const { delete m; }
};
using MixerPtr = std::unique_ptr<CMixer, MixerDeleter>;

class MixerTest : public ::testing::Test {
protected:
    MixerPtr MakeMixer(std::uint32_t inputs, std::uint32_t inChannels = 2, std::uint32_t outChannels = 2,
                       std::uint32_t rate = 48000) {
        CMixer* raw = nullptr;
        EXPECT_EQ(CMixer::Create(&raw, nullptr), S_OK);
        MixerPtr mixer(raw);
        mixer->SetSampleRate(rate);
        mixer->SetOutputChannels(0, outChannels);
        for (std::uint32_t i = 0; i < inputs; ++i) {
            std::int32_t id = 0;
            EXPECT_EQ(mixer->AddInputStream(&id), S_OK);
            EXPECT_EQ(mixer->SetInputChannels(i, inChannels), S_OK);
            EXPECT_EQ(mixer->EnableInput(i, 1), S_OK);
        }
        return mixer;
    }

    // A float sample: `buffers` chained buffers, buffer k holding data[k] (interleaved).
    IMediaSample* Sample(const std::vector<std::vector<float>>& data) {
        IMediaSample* s = nullptr;
        EXPECT_EQ(GetSampleBuffer(&s, static_cast<std::uint32_t>(data.size()), "test"), S_OK);
        s->SetActualDataLength(static_cast<LONG>(data[0].size() * 4));
        float* p[5];
        std::uint32_t n = static_cast<std::uint32_t>(data.size());
        GetChainPointers(s, p, &n, nullptr);
        for (std::uint32_t k = 0; k < n; ++k)
            std::memcpy(p[k], data[k].data(), data[k].size() * 4);
        return s;
    }
    IMediaSample* Constant(std::uint32_t frames, float left, float right) {
        std::vector<float> v(frames * 2);
        for (std::uint32_t f = 0; f < frames; ++f) {
            v[2 * f] = left;
            v[2 * f + 1] = right;
        }
        return Sample({v});
    }
    void Put(CMixer& mixer, std::uint32_t index, IMediaSample* s) {
        EXPECT_EQ(mixer.PutInput(index, s), S_OK);
        s->Release();
    }
    // One round: every output float of every buffer.
    std::vector<std::vector<float>> Round(CMixer& mixer, HRESULT expect = S_OK) {
        IMediaSample* out = nullptr;
        EXPECT_EQ(mixer.GetOutput(0, &out), expect);
        std::vector<std::vector<float>> result;
        if (!out)
            return result;
        // Each member's own pointer, so that a pending silence is written out first.
        const std::size_t count = static_cast<std::size_t>(out->GetActualDataLength()) / 4;
        for (CAudMediaSample* member = CAudMediaSample::FromSample(out); member; member = member->ChainNext()) {
            BYTE* q = nullptr;
            member->GetPointer(&q);
            const float* f = reinterpret_cast<const float*>(q);
            result.emplace_back(f, f + count);
        }
        out->GetTime(&lastStart, &lastStop);
        lastDiscontinuity = out->IsDiscontinuity() == S_OK;
        outSample = out;
        out->Release();
        return result;
    }
    FakeAudParamCollection* InputParams(CMixer& mixer, std::uint32_t index) {
        return FakeParamCollectionScope::Of(mixer.Input(index)->Params());
    }
    static std::vector<IParamConnection*> Params(std::size_t n) { return std::vector<IParamConnection*>(n, nullptr); }

    node_test::EnginePool pool{96, 16384};
    FakeParamCollectionScope collections;
    vexil_test::FakeGraphEngineValues engine;
    REFERENCE_TIME lastStart = -1, lastStop = -1;
    bool lastDiscontinuity = false;
    IMediaSample* outSample = nullptr;  // identity only; released
};

// ---- rounds ----------------------------------------------------------------

TEST_F(MixerTest, RoundsWaitForEveryEnabledInput) {
    MixerPtr empty = MakeMixer(0);
    IMediaSample* out = nullptr;
    EXPECT_EQ(empty->GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(empty->GetOutput(0, nullptr), E_POINTER);
    EXPECT_EQ(empty->GetOutput(1, &out), E_INVALIDARG);
    EXPECT_EQ(empty->AddOutputStream(nullptr), E_FAIL);
    EXPECT_EQ(empty->RemoveOutputStream(0), E_FAIL);

    MixerPtr mixer = MakeMixer(2);
    EXPECT_EQ(mixer->PutInput(0, nullptr), E_POINTER);
    IMediaSample* stray = Constant(4, 1, 1);
    EXPECT_EQ(mixer->PutInput(2, stray), E_INVALIDARG);
    stray->Release();
    Put(*mixer, 0, Constant(4, 1, 2));
    Round(*mixer, S_FALSE);
    EXPECT_EQ(mixer->PendingCount(), 1u);
    Put(*mixer, 1, Constant(4, 10, 20));
    const auto mixed = Round(*mixer);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0], (std::vector<float>{11, 22, 11, 22, 11, 22, 11, 22}));
    EXPECT_EQ(mixer->PendingCount(), 0u);
    EXPECT_FALSE(mixer->Input(0)->HasQueued());
    EXPECT_FALSE(mixer->Input(1)->HasQueued());
}

// More inputs than one mix group holds: the groups a delivery completes are summed at once,
// the rest when the round is mixed; either way every active input counts once per round.
TEST_F(MixerTest, ALargeMixerSumsItsGroupsIntoOneRound) {
    constexpr std::uint32_t kInputs = 2 * CMixer::kMixGroupSize + 5;
    constexpr std::uint32_t kNone = kInputs;
    MixerPtr mixer = MakeMixer(kInputs);
    ASSERT_EQ(mixer->MixGroupCount(), 3u);
    // Active input i carries (i + 1, -(i + 1)) times the round's scale: whole numbers, so any
    // order of addition gives the same floats.
    auto putAll = [&](float scale, std::uint32_t skip) {
        for (std::uint32_t i = 0; i < kInputs; ++i)
            if (i != skip && mixer->Input(i)->active)
                Put(*mixer, i, Constant(4, scale * float(i + 1), -scale * float(i + 1)));
    };
    auto activeSum = [&](float scale) {
        float total = 0;
        for (std::uint32_t i = 0; i < kInputs; ++i)
            total += mixer->Input(i)->active ? scale * float(i + 1) : 0.0f;
        return total;
    };
    // The last input enabled heads the list: holding back input 0 leaves the last group
    // incomplete while the first two are summed as they complete.
    putAll(1, 0);
    Round(*mixer, S_FALSE);
    EXPECT_EQ(mixer->PendingCount(), kInputs - 1);
    EXPECT_FALSE(mixer->AllInputsQueued());
    Put(*mixer, 0, Constant(4, 1, -1));
    EXPECT_TRUE(mixer->AllInputsQueued());
    const auto mixed = Round(*mixer);
    ASSERT_EQ(mixed.size(), 1u);
    std::vector<float> expected;
    for (int f = 0; f < 4; ++f)
        expected.insert(expected.end(), {activeSum(1), -activeSum(1)});
    EXPECT_EQ(mixed[0], expected);
    EXPECT_EQ(mixer->PendingCount(), 0u);

    // Two rounds queued on every input before either is mixed: no delivery completes a group
    // for the second round, which the mix sums itself.
    // The groups stand complete again as the first round's samples go.
    EXPECT_FALSE(mixer->AllInputsQueued());
    putAll(2, kNone);
    putAll(3, kNone);
    EXPECT_EQ(Round(*mixer)[0][0], activeSum(2));
    EXPECT_EQ(mixer->PendingCount(), kInputs);
    EXPECT_TRUE(mixer->AllInputsQueued());
    EXPECT_EQ(Round(*mixer)[0][1], -activeSum(3));
    EXPECT_EQ(mixer->PendingCount(), 0u);
    EXPECT_FALSE(mixer->AllInputsQueued());

    // A group summed before one of its inputs is switched off is summed again without it (the
    // groups shift along the shorter list).
    putAll(1, 1);
    ASSERT_EQ(mixer->EnableInput(30, 0), S_OK);
    EXPECT_EQ(mixer->MixGroupCount(), 3u);
    Round(*mixer, S_FALSE);
    Put(*mixer, 1, Constant(4, 2, -2));
    EXPECT_EQ(Round(*mixer)[0][0], activeSum(1));

    // A pause throws the partial sums away with the queues.
    putAll(5, 0);
    Put(*mixer, 0, Constant(4, 5, -5));
    ASSERT_TRUE(mixer->AllInputsQueued());
    ASSERT_EQ(mixer->Pause(), S_OK);
    EXPECT_EQ(mixer->PendingCount(), 0u);
    EXPECT_FALSE(mixer->AllInputsQueued());
    putAll(1, kNone);
    EXPECT_EQ(Round(*mixer)[0][0], activeSum(1));

    // Down to one group's worth of inputs, the mixer sums in one run again, and the samples
    // queued while it had groups still count.
    putAll(1, kInputs - 1);
    for (std::uint32_t i = 0; i < 24; ++i)
        ASSERT_EQ(mixer->EnableInput(i, 0), S_OK);
    EXPECT_EQ(mixer->MixGroupCount(), 0u);
    EXPECT_EQ(mixer->PendingCount(), mixer->ActiveCount() - 1);
    Put(*mixer, kInputs - 1, Constant(4, float(kInputs), -float(kInputs)));
    EXPECT_EQ(Round(*mixer)[0][1], -activeSum(1));
    putAll(1, kNone);
    EXPECT_EQ(Round(*mixer)[0][1], -activeSum(1));
}

TEST_F(MixerTest, QueuedSamplesWaitForLaterRounds) {
    MixerPtr mixer = MakeMixer(2);
    Put(*mixer, 0, Constant(4, 1, 1));
    Put(*mixer, 0, Constant(4, 2, 2));
    Put(*mixer, 1, Constant(4, 0, 0));
    EXPECT_EQ(mixer->PendingCount(), 2u);
    EXPECT_EQ(Round(*mixer)[0][0], 1.0f);
    EXPECT_EQ(mixer->PendingCount(), 1u);  // input 0 still holds one
    EXPECT_TRUE(mixer->Input(0)->HasQueued());
    Round(*mixer, S_FALSE);
    Put(*mixer, 1, Constant(4, 0, 0));
    EXPECT_EQ(Round(*mixer)[0][0], 2.0f);
    EXPECT_EQ(mixer->PendingCount(), 0u);
}

TEST_F(MixerTest, RemovingAnInputReleasesItsQueue) {
    MixerPtr mixer = MakeMixer(2);
    IMediaSample* kept = Constant(4, 1, 1);
    Put(*mixer, 1, Constant(4, 5, 5));
    kept->AddRef();
    Put(*mixer, 0, kept);
    EXPECT_EQ(mixer->PendingCount(), 2u);
    std::int32_t id = 0;
    ASSERT_EQ(mixer->GetInputId(0, &id), S_OK);
    EXPECT_EQ(mixer->RemoveInputStream(12345), E_INVALIDARG);
    ASSERT_EQ(mixer->RemoveInputStream(id), S_OK);
    EXPECT_EQ(mixer->PendingCount(), 1u);
    EXPECT_EQ(mixer->ActiveCount(), 1u);
    EXPECT_EQ(kept->Release(), 0u);  // the mixer let its reference go
    EXPECT_EQ(Round(*mixer)[0][0], 5.0f);
}

TEST_F(MixerTest, StartTimeSetsEveryPinsPositionAndStampsTheOutput) {
    MixerPtr mixer = MakeMixer(2);
    ASSERT_EQ(mixer->SetStartTime(10'000'000), S_OK);
    EXPECT_EQ(mixer->Output()->NextPosition(), 48000);
    EXPECT_EQ(mixer->Input(0)->NextPosition(), 48000);
    EXPECT_EQ(mixer->Input(1)->NextPosition(), 48000);
    Put(*mixer, 0, Constant(64, 1, 1));
    Put(*mixer, 1, Constant(64, 1, 1));
    Round(*mixer);
    EXPECT_EQ(lastStart, 10'000'000);
    EXPECT_EQ(mixer->Input(0)->NextPosition(), 48064);
    Put(*mixer, 0, Constant(48, 1, 1));
    Put(*mixer, 1, Constant(48, 1, 1));
    Round(*mixer);
    EXPECT_EQ(lastStart, 48064LL * 10'000'000 / 48000);
    EXPECT_EQ(mixer->Output()->NextPosition(), 48112);
}

TEST_F(MixerTest, LoopsWrapFarPositionsInOneStepAndEmptyLoopsNotAtAll) {
    MixerPtr mixer = MakeMixer(1);
    engine.transportActive = true;
    engine.loopStart = 1000;
    engine.loopEnd = 1000;  // an empty loop wraps nothing
    ASSERT_EQ(mixer->SetStartTime(1'000'000), S_OK);  // 4800 frames
    Put(*mixer, 0, Constant(16, 1, 1));
    Round(*mixer);
    EXPECT_EQ(mixer->Input(0)->NextPosition(), 4816);
    EXPECT_FALSE(lastDiscontinuity);

    engine.loopStart = 960;
    engine.loopEnd = 1920;
    ASSERT_EQ(mixer->SetStartTime(1'000'000'100'000LL), S_OK);  // 4,800,000,480 frames ahead
    Put(*mixer, 0, Constant(16, 1, 1));
    Round(*mixer);
    EXPECT_TRUE(lastDiscontinuity);
    EXPECT_EQ(lastStart, 1440LL * 10'000'000 / 48000);  // 960 + (4,800,000,480 - 960) mod 960
    EXPECT_EQ(mixer->Input(0)->NextPosition(), 1456);
    // A block that crosses the loop end stops at it.
    ASSERT_EQ(mixer->SetStartTime(1910LL * 10'000'000 / 48000), S_OK);
    Put(*mixer, 0, Constant(16, 1, 1));
    Round(*mixer);
    EXPECT_EQ(mixer->Input(0)->NextPosition(), 1920);
}

// ---- gains -----------------------------------------------------------------

TEST_F(MixerTest, UnityStereoInputIsHandedOnItself) {
    MixerPtr mixer = MakeMixer(1);
    IMediaSample* in = Constant(8, 0.25f, -0.5f);
    in->AddRef();
    Put(*mixer, 0, in);
    const auto out = Round(*mixer);
    EXPECT_EQ(outSample, in);
    EXPECT_EQ(out[0][1], -0.5f);
    EXPECT_EQ(in->Release(), 0u);
    // With a second input the first one's sample carries the sum.
    MixerPtr two = MakeMixer(2);
    IMediaSample* a = Constant(8, 1, 1);
    a->AddRef();
    Put(*two, 0, a);
    Put(*two, 1, Constant(8, 2, 2));
    const auto sum = Round(*two);
    EXPECT_EQ(sum[0][0], 3.0f);
    a->Release();
}

TEST_F(MixerTest, SixteenBitInputsTakeTheInputGainAndPolarity) {
    MixerPtr mixer = MakeMixer(1);
    CMixerInput* pin = mixer->Input(0);
    pin->flags &= ~CMixerInput::kFloatSamples;
    pin->inputGain = 0.5;
    auto put16 = [&](std::int16_t value) {
        IMediaSample* s = nullptr;
        GetSampleBuffer(&s, 1, "test");
        s->SetActualDataLength(4 * 2 * 2);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        auto* v = reinterpret_cast<std::int16_t*>(p);
        for (int i = 0; i < 8; ++i)
            v[i] = value;
        Put(*mixer, 0, s);
    };
    MixBlock block;
    pin->ComputeGains(block, 2, 4, 0.0);
    EXPECT_EQ(block.gain0, 0.5 / 32768);
    EXPECT_EQ(block.gain1, 0.5 / 32768);
    put16(16384);
    EXPECT_EQ(Round(*mixer)[0], std::vector<float>(8, 0.25f));
    pin->flags &= ~CMixerInput::kPolarityNormal;
    pin->ComputeGains(block, 2, 4, 0.0);
    EXPECT_EQ(block.gain0, -0.5 / 32768);
    put16(16384);
    EXPECT_EQ(Round(*mixer)[0], std::vector<float>(8, -0.25f));
    // Float inputs already carry their track gain.
    pin->flags |= CMixerInput::kFloatSamples;
    pin->ComputeGains(block, 2, 4, 0.0);
    EXPECT_EQ(block.gain0, 1.0);
    EXPECT_EQ(block.unity, 1u);
}

// Main output of a stereo bus: volume 0, pan 1, mute 2.
class StereoMainTest : public MixerTest {
protected:
    void SetUp() override {
        mixer = MakeMixer(1, 2, 2, 44100);
        ASSERT_EQ(mixer->SetInputParams(Params(3), 0, kGainStereoMain), S_OK);
        params = InputParams(*mixer, 0);
        params->values = {1.0f, 0.5f, 0.0f};
        ASSERT_EQ(mixer->Pause(), S_OK);
    }
    std::vector<float> Left(std::uint32_t frames) {
        Put(*mixer, 0, Constant(frames, 1, 1));
        const auto out = Round(*mixer);
        std::vector<float> left;
        for (std::uint32_t f = 0; f < frames; ++f)
            left.push_back(out[0][2 * f]);
        return left;
    }
    MixerPtr mixer;
    FakeAudParamCollection* params = nullptr;
};

TEST_F(StereoMainTest, AGainDropRampsFor44FramesAt44100) {
    EXPECT_EQ(Left(128), std::vector<float>(128, 1.0f));
    params->values[0] = 0.1f;
    const std::vector<float> left = Left(128);
    EXPECT_GT(left[0], 0.9f);
    for (int f = 1; f < 44; ++f)
        EXPECT_LT(left[f], left[f - 1]) << f;
    EXPECT_GT(left[43], 0.1f);
    for (int f = 44; f < 128; ++f)
        EXPECT_FLOAT_EQ(left[f], 0.1f) << f;
    // The pin asked for volume 0, pan 1 and the last parameter as mute, on a stereo source.
    ASSERT_FALSE(params->calls.empty());
    const auto& call = params->calls.back();
    EXPECT_EQ(call.volume, 0);
    EXPECT_EQ(call.pan, 1);
    EXPECT_EQ(call.mute, 2);
    EXPECT_EQ(call.stereo, TRUE);
}

TEST_F(StereoMainTest, MuteAtHalfSilencesAndJustBelowDoesNot) {
    params->values[2] = 0.49f;
    EXPECT_EQ(Left(16), std::vector<float>(16, 1.0f));
    params->values[2] = 0.5f;
    ASSERT_EQ(mixer->Pause(), S_OK);
    EXPECT_TRUE(MixerTestIsSilent(Left(16)));
}

TEST_F(StereoMainTest, NoRampAfterAPause) {
    EXPECT_EQ(Left(64), std::vector<float>(64, 1.0f));
    params->values[0] = 0.1f;
    ASSERT_EQ(mixer->Pause(), S_OK);
    EXPECT_TRUE(mixer->Input(0)->ResetPending());
    for (float v : Left(64))
        EXPECT_FLOAT_EQ(v, 0.1f);
}

TEST_F(StereoMainTest, DeferredSilenceAddsNothingAndLeavesNoRamp) {
    EXPECT_EQ(Left(64), std::vector<float>(64, 1.0f));
    params->values[0] = 0.1f;
    IMediaSample* silent = Constant(64, 7, 7);
    ZeroFillMediaSample(silent, TRUE);
    Put(*mixer, 0, silent);
    EXPECT_TRUE(MixerTestIsSilent(Round(*mixer)[0]));
    EXPECT_DOUBLE_EQ(mixer->Input(0)->LastGains(0, 0).left, 0.1f);
    for (float v : Left(64))
        EXPECT_FLOAT_EQ(v, 0.1f);
}

TEST_F(StereoMainTest, AFailingReadGivesSilenceAndIsRecorded) {
    TakeLastAudioError();
    params->gainsResult = E_ACCESSDENIED;
    EXPECT_TRUE(MixerTestIsSilent(Left(16)));
    EXPECT_EQ(TakeLastAudioError(), E_ACCESSDENIED);
}

TEST_F(MixerTest, ParametersNeedACollection) {
    MixerPtr mixer = MakeMixer(1);
    {
        // Without a factory a pin has no collection: no parameter can be set.
        SetAudParamCollectionFactory(nullptr);
        MixerPtr bare = MakeMixer(1);
        EXPECT_EQ(bare->Input(0)->Params(), nullptr);
        EXPECT_EQ(bare->SetInputParams(Params(2), 0, kGainStereoMain), E_FAIL);
        EXPECT_EQ(bare->SetInputParams({}, 0, kGainStereoMain), S_OK);
        EXPECT_EQ(bare->Input(0)->gainMode, static_cast<std::uint32_t>(kGainStereoMain));
    }
    EXPECT_EQ(mixer->SetInputParams(Params(3), 1, kGainStereoMain), E_INVALIDARG);
    ASSERT_EQ(mixer->SetInputParams(Params(3), 0, kGainStereoMain), S_OK);
    EXPECT_EQ(mixer->Input(0)->ParamCount(), 3u);
    EXPECT_EQ(mixer->Inputs()[0].word2, static_cast<std::uint32_t>(kGainStereoMain));
    std::int32_t id = 0;
    mixer->GetInputId(0, &id);
    EXPECT_EQ(mixer->ClearPinParams(id), S_OK);
    EXPECT_EQ(mixer->ClearPinParams(id), S_FALSE);
    EXPECT_EQ(InputParams(*mixer, 0)->removed, 3);
    EXPECT_EQ(mixer->SetInputChannelGains(4, 1), E_INVALIDARG);
    ASSERT_EQ(mixer->SetInputChannelGains(0, 1), S_OK);
    EXPECT_TRUE(mixer->Input(0)->flags & CMixerInput::kChannelGains);
    EXPECT_EQ(mixer->Inputs()[0].word0, 1u);
    ASSERT_EQ(mixer->SetInputAlternatePan(0, 3), S_OK);
    EXPECT_TRUE(mixer->Input(0)->flags & CMixerInput::kAlternatePan);
    EXPECT_EQ(mixer->Inputs()[0].word1, 3u);
    EXPECT_EQ(mixer->SetSurroundConfig(nullptr), E_POINTER);
}

TEST_F(MixerTest, OutputModeFourMutesOneSide) {
    MixerPtr mixer = MakeMixer(1);
    ASSERT_EQ(mixer->SetOutputParams(Params(4), kGainOutRawPair), S_OK);
    auto* out = FakeParamCollectionScope::Of(mixer->Output()->Params());
    out->values = {0.5f, 0.75f, 0.0f, 1.0f};
    Put(*mixer, 0, Constant(8, 1, 1));
    auto result = Round(*mixer);
    for (int f = 0; f < 8; ++f) {
        EXPECT_FLOAT_EQ(result[0][2 * f], 0.5f);
        EXPECT_EQ(result[0][2 * f + 1], 0.0f);
    }
    // Bypassed parameters keep unit levels, but the mutes still count.
    ASSERT_EQ(mixer->SetOutputParamBypass(1), S_OK);
    mixer->Pause();
    Put(*mixer, 0, Constant(8, 1, 1));
    result = Round(*mixer);
    EXPECT_FLOAT_EQ(result[0][14], 1.0f);
    EXPECT_EQ(result[0][15], 0.0f);
}

// Sends of a stereo bus into a stereo destination: send level 0, send pan 1, output level 2,
// output pan 3, output mute 4.
TEST_F(MixerTest, SendModesCombineSendAndOutputLevels) {
    struct Case {
        std::uint32_t mode;
        bool channelGains, alternatePan, mute, sendRamps;
        float left, right;
        std::int32_t levelAsked;  // the level read with pan and mute
    };
    const Case cases[] = {
        {kGainStereoSend, false, false, false, false, 0.4f, 0.4f, 0},
        {kGainStereoSend, false, false, true, false, 0.0f, 0.0f, 0},
        {kGainStereoSend, false, true, false, false, 0.0f, 0.4f, 0},  // the output pan (right)
        {kGainStereoSend, false, false, false, true, 0.4f, 0.4f, 2},  // the output level ramps
        {kGainStereoSend, true, false, true, false, 0.5f, 0.5f, 0},   // send level and pan alone
        {kGainStereoSendSurroundMain, false, true, false, false, 0.4f, 0.4f, 0},
        {kGainStereoSendSurroundMain, true, false, false, false, 0.5f, 0.5f, 0},
    };
    for (const Case& c : cases) {
        MixerPtr mixer = MakeMixer(1);
        ASSERT_EQ(mixer->SetInputParams(Params(5), 0, c.mode), S_OK);
        mixer->SetInputChannelGains(0, c.channelGains);
        mixer->SetInputAlternatePan(0, c.alternatePan);
        FakeAudParamCollection* p = InputParams(*mixer, 0);
        p->values = {0.5f, 0.5f, 0.8f, 1.0f, c.mute ? 1.0f : 0.0f};
        if (c.sendRamps) {
            p->rampedIndex = 2;
            p->step = 1e-9;
        }
        mixer->Pause();
        MixBlock block;
        mixer->Input(0)->ComputeGains(block, 2, 16, 0.0);
        EXPECT_NEAR(block.gain0, c.left, 1e-6) << c.mode << c.channelGains << c.alternatePan << c.mute;
        EXPECT_NEAR(block.gain1, c.right, 1e-6) << c.mode << c.channelGains << c.alternatePan << c.mute;
        if (c.sendRamps) {
            EXPECT_NEAR(block.step0, 1e-9 * 0.5, 1e-15);
        }
        bool asked = false;
        for (const auto& call : p->calls)
            asked = asked || (!call.ramp && call.volume == c.levelAsked && call.pan >= 0);
        EXPECT_TRUE(asked) << c.mode;
        Put(*mixer, 0, Constant(16, 1, 1));
        const auto out = Round(*mixer);
        EXPECT_NEAR(out[0][30], c.left, 1e-6);
        EXPECT_NEAR(out[0][31], c.right, 1e-6);
    }
}

TEST_F(MixerTest, StereoIntoFiveOneMixesTwoMonoPasses) {
    MixerPtr mixer = MakeMixer(1, 2, 6);
    CSurroundConfig config;  // format 17
    ASSERT_EQ(mixer->SetSurroundConfig(&config), S_OK);
    ASSERT_EQ(mixer->SetInputParams(Params(8), 0, kGainStereoIntoSurround), S_OK);
    FakeAudParamCollection* p = InputParams(*mixer, 0);
    p->surround.angle = 0.5;  // front
    p->surround.focus = 1.0;
    p->surround.spread = 0.25;
    p->surround.lfeLevel = 0.0;
    p->surround.level = 0.5;
    mixer->Pause();
    Put(*mixer, 0, Constant(16, 1.0f, 2.0f));
    const auto out = Round(*mixer);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(p->surroundAsked.first, 1);
    EXPECT_EQ(p->surroundAsked.extra, 7);
    EXPECT_EQ(p->surroundAsked.fixedIndex, 6);
    // The left channel goes to 315 degrees (-180 × spread), the right one to 45.
    CSurroundConfig reference;
    std::vector<double> left(5), right(5);
    reference.ComputePanGains(315, 1.0, 0.5, 0, left.data(), 1);
    reference.ComputePanGains(45, 1.0, 0.5, 0, right.data(), 1);
    // Speaker order: centre (ch 2), right (1), back right (5), back left (4), left (0).
    const int channelOf[5] = {2, 1, 5, 4, 0};
    std::vector<double> want(6, 0.0);
    for (int i = 0; i < 5; ++i)
        want[channelOf[i]] = 0.5 * (left[i] * 1.0 + right[i] * 2.0);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_NEAR(out[ch / 2][8 + ch % 2], want[ch], 1e-6) << ch;
    EXPECT_GT(want[0], 0.0);
    EXPECT_GT(want[1], 0.0);
    EXPECT_EQ(want[2], 0.0);
    EXPECT_NEAR(out[1][1], 0.0f, 1e-12);  // LFE at level 0
    // Without a surround configuration the route is silent.
    MixerPtr bare = MakeMixer(1, 2, 6);
    ASSERT_EQ(bare->SetInputParams(Params(8), 0, kGainStereoIntoSurround), S_OK);
    Put(*bare, 0, Constant(16, 1.0f, 2.0f));
    for (const auto& buffer : Round(*bare))
        for (float v : buffer)
            EXPECT_NEAR(v, 0.0f, 1e-12);
}

// A mono source is panned as one point: its spread moves nothing, whatever its value, and the
// speakers get the pan-gain routine's gains at its angle (one pass, no split).
TEST_F(MixerTest, MonoIntoFiveOneIgnoresTheSpread) {
    EXPECT_EQ(SurroundPanPasses(1, 6), 1);
    EXPECT_EQ(SurroundPanPasses(2, 6), 2);
    EXPECT_EQ(SurroundPanPasses(2, 2), 1) << "stereo into stereo is no surround pan";
    CSurroundConfig reference;
    std::vector<double> gains(5);
    reference.ComputePanGains(72, 1.0, 0.5, 0, gains.data(), 0);
    const int channelOf[5] = {2, 1, 5, 4, 0};
    for (double spread : {0.0, 0.25, 0.5}) {
        SCOPED_TRACE(spread);
        MixerPtr mixer = MakeMixer(1, 1, 6);
        CSurroundConfig config;
        ASSERT_EQ(mixer->SetSurroundConfig(&config), S_OK);
        ASSERT_EQ(mixer->SetInputParams(Params(8), 0, kGainStereoIntoSurround), S_OK);
        FakeAudParamCollection* p = InputParams(*mixer, 0);
        p->surround.angle = 0.3;  // 72 degrees to the right
        p->surround.focus = 1.0;
        p->surround.spread = spread;
        p->surround.lfeLevel = 0.0;
        p->surround.level = 1.0;
        mixer->Pause();
        Put(*mixer, 0, Sample({std::vector<float>(16, 1.0f)}));
        const auto out = Round(*mixer);
        ASSERT_EQ(out.size(), 3u);
        std::vector<double> want(6, 0.0);
        for (int i = 0; i < 5; ++i)
            want[channelOf[i]] = gains[i];
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_NEAR(out[ch / 2][8 + ch % 2], want[ch], 1e-6) << ch;
    }
    EXPECT_GT(gains[1], 0.5) << "72 degrees lies between the front right and the back right";
}

TEST_F(MixerTest, FiveOneInputFoldsIntoAStereoBus) {
    MixerPtr mixer = MakeMixer(1, 6, 2);
    CSurroundConfig config;
    ASSERT_EQ(mixer->SetSurroundConfig(&config), S_OK);
    // FL 1, FR 0 | FC 1, LFE 0 | BL 0, BR 1
    std::vector<float> b0, b1, b2;
    for (int f = 0; f < 8; ++f) {
        b0.insert(b0.end(), {1, 0});
        b1.insert(b1.end(), {1, 0});
        b2.insert(b2.end(), {0, 1});
    }
    Put(*mixer, 0, Sample({b0, b1, b2}));
    const auto out = Round(*mixer);
    ASSERT_EQ(out.size(), 1u);
    const double norm = 1.0 / (0.707946 * 2 + 0.251189 + 1.0);
    for (int f = 0; f < 8; ++f) {
        EXPECT_NEAR(out[0][2 * f], norm + norm * 0.707946, 1e-6);
        EXPECT_NEAR(out[0][2 * f + 1], norm * 0.707946 * 2, 1e-6);
    }
}

TEST_F(MixerTest, MetersSeeEachInputBeforeAndAfterItsGains) {
    // A clock standing still, so that meters with a client count as active;
    // it outlives the mixer, whose meters hold it.
    vexil_test::SetTimeClock clock;
    MixerPtr mixer = MakeMixer(2);
    std::vector<IVUMeter*> clients;
    for (std::uint32_t i = 0; i < 2; ++i) {
        for (CVUMeterServer* meter : {mixer->Input(i)->PreMeter(), mixer->Input(i)->PostMeter()}) {
            ASSERT_NE(meter, nullptr);
            meter->SetClock(&clock);
            IVUMeter* client = nullptr;
            ASSERT_EQ(meter->CreateClient(&client), S_OK);
            client->SetFlags(kVUMeterPeak);
            clients.push_back(client);
        }
    }
    ASSERT_EQ(mixer->SetInputParams(Params(3), 1, kGainStereoMain), S_OK);
    InputParams(*mixer, 1)->values = {0.5f, 0.5f, 0.0f};
    ASSERT_EQ(mixer->Pause(), S_OK);
    Put(*mixer, 0, Constant(32, 0.25f, 0.25f));
    Put(*mixer, 1, Constant(32, 0.8f, 0.8f));
    const auto out = Round(*mixer);
    EXPECT_FLOAT_EQ(out[0][0], 0.25f + 0.4f);
    EXPECT_FLOAT_EQ(out[0][63], 0.25f + 0.4f);
    EXPECT_TRUE(mixer->Input(1)->flags & CMixerInput::kPostMeterActive);
    // Float peaks are kept squared.
    EXPECT_FLOAT_EQ(mixer->Input(0)->PreMeter()->CurrentFrame().levels[0].peak, 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(mixer->Input(1)->PreMeter()->CurrentFrame().levels[0].peak, 0.8f * 0.8f);
    EXPECT_FLOAT_EQ(mixer->Input(1)->PostMeter()->CurrentFrame().levels[0].peak, 0.4f * 0.4f);
    EXPECT_EQ(mixer->Input(1)->PostMeter()->SamplesSeen(), 32);
    // Stop drops what is queued and lets the meters start afresh.
    Put(*mixer, 0, Constant(32, 1, 1));
    ASSERT_EQ(mixer->Stop(), S_OK);
    EXPECT_EQ(mixer->PendingCount(), 0u);
    EXPECT_FALSE(mixer->Input(0)->HasQueued());
    EXPECT_EQ(mixer->Input(1)->PostMeter()->SamplesSeen(), 0);
    for (IVUMeter* client : clients)
        client->Release();
}

// Each refresh restates the meters' formats from the input's channels, the
// output's channels and the rate as they stand, whatever was stated before.
TEST_F(MixerTest, MeterFormatsFollowChannelsAndRate) {
    MixerPtr mixer = MakeMixer(2);
    CMixerInput* first = mixer->Input(0);
    CMixerInput* second = mixer->Input(1);
    auto shape = [](CVUMeterServer* meter) {
        return std::pair<std::int32_t, std::int32_t>(meter->Channels(), meter->SampleRate());
    };
    using Shape = std::pair<std::int32_t, std::int32_t>;
    EXPECT_EQ(shape(first->PreMeter()), Shape(2, 48000));
    EXPECT_EQ(shape(first->PostMeter()), Shape(2, 48000));

    ASSERT_EQ(mixer->SetInputChannels(0, 1), S_OK);
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    EXPECT_EQ(shape(first->PreMeter()), Shape(1, 48000));
    EXPECT_EQ(shape(second->PreMeter()), Shape(2, 48000));
    ASSERT_EQ(mixer->SetInputChannels(0, 2), S_OK);
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    EXPECT_EQ(shape(first->PreMeter()), Shape(2, 48000));

    ASSERT_EQ(mixer->SetOutputChannels(0, 1), S_OK);
    for (CMixerInput* pin : {first, second}) {
        EXPECT_EQ(shape(pin->PreMeter()), Shape(2, 48000));
        EXPECT_EQ(shape(pin->PostMeter()), Shape(1, 48000));
    }

    mixer->SetSampleRate(44100);
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    for (CMixerInput* pin : {first, second}) {
        EXPECT_EQ(shape(pin->PreMeter()), Shape(2, 44100));
        EXPECT_EQ(shape(pin->PostMeter()), Shape(1, 44100));
    }
    ASSERT_EQ(mixer->SetOutputChannels(0, 2), S_OK);
    EXPECT_EQ(shape(second->PostMeter()), Shape(2, 44100));
}

// A refresh passes over inputs whose meters stand as the last one left them, and
// restarts the ones touched since.
TEST_F(MixerTest, MeterRefreshRestartsTouchedMeters) {
    MixerPtr mixer = MakeMixer(3);
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    CMediaType mono;
    ASSERT_EQ(MakeFloatWaveType(&mono, 1, 48000), S_OK);
    ASSERT_EQ(mixer->Input(0)->PreMeter()->SetFormat(&mono), S_OK);
    ASSERT_EQ(mixer->Input(1)->PostMeter()->SetFixedBuffer(1), S_OK);
    ASSERT_EQ(mixer->Input(2)->PreMeter()->SetFixedBuffer(1), S_OK);
    ASSERT_EQ(mixer->Input(2)->PreMeter()->SetFixedBuffer(0), S_OK);  // not a restart
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    EXPECT_EQ(mixer->Input(0)->PreMeter()->Channels(), 2);
    EXPECT_EQ(mixer->Input(1)->PostMeter()->FixedBuffer(), 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CMixerInput* pin = mixer->Input(i);
        EXPECT_TRUE(pin->MetersRestarted());
    }
    // A new input channel count: the input's meters are restarted in the new format.
    ASSERT_EQ(mixer->SetInputChannels(2, 1), S_OK);
    EXPECT_FALSE(mixer->Input(2)->MetersRestarted());
    ASSERT_EQ(mixer->RefreshMeterFormats(), S_OK);
    EXPECT_EQ(mixer->Input(2)->PreMeter()->Channels(), 1);
    EXPECT_TRUE(mixer->Input(2)->MetersRestarted());
}

// Meters asked for while no engine runs have no clock and stay dark; the
// run that follows the engine's start hands every one of them its clock, and
// later runs leave them with it.
TEST_F(MixerTest, MetersMadeBeforeTheEngineGetItsClockWhenTheMixerRuns) {
    vexil_test::SetTimeClock clock;
    MixerPtr mixer = MakeMixer(2);
    ASSERT_EQ(mixer->Output()->MakeMeter(), S_OK);
    std::vector<CVUMeterServer*> meters{mixer->Output()->Meter()};
    for (std::uint32_t i = 0; i < 2; ++i) {
        meters.push_back(mixer->Input(i)->PreMeter());
        meters.push_back(mixer->Input(i)->PostMeter());
    }
    std::vector<IVUMeter*> clients;
    for (CVUMeterServer* meter : meters) {
        ASSERT_NE(meter, nullptr);
        IVUMeter* client = nullptr;
        ASSERT_EQ(meter->CreateClient(&client), S_OK);
        clients.push_back(client);
        EXPECT_FALSE(meter->IsActive()) << "no engine, no clock";
    }
    const auto held = [&] { return clock.refs.load() - 1; };
    const ULONG count = static_cast<ULONG>(meters.size());

    engine.meterClock = &clock;  // the engine starts
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(mixer->Stop(), S_OK);
        ASSERT_EQ(mixer->Pause(), S_OK);
        ASSERT_EQ(mixer->Run(), S_OK);
        for (std::size_t m = 0; m < meters.size(); ++m)
            EXPECT_TRUE(meters[m]->IsActive()) << "meter " << m;
        EXPECT_EQ(held(), count);
    }
    for (IVUMeter* client : clients)
        client->Release();
}

TEST_F(MixerTest, OutputGainModes) {
    struct Case {
        std::int32_t mode;
        std::vector<float> values;
        double left, right;
        std::int32_t pan, mute;  // what the stereo question asked; -2: no question
    };
    const Case cases[] = {
        {kGainOutVolume, {0.5f, 0.9f, 1.0f}, 0.5, 0.5, -1, -1},
        {kGainOutVolumePan, {0.5f, 1.0f, 1.0f}, 0.0, 0.5, 1, -1},
        {kGainSurroundMain, {0.5f, 0.0f, 1.0f}, 0.0, 0.0, -1, 2},
        {kGainStereoMain, {0.5f, 0.25f, 0.0f}, 0.5, 0.25, 1, 2},
        {-1, {0.5f, 0.5f, 0.0f}, 0.0, 0.0, -2, -2},
        {99, {0.5f, 0.5f, 0.0f}, 0.0, 0.0, -2, -2},
    };
    for (const Case& c : cases) {
        MixerPtr mixer = MakeMixer(1);
        ASSERT_EQ(mixer->SetOutputParams(Params(c.values.size()), static_cast<std::uint32_t>(c.mode)), S_OK);
        auto* out = FakeParamCollectionScope::Of(mixer->Output()->Params());
        out->values = c.values;
        MixBlock block;
        mixer->Output()->ComputeGains(block, 2, 16);
        EXPECT_NEAR(block.gain0, c.left, 1e-6) << c.mode;
        EXPECT_NEAR(block.gain1, c.right, 1e-6) << c.mode;
        if (c.pan != -2) {
            ASSERT_FALSE(out->calls.empty()) << c.mode;
            EXPECT_EQ(out->calls.front().volume, 0);
            EXPECT_EQ(out->calls.front().pan, c.pan) << c.mode;
            EXPECT_EQ(out->calls.front().mute, c.mute) << c.mode;
        } else {
            EXPECT_TRUE(out->calls.empty()) << c.mode;
        }
    }
    // Per-speaker levels and mutes of a surround output.
    MixerPtr surround = MakeMixer(1, 2, 6);
    CSurroundConfig config;
    ASSERT_EQ(surround->SetOutputParams(Params(6), kGainOutSpeakers), S_OK);
    FakeParamCollectionScope::Of(surround->Output()->Params())->values = {0.5f, 0.0f, 0.25f, 1.0f, 0.75f, 0.2f};
    MixBlock block;
    surround->Output()->ComputeGains(block, 6, 16);
    EXPECT_EQ(block.perSpeaker, 1u);
    EXPECT_EQ(block.speakerGain[0], 0.0);  // no configuration: silence
    ASSERT_EQ(surround->SetSurroundConfig(&config), S_OK);
    surround->Output()->ComputeGains(block, 6, 16);
    EXPECT_EQ(block.speakerGain[0], 0.5);
    EXPECT_EQ(block.speakerGain[1], 0.0);  // muted
    EXPECT_FLOAT_EQ(static_cast<float>(block.speakerGain[2]), 0.75f);
    EXPECT_EQ(block.speakerGain[3], 0.0);
}

TEST_F(MixerTest, ALoadedMixerGetsAPinForEveryRestoredInput) {
    MixerPtr saved = MakeMixer(3);
    saved->SetInputChannelGains(1, 1);
    saved->SetInputAlternatePan(2, 1);
    saved->SetInputChannels(2, 1);
    const node_test::Bytes chunk = node_test::SaveToBytes(saved->GetPersistStream());
    ASSERT_FALSE(chunk.empty());
    MixerPtr loaded = MakeMixer(4);  // a fourth input the loaded chunk does not have
    Put(*loaded, 3, Constant(4, 1, 1));
    ASSERT_EQ(node_test::LoadFrom(*loaded, chunk), S_OK);
    ASSERT_EQ(loaded->CreateMissingInputs(), S_OK);
    std::uint32_t count = 0;
    loaded->GetInputCount(&count);
    ASSERT_EQ(count, 3u);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_NE(loaded->Input(i), nullptr) << i;
        std::int32_t id = 0;
        loaded->GetInputId(i, &id);
        EXPECT_EQ(loaded->Input(i)->StreamId(), id);
    }
    EXPECT_TRUE(loaded->Input(1)->flags & CMixerInput::kChannelGains);
    EXPECT_TRUE(loaded->Input(2)->flags & CMixerInput::kAlternatePan);
    EXPECT_EQ(loaded->Input(2)->channels, 1u);
    EXPECT_EQ(loaded->PendingCount(), 0u);  // the replaced pin's queue went with it
    // Nothing more the second time.
    ASSERT_EQ(loaded->CreateMissingInputs(), S_OK);
    EXPECT_EQ(loaded->Input(3), nullptr);
}

}  // namespace
