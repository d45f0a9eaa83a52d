// The take recorder while the user-interface thread begins, ends and seeks
// recordings and the processing cycle clips buffers and adds the windows of
// loop passes, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/take_recorder.h"

namespace {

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

    std::atomic<std::int32_t> play{0};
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
    std::thread cycle([&] {
        std::int32_t a = 0;
        while (!done.load()) {
            std::int32_t s = 0, t = 0;
            const std::int32_t b = a + 250;
            context.play.store(a);
            if (recorder.ClipToWindow(a, b, &s, &t) == S_OK && recorder.WriteSegment()) {
                if (s < a || t > b || s >= t) {
                    badSegments.fetch_add(1);
                }
            }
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
                recorder.Seek(round % 1000);
                break;
            case 2:
                recorder.BeginRecord();  // refused while a window is open
                break;
            default:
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
