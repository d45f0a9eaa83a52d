// ITimePropertyHost: a project's time conversions and time texts in one place
// for the views and commands: measure:beat:tick, SMPTE frames, samples and the
// texts of each, answered through the project's tempo and meter maps. When a
// map is missing the answers are 0 and outputs are left at 0.
// User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/system/win_scalars.h"

struct ITimeServer;

class ITimePropertyHost {
public:
    virtual std::int32_t GetTimebase() = 0;
    // Measures and beats count from 1.
    virtual void MbtToTicks(std::int32_t* tick, std::int32_t measure, std::int32_t beat,
                            std::int32_t tickInBeat) = 0;
    virtual void TicksToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                            std::int32_t* tickInBeat) = 0;
    // Into a buffer of `capacity` units (always terminated); the length, or
    // -1 when cut short.
    virtual int FormatMbt(std::int32_t tick, WCHAR* buffer, std::size_t capacity, bool padBeat) = 0;
    virtual void PrevBeatStart(std::int32_t* out, std::int32_t tick) = 0;
    virtual void NextBeatStart(std::int32_t* out, std::int32_t tick) = 0;
    virtual std::int32_t TicksToFrames(std::int32_t tick, int rounding) = 0;
    virtual std::int32_t FramesToTicks(std::int32_t frames, int rounding) = 0;
    // The project's SMPTE start offset in frames.
    virtual std::int32_t GetSmpteOffset() = 0;
    // The project's SMPTE format code.
    virtual std::uint32_t GetSmpteFormat() = 0;
    virtual void FramesToHmsf(std::int32_t frames, std::int32_t* hours, std::int32_t* minutes,
                              std::int32_t* seconds, std::int32_t* frameField) = 0;
    virtual std::int32_t HmsfToFrames(std::int32_t hours, std::int32_t minutes,
                                      std::int32_t seconds, std::int32_t frames,
                                      bool clampToOffset) = 0;
    virtual std::int32_t SamplesToFrames(std::int64_t samples) = 0;
    // The audio document's sample rate.
    virtual std::int32_t GetSampleRate() = 0;
    virtual double GetFrameRate() = 0;
    virtual std::int32_t TicksToSamples(std::int32_t tick, std::int32_t rate) = 0;
    // Rate 0: the project's sample rate.
    virtual std::int32_t SamplesToTicks(std::int64_t samples, std::int32_t rate) = 0;
    // Whole frames per second of the SMPTE format (30 for 29.97).
    virtual std::int32_t GetFramesPerSecond() = 0;
    // The audio document's folder word.
    virtual std::uint32_t GetAudioDocWord() = 0;
    // The note last received on MIDI input.
    virtual std::int32_t GetLastMidiInNote() = 0;
    virtual void ParseTimeFields(std::u16string_view text, std::int32_t* hours,
                                 std::int32_t* minutes, std::int32_t* seconds,
                                 std::int32_t* frames) = 0;
    virtual void SmpteTextToMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                                std::int32_t* tickInBeat) = 0;
    virtual void ParseMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                          std::int32_t* tickInBeat) = 0;
    virtual ITimeServer* GetTimeServer() = 0;

protected:
    ~ITimePropertyHost() = default;
};
