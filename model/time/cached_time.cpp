#include "model/time/cached_time.h"

#include <bit>

CachedTime::CachedTime(ITimeConvert* converter, std::int32_t ticks) : value(converter, ticks) {}

void CachedTime::SetConverter(ITimeConvert* converter) {
    value.SetConverter(converter);
}

CXTime CachedTime::Get(int form) const {
    const bool wantTicks = form == kTicks;
    if (value.IsTickForm() == wantTicks)
        return value;
    CXTime other(value);
    if (dirty) {
        if (wantTicks) {
            other.SetRawValue(CXTime(nullptr, value.GetTicks64(nullptr)).GetRawValue());
        } else {
            // Seconds of 0 stay when there is no rate to convert with.
            other.SetRawValue(std::bit_cast<std::uint64_t>(0.0));
            other.SetSamples(value.GetSamples(nullptr, 0), 0);
        }
        cache = other.GetRawValue();
        dirty = 0;
    } else {
        other.SetRawValue(cache);
    }
    return other;
}
