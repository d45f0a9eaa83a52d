// What the tempo and meter maps need of the sequencer engine: whether it plays
// the project a map belongs to, the tempo and speed it runs at, and the meter
// entry it holds while a count-in plays. The engine implements it and
// registers it at start-up; the maps call it on the user-interface thread
// (edits) and on the play thread (positions during a count-in).
#pragma once

#include <cstdint>

struct ITimeServer;

class ITempoMapEngine {
public:
    // The time server of the active project; null when no project is active.
    virtual ITimeServer* GetActiveTimeServer() = 0;
    // True while the transport plays.
    virtual bool IsPlaying() = 0;
    // The active project's synchronisation mode (0 = internal clock).
    virtual std::int32_t GetActiveSyncMode() = 0;
    // The active project's current position, as a whole tick.
    virtual std::int32_t GetActiveNowTick() = 0;
    // Gives the MIDI core's timer a tempo in beats per minute times 100.
    virtual void SetCoreTempo(std::int32_t tempo) = 0;
    // Gives the current clock source a playback speed of ratio/64; nothing
    // happens when no clock source is current.
    virtual void SetClockTempoRatio(std::uint32_t ratio) = 0;
    // While a count-in plays: the meter entry index in force where playback
    // started; -1 otherwise.
    virtual std::int32_t GetCountInMeterIndex() = 0;

protected:
    ~ITempoMapEngine() = default;
};
