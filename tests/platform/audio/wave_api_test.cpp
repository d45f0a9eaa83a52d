// The wave API's answers to misuse, the same on every backend: the loopback pair, the file pair,
// a simulated pair and ALSA's "null" PCM.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "platform/system/clock.h"
#include "wave_test_support.h"

namespace {

using namespace wave_test;

// Walks one sequence of misuse through four pairs of devices, looked up by name, then checks the
// device list and the mapper in two tests of their own. The sequence follows a handle's life:
// refused opens, a real open, refused headers, a queued header, the close, then calls on the
// closed handle. Later steps use what earlier ones left, so their order matters. The device list
// is shared by the whole process: a simulated pair has to be added before it is looked up, and
// whoever adds one removes it again.
struct BackendCase {
    const char* label;
    std::u16string device;
    std::uint16_t tooManyChannels;  // the fewest channels the device refuses
};

class WaveApiErrors : public ::testing::TestWithParam<BackendCase> {
protected:
    // Runs once before the first of the four cases, not once per case, because the lookups in
    // SetUp need the simulated pair to be listed already.
    static void SetUpTestSuite() {
        platform::audio::SimulatedOptions o;
        o.name = u"Sim Errors";
        // Four channels here make 5 the fewest refused in the "simulated" case below; the two
        // numbers have to change together.
        o.maxChannels = 4;
        platform::audio::AddSimulatedPair(o);
        errorsFile = std::make_unique<ScratchWaveFile>("-errors.wav");
        platform::audio::SetFileOutputPath(errorsFile->path());
    }
    static void TearDownTestSuite() {
        platform::audio::RemoveSimulatedPairs();
        errorsFile.reset();
    }
    // Static because each case gets a fresh fixture object, while the scratch file has to last
    // from suite setup to teardown.
    static inline std::unique_ptr<ScratchWaveFile> errorsFile;

    // A failed ASSERT here keeps the test body from running, so the body can rely on both ids
    // being real.
    void SetUp() override {
        outId = findOut(GetParam().device);
        inId = findIn(GetParam().device);
        ASSERT_NE(outId, kNone);
        ASSERT_NE(inId, kNone);
    }

    platform::ManualClock clock;  // nothing plays unless the test steps time
    // Two channels of 2-byte samples, so a frame is 4 bytes. It is below every case's refused
    // channel count, the lowest being 5.
    WAVEFORMATEX format = pcm(2, 48000, 16);
    std::uint32_t outId = kNone;
    std::uint32_t inId = kNone;
};

// Steps that later lines depend on use ASSERT and end the test; the refusals use EXPECT, so one
// wrong code does not hide the rest.
TEST_P(WaveApiErrors, AnswersEachMisuseWithItsCode) {
    HWAVEOUT out{};
    HWAVEIN in{};
    // Bad device ids.
    EXPECT_EQ(waveOutOpen(&out, waveOutGetNumDevs(), &format, 0, 0, CALLBACK_NULL),
              MMSYSERR_BADDEVICEID);
    // Ids start at 0, so the device count is the first id past the end.
    EXPECT_EQ(waveInOpen(&in, waveInGetNumDevs(), &format, 0, 0, CALLBACK_NULL),
              MMSYSERR_BADDEVICEID);
    WAVEOUTCAPSW caps{};
    EXPECT_EQ(waveOutGetDevCapsW(waveOutGetNumDevs(), &caps, sizeof caps), MMSYSERR_BADDEVICEID);

    // Refused formats: no channels, rate or block align, a block align that does not fit the
    // channels and sample size, more channels than the device has.
    WAVEFORMATEX bad[6] = {format, format, format, format, format, format};
    // Entries 0 to 4 each spoil one field of a good format, so a missing check shows up as one
    // failing entry.
    bad[0].nChannels = 0;
    bad[1].nSamplesPerSec = 0;
    bad[2].nBlockAlign = 0;
    // The good value is 2 channels * 2 bytes = 4.
    bad[3].nBlockAlign = 3;
    bad[4].wBitsPerSample = 24;  // 24 bits do not fit 2-byte samples
    // Built afresh rather than patched: changing only nChannels would leave the block align wrong,
    // and the format could be refused for that instead.
    bad[5] = pcm(GetParam().tooManyChannels, 48000, 16);
    for (auto& f : bad) {
        EXPECT_EQ(waveOutOpen(&out, outId, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
        EXPECT_EQ(waveInOpen(&in, inId, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
        // A query opens nothing and needs no place for a handle, so the null pointer is not what
        // gets refused here.
        EXPECT_EQ(waveOutOpen(nullptr, outId, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    }
    // The query must leave the device free, or the real open further down would find it taken.
    EXPECT_EQ(waveOutOpen(nullptr, outId, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);

    // Null pointers.
    EXPECT_EQ(waveOutOpen(nullptr, outId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&out, outId, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    // A zero callback is fine with CALLBACK_NULL but not when a function is promised.
    EXPECT_EQ(waveOutOpen(&out, outId, &format, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetDevCapsW(outId, nullptr, sizeof caps), MMSYSERR_INVALPARAM);

    // These opens also show that none of the refused ones above kept hold of a device.
    ASSERT_EQ(waveOutOpen(&out, outId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, inId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Busy: a device is open once at a time.
    HWAVEOUT second{};
    HWAVEIN secondIn{};
    // Separate handle variables keep out and in intact for the steps that follow.
    EXPECT_EQ(waveOutOpen(&second, outId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveInOpen(&secondIn, inId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);

    Buffers b(2, 1920);
    EXPECT_EQ(waveOutPrepareHeader(out, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    // One byte short is enough to be refused.
    EXPECT_EQ(waveOutPrepareHeader(out, &b[0], sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetPosition(out, nullptr, sizeof(MMTIME)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetID(out, nullptr), MMSYSERR_INVALPARAM);
    // Unprepared.
    EXPECT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInAddBuffer(in, &b[1], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    // A buffer that is not a whole number of frames.
    b[1].dwBufferLength = 1919;
    // 1919 bytes are 479 frames of 4 bytes and 3 bytes over. Preparing accepts that; the length is
    // judged when the buffer is written.
    ASSERT_EQ(waveOutPrepareHeader(out, &b[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(out, &b[1], sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);

    // Still playing: a queued header can be neither unprepared, queued again nor closed on.
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // With the output paused and the clock still, the header cannot finish, so the refusals below
    // do not depend on timing.
    ASSERT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Masking both bits checks two things at once: the header is queued and not yet done.
    EXPECT_EQ(b[0].dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_INQUEUE);
    EXPECT_EQ(waveOutUnprepareHeader(out, &b[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    // Reset hands the header back unplayed, and has done so by the time it returns: the flags are
    // read at once, without a wait.
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(b[0].dwFlags & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    std::uint32_t id = 0;
    ASSERT_EQ(waveOutGetID(out, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, outId);

    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    // Stale handles: every call on a closed handle, and a made-up one.
    MMTIME t{TIME_SAMPLES, {}};
    // The close took the handle by value, so out still holds the old number.
    EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(out, &b[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(out), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInAddBuffer(in, &b[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(HWAVEIN{12345}), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPause(HWAVEOUT{}), MMSYSERR_INVALHANDLE);

    // The device is free again, and a new handle never equals the stale one.
    HWAVEOUT again{};
    ASSERT_EQ(waveOutOpen(&again, outId, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // A new number for each open keeps an old copy of a handle from reaching the device's next
    // user.
    EXPECT_NE(again, out);
    EXPECT_EQ(waveOutClose(again), MMSYSERR_NOERROR);
}

// The label becomes part of the test's name, where only letters, digits and underscores are
// allowed.
INSTANTIATE_TEST_SUITE_P(
    EveryBackend, WaveApiErrors,
    ::testing::Values(BackendCase{"loopback", u"Vexil Loopback", 9},
                      BackendCase{"file", u"Vexil File", 9},
                      BackendCase{"simulated", u"Sim Errors", 5},
                      BackendCase{"null", u"null", 33}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WaveApiDevices, ListsAlsaNullThenTheInProcessPairsWithTheirCapabilities) {
    platform::audio::SimulatedOptions o;
    o.name = u"Sim Sync Mono";
    o.maxChannels = 1;
    o.support = WAVECAPS_SYNC;
    platform::audio::AddSimulatedPair(o);
    std::uint32_t nullId = findOut(u"null");
    std::uint32_t loopId = findOut(u"Vexil Loopback");
    std::uint32_t fileId = findOut(u"Vexil File");
    std::uint32_t simId = findOut(u"Sim Sync Mono");
    ASSERT_NE(nullId, kNone);
    // Only the order is checked here, as other ALSA devices may sit in between; the loopback and
    // file pairs must be direct neighbours.
    EXPECT_LT(nullId, loopId);
    EXPECT_EQ(fileId, loopId + 1);
    EXPECT_LT(fileId, simId);

    WAVEOUTCAPSW caps{};
    ASSERT_EQ(waveOutGetDevCapsW(simId, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwSupport, WAVECAPS_SYNC);
    EXPECT_EQ(caps.wChannels, 1);
    EXPECT_EQ(caps.dwFormats & WAVE_FORMAT_48S16, 0u) << "no stereo formats for a mono device";
    WAVEINCAPSW inCaps{};
    ASSERT_EQ(waveInGetDevCapsW(findIn(u"Vexil File"), &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
    // The file input does offer the stereo format, so the missing bit above comes from the mono
    // limit.
    EXPECT_NE(inCaps.dwFormats & WAVE_FORMAT_48S16, 0u);
    platform::audio::RemoveSimulatedPairs();
    EXPECT_EQ(findOut(u"Sim Sync Mono"), kNone);
}

TEST(WaveApiDevices, TheMapperOpensTheFirstDeviceThatTakesTheFormat) {
    platform::ManualClock clock;
    platform::audio::SimulatedOptions o;
    o.name = u"Sim Busy";
    // Its opens answer "allocated" although no handle in this test holds it.
    o.busy = true;
    platform::audio::AddSimulatedPair(o);
    HWAVEOUT busy{};
    WAVEFORMATEX f = pcm(2, 44100, 16);
    EXPECT_EQ(waveOutOpen(&busy, findOut(u"Sim Busy"), &f, 0, 0, CALLBACK_NULL),
              MMSYSERR_ALLOCATED);
    HWAVEOUT out{};
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint32_t id = 0;
    ASSERT_EQ(waveOutGetID(out, &id), MMSYSERR_NOERROR);
    // The handle reports the device really opened, not WAVE_MAPPER. Device 0 takes this format, so
    // the search ends there.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    platform::audio::RemoveSimulatedPairs();
}

}  // namespace
