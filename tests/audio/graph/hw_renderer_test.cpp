// The hardware renderer against a scripted device set: rounds (who writes, late and repeated
// deliveries, the placeholder, devices waiting for a second part), levels and mutes, surround
// routing with bass management, silent blocks and rendering silence.
#include "audio/graph/hw_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/engine/load_meters.h"
#include "audio/graph/surround_config.h"
#include "platform/system/clock.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/fake_param_connection.h"

namespace {

// A device set that records every write (position, channels and the floats written).
class ScriptedOutputDevices final : public IOutputDeviceSet {
public:
    // One call from the renderer. The floats are copied out of the sample, so a test can still
    // check them after the sample is released; a silent block has channels 0.
    struct Write {
        std::int32_t position;
        std::uint32_t channels;
        std::vector<float> data;  // empty for a silent block
        bool silent;
    };
    explicit ScriptedOutputDevices(std::int32_t count) : count(count) { SetOutputDeviceSet(this); }
    ~ScriptedOutputDevices() { SetOutputDeviceSet(nullptr); }

    std::int32_t GetOutputDeviceCount() override { return count; }
    HRESULT WriteOutputDevice(std::int32_t position, IMediaSample* sample, std::uint32_t channels) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const float* f = reinterpret_cast<const float*>(p);
        // The data length is in bytes and a float takes 4, so four stereo frames (32 bytes) give 8
        // floats.
        writes.push_back({position, channels, std::vector<float>(f, f + sample->GetActualDataLength() / 4), false});
        // A position marked in waitOnce answers S_FALSE a single time, which tells the renderer
        // that the device wants a second part. The write is recorded before that, so it counts
        // like any other. Asking count first keeps the lookup from adding entries to the map.
        if (waitOnce.count(position) && waitOnce[position]) {
            waitOnce[position] = false;
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT WriteSilentBlock(std::int32_t position) override {
        writes.push_back({position, 0, {}, true});
        return S_OK;
    }
    HRESULT EnableOutputDevice(std::int32_t position, std::uint32_t enabled) override {
        enables.emplace_back(position, enabled);
        return S_OK;
    }
    bool AlwaysOpenAllDevices() override { return alwaysOpen; }

    std::int32_t count;
    std::vector<Write> writes;
    std::vector<std::pair<std::int32_t, std::uint32_t>> enables;
    std::map<std::int32_t, bool> waitOnce;
    bool alwaysOpen = false;
};

struct RendererDeleter {
    void operator()(CHwRenderer* r) const { delete r; }
};
using RendererPtr = std::unique_ptr<CHwRenderer, RendererDeleter>;

class HwRendererTest : public ::testing::Test {
protected:
    // Gives a renderer at 48 kHz with an open round that closes after the expected number of
    // inputs has delivered. The device set has to be constructed first, since the renderer has one
    // input per device besides the placeholder; declared in that order, the renderer is also
    // destroyed before the set unregisters itself.
    RendererPtr Make(std::uint32_t expected) {
        CHwRenderer* raw = nullptr;
        EXPECT_EQ(CHwRenderer::Create(&raw), S_OK);
        RendererPtr renderer(raw);
        renderer->SetSampleRate(48000);
        renderer->SetExpectedInputs(expected);
        renderer->ResetRound();
        return renderer;
    }
    IMediaSample* Stereo(std::uint32_t frames, float left, float right) {
        std::vector<float> v;
        for (std::uint32_t f = 0; f < frames; ++f)
            v.insert(v.end(), {left, right});
        return pool.Make(v);
    }
    // Gives up the caller's reference whatever PutInput answers, so a sample must not be used
    // after this call. It cannot take a null sample; the tests for bad input call PutInput
    // directly.
    HRESULT Deliver(CHwRenderer& r, std::uint32_t input, IMediaSample* s) {
        const HRESULT hr = r.PutInput(input, s);
        s->Release();
        return hr;
    }

    // The second number is the size of a buffer in bytes; the last check on RenderSilence depends
    // on it.
    node_test::EnginePool pool{64, 8192};
    vexil_test::FakeGraphEngineValues engine;
};

TEST_F(HwRendererTest, PauseStartsTheProcessorLoadAfresh) {
    platform::ManualClock clock;
    ScriptedOutputDevices devices(1);
    RendererPtr r = Make(1);
    {
        CLoadTimerScope scope(AudioThreadLoadTimer());
        clock.advance(5);
    }
    // Shows that the timer really holds something, as the zeros after the pause would otherwise
    // prove nothing.
    ASSERT_GT(AudioThreadLoadTimer().ElapsedCount(), 0);
    ASSERT_EQ(r->Pause(), S_OK);
    EXPECT_EQ(AudioThreadLoadTimer().ElapsedCount(), 0);
    EXPECT_EQ(AudioThreadLoadTimer().ReadPeak(), 0.0);
}

// While the graph runs, the meter of every enabled input keeps a fixed frame buffer;
// pausing and stopping release it. A disabled input's meter is left as it was by run and
// pause (stop releases every meter).
TEST_F(HwRendererTest, RunFixesTheMeterBuffersOfEnabledInputsOnly) {
    ScriptedOutputDevices devices(2);
    RendererPtr r = Make(2);
    ASSERT_EQ(r->EnableInput(2, 0), S_OK);
    ASSERT_EQ(r->IsInputDisabled(1), S_OK) << "S_OK answers an enabled input";
    ASSERT_EQ(r->IsInputDisabled(2), S_FALSE);
    auto fixed = [&](std::uint32_t position) { return r->GetInputMeter(position)->FixedBuffer(); };

    struct Step {
        const char* what;
        HRESULT (CHwRenderer::*call)();
        std::int32_t disabledBefore;  // set by hand on the disabled input's meter
        std::int32_t placeholder, pair, disabled;
    };
    // The hand-set value is the opposite of what the call gives an enabled input in the first two
    // rows: run would turn 0 into 1 and pause 1 into 0, so an unchanged value shows that the
    // disabled meter was skipped. In the last row stop does clear the 1.
    const Step steps[] = {
        {"run", &CHwRenderer::Run, 0, 1, 1, 0},
        {"pause", &CHwRenderer::Pause, 1, 0, 0, 1},
        {"run again", &CHwRenderer::Run, 1, 1, 1, 1},
        {"stop", &CHwRenderer::Stop, 1, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        r->GetInputMeter(2)->SetFixedBuffer(s.disabledBefore);
        ASSERT_EQ((r.get()->*s.call)(), S_OK);
        EXPECT_EQ(fixed(0), s.placeholder);
        EXPECT_EQ(fixed(1), s.pair);
        EXPECT_EQ(fixed(2), s.disabled);
    }
    // Pausing hands every meter, enabled or not, to the engine in its input's format.
    const int attachedBefore = engine.attached.load();
    // The steps above may have attached meters too, so only the difference counts: the placeholder
    // and two pairs make 3.
    ASSERT_EQ(r->Pause(), S_OK);
    EXPECT_EQ(engine.attached.load() - attachedBefore, 3);
    for (std::uint32_t position = 0; position < 3; ++position)
        EXPECT_EQ(r->GetInputMeter(position)->Channels(), 2) << position;
}

TEST_F(HwRendererTest, TheLastExpectedInputWritesEveryPairOnce) {
    ScriptedOutputDevices devices(3);
    RendererPtr r = Make(3);
    // Three devices and the placeholder at position 0 make four inputs, so input k + 1 feeds
    // device k.
    EXPECT_EQ(r->InputCount(), 4u);
    EXPECT_EQ(r->GetRendererType(), 1u);
    EXPECT_EQ(r->GetOutput(0, nullptr), E_NOTIMPL);
    EXPECT_EQ(r->AddOutputStream(nullptr), E_NOTIMPL);
    EXPECT_EQ(Deliver(*r, 0, Stereo(4, 9, 9)), S_OK);  // the placeholder ignores it
    EXPECT_EQ(Deliver(*r, 1, Stereo(4, 1, 1)), S_OK);
    EXPECT_EQ(Deliver(*r, 2, Stereo(4, 2, 2)), S_OK);
    EXPECT_TRUE(devices.writes.empty());
    EXPECT_EQ(Deliver(*r, 1, Stereo(4, 5, 5)), S_OK);  // already delivered: waits
    EXPECT_TRUE(devices.writes.empty());
    // The third distinct input closes the round. Each pair gives up only its oldest buffer: input
    // 1 holds 1 then 5, so device 0 gets 1 and the 5 stays queued.
    EXPECT_EQ(Deliver(*r, 3, Stereo(4, 3, 3)), S_OK);
    ASSERT_EQ(devices.writes.size(), 3u);
    for (std::int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(devices.writes[k].position, k);
        EXPECT_EQ(devices.writes[k].channels, 2u);
        EXPECT_EQ(devices.writes[k].data, std::vector<float>(8, static_cast<float>(k + 1)));
    }
    EXPECT_EQ(Deliver(*r, 2, Stereo(4, 6, 6)), S_OK);
    EXPECT_EQ(devices.writes.size(), 3u);  // nothing more until the next round
    // A new round restarts the count but keeps the queues, so the 5 and the 6 left behind are
    // written before the newer 4 and 8. Input 3 had nothing left and gives its 7 at once.
    r->ResetRound();
    EXPECT_EQ(Deliver(*r, 3, Stereo(4, 7, 7)), S_OK);
    EXPECT_EQ(Deliver(*r, 2, Stereo(4, 8, 8)), S_OK);  // input 2 now holds 6 then 8
    EXPECT_EQ(Deliver(*r, 1, Stereo(4, 4, 4)), S_OK);  // input 1 holds 5 then 4
    ASSERT_EQ(devices.writes.size(), 6u);
    EXPECT_EQ(devices.writes[3].data[0], 5.0f);
    EXPECT_EQ(devices.writes[4].data[0], 6.0f);
    EXPECT_EQ(devices.writes[5].data[0], 7.0f);
    // Position 4 is one past the last input and is refused as such even with a null sample; a null
    // sample on a valid position gets E_POINTER instead.
    EXPECT_EQ(r->PutInput(4, nullptr), E_INVALIDARG);
    EXPECT_EQ(r->PutInput(1, nullptr), E_POINTER);
}

TEST_F(HwRendererTest, ADeviceWaitingForItsSecondPartTakesOneMoreDelivery) {
    ScriptedOutputDevices devices(2);
    devices.waitOnce[0] = true;
    RendererPtr r = Make(2);
    Deliver(*r, 1, Stereo(4, 1, 1));
    Deliver(*r, 2, Stereo(4, 2, 2));
    ASSERT_EQ(devices.writes.size(), 2u);
    // Both devices were written, but the S_FALSE from device 0 keeps the round open for one more
    // delivery.
    EXPECT_EQ(r->RemainingInputs(), 1);
    Deliver(*r, 1, Stereo(4, 3, 3));  // input 1 has delivered: it only queues
    EXPECT_EQ(devices.writes.size(), 2u);
    Deliver(*r, 2, Stereo(4, 4, 4));  // the delivering input was not marked: one more round
    ASSERT_EQ(devices.writes.size(), 4u);
    EXPECT_EQ(devices.writes[2].position, 0);
    EXPECT_EQ(devices.writes[2].data[0], 3.0f);
    EXPECT_EQ(devices.writes[3].data[0], 4.0f);
    EXPECT_EQ(r->RemainingInputs(), 0);
}

TEST_F(HwRendererTest, LevelsAndMutesOfAPair) {
    ScriptedOutputDevices devices(1);
    RendererPtr r = Make(1);
    CHwRendererInput* pair = r->Input(1);
    std::vector<vexil_test::FakeParamConnection*> params;
    for (int i = 0; i < 4; ++i) {
        auto* p = vexil_test::FakeParamConnection::Make(GUID{}, GUID{}).Detach();
        // The first two parameters are the left and right levels, the last two the left and right
        // mutes. A level of 101/127 is unity gain: a 1 goes in and a 1 is expected out.
        p->currentValue = i < 2 ? 101.0 / 127.0 : 0.0;
        params.push_back(p);
        pair->params.push_back(p);
    }
    struct Case {
        float leftMute;
        float left, right;
    };
    // A mute takes effect from 0.5 upwards, so 0.5 silences the left side and 0.49 leaves it at
    // full level. The right mute stays at 0 in both cases.
    for (const Case& c : {Case{0.5f, 0.0f, 1.0f}, Case{0.49f, 1.0f, 1.0f}}) {
        params[2]->currentValue = c.leftMute;
        // Without a reset the second case would only queue its buffer, as the first delivery has
        // already closed the round.
        r->ResetRound();
        Deliver(*r, 1, Stereo(4, 1, 1));
        ASSERT_FALSE(devices.writes.empty());
        EXPECT_NEAR(devices.writes.back().data[0], c.left, 1e-6) << c.leftMute;
        EXPECT_NEAR(devices.writes.back().data[1], c.right, 1e-6) << c.leftMute;
    }
    std::vector<IParamConnection*>* got = nullptr;
    std::uint32_t code = 0;
    std::int32_t id = 0;
    // GetParams takes an input's id, not its position, so position 1 is translated first.
    r->GetInputId(1, &id);
    ASSERT_EQ(r->GetParams(id, &got, &code), S_OK);
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(got->size(), 4u);
    EXPECT_EQ(r->GetParams(999, &got, &code), E_INVALIDARG);
}

TEST_F(HwRendererTest, SurroundChannelsLandOnTheirDeviceChannels) {
    ScriptedOutputDevices devices(2);
    RendererPtr r = Make(1);
    CSurroundConfig config;
    // Entry n names the device channel for source channel n, counted from 1, and 0 leaves it
    // unrouted. Channel 4 is index 3, which is pair 3 / 2 = 1 and, being odd, its right side.
    ASSERT_EQ(config.SetChannelOrder({4, 0, 0, 0, 0, 0}), S_OK);
    ASSERT_EQ(r->SetSurroundConfig(&config), S_OK);
    std::int32_t id = 0;
    ASSERT_EQ(r->AddInput(CHwRendererInput::kSurround, &id), S_OK);
    std::int32_t found = 0;
    ASSERT_EQ(r->GetSurroundInputId(&found), S_OK);
    EXPECT_EQ(found, id);
    std::uint32_t channels = 0;
    r->GetInputChannels(3, &channels);
    EXPECT_EQ(channels, 6u);
    // Three chained stereo buffers carry the six channels. The 9s mark channels that are not
    // routed, so one of them turning up in a write would reveal a wrong mapping.
    std::vector<float> front, centre, back;
    for (int f = 0; f < 4; ++f) {
        front.insert(front.end(), {0.5f + f, 9.0f});
        centre.insert(centre.end(), {9.0f, 9.0f});
        back.insert(back.end(), {9.0f, 9.0f});
    }
    IMediaSample* s = pool.Make(front, 1);
    IMediaSample* c2 = pool.Make(centre, 1);
    IMediaSample* c3 = pool.Make(back, 1);
    CAudMediaSample::FromSample(s)->AppendToChain(c2);
    CAudMediaSample::FromSample(s)->AppendToChain(c3);
    c2->Release();
    c3->Release();
    EXPECT_EQ(Deliver(*r, 3, s), S_OK);
    // Only pair 1 had anything: its left side silenced, its right side the front left channel.
    ASSERT_EQ(devices.writes.size(), 1u);
    EXPECT_EQ(devices.writes[0].position, 1);
    EXPECT_EQ(devices.writes[0].data, (std::vector<float>{0, 0.5f, 0, 1.5f, 0, 2.5f, 0, 3.5f}));
    // Enabling the surround input enables the routed device; a channel beyond the pairs is
    // not written.
    ASSERT_EQ(r->EnableInput(3, 1), S_OK);
    EXPECT_EQ(devices.enables.back(), (std::pair<std::int32_t, std::uint32_t>{1, 1}));
    // Two devices have only four channels, so 9 lies outside them.
    ASSERT_EQ(config.SetChannelOrder({9, 0, 0, 0, 0, 0}), S_OK);
    r->ResetRound();
    devices.writes.clear();
    EXPECT_EQ(Deliver(*r, 3, pool.Make(front, 3)), S_OK);
    // Silence is compared with a bound instead of zero, which leaves room for tiny non-zero
    // samples. The loops also pass when nothing was written.
    for (const auto& w : devices.writes)
        for (float v : w.data)
            EXPECT_LT(std::abs(v), 1e-12f);
}

TEST_F(HwRendererTest, BassManagementSendsTheLowPassedSumToTheSubwoofer) {
    ScriptedOutputDevices devices(3);
    RendererPtr r = Make(1);
    CSurroundConfig config;  // 5.1: L R C LFE Ls Rs
    ASSERT_EQ(config.SetChannelOrder({1, 2, 3, 4, 5, 6}), S_OK);
    config.SetBassManagement(1);
    // Mode 0 comes last, so the filters used for the rest of the test have their crossover at 80
    // Hz. The configuration is handed over again after each mode change, before the filters are
    // read.
    for (std::uint32_t mode : {1u, 2u, 3u, 0u}) {
        config.SetCrossoverMode(mode);
        ASSERT_EQ(r->SetSurroundConfig(&config), S_OK);
        const double want = mode == 1 ? 116 : mode == 2 ? 120 : mode == 3 ? 180 : 80;
        EXPECT_EQ(r->CrossoverFrequency(), want);
        const CHwFilterSection* low = r->LowPass(0);
        ASSERT_NE(low, nullptr);
        // Evaluates the section's transfer function at the crossover frequency: c[4] is the gain,
        // c[2] and c[3] weigh the delayed inputs, c[0] and c[1] the delayed outputs. A magnitude
        // of sqrt(0.5), about 0.707, is the usual -3 dB point.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * want / 48000.0);
        const std::complex<double> h =
            low->c[4] * (1.0 + low->c[2] * z1 + low->c[3] * z1 * z1) / (1.0 - low->c[0] * z1 - low->c[1] * z1 * z1);
        EXPECT_NEAR(std::abs(h), std::sqrt(0.5), 0.01) << mode;
    }
    EXPECT_EQ(r->HighPass(3), nullptr);  // the subwoofer's own channel is not high-passed
    ASSERT_NE(r->HighPass(0), nullptr);
    ASSERT_EQ(r->AddInput(CHwRendererInput::kSurround, nullptr), S_OK);
    r->Pause();
    constexpr int kFrames = 32;
    std::vector<std::vector<float>> data(3);
    std::vector<float> sum(kFrames, 0.0f);
    for (int b = 0; b < 3; ++b) {
        for (int f = 0; f < kFrames; ++f) {
            // The left channels alternate 1, -0.5, -0.5 times 0.1, 0.3 and 0.5, which averages to
            // zero over three frames; the right ones are constant at 0.1, 0.2 and 0.3. The sum is
            // therefore 1.5 in frame 0 and 0.15 in frames 1 and 2.
            const float l = 0.1f * (2 * b + 1) * (f % 3 == 0 ? 1.0f : -0.5f);
            const float rr = 0.05f * (2 * b + 2);
            data[b].insert(data[b].end(), {l, rr});
            sum[f] += l + rr;
        }
    }
    IMediaSample* head = pool.Make(data[0], 1);
    for (int b = 1; b < 3; ++b) {
        IMediaSample* member = pool.Make(data[b], 1);
        CAudMediaSample::FromSample(head)->AppendToChain(member);
        member->Release();
    }
    // The surround input sits at position 4, after the placeholder and three pairs, and its
    // delivery alone closes the round.
    EXPECT_EQ(Deliver(*r, 4, head), S_OK);
    ASSERT_EQ(devices.writes.size(), 3u);
    // The LFE channel (device channel 3: pair 1, right) carries the low-passed sum / sqrt(6).
    CHwFilterSection reference = *r->LowPass(0);
    // The renderer's filter has already run over these frames. The copy therefore starts with
    // cleared history, and running it leaves the renderer's own state alone.
    reference.w1 = reference.w2 = 0.0;
    std::vector<float> want(kFrames, 0.0f);
    reference.Run(sum.data(), 1, want.data(), 1, kFrames, 1.0 / std::sqrt(6.0), false);
    for (int f = 0; f < kFrames; ++f)
        EXPECT_NEAR(devices.writes[1].data[2 * f + 1], want[f], 1e-5) << f;
    // The front left channel was high-passed: a constant part would fade, so it differs.
    EXPECT_NE(devices.writes[0].data[2], data[0][2]);
}

TEST_F(HwRendererTest, SilentBlocksForDisabledDevicesAndRenderedSilence) {
    ScriptedOutputDevices devices(2);
    devices.alwaysOpen = true;
    RendererPtr r = Make(1);
    // Input 2 belongs to device 1. With alwaysOpen set, closing the round sends that disabled
    // device a silent block instead of leaving it out.
    ASSERT_EQ(r->EnableInput(2, 0), S_OK);
    EXPECT_EQ(devices.enables.back(), (std::pair<std::int32_t, std::uint32_t>{1, 0}));
    Deliver(*r, 1, Stereo(4, 1, 1));
    ASSERT_EQ(devices.writes.size(), 2u);
    EXPECT_FALSE(devices.writes[0].silent);
    EXPECT_TRUE(devices.writes[1].silent);
    EXPECT_EQ(devices.writes[1].position, 1);
    // Rendering silence delivers to every enabled input and closes the round.
    devices.alwaysOpen = false;
    devices.writes.clear();
    r->ResetRound();
    // Sixteen stereo frames are 32 floats. Only device 0 is written, because device 1 is still
    // disabled and no longer kept open.
    ASSERT_EQ(r->RenderSilence(16), S_OK);
    EXPECT_EQ(r->RemainingInputs(), 0);
    ASSERT_EQ(devices.writes.size(), 1u);
    EXPECT_EQ(devices.writes[0].data.size(), 32u);
    for (float v : devices.writes[0].data)
        EXPECT_LT(std::abs(v), 1e-12f);
    // Far more frames than a buffer holds stay inside it.
    r->ResetRound();
    // At 8 bytes a frame this asks for 2^33 bytes, more than 32 bits can hold. The length must be
    // limited to the 8192-byte buffer, which is 2048 floats or 1024 frames.
    ASSERT_EQ(r->RenderSilence(1u << 30), S_OK);
    EXPECT_EQ(devices.writes.back().data.size(), 8192u / 4);
}

TEST_F(HwRendererTest, StopDropsWhatIsQueued) {
    ScriptedOutputDevices devices(2);
    RendererPtr r = Make(2);
    Deliver(*r, 1, Stereo(4, 1, 1));
    // The stop empties the queue but does not take back input 1's delivery: the next one, from
    // input 2, still closes the round of two.
    ASSERT_EQ(r->Stop(), S_OK);
    EXPECT_EQ(r->Input(1)->queue.Peek(), nullptr);
    Deliver(*r, 2, Stereo(4, 2, 2));
    ASSERT_EQ(devices.writes.size(), 1u);  // input 1 lost its buffer to the stop
    EXPECT_EQ(devices.writes[0].position, 1);
}

}  // namespace
