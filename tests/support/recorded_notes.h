// The notes of a stream as (tick, key, duration in ticks), in stream order:
// how recording tests compare what note pairing made of the input.
#pragma once

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"

namespace vexil_test {

struct RecordedNote {
    std::int32_t tick, key, duration;
    bool operator==(const RecordedNote&) const = default;
};

inline std::vector<RecordedNote> RecordedNotes(CStream* stream, ITimeConvert* converter) {
    std::vector<RecordedNote> out;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        CEvent e;
        stream->GetEventAbs(&e, i);
        if (e.GetKind() != CEvent::NOTE)
            continue;
        const auto duration = static_cast<std::int32_t>(e.GetDuration(converter, false).GetTick());
        out.push_back({e.GetTick(), e.GetKey(), duration});
    }
    return out;
}

}  // namespace vexil_test
