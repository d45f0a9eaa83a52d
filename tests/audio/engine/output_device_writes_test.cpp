// The engine's output devices as the hardware renderer writes them: two half blocks fill one
// device buffer, which then goes to the driver once; mono and stereo blocks meet stereo
// devices; silent blocks; nothing for a device that is not there or not open.
#include "audio/engine/output_device_writes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/data/samples/sample_settings.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/sample_buffers.h"
#include "audio/engine/wave_device_table.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

// A driver core that accepts every write and remembers which headers it was given.
class WriteRecordingCore final : public vexil_test::ScriptedCore {
public:
    // Noting the header and raising outstanding stands in for a driver that has taken the buffer.
    // The tests derive the next free header from ringIndex plus outstanding, so a write that did
    // not raise the count would leave that formula pointing at the header just used.
    MMRESULT OutWrite(DeviceBlock* block, std::int32_t header) override {
        written.push_back(header);
        // The length is copied at the moment of the write, because a header belongs to a ring and
        // can be filled again later.
        lengths.push_back(block->Header(header)->dwBufferLength);
        block->outstanding.fetch_add(1);
        return 0;
    }
    std::vector<std::int32_t> written;
    std::vector<std::uint32_t> lengths;
};

class OutputDeviceWritesTest : public vexil_test::AudIniTest {
protected:
    // Brings the table to kRunning in the order its steps depend on: the scripted core becomes
    // current, the sample allocator is committed and registered, the settings are written before
    // the device tables are built, and output 0 is switched on before Prepare and Start.
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        core.inputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        table.SetAudioThread(&thread);
        // The tests compare converted samples exactly, for instance 0.5f against 16384, so the
        // dither algorithm is pinned to 0. TearDown puts the default back because the setting
        // outlives the fixture.
        SetDitherAlgorithm(0);
        IMemAllocator* raw = nullptr;
        CreateAudMemAllocator(&raw, "device writes test");
        allocator.Attach(raw);
        // Eight buffers of 262144 bytes, aligned to 16, without a prefix. One buffer holds up to
        // 32768 stereo float frames, which bounds what Block can be asked for.
        ALLOCATOR_PROPERTIES want{8, 1 << 18, 16, 0}, got;
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        aud = allocator.As<IAudMemAllocator>();
        SetEngineSampleAllocator(aud.Get());
        Write("[Wave]\nProfiledMME=1\n");
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        ASSERT_EQ(table.Prepare(1), S_OK);
        ASSERT_EQ(table.Start(1), S_OK);
        ASSERT_EQ(table.GetState(), CWaveDeviceTable::kRunning);
    }
    // The table shuts down first, while the sample allocator and the scripted core are still
    // registered. The previous core is put back last, so no global pointer to a member of this
    // fixture remains.
    void TearDown() override {
        table.Shutdown();
        SetEngineSampleAllocator(nullptr);
        SetDitherAlgorithm(kDefaultDitherAlgorithm);
        SetCurrentWaveCore(previous_);
    }
    // A float block of `frames` frames holding `value` everywhere.
    IMediaSample* Block(std::int32_t frames, std::uint32_t channels, float value) {
        // The caller gets the sample with one reference and has to release it, since the pool
        // holds just eight buffers. The data length is in bytes: 4 stereo frames make 4 * 2 * 4 =
        // 32.
        IMediaSample* s = nullptr;
        EXPECT_EQ(GetSampleBuffer(&s, 1, "test"), S_OK);
        s->SetActualDataLength(static_cast<LONG>(frames * channels * 4));
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::fill_n(reinterpret_cast<float*>(p), static_cast<std::size_t>(frames) * channels, value);
        return s;
    }
    // Views the memory behind a header of output 0 as interleaved 16-bit stereo, so frame i has
    // its left sample at 2 * i and its right one at 2 * i + 1.
    const std::int16_t* Buffer(std::int32_t header) {
        return reinterpret_cast<const std::int16_t*>(table.GetOutputDevice(0)->block->bufferPointers[header]);
    }

    // Reports success without running a thread, so the test thread makes each device write itself
    // and the counts it checks do not change behind its back.
    class NoThread final : public IAudioThreadControl {
    public:
        HRESULT Start() override { return S_OK; }
        HRESULT Stop() override { return S_OK; }
    } thread;
    // Members are destroyed in reverse order: the table goes before the config, the core and the
    // thread control whose addresses it was given.
    WriteRecordingCore core;
    CConfig config;
    CWaveDeviceTable table;
    platform::com::ComPtr<IMemAllocator> allocator;
    platform::com::ComPtr<IAudMemAllocator> aud;
    CWaveCore* previous_ = nullptr;
};

// The first block has to stay in the engine's partial fill without reaching the driver, and the
// second completes the same header. Differing values and channel counts show where one block ends
// and the next begins.
TEST_F(OutputDeviceWritesTest, TwoHalfBlocksMakeOneSubmission) {
    CEngineOutputDevices devices(table);
    EXPECT_EQ(devices.GetOutputDeviceCount(), table.OutputCount());
    const std::int32_t frames = table.BufferFrames();
    ASSERT_GE(frames, 2);
    // The second block takes frames - half rather than half, so the two add up to a whole buffer
    // even when the frame count is odd.
    const std::int32_t half = frames / 2;
    DeviceBlock* block = table.GetOutputDevice(0)->block;
    // The next free header lies behind those the driver still holds: with ringIndex 2, outstanding
    // 3 and 4 headers it is 5 % 4 = 1. It has to be read before the write, which raises
    // outstanding.
    const std::int32_t header = (block->ringIndex + block->outstanding.load()) % block->headerCount;
    IMediaSample* first = Block(half, 2, 0.5f);
    // S_FALSE means the block was taken but the buffer is not full yet; the block that completes
    // the buffer gets S_OK.
    EXPECT_EQ(devices.WriteOutputDevice(0, first, 2), S_FALSE);
    first->Release();
    EXPECT_EQ(devices.PartialFill(0), half);
    EXPECT_TRUE(core.written.empty());
    IMediaSample* second = Block(frames - half, 1, -0.25f);  // mono onto the stereo device
    EXPECT_EQ(devices.WriteOutputDevice(0, second, 1), S_OK);
    second->Release();
    ASSERT_EQ(core.written.size(), 1u);
    EXPECT_EQ(core.written[0], header);
    // A device frame is two 16-bit samples, hence 4 bytes per frame whatever the channel count of
    // the blocks that came in.
    EXPECT_EQ(core.lengths[0], static_cast<std::uint32_t>(frames * 4));
    EXPECT_EQ(block->frameCounts[header], frames);
    EXPECT_EQ(devices.PartialFill(0), 0);
    const std::int16_t* data = Buffer(header);
    // Full scale is 32768, so 0.5 becomes 16384 and -0.25 becomes -8192. The first block ends at
    // index 2 * half - 1, and the mono sample after it appears on both the left and the right
    // side.
    EXPECT_EQ(data[0], 16384);
    EXPECT_EQ(data[2 * half - 1], 16384);
    EXPECT_EQ(data[2 * half], -8192);
    EXPECT_EQ(data[2 * half + 1], -8192);
    EXPECT_EQ(data[2 * frames - 1], -8192);
}

TEST_F(OutputDeviceWritesTest, SilentBlocksNullSamplesAndMissingDevices) {
    CEngineOutputDevices devices(table);
    DeviceBlock* block = table.GetOutputDevice(0)->block;
    const std::int32_t header = (block->ringIndex + block->outstanding.load()) % block->headerCount;
    // A non-zero pattern is laid down first, so the zeros found later must have been written by
    // the silent block and were not simply there already.
    std::memset(block->bufferPointers[header], 0x55, static_cast<std::size_t>(table.BufferFrames()) * 4);
    EXPECT_EQ(devices.WriteSilentBlock(0), S_OK);
    ASSERT_EQ(core.written.size(), 1u);
    const std::int16_t* data = Buffer(header);
    for (std::int32_t i = 0; i < 2 * table.BufferFrames(); ++i)
        ASSERT_EQ(data[i], 0) << i;
    EXPECT_EQ(devices.WriteOutputDevice(0, nullptr, 2), S_FALSE);
    IMediaSample* s = Block(4, 2, 0.5f);
    // A position outside the table is answered with S_OK and dropped, so the write count stays at
    // 1. EnableOutputDevice is stricter and answers such a position with E_INVALIDARG.
    EXPECT_EQ(devices.WriteOutputDevice(5, s, 2), S_OK);
    EXPECT_EQ(devices.WriteOutputDevice(-1, s, 2), S_OK);
    s->Release();
    EXPECT_EQ(core.written.size(), 1u);
    EXPECT_EQ(devices.EnableOutputDevice(7, 1), E_INVALIDARG);
    EXPECT_EQ(devices.EnableOutputDevice(0, 0), S_OK);
    // The output may still count as active after being switched off when the devices are set to be
    // always open, so the check allows for that setting.
    EXPECT_FALSE(table.GetOutputDevice(0)->IsActive() && !devices.AlwaysOpenAllDevices());
}

// Switching outputs on and off: a request that changes nothing leaves the flag and the count
// alone (a second "off" must not count the output twice), any non-zero flag means on, and a
// record that lost its device block still takes the change but reports the missing memory.
TEST_F(OutputDeviceWritesTest, EnablingCountsOnlyChangesAndReportsAMissingBlock) {
    CEngineOutputDevices devices(table);
    ASSERT_EQ(table.Stop(), S_OK);
    const std::int32_t count = table.OutputCount();
    ASSERT_GE(count, 1);
    // Each output is switched off first, so the counts in the steps below are absolute figures
    // starting from zero.
    for (std::int32_t i = 0; i < count; ++i)
        table.GetOutputDevice(i)->SetActive(0);
    ASSERT_EQ(table.EnabledOutputCount(), 0);
    struct Step {
        std::int32_t position;
        std::uint32_t flag;
        bool dropBlock;  // free the record's device block first
        HRESULT result;
        std::int32_t enabledCount;
        std::int32_t storedFlag;  // of record 0
    };
    // The steps build on each other. After the block is dropped, switching on stores the flag and
    // counts it but answers E_OUTOFMEMORY. Repeating that request changes nothing and therefore
    // gets S_OK, and the real change back to off reports the missing block again.
    const Step steps[] = {
        {0, 1, false, S_OK, 1, 1},
        {0, 1, false, S_OK, 1, 1},
        {0, 7, false, S_OK, 1, 1},
        {0, 0, false, S_OK, 0, 0},
        {0, 0, false, S_OK, 0, 0},
        {-1, 1, false, E_INVALIDARG, 0, 0},
        {count, 1, false, E_INVALIDARG, 0, 0},
        {0, 1, true, E_OUTOFMEMORY, 1, 1},
        {0, 1, false, S_OK, 1, 1},
        {0, 0, false, E_OUTOFMEMORY, 0, 0},
    };
    for (std::size_t n = 0; n < std::size(steps); ++n) {
        const Step& step = steps[n];
        SCOPED_TRACE(testing::Message() << "step " << n);
        if (step.dropBlock)
            table.GetOutputDevice(step.position)->FreeBlock();
        EXPECT_EQ(devices.EnableOutputDevice(step.position, step.flag), step.result);
        EXPECT_EQ(table.EnabledOutputCount(), step.enabledCount);
        EXPECT_EQ(table.GetOutputDevice(0)->active, step.storedFlag);
    }
}

// Under vari-speed a short block is stretched over the whole device buffer and goes out at
// once, backwards while the speed is negative; the position follows the frames that arrived.
TEST_F(OutputDeviceWritesTest, VariSpeedStretchesEachBlockOverTheBuffer) {
    const std::int32_t frames = table.BufferFrames();
    ASSERT_GE(frames, 8);
    // Half a buffer arrives, so a write at normal speed would answer S_FALSE and wait. Here the
    // same block must answer S_OK and leave no partial fill.
    const std::int32_t arrived = frames / 2;
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        CEngineOutputDevices devices(table);
        core.written.clear();
        core.lengths.clear();
        table.SetScrub(true);
        if (backwards) {
            // Half a second behind the play position: half speed backwards.
            table.SetScrubTarget(table.TimingOutput()->position - table.SampleRate() / 2);
            // Turns the distance to the scrub target into a speed. The target lies behind the play
            // position, so the speed must come out negative before the backward pass means
            // anything.
            ASSERT_EQ(table.ComputeAdjustment(frames, nullptr, nullptr, false), S_OK);
            ASSERT_LT(table.ScrubSpeed(), 0.0);
        }
        CWaveOutDev* record = table.GetOutputDevice(0);
        DeviceBlock* block = record->block;
        // Header, position and base are taken before the write, since the checks below compare
        // against the state the write started from.
        const std::int32_t header = (block->ringIndex + block->outstanding.load()) % block->headerCount;
        const std::int32_t position = record->position;
        const std::int32_t base = block->basePosition;
        IMediaSample* s = Block(arrived, 2, 0.0f);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        auto* f = reinterpret_cast<float*>(p);
        // A ramp from 0 up to (arrived - 1) / frames, equal on both sides. With 8 frames and 4
        // arrived the values are 0, 0.125, 0.25 and 0.375, so order and direction can be read from
        // the output.
        for (std::int32_t i = 0; i < arrived; ++i)
            f[2 * i] = f[2 * i + 1] = static_cast<float>(i) / static_cast<float>(frames);
        EXPECT_EQ(devices.WriteOutputDevice(0, s, 2), S_OK);
        s->Release();
        EXPECT_EQ(devices.PartialFill(0), 0);
        ASSERT_EQ(core.written.size(), 1u);
        EXPECT_EQ(core.lengths[0], static_cast<std::uint32_t>(frames * 4));
        EXPECT_EQ(block->frameCounts[header], arrived);
        EXPECT_EQ(record->position - position, backwards ? -arrived : arrived);
        // The buffer carries more frames than arrived, and the base takes up the difference in
        // both directions: 4 arrived frames in a buffer of 8 move it by -4.
        EXPECT_EQ(block->basePosition - base, arrived - frames);
        const std::int16_t* data = Buffer(header);
        // The highest ramp value as a 16-bit sample: with 8 frames and 4 arrived it is 32768 * 3 /
        // 8 = 12288.
        const std::int16_t last = static_cast<std::int16_t>(32768.0 * (arrived - 1) / frames);
        EXPECT_EQ(data[0], backwards ? last : 0);
        EXPECT_EQ(data[2 * frames - 2], backwards ? 0 : last);
        // The ramp stays in order over the whole buffer, both channels alike.
        for (std::int32_t i = 1; i < frames; ++i) {
            ASSERT_EQ(data[2 * i], data[2 * i + 1]) << i;
            // Neighbouring frames may be equal because the block is stretched, so the order is
            // checked without demanding a strict rise or fall.
            if (backwards)
                ASSERT_LE(data[2 * i], data[2 * i - 2]) << i;
            else
                ASSERT_GE(data[2 * i], data[2 * i - 2]) << i;
        }
        table.SetScrub(false);
    }
}

// At normal speed each block written to the timing output counts the drain down; under
// vari-speed it does not.
TEST_F(OutputDeviceWritesTest, BlocksOfTheTimingOutputCountTheDrainDown) {
    CEngineOutputDevices devices(table);
    ASSERT_EQ(table.TimingOutput(), table.GetOutputDevice(0));
    IMediaSample* s = Block(table.BufferFrames(), 2, 0.1f);
    for (std::int32_t queued : {1, 3}) {
        SCOPED_TRACE(queued);
        // The count is set by hand before the drain begins, so the drain has a known number of
        // blocks to wait for. It also replaces what the writes of the previous pass added.
        table.TimingOutput()->block->outstanding.store(queued);
        table.BeginDrain(1);
        table.SetScrub(true);
        EXPECT_EQ(devices.WriteOutputDevice(0, s, 2), S_OK);
        EXPECT_TRUE(table.IsDraining());
        table.SetScrub(false);
        // With 3 queued blocks the drain is still on before the first, second and third write and
        // is over after the third. The vari-speed write above must not have used up one of these.
        for (std::int32_t i = 0; i < queued; ++i) {
            EXPECT_TRUE(table.IsDraining()) << i;
            EXPECT_EQ(devices.WriteOutputDevice(0, s, 2), S_OK);
        }
        EXPECT_FALSE(table.IsDraining());
    }
    s->Release();
}

}  // namespace
