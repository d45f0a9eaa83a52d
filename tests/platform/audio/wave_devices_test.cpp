// What the devices do with queued buffers on the manual clock: the loopback pair returns what
// its output played, positions follow pause, restart and reset, ALSA's "null" completes one
// buffer per period, the file pair writes and plays WAVE files, simulated pairs misbehave as
// told and vanish.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "wave_test_support.h"

namespace {

using namespace wave_test;

// Queues buffers on each kind of device, steps a manual clock and checks which buffers come back,
// when, and with what in them. Headers are prepared, then queued, and completions reach a Recorder
// callback or an event. The device side catches up on its own thread, so a test waits for a
// completion or a position after moving the clock and only then checks exact counts. A close needs
// an empty queue, so tests let the buffers finish or reset the device first. File paths are shared
// settings, put in place before the open that uses them.
constexpr std::uint32_t kPeriodFrames = 480;  // 10 ms at 48 kHz
// A frame is two 16-bit samples, 4 bytes, so a period is 480 * 4 = 1920 bytes.
constexpr std::uint32_t kPeriodBytes = kPeriodFrames * 4;

// Stream buffer iterators copy the bytes as they are, without skipping whitespace. A file that
// cannot be opened gives an empty vector, which the caller's size check catches.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// call the test goes on with the time as the call left it, zero to begin with.
MMTIME samplesOf(HWAVEOUT out) {
    MMTIME t{TIME_SAMPLES, {}};
    EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NOERROR);
    return t;
}
MMTIME samplesOf(HWAVEIN in) {
    MMTIME t{TIME_SAMPLES, {}};
    EXPECT_EQ(waveInGetPosition(in, &t, sizeof t), MMSYSERR_NOERROR);
    return t;
}

// Each buffer holds exactly one period, so every 10 ms step must finish one buffer on each side,
// no more and no fewer.
TEST(WaveLoopback, EightBuffersOfARampComeBackByteForByteOneCompletionPerPeriod) {
    platform::ManualClock clock;
    WAVEFORMATEX f = pcm(2, 48000, 16);
    Recorder played;
    Recorder recorded;
    HWAVEOUT out{};
    HWAVEIN in{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Vexil Loopback"), &f, Recorder::outCallback(),
                          played.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, findIn(u"Vexil Loopback"), &f, Recorder::inCallback(),
                         recorded.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Counted without a wait: the open message has arrived by the time the open call returns.
    EXPECT_EQ(played.count(WOM_OPEN), 1u);
    EXPECT_EQ(recorded.count(WIM_OPEN), 1u);

    Buffers ramp(8, kPeriodBytes);
    ramp.fillRamp(1);
    Buffers got(8, kPeriodBytes);
    ASSERT_EQ(prepareAll(in, got), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(waveInAddBuffer(in, &got[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // The input starts before anything is written and the clock stands still until the loop, so
    // the first frame played is also the first one recorded.
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ASSERT_EQ(prepareAll(out, ramp), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ASSERT_EQ(waveOutWrite(out, &ramp[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    for (std::size_t k = 1; k <= 8; ++k) {
        clock.advance(10);
        // The wait gives the device's thread time to deliver; the exact counts after it catch a
        // completion that came too early.
        ASSERT_TRUE(played.waitFor(WOM_DONE, k));
        ASSERT_TRUE(recorded.waitFor(WIM_DATA, k));
        EXPECT_EQ(played.count(WOM_DONE), k);
        EXPECT_EQ(recorded.count(WIM_DATA), k);
    }
    auto outDone = played.all(WOM_DONE);
    auto inDone = recorded.all(WIM_DATA);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(outDone[i].header, &ramp[i]) << "completions in order";
        // Comparing the whole value also shows that the in-queue flag was already cleared when the
        // callback ran.
        EXPECT_EQ(outDone[i].flagsThen, WHDR_PREPARED | WHDR_DONE) << "flags set before telling";
        EXPECT_EQ(inDone[i].header, &got[i]);
        EXPECT_EQ(inDone[i].bytesThen, kPeriodBytes);
        EXPECT_EQ(got.bytes(i), ramp.bytes(i)) << "buffer " << i;
    }
    // 8 * 480 = 3840 frames on both sides.
    EXPECT_EQ(samplesOf(out).u.sample, 8 * kPeriodFrames);
    EXPECT_EQ(samplesOf(in).u.sample, 8 * kPeriodFrames);

    // No reset is needed first, since all eight buffers have come back on each side.
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(played.count(WOM_CLOSE), 1u);
    EXPECT_EQ(recorded.count(WIM_CLOSE), 1u);
}

// Takes one output through play, pause, restart and reset with four one-period buffers: two are
// played and two are still queued at the reset.
TEST(WaveLoopback, PositionsHoldWhilePausedGoOnAfterRestartAndStartAgainAfterReset) {
    platform::ManualClock clock;
    WAVEFORMATEX f = pcm(2, 48000, 16);
    Recorder played;
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Vexil Loopback"), &f, Recorder::outCallback(),
                          played.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers b(4, kPeriodBytes);
    ASSERT_EQ(prepareAll(out, b), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < b.size(); ++i) {
        ASSERT_EQ(waveOutWrite(out, &b[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    clock.advance(10);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 1));
    EXPECT_EQ(samplesOf(out).u.sample, kPeriodFrames);

    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    // Long enough for two more periods, had the pause not held them back.
    clock.advance(25);
    EXPECT_EQ(samplesOf(out).u.sample, kPeriodFrames);
    EXPECT_EQ(played.count(WOM_DONE), 1u);

    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    // Ten milliseconds finish just one more buffer: the 25 ms spent paused are not made up after
    // the restart.
    clock.advance(10);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 2));
    EXPECT_EQ(samplesOf(out).u.sample, 2 * kPeriodFrames);
    MMTIME ms{TIME_MS, {}};
    ASSERT_EQ(waveOutGetPosition(out, &ms, sizeof ms), MMSYSERR_NOERROR);
    // 960 frames at 48 frames per millisecond.
    EXPECT_EQ(ms.u.ms, 20u);
    MMTIME other{0x40, {}};  // an unknown unit is answered in bytes
    ASSERT_EQ(waveOutGetPosition(out, &other, sizeof other), MMSYSERR_NOERROR);
    // The call rewrites the unit, so a caller has to look at wType before reading the union.
    EXPECT_EQ(other.wType, TIME_BYTES);
    EXPECT_EQ(other.u.cb, 2 * kPeriodBytes);

    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(samplesOf(out).u.sample, 0u);
    // Two played plus two handed back. There is no wait, as reset delivers these messages before
    // it returns.
    EXPECT_EQ(played.count(WOM_DONE), 4u) << "the two queued buffers came back";
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The prepared flag survives a reset, which is why the first buffer can be written again
        // below without preparing it anew.
        EXPECT_EQ(b[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    ASSERT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    clock.advance(10);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 5));
    // The count began again at zero: 480 frames, not the 1440 that three played periods would add
    // up to.
    EXPECT_EQ(samplesOf(out).u.sample, kPeriodFrames);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Stop and reset treat the queue differently: stop hands back the buffer being filled and keeps
// the others, reset empties the queue.
TEST(WaveLoopback, StoppingAnInputReturnsThePartlyFilledBufferAndResetReturnsTheRest) {
    platform::ManualClock clock;
    WAVEFORMATEX f = pcm(2, 48000, 16);
    Recorder recorded;
    HWAVEIN in{};
    ASSERT_EQ(waveInOpen(&in, findIn(u"Vexil Loopback"), &f, Recorder::inCallback(),
                         recorded.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // 3840 bytes last 20 ms, so stopping after 10 ms catches the first buffer half full.
    Buffers b(3, 2 * kPeriodBytes);  // each buffer takes two transfers
    ASSERT_EQ(prepareAll(in, b), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < b.size(); ++i) {
        ASSERT_EQ(waveInAddBuffer(in, &b[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    clock.advance(10);
    EXPECT_EQ(samplesOf(in).u.sample, 0u) << "nothing is recorded before the start";
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    clock.advance(10);
    // The stop has to wait until the period has arrived; a stop that overtook the device's thread
    // would hand back fewer bytes.
    ASSERT_TRUE(eventually([&] { return samplesOf(in).u.sample == kPeriodFrames; }));
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorded.waitFor(WIM_DATA, 1));
    // One period of the two that fit: 1920 of 3840 bytes.
    EXPECT_EQ(recorded.all(WIM_DATA)[0].bytesThen, kPeriodBytes);
    EXPECT_EQ(b[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
    clock.advance(30);
    EXPECT_EQ(samplesOf(in).u.sample, kPeriodFrames) << "stopped";
    // Two untouched buffers are still queued, so the close is refused and the handle stays open
    // for the reset.
    EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    // One buffer from the stop and two from the reset.
    EXPECT_EQ(recorded.count(WIM_DATA), 3u);
    EXPECT_EQ(b[2].dwBytesRecorded, 0u);
    EXPECT_EQ(samplesOf(in).u.sample, 0u);
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST(WaveNull, OneSecondCompletesOneBufferPerPeriod) {
    platform::ManualClock clock;
    WAVEFORMATEX f = pcm(2, 48000, 16);
    platform::Event done;
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"null"), &f, reinterpret_cast<DWORD_PTR>(&done), 0,
                          CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    // 110 periods last 1.1 s, so after one second ten buffers are still waiting and the queue has
    // not run dry.
    Buffers b(110, kPeriodBytes);
    ASSERT_EQ(prepareAll(out, b), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < b.size(); ++i) {
        ASSERT_EQ(waveOutWrite(out, &b[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    clock.advance(1000);
    // The service thread catches up with the clock; the 100th buffer is the last one due.
    std::size_t seen = 0;
    // The flag decides, not the number of wake-ups: the event also fires at open, and one signal
    // may stand for several finished buffers. The limit of 1000 stops the loop if wake-ups keep
    // coming without the flag.
    while ((b[99].dwFlags & WHDR_DONE) == 0 && seen < 1000) {
        done.Wait(INFINITE);
        ++seen;
    }
    // 100 periods * 480 frames = 48000, exactly one second.
    ASSERT_TRUE(eventually([&] { return samplesOf(out).u.sample == 48000; }));
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Checks both sides of the edge: buffers 0 to 99 are done, 100 to 109 are not.
        EXPECT_EQ((b[i].dwFlags & WHDR_DONE) != 0, i < 100) << "buffer " << i;
    }
    // Hands back the ten buffers still queued, which would otherwise make the close fail.
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    // Its input records silence.
    Recorder recorded;
    HWAVEIN in{};
    ASSERT_EQ(waveInOpen(&in, findIn(u"null"), &f, Recorder::inCallback(), recorded.instance(),
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers r(1, kPeriodBytes);
    // Filled with something other than zero first, so that zeros afterwards prove the device wrote
    // silence and did not just leave the buffer alone.
    std::fill(r.bytes(0).begin(), r.bytes(0).end(), 0x55);
    ASSERT_EQ(prepareAll(in, r), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &r[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    clock.advance(10);
    ASSERT_TRUE(recorded.waitFor(WIM_DATA, 1));
    EXPECT_EQ(r.bytes(0), std::vector<char>(kPeriodBytes, 0));
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST(WaveFile, OutputWritesTheHeaderAndTheFramesItPlayed) {
    platform::ManualClock clock;
    ScratchWaveFile scratch("-out.wav");
    const std::string& path = scratch.path();
    // Set before the open, so that this output goes to the scratch file.
    platform::audio::SetFileOutputPath(path);
    WAVEFORMATEX f = pcm(2, 48000, 16);
    Recorder played;
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Vexil File"), &f, Recorder::outCallback(),
                          played.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // 1000 frames are two full periods and 40 frames more, so the length written must follow the
    // buffer and not the period.
    Buffers b(1, 1000 * 4);
    b.fillRamp(7);
    ASSERT_EQ(prepareAll(out, b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    clock.advance(21);  // 1,000 frames take 20.8 ms
    ASSERT_TRUE(played.waitFor(WOM_DONE, 1));
    // The file is read back only once the output is closed, when its length and the sizes in its
    // header are final.
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    // The RIFF size leaves out its own first 8 bytes: 44 - 8 + 4000 = 4036, or 0x0FC4, stored low
    // byte first.
    const std::uint8_t header[44] = {
        'R', 'I', 'F', 'F', 0xC4, 0x0F, 0x00, 0x00,  // 36 + 4000
        'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x10, 0x00, 0x00, 0x00,                      // 16-byte format record
        0x01, 0x00, 0x02, 0x00,                      // PCM, 2 channels
        0x80, 0xBB, 0x00, 0x00,                      // 48000 Hz
        0x00, 0xEE, 0x02, 0x00,                      // 192000 bytes per second
        0x04, 0x00, 0x10, 0x00,                      // block align 4, 16 bits
        'd', 'a', 't', 'a', 0xA0, 0x0F, 0x00, 0x00,  // 4000 bytes
    };
    auto bytes = readAll(path);
    // Has to be an ASSERT, because the comparisons below step 44 bytes into the vector and read
    // 4000 more.
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44),
              std::vector<std::uint8_t>(std::begin(header), std::end(header)));
    // Where char is signed, ramp bytes above 127 are negative; without the cast they would not
    // equal the unsigned bytes from the file.
    EXPECT_TRUE(std::equal(b.bytes(0).begin(), b.bytes(0).end(), bytes.begin() + 44,
                           [](char a, std::uint8_t c) { return static_cast<std::uint8_t>(a) == c; }));
}

// The input has to skip a chunk it does not need, hold the caller to the file's own format, and go
// on with silence after the last sample.
TEST(WaveFile, InputPlaysTheChosenFileThenSilenceAndRefusesAnotherFormat) {
    platform::ManualClock clock;
    ScratchWaveFile scratch("-in.wav");
    const std::string& path = scratch.path();
    // A mono 16-bit file at 8 kHz with a "LIST" chunk before its 6 samples.
    const std::uint8_t file[] = {
        'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
        'L', 'I', 'S', 'T', 0, 0, 0, 0,
        'd', 'a', 't', 'a', 12, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0,
    };
    // The RIFF size of 56 is 4 for "WAVE", 24 for the format chunk, 8 for the empty "LIST" and 20
    // for the data; the first 8 bytes come on top.
    static_assert(sizeof file == 8 + 56);
    {
        // The inner block closes the stream, so the bytes are in the file before the device opens
        // it.
        std::ofstream o(path, std::ios::binary);
        o.write(reinterpret_cast<const char*>(file), sizeof file);
    }
    platform::audio::SetFileInputPath(path);
    // Differs from the file in its channel count alone.
    WAVEFORMATEX other = pcm(2, 8000, 16);
    HWAVEIN in{};
    EXPECT_EQ(waveInOpen(&in, findIn(u"Vexil File"), &other, 0, 0, CALLBACK_NULL),
              WAVERR_BADFORMAT);
    WAVEFORMATEX f = pcm(1, 8000, 16);
    Recorder recorded;
    // The refused open must have left the input free for this one.
    ASSERT_EQ(waveInOpen(&in, findIn(u"Vexil File"), &f, Recorder::inCallback(),
                         recorded.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers b(1, 16);  // 8 samples: the file's 6, then silence
    ASSERT_EQ(prepareAll(in, b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    // 8 samples at 8 kHz last exactly 1 ms.
    clock.advance(1);
    ASSERT_TRUE(recorded.waitFor(WIM_DATA, 1));
    // The samples 1 to 6 with the low byte first, then two samples of silence.
    const char want[16] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(b.bytes(0), std::vector<char>(std::begin(want), std::end(want)));
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    // The path outlives this test; a later one opening the file input in another format would be
    // refused because of it.
    platform::audio::SetFileInputPath({});
}

// Fixture for tests that add simulated pairs. TearDown also runs when an ASSERT ends a test early,
// so a pair never stays listed for the next test.
class WaveSimulated : public ::testing::Test {
protected:
    void TearDown() override { platform::audio::RemoveSimulatedPairs(); }
    // Returns the number by which VanishSimulatedPair finds the pair; tests that do not need it
    // ignore it.
    std::size_t add(platform::audio::SimulatedOptions o) {
        return platform::audio::AddSimulatedPair(std::move(o));
    }
    platform::ManualClock clock;
    WAVEFORMATEX f = pcm(2, 48000, 16);
};

// One period runs normally, then the pair vanishes with three buffers queued on each side. All of
// them must come back, and afterwards the handles are good for nothing but closing.
TEST_F(WaveSimulated, AVanishedDeviceReturnsItsBuffersEmptyThenAnswersNoDriver) {
    platform::audio::SimulatedOptions o;
    o.name = u"Sim Vanishing";
    std::size_t pair = add(o);
    Recorder played;
    Recorder recorded;
    HWAVEOUT out{};
    HWAVEIN in{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Sim Vanishing"), &f, Recorder::outCallback(),
                          played.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, findIn(u"Sim Vanishing"), &f, Recorder::inCallback(),
                         recorded.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers ob(4, kPeriodBytes);
    Buffers ib(4, kPeriodBytes);
    ASSERT_EQ(prepareAll(out, ob), MMSYSERR_NOERROR);
    ASSERT_EQ(prepareAll(in, ib), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(waveOutWrite(out, &ob[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &ib[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    clock.advance(10);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 1));
    ASSERT_TRUE(recorded.waitFor(WIM_DATA, 1));
    EXPECT_EQ(ib[0].dwBytesRecorded, kPeriodBytes);
    std::vector<char> ramp(kPeriodBytes);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // 251 is prime and no multiple of the 4-byte frame, so a recording shifted by a few frames
        // would not match.
        ramp[i] = static_cast<char>(i % 251);
    }
    EXPECT_EQ(ib.bytes(0), ramp) << "the simulated input records a byte ramp";

    platform::audio::VanishSimulatedPair(pair);
    clock.advance(10);
    // One buffer finished before the device vanished and three are handed back: four in all.
    ASSERT_TRUE(played.waitFor(WOM_DONE, 4));
    ASSERT_TRUE(recorded.waitFor(WIM_DATA, 4));
    for (std::size_t i = 1; i < 4; ++i) {
        // Done means only that the caller owns the buffer again; these were never played.
        EXPECT_EQ(ob[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(ib[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
        // The zero length is how a caller can tell these from the first buffer, which holds a full
        // period.
        EXPECT_EQ(ib[i].dwBytesRecorded, 0u);
    }
    MMTIME t{TIME_SAMPLES, {}};
    // This header is prepared and no longer queued, so the missing device is the only reason left
    // to refuse it.
    EXPECT_EQ(waveOutWrite(out, &ob[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutReset(out), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInStart(in), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInAddBuffer(in, &ib[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    // Closing still succeeds, so a caller can always give up its handle after losing the device.
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    // The list is read again before the lookup, and the vanished pair is no longer in it.
    platform::audio::RefreshDevices();
    EXPECT_EQ(findOut(u"Sim Vanishing"), kNone);
}

// Keeps two things apart: the position moves when the frames are played, while the completion
// follows 4 ms later.
TEST_F(WaveSimulated, LateCompletionsComeThatMuchAfterTheirPeriod) {
    platform::audio::SimulatedOptions o;
    o.name = u"Sim Late";
    o.lateMs = 4;
    add(o);
    Recorder played;
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Sim Late"), &f, Recorder::outCallback(),
                          played.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Buffers b(2, kPeriodBytes);
    ASSERT_EQ(prepareAll(out, b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &b[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    clock.advance(10);
    ASSERT_TRUE(eventually([&] { return samplesOf(out).u.sample == kPeriodFrames; }))
        << "the frames were played on time";
    // At 10 ms the first period has been played in full, yet its buffer is still the device's.
    EXPECT_EQ(played.count(WOM_DONE), 0u);
    EXPECT_EQ(b[0].dwFlags & WHDR_DONE, 0u);
    clock.advance(4);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 1));
    // The second period still ends at 20 ms; its completion comes at 24 ms.
    clock.advance(6);
    // The clock now reads 10 + 4 + 6 = 20 ms.
    ASSERT_TRUE(eventually([&] { return samplesOf(out).u.sample == 2 * kPeriodFrames; }));
    EXPECT_EQ(played.count(WOM_DONE), 1u);
    // Reaches 24 ms. The delay does not add up from buffer to buffer, or the second completion
    // would not come until 28 ms.
    clock.advance(4);
    ASSERT_TRUE(played.waitFor(WOM_DONE, 2));
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveSimulated, SignalsWithoutAFinishedBufferLeaveTheBufferQueued) {
    platform::audio::SimulatedOptions o;
    o.name = u"Sim Noisy";
    // 240 frames last 5 ms, so the one-period buffer takes two transfers and is half played after
    // the first.
    o.transferFrames = kPeriodFrames / 2;
    o.spuriousEvery = 1;
    add(o);
    platform::Event event;
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, findOut(u"Sim Noisy"), &f, reinterpret_cast<DWORD_PTR>(&event),
                          0, CALLBACK_EVENT),
              MMSYSERR_NOERROR);
    // Takes the signal set at open, so that the wait after the first transfer is for a new one.
    ASSERT_EQ(event.Wait(0), WAIT_OBJECT_0) << "set at open";
    Buffers b(1, kPeriodBytes);
    ASSERT_EQ(prepareAll(out, b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    clock.advance(5);
    ASSERT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
    // The event fired with the buffer half played: a signal is a reason to look at the flags, not
    // proof that a buffer is done.
    EXPECT_EQ(b[0].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    clock.advance(5);
    // Looks at the flag before every wait, since an extra signal may wake the test before the
    // buffer is finished.
    while ((b[0].dwFlags & WHDR_DONE) == 0) {
        ASSERT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
    }
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    // A zero timeout does not block, so the event must already be set when the close returns.
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0) << "set at close";
}

}  // namespace
