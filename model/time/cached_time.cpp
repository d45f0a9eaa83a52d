#include "model/time/cached_time.h"

#include <bit>

CachedTime::CachedTime(ITimeConvert* converter, std::int32_t ticks)
    : value(converter, ticks), cache(converter, std::int32_t{0}) {}

void CachedTime::Init(ITimeConvert* converter) {
    value.SetConverter(converter);
    cache.SetConverter(converter);
    fresh = 1;
    dirty = 1;
}

void CachedTime::SetConverter(ITimeConvert* converter) {
    value.SetConverter(converter);
    cache.SetConverter(converter);
}

CachedTime& CachedTime::Set(const CXTime& time) {
    fresh = 0;
    dirty = 1;
    if (&time != &value)
        value = time;
    if (cache.GetConverter() != value.GetConverter())
        cache.SetConverter(value.GetConverter());
    return *this;
}

CXTime CachedTime::Get(int form) const {
    const bool wantTicks = form == kTicks;
    if (value.IsTickForm() == wantTicks)
        return value;
    if (dirty) {
        if (wantTicks) {
            cache.SetRawValue(CXTime(nullptr, value.GetTicks64(nullptr)).GetRawValue());
        } else {
            // Seconds of 0 stay when there is no rate to convert with.
            cache.SetRawValue(std::bit_cast<std::uint64_t>(0.0));
            cache.SetSamples(value.GetSamples(nullptr, 0), 0);
        }
        dirty = 0;
    }
    return cache;
}
