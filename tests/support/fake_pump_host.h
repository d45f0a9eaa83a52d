// A project for the playback pump built by hand: tracks of the scheduler's
// fake project with one stream each, always playing, no effects, chase or
// resets, a tick a sample. For stress tests and benchmarks that only need
// windows pumped. One thread sets it up; the pump reads it.
#pragma once

#include <memory>
#include <vector>

#include "midi/engine/playback_pump.h"
#include "tests/support/fake_play_project.h"

namespace vexil_test {

class FakePumpHost final : public IPumpHost {
public:
    // A track on the port with an empty stream.
    FakePlayStream* AddTrack(std::int32_t port) {
        const auto n = static_cast<std::int32_t>(tracks.size());
        tracks.push_back(std::make_unique<FakePlayTrack>(n + 1, n, port));
        streams.push_back(std::make_unique<FakePlayStream>(tracks.back().get()));
        project.tracks.push_back(tracks.back().get());
        return streams.back().get();
    }

    IPlayProject* GetPlayProject() override { return &project; }
    bool TakeReprepare() override { return false; }
    bool IsFresh() override { return false; }
    void ClearFresh() override {}
    bool IsPlaying() override { return true; }
    bool ChaseOn() override { return false; }
    bool ResetsAtStop() override { return false; }
    std::int32_t GetNowTick() override { return 0; }
    std::int32_t GetEndTick() override { return 0; }
    void UpdatePortRouting() override {}
    std::int32_t GetTrackStreamCount(IPlayTrack*) override { return 1; }
    IPlayStream* GetTrackStream(IPlayTrack* track, std::int32_t) override {
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].get() == track)
                return streams[i].get();
        return nullptr;
    }
    void RouteTrack(IPlayTrack*, bool) override {}
    void LocateAutomation(std::int32_t) override {}
    bool HasMfxOnMidiTracks() override { return false; }
    std::int32_t TicksToSamples(std::int32_t tick) override { return tick; }
    std::int32_t SamplesToTicks(std::int64_t samples) override {
        return static_cast<std::int32_t>(samples);
    }

    FakePlayProject project;
    std::vector<std::unique_ptr<FakePlayTrack>> tracks;
    std::vector<std::unique_ptr<FakePlayStream>> streams;
};

}  // namespace vexil_test
