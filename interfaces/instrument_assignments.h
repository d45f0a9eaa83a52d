// IInstrumentAssignments: which instrument definition a MIDI output port and
// channel use, as the data model needs it for a track's strip. The MIDI
// engine implements it and registers it at start-up; user-interface thread.
#pragma once

#include <cstdint>

class IInstrumentAssignments {
public:
    // The position in the instrument list of the instrument assigned to the
    // port and channel (the default instrument when none is), or -1 when
    // there is no such instrument.
    virtual std::int32_t GetPortInstrumentIndex(std::int32_t port, std::int32_t channel) = 0;

    // The bank-select method used on a port and channel: an override
    // recorded for them, else their instrument's own.
    virtual std::int32_t GetPortInstrumentValue(std::int32_t port, std::int32_t channel) {
        (void)port;
        (void)channel;
        return 0;
    }
    virtual void SetPortInstrumentOverride(std::int32_t port, std::int32_t channel,
                                           std::int32_t method) {
        (void)port;
        (void)channel;
        (void)method;
    }

protected:
    ~IInstrumentAssignments() = default;
};
