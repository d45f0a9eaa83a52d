// Pitch markers: creation and identity, and the pitch in force at a sample
// position (the project pitch before the first pitch marker, markers without
// a pitch skipped).
#include <gtest/gtest.h>

#include <cstdint>

#include "model/time/marker_map.h"
#include "model/time/pitch_markers.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "tests/support/fake_time_server.h"

namespace {

using platform::com::ComPtr;
using vexil_test::FakeTimeMapProject;

// Positions count 44100 samples to the second, so AtSeconds(4, 7) lands on sample 176400. The
// tests pass a pitch of -1 for a marker that has none.
CMarker AtSeconds(std::int64_t seconds, std::int32_t pitch) {
    CMarker m;
    m.kind = CMarker::kAbsolute;
    m.time = seconds * 44100;
    m.pitch = pitch;
    return m;
}

class PitchMarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        map = CMarkerMap::Create(&project);  // key C: project pitch 3
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(CreatePitchMarkers(nullptr, markers.ReleaseAndGetAddressOf(), map), S_OK);
    }
    // The pitch object was created over the map, so it is let go before the map is deleted, and
    // the time server's reference goes last.
    void TearDown() override {
        markers.Reset();
        CMarkerMap::Delete(map);
        server->Release();
    }
    std::int32_t PitchAt(std::int32_t samples) {
        // No test expects -99, so a call that reports S_OK without writing a pitch still fails the
        // comparison.
        std::int32_t pitch = -99;
        EXPECT_EQ(markers->GetPitchAt(samples, &pitch), S_OK);
        return pitch;
    }

    // The server must stay declared above the project, whose initialiser reads the pointer.
    CTimeServer* server = CTimeServer::Create();
    FakeTimeMapProject project{server};
    CMarkerMap* map = nullptr;
    ComPtr<IPitchMarkers> markers;
};

TEST_F(PitchMarkersTest, CreationAndIdentity) {
    markers->AddRef();
    // The count is back at 1 because the fixture's ComPtr holds the only other reference.
    EXPECT_EQ(markers->Release(), 1u);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(markers->QueryInterface(IID_PPV_ARGS(unknown.ReleaseAndGetAddressOf())), S_OK);
    // COM identity requires the same IUnknown pointer whichever interface is asked, hence the
    // comparison as plain addresses.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(markers.Get()));
    ComPtr<IPitchMarkers> again;
    EXPECT_EQ(unknown->QueryInterface(IID_PPV_ARGS(again.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(again.Get(), markers.Get());
    void* out = nullptr;
    EXPECT_EQ(markers->QueryInterface(platform::com::uuidof<ITimeConvert>(), &out), E_NOINTERFACE);
    EXPECT_EQ(markers->QueryInterface(platform::com::uuidof<IUnknown>(), nullptr), E_POINTER);
    EXPECT_EQ(CreatePitchMarkers(nullptr, nullptr, map), E_POINTER);
    EXPECT_EQ(markers->GetPitchAt(0, nullptr), E_POINTER);
}

TEST_F(PitchMarkersTest, WithoutPitchMarkersEveryPositionHasTheProjectPitch) {
    for (std::int32_t samples : {0, 44100, -44100, INT32_MAX})
        EXPECT_EQ(PitchAt(samples), 3) << samples;
    // A marker without a pitch changes nothing on either side of it: samples 0 and 88200 both keep
    // the project pitch 3.
    ASSERT_TRUE(map->AddMarker(AtSeconds(1, -1)));
    EXPECT_EQ(PitchAt(0), 3);
    EXPECT_EQ(PitchAt(88200), 3);
}

TEST_F(PitchMarkersTest, ThePitchInForceSkipsMarkersWithoutOne) {
    ASSERT_TRUE(map->AddMarker(AtSeconds(1, 5)));
    ASSERT_TRUE(map->AddMarker(AtSeconds(2, -1)));
    ASSERT_TRUE(map->AddMarker(AtSeconds(4, 7)));
    ASSERT_TRUE(map->AddMarker(AtSeconds(4, -1)));
    // The markers lie at samples 44100, 88200 and, twice, 176400. Sample 132300 is past the plain
    // marker at 88200, so the search goes back to the 5 at 44100; at 176400 the plain marker must
    // not hide the 7 that shares its time.
    struct {
        std::int32_t samples;
        std::int32_t pitch;
    } cases[] = {
        {0, 3},          // before the first marker, though it has a pitch
        {44099, 3},      //
        {44100, 5},      // at it
        {3 * 44100, 5},  // past a marker without pitch
        {4 * 44100 - 1, 5},
        {4 * 44100, 7},  // the pitch marker and the plain one at the same time
        {INT32_MAX, 7},
        {-1, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PitchAt(c.samples), c.pitch) << c.samples;
}

}  // namespace
