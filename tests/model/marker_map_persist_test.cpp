// The marker map's saved form: golden bytes written by hand, the values a
// reload gives back, and damaged input (unknown kinds, pitches and letters
// out of range, chunks cut short, oversized counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/time/xtime.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeTimeMapProject;

// A chunk: u64 length counting itself, u32 tag, body.
Image Chunk(const Image& body) {
    return Bytes().u64(12 + body.size()).u32(0x100c0000).append(body).data();
}

Image MarkerBytes(std::uint64_t time, std::uint32_t kind, const Image& ansiName,
                  std::int32_t pitch) {
    return Bytes()
        .u64(time)
        .u32(kind)
        .u32(static_cast<std::uint32_t>(ansiName.size() + 1))
        .append(ansiName)
        .u8(0)
        .u32(static_cast<std::uint32_t>(pitch))
        .data();
}

Image Text(std::string_view s) {
    return Bytes().text(s).data();
}

class MarkerMapPersistTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        CTempoEntry e;
        e.tempo = 12000;
        ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, e));
        server->GetMeterMap()->GetEntry(0)->key = -3;  // E flat major: D# (6)
        map = CMarkerMap::Create(&project);
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        CMarkerMap::Delete(map);
        server->Release();
    }

    Image Saved(CMarkerMap& m) {
        auto s = persist_test::MemoryStream();
        EXPECT_EQ(m.Save(s.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(s.Get());
    }
    // Loads into a new map of the same project; the caller deletes it.
    CMarkerMap* Loaded(const Image& bytes, HRESULT* hr) {
        CMarkerMap* m = CMarkerMap::Create(&project);
        *hr = m->Load(persist_test::MemoryStream(bytes).Get());
        return m;
    }

    CTimeServer* server = CTimeServer::Create();
    FakeTimeMapProject project{server};
    CMarkerMap* map = nullptr;
};

TEST_F(MarkerMapPersistTest, GoldenBytesAndReload) {
    EXPECT_EQ(Saved(*map), Chunk(Bytes().u32(6).u32(0).u32(0).u32(0)));

    CString name;
    map->MakeAutoName(&name);
    map->MakeAutoName(&name);
    map->NextNameLetter();
    map->MakeAutoName(&name);  // B1
    CMarker m;
    m.name = u"Fx";
    m.kind = CMarker::kAbsolute;
    m.time = 88200;  // 2 s
    m.pitch = 11;
    ASSERT_TRUE(map->AddMarker(m));
    m.name = u"Caf\u00e9";
    m.kind = CMarker::kSmpteLocked;
    m.time = 45;  // 1.5 s
    m.pitch = 3;
    ASSERT_TRUE(map->AddMarker(m));
    m.name = u"Intro";
    m.kind = CMarker::kMusical;
    m.time = static_cast<std::int64_t>(CXTime(nullptr, std::int64_t{960} * 65536).GetRawValue());
    m.pitch = -1;
    ASSERT_TRUE(map->AddMarker(m));

    const Image expected =
        Chunk(Bytes()
                  .u32(6)  // project pitch
                  .u32(1)  // letter B
                  .u32(1)  // number
                  .u32(3)
                  .append(MarkerBytes(0xFFFF000003C00000ULL, 0, Text("Intro"), -1))
                  .append(MarkerBytes(45, 1, Bytes().text("Caf").u8(0xE9), 3))
                  .append(MarkerBytes(88200, 2, Text("Fx"), 11)));
    EXPECT_EQ(Saved(*map), expected);

    HRESULT hr;
    CMarkerMap* back = Loaded(expected, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(back->Differs(*map), 0);
    EXPECT_EQ(back->GetProjectPitch(), 6);
    EXPECT_EQ(back->GetMarker(1)->name.str(), u"Caf\u00e9");
    EXPECT_EQ(Saved(*back), expected);
    back->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"B2");
    CMarkerMap::Delete(back);

    // Markers are added as read, so a file in any order loads sorted.
    const Image unsorted = Chunk(Bytes()
                                     .u32(6)
                                     .u32(0)
                                     .u32(0)
                                     .u32(2)
                                     .append(MarkerBytes(88200, 2, Text("late"), -1))
                                     .append(MarkerBytes(3, 1, Text("early"), -1)));
    back = Loaded(unsorted, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(back->GetMarker(0)->name.str(), u"early");
    CMarkerMap::Delete(back);
}

// Loading takes the markers read in one go; the map must end as adding them
// one at a time would leave it: in time order across the three kinds, and
// markers at one time in the order they were added.
TEST_F(MarkerMapPersistTest, LoadingEqualsAddingEachMarkerInTurn) {
    std::mt19937 rng(22);
    std::uniform_int_distribution<int> count(0, 12), kind(0, 2), step(0, 5);
    for (int round = 0; round < 100; ++round) {
        Bytes body;
        const int n = count(rng);
        body.u32(6).u32(0).u32(0).u32(static_cast<std::uint32_t>(n));
        CMarkerMap* inserted = CMarkerMap::Create(&project);
        for (int i = 0; i < n; ++i) {
            // Half a second apart at 120 BPM, in each kind's unit: many fall
            // on the same time.
            CMarker m;
            m.kind = kind(rng);
            const int at = step(rng);
            m.time = m.kind == CMarker::kMusical
                         ? static_cast<std::int64_t>(
                               CXTime(nullptr, std::int64_t{at} * 960 * 65536).GetRawValue())
                     : m.kind == CMarker::kSmpteLocked ? at * 15
                                                       : at * 22050;
            const std::string name = "m" + std::to_string(i);
            m.name = CString(platform::text::fromUtf8(name).c_str());
            body.append(MarkerBytes(static_cast<std::uint64_t>(m.time),
                                    static_cast<std::uint32_t>(m.kind), Text(name), -1));
            ASSERT_TRUE(inserted->AddMarker(m));
        }
        HRESULT hr;
        CMarkerMap* loaded = Loaded(Chunk(body.data()), &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(loaded->GetCount(), inserted->GetCount());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(loaded->GetMarker(i)->name.str(), inserted->GetMarker(i)->name.str())
                << "round " << round << " marker " << i;
        }
        CMarkerMap::Delete(loaded);
        CMarkerMap::Delete(inserted);
    }
}

// Values no marker of this program holds load without harm: an unknown kind
// stands at 0 and is saved back as read; pitches and letters out of range
// read as none and as A; a project pitch out of range keeps the key's.
TEST_F(MarkerMapPersistTest, OutOfRangeValuesLoadSafely) {
    const Image file =
        Chunk(Bytes()
                  .u32(40)
                  .u32(30)
                  .u32(4)
                  .u32(3)
                  .append(MarkerBytes(960, 2, Text("a"), 12))
                  .append(MarkerBytes(0x7777, 7, Text("odd"), -2))
                  .append(MarkerBytes(0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF, Text("neg"), 0x7FFFFFFF)));
    HRESULT hr;
    CMarkerMap* m = Loaded(file, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(m->GetCount(), 3);
    EXPECT_EQ(m->GetProjectPitch(), 6);
    for (int i = 0; i < m->GetCount(); ++i)
        EXPECT_EQ(m->GetMarker(i)->pitch, -1) << i;
    // The kinds this program does not know stand at 0, before tick 41.
    EXPECT_EQ(m->GetMarker(0)->name.str(), u"odd");
    EXPECT_EQ(m->GetMarker(0)->kind, 7);
    EXPECT_EQ(m->GetMarker(0)->time, 0x7777);
    EXPECT_EQ(m->GetMarkerTicks(*m->GetMarker(0)), 0);
    EXPECT_EQ(m->GetMarkerTicks(*m->GetMarker(1)), 0);
    EXPECT_EQ(m->GetMarker(2)->name.str(), u"a");
    EXPECT_EQ(m->FindMarker(*m->GetMarker(1)), 1);
    CString name;
    m->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A5");
    m->Sort();
    EXPECT_EQ(m->RescaleSmpteMarkers(30.0, 25.0, 0, 0), 0);

    // Saved again, the unknown kinds keep their stored values.
    CMarkerMap* again = Loaded(Saved(*m), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(again->Differs(*m), 0);
    EXPECT_EQ(again->GetMarker(1)->kind, -1);
    EXPECT_EQ(again->GetMarker(1)->time, -1);
    CMarkerMap::Delete(again);
    CMarkerMap::Delete(m);
}

TEST_F(MarkerMapPersistTest, DamagedChunksFailCleanly) {
    const Image body = Bytes()
                           .u32(6)
                           .u32(0)
                           .u32(1)
                           .u32(2)
                           .append(MarkerBytes(0xFFFF000003C00000ULL, 0, Text("Verse"), 2))
                           .append(MarkerBytes(90, 1, Text("Chorus"), -1));
    const Image whole = Chunk(body);
    HRESULT hr;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // The chunk itself cut short, and a whole chunk whose body is cut.
        CMarkerMap* m = Loaded(Image(whole.begin(), whole.begin() + cut), &hr);
        EXPECT_TRUE(FAILED(hr)) << cut;
        CMarkerMap::Delete(m);
        if (cut < body.size()) {
            m = Loaded(Chunk(Image(body.begin(), body.begin() + cut)), &hr);
            EXPECT_TRUE(FAILED(hr)) << cut;
            EXPECT_LE(m->GetCount(), 2) << cut;
            CMarkerMap::Delete(m);
        }
    }

    // A count far beyond the markers present: what is there loads, then the
    // read fails, with no allocation for the count.
    Image oversized = body;
    oversized[12] = oversized[13] = oversized[14] = oversized[15] = 0xFF;
    CMarkerMap* m = Loaded(Chunk(oversized), &hr);
    EXPECT_EQ(hr, STG_E_READFAULT);
    EXPECT_EQ(m->GetCount(), 2);
    CMarkerMap::Delete(m);

    // A name longer than the chunk.
    m = Loaded(Chunk(Bytes().u32(6).u32(0).u32(0).u32(1).u64(0).u32(0).u32(0x7FFFFFFF).data()),
               &hr);
    EXPECT_EQ(hr, STG_E_READFAULT);
    EXPECT_EQ(m->GetCount(), 0);
    CMarkerMap::Delete(m);
}

TEST_F(MarkerMapPersistTest, RefusesVersionsItDoesNotKnow) {
    auto s = persist_test::MemoryStream();
    CPersistDDX ddx(s.Get(), TRUE, FALSE);
    EXPECT_EQ(map->Persist(0x100c0001, &ddx), E_PERSIST_UNKNOWNVERSION);
    CMarker m;
    EXPECT_EQ(CMarkerMap::PersistMarker(1, &ddx, &m), E_PERSIST_UNKNOWNVERSION);
    EXPECT_TRUE(persist_test::StreamBytes(s.Get()).empty());
}

}  // namespace
