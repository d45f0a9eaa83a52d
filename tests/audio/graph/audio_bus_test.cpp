// The audio bus: how one mixed sample reaches its outputs in a cycle (held
// copies, sends, pass-through, solo mute), its stream rules and interleave,
// and the sample copy it makes for its sends.
#include "audio/graph/audio_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"

namespace {

using node_test::EnginePool;
using node_test::Floats;

// Drives a CAudioBus by hand, with no graph running around it. A test feeds one sample in through
// PutInput or a scripted inner node, then asks for output 0 first and the sends after it, because
// the bus takes its sample at output 0 and holds it until the last enabled output is served.
// Samples come from an EnginePool whose InUse count shows whether the references were given back.
// Other tests cover streams, mixer pins, surround channels and meters, and the last ones check
// CloneMediaSample on its own.
std::unique_ptr<CAudioBus> MakeBus(std::uint32_t kind, std::int32_t id = 5) {
    CAudioBus* bus = nullptr;
    EXPECT_EQ(CAudioBus::Create(&bus, nullptr, id, kind), S_OK);
    return std::unique_ptr<CAudioBus>(bus);
}

// Adds an output (sends start disabled) and enables it.
void AddEnabledSend(CAudioBus* bus) {
    ASSERT_EQ(bus->AddOutputStream(nullptr), S_OK);
    std::uint32_t count = 0;
    ASSERT_EQ(bus->GetOutputCount(&count), S_OK);
    // A new output goes to the end, so its position is count - 1: on a fresh bus the count is now
    // 2 and output 1 is enabled. EnableOutput takes this position, not a stream identifier.
    ASSERT_EQ(bus->EnableOutput(count - 1, 1), S_OK);
}

// A bus with `sends` enabled outputs beyond output 0, in pass-through.
std::unique_ptr<CAudioBus> PassThroughBus(int sends, std::uint32_t kind = IAudioBus::kAuxBus) {
    auto bus = MakeBus(kind);
    for (int i = 0; i < sends; ++i)
        AddEnabledSend(bus.get());
    // In pass-through the bus hands on what PutInput gave it, so these tests need no input streams
    // and no working mixer.
    bus->SetPassThrough(1);
    return bus;
}

TEST(AudioBusTest, CreationGivesOneOutputAndRefusesBadArguments) {
    auto bus = MakeBus(IAudioBus::kTrackBus, 42);
    EXPECT_EQ(bus->GetKind(), IAudioBus::kTrackBus);
    EXPECT_EQ(bus->GetId(), 42);
    std::uint32_t outputs = 0;
    ASSERT_EQ(bus->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 1u);
    // The answer is S_OK for yes and S_FALSE for no. Both count as success, so a caller must
    // compare the value and not use SUCCEEDED.
    EXPECT_EQ(bus->IsSurround(), S_FALSE);
    ASSERT_EQ(bus->SetSurround(1), S_OK);
    EXPECT_EQ(bus->IsSurround(), S_OK);

    CAudioBus* none = nullptr;
    EXPECT_EQ(CAudioBus::Create(nullptr, nullptr, 1, 0), E_POINTER);
    EXPECT_EQ(CAudioBus::Create(&none, nullptr, 1, 3), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

// Output 0 gets the input sample itself and each send a different sample with the same data. With
// outputs 0, 1 and 2 enabled, the bus still holds a sample after outputs 0 and 1 and holds none
// after output 2, so the order of the calls matters.
TEST(AudioBusTest, EachEnabledOutputGetsTheSignalAndTheLastTakesTheHeldCopy) {
    EnginePool pool;
    auto bus = PassThroughBus(2);
    IMediaSample* in = pool.Make({0.25f, -0.5f});
    ASSERT_EQ(bus->PutInput(0, in), S_OK);

    IMediaSample* main = nullptr;
    ASSERT_EQ(bus->GetOutput(0, &main), S_OK);
    EXPECT_EQ(main, in);
    EXPECT_TRUE(bus->HoldsSample()) << "two sends still to serve";
    IMediaSample* send1 = nullptr;
    ASSERT_EQ(bus->GetOutput(1, &send1), S_OK);
    ASSERT_NE(send1, nullptr);
    EXPECT_NE(send1, in);
    EXPECT_TRUE(bus->HoldsSample());
    IMediaSample* send2 = nullptr;
    ASSERT_EQ(bus->GetOutput(2, &send2), S_OK);
    ASSERT_NE(send2, nullptr);
    EXPECT_NE(send2, send1);
    EXPECT_FALSE(bus->HoldsSample());
    for (IMediaSample* s : {main, send1, send2}) {
        EXPECT_EQ(s->GetActualDataLength(), 8);
        EXPECT_EQ(Floats(s, 2), (std::vector<float>{0.25f, -0.5f}));
        s->Release();
    }
    in->Release();
    bus.reset();
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(AudioBusTest, OneOutputHoldsNothingAndASendBeforeTheMainGetsNothing) {
    EnginePool pool;
    {
        auto bus = PassThroughBus(0);
        IMediaSample* in = pool.Make({1.0f});
        ASSERT_EQ(bus->PutInput(0, in), S_OK);
        IMediaSample* out = nullptr;
        ASSERT_EQ(bus->GetOutput(0, &out), S_OK);
        EXPECT_EQ(out, in);
        EXPECT_FALSE(bus->HoldsSample());
        out->Release();
        in->Release();
    }
    {
        auto bus = PassThroughBus(1);
        // A non-null start value shows that GetOutput writes the null itself. The pointer is only
        // compared, not followed.
        IMediaSample* send = reinterpret_cast<IMediaSample*>(&pool);
        // No call for output 0 came first, so there is no held sample to serve. That gives
        // S_FALSE, which is not an error.
        EXPECT_EQ(bus->GetOutput(1, &send), S_FALSE);
        EXPECT_EQ(send, nullptr);
    }
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(AudioBusTest, PassThroughKeepsOnlyTheLastSampleWhateverTheInput) {
    EnginePool pool;
    auto bus = PassThroughBus(0);
    IMediaSample* first = pool.Make({1.0f});
    IMediaSample* second = pool.Make({2.0f});
    ASSERT_EQ(bus->PutInput(0, first), S_OK);
    // The bus has no input streams at all, yet position 7 is accepted: pass-through does not check
    // the input number.
    ASSERT_EQ(bus->PutInput(7, second), S_OK);
    first->Release();
    // The test gave up its own reference to the first sample one line above, so a count of 2 would
    // mean that the bus still kept it next to the second.
    EXPECT_EQ(pool.Impl()->InUse(), 1) << "the first sample was let go";
    IMediaSample* out = nullptr;
    ASSERT_EQ(bus->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out, second);
    out->Release();
    second->Release();
}

TEST(AudioBusTest, OutputRequestsAreCheckedBeforeAnything) {
    auto bus = PassThroughBus(1);
    IMediaSample* out = nullptr;
    // Output 1 exists but is turned off, which gives E_FAIL in both modes, while a position that
    // does not exist gives E_INVALIDARG.
    ASSERT_EQ(bus->EnableOutput(1, 0), S_OK);
    EXPECT_EQ(bus->GetOutput(1, &out), E_FAIL) << "disabled, in pass-through";
    bus->SetPassThrough(0);
    EXPECT_EQ(bus->GetOutput(1, &out), E_FAIL) << "disabled";
    EXPECT_EQ(bus->GetOutput(2, &out), E_INVALIDARG);
    EXPECT_EQ(bus->GetOutput(0, nullptr), E_INVALIDARG);
}

TEST(AudioBusTest, ASoloMutedOutputIsZeroFilled) {
    EnginePool pool;
    auto bus = PassThroughBus(1);
    ASSERT_EQ(bus->SetOutputSoloMute(1, 1), S_OK);
    EXPECT_EQ(bus->IsOutputSoloMuted(1), S_OK);
    EXPECT_EQ(bus->IsOutputSoloMuted(0), S_FALSE);
    EXPECT_EQ(bus->IsOutputSoloMuted(2), E_INVALIDARG);
    EXPECT_EQ(bus->SetOutputSoloMute(2, 1), E_INVALIDARG);

    IMediaSample* in = pool.Make({0.75f, 0.75f});
    ASSERT_EQ(bus->PutInput(0, in), S_OK);
    IMediaSample* main = nullptr;
    IMediaSample* send = nullptr;
    ASSERT_EQ(bus->GetOutput(0, &main), S_OK);
    ASSERT_EQ(bus->GetOutput(1, &send), S_OK);
    // The zero fill must reach only the send's copy. If both outputs shared one buffer, muting the
    // send would silence the main output too.
    EXPECT_FALSE(IsZeroFilled(main, TRUE));
    EXPECT_EQ(Floats(main, 2), (std::vector<float>{0.75f, 0.75f}));
    EXPECT_TRUE(IsZeroFilled(send, TRUE));
    main->Release();
    send->Release();
    in->Release();
}

TEST(AudioBusTest, TheChainProducesOutputZeroOutsidePassThrough) {
    EnginePool pool;
    auto bus = MakeBus(IAudioBus::kAuxBus);
    AddEnabledSend(bus.get());
    node_test::ScriptNode mixer;
    bus->SetInnerNodes({&mixer});
    IMediaSample* mixed = pool.Make({0.5f});
    // The queue holds one sample: the first pull gets it and the second finds nothing. The test
    // does not release mixed separately from main, so the final count of 0 needs the queue to take
    // over the reference from Make.
    mixer.outputs.push_back(mixed);
    IMediaSample* main = nullptr;
    ASSERT_EQ(bus->GetOutput(0, &main), S_OK);
    EXPECT_EQ(main, mixed);
    IMediaSample* send = nullptr;
    ASSERT_EQ(bus->GetOutput(1, &send), S_OK);
    EXPECT_EQ(Floats(send, 1), (std::vector<float>{0.5f}));
    main->Release();
    send->Release();
    // Nothing mixed this cycle: no sample, nothing held.
    ASSERT_EQ(bus->GetOutput(0, &main), S_FALSE);
    EXPECT_EQ(main, nullptr);
    EXPECT_FALSE(bus->HoldsSample());
    // The scripted node was declared after the bus and would be destroyed before it, so the bus is
    // let go here while its inner node still exists.
    bus.reset();
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(AudioBusTest, StreamRulesAndPreFaderWords) {
    auto bus = MakeBus(IAudioBus::kAuxBus);
    std::int32_t send = 0;
    ASSERT_EQ(bus->AddOutputStream(&send), S_OK);
    // S_OK, which is 0, is the answer for an enabled stream; a nonzero result means that it is
    // disabled.
    EXPECT_NE(bus->IsOutputDisabled(1), 0) << "a send starts disabled";
    ASSERT_EQ(bus->EnableOutput(1, 1), S_OK);
    const std::int32_t main = bus->Outputs()[0].id;
    // Removal goes by stream identifier, while EnableOutput and SetOutputPreFader take a position.
    // The main output is protected with E_ACCESSDENIED; an identifier no stream has is
    // E_INVALIDARG.
    EXPECT_EQ(bus->RemoveOutputStream(main), E_ACCESSDENIED);
    EXPECT_EQ(bus->RemoveOutputStream(999), E_INVALIDARG);
    ASSERT_EQ(bus->SetOutputPreFader(1, 1), S_OK);
    EXPECT_EQ(bus->IsOutputPreFader(1), S_OK);
    EXPECT_EQ(bus->IsOutputPreFader(0), S_FALSE);
    std::uint32_t count = 0;
    ASSERT_EQ(bus->CountPreFaderOutputs(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(bus->EnableOutput(1, 0), S_OK);
    ASSERT_EQ(bus->CountPreFaderOutputs(&count), S_OK);
    EXPECT_EQ(count, 0u) << "a disabled output does not count";
    EXPECT_EQ(bus->CountPreFaderOutputs(nullptr), E_INVALIDARG);
    EXPECT_EQ(bus->RemoveOutputStream(send), S_OK);
    std::uint32_t outputs = 0;
    ASSERT_EQ(bus->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 1u);

    // A new input of an output bus starts disabled.
    auto output = MakeBus(IAudioBus::kOutputBus);
    ASSERT_EQ(output->AddInputStream(nullptr), S_OK);
    EXPECT_NE(output->IsInputDisabled(0), 0);
    // The same call on an aux bus gives an enabled input, so the default depends on the kind of
    // the receiving bus.
    ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
    EXPECT_EQ(bus->IsInputDisabled(0), 0);
}

TEST(AudioBusTest, InterleaveRefusalsChangeNothing) {
    struct Case {
        std::uint32_t kind;
        std::uint32_t channels;
        HRESULT expected;
        std::uint32_t after;
    };
    // Each row is kind, channels asked for, result and channel count afterwards. A bus starts with
    // 2, so the refused rows must still read 2. A track bus takes 1 but refuses 3, while an aux
    // bus takes 6.
    const Case cases[] = {
        {IAudioBus::kAuxBus, 0, E_INVALIDARG, 2},   {IAudioBus::kTrackBus, 3, E_INVALIDARG, 2},
        {IAudioBus::kTrackBus, 1, S_OK, 1},         {IAudioBus::kAuxBus, 6, S_OK, 6},
        {IAudioBus::kOutputBus, 0, E_INVALIDARG, 2},
    };
    for (const Case& c : cases) {
        auto bus = MakeBus(c.kind);
        EXPECT_EQ(bus->SetInterleave(c.channels), c.expected) << c.kind << "/" << c.channels;
        std::uint32_t channels = 0;
        ASSERT_EQ(bus->GetChannelCount(&channels), S_OK);
        EXPECT_EQ(channels, c.after) << c.kind << "/" << c.channels;
    }
}

// The jobs are a sum over enabled streams. An input costs one job per channel pair and one more,
// an output one per pair: the stereo input gives 1 + 1 = 2, the six-channel input 3 + 1 = 4 and
// the two enabled stereo outputs 1 + 1 = 2, together 8. Without the six-channel input 8 - 4 = 4
// are left.
TEST(AudioBusTest, MixJobsCountChannelPairsOfEnabledStreams) {
    auto bus = MakeBus(IAudioBus::kAuxBus);
    EXPECT_EQ(bus->GetMixJobCount(), 0u) << "no inputs: nothing to mix";
    ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(bus->SetInputChannels(1, 6), S_OK);
    AddEnabledSend(bus.get());
    ASSERT_EQ(bus->AddOutputStream(nullptr), S_OK);  // stays disabled
    // Inputs: (1 + 1) and (3 + 1); enabled outputs: 1 + 1.
    EXPECT_EQ(bus->GetMixJobCount(), 8u);
    ASSERT_TRUE(SUCCEEDED(bus->EnableInput(1, 0)));
    EXPECT_EQ(bus->GetMixJobCount(), 4u);
    bus->SetPassThrough(1);
    EXPECT_EQ(bus->GetMixJobCount(), 0u);
}


TEST(AudioBusTest, InputSettersReachTheMixerPinOfTheInput) {
    auto bus = MakeBus(IAudioBus::kTrackBus);
    std::int32_t first = 0;
    std::int32_t second = 0;
    ASSERT_EQ(bus->AddInputStream(&first), S_OK);
    ASSERT_EQ(bus->AddInputStream(&second), S_OK);
    // The setters below take stream identifiers, while the mixer finds its pins by position. Two
    // inputs are used so that a setting on the wrong pin shows.
    CMixerInput* pin0 = bus->GetMixer()->Input(0);
    CMixerInput* pin1 = bus->GetMixer()->Input(1);
    ASSERT_NE(pin1, nullptr);

    ASSERT_EQ(bus->SetInputGain(second, 0.25), S_OK);
    EXPECT_EQ(pin1->inputGain, 0.25);
    EXPECT_EQ(pin0->inputGain, 1.0);
    ASSERT_EQ(bus->SetInputSoloMute(first, 1), S_OK);
    EXPECT_NE(pin0->flags & CMixerInput::kSilenced, 0u);
    EXPECT_EQ(pin1->flags & CMixerInput::kSilenced, 0u);
    ASSERT_EQ(bus->SetInputSoloMute(first, 0), S_OK);
    EXPECT_EQ(pin0->flags & CMixerInput::kSilenced, 0u);
    ASSERT_EQ(bus->SetInputPhase(first, 0), S_OK);
    EXPECT_EQ(pin0->flags & CMixerInput::kPolarityNormal, 0u) << "0 inverts";
    ASSERT_EQ(bus->SetInputPhase(first, 1), S_OK);
    EXPECT_NE(pin0->flags & CMixerInput::kPolarityNormal, 0u);
    EXPECT_EQ(bus->SetInputGain(999, 0.5), E_INVALIDARG);

    // A bus whose chain has no mixer cannot reach any pin.
    bus->SetInnerNodes({});
    // The identifier is still valid, so E_UNEXPECTED points to the missing mixer and can be told
    // from the E_INVALIDARG above.
    EXPECT_EQ(bus->SetInputGain(first, 0.5), E_UNEXPECTED);
    EXPECT_EQ(bus->SetInputSoloMute(first, 1), E_UNEXPECTED);
    EXPECT_EQ(bus->SetInputPhase(first, 1), E_UNEXPECTED);
    EXPECT_EQ(bus->GetOutputMeter(0), nullptr);
    EXPECT_EQ(bus->Seek(1000), S_OK);
    EXPECT_EQ(bus->ResetMeters(), S_OK);
}

TEST(AudioBusTest, NewStreamsTakeTheSendPanLinkSetting) {
    vexil_test::FakeGraphEngineValues values;
    // The setting is read when a stream is made. It must be in place before MakeBus, because
    // output 0 is created together with the bus.
    values.linkSendPan = 1;
    auto linked = MakeBus(IAudioBus::kAuxBus);
    EXPECT_EQ(linked->IsOutputModeSet(0), S_OK);
    ASSERT_EQ(linked->AddInputStream(nullptr), S_OK);
    EXPECT_EQ(linked->Inputs()[0].word1, 1u);
    values.linkSendPan = 0;
    ASSERT_EQ(linked->AddOutputStream(nullptr), S_OK);
    EXPECT_EQ(linked->IsOutputModeSet(1), S_FALSE);
    EXPECT_EQ(MakeBus(IAudioBus::kAuxBus)->IsOutputModeSet(0), S_FALSE);
}

TEST(AudioBusTest, TheSurroundFormatSetsTheChannelsOfSurroundBusesOnly) {
    // The mixer and the chain keep a pointer to this object, so it is declared first and outlives
    // the buses of the loop.
    CSurroundConfig config;  // 5.1
    const std::uint32_t c = config.GetChannelCount();
    struct Case {
        std::uint32_t kind;
        std::uint32_t surround;
        std::uint32_t output;
        std::uint32_t input;
    };
    // The columns are kind, surround, output channels and input channels. A surround output bus
    // changes both sides to c, a surround aux bus only its output, and a bus without surround
    // stays at 2 on both.
    for (const Case& k : {Case{IAudioBus::kOutputBus, 1, c, c}, Case{IAudioBus::kAuxBus, 1, c, 2},
                          Case{IAudioBus::kOutputBus, 0, 2, 2}}) {
        auto bus = MakeBus(k.kind);
        bus->SetSurround(k.surround);
        ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
        node_test::FakeBusChain chain;
        if (k.kind != IAudioBus::kOutputBus)
            bus->SetInnerNodes({bus->GetMixer(), &chain});
        ASSERT_EQ(bus->ApplySurroundConfig(&config), S_OK);
        std::uint32_t channels = 0;
        ASSERT_EQ(bus->GetOutputChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, k.output) << k.kind << "/" << k.surround;
        ASSERT_EQ(bus->GetInputChannels(0, &channels), S_OK);
        EXPECT_EQ(channels, k.input) << k.kind << "/" << k.surround;
        EXPECT_EQ(bus->GetMixer()->SurroundConfig(), &config);
        if (k.kind != IAudioBus::kOutputBus) {
            EXPECT_EQ(chain.config, &config);
            // The chain is destroyed at the end of this pass before the bus is, so the bus gets a
            // list without it first.
            bus->SetInnerNodes({bus->GetMixer()});
        }
    }
    EXPECT_EQ(MakeBus(IAudioBus::kAuxBus)->ApplySurroundConfig(nullptr), E_POINTER);
}

TEST(AudioBusTest, MetersAreMadeOnFirstRequest) {
    auto bus = MakeBus(IAudioBus::kAuxBus);
    CVUMeterServer* mix = bus->GetOutputMeter(0);
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(bus->GetOutputMeter(0), mix);
    EXPECT_EQ(bus->GetOutputMeter(1), nullptr) << "only the mix has a meter";
    EXPECT_EQ(bus->GetInputMeter(0, 1), nullptr) << "no input yet";
    ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
    CVUMeterServer* pre = bus->GetInputMeter(0, 1);
    CVUMeterServer* post = bus->GetInputMeter(0, 0);
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(post, nullptr);
    EXPECT_NE(pre, post);
    EXPECT_EQ(bus->RefreshMeterFormats(), S_OK);
    EXPECT_EQ(bus->ResetMeters(), S_OK);
}

TEST(AudioBusTest, ATrackBusTakesItsChainsChannelsOnlyWithEffects) {
    auto bus = MakeBus(IAudioBus::kTrackBus);
    ASSERT_EQ(bus->AddInputStream(nullptr), S_OK);
    node_test::FakeBusChain chain;
    // One channel in the chain against 2 in the mix tells which of the two GetOutputChannels
    // answered from.
    ASSERT_EQ(chain.SetOutputChannels(0, 1), S_OK);
    bus->SetInnerNodes({bus->GetMixer(), &chain});
    std::uint32_t channels = 0;
    ASSERT_EQ(bus->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u) << "an empty chain: the mix's channels";
    const std::uint32_t jobs = bus->GetMixJobCount();
    chain.effects = 1;
    ASSERT_EQ(bus->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(bus->GetMixJobCount(), jobs + 2) << "effects add two jobs";
    ASSERT_EQ(bus->ReleaseHeldSamples(), S_OK);
    EXPECT_EQ(chain.releases, 1);
    bus->SetInnerNodes({bus->GetMixer()});
}

TEST(CloneMediaSampleTest, CopiesChainsFlagsAndSilence) {
    EnginePool pool;
    IMediaSample* copy = reinterpret_cast<IMediaSample*>(&pool);
    EXPECT_EQ(CloneMediaSample(nullptr, &copy), S_OK);
    EXPECT_EQ(copy, nullptr);

    IMediaSample* source = pool.Make({1.0f, 2.0f}, 2);
    REFERENCE_TIME start = 100;
    REFERENCE_TIME stop = 200;
    source->SetTime(&start, &stop);
    source->SetDiscontinuity(TRUE);
    ASSERT_EQ(CloneMediaSample(source, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ChainLength(copy), 2u);
    // The length is that of one buffer, 2 floats or 8 bytes, and not of the whole chain.
    EXPECT_EQ(copy->GetActualDataLength(), 8);
    EXPECT_EQ(copy->IsDiscontinuity(), S_OK);
    REFERENCE_TIME s = 0;
    REFERENCE_TIME e = 0;
    ASSERT_EQ(copy->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(e, 200);
    float* pointers[2] = {};
    std::uint32_t n = 2;
    ASSERT_EQ(GetChainPointers(copy, pointers, &n, nullptr), S_OK);
    ASSERT_EQ(n, 2u);
    // The second buffer starts with 1001 where the first has 1, so a clone that filled both from
    // the first buffer would fail.
    EXPECT_EQ(pointers[1][0], 1001.0f) << "the chained buffer was copied too";
    copy->Release();

    // A silent source gives a silent copy without copying.
    ASSERT_EQ(ZeroFillMediaSample(source, TRUE), S_OK);
    ASSERT_EQ(CloneMediaSample(source, &copy), S_OK);
    EXPECT_TRUE(IsZeroFilled(copy, TRUE));
    copy->Release();
    source->Release();
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

TEST(CloneMediaSampleTest, ASampleTooSmallForTheSourceFailsInsteadOfOverflowing) {
    auto big = std::make_unique<EnginePool>(4, 4096);
    // 1000 floats are 4000 bytes: they fit the 4096-byte samples of this pool but not the 256-byte
    // ones below.
    IMediaSample* source = big->Make(std::vector<float>(1000, 0.5f));
    ASSERT_NE(source, nullptr);
    {
        // The engine's pool now hands out 256-byte samples.
        EnginePool small(4, 256);
        IMediaSample* copy = reinterpret_cast<IMediaSample*>(&small);
        // Takes out any earlier error, so that the E_FAIL read below was set by this call.
        TakeLastAudioError();
        EXPECT_EQ(CloneMediaSample(source, &copy), E_FAIL);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(TakeLastAudioError(), E_FAIL);
        // A sample taken from the small pool for the failed copy must have gone back.
        EXPECT_EQ(small.Impl()->InUse(), 0);
    }
    source->Release();
}

}  // namespace
