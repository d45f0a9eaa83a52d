// The wave-API driver core on the loopback and on simulated devices (manual clock): opening
// with and without notices, refusals, header handling and the counts it keeps, positions,
// capabilities, and the measurement of an input's transfer size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/core32.h"
#include "platform/audio/devices.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "tests/platform/audio/wave_test_support.h"

namespace {

using wave_test::eventually;

// The core is one object for the whole process, so events, devices and use counts left behind by
// one test would be seen by the next.
CCore32& c32() { return CCore32::Instance(); }

// The device number of the named device, 0xFFFF when there is none.
std::uint32_t c32Find(const std::u16string& name, bool input) {
    // Devices are looked up by name because their numbers depend on what else is present. A device
    // whose capabilities cannot be read is passed over.
    const std::uint32_t n = input ? c32().InGetNumDevs() : c32().OutGetNumDevs();
    for (std::uint32_t i = 0; i < n; ++i) {
        CoreDeviceCaps caps;
        MMRESULT r = input ? c32().InGetDevCaps(i, &caps) : c32().OutGetDevCaps(i, &caps);
        if (r == MMSYSERR_NOERROR && caps.name == CString(name)) {
            return i;
        }
    }
    return 0xFFFF;
}
std::uint32_t c32FindOut(const std::u16string& name) { return c32Find(name, false); }
std::uint32_t c32FindIn(const std::u16string& name) { return c32Find(name, true); }

// A block in 48 kHz stereo 16-bit, freed with the fixture.
class Core32Devices : public ::testing::Test {
protected:
    // Time stands still until a test advances it, which is what makes the exact positions and
    // deadlines below possible.
    platform::ManualClock clock;
    platform::Event deviceEvent;
    platform::Event engineEvent;
    // Blocks made by block() collect here, and TearDown frees them even when an ASSERT ends the
    // test early.
    std::vector<DeviceBlock*> blocks;

    void SetUp() override { c32().SetEvents(&deviceEvent, &engineEvent); }
    // The core holds plain pointers to the two events, so they are taken back before the fixture's
    // members are destroyed.
    void TearDown() override {
        for (DeviceBlock* b : blocks) {
            c32().FreeDeviceBlock(b);
        }
        c32().SetEvents(nullptr, nullptr);
        platform::audio::RemoveSimulatedPairs();
    }
    // Allocates n headers of the given size and sets the format before any open. In 48 kHz stereo
    // 16-bit a frame is 4 bytes, so 1920 bytes are 480 frames or 10 ms.
    DeviceBlock* block(std::int32_t n, std::int32_t bytes, std::uint16_t channels = 2) {
        DeviceBlock* b = c32().AllocDeviceBlock(n, n, bytes);
        EXPECT_NE(b, nullptr);
        b->SetFormat(wave_test::pcm(channels, 48000, 16));
        blocks.push_back(b);
        return b;
    }
};

// Follows an output through open, prepare, write, completion, pause, restart, reset and close. In
// event mode the device just signals, and the test does the completion accounting itself.
TEST_F(Core32Devices, LoopbackOutputWithEventNotices) {
    const std::uint32_t loop = c32FindOut(u"Vexil Loopback");
    ASSERT_NE(loop, 0xFFFFu);
    DeviceBlock* b = block(2, 1920);  // 10 ms each

    ASSERT_EQ(c32().OutOpen(b, loop, kCoreOpenEvent), MMSYSERR_NOERROR);
    EXPECT_NE(b->deviceHandle, 0u);
    EXPECT_EQ(b->openFlags, kCoreOpenEvent);
    EXPECT_EQ(c32().OutPrepareHeader(b, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().OutPrepareHeader(b, 1), MMSYSERR_NOERROR);
    EXPECT_NE(b->Headers()[0].dwFlags & WHDR_PREPARED, 0u);

    b->Headers()[0].dwFlags |= WHDR_DONE;  // left from an earlier round
    // OutWrite must clear the old WHDR_DONE, or the wait below would take the mark of the earlier
    // round for this buffer's completion.
    ASSERT_EQ(c32().OutWrite(b, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(b->Headers()[0].dwFlags & WHDR_DONE, 0u) << "cleared before queueing";
    ASSERT_EQ(c32().OutWrite(b, 1), MMSYSERR_NOERROR);
    EXPECT_EQ(b->queuedCount, 2);
    EXPECT_EQ(b->outstanding.load(), 2);

    // Ten milliseconds play exactly the first buffer, 480 frames. The device works on its own
    // thread, so the test waits for the flag instead of reading it once.
    clock.advance(10);
    ASSERT_TRUE(eventually([&] { return (b->Headers()[0].dwFlags & WHDR_DONE) != 0; }));
    EXPECT_EQ(deviceEvent.Wait(INFINITE), WAIT_OBJECT_0) << "completion signalled";
    EXPECT_EQ(c32().OutGetPosition(b), 480u);
    // No callback runs in this mode, so the test reports the finished header itself, and that is
    // what takes outstanding from 2 to 1.
    EXPECT_EQ(c32().OutOnDone(kCoreOutputDone, b, &b->Headers()[0]), 1);
    EXPECT_EQ(b->outstanding.load(), 1);

    // While paused, another 20 ms pass without moving the position from 480.
    ASSERT_EQ(c32().OutPause(b), MMSYSERR_NOERROR);
    clock.advance(20);
    EXPECT_EQ(c32().OutGetPosition(b), 480u);
    ASSERT_EQ(c32().OutRestart(b), MMSYSERR_NOERROR);
    // Reset returns the second buffer, which was still queued, so both headers can be unprepared,
    // and it sets the position back to 0.
    ASSERT_EQ(c32().OutReset(b), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().OutGetPosition(b), 0u);
    EXPECT_EQ(c32().OutUnprepareHeader(b, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().OutUnprepareHeader(b, 1), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().OutClose(b), MMSYSERR_NOERROR);
    EXPECT_EQ(b->deviceHandle, 0u);
    EXPECT_EQ(c32().OutGetPosition(b), 0u) << "a closed device has no position";
}

TEST_F(Core32Devices, OpenWithoutNoticeClosesAgainAfterASecond) {
    platform::audio::SimulatedOptions o;
    o.name = u"Core Silent";
    // The device opens but never reports it, so the core's wait for the notice has to run into its
    // limit.
    o.openNotice = false;
    platform::audio::AddSimulatedPair(o);
    const std::uint32_t out = c32FindOut(u"Core Silent");
    const std::uint32_t in = c32FindIn(u"Core Silent");
    ASSERT_NE(out, 0xFFFFu);
    DeviceBlock* b = block(1, 1920);

    for (bool input : {false, true}) {
        SCOPED_TRACE(input ? "input" : "output");
        const std::uint64_t start = clock.nowMs();
        std::atomic<bool> done{false};
        MMRESULT result = 0;
        // The open call blocks on the manual clock, so it needs its own thread while this one
        // moves the time.
        std::thread opener([&] {
            result = input ? c32().InOpen(b, in, kCoreOpenEvent)
                           : c32().OutOpen(b, out, kCoreOpenEvent);
            done = true;
        });
        // Time must not move before the opener sleeps on the clock; otherwise part of the 1000 ms
        // measured below would have passed before its wait began.
        while (!done && clock.timedWaiters() == 0) {
            std::this_thread::yield();
        }
        // Jumps to just before the limit, then goes on in single milliseconds until the open gives
        // up. The elapsed-time check below would fail if it had given up during the jump.
        clock.advance(999);
        while (!done) {
            clock.advance(1);
            std::this_thread::yield();
        }
        // After the join, result can be read without further locking.
        opener.join();
        EXPECT_EQ(result, MMSYSERR_ERROR);
        EXPECT_GE(clock.nowMs() - start, 1000u);
        EXPECT_EQ(b->deviceHandle, 0u);
        // Closed again: a test open finds the device free.
        ASSERT_EQ(input ? c32().InOpen(b, in, kCoreOpenTest) : c32().OutOpen(b, out, kCoreOpenTest),
                  MMSYSERR_NOERROR);
        EXPECT_EQ(input ? c32().InClose(b) : c32().OutClose(b), MMSYSERR_NOERROR);
        deviceEvent.Reset();  // the closing of the failed open signalled it
    }
}

TEST_F(Core32Devices, OpenResultsOfSimulatedDevices) {
    platform::audio::SimulatedOptions mono;
    mono.name = u"Core Mono";
    mono.accepts = [](const WAVEFORMATEX& f) { return f.nChannels == 1; };
    platform::audio::AddSimulatedPair(mono);
    platform::audio::SimulatedOptions busy;
    busy.name = u"Core Busy";
    busy.busy = true;
    platform::audio::AddSimulatedPair(busy);
    // The block is stereo, so the mono device refuses it with WAVERR_BADFORMAT until its format is
    // changed further down.
    DeviceBlock* b = block(1, 1920);

    struct Case {
        const char16_t* name;
        std::uint32_t flags;
        MMRESULT out, in;
    } cases[] = {
        {u"Core Mono", kCoreOpenTest, WAVERR_BADFORMAT, WAVERR_BADFORMAT},
        {u"Core Busy", kCoreOpenTest, MMSYSERR_ALLOCATED, MMSYSERR_ALLOCATED},
        {u"Core Mono", kCoreOpenEvent, WAVERR_BADFORMAT, WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c32().OutOpen(b, c32FindOut(c.name), c.flags), c.out);
        EXPECT_EQ(c32().InOpen(b, c32FindIn(c.name), c.flags), c.in);
        // A refused open must leave no handle in the block, which is then used for the next
        // attempt.
        EXPECT_EQ(b->deviceHandle, 0u);
    }
    EXPECT_EQ(c32().OutOpen(nullptr, 0, 0), MMSYSERR_INVALPARAM);
    // Numbers start at 0, so the device count itself is the first invalid number.
    EXPECT_EQ(c32().OutOpen(b, c32().OutGetNumDevs(), 0), MMSYSERR_BADDEVICEID);

    // Flags 0: opened without any callback, nothing to wait for; the block then takes
    // another format.
    b->SetFormat(wave_test::pcm(1, 48000, 16));
    ASSERT_EQ(c32().OutOpen(b, c32FindOut(u"Core Mono"), kCoreOpenTest), MMSYSERR_NOERROR);
    // The clock is still at 0, so this open did not wait for a notice.
    EXPECT_EQ(clock.nowMs(), 0u);
    EXPECT_EQ(deviceEvent.Wait(0), WAIT_TIMEOUT) << "no notice without a callback";
    EXPECT_EQ(c32().OutClose(b), MMSYSERR_NOERROR);
}

TEST_F(Core32Devices, HeaderCallsReachTheDeviceOnlyWhenNeeded) {
    // Counts the calls that reach the simulated device. It is shared and atomic because the device
    // keeps it too and may run on another thread.
    auto calls = std::make_shared<std::atomic<std::uint32_t>>(0);
    platform::audio::SimulatedOptions o;
    o.name = u"Core Counted";
    o.calls = calls;
    platform::audio::AddSimulatedPair(o);
    DeviceBlock* b = block(2, 1920);

    // The same steps run for output and input; the small lambdas pick the matching call.
    for (bool input : {false, true}) {
        SCOPED_TRACE(input ? "input" : "output");
        CCore32& c = c32();
        auto open = [&] {
            return input ? c.InOpen(b, c32FindIn(u"Core Counted"), kCoreOpenTest)
                         : c.OutOpen(b, c32FindOut(u"Core Counted"), kCoreOpenTest);
        };
        auto prepare = [&](int i) { return input ? c.InPrepareHeader(b, i) : c.OutPrepareHeader(b, i); };
        auto unprepare = [&](int i) {
            return input ? c.InUnprepareHeader(b, i) : c.OutUnprepareHeader(b, i);
        };
        auto queue = [&](int i) { return input ? c.InAddBuffer(b, i) : c.OutWrite(b, i); };
        // Both rounds use the same block, so its counts start over here.
        b->queuedCount = 0;
        b->outstanding.store(0);
        ASSERT_EQ(open(), MMSYSERR_NOERROR);
        // Zeroed after the open, so that calls made while opening are not counted.
        calls->store(0);

        EXPECT_EQ(unprepare(0), MMSYSERR_NOERROR);
        EXPECT_EQ(calls->load(), 0u) << "an unprepared header never reaches the device";
        // Index 0 exists but is unprepared, and it is the device that refuses it; 2 and -1 lie
        // outside the two headers and are refused before the device is asked. Neither kind of
        // refusal may change the counts.
        EXPECT_EQ(queue(0), WAVERR_UNPREPARED);
        EXPECT_EQ(queue(2), MMSYSERR_INVALPARAM);
        EXPECT_EQ(queue(-1), MMSYSERR_INVALPARAM);
        EXPECT_EQ(b->queuedCount, 0);
        EXPECT_EQ(b->outstanding.load(), 0);

        ASSERT_EQ(prepare(0), MMSYSERR_NOERROR);
        b->Headers()[0].dwBytesRecorded = 77;
        ASSERT_EQ(queue(0), MMSYSERR_NOERROR);
        EXPECT_EQ(b->queuedCount, 1);
        EXPECT_EQ(b->outstanding.load(), 1);
        // Queueing for input clears the recorded byte count so that an old value is not taken for
        // new data; output leaves the 77 alone.
        EXPECT_EQ(b->Headers()[0].dwBytesRecorded, input ? 0u : 77u);
        EXPECT_EQ(queue(0), WAVERR_STILLPLAYING) << "queued twice";
        EXPECT_EQ(b->queuedCount, 1);
        EXPECT_EQ(b->outstanding.load(), 1);
        // The four calls are the refused queueing of the unprepared header, the prepare, the
        // queueing and the refused second queueing. The bad indexes and the first unprepare add
        // nothing.
        EXPECT_EQ(calls->load(), 4u);

        ASSERT_EQ(input ? c.InReset(b) : c.OutReset(b), MMSYSERR_NOERROR);
        // The header may come back a little after the reset returns. Unpreparing it while it is
        // still queued would be refused.
        ASSERT_TRUE(eventually([&] { return (b->Headers()[0].dwFlags & WHDR_INQUEUE) == 0; }));
        EXPECT_EQ(unprepare(0), MMSYSERR_NOERROR);
        EXPECT_EQ(b->Headers()[0].dwFlags & WHDR_PREPARED, 0u);
        // Reset and unprepare bring the four calls to six.
        EXPECT_EQ(calls->load(), 6u);
        EXPECT_EQ(input ? c.InClose(b) : c.OutClose(b), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(c32().OutPrepareHeader(nullptr, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(c32().InUnprepareHeader(nullptr, 0), MMSYSERR_INVALPARAM);
    // Pausing an input reports success without needing an open device: the block was closed above.
    // Just a null block is refused.
    EXPECT_EQ(c32().InPause(b), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().InPause(nullptr), MMSYSERR_INVALPARAM);
}

// AddRef and Release do not return the count. They return 1 when they changed it and 0 when there
// was nothing to release, so two AddRef calls both give 1 while UseCount() is 2.
TEST(Core32, UseCountNeverGoesBelowZero) {
    CCore32& c = c32();
    ASSERT_EQ(c.UseCount(), 0);
    EXPECT_EQ(c.Release(), 0);
    EXPECT_EQ(c.UseCount(), 0);
    EXPECT_EQ(c.AddRef(), 1);
    EXPECT_EQ(c.AddRef(), 1);
    EXPECT_EQ(c.UseCount(), 2);
    EXPECT_EQ(c.Release(), 1);
    EXPECT_EQ(c.Release(), 1);
    EXPECT_EQ(c.Release(), 0);
    EXPECT_EQ(c.UseCount(), 0);
}

TEST(Core32, DefaultFormatAndPacking) {
    WAVEFORMATEXTENSIBLE f;
    // The odd start value shows that the packing is really written as 0.
    std::int32_t packing = 9;
    ASSERT_EQ(c32().GetDefaultFormat(&f, &packing), &f);
    EXPECT_EQ(packing, 0);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.Format.nChannels, 2);
    EXPECT_EQ(f.Format.nSamplesPerSec, 44100u);
    // One frame is 2 channels * 2 bytes = 4 bytes, and 44100 * 4 = 176400 bytes per second.
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.cbSize, 0);
    // The packing pointer is optional, while a null format gives a null result.
    EXPECT_EQ(c32().GetDefaultFormat(&f, nullptr), &f);
    EXPECT_EQ(c32().GetDefaultFormat(nullptr, &packing), nullptr);
}

TEST(Core32, CapabilitiesOfSimulatedDevices) {
    platform::audio::SimulatedOptions o;
    o.name = u"Core Caps Device";
    o.support = WAVECAPS_SYNC;
    platform::audio::AddSimulatedPair(o);
    const std::uint32_t out = c32FindOut(u"Core Caps Device");
    const std::uint32_t in = c32FindIn(u"Core Caps Device");
    ASSERT_NE(out, 0xFFFFu);
    ASSERT_NE(in, 0xFFFFu);

    WAVEOUTCAPSW wo{};
    // The same device is also asked through the wave API, so the identifiers are compared with
    // what the platform reports instead of with fixed numbers.
    ASSERT_EQ(waveOutGetDevCapsW(out, &wo, sizeof wo), MMSYSERR_NOERROR);
    CoreDeviceCaps caps;
    ASSERT_EQ(c32().OutGetDevCaps(out, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.kind, kCoreKindWave);
    EXPECT_EQ(caps.name, CString(u"Core Caps Device"));
    EXPECT_EQ(caps.support, WAVECAPS_SYNC);
    EXPECT_EQ(caps.manufacturerId, wo.wMid);
    EXPECT_EQ(caps.productId, wo.wPid);
    EXPECT_EQ(caps.driverVersion, wo.vDriverVersion);

    CoreDeviceCaps inCaps;
    ASSERT_EQ(c32().InGetDevCaps(in, &inCaps), MMSYSERR_NOERROR);
    EXPECT_EQ(inCaps.kind, kCoreKindWave);
    EXPECT_EQ(inCaps.name, CString(u"Core Caps Device"));
    EXPECT_EQ(inCaps.support, 0u) << "inputs report no support bits";

    EXPECT_EQ(c32().OutGetDevCaps(c32().OutGetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(c32().InGetDevCaps(c32().InGetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(c32().OutGetDevCaps(out, nullptr), MMSYSERR_INVALPARAM);
    // This test has no fixture, so it removes its simulated device itself.
    platform::audio::RemoveSimulatedPairs();
}

// Measuring a running input's transfer size.

void c32FillMarkers(DeviceBlock* b) {
    // Fills the buffers with a value that the measurement compares against: bytes that no longer
    // hold it count as transferred. This must happen before the buffer is queued.
    for (std::int32_t i = 0; i < b->headerCount; ++i) {
        std::memset(b->Headers()[i].lpData, 0x7F, b->Headers()[i].dwBufferLength);
    }
}

// Runs MeasureOutputDma on a thread and moves the clock a millisecond at a time while it
// sleeps; returns the frames. With a device running, time moves only once the measurer and
// the device (otherWaiters) have both run since the last step and sleep again: each then
// looks or moves frames once per millisecond however late the system schedules them, so the
// measurer sees every transfer on its own instead of two run together.
std::int32_t c32Measure(platform::ManualClock& clock, DeviceBlock* b, std::size_t otherWaiters) {
    // The measurement sleeps on the manual clock, so it runs on its own thread while this loop
    // moves the time.
    std::atomic<bool> done{false};
    std::int32_t frames = -1;
    std::thread measurer([&] {
        EXPECT_EQ(c32().MeasureOutputDma(b, &frames), MMSYSERR_NOERROR);
        done = true;
    });
    // A device that has filled its buffer no longer sleeps on the clock, though: when only
    // the measurer has been waiting for a long while, the clock moves for it alone, so that
    // it looks again and ends. (Long: a measurer the system has not run yet looks the same.)
    auto idleSince = std::chrono::steady_clock::now();
    while (!done) {
        const std::size_t waiters = clock.pendingTimedWaiters();
        const bool stalled = waiters > 0 && std::chrono::steady_clock::now() - idleSince >
                                                std::chrono::seconds(2);
        // With one device running, otherWaiters is 1 and time moves when two threads sleep.
        // Without a device it is 0, and the measurer alone is enough.
        if (waiters > otherWaiters || stalled) {
            clock.advance(1);
            idleSince = std::chrono::steady_clock::now();
        } else {
            std::this_thread::yield();
        }
    }
    // The join comes before frames is read, since the other thread writes it.
    measurer.join();
    return frames;
}

TEST_F(Core32Devices, MeasureFindsTheTransferSizeOfASimulatedInput) {
    platform::audio::SimulatedOptions o;
    o.name = u"Core Measured";
    o.transferFrames = 128;  // 512 bytes of stereo 16-bit
    platform::audio::AddSimulatedPair(o);
    // 16384 bytes hold 4096 frames, room for 32 transfers of 128, so there are many equal steps to
    // find the size from.
    DeviceBlock* b = block(1, 16384);
    c32FillMarkers(b);
    ASSERT_EQ(c32().InOpen(b, c32FindIn(u"Core Measured"), kCoreOpenCallback), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InPrepareHeader(b, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InAddBuffer(b, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InStart(b), MMSYSERR_NOERROR);
    // The 1 stands for the running device, which sleeps on the clock beside the measurer.
    EXPECT_EQ(c32Measure(clock, b, 1), 128);
    ASSERT_EQ(c32().InReset(b), MMSYSERR_NOERROR);
    ASSERT_TRUE(eventually([&] { return (b->Headers()[0].dwFlags & WHDR_INQUEUE) == 0; }));
    EXPECT_EQ(c32().InUnprepareHeader(b, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().InClose(b), MMSYSERR_NOERROR);
}

// In callback mode the core does the accounting itself: outstanding falls without the test calling
// a completion function, unlike in the event test above.
TEST_F(Core32Devices, InputCallbacksAccountFilledBuffers) {
    platform::audio::SimulatedOptions o;
    o.name = u"Core Recorder";
    platform::audio::AddSimulatedPair(o);
    DeviceBlock* b = block(2, 1920);
    // The frame count of each header is what a completion adds to processedTotal, so it matches
    // the 1920-byte buffer.
    b->frameCounts[0] = 480;
    b->frameCounts[1] = 480;
    ASSERT_EQ(c32().InOpen(b, c32FindIn(u"Core Recorder"), kCoreOpenCallback), MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(c32().InPrepareHeader(b, i), MMSYSERR_NOERROR);
        ASSERT_EQ(c32().InAddBuffer(b, i), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(c32().InStart(b), MMSYSERR_NOERROR);
    // The clock moves one buffer at a time, so the test sees outstanding pass through 1 before it
    // reaches 0.
    clock.advance(10);
    ASSERT_TRUE(eventually([&] { return b->outstanding.load() == 1; }));
    clock.advance(10);
    ASSERT_TRUE(eventually([&] { return b->outstanding.load() == 0; }));
    EXPECT_EQ(b->completedCount, 2);
    // The index moves on with each completion and wraps after the second header, from 0 to 1 and
    // back to 0.
    EXPECT_EQ(b->ringIndex, 0);
    EXPECT_EQ(b->processedTotal, 960);
    EXPECT_EQ(c32().InGetPosition(b), 960u);
    ASSERT_EQ(c32().InStop(b), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InReset(b), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().InGetPosition(b), 0u);
    EXPECT_EQ(c32().InClose(b), MMSYSERR_NOERROR);
}

// The profiler's probe: one time-stamped header queued again and again with no frame count
// written back. Each completion counts the frames the device recorded, never the time that the
// previous completion left in the entry (a clock near the 32-bit limit made that overflow).
TEST_F(Core32Devices, ATimeStampedHeaderQueuedAgainCountsOnlyWhatWasRecorded) {
    platform::audio::SimulatedOptions o;
    o.name = u"Core Probe";
    platform::audio::AddSimulatedPair(o);
    // Close to the signed 32-bit limit of 2147483647: adding a second time of this size to a total
    // would overflow.
    ASSERT_TRUE(clock.set(2'000'000'000));
    DeviceBlock* b = block(1, 1920);
    b->timeStamp = true;
    ASSERT_EQ(c32().InOpen(b, c32FindIn(u"Core Probe"), kCoreOpenCallback), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InPrepareHeader(b, 0), MMSYSERR_NOERROR);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        // The header is still marked done from the previous pass, so the mark is removed before it
        // is queued again.
        b->Headers()[0].dwFlags &= ~WHDR_DONE;
        ASSERT_EQ(c32().InAddBuffer(b, 0), MMSYSERR_NOERROR);
        // The device is started once and keeps running; later passes just hand it the header
        // again.
        if (pass == 1) ASSERT_EQ(c32().InStart(b), MMSYSERR_NOERROR);
        clock.advance(10);
        ASSERT_TRUE(eventually([&] { return b->outstanding.load() == 0; }));
        // Each pass adds the 480 recorded frames, giving 480, 960 and 1440. The entry in
        // frameCounts holds the completion time instead, which equals the clock because time has
        // stood still since the advance.
        EXPECT_EQ(b->processedTotal, 480 * pass);
        EXPECT_EQ(b->basePosition, 480 * pass);
        EXPECT_EQ(b->frameCounts[0], static_cast<std::int32_t>(timeGetTime()));
    }
    ASSERT_EQ(c32().InStop(b), MMSYSERR_NOERROR);
    ASSERT_EQ(c32().InReset(b), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().InUnprepareHeader(b, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(c32().InClose(b), MMSYSERR_NOERROR);
}

// In the second case both sizes occur four times and 256 wins; in the third, 512 leads by five to
// three. In the fourth each size occurs once, so the smallest, 96, is taken. An empty list gives
// 0.
TEST(Core32Measure, MostFrequentStepTakesTheSmallerOnATie) {
    struct Case {
        std::vector<std::uint32_t> sizes;
        std::uint32_t step;
    } cases[] = {
        {{512, 512, 512, 512, 512, 512, 512, 512}, 512},
        {{256, 512, 256, 512, 256, 512, 256, 512}, 256},
        {{512, 256, 512, 512, 256, 512, 256, 512}, 512},
        {{1024, 96, 2048}, 96},
        {{}, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(MostFrequentDmaStep(c.sizes.data(), static_cast<int>(c.sizes.size())), c.step);
    }
}

// Blocks whose buffer a test writes before measuring: nothing moves afterwards, so the scan
// runs until its 3000 ms pass.
TEST(Core32Measure, ScansStayWithinTheBufferAndFollowTheFormat) {
    platform::ManualClock clock;
    // The scan compares whole words, and a partly changed one counts. In stereo, 258 bytes reach
    // into the 65th 4-byte word, giving 65 frames; in mono they are 129 words of 2 bytes. A
    // 2048-byte buffer that is fully written gives 2048 / 4 = 512.
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t length;   // header 0's buffer, on the heap
        std::uint32_t written;  // bytes overwritten from the start
        std::int32_t frames;
    } cases[] = {
        {"nothing moved", 2, 8192, 0, 0},
        {"stereo", 2, 8192, 512, 128},
        {"mono in 16-bit words", 1, 8192, 258, 129},
        {"stereo in 32-bit words", 2, 8192, 258, 65},
        {"a small buffer ends the scan", 2, 2048, 2048, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceBlock* b = c32().AllocDeviceBlock(1, 1, 4096);
        ASSERT_NE(b, nullptr);
        b->SetFormat(wave_test::pcm(c.channels, 48000, 16));
        // The test's own buffer takes the place of the block's 4096 bytes, so its length can be
        // smaller or larger and the scan has to go by dwBufferLength.
        std::vector<char> buffer(c.length, 0x7F);
        std::memset(buffer.data(), 0, c.written);
        b->Headers()[0].lpData = buffer.data();
        b->Headers()[0].dwBufferLength = c.length;
        // Makes the block look as if a buffer were still queued; with 0 the scan would stop after
        // its first look, as the last test shows.
        b->outstanding.store(1);
        const std::uint64_t start = clock.nowMs();
        EXPECT_EQ(c32Measure(clock, b, 0), c.frames);
        // The fully written buffer is left out because that scan ends as soon as it reaches the
        // end, without waiting for the deadline.
        if (c.written < c.length) {
            EXPECT_GE(clock.nowMs() - start, 3000u) << "looked until the deadline";
        }
        // The vector owns the replaced memory, so the block gets its own pointer back before it is
        // freed.
        b->Headers()[0].lpData = b->bufferPointers[0];
        c32().FreeDeviceBlock(b);
    }
    std::int32_t frames = 0;
    EXPECT_EQ(c32().MeasureOutputDma(nullptr, &frames), MMSYSERR_INVALPARAM);
}

TEST(Core32Measure, EndsWhenNothingIsOutstanding) {
    platform::ManualClock clock;
    DeviceBlock* b = c32().AllocDeviceBlock(1, 1, 4096);
    ASSERT_NE(b, nullptr);
    c32FillMarkers(b);
    std::memset(b->Headers()[0].lpData, 0, 1024);
    std::int32_t frames = -1;
    // With nothing outstanding there is no more data to wait for. The call returns without
    // sleeping, so it can run on this thread although nobody advances the clock.
    EXPECT_EQ(c32().MeasureOutputDma(b, &frames), MMSYSERR_NOERROR);  // outstanding is 0
    // The 1024 changed bytes are still counted: at 4 bytes per frame they make 256.
    EXPECT_EQ(frames, 256);
    EXPECT_EQ(clock.nowMs(), 0u);
    c32().FreeDeviceBlock(b);
}

}  // namespace
