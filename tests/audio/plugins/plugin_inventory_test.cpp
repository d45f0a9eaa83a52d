/*
 * Checks a list of plug-ins, each with a class identifier and a display name, that stays sorted by
 * name as entries are added. Adding decides the position and the stored name; the tests then read
 * that order back by index, by a search on the identifier that fills a fixed-layout record, and
 * through the interface the engine uses. Each test builds its own inventory and adds entries out
 * of order, so a passing index shows that sorting took place.
 */
#include "audio/plugins/managers/plugin_inventory.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/guid.h"

namespace {

constexpr GUID kInvA = platform::com::guidOf("0A1B2C3D-1111-2222-3333-445566778899");
constexpr GUID kInvB = platform::com::guidOf("0A1B2C3D-1111-2222-3333-4455667788AA");
constexpr GUID kInvC = platform::com::guidOf("0A1B2C3D-1111-2222-3333-4455667788BB");

std::u16string InvNameAt(const CDxPlugInInventory& inventory, std::size_t i) {
    return inventory.Entries().at(i).name;
}

}  // namespace

TEST(PlugInInventory, NamesSortWithoutCaseAndEqualNamesGoInFront) {
    CDxPlugInInventory inventory;
    EXPECT_EQ(inventory.Add(kInvA, u"beta"), S_OK);
    EXPECT_EQ(inventory.Add(kInvB, u"Alpha"), S_OK);
    // Equal to "Alpha" when case is ignored, yet added later, so it must land at index 0 and push
    // "Alpha" to 1. Placing equals behind would swap the two.
    EXPECT_EQ(inventory.Add(kInvC, u"alpha"), S_OK);
    ASSERT_EQ(inventory.GetCount(), 3);
    EXPECT_EQ(InvNameAt(inventory, 0), u"alpha");
    EXPECT_EQ(InvNameAt(inventory, 1), u"Alpha");
    EXPECT_EQ(InvNameAt(inventory, 2), u"beta");
    EXPECT_EQ(inventory.Entries()[0].clsid, kInvC);
    EXPECT_EQ(inventory.Entries()[2].clsid, kInvA);
}

TEST(PlugInInventory, EmptyNamesShowTheIdentifierAndLongNamesAreCut) {
    CDxPlugInInventory inventory;
    inventory.Add(kInvA, u"");
    // A null name takes the same path as an empty one: the braced identifier becomes the name, and
    // the entry is sorted by it.
    inventory.Add(kInvB, nullptr);
    inventory.Add(kInvC, std::u16string(200, u'x').c_str());
    ASSERT_EQ(inventory.GetCount(), 3);
    // '{' sorts after the letters.
    EXPECT_EQ(InvNameAt(inventory, 0), std::u16string(127, u'x'));
    EXPECT_EQ(InvNameAt(inventory, 1), u"{0A1B2C3D-1111-2222-3333-445566778899}");
    EXPECT_EQ(InvNameAt(inventory, 2), u"{0A1B2C3D-1111-2222-3333-4455667788AA}");
}

// The record is laid out by hand as an outside caller lays it: the version word at 0, the class
// at 4 (its three leading fields little-endian), the name at 20, the two words at 148, the slot
// fields from 156 on.
TEST(PlugInInventory, FindFillsTheFirstMatchAtTheRecordsOffsets) {
    CDxPlugInInventory inventory;
    inventory.Add(kInvA, u"Zeta Reverb");
    // Sorts ahead of "Zeta Reverb" although added after it, so the first match in list order
    // differs from the first one added.
    inventory.Add(kInvA, u"Delay \u00e9cho");  // the same identifier twice
    inventory.Add(kInvB, std::u16string(200, u'q').c_str());

    alignas(PlugInRef) unsigned char bytes[188];
    // The filler makes untouched bytes recognisable: those from 156 on must still hold it after
    // the search.
    std::memset(bytes, 0x5A, sizeof bytes);
    const unsigned char version[4] = {4, 0, 0, 0};
    std::memcpy(bytes, version, 4);
    auto* record = reinterpret_cast<PlugInRef*>(bytes);

    ASSERT_TRUE(inventory.Find(kInvA, record));
    EXPECT_EQ(std::memcmp(bytes, version, 4), 0);
    const unsigned char classBytes[16] = {0x3D, 0x2C, 0x1B, 0x0A, 0x11, 0x11, 0x22, 0x22,
                                          0x33, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    EXPECT_EQ(std::memcmp(bytes + 4, classBytes, 16), 0);
    // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part
    // of the \xe9 escape.
    const char name[] = "Delay \xe9" "cho";  // Windows-1252
    EXPECT_EQ(std::memcmp(bytes + 20, name, sizeof name), 0);
    const unsigned char zeros[128] = {};
    EXPECT_EQ(std::memcmp(bytes + 20 + sizeof name, zeros, 128 - sizeof name), 0);
    const unsigned char ones[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 148, ones, 8), 0);
    for (std::size_t i = 156; i < sizeof bytes; ++i)
        ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;

    ASSERT_TRUE(inventory.Find(kInvB, record));
    // 127 letters and the terminator fill the 128-byte field exactly, so nothing of the earlier
    // name remains.
    EXPECT_EQ(std::memcmp(bytes + 20, std::string(127, 'q').c_str(), 128), 0);

    unsigned char before[188];
    std::memcpy(before, bytes, sizeof bytes);
    // A search without a match reports false and leaves the record exactly as the previous search
    // filled it.
    EXPECT_FALSE(inventory.Find(kInvC, record));
    EXPECT_EQ(std::memcmp(bytes, before, sizeof bytes), 0);
}

TEST(PlugInInventory, TheEnginesFaceListsTheEntriesInOrder) {
    CDxPlugInInventory inventory;
    IPlugInInventory& face = inventory;
    face.AddPlugIn(kInvB, u"Phaser");
    face.AddPlugIn(kInvA, u"Chorus");
    ASSERT_EQ(face.GetPlugInCount(), 2);
    GUID id{};
    std::u16string name;
    ASSERT_EQ(face.GetPlugIn(0, &id, &name), S_OK);
    EXPECT_EQ(id, kInvA);
    EXPECT_EQ(name, u"Chorus");
    // With two entries the valid indexes are 0 and 1, so 2 tests the first one past the end.
    EXPECT_EQ(face.GetPlugIn(2, &id, &name), E_INVALIDARG);
    EXPECT_EQ(face.GetPlugIn(-1, &id, &name), E_INVALIDARG);

    PlugInRef record{};
    record.version = 4;
    inventory.GetAt(1, &record);
    EXPECT_EQ(record.version, 4u);
    EXPECT_EQ(record.clsid, kInvB);
    EXPECT_STREQ(record.name, "Phaser");
    EXPECT_EQ(record.words[0], 1u);
    EXPECT_EQ(record.words[1], 1u);
}
