// IAudioBus: a bus of a project's audio graph as the rest of the program
// reaches it through the topology manager: its kind (0 aux, 1 track, 2
// output) and its id, the key of the bus in the topology (a track bus has
// the track's id). Not reference counted: the topology owns its buses, and a
// pointer stays good until the bus is deleted. User-interface thread.
#pragma once

#include <cstdint>

class IAudioBus {
public:
    enum : std::uint32_t {
        kAuxBus = 0,
        kTrackBus = 1,
        kOutputBus = 2,
    };

    virtual std::uint32_t GetKind() = 0;
    virtual std::int32_t GetId() = 0;

protected:
    ~IAudioBus() = default;
};
