// The take recorder while the user-interface thread begins, ends and seeks
// recordings and the processing cycle clips buffers and adds the windows of
// loop passes, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "audio/engine/input_capture.h"
#include "audio/engine/take_recorder.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Stands for a looping transport: the loop is 0 to 1000 and a buffer is 250 frames, so four
// windows cover exactly one pass. The answers are constants except the play position, which makes
// the threads' calls into the recorder the only thing that varies.
class StressTakeContext final : public CTakeRecorder::Context {
public:
    bool IsScrubbing() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = 0;
        *end = 1000;
    }
    std::int32_t PlayPosition() override { return play.load(); }
    bool IsTransportActive() override { return true; }
    std::int32_t InputChoiceCount() override { return 3; }
    std::int32_t BufferFrames() override { return 250; }
    HRESULT DocumentStatus() override { return S_OK; }
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = 1u << 30;
        return S_OK;
    }
    void ReportError(std::uint32_t) override {}
    void SetRecordingFailed(bool) override {}

    // Stored by the cycle thread at the start of each window. It is atomic so that a PlayPosition
    // call from the interface thread can read it at the same time without a data race.
    std::atomic<std::int32_t> play{0};
};

// Takes of one stereo 16-bit input written into a folder of their own.
class RestartTakeContext final : public CTakeRecorder::Context {
public:
    bool IsScrubbing() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = -1;
        *end = -1;
    }
    std::int32_t PlayPosition() override { return 0; }
    bool IsTransportActive() override { return false; }
    std::int32_t InputChoiceCount() override { return 3; }
    std::int32_t BufferFrames() override { return 64; }
    HRESULT DocumentStatus() override { return S_OK; }
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = 1u << 30;
        return S_OK;
    }
    // Counted rather than failed on the spot, because the call may come from the cycle thread; the
    // test expects zero once that thread has joined.
    void ReportError(std::uint32_t) override { reports.fetch_add(1); }
    void SetRecordingFailed(bool f) override { failed.store(f); }
    bool IsRecordingFailed() override { return failed.load(); }
    std::int32_t EngineBits() override { return 16; }
    std::int32_t FirstChoiceOf(std::int32_t) override { return 0; }
    HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) override {
        *rate = 48000;
        *bits = 16;
        return S_OK;
    }
    // The counter is raised before use, giving take1.wav, take2.wav and so on. No name repeats, so
    // the final file count can equal the number of takes. The counter is a plain integer, so two
    // threads must not call this at once.
    HRESULT CreateTakePath(std::u16string* path) override {
        *path = platform::text::fromUtf8(
            (folder / ("take" + std::to_string(++named) + ".wav")).string());
        return S_OK;
    }

    // Must be set before the first take path is asked for.
    std::filesystem::path folder;
    std::int32_t named = 0;
    std::atomic<bool> failed{false};
    std::atomic<int> reports{0};
};

}  // namespace

TEST(TakeRecorderStress, TheCycleAddsLoopWindowsWhileTheInterfaceBeginsEndsAndSeeks) {
    StressTakeContext context;
    CTakeRecorder recorder;
    recorder.SetContext(&context);
    ASSERT_EQ(recorder.AllocateSlots(3), S_OK);
    ASSERT_EQ(recorder.SetArmed(0, true), S_OK);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();

    std::atomic<bool> done{false};
    std::atomic<int> badSegments{0};
    // The lambda captures the test's locals by reference, so the thread has to be joined before
    // they go out of scope.
    std::thread cycle([&] {
        std::int32_t a = 0;
        while (!done.load()) {
            std::int32_t s = 0, t = 0;
            const std::int32_t b = a + 250;
            context.play.store(a);
            // WriteSegment runs only after a successful clip. A refusal from either is no error
            // here, since the interface thread may have just ended or moved the recording.
            if (recorder.ClipToWindow(a, b, &s, &t) == S_OK && recorder.WriteSegment()) {
                // An accepted segment must be a non-empty part of its window. For the window 250
                // to 500, 300 to 500 passes, while 200 to 500 and 300 to 300 are counted as bad.
                if (s < a || t > b || s >= t) {
                    badSegments.fetch_add(1);
                }
            }
            // The window starting at 750 ends at 1000, so the next one starts at 0 and begins
            // another pass.
            a = b >= 1000 ? 0 : b;
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 2000; ++round) {
        switch (round % 4) {
            case 0:
                recorder.EndRecord();
                break;
            case 1:
                // These rounds are 1, 5, 9 and so on, so the target stays between 1 and 997,
                // inside the loop.
                recorder.Seek(round % 1000);
                break;
            case 2:
                recorder.BeginRecord();  // refused while a window is open
                break;
            default:
                // Rounds 3, 67, 131 and so on get here, since 64 is a multiple of 4. That clears
                // the punch points in 32 of the 2000 rounds and leaves them alone in the other
                // default rounds.
                if (round % 64 == 3) {
                    recorder.ClearPunchPoints();
                }
                break;
        }
        std::this_thread::yield();
    }
    done.store(true);
    cycle.join();

    EXPECT_EQ(badSegments.load(), 0);
}

// The user starts the next recording while the cycle is still writing the
// previous one: the old takes are closed (or the new ones opened) only once
// no buffer is being written into them, and every take that received frames
// is a complete file.
TEST(TakeRecorderStress, ANewRecordingStartsWhileTheCycleStillWritesThePreviousOne) {
    vexil_test::ScopedConfigFolder home;
    RestartTakeContext context;
    context.folder = home.path();
    CTakeRecorder recorder;
    recorder.SetContext(&context);
    ASSERT_EQ(recorder.AllocateSlots(1), S_OK);
    ASSERT_EQ(recorder.SetArmed(0, true), S_OK);  // the left side
    ASSERT_EQ(recorder.SetArmed(2, true), S_OK);  // the pair
    CTakeCaptureSink sink(recorder);
    sink.SetInput(0, 0, 16, 4);

    // The first call runs before the cycle thread exists; in later calls a buffer can arrive
    // between any two of these steps.
    auto startRecording = [&] {
        ASSERT_EQ(recorder.OpenTakeFiles(), S_OK);
        recorder.ClearPunchPoints();
        recorder.Seek(0);
        ASSERT_EQ(recorder.BeginRecord(), S_OK);
        ASSERT_EQ(recorder.Arm(), S_OK);
        recorder.Start();
    };
    startRecording();

    std::atomic<bool> done{false};
    std::atomic<std::int64_t> delivered{0};
    std::atomic<int> failures{0};
    std::thread cycle([&] {
        std::vector<std::int16_t> buffer(2 * 64);
        std::int32_t a = 0;
        while (!done.load()) {
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // Both samples of a frame get the same value: at a = 64, samples 0 and 1 hold 64
                // and samples 2 and 3 hold 65. The cast narrows growing positions to 16 bits,
                // which does no harm because the test checks lengths, not contents.
                buffer[i] = static_cast<std::int16_t>(a + static_cast<std::int32_t>(i / 2));
            }
            std::int32_t stop = 0;
            // Buffers that arrive between two recordings must succeed as well, because the test
            // allows no failures at all.
            if (FAILED(sink.Capture(0, buffer.data(), a, a + 64, &stop))) {
                failures.fetch_add(1);
            }
            // The engine's worker writes the waiting halves behind the cycle.
            if (GetPendingHalves() > 0 && FAILED(FlushPending())) {
                failures.fetch_add(1);
            }
            a += 64;
            // Raised only after the capture and any flush, so one count stands for a finished pass
            // of this loop.
            delivered.fetch_add(1);
            std::this_thread::yield();
        }
    });

    // One recording starts before the loop and 29 inside it, which makes 30 recordings and, with
    // two armed slots, 60 files.
    constexpr int kRounds = 30;
    for (int round = 1; round < kRounds; ++round) {
        // Wait until two whole buffers went into the running takes.
        const std::int64_t seen = delivered.load();
        // The first of the three counts may belong to a buffer already under way when seen was
        // read. With seen at 10, count 11 may be that one, while 12 and 13 began afterwards.
        while (delivered.load() < seen + 3) {
            std::this_thread::yield();
        }
        if (round % 2 == 0) {
            ASSERT_EQ(recorder.DiscardTakes(), S_OK);
        }
        // Odd rounds open the next takes straight over the running ones.
        startRecording();
    }
    const std::int64_t seen = delivered.load();
    while (delivered.load() < seen + 3) {
        std::this_thread::yield();
    }
    // Called before done is set, so the last takes too are closed while buffers keep coming.
    ASSERT_EQ(recorder.DiscardTakes(), S_OK);
    done.store(true);
    cycle.join();
    // With the thread joined, each entry by the cycle must have been matched by a leave.
    EXPECT_EQ(recorder.CyclesInside(), 0);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(context.failed.load());
    EXPECT_EQ(context.reports.load(), 0);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        if (entry.path().extension() != ".wav") {
            continue;
        }
        ++files;
        CRiffWaveFile take;
        const std::u16string path = platform::text::fromUtf8(entry.path().string());
        ASSERT_EQ(take.Open(path.c_str(), kWaveRead, 2, 0), S_OK) << entry.path();
        // 64 is the frame count of one buffer; the wait before each change of takes is what lets
        // even the shortest take reach it.
        EXPECT_GE(take.GetLength(), 64) << entry.path();
        take.Close();
    }
    // Both takes of every recording hold frames and stay.
    EXPECT_EQ(files, 2 * kRounds);
}
