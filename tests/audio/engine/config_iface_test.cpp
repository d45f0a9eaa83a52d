// The engine settings as the program sees them through IAudConfig: ranges,
// profile operations, device names, the audio-data keys and the neighbours
// it reaches (plug-in inventory, device table, outer object).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/data/aud_config.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_device_table.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_plugin_inventory.h"
#include "tests/support/fake_wave_core.h"

namespace {

using vexil_test::FakeWaveCore;

// A configuration with simulated devices: two outputs of one driver and one
// input, their tables built. Restores what it changes of the process.
class ConfigIfaceTest : public vexil_test::AudIniTest {
protected:
    // The fake core and the fields saved here belong to the whole process, so they are set aside
    // before a test changes them. TearDown must cover each field saved here, or one test's
    // settings would reach the next.
    void SetUp() override {
        previousCore_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        saved_ = SavedAud{GetAudConfig().diskBufSize, GetAudConfig().volMethod,
                          GetAudConfig().defaultEqPosition, GetAudConfig().dataDir,
                          GetAudConfig().pictureDir};
        // Both outputs and the input end in "Card", and that shared word becomes the name of the
        // single driver profile the tests expect.
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Out 1/2 Card"),
                        FakeWaveCore::Caps(kCoreKindWave, u"Out 3/4 Card")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"In 1/2 Card")};
    }
    void TearDown() override {
        // The previous core goes back first, while the fixture's own core still exists, so the
        // process keeps no pointer to a destroyed member.
        SetCurrentWaveCore(previousCore_);
        GetAudConfig().diskBufSize = saved_.diskBufSize;
        GetAudConfig().volMethod = saved_.volMethod;
        GetAudConfig().defaultEqPosition = saved_.eq;
        GetAudConfig().dataDir = saved_.dataDir;
        GetAudConfig().pictureDir = saved_.pictureDir;
        // One test puts this process-wide table into kRunning. Left that way, PrepareForChange
        // would answer E_UNEXPECTED in later tests.
        GetWaveDeviceTable().SetState(CWaveDeviceTable::kClosed);
    }
    // The device tables come first because loading limits the stored device numbers by the device
    // counts. A failed ASSERT here leaves just this helper, and the calling test goes on.
    void Build(CConfig& config) {
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
    }
    FakeWaveCore core;

private:
    // Holds copies, strings included, so later changes to the live settings do not touch the saved
    // values.
    struct SavedAud {
        std::int32_t diskBufSize;
        std::int32_t volMethod;
        std::int32_t eq;
        std::u16string dataDir;
        std::u16string pictureDir;
    } saved_{};
    CWaveCore* previousCore_ = nullptr;
};

// The upper limit is the smaller of 350 ms and the time the disk buffer holds. At 128 KB the 1486
// ms are above 350, so 350 is the answer; at 1 KB the buffer decides.
TEST_F(ConfigIfaceTest, LatencyStaysUnderTheDiskBufferCeilingExceptUnderAsio) {
    CConfig config;
    Build(config);
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    GetAudConfig().diskBufSize = 128;  // 128 KB of 16-bit mono at 44100 Hz: 1486 ms
    EXPECT_EQ(config.GetLatencyRange(-1, 44100, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 350);
    GetAudConfig().diskBufSize = 1;  // 512000 / 44100: 11 ms
    EXPECT_EQ(config.GetLatencyRange(0, 44100, &lo, &hi), S_OK);
    EXPECT_EQ(hi, 11);
    // Two outputs exist, so 0 and 1 are device numbers and 2 is refused; -1 is accepted above
    // without naming a device.
    EXPECT_EQ(config.GetLatencyRange(2, 44100, &lo, &hi), E_INVALIDARG);
    EXPECT_EQ(config.GetLatencyRange(-1, 0, &lo, &hi), E_INVALIDARG);

    // The setter applies the same ceiling as the range query: with the 1 KB buffer still set, 12
    // ms is one too many and 11 just fits.
    EXPECT_EQ(config.SetLatencyMsec(-1, 12), E_INVALIDARG);
    EXPECT_EQ(config.SetLatencyMsec(-1, 11), S_OK);
    EXPECT_EQ(config.SetBounceBufferMsec(0, 12), E_INVALIDARG);
    EXPECT_EQ(config.SetBounceBufferMsec(0, -3), S_OK);  // no lower bound
    std::int32_t v = 0;
    // A negative bounce buffer is accepted but not handed back. The getter answers with the
    // latency instead, here the 11 ms set above.
    EXPECT_EQ(config.GetBounceBufferMsec(0, &v), S_OK);
    EXPECT_EQ(v, 11);
    // 441 frames at the device table's 44100 Hz are 10 ms.
    EXPECT_EQ(config.SetLatencySamples(-1, 441), S_OK);
    EXPECT_EQ(config.GetLatencyMsec(-1, &v), S_OK);
    EXPECT_EQ(v, 10);
    // The latency in samples is read from the device table, not worked out from the 10 ms, so it
    // is compared with BufferFrames() rather than with 441.
    EXPECT_EQ(config.GetLatencySamples(-1, &v), S_OK);
    EXPECT_EQ(v, GetWaveDeviceTable().BufferFrames());
    EXPECT_EQ(config.SetBounceBufferMsec(0, 10), S_OK);
    // The bounce buffer, in contrast, is converted from its milliseconds: 10 * 44100 / 1000 = 441
    // frames.
    EXPECT_EQ(config.GetBounceBufferSamples(0, &v), S_OK);
    EXPECT_EQ(v, 441);

    CConfig asio(nullptr, ProfileModel::Asio);
    Build(asio);
    // The disk buffer is still 1 KB, which would limit a wave configuration to 11 ms. The ASIO
    // model takes 5000 ms regardless.
    EXPECT_EQ(asio.SetLatencyMsec(-1, 5000), S_OK);
    EXPECT_EQ(asio.LatencyMsec(), 5000);
    // With a timing entry, the driver's own limits (frames to ms, truncated).
    GetAudConfig().diskBufSize = 2048;
    // The entry is for 48000 Hz: 64 frames are 1.33 ms, cut to 1, and 4800 frames are 100 ms. The
    // disk buffer was raised to 2048 KB so that it is not the limit in the 44100 Hz query, which
    // has no entry and falls back to 350.
    TimingEntry& e = asio.Tables().Profile(0).FindOrCreateEntry(48000, 1, 16);
    e.minimumFrames = 64;
    e.maximumFrames = 4800;
    EXPECT_EQ(asio.GetLatencyRange(0, 48000, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(asio.GetLatencyRange(0, 44100, &lo, &hi), S_OK);  // no entry
    EXPECT_EQ(hi, 350);
}

// Covers the checks on profile number, rate, bit depth and size, then what a successful change
// leaves in memory and in the saved file.
TEST_F(ConfigIfaceTest, ProfileOperationsCheckTheirProfileAndFormat) {
    CConfig config;
    Build(config);
    std::int32_t count = 0;
    ASSERT_EQ(config.GetDriverProfileCount(&count), S_OK);
    ASSERT_EQ(count, 1);
    // The two letters are a marker: if a refused call wrote to the buffer, the check on name[0]
    // below would show it.
    WCHAR name[8] = {u'x', u'x'};
    EXPECT_EQ(config.GetDriverProfileName(1, name, 8), E_INVALIDARG);
    EXPECT_EQ(config.GetDriverProfileName(-1, name, 8), E_INVALIDARG);
    EXPECT_EQ(config.GetDriverProfileName(0, nullptr, 8), E_POINTER);
    // No room even for the terminator: refused rather than written before the buffer.
    EXPECT_EQ(config.GetDriverProfileName(0, name, 0), E_INVALIDARG);
    EXPECT_EQ(name[0], u'x');
    // Five places are the exact fit for "Card", four letters and the terminator.
    EXPECT_EQ(config.GetDriverProfileName(0, name, 5), S_OK);
    EXPECT_EQ(std::u16string(name), u"Card");

    std::int32_t v = 0;
    // Each of these three calls has one bad argument: a rate of 99, a depth of 20 bits, then
    // profile 3 when there is just profile 0.
    EXPECT_EQ(config.GetDriverDmaSize(0, 99, 16, 0, &v), E_INVALIDARG);
    EXPECT_EQ(config.GetDriverDmaSize(0, 44100, 20, 0, &v), E_INVALIDARG);
    EXPECT_EQ(config.GetDriverDmaSize(3, 44100, 16, 0, &v), E_INVALIDARG);
    EXPECT_EQ(config.SetDriverDmaSize(0, 44100, 16, 1, 3), E_INVALIDARG);
    EXPECT_EQ(config.SetDriverDmaSize(0, 44100, 16, 1, 441), S_OK);
    EXPECT_EQ(config.GetDriverDmaSize(0, 44100, 16, 1, &v), S_OK);
    EXPECT_EQ(v, 441);
    // Slots are independent: writing 441 to slot 1 leaves slot 0 at its default of 4096.
    EXPECT_EQ(config.GetDriverDmaSize(0, 44100, 16, 0, &v), S_OK);
    EXPECT_EQ(v, 4096);
    // A null result pointer is accepted here, unlike in GetDriverProfileName, which answers
    // E_POINTER.
    EXPECT_EQ(config.GetDriverDmaSize(0, 44100, 16, 0, nullptr), S_OK);

    EXPECT_EQ(config.SetDriverWidePacking(0, 5), E_INVALIDARG);
    EXPECT_EQ(config.SetDriverWidePacking(0, 3), S_OK);
    EXPECT_EQ(config.GetDriverWidePacking(0, &v), S_OK);
    EXPECT_EQ(v, 3);
    // The setter refuses none of these counts but stores just 1 or 2: 1 stays 1, while 2, 6 and 0
    // become 2.
    for (const std::int32_t channels : {1, 2, 6, 0}) {
        EXPECT_EQ(config.SetDriverChannelCount(0, channels), S_OK);
        EXPECT_EQ(config.GetDriverChannelCount(0, &v), S_OK);
        EXPECT_EQ(v, channels == 1 ? 1 : 2);
        EXPECT_EQ(config.Tables().Profile(0).channelCount, v);
    }
    EXPECT_EQ(config.SetDriverChannelCount(1, 2), E_INVALIDARG);

    // The profiles reach the file with ApplyAndSave.
    EXPECT_EQ(config.ApplyAndSave(), S_OK);
    const std::string text = Read();
    EXPECT_NE(text.find("[Card (1 in, 2 out)]\nWidePacking=3\nInterleave=2\n"), std::string::npos)
        << text;
    // The line holds four sizes for the rate. The second is the 441 set above, and the other three
    // are untouched defaults.
    EXPECT_NE(text.find("NT.DMA.44100=4096 441 4096 4096\n"), std::string::npos);

    // The defaults must be in place before Build, which takes them over for the ASIO model.
    core.defaultPacking = 4;
    core.defaultBits = 24;
    CConfig asio(nullptr, ProfileModel::Asio);
    Build(asio);
    EXPECT_EQ(asio.GetDriverWidePacking(0, &v), S_OK);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(asio.GetBitsPerSample(&v), S_OK);
    EXPECT_EQ(v, 24);
}

TEST_F(ConfigIfaceTest, DeviceNamesFollowTheCoreResult) {
    CConfig config;
    Build(config);
    // Pairs each core result with the code the caller sees. MMSYSERR_ERROR still gives S_OK with
    // the name left unwritten, so S_OK alone does not prove that a name was delivered.
    struct Case {
        MMRESULT result;
        HRESULT expected;
    } cases[] = {{MMSYSERR_NOERROR, S_OK},
                 {MMSYSERR_BADDEVICEID, E_INVALIDARG},
                 {MMSYSERR_NODRIVER, E_FAIL},
                 {MMSYSERR_NOMEM, E_OUTOFMEMORY},
                 {MMSYSERR_ERROR, S_OK}};
    for (const Case& c : cases) {
        core.capsResult = c.result;
        WCHAR name[6] = {u'-', 0};
        EXPECT_EQ(config.GetOutputDeviceName(1, name, 6), c.expected) << c.result;
        // Six places cut "Out 3/4 Card" to five characters and the terminator, giving "Out 3". On
        // a core error the "-" marker stays.
        EXPECT_EQ(std::u16string(name), c.result == MMSYSERR_NOERROR ? u"Out 3" : u"-");
    }
    // Set back to success so that the refusals below come from the arguments and not from the
    // core.
    core.capsResult = MMSYSERR_NOERROR;
    WCHAR name[4] = {};
    EXPECT_EQ(config.GetInputDeviceName(7, name, 4), E_INVALIDARG);
    EXPECT_EQ(config.GetInputDeviceName(0, nullptr, 4), E_POINTER);
    EXPECT_EQ(config.GetInputDeviceName(0, name, 0), E_INVALIDARG);
    EXPECT_EQ(config.GetOutputDeviceOption(0, 0, nullptr), E_NOTIMPL);
    std::int32_t on = -1;
    EXPECT_EQ(config.GetInputDeviceEnabled(1, &on), E_INVALIDARG);
    EXPECT_EQ(config.GetInputDeviceEnabled(0, &on), S_OK);
    EXPECT_EQ(on, 1);
}

// These setters write to the process-wide GetAudConfig() rather than to the CConfig object, which
// is why the fixture saves and restores those fields.
TEST_F(ConfigIfaceTest, AudioDataKeysGoThroughTheirOwnSettings) {
    CConfig config;
    Build(config);
    std::int32_t v = -1;
    EXPECT_EQ(config.SetVolumeMethod(3), E_INVALIDARG);
    EXPECT_EQ(config.SetVolumeMethod(2), S_OK);
    EXPECT_EQ(config.GetVolumeMethod(&v), S_OK);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(GetAudConfig().volMethod, 2);
    EXPECT_EQ(config.SetDefaultEqPosition(2), E_INVALIDARG);
    // A null pointer gives E_INVALIDARG here, not the E_POINTER that the name getters return.
    EXPECT_EQ(config.GetDefaultEqPosition(nullptr), E_INVALIDARG);
    EXPECT_EQ(config.SetDiskBufferSize(2049), E_INVALIDARG);
    EXPECT_EQ(config.SetDiskBufferSize(0), E_INVALIDARG);
    EXPECT_EQ(config.SetDiskBufferSize(2048), S_OK);

    // The test makes neither "a" nor "b" itself, so the setter has to create both levels.
    const std::string folder = (home.path() / "a" / "b").string();
    const std::u16string wide(folder.begin(), folder.end());
    EXPECT_EQ(config.SetDataFolder(wide.c_str()), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "a" / "b"));
    WCHAR buffer[300] = {};
    EXPECT_EQ(config.GetDataFolder(buffer, 300), S_OK);
    EXPECT_EQ(std::u16string(buffer), wide);
    // A path the folder cannot be made at, or one too long to keep whole.
    std::ofstream(home.path() / "file") << "x";
    // "file" is a regular file, so no folder can be created below it.
    const std::string blocked = (home.path() / "file" / "sub").string();
    EXPECT_EQ(config.SetDataFolder(std::u16string(blocked.begin(), blocked.end()).c_str()),
              E_INVALIDARG);
    EXPECT_EQ(config.SetDataFolder((u"/" + std::u16string(300, u'a')).c_str()), E_INVALIDARG);
    // Both refused paths leave the earlier folder in force.
    EXPECT_EQ(config.GetDataFolder(buffer, 300), S_OK);
    EXPECT_EQ(std::u16string(buffer), wide);
}

TEST_F(ConfigIfaceTest, NeighboursAnswerForTheirParts) {
    CConfig config;
    Build(config);
    // With no inventory set there is nowhere to register, and the call fails.
    EXPECT_EQ(config.RegisterPlugIn(GUID{}, u"Echo"), E_FAIL);
    vexil_test::FakePlugInInventory inventory;
    config.SetPlugInInventory(&inventory);
    const GUID id = platform::com::guidOf("12345678-9ABC-DEF0-1234-56789ABCDEF0");
    EXPECT_EQ(config.RegisterPlugIn(id, u"Echo"), S_OK);
    // An empty name is replaced by the identifier's text in braces, as the second recorded entry
    // shows.
    EXPECT_EQ(config.RegisterPlugIn(id, u""), S_OK);
    ASSERT_EQ(inventory.added.size(), 2u);
    EXPECT_EQ(inventory.added[0].second, u"Echo");
    EXPECT_EQ(inventory.added[1].second, u"{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    inventory.answer = E_OUTOFMEMORY;
    EXPECT_EQ(config.RegisterPlugIn(id, u"X"), E_OUTOFMEMORY);

    EXPECT_EQ(config.PrepareForChange(), S_OK);
    GetWaveDeviceTable().SetState(CWaveDeviceTable::kRunning);
    // Drops an error left by earlier calls, so that the one taken after PrepareForChange comes
    // from that call.
    TakeLastAudioError();
    EXPECT_EQ(config.PrepareForChange(), E_UNEXPECTED);
    EXPECT_EQ(TakeLastAudioError(), E_UNEXPECTED);

    // Without a profiler view the user is taken to decline: nothing is profiled.
    EXPECT_EQ(config.ProfileDrivers(nullptr), S_FALSE);
    // Starts non-null to show that a refused query clears the result pointer. Even IAudConfig's
    // own identifier is refused.
    void* face = &config;
    EXPECT_EQ(config.QueryInterface(platform::com::uuidof<IAudConfig>(), &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);

    std::int32_t v = 0;
    EXPECT_EQ(config.SetOutputBufferCount(0, 17), E_INVALIDARG);
    EXPECT_EQ(config.SetOutputBufferCount(0, 6), S_OK);
    EXPECT_EQ(config.GetOutputBufferCount(0, &v), S_OK);
    EXPECT_EQ(v, 6);
    CConfig asio(nullptr, ProfileModel::Asio);
    // The ASIO model accepts a buffer count but does not use it: the getter still answers 2 after
    // 6 was set.
    EXPECT_EQ(asio.SetOutputBufferCount(-1, 6), S_OK);
    EXPECT_EQ(asio.GetOutputBufferCount(-1, &v), S_OK);
    EXPECT_EQ(v, 2);
}

}  // namespace
