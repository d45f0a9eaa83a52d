// A level source for meter tests: answers the format, levels and maximum records the test
// sets, keeps its ballistics settings, counts its resets and references. Owned by the test (Release only counts).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/graph/vu_meter.h"

namespace vexil_test {

// Answers a meter's callers from plain public fields, with no audio behind it. A test fills the
// format, levels and maxima, directly or through SetChannels and SetAll, and the getters copy them
// out. Calls in the other direction leave traces: counters for polls, resets and references, and
// text lines for the ballistics.
class FakeVUMeter final : public IVUMeter {
public:
    explicit FakeVUMeter(int channels = 2) { SetChannels(channels); }

    // Also discards earlier levels and maxima, so call it before SetAll. With 0 channels the
    // format says 0, yet one record is still kept.
    void SetChannels(int channels) {
        format.nChannels = static_cast<std::uint16_t>(channels);
        levels.assign(static_cast<std::size_t>(std::max(channels, 1)), VUMeterLevel{-1e30f, -1e30f, -1e30f});
        maxima = levels;
    }
    // Every channel: peak, RMS and hold; the maximum record's peak is `max`.
    void SetAll(float peak, float rms, float hold, float max) {
        for (VUMeterLevel& l : levels) l = VUMeterLevel{peak, rms, hold};
        // The maximum fills both the peak and hold places. SetAll(-6, -12, -3, 0) gives levels of
        // {-6, -12, -3} and maxima of {0, -12, 0}.
        for (VUMeterLevel& l : maxima) l = VUMeterLevel{max, rms, max};
    }

    HRESULT QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Nothing is deleted at zero. The count starts at 0, so balanced use brings it back to 0,
    // which a test can check for leaks.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT SetFlags(std::uint32_t f) override {
        flags = f;
        return S_OK;
    }
    HRESULT GetFlags(std::uint32_t* f) override {
        if (!f) return E_POINTER;
        *f = flags;
        return S_OK;
    }
    HRESULT SetChangeThreshold(float) override { return S_OK; }
    HRESULT GetChangeThreshold(float*) override { return E_NOTIMPL; }
    // The ballistics and hold settings, kept in order as "rms a r", "peak a r", "hold ms", "fall ms".
    HRESULT SetHoldTime(std::uint32_t ms) override { return Keep("hold", {ms}); }
    HRESULT SetHoldFallRate(std::uint32_t ms) override { return Keep("fall", {ms}); }
    HRESULT SetPeakBallistics(std::uint32_t a, std::uint32_t r) override { return Keep("peak", {a, r}); }
    HRESULT SetRmsBallistics(std::uint32_t a, std::uint32_t r) override { return Keep("rms", {a, r}); }
    HRESULT GetFormat(WAVEFORMATEX* out) override {
        // The null check comes before the chosen result, so a null pointer gives E_POINTER even
        // when a failure is set. A result other than S_OK leaves the output untouched.
        if (!out) return E_POINTER;
        if (formatResult != S_OK) return formatResult;
        *out = format;
        return S_OK;
    }
    HRESULT GetLevels(std::int32_t count, VUMeterLevel* out) override {
        // Counted before the result is looked at, so failed polls are included.
        ++polls;
        if (levelsResult != S_OK) return levelsResult;
        copyOut(levels, count, out);
        return S_OK;
    }
    // Neither counted as a poll nor affected by levelsResult.
    HRESULT GetAccumulatedLevels(std::int32_t count, VUMeterLevel* out) override {
        copyOut(maxima, count, out);
        return S_OK;
    }
    HRESULT ResetLevels() override {
        // Only the count changes; the levels stay as the test set them, so a later poll still
        // returns them.
        ++levelResets;
        return S_OK;
    }
    HRESULT ResetAccumulated() override {
        ++maxResets;
        return S_OK;
    }

    WAVEFORMATEX format{};
    std::vector<VUMeterLevel> levels;
    std::vector<VUMeterLevel> maxima;
    HRESULT formatResult = S_OK;
    HRESULT levelsResult = S_OK;
    std::uint32_t flags = 0;
    int refs = 0;
    int polls = 0;
    int levelResets = 0;
    int maxResets = 0;
    std::vector<std::string> settings;

private:
    // Builds one line per call, the name followed by its values: SetRmsBallistics(10, 300) adds
    // "rms 10 300".
    HRESULT Keep(const char* what, std::initializer_list<std::uint32_t> values) {
        std::string line = what;
        for (std::uint32_t v : values)
            line += " " + std::to_string(v);
        settings.push_back(line);
        return S_OK;
    }
    // Callers may ask for more channels than there are records. With two records and a count of 4,
    // entries 0 and 1 are copied and 2 and 3 get the -1e30 floor. The output needs room for count
    // entries; a count of 0 or less writes nothing.
    static void copyOut(const std::vector<VUMeterLevel>& from, std::int32_t count, VUMeterLevel* out) {
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = i < static_cast<std::int32_t>(from.size()) ? from[static_cast<std::size_t>(i)]
                                                                : VUMeterLevel{-1e30f, -1e30f, -1e30f};
    }
};

}  // namespace vexil_test
