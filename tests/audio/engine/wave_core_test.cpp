// The driver-core contract's shared parts: device blocks in page-locked memory, completion
// accounting of outputs and inputs on the manual clock, the advise object and the current core.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "audio/data/samples/locked_mem_buf.h"
#include "audio/engine/core32.h"
#include "audio/engine/wave_core.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"

namespace {

// Checks the driver core through the process-wide CCore32 instance, calling its allocation,
// completion and event methods directly and reading public fields afterwards, without opening a
// device. The state they work on is a DeviceBlock, whose lifetime WcBlock ties to a scope. The
// accounting tests take the driver's part: they advance a manual clock and call OutOnDone or
// InOnDone themselves. The instance outlives each test, so its completion count, wake flag, events
// and the current-core pointer are reset by the tests that change them.
CCore32& wcCore() { return CCore32::Instance(); }

// Owns one device block for a scope. By default it has three headers, two of them active, with
// 1000 usable bytes each. The allocation can answer null and operator-> does not check, so a test
// of the allocation itself looks at block first.
struct WcBlock {
    DeviceBlock* block;
    explicit WcBlock(std::int32_t total = 3, std::int32_t active = 2, std::int32_t bytes = 1000)
        : block(wcCore().AllocDeviceBlock(total, active, bytes)) {}
    ~WcBlock() { wcCore().FreeDeviceBlock(block); }
    DeviceBlock* operator->() const { return block; }
};

TEST(DeviceBlock, ThreeHeadersOnThe4096Stride) {
    WcBlock b;
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(b->headerCount, 3);
    EXPECT_EQ(b->activeCount, 2);
    EXPECT_EQ(b->syncRecord, &wcCore().m_sync);
    EXPECT_EQ(b->deviceHandle, 0u);
    WAVEHDR* h = b->Headers();
    for (int i = 0; i < 3; ++i) {
        // 1000 bytes round up to one step of 4096, so the three buffers begin at offsets 0, 4096
        // and 8192, while dwBufferLength keeps the 1000 asked for.
        EXPECT_EQ(h[i].lpData - h[0].lpData, 4096 * i);
        EXPECT_EQ(h[i].dwBufferLength, 1000u);
        EXPECT_EQ(h[i].dwFlags, 0u);
        EXPECT_EQ(h[i].dwLoops, 0u);
        EXPECT_EQ(b->bufferPointers[i], h[i].lpData);
        EXPECT_EQ(b->frameCounts[i], 0);
    }
    // With three headers the valid indexes are 0 to 2; both sides of that range answer null
    // instead of an address outside the array.
    EXPECT_EQ(b->Header(3), nullptr);
    EXPECT_EQ(b->Header(-1), nullptr);
    // PCM, 2 channels, 44100 Hz, 176400 bytes per second, block align 4, 16 bits, cbSize 0.
    const unsigned char expected[18] = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10,
                                        0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
    // Compared as raw bytes, so that a change in field order or packing shows up as well as a
    // wrong value.
    EXPECT_EQ(std::vector<unsigned char>(b->format, b->format + 18),
              std::vector<unsigned char>(expected, expected + 18));
    // Both allocations are page-locked blocks of their own.
    EXPECT_NE(FindLockedMemBuf(b.block), nullptr);
    EXPECT_NE(FindLockedMemBuf(h[0].lpData), nullptr);
    // Every buffer is usable to its stride's end.
    h[2].lpData[4095] = 1;
}

TEST(DeviceBlock, FreeReleasesBothAllocationsAndIgnoresOtherAddresses) {
    DeviceBlock* block = wcCore().AllocDeviceBlock(2, 2, 8192);
    ASSERT_NE(block, nullptr);
    char* data = block->Headers()[0].lpData;
    // 8192 is already a multiple of 4096, so rounding adds nothing to the stride.
    EXPECT_EQ(block->Headers()[1].lpData - data, 8192);

    wcCore().FreeDeviceBlock(nullptr);
    // This is a genuine page-locked buffer, so being found among the locked buffers is not enough
    // for FreeDeviceBlock to accept an address.
    CLockedMemBuf foreign;
    ASSERT_TRUE(foreign.Alloc(4096));
    wcCore().FreeDeviceBlock(static_cast<DeviceBlock*>(foreign.Data()));
    EXPECT_EQ(FindLockedMemBuf(foreign.Data()), &foreign) << "a foreign block stays";
    wcCore().FreeDeviceBlock(reinterpret_cast<DeviceBlock*>(data));
    EXPECT_NE(FindLockedMemBuf(block), nullptr) << "a buffer address is not a block";

    wcCore().FreeDeviceBlock(block);
    EXPECT_EQ(FindLockedMemBuf(block), nullptr);
    EXPECT_EQ(FindLockedMemBuf(data), nullptr);
}

TEST(DeviceBlock, RefusedShapesAllocateNothing) {
    struct Case {
        std::int32_t total, active, bytes;
    } cases[] = {
        {2, 3, 1000},             // fewer headers than active ones
        {0, 0, 1000},             // no headers
        {-1, -1, 1000},           // negative counts
        {3, 0, 1000},             // no active header
        {3, 2, 0},                // empty buffers
        {3, 2, -4096},            // negative size
        {1024, 1, INT_MAX},       // the rounded product does not fit
        {2, 1, INT_MAX - 100},    // rounding up alone overflows 32 bits
    };
    // A refusal shows as a null block. In the last row, 2147483547 rounded up to a multiple of
    // 4096 gives 2147483648, one more than a signed 32-bit value can hold.
    for (const Case& c : cases) {
        EXPECT_EQ(wcCore().AllocDeviceBlock(c.total, c.active, c.bytes), nullptr)
            << c.total << " " << c.active << " " << c.bytes;
    }
}

TEST(DeviceBlock, FormatKeepsTheExtensibleRecord) {
    WcBlock b(1, 1, 64);
    WAVEFORMATEXTENSIBLE ext;
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.nChannels = 6;
    ext.Format.nSamplesPerSec = 48000;
    // Six channels of 24 bits take 6 * 3 = 18 bytes per frame.
    ext.Format.nBlockAlign = 18;
    ext.Format.nAvgBytesPerSec = 48000 * 18;
    ext.Format.wBitsPerSample = 24;
    ext.Format.cbSize = 22;
    ext.wValidBitsPerSample = 24;
    ext.dwChannelMask = 0x3F;
    ext.SubFormat.Data1 = 1;
    // Only the leading WAVEFORMATEX is passed, yet the mask and subformat come back below: the 22
    // in cbSize announces the bytes that follow it. A caller must therefore pass a header that
    // sits at the front of a full extensible record.
    b->SetFormat(ext.Format);
    EXPECT_EQ(b->format[16], 22);
    EXPECT_EQ(b->format[20], 0x3F) << "channel mask at byte 20 of the record";
    WAVEFORMATEXTENSIBLE back = b->Format();
    EXPECT_EQ(back.Format.nChannels, 6);
    EXPECT_EQ(back.dwChannelMask, 0x3Fu);
    EXPECT_EQ(back.SubFormat.Data1, 1u);
}

// Sets up a block in mid-play: two buffers outstanding, the ring at header 1 and the last
// completion at the clock's starting time of 1000. timeGetTime follows the manual clock here, so
// gaps between completions are exact.
class WcAccounting : public ::testing::Test {
protected:
    platform::ManualClock clock{1000};
    WcBlock b;
    void SetUp() override {
        wcCore().m_completionCount.store(0);
        b->outstanding.store(2);
        b->ringIndex = 1;
        b->frameCounts[1] = 480;
        b->lastCompletionTime = 1000;
    }
    void TearDown() override { wcCore().m_completionCount.store(0); }
};

TEST_F(WcAccounting, OutputCompletionTable) {
    // passes is the expected return value, the turns of the accounting loop, and counted is what
    // the core's completion count gains. The late rows pin the limit: a gap of 2 ms with the check
    // armed sets late, 3 ms does not, and 1 ms with the check disarmed does not either.
    struct Case {
        const char* name;
        std::uint32_t message;
        bool sink, slave, lateCheck, timeStamp;
        std::uint32_t gapMs;
        std::int32_t passes, counted;
        bool late;
    } cases[] = {
        {"other message", 956, true, true, true, true, 1, 0, 0, false},
        {"input message", kCoreInputData, true, false, true, false, 1, 0, 0, false},
        {"late within 2 ms, armed", kCoreOutputDone, false, false, true, false, 2, 1, 0, true},
        {"3 ms is not late", kCoreOutputDone, false, false, true, false, 3, 1, 0, false},
        {"disarmed", kCoreOutputDone, false, false, false, false, 1, 1, 0, false},
        {"position sink counts", kCoreOutputDone, true, false, false, false, 10, 1, 1, false},
        {"sync slave counts", kCoreOutputDone, false, true, false, false, 10, 1, 1, false},
        {"time-stamped", kCoreOutputDone, false, false, false, true, 10, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wcCore().m_completionCount.store(0);
        b->outstanding.store(2);
        b->completedCount = 0;
        b->frameCounts[1] = 480;
        b->hasPositionSink = c.sink;
        b->syncSlave = c.slave;
        b->lateCheck = c.lateCheck;
        b->timeStamp = c.timeStamp;
        b->late = false;
        // Read anew for each row, because the clock keeps the time that earlier rows added.
        const std::uint32_t before = timeGetTime();
        b->lastCompletionTime = before;
        clock.advance(c.gapMs);
        const std::uint32_t now = timeGetTime();
        EXPECT_EQ(wcCore().OutOnDone(c.message, b.block, &b->Headers()[1]), c.passes);
        EXPECT_EQ(wcCore().m_completionCount.load(), c.counted);
        EXPECT_EQ(b->late, c.late);
        EXPECT_EQ(b->ringIndex, 1) << "the device table moves the output ring";
        EXPECT_EQ(b->reentryCount.load(), 0);
        // A message that is not an output completion must leave the accounting as it was, down to
        // the armed late check.
        if (c.passes == 0) {
            EXPECT_EQ(b->outstanding.load(), 2);
            EXPECT_EQ(b->completedCount, 0);
            EXPECT_EQ(b->lastCompletionTime, before);
            EXPECT_EQ(b->lateCheck, c.lateCheck);
            EXPECT_EQ(b->frameCounts[1], 480);
        } else {
            EXPECT_EQ(b->outstanding.load(), 1);
            EXPECT_EQ(b->completedCount, 1);
            EXPECT_EQ(b->lastCompletionTime, now);
            EXPECT_FALSE(b->lateCheck) << "one completion disarms the check";
            // A time-stamping block overwrites the entry at ringIndex with the completion time;
            // otherwise the 480 frames stay.
            EXPECT_EQ(b->frameCounts[1], c.timeStamp ? static_cast<std::int32_t>(now) : 480);
        }
    }
}

// Raises a completion of the same block from inside the running loop, as a driver thread
// completing meanwhile would.
class WcNestingCore final : public CCore32 {
public:
    DeviceBlock* block = nullptr;
    // Negative until the nested call has answered, which lets only the first pass raise one.
    std::int32_t nestedAnswer = -1;

protected:
    // Runs inside the outer OutOnDone. nestedAnswer is still negative while the inner call runs,
    // so that call has to return without reaching this hook, or the two would recurse without end.
    bool CountsOutputCompletions() override {
        if (nestedAnswer < 0) {
            nestedAnswer = OutOnDone(kCoreOutputDone, block, nullptr);
        }
        return true;
    }
};

TEST_F(WcAccounting, NestedCompletionMakesTheRunningLoopGoOnceMore) {
    WcNestingCore core;
    core.block = b.block;
    b->hasPositionSink = true;
    // The outer call makes its own pass and one for the nested completion, taking outstanding from
    // 2 to 0. The count is read from the local core, whose hook was used, not from the shared
    // instance that allocated the block.
    EXPECT_EQ(core.OutOnDone(kCoreOutputDone, b.block, nullptr), 2);
    EXPECT_EQ(core.nestedAnswer, 0) << "the nested call returns at once";
    EXPECT_EQ(core.m_completionCount.load(), 2);
    EXPECT_EQ(b->completedCount, 2);
    EXPECT_EQ(b->outstanding.load(), 0);
    EXPECT_EQ(b->reentryCount.load(), 0);
}

TEST_F(WcAccounting, InputCompletionsAdvanceTheRingAndPositions) {
    b->frameCounts[0] = 100;
    b->frameCounts[1] = 200;
    b->frameCounts[2] = 300;
    b->ringIndex = 1;
    b->basePosition = 5000;
    b->outstanding.store(3);
    b->hasPositionSink = true;

    EXPECT_EQ(wcCore().InOnDone(kCoreOutputDone, b.block, nullptr), 0) << "output message";
    EXPECT_EQ(b->ringIndex, 1);

    clock.advance(5);
    EXPECT_EQ(wcCore().InOnDone(kCoreInputData, b.block, nullptr), 1);
    EXPECT_EQ(b->ringIndex, 2);
    // The entry of the header just completed is added: 5000 + 200.
    EXPECT_EQ(b->basePosition, 5200);
    EXPECT_EQ(b->processedTotal, 200);
    EXPECT_EQ(b->lastCompletionTime, 1005u);

    // A time-stamping block counts what the driver recorded (whole frames of 4 bytes, never
    // beyond the buffer's 1000 bytes), whatever its entry holds.
    b->timeStamp = true;
    // 803 bytes hold 200 whole frames of 4 bytes, so the position goes from 5200 to 5400; the 300
    // in frameCounts[2] is not used.
    b->Headers()[2].dwBytesRecorded = 803;
    clock.advance(5);
    EXPECT_EQ(wcCore().InOnDone(kCoreInputData, b.block, nullptr), 1);
    EXPECT_EQ(b->ringIndex, 0) << "wraps after the last header";
    EXPECT_EQ(b->basePosition, 5400);
    EXPECT_EQ(b->processedTotal, 400);
    EXPECT_EQ(b->frameCounts[2], 1010) << "the entry just left holds the time";
    // 5000 recorded bytes are cut to the buffer's 1000, which makes 250 frames: 5400 + 250 = 5650.
    b->Headers()[0].dwBytesRecorded = 5000;
    EXPECT_EQ(wcCore().InOnDone(kCoreInputData, b.block, nullptr), 1);
    EXPECT_EQ(b->basePosition, 5650);

    // Three completions have used up the three outstanding buffers, so one is put out again. With
    // stamping off the table entry counts once more: entry 1 still holds 200, giving 5850.
    b->timeStamp = false;
    b->outstanding.store(1);
    EXPECT_EQ(wcCore().InOnDone(kCoreInputData, b.block, nullptr), 1);
    EXPECT_EQ(b->ringIndex, 2);
    EXPECT_EQ(b->basePosition, 5850);
    EXPECT_EQ(b->completedCount, 4);
    EXPECT_EQ(b->outstanding.load(), 0);
    EXPECT_EQ(wcCore().m_completionCount.load(), 0) << "inputs do not add to the count";
}

TEST(WaveCoreAdvise, WakeAndNotifyValueReachTheCurrentCore) {
    platform::Event device;
    platform::Event engine;
    CCore32& core = wcCore();
    ASSERT_EQ(core.SetEvents(&device, &engine), 1);
    EXPECT_EQ(core.GetDeviceEvent(nullptr), &device);
    CAudCoreAdvise* advise = core.GetAdvise();
    ASSERT_NE(advise, nullptr);

    // Wake goes through the current-core pointer, not through the core that handed out the advise
    // object, so clearing the pointer leaves that core's flag and event untouched.
    SetCurrentWaveCore(nullptr);
    advise->Wake();  // no current core: nothing to wake
    EXPECT_EQ(core.m_sync.wakeFlag.load(), 0u);
    EXPECT_EQ(engine.Wait(0), WAIT_TIMEOUT);

    SetCurrentWaveCore(&core);
    advise->Wake();
    advise->SetNotifyValue(0x1234);
    EXPECT_EQ(core.m_sync.wakeFlag.load(), 1u);
    EXPECT_EQ(core.m_sync.notifyValue.load(), 0x1234u);
    EXPECT_EQ(engine.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(device.Wait(0), WAIT_TIMEOUT) << "only the engine event is signalled";

    // The core holds the addresses of the two local events, so it has to let go of them before
    // they are destroyed at the end of the test.
    SetCurrentWaveCore(nullptr);
    core.m_sync.wakeFlag.store(0);
    core.SetEvents(nullptr, nullptr);
}

TEST(WaveCoreStatus, DeviceResultsBecomeEngineCodes) {
    // The device result lands in the low bits of 0x8CA00000: 32 is 0x20.
    EXPECT_EQ(EngineStatusOfDeviceResult(32), 0x8CA00020u);
    EXPECT_EQ(EngineStatusOfDeviceResult(4), 0x8CA00004u);
}

}  // namespace
