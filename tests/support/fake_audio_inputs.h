// The audio side's inputs as the track inputs read them: two devices of two inputs each, "Card A"
// (In 1, In 2) and "Card B" (In 3, In 4). Registered while it lives.
#pragma once

#include <string>

#include "midi/ports/port_enum.h"

namespace vexil_test {

class FakeAudioInputs final : public IAudioInputSource {
public:
    FakeAudioInputs() { SetAudioInputSource(this); }
    ~FakeAudioInputs() { SetAudioInputSource(nullptr); }
    FakeAudioInputs(const FakeAudioInputs&) = delete;
    FakeAudioInputs& operator=(const FakeAudioInputs&) = delete;

    std::int32_t GetInputChannelCount() override { return 4; }
    std::u16string GetInputChannelName(std::int32_t c) override { return u"In " + std::u16string(1, u'1' + c); }
    std::int32_t GetConfigInputCount() override { return 2; }
    std::u16string GetConfigInputName(std::int32_t i) override { return i == 0 ? u"Card A" : u"Card B"; }
    std::int32_t GetConfigIndexOfChannel(std::int32_t c) override { return c / 2; }
};

}  // namespace vexil_test
