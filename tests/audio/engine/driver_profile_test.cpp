// Device formats built from a driver profile and its timing-entry keys.
#include "audio/engine/driver_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/kernel_streaming.h"
#include "tests/audio/engine/aud_ini_fixture.h"

namespace {

// Stores the basic header in its 18-byte file layout, so one vector comparison covers every field:
// tag, channels, rate, bytes per second, block size, bits and extra size.
std::vector<unsigned char> ProfileFormatBytes(const WAVEFORMATEXTENSIBLE& f) {
    std::vector<unsigned char> out(18);
    platform::media::StoreWaveFormat(f.Format, out.data());
    return out;
}

// The profile's default of two channels is used throughout. Packing matters only above 16 bits,
// where it selects 3-byte or 4-byte samples and the depth that is declared for them.
TEST(DriverProfile, BuildFormatFollowsThePacking) {
    struct Case {
        std::int32_t packing;
        std::int32_t bits;
        std::vector<unsigned char> bytes;  // the 18 bytes, little-endian
    } cases[] = {
        // 44100 = 0xAC44; 24-bit stereo in 3 bytes: block 6, 264600 = 0x040998 B/s.
        {0, 24, {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x98, 0x09, 0x04, 0, 6, 0, 24, 0, 0, 0}},
        // Packing 1: 4-byte samples declared as 24 bits, block 8, 352800 = 0x056220.
        {1, 24, {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0, 8, 0, 24, 0, 0, 0}},
        // Packing 3: declared as 32 bits.
        {3, 24, {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0, 8, 0, 32, 0, 0, 0}},
        // 16 bits whatever the packing: block 4, 176400 = 0x02B110.
        {3, 16, {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CDriverProfile profile;
        profile.widePacking = c.packing;
        // Left uninitialized on purpose: BuildFormat has to set each header field itself,
        // including the extra size of 0.
        WAVEFORMATEXTENSIBLE f;
        profile.BuildFormat(f, 44100, c.bits);
        EXPECT_EQ(ProfileFormatBytes(f), c.bytes) << c.packing << " " << c.bits;
    }
}

TEST(DriverProfile, BuildFormatExtensibleAboveSixteenBits) {
    CDriverProfile profile;
    profile.use24BitExtensible = true;
    profile.channelCount = 1;
    WAVEFORMATEXTENSIBLE f;
    profile.BuildFormat(f, 48000, 24);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // The extension adds 22 bytes to the 18 of the basic header, which makes the 40 bytes stored
    // below.
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.Format.wBitsPerSample, 24);
    EXPECT_EQ(f.wValidBitsPerSample, 24);
    EXPECT_EQ(f.Format.nBlockAlign, 3);
    // One channel of 3 bytes at 48000 frames a second: 48000 * 3 = 144000.
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 144000u);
    // Mono uses only the front left speaker bit.
    EXPECT_EQ(f.dwChannelMask, 1u);
    EXPECT_EQ(f.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    // 48000 = 0xBB80, 144000 = 0x023280; the PCM subformat GUID in its stored order.
    const std::vector<unsigned char> bytes = {
        0xFE, 0xFF, 1,    0, 0x80, 0xBB, 0, 0,    0x80, 0x32, 0x02, 0,   3, 0,
        24,   0,    22,   0, 24,   0,    1, 0,    0,    0,    1,    0,   0, 0,
        0,    0,    0x10, 0, 0x80, 0,    0, 0xAA, 0,    0x38, 0x9B, 0x71};
    std::vector<unsigned char> stored(40);
    platform::media::StoreWaveFormatExtensible(f, stored.data());
    EXPECT_EQ(stored, bytes);
    // The same structure is filled again with the extensible flag still set. At 16 bits the flag
    // has no effect, and the earlier extensible tag must be overwritten.
    profile.BuildFormat(f, 48000, 16);
    EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_PCM);
}

TEST(DriverProfile, TimingEntriesAreKeyedByFormatWithOddDepthsAs24) {
    CDriverProfile profile;
    // A depth of 20 is filed under 24, so the lookup with 24 further down finds this entry and its
    // 441 frames.
    TimingEntry& e = profile.FindOrCreateEntry(44100, 2, 20);
    EXPECT_EQ(e.dmaFrames, 4096);
    e.dmaFrames = 441;
    EXPECT_EQ(profile.FindOrCreateEntry(44100, 2, 24).dmaFrames, 441);
    EXPECT_EQ(profile.FindOrCreateEntry(44100, 1, 24).dmaFrames, 4096);
    // Three creating calls made only two entries, 24-bit stereo and 24-bit mono.
    EXPECT_EQ(profile.Entries().size(), 2u);
    // Unlike FindOrCreateEntry, this lookup adds nothing and answers null for a format without an
    // entry.
    EXPECT_EQ(profile.FindTimingEntry(44100, 2, 16), nullptr);
    EXPECT_EQ(profile.FindTimingEntry(44100, 7, 24)->dmaFrames, 441);  // keyed as stereo
    // Two rates with mono and stereo at 16 and 24 bits make eight entries. Two of them exist
    // already, so six are added and the edited 441 survives.
    EXPECT_TRUE(profile.EnsureTimingEntries({22050, 44100}));
    EXPECT_EQ(profile.Entries().size(), 8u);
    EXPECT_EQ(profile.FindTimingEntry(44100, 2, 24)->dmaFrames, 441);
    // A channel count of -1 stands for the profile's own two channels: 4 bytes * 2 = 8.
    EXPECT_EQ(profile.BytesPerFrame(WAVE_FORMAT_IEEE_FLOAT, 32, -1), 8);
    // For a tag that is neither PCM nor float the given depth is not used: 24-bit mono would take
    // 3 bytes, but the answer is 2.
    EXPECT_EQ(profile.BytesPerFrame(0x55, 24, 1), 2);
}

}  // namespace

namespace {

class DriverProfileFileTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override { ini.SetPath(u"AUD.INI"); }
    CIniFile ini;
};

TEST_F(DriverProfileFileTest, LoadMigratesOldKeysAndFixesEntries) {
    Write("[Card (1 in, 1 out)]\nInterleave=5\nNT.2=441\nWDM.DMA.48000=256 128\n");
    CDriverProfile profile;
    profile.sectionName = u"Card (1 in, 1 out)";
    // Even a plain load rewrites the file when old keys are present. NT.2 moves to NT.DMA.44100,
    // and MigratedDMA marks the section as done.
    LoadOrSaveProfile(ini, profile, false, ProfileModel::Multimedia, {44100});
    // The 5 in the file is out of range and is read as 2 channels, but the stored key keeps its
    // value.
    EXPECT_EQ(profile.channelCount, 2);
    EXPECT_EQ(Read(),
              "[Card (1 in, 1 out)]\nInterleave=5\nWDM.DMA.48000=256 128\n"
              "NT.DMA.44100=441\nMigratedDMA=1\n");
    const TimingEntry& stereo16 = profile.FindOrCreateEntry(44100, 2, 16);
    EXPECT_EQ(stereo16.dmaFrames, 441);
    // The file gives no minimum of its own; it ends up equal to the loaded 441.
    EXPECT_EQ(stereo16.minimumFrames, 441);
    // The migrated key holds a single number, which belongs to 16-bit stereo. Layouts without a
    // number keep the default of 4096.
    EXPECT_EQ(profile.FindOrCreateEntry(44100, 1, 16).dmaFrames, 4096);

    CDriverProfile ks;
    ks.sectionName = u"Card (1 in, 1 out)";
    // The same section serves both models: kernel streaming reads the WDM keys, multimedia the NT
    // keys.
    LoadOrSaveProfile(ini, ks, false, ProfileModel::KernelStreaming, {48000});
    const std::int32_t expected[4] = {256, 128, 4096, 4096};
    // The order of the numbers in a DMA key: 16-bit stereo, 16-bit mono, 24-bit stereo, 24-bit
    // mono. '256 128' therefore fills the first two.
    const std::int32_t layouts[4][2] = {{2, 16}, {1, 16}, {2, 24}, {1, 24}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ks.FindOrCreateEntry(48000, layouts[i][0], layouts[i][1]).dmaFrames, expected[i]);
    }
}

TEST_F(DriverProfileFileTest, SaveWritesTheSectionAndAsioMovesNothing) {
    CDriverProfile profile;
    profile.sectionName = u"P";
    profile.widePacking = 3;
    // Only the 16-bit mono entry is set, so 512 appears as the second number for 44100. The
    // missing entries of both rates are written with their defaults.
    profile.FindOrCreateEntry(44100, 1, 16).dmaFrames = 512;
    LoadOrSaveProfile(ini, profile, true, ProfileModel::Multimedia, {22050, 44100});
    EXPECT_EQ(Read(),
              "[P]\nWidePacking=3\nInterleave=2\nUse24BitExtensible=0\nMigratedDMA=1\n"
              "NT.DMA.22050=4096 4096 4096 4096\nNT.DMA.44100=4096 512 4096 4096\n");

    CDriverProfile asio;
    asio.sectionName = u"Q";
    // Saving is requested here too, but under ASIO the section is not written at all.
    LoadOrSaveProfile(ini, asio, true, ProfileModel::Asio, {44100});
    EXPECT_EQ(Read().find("[Q]"), std::string::npos);
}

}  // namespace
