// CachedTime: a time value together with a cached copy of it in its other
// form (seconds for a tick time, ticks for a seconds time), so that code
// reading many positions per repaint or edit converts each only once after
// it changed. Embedded by value in the sequence containers and the envelope
// drawing caches; one thread at a time, like the time values it holds.
//
// It belongs with the clips pane's helpers but lives here, beside CXTime,
// because it holds two of them and the project's containers embed it.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"

class CachedTime {
public:
    // Forms that Get can be asked for.
    enum : int { kSeconds = 0, kTicks = 1 };

    // Tick 0, no converter; the cache is stale.
    CachedTime() = default;
    // `ticks` whole ticks, bound to the converter; the cache is stale.
    CachedTime(ITimeConvert* converter, std::int32_t ticks);

    // Binds the converter (a converter already bound stays bound without a
    // new reference) and marks the record fresh and the cache stale; the
    // value itself is unchanged.
    void Init(ITimeConvert* converter) {
        value.SetConverter(converter);
        fresh = 1;
        dirty = 1;
    }
    // Binds the converter; the flags stay.
    void SetConverter(ITimeConvert* converter);
    // Stores a time: takes its converter only when none is bound, copies its
    // 8 bytes and marks the cache stale.
    CachedTime& Set(const CXTime& time) {
        fresh = 0;
        dirty = 1;
        if (&time != &value)
            value = time;
        return *this;
    }
    // The time in a form: the value itself when it has that form, else the
    // cached copy, converted again first when stale. Ticks are the value's
    // UTicks; seconds are those of the value's nearest sample position.
    CXTime Get(int form) const;

    const CXTime& GetValue() const { return value; }
    bool IsFresh() const { return fresh != 0; }
    bool IsDirty() const { return dirty != 0; }

private:
    CXTime value;
    std::uint8_t fresh = 1;          // set by Init, cleared by Set
    mutable std::uint8_t dirty = 1;  // cache no longer matches value
    // The 8 bytes of the value in its other form. Only the value holds a
    // reference to the converter; the cache is read through the same one.
    mutable std::uint64_t cache = 0xFFFF000000000000ULL;
};
