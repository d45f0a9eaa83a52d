// The kernel-streaming driver core: stereo devices over shared pins.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/aud_extension.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/ks_filter.h"
#include "audio/engine/ks_layer.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/clock.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_ks_access.h"

namespace {

using vexil::test::FakeKsAccess;
using vexil::test::FakeKsFilterSpec;
using vexil::test::KsMulti;
using vexil::test::KsRangeItem;

// Tests drive the process's core; each starts it afresh from its own scripted system.
class CoreKsTest : public ::testing::Test {
protected:
    CCoreKS& core = CCoreKS::Instance();
    FakeKsAccess fake;

    // Pins are sized for 100 engine frames unless a test says otherwise.
    void SetUp() override { core.SetEngineFrames(100); }
    void TearDown() override {
        for (DeviceBlock* b : blocks) {
            core.FreeDeviceBlock(b);
        }
        core.SetEngineFrames(0);
        core.Shutdown();
    }

    void AddCards() {
        FakeKsFilterSpec six{u"Six"};
        six.framingBytes = 1200;
        six.capture = true;
        six.pins = {vexil::test::FakeKsPinSpec{}, vexil::test::FakeKsPinSpec{}};
        six.pins[0].ranges = KsMulti({KsRangeItem({6, 16, 24, 8000, 96000})});
        six.pins[1].ranges = KsMulti({KsRangeItem({2, 16, 24, 8000, 96000})});
        six.pins[1].dataFlow = KSPIN_DATAFLOW_OUT;
        fake.filters.push_back(six);
        fake.filters.push_back({u"Two"});
    }

    // A stereo 16-bit 48 kHz block of two headers of 100 frames.
    DeviceBlock* Block() {
        DeviceBlock* b = core.AllocDeviceBlock(2, 2, 400);
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        b->SetFormat(f);
        blocks.push_back(b);
        return b;
    }

    std::vector<DeviceBlock*> blocks;
};

TEST_F(CoreKsTest, OffersEveryChannelPairOfAPinAsADevice) {
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    ASSERT_EQ(core.OutGetNumDevs(), 4u);
    ASSERT_EQ(core.InGetNumDevs(), 1u);
    const char16_t* names[] = {u"Six 1/2", u"Six 3/4", u"Six 5/6", u"Two"};
    for (std::uint32_t d = 0; d < 4; ++d) {
        CoreDeviceCaps caps;
        ASSERT_EQ(core.OutGetDevCaps(d, &caps), 0u);
        EXPECT_EQ(caps.name.str(), names[d]);
        EXPECT_EQ(caps.kind, kCoreKindKernelStreaming);
        EXPECT_EQ(caps.support, 32u);
    }
    CoreDeviceCaps caps;
    ASSERT_EQ(core.InGetDevCaps(0, &caps), 0u);
    EXPECT_EQ(caps.name.str(), u"Six");
    EXPECT_EQ(caps.driverText.str(), u"FAKE\\Six");
    EXPECT_EQ(caps.secondText.str(), u"Fake Six");
    EXPECT_EQ(caps.support, 0u);
    EXPECT_EQ(core.OutGetDevCaps(4, &caps), 2u);
}

TEST_F(CoreKsTest, WithoutKernelStreamingThereAreNoDevices) {
    fake.libraryPresent = false;
    AddCards();
    EXPECT_EQ(core.Init(), 1);
    EXPECT_EQ(core.OutGetNumDevs(), 0u);
    EXPECT_EQ(core.InGetNumDevs(), 0u);
    EXPECT_FALSE(core.Available());

    // The default format needs no device.
    WAVEFORMATEXTENSIBLE format{};
    std::int32_t packing = -1;
    ASSERT_EQ(core.GetDefaultFormat(&format, &packing), &format);
    EXPECT_EQ(format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.Format.nChannels, 2);
    EXPECT_EQ(format.Format.wBitsPerSample, 16);
    EXPECT_EQ(packing, 0);
}

TEST_F(CoreKsTest, SharersWriteTheirPartBeforeTheBufferGoesToTheDriver) {
    platform::ManualClock clock;
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    DeviceBlock* left = Block();
    DeviceBlock* centre = Block();
    ASSERT_EQ(core.OutOpen(left, 0, kCoreOpenEvent), 0u);
    ASSERT_EQ(core.OutOpen(centre, 1, kCoreOpenEvent), 0u);
    EXPECT_EQ(core.OutOpen(centre, 1, kCoreOpenEvent), 4u);
    EXPECT_EQ(fake.PinsCreated(), 1);

    // One pin for all six channels.
    auto pins = fake.OpenPins();
    ASSERT_EQ(pins.size(), 1u);
    WAVEFORMATEX sent;
    std::memcpy(&sent, pins[0].connect.data() + 128, sizeof sent);
    EXPECT_EQ(sent.nChannels, 6);
    EXPECT_EQ(sent.nBlockAlign, 12);
    EXPECT_EQ(sent.nAvgBytesPerSec, 12u * 48000u);

    // Both blocks see the pin's buffers: ceil(12 × 100 / 1200) × 1200 bytes.
    CPCMAudioPin* pin = core.BlockPin(left);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(core.BlockPin(centre), pin);
    EXPECT_EQ(left->Headers()[1].lpData, reinterpret_cast<char*>(pin->BufferData(1)));
    EXPECT_EQ(centre->bufferPointers[1], reinterpret_cast<char*>(pin->BufferData(1)));
    EXPECT_EQ(left->Headers()[0].dwBufferLength, 1200u);

    // A buffer never written is not finished, though its pin buffer is free.
    EXPECT_FALSE(core.IsHeaderDone(left, 0));
    ASSERT_EQ(core.OutWrite(left, 0), 0u);
    EXPECT_TRUE(fake.submissions.empty());
    EXPECT_FALSE(core.IsHeaderDone(left, 0)) << "waiting for the other sharer is not finishing";
    ASSERT_EQ(core.OutWrite(centre, 0), 0u);
    ASSERT_EQ(fake.submissions.size(), 1u);
    EXPECT_EQ(fake.submissions[0].header.Data, pin->BufferData(0));
    EXPECT_EQ(fake.submissions[0].header.DataUsed, 1200u);
    EXPECT_EQ(left->outstanding.load(), 1);

    // The audio thread waits on the event of the buffer at the ring; once the driver sets it,
    // both sharers' headers read finished and are marked so.
    platform::Event* event = core.GetDeviceEvent(left);
    ASSERT_EQ(event, pin->BufferEvent(0));
    EXPECT_NE(event->Wait(0), WAIT_OBJECT_0);
    EXPECT_FALSE(core.IsHeaderDone(left, 0));
    fake.CompleteOldest();
    EXPECT_EQ(event->Wait(0), WAIT_OBJECT_0);
    for (DeviceBlock* b : {left, centre}) {
        EXPECT_TRUE(core.IsHeaderDone(b, 0));
        EXPECT_EQ(b->Header(0)->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }

    // The first to close leaves the pin to the other; the last closes it and lets it settle.
    ASSERT_EQ(core.OutClose(left), 0u);
    EXPECT_EQ(fake.PinsClosed(), 0);
    EXPECT_EQ(core.BlockPin(left), nullptr);
    EXPECT_EQ(core.OutWrite(left, 0), 3u);
    const std::uint64_t start = clock.nowMs();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(core.OutClose(centre), 0u);
        closed.store(true);
    });
    while (!closed.load() && clock.nowMs() - start < 60000) {
        clock.advance(1);
        std::this_thread::yield();
    }
    closer.join();
    EXPECT_GE(clock.nowMs() - start, 100u);
    EXPECT_EQ(fake.PinsClosed(), 1);
    EXPECT_TRUE(fake.OpenPins().empty());

    // The filter can be connected again.
    ASSERT_EQ(core.OutOpen(left, 2, kCoreOpenEvent), 0u);
    EXPECT_EQ(fake.PinsCreated(), 2);
}

TEST_F(CoreKsTest, OpenRefusals) {
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    DeviceBlock* b = Block();
    EXPECT_EQ(core.OutOpen(b, 4, 0), 2u);
    EXPECT_EQ(core.OutOpen(nullptr, 0, 0), 1u);
    EXPECT_EQ(core.InOpen(b, 1, 0), 2u);

    WAVEFORMATEX tooFast{WAVE_FORMAT_PCM, 2, 192000, 768000, 4, 16, 0};
    b->SetFormat(tooFast);
    EXPECT_EQ(core.OutOpen(b, 0, 0), 32u);
    EXPECT_EQ(core.BlockPin(b), nullptr);
    EXPECT_EQ(fake.PinsCreated(), 0);

    // The failed open left nothing behind: the device opens in a format the pin takes.
    WAVEFORMATEX fine{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    b->SetFormat(fine);
    EXPECT_EQ(core.OutOpen(b, 0, 0), 0u);
}

TEST_F(CoreKsTest, StateChangesAndPositions) {
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    DeviceBlock* b = Block();
    EXPECT_EQ(core.OutPause(nullptr), 11u);
    EXPECT_EQ(core.OutPause(b), 3u);
    EXPECT_EQ(core.OutRestart(b), 3u);
    EXPECT_EQ(core.OutReset(b), 3u);
    EXPECT_EQ(core.OutGetPosition(b), 0u);

    ASSERT_EQ(core.OutOpen(b, 1, 0), 0u);
    ASSERT_EQ(core.OutPause(b), 0u);
    EXPECT_EQ(fake.OpenPins()[0].stateRequests, 2u);  // through acquire
    EXPECT_EQ(fake.OpenPins()[0].state, KSSTATE_PAUSE);
    ASSERT_EQ(core.OutPause(b), 0u);
    EXPECT_EQ(fake.OpenPins()[0].stateRequests, 2u);
    ASSERT_EQ(core.OutRestart(b), 0u);
    EXPECT_EQ(fake.OpenPins()[0].state, KSSTATE_RUN);
    ASSERT_EQ(core.OutRestart(b), 0u);
    EXPECT_EQ(fake.OpenPins()[0].stateRequests, 3u);

    // A stereo device on a six-channel pin counts frames of the whole pin.
    fake.SetPlayOffset(12000);
    EXPECT_EQ(core.OutGetPosition(b), 12000u / (2u * 6u));
    std::int32_t frames = 0;
    ASSERT_EQ(core.MeasureOutputDma(b, &frames), 0u);
    EXPECT_EQ(frames, 100);  // 1200 bytes of 12

    ASSERT_EQ(core.OutReset(b), 0u);
    EXPECT_EQ(fake.OpenPins()[0].state, KSSTATE_STOP);
}

TEST_F(CoreKsTest, CaptureBuffersAreReadAndStopClearsOutstanding) {
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    DeviceBlock* b = Block();
    ASSERT_EQ(core.InOpen(b, 0, 0), 0u);
    ASSERT_EQ(core.InAddBuffer(b, 0), 0u);
    ASSERT_EQ(core.InAddBuffer(b, 1), 0u);
    ASSERT_EQ(fake.submissions.size(), 2u);
    EXPECT_FALSE(fake.submissions[0].write);
    EXPECT_EQ(fake.submissions[1].header.DataUsed, 0u);
    EXPECT_EQ(fake.submissions[1].header.FrameExtent, 1200u);
    EXPECT_EQ(b->outstanding.load(), 2);
    ASSERT_EQ(core.InStart(b), 0u);

    // A finished capture buffer gives its header the bytes the driver says it recorded, never
    // more than the buffer holds.
    CPCMAudioPin* pin = core.BlockPin(b);
    ASSERT_NE(pin, nullptr);
    pin->StreamHeader(0)->DataUsed = 800;
    pin->StreamHeader(1)->DataUsed = 5000;
    fake.CompleteOldest();
    EXPECT_TRUE(core.IsHeaderDone(b, 0));
    EXPECT_FALSE(core.IsHeaderDone(b, 1));
    fake.CompleteOldest();
    EXPECT_TRUE(core.IsHeaderDone(b, 1));
    EXPECT_EQ(b->Header(0)->dwBytesRecorded, 800u);
    EXPECT_EQ(b->Header(1)->dwBytesRecorded, 1200u);

    ASSERT_EQ(core.InStop(b), 0u);
    EXPECT_EQ(b->outstanding.load(), 0);
    EXPECT_EQ(core.InAddBuffer(b, 2), 1u);
}

TEST_F(CoreKsTest, PinBuffersHoldTheEngineBufferOfTheDeviceTable) {
    AddCards();
    ASSERT_EQ(core.Init(), S_OK);
    core.SetEngineFrames(0);
    CWaveDeviceTable& table = GetWaveDeviceTable();
    const std::int32_t previous = table.BufferFrames();
    table.SetBufferFrames(250);
    DeviceBlock* b = Block();
    const MMRESULT opened = core.OutOpen(b, 0, 0);
    table.SetBufferFrames(previous);
    ASSERT_EQ(opened, 0u);
    // 250 frames of 12 bytes in whole driver frames of 1200 bytes.
    EXPECT_EQ(b->Headers()[0].dwBufferLength, 3600u);
}

TEST_F(CoreKsTest, OutputCompletionsCountUnlessTheInputPacesTheCycle) {
    DeviceBlock* b = Block();
    b->hasPositionSink = true;
    const std::int32_t before = core.m_completionCount.load();
    core.OutOnDone(kCoreOutputDone, b, b->Header(0));
    EXPECT_EQ(core.m_completionCount.load(), before + 1);
    core.SetUseInputEvent(true);
    core.OutOnDone(kCoreOutputDone, b, b->Header(0));
    core.SetUseInputEvent(false);
    EXPECT_EQ(core.m_completionCount.load(), before + 1);
    core.m_completionCount.store(before);
}

// Ends a test of the platform's access: the manual clock goes first (closing settles for
// 100 ms of real time), then the device and the core.
void ClosePlatformDevice(CCoreKS& core, DeviceBlock* b, std::unique_ptr<platform::ManualClock>& manual) {
    manual.reset();
    EXPECT_EQ(core.OutReset(b), 0u);
    EXPECT_EQ(core.OutClose(b), 0u);
    core.FreeDeviceBlock(b);
    core.SetEngineFrames(0);
    core.Shutdown();
}

// The platform's own access: a simulated filter is listed like a card and plays its buffers on
// the installed clock, each completion setting that buffer's event.
TEST(CoreKsPlatform, SimulatedFilterPlaysBuffersThroughThePlatformAccess) {
    auto manual = std::make_unique<platform::ManualClock>();
    platform::ManualClock& clock = *manual;
    CCoreKS& core = CCoreKS::Instance();
    platform::audio::SimulatedKsOptions six;
    six.name = u"Simulated six";
    six.maxChannels = 6;
    six.framingFrames = 480;
    platform::audio::AddSimulatedKsFilter(six);
    core.SetEngineFrames(480);
    ASSERT_EQ(core.Init(), S_OK);
    std::int32_t device = -1;
    for (std::uint32_t d = 0; d < core.OutGetNumDevs(); ++d) {
        CoreDeviceCaps caps;
        ASSERT_EQ(core.OutGetDevCaps(d, &caps), 0u);
        if (caps.name.str() == u"Simulated six 5/6") {
            device = static_cast<std::int32_t>(d);
        }
    }
    ASSERT_GE(device, 2);

    DeviceBlock* b = core.AllocDeviceBlock(2, 2, 480 * 4);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    b->SetFormat(f);
    ASSERT_EQ(core.OutOpen(b, static_cast<std::uint32_t>(device), kCoreOpenEvent), 0u);
    EXPECT_EQ(b->Headers()[0].dwBufferLength, 480u * 12u);
    ASSERT_EQ(core.OutPause(b), 0u);
    ASSERT_EQ(core.OutWrite(b, 0), 0u);
    ASSERT_EQ(core.OutWrite(b, 1), 0u);
    ASSERT_EQ(core.OutRestart(b), 0u);

    platform::Event* first = core.GetDeviceEvent(b);
    ASSERT_NE(first, nullptr);
    const std::uint64_t start = clock.nowMs();
    while (first->Wait(0) != WAIT_OBJECT_0 && clock.nowMs() - start < 60000) {
        clock.advance(1);
        std::this_thread::yield();
    }
    EXPECT_EQ(first->Wait(0), WAIT_OBJECT_0);
    EXPECT_GE(clock.nowMs() - start, 10u);  // one period of 480 frames
    EXPECT_GE(core.OutGetPosition(b), 480u);

    ClosePlatformDevice(core, b, manual);
    platform::audio::RemoveSimulatedKsFilters();
}

// ALSA's "null" has no sound card behind it: it is no filter of its own, but once configured as
// one it plays a ramp through its mmap periods, paced by the installed clock: a second of the
// manual clock completes a second of periods, each refilled and handed back as it completes.
TEST(CoreKsPlatform, ConfiguredNullPcmPlaysASecondOfMmapPeriodsOnTheClock) {
    auto listed = [] {
        int n = 0;
        for (const KsDeviceInterface& i : KsEnumerateDeviceInterfaces(KSCATEGORY_RENDER)) {
            n += i.devicePath == u"alsa:null" ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(listed(), 0) << "a PCM without a card is no device";
    platform::audio::SetConfiguredKsPcms({"null"});
    struct Unconfigure {
        ~Unconfigure() { platform::audio::SetConfiguredKsPcms({}); }
    } unconfigure;
    if (listed() == 0) {
        GTEST_SKIP() << "ALSA's null PCM does not open in mmap access here";
    }
    auto manual = std::make_unique<platform::ManualClock>();
    platform::ManualClock& clock = *manual;
    CCoreKS& core = CCoreKS::Instance();
    core.SetEngineFrames(480);
    ASSERT_EQ(core.Init(), S_OK);
    std::int32_t device = -1;
    for (std::uint32_t d = 0; d < core.OutGetNumDevs() && device < 0; ++d) {
        CoreDeviceCaps caps;
        ASSERT_EQ(core.OutGetDevCaps(d, &caps), 0u);
        if (caps.name.str().rfind(u"null", 0) == 0) {
            device = static_cast<std::int32_t>(d);
        }
    }
    ASSERT_GE(device, 0) << "the configured filter offers a device";

    DeviceBlock* b = core.AllocDeviceBlock(2, 2, 480 * 4);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    b->SetFormat(f);
    ASSERT_EQ(core.OutOpen(b, static_cast<std::uint32_t>(device), kCoreOpenEvent), 0u);
    std::int16_t next = 0;
    auto fill = [&](std::int32_t h) {
        auto* words = reinterpret_cast<std::int16_t*>(b->Headers()[h].lpData);
        const std::size_t count = b->Headers()[h].dwBufferLength / sizeof(std::int16_t);
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = next++;
        }
    };
    ASSERT_EQ(core.OutPause(b), 0u);
    fill(0);
    fill(1);
    ASSERT_EQ(core.OutWrite(b, 0), 0u);
    ASSERT_EQ(core.OutWrite(b, 1), 0u);
    b->ringIndex = 0;
    ASSERT_EQ(core.OutRestart(b), 0u);

    // Each 10 ms of the clock finishes the buffer in front, and only that one: it is refilled
    // and handed back while the other plays.
    for (int period = 0; period < 100; ++period) {
        clock.advance(10);
        platform::Event* done = core.GetDeviceEvent(b);
        ASSERT_NE(done, nullptr);
        ASSERT_EQ(done->Wait(5000), WAIT_OBJECT_0) << "period " << period;
        const std::int32_t h = b->ringIndex;
        b->ringIndex = (h + 1) % 2;
        fill(h);
        ASSERT_EQ(core.OutWrite(b, h), 0u);
        EXPECT_NE(core.GetDeviceEvent(b)->Wait(0), WAIT_OBJECT_0)
            << "period " << period << ": the next buffer finished ahead of the clock";
    }
    EXPECT_GE(core.OutGetPosition(b), 48000u);
    EXPECT_LT(core.OutGetPosition(b), 48000u + 480u);

    ClosePlatformDevice(core, b, manual);
}

}  // namespace

namespace {

// The engine root with the value 2000 runs this core, and closing the root frees its devices.
class CoreKsRootTest : public vexil_test::AudIniTest {};

TEST(CoreKsFactory, FactoryOffersKernelStreamingOnlyWithAnOutputFilter) {
    struct Case {
        bool library;
        bool output;
        bool available;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false},
                         Case{false, true, false}}) {
        FakeKsAccess fake;
        fake.libraryPresent = c.library;
        FakeKsFilterSpec card{u"Card"};
        card.render = c.output;
        card.capture = !c.output;
        fake.filters.push_back(card);
        EXPECT_EQ(GetAudExtensionFactory().IsKernelStreamingAvailable(), c.available)
            << c.library << c.output;
    }
}

TEST_F(CoreKsRootTest, RootChoosesTheCoreAndFreesItOnClose) {
    FakeKsAccess fake;
    fake.filters.push_back({u"Two"});
    CWaveCore* previous = GetCurrentWaveCore();
    SetCurrentWaveCore(nullptr);
    RegisterDriverCore(CAudExtension::kModelKernelStreaming, &CCoreKS::Instance(),
                       &InitKernelStreamingCore);
    SetDriverCoreShutdown(&ShutdownKernelStreamingCore);
    Write("[Wave]\nProfiledMME=1\nProfiledKS=1\n");

    IUnknown* unknown = nullptr;
    ASSERT_EQ(CreateAudioExtension(kCoreValueKernelStreaming, &unknown), S_OK);
    CAudExtension* root = GetAudExtension();
    EXPECT_EQ(root->DriverModel(), CAudExtension::kModelKernelStreaming);
    EXPECT_EQ(GetCurrentWaveCore(), &CCoreKS::Instance());
    EXPECT_EQ(CCoreKS::Instance().OutGetNumDevs(), 1u);
    EXPECT_EQ(CCoreKS::Instance().EngineEvent(), root->GetEngineEvent());
    EXPECT_NE(root->GetEngineEvent(), nullptr);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(CCoreKS::Instance().OutGetNumDevs(), 0u);
    EXPECT_FALSE(KsIsLoaded());

    SetDriverCoreShutdown(nullptr);
    RegisterDriverCore(CAudExtension::kModelKernelStreaming, nullptr);
    SetCurrentWaveCore(previous);
}

}  // namespace
