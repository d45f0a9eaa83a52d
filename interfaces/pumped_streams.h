// IPumpedStreams: the playback pump as the recording pass sees it. Streams
// being recorded into are also played (so that the player hears what was
// already recorded in earlier loop passes); the pump reads them from its
// own thread. Implemented by the MIDI engine and registered at start-up;
// called on the user-interface thread.
#pragma once

#include <cstdint>

class CStream;

class IPumpedStreams {
public:
    // Set while the project's streams are not to be handed to the pump.
    virtual bool IsPumpBypassed() = 0;
    // Starts playing the stream from `tick`; false when the pump refused it.
    virtual bool AddPumpedStream(CStream* stream, std::int32_t tick) = 0;
    // Stops playing the stream (before it is destroyed); a stream the pump
    // does not hold is ignored.
    virtual void RemovePumpedStream(CStream* stream) = 0;
    // Brings every pumped stream's read position to `tick`.
    virtual void FlushPumpedStreams(std::int32_t tick) = 0;

protected:
    ~IPumpedStreams() = default;
};
