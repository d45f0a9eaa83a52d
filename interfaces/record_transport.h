// IRecordTransport: what the recording pass asks of the transport that
// drives it. Implemented by the MIDI engine's transport and registered at
// start-up; called on the user-interface thread.
#pragma once

#include <cstdint>

class IRecordTransport {
public:
    // Stops playback and recording; with keepPlayThread the play thread
    // stays alive for a quick restart.
    virtual void StopPlayback(bool keepPlayThread) = 0;
    // When a locate is waiting to be carried out: true, with its time in
    // whole ticks. The locate stays pending.
    virtual bool GetPendingLocate(std::int32_t* tick) = 0;

protected:
    ~IRecordTransport() = default;
};
