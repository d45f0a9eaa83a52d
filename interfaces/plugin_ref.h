// PlugInRef: how an effects chain and its callers describe one plug-in slot: the record an
// insertion is made from and a slot's report. A fixed 188-byte layout without pointers (its
// offsets are part of the contract); `version` tells which fields the filler meant: 1 up to
// `bypassed`, 3 also `instanceId` and `adapterCreated`, 4 also `rackSynth` and `synthAsEffect`.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/system/text.h"

struct PlugInRef {
    std::uint32_t version;
    CLSID clsid;
    char name[128];  // ANSI, NUL-terminated
    std::uint32_t words[2];
    std::uint32_t bypassed;
    GUID instanceId;  // GUID_NULL asks the chain to find or make one
    std::uint32_t adapterCreated;
    std::uint32_t rackSynth;
    std::uint32_t synthAsEffect;
};
static_assert(sizeof(PlugInRef) == 188);
static_assert(offsetof(PlugInRef, clsid) == 4 && offsetof(PlugInRef, name) == 20 &&
              offsetof(PlugInRef, words) == 148 && offsetof(PlugInRef, bypassed) == 156 &&
              offsetof(PlugInRef, instanceId) == 160 && offsetof(PlugInRef, adapterCreated) == 176 &&
              offsetof(PlugInRef, rackSynth) == 180 && offsetof(PlugInRef, synthAsEffect) == 184);

// Prepares a record at level 3: no class, no name, no instance identifier, the words and flags
// of levels 1 and 3 cleared. The level-4 fields are left as they are. Returns the record.
inline PlugInRef* InitPlugInRefEx(PlugInRef* ref) {
    ref->version = 1;
    ref->clsid = GUID_NULL;
    std::memset(ref->name, 0, sizeof ref->name);
    ref->words[0] = 0;
    ref->words[1] = 0;
    ref->bypassed = 0;
    ref->instanceId = GUID_NULL;
    ref->adapterCreated = 0;
    ref->version = 3;
    return ref;
}

// Prepares a record at level 1: no class, an empty name, the two words and the bypass flag
// cleared. The instance identifier and the three fields after it are left as they are.
inline PlugInRef* InitPlugInRef(PlugInRef* ref) {
    ref->version = 1;
    ref->clsid = GUID_NULL;
    ref->name[0] = 0;
    ref->words[0] = 0;
    ref->words[1] = 0;
    ref->bypassed = 0;
    return ref;
}

// A level-1 record with the instance identifier and the three fields after it cleared too, at
// level 4.
inline PlugInRef* InitPlugInRefKind4(PlugInRef* ref) {
    InitPlugInRef(ref);
    ref->instanceId = GUID_NULL;
    ref->adapterCreated = 0;
    ref->rackSynth = 0;
    ref->synthAsEffect = 0;
    ref->version = 4;
    return ref;
}

// Writes the part of a record a plug-in lookup fills: the class, the name in the ANSI code page
// (cut to 127 bytes, the rest of the field zeroed so the last byte is always 0) and both words
// after it set to 1. The version and the slot fields stay as the caller set them.
inline void FillPlugInRefEntry(PlugInRef* ref, const CLSID& clsid, std::u16string_view name) {
    ref->clsid = clsid;
    const std::string ansi = platform::text::toAnsi(name);
    const std::size_t n = std::min(ansi.size(), sizeof ref->name - 1);
    std::memcpy(ref->name, ansi.data(), n);
    std::memset(ref->name + n, 0, sizeof ref->name - n);
    ref->words[0] = 1;
    ref->words[1] = 1;
}

// The name of a record as UTF-16, read up to its terminator or the end of the field.
inline std::u16string PlugInRefName(const PlugInRef& ref) {
    const char* end = static_cast<const char*>(std::memchr(ref.name, 0, sizeof ref.name));
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - ref.name) : sizeof ref.name;
    return platform::text::fromAnsi(std::string_view(ref.name, n));
}
