// A set of GUIDs ordered by their 16 bytes (the order the synth links use
// to pick a track's first synth).
#pragma once

#include <cstring>
#include <set>

#include "platform/com/guid.h"

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};
using GuidSet = std::set<GUID, GuidLess>;
