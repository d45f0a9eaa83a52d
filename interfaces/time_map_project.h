// What the tempo and meter maps need of the project whose times they define:
// its time server, and telling it (and its audio side) that tempo-dependent
// times must be worked out again. Implemented by the project sequence; called
// on the user-interface thread.
#pragma once

#include <cstdint>

struct ITimeServer;

class ITimeMapProject {
public:
    virtual ITimeServer* GetTimeServer() = 0;
    // Marks the cached tick and second forms of every container time of the
    // project out of date.
    virtual void InvalidateTimes() = 0;
    // Tells the project's audio side, when it has one, that the tempo map
    // changed from a tick on, so that audio which follows the tempo is
    // re-timed.
    virtual void NotifyAudioTempoChange(std::int32_t fromTick) = 0;

protected:
    ~ITimeMapProject() = default;
};
