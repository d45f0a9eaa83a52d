// The plug-in slot record's initialiser on a record that held something else before.
#include "interfaces/plugin_ref.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PlugInRefRecord, InitialisingClearsLevelsOneAndThreeAndKeepsLevelFour) {
    PlugInRef ref;
    std::memset(&ref, 0xAB, sizeof ref);
    ASSERT_EQ(InitPlugInRefEx(&ref), &ref);
    EXPECT_EQ(ref.version, 3u);
    EXPECT_EQ(ref.clsid, GUID_NULL);
    EXPECT_EQ(ref.instanceId, GUID_NULL);
    const char zeros[sizeof ref.name] = {};
    EXPECT_EQ(std::memcmp(ref.name, zeros, sizeof zeros), 0);
    EXPECT_EQ(ref.words[0], 0u);
    EXPECT_EQ(ref.words[1], 0u);
    EXPECT_EQ(ref.bypassed, 0u);
    EXPECT_EQ(ref.adapterCreated, 0u);
    EXPECT_EQ(ref.rackSynth, 0xABABABABu);
    EXPECT_EQ(ref.synthAsEffect, 0xABABABABu);
}

}  // namespace
