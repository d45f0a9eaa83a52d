// A time-property host as a project without tempo or meter maps answers it:
// every conversion gives 0 and leaves its outputs at 0, while the timebase,
// sample rate and frame rates are whatever the test sets (0 by default), so
// that each quantity a conversion divides by can be 0 on its own. Also a
// provider that hands out any host. Test thread only.
#pragma once

#include <cstdint>

#include "interfaces/time_property_host.h"
#include "interfaces/time_property_host_provider.h"

namespace vexil_test {

class FakeTimePropertyHost final : public ITimePropertyHost {
public:
    std::int32_t GetTimebase() override { return timebase; }
    void MbtToTicks(std::int32_t* tick, std::int32_t, std::int32_t, std::int32_t) override {
        Zero(tick);
    }
    void TicksToMbt(std::int32_t, std::int32_t* m, std::int32_t* b, std::int32_t* t) override {
        Zero(m, b, t);
    }
    int FormatMbt(std::int32_t, WCHAR* buffer, std::size_t capacity, bool) override {
        if (buffer && capacity)
            buffer[0] = 0;
        return 0;
    }
    void PrevBeatStart(std::int32_t* out, std::int32_t) override { Zero(out); }
    void NextBeatStart(std::int32_t* out, std::int32_t) override { Zero(out); }
    std::int32_t TicksToFrames(std::int32_t, int) override { return 0; }
    std::int32_t FramesToTicks(std::int32_t, int) override { return 0; }
    std::int32_t GetSmpteOffset() override { return 0; }
    std::uint32_t GetSmpteFormat() override { return 0; }
    void FramesToHmsf(std::int32_t, std::int32_t* h, std::int32_t* m, std::int32_t* s,
                      std::int32_t* f) override {
        Zero(h, m, s, f);
    }
    std::int32_t HmsfToFrames(std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool) override {
        return 0;
    }
    std::int32_t SamplesToFrames(std::int64_t) override { return 0; }
    std::int32_t GetSampleRate() override { return sampleRate; }
    double GetFrameRate() override { return frameRate; }
    std::int32_t TicksToSamples(std::int32_t, std::int32_t) override { return 0; }
    std::int32_t SamplesToTicks(std::int64_t, std::int32_t) override { return 0; }
    std::int32_t GetFramesPerSecond() override { return framesPerSecond; }
    std::uint32_t GetAudioDocWord() override { return 0; }
    std::int32_t GetLastMidiInNote() override { return 0; }
    void ParseTimeFields(std::u16string_view, std::int32_t* h, std::int32_t* m, std::int32_t* s,
                         std::int32_t* f) override {
        Zero(h, m, s, f);
    }
    void SmpteTextToMbt(std::u16string_view, std::int32_t* m, std::int32_t* b,
                        std::int32_t* t) override {
        Zero(m, b, t);
    }
    void ParseMbt(std::u16string_view, std::int32_t* m, std::int32_t* b, std::int32_t* t) override {
        Zero(m, b, t);
    }
    ITimeServer* GetTimeServer() override { return nullptr; }

    std::int32_t timebase = 0;
    std::int32_t sampleRate = 0;
    double frameRate = 0.0;
    std::int32_t framesPerSecond = 0;

private:
    template <class... Out>
    static void Zero(Out*... out) {
        ((out ? void(*out = 0) : void()), ...);
    }
};

class FakeTimeHostProvider final : public ITimePropertyHostProvider {
public:
    explicit FakeTimeHostProvider(ITimePropertyHost* h = nullptr) : host(h) {}
    ITimePropertyHost* GetTimePropertyHost() override { return host; }
    ITimePropertyHost* host;
};

}  // namespace vexil_test
