// Audio input capture: filled input buffers collected once a cycle in a
// bounded number of passes, short buffers zeroed behind what was recorded,
// loop recording wrapping the capture position, and the take recorder as the
// sink: buffers fed in code end up as a WAVE take and a clip on its track.
#include "audio/engine/input_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/take_recorder.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "interfaces/wave_import_converter.h"
#include "tests/support/in_place_import_converter.h"
#include "platform/system/text.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/audio/engine/folder_take_context.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

// Remembers every piece it is handed and takes each whole.
class CaptureLogSink final : public ICaptureSink {
public:
    // One delivery with its own copy of the samples, because the buffer behind the data pointer
    // goes back to the driver after the call.
    struct Piece {
        std::int32_t input, start, end;
        std::vector<std::int16_t> samples;
    };
    // Only with the default state 2 do these tests expect deliveries; a test sets 1 to play an
    // idle sink.
    std::int32_t CaptureState() override { return state; }
    HRESULT Capture(std::int32_t input, const void* data, std::int32_t start, std::int32_t end,
                    std::int32_t* stop) override {
        const auto* s = static_cast<const std::int16_t*>(data);
        // The range is in frames and a stereo frame is two samples, so 100 frames copy 200 values.
        pieces.push_back({input, start, end, std::vector<std::int16_t>(s, s + 2 * (end - start))});
        *stop = end;
        return S_OK;
    }
    bool NextTakeAtLoopStart(std::int32_t) override { return loopOn; }

    std::int32_t state = 2;
    bool loopOn = true;
    std::vector<Piece> pieces;
};

// Brings one stereo 16-bit input of a scripted wave core up to the point where its buffers are
// armed, then leaves the driver's part to the test. Fill marks a buffer as finished,
// ServiceInputBuffers collects it on the test's own thread, and the sink shows what was delivered.
// No audio thread runs, so nothing is collected between two lines of a test. Sinks are locals of
// the tests while the devices belong to the fixture, so a sink has to be detached before anything
// collects again.
class InputCaptureTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        // The current wave core is global, so the earlier one is kept for TearDown to put back.
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        core.inputs = {vexil_test::FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        table.SetAudioThread(&thread);
        // The settings must be on disk before the device tables are built and the configuration
        // loads them.
        Write("[Wave]\nProfiledMME=1\n");
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        ASSERT_GE(table.InputCount(), 1);
        ASSERT_EQ(devices.EnableDevice(0, true), S_OK);
        ASSERT_EQ(table.Prepare(0), S_OK);
        std::int32_t last = -1;
        ASSERT_EQ(devices.OpenInputDevices(&last), S_OK);
        ASSERT_EQ(last, 0);
        ASSERT_TRUE(table.GetInputDevice(0)->IsOpen());
        ASSERT_EQ(devices.ArmInputBuffers(), S_OK);
        devices.SetRunning(true);
        // The block is taken only once the input is open and armed; the tests use it to reach the
        // headers, frame counts and positions.
        block = table.GetInputDevice(0)->block;
        frames = table.BufferFrames();
        // Fill and the log sink both assume four bytes a frame and would misread any other format.
        ASSERT_EQ(block->Format().Format.nBlockAlign, 4);  // stereo 16-bit
    }
    void TearDown() override {
        // Closing the inputs collects what the driver has finished, and by now the test's local
        // sink is gone, so it is detached first.
        devices.SetCaptureSink(nullptr);
        devices.CloseInputDevices();
        table.Shutdown();
        SetCurrentWaveCore(previous_);
    }
    // The driver finishes buffer h with `count` frames of (v, -v), v
    // counting up from `first`.
    void Fill(std::int32_t h, std::int32_t count, std::int16_t first) {
        WAVEHDR* header = block->Header(h);
        auto* s = reinterpret_cast<std::int16_t*>(header->lpData);
        // The whole buffer gets 99 first, so stale samples behind a short recording show up unless
        // they are zeroed.
        for (std::int32_t i = 0; i < frames; ++i) {
            s[2 * i] = 99;
            s[2 * i + 1] = 99;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            s[2 * i] = static_cast<std::int16_t>(first + i);
            s[2 * i + 1] = static_cast<std::int16_t>(-(first + i));
        }
        // Four bytes a frame: 256 frames report 1024 bytes. The done flag is what makes the buffer
        // count as finished.
        header->dwBytesRecorded = static_cast<std::uint32_t>(count * 4);
        header->dwFlags |= WHDR_DONE;
    }

    // Starts and stops nothing, which leaves collection to the explicit calls in the tests.
    class NoThread final : public IAudioThreadControl {
    public:
        HRESULT Start() override { return S_OK; }
        HRESULT Stop() override { return S_OK; }
    } thread;
    vexil_test::ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    // Holds on to the table and the configuration, so it is declared after them and destroyed
    // before them.
    CEngineInputDevices devices{table, config};
    DeviceBlock* block = nullptr;
    std::int32_t frames = 0;
    CWaveCore* previous_ = nullptr;
};

TEST(InputCapturePasses, FollowTheNumberOfBuffers) {
    // From three buffers up it is half their number, rounded down, so 3 gives 1; one or two
    // buffers still get two passes.
    for (auto [buffers, passes] : {std::pair{8, 4}, std::pair{4, 2}, std::pair{3, 1},
                                   std::pair{2, 2}, std::pair{1, 2}}) {
        EXPECT_EQ(CEngineInputDevices::ServicePasses(buffers), passes) << buffers;
    }
}

TEST_F(InputCaptureTest, FilledBuffersReachTheSinkInOrderAndGoBack) {
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    devices.SetPosition(0, 1000);
    // Six buffers finished, but one service takes at most four passes.
    for (std::int32_t h = 0; h < 6; ++h) {
        // Each buffer starts at ten times its index, so the first sample of a piece tells which
        // buffer it came from.
        Fill(h, frames, static_cast<std::int16_t>(h * 10));
    }
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    ASSERT_EQ(sink.pieces.size(), 4u);
    for (std::int32_t h = 0; h < 4; ++h) {
        EXPECT_EQ(sink.pieces[h].start, 1000 + h * frames);
        EXPECT_EQ(sink.pieces[h].samples[0], h * 10);
        EXPECT_EQ(block->Header(h)->dwFlags & WHDR_DONE, 0u);  // back with the driver
    }
    // The next service has to resume at buffer 4; starting again at 0 would break the order of the
    // recording.
    EXPECT_EQ(devices.NextToService(0), 4);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_EQ(sink.pieces.size(), 6u);
    // The position moves by the frames delivered, four buffers in the first service and two in the
    // second.
    EXPECT_EQ(devices.Position(0), 1000 + 6 * frames);
    // Nothing finished: nothing delivered.
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_EQ(sink.pieces.size(), 6u);
}

TEST_F(InputCaptureTest, AHalfRecordedBufferIsSilentBehindItsFrames) {
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    Fill(0, frames / 2, 1);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    ASSERT_EQ(sink.pieces.size(), 1u);
    EXPECT_EQ(sink.pieces[0].end - sink.pieces[0].start, frames / 2);
    // The piece ends with the recorded frames, so the zeroed rest is visible only in the buffer
    // itself.
    const auto* s = reinterpret_cast<const std::int16_t*>(block->Header(0)->lpData);
    for (std::int32_t i = frames / 2; i < frames; ++i) {
        ASSERT_EQ(s[2 * i], 0) << i;
        ASSERT_EQ(s[2 * i + 1], 0) << i;
    }
    // A driver that claims more than the buffer holds is taken at its size.
    Fill(1, frames, 1);
    // Overwrites the honest count from Fill with three times the buffer size. Without the limit
    // the sink would be given a range reaching past the buffer.
    block->Header(1)->dwBytesRecorded = static_cast<std::uint32_t>(frames * 4 * 3);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[1].end - sink.pieces[1].start, frames);
}

TEST_F(InputCaptureTest, LoopRecordingWrapsThePositionAndCountsThePass) {
    ASSERT_GE(frames, 256);
    ASSERT_EQ(table.SetEngineLoopRange(1000, 2000), S_OK);
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    // 1900 plus 256 frames is 2156, past the loop end at 2000; taking off the loop length of 1000
    // gives 1156, after one pass.
    devices.SetPosition(0, 1900);
    Fill(0, 256, 0);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_EQ(devices.Position(0), 1156);
    EXPECT_EQ(devices.LoopPasses(), 1);
    // The buffer splits at the loop end and goes on at the loop start.
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[0].start, 1900);
    EXPECT_EQ(sink.pieces[0].end, 2000);
    EXPECT_EQ(sink.pieces[1].start, 1000);
    EXPECT_EQ(sink.pieces[1].end, 1156);
    // The first piece took 100 frames up to the loop end, so the second goes on with sample 100:
    // nothing is lost or repeated at the seam.
    EXPECT_EQ(sink.pieces[1].samples[0], 100);
}

TEST_F(InputCaptureTest, DisabledInputsAndIdleSinksReceiveNothing) {
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    // Switching to the current value changes nothing.
    const std::int32_t enabled = devices.EnabledCount();
    // Enabling an enabled input must not count it twice, or the number of enabled inputs would
    // drift from the real one.
    EXPECT_EQ(devices.EnableDevice(0, true), S_OK);
    EXPECT_EQ(devices.EnabledCount(), enabled);
    // Valid indices run from 0 to one below the input count, so the count itself is refused, as is
    // -1.
    EXPECT_EQ(devices.EnableDevice(table.InputCount(), true), E_INVALIDARG);
    EXPECT_EQ(devices.EnableDevice(-1, false), E_INVALIDARG);

    EXPECT_EQ(devices.EnableDevice(0, false), S_OK);
    EXPECT_EQ(devices.EnabledCount(), enabled - 1);
    Fill(0, frames, 1);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_TRUE(sink.pieces.empty());
    // The buffer of a disabled input still goes back to the driver; kept here, it would be missing
    // when the input is enabled again.
    EXPECT_EQ(devices.NextToService(0), 1);  // requeued all the same

    EXPECT_EQ(devices.EnableDevice(0, true), S_OK);
    // Now the input is enabled but the sink is idle, so the state alone has to keep the data away.
    sink.state = 1;
    Fill(1, frames, 1);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_TRUE(sink.pieces.empty());
}

TEST_F(InputCaptureTest, RecordedBuffersBecomeATakeAndItsClip) {
    vexil_test::InPlaceImportConverter converter;
    // The converter is set globally but lives in this test, so it is taken out again after the
    // takes are finished, which is when they are imported.
    SetWaveImportConverter(&converter);
    vexil_test::FolderTakeContext context("in", false);
    context.folder = home.path();
    context.frames = frames;
    CTakeRecorder recorder;
    recorder.SetContext(&context);
    ASSERT_EQ(recorder.AllocateSlots(3), S_OK);
    // Left side and the pair of the stereo input.
    ASSERT_EQ(recorder.SetArmed(0, true), S_OK);
    ASSERT_EQ(recorder.SetArmed(2, true), S_OK);
    ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
    // The range includes its start and excludes its end, both inside the four buffers fed below,
    // so the first half buffer and the whole last one must be left out.
    ASSERT_EQ(recorder.SetPunchRange(frames / 2, 3 * frames), S_OK);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();
    CTakeCaptureSink sink(recorder);
    sink.SetInput(0, 0, 16, 4);
    devices.SetCaptureSink(&sink);
    devices.SetPosition(0, 0);

    // Four buffers of a ramp through the input; the window takes frames
    // [frames / 2, 3 * frames). The cycle allocates nothing; the halves are
    // written behind it.
    for (std::int32_t h = 0; h < 4; ++h) {
        // The ramp goes on across buffers, so a left sample equals its frame position and the
        // right one is its negative. A lost, repeated or shifted frame is then visible in the
        // take.
        Fill(h, frames, static_cast<std::int16_t>(h * frames));
        // Only the service call lies between the two readings of the counter; the file writing
        // below may allocate.
        const std::uint64_t allocations = vexil_test::AllocationsOnThisThread();
        ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
        EXPECT_EQ(vexil_test::AllocationsOnThisThread(), allocations) << h;
        // Halves are written here, between the services, since no background writer is running in
        // this test.
        if (GetPendingHalves() > 0) {
            ASSERT_EQ(FlushPending(), S_OK);
        }
    }
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    SetWaveImportConverter(nullptr);

    // From the punch start to the punch end: with 1000-frame buffers that is 3000 less 500, or
    // 2500 frames.
    const std::int32_t expected = 3 * frames - frames / 2;
    for (std::int32_t choice : {0, 2}) {
        SCOPED_TRACE(choice);
        CAudTrack* track = recorder.TakeTrack(choice);
        ASSERT_EQ(track->GetEventCount(), 1);
        std::int32_t start = 0;
        CAudEvent* event = nullptr;
        track->GetEventAt(0, &start, &event);
        // The clip must sit where the punch range opened, not where the transport started.
        EXPECT_EQ(start, frames / 2);
        ASSERT_EQ(event->GetLength(), expected);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(recorder.TakePath(choice).c_str(), kWaveRead, 2, 0), S_OK);
        // Choice 0 is one side of the input and makes a mono file; choice 2 is the pair and makes
        // a stereo one.
        const std::int32_t channels = choice == 2 ? 2 : 1;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(expected) * channels);
        ASSERT_EQ(file.Read(0, 0, samples.data(), expected), expected);
        for (std::int32_t i = 0; i < expected; ++i) {
            // The first recorded frame lies half a buffer into the ramp, so sample i of the take
            // has to be that offset plus i.
            const std::int16_t v = static_cast<std::int16_t>(frames / 2 + i);
            ASSERT_EQ(samples[static_cast<std::size_t>(i) * channels], v) << i;
            if (channels == 2) {
                ASSERT_EQ(samples[static_cast<std::size_t>(i) * 2 + 1], -v) << i;
            }
        }
    }
    CAudTrack destination;
    EXPECT_EQ(recorder.MoveTakeEvents(2, &destination), S_OK);
    EXPECT_EQ(destination.GetEventCount(), 1);
    destination.DeleteAllEvents();
}

TEST_F(InputCaptureTest, AnInputThatGoesAwayMidTakeKeepsWhatItRecorded) {
    vexil_test::InPlaceImportConverter converter;
    SetWaveImportConverter(&converter);
    vexil_test::FolderTakeContext context("in", false);
    context.folder = home.path();
    context.frames = frames;
    CTakeRecorder recorder;
    recorder.SetContext(&context);
    ASSERT_EQ(recorder.AllocateSlots(3), S_OK);
    ASSERT_EQ(recorder.SetArmed(1, true), S_OK);  // the right side
    ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();
    CTakeCaptureSink sink(recorder);
    sink.SetInput(0, 0, 16, 4);
    devices.SetCaptureSink(&sink);
    devices.SetPosition(0, 0);

    Fill(0, frames, 0);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    // The driver finished one more buffer as the device went away.
    Fill(1, frames / 4, static_cast<std::int16_t>(frames));
    // The close must collect finished buffers before it releases them, while the sink is still
    // attached; otherwise the last quarter buffer would be missing.
    ASSERT_EQ(devices.CloseInputDevices(), S_OK);
    EXPECT_FALSE(table.GetInputDevice(0)->IsOpen());
    ASSERT_EQ(recorder.FinishTakes(), S_OK);
    SetWaveImportConverter(nullptr);

    // One buffer collected by the service and the quarter buffer collected by the close.
    const std::int32_t expected = frames + frames / 4;
    ASSERT_EQ(recorder.TakeTrack(1)->GetEventCount(), 1);
    std::int32_t start = -1;
    CAudEvent* event = nullptr;
    recorder.TakeTrack(1)->GetEventAt(0, &start, &event);
    EXPECT_EQ(start, 0);
    ASSERT_EQ(event->GetLength(), expected);
    std::int16_t last = 0;
    // Reads just the last frame. The right side holds the negated ramp, so frame n has the value
    // -n, and a match proves that the tail arrived in place.
    ASSERT_EQ(event->ReadInt16Samples(expected - 1, expected, &last), 1);
    EXPECT_EQ(last, -(expected - 1));
}

}  // namespace
// Collection while the devices run checks that the driver started each
// armed input; the close's own collection does not.
TEST_F(InputCaptureTest, AnInputTheDriverNeverStartedFailsTheCheckingService) {
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    Fill(0, frames, 1);
    // Only in the running state does the service insist on a started input, which is why the other
    // tests can pass true without reporting a start.
    table.SetState(CWaveDeviceTable::kRunning);
    EXPECT_EQ(devices.ServiceInputBuffers(true), E_FAIL);
    EXPECT_TRUE(sink.pieces.empty());
    EXPECT_NE(block->Header(0)->dwFlags & WHDR_DONE, 0u);  // left for a later collection
    // With false the check is skipped, and the buffer that was left waiting is delivered now.
    EXPECT_EQ(devices.ServiceInputBuffers(false), S_OK);
    EXPECT_EQ(sink.pieces.size(), 1u);
    // Reports the start as the driver would, after which the checking service accepts the input.
    devices.OnInputStarted(table.GetInputDevice(0));
    Fill(1, frames, 1);
    EXPECT_EQ(devices.ServiceInputBuffers(true), S_OK);
    EXPECT_EQ(sink.pieces.size(), 2u);
    table.SetState(CWaveDeviceTable::kPrepared);
}

// Under SMPTE sync an input with a sync role stands for the frame count the
// clock expects of the buffer; the timing input moves its block's positions
// by what that adds or drops.
TEST_F(InputCaptureTest, SmpteSyncDeliversTheExpectedFrameCount) {
    ASSERT_EQ(table.TimingInput(), table.GetInputDevice(0));
    ASSERT_EQ(config.SetSmpteMode(1), S_OK);
    // The shift is the delivered count less the recorded one, for an input with the sync role.
    struct Case {
        const char* name;
        bool role;
        std::int32_t recorded, expected, delivered, shift;
    };
    // Expecting 8 fewer drops 8 frames and shifts by -8. Half a buffer with the full count
    // expected is delivered whole, adding the missing half. Expecting 50 too many stops at the
    // buffer size. Without the role the expected count is ignored.
    for (const Case& c : {Case{"fewer expected", true, frames, frames - 8, frames - 8, -8},
                          Case{"short buffer, full count", true, frames / 2, frames, frames, frames / 2},
                          Case{"more than the buffer", true, frames, frames + 50, frames, 0},
                          Case{"no sync role", false, frames, frames - 8, frames, 0}}) {
        SCOPED_TRACE(c.name);
        CaptureLogSink sink;
        devices.SetCaptureSink(&sink);
        // This flag of the block serves as the sync role the cases switch on and off.
        block->hasPositionSink = c.role;
        const std::int32_t h = devices.NextToService(0);
        Fill(h, c.recorded, 1);
        // Stored for the buffer about to be collected, since the expected count belongs to a
        // single buffer and not to the input.
        block->frameCounts[h] = c.expected;
        // Position and totals carry over from case to case, so each case compares differences.
        const std::int32_t base = block->basePosition;
        const std::int32_t processed = block->processedTotal;
        const std::int32_t position = devices.Position(0);
        ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
        ASSERT_EQ(sink.pieces.size(), 1u);
        EXPECT_EQ(sink.pieces[0].end - sink.pieces[0].start, c.delivered);
        EXPECT_EQ(devices.Position(0), position + c.delivered);
        EXPECT_EQ(block->basePosition - base, c.shift);
        EXPECT_EQ(block->processedTotal - processed, c.shift);
        // The sink ends with this pass of the loop, so the devices must let go of it first.
        devices.SetCaptureSink(nullptr);
    }
}

// A clock that stands still. The test needs it only to be present, as it writes the drift into the
// sync record by hand.
class CaptureClockMaster final : public CAudTimeMaster {
public:
    std::uint32_t GetTimePosition() override { return 0; }
    std::uint32_t GetTimeIncrement() override { return 1; }
    std::uint32_t GetTimeUnitsPerSecond() override { return 1000; }
};

// Following an external clock: the next use of a buffer expects the buffer
// frames plus the measured drift over the divisor, at most a quarter buffer
// either way; the timing input adds the drift to the sync statistics.
TEST_F(InputCaptureTest, TheDriftSetsTheNextExpectedFrameCount) {
    CaptureClockMaster master;
    table.SetSyncTargets(nullptr, &master, 1);
    ASSERT_EQ(config.SetSmpteMode(1), S_OK);
    table.SetState(CWaveDeviceTable::kRunning);
    // The table is running and the services below check for a start, so they would fail without
    // this report.
    devices.OnInputStarted(table.GetInputDevice(0));
    // At least 1, because the test divides by it as well.
    const std::int32_t divisor = std::max(config.SyncDivisor(), 1);
    const std::int32_t quarter = table.QuarterBufferFrames();
    ASSERT_GT(quarter, 0);
    CoreSyncRecord& sync = core.m_sync;
    struct Case {
        std::int32_t drift, correction;
    };
    // A drift of ten divisors corrects by 10 frames. A quarter buffer and 5 frames more is held at
    // the quarter, in both directions.
    for (const Case& c : {Case{10 * divisor, 10}, Case{-10 * divisor, -10}, Case{0, 0},
                          Case{(quarter + 5) * divisor, quarter},
                          Case{-(quarter + 5) * divisor, -quarter}}) {
        SCOPED_TRACE(c.drift);
        CaptureLogSink sink;
        devices.SetCaptureSink(&sink);
        block->hasPositionSink = true;
        sync.smoothedDrift = c.drift;
        const std::int32_t before = sync.ringSum;
        // Noted before the service, which moves on to the next buffer. The count checked
        // afterwards is the one set for this buffer's next use.
        const std::int32_t h = devices.NextToService(0);
        Fill(h, frames, 1);
        ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
        ASSERT_EQ(sink.pieces.size(), 1u);
        EXPECT_EQ(block->frameCounts[h], frames + c.correction);
        // The statistics take the drift before the limit: in the fourth case they grow by the
        // quarter plus 5, while the frame count changes by the quarter only.
        EXPECT_EQ(sync.ringSum - before, c.drift / divisor);
        devices.SetCaptureSink(nullptr);
    }
    // Without the external clock the buffers expect their own size again.
    table.SetSyncTargets(nullptr, nullptr, 0);
    CaptureLogSink sink;
    devices.SetCaptureSink(&sink);
    const std::int32_t h = devices.NextToService(0);
    Fill(h, frames, 1);
    ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
    // The test does not clear the drift of the last case, so a plain buffer size here shows that
    // the missing clock switches the correction off.
    EXPECT_EQ(block->frameCounts[h], frames);
    devices.SetCaptureSink(nullptr);
    table.SetState(CWaveDeviceTable::kPrepared);
}

// The timing input keeps the time only while no timing output is open: then
// collecting its buffers tells the position sink about four times a second.
TEST_F(InputCaptureTest, TheTimingInputReportsThePositionWhenNoOutputDoes) {
    vexil_test::CountingTimeSink sink;
    table.SetSyncTargets(&sink, nullptr, 0);
    CaptureLogSink capture;
    devices.SetCaptureSink(&capture);
    // Buffers in a quarter second, rounded up past the division: at 44100 Hz with 1024 frames, 43
    // buffers a second give 10, plus 1 makes 11.
    const std::int32_t perReport = table.SampleRate() / std::max(frames, 1) / 4 + 1;
    auto serviceBuffers = [&](std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
            Fill(devices.NextToService(0), frames, 1);
            ASSERT_EQ(devices.ServiceInputBuffers(true), S_OK);
        }
    };
    // Arming decides whether the input reports the position, so it is repeated after the sync
    // targets change and again after the outputs stop.
    ASSERT_EQ(devices.ArmInputBuffers(), S_OK);
    EXPECT_FALSE(block->hasPositionSink);
    // Set by hand after each arming, so that a stopped transport cannot be the reason for missing
    // reports.
    block->transportRunning = true;
    serviceBuffers(2 * perReport);
    EXPECT_EQ(sink.reports.load(), 0);  // the cycle's own report serves the output

    // With the timing output closed, the next arming has to hand the reporting to the input.
    ASSERT_EQ(StopOutputDevices(table), S_OK);
    ASSERT_EQ(devices.ArmInputBuffers(), S_OK);
    EXPECT_TRUE(block->hasPositionSink);
    EXPECT_FALSE(block->syncSlave);  // no external clock to follow
    block->transportRunning = true;
    serviceBuffers(2 * perReport);
    // Twice the buffers of one report period give exactly two reports, so the input neither
    // reports with every buffer nor falls silent after the first.
    EXPECT_EQ(sink.reports.load(), 2);
    table.SetSyncTargets(nullptr, nullptr, 0);
}
