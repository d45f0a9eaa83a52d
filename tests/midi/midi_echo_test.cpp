// The project's MIDI echo record: its fixed body, values read back ignored,
// other versions and cut bodies refused.
#include <gtest/gtest.h>

#include "midi/input/midi_echo.h"
#include "tests/support/persist_fixtures.h"

namespace {

// Each test drives one echo record directly: a save is compared with literal bytes, a load must
// succeed yet leave the values alone, and a wrong version or short body must fail. The tag passed
// to those calls carries the class id in its high 16 bits and the version in its low 16.
std::uint32_t MeTag(std::uint16_t version) {
    return std::uint32_t{CMidiEcho::kClassId} << 16 | version;
}

TEST(MidiEchoRecord, WritesItsFixedValuesAndIgnoresWhatItReads) {
    CMidiEcho echo;
    auto out = persist_test::MemoryStream();
    ULARGE_INTEGER written{};
    ASSERT_EQ(echo.SaveVersion(MeTag(0), out.Get(), &written, FALSE), S_OK);
    // The last word, 0xFFFFFFFF, is the -1 that GetValues reports in sixth place.
    const persist_test::Image golden =
        persist_test::Bytes().u32(2).u32(0).u32(0).u32(0).u32(0).u32(0xFFFFFFFF);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), golden);

    const persist_test::Image other = persist_test::Bytes().u32(7).u32(8).u32(9).u32(1).u32(2).u32(3);
    auto in = persist_test::MemoryStream(other);
    EXPECT_EQ(echo.LoadVersion(MeTag(0), in.Get(), other.size()), S_OK);
    EXPECT_EQ(echo.GetValues(), (std::array<std::int32_t, 6>{2, 0, 0, 0, 0, -1}));
}

TEST(MidiEchoRecord, OtherVersionsAndCutBodiesAreRefused) {
    CMidiEcho echo;
    // With a null stream, this result requires the version to be checked before any reading.
    EXPECT_EQ(echo.Persist(MeTag(1), nullptr), E_PERSIST_UNKNOWNVERSION);
    const persist_test::Image body = persist_test::Bytes().u32(2).u32(0).u32(0).u32(0).u32(0).u32(0);
    // Tries lengths 0 to 23 of the 24-byte body.
    for (std::size_t cut = 0; cut < body.size(); ++cut) {
        const persist_test::Image part(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        auto in = persist_test::MemoryStream(part);
        EXPECT_TRUE(FAILED(echo.LoadVersion(MeTag(0), in.Get(), part.size()))) << cut;
    }
}

}  // namespace
