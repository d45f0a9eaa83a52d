// The marker map: positions of the three marker kinds through tempo changes,
// ordering (insertion after equal times, a stable sort), searches, SMPTE
// rescaling, automatic names, the project pitch, copies and the range edits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/time/xtime.h"
#include "tests/model/time_builders.h"
#include "tests/support/fake_time_server.h"

namespace {

using model_test::Tempo;
using vexil_test::FakeTimeMapProject;

// Marker positions count 1/65536 of a tick, so whole ticks are multiplied by this on the way in
// and divided by it on the way out.
constexpr std::int64_t kMarkerTick = 65536;

// Gives the stored form of a musical time, which is the raw value of a CXTime and not a plain tick
// count: for tick 960 it is 0xFFFF000003C00000, whose low half is 960 * 65536. Expected values for
// musical markers have to pass through here too.
std::int64_t MusicalTime(std::int64_t ticks) {
    return static_cast<std::int64_t>(CXTime(nullptr, ticks * kMarkerTick).GetRawValue());
}

// The unit of `time` follows `kind`: whole ticks for a musical marker, frames for an SMPTE-locked
// one, samples for an absolute one. Only ticks are converted, since frames and samples are stored
// as given. The default pitch of -1 means none.
CMarker Marker(const char16_t* name, std::int32_t kind, std::int64_t time,
               std::int32_t pitch = -1) {
    CMarker m;
    m.name = name;
    m.kind = kind;
    m.time = kind == CMarker::kMusical ? MusicalTime(time) : time;
    m.pitch = pitch;
    return m;
}

// A project at 120 BPM, 30 fps, 44100 Hz with an empty marker map.
class MarkerMapTest : public ::testing::Test {
protected:
    // Tempo is given in hundredths of a BPM. At 120 BPM half a second is one beat, so tick 960,
    // frame 15 and sample 22050 name the same position, and one frame is 64 ticks. The expected
    // numbers in these tests rest on that.
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(12000, 0)));
        map = CMarkerMap::Create(&project);
        ASSERT_NE(map, nullptr);
    }
    // The map goes first, because it works out positions through the server that the project hands
    // it.
    void TearDown() override {
        CMarkerMap::Delete(map);
        server->Release();
    }

    std::vector<std::u16string> Names(const CMarkerMap& m) const {
        std::vector<std::u16string> names;
        for (int i = 0; i < m.GetCount(); ++i)
            names.push_back(m.GetMarker(i)->name.str());
        return names;
    }
    // Gives positions in whole ticks, rounded to the nearest by adding half a tick before the
    // division. Frames and samples seldom fall exactly on a tick, and plain truncation would turn
    // 1419.97 into 1419.
    std::vector<std::int64_t> Ticks(const CMarkerMap& m) const {
        std::vector<std::int64_t> ticks;
        for (int i = 0; i < m.GetCount(); ++i)
            ticks.push_back((m.GetMarkerTicks(*m.GetMarker(i)) + kMarkerTick / 2) / kMarkerTick);
        return ticks;
    }
    // Unlike MusicalTime, this position is tied to the fixture's server, and so to its tempo.
    CXTime At(std::int64_t ticks) { return CXTime(server, ticks * kMarkerTick); }

    // Declared before `project`, whose initializer takes this pointer; members are initialized in
    // declaration order.
    CTimeServer* server = CTimeServer::Create();
    FakeTimeMapProject project{server};
    CMarkerMap* map = nullptr;
};

// Places the three kinds on one tick, halves the tempo and checks that only the derived positions
// move. Half a second is 960 ticks at 120 BPM but 480 at 60 BPM, so the frame and sample markers
// now come before the musical one, while their stored 15 and 22050 stay as they were.
TEST_F(MarkerMapTest, KindsKeepTheirOwnUnitThroughATempoChange) {
    ASSERT_TRUE(map->AddMarker(Marker(u"bars", CMarker::kMusical, 960)));
    ASSERT_TRUE(map->AddMarker(Marker(u"frames", CMarker::kSmpteLocked, 15)));   // 0.5 s
    ASSERT_TRUE(map->AddMarker(Marker(u"samples", CMarker::kAbsolute, 22050)));  // 0.5 s
    EXPECT_EQ(Ticks(*map), (std::vector<std::int64_t>{960, 960, 960}));

    ASSERT_TRUE(server->GetTempoMap()->Reset(nullptr, Tempo(6000, 0)));
    // The order was right for the old tempo, so the map is sorted again before it is read by
    // index. The two markers that tie at 480 keep their earlier order.
    map->Sort();
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"frames", u"samples", u"bars"}));
    EXPECT_EQ(Ticks(*map), (std::vector<std::int64_t>{480, 480, 960}));
    EXPECT_EQ(map->GetMarker(1)->time, 22050);
    EXPECT_EQ(map->GetMarker(0)->time, 15);

    // Storing a time keeps the marker's kind: 1 s at 60 BPM is tick 960.
    struct {
        std::int32_t kind;
        std::int64_t stored;
    } cases[] = {{CMarker::kMusical, MusicalTime(960)},
                 {CMarker::kSmpteLocked, 30},
                 {CMarker::kAbsolute, 44100},
                 {7, 1234}};  // an unknown kind stores nothing
    for (const auto& c : cases) {
        CMarker m;
        m.kind = c.kind;
        // A starting value that no known kind would compute for this position, so the unknown
        // kind's row can show that the field was left alone.
        m.time = 1234;
        map->SetMarkerTime(&m, At(960));
        EXPECT_EQ(m.time, c.stored) << c.kind;
    }
}

// Markers a, b, d and f all stand at tick 960 with very different stored numbers (a raw musical
// time, 15 and 22050). The order c, a, b, d, f, e therefore shows that insertion compares derived
// positions, and that a new marker goes behind those already at its time.
TEST_F(MarkerMapTest, MarkersAtEqualTimesKeepTheOrderTheyWereAddedIn) {
    ASSERT_TRUE(map->AddMarker(Marker(u"a", CMarker::kMusical, 960)));
    ASSERT_TRUE(map->AddMarker(Marker(u"b", CMarker::kSmpteLocked, 15)));
    ASSERT_TRUE(map->AddMarker(Marker(u"c", CMarker::kMusical, 0)));
    ASSERT_TRUE(map->AddMarker(Marker(u"d", CMarker::kAbsolute, 22050)));
    ASSERT_TRUE(map->AddMarker(Marker(u"e", CMarker::kMusical, 1920)));
    ASSERT_TRUE(map->AddMarker(Marker(u"f", CMarker::kMusical, 960)));
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"c", u"a", u"b", u"d", u"f", u"e"}));
}

// Times 1, 2, 0, 1 (a, x, y, b): a gap-halving shell sort would move b
// before a; the sort keeps a before b.
TEST_F(MarkerMapTest, SortIsStable) {
    // Sizing the map first and filling the slots with the sort flag off is what gets markers into
    // it out of order; AddMarker would have placed them by time.
    ASSERT_TRUE(map->SetCount(4));
    const std::pair<const char16_t*, std::int64_t> unsorted[] = {
        {u"a", 1}, {u"x", 2}, {u"y", 0}, {u"b", 1}};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(map->SetMarker(
            i, Marker(unsorted[i].first, CMarker::kMusical, unsorted[i].second * 100), false));
    map->Sort();
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"y", u"a", u"b", u"x"}));

    // Re-sorting through SetMarker, after a time change.
    CMarker moved = *map->GetMarker(3);
    // x moves from tick 200 to 100 and now ties with a and b. It was last before the sort, so it
    // stays behind them.
    moved.time = MusicalTime(100);
    ASSERT_TRUE(map->SetMarker(3, moved, true));
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"y", u"a", u"b", u"x"}));
    // Index 3 is still x, because the sort before left it there. At tick 50 it falls between y at
    // 0 and a at 100.
    moved.time = MusicalTime(50);
    ASSERT_TRUE(map->SetMarker(3, moved, true));
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"y", u"x", u"a", u"b"}));
    // Four markers make 3 the last valid index. Index 4 and a negative index are refused through
    // the return value, and GetMarker answers with null.
    EXPECT_FALSE(map->SetMarker(4, moved, true));
    EXPECT_FALSE(map->RemoveMarker(-1));
    EXPECT_EQ(map->GetMarker(4), nullptr);
}

// The position search gives the last marker at or before a position, so tick 200 finds r at index
// 2 and not q, and 1/65536 of a tick less falls back to p. It also gives 0 when nothing qualifies,
// before the first marker or in an empty map, so a result of 0 does not prove that a marker is
// there.
TEST_F(MarkerMapTest, FindsMarkersAtOrBeforeAPositionAndEqualMarkers) {
    EXPECT_EQ(map->FindMarkerAtOrBefore(1000 * kMarkerTick), 0);  // empty
    for (auto [name, tick] : {std::pair{u"p", 100}, {u"q", 200}, {u"r", 200}, {u"s", 300}})
        ASSERT_TRUE(map->AddMarker(Marker(name, CMarker::kMusical, tick)));
    struct {
        std::int64_t at;
        int index;
    } positions[] = {{50 * kMarkerTick, 0},  {100 * kMarkerTick, 0},    {200 * kMarkerTick - 1, 0},
                     {200 * kMarkerTick, 2}, {250 * kMarkerTick, 2},    {300 * kMarkerTick, 3},
                     {-kMarkerTick, 0},      {1000000 * kMarkerTick, 3}};
    for (const auto& c : positions)
        EXPECT_EQ(map->FindMarkerAtOrBefore(c.at), c.index) << c.at;

    // FindMarker wants name, kind, time and pitch to match. q and r share tick 200, so the search
    // cannot stop at the first marker with the right time; it has to go through the whole group.
    EXPECT_EQ(map->FindMarker(Marker(u"r", CMarker::kMusical, 200)), 2);
    EXPECT_EQ(map->FindMarker(Marker(u"q", CMarker::kMusical, 200)), 1);
    EXPECT_EQ(map->FindMarker(Marker(u"q", CMarker::kMusical, 200, 4)), -1);  // pitch differs
    EXPECT_EQ(map->FindMarker(Marker(u"q", CMarker::kSmpteLocked, 200)), -1);
    EXPECT_EQ(map->FindMarker(Marker(u"s", CMarker::kMusical, 300)), 3);
    EXPECT_EQ(map->FindMarker(Marker(u"z", CMarker::kMusical, 400)), -1);
    // The new marker lands in front of the others, which checks a match at index 0, the result
    // furthest from the -1 given for no match.
    ASSERT_TRUE(map->AddMarker(Marker(u"zero", CMarker::kMusical, 0)));
    EXPECT_EQ(map->FindMarker(Marker(u"zero", CMarker::kMusical, 0)), 0);
}

// The arguments are the old rate, the new rate, an offset added before scaling and one subtracted
// after it. Frame 300 goes from 30 to 25 fps as 300 * 25 / 30 = 250. The result is a flag and not
// a count: it is 1 although two markers change.
TEST_F(MarkerMapTest, RescalesOnlySmpteLockedMarkers) {
    ASSERT_TRUE(map->AddMarker(Marker(u"bars", CMarker::kMusical, 960)));
    ASSERT_TRUE(map->AddMarker(Marker(u"frames", CMarker::kSmpteLocked, 300)));
    ASSERT_TRUE(map->AddMarker(Marker(u"early", CMarker::kSmpteLocked, 10)));
    ASSERT_TRUE(map->AddMarker(Marker(u"samples", CMarker::kAbsolute, 441000)));
    // Looks a marker up by name, so the checks do not depend on its index. The -1 for a missing
    // name cannot be taken for a rescaled time, since those stop at 0.
    auto time = [&](const char16_t* name) {
        for (int i = 0; i < map->GetCount(); ++i)
            if (map->GetMarker(i)->name == name)
                return map->GetMarker(i)->time;
        return std::int64_t{-1};
    };

    EXPECT_EQ(map->RescaleSmpteMarkers(30.0, 25.0, 0, 0), 1);
    EXPECT_EQ(time(u"frames"), 250);
    EXPECT_EQ(time(u"early"), 8);  // 8.33 + 0.5, truncated
    EXPECT_EQ(time(u"bars"), MusicalTime(960));
    EXPECT_EQ(time(u"samples"), 441000);

    // (250 + 25) * 30/25 + 0.5 - 100 = 230; (8 + 25) * 1.2 + 0.5 - 100 < 0.
    EXPECT_EQ(map->RescaleSmpteMarkers(25.0, 30.0, 25, 100), 1);
    EXPECT_EQ(time(u"frames"), 230);
    // 33 * 1.2 + 0.5 - 100 is about -60, and a frame below zero is held at 0.
    EXPECT_EQ(time(u"early"), 0);
    EXPECT_EQ(map->RescaleSmpteMarkers(30.0, 30.0, 0, 0), 0);
    // A rate of 0 would zero every frame: nothing changes.
    EXPECT_EQ(map->RescaleSmpteMarkers(0.0, 30.0, 0, 0), 0);
    EXPECT_EQ(map->RescaleSmpteMarkers(30.0, 0.0, 0, 0), 0);
    EXPECT_EQ(time(u"frames"), 230);
}

// A display rebuilds its list of markers when the change count moved: every operation that
// changes the map moves it, and one that changes nothing leaves it.
TEST_F(MarkerMapTest, TheChangeCountMovesWithEveryChangeOnly) {
    ASSERT_TRUE(map->AddMarker(Marker(u"A", CMarker::kMusical, 960)));
    ASSERT_TRUE(map->AddMarker(Marker(u"S", CMarker::kSmpteLocked, 30)));
    struct Case {
        const char* what;
        std::function<void()> run;
        bool changes;
    };
    const std::vector<Case> cases{
        {"set a marker", [&] { map->SetMarker(0, Marker(u"B", CMarker::kMusical, 960), false); }, true},
        {"set an index out of range", [&] { map->SetMarker(9, Marker(u"B", CMarker::kMusical, 0), false); }, false},
        {"add", [&] { map->AddMarker(Marker(u"C", CMarker::kMusical, 1920)); }, true},
        {"remove", [&] { map->RemoveMarker(2); }, true},
        {"remove out of range", [&] { map->RemoveMarker(9); }, false},
        {"rescale SMPTE markers", [&] { map->RescaleSmpteMarkers(30.0, 25.0, 0, 0); }, true},
        {"rescale to the same rate", [&] { map->RescaleSmpteMarkers(25.0, 25.0, 0, 0); }, false},
        {"the project key", [&] { map->SetProjectPitch(-1); }, true},
        {"paste", [&] { map->PasteRange(map, 0, 1, 0, true); }, true},
        {"cut a range holding a marker", [&] { map->CutRange(nullptr, 100 * kMarkerTick, 5000 * kMarkerTick, false, nullptr); }, true},
        {"resize", [&] { map->SetCount(1); }, true},
    };
    for (const Case& c : cases) {
        const std::uint32_t before = map->GetChangeCount();
        c.run();
        // Only a difference is asked for, so an operation that moves the count by more than one
        // still passes.
        EXPECT_EQ(map->GetChangeCount() != before, c.changes) << c.what;
    }
    // No later row touched the pitch set above, and -1, none, is accepted as a project pitch.
    EXPECT_EQ(map->GetProjectPitch(), -1);
}

// The name is a letter and a number. MakeAutoName raises the number and NextNameLetter moves to
// the next letter and starts the numbers over, but only once the current letter has been used.
TEST_F(MarkerMapTest, AutomaticNamesAdvanceByLetterAndWrapAfterZ) {
    CString name;
    map->MakeAutoName(nullptr);  // ignored
    // Still A1, so the call with a null pointer did not use up a number.
    map->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A1");
    map->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A2");
    map->NextNameLetter();
    map->NextNameLetter();  // no B name yet: stays at B
    map->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"B1");
    // B plus 24 letters is Z. A name has to be made on each pass, or the next letter step would
    // have no effect.
    for (int i = 0; i < 24; ++i) {
        map->NextNameLetter();
        map->MakeAutoName(&name);
    }
    EXPECT_EQ(name.str(), u"Z1");
    // After Z the letters start again at A and the numbers at 1, so A1 comes up a second time:
    // automatic names do not stay unique for ever.
    map->NextNameLetter();
    map->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A1");
}

// Pitch classes count semitones up from A, so C is 3 and G# is 11; a value outside 0 to 11 has an
// empty name, as -1 does. The key counts sharps as positive and flats as negative, and one step is
// a fifth, or 7 semitones from C: the pitch is (3 + 7 * key) modulo 12, brought into 0 to 11. Key
// 2 gives 17, so 5 (D); key -3 gives -18, so 6 (D#).
TEST(MarkerPitch, PitchClassNamesAndTheProjectPitchFromTheKey) {
    struct {
        std::int32_t pitch;
        const char16_t* name;
    } names[] = {{-1, u""}, {0, u"A"}, {1, u"A#"}, {3, u"C"}, {11, u"G#"}, {12, u""}, {-7, u""}};
    for (const auto& c : names) {
        CMarker m;
        m.pitch = c.pitch;
        EXPECT_EQ(GetPitchClassName(m).str(), c.name) << c.pitch;
    }

    struct {
        std::int32_t key, pitch;
    } keys[] = {{0, 3},  {1, 10}, {2, 5},   {3, 0},   {4, 7},   {5, 2},  {6, 9},
                {7, 4},  {-1, 8}, {-2, 1},  {-3, 6},  {-4, 11}, {-5, 4}, {-6, 9},
                {-7, 2}, {12, 3}, {-13, 8}, {127, 4}, {-128, 7}};  // beyond seven: round the circle
    for (const auto& c : keys) {
        CTimeServer* server = CTimeServer::Create();
        // The key is written before the map is created, so that it is in place when the map
        // derives its project pitch. A server of its own for each row keeps one key from reaching
        // the next.
        server->GetMeterMap()->GetEntry(0)->key = c.key;
        FakeTimeMapProject project(server);
        CMarkerMap* map = CMarkerMap::Create(&project);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetProjectPitch(), c.pitch) << c.key;
        CMarkerMap::Delete(map);
        server->Release();
    }
}

// A clone takes the markers and the project pitch but starts its automatic names afresh, while
// Swap exchanges the name state along with the markers. Neither moves a map to another server.
TEST_F(MarkerMapTest, ClonesAndSwapsKeepTheirProjects) {
    CString name;
    map->MakeAutoName(&name);
    map->NextNameLetter();
    ASSERT_TRUE(map->AddMarker(Marker(u"frames", CMarker::kSmpteLocked, 15, 5)));
    ASSERT_TRUE(map->AddMarker(Marker(u"bars", CMarker::kMusical, 1920)));

    CTimeServer* slow = CTimeServer::Create();
    ASSERT_TRUE(slow->GetTempoMap()->Reset(nullptr, Tempo(6000, 0)));
    FakeTimeMapProject slowProject(slow);
    CMarkerMap* clone = map->Clone(&slowProject);
    ASSERT_NE(clone, nullptr);
    // Differs compares what is stored, not where it falls: the maps count as equal although frame
    // 15 is tick 960 in one and 480 in the other. The name state is not compared either, since the
    // original is at B here and the clone still at A.
    EXPECT_EQ(clone->Differs(*map), 0);
    EXPECT_EQ(clone->GetProjectPitch(), map->GetProjectPitch());
    EXPECT_EQ(clone->GetTimeServer(), static_cast<ITimeServer*>(slow));
    EXPECT_EQ(Ticks(*clone), (std::vector<std::int64_t>{480, 1920}));  // 0.5 s at 60 BPM
    clone->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A1");

    CMarker changed = *clone->GetMarker(0);
    changed.pitch = 6;
    ASSERT_TRUE(clone->SetMarker(0, changed, false));
    EXPECT_EQ(clone->Differs(*map), 1);
    // One marker is left in the clone against two in the original, so after the swap the counts
    // show which contents went where.
    ASSERT_TRUE(clone->RemoveMarker(0));
    EXPECT_EQ(clone->Differs(*map), 1);

    // Swapping exchanges markers and name state; each map keeps its server.
    map->Swap(*clone);
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(clone->GetCount(), 2);
    EXPECT_EQ(map->GetTimeServer(), static_cast<ITimeServer*>(server));
    EXPECT_EQ(clone->GetTimeServer(), static_cast<ITimeServer*>(slow));
    // The clone had made A1, so the map that took over its state goes on with A2. The clone now
    // holds the original's state, letter B with no name made yet, and gives B1.
    map->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"A2");
    clone->MakeAutoName(&name);
    EXPECT_EQ(name.str(), u"B1");
    // The clone reads its tempo from `slow`, so it is deleted before that server is released.
    CMarkerMap::Delete(clone);
    slow->Release();
}

// Adds four markers at ticks 0, 960, 1920 and 3840, with all three kinds among them, so that a
// range edit has to shift ticks, frames and samples alike. `clip` belongs to the same project,
// which makes positions in both maps comparable.
class MarkerRangeTest : public MarkerMapTest {
protected:
    void SetUp() override {
        MarkerMapTest::SetUp();
        ASSERT_TRUE(map->AddMarker(Marker(u"A", CMarker::kMusical, 0)));
        ASSERT_TRUE(map->AddMarker(Marker(u"B", CMarker::kSmpteLocked, 15)));  // tick 960
        ASSERT_TRUE(map->AddMarker(Marker(u"C", CMarker::kAbsolute, 44100)));  // tick 1920
        ASSERT_TRUE(map->AddMarker(Marker(u"D", CMarker::kMusical, 3840)));
        clip = CMarkerMap::Create(&project);
        ASSERT_NE(clip, nullptr);
    }
    void TearDown() override {
        // The clip uses the server too, so it goes before the base class releases that.
        CMarkerMap::Delete(clip);
        MarkerMapTest::TearDown();
    }
    CMarkerMap* clip = nullptr;
};

// The range includes its start and leaves out its end: B at 960 is taken and D at 3840 is not.
// Times are counted from the range start in the marker's own unit, so C at tick 1920 becomes 960,
// or sample 22050.
TEST_F(MarkerRangeTest, CopyTakesTheMarkersInTheRangeRelativeToItsStart) {
    int held = -1;
    ASSERT_EQ(map->CopyRange(clip, 960 * kMarkerTick, 3840 * kMarkerTick, &held), 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(Names(*clip), (std::vector<std::u16string>{u"B", u"C"}));
    EXPECT_EQ(Ticks(*clip), (std::vector<std::int64_t>{0, 960}));
    EXPECT_EQ(clip->GetMarker(0)->kind, CMarker::kSmpteLocked);
    EXPECT_EQ(clip->GetMarker(0)->time, 0);
    EXPECT_EQ(clip->GetMarker(1)->time, 22050);
    EXPECT_EQ(map->GetCount(), 4);

    // A range without markers is still a success, with a return value of 1; `held` is what tells
    // the two cases apart.
    ASSERT_EQ(map->CopyRange(clip, 100 * kMarkerTick, 900 * kMarkerTick, &held), 1);
    EXPECT_EQ(held, 0);
    CMarkerMap* empty = CMarkerMap::Create(&project);
    ASSERT_EQ(empty->CopyRange(clip, 0, 10000 * kMarkerTick, &held), 1);
    EXPECT_EQ(held, 0);
    CMarkerMap::Delete(empty);
}

// The cut is 2880 - 500 = 2380 ticks long, so D slides from 3840 to 1460. In the clip B should
// stand at 960 - 500 = 460 ticks, which is 7.19 frames; it is stored as 7, tick 448. C is stored
// in samples, which are fine enough to keep 1420.
TEST_F(MarkerRangeTest, CutWithSlideMovesLaterMarkersEarlier) {
    int held = -1;
    // The marker in force at the range start goes into the clip at 0.
    ASSERT_EQ(map->CutRange(clip, 500 * kMarkerTick, 2880 * kMarkerTick, true, &held), 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(Names(*clip), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // B keeps its kind, so it lands on a whole frame: 7 frames for 460 ticks.
    EXPECT_EQ(Ticks(*clip), (std::vector<std::int64_t>{0, 448, 1420}));
    EXPECT_EQ(clip->GetMarker(1)->time, 7);
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"A", u"D"}));
    EXPECT_EQ(Ticks(*map), (std::vector<std::int64_t>{0, 3840 - 2380}));

    // Without a destination and without slide; an empty range holds nothing.
    ASSERT_EQ(map->CutRange(nullptr, 1400 * kMarkerTick, 1500 * kMarkerTick, false, &held), 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"A"}));
    ASSERT_EQ(map->CutRange(nullptr, 10 * kMarkerTick, 20 * kMarkerTick, true, &held), 1);
    EXPECT_EQ(held, 0);
}

// A stands at 0, inside the range. It is copied to the clip and counts as held, yet it also stays
// in the map, while B is removed.
TEST_F(MarkerRangeTest, CutKeepsTheFirstMarkerOfTheMap) {
    int held = -1;
    ASSERT_EQ(map->CutRange(clip, 0, 1000 * kMarkerTick, false, &held), 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(Names(*clip), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"A", u"C", u"D"}));
}

// The arguments after the source are the position, the number of copies and the length of one
// copy. Two copies of 480 from tick 960 cover 960 to 1920, and here the end belongs to the range,
// unlike in copy and cut. The second y is due at 1440 + 192 = 1632, or 25.5 frames, and rounds up
// to 26.
TEST_F(MarkerRangeTest, PasteReplacesOrShiftsAndRepeats) {
    ASSERT_TRUE(clip->AddMarker(Marker(u"x", CMarker::kMusical, 0)));
    ASSERT_TRUE(clip->AddMarker(Marker(u"y", CMarker::kSmpteLocked, 3)));  // tick 192

    ASSERT_EQ(map->PasteRange(clip, 960 * kMarkerTick, 2, 480 * kMarkerTick, false), 1);
    // B (960) and C (1920, at the end of the range) are replaced.
    EXPECT_EQ(Names(*map), (std::vector<std::u16string>{u"A", u"x", u"y", u"x", u"y", u"D"}));
    // y stays SMPTE-locked: its second copy lands on frame 26 (tick 1664).
    EXPECT_EQ(Ticks(*map), (std::vector<std::int64_t>{0, 960, 1152, 1440, 1664, 3840}));

    // With shifting on, nothing is replaced: D, standing exactly at the paste position, moves by
    // 960 to tick 4800 and makes room for x and y.
    ASSERT_EQ(map->PasteRange(clip, 3840 * kMarkerTick, 1, 960 * kMarkerTick, true), 1);
    EXPECT_EQ(Ticks(*map), (std::vector<std::int64_t>{0, 960, 1152, 1440, 1664, 3840, 4032, 4800}));
    EXPECT_EQ(map->GetMarker(7)->name.str(), u"D");

    // Pasting a map into itself takes its markers as they were.
    CMarkerMap* self = CMarkerMap::Create(&project);
    ASSERT_TRUE(self->AddMarker(Marker(u"s", CMarker::kMusical, 10)));
    // One marker at tick 10 gives copies at 100 + 10 and 150 + 10. Were the source read while it
    // is being changed, the copy at 110 could be picked up by the second pass.
    ASSERT_EQ(self->PasteRange(self, 100 * kMarkerTick, 2, 50 * kMarkerTick, true), 1);
    EXPECT_EQ(Ticks(*self), (std::vector<std::int64_t>{10, 110, 160}));
    CMarkerMap::Delete(self);
    EXPECT_EQ(map->PasteRange(nullptr, 0, 1, 1, false), 0);
}

}  // namespace
