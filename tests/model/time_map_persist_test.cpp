// Saved forms of the tempo and meter maps: golden bytes of every version,
// what older readers see, and damaged input (cut short, oversized counts,
// values that cannot be converted).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeTimeServer;

// Compares the saved bytes of tempo and meter maps with images put together field by field, then
// loads good, newer and damaged images and looks at the resulting map. The helpers build images
// from the inside out, bodies first and then the chunks around them. A tempo map is one outer
// chunk holding a chunk for each version, oldest first, so that later ones override what earlier
// ones set; a meter map is a single chunk. Times and start ticks are not in the bytes and are
// derived again on loading, which the comparisons with maps filled by InsertEntry check.
std::uint32_t U(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

// A chunk: u64 length counting itself, u32 tag, body.
Image Chunk(std::uint32_t tag, const Image& body) {
    // The 12 is the header, 8 bytes of length and 4 of tag, so an empty body gives a length of 12.
    // A reader can step over a chunk by this number without knowing its tag.
    return Bytes().u64(12 + body.size()).u32(tag).append(body).data();
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed save
// the caller still gets whatever bytes the stream holds.
template <class Map>
Image Saved(Map& map) {
    auto s = persist_test::MemoryStream();
    EXPECT_EQ(map.Save(s.Get(), TRUE), S_OK);
    return persist_test::StreamBytes(s.Get());
}

// The temporary stream lives until the end of the full expression, so the raw pointer from Get()
// stays valid for the whole Load call.
template <class Map>
HRESULT LoadInto(Map& map, const Image& bytes) {
    return map.Load(persist_test::MemoryStream(bytes).Get());
}

CTempoEntry PersistedEntry(std::int32_t tempo, std::int32_t tick) {
    CTempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    return e;
}

// Version bodies of the tempo map.
Image TempoV0(std::uint32_t format, std::int32_t offset, std::uint32_t selected,
              std::vector<std::uint32_t> ratios,
              std::vector<std::pair<std::int32_t, std::int32_t>> entries) {
    // The speed ratios have no count in front of them, so exactly three must be passed or all that
    // follows is read from the wrong place. The entries do carry a count.
    Bytes b;
    b.u32(format).u32(U(offset)).u32(selected);
    for (std::uint32_t r : ratios)
        b.u32(r);
    b.u32(static_cast<std::uint32_t>(entries.size()));
    for (auto [tempo, tick] : entries)
        b.u32(U(tempo)).u32(U(tick));
    return b.data();
}
Image TempoV2(std::vector<std::pair<std::int32_t, std::int32_t>> entries) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(entries.size()));
    for (auto [tempo, tick] : entries)
        b.u32(U(tempo)).u32(U(tick));
    return b.data();
}
// The outer tag equals the newest version, which is why 0x10120002 appears twice, around
// everything and around its own body. The order matters: version 2 entries are read last and
// replace the scaled version 0 tempos at the same ticks.
Image TempoChunk(const Image& v0, std::uint32_t format, const Image& v2) {
    return Chunk(0x10120002, Bytes()
                                 .append(Chunk(0x10120000, v0))
                                 .append(Chunk(0x10120001, Bytes().u32(format).data()))
                                 .append(Chunk(0x10120002, v2))
                                 .data());
}

TEST(TempoMapPersist, NewMapGoldenBytes) {
    FakeTimeServer server;
    // The lengths add up from the inside: version 0 has nine 32-bit fields, 36 + 12 = 48 bytes,
    // version 1 has one, 16 bytes, and version 2 has three, 24 bytes. With the outer header that
    // makes 12 + 48 + 16 + 24 = 100.
    const Image expected = Bytes()
                               .u64(100)
                               .u32(0x10120002)
                               .u64(48)
                               .u32(0x10120000)
                               .u32(3)
                               .u32(0)
                               .u32(1)
                               .u32(32)
                               .u32(64)
                               .u32(128)
                               .u32(1)
                               .u32(U(10000))
                               .u32(U(0))
                               .u64(16)
                               .u32(0x10120001)
                               .u32(3)
                               .u64(24)
                               .u32(0x10120002)
                               .u32(1)
                               .u32(U(10000))
                               .u32(U(0))
                               .data();
    EXPECT_EQ(Saved(server.tempo()), expected);
    ULARGE_INTEGER size{};
    // For this map the reported maximum is the exact size and not just an upper bound.
    ASSERT_EQ(server.tempo().GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 100u);
}

// Version 0 knows neither the 29.97 formats nor tempos above 250.00 BPM:
// the formats fold onto their 30 fps counterparts and every tempo is scaled
// so that the fastest becomes 250.00 BPM. Versions 1 and 2 carry the exact
// values, and a current reader ends with those.
TEST(TempoMapPersist, VersionZeroFoldsFormatsAndScalesTempos) {
    FakeTimeServer server;
    CTempoMap& map = server.tempo();
    map.SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    map.SetSmpteOffset(-5);
    map.SetTempoRatio(2, 100);
    map.SelectTempoRatio(0);
    ASSERT_TRUE(map.Reset(nullptr, PersistedEntry(30000, 0)));
    for (auto [tempo, tick] : {std::pair{15001, 960}, {3, 1920}, {29999, 2880}})
        ASSERT_TRUE(map.InsertEntry(nullptr, PersistedEntry(tempo, tick), nullptr));

    // 30000 becomes 25000, so each version 0 tempo is multiplied by 5/6 and rounded to nearest:
    // 15001 gives 12500.83 and is written as 12501, 3 gives 2.5 and stays 3, and 29999 gives
    // 24999.17. Format 4 is written as 2 in version 0 and unchanged in version 1.
    const Image expected = TempoChunk(
        TempoV0(2, -5, 0, {32, 64, 100}, {{25000, 0}, {12501, 960}, {3, 1920}, {24999, 2880}}), 4,
        TempoV2({{30000, 0}, {15001, 960}, {3, 1920}, {29999, 2880}}));
    const Image saved = Saved(map);
    EXPECT_EQ(saved, expected);

    FakeTimeServer current;
    ASSERT_EQ(LoadInto(current.tempo(), saved), S_OK);
    EXPECT_EQ(current.tempo().GetSmpteFormat(), CTempoMap::kSmpte2997Drop);
    EXPECT_EQ(current.tempo().GetSmpteOffset(), -5);
    EXPECT_EQ(current.tempo().GetSelectedTempoRatio(), 0u);
    EXPECT_EQ(current.tempo().GetTempoRatio(2), 100u);
    ASSERT_EQ(current.tempo().GetEntryCount(), 4);
    EXPECT_EQ(current.tempo().GetEntry(1)->tempo, 15001);
    // The file holds no times, so equality here shows that loading derived them from the exact
    // tempos and not from the scaled ones.
    EXPECT_EQ(current.tempo().GetEntry(3)->time, map.GetEntry(3)->time);

    // What a version-0 reader keeps: the folded format and the scaled tempos.
    FakeTimeServer old;
    // A version 0 chunk standing alone, with no outer chunk around it, is accepted as a whole
    // image.
    const Image v0Only = Chunk(
        0x10120000,
        TempoV0(2, -5, 0, {32, 64, 100}, {{25000, 0}, {12501, 960}, {3, 1920}, {24999, 2880}}));
    ASSERT_EQ(LoadInto(old.tempo(), v0Only), S_OK);
    EXPECT_EQ(old.tempo().GetSmpteFormat(), CTempoMap::kSmpte30Drop);
    EXPECT_EQ(old.tempo().GetEntry(0)->tempo, 25000);
    EXPECT_EQ(old.tempo().GetEntry(1)->tempo, 12501);
}

TEST(TempoMapPersist, ScalingNeverWritesATempoOfZero) {
    FakeTimeServer server;
    ASSERT_TRUE(server.tempo().Reset(nullptr, PersistedEntry(1, 0)));
    ASSERT_TRUE(server.tempo().InsertEntry(nullptr, PersistedEntry(2'000'000, 960), nullptr));
    // The factor is 25000 / 2,000,000 = 1/80, which would turn tempo 1 into 0.0125 and round it to
    // 0, a value that loading refuses as damaged. It is held at 1 instead.
    const Image expected = TempoChunk(TempoV0(3, 0, 1, {32, 64, 128}, {{1, 0}, {25000, 960}}), 3,
                                      TempoV2({{1, 0}, {2'000'000, 960}}));
    EXPECT_EQ(Saved(server.tempo()), expected);
}

TEST(TempoMapPersist, ChunksOfANewerProgramAreSkipped) {
    // Neither the outer tag nor the last inner chunk is known to the reader, which still takes
    // versions 0 to 2 from inside and steps over the rest by its length.
    const Image newer = Chunk(
        0x10120003, Bytes()
                        .append(Chunk(0x10120000, TempoV0(1, 0, 1, {32, 64, 128}, {{9000, 0}})))
                        .append(Chunk(0x10120001, Bytes().u32(1).data()))
                        .append(Chunk(0x10120002, TempoV2({{9000, 0}, {11000, 480}})))
                        .append(Chunk(0x10120003, Bytes().u32(0xDEADBEEF).u32(7).data()))
                        .data());
    FakeTimeServer server;
    ASSERT_EQ(LoadInto(server.tempo(), newer), S_OK);
    EXPECT_EQ(server.tempo().GetSmpteFormat(), CTempoMap::kSmpte25);
    EXPECT_EQ(server.tempo().GetEntryCount(), 2);
}

// Values that would divide by zero or index past the speed choices mark the
// file as damaged; a truncated image or an oversized count runs into the end
// of the stream. Nothing crashes and no huge allocation is made.
TEST(TempoMapPersist, DamagedImagesAreRefused) {
    struct {
        const char* what;
        Image image;
        HRESULT expected;
    } cases[] = {
        {"tempo 0",
         TempoChunk(TempoV0(3, 0, 1, {32, 64, 128}, {{10000, 0}}), 3, TempoV2({{0, 960}})),
         STG_E_DOCFILECORRUPT},
        {"negative tempo",
         TempoChunk(TempoV0(3, 0, 1, {32, 64, 128}, {{-600, 0}}), 3, TempoV2({{10000, 0}})),
         STG_E_DOCFILECORRUPT},
        {"negative tick",
         TempoChunk(TempoV0(3, 0, 1, {32, 64, 128}, {{10000, 0}}), 3, TempoV2({{10000, -960}})),
         STG_E_DOCFILECORRUPT},
        {"speed selection 3",
         TempoChunk(TempoV0(3, 0, 3, {32, 64, 128}, {{10000, 0}}), 3, TempoV2({{10000, 0}})),
         STG_E_DOCFILECORRUPT},
        {"count beyond the data",
         Chunk(0x10120000, Bytes()
                               .u32(3)
                               .u32(0)
                               .u32(1)
                               .u32(32)
                               .u32(64)
                               .u32(128)
                               .u32(0xFFFFFFFF)
                               .u32(U(10000))
                               .u32(U(0))
                               .data()),
         STG_E_READFAULT},
    };
    // The checks leave open how far a refused load got. They ask for the least that conversions
    // need: an opening entry whose tempo can be divided by.
    for (const auto& c : cases) {
        FakeTimeServer server;
        EXPECT_EQ(LoadInto(server.tempo(), c.image), c.expected) << c.what;
        EXPECT_GE(server.tempo().GetEntryCount(), 1) << c.what;
        EXPECT_GE(server.tempo().GetEntry(0)->tempo, 1) << c.what;
    }

    FakeTimeServer source;
    ASSERT_TRUE(source.tempo().InsertEntry(nullptr, PersistedEntry(12000, 960), nullptr));
    const Image whole = Saved(source.tempo());
    // Cuts at every length from 0 to one byte short, so the data ends inside each header, count
    // and entry in turn. Each load must fail, yet the map must still convert afterwards.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        FakeTimeServer server;
        const Image part(whole.begin(), whole.begin() + cut);
        EXPECT_TRUE(FAILED(LoadInto(server.tempo(), part))) << cut;
        EXPECT_GT(server.tempo().TicksToSamples(960, 0), 0) << cut;
    }
}

using TempoRows = std::vector<std::tuple<std::int32_t, std::int32_t, std::uint64_t, double, double>>;
// The derived times are kept along with tempo and tick, and the doubles are compared exactly, so
// loading has to arrive at the very same values as single inserts.
TempoRows Rows(const CTempoMap& map) {
    TempoRows rows;
    for (int i = 0; i < map.GetEntryCount(); ++i) {
        const CTempoEntry& e = *map.GetEntry(i);
        rows.emplace_back(e.tempo, e.tick, e.time, e.seconds, e.microseconds);
    }
    return rows;
}

// Loading takes the entries read in one go; the map must end as inserting
// them one at a time would leave it, whatever their order and repeats.
TEST(TempoMapPersist, LoadingEqualsInsertingEachEntryInTurn) {
    std::mt19937 rng(20);
    // Up to 12 entries share 9 possible ticks, so repeats are frequent, and a list may also be
    // empty, which leaves the opening entry as it was.
    std::uniform_int_distribution<int> count(0, 12), step(0, 8), tempo(1, 30000);
    auto randomEntries = [&] {
        std::vector<std::pair<std::int32_t, std::int32_t>> entries(count(rng));
        for (auto& [t, tick] : entries) {
            t = tempo(rng);
            tick = step(rng) * 480;  // repeats, tick 0 among them
        }
        return entries;
    };
    for (int round = 0; round < 200; ++round) {
        const auto first = randomEntries();
        const auto second = randomEntries();
        FakeTimeServer loaded;
        // Version 2 entries are added to those of version 0 and do not clear them: a tick found
        // just in the first list survives. The other map therefore gets both lists in the same
        // order, since at a shared tick the later entry wins.
        ASSERT_EQ(LoadInto(loaded.tempo(),
                           TempoChunk(TempoV0(3, 0, 1, {32, 64, 128}, first), 3, TempoV2(second))),
                  S_OK);
        FakeTimeServer inserted;
        for (const auto& list : {first, second})
            for (auto [t, tick] : list)
                ASSERT_TRUE(inserted.tempo().InsertEntry(nullptr, PersistedEntry(t, tick), nullptr));
        ASSERT_EQ(Rows(loaded.tempo()), Rows(inserted.tempo())) << "round " << round;
    }
}

TEST(TempoMapPersist, UnknownVersionsOfTheBodyRoutines) {
    FakeTimeServer server;
    auto s = persist_test::MemoryStream();
    CPersistDDX ddx(s.Get(), TRUE, TRUE);
    // The number is one past the newest version. A body routine refuses what it does not know,
    // whereas a whole chunk of that version is skipped when a map is loaded.
    EXPECT_EQ(server.tempo().Persist(0x10120003, &ddx), E_PERSIST_UNKNOWNVERSION);
    CTempoEntry e;
    EXPECT_EQ(CTempoMap::PersistEntry(1, &ddx, &e), E_PERSIST_UNKNOWNVERSION);
    EXPECT_EQ(server.meter().Persist(0x100d0001, &ddx), E_PERSIST_UNKNOWNVERSION);
}

// An entry takes seven bytes. The key is passed as a two's complement byte, so -7 is written as
// 0xF9 and -2 as 0xFE.
Image MeterEntryBytes(std::uint32_t measure, std::uint8_t beats, std::uint8_t code,
                      std::uint8_t key) {
    return Bytes().u32(measure).u8(beats).u8(code).u8(key).data();
}

TEST(MeterMapPersist, GoldenBytesAndRoundTripOfTheByteFields) {
    FakeTimeServer server;
    EXPECT_EQ(Saved(server.meter()),
              Chunk(0x100d0000, Bytes().u32(1).append(MeterEntryBytes(1, 4, 2, 0)).data()));

    CMeterEntry e;
    e.measure = 3;
    e.beats = 7;
    e.denominatorCode = 3;
    e.key = -7;
    ASSERT_TRUE(server.meter().InsertEntry(e));
    e.measure = 5;
    // 127 is the largest number of beats that a signed byte can carry.
    e.beats = 127;
    e.denominatorCode = 4;
    e.key = 7;
    ASSERT_TRUE(server.meter().InsertEntry(e));
    const Image expected = Chunk(0x100d0000, Bytes()
                                                 .u32(3)
                                                 .append(MeterEntryBytes(1, 4, 2, 0))
                                                 .append(MeterEntryBytes(3, 7, 3, 0xF9))
                                                 .append(MeterEntryBytes(5, 127, 4, 7))
                                                 .data());
    EXPECT_EQ(Saved(server.meter()), expected);

    FakeTimeServer loaded;
    ASSERT_EQ(LoadInto(loaded.meter(), expected), S_OK);
    ASSERT_EQ(loaded.meter().GetEntryCount(), 3);
    EXPECT_EQ(loaded.meter().GetEntry(1)->key, -7);
    EXPECT_EQ(loaded.meter().GetEntry(2)->beats, 127);
    EXPECT_EQ(loaded.meter().GetEntry(2)->key, 7);
    // startTick follows from the meters of the entries before it, so equality here also covers the
    // beats and codes read for entries 0 and 1.
    EXPECT_EQ(loaded.meter().GetEntry(2)->startTick, server.meter().GetEntry(2)->startTick);

    // A first entry of the file replaces the initial 4/4.
    FakeTimeServer waltz;
    ASSERT_EQ(
        LoadInto(waltz.meter(),
                 Chunk(0x100d0000, Bytes().u32(1).append(MeterEntryBytes(1, 3, 2, 0xFE)).data())),
        S_OK);
    ASSERT_EQ(waltz.meter().GetEntryCount(), 1);
    EXPECT_EQ(waltz.meter().GetEntry(0)->beats, 3);
    EXPECT_EQ(waltz.meter().GetEntry(0)->key, -2);
}

TEST(MeterMapPersist, DamagedImagesAreRefused) {
    // 0x80 is -128 once the beats byte is taken as signed, and 0x80000000 turns negative as a
    // 32-bit measure. Measures count from 1, so 0 is refused. The highest code that loads is 11,
    // which makes 12 the first one refused.
    struct {
        const char* what;
        Image entry;
    } bad[] = {
        {"beats 0", MeterEntryBytes(2, 0, 2, 0)},
        {"beats -128", MeterEntryBytes(2, 0x80, 2, 0)},
        {"code 12", MeterEntryBytes(2, 4, 12, 0)},
        {"code 255", MeterEntryBytes(2, 4, 255, 0)},
        {"measure 0", MeterEntryBytes(0, 4, 2, 0)},
        {"measure beyond the signed range", MeterEntryBytes(0x80000000u, 4, 2, 0)},
    };
    for (const auto& c : bad) {
        FakeTimeServer server;
        // The good entry comes first and the bad one second. Entries are taken over as they pass,
        // so a refused load leaves the three beats of the good one and does not bring back the
        // initial 4/4.
        const Image image = Chunk(
            0x100d0000, Bytes().u32(2).append(MeterEntryBytes(1, 3, 2, 0)).append(c.entry).data());
        EXPECT_EQ(LoadInto(server.meter(), image), STG_E_DOCFILECORRUPT) << c.what;
        ASSERT_EQ(server.meter().GetEntryCount(), 1) << c.what;  // what came before stays
        EXPECT_EQ(server.meter().GetEntry(0)->beats, 3) << c.what;
    }

    FakeTimeServer server;
    EXPECT_EQ(LoadInto(server.meter(),
                       Chunk(0x100d0000,
                             Bytes().u32(0xFFFFFFFF).append(MeterEntryBytes(1, 4, 2, 0)).data())),
              STG_E_READFAULT);

    FakeTimeServer source;
    CMeterEntry e;
    e.measure = 9;
    e.beats = 5;
    ASSERT_TRUE(source.meter().InsertEntry(e));
    const Image whole = Saved(source.meter());
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        FakeTimeServer target;
        EXPECT_TRUE(FAILED(LoadInto(target.meter(), Image(whole.begin(), whole.begin() + cut))))
            << cut;
    }
}

using MeterRows = std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                         std::int32_t, std::int32_t, std::int32_t>>;
// Start tick, ticks per beat and ticks per measure are derived values; comparing them too shows
// that loading recalculates as inserting does.
MeterRows Rows(const CMeterMap& map) {
    MeterRows rows;
    for (int i = 0; i < map.GetEntryCount(); ++i) {
        const CMeterEntry& e = *map.GetEntry(i);
        rows.emplace_back(e.measure, e.beats, e.denominatorCode, e.key, e.startTick,
                          e.ticksPerBeat, e.ticksPerMeasure);
    }
    return rows;
}

TEST(MeterMapPersist, LoadingEqualsInsertingEachEntryInTurn) {
    std::mt19937 rng(21);
    // Nine possible measures for up to 12 unsorted entries mean that loading has to sort them and
    // settle repeats just as single inserts do.
    std::uniform_int_distribution<int> count(0, 12), measure(1, 9), beats(1, 7), code(0, 4),
        key(-7, 7);
    for (int round = 0; round < 200; ++round) {
        std::vector<CMeterEntry> entries(count(rng));
        Bytes body;
        body.u32(static_cast<std::uint32_t>(entries.size()));
        for (CMeterEntry& e : entries) {
            e.measure = measure(rng);
            e.beats = beats(rng);
            e.denominatorCode = code(rng);
            e.key = key(rng);
            // The image takes the entries in the order in which the other map gets them below,
            // since with a repeated measure the order decides which entry remains.
            body.append(MeterEntryBytes(U(e.measure), static_cast<std::uint8_t>(e.beats),
                                        static_cast<std::uint8_t>(e.denominatorCode),
                                        static_cast<std::uint8_t>(e.key)));
        }
        FakeTimeServer loaded;
        ASSERT_EQ(LoadInto(loaded.meter(), Chunk(0x100d0000, body.data())), S_OK);
        FakeTimeServer inserted;
        for (const CMeterEntry& e : entries)
            ASSERT_TRUE(inserted.meter().InsertEntry(e));
        ASSERT_EQ(Rows(loaded.meter()), Rows(inserted.meter())) << "round " << round;
    }
}

// Entries changed in place are held to what the file can carry, so that a
// saved project always loads again.
TEST(MeterMapPersist, InPlaceChangesStillSaveLoadably) {
    FakeTimeServer server;
    // GetEntry hands out a pointer into the map, so the writes below go around InsertEntry and the
    // values stand unchecked until the map is saved.
    CMeterEntry* e = server.meter().GetEntry(0);
    e->beats = 300;
    e->denominatorCode = 20;
    const Image saved = Saved(server.meter());
    // Saving holds beats to 127 and the code to 11. Merely cut to one byte, 300 would come back as
    // 44, and a code of 20 would make the whole image count as damaged.
    EXPECT_EQ(saved,
              Chunk(0x100d0000, Bytes().u32(1).append(MeterEntryBytes(1, 127, 11, 0)).data()));
    FakeTimeServer loaded;
    EXPECT_EQ(LoadInto(loaded.meter(), saved), S_OK);
}

}  // namespace
