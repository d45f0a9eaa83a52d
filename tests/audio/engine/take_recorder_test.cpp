// The take recorder's arming, punch range and punch windows, driven through
// a scripted view of the engine: windows shifted by the input latency,
// open windows taken up, loop passes that add their windows, and the
// arming's disk-space check.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/take_recorder.h"

namespace {

// Drives a CTakeRecorder against scripted engine answers and checks the windows it keeps. A test
// sets the fields here, arms a choice, calls BeginRecord to open a window, then Arm and Start
// where the state matters, and feeds buffer ranges to ClipToWindow in place of the audio thread.
// The recorder asks this object for play position, loop range and disk space, so changing a field
// between two calls changes its next answer. Error reports and the failed flag flow back into the
// same object, where the tests read them.
class TakeContext final : public CTakeRecorder::Context {
public:
    bool IsScrubbing() override { return scrubbing; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = loopStart.load();
        *end = loopEnd.load();
    }
    std::int32_t PlayPosition() override { return play; }
    bool IsTransportActive() override { return active; }
    std::int32_t InputChoiceCount() override { return choices; }
    std::int32_t BufferFrames() override { return bufferFrames; }
    HRESULT DocumentStatus() override { return document ? S_OK : E_ACCESSDENIED; }
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = freeBytes;
        return spaceAnswer;
    }
    void ReportError(std::uint32_t code) override { reports.push_back(code); }
    void SetRecordingFailed(bool f) override { failed = f; }

    bool scrubbing = false;
    // With both ends at -1 there is no loop, and BeginRecord writes just a start point. A test
    // that wants loop recording has to set the two before BeginRecord, because the window's end is
    // taken from them then.
    std::atomic<std::int32_t> loopStart{-1};
    std::atomic<std::int32_t> loopEnd{-1};
    std::int32_t play = 0;
    bool active = false;
    std::int32_t choices = 3;
    std::int32_t bufferFrames = 256;
    bool document = true;
    // Far above the 256 frames of bufferFrames, so Arm passes its space check unless a test lowers
    // this or makes the query fail.
    std::uint64_t freeBytes = 1u << 30;
    HRESULT spaceAnswer = S_OK;
    std::vector<std::uint32_t> reports;
    // Starts true so that a successful Arm, which sets it to false, can be told from one that
    // never touched it.
    bool failed = true;
};

class TakeRecorderTest : public ::testing::Test {
protected:
    // The context goes in before the slots are allocated and before any call that asks the engine
    // something. The last error is taken once at the end, so that a test's own check does not meet
    // one left from before. A failed assertion here keeps the test body from running.
    void SetUp() override {
        recorder.SetContext(&context);
        ASSERT_EQ(recorder.AllocateSlots(context.choices), S_OK);
        TakeLastAudioError();
    }
    // Copies the flat point list, in which even indices are window starts and odd ones are ends.
    // An odd count therefore means that the last window is still open: {0, 5000, 8000} is the
    // closed window 0 to 5000 and an open one from 8000.
    std::vector<std::int32_t> Points() const {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < recorder.PunchPointCount(); ++i) {
            out.push_back(recorder.PunchPoint(i));
        }
        return out;
    }
    struct Clip {
        std::int32_t s;
        std::int32_t t;
        bool write;
    };
    // Feeds one input buffer and reads the write verdict straight after it, since the verdict
    // belongs to the latest ClipToWindow call. The call also moves the recorder on through its
    // windows, so buffers must be given in playing order and not repeated for a second look.
    Clip ClipBuffer(std::int32_t a, std::int32_t b) {
        Clip c{};
        EXPECT_EQ(recorder.ClipToWindow(a, b, &c.s, &c.t), S_OK);
        c.write = recorder.WriteSegment();
        return c;
    }

    TakeContext context;
    CTakeRecorder recorder;
};

}  // namespace

TEST_F(TakeRecorderTest, ArmingTakesChoicesModuloTheCountAndGivesEachATrack) {
    EXPECT_EQ(recorder.SlotCount(), 9);
    EXPECT_FALSE(recorder.AnyArmed());
    ASSERT_EQ(recorder.SetArmed(4, true), S_OK);  // 4 mod 3
    EXPECT_TRUE(recorder.IsArmed(1));
    EXPECT_NE(recorder.TakeTrack(1), nullptr);
    EXPECT_EQ(recorder.SetArmed(1, true), S_OK);  // already armed: the same track
    EXPECT_TRUE(recorder.AnyArmed());
    EXPECT_TRUE(recorder.AnyArmedFlag());
    // In C++ -2 % 3 is -2, which would index below the slots. Slot 1 being released shows that
    // negative choices are brought into 0 to 2, here as -2 + 3.
    ASSERT_EQ(recorder.SetArmed(-2, false), S_OK);  // -2 mod 3 is 1
    EXPECT_FALSE(recorder.IsArmed(1));
    EXPECT_EQ(recorder.TakeTrack(1), nullptr);
    EXPECT_FALSE(recorder.AnyArmed());

    // With no choices there is nothing to take the modulo by, so the call is refused before a slot
    // is picked. The code is both returned and left as the last error.
    context.choices = 0;
    EXPECT_EQ(recorder.SetArmed(0, true), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);
    EXPECT_FALSE(recorder.IsArmed(0));
}

TEST_F(TakeRecorderTest, PunchRangesAreCheckedAndClearingEmptiesTheWindows) {
    struct Case {
        std::int32_t in, out;
        HRESULT expected;
    };
    // An out point of 0 or below is accepted after any valid in point, so 200,0 and 200,-1 pass
    // while 200,100 is refused as reversed. Equal points pass too.
    for (const Case& c : {Case{-1, 100, E_INVALIDARG}, Case{200, 100, E_INVALIDARG},
                          Case{200, 0, S_OK}, Case{200, -1, S_OK}, Case{100, 100, S_OK},
                          Case{0, 50, S_OK}}) {
        // Clearing first makes the -1 below meaningful: it proves that a refused pair stored
        // nothing, not that an earlier case left it so.
        recorder.ClearPunchRange();
        EXPECT_EQ(recorder.SetPunchRange(c.in, c.out), c.expected) << c.in << "," << c.out;
        if (FAILED(c.expected)) {
            EXPECT_EQ(recorder.PunchIn(), -1);
        } else {
            EXPECT_EQ(recorder.PunchIn(), c.in);
            EXPECT_EQ(recorder.PunchOut(), c.out);
        }
    }
    // A point added by hand shows that clearing the range empties the window list as well as the
    // two limits.
    recorder.AppendPunchPoint(5);
    recorder.ClearPunchRange();
    EXPECT_EQ(recorder.PunchPointCount(), 0);
    EXPECT_EQ(recorder.PunchIn(), -1);
    EXPECT_FALSE(recorder.IsPunchActive());
}

TEST_F(TakeRecorderTest, BeginRecordRefusesAnOpenWindowAndAPunchRangeWhileRunning) {
    recorder.SetArmed(0, true);
    // The transport is stopped, so BeginRecord takes its start from this position and not from the
    // context's play position.
    recorder.Seek(300);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{300}));
    EXPECT_EQ(recorder.BeginRecord(), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);

    // While the transport runs the window starts at the play position.
    recorder.ClearPunchPoints();
    context.active = true;
    context.play = 4410;
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{4410}));

    // A second recorder with slots of its own, sharing the context. A punch range is accepted by
    // BeginRecord while the recorder is stopped, but once Start has run the same call is refused
    // and the punch stays inactive.
    CTakeRecorder punched;
    punched.SetContext(&context);
    ASSERT_EQ(punched.AllocateSlots(3), S_OK);
    ASSERT_EQ(punched.SetPunchRange(1000, 2000), S_OK);
    punched.Start();
    EXPECT_EQ(punched.BeginRecord(), E_UNEXPECTED);
    EXPECT_FALSE(punched.IsPunchActive());
}

TEST_F(TakeRecorderTest, ASeekIntoABegunWindowRestartsItThere) {
    recorder.SetArmed(0, true);
    recorder.Seek(100);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    // The start point is replaced, not followed by another. A list of {100, 700} would read as a
    // closed window from 100 to 700.
    recorder.Seek(700);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{700}));
    EXPECT_EQ(recorder.Position(), 700);
    // Scrubbing moves neither the position nor the window.
    context.scrubbing = true;
    recorder.Seek(900);
    EXPECT_EQ(recorder.Position(), 700);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{700}));
}

TEST_F(TakeRecorderTest, EndRecordClosesTheWindowAtThePlayPositionOnlyWhileRunning) {
    recorder.SetArmed(0, true);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    context.play = 5000;
    // Succeeds without adding an end point, because the recorder has not been started. After Arm
    // and Start the same call at the same play position adds 5000.
    ASSERT_EQ(recorder.EndRecord(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{0}));  // armed, not running
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();
    ASSERT_EQ(recorder.EndRecord(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{0, 5000}));
    // A second window follows the first.
    context.active = true;
    context.play = 8000;
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{0, 5000, 8000}));
    // The index counts points, not windows: 2 is the place of 8000, the start of the second
    // window.
    EXPECT_EQ(recorder.WindowIndex(), 2);
}

TEST_F(TakeRecorderTest, ClipToWindowFollowsTheWindowShiftedByTheLatency) {
    // Window [1000, 1500) with 100 frames of input latency: the input buffer
    // [a, b) holds what was played at [a - 100, b - 100), so the window's
    // frames arrive at buffer positions [1100, 1600).
    recorder.SetArmed(0, true);
    recorder.AppendPunchPoint(1000);
    recorder.AppendPunchPoint(1500);
    recorder.SetLatencyOffset(100);
    struct Step {
        std::int32_t a, b;
        std::int32_t s, t;
        bool write;
        bool inAfter;
    };
    const Step steps[] = {
        {800, 1056, 800, 1056, false, false},    // before the window
        {1056, 1312, 1100, 1312, true, true},    // the window starts inside
        {1312, 1568, 1312, 1568, true, true},    // wholly inside
        {1568, 1824, 1568, 1600, true, false},   // the window ends inside
        {1824, 2080, 1824, 2080, false, false},  // after it
    };
    // Sums what would be written over the five buffers: 1312 - 1100 = 212, then 256, then 1600 -
    // 1568 = 32, which makes the 500 frames of the window.
    std::int32_t written = 0;
    for (const Step& st : steps) {
        const Clip c = ClipBuffer(st.a, st.b);
        EXPECT_EQ(c.s, st.s) << st.a;
        EXPECT_EQ(c.t, st.t) << st.a;
        EXPECT_EQ(c.write, st.write) << st.a;
        // IsRecording tells the state after the buffer, the write verdict what to do with the
        // buffer itself. They differ in the fourth step, where 32 frames are still written
        // although the window has ended.
        EXPECT_EQ(recorder.IsRecording(), st.inAfter) << st.a;
        written += c.write ? c.t - c.s : 0;
    }
    EXPECT_EQ(written, 500) << "every frame of the window, none more";
    // Elapsed counts frames fed, inside a window or not: five buffers of 256 are 1280.
    EXPECT_EQ(recorder.Elapsed(), 5 * 256);

    // A window at 0: the frames before the latency has passed are not its.
    CTakeRecorder early;
    early.SetContext(&context);
    ASSERT_EQ(early.AllocateSlots(3), S_OK);
    early.AppendPunchPoint(0);
    early.AppendPunchPoint(1000);
    early.SetLatencyOffset(100);
    std::int32_t s = 0, t = 0;
    // The start at 0 moves to 100 with the latency, so the first 100 frames of the buffer are left
    // out and 156 remain.
    ASSERT_EQ(early.ClipToWindow(0, 256, &s, &t), S_OK);
    EXPECT_TRUE(early.IsRecording());
    EXPECT_TRUE(early.WriteSegment());
    EXPECT_EQ(s, 100);
    EXPECT_EQ(t, 256);
    ASSERT_EQ(early.ClipToWindow(256, 512, &s, &t), S_OK);
    EXPECT_TRUE(early.WriteSegment());
    EXPECT_EQ(s, 256);
    EXPECT_EQ(t, 512);
}

TEST_F(TakeRecorderTest, AnOpenWindowThatBeganEarlierIsTakenUp) {
    recorder.SetArmed(0, true);
    recorder.Seek(500);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);  // open window from 500
    // This is the first buffer the recorder sees, and the window's start at 500 lies well before
    // it. With no end point set, the clip runs to the end of the buffer.
    const Clip c = ClipBuffer(2048, 2304);
    EXPECT_TRUE(c.write);
    EXPECT_EQ(c.s, 2048);  // max(ws, a)
    EXPECT_EQ(c.t, 2304);
    EXPECT_TRUE(recorder.IsRecording());
    // Taken up once: the next buffer is simply inside.
    const Clip next = ClipBuffer(2304, 2560);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.s, 2304);
}

TEST_F(TakeRecorderTest, EachLoopPassAddsTheWindowOfTheNext) {
    context.loopStart = 1000;
    context.loopEnd = 2000;
    recorder.SetArmed(0, true);
    recorder.Seek(1000);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    EXPECT_TRUE(recorder.IsLoopRecord());
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{1000, 2000}));
    ASSERT_EQ(recorder.Arm(), S_OK);
    // Arming at 1000 finds the position at the window's start and goes straight into recording.
    // The punched loop test arms at 0, ahead of its window, and gets false here.
    EXPECT_TRUE(recorder.IsRecording());
    recorder.Start();

    // Each pass is four buffers of 250 frames that end exactly on the loop end. After pass 0 the
    // index is 2 and the list has 4 points, so the next window is in place before its first buffer
    // arrives.
    for (int pass = 0; pass < 3; ++pass) {
        std::int32_t written = 0;
        for (std::int32_t a = 1000; a < 2000; a += 250) {
            const Clip c = ClipBuffer(a, a + 250);
            ASSERT_TRUE(c.write) << pass << " " << a;
            written += c.t - c.s;
        }
        EXPECT_EQ(written, 1000) << pass;
        // The pass ended at the loop end and its successor begins at the start.
        EXPECT_EQ(recorder.WindowIndex(), 2 * (pass + 1));
        EXPECT_EQ(recorder.PunchPointCount(), 2 * (pass + 2));
        EXPECT_EQ(recorder.PunchPoint(2 * (pass + 1)), 1000);
        EXPECT_EQ(recorder.PunchPoint(2 * (pass + 1) + 1), 2000);
    }
}

TEST_F(TakeRecorderTest, PunchedLoopPassesStayInsideThePunchRange) {
    context.loopStart = 0;
    context.loopEnd = 4000;
    // The range must be set before BeginRecord, which then makes the punch active. The window
    // comes from the range and not from the wider loop of 0 to 4000.
    ASSERT_EQ(recorder.SetPunchRange(1000, 3000), S_OK);
    recorder.SetArmed(2, true);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    EXPECT_TRUE(recorder.IsPunchActive());
    recorder.Seek(0);
    ASSERT_EQ(recorder.Arm(), S_OK);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{1000, 3000}));
    EXPECT_FALSE(recorder.IsRecording());
    recorder.Start();
    Clip c = ClipBuffer(900, 1100);
    EXPECT_TRUE(c.write);
    EXPECT_EQ(c.s, 1000);
    // Passing 3000 closes the window and adds the next pass's one, again 1000 to 3000.
    c = ClipBuffer(2900, 3100);
    EXPECT_EQ(c.t, 3000);
    EXPECT_EQ(Points(), (std::vector<std::int32_t>{1000, 3000, 1000, 3000}));
    EXPECT_EQ(recorder.WindowIndex(), 2);
}

TEST_F(TakeRecorderTest, AFullPunchListEndsLoopRecordingAndKeepsTheWindows) {
    context.loopStart = 0;
    context.loopEnd = 100;
    recorder.SetArmed(0, true);
    recorder.Seek(0);
    ASSERT_EQ(recorder.BeginRecord(), S_OK);
    ASSERT_EQ(recorder.Arm(), S_OK);
    recorder.Start();
    // One buffer of [0, 100) is a whole pass and adds two points, so half the capacity in passes
    // is enough to fill the list. The five more check that ClipToWindow still succeeds on a full
    // list and that the list grows no further.
    for (std::int32_t pass = 0; pass < CTakeRecorder::kPunchCapacity / 2 + 5; ++pass) {
        std::int32_t s = 0, t = 0;
        ASSERT_EQ(recorder.ClipToWindow(0, 100, &s, &t), S_OK);
    }
    EXPECT_EQ(recorder.PunchPointCount(), CTakeRecorder::kPunchCapacity);
    EXPECT_FALSE(recorder.IsLoopRecord());
    EXPECT_FALSE(recorder.IsRecording());
}

TEST_F(TakeRecorderTest, ArmingChecksTheFreeSpaceAndClearsTheFailedFlag) {
    recorder.SetArmed(0, true);
    // Fewer free bytes than the buffer has frames.
    context.freeBytes = 255;
    EXPECT_EQ(recorder.Arm(), CTakeRecorder::kRecordingFailed);
    EXPECT_EQ(context.reports, (std::vector<std::uint32_t>{0xC0000115u}));
    EXPECT_TRUE(context.failed);  // left as it was
    // There is room enough now, but the query itself fails. That alone refuses the arming and
    // makes a second report.
    context.spaceAnswer = E_FAIL;
    context.freeBytes = 1u << 20;
    EXPECT_EQ(recorder.Arm(), CTakeRecorder::kRecordingFailed);
    EXPECT_EQ(context.reports.size(), 2u);

    context.spaceAnswer = S_OK;
    EXPECT_EQ(recorder.Arm(), S_OK);
    EXPECT_FALSE(context.failed);
    EXPECT_EQ(recorder.State(), CTakeRecorder::kArmed);

    // The document's own status comes back unchanged from both calls.
    context.document = false;
    EXPECT_EQ(recorder.Arm(), E_ACCESSDENIED);
    EXPECT_EQ(recorder.DiscardTakes(), E_ACCESSDENIED);
}

TEST_F(TakeRecorderTest, MovingTakeEventsHandsThemToTheTrackAndEmptiesTheTakes) {
    CAudTrack destination;
    ASSERT_EQ(recorder.SetArmed(2, true), S_OK);
    CAudEvent* first = CAudEvent::Create();
    CAudEvent* second = CAudEvent::Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The later event goes in first, so finding 1000 ahead of 4000 in the destination shows order
    // by start and not by insertion.
    recorder.TakeTrack(2)->InsertEvent(4000, second, nullptr, nullptr, true);
    recorder.TakeTrack(2)->InsertEvent(1000, first, nullptr, nullptr, true);

    // S_FALSE is a success code: SUCCEEDED accepts it, so a caller that needs to know whether
    // events moved must compare with S_OK.
    EXPECT_EQ(recorder.MoveTakeEvents(0, &destination), S_FALSE);  // not armed
    EXPECT_EQ(destination.GetEventCount(), 0);
    // The missing destination is refused before the take is touched, so its two events stay where
    // they are.
    EXPECT_EQ(recorder.MoveTakeEvents(5, nullptr), E_INVALIDARG);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    EXPECT_EQ(recorder.TakeTrack(2)->GetEventCount(), 2);

    ASSERT_EQ(recorder.MoveTakeEvents(5, &destination), S_OK);  // 5 mod 3
    EXPECT_EQ(recorder.TakeTrack(2)->GetEventCount(), 0);
    ASSERT_EQ(destination.GetEventCount(), 2);
    std::int32_t start = 0;
    CAudEvent* event = nullptr;
    destination.GetEventAt(0, &start, &event);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(event, first);
    destination.GetEventAt(1, &start, &event);
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(event, second);
    // The pointers compared above show that the event objects themselves were handed over. The
    // take no longer holds them, so they are deleted through the destination.
    destination.DeleteAllEvents();

    context.choices = 0;
    EXPECT_EQ(recorder.MoveTakeEvents(0, &destination), E_UNEXPECTED);
}
