// Recognising interchange files by extension and label, and probing the rate
// and depth of their sound before an import.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/omf_probe.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_omf_toolkit.h"
#include "tests/support/omf_test_files.h"


namespace {

void probeTestWrite(const std::string& path, const test_omf::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A version-2 file with one master mob per media file given.
test_omf::Bytes probeTestFile(const std::vector<test_omf::Bytes>& media) {
    test_omf::OmfBuilder b(2, true);
    std::uint32_t n = 0;
    for (const test_omf::Bytes& m : media) {
        ++n;
        const test_omf::Uid master{5, 5, n}, file{6, 6, n};
        const auto mob = b.mob("MMOB", master, "m");
        b.track(mob, 1, {44100, 1}, "", b.sourceClip("Sound", 1, {44100, 1}, file, 1, 0));
        b.fileMob(file, "WAVD", 0);
        b.embed(file, m, false);
    }
    return b.finish();
}

TEST(OmfProbe, RecognisesOmfFilesByExtensionAndLabelOnly) {
    vexil_test::TempFolder tmp;
    const test_omf::Bytes omf = probeTestFile({});
    const test_omf::Bytes wave = test_omf::makeWave(1, 44100, 16, test_omf::Bytes(40, 1));
    struct Case {
        const char* name;
        test_omf::Bytes bytes;
        bool expected;
    } cases[] = {
        {"song.OMF", omf, true},
        {"song.omf", omf, true},
        {"song.wav", omf, false},
        {"noext", omf, false},
        {"take.omf", wave, false},
        {"short.omf", test_omf::Bytes(omf.end() - 23, omf.end()), false},
        {"exact.omf", test_omf::Bytes(omf.end() - 24, omf.end()), true},
    };
    for (const Case& c : cases) {
        const std::string path = (tmp.path() / c.name).string();
        probeTestWrite(path, c.bytes);
        EXPECT_EQ(IsOmfFile(path), c.expected) << c.name;
    }
    EXPECT_FALSE(IsOmfFile((tmp.path() / "missing.omf").string()));
    EXPECT_FALSE(IsOmfFile(tmp.path().string() + "/dir.omf/"));
}

TEST(OmfProbe, ProbesTheLastRateAndLargestDepthOfRealFiles) {
    vexil_test::TempFolder tmp;
    const std::string path = (tmp.path() / "mix.omf").string();
    probeTestWrite(path, probeTestFile({test_omf::makeWave(2, 48000, 24, test_omf::Bytes(12, 0)),
                                        test_omf::makeWave(1, 32000, 16, test_omf::Bytes(4, 0))}));
    std::int32_t num = 0, den = 0, bits = 0;
    // The walk stops at the first 24-bit media: its rate is the last one read.
    ASSERT_TRUE(IsOmfFile(path, &num, &den, &bits));
    EXPECT_EQ(num, 48000);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(bits, 24);

    probeTestWrite(path, probeTestFile({}));
    num = den = bits = 0;
    EXPECT_TRUE(IsOmfFile(path, &num, &den, &bits));
    EXPECT_EQ(num, 44100);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_FALSE(ProbeOmfAudio(path, num, den, bits));
}

TEST(OmfProbe, WalkCountsDepthZeroAsSixteenAndStopsAtTwentyFour) {
    using Track = test_omf::FakeOmfToolkit::Track;
    struct Case {
        const char* what;
        std::vector<std::vector<Track>> mobs;
        bool found;
        std::int32_t num, den, bits;
        int opened;
    } cases[] = {
        {"last rate, largest depth",
         {{{true, true, 44100, 1, 8}, {true, true, 32000, 1, 20}}, {{true, true, 22050, 2, 16}}},
         true, 22050, 2, 20, 3},
        {"depth zero counts as sixteen", {{{true, true, 48000, 1, 0}, {true, true, 44100, 1, 12}}}, true, 44100, 1,
         16, 2},
        {"stops at 24 bits", {{{true, true, 96000, 1, 24}, {true, true, 44100, 1, 16}}, {{true, true, 8000, 1, 8}}},
         true, 96000, 1, 24, 1},
        {"skips non-sound and missing media",
         {{{false, true, 11025, 1, 32}, {true, false, 11025, 1, 32}, {true, true, 48000, 1, 16}}}, true, 48000, 1, 16,
         1},
        {"no media at all", {{{true, false, 48000, 1, 24}}, {}}, false, 44100, 1, 16, 0},
    };
    for (const Case& c : cases) {
        test_omf::FakeOmfToolkit fake;
        fake.masterMobs = c.mobs;
        std::int32_t num = 0, den = 0, bits = 0;
        EXPECT_EQ(ProbeOmfAudio(fake, "x.omf", num, den, bits), c.found) << c.what;
        EXPECT_EQ(num, c.num) << c.what;
        EXPECT_EQ(den, c.den) << c.what;
        EXPECT_EQ(bits, c.bits) << c.what;
        EXPECT_EQ(fake.mediaOpened, c.opened) << c.what;
        EXPECT_TRUE(fake.closed && fake.ended) << c.what;
    }
}

}  // namespace
