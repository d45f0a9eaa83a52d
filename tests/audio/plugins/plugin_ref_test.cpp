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

TEST(PlugInRefRecord, InitialisingClearsLevelsOneAndThreeAndKeepsLevelFour) {
    PlugInRef ref = PlugInRefFullOfJunk();
    ASSERT_EQ(InitPlugInRefEx(&ref), &ref);
    EXPECT_EQ(ref.version, 3u);
    ExpectPlugInRefHeadCleared(ref);
    EXPECT_EQ(ref.instanceId, GUID_NULL);
    const char zeros[sizeof ref.name] = {};
    EXPECT_EQ(std::memcmp(ref.name, zeros, sizeof zeros), 0);
    EXPECT_EQ(ref.adapterCreated, 0u);
    EXPECT_EQ(ref.rackSynth, kPlugInRefJunk);
    EXPECT_EQ(ref.synthAsEffect, kPlugInRefJunk);
}

TEST(PlugInRefRecord, LevelOneClearsTheHeadAndKeepsTheInstanceAndItsFields) {
    PlugInRef ref = PlugInRefFullOfJunk();
    const GUID junkInstance = ref.instanceId;
    ASSERT_EQ(InitPlugInRef(&ref), &ref);
    EXPECT_EQ(ref.version, 1u);
    ExpectPlugInRefHeadCleared(ref);
    // Only the first name byte: the rest is whatever it was.
    EXPECT_EQ(static_cast<unsigned char>(ref.name[1]), 0xABu);
    EXPECT_EQ(ref.instanceId, junkInstance);
    EXPECT_NE(ref.instanceId, GUID_NULL);
    EXPECT_EQ(ref.adapterCreated, kPlugInRefJunk);
    EXPECT_EQ(ref.rackSynth, kPlugInRefJunk);
    EXPECT_EQ(ref.synthAsEffect, kPlugInRefJunk);
}

TEST(PlugInRefRecord, KindFourAlsoClearsTheInstanceAndItsFields) {
    PlugInRef ref = PlugInRefFullOfJunk();
    ASSERT_EQ(InitPlugInRefKind4(&ref), &ref);
    EXPECT_EQ(ref.version, 4u);
    ExpectPlugInRefHeadCleared(ref);
    EXPECT_EQ(ref.instanceId, GUID_NULL);
    EXPECT_EQ(ref.adapterCreated, 0u);
    EXPECT_EQ(ref.rackSynth, 0u);
    EXPECT_EQ(ref.synthAsEffect, 0u);
}

}  // namespace
