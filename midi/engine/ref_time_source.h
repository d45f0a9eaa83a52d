// The play position and millisecond clock that the audio layer reads while
// the sequencer engine runs: the current project's now time in samples, and
// milliseconds that follow the project's clock source (time code lead under
// SMPTE, the play position under the audio clock while audio or synths take
// part, else the program's high-resolution clock). Installed into the audio
// layer with the transport and removed with it.
// Threads: called on the audio layer's threads; reads the current project
// through its atomic pointer.
#pragma once

#include <cstdint>

#include "interfaces/aud_time_link.h"

class CSeq;

class CRefTimeSource final : public CAudTimeMaster {
public:
    // The current project's now time in samples at its time server's rate;
    // 0 without a current project.
    std::int32_t GetPlayPosition();
    std::int32_t GetClockMsec();

    // The audio layer reads the source through the time-master slots: the
    // position, then the millisecond clock, then the sample rate.
    std::uint32_t GetTimePosition() override;
    std::uint32_t GetTimeIncrement() override;
    std::uint32_t GetTimeUnitsPerSecond() override;
};

CRefTimeSource& RefTimeSource();
