// Test double of the sequencer host the MIDI core calls back: records the live input handed to
// its thru entry and answers the conversions with fixed values. The thru entry runs on the
// core's timer thread, so the record is guarded.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "interfaces/seq_core.h"

namespace vexil_test {

class FakeSeqHost final : public ISeqHost {
public:
    void SnapFramesToSixteenth(std::int32_t* frames, std::int32_t* ticks) override {
        if (ticks != nullptr) *ticks = frames != nullptr ? *frames : 0;
    }
    std::int32_t GetDelayToNextFrame(std::int32_t ticks, std::int32_t* frames) override {
        if (frames != nullptr) *frames = ticks;
        return 0;
    }
    void EchoMidiInput(std::uint32_t message, std::uint32_t inputDevice) override {
        std::lock_guard<std::mutex> hold(mutex_);
        echoed_.emplace_back(message, inputDevice);
    }
    std::uint32_t GetTickTime(std::int32_t ticks) override { return static_cast<std::uint32_t>(ticks); }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> Echoed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return echoed_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> echoed_;
};

}  // namespace vexil_test
