// Engine settings of "AUD.INI": load limits, the sample-rate list, the saved
// text and the setters' answers.
#include "audio/engine/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/audio/engine/aud_ini_fixture.h"

namespace {

// Adds to the INI fixture a reader for the sample-rate list. GetSampleRates is given no capacity,
// so the vector must be sized from GetSampleRateCount first, with no change to the list in
// between.
class ConfigFileTest : public vexil_test::AudIniTest {
protected:
    std::vector<std::int32_t> Rates(CConfig& c) {
        std::int32_t n = 0;
        EXPECT_EQ(c.GetSampleRateCount(&n), S_OK);
        std::vector<std::int32_t> r(static_cast<size_t>(n));
        EXPECT_EQ(c.GetSampleRates(r.data()), S_OK);
        return r;
    }
};

// Calls a getter through a member pointer. The odd start value makes a getter that answers S_OK
// without writing stand out in the comparison.
std::int32_t ConfigGet(HRESULT (CConfig::*get)(std::int32_t*), CConfig& c) {
    std::int32_t v = -12345;
    EXPECT_EQ((c.*get)(&v), S_OK);
    return v;
}

// Sets the enabled device counts directly, with no device tables built. Call it before
// LoadOrSave(false), which limits the device numbers by these counts.
void ConfigDeviceCounts(CConfig& c, std::int32_t inputs, std::int32_t outputs) {
    c.Tables().enabledInputCount = inputs;
    c.Tables().enabledOutputCount = outputs;
}

TEST_F(ConfigFileTest, LoadKeepsEachValueWithinItsLimits) {
    // The reader is a plain function pointer, so the lambdas used for it must not capture
    // anything.
    struct Case {
        const char* wave;  // body of section "Wave"
        std::int32_t (*read)(CConfig&);
        std::int32_t expected;
    };
    auto rate = [](CConfig& c) { return ConfigGet(&CConfig::GetDefaultSampleRate, c); };
    auto playback = [](CConfig& c) { return ConfigGet(&CConfig::GetPlaybackTimingDevice, c); };
    auto record = [](CConfig& c) { return ConfigGet(&CConfig::GetRecordTimingDevice, c); };
    // This getter also takes a device number, so it does not fit ConfigGet and repeats the marker
    // value itself.
    auto bounce = [](CConfig& c) {
        std::int32_t v = -12345;
        EXPECT_EQ(c.GetBounceBufferMsec(-1, &v), S_OK);
        return v;
    };
    // Some bad values move to the nearest limit, such as a latency of 1000 to 350 or one of 0 to
    // 1; others get a fixed replacement, such as an SyncDivisor of 0 to 8. A drift of 0 becomes
    // 10, although a missing key gives 2, as the save test shows.
    const Case cases[] = {
        {"Fs=3\n", rate, 48000},
        {"", rate, 44100},
        {"Fs=-3\n", rate, 44100},
        {"Fs=7\n", rate, 44100},
        {"SyncDivisor=0\nSyncMaxDriftMsec=5\n", [](CConfig& c) { return c.SyncDivisor(); }, 8},
        {"SyncDivisor=0\nSyncMaxDriftMsec=5\n", [](CConfig& c) { return c.SyncMaxDriftMsec(); }, 5},
        {"SyncMaxDriftMsec=0\n", [](CConfig& c) { return c.SyncMaxDriftMsec(); }, 10},
        {"LatencyMsec=0\n", [](CConfig& c) { return c.LatencyMsec(); }, 1},
        {"LatencyMsec=1000\n", [](CConfig& c) { return c.LatencyMsec(); }, 350},
        {"BounceBufSizeMsec=-5\nLatencyMsec=60\n", bounce, 60},
        {"BounceBufSizeMsec=900\n", bounce, 350},
        {"WaveOutBuffersMME=1\n", [](CConfig& c) { return c.WaveOutBuffersMme(); }, 4},
        {"WaveOutBuffersKS=1\n", [](CConfig& c) { return c.WaveOutBuffersKs(); }, 2},
        {"WaveInBuffers=1\n", [](CConfig& c) { return c.WaveInBuffers(); }, 2},
        {"SmpteMode=4\n", [](CConfig& c) { return c.SmpteMode(); }, 1},
        {"AutomationDecimationMsec=1\n", [](CConfig& c) { return c.AutomationDecimationMsec(); },
         2},
        {"ThumbnailCacheSize=5000\n", [](CConfig& c) { return c.ThumbnailCacheSize(); }, 1000},
        {"DriverID=5\n", playback, 1},
        {"DriverID=-7\n", playback, -1},
        // Missing: the playback device as loaded (5 kept to 1, not 5 kept to 2).
        {"DriverID=5\n", record, 1},
        {"DriverID=-1\n", record, -1},
        {"DriverID=1\nWaveInID=9\n", record, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        Write(std::string("[Wave]\n") + c.wave);
        CConfig config;
        // Three inputs and two outputs, so the highest numbers differ: DriverID=5 ends at 1 and
        // WaveInID=9 at 2. With equal counts, a mix-up of the two limits would go unnoticed.
        ConfigDeviceCounts(config, 3, 2);
        EXPECT_EQ(config.LoadOrSave(false), 1);
        EXPECT_EQ(c.read(config), c.expected);
    }
}

TEST_F(ConfigFileTest, LegacyRateIsWrittenBackAndOffsetParsesAsFloat) {
    Write("[Wave]\nFs=3\nTimingOffsetMsec=1.500000\n");
    CConfig config;
    config.LoadOrSave(false);
    // Loading alone changes the file here: the rate found under the old key is appended as
    // DefaultSampleRate, while the old key and the other lines stay as they were.
    EXPECT_EQ(Read(), "[Wave]\nFs=3\nTimingOffsetMsec=1.500000\nDefaultSampleRate=48000\n");
    float offset = 0;
    EXPECT_EQ(config.GetTimingOffsetMsec(&offset), S_OK);
    EXPECT_FLOAT_EQ(offset, 1.5f);
}

// Stored rates are added to the eight built-in ones, not put in their place. The double 32000 is
// kept once, the 0 is dropped and 8000 sorts to the front, which makes ten.
TEST_F(ConfigFileTest, SampleRatesMergeSortedAndReadOnlyPresentKeys) {
    Write("[SampleRates]\nCount=9\n0=32000\n1=32000\n2=0\n3=8000\n");
    CConfig config;
    config.LoadOrSave(false);
    // Key "4" is absent: reading stops there although "Count" says 9.
    EXPECT_EQ(Rates(config), (std::vector<std::int32_t>{8000, 11025, 22050, 32000, 44100, 48000,
                                                        88200, 96000, 176400, 192000}));
}

TEST_F(ConfigFileTest, SaveFromDefaultsWritesEveryKeyInOrder) {
    CConfig config;
    // The save writes one UseWave line per device, so two outputs and one input give UseWaveOut1,
    // UseWaveOut2 and UseWaveIn1. These keys count from 1, the sample-rate keys from 0.
    config.Tables().outputDeviceCount = 2;
    config.Tables().inputDeviceCount = 1;
    ConfigDeviceCounts(config, 1, 2);
    config.LoadOrSave(false);
    config.LoadOrSave(true);
    // The comparison is exact, so a new key, a changed default or a different order in the save
    // code has to be repeated here.
    const std::string expected =
        "[Wave]\n"
        "DefaultSampleRate=44100\n"
        "DriverID=0\n"
        "WaveInID=0\n"
        "OpenInputFirst=0\n"
        "SmpteMode=1\n"
        "TimingOffsetMsec=0.000000\n"
        "LatencyMsec=100\n"
        "BounceBufSizeMsec=0\n"
        "FlushOnStop=1\n"
        "EnableMixThreads=0\n"
        "MixThreadCount=0\n"
        "FreeMemOnUnload=1\n"
        "AlwaysOpenAllDevices=0\n"
        "BitsPerSample=16\n"
        "FileBitDepth=16\n"
        "ExtraPluginBufs=0\n"
        "DezipperUsec=50\n"
        "WaveInBuffers=8\n"
        "WaveOutBuffersMME=4\n"
        "WaveOutBuffersKS=2\n"
        "MeterFrameSizeMS=40\n"
        "SyncMaxDriftMsec=2\n"
        "SyncDivisor=8\n"
        "ProfiledMME=0\n"
        "ProfiledKS=0\n"
        "LinkSendPan=0\n"
        "StopOnEmptyPlayQueue=0\n"
        "KsUseInputEvent=0\n"
        "WaveOutExtraBuffers=1\n"
        "AutomationDecimationMsec=50\n"
        "EnableSSEMixing=1\n"
        "ThumbnailCacheSize=100\n"
        "\n[Debug]\n"
        "TraceISR=0\n"
        "RecBufFill=0\n"
        "\n[DriverMap.NT]\n"
        "UseWaveOut1=1\n"
        "UseWaveOut2=1\n"
        "UseWaveIn1=1\n"
        "\n[SampleRates]\n"
        "Count=8\n"
        "0=11025\n"
        "1=22050\n"
        "2=44100\n"
        "3=48000\n"
        "4=88200\n"
        "5=96000\n"
        "6=176400\n"
        "7=192000\n";
    EXPECT_EQ(Read(), expected);

    // A second object loads the saved text and must write it back unchanged. The device counts are
    // not part of the file, so they are set again before loading.
    CConfig again;
    again.Tables().outputDeviceCount = 2;
    again.Tables().inputDeviceCount = 1;
    ConfigDeviceCounts(again, 1, 2);
    again.LoadOrSave(false);
    again.LoadOrSave(true);
    EXPECT_EQ(Read(), expected);
}

TEST_F(ConfigFileTest, SettersAnswerWithTheirCodes) {
    CConfig config;
    config.LoadOrSave(false);
    EXPECT_EQ(config.SetDefaultSampleRate(99), E_INVALIDARG);
    EXPECT_EQ(config.SetDefaultSampleRate(44100), S_OK);
    // S_FALSE means the rate was accepted but was not in the list. It is inserted in order, after
    // 11025 and 22050, at index 2.
    EXPECT_EQ(config.SetDefaultSampleRate(32000), S_FALSE);
    EXPECT_EQ(Rates(config)[2], 32000);
    EXPECT_EQ(ConfigGet(&CConfig::GetDefaultSampleRate, config), 32000);

    // The two refusals differ: a built-in rate cannot be removed and gives E_FAIL, while a rate
    // that is not in the list gives S_FALSE.
    EXPECT_EQ(config.RemoveSampleRate(44100), E_FAIL);
    EXPECT_EQ(config.RemoveSampleRate(12345), S_FALSE);
    // Saving first puts nine rates, keys 0 to 8, into the file. The removal then has to rewrite
    // the list at once and also delete key 8, or the old last entry would stay behind.
    config.LoadOrSave(true);
    EXPECT_EQ(config.RemoveSampleRate(32000), S_OK);
    EXPECT_NE(Read().find("[SampleRates]\nCount=8\n0=11025\n1=22050\n2=44100\n"),
              std::string::npos);
    EXPECT_EQ(Read().find("8=192000"), std::string::npos);

    CConfig asio(nullptr, ProfileModel::Asio);
    // The ASIO model answers S_OK for the same rate that gave S_FALSE above.
    EXPECT_EQ(asio.SetDefaultSampleRate(32000), S_OK);

    EXPECT_EQ(config.SetFileBitDepth(20), E_INVALIDARG);
    EXPECT_EQ(config.SetFileBitDepth(24), S_OK);
    // The two depth settings have different rules: 20 bits is refused for files but accepted for
    // the device. The refused 33 leaves the 20 in place.
    EXPECT_EQ(config.SetBitsPerSample(20), S_OK);
    EXPECT_EQ(config.SetBitsPerSample(33), E_INVALIDARG);
    EXPECT_EQ(ConfigGet(&CConfig::GetBitsPerSample, config), 20);
    EXPECT_EQ(config.GetLatencyMsec(-1, nullptr), E_POINTER);

    EXPECT_EQ(config.SetTimeCriticalLatency(-1), E_INVALIDARG);
    // The upper bound is inclusive: 1000000 is accepted and one more is refused.
    EXPECT_EQ(config.SetTimeCriticalLatency(1000001), E_INVALIDARG);
    EXPECT_EQ(config.SetTimeCriticalLatency(1000000), S_OK);
    EXPECT_EQ(ConfigGet(&CConfig::GetTimeCriticalLatency, config), 1000000);
    std::int32_t lo = 0;
    // One null pointer of the two is enough for a refusal.
    EXPECT_EQ(config.GetOutputBufferCountRange(&lo, nullptr), E_POINTER);
}

TEST_F(ConfigFileTest, SetValuesReachTheNextSave) {
    CConfig config;
    config.LoadOrSave(false);
    // These setters change memory; the file gets the values with LoadOrSave(true).
    config.SetSmpteMode(0);
    config.SetThumbnailCacheSize(20);
    config.SetTimingOffsetMsec(-2.25f);
    config.SetRuntimeValue(77);  // not stored in the file
    config.LoadOrSave(true);
    const std::string text = Read();
    EXPECT_NE(text.find("SmpteMode=0\nTimingOffsetMsec=-2.250000\n"), std::string::npos);
    EXPECT_NE(text.find("ThumbnailCacheSize=20\n"), std::string::npos);
    // Searching the whole text works because no other value written here contains the digits 77.
    EXPECT_EQ(text.find("77"), std::string::npos);
}

TEST_F(ConfigFileTest, ClearingProfiledFlagsWritesAtOnce) {
    Write("[Wave]\nProfiledMME=1\nProfiledKS=1\n");
    CConfig config;
    config.LoadOrSave(false);
    // Each argument clears one flag: 2000 the KS flag, 16 the MME flag. The file is read without a
    // save in between, so the call itself must write.
    EXPECT_EQ(config.ClearProfiledFlags(2000), S_OK);
    EXPECT_NE(Read().find("ProfiledMME=1\nProfiledKS=0\n"), std::string::npos);
    EXPECT_EQ(config.ClearProfiledFlags(16), S_OK);
    EXPECT_NE(Read().find("ProfiledMME=0\nProfiledKS=0\n"), std::string::npos);
}

}  // namespace
