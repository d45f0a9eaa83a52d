// The audio engine's two time links. CAudTimeAdvise is the time sink the
// engine reports its sample clock to while the audio clock drives playback;
// CAudTimeMaster is the time source the engine asks while another clock
// drives it. The engine holds one of each at a time, handed over by the
// sequencer's transport. Called on the engine's own threads.
#pragma once

#include <cstdint>

class CAudTimeAdvise {
public:
    // Playback started at a sample position.
    virtual void OnAudioStart(std::int32_t position) = 0;
    // The engine's position moved: sample position, offset to add, and two
    // values that the sink may ignore.
    virtual void OnAudioPosition(std::int32_t position, std::int32_t offset, std::int32_t value1,
                                 std::int32_t value2) = 0;
    virtual void OnAudioNotify(std::int32_t value) = 0;
    // The recording count-in has played out.
    virtual void OnCountInEnd() = 0;
    // The engine is ready: a start held back by the latch may go on.
    virtual void OnStartLatchRelease() = 0;

protected:
    ~CAudTimeAdvise() = default;
};

class CAudTimeMaster {
public:
    // The clock's position, its increment per period, and its units per
    // second.
    virtual std::uint32_t GetTimePosition() = 0;
    virtual std::uint32_t GetTimeIncrement() = 0;
    virtual std::uint32_t GetTimeUnitsPerSecond() = 0;

protected:
    ~CAudTimeMaster() = default;
};
