// A MIDI core on the manual clock whose input is a loopback pair of its own, opened and started,
// with the window layer up: bytes a test plays into the pair reach the core as a keyboard's
// messages would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/midi/devices.h"
#include "platform/system/registry.h"
#include "platform/ui/application.h"
#include "tests/midi/seq_core_fixture.h"

namespace shell_test {

class LoopbackInputTest : public seq_core_test::SeqCoreTest {
protected:
    explicit LoopbackInputTest(std::u16string name) : name_(std::move(name)) {}
    void SetUp() override {
        SeqCoreTest::SetUp();
        ASSERT_TRUE(platform::ui::startApplication());
        platform::registry::reloadFromConfigFolder();
        platform::midi::LoopbackOptions options;
        options.name = name_;
        pair_ = platform::midi::AddLoopbackPair(std::move(options));
        ASSERT_EQ(core_->InOpen(&in_, static_cast<std::uint32_t>(pair_)), MMSYSERR_NOERROR);
        ASSERT_EQ(core_->InStart(in_), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        SeqCoreTest::TearDown();
        platform::midi::RemoveAddedLoopbackPairs();
    }
    void Inject(const std::vector<std::uint8_t>& bytes) {
        platform::midi::InjectLoopbackInput(pair_, bytes.data(), bytes.size());
    }

    std::u16string name_;
    std::size_t pair_ = 0;
    HMIDIIN in_{};
};

}  // namespace shell_test
