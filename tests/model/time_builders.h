// Times and tempo/meter map entries as the model tests build them.
#pragma once

#include <bit>
#include <cstdint>

#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"

namespace model_test {

// UTicks of one quarter note.
constexpr std::int64_t kQuarter = CXTime::kUTicksPerQuarter;

// A time in seconds form whose stored value is the double itself, exactly as
// an event keeps it (no rounding through samples), optionally bound to a
// converter.
inline CXTime Sec(double s, ITimeConvert* conv = nullptr) {
    CXTime t(conv, std::int64_t{0});
    t.SetRawValue(std::bit_cast<std::uint64_t>(s));
    return t;
}

inline CTempoEntry Tempo(std::int32_t tempo, std::int32_t tick) {
    CTempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    return e;
}

inline CMeterEntry Meter(std::int32_t measure, std::int32_t beats, std::int32_t code,
                         std::int32_t key = 0) {
    CMeterEntry e;
    e.measure = measure;
    e.beats = beats;
    e.denominatorCode = code;
    e.key = key;
    return e;
}

}  // namespace model_test
