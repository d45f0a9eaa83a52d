// The MIDI core's fixture with a loopback sync input opened and started on top of the core's
// default output, for the slave-mode tests: bytes injected on that input reach the core as an
// external clock or time-code source would send them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/midi/devices.h"
#include "tests/midi/seq_core_fixture.h"

namespace seq_core_test {

class SyncInputTest : public SeqCoreTest {
protected:
    void SetUp() override {
        SeqCoreTest::SetUp();
        platform::midi::LoopbackOptions options;
        options.name = u"Sync In";
        pair_ = platform::midi::AddLoopbackPair(std::move(options));
        ASSERT_EQ(core_->InOpen(&in_, static_cast<std::uint32_t>(pair_)), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->InStart(in_), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        core_->InStop(in_);
        core_->InClose(in_);
        SeqCoreTest::TearDown();
        platform::midi::RemoveAddedLoopbackPairs();
    }

    // Puts bytes on the sync input without moving the clock.
    void inject(const std::vector<std::uint8_t>& bytes) {
        platform::midi::InjectLoopbackInput(pair_, bytes.data(), bytes.size());
    }

    std::size_t pair_ = 0;
    HMIDIIN in_{};
};

}  // namespace seq_core_test
