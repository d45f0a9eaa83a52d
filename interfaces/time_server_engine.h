// What a project's time server needs of the sequencer engine beyond what the
// tempo and meter maps ask: the tempo entry that the transport pins while it
// plays, and a now position of the active project that the engine has not
// taken up yet. The engine implements it and registers it at start-up; time
// servers call it on any thread that converts or reads the now position.
#pragma once

#include <cstdint>

#include "interfaces/tempo_map_engine.h"

class ITimeServerEngine : public ITempoMapEngine {
public:
    // True while the transport's tempo entry override is set; *tempoIndex then
    // receives the index of the active project's tempo entry it holds.
    virtual bool GetTempoEntryOverride(std::int32_t* tempoIndex) = 0;
    // True when the active project's now position was set but the engine has
    // not taken it up yet; *nowUTicks then receives that position.
    virtual bool GetPendingNow(std::int64_t* nowUTicks) = 0;
    // True while the transport holds the meter entry in force where playback
    // started; *meterIndex then receives its index in the active project's
    // meter map. The MIDI-effect host reports that entry alone meanwhile.
    virtual bool GetMeterEntryOverride(std::int32_t* meterIndex) = 0;

protected:
    ~ITimeServerEngine() = default;
};
