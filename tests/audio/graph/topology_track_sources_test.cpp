// A track's source as its own node: found through the track's bus, and its
// sends answering the parameter number that belongs to an aux bus.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_source.h"

namespace {

constexpr std::int32_t kTrack = 7;
constexpr std::int32_t kOtherTrack = 8;

class TopologyTrackSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology_.CreateBus(IAudioBus::kTrackBus, kTrack, 0, &bus), S_OK);
        ASSERT_EQ(topology_.CreateBus(IAudioBus::kTrackBus, kOtherTrack, 0, &bus), S_OK);
        // Aux buses in the order 30, 20, 40: bus 1 is 30.
        for (const std::int32_t id : {30, 20, 40})
            ASSERT_EQ(topology_.CreateBus(IAudioBus::kAuxBus, id, 0, &bus), S_OK);
    }
    // A new output of the track's bus connected to a new input of `bus`;
    // the output's id.
    std::int32_t Send(std::int32_t track, std::int32_t bus) {
        std::int32_t out = 0;
        std::int32_t in = 0;
        EXPECT_EQ(topology_.AddNodeOutput(track, &out), S_OK);
        EXPECT_EQ(topology_.AddNodeInput(bus, &in), S_OK);
        EXPECT_EQ(topology_.Connect(track, out, bus, in), S_OK);
        return out;
    }
    IAudioSource* Source(std::int32_t track) {
        IAudioSource* source = nullptr;
        EXPECT_EQ(topology_.GetTrackAudioSource(track, &source), S_OK);
        return source;
    }

    CTopologyManager topology_;
};

TEST_F(TopologyTrackSourcesTest, ASendsParameterNumberIsTheOutputFeedingTheBus) {
    const std::int32_t toSecond = Send(kTrack, 20);
    const std::int32_t toFirst = Send(kTrack, 30);
    const std::int32_t otherToFirst = Send(kOtherTrack, 30);
    ASSERT_NE(toSecond, toFirst);

    IAudioSource* source = Source(kTrack);
    ASSERT_NE(source, nullptr);
    struct Case {
        std::int32_t bus;  // place in the aux bus order, from 1
        HRESULT status;
        std::uint32_t number;
    } const cases[] = {
        {1, S_OK, static_cast<std::uint32_t>(toFirst)},
        {2, S_OK, static_cast<std::uint32_t>(toSecond)},
        {3, E_FAIL, 0},         // a bus the track does not feed
        {4, E_INVALIDARG, 0},   // no fourth aux bus
        {0, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        std::uint32_t number = 0;
        EXPECT_EQ(source->GetBusParameterNumber(c.bus, &number), c.status);
        EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(source->GetBusParameterNumber(1, nullptr), E_POINTER);

    // Each track answers for its own bus; asking twice gives the same source.
    std::uint32_t number = 0;
    EXPECT_EQ(Source(kOtherTrack)->GetBusParameterNumber(1, &number), S_OK);
    EXPECT_EQ(number, static_cast<std::uint32_t>(otherToFirst));
    EXPECT_EQ(Source(kTrack), source);

    // A send taken away no longer answers.
    ASSERT_EQ(topology_.Disconnect(kTrack, toFirst), S_OK);
    EXPECT_EQ(source->GetBusParameterNumber(1, &number), E_FAIL);
}

TEST_F(TopologyTrackSourcesTest, OnlyATrackBusIsATrackSource) {
    IAudioSource* source = reinterpret_cast<IAudioSource*>(0x1);
    EXPECT_EQ(topology_.GetTrackAudioSource(30, &source), E_FAIL);  // an aux bus
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(topology_.GetTrackAudioSource(99, &source), E_FAIL);
    EXPECT_EQ(topology_.GetTrackAudioSource(kTrack, nullptr), E_POINTER);
}

}  // namespace
