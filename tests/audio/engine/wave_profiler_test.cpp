// The wave profiler on scripted inputs: one probe run per driver, sizes of at
// least a millisecond, the largest size for formats that never opened, the
// packing detection, a stop by the user, and the results file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_profiler.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/clock.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::ScriptedCore;

// Plays the user's side of a run: it answers the prompt from a preset flag and keeps the driver
// sections, log text and completion texts so a test can compare them afterwards.
class ScriptedView : public IProfilerView {
public:
    bool answer = true;
    // Stop when this many pumps have passed (-1 never).
    std::int32_t stopAfter = -1;
    std::int32_t pumps = 0;
    std::vector<std::u16string> drivers;
    std::u16string log;
    std::vector<std::u16string> completions;
    bool AskToProfile(const std::u16string&, const std::u16string&) override { return answer; }
    void BeginDriver(const std::u16string& section) override { drivers.push_back(section); }
    void AppendLog(const std::u16string& text) override { log += text; }
    void NextFrame() override { ++frames; }
    std::int32_t frames = 0;
    // Returning true asks the profiler to stop. With stopAfter at 2, calls one and two return
    // false and the third and later ones true. A negative stopAfter ends the test early, so pumps
    // is then not counted.
    bool Pump() override { return stopAfter >= 0 && ++pumps > stopAfter; }
    void Finish(const std::u16string&) override {}
    void ShowCompletion(const std::u16string&, const std::u16string& text) override {
        completions.push_back(text);
    }
};

class WaveProfilerTest : public vexil_test::AudIniTest {
protected:
    // The scripted core becomes the current one before the test body runs, and the earlier one is
    // kept so that TearDown can put it back for later tests.
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
    }
    void TearDown() override {
        // Checked after every test of this fixture, stopped and declined runs included: whichever
        // way a run ends, no block may stay live in the core.
        EXPECT_EQ(core.liveBlocks, 0);
        SetCurrentWaveCore(previous_);
    }
    // The settings with the built-in rates.
    void Load() {
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        // The probe counts, the stop position and the expected results file below are worked out
        // from exactly these eight rates, so a changed list has to fail here first.
        ASSERT_EQ(config.SampleRateList(),
                  (std::vector<std::int32_t>{11025, 22050, 44100, 48000, 88200, 96000, 176400,
                                             192000}));
    }
    // Binary mode keeps each \r\n as written, which the exact comparisons rely on. A file that
    // can't be opened gives an empty string.
    std::string Results() const {
        std::ifstream in(home.path() / "WaveProf.Txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Narrows each UTF-16 unit to one char, which is right only for ASCII section names.
    std::string Section(const CDriverProfile& p) const {
        return std::string(p.sectionName.begin(), p.sectionName.end());
    }

    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    ScriptedView view;

private:
    CWaveCore* previous_ = nullptr;
};

// The first two inputs differ only in their channel prefix and count as one driver, so three
// inputs make two drivers and the second input is never opened.
TEST_F(WaveProfilerTest, EachDriverOnceThroughItsFirstInput) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"In 1/2 Delta-66"),
                   FakeWaveCore::Caps(kCoreKindWave, u"In 3/4 Delta-66"),
                   FakeWaveCore::Caps(kCoreKindWave, u"Microphone")};
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Out 1/2 Delta-66")};
    core.inDma = {{0, 10}, {2, 441}};
    // Only 24 bits packed in 3 bytes is refused. The attempt still counts as an open, which is why
    // the total below stays at 96.
    core.inScript[0].refusedSampleBytes = {3};
    core.inScript[2].refuseStereo = true;
    Load();
    // A format set before the run lets the checks below show that the profiler puts it back after
    // probing other rates and widths.
    table.SetFormat(48000, 24);
    CWaveProfiler profiler(config, table, &view);
    ASSERT_TRUE(profiler.ProfileWaveDevices(false));
    ASSERT_EQ(view.drivers.size(), 2u);
    EXPECT_EQ(core.inOpens[0], 8 * 12);  // 8 rates, 3 passes of 4 formats
    EXPECT_EQ(core.inOpens[1], 0);
    EXPECT_EQ(core.inOpens[2], 8 * 12);
    EXPECT_EQ(table.SampleRate(), 48000);  // restored
    EXPECT_EQ(table.BitsPerSample(), 24);

    // What the file now holds for each driver, read back as a profile.
    CConfig reread;
    ASSERT_EQ(BuildDeviceTables(core, reread), S_OK);
    reread.LoadOrSave(false);
    reread.LoadOrSaveDriverProfiles(false);
    const CDriverProfile& delta = reread.Tables().Profile(0);
    // 10 frames are below a millisecond at 44100 Hz: 44 are stored.
    EXPECT_EQ(delta.FindTimingEntry(44100, 2, 16)->dmaFrames, 44);
    EXPECT_EQ(delta.FindTimingEntry(44100, 1, 24)->dmaFrames, 44);
    // Opened 24 bits in 4 bytes and 32 bits, not 3 bytes: the 32-bit open decides.
    EXPECT_EQ(delta.widePacking, 3);
    const CDriverProfile& mic = reread.Tables().Profile(1);
    // 441 frames is already above the 44 of one millisecond, so the measured size is stored
    // unchanged.
    EXPECT_EQ(mic.FindTimingEntry(44100, 1, 16)->dmaFrames, 441);
    // Stereo never opened: those entries take the driver's largest size.
    EXPECT_EQ(mic.FindTimingEntry(44100, 2, 24)->dmaFrames, 441);
    EXPECT_NE(Read().find("Name=Microphone"), std::string::npos);
    EXPECT_TRUE(view.completions.empty());
}

TEST_F(WaveProfilerTest, PackingFromTheFormatsThatOpened) {
    struct Case {
        std::set<std::uint16_t> refusedBits;
        bool constantLowByte;
        std::int32_t packing;
    };
    const Case cases[] = {
        {{32}, false, 1},      // 24 bits in 4 bytes is the last wide open
        {{}, false, 3},        // 32 bits opens
        {{}, true, 4},         // ... but its low byte never changes
        {{24, 32}, false, 0},  // only 16 bits
    };
    for (const Case& c : cases) {
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        // The core is shared by all cases of the loop, so the script is cleared first; otherwise a
        // refusal from one case would carry into the next.
        core.inScript[0] = {};
        core.inScript[0].refusedBits = c.refusedBits;
        // A 32-bit sample whose low byte never changes carries at most 24 bits of signal, so this
        // case expects 4 where a plain 32-bit open gives 3.
        core.constantLowByte = c.constantLowByte;
        core.inDma[0] = 441;
        Load();
        CWaveProfiler profiler(config, table, &view);
        ASSERT_TRUE(profiler.ProfileWaveDevices(true));
        EXPECT_EQ(profiler.ScratchProfile().widePacking, c.packing) << c.refusedBits.size();
    }
}

TEST_F(WaveProfilerTest, StopByTheUserKeepsEarlierDrivers) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Alpha"),
                   FakeWaveCore::Caps(kCoreKindWave, u"Beta")};
    core.inDma = {{0, 441}, {1, 441}};
    Load();
    // A driver pumps once as it starts, then per rate once before and after its
    // twelve probes and once per probe: the stop falls on the second driver's second probe.
    view.stopAfter = (1 + 8 * 14) + 1 + 1 + 2;
    // The sum above is 113 pumps for Alpha plus 4 for Beta, 117 in all. Those calls return false
    // and the 118th stops the run, so Beta's second probe is the last one logged.
    CWaveProfiler profiler(config, table, &view);
    EXPECT_FALSE(profiler.ProfileWaveDevices(false));
    EXPECT_EQ(profiler.Errors(), -1);
    EXPECT_EQ(view.completions, std::vector<std::u16string>{LoadResString(27537)});
    const std::string results = Results();
    const std::string aborted = "Aborted by user\r\n";
    const std::string tail = aborted + "Profiling was stopped.";
    // Without this check a shorter file would make the unsigned subtraction below wrap around, and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(results.size(), tail.size());
    EXPECT_EQ(results.substr(results.size() - tail.size()), tail);
    // The second driver had reached its second probe.
    EXPECT_NE(results.find("24 bit (3 byte) 11025 Hz (1 channel) Size = 441\r\nAborted"),
              std::string::npos);
    const std::string file = Read();
    EXPECT_NE(file.find("Name=Alpha"), std::string::npos);
    // Beta had measurements when the stop came, but a driver cut short must not reach the settings
    // file.
    EXPECT_EQ(file.find("Name=Beta"), std::string::npos);
}

TEST_F(WaveProfilerTest, DeclinedPromptChangesNothing) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    Load();
    view.answer = false;
    CWaveProfiler profiler(config, table, &view);
    EXPECT_FALSE(profiler.ProfileWaveDevices(true));
    EXPECT_EQ(core.inOpens[0], 0);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "WaveProf.Txt"));
    // The headless form declines too.
    CWaveProfiler headless(config, table);
    // With no view there is nobody to ask, so the run is refused before any device is opened.
    EXPECT_FALSE(headless.ProfileWaveDevices(true));
    EXPECT_EQ(core.inOpens[0], 0);
}

TEST_F(WaveProfilerTest, ResultsFileOfOneDriver) {
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inDma[0] = 441;
    core.inScript[0].refusedBits = {24, 32};
    Load();
    CWaveProfiler profiler(config, table, &view);
    ASSERT_TRUE(profiler.ProfileWaveDevices(false));
    const std::string section = Section(config.Tables().Profile(0));
    const std::string path = (home.path() / "AUD.INI").string();
    // Builds the text of one pass in probe order: 16 bits opens and gives a size, and the three
    // wider formats each give a warning.
    auto pass = [](const std::string& rate, const char* ch) {
        const std::string hz = " " + rate + " Hz (" + ch + " channel) ";
        const std::string refused = "Warning: Open waveIn returned 32\r\n";
        return "16 bit (2 byte)" + hz + "Size = 441\r\n" + "24 bit (3 byte)" + hz +
               refused + "24 bit (4 byte)" + hz + refused + "32 bit (4 byte)" + hz + refused;
    };
    std::string expected = "\r\n[" + section + "]\r\nName=Card\r\n";
    for (const char* rate :
         {"11025", "22050", "44100", "48000", "88200", "96000", "176400", "192000"}) {
        // Each rate has one mono pass and two stereo passes, so the stereo text appears twice.
        expected += pass(rate, "1") + pass(rate, "2") + pass(rate, "2");
    }
    expected += "\r\n--- Write to " + path + " ---\r\nProfiling finished.";
    EXPECT_EQ(Results(), expected);
    // Three refused formats in each of three passes make nine warnings per rate, 72 in all.
    EXPECT_EQ(profiler.Warnings(), 8 * 9);
    const std::u16string ok = std::u16string(LoadResString(27617)) + u"\r\n";
    // The view gets a shorter log than the file: a heading and one line per rate, with the same
    // ending even though nine opens were refused at that rate.
    std::u16string log = u"==== " + config.Tables().Profile(0).sectionName + u" ====\r\n";
    for (const char16_t* rate :
         {u"11025", u"22050", u"44100", u"48000", u"88200", u"96000", u"176400", u"192000"}) {
        log += std::u16string(rate) + u" Hz: " + ok;
    }
    EXPECT_EQ(view.log, log);
}

}  // namespace

namespace {

// The same detection under kernel streaming, with other codes: 32 bits gives 4 instead of 3, and
// 24 bits in 4 bytes gives 2 instead of 1.
TEST_F(WaveProfilerTest, KernelStreamingPackingFromTheFormatsThatOpened) {
    struct Case {
        std::set<std::uint16_t> refusedBits;
        std::set<std::int32_t> refusedBytes;
        std::int32_t packing;
    };
    // In the last case 24 bits in 3 bytes still opens, yet the result is 0: that format alone
    // doesn't count as a wide packing.
    const Case cases[] = {
        {{}, {}, 4},       // 32 bits opens
        {{32}, {}, 2},     // 24 bits in 4 bytes is the last wide open
        {{32}, {4}, 0},    // only 16 bits and 24 bits in 3 bytes
    };
    for (const Case& c : cases) {
        core.inputs = {FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Card")};
        core.inScript[0] = {};
        core.inScript[0].refusedBits = c.refusedBits;
        core.inScript[0].refusedSampleBytes = c.refusedBytes;
        core.inDma[0] = 441;
        Load();
        // Chosen after Load, which reads the settings into this same config, and before the
        // profiler runs.
        config.SetDriverModel(ProfileModel::KernelStreaming);
        CWaveProfiler profiler(config, table, &view);
        ASSERT_TRUE(profiler.ProfileWaveDevices(true));
        EXPECT_EQ(profiler.ScratchProfile().widePacking, c.packing) << c.refusedBits.size();
    }
}

// The input size is rounded up to a multiple of the output size: 1000 over 441 is a little more
// than 2, so three buffers, 1323 frames, are stored.
TEST_F(WaveProfilerTest, KernelStreamingInputSizesAreWholeOutputBuffers) {
    struct Case {
        std::int32_t input;
        std::int32_t output;
        std::int32_t stored;
    };
    // An output that measures more than the input leaves the input's size alone.
    for (const Case c : {Case{1000, 441, 1323}, Case{441, 1000, 441}}) {
        // Input and output share the name Card so that both measurements meet in one driver
        // profile.
        core.outputs = {FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Card")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindKernelStreaming, u"Card")};
        core.inScript[0] = {};
        core.outScript[0] = {};
        core.inDma[0] = c.input;
        core.outDma[0] = c.output;
        Load();
        config.SetDriverModel(ProfileModel::KernelStreaming);
        CWaveProfiler profiler(config, table, &view);
        ASSERT_TRUE(profiler.ProfileWaveDevices(true));
        const TimingEntry* entry = profiler.ScratchProfile().FindTimingEntry(44100, 1, 16);
        // Stops the test before the null pointer would be dereferenced if the entry is missing.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->dmaFrames, c.stored) << c.input << " " << c.output;
    }
}

}  // namespace
