/*
 * Checks how bounce settings are stored, copied and defaulted, mainly by comparing saved bytes
 * with images built by hand. A saved record is one outer chunk holding a version 0 body with the
 * numeric settings and a version 1 body with the encoder id. Sources, file name and first track
 * are not stored, so they survive a copy but not a save and load. The sample settings and the
 * handwritten body describe the same values and have to be changed together.
 */
#include "ui/commands/bounce_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "foundation/persist/persist_ids.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;

// The parts all differ, so a swapped field or a wrong byte order shows up in the byte comparison.
constexpr GUID kBounceEncoderId{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// The values are chosen to differ from the defaults, for example SourceKind 0 instead of 1 and
// ChannelFormat 2 instead of 3. A field that Load skipped would keep its default and be noticed.
BOUNCE_SETTINGS MakeBounceSample() {
    BOUNCE_SETTINGS s;
    s.Destination = 2;
    s.FileType = 5;
    s.SampleRate = 48000;
    s.BitDepth = 24;
    s.ChannelFormat = 2;
    s.SourceKind = 0;
    s.RenderOption = 7;
    s.ApplyTrackAutomation = 0;
    s.ApplyBusMute = 0;
    s.ApplySends = 0;
    s.FastBounce = 0;
    s.EncoderClassId = kBounceEncoderId;
    return s;
}

// The version-0 body of MakeBounceSample(), written out by hand.
persist_test::Image BounceSampleBody0() {
    // Each setting takes four bytes, flags included: 7 + 5 + 8 + 1 = 21 values, or 84 bytes. Flags
    // the sample doesn't set appear as 1. The zero in the second row is ApplyTrackAutomation, and
    // the two in the third are ApplyBusMute and ApplySends.
    return Bytes()
        .u32(2).u32(5).u32(48000).u32(24).u32(2).u32(0).u32(7)
        .u32(0).u32(1).u32(1).u32(1).u32(1)  // automation kinds
        .u32(1).u32(1).u32(1).u32(0).u32(1).u32(1).u32(1).u32(0)
        .u32(0);  // FastBounce
}

}  // namespace

// For the sample rate, bit depth and first track, -1 stands for "not set", since 0 would be a real
// value for a track index. The tag carries the newest version, 1, in its low part, while the
// lowest version still written is 0.
TEST(BounceSettings, DefaultsOfTheTable) {
    const BOUNCE_SETTINGS s;
    EXPECT_EQ(s.GetTag(), 0x30000001u);
    EXPECT_EQ(s.GetLowestVersion(), 0);
    EXPECT_EQ(s.Destination, 0);
    EXPECT_EQ(s.FirstTrack, -1);
    EXPECT_EQ(s.SampleRate, -1);
    EXPECT_EQ(s.BitDepth, -1);
    EXPECT_EQ(s.ChannelFormat, 3);
    EXPECT_EQ(s.SourceKind, 1);
    EXPECT_EQ(s.FastBounce, 1);
    EXPECT_EQ(s.ApplySends, 1);
    EXPECT_EQ(s.RestrictUnmute, 0);
    EXPECT_EQ(s.RenderOption, 0);
    EXPECT_TRUE(s.Sources.empty());
}

TEST(BounceSettings, SavesAnOuterChunkWithBothVersionBodies) {
    BOUNCE_SETTINGS s = MakeBounceSample();
    // These three are filled only to prove that they add nothing to the saved bytes.
    s.Sources = {4, 9};
    s.FileName = u"mix*.wav";
    s.FirstTrack = 3;
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(s.Save(out.Get(), TRUE), S_OK);
    const persist_test::Image body0 = BounceSampleBody0();
    ASSERT_EQ(body0.size(), 84u);
    // Every chunk starts with a 12-byte header, a 64-bit size and a 32-bit tag, and the size
    // counts that header too. Version 0 takes 12 + 84 = 96 bytes and version 1 takes 12 + 16 = 28,
    // so the outer size is 12 + 96 + 28 = 136.
    const persist_test::Image expected = Bytes()
                                             .u64(12 + 12 + 84 + 12 + 16)
                                             .u32(0x30000001)
                                             .u64(12 + 84)
                                             .u32(0x30000000)
                                             .append(body0)
                                             .u64(12 + 16)
                                             .u32(0x30000001)
                                             .u32(0x11223344)
                                             .u16(0x5566)
                                             .u16(0x7788)
                                             .u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), expected);

    // Loading gives every stored field back; the unstored ones keep theirs.
    BOUNCE_SETTINGS loaded;
    // Load reads from the stream's current position, so it has to go back to the start after the
    // save.
    persist_test::Rewind(out.Get());
    ASSERT_EQ(loaded.Load(out.Get()), S_OK);
    EXPECT_EQ(loaded.Destination, 2);
    EXPECT_EQ(loaded.FileType, 5);
    EXPECT_EQ(loaded.SampleRate, 48000);
    EXPECT_EQ(loaded.RenderOption, 7);
    EXPECT_EQ(loaded.ApplyTrackAutomation, 0);
    EXPECT_EQ(loaded.ApplyBusMute, 0);
    EXPECT_EQ(loaded.FastBounce, 0);
    EXPECT_EQ(std::memcmp(&loaded.EncoderClassId, &kBounceEncoderId, 16), 0);
    EXPECT_TRUE(loaded.Sources.empty());
    EXPECT_TRUE(loaded.FileName.empty());
    EXPECT_EQ(loaded.FirstTrack, -1);
}

TEST(BounceSettings, VersionZeroOnlyLeavesTheEncoderZero) {
    // The outer size is 12 + 96 = 108 here, with no version 1 body inside, yet the outer tag is
    // still the newest one. Load has to go by the size to know that nothing more follows.
    const persist_test::Image image =
        Bytes().u64(12 + 12 + 84).u32(0x30000001).u64(12 + 84).u32(0x30000000).append(
            BounceSampleBody0());
    BOUNCE_SETTINGS loaded;
    auto in = persist_test::MemoryStream(image);
    ASSERT_EQ(loaded.Load(in.Get()), S_OK);
    EXPECT_EQ(loaded.SampleRate, 48000);
    EXPECT_EQ(loaded.ApplySends, 0);
    EXPECT_EQ(loaded.FastBounce, 0);
    EXPECT_EQ(std::memcmp(&loaded.EncoderClassId, &GUID_NULL, 16), 0);
}

TEST(BounceSettings, UnsetRatesSurviveARoundTrip) {
    BOUNCE_SETTINGS s;
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(s.Save(out.Get(), TRUE), S_OK);
    BOUNCE_SETTINGS loaded;
    // Real rates are put in first, so the -1 values checked below can only have come from the
    // stream.
    loaded.SampleRate = 44100;
    loaded.BitDepth = 16;
    persist_test::Rewind(out.Get());
    ASSERT_EQ(loaded.Load(out.Get()), S_OK);
    EXPECT_EQ(loaded.SampleRate, -1);
    EXPECT_EQ(loaded.BitDepth, -1);
}

TEST(BounceSettings, CopiesCarryTheUnstoredFields) {
    BOUNCE_SETTINGS s = MakeBounceSample();
    s.Sources = {2, 5};
    s.FileName = u"out.wav";
    s.FirstTrack = 1;
    s.ExtensibleFormat = 1;
    s.RestrictUnmute = 1;
    const BOUNCE_SETTINGS copied(s);
    BOUNCE_SETTINGS assigned;
    assigned = s;
    // The cast gives both pointers the same const type, which the braced list needs in order to
    // deduce its element type.
    for (const BOUNCE_SETTINGS* c : {&copied, static_cast<const BOUNCE_SETTINGS*>(&assigned)}) {
        EXPECT_EQ(c->Sources, (std::set<std::int32_t>{2, 5}));
        EXPECT_EQ(c->FileName, u"out.wav");
        EXPECT_EQ(c->FirstTrack, 1);
        EXPECT_EQ(c->ExtensibleFormat, 1);
        EXPECT_EQ(c->RestrictUnmute, 1);
        EXPECT_EQ(c->FileType, 5);
        EXPECT_EQ(c->FastBounce, 0);
        EXPECT_EQ(std::memcmp(&c->EncoderClassId, &kBounceEncoderId, 16), 0);
    }
    assigned = assigned;  // self-assignment keeps everything
    EXPECT_EQ(assigned.FileName, u"out.wav");
}

TEST(BounceSettings, EveryCutOfTheChunkFailsCleanly) {
    BOUNCE_SETTINGS s = MakeBounceSample();
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(s.Save(out.Get(), TRUE), S_OK);
    const persist_test::Image full = persist_test::StreamBytes(out.Get());
    // Runs through the lengths 0 to 135 of the 136-byte chunk. A cut at 108 is the telling one:
    // the version 0 body is complete, but the outer size still promises 136 bytes, so Load must
    // fail where the shorter image with a matching size succeeded.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        BOUNCE_SETTINGS loaded;
        auto in = persist_test::MemoryStream(persist_test::Image(full.begin(), full.begin() + n));
        EXPECT_TRUE(FAILED(loaded.Load(in.Get())));
    }
}

TEST(BounceSettings, OtherVersionsAreRefusedUntouched) {
    BOUNCE_SETTINGS s;
    // The stream holds a valid version 0 body, so the refusal can only come from the version
    // number 2. It has to happen before the first read, which the unchanged rate and the position
    // 0 show.
    auto in = persist_test::MemoryStream(BounceSampleBody0());
    CPersistDDX ddx(in.Get(), FALSE, FALSE);
    EXPECT_EQ(s.Persist(persist_ids::MakeTag(0x3000, 2), &ddx), E_INVALIDARG);
    EXPECT_EQ(s.SampleRate, -1);
    EXPECT_EQ(persist_test::Position(in.Get()), 0u);
}

// Both functions return references to lasting objects, so a change made through one call is seen
// by the next, and file and track bounces don't overwrite each other's record.
TEST(BounceSettings, LastUsedRecordsAreTwoProcessWideInstances) {
    EXPECT_NE(&LastFileBounceSettings(), &LastTrackBounceSettings());
    EXPECT_EQ(&LastFileBounceSettings(), &LastFileBounceSettings());
}
