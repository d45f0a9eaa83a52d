// IAudioTransport: the audio engine as the sequencer engine drives it. The
// audio layer implements it and registers it with the sequencer side at
// start-up; later transport members (arm, preroll, start, stop, tick service)
// are added here rather than in a second interface. User-interface thread.
#pragma once

#include <cstdint>

class IAudioTransport {
public:
    // Brings the audio layer up with a driver model (32 multimedia wave API,
    // 2000 kernel streaming, 666 ASIO). Results: 0 started; 3 started without
    // a usable device; 10 a component is not registered; 11 an interface is
    // missing; 12 any other failure; 13 out of memory. 0 and 3 are success.
    virtual std::int32_t StartAudioEngine(std::int32_t driverModel) = 0;
    // Counterpart of a successful start; only the last one tears down.
    virtual void StopAudioEngine() = 0;

protected:
    ~IAudioTransport() = default;
};
