// The small records a project keeps beside its tracks: the shuttle's from
// and thru range (rewind and looping), the output switches and port lists,
// the record filter and the channel-to-track assignment of recording.
#pragma once

#include <cstdint>

struct CSeqShuttleProps {
    static constexpr std::int64_t kOneTick = 0x10000;

    std::uint32_t flag1 = 0;  // with flag3: the engine loops from..thru
    std::uint32_t flag2 = 0;  // rewind goes on to from
    std::uint32_t flag3 = 0;
    std::int64_t from = 0;  // UTicks
    std::int64_t thru = kOneTick;

    // Looping needs thru after from.
    void KeepThruAfterFrom() {
        if (flag1 && flag3 && from >= thru)
            thru = from + kOneTick;
    }
};
