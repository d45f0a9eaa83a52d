// The plug-in slot record's initialisers on a record that held something else before.
#include "interfaces/plugin_ref.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr std::uint32_t kPlugInRefJunk = 0xABABABABu;

PlugInRef PlugInRefFullOfJunk() {
    PlugInRef ref;
    std::memset(&ref, 0xAB, sizeof ref);
    return ref;
}

// What every initialiser clears: the class, the name's first byte, the two words and the bypass.
void ExpectPlugInRefHeadCleared(const PlugInRef& ref) {
    EXPECT_EQ(ref.clsid, GUID_NULL);
    EXPECT_EQ(ref.name[0], 0);
    EXPECT_EQ(ref.words[0], 0u);
    EXPECT_EQ(ref.words[1], 0u);
    EXPECT_EQ(ref.bypassed, 0u);
}

// A record full of junk after an initialiser, checked for its level and the fields every level clears.
PlugInRef InitialisedPlugInRef(PlugInRef* (*init)(PlugInRef*), std::uint32_t level) {
    PlugInRef ref = PlugInRefFullOfJunk();
    EXPECT_EQ(init(&ref), &ref);
    EXPECT_EQ(ref.version, level);
    ExpectPlugInRefHeadCleared(ref);
    return ref;
}

TEST(PlugInRefRecord, InitialisingClearsLevelsOneAndThreeAndKeepsLevelFour) {
    const PlugInRef ref = InitialisedPlugInRef(&InitPlugInRefEx, 3);
    EXPECT_EQ(ref.instanceId, GUID_NULL);
    const char zeros[sizeof ref.name] = {};
    EXPECT_EQ(std::memcmp(ref.name, zeros, sizeof zeros), 0);
    EXPECT_EQ(ref.adapterCreated, 0u);
    EXPECT_EQ(ref.rackSynth, kPlugInRefJunk);
    EXPECT_EQ(ref.synthAsEffect, kPlugInRefJunk);
}

TEST(PlugInRefRecord, LevelOneClearsTheHeadAndKeepsTheInstanceAndItsFields) {
    const GUID junkInstance = PlugInRefFullOfJunk().instanceId;
    const PlugInRef ref = InitialisedPlugInRef(&InitPlugInRef, 1);
    // Only the first name byte: the rest is whatever it was.
    EXPECT_EQ(static_cast<unsigned char>(ref.name[1]), 0xABu);
    EXPECT_EQ(ref.instanceId, junkInstance);
    EXPECT_NE(ref.instanceId, GUID_NULL);
    EXPECT_EQ(ref.adapterCreated, kPlugInRefJunk);
    EXPECT_EQ(ref.rackSynth, kPlugInRefJunk);
    EXPECT_EQ(ref.synthAsEffect, kPlugInRefJunk);
}

TEST(PlugInRefRecord, KindFourAlsoClearsTheInstanceAndItsFields) {
    const PlugInRef ref = InitialisedPlugInRef(&InitPlugInRefKind4, 4);
    EXPECT_EQ(ref.instanceId, GUID_NULL);
    EXPECT_EQ(ref.adapterCreated, 0u);
    EXPECT_EQ(ref.rackSynth, 0u);
    EXPECT_EQ(ref.synthAsEffect, 0u);
}

}  // namespace
